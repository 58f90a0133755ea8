// The WAV reader: RIFF files with a "fmt " and a "data" chunk, other chunks skipped, PCM
// 8-bit unsigned or 16-bit signed, mono or stereo, 4000 to 96000 Hz. Every size is checked
// against the bytes there are, so a damaged file is refused instead of read past.
#include "Platform/Audio/AudioInternal.h"

#include <cstring>

namespace plat::audio_detail {

namespace {

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

constexpr uint16_t kFormatPcm = 1;

} // namespace

bool ReadWavFormatChunk(const uint8_t* body, size_t size, WavFormat* format)
{
    if (size < 16)
        return false;
    const uint16_t tag = Le16(body);
    const int channels = Le16(body + 2);
    const uint32_t rate = Le32(body + 4);
    const int blockAlign = Le16(body + 12);
    const int bits = Le16(body + 14);
    if (tag != kFormatPcm || (channels != 1 && channels != 2) || (bits != 8 && bits != 16))
        return false;
    if (rate < uint32_t(kMinSourceRate) || rate > uint32_t(kMaxSourceRate))
        return false;
    // The mixer steps through the data by the block size, so one that disagrees with the
    // format would misread every frame.
    if (blockAlign != channels * bits / 8)
        return false;
    format->channels = channels;
    format->bits = bits;
    format->rate = int(rate);
    format->blockAlign = blockAlign;
    return true;
}

bool ParseWav(const uint8_t* bytes, size_t size, WavFormat* format)
{
    *format = WavFormat{};
    if (!bytes || size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return false;
    const uint64_t riffEnd = uint64_t(Le32(bytes + 4)) + 8;
    if (riffEnd > size)
        return false;
    bool haveFormat = false;
    bool haveData = false;
    WavFormat found;
    size_t at = 12;
    while (at + 8 <= riffEnd && !(haveFormat && haveData)) {
        const uint8_t* header = bytes + at;
        const uint64_t chunkSize = Le32(header + 4);
        const size_t body = at + 8;
        if (body + chunkSize > riffEnd)
            return false;
        if (std::memcmp(header, "fmt ", 4) == 0 && !haveFormat) {
            if (!ReadWavFormatChunk(bytes + body, size_t(chunkSize), &found))
                return false;
            haveFormat = true;
        } else if (std::memcmp(header, "data", 4) == 0 && !haveData) {
            found.dataOffset = body;
            found.dataBytes = size_t(chunkSize);
            haveData = true;
        }
        // Chunks are padded to an even length; a missing pad byte after the last one is
        // harmless.
        at = size_t(body + chunkSize + (chunkSize & 1));
    }
    if (!haveFormat || !haveData)
        return false;
    found.dataBytes -= found.dataBytes % size_t(found.blockAlign);
    *format = found;
    return true;
}

} // namespace plat::audio_detail
