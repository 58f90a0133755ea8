#pragma once
// What the fuzz targets of received bytes share: a check that stops the run where it
// fails, and the input copied to a heap block of exactly its size, so that a read past
// its end is caught by the address sanitizer.
#include <cstddef>
#include <cstdint>
#include <vector>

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

} // namespace fuzz_check
