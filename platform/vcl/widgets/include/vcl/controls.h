// The controls the windows are built from. Each is a Qt widget with the
// settings and events the windows use; place them with setGeometry (or the
// label's own placing) in client coordinates of their parent. Enable and
// show them with vcl::SetEnabled / vcl::SetVisible (vcl/forms.h) so the
// focus stays on the window when a focused control goes away.
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStringList>
#include <QTimer>
#include <QToolButton>
#include <QVector>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "vcl/forms.h"

class QButtonGroup;

namespace vcl {

// A text label. AutoSize (the default) sizes it to its text; a right-aligned
// label keeps its right edge when its text changes, so it grows leftwards.
class TLabel : public QLabel {
  Q_OBJECT

 public:
  TLabel(QWidget* parent, const QString& name, const QString& caption);

  // Places an auto-sized label with its top-left corner at (left, top).
  void PlaceAt(int left, int top);
  // Places an auto-sized, right-aligned label whose right edge stays at right.
  void PlaceRightEdge(int right, int top);

  void SetCaption(const QString& caption);
  QString Caption() const { return text(); }

 signals:
  void DblClick();

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void Fit();
  bool rightAligned_ = false;
  int left_ = 0;
  int right_ = 0;
  int top_ = 0;
};

enum class TImeMode { imDontCare, imKata };

// A single-line edit with the key-press hook and the input-method request.
// It never holds a line break: of a text that enters it (typed, pasted,
// dropped, inserted, committed by an input method, or set with SetText)
// only the part before the first CR or LF is taken. (Qt's own setText is
// not checked; use SetText.)
class TEdit : public QLineEdit {
  Q_OBJECT

 public:
  TEdit(QWidget* parent, const QString& name);

  TKeyPressEvent OnKeyPress;

  // imKata: full-width katakana is asked for each time the box gets the
  // focus. Qt has no katakana request of its own: the box enables input
  // methods, asks the input method to show, and counts the request.
  void SetImeMode(TImeMode mode);
  TImeMode ImeMode() const { return imeMode_; }
  int ImeRequestCount() const { return imeRequests_; }

  // Whether an input-method composition (preedit text) is in progress.
  // Keys that arrive during one belong to it and skip OnKeyPress.
  bool Composing() const { return composing_; }

  QString Text() const { return text(); }
  void SetText(const QString& value) { setText(UpToLineBreak(value)); }

  // The text up to its first CR or LF.
  static QString UpToLineBreak(const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;

 private:
  TImeMode imeMode_ = TImeMode::imDontCare;
  int imeRequests_ = 0;
  bool composing_ = false;
};

// A multi-line text box whose lines follow the platform's rules: every added
// line ends with a line end, and a line end at the very end begins no line.
class TMemo : public QPlainTextEdit {
  Q_OBJECT

 public:
  TMemo(QWidget* parent, const QString& name);

  void Clear();
  void Add(const QString& line);
  QStringList Lines() const;
  int LineCount() const { return static_cast<int>(Lines().size()); }
};

// A push button. Enter and Space on the focused button click it. Click()
// runs the click handlers whether or not the button is enabled.
class TButton : public QPushButton {
  Q_OBJECT

 public:
  TButton(QWidget* parent, const QString& name, const QString& caption);
  void Click();
};

enum class TBitBtnKind { bkCustom, bkOK, bkClose };

// A push button with a glyph beside its caption, greyed when disabled.
// bkClose: the close glyph, and a click closes the button's window.
// bkOK: the check-mark glyph.
class TBitBtn : public TButton {
  Q_OBJECT

 public:
  TBitBtn(QWidget* parent, const QString& name, const QString& caption, TBitBtnKind kind = TBitBtnKind::bkCustom);

  // The glyph and its greyed twin for the disabled state.
  void SetGlyph(const QPixmap& normal, const QPixmap& disabled);
  TBitBtnKind Kind() const { return kind_; }

  // Glyph pictures of the stand-in (16 x 16).
  enum class Glyph { Ok, Close, Play, Stop };
  static QPixmap DrawGlyph(Glyph glyph, bool greyed);

 private:
  TBitBtnKind kind_;
};

class TCheckBox : public QCheckBox {
  Q_OBJECT

 public:
  TCheckBox(QWidget* parent, const QString& name, const QString& caption);
  bool Checked() const { return isChecked(); }
  void SetChecked(bool checked) { setChecked(checked); }
};

class TGroupBox : public QGroupBox {
  Q_OBJECT

