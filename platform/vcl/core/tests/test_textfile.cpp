#include "vcl/exceptions.h"
#include "vcl/textfile.h"
#include "vcl/testing/files.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

using vcl::TStringList;
using Lines = std::vector<std::string>;

namespace {

class TextFileTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.Path(name); }

  std::string Write(const std::string& name, const std::string& bytes) const { return dir_.Write(name, bytes); }

  static std::string Read(const std::string& path) { return vcl::testing::ReadFile(path); }

  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir_.Path().c_str())) {
      while (dirent* e = ::readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
      ::closedir(d);
    }
    return names;
  }

  vcl::testing::TempDir dir_{"vcl-textfile"};
};

struct LineCase {
  const char* name;
  std::string bytes;
  Lines lines;
};

const LineCase kLineCases[] = {
    {"crlf", "a\r\nb\r\n", {"a", "b"}},
    {"lf", "a\nb", {"a", "b"}},
    {"cr", "a\rb\r", {"a", "b"}},
    {"lf_cr_is_two_ends", "a\n\rb", {"a", "", "b"}},
    {"no_final_end", "a\r\nb", {"a", "b"}},
    {"empty", "", {}},
    {"crlf_alone", "\r\n", {""}},
    {"crlf_crlf", "\r\n\r\n", {"", ""}},
    {"kana_then_blank_line", "\x83\x41\r\n\r\n", {"\x83\x41", ""}},
    {"mixed_ends", "a\rb\nc\r\nd", {"a", "b", "c", "d"}},
    {"cr_cr_lf", "a\r\r\n", {"a", ""}},
    {"nul_and_eof_byte_are_text", std::string("a\0b\x1A" "c\r\n\x1A", 8), {std::string("a\0b\x1A" "c", 5), "\x1A"}},
};

TEST_F(TextFileTest, LineRulesAgreeForSplitLoadAndCount) {
  int i = 0;
  for (const auto& c : kLineCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vcl::SplitLines(c.bytes), c.lines);
    std::string path = Write("case" + std::to_string(i++) + ".ktp", c.bytes);
    TStringList list;
    list.Add("stale");
    list.LoadFromFile(path);
    EXPECT_EQ(list.Lines, c.lines);
    int count = -7;
    vcl::CountLines(path, count);
    EXPECT_EQ(count, static_cast<int>(c.lines.size()));
  }
}

TEST_F(TextFileTest, CountAcrossReadChunks) {
  std::string bytes;
  int expected = 0;
  while (bytes.size() < 200000) {
    bytes += std::string(37, 'x');
    bytes += "\r\n";
    ++expected;
  }
  bytes += "tail";
  ++expected;
  std::string path = Write("big.ktp", bytes);
  int count = 0;
  vcl::CountLines(path, count);
  EXPECT_EQ(count, expected);
  TStringList list;
  list.LoadFromFile(path);
  EXPECT_EQ(list.Count(), expected);

  // A CR LF pair split over the reader's chunk boundary counts once.
  std::string edge(65535, 'y');
  edge += "\r\nz";  // CR is the last byte of the first chunk
  path = Write("edge.ktp", edge);
  vcl::CountLines(path, count);
  EXPECT_EQ(count, 2);
}

TEST_F(TextFileTest, SaveWritesCrLfAfterEveryLineAndReadsBack) {
  TStringList list;
  list.Lines = {"; comment", "\x83\x41\x83\x43", "", std::string("\x81\x20\xFF\x00", 4), "\x85\x40"};
  std::string path = Path("out.ktp");
  list.SaveToFile(path);
  EXPECT_EQ(Read(path), std::string("; comment\r\n\x83\x41\x83\x43\r\n\r\n\x81\x20\xFF\x00\r\n\x85\x40\r\n", 29));
  TStringList back;
  back.LoadFromFile(path);
  EXPECT_EQ(back.Lines, list.Lines);  // bytes that are not CP932 come back unchanged
  int count = 0;
  vcl::CountLines(path, count);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(Entries(), std::vector<std::string>{"out.ktp"});  // no temporary left behind

  TStringList empty;
  empty.SaveToFile(path);
  EXPECT_EQ(Read(path), "");
}

TEST_F(TextFileTest, SaveKeepsAnExistingFilesModeAndOwnerAndGivesNewFilesTheUsualMode) {
  std::string path = Write("kept.ktp", "old\r\n");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  TStringList list;
  list.Add("new");
  list.SaveToFile(path);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Read(path), "new\r\n");

  // Where the process may give files away (root), the owner stays too.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(path.c_str(), 1234, 5678), 0);
    list.SaveToFile(path);
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
  }

  mode_t mask = ::umask(022);
  std::string fresh = Path("fresh.ktp");
  list.SaveToFile(fresh);
  ::umask(mask);
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(TextFileTest, SaveWritesThroughASymbolicLink) {
  ASSERT_EQ(::mkdir(Path("real").c_str(), 0755), 0);
  std::string target = Write("real/target.ktp", "old\r\n");
  std::string link = Path("link.ktp");
  ASSERT_EQ(::symlink("real/target.ktp", link.c_str()), 0);
  TStringList list;
  list.Add("new");
  list.SaveToFile(link);
  struct stat st;
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Read(target), "new\r\n");
}

