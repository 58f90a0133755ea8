#pragma once
// What the world and the cars ask of the race while a session runs: the steward's rules
// (the pit speed, the start of the phase), the garage spots and timing instances it found
// on the track, the hill-climb start, the safety car, and the waypoint path that the
// computer drivers' database holds. The race owns and answers all of it; these are its
// own functions under their own names (Race/race_services.cpp passes each call on). The
// world and the car physics sit below the race, which drives them, so they ask here
// instead of building against the race's headers: the race can change without the cars
// being compiled again.
#include <cstdint>

#include "Framework/Vec3.h"

namespace tarn {

class Slot;
class Vehicle;
class cubeInstance;
struct Waypoint;

// A timing plane as a car's crossing of it is timed: the plane's unit normal, a point on
// it, and which of the car's body points is tested against it. The steward finds the
// lines on the track; the car times its crossings.
struct TimingLine {
    Vec3 normal;
    Vec3 point;
    int32_t bodyPoint = 0;
};

namespace RaceServices {

namespace Steward {
float GetPhaseStart();
float GetPitSpeedLimit();
// The green light has been given and the chequered flag not yet passed.
bool IsRaceStarted();
// Where the slot's car is kept in its garage: the position and the Euler angles.
void GetSlotGarageSpot(Slot& slot, Vec3& position, Vec3& angles);
// Seconds since midnight of the session's clock of day.
float GetTimeOfDaySeconds();

// The track's timing instances: six single ones and groups of six, each possibly null.
constexpr int kTimingSingles = 6;
constexpr int kTimingGroups = 3;
constexpr int kTimingGroupSize = 6;
// Which single timing instance is which.
constexpr int kTimingHillClimbFinish = 0;
constexpr int kTimingPitIn = 1;
constexpr int kTimingPitOut = 2;
constexpr int kTimingFinish = 3;
constexpr int kTimingSector1 = 4;
constexpr int kTimingSector2 = 5;
cubeInstance* GetTimingInstance(int n);
cubeInstance* GetTimingGroupInstance(int group, int n);
} // namespace Steward

namespace HillClimbStart {
bool IsEnabled();
bool IsCarOnCourse(const Slot& slot);
bool IsSlotHeld(const Slot& slot);
void AssignStartTimes();
} // namespace HillClimbStart

namespace SafetyCar {
// Puts the car at its start spot and parks it in its pit box.
void Park(bool driving);
} // namespace SafetyCar

namespace AIDatabase {
int GetWaypointCount();
Waypoint* TrackNearestWaypoint(const Vec3& position, Waypoint* previous);
void GetPitSpot(int box, Vec3& position, Vec3& orientation, Waypoint** waypoint = nullptr);
bool HasPitSpot(int box);
float GetLapLength();
float GetReferenceLapTime();
float GetGarageDepth();
bool HasLeftHandedPits();
void ComputeSpeedProfile(Vehicle& vehicle);
} // namespace AIDatabase

} // namespace RaceServices

} // namespace tarn
