// kanaton: a trainer for receiving kana Morse code (the Wabun code).
#include <QApplication>

#include "kanaton/startup.h"
#include "vcl/forms.h"
#include "vcl/translation.h"

int main(int argc, char** argv) {
  // The program takes no command line: Qt sees only the program name.
  (void)argc;
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  // kanaton speaks Japanese only: Qt's dialogs and menus do too.
  vcl::InstallQtJapanese();
  kanaton::CreateForms();
  const int result = vcl::Application.Run();
  // A message that still plays is not stopped: it ends with the process.
  kanaton::DestroyForms();
  return result;
}
