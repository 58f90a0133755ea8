#pragma once
// Little-endian stores of 32-bit values into byte records: the records handed to
// outside programs keep their byte layout whatever the host does.
#include <cstdint>
#include <cstring>

namespace tarn {

inline void PutInt32LE(uint8_t* out, int offset, int32_t value)
{
    const uint32_t bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out[offset + i] = static_cast<uint8_t>(bits >> (8 * i));
}

inline void PutFloatLE(uint8_t* out, int offset, float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    PutInt32LE(out, offset, static_cast<int32_t>(bits));
}

} // namespace tarn
