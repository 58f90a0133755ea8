#pragma once
// The computer driver's record: the first part of every slot. It owns the slot's car and
// race status and keeps the state of the computer driver: its personality (the driver
// script from the game database), its event queue, traffic and tracking data, path and
// speed plan, racing line, run state and pit plan. Human-driven slots keep their path
// tracking and traffic data here too, because the other drivers read them.
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/vehicle.h"

namespace tarn {

class Slot;
struct Waypoint;

// The player's options that the computer drivers read, per the current game mode; the
// profile fills them for a session.
struct DriverOptions {
    // 2: the season's race events (stalls, failures) happen.
    int32_t raceEvents = 0;
    uint8_t mandatoryPitWindow = 0;
    uint8_t oneLapQualifying = 0;
    uint8_t refuelling = 0;
    uint8_t raceLengthAsTime = 0;
    uint8_t gridWalk = 0;
    uint8_t pitMessages = 0;
    // The two options that give the player's car the computer's start tyres.
    uint8_t startTyres[2] = {0, 0};
};
extern DriverOptions gDriverOptions;

class Driver {
public:
    static constexpr size_t kSaveRecordSize = 948;
    static constexpr int kRaceEvents = 5;
    static constexpr int kNearbyCars = 5;
    static constexpr int kPathLength = 20;
    static constexpr int kStints = 36;
    // How long a driving car may stay within 1 m of one place before it counts as stuck.
    static constexpr float kStuckCheckInterval = 4.0f;
    static constexpr int kCompounds = 8;
    static constexpr int kEventCapacity = 10;
    static constexpr size_t kScriptSize = 20;
    static constexpr int32_t kNoRaceEvent = 6;
    static constexpr float kEmptyDistanceSquared = 999999.0f;
    static constexpr float kNoSpeedLimit = 99999.0f;
    // The speed-limit request that selects the session's pit-lane limit.
    static constexpr int32_t kPitLaneSpeedLimit = 18;

    enum Event : int32_t {
        kEventSessionStart = 0,
        kEventPitCheck = 1,
        kEventEnteredPitLane = 4,
        kEventLeftPitLane = 5,
        kEventPitBranch = 14,
        kEventPitWorkDone = 15,
        kEventRaceStatus = 16,
    };

