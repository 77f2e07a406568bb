#include "playback.h"

#include <atomic>
#include <cassert>
#include <cstdint>
#include <limits>
#include <mutex>

#include "message.h"
#include "synthesis.h"
#include "tonekey.h"

namespace tonekey {
namespace {

using namespace winmm;

constexpr UINT kTimerPeriod = 10;  // ms, the teardown timers' delay and resolution
constexpr DWORD_PTR kStage1 = 1;
constexpr DWORD_PTR kStage2 = 2;
constexpr UINT kHeaderSize = sizeof(WAVEHDR);

// Where the one playback stands. The busy flag that GetState reports is 1 in
// Playing only.
enum class Phase : std::uint8_t {
  Idle,      // nothing open, nothing allocated: the next start may claim
  Starting,  // a start has claimed the playback and is building it
  Playing,   // written (or about to be): playing, done or closing, until stage 2
};

// Sampling rate of later starts. Atomic; written by SetSamplingFreq on any
// caller's thread, read once at the beginning of each start.
std::atomic<std::int32_t> g_rate{22050};

// Atomic. Idle -> Starting: the claiming start (compare-and-exchange, on its
// caller's thread), so at most one start runs at a time. Starting -> Playing
// and Starting -> Idle: that start alone. Playing -> Starting: that start, when
// its write fails, before it ends its claim. Playing -> Idle: stage 2, on the
// timer thread, as its last act.
std::atomic<Phase> g_phase{Phase::Idle};

// Instance value of the playback that owns the device, 0 for none. Atomic;
// written by the start that holds the claim (set before its write, cleared
// when the write fails) and by stage 2 (cleared); read by WaveOutProc on the
// device's thread.
std::atomic<DWORD_PTR> g_live{0};
// Counter behind the instance values. Atomic; advanced by every start.
std::atomic<DWORD_PTR> g_lastInstance{0};

// Guards the four fields below. Held by a start from its open to its write
// (caller's thread), by StopCW around its reset (caller's thread) and by each
// teardown stage (timer thread); never by WaveOutProc, so the device's thread
// can deliver its messages while any of these waits on the device.
std::mutex g_mutex;
// Written by the start (caller's thread) under g_mutex; read by waveOutOpen.
WAVEFORMATEX g_format{};
// Written by the start and cleared by stage 2, under g_mutex. While it is
// queued the device updates its dwFlags on the device's thread under the
// device's own lock; it is handed back (WHDR_DONE) before WOM_DONE is sent.
WAVEHDR g_header{};
// The playback's buffer: set by the start (caller's thread) and taken by
// stage 2 (timer thread), under g_mutex. The device reads it through g_header
// until stage 1 has closed the device.
std::uint8_t* g_samples = nullptr;
// The open device: set by the start (caller's thread), cleared by stage 1
// (timer thread) once closed, under g_mutex; StopCW resets it under g_mutex.
HWAVEOUT g_device = nullptr;

DWORD_PTR NextInstance() {
  DWORD_PTR id;
  do {
    id = g_lastInstance.fetch_add(1, std::memory_order_relaxed) + 1;
  } while (id == 0);
  return id;
}

// The claim of one start, from its busy check on. Unless the start hands the
// playback over to the teardown (Play succeeded), ending the claim returns
// the state to idle.
class StartClaim {
 public:
  // Idle -> Starting, or false when a playback, its teardown or another start
  // holds the state.
  bool Take() {
    Phase idle = Phase::Idle;
    taken_ = g_phase.compare_exchange_strong(idle, Phase::Starting, std::memory_order_acq_rel,
                                             std::memory_order_acquire);
    return taken_;
  }
  void HandOver() { taken_ = false; }
  ~StartClaim() {
    if (!taken_) return;
    assert(g_phase.load(std::memory_order_relaxed) == Phase::Starting);
    assert(g_live.load(std::memory_order_relaxed) == 0);
    g_phase.store(Phase::Idle, std::memory_order_release);
  }

