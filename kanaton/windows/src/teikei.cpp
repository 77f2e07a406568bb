// The phrase editor.
#include "kanaton/teikei.h"

#include <QStyledItemDelegate>

#include "kanaton/edit.h"
#include "kanaton/wabun.h"
#include "vcl/codepage.h"
#include "vcl/events.h"
#include "vcl/keys.h"

// Holds the phrase file being edited as list items and writes it back on request. OpenOn fills the
// list and shows the window; adding, deleting and the line edit dialog's updates then change
// items, and Button3Click saves them, after which FinishSave empties the list and returns to the
// main window. Each item carries both display text and raw bytes, and saving uses the bytes.
// EditorNextIndex is kept by hand next to the list, so code that adds or removes items has to
// adjust it too.
std::int32_t EditorNextIndex = 0;
TForm4* Form4 = nullptr;

namespace {

// Item data slot for the line's bytes, apart from the display text, which may not convert back to
// the same bytes.
constexpr int kLineBytesRole = Qt::UserRole;

// Rows of a fixed height, as the list's item height asks.
class FixedRowDelegate : public QStyledItemDelegate {
 public:
  FixedRowDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(height_);
    return size;
  }

 private:
  int height_;
};

// Sets text and bytes together; changing one alone would make the list show something other than
// what is saved.
void SetItemLine(QListWidgetItem* item, const std::string& bytes) {
  item->setText(vcl::AnsiToQString(bytes));
  item->setData(kLineBytesRole, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

}  // namespace

// Built on the first call and kept, so the returned reference stays valid for later use.
const std::vector<std::string>& NewFileTemplate() {
  static const std::vector<std::string> lines = {
      vcl::QStringToAnsi(QStringLiteral("; **********************************")),
      vcl::QStringToAnsi(QStringLiteral("; 全て全角カタカナで記入してください")),
      vcl::QStringToAnsi(QStringLiteral("; **********************************")),
      ";",
  };
  return lines;
}

TForm4::TForm4() : vcl::TForm(QStringLiteral("定型文の編集"), 353, 312, true) {
  setObjectName(QStringLiteral("Form4"));
  QWidget* client = Client();

  ListBox1 = new vcl::TListBox(client, QStringLiteral("ListBox1"));
  ListBox1->setGeometry(8, 24, 337, 209);
  ListBox1->setUniformItemSizes(true);
  // The view does not take ownership of a delegate, so ListBox1 is given as its parent to free it.
  // The rows are all 12 pixels high, which also keeps the promise made by setUniformItemSizes.
  ListBox1->setItemDelegate(new FixedRowDelegate(12, ListBox1));

  Edit1 = new vcl::TEdit(client, QStringLiteral("Edit1"));
  Edit1->setGeometry(8, 248, 337, 20);
  Edit1->SetImeMode(vcl::TImeMode::imKata);

  Button1 = new vcl::TButton(client, QStringLiteral("Button1"), QStringLiteral("追加(&A)"));
  Button1->setGeometry(248, 280, 97, 25);
  // The input box starts empty and Edit1Change has not run yet, so the button is disabled by hand.
  Button1->setEnabled(false);

  Button2 = new vcl::TButton(client, QStringLiteral("Button2"), QStringLiteral("閉じる(&C)"));
  Button2->setGeometry(8, 280, 57, 25);

  Label1 = new vcl::TLabel(client, QStringLiteral("Label1"), QString());
  {
    QPalette palette = Label1->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 128));  // navy
    Label1->setPalette(palette);
  }
  Label1->setFont(vcl::MakeFont(QStringLiteral("ＭＳ Ｐゴシック"), 12));
  Label1->PlaceRightEdge(340, 8);

  Button3 = new vcl::TButton(client, QStringLiteral("Button3"), QStringLiteral("保存(&S)"));
  Button3->setGeometry(72, 280, 57, 25);

  SaveDialog1 = new vcl::TSaveDialog(this, QStringLiteral("SaveDialog1"));
  SaveDialog1->Filter = QStringLiteral("和文定型文ファイル(*.ktp)|*.ktp");
  SaveDialog1->DefaultExt = "ktp";
  SaveDialog1->OverwritePrompt = true;  // never replace an existing file unasked

  PopupMenu1 = new vcl::TPopupMenu(this, QStringLiteral("PopupMenu1"));
  Edit2 = new vcl::TMenuItem(PopupMenu1, QStringLiteral("Edit2"), QStringLiteral("編集(&E)"));
  Delete1 = new vcl::TMenuItem(PopupMenu1, QStringLiteral("Delete1"), QStringLiteral("削除(&D)"));
  PopupMenu1->addActions({Edit2, Delete1});
  ListBox1->SetPopupMenu(PopupMenu1);

  QWidget::setTabOrder(ListBox1, Edit1);
  QWidget::setTabOrder(Edit1, Button1);
  QWidget::setTabOrder(Button1, Button2);
  QWidget::setTabOrder(Button2, Button3);

  OnShow = [this] { FormShow(this); };
  OnClose = [this] { FormClose(this); };
  vcl::OnEvent(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });
  vcl::OnEvent(Button2, &QPushButton::clicked, this, [this] { Button2Click(Button2); });
  vcl::OnEvent(Button3, &QPushButton::clicked, this, [this] { Button3Click(Button3); });
  vcl::OnEvent(Edit1, &QLineEdit::textChanged, this, [this] { Edit1Change(Edit1); });
  Edit1->OnKeyPress = [this](char& Key) { Edit1KeyPress(Edit1, Key); };
  vcl::OnEvent(ListBox1, &vcl::TListBox::DblClick, this, [this] { ListBox1DblClick(ListBox1); });
  ListBox1->OnKeyDown = [this](std::uint16_t& Key) { ListBox1KeyDown(ListBox1, Key); };
  PopupMenu1->OnChange = [this] { PopupMenu1Change(PopupMenu1); };
  vcl::OnEvent(Edit2, &QAction::triggered, this, [this] { Edit2Click(Edit2); });
  vcl::OnEvent(Delete1, &QAction::triggered, this, [this] { Delete1Click(Delete1); });

  // The menu's entries follow the selection from the start (none selected).
  PopupMenu1Change(PopupMenu1);
}

