#pragma once
// Race control (the steward), the computer drivers' waypoint database, the race
// rules, the track sectors and the hill-climb start.
#include <cstdint>
#include <ctime>
#include <string>

#include "App/Source/Race/aidatabase.h"
#include "App/Source/World/race_services.h"
#include "Framework/Vec3.h"

namespace tarn {

class NetMessage;
struct cubeCollisionHit;
class Slot;
class RaceStatus;
class cubeInstance;
class cubeScene;
class FlagMarshal;

// A trackside light of the steward: the start lights and the two pit lights. Its state is
// the texture animation frame that its light and glow instances show.
class StewardLight {
public:
    static constexpr int32_t kHighestState = 2;
    // The pit exit's warning that a car is coming, beyond the three common states.
    static constexpr int32_t kWarningState = 4;
    // Off, open, closed, or the warning: the states a light takes (and a save may hold).
    static bool IsKnownState(int32_t state) { return (state >= 0 && state <= kHighestState) || state == kWarningState; }
    // Stores the state and shows it as the frame of both instances.
    void SetState(int32_t state);
    int32_t GetState() const { return state_; }
    // Finds both instances in the track scene; false, with a trace line, without the
    // light.
    bool Find(const char* lightName, const char* glowName);
    cubeInstance* GetLight() const { return light_; }
    cubeInstance* GetGlow() const { return glow_; }

private:
    int32_t state_ = 0;
    cubeInstance* light_ = nullptr;
    cubeInstance* glow_ = nullptr;
};

// The order in which the field lines up on the formation lap and behind the safety car:
// two lines of slots with a value each, and the last broadcast of it. The authority keeps
// it and broadcasts it; clients mirror it and send requests for their own player.
class FieldOrderQueue {
public:
    static constexpr int kLineLength = 104;
    // Two bytes an entry on the wire: the slot id, then the eligibility (bit 6) and the
    // first-line mark (bit 7).
    static constexpr int kEntryBytes = 2;
    static constexpr int kPayloadSize = kEntryBytes * kLineLength;
    static constexpr uint8_t kEligibleBit = 0x40;
    static constexpr uint8_t kFirstLineBit = 0x80;
    struct Entry {
        int32_t slot = -1;
        float value = 0.0f;
    };

    void Reset();
    void Copy(const FieldOrderQueue& other) { *this = other; }
    // The grid order at the start of a race: two lines by grid side for a rolling start,
    // one line otherwise.
    void BuildForStart();
    // Sends the lines to every node (authority).
    void Broadcast();
    // The lines as the authority broadcast them (clients). False, with the mirror left as
    // it was, for a payload of odd length, too long, naming no car or a car twice.
    bool OnQueueMessage(const uint8_t* payload, int length);

    // The value of an entry moved to the back of its line.
    static constexpr float kBackOfLine = 3.4028235e38f;
    // No car ahead, or the slot is not in the line.
    static constexpr int32_t kNoCar = -2;
    // Whether the slot is queued, and its index (the first line searched first).
    bool Find(int32_t slot, int* index) const;
    // The eligible car the slot follows: the second line's answer, else the first's.
    int32_t FindCarAhead(int32_t slot) const;
    bool IsLastInLine(int32_t slot) const;
    // Joins the slot at a value: the first line only with two lines, a leader, and the
    // slot more than a lap down on it. A client asks the host for its own player.
    void Add(int32_t slot, float value);
    // Takes the slot from the second line, or when it is not there from the first; a
    // client tells the host first for its own player.
    void RemoveSlot(int32_t slot);
    // To the back of its line; a client asks the host for its own player.
    void MoveToBack(int32_t slot);
    // Whether every count, slot id and length lies within its table.
    bool IsValid() const;
    // The slot of place index: the second line's entry while it names a slot, else the
    // first line's, else 0; 0 for a negative index.
    int32_t GetEntry(int index) const;
    bool IsEmpty() const { return counts[0] == 0 && counts[1] == 0; }
    // The queue leader: the second line's first car, else the first line's, else slot 0.
    int32_t GetLeader() const;

