// Qt's own texts in Japanese: the open and save dialogs, the overwrite
// question and the edit boxes' context menus, each shown for real (no
// responder) through the windows that use them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "kanaton/teikei.h"
#include "kanaton/wabun.h"
#include "support/forms_support.h"
#include "support/xvfb_session.h"
#include "vcl/translation.h"

namespace {

// Answers the modal dialogs and popup menus that come up, in order: each
// step gets the next one (a widget it has not had before) and closes it.
// Polls while a modal loop runs; the steps left are dropped with it.
class UpScript {
 public:
  using Step = std::function<void(QWidget*)>;
  explicit UpScript(std::deque<Step> steps) : steps_(std::move(steps)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(20);
  }
  bool Done() const { return steps_.empty(); }

 private:
  void Poll() {
    QWidget* up = QApplication::activePopupWidget();
    if (up == nullptr) up = QApplication::activeModalWidget();
    if (up == nullptr || !up->isVisible() || up->property("answered").toBool() || steps_.empty()) return;
    up->setProperty("answered", true);
    const Step step = steps_.front();
    steps_.pop_front();
    step(up);
    // A step that met something else leaves it up: close it, so the test
    // fails instead of waiting in its loop.
    if (up->isVisible()) {
      if (auto* dialog = qobject_cast<QDialog*>(up))
        dialog->reject();
      else
        up->close();
    }
  }
  std::deque<Step> steps_;
  QTimer timer_;
};

struct FileDialogTexts {
  QString title, lookIn, fileName, fileType;
  QStringList buttons;
};

FileDialogTexts TextsOf(QWidget* up) {
  FileDialogTexts texts;
  auto* dialog = qobject_cast<QFileDialog*>(up);
  if (dialog == nullptr) return texts;
  texts.title = dialog->windowTitle();
  if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("lookInLabel"))) texts.lookIn = label->text();
  if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("fileNameLabel"))) texts.fileName = label->text();
  if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("fileTypeLabel"))) texts.fileType = label->text();
  if (auto* box = dialog->findChild<QDialogButtonBox*>())
    for (QAbstractButton* button : box->buttons()) texts.buttons << button->text();
  return texts;
}

// The entries of a menu, without their shortcut keys.
QStringList EntriesOf(QWidget* up) {
  QStringList entries;
  if (auto* menu = qobject_cast<QMenu*>(up))
    for (QAction* action : menu->actions())
      if (!action->isSeparator()) entries << action->text().section(QLatin1Char('\t'), 0, 0);
  return entries;
}

class JapaneseQt : public kanaton::test::FormsTest {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(vcl::InstallQtJapanese()); }
};

TEST_F(JapaneseQt, OpenDialogOfThePhraseFileMenu) {
  FileDialogTexts texts;
  UpScript script({[&](QWidget* up) {
    texts = TextsOf(up);
    if (auto* dialog = qobject_cast<QDialog*>(up)) dialog->reject();
  }});
  Form1->Open1->Click();
  ASSERT_TRUE(script.Done()) << "no dialog came up";
  EXPECT_EQ(texts.title, QStringLiteral("開く"));
  EXPECT_EQ(texts.lookIn, QStringLiteral("アドレス:"));
  EXPECT_EQ(texts.fileName, QStringLiteral("ファイル名(&N):"));
  EXPECT_EQ(texts.fileType, QStringLiteral("ファイルの種類:"));
  EXPECT_TRUE(texts.buttons.contains(QStringLiteral("開く(&O)"))) << texts.buttons.join(u' ').toStdString();
  EXPECT_TRUE(texts.buttons.contains(QStringLiteral("キャンセル"))) << texts.buttons.join(u' ').toStdString();
}

