/*
 * Creates and tears down the program's windows around each test, inside a temporary current
 * directory. SetUp enters the directory, lets the fixture fill it, then recreates and shows the
 * windows; TearDown destroys the windows before it gives the directory up.
 */
#include "support/forms_support.h"

#include <filesystem>

#include "kanaton/about.h"
#include "kanaton/edit.h"
#include "kanaton/gojuuon.h"
#include "kanaton/startup.h"
#include "kanaton/teikei.h"
#include "kanaton/wabun.h"
#include "vcl/forms.h"

namespace kanaton::test {

void DestroyForms() {
  kanaton::DestroyForms();
  vcl::Application.Terminated = false;
}

void RecreateForms() {
  DestroyForms();
  const QString title = vcl::Application.Title;
  CreateForms();
  vcl::Application.Title = title.isEmpty() ? QStringLiteral("kanaton") : title;
}

ScopedCurrentDir::ScopedCurrentDir()
    : previous_(std::filesystem::current_path().string()), dir_("kanaton-test") {
  std::filesystem::current_path(dir_.Path());
}

ScopedCurrentDir::~ScopedCurrentDir() {
  // The overload with an error code keeps a failed change back from throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

void FormsTest::SetUp() {
  dir = std::make_unique<ScopedCurrentDir>();
  PrepareFolder();
  if (HasFatalFailure()) return;
  RecreateForms();
  ShowActive(Form1);
}

void FormsTest::TearDown() {
  DestroyForms();
  dir.reset();
}

}  // namespace kanaton::test