// ---- the list

int TForm4::LineTotal() const { return ListBox1->count(); }

// index must lie in 0 to LineTotal() - 1, as QListWidget::item returns null outside it; callers
// get it from ItemIndex or from a loop over the list.
std::string TForm4::Line(int index) const {
  const QByteArray bytes = ListBox1->item(index)->data(kLineBytesRole).toByteArray();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The list widget takes ownership of the item. EditorNextIndex is left alone, so the callers see
// to it.
void TForm4::AppendLine(const std::string& bytes) {
  auto* item = new QListWidgetItem();
  SetItemLine(item, bytes);
  ListBox1->addItem(item);
}

void TForm4::ReplaceLine(int index, const std::string& bytes) { SetItemLine(ListBox1->item(index), bytes); }

void TForm4::ClearLines() {
  ListBox1->clear();
  EditorNextIndex = 0;
}

vcl::TStringList TForm4::Lines() const {
  vcl::TStringList list;
  list.Lines.reserve(static_cast<std::size_t>(LineTotal()));
  for (int i = 0; i < LineTotal(); ++i) list.Add(Line(i));
  return list;
}

int TForm4::ItemIndex() const {
  const QList<QListWidgetItem*> selected = ListBox1->selectedItems();
  return selected.isEmpty() ? -1 : ListBox1->row(selected.first());
}

void TForm4::SetItemIndex(int index) {
  if (index >= 0 && index < LineTotal()) {
    ListBox1->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
  } else {
    // An index outside the list, not just -1, removes the selection. DeleteSelectedLine relies on
    // this after removing the last line.
    ListBox1->clearSelection();
    ListBox1->setCurrentRow(-1);
  }
}

// ---- opening, showing and closing

void TForm4::OpenOn(const std::vector<std::string>& lines, const QString& caption, const QString& fileName) {
  // The list is filled before Show because FormShow reads its length: four lines give
  // EditorNextIndex 4. The selection is cleared and the focus set once the window is up.
  ClearLines();
  for (const std::string& line : lines) AppendLine(line);
  setWindowTitle(caption);
  Label1->SetCaption(fileName);
  Show();
  SetItemIndex(-1);
  Edit1->setFocus(Qt::OtherFocusReason);
}

void TForm4::FormShow(QObject*) { EditorNextIndex = LineTotal(); }

void TForm4::FormClose(QObject*) {
  ClearLines();
  // Undoes the disabling of the main window that goes with an open editor; without it the trainer
  // would stay locked.
  vcl::SetEnabled(Form1, true);
  Form5->Close();
}

void TForm4::Button2Click(QObject*) { Close(); }

// ---- adding

void TForm4::Button1Click(QObject*) {
  if (Edit1->Text().isEmpty()) return;  // empty text is never added
  AppendLine(vcl::QStringToAnsi(Edit1->Text()));
  Edit1->clear();
  // Must come before the increment: with four lines the new one has index 4, which is selected,
  // and the next index becomes 5.
  SetItemIndex(EditorNextIndex);
  ++EditorNextIndex;
}

void TForm4::Edit1Change(QObject*) { vcl::SetEnabled(Button1, !Edit1->Text().isEmpty()); }

void TForm4::Edit1KeyPress(QObject*, char& Key) {
  if (Key == vcl::VK_RETURN && !Edit1->Text().isEmpty()) {
    Key = 0;
    Button1Click(Button1);
  }
}

// ---- deleting

void TForm4::DeleteSelectedLine() {
  vcl::MessageBeep(0);
  const int index = ItemIndex();
  if (index < 0) return;
  // takeItem only detaches the item, so it has to be deleted here.
  delete ListBox1->takeItem(index);
  SetItemIndex(index);  // the line that moved up, or none after the last
  // With three lines, deleting index 2 leaves two; SetItemIndex(2) then selects nothing and the
  // next index drops from 3 to 2.
  --EditorNextIndex;
}

void TForm4::Delete1Click(QObject*) { DeleteSelectedLine(); }

void TForm4::ListBox1KeyDown(QObject*, std::uint16_t& Key) {
  if (Key == vcl::VK_DELETE) DeleteSelectedLine();
}

void TForm4::PopupMenu1Change(QObject*) {
  const bool selected = ItemIndex() >= 0;
  Edit2->setEnabled(selected);
  Delete1->setEnabled(selected);
}

// ---- the line edit dialog

void TForm4::ListBox1DblClick(QObject*) {
  const int index = ItemIndex();
  if (index < 0) return;
  Form5->OpenOn(Line(index), /*activate=*/true);
}

void TForm4::Edit2Click(QObject*) {
  const int index = ItemIndex();
  if (index < 0) return;
  // Unlike the double click, the menu entry does not ask the dialog to take the focus.
  Form5->OpenOn(Line(index), /*activate=*/false);
}

void TForm4::UpdateSelectedLine(const std::string& line) {
  const int index = ItemIndex();
  if (index >= 0) {
    ReplaceLine(index, line);
    SetItemIndex(index);
  } else {
    AppendLine(line);
    SetItemIndex(LineTotal() - 1);
    // Recounted rather than increased: an update into an emptied list appends at index 0 and gives
    // 1.
    EditorNextIndex = LineTotal();
  }
}

// ---- saving

void TForm4::Button3Click(QObject*) {
  // An existing file is written under its current name; a new one must get a name first, and
  // cancelling the dialog leaves the list and the mode unchanged.
  if (!Form1->NewFileMode) {
    Lines().SaveToFile(PhraseFileName);
    vcl::MessageBeep(0);
    vcl::ShowMessage(QStringLiteral("保存しました。"));
    FinishSave(PhraseFileName);
    return;
  }

  if (!SaveDialog1->Execute()) return;
  const std::string path = SaveDialog1->FileName;
  // The chosen file becomes current only once it is written.
  Lines().SaveToFile(path);
  FinishSave(path);
}

// The list empties, the written file is the current phrase file with its
// lines counted anew, the editor closes and the main window comes back in
// phrase practice. A count that fails ends the save there, with the file
// current and LineCount as the count left it.
void TForm4::FinishSave(const std::string& path) {
  ClearLines();
  // Only the name changes here; the old count is passed back until CountLines replaces it. Coming
  // from Button3Click, path can be PhraseFileName itself, and assigning a std::string to itself
  // leaves it unchanged.
  Form1->SetCurrentFile(path, Form1->LineCount);
  Form1->CountLines(path);
  Close();
  Form1->RadioGroup1->SetItemIndex(1);
  Form1->NewFileMode = false;
  vcl::SetEnabled(Form1, true);
}
