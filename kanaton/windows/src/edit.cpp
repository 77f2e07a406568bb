// The line edit dialog.
#include "kanaton/edit.h"

#include "vcl/codepage.h"
#include "vcl/events.h"
#include "vcl/keys.h"

// Lets the user change one line of text. OpenOn decodes the line into the edit box; the update
// button, or Return in the box, encodes the text back to code page 932, hands it to OnUpdate and
// closes. The dialog keeps no record of where the line came from, so the receiver of OnUpdate
// decides which line it replaces.
TForm5* Form5 = nullptr;

TForm5::TForm5() : vcl::TForm(QStringLiteral("編集"), 353, 81, true) {
  setObjectName(QStringLiteral("Form5"));
  QWidget* client = Client();

  Edit1 = new vcl::TEdit(client, QStringLiteral("Edit1"));
  Edit1->setGeometry(8, 16, 337, 20);
  Edit1->setFont(vcl::MakeFont(QStringLiteral("ＭＳ ゴシック"), 12));

  Button1 = new vcl::TButton(client, QStringLiteral("Button1"), QStringLiteral("更新(&R)"));
  Button1->setGeometry(72, 48, 57, 25);

  Button2 = new vcl::TButton(client, QStringLiteral("Button2"), QStringLiteral("閉じる(&C)"));
  Button2->setGeometry(8, 48, 57, 25);

  QWidget::setTabOrder(Edit1, Button1);
  QWidget::setTabOrder(Button1, Button2);

  vcl::OnEvent(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });
  vcl::OnEvent(Button2, &QPushButton::clicked, this, [this] { Button2Click(Button2); });
  vcl::OnEvent(Edit1, &QLineEdit::textChanged, this, [this] { Edit1Change(Edit1); });
  Edit1->OnKeyPress = [this](char& Key) { Edit1KeyPress(Edit1, Key); };
}

void TForm5::OpenOn(const std::string& line, bool activate) {
  // An open dialog is reused: a second call replaces the text in the box, dropping what was typed
  // there.
  if (!isVisible()) Show();
  if (activate) {
    raise();
    activateWindow();
    Edit1->setFocus(Qt::OtherFocusReason);
  }
  Edit1->SetText(vcl::AnsiToQString(line));
}

void TForm5::Button1Click(QObject*) {
  const std::string line = vcl::QStringToAnsi(Edit1->Text());
  if (OnUpdate) OnUpdate(line);
  Close();
}

void TForm5::Button2Click(QObject*) { Close(); }

void TForm5::Edit1KeyPress(QObject*, char& Key) {
  if (Key == vcl::VK_RETURN && !Edit1->Text().isEmpty()) {
    // Zeroing Key marks the keystroke as handled, so the box does not process Return as well.
    Key = 0;
    Button1Click(Button1);
  }
}

void TForm5::Edit1Change(QObject*) { vcl::SetEnabled(Button1, !Edit1->Text().isEmpty()); }
