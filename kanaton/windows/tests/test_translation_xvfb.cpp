// Qt's texts in Japanese in the real kanaton program under Xvfb, started in
// the C locale (English messages): the open dialog of 定型文を開く(O) comes up
// with Qt's Japanese title (its screenshot stays in the test folder when the
// test fails).
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>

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
  ASSERT_EQ(Xdotool("getwindowfocus getwindowname"), "開く") << "the focused window is not Qt's Japanese open dialog";
  const std::string dialog = Xdotool("getwindowfocus");
  // The dialog is drawn (not a blank window): its labels and buttons, once
  // it has painted (looked at again until then, bounded).
  const fs::path shot = dir_ / "open-dialog.png";
  double spread = -1;
  kanaton::test::WaitUntil(
      [&] {
        const auto g = WindowGeometry(dialog);
        if (!g || g->width <= 0 || g->height <= 0) return false;
        X("import -window root " + shot.string());
        spread = kanaton::test::Spread(shot, kanaton::test::Region(g->left, g->top, g->width, g->height));
        return spread > 0.05;
      },
      15s);
  EXPECT_GT(spread, 0.05);

  // Esc cancels it, and the program quits from its menu.
  ASSERT_TRUE(FocusWindow(dialog));
  Xdotool("key Escape");
  ASSERT_TRUE(kanaton::test::WaitUntil([&] { return Xdotool("search --onlyvisible --name '^開く$'").empty(); }, 15s))
      << "Esc did not close the dialog";
  ASSERT_TRUE(FocusWindow(main));
  Xdotool("key --delay 150 alt+f z");
  const int status = kanaton::test::WaitExit(program_, 10s);
  if (status != -1) program_ = -1;
  EXPECT_EQ(status, 0);
}

}  // namespace
