#pragma once
// Every car's pit record: its pit-lane state, the ten items of pit work with what each
// needs, the timings of the stop in progress, the crews that animate it, the planned
// stops and, for the local player's car, the link to the in-game pit menu. Each vehicle
// holds one, directly after its controller; the detailed car and the contacts read its
// in-pit-lane flag and pit-lane state through the vehicle.
//
// Every change of the pit-lane state travels as a pit-state record from the outgoing
// pool, so that it reaches the other nodes and the replay; a car driven elsewhere
// follows the records it receives.
#include "App/Source/Pit/pitcrew.h"
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tarn {

class CinematicScript;
class NetMessage;
class PitCrew;
class PitCrewMember;
class PitMenu;
class Slot;
class TireBrand;
class VehicleSetup;
class cubeTextReader;
struct WheelMeshLists;

// The pit-lane states, as the pit-state record carries them.
enum PitState : int32_t {
    PitStateNone = 0,      // on track, nothing pending
    PitStateRequested = 1, // a stop is asked for; the car is not in the pit lane yet
    PitStateInLane = 2,    // in the pit lane on the way to the box
    PitStateAtBox = 3,     // stopped at the box: the work is chosen, then done
    PitStateLeaving = 4,   // the stop is over or abandoned; on the way to the exit
};

// One item of pit work. It has the layout of a setting range of a car setup (64 bytes):
// choice k stands for base + k x step, which only the Fuel item uses; a yes/no item is
// needed when its current choice is not 0.
struct PitWorkItem {
    static constexpr size_t kRecordSize = 64;
    static constexpr size_t kTailSize = 35; // the bytes after the wrap flag

    double base = 0.0;
    double step = 0.0;
    int32_t count = 0; // 1 a yes/no item not needed, 2 needed; compounds + 1; fuel steps
    int32_t current = 0;
    int32_t committed = 0;
    uint8_t wrap = 1; // stepping past an end goes round to the other end
    uint8_t tail[kTailSize] = {};

    bool IsNeeded() const { return current != 0; }
    // The head of the record back to nothing: base, step, count and choices 0, the wrap
    // flag set and the two bytes after it cleared; the rest is left alone.
    void Clear();
    void Write(uint8_t out[kRecordSize]) const;
    void Read(const uint8_t in[kRecordSize]);
};

class PitAction {
public:
    // The work items.
    static constexpr int kItemDriver = 0;
    static constexpr int kItemStopGo = 1;
    static constexpr int kItemFuel = 2;
    static constexpr int kItemFrontTires = 3;
    static constexpr int kItemRearTires = 4;
    static constexpr int kItemAero = 5;
    static constexpr int kItemSplitter = 6;
    static constexpr int kItemRearWing = 7;
    static constexpr int kItemSuspension = 8;
    static constexpr int kItemBrakes = 9;
    static constexpr int kItemCount = 10;
    // The wanted-work bytes that the computer driver sets.
    static constexpr int kWantFuel = 0;
    static constexpr int kWantFrontTires = 1;
    static constexpr int kWantRearTires = 2;
    static constexpr int kWantAnyTires = 3;
    static constexpr int kWantFrontWing = 4;
    static constexpr int kWantRearWing = 5;
    static constexpr int kWantSuspension = 6;
    static constexpr int kWantCount = 7;
    // The planned stops a setup can hold.
    static constexpr int kMaxPlannedStops = 8;
    // The pit-state record: family 6, type 5, one payload byte.
    static constexpr int kStateMessageType = 5;
    // A request that is not followed by a pit entry lapses after this long.
    static constexpr float kRequestLapse = 150.0f;
    // The snapshot that saved games and replays keep of the record, with the pit camera
    // script's and the crew's own snapshots inside it.
    // The pit record's own 837 bytes, then its crew's snapshot.
    static constexpr size_t kSnapshotSize = 837 + PitCrew::kSnapshotSize;

    // A record of its own for the tests; the vehicle builds its record in place.
    PitAction();
    ~PitAction();
    PitAction(const PitAction&) = delete;
    PitAction& operator=(const PitAction&) = delete;

    void SetOwner(Slot* slot, int32_t slotIndex);
    Slot* GetOwner() const { return owner_; }

    // ---- Set-up and reset ----
    // Back to an empty record: the items' wrap flags set, the state, the times and the
    // service values cleared, the crews and the menu link let go.
    void Reset();
    // The session loads the car from its scene file: the record is reset, the local
    // player's car gets its pit menu, the cars that "Pitcrew Detail" picks get their crew
    // with the meshes of the wheels it carries, and the game database's "PitMods" switch
    // items off.
    void Init(const char* sceneFile);
    // The per-session hooks of the crews: dressed in the car's driver body texture after
    // Init, placed at the stop at each restart, and stepped with the car each frame.
    void ApplyDriverBodyToCrews();
    void RestartCrews();
    void UpdateCrews(float signalTimeStep, float crewTimeStep);
    // The crew's wheels from the car's scene file: the meshes of the instances "LFTIRE",
    // "RFTIRE", "LRTIRE" and "RRTIRE" (nested ones too) shown at level of detail lod,
    // pushed on the lists newest first. Shadow meshes are taken only with "Pitcrew
    // Detail" 2 or more. False when the file cannot be read.
    static bool LoadInstanceFile(const char* path, WheelMeshLists& lists, float lod = 0.0f);
    // The crew's texture archive of a car number: "007_TEX.ZRK", "042_TEX.ZRK", "123_TEX.ZRK".
    static std::string CrewTextureArchive(int32_t carNumber);
    // The crew's animation list in the game data folder, by the pits' side and the car's
    // fuel caps: "PITCREW", "L" or "R" for the pits, then "R" without a left cap, else "L"
    // without a right one, else "B"; ".ANI".
    static std::string CrewAnimationList(const std::string& gameData, bool leftHandedPits, bool leftFuelCap,
                                         bool rightFuelCap);
    // Prepares the record when the car is loaded: the items from the car's setup, the
    // tyre brand and the planned stops.
    void SetupForVehicle(const VehicleSetup& setup);
    // The session places the car: in its garage (leaving, in the lane) or on the track.
    void StartInGarage();
    void StartOnTrack();

    // ---- The pit-lane states ----
    // Asks for a change of state; the change is applied at once and sent as a record.
    void SetPitState(int32_t state);
    // Makes a pit-state record current: this node's own changes and those of other
    // nodes and of replays. A record that is not a sound pit-state record is dropped
    // with a trace line.
    void ApplyPitStateMessage(const NetMessage& message);
    // The driver's pit request and its withdrawal. RequestStop is false when the car
    // cannot ask now (in the lane or at its box).
    bool RequestStop();
    void CancelRequest();
    // The pit-in and pit-out lines; a second report of the same visit changes nothing.
    void EnterPitLane();
    void ExitPitLane();
    // The per-frame step of the car at the session time.
    void Update(float now);
    // The step run before each step of a player or computer car.
    void TickStep(float time);
    // Whether the car stands correctly at its box.
    bool CheckStoppedAtBox();
    // The box's signal: release when no moving car in the lane arrives soon, else hold.
    void UpdateBoxRelease();
    // On the lap of a planned stop, asks for the stop.
    void RequestPlannedStop();
    // The mandatory tyre change of races, at each line crossing (reset at a restart).
    void UpdateTyreRule(bool reset);
    void FailTyreRule();
    // The gates of the service at the box and of the crews' work.
    bool IsServiceEnabled() const;
    bool IsCrewSession() const;
    // Makes the crew that fits the stop/go item active.
    void SelectCrew();

    // ---- Work items ----
    // Marks a yes/no item needed or not needed; index 0..9, others ignored.
    void SetItemNeeded(bool needed, int index);
    bool IsItemNeeded(int index) const;
    void SetStopGoNeeded(bool needed);
    void NextChoice(int index);
    void PreviousChoice(int index);
    void SetDriverChoice(int32_t driver);
    // A wanted-work byte of the computer driver (kWant*); the tyre bytes also step the
    // tyre items to the compound the driver wants.
    void SetServiceFlag(int position, uint8_t value);
    uint8_t GetServiceFlag(int position) const;
    // The class of the tyre brand's compound that choice k of a tyre item names; 0 for
    // the keep choice and for choices past the brand's compounds.
    int32_t GetCompoundClass(int32_t choice) const;
    // The item, or null for an index outside 0..9.
    const PitWorkItem* GetItem(int index) const;
    PitWorkItem* GetItem(int index);

    // ---- The planned stops and the fuel ----
    void SelectPlannedFuel(int32_t lap);
    void SetFuelTarget(float amount);
    int32_t GetPlannedStopCount() const { return plannedStopCount_; }
    int32_t GetPlannedLap(int stop) const;
    int32_t GetPlannedFuelChoice(int stop) const;
    float GetFuelFactor() const { return fuelFactor_; }

    // ---- The service at the box (pitservice.cpp) ----
    // The stop's fixed durations (s), jack lift (m) and refuel rate come from the pit plan.
    static constexpr float kConfirmWait = 30.0f;
    static constexpr float kUnrequestedDelay = 5.0f;
    static constexpr float kJackLift = 0.096f;
    // Each frame in state 3 until the work is confirmed, and on the frame of arrival:
    // the driver's confirmation and the choice of work, then the start of the service.
    void UpdateAtBox(float now);
    // The service's start and end: start = now (moved on when the driver did not ask for
    // the stop), end = start + the planned duration.
    void StartService(float now, bool apply);
    // Works out every duration, sets the done flags, changes the car's tyres and driver,
    // sends the repair records, tells the crew; the stop's whole duration (s).
    float PlanService(bool apply);
    // Each frame in state 3 once the work is confirmed: fuel, jacks, sounds, the end.
    void UpdateService(float now);
    // The tyre rule counts the car's tyres changed; its tyre-change marker shows.
    void MarkTyresChanged();
    // The stop/go penalty waits for a later stop.
    void SetStopGoPostponed(bool postponed) { stopGoPostponed_ = postponed ? 1 : 0; }
    bool IsStopGoPostponed() const { return stopGoPostponed_ != 0; }
    // The pit camera script of the local player's stop: with "Locked Pit Cam", or when
    // the script does not load, a fixed pit-side view instead. True when the script runs.
    bool LoadPitCameraScript();
    // The script's step, once per frame.
    void UpdateCameraScript();
    CinematicScript& GetCameraScript() { return *cameraScript_; }
    bool IsCameraScriptLoaded() const { return cameraScriptLoaded_ != 0; }

    // The work done at this stop.
    enum DoneFlag : int {
        kDoneRefuel = 0,
        kDoneFrontJack = 1,
        kDoneRearJack = 2,
        kDoneFrontWing = 3,
        kDoneRearWing = 4,
        kDoneSuspension = 5,
        kDoneDriver = 6,
        kDoneStopGo = 7,
    };
    bool IsDone(int flag) const { return flag >= 0 && flag < kDoneFlags && done_[flag] != 0; }
    // The stop's durations (s).
    enum WorkTime : int {
        kTimeTyreWork = 0,
        kTimeTyreBlock = 1,
        kTimeFrontTyres = 2,
        kTimeRearTyres = 3,
        kTimeFuelBlock = 4,
        kTimeDriverChange = 5,
        kTimeFrontWing = 6,
        kTimeRearWing = 7,
        kTimeSuspension = 8,
        kTimeTyreWorkAtEnd = 9,
        kTimeFrontStart = 10,
        kTimeRearStart = 11,
    };
    float GetWorkTime(int index) const { return index >= 0 && index < kWorkTimes ? workTimes_[index] : 0.0f; }
    bool IsConfirmed() const { return confirmed_ != 0; }
    float GetServiceStart() const { return serviceStart_; }
    float GetServiceEnd() const { return serviceEnd_; }
    float GetLastStopDuration() const { return lastStopDuration_; }
    float GetLongestRepair() const { return longestRepair_; }
    float GetFuelTarget() const { return fuelTarget_; }
    float GetFuelStartTime() const { return fuelStartTime_; }
    float GetFuelAtStart() const { return fuelAtStart_; }
    float GetJackUpTime() const { return jackUpTime_; }
    float GetJackDownTime() const { return jackDownTime_; }
    float GetStopDelay() const { return serviceSpare_[0]; }

    // ---- Snapshot of saved games and replays ----
    // Times are kept relative to the clock at saving and restored against the clock at
    // restoring. RestoreState refuses, with nothing changed, a snapshot whose values the
    // record cannot hold.
    void SaveState(uint8_t out[kSnapshotSize], float now) const;
    bool RestoreState(const uint8_t in[kSnapshotSize], float now);

    // ---- Readouts ----
    int32_t GetState() const { return state_; }
    bool IsInPitLane() const { return inPitLane_ != 0; }
    float GetMessageTime() const { return messageTime_; }
    float GetStateStartTime() const { return stateStartTime_; }
    float GetArrivalTime() const { return arrivalTime_; }
    bool IsServiced() const { return serviced_ != 0; }
    bool IsArrived() const { return arrived_ != 0; }
    bool IsRequestedInLane() const { return requestedInLane_ != 0; }
    bool HasDriverRequest() const { return driverRequest_ != 0; }
    int32_t GetLapAtEntry() const { return lapAtEntry_; }
    int32_t GetTyreRuleState() const { return tyreRuleState_; }
    bool IsTyreCheckAtExit() const { return tyreCheckAtExit_ != 0; }
    bool HaveTyresChanged() const { return tyresChanged_ != 0; }
    uint8_t GetOvershoot() const { return overshoot_; }
    const TireBrand* GetTireBrand() const { return tireBrand_; }
    PitCrew* GetActiveCrew() const { return activeCrew_; }
    void SetCrews(PitCrew* normal, PitCrew* stopGo);
    void SetSignal(PitCrewMember* signal) { signal_ = signal; }
    PitCrewMember* GetSignal() const { return signal_; }
    PitMenu* GetMenu() const { return menu_; }
    void SetMenu(PitMenu* menu) { menu_ = menu; }
    void SetItemEnabled(int index, bool enabled);
    bool IsItemEnabled(int index) const;

    // The count of computer cars whose crew shows, shared by every record.
    static int GetVisibleComputerCrews();
    static void ResetVisibleComputerCrews();

    // ---- Fields that the vehicle's other parts read and set directly ----
    // Set while the automatic pit stop holds the player's car.
    uint8_t automaticStop = 0;
    // Set while the pit lane's own sequence holds the car (the release from the box and
    // the drive to the exit): the automatic pit-lane drive then leaves the car alone.
    uint8_t laneFlags[2] = {0, 0};
    bool AnyLaneFlag() const { return laneFlags[0] != 0 || laneFlags[1] != 0; }

    // The vehicle's view of the record: the in-pit-lane flag and the pit-lane state, which
    // the session's own placement and tests set without a record.
    void SetInPitLaneFlag(bool in) { inPitLane_ = in ? 1 : 0; }
    void SetStateDirectly(int32_t state) { state_ = state; }
    void ClearRequestedInLane() { requestedInLane_ = 0; }
    // The arrival at the box and the tyre rule's state, as a restored session or a test
    // sets them.
    void SetArrivalTime(float time) { arrivalTime_ = time; }
    void SetTyreRuleState(int32_t state) { tyreRuleState_ = state; }
    // The rest of the stop as the pit-stop screen reads it, for a restored session or a
    // test: when the stop began, when its service begins, the confirmation, the work done
    // and the duration of the last stop.
    void SetStateStartTime(float time) { stateStartTime_ = time; }
    void SetServiceStart(float time) { serviceStart_ = time; }
    void SetConfirmed(bool confirmed) { confirmed_ = confirmed ? 1 : 0; }
    void SetDone(int flag, bool done)
    {
        if (flag >= 0 && flag < kDoneFlags)
            done_[flag] = done ? 1 : 0;
    }
    void SetLastStopDuration(float seconds) { lastStopDuration_ = seconds; }

    // The player's car's repair report after a stop: the state of each of its parts, kept
    // for the pit-stop screen.
    enum RepairPart : int {
        kRepairRadiator = 0,
        kRepairFrontWing,
        kRepairRearWing,
        kRepairEngineBlackSmoke,
        kRepairEngineWhiteSmoke,
        kRepairEngineFlames,
        kRepairEngineLifetime,
        kRepairClutch,
        kRepairSuspensionFL,
        kRepairSuspensionFR,
        kRepairSuspensionRL,
        kRepairSuspensionRR,
        kRepairWheelFL,
        kRepairWheelFR,
        kRepairWheelRL,
        kRepairWheelRR,
        kRepairBrakesFL,
        kRepairBrakesFR,
        kRepairBrakesRL,
        kRepairBrakesRR,
        kRepairParts,
    };
    enum RepairState : int32_t {
        kRepairStateOk = 0,
        kRepairStateRepaired = 1,
        kRepairStateReplaced = 2,
        kRepairStateDamaged = 3,
    };
    // A part outside 0..19 reads as -1 and is not set.
    int32_t GetRepairReport(int part) const { return part >= 0 && part < kRepairParts ? repairReport_[part] : -1; }
    void SetRepairReport(int part, int32_t state)
    {
        if (part >= 0 && part < kRepairParts)
            repairReport_[part] = state;
    }

    // The crews learn that a car's race is over.
    static void OnCarDone(Slot& slot);
    // The steward's report of a car crossing the pit-in or the pit-out line.
    static void EnterPitLane(Slot& slot);
    static void LeavePitLane(Slot& slot);

private:
    bool IsLocalPlayer() const;
    int32_t Controller() const;
    void ApplyState(int32_t state);
    void SetRecordedCrewVisible(bool wasVisible);
    void StepChoice(int index, int direction);
    void RecountTyreChoices(int index);
    void ParkCrewOfOtherCar();
    void ApplyItemRange(PitWorkItem& item, double base, double step, int32_t count, int32_t current);
    // Steps both tyre items to a compound of the class, as the computer driver wants them.
    void AlignTyreItems(int32_t wantedClass);
    // The game database's "PitMods": an item whose translated name starts a child's name
    // is enabled by the child's value.
    void ApplyPitMods();
    // The service's pieces (pitservice.cpp).
    float PlanNormalStop();
    void SendRepairRecord(int type);
    void CountTyreChange();
    void LeaveBoxUnserved();
    void EndService(float now);
    void UpdateJacks(float now);
    // The set-up's pieces (pitsetup.cpp).
    void LoadCrews(const char* sceneFile);
    void LoadNormalCrew(const char* sceneFile, const std::string& gameData);
    static void ReadInstanceBlock(cubeTextReader& file, const char* name, WheelMeshLists& lists, float lod, int depth);

    Slot* owner_ = nullptr;
    int32_t slotIndex_ = -1;
    PitCrew* activeCrew_ = nullptr;
    PitCrew* normalCrew_ = nullptr;
    PitCrew* stopGoCrew_ = nullptr;
    PitCrewMember* signal_ = nullptr;
    // The crews and signal this record loaded itself (a test may lend others instead).
    std::unique_ptr<PitCrew> ownedNormalCrew_;
    std::unique_ptr<PitCrew> ownedStopGoCrew_;
    std::unique_ptr<PitCrewMember> ownedSignal_;
    PitWorkItem items_[kItemCount];
    const TireBrand* tireBrand_ = nullptr;
    int32_t defaultFrontCompound_ = -1;
    int32_t defaultRearCompound_ = -1;
    uint8_t stopGoPostponed_ = 0;
    int32_t plannedStopCount_ = -1;
    int32_t plannedLaps_[kMaxPlannedStops] = {};
    int32_t plannedFuel_[kMaxPlannedStops] = {};
    float fuelFactor_ = 0.0f;
    uint8_t inPitLane_ = 0;
    // Whether the car's nearest waypoint has been on the pit lane since it entered: the
    // lane is entered at the pit-in line or a waypoint before the lane's first, while the
    // car still stands on the track.
    uint8_t reachedPitLane_ = 0;
    uint8_t arrived_ = 0;
    uint8_t requestedInLane_ = 0;
    int32_t state_ = PitStateNone;
    float messageTime_ = 0.0f;
    float stateStartTime_ = 0.0f;
    uint8_t serviced_ = 0;
    uint8_t confirmed_ = 0;
    // The service's values: times of the stop, the done flags and the work's timings.
    float arrivalTime_ = 0.0f;
    float serviceStart_ = 0.0f;
    float serviceEnd_ = 0.0f;
    float lastStopDuration_ = 0.0f;
    float longestRepair_ = 0.0f;
    uint8_t tyresChanged_ = 0;
    int32_t tyreRuleState_ = 0;
    uint8_t tyreCheckAtExit_ = 0;
    uint8_t cameraScriptLoaded_ = 0;
    float fuelAtStart_ = 0.0f;
    float fuelStartTime_ = 0.0f;
    float fuelTarget_ = 0.0f;
    static constexpr int kDoneFlags = 8;
    int32_t done_[kDoneFlags] = {};
    uint8_t itemEnabled_[kItemCount] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    float jackUpTime_ = 0.0f;
    float jackDownTime_ = 0.0f;
    // Tyre work, tyre block, front and rear tyres, fuel block, driver change and the front
    // wing, rear wing and suspension repairs, then three more that the service keeps.
    static constexpr int kWorkTimes = 12;
    float workTimes_[kWorkTimes] = {};
    // Two more of the service's floats the snapshot keeps: one after the fuel target, one
    // after the work times.
    float serviceSpare_[2] = {};
    uint8_t wanted_[kWantCount] = {};
    uint8_t repairsCall_ = 0;
    uint8_t cameraSwitched_ = 0;
    uint8_t driverRequest_ = 0;
    int32_t savedCameraView_ = -1;
    PitMenu* menu_ = nullptr;
    // The menu this record made for the local player's car (a test may lend one instead).
    std::unique_ptr<PitMenu> ownedMenu_;
    int32_t lapAtEntry_ = -1;
    uint8_t overshoot_ = 0;
    uint8_t overlayShown_ = 0;
    std::unique_ptr<CinematicScript> cameraScript_;
    int32_t repairReport_[kRepairParts] = {};
};

// The translated name of work item 0..9; null for any other index.
const char* GetPitItemName(int index);

// The class that a tyre compound's name belongs to (the name compared without regard to
// case): 2 hard and slick, 3 medium, 4 soft, 5 intermediate, 6 wet, 7 monsoon, 1 any
// other name.
int32_t ClassifyCompound(const char* name);

} // namespace tarn
