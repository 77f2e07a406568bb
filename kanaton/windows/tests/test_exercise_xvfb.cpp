// One phrase exercise through the real kanaton program under Xvfb, driven by
// the keyboard alone (xdotool), with ALSA's default device written to a
// file: the file must hold exactly what tonekey synthesises for the send
// text of the one phrase, and the reveal must put text into the memo.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "exercise_fixture.h"
#include "kanaton/exercise.h"
#include "kanaton/sendtext.h"
#include "support/xvfb_session.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using exercise_test::Sjis;
using kanaton::test::Brightness;
using kanaton::test::ReadFile;
using kanaton::test::Region;

namespace {

class RealProgram : public kanaton::test::XvfbSession {
 protected:
  RealProgram() : XvfbSession("kanaton-xvfb", "800x600x24", {"Xvfb", "xdotool", "import", "convert"}) {}
};

TEST_F(RealProgram, PhraseExerciseByKeyboardPlaysItsSendText) {
  const fs::path capture = dir_ / "capture.raw";
  RouteSoundToFile(capture);
  const std::string phrase = Sjis(u"アイウ");
  std::ofstream(dir_ / "sample.ktp", std::ios::binary) << ";one phrase\r\n" << phrase << "\r\n";

  StartProgram();

  const std::string id = FocusMainWindow();
  ASSERT_FALSE(id.empty()) << "the main window did not appear";

  // The focus starts on the selected mode: Down selects phrase practice,
  // Alt+S starts.
  X("xdotool key --delay 100 Down alt+s");

  // The default device's file fills with the message; then the poll returns
  // the window to idle.
  const std::string sendText = kanaton::BuildSendText(phrase, kanaton::PracticeLengthOf(phrase), false);
  const auto reference = exercise_test::ReferenceSamples(sendText, 800, 64, 100);  // the defaults
  ASSERT_EQ(reference.size(), 36u * 1323u);  // ｱｲｳ at 20 wpm: 36 units of 60 ms
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while ((!fs::exists(capture) || fs::file_size(capture) < reference.size()) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);

  // Alt+A reveals the practice text in the memo. The answer button is
  // enabled only once the window is idle again, that is once tonekey has
  // closed the device and nothing more can reach the file: until then the
  // keys do nothing, and they are sent again.
  int left = 0, top = 0;
  if (const auto g = WindowGeometry(id)) {
    left = g->left;
    top = g->top;
  }
  const fs::path before = dir_ / "before.png";
  const fs::path after = dir_ / "after.png";
  X("import -window root " + before.string());
  // The memo's first line, below the menu bar (the memo is at 16, 24 in the
  // client area).
  const std::string memo = Region(left + 20, top + 45, 380, 30);
  const double blank = Brightness(before, memo);
  double revealed = blank;
  kanaton::test::WaitUntil(
      [&] {
        X("xdotool key alt+a");
        X("import -window root " + after.string());
        revealed = Brightness(after, memo);
        return revealed < blank - 0.003;
      },
      30s);
  EXPECT_GT(blank, 0.99);
  EXPECT_LT(revealed, blank - 0.003) << "the memo stayed empty";
  std::cout << "memo brightness before and after the reveal: " << blank << " -> " << revealed << "\n";

  const std::string bytes = ReadFile(capture);
  const std::vector<std::uint8_t> captured(bytes.begin(), bytes.end());
  EXPECT_EQ(captured.size(), reference.size());
  EXPECT_TRUE(captured == reference) << "the captured samples differ from the synthesis";
}

}  // namespace
