// Without a sound card and without any configuration that redirects
// "default", opening the ALSA device fails cleanly.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "listener.h"
#include "testing_core/alsa.h"
#include "testing_core/files.h"
#include "winmm/test_device.h"
#include "winmm/winmm.h"

using namespace winmm;
namespace fs = std::filesystem;

namespace {

// Anything that could give "default" a working device on this machine. The
// configuration folders that ALSA loads may hold plugins' definitions (the
// sound server's plugin among them, which routes "default" to the server
// only when one answers, and the test points it at none); a file there that
// overrides "default" itself makes the result depend on the machine.
std::string WhyNotDeterministic() {
  std::error_code ec;
  if (fs::exists("/dev/snd", ec)) return "this machine has sound devices (/dev/snd)";
  for (const char* conf : {"/etc/asound.conf", "/usr/etc/asound.conf"})
    if (fs::exists(conf, ec)) return std::string(conf) + " may define the default device";
  for (const char* dir : {"/etc/alsa/conf.d", "/usr/etc/alsa/conf.d", "/var/lib/alsa/conf.d"}) {
    if (!fs::is_directory(dir, ec)) continue;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      if (it->path().extension() != ".conf") continue;  // ALSA loads only these
      if (testing_core::ReadFile(it->path()).find("!default") != std::string::npos)
        return it->path().string() + " redefines the default device";
    }
  }
  return {};
}

TEST(AlsaNoCard, OpenFailsAndLeavesNothingOpen) {
  if (const std::string why = WhyNotDeterministic(); !why.empty()) GTEST_SKIP() << why;
  const testing_core::TempFolder home("winmm-nocard");
  ASSERT_FALSE(home.path().empty());
  testing_core::UseAlsaConfig(home.path(), "");  // nothing that redirects "default"
  // No sound server: the one this names does not exist.
  setenv("PULSE_SERVER", ("unix:" + (home.path() / "no-server").string()).c_str(), 1);
  setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1);

  test::UseBackend(test::Backend::Alsa);
  winmm_test::Listener listener;
  const WAVEFORMATEX fmt = winmm_test::Format8Mono(22050);
  for (int attempt = 0; attempt < 2; ++attempt) {
    HWAVEOUT h = reinterpret_cast<HWAVEOUT>(std::uintptr_t{1});
    const MMRESULT r = waveOutOpen(&h, WAVE_MAPPER, &fmt, listener.CallbackAddress(),
                                   listener.Instance(), CALLBACK_FUNCTION);
    EXPECT_TRUE(r == MMSYSERR_NODRIVER || r == MMSYSERR_BADDEVICEID) << r;
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(test::OpenDeviceCount(), 0u);
  }
  EXPECT_TRUE(listener.Messages().empty());
}

}  // namespace
