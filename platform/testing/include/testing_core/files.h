// Files of a test: a private temporary folder removed at the end, and whole
// files read and written as bytes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace testing_core {

// A fresh folder prefix-XXXXXX (mkdtemp) in parent, by default the system's
// temporary folder; path() is empty when it could not be made. Removed with
// everything in it when this ends, unless Keep() was called.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix,
                      const std::filesystem::path& parent = std::filesystem::temp_directory_path());
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Leaves the folder in place at the end (for inspection).
  void Keep() { keep_ = true; }

 private:
  std::filesystem::path path_;
  bool keep_ = false;
};

// The whole file as bytes (empty when it cannot be read).
std::string ReadFile(const std::filesystem::path& path);

// Replaces the file's content with bytes; false when it cannot be written.
bool WriteFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace testing_core
