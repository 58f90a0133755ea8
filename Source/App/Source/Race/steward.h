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
};

} // namespace tarn
