// The in-process recording device: it consumes each buffer at the format's
// byte rate on the worker thread and keeps every byte it consumed, so tests
// see exactly what "played" and where a reset cut it.
#include <algorithm>
#include <vector>

#include "device.h"

namespace winmm {
namespace detail {
namespace {

struct RecordingStore {
  std::mutex mutex;
  std::vector<std::shared_ptr<test::Recording>> recordings;  // open order
};

// Never destroyed: a device may still record while static destructors run.
RecordingStore& TheStore() {
  static RecordingStore* store = new RecordingStore;
  return *store;
}

class RecorderDevice final : public Device {
 public:
  RecorderDevice(const WAVEFORMATEX& format, WaveOutCallback callback, DWORD_PTR instance,
                 const test::Faults& faults)
      : Device(format, callback, instance, faults), recording_(std::make_shared<test::Recording>()) {
    recording_->format = format;
    RecordingStore& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    store.recordings.push_back(recording_);
  }

  MMRESULT Open() override { return MMSYSERR_NOERROR; }

 protected:
  void Play(const std::uint8_t* data, std::size_t bytes) override {
    const std::uint64_t rate = format_.nAvgBytesPerSec;
    const std::size_t align = format_.nBlockAlign;
    // Consume in steps of about 5 ms, whole blocks only.
    const std::size_t step = std::max<std::size_t>(align, rate / 200 / align * align);
    const Clock::time_point start = Clock::now();
    auto timeOf = [&](std::size_t offset) {
      return start + std::chrono::nanoseconds(offset * std::uint64_t{1000000000} / rate);
    };
    std::size_t consumed = 0;
    while (consumed < bytes) {
      const std::size_t next = std::min(bytes, consumed + step);
      if (WaitForStop(timeOf(next))) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
        std::size_t reached = static_cast<std::size_t>(std::uint64_t(std::max<decltype(elapsed)>(elapsed, 0)) *
                                                       rate / 1000000000u) /
                              align * align;
        reached = std::clamp(reached, consumed, bytes);
        Record(data + consumed, reached - consumed, reached < bytes);
        return;
      }
      Record(data + consumed, next - consumed, false);
      consumed = next;
    }
  }

  void Release() override {
    std::lock_guard<std::mutex> lock(TheStore().mutex);
    recording_->closed = true;
  }

  void OnWrite(const WAVEHDR& header) override {
    lastWritten_ = &header;
    lastFlags_ = header.dwFlags;
    std::lock_guard<std::mutex> lock(TheStore().mutex);
    recording_->queuedBytes += header.dwBufferLength;
  }

  void OnFlags(const WAVEHDR& header) override {
    if (&header == lastWritten_) lastFlags_ = header.dwFlags;
  }

  void OnClose() override {
    const int periods = test::ActiveTimerPeriods();
    std::lock_guard<std::mutex> lock(TheStore().mutex);
    recording_->closeBegun = true;
    recording_->headerFlagsAtClose = lastFlags_;
    recording_->timerPeriodsAtClose = periods;
  }

  void OnMessage(UINT message) override {
    std::lock_guard<std::mutex> lock(TheStore().mutex);
    recording_->messages.push_back(message);
  }

  void OnCut() override {
    std::lock_guard<std::mutex> lock(TheStore().mutex);
    recording_->reset = true;
  }

 private:
  void Record(const std::uint8_t* from, std::size_t count, bool cut) {
    std::lock_guard<std::mutex> lock(TheStore().mutex);
    recording_->played.insert(recording_->played.end(), from, from + count);
    if (cut) recording_->reset = true;
  }

  const std::shared_ptr<test::Recording> recording_;
  // Device mutex. The header written last, only compared, never read: its
  // caller may free it once it is handed back; and the flags the layer last
  // gave it.
  const WAVEHDR* lastWritten_ = nullptr;
  DWORD lastFlags_ = 0;
};

}  // namespace

std::shared_ptr<Device> MakeRecorderDevice(const WAVEFORMATEX& format, WaveOutCallback callback,
                                           DWORD_PTR instance, const test::Faults& faults) {
  return std::make_shared<RecorderDevice>(format, callback, instance, faults);
}

}  // namespace detail

namespace test {

std::vector<Recording> Recordings() {
  detail::RecordingStore& store = detail::TheStore();
  std::lock_guard<std::mutex> lock(store.mutex);
  std::vector<Recording> copies;
  copies.reserve(store.recordings.size());
  for (const auto& recording : store.recordings) copies.push_back(*recording);
  return copies;
}

void ClearRecordings() {
  detail::RecordingStore& store = detail::TheStore();
  std::lock_guard<std::mutex> lock(store.mutex);
  store.recordings.clear();
}

}  // namespace test
}  // namespace winmm
