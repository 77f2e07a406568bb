/*
 * Runs the program under an X server of its own and drives it from outside, through command-line
 * tools such as xdotool and through direct Xlib connections. SetUp makes the folder, starts the
 * server and sets display_, which StartProgram and the window queries depend on. TearDown quits
 * the program through its menu, ends what is left, searches its log for sanitizer reports and
 * stops the server last. Stopping a process sets its stored pid to -1, so later checks see that
 * nothing runs.
 */
#include "support/xvfb_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string_view>
#include <thread>

#include "testing_core/alsa.h"
#include "testing_core/available.h"
#include "testing_core/files.h"
#include "testing_core/process.h"

// Last: Xlib's macros (None, Bool, Status ...) would clash with the above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace kanaton::test {

fs::path ProgramPath() { return KANATON_PROGRAM; }

pid_t Spawn(const std::vector<std::string>& args, const fs::path& cwd, const fs::path& logFile,
            const Environment& env, int keepFd) {
  testing_core::SpawnOptions options;
  options.cwd = cwd;
  options.output = logFile;
  // Appending keeps the output of earlier runs in the same log, so a program started twice in one
  // test still has its first run searched for sanitizer reports.
  options.append = true;
  options.environment = env;
  options.keepFd = keepFd;
  return testing_core::Spawn(args, options);
}

bool WaitEnd(pid_t pid, std::chrono::milliseconds limit, int* status) { return testing_core::Reap(pid, limit, status); }

// An exit code of 3 comes back as 3, an end by any signal as 128, and -1 means that the wait did
// not succeed within the limit.
int WaitExit(pid_t pid, std::chrono::milliseconds limit) {
  int status = 0;
  if (!WaitEnd(pid, limit, &status)) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

void Stop(pid_t& pid) {
  testing_core::Stop(pid, 3s);
  pid = -1;
}

// Returns only standard output. Error text and exit status are dropped, so a failed command
// usually looks like one that printed nothing, and callers test for empty text. The timeout keeps
// a hanging tool from blocking the test for much more than 20 seconds.
std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(("timeout 20 " + command + " 2>/dev/null").c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
  }
  return out;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string TrimEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// ImageMagick wants the size before the offset: left 10, top 20, width 300, height 40 gives
// "300x40+10+20".
std::string Region(int left, int top, int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(left) + "+" +
         std::to_string(top);
}

namespace {

// A grey-level statistic (an ImageMagick fx expression) of a region.
double GreyStatistic(const fs::path& shot, const std::string& region, const std::string& statistic) {
  // The fx statistics are scaled to 0..1, so -1 can stand for "no output" without being taken for
  // a measurement.
  const std::string out = Capture("convert " + shot.string() + " -crop " + region + " -colorspace Gray -format '%[fx:" +
                                  statistic + "]' info:");
  return out.empty() ? -1.0 : std::stod(out);
}

}  // namespace

double Brightness(const fs::path& shot, const std::string& region) { return GreyStatistic(shot, region, "mean"); }

double Spread(const fs::path& shot, const std::string& region) {
  return GreyStatistic(shot, region, "standard_deviation");
}

XvfbSession::XvfbSession(std::string folderPrefix, std::string screen, std::vector<std::string> tools)
    : folderPrefix_(std::move(folderPrefix)), screen_(std::move(screen)), tools_(std::move(tools)) {}

void XvfbSession::SetUp() {
  TESTING_CORE_SKIP_IF_UNAVAILABLE(testing_core::MissingPrograms(tools_, "the test drives the program with them"));
  ASSERT_TRUE(fs::exists(ProgramPath())) << ProgramPath();
  folder_ = std::make_unique<vcl::testing::TempDir>(folderPrefix_);
  dir_ = folder_->Path();
  fs::create_directory(dir_ / "home");

  // The server is taken once a client gets through and its socket file is
  // in place (an Xvfb ending on the same number can remove it after the
  // new server has made its own), else it is started anew.
  for (int attempt = 0; attempt < 3 && display_.empty(); ++attempt) {
    // The server of the failed attempt has to go before StartXvfb overwrites xvfb_, or nothing
    // would hold its pid any more.
    if (xvfb_ > 0) {
      std::cout << "Xvfb on display " << number_ << " took no connection; starting another\n";
      Stop(xvfb_);
    }
    number_ = StartXvfb();
    if (number_.empty()) continue;
    const std::string display = ":" + number_;
    Display* connection = XOpenDisplay(display.c_str());
    if (connection == nullptr) continue;
    XCloseDisplay(connection);
    if (fs::exists("/tmp/.X11-unix/X" + number_)) display_ = display;
  }
  ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
}

std::string XvfbSession::StartXvfb() {
  // Xvfb picks a free display and writes its number on a pipe once it is
  // ready. -noreset: by default an X server resets when its last client
  // leaves and drops every connection it has accepted but not yet set up,
  // so the client that comes right after (the window manager or the
  // program after SetUp's check, an xdotool after the program has quit)
  // would fail to open the display now and then.
  int fds[2];
  if (pipe(fds) != 0) return {};
  // Only the write end is meant for Xvfb, passed on as keepFd; the read end closes itself in the
  // child.
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  xvfb_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen_, "-nolisten", "tcp",
                 "-noreset"},
                dir_, dir_ / "xvfb.log", {}, fds[1]);
  // With this copy left open, the read below would not see the end of the pipe when Xvfb dies, and
  // the loop would run to its deadline.
  close(fds[1]);
  // Xvfb writes the number and the line end separately, and ends itself
  // when the pipe closes in between: read up to the line end.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{fds[0], POLLIN, 0};
    // A timeout or an interrupted poll goes round again, so the deadline is checked about every
    // 200 ms.
    if (poll(&ready, 1, 200) != 1) continue;
    char buffer[32];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  // Without the line end the number may be cut short, "1" of "12" for instance, so it is not used.
  if (number.find('\n') == std::string::npos) return {};
  return TrimEnd(number);
}

