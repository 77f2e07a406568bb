// One message through the real ALSA path: the default PCM is redirected to a
// raw file over the null device (HOME points at a folder with its own
// .asoundrc before ALSA reads any configuration), and the file must hold
// exactly the message's samples.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "encoder.h"
#include "synthesis.h"
#include "testing_core/alsa.h"
#include "testing_core/files.h"
#include "tonekey.h"
#include "winmm/test_device.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path g_home;

fs::path Output() { return g_home / "out.raw"; }

TEST(AlsaFile, StartSignalReachesTheDefaultDevice) {
  const char* text = "HR HR [\xCE\xDA] ";
  ASSERT_EQ(StartCW(800, 64, 100, text, 100), 4320);
  EXPECT_EQ(GetState(), 1);
  const auto t0 = std::chrono::steady_clock::now();
  while (GetState() != 0) {
    ASSERT_LT(std::chrono::steady_clock::now() - t0, 20s) << "playback did not end";
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_EQ(winmm::test::OpenDeviceCount(), 0u);

  std::vector<char> joined(tonekey::JoinedBufferSize(text));
  tonekey::JoinElements(text, joined.data());
  std::vector<std::uint8_t> expected(95256);
  ASSERT_EQ(tonekey::SynthesizeReference(tonekey::SampleTarget{expected.data(), 22050}, joined.data(), 800, 64, 60),
            95256);

  ASSERT_TRUE(fs::exists(Output())) << Output();
  const std::string bytes = testing_core::ReadFile(Output());
  const std::vector<std::uint8_t> written(bytes.begin(), bytes.end());
  EXPECT_EQ(written.size(), expected.size());
  EXPECT_TRUE(written == expected);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  testing_core::TempFolder folder("tonekey-alsa", "/tmp");
  if (folder.path().empty()) return 2;
  g_home = folder.path();
  // Before any ALSA call: only this folder's configuration is read.
  if (!testing_core::UseAlsaConfig(g_home, testing_core::FileSinkConfig(Output()))) return 2;
  winmm::test::UseBackend(winmm::test::Backend::Alsa);
  return RUN_ALL_TESTS();
}
