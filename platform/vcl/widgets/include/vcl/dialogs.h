// Modal message boxes, the open and save file dialogs, and the system beep.
// Every one of them can be answered by a responder that a test installs, so
// tests never block in a modal loop; without a responder the real Qt box or
// dialog runs.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>

namespace vcl {

enum class MsgType { Information, Warning, Error, Confirmation };
enum class MsgButtons { Ok, YesNo };
enum class ModalResult { Ok, Yes, No, Cancel };

struct MessageRequest {
  QString caption;
  QString text;
  MsgType type = MsgType::Information;
  MsgButtons buttons = MsgButtons::Ok;
};

// Shows a modal message box and returns the button chosen (Ok for a box of
// one OK button, Yes or No for a question; closing a question box is No).
ModalResult MessageBox(const QString& text, const QString& caption, MsgType type, MsgButtons buttons);

// A modal information box with one OK button, captioned with the
// application title.
void ShowMessage(const QString& text);

// The system's sound for the given type (only type 0, the default sound, is
// used): QApplication::beep(). Counted for tests.
void MessageBeep(unsigned type);

// Open and save dialogs. Filter: "description|pattern" pairs joined by "|".
// FileName: the chosen file's full path in the file system's own bytes.
// A dialog component is a QObject like every other component: its window
// is its Qt parent and deletes it (see TForm).
class TOpenDialog : public QObject {
  Q_OBJECT

 public:
  enum class Kind { Open, Save };

  explicit TOpenDialog(QObject* parent = nullptr, const QString& name = QString()) : TOpenDialog(Kind::Open, parent, name) {}

  QString Filter;
  QString Title;              // empty: the dialog's own title
  std::string InitialDir;     // empty: the dialog's default
  std::string DefaultExt;     // without dot; added to a chosen name that has no extension
  std::string FileName;       // offered at the start; the full path after Execute
  bool OverwritePrompt = false;  // save: ask before replacing an existing file

  // Shows the dialog modally; true when a file was chosen (FileName then
  // holds its full path), false when cancelled (FileName unchanged).
  bool Execute();

  Kind DialogKind() const { return kind_; }

 protected:
  TOpenDialog(Kind kind, QObject* parent, const QString& name) : QObject(parent), kind_(kind) { setObjectName(name); }

 private:
  Kind kind_ = Kind::Open;
};

class TSaveDialog : public TOpenDialog {
  Q_OBJECT

 public:
  explicit TSaveDialog(QObject* parent = nullptr, const QString& name = QString()) : TOpenDialog(Kind::Save, parent, name) {}
};

namespace test {

// Answers every message box while installed; sees caption, text, type and
// buttons. An empty function removes it.
using MessageResponder = std::function<ModalResult(const MessageRequest&)>;
void SetMessageResponder(MessageResponder responder);

struct FileDialogRequest {
  TOpenDialog::Kind kind = TOpenDialog::Kind::Open;
  QString filter;
  QString title;
  std::string initialDir;
  std::string defaultExt;
  std::string fileName;
};
// Answers every file dialog while installed: a path (relative paths are
// taken from the initial directory, or the current one), or nullopt to cancel.
using FileDialogResponder = std::function<std::optional<std::string>(const FileDialogRequest&)>;
void SetFileDialogResponder(FileDialogResponder responder);

// MessageBeep calls since the start or the last reset.
int BeepCount();
void ResetBeepCount();

// Installs a responder for its lifetime and restores the previous one.
class ScopedMessageResponder {
 public:
  explicit ScopedMessageResponder(MessageResponder responder);
  ~ScopedMessageResponder();
  ScopedMessageResponder(const ScopedMessageResponder&) = delete;
  ScopedMessageResponder& operator=(const ScopedMessageResponder&) = delete;

 private:
  MessageResponder previous_;
};

class ScopedFileDialogResponder {
 public:
  explicit ScopedFileDialogResponder(FileDialogResponder responder);
  ~ScopedFileDialogResponder();
  ScopedFileDialogResponder(const ScopedFileDialogResponder&) = delete;
  ScopedFileDialogResponder& operator=(const ScopedFileDialogResponder&) = delete;

 private:
  FileDialogResponder previous_;
};

}  // namespace test
}  // namespace vcl
