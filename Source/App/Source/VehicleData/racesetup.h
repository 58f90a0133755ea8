#pragma once
// The vehicle and track lists of the installed content, the season-race database, car
// classes and custom skins.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ConfigNode;

namespace tarn {

class PlayerFile;

// One dashboard display item: its heading and its value.
struct DisplayField {
    int32_t headingOn = 0;
    int32_t headingSize = 0;
    int32_t headingAlignment = 0;
    int32_t headingX = 0;
    int32_t headingY = 0;
    int32_t valueOn = 0;
    int32_t valueSize = 0;
    int32_t valueAlignment = 0;
    int32_t valueX = 0;
    int32_t valueY = 0;
};

// One dashboard display panel.
struct DashDisplay {
    char instance[64] = {};
    int32_t rpmBars = 0;
    float rpmBarsRange[2] = {};
    int32_t rpmLights = 0;
    float rpmLightsRange[2] = {};
    DisplayField fields[4]; // fuel, speed, gear, lap time
    int32_t sessionFlags = 0; // 1 practice, 2 warm-up, 4 race
    int32_t practicePos[2] = {};
    int32_t warmupPos[2] = {};
    int32_t racePos[2] = {};
    int32_t modesOn = 0;
    int32_t modesPos[2] = {};
    float modesScale = 1.0f;
};

// One gauge of the cockpit and the HUD.
struct GaugeSpec {
    float range[4] = {};
    float needle[4] = {};
    float hudRange12[2] = {};
    float hudNeedle[2] = {};
    float hudRange34[2] = {};
};

struct TrackLivery {
    std::string trackName;
    std::string liveryName;
};

// One entry of the vehicle list: what a ".car" file says about one car of one team.
class VehicleInfo {
public:
    enum Gauge { kSpeedometer, kTachometer, kWaterTemp, kOilTemp, kOilPressure, kFuelPressure, kFuelVolume, kGaugeCount };

    VehicleInfo();

    // Reads the file named by filePath, following its INCLUDE lines: 0, or -1 when the
    // file cannot be opened.
    int Read();
    const char* GetHDVehicleFile() const { return physicsFile.c_str(); }
    // The "Nationality" of the game-database node named by driver 1; "Custom" when
    // either is missing.
    const char* GetNationality() const;
    // The vehicle's category from the game database's "Category" section: the 1-based
    // position of the first matching child, 0 without the section, count + 1 for none.
    int GetCategoryNames(char* name, int nameSize, char* value, int valueSize, bool comparative) const;

