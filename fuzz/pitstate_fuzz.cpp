// Arbitrary bytes as a pit-state record from a peer or a replay, and as a pit record's
// snapshot from a saved game or a replay, applied to cars of every controller. No byte
// may take a read or a write outside the record, and a refused snapshot or record must
// leave the car's pit-lane state one of the five.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "App/Source/Pit/pitaction.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"

namespace {

using namespace tarn;

void Check(const PitAction& pit)
{
    if (pit.GetState() < PitStateNone || pit.GetState() > PitStateLeaving)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int32_t controller = data[0] % 5;
    Slot& slot = gDynMan.GetSlot(1);
    slot.GetVehicle().SetController(controller, false);
    PitAction& pit = slot.GetVehicle().GetPitAction();
    ++data;
    --size;

    // The first bytes as a record: header, session, time and payload as they come.
    NetMessage message;
    std::memcpy(message.Bytes(), data, std::min(size, NetMessage::kSize));
    pit.ApplyPitStateMessage(message);
    Check(pit);

    // The bytes as a snapshot, restored at a clock the last bytes give.
    uint8_t snapshot[PitAction::kSnapshotSize] = {};
    std::memcpy(snapshot, data, std::min(size, sizeof snapshot));
    float now = 0.0f;
    if (size >= 4)
        std::memcpy(&now, data + size - 4, 4);
    if (pit.RestoreState(snapshot, now)) {
        uint8_t again[PitAction::kSnapshotSize];
        pit.SaveState(again, now);
        pit.NextChoice(PitAction::kItemFuel);
        pit.PreviousChoice(PitAction::kItemFrontTires);
        pit.SetFuelTarget(now);
    }
    Check(pit);
    OutgoingMessages().Clear();
    return 0;
}
