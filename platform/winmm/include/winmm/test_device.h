// Test hooks of the wave-out layer: which device later opens reach, a
// recording device that plays at real-time pace and keeps what it played,
// and faults to inject. Only tests call these; nothing that tonekey exports
// reaches them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "winmm/winmm.h"

namespace winmm::test {

enum class Backend {
  Alsa,      // ALSA's "default" PCM (the product's device)
  Recorder,  // in-process device: consumes samples at the format's rate and records them
  NoDevice,  // every waveOutOpen fails with MMSYSERR_NODRIVER
};

// Chooses the backend for every later waveOutOpen. Open devices keep theirs.
void UseBackend(Backend backend);

// ALSA calls that the ALSA backend's worker makes while it plays a buffer.
enum class AlsaCall {
  Write,                 // snd_pcm_writei
  Recover,               // snd_pcm_recover
  PollDescriptorsCount,  // snd_pcm_poll_descriptors_count
  PollDescriptors,       // snd_pcm_poll_descriptors
  PollRevents,           // snd_pcm_poll_descriptors_revents
  Start,                 // snd_pcm_start
  Delay,                 // snd_pcm_delay (keep it last: InjectedResults counts up to it)
};

// An injected ALSA result: every call of `call` on the device returns
// `result` instead of reaching ALSA. A Delay fault also reports `delay`
// frames as the stream's delay.
struct AlsaFault {
  AlsaCall call;
  long result;
  long delay = 0;
};

// A pause of the ALSA device's worker, as when the playing process is not
// scheduled for a while: before its `write`th snd_pcm_writei of a buffer's
// samples (counted from 1, refused writes included), the worker waits
// `milliseconds` (a reset ends the wait). 0 for `write`: no pause.
struct WorkerPause {
  unsigned write = 0;
  unsigned milliseconds = 0;
};

// Faults applied to later opens until cleared: the named call fails with
// MMSYSERR_ERROR (open: no device is created; prepare/write: on the device
// that the next open creates).
struct Faults {
  bool failOpen = false;
  bool failPrepare = false;
  bool failWrite = false;
};
void InjectFaults(const Faults& faults);

// ALSA results injected into the ALSA devices that later opens create, until
// replaced (an empty list clears them).
void InjectAlsaFaults(const std::vector<AlsaFault>& faults);

// How many times, since the last InjectAlsaFaults, an ALSA device returned
// an injected result for `call` (a test sees by it how far a worker got).
std::size_t InjectedResults(AlsaCall call);

// A pause of the worker of the ALSA devices that later opens create, until
// replaced (a default WorkerPause clears it).
void InjectWorkerPause(const WorkerPause& pause);

// What one Recorder device saw, from its open to its close.
struct Recording {
  WAVEFORMATEX format{};
  std::vector<std::uint8_t> played;  // the samples consumed, in order
  std::size_t queuedBytes = 0;       // length of the buffer that was written
  bool reset = false;                // waveOutReset cut the buffer short
  bool closed = false;               // waveOutClose released the device
  std::vector<UINT> messages;        // WOM_* messages sent to the callback, in order
  // Taken when waveOutClose marked the device closing: the flags
  // (WHDR_PREPARED, WHDR_INQUEUE, WHDR_DONE) that the layer last gave the
  // header written last (0 if none was written), and ActiveTimerPeriods().
  bool closeBegun = false;
  DWORD headerFlagsAtClose = 0;
  int timerPeriodsAtClose = 0;
};

// Recordings of every Recorder device opened since the last Clear, in open order.
std::vector<Recording> Recordings();
void ClearRecordings();

// Devices (of any backend) that are open now: 0 once everything is released.
std::size_t OpenDeviceCount();

// Timer periods begun and not yet ended (timeBeginPeriod minus timeEndPeriod).
int ActiveTimerPeriods();

}  // namespace winmm::test
