#pragma once
// Race control (the steward), the computer drivers' waypoint database, the race
// rules, the track sectors and the hill-climb start.
#include <cstdint>

#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/waypoint.h"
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