TEST_F(TextFileTest, LoadAndCountFailures) {
  std::string missing = Path("missing.ktp");
  TStringList list;
  list.Add("kept");
  try {
    list.LoadFromFile(missing);
    FAIL() << "no error";
  } catch (const vcl::EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()), "ファイル " + missing + " は開けません");
  }
  EXPECT_EQ(list.Lines, Lines{"kept"});

  int count = 5;
  try {
    vcl::CountLines(missing, count);
    FAIL() << "no error";
  } catch (const vcl::EInOutError& e) {
    EXPECT_EQ(e.ErrorCode, ENOENT);
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("I/O"), std::string::npos);
  }
  EXPECT_EQ(count, 5);  // opening failed: unchanged


  // A read that fails after the open: the count was reset and holds what
  // was counted before the failure (nothing here).
  count = 5;
  try {
    vcl::CountLines("/proc/self/mem", count);
    FAIL() << "no error";
  } catch (const vcl::EInOutError& e) {
    EXPECT_EQ(e.ErrorCode, EIO);
  }
  EXPECT_EQ(count, 0);
}

// A folder, a named pipe and a device are no phrase files: the list's open
// error, at once, where a pipe with no writer would hold a blocking open
// for good.
TEST_F(TextFileTest, OnlyARegularFileIsRead) {
  const std::string fifo = Path("pipe.ktp");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  vcl::testing::PipeWriters writers(fifo);

  for (const std::string& path : {dir_.Path(), fifo, std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    const std::string message = "ファイル " + path + " は開けません";
    const auto start = std::chrono::steady_clock::now();
    TStringList list;
    list.Add("kept");
    try {
      list.LoadFromFile(path);
      ADD_FAILURE() << "loaded";
    } catch (const vcl::EFOpenError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
    EXPECT_EQ(list.Lines, Lines{"kept"});
    int count = 5;
    try {
      vcl::CountLines(path, count);
      ADD_FAILURE() << "counted";
    } catch (const vcl::EFOpenError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "another error: " << e.what();
    }
    EXPECT_EQ(count, 5);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << "waited on the file";
  }
}

// Saving over a named pipe neither waits for a reader nor puts a file in
// the pipe's place.
TEST_F(TextFileTest, SaveDoesNotReplaceAPipe) {
  const std::string fifo = Path("pipe.ktp");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  TStringList list;
  list.Add("x");
  EXPECT_THROW(list.SaveToFile(fifo), vcl::EFCreateError);
  struct stat st;
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(Entries(), std::vector<std::string>{"pipe.ktp"});
}

TEST_F(TextFileTest, IndexOutOfRange) {
  TStringList list;
  list.Lines = {"a", "b"};
  struct Case {
    int index;
    const char* message;
  };
  for (const Case& c : {Case{2, "リストのインデックスが範囲を超えています (2)"},
                        Case{-1, "リストのインデックスが範囲を超えています (-1)"}}) {
    SCOPED_TRACE(c.index);
    try {
      list.Get(c.index);
      FAIL() << "Get";
    } catch (const vcl::EListError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_THROW(list.Put(c.index, "x"), vcl::EListError);
    EXPECT_THROW(list.Delete(c.index), vcl::EListError);
  }
  EXPECT_EQ(list.Lines, (Lines{"a", "b"}));
  list.Put(1, "c");
  list.Delete(0);
  EXPECT_EQ(list.Get(0), "c");
}

TEST_F(TextFileTest, SaveFailuresReportThePath) {
  TStringList list;
  list.Add("x");
  for (const std::string& path : {Path("no-such-folder/a.ktp"), dir_.Path()}) {
    SCOPED_TRACE(path);
    try {
      list.SaveToFile(path);
      FAIL() << "no error";
    } catch (const vcl::EFCreateError& e) {
      EXPECT_EQ(std::string(e.what()), "ファイル " + path + " を作成できません");
    }
  }
  struct stat st;
  ASSERT_EQ(::stat(dir_.Path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_TRUE(Entries().empty());
}

TEST_F(TextFileTest, WriteCutShortLeavesTheOldFileWhole) {
  const std::string old = "line one\r\nline two\r\n";
  std::string path = Write("keep.ktp", old);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(20);
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);  // writes past 4 KiB fail with EFBIG
    TStringList big;
    for (int i = 0; i < 1000; ++i) big.Add(std::string(40, 'z'));
    try {
      big.SaveToFile(path);
    } catch (const vcl::EFCreateError&) {
      ::_exit(0);
    }
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the cut-short save was not reported";
  EXPECT_EQ(Read(path), old);
  EXPECT_EQ(Entries(), std::vector<std::string>{"keep.ktp"});
}

}  // namespace
