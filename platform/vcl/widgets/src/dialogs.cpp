// Message boxes, the error box, file dialogs and the beep, each answerable
// by a test responder.
#include "vcl/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <exception>

#include "vcl/events.h"
#include "vcl/forms.h"

namespace vcl {
namespace {

// Shows message boxes and file dialogs, and lets a responder, when one is set, answer in place of
// the Qt window. ShowMessage, ShowException and the overwrite question in TOpenDialog::Execute go
// through MessageBox, so a message responder receives those too. The two responders and the beep
// count are process-wide; a responder stays set until it is replaced, and the scoped classes put
// the previous one back when destroyed.
test::MessageResponder& MessageResponderSlot() {
  static test::MessageResponder responder;
  return responder;
}

test::FileDialogResponder& FileDialogResponderSlot() {
  static test::FileDialogResponder responder;
  return responder;
}

int beepCount = 0;

QMessageBox::Icon IconOf(MsgType type) {
  switch (type) {
    case MsgType::Information: return QMessageBox::Information;
    case MsgType::Warning: return QMessageBox::Warning;
    case MsgType::Error: return QMessageBox::Critical;
    case MsgType::Confirmation: return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

// "desc|*.a;*.b|desc2|*.c" -> "desc (*.a *.b);;desc2 (*.c)"
QString QtFilterOf(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList entries;
  // Works in pairs: a description left without a pattern is dropped, so "a|*.a|b" yields one
  // entry, and an empty filter yields none.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    const QString description = parts[i];
    const QString patterns = parts[i + 1];
    const QString spaced = QString(patterns).replace(QLatin1Char(';'), QLatin1Char(' '));
    // "text(*.c)" with the pattern "*.c" already has the form Qt reads and is kept. With several
    // patterns the list is appended even so, since Qt wants spaces between them, not semicolons.
    if (description.contains(QLatin1Char('(') + patterns + QLatin1Char(')')) && !patterns.contains(QLatin1Char(';')))
      entries << description;
    else
      entries << description + QStringLiteral(" (") + spaced + QLatin1Char(')');
  }
  return entries.join(QStringLiteral(";;"));
}

std::optional<std::string> RunQtFileDialog(const test::FileDialogRequest& request) {
  QFileDialog dialog(QApplication::activeWindow(), request.title);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  // Execute asks about overwriting itself, once the default extension is added; with Qt's own
  // check on, the user could be asked twice.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setAcceptMode(request.kind == TOpenDialog::Kind::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  if (!request.filter.isEmpty()) dialog.setNameFilter(QtFilterOf(request.filter));
  if (!request.initialDir.empty()) dialog.setDirectory(QFile::decodeName(request.initialDir.c_str()));
  // Comes after setDirectory because an absolute name moves the dialog to its own folder; in the
  // other order the initial folder would win.
  if (!request.fileName.empty()) dialog.selectFile(QFile::decodeName(request.fileName.c_str()));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return QFile::encodeName(files.first()).toStdString();
}

}  // namespace

void ShowException(const std::exception& error) {
  MessageBox(QString::fromUtf8(error.what()), Application.Title, MsgType::Error, MsgButtons::Ok);
}

ModalResult MessageBox(const QString& text, const QString& caption, MsgType type, MsgButtons buttons) {
  if (const test::MessageResponder& responder = MessageResponderSlot()) {
    return responder(MessageRequest{caption, text, type, buttons});
  }
  // Taken before the box opens, since the box then becomes the active window itself. With no
  // active window this is null, and nothing is reactivated below.
  const QPointer<QWidget> owner = QApplication::activeWindow();
  QMessageBox box(IconOf(type), caption, text,
                  buttons == MsgButtons::YesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok, owner);
  const int result = box.exec();
  // The window the box was shown over is active again once the box is gone,
  // as after any modal box (a window manager does this; without one, or on
  // the offscreen platform, no window would be active). Done once the
  // handler that showed the box has returned, and only when the window is
  // still shown and no other window has become active meanwhile.
  if (QWidget* window = owner.data()) {
    // With window as the context object, Qt drops the call if the window is destroyed before the
    // timer fires.
    QTimer::singleShot(0, window, [window] {
      if (window->isVisible() && QApplication::activeWindow() == nullptr) window->activateWindow();
    });
  }
  if (buttons == MsgButtons::Ok) return ModalResult::Ok;
  // Closing the question or pressing Esc counts as No.
  return result == QMessageBox::Yes ? ModalResult::Yes : ModalResult::No;
}

void ShowMessage(const QString& text) { MessageBox(text, Application.Title, MsgType::Information, MsgButtons::Ok); }

void MessageBeep(unsigned /*type*/) {
  ++beepCount;
  QApplication::beep();
}

// FileName is assigned just before returning true, so cancelling keeps the earlier name, even
// after a refused overwrite.
bool TOpenDialog::Execute() {
  test::FileDialogRequest request{kind_, Filter, Title, InitialDir, DefaultExt, FileName};
  for (;;) {
    std::optional<std::string> chosen;
    if (const test::FileDialogResponder& responder = FileDialogResponderSlot())
      chosen = responder(request);
    else
      chosen = RunQtFileDialog(request);
    if (!chosen || chosen->empty()) return false;

    QString path = QFile::decodeName(chosen->c_str());
    if (QFileInfo(path).isRelative()) {
      // A relative answer lies in InitialDir, or in the current folder when InitialDir is empty.
      const QDir base(InitialDir.empty() ? QDir::currentPath() : QFile::decodeName(InitialDir.c_str()));
      path = base.absoluteFilePath(path);
    }
    path = QDir::cleanPath(path);
    // DefaultExt carries no dot: "ktp" turns "new" into "new.ktp". "new.txt" keeps its own
    // extension, and "new." stays as it is.
    if (!DefaultExt.empty() && QFileInfo(path).suffix().isEmpty() && !path.endsWith(QLatin1Char('.')))
      path += QLatin1Char('.') + QString::fromStdString(DefaultExt);

    // Checked on the completed path: with "ktp" as the default, the answer "old" asks about
    // "old.ktp".
    if (kind_ == Kind::Save && OverwritePrompt && QFileInfo::exists(path)) {
      const QString question = QStringLiteral("%1 は既に存在します。\n上書きしますか?").arg(QFileInfo(path).fileName());
      const QString caption = Title.isEmpty() ? QStringLiteral("名前を付けて保存") : Title;
      if (MessageBox(question, caption, MsgType::Warning, MsgButtons::YesNo) != ModalResult::Yes) {
        // This is the answer as given, before the folder and extension were added.
        request.fileName = *chosen;  // back to the dialog, offering the same name
        continue;
      }
    }
    FileName = QFile::encodeName(path).toStdString();
    return true;
  }
}

namespace test {

void SetMessageResponder(MessageResponder responder) { MessageResponderSlot() = std::move(responder); }
void SetFileDialogResponder(FileDialogResponder responder) { FileDialogResponderSlot() = std::move(responder); }

int BeepCount() { return beepCount; }
void ResetBeepCount() { beepCount = 0; }

ScopedMessageResponder::ScopedMessageResponder(MessageResponder responder)
    : previous_(std::exchange(MessageResponderSlot(), std::move(responder))) {}
// Nested objects must go in reverse order of creation, as locals do, or an outdated responder
// would be put back.
ScopedMessageResponder::~ScopedMessageResponder() { MessageResponderSlot() = std::move(previous_); }

ScopedFileDialogResponder::ScopedFileDialogResponder(FileDialogResponder responder)
    : previous_(std::exchange(FileDialogResponderSlot(), std::move(responder))) {}
ScopedFileDialogResponder::~ScopedFileDialogResponder() { FileDialogResponderSlot() = std::move(previous_); }

}  // namespace test
}  // namespace vcl
