// The computer driver's step, 40 times per simulated second for every active slot: the
// start procedure, the garage, the scheduled reviews (pace, mistakes, retirements), the
// season's race events and the controllers of the path, traffic and control layers,
// whose result the car receives. Human-driven cars are path-tracked here too.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "App/Source/Frame/game.h"
#include "App/Source/Pit/garagetraffic.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/driver.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "Framework/ConfigTree.h"
#include "Framework/Random.h"
#include "Framework/Trace.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

// One fortieth of a second. Timers counted down by hand, such as startReaction_ and
// formationTimer_, lose this much per step, so it has to match the real step rate or they would
// run fast or slow.
constexpr float kStepLength = 0.025f;
constexpr float kReviewInterval = 4.0f;
constexpr float kPitCheckAhead = 2.0f;
constexpr float kNoCap = 999999.0f;
// Shortest span, in seconds, over which a failure of the current lap is spread. It takes over
// while the last lap time is shorter than this, and keeps the modulo that draws the moment away
// from zero.
constexpr float kFailureWindow = 40.0f;
// 32 samples at 0.05 spacing reach sin(1.55), just short of the peak at about 1.57, so the held
// curve only rises.
constexpr int kBlipSamples = 32;
// The grid approach: within this reach of its spot the grid walk slows the car, within
// the lane distance it keeps between the rows behind, and within the straight aim of the
// spot it steers at the spot itself.
constexpr float kGridWalkReach = 80.0f;
constexpr float kGridWalkLane = 30.0f;
constexpr float kGridAimStraight = 15.0f;
// A car leaving its garage for the reconnaissance waits up to this long more than its
// start reaction says, and tries again after this long when it could not go.
constexpr float kGarageExitSpread = 5.0f;
constexpr float kGarageRetry = 10.0f;

// The start-phase flag and the count of drivers in a mistake belong to the whole field.
uint8_t gStartPhase = 0;
// Counted up when Review starts a mistake and down when that mistake has run its course; the
// chance of a new mistake falls as it grows.
int32_t gMistakes = 0;

bool gStageTiming = false;
Driver::StageTimes gStageTimes;

// Pairs the text of a configured race event with its event code. The match is exact, including
// case and spaces, and several texts may share one code.
struct RaceEventName {
    const char* value;
    int32_t event;
};
constexpr RaceEventName kRaceEventNames[] = {
    {"Stall", Driver::kRaceEventStall},         {"Stall - DNS", Driver::kRaceEventNoStart},
    {"DNS", Driver::kRaceEventNoStart},         {"Suspension", Driver::kRaceEventSuspension},
    {"Brakes", Driver::kRaceEventBrakes},       {"Engine", Driver::kRaceEventEngine},
    {"Gearbox", Driver::kRaceEventGearbox},
};

// The engine blip of the countdown follows a sine held as samples of sin(0.05 k).
float BlipCurve(float x)
{
    // Built once, on the first call, and shared by the calls after it.
    static const auto table = [] {
        struct Table {
            float v[kBlipSamples];
        } t{};
        for (int k = 0; k < kBlipSamples; ++k)
            t.v[k] = std::sin(0.05f * static_cast<float>(k));
        return t;
    }();
    // Inputs outside the table take its first or last sample, so callers may pass negative or
    // large values. For example x = 0.52 gives k = 10 and returns sin(0.5), about 0.48.
    const int k = std::clamp(static_cast<int>(x / 0.05f), 0, kBlipSamples - 1);
    return table.v[k];
}

int64_t DriverStepNow()
{
    // The steady clock does not jump when the system time is set, so differences between two
    // readings stay usable as durations.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Times a stage of the step into one of the sums when the benchmark asks for it.
class StageTimer {
public:
    // Whether to time is settled here once: a null sum_ makes the destructor do nothing, even if
    // timing is switched on while the stage runs.
    explicit StageTimer(int64_t& sum) : sum_(gStageTiming ? &sum : nullptr), start_(sum_ ? DriverStepNow() : 0) {}
    ~StageTimer()
    {
        if (sum_)
            *sum_ += DriverStepNow() - start_;
    }
    StageTimer(const StageTimer&) = delete;
    StageTimer& operator=(const StageTimer&) = delete;

private:
    // Has to be declared before start_: members are initialised in declaration order, and the
    // initialiser of start_ reads sum_.
    int64_t* sum_;
    int64_t start_;
};

// Times a whole step: its sum, its count and one sample per step.
class StepTimer {
public:
    StepTimer() : start_(gStageTiming ? DriverStepNow() : 0) {}
    ~StepTimer()
    {
        if (!gStageTiming)
            return;
        const int64_t spent = DriverStepNow() - start_;
        Driver::StageTimes& t = gStageTimes;
        t.total += spent;
        ++t.calls;
        // A full or absent sample buffer stops the sampling only; the total and the call count go
        // on.
        if (t.samples && t.sampleCount < t.sampleCapacity)
            t.samples[t.sampleCount++] = spent;
    }
    StepTimer(const StepTimer&) = delete;
    StepTimer& operator=(const StepTimer&) = delete;

private:
    int64_t start_;
};

} // namespace

