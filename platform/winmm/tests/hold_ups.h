// How long a busy machine held up the threads that play a message and carry
// it to the sink: the run-queue wait of each thread (the time it was ready
// to run and got no CPU), read from /proc/<pid>/task/<tid>/schedstat. A
// thread that sleeps (in poll, or in a pause of the program's own) accrues
// none, so a stream that runs short because the player stopped is not put
// down to the machine.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace winmm_test {

class HoldUpWatch {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kPeriod{5};

  // Samples every kPeriod, until Stop(), the threads of `pids` and, with
  // `self`, those of this process but the constructing thread and the
  // watch's own. Threads that start later are watched from when they are
  // first seen.
  HoldUpWatch(std::vector<pid_t> pids, bool self);
  ~HoldUpWatch();
  HoldUpWatch(const HoldUpWatch&) = delete;
  HoldUpWatch& operator=(const HoldUpWatch&) = delete;

  void Stop();

  struct HoldUp {
    std::chrono::microseconds wait{0};  // run-queue wait accrued
    std::string thread;                 // "process/thread (tid)"; empty when none waited
  };
  // The most run-queue wait any one watched thread (of the processes
  // `only`, where given) accrued within a span of `span` (give or take the
  // sampling's period at either end).
  HoldUp Longest(std::chrono::milliseconds span, const std::vector<pid_t>& only = {}) const;
  // Whether a deviation of `ms` (either way) from the message can be the
  // machine's: one watched thread waited for a CPU at least that long (less
  // `slack` ms) within a span of the deviation's length and the stream's
  // buffer and a piece of the player's. Where in the message the deviation
  // lies is not matched against when the wait was. *why names the thread.
  bool Explains(double ms, double slack, std::string* why) const;

 private:
  struct Sample {
    Clock::time_point at;
    std::uint64_t waitNs;
  };
  struct Thread {
    pid_t pid;
    std::string name;
    std::vector<Sample> samples;
  };
  void Run();
  void SampleOnce();

  const std::vector<pid_t> pids_;
  const bool self_;
  const pid_t caller_;
  pid_t own_ = 0;  // the sampling thread's tid, set by it before its first sample
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::map<std::string, Thread> threads_;  // by "pid/tid"
  std::thread sampler_;
};

}  // namespace winmm_test
