/*
 * Makes and removes a test's temporary folder, and moves whole files to and from strings in binary
 * mode, so that no byte is translated.
 */
#include "testing_core/files.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <system_error>

namespace testing_core {

TempFolder::TempFolder(const std::string& prefix, const std::filesystem::path& parent) {
  std::string pattern = (parent / (prefix + "-XXXXXX")).string();
  // mkdtemp replaces the six X's in pattern itself, hence the mutable buffer; on failure path_
  // stays empty and the destructor does nothing.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempFolder::~TempFolder() {
  if (keep_ || path_.empty()) return;
  // Entries a test made unreadable still go: removal needs only the folder.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace testing_core