uint8_t Driver::GetStartPhaseFlag() { return gStartPhase; }
void Driver::SetStartPhaseFlag(bool on) { gStartPhase = on ? 1 : 0; }
int32_t Driver::GetMistakeCount() { return gMistakes; }
void Driver::SetMistakeCount(int32_t count) { gMistakes = count; }
// Puts the driver options back to their defaults as well, so LoadSessionOptions has to run after
// this, or its refuelling setting is lost.
void Driver::ResetShared()
{
    gStartPhase = 0;
    gMistakes = 0;
    gStageTiming = false;
    gStageTimes = StageTimes{};
    gDriverOptions = DriverOptions{};
}
void Driver::LoadSessionOptions() { gDriverOptions.refuelling = FuelUsageIsOn() ? 1 : 0; }
void Driver::EnableStageTiming(bool on) { gStageTiming = on; }
Driver::StageTimes& Driver::GetStageTimes() { return gStageTimes; }

bool Driver::InRace()
{
    const int32_t session = gGame.GetSessionType();
    return IsRaceSession(session);
}

void Driver::WriteControls()
{
    vehicle_.SetControls(throttle_, steering_, brake_);
    // Dropped with each hand-over of the controls, so a car to let by has to be named anew for a
    // later step.
    carToLetBy_ = nullptr;
}

void Driver::NewStartReaction()
{
    const float strength = static_cast<float>(gPlayerFile[pf::AIDriverStrength].Get());
    // A stronger driver reacts sooner. A draw of 0.5 at strength 80 gives 0.225 - 0.08 = 0.145 s,
    // which the start hold counts down in six steps.
    startReaction_ = (gRandomSource.NextUniform() * 0.15f + 0.15f) - strength / 100.0f * 0.1f;
}

void Driver::LoadRaceEvents()
{
    // Cleared before any early return, so a car without events of its own does not keep those of
    // an earlier race.
    for (RaceEvent& e : raceEvents)
        e = RaceEvent{};
    if (!InRace() || gDriverOptions.raceEvents != 2 || !owner_)
        return;
    const ConfigNode* race = RaceSetup::GetSeasonRaceEntry(nullptr);
    const ConfigNode* events = race ? race->FindChild("RaceEvents") : nullptr;
    const char* name = owner_->GetDriver(owner_->GetCurrentDriver()).name;
    // The events are filed under the driver's name; a driver with an empty name gets none.
    const ConfigNode* mine = events && name[0] ? events->FindChild(name) : nullptr;
    if (!mine)
        return;
    int filled = 0;
    for (int i = 0;; ++i) {
        const ConfigNode* child = mine->GetChild(i);
        if (!child)
            break;
        if (filled == kRaceEvents) {
            TRACE(1, "RaceEvents of %s: more than %d events, \"%s\" and the rest ignored", name, kRaceEvents,
                  child->GetName());
            break;
        }
        // The place is taken before the text is matched: an unknown text still uses up one of the
        // kRaceEvents entries and leaves it at its defaults.
        RaceEvent& entry = raceEvents[filled++];
        char* end = nullptr;
        // The node's name is the lap and its value the event, so a node "12" with the value
        // "Engine" becomes lap 12. A name that does not begin with a number reads as lap 0.
        const long lap = std::strtol(child->GetName(), &end, 10);
        entry = RaceEvent{};
        for (const RaceEventName& known : kRaceEventNames)
            if (std::strcmp(child->GetValue(), known.value) == 0) {
                entry.lap = static_cast<int32_t>(lap);
                entry.event = known.event;
            }
    }
}

// Returns true only when the car has been taken out before the start, which tells HandleEvents to
// skip its formation preparation. A stalling car returns false, because it still takes part after
// being sent to the back of the grid.
bool Driver::ApplyStartEvent()
{
    if (!InRace() || gDriverOptions.raceEvents != 2 || !owner_)
        return false;
    const int32_t event = GetRaceEvent(0);
    if (event == kRaceEventNoStart) {
        EnterPitBox();
        vehicle_.StopStarter();
        const int r = Rand() % 4;
        // Of the four equally spaced draws, 0 gives code 7, 1 gives code 3, and both 2 and 3 give
        // code 8, which therefore comes up about twice as often.
        raceStatus_.ApplyRetirement(true, static_cast<int8_t>(r == 0 ? 7 : r == 1 ? 3 : 8));
        Vec3 spot, angles;
        Steward::GetSlotGarageSpot(*owner_, spot, angles);
        vehicle_.PlaceAt(spot, angles);
        vehicle_.SetPitState(0);
        return true;
    }
    if (event == kRaceEventStall)
        Steward::SendToBackOfGrid(owner_->GetId());
    return false;
}

