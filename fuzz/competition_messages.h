#pragma once
// What the competition clients' fuzz targets share: the input cut into messages of one
// length byte (its low bit saying enciphered) and up to 127 bytes each, handed to a
// protocol client as its connection would.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Framework/BitBuffer.h"
#include "NetCommon/ProtocolClient.h"

namespace fuzz_competition {

// Calls deliver(reader, encrypted, bitCount) for each message.
template <typename Deliver>
void ForEachMessage(const uint8_t* data, size_t size, Deliver deliver)
{
    size_t at = 0;
    while (at < size) {
        const bool encrypted = (data[at] & 1) != 0;
        const size_t length = std::min<size_t>(data[at] >> 1, size - at - 1);
        // Exactly the message's bytes, so that a read past them is seen.
        std::vector<uint32_t> words((length + 3) / 4, 0);
        if (length)
            std::memcpy(words.data(), data + at + 1, length);
        tarn::MemoryInBitBuffer message;
        message.Attach(words.data(), static_cast<uint32_t>(length * 8));
        deliver(message, encrypted, static_cast<uint32_t>(length * 8));
        at += 1 + length;
    }
}

} // namespace fuzz_competition
