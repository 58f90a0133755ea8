// How a car behaves towards the others. The blue-flag rule finds the faster car about
// to lap this one and, when the driver does not let it by, escalates from radio calls to
// a stop/go. The following rules hold while the field does not race freely: on the
// formation lap, behind the safety car and under a full-course caution every car stays
// behind the car it follows, does not fall too far back and does not overtake before
// the green flag, the finish, the pit entrance or the safety car allow it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "Framework/Dictionary.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

// Blue flags: the search radius and time gap in races and (wider) in qualifying, the
// escalation times, the limits on the own car's state and the lapping car's speed.
constexpr float kBlueRadius = 22.0f;
constexpr float kBlueRadiusQualifying = 63.0f;
constexpr float kBlueTimeGap = 0.5f;
constexpr float kBlueTimeGapQualifying = 1.2f;
constexpr float kBlueSecondCall = 7.92f;
constexpr float kBlueThirdCall = 15.84f;
constexpr float kBluePenalty = 24.0f;
constexpr float kBlueOffTrack = 8.0f;
constexpr float kBlueOwnSpeed = 1.0f;
constexpr float kBlueLapperSpeed = 5.0f;

// Following: stale data, the lap-distance refinement, falling back and passing.
constexpr float kStaleData = 0.8f;
constexpr float kRefineWithin = 20.0f;
constexpr float kFallingBack = 1000.0f;
constexpr float kSlowMargin = 15.0f;
constexpr float kTargetSettle = 3.0f;
constexpr float kSafetyCarSettle = 10.0f;
constexpr float kSlowTime = 21.5f;
constexpr float kSlowPenaltyTimer = -5.0f;
constexpr float kEligibleGap = 200.0f;
constexpr float kEligibleSlowTime = 4.5f;
constexpr float kPassLimit = 15.0f;
constexpr float kPassLimitBehindLeader = 5.0f;
// Seconds between two passing penalties, unlike the neighbouring pass limits and the window below,
// which are distances along the lap.
constexpr float kPenaltySpacing = 100.0f;
constexpr float kSafetyCarWindow = 1000.0f;

constexpr int kRadioBlueFirst = 42;
constexpr int kRadioBlueSecond = 43;
constexpr int kRadioBlueThird = 44;
constexpr int kRadioBluePenalty = 35;
constexpr int kRadioMovedBack = 72;
constexpr int kRadioSlowPenalty = 38;

constexpr int32_t kSafetyCar = DynMan::kSafetyCarSlot;

// Flag 7 is included although CheckFollowing allows passing under it. The car then still keeps its
// target and queue entry up to date and can still be disqualified for being laps up.
bool IsCautionFlag(int32_t flag)
{
    return flag == 2 || flag == 3 || flag == 4 || flag == 6 || flag == 7 || flag == 8;
}

// When a slot's data was last current: the reported clock of a network car, else now.
float DataTime(const Slot& slot)
{
    return slot.GetVehicle().GetController() == kControllerRemote ? slot.GetReportedClock() : SessionClock::Seconds();
}

} // namespace

