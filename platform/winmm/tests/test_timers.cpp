// One-shot timers and timer periods.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "winmm/test_device.h"
#include "winmm/winmm.h"

using namespace winmm;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// What the procedure saw, guarded for waiting tests.
struct Fired {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<DWORD_PTR> users;
  std::vector<UINT> ids;
  std::vector<Clock::time_point> times;
  std::vector<std::thread::id> threads;
  // Stays ~0u when the procedure made no kill, so that cannot be mistaken for TIMERR_NOERROR.
  MMRESULT killResult = ~0u;
  bool killSelf = false;

  // Tests the count under the lock, so a firing that came before the call is not missed. Returns
  // false if the count is not reached in time.
  bool WaitCount(std::size_t n, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, timeout, [&] { return users.size() >= n; });
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return users.size();
  }
};

// The user value is the address of a Fired, which must live until the timer has fired or been
// killed.
void Procedure(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR dw1, DWORD_PTR dw2) {
  auto* f = reinterpret_cast<Fired*>(user);
  EXPECT_EQ(msg, 0u);
  EXPECT_EQ(dw1, 0u);
  EXPECT_EQ(dw2, 0u);
  MMRESULT kill = ~0u;
  bool killSelf;
  {
    std::lock_guard<std::mutex> lock(f->mutex);
    killSelf = f->killSelf;
  }
  // Called with the mutex released, so that the lock is not held during a call into the timer
  // code.
  if (killSelf) kill = timeKillEvent(id);
  std::lock_guard<std::mutex> lock(f->mutex);
  // Everything is stored under one lock, with the count among it, so a waiter that sees the count
  // also finds the id, time and kill result that go with it.
  f->users.push_back(user);
  f->ids.push_back(id);
  f->times.push_back(Clock::now());
  f->threads.push_back(std::this_thread::get_id());
  f->killResult = kill;
  f->cv.notify_all();
}

DWORD_PTR User(Fired& f) { return reinterpret_cast<DWORD_PTR>(&f); }

TEST(Timers, OneShotFiresOnceAfterItsDelayOnAnotherThread) {
  Fired f;
  const Clock::time_point set = Clock::now();
  const UINT id = timeSetEvent(50, 10, Procedure, User(f), TIME_ONESHOT);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(f.WaitCount(1));
  // A second firing (a periodic timer's, 50 ms after the first) would come
  // before that of a timer set now for 150 ms.
  Fired later;
  ASSERT_NE(timeSetEvent(150, 10, Procedure, User(later), TIME_ONESHOT), 0u);
  ASSERT_TRUE(later.WaitCount(1));
  std::lock_guard<std::mutex> lock(f.mutex);
  ASSERT_EQ(f.users.size(), 1u);
  EXPECT_EQ(f.ids[0], id);
  // Exact, without slack: a timer may be late but not early. The start was taken before the timer
  // was set, so the whole delay lies in between.
  EXPECT_GE(f.times[0] - set, 50ms);
  EXPECT_LT(f.times[0] - set, 5s);
  EXPECT_NE(f.threads[0], std::this_thread::get_id());
  // Killing a timer that has fired is harmless.
  timeKillEvent(id);
}

TEST(Timers, KillBeforeFiringCancels) {
  Fired f;
  const UINT id = timeSetEvent(100, 10, Procedure, User(f), TIME_ONESHOT);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  EXPECT_NE(timeKillEvent(id), TIMERR_NOERROR);  // already gone
  // A later timer still fires, so the thread was not held up.
  Fired later;
  // Due 200 ms from here, well after the killed timer's 100 ms, so by the time it has fired a
  // failed kill would have shown in f.
  ASSERT_NE(timeSetEvent(200, 10, Procedure, User(later), TIME_ONESHOT), 0u);
  ASSERT_TRUE(later.WaitCount(1));
  EXPECT_EQ(f.Count(), 0u);
}

TEST(Timers, KillFromInsideTheProcedureIsSafe) {
  Fired f;
  f.killSelf = true;
  ASSERT_NE(timeSetEvent(10, 10, Procedure, User(f), TIME_ONESHOT), 0u);
  ASSERT_TRUE(f.WaitCount(1));
  std::lock_guard<std::mutex> lock(f.mutex);
  EXPECT_EQ(f.killResult, TIMERR_NOERROR);
}

