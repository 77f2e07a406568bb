// Where the focus goes at the end of a message: to the answer button in
// random-kana and phrase practice, to the answer box in direct-input
// practice, however the exercise was started and wherever the user put the
// focus while the message played. The next step then runs from the
// keyboard alone.
#include <ostream>
#include <string>

#include "exercise_fixture.h"
#include "vcl/codepage.h"

using namespace exercise_test;

namespace {

// Items of 練習モード.
constexpr int kRandomKana = 0;
constexpr int kPhrase = 1;
constexpr int kDirectInput = 2;

enum class Start { ButtonClicked, AltS, EnterInEmptyBox };

struct EndFocusCase {
  const char* name;
  int mode;
  Start start;
};

void PrintTo(const EndFocusCase& c, std::ostream* out) { *out << c.name; }

std::string FocusName() {
  const QWidget* focus = QApplication::focusWidget();
  return focus == nullptr ? std::string("(none)") : focus->objectName().toStdString();
}

class EndFocus : public ExerciseWindow, public ::testing::WithParamInterface<EndFocusCase> {};

TEST_P(EndFocus, TheEndTakesTheFocusBackFromTheMemo) {
  const EndFocusCase& c = GetParam();
  Form1->RadioGroup1->SetItemIndex(c.mode);
  QWidget* const next = c.mode == kDirectInput ? static_cast<QWidget*>(Form1->Edit1) : Form1->Button3;
  ASSERT_TRUE(next->isVisible());

  switch (c.start) {
    case Start::ButtonClicked:
      QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton);
      break;
    case Start::AltS:  // 開始(&S); the button clicks itself a moment later
      kanaton::test::SendKey(Form1, Qt::Key_S, Qt::AltModifier);
      break;
    case Start::EnterInEmptyBox:
      ASSERT_EQ(QApplication::focusWidget(), Form1->Edit1) << FocusName();
      ASSERT_TRUE(Form1->Edit1->Text().isEmpty());
      kanaton::test::SendKey(Form1, Qt::Key_Return);
      break;
  }
  ASSERT_TRUE(WaitFor([] { return Playing(); }, 5000)) << "nothing started";

  // The user clicks into the memo while the message plays.
  QTest::mouseClick(Form1->Memo1->viewport(), Qt::LeftButton);
  ASSERT_TRUE(Playing()) << "the poll ended the message before the memo was clicked";
  ASSERT_EQ(QApplication::focusWidget(), Form1->Memo1) << FocusName();

  ASSERT_TRUE(WaitForIdleWindow());
  EXPECT_TRUE(Form1->Button3->isEnabled());
  ASSERT_EQ(QApplication::focusWidget(), next) << FocusName();

  // The next step from the keyboard: Enter reveals, or an answer is typed
  // and Enter marks it.
  const QString practice = vcl::AnsiToQString(PracticeText);
  if (c.mode == kDirectInput) {
    kanaton::test::SendKey(Form1, Qt::Key_A, Qt::NoModifier, QStringLiteral("A"));
    kanaton::test::SendKey(Form1, Qt::Key_Return);
    EXPECT_EQ(Form1->Memo1->LineCount(), 3);
    EXPECT_EQ(Form1->Memo1->Lines().value(0), QStringLiteral("正解：") + practice);
    EXPECT_EQ(Form1->Memo1->Lines().value(1), QStringLiteral("解答：A"));
  } else {
    kanaton::test::SendKey(Form1, Qt::Key_Return);
    EXPECT_EQ(Form1->Memo1->Lines(), QStringList{practice});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, EndFocus,
    ::testing::Values(EndFocusCase{"RandomKanaStartButtonClicked", kRandomKana, Start::ButtonClicked},
                      EndFocusCase{"RandomKanaAltS", kRandomKana, Start::AltS},
                      EndFocusCase{"PhraseStartButtonClicked", kPhrase, Start::ButtonClicked},
                      EndFocusCase{"PhraseAltS", kPhrase, Start::AltS},
                      EndFocusCase{"DirectInputStartButtonClicked", kDirectInput, Start::ButtonClicked},
                      EndFocusCase{"DirectInputAltS", kDirectInput, Start::AltS},
                      // The answer box is shown in direct-input practice only.
                      EndFocusCase{"DirectInputEnterInEmptyBox", kDirectInput, Start::EnterInEmptyBox}),
    [](const ::testing::TestParamInfo<EndFocusCase>& info) { return std::string(info.param.name); });

}  // namespace
