// The recovery of a car that has lost the ground, run at 8 Hz for the cars this node
// moves. A car that has run off the edge of the ground, or has sunk through it, finds no
// surface under its wheels and would fall for ever; while it stands on all its wheels its
// pose is remembered, and once no wheel has found any ground under it for two updates in
// a row (an eighth of a second to a quarter), it is put back there, at rest. A car in the
// air over the ground is left to land.
//
// Of the rest of the recovery, the turning upright of a car on its roof, the push of a car
// with only some wheels off the ground back towards its good pose, and the stuck test are
// not done here yet.
#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Profile/plrfile.h"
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

void Vehicle::UpdateRecovery(float)
{
    if (controller_ != kControllerLocalPlayer && controller_ != kControllerComputer)
        return;
    if (!slot_ || (slot_->GetControlFlags() & Slot::kPhysicsEnabled) == 0)
        return;
    if (!gPlayerFile[pf::CrashRecovery].Get() || pitAction_.IsInPitLane())
        return;

    int withRecord = 0, touching = 0, groundless = 0;
    CountGroundContacts(withRecord, touching, groundless);
    if (touching == withRecord && withRecord >= kWheelsForGoodPose) {
        lastGoodPosition_ = position_;
        lastGoodAngles_ = angles_;
        lastGoodKnown_ = 1;
    }
    // No ground under any wheel (run off the edge of the world, or sunk through it) at two
    // updates in a row.
    const bool lost = withRecord > 0 && groundless == withRecord;
    if (lost && offGround_)
        ReturnToGround();
    offGround_ = lost ? 1 : 0;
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