std::string XvfbSession::ServerState() {
  std::string state = "Xvfb";
  if (!number_.empty()) state += " on :" + number_;
  int status = 0;
  if (xvfb_ <= 0) {
    state += " not running";
  } else if (waitpid(xvfb_, &status, WNOHANG) == xvfb_) {
    state += " ended with wait status " + std::to_string(status);
    // waitpid has just reaped the process, so the pid is no longer ours to wait for or to signal.
    xvfb_ = -1;
  } else {
    state += " running (pid " + std::to_string(xvfb_) + ")";
  }
  if (!number_.empty()) {
    const std::string socket = "/tmp/.X11-unix/X" + number_;
    const std::string table = ReadFile("/proc/net/unix");
    // The table shows abstract names with a leading @. The space before and the line end after
    // make the match exact, so display 1 is not found in the entry of display 10.
    const bool abstract = table.find(" @" + socket + "\n") != std::string::npos;
    state += std::string(", abstract socket ") + (abstract ? "listed" : "not listed") + ", socket file " +
             (fs::exists(socket) ? "present" : "missing");
    Display* connection = display_.empty() ? nullptr : XOpenDisplay(display_.c_str());
    state += std::string(", a new connection ") + (connection != nullptr ? "gets through" : "fails");
    if (connection != nullptr) XCloseDisplay(connection);
  }
  return state;
}

// The order matters: quitting by keys needs the server, the log is read once the program has been
// stopped, and a sanitizer report found there counts as a failure in time for the folder to be
// kept.
void XvfbSession::TearDown() {
  if (HasFailure()) std::cout << ServerState() << "\n";
  QuitProgram();
  Stop(program_);
  ExpectNoSanitizerReport();
  Stop(xvfb_);
  // gtest calls TearDown even when SetUp ended before it made the folder.
  if (folder_ == nullptr) return;
  if (HasFailure()) {
    folder_->Keep();
    std::cout << "kept for inspection: " << dir_ << "\n";
  }
  folder_.reset();
}

