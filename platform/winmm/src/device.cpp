// The wave-out calls: handle registry, argument checks and the device worker.
//
// Handles are opaque numbers looked up in a registry of open devices under a
// mutex; they are never dereferenced, so a call on a closed or stale handle
// finds nothing and returns MMSYSERR_INVALHANDLE. A call that found the
// device keeps it alive through its shared pointer and sees it closing.
//
// Every message reaches the callback on the device's worker thread, with no
// lock of this layer held. waveOutClose lets the worker release the backend
// and deliver WOM_CLOSE, then joins it: once waveOutClose has returned, the
// callback has had its WOM_CLOSE and is never entered again. (Called from
// inside the device's own callback, it cannot join; the worker then finishes
// by itself right after that callback returns.)
#include "device.h"

#include <pthread.h>
#include <signal.h>

#include <cassert>
#include <system_error>
#include <unordered_map>
#include <utility>

namespace winmm {
namespace detail {
namespace {

std::atomic<std::size_t> g_openDevices{0};
// Injected ALSA results returned, by test::AlsaCall; set to zero by
// InjectAlsaFaults, raised by the workers.
std::atomic<std::size_t> g_injected[static_cast<int>(test::AlsaCall::Delay) + 1];

// The process-wide tables are allocated once and never destroyed: worker and
// timer threads may still use them while static destructors run at exit.
struct Registry {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, std::shared_ptr<Device>> devices;
  std::uintptr_t nextId = 1;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

struct Settings {
  std::mutex mutex;
  test::Backend backend = test::Backend::Alsa;
  test::Faults faults;
  std::vector<test::AlsaFault> alsaFaults;
  test::WorkerPause pause;
};

Settings& TheSettings() {
  static Settings* settings = new Settings;
  return *settings;
}

std::uintptr_t IdOf(HWAVEOUT handle) { return reinterpret_cast<std::uintptr_t>(handle); }
HWAVEOUT HandleOf(std::uintptr_t id) { return reinterpret_cast<HWAVEOUT>(id); }

std::shared_ptr<Device> Find(HWAVEOUT handle) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto it = registry.devices.find(IdOf(handle));
  return it == registry.devices.end() ? nullptr : it->second;
}

void Forget(HWAVEOUT handle) {
  Registry& registry = TheRegistry();
  std::shared_ptr<Device> device;  // dropped after the registry lock is released
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto it = registry.devices.find(IdOf(handle));
  if (it != registry.devices.end()) {
    device = std::move(it->second);
    registry.devices.erase(it);
  }
}

bool ValidFormat(const WAVEFORMATEX& f) {
  if (f.wFormatTag != WAVE_FORMAT_PCM) return false;
  if (f.nChannels < 1 || f.nChannels > 2) return false;
  if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) return false;
  if (f.nSamplesPerSec == 0) return false;
  if (f.nBlockAlign != f.nChannels * (f.wBitsPerSample / 8)) return false;
  return std::uint64_t{f.nAvgBytesPerSec} == std::uint64_t{f.nSamplesPerSec} * f.nBlockAlign;
}

constexpr DWORD kCallbackTypeMask = 0x00070000u;
constexpr DWORD kCallbackNull = 0x00000000u;

}  // namespace

void CountInjected(test::AlsaCall call) {
  g_injected[static_cast<int>(call)].fetch_add(1, std::memory_order_acq_rel);
}

void DeviceOpened() { g_openDevices.fetch_add(1, std::memory_order_acq_rel); }
void DeviceReleased() { g_openDevices.fetch_sub(1, std::memory_order_acq_rel); }

Device::Device(const WAVEFORMATEX& format, WaveOutCallback callback, DWORD_PTR instance,
               const test::Faults& faults)
    : format_(format), callback_(callback), instance_(instance), faults_(faults) {}

Device::~Device() {
  // Normally joined by Finish; a worker that finished by itself was detached.
  if (worker_.joinable()) worker_.detach();
}

MMRESULT Device::Start(HWAVEOUT handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  handle_ = handle;
  // The worker writes to the backend's device, which may be a pipe whose
  // reader has gone: such a write must fail with EPIPE, not raise SIGPIPE
  // and end the caller's process. The worker inherits its signal mask from
  // this thread, so SIGPIPE is blocked here around its creation (and is
  // blocked in it before its first instruction); this thread's mask is
  // restored at once.
  sigset_t pipe, callers;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &callers);
  try {
    worker_ = std::thread([self = shared_from_this()] { self->Run(); });
  } catch (const std::system_error&) {
    pthread_sigmask(SIG_SETMASK, &callers, nullptr);
    return MMSYSERR_NOMEM;
  }
  pthread_sigmask(SIG_SETMASK, &callers, nullptr);
  workerId_ = worker_.get_id();
  return MMSYSERR_NOERROR;
}