// Sets the driving state for the race phase and for the queued events. Entries 0 to lastEvent_ are
// handled in the order they were queued, so where two of them write the same field the later one
// wins.
void Driver::HandleEvents()
{
    const int32_t phase = gGame.GetRacePhase();
    const float now = SessionTime();
    if (phase == kPhaseFormation) {
        const bool applied = ApplyStartEvent();
        if (!applied) {
            if (!parkedInPitBox_)
                Go();
            run.passingAllowed = 0;
            const int32_t request = (owner_ ? owner_->GetId() : 0) + AIDatabase::GetFirstGridPath();
            if (request == 0 || request == 1)
                run.pitRequest = request;
        }
    }
    for (int32_t i = 0; i <= lastEvent_; ++i) {
        const int32_t code = events_[static_cast<size_t>(i)].code;
        switch (code) {
        case kEventSessionStart:
            if (!InRace() && !HillClimbStart::IsEnabled()) {
                const int32_t mode = static_cast<int32_t>(gPlayerFile[pf::SettingsType].Get());
                // Computer cars wait in the garage whatever the mode. A human-driven car waits
                // too, except in time trial, driver duel and driving school, where it starts
                // straight out on the track with no speed limit.
                const bool waits = IsComputerDriven() || (mode != kModeTimeTrial && mode != kModeDriverDuel &&
                                                          mode != kModeDrivingSchool);
                if (waits) {
                    run.passingAllowed = 0;
                    SetSpeedLimit(kPitLaneSpeedLimit);
                    run.drivingState = kGarageOther;
                    SetPathMode(1);
                } else {
                    SetPathMode(0);
                    run.speedLimit = kNoSpeedLimit;
                    run.passingAllowed = 1;
                }
            }
            break;
        case kEventLeftPitLane:
            run.passingAllowed = 1;
            run.speedLimit = kNoSpeedLimit;
            run.coldStartActive = 0;
            pitSpotApproach_ = 0;
            run.coldStartTime = now;
            break;
        case kEventEnteredPitLane:
            pitSpotApproach_ = 1;
            SetSpeedLimit(kPitLaneSpeedLimit);
            break;
        case kEventPitBranch:
            run.passingAllowed = 0;
            pitSpotApproach_ = 1;
            break;
        default:
            break;
        }
    }
    // Comes after the event loop on purpose of order: the countdown overrides any pit lane limit,
    // path mode or passing ban an event has just set.
    if (phase == kPhaseCountdown) {
        SetPathMode(0);
        run.speedLimit = kNoSpeedLimit;
        run.passingAllowed = 1;
    }
}

// The slower decisions, made from Update every kReviewInterval rather than each step: passing,
// throttle cap, pace and mistakes, then a dead car or the need for a pit stop. Passing is allowed
// first and taken away again by the conditions that follow, so their order matters.
void Driver::Review()
{
    const int32_t strength = gPlayerFile[pf::AIDriverStrength].Get();
    // From strength 95 up the factor is 1. Below that it falls by 0.01 per point: strength 80
    // gives 0.4 * 0.25 + 0.75 = 0.85, and 70 gives 0.75.
    const float strengthFactor =
        strength >= 95 ? 1.0f : (static_cast<float>(strength - 70) / 25.0f) * 0.25f + 0.75f;
    run.passingAllowed = 1;
    const int32_t flag = Steward::GetFlagBehind(raceStatus_.lapDistance);
    if (flag == 2) {
        run.passingAllowed = 0;
        run.throttleCap = 0.75f * strengthFactor;
    } else if (flag == 0 || flag == 1) {
        run.throttleCap = strengthFactor;
        if (InRace()) {
            if (run.mistakeAmount == 0.0f) {
                const bool leads = raceStatus_.position >= 0 && raceStatus_.position < 2;
                const float goal = leads ? script.basePace - script.paceSpread : script.basePace + script.paceSpread;
                const float rate = leads ? 0.01f : script.composure;
                // Moves the pace by at most one rate step per review and stops exactly at the
                // goal. Cars in the leading positions head for the lower goal, the others for the
                // higher one at the rate of their composure.
                run.currentPace = run.currentPace < goal ? std::min(run.currentPace + rate, goal)
                                                         : std::max(run.currentPace - rate, goal);
                const float n = static_cast<float>(gDynMan.GetActiveCount());
                const float m = static_cast<float>(gMistakes);
                const float p = static_cast<float>(raceStatus_.position);
                if (n > 0.0f) {
                    // Chance in thousandths per review, shrinking with the mistakes under way and
                    // with the position. For n = 20, m = 0 and p = 1 it is 0.9025 * 50, about 45
                    // in 1000; with m = 10 it drops to about 11.
                    const float chance = ((n - m) * (n - m) / (n * n)) * ((n - p) * (n - p) / (n * n)) * 50.0f;
                    if (static_cast<float>(Rand() % 1000) < chance) {
                        ++gMistakes;
                        // Serves both as the loss of pace per review and as the mark that a
                        // mistake is under way, since the branch above is taken only while it is
                        // zero.
                        run.mistakeAmount = script.composure;
                    }
                }
            } else {
                // The pace sinks review by review until it passes the floor. With a base pace of
                // 1.0, an amount of 0.04 and a minRacingSkill of 0.9 it goes 0.96, 0.92, then
                // 0.88, which is set to 0.9 and ends the mistake.
                run.currentPace -= run.mistakeAmount;
                const float floor = script.basePace * script.minRacingSkill;
                if (run.currentPace < floor) {
                    run.currentPace = floor;
                    run.mistakeAmount = 0.0f;
                    // Held at zero because ResetShared or SetMistakeCount may have lowered the
                    // count while this mistake was still running.
                    gMistakes = std::max(gMistakes - 1, 0);
                }
            }
        }
        run.trafficCounter = 0.0f;
        run.highestOpponentAbility = 0.0f;
    }
    // Car phase 1 has the last word over whatever the flag allowed above.
    if (raceStatus_.carPhase == 1) {
        run.passingAllowed = 0;
        run.throttleCap = 0.75f * strengthFactor;
    }

    const float now = SessionTime();
    const bool dead = vehicle_.GetEngineDeadCode() == 2 || vehicle_.GetFuel() <= 0.001f;
    if (dead) {
        const bool lastLap = InRace() && raceStatus_.laps >= SessionLapCount() - 1;
        // On the last lap of a race a car with a dead engine or an empty tank is left to roll on
        // towards the finish while it still does at least 5. With 50 laps this holds from 49
        // completed laps.
        const bool finishing = lastLap && raceStatus_.finishStatus <= RaceStatus::kFinished && speed_ >= 5.0f;
        if (!finishing) {
            run.timeToLeaveGarage = now + 120.0f;
            // Moves the preferred line to the edge on the side the car is already on, so it does
            // not cross the track to pull off.
            if (path[0])
                preferredLineOffset_ = lateralOffset_ >= 0.0f ? path[0]->rightRoom : -path[0]->leftRoom;
            run.trafficSeen = 0;
            if (InRace())
                vehicle_.StopStarter();
            if (speed_ < 1.0f) {
                if (InRace()) {
                    // Puts the car back into the start hold of Update, which keeps the throttle
                    // shut and the brake on.
                    goFlag_ = 0;
                } else {
                    PrepareBoxStop();
                    const float tank = vehicle_.GetFuelCapacity();
                    const int cur = std::clamp(pitPlan.currentStint, 0, kStints - 1);
                    // The fuel is taken from the current stint before AdvanceStint is called. At
                    // least 1 goes in, so that the car does not count as dead again at the next
                    // review, and no more than the tank holds.
                    float fuel = std::max(pitPlan.stints[cur].fuel, 1.0f);
                    if (tank > 0.0f)
                        fuel = std::min(fuel, tank);
                    vehicle_.SetFuel(fuel);
                    AdvanceStint();
                    run.passingAllowed = 0;
                    SetSpeedLimit(kPitLaneSpeedLimit);
                    run.pathMode = 1;
                    run.keepLine = 1;
                    pitSpotApproach_ = 0;
                    vehicle_.StopMotion();
                    ClearPathList();
                    run.drivingState = kGarageOther;
                    run.pitRequest = 0;
                    run.distanceToPitSpot = 0.0f;
                    brake_ = 1.0f;
                    throttle_ = 0.0f;
                    forcedLineOffset_ = 0.0f;
                    RetrackPath();
                    // Replaces the 120 s set above: outside races the car stands in its garage for
                    // three minutes before it may go out again.
                    run.timeToLeaveGarage = now + 180.0f;
                }
            }
        }
    } else if (owner_) {
        // A damaged wheel or suspension, or an ailing engine with laps still to run, calls
        // the car in.
        const bool damaged = vehicle_.GetDamageState() == 1 && vehicle_.IsWheelOrSuspensionDamaged();
        // Close to the end the stop is no longer asked for: of 50 laps, a car with 47 done has 3
        // left and is called in, one with 48 done stays out.
        const bool ailing = EngineAiling() && SessionLapCount() - raceStatus_.laps > 2;
        if (damaged || ailing)
            owner_->RequestPitStop();
        // Fuel that does not last the race and less than a lap of it left.
        if (InRace() && FuelUsageIsOn() && !HasFuelToFinish(0.1f)) {
            const float lapsOfFuel = vehicle_.GetFuel() * vehicle_.GetRangePerFuelUnit(AIDatabase::GetFuelUse());
            if (std::trunc(lapsOfFuel) < 1.0f)
                owner_->RequestPitStop();
        }
    }
    // Empties the event queue: the loop of HandleEvents runs up to and including lastEvent_, so -1
    // means no events.
    lastEvent_ = -1;
}

