// Test fixtures for the ALSA backend on devices that pace: a private sound
// server (PulseAudio, or PipeWire with its pulse server) with a null sink,
// and a named pipe read at a fixed byte rate behind ALSA's file plugin. Each lives in its own temporary folder, is
// stopped by its pid, and points ALSA's "default" at itself by a private
// HOME's .asoundrc. ALSA reads its configuration once per process, so a
// program uses one of them and sets it up before its first ALSA call.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing_core/files.h"

namespace winmm_test {

// The sound server a test starts, and the format of its null sink "tonekey".
struct SinkSetup {
  enum class Server { PulseAudio, PipeWire };
  Server server = Server::PulseAudio;
  unsigned rate = 22050;
  const char* format = "u8";  // as pactl and parec name it: u8 or s16le
  unsigned channels = 1;

  unsigned BytesPerFrame() const { return channels * (std::string(format) == "u8" ? 1 : 2); }
  // The programs the server needs, for a test to skip without them.
  std::vector<std::string> Programs() const;
  std::string Name() const;
};

// The shortest graph cycle of the tests' PipeWire, in frames at 48 kHz: a
// desktop's default, whatever latency a client asks for.
inline constexpr unsigned kPipeWireCycle = 1024;

// A sound server of this test alone, as the user the test runs as (root
// included): no configuration of the user's is loaded, the sockets and
// runtime files stay in a private folder, and its null sink "tonekey" has
// the setup's format. PulseAudio runs as one daemon; PipeWire as pipewire,
// wireplumber and pipewire-pulse on a private D-Bus session. Start() also
// routes ALSA's default PCM and control of this process to the server's
// pulse socket, through ALSA's pulse plugin, and points PULSE_SERVER at it.
class SoundServer {
 public:
  static constexpr const char* kSink = "tonekey";

  explicit SoundServer(SinkSetup setup = {});
  ~SoundServer();  // stops every process it started, by pid
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  // Starts the server and waits (bounded) until it answers, its sink
  // exists and ALSA's default device plays through it; false with the
  // reason in `why` otherwise.
  bool Start(std::string* why);
  void Stop();
  const std::string& address() const { return address_; }
  const std::filesystem::path& folder() const { return folder_.path(); }
  const SinkSetup& setup() const { return setup_; }
  // What the server's processes have logged so far.
  std::string Logs() const;
  // The processes that carry the sound from a client to the sink and its
  // monitor (pulseaudio; pipewire and pipewire-pulse), for a HoldUpWatch.
  const std::vector<pid_t>& Carriers() const { return carriers_; }

  // Records the null sink's monitor with parec in the sink's format.
  class Recording {
   public:
    Recording(const SoundServer& server, const std::filesystem::path& file);
    ~Recording();
    // Waits (bounded) until the monitor's first bytes have arrived.
    bool Started();
    // Stops parec and returns every byte it recorded.
    std::vector<std::uint8_t> Finish();
    pid_t pid() const { return pid_; }
    // The latency parec asks for: what the server hands it at a time.
    static constexpr unsigned kLatencyMs = 10;
    // How much later than the sink plays them, at most, the monitor's bytes
    // reach the file, a busy machine's hold-ups aside: on PipeWire the cycle
    // in which the sink plays them and the one in which they are handed on.
    static std::chrono::microseconds MostLag() {
      return std::chrono::microseconds(2 * std::uint64_t{kPipeWireCycle} * 1000000 / 48000);
    }

   private:
    std::filesystem::path file_;
    pid_t pid_ = -1;
  };

 private:
  bool StartPulseAudio(std::string* why);
  bool StartPipeWire(std::string* why);
  // Runs pactl with args against the server; true when it succeeds, with
  // its output in *output.
  bool Pactl(const std::vector<std::string>& args, std::string* output = nullptr);
  // Waits (bounded) until the server answers, the sink exists and ALSA's
  // default device plays.
  bool WaitReady(std::string* why);
  // Whether aplay plays a few samples through ALSA's default device.
  bool PlaysThroughAlsa();
  // Whether PipeWire's shortest cycle is kPipeWireCycle.
  bool RunsTheCycle(std::string* why);
  // Runs argv to its end (bounded); true when it succeeds, with its output
  // in *output.
  bool Run(const std::vector<std::string>& argv, std::string* output = nullptr);

  const SinkSetup setup_;
  testing_core::TempFolder folder_;
  std::string address_;
  std::vector<pid_t> pids_;  // in start order
  std::vector<pid_t> carriers_;
};

// A named pipe behind ALSA's file plugin (over the null PCM), which a thread
// of the test reads at `bytesPerSecond`: ALSA's writes block while the pipe
// is full, as on a device that takes samples only at the real rate.
class PacedPipe {
 public:
  explicit PacedPipe(unsigned bytesPerSecond);
  ~PacedPipe();
  PacedPipe(const PacedPipe&) = delete;
  PacedPipe& operator=(const PacedPipe&) = delete;

  // Writes the .asoundrc and starts the reader; call before any ALSA call.
  bool Start(std::string* why);
  // Every byte read from the pipe so far.
  std::vector<std::uint8_t> Bytes();

 private:
  void Read();

  testing_core::TempFolder folder_;
  const unsigned rate_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
  std::mutex mutex_;
  std::vector<std::uint8_t> bytes_;
};

// Threads of this process now.
std::size_t ThreadCount();

}  // namespace winmm_test
