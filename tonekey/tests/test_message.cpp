#include "message.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "encoder.h"
#include "synthesis.h"
#include "winmm/winmm.h"

namespace tonekey {
namespace {

using Samples = std::vector<std::uint8_t>;

struct Built {
  std::int32_t code;
  Samples samples;
  std::int32_t lengthMs;
};

Built Build(const char* text, std::int32_t frequency, std::int32_t volume, std::int32_t speed,
            std::int32_t percent, std::int32_t rate = 22050) {
  Message m;
  const std::int32_t code = BuildMessage(text, frequency, volume, 6000 / speed, percent, rate, m);
  Built b{code, {}, m.lengthMs};
  if (code == 0) {
    b.samples.assign(m.samples, m.samples + m.count);
    winmm::GlobalFree(m.samples);
  }
  return b;
}

// The per-sample walk over the joined element string, with the noise of a given seed.
Samples Reference(const std::string& text, std::int32_t frequency, std::int32_t volume, std::int32_t speed,
                  std::int32_t percent, std::int32_t rate, std::int32_t seed) {
  std::vector<char> joined(JoinedBufferSize(text.c_str()));
  JoinElements(text.c_str(), joined.data());
  const std::int32_t unit = 6000 / speed;
  Samples s(static_cast<std::size_t>(CountSamples(joined.data(), unit, rate)));
  SynthesizeReference(SampleTarget{s.data(), rate}, joined.data(), frequency, volume * percent / 100, unit);
  AddNoiseSeeded(s.data(), percent, volume, static_cast<std::int32_t>(s.size()), seed);
  return s;
}

TEST(BuildMessage, OneDotAt20Wpm) {
  const Built b = Build("E", 800, 64, 100, 100);
  ASSERT_EQ(b.code, 0);
  EXPECT_EQ(b.samples.size(), 2646u);
  EXPECT_EQ(b.lengthMs, 120);
  EXPECT_EQ(b.samples, Reference("E", 800, 64, 100, 100, 22050, 0));
}

TEST(BuildMessage, StartSignal) {
  const Built b = Build("HR HR [\xCE\xDA] ", 800, 64, 100, 100);
  ASSERT_EQ(b.code, 0);
  EXPECT_EQ(b.samples.size(), 95256u);
  EXPECT_EQ(b.lengthMs, 4320);
}

TEST(BuildMessage, LowerCaseFoldsAndTextIsLeftAlone) {
  char text[] = "e abc\xB6\xDE";
  const std::string before = text;
  const Built lower = Build(text, 800, 64, 100, 100);
  EXPECT_EQ(std::string(text), before);
  const Built upper = Build("E ABC\xB6\xDE", 800, 64, 100, 100);
  EXPECT_EQ(lower.samples, upper.samples);
}

// Every byte but a to z sounds as itself: a fold of any other byte (a
// locale's Latin-1 letters, the bytes after "z") changes the message.
TEST(BuildMessage, FoldsOnlyAToZ) {
  for (int byte = 1; byte < 256; ++byte) {
    const char text[] = {'E', static_cast<char>(byte), 'E', '\0'};
    const char folded = static_cast<char>(byte >= 'a' && byte <= 'z' ? byte - 'a' + 'A' : byte);
    const Built b = Build(text, 800, 64, 3000, 100);
    ASSERT_EQ(b.code, 0);
    EXPECT_EQ(b.samples, Reference(std::string{'E', folded, 'E'}, 800, 64, 3000, 100, 22050, 0))
        << "byte 0x" << std::hex << byte;
  }
}

// Byte identity with the per-sample walk, noise included (the seed is the
// clock's second, so either side of the call is accepted).
TEST(BuildMessage, MatchesReferenceWalkWithNoise) {
  const struct {
    const char* text;
    std::int32_t frequency, volume, speed, percent, rate;
  } cases[] = {
      {"CQ DE JA1", 800, 64, 100, 100, 22050}, {"\xCA\xDF \xB6\xDE [\xD9\xD1]", 1500, 127, 25, 100, 22050},
      {"E", 800, 100, 100, 50, 22050},          {"SOS 73", 600, 127, 300, 1, 22050},
      {"PARIS", 2000, 90, 60, 75, 8000},        {"\xB2\xDB\xCA", 440, 40, 150, 99, 44100},
  };
  for (const auto& c : cases) {
    const auto t0 = static_cast<std::int32_t>(std::time(nullptr));
    const Built b = Build(c.text, c.frequency, c.volume, c.speed, c.percent, c.rate);
    const auto t1 = static_cast<std::int32_t>(std::time(nullptr));
    ASSERT_EQ(b.code, 0);
    const bool same = b.samples == Reference(c.text, c.frequency, c.volume, c.speed, c.percent, c.rate, t0) ||
                      b.samples == Reference(c.text, c.frequency, c.volume, c.speed, c.percent, c.rate, t1);
    EXPECT_TRUE(same) << "text \"" << c.text << "\" percent " << c.percent;
  }
}

TEST(BuildMessage, EmptyTextsGiveAnEmptyMessage) {
  for (const char* text : {"", "[]", "["}) {
    const Built b = Build(text, 800, 64, 100, 100);
    EXPECT_EQ(b.code, 0) << text;
    EXPECT_TRUE(b.samples.empty()) << text;
    EXPECT_EQ(b.lengthMs, 0);
  }
}

TEST(BuildMessage, CountsBeyond32BitsAreRefused) {
  const struct {
    const char* text;
    std::int32_t speed, rate;
  } cases[] = {
      {"T", 10, 1200000000},        // one dash: 2.16e9 samples
      {"E", 10, 2147483647},        // one dot and its gap: 2.58e9
      {"EEEEEEEEEE", 10, 200000000},  // 40 units of 1.2e8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Build(c.text, 1, 0, c.speed, 100, c.rate).code, -3) << c.text << " at " << c.rate;
  }
  // A length in ms beyond 32 bits (rate 2: one sample is 500 ms).
  const std::string many(1100000, 'E');
  EXPECT_EQ(Build(many.c_str(), 1, 0, 10, 100, 2).code, -3);
  EXPECT_EQ(LengthMs(4294967, 2), 2147483500);
  EXPECT_EQ(LengthMs(4294968, 2), -1);
}

}  // namespace
}  // namespace tonekey
