/*
 * Builds the phrase editor window; its global pointer stays null until start-up.
 */
#include "teikei.h"

TForm4* Form4 = nullptr;

TForm4::TForm4() : vcl::TForm(QStringLiteral("定型文の編集"), 353, 312, true) { setObjectName(QStringLiteral("Form4")); }
