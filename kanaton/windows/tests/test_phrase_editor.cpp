// The phrase editor and the line edit dialog: opening, adding, deleting,
// the context menu, editing a line and closing.
#include <QWindow>

#include "kanaton/about.h"
#include "kanaton/gojuuon.h"
#include "phrase_fixture.h"

namespace phrase_test {
namespace {

using PhraseEditor = PhraseWindows;

bool WaitFocus(QWidget* widget) {
  return QTest::qWaitFor([widget] { return QApplication::focusWidget() == widget; }, 5000);
}

// The invariants after every add: input empty, add disabled, the new line
// last and selected, the next index in step with the list.
void ExpectAdded(const std::string& bytes) {
  EXPECT_TRUE(Form4->Edit1->Text().isEmpty());
  EXPECT_FALSE(Form4->Button1->isEnabled());
  ASSERT_GT(Form4->LineTotal(), 0);
  EXPECT_EQ(Form4->Line(Form4->LineTotal() - 1), bytes);
  EXPECT_EQ(Form4->ItemIndex(), Form4->LineTotal() - 1);
  EXPECT_EQ(EditorNextIndex, Form4->LineTotal());
}

TEST_F(PhraseEditor, OpensOnTheCurrentFile) {
  const std::vector<std::string> lines = {";c", Sjis(u"アイウ"), "", Sjis(u"エオ"), " ;x"};
  const std::string path = Write("five.ktp", CrLfJoined(lines));
  MakeCurrent(path);
  ASSERT_EQ(Form1->LineCount, 5);

  Form1->dat1->Click();

  ASSERT_TRUE(Form4->isVisible());
  EXPECT_EQ(Form4->windowTitle(), QStringLiteral("定型文の編集"));
  EXPECT_EQ(Form4->Label1->Caption(), QStringLiteral("five.ktp"));
  EXPECT_EQ(Form4->Label1->geometry().right() + 1, 340);
  EXPECT_EQ(EditorLines(), lines);
  EXPECT_EQ(ShownLines(), (QStringList{";c", "アイウ", "", "エオ", " ;x"}));
  EXPECT_EQ(Form4->ItemIndex(), -1);
  EXPECT_EQ(EditorNextIndex, 5);
  EXPECT_FALSE(Form1->NewFileMode);
  EXPECT_FALSE(Form1->isEnabled());
  EXPECT_TRUE(WaitFocus(Form4->Edit1));
  EXPECT_GE(Form4->Edit1->ImeRequestCount(), 1);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(PhraseEditor, OpensWithOnlyTheCountedLines) {
  // The file gained a line after it was counted.
  const std::string path = Write("grown.ktp", "a\r\nb\r\n");
  MakeCurrent(path);
  Write("grown.ktp", "a\r\nb\r\nc\r\n");
  Form1->dat1->Click();
  EXPECT_EQ(EditorLines(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(EditorNextIndex, 2);
}

TEST_F(PhraseEditor, FirstAddOnAnEmptyFileIsLineZero) {
  MakeCurrent(Write("empty.ktp", ""));
  Form1->dat1->Click();
  ASSERT_TRUE(Form4->isVisible());
  EXPECT_EQ(Form4->LineTotal(), 0);
  AddByEnter(QStringLiteral("アイ"));
  EXPECT_EQ(Form4->ItemIndex(), 0);
  ExpectAdded(Sjis(u"アイ"));
}

TEST_F(PhraseEditor, OpensOnTheTemplate) {
  MakeCurrent(Write("seven.ktp", "1\n2\n3\n4\n5\n6\n7\n"));
  Form1->N5->Click();
  ASSERT_TRUE(Form4->isVisible());
  EXPECT_EQ(Form4->windowTitle(), QStringLiteral("定型文の新規作成"));
  EXPECT_TRUE(Form4->Label1->Caption().isEmpty());
  EXPECT_EQ(ShownLines(), (QStringList{"; **********************************", "; 全て全角カタカナで記入してください",
                                       "; **********************************", ";"}));
  EXPECT_EQ(Form4->ItemIndex(), -1);
  EXPECT_TRUE(Form1->NewFileMode);
  EXPECT_FALSE(Form1->isEnabled());
  EXPECT_TRUE(WaitFocus(Form4->Edit1));
  EXPECT_EQ(PhraseFileName, Path("seven.ktp"));  // untouched until a save

  Form4->Edit1->setText(QStringLiteral("カキ"));
  Form4->Button1->Click();
  EXPECT_EQ(Form4->ItemIndex(), 4);
  ExpectAdded(Sjis(u"カキ"));
}

TEST_F(PhraseEditor, AddingByButtonAndEnter) {
  MakeCurrent(Write("two.ktp", "a\r\nb\r\n"));
  Form1->dat1->Click();

  // Enter in the empty box adds nothing; the add button follows the text.
  QTest::keyClick(Form4->Edit1, Qt::Key_Return);
  EXPECT_EQ(Form4->LineTotal(), 2);
  EXPECT_FALSE(Form4->Button1->isEnabled());
  TypeIntoEditor(QStringLiteral("x"));
  EXPECT_TRUE(Form4->Button1->isEnabled());
  QTest::keyClick(Form4->Edit1, Qt::Key_Backspace);
  EXPECT_FALSE(Form4->Button1->isEnabled());

  AddByEnter(QStringLiteral("サシ"));
  ExpectAdded(Sjis(u"サシ"));
  EXPECT_EQ(Form4->focusWidget(), Form4->Edit1);

  TypeIntoEditor(QStringLiteral(";note"));
  QTest::mouseClick(Form4->Button1, Qt::LeftButton);
  ExpectAdded(";note");
  EXPECT_EQ(Form4->LineTotal(), 4);
}

TEST_F(PhraseEditor, DeletingLines) {
  MakeCurrent(Write("four.ktp", "a\r\nb\r\nc\r\nd\r\n"));
  Form1->dat1->Click();

  // The Delete key with nothing selected only beeps.
  QTest::keyClick(Form4->ListBox1, Qt::Key_Delete);
  EXPECT_EQ(vcl::test::BeepCount(), 1);
  EXPECT_EQ(Form4->LineTotal(), 4);
  EXPECT_EQ(EditorNextIndex, 4);

  // A middle line: the one after it moves up and is selected.
  Form4->SetItemIndex(1);
  QTest::keyClick(Form4->ListBox1, Qt::Key_Delete);
  EXPECT_EQ(vcl::test::BeepCount(), 2);
  EXPECT_EQ(EditorLines(), (std::vector<std::string>{"a", "c", "d"}));
  EXPECT_EQ(Form4->ItemIndex(), 1);
  EXPECT_EQ(EditorNextIndex, 3);

  // With a modifier held it is the same key.
  QTest::keyClick(Form4->ListBox1, Qt::Key_Delete, Qt::ShiftModifier);
  EXPECT_EQ(EditorLines(), (std::vector<std::string>{"a", "d"}));
  EXPECT_EQ(Form4->ItemIndex(), 1);

  // The last line: nothing selected afterwards; through the context menu.
  ASSERT_TRUE(OpenContextMenu());
  EXPECT_TRUE(Form4->Delete1->isEnabled());
  QTest::mouseClick(Form4->PopupMenu1, Qt::LeftButton, Qt::NoModifier,
                    Form4->PopupMenu1->actionGeometry(Form4->Delete1).center());
  EXPECT_TRUE(QTest::qWaitFor([] { return !Form4->PopupMenu1->isVisible(); }, 5000));
  EXPECT_EQ(vcl::test::BeepCount(), 4);
  EXPECT_EQ(EditorLines(), (std::vector<std::string>{"a"}));
  EXPECT_EQ(Form4->ItemIndex(), -1);
  EXPECT_EQ(EditorNextIndex, 1);

  // The next add still selects the line it adds.
  AddByEnter(QStringLiteral("e"));
  ExpectAdded("e");
  EXPECT_TRUE(boxes.empty());  // no question asked
}

TEST_F(PhraseEditor, ContextMenuFollowsTheSelection) {
  {
    // Loaded with the window: nothing selected, both off.
    TForm4 fresh;
    EXPECT_FALSE(fresh.Edit2->isEnabled());
    EXPECT_FALSE(fresh.Delete1->isEnabled());
  }
  MakeCurrent(Write("two.ktp", "a\r\nb\r\n"));
  Form1->dat1->Click();

  Form4->SetItemIndex(0);
  ASSERT_TRUE(OpenContextMenu());
  EXPECT_TRUE(Form4->Edit2->isEnabled());
  EXPECT_TRUE(Form4->Delete1->isEnabled());
  CloseContextMenu();

  Form4->SetItemIndex(-1);
  ASSERT_TRUE(OpenContextMenu());
  EXPECT_FALSE(Form4->Edit2->isEnabled());
  EXPECT_FALSE(Form4->Delete1->isEnabled());
  CloseContextMenu();

  // A right press on a line opens the menu without selecting that line.
  QWidget* viewport = Form4->ListBox1->viewport();
  const QPoint onLine1 = Form4->ListBox1->visualItemRect(Form4->ListBox1->item(1)).center();
  QTest::mousePress(viewport, Qt::RightButton, Qt::NoModifier, onLine1);
  QTest::mouseRelease(viewport, Qt::RightButton, Qt::NoModifier, onLine1);
  EXPECT_EQ(Form4->ListBox1->currentRow(), -1);
  EXPECT_TRUE(Form4->ListBox1->selectedItems().isEmpty());
  Form4->SetItemIndex(0);
  QTest::mousePress(viewport, Qt::RightButton, Qt::NoModifier, onLine1);
  QTest::mouseRelease(viewport, Qt::RightButton, Qt::NoModifier, onLine1);
  EXPECT_EQ(Form4->ListBox1->currentRow(), 0);
}

TEST_F(PhraseEditor, DoubleClickEditsTheLine) {
  MakeCurrent(Write("three.ktp", Sjis(u"アア") + "\r\n" + Sjis(u"イイ") + "\r\n" + Sjis(u"ウウ") + "\r\n"));
  Form1->dat1->Click();

  DoubleClickLine(1);
  ASSERT_TRUE(Form5->isVisible());
  EXPECT_EQ(Form5->windowTitle(), QStringLiteral("編集"));
  EXPECT_EQ(Form5->Edit1->Text(), QStringLiteral("イイ"));
  EXPECT_TRUE(WaitFocus(Form5->Edit1));
  EXPECT_TRUE(Form5->Button1->isEnabled());

  // Close changes nothing.
  QTest::mouseClick(Form5->Button2, Qt::LeftButton);
  EXPECT_FALSE(Form5->isVisible());
  EXPECT_EQ(Form4->Line(1), Sjis(u"イイ"));

  // Update replaces exactly the selected line and closes.
  DoubleClickLine(2);
  ASSERT_TRUE(Form5->isVisible());
  Form5->Edit1->setText(QStringLiteral("エエ"));
  QTest::mouseClick(Form5->Button1, Qt::LeftButton);
  EXPECT_FALSE(Form5->isVisible());
  EXPECT_EQ(EditorLines(), (std::vector<std::string>{Sjis(u"アア"), Sjis(u"イイ"), Sjis(u"エエ")}));
  EXPECT_EQ(Form4->ItemIndex(), 2);
  EXPECT_EQ(EditorNextIndex, 3);

  // Enter in the box updates; in an empty box it does nothing and the
  // update button is off.
  DoubleClickLine(0);
  Form5->Edit1->clear();
  EXPECT_FALSE(Form5->Button1->isEnabled());
  QTest::keyClick(Form5->Edit1, Qt::Key_Return);
  EXPECT_TRUE(Form5->isVisible());
  EXPECT_EQ(Form4->Line(0), Sjis(u"アア"));
  Type(Form5->Edit1, QStringLiteral("オ"));
  QTest::keyClick(Form5->Edit1, Qt::Key_Return);
  EXPECT_FALSE(Form5->isVisible());
  EXPECT_EQ(Form4->Line(0), Sjis(u"オ"));

  // A double-click with nothing selected does nothing.
  Form4->SetItemIndex(-1);
  Q_EMIT Form4->ListBox1->DblClick();
  EXPECT_FALSE(Form5->isVisible());
}

TEST_F(PhraseEditor, UpdateTakesTheSelectionAtUpdateTime) {
  MakeCurrent(Write("three.ktp", "a\r\nb\r\nc\r\n"));
  Form1->dat1->Click();
  DoubleClickLine(0);
  ASSERT_TRUE(Form5->isVisible());
  Form5->Edit1->setText(QStringLiteral("z"));
  Form4->SetItemIndex(2);  // the editor stays usable while the dialog is up
  Form5->Button1->Click();
  EXPECT_EQ(EditorLines(), (std::vector<std::string>{"a", "b", "z"}));

  // The selected line deleted while the dialog is up: the text becomes a
  // new last line and the next index stays in step.
  DoubleClickLine(1);
  Form5->Edit1->setText(QStringLiteral("y"));
  QTest::keyClick(Form4->ListBox1, Qt::Key_Delete);  // deletes "b", selects "z"
  QTest::keyClick(Form4->ListBox1, Qt::Key_Delete);  // deletes "z", none selected
  ASSERT_EQ(Form4->ItemIndex(), -1);
  Form5->Button1->Click();
  EXPECT_EQ(EditorLines(), (std::vector<std::string>{"a", "y"}));
  EXPECT_EQ(EditorNextIndex, 2);
  AddByEnter(QStringLiteral("w"));
  ExpectAdded("w");
}

TEST_F(PhraseEditor, EditFromTheContextMenu) {
  MakeCurrent(Write("two.ktp", "a\r\nb\r\n"));
  Form1->dat1->Click();
  Form4->SetItemIndex(1);
  ASSERT_TRUE(OpenContextMenu());
  QTest::mouseClick(Form4->PopupMenu1, Qt::LeftButton, Qt::NoModifier,
                    Form4->PopupMenu1->actionGeometry(Form4->Edit2).center());
  ASSERT_TRUE(QTest::qWaitFor([] { return Form5->isVisible(); }, 5000));
  EXPECT_EQ(Form5->Edit1->Text(), QStringLiteral("b"));

  // With the dialog already up, the entry only refills its box.
  Form4->activateWindow();
  Form4->ListBox1->setFocus();
  ASSERT_TRUE(WaitFocus(Form4->ListBox1));
  Form4->SetItemIndex(0);
  Form4->Edit2Click(Form4->Edit2);
  EXPECT_EQ(Form5->Edit1->Text(), QStringLiteral("a"));
  EXPECT_EQ(QApplication::focusWidget(), Form4->ListBox1);
}

TEST_F(PhraseEditor, ClosingEmptiesTheListAndClosesTheDialog) {
  const std::string path = Write("two.ktp", "a\r\nb\r\n");
  MakeCurrent(path);
  Form1->dat1->Click();
  AddByEnter(QStringLiteral("new"));
  TypeIntoEditor(QStringLiteral("pending"));
  DoubleClickLine(0);
  ASSERT_TRUE(Form5->isVisible());

  Form4->close();  // the title bar's close box
  EXPECT_FALSE(Form4->isVisible());
  EXPECT_FALSE(Form5->isVisible());
  EXPECT_EQ(Form4->LineTotal(), 0);
  EXPECT_TRUE(Form1->isEnabled());
  EXPECT_EQ(ReadFile(path), "a\r\nb\r\n");  // nothing written

  // Reopened: only the file's lines; the unadded text is still there.
  Form1->dat1->Click();
  EXPECT_EQ(EditorLines(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Form4->Edit1->Text(), QStringLiteral("pending"));
  EXPECT_TRUE(Form4->Button1->isEnabled());

  QTest::mouseClick(Form4->Button2, Qt::LeftButton);
  EXPECT_FALSE(Form4->isVisible());
  EXPECT_TRUE(Form1->isEnabled());
}

// The editor is owned by the main window and the line edit dialog by the
// editor, so a window manager keeps each above its owner, at every opening.
// The settings dialog and the about box stack freely.
TEST_F(PhraseEditor, EditorAndLineDialogStayAboveTheirOwners) {
  const auto transientParent = [](QWidget* form) -> QWindow* {
    return form->windowHandle() != nullptr ? form->windowHandle()->transientParent() : nullptr;
  };
  MakeCurrent(Write("two.ktp", "a\r\nb\r\n"));
  // Before the first showing the windows have no native window yet.
  for (const char* opening : {"first", "again"}) {
    SCOPED_TRACE(opening);
    Form1->dat1->Click();
    DoubleClickLine(0);
    ASSERT_TRUE(Form4->isVisible());
    ASSERT_TRUE(Form5->isVisible());
    EXPECT_EQ(transientParent(Form4), Form1->windowHandle());
    EXPECT_EQ(transientParent(Form5), Form4->windowHandle());
    QTest::mouseClick(Form4->Button2, Qt::LeftButton);
    ASSERT_FALSE(Form4->isVisible());
  }

  Form1->N3->Click();
  Form1->N2->Click();
  ASSERT_TRUE(Form2->isVisible() && Form3->isVisible());
  EXPECT_EQ(transientParent(Form2), nullptr);
  EXPECT_EQ(transientParent(Form3), nullptr);
}

// While the editor disables the main window, the main window's close box
// does not end the program: the editor stays open with its lines.
TEST_F(PhraseEditor, DisabledMainWindowRefusesToClose) {
  MakeCurrent(Write("two.ktp", "a\r\nb\r\n"));
  Form1->dat1->Click();
  AddByEnter(QStringLiteral("new"));
  ASSERT_FALSE(Form1->isEnabled());

  EXPECT_FALSE(Form1->close());
  EXPECT_FALSE(vcl::Application.Terminated);
  EXPECT_TRUE(Form1->isVisible());
  EXPECT_TRUE(Form4->isVisible());
  EXPECT_EQ(EditorLines(), (std::vector<std::string>{"a", "b", "new"}));

  // Enabled again once the editor closes, the main window closes as ever.
  QTest::mouseClick(Form4->Button2, Qt::LeftButton);
  EXPECT_TRUE(Form1->close());
  EXPECT_TRUE(vcl::Application.Terminated);
}

TEST_F(PhraseEditor, OpenFailuresLeaveTheEditorClosed) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    QString message;
  };
  const std::string missing = Path("missing.ktp");
  const std::string shrunk = Path("shrunk.ktp");
  const Case cases[] = {
      {"missing",
       [&] {
         Form1->SetCurrentFile(missing, 0);
       },
       QStringLiteral("ファイル %1 は開けません").arg(QString::fromStdString(missing))},
      {"shorter than counted",
       [&] {
         MakeCurrent(Write("shrunk.ktp", "a\r\nb\r\nc\r\nd\r\n"));
         Write("shrunk.ktp", "a\r\nb\r\n");
       },
       QStringLiteral("リストのインデックスが範囲を超えています (2)")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.clear();
    c.prepare();
    Form1->dat1->Click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.text, c.message);
    EXPECT_EQ(boxes[0].request.type, vcl::MsgType::Error);
    EXPECT_FALSE(Form4->isVisible());
    EXPECT_EQ(Form4->LineTotal(), 0);
    EXPECT_TRUE(Form1->isEnabled());
  }
}

}  // namespace
}  // namespace phrase_test