    struct RaceEvent {
        int32_t lap = -1;
        int32_t event = kNoRaceEvent;
    };
    struct NearbyCar {
        Slot* other = nullptr;
        float lateralOffset = 0.0f;
        float distanceAhead = 0.0f;
        float lateralSpeed = 0.0f;
        float closingSpeed = 0.0f;
        float lineOffset = 0.0f;
        float speed = 0.0f;
        float distanceSquared = kEmptyDistanceSquared;
        Waypoint* waypoint = nullptr;
        int32_t trackingIndex = -1;
    };
    struct TrackingRecord {
        int32_t pathIndex = -1;
        int32_t inUse = 0;
        int32_t otherSlot = -1;
        int32_t state = 0;
        float holdTime = -999.0f;
        float engagement = 0.0f;
        int32_t spare = 0;
    };
    struct QueuedEvent {
        int32_t code = 0;
        int32_t argument = 0;
    };
    // The personality read from the driver script, saved as one block of 33 words.
    struct Script {
        float minRacingSkill = 0.9f;
        float steeringLock = 0.0f;
        float startPerformance = 0.0f;
        float startStalls = 0.0f;
        float qualifyingAbility = 8.0f;
        float raceAbility = 4.0f;
        float rainAbility = 4.0f;
        float passing = 88.0f;
        float crash = 2.4f;
        float composure = 0.01f;
        float paceSpread = 0.0f;
        float completedLaps = 95.0f;
        char name[kScriptSize] = "default.scp";
        float basePace = 0.0f;
        float trackAggression = 0.7f;
        int32_t randomChoice = 0;
        float corneringAdd = 1.5f;
        float corneringMult = 0.965f;
        float raceColdBrainMin = 1.0f;
        float raceColdBrainTime = 0.0f;
        float qualColdBrainMin = 1.0f;
        float qualColdBrainTime = 0.0f;
        float consistency = 2.0f;
        float tcGripThreshold = 0.7f;
        float tcThrottleFract = 1.2f;
        float tcResponse = 0.0f;
        float forwardLookMult = 1.0f;
        float passLatMult = 1.0f;
        float neckLatMult = 1.0f;
    };
    // The state of the current run, saved as one block of 38 words.
    struct RunState {
        float mistakeAmount = 0.0f;
        float trafficCounter = 0.0f;
        float highestOpponentAbility = 0.0f;
        int32_t drivingState = 0;
        int32_t spare1[4] = {};
        float distanceToPitSpot = 0.0f;
        float rightSteerLimit = 1.0f;
        float leftSteerLimit = -1.0f;
        int32_t spare2 = 0;
        float timeToLeaveGarage = 0.0f;
        float coldStartTime = 0.0f;
        float coldStartDuration = 0.0f;
        float coldStartMinimum = 0.0f;
        uint8_t coldStartActive = 0;
        float coldStartFactor = 0.0f;
        float speedLimit = kNoSpeedLimit;
        float currentPace = 0.0f;
        float constantSix = 6.0f;
        int32_t passingAllowed = 1;
        uint8_t keepLine = 0;
        int32_t pitRequest = 0;
        int32_t pathMode = 0;
        int32_t constantFifty = 50;
        int32_t trafficEngagements = 0;
        float launchRevTime1 = 0.0f;
        float launchRevTime2 = 0.0f;
        int32_t launchRevPhase = 0;
        uint8_t limited = 0;
        int32_t leftBlocked = 0;
        int32_t rightBlocked = 0;
        uint8_t resetTrackingRecords = 0;
        uint8_t trafficSeen = 0;
        float throttleCap = 1.0f;
        float rainFactor = 1.0f;
        float weavePeriod = 0.0f;
        float weaveAmplitude = 0.0f;
    };
    struct Stint {
        int32_t pitLap = 0;
        float fuel = 0.0f;
        int32_t count = 1;
        int32_t flags = 0;
    };
    // The pit strategy, saved as one block of 152 words.
    struct PitPlan {
        uint8_t pitWork = 0;
        int32_t stintCount = 0;
        int32_t defaultCompound = 0;
        Stint stints[kStints];
        int32_t currentStint = 0;
        int32_t spare1 = 0;
        float fuelPerLap = 0.0f;
        int32_t spare2 = 0;
        float startFuel = 0.0f;
    };

    Driver();
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    void SetOwner(Slot* slot);
    void SetId(int32_t id);
    int32_t GetId() const { return id_; }
    Vehicle& GetVehicle() { return vehicle_; }
    const Vehicle& GetVehicle() const { return vehicle_; }
    RaceStatus& GetRaceStatus() { return raceStatus_; }
    const RaceStatus& GetRaceStatus() const { return raceStatus_; }

    // ---- Resets ----
    void Restart(bool full);
    // With wait the car is sent out to wait for the field to close up behind it (the
    // safety car's deployment); the driver keeps the flag.
    void ResetForStart(bool wait = false);
    bool IsWaitingForField() const { return waitForField_ != 0; }
    void ResetTracking();
    // The traffic lists: no nearby cars, no tracking records.
    void ResetTraffic();
    // Finds the car's place on its paths again from where it stands.
    void RetrackPath();

    void LoadScript();
    void PostEvent(int32_t code, int32_t argument);

    // ---- The save record ----
    void SaveState(uint8_t* record) const;
    // False, with nothing applied, for a record this driver cannot hold.
    bool RestoreState(const uint8_t* record);

    // ---- Small operations ----
    void LimitTargetSpeed(float speed);
    void SetStopFlag(bool stop);
    bool IsStopped() const { return stopFlag_ != 0; }
    bool IsGo() const { return goFlag_ != 0; }
    void Go();
    void SetSpeedLimit(int32_t limit);
    void SetPathMode(int32_t mode);
    // Puts the driver on a path (0 track, 1 pit lane) with its path list cleared, so that
    // its next step searches from where the car is.
    void SetWaypointBranch(int32_t mode);
    void ForgetCar(const Slot* slot);
    int32_t GetRaceEvent(int32_t lap) const;
    int32_t GetLastStintLap() const;
    // The computer takes the car from the player.
    void OnHandedToComputer();
    // The slot's two pit-lane bytes.
    void ClearPitLaneBytes();

