#include "App/Source/Race/steward.h"

#include "Framework/Trace.h"

namespace tarn {

namespace {
// The pre-race object exists from the session's set-up until the race leaves its
// opening phases.
bool gPreRaceObject = false;
}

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
void Steward::Reset() { gPreRaceObject = false; }
const char* Steward::GetPitBoxTeam(int) { return nullptr; }
int Steward::GetPitBoxCarCount(int) { return 0; }
bool Steward::GetStartSpot(int, float*, float (*)[3], bool*) { return false; }

void AIDatabase::Load() { TRACE(2, "Entered AIDatabase::Init()"); }
void AIDatabase::Free() { TRACE(2, "Entered AIDatabase::Free()"); }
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
