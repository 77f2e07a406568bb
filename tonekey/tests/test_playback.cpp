// The five exports against the in-process recording device.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "encoder.h"
#include "recorder_fixture.h"
#include "synthesis.h"
#include "tonekey.h"
#include "winmm/test_device.h"

namespace {

using namespace std::chrono_literals;
using tonekey_test::Clock;
using tonekey_test::WaitIdle;
using Samples = std::vector<std::uint8_t>;
namespace wt = winmm::test;

// What a clean message sounds like: the per-sample walk.
Samples Reference(const char* text, std::int32_t frequency, std::int32_t volume, std::int32_t speed,
                  std::int32_t rate = 22050) {
  // The reference neither adds noise nor scales the volume by a signal percent, so it stands only
  // for messages started at 100 percent. It does not fold the case itself: callers pass the text
  // as it should sound.
  std::vector<char> joined(tonekey::JoinedBufferSize(text));
  tonekey::JoinElements(text, joined.data());
  // Whole milliseconds per unit: speed 100 gives 60, speed 3000 gives 2. "E" is two units, the dot
  // and its gap, so at speed 100 it lasts 120 ms.
  const std::int32_t unit = 6000 / speed;
  Samples s(static_cast<std::size_t>(tonekey::CountSamples(joined.data(), unit, rate)));
  tonekey::SynthesizeReference(tonekey::SampleTarget{s.data(), rate}, joined.data(), frequency, volume, unit);
  return s;
}

// One done message between open and close, since a playback is queued as a single buffer. Stopped
// and empty playbacks are held to the same sequence.
const std::vector<winmm::UINT> kOpenDoneClose = {winmm::WOM_OPEN, winmm::WOM_DONE, winmm::WOM_CLOSE};

// A message of several seconds at speed 10.
const char* const kLong = "PARIS PARIS";

using Exports = tonekey_test::RecorderFixture;

// Rows with several bad arguments pin the order of the checks, as the first failing check decides
// the code. The other rows sit on either side of a bound with the rest valid.
TEST_F(Exports, ChecksInOrderAndAtTheirBounds) {
  struct Case {
    std::int32_t frequency, volume, speed, percent;
    const char* text;
    std::int32_t code;  // 0: accepted
  };
  const Case cases[] = {
      // The order: volume, frequency, speed, signal percent.
      {0, 128, 5, 0, "E", -2}, {0, 64, 5, 0, "E", -1}, {800, 64, 5, 0, "E", -3}, {800, 64, 100, 0, "E", -4},
      // Bounds at 22050.
      {11025, 64, 100, 100, "E", 0}, {11026, 64, 100, 100, "E", -1}, {0, 64, 100, 100, "E", -1},
      {800, 0, 100, 100, "E", 0},    {800, 127, 100, 100, "E", 0},   {800, -1, 100, 100, "E", -2},
      {800, 128, 100, 100, "E", -2}, {800, 64, 10, 100, "E", 0},     {800, 64, 3000, 100, "E", 0},
      {800, 64, 9, 100, "E", -3},    {800, 64, 3001, 100, "E", -3},  {800, 64, 100, 1, "E", 0},
      {800, 64, 100, 100, "E", 0},   {800, 64, 100, 0, "E", -4},     {800, 64, 100, 101, "E", -4},
      // A null text is refused after the ordinary checks.
      {800, 64, 100, 100, nullptr, -3}, {800, 128, 100, 100, nullptr, -2}, {800, 64, 100, 0, nullptr, -4},
  };
  for (const auto& c : cases) {
    const std::int32_t r = StartCW(c.frequency, c.volume, c.speed, c.text, c.percent);
    // A null text is spelled out here, because appending a null char pointer to a std::string is
    // undefined.
    const std::string what = "StartCW(" + std::to_string(c.frequency) + ", " + std::to_string(c.volume) + ", " +
                             std::to_string(c.speed) + ", " + (c.text ? c.text : "null") + ", " +
                             std::to_string(c.percent) + ")";
    // An accepted start returns its length in ms, not 0, so only the sign is checked. Finish must
    // bring the state back to idle, or the next row would get -5 for a busy player.
    if (c.code == 0) {
      EXPECT_GE(r, 0) << what;
      EXPECT_EQ(GetState(), 1) << what;
      Finish();
    } else {
      EXPECT_EQ(r, c.code) << what;
      EXPECT_EQ(GetState(), 0) << what;
    }
  }

  struct ToneCase {
    std::int32_t frequency, volume, duration, percent, code;
  };
  // The first four rows mend one argument at a time: all four bad gives -2 for the volume, then -1
  // for the frequency, -3 for the duration and -4 for the percent.
  const ToneCase tones[] = {
      {0, 128, 0, 0, -2},         {0, 64, 0, 0, -1},           {800, 64, 0, 0, -3},     {800, 64, 1, 0, -4},
      {800, 64, -1, 100, -3},     {800, 64, 1, 101, -4},       {11026, 64, 1, 100, -1}, {800, 128, 1, 100, -2},
      {11025, 127, 1, 100, 0},    {800, 0, 1, 1, 0},
  };
  for (const auto& c : tones) {
    // An accepted tone of 1 ms may well return 0: 22 whole samples at 22050 Hz last 0.99 ms, which
    // is cut to 0. Hence the check for at least 0 below.
    const std::int32_t r = GenerateSineWave(c.frequency, c.volume, c.duration, c.percent);
    const std::string what = "GenerateSineWave(" + std::to_string(c.frequency) + ", " + std::to_string(c.volume) +
                             ", " + std::to_string(c.duration) + ", " + std::to_string(c.percent) + ")";
    if (c.code == 0) {
      EXPECT_GE(r, 0) << what;
      Finish();
    } else {
      EXPECT_EQ(r, c.code) << what;
      EXPECT_EQ(GetState(), 0) << what;
    }
  }
  // Refused calls opened nothing: one device per accepted call.
  EXPECT_EQ(wt::Recordings().size(), 9u);
}

TEST_F(Exports, OneDotPlaysAndTearsDown) {
  // Taken before the start, so the measured time covers the whole playback and the lower bound
  // below cannot fail through a late clock reading.
  const Clock::time_point t0 = Clock::now();
  ASSERT_EQ(StartCW(800, 64, 100, "E", 100), 120);
  EXPECT_EQ(GetState(), 1);
  const auto idle = WaitIdle(t0);
  ASSERT_TRUE(idle.has_value());
  // 120 ms of sound, then two 10 ms teardown stages at the least.
  EXPECT_GE(*idle, 140ms);
  EXPECT_LT(*idle, 5s);

  const auto recordings = wt::Recordings();
  ASSERT_EQ(recordings.size(), 1u);
  const wt::Recording& r = recordings[0];
  EXPECT_EQ(r.format.wFormatTag, winmm::WAVE_FORMAT_PCM);
  EXPECT_EQ(r.format.nChannels, 1);
  EXPECT_EQ(r.format.nSamplesPerSec, 22050u);
  // One channel of one byte per sample makes the byte rate equal to the sampling rate and the
  // block one byte.
  EXPECT_EQ(r.format.nAvgBytesPerSec, 22050u);
  EXPECT_EQ(r.format.nBlockAlign, 1);
  EXPECT_EQ(r.format.wBitsPerSample, 8);
  EXPECT_EQ(r.format.cbSize, 0);
  // 120 ms at 22050 Hz: 22050 * 120 / 1000 = 2646 samples of one byte.
  EXPECT_EQ(r.queuedBytes, 2646u);
  EXPECT_EQ(r.played, Reference("E", 800, 64, 100));
  EXPECT_FALSE(r.reset);
  EXPECT_TRUE(r.closed);
  EXPECT_EQ(r.messages, kOpenDoneClose);
}

TEST_F(Exports, MessagesPlayExactlyTheirSamples) {
  const struct {
    const char* text;
    std::int32_t frequency, volume, speed;
  } cases[] = {
      {"e", 800, 64, 300},  // sounds as "E"
      {"HR HR [\xCE\xDA] ", 1500, 127, 300},
      {"\xB6\xDE\xC2 \xCA\xDF", 300, 1, 300},
      {"TEST", 800, 0, 300},  // silence for the message's full length
      // Bytes that a wider upper-casing would fold onto sounding ones ("[", "]", katakana).
      {"{}|~`@ \xE0\xE9\xF5\xFE\xFF", 800, 64, 300},
  };
  for (const auto& c : cases) {
    // A writable copy lets the test see whether the call changes the caller's text, for example by
    // folding its case in place.
    char text[64];
    std::snprintf(text, sizeof text, "%s", c.text);
    const std::string before = text;
    ASSERT_GE(StartCW(c.frequency, c.volume, c.speed, text, 100), 0) << c.text;
    EXPECT_EQ(std::string(text), before);
    // The next start would be refused with -5 while this one plays or tears down. Waiting also
    // keeps the recordings in the order of the cases.
    ASSERT_TRUE(WaitIdle(Clock::now()).has_value());
  }
  const auto recordings = wt::Recordings();
  ASSERT_EQ(recordings.size(), 5u);
  // The text played was "e"; comparing it with the reference of "E" is what tests the folding.
  EXPECT_EQ(recordings[0].played, Reference("E", 800, 64, 300));
  EXPECT_EQ(recordings[1].played, Reference("HR HR [\xCE\xDA] ", 1500, 127, 300));
  EXPECT_EQ(recordings[2].played, Reference("\xB6\xDE\xC2 \xCA\xDF", 300, 1, 300));
  // 128 is the midpoint of unsigned 8-bit samples, that is, silence.
  EXPECT_EQ(recordings[3].played, Samples(recordings[3].queuedBytes, 128));
  // Without this an empty recording would pass the comparison above, as both sides would be empty.
  EXPECT_GT(recordings[3].queuedBytes, 0u);
  EXPECT_EQ(recordings[4].played, Reference("{}|~`@ \xE0\xE9\xF5\xFE\xFF", 800, 64, 300));
}

TEST_F(Exports, StopCutsTheSoundAtOnce) {
  EXPECT_EQ(StopCW(), -1);  // idle
  const Clock::time_point t0 = Clock::now();
  // Speed 10 makes a unit 600 ms, which leaves ample time to stop in the middle of the message.
  const std::int32_t ms = StartCW(800, 64, 10, kLong, 100);
  ASSERT_GT(ms, 5000);
  // Waits for 2205 samples, 100 ms of sound, so that the stop meets a device that is really
  // playing.
  ASSERT_TRUE(WaitPlayed(22050 / 10)) << "the message does not play";

  const Clock::time_point stop = Clock::now();
  EXPECT_EQ(StopCW(), 0);
  EXPECT_EQ(GetState(), 1);  // the teardown still runs
  EXPECT_EQ(StartCW(800, 64, 100, "E", 100), -5);
  EXPECT_EQ(GenerateSineWave(800, 64, 100, 100), -5);
  // A second stop during the teardown is still accepted; -1 comes only once the state is idle.
  EXPECT_EQ(StopCW(), 0);
  const auto idle = WaitIdle(stop);
  ASSERT_TRUE(idle.has_value());
  // Measured from the stop: the two 10 ms teardown stages must still follow it.
  EXPECT_GE(*idle, 20ms);
  EXPECT_LT(*idle, 5s);
  EXPECT_EQ(StopCW(), -1);

  const auto recordings = wt::Recordings();
  ASSERT_EQ(recordings.size(), 1u);
  const wt::Recording& r = recordings[0];
  const Samples full = Reference(kLong, 800, 64, 10);
  // The whole message was queued in one go, so the queued size stays full although only its start
  // was played.
  EXPECT_EQ(r.queuedBytes, full.size());
  EXPECT_TRUE(r.reset);
  EXPECT_EQ(r.messages, kOpenDoneClose);
  // What played is the start of the message, and no more than the time allowed.
  ASSERT_LE(r.played.size(), full.size());
  EXPECT_TRUE(std::equal(r.played.begin(), r.played.end(), full.begin()));
  // The time from before the start to the stop, plus a second of slack, as samples at 22050 Hz. A
  // stop that let the message run on would exceed it.
  const auto allowed = std::chrono::duration<double>(stop - t0 + 1s).count() * 22050;
  EXPECT_LT(static_cast<double>(r.played.size()), allowed);
  EXPECT_GT(r.played.size(), 0u);

  // The next start works.
  ASSERT_EQ(StartCW(800, 64, 100, "E", 100), 120);
  ASSERT_TRUE(WaitIdle(Clock::now()).has_value());
  EXPECT_EQ(wt::Recordings().back().played, Reference("E", 800, 64, 100));
}

TEST_F(Exports, PlainTone) {
  const Clock::time_point t0 = Clock::now();
  ASSERT_EQ(GenerateSineWave(800, 100, 1000, 100), 1000);
  EXPECT_EQ(StartCW(800, 64, 100, "E", 100), -5);
  const auto idle = WaitIdle(t0);
  ASSERT_TRUE(idle.has_value());
  EXPECT_GE(*idle, 1020ms);

  // The result comes from the whole samples, not from the duration asked for: 1234 ms is 27209.7
  // samples, cut to 27209, and those last 1233.97 ms, cut to 1233.
  ASSERT_EQ(GenerateSineWave(800, 100, 1234, 100), 1233);
  Finish();

  const auto recordings = wt::Recordings();
  ASSERT_EQ(recordings.size(), 2u);
  Samples expected(22050);
  // The integer division gives 27 samples where the exact quotient is 27.56, so the expected tone
  // must use the same whole number. At 100 percent no noise is laid over it.
  tonekey::WriteBurst(expected.data(), 22050, 22050 / 800, 100);
  EXPECT_EQ(recordings[0].queuedBytes, 22050u);
  EXPECT_EQ(recordings[0].played, expected);
  EXPECT_EQ(recordings[0].messages, kOpenDoneClose);
  EXPECT_EQ(recordings[1].queuedBytes, 27209u);
}

// The plain tone keeps the full volume whatever the signal percent, and the
// noise of the calendar second covers it; at volume 127 and 1 % the sum wraps
// modulo 256.
TEST_F(Exports, PlainToneAtFullVolumeUnderItsNoise) {
  const struct {
    std::int32_t volume, percent;
  } cases[] = {{100, 50}, {127, 1}, {64, 90}};
  // The clock's second before and after each call. The noise seed is read somewhere between the
  // two, and the call may straddle a change of second.
  std::vector<std::pair<std::int32_t, std::int32_t>> seconds;
  for (const auto& c : cases) {
    const auto t0 = static_cast<std::int32_t>(std::time(nullptr));
    ASSERT_EQ(GenerateSineWave(800, c.volume, 200, c.percent), 200);
    seconds.emplace_back(t0, static_cast<std::int32_t>(std::time(nullptr)));
    ASSERT_TRUE(WaitIdle(Clock::now()).has_value());
  }
  const auto recordings = wt::Recordings();
  ASSERT_EQ(recordings.size(), std::size(cases));
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const auto& c = cases[k];
    ASSERT_EQ(recordings[k].played.size(), 4410u);
    bool matched = false;
    // Usually one seed, or two when the second changed during the call; a match with either is
    // enough.
    for (std::int32_t seed = seconds[k].first; seed <= seconds[k].second && !matched; ++seed) {
      Samples expected(4410);
      // The volume goes in unscaled. A message would use volume * percent / 100 here, so volume
      // 100 at 50 percent would sound at 50 instead of 100.
      tonekey::WriteBurst(expected.data(), 4410, 22050 / 800, c.volume);
      tonekey::AddNoiseSeeded(expected.data(), c.percent, c.volume, 4410, seed);
      matched = recordings[k].played == expected;
    }
    EXPECT_TRUE(matched) << "volume " << c.volume << " at " << c.percent << " %";
  }
}

