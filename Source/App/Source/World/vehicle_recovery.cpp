// The recovery of the cars this node moves, at 8 Hz. A car on its roof that has come to
// rest is turned upright. A car that has run off the edge of the ground, or has sunk
// through it, finds no surface under its wheels and would fall for ever; while it stands
// on all its wheels its pose is remembered, and once no wheel has found any ground under
// it for two updates in a row (an eighth of a second to a quarter), it is put back there,
// at rest; with some wheels over nothing it is pushed back towards that pose. A car in the
// air over the ground is left to land. Last, the stuck test sends a car that has not moved
// for too long after the start back to its garage.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Profile/difficulty.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/World/contact.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/race_services.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/waypoint.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {
// A good pose needs this many wheels on the ground, none of them off it.
constexpr int kWheelsForGoodPose = 3;
// A simple wheel whose ground search found nothing reads the ground far below it; one
// merely in the air over the ground, after a jump or as a placed car settles, reads it
// within a few metres.
constexpr float kNoGroundDepth = 20.0f;
// On its roof: the up axis's height below cos 45 degrees; turned upright once it has
// stayed so, slower than 5 m/s, for 5 s (3 s for a player with the aids that help).
constexpr float kUprightLimit = 0.70710677f;
constexpr float kUprightSpeedSquared = 25.0f;
constexpr float kUprightTime = 5.0f;
constexpr float kHelpedUprightTime = 3.0f;
// The push back towards the good pose: up by a tenth of the distance, half of the
// velocity change that would cover the distance in a second.
constexpr int32_t kPushContactKind = 11;
constexpr float kPushLift = 0.1f;
constexpr float kPushFactor = 0.5f;
// The stuck test.
constexpr float kStuckMoveSquared = 1.0f;
constexpr float kFinishedStuckTime = 15.0f;
constexpr float kStalledEngineSpeed = 0.1f;
constexpr float kStrandedReach = 7.0f;
} // namespace

void Vehicle::CountGroundContacts(int& withRecord, int& touching, int& groundless) const
{
    withRecord = touching = groundless = 0;
    for (int w = 0; w < 4; ++w) {
        bool loaded = false, found = false;
        if (controller_ == kControllerLocalPlayer) {
            // The detailed model's tyre: a detached wheel has no record.
            const HDWheel& wheel = HDVehicle::GetWheel(w);
            if (wheel.detached || !wheel.wheelBody)
                continue;
            loaded = wheel.load > 0.0;
            found = wheel.groundUnder;
        } else {
            loaded = wheels_[w].deflection >= 0.0f;
            found = wheels_[w].deflection >= -kNoGroundDepth;
        }
        ++withRecord;
        touching += loaded ? 1 : 0;
        groundless += found ? 0 : 1;
    }
}

bool Vehicle::AreAllWheelsOnGround() const
{
    int withRecord = 0, touching = 0, groundless = 0;
    CountGroundContacts(withRecord, touching, groundless);
    return touching == 4;
}

void Vehicle::UpdateRecovery(float timeStep)
{
    if (controller_ != kControllerLocalPlayer && controller_ != kControllerComputer)
        return;
    if (!slot_ || (slot_->GetControlFlags() & Slot::kPhysicsEnabled) == 0)
        return;
    if (gPlayerFile[pf::CrashRecovery].Get()) {
        // On its roof: more than 45 degrees off upright.
        if (orientation_.m[1][1] < kUprightLimit)
            upsideDownTime_ += timeStep;
        else
            upsideDownTime_ = 0.0f;
        const bool helped = controller_ == kControllerLocalPlayer &&
                            (gPlayerFile.GetActiveDrivingAid(kAidInvulnerability) != 0 ||
                             gPlayerFile.GetActiveDrivingAid(kAidSpinRecovery) != 0);
        if (velocity_.LengthSquared() < kUprightSpeedSquared &&
            upsideDownTime_ > (helped ? kHelpedUprightTime : kUprightTime))
            TurnUpright();
        if (!pitAction_.IsInPitLane())
            RecoverGround();
    }
    UpdateStuckTest(timeStep);
}

void Vehicle::RecoverGround()
{
    int withRecord = 0, touching = 0, groundless = 0;
    CountGroundContacts(withRecord, touching, groundless);
    if (touching == withRecord && withRecord >= kWheelsForGoodPose) {
        lastGoodPosition_ = position_;
        lastGoodAngles_ = angles_;
        lastGoodKnown_ = 1;
    }
    // No ground under any wheel (run off the edge of the world, or sunk through it) at two
    // updates in a row: put back. Some of them over nothing: pushed back.
    const bool lost = withRecord > 0 && groundless == withRecord;
    const bool hanging = groundless > 1;
    if (lost && offGround_)
        ReturnToGround();
    else if (hanging && wheelsOffGround_ && lastGoodKnown_)
        PushTowardsGoodPosition();
    offGround_ = lost ? 1 : 0;
    wheelsOffGround_ = hanging ? 1 : 0;
}

void Vehicle::TurnUpright()
{
    // The heading stays; pitch and roll go.
    const Vec3 forward(orientation_.m[0][2], orientation_.m[1][2], orientation_.m[2][2]);
    Vec3 reference;
    Vec3 angles;
    GetPlacement(reference, angles);
    const Vec3 upright(0.0f, std::atan2(forward.x, forward.z), 0.0f);
    PlaceAt(reference, upright);
    upsideDownTime_ = 0.0f;
    TRACE(1, "Car %d was turned back onto its wheels", slotNumber_);
}

