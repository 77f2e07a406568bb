// The ALSA backend: the "default" PCM, opened non-blocking and driven only by
// the device's worker thread.
//
// The worker feeds snd_pcm_writei and sleeps in poll() on the PCM's
// descriptors plus an eventfd that a reset uses to wake it. At the end of a
// buffer it starts a non-blocking drain and watches the state until it leaves
// DRAINING; a reset meanwhile drops the PCM from the worker itself. (A
// blocking drain on one thread and a drop from another hangs, so nothing but
// the worker ever touches the PCM after the open.)
#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <mutex>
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

// How long the stream may buffer; also bounds the wait for the play-out.
constexpr unsigned kLatencyUs = 200000;

class AlsaDevice final : public Device {
 public:
  using Device::Device;

  ~AlsaDevice() override { Release(); }

  MMRESULT Open() override {
    SilenceAlsa();
    if (snd_pcm_open(&pcm_, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
      pcm_ = nullptr;
      return MMSYSERR_NODRIVER;
    }
    const snd_pcm_format_t sampleFormat =
        format_.wBitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    if (snd_pcm_set_params(pcm_, sampleFormat, SND_PCM_ACCESS_RW_INTERLEAVED, format_.nChannels,
                           format_.nSamplesPerSec, 1, kLatencyUs) < 0) {
      Release();
      return WAVERR_BADFORMAT;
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
    const std::size_t frameBytes = format_.nBlockAlign;
    const snd_pcm_uframes_t frames = bytes / frameBytes;
    if (snd_pcm_state(pcm_) != SND_PCM_STATE_PREPARED && snd_pcm_prepare(pcm_) < 0) return;

    snd_pcm_uframes_t written = 0;
    while (written < frames) {
      if (StopRequested()) {
        snd_pcm_drop(pcm_);
        return;
      }
      const snd_pcm_sframes_t n = snd_pcm_writei(pcm_, data + written * frameBytes, frames - written);
      if (n > 0) {
        written += static_cast<snd_pcm_uframes_t>(n);
      } else if (n == 0 || n == -EAGAIN) {
        WaitForRoom();
      } else if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) {
        snd_pcm_drop(pcm_);  // the device is gone: hand the buffer back
        return;
      }
    }
    PlayOut();
  }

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
  // Waits until the PCM takes more frames, a reset wakes us, or a short
  // while has passed (the caller retries either way).
  void WaitForRoom() {
    const int count = snd_pcm_poll_descriptors_count(pcm_);
    std::vector<pollfd> fds(static_cast<std::size_t>(count > 0 ? count : 0) + 1);
    const int filled = count > 0 ? snd_pcm_poll_descriptors(pcm_, fds.data(), count) : 0;
    fds[filled] = {wake_, POLLIN, 0};
    if (poll(fds.data(), filled + 1, 100) > 0) {
      unsigned short revents = 0;
      if (filled > 0) snd_pcm_poll_descriptors_revents(pcm_, fds.data(), filled, &revents);
      if (fds[filled].revents & POLLIN) ClearWake();
    }
  }

  // Waits for the frames already written to be played: a non-blocking drain,
  // then watching the state, never longer than the buffer could take.
  void PlayOut() {
    const int drained = snd_pcm_drain(pcm_);
    if (drained != -EAGAIN) return;  // done at once, or failed
    const Clock::time_point limit = Clock::now() + std::chrono::microseconds(kLatencyUs) + std::chrono::seconds(2);
    while (snd_pcm_state(pcm_) == SND_PCM_STATE_DRAINING) {
      if (StopRequested() || Clock::now() > limit) {
        snd_pcm_drop(pcm_);
        return;
      }
      pollfd fd{wake_, POLLIN, 0};
      if (poll(&fd, 1, 5) > 0) ClearWake();
    }
  }

  void ClearWake() {
    std::uint64_t value;
    [[maybe_unused]] const ssize_t ignored = read(wake_, &value, sizeof value);
  }

  snd_pcm_t* pcm_ = nullptr;
  int wake_ = -1;
};

}  // namespace

std::shared_ptr<Device> MakeAlsaDevice(const WAVEFORMATEX& format, WaveOutCallback callback,
                                       DWORD_PTR instance, const test::Faults& faults) {
  return std::make_shared<AlsaDevice>(format, callback, instance, faults);
}

}  // namespace winmm::detail