    Entry lines[2][kLineLength];
    int32_t counts[2] = {0, 0};
    uint8_t twoLines = 0;
    float lastChange = 0.0f;
    uint8_t payload[kPayloadSize] = {};
    // The entry count last sent or received.
    int32_t payloadLength = 0;

private:
    void Append(int line, int32_t slot, float value);
};

// The steward's part of a saved game.
struct StewardSaveRecord {
    int32_t raceLaps = 0;
    float phaseStart = 0.0f;
    float phaseEnd = 0.0f;
    float savedAt = 0.0f;
    float raceTime = 0.0f;
    float weatherFactor = 1.0f;
    float timeOfDay = 0.0f;
    int32_t flagState = 0;
    int32_t cautionLaps = 0;
    int32_t pitExitLightState = 0;
    int32_t secondPitLightState = 0;
    float queueTimer = 0.0f;
    FieldOrderQueue queue;
    uint8_t bestSectorHolders[3] = {255, 255, 255};
};

// The race official of the session: sets each session up from the profile and the game
// database, runs its phases and keeps its standings. Its own records, helpers and
// constants are in steward_local.h.
class Steward {
public:
    static constexpr float kNone = 3.4028235e38f;
    static constexpr int32_t kNoLapLimit = 2147483647;
    static constexpr int kPositionTableSize = 104;
    static constexpr uint8_t kNoSlot = 255;
    static constexpr int32_t kHighestFlagState = 8;

    // ---- Life cycle (the game's frame and session switches) ----
    static void Setup();
    static void Init();
    static void Restart();
    static void Post();
    // The per-frame step: the phases on every node, then what only the authority decides.
    static void Update();

    // ---- Session parameters (read by the rules, the drivers and the physics) ----
    static float GetTimeOfDaySeconds();
    // The start time of day of a session in seconds; -1 when no key gives one.
    static float GetSessionStartTime(bool chooseFirstSession);
    static void GetMandatoryPitWindow();
    static int32_t GetPitWindowFirstLap();
    static int32_t GetPitWindowLastLap();
    static int32_t GetRaceLaps();
    static float GetRaceTime();
    static float GetPhaseStart();
    static float GetPhaseEnd();
    static float GetLightsOnTime();
    static float GetPitSpeedLimit();
    static float GetFormationSpeed();
    static float GetWeatherFactor();
    static const char* GetDay();
    static int32_t GetFlagState();
    static StewardLight& GetStartLights();
    static StewardLight& GetPitExitLight();
    // The second pit light stands at the pit entry.
    static StewardLight& GetSecondPitLight();
    static FieldOrderQueue& GetFieldOrderQueue();
    static uint8_t GetPositionTableEntry(int place);
    static void SetPositionTableEntry(int place, int32_t slot);
    static uint8_t GetBestSectorHolder(int sector);

    // ---- Saved games ----
    static void SaveState(StewardSaveRecord& record);
    // False, with nothing applied, for a record the steward cannot hold.
    static bool RestoreState(const StewardSaveRecord& record);

    // ---- Race-control notices from the network ----
    static void OnStartLightsMessage(const NetMessage& message);
    static void SetSessionPhaseTimes(int32_t phase, float end);
    // The warning that a car comes up to the pit exit, as the authority's notices set it.
    static void SetPitExitWarning(bool on);
    static bool IsCarApproachingPitExit();
    static void SendToBackOfGrid(int32_t slot);

    // ---- What the pit code reports ----
    // The marker at the local player's pit box: the normal one, or the serviced one once
    // work was done in this visit.
    enum BoxMarker : int32_t { kBoxMarkerNormal = 0, kBoxMarkerServiced = 1 };
    static void ShowBoxMarker(BoxMarker marker);
    static BoxMarker GetBoxMarker();
    // A car entered the pit lane; a car left it at the session time. The counts and the
    // last reports are what later consumers (results, the HUD) read.
    static void ReportPitEntry(const Slot& slot);
    static void ReportPitExit(const Slot& slot, float time);
    static int32_t GetPitEntryReports();
    static int32_t GetPitExitReports();
    static int32_t GetLastPitExitSlot(); // -1 before the first exit
    static float GetLastPitExitTime();
    // A qualifying run ended in the pit lane in this session.
    static void SetPitVisited();
    static bool WasPitVisited();

