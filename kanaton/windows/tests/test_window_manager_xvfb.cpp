// The real kanaton program under Xvfb with a window manager that raises a
// window on a click and honours WM_TRANSIENT_FOR (openbox), driven by real
// clicks and keys (xdotool), the stacking read back from the window manager:
// the phrase editor stays above the main window it disables and the line
// edit dialog above the editor; close requests to the disabled main window
// leave the editor open with its lines; the settings dialog lets the main
// window come in front, and a close request to the enabled main window quits.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/xvfb_session.h"

// Last: Xlib's macros (None, Bool, Status ...) would clash with the above.
#include <X11/Xlib.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kanaton::test::FirstLine;
using kanaton::test::Geometry;
using kanaton::test::ReadFile;
using kanaton::test::WaitUntil;

namespace {

// The ways a learner's desktop asks a window to close.
enum class CloseRequest {
  kAltF4,           // openbox's key binding: WM_DELETE_WINDOW to the active window
  kNetCloseWindow,  // a taskbar or pager: _NET_CLOSE_WINDOW to the window manager
};

const char* Name(CloseRequest request) { return request == CloseRequest::kAltF4 ? "AltF4" : "NetCloseWindow"; }
void PrintTo(CloseRequest request, std::ostream* out) { *out << Name(request); }

class WindowManager : public kanaton::test::XvfbSession {
 protected:
  WindowManager()
      : XvfbSession("kanaton-wm-xvfb", "1024x768x24", {"Xvfb", "xdotool", "xprop", "xwininfo", "openbox"}) {}

