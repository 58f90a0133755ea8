// What every line crossing asks of the classification: the comparisons by best lap and
// their final tie-break, a car's position and the slot at a grid position.
#include "App/Source/Frame/game.h"
#include "App/Source/Race/steward_local.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/racestatus.h"
#include "App/Source/World/slot.h"

namespace tarn {

namespace {

const RaceStatus& StatusOf(int32_t slot) { return gDynMan.GetSlot(slot).GetRaceStatus(); }


} // namespace

int Steward::CompareRetiredOrder(int32_t a, int32_t b)
{
    const int32_t pa = StatusOf(a).position;
    const int32_t pb = StatusOf(b).position;
    if (pa != pb)
        return pa < pb ? -1 : 1;
    return a < b ? -1 : a > b ? 1 : 0;
}

int Steward::CompareBestLapOrder(int32_t a, int32_t b)
{
    const RaceStatus& sa = StatusOf(a);
    const RaceStatus& sb = StatusOf(b);
    const bool outA = sa.finishStatus == RaceStatus::kDisqualified;
    const bool outB = sb.finishStatus == RaceStatus::kDisqualified;
    if (outA != outB)
        return outA ? 1 : -1;
    if (outA)
        return CompareRetiredOrder(a, b);
    const bool timedA = sa.bestLap > 0.0f;
    const bool timedB = sb.bestLap > 0.0f;
    if (timedA != timedB)
        return timedA ? -1 : 1;
    if (timedA && sa.bestLap != sb.bestLap)
        return sa.bestLap < sb.bestLap ? -1 : 1;
    return CompareRetiredOrder(a, b);
}

int32_t Steward::GetPosition(int32_t slot)
{
    if (slot < 0 || slot >= DynMan::kDriverSlots)
        return 0;
    if (IsRaceSession(gGame.GetSessionType()))
        return StatusOf(slot).position;
    int32_t ahead = 0;
    for (int id = 0; id < DynMan::kDriverSlots; ++id)
        if (id != slot && gDynMan.GetSlot(id).IsActive() && CompareBestLapOrder(id, slot) < 0)
            ++ahead;
    return ahead + 1;
}

int32_t Steward::GetSlotForGridPosition(int index)
{
    const int32_t first = gDynMan.GetListEntry(0) ? gDynMan.GetListEntry(0)->GetId() : 0;
    const uint8_t entry = GetPositionTableEntry(index);
    if (entry == kNoSlot || entry >= DynMan::kDriverSlots)
        return first;
    if (gDynMan.GetSlot(entry).IsActive())
        return entry;
    for (int id = 0; id < DynMan::kDriverSlots; ++id) {
        const Slot& slot = gDynMan.GetSlot(id);
        if (slot.IsActive() && slot.GetRaceStatus().position == index + 2)
            return id;
    }
    return first;
}

int32_t Steward::GetFlagZoneStateA(float) { return 0; }
int32_t Steward::GetFlagZoneStateB(float) { return 0; }

} // namespace tarn
