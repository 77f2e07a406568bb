// The random-kana settings dialog and the about box, driven with QTest.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QTest>
#include <functional>
#include <ostream>

#include "kanaton/about.h"
#include "kanaton/gojuuon.h"
#include "kanaton/wabun.h"
#include "support/forms_support.h"

namespace {

using kanaton::test::SendKey;
using kanaton::test::ShowActive;

// One character for each settings box, in the order of KanaBoxes(): index 0 to 34 the rows ア to マ,
// 35 to 39 ヤヰユヱヨ, 40 to 44 ラ to ロ, 45 to 47 ワヲン, 48 to 52 the five signs. The tests compare
// strings character by character, so a change of order here breaks them all the same as a missing
// kana.
const QString kAllKana = QStringLiteral("アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤヰユヱヨラリルレロワヲンー゛゜（）");
// The same order without ヰ, ヱ and the five signs: 53 - 2 - 5 = 46. As the signs come last in the
// set, appending them to this string still gives the order that Ticks() returns.
const QString kStartTicks = QStringLiteral("アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワヲン");

class Dialogs : public kanaton::test::FormsTest {};

// The kana of the ticked boxes, in kana set order.
QString Ticks() {
  QString ticked;
  for (vcl::TCheckBox* box : Form2->KanaBoxes())
    if (box->Checked()) ticked += box->text();
  return ticked;
}

// Ticks exactly the given kana.
void SetTicks(const QString& kana) {
  // Sets each box one way or the other, so earlier ticks do not linger; an empty string contains
  // no box's text and unticks them all.
  for (vcl::TCheckBox* box : Form2->KanaBoxes()) box->SetChecked(kana.contains(box->text()));
}

// Works on its own copy and keeps the order of what is left, so the result can be compared with
// Ticks() directly.
QString Without(QString kana, const QString& removed) {
  for (QChar c : removed) kana.remove(c);
  return kana;
}

TEST_F(Dialogs, SettingsBoxesInKanaSetOrderWithTheirStartTicks) {
  // An ASSERT, because the loop below indexes the boxes up to 52.
  ASSERT_EQ(Form2->KanaBoxes().size(), 53u);
  for (int i = 0; i < 53; ++i) {
    vcl::TCheckBox* box = Form2->KanaBoxes()[i];
    EXPECT_EQ(box->text(), kAllKana.mid(i, 1)) << i;
    // The object names skip 49 and 50: index 47 (ン) is CheckBox48, index 48 (ー) is CheckBox51 and
    // index 52 is CheckBox55.
    const int number = i < 48 ? i + 1 : i + 3;
    EXPECT_EQ(box->objectName(), QStringLiteral("CheckBox%1").arg(number));
    EXPECT_EQ(Form2->findChild<vcl::TCheckBox*>(box->objectName()), box);
  }
  EXPECT_EQ(Ticks(), kStartTicks);
  EXPECT_EQ(kStartTicks.size(), 46);
  EXPECT_EQ(Form2->Label2->Caption(), QStringLiteral("20"));
  EXPECT_EQ(Form2->UpDown1->Position(), 20);
  // Given as code points, since ヰ and ヱ are easily mistaken for other kana by eye. They stand at
  // index 36 and 38, hence 37 and 39 in the names.
  EXPECT_EQ(Form2->CheckBox37->text(), QString(QChar(0x30F0)));
  EXPECT_EQ(Form2->CheckBox39->text(), QString(QChar(0x30F1)));
}

TEST_F(Dialogs, SettingsLayout) {
  // A sample of the grid is enough to pin it: boxes are 32 pixels apart across and 24 down.
  // CheckBox26 starts the sixth row of the left block, at 24 + 5 * 24 = 144; CheckBox55 is fifth
  // in the fifth row of the right block, at 248 + 4 * 32 = 376 and 24 + 4 * 24 = 120.
  struct Place {
    QWidget* control;
    QRect rect;
  } places[] = {
      {Form2->CheckBox1, {32, 24, 33, 17}},    {Form2->CheckBox5, {160, 24, 33, 17}},
      {Form2->CheckBox26, {32, 144, 33, 17}},  {Form2->CheckBox31, {248, 24, 33, 17}},
      {Form2->CheckBox37, {280, 48, 33, 17}},  {Form2->CheckBox48, {312, 96, 33, 17}},
      {Form2->CheckBox55, {376, 120, 33, 17}}, {Form2->Button1, {8, 24, 17, 17}},
      {Form2->Button6, {8, 144, 17, 17}},      {Form2->Button7, {224, 24, 17, 17}},
      {Form2->Button11, {224, 120, 17, 17}},   {Form2->BitBtn1, {256, 152, 147, 25}},
      {Form2->Button12, {8, 200, 57, 25}},     {Form2->UpDown1, {384, 200, 16, 24}},
  };
  for (const Place& p : places) EXPECT_EQ(p.control->geometry(), p.rect) << p.control->objectName().toStdString();
  EXPECT_EQ(Form2->Label1->pos(), QPoint(294, 197));
  // QRect::right() is left + width - 1, so one is added to get the edge itself. The right edge is
  // what is pinned, because the number grows to the left when it gains digits.
  EXPECT_EQ(Form2->Label2->geometry().right() + 1, 349);
  EXPECT_EQ(Form2->Label3->pos(), QPoint(352, 216));
  EXPECT_EQ(Form2->BitBtn1->text(), QStringLiteral("全選択／全解除 (&A)"));
  EXPECT_FALSE(Form2->BitBtn1->icon().isNull());
  for (QWidget* w : Form2->Client()->findChildren<QWidget*>())
    EXPECT_TRUE(Form2->Client()->rect().contains(w->geometry())) << w->objectName().toStdString();
}

TEST_F(Dialogs, SettingsTabOrder) {
  std::vector<QWidget*> expected;
  // Appends count boxes from index first on; the lines below mix these runs with the row buttons
  // in the order Tab should reach them.
  auto row = [&](int first, int count) {
    for (int i = first; i < first + count; ++i) expected.push_back(Form2->KanaBoxes()[i]);
  };
  row(0, 5), expected.push_back(Form2->Button1);
  row(5, 5), expected.push_back(Form2->Button2);
  // Here, and in the next two lines, Tab passes the ten boxes of two rows before it reaches their
  // two buttons, unlike the first two rows, where each button follows its own five boxes.
  row(10, 5), row(15, 5), expected.push_back(Form2->Button3), expected.push_back(Form2->Button4);
  row(20, 5), row(25, 5), expected.push_back(Form2->Button5), expected.push_back(Form2->Button6);
  row(30, 5), row(35, 5), expected.push_back(Form2->Button7), expected.push_back(Form2->Button8);
  row(40, 5), expected.push_back(Form2->Button9);
  // The ワ row has only three boxes, so the signs start at index 48 and not 50.
  row(45, 3), row(48, 5), expected.push_back(Form2->Button10), expected.push_back(Form2->Button11);
  expected.push_back(Form2->BitBtn1);
  expected.push_back(Form2->Button12);

  std::vector<QWidget*> chain;
  QWidget* w = Form2->CheckBox1;
  // Qt's focus chain is a ring, so the walk ends when it is back at its start. It also passes
  // widgets that Tab skips, which is why each one's focus policy is tested before it is added.
  do {
    if (w->focusPolicy() & Qt::TabFocus) chain.push_back(w);
    w = w->nextInFocusChain();
  } while (w != Form2->CheckBox1);
  EXPECT_EQ(chain, expected);
  EXPECT_EQ(Form2->UpDown1->focusPolicy(), Qt::NoFocus);
}

// One row of the toggle table: the ticks set beforehand, the buttons clicked one after another,
// and the ticks expected after the last click. The name becomes part of the test's name, so it has
// to be unique and made of letters and digits.
struct ToggleCase {
  const char* name;
  QString before;
  std::vector<int> buttons;  // 1..11 row buttons, 0 for BitBtn1
  QString after;
};

// Found by GoogleTest through the type's namespace; failures then show the case's name and not the
// bytes of the struct.
void PrintTo(const ToggleCase& c, std::ostream* out) { *out << c.name; }

class SettingsToggle : public Dialogs, public ::testing::WithParamInterface<ToggleCase> {};

TEST_P(SettingsToggle, FollowsTheToggleRule) {
  const ToggleCase& c = GetParam();
  ShowActive(Form2);
  SetTicks(c.before);
  // BitBtn1 comes first so that the numbers in ToggleCase::buttons serve as indexes as they are.
  vcl::TButton* rowButtons[] = {Form2->BitBtn1, Form2->Button1, Form2->Button2, Form2->Button3,
                                Form2->Button4, Form2->Button5, Form2->Button6, Form2->Button7,
                                Form2->Button8, Form2->Button9, Form2->Button10, Form2->Button11};
  for (int b : c.buttons) QTest::mouseClick(rowButtons[b], Qt::LeftButton);
  EXPECT_EQ(Ticks(), c.after);
  EXPECT_TRUE(Form2->isVisible());  // no button but Button12 closes
}

// 51 kana, what the select-all button ticks by itself. Built from kAllKana at start-up, so it has
// to stay below that definition in this file.
const QString kNoWiWe = Without(kAllKana, QStringLiteral("ヰヱ"));

// The rule the table pins: a button looks at its kana without ヰ and ヱ. If one of them is unticked
// it ticks them and leaves ヰ and ヱ alone; if all are ticked it clears them, and ヰ and ヱ too where
// they belong to its range. So {0, 0} from the start ticks goes 46, 51, 0. Button 8 with ヤ and ヱ
// unticked adds only ヤ, but with the whole row ticked it clears all five.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsToggle,
    ::testing::Values(
        ToggleCase{"AllFromStartTicksSigns", kStartTicks, {0}, kNoWiWe},
        ToggleCase{"AllTwiceClearsAll53", kStartTicks, {0, 0}, QString()},
        ToggleCase{"AllThriceTicks51", kStartTicks, {0, 0, 0}, kNoWiWe},
        ToggleCase{"AllWith53TickedClearsAll", kAllKana, {0}, QString()},
        ToggleCase{"AllMissingOneTicksItKeepsWiWe", Without(kAllKana, QStringLiteral("ア")), {0}, kAllKana},
        ToggleCase{"AllMissingOneWithoutWiWe", Without(kNoWiWe, QStringLiteral("ン")), {0}, kNoWiWe},
        ToggleCase{"YaRowFullClearsWiWeToo", kAllKana, {8}, Without(kAllKana, QStringLiteral("ヤヰユヱヨ"))},
        ToggleCase{"YaRowWithoutWiWeClearsRow", kStartTicks, {8}, Without(kStartTicks, QStringLiteral("ヤユヨ"))},
        ToggleCase{"YaRowPartlyTicksYaYuYoOnly", Without(kAllKana, QStringLiteral("ヤヱ")), {8},
                   Without(kAllKana, QStringLiteral("ヱ"))},
        ToggleCase{"YaRowEmptyTicksYaYuYo", QString(), {8}, QStringLiteral("ヤユヨ")},
        ToggleCase{"RowPartlyTickedIsCompletedThenCleared", QStringLiteral("アウ"), {1}, QStringLiteral("アイウエオ")},
        ToggleCase{"RowPressedTwice", QStringLiteral("アウ"), {1, 1}, QString()},
        ToggleCase{"KaRowClearsOnlyItsRow", kStartTicks, {2}, Without(kStartTicks, QStringLiteral("カキクケコ"))},
        ToggleCase{"SaRow", kStartTicks, {3}, Without(kStartTicks, QStringLiteral("サシスセソ"))},
        ToggleCase{"TaRow", kStartTicks, {4}, Without(kStartTicks, QStringLiteral("タチツテト"))},
        ToggleCase{"NaRow", kStartTicks, {5}, Without(kStartTicks, QStringLiteral("ナニヌネノ"))},
        ToggleCase{"HaRow", kStartTicks, {6}, Without(kStartTicks, QStringLiteral("ハヒフヘホ"))},
        ToggleCase{"MaRow", kStartTicks, {7}, Without(kStartTicks, QStringLiteral("マミムメモ"))},
        ToggleCase{"RaRow", kStartTicks, {9}, Without(kStartTicks, QStringLiteral("ラリルレロ"))},
        ToggleCase{"WaRow", kStartTicks, {10}, Without(kStartTicks, QStringLiteral("ワヲン"))},
        ToggleCase{"WaRowPartly", QStringLiteral("ヲ"), {10}, QStringLiteral("ワヲン")},
        ToggleCase{"SignRowTicksThenClears", kStartTicks, {11}, kStartTicks + QStringLiteral("ー゛゜（）")},
        ToggleCase{"SignRowTwice", kStartTicks, {11, 11}, kStartTicks}),
    [](const ::testing::TestParamInfo<ToggleCase>& info) { return std::string(info.param.name); });

