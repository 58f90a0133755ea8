// Custom team skins: choosing the car whose textures are replaced, and the replacement.
#include "App/Source/VehicleData/customskin.h"

#include <cstdio>
#include <strings.h>

#include "App/Source/VehicleData/racesetup.h"

namespace tarn {

std::vector<CustomSkin> CustomSkinManager::models;
std::vector<CustomSkin> CustomSkinManager::records;
bool CustomSkinManager::substituting = false;
const VehicleInfo* CustomSkinManager::currentVehicle = nullptr;
int CustomSkinManager::reloadCount = 0;
const Slot* CustomSkinManager::lastReloaded = nullptr;

namespace {

bool SameName(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

} // namespace

bool CustomSkinManager::BeginVehicle(const VehicleInfo& entry)
{
    bool modelKnown = false;
    for (const CustomSkin& model : models)
        if (SameName(model.model, entry.model)) {
            modelKnown = true;
            break;
        }
    bool recordFound = false;
    if (modelKnown)
        for (const CustomSkin& record : records)
            if (SameName(record.profile, entry.driver[0]) && SameName(record.model, entry.model)) {
                recordFound = true;
                break;
            }
    currentVehicle = recordFound ? &entry : nullptr;
    return recordFound;
}

void CustomSkinManager::SubstituteTexture(const char* requested, char* out, int size)
{
    if (!out || size <= 0)
        return;
    out[0] = '\0';
    if (!substituting || !currentVehicle || !requested)
        return;
    for (const CustomSkin& record : records) {
        if (!SameName(record.vehicleFile, currentVehicle->filePath.c_str()))
            continue;
        // Only the first record of the car is asked; its first matching entry decides.
        for (const CustomSkinTexture& texture : record.textures)
            if (SameName(texture.baseTexture, requested)) {
                const std::string path = texture.fileName.empty() ? "" : texture.folder + texture.fileName;
                // A path the engine's buffer cannot hold is no replacement.
                if (path.size() < static_cast<size_t>(size))
                    std::snprintf(out, static_cast<size_t>(size), "%s", path.c_str());
                return;
            }
        return;
    }
}

void CustomSkinManager::Reset()
{
    models.clear();
    records.clear();
    substituting = false;
    currentVehicle = nullptr;
    reloadCount = 0;
    lastReloaded = nullptr;
}

void CustomSkinManager::ReloadSkin(const Slot* slot)
{
    ++reloadCount;
    lastReloaded = slot;
}

} // namespace tarn
