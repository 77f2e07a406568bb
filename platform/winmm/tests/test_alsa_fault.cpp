// Errors of the ALSA calls that the worker makes while it plays: each ends
// the buffer as if it had played (WOM_DONE, the header done), so the owner's
// teardown runs; none hangs the worker or spins it. The device is the file
// plugin over the null PCM; the faults are injected through the layer's test
// interface.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "listener.h"
#include "testing_core/alsa.h"
#include "testing_core/files.h"
#include "winmm/test_device.h"
#include "winmm/winmm.h"

using namespace winmm;
using namespace std::chrono_literals;
using winmm_test::HeaderFor;
using winmm_test::Listener;
using winmm_test::Pattern;
using Call = winmm::test::AlsaCall;

namespace {

struct FaultCase {
  const char* name;
  std::vector<test::AlsaFault> faults;
  std::size_t bytes;  // the buffer's length
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class AlsaFaults : public ::testing::TestWithParam<FaultCase> {
 protected:
  static void SetUpTestSuite() {
    folder_ = new testing_core::TempFolder("winmm-faults");
    testing_core::UseAlsaConfig(folder_->path(), testing_core::FileSinkConfig("/dev/null"));
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  void SetUp() override { winmm_test::ResetTestDevice(test::Backend::Alsa); }
  void TearDown() override { test::InjectAlsaFaults({}); }

  static testing_core::TempFolder* folder_;
  Listener listener;
};

testing_core::TempFolder* AlsaFaults::folder_ = nullptr;

TEST_P(AlsaFaults, EndTheBufferAsDone) {
  const FaultCase& c = GetParam();
  test::InjectAlsaFaults(c.faults);
  std::vector<std::uint8_t> bytes = Pattern(c.bytes);
  WAVEHDR header = HeaderFor(bytes);
  HWAVEOUT h = nullptr;
  ASSERT_EQ(winmm_test::OpenFor(listener, &h), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutPrepareHeader(h, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(h, &header, sizeof header), MMSYSERR_NOERROR);
  // A device that fails outright ends at once, one that takes nothing after
  // a few seconds; both well within this bound.
  ASSERT_TRUE(listener.WaitFor(WOM_DONE, 1, 15s)) << "the worker never handed the buffer back";
  EXPECT_EQ(header.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  EXPECT_EQ(waveOutUnprepareHeader(h, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  EXPECT_EQ(test::OpenDeviceCount(), 0u);
  EXPECT_EQ(listener.Kinds(), (std::vector<UINT>{WOM_OPEN, WOM_DONE, WOM_CLOSE}));
}

constexpr std::size_t kLong = 22050 * 20;  // longer than any bound above
constexpr std::size_t kShort = 22050 / 20; // below the device's start threshold

const FaultCase kCases[] = {
    {"WriteFails", {{Call::Write, -EIO}}, kLong},
    {"WriteUnderrunsForever", {{Call::Write, -EPIPE}}, kLong},
    {"RecoverFails", {{Call::Write, -EPIPE}, {Call::Recover, -EIO}}, kLong},
    {"DeviceTakesNothing", {{Call::Write, -EAGAIN}}, kLong},
    {"NoPollDescriptors", {{Call::Write, -EAGAIN}, {Call::PollDescriptorsCount, 0}}, kLong},
    {"PollDescriptorsCountFails", {{Call::Write, -EAGAIN}, {Call::PollDescriptorsCount, -EIO}}, kLong},
    {"PollDescriptorsFail", {{Call::Write, -EAGAIN}, {Call::PollDescriptors, -EIO}}, kLong},
    {"PollReventsFail", {{Call::Write, -EAGAIN}, {Call::PollRevents, -EIO}}, kLong},
    {"StartFails", {{Call::Start, -EIO}}, kShort},
    {"DelayFails", {{Call::Delay, -EIO}}, kShort},
};

INSTANTIATE_TEST_SUITE_P(Calls, AlsaFaults, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
