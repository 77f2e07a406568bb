/*
 * Gives tests a scratch folder, and a background thread that frees a reader blocked on a named
 * pipe.
 */
#include "vcl/testing/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace vcl::testing {

TempDir::TempDir(const std::string& prefix, const std::filesystem::path& parent)
    : folder_(prefix, parent), path_(folder_.path().string()) {
  if (path_.empty()) throw std::runtime_error("mkdtemp failed for " + (parent / (prefix + "-XXXXXX")).string());
}

TempDir::~TempDir() = default;

std::string TempDir::Write(const std::string& name, std::string_view bytes) const {
  const std::string path = Path(name);
  if (!testing_core::WriteFile(path, bytes)) throw std::runtime_error("cannot write " + path);
  return path;
}

// thread_ is declared last, so path_ and done_ are ready before Run reads them.
PipeWriters::PipeWriters(std::string path) : path_(std::move(path)), thread_([this] { Run(); }) {}

PipeWriters::~PipeWriters() {
  done_ = true;
  thread_.join();
}

void PipeWriters::Run() {
  // 50 sleeps of 100 ms give about 5 s of grace.
  for (int i = 0; i < 50 && !done_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  while (!done_) {
    // Without O_NONBLOCK this open would block until a reader came, and the destructor's join with
    // it.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace vcl::testing
