// The control stand-ins driven with QTest on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>
#include <QFontInfo>
#include <QInputMethodEvent>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "vcl/controls.h"
#include "vcl/dialogs.h"
#include "vcl/events.h"
#include "vcl/forms.h"
#include "vcl/testing/message_recorder.h"
#include "vcl/testing/text.h"
#include "vcl/testing/windows.h"

namespace {

using vcl::testing::SendKey;
using vcl::testing::ShowActive;

// One table row: a range, a start position and the arrow presses to make. `positions` runs
// parallel to `presses` and is read with the same index, so it needs an entry for each press;
// `clicks` is the total for the whole row.
struct Steps {
  int min, max, increment, start;
  std::vector<vcl::TUDBtnType> presses;
  std::vector<int> positions;  // after each press
  // Counts the presses that moved the position. A press against a limit leaves it unchanged and
  // adds nothing.
  int clicks;
};

// gtest finds this overload by argument-dependent lookup and prints the row with it when a case
// fails; otherwise it would dump the raw bytes of the struct.
void PrintTo(const Steps& s, std::ostream* out) {
  *out << "from " << s.start << " in " << s.min << ".." << s.max << " by " << s.increment << ", presses ";
  for (vcl::TUDBtnType press : s.presses) *out << (press == vcl::TUDBtnType::btNext ? '+' : '-');
}

class UpDownSteps : public ::testing::TestWithParam<Steps> {};

// Drives the two arrows with real mouse events, so the form has to be shown first. The spy is
// attached after construction, which keeps the start position out of the count.
TEST_P(UpDownSteps, MovesWithinTheRangeAndClicksOnlyOnChange) {
  const Steps& s = GetParam();
  vcl::TForm form(QStringLiteral("f"), 100, 100, true);
  vcl::TUpDown upDown(form.Client(), QStringLiteral("u"), s.min, s.max, s.increment, s.start);
  upDown.setGeometry(10, 10, 16, 24);
  ShowActive(&form);
  QSignalSpy clicks(&upDown, &vcl::TUpDown::Click);
  for (std::size_t i = 0; i < s.presses.size(); ++i) {
    // The arrows are child buttons of the control, so the event goes to the child and not to the
    // up-down itself.
    QToolButton* arrow = s.presses[i] == vcl::TUDBtnType::btNext ? upDown.UpButton() : upDown.DownButton();
    QTest::mouseClick(arrow, Qt::LeftButton);
    EXPECT_EQ(upDown.Position(), s.positions[i]) << "press " << i;
  }
  // Checked once at the end, against the sum over the row's presses.
  EXPECT_EQ(clicks.count(), s.clicks);
}

using B = vcl::TUDBtnType;
// The fourth row traced: from 1450 a step of 50 reaches 1500, the second press stays at 1500
// without a click, and the third goes back to 1450, giving 2 clicks. In the last row 10 drops to 5
// and then stays there twice, giving 1.
INSTANTIATE_TEST_SUITE_P(
    Table, UpDownSteps,
    ::testing::Values(Steps{5, 60, 1, 20, {B::btNext, B::btPrev, B::btPrev}, {21, 20, 19}, 3},
                      Steps{5, 60, 1, 60, {B::btNext, B::btPrev}, {60, 59}, 1},
                      Steps{5, 60, 1, 5, {B::btPrev, B::btNext}, {5, 6}, 1},
                      Steps{300, 1500, 50, 1450, {B::btNext, B::btNext, B::btPrev}, {1500, 1500, 1450}, 2},
                      Steps{5, 950, 5, 10, {B::btPrev, B::btPrev, B::btPrev}, {5, 5, 5}, 1}),
    [](const ::testing::TestParamInfo<Steps>& info) {
      const Steps& s = info.param;
      // Builds names such as From20In5To60By1. gtest wants unique names of letters, digits and
      // underscores, so two rows may not share these four numbers, and a negative one would put a
      // minus sign in the name.
      return "From" + std::to_string(s.start) + "In" + std::to_string(s.min) + "To" + std::to_string(s.max) + "By" +
             std::to_string(s.increment);
    });

// Covers setting the position from code: 2000 is cut to the maximum of 950, and the click signal
// stays silent although the position did change from 20.
TEST(UpDown, TakesNoFocusAndSetPositionClampsWithoutClick) {
  vcl::TForm form(QStringLiteral("f"), 100, 100, true);
  vcl::TUpDown upDown(form.Client(), QStringLiteral("u"), 5, 950, 5, 20);
  QSignalSpy clicks(&upDown, &vcl::TUpDown::Click);
  upDown.SetPosition(2000);
  EXPECT_EQ(upDown.Position(), 950);
  EXPECT_EQ(clicks.count(), 0);
  EXPECT_EQ(upDown.focusPolicy(), Qt::NoFocus);
  // The arrow is a widget with a focus policy of its own, and QToolButton defaults to taking focus
  // by Tab, so checking the outer control would not cover it.
  EXPECT_EQ(upDown.UpButton()->focusPolicy(), Qt::NoFocus);
}

// One key press and what the edit's hook should receive for it. `text` is the text the key event
// carries; an empty `seen` means that the hook must not be called.
struct KeyCase {
  const char* name;
  Qt::Key key;
  QString text;
  std::vector<int> seen;  // bytes handed to the hook, as unsigned values
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class EditKeyPress : public ::testing::TestWithParam<KeyCase> {};

// Runs the row twice with a fresh form and edit: once with a hook that only watches, once with one
// that zeroes the character. The hook must see the same bytes both times.
TEST_P(EditKeyPress, HandsTheTypedCharacterAndSwallowsOnZero) {
  const KeyCase& c = GetParam();
  for (bool swallow : {false, true}) {
    vcl::TForm form(QStringLiteral("f"), 200, 100, true);
    vcl::TEdit edit(form.Client(), QStringLiteral("e"));
    std::vector<int> seen;
    edit.OnKeyPress = [&](char& key) {
      // Where char is signed, a byte such as 0x83 is negative; the cast brings it back to 131 so
      // that it compares equal to the table's value.
      seen.push_back(static_cast<unsigned char>(key));
      // The hook gets the character by reference, and a zero written back cancels it. For a
      // two-byte character both bytes are still handed over, even though the first has already
      // been zeroed.
      if (swallow) key = 0;
    };
    ShowActive(&form);
    edit.setFocus();
    SendKey(&form, c.key, Qt::NoModifier, c.text);
    EXPECT_EQ(seen, c.seen) << c.name;
    // Rows such as Enter or Esc carry no text, so the box content is compared only for printable
    // input. The isEmpty test comes first because c.text[0] needs at least one character.
    if (!c.text.isEmpty() && c.text[0].isPrint()) {
      EXPECT_EQ(edit.text(), swallow ? QString() : c.text) << c.name;
    }
  }
}

// Both Enter keys have to arrive as 13. The katakana row is one character that reaches the hook as
// two calls, 0x83 and then 0x41, while the arrow and Delete rows expect no call at all.
INSTANTIATE_TEST_SUITE_P(
    Table, EditKeyPress,
    ::testing::Values(KeyCase{"enter", Qt::Key_Return, QString(), {13}},
                      KeyCase{"keypad enter", Qt::Key_Enter, QString(), {13}},
                      KeyCase{"esc", Qt::Key_Escape, QString(), {27}},
                      KeyCase{"backspace", Qt::Key_Backspace, QString(), {8}},
                      KeyCase{"letter", Qt::Key_A, QStringLiteral("a"), {'a'}},
                      KeyCase{"katakana as two cp932 bytes", Qt::Key_unknown, QStringLiteral("ア"), {0x83, 0x41}},
                      KeyCase{"arrow types nothing", Qt::Key_Left, QString(), {}},
                      KeyCase{"delete types nothing", Qt::Key_Delete, QString(), {}}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return vcl::testing::CaseName(info.param.name); });

// Follows Enter through a composition's life: ignored while text is being composed, counted again
// after a commit, and counted again after the focus went away in mid-composition.
TEST(EditKeyPress, EnterDuringACompositionBelongsToIt) {
  vcl::TForm form(QStringLiteral("f"), 200, 100, true);
  vcl::TEdit edit(form.Client(), QStringLiteral("e"));
  int enters = 0;
  edit.OnKeyPress = [&](char& key) {
    if (key == 13) ++enters;
  };
  ShowActive(&form);
  edit.setFocus();

  // A non-empty preedit string without a commit string puts the edit into the composing state.
  QInputMethodEvent preedit(QStringLiteral("か"), {});
  QApplication::sendEvent(&edit, &preedit);
  EXPECT_TRUE(edit.Composing());
  SendKey(&form, Qt::Key_Return);
  EXPECT_EQ(enters, 0);

  // The preedit string of this event is empty and it carries a commit string, so it ends the
  // composition and puts the text in the box.
  QInputMethodEvent commit;
  commit.setCommitString(QStringLiteral("カ"));
  QApplication::sendEvent(&edit, &commit);
  EXPECT_FALSE(edit.Composing());
  EXPECT_EQ(edit.text(), QStringLiteral("カ"));
  SendKey(&form, Qt::Key_Return);
  // One and not two: the Enter sent during the composition was not held back and delivered later.
  EXPECT_EQ(enters, 1);

  // A composition that the focus leaves without a closing event ends too.
  vcl::TButton other(form.Client(), QStringLiteral("b"), QStringLiteral("b"));
  // A child created after its parent was shown stays hidden until it is shown itself, and a hidden
  // widget cannot take the focus needed below.
  other.show();
  QInputMethodEvent again(QStringLiteral("き"), {});
  QApplication::sendEvent(&edit, &again);
  // No commit or empty preedit is sent here; the loss of focus alone has to clear the composing
  // state, or the next Enter would be swallowed.
  other.setFocus();
  edit.setFocus();
  EXPECT_FALSE(edit.Composing());
  SendKey(&form, Qt::Key_Return);
  EXPECT_EQ(enters, 2);
}

// Text holding a line break that enters a single-line box, by any way: the
// box keeps only what comes before the first CR or LF and drops the rest of
// that text; what the box held around the insertion stays.
enum class Entry { CtrlV, ShiftInsert, PasteSlot, Insert, Drop, InputMethod, SetText };

// A text to enter and the part of it that should survive. For a text without a break the two are
// equal; for one that starts with a break `kept` is empty.
struct BreakText {
  const char* name;
  QString text;
  QString kept;  // the part before the first line break
};

// Declared ahead because PrintTo just below uses it, while the definition follows the test.
const char* EntryName(Entry entry);
void PrintTo(Entry entry, std::ostream* out) { *out << EntryName(entry); }
void PrintTo(const BreakText& c, std::ostream* out) { *out << c.name; }

class EditLineBreaks : public ::testing::TestWithParam<std::tuple<Entry, BreakText>> {};

// The box starts as "<>" with the cursor between the two marks, so the result shows both what was
// inserted and that the text on either side survived. SetText is the exception, as it replaces the
// whole content.
TEST_P(EditLineBreaks, OnlyTheTextBeforeTheFirstBreakEntersTheBox) {
  const auto [entry, c] = GetParam();
  vcl::TForm form(QStringLiteral("f"), 300, 100, true);
  vcl::TEdit edit(form.Client(), QStringLiteral("e"));
  edit.setGeometry(0, 0, 300, 24);
  ShowActive(&form);
  edit.setFocus();
  edit.SetText(QStringLiteral("<>"));
  edit.setCursorPosition(1);

  switch (entry) {
    case Entry::CtrlV:
      // The clipboard is shared by the whole process, so each pasting case fills it itself and
      // does not depend on what an earlier case left there.
      QApplication::clipboard()->setText(c.text);
      QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
      break;
    case Entry::ShiftInsert:
      QApplication::clipboard()->setText(c.text);
      QTest::keyClick(&edit, Qt::Key_Insert, Qt::ShiftModifier);
      break;
    case Entry::PasteSlot:  // what the context menu's entry runs
      QApplication::clipboard()->setText(c.text);
      edit.paste();
      break;
    case Entry::Insert:
      edit.insert(c.text);
      break;
    case Entry::Drop: {
      // Dropped between "<" and ">".
      int x = 0;
      while (x < edit.width() && edit.cursorPositionAt(QPoint(x, edit.height() / 2)) < 1) ++x;
      // The scan walks right from x = 0 to the first pixel that maps to cursor position 1. If it
      // ran to the box's width without finding one, the drop would test the wrong place, so the
      // case stops here.
      ASSERT_EQ(edit.cursorPositionAt(QPoint(x, edit.height() / 2)), 1);
      QMimeData data;
      data.setText(c.text);
      const QPoint at(x, edit.height() / 2);
      // Enter, move and drop are sent in the order of a real drag. sendEvent delivers
      // synchronously, so the mime data and the events can live on the stack.
      QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(&edit, &enter);
      QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(&edit, &move);
      QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(&edit, &drop);
      break;
    }
    case Entry::InputMethod: {
      QInputMethodEvent commit;
      commit.setCommitString(c.text);
      QApplication::sendEvent(&edit, &commit);
      break;
    }
    case Entry::SetText:
      edit.SetText(c.text);
      break;
  }
  // For CrLf the box should hold "<アイ>" with the cursor at 1 + 2 = 3. For BreakFirst nothing is
  // kept, so it stays "<>" with the cursor at 1.
  const QString expected = entry == Entry::SetText ? c.kept : QStringLiteral("<") + c.kept + QStringLiteral(">");
  EXPECT_EQ(edit.text(), expected);
  if (entry != Entry::SetText) {
    EXPECT_EQ(edit.cursorPosition(), 1 + c.kept.size());
  }
}

// Supplies both the failure text and the first half of the test names, so the strings have to be
// distinct and valid in a gtest name.
const char* EntryName(Entry entry) {
  switch (entry) {
    case Entry::CtrlV: return "CtrlV";
    case Entry::ShiftInsert: return "ShiftInsert";
    case Entry::PasteSlot: return "PasteSlot";
    case Entry::Insert: return "Insert";
    case Entry::Drop: return "Drop";
    case Entry::InputMethod: return "InputMethod";
    case Entry::SetText: return "SetText";
  }
  return "?";
}

// Crosses 7 ways of entry with 6 texts, 42 cases in all. The Cr row mixes both break characters to
// show that the first of either kind ends the text, and LfCr that the reversed pair does too.
INSTANTIATE_TEST_SUITE_P(
    Table, EditLineBreaks,
    ::testing::Combine(::testing::Values(Entry::CtrlV, Entry::ShiftInsert, Entry::PasteSlot, Entry::Insert, Entry::Drop,
                                         Entry::InputMethod, Entry::SetText),
                       ::testing::Values(BreakText{"CrLf", QStringLiteral("アイ\r\nウエ\r\n"), QStringLiteral("アイ")},
                                         BreakText{"Lf", QStringLiteral("アイ\nウエ"), QStringLiteral("アイ")},
                                         BreakText{"Cr", QStringLiteral("アイ\rウエ\nオ"), QStringLiteral("アイ")},
                                         BreakText{"LfCr", QStringLiteral("ab\n\rcd"), QStringLiteral("ab")},
                                         BreakText{"BreakFirst", QStringLiteral("\nウエ"), QString()},
                                         BreakText{"NoBreak", QStringLiteral("アイ ウ"), QStringLiteral("アイ ウ")})),
    [](const ::testing::TestParamInfo<std::tuple<Entry, BreakText>>& info) {
      return std::string(EntryName(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
    });

TEST(EditImeMode, KatakanaRequestRecordedOnEveryFocus) {
  vcl::TForm form(QStringLiteral("f"), 200, 100, true);
  vcl::TEdit edit(form.Client(), QStringLiteral("e"));
  vcl::TButton other(form.Client(), QStringLiteral("b"), QStringLiteral("b"));
  other.setGeometry(0, 50, 50, 25);
  edit.SetImeMode(vcl::TImeMode::imKata);
  ShowActive(&form);
  other.setFocus();
  // Taken after the focus has moved to the button, so requests made while the form was being shown
  // do not count. The two focus gains that follow must add exactly 2.
  const int before = edit.ImeRequestCount();
  edit.setFocus();
  other.setFocus();
  edit.setFocus();
  EXPECT_EQ(edit.ImeRequestCount() - before, 2);
  EXPECT_TRUE(edit.testAttribute(Qt::WA_InputMethodEnabled));
  EXPECT_EQ(edit.property("imeMode").toString(), QStringLiteral("imKata"));
}

// A window with a key hook, an edit and two buttons.
struct KeyForm {
  // Declared first because the controls below are built on form.Client(). Members are destroyed in
  // reverse order, so the controls are gone before the form and it never deletes them as its Qt
  // children.
  vcl::TForm form{QStringLiteral("f"), 300, 100, false};
  vcl::TEdit edit{form.Client(), QStringLiteral("edit")};
  vcl::TButton first{form.Client(), QStringLiteral("first"), QStringLiteral("&First")};
  vcl::TButton second{form.Client(), QStringLiteral("second"), QStringLiteral("&Second")};
  std::vector<int> formKeys;
  KeyForm() {
    edit.setGeometry(0, 0, 100, 20);
    first.setGeometry(0, 30, 80, 25);
    second.setGeometry(100, 30, 80, 25);
    // The hook captures `this`, so the object has to stay where it was built. It records each key
    // and then cancels Esc by zeroing it.
    form.OnKeyPress = [this](char& key) {
      formKeys.push_back(key);
      if (key == 27) key = 0;
    };
  }
};

// Esc goes to a focused button, then to a focused edit, and the window's hook stays silent both
// times. It runs once the window itself holds the focus.
TEST(FormKeyPress, SeesOnlyKeysThatReachTheWindowItself) {
  KeyForm w;
  ShowActive(&w.form);
  w.first.setFocus();
  SendKey(&w.form, Qt::Key_Escape);  // a focused button leaves Esc unhandled
  w.edit.setFocus();
  SendKey(&w.form, Qt::Key_Escape);
  EXPECT_TRUE(w.formKeys.empty());

  w.form.setFocus();
  SendKey(&w.form, Qt::Key_Escape);
  EXPECT_EQ(w.formKeys, std::vector<int>{27});
}

TEST(SetEnabled, DisablingTheFocusedControlLeavesTheFocusWithTheWindow) {
  KeyForm w;
  ShowActive(&w.form);
  QSignalSpy secondClicks(&w.second, &QPushButton::clicked);
  w.first.setFocus();
  // Makes sure the button really had the focus; otherwise the check after disabling it would prove
  // nothing.
  ASSERT_EQ(w.form.focusWidget(), &w.first);
  vcl::SetEnabled(&w.first, false);
  // The window itself becomes the focus widget, which is why the Esc sent next reaches the form's
  // hook.
  EXPECT_EQ(w.form.focusWidget(), &w.form);
  SendKey(&w.form, Qt::Key_Escape);
  EXPECT_EQ(w.formKeys, std::vector<int>{27});
  SendKey(&w.form, Qt::Key_Return);  // nothing focused takes it
  EXPECT_EQ(secondClicks.count(), 0);

  // Disabling a control without the focus leaves the focus where it is.
  w.edit.setFocus();
  vcl::SetEnabled(&w.second, false);
  EXPECT_EQ(w.form.focusWidget(), &w.edit);
  // Plain Qt moves the focus on to the next control; SetVisible keeps it too.
  vcl::SetVisible(&w.edit, false);
  EXPECT_EQ(w.form.focusWidget(), &w.form);
}

// Repeats the focus rule with setEnabled and hide called directly on the controls, without the vcl
// helper functions.
TEST(SetEnabled, ThePlainQtCallsKeepTheFocusOnAFormToo) {
  KeyForm w;
  ShowActive(&w.form);
  w.first.setFocus();
  w.first.setEnabled(false);
  // Asks for the application's focus widget, the one that really gets the keys; form.focusWidget()
  // would give the window's remembered one even while the window is inactive.
  EXPECT_EQ(QApplication::focusWidget(), &w.form);
  w.edit.setFocus();
  w.edit.hide();
  EXPECT_EQ(QApplication::focusWidget(), &w.form);
  // Tab still moves on from the window itself and between controls.
  w.form.setFocus();
  SendKey(&w.form, Qt::Key_Tab);
  // The first button is disabled and the edit hidden by now, so the second button is the one
  // control that Tab can reach.
  EXPECT_EQ(QApplication::focusWidget(), &w.second);
}

// Disabling the whole window differs from disabling one control: the focused child has to be
// remembered and be current again once the window is enabled.
TEST(SetEnabled, DisablingAWindowKeepsItsFocusedControl) {
  KeyForm w;
  ShowActive(&w.form);
  w.second.setFocus();
  vcl::SetEnabled(&w.form, false);
  vcl::SetEnabled(&w.form, true);
  EXPECT_EQ(w.form.focusWidget(), &w.second);
}

TEST(DefaultButton, EnterOnACheckBoxClicksItEnterOnAButtonClicksThatButton) {
  vcl::TForm form(QStringLiteral("f"), 300, 100, true);
  vcl::TCheckBox box(form.Client(), QStringLiteral("box"), QStringLiteral("ア"));
  vcl::TBitBtn ok(form.Client(), QStringLiteral("ok"), QStringLiteral("OK"), vcl::TBitBtnKind::bkOK);
  vcl::TButton other(form.Client(), QStringLiteral("other"), QStringLiteral("other"));
  box.setGeometry(0, 0, 40, 17);
  ok.setGeometry(0, 30, 80, 25);
  other.setGeometry(100, 30, 80, 25);
  form.SetDefaultButton(&ok);
  QSignalSpy okClicks(&ok, &QPushButton::clicked);
  QSignalSpy otherClicks(&other, &QPushButton::clicked);
  ShowActive(&form);

  box.setFocus();
  SendKey(&form, Qt::Key_Return);
  // The check box does not use Enter itself, so the key goes to the form's default button.
  EXPECT_EQ(okClicks.count(), 1);
  EXPECT_TRUE(form.isVisible());  // the default button does not close
  // The focus is still on the check box, so Space toggles it.
  SendKey(&form, Qt::Key_Space);
  EXPECT_TRUE(box.isChecked());

  other.setFocus();
  SendKey(&form, Qt::Key_Return);
  EXPECT_EQ(otherClicks.count(), 1);
  // Still 1 from the first Enter: a focused button takes the key in place of the default button.
  EXPECT_EQ(okClicks.count(), 1);

  SendKey(&form, Qt::Key_Escape);  // no cancel button: Esc does nothing
  EXPECT_TRUE(form.isVisible());
}

TEST(Buttons, ClickRunsHandlersEvenWhenDisabledMenuEntryDoesNot) {
  vcl::TForm form(QStringLiteral("f"), 100, 100, true);
  vcl::TButton button(form.Client(), QStringLiteral("b"), QStringLiteral("b"));
  vcl::TMenuItem item(&form, QStringLiteral("m"), QStringLiteral("m"));
  QSignalSpy buttonClicks(&button, &QPushButton::clicked);
  QSignalSpy itemClicks(&item, &QAction::triggered);
  button.setEnabled(false);
  item.setEnabled(false);
  // QAbstractButton::click does nothing on a disabled button, whereas this Click must still emit
  // clicked. The menu entry below behaves the other way and stays silent until enabled.
  button.Click();
  item.Click();
  EXPECT_EQ(buttonClicks.count(), 1);
  EXPECT_EQ(itemClicks.count(), 0);
  item.setEnabled(true);
  item.Click();
  EXPECT_EQ(itemClicks.count(), 1);
  // A caption of "-" makes the entry a separator. The item is a temporary and is destroyed at the
  // end of this statement.
  EXPECT_TRUE(vcl::TMenuItem(&form, QStringLiteral("s"), QStringLiteral("-")).isSeparator());
}

TEST(Buttons, CloseKindClosesItsWindowGlyphsHaveGreyedTwins) {
  vcl::TForm form(QStringLiteral("f"), 100, 100, true);
  vcl::TBitBtn close(form.Client(), QStringLiteral("c"), QStringLiteral("閉じる(&C)"), vcl::TBitBtnKind::bkClose);
  close.setGeometry(0, 0, 81, 25);
  ShowActive(&form);
  QTest::mouseClick(&close, Qt::LeftButton);
  EXPECT_FALSE(form.isVisible());

  const QImage normal = close.icon().pixmap(16, QIcon::Normal).toImage();
  const QImage greyed = close.icon().pixmap(16, QIcon::Disabled).toImage();
  EXPECT_NE(normal, greyed);
  for (int y = 0; y < greyed.height(); ++y)
    for (int x = 0; x < greyed.width(); ++x) {
      const QColor c = greyed.pixelColor(x, y);
      // A fully transparent pixel shows no colour, so its channel values say nothing about the
      // greying.
      if (c.alpha() == 0) continue;
      // Grey means nearly equal channels, with room for rounding: (120, 122, 119) gives 2 + 3 = 5
      // and passes, while (120, 126, 119) gives 6 + 7 = 13 and fails.
      EXPECT_LE(std::abs(c.red() - c.green()) + std::abs(c.green() - c.blue()), 6) << x << "," << y;
    }
}

TEST(RadioGroup, ClickOnEveryChangeOfTheIndexOnly) {
  vcl::TForm form(QStringLiteral("f"), 200, 120, true);
  vcl::TRadioGroup group(form.Client(), QStringLiteral("g"), QStringLiteral("モード"),
                         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
  group.setGeometry(0, 0, 113, 89);
  QSignalSpy clicks(&group, &vcl::TRadioGroup::Click);
  ShowActive(&form);
  group.SetItemIndex(0);
  // The first call counts as a change, so a new group does not start with item 0 selected; the
  // same call again must stay silent.
  EXPECT_EQ(clicks.count(), 1);
  group.SetItemIndex(0);
  EXPECT_EQ(clicks.count(), 1);
  // A point near the left end, on the indicator. A radio button reacts within its own click area,
  // which need not reach the middle of a wide widget.
  const QPoint onItem(8, group.Button(2)->height() / 2);
  QTest::mouseClick(group.Button(2), Qt::LeftButton, {}, onItem);
  EXPECT_EQ(group.ItemIndex(), 2);
  EXPECT_EQ(clicks.count(), 2);
  QTest::mouseClick(group.Button(2), Qt::LeftButton, {}, onItem);  // already selected
  EXPECT_EQ(clicks.count(), 2);
  EXPECT_TRUE(group.Button(2)->isChecked());
  // Every item lies inside the frame, none overlapping the next.
  for (int i = 0; i < group.Count(); ++i) {
    EXPECT_TRUE(group.contentsRect().contains(group.Button(i)->geometry())) << i;
    if (i > 0) {
      EXPECT_LE(group.Button(i - 1)->geometry().bottom(), group.Button(i)->geometry().top());
    }
  }
}

// Pins down the difference between no lines and one empty line: a new memo gives an empty list,
// and adding an empty string gives a list with one empty entry.
TEST(Memo, LinesFollowTheLineEndRules) {
  vcl::TForm form(QStringLiteral("f"), 200, 120, true);
  vcl::TMemo memo(form.Client(), QStringLiteral("m"));
  EXPECT_EQ(memo.Lines(), QStringList{});
  memo.Add(QString());
  EXPECT_EQ(memo.Lines(), QStringList{QString()});
  memo.Add(QStringLiteral("アイウ"));
  EXPECT_EQ(memo.Lines(), (QStringList{QString(), QStringLiteral("アイウ")}));
  memo.Clear();
  memo.setPlainText(QStringLiteral("typed"));  // text without a final line end
  // The text set above has no line end, so Add has to begin a new line first; otherwise the result
  // would be the single line "typednext".
  memo.Add(QStringLiteral("next"));
  EXPECT_EQ(memo.Lines(), (QStringList{QStringLiteral("typed"), QStringLiteral("next")}));
}

TEST(Label, RightAlignedKeepsItsRightEdge) {
  vcl::TForm form(QStringLiteral("f"), 200, 120, true);
  vcl::TLabel label(form.Client(), QStringLiteral("l"), QStringLiteral("20"));
  label.PlaceRightEdge(60, 10);
  // QRect::right() is left + width - 1, so one is added to get the edge that was asked for. A
  // longer caption must then grow to the left.
  EXPECT_EQ(label.geometry().right() + 1, 60);
  label.SetCaption(QStringLiteral("950"));
  EXPECT_EQ(label.geometry().right() + 1, 60);
  EXPECT_GE(label.width(), label.fontMetrics().horizontalAdvance(QStringLiteral("950")));
  label.SetCaption(QStringLiteral("5"));
  EXPECT_EQ(label.geometry().right() + 1, 60);
}

TEST(Guard, AnErrorEscapingAHandlerGoesToTheErrorBoxAndTheLoopGoesOn) {
  // Set up before the click so that it can collect the error box, whose text, caption, type and
  // buttons are compared below.
  vcl::testing::MessageRecorder messages;
  vcl::TForm form(QStringLiteral("f"), 100, 100, true);
  vcl::TButton button(form.Client(), QStringLiteral("b"), QStringLiteral("b"));
  int after = 0;
  // Qt does not support exceptions passing through a signal emission, so the wrapper made by
  // OnEvent has to catch this one.
  vcl::OnEvent(&button, &QPushButton::clicked, &form, [] { throw std::runtime_error("ファイル x は開けません"); });
  // Qt calls direct connections in the order they were made, so this handler comes after the
  // throwing one and counts only if the emission went on.
  vcl::OnEvent(&button, &QPushButton::clicked, &form, [&] { ++after; });
  button.Click();
  // Stops the test when no box was recorded, since boxes[0] is read next.
  ASSERT_EQ(messages.boxes.size(), 1u);
  const vcl::MessageRequest& box = messages.boxes[0].request;
  EXPECT_EQ(box.text, QStringLiteral("ファイル x は開けません"));
  EXPECT_EQ(box.caption, vcl::Application.Title);
  EXPECT_EQ(box.type, vcl::MsgType::Error);
  EXPECT_EQ(box.buttons, vcl::MsgButtons::Ok);
  EXPECT_EQ(after, 1);
}

TEST(Form, FirstShowCentresOverTheMainFormLaterShowsKeepThePlace) {
  vcl::TForm main(QStringLiteral("main"), 442, 310, false);
  vcl::TForm other(QStringLiteral("other"), 100, 80, true);
  // MainForm is global and will point at a local form, so the old value is kept here and put back
  // at the end, before that form is destroyed.
  vcl::TForm* previous = vcl::Application.MainForm;
  vcl::Application.MainForm = &main;
  main.move(330, 54);
  main.Show();
  other.Show();
  // One pixel of tolerance, because halving an odd size or difference rounds.
  EXPECT_LE(std::abs(other.frameGeometry().center().x() - main.frameGeometry().center().x()), 1);
  EXPECT_LE(std::abs(other.frameGeometry().center().y() - main.frameGeometry().center().y()), 1);
  other.close();
  EXPECT_FALSE(other.isVisible());
  other.move(5, 6);
  other.Show();
  EXPECT_EQ(other.pos(), QPoint(5, 6));

  // Never placed at negative coordinates.
  vcl::TForm large(QStringLiteral("large"), 900, 700, true);
  // With the main form at the origin, plain centring would give about (442 - 900) / 2 = -229
  // across and (310 - 700) / 2 = -195 down, so both coordinates have to be limited to 0.
  main.move(0, 0);
  large.Show();
  EXPECT_GE(large.x(), 0);
  EXPECT_GE(large.y(), 0);

  // Closing the main form ends the loop; closing another only hides it.
  vcl::Application.Terminated = false;
  other.close();
  EXPECT_FALSE(vcl::Application.Terminated);
  main.close();
  EXPECT_TRUE(vcl::Application.Terminated);
  // Cleared again because the flag is global and later tests share the same Application.
  vcl::Application.Terminated = false;
  vcl::Application.MainForm = previous;
}

TEST(Form, FixedClientSizeBelowTheMenuBar) {
  vcl::TForm form(QStringLiteral("f"), 442, 310, false);
  auto* bar = new QMenuBar();
  bar->addMenu(QStringLiteral("ファイル(&F)"));
  form.SetMenuBar(bar);
  // The client area keeps the full 442 by 310; the menu bar's height comes on top of it instead of
  // being taken from it.
  EXPECT_EQ(form.Client()->size(), QSize(442, 310));
  EXPECT_EQ(form.Client()->y(), bar->height());
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
}

TEST(Timer, TicksWhileEnabledOnly) {
  vcl::TTimer timer(nullptr, QStringLiteral("t"), 20, false);
  QSignalSpy ticks(&timer, &vcl::TTimer::Timer);
  // A Qt timer of the same interval beside it: once that one has ticked a
  // few times, a running timer would have ticked too, however slowly the
  // machine runs.
  QTimer reference;
  reference.setInterval(20);
  QSignalSpy references(&reference, &QTimer::timeout);
  // Runs the event loop until the reference timer has ticked n times, or gives up after 10 seconds
  // and returns false. The spy is cleared first, so each call counts afresh.
  const auto referenceTicks = [&](int n) {
    references.clear();
    reference.start();
    const bool ticked = QTest::qWaitFor([&] { return references.count() >= n; }, 10000);
    reference.stop();
    return ticked;
  };
  ASSERT_TRUE(referenceTicks(5));
  EXPECT_EQ(ticks.count(), 0);
  timer.SetEnabled(true);
  EXPECT_TRUE(ticks.wait(5000));
  timer.SetEnabled(false);
  // Read after the timer was stopped, so the second wait of five reference ticks must leave this
  // number unchanged.
  const int count = ticks.count();
  ASSERT_TRUE(referenceTicks(5));
  EXPECT_EQ(ticks.count(), count);
}

// A font family to request and the families that may stand in for it; a match on one of them is
// enough.
struct FontCase {
  const char* family;
  QStringList acceptable;
};

TEST(Fonts, TheWindowsFamiliesMapToInstalledFonts) {
  const FontCase cases[] = {
      {"ＭＳ Ｐゴシック", {QStringLiteral("IPAPGothic")}},
      {"ＭＳ ゴシック", {QStringLiteral("IPAGothic")}},
      {"FixedSys", {QStringLiteral("IPAGothic")}},
      {"Arial Black", {QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans")}},
      {"HGS行書体", {QStringLiteral("IPAPMincho"), QStringLiteral("IPAMincho")}},
  };
  for (const FontCase& c : cases) {
    // QFontInfo describes the font that Qt really picked, whereas QFont::family() would just
    // repeat the requested name. The result therefore depends on the fonts installed on the
    // machine.
    const QFontInfo info(vcl::MakeFont(QString::fromUtf8(c.family), 12));
    // Compares by prefix, so an installed name with something after the listed family still
    // matches.
    const bool found = std::any_of(c.acceptable.begin(), c.acceptable.end(),
                                   [&](const QString& f) { return info.family().startsWith(f); });
    EXPECT_TRUE(found) << c.family << " -> " << info.family().toStdString();
    EXPECT_EQ(info.pixelSize(), 12) << c.family;
  }
}

}  // namespace
