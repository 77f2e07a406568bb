#include "playback.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>

#include "message.h"
#include "synthesis.h"

#pragma GCC visibility push(default)
#include "tonekey.h"
#pragma GCC visibility pop

namespace tonekey {
namespace {

using namespace winmm;

constexpr UINT kTimerPeriod = 10;  // ms, the teardown timers' delay and resolution
constexpr DWORD_PTR kStage1 = 1;
constexpr DWORD_PTR kStage2 = 2;
constexpr UINT kHeaderSize = sizeof(WAVEHDR);

// Sampling rate of later starts; only SetSamplingFreq writes it.
std::atomic<std::int32_t> g_rate{22050};

// 1 from a start's write until the end of stage 2.
std::atomic<std::uint8_t> g_busy{0};

// Instance value of the playback that owns the device, 0 for none. Set before
// the write, cleared by a failed write and by stage 2.
std::atomic<DWORD_PTR> g_live{0};
std::atomic<DWORD_PTR> g_lastInstance{0};

// The device, its header and buffer: written by a start, used by StopCW and
// the teardown stages.
std::mutex g_mutex;
WAVEFORMATEX g_format{};
WAVEHDR g_header{};
std::uint8_t* g_samples = nullptr;
HWAVEOUT g_device = nullptr;

DWORD_PTR NextInstance() {
  DWORD_PTR id;
  do {
    id = g_lastInstance.fetch_add(1, std::memory_order_relaxed) + 1;
  } while (id == 0);
  return id;
}

// Checks shared by both starts, in their order; 0 when all pass.
std::int32_t CheckCommon(std::int32_t frequency, std::int32_t volume, bool thirdOk, std::int32_t signalPercent,
                         std::int32_t rate) {
  if (volume < 0 || volume > 127) return -2;
  if (frequency < 1 || frequency > rate / 2) return -1;
  if (!thirdOk) return -3;
  if (signalPercent < 1 || signalPercent > 100) return -4;
  if (g_busy.load(std::memory_order_acquire) == 1) return -5;
  return 0;
}

void FillFormat(std::int32_t rate) {
  g_format = WAVEFORMATEX{};
  g_format.wFormatTag = WAVE_FORMAT_PCM;
  g_format.nChannels = 1;
  g_format.nSamplesPerSec = static_cast<DWORD>(rate);
  g_format.nAvgBytesPerSec = static_cast<DWORD>(rate);
  g_format.nBlockAlign = 1;
  g_format.wBitsPerSample = 8;
  g_format.cbSize = 0;
}

void FillHeader(std::uint8_t* samples, std::int32_t count) {
  g_header = WAVEHDR{};
  g_header.lpData = reinterpret_cast<char*>(samples);
  g_header.dwBufferLength = static_cast<DWORD>(count);
  g_header.dwLoops = 1;
}

// Releases the device of a start whose prepare or write failed: its header
// was never queued, so no teardown runs for it; the close's WOM_CLOSE is not
// the current playback's and the callback ignores it. g_mutex held.
void AbandonStart(bool prepared) {
  if (prepared) waveOutUnprepareHeader(g_device, &g_header, kHeaderSize);
  waveOutClose(g_device);
  GlobalFree(g_samples);
  g_samples = nullptr;
  g_device = nullptr;
  g_header = WAVEHDR{};
}

// Opens the device for samples (already in place for a message, to be
// synthesised by fill for a plain tone), queues them and marks the playback
// busy. Returns true on success; on failure everything is released.
template <typename Fill>
bool Play(std::uint8_t* samples, std::int32_t count, std::int32_t rate, Fill fill) {
  const DWORD_PTR instance = NextInstance();
  std::lock_guard<std::mutex> lock(g_mutex);
  FillFormat(rate);
  HWAVEOUT device = nullptr;
  if (waveOutOpen(&device, WAVE_MAPPER, &g_format, reinterpret_cast<DWORD_PTR>(&WaveOutProc), instance,
                  CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
    GlobalFree(samples);
    return false;
  }
  g_device = device;
  g_samples = samples;
  fill();
  FillHeader(samples, count);
  if (waveOutPrepareHeader(g_device, &g_header, kHeaderSize) != MMSYSERR_NOERROR) {
    AbandonStart(false);
    return false;
  }
  // Busy before the write: a short buffer may be done, and its teardown
  // under way, before waveOutWrite has even returned.
  g_live.store(instance, std::memory_order_release);
  g_busy.store(1, std::memory_order_release);
  if (waveOutWrite(g_device, &g_header, kHeaderSize) != MMSYSERR_NOERROR) {
    g_live.store(0, std::memory_order_release);
    g_busy.store(0, std::memory_order_release);
    AbandonStart(true);
    return false;
  }
  return true;
}

}  // namespace

void WaveOutProc(HWAVEOUT, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR, DWORD_PTR) {
  if (dwInstance == 0 || dwInstance != g_live.load(std::memory_order_acquire)) return;
  if (uMsg == WOM_DONE) {
    timeBeginPeriod(kTimerPeriod);
    timeSetEvent(kTimerPeriod, kTimerPeriod, &TeardownTimerProc, kStage1, TIME_ONESHOT);
  } else if (uMsg == WOM_CLOSE) {
    timeSetEvent(kTimerPeriod, kTimerPeriod, &TeardownTimerProc, kStage2, TIME_ONESHOT);
  }
}

void TeardownTimerProc(UINT uTimerID, UINT, DWORD_PTR dwUser, DWORD_PTR, DWORD_PTR) {
  if (dwUser == kStage1) {
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      waveOutUnprepareHeader(g_device, &g_header, kHeaderSize);
      waveOutClose(g_device);  // WOM_CLOSE arms stage 2
      g_device = nullptr;
    }
    timeKillEvent(uTimerID);
  } else if (dwUser == kStage2) {
    std::uint8_t* samples;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      samples = g_samples;
      g_samples = nullptr;
      g_header = WAVEHDR{};
    }
    g_live.store(0, std::memory_order_release);
    GlobalFree(samples);
    timeKillEvent(uTimerID);
    timeEndPeriod(kTimerPeriod);
    // Last: a caller that reads 0 may start again at once.
    g_busy.store(0, std::memory_order_release);
  }
}

}  // namespace tonekey

