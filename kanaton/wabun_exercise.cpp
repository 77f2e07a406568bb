// The exercise handlers of the main window: start, poll, stop, reveal,
// the window's and the answer box's keys.
#include "wabun.h"

void TForm1::BitBtn2Click(QObject*) {}

void TForm1::Timer1Timer(QObject*) {}

void TForm1::BitBtn3Click(QObject*) {}

void TForm1::FormKeyPress(QObject*, char&) {}

void TForm1::Button3Click(QObject*) {}

void TForm1::Label12DblClick(QObject*) {}

void TForm1::Edit1KeyPress(QObject*, char&) {}
