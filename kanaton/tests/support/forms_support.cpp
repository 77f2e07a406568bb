#include "support/forms_support.h"

#include <QApplication>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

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
  vcl::Application.Terminated = false;
}

void RecreateForms() {
  DestroyForms();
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

ScopedCurrentDir::ScopedCurrentDir() {
  previous_ = std::filesystem::current_path().string();
  std::string pattern = (std::filesystem::temp_directory_path() / "kanaton-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  std::filesystem::current_path(path_);
}

ScopedCurrentDir::~ScopedCurrentDir() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
  // Entries a test made unreadable still go: removal needs only the folder.
  std::filesystem::remove_all(path_, ignored);
}

std::string ScopedCurrentDir::Write(const std::string& name, std::string_view bytes) const {
  const std::string path = path_ + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
  return path;
}

namespace {

std::vector<std::filesystem::path>& ProgramFolders() {
  static std::vector<std::filesystem::path> folders;
  return folders;
}

}  // namespace

std::filesystem::path EnterProgramFolder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  if (ProgramFolders().empty()) {
    std::atexit([] {
      std::error_code ignored;
      for (const auto& folder : ProgramFolders()) std::filesystem::remove_all(folder, ignored);
    });
  }
  ProgramFolders().emplace_back(pattern);
  std::filesystem::current_path(pattern);
  return pattern;
}

void FormsTest::SetUp() {
  dir = std::make_unique<ScopedCurrentDir>();
  RecreateForms();
  ShowActive(Form1);
}

void FormsTest::TearDown() {
  DestroyForms();
  dir.reset();
}

MessageLog::MessageLog(vcl::ModalResult questionAnswer)
    : responder_([this, questionAnswer](const vcl::MessageRequest& request) {
        boxes.push_back(request);
        if (onBox) onBox(request);
        return request.buttons == vcl::MsgButtons::YesNo ? questionAnswer : vcl::ModalResult::Ok;
      }) {}

}  // namespace kanaton::test