using namespace tonekey;

extern "C" int32_t StartCW(int32_t frequency, int32_t volume, int32_t speed, const char* text,
                           int32_t signalPercent) {
  const std::int32_t rate = g_rate.load(std::memory_order_relaxed);
  if (const std::int32_t code = CheckCommon(frequency, volume, speed >= 10 && speed <= 3000, signalPercent, rate))
    return code;
  if (!text) return -3;

  Message message;
  if (const std::int32_t code = BuildMessage(text, frequency, volume, 6000 / speed, signalPercent, rate, message))
    return code;
  if (!Play(message.samples, message.count, rate, [] {})) return -5;
  return message.lengthMs;
}

extern "C" int32_t GenerateSineWave(int32_t frequency, int32_t volume, int32_t duration, int32_t signalPercent) {
  const std::int32_t rate = g_rate.load(std::memory_order_relaxed);
  if (const std::int32_t code = CheckCommon(frequency, volume, duration >= 1, signalPercent, rate)) return code;

  const double wide = rate / 1000.0 * duration;
  if (!(wide < 2147483648.0)) return -3;
  const auto count = static_cast<std::int32_t>(wide);
  const std::int64_t ms = LengthMs(count, rate);
  if (ms < 0) return -3;

  auto* samples = static_cast<std::uint8_t*>(
      GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, count > 0 ? static_cast<std::size_t>(count) : 1));
  if (!samples) return -6;
  // The device is opened before the tone is computed.
  const bool played = Play(samples, count, rate, [&] {
    WriteBurst(samples, count, rate / frequency, volume);
    AddNoise(samples, static_cast<double>(signalPercent), volume, count);
  });
  if (!played) return -6;
  return static_cast<std::int32_t>(ms);
}

extern "C" int32_t StopCW(void) {
  if (g_busy.load(std::memory_order_acquire) != 1) return -1;
  std::lock_guard<std::mutex> lock(g_mutex);
  // After stage 1 the device is closed and there is nothing left to reset.
  if (g_device) waveOutReset(g_device);
  return 0;
}

extern "C" uint8_t GetState(void) { return g_busy.load(std::memory_order_acquire); }

extern "C" int32_t SetSamplingFreq(int32_t rate) {
  if (rate <= 0) return -1;
  g_rate.store(rate, std::memory_order_relaxed);
  return 0;
}
