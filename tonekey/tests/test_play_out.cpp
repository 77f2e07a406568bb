// The play-out of a message on a real sound server, reached through ALSA's
// pulse plugin as the default device: the sink's monitor (recorded with
// parec) carries every tone and every gap of the message at its length,
// within what resampling explains, and nothing but silence after the last
// tone; the busy flag falls once the message has played, not seconds
// later. Where the stream runs short (at its start, after its end, or while
// the playing worker is held up in the middle of the message) the monitor
// holds silence, never a run at full scale. A tone or gap of another length
// passes only where its cause is shown: the test held the worker up, or the
// machine held up a thread that plays, carries or records the sound (its
// run-queue wait, measured). The server and its sink's format are chosen at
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
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "busy_flag.h"
#include "hold_ups.h"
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

// Where the recording's tones differ from the message's: a tone of
// another length, a gap of another length before a tone, or a cut (silence
// inside a tone, where the stream ran short in the middle of it).
struct Deviation {
  enum class Kind { Tone, Gap, Cut };
  Kind kind;
  std::size_t tone;  // the message's tone (from 0) it concerns; a gap is the one before it
  double ms;         // recorded less the message's: more is longer
  std::string Describe(std::size_t tones) const {
    const char* what = kind == Kind::Tone ? "tone" : kind == Kind::Gap ? "the gap before tone" : "a cut inside tone";
    char line[160];
    std::snprintf(line, sizeof line, "%s %zu of %zu %s by %.1f ms", what, tone + 1, tones,
                  ms >= 0 ? "longer" : "shorter", std::abs(ms));
    return line;
  }
};

// Resampling (22050 Hz into the sink's rate) and the level that marks a
// tone move a tone's edges by less than this.
constexpr double kResample = 3.0;

// The recording's tones matched in order against the message's, a message
// tone maybe cut into pieces where the stream ran short inside it: every
// tone, gap and cut that differs from the message's by more than
// kResample, and the recorded piece that ends the message. Nothing, with
// the reason in *why, when a tone did not play.
struct Lineup {
  std::vector<Deviation> deviations;
  std::size_t last = 0;
};

std::optional<Lineup> LineUp(const std::vector<Tone>& recorded, const std::vector<Tone>& message, std::string* why) {
  Lineup lineup;
  const auto note = [&](Deviation::Kind kind, std::size_t tone, double ms) {
    if (std::abs(ms) > kResample) lineup.deviations.push_back({kind, tone, ms});
  };
  std::size_t j = 0;
  for (std::size_t i = 0; i < message.size(); ++i) {
    if (j == recorded.size()) {
      *why = "tone " + std::to_string(i + 1) + " of " + std::to_string(message.size()) + " did not play";
      return std::nullopt;
    }
    const double want = message[i].Length();
    if (i > 0) {
      note(Deviation::Kind::Gap, i,
           (recorded[j].start - recorded[j - 1].end) - (message[i].start - message[i - 1].end));
    }
    double got = recorded[j++].Length();
    // Pieces of one tone: together no longer than it.
    while (got < want - kResample && j < recorded.size() && got + recorded[j].Length() <= want + kResample) {
      note(Deviation::Kind::Cut, i, recorded[j].start - recorded[j - 1].end);
      got += recorded[j++].Length();
    }
    note(Deviation::Kind::Tone, i, got - want);
  }
  lineup.last = j - 1;
  return lineup;
}

// What a tone right beside a place where the stream ran short may lose as
// the server takes the stream up again (seen: 8 ms on PulseAudio).
constexpr double kDroppedBesideARunShort = 10.0;
// What the recording may lack of the first tone on PulseAudio: a stream
// that starts makes the sink rewind and play it at once, in place of the
// silence it had already rendered, and what the monitor had already handed
// the recorder of that silence stays (at most what it hands at a time).
constexpr double kMissedAtTheStart = winmm_test::SoundServer::Recording::kLatencyMs;

