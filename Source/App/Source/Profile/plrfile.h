#pragma once
// The player's profile: every game, driving and hardware option, and the saved-game,
// progress, driving-school and season services that hang off it.
//
// One profile is one folder under the first user folder U, named after the profile, that
// holds the player file N.PLR (every field as text, PlayerFields.h), the career files,
// the progress file, the car filters and the quick-chat texts. The online password never
// goes into the player file: it lives in an owner-only file of its own beside it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/PlayerFields.h"
#include "App/Source/Profile/drivingschool.h"
#include "App/Source/Profile/progress.h"
#include "App/Source/Profile/season.h"

class ConfigNode; // the game database's node (Framework/ConfigTree.h)

namespace tarn {

class ControlSet;
class Slot;

// The active driving aids of the current game mode, taken from the per-mode fields when
// a session is prepared (with the difficulty presets applied). Aid numbers beside each.
struct ActiveDrivingAids {
    int32_t brakeHelp = 0;        // 8
    int32_t throttleControl = 0;  // 0
    int32_t antilockBrakes = 0;   // 1
    int32_t driftControl = 0;     // 11
    int32_t spinRecovery = 0;     // 9
    int32_t invulnerability = 0;  // 5
    int32_t autopit = 0;          // 10
    int32_t oppositeLock = 0;     // 6
    int32_t stabilityControl = 0; // 2
};

class PlayerFile {
public:
    // Profile name given to the profile created when there is none.
    static constexpr const char* kFirstProfileName = "Player1";
    // File beside the player file that holds the online password (owner-only).
    static constexpr const char* kSecretsFileName = "online.pwd";
    // The progress file is skipped for profile folders this long or longer.
    static constexpr size_t kMaxProgressFolderLength = 246;

    PlayerFile();
    ~PlayerFile();
    PlayerFile(const PlayerFile&) = delete;
    PlayerFile& operator=(const PlayerFile&) = delete;

    // Back to the state after construction: every field at its default, no profile.
    void Reset();

    // ---- Life cycle ----
    // Stores the slot table and loads the newest profile (creating "Player1" when none).
    void Enter();
    // Saves, then reads the profile again; non-zero when the read failed.
    int Setup();
    void Restart();
    // Saves the profile.
    void Post();
    // "noPlayer" sets the no-player flag, "+gentelem" the telemetry-generation flag
    // (both case-insensitive).
    void ParseSwitches(const char* commandLine);

    // ---- Profiles and files ----
    // Loads the profile whose player file was written last (any folder below U); creates
    // "Player1" when there is none. 0, or -1 when no profile could be loaded.
    int ChooseProfile();
    // A profile name, or the full path of a player file under U. 0, or -1.
    int Load(const char* pathOrName);
    // Reads the player file at the current path over the current values; -1 when it
    // cannot be opened (nothing changes then).
    int Read();
    // Writes the player file through a temporary file that replaces it only once it is
    // complete and on disk; the old file stays untouched on any failure. When the last
    // read found fields missing, the file as read is first copied to "<path>.bak" (an
    // existing one is kept). 0, or -1 when the player file could not be written (the
    // reason is traced).
    int Save();
    // Creates a profile folder and player file. -1 for a null name or a name that cannot
    // be a folder name (empty, "." or "..", separators, drive prefixes, or a folder that
    // would leave U); 0 otherwise.
    int Create(const char* name);
    // Loads the game data folder's "Settings.DDB" into the game database, first removing
    // what an earlier merge added. Whether the file was loaded.
    bool MergeSettingsDatabase();
    // Loads the season named by "LastSeasonFile" (only inside the profile folder); whether
    // a season was loaded.
    bool LoadLastSeason();
    // Writes the season file (with a season) and "Career.blt", each replacing its old
    // file only when complete (skipped in arcade and RCade multiplayer unless forced);
    // 0, or -1 when either could not be written.
    int SaveCareer(bool force);
    // Runs the championship standings after a qualifying or race session that counted
    // (its leader passed half the race: the steward's half-time mark).
    void UpdateSeasonAfterSession(bool raceCounted, const SlotResults& results);
    // Keeps "GDB" and "Vehicle File" (whole fields) in "Previous Game Database" and
    // "Previous Vehicle File" before a multiplayer game.
    void RememberBeforeMultiplayer();
    // After a multiplayer game: "Previous Game Database" is emptied, and "Vehicle File"
    // takes back "Previous Vehicle File", which is emptied.
    void RestoreAfterMultiplayer();
    // Converts a championship in progress saved by an earlier release
    // (kOldChampionshipFile in the profile's official-championships folder) once into a
    // season file of today's format, which becomes "LastSeasonFile". The old file is
    // deleted only once the new season is written. True when there was nothing to
    // convert or the conversion produced a season with races.
    bool ConvertOldChampionship();
    static constexpr const char* kOldChampionshipFile = "QRLS_2031_OFFICIAL.bch";
    static constexpr const char* kConversionWorkFile = "tmpChamp.bch";
    // Where the progress file of the loaded profile lives; empty while none is loaded or
    // the folder is too long for it.
    std::string GetProgressPath() const;
    // The session's vehicle count from the current mode's "Opponents", the player (when
    // taking part) and the current race's "Max Vehicles" (104 when it names none); 0 in
    // multiplayer.
    int ComputeSessionVehicleCount() const;
    // Where the online password is kept: the profile folder's kSecretsFileName.
    std::string GetSecretsPath() const;
    // Starts the data-acquisition viewer ("Data Acquisition EXE") on a telemetry file, as
    // a program with its arguments (no shell). False when the program is not set, cannot
    // be run, or cannot be started.
    bool StartDataViewer(const char* telemetryFile);
    // Reads the viewer's install folder from the registry (the user folder's
    // kRegistryFileName) again: with a value there the viewer path becomes that folder's
    // "MoTeC.exe". False when the value is missing; the path is then kept.
    bool RefreshViewerPath();
    static constexpr const char* kRegistryFileName = "registry.ini";

