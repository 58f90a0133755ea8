#pragma once
// A driver slot: one participant of the session. It holds the car, the race status, the
// driver records and the per-session state the race code keeps for the car. The slots
// live in one fixed array owned by the dynamics manager (ids 0..103, id 104 the safety
// car); a slot is free while its vehicle's controller is -1.
#include <cstddef>
#include <cstdint>
#include <string>

#include "App/Source/Profile/repairstate.h"
#include "App/Source/World/driver.h"
#include "App/Source/World/vehicle.h"

namespace tarn {

class NetMessage;
class RaceStatus;

// One of the (up to) two drivers who share a car.
struct SlotDriverRecord {
    static constexpr size_t kNameSize = 64;
    static constexpr size_t kNationalitySize = 24;
    static constexpr size_t kAbbreviationSize = 16;

    char name[kNameSize] = {};
    char nationality[kNationalitySize] = {};
    char abbreviation[kAbbreviationSize] = {};
    float timeDriven = 0.0f; // seconds driven by this driver
};

class Slot {
public:
    static constexpr int kSlotCount = 105; // 104 race slots and the safety car
    static constexpr int kPitBoxCount = 51;
    static constexpr size_t kConditionSize = 648;
    static constexpr size_t kSaveRecordSize = 38112;
    static constexpr int kNoSessionType = 9;
    // Where the computer driver's and the race status's blocks lie in the save record.
    static constexpr size_t kSaveDriverOffset = 1408;
    static constexpr size_t kSaveRaceStatusOffset = 2356;

    // Control flag bits.
    static constexpr uint32_t kPlaybackDriven = 1u;   // follows recorded or received states
    static constexpr uint32_t kShown = 2u;            // the car is present in the world
    static constexpr uint32_t kShownToOthers = 4u;    // set and cleared with kShown
    static constexpr uint32_t kPhysicsEnabled = 8u;   // the car's motion is simulated
    static constexpr uint32_t kControlFlagsAfterReset = 11u;

    static constexpr float kNoTime = -3.4028235e38f;

    Slot();
    ~Slot();
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    void SetId(int32_t id);
    int32_t GetId() const { return id_; }
    Vehicle& GetVehicle() { return driver_.GetVehicle(); }
    const Vehicle& GetVehicle() const { return driver_.GetVehicle(); }
    RaceStatus& GetRaceStatus() { return driver_.GetRaceStatus(); }
    const RaceStatus& GetRaceStatus() const { return driver_.GetRaceStatus(); }
    // The computer driver's record, which also holds the car and the race status.
    Driver& GetComputerDriver() { return driver_; }
    const Driver& GetComputerDriver() const { return driver_; }
    bool IsActive() const { return GetVehicle().GetController() != kControllerNone; }

    int32_t GetStartState() const { return startState_; }
    void SetStartState(int32_t state) { startState_ = state; }
    bool GetSessionFlag() const { return sessionFlag_; }
    void SetSessionFlag(bool flag) { sessionFlag_ = flag; }
    int32_t GetFormationReference() const { return formationReference_; }
    void SetFormationReference(int32_t reference) { formationReference_ = reference; }

    void OnRacePhase(int a, int b);
    void AssignPit();
    void ResetDriverLapRecords();

    // Session set-up and tear-down. Init returns true in a race session.
    bool Init(bool loadFlag1, bool loadFlag2, bool graphicsFlag);
    // Takes the index-th car of the vehicle list; returns the category index. An index
    // outside the list leaves the slot unchanged.
    int SetVehicleByIndex(int index);
    void SetVehicleByName(const char* name);
    void SetDriverName(int driver, const char* name, bool lookUpNationality);
    // Short name for the timing screens into a 16-byte output.
    static void MakeAbbreviation(const char* name, char* output);
    // The file-name part of the vehicle file.
    const char* GetVehicleFileName() const;
    bool AssignPitBox();
    void PlaceAtStart(bool force, bool resetStatus);
    void Restart(bool full);
    void Release();
    void ResetIdentity();

