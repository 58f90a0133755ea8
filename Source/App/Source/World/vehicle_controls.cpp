// What the computer drivers, the pit-stop code, the session and the replays change on a
// car: its ballast and fuel, gear requests, engine start, the pit limiter, hold and jacks,
// and a few readouts. Each works on the simple model's own fields; for the local player's
// car the change goes on to the detailed model, which then owns the real state.
#include <algorithm>
#include <cmath>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/VehicleData/tires.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/race_services.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/Random.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {
// A ballast of exactly 0 is kept as a token weight, which marks the car as weighed.
constexpr float kTokenBallast = 0.1f;
// Above this engine speed (rad/s) a start request finds the engine running.
constexpr float kRunningEngineSpeed = 0.5f;

bool VehicleControlsIsDedicatedServer() { return NetComm::IsHost() && NetComm::IsServerNode(); }
} // namespace

bool Vehicle::IsOnLocalPlayerSlot() const
{
    const Slot* player = gDynMan.GetPlayerSlot();
    return slot_ && player && slot_->GetId() == player->GetId();
}

void Vehicle::SetHandicapWeight(float kg)
{
    handicapWeight_ = kg == 0.0f ? kTokenBallast : kg;
    // The reciprocal follows at the next re-derivation.
    mass_ = baseMass_ + handicapWeight_ + fuel_ * kFuelDensity;
    if (controller_ == kControllerLocalPlayer)
        HDVehicle::SetHandicapWeight(handicapWeight_);
}

void Vehicle::SetFuel(float litres)
{
    fuel_ = litres;
    if (IsOnLocalPlayerSlot() && !VehicleControlsIsDedicatedServer())
        HDVehicle::SetFuel(litres);
}

void Vehicle::ShiftGear(int gear)
{
    launchFromNeutral_ = 0;
    if (gearChangeBlocked_)
        return;
    if (gear == 0) {
        shiftTimer_ = 0.0f;
        pendingGear_ = 0;
        gear_ = 0;
        return;
    }
    if (shiftTimer_ > 0.0f)
        return; // a shift is under way; the driver asks again
    if (gear > gear_) {
        sounds_.PlayShiftUp();
        shiftTimer_ = upshiftTime_;
        if (gear == 1 && gear_ == 0) {
            pendingGear_ = 1;
            gear_ = 0;
            launchFromNeutral_ = 1;
            return;
        }
    } else {
        sounds_.PlayShiftDown();
        shiftTimer_ = downshiftTime_;
    }
    pendingGear_ = gear;
    gear_ = 0;
}

void Vehicle::LaunchAtVelocity(const Vec3& velocity)
{
    velocity_ = velocity;
    localVelocity_ = orientation_.LocalOffset(Vec3(), velocity);
    angularVelocity_ = Vec3();
    const float forward = localVelocity_.z;
    for (SimpleWheel& wheel : wheels_)
        wheel.spinSpeed = wheel.radius > 0.0f ? forward / wheel.radius : 0.0f;
    const float rolling = MeanDrivenWheelSpin();
    drivenWheelSpin_ = rolling;

    const float fraction = std::clamp(0.2f + 0.018f * std::fabs(forward), 0.0f, 0.8f);
    const int32_t top = std::clamp(forwardGearCount_, 0, kMaxGears - 1);
    // The engine side of the wheels turns the other way round (see the spin convention).
    const float wheelSide = -rolling;
    int32_t chosen = top;
    float speed = gearRatios_[top] * wheelSide;
    for (int32_t g = top; g >= 1; --g) {
        const float s = gearRatios_[g] * wheelSide;
        if (s < fraction * maxEngineSpeed_) {
            chosen = g;
            speed = s;
        }
    }
    if (speed >= idleEngineSpeed_ && top >= 1) {
        gear_ = chosen;
        engineSpeed_ = speed;
    } else {
        gear_ = 0;
        engineSpeed_ = RaceServices::HillClimbStart::IsEnabled() ? 0.0f : idleEngineSpeed_;
    }
    appliedGear_ = -2;
    if (controller_ == kControllerLocalPlayer) {
        const double motion[3] = {velocity.x, velocity.y, velocity.z};
        HDVehicle::SetInitialMotion(motion);
    }
}