// However a playback ends, its first teardown stage unprepares the header
// before it closes the device, and the done message has begun the 10 ms
// timer period that stage 2 ends.
TEST_F(Exports, TeardownReleasesTheHeaderWithinTheTimerPeriod) {
  const struct {
    const char* name;
    bool tone, stop;
    const char* text;
  } cases[] = {
      {"message to its end", false, false, "E"},
      {"message stopped", false, true, kLong},
      {"tone to its end", true, false, nullptr},
      {"tone stopped", true, true, nullptr},
      {"empty message", false, false, ""},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty list, so the single recording found below is its own.
    wt::ClearRecordings();
    // A tone that is to be stopped lasts 5 s so that it cannot end by itself first; one that plays
    // to its end needs only 50 ms.
    ASSERT_GE(c.tone ? GenerateSineWave(800, 64, c.stop ? 5000 : 50, 100) : StartCW(800, 64, 100, c.text, 100), 0)
        << c.name;
    if (c.stop) {
      ASSERT_TRUE(WaitPlayed(1)) << c.name << " does not play";
      EXPECT_EQ(StopCW(), 0) << c.name;
    }
    ASSERT_TRUE(WaitIdle(Clock::now()).has_value()) << c.name;
    const auto recordings = wt::Recordings();
    ASSERT_EQ(recordings.size(), 1u) << c.name;
    const wt::Recording& r = recordings[0];
    // The header flags and timer periods below are snapshots from the moment of closing, so they
    // mean something only if a close was begun.
    ASSERT_TRUE(r.closeBegun) << c.name;
    EXPECT_EQ(r.headerFlagsAtClose & winmm::WHDR_PREPARED, 0u) << c.name;
    EXPECT_EQ(r.headerFlagsAtClose & winmm::WHDR_INQUEUE, 0u) << c.name;
    EXPECT_NE(r.headerFlagsAtClose & winmm::WHDR_DONE, 0u) << c.name;
    EXPECT_EQ(r.timerPeriodsAtClose, 1) << c.name;
    // The one period counted at the close has been ended by the time the state is idle, so begin
    // and end balance.
    EXPECT_EQ(wt::ActiveTimerPeriods(), 0) << c.name;
  }
}

