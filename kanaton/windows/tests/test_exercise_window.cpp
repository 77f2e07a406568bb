// Whole exercises through the real main window on the offscreen platform,
// with tonekey playing to the recording device: start, the playing state,
// the end of the sound, idle at the next tick, reveal; stop by button and
// by Esc; the phrase draw's errors; the file-name label.
#include <QAction>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QSignalSpy>
#include <chrono>
#include <filesystem>
#include <utility>
#include <iostream>
#include <ostream>

#include "exercise_fixture.h"
#include "kanaton/about.h"
#include "kanaton/exercise.h"
#include "kanaton/sendtext.h"
#include "vcl/codepage.h"
#include "vcl/dialogs.h"
#include "vcl/testing/message_recorder.h"

using namespace exercise_test;

namespace {

// Controls that stay usable while a message plays.
void ExpectFreeControlsEnabled() {
  for (QAction* entry : {static_cast<QAction*>(Form1->N3), static_cast<QAction*>(Form1->N2),
                         static_cast<QAction*>(Form1->Exit1)})
    EXPECT_TRUE(entry->isEnabled()) << entry->objectName().toStdString();
  for (QWidget* control : {static_cast<QWidget*>(Form1->BitBtn1), static_cast<QWidget*>(Form1->Memo1),
                           static_cast<QWidget*>(Form1->Edit1), static_cast<QWidget*>(Form1->Label12),
                           static_cast<QWidget*>(Form1->Label6), static_cast<QWidget*>(Form1->Label8),
                           static_cast<QWidget*>(Form1->GroupBox1)})
    EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
}

// The device heard exactly what tonekey synthesises for the send text that
// the conversion makes of the revealed practice text.
void ExpectPlayedIsSynthesisOf(const QString& revealed, bool withSignals) {
  const std::string practice = vcl::QStringToAnsi(revealed);
  const auto recordings = Recordings();
  ASSERT_EQ(recordings.size(), 1u);
  const auto& played = recordings[0];
  EXPECT_FALSE(played.reset);
  EXPECT_TRUE(played.closed);
  EXPECT_EQ(played.format.nSamplesPerSec, 22050u);
  EXPECT_EQ(played.played.size(), played.queuedBytes);

  const std::string sendText = kanaton::BuildSendText(practice, kanaton::PracticeLengthOf(practice), withSignals);
  const auto reference = ReferenceSamples(sendText);
  EXPECT_EQ(played.played.size(), reference.size());
  EXPECT_TRUE(played.played == reference) << "the samples differ";
}

using Exercise = ExerciseWindow;

TEST_F(Exercise, RandomKanaPlaysToItsEndAndIsRevealed) {
  QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton);

  // Playing.
  EXPECT_TRUE(Playing());
  EXPECT_EQ(GetState(), 1);
  ExpectLockedControlsEnabled(false);
  ExpectFreeControlsEnabled();
  EXPECT_TRUE(Form1->BitBtn3->isEnabled());
  EXPECT_FALSE(Form1->Button3->isEnabled());
  EXPECT_EQ(Form1->Memo1->LineCount(), 0);
  EXPECT_TRUE(FocusOnWindow());
  const std::string practice = PracticeText;
  EXPECT_EQ(practice.size(), 10u);  // five kana
  EXPECT_EQ(PracticeLength, 5);

  // The end: the poll finds the flag down, at a tick after the teardown.
  ASSERT_TRUE(WaitFor([] { return GetState() == 0; }));
  ASSERT_TRUE(WaitForIdleWindow());
  ExpectLockedControlsEnabled(true);
  EXPECT_FALSE(Form1->BitBtn3->isEnabled());
  EXPECT_TRUE(Form1->Button3->isEnabled());
  EXPECT_EQ(QApplication::focusWidget(), Form1->Button3);
  EXPECT_EQ(PracticeText, practice);

  // Reveal from the keyboard: Enter on the focused answer button.
  QTest::keyClick(Form1->Button3, Qt::Key_Return);
  ASSERT_EQ(Form1->Memo1->Lines(), QStringList{vcl::AnsiToQString(practice)});
  EXPECT_FALSE(Form1->Button3->isEnabled());
  EXPECT_TRUE(PracticeText.empty());