    // Control.
    void SetPlaybackDriven(bool on);
    void SetPhysicsEnabled(bool on);
    // Shows the car in the world (both shown bits and a visible view mode) or hides it.
    // Who drives the car is its controller's business, never these bits.
    void SetShown(bool shown);
    // The same operation under the name the race code and the replays use.
    void SetAIControl(bool on) { SetShown(on); }
    bool IsShown() const { return (controlFlags_ & kShown) != 0; }
    void ToggleControl();
    bool IsLocalPlayer() const;
    bool InteractsWithTraffic() const;
    // Whether the car takes part in car-to-car contact and drafting (InteractsWithTraffic).
    bool IsSolid() const { return InteractsWithTraffic(); }
    // A lesson's ghost car may be made to pass through the player's car; released slots
    // take part in contact again.
    void SetTrafficContact(bool on) { noTrafficContact_ = on ? 0 : 1; }
    // While the driver has an action scheduled.
    bool HasScheduledAction() const { return scheduledTime_ < kNoScheduledTime; }
    float GetScheduledTime() const { return scheduledTime_; }
    void SetScheduledTime(float time) { scheduledTime_ = time; }
    static constexpr float kNoScheduledTime = 3.4028235e38f;
    // ---- The car's state message (slot_state.cpp) ----
    // Fills the record with the car's state at a time; kNoTime means now.
    void WriteVehicleState(NetMessage& record, float time);
    // Once per frame: a car that this node drives publishes its state to its peers at the
    // session's interval, and its visual status. Offline only the visual status goes: the
    // replay keeps states of its own.
    void SendVehicleState();
    // A received or recorded state for the car at a time. A record that is not a full
    // state, or whose time or pose is not finite, is dropped with a trace line.
    void ApplyVehicleState(const NetMessage& state, float time);
    void SetLightBits(int32_t bits) { lightBits_ = bits; }
    // The computer driver's auxiliary pedal value (0..1) and its flag, sent with the state.
    float GetAuxiliaryPedal() const { return auxiliaryPedal_; }
    void SetAuxiliaryPedal(float value) { auxiliaryPedal_ = value; }
    bool GetDriverFlag() const { return driverFlag_ != 0; }
    void SetDriverFlag(bool on) { driverFlag_ = on ? 1 : 0; }
    int32_t GetLightBits() const { return lightBits_; }
    uint32_t GetControlFlags() const { return controlFlags_; }

    // Condition snapshots and the repair clock: the car's repair record (the local
    // player's car with its detailed model), put back on the car, and the crews' work
    // through it within the repair credit + kRepairAllowance seconds.
    static constexpr float kRepairAllowance = 600.0f;
    void CaptureCondition();
    void ApplyConditionSnapshot();
    void RequestSessionStartCondition() { restoreSessionStart_ = true; }
    bool StartRepairClock();
    bool FinishRepairClock();

    // The slot's record in a saved game (kSaveRecordSize bytes). False when the buffer is
    // too small.
    bool SaveState(uint8_t* record, size_t size);
    bool RestoreState(const uint8_t* record, size_t size);

    // Driving time, added by the dynamics manager's clock to the current driver and to the
    // AI or human total (human when the controller is 0).
    void AddDrivingTime(float seconds);

