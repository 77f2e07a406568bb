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

std::vector<std::string> SinkSetup::Programs() const {
  if (server == Server::PipeWire)
    return {"pipewire", "wireplumber", "pipewire-pulse", "pw-metadata", "dbus-daemon", "pactl", "parec", "aplay"};
  return {"pulseaudio", "pactl", "parec", "aplay"};
}

std::string SinkSetup::Name() const {
  return std::string(server == Server::PipeWire ? "PipeWire" : "PulseAudio") + " " + std::to_string(rate) + " Hz " +
         format + " " + std::to_string(channels) + " channel(s)";
}

SoundServer::SoundServer(SinkSetup setup) : setup_(setup), folder_("winmm-sound") {}

SoundServer::~SoundServer() { Stop(); }

namespace {

std::string NullSinkArguments(const SinkSetup& setup) {
  return std::string("sink_name=") + SoundServer::kSink + " rate=" + std::to_string(setup.rate) +
         " format=" + setup.format + " channels=" + std::to_string(setup.channels);
}

// Waits (bounded) until path exists; false when pid ended first or the bound passed.
bool WaitForFile(const fs::path& path, pid_t pid, Clock::duration bound) {
  const Clock::time_point until = Clock::now() + bound;
  std::error_code ec;
  while (Clock::now() < until) {
    if (fs::exists(path, ec)) return true;
    if (Reap(pid, 0ms)) return false;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

}  // namespace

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
  // The client side: never start a daemon of its own, talk only to ours.
  WriteFile(dir / "client.conf", "autospawn = no\n");
  const bool started = setup_.server == SinkSetup::Server::PipeWire ? StartPipeWire(why) : StartPulseAudio(why);
  if (!started) {
    Stop();
    return false;
  }

  setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  setenv("PULSE_SERVER", address_.c_str(), 1);
  setenv("PULSE_CLIENTCONFIG", (dir / "client.conf").c_str(), 1);
  UseAlsaConfig(home, "pcm.!default {\n  type pulse\n  server \"" + address_ + "\"\n  device \"" + kSink +
                          "\"\n}\nctl.!default {\n  type pulse\n  server \"" + address_ + "\"\n}\n");
  if (!WaitReady(why)) {
    Stop();
    return false;
  }
  return true;
}

bool SoundServer::StartPulseAudio(std::string* why) {
  const fs::path dir = folder_.path(), home = dir / "home", run = dir / "run";
  address_ = "unix:" + (run / "native").string();
  // The daemon reads this instead of the machine's daemon.conf.
  WriteFile(home / ".config" / "pulse" / "daemon.conf",
            "exit-idle-time = -1\nflat-volumes = no\nhigh-priority = no\nrealtime-scheduling = no\n");

  SpawnOptions daemon;
  daemon.output = dir / "server.log";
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
  // No shared memory with the clients: PulseAudio 16 aborts now and then
  // (memblock.c: "n_imported > 0" failed) when the blocks of a client that
  // shares a memfd with it are replaced, which the tests' recorder and aplay
  // meet; the samples then go over the socket.
  const std::vector<std::string> argv = {
      "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--system=no",
      "--disallow-exit=no", "--high-priority=no", "--realtime=no", "--disable-shm=yes", "--log-target=stderr",
      "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + (run / "native").string(),
      "-L", "module-null-sink " + NullSinkArguments(setup_),
  };
  const pid_t pid = Spawn(argv, daemon);
  if (pid < 0) {
    *why = "pulseaudio could not be started";
    return false;
  }
  pids_.push_back(pid);
  carriers_.push_back(pid);
  return true;
}

bool SoundServer::StartPipeWire(std::string* why) {
  const fs::path dir = folder_.path(), home = dir / "home", run = dir / "run";
  address_ = "unix:" + (run / "pulse" / "native").string();
  std::error_code ec;
  fs::create_directories(home / ".local" / "state", ec);
  fs::create_directories(home / ".local" / "share", ec);
  // The session manager of a server that only tests use touches none of the
  // machine's devices (sound cards, cameras, Bluetooth), which the desktop's
  // own server may be using: its sink is the null sink alone.
  const fs::path wireplumber = home / ".config" / "wireplumber";
  fs::create_directories(wireplumber / "main.lua.d", ec);
  fs::create_directories(wireplumber / "bluetooth.lua.d", ec);
  WriteFile(wireplumber / "main.lua.d" / "51-no-devices.lua",
            "alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\nlibcamera_monitor.enabled = false\n");
  WriteFile(wireplumber / "bluetooth.lua.d" / "51-no-devices.lua", "bluez_monitor.enabled = false\n");
  // The graph runs at least a desktop's default cycle, whatever latency a
  // client asks for: the tests' recorder asks for 10 ms, which would pull
  // the graph down to a 256-frame cycle, and without realtime scheduling a
  // cycle that short is missed now and then (a cycle of silence inside a
  // tone, in what the sink plays and in what a recorder gets). The pulse
  // server's own floor is raised to match, as PipeWire does in a VM.
  const fs::path pipewire = home / ".config" / "pipewire";
  fs::create_directories(pipewire / "pipewire.conf.d", ec);
  fs::create_directories(pipewire / "pipewire-pulse.conf.d", ec);
  const std::string cycle = std::to_string(kPipeWireCycle);
  WriteFile(pipewire / "pipewire.conf.d" / "50-tests-cycle.conf",
            "context.properties = {\n    default.clock.min-quantum = " + cycle + "\n}\n");
  WriteFile(pipewire / "pipewire-pulse.conf.d" / "50-tests-cycle.conf",
            "pulse.properties = {\n    pulse.min.quantum = " + cycle + "/48000\n}\n");
  const fs::path bus = run / "bus";
  const std::string busAddress = "unix:path=" + bus.string();

  SpawnOptions options;
  options.output = dir / "server.log";
  options.append = true;
  options.inherit = false;
  options.environment = {
      {"PATH", getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"},
      {"HOME", home.string()},
      {"XDG_CONFIG_HOME", (home / ".config").string()},
      {"XDG_STATE_HOME", (home / ".local" / "state").string()},
      {"XDG_DATA_HOME", (home / ".local" / "share").string()},
      {"XDG_RUNTIME_DIR", run.string()},
      {"DBUS_SESSION_BUS_ADDRESS", busAddress},
      {"PULSE_CLIENTCONFIG", (dir / "client.conf").string()},
      {"LANG", "C"},
  };
  // A D-Bus session of our own (wireplumber needs one), in the foreground
  // so that it is our child and stops with us.
  const pid_t dbus = Spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + busAddress}, options);
  if (dbus < 0) {
    *why = "dbus-daemon could not be started";
    return false;
  }
  pids_.push_back(dbus);
  if (!WaitForFile(bus, dbus, 20s)) {
    *why = "the D-Bus session did not start:\n" + Logs();
    return false;
  }
  // As root PipeWire warns that it is meant for users, and runs.
  const pid_t daemon = Spawn({"pipewire"}, options);
  if (daemon < 0) {
    *why = "pipewire could not be started";
    return false;
  }
  pids_.push_back(daemon);
  carriers_.push_back(daemon);
  if (!WaitForFile(run / "pipewire-0", daemon, 20s)) {
    *why = "pipewire did not start:\n" + Logs();
    return false;
  }
  for (const char* program : {"wireplumber", "pipewire-pulse"}) {
    const pid_t pid = Spawn({program}, options);
    if (pid < 0) {
      *why = std::string(program) + " could not be started";
      return false;
    }
    pids_.push_back(pid);
    if (std::string(program) == "pipewire-pulse") carriers_.push_back(pid);
  }
  return true;
}