    // ---- Queries ----
    // The full path of the player file; empty while no profile is loaded.
    const char* GetFilePath() const { return path_.c_str(); }
    // The profile folder (the path without the file name, keeping the separator). The
    // buffer form gives -1 for a null buffer or a size of 0, else 0 (cut to fit).
    std::string GetUserFolder() const;
    int GetUserFolder(char* buffer, size_t size) const;
    // The file-name part of the path cut at ".PLR" (any case).
    std::string GetProfileName() const;
    int GetProfileName(char* buffer, size_t size) const;
    // "Vehicle File", whole or its file-name part (cut to fit).
    void GetVehicleFile(char* buffer, size_t size) const;
    void GetVehicleFileName(char* buffer, size_t size) const;
    // The player's names brought in line with their fields (a joined session does it
    // before the host's settings are applied); empty until the name sync comes.
    void SyncNamesFromFields() {}
    // The mode's "Allowed Vehicles", then a blank and the game database's "Game Filter"
    // when both fit the buffer.
    void GetGameFilter(int mode, char* buffer, size_t size) const;
    // -1 on the server node of a network session, 0 while hosting, else "Inactive Sleep
    // Time".
    int32_t GetInactiveSleepTime() const;
    // The current game mode: the value of "Settings Type", 0..10.
    int GetGameMode() const;
    // The current game mode's "Difficulty Type" (3: the player chose the settings freely).
    int GetDifficulty() const { return Mode(pf::DifficultyType, GetGameMode()).GetNumber(); }
    // "CURNT " ... "ARCAD " for modes 0..10; null for any other index.
    static const char* GetModePrefixText(int mode);

    // ---- Fields ----
    // The field of an id; no lookup, no string compare.
    template <class F>
    F& operator[](FieldId<F> id)
    {
        return fields_.Pool<F>()[id.slot];
    }
    template <class F>
    const F& operator[](FieldId<F> id) const
    {
        return fields_.Pool<F>()[id.slot];
    }
    // The field of a per-mode block for mode index 0..10 (outside that range: mode 0).
    template <class F>
    F& Mode(BlockId<F> id, int mode)
    {
        return fields_.Pool<F>()[id.slot + ModeSlot(mode)];
    }
    template <class F>
    const F& Mode(BlockId<F> id, int mode) const
    {
        return fields_.Pool<F>()[id.slot + ModeSlot(mode)];
    }
    // The working copy (mode 0, "CURNT ") that the race reads.
    template <class F>
    F& Working(BlockId<F> id)
    {
        return Mode(id, kModeCurrent);
    }
    // The field of the mode named by "Settings Type".
    template <class F>
    F& OfCurrentMode(BlockId<F> id)
    {
        return Mode(id, GetGameMode());
    }
    // "Axis [cc, aa] Dead Zone/Sensitivity/Center" (out-of-range indexes: the first).
    PFData<float>& Axis(int controller, int axis, AxisSetting which);
    // "CUSTOM_SETTING_n", n 0..22 (outside: 0).
    PFData<int32_t>& CustomSetting(int index);
    // "Quick Chat #n+1" for n 0..9 (outside: 0).
    PFString& QuickChat(int index);
    // The binding of a control index 0..78 (outside: 0). Indexes without a field in the
    // file (11, 72..78) are kept but never written or read.
    PFController& Binding(int controlIndex);

    PFFieldList& GetFieldList() { return fieldList_; }

    // ---- Difficulty presets and driving aids (difficulty.cpp) ----
    ::ConfigNode* GetDifficultyPresetKey(const char* key);
    void CopyActiveAids();
    void ApplyDifficultyPreset(bool writeBack);
    void ApplyDifficultyLimits(bool force);
    void SetDifficulty(int level);
    const char* GetDifficultyText(int level, int line);
    int GetDrivingAid(int aid);
    int GetActiveDrivingAid(int aid);
    void SetMultiplayerAidAllowed(int aid, bool allowed);
    int GetAidLimit(int aid, uint8_t* destination, bool raise);
    void ApplyQuickAndChampionshipDifficulty();

