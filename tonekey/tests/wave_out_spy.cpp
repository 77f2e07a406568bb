#include "wave_out_spy.h"

#include <map>
#include <mutex>

#include "winmm/test_device.h"

using winmm::HWAVEOUT;
using winmm::MMRESULT;
using winmm::UINT;
using winmm::WAVEHDR;

// The real functions and their wrappers, under the linker's names for
// winmm::waveOutWrite(HWAVEOUT, WAVEHDR*, UINT) and winmm::waveOutClose(HWAVEOUT).
MMRESULT RealWrite(HWAVEOUT, WAVEHDR*, UINT) __asm__("__real__ZN5winmm12waveOutWriteEPNS_10HWAVEOUT__EPNS_7WAVEHDREj");
MMRESULT RealClose(HWAVEOUT) __asm__("__real__ZN5winmm12waveOutCloseEPNS_10HWAVEOUT__E");
MMRESULT SpyWrite(HWAVEOUT, WAVEHDR*, UINT) __asm__("__wrap__ZN5winmm12waveOutWriteEPNS_10HWAVEOUT__EPNS_7WAVEHDREj");
MMRESULT SpyClose(HWAVEOUT) __asm__("__wrap__ZN5winmm12waveOutCloseEPNS_10HWAVEOUT__E");

namespace {

struct Notes {
  std::mutex mutex;
  std::map<HWAVEOUT, WAVEHDR*> written;  // open devices with a header queued on them
  std::vector<tonekey_test::spy::Close> closes;
};

Notes& TheNotes() {
  static Notes* notes = new Notes;  // devices may close while static destructors run
  return *notes;
}

}  // namespace

MMRESULT SpyWrite(HWAVEOUT device, WAVEHDR* header, UINT size) {
  const MMRESULT result = RealWrite(device, header, size);
  if (result == winmm::MMSYSERR_NOERROR) {
    std::lock_guard<std::mutex> lock(TheNotes().mutex);
    TheNotes().written[device] = header;
  }
  return result;
}

MMRESULT SpyClose(HWAVEOUT device) {
  {
    Notes& notes = TheNotes();
    std::lock_guard<std::mutex> lock(notes.mutex);
    const auto it = notes.written.find(device);
    if (it != notes.written.end()) {
      // The caller has its header back (WOM_DONE came first), so reading it here does not race the device.
      notes.closes.push_back({it->second->dwFlags, winmm::test::ActiveTimerPeriods()});
      notes.written.erase(it);
    }
  }
  return RealClose(device);
}

namespace tonekey_test::spy {

std::vector<Close> Closes() {
  std::lock_guard<std::mutex> lock(TheNotes().mutex);
  return TheNotes().closes;
}

void ClearCloses() {
  std::lock_guard<std::mutex> lock(TheNotes().mutex);
  TheNotes().closes.clear();
}

}  // namespace tonekey_test::spy
