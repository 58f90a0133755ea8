#pragma once
// The field of cars as the code below the world reads and sets it: the driver slots and
// the vehicle list of the dynamics manager, and the few parts of a slot that the seasons,
// the saved game, the garage and the car classes touch. The world owns and answers all of
// it (World/field_services.cpp defines these, each one the dynamics manager's or the
// slot's own call); the lower folders ask here instead of building against the car's
// headers.
#include <cstddef>
#include <cstdint>

namespace tarn {

class RaceStatus;
class Slot;
class VehGraphics;

namespace FieldServices {

// The slot records: the 104 driver slots and the safety car's (DynMan's own constants).
constexpr int kDriverSlots = 104;
constexpr int kSafetyCarSlot = 104;
constexpr int kSlotRecords = 105;
// The bytes of one slot's record in the saved game (Slot::kSaveRecordSize).
constexpr size_t kSlotSaveRecordSize = 38112;

// ---- The dynamics manager ----
// Index must be 0..104.
Slot& GetSlot(int index);
// Entry n of the vehicle list; null outside it.
Slot* GetListEntry(int n);
int GetActiveCount();
void SetActiveCount(int count);
int RebuildVehicleList();
Slot* GetPlayerSlot();
Slot* GetViewedSlot();
bool IsLocalPlayerPresent();
void SetFieldPrepared(bool prepared);
int32_t GetSessionFlag();
void SetSessionFlag(int32_t flag);

// ---- One slot ----
int32_t GetId(const Slot& slot);
void SetId(Slot& slot, int32_t id);
bool IsActive(const Slot& slot);
int32_t GetNumber(const Slot& slot);
const char* GetVehicleFile(const Slot& slot);
int32_t GetVehicleIndex(const Slot& slot);
int SetVehicleByIndex(Slot& slot, int index);
void SetVehicleByName(Slot& slot, const char* name);
// Driver 0 or 1 of the car; the name of the one now at the wheel.
int32_t GetCurrentDriver(const Slot& slot);
void SetDriverName(Slot& slot, int driver, const char* name, bool lookUpNationality);
const char* GetCurrentDriverName(const Slot& slot);
void SetSetupFile(Slot& slot, const char* path);
RaceStatus& GetRaceStatus(Slot& slot);
const RaceStatus& GetRaceStatus(const Slot& slot);
bool SaveState(Slot& slot, uint8_t* record, size_t size);
bool RestoreState(Slot& slot, const uint8_t* record, size_t size);
// The slot's car.
int32_t GetController(const Slot& slot);
void SetController(Slot& slot, int32_t controller, bool handOver);
void SetHandicapWeight(Slot& slot, float kg);
VehGraphics& GetGraphics(Slot& slot);

} // namespace FieldServices

} // namespace tarn