 public:
  TGroupBox(QWidget* parent, const QString& name, const QString& caption = QString());
};

// A group box of radio buttons in one column. Click is emitted whenever the
// item index changes, by the user (mouse, Space, arrow keys) or by
// SetItemIndex; setting the index that is already selected emits nothing.
// An arrow key moves the focus to the item it selects before Click is
// emitted, so a handler that moves the focus elsewhere has the last word.
class TRadioGroup : public QGroupBox {
  Q_OBJECT

 public:
  TRadioGroup(QWidget* parent, const QString& name, const QString& caption, const QStringList& items);

  int ItemIndex() const { return itemIndex_; }
  void SetItemIndex(int index);
  QRadioButton* Button(int index) const { return buttons_.value(index); }
  int Count() const { return static_cast<int>(buttons_.size()); }

 signals:
  void Click();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class RadioGroupItem;
  void LayoutButtons();
  QVector<QRadioButton*> buttons_;
  QButtonGroup* group_;
  int itemIndex_ = -1;
  bool deferClick_ = false;    // an item handles a key: Click waits for its end
  bool clickPending_ = false;
};

// A line along the top edge of its rectangle.
class TBevel : public QWidget {
  Q_OBJECT

 public:
  TBevel(QWidget* parent, const QString& name);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

enum class TUDBtnType { btNext, btPrev };  // up arrow, down arrow

// A vertical up-down control without a buddy: position within [Min, Max],
// moved by Increment per arrow press, never wrapping. Click is emitted only
// when a press changed the position. Not a tab stop.
class TUpDown : public QWidget {
  Q_OBJECT

 public:
  TUpDown(QWidget* parent, const QString& name, int min, int max, int increment, int position);

  int Min() const { return min_; }
  int Max() const { return max_; }
  int Increment() const { return increment_; }
  int Position() const { return position_; }
  // Sets the position (clamped into the range) without a Click.
  void SetPosition(int position);

  // Presses an arrow as the user does.
  void Press(TUDBtnType button);

  QToolButton* UpButton() const { return up_; }
  QToolButton* DownButton() const { return down_; }

 signals:
  void Click(vcl::TUDBtnType button);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QToolButton* up_;
  QToolButton* down_;
  int min_, max_, increment_, position_;
};

// A horizontal slider without tick marks.
class TTrackBar : public QSlider {
  Q_OBJECT

 public:
  TTrackBar(QWidget* parent, const QString& name, int min, int max, int position);
  int Position() const { return value(); }
  void SetPosition(int position) { setValue(position); }
};

class TPopupMenu;

// A list of lines. OnKeyDown gets the virtual key code by reference
// (46 Delete, 13 Enter, 27 Esc, 8 Backspace, 37-40 arrows, 'A'-'Z', '0'-'9';
// 0 swallows the key); OnKeyPress as for edits. DblClick on any double
// click. A popup menu opens on a right click or the menu key.
class TListBox : public QListWidget {
  Q_OBJECT

 public:
  TListBox(QWidget* parent, const QString& name);

  TKeyPressEvent OnKeyPress;
  std::function<void(std::uint16_t& Key)> OnKeyDown;

  void SetPopupMenu(TPopupMenu* menu) { popupMenu_ = menu; }
  TPopupMenu* PopupMenu() const { return popupMenu_; }

 signals:
  void DblClick();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  TPopupMenu* popupMenu_ = nullptr;
};

// The virtual key code of a key event (0 when it has none).
std::uint16_t VirtualKeyOf(const QKeyEvent& event);

// A menu entry (or a separator for the caption "-"). Click() triggers it as
// the user does: nothing happens while it is disabled.
class TMenuItem : public QAction {
  Q_OBJECT

 public:
  TMenuItem(QObject* parent, const QString& name, const QString& caption);
  void Click() { trigger(); }
};

// A popup menu. OnChange runs each time just before it pops up, so its
// entries can follow the current state.
class TPopupMenu : public QMenu {
  Q_OBJECT

 public:
  TPopupMenu(QWidget* parent, const QString& name);
  std::function<void()> OnChange;
  // Pops up at a global position without blocking (OnChange runs first).
  void Popup(const QPoint& globalPos);
};

// A window-message timer: ticks queue like other events; Timer is emitted
// every Interval ms while Enabled. Enabling an enabled timer changes nothing.
class TTimer : public QObject {
  Q_OBJECT

 public:
  TTimer(QObject* parent, const QString& name, int intervalMs, bool enabled);

  bool Enabled() const { return timer_.isActive(); }
  void SetEnabled(bool enabled);
  int Interval() const { return timer_.interval(); }
  void SetInterval(int intervalMs);

 signals:
  void Timer();

 private:
  QTimer timer_;
};

}  // namespace vcl
