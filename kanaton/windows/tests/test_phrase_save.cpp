// Saving in the phrase editor: the current file, a new file through the save
// dialog, failed writes, and the round trip of a file's bytes.
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "phrase_fixture.h"

namespace phrase_test {
namespace {

using PhraseSave = PhraseWindows;

std::vector<std::string> FolderEntries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void ExpectClosedInPhrasePractice() {
  EXPECT_FALSE(Form4->isVisible());
  EXPECT_EQ(Form4->LineTotal(), 0);
  EXPECT_TRUE(Form1->isEnabled());
  EXPECT_EQ(Form1->RadioGroup1->ItemIndex(), 1);
  EXPECT_FALSE(Form1->NewFileMode);
}

TEST_F(PhraseSave, SavingTheCurrentFile) {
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
  Form4->SetItemIndex(0);
  QTest::keyClick(Form4->ListBox1, Qt::Key_Delete);
  QTest::keyClick(Form4->ListBox1, Qt::Key_Delete);
  ASSERT_EQ(Form4->LineTotal(), 0);
  Form4->Button3->Click();
  EXPECT_TRUE(Exists(path));
  EXPECT_EQ(ReadFile(path), "");
  EXPECT_EQ(Form1->LineCount, 0);
  ExpectClosedInPhrasePractice();
}

TEST_F(PhraseSave, NewFileCancelledWritesNothing) {
  MakeCurrent(Write("cur.ktp", "a\r\n"));
  Form1->N5->Click();
  AddByEnter(QStringLiteral("タ"));
  const auto before = FolderEntries(dir_);

  Form4->Button3->Click();
  Form4->Button3->Click();

  ASSERT_EQ(dialogs.size(), 2u);  // the second save asks again
  EXPECT_EQ(dialogs[0].kind, vcl::TOpenDialog::Kind::Save);
  EXPECT_EQ(dialogs[0].filter, QStringLiteral("和文定型文ファイル(*.ktp)|*.ktp"));
  EXPECT_EQ(dialogs[0].defaultExt, "ktp");
  EXPECT_EQ(FolderEntries(dir_), before);
  EXPECT_TRUE(Form4->isVisible());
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
  EXPECT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(ReadFile(existing), "keep\r\n");
  EXPECT_TRUE(Form4->isVisible());
  EXPECT_TRUE(Form1->NewFileMode);

  // Yes: replaced.
  fileAnswers.push_back(existing);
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
  const std::string bad = Path("no-such-folder/new.ktp");
  fileAnswers.push_back(bad);

  Form4->Button3->Click();

  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].request.type, vcl::MsgType::Error);
  EXPECT_EQ(boxes[0].request.text, QStringLiteral("ファイル %1 を作成できません").arg(QString::fromStdString(bad)));
  EXPECT_EQ(PhraseFileName, current);
  EXPECT_EQ(Form1->LineCount, 2);
  EXPECT_EQ(Form1->Label12->Caption(), QStringLiteral("cur.ktp"));
  EXPECT_TRUE(Form4->isVisible());
  EXPECT_EQ(Form4->LineTotal(), 5);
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

// A save cut short by a size limit on file growth leaves the old file
// whole, whether it goes through a temporary file (one name) or writes the
// file in place (a second name, which must see the same lines).
class CutShortSave : public PhraseWindows, public ::testing::WithParamInterface<bool> {};

TEST_P(CutShortSave, LeavesTheOldFileWhole) {
  const bool secondName = GetParam();
  const std::string old = "line one\r\nline two\r\n";
  const std::string path = Write("cur.ktp", old);
  std::vector<std::string> names = {"cur.ktp"};
  if (secondName) {
    ASSERT_EQ(::link(path.c_str(), Path("other.ktp").c_str()), 0);
    names.push_back("other.ktp");
  }
  MakeCurrent(path);
  Form1->dat1->Click();
  for (int i = 0; i < 20; ++i) Form4->AppendLine(std::string(60, 'z'));
  EditorNextIndex = Form4->LineTotal();

  // Files of this process may not grow past 256 bytes while the save runs.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto* previousHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Form4->Button3->Click();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previousHandler);

  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].request.text, QStringLiteral("ファイル %1 を作成できません").arg(QString::fromStdString(path)));
  for (const std::string& name : names) EXPECT_EQ(ReadFile(Path(name)), old) << name;
  EXPECT_EQ(FolderEntries(dir_), names);  // no temporary left
  EXPECT_EQ(vcl::test::BeepCount(), 0);
  EXPECT_TRUE(Form4->isVisible());
  EXPECT_EQ(Form4->LineTotal(), 22);
  EXPECT_FALSE(Form1->isEnabled());
  EXPECT_EQ(Form1->LineCount, 2);
}

