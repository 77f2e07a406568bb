// TForm, TApplication, the key-press hook, focus-keeping enable/show, fonts.
#include "vcl/forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>
#include <algorithm>

#include "vcl/codepage.h"
#include "vcl/events.h"
#include "vcl/keys.h"

namespace vcl {

TApplication Application;

std::string KeyPressChars(const QKeyEvent& event) {
  const auto typed = [](std::uint16_t code) { return std::string(1, static_cast<char>(code)); };
  switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return typed(VK_RETURN);
    case Qt::Key_Escape:
      return typed(VK_ESCAPE);
    case Qt::Key_Backspace:
      return typed(VK_BACK);
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:  // types nothing; X11 reports it as DEL
      return {};
    default:
      break;
  }
  const QString text = event.text();
  if (text.isEmpty()) return {};
  return QStringToAnsi(text);
}

bool RunKeyPress(const TKeyPressEvent& hook, const QKeyEvent& event) {
  if (!hook) return false;
  bool swallowed = false;
  for (char c : KeyPressChars(event)) {
    char key = c;
    bool finished = false;
    Guarded([&] {
      hook(key);
      finished = true;
    });
    if (!finished || key == 0) swallowed = true;
  }
  return swallowed;
}

namespace {

// A control about to be disabled or hidden that holds its window's focus
// (itself or a control inside it) hands the focus to the window.
void FocusWindowInsteadOf(QWidget* control) {
  if (control->isWindow()) return;
  QWidget* window = control->window();
  QWidget* focus = window->focusWidget();
  if (focus != nullptr && focus != window && (focus == control || control->isAncestorOf(focus)))
    window->setFocus(Qt::OtherFocusReason);
}

}  // namespace

void SetEnabled(QWidget* control, bool enabled) {
  if (auto* form = qobject_cast<TForm*>(control)) {
    form->SetFormEnabled(enabled);
    return;
  }
  if (!enabled) FocusWindowInsteadOf(control);
  control->setEnabled(enabled);
}

void SetVisible(QWidget* control, bool visible) {
  if (!visible) FocusWindowInsteadOf(control);
  control->setVisible(visible);
}

QFont MakeFont(const QString& family, int pixelHeight, bool bold) {
  QFont font(family);
  font.setPixelSize(pixelHeight);
  if (family == QStringLiteral("Arial Black"))
    font.setWeight(QFont::Black);  // the face is heavy by itself; its stand-in needs the weight
  else if (bold)
    font.setWeight(QFont::Bold);
  font.setStyleStrategy(QFont::PreferMatch);
  return font;
}

