// Files in tests: a temporary folder removed at the end, whole-file reads,
// and a writer that lets go a reader stuck on a named pipe.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "testing_core/files.h"

namespace vcl::testing {

// A fresh folder prefix-XXXXXX (mkdtemp) in parent, by default the system's
// temporary folder; removed with everything in it when this ends, unless
// Keep() was called. Throws std::runtime_error when it cannot be made.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix,
                   const std::filesystem::path& parent = std::filesystem::temp_directory_path());
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // The path of an entry in the folder.
  std::string Path(const std::string& name) const { return path_ + "/" + name; }
  // Writes bytes to an entry in the folder (replacing it); returns its path.
  // Throws std::runtime_error when the file cannot be written.
  std::string Write(const std::string& name, std::string_view bytes) const;
  // Leaves the folder in place at the end (for inspection).
  void Keep() { folder_.Keep(); }

 private:
  testing_core::TempFolder folder_;
  std::string path_;
};

// The whole file as bytes (empty when it cannot be read).
using testing_core::ReadFile;

// Opens a named pipe for writing, again and again, from a few seconds on:
// a reader that should wait on the pipe is let go, so a test of it ends.
class PipeWriters {
 public:
  explicit PipeWriters(std::string path);
  ~PipeWriters();
  PipeWriters(const PipeWriters&) = delete;
  PipeWriters& operator=(const PipeWriters&) = delete;

 private:
  void Run();
  std::string path_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace vcl::testing
