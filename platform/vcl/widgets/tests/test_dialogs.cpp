// Message boxes, file dialogs and the beep, answered by test responders.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <vector>

#include "vcl/dialogs.h"
#include "vcl/forms.h"
#include "vcl/testing/files.h"

namespace {

// Checks the message boxes, the beep and the file dialogs mostly through scoped responders that
// record each request and answer it at once. One test sets no responder and drives the real
// message box with key presses sent from a timer inside its modal loop. The file dialog tests
// answer with names in a folder held by their fixture, so what Execute does with an answer is
// tested without opening a file dialog. Each responder ends with its scope, which keeps one test's
// answers out of the next.
TEST(MessageBoxes, ShowMessageIsAnInformationBoxWithOneOk) {
  std::vector<vcl::MessageRequest> seen;
  vcl::test::ScopedMessageResponder responder([&](const vcl::MessageRequest& r) {
    seen.push_back(r);
    return vcl::ModalResult::Ok;
  });
  vcl::ShowMessage(QStringLiteral("保存しました。"));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text, QStringLiteral("保存しました。"));
  EXPECT_EQ(seen[0].caption, vcl::Application.Title);
  EXPECT_EQ(seen[0].type, vcl::MsgType::Information);
  EXPECT_EQ(seen[0].buttons, vcl::MsgButtons::Ok);
}

TEST(MessageBoxes, ScopedResponderRestoresThePreviousOne) {
  int outer = 0, inner = 0;
  // The comma operator counts the call and then yields Ok as the answer.
  vcl::test::ScopedMessageResponder a([&](const vcl::MessageRequest&) { return ++outer, vcl::ModalResult::Ok; });
  {
    vcl::test::ScopedMessageResponder b([&](const vcl::MessageRequest&) { return ++inner, vcl::ModalResult::Ok; });
    vcl::ShowMessage(QStringLiteral("x"));
  }
  // The inner responder is gone by now, so this message goes to the outer one. Had both been
  // called for "x", outer would end at 2.
  vcl::ShowMessage(QStringLiteral("y"));
  EXPECT_EQ(inner, 1);
  EXPECT_EQ(outer, 1);
}

// Without a responder the real box runs modally: a question answered by a
// key gives that answer, and the window it came up over is active again.
TEST(MessageBoxes, TheRealBoxAnswersByKeyAndGivesTheActivationBack) {
  // Esc presses the box's escape button: the single Ok in one case, No in the question. So Esc on
  // an Ok box still gives Ok.
  struct Case {
    const char* name;
    vcl::MsgButtons buttons;
    Qt::Key key;
    vcl::ModalResult result;
  } cases[] = {{"ok by Enter", vcl::MsgButtons::Ok, Qt::Key_Return, vcl::ModalResult::Ok},
               {"ok by Esc", vcl::MsgButtons::Ok, Qt::Key_Escape, vcl::ModalResult::Ok},
               {"question yes by Y", vcl::MsgButtons::YesNo, Qt::Key_Y, vcl::ModalResult::Yes},
               {"question closed by Esc", vcl::MsgButtons::YesNo, Qt::Key_Escape, vcl::ModalResult::No}};
  // One form serves all the cases; the wait at the end of each makes it active again, and so the
  // owner of the next box.
  vcl::TForm form(QStringLiteral("owner"), 200, 100, false);
  form.Show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form, 5000));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QString caption, text;
    bool wasActive = false;
    // Polled from inside the box's modal loop: the key goes to the box once
    // it is up and active, or after a generous bound without that, so that
    // the loop ends either way.
    QElapsedTimer shown;
    shown.start();
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      QWidget* box = QApplication::activeModalWidget();
      if (box == nullptr || !box->isVisible()) return;
      wasActive = QApplication::activeWindow() == box;
      // Once 10 seconds have passed the key is sent even to an inactive box. The test then fails
      // on wasActive instead of hanging.
      if (!wasActive && shown.elapsed() < 10000) return;
      // Stopped before the key is sent, so that a box still closing does not get a second one.
      poll.stop();
      caption = box->windowTitle();
      if (auto* message = qobject_cast<QMessageBox*>(box)) text = message->text();
      QTest::keyClick(box, c.key);
    });
    // Must start before MessageBox, which blocks until the box closes; its modal loop is what runs
    // the timer.
    poll.start();
    const vcl::ModalResult result = vcl::MessageBox(QStringLiteral("本文"), QStringLiteral("題"), vcl::MsgType::Warning, c.buttons);
    poll.stop();
    EXPECT_EQ(result, c.result);
    EXPECT_TRUE(wasActive);
    EXPECT_EQ(caption, QStringLiteral("題"));
    EXPECT_EQ(text, QStringLiteral("本文"));
    // MessageBox reactivates the form from a zero timer after it has returned, so events must run
    // before this can hold.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &form; }, 3000));
  }
}

TEST(MessageBeep, CountsEveryCall) {
  // The count is shared by the whole process, so earlier beeps are cleared first.
  vcl::test::ResetBeepCount();
  vcl::MessageBeep(0);
  vcl::MessageBeep(0);
  EXPECT_EQ(vcl::test::BeepCount(), 2);
}

