// The main window: its controls, menus and timer, start-up's creation
// handler, the speed and frequency up-downs, the mode switch and quitting.
#include "kanaton/wabun.h"

#include <QFile>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "kanaton/about.h"
#include "kanaton/gojuuon.h"
#include "vcl/events.h"
#include "vcl/random.h"
#include "vcl/textfile.h"

// Builds the main window and holds the trainer state that the windows share as globals. The
// constructor creates controls, menus and components, then wires them to handlers; FormCreate
// afterwards sets the state from the controls' start positions and counts the default phrase file.
// From then on the up-down handlers keep SpeedValue and ToneFrequency in step with the controls,
// while SetCurrentFile and CountLines track the current file. SetLockedControlsEnabled switches a
// fixed set of controls as one group.
std::string PhraseFileName;
std::int32_t SpeedValue = 0;
std::int32_t ToneFrequency = 0;
std::string PracticeText;
std::string KanaSet;
std::int32_t PracticeLength = 0;

TForm1* Form1 = nullptr;

TForm1::TForm1() : vcl::TForm(QStringLiteral("かなとん"), 442, 310, false) {
  setObjectName(QStringLiteral("Form1"));
  // The order matters: the tab chain and the event connections use pointers that the three
  // creation steps set, so both come after them.
  CreateControls();
  CreateMenus();
  CreateComponents();
  ChainTabOrder();
  ConnectEvents();
  move(330, 54);
}

TForm1::~TForm1() = default;