// Runs once per step. It picks the closest car about to lap this one, then lets blueTimer grow for
// as long as that same car stays the candidate. The caution check at the end is skipped too when
// the first test returns.
void RaceStatus::CheckBlueFlags(float timeStep)
{
    blueFlagShown = 0;
    const int32_t session = gGame.GetSessionType();
    if (!owner || HillClimbStart::IsEnabled() ||
        (session == kSessionQualify && gPlayerFile.OfCurrentMode(pf::SuperPole).Get()))
        return;
    const bool race = InRaceSession();
    const int32_t phase = gGame.GetRacePhase();

    if (finishStatus != kRunning || (phase != kPhaseGreen && phase != kPhaseCheckered)) {
        blueWarnings[0] = blueWarnings[1] = 0;
    } else {
        Vehicle& vehicle = owner->GetVehicle();
        const float speed = vehicle.GetVelocity().Length();
        Waypoint* w = vehicle.GetNearestWaypoint();
        const bool ownInPitLane = vehicle.IsOnPitLane();
        int32_t candidate = -1;
        if (w && !ownInPitLane && speed > kBlueOwnSpeed) {
            if (DistanceOffTrack(*w) < kBlueOffTrack) {
                const bool qualifying = session == kSessionQualify || session == kSessionQualify2;
                const float radius = qualifying ? kBlueRadiusQualifying : kBlueRadius;
                const float timeGap = qualifying ? kBlueTimeGapQualifying : kBlueTimeGap;
                const float trackLength = AIDatabase::GetLapLength();
                const float own = vehicle.GetLapDistance();
                float smallest = 0.0f;
                for (int i = 0; i < gDynMan.GetActiveCount(); ++i) {
                    Slot* other = gDynMan.GetListEntry(i);
                    if (!other || other == owner)
                        continue;
                    Vehicle& ov = other->GetVehicle();
                    // Compares squares to spare a root, and drops distant cars before the
                    // lap-distance work.
                    if ((ov.GetPosition() - vehicle.GetPosition()).LengthSquared() >= radius * radius)
                        continue;
                    const RaceStatus& os = other->GetRaceStatus();
                    float theirs = ov.GetLapDistance();
                    // Puts the other car behind this one across the start line. On a 5000 lap with
                    // own at 10 and theirs at 4990, theirs becomes -10 and the gap 20. A car
                    // really just ahead ends up almost a lap behind and fails the radius test.
                    if (theirs > own)
                        theirs -= trackLength;
                    const float gap = own - theirs;
                    const float otherSpeed = ov.GetVelocity().Length();
                    // The minimum speed is tested before the division, so a standing car cannot
                    // cause a divide by zero. In a race a gap of 20 at speed 50 is 0.4 s and
                    // counts; at speed 30 it is 0.67 s and does not.
                    if (!(gap < radius) || ov.IsOnPitLane() || otherSpeed < kBlueLapperSpeed ||
                        !(gap / otherSpeed < timeGap))
                        continue;
                    if (race) {
                        // The section test covers the moment when this car has crossed the line
                        // and the lapping car has not. Their lap counts are then equal, but they
                        // are in different sections.
                        if (!(os.position < position &&
                              (os.laps > laps || (os.lapSection != lapSection && os.laps >= 1 && !ownInPitLane))))
                            continue;
                    } else if (!(lapValidity != 2 && os.lapValidity == 2 && speed > 0.5f * w->cornerSpeedValue)) {
                        continue;
                    }
                    blueFlagShown = 1;
                    if (candidate < 0 || gap < smallest) {
                        candidate = i;
                        smallest = gap;
                    }
                }
            }
        }

        // The candidate is an index into the active list, so it has to be read back through
        // GetListEntry, not GetSlot.
        const bool changed = candidate != blueCar;
        blueCar = candidate;
        // A new candidate spends its first step here with the timer at zero, and the first radio
        // call follows on the next step. Outside races the flag is shown but never escalates.
        if (!blueFlagShown || changed || !race) {
            if (blueTimer != 0.0f) {
                blueTimer = 0.0f;
                blueWarnings[0] = blueWarnings[1] = 0;
            }
        } else {
            if (IsLocalHuman()) {
                // The limits are tested from the highest down, because a timer past the last one
                // is past the others too. The warning flags keep each call from repeating every
                // step.
                if (blueTimer > kBluePenalty) {
                    // With any other FlagRules value the cycle simply starts again without a
                    // stop/go. The time step is added after the reset, so the timer is no longer
                    // exactly zero and the first call is not repeated for the same car.
                    if (static_cast<int32_t>(gPlayerFile.OfCurrentMode(pf::FlagRules).Get()) == 2) {
                        IssueStopGo("Ignored Blue Flags", 0);
                        PitRadio::PlayMessage(kRadioBluePenalty);
                    }
                    blueWarnings[0] = blueWarnings[1] = 0;
                    blueTimer = 0.0f;
                } else if (blueTimer > kBlueThirdCall) {
                    if (!blueWarnings[1]) {
                        blueWarnings[1] = 1;
                        PitRadio::PlayMessage(kRadioBlueThird);
                    }
                } else if (blueTimer > kBlueSecondCall) {
                    if (!blueWarnings[0]) {
                        blueWarnings[0] = 1;
                        PitRadio::PlayMessage(kRadioBlueSecond);
                    }
                } else if (blueTimer == 0.0f) {
                    PitRadio::PlayMessage(kRadioBlueFirst);
                }
            }
            blueTimer += timeStep;
        }
    }

    if (RulesApply(2) && Steward::GetFlagState() != 0)
        CheckCautionFollowing(timeStep);
}

