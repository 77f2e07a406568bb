// Fixed global memory blocks on the C heap.
#include <cstdlib>

#include "winmm/winmm.h"

namespace winmm {
namespace {

// No block this layer hands out is larger: a request beyond it is refused
// with null instead of being passed to the heap (4 GiB is already more than
// any sample buffer can address).
constexpr std::size_t kMaxBlock = std::size_t{1} << 32;

}  // namespace

HGLOBAL GlobalAlloc(UINT uFlags, std::size_t dwBytes) {
  // Only fixed blocks exist; GMEM_ZEROINIT is the one modifier understood.
  if ((uFlags & ~GMEM_ZEROINIT) != GMEM_FIXED) return nullptr;
  if (dwBytes > kMaxBlock) return nullptr;
  // A zero-byte request still gives a distinct block that GlobalFree accepts.
  const std::size_t bytes = dwBytes == 0 ? 1 : dwBytes;
  return (uFlags & GMEM_ZEROINIT) ? std::calloc(bytes, 1) : std::malloc(bytes);
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
  std::free(hMem);
  return nullptr;
}

}  // namespace winmm
