// Opening a phrase file from the main window's menu.
#include "phrase_fixture.h"

namespace phrase_test {
namespace {

using OpenPhraseFile = PhraseWindows;

// No answer is pushed to fileAnswers here, unlike in the tests below, so the dialog ends without a
// chosen file.
TEST_F(OpenPhraseFile, DialogIsSetUpAndCancelChangesNothing) {
  const std::string current = Write("current.ktp", "a\r\nb\r\n");
  MakeCurrent(current);
  // A wrong folder is planted first, so finding "." in the recorded request shows that the click
  // sets the folder itself instead of keeping an earlier one.
  Form1->OpenDialog1->InitialDir = "/somewhere/else";
  Form1->Label12->SetCaption(QStringLiteral("stale"));

  Form1->Open1->Click();

  // Stops the test here if no dialog was recorded, since dialogs[0] is read next.
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].kind, vcl::TOpenDialog::Kind::Open);
  EXPECT_EQ(dialogs[0].filter, QStringLiteral("和文定型文ファイル(*.ktp)|*.ktp"));
  EXPECT_EQ(dialogs[0].initialDir, ".");
  EXPECT_EQ(dialogs[0].defaultExt, "");
  EXPECT_EQ(PhraseFileName, current);
  EXPECT_EQ(Form1->LineCount, 2);
  EXPECT_EQ(Form1->Label12->Caption(), QStringLiteral("current.ktp"));  // the label shows the current file again
  EXPECT_TRUE(boxes.empty());
}

TEST_F(OpenPhraseFile, CountsTheChosenFile) {
  const std::string template4 = CrLfJoined(NewFileTemplate());
  struct Case {
    const char* name;
    std::string bytes;
    int lines;
  };
  // CR LF counts as one line end, so "x\r\ny\r\nz\r\n" gives 3 and not 6. Text after the last line
  // end is one more line ("a\r\nb" gives 2), while a blank line counts only through its own end
  // ("ア\r\n\r\n" gives 2).
  const Case cases[] = {
      {"template.ktp", template4 + CrLfJoined({Sjis(u"アイウ"), Sjis(u"エオ"), Sjis(u"カキ")}), 7},
      {"empty.ktp", "", 0},
      {"no-final-end.ktp", "a\r\nb", 2},
      {"crlf.ktp", "x\r\ny\r\nz\r\n", 3},
      {"lf.ktp", "x\ny\nz\n", 3},
      {"cr.ktp", "x\ry\rz\r", 3},
      {"blank-second.ktp", Sjis(u"ア") + "\r\n\r\n", 2},
  };
  // The cases share one Form1, so each opens over the file before it: the 0 for empty.ktp right
  // after the 7 shows that the count is replaced, not kept or added to.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.name, c.bytes);
    fileAnswers.push_back(path);
    Form1->Open1->Click();
    EXPECT_EQ(PhraseFileName, path);
    EXPECT_EQ(Form1->LineCount, c.lines);
    EXPECT_EQ(Form1->Label12->Caption(), QString::fromUtf8(c.name));
  }
  // The loop doesn't clear boxes, so this one check covers every case.
  EXPECT_TRUE(boxes.empty());
}

TEST_F(OpenPhraseFile, FileInAnotherFolderShowsOnlyItsName) {
  std::filesystem::create_directories(Path("sub/deeper"));
  const std::string path = Write("sub/deeper/" + std::string("和文.ktp"), "one\r\ntwo\r\n");
  fileAnswers.push_back(path);
  Form1->Open1->Click();
  EXPECT_EQ(PhraseFileName, path);
  EXPECT_EQ(Form1->Label12->Caption(), QStringLiteral("和文.ktp"));
  EXPECT_EQ(Form1->LineCount, 2);

  // The editor reads it by its full path.
  Form1->dat1->Click();
  ASSERT_TRUE(Form4->isVisible());
  EXPECT_EQ(EditorLines(), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(Form4->Label1->Caption(), QStringLiteral("和文.ktp"));
}

TEST_F(OpenPhraseFile, FailedOpenKeepsTheCurrentFile) {
  const std::string current = Write("current.ktp", "a\r\nb\r\nc\r\n");
  MakeCurrent(current);
  // A folder with a matching extension exists on disk but can't be read as a phrase file, so this
  // pass fails differently from the missing path.
  std::filesystem::create_directories(Path("folder.ktp"));
  for (const std::string& bad : {Path("missing.ktp"), Path("folder.ktp")}) {
    SCOPED_TRACE(bad);
    // Emptied on each pass, so the size of 1 below counts only this failure's message.
    boxes.clear();
    fileAnswers.push_back(bad);
    Form1->Open1->Click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.type, vcl::MsgType::Error);
    EXPECT_EQ(boxes[0].request.caption, vcl::Application.Title);
    EXPECT_TRUE(boxes[0].request.text.contains(QString::fromStdString(bad))) << boxes[0].request.text.toStdString();
    EXPECT_EQ(PhraseFileName, current);
    // Still the three lines of current.ktp; a count reset before the failed open would show here.
    EXPECT_EQ(Form1->LineCount, 3);
    EXPECT_EQ(Form1->Label12->Caption(), QStringLiteral("current.ktp"));
  }
}

}  // namespace
}  // namespace phrase_test