// Applies only to a car that still has a place in the field order queue. Once CheckFollowing has
// removed it, for instance in the pit lane under green, these checks stop.
void RaceStatus::CheckCautionFollowing(float timeStep)
{
    if (!IsCautionFlag(Steward::GetFlagState()) || GetController() == kControllerComputer ||
        carPhase != kCarPhaseCaution || !Steward::GetFieldOrderQueue().Find(slotId, nullptr))
        return;
    CheckFollowing(timeStep, kFollowContinuous);
}

void RaceStatus::CheckFormationFollowing(float timeStep)
{
    if (GetController() == kControllerComputer || gPlayerFile.Mode(pf::FlagRules, kModeCurrent).Get() == 0)
        return;
    CheckFollowing(timeStep, kFollowContinuous);
}

// Sorts the car into behind or passing its target. Behind, it watches for falling back; passing,
// it withdraws eligibility and, outside the continuous mode, gives a penalty.
void RaceStatus::CheckFollowing(float timeStep, int mode)
{
    if (!owner)
        return;
    // The defaults are written before the early returns, so a step that judges nothing leaves the
    // car eligible with no slow time. Paths that continue an earlier state must restore it from
    // these copies.
    const uint8_t wasEligible = cautionEligible;
    const float wasSlow = slowTimer;
    cautionEligible = 1;
    slowTimer = 0.0f;

    Vehicle& vehicle = owner->GetVehicle();
    FieldOrderQueue& queue = Steward::GetFieldOrderQueue();
    const int32_t phase = gGame.GetRacePhase();
    const bool inPitLane = vehicle.IsOnPitLane();
    // Before green a car in the pit lane keeps its place in the queue and is merely not judged.
    if ((inPitLane && phase >= kPhaseGreen) || !InRaceSession() || finishStatus != kRunning) {
        if (queue.Find(slotId, nullptr))
            queue.RemoveSlot(slotId);
        return;
    }
    // The queue upkeep above also serves other cars; everything below judges the local player
    // only.
    if (GetController() != kControllerLocalPlayer || inPitLane)
        return;

    const int32_t flag = Steward::GetFlagState();
    const bool passingAllowed =
        flag == 7 || (phase == kPhaseGreen && (carPhase == kCarPhaseReleased || carPhase == kCarPhaseCaution));

    // The first car in line has nobody ahead, so it follows the safety car if that is out and
    // otherwise has nothing to obey.
    int32_t target = queue.FindCarAhead(slotId);
    if (target == FieldOrderQueue::kNoCar) {
        if (!SafetyCar::IsOut())
            return;
        target = kSafetyCar;
    }
    const float now = SessionClock::Seconds();
    if (target != followedSlot) {
        followedSlot = target;
        targetChangeTime = now;
    }

    Slot& targetSlot = gDynMan.GetSlot(target);
    // Only a remote car can be stale, since other cars report the current time. At clock 100, a
    // remote report of 99.2 or older skips the step.
    if (DataTime(targetSlot) <= now - kStaleData)
        return;
    Vehicle& targetVehicle = targetSlot.GetVehicle();
    const float own = vehicle.GetContinuousLapDistance();
    float theirs = targetVehicle.GetContinuousLapDistance();
    Waypoint* w = vehicle.GetNearestWaypoint();
    // Close up, the offset along the waypoint's direction replaces the lap-distance difference.
    // The dot product drops the sideways part, so a car alongside counts as level.
    if (std::fabs(theirs - own) < kRefineWithin && w)
        theirs = own + Vec3::Dot(targetVehicle.GetPosition() - vehicle.GetPosition(), w->unitDirection);
    const bool ahead = own > theirs;

    const int32_t k = cautionCrossings - targetSlot.GetRaceStatus().cautionCrossings;
    // k is how many more caution crossings this car has than its target. With k at 2 it is two
    // laps up only if it is also ahead on the lap; otherwise it falls through and counts as
    // passing. This applies even where passing is allowed.
    if (k >= 3 || (k == 2 && ahead)) {
        Disqualify("Lapped Field Multiple Times");
        return;
    }
    const bool passing = k == 1 || (k == 2 && !ahead) || (k == 0 && ahead);
    const float trackLength = AIDatabase::GetLapLength();

    if (!passing) {
        // A track without waypoints has no length to measure a gap in.
        if (mode != kFollowContinuous || passingAllowed || !(trackLength > 0.0f))
            return;
        // fmod keeps the sign of its input, hence the correction. With theirs 100, own 4800 and a
        // 5000 lap, -4700 becomes a gap of 300.
        float gap = std::fmod(theirs - own, trackLength);
        if (gap < 0.0f)
            gap += trackLength;
        const bool safetyCarSettled = target != kSafetyCar || now - SafetyCar::GetOutTime() > kSafetyCarSettle;
        // Falling back counts only behind a target that is itself slow, and not just after the
        // target changed or the safety car came out. In a step where this fails, the slow timer
        // stays at the zero set above.
        if (gap > kFallingBack && targetVehicle.GetVelocity().Length() < Steward::GetFormationSpeed() + kSlowMargin &&
            now - targetChangeTime > kTargetSettle && safetyCarSettled) {
            if (wasSlow == 0.0f)
                gapAtSlowStart = gap;
            slowTimer = wasSlow + timeStep;
            if (slowTimer > kSlowTime) {
                // A driver who closed up during the period gets another one. Starting at 1400 and
                // now at 1300, he is measured afresh instead of moved back.
                if (gap < gapAtSlowStart) {
                    gapAtSlowStart = gap;
                    slowTimer = 0.0f;
                } else if (!queue.IsLastInLine(slotId)) {
                    PostMessage(Dictionary::Translate("Driving Too Slow: Moved To End Of Line"), 3);
                    PitRadio::PlayMessage(kRadioMovedBack);
                    queue.MoveToBack(slotId);
                    slowTimer = 0.0f;
                } else if (phase <= kPhaseFormation && penaltyCount == 0 && gap > trackLength / 2.0f) {
                    // The last car cannot be moved further back, so it is penalised instead, but
                    // only up to the formation phase, without a pending penalty and more than half
                    // a lap behind.
                    IssueStopGo("Driving Too Slow", 0);
                    // Starting at -5 makes the next period 26.5 s long. Being non-zero, it also
                    // keeps the old gapAtSlowStart.
                    slowTimer = kSlowPenaltyTimer;
                    PitRadio::PlayMessage(kRadioSlowPenalty);
                }
            }
            cautionEligible = wasEligible;
            // Eligibility goes only while the gap is still growing, both since the slow period
            // began and since the previous step.
            if (gap > kEligibleGap && gap > gapAtSlowStart && gap > lastGap && slowTimer > kEligibleSlowTime)
                cautionEligible = 0;
        }
        // Stored on steps without falling back too, so the growth test has the previous step's gap
        // to compare with.
        lastGap = gap;
        return;
    }

    if (passingAllowed)
        return;
    // While the car stays in front, eligibility lost earlier stays lost. It returns once the car
    // drops back behind its target.
    cautionEligible = wasEligible;
    if (k == 0) {
        float limit = theirs + kPassLimit;
        // The tolerance reaches to just past the next car up the line, or the safety car if the
        // target leads the queue. Only without either does the fixed margin past the target apply.
        const int32_t leading = target == kSafetyCar ? FieldOrderQueue::kNoCar : queue.FindCarAhead(target);
        if (leading != FieldOrderQueue::kNoCar)
            limit = gDynMan.GetSlot(leading).GetVehicle().GetContinuousLapDistance() + kPassLimitBehindLeader;
        else if (target != kSafetyCar && SafetyCar::IsOut())
            limit = gDynMan.GetSlot(kSafetyCar).GetVehicle().GetContinuousLapDistance() + kPassLimitBehindLeader;
        // Moves the limit onto the same lap as the car. With limit 20, own 4990 and a 5000 lap it
        // becomes 5020, so the car is still within it.
        if (trackLength > 0.0f && std::fabs(limit - own) > trackLength / 2.0f)
            limit += limit > own ? -trackLength : trackLength;
        if (own > limit)
            cautionEligible = 0;
    } else {
        cautionEligible = 0;
    }

    // The continuous mode only tracks eligibility. The other modes penalise a pass once, until
    // passingFlagged is cleared elsewhere, and not when the car is a crossing or more up.
    if (mode == kFollowContinuous || passingFlagged || k > 0)
        return;
    const char* reason = nullptr;
    if (mode == kFollowGreen)
        reason = "Illegally Passed Before Green";
    else if (mode == kFollowFinish)
        reason = "Illegally Passed Before Finish";
    else if (mode == kFollowSafetyCar)
        reason = target == kSafetyCar ? "Illegally Passed Safety Car" : nullptr;
    else if (own - theirs > kPassLimit)
        reason = "Illegally Passed Before Pit Entrance";
    if (!reason)
        return;
    // Set even if PenalizePassing then declines because of the spacing, so the same pass is not
    // tried again later.
    passingFlagged = 1;
    PenalizePassing(reason);
}

