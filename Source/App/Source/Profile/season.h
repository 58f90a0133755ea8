#pragma once
// The player's championship season and career statistics: the season record with its
// drivers, the season file (".bch" form) that holds it between sessions, the lifetime
// statistics in "Career.blt", and the track and driver-duel records that the replay and
// ghost screens look up. Both files are the player's own: they are read with a size
// bound and replaced only by complete new files.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarn {

class LineCursor;
class Season;
struct WeightPenaltyTable;

// What each slot's race status holds at the end of a session, as the standings read it.
struct SlotResult {
    int position = -1;
    int classPosition = -1;
    int quarterPositions[4] = {-1, -1, -1, -1};
    int quarterClassPositions[4] = {-1, -1, -1, -1};
    int laps = 0;
    bool out = false; // retired or disqualified
    std::string categoryName;
};
struct SlotResults {
    static constexpr int kSlots = 104;
    SlotResult slots[kSlots];
    int raceLaps = 0; // the session's lap count, for the 20% rule
};

// One driver of a season: the player or one of the opponents.
class SeasonEntry {
public:
    static constexpr int kMaxRaces = 100;
    // Places a season entry's grid position can name (the slots of a session).
    static constexpr int kMaxSlots = 104;
    // What a race without a result holds.
    static constexpr int kNoPosition = -1;
    static constexpr float kNoPoints = -1.0f;

    // What a new season applies to each entry; names, files, the initial grid position
    // and the last race's outcome are kept.
    void Reset();
    // Appends the entry under header (e.g. "[PLAYER]") in the season-file form.
    void Write(std::string& out, const char* header) const;
    // Reads the entry's key lines up to its blank line.
    void Read(LineCursor& lines);
    // Records this entry's result of the session (session kind) in race race, from the
    // slot its temporary grid position names.
    void RecordSessionResult(int race, bool noPoints, bool doublePoints, int session, const SlotResults& results);
    // The ballast step of race race.
    void UpdateWeightPenalty(int race, const WeightPenaltyTable& table);

    // The derived category (index, name and short name); asked as the player or as an
    // opponent. Without a vehicle list entry the category stays unknown (-1).
    void UpdateCategory(bool asPlayer);

    // The "Team", "Make" and "Model" of the entry's vehicle; "" when the vehicle list does
    // not hold it.
    const char* GetTeamName() const;
    const char* GetMake() const;
    const char* GetModel() const;
    // The standings pages' name for the team.
    const char* GetVehicleClasses() const { return GetTeamName(); }

    // Puts an active entry into the slot its temporary grid position names (none outside
    // the driver slots): its car, name, controller, start place and laps down, its race-1
    // points in race 2 of an event, and its ballast when ballast applies.
    void ApplyToSlot(bool ballast, const Season& season) const;

    // Per-race values; an index outside 0..99 gives -1 (nothing is stored for it).
    int GetFinishPosition(int race) const;
    float GetFinishPoints(int race) const;

    std::string name;
    std::string vehicleFile;
    std::string driverFile;
    std::string modelDescription;
    int finishPosition[kMaxRaces];
    float finishPoints[kMaxRaces];
    int categoryFinishPosition[kMaxRaces];
    float categoryFinishPoints[kMaxRaces];
    int eventPosition[kMaxRaces];
    float seasonPoints = 0.0f;
    float categorySeasonPoints = 0.0f;
    int pointsPosition = 0;
    int categoryPointsPosition = 0;
    int polesTaken = 0;
    int initialGridPosition = 0;
    int currentGridPosition = 0;
    int tempGridPosition = 0;
    int weightPenalty = 0;
    int pointsPenalty = 0;
    bool lastRaceOut = false;
    int lastRaceLaps = 0;
    int controlType = -1;
    bool active = false;
    int categoryIndex = -1;
    std::string categoryName;
    std::string categoryShortName;

    SeasonEntry() { Reset(); }
};

// The weight ballast rules of a season.
struct WeightPenaltyTable {
    int initial = 10;
    int maximum = 60;
    int places[8] = {40, 30, 20, 10, 0, -5, -10, -15};
    int defaultValue = -20;
    int maxPointPenalty = 20;
    float kgPerPoint = 0.5f;
};

// The race of the season's list that is being run, as the race list describes it.
struct CurrentRaceRecord {
    std::string raceId;
    std::string sceneFile;
    int qualifyLaps = -1;
    int qualifyTime = -1;
    int raceLaps = -1;
    int raceTime = -1;
    bool continueFlag = false;
    bool noPoints = false;
    bool discardDamaged = false;
    bool lapsAdded = false;
    bool doublePoints = false;
    bool endurance = false;
    int startMode = 2;
    int playerFinishPosition = -1;
};

struct SeasonTrack {
    std::string trackName;
    std::string raceId;
};