TEST_F(Exports, SamplingRate) {
  EXPECT_EQ(SetSamplingFreq(0), -1);
  EXPECT_EQ(SetSamplingFreq(-5), -1);
  // The frequency may be at most half the sampling rate: 11026 is just above 22050 / 2, which
  // shows that the refused rates changed nothing.
  EXPECT_EQ(StartCW(11026, 64, 100, "E", 100), -1);  // still 22050
  ASSERT_GE(StartCW(11025, 64, 100, "E", 100), 0);
  Finish();

  // A change while a message plays applies to later starts only.
  ASSERT_GT(StartCW(800, 64, 10, kLong, 100), 0);
  EXPECT_EQ(SetSamplingFreq(8000), 0);
  ASSERT_TRUE(WaitPlayed(1)) << "the message does not play";
  Finish();
  // The new rate now sets the bound: 8000 / 2 = 4000, so 4001 is refused and 4000 accepted.
  EXPECT_EQ(StartCW(4001, 64, 100, "E", 100), -1);
  EXPECT_EQ(GenerateSineWave(4001, 64, 100, 100), -1);
  ASSERT_EQ(StartCW(4000, 64, 100, "E", 100), 120);
  ASSERT_TRUE(WaitIdle(Clock::now()).has_value());

  const auto recordings = wt::Recordings();
  ASSERT_EQ(recordings.size(), 3u);
  EXPECT_EQ(recordings[1].format.nSamplesPerSec, 22050u);
  EXPECT_EQ(recordings[2].format.nSamplesPerSec, 8000u);
  EXPECT_EQ(recordings[2].format.nAvgBytesPerSec, 8000u);
  // The same 120 ms at the new rate: 8000 * 120 / 1000 = 960 samples.
  EXPECT_EQ(recordings[2].queuedBytes, 960u);
  EXPECT_EQ(recordings[2].played, Reference("E", 4000, 64, 100, 8000));
}

