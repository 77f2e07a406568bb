// The phrase editor (module teikei): the lines of a phrase file in a list,
// an input box that appends lines, deleting, handing a line to the line
// edit dialog, and saving the list back to disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vcl/controls.h"
#include "vcl/dialogs.h"
#include "vcl/forms.h"
#include "vcl/textfile.h"

// The index that the next appended line receives; while the editor is open
// it equals the number of lines in the list.
extern std::int32_t EditorNextIndex;

// The lines of the new-file template, code page 932.
const std::vector<std::string>& NewFileTemplate();

class TForm4 : public vcl::TForm {
  Q_OBJECT

 public:
  TForm4();

  // Controls, in the layout's order.
  vcl::TListBox* ListBox1;
  vcl::TEdit* Edit1;        // the input box
  vcl::TButton* Button1;    // "追加(&A)"
  vcl::TButton* Button2;    // "閉じる(&C)"
  vcl::TLabel* Label1;      // file name, or empty
  vcl::TButton* Button3;    // "保存(&S)"
  vcl::TSaveDialog* SaveDialog1;
  vcl::TPopupMenu* PopupMenu1;
  vcl::TMenuItem* Edit2;    // "編集(&E)"
  vcl::TMenuItem* Delete1;  // "削除(&D)"

  void FormShow(QObject* Sender);
  void FormClose(QObject* Sender);
  void Button1Click(QObject* Sender);
  void Edit1KeyPress(QObject* Sender, char& Key);
  void Edit1Change(QObject* Sender);
  void Button2Click(QObject* Sender);
  void Button3Click(QObject* Sender);
  void ListBox1DblClick(QObject* Sender);
  void ListBox1KeyDown(QObject* Sender, std::uint16_t& Key);
  void PopupMenu1Change(QObject* Sender);
  void Delete1Click(QObject* Sender);
  void Edit2Click(QObject* Sender);

  // Opens the editor on lines (code page 932), with caption as its title and
  // fileName in Label1: shown, the focus in the input box, no line selected.
  void OpenOn(const std::vector<std::string>& lines, const QString& caption, const QString& fileName);

  // An update of the line edit dialog: line replaces the selected line,
  // which stays selected. With no line selected (it was deleted while the
  // dialog was open) line becomes a new last line, as an add would make it.
  void UpdateSelectedLine(const std::string& line);

  // The list. Each item shows its line decoded from code page 932 and keeps
  // the line's own bytes, so bytes that are not valid code page 932 are
  // saved as they were read.
  int LineTotal() const;
  std::string Line(int index) const;  // the bytes of line index
  void AppendLine(const std::string& bytes);
  void ReplaceLine(int index, const std::string& bytes);
  void ClearLines();                  // also resets EditorNextIndex
  vcl::TStringList Lines() const;     // every line, in list order

  // The selected line (at most one), -1 for none.
  int ItemIndex() const;
  void SetItemIndex(int index);

 private:
  void DeleteSelectedLine();
  // The end of a save, of a new file or not, once path is written.
  void FinishSave(const std::string& path);
};

extern TForm4* Form4;
