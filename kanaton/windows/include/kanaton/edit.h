// The line edit dialog (module edit): rewrites one line of the phrase
// editor. It knows nothing of the editor: the editor opens it on a line and
// takes the rewritten line through OnUpdate.
#pragma once

#include <functional>
#include <string>

#include "vcl/controls.h"
#include "vcl/forms.h"

class TForm5 : public vcl::TForm {
  Q_OBJECT

 public:
  TForm5();

  vcl::TEdit* Edit1;      // the line
  vcl::TButton* Button1;  // "更新(&R)"
  vcl::TButton* Button2;  // "閉じる(&C)"

  // An update hands the box's text (code page 932) here, then the dialog
  // closes.
  std::function<void(const std::string& line)> OnUpdate;

  // Shows the dialog (a shown one stays as it is) with line (code page 932)
  // in its box. With activate the dialog comes to the front, active, the
  // focus in its box; without, a dialog that was hidden comes up with the
  // focus where it had it, and one already shown leaves the focus where it
  // is.
  void OpenOn(const std::string& line, bool activate);

  void Button1Click(QObject* Sender);
  void Button2Click(QObject* Sender);
  void Edit1KeyPress(QObject* Sender, char& Key);
  void Edit1Change(QObject* Sender);
};

extern TForm5* Form5;