// CheckFollowing and CheckSafetyCarPass share this timer, so being caught by both within 100 s
// costs one stop/go.
void RaceStatus::PenalizePassing(const char* reason)
{
    const float now = SessionClock::Seconds();
    if (now - lastPenaltyTime < kPenaltySpacing)
        return;
    IssueStopGo(reason, 0);
    lastPenaltyTime = now;
}

// Returns false only when a pass is found now; true also covers cases that could not be judged or
// were flagged before.
bool RaceStatus::CheckSafetyCarPass()
{
    Slot& safetyCar = gDynMan.GetSlot(kSafetyCar);
    if (safetyCarPassFlagged || !safetyCar.IsActive() || !owner)
        return true;
    const float now = SessionClock::Seconds();
    if (DataTime(safetyCar) <= now - kStaleData)
        return true;
    Vehicle& vehicle = owner->GetVehicle();
    const float own = vehicle.GetContinuousLapDistance();
    float theirs = safetyCar.GetVehicle().GetContinuousLapDistance();
    Waypoint* w = vehicle.GetNearestWaypoint();
    if (std::fabs(theirs - own) < kRefineWithin && w)
        theirs = own + Vec3::Dot(safetyCar.GetVehicle().GetPosition() - vehicle.GetPosition(), w->unitDirection);
    // The window separates a fresh pass from a lead across the lap. Own 1200 against 900 is a
    // pass; own 4900 against 100 is not.
    if (theirs < own && own - theirs < kSafetyCarWindow && cautionCrossings > 0) {
        MessageCenter::Clear();
        PenalizePassing("Illegally Passed Safety Car");
        safetyCarPassFlagged = 1;
        return false;
    }
    return true;
}

