// The hold-up watch that the sound tests put deviations down to: a thread
// that is ready to run and gets no CPU is seen waiting, one that sleeps is
// not, so a stream that runs short because its player stopped is never put
// down to the machine.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "hold_ups.h"

namespace {

using namespace std::chrono_literals;
using winmm_test::HoldUpWatch;

// Runs on the CPU `cpu` alone until the thread has had `cpuTime` of it;
// its thread id goes to *tid.
void SpinOn(int cpu, std::chrono::nanoseconds cpuTime, std::atomic<pid_t>* tid) {
  tid->store(static_cast<pid_t>(syscall(SYS_gettid)));
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof set, &set), 0);
  for (;;) {
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    if (std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec) >= cpuTime) return;
  }
}

TEST(HoldUpWatch, ThreadsSharingOneCpuWaitForItAndASleepingOneDoesNot) {
  {
    HoldUpWatch watch({}, true);
    std::thread sleeper([] { std::this_thread::sleep_for(500ms); });
    sleeper.join();
    watch.Stop();
    std::string why;
    EXPECT_FALSE(watch.Explains(500, 3, &why)) << "a sleep of 500 ms was taken for a hold-up: " << why;
    EXPECT_LT(watch.Longest(1s).wait, 250ms) << watch.Longest(1s).thread;
  }
  {
    HoldUpWatch watch({}, true);
    // Two threads on one CPU, each until it has run 200 ms: each waits
    // while the other runs.
    const int cpu = sched_getcpu();
    ASSERT_GE(cpu, 0);
    std::atomic<pid_t> tids[2] = {0, 0};
    std::thread first(SpinOn, cpu, 200ms, &tids[0]), second(SpinOn, cpu, 200ms, &tids[1]);
    first.join();
    second.join();
    watch.Stop();
    const HoldUpWatch::HoldUp held = watch.Longest(1s);
    EXPECT_GE(held.wait, 100ms);
    const auto spinner = [&](pid_t tid) {
      return held.thread.find("(" + std::to_string(tid) + ")") != std::string::npos;
    };
    EXPECT_TRUE(spinner(tids[0]) || spinner(tids[1])) << held.thread << " is no spinner";
    std::string why;
    EXPECT_TRUE(watch.Explains(100, 3, &why)) << why;
  }
}

}  // namespace
