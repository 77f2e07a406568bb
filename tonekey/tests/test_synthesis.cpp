#include "synthesis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include "encoder.h"

namespace tonekey {
namespace {

using Samples = std::vector<std::uint8_t>;

struct CountCase {
  const char* joined;
  std::int32_t unit;
  std::int32_t rate;
  std::int64_t count;
};

TEST(CountSamples, UnitsAndTruncation) {
  const CountCase cases[] = {
      {"0", 60, 22050, 1323}, {"1", 60, 22050, 1323}, {"2", 60, 22050, 3969}, {"3", 60, 22050, 0},
      {"4", 60, 22050, 0},    {"10", 60, 22050, 2646}, {"1", 7, 22050, 154},  {"2", 7, 22050, 463},
      {"", 60, 22050, 0},     {"1", 2, 400, 0},        {"2", 2, 400, 2},      {"1", 240, 22050, 5292},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CountSamples(c.joined, c.unit, c.rate), c.count)
        << "\"" << c.joined << "\" unit " << c.unit << " rate " << c.rate;
  }
}

TEST(CountSamples, WideCountsDoNotWrap) {
  // A dash at unit 600 and a rate of 1.2 GHz is beyond 32 bits.
  EXPECT_GT(CountSamples("2", 600, 1200000000), std::int64_t{2147483647});
  // A long message stops counting once past 32 bits rather than overflowing.
  const std::string many(100000, '2');
  EXPECT_GT(CountSamples(many.c_str(), 600, 2000000000), std::int64_t{2147483647});
}

// Writes one tone into a buffer with guard bytes either side.
Samples Tone(std::int32_t frequency, std::int32_t amplitude, std::int32_t duration, std::int32_t rate,
             std::int32_t* written) {
  Samples buffer(static_cast<std::size_t>(SpanSamples(rate, duration)) + 64, 0xEE);
  *written = WriteTone(SampleTarget{buffer.data(), rate}, frequency, amplitude, duration, 32);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(buffer[static_cast<std::size_t>(i)], 0xEE);
  for (std::size_t i = 32 + static_cast<std::size_t>(*written); i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xEE);
  return Samples(buffer.begin() + 32, buffer.begin() + 32 + *written);
}

TEST(WriteTone, FirstSamplesAndGuardAt800HzAmplitude64) {
  std::int32_t n = 0;
  const Samples s = Tone(800, 64, 60, 22050, &n);
  ASSERT_EQ(n, 1323);
  const Samples first(s.begin(), s.begin() + 10);
  EXPECT_EQ(first, (Samples{128, 142, 156, 169, 179, 186, 191, 191, 189, 183}));
  EXPECT_EQ(s[1323 - 13], 121);
  EXPECT_EQ(s[1323 - 14], 135);
  for (int j = 1; j <= 12; ++j) EXPECT_EQ(s[static_cast<std::size_t>(1323 - j)], 128);
  const auto [lo, hi] = std::minmax_element(s.begin(), s.end());
  EXPECT_GE(*lo, 128 - 64);
  EXPECT_LE(*hi, 128 + 64);
}

TEST(WriteTone, GuardSkipsSamplesOutsideTheBandAtAmplitude127) {
  std::int32_t n = 0;
  const Samples s = Tone(800, 127, 60, 22050, &n);
  ASSERT_EQ(n, 1323);
  // The 13th from the end (114) lies outside 119..137; the 27th (128) is the find.
  EXPECT_EQ(s[1323 - 28], 99);
  EXPECT_EQ(s[1323 - 27], 128);
  for (int j = 1; j <= 26; ++j) EXPECT_EQ(s[static_cast<std::size_t>(1323 - j)], 128) << j;
}

int RawSample(std::int32_t i, std::int32_t period, std::int32_t amplitude) {
  return 128 + static_cast<int>(amplitude * std::sin(6.283184 / period * i));
}

TEST(WriteBurst, EdgeCases) {
  // Last sample already in the band: nothing changes. Period 27, 28 samples:
  // the last one sits at a whole period.
  {
    Samples s(28);
    WriteBurst(s.data(), 28, 27, 127);
    for (std::int32_t i = 0; i < 28; ++i) EXPECT_EQ(s[static_cast<std::size_t>(i)], RawSample(i, 27, 127)) << i;
    EXPECT_EQ(s[26], 99);  // left as computed
  }
  // Amplitude 0 is silence throughout.
  {
    Samples s(1000, 0);
    WriteBurst(s.data(), 1000, 27, 0);
    EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](std::uint8_t v) { return v == 128; }));
  }
  // Short bursts find the first sample (128) at the latest and read nothing before it.
  for (std::int32_t count : {1, 2, 5, 99, 100, 101}) {
    Samples s(static_cast<std::size_t>(count) + 200, 0xEE);
    WriteBurst(s.data() + 100, count, 14, 127);
    EXPECT_EQ(s[100], 128);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(s[static_cast<std::size_t>(i)], 0xEE);
    for (std::size_t i = 100 + static_cast<std::size_t>(count); i < s.size(); ++i) EXPECT_EQ(s[i], 0xEE);
  }
}