 private:
  bool taken_ = false;
};

// Checks shared by both starts, in their order; the last one claims the
// playback. TonekeyErrorNone when all pass.
std::int32_t CheckAndClaim(std::int32_t frequency, std::int32_t volume, bool thirdOk, std::int32_t signalPercent,
                           std::int32_t rate, StartClaim& claim) {
  if (volume < 0 || volume > 127) return TonekeyErrorVolume;
  if (frequency < 1 || frequency > rate / 2) return TonekeyErrorFrequency;
  if (!thirdOk) return TonekeyErrorLength;
  if (signalPercent < 1 || signalPercent > 100) return TonekeyErrorSignal;
  if (!claim.Take()) return TonekeyErrorBusy;
  return TonekeyErrorNone;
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
// busy. Returns true on success, when the playback belongs to the teardown;
// on failure everything is released and the phase is still Starting.
template <typename Fill>
bool Play(std::uint8_t* samples, std::int32_t count, std::int32_t rate, Fill fill) {
  const DWORD_PTR instance = NextInstance();
  std::lock_guard<std::mutex> lock(g_mutex);
  // The claim is ours, and the last playback has released everything.
  assert(g_phase.load(std::memory_order_relaxed) == Phase::Starting);
  assert(g_device == nullptr && g_samples == nullptr && g_live.load(std::memory_order_relaxed) == 0);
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
  g_phase.store(Phase::Playing, std::memory_order_release);
  if (waveOutWrite(g_device, &g_header, kHeaderSize) != MMSYSERR_NOERROR) {
    g_live.store(0, std::memory_order_release);
    g_phase.store(Phase::Starting, std::memory_order_release);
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
      // Armed by the live playback's WOM_DONE: its device is open and has
      // handed the header back, so the unprepare and the close succeed.
      assert(g_phase.load(std::memory_order_relaxed) == Phase::Playing);
      assert(g_device != nullptr);
      assert((g_header.dwFlags & WHDR_DONE) && !(g_header.dwFlags & WHDR_INQUEUE));
      waveOutUnprepareHeader(g_device, &g_header, kHeaderSize);
      waveOutClose(g_device);  // WOM_CLOSE arms stage 2
      g_device = nullptr;
    }
    timeKillEvent(uTimerID);
  } else if (dwUser == kStage2) {
    std::uint8_t* samples;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      // Armed by the live playback's WOM_CLOSE: stage 1 has closed the
      // device, so nothing reads the buffer any more.
      assert(g_phase.load(std::memory_order_relaxed) == Phase::Playing);
      assert(g_device == nullptr && g_samples != nullptr);
      samples = g_samples;
      g_samples = nullptr;
      g_header = WAVEHDR{};
    }
    g_live.store(0, std::memory_order_release);
    GlobalFree(samples);
    timeKillEvent(uTimerID);
    timeEndPeriod(kTimerPeriod);
    // Last: a caller that reads 0 may start again at once.
    g_phase.store(Phase::Idle, std::memory_order_release);
  }
}

}  // namespace tonekey

using namespace tonekey;

extern "C" int32_t StartCW(int32_t frequency, int32_t volume, int32_t speed, const char* text,
                           int32_t signalPercent) {
  const std::int32_t rate = g_rate.load(std::memory_order_relaxed);
  StartClaim claim;
  if (const std::int32_t code =
          CheckAndClaim(frequency, volume, speed >= 10 && speed <= 3000, signalPercent, rate, claim))
    return code;
  if (!text) return TonekeyErrorLength;

  Message message;
  if (const std::int32_t code = BuildMessage(text, frequency, volume, 6000 / speed, signalPercent, rate, message))
    return code;
  if (!Play(message.samples, message.count, rate, [] {})) return TonekeyErrorBusy;
  claim.HandOver();
  return message.lengthMs;
}

extern "C" int32_t GenerateSineWave(int32_t frequency, int32_t volume, int32_t duration, int32_t signalPercent) {
  const std::int32_t rate = g_rate.load(std::memory_order_relaxed);
  StartClaim claim;
  if (const std::int32_t code = CheckAndClaim(frequency, volume, duration >= 1, signalPercent, rate, claim))
    return code;

  const double wide = rate / 1000.0 * duration;
  if (!(wide < 2147483648.0)) return TonekeyErrorLength;
  const auto count = static_cast<std::int32_t>(wide);
  const std::int64_t ms = LengthMs(count, rate);
  if (ms < 0) return TonekeyErrorLength;

  auto* samples = static_cast<std::uint8_t*>(
      GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, count > 0 ? static_cast<std::size_t>(count) : 1));
  if (!samples) return TonekeyErrorNoMem;
  // The device is opened before the tone is computed.
  const bool played = Play(samples, count, rate, [&] {
    WriteBurst(samples, count, rate / frequency, volume);
    AddNoise(samples, static_cast<double>(signalPercent), volume, count);
  });
  if (!played) return TonekeyErrorNoMem;
  claim.HandOver();
  return static_cast<std::int32_t>(ms);
}

extern "C" int32_t StopCW(void) {
  // -1 (TonekeyErrorFrequency) when nothing plays.
  if (g_phase.load(std::memory_order_acquire) != Phase::Playing) return TonekeyErrorFrequency;
  std::lock_guard<std::mutex> lock(g_mutex);
  // Seen again under the lock: a start on another thread may have failed its
  // write meanwhile.
  if (g_phase.load(std::memory_order_acquire) != Phase::Playing) return TonekeyErrorFrequency;
  // After stage 1 the device is closed and there is nothing left to reset.
  if (g_device) waveOutReset(g_device);
  return TonekeyErrorNone;
}

extern "C" uint8_t GetState(void) {
  return g_phase.load(std::memory_order_acquire) == Phase::Playing ? 1 : 0;
}

extern "C" int32_t SetSamplingFreq(int32_t rate) {
  if (rate <= 0) return TonekeyErrorFrequency;
  g_rate.store(rate, std::memory_order_relaxed);
  return TonekeyErrorNone;
}
