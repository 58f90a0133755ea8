#pragma once
// A field for the simulated rest of a session, shared by its tests and its benchmark:
// computer cars in slots 0..cars-1 on the grid in slot order, none yet with a lap, each
// driver of the same ability and record, with a practice run long enough for any session.
#include "App/Source/World/dynman.h"

namespace testing_support {

inline void MakeSimulatedField(int cars, float ability, float crash, float completedLaps)
{
    using namespace tarn;
    for (int i = 0; i < cars; ++i) {
        Slot& slot = gDynMan.GetSlot(i);
        slot.GetVehicle().SetController(kControllerComputer, false);
        RaceStatus& status = slot.GetRaceStatus();
        status.Reset();
        status.ResetBestTimes();
        status.finishStatus = RaceStatus::kRunning;
        status.position = i + 1;
        slot.SetCategoryIndex(0);
        Driver& driver = slot.GetComputerDriver();
        driver.script.raceAbility = ability;
        driver.script.qualifyingAbility = ability;
        driver.script.crash = crash;
        driver.script.completedLaps = completedLaps;
        driver.pitPlan.currentStint = 0;
        driver.pitPlan.stints[0].pitLap = 1000;
    }
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
}

} // namespace testing_support
