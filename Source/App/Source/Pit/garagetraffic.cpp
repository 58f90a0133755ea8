/*
 * Decides when a computer driver may leave its garage and finds the car nearest ahead of it. One
 * shared table holds the out driver of each slot, beside the time of the next departure. SetOut
 * fills the table, MayLeave weighs the session clock against that time, and FindCarAhead compares
 * lap distances along the waypoints.
 */
#include "App/Source/Pit/garagetraffic.h"

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Pit/pitaction.h"
#include "App/Source/Pit/pitcrew.h"
#include "App/Source/Race/steward.h"
#include "App/Source/World/driver.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/waypoint.h"

namespace tarn {

namespace {

struct Traffic {
    Driver* out[GarageTraffic::kEntries] = {};
    float nextDeparture = 0.0f;
};
Traffic gTraffic;

bool InTable(int index) { return index >= 0 && index < GarageTraffic::kEntries; }

// The distance along the lap ahead of `from` to a waypoint; no waypoint leaves none.
bool LapDistanceOf(const Waypoint* w, float& distance)
{
    if (!w)
        return false;
    distance = w->lapDistance;
    return true;
}

} // namespace

void GarageTraffic::Init()
{
    for (Driver*& d : gTraffic.out)
        d = nullptr;
    for (int i = 0; i < Slot::kSlotCount; ++i)
        gDynMan.GetSlot(i).SetPitSpot(-1, -1);
}

// Unlike Init, this leaves the slots' pit spots as they are.
void GarageTraffic::Restart()
{
    gTraffic.nextDeparture = 0.0f;
    for (Driver*& d : gTraffic.out)
        d = nullptr;
}

Driver* GarageTraffic::SetOut(Driver* driver, bool out)
{
    // The safety car's slot lies past the table: it is never counted out.
    if (driver && InTable(driver->GetId()))
        gTraffic.out[driver->GetId()] = out ? driver : nullptr;
    return driver;
}

bool GarageTraffic::IsOut(int slotIndex) { return InTable(slotIndex) && gTraffic.out[slotIndex] != nullptr; }
float GarageTraffic::GetNextDepartureTime() { return gTraffic.nextDeparture; }

// A granted departure outside the races moves the shared departure time on, so asking is not free
// of effects: a true result uses up the turn for every slot.
bool GarageTraffic::MayLeave(const Slot& slot)
{
    const float now = SessionClock::Seconds();
    if (Steward::GetPhaseEnd() < now)
        return false;
    const Driver& driver = slot.GetComputerDriver();
    // In this state a crew still at work holds the car, in races too.
    if (driver.run.drivingState == Driver::kGarageRace) {
        const PitCrew* crew = slot.GetVehicle().GetPitAction().GetActiveCrew();
        if (crew && !crew->IsIdle())
            return false;
    }
    // Races skip both the stint plan and the spacing below.
    if (IsRaceSession(gGame.GetSessionType()))
        return true;
    // With three stints planned, currentStint 2 may still go and 3 may not.
    if (driver.pitPlan.stintCount <= driver.pitPlan.currentStint)
        return false;
    // The departure rate the clock is weighed against can only grant a departure once
    // the next departure time has come, so the clock alone decides: strictly past it.
    if (now > gTraffic.nextDeparture) {
        // A grant at 10.5 s sets 14.5 s; a call at exactly 14.5 is refused, the first one later is
        // granted.
        gTraffic.nextDeparture = now + kDepartureSpacing;
        return true;
    }
    return false;
}

Slot* GarageTraffic::FindCarAhead(const Slot& slot)
{
    const int index = slot.GetId();
    if (!InTable(index) || !gTraffic.out[index])
        return nullptr;
    float own = 0.0f;
    if (!LapDistanceOf(gTraffic.out[index]->GetVehicle().GetNearestWaypoint(), own))
        return nullptr;
    Slot* best = nullptr;
    float bestGap = 99999.0f;
    for (int i = 0; i < kEntries; ++i) {
        if (i == index)
            continue;
        Slot& other = gDynMan.GetSlot(i);
        if (!other.IsActive())
            continue;
        Driver& driver = other.GetComputerDriver();
        float distance = 0.0f;
        bool known = false;
        // An out driver is measured where its car is, any other by the first waypoint of its path,
        // unless it is in the kSpun state.
        if (gTraffic.out[i])
            known = LapDistanceOf(driver.GetVehicle().GetNearestWaypoint(), distance);
        else if (driver.run.drivingState != Driver::kSpun)
            known = LapDistanceOf(driver.path[0], distance);
        if (!known)
            continue;
        const float gap = distance - own;
        // With own at 1200, cars at 1500 and 1350 give gaps of 300 and 150, so the second wins. A
        // car level with the own one is not ahead, and of equal gaps the lower slot stays.
        if (gap > 0.0f && gap < bestGap) {
            bestGap = gap;
            best = &other;
        }
    }
    return best;
}

} // namespace tarn
