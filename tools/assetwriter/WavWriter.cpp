/*
 * Builds a mono 16-bit PCM WAV file in memory from samples and a rate, with a 44-byte header ahead
 * of the data.
 */
#include "assetwriter/WavWriter.h"

namespace assetwriter {

namespace {

void Put16(std::string& out, uint32_t v)
{
    out.push_back(static_cast<char>(v & 0xFFu));
    out.push_back(static_cast<char>((v >> 8) & 0xFFu));
}

void Put32(std::string& out, uint32_t v)
{
    Put16(out, v & 0xFFFFu);
    Put16(out, v >> 16);
}

} // namespace

std::string WavFile(const std::vector<int16_t>& samples, uint32_t rate)
{
    const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::string file;
    file.reserve(44 + dataBytes);
    file.append("RIFF", 4);
    // The RIFF size leaves out its own eight leading bytes, hence 36 and not 44.
    Put32(file, 36 + dataBytes);
    file.append("WAVEfmt ", 8);
    Put32(file, 16);
    Put16(file, 1); // PCM
    Put16(file, 1); // one channel
    Put32(file, rate);
    Put32(file, rate * 2); // bytes per second
    Put16(file, 2);        // bytes per frame
    Put16(file, 16);
    file.append("data", 4);
    Put32(file, dataBytes);
    // Samples go low byte first in two's complement: -2 is stored as FE FF.
    for (int16_t v : samples)
        Put16(file, static_cast<uint16_t>(v));
    return file;
}

} // namespace assetwriter
