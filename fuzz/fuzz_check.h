#pragma once
// What the fuzz targets of received bytes share: a check that stops the run where it
// fails, and the input copied to a heap block of exactly its size, so that a read past
// its end is caught by the address sanitizer; and a check of the little-endian floats a
// record carries.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Framework/LittleEndian.h"

namespace fuzz_check {

inline void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

inline std::vector<uint8_t> Copy(const uint8_t* data, size_t size)
{
    return size == 0 ? std::vector<uint8_t>() : std::vector<uint8_t>(data, data + size);
}

// Whether the count little-endian floats from at are all finite.
inline bool FiniteFloats(const uint8_t* at, int count)
{
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(tarn::le::GetFloat(at + 4 * i)))
            return false;
    return true;
}

} // namespace fuzz_check
