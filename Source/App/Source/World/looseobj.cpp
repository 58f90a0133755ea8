#include "App/Source/World/looseobj.h"

#include "App/Source/World/dynman.h"

namespace tarn {

void LooseObjectManager::Build() {}
void LooseObjectManager::Restart(float) {}
void LooseObjectManager::Release() {}

void LooseObjectManager::Tick(float time)
{
    for (int id = gDynMan.FirstSlotId(); id < DynMan::kSlotRecords; id = gDynMan.NextSlotId()) {
        Slot& slot = gDynMan.GetSlot(id);
        if (slot.IsActive() && (slot.GetControlFlags() & Slot::kPhysicsEnabled) != 0)
            slot.GetVehicle().Step(time);
    }
}

void LooseObjectManager::FrameStep(double) {}

} // namespace tarn
