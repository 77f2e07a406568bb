// The exports on a real sound server, reached through ALSA's pulse plugin as
// the default device, which paces like a sound card: a private PulseAudio
// daemon with a null sink at 22050 Hz, u8, mono, whose monitor, recorded with
// parec, holds exactly what played; or a private PipeWire with a null sink in
// a desktop's format (48 kHz, stereo), where the stops and the random starts
// and stops run. Each test program run starts its own server and stops it at
// the end; a server that cannot start fails the tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "busy_flag.h"
#include "hold_ups.h"
#include "server_fixture.h"
#include "synthesis.h"
#include "tonekey.h"
#include "winmm/test_device.h"

namespace {

using tonekey_test::Ms;
using tonekey_test::WaitFor;
using tonekey_test::WaitIdle;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Samples = std::vector<std::uint8_t>;
namespace wt = winmm::test;

using tonekey_test::g_server;

using SoundServerPlayback = tonekey_test::ServerPlayback;

// The monitor holds tonekey's own samples only where the sink has tonekey's
// format.
#if SINK_RATE == 22050 && SINK_CHANNELS == 1
// The samples between the first and the last that are not silence.
Samples Trimmed(const Samples& s) {
  const auto loud = [](std::uint8_t v) { return v != tonekey::kCentre; };
  const auto first = std::find_if(s.begin(), s.end(), loud);
  if (first == s.end()) return {};
  const auto last = std::find_if(s.rbegin(), s.rend(), loud).base();
  return Samples(first, last);
}

// The longest run of silence inside the samples.
std::size_t LongestSilence(const Samples& s) {
  std::size_t longest = 0, run = 0;
  for (const std::uint8_t v : s) {
    run = v == tonekey::kCentre ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

// The silence after the last sample that is not silence (0 when there is
// none that is not).
std::size_t SilenceAtEnd(const Samples& s) {
  const auto last = std::find_if(s.rbegin(), s.rend(), [](std::uint8_t v) { return v != tonekey::kCentre; });
  return last == s.rend() ? 0 : static_cast<std::size_t>(last - s.rbegin());
}

Samples ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Samples(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A run of silence that the server put into the recording where the stream
// ran short: where in the message (its sample) and how many samples.
struct PutIn {
  std::size_t at = 0;
  std::size_t samples = 0;
};

// Whether `recorded` is `expected` from its sample `from` on, with runs of
// silence put in where the stream ran short: the runs, or nullopt. Matching
// equal samples at once is always right here, since only silence can have
// been put in; a run that a silent sample of the message splits is one.
std::optional<std::vector<PutIn>> SilencePutIn(const Samples& recorded, const Samples& expected, std::size_t from) {
  std::size_t i = from;
  std::vector<PutIn> runs;
  for (std::size_t j = 0; j < recorded.size(); ++j) {
    if (i < expected.size() && recorded[j] == expected[i]) {
      ++i;
    } else if (recorded[j] == tonekey::kCentre) {
      if (runs.empty() || runs.back().at + 1 < i) runs.push_back({i, 0});
      ++runs.back().samples;
    } else {
      return std::nullopt;
    }
  }
  if (i != expected.size()) return std::nullopt;
  return runs;
}

double SamplesMs(std::size_t samples) { return samples * 1000.0 / 22050; }

// Every run of silence put in needs a cause: the test's pause of the worker
// (`pause` ms; 0: none), which must have made the stream run short in one
// place by at least the pause less what the stream had queued, and by no
// more than the pause; or the machine, which held up a thread that plays
// or carries the sound (`watch`). Each run without one fails; each with one
// is printed with it.
void CheckPutIn(const std::vector<PutIn>& runs, unsigned pause, const winmm_test::HoldUpWatch& watch) {
  std::optional<std::size_t> held;
  if (pause > 0) {
    for (std::size_t k = 0; k < runs.size(); ++k) {
      if (!held || runs[k].samples > runs[*held].samples) held = k;
    }
    tonekey_test::ExpectRanShortFor(pause, held ? std::optional(SamplesMs(runs[*held].samples)) : std::nullopt);
  }
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const double ms = SamplesMs(runs[k].samples);
    char what[120];
    std::snprintf(what, sizeof what, "%zu samples (%.1f ms) of silence put in at sample %zu", runs[k].samples, ms,
                  runs[k].at);
    tonekey_test::ExpectCause(what, ms, held && k == *held ? pause : 0, 0.0, watch);
  }
}

struct PlayCase {
  const char* name;
  const char* text;
  std::int32_t speed;
  wt::WorkerPause pause{};  // the device's worker held up mid-message
};

void PrintTo(const PlayCase& c, std::ostream* os) { *os << c.name; }

class SoundServerPlay : public SoundServerPlayback, public ::testing::WithParamInterface<PlayCase> {};

TEST_P(SoundServerPlay, MessageKeepsTheFlagForItsLengthAndPlaysItsSamples) {
  const PlayCase& c = GetParam();
  const std::filesystem::path monitorFile = g_server->folder() / "monitor.raw";
  winmm_test::SoundServer::Recording monitor(*g_server, monitorFile);
  ASSERT_TRUE(monitor.Started()) << "parec recorded nothing";
  std::vector<pid_t> watched = g_server->Carriers();
  watched.push_back(monitor.pid());
  winmm_test::HoldUpWatch watch(watched, true);
  wt::InjectWorkerPause(c.pause);
  const Clock::time_point t0 = Clock::now();
  const std::int32_t ms = StartCW(800, 64, c.speed, c.text, 100);
  ASSERT_GT(ms, 0);
  const auto idle = WaitIdle(t0, std::chrono::milliseconds(ms) + 10s);
  ASSERT_TRUE(idle.has_value()) << "busy flag stuck at 1";
  std::printf("message of %d ms: busy for %.1f ms\n", ms, Ms(*idle));
  EXPECT_GE(*idle, std::chrono::milliseconds(ms));
  EXPECT_LT(*idle, std::chrono::milliseconds(ms + static_cast<int>(c.pause.milliseconds)) + 2s);

  const Samples expected = Trimmed(tonekey_test::MessageSamples(c.text, c.speed));
  ASSERT_FALSE(expected.empty());
  // The monitor lags behind the sink: the recording is finished once it
  // holds more silence after its last tone than any gap inside the message
  // (plus 100 ms), so its last tone is the message's end; or, as the sink
  // may send its monitor nothing once the stream has gone, once it holds
  // the message's length (less what may be missed at the start) and has
  // not grown for 500 ms.
  const std::size_t enough = LongestSilence(expected) + 2205;
  const Clock::time_point waitFrom = Clock::now();
  std::size_t lastSize = 0;
  Clock::time_point grew = waitFrom;
  const bool caughtUp = WaitFor(
      [&] {
        const Samples now = ReadAll(monitorFile);
        if (SilenceAtEnd(now) > enough) return true;
        if (now.size() != lastSize) {
          lastSize = now.size();
          grew = Clock::now();
          return false;
        }
        return Clock::now() - grew >= 500ms && Trimmed(now).size() + 882 >= expected.size();
      },
      10s, 20ms);  // the recording is read anew at each look
  std::printf("the monitor caught up %.1f ms after the flag fell\n", Ms(Clock::now() - waitFrom));
  EXPECT_TRUE(caughtUp) << "the monitor did not record the whole message";
  // The monitor can miss the first samples of a stream that starts while the
  // sink is already running: the sink rewinds to play the stream at once,
  // and what the monitor had already handed the recorder stays (at most
  // what it hands at a time, seen: up to about 10 ms). Everything after
  // them, up to the last sample, is exactly what was synthesised, but for
  // silence put in where the stream ran short.
  const Samples recorded = Trimmed(monitor.Finish());
  watch.Stop();
  ASSERT_FALSE(recorded.empty()) << "the monitor recorded no tone";
  constexpr std::size_t kMostMissed = 22050 * winmm_test::SoundServer::Recording::kLatencyMs / 1000;
  std::optional<std::size_t> missed;
  std::optional<std::vector<PutIn>> putIn;
  for (std::size_t m = 0; m <= kMostMissed && m < expected.size() && !missed; ++m) {
    if (recorded.front() != expected[m]) continue;
    if ((putIn = SilencePutIn(recorded, expected, m))) missed = m;
  }
  ASSERT_TRUE(missed.has_value()) << "the recording is not the end of the message (" << recorded.size()
                                  << " samples recorded, " << expected.size() << " synthesised; at most "
                                  << kMostMissed << " may be missing at the start)";
  std::size_t total = 0;
  for (const PutIn& run : *putIn) total += run.samples;
  std::printf("the monitor missed %zu samples at the start; %zu samples of silence were put in, in %zu run(s)\n",
              *missed, total, putIn->size());
  CheckPutIn(*putIn, c.pause.milliseconds, watch);
}

const PlayCase kPlayCases[] = {
    {"SecondsLong", "PARIS", 100},
    // Shorter than the device's buffer: it never reaches the start threshold
    // by itself.
    {"ShorterThanTheBuffer", "E", 100},
    // The worker stops for 400 ms about 0.5 s into the message: the stream
    // runs short, the server fills in silence, and every sample of the
    // message still comes.
    {"WorkerHeldUp", "PARIS", 100, {20, 400}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SoundServerPlay, ::testing::ValuesIn(kPlayCases),
                         [](const ::testing::TestParamInfo<PlayCase>& info) { return std::string(info.param.name); });
#endif

struct StopCase {
  const char* name;
  const char* text;
  std::int32_t speed;
  // When to stop: ms after the start, or (negative) ms before the message's end.
  int stopAt;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class SoundServerStop : public SoundServerPlayback, public ::testing::WithParamInterface<StopCase> {};

TEST_P(SoundServerStop, StopReturnsAtOnceAndTheFlagFalls) {
  const StopCase& c = GetParam();
  const Clock::time_point t0 = Clock::now();
  const std::int32_t ms = StartCW(800, 64, c.speed, c.text, 100);
  ASSERT_GT(ms, 0);
  const int at = c.stopAt >= 0 ? c.stopAt : ms + c.stopAt;
  ASSERT_GT(at, 0);
  std::this_thread::sleep_until(t0 + std::chrono::milliseconds(at));
  ASSERT_EQ(GetState(), 1);
  const Clock::time_point before = Clock::now();
  EXPECT_EQ(StopCW(), 0);
  const Clock::duration took = Clock::now() - before;
  const auto idle = WaitIdle(before, 10s);
  ASSERT_TRUE(idle.has_value()) << "busy flag stuck at 1";
  std::printf("%s: message of %d ms stopped at %d ms: StopCW took %.1f ms, idle after %.1f ms\n", c.name, ms, at,
              Ms(took), Ms(*idle));
  RecordProperty("StopCW_ms", std::to_string(Ms(took)));
  RecordProperty("idle_ms", std::to_string(Ms(*idle)));
  // Loose bounds for a loaded machine; a stop that waits for the play-out
  // of what is queued takes 2 s and more.
  EXPECT_LT(took, 1500ms);
  EXPECT_LT(*idle, 1500ms);
  EXPECT_EQ(wt::OpenDeviceCount(), 0u);
}

const StopCase kStopCases[] = {
    {"MidMessage", "PARIS PARIS", 100, 1000},
    // "E" is shorter than the device's buffer: it is written at once, and the
    // stop meets the wait for its play-out.
    {"DrainOfAShortMessage", "E", 100, 40},
    {"DrainOfAVeryShortMessage", "E", 300, 15},
    {"DrainNearTheEnd", "TEST", 100, -100},
};

INSTANTIATE_TEST_SUITE_P(Cases, SoundServerStop, ::testing::ValuesIn(kStopCases),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

TEST_F(SoundServerPlayback, DeviceErrorEndsThePlayback) {
  wt::InjectAlsaFaults({{wt::AlsaCall::Write, -5 /* -EIO */}});
  const Clock::time_point t0 = Clock::now();
  ASSERT_GT(StartCW(800, 64, 100, "PARIS PARIS", 100), 5000);
  const auto idle = WaitIdle(t0, 10s);
  ASSERT_TRUE(idle.has_value()) << "busy flag stuck at 1";
  EXPECT_LT(*idle, 5s);
  EXPECT_EQ(wt::OpenDeviceCount(), 0u);
}

TEST_F(SoundServerPlayback, RandomStartsAndStopsLeaveNothingBehind) {
  ASSERT_EQ(StartCW(800, 64, 300, "E", 100), 40);  // the timer thread exists from here on
  ASSERT_TRUE(WaitIdle(Clock::now(), 10s).has_value());
  const std::size_t threads = winmm_test::ThreadCount();

  const unsigned seed = std::random_device{}();
  std::printf("seed %u\n", seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  const char* const texts[] = {"E", "T", "TEST", "\xB1\xB2", "[\xCE\xDA]", "", "5NN"};
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  double slowest = 0;
  for (int cycle = 0; cycle < 200; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    const char* text = texts[pick(0, std::size(texts) - 1)];
    const std::int32_t ms = StartCW(pick(300, 1500), pick(1, 127), pick(150, 300), text, 100);
    ASSERT_GE(ms, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(pick(0, 120)));
    Clock::time_point since = Clock::now();
    if (pick(0, 3) != 0) {
      const std::int32_t stopped = StopCW();  // -1 when the message has ended by itself
      EXPECT_TRUE(stopped == 0 || stopped == -1) << stopped;
      slowest = std::max(slowest, Ms(Clock::now() - since));
    }
    ASSERT_TRUE(WaitIdle(since, std::chrono::milliseconds(ms) + 5s).has_value()) << "busy flag stuck at 1";
  }
  std::printf("slowest StopCW: %.1f ms\n", slowest);
  EXPECT_EQ(wt::OpenDeviceCount(), 0u);
  EXPECT_EQ(wt::ActiveTimerPeriods(), 0);
  // The sound server's client threads end with the device's close.
  const Clock::time_point until = Clock::now() + 5s;
  while (winmm_test::ThreadCount() != threads && Clock::now() < until) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(winmm_test::ThreadCount(), threads);
}

}  // namespace
