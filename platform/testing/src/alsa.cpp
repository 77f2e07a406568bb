/*
 * Gives ALSA a private configuration through HOME and reads back WAV files such as that
 * configuration can produce. The two config builders only return text, which takes effect once
 * UseAlsaConfig has written it and changed this process's environment. ReadWav walks the RIFF
 * chunks of a file and decodes their numbers with Le.
 */
#include "testing_core/alsa.h"

#include <stdlib.h>

#include <algorithm>
#include <system_error>

#include "testing_core/files.h"

namespace testing_core {

bool UseAlsaConfig(const std::filesystem::path& home, const std::string& asoundrc) {
  std::error_code ec;
  std::filesystem::create_directories(home / ".config", ec);
  const bool written = WriteFile(home / ".asoundrc", asoundrc);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  // ALSA_CONFIG_PATH could point ALSA at another main configuration, one that need not load the
  // .asoundrc in HOME.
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

std::string WavCaptureConfig(const std::filesystem::path& file) {
  return "pcm.!default {\n"
         "  type file\n"
         "  slave.pcm \"null\"\n"
         "  file \"" + file.string() + "\"\n"
         "  format \"wav\"\n"
         "}\n";
}

namespace {

std::uint32_t Le(const std::string& bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  // Little-endian, so the highest byte goes into value first: the bytes 44 AC 00 00 (hex) give
  // 172, then 172 * 256 + 68 = 44100. The unsigned cast keeps bytes from 0x80 up from
  // sign-extending.
  for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

}  // namespace

std::optional<Wav> ReadWav(const std::filesystem::path& file) {
  const std::string bytes = ReadFile(file);
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return std::nullopt;
  Wav wav;
  bool format = false;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const std::uint32_t size = Le(bytes, at + 4, 4);
    const std::size_t body = at + 8;
    if (id == "fmt " && size >= 16 && body + 16 <= bytes.size()) {
      wav.formatTag = static_cast<std::uint16_t>(Le(bytes, body, 2));
      wav.channels = static_cast<std::uint16_t>(Le(bytes, body + 2, 2));
      wav.rate = Le(bytes, body + 4, 4);
      wav.bitsPerSample = static_cast<std::uint16_t>(Le(bytes, body + 14, 2));
      format = true;
    } else if (id == "data") {
      if (!format) return std::nullopt;
      // The size the header gives, as far as the file goes.
      wav.data = bytes.substr(body, std::min<std::size_t>(size, bytes.size() - body));
      return wav;
    }
    // Chunks are padded to an even length that size leaves out: a 5-byte chunk with its body at 20
    // is followed by one at 26.
    at = body + size + (size & 1);
  }
  return std::nullopt;
}

}  // namespace testing_core
