// The line edit dialog (module edit).
#pragma once

#include "vcl/controls.h"
#include "vcl/forms.h"

class TForm5 : public vcl::TForm {
  Q_OBJECT

 public:
  TForm5();
};

extern TForm5* Form5;