void Device::Run() {
  { std::lock_guard<std::mutex> lock(mutex_); }  // Start has set handle_ and workerId_
  Deliver(WOM_OPEN, 0);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    cv_.wait(lock, [this] { return !done_.empty() || !queue_.empty() || closing_; });
    if (!done_.empty()) {
      WAVEHDR* header = done_.front();
      done_.pop_front();
      lock.unlock();
      Deliver(WOM_DONE, reinterpret_cast<DWORD_PTR>(header));
      lock.lock();
      continue;
    }
    if (!queue_.empty()) {
      WAVEHDR* header = queue_.front();
      queue_.pop_front();
      assert(playing_ == nullptr && (header->dwFlags & WHDR_INQUEUE));
      playing_ = header;
      const auto* data = reinterpret_cast<const std::uint8_t*>(header->lpData);
      const std::size_t bytes = header->dwBufferLength;
      lock.unlock();
      Play(data, bytes);
      lock.lock();
      assert(playing_ == header);
      playing_ = nullptr;
      stop_.store(false, std::memory_order_release);
      // Anything a reset handed back meanwhile was queued after this one.
      header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
      OnFlags(*header);
      done_.push_front(header);
      cv_.notify_all();
      lock.unlock();
      Settle();
      lock.lock();
      continue;
    }
    break;  // closing, and nothing left to play or to report
  }
  assert(closing_ && queue_.empty() && playing_ == nullptr && done_.empty());
  lock.unlock();
  Release();
  DeviceReleased();
  Deliver(WOM_CLOSE, 0);
}

void Device::Deliver(UINT message, DWORD_PTR param1) {
  OnMessage(message);
  if (callback_ != nullptr) callback_(handle_, message, instance_, param1, 0);
}

void Device::HandBack(WAVEHDR* header) {
  assert(header != playing_ && (header->dwFlags & WHDR_INQUEUE));
  header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
  OnFlags(*header);
  done_.push_back(header);
}

bool Device::WaitForStop(Clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  return cv_.wait_until(lock, deadline, [this] { return StopRequested(); });
}

MMRESULT Device::Prepare(WAVEHDR* header) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closing_) return MMSYSERR_INVALHANDLE;
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  if (faults_.failPrepare) return MMSYSERR_ERROR;
  header->dwFlags |= WHDR_PREPARED;
  OnFlags(*header);
  return MMSYSERR_NOERROR;
}

MMRESULT Device::Unprepare(WAVEHDR* header) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closing_) return MMSYSERR_INVALHANDLE;
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header->dwFlags &= ~WHDR_PREPARED;
  OnFlags(*header);
  return MMSYSERR_NOERROR;
}

MMRESULT Device::Write(WAVEHDR* header) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closing_) return MMSYSERR_INVALHANDLE;
  if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  if (header->lpData == nullptr && header->dwBufferLength != 0) return MMSYSERR_INVALPARAM;
  if (faults_.failWrite) return MMSYSERR_ERROR;
  header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  queue_.push_back(header);
  OnWrite(*header);
  cv_.notify_all();
  return MMSYSERR_NOERROR;
}

MMRESULT Device::Reset() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (closing_) return MMSYSERR_INVALHANDLE;
  if (!queue_.empty()) OnCut();
  for (WAVEHDR* header : queue_) HandBack(header);
  queue_.clear();
  if (playing_ != nullptr) {
    stop_.store(true, std::memory_order_release);
    Interrupt();
    cv_.notify_all();
    // The worker stops reading the buffer before it hands it back; from
    // inside a callback the worker is not playing, so this never waits on
    // itself.
    if (!OnWorker()) cv_.wait(lock, [this] { return playing_ == nullptr; });
  }
  assert(playing_ == nullptr || OnWorker());
  cv_.notify_all();
  return MMSYSERR_NOERROR;
}

MMRESULT Device::BeginClose() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closing_) return MMSYSERR_INVALHANDLE;
  if (!queue_.empty() || playing_ != nullptr) return WAVERR_STILLPLAYING;
  closing_ = true;
  OnClose();
  cv_.notify_all();
  return MMSYSERR_NOERROR;
}

void Device::Finish() {
  bool onWorker;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    onWorker = OnWorker();
  }
  if (onWorker) {
    worker_.detach();
  } else if (worker_.joinable()) {
    worker_.join();
  }
}

}  // namespace detail

using detail::Device;

