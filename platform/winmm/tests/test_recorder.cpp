// Wave-out behaviour on the recording device.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include "listener.h"
#include "winmm/test_device.h"
#include "winmm/winmm.h"

using namespace winmm;
using namespace std::chrono_literals;
using winmm_test::Format8Mono;
using winmm_test::HeaderFor;
using winmm_test::Listener;

namespace {

using Clock = std::chrono::steady_clock;

// Byte i is i * 7 + i / 251 modulo 256. The first term alone would repeat every 256 bytes; the
// second breaks that, so byte 0 is 0 while byte 256 is 1792 + 1 = 1793, which is 1. Played data
// that had lost or repeated a block of 256 bytes would therefore not compare equal.
std::vector<std::uint8_t> Pattern(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

// Waits (bounded) until every device is released.
bool AllReleased() {
  // 500 sleeps of 10 ms bound the wait to about 5 s. The count is read once more after the loop,
  // so a release during the last sleep still counts.
  for (int i = 0; i < 500 && test::OpenDeviceCount() != 0; ++i) std::this_thread::sleep_for(10ms);
  return test::OpenDeviceCount() == 0;
}

// The backend, the faults and the recordings are shared by the whole process, so each test begins
// with a reset. GoogleTest builds a new fixture object for each test, which gives each one an
// empty listener.
class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override { winmm_test::ResetTestDevice(test::Backend::Recorder); }
  void TearDown() override {
    // Runs even after a failed ASSERT has ended the test early, so an injected fault cannot reach
    // the next test's opens.
    test::InjectFaults({});
    EXPECT_TRUE(AllReleased());
  }

  // Opens the default device for 8-bit mono, where one byte is one sample: a buffer's length
  // divided by the rate is its playing time in seconds. The format is a local, so its address is
  // good only during the call.
  MMRESULT Open(HWAVEOUT* h, DWORD rate = 22050) {
    const WAVEFORMATEX fmt = Format8Mono(rate);
    return waveOutOpen(h, WAVE_MAPPER, &fmt, listener.CallbackAddress(), listener.Instance(),
                       CALLBACK_FUNCTION);
  }

  // Destroyed after TearDown has run, so it still exists while AllReleased waits for devices that
  // may yet report to it.
  Listener listener;
};

TEST_F(RecorderTest, PlaysAtRealPaceAndRecordsTheBytes) {
  std::vector<std::uint8_t> bytes = Pattern(2205);  // 100 ms at 22050
  WAVEHDR header = HeaderFor(bytes);
  HWAVEOUT h = nullptr;
  ASSERT_EQ(Open(&h), MMSYSERR_NOERROR);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(test::OpenDeviceCount(), 1u);
  ASSERT_EQ(waveOutPrepareHeader(h, &header, sizeof header), MMSYSERR_NOERROR);
  EXPECT_TRUE(header.dwFlags & WHDR_PREPARED);

  const Clock::time_point start = Clock::now();
  ASSERT_EQ(waveOutWrite(h, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_TRUE(listener.WaitFor(WOM_DONE));
  const auto took = Clock::now() - start;
  // The buffer lasts 2205 / 22050 s = 100 ms, and the lower bound allows 10 ms of slack. The upper
  // bound is wide so that a busy machine does not fail the test.
  EXPECT_GE(took, 90ms);
  EXPECT_LT(took, 5s);
  // The mask leaves out WHDR_PREPARED, which stays set until the header is unprepared: done must
  // be set and in-queue clear.
  EXPECT_EQ(header.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);

  EXPECT_EQ(waveOutUnprepareHeader(h, &header, sizeof header), MMSYSERR_NOERROR);
  EXPECT_FALSE(header.dwFlags & WHDR_PREPARED);
  ASSERT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  EXPECT_EQ(test::OpenDeviceCount(), 0u);

  // Every message came on the device's thread, WOM_DONE with the header.
  const auto messages = listener.Messages();
  // Read without waiting, so WOM_CLOSE must have been delivered by the time waveOutClose returns.
  // It is an ASSERT because messages[1] is used next.
  ASSERT_EQ(listener.Kinds(), (std::vector<UINT>{WOM_OPEN, WOM_DONE, WOM_CLOSE}));
  EXPECT_EQ(messages[1].param1, reinterpret_cast<DWORD_PTR>(&header));
  for (const auto& m : messages) EXPECT_NE(m.thread, std::this_thread::get_id());

  const auto recordings = test::Recordings();
  ASSERT_EQ(recordings.size(), 1u);
  // The whole buffer was played and nothing after it: the comparison covers the length as well as
  // the bytes.
  EXPECT_EQ(recordings[0].played, bytes);
  EXPECT_EQ(recordings[0].queuedBytes, bytes.size());
  EXPECT_EQ(recordings[0].format.nSamplesPerSec, 22050u);
  EXPECT_FALSE(recordings[0].reset);
  EXPECT_TRUE(recordings[0].closed);
  EXPECT_EQ(recordings[0].messages, (std::vector<UINT>{WOM_OPEN, WOM_DONE, WOM_CLOSE}));
}

TEST_F(RecorderTest, PaceFollowsTheFormatRate) {
  // At 22050 the same 1600 bytes would last only about 73 ms, so a device that ignored the
  // format's rate would miss the 190 ms bound below.
  std::vector<std::uint8_t> bytes = Pattern(1600);  // 200 ms at 8000
  WAVEHDR header = HeaderFor(bytes);
  HWAVEOUT h = nullptr;
  ASSERT_EQ(Open(&h, 8000), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutPrepareHeader(h, &header, sizeof header), MMSYSERR_NOERROR);
  const Clock::time_point start = Clock::now();
  ASSERT_EQ(waveOutWrite(h, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_TRUE(listener.WaitFor(WOM_DONE));
  EXPECT_GE(Clock::now() - start, 190ms);
  ASSERT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  // at(0) throws when there is no recording, which fails the test instead of reading past the end
  // of an empty vector.
  EXPECT_EQ(test::Recordings().at(0).played, bytes);
}

// At waveOutClose the recording notes the flags this layer last gave the
// header written last and the timer periods then active. The header may be
// gone by then: the device never reads it after handing it back.
TEST_F(RecorderTest, RecordsTheHeaderFlagsAndTimerPeriodsAtClose) {
  // Each row says whether a buffer is written and then unprepared, how many timer periods are
  // active during the close, and which flags the recording must show. With nothing written there
  // is no last header, so the flags are 0.
  const struct {
    const char* name;
    bool write, unprepare;
    int periods;
    DWORD flags;
  } cases[] = {
      {"unprepared before the close", true, true, 1, WHDR_DONE},
      {"still prepared at the close", true, false, 0, WHDR_PREPARED | WHDR_DONE},
      {"nothing written", false, false, 2, 0},
  };
  for (const auto& c : cases) {
    // Done for each row, because the checks below want exactly one recording and read its first
    // entry.
    winmm_test::ResetTestDevice(test::Backend::Recorder);
    // A listener for this row alone: a WOM_DONE left from the row before would end the wait below
    // too early.
    Listener heard;
    std::vector<std::uint8_t> bytes = Pattern(441);
    // On the heap, so that the header can be freed before the close.
    auto header = std::make_unique<WAVEHDR>(HeaderFor(bytes));
    HWAVEOUT h = nullptr;
    ASSERT_EQ(winmm_test::OpenFor(heard, &h), MMSYSERR_NOERROR) << c.name;
    if (c.write) {
      ASSERT_EQ(waveOutPrepareHeader(h, header.get(), sizeof *header), MMSYSERR_NOERROR) << c.name;
      ASSERT_EQ(waveOutWrite(h, header.get(), sizeof *header), MMSYSERR_NOERROR) << c.name;
      ASSERT_TRUE(heard.WaitFor(WOM_DONE)) << c.name;
      if (c.unprepare) {
        ASSERT_EQ(waveOutUnprepareHeader(h, header.get(), sizeof *header), MMSYSERR_NOERROR) << c.name;
      }
    }
    // What the caller does to its header once it has it back is not the layer's.
    header->dwFlags |= WHDR_INQUEUE;
    header.reset();
    // The periods are begun just before the close and ended just after it, so they are active
    // while it notes them and do not add to the next row's count. The check is on the absolute
    // number, so none may be active beforehand.
    for (int i = 0; i < c.periods; ++i) timeBeginPeriod(10);
    ASSERT_EQ(waveOutClose(h), MMSYSERR_NOERROR) << c.name;
    for (int i = 0; i < c.periods; ++i) timeEndPeriod(10);
    const auto recordings = test::Recordings();
    ASSERT_EQ(recordings.size(), 1u) << c.name;
    EXPECT_TRUE(recordings[0].closeBegun) << c.name;
    EXPECT_EQ(recordings[0].headerFlagsAtClose, c.flags) << c.name;
    EXPECT_EQ(recordings[0].timerPeriodsAtClose, c.periods) << c.name;
  }
}

TEST_F(RecorderTest, ResetHalfWayKeepsThePrefixAndReportsDoneAtOnce) {
  std::vector<std::uint8_t> bytes = Pattern(22050 * 5);  // 5 s
  WAVEHDR header = HeaderFor(bytes);
  HWAVEOUT h = nullptr;
  ASSERT_EQ(Open(&h), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutPrepareHeader(h, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(h, &header, sizeof header), MMSYSERR_NOERROR);
  // Waits until 2205 bytes, 100 ms of the 5 s, have been played, so the calls below meet a buffer
  // that has begun and is far from its end.
  ASSERT_TRUE(winmm_test::WaitPlayed(22050 / 10)) << "the buffer does not play";

  // Queued buffers cannot be released yet.
  EXPECT_EQ(waveOutClose(h), WAVERR_STILLPLAYING);
  // The refusal must leave the buffer queued and playing: the reset below still has to hand it
  // back, and the same call succeeds after that.
  EXPECT_EQ(waveOutUnprepareHeader(h, &header, sizeof header), WAVERR_STILLPLAYING);

  const Clock::time_point reset = Clock::now();
  ASSERT_EQ(waveOutReset(h), MMSYSERR_NOERROR);
  // The buffer is handed back when the reset returns.
  EXPECT_EQ(header.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  ASSERT_TRUE(listener.WaitFor(WOM_DONE));
  // About 4.9 s of sound were left, so a WOM_DONE within 2 s can come only from the reset and not
  // from the buffer's natural end.
  EXPECT_LT(Clock::now() - reset, 2s);
  // A second reset finds nothing to hand back.
  EXPECT_EQ(waveOutReset(h), MMSYSERR_NOERROR);

  EXPECT_EQ(waveOutUnprepareHeader(h, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  // One WOM_DONE although there were two resets: a buffer is reported once.
  EXPECT_EQ(listener.Kinds(), (std::vector<UINT>{WOM_OPEN, WOM_DONE, WOM_CLOSE}));

  const auto rec = test::Recordings().at(0);
  EXPECT_TRUE(rec.reset);
  EXPECT_GT(rec.played.size(), 22050u / 20);  // at least ~50 ms played
  // Half the buffer is 55125 bytes, or 2.5 s. The reset came after about 100 ms, so more than that
  // would mean playing went on after it.
  EXPECT_LT(rec.played.size(), bytes.size() / 2);
  EXPECT_TRUE(std::equal(rec.played.begin(), rec.played.end(), bytes.begin()));
}

TEST_F(RecorderTest, BuffersPlayInWriteOrderAndResetHandsBackAll) {
  // At 22050, a and b last 20 ms each, c lasts 5 s and d under 5 ms. The different contents show
  // which buffer a played byte came from.
  std::vector<std::uint8_t> a = Pattern(441), b(441, 0x55), c(22050 * 5, 0x66), d(100, 0x77);
  WAVEHDR ha = HeaderFor(a), hb = HeaderFor(b), hc = HeaderFor(c), hd = HeaderFor(d);
  HWAVEOUT h = nullptr;
  ASSERT_EQ(Open(&h), MMSYSERR_NOERROR);
  // All four are queued in one go. c is long enough that d is still waiting behind it when the
  // reset comes.
  for (WAVEHDR* x : {&ha, &hb, &hc, &hd}) {
    ASSERT_EQ(waveOutPrepareHeader(h, x, sizeof *x), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(h, x, sizeof *x), MMSYSERR_NOERROR);
  }
  // Writing a header that is queued already is refused.
  EXPECT_EQ(waveOutWrite(h, &hd, sizeof hd), WAVERR_STILLPLAYING);
  // a and b are done, c is playing.
  ASSERT_TRUE(winmm_test::WaitPlayed(a.size() + b.size() + 441)) << "the buffers do not play";
  ASSERT_EQ(waveOutReset(h), MMSYSERR_NOERROR);
  // Buffers that ended by themselves, the one cut short and the one that had not begun must all
  // look the same to their owner.
  for (WAVEHDR* x : {&ha, &hb, &hc, &hd}) EXPECT_EQ(x->dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  ASSERT_EQ(waveOutClose(h), MMSYSERR_NOERROR);

  const auto messages = listener.Messages();
  // One WOM_OPEN, four WOM_DONE and one WOM_CLOSE. It is an ASSERT because the entries up to
  // messages[5] are indexed below.
  ASSERT_EQ(messages.size(), 6u);
  EXPECT_EQ(messages[0].message, WOM_OPEN);
  const WAVEHDR* order[] = {&ha, &hb, &hc, &hd};
  // Message 0 is WOM_OPEN, so the buffer at place i is reported by message i + 1. The order must
  // be that of the writes, also for the buffers the reset handed back.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(messages[i + 1].message, WOM_DONE);
    EXPECT_EQ(messages[i + 1].param1, reinterpret_cast<DWORD_PTR>(order[i])) << i;
  }
  EXPECT_EQ(messages[5].message, WOM_CLOSE);

  const auto rec = test::Recordings().at(0);
  // Counts what was accepted, played or not: 441 + 441 + 110250 + 100 = 111232. The refused second
  // write of d must not add to it.
  EXPECT_EQ(rec.queuedBytes, a.size() + b.size() + c.size() + d.size());
  // Also keeps the subtraction below from wrapping: the played size has to exceed the 882 bytes of
  // a and b.
  ASSERT_GT(rec.played.size(), a.size() + b.size());
  EXPECT_LT(rec.played.size(), a.size() + b.size() + c.size());
  std::vector<std::uint8_t> expected = a;
  expected.insert(expected.end(), b.begin(), b.end());
  // Here expected already holds a and b, so the difference is how much of c was played: with 1323
  // bytes played, 1323 - 882 = 441.
  expected.insert(expected.end(), c.begin(), c.begin() + (rec.played.size() - expected.size()));
  EXPECT_EQ(rec.played, expected);
}

TEST_F(RecorderTest, CallsOnAClosedOrUnknownHandleAreRefused) {
  std::vector<std::uint8_t> bytes = Pattern(100);
  WAVEHDR header = HeaderFor(bytes);
  HWAVEOUT h = nullptr;
  ASSERT_EQ(Open(&h), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  // A value that no open returned. It has to be refused by looking it up, since following it as a
  // pointer could crash.
  const HWAVEOUT unknown = reinterpret_cast<HWAVEOUT>(std::uintptr_t{0xdeadbeef});
  // The closed handle comes first: closing must make it invalid for every call, a second close
  // included.
  for (HWAVEOUT bad : {h, HWAVEOUT{nullptr}, unknown}) {
    EXPECT_EQ(waveOutReset(bad), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutPrepareHeader(bad, &header, sizeof header), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutWrite(bad, &header, sizeof header), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutUnprepareHeader(bad, &header, sizeof header), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutClose(bad), MMSYSERR_INVALHANDLE);
  }
  // A refused prepare or write must leave the header untouched; WHDR_PREPARED here would mean the
  // handle was checked too late.
  EXPECT_EQ(header.dwFlags, 0u);
  EXPECT_EQ(listener.Kinds(), (std::vector<UINT>{WOM_OPEN, WOM_CLOSE}));
}

TEST_F(RecorderTest, HeaderRules) {
  std::vector<std::uint8_t> bytes = Pattern(100);
  WAVEHDR header = HeaderFor(bytes);
  HWAVEOUT h = nullptr;
  ASSERT_EQ(Open(&h), MMSYSERR_NOERROR);
  // The order is fixed as prepare, then write. The refusal must not queue anything, which the byte
  // count at the end confirms.
  EXPECT_EQ(waveOutWrite(h, &header, sizeof header), WAVERR_UNPREPARED);
  EXPECT_EQ(waveOutPrepareHeader(h, nullptr, sizeof header), MMSYSERR_INVALPARAM);
  // One byte short of the structure is enough to be refused. The header stays unprepared, which
  // the next call relies on.
  EXPECT_EQ(waveOutPrepareHeader(h, &header, sizeof header - 1), MMSYSERR_INVALPARAM);
  // Unpreparing a header that was never prepared is harmless.
  EXPECT_EQ(waveOutUnprepareHeader(h, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  EXPECT_EQ(test::Recordings().at(0).queuedBytes, 0u);
}

TEST_F(RecorderTest, EmptyBufferIsDoneAtOnce) {
  // No data pointer and a length of 0. The buffer must still be accepted and reported by WOM_DONE,
  // or a caller that waits for that message would wait for ever.
  WAVEHDR header{};
  HWAVEOUT h = nullptr;
  ASSERT_EQ(Open(&h), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutPrepareHeader(h, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(h, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_TRUE(listener.WaitFor(WOM_DONE));
  ASSERT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  EXPECT_TRUE(test::Recordings().at(0).played.empty());
}

TEST_F(RecorderTest, OpenRefusesBadArguments) {
  const WAVEFORMATEX good = Format8Mono(22050);
  // Takes a copy of the good format, lets the given function alter it and returns it, so the rows
  // do not affect one another.
  auto with = [&](auto change) {
    WAVEFORMATEX f = good;
    change(f);
    return f;
  };
  struct Case {
    const char* what;
    WAVEFORMATEX format;
    UINT device;
    DWORD flags;
    MMRESULT expected;
  };
  // Each row carries the exact error it expects. For 8-bit mono the block align is 1 and the byte
  // rate equals the sample rate. The row with rate 0 clears both rates, so they still agree with
  // each other and the rate itself has to be the reason for the refusal.
  const Case cases[] = {
      {"not PCM", with([](auto& f) { f.wFormatTag = 2; }), WAVE_MAPPER, CALLBACK_FUNCTION, WAVERR_BADFORMAT},
      {"no channels", with([](auto& f) { f.nChannels = 0; }), WAVE_MAPPER, CALLBACK_FUNCTION, WAVERR_BADFORMAT},
      {"rate 0", with([](auto& f) { f.nSamplesPerSec = f.nAvgBytesPerSec = 0; }), WAVE_MAPPER,
       CALLBACK_FUNCTION, WAVERR_BADFORMAT},
      {"12 bits", with([](auto& f) { f.wBitsPerSample = 12; }), WAVE_MAPPER, CALLBACK_FUNCTION,
       WAVERR_BADFORMAT},
      {"block align", with([](auto& f) { f.nBlockAlign = 2; }), WAVE_MAPPER, CALLBACK_FUNCTION,
       WAVERR_BADFORMAT},
      {"byte rate", with([](auto& f) { f.nAvgBytesPerSec = 1; }), WAVE_MAPPER, CALLBACK_FUNCTION,
       WAVERR_BADFORMAT},
      {"device 3", good, 3, CALLBACK_FUNCTION, MMSYSERR_BADDEVICEID},
      {"window callback", good, WAVE_MAPPER, 0x00010000u, MMSYSERR_INVALFLAG},
  };
  for (const Case& c : cases) {
    // Starts as a non-null value, so the check below proves that a refused open sets the caller's
    // handle to null and does not merely leave it alone.
    HWAVEOUT h = reinterpret_cast<HWAVEOUT>(std::uintptr_t{1});
    EXPECT_EQ(waveOutOpen(&h, c.device, &c.format, listener.CallbackAddress(), 0, c.flags), c.expected)
        << c.what;
    EXPECT_EQ(h, nullptr) << c.what;
  }
  EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, &good, listener.CallbackAddress(), 0, CALLBACK_FUNCTION),
            MMSYSERR_INVALPARAM);
  // None of the refusals may leave a trace: no device, no recording and no message, not even
  // WOM_OPEN.
  EXPECT_EQ(test::OpenDeviceCount(), 0u);
  EXPECT_TRUE(test::Recordings().empty());
  EXPECT_TRUE(listener.Messages().empty());
}

TEST_F(RecorderTest, InjectedFaultsLeaveNothingOpen) {
  struct Case {
    const char* what;
    test::Faults faults;
    // Expected results of the three calls. A 0 stands in the columns of calls the row does not get
    // to: after a failed open neither is made, and after a failed prepare there is no write.
    MMRESULT open, prepare, write;
  };
  const Case cases[] = {
      {"open", {true, false, false}, MMSYSERR_ERROR, 0, 0},
      {"prepare", {false, true, false}, MMSYSERR_NOERROR, MMSYSERR_ERROR, 0},
      {"write", {false, false, true}, MMSYSERR_NOERROR, MMSYSERR_NOERROR, MMSYSERR_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Recordings outlive their devices, so without this at(0) below would show an earlier row's
    // device.
    test::ClearRecordings();
    test::InjectFaults(c.faults);
    std::vector<std::uint8_t> bytes = Pattern(100);
    WAVEHDR header = HeaderFor(bytes);
    // Per row, because the whole list of messages is compared at the end of the round.
    Listener local;
    const WAVEFORMATEX fmt = Format8Mono(22050);
    HWAVEOUT h = nullptr;
    ASSERT_EQ(waveOutOpen(&h, WAVE_MAPPER, &fmt, local.CallbackAddress(), local.Instance(),
                          CALLBACK_FUNCTION),
              c.open);
    // A failed open has nothing to close, so the row ends here once it is clear that no handle,
    // recording or device was left.
    if (c.open != MMSYSERR_NOERROR) {
      EXPECT_EQ(h, nullptr);
      EXPECT_TRUE(test::Recordings().empty());
      EXPECT_EQ(test::OpenDeviceCount(), 0u);
      continue;
    }
    EXPECT_EQ(waveOutPrepareHeader(h, &header, sizeof header), c.prepare);
    if (c.prepare == MMSYSERR_NOERROR) {
      EXPECT_EQ(waveOutWrite(h, &header, sizeof header), c.write);
    }
    // A failed write must not leave the header marked as queued, or its owner could not unprepare
    // it and free the buffer.
    EXPECT_FALSE(header.dwFlags & WHDR_INQUEUE);
    // Succeeds in both remaining rows: after the failed write the header is prepared, and after
    // the failed prepare this is the harmless unprepare of a header that never was.
    EXPECT_EQ(waveOutUnprepareHeader(h, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
    EXPECT_EQ(test::OpenDeviceCount(), 0u);
    // No WOM_DONE, because no buffer was ever accepted; the close must still work and report
    // itself.
    EXPECT_EQ(local.Kinds(), (std::vector<UINT>{WOM_OPEN, WOM_CLOSE}));
    EXPECT_TRUE(test::Recordings().at(0).played.empty());
  }
  // Clearing the faults makes opens work again.
  test::InjectFaults({});
  HWAVEOUT h = nullptr;
  ASSERT_EQ(Open(&h), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
}

TEST_F(RecorderTest, NoDeviceBackendRefusesEveryOpen) {
  // Replaces the Recorder backend that SetUp chose. The open must then fail with its own error,
  // MMSYSERR_NODRIVER, and leave the handle null.
  test::UseBackend(test::Backend::NoDevice);
  HWAVEOUT h = nullptr;
  EXPECT_EQ(Open(&h), MMSYSERR_NODRIVER);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(test::OpenDeviceCount(), 0u);
  EXPECT_TRUE(listener.Messages().empty());
}

TEST_F(RecorderTest, OpenDevicesKeepTheirBackend) {
  HWAVEOUT h = nullptr;
  ASSERT_EQ(Open(&h), MMSYSERR_NOERROR);
  // Switched after the open: the choice counts for opens to come, while this device must go on
  // playing and recording to its end.
  test::UseBackend(test::Backend::NoDevice);
  std::vector<std::uint8_t> bytes = Pattern(50);
  WAVEHDR header = HeaderFor(bytes);
  ASSERT_EQ(waveOutPrepareHeader(h, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(h, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_TRUE(listener.WaitFor(WOM_DONE));
  ASSERT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  EXPECT_EQ(test::Recordings().at(0).played, bytes);
}

// The pattern the library uses: WOM_DONE arms a timer whose procedure
// unprepares and closes the device on the timer thread; WOM_CLOSE arms a
// second one. Meanwhile another thread resets the handle, which may be
// closed under it.
struct Teardown {
  HWAVEOUT handle = nullptr;
  WAVEHDR header{};
  // 0 until the first timer has closed the device, 1 after that, 2 once the timer set by WOM_CLOSE
  // has run, which is what the test waits for.
  std::atomic<int> stage{0};
  std::atomic<bool> closeFailed{false};
};

void TeardownTimer(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR);

// Closes nothing itself but only arms timers, so that the close happens outside the device's
// callback. The instance value, the address of the Teardown, is passed on as the timer's user
// value.
void TeardownCallback(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR, DWORD_PTR) {
  if (message == WOM_DONE) timeSetEvent(10, 10, TeardownTimer, instance, TIME_ONESHOT);
  if (message == WOM_CLOSE) timeSetEvent(10, 10, TeardownTimer, instance, TIME_ONESHOT);
}

void TeardownTimer(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* t = reinterpret_cast<Teardown*>(user);
  // WOM_CLOSE may arrive while waveOutClose is still running, so the second timer can be armed
  // before stage is 1. The test relies on its procedure running after this one has returned;
  // otherwise it would see 0 and close again.
  if (t->stage.load() == 0) {
    waveOutUnprepareHeader(t->handle, &t->header, sizeof t->header);
    // Stored before the stage moves on, so a test that has seen stage 2 also sees a failed close.
    if (waveOutClose(t->handle) != MMSYSERR_NOERROR) t->closeFailed = true;
    t->stage = 1;
  } else {
    t->stage = 2;
  }
  // Uses the id and no longer t: as soon as stage is 2 the test may end its round and destroy the
  // Teardown.
  timeKillEvent(id);
}

TEST_F(RecorderTest, CloseFromTheTimerThreadWhileAnotherThreadResets) {
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    // The resets below may cut these 441 bytes short, so WOM_DONE comes from the buffer's end or
    // from a reset, whichever is first.
    std::vector<std::uint8_t> bytes = Pattern(22050 / 50);  // 20 ms
    Teardown t;
    t.header = HeaderFor(bytes);
    const WAVEFORMATEX fmt = Format8Mono(22050);
    ASSERT_EQ(waveOutOpen(&t.handle, WAVE_MAPPER, &fmt, reinterpret_cast<DWORD_PTR>(&TeardownCallback),
                          reinterpret_cast<DWORD_PTR>(&t), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutPrepareHeader(t.handle, &t.header, sizeof t.header), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(t.handle, &t.header, sizeof t.header), MMSYSERR_NOERROR);
    const Clock::time_point limit = Clock::now() + 10s;
    while (t.stage.load() != 2 && Clock::now() < limit) {
      const MMRESULT r = waveOutReset(t.handle);
      // Both answers are right, depending on whether the timer thread has closed the handle yet.
      // Any other result, a crash or a hang is a failure.
      EXPECT_TRUE(r == MMSYSERR_NOERROR || r == MMSYSERR_INVALHANDLE) << r;
      // Odd rounds pause between resets and even ones do not, so the close meets the resets at
      // different moments.
      if (round % 2) std::this_thread::sleep_for(1ms);
    }
    // Must hold before the round ends: t is a local, and a timer still to come would use it after
    // its end.
    ASSERT_EQ(t.stage.load(), 2);
    EXPECT_FALSE(t.closeFailed.load());
    EXPECT_EQ(waveOutReset(t.handle), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(test::OpenDeviceCount(), 0u);
  }
}

// Closing from inside the device's own callback cannot join the worker; the
// device still ends and WOM_CLOSE still comes.
struct SelfClose {
  HWAVEOUT handle = nullptr;
  WAVEHDR* header = nullptr;
  Listener listener;
  // Starts as a value other than MMSYSERR_NOERROR, so a close that was never made cannot pass for
  // a successful one.
  std::atomic<MMRESULT> closed{~0u};
};

void SelfCloseCallback(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR) {
  auto* s = reinterpret_cast<SelfClose*>(instance);
  s->listener.Add(message, p1);
  if (message == WOM_DONE) {
    // The buffer is already done, so there is nothing to hand back. The call runs on the device's
    // own thread and must return without waiting for that thread.
    EXPECT_EQ(waveOutReset(s->handle), MMSYSERR_NOERROR);
    waveOutUnprepareHeader(s->handle, s->header, sizeof *s->header);
    // The test reads this result as soon as it has heard WOM_CLOSE, so it relies on that message
    // coming after the store, not from within waveOutClose.
    s->closed = waveOutClose(s->handle);
  }
}

TEST_F(RecorderTest, CloseFromInsideTheCallback) {
  std::vector<std::uint8_t> bytes = Pattern(100);
  WAVEHDR header = HeaderFor(bytes);
  // Static: the worker is still returning from the WOM_CLOSE callback when
  // the test has seen that message.
  static SelfClose self;
  SelfClose* s = &self;
  s->header = &header;
  const WAVEFORMATEX fmt = Format8Mono(22050);
  ASSERT_EQ(waveOutOpen(&s->handle, WAVE_MAPPER, &fmt, reinterpret_cast<DWORD_PTR>(&SelfCloseCallback),
                        reinterpret_cast<DWORD_PTR>(s), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutPrepareHeader(s->handle, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(s->handle, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_TRUE(s->listener.WaitFor(WOM_CLOSE));
  EXPECT_EQ(s->closed.load(), MMSYSERR_NOERROR);
  // Polls instead of checking once: the close did not join the worker, so the device may be
  // released a little after its WOM_CLOSE was heard.
  EXPECT_TRUE(AllReleased());
  EXPECT_EQ(s->listener.Kinds(), (std::vector<UINT>{WOM_OPEN, WOM_DONE, WOM_CLOSE}));
}

TEST_F(RecorderTest, RecordingsOutliveTheirDevicesUntilCleared) {
  for (int i = 0; i < 2; ++i) {
    HWAVEOUT h = nullptr;
    // The rates 8000 and 16000 tell the two recordings apart and show that they are kept in the
    // order of the opens.
    ASSERT_EQ(Open(&h, 8000 * (i + 1)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  }
  auto recordings = test::Recordings();
  ASSERT_EQ(recordings.size(), 2u);
  EXPECT_EQ(recordings[0].format.nSamplesPerSec, 8000u);
  EXPECT_EQ(recordings[1].format.nSamplesPerSec, 16000u);
  recordings[0].played.push_back(1);  // a copy
  // The byte added to the copy must not show in a fresh one; nothing was written to either device,
  // so the stored list is still empty.
  EXPECT_TRUE(test::Recordings()[0].played.empty());
  test::ClearRecordings();
  EXPECT_TRUE(test::Recordings().empty());
}

}  // namespace

namespace {

// Aborting ends the process by a signal, so a call would fail the check for exit code 0.
void NeverCalled(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) { std::abort(); }

// Exit while a device plays and a timer is pending: static destruction must
// neither crash nor wait for them.
TEST(ProcessExit, WithAPlayingDeviceAndAPendingTimer) {
  // In this style the child process runs the test program anew instead of going on from a bare
  // fork, so it does not depend on threads or locks left by earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The body runs in the child process. Codes 2 to 5 tell which step failed, and std::_Exit skips
  // static destruction on those paths. Only std::exit(0) runs it, with up to 10 s of sound and a
  // 10 s timer outstanding.
  EXPECT_EXIT(
      {
        test::UseBackend(test::Backend::Recorder);
        // Like the library's buffer: a global block, alive until the end.
        const DWORD length = 22050 * 10;
        static WAVEHDR header{};
        header.lpData = static_cast<char*>(GlobalAlloc(GMEM_ZEROINIT, length));
        header.dwBufferLength = length;
        const WAVEFORMATEX fmt = Format8Mono(22050);
        HWAVEOUT h = nullptr;
        if (waveOutOpen(&h, WAVE_MAPPER, &fmt, 0, 0, 0) != MMSYSERR_NOERROR) std::_Exit(2);
        waveOutPrepareHeader(h, &header, sizeof header);
        if (waveOutWrite(h, &header, sizeof header) != MMSYSERR_NOERROR) std::_Exit(3);
        if (timeSetEvent(10000, 10, NeverCalled, 0, TIME_ONESHOT) == 0) std::_Exit(4);
        if (!winmm_test::WaitPlayed(1)) std::_Exit(5);  // exit while it plays
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