// Rebuilds the text only when the target changes. If the leader test fails, the target is not
// recorded, so the next call tries again.
void RaceStatus::NoteFollowTarget(int32_t slot)
{
    if (slot == lastFormationTarget)
        return;
    const int32_t leader = Steward::GetSlotForGridPosition(0);
    if (leader < 0 || leader >= DynMan::kDriverSlots ||
        !(gDynMan.GetSlot(leader).GetRaceStatus().laps < Steward::GetRaceLaps()))
        return;
    // The translated strings are held in named variables because the pointers taken from them are
    // used until the text is built.
    const std::string prefixText =
        Translated(gGame.GetRacePhase() <= kPhaseFormation ? "Formation Lap:" : "Caution Lap:");
    const std::string stayText = Translated("Stay Behind");
    const char* prefix = prefixText.c_str();
    const char* stay = stayText.c_str();
    char text[256];
    if (slot >= 0 && slot < DynMan::kDriverSlots) {
        const Slot& target = gDynMan.GetSlot(slot);
        if (NetComm::IsNetworked())
            std::snprintf(text, sizeof text, "%s %s %s (%s)", prefix, stay, target.GetDriver(0).name,
                          target.GetDescription());
        else
            std::snprintf(text, sizeof text, "%s %s %s", prefix, stay,
                          Translated(target.GetDriver(target.GetCurrentDriver()).name).c_str());
        followText = text;
    } else if (SafetyCar::IsOut()) {
        std::snprintf(text, sizeof text, "%s %s", prefix, Translated("Stay Behind The Safety Car").c_str());
        followText = text;
    }
    // Recorded even when neither branch wrote a text; the previous followText then stays.
    lastFormationTarget = slot;
}

} // namespace tarn