  ExpectPlayedIsSynthesisOf(Form1->Memo1->Lines().at(0), false);
}

TEST_F(Exercise, PhraseWithSignalsPlaysTheFramedSendText) {
  Form1->RadioGroup1->SetItemIndex(1);
  Form1->CheckBox1->SetChecked(true);
  QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton);
  EXPECT_EQ(PracticeText, Sjis(u"アイ"));
  ASSERT_TRUE(WaitForIdleWindow());
  EXPECT_EQ(QApplication::focusWidget(), Form1->Button3);
  QTest::mouseClick(Form1->Button3, Qt::LeftButton);
  ASSERT_EQ(Form1->Memo1->LineCount(), 1);
  EXPECT_EQ(Form1->Memo1->Lines().at(0), QStringLiteral("アイ"));
  ExpectPlayedIsSynthesisOf(Form1->Memo1->Lines().at(0), true);
}

TEST_F(Exercise, EmptyKanaSetSendsAnEmptyTextAndStillEnds) {
  for (vcl::TCheckBox* box : Form2->KanaBoxes()) box->SetChecked(false);
  Form1->BitBtn2->Click();
  EXPECT_TRUE(PracticeText.empty());  // count 5, no kana: not even a group space
  EXPECT_EQ(PracticeLength, 0);
  EXPECT_TRUE(KanaSet.empty());
  ASSERT_TRUE(WaitForIdleWindow(3000));
  EXPECT_TRUE(Form1->Button3->isEnabled());
  QTest::mouseClick(Form1->Button3, Qt::LeftButton);
  EXPECT_EQ(Form1->Memo1->Lines(), QStringList{QString()});
}

TEST_F(Exercise, TheKanaSetFollowsTheSettingsAtEachStart) {
  // Only ヰ ticked, count 10: the practice text is ヰ alone in two groups.
  for (vcl::TCheckBox* box : Form2->KanaBoxes()) box->SetChecked(box->text() == QStringLiteral("ヰ"));
  Form2->UpDown1->Press(vcl::TUDBtnType::btNext);
  Form1->BitBtn2->Click();
  EXPECT_EQ(KanaSet, Sjis(u"ヰ"));
  EXPECT_EQ(PracticeText, Sjis(u"ヰヰヰヰヰ\u3000ヰヰヰヰヰ"));
  EXPECT_EQ(PracticeLength, 11);

  // Changed while it plays: the playing exercise stays, the next start uses it.
  for (vcl::TCheckBox* box : Form2->KanaBoxes()) box->SetChecked(box->text() == QStringLiteral("ア"));
  EXPECT_EQ(PracticeText, Sjis(u"ヰヰヰヰヰ\u3000ヰヰヰヰヰ"));
  Form1->BitBtn3Click(Form1->BitBtn3);
  ASSERT_TRUE(WaitIdleNoEvents());
  Form1->BitBtn2->Click();
  EXPECT_EQ(KanaSet, Sjis(u"ア"));
  EXPECT_EQ(PracticeText, Sjis(u"アアアアア\u3000アアアアア"));
}

