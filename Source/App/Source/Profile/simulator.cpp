#include "App/Source/Profile/simulator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "Framework/ConfigTree.h"
#include "Framework/Random.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

// Once the run has begun, each step covers this much of the session.
constexpr float kRunStep = 45.0f;
// The best-lap search: laps at or below this are no laps, the search starts from the
// first value, and a best at or above the second means that nobody has a lap.
constexpr float kShortestLap = 1.0f;
constexpr float kNoBestLap = 99999.9f;
constexpr float kBestLapFound = 9000.0f;
// The second lap taken for the ability scale lies within this share above the best.
constexpr float kSecondLapWindow = 1.15f;
constexpr float kNoSecondAbility = 10.0f;
constexpr float kSmallestAbilityGap = 0.01f;
// The reference never lies further below the best lap driven.
constexpr float kReferenceFloor = 0.97f;
// How much slower than the track's listed lap a field of skill 0 runs.
constexpr float kSkillSlowdown = 0.3f;
// The lap draw: the spread of the driver's form and of the lap, and how strongly form
// counts.
constexpr int kFormDraws = 40;
constexpr float kFormOffset = 0.01f;
constexpr float kFormExponent = 1.334f;
constexpr int kLapDraws = 50;
constexpr float kLapSpreadBase = 0.5f;
constexpr float kLapSpread = 0.25f;
constexpr float kLapTimeOffset = 0.25f;
// A lap is this much longer per kg of ballast.
constexpr float kBallastPerKg = 0.000115f;
// "Failure Rate" of the working settings.
constexpr int kFailuresNormal = 1;
constexpr int kFailuresTimescaled = 2;

// A value from car or track data that a time is divided by or scaled with: anything but a
// positive finite number counts as 1.
float PositiveOrOne(float value) { return std::isfinite(value) && value > 0.0f ? value : 1.0f; }

// The running order: whether a beats b.
bool BeatsInRace(const RaceStatus& a, const RaceStatus& b)
{
    return b.laps < a.laps || (b.laps == a.laps && b.raceTime > a.raceTime);
}

bool BeatsOnBestLap(const RaceStatus& a, const RaceStatus& b) { return a.bestLap < b.bestLap || b.bestLap < 0.0f; }

// Both best-lap records take a lap that is faster, or the first lap.
void KeepBestLap(RaceStatus& status, float lap)
{
    if (status.bestLap <= 0.0f || status.bestLap > lap)
        status.bestLap = lap;
    if (status.bestLapTimes[0] <= 0.0f || status.bestLapTimes[0] > lap)
        status.bestLapTimes[0] = lap;
}

} // namespace

void SessionSimulator::Reset()
{
    std::fill(std::begin(lapTime_), std::end(lapTime_), kNoLapTime);
    std::fill(std::begin(timeIntoLap_), std::end(timeIntoLap_), 0.0f);
    failureFactor_ = 1.0f;
    skill_ = 1.0f;
    referenceLapTime_ = kDefaultReferenceLapTime;
    step_ = 10.0f;
    clock_ = 0.0f;
    endTime_ = 0.0f;
    targetLaps_ = 10;
    sessionKind_ = kSessionQualify;
    incidentsOn_ = true;
    failuresOn_ = true;
    begun_ = false;
    std::fill(std::begin(carFactor_), std::end(carFactor_), 1.0f);
    carFactorsKnown_ = false;
}

bool SessionSimulator::IsRace() const { return IsRaceSession(sessionKind_); }

bool SessionSimulator::TakesPart(const Slot& slot)
{
    const int32_t controller = slot.GetVehicle().GetController();
    return controller == kControllerLocalPlayer || controller == kControllerComputer;
}

bool SessionSimulator::HasLapsToRun(const Slot& slot) const
{
    const int32_t laps = slot.GetRaceStatus().laps;
    return laps < targetLaps_ && (IsRace() || laps < slot.GetRunLapLimit());
}

float SessionSimulator::Ability(const Slot& slot) const
{
    const Driver::Script& script = slot.GetComputerDriver().script;
    return IsRace() ? script.raceAbility : script.qualifyingAbility;
}

