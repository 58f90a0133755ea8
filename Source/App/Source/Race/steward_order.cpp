// The running order and the classification: the steward's sort of the field four times
// a second (laps and distance in races, best laps elsewhere), the position table and its
// broadcast, the watch on cars coming up to the pit exit, and what every line crossing
// asks of the classification: a car's position and the slot at a grid position.
#include <algorithm>
#include <cstring>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward_local.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "App/Source/World/waypoint.h"
#include "Framework/StableSort.h"
#include "Framework/LittleEndian.h"

namespace tarn {

namespace {

// The order is sorted four times a second; unchanged, it is sent again on every 16th
// sort (about every 4 s), so that a node that missed one catches up.
constexpr float kOrderInterval = 0.25f;
constexpr int32_t kResendMask = 15;
// A car counts as coming up to the pit exit when it reaches the exit within this many
// seconds at its speed.
constexpr float kPitExitLookAhead = 5.0f;

struct RunningOrderState {
    float timer = 0.0f;
    int32_t counter = 0;
    uint8_t positionTable[Steward::kPositionTableSize];

    RunningOrderState() { std::memset(positionTable, Steward::kNoSlot, sizeof positionTable); }
};

RunningOrderState& Order()
{
    static RunningOrderState state;
    return state;
}

const RaceStatus& StatusOf(int32_t slot) { return gDynMan.GetSlot(slot).GetRaceStatus(); }

// The distance along the lap the order compares: a car behind the line that has not
// crossed it yet counts as at the end of its lap, one just across it as at its start.
float OrderLapDistance(Slot& slot)
{
    Vehicle& car = slot.GetVehicle();
    const Waypoint* w = car.GetNearestWaypoint();
    if (!w || !w->previous || !w->next)
        return 0.0f;
    const int32_t section = slot.GetRaceStatus().lapSection;
    if (section == 2 && w->lapSection == 0)
        return AIDatabase::GetLapLength();
    if (section == 0 && w->lapSection == 2)
        return 0.0f;
    Vec3 along = w->next->position - w->previous->position;
    if (along.IsZero())
        return w->lapDistance;
    along.Normalize();
    return w->lapDistance + Vec3::Dot(along, car.GetPosition() - w->position);
}

// Whether a car on the track (not the pit lane) reaches the pit exit within the look-ahead:
// the window [exit - 5 s of speed, exit] wraps over the finish line when it starts behind it.
bool ApproachesPitExit(Slot& slot, float exit, float lapLength)
{
    // A track without the light has no exit to warn of.
    if (!(exit > 0.0f))
        return false;
    const Waypoint* w = slot.GetVehicle().GetNearestWaypoint();
    if (!w || w->pathId != 0)
        return false;
    const float d = slot.GetRaceStatus().orderLapDistance;
    const float z = exit - kPitExitLookAhead * slot.GetVehicle().GetSpeed();
    if (z >= 0.0f)
        return z < d && d < exit;
    return d < exit || d > lapLength + z;
}

bool IsTrialMode(int mode) { return mode == kModeTimeTrial || mode == kModeDriverDuel; }

bool IsHumanDriven(const Slot& slot)
{
    const int32_t controller = slot.GetVehicle().GetController();
    return controller == kControllerLocalPlayer || controller == kControllerRemote;
}

void QueuePitExitNotice(bool approaching)
{
    NetMessage& message = OutgoingMessages().Acquire();
    message.Init(kFamilyRaceControl, approaching ? kNoticePitExitNear : kNoticePitExitClear, 0, NetMessage::kNoSlot,
                 SessionClock::Seconds(), kClassNormal);
}

// Three floats (the leader's best lap and splits, -1 each without a classified car), then
// one slot byte per position.
void QueueOrderMessage(const uint8_t* order, int count)
{
    NetMessage& message = OutgoingMessages().Acquire();
    if (!message.Init(kFamilyRaceControl, kNoticeRaceOrder, RaceStatus::kRaceOrderTimesSize + count,
                      NetMessage::kNoSlot, SessionClock::Seconds(), kClassNormal))
        return;
    uint8_t* payload = message.Payload();
    for (int i = 0; i < 3; ++i)
        le::PutFloat(payload + 4 * i, count > 0 ? StatusOf(order[0]).bestLapTimes[i] : -1.0f);
    std::memcpy(payload + RaceStatus::kRaceOrderTimesSize, order, static_cast<size_t>(count));
}

} // namespace

void Steward::ResetRunningOrder() { Order() = RunningOrderState{}; }

uint8_t Steward::GetPositionTableEntry(int place)
{
    return place >= 0 && place < kPositionTableSize ? Order().positionTable[place] : kNoSlot;
}

void Steward::SetPositionTableEntry(int place, int32_t slot)
{
    if (place >= 0 && place < kPositionTableSize && slot >= 0 && slot <= kNoSlot)
        Order().positionTable[place] = static_cast<uint8_t>(slot);
}

void Steward::UpdateRunningOrder()
{
    RunningOrderState& state = Order();
    state.timer -= static_cast<float>(SessionClock::FrameStep());
    const bool due = state.timer <= 0.0f;
    if (due)
        state.timer = kOrderInterval;
    if (!due && GetFlagState() != 1)
        return;

    const int count = std::min(gDynMan.GetActiveCount(), static_cast<int>(kPositionTableSize));
    const float exit = GetPitExitDistance();
    const float lapLength = AIDatabase::GetLapLength();
    bool approaching = false;
    for (int i = 0; i < count; ++i) {
        Slot* slot = gDynMan.GetListEntry(i);
        if (!slot)
            continue;
        slot->GetRaceStatus().orderLapDistance = OrderLapDistance(*slot);
        approaching = approaching || ApproachesPitExit(*slot, exit, lapLength);
    }
    // The warning itself changes when the notice is applied, on every node alike.
    if (due && approaching != IsCarApproachingPitExit())
        QueuePitExitNotice(approaching);

    const int mode = gPlayerFile.GetGameMode();
    uint8_t ids[kPositionTableSize];
    int listed = 0;
    for (int i = 0; i < count; ++i) {
        const Slot* slot = gDynMan.GetListEntry(i);
        if (slot && !(IsTrialMode(mode) && IsHumanDriven(*slot)))
            ids[listed++] = static_cast<uint8_t>(slot->GetId());
    }
    const bool byRace =
        IsTrialMode(mode) || (IsRaceSession(gGame.GetSessionType()) && !HillClimbStart::IsEnabled());
    const auto compare = byRace ? CompareRaceOrder : CompareBestLapOrder;
    StableSortInPlace(ids, ids + listed, [compare](uint8_t a, uint8_t b) { return compare(a, b) < 0; });

    bool changed = false;
    for (int p = 0; p < listed; ++p)
        if (state.positionTable[p] != ids[p]) {
            state.positionTable[p] = ids[p];
            changed = true;
        }

    ++state.counter;
    if (due && count > 0 && (changed || (state.counter & kResendMask) == 0)) {
        state.counter = 0;
        QueueOrderMessage(ids, listed);
    }
}

int Steward::CompareRaceOrder(int32_t a, int32_t b)
{
    const RaceStatus& sa = StatusOf(a);
    const RaceStatus& sb = StatusOf(b);
    const bool outA = sa.finishStatus == RaceStatus::kDisqualified;
    const bool outB = sb.finishStatus == RaceStatus::kDisqualified;
    if (outA != outB)
        return outA ? 1 : -1;
    if (outA)
        return CompareRetiredOrder(a, b);
    if (sa.laps != sb.laps)
        return sa.laps > sb.laps ? -1 : 1;
    const bool doneA = sa.finishStatus == RaceStatus::kFinished;
    const bool doneB = sb.finishStatus == RaceStatus::kFinished;
    if (doneA && doneB) {
        if (sa.raceTime != sb.raceTime)
            return sa.raceTime < sb.raceTime ? -1 : 1;
        return CompareRetiredOrder(a, b);
    }
    // A finished car has no more lap to run; the other one at its laps has.
    if (doneA != doneB)
        return doneA ? 1 : -1;
    // A car released at the green that has not reached the line yet stands behind it in
    // its last lap section; one that crossed is in its first with the same laps, and
    // ahead.
    const bool releasedA = sa.carPhase == RaceStatus::kCarPhaseReleased;
    const bool releasedB = sb.carPhase == RaceStatus::kCarPhaseReleased;
    if (releasedA != releasedB)
        return releasedA ? 1 : -1;
    if (sa.lapSection != sb.lapSection)
        return sa.lapSection > sb.lapSection ? -1 : 1;
    if (sa.orderLapDistance != sb.orderLapDistance)
        return sa.orderLapDistance > sb.orderLapDistance ? -1 : 1;
    return CompareRetiredOrder(a, b);
}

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


} // namespace tarn
