// Phrase-file text: line splitting, the line count, and TStringList's load
// and save (save goes through a temporary file in the target's folder).
#include "vcl/textfile.h"

#include "vcl/exceptions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vcl {
namespace {

// Line-end scanner shared by SplitLines and CountLines so both follow the
// same rules, whatever chunks the bytes arrive in.
class LineScanner {
 public:
  // Feeds bytes; calls onLine(text) for every finished line.
  template <typename OnLine>
  void Feed(std::string_view bytes, OnLine&& onLine) {
    for (char c : bytes) {
      if (c == '\r') {
        onLine(current_);
        current_.clear();
        open_ = false;
        afterCr_ = true;
      } else if (c == '\n') {
        if (!afterCr_) onLine(current_);
        current_.clear();
        open_ = false;
        afterCr_ = false;
      } else {
        if (keepText_) current_.push_back(c);
        open_ = true;
        afterCr_ = false;
      }
    }
  }

  // Text after the last line end is one more line.
  template <typename OnLine>
  void Finish(OnLine&& onLine) {
    if (open_) onLine(current_);
    current_.clear();
    open_ = false;
    afterCr_ = false;
  }

  explicit LineScanner(bool keepText) : keepText_(keepText) {}

 private:
  bool keepText_;
  std::string current_;
  bool open_ = false;     // bytes since the last line end
  bool afterCr_ = false;  // the last byte was CR (a following LF belongs to it)
};

std::string Replace(std::string pattern, const std::string& what, const std::string& with) {
  auto at = pattern.find(what);
  if (at != std::string::npos) pattern.replace(at, what.size(), with);
  return pattern;
}

std::string IoErrorMessage(const std::string& path, int err) {
  return "I/O エラー: " + path + ": " + std::strerror(err);
}

void CheckIndex(int index, int count) {
  if (index < 0 || index >= count)
    throw EListError(Replace("リストのインデックスが範囲を超えています (%d)", "%d", std::to_string(index)));
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int Close() {
    int rc = 0;
    if (fd_ >= 0) rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

// Reads the whole file; false (errno set) when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& out) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

bool WriteAll(int fd, const std::string& bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The process's umask, read without changing it (umask(2) would have to set
// it to find it out, which races with other threads creating files).
mode_t CurrentUmask() {
  if (FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "Umask: %o", &mask) == 1) {
        found = true;
        break;
      }
    std::fclose(f);
    if (found) return static_cast<mode_t>(mask & 0777);
  }
  return 022;
}

}  // namespace

std::vector<std::string> SplitLines(std::string_view bytes) {
  std::vector<std::string> lines;
  LineScanner scanner(true);
  auto add = [&](const std::string& line) { lines.push_back(line); };
  scanner.Feed(bytes, add);
  scanner.Finish(add);
  return lines;
}

void CountLines(const std::string& path, int& lineCount) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  int err = fd.get() < 0 ? errno : 0;
  struct stat st;
  if (err == 0 && ::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode)) err = EISDIR;  // a folder does not open as a file
  if (err != 0) throw EInOutError(IoErrorMessage(path, err), err);
  lineCount = 0;
  LineScanner scanner(false);
  auto add = [&](const std::string&) { ++lineCount; };
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      throw EInOutError(IoErrorMessage(path, err), err);
    }
    if (n == 0) break;
    scanner.Feed(std::string_view(buffer, static_cast<size_t>(n)), add);
  }
  scanner.Finish(add);
}

void TStringList::LoadFromFile(const std::string& path) {
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) throw EFOpenError(Replace("ファイル %s は開けません", "%s", path));
  Lines = SplitLines(bytes);
}

void TStringList::SaveToFile(const std::string& path) const {
  const auto fail = [&]() { throw EFCreateError(Replace("ファイル %s を作成できません", "%s", path)); };

  std::string bytes;
  size_t size = 0;
  for (const auto& line : Lines) size += line.size() + 2;
  bytes.reserve(size);
  for (const auto& line : Lines) {
    bytes += line;
    bytes += "\r\n";
  }

  // A symbolic link is written through: its target is the file replaced.
  std::string target = path;
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      target = resolved;
      std::free(resolved);
    }
  }

  // The target must not be a directory; an existing file keeps its mode
  // and, where the process may set it, its owner.
  bool exists = false;
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) fail();
    exists = true;
  }

  const std::string folderPath = FolderOf(target);
  std::string temp = folderPath + "/.ktp-save-XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  Fd fd(::mkstemp(name.data()));
  if (fd.get() < 0) fail();
  temp.assign(name.data());

  // A new file gets the usual mode for created files (0666 less umask).
  const mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~CurrentUmask());
  if (exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid()))
    (void)!::fchown(fd.get(), st.st_uid, st.st_gid);  // best effort
  bool ok = ::fchmod(fd.get(), mode) == 0;
  ok = ok && WriteAll(fd.get(), bytes);
  ok = ok && ::fsync(fd.get()) == 0;
  ok = (fd.Close() == 0) && ok;
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    fail();
  }
  // Make the rename itself durable; the file is in place either way.
  Fd folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
}

const std::string& TStringList::Get(int index) const {
  CheckIndex(index, Count());
  return Lines[static_cast<size_t>(index)];
}

void TStringList::Put(int index, std::string line) {
  CheckIndex(index, Count());
  Lines[static_cast<size_t>(index)] = std::move(line);
}

void TStringList::Delete(int index) {
  CheckIndex(index, Count());
  Lines.erase(Lines.begin() + index);
}

}  // namespace vcl
