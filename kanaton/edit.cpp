/*
 * Builds the edit dialog's window; the constructor leaves the global Form5 unset.
 */
#include "edit.h"

TForm5* Form5 = nullptr;

TForm5::TForm5() : vcl::TForm(QStringLiteral("編集"), 353, 81, true) { setObjectName(QStringLiteral("Form5")); }
