/*
 * Looks programs up on PATH and turns the missing ones into a reason that a test can skip or fail
 * with.
 */
#include "testing_core/available.h"

#include <stdlib.h>
#include <unistd.h>

#include <sstream>

namespace testing_core {

bool OnPath(const std::string& program) {
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
  const char* path = getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    // An empty entry in PATH means the current folder, as in the shell.
    if (folder.empty()) folder = ".";
    if (access((folder + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

bool RequireAllTests() {
  const char* all = getenv("KANATON_REQUIRE_ALL_TESTS");
  return all != nullptr && std::string(all) == "1";
}

std::string MissingPrograms(const std::vector<std::string>& programs, const std::string& because) {
  std::string missing;
  for (const std::string& program : programs)
    if (!OnPath(program)) missing += (missing.empty() ? "" : ", ") + program;
  if (missing.empty()) return {};
  // With a and b missing and because "c", the result is "not installed: a, b (c)".
  std::string reason = "not installed: " + missing;
  if (!because.empty()) reason += " (" + because + ")";
  return reason;
}

}  // namespace testing_core
