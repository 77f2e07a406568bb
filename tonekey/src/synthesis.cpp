/*
 * Turns a joined element string into 8-bit samples by two routes that must agree byte for byte: a
 * plain walk that computes each element, and a faster one that copies repeated bursts. Both place
 * elements at a running offset and leave the tone's shape to WriteBurst. The buffer must already
 * hold CountSamples samples, since the writers check no bounds. Noise is a separate step that
 * changes samples in place.
 */
#include "synthesis.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

namespace tonekey {
namespace {

constexpr double kTwoPi = 6.283184;  // the tone's own constant, slightly below 2 pi
constexpr std::int32_t kGuardSpan = 100;
constexpr int kGuardLow = 119;
constexpr int kGuardHigh = 137;
constexpr std::int64_t kCountLimit = std::numeric_limits<std::int32_t>::max();

}  // namespace

std::int64_t CountSamples(const char* joined, std::int32_t unit, std::int32_t rate) {
  const std::int64_t one = SpanSamples(rate, unit);
  // Truncated once over the whole span, not 3 * one: at 22050 Hz and 7 ms, one is 154 but three is
  // 463, not 462. The writers truncate the same way, so count and output agree.
  const std::int64_t three = SpanSamples(rate, 3 * static_cast<std::int64_t>(unit));
  std::int64_t total = 0;
  // The sum may end just above the limit, which lets a caller see that it does not fit, and
  // stopping there keeps the 64-bit total from overflowing.
  for (const char* p = joined; *p && total <= kCountLimit; ++p) {
    if (*p == '0' || *p == '1') {
      total += one;
    } else if (*p == '2') {
      total += three;
    }
  }
  return total;
}

void WriteBurst(std::uint8_t* out, std::int32_t count, std::int32_t period, std::int32_t amplitude) {
  const double step = kTwoPi / period;
  const double a = amplitude;
  for (std::int32_t i = 0; i < count; ++i) {
    out[i] = static_cast<std::uint8_t>(kCentre + static_cast<int>(a * std::sin(step * i)));
  }
  const std::int32_t look = count < kGuardSpan ? count : kGuardSpan;
  // Scans backwards so that the step into the following silence is at most 9. With count 1323,
  // period 27 and amplitude 64, the last sample is 114; the first in range is the 13th from the
  // end, 121, and the 12 after it become 128. With none in range the burst stays as computed.
  for (std::int32_t j = 1; j <= look; ++j) {
    const int v = out[count - j];
    if (v >= kGuardLow && v <= kGuardHigh) {
      std::memset(out + count - j + 1, kCentre, static_cast<std::size_t>(j - 1));
      break;
    }
  }
}

std::int32_t WriteTone(const SampleTarget& target, std::int32_t frequency, std::int32_t amplitude,
                       std::int32_t duration, std::int32_t offset) {
  const auto count = static_cast<std::int32_t>(SpanSamples(target.rate, duration));
  WriteBurst(target.samples + offset, count, target.rate / frequency, amplitude);
  return count;
}

std::int32_t WriteSilence(const SampleTarget& target, std::int32_t duration, std::int32_t offset) {
  const auto count = static_cast<std::int32_t>(SpanSamples(target.rate, duration));
  if (count > 0) std::memset(target.samples + offset, kCentre, static_cast<std::size_t>(count));
  return count;
}

void AddNoiseSeeded(std::uint8_t* samples, double signalPercent, std::int32_t volume, std::int32_t count,
                    std::int32_t seed) {
  if (signalPercent == 100.0) return;
  const double x = 1.0 - signalPercent / 100.0;
  // Volume 64 at 90 percent gives 12.8 and 6.4, cut to span 12 and half 6, so the noise runs from
  // -6 to 5.
  const auto span = static_cast<std::int32_t>(2.0 * (volume * x));
  const auto half = static_cast<std::int32_t>(volume * x);
  // A span of 0 (2 * v * x below 1, so half is 0 too) leaves no room for the
  // modulus: no noise.
  if (span <= 0) return;
  auto s = static_cast<std::uint32_t>(seed);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint32_t state = s * 214013u + 2531011u;
    const auto r = static_cast<std::int32_t>((state >> 16) & 0x7FFFu);
    samples[i] = static_cast<std::uint8_t>(samples[i] + r % span - half);
    // (seed * 7 * 13) / 29 in wrapping 32-bit signed arithmetic.
    const auto product = static_cast<std::int32_t>(s * 7u * 13u);
    // The division must be signed: a product with its top bit set is negative and gives another
    // seed than unsigned division would. Starting from 1, the seeds go on with 3 and 9.
    s = static_cast<std::uint32_t>(product / 29);
  }
}

void AddNoise(std::uint8_t* samples, double signalPercent, std::int32_t volume, std::int32_t count) {
  // Calls within the same second get the same seed and so the same noise.
  const auto seed = static_cast<std::int32_t>(std::time(nullptr));
  AddNoiseSeeded(samples, signalPercent, volume, count, seed);
}

std::int64_t SynthesizeReference(const SampleTarget& target, const char* joined, std::int32_t frequency,
                                 std::int32_t amplitude, std::int32_t unit) {
  std::int32_t offset = 0;
  for (const char* p = joined; *p; ++p) {
    switch (*p) {
      case '1':
        offset += WriteTone(target, frequency, amplitude, unit, offset);
        break;
      case '2':
        offset += WriteTone(target, frequency, amplitude, 3 * unit, offset);
        break;
      case '0':
        offset += WriteSilence(target, unit, offset);
        break;
      default:
        break;
    }
  }
  return offset;
}

std::int64_t SynthesizeMessage(const SampleTarget& target, const char* joined, std::int32_t frequency,
                               std::int32_t amplitude, std::int32_t unit) {
  const auto one = static_cast<std::size_t>(SpanSamples(target.rate, unit));
  const auto three = static_cast<std::size_t>(SpanSamples(target.rate, 3 * static_cast<std::int64_t>(unit)));
  const std::int32_t period = target.rate / frequency;
  std::uint8_t* const base = target.samples;

  // Every dot is the same burst, and so is every dash: the first of each is
  // computed in place and the later ones are copied from it.
  std::size_t offset = 0;
  // SIZE_MAX means not written yet, as 0 is a real offset. A dash cannot be built from the dot,
  // whose tail the guard may have flattened.
  std::size_t firstDot = SIZE_MAX;
  std::size_t firstDash = SIZE_MAX;
  std::size_t silenceStart = 0;
  std::size_t silence = 0;
  auto flushSilence = [&] {
    if (silence) std::memset(base + silenceStart, kCentre, silence);
    silence = 0;
  };
  auto tone = [&](std::size_t length, std::size_t& first) {
    flushSilence();
    if (first == SIZE_MAX) {
      WriteBurst(base + offset, static_cast<std::int32_t>(length), period, amplitude);
      first = offset;
    } else if (length) {
      std::memcpy(base + offset, base + first, length);
    }
    offset += length;
  };

  for (const char* p = joined; *p; ++p) {
    switch (*p) {
      case '1':
        tone(one, firstDot);
        break;
      case '2':
        tone(three, firstDash);
        break;
      case '0':
        if (!silence) silenceStart = offset;
        silence += one;
        offset += one;
        break;
      default:
        break;
    }
  }
  // A string ending in '0' still has its last run pending here.
  flushSilence();
  return static_cast<std::int64_t>(offset);
}

}  // namespace tonekey
