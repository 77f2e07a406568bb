// Calls from several threads at once against the recording device: starts
// that meet, and stops racing starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "recorder_fixture.h"
#include "tonekey.h"
#include "winmm/test_device.h"

namespace {

using tonekey_test::Clock;
using tonekey_test::WaitIdle;
namespace wt = winmm::test;

using Concurrency = tonekey_test::RecorderFixture;

const std::vector<winmm::UINT> kOpenDoneClose = {winmm::WOM_OPEN, winmm::WOM_DONE, winmm::WOM_CLOSE};

// Runs call on each of n threads, released together once all are running.
template <typename Call>
void AllAtOnce(int n, Call call) {
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < n; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (!go.load()) std::this_thread::yield();
      call(t);
    });
  }
  while (ready.load() < n) std::this_thread::yield();
  go.store(true);
  for (auto& thread : threads) thread.join();
}

// Of starts that meet, exactly one is accepted; the others are refused as
// busy and open nothing, and the winner plays and tears down as alone.
TEST_F(Concurrency, StartsAtOnceAcceptExactlyOne) {
  for (int round = 0; round < 120; ++round) {
    const int n = 2 + round % 3;
    wt::ClearRecordings();
    std::vector<std::int32_t> results(static_cast<std::size_t>(n));
    AllAtOnce(n, [&](int t) {
      results[static_cast<std::size_t>(t)] =
          (t + round) % 2 ? GenerateSineWave(800, 64, 3000, 90) : StartCW(800, 64, 100, "PARIS", 90);
    });
    const auto accepted = std::count_if(results.begin(), results.end(), [](std::int32_t r) { return r >= 0; });
    ASSERT_EQ(accepted, 1) << "round " << round << " of " << n << " threads";
    for (const std::int32_t r : results) {
      if (r < 0) {
        EXPECT_EQ(r, TonekeyErrorBusy) << "round " << round;
      }
    }
    EXPECT_EQ(GetState(), 1) << "round " << round;
    EXPECT_EQ(wt::OpenDeviceCount(), 1u) << "round " << round;

    EXPECT_EQ(StopCW(), 0);
    ASSERT_TRUE(WaitIdle(Clock::now()).has_value()) << "round " << round;
    EXPECT_EQ(GetState(), 0);
    EXPECT_EQ(wt::OpenDeviceCount(), 0u) << "round " << round;
    EXPECT_EQ(wt::ActiveTimerPeriods(), 0) << "round " << round;
    const auto recordings = wt::Recordings();
    ASSERT_EQ(recordings.size(), 1u) << "round " << round;
    EXPECT_EQ(recordings[0].messages, kOpenDoneClose) << "round " << round;
  }
}

// A stop on another thread may meet a start anywhere: before its write (the
// stop finds nothing to stop), during it or after it. Every start still ends
// in one clean teardown.
TEST_F(Concurrency, StopsFromAnotherThreadRaceStarts) {
  std::atomic<bool> done{false};
  std::thread stopper([&] {
    while (!done.load()) {
      const std::int32_t r = StopCW();
      EXPECT_TRUE(r == 0 || r == TonekeyErrorFrequency) << r;
      EXPECT_LE(GetState(), 1);
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < 60; ++i) {
    const std::int32_t r = i % 2 ? GenerateSineWave(800, 64, 2000, 100) : StartCW(800, 64, 100, "PARIS", 100);
    EXPECT_GE(r, 0) << i;
    ASSERT_TRUE(WaitIdle(Clock::now()).has_value()) << i;
  }
  done.store(true);
  stopper.join();
  const auto recordings = wt::Recordings();
  ASSERT_EQ(recordings.size(), 60u);
  for (const auto& r : recordings) EXPECT_EQ(r.messages, kOpenDoneClose);
}

}  // namespace