TEST(Timers, FireInOrderOfDueTimeWithTheirUserValues) {
  Fired f;
  // Shared procedure; the order of user values tells which fired first.
  struct Slot {
    Fired* f;
    int tag;
  };
  // Static, because a lambda passed as a plain function pointer cannot capture; cleared below in
  // case the test is run repeatedly in one process.
  static std::vector<int> order;
  static std::mutex orderMutex;
  order.clear();
  auto proc = [](UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* s = reinterpret_cast<Slot*>(user);
    {
      std::lock_guard<std::mutex> lock(orderMutex);
      // Stored before users grows, so once WaitCount(3) returns all three tags are in order.
      order.push_back(s->tag);
    }
    std::lock_guard<std::mutex> lock(s->f->mutex);
    s->f->users.push_back(user);
    s->f->cv.notify_all();
  };
  // The timer with tag 1 is set second but due first, at 30 ms against 120 ms. The other two share
  // a due time, and their order is left open.
  Slot late{&f, 2}, early{&f, 1}, same{&f, 3};
  const UINT a = timeSetEvent(120, 10, proc, reinterpret_cast<DWORD_PTR>(&late), TIME_ONESHOT);
  const UINT b = timeSetEvent(30, 10, proc, reinterpret_cast<DWORD_PTR>(&early), TIME_ONESHOT);
  const UINT c = timeSetEvent(120, 10, proc, reinterpret_cast<DWORD_PTR>(&same), TIME_ONESHOT);
  EXPECT_NE(a, 0u);
  EXPECT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);
  ASSERT_TRUE(f.WaitCount(3));
  std::lock_guard<std::mutex> lock(orderMutex);
  EXPECT_EQ(order.front(), 1);
  EXPECT_EQ(order.size(), 3u);
}

TEST(Timers, ProcedureMaySetAnotherTimer) {
  static Fired second;
  auto chain = [](UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    // Runs inside a timer procedure, so setting a timer there must not wait for that procedure to
    // return.
    timeSetEvent(10, 10, Procedure, User(second), TIME_ONESHOT);
  };
  ASSERT_NE(timeSetEvent(10, 10, chain, 0, TIME_ONESHOT), 0u);
  EXPECT_TRUE(second.WaitCount(1));
}

TEST(Timers, RefusedRequests) {
  EXPECT_EQ(timeSetEvent(10, 10, nullptr, 0, TIME_ONESHOT), 0u);
  Fired f;
  EXPECT_EQ(timeSetEvent(10, 10, Procedure, User(f), 1 /* periodic */), 0u);
  // 0 is what a refused timeSetEvent returns, so it must not name a timer.
  EXPECT_NE(timeKillEvent(0), TIMERR_NOERROR);
  EXPECT_NE(timeKillEvent(0x7fffffff), TIMERR_NOERROR);
}

TEST(Timers, PeriodsAreCounted) {
  // Other code in the process may have periods active, so the counts are checked relative to this
  // one.
  const int before = test::ActiveTimerPeriods();
  EXPECT_EQ(timeBeginPeriod(10), TIMERR_NOERROR);
  EXPECT_EQ(timeBeginPeriod(10), TIMERR_NOERROR);
  EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
  EXPECT_EQ(test::ActiveTimerPeriods(), before + 3);
  EXPECT_EQ(timeEndPeriod(10), TIMERR_NOERROR);
  EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
  // Periods are matched by value: one begin of 10 is still open here, yet a second end of 1 is
  // refused. The count is then 3 - 2 = 1 above the start.
  EXPECT_EQ(timeEndPeriod(1), TIMERR_NOCANDO);  // no matching begin
  EXPECT_EQ(test::ActiveTimerPeriods(), before + 1);
  EXPECT_EQ(timeEndPeriod(10), TIMERR_NOERROR);
  EXPECT_EQ(test::ActiveTimerPeriods(), before);
  EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
  EXPECT_EQ(test::ActiveTimerPeriods(), before);
}

}  // namespace