// True while any of the first three effect overrides is set on an engine that still runs. A dead
// engine returns false, as Review deals with it separately.
bool Driver::EngineAiling() const
{
    if (vehicle_.GetEngineDeadCode() == 2)
        return false;
    for (int k = 0; k < 3; ++k)
        if (vehicle_.GetEffectOverrides()[k] != Vehicle::kNoEffectOverride)
            return true;
    return false;
}

bool Driver::FuelUsageIsOn() { return gPlayerFile.Mode(pf::FuelConsumptionMultiplier, kModeCurrent).Get() != 0; }

// Race-only adjustments between the path controller and the steering and pedals: pace, formation
// driving, the approach to the grid spot and the exit for the reconnaissance. They act through
// paceFactor_, lateralOverride_ and the target speed limit.
void Driver::RaceBehaviour()
{
    const float now = stepTime_;
    // FLT_MAX stands for no override. The value found here was set before this call; while there
    // is one the pace comes from the base pace, so a running mistake does not count. It is then
    // kept for the smoothing below and cleared, so an override lasts only if it is set again.
    const bool overridden = lateralOverride_ != FLT_MAX;
    paceFactor_ = run.rainFactor * (overridden ? script.basePace : run.currentPace);
    previousLateralOverride_ = lateralOverride_;
    lateralOverride_ = FLT_MAX;

    const int32_t phase = gGame.GetRacePhase();
    const bool safetyCar = owner_ && owner_->GetId() == DynMan::kSafetyCarSlot;
    // Drawn anew on each step while the formation lasts, so the timer cannot run out. Afterwards
    // it expires by itself: a draw of 0.5 gives 0.255 s, so the car keeps formation for about ten
    // more steps, and the cars do not all let go at once.
    if (phase == kPhaseFormation || (raceStatus_.carPhase == 10 && Steward::GetFormationCount() < 7) || safetyCar)
        formationTimer_ = gRandomSource.NextUniform() * 0.17f + 0.17f;

    if (formationTimer_ > 0.0f) {
        paceFactor_ *= 0.6f;
        formationTimer_ -= kStepLength;
        if (now >= nextWeaveChange_) {
            nextWeaveChange_ = now + 5.0f + 3.0f * gRandomSource.NextSigned();
            weaveOffset_ = gRandomSource.NextSigned() * 0.35f;
            weaveGap_ = gRandomSource.NextSigned() * 0.55f;
        }
        const Slot* ahead = owner_ ? Steward::GetCarAheadInFieldOrder(*owner_) : nullptr;
        const Waypoint* w = path[lookAheadLevel_] ? path[lookAheadLevel_] : path[0];
        float target = weaveOffset_ - (w ? w->grooveLateral : 0.0f);
        const FieldOrderQueue& queue = Steward::GetFieldOrderQueue();
        if (queue.twoLines && owner_) {
            bool second = false;
            // The count may exceed the length of the line, so the loop is bounded by both. A car
            // found in neither line is treated like one of the first line and keeps to the -2
            // side.
            for (int i = 0; i < std::min(queue.counts[1], FieldOrderQueue::kLineLength); ++i)
                if (queue.lines[1][i].slot == owner_->GetId())
                    second = true;
            target += second ? 2.0f : -2.0f;
        }
        lateralOverride_ = std::clamp(target, trackEdges_[0], trackEdges_[1]);
        smoothedTarget_ = lateralOverride_;
        // The formation speed, scaled between 0.3 and 1.4 times by the gap to the car
        // ahead: 0.3 at 8 m, 1.0 at the wanted 20 m plus the weave gap, 1.4 at 30 m.
        const float formation = Steward::GetFormationSpeed();
        float cap = formation;
        if (ahead) {
            const float gap = GetLapDistanceTo(ahead->GetComputerDriver());
            const float wanted = 20.0f + weaveGap_;
            const float farLimit = 30.0f;
            float scale;
            // With no weave gap, 14 m gives 0.3 + 0.7 * 0.5 = 0.65 and 25 m gives 1.2. The weave
            // gap is a small fraction of a metre, so wanted stays well between 8 and 30 and
            // neither divisor comes near zero. A negative gap clamps to 0.3.
            if (gap <= wanted)
                scale = 0.3f + 0.7f * std::clamp((gap - 8.0f) / (wanted - 8.0f), 0.0f, 1.0f);
            else
                scale = 1.0f + 0.4f * std::clamp((gap - wanted) / (farLimit - wanted), 0.0f, 1.0f);
            cap = formation * scale;
            // Beyond 30 m the car may pass and gets 0.7 more speed for each further metre: at 40 m
            // the cap is 1.4 times the formation speed plus 7.
            if (gap > farLimit) {
                run.passingAllowed = 1;
                cap += 0.7f * (gap - farLimit);
            }
        }
        LimitTargetSpeed(cap);
        // Staggers the move-off: a standing car at position 1 is held for 0.4 * 5 = 2 s after the
        // phase starts, one at position 10 for 5.6 s.
        if (speed_ < 0.5f && now - Steward::GetPhaseStart() < 0.4f * static_cast<float>(raceStatus_.position + 4))
            throttle_ = 0.0f;
        throttle_ = std::min(throttle_, 0.9f);
    }

    // Follows the formation block so that steering for the spot replaces the weave's lateral
    // override. A rolling start has no stop on the grid, so its formation skips this.
    if (phase == kPhaseReconnaissance || (phase == kPhaseFormation && !gGame.IsRollingStart()))
        ApproachGridSpot(phase);
    if (phase == kPhaseReconnaissance)
        LeaveGarageForReconnaissance();

    // Smoothing of the override while the car ahead is near.
    if (lateralOverride_ != FLT_MAX) {
        // Largest sideways change per step, smaller at speed: 0.1 up to a speed of 22, 0.0625 at
        // 46 and 0.025 from 70 on. Without an override on the step before, the change starts from
        // targetOffset_, so a new override does not make the target jump.
        const float rate = std::clamp(0.1f - (speed_ - 22.0f) / 48.0f * 0.075f, 0.025f, 0.1f);
        const float from = previousLateralOverride_ != FLT_MAX ? previousLateralOverride_ : targetOffset_;
        lateralOverride_ = std::clamp(lateralOverride_, from - rate, from + rate);
    }
}

