// The real kanaton program under Xvfb: the main window shows on screen with
// its captions drawn (a screenshot that is not blank), and an unreadable
// "sample.ktp" is reported in one error box before the main window shows.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

bool OnPath(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The program as the README runs it: build/kanaton/kanaton (this test runs
// from build/kanaton/tests).
fs::path ProgramPath() { return fs::canonical("/proc/self/exe").parent_path().parent_path() / "kanaton"; }

pid_t Spawn(const std::vector<std::string>& args, const fs::path& cwd, const fs::path& logFile,
            const std::vector<std::pair<std::string, std::string>>& env = {}, int keepFd = -1) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
  const int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (log >= 0) {
    dup2(log, 1);
    dup2(log, 2);
  }
  for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
  if (keepFd >= 0) fcntl(keepFd, F_SETFD, 0);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 300; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(10ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Runs a short command (at most 20 s) and returns its standard output.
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

class RealWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "import", "convert"})
      if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
    ASSERT_TRUE(fs::exists(ProgramPath())) << ProgramPath();
    std::string pattern = (fs::temp_directory_path() / "kanaton-windows-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::create_directory(dir_ / "home");

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    xvfb_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                  dir_, dir_ / "xvfb.log", {}, fds[1]);
    close(fds[1]);
    // Xvfb writes the number and the line end separately, and ends itself
    // when the pipe closes in between: read up to the line end.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{fds[0], POLLIN, 0};
      if (poll(&ready, 1, 200) != 1) continue;
      char buffer[32];
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      number.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) number.clear();
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    display_ = ":" + number;
  }

  void TearDown() override {
    Stop(program_);
    Stop(xvfb_);
    if (dir_.empty()) return;
    std::error_code ignored;
    if (!HasFailure()) {
      fs::permissions(dir_ / "sample.ktp", fs::perms::owner_all, ignored);
      fs::remove_all(dir_, ignored);
    } else {
      std::cout << "kept for inspection: " << dir_ << "\n";
    }
  }

  void Start(std::vector<std::string> prefix = {}) {
    prefix.push_back(ProgramPath().string());
    program_ = Spawn(prefix, dir_, dir_ / "kanaton.log",
                     {{"DISPLAY", display_},
                      {"HOME", (dir_ / "home").string()},
                      {"XDG_CONFIG_HOME", (dir_ / "home" / ".config").string()},
                      {"QT_QPA_PLATFORM", "xcb"}});
  }

  std::string X(const std::string& args) { return Capture("env DISPLAY=" + display_ + " " + args); }

  // Id of a visible window with this title, waiting at most about 15 s.
  std::string WaitForWindow(const std::string& title) {
    for (int i = 0; i < 150; ++i) {
      const std::string id = FirstLine(X("xdotool search --onlyvisible --name '^" + title + "$'"));
      if (!id.empty()) return id;
      std::this_thread::sleep_for(100ms);
    }
    return {};
  }

  fs::path dir_;
  std::string display_;
  pid_t xvfb_ = -1;
  pid_t program_ = -1;
};

// Standard deviation of the grey levels of a region (0 for a uniform one).
double Spread(const fs::path& shot, const std::string& region) {
  const std::string out =
      Capture("convert " + shot.string() + " -crop " + region + " -colorspace Gray -format '%[fx:standard_deviation]' info:");
  return out.empty() ? -1.0 : std::stod(out);
}

struct Geometry {
  int left = -1, top = -1, width = 0, height = 0;
};