float SessionSimulator::LookUpCarFactor(const Slot& slot)
{
    const VehicleInfo* info = RaceSetup::GetVehicleAt(RaceSetup::FindVehicleIndex(slot.GetVehicleFile()));
    return info ? PositiveOrOne(info->comparativeTime) : 1.0f;
}

float SessionSimulator::CarFactor(int slot) const
{
    return carFactorsKnown_ ? carFactor_[slot] : LookUpCarFactor(gDynMan.GetSlot(slot));
}

void SessionSimulator::ComputeReferenceLapTime(int sessionKind, const char* raceId, float skill)
{
    const bool race = IsRaceSession(sessionKind);
    referenceLapTime_ = kDefaultReferenceLapTime;

    // The best lap of the field and the ability of its driver, each lap taken as if every
    // car were equally fast.
    float normalised[kSlots];
    float ability[kSlots];
    float best = kNoBestLap;
    float a1 = 0.0f;
    for (int i = 0; i < kSlots; ++i) {
        normalised[i] = 0.0f;
        const Slot& slot = gDynMan.GetSlot(i);
        if (!TakesPart(slot))
            continue;
        const Driver::Script& script = slot.GetComputerDriver().script;
        ability[i] = race ? script.raceAbility : script.qualifyingAbility;
        normalised[i] = slot.GetRaceStatus().bestLap / CarFactor(i);
        if (normalised[i] > kShortestLap && normalised[i] < best) {
            best = normalised[i];
            a1 = ability[i];
        }
    }

    // How far the best driver is ahead of the slowest lap close to the best tells how much
    // faster a perfect driver would be.
    float second = 0.0f;
    float a2 = kNoSecondAbility;
    if (best < kBestLapFound) {
        for (int i = 0; i < kSlots; ++i) {
            const float lap = normalised[i];
            if (lap > 0.0f && lap < kSecondLapWindow * best && lap > second) {
                second = lap;
                a2 = ability[i];
            }
        }
    }
    if (second > kShortestLap && second != best) {
        const float reference = best - (second - best) / std::max(a1 - a2, kSmallestAbilityGap) * (1.0f - a1);
        const float floor = kReferenceFloor * best;
        referenceLapTime_ = reference >= floor ? reference : floor;
        return;
    }

    // Nobody has a usable lap: the track's listed lap time, slowed for a weaker field.
    if (const ConfigNode* entry = RaceSetup::GetSeasonRaceEntry(raceId)) {
        const bool qualifying = sessionKind >= kSessionPractice2 && sessionKind <= kSessionQualify2;
        if (const ConfigNode* listed = entry->FindChild(qualifying ? "Qualify Laptime" : "Race Laptime")) {
            const float value = static_cast<float>(std::atof(listed->GetValue()));
            // A lap time that is no positive number would make every drawn lap end at once.
            if (std::isfinite(value) && value > 0.0f)
                referenceLapTime_ = value;
        }
    }
    skill_ = std::isfinite(skill) ? skill : 1.0f;
    referenceLapTime_ += (1.0f - skill_) * referenceLapTime_ * kSkillSlowdown;
}

float SessionSimulator::DrawLapTime(int slot, float reference) const
{
    const Slot& car = gDynMan.GetSlot(slot);
    const float x = reference * CarFactor(slot);
    const float a = Ability(car);
    const float form = std::clamp(static_cast<float>(Rand() % kFormDraws) / 100.0f - kFormOffset + (1.0f - a), 0.0f, 1.0f);
    const float c = std::pow(form, kFormExponent);
    const float d = std::min(static_cast<float>(Rand() % kLapDraws) / 100.0f + kLapSpreadBase, 1.0f);
    float lap = x + kLapSpread * x * d * c - kLapTimeOffset;
    const float ballast = car.GetVehicle().GetHandicapWeight();
    if (std::isfinite(ballast))
        lap *= 1.0f + kBallastPerKg * ballast;
    // A lap that is no positive time (an ability or a reference from broken data) is run
    // at the car's plain reference instead.
    if (!(std::isfinite(lap) && lap > 0.0f))
        lap = std::isfinite(x) && x > 0.0f ? x : kDefaultReferenceLapTime;
    return lap;
}

