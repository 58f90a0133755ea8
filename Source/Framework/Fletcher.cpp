#include "Framework/Fletcher.h"

namespace tarn {

uint32_t FletcherChecksum::Compute(const void* data, size_t length)
{
    // 360 words is the largest block after which neither 32-bit sum can have
    // overflowed, starting from 0xFFFF; the sums are folded only between blocks.
    constexpr size_t kBlockWords = 360;
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t words = length / 2;
    uint32_t sum1 = 0xFFFF;
    uint32_t sum2 = 0xFFFF;
    while (words > 0) {
        const size_t block = words < kBlockWords ? words : kBlockWords;
        words -= block;
        for (size_t i = 0; i < block; ++i) {
            sum1 += uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8;
            sum2 += sum1;
            bytes += 2;
        }
        sum1 = (sum1 & 0xFFFF) + (sum1 >> 16);
        sum2 = (sum2 & 0xFFFF) + (sum2 >> 16);
    }
    sum1 = (sum1 & 0xFFFF) + (sum1 >> 16);
    sum2 = (sum2 & 0xFFFF) + (sum2 >> 16);
    return sum2 << 16 | sum1;
}

} // namespace tarn
