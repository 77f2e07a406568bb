// Helpers for window tests: the five windows created as start-up creates
// them, a temporary current directory (for a test, or for the whole test
// program), a fixture with the main window shown, message boxes answered
// and recorded, keys sent the way the platform delivers them.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vcl/dialogs.h"

namespace kanaton::test {

// Destroys the five windows (if any) and creates them again as start-up
// does, in the current directory. Form1 is not shown.
void RecreateForms();
// Destroys the five windows; Form1 ... Form5 become null.
void DestroyForms();

// Shows a window, waits until it is exposed and active (bounded).
void ShowActive(QWidget* window);

// A key as the platform delivers it: to the window's focus widget, or to the
// window itself when no control has the focus.
void SendKey(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
             const QString& text = QString());

// A fresh temporary directory that is the current directory while this lives.
class ScopedCurrentDir {
 public:
  ScopedCurrentDir();
  ~ScopedCurrentDir();
  ScopedCurrentDir(const ScopedCurrentDir&) = delete;
  ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;
  const std::string& Path() const { return path_; }
  // Writes bytes to a file in the directory; returns its path.
  std::string Write(const std::string& name, std::string_view bytes) const;

 private:
  std::string path_;
  std::string previous_;
};

// Creates a temporary folder (prefix-XXXXXX) that is removed when the program
// ends and makes it the current directory; returns its path, empty when it
// could not be made.
std::filesystem::path EnterProgramFolder(const std::string& prefix);

// Each test in a fresh current directory, with the five windows created in
// it and the main window shown and active; they are destroyed afterwards.
class FormsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::unique_ptr<ScopedCurrentDir> dir;
};

// Answers every message box while it lives (OK, or the given answer for a
// question) and records them. onBox runs while a box is "up".
class MessageLog {
 public:
  explicit MessageLog(vcl::ModalResult questionAnswer = vcl::ModalResult::No);
  std::vector<vcl::MessageRequest> boxes;
  std::function<void(const vcl::MessageRequest&)> onBox;

 private:
  vcl::test::ScopedMessageResponder responder_;
};

}  // namespace kanaton::test
