// Shared by the exercise window tests: the five windows created afresh for
// each test in a folder of its own, a fast tone, bounded waits, and a
// reference recording of what tonekey plays for a send text.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kanaton/gojuuon.h"
#include "kanaton/startup.h"
#include "kanaton/wabun.h"
#include "support/forms_support.h"
#include "tonekey.h"
#include "vcl/testing/text.h"
#include "winmm/test_device.h"

namespace exercise_test {

using vcl::testing::Sjis;

// Waits while handling events; false when the time ran out.
template <class Pred>
bool WaitFor(Pred pred, int timeoutMs = 15000) {
  return QTest::qWaitFor(pred, timeoutMs);
}

// Waits for tonekey's busy flag to fall WITHOUT handling events, so no poll
// tick can run meanwhile.
inline bool WaitIdleNoEvents(int timeoutMs = 15000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (GetState() != 0) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

inline std::vector<winmm::test::Recording> Recordings() { return winmm::test::Recordings(); }

// What tonekey plays for sendText, recorded from a fresh StartCW on the
// recording device.
inline std::vector<std::uint8_t> ReferenceSamples(const std::string& sendText, std::int32_t frequency,
                                                  std::int32_t volume, std::int32_t speed) {
  EXPECT_TRUE(WaitIdleNoEvents());
  const std::size_t before = Recordings().size();
  const std::int32_t length = StartCW(frequency, volume, speed, sendText.c_str(), 100);
  EXPECT_GE(length, 0);
  EXPECT_TRUE(WaitIdleNoEvents());
  const auto recordings = Recordings();
  if (recordings.size() != before + 1) {
    ADD_FAILURE() << "no reference recording";
    return {};
  }
  return recordings.back().played;
}

// The same at the main window's current tone settings.
inline std::vector<std::uint8_t> ReferenceSamples(const std::string& sendText) {
  return ReferenceSamples(sendText, ToneFrequency, Form1->TrackBar1->Position(), SpeedValue);
}

// Each test with the five windows created afresh in a folder of its own
// that holds the phrase file "sample.ktp", the main window shown and
// active, at 60 wpm and five random kana.
class ExerciseWindow : public kanaton::test::FormsTest {
 public:
  // The current test's folder.
  static std::filesystem::path& Folder() {
    static std::filesystem::path folder;
    return folder;
  }

 protected:
  void PrepareFolder() override {
    Folder() = dir->Path();
    // One short phrase, so that phrase practice plays quickly and is known.
    std::ofstream("sample.ktp", std::ios::binary) << ";comment\r\n" << Sjis(u"アイ") << "\r\n";
  }

  void SetUp() override {
    // Nothing of an earlier test still playing.
    ASSERT_TRUE(WaitIdleNoEvents());
    FormsTest::SetUp();
    if (HasFatalFailure()) return;
    while (Form1->UpDown1->Position() < 60) Form1->UpDown1->Press(vcl::TUDBtnType::btNext);
    ASSERT_EQ(SpeedValue, 300);
    PracticeText.clear();
    Form1->SetCurrentFile("sample.ktp", 0);
    Form1->CountLines(PhraseFileName);
    while (Form2->UpDown1->Position() > 5) Form2->UpDown1->Press(vcl::TUDBtnType::btPrev);
    ASSERT_EQ(ToneFrequency, 800);
    winmm::test::ClearRecordings();
  }

  void TearDown() override {
    if (Form1 != nullptr && Form1->Timer1->Enabled()) Form1->BitBtn3Click(Form1->BitBtn3);
    WaitIdleNoEvents();
    FormsTest::TearDown();
  }

  // Writes a phrase file into the folder and makes it the current one.
  static void UsePhraseFile(const std::string& name, const std::string& bytes) {
    std::ofstream(Folder() / name, std::ios::binary | std::ios::trunc) << bytes;
    Form1->SetCurrentFile((Folder() / name).string(), 0);
    Form1->CountLines(PhraseFileName);
  }

  static bool Playing() { return Form1->Timer1->Enabled(); }
  static bool WaitForIdleWindow(int timeoutMs = 15000) {
    return WaitFor([] { return !Form1->Timer1->Enabled(); }, timeoutMs);
  }

  // The window holds the focus itself, not one of its controls.
  static bool FocusOnWindow() {
    QWidget* focus = Form1->focusWidget();
    return focus == nullptr || focus == Form1;
  }

  static void ExpectLockedControlsEnabled(bool enabled) {
    for (QObject* control : Form1->LockedControls()) {
      if (auto* widget = qobject_cast<QWidget*>(control)) {
        EXPECT_EQ(widget->isEnabled(), enabled) << control->objectName().toStdString();
      } else if (auto* action = qobject_cast<QAction*>(control)) {
        EXPECT_EQ(action->isEnabled(), enabled) << control->objectName().toStdString();
      }
    }
  }
};

}  // namespace exercise_test