// The drive to the grid spot: from the garage in the reconnaissance phase, and back
// round to it at the end of a standing formation lap.
void Driver::ApproachGridSpot(int32_t phase)
{
    if (raceStatus_.gridPosition <= 0)
        return;
    // Grid positions count from 1, with 0 or less meaning none, while the spots are looked up from
    // 0.
    const int32_t place = raceStatus_.gridPosition - 1;
    Vec3 spot, angles;
    AIDatabase::GetGridSpot(place, spot, angles);
    if (!AIDatabase::HasSpot(spot, angles))
        return;
    const Vec3& p = vehicle_.GetPosition();
    const float dx = spot.x - p.x;
    const float dz = spot.z - p.z;
    const float distance = std::sqrt(dx * dx + dz * dz);
    // A formation starts with the car on its spot: the approach begins once it is away.
    if (phase == kPhaseFormation) {
        // A latch: without it a car just moving off its spot would count as having passed it and
        // be put straight back.
        if (distance > kGridWalkReach)
            leftGridSpot_ = 1;
        if (!leftGridSpot_)
            return;
    }
    // The limit falls with the distance but keeps 3 at the spot itself, so the car still rolls
    // across it and the check for having passed it can come true. At 50 m it is 23.
    LimitTargetSpeed(0.4f * distance + 3.0f);
    // Distance to the spot measured along the car's heading; a negative value means that the spot
    // lies behind.
    const float ahead = heading_[0] * dx + heading_[2] * dz;
    // With people on the grid the car creeps in between the rows behind its spot.
    Vec3 aim = spot;
    bool steer = ahead >= 0.0f && ahead <= kGridAimStraight;
    if (gDriverOptions.gridWalk && distance < kGridWalkReach) {
        LimitTargetSpeed(std::max(distance - 20.0f, 35.0f));
        if (distance < kGridWalkLane && ahead > kGridAimStraight) {
            Vec3 first, second, unused;
            AIDatabase::GetGridSpot(place + 1, first, unused);
            AIDatabase::GetGridSpot(place + 2, second, unused);
            // Aims midway between the next two spots behind its own, on the lane between the rows.
            aim = Vec3(0.5f * (first.x + second.x), spot.y, 0.5f * (first.z + second.z));
            steer = true;
        }
    }
    if (steer && path[0]) {
        const Waypoint& w = *path[0];
        // Projects the aim onto the waypoint's perpendicular, giving its sideways distance from
        // the line point, which is then kept within the track edges.
        const float offset =
            w.perpendicular.x * (aim.x - w.linePoint.x) + w.perpendicular.z * (aim.z - w.linePoint.z);
        lateralOverride_ = std::clamp(offset, trackEdges_[0], trackEdges_[1]);
    }
    // Passed means just past it: far round the lap the spot lies behind the car as well.
    if (ahead < 0.0f && distance < kGridAimStraight) {
        vehicle_.StopMotion();
        vehicle_.PlaceAt(spot, angles);
        // Hands the car back to the start hold, where it waits on its spot for a later phase. The
        // latch is cleared for the next formation, and the engine is stopped only after the
        // reconnaissance.
        goFlag_ = 0;
        leftGridSpot_ = 0;
        if (phase == kPhaseReconnaissance)
            vehicle_.StopStarter();
    }
}

