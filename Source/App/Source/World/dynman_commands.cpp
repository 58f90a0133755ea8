// The local player's in-car commands that are not driving controls: here the ignition
// switch and the starter button of the player's car.
#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/World/dynman.h"

namespace tarn {

void DynMan::HandleCarCommands()
{
    // Nobody drives here, or the monitor screen has the player's attention.
    if (!localPlayerPresent_ || Options::IsMenuActive())
        return;

    // The ignition switch toggles, except while the automatic pit stop holds the player's
    // car: the stop switches the engine off and on itself. The controls give a press once,
    // so a held key or button does not flick the switch every frame.
    if (HWInput::GetControl(pf::kCtlIgnition).digitalValue) {
        const bool heldByAutopit = playerSlot_ && playerSlot_->GetVehicle().GetPitAction().automaticStop != 0 &&
                                   gPlayerFile[pf::Autopit].Get() != 0;
        if (!heldByAutopit) {
            if (HDVehicle::Get().ignition)
                HDVehicle::StopStarter();
            else
                HDVehicle::Get().ignition = 1;
        }
    }

    // The starter cranks an engine that may start: switched on, with fuel and life.
    if (HWInput::GetControl(pf::kCtlStarter).digitalValue && HDVehicle::CanAutoStart())
        HDVehicle::StartEngine(false);
}

} // namespace tarn