    // Identity and session fields.
    SlotDriverRecord& GetDriver(int n) { return drivers_[n == 1 ? 1 : 0]; }
    const SlotDriverRecord& GetDriver(int n) const { return drivers_[n == 1 ? 1 : 0]; }
    int32_t GetCurrentDriver() const { return currentDriver_; }
    void SetCurrentDriver(int32_t driver) { currentDriver_ = driver == 1 ? 1 : 0; }
    // Sets the current driver and the pit record's driver choice with it.
    void SetDriver(int32_t driver);
    int32_t GetDriverSharingMode() const { return sharingMode_; }
    void SetDriverSharingMode(int32_t mode) { sharingMode_ = mode; }
    float GetAIDrivingTime() const { return aiDrivingTime_; }
    float GetHumanDrivingTime() const { return humanDrivingTime_; }
    int32_t GetCategoryIndex() const { return categoryIndex_; }
    void SetCategoryIndex(int32_t index) { categoryIndex_ = index; }
    const char* GetDescription() const { return description_; }
    const char* GetTeam() const { return team_; }
    const char* GetPitGroup() const { return pitGroup_; }
    const char* GetCategoryName() const { return categoryName_; }
    const char* GetCategoryValue() const { return categoryValue_; }
    const char* GetNumberText() const { return numberText_; }
    int32_t GetNumber() const { return number_; }
    const char* GetVehicleFile() const { return vehicleFile_; }
    // The appearance the car was chosen by; replays record it beside the vehicle file.
    const char* GetSkin() const { return skin_; }
    void SetSkin(const char* skin);
    const char* GetSetupFile() const { return setupFile_; }
    void SetSetupFile(const char* path);
    int32_t GetModelId() const { return modelId_; }
    int32_t GetVehicleIndex() const { return vehicleIndex_; }
    int32_t GetPitBox() const { return pitBox_; }
    int32_t GetGarageSpot() const { return garageSpot_; }
    int16_t GetSenderViewedSlot() const { return senderViewedSlot_; }
    void SetSenderViewedSlot(int16_t slot) { senderViewedSlot_ = slot; }
    float GetPartRefreshTime() const { return partRefreshTime_; }
    void SetPartRefreshTime(float time) { partRefreshTime_ = time; }
    float GetLastStateTime() const { return lastStateTime_; }
    void SetLastStateTime(float time) { lastStateTime_ = time; }
    float GetReportedClock() const { return reportedClock_; }
    void SetReportedClock(float time) { reportedClock_ = time; }
    float GetSendTimer() const { return sendTimer_; }
    void SetSendTimer(float time) { sendTimer_ = time; }
    int32_t GetPitStart() const { return pitStart_; }
    void SetPitStart(int32_t pitStart) { pitStart_ = pitStart; }
    bool IsBranchPathTaken() const { return branchPathTaken_ != 0; }
    void SetBranchPathTaken(bool taken) { branchPathTaken_ = taken ? 1 : 0; }
    bool IsBranchPathAllowed() const { return branchPathAllowed_ != 0; }
    bool GetEngineSoundRestart() const { return engineSoundRestart_ != 0; }
    void ClearEngineSoundRestart() { engineSoundRestart_ = 0; }
    // While set the sound manager runs the car's sound set each frame.
    bool IsSoundActive() const { return soundActive_ != 0; }
    void SetSoundActive(bool on) { soundActive_ = on ? 1 : 0; }
    bool GetJoinFlag() const { return joinFlag_ != 0; }
    void SetJoinFlag(bool on) { joinFlag_ = on ? 1 : 0; }
    // What the network session keeps of a slot it loads: loaded by the session, shown
    // with the default car because this machine lacks the player's (whose path is kept),
    // and its arrival to be announced once.
    bool IsLoadedByNetwork() const { return loadedByNetwork_; }
    void SetLoadedByNetwork(bool on) { loadedByNetwork_ = on; }
    bool HasFallbackVehicle() const { return fallbackVehicle_; }
    void SetFallbackVehicle(bool on) { fallbackVehicle_ = on; }
    const std::string& GetFallbackPath() const { return fallbackPath_; }
    void SetFallbackPath(const char* path) { fallbackPath_ = path ? path : ""; }
    bool IsAnnouncePending() const { return announcePending_; }
    void SetAnnouncePending(bool on) { announcePending_ = on; }
    bool IsAnnounced() const { return announced_; }
    void SetAnnounced(bool on) { announced_ = on; }
    // The driver sits in the car at a race start.
    bool IsDriverInCar() const { return inCar_; }
    void SetDriverInCar(bool on) { inCar_ = on; }
    // At most 23 characters of the text into driver n's nationality, always terminated.
    void SetDriverNationality(int driver, const char* text);
    const std::string& GetNetworkName() const { return networkName_; }
    void SetNetworkName(const char* name) { networkName_ = name ? name : ""; }
    float GetNetworkTime() const { return networkTime_; }
    void SetNetworkTime(float time) { networkTime_ = time; }
    float GetIdleTime() const { return idleTime_; }
    void SetIdleTime(float time) { idleTime_ = time; }
    float GetRepairCredit() const { return repairCredit_; }
    void SetRepairCredit(float seconds) { repairCredit_ = seconds; }
    const RepairState& GetConditionSnapshot() const { return condition_; }
    RepairState& GetConditionSnapshot() { return condition_; }
    const RepairState& GetSessionStartSnapshot() const { return sessionStartCondition_; }
    bool IsSnapshotKept() const { return snapshotKept_ != 0; }
    bool IsRepairClockRunning() const { return repairClockRunning_ != 0; }
    int32_t GetSnapshotSessionType() const { return snapshotSessionType_; }

    // The safety car's slot: it makes no pit stops of its own.
    bool IsSafetyCar() const { return safetyCarFlag_ != 0; }
    void SetSafetyCarFlag(bool on) { safetyCarFlag_ = on ? 1 : 0; }
    // A pit box and garage spot given by the session set-up instead of AssignPitBox.
    void SetPitSpot(int32_t box, int32_t garageSpot)
    {
        pitBox_ = box;
        garageSpot_ = garageSpot;
    }

    // The player says he is ready for the start (human slots of a network session).
    bool IsMarkedReady() const { return markedReady_ != 0; }
    void SetMarkedReady(bool ready) { markedReady_ = ready ? 1 : 0; }

    // Garage spot search order of a car number: {2, 0, 1} when (number < 13) differs from
    // (number is odd), else {0, 2, 1}.
    static void GetGarageSpotOrder(int32_t number, int32_t order[3]);