TEST_F(Dialogs, SettingsCountStepsBy5Between5And950) {
  ShowActive(Form2);
  QToolButton* up = Form2->UpDown1->UpButton();
  QToolButton* down = Form2->UpDown1->DownButton();
  QTest::mouseClick(up, Qt::LeftButton);
  EXPECT_EQ(Form2->Label2->Caption(), QStringLiteral("25"));
  // Taken while the label shows two digits, to compare with the edge once it shows three.
  const int right = Form2->Label2->geometry().right();
  // More clicks than needed: from 25 it takes (950 - 25) / 5 = 185 to reach 950, and the other 15
  // must change nothing. The way down takes (950 - 5) / 5 = 189 of its 200.
  for (int i = 0; i < 200; ++i) QTest::mouseClick(up, Qt::LeftButton);
  EXPECT_EQ(Form2->UpDown1->Position(), 950);
  EXPECT_EQ(Form2->Label2->Caption(), QStringLiteral("950"));
  EXPECT_EQ(Form2->Label2->geometry().right(), right);  // grows to the left
  // A marker text: a change event would write the number over it, so finding it intact after the
  // click shows that no event came.
  Form2->Label2->setText(QStringLiteral("kept"));
  QTest::mouseClick(up, Qt::LeftButton);  // at the end: no event
  EXPECT_EQ(Form2->Label2->Caption(), QStringLiteral("kept"));
  for (int i = 0; i < 200; ++i) QTest::mouseClick(down, Qt::LeftButton);
  EXPECT_EQ(Form2->Label2->Caption(), QStringLiteral("5"));
  Form2->Label2->setText(QStringLiteral("kept"));
  QTest::mouseClick(down, Qt::LeftButton);
  EXPECT_EQ(Form2->Label2->Caption(), QStringLiteral("kept"));
  EXPECT_EQ(Form2->UpDown1->Position(), 5);
}

