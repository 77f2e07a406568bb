// The open, edit and save cycle of a phrase file through the real kanaton
// program under Xvfb, driven by the keyboard (xdotool): open another file
// with the open dialog, add two lines in the editor, save, dismiss the
// message, quit; the file must then hold its old lines and the new ones.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/xvfb_session.h"
#include "vcl/testing/text.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kanaton::test::ReadFile;
using kanaton::test::WaitUntil;

namespace {

using vcl::testing::Sjis;

class PhraseCycle : public kanaton::test::XvfbSession {
 protected:
  PhraseCycle() : XvfbSession("kanaton-phrase-xvfb", "800x600x24", {"Xvfb", "xdotool", "xkbcomp"}) {}

  // Puts the kana that the test types on keys of their own before the
  // program starts. Otherwise xdotool rebinds a spare key for each one while
  // typing, and the program can read a key before it has seen the rebinding.
  bool MapKanaKeys() {
    const std::string map = (dir_ / "keymap.xkb").string();
    const std::string script = "xkbcomp -xkb " + display_ + " " + map +
                               " && sed -i -e 's/\\[ *XF86Tools *\\]/[ U30AB ]/' -e 's/\\[ *XF86Launch5 *\\]/[ U30CA ]/' " +
                               map + " && grep -q U30CA " + map + " && xkbcomp " + map + " " + display_ + " && echo ok";
    return kanaton::test::TrimEnd(kanaton::test::Capture("sh -c \"" + script + "\"")) == "ok";
  }

  std::string FocusedName() { return Xdotool("getwindowfocus getwindowname"); }

  // Waits (bounded) until the focus has left `from` for a window with a name.
  bool WaitFocusMoves(const std::string& from) {
    return WaitUntil([&] {
      const std::string id = Xdotool("getwindowfocus");
      return !id.empty() && id != from && Xdotool("getwindowname " + id) != "";
    }, 15s);
  }

  // Waits (bounded) until the window `id` no longer has the focus.
  bool WaitFocusLeaves(const std::string& id) {
    return WaitUntil([&] { return Xdotool("getwindowfocus") != id; }, 15s);
  }

  void FocusMain() { FocusWindow(main_); }

  // True while a window with exactly this name is mapped.
  bool WindowShown(const std::string& name) {
    return !Xdotool("search --onlyvisible --name '^" + name + "$'").empty();
  }

  std::string main_;
};

TEST_F(PhraseCycle, OpenEditAndSaveByKeyboard) {
  std::ofstream(dir_ / "sample.ktp", std::ios::binary) << ";sample\r\n" << Sjis(u"アイ") << "\r\n";
  const fs::path other = dir_ / "other.ktp";
  std::ofstream(other, std::ios::binary) << "x\n" << Sjis(u"ウ");  // LF ends, no final end

  ASSERT_TRUE(MapKanaKeys()) << "the keymap could not be extended";
  StartProgram();
  main_ = FocusMainWindow();
  ASSERT_FALSE(main_.empty()) << "the main window did not appear";

  // Open: ファイル(F) > 定型文を開く(O), type the path into the dialog.
  Xdotool("key --delay 150 alt+f o");
  ASSERT_TRUE(WaitFocusMoves(main_)) << "no open dialog";
  const std::string dialog = Xdotool("getwindowfocus");
  Xdotool("type --delay 20 " + other.string());
  Xdotool("key Return");
  // The keys below must reach the main window, not a dialog still closing.
  ASSERT_TRUE(WaitFocusLeaves(dialog)) << "the open dialog did not close";

  // Edit: ファイル(F) > 定型文を編集(E); the focus is in the input box.
  FocusMain();
  Xdotool("key --delay 150 alt+f e");
  ASSERT_TRUE(WaitFocusedTitle("定型文の編集")) << "no editor, focus on " << FocusedName();
  // Each line and its Enter from one xdotool command: the X server orders
  // the keys of one client, not those of two (under load it took a second
  // client's Enter before the first one's last key). U30AB, U30CA: カ, ナ.
  Xdotool("key --delay 30 a b c Return");
  Xdotool("key --delay 50 U30AB U30CA Return");

  // Save (Alt+S): one message box, dismissed with Enter.
  Xdotool("key alt+s");
  ASSERT_TRUE(WaitFocusedTitle("kanaton")) << "no message box, focus on " << FocusedName();
  Xdotool("key Return");

  const std::string expected = "x\r\n" + Sjis(u"ウ") + "\r\nabc\r\n" + Sjis(u"カナ") + "\r\n";
  WaitUntil([&] { return ReadFile(other) == expected; }, 10s);
  EXPECT_EQ(ReadFile(other), expected);
  EXPECT_EQ(ReadFile(dir_ / "sample.ktp"), ";sample\r\n" + Sjis(u"アイ") + "\r\n");

  // The file is written before the message shows; the main window takes
  // keys again only once the editor has closed after it.
  ASSERT_TRUE(WaitUntil([&] { return !WindowShown("定型文の編集"); }, 15s))
      << "the editor did not close, focus on " << FocusedName();
  // ファイル(F) > 終了(Z) ends the program with 0 (QuitProgram leaves it
  // to TearDown after a failure).
  if (HasFailure()) return;
  QuitProgram();
  EXPECT_EQ(program_, -1) << "the program did not quit";
}

}  // namespace
