// The end of a message's play-out on a real sound server, reached through
// ALSA's pulse plugin as the default device: after the message's last tone
// the sink's monitor (recorded with parec) carries nothing but silence, and
// the busy flag falls once the message has played, not seconds later. The
// server and its sink's format are chosen at build time (SERVER_PIPEWIRE,
// SINK_RATE, SINK_FORMAT, SINK_CHANNELS), one program each, since ALSA reads
// its configuration once per process. `aplay` of the same samples through
// the same default device gives the time a plain ALSA client takes.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "busy_flag.h"
#include "server_fixture.h"
#include "testing_core/files.h"
#include "testing_core/process.h"
#include "tonekey.h"

namespace {

using tonekey_test::Ms;
using tonekey_test::WaitIdle;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Samples = std::vector<std::uint8_t>;
namespace fs = std::filesystem;
using Setup = winmm_test::SinkSetup;
using tonekey_test::g_server;
using tonekey_test::kSink;

constexpr unsigned kRate = 22050;  // tonekey's

// The first channel of every frame of a recording in the sink's format, as
// a level with 0 the silence and 32768 the full scale.
std::vector<int> Levels(const Samples& bytes) {
  const bool u8 = std::strcmp(kSink.format, "u8") == 0;
  const std::size_t frame = kSink.BytesPerFrame();
  std::vector<int> levels;
  for (std::size_t i = 0; i + frame <= bytes.size(); i += frame) {
    levels.push_back(u8 ? (bytes[i] - 128) * 256
                        : static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[i] | bytes[i + 1] << 8)));
  }
  return levels;
}

constexpr int kLoud = 32768 / 8;   // a tone at volume 64 reaches half the full scale
constexpr int kQuiet = 32768 / 256;  // what may remain of silence after conversions

double FramesMs(long frames) { return frames * 1000.0 / kSink.rate; }

std::size_t FileFrames(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  return ec ? 0 : static_cast<std::size_t>(size) / kSink.BytesPerFrame();
}

// The time aplay takes to play the samples through ALSA's default device;
// nothing, with why in *why, when it fails.
std::optional<Clock::duration> Aplay(const Samples& samples, std::string* why) {
  const fs::path file = g_server->folder() / "aplay.raw";
  const fs::path log = g_server->folder() / "aplay.log";
  if (!testing_core::WriteFile(file, std::string(samples.begin(), samples.end()))) {
    *why = "cannot write " + file.string();
    return std::nullopt;
  }
  testing_core::SpawnOptions options;
  options.output = log;
  const Clock::time_point t0 = Clock::now();
  const pid_t pid = testing_core::Spawn(
      {"aplay", "-q", "-t", "raw", "-f", "U8", "-c", "1", "-r", std::to_string(kRate), file.string()}, options);
  int status = 0;
  if (pid <= 0 || !testing_core::Reap(pid, 30s, &status)) {
    testing_core::Stop(pid);
    *why = pid <= 0 ? "aplay could not be started" : "aplay did not end within 30 s";
    return std::nullopt;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *why = "aplay ended with status " + std::to_string(status) + ": " + testing_core::ReadFile(log);
    return std::nullopt;
  }
  return Clock::now() - t0;
}

struct Case {
  const char* name;
  const char* text;
  std::int32_t speed;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class PlayOut : public tonekey_test::ServerPlayback, public ::testing::WithParamInterface<Case> {};

TEST_P(PlayOut, OnlySilenceFollowsTheLastToneAndTheFlagFallsWithIt) {
  const Case& c = GetParam();
  const Samples reference = tonekey_test::MessageSamples(c.text, c.speed);
  const auto loudSample = [](std::uint8_t v) { return std::abs((v - 128) * 256) > kLoud; };
  const long refFirst = std::find_if(reference.begin(), reference.end(), loudSample) - reference.begin();
  const long refLast = reference.rend() - std::find_if(reference.rbegin(), reference.rend(), loudSample) - 1;
  ASSERT_LT(refFirst, refLast);

  const fs::path monitorFile = g_server->folder() / (std::string(c.name) + ".raw");
  winmm_test::SoundServer::Recording monitor(*g_server, monitorFile);
  ASSERT_TRUE(monitor.Started()) << "parec recorded nothing";
  const Clock::time_point t0 = Clock::now();
  const std::int32_t ms = StartCW(800, 64, c.speed, c.text, 100);
  ASSERT_GT(ms, 0);
  const auto busy = WaitIdle(t0, std::chrono::milliseconds(ms) + 10s);
  ASSERT_TRUE(busy.has_value()) << "busy flag stuck at 1";
  const std::size_t framesAtIdle = FileFrames(monitorFile);
  // Whatever the sink plays after the flag has fallen is recorded as well.
  std::this_thread::sleep_for(1s);
  const std::vector<int> levels = Levels(monitor.Finish());

  const auto loud = [](int v) { return std::abs(v) > kLoud; };
  const long first = std::find_if(levels.begin(), levels.end(), loud) - levels.begin();
  ASSERT_LT(first, static_cast<long>(levels.size())) << "the monitor recorded no tone";
  // Where the last tone ends on the monitor, from where the first begins (the
  // monitor may miss up to about 40 ms at the start, which puts this later).
  const long toneEnd = first + (refLast - refFirst) * static_cast<long>(kSink.rate) / static_cast<long>(kRate);
  const long ms10 = static_cast<long>(kSink.rate) / 100;
  ASSERT_LT(toneEnd + 2 * ms10, static_cast<long>(levels.size())) << "the recording ends before the message";
  const auto after = levels.begin() + toneEnd + 2 * ms10;
  const bool endHeard = std::any_of(levels.begin() + std::max(first, toneEnd - 5 * ms10),
                                    levels.begin() + toneEnd + ms10, loud);
  // What follows the last tone: the loudest level and the longest run at
  // the lowest level.
  int loudest = 0;
  long fullScaleRun = 0, run = 0;
  for (auto it = after; it != levels.end(); ++it) {
    loudest = std::max(loudest, std::abs(*it));
    run = *it <= -32767 ? run + 1 : 0;
    fullScaleRun = std::max(fullScaleRun, run);
  }
  const double lateMs = FramesMs(static_cast<long>(framesAtIdle) - toneEnd);
  std::string aplayProblem;
  const auto aplay = Aplay(reference, &aplayProblem);
  ASSERT_TRUE(aplay.has_value()) << aplayProblem;
  std::printf("%s, %s: message of %d ms, busy for %.1f ms, aplay %.1f ms; the flag fell %.1f ms after the recorded "
              "end; after it: loudest level %d, %.1f ms at full scale\n",
              kSink.Name().c_str(), c.name, ms, Ms(*busy), Ms(*aplay), lateMs, loudest, FramesMs(fullScaleRun));

  EXPECT_TRUE(endHeard) << "the message's end did not play";
  EXPECT_LE(loudest, kQuiet) << "sound after the message's last tone";
  EXPECT_GE(*busy, std::chrono::milliseconds(ms));
  if (kSink.server == Setup::Server::PipeWire) {
    EXPECT_LT(lateMs, 1000.0) << "the flag fell long after the message's end";
  } else {
    // PulseAudio's null sink holds every client for its own latency, so the
    // recorded end says little there; a plain ALSA client is held as long.
    EXPECT_LT(*busy, *aplay + 1s) << "the flag fell long after aplay's end";
  }
}

const Case kCases[] = {
    {"SecondsLong", "PARIS", 100},
    // Shorter than the device's buffer: written at once.
    {"ShorterThanTheBuffer", "E", 100},
};

INSTANTIATE_TEST_SUITE_P(Messages, PlayOut, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
