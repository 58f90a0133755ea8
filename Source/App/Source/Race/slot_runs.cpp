// What the slot tells of the computer driver's runs and planned failures, for the code
// that simulates the rest of a session instead of driving it.
#include <algorithm>

#include "App/Source/Race/slot.h"

namespace tarn {

// The "timescaled" failure rate plans its failure laps when the car loads; until the
// failure planning exists no lap has one.
int32_t Slot::FindPlannedFailure(int32_t) const { return -1; }

int32_t Slot::GetRunLapLimit() const
{
    const Driver::PitPlan& plan = driver_.pitPlan;
    return plan.stints[std::clamp(plan.currentStint, 0, Driver::kStints - 1)].pitLap;
}

} // namespace tarn
