// The phrase-file handlers of the main window: opening a phrase file and
// opening the phrase editor.
#include "wabun.h"

#include "teikei.h"
#include "vcl/textfile.h"

void TForm1::Open1Click(QObject*) {
  static const std::string kCurrentDir = ".";
  OpenDialog1->InitialDir = kCurrentDir;
  if (OpenDialog1->Execute()) {
    const std::string path = OpenDialog1->FileName;
    // Counted into a copy: a file that cannot be counted leaves the current
    // file, its count and the label as they were.
    std::int32_t count = LineCount;
    vcl::CountLines(path, count);
    PhraseFileName = path;
    LineCount = count;
  }
  Label12->SetCaption(FileNamePart(PhraseFileName));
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
  Form4->ClearLines();
  for (const std::string& line : lines) Form4->AppendLine(line);
  NewFileMode = false;
  Form4->setWindowTitle(QStringLiteral("定型文の編集"));
  Form4->Label1->SetCaption(FileNamePart(PhraseFileName));
  Form4->Show();
  Form4->SetItemIndex(-1);
  Form4->Edit1->setFocus(Qt::OtherFocusReason);
}

void TForm1::N5Click(QObject*) {
  vcl::SetEnabled(this, false);
  Form4->ClearLines();
  for (const std::string& line : NewFileTemplate()) Form4->AppendLine(line);
  NewFileMode = true;
  Form4->setWindowTitle(QStringLiteral("定型文の新規作成"));
  Form4->Label1->SetCaption(QString());
  Form4->Show();
  Form4->SetItemIndex(-1);
  Form4->Edit1->setFocus(Qt::OtherFocusReason);
}
