// The real kanaton program with the real Japanese input method under Xvfb:
// fcitx5 with mozc on a private session bus, the program started with
// QT_IM_MODULE=fcitx, nothing pressed to switch the input method on. The
// answer box and the phrase editor's input box each get the focus, "aiu"
// and "kaki" are typed and converted (F7) and committed (Enter); the
// editor's save must then write the kana.
//
// mozc refuses to run as root: as root (CI) the test makes a user of its
// own for the run and runs the bus, the input method and the program as
// that user; otherwise they run as the caller.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/xvfb_session.h"
#include "vcl/testing/text.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kanaton::test::Capture;
using kanaton::test::ReadFile;
using kanaton::test::Spawn;
using kanaton::test::Stop;
using kanaton::test::TrimEnd;
using kanaton::test::WaitUntil;

namespace {

using vcl::testing::Sjis;

class RealInputMethod : public kanaton::test::XvfbSession {
 protected:
  RealInputMethod()
      : XvfbSession("kanaton-ime-xvfb", "800x600x24",
                    {"Xvfb", "xdotool", "import", "dbus-daemon", "dbus-send", "fcitx5", "setpriv"}) {}

  void SetUp() override {
    XvfbSession::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(fs::exists("/usr/lib/mozc/mozc_server")) << "mozc is not installed";
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    if (geteuid() == 0) {
      ASSERT_NO_FATAL_FAILURE(MakeUser());
    }
    uid_ = user_.empty() ? geteuid() : uid_;
    gid_ = user_.empty() ? getegid() : gid_;

    // The program and its library where the user can read them (the build
    // folder may not be).
    fs::create_directory(dir_ / "bin");
    const fs::path program = kanaton::test::ProgramPath();
    fs::copy_file(program, dir_ / "bin" / "kanaton");
    fs::copy_file(program.parent_path().parent_path() / "tonekey" / "libtonekey.so", dir_ / "bin" / "libtonekey.so");

    // fcitx5's profile: the keyboard first (input method off), mozc second
    // (on), as a Japanese desktop sets it up; Ctrl+Space would switch.
    fs::create_directories(dir_ / "home" / ".config" / "fcitx5");
    std::ofstream(dir_ / "home" / ".config" / "fcitx5" / "profile")
        << "[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=mozc\n\n"
           "[Groups/0/Items/0]\nName=keyboard-us\nLayout=\n\n"
           "[Groups/0/Items/1]\nName=mozc\nLayout=\n\n"
           "[GroupOrder]\n0=Default\n";
    fs::create_directory(dir_ / "run");
    fs::permissions(dir_ / "run", fs::perms::owner_all);
    fs::create_directory(dir_ / "work");
    std::ofstream(dir_ / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n  <type>session</type>\n  <listen>unix:path="
        << (dir_ / "run" / "bus").string()
        << "</listen>\n  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
    for (const fs::path& path : {dir_ / "home", dir_ / "run", dir_ / "work"}) Chown(path);
    for (const auto& entry : fs::recursive_directory_iterator(dir_ / "home")) Chown(entry.path());

    environment_ = {{"HOME", (dir_ / "home").string()},
                    {"XDG_CONFIG_HOME", (dir_ / "home" / ".config").string()},
                    {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
                    {"DISPLAY", display_},
                    {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "run" / "bus").string()}};

    bus_ = Spawn(AsUser({"dbus-daemon", "--nofork", "--config-file=" + (dir_ / "bus.conf").string()}), dir_,
                 dir_ / "dbus.log", environment_);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(dir_ / "run" / "bus"); }, 10s)) << "no bus daemon";
    fcitx_ = Spawn(AsUser({"fcitx5", "--disable=wayland,waylandim"}), dir_ / "work", dir_ / "fcitx5.log",
                   environment_);
    // Ready once its controller answers with the profile's input methods.
    ASSERT_TRUE(WaitUntil([&] { return Controller("InputMethodGroupInfo string:Default").find("mozc") !=
                                     std::string::npos; },
                        20s))
        << "fcitx5 did not come up with mozc";
  }

  void TearDown() override {
    // The program quits through its menu while fcitx5 still runs, and must
    // exit with 0 (a sanitizer build checks for leaks then); a signal ends
    // it only when that fails.
    QuitProgram();
    if (program_ > 0) std::printf("the program did not quit through its menu: ended by a signal\n");
    Stop(program_);
    // mozc's server is started by fcitx5: end it too, by its pid.
    if (fcitx_ > 0)
      for (const std::string& child : Lines(Capture("pgrep -P " + std::to_string(fcitx_)))) StopPid(child);
    Stop(fcitx_);
    Stop(bus_);
    if (!user_.empty()) {
      // Anything the run's own user still runs was started by this test
      // (known only once its uid has been read: never root's processes).
      if (uid_ != 0)
        for (const std::string& pid : Lines(Capture("pgrep -u " + std::to_string(uid_)))) StopPid(pid);
      Capture("userdel " + user_);
    }
    XvfbSession::TearDown();
  }

  // A user for this run only; its name is free when it is made.
  void MakeUser() {
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 20 && user_.empty(); ++attempt) {
      char name[32];
      std::snprintf(name, sizeof name, "kanaton-ime-%06x", static_cast<unsigned>(random() & 0xffffff));
      // useradd fails while another one holds the user database: try again.
      const std::string out = Capture(std::string("useradd --system --no-create-home --user-group --shell "
                                                  "/usr/sbin/nologin --home-dir ") +
                                      (dir_ / "home").string() + " " + name + " && echo made");
      if (TrimEnd(out) == "made") user_ = name;
      else std::this_thread::sleep_for(200ms);
    }
    ASSERT_FALSE(user_.empty()) << "no user could be made";
    const passwd* entry = getpwnam(user_.c_str());
    ASSERT_NE(entry, nullptr);
    uid_ = entry->pw_uid;
    gid_ = entry->pw_gid;
  }

  void Chown(const fs::path& path) const {
    if (!user_.empty()) (void)!chown(path.c_str(), uid_, gid_);
  }

  std::vector<std::string> AsUser(std::vector<std::string> command) const {
    if (user_.empty()) return command;
    std::vector<std::string> run = {"setpriv", "--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_),
                                    "--clear-groups", "--"};
    run.insert(run.end(), command.begin(), command.end());
    return run;
  }

  // A method of fcitx5's controller, called as the user on the private bus;
  // the reply as dbus-send prints it.
  std::string Controller(const std::string& methodAndArgs) {
    std::string command;
    for (const auto& [name, value] : environment_) command += name + "=" + value + " ";
    std::string prefix;
    for (const std::string& word : AsUser({})) prefix += word + " ";
    return Capture(prefix + "env " + command +
                   "dbus-send --session --print-reply --dest=org.fcitx.Fcitx5 /controller "
                   "org.fcitx.Fcitx.Controller1." +
                   methodAndArgs);
  }
  // fcitx5's state for the focused window: 2 when the input method is on.
  std::string State() {
    const std::string reply = Controller("State");
    const std::size_t at = reply.find("int32 ");
    return at == std::string::npos ? "?" : TrimEnd(reply.substr(at + 6));
  }

  void Shot(const std::string& name) { X("import -window root " + (dir_ / name).string()); }

  // A picture of one window, kept in the folder under name.
  fs::path WindowShot(const std::string& id, const std::string& name) {
    const fs::path file = dir_ / name;
    X("import -window " + id + " " + file.string());
    return file;
  }
  // How many pixels of two pictures differ (by more than a faint shade);
  // -1 when they cannot be compared.
  static long Difference(const fs::path& a, const fs::path& b) {
    const std::string out = Capture("sh -c 'compare -metric AE -fuzz 10% " + a.string() + " " + b.string() +
                                    " null: 2>&1'");
    try {
      return static_cast<long>(std::stod(out));
    } catch (...) {
      return -1;
    }
  }
  // Waits (bounded) until the window's picture differs from `before` by
  // more than a blinking cursor and then holds still for a second (the
  // cursor aside); the last picture is left as name. False when it did not.
  bool WaitPictureChanges(const std::string& id, const fs::path& before, const std::string& name) {
    constexpr long kCursor = 40;  // a blinking text cursor, in pixels
    fs::path last = WindowShot(id, name);
    auto stillSince = std::chrono::steady_clock::now();
    const auto end = stillSince + 20s;
    bool changed = Difference(before, last) > kCursor;
    while (std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(100ms);
      const fs::path next = WindowShot(id, name + ".next.png");
      const long moved = Difference(last, next);
      const auto now = std::chrono::steady_clock::now();
      if (moved < 0 || moved > kCursor) stillSince = now;
      fs::rename(next, last);
      changed = changed || Difference(before, last) > kCursor;
      if (changed && moved >= 0 && moved <= kCursor && now - stillSince >= 1s) return true;
    }
    return false;
  }

  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!line.empty()) lines.push_back(line);
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return lines;
  }
  static void StopPid(const std::string& text) {
    pid_t pid = static_cast<pid_t>(std::atoi(text.c_str()));
    if (pid <= 1) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 30 && kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(100ms);
    kill(pid, SIGKILL);
  }

  std::string user_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  kanaton::test::Environment environment_;
  pid_t bus_ = -1;
  pid_t fcitx_ = -1;
};

