// Messages through the real ALSA path: the default PCM is the file plugin
// over the null device writing a WAV file with nothing in between (HOME
// points at a folder with its own .asoundrc before ALSA reads any
// configuration), so the file holds exactly what ALSA was handed: signed
// 16-bit samples, mono at 22050 Hz, (v - 128) * 256 of the message's own.
// And on a device whose results are injected so that it takes every frame
// and never drains, the wait for the play-out still ends.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "busy_flag.h"
#include "encoder.h"
#include "synthesis.h"
#include "testing_core/alsa.h"
#include "testing_core/files.h"
#include "tonekey.h"
#include "winmm/test_device.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path g_home;

fs::path Output() { return g_home / "out.wav"; }

TEST(AlsaFile, StartSignalReachesTheDefaultDevice) {
  const char* text = "HR HR [\xCE\xDA] ";
  ASSERT_EQ(StartCW(800, 64, 100, text, 100), 4320);
  EXPECT_EQ(GetState(), 1);
  const auto t0 = std::chrono::steady_clock::now();
  while (GetState() != 0) {
    ASSERT_LT(std::chrono::steady_clock::now() - t0, 20s) << "playback did not end";
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_EQ(winmm::test::OpenDeviceCount(), 0u);

  std::vector<char> joined(tonekey::JoinedBufferSize(text));
  tonekey::JoinElements(text, joined.data());
  std::vector<std::uint8_t> expected(95256);
  ASSERT_EQ(tonekey::SynthesizeReference(tonekey::SampleTarget{expected.data(), 22050}, joined.data(), 800, 64, 60),
            95256);

  const std::optional<testing_core::Wav> wav = testing_core::ReadWav(Output());
  ASSERT_TRUE(wav.has_value()) << "no WAV file at " << Output();
  EXPECT_EQ(wav->formatTag, 1);
  EXPECT_EQ(wav->bitsPerSample, 16);
  EXPECT_EQ(wav->channels, 1);
  EXPECT_EQ(wav->rate, 22050u);
  std::vector<std::int16_t> written(wav->data.size() / 2);
  for (std::size_t i = 0; i < written.size(); ++i) {
    written[i] = static_cast<std::int16_t>(static_cast<unsigned char>(wav->data[2 * i]) |
                                           static_cast<unsigned char>(wav->data[2 * i + 1]) << 8);
  }
  std::vector<std::int16_t> converted;
  for (const std::uint8_t v : expected) converted.push_back(static_cast<std::int16_t>((v - 128) * 256));
  EXPECT_EQ(written.size(), converted.size());
  EXPECT_TRUE(written == converted);
}

// A device that takes a whole piece (50 ms at 22050 Hz) at every write and
// whose delay never falls, as a plugin might that counts what it was given
// but plays nothing.
const std::vector<winmm::test::AlsaFault> kEndlessDevice = {
    {winmm::test::AlsaCall::Write, 1102},
    {winmm::test::AlsaCall::Start, 0},
    {winmm::test::AlsaCall::Delay, 0, 1L << 30},
};

struct EndlessCase {
  const char* name;
  bool stop;  // StopCW during the wait for the play-out; otherwise none
};

void PrintTo(const EndlessCase& c, std::ostream* os) { *os << c.name; }

class EndlessDevice : public ::testing::TestWithParam<EndlessCase> {
 protected:
  void SetUp() override { winmm::test::InjectAlsaFaults(kEndlessDevice); }
  void TearDown() override { winmm::test::InjectAlsaFaults({}); }
};

// StopCW's time, run on a thread of its own, or nothing if it has not
// returned within the bound (the thread is then left to itself).
std::optional<tonekey_test::Clock::duration> TimedStop(tonekey_test::Clock::duration bound) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> returned = done->get_future();
  const auto t0 = tonekey_test::Clock::now();
  std::thread([done] {
    StopCW();
    done->set_value();
  }).detach();
  if (returned.wait_for(bound) != std::future_status::ready) return std::nullopt;
  return tonekey_test::Clock::now() - t0;
}

TEST_P(EndlessDevice, TheWaitForThePlayOutEnds) {
  const auto t0 = tonekey_test::Clock::now();
  const std::int32_t ms = StartCW(800, 64, 100, "PARIS", 100);
  ASSERT_GT(ms, 2000);
  if (GetParam().stop) {
    // The worker is in the wait once it asks for the delay.
    ASSERT_TRUE(tonekey_test::WaitFor([] { return winmm::test::InjectedResults(winmm::test::AlsaCall::Delay) > 0; }, 10s))
        << "the worker never reached the wait for the play-out";
    ASSERT_EQ(GetState(), 1);
    const auto took = TimedStop(10s);
    ASSERT_TRUE(took.has_value()) << "StopCW did not return";
    const auto idle = tonekey_test::WaitIdle(tonekey_test::Clock::now(), 10s);
    ASSERT_TRUE(idle.has_value()) << "busy flag stuck at 1";
    // Loose bounds: a stop is seen within a piece.
    EXPECT_LT(*took, 1s);
    EXPECT_LT(*idle, 2s);
  } else {
    // The clock ends the wait: the message's length and the stream's
    // buffer (200 ms), with a loose margin.
    const auto idle = tonekey_test::WaitIdle(t0, std::chrono::milliseconds(ms) + 200ms + 5s);
    ASSERT_TRUE(idle.has_value()) << "the wait for the play-out did not end by the clock";
    EXPECT_GE(*idle, std::chrono::milliseconds(ms));
  }
  EXPECT_EQ(winmm::test::OpenDeviceCount(), 0u);
}

const EndlessCase kEndlessCases[] = {{"StopEndsIt", true}, {"ClockEndsIt", false}};

INSTANTIATE_TEST_SUITE_P(Cases, EndlessDevice, ::testing::ValuesIn(kEndlessCases),
                         [](const ::testing::TestParamInfo<EndlessCase>& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  testing_core::TempFolder folder("tonekey-alsa", "/tmp");
  if (folder.path().empty()) return 2;
  g_home = folder.path();
  // Before any ALSA call: only this folder's configuration is read.
  if (!testing_core::UseAlsaConfig(g_home, testing_core::WavCaptureConfig(Output()))) return 2;
  winmm::test::UseBackend(winmm::test::Backend::Alsa);
  return RUN_ALL_TESTS();
}