bool SoundServer::Pactl(const std::vector<std::string>& args, std::string* output) {
  std::vector<std::string> argv = {"pactl", "--server=" + address_};
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv, output);
}

bool SoundServer::Run(const std::vector<std::string>& argv, std::string* output) {
  SpawnOptions options;
  const fs::path out = folder_.path() / "run.out";
  if (output != nullptr) options.output = out;
  const pid_t probe = Spawn(argv, options);
  int status = 0;
  const bool ok = probe > 0 && Reap(probe, 10s, &status) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (probe > 0 && !ok) testing_core::Stop(probe);
  if (output != nullptr) *output = ReadFile(out);
  return ok;
}

bool SoundServer::WaitReady(std::string* why) {
  const Clock::time_point until = Clock::now() + 30s;
  bool answered = false, loaded = setup_.server == SinkSetup::Server::PulseAudio, found = false;
  while (Clock::now() < until) {
    for (const pid_t pid : pids_) {
      int status = 0;
      if (Reap(pid, 0ms, &status)) {
        std::replace(pids_.begin(), pids_.end(), pid, pid_t{-1});
        *why = "a server process ended at start-up (status " + std::to_string(status) + "):\n" + Logs();
        return false;
      }
    }
    if (!answered) answered = Pactl({"info"});
    if (answered && !loaded) loaded = Pactl({"load-module", "module-null-sink", NullSinkArguments(setup_)});
    std::string sinks;
    if (!found && answered && loaded && Pactl({"list", "short", "sinks"}, &sinks))
      found = sinks.find(kSink) != std::string::npos;
    // A server that lists its sink may still refuse a stream for a moment
    // (PipeWire's pulse server, while its session manager settles): ready
    // once a plain ALSA client has played 10 ms of silence through the
    // default device.
    if (found && PlaysThroughAlsa()) {
      if (setup_.server == SinkSetup::Server::PipeWire && !RunsTheCycle(why)) return false;
      return true;
    }
    std::this_thread::sleep_for(50ms);
  }
  *why = std::string(!answered ? "the server did not answer"
                     : !found  ? "the sink did not appear"
                               : "ALSA's default device did not play") +
         ":\n" + Logs();
  return false;
}

