// Shared by the phrase-file window tests: the five windows created afresh
// for each test, every message box and file dialog answered and recorded,
// and a few file helpers.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QTest>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kanaton/edit.h"
#include "kanaton/startup.h"
#include "kanaton/teikei.h"
#include "kanaton/wabun.h"
#include "support/forms_support.h"
#include "vcl/dialogs.h"
#include "vcl/testing/files.h"
#include "vcl/testing/message_recorder.h"
#include "vcl/testing/text.h"
#include "vcl/textfile.h"

namespace phrase_test {

using vcl::testing::ReadFile;
using vcl::testing::Sjis;

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// Every line followed by CR LF, as the editor writes a file.
inline std::string CrLfJoined(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const auto& line : lines) bytes += line + "\r\n";
  return bytes;
}

using vcl::testing::PipeWriters;
using Box = vcl::testing::RecordedBox;

// Each test with the five windows created afresh in a current directory of
// its own (the main window shown and active), a folder of the test's own
// inside it, and every message box and file dialog answered and recorded.
class PhraseWindows : public kanaton::test::FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    if (HasFatalFailure()) return;
    // A folder of this test's own.
    caseDir_ = std::make_unique<vcl::testing::TempDir>("case", std::filesystem::current_path());
    dir_ = caseDir_->Path();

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
    Form1->SetCurrentFile("sample.ktp", 0);
  }

  void TearDown() override {
    if (Form4 != nullptr && Form4->isVisible()) Form4->Close();
    if (Form5 != nullptr && Form5->isVisible()) Form5->Close();
    caseDir_.reset();
    FormsTest::TearDown();
    vcl::test::SetFileDialogResponder({});
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string Write(const std::string& name, const std::string& bytes) const { return caseDir_->Write(name, bytes); }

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
  QStringList BoxTexts() const { return messages.Texts(); }

  // Boxes are answered OK, or No for a question, unless `answers` says.
  vcl::testing::MessageRecorder messages;
  std::vector<Box>& boxes = messages.boxes;
  std::deque<vcl::ModalResult>& answers = messages.answers;
  std::vector<vcl::test::FileDialogRequest> dialogs;
  std::deque<std::optional<std::string>> fileAnswers;
  std::unique_ptr<vcl::testing::TempDir> caseDir_;
  std::string dir_;
};

}  // namespace phrase_test
