// Players' own liveries for the shipped cars: the records that say which textures of a
// car model a custom team replaces, and the texture substitution that the car graphics
// switch on while such a car's scene loads. Reading the custom team files and making
// their vehicle entries fills these records; until then they hold what callers put in.
#pragma once

#include <string>
#include <vector>

namespace tarn {

class Slot;
class VehicleInfo;

// One replaceable texture of a model, and what a custom team puts in its place.
struct CustomSkinTexture {
    std::string parameter;   // the model's name for it ("body", ...)
    std::string baseTexture; // the texture file the model's meshes ask for ("xx.dds")
    std::string fileName;    // the replacement; empty keeps the model's own
    std::string folder;      // where the replacement lies, with its trailing separator
};

// A car model that can be skinned, or one car of a custom team: both are kept as the
// same record type.
struct CustomSkin {
    std::string profile;     // the driver's name
    std::string model;       // matched against the vehicle entries' "Model"
    std::string team;
    std::string vehicleFile; // the file path of the vehicle entry made for the record
    std::vector<CustomSkinTexture> textures;
};

class CustomSkinManager {
public:
    // Before a car's graphics load: whether the entry is a car of a custom team, that is
    // its model can be skinned and a record of that model has the entry's driver 1 as
    // its profile (names compared without regard to case). The answer also chooses the
    // car whose textures SubstituteTexture replaces (none when false).
    static bool BeginVehicle(const VehicleInfo& entry);
    // The engine's texture-name hook: the replacement path of a texture file name for
    // the car chosen by BeginVehicle while substituting is set, else an empty text.
    static void SubstituteTexture(const char* requested, char* out, int size);
    // Loads the custom skin of a car in the session again (the player edited its files).
    // The reload itself comes with the custom team files; until then the request is
    // counted, with the slot it was for.
    static void ReloadSkin(const Slot* slot);
    static void Reset();

    static int reloadCount;
    static const Slot* lastReloaded;

    static std::vector<CustomSkin> models;
    static std::vector<CustomSkin> records;
    static bool substituting;
    static const VehicleInfo* currentVehicle;
};

} // namespace tarn
