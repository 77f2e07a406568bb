// Waiting on tonekey's busy flag and other conditions, for the tests of every device.
#pragma once

#include <chrono>
#include <optional>
#include <thread>

#include "tonekey.h"

namespace tonekey_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Polls the busy flag until it reads 0; the time it took, or nullopt after the bound.
inline std::optional<Clock::duration> WaitIdle(Clock::time_point since, Clock::duration bound = 10s) {
  while (GetState() != 0) {
    if (Clock::now() - since > bound) return std::nullopt;
    std::this_thread::sleep_for(1ms);
  }
  return Clock::now() - since;
}

// Checks `condition` every `every` until it holds; false after the bound.
template <typename Condition>
bool WaitFor(Condition condition, Clock::duration bound = 10s, Clock::duration every = 1ms) {
  const Clock::time_point since = Clock::now();
  while (!condition()) {
    if (Clock::now() - since > bound) return false;
    std::this_thread::sleep_for(every);
  }
  return true;
}

// A duration in milliseconds, for printing.
inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace tonekey_test
