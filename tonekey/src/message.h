// Building the sample buffer of one StartCW message: the folded copy of the
// send text, the joined element string, the sample count, the buffer
// (GlobalAlloc), the synthesis and the noise. No device is involved.
#pragma once

#include <cstdint>

namespace tonekey {

struct Message {
  std::uint8_t* samples = nullptr;  // GlobalAlloc block, owned by the caller (GlobalFree)
  std::int32_t count = 0;           // samples in the message
  std::int32_t lengthMs = 0;        // count / rate * 1000, truncated
};

// Length in ms of count samples at rate: count / rate * 1000 in double
// precision, truncated; -1 when it does not fit in 32 bits.
std::int64_t LengthMs(std::int64_t count, std::int32_t rate);

// Builds the message for a send text whose arguments have passed StartCW's
// checks (unit = 6000 / speed). Returns TonekeyErrorNone and fills out, or
// TonekeyErrorLength when the sample count or the length in ms would not fit
// in 32 bits, or TonekeyErrorNoMem when memory runs out; on failure nothing
// stays allocated.
std::int32_t BuildMessage(const char* text, std::int32_t frequency, std::int32_t volume, std::int32_t unit,
                          std::int32_t signalPercent, std::int32_t rate, Message& out);

}  // namespace tonekey
