#include "App/Source/VehicleData/customvehicle.h"

#include "App/Source/VehicleData/racesetup.h"

namespace tarn {

namespace {
std::vector<std::string>& Requested()
{
    static std::vector<std::string> requested;
    return requested;
}
} // namespace

VehicleInfo* RegisterCustomVehicle(const char* path, const void*)
{
    if (!path || RaceSetup::FindVehicleIndex(path) >= 0)
        return nullptr;
    Requested().emplace_back(path);
    return nullptr;
}

const std::vector<std::string>& GetRequestedCustomVehicles() { return Requested(); }

void ResetCustomVehicles() { Requested().clear(); }

} // namespace tarn
