#pragma once
// Race control (the steward), the computer drivers' waypoint database, the race
// rules, the track sectors and the hill-climb start.
#include <cstdint>

namespace tarn {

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
