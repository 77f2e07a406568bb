// Saving in the phrase editor: the current file, a new file through the save
// dialog, failed writes, and the round trip of a file's bytes.
#include <signal.h>
#include <sys/resource.h>

#include "phrase_fixture.h"

namespace phrase_test {
namespace {

using PhraseSave = PhraseWindows;

// Sorted because directory iteration has no fixed order; listings taken before and after a save
// can then be compared directly.
std::vector<std::string> FolderEntries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The state a successful save leaves: editor hidden and emptied, main window enabled again,
// new-file mode off. Phrase practice is index 1, while the fixture starts each test on index 0, so
// the save itself must have switched it.
void ExpectClosedInPhrasePractice() {
  EXPECT_FALSE(Form4->isVisible());
  EXPECT_EQ(Form4->LineTotal(), 0);
  EXPECT_TRUE(Form1->isEnabled());
  EXPECT_EQ(Form1->RadioGroup1->ItemIndex(), 1);
  EXPECT_FALSE(Form1->NewFileMode);
}

TEST_F(PhraseSave, SavingTheCurrentFile) {
  // The last line has no line end. The save puts CR LF after every line, so "a", "b" and the typed
  // one come back as three terminated lines.
  const std::string path = Write("cur.ktp", "a\nb");
  MakeCurrent(path);
  Form1->dat1->Click();
  AddByEnter(QStringLiteral("ハ"));

  QTest::mouseClick(Form4->Button3, Qt::LeftButton);

  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].request.text, QStringLiteral("保存しました。"));
  EXPECT_EQ(boxes[0].request.buttons, vcl::MsgButtons::Ok);
  EXPECT_EQ(boxes[0].beepsBefore, 1);  // one beep, then the box
  EXPECT_EQ(vcl::test::BeepCount(), 1);
  EXPECT_TRUE(dialogs.empty());
  EXPECT_EQ(ReadFile(path), "a\r\nb\r\n" + Sjis(u"ハ") + "\r\n");
  EXPECT_EQ(Form1->LineCount, 3);
  EXPECT_EQ(PhraseFileName, path);
  EXPECT_EQ(Form1->Label12->Caption(), QStringLiteral("cur.ktp"));
  ExpectClosedInPhrasePractice();
}

TEST_F(PhraseSave, SavingAnEmptyListWritesAnEmptyFile) {
  const std::string path = Write("cur.ktp", "a\r\nb\r\n");
  MakeCurrent(path);
  Form1->dat1->Click();
  // Only the first line is selected by hand: the second Delete works only if a line is still
  // selected after the first.
  Form4->SetItemIndex(0);
  QTest::keyClick(Form4->ListBox1, Qt::Key_Delete);
  QTest::keyClick(Form4->ListBox1, Qt::Key_Delete);
  ASSERT_EQ(Form4->LineTotal(), 0);
  Form4->Button3->Click();
  EXPECT_TRUE(Exists(path));
  // No lines give no bytes at all, not a lone CR LF.
  EXPECT_EQ(ReadFile(path), "");
  EXPECT_EQ(Form1->LineCount, 0);
  ExpectClosedInPhrasePractice();
}

