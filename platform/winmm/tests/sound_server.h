// Test fixtures for the ALSA backend on devices that pace: a private
// PulseAudio daemon with a null sink, and a named pipe read at a fixed byte
// rate behind ALSA's file plugin. Each lives in its own temporary folder, is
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

// A PulseAudio daemon of this test alone, as the user the test runs as (root
// included): no configuration of the machine's is loaded, the socket and
// runtime files stay in a private folder, and its null sink "tonekey" runs
// at 22050 Hz, u8, mono. Start() also routes ALSA's default PCM and control
// of this process to it and points PULSE_SERVER at it.
class SoundServer {
 public:
  static constexpr const char* kSink = "tonekey";

  SoundServer();
  ~SoundServer();  // stops the daemon by its pid
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  // Starts the daemon and waits (bounded) until it answers; false with the
  // reason in `why` otherwise.
  bool Start(std::string* why);
  void Stop();
  const std::string& address() const { return address_; }
  const std::filesystem::path& folder() const { return folder_.path(); }
  pid_t pid() const { return pid_; }

  // Records the null sink's monitor with parec in the sink's format.
  class Recording {
   public:
    Recording(const SoundServer& server, const std::filesystem::path& file);
    ~Recording();
    // Waits (bounded) until the monitor's first bytes have arrived.
    bool Started();
    // Stops parec and returns every byte it recorded.
    std::vector<std::uint8_t> Finish();

   private:
    std::filesystem::path file_;
    pid_t pid_ = -1;
  };

 private:
  testing_core::TempFolder folder_;
  std::string address_;
  pid_t pid_ = -1;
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