// Why the recording may differ from the message: the test held the
// player's worker up for `pause` ms (0: not), or the machine held up a
// thread that plays, carries or records the sound (`watch`). Every
// deviation needs one of these as its cause: each without one fails, each
// with one is printed with it. With a pause, the stream must have run short
// for it in one place: a gap or a cut of the pause less what the stream had
// queued at most, and no longer than the pause. Beside that place alone a
// tone may come shorter by what the server drops there; and on PulseAudio
// the first tone by what its monitor misses of a stream's start.
void CheckCauses(const Lineup& lineup, std::size_t tones, unsigned pause, const winmm_test::HoldUpWatch& watch) {
  const std::vector<Deviation>& d = lineup.deviations;
  std::optional<std::size_t> held;
  if (pause > 0) {
    for (std::size_t k = 0; k < d.size(); ++k) {
      if (d[k].kind != Deviation::Kind::Tone && d[k].ms > 0 && (!held || d[k].ms > d[*held].ms)) held = k;
    }
    tonekey_test::ExpectRanShortFor(pause, held ? std::optional(d[*held].ms) : std::nullopt);
  }
  const auto beside = [&](const Deviation& tone) {
    if (!held) return false;
    const Deviation& place = d[*held];
    return place.kind == Deviation::Kind::Cut ? tone.tone == place.tone
                                              : tone.tone == place.tone || tone.tone + 1 == place.tone;
  };
  for (std::size_t k = 0; k < d.size(); ++k) {
    const std::string what = d[k].Describe(tones);
    if (held && k == *held) {
      tonekey_test::ExpectCause(what, d[k].ms, pause, kResample, watch);
    } else if (d[k].kind == Deviation::Kind::Tone && d[k].ms < 0 && -d[k].ms <= kDroppedBesideARunShort + kResample &&
               beside(d[k])) {
      std::printf("allowed: %s: beside where the stream ran short for the worker's pause\n", what.c_str());
    } else if (kSink.server == Setup::Server::PulseAudio && d[k].kind == Deviation::Kind::Tone && d[k].tone == 0 &&
               d[k].ms < 0 && -d[k].ms <= kMissedAtTheStart + kResample) {
      std::printf("allowed: %s: the monitor misses the start of a stream on PulseAudio\n", what.c_str());
    } else {
      tonekey_test::ExpectCause(what, d[k].ms, 0, kResample, watch);
    }
  }
}

// The message's samples as levels.
std::vector<int> ReferenceLevels(const Samples& reference) {
  std::vector<int> levels;
  for (const std::uint8_t v : reference) levels.push_back((v - 128) * 256);
  return levels;
}

// Records the monitor while the message plays, until the flag has fallen and
// a further second has been recorded (whatever the sink plays after the
// flag has fallen is recorded as well), while a watch notes how long the
// machine held up the threads that play, carry and record the sound.
struct Played {
  std::int32_t ms = 0;                 // StartCW's result
  std::optional<Clock::duration> busy;  // how long the flag stayed up
  std::size_t framesAtIdle = 0;        // the recording's length when it fell
  std::vector<int> levels;             // the recording
  std::unique_ptr<winmm_test::HoldUpWatch> watch;
  pid_t recorder = -1;
};

