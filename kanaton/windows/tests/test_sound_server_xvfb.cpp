// The real kanaton program under Xvfb playing through a private PipeWire
// (its pulse server, reached through ALSA's pulse plugin, with a null sink in
// a desktop's format, 48 kHz stereo), as on a learner's PipeWire desktop: a
// phrase exercise started by the keyboard sounds soon after the key, returns
// the window to idle (the answer button enabled) once the message has
// played and soon after, and the sink plays nothing but silence after the
// message. The times are read in the sink's own time, from the monitor's
// recording, which reaches its file a little later than the sink plays.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "exercise_fixture.h"
#include "hold_ups.h"
#include "kanaton/exercise.h"
#include "kanaton/sendtext.h"
#include "sound_server.h"
#include "support/xvfb_session.h"
#include "testing_core/available.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using vcl::testing::Sjis;

namespace {

const winmm_test::SinkSetup kSink{winmm_test::SinkSetup::Server::PipeWire, 48000, "s16le", 2};

class RealProgramOnPipeWire : public kanaton::test::XvfbSession {
 protected:
  RealProgramOnPipeWire() : XvfbSession("kanaton-pipewire-xvfb", "800x600x24", {"Xvfb", "xdotool"}) {}

  void SetUp() override {
    XvfbSession::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    TESTING_CORE_SKIP_IF_UNAVAILABLE(testing_core::MissingPrograms(
        kSink.Programs(), "the test command installs no second sound server beside a desktop's own"));
    server_ = std::make_unique<winmm_test::SoundServer>(kSink);
    std::string why;
    ASSERT_TRUE(server_->Start(&why)) << why;
    // The program's HOME gets the server's ALSA configuration; the server's
    // address reaches it through the environment it inherits.
    fs::copy_file(server_->folder() / "home" / ".asoundrc", dir_ / "home" / ".asoundrc",
                  fs::copy_options::overwrite_existing);
  }

  void TearDown() override {
    if (!IsSkipped()) QuitProgram();
    XvfbSession::TearDown();
    server_.reset();
  }