TEST_F(RealWindows, MainWindowShowsWithItsCaptionsDrawn) {
  Start();
  const std::string id = WaitForWindow("かなとん");
  ASSERT_FALSE(id.empty()) << "the main window did not appear";

  // The window maps, moves and paints in its own time: look again until
  // the picture holds (bounded), then judge the last look.
  const fs::path shot = dir_ / "main-window.png";
  Geometry g;
  double whole = -1, lower = -1, outside = -1;
  for (int attempt = 0; attempt < 30; ++attempt) {
    std::this_thread::sleep_for(300ms);
    const std::string geometry = X("xdotool getwindowgeometry --shell " + id);
    if (geometry.find("HEIGHT=") == std::string::npos) continue;
    std::sscanf(geometry.c_str() + geometry.find("X="), "X=%d", &g.left);
    std::sscanf(geometry.c_str() + geometry.find("Y="), "Y=%d", &g.top);
    std::sscanf(geometry.c_str() + geometry.find("WIDTH="), "WIDTH=%d", &g.width);
    std::sscanf(geometry.c_str() + geometry.find("HEIGHT="), "HEIGHT=%d", &g.height);
    X("import -window root " + shot.string());
    if (!fs::exists(shot) || g.width <= 20 || g.height <= 100) continue;
    whole = Spread(shot, std::to_string(g.width) + "x" + std::to_string(g.height) + "+" + std::to_string(g.left) +
                             "+" + std::to_string(g.top));
    // The lower band holds the captions of the mode group, the speed group
    // and the buttons: text, not an empty face.
    lower = Spread(shot, std::to_string(g.width - 20) + "x80+" + std::to_string(g.left + 10) + "+" +
                             std::to_string(g.top + g.height - 95));
    outside = Spread(shot, "300x40+0+0");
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
    if (!OnPath("setpriv")) GTEST_SKIP() << "setpriv is not installed";
    prefix = {"setpriv", "--inh-caps=-all", "--bounding-set=-dac_override,-dac_read_search"};
  }
  Start(prefix);

  const std::string box = WaitForWindow("kanaton");
  ASSERT_FALSE(box.empty()) << "no error box";
  EXPECT_TRUE(FirstLine(X("xdotool search --onlyvisible --name '^かなとん$'")).empty())
      << "the main window showed before the error box";
  std::this_thread::sleep_for(300ms);
  X("import -window root " + (dir_ / "error-box.png").string());

  X("xdotool windowfocus --sync " + box);
  X("xdotool key Return");
  const std::string main = WaitForWindow("かなとん");
  ASSERT_FALSE(main.empty()) << "the main window did not follow the error box";
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(FirstLine(X("xdotool search --onlyvisible --name '^kanaton$'")).empty()) << "a second box";
  EXPECT_EQ(waitpid(program_, nullptr, WNOHANG), 0) << "the program ended";
}

// Quitting while a message plays ends the program at once and cleanly,
// without stopping the message first.
TEST_F(RealWindows, QuitWhilePlayingEndsTheProgramAtOnce) {
  // ALSA's default device is a file here, so no card is needed.
  std::ofstream(dir_ / "home" / ".asoundrc") << "pcm.!default {\n  type file\n  slave.pcm null\n  file \""
                                             << (dir_ / "capture.raw").string() << "\"\n  format raw\n}\n";
  Start();
  const std::string id = WaitForWindow("かなとん");
  ASSERT_FALSE(id.empty()) << "the main window did not appear";
  X("xdotool windowfocus --sync " + id);
  std::this_thread::sleep_for(300ms);
  X("xdotool key alt+s");  // 20 random kana at 20 wpm: many seconds of sound
  std::this_thread::sleep_for(700ms);
  ASSERT_EQ(waitpid(program_, nullptr, WNOHANG), 0) << "the program ended on its own";
  X("xdotool key alt+c");  // the close button

  int status = -1;
  pid_t ended = 0;
  for (int i = 0; i < 100 && ended == 0; ++i) {
    std::this_thread::sleep_for(50ms);
    ended = waitpid(program_, &status, WNOHANG);
  }
  ASSERT_EQ(ended, program_) << "the program did not end within 5 s";
  program_ = -1;
  EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_GT(fs::exists(dir_ / "capture.raw") ? fs::file_size(dir_ / "capture.raw") : 0u, 0u) << "nothing played";
}

}  // namespace
