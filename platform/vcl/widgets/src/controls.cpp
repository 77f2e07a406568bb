// The control stand-ins.
#include "vcl/controls.h"

#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextCursor>
#include <QValidator>
#include <algorithm>
#include <utility>

#include "vcl/events.h"
#include "vcl/inputmethod.h"
#include "vcl/keys.h"

namespace vcl {

// ---- TLabel

TLabel::TLabel(QWidget* parent, const QString& name, const QString& caption) : QLabel(caption, parent) {
  setObjectName(name);
  // Plain text keeps a caption such as "<b>" literal; QLabel's default would detect it as rich
  // text.
  setTextFormat(Qt::PlainText);
  // With margin and indent both zero, the size hint in Fit is that of the text itself, so the text
  // begins or ends exactly at the coordinate given.
  setMargin(0);
  setIndent(0);
}

void TLabel::PlaceAt(int left, int top) {
  rightAligned_ = false;
  left_ = left;
  top_ = top;
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Fit();
}

void TLabel::PlaceRightEdge(int right, int top) {
  rightAligned_ = true;
  // The right edge is remembered so that a new caption grows to the left. With right = 200, a
  // label 60 wide starts at 140; a later caption 80 wide moves the start to 120.
  right_ = right;
  top_ = top;
  setAlignment(Qt::AlignRight | Qt::AlignTop);
  Fit();
}

void TLabel::SetCaption(const QString& caption) {
  setText(caption);
  // The text must be set before Fit, which measures the current caption; setText alone would leave
  // the label at its old size.
  Fit();
}

void TLabel::Fit() {
  const QSize size = sizeHint();
  const int left = rightAligned_ ? right_ - size.width() : left_;
  setGeometry(left, top_, size.width(), size.height());
}

void TLabel::mouseDoubleClickEvent(QMouseEvent* event) {
  QLabel::mouseDoubleClickEvent(event);
  emit DblClick();
}

// ---- TEdit

namespace {

// Index of the first CR or LF, or -1 when there is none. For a CR LF pair it is the index of the
// CR, so a cut there drops both.
qsizetype FirstLineBreak(const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i)
    if (text[i] == QLatin1Char('\r') || text[i] == QLatin1Char('\n')) return i;
  return -1;
}

// A single-line box never holds a line break. Every edit of the box (typed,
// pasted, dropped, inserted by the program or committed by an input
// method) passes here with the cursor at the end of what entered: of that
// text only the part before its first line break stays, and the box's
// text after the insertion point is kept.
class SingleLineValidator : public QValidator {
 public:
  using QValidator::QValidator;

  // Repairs the text in place and accepts it, so no edit is refused. Pasting "x\ny" between "ab"
  // and "cd" gives "abx\nycd" with pos 5: the cut is at 3, "cd" is kept from pos on, and the box
  // ends up with "abxcd" and the cursor at 3.
  State validate(QString& input, int& pos) const override {
    const qsizetype cut = FirstLineBreak(input);
    if (cut < 0) return Acceptable;
    // When the cursor is not past the break there is no kept tail: everything from the break on is
    // dropped.
    QString after = pos > cut ? input.mid(pos) : QString();
    // The tail may hold a break of its own, so it is cut as well; otherwise the joined text could
    // still contain one.
    if (const qsizetype next = FirstLineBreak(after); next >= 0) after.truncate(next);
    input = input.left(cut) + after;
    pos = static_cast<int>(cut);
    return Acceptable;
  }
};

}  // namespace

QString TEdit::UpToLineBreak(const QString& text) {
  const qsizetype cut = FirstLineBreak(text);
  return cut < 0 ? text : text.left(cut);
}

TEdit::TEdit(QWidget* parent, const QString& name) : QLineEdit(parent) {
  setObjectName(name);
  // The line edit does not take ownership of a validator; making the box its parent is what
  // deletes it.
  setValidator(new SingleLineValidator(this));
}

void TEdit::SetImeMode(TImeMode mode) {
  imeMode_ = mode;
  // The mode is also kept as a dynamic property, so it can be read by name through QObject.
  setProperty("imeMode", mode == TImeMode::imKata ? QStringLiteral("imKata") : QStringLiteral("imDontCare"));
  if (mode == TImeMode::imKata) setAttribute(Qt::WA_InputMethodEnabled, true);
}