    // ---- The driving step (driver_step.cpp) ----
    // Driving states.
    enum DrivingState : int32_t {
        kDrive = 0,
        kSpun = 1,
        kRecovered = 2,
        kLeavingGarage = 3,
        kGarageRace = 4,
        kGarageOther = 5,
        kReversing = 6,
        kStopping = 7,
    };
    // Race-event codes.
    enum RaceEventCode : int32_t {
        kRaceEventEngine = 0,
        kRaceEventBrakes = 1,
        kRaceEventGearbox = 2,
        kRaceEventSuspension = 3,
        kRaceEventStall = 4,
        kRaceEventNoStart = 5,
    };
    // The 40 Hz step.
    void Update();
    void HandleEvents();
    void LoadRaceEvents();
    bool ApplyStartEvent();
    void NewStartReaction();
    void Review();
    void RaceBehaviour();
    void ApproachGridSpot(int32_t phase);
    void LeaveGarageForReconnaissance();
    // A one-by-one run starts now: timed by the race status, told by a host.
    void StartRun();

    // ---- Path tracking and the speed plan (driver_path.cpp) ----
    // False when no waypoint can be found.
    bool TrackPath();
    Waypoint* ChooseNextWaypoint(Waypoint* waypoint) const;
    void ClearPathList();
    // Drops every waypoint the driver holds (its path, its pit spot's, the one limiting its
    // speed and the ones of the cars near it): they die with the session's waypoints.
    void ForgetWaypoints();
    Waypoint* FindOwnWaypoint() const;
    float GetCornerSpeed(const Waypoint& waypoint) const;
    // How many times GetCornerSpeed has searched the car's cornering speed rather than
    // reusing the one it kept for the same waypoint and car.
    int64_t GetCornerSpeedSearches() const { return cornerSpeedSearches_; }
    float GetLapDistanceTo(const Driver& other) const;
    float GetPathDistanceTo(const Waypoint* waypoint) const;
    void PlanSpeed();

    // ---- Traffic and the racing line (driver_traffic.cpp) ----
    void ScanNearbyCars();
    void RunController();
    bool ShouldYield(Slot& other, float distance);
    // The entry's offsets and speeds along and across a waypoint's direction; with
    // ownPath set the waypoint is matched onto this driver's path first.
    void GetRelativeTo(NearbyCar& entry, bool ownPath);
    // This car's own speed along and across its heading.
    void GetOwnRelative(Vec3& velocity, float& speed) const;

    // ---- Steering, pedals and gears (driver_control.cpp) ----
    void SteerToLine();
    void ControlPedals();
    void SelectGear();
    void CheckStuck();
    void CheckSpin();
    // b - a brought once into -pi..pi.
    static float AngleDiff(float a, float b);

    // ---- Pit strategy (driver_pits.cpp) ----
    void PlanPitStrategy();
    void ReplanStints();
    void AdvanceStint();
    int32_t ChooseCompoundKind() const;
    // The compound class the driver wants for the weather, for its car's tyre items.
    int32_t GetWantedCompoundClass() const;
    int32_t GetCompoundIndexForWeather() const;
    int32_t SelectWeatherTyres();
    void DecideLapPitStop();
    // setFuel false leaves the fuel to the pit stop's refuelling (the stop at the box).
    void PrepareBoxStop(bool setFuel = true);
    // At the box: the work the car gets (its wanted-work bytes and fuel target); true
    // when the work is confirmed.
    bool DecidePitWork();
    // Whether this car's stop needs no work: its session is over.
    bool SkipsPitWork() const;
    // The stop at the box is over.
    void OnPitStopDone();
    bool HasFuelToFinish(float margin) const;
    float GetStrengthAdjustment() const;
    // Takes the car out of the running into its pit box (retired, stopped or parked).
    void EnterPitBox();
    // The car stands at its box for a pit stop: the stop's own states carry on, so the
    // service runs; only the starter request ends, as the engine is started again when the
    // service is over.
    void OnStoppedAtBox();
    bool IsSessionOver() const;
    // The laps the current session runs (a timed race by the track's lap-time estimate).
    static int32_t SessionLapCount();

    // The global values all drivers share: the start-phase flag and the count of drivers
    // making a mistake.
    static uint8_t GetStartPhaseFlag();
    static void SetStartPhaseFlag(bool on);
    static int32_t GetMistakeCount();
    static void SetMistakeCount(int32_t count);
    static void ResetShared();
    // The session's options from the profile's current game mode: refuelling at stops is
    // on when the mode uses fuel at all ("Fuel Consumption Multiplier" above 0).
    static void LoadSessionOptions();