TEST_F(RealInputMethod, KatakanaBoxesComposeWithoutSwitchingOn) {
  kanaton::test::Environment env = environment_;
  env.push_back({"QT_IM_MODULE", "fcitx"});
  env.push_back({"QT_QPA_PLATFORM", "xcb"});
  env.push_back({"LD_LIBRARY_PATH", (dir_ / "bin").string()});
  program_ = Spawn(AsUser({(dir_ / "bin" / "kanaton").string()}), dir_ / "work", dir_ / "kanaton.log", env);
  const std::string main = FocusMainWindow();
  ASSERT_FALSE(main.empty()) << "the main window did not appear";
  // The focus is on the practice mode: the input method is off.
  ASSERT_TRUE(WaitUntil([&] { return State() == "1"; }, 10s)) << "fcitx5 state " << State();

  // A click on "直接入力練習" (the third item of the mode group, at 112, 208
  // in the client area, below the menu bar) shows the answer box and gives
  // it the focus.
  Xdotool("mousemove --window " + main + " 127 299 click 1");
  ASSERT_TRUE(WaitUntil([&] { return State() == "2"; }, 10s)) << "the input method did not switch on";
  const fs::path emptyBox = WindowShot(main, "answer-box-empty.png");
  Xdotool("type --delay 100 aiu");
  ASSERT_TRUE(WaitPictureChanges(main, emptyBox, "answer-box-composing.png")) << "nothing composed in the answer box";
  Xdotool("key --delay 200 F7 Return");
  ASSERT_TRUE(WaitPictureChanges(main, dir_ / "answer-box-composing.png", "answer-box-committed.png"))
      << "the answer box did not change on F7 and Enter";
  // What the box holds goes to the clipboard, for the editor to take.
  Xdotool("key --delay 200 ctrl+a ctrl+c");

  // ファイル(F) > 定型文を新規作成(N): the editor's input box gets the focus in
  // a window fcitx5 has not seen before.
  Xdotool("key --delay 200 alt+f n");
  ASSERT_TRUE(WaitFocusedTitle("定型文の新規作成")) << "no editor";
  const std::string editor = Xdotool("getwindowfocus");
  ASSERT_TRUE(WaitUntil([&] { return State() == "2"; }, 10s)) << "the input method did not switch on in the editor";
  const fs::path emptyEditor = WindowShot(editor, "editor-empty.png");
  Xdotool("type --delay 100 kaki");
  ASSERT_TRUE(WaitPictureChanges(editor, emptyEditor, "editor-composing.png")) << "nothing composed in the editor";
  Xdotool("key --delay 200 F7 Return");  // convert, commit
  ASSERT_TRUE(WaitPictureChanges(editor, dir_ / "editor-composing.png", "editor-committed.png"))
      << "the editor's box did not change on F7 and Enter";
  Xdotool("key Return");  // add
  ASSERT_TRUE(WaitPictureChanges(editor, dir_ / "editor-committed.png", "editor-one-line.png"))
      << "the line was not added";
  Xdotool("key --delay 200 ctrl+v Return");  // the answer box's text, added
  ASSERT_TRUE(WaitPictureChanges(editor, dir_ / "editor-one-line.png", "editor-lines.png"))
      << "the pasted line was not added";

  // Save (Alt+S) as a new file, named in the save dialog, where the input
  // method is off.
  Xdotool("key alt+s");
  ASSERT_TRUE(WaitFocusedTitle("名前を付けて保存")) << "no save dialog";
  const std::string dialog = Xdotool("getwindowfocus");
  ASSERT_TRUE(WaitUntil([&] { return State() == "1"; }, 10s)) << "fcitx5 state in the save dialog " << State();
  const fs::path emptyName = WindowShot(dialog, "save-dialog.png");
  Xdotool("type --delay 100 new.ktp");
  ASSERT_TRUE(WaitPictureChanges(dialog, emptyName, "save-dialog-named.png")) << "the name did not show";
  Xdotool("key Return");

  const std::string expected = "; **********************************\r\n" +
                               Sjis(u"; 全て全角カタカナで記入してください") +
                               "\r\n; **********************************\r\n;\r\n" + Sjis(u"カキ") + "\r\n" +
                               Sjis(u"アイウ") + "\r\n";
  const fs::path saved = dir_ / "work" / "new.ktp";
  WaitUntil([&] { return ReadFile(saved) == expected; }, 10s);
  EXPECT_EQ(ReadFile(saved), expected) << "see the screenshots in " << dir_;
  // The editor closes after the save; the main window then takes the keys
  // that quit (TearDown).
  EXPECT_TRUE(WaitUntil([&] { return Xdotool("search --onlyvisible --name '^定型文の新規作成$'").empty(); }, 15s))
      << "the editor did not close";
}

}  // namespace