int SessionSimulator::CheckIncident(int slot) const
{
    if (!IsRace())
        return kNoIncident;
    const Slot& car = gDynMan.GetSlot(slot);
    const Vehicle& vehicle = car.GetVehicle();
    for (const WheelGraphics& wheel : vehicle.GetGraphics().wheels)
        if (!wheel.tyre.attached)
            return kAccident;
    if (vehicle.GetDamageState() == 2)
        return kBreakdown;
    if (gPlayerFile.Working(pf::FailureRate).Get() == kFailuresTimescaled)
        return car.FindPlannedFailure(car.GetRaceStatus().laps) != -1 ? kBreakdown : kNoIncident;

    const float weight = 1.0f;
    const float laps = static_cast<float>(std::max(targetLaps_, 1));
    const Driver::Script& script = car.GetComputerDriver().script;
    if (incidentsOn_ && weight * (script.crash / 100.0f) / laps >= gRandomSource.NextUniform())
        return kAccident;
    if (failuresOn_ &&
        weight * ((1.0f - script.completedLaps / 100.0f) / laps) * failureFactor_ >= gRandomSource.NextUniform())
        return kBreakdown;
    return kNoIncident;
}

void SessionSimulator::UpdatePosition(int slot)
{
    RaceStatus& status = gDynMan.GetSlot(slot).GetRaceStatus();
    // A slot without a place walks the whole order.
    const int32_t former = status.position >= 1 && status.position <= kSlots ? status.position : kSlots + 1;

    int holder[kSlots + 1];
    std::fill(std::begin(holder), std::end(holder), -1);
    for (int i = 0; i < kSlots; ++i) {
        const Slot& other = gDynMan.GetSlot(i);
        const int32_t position = other.GetRaceStatus().position;
        if (i != slot && other.IsActive() && position >= 1 && position <= kSlots && holder[position] < 0)
            holder[position] = i;
    }
    int32_t target = 0;
    for (int32_t p = 1; p < former && target == 0; ++p) {
        if (holder[p] < 0)
            continue;
        const RaceStatus& other = gDynMan.GetSlot(holder[p]).GetRaceStatus();
        if (IsRace() ? BeatsInRace(status, other) : BeatsOnBestLap(status, other))
            target = p;
    }
    if (target == 0)
        return;

    // Every place is settled before the class positions are counted from them.
    bool moved[kSlots] = {};
    for (int i = 0; i < kSlots; ++i) {
        Slot& other = gDynMan.GetSlot(i);
        RaceStatus& rs = other.GetRaceStatus();
        if (i != slot && other.IsActive() && rs.position >= target && rs.position < former) {
            ++rs.position;
            moved[i] = true;
        }
    }
    status.position = target;
    moved[slot] = true;
    for (int i = 0; i < kSlots; ++i) {
        if (moved[i]) {
            RaceStatus& rs = gDynMan.GetSlot(i).GetRaceStatus();
            rs.SetPosition(rs.position, true);
        }
    }
}

void SessionSimulator::CompleteLap(int slot, float raceTime)
{
    RaceStatus& status = gDynMan.GetSlot(slot).GetRaceStatus();
    ++status.laps;
    status.raceTime = std::max(0.0f, raceTime);
    // The lap after this one starts where it ends, on the session clock.
    status.lapStartTime = raceTime;
}

void SessionSimulator::Retire(int slot, int8_t cause)
{
    // The retirement travels as the race-control notice that every other retirement
    // takes, so that the race status handles it alike.
    NetMessage& notice = OutgoingMessages().Acquire();
    if (notice.Init(kFamilyRaceControl, kNoticeRetire, 1, slot, SessionClock::Seconds(), kClassGuaranteed)) {
        notice.Payload()[0] = static_cast<uint8_t>(cause);
        notice.Dispatch();
    }
}

int8_t SessionSimulator::BreakdownCause(float u)
{
    struct Band {
        float below;
        int8_t cause;
    };
    static constexpr Band kBands[] = {{0.3f, 1}, {0.45f, 2}, {0.6f, 3}, {0.75f, 4}, {0.89f, 5},
                                      {0.91f, 7}, {0.93f, 8}, {0.96f, 9}};
    for (const Band& band : kBands)
        if (u < band.below)
            return band.cause;
    return 0;
}

