#pragma once
// The rest of a session computed instead of driven: when the player skips ahead from the
// race-grid screen, every other driver's remaining laps are drawn from a reference lap
// time, the driver's ability, a random spread, the car's comparative time and its
// ballast; laps end inside fixed steps of the session clock, the field is re-ordered,
// incidents and mechanical failures are rolled and the drivers are finished when the
// session ends. The results land in each slot's race status, where the standings take
// them.
//
// The caller makes a simulator for one run, calls Step until it returns false (the menus
// are pumped between the calls) and drops it.
#include <cstdint>

namespace tarn {

class Slot;

class SessionSimulator {
public:
    static constexpr int kSlots = 104;
    // A lap time that has not been drawn.
    static constexpr float kNoLapTime = -1.0f;
    static constexpr float kDefaultReferenceLapTime = 600.0f;

    // What CheckIncident finds at the end of a lap.
    enum Incident : int { kNoIncident = 0, kAccident = 1, kBreakdown = 2 };

    SessionSimulator() { Reset(); }

    // Back to the values of a simulator that has not begun.
    void Reset();
    // One step of the run; sessionLength is the steward's session end minus its start.
    // The done flag is left as it is. True while the run goes on; a session that has
    // neither a lap count nor a length is refused (false, with a trace line, nothing run).
    bool Step(bool* done, float sessionLength);

    // The first step's work: draws the reference lap time and completes every car's lap
    // in progress. finishNow finishes each car at the end of that lap.
    void Begin(float endTime, bool finishNow);
    // The reference lap time from the best laps driven so far, or from the track's
    // listed lap times slowed by the opponent skill.
    void ComputeReferenceLapTime(int sessionKind, const char* raceId, float skill);
    // One lap of the slot's car on a reference lap time. Draws twice from Rand.
    float DrawLapTime(int slot, float reference) const;
    // What happened on the lap the slot has just completed. May draw uniform numbers.
    int CheckIncident(int slot) const;
    // Moves the slot up the running order past every driver it now beats.
    void UpdatePosition(int slot);
    // Completes every car's lap in progress and finishes every car still running; the
    // session counts and both message pools are emptied.
    void FinishSession();

    // The retirement cause of a breakdown for a uniform number u (causes of the race
    // status: 1 engine ... 9 fuel, 0 unnamed); an accident is kCauseAccident.
    static int8_t BreakdownCause(float u);
    static constexpr int8_t kCauseAccident = 6;

    // ---- Readouts ----
    float GetLapTime(int slot) const { return lapTime_[slot]; }
    float GetTimeIntoLap(int slot) const { return timeIntoLap_[slot]; }
    float GetFailureFactor() const { return failureFactor_; }
    float GetSkill() const { return skill_; }
    float GetReferenceLapTime() const { return referenceLapTime_; }
    float GetStepLength() const { return step_; }
    float GetClock() const { return clock_; }
    float GetEndTime() const { return endTime_; }
    int32_t GetTargetLaps() const { return targetLaps_; }
    int32_t GetSessionKind() const { return sessionKind_; }
    bool AreIncidentsOn() const { return incidentsOn_; }
    bool AreFailuresOn() const { return failuresOn_; }
    bool HasBegun() const { return begun_; }

    // The session values the steps read from the session; set by Step, and by tests
    // that call the single steps.
    void SetTargetLaps(int32_t laps) { targetLaps_ = laps; }
    void SetSessionKind(int32_t kind) { sessionKind_ = kind; }
    void SetIncidentsOn(bool on) { incidentsOn_ = on; }
    void SetFailures(bool on, float factor)
    {
        failuresOn_ = on;
        failureFactor_ = factor;
    }
    void SetClock(float clock) { clock_ = clock; }

private:
    bool IsRace() const;
    // Whether the slot is simulated in this run at all, and whether it still has laps to
    // run (the target, and outside races its practice run).
    static bool TakesPart(const Slot& slot);
    bool HasLapsToRun(const Slot& slot) const;
    float Ability(const Slot& slot) const;
    // The car's comparative-time factor; looked up once per run when the run begins.
    float CarFactor(int slot) const;
    static float LookUpCarFactor(const Slot& slot);
    // A lap completed at raceTime: laps, race time, best laps and the lap's end.
    void CompleteLap(int slot, float raceTime);
    void Retire(int slot, int8_t cause);
    // The end time a run begins with: the session length handed in, or the scheduled
    // length of a timed race that has not started; 0 when there is none.
    float ScheduledEndTime(bool raceBeforeGreen, float sessionLength) const;
    // The steward's race-quarter record of every slot at the session clock.
    static void RecordRaceQuarters();

    float lapTime_[kSlots];
    float timeIntoLap_[kSlots];
    float failureFactor_ = 1.0f;
    float skill_ = 1.0f;
    float referenceLapTime_ = kDefaultReferenceLapTime;
    float step_ = 10.0f;
    float clock_ = 0.0f;
    float endTime_ = 0.0f;
    int32_t targetLaps_ = 10;
    int32_t sessionKind_ = 3;
    bool incidentsOn_ = true;
    bool failuresOn_ = true;
    bool begun_ = false;

    float carFactor_[kSlots];
    bool carFactorsKnown_ = false;
};

} // namespace tarn
