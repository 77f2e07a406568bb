// The exercise handlers of the main window: start, poll, stop, reveal,
// the window's and the answer box's keys.
#include <QApplication>
#include <QGuiApplication>
#include <string>

#include "kanaton/about.h"
#include "kanaton/exercise.h"
#include "kanaton/gojuuon.h"
#include "kanaton/marking.h"
#include "kanaton/sendtext.h"
#include "kanaton/wabun.h"
#include "tonekey.h"
#include "vcl/codepage.h"
#include "vcl/keys.h"

namespace {

// Practice modes, the items of RadioGroup1.
constexpr int kRandomKana = 0;
constexpr int kDirectInput = 2;

}  // namespace

// Start: puts the window into its playing state, draws the exercise, turns
// it into the send text and hands that to tonekey. The poll (switched on
// first, so every way out of here ends in idle) takes the window back.
void TForm1::BitBtn2Click(QObject*) {
  Memo1->Clear();
  Timer1->SetEnabled(true);
  SetLockedControlsEnabled(false);
  vcl::SetEnabled(BitBtn3, true);
  vcl::SetEnabled(Button3, false);
  PracticeText.clear();

  if (RadioGroup1->ItemIndex() == kRandomKana) {
    KanaSet.clear();
    for (const vcl::TCheckBox* box : Form2->KanaBoxes()) {
      if (box->Checked()) KanaSet += vcl::QStringToAnsi(box->text());
    }
    PracticeText = kanaton::DrawRandomKana(KanaSet, Form2->UpDown1->Position());
  } else {
    // Phrase practice and direct-input practice draw alike.
    kanaton::DrawPhrase(PhraseFileName, LineCount, PracticeText);
  }

  PracticeLength = kanaton::PracticeLengthOf(PracticeText);
  const std::string sendText = kanaton::BuildSendText(PracticeText, PracticeLength, CheckBox1->Checked());
  // A refusal (busy during a teardown, no device) plays nothing; the poll
  // then finds the flag down and returns to idle as after a message.
  StartCW(ToneFrequency, TrackBar1->Position(), SpeedValue, sendText.c_str(), 100);
}

// Poll: once tonekey's teardown has ended, back to idle with the answer
// button or the answer box ready.
void TForm1::Timer1Timer(QObject*) {
  if (GetState() != 0) return;

  SetLockedControlsEnabled(true);
  vcl::SetEnabled(BitBtn3, false);
  vcl::SetEnabled(Button3, true);

  // The settings dialog or the about box may be in front: the main window
  // takes the focus back from them, but never from a modal box of its own
  // (an error box that the start raised, a message, a file dialog), whose
  // loop runs these ticks, nor from another program. The control below
  // still gets the main window's focus, for when the window is active again.
  const QWidget* active = QApplication::activeWindow();
  const bool fromDialog = active == Form2 || active == Form3;
  if (fromDialog && QApplication::activeModalWidget() == nullptr) {
    if (QGuiApplication::platformName() != QStringLiteral("offscreen")) raise();
    activateWindow();
  }
  if (RadioGroup1->ItemIndex() == kDirectInput)
    Edit1->setFocus(Qt::OtherFocusReason);
  else
    Button3->setFocus(Qt::OtherFocusReason);

  Timer1->SetEnabled(false);
}

// Stop: cuts the message short; tonekey's teardown clears its busy flag a
// little later. The answer button stays as the start left it.
void TForm1::BitBtn3Click(QObject*) {
  StopCW();
  SetLockedControlsEnabled(true);
  vcl::SetEnabled(BitBtn3, false);
  Timer1->SetEnabled(false);
}

// Esc while the window itself has the focus and a message plays stops it.
void TForm1::FormKeyPress(QObject*, char& Key) {
  if (Key == vcl::VK_ESCAPE && GetState() == 1) {
    Key = 0;
    BitBtn3Click(BitBtn3);
  }
}

// Reveal: the practice text goes into the memo as one line.
void TForm1::Button3Click(QObject*) {
  Memo1->Add(vcl::AnsiToQString(PracticeText));
  PracticeText.clear();
  vcl::SetEnabled(Button3, false);
}

// The file-name label opens the phrase editor while nothing plays.
void TForm1::Label12DblClick(QObject*) {
  if (GetState() == 0) dat1->Click();
}

// Enter in the answer box: starts the next exercise when the box is empty,
// is swallowed while a message plays, and marks the answer otherwise. Each
// test reads the busy flag anew. An Enter that ends an input-method
// composition never gets here: the box keeps it for the composition.
void TForm1::Edit1KeyPress(QObject*, char& Key) {
  if (Key == vcl::VK_RETURN && GetState() == 0 && Edit1->Text().isEmpty()) {
    Key = 0;
    // Clicked whether or not the start button is enabled yet: the poll may
    // not have seen the end of the last message.
    BitBtn2->Click();
    return;
  }
  if (Key == vcl::VK_RETURN && GetState() == 1) {
    Key = 0;
    return;
  }
  if (Key == vcl::VK_RETURN && GetState() == 0 && !Edit1->Text().isEmpty()) {
    Key = 0;
    const std::string answer = vcl::QStringToAnsi(Edit1->Text());
    for (const std::string& line : kanaton::MarkingLines(PracticeText, answer)) Memo1->Add(vcl::AnsiToQString(line));
    Edit1->SetText(QString());
    PracticeText.clear();
  }
}