TEST(WriteTone, ZeroSampleBurstWritesNothing) {
  // Rate 400 and a 2 ms unit: 0 samples.
  Samples s(64, 0xEE);
  EXPECT_EQ(WriteTone(SampleTarget{s.data(), 400}, 100, 127, 2, 32), 0);
  EXPECT_EQ(WriteSilence(SampleTarget{s.data(), 400}, 2, 32), 0);
  EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](std::uint8_t v) { return v == 0xEE; }));
}

TEST(WriteSilence, WritesCentreForItsCountOnly) {
  Samples s(1323 + 20, 0xEE);
  EXPECT_EQ(WriteSilence(SampleTarget{s.data(), 22050}, 60, 10), 1323);
  EXPECT_EQ(s[9], 0xEE);
  EXPECT_EQ(s[10 + 1323], 0xEE);
  EXPECT_TRUE(std::all_of(s.begin() + 10, s.begin() + 10 + 1323, [](std::uint8_t v) { return v == 128; }));
}

TEST(AddNoise, GeneratorIsBitExact) {
  // Values from an independent model of the generator (fresh seed per
  // sample, seed' = (seed * 91) / 29 wrapping, division toward zero).
  struct Case {
    double percent;
    std::int32_t volume;
    std::int32_t seed;
    Samples expected;
  };
  const Case cases[] = {
      {50, 100, 1700000000, {140, 80, 157, 131, 145, 125, 88, 172, 110, 80, 155, 92}},
      {50, 100, -123456789, {163, 106, 160, 161, 80, 119, 156, 82, 162, 128, 147, 111}},
      {10, 127, 0, {52, 52, 52, 52, 52, 52}},
  };
  for (const auto& c : cases) {
    Samples s(c.expected.size(), 128);
    AddNoiseSeeded(s.data(), c.percent, c.volume, static_cast<std::int32_t>(s.size()), c.seed);
    EXPECT_EQ(s, c.expected) << "seed " << c.seed;
  }
}

// The extremes that a seed's chain reaches at volume 100 and 50 %: noise from
// -50 to 49 on a flat centre. Most seeds reach both ends within a few
// thousand samples; a few fall into a short cycle early and never do.
struct NoiseRangeCase {
  const char* name;
  std::int32_t seed;
  int lowest, highest;
};

void PrintTo(const NoiseRangeCase& c, std::ostream* os) { *os << c.name << " (seed " << c.seed << ")"; }

class NoiseRange : public ::testing::TestWithParam<NoiseRangeCase> {};

TEST_P(NoiseRange, ExtremesFromAFixedSeed) {
  const NoiseRangeCase& c = GetParam();
  const std::int32_t n = 200000;
  Samples s(static_cast<std::size_t>(n), 128);
  AddNoiseSeeded(s.data(), 50.0, 100, n, c.seed);
  const auto [lo, hi] = std::minmax_element(s.begin(), s.end());
  EXPECT_EQ(*lo, c.lowest);
  EXPECT_EQ(*hi, c.highest);
}

INSTANTIATE_TEST_SUITE_P(
    AddNoise, NoiseRange,
    ::testing::Values(NoiseRangeCase{"Seed1700000000", 1700000000, 128 - 50, 128 + 49},
                      NoiseRangeCase{"NegativeSeed", -123456789, 128 - 50, 128 + 49},
                      NoiseRangeCase{"Seed1", 1, 128 - 50, 128 + 49},
                      // 2026-12-19 10:38:35 UTC: a cycle of 44 seeds that never reaches 177.
                      NoiseRangeCase{"ShortCycle", 1797676715, 128 - 50, 128 + 46},
                      // The chain stays at 0: one value throughout.
                      NoiseRangeCase{"Seed0", 0, 116, 116}),
    [](const ::testing::TestParamInfo<NoiseRangeCase>& info) { return std::string(info.param.name); });