  void SetUp() override {
    XvfbSession::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // openbox with its default configuration: the private XDG_CONFIG_HOME
    // holds none of the user's.
    const fs::path home = dir_ / "home";
    openbox_ = kanaton::test::Spawn({"openbox"}, dir_, dir_ / "openbox.log",
                                    {{"DISPLAY", display_},
                                     {"HOME", home.string()},
                                     {"XDG_CONFIG_HOME", (home / ".config").string()},
                                     {"XDG_CACHE_HOME", (home / ".cache").string()}});
    ASSERT_GT(openbox_, 0) << "openbox could not be started";
    // It has taken the screen once it names itself on the root window,
    // but it names itself early in its start and drops what it gets
    // before its event loop runs (a map request then leaves the window
    // unmapped for good): the program starts once openbox answers.
    ASSERT_TRUE(WaitUntil([&] { return X("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; },
                          15s))
        << "openbox did not take the screen";
    ASSERT_NO_FATAL_FAILURE(SyncWindowManager());
  }

  void TearDown() override {
    QuitProgram();  // through the menu while openbox still manages the windows
    kanaton::test::Stop(program_);
    kanaton::test::Stop(openbox_);
    XvfbSession::TearDown();
  }

  // Starts the program on a two-line "sample.ktp" and waits for its main
  // window to take the focus.
  void StartOnSample() {
    std::ofstream(dir_ / "sample.ktp", std::ios::binary) << ";c\r\nab\r\n";
    StartProgram();
    main_ = FocusMainWindow();
    ASSERT_FALSE(main_.empty()) << "the main window did not appear";
    ASSERT_TRUE(WaitFocusedTitle("かなとん"));
  }

  // A window's client area on the screen. (xdotool adds the frame's
  // extents to the place of a window that the window manager has framed.)
  std::optional<Geometry> ClientGeometry(const std::string& id) {
    const std::string info = X("xwininfo -id " + id);
    Geometry g;
    const auto field = [&info](const char* name, int& value) {
      const std::size_t at = info.find(name);
      return at != std::string::npos && std::sscanf(info.c_str() + at + std::strlen(name), "%d", &value) == 1;
    };
    if (!field("Absolute upper-left X:", g.left) || !field("Absolute upper-left Y:", g.top) ||
        !field("Width:", g.width) || !field("Height:", g.height))
      return std::nullopt;
    return g;
  }

  // Id of the mapped window with exactly this title (waits up to 15 s).
  std::string WaitWindow(const std::string& title) {
    std::string id;
    WaitUntil([&] { return !(id = FirstLine(X("xdotool search --onlyvisible --name '^" + title + "$'"))).empty(); },
              15s);
    return id;
  }

  // The managed windows from bottom to top, as decimal ids like xdotool's.
  std::vector<std::string> Stacking() {
    const std::string out = X("xprop -root _NET_CLIENT_LIST_STACKING");
    std::vector<std::string> ids;
    for (std::size_t at = out.find("0x"); at != std::string::npos; at = out.find("0x", at + 2))
      ids.push_back(std::to_string(std::strtoul(out.c_str() + at, nullptr, 16)));
    return ids;
  }

  std::string StackingText() {
    std::string text;
    for (const std::string& id : Stacking()) text += id + " (" + Xdotool("getwindowname " + id) + ") ";
    return "bottom to top: " + text;
  }

  // Whether window `upper` stands above window `lower`.
  bool StandsAbove(const std::string& upper, const std::string& lower) {
    const std::vector<std::string> ids = Stacking();
    const auto u = std::find(ids.begin(), ids.end(), upper);
    const auto l = std::find(ids.begin(), ids.end(), lower);
    return u != ids.end() && l != ids.end() && u > l;
  }

  // Clicks a window at a point of its client area (from its top-left
  // corner, negative from its bottom or right edge) that none of the
  // windows `others` (with a frame around them) covers, then waits until
  // the window manager has given the clicked window the focus.
  void ClickUncovered(const std::string& id, int x, int y, const std::vector<std::string>& others) {
    const std::optional<Geometry> g = ClientGeometry(id);
    ASSERT_TRUE(g.has_value());
    const int px = g->left + (x >= 0 ? x : g->width + x);
    const int py = g->top + (y >= 0 ? y : g->height + y);
    for (const std::string& other : others) {
      const std::optional<Geometry> o = ClientGeometry(other);
      ASSERT_TRUE(o.has_value());
      const bool covered = px >= o->left - 10 && px < o->left + o->width + 10 && py >= o->top - 40 &&
                           py < o->top + o->height + 10;
      ASSERT_FALSE(covered) << "the point " << px << "," << py << " lies under window " << other;
    }
    // (No --sync: it waits for a move, and a second click here moves nothing.)
    Xdotool("mousemove " + std::to_string(px) + " " + std::to_string(py) + " click 1");
    ASSERT_TRUE(WaitUntil([&] { return Xdotool("getwindowfocus") == id; }, 15s))
        << "the click did not focus window " << id << ", " << StackingText();
    // A restack follows the focus: the program reads its focus change (and
    // asks for any restack of its own), then the window manager has handled
    // everything up to then.
    ASSERT_TRUE(Answers(id)) << "the program does not answer";
    ASSERT_NO_FATAL_FAILURE(SyncWindowManager());
  }

  // Returns once the window manager has handled every request and event it
  // got before: it answers a _NET_REQUEST_FRAME_EXTENTS for a window of the
  // test's own (never mapped) by setting _NET_FRAME_EXTENTS on it, in turn
  // with the rest. The request goes out again every half second, for a
  // window manager that is still starting and drops it.
  void SyncWindowManager() {
    Display* display = XOpenDisplay(display_.c_str());
    ASSERT_NE(display, nullptr);
    const Window root = DefaultRootWindow(display);
    const Window marker = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, marker, PropertyChangeMask);
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = marker;
    event.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    event.xclient.format = 32;
    bool answered = false;
    const auto end = std::chrono::steady_clock::now() + 15s;
    auto next = std::chrono::steady_clock::now();
    while (!answered && std::chrono::steady_clock::now() < end) {
      if (std::chrono::steady_clock::now() >= next) {
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XFlush(display);
        next += 500ms;
      }
      if (XPending(display) == 0) {
        std::this_thread::sleep_for(10ms);
        continue;
      }
      XEvent got;
      XNextEvent(display, &got);
      answered = got.type == PropertyNotify && got.xproperty.atom == extents;
    }
    XDestroyWindow(display, marker);
    XCloseDisplay(display);
    ASSERT_TRUE(answered) << "the window manager did not answer";
  }

  // The main window's client area at its bottom-left corner, below its
  // close button, where no control stands.
  void ClickMain(const std::vector<std::string>& others) { ClickUncovered(main_, 4, -4, others); }

  void Send(CloseRequest request, const std::string& id) {
    if (request == CloseRequest::kAltF4) {
      ASSERT_EQ(Xdotool("getwindowfocus"), id) << "Alt+F4 goes to the active window";
      Xdotool("key alt+F4");
      return;
    }
    // The message a taskbar sends: the window manager then asks the
    // program to close the window (WM_DELETE_WINDOW).
    Display* display = XOpenDisplay(display_.c_str());
    ASSERT_NE(display, nullptr);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = std::stoul(id);
    event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2;  // source: a pager or taskbar
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
  }

  bool ProgramRunning() { return program_ > 0 && waitpid(program_, nullptr, WNOHANG) == 0; }

  pid_t openbox_ = -1;
  std::string main_;
};

TEST_F(WindowManager, EditorAndLineDialogStayAboveTheirOwnersOnAClick) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample());
  Xdotool("key --delay 150 alt+f e");  // ファイル(F) > 定型文を編集(E)
  const std::string editor = WaitWindow("定型文の編集");
  ASSERT_FALSE(editor.empty()) << "no editor";
  ASSERT_TRUE(WaitFocusedTitle("定型文の編集"));

  ASSERT_NO_FATAL_FAILURE(ClickMain({editor}));
  std::cout << "after a click on the main window: " << StackingText() << "\n";
  EXPECT_TRUE(StandsAbove(editor, main_)) << StackingText();

