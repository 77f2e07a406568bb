// The phrase-file handlers of the main window: opening a phrase file and
// opening the phrase editor.
#include "wabun.h"

void TForm1::Open1Click(QObject*) {}

void TForm1::dat1Click(QObject*) {}

void TForm1::N5Click(QObject*) {}
