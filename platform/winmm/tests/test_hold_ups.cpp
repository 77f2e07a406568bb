// The hold-up watch that the sound tests put deviations down to: a thread
// that is ready to run and gets no CPU is seen waiting, one that sleeps is
// not, so a stream that runs short because its player stopped is never put
// down to the machine.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <chrono>
#include <string>
#include <thread>

#include "hold_ups.h"

namespace {

using namespace std::chrono_literals;
using winmm_test::HoldUpWatch;

// Runs on the CPU `cpu` alone until the thread has had `cpuTime` of it.
void SpinOn(int cpu, std::chrono::nanoseconds cpuTime) {
  pthread_setname_np(pthread_self(), "spinner");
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
    std::thread sleeper([] {
      pthread_setname_np(pthread_self(), "sleeper");
      std::this_thread::sleep_for(500ms);
    });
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
    std::thread first(SpinOn, cpu, 200ms), second(SpinOn, cpu, 200ms);
    first.join();
    second.join();
    watch.Stop();
    const HoldUpWatch::HoldUp held = watch.Longest(1s);
    EXPECT_GE(held.wait, 100ms);
    EXPECT_NE(held.thread.find("/spinner ("), std::string::npos) << held.thread;
    std::string why;
    EXPECT_TRUE(watch.Explains(100, 3, &why)) << why;
  }
}

}  // namespace