INSTANTIATE_TEST_SUITE_P(Names, CutShortSave, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "SecondName" : "OneName");
                         });

TEST_F(PhraseSave, BytesSurviveAndEditedLinesAreConverted) {
  // Lines that are not valid code page 932, with LF and CR line ends.
  const std::vector<std::string> lines = {";c", std::string("\x81\x20\xFF", 3), "\x85\x40" + Sjis(u"ア"),
                                          std::string("x\0y", 3), Sjis(u"～∥－")};
  const std::string path = Write("odd.ktp", lines[0] + "\n" + lines[1] + "\r" + lines[2] + "\r\n" + lines[3] + "\n" + lines[4]);
  MakeCurrent(path);
  ASSERT_EQ(Form1->LineCount, 5);
  Form1->dat1->Click();
  EXPECT_EQ(EditorLines(), lines);
  EXPECT_EQ(Form4->ListBox1->item(1)->text(), QStringLiteral("・ ・"));

  // Edit the last line through the dialog (a character outside the code
  // page becomes "?"), and add one.
  DoubleClickLine(4);
  ASSERT_TRUE(Form5->isVisible());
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
  back.LoadFromFile(path);
  EXPECT_EQ(back.Lines, expected);
  Form1->dat1->Click();
  EXPECT_EQ(EditorLines(), expected);
}

// Makes the calling thread an unprivileged user while it lives, when the
// tests run as root (whose permission checks let every write through); a
// user other than root already is one. Only this thread's credentials
// change (the raw system calls, not the C library's process-wide ones),
// and they are put back afterwards.
class AsUnprivilegedUser {
 public:
  static constexpr uid_t kNobody = 65534;
  static bool RunningAsRoot() { return ::geteuid() == 0; }
  // The user the writes run as, and its group.
  static uid_t Uid() { return RunningAsRoot() ? kNobody : ::geteuid(); }
  static gid_t Gid() { return RunningAsRoot() ? kNobody : ::getegid(); }

  AsUnprivilegedUser() {
    if (!RunningAsRoot()) {
      active_ = true;
      return;
    }
    if (::getresuid(&uid_[0], &uid_[1], &uid_[2]) != 0 || ::getresgid(&gid_[0], &gid_[1], &gid_[2]) != 0) return;
    const int n = ::getgroups(0, nullptr);
    if (n < 0) return;
    groups_.resize(static_cast<std::size_t>(n));
    if (::getgroups(n, groups_.data()) != n) return;
    switched_ = syscall(SYS_setgroups, 0, nullptr) == 0 && syscall(SYS_setresgid, kNobody, kNobody, kNobody) == 0 &&
                syscall(SYS_setresuid, kNobody, kNobody, 0) == 0;  // the saved 0 lets the thread return
    if (!switched_) Restore();
    active_ = switched_ && ::geteuid() == kNobody;
  }
  ~AsUnprivilegedUser() {
    if (switched_) Restore();
  }
  AsUnprivilegedUser(const AsUnprivilegedUser&) = delete;
  AsUnprivilegedUser& operator=(const AsUnprivilegedUser&) = delete;
  bool Active() const { return active_; }

 private:
  void Restore() {
    syscall(SYS_setresuid, uid_[0], uid_[1], uid_[2]);
    syscall(SYS_setresgid, gid_[0], gid_[1], gid_[2]);
    syscall(SYS_setgroups, groups_.size(), groups_.data());
  }
  uid_t uid_[3] = {0, 0, 0};
  gid_t gid_[3] = {0, 0, 0};
  std::vector<gid_t> groups_;
  bool switched_ = false;
  bool active_ = false;
};

// Saving the current file as a learner who may write the file but not
// always its folder. Where the folder takes no temporary file, where the
// file has a second name, or where the learner could not give a new file
// the old one's owner, the file itself is written: the same inode, the same
// owner, every name seeing the new lines. A file the learner may not write
// is never reported as saved.
struct LearnerCase {
  const char* name;
  bool folderWritable;  // by the learner
  bool learnerOwnsFile;
  mode_t fileMode;
  bool secondName;  // a hard link next to it
  bool saves;
};

void PrintTo(const LearnerCase& c, std::ostream* out) { *out << c.name; }

