// One phrase exercise through the real kanaton program under Xvfb, driven by
// the keyboard alone (xdotool), with ALSA's default device written to a
// file: the file must hold exactly what tonekey synthesises for the send
// text of the one phrase, and the reveal must put text into the memo.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "exercise_fixture.h"
#include "exercise.h"
#include "sendtext.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using exercise_test::Sjis;

namespace {

bool OnPath(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

fs::path ProgramPath() {
  // The test runs from build/kanaton/tests; the program is build/kanaton/kanaton.
  return fs::canonical("/proc/self/exe").parent_path().parent_path() / "kanaton";
}

// Starts a program; its standard output and error go to logFile.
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

// Ends a child that is still running and reaps it.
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

// Runs a short command to its end (bounded by `timeout`) and returns its output.
std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(("timeout 20 " + command + " 2>/dev/null").c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
  }
  return out;
}

std::vector<std::uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Mean brightness (0 black .. 1 white) of a region of a screenshot.
double Brightness(const fs::path& shot, int x, int y, int w, int h) {
  const std::string out = Capture("convert " + shot.string() + " -crop " + std::to_string(w) + "x" +
                                  std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y) +
                                  " -colorspace Gray -format '%[fx:mean]' info:");
  return out.empty() ? -1.0 : std::stod(out);
}

class RealProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "import", "convert"}) {
      if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    ASSERT_TRUE(fs::exists(ProgramPath())) << ProgramPath();
    std::string pattern = (fs::temp_directory_path() / "kanaton-xvfb-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::create_directory(dir_ / "home");

    // Xvfb picks a free display and tells it on a pipe once it is ready.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    xvfb_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "800x600x24", "-nolisten", "tcp"},
                  dir_, dir_ / "xvfb.log", {}, fds[1]);
    close(fds[1]);
    // It writes the number and the line end separately: read up to the line
    // end before closing, or the second write fails and Xvfb quits.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{fds[0], POLLIN, 0};
      if (poll(&ready, 1, 500) != 1) continue;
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
    if (!dir_.empty() && !HasFailure()) {
      std::error_code ignored;
      fs::remove_all(dir_, ignored);
    } else if (!dir_.empty()) {
      std::cout << "kept for inspection: " << dir_ << "\n";
    }
  }

  std::string X(const std::string& args) { return Capture("env DISPLAY=" + display_ + " " + args); }

  fs::path dir_;
  std::string display_;
  pid_t xvfb_ = -1;
  pid_t program_ = -1;
};

TEST_F(RealProgram, PhraseExerciseByKeyboardPlaysItsSendText) {
  const fs::path capture = dir_ / "capture.raw";
  std::ofstream(dir_ / "home" / ".asoundrc") << "pcm.!default {\n"
                                                "  type file\n"
                                                "  slave.pcm null\n"
                                                "  file \"" << capture.string() << "\"\n"
                                                "  format raw\n"
                                                "}\n";
  const std::string phrase = Sjis(u"アイウ");
  std::ofstream(dir_ / "sample.ktp", std::ios::binary) << ";one phrase\r\n" << phrase << "\r\n";

  program_ = Spawn({ProgramPath().string()}, dir_, dir_ / "kanaton.log",
                   {{"DISPLAY", display_},
                    {"HOME", (dir_ / "home").string()},
                    {"XDG_CONFIG_HOME", (dir_ / "home" / ".config").string()},
                    {"QT_QPA_PLATFORM", "xcb"}});

  const std::string window = X("xdotool search --sync --name かなとん");
  ASSERT_FALSE(window.empty()) << "the main window did not appear";
  const std::string id = window.substr(0, window.find('\n'));
  X("xdotool windowfocus --sync " + id);
  std::this_thread::sleep_for(300ms);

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
  std::this_thread::sleep_for(1s);
  const auto captured = ReadFile(capture);
  EXPECT_EQ(captured.size(), reference.size());
  EXPECT_TRUE(captured == reference) << "the captured samples differ from the synthesis";

  // Alt+A reveals the practice text in the memo.
  const std::string geometry = X("xdotool getwindowgeometry --shell " + id);
  int left = 0, top = 0;
  std::sscanf(geometry.c_str() + geometry.find("X="), "X=%d", &left);
  std::sscanf(geometry.c_str() + geometry.find("Y="), "Y=%d", &top);
  const fs::path before = dir_ / "before.png";
  const fs::path after = dir_ / "after.png";
  X("import -window root " + before.string());
  X("xdotool key alt+a");
  std::this_thread::sleep_for(500ms);
  X("import -window root " + after.string());
  // The memo's first line, below the menu bar (the memo is at 16, 24 in the
  // client area).
  const int memoLeft = left + 20, memoTop = top + 45, memoWidth = 380, memoHeight = 30;
  const double blank = Brightness(before, memoLeft, memoTop, memoWidth, memoHeight);
  const double revealed = Brightness(after, memoLeft, memoTop, memoWidth, memoHeight);
  EXPECT_GT(blank, 0.99);
  EXPECT_LT(revealed, blank - 0.003) << "the memo stayed empty";
  std::cout << "memo brightness before and after the reveal: " << blank << " -> " << revealed << "\n";
}

}  // namespace