// One championship: its settings, its race list and its drivers.
class Season {
public:
    static constexpr int kOpponentCount = 103;
    static constexpr int kStatusNotStarted = 0;
    static constexpr int kStatusRunning = 2;
    static constexpr int kStatusFinished = 3;

    // The points of a finish position (1-based): places 1..8 from the points table,
    // further places from the game database's "SeasonScoringInfo"; 0 below place 1.
    int GetPointsForPosition(int position) const;

    SeasonEntry entries[kOpponentCount];
    SeasonEntry player;
    CurrentRaceRecord currentRace;
    int status = kStatusNotStarted;
    int currentRaceIndex = -1;
    int raceSession = 1;
    bool raceOver = false;
    bool eventFlags[6] = {};
    int raceQuarter = 0;
    bool loadState = false;
    std::string name;
    // The custom championship's own name beside the template's, set by the player.
    std::string secondName;
    std::string carClass;
    std::string preset = "QRLS";
    bool showRules = false;
    bool allowCustomSkins = false;
    std::vector<SeasonTrack> tracks;
    WeightPenaltyTable weights;
    int points[8] = {10, 8, 6, 5, 4, 3, 2, 1};
    int raceDistanceType = 0;
    int raceDistanceValue = 5;
    int difficultyMode = 3;
    bool runPractice1 = false;
    bool runPractice2 = false;
    bool runQualify = false;
    bool runWarmup = false;
    bool twoRaceFormat = false;
    int numOpponents = 0;
    int opponentSkill = 0;
    int startMode = 0;
    bool mechanicalFailure = false;
    int tireWear = 0;
    int fuelUse = 0;
    int damageSensitivity = 0;
    bool weightPenalties = false;
    bool autoGear = false;
    bool autoClutch = false;
    int weather = 1;
    int abs = 0;
    int tractionControl = 0;
    int stabilityHelp = 0;
    int flagRules = 2;
    bool forcedPitStop = false;
    bool superPole = false;
    // Set while reading when the season section ran into the end of the file: the writer
    // always closes it with a blank line, so such a file was cut short. Not stored.
    bool truncated = false;

    // After the grid of a session was made: every active entry (the player first) whose
    // temporary grid position names a slot with a grid place takes that place - 1 as its
    // current grid position. slotGrid holds each slot's grid place, -1 for a slot
    // without a car.
    void SetDriverStartPlaces(const int (&slotGrid)[SeasonEntry::kMaxSlots]);
    // The event's final places, taken the same way.
    void SetDriverEventPlaces(const int (&slotGrid)[SeasonEntry::kMaxSlots]) { SetDriverStartPlaces(slotGrid); }

    // ---- The player's season, as the menus, the race and the HUD ask for it ----
    // Each reads the season of the player's career; without one it gives what a season
    // that never started would: status 0, race -1, every session switch off, no entry.
    static int GetStatus();
    static int GetCurrentRace();
    static bool GetRunPractice1();
    static bool GetRunPractice2();
    static bool GetRunQualify();
    static bool GetRunWarmup();
    static bool GetTwoRaceFormat();
    // The races of the player's season (Career::GetRaceCount).
    static int GetRaceCount();
    // The race list entry of race index race, and of the current race; null without a
    // season or when the race cannot be looked up.
    static const CurrentRaceRecord* GetRaceEntry(int race);
    static const CurrentRaceRecord* GetCurrentRaceEntry();
    static SeasonEntry* GetPlayerEntry();
    // The session kind of the current event (1 practice 1 ... 8 event results); 0 without
    // a season.
    static int GetRaceSession();
    // Makes the current race's track the race setup's current track and stores it in the
    // player file; false when there is no season, the race cannot be looked up or no
    // installed track has its race id.
    static bool SelectCurrentTrack();

    // The points of position p at the end of quarter q (4: the finish).
    static float GetPlacePoints(int position, int quarter);
    // The race code asks for place points per quarter, the HUD per finishing position.
    static float GetQuarterPoints(int position, int quarter) { return GetPlacePoints(position, quarter); }
    static float GetPositionPoints(int position, int quarter) { return GetPlacePoints(position, quarter); }
    // A category's points of a place (the race code's name for them).
    static float GetClassQuarterPoints(const char* categoryName, int position, int quarter);
    // The race list entry of race index race, filling the current race record; null when
    // the race list, the race or its SeasonRaces entry is missing.
    const CurrentRaceRecord* LookUpRace(int race);
    // Steps the event on when the player leaves a session.
    void AdvanceSession(const SlotResults& results);
    // After a race: the next race, or the end of the season.
    void AdvanceRace();
    // Records the current race's results and runs the standings, once per race.
    void UpdateStandings(const SlotResults& results);
    void Rank();
    void ComputeEventPositions();
    void UpdateWeightPenalties();
    // Replaces the weight table by the game database's defaults where it has them.
    void LoadDefaultWeightPenalties();
    // The menus' name for it: their reset button restores the defaults.
    void ResetWeightPenalties() { LoadDefaultWeightPenalties(); }

