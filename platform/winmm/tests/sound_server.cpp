#include "sound_server.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "testing_core/alsa.h"
#include "testing_core/process.h"

namespace winmm_test {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using testing_core::ReadFile;
using testing_core::Reap;
using testing_core::Spawn;
using testing_core::SpawnOptions;
using testing_core::UseAlsaConfig;
using testing_core::WriteFile;

SoundServer::SoundServer() : folder_("winmm-pulse") {}

SoundServer::~SoundServer() { Stop(); }

bool SoundServer::Start(std::string* why) {
  const fs::path dir = folder_.path();
  if (dir.empty()) {
    *why = "no temporary folder";
    return false;
  }
  const fs::path home = dir / "home", run = dir / "run";
  std::error_code ec;
  fs::create_directories(home / ".config" / "pulse", ec);
  fs::create_directory(run, ec);
  fs::permissions(run, fs::perms::owner_all, ec);
  address_ = "unix:" + (run / "native").string();
  // The client side: never start a daemon of its own, talk only to ours.
  WriteFile(dir / "client.conf", "autospawn = no\n");
  // The daemon reads this instead of the machine's daemon.conf.
  WriteFile(home / ".config" / "pulse" / "daemon.conf",
            "exit-idle-time = -1\nflat-volumes = no\nhigh-priority = no\nrealtime-scheduling = no\n");

  SpawnOptions daemon;
  daemon.output = dir / "pulse.log";
  daemon.inherit = false;
  daemon.environment = {
      {"PATH", getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"},
      {"HOME", home.string()},
      {"XDG_CONFIG_HOME", (home / ".config").string()},
      {"XDG_RUNTIME_DIR", run.string()},
      {"PULSE_CLIENTCONFIG", (dir / "client.conf").string()},
      {"LANG", "C"},
  };
  // -n: none of the machine's default.pa; the two modules it needs are
  // loaded by name. As root it warns that it is meant for users, and runs.
  const std::vector<std::string> argv = {
      "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--system=no",
      "--disallow-exit=no", "--high-priority=no", "--realtime=no", "--log-target=stderr",
      "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + (run / "native").string(),
      "-L", std::string("module-null-sink sink_name=") + kSink + " rate=22050 format=u8 channels=1",
  };
  pid_ = Spawn(argv, daemon);
  if (pid_ < 0) {
    *why = "pulseaudio could not be started";
    return false;
  }

  setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  setenv("PULSE_SERVER", address_.c_str(), 1);
  setenv("PULSE_CLIENTCONFIG", (dir / "client.conf").c_str(), 1);
  UseAlsaConfig(home, "pcm.!default {\n  type pulse\n  server \"" + address_ + "\"\n  device \"" + kSink +
                          "\"\n}\nctl.!default {\n  type pulse\n  server \"" + address_ + "\"\n}\n");

  const Clock::time_point until = Clock::now() + 30s;
  while (Clock::now() < until) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      *why = "pulseaudio ended at start-up (status " + std::to_string(status) + "):\n" + ReadFile(dir / "pulse.log");
      return false;
    }
    const pid_t probe = Spawn({"pactl", "--server=" + address_, "info"});
    int probeStatus = 0;
    if (probe > 0 && Reap(probe, 10s, &probeStatus) && WIFEXITED(probeStatus) && WEXITSTATUS(probeStatus) == 0)
      return true;
    std::this_thread::sleep_for(50ms);
  }
  *why = "pulseaudio did not answer:\n" + ReadFile(dir / "pulse.log");
  Stop();
  return false;
}

void SoundServer::Stop() {
  testing_core::Stop(pid_);
  pid_ = -1;
}

SoundServer::Recording::Recording(const SoundServer& server, const fs::path& file) : file_(file) {
  SpawnOptions parec;
  parec.output = file;
  parec.errors = file.string() + ".log";
  pid_ = Spawn({"parec", "--server=" + server.address(), "--device=" + std::string(kSink) + ".monitor",
                "--format=u8", "--rate=22050", "--channels=1", "--raw", "--latency-msec=10"},
               parec);
}

SoundServer::Recording::~Recording() { testing_core::Stop(pid_, 5s, SIGINT); }

bool SoundServer::Recording::Started() {
  const Clock::time_point until = Clock::now() + 20s;
  std::error_code ec;
  while (Clock::now() < until) {
    if (fs::exists(file_, ec) && fs::file_size(file_, ec) > 0) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

std::vector<std::uint8_t> SoundServer::Recording::Finish() {
  testing_core::Stop(pid_, 5s, SIGINT);
  pid_ = -1;
  const std::string bytes = ReadFile(file_);
  return {bytes.begin(), bytes.end()};
}

PacedPipe::PacedPipe(unsigned bytesPerSecond) : folder_("winmm-paced"), rate_(bytesPerSecond) {}

PacedPipe::~PacedPipe() {
  stop_.store(true);
  if (reader_.joinable()) reader_.join();
}

bool PacedPipe::Start(std::string* why) {
  if (folder_.path().empty()) {
    *why = "no temporary folder";
    return false;
  }
  const fs::path pipe = folder_.path() / "pipe";
  if (mkfifo(pipe.c_str(), 0600) != 0) {
    *why = "mkfifo failed";
    return false;
  }
  UseAlsaConfig(folder_.path(), testing_core::FileSinkConfig(pipe));
  reader_ = std::thread([this] { Read(); });
  return true;
}

void PacedPipe::Read() {
  const fs::path pipe = folder_.path() / "pipe";
  // A writer of our own keeps the pipe open between ALSA's opens and closes,
  // so ALSA's open never waits for a reader and a read never sees the end.
  const int in = open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const int keep = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  const Clock::time_point start = Clock::now();
  std::uint64_t taken = 0;
  std::vector<std::uint8_t> chunk(4096);
  while (!stop_.load()) {
    std::this_thread::sleep_for(2ms);
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    const std::uint64_t due = static_cast<std::uint64_t>(elapsed) * rate_ / 1000000;
    // The reader keeps its pace from its start: time the pipe stood empty
    // is not made up for later.
    while (taken < due) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(due - taken, chunk.size()));
      const ssize_t n = read(in, chunk.data(), want);
      if (n <= 0) {
        taken = due;
        break;
      }
      taken += static_cast<std::uint64_t>(n);
      std::lock_guard<std::mutex> lock(mutex_);
      bytes_.insert(bytes_.end(), chunk.begin(), chunk.begin() + n);
    }
  }
  close(keep);
  close(in);
}

std::vector<std::uint8_t> PacedPipe::Bytes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_;
}

std::size_t ThreadCount() {
  std::error_code ec;
  std::size_t n = 0;
  for (auto it = fs::directory_iterator("/proc/self/task", ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

}  // namespace winmm_test

#if defined(__SANITIZE_THREAD__)
// The sound server's client library, loaded by ALSA's pulse plugin, orders
// its threads through atomics of its own that ThreadSanitizer cannot see in
// an uninstrumented library; its reports are about that library only.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libpulsecommon-*.so\n"
         "race:libpulse.so.*\n"
         "race:libasound_module_pcm_pulse.so\n";
}
#endif
