// Qt's texts in Japanese in the real kanaton program under Xvfb, started in
// the C locale (English messages): the open dialog of 定型文を開く(O) comes up
// with Qt's Japanese title (its screenshot stays in the test folder when the
// test fails).
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "support/xvfb_session.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class RealDialogs : public kanaton::test::XvfbSession {
 protected:
  RealDialogs() : XvfbSession("kanaton-translation-xvfb", "800x600x24", {"Xvfb", "xdotool", "import", "convert"}) {}
};

TEST_F(RealDialogs, OpenDialogIsJapaneseWhateverTheLocale) {
  StartProgram({"env", "LANG=C.UTF-8", "LC_ALL=C.UTF-8", "LANGUAGE=en"});
  const std::string main = FocusMainWindow();
  ASSERT_FALSE(main.empty()) << "the main window did not appear";

  Xdotool("key --delay 150 alt+f o");
  WaitFocusedTitle("開く");
  EXPECT_EQ(Xdotool("getwindowfocus getwindowname"), "開く") << "the focused window is not Qt's Japanese open dialog";
  std::this_thread::sleep_for(500ms);
  const fs::path shot = dir_ / "open-dialog.png";
  X("import -window root " + shot.string());
  // The dialog is drawn (not a blank window): its labels and buttons.
  EXPECT_GT(kanaton::test::Spread(shot, kanaton::test::Region(0, 0, 800, 600)), 0.05);

  // Esc cancels it, and the program quits from its menu.
  Xdotool("key Escape");
  std::this_thread::sleep_for(500ms);
  Xdotool("windowfocus --sync " + main);
  Xdotool("key --delay 150 alt+f z");
  const int status = kanaton::test::WaitExit(program_, 10s);
  if (status != -1) program_ = -1;
  EXPECT_EQ(status, 0);
}

}  // namespace
