// Child processes of a test: started with fork/exec, reaped and stopped by
// their pid within bounds. A child is killed when the thread that started it
// ends first, so a test that crashes leaves no process behind.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace testing_core {

// Variables as name and value.
using Environment = std::vector<std::pair<std::string, std::string>>;

struct SpawnOptions {
  // The child's working folder; empty: ours.
  std::filesystem::path cwd;
  // Standard output goes to this file; empty: /dev/null.
  std::filesystem::path output;
  // Standard error goes to this file; empty: with standard output.
  std::filesystem::path errors;
  // Appends to output and errors instead of replacing them.
  bool append = false;
  // Set on top of this process's environment, or, with inherit false, the
  // child's whole environment.
  Environment environment;
  bool inherit = true;
  // A descriptor that stays open in the child (-1: none).
  int keepFd = -1;
};

// Starts argv (looked up on PATH) with standard input from /dev/null;
// returns the child's pid, or -1 if it could not be started.
pid_t Spawn(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// Waits up to bound for the child to end and reaps it: true when it did,
// with its wait status in *status. False when it still runs after bound or
// is no child of this process.
bool Reap(pid_t pid, std::chrono::milliseconds bound, int* status = nullptr);

// Ends a child that still runs: signal, then SIGKILL when it has not ended
// within bound; reaps it. Nothing happens for a pid <= 0.
void Stop(pid_t pid, std::chrono::milliseconds bound = std::chrono::seconds(5), int signal = SIGTERM);

}  // namespace testing_core
