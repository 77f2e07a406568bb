// ALSA's configuration for a test: a private HOME whose .asoundrc says what
// "default" is. ALSA reads its configuration once per process, so a program
// sets it before its first ALSA call.
#pragma once

#include <filesystem>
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

}  // namespace testing_core
