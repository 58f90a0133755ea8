#pragma once
// The loaded track's description for driving: the waypoint paths (the racing line, the
// pit lanes and the short paths into grid, pit and garage spots), the start spots, the
// track and sector lengths and the computer drivers' tuning for this track, read from the
// track's waypoint file. Nearly every part of the race asks it where a car is on the lap,
// many times a second for every car, so the position queries allocate nothing and every
// walk along the links is bounded by the number of waypoints: the files come with
// third-party tracks and their links may form any graph.
//
// Life cycle: Init (session load) -> Restart (every session start) -> Update (every
// frame) -> Post (session end). The waypoints live from Init to Post.
#include <cstdint>

#include "App/Source/World/waypoint.h"
#include "Framework/Vec3.h"

namespace KovUtility {
class SmartFile;
}

namespace tarn {

class Vehicle;

// A start, pit or garage place. All zero is an empty spot.
struct AISpot {
    Vec3 position;
    Vec3 orientation; // angles about x, y and z
    // Pit spots: the index of the nearest pit-lane waypoint, found after loading; -1 when
    // there is none. Other spots: 0.
    int32_t waypoint = 0;
};

class AIDatabase {
public:
    // Table sizes: the file may raise them, never below these, and never above the
    // ceilings, which keep a hostile file from claiming huge tables.
    static constexpr int kMinStartingGrid = 104;
    static constexpr int kMinPitSpots = 52;
    static constexpr int kMinGarageSpots = 3;
    static constexpr int kMaxStartingGrid = 4096;
    static constexpr int kMaxPitSpots = 4096;
    static constexpr int kMaxGarageSpots = 16;
    static constexpr int kMaxPitLanes = 64;
    // The file name's field, terminator included.
    static constexpr int kFileNameSize = 256;
    // The path id of the track's own pit-lane branch.
    static constexpr int kPitBranchPath = Waypoint::kPitBranchPath;

    // ---- Life cycle ----

    // Defaults, then the season race's "AI Database File" (or the track's waypoint file)
    // through the file locator, then the strength adjustment from the profile. 0 when the
    // file gave a track path that closes; 1, with a trace line naming the file, when it
    // could not be read, held no track waypoints or its track path does not come back to
    // its start: no session can be raced on it (the defaults are kept all the same).
    static int Init();
    // Whether the loaded waypoints hold a track path whose next links lead from its first
    // waypoint through at least one other back to it.
    static bool HasClosedTrackPath();
    // Reads a waypoint file from an open reader, replacing what was loaded.
    static void Load(KovUtility::SmartFile& reader);
    // The line for the weather's wetness, every waypoint's derived data, the pit links and
    // the rolling-start spots.
    static void Restart();
    // Carries the derived data along when the track's wetness changes, 20 waypoints a frame.
    static void Update();
    // Frees the spot tables and the waypoints.
    static void Post();
    // Every field back to its program-start value (tests).
    static void Reset();

    // ---- Waypoints ----

    static int GetWaypointCount();
    // Null outside 0..count - 1.
    static Waypoint* GetWaypoint(int index);
    // Drops the waypoints and gives count default track waypoints (path 0) to fill and
    // link by hand (tools and tests that build a path in memory); null for count 0.
    static Waypoint* AllocateWaypoints(int count);
    // Whether any waypoint lies on that path.
    static bool HasPath(int pathId);
    static bool HasPitLaneBranch();

    // The waypoint of the path (-1 any) whose line point is nearest in 3-D; its next
    // waypoint when the position lies ahead of that line point. Null without waypoints.
    static Waypoint* FindNearestWaypoint(const Vec3& position, int pathId);
    // The track or pit-lane waypoint whose box holds the position, searched from previous
    // when given, else the one the position lies least outside of. Null without waypoints.
    static Waypoint* TrackNearestWaypoint(const Vec3& position, Waypoint* previous);
    // The waypoint of path pathId nearest to the position, walked from start.
    static Waypoint* TrackOnPath(const Vec3& position, Waypoint* start, int pathId, bool snapAhead);
    // Steps on from start while the next line point is nearer, for at most 200 m.
    static Waypoint* WalkAhead(const Vec3& position, Waypoint* start);
    // The position's distance along the lap, 0 .. track length.
    static float GetLapDistanceAt(const Vec3& position);
    // Whether the pole position lies to the left of the track (also without waypoints).
    static bool IsPoleOnNegativeSide();

    // ---- Spots ----

    static void GetGridSpot(int place, Vec3& position, Vec3& orientation);
    static void GetRollingStartSpot(int place, Vec3& position, Vec3& orientation);
    static void GetTimeAttackSpot(Vec3& position, Vec3& orientation);
    // Also the nearest pit-lane waypoint when asked (null when there is none).
    static void GetPitSpot(int box, Vec3& position, Vec3& orientation, Waypoint** waypoint = nullptr);
    static void GetGarageSpot(int box, int place, Vec3& position, Vec3& orientation);
    // True when a spot is set: x, z or any angle non-zero.
    static bool HasSpot(const Vec3& position, const Vec3& orientation);
    static bool HasPitSpot(int box);
    static bool HasGarageSpot(int box, int place);

    // ---- Track values ----

    static float GetLapLength();
    static void SetLapLength(float length);
    static float GetSector1Length();
    static float GetSector2Length();
    // The largest cumulative time of a track waypoint; -1 until a speed profile is built.
    static float GetReferenceLapTime();
    static void SetReferenceLapTime(float seconds);
    static float GetGarageDepth();
    static float GetGrooveWidth();
    static float GetWetGrooveWidth();
    static float GetStrengthAdjustment();
    static float GetWorstAdjust();
    static float GetMidAdjust();
    static float GetBestAdjust();
    static float GetQualRatio();
    static float GetRaceRatio();
    static float GetFuelUse();
    static bool HasLeftHandedPits();
    static int GetPitLaneCount();
    static int GetStartingGridCount();
    static int GetPitSpotCount();
    static int GetGarageSpotCount();
    static int GetFirstGridPath();
    static int GetFirstPitSpotPath();
    static int GetFirstGaragePath();
    static const char* GetFileName();

    // The blend of the adjustments for an AI strength in percent.
    static float ComputeStrengthAdjustment(int strength);
    // 1 - the mean of the weather's on-path and off-path wetness: 1 dry, 0 fully wet.
    static float GetWetnessBlend();

    // ---- Derived data ----

    // The pit-lane path distances, from each track waypoint that branches into a pit lane.
    static void ComputePathDistances();
    static void BuildRollingStartSpots();
    // Every waypoint's braking speeds, corner speeds and cumulative time for the vehicle.
    static void ComputeSpeedProfile(Vehicle& vehicle);
    // Debug view of the track path: each segment whose shade is above 0 is drawn as a world
    // line through the engine's current view, grey at that shade; a path that does not come
    // back to its first waypoint within 12001 steps is traced.
    static void DrawWaypointPath();
    // A segment's shade, 0..1: the waypoint's "wp_galpha" x (the session's factor less the
    // weather value, clamped to 0..1; at least 0.3), capped at 1.
    static float WaypointPathShade(float colourValue, int32_t sessionType, float weather);
    // Whether an incremental wetness update is running (tests).
    static bool IsUpdating();
};

} // namespace tarn
