// A peer's requests to be placed (types 3 and 54), its vehicle name registrations (44) and
// its player record, all arbitrary, on a host; and kick notices and vehicle answers (28, 45,
// 46) on a client. No slot is given twice or read past the table, each node holds at most
// one vehicle name of at most 127 characters, and a node is kicked at most once.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "App/Source/Replay/NetMessage.h"
#include "Net/NetCommImpl.h"
#include "Net/NetPlayerInfo.h"
#include "Net/netcomm.h"
#include "fuzz_check.h"

using fuzz_check::Check;
using namespace tarn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 8192)
        return 0;
    NetComm::Reset();
    const bool host = (data[0] & 1) != 0;
    NetComm::SetMode(host ? kNetPlayerHost : kNetClient);
    NetComm::SetNodeIds(1, host ? 1 : 2);
    NetPlayerTable& table = NetCommImpl::Table();
    std::fill(std::begin(table.hostSlots), std::end(table.hostSlots), NetPlayerTable::kFreeSlot);
    // Nodes 2..5; byte 0's upper bits say which have a record: the next 500 bytes each.
    size_t at = 1;
    int index = 0;
    for (int32_t node = 2; node <= 5; ++node) {
        if ((data[0] >> (node - 1) & 1) == 0 || at + NetPlayerInfo::kSize > size)
            continue;
        const std::vector<uint8_t> record = fuzz_check::Copy(data + at, NetPlayerInfo::kSize);
        NetCommImpl::StoreReportedNode(index++, NetNodeEntry{node, 1, 0}, record.data(), NetPlayerInfo::kSize);
        at += NetPlayerInfo::kSize;
    }
    // Then records: a node byte, a type byte, a length byte pair and the payload.
    static const int kTypes[] = {3, 54, 44, 28, 45, 46};
    while (at + 4 <= size) {
        const int32_t sender = 2 + data[at] % 4;
        const int type = kTypes[data[at + 1] % 6];
        const size_t length = std::min<size_t>(static_cast<size_t>(data[at + 2]) | (static_cast<size_t>(data[at + 3] & 1) << 8),
                                               size - at - 4);
        NetMessage record;
        if (record.Init(kFamilyRaceControl, type, static_cast<int>(length), 0, 0.0f, kClassGuaranteed)) {
            if (length > 0)
                std::memcpy(record.Payload(), data + at + 4, length);
            std::vector<uint8_t> bytes = fuzz_check::Copy(record.Bytes(), NetMessage::kHeaderSize + length);
            NetCommImpl::HandlePacket(bytes.data(), static_cast<int>(bytes.size()), sender);
        }
        at += 4 + length;
        NetCommImpl::AdvanceJoinClock(0.25);
    }

    std::set<int32_t> placed;
    for (const int32_t node : table.hostSlots)
        Check(node == NetPlayerTable::kFreeSlot || placed.insert(node).second);
    std::set<int32_t> named;
    for (const NetVehicleInUse& vehicle : NetCommImpl::VehiclesInUse()) {
        Check(named.insert(vehicle.node).second);
        Check(vehicle.name.size() <= 127);
    }
    std::set<int32_t> kicked;
    for (const NetKickRecord& kick : NetCommImpl::Kicks())
        Check(kicked.insert(kick.node).second);
    for (const NetComm::SentRecord& sent : NetComm::GetSentRecords()) {
        NetMessage answer;
        std::memcpy(answer.Bytes(), sent.bytes.data(), std::min(sent.bytes.size(), NetMessage::kSize));
        if (answer.GetType() == 4) {
            int32_t slot = 0;
            std::memcpy(&slot, answer.Payload(), sizeof slot);
            Check(slot >= -1 && slot < NetPlayerTable::kSlots);
        }
    }
    NetComm::Reset();
    return 0;
}