// The save of a new phrase file under the name of a file that exists: the
// save dialog, then the overwrite question, answered "いいえ", then the save
// dialog again, cancelled.
TEST_F(JapaneseQt, SaveDialogAndTheOverwriteQuestion) {
  dir->Write("old.ktp", "old\r\n");
  FileDialogTexts first, second;
  QStringList questionButtons;
  UpScript script({
      [&](QWidget* up) {
        first = TextsOf(up);
        auto* dialog = qobject_cast<QFileDialog*>(up);
        if (dialog == nullptr) return;
        // The name typed as the learner does.
        dialog->setDirectory(QString::fromStdString(dir->Path()));
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
          name->setText(QStringLiteral("old.ktp"));
        if (auto* box = dialog->findChild<QDialogButtonBox*>())
          for (QAbstractButton* button : box->buttons())
            if (box->buttonRole(button) == QDialogButtonBox::AcceptRole) button->click();
      },
      [&](QWidget* up) {
        auto* box = qobject_cast<QMessageBox*>(up);
        if (box == nullptr) return;
        for (QAbstractButton* button : box->buttons()) questionButtons << button->text();
        box->button(QMessageBox::No)->click();
      },
      [&](QWidget* up) {
        second = TextsOf(up);
        if (auto* dialog = qobject_cast<QDialog*>(up)) dialog->reject();
      },
  });
  Form1->N5->Click();
  Form4->Button3->Click();
  ASSERT_TRUE(script.Done()) << "not every box came up";
  for (const FileDialogTexts* texts : {&first, &second}) {
    EXPECT_EQ(texts->title, QStringLiteral("名前を付けて保存"));
    EXPECT_EQ(texts->lookIn, QStringLiteral("アドレス:"));
    EXPECT_EQ(texts->fileName, QStringLiteral("ファイル名(&N):"));
    EXPECT_EQ(texts->fileType, QStringLiteral("ファイルの種類:"));
    EXPECT_TRUE(texts->buttons.contains(QStringLiteral("保存(&S)"))) << texts->buttons.join(u' ').toStdString();
    EXPECT_TRUE(texts->buttons.contains(QStringLiteral("キャンセル"))) << texts->buttons.join(u' ').toStdString();
  }
  EXPECT_EQ(questionButtons.size(), 2);
  EXPECT_TRUE(questionButtons.contains(QStringLiteral("はい(&Y)"))) << questionButtons.join(u' ').toStdString();
  EXPECT_TRUE(questionButtons.contains(QStringLiteral("いいえ(&N)"))) << questionButtons.join(u' ').toStdString();
  EXPECT_EQ(kanaton::test::ReadFile(dir->Path() + "/old.ktp"), "old\r\n");
  Form4->Close();
}

// The entries of the context menu that the menu key opens on a box.
QStringList ContextMenuOf(QWidget* box) {
  QStringList entries;
  UpScript script({[&](QWidget* up) {
    entries = EntriesOf(up);
    up->close();
  }});
  QWidget* target = box;
  if (auto* area = qobject_cast<QAbstractScrollArea*>(box)) target = area->viewport();
  QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(4, 4), target->mapToGlobal(QPoint(4, 4)));
  QApplication::sendEvent(target, &event);
  // The menu pops up without a loop of its own.
  if (!QTest::qWaitFor([&] { return script.Done() && QApplication::activePopupWidget() == nullptr; }, 5000))
    entries << QStringLiteral("(no menu came up)");
  return entries;
}

// The answer box, the memo and the phrase editor's input box.
TEST_F(JapaneseQt, ContextMenusOfTheEditBoxes) {
  Form1->RadioGroup1->SetItemIndex(2);  // shows the answer box
  std::vector<std::pair<const char*, QStringList>> menus;
  menus.emplace_back("Form1.Edit1", ContextMenuOf(Form1->Edit1));
  menus.emplace_back("Form1.Memo1", ContextMenuOf(Form1->Memo1));
  Form1->N5->Click();  // the editor: the main window is disabled meanwhile
  menus.emplace_back("Form4.Edit1", ContextMenuOf(Form4->Edit1));
  Form4->Close();
  for (const auto& [box, entries] : menus)
    for (const char* entry : {"元に戻す(&U)", "やり直す(&R)", "切り取り(&T)", "コピー(&C)", "貼り付け(&P)", "削除",
                              "すべてを選択"})
      EXPECT_TRUE(entries.contains(QString::fromUtf8(entry)))
          << box << ": " << entry << " not in " << entries.join(u' ').toStdString();
}

}  // namespace
