// Reading and writing the runner's audio: raw little-endian float32 (".f32", mono) or WAV (16, 24
// or 32-bit integer PCM or 32-bit float; several channels are averaged to mono on reading; written
// as mono 32-bit float). The references run at 44.1 kHz: a WAV at another rate is refused.
#pragma once

#include <string>
#include <vector>

namespace qmref
{

// Returns false and sets `error` when the file cannot be read or is not a supported format.
bool readAudio(const std::string& path, std::vector<float>& samples, std::string& error);
bool writeAudio(const std::string& path, const std::vector<float>& samples, std::string& error);

// Raw float32 files, whatever the extension (the synth features are written this way).
bool readFloats(const std::string& path, std::vector<float>& values);
bool writeFloats(const std::string& path, const std::vector<float>& values);

} // namespace qmref