// From the clock, only what holds for every seed: the noise is that of the
// calendar second, stays within -50..49, and keeps a whole message at
// amplitude 50 within 28..227.
TEST(AddNoise, FromTheClockAtVolume100Percent50) {
  const std::int32_t n = 20000;
  Samples s(static_cast<std::size_t>(n), 128);
  const auto t0 = static_cast<std::int32_t>(std::time(nullptr));
  AddNoise(s.data(), 50.0, 100, n);
  const auto t1 = static_cast<std::int32_t>(std::time(nullptr));
  bool fromASecond = false;
  for (std::int32_t seed = t0; seed <= t1 && !fromASecond; ++seed) {
    Samples expected(static_cast<std::size_t>(n), 128);
    AddNoiseSeeded(expected.data(), 50.0, 100, n, seed);
    fromASecond = s == expected;
  }
  EXPECT_TRUE(fromASecond) << "not the noise of a second from " << t0 << " to " << t1;
  const auto [lo, hi] = std::minmax_element(s.begin(), s.end());
  EXPECT_GE(*lo, 128 - 50);
  EXPECT_LE(*hi, 128 + 49);

  char joined[64];
  JoinElements("HR HR [\xCE\xDA] ", joined);
  const auto count = static_cast<std::size_t>(CountSamples(joined, 60, 22050));
  Samples m(count);
  ASSERT_EQ(SynthesizeMessage(SampleTarget{m.data(), 22050}, joined, 800, 50, 60), std::int64_t(count));
  AddNoise(m.data(), 50.0, 100, static_cast<std::int32_t>(count));
  const auto [mlo, mhi] = std::minmax_element(m.begin(), m.end());
  EXPECT_GE(*mlo, 28);
  EXPECT_LE(*mhi, 227);
}

TEST(AddNoise, NoChangeAtFullSignalOrZeroSpan) {
  const struct {
    double percent;
    std::int32_t volume;
  } cases[] = {{100.0, 127}, {50.0, 0}, {1.0, 0}, {60.0, 1}, {99.0, 50}};
  for (const auto& c : cases) {
    Samples s(5000);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint8_t>(i * 7);
    const Samples before = s;
    AddNoise(s.data(), c.percent, c.volume, static_cast<std::int32_t>(s.size()));
    EXPECT_EQ(s, before) << c.percent << "% volume " << c.volume;
  }
}

TEST(AddNoise, FullVolumeWrapsModulo256) {
  // Volume 127 at 1 %: span 251, half 125; 250 + up to 125 wraps.
  Samples s(2000, 250);
  AddNoiseSeeded(s.data(), 1.0, 127, 2000, 42);
  EXPECT_TRUE(std::any_of(s.begin(), s.end(), [](std::uint8_t v) { return v < 125; }));
}

// The walk, for several messages and settings: the fast assembly writes
// exactly the reference's bytes and as many as CountSamples says.
TEST(SynthesizeMessage, ByteIdenticalToReferenceWalk) {
  const char* texts[] = {"E", "T", "A B", "HR HR [\xCE\xDA] ", "\xB6\xDE \xCA\xDF", "[]", "", "5 0 ?;]",
                         "TTTEEE   TE"};
  struct Setting {
    std::int32_t rate, frequency, amplitude, unit;
  };
  const Setting settings[] = {{22050, 800, 64, 60},  {22050, 1500, 127, 240}, {22050, 300, 1, 7},
                              {8000, 4000, 100, 20}, {44100, 1000, 0, 2},     {400, 100, 127, 2},
                              {11025, 700, 32, 13}};
  for (const char* text : texts) {
    std::vector<char> joined(JoinedBufferSize(text));
    JoinElements(text, joined.data());
    for (const auto& st : settings) {
      const auto count = static_cast<std::size_t>(CountSamples(joined.data(), st.unit, st.rate));
      Samples ref(count + 1, 0xEE), fast(count + 1, 0xEE);
      const std::int64_t r =
          SynthesizeReference(SampleTarget{ref.data(), st.rate}, joined.data(), st.frequency, st.amplitude, st.unit);
      const std::int64_t f =
          SynthesizeMessage(SampleTarget{fast.data(), st.rate}, joined.data(), st.frequency, st.amplitude, st.unit);
      EXPECT_EQ(r, std::int64_t(count));
      EXPECT_EQ(f, std::int64_t(count));
      EXPECT_EQ(fast, ref) << "text \"" << text << "\" rate " << st.rate << " unit " << st.unit;
      EXPECT_EQ(fast[count], 0xEE);
    }
  }
}

TEST(SynthesizeMessage, EveryBurstStartsAtCentreAfterSilence) {
  char joined[64];
  JoinElements("TEST", joined);
  const auto count = static_cast<std::size_t>(CountSamples(joined, 60, 22050));
  Samples s(count);
  SynthesizeMessage(SampleTarget{s.data(), 22050}, joined, 800, 127, 60);
  // "TEST": dash, dot, dot dot dot, dash; every element starts after silence.
  std::size_t offset = 0;
  for (const char* p = joined; *p; ++p) {
    const std::size_t len = *p == '2' ? 3969 : 1323;
    if (*p != '0') {
      EXPECT_EQ(s[offset], 128);
      EXPECT_EQ(s[offset + len - 1], 128);
    } else {
      EXPECT_TRUE(std::all_of(s.begin() + std::ptrdiff_t(offset), s.begin() + std::ptrdiff_t(offset + len),
                              [](std::uint8_t v) { return v == 128; }));
    }
    offset += len;
  }
  EXPECT_EQ(offset, count);
}

}  // namespace
}  // namespace tonekey
