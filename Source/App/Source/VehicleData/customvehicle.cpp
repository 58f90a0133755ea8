#include "App/Source/VehicleData/customvehicle.h"

#include <cstring>

#include "App/Source/VehicleData/customskin.h"

namespace tarn {

VehicleInfo* RegisterCustomVehicle(const char* path, const void*)
{
    if (!path)
        return nullptr;
    // The stand-in keeps the name the replay or the peer gave the car, so that their
    // records find it by that path.
    const char* name = path;
    for (const char* c = path; *c; ++c)
        if (*c == '/' || *c == '\\')
            name = c + 1;
    return CustomSkinManager::EnsureRemoteVehicle(path, name);
}

} // namespace tarn