class LearnerSave : public PhraseWindows, public ::testing::WithParamInterface<LearnerCase> {
 protected:
  void SetUp() override {
    PhraseWindows::SetUp();
    // A folder that the learner can reach whatever the tests' own folder.
    learnerDir_ = std::make_unique<vcl::testing::TempDir>("kanaton-learner", "/tmp");
    folder_ = learnerDir_->Path();
  }
  void TearDown() override {
    if (learnerDir_ != nullptr) ::chmod(folder_.c_str(), 0755);
    learnerDir_.reset();
    PhraseWindows::TearDown();
  }
  std::unique_ptr<vcl::testing::TempDir> learnerDir_;
  std::string folder_;
};

TEST_P(LearnerSave, WritesTheFileItself) {
  const LearnerCase& c = GetParam();
  if (!c.learnerOwnsFile && !AsUnprivilegedUser::RunningAsRoot())
    GTEST_SKIP() << "only root can make a file of another user";
  const uid_t learner = AsUnprivilegedUser::Uid();
  const gid_t learnerGroup = AsUnprivilegedUser::Gid();

  const std::string path = folder_ + "/cur.ktp";
  const std::string other = folder_ + "/other.ktp";
  std::ofstream(path, std::ios::binary) << "old\r\n";
  if (c.secondName) {
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
  }
  ASSERT_EQ(::chmod(path.c_str(), c.fileMode), 0);
  if (AsUnprivilegedUser::RunningAsRoot()) {
    if (c.learnerOwnsFile) {
      ASSERT_EQ(::chown(path.c_str(), learner, learnerGroup), 0);
    }
    if (c.folderWritable) {
      ASSERT_EQ(::chown(folder_.c_str(), learner, learnerGroup), 0);
    }
    ASSERT_EQ(::chmod(folder_.c_str(), 0755), 0);
  } else {
    ASSERT_EQ(::chmod(folder_.c_str(), c.folderWritable ? 0755 : 0555), 0);
  }
  struct stat before;
  ASSERT_EQ(::stat(path.c_str(), &before), 0);

  MakeCurrent(path);
  Form1->dat1->Click();
  ASSERT_TRUE(Form4->isVisible());
  AddByEnter(QStringLiteral("ハ"));
  {
    AsUnprivilegedUser asLearner;
    ASSERT_TRUE(asLearner.Active()) << "cannot run as an unprivileged user";
    QTest::mouseClick(Form4->Button3, Qt::LeftButton);
  }

  const std::string saved = "old\r\n" + Sjis(u"ハ") + "\r\n";
  struct stat after;
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(after.st_mode, before.st_mode);
  std::vector<std::string> entries = {"cur.ktp"};
  if (c.secondName) entries.push_back("other.ktp");
  EXPECT_EQ(FolderEntries(folder_), entries);  // no temporary left behind
  if (c.saves) {
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("保存しました。")});
    EXPECT_EQ(ReadFile(path), saved);
    if (c.secondName) {
      EXPECT_EQ(ReadFile(other), saved);
    }
    EXPECT_EQ(Form1->LineCount, 2);
    ExpectClosedInPhrasePractice();
  } else {
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.type, vcl::MsgType::Error);
    EXPECT_EQ(boxes[0].request.text, QStringLiteral("ファイル %1 を作成できません").arg(QString::fromStdString(path)));
    EXPECT_EQ(vcl::test::BeepCount(), 0);
    EXPECT_EQ(ReadFile(path), "old\r\n");
    EXPECT_EQ(Form1->LineCount, 1);
    EXPECT_EQ(PhraseFileName, path);
    EXPECT_TRUE(Form4->isVisible());
    EXPECT_EQ(Form4->LineTotal(), 2);
    EXPECT_FALSE(Form1->isEnabled());
    EXPECT_EQ(Form1->RadioGroup1->ItemIndex(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LearnerSave,
    ::testing::Values(LearnerCase{"WritableFileInReadOnlyFolder", false, true, 0644, false, true},
                      LearnerCase{"FileWithTwoNames", true, true, 0644, true, true},
                      LearnerCase{"AnotherUsersFileWritableByAll", true, false, 0666, false, true},
                      LearnerCase{"ReadOnlyFileInReadOnlyFolder", false, true, 0444, false, false},
                      LearnerCase{"ReadOnlyFileInWritableFolder", true, true, 0444, false, false}),
    [](const ::testing::TestParamInfo<LearnerCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace phrase_test
