// The ALSA backend on a device that takes samples only at the real rate: the
// file plugin writes into a named pipe that the test reads at 22050 bytes
// per second, so ALSA's writes block while the pipe is full. A reset must
// not wait for the rest of the buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "listener.h"
#include "sound_server.h"
#include "winmm/test_device.h"
#include "winmm/winmm.h"

using namespace winmm;
using namespace std::chrono_literals;
using winmm_test::HeaderFor;
using winmm_test::Listener;
using winmm_test::Pattern;
using Clock = std::chrono::steady_clock;

namespace {

winmm_test::PacedPipe* g_pipe = nullptr;

class PacedPipeDevice : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_pipe = new winmm_test::PacedPipe(22050);
    std::string why;
    ASSERT_TRUE(g_pipe->Start(&why)) << why;
  }
  static void TearDownTestSuite() {
    delete g_pipe;
    g_pipe = nullptr;
  }
  void SetUp() override { winmm_test::ResetTestDevice(test::Backend::Alsa); }

  // Waits (bounded) until nothing more comes through the pipe (an earlier
  // test's bytes may still be in it); the count read so far.
  static std::size_t Quiet() {
    const Clock::time_point until = Clock::now() + 10s;
    std::size_t seen = g_pipe->Bytes().size();
    while (Clock::now() < until) {
      std::this_thread::sleep_for(300ms);
      const std::size_t now = g_pipe->Bytes().size();
      if (now == seen) break;
      seen = now;
    }
    return seen;
  }

  // Waits (bounded) until the pipe's reader has taken `n` bytes.
  static std::vector<std::uint8_t> PipeBytes(std::size_t n, Clock::duration bound) {
    const Clock::time_point until = Clock::now() + bound;
    while (g_pipe->Bytes().size() < n && Clock::now() < until) std::this_thread::sleep_for(10ms);
    return g_pipe->Bytes();
  }

  Listener listener;
};

TEST_F(PacedPipeDevice, ResetMidBufferReturnsAtOnce) {
  const std::size_t before = Quiet();
  std::vector<std::uint8_t> bytes = Pattern(22050 * 14, 5);  // 14 s
  WAVEHDR header = HeaderFor(bytes);
  HWAVEOUT h = nullptr;
  ASSERT_EQ(winmm_test::OpenFor(listener, &h), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutPrepareHeader(h, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(h, &header, sizeof header), MMSYSERR_NOERROR);
  // Mid-buffer: the pipe's reader has taken half a second of it.
  ASSERT_GE(PipeBytes(before + 22050 / 2, 10s).size(), before + 22050 / 2) << "the buffer does not play";

  const Clock::time_point t0 = Clock::now();
  ASSERT_EQ(waveOutReset(h), MMSYSERR_NOERROR);
  const Clock::duration reset = Clock::now() - t0;
  EXPECT_EQ(header.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  ASSERT_TRUE(listener.WaitFor(WOM_DONE, 1, 5s));
  EXPECT_EQ(waveOutUnprepareHeader(h, &header, sizeof header), MMSYSERR_NOERROR);
  const Clock::time_point t1 = Clock::now();
  ASSERT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  const Clock::duration closing = Clock::now() - t1;
  std::printf("waveOutReset took %.1f ms, waveOutClose %.1f ms\n",
              std::chrono::duration<double, std::milli>(reset).count(),
              std::chrono::duration<double, std::milli>(closing).count());
  RecordProperty("waveOutReset_ms", std::to_string(std::chrono::duration<double, std::milli>(reset).count()));
  // A loose bound for a loaded machine; a reset that waits for the pipe to
  // take the rest of the buffer takes over 10 s.
  EXPECT_LT(reset, 3s);
  EXPECT_LT(closing, 5s);
  EXPECT_EQ(test::OpenDeviceCount(), 0u);
  EXPECT_EQ(listener.Kinds(), (std::vector<UINT>{WOM_OPEN, WOM_DONE, WOM_CLOSE}));

  // What came through the pipe, once the reader has taken the rest of what
  // was in it, is the start of the buffer, cut well before its end.
  Quiet();
  const std::vector<std::uint8_t> all = g_pipe->Bytes();
  const std::vector<std::uint8_t> got(all.begin() + static_cast<long>(before), all.end());
  EXPECT_GT(got.size(), 0u);
  EXPECT_LT(got.size(), bytes.size() / 2);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin()));
}

TEST_F(PacedPipeDevice, BufferArrivesWholeAndInOrder) {
  const std::size_t before = Quiet();
  std::vector<std::uint8_t> bytes = Pattern(22050 / 2, 9);  // 0.5 s, many pieces
  WAVEHDR header = HeaderFor(bytes);
  HWAVEOUT h = nullptr;
  ASSERT_EQ(winmm_test::OpenFor(listener, &h), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutPrepareHeader(h, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(h, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_TRUE(listener.WaitFor(WOM_DONE, 1, 10s));
  EXPECT_EQ(waveOutUnprepareHeader(h, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  const std::vector<std::uint8_t> all = PipeBytes(before + bytes.size(), 10s);
  const std::vector<std::uint8_t> got(all.begin() + static_cast<long>(before), all.end());
  EXPECT_EQ(got, bytes);
}

}  // namespace
