// The main window: layout, tab order, up-downs, mode switch, locked
// controls, menu entries and quitting, driven with QTest.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QTest>
#include <algorithm>
#include <string>
#include <vector>
#include <ostream>

#include "kanaton/about.h"
#include "kanaton/gojuuon.h"
#include "kanaton/wabun.h"
#include "support/forms_support.h"

namespace {

using kanaton::test::SendKey;
using kanaton::test::ShowActive;

class MainWindow : public kanaton::test::FormsTest {};

QRect In(QWidget* control) {  // geometry relative to the client area
  return QRect(control->mapTo(Form1->Client(), QPoint(0, 0)), control->size());
}

TEST_F(MainWindow, ControlsStandAtTheirPlacesWithTheirCaptions) {
  struct Place {
    QWidget* control;
    QRect rect;
  } places[] = {
      {Form1->Memo1, {16, 24, 409, 137}},       {Form1->CheckBox1, {16, 173, 145, 17}},
      {Form1->Button3, {168, 169, 257, 25}},    {Form1->Edit1, {168, 168, 257, 26}},
      {Form1->TrackBar1, {8, 240, 97, 25}},     {Form1->BitBtn1, {16, 272, 81, 25}},
      {Form1->RadioGroup1, {112, 208, 113, 89}}, {Form1->GroupBox1, {232, 208, 113, 89}},
      {Form1->UpDown1, {232 + 88, 208 + 19, 16, 24}}, {Form1->UpDown2, {232 + 88, 208 + 56, 16, 24}},
      {Form1->BitBtn2, {360, 240, 75, 25}},     {Form1->BitBtn3, {360, 272, 75, 25}},
  };
  for (const Place& p : places) EXPECT_EQ(In(p.control), p.rect) << p.control->objectName().toStdString();
  EXPECT_EQ(Form1->Bevel1->geometry(), QRect(0, 0, 449, 9));
  EXPECT_EQ(In(Form1->Label13).topLeft(), QPoint(11, 224));
  EXPECT_EQ(In(Form1->Label6).topLeft(), QPoint(232 + 8, 208 + 14));
  EXPECT_EQ(In(Form1->Label8).topLeft(), QPoint(232 + 8, 208 + 49));
  EXPECT_EQ(In(Form1->Label12).right() + 1, 366 + 58);  // right-aligned at the layout's right edge

  // Nothing sticks out of the client area, and each label shows its text.
  for (QWidget* w : Form1->Client()->findChildren<QWidget*>()) {
    if (w == Form1->Bevel1 || !w->isVisible()) continue;
    EXPECT_TRUE(Form1->Client()->rect().contains(In(w))) << w->objectName().toStdString();
  }
  for (auto* label : Form1->findChildren<vcl::TLabel*>())
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << label->objectName().toStdString();

  EXPECT_EQ(Form1->BitBtn1->text(), QStringLiteral("閉じる(&C)"));
  EXPECT_EQ(Form1->BitBtn2->text(), QStringLiteral("開始(&S)"));
  EXPECT_EQ(Form1->BitBtn3->text(), QStringLiteral("停止(&P)"));
  EXPECT_EQ(Form1->Button3->text(), QStringLiteral("解 答 (&A)"));
  EXPECT_EQ(Form1->CheckBox1->text(), QStringLiteral("HR HR [ホレ] ・・・[ラタ]"));
  EXPECT_EQ(Form1->RadioGroup1->title(), QStringLiteral("練習モード"));
  EXPECT_EQ(Form1->RadioGroup1->Button(2)->text(), QStringLiteral("直接入力練習"));
  for (QPushButton* b : {static_cast<QPushButton*>(Form1->BitBtn1), static_cast<QPushButton*>(Form1->BitBtn2),
                         static_cast<QPushButton*>(Form1->BitBtn3)})
    EXPECT_FALSE(b->icon().isNull()) << b->objectName().toStdString();

  EXPECT_TRUE(QFontInfo(Form1->font()).family().startsWith(QStringLiteral("IPAPGothic")));
  EXPECT_TRUE(QFontInfo(Form1->Memo1->font()).family().startsWith(QStringLiteral("IPAGothic")));
  EXPECT_EQ(QFontInfo(Form1->Memo1->font()).pixelSize(), 19);
  EXPECT_EQ(Form1->Edit1->ImeMode(), vcl::TImeMode::imKata);
  EXPECT_EQ(Form1->Label12->palette().color(QPalette::WindowText), QColor(0, 0, 128));
}

TEST_F(MainWindow, EveryControlFindableByName) {
  for (const char* name : {"Bevel1", "Label12", "Memo1", "CheckBox1", "Button3", "Edit1", "Label13", "TrackBar1",
                           "BitBtn1", "RadioGroup1", "GroupBox1", "Label6", "Label5", "Label3", "UpDown1", "Label8",
                           "Label7", "Label4", "UpDown2", "BitBtn2", "BitBtn3", "MainMenu1"})
    EXPECT_NE(Form1->findChild<QWidget*>(QString::fromUtf8(name)), nullptr) << name;
  for (const char* name : {"N3", "N4", "N5", "Open1", "dat1", "N1", "Exit1", "N2"})
    EXPECT_NE(Form1->findChild<QAction*>(QString::fromUtf8(name)), nullptr) << name;
  EXPECT_NE(Form1->findChild<vcl::TTimer*>(QStringLiteral("Timer1")), nullptr);
}

TEST_F(MainWindow, MenusInTheirOrder) {
  QStringList file;
  for (QAction* a : Form1->File1->actions()) file << (a->isSeparator() ? QStringLiteral("-") : a->text());
  EXPECT_EQ(file, (QStringList{QStringLiteral("乱文設定(&R)"), QStringLiteral("-"), QStringLiteral("定型文を新規作成(&N)"),
                               QStringLiteral("定型文を開く(&O)"), QStringLiteral("定型文を編集(&E)"), QStringLiteral("-"),
                               QStringLiteral("終了(&Z)")}));
  EXPECT_EQ(Form1->File1->title(), QStringLiteral("ファイル(&F)"));
  EXPECT_EQ(Form1->Help1->title(), QStringLiteral("ヘルプ(&H)"));
  EXPECT_EQ(Form1->N2->text(), QStringLiteral("カナトンについて(&W)"));
}

// The stops that Tab really visits, starting from the focused control and
// pressing Tab (or Shift+Tab) until the focus comes back to it; at most 40
// presses.
std::vector<QWidget*> WalkTabChain(bool forward) {
  std::vector<QWidget*> stops;
  QWidget* first = QApplication::focusWidget();
  QWidget* w = first;
  for (int i = 0; i < 40; ++i) {
    stops.push_back(w);
    SendKey(Form1, forward ? Qt::Key_Tab : Qt::Key_Backtab, forward ? Qt::NoModifier : Qt::ShiftModifier);
    w = QApplication::focusWidget();
    if (w == first || w == nullptr) break;
  }
  return stops;
}

std::vector<std::string> Names(const std::vector<QWidget*>& widgets) {
  std::vector<std::string> names;
  for (QWidget* w : widgets) names.push_back(w != nullptr ? w->objectName().toStdString() : "(none)");
  return names;
}

struct TabCase {
  const char* name;
  int mode;
  std::vector<std::string> stops;  // from the first stop, wrapping back to it
};

void PrintTo(const TabCase& c, std::ostream* out) { *out << c.name; }

class TabOrder : public MainWindow, public ::testing::WithParamInterface<TabCase> {};

// Tab walks the whole chain with every control that can take the focus (the
// stop and answer buttons enabled): each stop in the layout's order, none
// more, and round to the first; Shift+Tab walks it backwards.
TEST_P(TabOrder, TabVisitsEveryStopInOrderAndWrapsRound) {
  const TabCase& c = GetParam();
  Form1->Button3->setEnabled(true);
  Form1->BitBtn3->setEnabled(true);
  Form1->RadioGroup1->SetItemIndex(c.mode);
  QWidget* first = c.mode == 2 ? static_cast<QWidget*>(Form1->Edit1) : Form1->RadioGroup1->Button(c.mode);
  first->setFocus(Qt::OtherFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), first);