// A car still in its garage with its engine off when the reconnaissance opens goes out
// after a wait of its own, so that the field does not leave the garages as one.
void Driver::LeaveGarageForReconnaissance()
{
    if (!vehicle_.IsAtGarageSpot() || vehicle_.GetEngineSpeed() > 0.0f)
        return;
    const float now = stepTime_;
    // Negative means not drawn yet; the wait is drawn once and then kept, so it does not change
    // from step to step.
    if (garageExitDelay_ < 0.0f)
        garageExitDelay_ = gRandomSource.NextUniform() * kGarageExitSpread;
    // With a reaction of 0.145 s and a drawn delay of 3 s, the car is due 2.9 + 3 + 1 = 6.9 s
    // after the phase began.
    const float due = 20.0f * startReaction_ + Steward::GetPhaseStart() + garageExitDelay_ + 1.0f;
    if (now - lastGarageTry_ <= kGarageRetry || now <= due) {
        steering_ = 0.0f;
        return;
    }
    lastGarageTry_ = now;
    const int32_t compound = GetCompoundIndexForWeather();
    vehicle_.SetTireCompounds(compound, compound, true);
    // Adds fuel for one and a half laps to what is aboard, up to the tank's capacity: with 2 per
    // lap and 10 aboard, 13.
    vehicle_.SetFuel(std::min(vehicle_.GetFuelCapacity(), pitPlan.fuelPerLap * 1.5f + vehicle_.GetFuel()));
    vehicle_.StartEngine(false);
    // From the next step Update takes its garage branch, which lets the car out once GarageTraffic
    // permits it.
    run.drivingState = kGarageOther;
    SetPathMode(1);
    SetSpeedLimit(kPitLaneSpeedLimit);
    ClearPathList();
}

void Driver::StartRun()
{
    if (!owner_)
        return;
    // A race has one run per car, lap 0; outside races each run is a lap of its own.
    const int32_t lap = InRace() ? 0 : raceStatus_.laps;
    HillClimbStart::ApplyRunTiming(*owner_, stepTime_, lap);
    // The host sends the same lap it has just applied to its own timing, so both name the same
    // run.
    if (NetComm::IsHost())
        HillClimbStart::SendRunStart(owner_->GetId(), lap);
}

