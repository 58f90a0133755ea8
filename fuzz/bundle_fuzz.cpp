// Received bytes as a bundle: the walk stays inside them and ends.
#include <cstdint>
#include <vector>

#include "Net/WireProtocol.h"
#include "fuzz_check.h"

using fuzz_check::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The cap of 65536 bytes also keeps the cast of size to int below lossless.
    if (size > 1 << 16)
        return 0;
    const std::vector<uint8_t> bytes = fuzz_check::Copy(data, size);
    VirIvevuv::BundleReader reader(bytes.data(), static_cast<int>(size));
    VirIvevuv::BundleEntry entry;
    size_t entries = 0;
    while (reader.Next(&entry)) {
        Check(entry.payload >= bytes.data() && entry.payload + entry.payloadLength <= bytes.data() + size);
        // Allows one entry per two input bytes, so a reader that stopped advancing fails here
        // instead of looping forever: 5 bytes permit 2 entries, and a third fails.
        Check(++entries <= size / 2);
    }
    return 0;
}