void XvfbSession::QuitProgram() {
  // A result of 0 from waitpid means that the child is still running. After a failure the menu is
  // not tried, and TearDown's Stop ends the program instead.
  if (program_ <= 0 || HasFailure() || waitpid(program_, nullptr, WNOHANG) != 0) return;
  const std::string id = FirstLine(X("xdotool search --onlyvisible --name '^かなとん$'"));
  if (id.empty()) return;
  if (!FocusWindow(id)) return;
  X("xdotool key --delay 150 alt+f z");  // ファイル(F) > 終了(Z)
  int status = 0;
  if (!WaitEnd(program_, 15s, &status)) return;  // a state that takes no keys: ended by a signal
  program_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the program quit with wait status " << status;
}

void XvfbSession::ExpectNoSanitizerReport() {
  if (dir_.empty()) return;
  const std::string log = ReadFile(dir_ / "kanaton.log");
  for (const char* mark : {"Sanitizer:", "runtime error:"}) {
    const std::size_t at = log.find(mark);
    if (at != std::string::npos) {
      // The excerpt starts at the beginning of the line that holds the mark, or at the start of
      // the log when no line end comes before it, and is cut at 2000 characters.
      const std::size_t from = log.rfind('\n', at);
      ADD_FAILURE() << "the program reported: " << log.substr(from == std::string::npos ? 0 : from + 1, 2000);
      return;
    }
  }
}

// The prefix goes in front of the program's path, so a wrapper command can start it. HOME lies in
// the test's folder, which keeps the user's own settings out and lets RouteSoundToFile take
// effect.
void XvfbSession::StartProgram(std::vector<std::string> prefix) {
  prefix.push_back(ProgramPath().string());
  program_ = Spawn(prefix, dir_, dir_ / "kanaton.log",
                   {{"DISPLAY", display_},
                    {"HOME", (dir_ / "home").string()},
                    {"XDG_CONFIG_HOME", (dir_ / "home" / ".config").string()},
                    {"QT_QPA_PLATFORM", "xcb"}});
}

// Capture puts timeout in front of the command, and timeout would take a bare DISPLAY=... for the
// program to run; env makes it an assignment.
std::string XvfbSession::X(const std::string& command) { return Capture("env DISPLAY=" + display_ + " " + command); }

std::string XvfbSession::Xdotool(const std::string& args) { return TrimEnd(X("xdotool " + args)); }

bool XvfbSession::FocusWindow(const std::string& id) {
  X("xdotool windowfocus --sync " + id);
  if (!WaitUntil([&] { return Xdotool("getwindowfocus") == id; }, 15s)) {
    const std::string focus = Xdotool("getwindowfocus");
    std::cout << "window " << id << " did not get the focus; it is on " << focus << " ("
              << Xdotool("getwindowname " + focus) << ")\n";
    return false;
  }
  // The focus only shows what the X server has done. The ping shows that the program itself is
  // handling events before keys are sent to it.
  if (!Answers(id)) {
    std::cout << "the program behind window " << id << " does not answer a ping\n";
    return false;
  }
  return true;
}

std::string XvfbSession::FocusMainWindow() {
  // With --sync the search waits for a matching window to appear, so this can follow StartProgram
  // directly; Capture's timeout bounds the wait.
  const std::string id = FirstLine(X("xdotool search --sync --name かなとん"));
  if (id.empty() || !FocusWindow(id)) return {};
  return id;
}

