// The main window (module wabun) and the trainer state that the handlers of
// every window share.
#pragma once

#include <QMenu>
#include <QMenuBar>
#include <QString>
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

// The file-name part of a path (after the last '/'), as display text.
QString FileNamePart(const std::string& path);

class TForm1 : public vcl::TForm {
  Q_OBJECT

 public:
  TForm1();
  ~TForm1() override;

  // Controls, in the layout's order.
  vcl::TBevel* Bevel1;            // the line under the menu bar
  vcl::TLabel* Label12;           // the current phrase file's name; a double click opens the editor
  vcl::TMemo* Memo1;              // revealed exercises and marked answers
  vcl::TCheckBox* CheckBox1;      // "HR HR [ホレ] ・・・[ラタ]": send the start and end signals
  vcl::TButton* Button3;          // "解 答 (&A)", the answer button
  vcl::TEdit* Edit1;              // the answer box of direct-input practice, over Button3
  vcl::TLabel* Label13;           // "音量"
  vcl::TTrackBar* TrackBar1;      // the volume, 1..127
  vcl::TBitBtn* BitBtn1;          // "閉じる(&C)": quits
  vcl::TRadioGroup* RadioGroup1;  // the practice mode: random kana, phrase, direct input
  vcl::TGroupBox* GroupBox1;      // holds the speed and frequency labels and up-downs
  vcl::TLabel* Label6;            // "速度"
  vcl::TLabel* Label5;            // the speed in wpm
  vcl::TLabel* Label3;            // "wpm"
  vcl::TUpDown* UpDown1;          // the speed, 5..60 wpm
  vcl::TLabel* Label8;            // "周波数"
  vcl::TLabel* Label7;            // the tone frequency in Hz
  vcl::TLabel* Label4;            // "Hz"
  vcl::TUpDown* UpDown2;          // the tone frequency, 300..1500 Hz in steps of 50
  vcl::TBitBtn* BitBtn2;          // "開始(&S)", the start button
  vcl::TBitBtn* BitBtn3;          // "停止(&P)", the stop button

  // Main menu.
  QMenuBar* MainMenu1;
  QMenu* File1;           // "ファイル(&F)"
  vcl::TMenuItem* N3;     // "乱文設定(&R)": the random-kana settings dialog
  vcl::TMenuItem* N4;     // separator
  vcl::TMenuItem* N5;     // "定型文を新規作成(&N)": the editor on a new phrase file
  vcl::TMenuItem* Open1;  // "定型文を開く(&O)": another phrase file becomes current
  vcl::TMenuItem* dat1;   // "定型文を編集(&E)": the editor on the current phrase file
  vcl::TMenuItem* N1;     // separator
  vcl::TMenuItem* Exit1;  // "終了(&Z)": quits
  QMenu* Help1;           // "ヘルプ(&H)"
  vcl::TMenuItem* N2;     // "カナトンについて(&W)": the about box

  // Components without a place on screen.
  vcl::TTimer* Timer1;            // the poll while an exercise plays, every 150 ms
  vcl::TOpenDialog* OpenDialog1;  // chooses the phrase file to open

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

  // Makes fileName the current phrase file: PhraseFileName, its lineCount
  // and Label12, which shows the file-name part.
  void SetCurrentFile(const std::string& fileName, std::int32_t lineCount);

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

 private:
  // The constructor's steps, in this order.
  void CreateControls();
  void CreateMenus();
  void CreateComponents();
  void ChainTabOrder();
  void ConnectEvents();
};

extern TForm1* Form1;
