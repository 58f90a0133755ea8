// Arbitrary bytes as one received message record, header and sender word included,
// dispatched on the race authority and on a client. No field of the record may take a
// read or a write outside the record, the slot array or a race status's tables.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "App/Source/Replay/NetMessage.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "Net/netcomm.h"

namespace {

using namespace tarn;

void PrepareField()
{
    for (int i = 0; i < DynMan::kDriverSlots; ++i) {
        Slot& slot = gDynMan.GetSlot(i);
        // Slot 2 is node 2's car, so that its crossings and penalties apply here.
        const int32_t controller = i == 2 ? kControllerRemote : i < 8 ? kControllerComputer : kControllerNone;
        slot.GetVehicle().SetController(controller, false);
        slot.GetRaceStatus().Reset();
        slot.GetRaceStatus().RestartSession();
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
        if (status.finishStatus < RaceStatus::kRunning || status.finishStatus > RaceStatus::kDisqualified ||
            status.penaltyCount < 0 || status.penaltyCount > RaceStatus::kMaxPenalties ||
            status.lapSection < 0 || status.lapSection > 2 || !std::isfinite(status.lapStartTime) ||
            !std::isfinite(status.raceTime) || !std::isfinite(status.bestLap))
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
