// Received bytes as a run of node records: each record taken lies within the bytes and
// is written back to the same length, and for its own node to the same bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Net/WireProtocol.h"
#include "fuzz_check.h"

using fuzz_check::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    const std::vector<uint8_t> bytes = fuzz_check::Copy(data, size);
    int at = 0;
    VirIvevuv::WSNode node;
    int consumed = 0;
    while (VirIvevuv::ReadNodeRecord(bytes.data() + at, static_cast<int>(size) - at, &node, &consumed)) {
        Check(consumed >= VirIvevuv::kNodeRecordFixedBytes && consumed <= static_cast<int>(size) - at);
        Check(VirIvevuv::NodeRecordLength(node) == consumed);
        uint8_t out[VirIvevuv::kMaxNodeRecordBytes];
        const int written = VirIvevuv::WriteNodeRecord(node, node.nodeId, out, sizeof(out));
        Check(written == consumed);
        // For its own node the flags are exchanged, and only they may differ.
        VirIvevuv::WSNode turned;
        Check(VirIvevuv::ReadNodeRecord(out, written, &turned, nullptr));
        Check(turned.isLocal == node.isRemote && turned.isRemote == node.isLocal && turned.kind == (node.kind & 0x3F));
        Check(turned.data == node.data && turned.nodeId == node.nodeId && turned.index == node.index);
        at += consumed;
    }
    return 0;
}
