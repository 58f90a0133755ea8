// A car's pit requests: asked of the pit lane, refused where a stop cannot be, and
// withdrawn; and the driver change that the pit record follows.
#include "App/Source/Frame/game.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"

namespace tarn {

bool Slot::RequestPitStop()
{
    if (static_cast<int32_t>(gPlayerFile[pf::SettingsType].Get()) == kModeDrivingSchool)
        return false;
    // A car out of the race gets no stop.
    if (GetVehicle().GetConditionCode() == Vehicle::kConditionRetired)
        return false;
    // A car on its last race lap finishes instead; the safety car may always come in.
    const int32_t session = gGame.GetSessionType();
    const bool race = IsRaceSession(session);
    if (race && id_ != DynMan::kSafetyCarSlot &&
        GetRaceStatus().laps >= Driver::SessionLapCount() - 1)
        return false;
    if (!GetVehicle().GetPitAction().RequestStop())
        return false;
    // A car that started on the grid is given its box when it first asks for a stop, and
    // its driver learns where to stop.
    if (pitBox_ < 0)
        AssignPitBox();
    if (!driver_.GetPitSpotWaypoint() && pitBox_ >= 0)
        driver_.FindPitBox();
    // Only a running car drives itself to the pits; a disabled one waits where it stands.
    if (GetVehicle().GetConditionCode() == Vehicle::kConditionRunning)
        driver_.run.pitRequest = 1;
    return true;
}

void Slot::CancelPitStopRequest()
{
    GetVehicle().GetPitAction().CancelRequest();
    driver_.run.pitRequest = 0;
}

void Slot::SetDriver(int32_t driver)
{
    SetCurrentDriver(driver);
    GetVehicle().GetPitAction().SetDriverChoice(currentDriver_);
}

} // namespace tarn