TEST_F(Dialogs, SettingsKeyboard) {
  ShowActive(Form2);
  ASSERT_EQ(QApplication::focusWidget(), Form2->CheckBox1);
  // The focus stays on the ア box, so the ticks going from 46 to 51 show that Enter ran BitBtn1.
  // The later steps build on this state.
  SendKey(Form2, Qt::Key_Return);  // on a box: the default button
  EXPECT_EQ(Ticks(), kNoWiWe);
  EXPECT_TRUE(Form2->isVisible());
  SendKey(Form2, Qt::Key_Escape);  // no cancel button
  EXPECT_TRUE(Form2->isVisible());
  SendKey(Form2, Qt::Key_Space);  // space ticks or unticks the box
  EXPECT_EQ(Ticks(), Without(kNoWiWe, QStringLiteral("ア")));
  // ア has just been unticked, so select-all completes the set again and does not clear it. The
  // click comes only after the animation, hence the wait.
  SendKey(Form2, Qt::Key_A, Qt::AltModifier);  // clicks after the press animation
  EXPECT_TRUE(QTest::qWaitFor([] { return Ticks() == kNoWiWe; }, 2000));

  // Enter on a push button runs that button.
  Form2->Button2->setFocus();
  SendKey(Form2, Qt::Key_Return);
  EXPECT_EQ(Ticks(), Without(kNoWiWe, QStringLiteral("カキクケコ")));

  // Moves the focus from the button to a box, to show that Alt+C closes the dialog from there as
  // well.
  Form2->CheckBox12->setFocus();
  SendKey(Form2, Qt::Key_C, Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([] { return !Form2->isVisible(); }, 2000));
}

