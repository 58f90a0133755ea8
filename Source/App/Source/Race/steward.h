#pragma once
// Race control (the steward), the computer drivers' waypoint database, the race
// rules, the track sectors and the hill-climb start.
#include <cstdint>

#include "Framework/Vec3.h"

namespace tarn {

class Slot;

// A timing plane as a car's crossing of it is timed: the plane's unit normal, a point on
// it, and which of the car's body points is tested against it.
struct TimingLine {
    Vec3 normal;
    Vec3 point;
    int32_t bodyPoint = 0;
};

class Steward {
public:
    static void Setup();
    static void Init();
    static void Restart();
    static void Post();
    static void Update();
    static void ReleasePreRaceObject();
    static bool HasPreRaceObject();
    static void Reset();
    // Pit box i's team name, or null when the track has no box i.
    static const char* GetPitBoxTeam(int box);
    // The number of cars that share pit box i.
    static int GetPitBoxCarCount(int box);
    // Where a slot starts: position, orientation rows and whether at its pit spot. False
    // (and the outputs untouched) when the track gives no start spot for it.
    static bool GetStartSpot(int slotId, float position[3], float orientation[3][3], bool* inPit);
    // Where the slot's car is kept in its garage: the position and the Euler angles. A slot
    // without a garage spot gets the zero spot.
    static void GetSlotGarageSpot(const Slot& slot, Vec3& position, Vec3& angles);
    static void SetSlotGarageSpot(int slotId, const Vec3& position, const Vec3& angles);
};

// One node of the computer drivers' waypoint paths.
struct Waypoint {
    Vec3 position;
    float forwardX = 0.0f; // the path's direction on the ground
    float forwardZ = -1.0f;
    Vec3 perpendicular;    // unit vector across the track
    // Distance from the position to the track's edge against and along the perpendicular.
    float widths[2] = {0.0f, 0.0f};
    // The outer edge distances, on the same two sides.
    float outerWidths[2] = {0.0f, 0.0f};
    float lapDistance = 0.0f;   // along the lap from the finish line
    int32_t sector = 0;         // lap section 0, 1 or 2
    float estimatedTime = 0.0f; // from the start of the lap
    float targetSpeed = 0.0f;   // m/s
    int32_t branchId = 0;       // 0 main track, 1 pit lane
    Waypoint* previous = nullptr;
    Waypoint* next = nullptr;
    Waypoint* branch = nullptr;
};

class AIDatabase {
public:
    static void Load();
    static void Free();
    static void RestartSession();
    static void Update();
    // Position (x, y, z) and orientation angle of a grid spot; false when unknown.
    static bool GetGridSpot(int gridIndex, float position[3], float* orientation);
    static float GetLapDistanceAt(const float position[3]);
    // Whether the database holds a path of that id.
    static bool HasPath(int pathId);
    // Whether pit box i has a pit spot, and garage spot j of it a position.
    static bool HasPitSpot(int box);
    static bool HasGarageSpot(int box, int spot);

    // The waypoints. AllocateWaypoints drops the old ones and gives count default records
    // to fill and link; they stay in place until the next allocation or Free.
    static Waypoint* AllocateWaypoints(int count);
    static int GetWaypointCount();
    // Null outside 0..count - 1.
    static Waypoint* GetWaypoint(int index);
    static float GetLapLength();
    static void SetLapLength(float length);
    // The largest estimated time over the main-track waypoints, kept by
    // UpdateEstimatedLapTime after the waypoint times change.
    static float GetEstimatedLapTime();
    static void UpdateEstimatedLapTime();
    // The waypoint nearest to position in x and z. From start it walks the next links and
    // then the previous links while the distance shrinks; null when a walk runs off the
    // end of an open path. A null start searches every waypoint; null without waypoints.
    static Waypoint* TrackNearestWaypoint(Waypoint* start, const Vec3& position);
};

class RaceRules {
public:
    static void PreStartReset(int flag);
    static void OnGreenFlag(int flag);
};

class TrackSectors {
public:
    static void Reset();
};

class HillClimbStart {
public:
    static bool IsEnabled();
    static void AssignStartTimes();
};

class Slot;

// The computer driver of a slot.
class Driver {
public:
    static void Update(Slot& slot);
    static void ResetLapRecords(Slot& slot);
    static void RestartLineTracking(Slot& slot);
    // Puts the driver on a waypoint branch (0 main track, 1 pit lane) and clears its two
    // waypoint indices, so that its next update searches from the car's position.
    static void SetWaypointBranch(Slot& slot, int32_t branch);
    // The car went from the player to the computer: the pending pit-stop request is
    // withdrawn and the driver's two hand-over flags are set.
    static void OnHandedToComputer(Slot& slot);
};

} // namespace tarn