void Vehicle::PushTowardsGoodPosition()
{
    Vec3 towards = lastGoodPosition_ - position_;
    towards.y = 0.0f;
    const float distance = towards.Length();
    if (!(distance > 0.0f))
        return;
    towards.y = kPushLift * distance;
    towards.NormalizeSafe();
    // A car without mass or inertia data takes no impulse.
    const float k = GetInverseEffectiveMass(Vec3(), orientation_.LocalOffset(Vec3(), towards));
    if (!(k > 0.0f) || !std::isfinite(k))
        return;
    Contact push;
    push.kind = kPushContactKind;
    push.point = position_;
    push.hitPoint = position_;
    push.normal = towards;
    push.impulseDirection = towards;
    push.impulse = kPushFactor * distance / k;
    ApplyImpact(push, false);
}

void Vehicle::UpdateStuckTest(float timeStep)
{
    // 1. A car that moves restarts the test.
    if ((position_ - stuckAnchor_).LengthSquared() > kStuckMoveSquared) {
        stuckAnchor_ = position_;
        stuckTime_ = 0.0f;
        return;
    }
    // 2. A car out of the race, or in its garage.
    const RaceStatus& status = slot_->GetRaceStatus();
    if (status.finishStatus != RaceStatus::kRunning || pitAction_.GetState() == PitStateAtBox) {
        if (controller_ == kControllerComputer && status.finishStatus != RaceStatus::kRetired) {
            stuckTime_ += timeStep;
            if (stuckTime_ > kFinishedStuckTime) {
                stuckTime_ = 0.0f;
                std::fill(std::begin(effectOverrides_), std::end(effectOverrides_), kNoEffectOverride);
            }
        }
        return;
    }
    // 3. Who is tested.
    if (controller_ == kControllerLocalPlayer) {
        if (gDynMan.IsPlayerStuckTestBlocked())
            return;
        bool allWheels = true;
        for (const WheelGraphics& wheel : graphics_.wheels)
            allWheels = allWheels && wheel.tyre.attached;
        if (allWheels && engineSpeed_ > kStalledEngineSpeed)
            return;
    } else if (!stuckTestAllowed_) {
        return;
    }
    if (!RaceServices::Steward::IsRaceStarted() || IsAtGarageSpot())
        return;
    // 4. Stuck too long.
    stuckTime_ += timeStep;
    if (!(stuckTime_ > gDynMan.GetStuckLimit()))
        return;
    if (RaceServices::HillClimbStart::IsEnabled() && !RaceServices::HillClimbStart::IsCarOnCourse(*slot_))
        return;
    std::fill(std::begin(effectOverrides_), std::end(effectOverrides_), kNoEffectOverride);
    // How far beyond the track's edge the car stands on its side. A track without
    // waypoints has no edge to measure from: the car counts as stranded on it.
    bool onTrack = true;
    if (const Waypoint* w = GetNearestWaypoint()) {
        const float lateral = Vec3::Dot(position_ - w->position, w->perpendicular);
        const bool right = lateral > 0.0f;
        const float width = right ? w->rightWidth : w->leftWidth;
        const float outer = right ? w->rightTotalWidth : w->leftTotalWidth;
        onTrack = std::fabs(lateral) - width < kStrandedReach || !(outer > width);
    }
    if (onTrack) {
        damageState_ = 2;
        if (IsRaceSession(gGame.GetSessionType())) {
            Vec3 spot;
            Vec3 angles;
            RaceServices::Steward::GetSlotGarageSpot(*slot_, spot, angles);
            PlaceAt(spot, angles);
            StopMotion();
            SetPitState(PitStateNone);
        }
    }
    slot_->GetRaceStatus().OnStranded();
    if (controller_ == kControllerLocalPlayer)
        gDynMan.SetPlayerStranded(true);
    TRACE(1, "Car %d was stuck for %.0f s%s", slotNumber_, static_cast<double>(stuckTime_),
          onTrack ? " and was taken off the track" : "");
    stuckTime_ = 0.0f;
    stuckAnchor_ = position_;
}

void Vehicle::ReturnToGround()
{
    const Vec3 lost = position_;
    StopMotion();
    if (lastGoodKnown_) {
        SetPose(lastGoodPosition_, lastGoodAngles_);
        TRACE(1, "Car %d lost the ground at (%.1f, %.1f, %.1f) and was put back at (%.1f, %.1f, %.1f)", slotNumber_,
              static_cast<double>(lost.x), static_cast<double>(lost.y), static_cast<double>(lost.z),
              static_cast<double>(position_.x), static_cast<double>(position_.y), static_cast<double>(position_.z));
        return;
    }
    // A car that has never stood on the ground since it was loaded goes beside the track
    // at its nearest waypoint, when it has one and is away from its garage.
    ResetToTrack();
    TRACE(1, "Car %d lost the ground at (%.1f, %.1f, %.1f) and was %s", slotNumber_, static_cast<double>(lost.x),
          static_cast<double>(lost.y), static_cast<double>(lost.z),
          position_ == lost ? "stopped there: no place on the ground is known" : "put beside the track");
}

} // namespace tarn