class FileDialogs : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return dir.Path(name); }
  vcl::testing::TempDir dir{"vcl-dialogs"};
  // Must stay below dir: members are initialized in order of declaration, and this one reads dir.
  const std::string base = dir.Path();
};

TEST_F(FileDialogs, OpenHandsItsSettingsAndReturnsTheFullPath) {
  std::vector<vcl::test::FileDialogRequest> seen;
  vcl::test::ScopedFileDialogResponder responder([&](const vcl::test::FileDialogRequest& r) {
    seen.push_back(r);
    // Relative on purpose, to make Execute complete it from InitialDir.
    return std::optional<std::string>("phrases.ktp");
  });
  vcl::TOpenDialog dialog;
  dialog.Filter = QStringLiteral("和文定型文ファイル(*.ktp)|*.ktp");
  dialog.InitialDir = base;
  ASSERT_TRUE(dialog.Execute());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, vcl::TOpenDialog::Kind::Open);
  EXPECT_EQ(seen[0].filter, dialog.Filter);
  EXPECT_EQ(seen[0].initialDir, base);
  EXPECT_EQ(dialog.FileName, Path("phrases.ktp"));  // relative answers lie in the initial folder
}

TEST_F(FileDialogs, CancelLeavesTheFileName) {
  vcl::test::ScopedFileDialogResponder responder(
      [](const vcl::test::FileDialogRequest&) { return std::optional<std::string>(); });
  vcl::TOpenDialog dialog;
  // This name goes out with the request as well, but a cancelled dialog must not change it.
  dialog.FileName = "before.ktp";
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(dialog.FileName, "before.ktp");
}

TEST_F(FileDialogs, DefaultExtensionOnlyForANameWithoutOne) {
  struct Case {
    const char* answer;
    // The last case has a name outside ASCII, which must come through the conversions to QString
    // and back unchanged.
    const char* expected;
  } cases[] = {{"new", "new.ktp"}, {"new.ktp", "new.ktp"}, {"new.txt", "new.txt"}, {"新規", "新規.ktp"}};
  for (const Case& c : cases) {
    vcl::test::ScopedFileDialogResponder responder(
        [&](const vcl::test::FileDialogRequest&) { return std::optional<std::string>(Path(c.answer)); });
    vcl::TSaveDialog dialog;
    dialog.DefaultExt = "ktp";
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, Path(c.expected)) << c.answer;
  }
}

TEST_F(FileDialogs, OverwritePromptAsksAndNoGoesBackToTheDialog) {
  QFile existing(QString::fromStdString(Path("old.ktp")));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.close();

  // Without the prompt the first "old" is accepted as old.ktp although that file exists. With it,
  // "old" is refused twice and "fresh" is taken at the third dialog, as no fresh.ktp exists: three
  // dialogs, two questions.
  for (bool prompt : {false, true}) {
    int dialogs = 0;
    std::vector<vcl::MessageRequest> questions;
    vcl::test::ScopedFileDialogResponder files([&](const vcl::test::FileDialogRequest& r) {
      ++dialogs;
      // Reached just in the pass with the prompt, as the other ends after one dialog. The name
      // offered is the raw answer, "old" and not "old.ktp".
      if (dialogs == 2) {
        EXPECT_EQ(r.fileName, Path("old"));  // offered again
      }
      return std::optional<std::string>(dialogs <= 2 ? Path("old") : Path("fresh"));
    });
    vcl::test::ScopedMessageResponder boxes([&](const vcl::MessageRequest& r) {
      questions.push_back(r);
      return vcl::ModalResult::No;
    });
    vcl::TSaveDialog dialog;
    dialog.DefaultExt = "ktp";
    dialog.OverwritePrompt = prompt;
    ASSERT_TRUE(dialog.Execute());
    if (prompt) {
      EXPECT_EQ(dialogs, 3);
      ASSERT_EQ(questions.size(), 2u);
      EXPECT_EQ(questions[0].buttons, vcl::MsgButtons::YesNo);
      EXPECT_TRUE(questions[0].text.contains(QStringLiteral("old.ktp")));
      EXPECT_EQ(dialog.FileName, Path("fresh.ktp"));
    } else {
      EXPECT_EQ(dialogs, 1);
      EXPECT_TRUE(questions.empty());
      EXPECT_EQ(dialog.FileName, Path("old.ktp"));
    }
  }

  // Yes accepts the existing file at the first question. The file answer is the same at each call,
  // so a No here would loop without end.
  vcl::test::ScopedFileDialogResponder files(
      [&](const vcl::test::FileDialogRequest&) { return std::optional<std::string>(Path("old.ktp")); });
  vcl::test::ScopedMessageResponder yes([](const vcl::MessageRequest&) { return vcl::ModalResult::Yes; });
  vcl::TSaveDialog dialog;
  dialog.OverwritePrompt = true;
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.FileName, Path("old.ktp"));
}

}  // namespace