  std::unique_ptr<winmm_test::SoundServer> server_;
};

TEST_F(RealProgramOnPipeWire, PhraseExerciseEndsWhenItsMessageHasPlayed) {
  const std::string phrase = Sjis(u"アイウ");
  std::ofstream(dir_ / "sample.ktp", std::ios::binary) << phrase << "\r\n";
  const std::string sendText = kanaton::BuildSendText(phrase, kanaton::PracticeLengthOf(phrase), false);
  const auto samples = exercise_test::ReferenceSamples(sendText, 800, 64, 100);  // the defaults
  const auto length = std::chrono::milliseconds(samples.size() * 1000 / 22050);
  ASSERT_GT(length, 2s);  // longer than any buffer of the device's

  StartProgram();
  const std::string id = FocusMainWindow();
  ASSERT_FALSE(id.empty()) << "the main window did not appear";
  int left = 0, top = 0;
  if (const auto g = WindowGeometry(id)) {
    left = g->left;
    top = g->top;
  }
  // The caption of the answer button (at 168, 169 in the client area, below
  // the menu bar): drawn black when enabled, grey when disabled. Read
  // straight from the X server, so that a look takes milliseconds.
  const auto caption = [&] { return ScreenSpread(left + 4 + 200, top + 21 + 173, 190, 17); };
  const double disabled = caption();
  ASSERT_GE(disabled, 0.0) << "the screen could not be read";

  const fs::path monitorFile = dir_ / "monitor.raw";
  winmm_test::SoundServer::Recording monitor(*server_, monitorFile);
  ASSERT_TRUE(monitor.Started()) << "parec recorded nothing";
  // How long the machine held up the recorder and the server, which the
  // recording's lag may grow by.
  std::vector<pid_t> recording = server_->Carriers();
  recording.push_back(monitor.pid());
  winmm_test::HoldUpWatch watch(recording, false);
  // What the sink has played by now, in bytes of the monitor's recording.
  const auto played = [&] {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(monitorFile, ec);
    return ec ? std::uintmax_t{0} : size;
  };
  constexpr std::uintmax_t kBytesPerSecond = 48000 * 4;  // 16-bit stereo
  // Down selects phrase practice, Alt+S starts; how far the sink had
  // played right before the key.
  X("xdotool key --delay 100 Down");
  const Clock::time_point start = Clock::now();
  const std::uintmax_t playedAtKey = played();
  X("xdotool key alt+s");

  // Idle: the answer button is enabled once the poll has seen the end. Each
  // look notes how far the sink had played right after it.
  double now = disabled;
  std::uintmax_t playedAtIdle = 0;
  const bool idle = kanaton::test::WaitUntil(
      [&] {
        now = caption();
        playedAtIdle = played();
        return now > disabled + 0.02;
      },
      length + 30s);
  const auto took = Clock::now() - start;
  std::cout << "message of " << length.count() << " ms: the window was idle after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
            << " ms (answer caption spread " << disabled << " -> " << now << ")\n";
  ASSERT_TRUE(idle) << "the window stayed in its playing state";

  // The sink plays on for a second past the idle look, then the recording
  // ends.
  EXPECT_TRUE(kanaton::test::WaitUntil([&] { return played() >= playedAtIdle + kBytesPerSecond; }, 30s))
      << "the sink stopped playing";
  const std::vector<std::uint8_t> bytes = monitor.Finish();
  const auto level = [&](std::size_t frame) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[frame * 4] | bytes[frame * 4 + 1] << 8));
  };
  const std::size_t frames = bytes.size() / 4;

  watch.Stop();
  // The message on the sink: its first and last tone samples.
  std::size_t toneStart = frames, toneEnd = 0;
  for (std::size_t frame = 0; frame < frames; ++frame) {
    const int l = level(frame);
    if (std::abs(l) <= 1000 || l <= -32000) continue;
    toneStart = std::min(toneStart, frame);
    toneEnd = frame + 1;
  }
  ASSERT_GT(toneEnd, 0u) << "the sink played no tone";
  const auto sinkMs = [&](std::int64_t from, std::int64_t to) {
    return std::chrono::milliseconds((to - from) * 1000 / static_cast<std::int64_t>(kBytesPerSecond));
  };
  const auto keyToTone = sinkMs(static_cast<std::int64_t>(playedAtKey), static_cast<std::int64_t>(toneStart * 4));
  const auto idleAfterTone = sinkMs(static_cast<std::int64_t>(toneEnd * 4), static_cast<std::int64_t>(playedAtIdle));
  // How much later than the sink plays them the monitor's bytes may reach
  // the file: what the recording's times may be short of the sink's.
  const winmm_test::HoldUpWatch::HoldUp heldUp = watch.Longest(1s);
  const auto lag = std::chrono::duration_cast<std::chrono::milliseconds>(
      winmm_test::SoundServer::Recording::MostLag() + heldUp.wait);
  std::cout << "the sink sounded " << keyToTone.count() << " ms after the start key; the window was idle "
            << idleAfterTone.count() << " ms after the last tone sample on the sink (the recording may lag "
            << lag.count() << " ms" << (heldUp.thread.empty() ? "" : ", with " + heldUp.thread + " held up") << ")\n";
  // Soon after the key: the message is synthesised, the device opened and
  // the stream started within well under a second, also on a loaded
  // machine; the recording's lag only adds to this time.
  EXPECT_LT(keyToTone, 1s) << "the message sounded long after the start key";
  // Once the message has played, and soon after: a poll tick and the
  // teardown take well under a second, also on a loaded machine; a wait
  // for a stream that has run dry takes 3 s more.
  EXPECT_GE(idleAfterTone, -lag) << "the window turned idle before the sink had played the message";
  EXPECT_LT(idleAfterTone, 2s) << "the window turned idle long after the message";

  // No run at the lowest level (what the server fills a stream that runs
  // short with, where its zero is not silence) anywhere on the sink: before
  // the first tone, inside the message or after it.
  std::size_t run = 0, longest = 0;
  for (std::size_t frame = 0; frame < frames; ++frame) {
    run = level(frame) <= -32000 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  std::cout << "longest run at the lowest level: " << longest * 1000.0 / 48000 << " ms\n";
  EXPECT_LT(longest, 48000u / 1000) << "a run at full scale of 1 ms or more";
}

}  // namespace
