#pragma once
// Cars that this machine does not have but another machine or a replay names: custom team
// cars ("CUSVEH_FILE_<number>"), made from a template of their base car.
#include <string>
#include <vector>

namespace tarn {

struct VehicleInfo;

// Adds a vehicle entry for a path that no entry has; the entry, or null. Building the
// entry from the base car's ".car" file comes with the custom teams; until then the
// request is kept and no entry is made, so such a car stays unknown.
VehicleInfo* RegisterCustomVehicle(const char* path, const void* data);
// The paths asked for since the last reset, in order.
const std::vector<std::string>& GetRequestedCustomVehicles();
void ResetCustomVehicles();

} // namespace tarn