void SessionSimulator::RecordRaceQuarters()
{
    const float now = SessionClock::Seconds();
    for (int i = 0; i < kSlots; ++i) {
        Slot& slot = gDynMan.GetSlot(i);
        if (slot.IsActive())
            Steward::NoteRaceQuarter(slot, now);
    }
}

void SessionSimulator::Begin(float endTime, bool finishNow)
{
    ReplayManager::SuspendRecording(true);
    clock_ = SessionClock::Seconds();
    endTime_ = endTime;

    for (int i = 0; i < kSlots; ++i)
        carFactor_[i] = LookUpCarFactor(gDynMan.GetSlot(i));
    carFactorsKnown_ = true;

    const TrackInfo* track = RaceSetup::GetCurrentTrack();
    ComputeReferenceLapTime(sessionKind_, track ? track->raceId : nullptr,
                            static_cast<float>(gPlayerFile[pf::AIDriverStrength].Get()) / 100.0f);

    if (gPlayerFile.Working(pf::FailureRate).Get() == kFailuresNormal) {
        // Failures come as often per lap as over a full-length race.
        failureFactor_ = IsRace() ? 1.0f / PositiveOrOne(Steward::GetWeatherFactor()) : 1.0f;
        failuresOn_ = failureFactor_ != 0.0f;
    } else {
        failureFactor_ = 0.0f;
        failuresOn_ = false;
    }

    step_ = kRunStep;
    incidentsOn_ = true;
    std::fill(std::begin(lapTime_), std::end(lapTime_), kNoLapTime);
    std::fill(std::begin(timeIntoLap_), std::end(timeIntoLap_), 0.0f);

    // Every car's lap in progress ends after the part of a drawn lap that is left of it.
    const float trackLength = AIDatabase::GetLapLength();
    const bool hasLength = std::isfinite(trackLength) && trackLength > 0.0f;
    float remaining[kSlots];
    bool handled[kSlots] = {};
    float longest = 0.0f;
    for (int i = 0; i < kSlots; ++i) {
        Slot& slot = gDynMan.GetSlot(i);
        RaceStatus& status = slot.GetRaceStatus();
        if (!TakesPart(slot) || !HasLapsToRun(slot) || status.finishStatus != RaceStatus::kRunning)
            continue;
        const float lap = DrawLapTime(i, referenceLapTime_);
        lapTime_[i] = lap;
        float left = lap;
        if (hasLength) {
            const bool measured = status.lapValidity != 0 && status.lapValidity != 1;
            const float distance = measured && std::isfinite(status.lapDistance)
                                       ? std::clamp(status.lapDistance, 0.0f, trackLength)
                                       : 0.0f;
            left = (trackLength - distance) * lap / trackLength;
        }
        CompleteLap(i, clock_ + left);
        KeepBestLap(status, lap);
        UpdatePosition(i);
        if (status.laps >= targetLaps_ || finishNow) {
            lapTime_[i] = kNoLapTime;
            status.Finish();
        }
        handled[i] = true;
        remaining[i] = left;
        longest = std::max(longest, left);
    }
    clock_ += longest;
    for (int i = 0; i < kSlots; ++i)
        timeIntoLap_[i] = handled[i] ? longest - remaining[i] : longest;
    begun_ = true;
}

float SessionSimulator::ScheduledEndTime(bool raceBeforeGreen, float sessionLength) const
{
    // A timed race that has not started yet has no phase end of its own; it runs for its
    // scheduled length.
    const float length =
        raceBeforeGreen && targetLaps_ == Steward::kNoLapLimit ? Steward::GetRaceTime() : sessionLength;
    // The steward's "no end" is a length too, but no end to reach.
    return std::isfinite(length) && length > 0.0f && length < Steward::kNone ? length : 0.0f;
}