    // What the menus' grids show of the car: its class id, the kind of its driver (2 marks
    // a driver the multiplayer grid stars), whether it is a time-attack ghost, its weight
    // in kilograms and the name of its vehicle entry.
    int32_t GetClassId() const { return classId_; }
    void SetClassId(int32_t id) { classId_ = id; }
    int32_t GetDriverKind() const { return driverKind_; }
    void SetDriverKind(int32_t kind) { driverKind_ = kind; }
    bool IsGhost() const { return ghost_ != 0; }
    void SetGhost(bool ghost) { ghost_ = ghost ? 1 : 0; }
    // Set while the monitor's split line shows nothing for this car.
    bool HasNoSplits() const { return noSplits_ != 0; }
    void SetNoSplits(bool none) { noSplits_ = none ? 1 : 0; }
    float GetWeight() const { return weight_; }
    void SetWeight(float kilograms) { weight_ = kilograms; }
    const std::string& GetEntryName() const { return entryName_; }
    void SetEntryName(const char* name) { entryName_ = name ? name : ""; }

    // Pit requests of the car (slot_pits.cpp): false when the request is refused.
    bool RequestPitStop();
    void CancelPitStopRequest();

    // ---- What a simulated session reads of the slot ----
    // The mechanical failure (a race-event code, engine to suspension) that the
    // "timescaled" failure rate planned for the lap run after that many laps, or -1.
    int32_t FindPlannedFailure(int32_t laps) const;
    // The laps that the computer driver's current run allows outside races: where its
    // current stint ends.
    int32_t GetRunLapLimit() const;

private:
    void SetBranchPathAllowed();
    bool IsGarageSpotFree(int32_t box, int32_t spot) const;

    // The computer driver's record comes first: it holds the car and the race status.
    Driver driver_;
    int32_t id_ = -1;
    int32_t startState_ = 0;
    bool sessionFlag_ = false;
    int32_t formationReference_ = -1;

    SlotDriverRecord drivers_[2];
    int32_t sharingMode_ = 0;
    int32_t currentDriver_ = 0;
    int32_t reservedInt_ = 0;
    float aiDrivingTime_ = 0.0f;
    float humanDrivingTime_ = 0.0f;
    int32_t categoryIndex_ = 0;
    char description_[64] = {};
    char team_[64] = {};
    char pitGroup_[64] = {};
    char categoryName_[64] = {};
    char categoryValue_[8] = {};
    char numberText_[8] = {};
    int32_t number_ = -1;
    char vehicleFile_[128] = {};
    char skin_[64] = {};
    char setupFile_[260] = {};
    int32_t modelId_ = -1;
    int32_t vehicleIndex_ = -1;
    int32_t reservedPair_[2] = {-1, -1};
    uint8_t identityNetByte_ = 0;
    int32_t pitBox_ = -1;
    int32_t garageSpot_ = -1;
    int32_t lightBits_ = 0;
    int16_t senderViewedSlot_ = 0;
    float partRefreshTime_ = kNoTime;
    float lastStateTime_ = 0.0f;
    float reportedClock_ = 0.0f;
    float sendTimer_ = 0.0f;
    uint32_t controlFlags_ = kControlFlagsAfterReset;
    uint8_t noTrafficContact_ = 0;
    int32_t pitStart_ = 0;
    uint8_t netBytes_[3] = {};
    uint8_t branchPathTaken_ = 0;
    uint8_t branchPathAllowed_ = 0;
    uint8_t netByte2_ = 0;
    std::string networkName_;
    bool loadedByNetwork_ = false;
    bool fallbackVehicle_ = false;
    std::string fallbackPath_;
    bool announcePending_ = false;
    bool announced_ = false;
    bool inCar_ = false;
    uint8_t joinFlag_ = 0;
    float networkTime_ = 0.0f;
    uint8_t engineSoundRestart_ = 1;
    uint8_t soundActive_ = 0;
    RepairState condition_;
    RepairState sessionStartCondition_;
    uint8_t snapshotKept_ = 0;
    uint8_t repairClockRunning_ = 0;
    int32_t snapshotSessionType_ = kNoSessionType;
    uint8_t restoreSessionStart_ = 0;
    float repairCredit_ = 0.0f;
    float idleTime_ = 0.0f;
    float scheduledTime_ = kNoScheduledTime;
    uint8_t markedReady_ = 0;
    int32_t safetyCarFlag_ = 0;
    float auxiliaryPedal_ = 0.0f;
    uint8_t driverFlag_ = 0;
    int32_t classId_ = 0;
    int32_t driverKind_ = 0;
    uint8_t ghost_ = 0;
    uint8_t noSplits_ = 0;
    float weight_ = 0.0f;
    std::string entryName_;
};

} // namespace tarn