TEST_F(PhraseSave, NewFileCancelledWritesNothing) {
  MakeCurrent(Write("cur.ktp", "a\r\n"));
  Form1->N5->Click();
  AddByEnter(QStringLiteral("タ"));
  const auto before = FolderEntries(dir_);

  // No file answer is queued, so the fixture cancels both save dialogs.
  Form4->Button3->Click();
  Form4->Button3->Click();

  ASSERT_EQ(dialogs.size(), 2u);  // the second save asks again
  EXPECT_EQ(dialogs[0].kind, vcl::TOpenDialog::Kind::Save);
  EXPECT_EQ(dialogs[0].filter, QStringLiteral("和文定型文ファイル(*.ktp)|*.ktp"));
  EXPECT_EQ(dialogs[0].defaultExt, "ktp");
  EXPECT_EQ(FolderEntries(dir_), before);
  EXPECT_TRUE(Form4->isVisible());
  // Four template lines and the typed one.
  EXPECT_EQ(Form4->LineTotal(), 5);
  EXPECT_TRUE(Form1->NewFileMode);
  EXPECT_FALSE(Form1->isEnabled());
  EXPECT_EQ(PhraseFileName, Path("cur.ktp"));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(PhraseSave, NewFileGetsTheExtensionAndBecomesCurrent) {
  MakeCurrent(Write("cur.ktp", "a\r\n"));
  Form1->N5->Click();
  AddByEnter(QStringLiteral("アイウエオ"));
  // The answer has no extension; the dialog's default extension makes it mine.ktp, which is the
  // name that must be written and become current.
  fileAnswers.push_back(Path("mine"));

  Form4->Button3->Click();

  const std::string saved = Path("mine.ktp");
  std::vector<std::string> expected = NewFileTemplate();
  expected.push_back(Sjis(u"アイウエオ"));
  EXPECT_EQ(ReadFile(saved), CrLfJoined(expected));
  EXPECT_EQ(PhraseFileName, saved);
  EXPECT_EQ(Form1->Label12->Caption(), QStringLiteral("mine.ktp"));
  EXPECT_EQ(Form1->LineCount, 5);
  EXPECT_TRUE(boxes.empty());  // no beep and no message on this path
  EXPECT_EQ(vcl::test::BeepCount(), 0);
  ExpectClosedInPhrasePractice();

  // The next new file's dialog offers the name chosen last.
  Form1->N5->Click();
  // The answer queue is empty by now, so this dialog is cancelled; only the name it offers matters
  // here.
  Form4->Button3->Click();
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[1].fileName, saved);
}

TEST_F(PhraseSave, NewFileOverAnExistingOneAsksFirst) {
  const std::string existing = Write("old.ktp", "keep\r\n");
  Form1->N5->Click();

  // No: back to the dialog, which is then cancelled; nothing written.
  fileAnswers.push_back(existing);
  answers.push_back(vcl::ModalResult::No);
  Form4->Button3->Click();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].request.buttons, vcl::MsgButtons::YesNo);
  EXPECT_TRUE(boxes[0].request.text.contains(QStringLiteral("old.ktp")));
  // One click, two dialogs: the first took the queued name, and after the No the second found the
  // queue empty and was cancelled.
  EXPECT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(ReadFile(existing), "keep\r\n");
  EXPECT_TRUE(Form4->isVisible());
  EXPECT_TRUE(Form1->NewFileMode);

  // Yes: replaced.
  fileAnswers.push_back(existing);
  // The editor is still open in new-file mode after the refusal, so the same button starts another
  // save. Nothing was typed, so the file holds the template's four lines alone.
  answers.push_back(vcl::ModalResult::Yes);
  Form4->Button3->Click();
  EXPECT_EQ(ReadFile(existing), CrLfJoined(NewFileTemplate()));
  EXPECT_EQ(PhraseFileName, existing);
  EXPECT_EQ(Form1->LineCount, 4);
  ExpectClosedInPhrasePractice();
}

TEST_F(PhraseSave, FailedNewFileWriteKeepsTheCurrentFile) {
  const std::string current = Write("cur.ktp", "a\r\nb\r\n");
  MakeCurrent(current);
  Form1->N5->Click();
  AddByEnter(QStringLiteral("ナ"));
  // The parent folder does not exist, so creating the file fails whatever rights the test runs
  // with.
  const std::string bad = Path("no-such-folder/new.ktp");
  fileAnswers.push_back(bad);

  Form4->Button3->Click();

  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].request.type, vcl::MsgType::Error);
  EXPECT_EQ(boxes[0].request.text, QStringLiteral("ファイル %1 を作成できません").arg(QString::fromStdString(bad)));
  EXPECT_EQ(PhraseFileName, current);
  // Still the two lines of cur.ktp, not the five in the editor: name, count and label change only
  // once the write has succeeded.
  EXPECT_EQ(Form1->LineCount, 2);
  EXPECT_EQ(Form1->Label12->Caption(), QStringLiteral("cur.ktp"));
  EXPECT_TRUE(Form4->isVisible());
  EXPECT_EQ(Form4->LineTotal(), 5);
  // Still equal to the line total, so the editor's position matches its list after the failure.
  EXPECT_EQ(EditorNextIndex, 5);
  EXPECT_TRUE(Form1->NewFileMode);
  EXPECT_FALSE(Form1->isEnabled());

  // The user can save again.
  fileAnswers.push_back(Path("good.ktp"));
  Form4->Button3->Click();
  EXPECT_EQ(PhraseFileName, Path("good.ktp"));
  EXPECT_EQ(Form1->LineCount, 5);
  ExpectClosedInPhrasePractice();
}