void TEdit::keyPressEvent(QKeyEvent* event) {
  // The hook sees the key before the line edit inserts it. During a composition the keys belong to
  // the input method, so the hook is left out. A swallowed key is accepted, which keeps it from
  // going on to the parent widget.
  if (!composing_ && RunKeyPress(OnKeyPress, *event)) {
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void TEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  composing_ = false;  // leaving the box ends a composition (committed or dropped)
}

void TEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  composing_ = false;
  // The request is repeated each time the box gets the focus, after the base class has handled the
  // event; imeRequests_ counts these requests.
  if (imeMode_ == TImeMode::imKata) {
    ++imeRequests_;
    RequestKatakanaInput(this);
  }
}

void TEdit::inputMethodEvent(QInputMethodEvent* event) {
  QLineEdit::inputMethodEvent(event);
  // An empty preedit string means the composition was committed or cancelled, and from then on
  // typed keys reach OnKeyPress again.
  composing_ = !event->preeditString().isEmpty();
}

// ---- TMemo

TMemo::TMemo(QWidget* parent, const QString& name) : QPlainTextEdit(parent) {
  setObjectName(name);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Tab moves to the next control instead of inserting a tab character.
  setTabChangesFocus(true);
}

void TMemo::Clear() { clear(); }

// Appends a line that starts on a line of its own and ends with a break. Adding "b" to "a" or to
// "a\n" gives "a\nb\n" in both cases; an empty memo gets "b\n".
void TMemo::Add(const QString& line) {
  const QString text = toPlainText();
  // A separate cursor on the document puts the text at the end, wherever the user's own cursor or
  // selection is.
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  QString insert;
  if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n'))) insert += QLatin1Char('\n');
  insert += line;
  insert += QLatin1Char('\n');
  cursor.insertText(insert);
  // This moves the visible cursor to the end and drops any selection, so the memo scrolls to the
  // new line.
  setTextCursor(cursor);
  ensureCursorVisible();
}

QStringList TMemo::Lines() const {
  const QString text = toPlainText();
  // Splitting an empty string would yield one empty line, so an empty memo is answered here with
  // no lines.
  if (text.isEmpty()) return {};
  QStringList lines = text.split(QLatin1Char('\n'));
  // The final break ends the last line and does not begin another: "a\nb\n" splits into "a", "b"
  // and "", and the last is removed. A blank line before it stays, so "a\n\n" gives "a" and "".
  if (text.endsWith(QLatin1Char('\n'))) lines.removeLast();
  return lines;
}

// ---- TButton, TBitBtn

TButton::TButton(QWidget* parent, const QString& name, const QString& caption) : QPushButton(caption, parent) {
  setObjectName(name);
  setAutoDefault(true);  // Enter on the focused button clicks it
}

// Emits the signal directly, without the pressed state or the enabled check of QPushButton's own
// click(), so the handlers run for a disabled button too.
void TButton::Click() { emit clicked(false); }

TBitBtn::TBitBtn(QWidget* parent, const QString& name, const QString& caption, TBitBtnKind kind)
    : TButton(parent, name, caption), kind_(kind) {
  setIconSize(QSize(16, 16));
  if (kind == TBitBtnKind::bkOK) SetGlyph(DrawGlyph(Glyph::Ok, false), DrawGlyph(Glyph::Ok, true));
  if (kind == TBitBtnKind::bkClose) {
    SetGlyph(DrawGlyph(Glyph::Close, false), DrawGlyph(Glyph::Close, true));
    // This connection is made in the constructor, so the window is asked to close before handlers
    // connected later run. The window is looked up at the time of the click.
    OnEvent(this, &QPushButton::clicked, this, [this] { window()->close(); });
  }
}

void TBitBtn::SetGlyph(const QPixmap& normal, const QPixmap& disabled) {
  QIcon icon;
  icon.addPixmap(normal, QIcon::Normal);
  icon.addPixmap(normal, QIcon::Active);
  // Without a disabled picture Qt would derive one from the normal picture; here the greyed
  // drawing is used as it is.
  icon.addPixmap(disabled, QIcon::Disabled);
  setIcon(icon);
}