void TForm1::CreateControls() {
  QWidget* client = Client();

  Bevel1 = new vcl::TBevel(client, QStringLiteral("Bevel1"));
  Bevel1->setGeometry(0, 0, 449, 9);

  Label12 = new vcl::TLabel(client, QStringLiteral("Label12"), QStringLiteral("sample.ktp"));
  {
    QPalette palette = Label12->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 128));  // navy
    Label12->setPalette(palette);
  }
  // Anchors the right end at 424, about the right side of Memo1 (16 + 409 = 425), so that longer
  // file names grow to the left.
  Label12->PlaceRightEdge(366 + 58, 8);

  Memo1 = new vcl::TMemo(client, QStringLiteral("Memo1"));
  Memo1->setFont(vcl::MakeFont(QStringLiteral("FixedSys"), 19));
  Memo1->setGeometry(16, 24, 409, 137);

  CheckBox1 = new vcl::TCheckBox(client, QStringLiteral("CheckBox1"), QStringLiteral("HR HR [ホレ] ・・・[ラタ]"));
  CheckBox1->setGeometry(16, 173, 145, 17);

  Button3 = new vcl::TButton(client, QStringLiteral("Button3"), QStringLiteral("解 答 (&A)"));
  Button3->setGeometry(168, 169, 257, 25);
  Button3->setEnabled(false);

  Edit1 = new vcl::TEdit(client, QStringLiteral("Edit1"));
  Edit1->setFont(vcl::MakeFont(QStringLiteral("FixedSys"), 19));
  Edit1->setGeometry(168, 168, 257, 26);
  Edit1->SetImeMode(vcl::TImeMode::imKata);
  // Takes the same place as Button3, so only one of the two should be visible. It starts hidden,
  // matching mode 0 selected below; RadioGroup1Click swaps them.
  Edit1->setVisible(false);

  Label13 = new vcl::TLabel(client, QStringLiteral("Label13"), QStringLiteral("音量"));
  Label13->PlaceAt(11, 224);

  TrackBar1 = new vcl::TTrackBar(client, QStringLiteral("TrackBar1"), 1, 127, 64);
  TrackBar1->setGeometry(8, 240, 97, 25);

  BitBtn1 = new vcl::TBitBtn(client, QStringLiteral("BitBtn1"), QStringLiteral("閉じる(&C)"), vcl::TBitBtnKind::bkClose);
  BitBtn1->setGeometry(16, 272, 81, 25);

  // The order of the captions sets the mode numbers: 0 random kana, 1 phrase, 2 direct input.
  // RadioGroup1Click tests for 2 and the phrase editor selects 1 after a save.
  RadioGroup1 = new vcl::TRadioGroup(client, QStringLiteral("RadioGroup1"), QStringLiteral("練習モード"),
                                     {QStringLiteral("乱文練習"), QStringLiteral("定型文練習"), QStringLiteral("直接入力練習")});
  RadioGroup1->setGeometry(112, 208, 113, 89);
  RadioGroup1->SetItemIndex(0);  // before the handler is connected: no event

  GroupBox1 = new vcl::TGroupBox(client, QStringLiteral("GroupBox1"));
  GroupBox1->setGeometry(232, 208, 113, 89);

  const QFont valueFont = vcl::MakeFont(QStringLiteral("Arial Black"), 13);
  Label6 = new vcl::TLabel(GroupBox1, QStringLiteral("Label6"), QStringLiteral("速度"));
  Label6->PlaceAt(8, 14);
  // This text and the "800" of Label7 repeat the start positions of the up-downs, because the
  // labels are only rewritten on a click.
  Label5 = new vcl::TLabel(GroupBox1, QStringLiteral("Label5"), QStringLiteral("20"));
  Label5->setFont(valueFont);
  Label3 = new vcl::TLabel(GroupBox1, QStringLiteral("Label3"), QStringLiteral("wpm"));
  Label3->PlaceAt(56, 27);
  // The numbers are lowest, highest, step and start: 5 to 60 wpm by 1, from 20.
  UpDown1 = new vcl::TUpDown(GroupBox1, QStringLiteral("UpDown1"), 5, 60, 1, 20);
  UpDown1->setGeometry(88, 19, 16, 24);
  Label8 = new vcl::TLabel(GroupBox1, QStringLiteral("Label8"), QStringLiteral("周波数"));
  Label8->PlaceAt(8, 49);
  Label7 = new vcl::TLabel(GroupBox1, QStringLiteral("Label7"), QStringLiteral("800"));
  Label7->setFont(valueFont);
  Label4 = new vcl::TLabel(GroupBox1, QStringLiteral("Label4"), QStringLiteral("Hz"));
  Label4->PlaceAt(64, 66);
  UpDown2 = new vcl::TUpDown(GroupBox1, QStringLiteral("UpDown2"), 300, 1500, 50, 800);
  UpDown2->setGeometry(88, 56, 16, 24);
  // The value labels keep their right edges; they end just before the unit.
  Label5->PlaceRightEdge(Label3->x() - 2, 22);
  // Label4 starts at 64, so the value ends at 62; Label5 likewise ends at 54, before Label3 at 56.
  // The unit labels must be placed first.
  Label7->PlaceRightEdge(Label4->x() - 2, 60);

  BitBtn2 = new vcl::TBitBtn(client, QStringLiteral("BitBtn2"), QStringLiteral("開始(&S)"));
  BitBtn2->SetGlyph(vcl::TBitBtn::DrawGlyph(vcl::TBitBtn::Glyph::Play, false),
                    vcl::TBitBtn::DrawGlyph(vcl::TBitBtn::Glyph::Play, true));
  BitBtn2->setGeometry(360, 240, 75, 25);

  BitBtn3 = new vcl::TBitBtn(client, QStringLiteral("BitBtn3"), QStringLiteral("停止(&P)"));
  BitBtn3->SetGlyph(vcl::TBitBtn::DrawGlyph(vcl::TBitBtn::Glyph::Stop, false),
                    vcl::TBitBtn::DrawGlyph(vcl::TBitBtn::Glyph::Stop, true));
  BitBtn3->setGeometry(360, 272, 75, 25);
  BitBtn3->setEnabled(false);
}

