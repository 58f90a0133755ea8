// The field-order queue as the authority runs it for the race rules: finding a car and
// the car it follows, joining, leaving and going to the back of a line.
#include <cmath>

#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Race/steward_local.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/racestatus.h"
#include "App/Source/World/slot.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

// A network car that has not been heard from for this long is not followed.
constexpr float kStaleNetworkCar = 3.0f;

bool IsValidSlot(int32_t slot) { return slot >= 0 && slot < DynMan::kDriverSlots; }

// The client's requests for its own player (join, leave, go to the back) come with the
// field control; until then a client leaves its player's queue entry to the host.
bool IsClientPlayer(int32_t slot)
{
    if (NetComm::IsAuthority())
        return false;
    const Slot* player = gDynMan.GetPlayerSlot();
    return player && player->GetId() == slot;
}

} // namespace

int FieldOrderList::IndexOf(int32_t slot) const
{
    for (int i = 0; i < count_; ++i)
        if (entries_[i].slot == slot)
            return i;
    return -1;
}

int32_t FieldOrderList::FindCarAhead(int32_t slot) const
{
    const int own = IndexOf(slot);
    if (own < 0)
        return FieldOrderQueue::kNoCar;
    const float now = static_cast<float>(SessionClock::Now());
    for (int i = own - 1; i >= 0; --i) {
        const int32_t id = entries_[i].slot;
        if (!IsValidSlot(id))
            continue;
        const Slot& other = gDynMan.GetSlot(id);
        if (!other.GetRaceStatus().cautionEligible)
            continue;
        if (other.GetVehicle().GetController() == kControllerRemote &&
            !(other.GetReportedClock() > now - kStaleNetworkCar))
            continue;
        return id;
    }
    return FieldOrderQueue::kNoCar;
}

bool FieldOrderQueue::Find(int32_t slot, int* index) const
{
    for (int line = 0; line < 2; ++line) {
        const int i = FieldOrderList(lines[line], counts[line]).IndexOf(slot);
        if (i >= 0) {
            if (index)
                *index = i;
            return true;
        }
    }
    return false;
}

int32_t FieldOrderQueue::FindCarAhead(int32_t slot) const
{
    if (slot < 0)
        return kNoCar;
    const int32_t second = FieldOrderList(lines[1], counts[1]).FindCarAhead(slot);
    return second != kNoCar ? second : FieldOrderList(lines[0], counts[0]).FindCarAhead(slot);
}

bool FieldOrderQueue::IsLastInLine(int32_t slot) const
{
    for (int line = 0; line < 2; ++line)
        if (counts[line] > 0 && lines[line][counts[line] - 1].slot == slot)
            return true;
    return false;
}

void FieldOrderQueue::Add(int32_t slot, float value)
{
    if (!IsValidSlot(slot) || IsClientPlayer(slot) || Find(slot, nullptr))
        return;
    int line = 1;
    const uint8_t leader = Steward::GetPositionTableEntry(0);
    if (twoLines && leader != Steward::kNoSlot && IsValidSlot(leader)) {
        // A car more than a lap down on the leader lines up in the first line.
        const int64_t leaderLaps = gDynMan.GetSlot(leader).GetRaceStatus().laps;
        if (static_cast<int64_t>(gDynMan.GetSlot(slot).GetRaceStatus().laps) < leaderLaps - 1)
            line = 0;
    }
    if (counts[line] >= kLineLength)
        return;
    lines[line][counts[line]] = Entry{slot, value};
    ++counts[line];
    const Slot* player = gDynMan.GetPlayerSlot();
    if (player && player->GetId() == slot)
        gDynMan.GetSlot(slot).GetRaceStatus().NoteFollowTarget(FindCarAhead(slot));
}

void FieldOrderQueue::RemoveSlot(int32_t slot)
{
    for (int line = 1; line >= 0; --line) {
        int kept = 0;
        for (int i = 0; i < counts[line]; ++i)
            if (lines[line][i].slot != slot)
                lines[line][kept++] = lines[line][i];
        const bool removed = kept != counts[line];
        for (int i = kept; i < counts[line]; ++i)
            lines[line][i] = Entry{-2, -1.0f};
        counts[line] = kept;
        if (removed)
            return;
    }
}

void FieldOrderQueue::MoveToBack(int32_t slot)
{
    if (IsClientPlayer(slot) || !Find(slot, nullptr))
        return;
    RemoveSlot(slot);
    Add(slot, kBackOfLine);
}

} // namespace tarn
