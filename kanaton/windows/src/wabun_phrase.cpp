// The phrase-file handlers of the main window: opening a phrase file and
// opening the phrase editor.
#include <string>
#include <vector>

#include "kanaton/teikei.h"
#include "kanaton/wabun.h"
#include "vcl/textfile.h"

void TForm1::Open1Click(QObject*) {
  static const std::string kCurrentDir = ".";
  OpenDialog1->InitialDir = kCurrentDir;
  // A cancel keeps the current file, whose name the label shows again.
  std::string path = PhraseFileName;
  std::int32_t count = LineCount;
  if (OpenDialog1->Execute()) {
    path = OpenDialog1->FileName;
    // Counted before it becomes current: a file that cannot be counted
    // leaves the current file, its count and the label as they were.
    vcl::CountLines(path, count);
  }
  SetCurrentFile(path, count);
}

void TForm1::dat1Click(QObject*) {
  vcl::SetEnabled(this, false);
  std::vector<std::string> lines;
  try {
    vcl::TStringList loaded;
    loaded.LoadFromFile(PhraseFileName);
    for (int i = 0; i < LineCount; ++i) lines.push_back(loaded.Get(i));
  } catch (...) {
    vcl::SetEnabled(this, true);  // the editor does not open
    throw;
  }
  NewFileMode = false;
  Form4->OpenOn(lines, QStringLiteral("定型文の編集"), FileNamePart(PhraseFileName));
}

void TForm1::N5Click(QObject*) {
  vcl::SetEnabled(this, false);
  NewFileMode = true;
  Form4->OpenOn(NewFileTemplate(), QStringLiteral("定型文の新規作成"), QString());
}