// Order matters here: the start hold comes first, then the path tracking every handled car needs,
// then for computer cars the timed checks, the garage, the traffic scan, the planning and the
// controls. The state switch near the end may overrule the controls before WriteControls hands
// them over.
void Driver::Update()
{
    const StepTimer stepTimer;
    run.leftBlocked = run.rightBlocked = 0;
    const int32_t controller = vehicle_.GetController();
    const bool computer = controller == kControllerComputer;
    if (!(controller == kControllerLocalPlayer || computer || (controller == kControllerRemote && NetComm::IsHost())))
        return;
    stepTime_ = SessionTime();
    const float now = stepTime_;
    const int32_t phase = gGame.GetRacePhase();
    const bool oneByOne = HillClimbStart::IsEnabled();

    // The start hold.
    if (computer && !goFlag_) {
        throttle_ = throttleCopy_ = 0.0f;
        tcIndicator_ = 0.0f;
        // One reaction is spent per change of phase: lastRacePhase_ takes the new phase only when
        // the countdown has run out. This happens in phases that release nobody too, so each of
        // them ends with a fresh reaction drawn for the next.
        if (phase != lastRacePhase_) {
            // In a one-by-one race the reaction starts counting only after the car's own start
            // delay. Outside races it does not count at all there, and the release comes from the
            // launch branch below.
            const bool counts =
                !oneByOne || (InRace() && now >= raceStatus_.startDelay + Steward::GetPhaseStart());
            if (counts) {
                startReaction_ -= kStepLength;
                if (startReaction_ < 0.0f) {
                    NewStartReaction();
                    const bool safetyCar = owner_ && owner_->GetId() == DynMan::kSafetyCarSlot;
                    if (!safetyCar && (phase == kPhaseGreen || phase == kPhaseReconnaissance))
                        Go();
                    if (oneByOne && goFlag_)
                        StartRun();
                    lastRacePhase_ = phase;
                    if (goFlag_)
                        nextPitCheckTime_ = now + kPitCheckAhead;
                }
            }
        }
        // A one-by-one start readies this car on the start spot from a second before its
        // own green light, as the countdown readies the whole field.
        const bool releasing = oneByOne && owner_ && HillClimbStart::PrepareCarStart(*owner_);
        if (phase == kPhaseCountdown || releasing) {
            SetStartPhaseFlag(true);
            vehicle_.ShiftGear(0);
            // Time relative to the green light, negative before it. Up to 0.2 s after it the
            // engine is blipped, then it is held near its launch speed.
            const float t = releasing ? HillClimbStart::GetTimeSinceStart(*owner_) : now - Steward::GetPhaseEnd();
            if (t <= 0.2f) {
                if (now >= blipPhaseEnd_) {
                    blipRising_ = !blipRising_;
                    blipPhaseStart_ = now;
                    // A rise lasts up to 0.99 s, a fall from 1.0 to 2.98 s, drawn per car so that
                    // the field does not blip in unison.
                    blipPhaseEnd_ = now + (blipRising_ ? 0.01f * static_cast<float>(Rand() % 100)
                                                       : 1.0f + 0.02f * static_cast<float>(Rand() % 100));
                }
                const float e = now - blipPhaseStart_;
                // The fall runs the same curve backwards: at e = 0 it starts from sin(1.25), about
                // 0.95, and from e = 1 the curve gives 0, which the next line turns into an idling
                // 0.1.
                const float value = blipRising_ ? BlipCurve(1.25f * e) : BlipCurve(1.25f * (1.0f - e));
                throttle_ = value > 0.0f ? value : 0.1f;
            } else {
                const float f = (t - 0.2f) / 1.8f;
                // The throttle answers more sharply as time goes on. A shortfall of 125 gives 0.6
                // at t = 0.2, where the span is 1250, and full throttle from t = 2.0, where it is
                // 250.
                const float span = f <= 1.0f ? 1250.0f - 1000.0f * f : 250.0f;
                const float shortfall = vehicle_.GetLaunchEngineSpeed() - vehicle_.GetEngineSpeed();
                throttle_ = std::clamp(shortfall / span + 0.5f, 0.0f, 1.0f);
                // Outside races nobody waves a one-by-one run off: the car goes once its
                // engine is off the launch speed.
                if (releasing && !InRace() && std::fabs(shortfall) > 3.0f) {
                    run.speedLimit = kNoSpeedLimit;
                    parkedInPitBox_ = 0;
                    SetPathMode(0);
                    run.passingAllowed = 1;
                    Go();
                    StartRun();
                }
            }
        }
        brake_ = 1.0f;
        steering_ = 0.0f;
        WriteControls();
        return;
    }

    {
        StageTimer timer(gStageTimes.pathAndPlan);
        // Without a path the step ends before WriteControls, so no new controls are handed over.
        if (!TrackPath())
            return;
    }

    if (AIDatabase::HasPitLaneBranch() && owner_ && path[0]) {
        const bool onBranch = path[0]->pathId == Waypoint::kPitBranchPath;
        // Keeps the taken flag in step with the path the car is on: joining the branch counts only
        // when it is allowed, leaving it clears the flag regardless.
        if (owner_->IsBranchPathAllowed() && !owner_->IsBranchPathTaken() && onBranch)
            owner_->SetBranchPathTaken(true);
        else if (owner_->IsBranchPathTaken() && !onBranch)
            owner_->SetBranchPathTaken(false);
    }
    // Human-driven cars needed only the path tracking; the rest would overwrite the player's
    // controls.
    if (!computer)
        return;

    // Pit check and the race events of this lap.
    if (now > nextPitCheckTime_) {
        // The check fires once and then waits until a new time is set.
        nextPitCheckTime_ = FLT_MAX;
        if (phase == kPhaseCheckered)
            run.pitRequest = 1;
        else
            DecideLapPitStop();
        for (const RaceEvent& e : raceEvents) {
            // Relies on the codes from kRaceEventEngine to kRaceEventSuspension lying next to each
            // other; renumbering them would change which events fail here. The start events are
            // left to ApplyStartEvent.
            if (e.lap != raceStatus_.laps || e.event < kRaceEventEngine || e.event > kRaceEventSuspension)
                continue;
            // A last lap of 92.4 s gives a window of 92, so the failure comes 0 to 91 whole
            // seconds from now.
            const int window = static_cast<int>(std::max(raceStatus_.lastLapTime, kFailureWindow));
            failureTime = now + static_cast<float>(Rand() % window);
            vehicle_.SetFailureTimer(e.event, failureTime);
        }
    }
    if (now >= nextReviewTime_) {
        Review();
        nextReviewTime_ = now + kReviewInterval;
    }
    // A one-shot timer that puts the car back into its garage state with a clean path. The garage
    // branch below then runs in the same step, and the next review is put off by a full interval.
    if (now >= restartDriveTime) {
        pitSpotApproach_ = 0;
        ClearPathList();
        run.drivingState = InRace() ? kGarageRace : kGarageOther;
        run.distanceToPitSpot = 0.0f;
        run.pitRequest = 0;
        run.pathMode = 1;
        brake_ = 1.0f;
        throttle_ = 0.0f;
        forcedLineOffset_ = 0.0f;
        RetrackPath();
        restartDriveTime = FLT_MAX;
        nextReviewTime_ = now + kReviewInterval;
        vehicle_.StartEngine(false);
    }

    // In the garage.
    if (run.drivingState == kGarageRace || run.drivingState == kGarageOther) {
        // Standing at its garage spot the car no longer counts among those out on track.
        if (vehicle_.IsAtGarageSpot())
            GarageTraffic::SetOut(this, false);
        // The race garage state does not wait for timeToLeaveGarage; it asks GarageTraffic on each
        // step until the way is free.
        if (run.drivingState == kGarageRace || now >= run.timeToLeaveGarage) {
            if (!InRace() && pitPlan.currentStint >= pitPlan.stintCount)
                goFlag_ = 0;
            if (raceStatus_.finishStatus == RaceStatus::kFinished)
                goFlag_ = 0;
            if (owner_ && goFlag_ && GarageTraffic::MayLeave(*owner_)) {
                GarageTraffic::SetOut(this, true);
                // Outside a race stop the car gets tires for the weather and first has to clear
                // its pit spot. The distance is reset to FLT_MAX so that the first comparison in
                // kLeavingGarage cannot end that state at once.
                if (run.drivingState == kGarageOther) {
                    const int32_t compound = GetCompoundIndexForWeather();
                    vehicle_.SetTireCompounds(compound, compound, true);
                    run.drivingState = kLeavingGarage;
                    minPitSpotDistanceSquared_ = FLT_MAX;
                } else {
                    run.drivingState = kDrive;
                }
                vehicle_.StartEngine(false);
            } else {
                run.timeToLeaveGarage = now + kReviewInterval;
            }
        }
        steering_ = 0.0f;
        brake_ = 1.0f;
        throttle_ = 0.0f;
        WriteControls();
        return;
    }

    // The check for a positive period also keeps the division valid. One full swing takes 2 pi
    // times weavePeriod, so a period of 2 gives about 12.6 s from side to side and back.
    if (!carToLetBy_ && vehicle_.GetEngineDeadCode() != 2 && vehicle_.GetFuel() > 0.0f && run.weavePeriod > 0.0f)
        preferredLineOffset_ = std::sin(now / run.weavePeriod) * run.weaveAmplitude;

    {
        StageTimer timer(gStageTimes.traffic);
        ScanNearbyCars();
    }
    // Reset on each step before the planning, the controller and the race behaviour set their
    // limits, so a limit of the last step does not linger.
    targetSpeedCap_ = stopFlag_ ? 0.0f : kNoCap;

    // A one-by-one car that is not on the course yet gets no speed plan and no path controller,
    // but is still steered and braked below.
    const bool held = oneByOne && owner_ && !HillClimbStart::IsCarOnCourse(*owner_);
    if (!held) {
        StageTimer timer(gStageTimes.pathAndPlan);
        PlanSpeed();
    }
    if (run.pathMode >= 0 && run.pathMode <= AIDatabase::GetPitLaneCount() && !held) {
        StageTimer timer(gStageTimes.traffic);
        RunController();
    }
    {
        StageTimer timer(gStageTimes.control);
        if (InRace())
            RaceBehaviour();
        SteerToLine();
        ControlPedals();
        SelectGear();
    }

    if (!stopFlag_) {
        switch (run.drivingState) {
        case kDrive:
        case kReversing:
            CheckStuck();
            break;
        case kSpun:
            CheckSpin();
            break;
        case kLeavingGarage:
            if (owner_ && owner_->GetPitBox() >= 0) {
                Vec3 spot, angles;
                AIDatabase::GetPitSpot(owner_->GetPitBox(), spot, angles);
                const Vec3& p = vehicle_.GetPosition();
                const float d = (p.x - spot.x) * (p.x - spot.x) + (p.z - spot.z) * (p.z - spot.z);
                // The squared distance shrinks while the car approaches its spot; the first step
                // on which it grows means the spot has been passed. Readings of 100, 64 and 70
                // switch to kDrive at 70.
                if (d > minPitSpotDistanceSquared_)
                    run.drivingState = kDrive;
                else
                    minPitSpotDistanceSquared_ = d;
            } else {
                run.drivingState = kDrive;
            }
            break;
        case kRecovered:
            run.drivingState = kDrive;
            return;
        case kStopping:
            // Overrules what the steering and pedal controllers have just set, until the car has
            // all but stopped.
            steering_ = 0.0f;
            brake_ = 1.0f;
            throttle_ = 0.0f;
            if (speed_ < 0.2f)
                run.drivingState = kDrive;
            break;
        default:
            break;
        }
    }

    if (vehicle_.GetEngineDeadCode() == 2 && !oneByOne) {
        throttle_ = 0.0f;
        const float x = std::fabs(lateralOffset_);
        // A dead car hardly brakes within 5 of the line, so it can coast, and brakes harder the
        // further off it is: 0.01 at 5, 0.11 at 6 and 0.21 from 7 on.
        brake_ = x > 7.0f ? 0.21f : x <= 5.0f ? 0.01f : (x - 5.0f) * 0.1f + 0.01f;
    }
    WriteControls();
}

} // namespace tarn
