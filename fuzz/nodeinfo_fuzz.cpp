// Node reports with any index and any data block: the player table is written only within
// itself, a record enters the node map only when it is whole, and a client slot names
// only a ready driver's slot of the race.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Net/NetCommImpl.h"
#include "fuzz_check.h"

using fuzz_check::Check;
using namespace tarn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4 || size > 4096)
        return 0;
    NetCommImpl::ResetTables();
    // Reports one after another: index (2 bytes, signed), kind, a length byte pair, block.
    size_t at = 0;
    int reports = 0;
    while (at + 5 <= size) {
        int16_t index = 0;
        std::memcpy(&index, data + at, 2);
        const int32_t kind = data[at + 2] % 4;
        const size_t length = std::min<size_t>(static_cast<size_t>(data[at + 3]) | (static_cast<size_t>(data[at + 4] & 3) << 8),
                                               size - at - 5);
        const std::vector<uint8_t> block = fuzz_check::Copy(data + at + 5, length);
        NetCommImpl::Response().OnNodeInfo(index, 100 + reports, kind, 0, block.data(), static_cast<int>(length));
        ++reports;
        at += 5 + length;
    }
    const NetPlayerTable& table = NetCommImpl::Table();
    Check(table.playerCount >= 0 && table.playerCount <= NetPlayerTable::kRecords);
    for (const auto& [node, index] : table.nodeToRecord)
        Check(index >= 0 && index < NetPlayerTable::kRecords);
    for (int slot = 0; slot < NetPlayerTable::kSlots; ++slot) {
        const int32_t node = table.clientSlots[slot];
        if (node == NetPlayerTable::kFreeSlot)
            continue;
        const auto found = table.nodeToRecord.find(node);
        Check(found != table.nodeToRecord.end());
        const NetPlayerInfo& record = table.records[found->second];
        Check(record.IsReadyDriver() && record.GetSlot() == slot);
        Check(record.GetDriverName().size() < NetPlayerInfo::kDriverNameSize);
    }
    return 0;
}