    // Readouts of the driving state.
    float GetSteering() const { return steering_; }
    float GetThrottle() const { return throttle_; }
    float GetBrake() const { return brake_; }
    void SetPedals(float throttle, float brake)
    {
        throttle_ = throttleCopy_ = throttle;
        brake_ = brake;
    }
    float GetSpeed() const { return speed_; }
    int32_t GetLookAheadLevel() const { return lookAheadLevel_; }
    float GetSpeedRatio() const { return speedRatio_; }
    int32_t GetPassedStartLine() const { return passedStartLine_; }
    float GetCurrentLateralOffset() const { return lateralOffset_; }
    float GetTargetOffset() const { return targetOffset_; }
    float GetColdStartFactor() const { return run.coldStartFactor; }
    bool IsOnLine() const { return onLine_ != 0; }
    bool WasPathRefound() const { return pathRefound_ != 0; }
    int32_t GetStartHoldMode() const { return startHoldMode_; }
    void SetStartHoldMode(int32_t mode) { startHoldMode_ = mode; }
    float GetTrackEdge(int side) const { return trackEdges_[side == 1 ? 1 : 0]; }
    float GetCorridorBound(int side) const { return nearCorridor_[side == 1 ? 1 : 0]; }
    int32_t GetStuckCounter() const { return stuckCounter_; }
    float GetTractionIndicator() const { return tcIndicator_; }
    void SetTargetSpeedCap(float cap) { targetSpeedCap_ = cap; }
    // The session time the step runs at; Update takes it from the session clock.
    void SetStepTime(float time) { stepTime_ = time; }
    float GetLimitingSpeed() const { return limitingSpeed_; }
    void SetGoFlag(bool go) { goFlag_ = go ? 1 : 0; }
    void SetPitSpotApproach(bool on) { pitSpotApproach_ = on ? 1 : 0; }
    bool IsOnPitSpotApproach() const { return pitSpotApproach_ != 0; }
    // Set on every car when a full-course caution ends.
    void SetCautionEnded(bool ended) { cautionEnded_ = ended ? 1 : 0; }
    bool HasCautionEnded() const { return cautionEnded_ != 0; }
    void SetTractionHold(bool on) { tcHold_ = on ? 1 : 0; }
    void SetWetnessFactor(float f) { wetnessFactor_ = f; }
    void SetPitLaneSpeedRule(int32_t mode, int32_t rule)
    {
        pitLaneMode_ = mode;
        pitLaneSpeedRule_ = rule;
    }
    void SetStuckCheck(float time)
    {
        stuckCheckTime_ = time;
        stuckCheckPosition_ = vehicle_.GetPosition();
    }
    // The timing of the driving step's three stages, summed over the steps since the
    // last reset (the benchmark reads them).
    struct StageTimes {
        int64_t pathAndPlan = 0;
        int64_t traffic = 0;
        int64_t control = 0;
        int64_t total = 0;
        int64_t calls = 0;
        // Each step's whole time, while there is room (the caller's buffer).
        int64_t* samples = nullptr;
        int64_t sampleCapacity = 0;
        int64_t sampleCount = 0;
    };
    static void EnableStageTiming(bool on);
    static StageTimes& GetStageTimes();

