#pragma once
// How one car stands in the session: laps and lap section, lap and sector times with
// their bests, the per-lap history, positions, points, the finish status and the working
// fields of the race rules. Changes that every node must agree on reach it through
// race-control notices, applied the same way on every node.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

class Slot;
struct Waypoint;
struct cubeCollisionHit;
struct SlotResults;

class RaceStatus {
public:
    static constexpr float kNone = 3.4028235e38f;
    static constexpr int kMaxPenalties = 10;
    static constexpr int kStintLaps = 10;
    static constexpr int kQuarters = 4;
    static constexpr int kMaxLapEntries = 333;
    static constexpr size_t kBlockSize = 220;
    static constexpr int kMaxPlaces = 104;
    // A running order carries three best-lap floats before its slot bytes.
    static constexpr int kRaceOrderTimesSize = 12;

    enum FinishStatus : int32_t { kRunning = 0, kFinished = 1, kRetired = 2, kDisqualified = 3 };
    // The car's own phases beyond the race phases.
    static constexpr int32_t kCarPhaseReleased = 9;
    static constexpr int32_t kCarPhaseCaution = 10;

    struct Penalty {
        int32_t lapsToServe = 0;
        int32_t seconds = 0;
    };
    // One car in a points-ordered grid.
    struct PointsRecord {
        int32_t slot = 0;
        float race1 = 0.0f;
        float race2 = 0.0f;
    };

    RaceStatus();

    void SetOwner(Slot* slot, int32_t id);

    // ---- Life cycle ----
    void Reset();
    void RestartSession();
    void ResetForInit();
    void ResetForStart();
    void SetOutLap();
    void ResetBestTimes();
    void ResetSplits();

    // ---- Positions and points ----
    void SetCaution(bool on);
    void SetPosition(int32_t newPosition, bool award);
    void ApplyGridPosition() { SetPosition(gridPosition, false); }
    void KeepSessionResult();
    int32_t RecordQuarter(int32_t quarter);
    void SetRacePoints(int race, float points);
    float GetRacePoints(int race) const;
    float GetTotalPoints() const { return racePoints[0] + racePoints[1]; }
    static bool ComparePoints(const PointsRecord& a, const PointsRecord& b);
    void Finish();
    void UpdateRepairCredit();

    // ---- The lap arrays ----
    float GetLapStartTime(int lap) const;
    float GetLapTime(int index) const;
    void SetLapStartTime(int lap, float time);
    void SetLapTime(int index, float time);
    void StartLap(float time);
    float GetLapStartAt(float time) const;
    int GetLapIndexAt(float time) const;
    void NoteStintLap();
    // A computer driver's car was parked in its garage for the rest of the session.
    void OnParkedInGarage();
    int GetLapArraySize() const { return static_cast<int>(lapStartTimes.size()); }
    // The laps the car has begun: those completed, and the one it is on once it has crossed
    // the line. A crossing with the lap validity at 0 (the start of a race, an out lap)
    // begins a lap without completing one, so a car that has made it is a lap on from one
    // still short of the line, though both have completed the same number; gaps measured
    // from the line count in these.
    int32_t GetLapsBegun() const { return laps + (lapValidity != 0 ? 1 : 0); }

    static const char* GetRetirementReasonName(int32_t reason);

    // ---- Saved games ----
    void SaveBlock(uint8_t* block) const;
    // False, with nothing applied, for a block whose values this record cannot hold.
    bool RestoreBlock(const uint8_t* block);

    // Whether the race rules of that strictness judge this car now.
    bool RulesApply(int32_t level) const;

    // ---- Race-control notices ----
    // The running order: three best-lap floats, then one slot byte per place.
    static bool ApplyRaceOrder(const uint8_t* payload, int length);
    // The grid order for clients: one slot byte per grid place.
    static bool ApplyGridOrder(const uint8_t* payload, int length);
    // Every slot's result as the season's standings read it.
    static SlotResults TakeSeasonResults();
    void ApplyRetirement(bool retire, int8_t reason);
    void ApplyDisqualification();

    // ---- Lap timing (racestatus_timing.cpp) ----
    // Timing lines: 0 the finish, 1 and 2 the sector lines, 3 a one-by-one run's start.
    static constexpr int32_t kFinishLine = 0;
    static constexpr int32_t kStartLine = 3;
    // The payload of a crossing notice: segment time, line id, laps before the crossing.
    static constexpr int kCrossingPayloadSize = 8;
    // The engine's report that one of the car's collision points passed a timing line
    // (the hit record names the line's instance, the point and where it crossed).
    void OnTimingLine(const cubeCollisionHit& hit);
    // Applies one crossing: segment time T (-1 untimed), crossing time C, line, laps
    // before it.
    void OnLineCrossing(float segmentTime, float crossingTime, int32_t line, int32_t lapsBefore);
    // Another node's crossing notice, checked for its sender and payload already.
    void OnCrossingNotice(float segmentTime, float crossingTime, int32_t line, int32_t lapsBefore);

    // ---- Race rules and penalties (racestatus_rules.cpp) ----
    void Warn(const char* first, const char* second);
    void IssueStopGo(const char* reason, int8_t seconds);
    void OnPenaltyAdded(int8_t seconds);
    // Sends the served notice and returns the first entry's seconds (the hold time).
    int32_t ServePenalty();
    void OnPenaltyServed();
    bool HasPendingPenalty() const { return penaltyCount > 0; }
    // The caller sets the retirement reason first.
    void Retire(bool retire);
    void Disqualify(const char* reason);
    void OnPitLaneEntry();
    // At the green light with falseStartMode, else the lined-up test; true when the car
    // stands correctly.
    bool CheckFalseStart(bool falseStartMode, bool showText);
    // The local driver's conduct at each 0.025 s step: pit-lane speed, cuts, wrong way,
    // then the blue flags.
    void CheckConduct(float timeStep);
    // The car's start at the green light, as this node reports it to the others.
    void ReportStart(float time);