    std::string filePath;
    std::string headPhysicsFile;
    std::string soundsFile;
    std::string graphicsFile;
    std::string cameraFile;
    char genString[16] = {};
    bool showBodyInHoodView = false;
    float eyepoint[3] = {};
    float cameraTarget[3] = {};
    float mirrorPos[3] = {};
    float mirrorNorm[3] = {};
    float steeringWheelAxis[3] = {0.0f, 0.0f, 1.0f};
    float flowCenter[3] = {};
    bool frontWheelsInCockpit = false;
    float maxSeatFront = -0.1f;
    float maxSeatRear = 0.2f;
    float maxSeatUp = 0.05f;
    float maxSeatDown = -0.08f;
    char firstPersonSteeringAnimation[64] = {};
    char firstPersonShiftAnimation[64] = {};
    char externalSteeringAnimation[64] = {};
    char externalShiftAnimation[64] = {};
    int32_t steeringWheelType = 1;
    float firstPersonDriverPosition[3] = {};
    float externalDriverPosition[3] = {};
    bool leftSideSteering = true;
    bool leftFootBrake = false;
    float shiftStickPosition[3] = {};
    bool paddleShift = false;
    float clutchPedalPosition[3] = {};
    float brakePedalPosition[3] = {};
    float acceleratorPedalPosition[3] = {};
    float leftLegBendAngle = 0.0f;
    float rightLegBendAngle = 0.0f;
    bool useFeetAnimation = true;
    bool useExtSteerAnimation = true;
    float fuelCapPositionL[3] = {};
    float fuelCapAngleL = 0.0f;
    float fuelCapPositionR[3] = {};
    float fuelCapAngleR = 0.0f;
    int32_t fuelAnimations = 0;
    int32_t fuelRigType = 0;
    int32_t exhausts = 0;
    float exhaustPos[4][3] = {};
    float exhaustVel[4][3] = {};
    float exhaustAmount = 0.0f;
    char rimType[64] = {};
    char tyreType[64] = {};
    int32_t digitalDisplays = 0;
    DashDisplay displays[3];
    GaugeSpec gauges[kGaugeCount];
    char number[8] = {};
    char team[64] = {};
    char pitGroup[64] = {};
    char driver[3][64] = {};
    char description[64] = {};
    char engine[64] = {};
    char manufacturer[64] = {};
    char classes[256] = {};
    int32_t classId = -1;
    // The vehicle kind number; arcade-class cars are kind 18.
    int32_t vehicleKind = 0;
    char make[64] = {};
    char model[128] = {};
    int32_t modelId = -1;
    char transmission[64] = {};
    int32_t valves = 0;
    float engineVolume = 0.0f;
    int32_t cylinders = 0;
    int32_t horsepower = 0;
    int32_t horsepowerRpm = 0;
    int32_t torque = 0;
    int32_t torqueRpm = 0;
    int32_t weight = 0;
    float weightDistributionFront = 0.0f;
    bool rearWheelDrive = false;
    int32_t factoryWeight = 0;
    int32_t animatedDriver = 1;
    char fullTeamName[128] = {};
    char teamFounded[16] = {};
    char teamHeadquarters[64] = {};
    char teamStarts[16] = {};
    char teamPoles[16] = {};
    char teamWins[16] = {};
    char teamWorldChampionships[16] = {};
    bool playerSelectable = true;
    float comparativeTime = 1.0f;
    uint32_t bodyTint = 0x393939;
    std::string changeCarAtRace;
    std::string secondVehicleFile;
    uint32_t color = 0xFFFFFFFFu;
    std::string defaultLivery;
    std::string driverLivery;
    std::vector<TrackLivery> trackLiveries; // reverse file order
    std::string pitcrewLivery;
    std::string physicsFile;
    std::string arcadePhysicsFile;
    // The team's picture names beside the physics file: "<icon>Icon.tga" and
    // "<theme>MainBK.jpg". Nothing of the car file fills them yet.
    std::string iconText;
    std::string themeText;
};

// One entry of the track list: a scene file and its race.
struct TrackInfo {
    char scenePath[256] = {}; // the ".TRK" path without its extension
    char raceId[132] = {};    // the scene's file name, the race's key in "SeasonRaces"
    int32_t databaseChecksum = -1;
    std::string foundPath;    // the scene file as the scan found it
};

class RaceSetup {
public:
    // ---- Vehicle list ----

    // Builds the vehicle list from the "*.car" files below the season folder's vehicles
    // folder; the entry count.
    static int LoadVehicleList();
    static int GetVehicleCount();
    static VehicleInfo* GetVehicleAt(int n);
    static VehicleInfo* GetCurrentVehicle();
    static int FindVehicleIndex(const char* path);
    static VehicleInfo* FindVehicleByName(const char* path);
    static VehicleInfo* GetVehicle(const char* path);
    static void SelectVehicleByPrefix(const char* prefix);
    static VehicleInfo* FindVehicleById(int id);
    static VehicleInfo* FindVehicleByFile(const char* text);
    // Takes an entry made at run time (custom team cars) at the end, after the sorted
    // ones; the entry as listed.
    static VehicleInfo* AppendVehicle(std::unique_ptr<VehicleInfo> entry);
    // Removes and deletes entry n; the current vehicle keeps pointing at the same car
    // (the first when it was the one removed). False outside the list.
    static bool RemoveVehicle(int n);
    static void DestroyVehicleList();
    // The content folder below which the vehicle list finds its ".car" files and the
    // tyre manager its brands.
    static std::string GetVehicleFolder();
    // The n-th entry's file path; "" out of range.
    static const std::string& GetVehiclePath(int index);
    // Finds a file that a vehicle definition names (a gear file, a damage file); folder is
    // that of the file naming it, ending with a separator. Searched, in order: folder plus
    // the name's own folders, ".\GAMEDATA\TEAMS\", the folder above folder, folder.
    // 0 with the found path in out (outSize bytes), or -1 with out unchanged: not found, a
    // found path too long for out, or a name that is absolute or leads outside the game
    // data (traced).
    static int LocateVehicleFile(const char* name, const char* folder, char* out, size_t outSize);

