// The about box (module about): the program's title and version.
#pragma once

#include "vcl/controls.h"
#include "vcl/forms.h"

class TForm3 : public vcl::TForm {
  Q_OBJECT

 public:
  TForm3();

  vcl::TGroupBox* GroupBox1;
  vcl::TLabel* Label1;   // the title
  vcl::TLabel* Label2;   // the version
  vcl::TButton* Button1; // "閉じる(&C)"

  void Button1Click(QObject* Sender);
};

extern TForm3* Form3;
