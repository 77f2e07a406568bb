// Windows of the program: the TForm base that every window derives from,
// the application object that creates them and runs the message loop, the
// key-press hook, focus-keeping enable/show, and the window fonts.
#pragma once

#include <QFont>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>

class QMenuBar;
class QKeyEvent;

namespace vcl {

// A key-press handler gets the typed character by reference: 13 Enter,
// 27 Esc, 8 Backspace, printable ASCII as itself; a character outside ASCII
// arrives as its code page 932 bytes, one call per byte. Setting Key to 0
// swallows the key: the control neither inserts it nor acts on it.
using TKeyPressEvent = std::function<void(char& Key)>;

// The characters a key event types, as code page 932 bytes (empty for keys
// that type nothing, such as arrows, Tab, or a bare modifier).
std::string KeyPressChars(const QKeyEvent& event);

// Hands each typed character to the hook inside Guarded; true when the hook
// swallowed the key (an error escaping the hook also swallows it).
bool RunKeyPress(const TKeyPressEvent& hook, const QKeyEvent& event);

// Enables or disables a control. When the control (or a control inside it)
// holds its window's focus and is disabled, the focus stays with the window
// itself instead of moving on to the next control. (A TForm also keeps the
// focus when a focused control is disabled or hidden directly; these
// functions do it for any window, active or not.) Disabling a window leaves
// its focus where it is, for when it is enabled again.
void SetEnabled(QWidget* control, bool enabled);
// Shows or hides a control; hiding a control with the focus leaves the
// focus with its window, as disabling does.
void SetVisible(QWidget* control, bool visible);

// A font by family and character height in pixels. The families the windows
// name are mapped to installed fonts by InstallFontSubstitutes.
QFont MakeFont(const QString& family, int pixelHeight, bool bold = false);
// "ＭＳ Ｐゴシック" -> IPAPGothic; "ＭＳ ゴシック", "FixedSys" -> IPAGothic;
// "Arial Black" -> a heavy Latin sans; "HGS行書体" -> IPAPMincho.
void InstallFontSubstitutes();

// The base of every window: fixed client size, caption, the window font,
// modeless showing centred over the main window the first time only, and
// closing that hides (closing the main window ends the program; a disabled
// main window refuses to close).
//
// Ownership: every component of a window (control, menu bar, menu, menu
// entry, timer, open or save dialog) is a QObject created with a Qt parent
// inside its window (the client area, a control, a menu or the window
// itself) and is deleted with the window. The members that name components
// are plain pointers that never delete. The windows are top-level: the
// program deletes them at exit, last created first. Message boxes and the
// Qt file dialog live on the stack of the call that shows them.
class TForm : public QWidget {
  Q_OBJECT

 public:
  // dialogFrame: a dialog frame with only a close box; otherwise a single
  // border with a minimize box and no maximize box.
  TForm(const QString& caption, int clientWidth, int clientHeight, bool dialogFrame);
  ~TForm() override;

  // The client area: controls are placed in it at client coordinates.
  QWidget* Client() const { return client_; }
  int ClientWidth() const;
  int ClientHeight() const;

  // Puts a menu bar above the client area (the window grows by its height).
  void SetMenuBar(QMenuBar* menuBar);
  QMenuBar* MenuBar() const { return menuBar_; }

  // Makes the window visible, brings it to the front and gives it the focus
  // (the control that had it last, or the first in tab order). The first
  // showing of a window other than the main one centres it over the main
  // window (left and top never negative); later showings keep its place.
  void Show();

  // Asks the window to close (OnClose runs; the window hides).
  void Close();

  // Enables or disables the whole window (vcl::SetEnabled calls this); the
  // control that had the focus gets it back when the window is enabled.
  void SetFormEnabled(bool enabled);

  // The window's default button: Enter pressed on a control that does not
  // take Enter itself (a check box) clicks it.
  void SetDefaultButton(QPushButton* button);
  QPushButton* DefaultButton() const { return defaultButton_; }

  // Key press of the window itself: runs only while the window holds the
  // focus and none of its controls does (the window does not preview its
  // controls' keys).
  TKeyPressEvent OnKeyPress;
  // Creation handler; run by TApplication::CreateForm after the constructor.
  std::function<void()> OnCreate;
  // Each time the window becomes visible.
  std::function<void()> OnShow;
  // Each closing of the window, before it hides.
  std::function<void()> OnClose;

  // Runs OnCreate inside Guarded.
  void DoCreate();

  // Whether the first showing has placed the window yet.
  bool Placed() const { return placed_; }

  // The window that owns this one: every window manager keeps this window
  // above its owner (it is transient for it). The owner is applied each
  // time this window shows, so it holds across hiding and a native window
  // made anew. Without an owner a window stacks freely.
  void SetPopupParent(TForm* owner);

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Relayout();
  void ApplyPopupParent();

  QWidget* client_;
  QMenuBar* menuBar_ = nullptr;
  int clientWidth_;
  int clientHeight_;
  bool placed_ = false;
  QPointer<QPushButton> defaultButton_;
  QPointer<QWidget> focusBeforeDisabled_;
  QPointer<TForm> popupParent_;
};

// The application object: its title captions the error boxes; the first
// form created becomes the main form.
class TApplication {
 public:
  // Installs the font substitutes, sets the title (the program file's name
  // without directory and extension) and lets only the main form's closing
  // end the message loop. Needs a QApplication.
  void Initialize();

  // Creates a form: the reference is set first, then the creation handler
  // runs (so it can reach its own global).
  template <class T>
  void CreateForm(T*& reference) {
    reference = new T();
    if (MainForm == nullptr) MainForm = reference;
    reference->DoCreate();
  }

  // Shows the main form and runs the message loop until it closes.
  int Run();

  // Ends the message loop (closing the main form calls this) and sets
  // Terminated.
  void Terminate();

  QString Title;
  TForm* MainForm = nullptr;
  bool Terminated = false;
};

extern TApplication Application;

}  // namespace vcl
