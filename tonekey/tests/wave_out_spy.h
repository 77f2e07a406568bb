// What the wave-out layer saw when tonekey closed a device. The test program
// is linked with ld's --wrap for waveOutWrite and waveOutClose (see
// CMakeLists.txt), so tonekey's calls of these two pass through this spy,
// which notes the header written to each device and, at its close, that
// header's flags and the timer periods begun, then calls the real function.
#pragma once

#include <vector>

#include "winmm/winmm.h"

namespace tonekey_test::spy {

struct Close {
  winmm::DWORD headerFlags;  // flags of the header last written to the device
  int timerPeriods;          // winmm::test::ActiveTimerPeriods() at the close
};

// Closes of devices that had a header written, since the last ClearCloses.
std::vector<Close> Closes();
void ClearCloses();

}  // namespace tonekey_test::spy
