#pragma once
// Cars that this machine does not have but another machine or a replay names: custom team
// cars ("CUSVEH_FILE_<number>"), made from a template of their base car.
namespace tarn {

struct VehicleInfo;

// Adds a stand-in vehicle entry, under the path's own file name, for a custom car of the
// vehicles folder that no entry has (the custom skins' template vehicles); the entry, or
// null when an entry has the path already or the path names no custom car with a base car
// in its folder.
VehicleInfo* RegisterCustomVehicle(const char* path, const void* data);

} // namespace tarn