QPixmap TBitBtn::DrawGlyph(Glyph glyph, bool greyed) {
  QPixmap pixmap(16, 16);
  // A new pixmap has undefined content, so it must be cleared before anything is drawn.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing, true);
  const QColor grey(128, 128, 128);
  const QColor frame = greyed ? grey : QColor(0, 0, 0);
  switch (glyph) {
    case Glyph::Ok: {
      QPen pen(greyed ? grey : QColor(0, 128, 0), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
      p.setPen(pen);
      const QPointF tick[] = {{3.0, 8.5}, {6.5, 12.0}, {13.0, 4.0}};
      p.drawPolyline(tick, 3);
      break;
    }
    case Glyph::Close: {
      // An open door: the frame, the door leaf swung out, and an arrow out.
      p.setPen(QPen(frame, 1.0));
      p.setBrush(Qt::NoBrush);
      // The half coordinates centre the one-pixel pen on a pixel: a line at x = 2.5 covers 2 to 3
      // and stays sharp despite antialiasing.
      p.drawRect(QRectF(2.5, 1.5, 8, 13));
      QPainterPath leaf;
      leaf.moveTo(2.5, 1.5);
      leaf.lineTo(7.5, 3.5);
      leaf.lineTo(7.5, 15.5);
      leaf.lineTo(2.5, 14.5);
      leaf.closeSubpath();
      p.setBrush(greyed ? QColor(192, 192, 192) : QColor(160, 112, 48));
      // Drawing order matters: the filled leaf covers the left part of the frame, and the arrow
      // then goes on top of both.
      p.drawPath(leaf);
      QPen arrow(greyed ? grey : QColor(0, 0, 160), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
      p.setPen(arrow);
      p.drawLine(QPointF(9.0, 8.0), QPointF(14.5, 8.0));
      p.drawLine(QPointF(12.5, 6.0), QPointF(14.5, 8.0));
      p.drawLine(QPointF(12.5, 10.0), QPointF(14.5, 8.0));
      break;
    }
    case Glyph::Play:
    case Glyph::Stop: {
      p.setPen(QPen(frame, 1.0));
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRectF(1.5, 1.5, 13, 13));
      p.setPen(Qt::NoPen);
      if (glyph == Glyph::Play) {
        p.setBrush(greyed ? grey : QColor(0, 128, 0));
        const QPointF triangle[] = {{5.0, 4.0}, {5.0, 12.0}, {12.0, 8.0}};
        p.drawPolygon(triangle, 3);
      } else {
        p.setBrush(greyed ? grey : QColor(192, 0, 0));
        p.drawRect(QRectF(5.0, 5.0, 6.0, 6.0));
      }
      break;
    }
  }
  return pixmap;
}

// ---- TCheckBox, TGroupBox

TCheckBox::TCheckBox(QWidget* parent, const QString& name, const QString& caption) : QCheckBox(caption, parent) {
  setObjectName(name);
}

TGroupBox::TGroupBox(QWidget* parent, const QString& name, const QString& caption) : QGroupBox(caption, parent) {
  setObjectName(name);
}

// ---- TRadioGroup

// An item of a radio group. Qt's arrow-key handling selects the next item
// (its click) and only then moves the focus to it, which would take the
// focus back from a handler that gave it to another control. The group's
// Click therefore waits until the key has been handled.
class RadioGroupItem : public QRadioButton {
 public:
  RadioGroupItem(const QString& text, TRadioGroup* group) : QRadioButton(text, group), group_(group) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    // If a key event arrives while another is still being handled, the outer call keeps charge of
    // the flag and emits the pending Click.
    if (group_->deferClick_) {
      QRadioButton::keyPressEvent(event);
      return;
    }
    group_->deferClick_ = true;
    // Down on item 0 makes Qt click item 1, which reaches SetItemIndex(1); that stores the index
    // and only sets clickPending_. Qt then moves the focus, and Click follows below.
    QRadioButton::keyPressEvent(event);
    // Cleared before Click is emitted, so a selection that a handler changes in turn is reported
    // at once.
    group_->deferClick_ = false;
    if (std::exchange(group_->clickPending_, false)) emit group_->Click();
  }

 private:
  TRadioGroup* group_;
};

TRadioGroup::TRadioGroup(QWidget* parent, const QString& name, const QString& caption, const QStringList& items)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)) {
  setObjectName(name);
  group_->setExclusive(true);
  for (int i = 0; i < items.size(); ++i) {
    auto* button = new RadioGroupItem(items[i], this);
    button->setObjectName(QStringLiteral("%1_%2").arg(name).arg(i));
    // The button's id is its item index, which lets idClicked pass straight into SetItemIndex.
    group_->addButton(button, i);
    buttons_.push_back(button);
  }
  // idClicked comes from clicks and not from setChecked, so the setChecked calls in SetItemIndex
  // do not lead back here.
  connect(group_, &QButtonGroup::idClicked, this, [this](int id) { SetItemIndex(id); });
  LayoutButtons();
}

