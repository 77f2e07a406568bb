// One open wave-out device: the queue of written headers, the worker thread
// that plays them and delivers the WOM_* messages, and the hooks a backend
// (ALSA or the in-process recorder) fills in.
//
// Threads: the opening thread runs the constructor, Open and Start; the
// worker (one per device) runs Run, Play, Release and every callback; any
// thread may call Prepare, Unprepare, Write, Reset, BeginClose and Finish,
// the callback and the timer thread included. The comment at each field
// says what guards it and who writes it.
//
// What the owner's teardown relies on (asserted where it is made true):
//  - a written header is in exactly one of queue_, playing_ and done_ until
//    its WOM_DONE has been delivered, and WHDR_INQUEUE is set exactly then;
//  - once Reset has returned (off the worker), the worker no longer reads
//    the buffer: playing_ is null and the header is marked done;
//  - the device closes only with nothing queued or playing, and WOM_CLOSE is
//    the worker's last act, after the backend is released.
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
  // played, the device has failed, or StopRequested() became true (then at
  // once).
  virtual void Play(const std::uint8_t* data, std::size_t bytes) = 0;
  // Releases the backend's resources; runs on the worker thread after the
  // last buffer.
  virtual void Release() = 0;
  // Runs on the worker after each buffer has been handed back (the header is
  // done and a waiting reset has returned), before its WOM_DONE, without the
  // device mutex: what the backend has left to do for a buffer that need not
  // hold up a reset.
  virtual void Settle() {}
  // Wakes a Play that waits on something other than the device's condition
  // variable. Called with the device mutex held; must not block.
  virtual void Interrupt() {}
  // Hooks for the recorder. OnWrite, OnFlags and OnClose are called with the
  // device mutex held, on the calling thread (OnFlags on the worker too).
  virtual void OnWrite(const WAVEHDR& /*header*/) {}
  // The layer has just changed the flags of `header` (prepare, unprepare,
  // hand-back).
  virtual void OnFlags(const WAVEHDR& /*header*/) {}
  // waveOutClose has marked the device closing.
  virtual void OnClose() {}
  virtual void OnMessage(UINT /*message*/) {}
  // A reset handed back a buffer before it had played to its end. Called
  // with the device mutex held.
  virtual void OnCut() {}

  // Lock-free: Play polls it between pieces of work.
  bool StopRequested() const { return stop_.load(std::memory_order_acquire); }
  // Waits until `deadline` or a stop request; true if stopped.
  bool WaitForStop(Clock::time_point deadline);

  const WAVEFORMATEX format_;  // immutable after construction

 private:
  void Run();
  void Deliver(UINT message, DWORD_PTR param1);
  void HandBack(WAVEHDR* header);  // with mutex_ held
  bool OnWorker() const { return std::this_thread::get_id() == workerId_; }

  // Immutable after construction; read by the worker.
  const WaveOutCallback callback_;
  const DWORD_PTR instance_;
  const test::Faults faults_;
  // Written once by Start (opening thread, under mutex_) before the worker
  // exists; read afterwards by the worker only, without the lock (the worker
  // takes mutex_ once before its first read).
  HWAVEOUT handle_ = nullptr;

  // Guards every field below that is not atomic, and the dwFlags of every
  // header handed to this device (they live in the caller's memory).
  std::mutex mutex_;
  // With mutex_: wakes the worker (new header, reset, close) and the threads
  // that wait for the worker (Reset, WaitForStop).
  std::condition_variable cv_;
  // mutex_. Written, not yet started: pushed by Write (any thread), emptied
  // by the worker (to playing_) or by Reset (to done_).
  std::deque<WAVEHDR*> queue_;
  // mutex_. The header the worker plays, set and cleared by the worker only;
  // its buffer is read by Play without the lock while it is set.
  WAVEHDR* playing_ = nullptr;
  // mutex_. Handed back, WOM_DONE not yet delivered: pushed by Reset and the
  // worker, popped by the worker.
  std::deque<WAVEHDR*> done_;
  // mutex_. Set once by BeginClose (any thread); the worker then ends.
  bool closing_ = false;
  // Atomic. Set by Reset (any thread, with mutex_ held) while a header
  // plays; cleared by the worker once Play has returned.
  std::atomic<bool> stop_{false};
  // Written by Start (opening thread, mutex_), before any other thread knows
  // the device; joined or detached by Finish, or detached by the destructor.
  std::thread worker_;
  // mutex_. Written by Start; read by Reset and Finish to tell the worker.
  std::thread::id workerId_;
};

// Device counter for OpenDeviceCount: raised by a successful open, lowered
// once the backend has released the device.
void DeviceOpened();
void DeviceReleased();

// Counts an injected ALSA result that a device returned (InjectedResults).
void CountInjected(test::AlsaCall call);

std::shared_ptr<Device> MakeRecorderDevice(const WAVEFORMATEX& format, WaveOutCallback callback,
                                           DWORD_PTR instance, const test::Faults& faults);
std::shared_ptr<Device> MakeAlsaDevice(const WAVEFORMATEX& format, WaveOutCallback callback,
                                       DWORD_PTR instance, const test::Faults& faults,
                                       std::vector<test::AlsaFault> alsaFaults, test::WorkerPause pause);

}  // namespace winmm::detail
