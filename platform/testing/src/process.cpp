/*
 * Starts child processes and ends them within time limits. Spawn prepares arguments, environment
 * and descriptors, forks, and returns a pid for the caller to hand to Reap or Stop, which collect
 * the child with waitpid. Once a child has been reaped its pid must not be used again, since the
 * system may give it to another process.
 */
#include "testing_core/process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <thread>

extern char** environ;

namespace testing_core {

namespace {

std::vector<std::string> ChildEnvironment(const SpawnOptions& options) {
  std::vector<std::string> variables;
  if (options.inherit) {
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view variable(*entry);
      const std::string_view name = variable.substr(0, variable.find('='));
      bool replaced = false;
      // A variable set in options drops the inherited one, so the child never gets the same name
      // from both.
      for (const auto& [other, value] : options.environment) replaced = replaced || other == name;
      if (!replaced) variables.emplace_back(variable);
    }
  }
  for (const auto& [name, value] : options.environment) variables.push_back(name + "=" + value);
  return variables;
}

int OpenOutput(const std::filesystem::path& file, bool append) {
  const int mode = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  return open(file.empty() ? "/dev/null" : file.c_str(), mode, 0644);
}

}  // namespace

pid_t Spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
  if (argv.empty()) return -1;
  // Everything is made ready before the fork, so the child only calls what
  // is safe between fork and exec.
  const std::vector<std::string> variables = ChildEnvironment(options);
  std::vector<char*> args, envp;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  for (const std::string& variable : variables) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);
  const char* const cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out = OpenOutput(options.output, options.append);
  // Sharing out's descriptor gives both streams one file offset, so neither overwrites the other.
  const int err = options.errors.empty() ? out : OpenOutput(options.errors, options.append);
  const pid_t parent = getpid();
  pid_t pid = -1;
  if (in >= 0 && out >= 0 && err >= 0) pid = fork();
  if (pid == 0) {
    if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    // The death signal covers only a parent that ends after this call; the getppid check catches
    // one that ended before it, when the child already has a new parent.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
    if (cwd != nullptr && chdir(cwd) != 0) _exit(126);
    // Clears the close-on-exec flag, so that the descriptor survives execvpe.
    if (options.keepFd >= 0) fcntl(options.keepFd, F_SETFD, 0);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  if (in >= 0) close(in);
  if (out >= 0) close(out);
  if (err >= 0 && err != out) close(err);
  return pid;
}

bool Reap(pid_t pid, std::chrono::milliseconds bound, int* status) {
  if (pid <= 0) return false;
  const auto until = std::chrono::steady_clock::now() + bound;
  for (;;) {
    int got = 0;
    const pid_t r = waitpid(pid, &got, WNOHANG);
    if (r == pid) {
      if (status != nullptr) *status = got;
      return true;
    }
    if (r < 0 && errno != EINTR) return false;
    // Tested after waitpid, so a bound of zero still polls once.
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void Stop(pid_t pid, std::chrono::milliseconds bound, int signal) {
  // Reaped here when it has ended; left alone when it is no child of ours.
  if (pid <= 0 || waitpid(pid, nullptr, WNOHANG) != 0) return;
  kill(pid, signal);
  if (Reap(pid, bound)) return;
  // SIGKILL cannot be caught or ignored; the Reap after it collects the child so that it does not
  // stay a zombie.
  kill(pid, SIGKILL);
  Reap(pid, bound);
}

}  // namespace testing_core
