// The race's answers to the world and the cars (World/race_services.h): each passes the
// call on to its owner.
#include "App/Source/World/race_services.h"

#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"

namespace tarn::RaceServices {

// The leading tarn:: is needed in each of these wrappers. Inside this namespace a bare Steward
// names the RaceServices one, so without the prefix the function would call itself without end.
float Steward::GetPhaseStart() { return tarn::Steward::GetPhaseStart(); }
float Steward::GetPitSpeedLimit() { return tarn::Steward::GetPitSpeedLimit(); }
bool Steward::IsRaceStarted() { return tarn::Steward::IsRaceStarted(); }
// The two vectors go on by reference, so whatever the owner writes lands directly in the caller's
// variables.
void Steward::GetSlotGarageSpot(Slot& slot, Vec3& position, Vec3& angles)
{
    tarn::Steward::GetSlotGarageSpot(slot, position, angles);
}
float Steward::GetTimeOfDaySeconds() { return tarn::Steward::GetTimeOfDaySeconds(); }
cubeInstance* Steward::GetTimingInstance(int n) { return tarn::Steward::GetTimingInstance(n); }
cubeInstance* Steward::GetTimingGroupInstance(int group, int n)
{
    return tarn::Steward::GetTimingGroupInstance(group, n);
}

bool HillClimbStart::IsEnabled() { return tarn::HillClimbStart::IsEnabled(); }
// With one-by-one starts off the answer is true for any car, so a caller can ask without testing
// IsEnabled first.
bool HillClimbStart::IsCarOnCourse(const Slot& slot) { return tarn::HillClimbStart::IsCarOnCourse(slot); }
// A slot whose id lies outside the driver slots counts as not held.
bool HillClimbStart::IsSlotHeld(const Slot& slot) { return tarn::HillClimbStart::IsSlotHeld(slot); }
// Besides setting the delays this sorts the three start orders again, unless a networked node
// leaves early, so finish states and run times should be up to date before the call.
void HillClimbStart::AssignStartTimes() { tarn::HillClimbStart::AssignStartTimes(); }

void SafetyCar::Park(bool driving) { tarn::SafetyCar::Park(driving); }

int AIDatabase::GetWaypointCount() { return tarn::AIDatabase::GetWaypointCount(); }
Waypoint* AIDatabase::TrackNearestWaypoint(const Vec3& position, Waypoint* previous)
{
    return tarn::AIDatabase::TrackNearestWaypoint(position, previous);
}
void AIDatabase::GetPitSpot(int box, Vec3& position, Vec3& orientation, Waypoint** waypoint)
{
    tarn::AIDatabase::GetPitSpot(box, position, orientation, waypoint);
}
bool AIDatabase::HasPitSpot(int box) { return tarn::AIDatabase::HasPitSpot(box); }
float AIDatabase::GetLapLength() { return tarn::AIDatabase::GetLapLength(); }
float AIDatabase::GetReferenceLapTime() { return tarn::AIDatabase::GetReferenceLapTime(); }
float AIDatabase::GetGarageDepth() { return tarn::AIDatabase::GetGarageDepth(); }
bool AIDatabase::HasLeftHandedPits() { return tarn::AIDatabase::HasLeftHandedPits(); }
void AIDatabase::ComputeSpeedProfile(Vehicle& vehicle) { tarn::AIDatabase::ComputeSpeedProfile(vehicle); }

} // namespace tarn::RaceServices