    // ---- The track scene: lights, timing instances, pit objects and pit boxes ----
    static void FindLightsAndTimingLines();
    // The pit boxes, numbered 0 to 51: box n's door "PDOOR%02d", tent "PTENT%02d" and crew
    // "PCREW%02d" in the track scene, and its logo material "PBOX%02d".
    static constexpr int kPitCount = 52;
    enum PitObjectKind : int { kPitDoor = 0, kPitTent = 1, kPitCrew = 2, kPitObjectKinds = 3 };
    // The game database's pit order ("PITORDER", "NUMBERSHARINGPIT", "ReversePitOrder"),
    // read on first use and kept until the session ends.
    static void LoadPitOrder();
    // After the track scene has loaded: the team logos on the boxes, then every box's
    // instances, null where the scene has none.
    static void FindPitBoxInstances(cubeScene* scene);
    static cubeInstance* GetPitObject(int kind, int box);
    static void SetPitObject(int kind, int box, cubeInstance* instance);
    // The logo textures a box tries, best first: team and year, team, the box's own
    // picture. False for a box without a team, or whose names would not be plain file
    // names.
    static constexpr int kLogoNames = 3;
    static constexpr int kLogoNameSize = 32;
    static bool GetPitBoxLogoNames(int box, char names[kLogoNames][kLogoNameSize]);
    // The logos from the shared team-map archive; the number of boxes that got one (0
    // without the archive).
    static int ApplyPitBoxLogos();
    // The tent shown and the door shut at every box a car uses, the reverse at the others;
    // every crew hidden.
    static void UpdatePitBoxes();
    static void ShowPitCrew(int box);
    static void HidePitCrew(int box);
    // The network session's slot set changed: every car gets its box and garage spot
    // again, and a car that stood in its garage moves to its new one.
    static void ReassignGarageSpots();
    // A car leaves the grid (authority): the places behind it move up and it takes the
    // last one.
    static void ShiftGridPositions(int32_t slotId);

    // Whether the session clock passed the middle of the session: the race has counted.
    static bool HasPassedHalfTime();
    // The session counts without its half having been run (a simulated rest of it).
    static void MarkRaceCounted();
    static void ReleasePreRaceObject();
    static bool HasPreRaceObject();
    static void Reset();
    // A slot's car was loaded into a running session (a player joined over the network).
    // The steward keeps the slot's id; what it does for such a car comes with the
    // running order of late entries.
    static void OnSlotLoaded(int32_t slotId);
    static int32_t GetLastLoadedSlot();

    // The timing instances of the track: six single ones and three groups of six, each
    // possibly absent (null).
    static constexpr int kTimingSingles = RaceServices::Steward::kTimingSingles;
    static constexpr int kTimingGroups = RaceServices::Steward::kTimingGroups;
    static constexpr int kTimingGroupSize = RaceServices::Steward::kTimingGroupSize;
    static cubeInstance* GetTimingInstance(int n);
    // Which single timing instance is which.
    static constexpr int kTimingHillClimbFinish = RaceServices::Steward::kTimingHillClimbFinish;
    static constexpr int kTimingPitIn = RaceServices::Steward::kTimingPitIn;
    static constexpr int kTimingPitOut = RaceServices::Steward::kTimingPitOut;
    static constexpr int kTimingFinish = RaceServices::Steward::kTimingFinish;
    static constexpr int kTimingSector1 = RaceServices::Steward::kTimingSector1;
    static constexpr int kTimingSector2 = RaceServices::Steward::kTimingSector2;
    static cubeInstance* GetTimingGroupInstance(int group, int n);
    static void SetTimingInstance(int n, cubeInstance* instance);
    static void SetTimingGroupInstance(int group, int n, cubeInstance* instance);
    // Pit box i's team name ("" for a box of the order without one), or null for a box
    // beyond the pit order.
    static const char* GetPitBoxTeam(int box);
    // The number of cars that share pit box i: the pit order's, else the profile's
    // "Vehicles Per Pit".
    static int GetPitBoxCarCount(int box);