void TForm1::CreateMenus() {
  MainMenu1 = new QMenuBar(this);
  MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
  File1 = MainMenu1->addMenu(QStringLiteral("ファイル(&F)"));
  File1->setObjectName(QStringLiteral("File1"));
  N3 = new vcl::TMenuItem(File1, QStringLiteral("N3"), QStringLiteral("乱文設定(&R)"));
  N4 = new vcl::TMenuItem(File1, QStringLiteral("N4"), QStringLiteral("-"));
  N5 = new vcl::TMenuItem(File1, QStringLiteral("N5"), QStringLiteral("定型文を新規作成(&N)"));
  Open1 = new vcl::TMenuItem(File1, QStringLiteral("Open1"), QStringLiteral("定型文を開く(&O)"));
  dat1 = new vcl::TMenuItem(File1, QStringLiteral("dat1"), QStringLiteral("定型文を編集(&E)"));
  N1 = new vcl::TMenuItem(File1, QStringLiteral("N1"), QStringLiteral("-"));
  Exit1 = new vcl::TMenuItem(File1, QStringLiteral("Exit1"), QStringLiteral("終了(&Z)"));
  File1->addActions({N3, N4, N5, Open1, dat1, N1, Exit1});
  Help1 = MainMenu1->addMenu(QStringLiteral("ヘルプ(&H)"));
  Help1->setObjectName(QStringLiteral("Help1"));
  N2 = new vcl::TMenuItem(Help1, QStringLiteral("N2"), QStringLiteral("カナトンについて(&W)"));
  Help1->addAction(N2);
  SetMenuBar(MainMenu1);
}

void TForm1::CreateComponents() {
  Timer1 = new vcl::TTimer(this, QStringLiteral("Timer1"), 150, false);
  OpenDialog1 = new vcl::TOpenDialog(this, QStringLiteral("OpenDialog1"));
  OpenDialog1->Filter = QStringLiteral("和文定型文ファイル(*.ktp)|*.ktp");
}

void TForm1::ChainTabOrder() {
  // Tab order: Edit1, GroupBox1 (its up-downs take no focus), RadioGroup1,
  // Button3, Memo1, CheckBox1, TrackBar1, BitBtn1, BitBtn2, BitBtn3.
  QWidget* chain[] = {Edit1,
                      RadioGroup1->Button(0),
                      RadioGroup1->Button(1),
                      RadioGroup1->Button(2),
                      Button3,
                      Memo1,
                      CheckBox1,
                      TrackBar1,
                      BitBtn1,
                      BitBtn2,
                      BitBtn3};
  for (std::size_t i = 0; i + 1 < std::size(chain); ++i) QWidget::setTabOrder(chain[i], chain[i + 1]);
}

void TForm1::ConnectEvents() {
  OnCreate = [this] { FormCreate(this); };
  OnKeyPress = [this](char& Key) { FormKeyPress(this, Key); };
  vcl::OnEvent(UpDown1, &vcl::TUpDown::Click, this, [this](vcl::TUDBtnType b) { UpDown1Click(UpDown1, b); });
  vcl::OnEvent(UpDown2, &vcl::TUpDown::Click, this, [this](vcl::TUDBtnType b) { UpDown2Click(UpDown2, b); });
  vcl::OnEvent(RadioGroup1, &vcl::TRadioGroup::Click, this, [this] { RadioGroup1Click(RadioGroup1); });
  vcl::OnEvent(N3, &QAction::triggered, this, [this] { N3Click(N3); });
  vcl::OnEvent(N5, &QAction::triggered, this, [this] { N5Click(N5); });
  vcl::OnEvent(Open1, &QAction::triggered, this, [this] { Open1Click(Open1); });
  vcl::OnEvent(dat1, &QAction::triggered, this, [this] { dat1Click(dat1); });
  vcl::OnEvent(Exit1, &QAction::triggered, this, [this] { Exit1Click(Exit1); });
  vcl::OnEvent(N2, &QAction::triggered, this, [this] { N2Click(N2); });
  vcl::OnEvent(Timer1, &vcl::TTimer::Timer, this, [this] { Timer1Timer(Timer1); });
  vcl::OnEvent(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(BitBtn2); });
  vcl::OnEvent(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(BitBtn3); });
  vcl::OnEvent(Button3, &QPushButton::clicked, this, [this] { Button3Click(Button3); });
  vcl::OnEvent(Label12, &vcl::TLabel::DblClick, this, [this] { Label12DblClick(Label12); });
  Edit1->OnKeyPress = [this](char& Key) { Edit1KeyPress(Edit1, Key); };
}

