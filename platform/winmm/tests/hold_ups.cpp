/*
 * Measures how long threads sat ready to run without getting a CPU, so that a gap in played sound
 * can be weighed against machine load. A sampling thread walks the task folders of the watched
 * processes and appends each thread's cumulative wait counter, with the time, to a table under a
 * mutex. Longest slides a window over those samples and takes differences, and Explains compares
 * the largest with a measured deviation. Both queries take the same mutex, so they also work while
 * sampling goes on.
 */
#include "hold_ups.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

namespace winmm_test {
namespace fs = std::filesystem;

namespace {

// The first line of a small /proc file, or empty.
std::string FirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

pid_t ThisThread() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// The stream's buffer (200 ms) and a piece of the player's (50 ms): how far
// from a gap in the sound the hold-up that made it may lie.
constexpr std::chrono::milliseconds kAround{250};

}  // namespace

HoldUpWatch::HoldUpWatch(std::vector<pid_t> pids, bool self)
    : pids_(std::move(pids)), self_(self), caller_(ThisThread()) {
  std::promise<void> started;
  std::future<void> first = started.get_future();
  sampler_ = std::thread([this, &started] {
    own_ = ThisThread();
    SampleOnce();
    started.set_value();
    Run();
  });
  // The first sample (the baseline of every thread there now) is taken
  // before the constructor returns.
  first.wait();
}

HoldUpWatch::~HoldUpWatch() { Stop(); }

void HoldUpWatch::Stop() {
  stop_.store(true);
  // The joinable test lets the destructor call this again after an explicit Stop.
  if (sampler_.joinable()) sampler_.join();
}

void HoldUpWatch::Run() {
  Clock::time_point next = Clock::now();
  while (!stop_.load()) {
    // Deadlines advance from the previous deadline, not from the wake-up, so a late wake-up does
    // not shift the later ones.
    next += kPeriod;
    std::this_thread::sleep_until(next);
    SampleOnce();
  }
  // One more sample after the stop request catches the wait accrued since the last periodic one.
  SampleOnce();
}

void HoldUpWatch::SampleOnce() {
  std::vector<pid_t> processes = pids_;
  if (self_) processes.push_back(getpid());
  for (const pid_t pid : processes) {
    if (pid <= 0) continue;
    const fs::path tasks = fs::path("/proc") / std::to_string(pid) / "task";
    std::error_code ec;
    for (auto it = fs::directory_iterator(tasks, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const std::string tid = it->path().filename().string();
      if (pid == getpid() && (tid == std::to_string(caller_) || tid == std::to_string(own_))) continue;
      // schedstat: time on the CPU, time waiting on a run queue (both in
      // ns), timeslices run.
      std::istringstream fields(FirstLine(it->path() / "schedstat"));
      std::uint64_t ran = 0, waited = 0;
      // A thread that ended since the folder was listed yields an empty line, fails to parse here
      // and is skipped.
      if (!(fields >> ran >> waited)) continue;
      const Clock::time_point at = Clock::now();
      const std::string key = std::to_string(pid) + "/" + tid;
      std::lock_guard<std::mutex> lock(mutex_);
      Thread& thread = threads_[key];
      if (thread.name.empty()) {
        thread.pid = pid;
        thread.name = FirstLine(fs::path("/proc") / std::to_string(pid) / "comm") + "/" +
                      FirstLine(it->path() / "comm") + " (" + tid + ")";
      }
      thread.samples.push_back({at, waited});
    }
  }
}

HoldUpWatch::HoldUp HoldUpWatch::Longest(std::chrono::milliseconds span, const std::vector<pid_t>& only) const {
  const Clock::duration window = span + 2 * kPeriod;
  HoldUp longest;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [key, thread] : threads_) {
    if (!only.empty() && std::find(only.begin(), only.end(), thread.pid) == only.end()) continue;
    const std::vector<Sample>& s = thread.samples;
    std::size_t i = 0;
    for (std::size_t j = 1; j < s.size(); ++j) {
      while (s[j].at - s[i].at > window && i + 1 < j) ++i;
      // The counter only accumulates, so the difference of two samples is the wait between them.
      // Neighbouring samples are compared even when they lie further apart than the window.
      const auto wait = std::chrono::microseconds((s[j].waitNs - s[i].waitNs) / 1000);
      if (wait > longest.wait) longest = {wait, thread.name};
    }
  }
  return longest;
}

bool HoldUpWatch::Explains(double ms, double slack, std::string* why) const {
  const double size = std::abs(ms);
  // For a deviation of -30.4 ms the span is 31 + 250 = 281 ms, which Longest widens by two periods
  // to 291 ms.
  const HoldUp h = Longest(std::chrono::milliseconds(static_cast<long>(std::ceil(size))) + kAround);
  const double waited = h.wait.count() / 1000.0;
  std::ostringstream out;
  if (h.thread.empty()) {
    out << "no watched thread waited for a CPU";
  } else {
    out << h.thread << " waited " << waited << " ms for a CPU within " << std::ceil(size) + kAround.count()
        << " ms";
  }
  *why = out.str();
  // With a slack of 5, those 30.4 ms need a wait of at least 25.4 ms.
  return size <= waited + slack;
}

}  // namespace winmm_test