void InstallFontSubstitutes() {
  QFont::insertSubstitution(QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"));
  QFont::insertSubstitution(QStringLiteral("ＭＳ ゴシック"), QStringLiteral("IPAGothic"));
  QFont::insertSubstitution(QStringLiteral("FixedSys"), QStringLiteral("IPAGothic"));
  // Arial Black: Nimbus Sans (Arial's metrics) at its heaviest weight.
  QFont::insertSubstitutions(QStringLiteral("Arial Black"),
                             {QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans")});
  // HGS行書体 (brush script): the installed Japanese serif face is closest.
  QFont::insertSubstitutions(QStringLiteral("HGS行書体"), {QStringLiteral("IPAPMincho"), QStringLiteral("IPAMincho")});
}

TForm::TForm(const QString& caption, int clientWidth, int clientHeight, bool dialogFrame)
    : QWidget(nullptr), client_(new QWidget(this)), clientWidth_(clientWidth), clientHeight_(clientHeight) {
  setWindowTitle(caption);
  Qt::WindowFlags flags = Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
  if (dialogFrame)
    flags |= Qt::Dialog;
  else
    flags |= Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint;
  setWindowFlags(flags);
  setFont(MakeFont(QStringLiteral("ＭＳ Ｐゴシック"), 12));
  setFocusPolicy(Qt::NoFocus);
  client_->setObjectName(QStringLiteral("Client"));
  Relayout();
}

TForm::~TForm() = default;

int TForm::ClientWidth() const { return clientWidth_; }
int TForm::ClientHeight() const { return clientHeight_; }

void TForm::SetMenuBar(QMenuBar* menuBar) {
  menuBar_ = menuBar;
  menuBar_->setParent(this);
  Relayout();
}

void TForm::Relayout() {
  const int menuHeight = menuBar_ != nullptr ? menuBar_->sizeHint().height() : 0;
  if (menuBar_ != nullptr) menuBar_->setGeometry(0, 0, clientWidth_, menuHeight);
  client_->setGeometry(0, menuHeight, clientWidth_, clientHeight_);
  setFixedSize(clientWidth_, clientHeight_ + menuHeight);
}

void TForm::Show() {
  if (!placed_) {
    placed_ = true;
    TForm* main = Application.MainForm;
    if (main != nullptr && main != this) {
      // This window's frame is not known before it shows; take the main
      // window's decoration as its measure.
      const QRect over = main->frameGeometry();
      const QSize decoration = over.size() - main->size();
      const QSize frame = size() + decoration;
      int left = over.left() + (over.width() - frame.width()) / 2;
      int top = over.top() + (over.height() - frame.height()) / 2;
      move(std::max(left, 0), std::max(top, 0));
    }
  }
  show();
  if (QGuiApplication::platformName() != QStringLiteral("offscreen")) raise();  // offscreen cannot raise
  activateWindow();
  QWidget* focus = focusWidget();
  if (focus == nullptr || !focus->isVisible() || !focus->isEnabled())
    QWidget::focusNextPrevChild(true);  // the first control in tab order
  else
    focus->setFocus(Qt::ActiveWindowFocusReason);
}

void TForm::Close() { close(); }

void TForm::SetFormEnabled(bool enabled) {
  // Qt drops the focus of a control whose window is disabled; the window
  // gets it back when it is enabled again.
  if (!enabled && isEnabled()) {
    QWidget* focus = focusWidget();
    focusBeforeDisabled_ = focus != this ? focus : nullptr;
  }
  setEnabled(enabled);
  if (enabled && focusBeforeDisabled_ != nullptr) {
    QWidget* focus = focusBeforeDisabled_;
    focusBeforeDisabled_ = nullptr;
    if (focusWidget() == nullptr && focus->isEnabled() && focus->isVisible()) focus->setFocus(Qt::OtherFocusReason);
  }
}

bool TForm::focusNextPrevChild(bool next) {
  // Qt moves the focus on when the focused control is disabled or hidden;
  // here the window itself keeps it, wherever the control went away.
  QWidget* focus = focusWidget();
  if (focus != nullptr && focus != this && (!focus->isEnabled() || !focus->isVisible())) {
    setFocus(Qt::OtherFocusReason);
    return true;
  }
  return QWidget::focusNextPrevChild(next);
}

void TForm::SetDefaultButton(QPushButton* button) {
  defaultButton_ = button;
  if (button != nullptr) button->setDefault(true);
}

void TForm::DoCreate() {
  if (OnCreate) Guarded([&] { OnCreate(); });
}

void TForm::closeEvent(QCloseEvent* event) {
  // Qt passes the window system's close requests (the close box, Alt+F4)
  // to a disabled window too. While the main window is disabled another
  // window holds the program's input, and quitting would drop it unasked.
  if (Application.MainForm == this && !isEnabled()) {
    event->ignore();
    return;
  }
  if (OnClose) Guarded([&] { OnClose(); });
  event->accept();
  if (Application.MainForm == this) Application.Terminate();
}

void TForm::keyPressEvent(QKeyEvent* event) {
  QWidget* focus = focusWidget();
  const bool ownKey = focus == nullptr || focus == this;
  if (ownKey && RunKeyPress(OnKeyPress, *event)) {
    event->accept();
    return;
  }
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const bool plain = (event->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier)) == 0;
  if (enter && plain && defaultButton_ != nullptr && defaultButton_->isEnabled() && defaultButton_->isVisible()) {
    event->accept();
    defaultButton_->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TForm::SetPopupParent(TForm* owner) {
  popupParent_ = owner;
  ApplyPopupParent();
}

void TForm::ApplyPopupParent() {
  // Qt makes a parentless window transient for its hidden group leader,
  // which keeps it above nothing; the window system reads the owner when
  // the window maps.
  QWindow* window = windowHandle();
  if (popupParent_ == nullptr || window == nullptr) return;
  QWindow* owner = popupParent_->windowHandle();
  if (window->transientParent() != owner) window->setTransientParent(owner);
}

void TForm::showEvent(QShowEvent* event) {
  // Sent before the native window maps, so the owner is in place for it.
  ApplyPopupParent();
  QWidget::showEvent(event);
  if (!event->spontaneous() && OnShow) Guarded([&] { OnShow(); });
}

void TApplication::Initialize() {
  InstallFontSubstitutes();
  QApplication::setFont(MakeFont(QStringLiteral("ＭＳ Ｐゴシック"), 12));
  if (Title.isEmpty()) Title = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
  QApplication::setQuitOnLastWindowClosed(false);
  Terminated = false;
}

int TApplication::Run() {
  if (Terminated) return 0;
  if (MainForm != nullptr) MainForm->Show();
  if (Terminated) return 0;
  return QApplication::exec();
}

void TApplication::Terminate() {
  Terminated = true;
  QCoreApplication::quit();
}

}  // namespace vcl
