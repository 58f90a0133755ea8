// Players' own liveries for the shipped cars. A custom team file in the user's
// "CustomSkins" folder names a team, a driver and, per car model, replacement textures, a
// menu image, flags and a wheel colour. At start-up the manager learns which models can
// be skinned (a model definition file beside each car's graphics file), reads the team
// files, writes "Template.txt" for skin authors and installs "Readme.txt"; when the game
// enters it checks every record (problems go to "Errors.log") and makes one extra vehicle
// entry per good record. While such a car's scene loads, the car graphics switch on the
// texture substitution below. Cars of custom teams that arrive from other players or
// replays get a stand-in entry made from a template record for the session.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

class Slot;
class VehicleInfo;

// One replaceable texture of a model, and what a custom team puts in its place.
struct SkinTexture {
    std::string parameter;   // the model's name for it ("body", ...)
    std::string fileName;    // the replacement; empty keeps the model's own
    std::string folder;      // where the replacement lies, with its trailing separator
    std::string baseTexture; // the texture file the model's meshes ask for ("xx.dds")
    bool reloaded = false;   // already reloaded by the running reload command
};

// A car model that can be skinned, or one car of a custom team: both are kept as the
// same record type. In a model, wheelColor is the number of wheel colours offered (0 for
// none); in a team's car it is the colour chosen (0 for the model's own wheels).
struct CustomSkin {
    std::string profile;     // the driver's name
    std::string model;       // matched against the vehicle entries' "Model"
    std::string team;
    std::string vehicleFile; // the file path of the vehicle entry made for the record
    std::string menuImage;
    std::string menuImageFolder;
    std::string menuFlag;
    std::string menuFlagFolder;
    std::string ingameFlag;
    std::string ingameFlagFolder;
    uint8_t wheelColor = 0;
    std::vector<SkinTexture> textures;
};

class CustomSkinManager {
public:
    // What ClassifyLine finds on a line.
    enum LineKind { kLineEmpty, kLineComment, kLineDriver, kLineTeam, kLineModel, kLineKeyValue, kLineOther };

    // The four start-up steps, in this order, once the track and vehicle lists stand.
    static void LoadModels();
    static void LoadTeams();
    static void WriteTemplate();
    static void InstallReadme();
    // Drops the records that cannot be used, logging why; shown images and flags that
    // are not fit are cleared and their record stays.
    static void Validate();
    // Appends the text to "Errors.log"; an empty text leaves the file alone.
    static void LogError(const std::string& text);

    // The "CustomSkins" folder: in the user folder (created on the way) or the game's
    // own, with or without a trailing separator.
    static std::string GetFolder(bool inUserFolder, bool trailingSeparator);
    static std::string GetErrorLogPath(bool inUserFolder);
    static std::string GetReadmePath(bool inUserFolder);
    static std::string GetTemplatePath(bool inUserFolder);
    // Trims the line and says what it is; a team, driver or model line gives its name in
    // key, a key=value line its two halves.
    static LineKind ClassifyLine(const std::string& line, std::string& key, std::string& value);

    // Once per run, when the game enters: Validate, then MakeEntries.
    static void CreateEntries();
    // One vehicle entry per record, a copy of the first shipped car of its model.
    static void MakeEntries();
    // An entry for a template record, copied from the car of carFile; named fileName, or
    // the record's generated name when fileName is null or empty. Null without that car.
    static VehicleInfo* MakeEntry(const std::string& carFile, CustomSkin& record, const char* fileName);
    // The template record for the model of the car of carFile whose entry would be named
    // fileName (reused when there is one); null when no entry has that car file.
    static CustomSkin* GetTemplateRecord(const std::string& carFile, const char* fileName);
    // A stand-in entry for a custom car named by another player or a replay that this
    // machine does not have; null when nothing is made. The received path is only a
    // name: it must end in a generated custom car name and lie within the vehicles
    // folder, and the base car is looked up in the vehicle list, never on disk.
    static VehicleInfo* EnsureRemoteVehicle(const char* vehicleFile, const char* fileName);
    // At the end of a session: the template records and their entries go.
    static void RemoveTemplates();
    // The first record made into the entry of this file path that has textures.
    static CustomSkin* FindRecordByVehicleFile(const char* path);
    // The in-car command: the viewed car's custom textures are read from disk again.
    static void ReloadSkin(Slot* slot);

    static uint8_t GetModelWheelColors(const std::string& model);
    static bool HasModelParameter(const std::string& model, const std::string& parameter);
    static SkinTexture* FindTexture(CustomSkin& record, const std::string& parameter);
    static std::string GetModelTexture(const std::string& model, const std::string& parameter);
    // "CUSVEH_FILE_<n>", n being the checksum of the record's profile, team and model.
    static std::string MakeFileName(const CustomSkin& record);

    // Before a car's graphics load: whether the entry is a car of a custom team, that is
    // its model can be skinned and a record of that model has the entry's driver 1 as
    // its profile (names compared without regard to case). The answer also chooses the
    // car whose textures SubstituteTexture replaces (none when false). Always false while
    // custom skins are disabled.
    static bool BeginVehicle(const VehicleInfo& entry);
    // The engine's texture-name hook: the replacement path of a texture file name for
    // the car chosen by BeginVehicle while substituting is set, else an empty text.
    static void SubstituteTexture(const char* requested, char* out, int size);
    static void Reset();

    static constexpr const char* kTemplateTeam = "TEMPLATE_TEAM";
    static constexpr const char* kTemplateProfile = "TEMPLATE_PROFILE";

    static bool enabled;
    static bool entriesCreated;
    static std::vector<CustomSkin> models;
    static std::vector<CustomSkin> records;
    static bool substituting;
    static const VehicleInfo* currentVehicle;
};

} // namespace tarn