  EXPECT_EQ(Names(WalkTabChain(true)), c.stops);
  ASSERT_EQ(QApplication::focusWidget(), first);
  std::vector<std::string> backwards(c.stops.begin() + 1, c.stops.end());
  std::reverse(backwards.begin(), backwards.end());
  backwards.insert(backwards.begin(), c.stops.front());
  EXPECT_EQ(Names(WalkTabChain(false)), backwards);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, TabOrder,
    ::testing::Values(TabCase{"RandomKana", 0,
                              {"RadioGroup1_0", "Button3", "Memo1", "CheckBox1", "TrackBar1", "BitBtn1", "BitBtn2",
                               "BitBtn3"}},
                      TabCase{"Phrase", 1,
                              {"RadioGroup1_1", "Button3", "Memo1", "CheckBox1", "TrackBar1", "BitBtn1", "BitBtn2",
                               "BitBtn3"}},
                      TabCase{"DirectInput", 2,
                              {"Edit1", "RadioGroup1_2", "Memo1", "CheckBox1", "TrackBar1", "BitBtn1", "BitBtn2",
                               "BitBtn3"}}),
    [](const ::testing::TestParamInfo<TabCase>& info) { return std::string(info.param.name); });

TEST_F(MainWindow, TabOrderSkipsWhatCannotTakeTheFocus) {
  // Only the selected mode is a tab stop of the radio group; the up-downs
  // are none.
  EXPECT_TRUE(Form1->RadioGroup1->Button(0)->focusPolicy() & Qt::TabFocus);
  EXPECT_FALSE(Form1->RadioGroup1->Button(1)->focusPolicy() & Qt::TabFocus);
  EXPECT_FALSE(Form1->RadioGroup1->Button(2)->focusPolicy() & Qt::TabFocus);
  EXPECT_EQ(Form1->UpDown1->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(Form1->UpDown2->focusPolicy(), Qt::NoFocus);

  // Tab from the selected mode goes on to the answer button, when it can
  // take the focus, else to the memo.
  Form1->RadioGroup1->Button(0)->setFocus();
  SendKey(Form1, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), Form1->Memo1);
  Form1->Button3->setEnabled(true);
  Form1->RadioGroup1->Button(0)->setFocus();
  SendKey(Form1, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), Form1->Button3);

  // Tab enters the group at the selected mode, also one a handler selected.
  Form1->RadioGroup1->SetItemIndex(1);
  Form1->BitBtn2->setFocus();
  SendKey(Form1, Qt::Key_Tab);  // past the disabled stop button, round to the group
  EXPECT_EQ(QApplication::focusWidget(), Form1->RadioGroup1->Button(1));
}