    // ---- Per-game-mode blocks and basic presets (gamemodes.cpp) ----
    static bool GetModePrefix(int mode, const char* name, char* buffer, size_t size);
    int GetCurrentModeBlock();
    DifficultyMode* GetModeDifficultyType(int mode);
    bool SelectGameMode(int mode);
    void ApplyRaceDistance(float fraction);
    void ApplyRCadeSetting(int value, int mode);
    // The menus' name for ApplyRCadeSetting: a session value and the mode's option block.
    void ApplyGameModeSettings(int value, int mode) { ApplyRCadeSetting(value, mode); }
    // Reads the user folder's "Settings.DDB" into the game database again; whether it was
    // loaded.
    bool ReloadSettingsDatabase() { return MergeSettingsDatabase(); }
    // The defaults of the quick race's and the championship's difficulty types.
    void ApplyDifficultyTypeDefaults() { ApplyQuickAndChampionshipDifficulty(); }
    // Makes the championship named by "ChampGDB" the player's season, with the player
    // file's options; false when there is no such championship.
    bool WriteChampionshipSeason();
    int CountAIVehicles();
    void ApplyBasicPresets(bool newProfile);
    void ApplyBasicRules();
    void ApplyBasicDisplay();
    void ApplyBasicAudio();
    // The bindings of the device that "Basic Controls" names (1 the keyboard, 2 to 4 the
    // controllers); nothing for 0 (custom).
    void ApplyBasicControls();

    // ---- Control bindings (bindings.cpp) ----
    void ResetControlBindings(int preset, int variant);
    void ApplyWheelPreset(int preset, const char* productName);
    void SelectControlSet();
    void SetControlSet(ControlSet* set);

    // ---- State other subsystems read and write ----
    ActiveDrivingAids activeAids;
    // The current control set (chosen when the profile is read).
    ControlSet* controlSet = nullptr;
    // The game-database section that lists the championship's races in order.
    std::string sceneOrderName = "QRLS_2031_SceneOrder";
    // Set when "Player1" was created because no profile existed: the first makes the
    // main menu open its add-profile page once, the second lets the profile menu remove
    // the automatic "Player1" once the player adds a profile. Each menu clears its flag.
    uint8_t createdOpenAddProfile = 0;
    uint8_t createdRemoveFirstProfile = 0;
    // "noPlayer": the player takes no part in the session.
    int32_t noPlayer = 0;
    // The race's slot table, stored at Enter.
    Slot* slotTable = nullptr;
    // The session's vehicle count, set whenever the profile is read.
    int32_t sessionVehicleCount = 0;
    // The LAN discovery's ports [first, end), kept with the player's network values but
    // not in the file: a host answers LAN searches on them and the LAN pages search
    // them. They sit right above the session transport's default range.
    static constexpr uint16_t kDefaultLanFirstPort = 48958;
    static constexpr uint16_t kDefaultLanEndPort = 48974;
    uint16_t lanFirstPort = kDefaultLanFirstPort;
    uint16_t lanEndPort = kDefaultLanEndPort;
    // The player's championship season and statistics; they belong to the profile read
    // last.
    Career career;
    // The player's medals, championship results and what they unlock.
    PlayerProgress progress;

    // Set by the game-mode buttons: the game database is read again before the next
    // session.
    uint8_t gameDatabaseReload = 0;

    // "+gentelem": generate the telemetry headers once (read by the vehicle set-up).
    static bool generateTelemetry;

private:
    static constexpr int kSectionCount = 12;
    static int ModeSlot(int mode) { return mode >= 0 && mode < kGameModeCount ? mode : 0; }
    void DeclareFields();
    void SetUserFolderDefaults();
    // Opens and parses the player file (bindings reset first, the password read after).
    int ReadPlayerFileOnly();
    // What a read sets up from the fields: control set, track, vehicle count, settings
    // database, progress, game mode, car filters and the game's feature switches.
    void PrepareSession();
    void SelectTrackByFileName();
    bool LoadSecrets();
    // Where a player file that lacked fields is kept before it is first saved over.
    std::string BackupPath() const;
    int CountValueLines() const;
    // Copies the file at path_ to BackupPath() unless something is there already; false
    // when the copy failed, and nothing may then be saved over the file.
    bool KeepFileAsRead();
    bool SaveSecrets(std::string* error) const;

    PFFieldList fieldList_;
    // The length of the list when DeclareFields last built it.
    int declaredFieldCount_ = 0;
    std::string path_;
    std::string settingsDatabasePath_;
    // Set once the profile at path_ was read (or created): only then may a save replace
    // the file.
    bool profileRead_ = false;
    // Set when the last read found fields missing, until the file as read is kept.
    bool backupBeforeSave_ = false;
    // A password file that the last read refused (not a regular file, too large): it is
    // the player's and stays as it is unless a new password is set.
    std::string refusedSecretsPath_;
    bool userDefaultsSet_ = false;
    // The profile folder whose career is in memory: reading another profile starts its
    // career empty, so that nothing of one profile reaches another's files.
    std::string careerFolder_;
    PFDataSeparator separators_[kSectionCount];
    PlayerFieldStore fields_;
};

extern PlayerFile gPlayerFile;

} // namespace tarn
