#pragma once
// Fletcher-32 over little-endian 16-bit words, with 0xFFFF start values and no final
// modulo (so a sum that ends as 0xFFFF stays 0xFFFF). It identifies texts and byte
// blocks and checks network messages, so its results must never change.
#include <cstddef>
#include <cstdint>

namespace tarn {

class FletcherChecksum {
public:
    virtual ~FletcherChecksum() = default;

    // length / 2 words are summed; a last odd byte is ignored, so fewer than 2 bytes
    // give 0xFFFFFFFF. Needs no object.
    static uint32_t Compute(const void* data, size_t length);
};

} // namespace tarn
