#include "testing_core/alsa.h"

#include <stdlib.h>

#include <system_error>

#include "testing_core/files.h"

namespace testing_core {

bool UseAlsaConfig(const std::filesystem::path& home, const std::string& asoundrc) {
  std::error_code ec;
  std::filesystem::create_directories(home / ".config", ec);
  const bool written = WriteFile(home / ".asoundrc", asoundrc);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  unsetenv("ALSA_CONFIG_PATH");
  return written;
}

std::string FileSinkConfig(const std::filesystem::path& file) {
  // The plug converts whatever the stream carries into unsigned 8-bit
  // samples before the file plugin writes them.
  return "pcm.!default {\n"
         "  type plug\n"
         "  slave {\n"
         "    pcm {\n"
         "      type file\n"
         "      slave.pcm \"null\"\n"
         "      file \"" + file.string() + "\"\n"
         "      format \"raw\"\n"
         "    }\n"
         "    format U8\n"
         "  }\n"
         "}\n";
}

}  // namespace testing_core
