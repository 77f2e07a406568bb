// The random-kana settings dialog (module gojuuon): which kana an exercise
// may draw and how many it draws.
#pragma once

#include <array>
#include <vector>

#include "vcl/controls.h"
#include "vcl/forms.h"

class TForm2 : public vcl::TForm {
  Q_OBJECT

 public:
  TForm2();

  // The 53 kana boxes; numbers 49 and 50 are not used.
  vcl::TCheckBox *CheckBox1, *CheckBox2, *CheckBox3, *CheckBox4, *CheckBox5;          // ア row
  vcl::TCheckBox *CheckBox6, *CheckBox7, *CheckBox8, *CheckBox9, *CheckBox10;         // カ row
  vcl::TCheckBox *CheckBox11, *CheckBox12, *CheckBox13, *CheckBox14, *CheckBox15;     // サ row
  vcl::TCheckBox *CheckBox16, *CheckBox17, *CheckBox18, *CheckBox19, *CheckBox20;     // タ row
  vcl::TCheckBox *CheckBox21, *CheckBox22, *CheckBox23, *CheckBox24, *CheckBox25;     // ナ row
  vcl::TCheckBox *CheckBox26, *CheckBox27, *CheckBox28, *CheckBox29, *CheckBox30;     // ハ row
  vcl::TCheckBox *CheckBox31, *CheckBox32, *CheckBox33, *CheckBox34, *CheckBox35;     // マ row
  vcl::TCheckBox *CheckBox36, *CheckBox37, *CheckBox38, *CheckBox39, *CheckBox40;     // ヤ ヰ ユ ヱ ヨ
  vcl::TCheckBox *CheckBox41, *CheckBox42, *CheckBox43, *CheckBox44, *CheckBox45;     // ラ row
  vcl::TCheckBox *CheckBox46, *CheckBox47, *CheckBox48;                               // ワ ヲ ン
  vcl::TCheckBox *CheckBox51, *CheckBox52, *CheckBox53, *CheckBox54, *CheckBox55;     // ー ゛ ゜ （ ）

  // Row buttons, one at the left end of each row.
  vcl::TButton *Button1, *Button2, *Button3, *Button4, *Button5, *Button6;
  vcl::TButton *Button7, *Button8, *Button9, *Button10, *Button11;
  vcl::TBitBtn* BitBtn1;  // "全選択／全解除 (&A)", the default button
  vcl::TUpDown* UpDown1;  // practice character count 5..950, step 5
  vcl::TLabel* Label1;    // "練習文字数"
  vcl::TLabel* Label2;    // the count
  vcl::TLabel* Label3;    // "文字"
  vcl::TButton* Button12; // "閉じる(&C)"

  // The 53 boxes in kana set order; each box's caption is its kana.
  const std::array<vcl::TCheckBox*, 53>& KanaBoxes() const { return kanaBoxes_; }

  void Button1Click(QObject* Sender);
  void Button2Click(QObject* Sender);
  void Button3Click(QObject* Sender);
  void Button4Click(QObject* Sender);
  void Button5Click(QObject* Sender);
  void Button6Click(QObject* Sender);
  void Button7Click(QObject* Sender);
  void Button8Click(QObject* Sender);
  void Button9Click(QObject* Sender);
  void Button10Click(QObject* Sender);
  void Button11Click(QObject* Sender);
  void BitBtn1Click(QObject* Sender);
  void UpDown1Click(QObject* Sender, vcl::TUDBtnType Button);
  void Button12Click(QObject* Sender);

 private:
  // Ticks or unticks boxes together, as a row button or BitBtn1 does.
  void Toggle(const std::vector<vcl::TCheckBox*>& boxes);

  std::array<vcl::TCheckBox*, 53> kanaBoxes_{};
  std::array<std::vector<vcl::TCheckBox*>, 11> rowBoxes_;  // the boxes of each row button
};

extern TForm2* Form2;