TEST_F(Exports, NoDeviceLeavesTheStateIdle) {
  wt::UseBackend(wt::Backend::NoDevice);
  // A message reports a missing device with the same -5 as a busy player, while a tone has -6 for
  // it. The state check that follows tells the two meanings of -5 apart.
  EXPECT_EQ(StartCW(800, 64, 100, "E", 100), -5);
  EXPECT_EQ(GetState(), 0);
  EXPECT_EQ(GenerateSineWave(800, 64, 100, 100), -6);
  EXPECT_EQ(GetState(), 0);
  EXPECT_EQ(StopCW(), -1);
  EXPECT_EQ(wt::OpenDeviceCount(), 0u);
  wt::UseBackend(wt::Backend::Recorder);
  EXPECT_EQ(StartCW(800, 64, 100, "E", 100), 120);
}

// A refused open, prepare or write releases everything, arms no teardown for
// the released device, and the next start plays normally.
TEST_F(Exports, DeviceRefusalsReleaseEverything) {
  const struct {
    wt::Faults faults;
    bool opened;
  } cases[] = {
      {{true, false, false}, false},
      {{false, true, false}, true},
      {{false, false, true}, true},
  };
  for (const auto& c : cases) {
    // Messages and tones are both tried with every fault, since their starts report a refusal with
    // different codes.
    for (const bool tone : {false, true}) {
      wt::ClearRecordings();
      wt::InjectFaults(c.faults);
      if (tone) {
        EXPECT_EQ(GenerateSineWave(800, 64, 100, 100), -6);
      } else {
        EXPECT_EQ(StartCW(800, 64, 100, "E", 100), -5);
      }
      EXPECT_EQ(GetState(), 0);
      EXPECT_EQ(wt::OpenDeviceCount(), 0u);
      // The faults are lifted before the next start, which has to succeed on a working device.
      wt::InjectFaults({});

      // Started at once: a teardown armed for the released device would cut
      // this one short and free its buffer under the device.
      ASSERT_GT(StartCW(800, 64, 10, kLong, 100), 0);
      // A stale teardown would have fired (a timer period after the refusal)
      // before the device has played 100 ms.
      ASSERT_TRUE(WaitPlayed(2205)) << "the message does not play";
      EXPECT_EQ(GetState(), 1);
      // The timer period belongs to the teardown and begins with the done message, so none may be
      // active while the sound still plays.
      EXPECT_EQ(wt::ActiveTimerPeriods(), 0);
      Finish();
      EXPECT_EQ(wt::ActiveTimerPeriods(), 0);

      const auto recordings = wt::Recordings();
      // A refused prepare or write comes after the open, so that device leaves a recording of its
      // own; a refused open leaves none.
      ASSERT_EQ(recordings.size(), c.opened ? 2u : 1u);
      if (c.opened) {
        EXPECT_TRUE(recordings[0].closed);
        EXPECT_TRUE(recordings[0].played.empty());
        // No done message, because no buffer was ever played: the device was opened and closed
        // again.
        EXPECT_EQ(recordings[0].messages, (std::vector<winmm::UINT>{winmm::WOM_OPEN, winmm::WOM_CLOSE}));
      }
      const wt::Recording& next = recordings.back();
      EXPECT_EQ(next.messages, kOpenDoneClose);
      // Finish stops the long message before its end, so this reset is the test's own and not the
      // trace of a stale teardown. Only the start of the message can be compared.
      EXPECT_TRUE(next.reset);
      const Samples full = Reference(kLong, 800, 64, 10);
      ASSERT_LE(next.played.size(), full.size());
      EXPECT_TRUE(std::equal(next.played.begin(), next.played.end(), full.begin()));
    }
  }
}

