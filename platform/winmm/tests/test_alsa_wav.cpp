// What the ALSA backend hands ALSA, seen without a sound server: "default"
// is the file plugin over the null device writing a WAV file with nothing
// in between, so the file's header says the stream's format, channels and
// rate, and its data are the stream's samples. An 8-bit buffer reaches ALSA
// as signed 16-bit samples (v - 128) * 256 with the buffer's channels and
// rate; a 16-bit one as it is. ALSA reads its configuration once per
// process, so this program sets HOME before its first ALSA call.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "listener.h"
#include "testing_core/alsa.h"
#include "testing_core/files.h"
#include "winmm/test_device.h"
#include "winmm/winmm.h"

using namespace winmm;
using winmm_test::HeaderFor;
using winmm_test::Listener;
using winmm_test::Pattern;

namespace {

struct FormatCase {
  const char* name;
  WORD bits;
  WORD channels;
  DWORD rate;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class AlsaStreamFormat : public ::testing::TestWithParam<FormatCase> {
 protected:
  static void SetUpTestSuite() {
    home_ = new testing_core::TempFolder("winmm-wav");
    ASSERT_FALSE(home_->path().empty());
    testing_core::UseAlsaConfig(home_->path(), testing_core::WavCaptureConfig(home_->path() / "out.wav"));
  }
  static void TearDownTestSuite() {
    delete home_;
    home_ = nullptr;
  }
  void SetUp() override { winmm_test::ResetTestDevice(test::Backend::Alsa); }

  static testing_core::TempFolder* home_;
  Listener listener;
};

testing_core::TempFolder* AlsaStreamFormat::home_ = nullptr;

TEST_P(AlsaStreamFormat, AlsaGetsSigned16BitSamplesWithTheBuffersChannelsAndRate) {
  const FormatCase& c = GetParam();
  const WORD align = static_cast<WORD>(c.channels * c.bits / 8);
  const WAVEFORMATEX fmt{WAVE_FORMAT_PCM, c.channels, c.rate, c.rate * align, align, c.bits, 0};
  // A fifth of a second: several of the worker's pieces.
  std::vector<std::uint8_t> bytes = Pattern(c.rate / 5 * align, 5);
  WAVEHDR header = HeaderFor(bytes);
  HWAVEOUT h = nullptr;
  ASSERT_EQ(waveOutOpen(&h, WAVE_MAPPER, &fmt, listener.CallbackAddress(), listener.Instance(), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutPrepareHeader(h, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(h, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_TRUE(listener.WaitFor(WOM_DONE));
  EXPECT_EQ(waveOutUnprepareHeader(h, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutClose(h), MMSYSERR_NOERROR);

  const std::optional<testing_core::Wav> wav = testing_core::ReadWav(home_->path() / "out.wav");
  ASSERT_TRUE(wav.has_value()) << "no WAV file was written";
  EXPECT_EQ(wav->formatTag, 1);
  EXPECT_EQ(wav->bitsPerSample, 16);
  EXPECT_EQ(wav->channels, c.channels);
  EXPECT_EQ(wav->rate, c.rate);
  std::string expected;
  if (c.bits == 8) {
    for (const std::uint8_t v : bytes) {
      const auto s = static_cast<std::uint16_t>(static_cast<std::int16_t>((v - 128) * 256));
      expected += static_cast<char>(s & 0xFF);
      expected += static_cast<char>(s >> 8);
    }
  } else {
    expected.assign(bytes.begin(), bytes.end());
  }
  EXPECT_EQ(wav->data.size(), expected.size());
  EXPECT_TRUE(wav->data == expected) << "the samples are not the buffer's";
}

const FormatCase kFormats[] = {
    {"Mono8Bit22050", 8, 1, 22050},  // tonekey's
    {"Stereo8Bit48000", 8, 2, 48000},
    {"Stereo16Bit44100", 16, 2, 44100},
};

INSTANTIATE_TEST_SUITE_P(Formats, AlsaStreamFormat, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

}  // namespace
