// The playback state shared by the exports (caller's thread), the wave-out
// callback (the device's thread) and the teardown timer (the timer thread).
//
// One playback at a time: a start first claims it (one atomic phase, idle ->
// starting by compare-and-exchange), so of two starts that meet exactly one
// goes on. The start builds the buffer, opens the device with
// WaveOutProc, prepares and writes the one header and sets the busy flag.
// When the device is done with the buffer (its end, or StopCW's reset) the
// callback begins the 10 ms timer period and arms stage 1, which unprepares
// the header and closes the device; the close's WOM_CLOSE arms stage 2, which
// frees the buffer, ends the timer period and clears the busy flag. The
// callback only arms timers; every wave-out call of the teardown and every
// release runs on the timer thread.
#pragma once

#include "winmm/winmm.h"

namespace tonekey {

// Wave-out callback. Acts only on messages of the device that the current
// playback owns (its instance value), so a device released by a failed start
// never arms the teardown.
void WaveOutProc(winmm::HWAVEOUT hwo, winmm::UINT uMsg, winmm::DWORD_PTR dwInstance, winmm::DWORD_PTR dwParam1,
                 winmm::DWORD_PTR dwParam2);

// One-shot timer procedure; dwUser is the teardown stage, 1 or 2.
void TeardownTimerProc(winmm::UINT uTimerID, winmm::UINT uMsg, winmm::DWORD_PTR dwUser, winmm::DWORD_PTR dw1,
                       winmm::DWORD_PTR dw2);

}  // namespace tonekey
