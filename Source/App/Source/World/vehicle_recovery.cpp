// The recovery of a car that has lost the ground, run at 8 Hz for the cars this node
// moves. A car that has run off the edge of the ground, or has sunk through it, finds no
// surface under its wheels and would fall for ever; while it stands on all its wheels its
// pose is remembered, and once no wheel has found the ground for two updates in a row (an
// eighth of a second to a quarter), it is put back there, at rest.
//
// Of the rest of the recovery, the turning upright of a car on its roof, the push of a car
// with only some wheels off the ground back towards its good pose, and the stuck test are
// not done here yet.
#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {
// A good pose needs this many wheels on the ground, none of them off it.
constexpr int kWheelsForGoodPose = 3;
} // namespace

void Vehicle::CountGroundContacts(int& withRecord, int& offGround) const
{
    withRecord = 0;
    offGround = 0;
    for (int w = 0; w < 4; ++w) {
        bool touching = false;
        if (controller_ == kControllerLocalPlayer) {
            // The detailed model's tyre: a detached wheel has no record.
            const HDWheel& wheel = HDVehicle::GetWheel(w);
            if (wheel.detached || !wheel.wheelBody)
                continue;
            touching = wheel.normalForce > 0.0;
        } else {
            // No ground found gives the simple wheel a deflection far below 0.
            touching = wheels_[w].deflection >= 0.0f;
        }
        ++withRecord;
        offGround += touching ? 0 : 1;
    }
}

void Vehicle::UpdateRecovery(float)
{
    if (controller_ != kControllerLocalPlayer && controller_ != kControllerComputer)
        return;
    if (!slot_ || (slot_->GetControlFlags() & Slot::kPhysicsEnabled) == 0)
        return;
    if (!gPlayerFile[pf::CrashRecovery].Get() || pitRecord_.inPitLane)
        return;

    int withRecord = 0, offGround = 0;
    CountGroundContacts(withRecord, offGround);
    if (offGround == 0 && withRecord >= kWheelsForGoodPose) {
        lastGoodPosition_ = position_;
        lastGoodAngles_ = angles_;
        lastGoodKnown_ = 1;
    }
    if (offGround == withRecord && offGround_)
        ReturnToGround();
    offGround_ = offGround > 1 ? 1 : 0;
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
