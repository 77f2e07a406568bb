/*
 * Rebuilds the five windows around each window test and sends them input. A test's set-up enters a
 * fresh folder, prepares it, then creates the windows and shows the main one; tear-down destroys
 * the windows before the folder is left.
 */
#include "support/forms_support.h"

#include <QApplication>
#include <QTest>
#include <filesystem>
#include <stdexcept>

#include "about.h"
#include "edit.h"
#include "gojuuon.h"
#include "startup.h"
#include "teikei.h"
#include "vcl/forms.h"
#include "wabun.h"

namespace kanaton::test {

void DestroyForms() {
  kanaton::DestroyForms();
  // The application object outlives the windows, so a termination flag set in one test would carry
  // into the next.
  vcl::Application.Terminated = false;
}

void RecreateForms() {
  DestroyForms();
  // Creating the windows initializes the application again, so the title is held across it.
  const QString title = vcl::Application.Title;
  CreateForms();
  vcl::Application.Title = title.isEmpty() ? QStringLiteral("kanaton") : title;
}

void ShowActive(QWidget* window) {
  if (auto* form = qobject_cast<vcl::TForm*>(window))
    form->Show();
  else
    window->show();
  if (!QTest::qWaitForWindowExposed(window, 5000)) throw std::runtime_error("window not exposed");
  window->activateWindow();
  if (!QTest::qWaitForWindowActive(window, 5000)) throw std::runtime_error("window not active");
}

void SendKey(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text) {
  if (text.isEmpty())
    QTest::keyClick(window->windowHandle(), key, modifiers);
  else
    QTest::sendKeyEvent(QTest::KeyAction::Click, window->windowHandle(), key, text, modifiers);
}

ScopedCurrentDir::ScopedCurrentDir()
    : previous_(std::filesystem::current_path().string()), dir_("kanaton-test") {
  std::filesystem::current_path(dir_.Path());
}

ScopedCurrentDir::~ScopedCurrentDir() {
  // The overload with an error code does not throw, as a destructor must not.
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

void FormsTest::SetUp() {
  dir = std::make_unique<ScopedCurrentDir>();
  PrepareFolder();
  // A fatal assertion in PrepareFolder only leaves that function, so it is checked before windows
  // are built.
  if (HasFatalFailure()) return;
  RecreateForms();
  ShowActive(Form1);
}

void FormsTest::TearDown() {
  DestroyForms();
  dir.reset();
}

}  // namespace kanaton::test