TEST_F(Exercise, StopButtonCutsTheMessageShort) {
  // A long message: twenty kana at 5 wpm.
  while (Form1->UpDown1->Position() > 5) Form1->UpDown1->Press(vcl::TUDBtnType::btPrev);
  Form2->UpDown1->Press(vcl::TUDBtnType::btNext);
  Form2->UpDown1->Press(vcl::TUDBtnType::btNext);
  Form2->UpDown1->Press(vcl::TUDBtnType::btNext);

  // The teardown lasts some 20 ms; a thread held up longer than that by a
  // busy machine misses it, and the round is tried again.
  bool refusedInTeardown = false;
  for (int round = 0; round < 5 && !refusedInTeardown; ++round) {
    SCOPED_TRACE(round);
    winmm::test::ClearRecordings();
    QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton);
    const std::string practice = PracticeText;
    ASSERT_TRUE(WaitFor([] { return !Recordings().empty() && Recordings()[0].played.size() > 2000; }));

    QTest::mouseClick(Form1->BitBtn3, Qt::LeftButton);
    // At once: idle controls, the answer button still disabled, nothing revealed.
    EXPECT_FALSE(Playing());
    ExpectLockedControlsEnabled(true);
    EXPECT_FALSE(Form1->BitBtn3->isEnabled());
    EXPECT_FALSE(Form1->Button3->isEnabled());
    EXPECT_EQ(Form1->Memo1->LineCount(), 0);
    EXPECT_EQ(PracticeText, practice);

    // A start within the teardown is refused: nothing plays, and the window
    // is idle again after one tick with the answer button enabled.
    Form1->BitBtn2->Click();
    EXPECT_TRUE(Playing());
    refusedInTeardown = Recordings().size() == 1;
    if (refusedInTeardown) {
      ASSERT_TRUE(WaitForIdleWindow(3000));
      EXPECT_TRUE(Form1->Button3->isEnabled());
      const auto recordings = Recordings();
      ASSERT_EQ(recordings.size(), 1u);
      EXPECT_TRUE(recordings[0].reset);
      EXPECT_LT(recordings[0].played.size(), recordings[0].queuedBytes);
    } else {
      Form1->BitBtn3Click(Form1->BitBtn3);
      ASSERT_TRUE(WaitIdleNoEvents());
    }
  }
  EXPECT_TRUE(refusedInTeardown);
}

TEST_F(Exercise, EscStopsOnlyWhileTheWindowHoldsTheFocus) {
  while (Form1->UpDown1->Position() > 5) Form1->UpDown1->Press(vcl::TUDBtnType::btPrev);
  Form2->UpDown1->Press(vcl::TUDBtnType::btNext);

  // Esc while idle: nothing.
  Form1->setFocus();
  QTest::keyClick(Form1, Qt::Key_Escape);
  EXPECT_FALSE(Playing());
  EXPECT_EQ(Recordings().size(), 0u);

  // Started by the button, the window keeps the focus.
  QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton);
  ASSERT_TRUE(FocusOnWindow());

  // Esc while the memo has the focus: nothing.
  Form1->Memo1->setFocus();
  QTest::keyClick(Form1->Memo1, Qt::Key_Escape);
  EXPECT_TRUE(Playing());
  EXPECT_EQ(GetState(), 1);

  // Back on the window, Esc stops as the stop button does.
  Form1->setFocus();
  ASSERT_TRUE(FocusOnWindow());
  QTest::keyClick(Form1, Qt::Key_Escape);
  EXPECT_FALSE(Playing());
  ExpectLockedControlsEnabled(true);
  EXPECT_FALSE(Form1->BitBtn3->isEnabled());
  EXPECT_FALSE(Form1->Button3->isEnabled());

  // Esc again within the teardown (unless a busy machine held this thread
  // past its 20 ms): the stop runs once more and changes nothing.
  QTest::keyClick(Form1, Qt::Key_Escape);
  EXPECT_FALSE(Playing());
  ExpectLockedControlsEnabled(true);
  EXPECT_FALSE(Form1->Button3->isEnabled());
  ASSERT_TRUE(WaitIdleNoEvents());
  ASSERT_EQ(Recordings().size(), 1u);
  EXPECT_TRUE(Recordings()[0].reset);
}

TEST_F(Exercise, TheEndBringsTheMainWindowBackInFront) {
  // The settings dialog, or the about box, opens during playback.
  for (auto [entry, dialog] : {std::pair<vcl::TMenuItem*, vcl::TForm*>{Form1->N3, Form2}, {Form1->N2, Form3}}) {
    SCOPED_TRACE(dialog->objectName().toStdString());
    Form1->BitBtn2->Click();
    entry->Click();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    ASSERT_TRUE(WaitForIdleWindow());
    EXPECT_TRUE(WaitFor([] { return QApplication::activeWindow() == Form1; }, 2000));
    EXPECT_EQ(QApplication::focusWidget(), Form1->Button3);
    dialog->Close();
    ASSERT_TRUE(WaitIdleNoEvents());
  }
}

