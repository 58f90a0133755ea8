// The field of cars answered for the folders below the world (Frame/field_services.h).
#include "App/Source/Frame/field_services.h"

#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"

namespace tarn::FieldServices {

// These four constants exist twice: under the names that the folders below the world see, and in
// DynMan and Slot. A value changed on one side only stops the build here, so the two cannot drift
// apart.
static_assert(kDriverSlots == DynMan::kDriverSlots && kSafetyCarSlot == DynMan::kSafetyCarSlot &&
              kSlotRecords == DynMan::kSlotRecords && kSlotSaveRecordSize == Slot::kSaveRecordSize);

// The field-wide calls go straight to the one gDynMan. Nothing is cached or range-checked here, so
// indices and counts arrive there as the caller gave them.
Slot& GetSlot(int index) { return gDynMan.GetSlot(index); }
Slot* GetListEntry(int n) { return gDynMan.GetListEntry(n); }
int GetActiveCount() { return gDynMan.GetActiveCount(); }
void SetActiveCount(int count) { gDynMan.SetActiveCount(count); }
int RebuildVehicleList() { return gDynMan.RebuildVehicleList(); }
Slot* GetPlayerSlot() { return gDynMan.GetPlayerSlot(); }
Slot* GetViewedSlot() { return gDynMan.GetViewedSlot(); }
bool IsLocalPlayerPresent() { return gDynMan.IsLocalPlayerPresent(); }
void SetFieldPrepared(bool prepared) { gDynMan.SetFieldPrepared(prepared); }
int32_t GetSessionFlag() { return gDynMan.GetSessionFlag(); }
void SetSessionFlag(int32_t flag) { gDynMan.SetSessionFlag(flag); }

// From here on the caller supplies the slot and gDynMan is not consulted.
int32_t GetId(const Slot& slot) { return slot.GetId(); }
void SetId(Slot& slot, int32_t id) { slot.SetId(id); }
bool IsActive(const Slot& slot) { return slot.IsActive(); }
int32_t GetNumber(const Slot& slot) { return slot.GetNumber(); }
const char* GetVehicleFile(const Slot& slot) { return slot.GetVehicleFile(); }
int32_t GetVehicleIndex(const Slot& slot) { return slot.GetVehicleIndex(); }
int SetVehicleByIndex(Slot& slot, int index) { return slot.SetVehicleByIndex(index); }
void SetVehicleByName(Slot& slot, const char* name) { slot.SetVehicleByName(name); }
// The slot's current driver number picks the entry whose name is returned, so the same call can
// give another name once that number changes.
const char* GetCurrentDriverName(const Slot& slot) { return slot.GetDriver(slot.GetCurrentDriver()).name; }
int32_t GetCurrentDriver(const Slot& slot) { return slot.GetCurrentDriver(); }
// The driver argument picks the entry to rename, which need not be the one GetCurrentDriverName
// reads.
void SetDriverName(Slot& slot, int driver, const char* name, bool lookUpNationality)
{
    slot.SetDriverName(driver, name, lookUpNationality);
}
void SetSetupFile(Slot& slot, const char* path) { slot.SetSetupFile(path); }
// Returns a reference, so writes through it change the status itself; a const slot selects the
// read-only overload below.
RaceStatus& GetRaceStatus(Slot& slot) { return slot.GetRaceStatus(); }
const RaceStatus& GetRaceStatus(const Slot& slot) { return slot.GetRaceStatus(); }
// The bool result is Slot's own, passed on for the caller to check.
bool SaveState(Slot& slot, uint8_t* record, size_t size) { return slot.SaveState(record, size); }
bool RestoreState(Slot& slot, const uint8_t* record, size_t size) { return slot.RestoreState(record, size); }

// Controller, weight and graphics belong to the slot's vehicle, one step further in.
int32_t GetController(const Slot& slot) { return slot.GetVehicle().GetController(); }
void SetController(Slot& slot, int32_t controller, bool handOver)
{
    slot.GetVehicle().SetController(controller, handOver);
}
void SetHandicapWeight(Slot& slot, float kg) { slot.GetVehicle().SetHandicapWeight(kg); }
VehGraphics& GetGraphics(Slot& slot) { return slot.GetVehicle().GetGraphics(); }

} // namespace tarn::FieldServices