bool SessionSimulator::Step(bool*, float sessionLength)
{
    targetLaps_ = Steward::GetRaceLaps();
    sessionKind_ = gGame.GetSessionType();
    const bool race = IsRace();

    bool goOn = true;
    bool finishAll = false;
    if (endTime_ > 0.0f && endTime_ <= clock_) {
        finishAll = true;
        goOn = false;
    } else if (race) {
        finishAll = gGame.GetRacePhase() == kPhaseCheckered;
        for (int i = 0; i < kSlots && !finishAll; ++i) {
            const Slot& slot = gDynMan.GetSlot(i);
            finishAll = TakesPart(slot) && slot.GetRaceStatus().finishStatus == RaceStatus::kFinished;
        }
    }

    // Before the green light a race's phase end belongs to the start procedure, not to the
    // race: the race's own length stands in for it, and the phase end ends nothing.
    const bool beforeGreen = race && gGame.GetRacePhase() < kPhaseGreen;
    const float sessionEnd = beforeGreen ? Steward::kNone : Steward::GetPhaseEnd();
    if (!begun_) {
        if (!race && SessionClock::Seconds() >= sessionEnd) {
            goOn = false;
        } else {
            const float endTime = ScheduledEndTime(beforeGreen, sessionLength);
            // Nothing would ever end such a run: no car reaches the lap count and the clock
            // reaches no end.
            if (targetLaps_ == Steward::kNoLapLimit && endTime <= 0.0f) {
                TRACE(1, "SessionSimulator: session %d has neither a lap count nor a length; not simulated",
                      sessionKind_);
                return false;
            }
            Begin(endTime, finishAll);
        }
    }

    clock_ += step_;
    bool someoneRan = false;
    if (goOn) {
        const bool endurance = gPlayerFile[pf::EnduranceEvent].Get();
        const bool sessionOver = SessionClock::Seconds() >= sessionEnd;
        for (int i = 0; i < kSlots; ++i) {
            timeIntoLap_[i] += step_;
            Slot& slot = gDynMan.GetSlot(i);
            RaceStatus& status = slot.GetRaceStatus();
            if (!TakesPart(slot) || !HasLapsToRun(slot) || status.finishStatus != RaceStatus::kRunning)
                continue;
            someoneRan = true;
            if (lapTime_[i] < 0.0f)
                lapTime_[i] = DrawLapTime(i, referenceLapTime_);
            if (!(timeIntoLap_[i] > lapTime_[i]))
                continue;

            const int incident = CheckIncident(i);
            if (incident == kAccident) {
                Retire(i, kCauseAccident);
            } else if (incident == kBreakdown) {
                Retire(i, BreakdownCause(gRandomSource.NextUniform()));
            } else {
                const float lap = lapTime_[i];
                const float over = timeIntoLap_[i] - lap;
                CompleteLap(i, clock_ - over);
                KeepBestLap(status, lap);
                UpdatePosition(i);
                if ((status.laps >= targetLaps_ && !endurance) || finishAll || sessionOver) {
                    status.Finish();
                    if (race)
                        goOn = false;
                }
                timeIntoLap_[i] -= lap;
            }
            lapTime_[i] = kNoLapTime;
        }
    }

    gVidMan.ResetClock(gVidMan.GetSessionClock() + step_);
    if (goOn && someoneRan) {
        RecordRaceQuarters();
        return true;
    }

    FinishSession();
    gGame.SetRacePhase(kPhaseCheckered);
    for (int i = 0; i < kSlots; ++i) {
        Slot& slot = gDynMan.GetSlot(i);
        if (slot.IsActive() && !slot.IsLocalPlayer())
            slot.Restart(false);
    }
    RecordRaceQuarters();
    if (!goOn)
        RecordRaceQuarters();
    return false;
}

void SessionSimulator::FinishSession()
{
    Steward::MarkRaceCounted();
    for (int i = 0; i < kSlots; ++i) {
        Slot& slot = gDynMan.GetSlot(i);
        RaceStatus& status = slot.GetRaceStatus();
        if (!TakesPart(slot) || status.finishStatus == RaceStatus::kRetired ||
            status.finishStatus == RaceStatus::kDisqualified)
            continue;
        if (lapTime_[i] > 0.0f) {
            CompleteLap(i, lapTime_[i] - timeIntoLap_[i] + clock_);
            lapTime_[i] = kNoLapTime;
            status.Finish();
            UpdatePosition(i);
        } else if (status.finishStatus == RaceStatus::kRunning) {
            status.Finish();
        }
    }
    IncomingMessages().Clear();
    OutgoingMessages().Clear();
}

} // namespace tarn