    // ---- Track list ----

    // Builds the track list from the "*.TRK" files below the season folder's tracks
    // folder, loading each scene's ".gdb" under "SeasonRaces"; the entry count.
    static int LoadTrackList();
    static int GetTrackCount();
    // The n-th scene file as found (with extension); "" out of range.
    static const std::string& GetTrackPath(int index);
    static TrackInfo* GetTrackAt(int index);
    static TrackInfo* GetCurrentTrack();
    static int GetCurrentTrackIndex();
    static void SetCurrentTrackIndex(int index);
    static bool GetTrackChosen();
    static void ClearTrackChosen();
    // A track's race id (its key in "SeasonRaces"); "" out of range.
    static const char* GetTrackRaceId(int index);
    static void SetTrackRaceId(int index, const char* raceId);
    static void SelectTrackByRaceId(const char* raceId);
    static bool HasTrackWithRaceId(const char* raceId);
    static void SelectTrackByFileName(const char* path);
    static int FindTrackIndexByFileName(const char* path);
    static TrackInfo* FindTrackByFileName(const char* path);
    static TrackInfo* FindTrackByShortName(const char* name);
    // Stores the current track's race id, scene and AI file names in the player file
    // (the global one for null): 0, or -1 with nothing written when there is no current
    // track or its names do not fit the fields.
    static int StoreTrackInPlayerFile(PlayerFile* playerFile);
    static const char* GetStoredRaceId();
    static const char* GetStoredSceneFile();
    static const char* GetStoredAIFile();

    // ---- Season-race database ----

    static ConfigNode* GetSeasonRaceEntry(const char* raceId);
    // Copies a key's value of that race into the buffer (at most size - 1 characters,
    // always terminated, zero-padded): 0 when found, 1 when the race or the key is missing
    // (the buffer is then untouched).
    static int GetSeasonRaceString(char* buffer, int size, const char* key, const char* raceId);
    // A race's unlock requirements: championship wins, placings and credits.
    struct TrackUnlock {
        int gold = 0;
        int pass = 0;
        int points = 0;
    };
    // Whether the race (null: the current one) is still locked: the player's championship
    // wins, placings or credits lie below its "UnlockGold", "UnlockPass" or
    // "UnlockPoints" (missing keys: 0). A race without such keys, or unknown, is open. The
    // requirements go to unlock when given.
    static bool IsTrackLocked(const char* raceId, TrackUnlock* unlock = nullptr);
    static int GetEventName(char* buffer, int size);
    static int GetTrackName(char* buffer, int size);
    static int GetTrackNameShort(char* buffer, int size);
    static int GetVenueName(char* buffer, int size);
    // The "TimeOfDayScene" entry that follows a time of day (seconds): its name in the
    // buffer and its time; 86400 with an empty buffer when the race has no table.
    static float GetTimeOfDayScene(float timeOfDay, char* buffer, int size);
    // Every track's "IGAID" as three hex digits; the track count.
    static int BuildAdvertisingIdList(std::string& out);

    // ---- Special classes and the game vehicle filter ----
    // The player ticks special classes (children of the game database's "SpecialClasses")
    // in a mask, the player file's "Class Filter Index": bit i for child i, kept within
    // 1..0xFFFFFFFE, so never 0.