void TRadioGroup::SetItemIndex(int index) {
  // An index out of range counts as -1, no selection.
  if (index < -1 || index >= buttons_.size()) index = -1;
  // Choosing the selected item again emits no Click.
  if (index == itemIndex_) return;
  // Stored before Click is emitted, so a handler that reads the index sees the new one.
  itemIndex_ = index;
  if (index >= 0) {
    buttons_[index]->setChecked(true);
    // Tab enters the group at the selected item, also when the index was
    // set by the program rather than by a click.
    for (QRadioButton* button : buttons_) {
      // Only the Tab bit changes; whether a click gives the item the focus stays as it was.
      const Qt::FocusPolicy policy = button->focusPolicy();
      button->setFocusPolicy(button == buttons_[index] ? Qt::FocusPolicy(policy | Qt::TabFocus)
                                                       : Qt::FocusPolicy(policy & ~Qt::TabFocus));
    }
  } else {
    // An exclusive button group does not let its checked button be unchecked, so exclusivity is
    // lifted for the loop.
    group_->setExclusive(false);
    for (QRadioButton* button : buttons_) button->setChecked(false);
    group_->setExclusive(true);
  }
  if (deferClick_)
    clickPending_ = true;
  else
    emit Click();
}

void TRadioGroup::resizeEvent(QResizeEvent* event) {
  QGroupBox::resizeEvent(event);
  LayoutButtons();
}

void TRadioGroup::LayoutButtons() {
  // Also keeps the division below from dividing by zero.
  if (buttons_.isEmpty()) return;
  // The items share the area inside the frame evenly, one column.
  const QRect inside = contentsRect();
  const int count = static_cast<int>(buttons_.size());
  const int itemHeight = std::max(1, inside.height() / count);
  // The pixels left over by the division are split above and below the column. A height of 107
  // with three items gives 35 each and 2 spare, so the items start 1, 36 and 71 below the top.
  const int spare = inside.height() - itemHeight * count;
  for (int i = 0; i < count; ++i)
    buttons_[i]->setGeometry(inside.left() + 6, inside.top() + spare / 2 + i * itemHeight,
                             std::max(1, inside.width() - 8), itemHeight);
}

// ---- TBevel

TBevel::TBevel(QWidget* parent, const QString& name) : QWidget(parent) { setObjectName(name); }

// A dark line directly above a light one looks like a groove along the top edge; the rest of the
// widget's height is not painted.
void TBevel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(palette().color(QPalette::Dark));
  p.drawLine(0, 0, width() - 1, 0);
  p.setPen(palette().color(QPalette::Light));
  p.drawLine(0, 1, width() - 1, 1);
}

// ---- TUpDown

TUpDown::TUpDown(QWidget* parent, const QString& name, int min, int max, int increment, int position)
    : QWidget(parent),
      up_(new QToolButton(this)),
      down_(new QToolButton(this)),
      min_(min),
      max_(max),
      increment_(increment),
      position_(std::clamp(position, min, max)) {
  setObjectName(name);
  // Neither the control nor its arrows take the focus, so it stays where it was while the user
  // clicks.
  setFocusPolicy(Qt::NoFocus);
  up_->setObjectName(name + QStringLiteral("_up"));
  down_->setObjectName(name + QStringLiteral("_down"));
  for (QToolButton* button : {up_, down_}) {
    button->setFocusPolicy(Qt::NoFocus);
    // A held arrow emits clicked repeatedly, and each one goes through Press.
    button->setAutoRepeat(true);
    button->setIconSize(QSize(7, 4));
  }
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  connect(up_, &QToolButton::clicked, this, [this] { Press(TUDBtnType::btNext); });
  connect(down_, &QToolButton::clicked, this, [this] { Press(TUDBtnType::btPrev); });
}

// Sets the position without emitting Click; only Press reports a change. std::clamp requires min_
// not to exceed max_.
void TUpDown::SetPosition(int position) { position_ = std::clamp(position, min_, max_); }

void TUpDown::Press(TUDBtnType button) {
  // A step that would pass a limit is shortened to reach it: from 8 with increment 5 and maximum
  // 10 the position becomes 10. The next press changes nothing and emits nothing.
  const int next = button == TUDBtnType::btNext ? std::min(position_ + increment_, max_)
                                                : std::max(position_ - increment_, min_);
  if (next == position_) return;
  // Stored before the signal, so a handler reads the new position.
  position_ = next;
  emit Click(button);
}

void TUpDown::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int half = height() / 2;
  up_->setGeometry(0, 0, width(), half);
  // The lower arrow takes the odd pixel: a height of 21 is split into 10 and 11.
  down_->setGeometry(0, half, width(), height() - half);
}

// ---- TTrackBar

