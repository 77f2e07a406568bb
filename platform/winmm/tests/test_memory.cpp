// Fixed global memory blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "winmm/winmm.h"

using namespace winmm;

namespace {

TEST(GlobalMemory, ZeroFilledBlocksOfEverySize) {
  // Zero bytes must still give a non-null pointer that GlobalFree accepts; the write to the last
  // byte is skipped then, because n - 1 would wrap.
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{2646}, std::size_t{1} << 20}) {
    SCOPED_TRACE(n);
    auto* p = static_cast<std::uint8_t*>(GlobalAlloc(GMEM_ZEROINIT, n));
    ASSERT_NE(p, nullptr);
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(p[i], 0u) << i;
    if (n > 0) p[n - 1] = 0xff;  // the whole block is usable
    EXPECT_EQ(GlobalFree(p), nullptr);
  }
}

TEST(GlobalMemory, AbsurdSizesGiveNull) {
  // The last size, 1 << 40, is 1 TiB: it fits a 64-bit size_t, so it must be refused for its size
  // alone, with no arithmetic overflow to give it away.
  for (std::size_t n : {std::numeric_limits<std::size_t>::max(), std::numeric_limits<std::size_t>::max() / 2,
                        std::size_t{1} << 40}) {
    EXPECT_EQ(GlobalAlloc(GMEM_ZEROINIT, n), nullptr) << n;
  }
}

TEST(GlobalMemory, FreeOfNullIsHarmless) { EXPECT_EQ(GlobalFree(nullptr), nullptr); }

}  // namespace
