// The ALSA backend: the "default" PCM, opened non-blocking and driven only by
// the device's worker thread.
//
// The stream carries signed 16-bit samples. A buffer of unsigned 8-bit ones
// is converted as it is written, a piece at a time into a scratch piece
// allocated at the open: (v - 128) * 256, channels and rate unchanged. A
// stream can run short anywhere (before the first write reaches the server,
// while the worker is held up mid-buffer, after the end), and some sound
// servers (PipeWire's pulse server) fill a stream that runs short with zero
// bytes: for unsigned 8-bit that is the lowest level, a run at full scale;
// for signed 16-bit it is silence.
//
// The worker feeds snd_pcm_writei in pieces of at most kPieceMs of sound and
// sleeps in poll() on the PCM's descriptors plus an eventfd that a reset uses
// to wake it. Some devices block inside the write even when opened
// non-blocking (the file plugin writing into a pipe), so a piece bounds how
// long a reset waits for the worker.
//
// At the end of a buffer the worker waits for its frames to be played while
// it keeps the stream fed with silence (zeros), since the delay of a stream
// that has run dry may stop moving on some servers. The wait ends when the
// delay says that no more than the silence is still queued, or when the
// clock says the buffer has played (its frames at the stream's rate from the
// stream's start, or, if later, the delay when the last was written at the
// stream's rate from then, since a stream may run dry mid-buffer without
// reporting it; plus the buffer's latency), whichever comes first; the
// stream is then dropped, with the silence still queued. Each pass of the
// wait writes at most one stream buffer of silence, a piece at a time with a
// look for a stop between pieces, and then sleeps on the eventfd, so a
// device that takes every frame it is offered holds the worker no longer
// than the clock allows, and a reset ends the wait within a piece.
// snd_pcm_drain is never called: some plugins (the sound server's) block in
// it until their whole queue has played, non-blocking mode or not, and a
// reset would wait for that. The stream is dropped only once the buffer has
// been handed back (Settle), since a drop can block too (the file plugin
// writes out its own copy of what it holds). Nothing but the worker touches
// the PCM after the open.
//
// Any ALSA error that recovery cannot mend ends the buffer as if it had
// played, and so does a device that takes no frame for kStallLimit: the
// header goes back as done and the owner's teardown runs as usual.
#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "device.h"

namespace winmm::detail {
namespace {

void DiscardAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// alsa-lib otherwise prints its complaints (no card, unknown PCM ...) on stderr.
void SilenceAlsa() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(&DiscardAlsaMessage); });
}

// How long the stream may buffer.
constexpr unsigned kLatencyUs = 200000;
// The most sound one write hands the device.
constexpr unsigned kPieceMs = 50;
// A device that takes no frame for this long has failed.
constexpr auto kStallLimit = std::chrono::seconds(3);

class AlsaDevice final : public Device {
  // The frames of a buffer that the running stream has been given, and when
  // the stream started.
  struct Stream {
    bool running = false;
    Clock::time_point start{};
    std::uint64_t frames = 0;
  };

 public:
  AlsaDevice(const WAVEFORMATEX& format, WaveOutCallback callback, DWORD_PTR instance,
             const test::Faults& faults, std::vector<test::AlsaFault> alsaFaults, test::WorkerPause pause)
      : Device(format, callback, instance, faults), alsaFaults_(std::move(alsaFaults)), pause_(pause) {}

  ~AlsaDevice() override { Release(); }

  MMRESULT Open() override {
    SilenceAlsa();
    if (snd_pcm_open(&pcm_, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
      pcm_ = nullptr;
      return MMSYSERR_NODRIVER;
    }
    // 8-bit buffers are converted into native 16-bit samples; 16-bit ones
    // are little-endian already.
    convert_ = format_.wBitsPerSample == 8;
    const snd_pcm_format_t sampleFormat = convert_ ? SND_PCM_FORMAT_S16 : SND_PCM_FORMAT_S16_LE;
    if (snd_pcm_set_params(pcm_, sampleFormat, SND_PCM_ACCESS_RW_INTERLEAVED, format_.nChannels,
                           format_.nSamplesPerSec, 1, kLatencyUs) < 0) {
      Release();
      return WAVERR_BADFORMAT;
    }
    snd_pcm_uframes_t period = 0;
    if (snd_pcm_get_params(pcm_, &bufferFrames_, &period) < 0) bufferFrames_ = 0;
    piece_ = std::max<snd_pcm_uframes_t>(1, snd_pcm_uframes_t{format_.nSamplesPerSec} * kPieceMs / 1000);
    try {
      const std::size_t samples = piece_ * format_.nChannels;
      silence_.assign(samples, 0);
      if (convert_) scratch_.assign(samples, 0);
    } catch (const std::bad_alloc&) {
      Release();
      return MMSYSERR_NOMEM;
    }
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_ < 0) {
      Release();
      return MMSYSERR_NOMEM;
    }
    return MMSYSERR_NOERROR;
  }

