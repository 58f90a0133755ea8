#include "App/Source/Race/steward.h"

#include <vector>

#include "App/Source/Race/slot.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {
// The pre-race object exists from the session's set-up until the race leaves its
// opening phases.
bool gPreRaceObject = false;

struct GarageSpot {
    Vec3 position;
    Vec3 angles;
};
GarageSpot gGarageSpots[Slot::kSlotCount];

constexpr float kDefaultLapLength = 3.0f;
std::vector<Waypoint> gWaypoints;
float gLapLength = kDefaultLapLength;
float gEstimatedLapTime = -1.0f;

float GroundDistanceSquared(const Waypoint& waypoint, const Vec3& position)
{
    const float dx = waypoint.position.x - position.x;
    const float dz = waypoint.position.z - position.z;
    return dx * dx + dz * dz;
}
} // namespace

void Steward::Setup() { TRACE(2, "Entered Steward::Setup()"); }

void Steward::Init()
{
    TRACE(2, "Entered Steward::Init()");
    gPreRaceObject = true;
}

void Steward::Restart() { TRACE(2, "Entered Steward::Restart()"); }
void Steward::Post() { TRACE(2, "Entered Steward::Post()"); gPreRaceObject = false; }
void Steward::Update() {}
void Steward::ReleasePreRaceObject() { gPreRaceObject = false; }
bool Steward::HasPreRaceObject() { return gPreRaceObject; }
void Steward::Reset()
{
    gPreRaceObject = false;
    for (GarageSpot& spot : gGarageSpots)
        spot = GarageSpot{};
}
const char* Steward::GetPitBoxTeam(int) { return nullptr; }
int Steward::GetPitBoxCarCount(int) { return 0; }
bool Steward::GetStartSpot(int, float*, float (*)[3], bool*) { return false; }

void Steward::GetSlotGarageSpot(const Slot& slot, Vec3& position, Vec3& angles)
{
    const int id = slot.GetId();
    const GarageSpot spot = id >= 0 && id < Slot::kSlotCount ? gGarageSpots[id] : GarageSpot{};
    position = spot.position;
    angles = spot.angles;
}

void Steward::SetSlotGarageSpot(int slotId, const Vec3& position, const Vec3& angles)
{
    if (slotId >= 0 && slotId < Slot::kSlotCount)
        gGarageSpots[slotId] = GarageSpot{position, angles};
}

void AIDatabase::Load() { TRACE(2, "Entered AIDatabase::Init()"); }
void AIDatabase::Free()
{
    TRACE(2, "Entered AIDatabase::Free()");
    gWaypoints.clear();
    gLapLength = kDefaultLapLength;
    gEstimatedLapTime = -1.0f;
}
void AIDatabase::RestartSession() {}
void AIDatabase::Update() {}

bool AIDatabase::GetGridSpot(int, float position[3], float* orientation)
{
    position[0] = position[1] = position[2] = 0.0f;
    if (orientation)
        *orientation = 0.0f;
    return false;
}

float AIDatabase::GetLapDistanceAt(const float*) { return 0.0f; }
bool AIDatabase::HasPath(int) { return false; }
bool AIDatabase::HasPitSpot(int) { return false; }
bool AIDatabase::HasGarageSpot(int, int) { return false; }

Waypoint* AIDatabase::AllocateWaypoints(int count)
{
    gWaypoints.assign(count > 0 ? static_cast<size_t>(count) : 0, Waypoint{});
    gEstimatedLapTime = -1.0f;
    return gWaypoints.data();
}

int AIDatabase::GetWaypointCount() { return static_cast<int>(gWaypoints.size()); }

Waypoint* AIDatabase::GetWaypoint(int index)
{
    if (index < 0 || index >= GetWaypointCount())
        return nullptr;
    return &gWaypoints[static_cast<size_t>(index)];
}

float AIDatabase::GetLapLength() { return gLapLength; }
void AIDatabase::SetLapLength(float length) { gLapLength = length; }
float AIDatabase::GetEstimatedLapTime() { return gEstimatedLapTime; }

void AIDatabase::UpdateEstimatedLapTime()
{
    gEstimatedLapTime = -1.0f;
    for (const Waypoint& waypoint : gWaypoints)
        if (waypoint.branchId == 0 && waypoint.estimatedTime > gEstimatedLapTime)
            gEstimatedLapTime = waypoint.estimatedTime;
}

Waypoint* AIDatabase::TrackNearestWaypoint(Waypoint* start, const Vec3& position)
{
    if (gWaypoints.empty())
        return nullptr;
    if (!start) {
        Waypoint* nearest = nullptr;
        float best = 0.0f;
        for (Waypoint& waypoint : gWaypoints) {
            const float d = GroundDistanceSquared(waypoint, position);
            if (!nearest || d < best) {
                nearest = &waypoint;
                best = d;
            }
        }
        return nearest;
    }
    // The distance falls strictly at every step, so no waypoint is visited twice; the
    // count bounds the walk all the same.
    Waypoint* at = start;
    float distance = GroundDistanceSquared(*at, position);
    size_t steps = gWaypoints.size();
    for (;;) {
        if (!at->next)
            return nullptr;
        const float d = GroundDistanceSquared(*at->next, position);
        if (!(d < distance) || steps-- == 0)
            break;
        at = at->next;
        distance = d;
    }
    for (;;) {
        if (!at->previous)
            return nullptr;
        const float d = GroundDistanceSquared(*at->previous, position);
        if (!(d < distance) || steps-- == 0)
            break;
        at = at->previous;
        distance = d;
    }
    return at;
}

void RaceRules::PreStartReset(int) {}
void RaceRules::OnGreenFlag(int) {}
void TrackSectors::Reset() {}
bool HillClimbStart::IsEnabled() { return false; }
void HillClimbStart::AssignStartTimes() {}

void Driver::Update(Slot&) {}
void Driver::ResetLapRecords(Slot&) {}
void Driver::RestartLineTracking(Slot&) {}
void Driver::SetWaypointBranch(Slot&, int32_t) {}
void Driver::OnHandedToComputer(Slot&) {}

} // namespace tarn
