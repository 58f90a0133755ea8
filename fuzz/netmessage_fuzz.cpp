// Arbitrary bytes as one received message record, header and sender word included,
// dispatched on the race authority and on a client. No field of the record may take a
// read or a write outside the record, the slot array or a race status's tables.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "App/Source/Race/slot.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/World/dynman.h"
#include "Net/netcomm.h"

namespace {

using namespace tarn;

void PrepareField()
{
    for (int i = 0; i < DynMan::kDriverSlots; ++i) {
        Slot& slot = gDynMan.GetSlot(i);
        slot.GetVehicle().SetController(i < 8 ? kControllerComputer : kControllerNone, false);
        slot.GetRaceStatus().Reset();
        slot.GetRaceStatus().finishStatus = RaceStatus::kRunning;
    }
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
}

void DispatchAs(const NetMessage& received, bool authority)
{
    NetComm::Reset();
    if (authority) {
        NetComm::SetMode(kNetPlayerHost);
        NetComm::SetNodeIds(0, 0);
    } else {
        NetComm::SetMode(kNetClient);
        NetComm::SetNodeIds(3, 1);
    }
    NetComm::SetSlotNodeId(2, 2);
    PrepareField();
    received.Dispatch();

    // Through a pool too: copied by its own length, then drained.
    NetMessage& queued = IncomingMessages().Acquire();
    queued.Copy(received);
    IncomingMessages().Drain();
    for (int i = 0; i < DynMan::kDriverSlots; ++i) {
        const RaceStatus& status = gDynMan.GetSlot(i).GetRaceStatus();
        if (status.finishStatus < RaceStatus::kRunning || status.finishStatus > RaceStatus::kDisqualified)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NetMessage received;
    if (size > 0)
        std::memcpy(received.Bytes(), data, size < NetMessage::kSize ? size : NetMessage::kSize);
    DispatchAs(received, true);
    DispatchAs(received, false);
    NetComm::Reset();
    return 0;
}
