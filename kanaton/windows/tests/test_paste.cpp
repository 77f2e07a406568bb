// Text with line breaks pasted into the single-line boxes of the windows:
// the phrase editor's input box, the line edit dialog's box and the answer
// box keep only what comes before the first line break, so a saved phrase
// file holds exactly the lines the editor showed.
#include <QClipboard>
#include <ostream>

#include "phrase_fixture.h"

namespace phrase_test {
namespace {

struct PasteKey {
  const char* name;
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
};

void PrintTo(const PasteKey& c, std::ostream* out) { *out << c.name; }

class Paste : public PhraseWindows, public ::testing::WithParamInterface<PasteKey> {
 protected:
  // Puts text on the clipboard and pastes it into the focused box by the key.
  void PasteInto(QWidget* box, const QString& text) const {
    QApplication::clipboard()->setText(text);
    QTest::keyClick(box, GetParam().key, GetParam().modifiers);
  }
};

// Lines as the line count and the loader read them: CR LF, LF and CR end a
// line; text after the last line end is one more line.
int CountedLines(const std::string& bytes) {
  int lines = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r') {
      ++lines;
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else if (bytes[i] == '\n') {
      ++lines;
    }
  }
  if (!bytes.empty() && bytes.back() != '\r' && bytes.back() != '\n') ++lines;
  return lines;
}

TEST_P(Paste, TheSavedFileHoldsTheLinesTheEditorShowed) {
  const std::string path = Write("paste.ktp", CrLfJoined({";c", Sjis(u"アイ")}));
  MakeCurrent(path);
  Form1->dat1->Click();
  ASSERT_TRUE(Form4->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::focusWidget() == Form4->Edit1; }, 5000));

  // Into the input box: CR LF, LF and CR each end what is taken.
  PasteInto(Form4->Edit1, QStringLiteral("ウエ\r\nオカ\r\n"));
  EXPECT_EQ(Form4->Edit1->Text(), QStringLiteral("ウエ"));
  QTest::keyClick(Form4->Edit1, Qt::Key_Return);
  PasteInto(Form4->Edit1, QStringLiteral("キク\nケコ"));
  QTest::keyClick(Form4->Edit1, Qt::Key_Return);
  TypeIntoEditor(QStringLiteral("サ"));
  PasteInto(Form4->Edit1, QStringLiteral("シ\rス"));
  EXPECT_EQ(Form4->Edit1->Text(), QStringLiteral("サシ"));
  QTest::mouseClick(Form4->Button1, Qt::LeftButton);
  // A text that begins with a line break adds nothing: the box stays empty.
  PasteInto(Form4->Edit1, QStringLiteral("\r\nタ"));
  EXPECT_TRUE(Form4->Edit1->Text().isEmpty());
  EXPECT_FALSE(Form4->Button1->isEnabled());

  // Into the line edit dialog's box, over the whole line.
  Form4->ListBox1->setCurrentRow(1);
  DoubleClickLine(1);
  ASSERT_TRUE(Form5->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::focusWidget() == Form5->Edit1; }, 5000));
  Form5->Edit1->selectAll();
  PasteInto(Form5->Edit1, QStringLiteral("チツ\r\nテト"));
  EXPECT_EQ(Form5->Edit1->Text(), QStringLiteral("チツ"));
  QTest::keyClick(Form5->Edit1, Qt::Key_Return);
  EXPECT_FALSE(Form5->isVisible());

  const std::vector<std::string> shown = EditorLines();
  EXPECT_EQ(shown, (std::vector<std::string>{";c", Sjis(u"チツ"), Sjis(u"ウエ"), Sjis(u"キク"), Sjis(u"サシ")}));
  for (const std::string& line : shown) EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);

  QTest::mouseClick(Form4->Button3, Qt::LeftButton);  // 保存(&S)
  ASSERT_FALSE(Form4->isVisible()) << "the save did not end";
  const std::string saved = ReadFile(path);
  EXPECT_EQ(CountedLines(saved), static_cast<int>(shown.size()));
  EXPECT_EQ(saved, CrLfJoined(shown));
  EXPECT_EQ(Form1->LineCount, static_cast<int>(shown.size()));
}

TEST_P(Paste, TheAnswerBoxMarksOnlyTheFirstLine) {
  Form1->RadioGroup1->SetItemIndex(2);
  Form1->Memo1->Clear();
  PracticeText = Sjis(u"アイウ");
  Form1->Edit1->setFocus();
  PasteInto(Form1->Edit1, QStringLiteral("アイ\r\nウ"));
  EXPECT_EQ(Form1->Edit1->Text(), QStringLiteral("アイ"));
  QTest::keyClick(Form1->Edit1, Qt::Key_Return);
  EXPECT_EQ(Form1->Memo1->Lines(),
            (QStringList{QStringLiteral("正解：アイウ"), QStringLiteral("解答：アイ"), QStringLiteral("　　　ｏｏ")}));
  EXPECT_TRUE(Form1->Edit1->Text().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Keys, Paste,
                         ::testing::Values(PasteKey{"CtrlV", Qt::Key_V, Qt::ControlModifier},
                                           PasteKey{"ShiftInsert", Qt::Key_Insert, Qt::ShiftModifier}),
                         [](const ::testing::TestParamInfo<PasteKey>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace phrase_test
