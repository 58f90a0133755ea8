#pragma once
// Writes sound samples as WAV files: a RIFF container with a 16-byte "fmt " chunk (PCM,
// one channel, 16 bits) and one "data" chunk of little-endian samples.
#include <cstdint>
#include <string>
#include <vector>

namespace assetwriter {

// The whole file of mono 16-bit samples at the given rate.
std::string WavFile(const std::vector<int16_t>& samples, uint32_t rate);

} // namespace assetwriter