void Vehicle::StartEngine(bool forced)
{
    if (controller_ == kControllerLocalPlayer) {
        HDVehicle::StartEngine(forced);
        return;
    }
    if (engineSpeed_ > kRunningEngineSpeed)
        return;
    if (forced || controller_ >= kControllerReplay) {
        if (engineSpeed_ < idleEngineSpeed_)
            engineSpeed_ = idleEngineSpeed_;
        engineStartTime_ = stateTime_;
        graphics_.engineStartTime = stateTime_;
        return;
    }
    starterTimer_ = starterTimeRandom_ * gRandomSource.NextUniform() + starterTimeBase_ + starterLead_;
}

void Vehicle::StopStarter()
{
    if (controller_ == kControllerLocalPlayer)
        HDVehicle::StopStarter();
    else
        engineSpeed_ = 0.0f;
}

bool Vehicle::IsPitLimiterOn() const
{
    if (controller_ == kControllerLocalPlayer)
        return HDVehicle::HasPitLimiter() && HDVehicle::GetPitLimiter();
    if (controller_ >= kControllerReplay)
        return remotePitLimiter_ != 0;
    if (controller_ < kControllerComputer)
        return false;
    const int32_t state = pitAction_.GetState();
    if (state < 2 || state > 4)
        return false;
    // A car standing in its garage is not on the pit lane.
    if (velocity_.LengthSquared() < 1.0f && IsAtGarageSpot())
        return false;
    return pitLimiter_ != 0;
}

void Vehicle::SetPitLimiter(bool on)
{
    if (controller_ == kControllerLocalPlayer && HDVehicle::HasPitLimiter())
        HDVehicle::SetPitLimiter(on, true);
}

void Vehicle::SetPitHold(bool hold)
{
    const bool player = IsOnLocalPlayerSlot() && !VehicleControlsIsDedicatedServer();
    if (hold) {
        if (player)
            HDVehicle::SetHold(2);
        else
            velocity_ = Vec3();
    } else if (player) {
        HDVehicle::SetHold(0);
    }
}

void Vehicle::SetJackHeights(float frontLeft, float frontRight, float rearLeft, float rearRight)
{
    const float heights[4] = {frontLeft, frontRight, rearLeft, rearRight};
    if (IsOnLocalPlayerSlot())
        HDVehicle::SetHoldPoints(heights);
    for (int w = 0; w < 4; ++w)
        wheels_[w].jackHeight = heights[w];
}

void Vehicle::StopMotion()
{
    velocity_ = Vec3();
    localVelocity_ = Vec3();
    angularVelocity_ = Vec3();
    for (SimpleWheel& wheel : wheels_)
        wheel.spinSpeed = 0.0f;
    if (controller_ == kControllerLocalPlayer)
        HDVehicle::StopMotion();
}

const char* Vehicle::GetTyreCompoundName() const
{
    const TireCompound* compound = tyreBrand_ ? tyreBrand_->GetCompound(tyreCompound_) : nullptr;
    return compound ? compound->name.c_str() : "";
}

const char* Vehicle::GetBrandCompoundName(int index) const
{
    const TireCompound* compound = tyreBrand_ ? tyreBrand_->GetCompound(index) : nullptr;
    return compound ? compound->name.c_str() : "";
}

float Vehicle::GetEngineLoad() const
{
    if (spinReference_ == 0.0f)
        return 0.0f;
    return std::clamp(std::fabs(drivenWheelSpin_ / spinReference_), 0.0f, 1.0f);
}

float Vehicle::GetWheelSpinRatio(int wheel) const
{
    if (spinReference_ == 0.0f)
        return 0.0f;
    return std::clamp(std::fabs(wheelSpin_[wheel & 3] / spinReference_), 0.0f, 1.0f);
}

} // namespace tarn