 protected:
  void Play(const std::uint8_t* data, std::size_t bytes) override {
    const std::size_t frameBytes = format_.nBlockAlign;  // the buffer's, not the stream's
    const snd_pcm_uframes_t frames = bytes / frameBytes;
    if (snd_pcm_state(pcm_) != SND_PCM_STATE_PREPARED && snd_pcm_prepare(pcm_) < 0) return;

    Stream stream;
    snd_pcm_uframes_t written = 0;
    Clock::time_point progress = Clock::now();
    unsigned writes = 0;
    while (written < frames) {
      if (StopRequested() || Clock::now() - progress > kStallLimit) return;
      if (++writes == pause_.write) {
        if (WaitForStop(Clock::now() + std::chrono::milliseconds(pause_.milliseconds))) return;
        progress = Clock::now();
      }
      const snd_pcm_uframes_t count = std::min(piece_, frames - written);
      const void* samples = StreamSamples(data + written * frameBytes, count);
      const snd_pcm_sframes_t n =
          Alsa(test::AlsaCall::Write, [&] { return snd_pcm_writei(pcm_, samples, count); });
      bool ok = true;
      if (n > 0) {
        const auto taken = static_cast<snd_pcm_uframes_t>(std::min<snd_pcm_sframes_t>(n, count));
        written += taken;
        stream.frames += taken;
        progress = Clock::now();
        // The write that reaches the start threshold starts the stream.
        if (!stream.running && snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING) {
          stream.running = true;
          stream.start = progress;
        }
      } else if (n == 0 || n == -EAGAIN) {
        ok = WaitForRoom();
      } else {
        ok = Alsa(test::AlsaCall::Recover, [&] { return snd_pcm_recover(pcm_, static_cast<int>(n), 1); }) >= 0;
        // The stream ran dry and everything written so far has played; the
        // next write starts it anew.
        stream = Stream{};
      }
      if (!ok) return;  // the device failed: hand the buffer back
    }
    PlayOut(stream);
  }

  void Settle() override { snd_pcm_drop(pcm_); }

  void Release() override {
    if (pcm_ != nullptr) {
      snd_pcm_close(pcm_);
      pcm_ = nullptr;
    }
    if (wake_ >= 0) {
      close(wake_);
      wake_ = -1;
    }
  }

  void Interrupt() override {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = write(wake_, &one, sizeof one);
  }

 private:
  // The stream's samples for `frames` frames of the buffer at `from` (at
  // most a piece): the buffer itself, or its 8-bit samples converted into
  // the scratch piece.
  const void* StreamSamples(const std::uint8_t* from, snd_pcm_uframes_t frames) {
    if (!convert_) return from;
    const std::size_t samples = frames * format_.nChannels;
    for (std::size_t i = 0; i < samples; ++i) scratch_[i] = static_cast<std::int16_t>((from[i] - 128) * 256);
    return scratch_.data();
  }

  // The ALSA call `f`, or the result a test injected for `call`.
  template <typename F>
  auto Alsa(test::AlsaCall call, F f) -> decltype(f()) {
    if (const test::AlsaFault* fault = Injected(call)) return static_cast<decltype(f())>(fault->result);
    return f();
  }

  const test::AlsaFault* Injected(test::AlsaCall call) const {
    for (const test::AlsaFault& fault : alsaFaults_) {
      if (fault.call == call) {
        CountInjected(call);
        return &fault;
      }
    }
    return nullptr;
  }

  // snd_pcm_delay, or the result and delay a test injected.
  int Delay(snd_pcm_sframes_t* delay) {
    if (const test::AlsaFault* fault = Injected(test::AlsaCall::Delay)) {
      *delay = fault->delay;
      return static_cast<int>(fault->result);
    }
    return snd_pcm_delay(pcm_, delay);
  }

  // Waits until the PCM takes more frames, a reset wakes us, or a short
  // while has passed (the caller retries either way). False when an ALSA
  // call or poll() failed.
  bool WaitForRoom() {
    const int count = Alsa(test::AlsaCall::PollDescriptorsCount, [&] { return snd_pcm_poll_descriptors_count(pcm_); });
    if (count < 0) return false;
    std::vector<pollfd> fds(static_cast<std::size_t>(count) + 1);
    int filled = 0;
    if (count > 0) {
      filled = Alsa(test::AlsaCall::PollDescriptors,
                    [&] { return snd_pcm_poll_descriptors(pcm_, fds.data(), static_cast<unsigned>(count)); });
      if (filled < 0) return false;
      filled = std::min(filled, count);
    }
    fds[static_cast<std::size_t>(filled)] = {wake_, POLLIN, 0};
    // Without a descriptor to wait on, retry soon.
    const int ready = poll(fds.data(), static_cast<nfds_t>(filled) + 1, filled > 0 ? 100 : 10);
    if (ready < 0) return errno == EINTR;
    if (ready > 0) {
      if (filled > 0) {
        unsigned short revents = 0;
        if (Alsa(test::AlsaCall::PollRevents, [&] {
              return snd_pcm_poll_descriptors_revents(pcm_, fds.data(), static_cast<unsigned>(filled), &revents);
            }) < 0)
          return false;
      }
      if (fds[static_cast<std::size_t>(filled)].revents & POLLIN) ClearWake();
    }
    return true;
  }