    float GetTargetSpeedCap() const { return targetSpeedCap_; }
    float GetContinuousLapDistance() const { return continuousLapDistance_; }
    int32_t GetEventCapacity() const { return eventCapacity_; }
    int32_t GetQueuedEventCount() const { return lastEvent_ + 1; }
    // How many events of a code (0..kCountedEventCodes - 1) the driver was sent.
    static constexpr int kCountedEventCodes = 32;
    int32_t GetReceivedEventCount(int32_t code) const
    {
        return code >= 0 && code < kCountedEventCodes ? receivedEvents_[code] : 0;
    }
    float GetNextPitCheckTime() const { return nextPitCheckTime_; }
    bool GetReplanFlag() const { return replan_ != 0; }
    Waypoint* GetPitSpotWaypoint() const { return pitSpotWaypoint_; }
    // The box partner and the box's waypoint, looked up again: the restart looks them up
    // before a car on the grid has been given its box.
    void FindPitBox()
    {
        FindPitPartner();
        FindPitSpotWaypoint();
    }
    int32_t GetPitSpotNumber() const { return pitSpotNumber_; }
    const Slot* GetPitPartner() const { return pitPartner_; }
    const Slot* GetCarToLetBy() const { return carToLetBy_; }
    void SetCarToLetBy(Slot* slot) { carToLetBy_ = slot; }
    void SetPitPartner(Slot* slot) { pitPartner_ = slot; }
    bool IsParkedInPitBox() const { return parkedInPitBox_ != 0; }
    void SetParkedInPitBox(bool parked) { parkedInPitBox_ = parked ? 1 : 0; }
    float GetPreferredLineOffset() const { return preferredLineOffset_; }
    void SetPreferredLineOffset(float offset) { preferredLineOffset_ = offset; }
    float GetForcedLineOffset() const { return forcedLineOffset_; }
    void SetForcedLineOffset(float offset) { forcedLineOffset_ = offset; }
    const NearbyCar& GetNearbyCar(int i) const { return nearby_[i]; }
    const TrackingRecord& GetTrackingRecord(int i) const { return tracking_[i]; }
    float GetStartReaction() const { return startReaction_; }
    float GetDistanceFromStart() const { return distanceFromStart_; }
    float GetNextReviewTime() const { return nextReviewTime_; }
    uint8_t GetPitLaneByte(int i) const { return pitLaneBytes_[i == 1 ? 1 : 0]; }
    void SetPitLaneByte(int i, uint8_t value) { pitLaneBytes_[i == 1 ? 1 : 0] = value; }
    const int32_t* GetCompounds() const { return compounds_; }

    RaceEvent raceEvents[kRaceEvents];
    float failureTime = 0.0f;
    float restartDriveTime = FLT_MAX;
    Script script;
    RunState run;
    PitPlan pitPlan;
    Waypoint* path[kPathLength] = {};
    float plannedSpeeds[kPathLength] = {};

    // The global option that keeps the computer drivers from starting cold.
    static void SetColdStartOff(bool off);

private:
    void ClearEvents();
    void ApplyEventBeforeQueueing(int32_t code);
    void FindPitPartner();
    void FindPitSpotWaypoint();
    void ResetLineOffsets();
    float SessionTime() const;

    // Identity and owned parts.
    Slot* owner_ = nullptr;
    int32_t id_ = -1;
    int32_t pitSpotNumber_ = -1;
    Vehicle vehicle_;
    RaceStatus raceStatus_;

    // Events and scheduling.
    float nextPitCheckTime_ = FLT_MAX;
    uint8_t replan_ = 0;
    uint8_t pitBranchRequest_ = 0;

    // Traffic.
    NearbyCar nearby_[kNearbyCars];
    TrackingRecord tracking_[kNearbyCars];

    // Path tracking.
    Waypoint* pitSpotWaypoint_ = nullptr;
    Waypoint* limitingWaypoint_ = nullptr;
    float limitingSpeed_ = 9999.0f;
    float minimumMargin_ = 9999.0f;
    float nextReviewTime_ = 0.0f;

    // Racing line.
    float targetOffset_ = 0.0f;
    float unclampedTargetOffset_ = 0.0f;
    float lineBaseOffset_ = 0.0f;
    float currentOffset_ = 0.0f;
    float smoothingTime_ = 0.0f;
    float smoothedTarget_ = 0.0f;
    float lastJump_ = 0.0f;
    float nearCorridor_[2] = {};
    float farCorridor_[2] = {};
    int32_t pitLaneMode_ = 0;
    int32_t pitLaneSpeedRule_ = 0;
    uint8_t parkedInPitBox_ = 0;
    uint8_t cautionEnded_ = 0;
    uint8_t waitForField_ = 0;
    float trackEdges_[2] = {};
    float freeRoom_ = 0.0f;
    float preferredLineOffset_ = 0.0f;
    float forcedLineOffset_ = 0.0f;
    float lateralOffset_ = 0.0f;
    float steering_ = 0.0f;
    float spareFloat_ = 0.0f;
    float throttle_ = 0.0f;
    float throttleCopy_ = 0.0f;
    float brake_ = 1.0f;
    int32_t pitSpotApproach_ = 0;
    float speed_ = 0.0f;
    float speedRatio_ = 1.0f;
    float startReaction_ = 0.0f;
    int32_t lastRacePhase_ = 0;
    float waypointLapDistance_ = 0.0f;
    float continuousLapDistance_ = 0.0f;
    int32_t passedStartLine_ = 0;
    uint8_t onLine_ = 1;
    float gridWalkTimer_ = -1.0f;
    float formationWeaveTimer_ = 0.0f;
    float lateralOverride_ = FLT_MAX;
    float previousLateralOverride_ = FLT_MAX;
    float weaveOffset_ = 0.0f;
    float weaveGap_ = 0.0f;
    float nextWeaveChange_ = 0.0f;
    float paceFactor_ = 1.0f;
    float gripReading_ = 1.0f;
    int32_t lookAheadLevel_ = 0;
    int32_t tcHold_ = 0;
    float timers_[4] = {};
    float stepTime_ = 0.0f;
    float distanceFromStart_ = 0.0f;
    float targetSpeedCap_ = FLT_MAX;
    uint8_t pathRefound_ = 1;
    float heading_[3] = {0.0f, 0.0f, 1.0f};
    float lastPathPosition_[3] = {};
    float lookAheadDistance_ = 0.0f;

