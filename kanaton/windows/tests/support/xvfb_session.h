// Helpers for tests that run the real kanaton program on an X server of
// their own (Xvfb): child processes started, stopped and reaped within
// bounds, short commands run for their output, screenshots measured, and a
// fixture that gives each test a folder, a display and the program's start.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing_core/process.h"
#include "vcl/testing/files.h"

namespace kanaton::test {

// The program as the README runs it: build/kanaton/kanaton (the build
// passes its path).
std::filesystem::path ProgramPath();

using Environment = testing_core::Environment;

// Starts a program in cwd with these variables set on top of ours; its
// standard output and error are appended to logFile, and keepFd (if any)
// stays open in it; it is killed if this test's thread ends first. Returns
// its pid (-1 if it could not be started).
pid_t Spawn(const std::vector<std::string>& args, const std::filesystem::path& cwd,
            const std::filesystem::path& logFile, const Environment& env = {}, int keepFd = -1);

// Waits (bounded) for a child to end and reaps it; false if it did not end
// in time. status, if given, receives its wait status.
bool WaitEnd(pid_t pid, std::chrono::milliseconds limit, int* status = nullptr);

// Waits (bounded) for a child to end; its exit status, 128 when a signal
// ended it, or -1 if it did not end in time.
int WaitExit(pid_t pid, std::chrono::milliseconds limit);

// Ends a child that is still running (SIGTERM, SIGKILL after 3 s) and reaps
// it; pid becomes -1. Nothing happens for a pid of -1.
void Stop(pid_t& pid);

// Checks the condition every 100 ms until it holds (true) or the limit has
// passed (false).
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// Runs a short shell command (at most 20 s, its standard error discarded)
// and returns its standard output.
std::string Capture(const std::string& command);

std::string FirstLine(const std::string& text);
// The text without the line ends and spaces at its end.
std::string TrimEnd(std::string text);

// The whole file as bytes (empty when it cannot be read).
using vcl::testing::ReadFile;

// An ImageMagick region, "WxH+X+Y".
std::string Region(int left, int top, int width, int height);
// Mean brightness (0 black .. 1 white) of a region of a screenshot, -1 when
// it cannot be measured.
double Brightness(const std::filesystem::path& shot, const std::string& region);
// Standard deviation of the grey levels of a region (0 for a uniform one),
// -1 when it cannot be measured.
double Spread(const std::filesystem::path& shot, const std::string& region);

struct Geometry {
  int left = -1, top = -1, width = 0, height = 0;
};

// Each test gets a fresh temporary folder with a "home" in it and an Xvfb
// server on a display number Xvfb picks itself (so tests can run side by
// side). The folder is removed after a passing test and kept, with the logs
// of Xvfb and the program in it, after a failing one.
class XvfbSession : public ::testing::Test {
 protected:
  // folderPrefix names the temporary folder, screen is Xvfb's "WxHxD", and
  // the test is skipped when one of the tools is not installed (it fails
  // instead where every test must run).
  XvfbSession(std::string folderPrefix, std::string screen, std::vector<std::string> tools);

  void SetUp() override;
  void TearDown() override;

  // Starts the program in the folder on this display with HOME and the
  // configuration in the folder's "home"; prefix goes before its path.
  void StartProgram(std::vector<std::string> prefix = {});

  // At the end of a passing test, quits a program still running the way a
  // learner does (ファイル(F) > 終了(Z) in the main window) and expects it
  // to exit with 0: a sanitizer build fails at exit on a leak. A program
  // that takes no keys then is left to TearDown's signal.
  void QuitProgram();
  // Fails the test when the program's log holds a sanitizer report.
  void ExpectNoSanitizerReport();

  // Runs a short command on this display and returns its output.
  std::string X(const std::string& command);
  // Runs xdotool on this display; its output without the final line end.
  std::string Xdotool(const std::string& args);

  // Gives a window the focus (xdotool windowfocus --sync) and waits
  // (bounded) until the program has taken in the focus change (Answers),
  // so that keys sent next find it there. False when it did not get there.
  bool FocusWindow(const std::string& id);
  // Waits (xdotool search --sync) for the program's main window "かなとん"
  // and focuses it as FocusWindow does; returns its id, empty when none
  // appeared or it could not be focused.
  std::string FocusMainWindow();
  // Whether the program behind a window handles its events: it answers a
  // _NET_WM_PING sent to the window, twice (waiting at most limit for each
  // answer). X delivers a client's events in order, so whatever the X
  // server sent the program before the ping (a key, a focus change, a
  // window manager's close request) has been read by then, and the second
  // ping goes through the program's event loop after what the first one
  // queued there.
  bool Answers(const std::string& id, std::chrono::milliseconds limit = std::chrono::seconds(15));
  // Waits (bounded) until the focused window has this title.
  bool WaitFocusedTitle(const std::string& title, std::chrono::milliseconds limit = std::chrono::seconds(15));

  // Standard deviation of the grey levels of a region of the screen, read
  // straight from the X server (milliseconds, where a screenshot through
  // ImageMagick takes a good part of a second on a loaded machine); -1 when
  // it cannot be read.
  double ScreenSpread(int left, int top, int width, int height);

  // Position and size of a window (xdotool), or nothing when they cannot
  // be read.
  std::optional<Geometry> WindowGeometry(const std::string& id);

  // Whether the X server still runs and takes connections, for a failing
  // test's output.
  std::string ServerState();

  // Makes ALSA's default device (for programs with HOME in the folder's
  // "home") write what it plays into file, without a sound card.
  void RouteSoundToFile(const std::filesystem::path& file);

  std::filesystem::path dir_;  // the test's folder
  std::string display_;
  pid_t xvfb_ = -1;
  pid_t program_ = -1;

 private:
  // Starts Xvfb (xvfb_) and returns the number of the display it took,
  // empty when it did not say.
  std::string StartXvfb();

  std::unique_ptr<vcl::testing::TempDir> folder_;
  std::string number_;
  std::string folderPrefix_;
  std::string screen_;
  std::vector<std::string> tools_;
};

}  // namespace kanaton::test