  // Waits for the frames already written to be played (see the top of the
  // file). A stream that has not reached its start threshold (a buffer
  // shorter than the device's) is started first.
  void PlayOut(Stream stream) {
    if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) {
      if (Alsa(test::AlsaCall::Start, [&] { return snd_pcm_start(pcm_); }) < 0) return;
      stream.running = true;
      stream.start = Clock::now();
    }
    if (!stream.running) stream.start = Clock::now();
    const std::uint64_t rate = std::max<DWORD>(format_.nSamplesPerSec, 1);
    const auto framesTime = [rate](std::uint64_t frames) {
      return std::chrono::microseconds(frames * 1000000 / rate);
    };
    Clock::time_point played = stream.start + framesTime(stream.frames + bufferFrames_);

    // The most silence one pass writes: a stream buffer.
    const snd_pcm_uframes_t perPass = bufferFrames_ > 0 ? bufferFrames_ : piece_;
    snd_pcm_sframes_t queuedSilence = 0;  // frames of silence written after the buffer
    bool first = true;
    while (!StopRequested()) {
      snd_pcm_sframes_t delay = 0;
      // Any error ends the wait. An underrun at this point (reported by the
      // delay's -EPIPE, or by the state: the sound server's plugin reports
      // it that way) means the stream has played everything.
      if (Delay(&delay) < 0) break;
      if (delay <= queuedSilence || snd_pcm_state(pcm_) == SND_PCM_STATE_XRUN) break;
      if (first) {
        // A stream that ran dry in the middle of the buffer (a worker held
        // up) without reporting it plays later than its start says; what is
        // queued now plays within its delay (taken as at most two buffers).
        first = false;
        const auto most = static_cast<snd_pcm_sframes_t>(2 * std::max(bufferFrames_, piece_));
        played = std::max(played, Clock::now() + framesTime(static_cast<std::uint64_t>(std::min(delay, most)) +
                                                            bufferFrames_));
      }
      if (Clock::now() >= played) break;
      // As much silence as the stream takes now, up to a stream buffer, a
      // piece at a time.
      for (snd_pcm_uframes_t pass = 0; pass < perPass && !StopRequested();) {
        const snd_pcm_uframes_t count = std::min(piece_, perPass - pass);
        const snd_pcm_sframes_t n =
            Alsa(test::AlsaCall::Write, [&] { return snd_pcm_writei(pcm_, silence_.data(), count); });
        if (n <= 0) {
          if (n == 0 || n == -EAGAIN) break;
          return;  // an underrun (everything has played) or a failed device
        }
        const auto taken = static_cast<snd_pcm_uframes_t>(std::min<snd_pcm_sframes_t>(n, count));
        queuedSilence += static_cast<snd_pcm_sframes_t>(taken);
        pass += taken;
        if (taken < count) break;
      }
      const long leftMs = static_cast<long>((delay - queuedSilence) * 1000 / static_cast<snd_pcm_sframes_t>(rate));
      pollfd fd{wake_, POLLIN, 0};
      if (poll(&fd, 1, static_cast<int>(std::clamp(leftMs, 1L, 20L))) > 0) ClearWake();
    }
  }

  void ClearWake() {
    std::uint64_t value;
    [[maybe_unused]] const ssize_t ignored = read(wake_, &value, sizeof value);
  }

  // Immutable after construction.
  const std::vector<test::AlsaFault> alsaFaults_;
  const test::WorkerPause pause_;
  // Set by Open on the opening thread before the worker starts; from then on
  // used and finally closed (Release) by the worker alone.
  snd_pcm_t* pcm_ = nullptr;
  // Set by Open like pcm_: the stream's buffer in frames, its latency.
  snd_pcm_uframes_t bufferFrames_ = 0;
  // Set by Open like pcm_: the frames of a piece; whether the buffer's
  // samples are 8-bit ones to convert.
  snd_pcm_uframes_t piece_ = 1;
  bool convert_ = false;
  // Allocated by Open, a piece each, then used by the worker alone: the
  // converted samples of the piece being written (8-bit buffers only), and
  // the silence of the end wait.
  std::vector<std::int16_t> scratch_;
  std::vector<std::int16_t> silence_;
  // Set by Open like pcm_ and closed by the worker's Release. Interrupt
  // writes to it from a resetting thread with the device mutex held, which
  // happens only while a buffer plays, so never after Release.
  int wake_ = -1;
};

}  // namespace

std::shared_ptr<Device> MakeAlsaDevice(const WAVEFORMATEX& format, WaveOutCallback callback,
                                       DWORD_PTR instance, const test::Faults& faults,
                                       std::vector<test::AlsaFault> alsaFaults, test::WorkerPause pause) {
  return std::make_shared<AlsaDevice>(format, callback, instance, faults, std::move(alsaFaults), pause);
}

}  // namespace winmm::detail
