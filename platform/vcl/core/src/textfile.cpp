// Phrase-file text: line splitting, the line count, and TStringList's load
// and save (save goes through a temporary file in the target's folder where
// it can, and writes the file in place where it cannot).
#include "vcl/textfile.h"

#include "vcl/exceptions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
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

EFOpenError OpenError(const std::string& path) { return EFOpenError(Replace("ファイル %s は開けません", "%s", path)); }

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

// Opens a file for reading without waiting on it: a named pipe with no
// writer, or a device, would otherwise hold the open (or the reads) for
// good. Only a regular file is read. Returns the descriptor, or -1 with
// errno set when the open fails and notRegular set when the file is
// something other than a regular file.
int OpenRegularForReading(const std::string& path, bool& notRegular) {
  notRegular = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    notRegular = true;
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// Reads fd to its end, handing each chunk to onChunk(std::string_view).
// Returns 0, or the errno of the read that failed.
template <typename OnChunk>
int ReadToEnd(int fd, OnChunk&& onChunk) {
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    onChunk(std::string_view(buffer, static_cast<size_t>(n)));
  }
}

// Reads the whole regular file; false when it cannot be opened, is no
// regular file, or a read fails.
bool ReadWholeFile(const std::string& path, std::string& out) {
  bool notRegular = false;
  Fd fd(OpenRegularForReading(path, notRegular));
  if (fd.get() < 0) return false;
  return ReadToEnd(fd.get(), [&](std::string_view chunk) { out.append(chunk); }) == 0;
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

// Errors by which a folder refuses a file of ours, or the rename over the
// file (a file mounted on its own, a file on another file system than its
// name's folder), as opposed to a write that fails (a full disk, a size
// limit).
bool IsRefusal(int err) {
  return err == EACCES || err == EPERM || err == EROFS || err == EBUSY || err == EXDEV;
}

enum class TempSave { Saved, Refused, Failed };

// Writes bytes to a temporary file in target's folder and renames it over
// target, so a failed write leaves an existing file whole. An existing file
// (existing) keeps its mode and owner; a new one gets the usual mode for
// created files (0666 less umask). Refused: the folder takes no temporary
// file or no rename, or the owner cannot be kept; nothing is left behind.
TempSave SaveThroughTemporary(const std::string& target, const std::string& bytes, const struct stat* existing) {
  const std::string folderPath = FolderOf(target);
  std::string temp = folderPath + "/.ktp-save-XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  Fd fd(::mkstemp(name.data()));
  if (fd.get() < 0) return IsRefusal(errno) ? TempSave::Refused : TempSave::Failed;
  temp.assign(name.data());
  const auto drop = [&](TempSave result) {
    fd.Close();
    ::unlink(temp.c_str());
    return result;
  };

  if (existing != nullptr && (existing->st_uid != ::geteuid() || existing->st_gid != ::getegid()) &&
      ::fchown(fd.get(), existing->st_uid, existing->st_gid) != 0)
    return drop(TempSave::Refused);
  const mode_t mode = existing != nullptr ? (existing->st_mode & 07777) : (0666 & ~CurrentUmask());
  if (::fchmod(fd.get(), mode) != 0 || !WriteAll(fd.get(), bytes) || ::fsync(fd.get()) != 0)
    return drop(TempSave::Failed);
  if (fd.Close() != 0) return drop(TempSave::Failed);
  if (::rename(temp.c_str(), target.c_str()) != 0) return drop(IsRefusal(errno) ? TempSave::Refused : TempSave::Failed);

  // Make the rename itself durable; the file is in place either way.
  Fd folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
  return TempSave::Saved;
}

// Writes bytes into target itself, created when missing: its inode, names,
// mode and owner stay. Only a regular file is written, and the open does not
// wait on a pipe. The new size is reserved first, so that a full disk or a
// size limit fails before the old lines are touched and leaves the file as
// it was; then the bytes go over the old ones and the file is cut to their
// length. A write that fails after the reservation leaves the file partly
// written.
bool SaveInPlace(const std::string& target, const std::string& bytes) {
  // Open for reading too where the file allows it: on a file system without
  // fallocate the C library reserves the space by reading and writing one
  // byte per block, which a descriptor only for writing cannot do.
  int raw = ::open(target.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (raw < 0 && errno == EACCES) raw = ::open(target.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  Fd fd(raw);
  if (fd.get() < 0) return false;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return false;
  const off_t size = static_cast<off_t>(bytes.size());
  // No reservation (EOPNOTSUPP included, which the C library reports only
  // where not even its own byte-per-block reservation can be made) means
  // no save: the old lines stay. A reservation that failed part-way may
  // have grown the file; it goes back to its old length (the save fails
  // either way).
  if (size > 0 && ::posix_fallocate(fd.get(), 0, size) != 0) {
    [[maybe_unused]] const int restored = ::ftruncate(fd.get(), st.st_size);
    return false;
  }
  bool ok = WriteAll(fd.get(), bytes);
  ok = ok && ::ftruncate(fd.get(), size) == 0;  // a shorter text leaves no old bytes at the end
  ok = ok && ::fsync(fd.get()) == 0;
  return (fd.Close() == 0) && ok;
}

// Linux follows at most this many symbolic links in one path.
constexpr int kMaxLinks = 40;

// The file a save of path writes: path itself, or, where path is a symbolic
// link, the name its chain of links ends at, which need not exist yet (a
// relative link is taken from the folder of the link). False when the links
// go round in a loop or are more than the system follows.
bool FollowLinks(const std::string& path, std::string& target) {
  target = path;
  std::vector<char> to(PATH_MAX + 1);
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat st;
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    const ssize_t n = ::readlink(target.c_str(), to.data(), to.size());
    if (n <= 0 || static_cast<size_t>(n) >= to.size()) return true;  // gone meanwhile, or too long: the open decides
    const std::string next(to.data(), static_cast<size_t>(n));
    target = next.front() == '/' ? next : FolderOf(target) + "/" + next;
  }
  return false;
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
  bool notRegular = false;
  Fd fd(OpenRegularForReading(path, notRegular));
  if (notRegular) throw OpenError(path);  // a folder, a pipe or a device is no phrase file
  int err = fd.get() < 0 ? errno : 0;
  if (err != 0) throw EInOutError(IoErrorMessage(path, err), err);
  lineCount = 0;  // a read that fails later leaves what was counted so far
  LineScanner scanner(false);
  auto add = [&](const std::string&) { ++lineCount; };
  err = ReadToEnd(fd.get(), [&](std::string_view chunk) { scanner.Feed(chunk, add); });
  if (err != 0) throw EInOutError(IoErrorMessage(path, err), err);
  scanner.Finish(add);
}

void TStringList::LoadFromFile(const std::string& path) {
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) throw OpenError(path);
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

  // A symbolic link is written through: its target is the file replaced,
  // or created where it does not exist; the link stays.
  std::string target;
  if (!FollowLinks(path, target)) fail();
  struct stat st;

  // Only a regular file is replaced: a folder, a pipe or a device stays.
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) fail();
  // A file the learner may not write stays as it is, even where its folder
  // would take a replacement.
  if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) fail();

  // A file with several names is written in place, so that every name
  // sees the new lines; so is a file whose folder refuses the temporary.
  if (!(exists && st.st_nlink > 1)) {
    switch (SaveThroughTemporary(target, bytes, exists ? &st : nullptr)) {
      case TempSave::Saved:
        return;
      case TempSave::Failed:
        fail();
        break;
      case TempSave::Refused:
        break;
    }
  }
  if (!SaveInPlace(target, bytes)) fail();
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