    // ---- Start positions ----
    // Where a slot starts: position, orientation rows and whether at its pit spot. False
    // (and the outputs untouched) for an id outside the slot array.
    static bool GetStartSpot(int slotId, float position[3], float orientation[3][3], bool* inPit);
    // Where the slot's car is kept in its garage: the position and the Euler angles. A
    // slot without a pit box is given one first; without a spot it gets the zero spot.
    static void GetSlotGarageSpot(Slot& slot, Vec3& position, Vec3& angles);
    // A garage spot given to the slot directly, which wins over the track's.
    static void SetSlotGarageSpot(int slotId, const Vec3& position, const Vec3& angles);
    // The spot of the slot's grid position (position and Euler angles).
    static void GetSlotGridSpot(const Slot& slot, Vec3& position, Vec3& angles);
    // The spot in front of the slot's pit box; a slot without a box is given one first.
    static void GetSlotPitSpot(Slot& slot, Vec3& position, Vec3& angles);
    // Where the slot's car stands at a restart; true when that is its grid spot.
    static bool GetStartPosition(Slot& slot, Vec3& position, Vec3& angles);

    // ---- Race phases and the start procedure ----
    // Queues the phase command (19) that every node applies when the pools drain.
    static void SendPhaseCommand(int32_t phase, float end);
    static bool IsRaceStarted();
    static bool AllSlotsFinished();
    static void FinishFirstRunningSlot();
    // A car's line crossing at a time, for the positions of the race quarters: the class
    // position recorded for a quarter the car reached, else -1.
    static int32_t NoteRaceQuarter(Slot& slot, float time);
    // The countdown text prefix + "mm:ss" for x seconds (one text at a time).
    static void ShowRemainingTime(float seconds, const char* prefix);
    static void SetSkipTime(float time);
    static float GetSkipTime();
    static int32_t GetRaceQuarter();
    static float GetScheduledGreen();

    // ---- Flag marshals, their flags and the full-course caution (steward_flags.cpp) ----
    // The caution's flag states: green, called, the safety car leads, one lap to go, about
    // to come in, (unused), coming in, green to come, red flag.
    enum FlagState : int32_t {
        kFlagGreen = 0,
        kFlagCautionCalled = 1,
        kFlagSafetyCarLeads = 2,
        kFlagOneLapToGo = 3,
        kFlagAboutToComeIn = 4,
        kFlagSafetyCarComesIn = 6,
        kFlagGreenToCome = 7,
        kFlagRed = 8,
    };
    // The marshals, ordered by lap distance; marshals at the same distance keep the order
    // they were added in. Removing a marshal removes every entry of it.
    static void AddMarshal(FlagMarshal* marshal);
    static void RemoveMarshal(FlagMarshal* marshal);
    static int32_t GetMarshalCount();
    // The n-th marshal; null outside the list.
    static FlagMarshal* GetMarshalAt(int n);
    // The last marshal at or before a lap distance, else the last of the list; the first
    // beyond it, else the first of the list; null without marshals.
    static FlagMarshal* GetMarshalBefore(float lapDistance);
    static FlagMarshal* GetMarshalAfter(float lapDistance);
    // The marshal nearest the finish line: the last one when it stands closer to the
    // line than the first one does.
    static FlagMarshal* GetFinishMarshal();
    // The flag waved by the marshal before and after a lap distance; 0 without marshals.
    static int32_t GetFlagBehind(float lapDistance);
    static int32_t GetFlagAhead(float lapDistance);
    // The strongest flag of a sector's marshals (red, then chequered, then yellow); 0 for
    // a sector without a marshal.
    static int32_t GetSectorFlag(int sector);
    // The authority's marshal flags: 16-bit entries of marshal index x 64 + flag. With
    // clear every marshal's flag goes down first. An entry naming no marshal, or a flag
    // that a marshal cannot wave, is skipped with a trace line.
    static void OnMarshalFlagsMessage(const uint8_t* entries, int count, bool clear);
    // Applies a caution state on this node (text, race phase, what the state resets) and
    // keeps it; a state outside 0..8 changes nothing and writes a trace line.
    static void SetFlag(int32_t state, int32_t slotId);
    // The authority's caution state, sent to every node and applied here at once, with
    // the slot at an index of the slot array (-1 none) that brought it.
    static void BroadcastFlag(int32_t state, int32_t slotIndex);
    // Whether the safety car may come in at the pit entry it reaches next, having led
    // at least the given extra laps.
    static bool CanSafetyCarLeave(int32_t extraLaps);
    // The caution's state machine, each authority frame while it runs; trigger calls a
    // caution for the car at slotIndex.
    static void UpdateCaution(bool trigger, int32_t slotIndex);
    // The danger on track that the last marshal step scored.
    static float GetDangerScore();
    // The safety car's lap distance when it took the lead of the field.
    static float GetCautionStartDistance();
    static int32_t GetCautionLaps();

