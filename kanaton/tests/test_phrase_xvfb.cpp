// The open, edit and save cycle of a phrase file through the real kanaton
// program under Xvfb, driven by the keyboard (xdotool): open another file
// with the open dialog, add two lines in the editor, save, dismiss the
// message, quit; the file must then hold its old lines and the new ones.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "vcl/codepage.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

bool OnPath(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

fs::path ProgramPath() {
  // The test runs from build/kanaton/tests; the program is build/kanaton/kanaton.
  return fs::canonical("/proc/self/exe").parent_path().parent_path() / "kanaton";
}

pid_t Spawn(const std::vector<std::string>& args, const fs::path& cwd, const fs::path& logFile,
            const std::vector<std::pair<std::string, std::string>>& env = {}, int keepFd = -1) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (chdir(cwd.c_str()) != 0) _exit(126);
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

// Waits (bounded) for a child to end; its exit status, or -1 if it did not.
int WaitExit(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    std::this_thread::sleep_for(20ms);
  }
  return -1;
}

void Stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (WaitExit(pid, 3s) == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  pid = -1;
}

std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(("timeout 20 " + command + " 2>/dev/null").c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Sjis(std::u16string_view text) { return vcl::WideToAnsi(text); }

class PhraseCycle : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool"})
      if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
    ASSERT_TRUE(fs::exists(ProgramPath())) << ProgramPath();
    std::string pattern = (fs::temp_directory_path() / "kanaton-phrase-xvfb-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::create_directory(dir_ / "home");

    // Xvfb picks a free display and writes its number once it is ready.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    xvfb_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "800x600x24", "-nolisten", "tcp"},
                  dir_, dir_ / "xvfb.log", {}, fds[1]);
    close(fds[1]);
    // Xvfb writes the number and the newline separately: read up to the
    // newline, or it dies writing into a closed pipe.
    std::string number;
    const auto end = std::chrono::steady_clock::now() + 15s;
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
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
    if (dir_.empty()) return;
    if (HasFailure()) {
      std::cout << "kept for inspection: " << dir_ << "\n";
    } else {
      std::error_code ignored;
      fs::remove_all(dir_, ignored);
    }
  }

  std::string X(const std::string& args) { return Capture("env DISPLAY=" + display_ + " xdotool " + args); }

  std::string FocusedName() { return X("getwindowfocus getwindowname"); }

  // Waits (bounded) until the focused window has the given title, or, with
  // an empty title, until the focus has left `from`.
  bool WaitFocus(const std::string& title, const std::string& from = {}) {
    const auto end = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < end) {
      if (!title.empty() && FocusedName() == title) return true;
      if (title.empty()) {
        const std::string id = X("getwindowfocus");
        if (!id.empty() && id != from && X("getwindowname " + id) != "") return true;
      }
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  void FocusMain() {
    X("windowfocus --sync " + main_);
    std::this_thread::sleep_for(300ms);
  }

  fs::path dir_;
  std::string display_;
  std::string main_;
  pid_t xvfb_ = -1;
  pid_t program_ = -1;
};

TEST_F(PhraseCycle, OpenEditAndSaveByKeyboard) {
  std::ofstream(dir_ / "sample.ktp", std::ios::binary) << ";sample\r\n" << Sjis(u"アイ") << "\r\n";
  const fs::path other = dir_ / "other.ktp";
  std::ofstream(other, std::ios::binary) << "x\n" << Sjis(u"ウ");  // LF ends, no final end

  program_ = Spawn({ProgramPath().string()}, dir_, dir_ / "kanaton.log",
                   {{"DISPLAY", display_},
                    {"HOME", (dir_ / "home").string()},
                    {"XDG_CONFIG_HOME", (dir_ / "home" / ".config").string()},
                    {"QT_QPA_PLATFORM", "xcb"}});
  const std::string found = X("search --sync --name かなとん");
  ASSERT_FALSE(found.empty()) << "the main window did not appear";
  main_ = found.substr(0, found.find('\n'));
  FocusMain();

  // Open: ファイル(F) > 定型文を開く(O), type the path into the dialog.
  X("key --delay 150 alt+f o");
  ASSERT_TRUE(WaitFocus("", main_)) << "no open dialog";
  X("type --delay 20 " + other.string());
  X("key Return");
  std::this_thread::sleep_for(500ms);

  // Edit: ファイル(F) > 定型文を編集(E); the focus is in the input box.
  FocusMain();
  X("key --delay 150 alt+f e");
  ASSERT_TRUE(WaitFocus("定型文の編集")) << "no editor, focus on " << FocusedName();
  X("type --delay 30 abc");
  X("key Return");
  X("type --delay 50 カナ");
  X("key Return");

  // Save (Alt+S): one message box, dismissed with Enter.
  X("key alt+s");
  ASSERT_TRUE(WaitFocus("kanaton")) << "no message box, focus on " << FocusedName();
  X("key Return");

  const std::string expected = "x\r\n" + Sjis(u"ウ") + "\r\nabc\r\n" + Sjis(u"カナ") + "\r\n";
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (ReadFile(other) != expected && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(ReadFile(other), expected);
  EXPECT_EQ(ReadFile(dir_ / "sample.ktp"), ";sample\r\n" + Sjis(u"アイ") + "\r\n");

  // The editor has closed and the main window takes the keyboard again:
  // ファイル(F) > 終了(Z) ends the program.
  FocusMain();
  X("key --delay 150 alt+f z");
  const int status = WaitExit(program_, 10s);
  if (status != -1) program_ = -1;
  EXPECT_EQ(status, 0) << "the program did not quit";
}

}  // namespace
