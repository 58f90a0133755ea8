// What the slot tells of the computer driver's runs and planned failures, for the code
// that simulates the rest of a session instead of driving it.
#include <algorithm>

#include "App/Source/World/slot.h"

namespace tarn {

// The failure laps of the "timescaled" rate are the mechanical failures among the race
// events that the driver reads for its race (engine, brakes, gearbox, suspension); a stall
// or a car that does not start is no failure on a lap. A lap may hold more than one event,
// so every entry is looked at rather than only the first of that lap.
int32_t Slot::FindPlannedFailure(int32_t laps) const
{
    for (const Driver::RaceEvent& planned : driver_.raceEvents)
        if (planned.lap == laps && planned.event >= Driver::kRaceEventEngine &&
            planned.event <= Driver::kRaceEventSuspension)
            return planned.event;
    return -1;
}

int32_t Slot::GetRunLapLimit() const
{
    const Driver::PitPlan& plan = driver_.pitPlan;
    return plan.stints[std::clamp(plan.currentStint, 0, Driver::kStints - 1)].pitLap;
}

} // namespace tarn