TEST_F(Exports, EmptyMessagesPlayAndReturnToIdle) {
  for (const char* text : {"", "[]", "["}) {
    const Clock::time_point t0 = Clock::now();
    // Here 0 is the length of an accepted message, not a failure: the device is opened and both
    // teardown stages run, hence the 20 ms below.
    EXPECT_EQ(StartCW(800, 64, 100, text, 100), 0) << '"' << text << '"';
    const auto idle = WaitIdle(t0);
    ASSERT_TRUE(idle.has_value()) << '"' << text << '"';
    EXPECT_GE(*idle, 20ms);
  }
  // Units of zero samples (rate 400, 2 ms): "E" is empty as well.
  ASSERT_EQ(SetSamplingFreq(400), 0);
  // Speed 3000 gives units of 2 ms, and 400 * 2 / 1000 = 0.8 samples is cut to 0. The frequency of
  // 100 stays within half the rate, so no earlier check refuses the call.
  EXPECT_EQ(StartCW(100, 64, 3000, "E", 100), 0);
  ASSERT_TRUE(WaitIdle(Clock::now()).has_value());

  const auto recordings = wt::Recordings();
  ASSERT_EQ(recordings.size(), 4u);
  for (const auto& r : recordings) {
    EXPECT_EQ(r.queuedBytes, 0u);
    EXPECT_TRUE(r.played.empty());
    // Even a buffer of no bytes must bring the done message, since the teardown that returns the
    // state to idle starts from it.
    EXPECT_EQ(r.messages, kOpenDoneClose);
  }
}

