// The about box.
#include "kanaton/about.h"

#include "vcl/events.h"

#ifndef KANATON_VERSION
// Fallback for builds that do not define the macro. It must be a string literal, because the
// version label joins it to "Ver " at compile time.
#define KANATON_VERSION "1.0.0"
#endif

// Builds the about box, a caption and a version label in a frame, and closes it from its single
// button. Form3 stays null until start-up creates the window.
TForm3* Form3 = nullptr;

TForm3::TForm3() : vcl::TForm(QStringLiteral("カナトンについて"), 257, 144, true) {
  setObjectName(QStringLiteral("Form3"));
  QWidget* client = Client();

  GroupBox1 = new vcl::TGroupBox(client, QStringLiteral("GroupBox1"));
  GroupBox1->setGeometry(8, 8, 241, 97);
  Label1 = new vcl::TLabel(GroupBox1, QStringLiteral("Label1"), QStringLiteral("かなとん"));
  Label1->setFont(vcl::MakeFont(QStringLiteral("HGS行書体"), 32, true));
  Label1->PlaceAt(8, 16);
  Label2 = new vcl::TLabel(GroupBox1, QStringLiteral("Label2"), QStringLiteral("Ver " KANATON_VERSION));
  Label2->setFont(vcl::MakeFont(QStringLiteral("HGS行書体"), 13));
  Label2->PlaceAt(176, 48);

  Button1 = new vcl::TButton(client, QStringLiteral("Button1"), QStringLiteral("閉じる(&C)"));
  Button1->setGeometry(91, 112, 75, 25);

  vcl::OnEvent(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });
}

void TForm3::Button1Click(QObject*) { Close(); }
