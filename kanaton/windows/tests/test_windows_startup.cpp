// Start-up: the five windows, the creation handler, the line count of
// "sample.ktp" and its failures, all in a temporary current directory.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <string>
#include <ostream>

#include "kanaton/about.h"
#include "kanaton/edit.h"
#include "kanaton/gojuuon.h"
#include "kanaton/teikei.h"
#include "kanaton/wabun.h"
#include "support/forms_support.h"
#include "vcl/testing/message_recorder.h"

namespace {

using vcl::testing::MessageRecorder;
using kanaton::test::ScopedCurrentDir;

TEST(Startup, CreatesTheFiveWindowsHiddenWithTheirCaptionsAndSizes) {
  ScopedCurrentDir dir;
  kanaton::test::RecreateForms();
  struct Window {
    vcl::TForm* form;
    const char* caption;
    int width, height;
  } windows[] = {{Form1, "かなとん", 442, 310},
                 {Form2, "乱文設定", 412, 236},
                 {Form3, "カナトンについて", 257, 144},
                 {Form4, "定型文の編集", 353, 312},
                 {Form5, "編集", 353, 81}};
  for (const Window& w : windows) {
    ASSERT_NE(w.form, nullptr) << w.caption;
    EXPECT_EQ(w.form->windowTitle(), QString::fromUtf8(w.caption));
    EXPECT_EQ(w.form->Client()->size(), QSize(w.width, w.height)) << w.caption;
    EXPECT_FALSE(w.form->isVisible()) << w.caption;
  }
  EXPECT_EQ(vcl::Application.MainForm, Form1);
  EXPECT_EQ(Form1->pos(), QPoint(330, 54));
}

TEST(Startup, DefaultStateWithSamplePresent) {
  ScopedCurrentDir dir;
  dir.Write("sample.ktp", ";comment\r\nアイウ\r\nエオ\r\n");
  MessageRecorder log;
  kanaton::test::RecreateForms();
  EXPECT_TRUE(log.boxes.empty());
  EXPECT_EQ(PhraseFileName, "sample.ktp");
  EXPECT_EQ(Form1->LineCount, 3);
  EXPECT_FALSE(Form1->NewFileMode);
  EXPECT_EQ(Form1->Label12->Caption(), QStringLiteral("sample.ktp"));
  EXPECT_EQ(Form1->Label5->Caption(), QStringLiteral("20"));
  EXPECT_EQ(SpeedValue, 100);
  EXPECT_EQ(Form1->Label7->Caption(), QStringLiteral("800"));
  EXPECT_EQ(ToneFrequency, 800);
  EXPECT_EQ(Form1->TrackBar1->Position(), 64);
  EXPECT_EQ(Form1->RadioGroup1->ItemIndex(), 0);
  EXPECT_FALSE(Form1->CheckBox1->Checked());
  EXPECT_TRUE(PracticeText.empty());
  EXPECT_FALSE(Form1->Timer1->Enabled());
  EXPECT_EQ(Form1->Timer1->Interval(), 150);
  EXPECT_EQ(Form1->OpenDialog1->Filter, QStringLiteral("和文定型文ファイル(*.ktp)|*.ktp"));

  kanaton::test::ShowActive(Form1);
  EXPECT_TRUE(Form1->Button3->isVisible());
  EXPECT_FALSE(Form1->Button3->isEnabled());
  EXPECT_FALSE(Form1->Edit1->isVisible());
  EXPECT_FALSE(Form1->BitBtn3->isEnabled());
  EXPECT_TRUE(Form1->BitBtn2->isEnabled());
  for (QObject* control : Form1->LockedControls()) {
    const QVariant enabled = control->property("enabled");
    EXPECT_TRUE(enabled.toBool()) << control->objectName().toStdString();
  }
  // The first control in tab order that can take the focus: the selected mode.
  EXPECT_EQ(QApplication::focusWidget(), Form1->RadioGroup1->Button(0));
}

// The line count through the creation handler.
struct CountCase {
  const char* name;
  std::string bytes;
  int lines;
};

void PrintTo(const CountCase& c, std::ostream* out) { *out << c.name; }

class StartupLineCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(StartupLineCount, CountsTheLinesOfSample) {
  const CountCase& c = GetParam();
  ScopedCurrentDir dir;
  dir.Write("sample.ktp", c.bytes);
  MessageRecorder log;
  kanaton::test::RecreateForms();
  EXPECT_TRUE(log.boxes.empty());
  EXPECT_EQ(Form1->LineCount, c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartupLineCount,
    ::testing::Values(CountCase{"CrLf", ";c\r\nア\r\nイ\r\n", 3}, CountCase{"NoFinalEnd", ";c\r\nア\r\nイ", 3},
                      CountCase{"Cr", ";c\rア\rイ\r", 3}, CountCase{"Lf", ";c\nア\nイ\n", 3},
                      CountCase{"Empty", "", 0}, CountCase{"CrLfAlone", "\r\n", 1},
                      CountCase{"TwoCrLf", "\r\n\r\n", 2}, CountCase{"LfCrIsTwoEnds", "ア\n\rイ", 3}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

TEST(Startup, MissingSampleOrAFolderOfThatNameIsNoFile) {
  for (bool folder : {false, true}) {
    ScopedCurrentDir dir;
    if (folder) std::filesystem::create_directory(dir.Path() + "/sample.ktp");
    MessageRecorder log;
    kanaton::test::RecreateForms();
    EXPECT_TRUE(log.boxes.empty()) << folder;
    EXPECT_EQ(Form1->LineCount, 0);
    EXPECT_EQ(PhraseFileName, "sample.ktp");
    EXPECT_EQ(Form1->Label12->Caption(), QStringLiteral("sample.ktp"));
  }
}

TEST(Startup, ANamedPipeCalledSampleIsNoFileAndDoesNotBlock) {
  ScopedCurrentDir dir;
  const std::string fifo = dir.Path() + "/sample.ktp";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // Should start-up open the pipe, it would wait for a writer for ever: a
  // writer that comes after a few seconds lets it go, and finds it waiting
  // (a writer's non-blocking open succeeds only while the pipe has a
  // reader), however long start-up takes on a loaded machine.
  std::atomic<bool> done{false};
  std::atomic<bool> readerWaited{false};
  std::thread unblock([&] {
    for (int i = 0; i < 50 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
      readerWaited = true;
      ::close(fd);
    }
  });
  MessageRecorder log;
  kanaton::test::RecreateForms();
  done = true;
  unblock.join();
  EXPECT_FALSE(readerWaited) << "start-up waited on the pipe";
  EXPECT_TRUE(log.boxes.empty());
  EXPECT_EQ(Form1->LineCount, 0);
}

// An unreadable sample: one error box, shown before the main window, and
// then a program that works with the default speed and frequency.
void ExpectOneErrorBoxBeforeTheMainWindow() {
  MessageRecorder log;
  bool mainShownDuringBox = true;
  log.onBox = [&](const vcl::MessageRequest&) { mainShownDuringBox = Form1 != nullptr && Form1->isVisible(); };
  kanaton::test::RecreateForms();
  ASSERT_EQ(log.boxes.size(), 1u);
  EXPECT_FALSE(mainShownDuringBox);
  EXPECT_EQ(log.boxes[0].request.type, vcl::MsgType::Error);
  EXPECT_EQ(log.boxes[0].request.buttons, vcl::MsgButtons::Ok);
  EXPECT_EQ(log.boxes[0].request.caption, QStringLiteral("kanaton"));
  EXPECT_TRUE(log.boxes[0].request.text.contains(QStringLiteral("sample.ktp"))) << log.boxes[0].request.text.toStdString();
  EXPECT_EQ(Form1->LineCount, 0);
  EXPECT_EQ(SpeedValue, 100);
  EXPECT_EQ(ToneFrequency, 800);
  EXPECT_TRUE(PracticeText.empty());

  kanaton::test::ShowActive(Form1);
  QTest::mouseClick(Form1->UpDown1->UpButton(), Qt::LeftButton);
  EXPECT_EQ(SpeedValue, 105);
  EXPECT_EQ(log.boxes.size(), 1u);
}

TEST(StartupUnreadableSample, ReadFailure) {
  // /proc/self/mem is a regular file that opens, but reading it at offset 0
  // fails (EIO), for root as for anyone.
  ScopedCurrentDir dir;
  std::filesystem::create_symlink("/proc/self/mem", dir.Path() + "/sample.ktp");
  ExpectOneErrorBoxBeforeTheMainWindow();
}

// Takes the capabilities that let root open any file out of this thread's
// effective set (capabilities are per thread) and puts them back after.
class WithoutFileOverride {
 public:
  WithoutFileOverride() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    header_.pid = 0;
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    active_ = syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~WithoutFileOverride() {
    if (active_) syscall(SYS_capset, &header_, saved_);
  }
  bool Active() const { return active_; }

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
};

TEST(StartupUnreadableSample, OpenFailure) {
  ScopedCurrentDir dir;
  const std::string path = dir.Write("sample.ktp", "アイウ\r\n");
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  WithoutFileOverride noOverride;
  if (geteuid() == 0 && !noOverride.Active()) GTEST_SKIP() << "cannot drop CAP_DAC_OVERRIDE";
  const int probe = ::open(path.c_str(), O_RDONLY);
  if (probe >= 0) ::close(probe);
  ASSERT_LT(probe, 0) << "the file still opens";
  ExpectOneErrorBoxBeforeTheMainWindow();
}

}  // namespace