    SeasonEntry* GetOpponentEntry(int index) { return index >= 0 && index < kOpponentCount ? &entries[index] : nullptr; }
    int CountActiveOpponents() const;

    // Championship points of a make (season points of its cars) and its place among the
    // makes (1 the leader); 0 and -1 for a null make.
    int GetMakePoints(const char* make) const;
    int GetMakePosition(const char* make) const;
    // The same for a team (by contained name) within a category.
    int GetCategoryTeamPoints(const char* team, int categoryIndex) const;
    int GetCategoryTeamPosition(const char* team, int categoryIndex) const;
    // The standings pages call the make tables the team tables.
    int GetTeamPoints(const char* make) const { return GetMakePoints(make); }
    int GetTeamPosition(const char* make) const { return GetMakePosition(make); }

    // Makes the season's track list the race list: the game database's section
    // "ChampionshipSceneOrder" is built anew with one child per track (named by its race
    // id) and the player file's scene-order name points at it. False when the section
    // cannot be added.
    bool BuildSceneOrder() const;
    // Whether every track and car of the season is installed; otherwise shows the
    // missing-content popup.
    bool CheckContent();

    // The game-database section of the season and of its current race, which the
    // steward reads its session keys from. No season names such a section yet, so both
    // give null and the steward keeps its other sources.
    static const char* GetSectionName();
    static const char* GetRaceSectionName();

    // ---- The field and the settings of the season (seasonfield.cpp) ----
    // Builds a new championship's field: the player and the generated opponents.
    void CreateField();
    // Puts the season's drivers on the grid of the current race (looked up already) and
    // writes the player's entry to the player file; the number of opponents placed.
    int PlaceField();
    // The smallest "Max Vehicles" of the season's tracks; 103 when none names one.
    int GetMaxVehicles() const;
    // Copies the championship settings of the player file into the season.
    void CaptureSettings();
    // Writes the season's settings back into the player file and places the field;
    // nothing when the current race cannot be looked up.
    void ApplySettings();
    // The race distance part of ApplySettings.
    void ApplyRaceLength() const;

    // Reads the "[CAREERSEASON]" section; false when the section yields no line.
    bool ReadSection(LineCursor& lines);
    void WriteSettings(std::string& out) const;
};

// What the race code reports of the player's session to the career.
struct PlayerSessionOutcome {
    bool takesPart = false;     // the player drives a car in the session
    bool replayPlaying = false; // a replay plays: nothing counts
    int session = 0;            // the session kind (6 race 1, 7 race 2)
    int gridPosition = 0;       // 1-based
    int finishPosition = 0;     // 1-based
    int laps = 0;
    int raceLaps = 0;           // the race's lap count, for the 20% rule
    bool retired = false;
    bool disqualified = false;
    float bestLap = -1.0f;       // the player's best lap of the session
    float recordBestLap = -1.0f; // the best lap that counts for records
    bool arcadeRules = false;    // arcade mode, or a multiplayer game played as arcade
    std::string raceId;          // the track's race id
    std::string sceneFile;       // the track's scene file
    std::string carDescription;  // the player's car
};

struct TrackRecord {
    std::string trackName;
    std::string trackFile;
    std::string carDescription;
    int mode = 4;
    int totalLaps = 0;
    float bestLap = 0.0f;
};

struct DriverDuelRecord {
    std::string trackFile;
    int difficulty = 0;
    float bestLap = 0.0f;
};

// The lifetime statistics, kept per difficulty (0 Novice, 1 Semi-Pro, 2 Simulation,
// 3 Custom).
class CareerStats {
public:
    static constexpr int kDifficulties = 4;
    static constexpr int kNoChampionshipResult = 2147483647;

    void Reset();
    // The record of a track for a car description and difficulty; null when none.
    TrackRecord* FindTrackRecord(const char* trackFile, const char* carDescription, int mode);
    // The driver-duel record of a track file (its extension ignored); null when none.
    DriverDuelRecord* FindDriverDuelRecord(const char* trackFile);
    // As FindDriverDuelRecord, adding a record (difficulty 0, no best lap) when none.
    DriverDuelRecord& GetDriverDuelRecord(const char* trackFile);
    // The replay code's name for it.
    DriverDuelRecord& GetDriverDuelEntry(const char* trackFile) { return GetDriverDuelRecord(trackFile); }
    // Simulation records first, then Semi-Pro, Novice and Custom; by track name within.
    void SortTrackRecords();