TEST_F(Dialogs, SettingsSurviveClosingAndReopening) {
  Form1->N3->Click();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form2, 5000));
  QTest::mouseClick(Form2->Button11, Qt::LeftButton);
  QTest::mouseClick(Form2->UpDown1->UpButton(), Qt::LeftButton);
  Form2->move(10, 20);
  // The close box keeps the focus where it was; a click on the close button
  // first gives the focus to that button.
  struct Way {
    std::function<void()> close;
    QWidget* focusAfter;
  } ways[] = {{[] { Form2->close(); }, Form2->CheckBox43},
              {[] { QTest::mouseClick(Form2->Button12, Qt::LeftButton); }, Form2->Button12}};
  // Both ways run on the same dialog, so the ticks, the count and the place have to survive two
  // closings in a row. Form2 is used again after each one, so closing may hide it but not delete
  // it.
  for (const Way& way : ways) {
    // Sets a known start for each round; without it the second would begin with whatever focus the
    // first had left.
    Form2->CheckBox43->setFocus();
    way.close();
    ASSERT_FALSE(Form2->isVisible());
    Form1->N3->Click();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form2, 5000));
    EXPECT_EQ(Ticks(), kStartTicks + QStringLiteral("ー゛゜（）"));
    EXPECT_EQ(Form2->UpDown1->Position(), 25);
    EXPECT_EQ(Form2->Label2->Caption(), QStringLiteral("25"));
    EXPECT_EQ(QApplication::focusWidget(), way.focusAfter);
    EXPECT_EQ(Form2->pos(), QPoint(10, 20));
  }
}

