// The random-kana settings dialog.
#include "kanaton/gojuuon.h"

#include <string_view>
#include <vector>

#include "vcl/events.h"

// Lays out 53 kana check boxes in 11 rows, each row with a button that ticks or clears it, plus a
// button for the whole set and an up-down for the exercise length. The constructor fills two views
// of the same boxes: kanaBoxes_ as one run and rowBoxes_ by row. The row buttons and the
// select-all button go through Toggle, which treats ヰ and ヱ apart. kRows, the table of box members
// and the table of row buttons are matched by position, so they must stay in the same order.
TForm2* Form2 = nullptr;

namespace {

// Kana of the boxes in kana set order, row by row.
const char16_t* const kRows[11] = {
    u"アイウエオ", u"カキクケコ", u"サシスセソ", u"タチツテト", u"ナニヌネノ", u"ハヒフヘホ",
    u"マミムメモ", u"ヤヰユヱヨ", u"ラリルレロ", u"ワヲン",     u"ー゛゜（）",
};

}  // namespace

TForm2::TForm2() : vcl::TForm(QStringLiteral("乱文設定"), 412, 236, true) {
  setObjectName(QStringLiteral("Form2"));
  QWidget* client = Client();

  // The loop below reaches the named members through these addresses, so slot i must belong to the
  // i-th kana of kRows: ten rows of five and one of three make 53.
  vcl::TCheckBox** boxes[53] = {
      &CheckBox1,  &CheckBox2,  &CheckBox3,  &CheckBox4,  &CheckBox5,  &CheckBox6,  &CheckBox7,  &CheckBox8,
      &CheckBox9,  &CheckBox10, &CheckBox11, &CheckBox12, &CheckBox13, &CheckBox14, &CheckBox15, &CheckBox16,
      &CheckBox17, &CheckBox18, &CheckBox19, &CheckBox20, &CheckBox21, &CheckBox22, &CheckBox23, &CheckBox24,
      &CheckBox25, &CheckBox26, &CheckBox27, &CheckBox28, &CheckBox29, &CheckBox30, &CheckBox31, &CheckBox32,
      &CheckBox33, &CheckBox34, &CheckBox35, &CheckBox36, &CheckBox37, &CheckBox38, &CheckBox39, &CheckBox40,
      &CheckBox41, &CheckBox42, &CheckBox43, &CheckBox44, &CheckBox45, &CheckBox46, &CheckBox47, &CheckBox48,
      &CheckBox51, &CheckBox52, &CheckBox53, &CheckBox54, &CheckBox55};
  vcl::TButton** rowButtons[11] = {&Button1, &Button2, &Button3, &Button4, &Button5, &Button6,
                                   &Button7, &Button8, &Button9, &Button10, &Button11};

  int index = 0;
  for (int row = 0; row < 11; ++row) {
    const bool rightBlock = row >= 6;
    // Rows 0 to 5 fill the left block and rows 6 to 10 the right, 24 pixels apart: row 7 gets top
    // 24 + 24 * 1 = 48 and left edge 224.
    const int top = 24 + 24 * (rightBlock ? row - 6 : row);
    const int buttonLeft = rightBlock ? 224 : 8;
    *rowButtons[row] = new vcl::TButton(client, QStringLiteral("Button%1").arg(row + 1), QString());
    (*rowButtons[row])->setGeometry(buttonLeft, top, 17, 17);
    const std::u16string_view kana(kRows[row]);
    for (std::size_t column = 0; column < kana.size(); ++column, ++index) {
      // Index 47 (ン) gives CheckBox48, index 48 (ー) gives CheckBox51 and index 52 gives
      // CheckBox55.
      const int number = index < 48 ? index + 1 : index + 3;  // 49 and 50 are not used
      auto* box = new vcl::TCheckBox(client, QStringLiteral("CheckBox%1").arg(number),
                                     QString(QChar(kana[column])));
      box->setGeometry(buttonLeft + 24 + 32 * static_cast<int>(column), top, 33, 17);
      *boxes[index] = box;
      kanaBoxes_[index] = box;
      rowBoxes_[row].push_back(box);
    }
  }
  // Ticked at start: all but ヰ, ヱ and the five signs.
  for (vcl::TCheckBox* box : kanaBoxes_) box->SetChecked(true);
  // Row 7 starts at index 35, so ヰ is index 36, CheckBox37, and ヱ is index 38, CheckBox39. Toggle
  // names the same two members.
  CheckBox37->SetChecked(false);
  CheckBox39->SetChecked(false);
  for (vcl::TCheckBox* box : rowBoxes_[10]) box->SetChecked(false);

  // At start 46 of the 51 ordinary boxes are ticked, the five signs being off, so the first click
  // ticks those signs and the second clears all 53.
  BitBtn1 = new vcl::TBitBtn(client, QStringLiteral("BitBtn1"), QStringLiteral("全選択／全解除 (&A)"), vcl::TBitBtnKind::bkOK);
  BitBtn1->setGeometry(256, 152, 147, 25);
  SetDefaultButton(BitBtn1);

  Button12 = new vcl::TButton(client, QStringLiteral("Button12"), QStringLiteral("閉じる(&C)"));
  Button12->setGeometry(8, 200, 57, 25);

  Label1 = new vcl::TLabel(client, QStringLiteral("Label1"), QStringLiteral("練習文字数"));
  Label1->PlaceAt(294, 197);
  Label2 = new vcl::TLabel(client, QStringLiteral("Label2"), QStringLiteral("20"));
  Label2->setFont(vcl::MakeFont(QStringLiteral("Arial Black"), 13));
  Label2->PlaceRightEdge(349, 210);
  Label3 = new vcl::TLabel(client, QStringLiteral("Label3"), QStringLiteral("文字"));
  Label3->PlaceAt(352, 216);
  // Runs from 5 to 950 in steps of 5 and starts at 20. The text of Label2 above has to match that
  // start, because it is only rewritten on a click.
  UpDown1 = new vcl::TUpDown(client, QStringLiteral("UpDown1"), 5, 950, 5, 20);
  UpDown1->setGeometry(384, 200, 16, 24);

  // Tab order: the boxes in kana set order, each row button after its row,
  // but the buttons of the rows paired サ/タ, ナ/ハ, マ/ヤ and ワ/signs after
  // the pair's second row; then BitBtn1 and Button12.
  std::vector<QWidget*> chain;
  auto addRow = [&](int row) { chain.insert(chain.end(), rowBoxes_[row].begin(), rowBoxes_[row].end()); };
  auto addButton = [&](int row) { chain.push_back(*rowButtons[row]); };
  addRow(0), addButton(0);
  addRow(1), addButton(1);
  addRow(2), addRow(3), addButton(2), addButton(3);
  addRow(4), addRow(5), addButton(4), addButton(5);
  addRow(6), addRow(7), addButton(6), addButton(7);
  addRow(8), addButton(8);
  addRow(9), addRow(10), addButton(9), addButton(10);
  chain.push_back(BitBtn1);
  chain.push_back(Button12);
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) QWidget::setTabOrder(chain[i], chain[i + 1]);

  using Handler = void (TForm2::*)(QObject*);
  // Entry i must handle row i, the same order as rowButtons.
  const Handler rowHandlers[11] = {&TForm2::Button1Click, &TForm2::Button2Click, &TForm2::Button3Click,
                                   &TForm2::Button4Click, &TForm2::Button5Click, &TForm2::Button6Click,
                                   &TForm2::Button7Click, &TForm2::Button8Click, &TForm2::Button9Click,
                                   &TForm2::Button10Click, &TForm2::Button11Click};
  for (int row = 0; row < 11; ++row) {
    vcl::TButton* button = *rowButtons[row];
    const Handler handler = rowHandlers[row];
    // button and handler are captured by value, as both locals end with each pass of the loop
    // while the connection lives on.
    vcl::OnEvent(button, &QPushButton::clicked, this, [this, button, handler] { (this->*handler)(button); });
  }
  vcl::OnEvent(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(BitBtn1); });
  vcl::OnEvent(UpDown1, &vcl::TUpDown::Click, this, [this](vcl::TUDBtnType b) { UpDown1Click(UpDown1, b); });
  vcl::OnEvent(Button12, &QPushButton::clicked, this, [this] { Button12Click(Button12); });
}

