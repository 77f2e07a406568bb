// The line edit dialog (module edit): rewrites the line selected in the
// phrase editor.
#pragma once

#include "vcl/controls.h"
#include "vcl/forms.h"

class TForm5 : public vcl::TForm {
  Q_OBJECT

 public:
  TForm5();

  vcl::TEdit* Edit1;      // the line
  vcl::TButton* Button1;  // "更新(&R)"
  vcl::TButton* Button2;  // "閉じる(&C)"

  void Button1Click(QObject* Sender);
  void Button2Click(QObject* Sender);
  void Edit1KeyPress(QObject* Sender, char& Key);
  void Edit1Change(QObject* Sender);
};

extern TForm5* Form5;
