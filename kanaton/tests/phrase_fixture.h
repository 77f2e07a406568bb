// Shared by the phrase-file window tests: the five windows created once per
// process in a folder of their own, every message box and file dialog
// answered and recorded, and a few file helpers.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QTest>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "edit.h"
#include "startup.h"
#include "support/forms_support.h"
#include "teikei.h"
#include "vcl/codepage.h"
#include "vcl/dialogs.h"
#include "vcl/textfile.h"
#include "wabun.h"

namespace phrase_test {

inline std::string Sjis(std::u16string_view text) { return vcl::WideToAnsi(text); }

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// Every line followed by CR LF, as the editor writes a file.
inline std::string CrLfJoined(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const auto& line : lines) bytes += line + "\r\n";
  return bytes;
}

// Opens a named pipe for writing, again and again, from a few seconds on:
// a reader that should wait on the pipe is let go, so a test of it ends.
class PipeWriters {
 public:
  explicit PipeWriters(std::string path) : path_(std::move(path)), thread_([this] { Run(); }) {}
  ~PipeWriters() {
    done_ = true;
    thread_.join();
  }
  PipeWriters(const PipeWriters&) = delete;
  PipeWriters& operator=(const PipeWriters&) = delete;

 private:
  void Run() {
    for (int i = 0; i < 50 && !done_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    while (!done_) {
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  std::string path_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

struct Box {
  vcl::MessageRequest request;
  int beepsBefore;  // MessageBeep calls made before the box came up
};

class PhraseWindows : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    if (Form1 != nullptr) return;
    ASSERT_FALSE(kanaton::test::EnterProgramFolder("kanaton-phrase").empty());
    kanaton::CreateForms();
    Form1->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1));
  }

 protected:
  void SetUp() override {
    // A folder of this test's own.
    std::string pattern = (std::filesystem::current_path() / "case-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;

    vcl::test::SetMessageResponder([this](const vcl::MessageRequest& request) {
      boxes.push_back({request, vcl::test::BeepCount()});
      if (!answers.empty()) {
        vcl::ModalResult answer = answers.front();
        answers.pop_front();
        return answer;
      }
      return request.buttons == vcl::MsgButtons::Ok ? vcl::ModalResult::Ok : vcl::ModalResult::No;
    });
    vcl::test::SetFileDialogResponder([this](const vcl::test::FileDialogRequest& request) {
      dialogs.push_back(request);
      std::optional<std::string> answer;  // cancel unless told otherwise
      if (!fileAnswers.empty()) {
        answer = fileAnswers.front();
        fileAnswers.pop_front();
      }
      return answer;
    });
    vcl::test::ResetBeepCount();

    // Every test starts from the idle main window with the editor closed.
    if (Form4->isVisible()) Form4->Close();
    if (Form5->isVisible()) Form5->Close();
    Form4->Edit1->clear();
    Form1->setEnabled(true);
    Form1->NewFileMode = false;
    Form1->SetCurrentFile("sample.ktp", 0);
    Form1->RadioGroup1->SetItemIndex(0);
  }

  void TearDown() override {
    if (Form4->isVisible()) Form4->Close();
    if (Form5->isVisible()) Form5->Close();
    vcl::test::SetMessageResponder({});
    vcl::test::SetFileDialogResponder({});
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string path = Path(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Makes the file current as an open does.
  void MakeCurrent(const std::string& path) {
    std::int32_t lines = 0;
    vcl::CountLines(path, lines);
    Form1->SetCurrentFile(path, lines);
  }

  // The editor's lines as bytes, and as shown.
  static std::vector<std::string> EditorLines() { return Form4->Lines().Lines; }
  static QStringList ShownLines() {
    QStringList shown;
    for (int i = 0; i < Form4->ListBox1->count(); ++i) shown << Form4->ListBox1->item(i)->text();
    return shown;
  }

  // Types text key by key; a character outside ASCII arrives as an input
  // method commits it, as a key event that carries only its text.
  static void Type(QWidget* widget, const QString& text) {
    for (QChar c : text) {
      if (c.unicode() < 0x80) {
        QTest::keyClick(widget, c.toLatin1());
      } else {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
      }
    }
  }

  static void TypeIntoEditor(const QString& text) {
    Form4->Edit1->setFocus();
    Type(Form4->Edit1, text);
  }

  // Adds a line by typing it and pressing Enter in the input box.
  static void AddByEnter(const QString& text) {
    TypeIntoEditor(text);
    QTest::keyClick(Form4->Edit1, Qt::Key_Return);
  }

  static QPoint ItemCenter(int row) {
    return Form4->ListBox1->visualItemRect(Form4->ListBox1->item(row)).center();
  }

  static void DoubleClickLine(int row) {
    QTest::mouseDClick(Form4->ListBox1->viewport(), Qt::LeftButton, Qt::NoModifier, ItemCenter(row));
  }

  // Opens the list's context menu as a right click does; returns whether
  // it came up.
  static bool OpenContextMenu() {
    QWidget* viewport = Form4->ListBox1->viewport();
    const QPoint at(5, viewport->height() - 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &event);
    return QTest::qWaitFor([] { return Form4->PopupMenu1->isVisible(); }, 5000);
  }

  static void CloseContextMenu() {
    Form4->PopupMenu1->hide();
    EXPECT_TRUE(QTest::qWaitFor([] { return !Form4->PopupMenu1->isVisible(); }, 5000));
  }

  // Texts of the boxes seen so far.
  QStringList BoxTexts() const {
    QStringList texts;
    for (const auto& box : boxes) texts << box.request.text;
    return texts;
  }

  std::vector<Box> boxes;
  std::deque<vcl::ModalResult> answers;
  std::vector<vcl::test::FileDialogRequest> dialogs;
  std::deque<std::optional<std::string>> fileAnswers;
  std::string dir_;
};

}  // namespace phrase_test