    // The car's cornering speed at the waypoints the plan reads. The plan reads the same
    // waypoints ahead on every step, and the search for a waypoint's speed cost more than
    // the rest of the plan; its answer depends only on the waypoint's curvatures and
    // gravity and on the car's mass, downforce and performance tables (which change only
    // with a new count of their builds). An entry holds the waypoint's values it was
    // searched for, compared bit for bit; every entry is dropped when the car's are no
    // longer those it was searched with.
    struct CornerSpeedEntry {
        float waypoint[5] = {}; // vertical curvature, gravity x, y, z, lateral curvature
        float speed = 0.0f;
        bool known = false;
    };
    static constexpr int kCornerSpeedEntries = 64;
    mutable CornerSpeedEntry cornerSpeeds_[kCornerSpeedEntries];
    mutable int64_t cornerSpeedTableBuilds_ = -1;
    mutable float cornerSpeedCar_[2] = {}; // mass, downforce coefficient
    mutable int64_t cornerSpeedSearches_ = 0;

    // The event queue.
    std::unique_ptr<QueuedEvent[]> events_;
    int32_t eventCapacity_ = 0;
    int32_t lastEvent_ = -1;
    int32_t receivedEvents_[kCountedEventCodes] = {};
    bool handlingEvents_ = false;

    int32_t sideToKeep_ = 0;
    int32_t yieldCountdown_ = 0;
    float yieldDistance_ = 0.0f;

    // After the pit plan.
    uint8_t goFlag_ = 0;
    Slot* pitPartner_ = nullptr;
    Slot* carToLetBy_ = nullptr;
    int32_t compounds_[kCompounds] = {};
    float wetnessFactor_ = 1.0f;
    float minPitSpotDistanceSquared_ = 0.0f;
    uint8_t stopFlag_ = 0;
    uint8_t pitLaneBytes_[2] = {};

    // Driving-step state.
    void WriteControls();
    void ParkAtPitSpot();
    float PitLaneLimit() const;
    bool IsComputerDriven() const;
    static bool InRace();
    static bool FuelUsageIsOn();
    // The engine has lost power to a failure that has not killed it yet.
    bool EngineAiling() const;
    int32_t startHoldMode_ = 0;
    int32_t stuckCounter_ = 0;
    float stuckCheckTime_ = 0.0f;
    Vec3 stuckCheckPosition_;
    float tcIndicator_ = 0.0f;
    float lowerLimit_ = 0.0f;
    float upperLimit_ = 0.0f;
    float roomShare_[2] = {1.0f, 1.0f};
    float blipPhaseEnd_ = 0.0f;
    float blipPhaseStart_ = 0.0f;
    int32_t blipRising_ = 1;
    float lastGarageTry_ = -1e9f;
    float garageExitDelay_ = -1.0f;
    // Set once a car of a standing formation has left its grid spot, so that it stops on
    // the spot when it comes back round and not as it pulls away.
    uint8_t leftGridSpot_ = 0;
    float formationTimer_ = 0.0f;
    uint8_t previousOverrideSet_ = 0;
    float heldDistance_ = 0.0f;
};

} // namespace tarn