TEST_F(Exports, CountsBeyond32BitsAreRefusedBeforeAnyDevice) {
  EXPECT_EQ(GenerateSineWave(800, 64, INT32_MAX, 100), -3);  // 47 billion samples
  // 97391549 ms is 2147483655 samples, just past the largest 32-bit value 2147483647; one ms less
  // gives 2147483633, which still fits.
  EXPECT_EQ(GenerateSineWave(800, 64, 97391549, 100), -3);   // the first duration past 2^31 samples
  ASSERT_EQ(SetSamplingFreq(INT32_MAX), 0);
  // Two units of 600 ms at this rate are about 2.58e9 samples, and the dash of "T" needs more
  // still.
  EXPECT_EQ(StartCW(800, 0, 10, "E", 100), -3);
  EXPECT_EQ(StartCW(800, 0, 10, "T", 100), -3);
  EXPECT_EQ(GetState(), 0);
  EXPECT_TRUE(wt::Recordings().empty());
}

// Back-to-back starts, stops and teardowns across the caller's, the device's
// and the timer thread.
TEST_F(Exports, RepeatedStartsAndStops) {
  // The kind of start repeats every three rounds and the stop every two, so each kind is run both
  // with and without a stop, five times each.
  for (int i = 0; i < 30; ++i) {
    const std::int32_t r = i % 3 == 0 ? StartCW(800, 64, 3000, "EE", 100)
                                      : i % 3 == 1 ? StartCW(800, 64, 1000, "PARIS", 90)
                                                   : GenerateSineWave(900, 64, 50, 80);
    ASSERT_GE(r, 0) << i;
    // The result is left unchecked: "EE" lasts only 8 ms, so the playback may be over before the
    // stop arrives.
    if (i % 2) StopCW();
    ASSERT_TRUE(WaitIdle(Clock::now()).has_value()) << i;
  }
  EXPECT_EQ(wt::Recordings().size(), 30u);
}

}  // namespace