MMRESULT waveOutOpen(HWAVEOUT* phwo, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback,
                     DWORD_PTR dwInstance, DWORD fdwOpen) {
  if (phwo == nullptr || pwfx == nullptr) return MMSYSERR_INVALPARAM;
  *phwo = nullptr;
  if (uDeviceID != WAVE_MAPPER && uDeviceID != 0) return MMSYSERR_BADDEVICEID;
  const DWORD callbackType = fdwOpen & detail::kCallbackTypeMask;
  if ((fdwOpen & ~detail::kCallbackTypeMask) != 0 ||
      (callbackType != CALLBACK_FUNCTION && callbackType != detail::kCallbackNull)) {
    return MMSYSERR_INVALFLAG;
  }
  if (callbackType == CALLBACK_FUNCTION && dwCallback == 0) return MMSYSERR_INVALPARAM;
  if (!detail::ValidFormat(*pwfx)) return WAVERR_BADFORMAT;
  const WaveOutCallback callback =
      callbackType == CALLBACK_FUNCTION ? reinterpret_cast<WaveOutCallback>(dwCallback) : nullptr;

  test::Backend backend;
  test::Faults faults;
  std::vector<test::AlsaFault> alsaFaults;
  test::WorkerPause pause;
  {
    detail::Settings& settings = detail::TheSettings();
    std::lock_guard<std::mutex> lock(settings.mutex);
    backend = settings.backend;
    faults = settings.faults;
    alsaFaults = settings.alsaFaults;
    pause = settings.pause;
  }
  if (faults.failOpen) return MMSYSERR_ERROR;

  std::shared_ptr<Device> device;
  switch (backend) {
    case test::Backend::NoDevice:
      return MMSYSERR_NODRIVER;
    case test::Backend::Recorder:
      device = detail::MakeRecorderDevice(*pwfx, callback, dwInstance, faults);
      break;
    case test::Backend::Alsa:
      device = detail::MakeAlsaDevice(*pwfx, callback, dwInstance, faults, std::move(alsaFaults), pause);
      break;
  }
  if (device == nullptr) return MMSYSERR_NOMEM;
  if (const MMRESULT opened = device->Open(); opened != MMSYSERR_NOERROR) return opened;

  HWAVEOUT handle;
  {
    detail::Registry& registry = detail::TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    const std::uintptr_t id = registry.nextId++;
    handle = detail::HandleOf(id);
    registry.devices.emplace(id, device);
  }
  detail::DeviceOpened();
  *phwo = handle;
  if (const MMRESULT started = device->Start(handle); started != MMSYSERR_NOERROR) {
    *phwo = nullptr;
    detail::Forget(handle);
    device->ReleaseUnstarted();
    detail::DeviceReleased();
    return started;
  }
  return MMSYSERR_NOERROR;
}

namespace {

MMRESULT CheckHeader(const WAVEHDR* pwh, UINT cbwh) {
  if (pwh == nullptr || cbwh < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  return MMSYSERR_NOERROR;
}

}  // namespace

MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
  const std::shared_ptr<Device> device = detail::Find(hwo);
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  if (const MMRESULT r = CheckHeader(pwh, cbwh); r != MMSYSERR_NOERROR) return r;
  return device->Prepare(pwh);
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
  const std::shared_ptr<Device> device = detail::Find(hwo);
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  if (const MMRESULT r = CheckHeader(pwh, cbwh); r != MMSYSERR_NOERROR) return r;
  return device->Unprepare(pwh);
}

MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
  const std::shared_ptr<Device> device = detail::Find(hwo);
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  if (const MMRESULT r = CheckHeader(pwh, cbwh); r != MMSYSERR_NOERROR) return r;
  return device->Write(pwh);
}

MMRESULT waveOutReset(HWAVEOUT hwo) {
  const std::shared_ptr<Device> device = detail::Find(hwo);
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  return device->Reset();
}

MMRESULT waveOutClose(HWAVEOUT hwo) {
  const std::shared_ptr<Device> device = detail::Find(hwo);
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  if (const MMRESULT r = device->BeginClose(); r != MMSYSERR_NOERROR) return r;
  detail::Forget(hwo);
  device->Finish();
  return MMSYSERR_NOERROR;
}

namespace test {

void UseBackend(Backend backend) {
  detail::Settings& settings = detail::TheSettings();
  std::lock_guard<std::mutex> lock(settings.mutex);
  settings.backend = backend;
}

void InjectFaults(const Faults& faults) {
  detail::Settings& settings = detail::TheSettings();
  std::lock_guard<std::mutex> lock(settings.mutex);
  settings.faults = faults;
}

void InjectAlsaFaults(const std::vector<AlsaFault>& faults) {
  detail::Settings& settings = detail::TheSettings();
  std::lock_guard<std::mutex> lock(settings.mutex);
  settings.alsaFaults = faults;
  for (std::atomic<std::size_t>& count : detail::g_injected) count.store(0, std::memory_order_release);
}

std::size_t InjectedResults(AlsaCall call) {
  return detail::g_injected[static_cast<int>(call)].load(std::memory_order_acquire);
}

void InjectWorkerPause(const WorkerPause& pause) {
  detail::Settings& settings = detail::TheSettings();
  std::lock_guard<std::mutex> lock(settings.mutex);
  settings.pause = pause;
}

std::size_t OpenDeviceCount() { return detail::g_openDevices.load(std::memory_order_acquire); }

}  // namespace test
}  // namespace winmm