// If every box but ヰ and ヱ is ticked, untick every box; otherwise tick
// every box but ヰ and ヱ. So ヰ and ヱ are never tested or ticked by a
// toggle, only cleared with the boxes around them.
void TForm2::Toggle(const std::vector<vcl::TCheckBox*>& boxes) {
  // ヰ and ヱ are left out here so that their usual unticked state does not make a full row look
  // incomplete.
  std::vector<vcl::TCheckBox*> ordinary;
  for (vcl::TCheckBox* box : boxes)
    if (box != CheckBox37 && box != CheckBox39) ordinary.push_back(box);
  bool all = true;
  for (vcl::TCheckBox* box : ordinary) all = all && box->Checked();
  if (all) {
    // Clearing goes over boxes, not ordinary: with ヤ, ユ and ヨ ticked, the row button also clears a
    // ヰ ticked by hand. With ヤ missing, it ticks the three and leaves ヰ as it is.
    for (vcl::TCheckBox* box : boxes) box->SetChecked(false);
  } else {
    for (vcl::TCheckBox* box : ordinary) box->SetChecked(true);
  }
}

void TForm2::Button1Click(QObject*) { Toggle(rowBoxes_[0]); }
void TForm2::Button2Click(QObject*) { Toggle(rowBoxes_[1]); }
void TForm2::Button3Click(QObject*) { Toggle(rowBoxes_[2]); }
void TForm2::Button4Click(QObject*) { Toggle(rowBoxes_[3]); }
void TForm2::Button5Click(QObject*) { Toggle(rowBoxes_[4]); }
void TForm2::Button6Click(QObject*) { Toggle(rowBoxes_[5]); }
void TForm2::Button7Click(QObject*) { Toggle(rowBoxes_[6]); }
void TForm2::Button8Click(QObject*) { Toggle(rowBoxes_[7]); }  // the ヤ row, with ヰ and ヱ
void TForm2::Button9Click(QObject*) { Toggle(rowBoxes_[8]); }
void TForm2::Button10Click(QObject*) { Toggle(rowBoxes_[9]); }
void TForm2::Button11Click(QObject*) { Toggle(rowBoxes_[10]); }

// Select all / clear all.
void TForm2::BitBtn1Click(QObject*) { Toggle(std::vector<vcl::TCheckBox*>(kanaBoxes_.begin(), kanaBoxes_.end())); }

void TForm2::UpDown1Click(QObject*, vcl::TUDBtnType) { Label2->SetCaption(QString::number(UpDown1->Position())); }

void TForm2::Button12Click(QObject*) { Close(); }