TEST_F(MainWindow, SpeedUpDownStepsAndStopsAtItsEnds) {
  QToolButton* up = Form1->UpDown1->UpButton();
  QToolButton* down = Form1->UpDown1->DownButton();
  QTest::mouseClick(up, Qt::LeftButton);
  EXPECT_EQ(Form1->Label5->Caption(), QStringLiteral("21"));
  EXPECT_EQ(SpeedValue, 105);
  for (int i = 0; i < 45; ++i) QTest::mouseClick(up, Qt::LeftButton);
  EXPECT_EQ(Form1->Label5->Caption(), QStringLiteral("60"));
  EXPECT_EQ(SpeedValue, 300);
  SpeedValue = -1;  // an arrow at the end runs no handler
  QTest::mouseClick(up, Qt::LeftButton);
  EXPECT_EQ(SpeedValue, -1);
  EXPECT_EQ(Form1->Label5->Caption(), QStringLiteral("60"));
  for (int i = 0; i < 55; ++i) QTest::mouseClick(down, Qt::LeftButton);
  EXPECT_EQ(Form1->Label5->Caption(), QStringLiteral("5"));
  EXPECT_EQ(SpeedValue, 25);
  SpeedValue = -1;
  QTest::mouseClick(down, Qt::LeftButton);
  EXPECT_EQ(SpeedValue, -1);
  // The right-aligned value keeps its right edge.
  const int right = Form1->Label5->geometry().right();
  QTest::mouseClick(up, Qt::LeftButton);
  QTest::mouseClick(up, Qt::LeftButton);
  for (int i = 0; i < 5; ++i) QTest::mouseClick(up, Qt::LeftButton);
  EXPECT_EQ(Form1->Label5->Caption(), QStringLiteral("12"));
  EXPECT_EQ(Form1->Label5->geometry().right(), right);
}

TEST_F(MainWindow, FrequencyUpDownStepsBy50Between300And1500) {
  QToolButton* up = Form1->UpDown2->UpButton();
  QToolButton* down = Form1->UpDown2->DownButton();
  for (int f = 850; f <= 1500; f += 50) {
    QTest::mouseClick(up, Qt::LeftButton);
    ASSERT_EQ(Form1->Label7->Caption(), QString::number(f));
    ASSERT_EQ(ToneFrequency, f);
  }
  QTest::mouseClick(up, Qt::LeftButton);
  EXPECT_EQ(ToneFrequency, 1500);
  for (int f = 1450; f >= 300; f -= 50) {
    QTest::mouseClick(down, Qt::LeftButton);
    ASSERT_EQ(Form1->Label7->Caption(), QString::number(f));
    ASSERT_EQ(ToneFrequency, f);
  }
  ToneFrequency = -1;
  QTest::mouseClick(down, Qt::LeftButton);
  EXPECT_EQ(ToneFrequency, -1);
  EXPECT_EQ(Form1->UpDown2->Position(), 300);
}

