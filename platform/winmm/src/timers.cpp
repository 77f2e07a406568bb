// One-shot multimedia timers on a single timer thread, and the counted timer
// periods.
//
// The thread starts with the first timeSetEvent. It sleeps until the earliest
// due timer, takes it off the table and runs its procedure with the table's
// mutex released, so a procedure may set and kill timers (its own included)
// and make wave-out calls. The table and the thread are never destroyed:
// a timer still pending at process exit neither crashes nor holds up exit.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "winmm/test_device.h"
#include "winmm/winmm.h"

namespace winmm {
namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
  Clock::time_point due;
  TimerCallback procedure;
  DWORD_PTR user;
};

class TimerQueue {
 public:
  UINT Set(UINT delayMs, TimerCallback procedure, DWORD_PTR user) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_) {
      try {
        std::thread(&TimerQueue::Run, this).detach();
      } catch (const std::system_error&) {
        return 0;
      }
      started_ = true;
    }
    UINT id = NextId();
    const Clock::time_point due = Clock::now() + std::chrono::milliseconds(delayMs);
    timers_.emplace(id, Timer{due, procedure, user});
    order_.emplace(due, id);
    cv_.notify_all();
    return id;
  }

  MMRESULT Kill(UINT id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = timers_.find(id);
    if (it != timers_.end()) {
      order_.erase({it->second.due, id});
      timers_.erase(it);
      return TIMERR_NOERROR;
    }
    // A one-shot timer that is firing now has nothing left to cancel.
    return id != 0 && id == firing_ ? TIMERR_NOERROR : MMSYSERR_INVALPARAM;
  }

  MMRESULT BeginPeriod(UINT period) {
    if (period == 0) return TIMERR_NOCANDO;
    std::lock_guard<std::mutex> lock(mutex_);
    ++periods_[period];
    return TIMERR_NOERROR;
  }

  MMRESULT EndPeriod(UINT period) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = periods_.find(period);
    if (it == periods_.end()) return TIMERR_NOCANDO;
    if (--it->second == 0) periods_.erase(it);
    return TIMERR_NOERROR;
  }

  int ActivePeriods() {
    std::lock_guard<std::mutex> lock(mutex_);
    int total = 0;
    for (const auto& [period, count] : periods_) total += count;
    return total;
  }

 private:
  // Nonzero and not in use; identifiers are not reused until they wrap.
  UINT NextId() {
    for (;;) {
      UINT id = nextId_++;
      if (id != 0 && id != firing_ && timers_.find(id) == timers_.end()) return id;
    }
  }

  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (order_.empty()) {
        cv_.wait(lock);
        continue;
      }
      const auto [due, id] = *order_.begin();
      if (Clock::now() < due) {
        cv_.wait_until(lock, due);
        continue;
      }
      order_.erase(order_.begin());
      auto it = timers_.find(id);
      const Timer timer = it->second;
      timers_.erase(it);
      firing_ = id;
      lock.unlock();
      timer.procedure(id, 0, timer.user, 0, 0);
      lock.lock();
      firing_ = 0;
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  bool started_ = false;
  UINT nextId_ = 1;
  UINT firing_ = 0;
  std::map<UINT, Timer> timers_;
  std::set<std::pair<Clock::time_point, UINT>> order_;
  std::map<UINT, int> periods_;
};

TimerQueue& Timers() {
  static TimerQueue* queue = new TimerQueue;
  return *queue;
}

}  // namespace

UINT timeSetEvent(UINT uDelay, UINT /*uResolution*/, TimerCallback fptc, DWORD_PTR dwUser,
                  UINT fuEvent) {
  // Only one-shot timers that call a procedure are provided.
  if (fptc == nullptr || fuEvent != TIME_ONESHOT) return 0;
  return Timers().Set(uDelay, fptc, dwUser);
}

MMRESULT timeKillEvent(UINT uTimerID) { return Timers().Kill(uTimerID); }

MMRESULT timeBeginPeriod(UINT uPeriod) { return Timers().BeginPeriod(uPeriod); }

MMRESULT timeEndPeriod(UINT uPeriod) { return Timers().EndPeriod(uPeriod); }

namespace test {

int ActiveTimerPeriods() { return Timers().ActivePeriods(); }

}  // namespace test
}  // namespace winmm
