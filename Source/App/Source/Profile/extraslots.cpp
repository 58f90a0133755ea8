#include "App/Source/Profile/extraslots.h"

#include <cstring>
#include <strings.h>
#include <vector>

#include "App/Source/Frame/field_services.h"
#include "App/Source/Frame/vehiclecontroller.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/Random.h"
#include "Framework/StringUtil.h"
#include "Framework/Trace.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

// The one extra slot is the safety car's; the session never holds more.
static_assert(FieldServices::kSlotRecords - FieldServices::kDriverSlots == 1);
constexpr const char* kSafetyCarPrefix = "SafetyCar";

// The vehicle-list indices of the safety-car vehicles, in list order.
std::vector<int> SafetyCarVehicles()
{
    std::vector<int> found;
    const size_t prefixLength = std::strlen(kSafetyCarPrefix);
    const int count = RaceSetup::GetVehicleCount();
    for (int i = 0; i < count; ++i) {
        const VehicleInfo* info = RaceSetup::GetVehicleAt(i);
        if (info && strncasecmp(GetFileNamePart(info->filePath.c_str()), kSafetyCarPrefix, prefixLength) == 0)
            found.push_back(i);
    }
    return found;
}

// Extra slots are driven by the computer here, by the host's states on a client and by
// the recording during playback.
int32_t ExtraSlotController()
{
    if (ReplayManager::IsPlaybackState())
        return kControllerReplay;
    if (NetComm::IsNetworked() && !NetComm::IsAuthority())
        return kControllerRemote;
    return kControllerComputer;
}

} // namespace

void SetUpExtraSlots()
{
    Slot& slot = FieldServices::GetSlot(FieldServices::kSafetyCarSlot);
    FieldServices::SetId(slot, FieldServices::kSafetyCarSlot);
    const std::vector<int> vehicles = SafetyCarVehicles();
    if (vehicles.empty()) {
        TRACE(1, "No vehicle file begins with \"%s\": the session runs without a safety car", kSafetyCarPrefix);
        FieldServices::SetController(slot, kControllerNone, false);
        return;
    }
    FieldServices::SetVehicleByIndex(slot, vehicles[static_cast<size_t>(Rand()) % vehicles.size()]);
    FieldServices::SetController(slot, ExtraSlotController(), false);
}

} // namespace tarn