bool SoundServer::RunsTheCycle(std::string* why) {
  std::string settings;
  const std::string want = "key:'clock.min-quantum' value:'" + std::to_string(kPipeWireCycle) + "'";
  if (Run({"pw-metadata", "-n", "settings", "0", "clock.min-quantum"}, &settings) &&
      settings.find(want) != std::string::npos)
    return true;
  *why = "PipeWire's shortest cycle is not " + std::to_string(kPipeWireCycle) + " frames (pw-metadata: " + settings +
         "):\n" + Logs();
  return false;
}

bool SoundServer::PlaysThroughAlsa() {
  const fs::path probe = folder_.path() / "probe.raw";
  if (!WriteFile(probe, std::string(220, '\x80'))) return false;
  SpawnOptions options;
  options.output = folder_.path() / "probe.log";
  const pid_t pid = Spawn({"aplay", "-q", "-t", "raw", "-f", "U8", "-c", "1", "-r", "22050", probe.string()}, options);
  int status = 0;
  if (pid <= 0 || !Reap(pid, 10s, &status)) {
    testing_core::Stop(pid);
    return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string SoundServer::Logs() const { return ReadFile(folder_.path() / "server.log"); }

void SoundServer::Stop() {
  for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) testing_core::Stop(*it);
  pids_.clear();
  carriers_.clear();
}

SoundServer::Recording::Recording(const SoundServer& server, const fs::path& file) : file_(file) {
  const SinkSetup& setup = server.setup();
  SpawnOptions parec;
  parec.output = file;
  parec.errors = file.string() + ".log";
  pid_ = Spawn({"parec", "--server=" + server.address(), "--device=" + std::string(kSink) + ".monitor",
                std::string("--format=") + setup.format, "--rate=" + std::to_string(setup.rate),
                "--channels=" + std::to_string(setup.channels), "--raw",
                "--latency-msec=" + std::to_string(kLatencyMs)},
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
