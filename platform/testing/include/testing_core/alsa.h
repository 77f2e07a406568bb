// ALSA's configuration for a test: a private HOME whose .asoundrc says what
// "default" is. ALSA reads its configuration once per process, so a program
// sets it before its first ALSA call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace testing_core {

// Points this process's HOME (and XDG_CONFIG_HOME) at home, whose .asoundrc
// gets asoundrc; false when it cannot be written.
bool UseAlsaConfig(const std::filesystem::path& home, const std::string& asoundrc);

// An .asoundrc whose "default" PCM is the file plugin over the null device:
// what is played lands in file as raw unsigned 8-bit samples (converted
// from the stream's format, channels and rate unchanged), without a sound
// card.
std::string FileSinkConfig(const std::filesystem::path& file);

// An .asoundrc whose "default" PCM is the file plugin over the null device
// writing a WAV file, with nothing in between: the file holds the stream's
// own samples, and its header says their format, channels and rate.
std::string WavCaptureConfig(const std::filesystem::path& file);

// What a WAV file says of its samples, and the samples.
struct Wav {
  std::uint16_t formatTag = 0;  // 1: integer PCM
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::uint16_t bitsPerSample = 0;
  std::string data;  // the data chunk's bytes
};

// The WAV file's format and data; nothing when it is no WAV file.
std::optional<Wav> ReadWav(const std::filesystem::path& file);

}  // namespace testing_core
