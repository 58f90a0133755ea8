// Received bytes as a serialized session description: a record that is taken must lie
// within the bytes and serialize to the same bytes again.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Net/VirIvevuv.h"
#include "fuzz_check.h"

using fuzz_check::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    const std::vector<uint8_t> bytes = fuzz_check::Copy(data, size);
    VirIvevuv::WSSessDesc description;
    description.Reset();
    int consumed = -1;
    if (!description.Deserialize(bytes.data(), static_cast<int>(size), &consumed))
        return 0;
    Check(consumed == description.SerializedSize() && consumed <= static_cast<int>(size));
    std::vector<uint8_t> again(static_cast<size_t>(consumed));
    int written = 0;
    Check(description.Serialize(again.data(), consumed, &written) && written == consumed);
    // The name's last byte is always its terminator.
    std::vector<uint8_t> expected(bytes.begin(), bytes.begin() + consumed);
    expected[4 + 31] = 0;
    Check(again == expected);
    return 0;
}
