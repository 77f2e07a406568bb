// The ALSA backend end to end, without a sound card: HOME points at a folder
// whose .asoundrc makes "default" a file plugin over the null device, so the
// bytes that reach ALSA land in a file. ALSA reads its configuration once per
// process, so this program sets HOME before its first ALSA call.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "listener.h"
#include "testing_core/alsa.h"
#include "testing_core/files.h"
#include "winmm/test_device.h"
#include "winmm/winmm.h"

using namespace winmm;
using winmm_test::Format8Mono;
using winmm_test::HeaderFor;
using winmm_test::Listener;
using winmm_test::Pattern;
namespace fs = std::filesystem;

namespace {

class AlsaFileDevice : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new testing_core::TempFolder("winmm-alsa");
    // With an empty path, the sink below would become a plain "out.raw" in the working directory;
    // the assertion returns before that is configured.
    ASSERT_FALSE(home_->path().empty());
    testing_core::UseAlsaConfig(home_->path(), testing_core::FileSinkConfig(home_->path() / "out.raw"));
  }
  static void TearDownTestSuite() {
    delete home_;
    home_ = nullptr;
  }

  void SetUp() override { winmm_test::ResetTestDevice(test::Backend::Alsa); }

  // Reads the whole file on each call, so the result is only what has been written by then; the
  // tests call it after waveOutClose.
  static std::vector<std::uint8_t> FileBytes() {
    const std::string bytes = testing_core::ReadFile(home_->path() / "out.raw");
    return {bytes.begin(), bytes.end()};
  }

  static testing_core::TempFolder* home_;
  Listener listener;
};

testing_core::TempFolder* AlsaFileDevice::home_ = nullptr;

// The buffers last 0.1 s (2205 bytes at 22050 bytes per second) and about 0.23 s (5000 bytes).
// Their patterns take different second arguments.
TEST_F(AlsaFileDevice, PlaysTheBytesExactlyAndReleasesTheDevice) {
  // Two buffers on one device: the second starts after the first drained.
  std::vector<std::uint8_t> first = Pattern(2205, 1), second = Pattern(5000, 7);
  WAVEHDR h1 = HeaderFor(first), h2 = HeaderFor(second);
  const WAVEFORMATEX fmt = Format8Mono(22050);
  HWAVEOUT h = nullptr;
  ASSERT_EQ(waveOutOpen(&h, WAVE_MAPPER, &fmt, listener.CallbackAddress(), listener.Instance(),
                        CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  EXPECT_EQ(test::OpenDeviceCount(), 1u);
  ASSERT_EQ(waveOutPrepareHeader(h, &h1, sizeof h1), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(h, &h1, sizeof h1), MMSYSERR_NOERROR);
  ASSERT_TRUE(listener.WaitFor(WOM_DONE));
  ASSERT_EQ(waveOutPrepareHeader(h, &h2, sizeof h2), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(h, &h2, sizeof h2), MMSYSERR_NOERROR);
  // The count covers the listener's whole life, so 2 means the first buffer's WOM_DONE plus this
  // one.
  ASSERT_TRUE(listener.WaitFor(WOM_DONE, 2));
  EXPECT_EQ(h2.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  EXPECT_EQ(waveOutUnprepareHeader(h, &h1, sizeof h1), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutUnprepareHeader(h, &h2, sizeof h2), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  EXPECT_EQ(test::OpenDeviceCount(), 0u);
  // The closed handle must be refused, not reach a device that is gone.
  EXPECT_EQ(waveOutReset(h), MMSYSERR_INVALHANDLE);

  EXPECT_EQ(listener.Kinds(), (std::vector<UINT>{WOM_OPEN, WOM_DONE, WOM_DONE, WOM_CLOSE}));
  std::vector<std::uint8_t> expected = first;
  expected.insert(expected.end(), second.begin(), second.end());
  // Exact equality over 2205 + 5000 = 7205 bytes: a lost tail, a repeated piece or silence added
  // between the buffers would all fail here.
  EXPECT_EQ(FileBytes(), expected);
}

// The buffer holds 88200 bytes, 4 s of sound, so a reset right after the write can come before any
// of it is written.
TEST_F(AlsaFileDevice, ResetRightAfterTheWriteHandsTheBufferBack) {
  std::vector<std::uint8_t> bytes = Pattern(22050 * 4, 3);
  WAVEHDR header = HeaderFor(bytes);
  const WAVEFORMATEX fmt = Format8Mono(22050);
  HWAVEOUT h = nullptr;
  ASSERT_EQ(waveOutOpen(&h, WAVE_MAPPER, &fmt, listener.CallbackAddress(), listener.Instance(),
                        CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutPrepareHeader(h, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(h, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutReset(h), MMSYSERR_NOERROR);
  // Checked before waiting for WOM_DONE: the header must already be handed back when waveOutReset
  // returns.
  EXPECT_EQ(header.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  ASSERT_TRUE(listener.WaitFor(WOM_DONE));
  EXPECT_EQ(waveOutUnprepareHeader(h, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  EXPECT_EQ(test::OpenDeviceCount(), 0u);
  EXPECT_EQ(listener.Kinds(), (std::vector<UINT>{WOM_OPEN, WOM_DONE, WOM_CLOSE}));
  // Whatever reached the file is the start of the buffer.
  const std::vector<std::uint8_t> got = FileBytes();
  // The size check must stop the test, because std::equal with three iterators would read past the
  // end of bytes if the file were longer. An empty file passes both checks.
  ASSERT_LE(got.size(), bytes.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin()));
}

TEST_F(AlsaFileDevice, InjectedOpenFaultOpensNothing) {
  test::InjectFaults({true, false, false});
  const WAVEFORMATEX fmt = Format8Mono(22050);
  HWAVEOUT h = nullptr;
  // These checks are EXPECT, not ASSERT, so a failure still reaches the call at the end that
  // clears the fault.
  EXPECT_EQ(waveOutOpen(&h, WAVE_MAPPER, &fmt, listener.CallbackAddress(), listener.Instance(),
                        CALLBACK_FUNCTION),
            MMSYSERR_ERROR);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(test::OpenDeviceCount(), 0u);
  test::InjectFaults({});
}

}  // namespace
