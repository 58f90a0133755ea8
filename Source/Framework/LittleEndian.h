/*
 * Composes multi-byte values from single bytes with shifts, so the address needs no alignment.
 * Signed 32-bit, float and double access carries its bits through PutUInt32 and GetUInt32, while
 * the 16-bit pair does its own shifting. No function checks bounds: the caller provides two, four
 * or eight bytes.
 */
#pragma once
// Little-endian field access for records laid out byte by byte (saved games, wire
// records): the bytes on disk and on the wire do not depend on the host's struct layout.
#include <cstdint>
#include <cstring>

namespace tarn::le {

inline void PutUInt32(uint8_t* at, uint32_t v)
{
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
    at[2] = static_cast<uint8_t>(v >> 16);
    at[3] = static_cast<uint8_t>(v >> 24);
}

inline uint32_t GetUInt32(const uint8_t* at)
{
    // Widening comes before the shift: a byte of 0x80 or more, shifted by 24 as a promoted int,
    // would reach the sign bit.
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
           (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

inline void PutInt16(uint8_t* at, int16_t value)
{
    const uint16_t v = static_cast<uint16_t>(value);
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}

inline int16_t GetInt16(const uint8_t* at)
{
    // Bytes FE FF combine to 0xFFFE, which the signed cast turns into -2.
    return static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8)));
}

inline void PutInt32(uint8_t* at, int32_t value) { PutUInt32(at, static_cast<uint32_t>(value)); }
inline int32_t GetInt32(const uint8_t* at) { return static_cast<int32_t>(GetUInt32(at)); }

inline void PutFloat(uint8_t* at, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    PutUInt32(at, bits);
}

inline float GetFloat(const uint8_t* at)
{
    const uint32_t bits = GetUInt32(at);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline void PutDouble(uint8_t* at, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // The low half goes first, keeping all eight bytes in little-endian order.
    PutUInt32(at, static_cast<uint32_t>(bits));
    PutUInt32(at + 4, static_cast<uint32_t>(bits >> 32));
}

inline double GetDouble(const uint8_t* at)
{
    const uint64_t bits = static_cast<uint64_t>(GetUInt32(at)) | (static_cast<uint64_t>(GetUInt32(at + 4)) << 32);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace tarn::le
