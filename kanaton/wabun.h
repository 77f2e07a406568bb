// The main window (module wabun) and the trainer state that the handlers of
// every window share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vcl/controls.h"
#include "vcl/dialogs.h"
#include "vcl/forms.h"

// Trainer state. Strings hold code page 932 bytes, except PhraseFileName,
// which is a path as the file system spells it.
extern std::string PhraseFileName;  // current phrase file; "sample.ktp" at start
extern std::int32_t SpeedValue;     // characters per minute: 5 x wpm of UpDown1
extern std::int32_t ToneFrequency;  // Hz: position of UpDown2
extern std::string PracticeText;    // the current exercise
extern std::string KanaSet;         // ticked kana of the random-kana settings, 2 bytes each
extern std::int32_t PracticeLength; // byte length of PracticeText div 2

class TForm1 : public vcl::TForm {
  Q_OBJECT

 public:
  TForm1();
  ~TForm1() override;

  // Controls, in the layout's order.
  vcl::TBevel* Bevel1;
  vcl::TLabel* Label12;
  vcl::TMemo* Memo1;
  vcl::TCheckBox* CheckBox1;
  vcl::TButton* Button3;
  vcl::TEdit* Edit1;
  vcl::TLabel* Label13;
  vcl::TTrackBar* TrackBar1;
  vcl::TBitBtn* BitBtn1;
  vcl::TRadioGroup* RadioGroup1;
  vcl::TGroupBox* GroupBox1;
  vcl::TLabel* Label6;
  vcl::TLabel* Label5;
  vcl::TLabel* Label3;
  vcl::TUpDown* UpDown1;
  vcl::TLabel* Label8;
  vcl::TLabel* Label7;
  vcl::TLabel* Label4;
  vcl::TUpDown* UpDown2;
  vcl::TBitBtn* BitBtn2;
  vcl::TBitBtn* BitBtn3;

  // Main menu.
  QMenuBar* MainMenu1;
  QMenu* File1;
  vcl::TMenuItem* N3;
  vcl::TMenuItem* N4;
  vcl::TMenuItem* N5;
  vcl::TMenuItem* Open1;
  vcl::TMenuItem* dat1;
  vcl::TMenuItem* N1;
  vcl::TMenuItem* Exit1;
  QMenu* Help1;
  vcl::TMenuItem* N2;

  // Components without a place on screen.
  vcl::TTimer* Timer1;
  vcl::TOpenDialog* OpenDialog1;

  // Fields of the trainer state. Public: the module's other files and the
  // phrase editor (TForm4) read and write them.
  std::int32_t LineCount = 0;  // lines of the current phrase file
  bool NewFileMode = false;    // the phrase editor holds a new, unnamed file

  // Handlers (this file's module).
  void FormCreate(QObject* Sender);
  void UpDown1Click(QObject* Sender, vcl::TUDBtnType Button);
  void UpDown2Click(QObject* Sender, vcl::TUDBtnType Button);
  void RadioGroup1Click(QObject* Sender);
  void N3Click(QObject* Sender);
  void N2Click(QObject* Sender);
  void Exit1Click(QObject* Sender);

  // Handlers of the exercise (wabun_exercise.cpp).
  void BitBtn2Click(QObject* Sender);
  void Timer1Timer(QObject* Sender);
  void BitBtn3Click(QObject* Sender);
  void FormKeyPress(QObject* Sender, char& Key);
  void Button3Click(QObject* Sender);
  void Label12DblClick(QObject* Sender);
  void Edit1KeyPress(QObject* Sender, char& Key);

  // Handlers of the phrase files (wabun_phrase.cpp).
  void Open1Click(QObject* Sender);
  void dat1Click(QObject* Sender);
  void N5Click(QObject* Sender);

  // Counts the lines of the named file into LineCount; throws the I/O error
  // (vcl::EInOutError) when the file cannot be opened or read.
  void CountLines(const std::string& fileName);

  // Enables or disables the locked controls, in this order: N5, Open1,
  // dat1, UpDown1, UpDown2, Label3, Label4, Label5, Label7, CheckBox1,
  // RadioGroup1, Label13, TrackBar1, BitBtn2. A focused control that is
  // disabled leaves the focus with the window.
  void SetLockedControlsEnabled(bool enabled);
  // The locked controls in that order (widgets and menu entries).
  std::vector<QObject*> LockedControls() const;
};

extern TForm1* Form1;
