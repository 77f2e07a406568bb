/*
 * Turns a send text into a block of samples by way of two temporary strings, an upper-case copy
 * and its joined elements. The sample count taken from the joined string is checked before the
 * block is allocated, then tone and noise are written into it. The temporary strings free
 * themselves on every return, while the block passes to the caller.
 */
#include "message.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "encoder.h"
#include "synthesis.h"
#include "tonekey.h"
#include "winmm/winmm.h"

namespace tonekey {
namespace {

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};
using HeapText = std::unique_ptr<char, FreeDeleter>;

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

}  // namespace

std::int64_t LengthMs(std::int64_t count, std::int32_t rate) {
  const double ms = static_cast<double>(count) / rate * 1000.0;
  // A count that fits 32 bits can still fail here when rate is below 1000: 2147483647 samples at
  // rate 500 last about 4294967294 ms.
  if (!(ms < 2147483648.0)) return -1;
  return static_cast<std::int64_t>(ms);
}

std::int32_t BuildMessage(const char* text, std::int32_t frequency, std::int32_t volume, std::int32_t unit,
                          std::int32_t signalPercent, std::int32_t rate, Message& out) {
  // Folded copy: only a to z change; the caller's text is never touched.
  const std::size_t length = std::strlen(text);
  // The extra zeroed byte is the terminator, since the memcpy below leaves it out.
  HeapText copy(static_cast<char*>(std::calloc(length + 1, 1)));
  if (!copy) return TonekeyErrorNoMem;
  std::memcpy(copy.get(), text, length);
  for (char* p = copy.get(); *p; ++p) {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  }

  HeapText joined(static_cast<char*>(std::calloc(JoinedBufferSize(copy.get()), 1)));
  if (!joined) return TonekeyErrorNoMem;
  JoinElements(copy.get(), joined.get());
  copy.reset();

  const std::int64_t count = CountSamples(joined.get(), unit, rate);
  if (count > kInt32Max) return TonekeyErrorLength;
  const std::int64_t ms = LengthMs(count, rate);
  if (ms < 0) return TonekeyErrorLength;

  // An empty message still gets a block of its own, so that it plays (and
  // tears down) like any other.
  auto* samples = static_cast<std::uint8_t*>(
      winmm::GlobalAlloc(winmm::GMEM_FIXED | winmm::GMEM_ZEROINIT, count > 0 ? static_cast<std::size_t>(count) : 1));
  if (!samples) return TonekeyErrorNoMem;

  // Integer division truncates: volume 100 at 55 percent gives 55, volume 1 at 50 percent gives 0.
  const std::int32_t amplitude = volume * signalPercent / 100;
  SynthesizeMessage(SampleTarget{samples, rate}, joined.get(), frequency, amplitude, unit);
  AddNoise(samples, static_cast<double>(signalPercent), volume, static_cast<std::int32_t>(count));

  // Filled only after the last failure return, so a failed build leaves out untouched.
  out.samples = samples;
  out.count = static_cast<std::int32_t>(count);
  out.lengthMs = static_cast<std::int32_t>(ms);
  return TonekeyErrorNone;
}

}  // namespace tonekey
