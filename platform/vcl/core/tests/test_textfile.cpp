#include "vcl/exceptions.h"
#include "vcl/textfile.h"
#include "vcl/testing/files.h"
#include "testing_core/available.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using vcl::TStringList;
using Lines = std::vector<std::string>;

namespace {

// Empty where this process may mount file systems; else why not.
std::string MountUnavailable() { return ::geteuid() == 0 ? "" : "mounting a file system needs root"; }

// A file system (or a bind mount) mounted for one test in a mount namespace
// of this test program's own, so nothing of it shows outside, and unmounted
// when the test ends, however it ends.
class Mount {
 public:
  Mount(const std::string& source, const std::string& target, const char* type, unsigned long flags,
        const char* data = nullptr)
      : target_(target) {
    static const int privateNamespace =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 ? 0 : errno;
    error_ = privateNamespace;
    if (error_ == 0 && ::mount(source.c_str(), target.c_str(), type, flags, data) != 0) error_ = errno;
  }
  ~Mount() {
    if (error_ == 0) ::umount2(target_.c_str(), MNT_DETACH);
  }
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;
  // Empty when mounted; else the error.
  std::string Error() const { return error_ == 0 ? "" : std::strerror(error_); }

 private:
  std::string target_;
  int error_ = 0;
};

// Saves list to path in a child process whose files may not grow past
// limit bytes (0: no limit); true when the save reported its error.
bool SaveFailsInChild(const TStringList& list, const std::string& path, rlim_t limit) {
  pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::alarm(20);
    if (limit > 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit r{limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &r);  // growing a file past the limit fails with EFBIG
    }
    try {
      list.SaveToFile(path);
    } catch (const vcl::EFCreateError&) {
      ::_exit(0);
    }
    ::_exit(1);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class TextFileTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.Path(name); }

  std::string Write(const std::string& name, const std::string& bytes) const { return dir_.Write(name, bytes); }

  static std::string Read(const std::string& path) { return vcl::testing::ReadFile(path); }

