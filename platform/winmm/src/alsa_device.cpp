// ALSA backend: not yet available.
#include "device.h"

namespace winmm::detail {

std::shared_ptr<Device> MakeAlsaDevice(const WAVEFORMATEX&, WaveOutCallback, DWORD_PTR,
                                       const test::Faults&) {
  return nullptr;
}

}  // namespace winmm::detail