    std::vector<TrackRecord> trackRecords;
    std::vector<DriverDuelRecord> duelRecords;
    int abortedSeasons = 0;
    int laps[kDifficulties] = {};
    int races[kDifficulties] = {};
    int racesWithAI[kDifficulties] = {};
    int pointsScored[kDifficulties] = {};
    int championships[kDifficulties] = {};
    int wins[kDifficulties] = {};
    int poles[kDifficulties] = {};
    int lapRecords[kDifficulties] = {};
    int categoryWins[kDifficulties] = {};
    int categoryChampionships[kDifficulties] = {};
    int categoryPointsScored[kDifficulties] = {};
    float avgStartPosition[kDifficulties] = {};
    float avgFinishPosition[kDifficulties] = {};
    float avgRaceDistance[kDifficulties] = {};
    float avgOpponentStrength[kDifficulties] = {};
    int bestChampionshipResult[kDifficulties] = {kNoChampionshipResult, kNoChampionshipResult,
                                                 kNoChampionshipResult, kNoChampionshipResult};
};

// The player's career: the current season (or none), the season's totals and track
// records, and the lifetime statistics.
class Career {
public:
    // The name of the lifetime statistics file in the profile folder.
    static constexpr const char* kCareerFileName = "Career.blt";
    // Largest season or career file read; larger files are refused as damaged.
    static constexpr size_t kMaxFileSize = 32u * 1024u * 1024u;

    // Back to a new profile's career: no season, zero totals, reset statistics.
    void Reset();

    Season* GetSeason() { return season_.get(); }
    const Season* GetSeason() const { return season_.get(); }
    // Takes ownership of a season, replacing the current one.
    void SetSeason(std::unique_ptr<Season> season) { season_ = std::move(season); }

    // Writes the season file at path (the totals, and the season when there is one),
    // creating the player's championship folder under userFolder. The old file is
    // replaced only by a complete new one; false when it could not be written.
    bool WriteSeasonFile(const std::string& path, const std::string& userFolder) const;
    // Clears the season and its totals, reads the season file at path and checks its
    // content; false when nothing usable was read. A damaged season (a status or session
    // no season can have, cut short, or without a driver) is refused with a trace line
    // and leaves no season, so the file on disk is not overwritten by the next save.
    bool LoadSeasonFile(const std::string& path);
    // Reads season-file text; false when its "[CAREERSEASON]" section is empty (the
    // previous season is kept then).
    bool ReadSeasonFile(const std::string& text);
    // Reads an official championship from the game data's championship folder. True
    // when the name names no file (nothing changes); false for a file without a season.
    bool LoadOfficialChampionship(const char* name);
    // The lifetime statistics file; false when it could not be written.
    bool WriteCareerFile(const std::string& path) const;
    // Reads the profile folder's "Career.blt"; false when it is missing or unreadable.
    bool ReadCareerFile(const std::string& profileFolder);
    // Parses "Career.blt" text over the current statistics.
    void ReadCareerText(const std::string& text);

    // Called at the start and at the end of each session.
    void AddRaceStart(const PlayerSessionOutcome& outcome);
    void AddSessionResult(const PlayerSessionOutcome& outcome);
    // Records the session's results in the season and runs the standings; nothing
    // without a season.
    void UpdateStandings(const SlotResults& results);
    // The number of races in the season's race list: -1 without a season, 0 without a
    // list.
    int GetRaceCount() const;
    // The points of a place in a category's scoring ("%s_SeasonScoringInfo").
    static float GetCategoryPlacePoints(const char* categoryName, int position, int quarter);
    // At the end of a season: one more championship, and the best final place kept.
    void AddChampionship();
    void RecordChampionshipResult(int pointsPosition);

    // The season track record of a scene file; null when none.
    TrackRecord* FindTrackRecord(const char* trackFile);
    // Frees the season and empties the season totals and track records.
    void ClearSeason();
    // Frees the season only.
    void DropSeason() { season_.reset(); }

    std::vector<TrackRecord> seasonTrackRecords;
    int abortedSeasons = 0;
    int totalLaps = 0;
    int totalRaces = 0;
    int totalRacesWithAI = 0;
    int totalPointsScored = 0;
    int totalChampionships = 0;
    int totalWins = 0;
    int totalPoles = 0;
    int totalLapRecords = 0;
    float avgStartPosition = 0.0f;
    float avgFinishPosition = 0.0f;
    float avgRaceDistance = 0.0f;
    float avgOpponentStrength = 0.0f;
    std::string startedSeasonFile;
    int eventPoints = 0;
    CareerStats stats;

private:
    void ClearTotals();
    std::unique_ptr<Season> season_;
};

// Whether the season file that "LastSeasonFile" names stays inside the profile folder;
// resolved is then the path to use (a relative value is taken in the folder).
bool ResolveSeasonFilePath(const std::string& value, const std::string& profileFolder, std::string& resolved);

} // namespace tarn