void ClickItem(int index) {
  QRadioButton* item = Form1->RadioGroup1->Button(index);
  QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(8, item->height() / 2));
}

TEST_F(MainWindow, ModeSwitchShowsTheAnswerBoxWithTheFocusAndBack) {
  for (bool answerEnabled : {false, true}) {
    Form1->Button3->setEnabled(answerEnabled);
    ClickItem(2);
    ASSERT_EQ(Form1->RadioGroup1->ItemIndex(), 2);
    EXPECT_FALSE(Form1->Button3->isVisible());
    EXPECT_TRUE(Form1->Edit1->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), Form1->Edit1);
    EXPECT_GT(Form1->Edit1->ImeRequestCount(), 0);

    ClickItem(0);
    EXPECT_TRUE(Form1->Button3->isVisible());
    EXPECT_EQ(Form1->Button3->isEnabled(), answerEnabled);
    EXPECT_FALSE(Form1->Edit1->isVisible());

    ClickItem(1);  // phrase practice also shows the answer button
    EXPECT_TRUE(Form1->Button3->isVisible());
    EXPECT_FALSE(Form1->Edit1->isVisible());
  }
  // The answer box keeps its text across the switches.
  ClickItem(2);
  QTest::keyClicks(Form1->Edit1, QStringLiteral("ab"));
  ClickItem(0);
  ClickItem(2);
  EXPECT_EQ(Form1->Edit1->text(), QStringLiteral("ab"));
}

// The mode chosen from the keyboard: Tab into the group, then the arrow
// keys. Direct-input practice gives the answer box the focus, so typed text
// lands there; Tab leaves it for the selected mode, and the arrows go on
// from there.
TEST_F(MainWindow, ModeByArrowKeysGivesTheAnswerBoxTheFocus) {
  Form1->BitBtn2->setFocus();
  SendKey(Form1, Qt::Key_Tab);  // past the disabled stop button and the hidden box
  ASSERT_EQ(QApplication::focusWidget(), Form1->RadioGroup1->Button(0));

  SendKey(Form1, Qt::Key_Down);
  EXPECT_EQ(Form1->RadioGroup1->ItemIndex(), 1);
  EXPECT_EQ(QApplication::focusWidget(), Form1->RadioGroup1->Button(1));
  EXPECT_TRUE(Form1->Button3->isVisible());

  SendKey(Form1, Qt::Key_Down);
  EXPECT_EQ(Form1->RadioGroup1->ItemIndex(), 2);
  EXPECT_TRUE(Form1->Edit1->isVisible());
  EXPECT_FALSE(Form1->Button3->isVisible());
  ASSERT_EQ(QApplication::focusWidget(), Form1->Edit1);
  SendKey(Form1, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  SendKey(Form1, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
  EXPECT_EQ(Form1->Edit1->text(), QStringLiteral("ab"));

  // Tab out of the box goes to the selected mode; Up leaves direct input
  // and keeps the focus on the group.
  SendKey(Form1, Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), Form1->RadioGroup1->Button(2));
  SendKey(Form1, Qt::Key_Up);
  EXPECT_EQ(Form1->RadioGroup1->ItemIndex(), 1);
  EXPECT_FALSE(Form1->Edit1->isVisible());
  EXPECT_TRUE(Form1->Button3->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), Form1->RadioGroup1->Button(1));
  SendKey(Form1, Qt::Key_Up);
  EXPECT_EQ(Form1->RadioGroup1->ItemIndex(), 0);
  EXPECT_EQ(QApplication::focusWidget(), Form1->RadioGroup1->Button(0));

  // Shift+Tab from the start button, round past the group's start, enters
  // at the selected mode too; Down twice gives the box the focus again.
  Form1->BitBtn2->setFocus();
  SendKey(Form1, Qt::Key_Tab);
  SendKey(Form1, Qt::Key_Down);
  SendKey(Form1, Qt::Key_Down);
  EXPECT_EQ(QApplication::focusWidget(), Form1->Edit1);
  EXPECT_EQ(Form1->Edit1->text(), QStringLiteral("ab"));
}

