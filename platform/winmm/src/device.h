// One open wave-out device: the queue of written headers, the worker thread
// that plays them and delivers the WOM_* messages, and the hooks a backend
// (ALSA or the in-process recorder) fills in.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "winmm/test_device.h"
#include "winmm/winmm.h"

namespace winmm::detail {

class Device : public std::enable_shared_from_this<Device> {
 public:
  Device(const WAVEFORMATEX& format, WaveOutCallback callback, DWORD_PTR instance,
         const test::Faults& faults);
  virtual ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Acquires the backend's resources on the opening thread; MMSYSERR_NOERROR
  // or the code waveOutOpen reports.
  virtual MMRESULT Open() = 0;

  // Starts the worker thread (which first delivers WOM_OPEN).
  MMRESULT Start(HWAVEOUT handle);

  MMRESULT Prepare(WAVEHDR* header);
  MMRESULT Unprepare(WAVEHDR* header);
  MMRESULT Write(WAVEHDR* header);
  MMRESULT Reset();
  // Marks the device closing; the caller then removes it from the registry
  // and calls Finish.
  MMRESULT BeginClose();
  // Waits for the worker to end (or lets it end by itself when called on the
  // worker thread, from inside a callback).
  void Finish();
  // Releases the backend of a device whose worker could not be started.
  void ReleaseUnstarted() { Release(); }

 protected:
  using Clock = std::chrono::steady_clock;

  // Plays `bytes` bytes of `data` on the worker thread; returns once they are
  // played or StopRequested() became true (then at once).
  virtual void Play(const std::uint8_t* data, std::size_t bytes) = 0;
  // Releases the backend's resources; runs on the worker thread after the
  // last buffer.
  virtual void Release() = 0;
  // Wakes a Play that waits on something other than the device's condition
  // variable. Called with the device mutex held; must not block.
  virtual void Interrupt() {}
  // Hooks for the recorder.
  virtual void OnWrite(const WAVEHDR& /*header*/) {}
  virtual void OnMessage(UINT /*message*/) {}
  // A reset handed back a buffer before it had played to its end. Called
  // with the device mutex held.
  virtual void OnCut() {}

  bool StopRequested() const { return stop_.load(std::memory_order_acquire); }
  // Waits until `deadline` or a stop request; true if stopped.
  bool WaitForStop(Clock::time_point deadline);

  const WAVEFORMATEX format_;

 private:
  void Run();
  void Deliver(UINT message, DWORD_PTR param1);
  void HandBack(WAVEHDR* header);  // with mutex_ held
  bool OnWorker() const { return std::this_thread::get_id() == workerId_; }

  const WaveOutCallback callback_;
  const DWORD_PTR instance_;
  const test::Faults faults_;
  HWAVEOUT handle_ = nullptr;

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<WAVEHDR*> queue_;  // written, not yet started
  WAVEHDR* playing_ = nullptr;  // being played by the worker
  std::deque<WAVEHDR*> done_;   // handed back, WOM_DONE not yet delivered
  bool closing_ = false;
  std::atomic<bool> stop_{false};
  std::thread worker_;
  std::thread::id workerId_;
};

// Device counter for OpenDeviceCount: raised by a successful open, lowered
// once the backend has released the device.
void DeviceOpened();
void DeviceReleased();

std::shared_ptr<Device> MakeRecorderDevice(const WAVEFORMATEX& format, WaveOutCallback callback,
                                           DWORD_PTR instance, const test::Faults& faults);
std::shared_ptr<Device> MakeAlsaDevice(const WAVEFORMATEX& format, WaveOutCallback callback,
                                       DWORD_PTR instance, const test::Faults& faults,
                                       std::vector<test::AlsaFault> alsaFaults);

}  // namespace winmm::detail