// Sends the window a _NET_WM_PING and waits for the same message to come back, twice in a row. The
// second goes out only after the first was answered, and the limit holds for each round, so a call
// can take about twice as long. The id must be a decimal number, since stoul throws on other text.
bool XvfbSession::Answers(const std::string& id, std::chrono::milliseconds limit) {
  Display* display = XOpenDisplay(display_.c_str());
  if (display == nullptr) return false;
  const Window window = std::stoul(id);
  const Window root = DefaultRootWindow(display);
  // The answer goes to the root window: to its structure listeners (as Qt
  // sends it) or its substructure listeners (as window managers expect it).
  XSelectInput(display, root, StructureNotifyMask | SubstructureNotifyMask);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
  // Static, so that no two pings of this process share a mark: the first call sends 0x4b41001 and
  // 0x4b41002, the next goes on from there. A late answer to an earlier ping is therefore not
  // taken for the current one.
  static long pings = 0;
  bool answered = true;
  for (int round = 0; round < 2 && answered; ++round) {
    const long mark = 0x4b41000 + ++pings;  // ours, among the window manager's pings
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(ping);
    event.xclient.data.l[1] = CurrentTime;
    event.xclient.data.l[2] = static_cast<long>(window);
    event.xclient.data.l[3] = mark;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    answered = false;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!answered && std::chrono::steady_clock::now() < end) {
      // Xlib may already hold events it has read from the socket, which poll would not report, so
      // its queue is asked first.
      if (XPending(display) == 0) {
        pollfd ready{ConnectionNumber(display), POLLIN, 0};
        poll(&ready, 1, 50);
        continue;
      }
      XEvent got;
      XNextEvent(display, &got);
      answered = got.type == ClientMessage && got.xclient.message_type == protocols &&
                 got.xclient.data.l[0] == static_cast<long>(ping) && got.xclient.data.l[3] == mark;
    }
  }
  XCloseDisplay(display);
  return answered;
}

// xdotool chains the two commands: the second names the window the first found. Xdotool trims the
// output, so a title that ends in a space never matches.
bool XvfbSession::WaitFocusedTitle(const std::string& title, std::chrono::milliseconds limit) {
  return WaitUntil([&] { return Xdotool("getwindowfocus getwindowname") == title; }, limit);
}

// Standard deviation of the grey levels in a part of the screen, read from the server without a
// screenshot file; -1 when it cannot be read. One flat colour gives 0; half black and half white
// gives a mean of 0.5, a mean square of 0.5 and so the root of 0.25, which is 0.5. The rectangle
// must lie within the screen, because XGetImage otherwise raises an X error, which ends the
// process under Xlib's default handler.
double XvfbSession::ScreenSpread(int left, int top, int width, int height) {
  Display* display = XOpenDisplay(display_.c_str());
  if (display == nullptr) return -1;
  XImage* image = XGetImage(display, DefaultRootWindow(display), left, top, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  double spread = -1;
  if (image != nullptr) {
    // Rec. 709 luma of the 24-bit pixels, as ImageMagick's grey.
    double sum = 0, squares = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        const double grey =
            (0.2126 * ((pixel >> 16) & 0xff) + 0.7152 * ((pixel >> 8) & 0xff) + 0.0722 * (pixel & 0xff)) / 255;
        sum += grey;
        squares += grey * grey;
      }
    }
    const double n = static_cast<double>(width) * height;
    const double mean = sum / n;
    // On a flat area rounding can push the difference slightly below zero, and its root would be
    // NaN.
    spread = std::sqrt(std::max(0.0, squares / n - mean * mean));
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return spread;
}

std::optional<Geometry> XvfbSession::WindowGeometry(const std::string& id) {
  // --shell prints WINDOW=, X=, Y=, WIDTH=, HEIGHT= and SCREEN= lines.
  const std::string shell = X("xdotool getwindowgeometry --shell " + id);
  Geometry g;
  const auto field = [&shell](const char* name, int& value) {
    // The line end in front ties the name to the start of a line; WINDOW= comes first, so each
    // wanted field has one before it. For "\nX=12" the offset skips the line end, the name and the
    // equals sign, and sscanf reads 12.
    const std::size_t at = shell.find(std::string("\n") + name + "=");
    return at != std::string::npos && std::sscanf(shell.c_str() + at + 1 + std::string_view(name).size() + 1, "%d",
                                                  &value) == 1;
  };
  if (!field("X", g.left) || !field("Y", g.top) || !field("WIDTH", g.width) || !field("HEIGHT", g.height))
    return std::nullopt;
  return g;
}

void XvfbSession::RouteSoundToFile(const fs::path& file) {
  // ALSA reads .asoundrc from the home directory, which StartProgram sets to this folder, so the
  // file has to be there before the program opens its sound device.
  testing_core::WriteFile(dir_ / "home" / ".asoundrc", testing_core::FileSinkConfig(file));
}

}  // namespace kanaton::test