TEST_F(Dialogs, SettingsFirstShowCentredOverTheMainWindow) {
  Form1->N3->Click();
  const QPoint mainCentre = Form1->frameGeometry().center();
  const QPoint centre = Form2->frameGeometry().center();
  // QRect::center() rounds to whole pixels, so windows of odd and even size can differ by one even
  // when centred.
  EXPECT_LE(std::abs(centre.x() - mainCentre.x()), 1);
  EXPECT_LE(std::abs(centre.y() - mainCentre.y()), 1);
  EXPECT_TRUE(Form2->windowFlags() & Qt::Dialog);
  // Equal limits mean that the dialog cannot be resized.
  EXPECT_EQ(Form2->minimumSize(), Form2->maximumSize());
}

TEST_F(Dialogs, AboutShowsTitleAndVersionWithTheFocusOnClose) {
  Form1->N2->Click();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form3, 5000));
  EXPECT_EQ(QApplication::focusWidget(), Form3->Button1);
  EXPECT_EQ(Form3->Label1->Caption(), QStringLiteral("かなとん"));
  // Only that there is a version text, so that a new version does not break the test.
  EXPECT_FALSE(Form3->Label2->Caption().isEmpty());
  EXPECT_TRUE(Form3->Label1->font().bold());
  // pixelSize() gives -1 for a font set in points, so this also holds the title to a size in
  // pixels, whatever the screen's resolution.
  EXPECT_EQ(Form3->Label1->font().pixelSize(), 32);
  EXPECT_EQ(Form3->Button1->text(), QStringLiteral("閉じる(&C)"));
  EXPECT_EQ(Form3->Button1->geometry(), QRect(91, 112, 75, 25));
  EXPECT_EQ(Form3->GroupBox1->geometry(), QRect(8, 8, 241, 97));
  EXPECT_EQ(Form3->Label1->pos(), QPoint(8, 16));
  EXPECT_EQ(Form3->Label2->pos(), QPoint(176, 48));
  // Catches text that outgrows the box: Label2 starts at 176 in a box 241 wide, which leaves it 65
  // pixels.
  for (vcl::TLabel* label : {Form3->Label1, Form3->Label2})
    EXPECT_TRUE(Form3->GroupBox1->rect().contains(label->geometry())) << label->objectName().toStdString();
  // The close button is the only control that takes the focus.
  int focusable = 0;
  // With the focus found on Button1 above, a count of one means that it is that button.
  for (QWidget* w : Form3->findChildren<QWidget*>())
    if (w->focusPolicy() != Qt::NoFocus) ++focusable;
  EXPECT_EQ(focusable, 1);
}

struct AboutCloseCase {
  const char* name;
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
  bool closes;
};

void PrintTo(const AboutCloseCase& c, std::ostream* out) { *out << c.name; }

class AboutKeys : public Dialogs, public ::testing::WithParamInterface<AboutCloseCase> {};

TEST_P(AboutKeys, RightAfterOpening) {
  const AboutCloseCase& c = GetParam();
  Form1->N2->Click();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form3, 5000));
  SendKey(Form3, c.key, c.modifiers);
  // A close may come late, after the press animation, so it is waited for; that nothing closes can
  // only be seen once that time has passed.
  if (c.closes) {
    EXPECT_TRUE(QTest::qWaitFor([] { return !Form3->isVisible(); }, 2000));
  } else {
    ASSERT_TRUE(vcl::testing::PassTimers(200));  // longer than an accelerator's press animation
    EXPECT_TRUE(Form3->isVisible());
  }
}

INSTANTIATE_TEST_SUITE_P(Table, AboutKeys,
                         ::testing::Values(AboutCloseCase{"Enter", Qt::Key_Return, Qt::NoModifier, true},
                                           AboutCloseCase{"Space", Qt::Key_Space, Qt::NoModifier, true},
                                           AboutCloseCase{"AltC", Qt::Key_C, Qt::AltModifier, true},
                                           AboutCloseCase{"EscDoesNothing", Qt::Key_Escape, Qt::NoModifier, false}),
                         [](const ::testing::TestParamInfo<AboutCloseCase>& info) { return std::string(info.param.name); });

TEST_F(Dialogs, AboutShowsAgainWhereItWasMoved) {
  Form1->N2->Click();
  // Moved away from its first place, so that centring it again on the second opening would show.
  Form3->move(40, 30);
  QTest::mouseClick(Form3->Button1, Qt::LeftButton);
  ASSERT_FALSE(Form3->isVisible());
  Form1->N2->Click();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form3, 5000));
  EXPECT_EQ(Form3->pos(), QPoint(40, 30));
  EXPECT_EQ(QApplication::focusWidget(), Form3->Button1);
}

}  // namespace