Played PlayAndRecord(const char* name, const char* text, std::int32_t speed) {
  Played p;
  const fs::path monitorFile = g_server->folder() / (std::string(name) + ".raw");
  winmm_test::SoundServer::Recording monitor(*g_server, monitorFile);
  EXPECT_TRUE(monitor.Started()) << "parec recorded nothing";
  p.recorder = monitor.pid();
  std::vector<pid_t> watched = g_server->Carriers();
  watched.push_back(p.recorder);
  p.watch = std::make_unique<winmm_test::HoldUpWatch>(watched, true);
  const Clock::time_point t0 = Clock::now();
  p.ms = StartCW(800, 64, speed, text, 100);
  if (p.ms <= 0) return p;
  p.busy = WaitIdle(t0, std::chrono::milliseconds(p.ms) + 10s);
  p.framesAtIdle = FileFrames(monitorFile);
  const Clock::time_point until = Clock::now() + 10s;
  while (FileFrames(monitorFile) < p.framesAtIdle + kSink.rate && Clock::now() < until)
    std::this_thread::sleep_for(10ms);
  EXPECT_GE(FileFrames(monitorFile), p.framesAtIdle + kSink.rate) << "the monitor stopped recording";
  p.watch->Stop();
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
  winmm::test::WorkerPause pause{};  // the player's worker held up mid-message
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class PlayOut : public tonekey_test::ServerPlayback, public ::testing::WithParamInterface<Case> {};

TEST_P(PlayOut, EveryToneAndGapPlaysAndOnlySilenceFollowsTheFlagFallingWithTheEnd) {
  const Case& c = GetParam();
  const Samples reference = tonekey_test::MessageSamples(c.text, c.speed);
  const std::vector<Tone> message = Tones(ReferenceLevels(reference), kRate);
  ASSERT_FALSE(message.empty());

  winmm::test::InjectWorkerPause(c.pause);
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

  // Every tone and gap as the message's, but where a cause is shown.
  const std::vector<Tone> recorded = Tones(levels, kSink.rate);
  std::string mismatch;
  const std::optional<Lineup> lineup = LineUp(recorded, message, &mismatch);
  ASSERT_TRUE(lineup.has_value()) << "the message did not play: " << mismatch;
  CheckCauses(*lineup, message.size(), c.pause.milliseconds, *played.watch);

  // What follows the message's last tone (later than in the message where
  // the stream ran short in the middle): the loudest level.
  const long toneEnd = static_cast<long>(recorded[lineup->last].end * kSink.rate / 1000);
  const long ms10 = static_cast<long>(kSink.rate) / 100;
  ASSERT_LT(toneEnd + 2 * ms10, static_cast<long>(levels.size())) << "the recording ends with the message";
  int loudest = 0;
  for (auto it = levels.begin() + toneEnd + 2 * ms10; it != levels.end(); ++it) {
    loudest = std::max(loudest, std::abs(*it));
  }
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
    // The recording reaches its file later than the sink plays: by at most
    // the recorder's lag, and what the machine held up the recorder and the
    // server.
    std::vector<pid_t> recording = g_server->Carriers();
    recording.push_back(played.recorder);
    const winmm_test::HoldUpWatch::HoldUp heldUp = played.watch->Longest(1s, recording);
    const double lag = Ms(winmm_test::SoundServer::Recording::MostLag()) + heldUp.wait.count() / 1000.0;
    EXPECT_GT(lateMs, -lag) << "the flag fell before the sink had played the message's end (the recording may lag "
                            << lag << " ms" << (heldUp.thread.empty() ? "" : ", with " + heldUp.thread + " held up")
                            << ")";
    EXPECT_LT(lateMs, 1000.0) << "the flag fell long after the message's end";
  } else {
    // PulseAudio's null sink holds every client for its own latency, so the
    // recorded end says little there; a plain ALSA client is held as long.
    EXPECT_LT(*busy, *aplay + std::chrono::milliseconds(c.pause.milliseconds) + 1s)
        << "the flag fell long after aplay's end";
  }
}

const Case kCases[] = {
    {"SecondsLong", "PARIS", 100},
    // Shorter than the device's buffer: written at once.
    {"ShorterThanTheBuffer", "E", 100},
    // The worker is held up for longer than the stream's buffer in the
    // middle of a message, as when the playing process is not scheduled
    // for a while: the stream runs dry and the server fills it. A write is
    // a piece of at most 50 ms: the 20th comes well inside the message's
    // three seconds (about 0.5 s in, on PulseAudio). The gap is silence,
    // and the tones on both sides of it play.
    {"WorkerHeldUp", "PARIS", 100, {20, 400}},
};

INSTANTIATE_TEST_SUITE_P(Messages, PlayOut, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