TTrackBar::TTrackBar(QWidget* parent, const QString& name, int min, int max, int position)
    : QSlider(Qt::Horizontal, parent) {
  setObjectName(name);
  // The range must come before the value, because setValue limits the value to the range in force,
  // at first Qt's default of 0 to 99.
  setRange(min, max);
  setValue(position);
  setSingleStep(1);
  setPageStep(2);
  setTickPosition(QSlider::NoTicks);
}

// ---- TListBox

std::uint16_t VirtualKeyOf(const QKeyEvent& event) {
  const int key = event.key();
  // For letters and digits Qt's key codes equal the virtual key codes (both the ASCII code,
  // letters in upper case), so they pass through unchanged.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<std::uint16_t>(key);
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<std::uint16_t>(key);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return static_cast<std::uint16_t>(VK_F1 + (key - Qt::Key_F1));
  switch (key) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as a key of its own, Backtab; here both are the same Tab key.
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    // 0 means the key has no code here; TListBox then skips OnKeyDown and goes on to the character
    // hook.
    default: return 0;
  }
}

TListBox::TListBox(QWidget* parent, const QString& name) : QListWidget(parent) {
  setObjectName(name);
  setSelectionMode(QAbstractItemView::SingleSelection);
}

void TListBox::keyPressEvent(QKeyEvent* event) {
  if (OnKeyDown) {
    std::uint16_t key = VirtualKeyOf(*event);
    if (key != 0) {
      // Keys go through three stages: OnKeyDown, then OnKeyPress, then the list's own handling. A
      // handler that sets key to 0 ends it here. If a handler throws, key keeps the value it had,
      // so a non-zero key still goes on, unlike in RunKeyPress, where an error swallows it.
      Guarded([&] { OnKeyDown(key); });
      if (key == 0) {
        event->accept();
        return;
      }
    }
  }
  if (RunKeyPress(OnKeyPress, *event)) {
    event->accept();
    return;
  }
  QListWidget::keyPressEvent(event);
}

// The right button only opens the context menu: it leaves the selection as
// it was, so the menu's entries act on the line selected before.
void TListBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    event->accept();
    return;
  }
  QListWidget::mousePressEvent(event);
}

void TListBox::mouseReleaseEvent(QMouseEvent* event) {
  // The press was kept from the base class, so its release is kept from it too.
  if (event->button() == Qt::RightButton) {
    event->accept();
    return;
  }
  QListWidget::mouseReleaseEvent(event);
}

void TListBox::mouseDoubleClickEvent(QMouseEvent* event) {
  QListWidget::mouseDoubleClickEvent(event);
  // Emitted for a double click anywhere in the list, also where there is no item.
  emit DblClick();
}

void TListBox::contextMenuEvent(QContextMenuEvent* event) {
  if (popupMenu_ == nullptr) {
    QListWidget::contextMenuEvent(event);
    return;
  }
  event->accept();
  // Qt delivers the context menu event separately from the mouse press, so it arrives although
  // mousePressEvent accepted the right button.
  popupMenu_->Popup(event->globalPos());
}

// ---- menus

TMenuItem::TMenuItem(QObject* parent, const QString& name, const QString& caption) : QAction(caption, parent) {
  setObjectName(name);
  if (caption == QStringLiteral("-")) {
    setSeparator(true);
    setText(QString());  // some styles would draw the text on the line
  }
}

TPopupMenu::TPopupMenu(QWidget* parent, const QString& name) : QMenu(parent) {
  setObjectName(name);
  connect(this, &QMenu::aboutToShow, this, [this] {
    // OnChange is looked up at each opening, so it can be assigned after construction. It runs
    // just before the menu appears, in time to update the entries.
    if (OnChange) Guarded([&] { OnChange(); });
  });
}

// Returns at once instead of waiting for a choice; the chosen entry reports through its own
// signal.
void TPopupMenu::Popup(const QPoint& globalPos) { popup(globalPos); }

// ---- TTimer

TTimer::TTimer(QObject* parent, const QString& name, int intervalMs, bool enabled) : QObject(parent) {
  setObjectName(name);
  timer_.setInterval(intervalMs);
  // Signal connected to signal: each timeout is passed on as Timer.
  connect(&timer_, &QTimer::timeout, this, &TTimer::Timer);
  if (enabled) timer_.start();
}

void TTimer::SetEnabled(bool enabled) {
  // Starting a running QTimer would begin its interval anew, so enabling it again must leave it
  // alone.
  if (enabled == timer_.isActive()) return;
  if (enabled)
    timer_.start();
  else
    timer_.stop();
}

// On a running timer Qt restarts the countdown with the new interval; a stopped one stays stopped.
void TTimer::SetInterval(int intervalMs) { timer_.setInterval(intervalMs); }

}  // namespace vcl
