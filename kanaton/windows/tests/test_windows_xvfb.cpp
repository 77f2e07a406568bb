// The real kanaton program under Xvfb: the main window shows on screen with
// its captions drawn (a screenshot that is not blank), an unreadable
// "sample.ktp" is reported in one error box before the main window shows,
// and direct-input practice chosen by the arrow keys runs from the keyboard.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "support/xvfb_session.h"
#include "testing_core/available.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kanaton::test::FirstLine;
using kanaton::test::Geometry;
using kanaton::test::Region;
using kanaton::test::Spread;
using kanaton::test::WaitEnd;

namespace {

class RealWindows : public kanaton::test::XvfbSession {
 protected:
  RealWindows() : XvfbSession("kanaton-windows", "1024x768x24", {"Xvfb", "xdotool", "import", "convert"}) {}

  // Id of a visible window with this title, waiting at most about 15 s.
  std::string WaitForWindow(const std::string& title) {
    for (int i = 0; i < 150; ++i) {
      const std::string id = FirstLine(X("xdotool search --onlyvisible --name '^" + title + "$'"));
      if (!id.empty()) return id;
      std::this_thread::sleep_for(100ms);
    }
    return {};
  }
};

TEST_F(RealWindows, MainWindowShowsWithItsCaptionsDrawn) {
  StartProgram();
  const std::string id = WaitForWindow("かなとん");
  ASSERT_FALSE(id.empty()) << "the main window did not appear";

  // The window maps, moves and paints in its own time: look again until
  // the picture holds (bounded), then judge the last look.
  const fs::path shot = dir_ / "main-window.png";
  Geometry g;
  double whole = -1, lower = -1, outside = -1;
  for (int attempt = 0; attempt < 30; ++attempt) {
    std::this_thread::sleep_for(300ms);
    const auto read = WindowGeometry(id);
    if (!read) continue;
    g = *read;
    X("import -window root " + shot.string());
    if (!fs::exists(shot) || g.width <= 20 || g.height <= 100) continue;
    whole = Spread(shot, Region(g.left, g.top, g.width, g.height));
    // The lower band holds the captions of the mode group, the speed group
    // and the buttons: text, not an empty face.
    lower = Spread(shot, Region(g.left + 10, g.top + g.height - 95, g.width - 20, 80));
    outside = Spread(shot, Region(0, 0, 300, 40));
    if (g.left == 330 && g.top == 54 && whole > 0.05 && lower > 0.05) break;
  }
  EXPECT_EQ(g.width, 442);
  EXPECT_GT(g.height, 310);  // the client area and the menu bar above it
  EXPECT_LT(g.height, 360);
  EXPECT_EQ(g.left, 330);
  EXPECT_EQ(g.top, 54);
  EXPECT_GT(whole, 0.05) << "the window is blank";
  EXPECT_GT(lower, 0.05) << "no captions drawn";
  EXPECT_GE(outside, 0.0);
  EXPECT_LT(outside, 0.001) << "outside the window the screen is not black";

  const fs::path copy = fs::current_path() / "main-window.png";
  std::error_code ignored;
  fs::copy_file(shot, copy, fs::copy_options::overwrite_existing, ignored);
  std::cout << "screenshot: " << copy << "\n";
}

TEST_F(RealWindows, UnreadableSampleGivesOneErrorBoxBeforeTheMainWindow) {
  std::ofstream(dir_ / "sample.ktp", std::ios::binary) << "\x83\x41\r\n";
  ASSERT_EQ(::chmod((dir_ / "sample.ktp").c_str(), 0), 0);
  std::vector<std::string> prefix;
  if (geteuid() == 0) {
    // Root reads every file: start the program without that power.
    TESTING_CORE_SKIP_IF_UNAVAILABLE(testing_core::MissingPrograms({"setpriv"}, "root must drop its file access"));
    prefix = {"setpriv", "--inh-caps=-all", "--bounding-set=-dac_override,-dac_read_search"};
  }
  StartProgram(prefix);

  const std::string box = WaitForWindow("kanaton");
  ASSERT_FALSE(box.empty()) << "no error box";
  EXPECT_TRUE(FirstLine(X("xdotool search --onlyvisible --name '^かなとん$'")).empty())
      << "the main window showed before the error box";
  ASSERT_TRUE(FocusWindow(box));
  X("import -window root " + (dir_ / "error-box.png").string());
  X("xdotool key Return");
  const std::string main = WaitForWindow("かなとん");
  ASSERT_FALSE(main.empty()) << "the main window did not follow the error box";
  // Start-up is over once the program's event loop answers: a box that it
  // showed meanwhile has been mapped by then.
  ASSERT_TRUE(Answers(main)) << "the program does not answer";
  EXPECT_TRUE(FirstLine(X("xdotool search --onlyvisible --name '^kanaton$'")).empty()) << "a second box";
  EXPECT_EQ(waitpid(program_, nullptr, WNOHANG), 0) << "the program ended";
}

// Tab into the mode group and Down twice: direct-input practice, with the
// keyboard in the answer box. Enter there starts an exercise (the sound
// device's file fills), and after it an answer typed and entered is marked
// into the memo (its picture changes from blank).
TEST_F(RealWindows, DirectInputByArrowKeysRunsFromTheKeyboard) {
  const fs::path capture = dir_ / "capture.raw";
  RouteSoundToFile(capture);
  std::ofstream(dir_ / "sample.ktp", std::ios::binary) << ";c\r\n\x83\x41\r\n";  // one phrase: ア
  StartProgram();
  const std::string id = WaitForWindow("かなとん");
  ASSERT_FALSE(id.empty()) << "the main window did not appear";
  ASSERT_TRUE(FocusWindow(id));
  const auto g = WindowGeometry(id);
  ASSERT_TRUE(g.has_value());
  const int clientTop = g->top + g->height - 310;  // below the menu bar
  // The caption of the start button (at 360, 240 in the client area):
  // black while it is enabled, grey while a message plays.
  const auto startCaption = [&] { return ScreenSpread(g->left + 368, clientTop + 244, 59, 17); };
  const double enabled = startCaption();
  ASSERT_GT(enabled, 0.0) << "the start button's caption could not be read";

  // The focus starts on the selected mode; six Tabs go round the chain
  // (memo, check box, volume, close, start; the stop button is disabled and
  // the answer box hidden) and back into the group.
  X("xdotool key --delay 100 Tab Tab Tab Tab Tab Tab Down Down");
  ASSERT_TRUE(Answers(id)) << "the program does not answer";
  X("xdotool key Return");
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!(fs::exists(capture) && fs::file_size(capture) > 0) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(fs::exists(capture) && fs::file_size(capture) > 0) << "Enter in the answer box started nothing";

  // ア at 20 wpm lasts well under 2 s; then the poll enables the start
  // button again and gives the box the focus.
  double caption = enabled;
  ASSERT_TRUE(kanaton::test::WaitUntil([&] { return (caption = startCaption()) < enabled - 0.02; }, 15s))
      << "the start button stayed enabled while the message played (" << enabled << " -> " << caption << ")";
  ASSERT_TRUE(kanaton::test::WaitUntil([&] { return (caption = startCaption()) > enabled - 0.01; }, 15s))
      << "the window stayed in its playing state (" << enabled << " -> " << caption << ")";
  const std::string memo = Region(g->left + 20, clientTop + 28, 380, 100);
  const fs::path before = dir_ / "before-answer.png";
  X("import -window root " + before.string());
  // The answer and its Enter from one xdotool command, so that they arrive
  // in order.
  X("xdotool key --delay 100 a b Return");
  const fs::path after = dir_ / "after-answer.png";
  double blank = -1, marked = -1;
  for (int attempt = 0; attempt < 20 && !(marked > 0.05); ++attempt) {
    std::this_thread::sleep_for(200ms);
    X("import -window root " + after.string());
    blank = Spread(before, memo);
    marked = Spread(after, memo);
  }
  EXPECT_GE(blank, 0.0);
  EXPECT_LT(blank, 0.01) << "the memo was not empty before the answer";
  EXPECT_GT(marked, 0.05) << "no marking in the memo";
  EXPECT_EQ(waitpid(program_, nullptr, WNOHANG), 0) << "the program ended";
}

// Quitting while a message plays ends the program at once and cleanly,
// without stopping the message first.
TEST_F(RealWindows, QuitWhilePlayingEndsTheProgramAtOnce) {
  // ALSA's default device is a file here, so no card is needed.
  const fs::path capture = dir_ / "capture.raw";
  RouteSoundToFile(capture);
  StartProgram();
  const std::string id = WaitForWindow("かなとん");
  ASSERT_FALSE(id.empty()) << "the main window did not appear";
  ASSERT_TRUE(FocusWindow(id));
  X("xdotool key alt+s");  // 20 random kana at 20 wpm: many seconds of sound
  ASSERT_TRUE(kanaton::test::WaitUntil([&] { return fs::exists(capture) && fs::file_size(capture) > 0; }, 15s))
      << "Alt+S started nothing";
  ASSERT_EQ(waitpid(program_, nullptr, WNOHANG), 0) << "the program ended on its own";
  X("xdotool key alt+c");  // the close button

  int status = -1;
  ASSERT_TRUE(WaitEnd(program_, 5s, &status)) << "the program did not end within 5 s";
  program_ = -1;
  EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_GT(fs::exists(capture) ? fs::file_size(capture) : 0u, 0u) << "nothing played";
}

}  // namespace