// Runs before Form2 to Form5 exist, so nothing here may use them.
void TForm1::FormCreate(QObject*) {
  NewFileMode = false;
  using namespace std::chrono;
  // Milliseconds since the epoch modulo one day of 86,400,000 leave a seed from 0 to 86,399,999,
  // which fits 32 bits; one second after midnight UTC gives 1000.
  const auto sinceEpoch = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  vcl::RandSeed(static_cast<std::uint32_t>(sinceEpoch % 86'400'000));
  // "sample.ktp" in the current folder is current at start, without lines
  // until they are counted.
  SetCurrentFile("sample.ktp", 0);
  // With the error_code overload a path that cannot be examined yields false instead of an
  // exception, and the count stays 0.
  std::error_code error;
  if (std::filesystem::is_regular_file(PhraseFileName, error)) {
    // A failed count is reported here and start-up goes on.
    try {
      CountLines(PhraseFileName);
    } catch (const std::exception& failure) {
      vcl::ShowException(failure);
    }
  }
  // The click handlers have not run yet, so the start positions are read here: 20 wpm gives a
  // SpeedValue of 100.
  SpeedValue = 5 * UpDown1->Position();
  ToneFrequency = UpDown2->Position();
  PracticeText.clear();
}

// Changes name, count and label together and does not read the file; callers that need a real
// count call CountLines afterwards.
void TForm1::SetCurrentFile(const std::string& fileName, std::int32_t lineCount) {
  PhraseFileName = fileName;
  LineCount = lineCount;
  Label12->SetCaption(FileNamePart(PhraseFileName));
}

// LineCount is passed as the place for the result, so after a failed count callers must not assume
// it still holds the old value.
void TForm1::CountLines(const std::string& fileName) { vcl::CountLines(fileName, LineCount); }

QString FileNamePart(const std::string& path) {
  // "dir/a.ktp" gives "a.ktp"; a path without a slash is used whole, and one that ends in a slash
  // gives an empty name.
  const auto slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // File names use the file system's encoding, not code page 932, so they go through
  // QFile::decodeName rather than the conversion used for phrase lines.
  return QFile::decodeName(QByteArray(name.data(), static_cast<qsizetype>(name.size())));
}

void TForm1::UpDown1Click(QObject*, vcl::TUDBtnType) {
  Label5->SetCaption(QString::number(UpDown1->Position()));
  // One word counts as five characters: 25 wpm gives 125 characters per minute. FormCreate uses
  // the same formula, so change both together.
  SpeedValue = 5 * UpDown1->Position();
}

void TForm1::UpDown2Click(QObject*, vcl::TUDBtnType) {
  Label7->SetCaption(QString::number(UpDown2->Position()));
  ToneFrequency = UpDown2->Position();
}

void TForm1::RadioGroup1Click(QObject*) {
  if (RadioGroup1->ItemIndex() == 2) {
    vcl::SetVisible(Button3, false);
    vcl::SetVisible(Edit1, true);
    // Puts the focus in the answer box so that typing can start at once.
    Edit1->setFocus(Qt::OtherFocusReason);
  } else {
    vcl::SetVisible(Button3, true);
    vcl::SetVisible(Edit1, false);
  }
}

void TForm1::N3Click(QObject*) { Form2->Show(); }

void TForm1::N2Click(QObject*) { Form3->Show(); }

void TForm1::Exit1Click(QObject*) { Close(); }

std::vector<QObject*> TForm1::LockedControls() const {
  // Controls left out, such as Button3, BitBtn1 and BitBtn3, keep their own state when the group
  // is switched.
  return {N5, Open1, dat1, UpDown1, UpDown2, Label3, Label4, Label5, Label7, CheckBox1, RadioGroup1, Label13, TrackBar1, BitBtn2};
}

void TForm1::SetLockedControlsEnabled(bool enabled) {
  for (QObject* control : LockedControls()) {
    // Menu entries are actions, not widgets, so the cast decides which way an object is switched.
    // An object that is neither would be skipped without notice.
    if (auto* widget = qobject_cast<QWidget*>(control))
      vcl::SetEnabled(widget, enabled);
    else if (auto* action = qobject_cast<QAction*>(control))
      action->setEnabled(enabled);
  }
}
