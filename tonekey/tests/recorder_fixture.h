// Tests of the exports against the in-process recording device: every test
// starts on a fresh recording backend at 22050 Hz with nothing playing, and
// must leave the library idle, with no device open and no timer period begun.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "busy_flag.h"
#include "listener.h"
#include "tonekey.h"
#include "winmm/test_device.h"

namespace tonekey_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class RecorderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    winmm::test::UseBackend(winmm::test::Backend::Recorder);
    winmm::test::InjectFaults({});
    winmm::test::ClearRecordings();
    ASSERT_EQ(SetSamplingFreq(22050), 0);
    ASSERT_EQ(GetState(), 0);
  }

  void TearDown() override {
    StopCW();
    EXPECT_TRUE(WaitIdle(Clock::now()).has_value());
    EXPECT_EQ(winmm::test::OpenDeviceCount(), 0u);
    EXPECT_EQ(winmm::test::ActiveTimerPeriods(), 0);
    winmm::test::InjectFaults({});
    SetSamplingFreq(22050);
  }

  // Waits (bounded) until the device opened last has played at least
  // `bytes`; false after the bound.
  static bool WaitPlayed(std::size_t bytes) { return winmm_test::WaitPlayed(bytes); }

  // Stops whatever plays and waits for the teardown.
  static void Finish() {
    StopCW();
    ASSERT_TRUE(WaitIdle(Clock::now()).has_value());
  }
};

}  // namespace tonekey_test