TEST_F(Exercise, PhraseFileErrorsEndInIdle) {
  vcl::testing::MessageRecorder messages;
  Form1->RadioGroup1->SetItemIndex(1);

  const struct {
    const char* name;
    const char* bytes;  // nullptr: no file at all
    const char* message;
  } cases[] = {
      {"comments.ktp", ";one\r\n;two\r\n\r\n", "定型文がありません"},
      {"missing.ktp", nullptr, "missing.ktp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages.boxes.clear();
    if (c.bytes != nullptr) {
      UsePhraseFile(c.name, c.bytes);
    } else {
      Form1->SetCurrentFile((Folder() / c.name).string(), 2);
    }
    PracticeText = "old";
    QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton);
    ASSERT_EQ(messages.boxes.size(), 1u);
    const QString& text = messages.boxes[0].request.text;
    EXPECT_TRUE(text.contains(QString::fromUtf8(c.message))) << text.toStdString();
    // Nothing was sent; the poll returns the window to idle.
    EXPECT_TRUE(Playing());
    ASSERT_TRUE(WaitForIdleWindow(3000));
    ExpectLockedControlsEnabled(true);
    EXPECT_TRUE(Form1->Button3->isEnabled());
    EXPECT_EQ(Recordings().size(), 0u);
  }
}

// The real error box, no responder: a phrase start whose file has gone (or
// holds comments only) raises it from the start's handler, and the poll,
// which ticks inside the box's own loop, must leave it in front with the
// keyboard until a key dismisses it. Afterwards the main window is active,
// idle and ready for the next start.
struct ErrorBoxCase {
  const char* name;
  const char* bytes;  // nullptr: the file is deleted after it was counted
  Qt::Key dismiss;
};

void PrintTo(const ErrorBoxCase& c, std::ostream* out) { *out << c.name; }

class ErrorBoxOverThePoll : public ExerciseWindow, public ::testing::WithParamInterface<ErrorBoxCase> {};

TEST_P(ErrorBoxOverThePoll, StaysInFrontUntilDismissedThenTheWindowIsIdle) {
  const ErrorBoxCase& c = GetParam();
  UsePhraseFile("box.ktp", c.bytes != nullptr ? c.bytes : ";c\r\n" "\x83\x41\r\n");
  if (c.bytes == nullptr) std::filesystem::remove(Folder() / "box.ktp");
  Form1->RadioGroup1->SetItemIndex(1);

  // Watches the box from inside its loop: is it the active window, and has
  // the poll run (the timer off) while it was up?
  QPointer<QWidget> box;
  QString caption, text;
  int looks = 0, looksActive = 0;
  bool polledUnderBox = false, dismissed = false;
  std::chrono::steady_clock::time_point seen;
  QTimer watcher;
  watcher.setInterval(30);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || dismissed) return;
    if (box == nullptr) {
      box = modal;
      seen = std::chrono::steady_clock::now();
      caption = modal->windowTitle();
      if (auto* message = qobject_cast<QMessageBox*>(modal)) text = message->text();
    }
    // The box becomes active a moment after it is shown; from then on it
    // must stay the active window.
    const bool active = QApplication::activeWindow() == modal;
    if (looks == 0 && !active) return;
    ++looks;
    if (active) ++looksActive;
    if (!Form1->Timer1->Enabled()) polledUnderBox = true;
    // Six poll intervals after it came up, and after the poll has run.
    if (polledUnderBox && std::chrono::steady_clock::now() - seen > std::chrono::milliseconds(900)) {
      dismissed = true;
      QTest::keyClick(modal, c.dismiss);
    }
  });
  watcher.start();

  kanaton::test::SendKey(Form1, Qt::Key_S, Qt::AltModifier);  // 開始(&S)
  ASSERT_TRUE(WaitFor([&] { return dismissed && QApplication::activeModalWidget() == nullptr; }, 10000))
      << "no error box, or it was not dismissed";
  watcher.stop();

  EXPECT_EQ(caption, QStringLiteral("kanaton"));
  EXPECT_FALSE(text.isEmpty());
  EXPECT_TRUE(polledUnderBox) << "the poll did not run while the box was up";
  EXPECT_GE(looks, 5);  // over at least 900 ms, six poll intervals
  EXPECT_EQ(looksActive, looks) << "the box lost the active window to the poll";
  EXPECT_EQ(Recordings().size(), 0u);

  // The main window is usable: active again, idle, the answer button has
  // the focus, and the start button is enabled.
  EXPECT_TRUE(WaitFor([] { return QApplication::activeWindow() == Form1; }, 3000));
  EXPECT_FALSE(Playing());
  ExpectLockedControlsEnabled(true);
  EXPECT_TRUE(Form1->BitBtn2->isEnabled());
  EXPECT_FALSE(Form1->BitBtn3->isEnabled());
  EXPECT_EQ(QApplication::focusWidget(), Form1->Button3);
  // A click on the answer button now reaches it.
  QTest::mouseClick(Form1->Button3, Qt::LeftButton);
  EXPECT_FALSE(Form1->Button3->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Table, ErrorBoxOverThePoll,
                         ::testing::Values(ErrorBoxCase{"FileDeletedDismissedByEnter", nullptr, Qt::Key_Return},
                                           ErrorBoxCase{"CommentsOnlyDismissedByEsc", ";one\r\n;two\r\n", Qt::Key_Escape}),
                         [](const ::testing::TestParamInfo<ErrorBoxCase>& info) { return std::string(info.param.name); });

