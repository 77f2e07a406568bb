// Direct-input practice from the keyboard alone: Enter in the empty answer
// box starts, Enter while a message plays is swallowed, Enter after the end
// marks; an Enter that belongs to an input-method composition does neither.
#include <QInputMethodEvent>
#include <QKeyEvent>

#include "exercise_fixture.h"

using namespace exercise_test;

namespace {

// What an input method sends the focused box: a composition in progress
// (preedit) or its committed text.
void Preedit(QWidget* box, const QString& text) {
  QInputMethodEvent event(text, {});
  QApplication::sendEvent(box, &event);
}
void Commit(QWidget* box, const QString& text) {
  QInputMethodEvent event;
  event.setCommitString(text);
  QApplication::sendEvent(box, &event);
}
// A key that types a character with no key code of its own, as a keyboard
// layout delivers kana.
void TypeCharacter(QWidget* box, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
  QApplication::sendEvent(box, &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, text);
  QApplication::sendEvent(box, &release);
}

class DirectInput : public ExerciseWindow {
 protected:
  void SetUp() override {
    ExerciseWindow::SetUp();
    Form1->RadioGroup1->SetItemIndex(2);
    ASSERT_TRUE(Form1->Edit1->isVisible());
    ASSERT_FALSE(Form1->Button3->isVisible());
    ASSERT_EQ(QApplication::focusWidget(), Form1->Edit1);
  }
  static void Enter() { QTest::keyClick(Form1->Edit1, Qt::Key_Return); }
  static QStringList Memo() { return Form1->Memo1->Lines(); }
};

TEST_F(DirectInput, TheWholeLoopRunsFromTheKeyboard) {
  Form1->Memo1->Add(QStringLiteral("last exercise"));

  // Enter in the empty box starts: the memo is emptied, the phrase plays.
  Enter();
  ASSERT_TRUE(Playing());
  EXPECT_EQ(Memo(), QStringList());
  EXPECT_EQ(PracticeText, Sjis(u"アイ"));
  EXPECT_FALSE(Form1->BitBtn2->isEnabled());

  // The answer is typed while it plays; Enter is swallowed and the text stays.
  TypeCharacter(Form1->Edit1, QStringLiteral("イ"));
  Commit(Form1->Edit1, QStringLiteral("アア"));
  EXPECT_EQ(Form1->Edit1->Text(), QStringLiteral("イアア"));
  Enter();
  EXPECT_EQ(Form1->Edit1->Text(), QStringLiteral("イアア"));
  EXPECT_EQ(Memo(), QStringList());
  EXPECT_TRUE(Playing());

  // The end gives the box the focus; Enter marks.
  ASSERT_TRUE(WaitForIdleWindow());
  EXPECT_EQ(QApplication::focusWidget(), Form1->Edit1);
  Enter();
  EXPECT_EQ(Memo(), (QStringList{QStringLiteral("正解：アイ"), QStringLiteral("解答：イアア"),
                                 QStringLiteral("　　　ｏｏｘ")}));
  EXPECT_EQ(Form1->Edit1->Text(), QString());
  EXPECT_TRUE(PracticeText.empty());
  EXPECT_EQ(QApplication::focusWidget(), Form1->Edit1);

  // A second answer before the next start is marked against nothing.
  QTest::keyClicks(Form1->Edit1, "ab");
  Enter();
  EXPECT_EQ(Memo().mid(3), (QStringList{QStringLiteral("解答：ab"), QStringLiteral("　　　ｘｘ")}));

  // And Enter in the empty box starts the next exercise.
  Enter();
  EXPECT_TRUE(Playing());
  EXPECT_EQ(Memo(), QStringList());
  ASSERT_TRUE(WaitForIdleWindow());
}

TEST_F(DirectInput, EnterRightAfterTheEndStartsBeforeThePoll) {
  Enter();
  ASSERT_TRUE(Playing());
  // The flag falls while no event is handled, so the poll has not run yet
  // and the start button is still disabled.
  ASSERT_TRUE(WaitIdleNoEvents());
  ASSERT_FALSE(Form1->BitBtn2->isEnabled());
  ASSERT_TRUE(Playing());
  Enter();
  EXPECT_EQ(GetState(), 1);
  EXPECT_EQ(Recordings().size(), 2u);
  ASSERT_TRUE(WaitForIdleWindow());
}

TEST_F(DirectInput, EnterOfACompositionIsTheCompositions) {
  // An exercise to mark against.
  Enter();
  ASSERT_TRUE(WaitForIdleWindow());
  ASSERT_EQ(PracticeText, Sjis(u"アイ"));
  const std::size_t played = Recordings().size();

  // The box is empty while the first character is being composed: the
  // Enter that ends the composition starts nothing.
  Preedit(Form1->Edit1, QStringLiteral("あ"));
  ASSERT_TRUE(Form1->Edit1->Composing());
  Enter();
  EXPECT_FALSE(Playing());
  EXPECT_EQ(Recordings().size(), played);
  Commit(Form1->Edit1, QStringLiteral("ア"));
  EXPECT_FALSE(Form1->Edit1->Composing());
  EXPECT_EQ(Form1->Edit1->Text(), QStringLiteral("ア"));

  // With text in the box, a composition's Enter marks nothing either.
  Preedit(Form1->Edit1, QStringLiteral("い"));
  Enter();
  EXPECT_EQ(Memo(), QStringList());
  Commit(Form1->Edit1, QStringLiteral("イ"));
  EXPECT_EQ(Form1->Edit1->Text(), QStringLiteral("アイ"));

  // The next Enter, outside any composition, marks.
  Enter();
  EXPECT_EQ(Memo(), (QStringList{QStringLiteral("正解：アイ"), QStringLiteral("解答：アイ"),
                                 QStringLiteral("　　　ｏｏ")}));
}

TEST_F(DirectInput, StoppedExerciseIsStillMarked) {
  while (Form1->UpDown1->Position() > 5) Form1->UpDown1->Press(vcl::TUDBtnType::btPrev);
  Enter();
  ASSERT_TRUE(Playing());
  // The stop button takes the focus away from the box when clicked.
  QTest::mouseClick(Form1->BitBtn3, Qt::LeftButton);
  EXPECT_FALSE(Playing());
  ASSERT_TRUE(WaitIdleNoEvents());
  EXPECT_EQ(PracticeText, Sjis(u"アイ"));
  Form1->Edit1->setFocus();
  QTest::keyClicks(Form1->Edit1, "A");
  Enter();
  EXPECT_EQ(Memo(), (QStringList{QStringLiteral("正解：アイ"), QStringLiteral("解答：A"), QStringLiteral("　　　ｘ")}));
}

}  // namespace