    // ---- Blue flags and following (racestatus_flags.cpp) ----
    enum FollowMode : int {
        kFollowContinuous = 0,
        kFollowGreen = 1,
        kFollowFinish = 2,
        kFollowPitEntry = 3,
        kFollowSafetyCar = 4,
    };
    void CheckBlueFlags(float timeStep);
    void CheckFollowing(float timeStep, int mode);
    void CheckCautionFollowing(float timeStep);
    // The formation lap's following rule of a car that is not computer-driven.
    void CheckFormationFollowing(float timeStep);
    // False when the car has just been penalised for passing the safety car.
    bool CheckSafetyCarPass();
    void PenalizePassing(const char* reason);
    void NoteFollowTarget(int32_t slot);
    // The last "stay behind" text composed for the driver.
    const std::string& GetFollowText() const { return followText; }

    Slot* owner = nullptr;
    int32_t slotId = -1;
    int32_t carPhase = 5;
    int32_t laps = 0;
    int32_t lapSection = 2;
    float orderLapDistance = 0.0f;
    float lapDistance = 0.0f;
    float lastLapTime = -1.0f;
    float lastSplit1 = -1.0f;
    float lastSplit2 = -1.0f;
    int32_t gridPosition = -1;
    float qualifyingTime = -1.0f;
    int32_t position = -1;
    int32_t classPosition = -1;
    int32_t raceQuarterReached = 0;
    int32_t quarterPositions[kQuarters] = {-1, -1, -1, -1};
    int32_t quarterClassPositions[kQuarters] = {-1, -1, -1, -1};
    int32_t startLaps = 0;
    float racePoints[2] = {0.0f, 0.0f};
    int32_t finishStatus = kRunning;
    int32_t retirementReason = 0;
    // How often the car was found stranded by its stuck test and taken off the track.
    int32_t strandedCount = 0;
    void OnStranded() { ++strandedCount; }
    int32_t penaltyCount = 0;
    Penalty penalties[kMaxPenalties];
    int32_t lapValidity = 0;
    float lapStartTime = 0.0f;
    float bestLap = -1.0f;
    float bestSplit1 = -1.0f;
    float bestSplit2 = -1.0f;
    float bestLapTimes[3] = {-1.0f, -1.0f, -1.0f};
    float bestLapStartTime = -1.0f;
    float raceTime = 0.0f;
    float personalBest = -1.0f;
    uint8_t ghostComparison = 0;
    float oneByOneTime = kNone;
    std::vector<float> lapStartTimes;
    std::vector<float> lapTimes;
    std::vector<uint8_t> lapPositions;
    int32_t lapsLed = 0;
    Slot* carAhead = nullptr;
    Slot* carBehind = nullptr;
    float totalFines = 0.0f;
    uint8_t inPit = 0;
    float pitSpeedingExcess = 0.0f;
    float wrongWayDistance = 0.0f;
    uint8_t cutFlag = 0;
    int32_t cutLaps = 0;
    int32_t cutPosition = -1;
    int32_t cutPath = -1;
    float cutReferenceTime = 0.0f;
    float offTrackTime = 0.0f;
    float cutMinHeadingCos = 0.0f;
    int32_t cutCount = 0;
    int32_t cautionCrossings = 0;
    // The pit lane's exits this session, and where the car rejoined at the last one: -1
    // serviced and ahead of the pit exit, else 0.
    int32_t pitStops = 0;
    int32_t rejoinMarker = 0;
    uint8_t passingFlagged = 0;
    uint8_t cautionEligible = 1;
    float slowTimer = 0.0f;
    float gapAtSlowStart = 0.0f;
    float lastGap = 0.0f;
    int32_t followedSlot = 2147483647;
    float targetChangeTime = -kNone;
    int32_t lastFormationTarget = -2;
    float lastPenaltyTime = -kNone;
    uint8_t safetyCarPassFlagged = 0;
    uint8_t blueFlagShown = 0;
    int32_t blueCar = -1;
    float blueTimer = 0.0f;
    uint8_t blueWarnings[2] = {0, 0};
    int32_t stintLaps[kStintLaps] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    float startDelay = 0.0f;
    // A one-by-one run's gap at its last split to the fastest other car there; none
    // without one.
    float splitGap = kNone;
    std::string followText;

private:
    // Race control's texts: shown for 5 s in the type's own colour.
    static constexpr float kMessageSeconds = 5.0f;
    static void PostMessage(const char* text, int type);
    // The dictionary hands out one buffer; a text built of several translations keeps
    // each in its own string.
    static std::string Translated(const char* id);
    static bool InRaceSession();
    // How far the car is outside the track's edges at waypoint w (negative inside).
    float DistanceOffTrack(const Waypoint& w) const;
    bool IsLocalHuman() const;
    int32_t GetController() const;
    void CountDownPenalties();
    void CompareWithGhost(float segmentTime, float crossingTime);
    // The quarter points of a line crossing at a class position in a quarter: told to the
    // player when the leader's crossing earns points, and the player's own points.
    void AnnounceQuarterPoints(int32_t classPosition, int32_t quarter) const;
    void QueueNotice(int type, int length, const uint8_t* payload);
    void CountLapsLed();
    // The conduct rules' working fields: the pit lane, wrong way and track cuts.
    void ClearConductFields();
    bool IsRecordedLap(int index) const;
    float AwardedPoints() const;
    void ClearPoints();
};

} // namespace tarn
