// The private sound server of a test program, started once before its first
// test and stopped after its last. Which server, and its sink's format, the
// program is built for (SERVER_PIPEWIRE, SINK_RATE, SINK_FORMAT,
// SINK_CHANNELS; see CMakeLists.txt): ALSA reads its configuration once per
// process, so each is a program of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "encoder.h"
#include "busy_flag.h"
#include "hold_ups.h"
#include "sound_server.h"
#include "synthesis.h"
#include "testing_core/available.h"
#include "tonekey.h"
#include "winmm/test_device.h"

namespace tonekey_test {

inline const winmm_test::SinkSetup kSink{
    SERVER_PIPEWIRE ? winmm_test::SinkSetup::Server::PipeWire : winmm_test::SinkSetup::Server::PulseAudio, SINK_RATE,
    SINK_FORMAT, SINK_CHANNELS};

// The running server; null where its programs are not installed.
inline winmm_test::SoundServer* g_server = nullptr;
// Why the server did not start; empty when it runs.
inline std::string g_serverProblem;

class ServerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!testing_core::MissingPrograms(kSink.Programs()).empty()) return;
    g_server = new winmm_test::SoundServer(kSink);
    if (!g_server->Start(&g_serverProblem) && g_serverProblem.empty()) g_serverProblem = "sound server failed";
  }
  void TearDown() override {
    delete g_server;
    g_server = nullptr;
  }
};

// Each test plays through ALSA's default device, which goes to the server,
// and starts and ends with tonekey idle, no device open, no timer period
// begun and no fault injected. It skips where the server is not installed
// (a desktop whose own sound server is the other one) and fails where it
// did not start; a failing test shows what the server logged.
class ServerPlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    TESTING_CORE_SKIP_IF_UNAVAILABLE(testing_core::MissingPrograms(
        kSink.Programs(), "the test command installs no second sound server beside a desktop's own"));
    ASSERT_NE(g_server, nullptr);
    ASSERT_TRUE(g_serverProblem.empty()) << g_serverProblem;
    winmm::test::UseBackend(winmm::test::Backend::Alsa);
    winmm::test::InjectFaults({});
    winmm::test::InjectAlsaFaults({});
    winmm::test::InjectWorkerPause({});
    ASSERT_EQ(GetState(), 0);
  }
  void TearDown() override {
    if (HasFailure() && g_server != nullptr) std::cout << "The sound server's log:\n" << g_server->Logs() << "\n";
    StopCW();
    EXPECT_TRUE(WaitIdle(Clock::now(), 10s).has_value());
    EXPECT_EQ(winmm::test::OpenDeviceCount(), 0u);
    EXPECT_EQ(winmm::test::ActiveTimerPeriods(), 0);
    winmm::test::InjectAlsaFaults({});
    winmm::test::InjectWorkerPause({});
  }
};

// How much of a pause of the player's worker the stream can have queued
// when the pause begins: the stream's buffer (200 ms) and a piece (50 ms).
// A pause runs the stream short by at least the rest.
inline constexpr double kQueuedAtMost = 250.0;

// A pause of `pause` ms must have run the stream short: the longest silence
// put in (ms; nothing where none was) is at least the pause less what the
// stream can have queued.
inline void ExpectRanShortFor(unsigned pause, std::optional<double> longest) {
  const double least = pause - kQueuedAtMost;
  EXPECT_TRUE(longest && *longest >= least)
      << "the stream did not run short for the worker's pause of " << pause << " ms: the longest silence put in "
      << longest.value_or(0.0) << " ms, not at least " << least << " ms";
}

// A deviation of `ms` from the message (`what`) needs a cause. At the place
// where a pause of `pause` ms ran the stream short (pause > 0) the pause
// explains up to its own length, and the machine's hold-up (`watch`) must
// explain the rest; elsewhere (pause 0) the machine must explain all of it;
// `slack` ms given either way. One allowed is printed with its cause, one
// without a cause fails.
inline void ExpectCause(const std::string& what, double ms, unsigned pause, double slack,
                        const winmm_test::HoldUpWatch& watch) {
  const double beyond = ms - pause;
  std::string why;
  if (pause > 0 && beyond <= slack) {
    std::printf("allowed: %s: the worker's pause of %u ms\n", what.c_str(), pause);
  } else if (watch.Explains(pause > 0 ? beyond : ms, slack, &why)) {
    std::printf("allowed: %s: %s%s\n", what.c_str(), pause > 0 ? "the worker's pause, and " : "", why.c_str());
  } else if (pause > 0) {
    ADD_FAILURE() << what << ": longer than the worker's pause of " << pause << " ms, with no cause shown (" << why
                  << ")";
  } else {
    ADD_FAILURE() << what << ", with no cause shown (" << why << ")";
  }
}

// The samples StartCW(800, 64, speed, text, 100) plays at 22050 Hz,
// synthesised by the reference walk.
inline std::vector<std::uint8_t> MessageSamples(const char* text, std::int32_t speed) {
  std::vector<char> joined(tonekey::JoinedBufferSize(text));
  tonekey::JoinElements(text, joined.data());
  const std::int32_t unit = 6000 / speed;
  std::vector<std::uint8_t> s(static_cast<std::size_t>(tonekey::CountSamples(joined.data(), unit, 22050)));
  tonekey::SynthesizeReference(tonekey::SampleTarget{s.data(), 22050}, joined.data(), 800, 64, unit);
  return s;
}

}  // namespace tonekey_test