  // The names in folder (by default the test's folder), sorted.
  std::vector<std::string> Entries(const std::string& folder = {}) const {
    std::vector<std::string> names;
    if (DIR* d = ::opendir((folder.empty() ? dir_.Path() : folder).c_str())) {
      while (dirent* e = ::readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
      ::closedir(d);
    }
    std::sort(names.begin(), names.end());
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

// A save through a symbolic link writes the file at the end of its chain
// of links, creating it where it is missing; the links stay links. "@" in a
// link stands for the case's folder (an absolute link).
struct LinkCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> links;  // name, where it points
  const char* existing;  // the target file made before the save, or nullptr
  const char* written;   // the file that gets the lines
};

const LinkCase kLinkCases[] = {
    {"to_an_existing_file", {{"link.ktp", "real/target.ktp"}}, "real/target.ktp", "real/target.ktp"},
    {"dangling", {{"link.ktp", "real/new.ktp"}}, nullptr, "real/new.ktp"},
    {"dangling_absolute", {{"link.ktp", "@/real/new.ktp"}}, nullptr, "real/new.ktp"},
    {"chain_to_a_missing_file", {{"link.ktp", "hop.ktp"}, {"hop.ktp", "real/new.ktp"}}, nullptr, "real/new.ktp"},
};

TEST_F(TextFileTest, SaveWritesThroughSymbolicLinks) {
  const mode_t mask = ::umask(022);
  TStringList list;
  list.Add("new");
  for (const LinkCase& c : kLinkCases) {
    SCOPED_TRACE(c.name);
    const std::string folder = Path(c.name);
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((folder + "/real").c_str(), 0755), 0);
    if (c.existing != nullptr) dir_.Write(std::string(c.name) + "/" + c.existing, "old\r\n");
    for (const auto& [name, to] : c.links) {
      const std::string where = to.front() == '@' ? folder + to.substr(1) : to;
      ASSERT_EQ(::symlink(where.c_str(), (folder + "/" + name).c_str()), 0);
    }
    list.SaveToFile(folder + "/" + c.links.front().first);
    for (const auto& link : c.links) {
      struct stat st;
      ASSERT_EQ(::lstat((folder + "/" + link.first).c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode)) << link.first;
    }
    const std::string written = folder + "/" + c.written;
    EXPECT_EQ(Read(written), "new\r\n");
    struct stat st;
    ASSERT_EQ(::lstat(written.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    if (c.existing == nullptr) {
      EXPECT_EQ(st.st_mode & 07777, 0644u);
    }
  }
  ::umask(mask);
}

// Links that go round in a loop lead to no file: the save's error, and
// every link stays as it was.
TEST_F(TextFileTest, SaveRefusesALinkLoop) {
  const std::vector<std::vector<std::pair<std::string, std::string>>> loops = {
      {{"self.ktp", "self.ktp"}},
      {{"a.ktp", "b.ktp"}, {"b.ktp", "a.ktp"}},
  };
  TStringList list;
  list.Add("new");
  for (const auto& links : loops) {
    const std::string folder = Path(links.front().first + ".d");
    SCOPED_TRACE(folder);
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    for (const auto& [name, to] : links) ASSERT_EQ(::symlink(to.c_str(), (folder + "/" + name).c_str()), 0);
    const std::string path = folder + "/" + links.front().first;
    try {
      list.SaveToFile(path);
      ADD_FAILURE() << "saved";
    } catch (const vcl::EFCreateError& e) {
      EXPECT_EQ(std::string(e.what()), "ファイル " + path + " を作成できません");
    }
    for (const auto& [name, to] : links) {
      std::vector<char> buffer(256);
      const ssize_t n = ::readlink((folder + "/" + name).c_str(), buffer.data(), buffer.size());
      EXPECT_EQ(n >= 0 ? std::string(buffer.data(), static_cast<size_t>(n)) : "(no link)", to);
    }
    std::vector<std::string> names;
    for (const auto& link : links) names.push_back(link.first);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(Entries(folder), names);  // nothing left behind
  }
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
  TStringList big;
  for (int i = 0; i < 1000; ++i) big.Add(std::string(40, 'z'));
  // Writes past 4 KiB fail with EFBIG.
  EXPECT_TRUE(SaveFailsInChild(big, path, 4096)) << "the cut-short save was not reported";
  EXPECT_EQ(Read(path), old);
  EXPECT_EQ(Entries(), std::vector<std::string>{"keep.ktp"});
}

// A file with a second name is written in place. The new size is reserved
// before the old lines are touched, so a save that cannot fit (a full file
// system, a size limit on file growth) leaves both names with the old lines;
// a save that fits gives both the new lines, and a shorter one leaves no old
// bytes at the end. ramfs has no fallocate: the space is reserved the slow
// way there.
struct InPlaceCase {
  const char* name;
  const char* fsType;  // mounted on the case's folder, or nullptr
  const char* fsOptions;
  rlim_t growthLimit;  // bytes a file may grow to during the big save (0: none)
  bool bigSaveFits;
};

const InPlaceCase kInPlaceCases[] = {
    {"size_limit", nullptr, nullptr, 4096, false},
    {"full_tmpfs", "tmpfs", "size=64k", 0, false},
    {"ramfs_without_fallocate", "ramfs", nullptr, 0, true},
};

TEST_F(TextFileTest, SaveInPlaceFailsBeforeTouchingTheOldLines) {
  const std::string old = "line one\r\nline two\r\n";
  TStringList big;
  for (int i = 0; i < 2000; ++i) big.Add(std::string(62, 'z'));  // 128000 bytes
  std::string bigBytes;
  for (const auto& line : big.Lines) bigBytes += line + "\r\n";
  TStringList shorter;
  shorter.Add("new");

  for (const InPlaceCase& c : kInPlaceCases) {
    SCOPED_TRACE(c.name);
    const std::string folder = Path(c.name);
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    std::unique_ptr<Mount> mount;
    if (c.fsType != nullptr) {
      const std::string unavailable = MountUnavailable();
      if (!unavailable.empty()) {
        TESTING_CORE_SKIP_IF_UNAVAILABLE(unavailable);
      }
      mount = std::make_unique<Mount>(c.fsType, folder, c.fsType, 0, c.fsOptions);
      ASSERT_EQ(mount->Error(), "") << "mount " << c.fsType;
    }
    const std::string path = folder + "/cur.ktp";
    const std::string other = folder + "/other.ktp";
    ASSERT_TRUE(testing_core::WriteFile(path, old));
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    struct stat before;
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    // Both names hold want (told by size, the texts being long).
    const auto expectBothHold = [&](const std::string& want) {
      for (const std::string& name : {path, other}) {
        const std::string held = Read(name);
        EXPECT_TRUE(held == want) << name << " holds " << held.size() << " bytes, not " << want.size()
                                  << (held == old ? " (the old lines)" : "");
      }
    };
    const bool failed = SaveFailsInChild(big, path, c.growthLimit);
    EXPECT_EQ(failed, !c.bigSaveFits);
    expectBothHold(failed ? old : bigBytes);

    shorter.SaveToFile(path);
    expectBothHold("new\r\n");
    struct stat after;
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(Entries(folder), (std::vector<std::string>{"cur.ktp", "other.ktp"}));  // no temporary left behind
  }
}

// A file mounted on its own (a bind mount of one file, as a container
// volume is) cannot be renamed over; the save writes it in place instead,
// and the mount stays.
TEST_F(TextFileTest, SaveWritesAFileMountedOnItsOwnInPlace) {
  TESTING_CORE_SKIP_IF_UNAVAILABLE(MountUnavailable());
  const std::string source = Write("source.ktp", "old\r\n");
  const std::string mounted = Write("mounted.ktp", "other\r\n");
  Mount bind(source, mounted, nullptr, MS_BIND);
  ASSERT_EQ(bind.Error(), "");
  TStringList list;
  list.Lines = {"new", "lines"};
  list.SaveToFile(mounted);
  EXPECT_EQ(Read(source), "new\r\nlines\r\n");
  struct stat a, b;
  ASSERT_EQ(::stat(source.c_str(), &a), 0);
  ASSERT_EQ(::stat(mounted.c_str(), &b), 0);
  EXPECT_EQ(a.st_ino, b.st_ino);  // still the bind mount
  EXPECT_EQ(Entries(), (std::vector<std::string>{"mounted.ktp", "source.ktp"}));
}

}  // namespace
