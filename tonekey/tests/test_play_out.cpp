// The play-out of a message on a real sound server, reached through ALSA's
// pulse plugin as the default device: after the message's last tone the
// sink's monitor (recorded with parec) carries nothing but silence, and the
// busy flag falls once the message has played, not seconds later. Where the
// stream runs short (at its start, after its end, or while the playing
// worker is held up in the middle of the message) the monitor holds silence,
// never a run at full scale. The server and its sink's format are chosen at
// build time (SERVER_PIPEWIRE, SINK_RATE, SINK_FORMAT, SINK_CHANNELS), one
// program each, since ALSA reads its configuration once per process.
// `aplay` of the same samples through the same default device gives the
// time a plain ALSA client takes.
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

// The longest run of frames at full scale in the levels: what a server
// fills into a stream that has run short when its zero is not silence.
long FullScaleRun(std::vector<int>::const_iterator from, std::vector<int>::const_iterator to) {
  long longest = 0, run = 0;
  for (auto it = from; it != to; ++it) {
    run = std::abs(*it) >= 32767 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

constexpr double kFullScaleLimitMs = 1.0;

// A tone: a run of levels above kLoud (and below the full scale, which is
// what a server fills in, not a tone), with the gaps of under 3 ms inside it
// (its zero crossings) closed; in ms from the start.
struct Tone {
  double start, end;
  double Length() const { return end - start; }
};

std::vector<Tone> Tones(const std::vector<int>& levels, unsigned rate) {
  const auto ms = [rate](std::size_t i) { return i * 1000.0 / rate; };
  std::vector<Tone> tones;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const int v = std::abs(levels[i]);
    if (v <= kLoud || v >= 32767) continue;
    if (!tones.empty() && ms(i) - tones.back().end < 3.0) {
      tones.back().end = ms(i + 1);
    } else {
      tones.push_back({ms(i), ms(i + 1)});
    }
  }
  return tones;
}

// The recorded tone that ends the message: the recording's tones matched in
// order against the message's, each as long as its own (give or take 5 ms),
// maybe cut in two where the stream ran short in the middle of it, with gaps
// that may be longer than the message's for the same reason. The first may
// have lost up to 45 ms at its start (the monitor may miss the start of a
// stream). Up to two tones before the last may come shorter, by no more than
// half: where the stream runs short the pulse plugin may drop some of what
// it was given around the underrun (seen on PulseAudio under load: 8 ms of
// a tone). Nothing, with the reason in
// *why, when a tone is missing or of another length.
std::optional<std::size_t> MessageEnd(const std::vector<Tone>& recorded, const std::vector<Tone>& message,
                                      std::string* why) {
  constexpr double kSlack = 5.0;
  std::size_t j = 0, cut = 0;
  for (std::size_t i = 0; i < message.size(); ++i) {
    const double want = message[i].Length();
    const std::string which = "tone " + std::to_string(i + 1) + " of " + std::to_string(message.size());
    if (j == recorded.size()) {
      *why = which + " did not play";
      return std::nullopt;
    }
    double got = recorded[j++].Length();
    while (i > 0 && got < want - kSlack && j < recorded.size() && got + recorded[j].Length() <= want + kSlack)
      got += recorded[j++].Length();
    const bool last = i + 1 == message.size();
    const double whole = want - (i == 0 ? 45.0 : kSlack);
    const bool fits = got >= whole || (!last && got >= want / 2 && ++cut <= 2);
    if (!fits || got > want + kSlack) {
      *why = which + " lasted " + std::to_string(got) + " ms, not " + std::to_string(want) + " ms";
      return std::nullopt;
    }
  }
  if (cut > 0) std::printf("%zu tone(s) came shorter\n", cut);
  return j - 1;
}

// The message's samples as levels.
std::vector<int> ReferenceLevels(const Samples& reference) {
  std::vector<int> levels;
  for (const std::uint8_t v : reference) levels.push_back((v - 128) * 256);
  return levels;
}

// Records the monitor while the message plays, until the flag has fallen and
// a further second has been recorded (whatever the sink plays after the
// flag has fallen is recorded as well).
struct Played {
  std::int32_t ms = 0;                 // StartCW's result
  std::optional<Clock::duration> busy;  // how long the flag stayed up
  std::size_t framesAtIdle = 0;        // the recording's length when it fell
  std::vector<int> levels;             // the recording
};

Played PlayAndRecord(const char* name, const char* text, std::int32_t speed) {
  Played p;
  const fs::path monitorFile = g_server->folder() / (std::string(name) + ".raw");
  winmm_test::SoundServer::Recording monitor(*g_server, monitorFile);
  EXPECT_TRUE(monitor.Started()) << "parec recorded nothing";
  const Clock::time_point t0 = Clock::now();
  p.ms = StartCW(800, 64, speed, text, 100);
  if (p.ms <= 0) return p;
  p.busy = WaitIdle(t0, std::chrono::milliseconds(p.ms) + 10s);
  p.framesAtIdle = FileFrames(monitorFile);
  const Clock::time_point until = Clock::now() + 10s;
  while (FileFrames(monitorFile) < p.framesAtIdle + kSink.rate && Clock::now() < until)
    std::this_thread::sleep_for(10ms);
  EXPECT_GE(FileFrames(monitorFile), p.framesAtIdle + kSink.rate) << "the monitor stopped recording";
  p.levels = Levels(monitor.Finish());
  return p;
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
  const std::vector<Tone> message = Tones(ReferenceLevels(reference), kRate);
  ASSERT_FALSE(message.empty());

  const Played played = PlayAndRecord(c.name, c.text, c.speed);
  const std::int32_t ms = played.ms;
  ASSERT_GT(ms, 0);
  const auto& busy = played.busy;
  ASSERT_TRUE(busy.has_value()) << "busy flag stuck at 1";
  const std::size_t framesAtIdle = played.framesAtIdle;
  const std::vector<int>& levels = played.levels;
  // The longest run at full scale anywhere: before the first tone, inside
  // the message and after it.
  const long fullScaleRun = FullScaleRun(levels.begin(), levels.end());
  EXPECT_LT(FramesMs(fullScaleRun), kFullScaleLimitMs) << "a run at full scale where the stream ran short";

  // Where the message's last tone ends on the monitor (later than in the
  // message where the stream ran short in the middle).
  const std::vector<Tone> recorded = Tones(levels, kSink.rate);
  std::string mismatch;
  const std::optional<std::size_t> last = MessageEnd(recorded, message, &mismatch);
  ASSERT_TRUE(last.has_value()) << "the message did not play: " << mismatch;
  const long toneEnd = static_cast<long>(recorded[*last].end * kSink.rate / 1000);
  const long ms10 = static_cast<long>(kSink.rate) / 100;
  ASSERT_LT(toneEnd + 2 * ms10, static_cast<long>(levels.size())) << "the recording ends with the message";
  const auto after = levels.begin() + toneEnd + 2 * ms10;
  // What follows the last tone: the loudest level.
  int loudest = 0;
  for (auto it = after; it != levels.end(); ++it) loudest = std::max(loudest, std::abs(*it));
  const double lateMs = FramesMs(static_cast<long>(framesAtIdle) - toneEnd);
  std::string aplayProblem;
  const auto aplay = Aplay(reference, &aplayProblem);
  ASSERT_TRUE(aplay.has_value()) << aplayProblem;
  std::printf("%s, %s: message of %d ms, busy for %.1f ms, aplay %.1f ms; the flag fell %.1f ms after the recorded "
              "end; after it: loudest level %d; the longest run at full scale %.1f ms\n",
              kSink.Name().c_str(), c.name, ms, Ms(*busy), Ms(*aplay), lateMs, loudest, FramesMs(fullScaleRun));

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

// The worker is held up for longer than the stream's buffer in the middle of
// a message, as when the playing process is not scheduled for a while: the
// stream runs dry and the server fills it. The message's tones on both sides
// of the gap play, and the gap is silence.
using WorkerHeldUp = tonekey_test::ServerPlayback;

TEST_F(WorkerHeldUp, MidMessageTheGapIsSilenceAndTheTonesOnBothSidesPlay) {
  const char* text = "PARIS";
  const Samples reference = tonekey_test::MessageSamples(text, 100);
  // A write is a piece of at most 50 ms: the 20th comes well inside the
  // message's three seconds (about 0.5 s in, on PulseAudio).
  winmm::test::InjectWorkerPause({20, 400});
  const Played played = PlayAndRecord("HeldUp", text, 100);
  ASSERT_GT(played.ms, 0);
  ASSERT_TRUE(played.busy.has_value()) << "busy flag stuck at 1";
  const std::vector<int>& levels = played.levels;

  const std::vector<Tone> message = Tones(ReferenceLevels(reference), kRate);
  const std::vector<Tone> recorded = Tones(levels, kSink.rate);
  const long fullScaleRun = FullScaleRun(levels.begin(), levels.end());
  const double span = recorded.empty() ? 0 : recorded.back().end - recorded.front().start;
  std::printf("%s: %zu tones over %.1f ms (the message's %zu over %.1f ms); the longest run at full scale %.1f ms\n",
              kSink.Name().c_str(), recorded.size(), span, message.size(),
              message.back().end - message.front().start, FramesMs(fullScaleRun));

  EXPECT_LT(FramesMs(fullScaleRun), kFullScaleLimitMs) << "a run at full scale where the stream ran short";
  std::string mismatch;
  EXPECT_TRUE(MessageEnd(recorded, message, &mismatch).has_value()) << "the message did not play: " << mismatch;
}

}  // namespace
