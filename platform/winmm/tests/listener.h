// A wave-out callback target for tests: keeps the messages it got, the
// threads they came on, and lets a test wait for one (always bounded); and
// the format, buffer header and set-up the device tests play with.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "winmm/test_device.h"
#include "winmm/winmm.h"

namespace winmm_test {

struct Message {
  winmm::UINT message;
  winmm::DWORD_PTR param1;
  std::thread::id thread;
};

class Listener {
 public:
  static void Callback(winmm::HWAVEOUT, winmm::UINT message, winmm::DWORD_PTR instance,
                       winmm::DWORD_PTR param1, winmm::DWORD_PTR) {
    reinterpret_cast<Listener*>(instance)->Add(message, param1);
  }

  winmm::DWORD_PTR Instance() { return reinterpret_cast<winmm::DWORD_PTR>(this); }
  winmm::DWORD_PTR CallbackAddress() { return reinterpret_cast<winmm::DWORD_PTR>(&Callback); }

  // True once `count` messages `message` have arrived, false after `timeout`.
  bool WaitFor(winmm::UINT message, std::size_t count = 1,
               std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] {
      std::size_t seen = 0;
      for (const Message& m : messages_) seen += m.message == message;
      return seen >= count;
    });
  }

  std::vector<Message> Messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }

  std::vector<winmm::UINT> Kinds() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<winmm::UINT> kinds;
    for (const Message& m : messages_) kinds.push_back(m.message);
    return kinds;
  }

  void Add(winmm::UINT message, winmm::DWORD_PTR param1) {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back({message, param1, std::this_thread::get_id()});
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Message> messages_;
};

inline winmm::WAVEFORMATEX Format8Mono(winmm::DWORD rate) {
  return {winmm::WAVE_FORMAT_PCM, 1, rate, rate, 1, 8, 0};
}

// A header that plays the bytes once.
inline winmm::WAVEHDR HeaderFor(std::vector<std::uint8_t>& bytes) {
  winmm::WAVEHDR h{};
  h.lpData = reinterpret_cast<char*>(bytes.data());
  h.dwBufferLength = static_cast<winmm::DWORD>(bytes.size());
  h.dwLoops = 1;
  return h;
}

// Every later open reaches `backend`, with no fault injected and no recording
// kept from earlier tests.
inline void ResetTestDevice(winmm::test::Backend backend) {
  winmm::test::UseBackend(backend);
  winmm::test::InjectFaults({});
  winmm::test::InjectAlsaFaults({});
  winmm::test::InjectWorkerPause({});
  winmm::test::ClearRecordings();
}

// Opens the default device at 8-bit mono `rate` with the listener as callback.
inline winmm::MMRESULT OpenFor(Listener& listener, winmm::HWAVEOUT* h, winmm::DWORD rate = 22050) {
  const winmm::WAVEFORMATEX fmt = Format8Mono(rate);
  return winmm::waveOutOpen(h, winmm::WAVE_MAPPER, &fmt, listener.CallbackAddress(), listener.Instance(),
                            winmm::CALLBACK_FUNCTION);
}

// Waits (bounded) until the recording device opened last has played at least
// `bytes`; false after the bound.
inline bool WaitPlayed(std::size_t bytes, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + bound;
  for (;;) {
    const std::vector<winmm::test::Recording> recordings = winmm::test::Recordings();
    if (!recordings.empty() && recordings.back().played.size() >= bytes) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// A recognisable byte pattern.
inline std::vector<std::uint8_t> Pattern(std::size_t n, int seed = 0) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + seed + i / 256);
  return bytes;
}

}  // namespace winmm_test
