// Tone synthesis: 8-bit unsigned mono samples (128 the centre) for a joined
// element string, tone bursts with a click guard, silences and noise.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tonekey {

inline constexpr std::uint8_t kCentre = 128;

// Where the routines write: a sample buffer and the rate it plays at.
struct SampleTarget {
  std::uint8_t* samples;
  std::int32_t rate;
};

// Samples in a span of ms milliseconds: rate * ms / 1000, truncated. Wide, so
// that callers can refuse counts beyond 32 bits instead of overflowing.
constexpr std::int64_t SpanSamples(std::int32_t rate, std::int64_t ms) {
  return static_cast<std::int64_t>(rate) * ms / 1000;
}

// Sample count of a joined element string at the given unit (ms): one unit
// for "0" and "1", three units (truncated once) for "2", nothing for any
// other character. Wide; the sum stops growing once it passes INT32_MAX.
std::int64_t CountSamples(const char* joined, std::int32_t unit, std::int32_t rate);

// One tone burst of count samples at phase 0:
// 128 + trunc(A * sin(6.283184 / period * i)), then the click guard: of the
// last 100 samples (at most count), the latest within 119..137 is kept and
// every sample after it set to 128. A burst of 0 samples writes nothing.
void WriteBurst(std::uint8_t* out, std::int32_t count, std::int32_t period, std::int32_t amplitude);

// Tone burst of duration ms at target.samples + offset; period = rate / frequency.
// Returns the samples written.
std::int32_t WriteTone(const SampleTarget& target, std::int32_t frequency, std::int32_t amplitude,
                       std::int32_t duration, std::int32_t offset);

// Silence (128) of duration ms at target.samples + offset; returns the samples written.
std::int32_t WriteSilence(const SampleTarget& target, std::int32_t duration, std::int32_t offset);

// Adds noise to the first count samples, seeded from the calendar clock in
// whole seconds. Signal percent 100 changes nothing.
void AddNoise(std::uint8_t* samples, double signalPercent, std::int32_t volume, std::int32_t count);

// AddNoise with the seed given.
void AddNoiseSeeded(std::uint8_t* samples, double signalPercent, std::int32_t volume, std::int32_t count,
                    std::int32_t seed);

// The per-sample synthesis walk: WriteTone / WriteSilence for every element
// in order. Returns the samples written (CountSamples of joined).
std::int64_t SynthesizeReference(const SampleTarget& target, const char* joined, std::int32_t frequency,
                                 std::int32_t amplitude, std::int32_t unit);

// The same samples, assembled: the dot and the dash burst are each computed
// once and copied, silences are filled in runs. Byte-identical to
// SynthesizeReference. Returns the samples written.
std::int64_t SynthesizeMessage(const SampleTarget& target, const char* joined, std::int32_t frequency,
                               std::int32_t amplitude, std::int32_t unit);

}  // namespace tonekey