// Direct-input practice chosen by the program gives the box the focus, too.
TEST_F(MainWindow, ModeSetByTheProgramGivesTheAnswerBoxTheFocus) {
  Form1->BitBtn2->setFocus();
  Form1->RadioGroup1->SetItemIndex(2);
  EXPECT_EQ(QApplication::focusWidget(), Form1->Edit1);
}

TEST_F(MainWindow, LockedControlsInOrderTheRestStaysUsable) {
  const std::vector<QObject*> locked = Form1->LockedControls();
  const std::vector<QObject*> expected = {Form1->N5,      Form1->Open1,   Form1->dat1,   Form1->UpDown1, Form1->UpDown2,
                                          Form1->Label3,  Form1->Label4,  Form1->Label5, Form1->Label7,  Form1->CheckBox1,
                                          Form1->RadioGroup1, Form1->Label13, Form1->TrackBar1, Form1->BitBtn2};
  EXPECT_EQ(locked, expected);

  // Disabling the focused start button leaves the focus with the window.
  Form1->BitBtn2->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), Form1->BitBtn2);
  Form1->SetLockedControlsEnabled(false);
  for (QObject* control : locked) EXPECT_FALSE(control->property("enabled").toBool()) << control->objectName().toStdString();
  EXPECT_EQ(Form1->focusWidget(), Form1);
  EXPECT_EQ(QApplication::focusWidget(), Form1);
  for (QObject* control : std::initializer_list<QObject*>{Form1->N3, Form1->N2, Form1->Exit1, Form1->BitBtn1, Form1->Memo1,
                                                           Form1->Edit1, Form1->Label12, Form1->Label6, Form1->Label8,
                                                           Form1->GroupBox1})
    EXPECT_TRUE(control->property("enabled").toBool()) << control->objectName().toStdString();

  Form1->SetLockedControlsEnabled(true);
  for (QObject* control : locked) EXPECT_TRUE(control->property("enabled").toBool()) << control->objectName().toStdString();
  EXPECT_EQ(Form1->focusWidget(), Form1);  // enabling moves no focus
}

TEST_F(MainWindow, LockingAFocusedModeItemKeepsTheFocusOnTheWindow) {
  Form1->RadioGroup1->Button(0)->setFocus();
  Form1->SetLockedControlsEnabled(false);
  EXPECT_EQ(QApplication::focusWidget(), Form1);
}

TEST_F(MainWindow, SettingsAndAboutOpenWithTheirFocusAlsoWhileLocked) {
  Form1->SetLockedControlsEnabled(false);
  Form1->N3->Click();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form2, 5000));
  EXPECT_EQ(QApplication::focusWidget(), Form2->CheckBox1);
  Form1->N2->Click();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form3, 5000));
  EXPECT_EQ(QApplication::focusWidget(), Form3->Button1);
  EXPECT_TRUE(Form2->isVisible());
  // Choosing an entry again only brings the window forward.
  const QPoint place = Form2->pos();
  Form1->N3->Click();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form2, 5000));
  EXPECT_EQ(Form2->pos(), place);
  EXPECT_TRUE(Form1->isEnabled());
}

struct QuitCase {
  const char* name;
  void (*quit)();
};

void PrintTo(const QuitCase& c, std::ostream* out) { *out << c.name; }

class Quitting : public MainWindow, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(Quitting, ClosesTheMainWindowAndEndsTheProgram) {
  Form1->N3->Click();
  ASSERT_FALSE(vcl::Application.Terminated);
  GetParam().quit();
  EXPECT_TRUE(vcl::Application.Terminated);
  EXPECT_FALSE(Form1->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Table, Quitting,
                         ::testing::Values(QuitCase{"Exit1", [] { Form1->Exit1->Click(); }},
                                           QuitCase{"BitBtn1", [] { QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton); }},
                                           QuitCase{"AltC",
                                                    [] {
                                                      ShowActive(Form1);
                                                      SendKey(Form1, Qt::Key_C, Qt::AltModifier);
                                                      // an accelerator clicks after the button's press animation
                                                      (void)QTest::qWaitFor([] { return vcl::Application.Terminated; }, 2000);
                                                    }},
                                           QuitCase{"CloseBox", [] { Form1->close(); }}),
                         [](const ::testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });

}  // namespace
