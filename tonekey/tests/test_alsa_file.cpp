// One message through the real ALSA path: the default PCM is redirected to a
// raw file over the null device (HOME points at a folder with its own
// .asoundrc before ALSA reads any configuration), and the file must hold
// exactly the message's samples.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "encoder.h"
#include "synthesis.h"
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

  std::ifstream in(Output(), std::ios::binary);
  ASSERT_TRUE(in) << Output();
  const std::vector<std::uint8_t> written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written.size(), expected.size());
  EXPECT_TRUE(written == expected);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  char folder[] = "/tmp/tonekey-alsa-XXXXXX";
  if (!mkdtemp(folder)) return 2;
  g_home = folder;
  {
    std::ofstream rc(g_home / ".asoundrc");
    rc << "pcm.!default {\n"
          "  type file\n"
          "  slave.pcm null\n"
          "  file \"" << Output().string() << "\"\n"
          "  format raw\n"
          "}\n";
  }
  // Before any ALSA call: only this folder's configuration is read.
  setenv("HOME", folder, 1);
  setenv("XDG_CONFIG_HOME", (g_home / ".config").c_str(), 1);
  unsetenv("ALSA_CONFIG_PATH");
  winmm::test::UseBackend(winmm::test::Backend::Alsa);
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  fs::remove_all(g_home, ignored);
  return result;
}
