// The phrase editor (module teikei).
#pragma once

#include "vcl/controls.h"
#include "vcl/dialogs.h"
#include "vcl/forms.h"

class TForm4 : public vcl::TForm {
  Q_OBJECT

 public:
  TForm4();
};

extern TForm4* Form4;
