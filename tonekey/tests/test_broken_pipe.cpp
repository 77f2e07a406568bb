// A device that goes away under the library's writes: ALSA's default PCM is
// the file plugin writing into a named pipe, whose reader closes it part-way
// through a message. The write that follows must not raise SIGPIPE in the
// process (whose disposition stays the default, which ends it): the
// playback ends, the busy flag returns to 0, and the signal mask of the
// calling thread is what it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "busy_flag.h"
#include "testing_core/alsa.h"
#include "testing_core/files.h"
#include "tonekey.h"
#include "winmm/test_device.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

fs::path g_pipe;

bool SigpipeBlocked() {
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  return sigismember(&mask, SIGPIPE) == 1;
}

TEST(BrokenPipe, ReaderThatGoesAwayEndsThePlaybackNotTheProcess) {
  ASSERT_EQ(signal(SIGPIPE, SIG_DFL), SIG_DFL);
  ASSERT_FALSE(SigpipeBlocked());
  // Opened before ALSA opens its end, so that neither open waits.
  const int reader = open(g_pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);

  // Some 9 s of sound, far more than the pipe holds, so the writer is still
  // at it when the reader goes.
  const Clock::time_point t0 = Clock::now();
  const std::int32_t ms = StartCW(800, 64, 100, "PARIS PARIS PARIS", 100);
  ASSERT_GT(ms, 5000);
  EXPECT_FALSE(SigpipeBlocked()) << "StartCW changed the caller's signal mask";

  // Take a little of the message, then close the only reading end.
  std::size_t taken = 0;
  char chunk[4096];
  while (taken < 8192 && Clock::now() - t0 < 10s) {
    const ssize_t n = read(reader, chunk, sizeof chunk);
    if (n > 0) taken += static_cast<std::size_t>(n);
    else std::this_thread::sleep_for(1ms);
  }
  close(reader);
  ASSERT_GE(taken, 8192u) << "the message never reached the pipe";

  const auto idle = tonekey_test::WaitIdle(Clock::now(), 15s);
  ASSERT_TRUE(idle.has_value()) << "busy flag stuck at 1";
  std::printf("read %zu bytes; the flag fell %.1f ms after the reader closed\n", taken, tonekey_test::Ms(*idle));
  EXPECT_EQ(winmm::test::OpenDeviceCount(), 0u);
  EXPECT_FALSE(SigpipeBlocked());
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  testing_core::TempFolder folder("tonekey-pipe");
  if (folder.path().empty()) return 2;
  g_pipe = folder.path() / "pipe";
  if (mkfifo(g_pipe.c_str(), 0600) != 0) return 2;
  // Before any ALSA call: only this folder's configuration is read.
  if (!testing_core::UseAlsaConfig(folder.path(), testing_core::FileSinkConfig(g_pipe))) return 2;
  winmm::test::UseBackend(winmm::test::Backend::Alsa);
  return RUN_ALL_TESTS();
}