  // A double-click on the first line opens the line edit dialog.
  const std::optional<Geometry> e = ClientGeometry(editor);
  ASSERT_TRUE(e.has_value());
  Xdotool("mousemove --sync " + std::to_string(e->left + 40) + " " + std::to_string(e->top + 31) +
          " click --repeat 2 --delay 80 1");
  const std::string dialog = WaitWindow("編集");
  ASSERT_FALSE(dialog.empty()) << "no line edit dialog, " << StackingText();

  ASSERT_NO_FATAL_FAILURE(ClickMain({editor, dialog}));
  std::cout << "after a click on the main window: " << StackingText() << "\n";
  EXPECT_TRUE(StandsAbove(editor, main_)) << StackingText();
  EXPECT_TRUE(StandsAbove(dialog, editor)) << StackingText();

  // The editor's client area at its bottom-left corner, below its close
  // button.
  ASSERT_NO_FATAL_FAILURE(ClickUncovered(editor, 4, -3, {dialog}));
  std::cout << "after a click on the editor: " << StackingText() << "\n";
  EXPECT_TRUE(StandsAbove(dialog, editor)) << StackingText();

  // 閉じる(&C) closes the editor and the dialog; the main window then
  // quits by its menu with exit code 0.
  Xdotool("key alt+c");
  ASSERT_TRUE(WaitUntil([&] { return Xdotool("search --onlyvisible --name '^定型文の編集$'").empty(); }, 15s));
  QuitProgram();
  EXPECT_EQ(program_, -1) << "the program did not quit by its menu";
}

TEST_F(WindowManager, CloseRequestsToTheDisabledMainWindowKeepTheEditorAndItsLines) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample());
  Xdotool("key --delay 150 alt+f e");
  const std::string editor = WaitWindow("定型文の編集");
  ASSERT_FALSE(editor.empty()) << "no editor";
  ASSERT_TRUE(WaitFocusedTitle("定型文の編集"));
  // The line and its Enter from one xdotool command, so that they arrive
  // in order.
  Xdotool("key --delay 30 n e w Return");

  for (const CloseRequest request : {CloseRequest::kAltF4, CloseRequest::kNetCloseWindow}) {
    SCOPED_TRACE(Name(request));
    ASSERT_NO_FATAL_FAILURE(ClickMain({editor}));
    ASSERT_NO_FATAL_FAILURE(Send(request, main_));
    // The window manager has passed the request on to the program, and the
    // program has read it and goes on handling events (a program that took
    // it would have closed the editor and be ending).
    ASSERT_NO_FATAL_FAILURE(SyncWindowManager());
    ASSERT_TRUE(Answers(editor)) << "the program does not answer";
    ASSERT_TRUE(ProgramRunning()) << "the program ended";
    EXPECT_FALSE(Xdotool("search --onlyvisible --name '^定型文の編集$'").empty()) << "the editor went away";
  }

  // The editor still holds its lines: 保存(&S) writes them, and its message
  // box is dismissed with Enter.
  ASSERT_TRUE(FocusWindow(editor));
  ASSERT_TRUE(WaitFocusedTitle("定型文の編集"));
  Xdotool("key alt+s");
  ASSERT_TRUE(WaitFocusedTitle("kanaton")) << "no message box";
  Xdotool("key Return");
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(dir_ / "sample.ktp") == ";c\r\nab\r\nnew\r\n"; }, 10s))
      << ReadFile(dir_ / "sample.ktp");
  ASSERT_TRUE(WaitUntil([&] { return Xdotool("search --onlyvisible --name '^定型文の編集$'").empty(); }, 15s));
  QuitProgram();
  EXPECT_EQ(program_, -1) << "the program did not quit by its menu";
}

class WindowManagerClose : public WindowManager, public ::testing::WithParamInterface<CloseRequest> {};

TEST_P(WindowManagerClose, SettingsLetTheMainWindowInFrontAndACloseRequestQuits) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample());
  Xdotool("key --delay 150 alt+f r");  // ファイル(F) > 乱文設定(R)
  const std::string settings = WaitWindow("乱文設定");
  ASSERT_FALSE(settings.empty()) << "no settings dialog";
  ASSERT_TRUE(WaitFocusedTitle("乱文設定"));

  ASSERT_NO_FATAL_FAILURE(ClickMain({settings}));
  std::cout << "after a click on the main window: " << StackingText() << "\n";
  EXPECT_TRUE(StandsAbove(main_, settings)) << StackingText();

  ASSERT_NO_FATAL_FAILURE(Send(GetParam(), main_));
  int status = 0;
  ASSERT_TRUE(kanaton::test::WaitEnd(program_, 15s, &status)) << "the program did not quit";
  program_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

INSTANTIATE_TEST_SUITE_P(Requests, WindowManagerClose,
                         ::testing::Values(CloseRequest::kAltF4, CloseRequest::kNetCloseWindow),
                         [](const ::testing::TestParamInfo<CloseRequest>& info) { return std::string(Name(info.param)); });

}  // namespace
