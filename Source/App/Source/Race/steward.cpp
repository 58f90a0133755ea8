#include "App/Source/Race/steward.h"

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