    // The child count of "SpecialClasses"; 0 without the section.
    static int CountSpecialClasses();
    // The value of child n of "SpecialClasses" / "SpecialClassesShort"; at or past the
    // child count c, child n - c; null when the section or the child is missing.
    static const char* GetSpecialClassName(int n);
    static const char* GetSpecialClassShortName(int n);
    // Bit (modulo 32) of the mask.
    static bool IsGameFilterBitSet(int bit);
    // The mask with the bit (modulo 32) set or cleared. A value of 0 is refused (the mask
    // stays, the result is 0); otherwise the mask becomes the value, clamped, and the
    // value before clamping is returned.
    static uint32_t SetGameFilterBit(int bit, bool on);
    // The mask becomes "DefaultClassIndex", clamped; 0 with the mask unchanged when the
    // node is missing or 0, else the value.
    static uint32_t ApplyDefaultClassIndex();
    // Makes the mask hold class n alone (when n lies below the class count and the count
    // is at most 32); the class count.
    static int SelectOnlySpecialClass(int n);
    // Selects the lowest ticked class below the count alone; its index, or -1.
    static int SelectFirstSpecialClass();
    // The filter text of the ticked classes (" OR: <class>" each), at most maxLength
    // characters in a buffer of maxLength + 1; false without "SpecialClasses", when the
    // buffer gets the value of "Game Filter" instead.
    static bool BuildGameFilterText(char* buffer, int maxLength);
    // Makes the game vehicle filter that of the ticked classes (index 0) or of class
    // index - 1 alone, and stores its text in "Game Filter"; the count of cars it lets
    // through.
    static int ApplyVehicleFilter(int index);
    // The menu's choice of one special class: the game vehicle filter is rebuilt for it,
    // the player's car moves to the filter's first car when the filter does not hold it,
    // and "Game Filter" takes the new text.
    static void ChangeSpecialClass(int n);
    // The current vehicle becomes entry index (no check).
    static void SetCurrentVehicleIndex(int index);
    static int GetCurrentVehicleIndex();

    static void Exit();
    static void Reset();
};

// The installed vehicles that a filter text lets through, in vehicle-list order, with a
// position for the menus.
//
// A filter text is words over the vehicles' classes texts: terms, and the mode words
// "AND:", "OR:" and "NOT:" (any case) that decide what the terms after them do. A vehicle
// matches a term whose text its classes text holds (ignoring case), so "GT" matches
// "GT1". The OR terms list every vehicle matching one of them; the AND terms then keep
// those matching one of them or, without OR terms, list those matching all of them; the
// NOT terms remove every vehicle matching one of them. An empty text lets every vehicle
// through.
class VehicleFilterList {
public:
    // The longest text read; the rest is cut (traced).
    static constexpr size_t kMaxFilterLength = 1023;
    // Terms per mode; later ones are dropped.
    static constexpr int kMaxTermsPerMode = 49;

    // Rebuilds the list from a filter text; the item count.
    int Apply(const char* filter);
    void Clear();
    bool Contains(int index) const;
    int GetCount() const { return static_cast<int>(items_.size()); }
    // Position = n when n lies in 0..count-1.
    void SetPosition(int n);
    int GetPosition() const { return position_; }
    // Item n's vehicle entry (position = n); null outside 0..count-1.
    VehicleInfo* SelectAt(int n);
    // Item n's vehicle-list index (position = n); 0 outside 0..count-1.
    int GetIndexAt(int n);
    // The vehicle index at the position (the first item's when the position is out of
    // range); 0 for an empty list.
    int GetCurrent() const;
    // Position = the item whose vehicle's file path is path (ignoring case); 0 for none.
    void SelectByFile(const char* path);
    const std::string& GetText() const { return text_; }

private:
    std::string text_;
    std::vector<int> items_;
    int position_ = 0;
};

// One track of a track filter list.
struct TrackFilterItem {
    static constexpr size_t kMaxPropertiesLength = 255;
    int trackIndex = 0;
    // The race's "Filter Properties" (at most kMaxPropertiesLength characters).
    std::string filterProperties;
    int marker = 0;
};

// Every track with its race's "Filter Properties", ordered by race id (ignoring case),
// for the track selection menus.
class TrackFilterList {
public:
    // Rebuilds the items; their count.
    int Build();
    void Clear();
    // Frees the items only.
    void ClearItems();
    // Item n's track (position = n); null outside 0..count-1 or for a track index out of
    // range.
    TrackInfo* SelectAt(int n);
    int GetCount() const { return static_cast<int>(items_.size()); }
    const TrackFilterItem* GetItemAt(int n) const;
    int GetPosition() const { return position_; }

private:
    std::string text_;
    std::vector<TrackFilterItem> items_;
    int position_ = 0;
};

} // namespace tarn
