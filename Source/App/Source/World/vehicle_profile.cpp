// The speed profile of the computer drivers' paths for one car. It is planned with the
// tables of the speed-profile mode (grip and braking scaled for a margin and for the
// session's performance factor), and the normal tables are rebuilt right after, so that
// the estimates every other caller reads are never the planning ones.
#include "App/Source/World/race_services.h"
#include "App/Source/World/vehicle.h"

namespace tarn {

void Vehicle::BuildSpeedProfile()
{
    BuildPerformanceTables(true);
    RaceServices::AIDatabase::ComputeSpeedProfile(*this);
    BuildPerformanceTables(false);
}

} // namespace tarn
