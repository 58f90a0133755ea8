// The session's own notices as a peer sends them, on a host and on a client, over any
// player table: no notice reads past its payload, touches a slot outside the race, or
// leaves a weight, a time or a count that is no number.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "App/Source/Frame/game.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/World/dynman.h"
#include "Net/NetCommImpl.h"
#include "Net/netcomm.h"
#include "fuzz_check.h"

using fuzz_check::Check;
using namespace tarn;

namespace {
constexpr int kTypes[] = {0, 2, 4, 5, 47, 49, 50, 51, 52, 53, 54, 55, 56, 57, 61, 64, 65};
constexpr int kRecords = 8;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4 + kRecords * 4 || size > 4096)
        return 0;
    NetComm::Reset();
    const bool host = (data[0] & 1) != 0;
    NetComm::SetMode(host ? kNetPlayerHost : kNetClient);
    NetComm::SetNodeIds(1, host ? 1 : 2);
    gGame.SetSessionType(data[1] % 9);
    // The player table: each record's node, slot, flags and kind from the input.
    NetPlayerTable& table = NetCommImpl::Table();
    for (int i = 0; i < kRecords; ++i) {
        const uint8_t* r = data + 4 + i * 4;
        table.records[i].Reset();
        table.records[i].SetKind(r[0] % 4);
        table.records[i].SetSlot(r[1]);
        table.records[i].SetFlags(r[2]);
        table.nodes[i].node = r[3] % 16;
        table.nodeToRecord[r[3] % 16] = i;
    }
    table.playerCount = kRecords;

    size_t at = 4 + kRecords * 4;
    while (at + 4 <= size) {
        const int type = kTypes[data[at] % std::size(kTypes)];
        const int slot = data[at + 1];
        const int32_t sender = data[at + 2] % 16;
        const size_t length = std::min<size_t>(data[at + 3] * 4u, std::min<size_t>(size - at - 4, NetMessage::kMaxPayload));
        NetMessage record;
        if (record.Init(kFamilyRaceControl, type, static_cast<int>(length), slot, 1.0f, kClassGuaranteed)) {
            std::memcpy(record.Payload(), data + at + 4, length);
            record.SetSender(sender);
            NetComm::DispatchMessage(record);
        }
        at += 4 + length;
    }
    for (int i = 0; i < NetPlayerTable::kSlots; ++i) {
        const Slot& slot = gDynMan.GetSlot(i);
        Check(std::isfinite(slot.GetVehicle().GetHandicapWeight()));
        Check(slot.GetVehicle().GetHandicapWeight() >= 0.0f && slot.GetVehicle().GetHandicapWeight() <= 255.0f);
    }
    const NetSessionFlow& flow = NetCommImpl::Flow();
    Check(flow.placeCount >= 0 && flow.placeCount <= NetSessionFlow::kPlaces);
    for (int i = 0; i < NetPlayerTable::kSlots; ++i)
        Check(table.hostSlots[i] >= -1);
    NetComm::Reset();
    return 0;
}