    // ---- The running order (asked by the computer drivers) ----
    // The slot the field-order queue has ahead of a slot (null when none), and whether the
    // field runs in two lines.
    static Slot* GetCarAheadInFieldOrder(const Slot& slot);
    // The queue leader has crossed the line into its first lap: lap section 0 and no lap
    // time yet.
    static bool IsFormationLeaderAcross();
    // The authority's upkeep of the queue: cars in the pit lane leave it during the
    // formation lap, and the queue is broadcast at most once a second.
    static void UpdateQueue();
    // What the formation following compares: the caution's flag state.
    static int32_t GetFormationCount();

    // ---- The results file (steward_results.cpp) ----
    // Without create: the stored final or live path, and whether there is one. With
    // create: a new path for the session as this node names its files; false (and no
    // final path kept) when no file applies.
    static bool GetResultsFileName(std::string& path, bool create, bool live);
    // A new file with its header sections.
    static void WriteResults(bool live);
    // Appends the slot's section to the stored file. A session that is not a race keeps
    // only the drivers with a best lap in its final file.
    static void WriteSlotResults(int slotId, bool live, bool race);
    // Appends "[END]" to the stored file.
    static void CloseResults(bool live);
    // The server's live file, rewritten whole at the dedicated server's interval.
    static void UpdateLiveResults();
    // The local time that names results files and stamps their header: localtime_r of
    // now, unless a source is set (null restores it).
    using LocalTimeSource = std::tm (*)();
    static void SetLocalTimeSource(LocalTimeSource source);

    // ---- Timing lines, trackside lights and their crossings (steward_lines.cpp) ----
    // The line ids written into the timing instances' first user value.
    static constexpr int32_t kLineFinish = 0;
    static constexpr int32_t kLineSector1 = 1;
    static constexpr int32_t kLineSector2 = 2;
    static constexpr int32_t kLinePitIn = -11;
    static constexpr int32_t kLinePitOut = -25;
    static constexpr int32_t kFirstCornerLine = 100;
    // Finds the timing instances of the track scene by name and tags each with its id.
    static void FindTimingLines();
    // The start lights' frame (0 off, 1..5 red lights on, 6 out), as the game mode and a
    // replay allow; the pit-exit light's frame (1 open, 2 closed, 4 warning).
    static void SetStartLights(int32_t state);
    static void SetPitExitLight(int32_t state);
    // The lap distance of the pit-exit light; 0 without the light.
    static float GetPitExitDistance();
    // What the engine reports when a car's collision point crosses a timing line, a pit
    // line or a corner line.
    static void OnTimingCrossing(cubeCollisionHit* hit);
    static void OnPitLineCrossing(cubeCollisionHit* hit);
    static void OnCornerCrossing(cubeCollisionHit* hit);

    // ---- Classification asked by every crossing (steward_order.cpp) ----
    // In races the race position; otherwise the place by best lap.
    static int32_t GetPosition(int32_t slot);
    // The race's order of two slot ids (negative when a goes first): disqualified cars
    // last, then laps, finish times, lap sections and distances.
    static int CompareRaceOrder(int32_t a, int32_t b);
    // The holder of a sector's best (0 the lap, 1 and 2 the splits). Without force a
    // slot without a time there, or slower than the holder, is refused.
    static bool SetBestSectorHolder(int32_t slot, int sector, bool force);
    // The slot at grid position index + 1.
    static int32_t GetSlotForGridPosition(int index);
    // Set once the leader has done half the race laps.
    static void SetHalfTime();

