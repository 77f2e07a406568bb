// Wave-out audio, one-shot multimedia timers and global memory blocks:
// the small set of these services that tonekey plays its messages with,
// built on ALSA and threads.
//
// Behaviour callers rely on:
//  - waveOutOpen opens the default output device and delivers WOM_OPEN,
//    WOM_DONE and WOM_CLOSE to the callback on the device's own thread.
//  - waveOutWrite queues a prepared header; the buffer plays once and the
//    device then sends WOM_DONE (with the header as first parameter).
//  - waveOutReset stops at once and hands a queued buffer back as done, so
//    WOM_DONE follows as after a natural end. When it returns the device no
//    longer reads the buffer (WHDR_DONE is set); WOM_DONE comes from the
//    device's thread. On a closed or unknown handle it returns
//    MMSYSERR_INVALHANDLE and does nothing.
//  - waveOutClose (after the buffer is done) releases the device and sends
//    WOM_CLOSE; closing with a buffer still queued gives WAVERR_STILLPLAYING.
//    WOM_CLOSE is sent by the device's thread as its last act, and
//    waveOutClose waits for that thread to end: once it has returned, the
//    callback is never entered again. (Called from inside the callback itself,
//    it cannot wait; the thread then ends as soon as that callback returns.)
//  - Handles are checked against the open devices, never dereferenced: any
//    call on a closed or stale handle gives MMSYSERR_INVALHANDLE, also when it
//    races with the close on another thread.
//  - timeSetEvent(TIME_ONESHOT) calls the procedure once, about uDelay ms
//    later, on the single timer thread, with the user value; timeKillEvent is
//    safe from inside the procedure (the timer has then already fired).
//    Procedures run with no lock of this layer held.
//  - GlobalAlloc(GMEM_ZEROINIT, n) gives a fixed zero-filled block or null
//    (also for a request above 4 GiB).
#pragma once

#include <cstddef>
#include <cstdint>

namespace winmm {

using UINT = std::uint32_t;
using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using DWORD_PTR = std::uintptr_t;
using MMRESULT = UINT;
using HGLOBAL = void*;

struct HWAVEOUT__;
using HWAVEOUT = HWAVEOUT__*;

struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};

struct WAVEHDR {
  char* lpData;
  DWORD dwBufferLength;
  DWORD dwBytesRecorded;
  DWORD_PTR dwUser;
  DWORD dwFlags;
  DWORD dwLoops;
  WAVEHDR* lpNext;
  DWORD_PTR reserved;
};

// Callback signatures.
using WaveOutCallback = void (*)(HWAVEOUT hwo, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1,
                                 DWORD_PTR dwParam2);
using TimerCallback = void (*)(UINT uTimerID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1, DWORD_PTR dw2);

inline constexpr UINT WAVE_MAPPER = 0xFFFFFFFFu;
inline constexpr WORD WAVE_FORMAT_PCM = 1;
inline constexpr DWORD CALLBACK_FUNCTION = 0x00030000u;

inline constexpr UINT WOM_OPEN = 0x3BB;
inline constexpr UINT WOM_CLOSE = 0x3BC;
inline constexpr UINT WOM_DONE = 0x3BD;

inline constexpr DWORD WHDR_DONE = 0x00000001u;
inline constexpr DWORD WHDR_PREPARED = 0x00000002u;
inline constexpr DWORD WHDR_INQUEUE = 0x00000010u;

inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT WAVERR_BADFORMAT = 32;
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;

inline constexpr UINT TIME_ONESHOT = 0x0000;
inline constexpr MMRESULT TIMERR_NOERROR = 0;
inline constexpr MMRESULT TIMERR_NOCANDO = 97;

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;

MMRESULT waveOutOpen(HWAVEOUT* phwo, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback,
                     DWORD_PTR dwInstance, DWORD fdwOpen);
MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveOutReset(HWAVEOUT hwo);
MMRESULT waveOutClose(HWAVEOUT hwo);

UINT timeSetEvent(UINT uDelay, UINT uResolution, TimerCallback fptc, DWORD_PTR dwUser, UINT fuEvent);
MMRESULT timeKillEvent(UINT uTimerID);
MMRESULT timeBeginPeriod(UINT uPeriod);
MMRESULT timeEndPeriod(UINT uPeriod);

HGLOBAL GlobalAlloc(UINT uFlags, std::size_t dwBytes);
HGLOBAL GlobalFree(HGLOBAL hMem);

}  // namespace winmm
