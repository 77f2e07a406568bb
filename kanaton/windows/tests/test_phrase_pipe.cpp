// A phrase file that is a named pipe, on every way a phrase file is read
// from the windows: the draw of a phrase exercise, the open from the menu
// and the phrase editor's opening. Each refuses it at once with the list's
// error, and the window stays usable. (Should a read wait for a writer,
// writers that come after a few seconds let it go, so the tests end.)
#include <sys/stat.h>

#include <memory>

#include "phrase_fixture.h"

namespace phrase_test {
namespace {

class PipeAsPhraseFile : public PhraseWindows {
 protected:
  void SetUp() override {
    PhraseWindows::SetUp();
    pipe_ = Path("pipe.ktp");
    ASSERT_EQ(::mkfifo(pipe_.c_str(), 0644), 0);
    writers_ = std::make_unique<PipeWriters>(pipe_);
    current_ = Write("current.ktp", Sjis(u"アイ") + "\r\n" + Sjis(u"ウエ") + "\r\n");
    MakeCurrent(current_);
  }
  void TearDown() override {
    writers_.reset();
    PhraseWindows::TearDown();
  }

  // Runs the action; one error box names the pipe, within seconds.
  void ExpectRefused(const std::function<void()>& action) {
    const auto start = std::chrono::steady_clock::now();
    action();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << "waited on the pipe";
    ASSERT_EQ(boxes.size(), 1u) << BoxTexts().join(u'|').toStdString();
    EXPECT_EQ(boxes[0].request.type, vcl::MsgType::Error);
    EXPECT_EQ(boxes[0].request.text, QStringLiteral("ファイル %1 は開けません").arg(QString::fromStdString(pipe_)));
    boxes.clear();
  }

  // The editor opens on the current file and closes again.
  void ExpectTheEditorOpensOnTheCurrentFile() {
    EXPECT_TRUE(Form1->isEnabled());
    QTest::mouseDClick(Form1->Label12, Qt::LeftButton);
    ASSERT_TRUE(Form4->isVisible());
    EXPECT_EQ(EditorLines(), (std::vector<std::string>{Sjis(u"アイ"), Sjis(u"ウエ")}));
    QTest::mouseClick(Form4->Button2, Qt::LeftButton);
    EXPECT_FALSE(Form4->isVisible());
    EXPECT_TRUE(Form1->isEnabled());
    EXPECT_TRUE(boxes.empty());
  }

  std::string pipe_;
  std::string current_;
  std::unique_ptr<PipeWriters> writers_;
};

TEST_F(PipeAsPhraseFile, PhraseExerciseStartEndsInIdle) {
  Form1->SetCurrentFile(pipe_, 1);
  Form1->RadioGroup1->SetItemIndex(1);
  ExpectRefused([] { QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton); });
  // The poll's next tick returns the window to idle.
  ASSERT_TRUE(QTest::qWaitFor([] { return Form1->BitBtn2->isEnabled() && !Form1->BitBtn3->isEnabled(); }, 5000));
  EXPECT_TRUE(Form1->Open1->isEnabled());
  EXPECT_TRUE(Form1->RadioGroup1->isEnabled());

  MakeCurrent(current_);
  ExpectTheEditorOpensOnTheCurrentFile();
}

TEST_F(PipeAsPhraseFile, OpenFromTheMenuKeepsTheCurrentFile) {
  fileAnswers.push_back(pipe_);
  ExpectRefused([] { Form1->Open1->Click(); });
  EXPECT_EQ(PhraseFileName, current_);
  EXPECT_EQ(Form1->LineCount, 2);
  EXPECT_EQ(Form1->Label12->Caption(), QStringLiteral("current.ktp"));
  ExpectTheEditorOpensOnTheCurrentFile();
}

TEST_F(PipeAsPhraseFile, EditorDoesNotOpen) {
  Form1->SetCurrentFile(pipe_, 1);
  ExpectRefused([] { Form1->dat1->Click(); });
  EXPECT_FALSE(Form4->isVisible());
  EXPECT_EQ(Form4->LineTotal(), 0);

  MakeCurrent(current_);
  ExpectTheEditorOpensOnTheCurrentFile();
}

}  // namespace
}  // namespace phrase_test