    // ---- The steward's own steps ----
    // Nothing outside the steward's files calls these; they are public only because the
    // steward's file-local helpers do.
    static void ScheduleStartLights();
    // The cars on their rolling-start spots (the time-attack spot in time trials and
    // closed qualifying), rolling at three quarters of the formation speed; the safety
    // car back in its box.
    static void ResetCarsToStart();
    static void GiveControlAtRollingStart();
    static void ReleaseGridCars();
    static void ReleaseCarsAtGreen();
    static void UpdateMarshalFlags();
    // Whether the field may race: not while the safety car is out.
    static bool CanWaveGreen();
    static void UpdateRunningOrder();
    static std::tm GetLocalTime();

private:
    static void UpdatePhases();
    static void UpdateAuthority();
    // Every marshal's flag back to none.
    static void ResetMarshalFlags();
    // The caution back to green with its default laps, and no marshal broadcast yet.
    static void ResetFlags();
    // A saved caution state and its laps.
    static void RestoreFlags(int32_t flagState, int32_t cautionLaps);
    // No marshal, the flags as at start-up.
    static void ClearFlagsState();
    static void FreePitOrder();
    static void ForgetPitBoxInstances();
    static float GetScheduledLightsOn();
    static bool IsAllReady();
    static int32_t GetNotReadyCount();
    // The running order's timer, counter and position table back to their start.
    static void ResetRunningOrder();
    static void ResetResults();
    // Sort comparisons of two slot ids: negative when a goes first.
    static int CompareBestLapOrder(int32_t a, int32_t b);
    static int CompareRetiredOrder(int32_t a, int32_t b);
};

class RaceRules {
public:
    static void PreStartReset(int flag);
    static void OnGreenFlag(int flag);
    // The following rule of a car under the caution; mode 2 is the check at its finish.
    // The safety car stands in its pit box.
    static void OnSafetyCarInBox(int value);
};

// The safety car, which runs in slot 104 (safetycar.cpp): it leads the formation lap and
// comes out at a full-course caution, waits for the field to close up behind it, leads
// it for the caution laps and comes back into its pit box. The authority runs it; every
// other node follows its lights notices.
class SafetyCar {
public:
    // Puts the car at its start spot and parks it in its pit box; driving leaves it
    // playback-driven, shown and simulated.
    static void Park(bool driving);
    // Asks the safety car's slot for a pit stop.
    static void RequestPit();
    // Lights on or off, with their notice to every node; nothing when they already are.
    static void SetLights(bool on);
    // The lights notice: on restarts the lap section when the car was in; a node that
    // does not run the race follows the authority's notices with it.
    static void OnLightsNotice(bool on);
    // Sends the car out from where it stands; with wait it waits for the field to close
    // up behind it before it leads.
    static void Deploy(bool wait);
    // The authority's per-frame step of the safety car.
    static void Update();
    static bool IsOut();
    static bool IsWaiting();
    static int32_t GetLapSection();
    static int32_t GetInPit();
    // The session time at which the safety car was last deployed, and its lap distance
    // then.
    static float GetOutTime();
    static float GetDeployLapDistance();
    // The extra lap that notice 36 marks.
    static void SetInFlag();
    static bool GetInFlag();
    // A lap counted at deployment: every car of the active list loses one caution
    // crossing.
    static void CountLap();
    static int32_t GetLaps();
    // The counters of a new caution: no laps and no extra lap.
    static void ResetLaps();
    // A timing line the safety car crossed: during a caution or before the green flag a
    // finish-line crossing after the second sector counts a lap, and during the formation
    // lap every crossing sends it to the pits; true when the line is a new one for its
    // lap section.
    static bool AcceptLine(int32_t line);
    // The clock the other cars' following rules read: the safety car's reported clock on
    // a network client, else the session clock.
    static float GetClock();
    static float GetLapDistance();
    // The lap distance that runs on across the line, by the safety car's own lap section.
    static float GetContinuousLapDistance();
    static void Reset();
    // The safety car's record in a saved game: its three flags, lap section, in-pit value
    // and laps, and its deploy lap distance and time, little-endian. A record with a value
    // the safety car cannot hold is refused whole with a trace line: false, nothing changed.
    static constexpr int kSaveSize = 24;
    static void SaveState(uint8_t* out);
    static bool RestoreState(const uint8_t* in);
};

// The one-by-one start of hill-climb tracks (hillclimb.cpp): the mode switch, three start
// orders by run times, the player's countdown and the computer cars' starts.
class HillClimbStart {
public:
    static constexpr int kOrders = 3;
    static constexpr int kOrderLength = 104;
    // The orders: 0 by the current run's time, 1 by split 1, 2 by split 2.
    static constexpr int kOrderByRunTime = 0;
    static constexpr int kOrderByBestRun = 1;
    static constexpr int kOrderBySplit = 2;
    // An order's entry at or beyond the slot count, and the answer beyond it.
    static constexpr int32_t kNoPosition = 104;
    static constexpr int32_t kBeyondOrder = 105;
    // The start codes handed to the race HUD: the car is held, its lights are running.
    static constexpr int32_t kNoCode = 0;
    static constexpr int32_t kCodeHold = 32;
    static constexpr int32_t kCodeLights = 33;