TEST_F(PhraseSave, WriteCutShortLeavesTheOldFileWhole) {
  const std::string old = "line one\r\nline two\r\n";
  const std::string path = Write("cur.ktp", old);
  MakeCurrent(path);
  Form1->dat1->Click();
  // Each added line takes 62 bytes with its CR LF, so the save needs 20 + 20 * 62 = 1260 bytes,
  // well past the limit set below.
  for (int i = 0; i < 20; ++i) Form4->AppendLine(std::string(60, 'z'));
  // The lines were appended directly rather than typed, so the index is set here to match the
  // list: 2 + 20 = 22.
  EditorNextIndex = Form4->LineTotal();

  // Files of this process may not grow past 256 bytes while the save runs.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process; ignored, it lets the write past the limit fail with an
  // error the save can report.
  auto* previousHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered: a process may raise it again up to the hard limit without
  // privileges.
  small.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Form4->Button3->Click();
  // Restored before the first assertion below, since a failing ASSERT returns at once and would
  // leave the limit on for later tests.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previousHandler);

  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].request.text, QStringLiteral("ファイル %1 を作成できません").arg(QString::fromStdString(path)));
  EXPECT_EQ(ReadFile(path), old);
  EXPECT_EQ(FolderEntries(dir_), std::vector<std::string>{"cur.ktp"});  // no temporary left
  EXPECT_EQ(vcl::test::BeepCount(), 0);
  EXPECT_TRUE(Form4->isVisible());
  EXPECT_EQ(Form4->LineTotal(), 22);
  EXPECT_FALSE(Form1->isEnabled());
  // The main window still counts the two lines on disk, while the editor keeps its 22 for another
  // try.
  EXPECT_EQ(Form1->LineCount, 2);
}

TEST_F(PhraseSave, BytesSurviveAndEditedLinesAreConverted) {
  // Lines that are not valid code page 932, with LF and CR line ends.
  const std::vector<std::string> lines = {";c", std::string("\x81\x20\xFF", 3), "\x85\x40" + Sjis(u"ア"),
                                          std::string("x\0y", 3), Sjis(u"～∥－")};
  // LF, CR, CR LF and LF separate the five lines and the last has no end, so the count of 5 below
  // needs each kind taken as one line end.
  const std::string path = Write("odd.ktp", lines[0] + "\n" + lines[1] + "\r" + lines[2] + "\r\n" + lines[3] + "\n" + lines[4]);
  MakeCurrent(path);
  ASSERT_EQ(Form1->LineCount, 5);
  Form1->dat1->Click();
  EXPECT_EQ(EditorLines(), lines);
  // The bytes 81 20 FF show as a middle dot, a space and a middle dot. Only the display is
  // replaced; the list above still holds the bytes.
  EXPECT_EQ(Form4->ListBox1->item(1)->text(), QStringLiteral("・ ・"));

  // Edit the last line through the dialog (a character outside the code
  // page becomes "?"), and add one.
  DoubleClickLine(4);
  ASSERT_TRUE(Form5->isVisible());
  // Shift_JIS tables differ on these three characters (wave dash, double vertical line, minus
  // sign), so they show that reading and writing use the code page 932 mapping.
  EXPECT_EQ(Form5->Edit1->Text(), QStringLiteral("～∥－"));
  Form5->Edit1->setText(QStringLiteral("キé"));
  Form5->Button1->Click();
  AddByEnter(QStringLiteral("ク"));
  Form4->Button3->Click();

  std::vector<std::string> expected = lines;
  expected[4] = Sjis(u"キ") + "?";
  expected.push_back(Sjis(u"ク"));
  EXPECT_EQ(ReadFile(path), CrLfJoined(expected));
  EXPECT_EQ(Form1->LineCount, 6);

  // Read back by the loader: the same lines, as many as counted.
  vcl::TStringList back;
  // The saved file now has CR LF throughout, and loading it must split it into the same six lines
  // the save counted.
  back.LoadFromFile(path);
  EXPECT_EQ(back.Lines, expected);
  Form1->dat1->Click();
  EXPECT_EQ(EditorLines(), expected);
}

}  // namespace
}  // namespace phrase_test