TEST_F(Exercise, RevealAfterAMarkingGivesAnEmptyLine) {
  Form1->RadioGroup1->SetItemIndex(2);
  QTest::keyClick(Form1->Edit1, Qt::Key_Return);  // empty box: start
  ASSERT_TRUE(WaitForIdleWindow());
  QTest::keyClicks(Form1->Edit1, "A");
  QTest::keyClick(Form1->Edit1, Qt::Key_Return);  // marks
  ASSERT_EQ(Form1->Memo1->LineCount(), 3);
  Form1->RadioGroup1->SetItemIndex(0);
  ASSERT_TRUE(Form1->Button3->isVisible());
  EXPECT_TRUE(Form1->Button3->isEnabled());
  QTest::mouseClick(Form1->Button3, Qt::LeftButton);
  ASSERT_EQ(Form1->Memo1->LineCount(), 4);
  EXPECT_EQ(Form1->Memo1->Lines().at(3), QString());
}

TEST_F(Exercise, FileNameLabelOpensTheEditorOnlyWhileNothingPlays) {
  QSignalSpy editorOpened(Form1->dat1, &QAction::triggered);
  Form1->BitBtn2->Click();
  QTest::mouseDClick(Form1->Label12, Qt::LeftButton);
  EXPECT_EQ(editorOpened.count(), 0);
  ASSERT_TRUE(WaitForIdleWindow());
  // Hidden windows the editor may show are closed again afterwards.
  QTest::mouseDClick(Form1->Label12, Qt::LeftButton);
  EXPECT_EQ(editorOpened.count(), 1);
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window != Form1 && window->isVisible()) window->close();
  }
  Form1->setEnabled(true);
}

// The largest exercise, 950 kana at 5 wpm, starts whole. How long the start
// button's handler takes for it (the whole message is synthesised before it
// returns) is reported on the console and as a test property, not checked.
TEST_F(Exercise, LargestExerciseStartsWhole) {
  while (Form1->UpDown1->Position() > 5) Form1->UpDown1->Press(vcl::TUDBtnType::btPrev);
  while (Form1->UpDown2->Position() < 1500) Form1->UpDown2->Press(vcl::TUDBtnType::btNext);
  Form1->TrackBar1->SetPosition(127);
  while (Form2->UpDown1->Position() < 950) Form2->UpDown1->Press(vcl::TUDBtnType::btNext);
  ASSERT_EQ(SpeedValue, 25);

  const auto started = std::chrono::steady_clock::now();
  Form1->BitBtn2->Click();
  const auto returned = std::chrono::steady_clock::now();
  const double ms = std::chrono::duration<double, std::milli>(returned - started).count();
  EXPECT_EQ(PracticeLength, 1139);
  EXPECT_EQ(GetState(), 1);
  const auto recordings = Recordings();
  ASSERT_EQ(recordings.size(), 1u);
  std::cout << "start handler, 950 kana at 5 wpm: " << ms << " ms for " << recordings[0].queuedBytes << " samples\n";
  RecordProperty("start_handler_ms", std::to_string(ms));
  Form1->BitBtn3Click(Form1->BitBtn3);
}

}  // namespace