    static void Reset();
    // Set when the track has a hill-climb finish line.
    static void SetEnabled(bool enabled);
    static bool IsEnabled();
    // The start may be paused: not networked, race 1 or 2, and its start check running.
    static bool IsPauseAllowed();
    static void SetStartCheckRunning(bool running);
    // Each car's start delay (races: two seconds apart, the pole sitter last), then the
    // orders.
    static void AssignStartTimes();
    static void SortOrders();
    // The slot id at a position of an order: 104 at the slot count, 105 beyond it or
    // for no such order.
    static int32_t GetSlotInOrder(int list, int position);
    // The three orders' comparisons of two slot ids (negative when a goes first).
    static int CompareByBestRun(int32_t a, int32_t b);
    static int CompareBySplit(int32_t a, int32_t b);
    static int CompareByRunTime(int32_t a, int32_t b);
    // Whether the slot's car is held: its driver's stop flag.
    static bool IsSlotHeld(const Slot& slot);
    // Whether the slot's car is on the course (and takes part in contacts): always
    // without the one-by-one start.
    static bool IsCarOnCourse(const Slot& slot);
    static float GetTimeSinceStart(const Slot& slot);
    // When the slot's car goes (its green): in races the green flag plus the car's start
    // delay, elsewhere the start the player's run was given; Steward::kNone when not known.
    static float GetOwnStartTime(const Slot& slot);
    // A computer car's start: true once its start is near, when it stands on the start
    // spot with its engine running.
    static bool PrepareCarStart(Slot& slot);
    static bool IsRunFinished(const Slot& slot);
    // A run's end: the menus' finish handling, and the car is held.
    static void OnCarFinished(Slot& slot);
    // The run-start notice (the crossing notice of the start line) to the other nodes.
    static void SendRunStart(int32_t slot, int32_t lap);
    // That notice on a network copy of the slot: the start of its first run (lap 0) or
    // of lap + 1.
    static void ApplyRunTiming(Slot& slot, float time, int32_t lap);
    // The local player's countdown, once a frame; true when it gave a start code.
    static bool UpdatePlayerStart();
    // The code of the last UpdatePlayerStart: 32, 33 or none.
    static int32_t GetStartCode();
    // A split time at split line i: the orders again, and the gap to the fastest other
    // car at that split.
    static void SetSplitGap(RaceStatus& status, float time, int32_t split);
    static void SetLeaderboardPopUp(bool on);

    // The grid page the player watches the others' runs from.
    static void ShowGridPage();
    static void HideGridPage();
    static bool IsGridPageShown();
    static bool ShouldShowGridPage();
    // The step eight seconds before the player's start: the grid page gives way to the
    // car, so that the player is in it when the lights come on.
    static void OnCountdown();
    // What the grid page holds of the menus: the cursor and the sound hold.
    static bool IsCursorShown();
    static bool IsSoundHeld();
};

} // namespace tarn
