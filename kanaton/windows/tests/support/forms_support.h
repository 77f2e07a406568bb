// Helpers for window tests: the five windows created as start-up creates
// them, a temporary current directory, a fixture with the windows created
// afresh for each test and the main window shown, keys sent the way the
// platform delivers them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "vcl/testing/files.h"
#include "vcl/testing/windows.h"

namespace kanaton::test {

// Destroys the five windows (if any) and creates them again as start-up
// does, in the current directory. Form1 is not shown.
void RecreateForms();
// Destroys the five windows; Form1 ... Form5 become null.
void DestroyForms();

// Shows a window, waits until it is exposed and active (bounded); sends a
// key as the platform delivers it.
using vcl::testing::SendKey;
using vcl::testing::ShowActive;

// A fresh temporary directory that is the current directory while this lives.
class ScopedCurrentDir {
 public:
  ScopedCurrentDir();
  ~ScopedCurrentDir();
  ScopedCurrentDir(const ScopedCurrentDir&) = delete;
  ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;
  const std::string& Path() const { return dir_.Path(); }
  // Writes bytes to a file in the directory; returns its path.
  std::string Write(const std::string& name, std::string_view bytes) const { return dir_.Write(name, bytes); }

 private:
  std::string previous_;
  vcl::testing::TempDir dir_;
};

// Each test in a fresh current directory, with the five windows created in
// it and the main window shown and active; they are destroyed afterwards.
class FormsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Runs in the fresh current directory before the windows are created, to
  // put there what start-up reads.
  virtual void PrepareFolder() {}
  std::unique_ptr<ScopedCurrentDir> dir;
};

}  // namespace kanaton::test
