// The run-time car's state exchange: what it takes from the detailed model and from
// received or recorded states, the snapshot saved with its slot, the small messages it
// sends of its own, and the effect values it hands to its graphics and sound each frame.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/VehicleData/tires.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Replay/StateCodec.h"
#include "App/Source/World/hattree.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle_local.h"
#include "Framework/LittleEndian.h"
#include "Framework/Trace.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

// Together with kStatusRefresh this paces SendVisualStatus: at most eight status messages a
// second, and an unchanged status goes out again once more than 4 seconds have passed since the
// last one.
constexpr float kStatusMinInterval = 0.125f;
constexpr float kStatusRefresh = 4.0f;
constexpr int kStatusShortSize = 6;
constexpr int kStatusMessageType = 2;
constexpr int kBackfireMessageType = 0;
constexpr float kBackfireInterval = 4.5f;
constexpr int32_t kDamageSmokeChannel = 61;
// A fraction of the damage file's engine value per second, so full damage (1.0) drains away in
// about 33 seconds.
constexpr float kDamageSmokeDecay = 0.03f;
constexpr float kHeadShakeLimit = 0.3f;
constexpr float kHeadShakeRate = 8.0f;
// Caps the time step of the head shake: 8 x 0.1 = 0.8, so one step covers at most 80% of the gap
// and cannot swing past its target, even after a long frame.
constexpr float kHeadShakeMaxStep = 0.1f;
constexpr float kRideReferenceSpread = 0.1f;
constexpr double kRideSearchRise = 2.0;

Matrix33 FromRows(const float m[9])
{
    return Matrix33(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
}

// R^T v: a world vector in the body's axes.
Vec3 VehicleExchangeToBody(const Matrix33& r, const Vec3& v) { return r.LocalOffset(Vec3(), v); }

// Returns the position just past the float, so that calls chain and the snapshot's layout follows
// from the order of the writes.
uint8_t* VehicleExchangePutFloat(uint8_t* at, float value)
{
    le::PutFloat(at, value);
    return at + 4;
}

uint8_t* PutVec(uint8_t* at, const Vec3& v)
{
    at = VehicleExchangePutFloat(at, v.x);
    at = VehicleExchangePutFloat(at, v.y);
    return VehicleExchangePutFloat(at, v.z);
}

// One damage-smoke level from c and its threshold. A threshold of 1 or more switches the
// smoke fully on above it, rather than dividing by 1 - t.
float SmokeLevel(float c, float threshold)
{
    if (threshold >= 1.0f)
        return c > threshold ? 1.0f : 0.0f;
    // Ramps from 0 at the threshold to 1 at full damage: with t = 0.5, c = 0.75 gives 0.5. Below
    // the threshold the quotient is negative and the clamp makes it 0.
    return std::clamp((c - threshold) / (1.0f - threshold), 0.0f, 1.0f);
}

} // namespace

// The components are packed one by one and nothing is normalised, so a caller that needs scaling
// does it first, as PostVertexDamage does with the impact point.
void PackedDirection::Set(const Vec3& v)
{
    x = StateCodec::PackSignedUnit(v.x);
    y = StateCodec::PackSignedUnit(v.y);
    z = StateCodec::PackSignedUnit(v.z);
}

// The detailed model is the source here and this object the mirror: values are overwritten, not
// blended. Order matters within it: the orientation comes before the vectors turned into body
// axes, and the fuel before the mass.
void Vehicle::CopyFromDetailedModel()
{
    HDVehicle::Record& model = HDVehicle::Get();
    const PModel::Body* chassis = model.chassis;
    if (!chassis)
        return; // no car loaded: nothing to mirror

    // The car's reference point is not the chassis body's own position: the offset is held in
    // chassis axes and has to be turned by the orientation before it is added.
    const Vec3d origin = chassis->position + chassis->orientation.Transform(model.referenceOffset);
    MoveTo(ToVec3(origin));
    orientation_ = ToMatrix33(chassis->orientation);
    angles_ = orientation_.GetEulerAngles();

    velocity_ = ToVec3(chassis->velocity);
    localVelocity_ = VehicleExchangeToBody(orientation_, velocity_);
    // The transposed product turns the world angular velocity into body axes. velocity_, by
    // contrast, stays in world axes and has localVelocity_ as its body-axis twin.
    angularVelocity_ = ToVec3(chassis->orientation.MultiplyTransposed(chassis->angularVelocity));

    float spins[4];
    for (int w = 0; w < 4; ++w) {
        const HDWheel& detailed = model.wheels[w];
        SimpleWheel& wheel = wheels_[w];
        spins[w] = static_cast<float>(detailed.spinRate);
        wheel.spinSpeed = spins[w];
        wheel.groundNode = detailed.groundTriangle;
        wheel.contactValue = static_cast<float>(detailed.slidingSpeed);
        wheel.frictionLimit = static_cast<float>(detailed.frictionLimit);
        wheel.slipScale = static_cast<float>(detailed.adhesion);
        wheel.brakeTemperature = static_cast<float>(detailed.discTemperature);
    }
    SetWheelSpins(spins);
    drivenWheelSpin_ = MeanDrivenWheelSpin();

    gear_ = model.gear;
    // The engine is shown up to the top of its torque table, as the model runs it.
    const float topSpeed = static_cast<float>(std::max(model.torqueTop, 0.0));
    // The top speed is floored at 0 above because std::clamp needs its lower bound not to exceed
    // its upper one; an empty torque range then gives an engine speed of 0.
    engineSpeed_ = std::clamp(static_cast<float>(model.engineSpeed), 0.0f, topSpeed);
    throttle_ = static_cast<float>(model.throttle);
    brake_ = static_cast<float>(model.brake);
    clutch_ = static_cast<float>(model.clutch);
    steering_ = static_cast<float>(model.steering * model.steerLockRatio);

    if (model.engineLife <= 0.0) {
        // Only a timer that is not yet negative is set to -1, so a value already below zero is
        // kept. The effect levels below are copied on each call while the engine is dead, and
        // UpdateEngineEffects shows them in place of its own.
        if (failureTimers_[0] >= 0.0f)
            failureTimers_[0] = -1.0f;
        for (int k = 0; k < 3; ++k)
            effectOverrides_[k] = static_cast<float>(model.failureEffects[k]);
    }

    fuel_ = static_cast<float>(model.fuel);
    // The mass follows the fuel, so it is derived again whenever fuel is copied; RestoreSnapshot
    // uses the same formula. A mass that is not positive gives an inverse of 0 instead of a
    // division by zero.
    mass_ = handicapWeight_ + baseMass_ + fuel_ * kFuelDensity;
    inverseMass_ = mass_ > 0.0f ? 1.0f / mass_ : 0.0f;

    acceleration_ = ToVec3(chassis->force * chassis->inverseMass);
    localAcceleration_ = VehicleExchangeToBody(orientation_, acceleration_);

    revLimitCut_ = model.revLimitTimer;
    speedLimiterCheckTimer_ = model.speedLimiterTimer;
}

// When NetComm has no state for this slot and time, nothing is applied and the car keeps what it
// had.
void Vehicle::UpdateRemote(float time)
{
    if (!slot_)
        return;
    NetMessage state;
    if (NetComm::GetRemoteVehicleState(slotNumber_, state, time))
        slot_->ApplyVehicleState(state, time);
}

// Takes angles and matrix separately and does not check that they agree, so the caller must pass
// two forms of the same rotation. The body-axis vectors are derived last because they need the new
// orientation_.
void Vehicle::SetMotionState(const Vec3& position, const Vec3& angles, const float orientation[9],
                             const Vec3& velocity, const Vec3& angularVelocity, const Vec3& acceleration,
                             int32_t gear)
{
    MoveTo(position);
    angles_ = angles;
    orientation_ = FromRows(orientation);
    velocity_ = velocity;
    angularVelocity_ = angularVelocity;
    acceleration_ = acceleration;
    gear_ = gear;
    localVelocity_ = VehicleExchangeToBody(orientation_, velocity_);
    localAcceleration_ = VehicleExchangeToBody(orientation_, acceleration_);
}

// Leaves position_ and angles_ alone. localAcceleration_ is computed last, from the orientation
// and acceleration just stored.
void Vehicle::SetDrivingState(const float orientation[9], const Vec3& acceleration, const Vec3& velocity,
                              float engineSpeed, int32_t gear)
{
    orientation_ = FromRows(orientation);
    acceleration_ = acceleration;
    velocity_ = velocity;
    engineSpeed_ = engineSpeed;
    gear_ = gear;
    localAcceleration_ = VehicleExchangeToBody(orientation_, acceleration_);
}

void Vehicle::SetEngineAndFuel(float engineSpeed, float fuelFraction, float throttle)
{
    engineSpeed_ = engineSpeed;
    // The fuel arrives as a share of the tank: 0.25 with a capacity of 100 gives 25.
    fuel_ = fuelFraction * fuelCapacity_;
    throttle_ = throttle;
}

void Vehicle::SetEngineAndThrottle(float engineSpeed, float throttle)
{
    engineSpeed_ = engineSpeed;
    throttle_ = throttle;
}

void Vehicle::SetWheelSpins(const float spins[4])
{
    std::copy(spins, spins + 4, wheelSpin_);
    drivenWheelSpin_ = MeanOfDrivenWheels(wheelSpin_);
}

// Draws the car where it should be at the given time, assuming constant velocity and rotation
// since stateTime_: at 50 m/s and 0.02 s it is shown 1 m further on. Only the graphics pose
// changes; the simulated state stays put. Under any other controller the pose is left as it was.
void Vehicle::ExtrapolateGraphicsPose(float time)
{
    if (controller_ != kControllerLocalPlayer && controller_ != kControllerComputer &&
        controller_ != kControllerRemote)
        return;
    const float d = time - stateTime_;
    const Vec3 p = position_ + velocity_ * d;
    // A copy is turned, so that orientation_ keeps the simulated attitude. The Euler angles are
    // then read back from this copy, which keeps both forms handed to the graphics in step.
    Matrix33 m = orientation_;
    m.RotateByVector(angularVelocity_ * d);
    const Vec3 angles = m.GetEulerAngles();
    const float position[3] = {p.x, p.y, p.z};
    const float euler[3] = {angles.x, angles.y, angles.z};
    graphics_.SetPose(position, euler, m.m);
}

// The fields run without gaps up to byte 1188, and RestoreSnapshot reads them at fixed offsets. A
// field added, removed or moved here shifts all that follow it, so both methods must change
// together.
void Vehicle::WriteSnapshot(uint8_t out[kSnapshotSize]) const
{
    // Clearing first gives the unused bytes, such as the three after each wheel's flat flag, a
    // fixed value.
    std::memset(out, 0, kSnapshotSize);
    uint8_t* at = VehicleExchangePutFloat(out, fuel_);
    damageData_.WriteBlock(at);
    at += VehicleDamageParams::kBlockSize;
    // PutInt32 does not move the cursor, hence the at + 4 in the next line.
    le::PutInt32(at, damageState_);
    at = VehicleExchangePutFloat(at + 4, bareDownforce_);
    for (float level : effectOverrides_)
        at = VehicleExchangePutFloat(at, level);
    at = VehicleExchangePutFloat(at, starterTimer_);
    at = VehicleExchangePutFloat(at, starterLead_);
    for (float timer : failureTimers_)
        at = VehicleExchangePutFloat(at, timer);
    // Each wheel takes 32 bytes: the grip level, the flag padded to four bytes, then six floats.
    // The four together fill bytes 988 to 1115.
    for (const SimpleWheel& wheel : wheels_) {
        at = VehicleExchangePutFloat(at, wheel.gripLevel);
        at[0] = wheel.flat ? 1 : 0; // and three bytes kept zero
        at += 4;
        at = VehicleExchangePutFloat(at, wheel.springRate);
        at = VehicleExchangePutFloat(at, wheel.damping);
        at = VehicleExchangePutFloat(at, wheel.dryGrip);
        at = VehicleExchangePutFloat(at, wheel.wetGrip);
        at = VehicleExchangePutFloat(at, wheel.grip);
        at = VehicleExchangePutFloat(at, wheel.brakeTemperature);
    }
    le::PutInt32(at, tyreCompound_);
    at += 4;
    Vec3 reference;
    Vec3 angles;
    // GetPlacement supplies the pair that RestoreSnapshot later gives to PlaceAt.
    GetPlacement(reference, angles);
    at = PutVec(at, reference);
    at = PutVec(at, angles);
    at = PutVec(at, velocity_);
    at = PutVec(at, localVelocity_);
    at = PutVec(at, angularVelocity_);
    at = VehicleExchangePutFloat(at, speedLimiterCheckTimer_);
    VehicleExchangePutFloat(at, revLimitCut_);
}

// Works in two passes: everything is read into locals, then tested once, then stored. A record
// longer than kSnapshotSize is accepted and its extra bytes are ignored.
bool Vehicle::RestoreSnapshot(const uint8_t* record, size_t size)
{
    // A saved game is outside input: the whole record is checked before anything of it is
    // taken, so that a refused record leaves the car as it was loaded.
    if (!record || size < static_cast<size_t>(kSnapshotSize)) {
        TRACE(1, "Car %d: a saved record of %zu bytes is too short", slotNumber_, size);
        return false;
    }
    bool finite = true;
    // Each read also folds its result into the finite flag, so one bad float anywhere refuses the
    // record. All reads must therefore come before the test of that flag.
    const auto get = [record, &finite](int offset) {
        const float v = le::GetFloat(record + offset);
        finite = finite && std::isfinite(v);
        return v;
    };
    // The compiler may evaluate the three reads in any order; that is harmless because each names
    // its own offset.
    const auto getVec = [&get](int offset) { return Vec3(get(offset), get(offset + 4), get(offset + 8)); };
    VehicleDamageParams damage;
    const bool damageRead = damage.ReadBlock(record + 4);
    // The damage block starts at byte 4 and takes 940 bytes, which puts the damage state at 944.
    // Likewise the compound sits at 988 + 4 x 32 = 1116.
    const int32_t state = le::GetInt32(record + 944);
    const int32_t compound = le::GetInt32(record + 1116);
    // Without a tyre brand only compound 0 passes the check below.
    const int32_t compounds = tyreBrand_ ? tyreBrand_->GetCompoundCount() : 1;
    const float fuel = get(0);
    const float bare = get(948);
    float overrides[3];
    for (int k = 0; k < 3; ++k)
        overrides[k] = get(952 + 4 * k);
    const float starterTimer = get(964);
    const float starterLead = get(968);
    float timers[kFailureTimers];
    for (int i = 0; i < kFailureTimers; ++i)
        timers[i] = get(972 + 4 * i);
    struct SavedWheel {
        float gripLevel, springRate, damping, dryGrip, wetGrip, grip, brakeTemperature;
        bool flat;
    } saved[4];
    for (int w = 0; w < 4; ++w) {
        // Wheel 2, for instance, starts at 988 + 64 = 1052. The flag is byte 4 of the wheel's
        // record but the last member of SavedWheel, so the initialiser takes it out of file order.
        const int at = 988 + 32 * w;
        saved[w] = {get(at), get(at + 8), get(at + 12), get(at + 16), get(at + 20), get(at + 24), get(at + 28),
                    record[at + 4] != 0};
    }
    const Vec3 reference = getVec(1120);
    const Vec3 angles = getVec(1132);
    const Vec3 velocity = getVec(1144);
    const Vec3 localVelocity = getVec(1156);
    const Vec3 angularVelocity = getVec(1168);
    const float limiterCheck = get(1180);
    const float revCut = get(1184);
    // Damage states run from 0 to 2: DetachPart raises the state to at least 1 for a lost wing and
    // sets 2 for a lost wheel. The compound is checked here because it is passed on to
    // SetTireCompound.
    if (!damageRead || !finite || state < 0 || state > 2 || compound < 0 || compound >= compounds) {
        TRACE(1, "Car %d: saved record refused (damage block %s, values %s, damage state %d, compound %d of %d)",
              slotNumber_, damageRead ? "read" : "not finite", finite ? "finite" : "not finite", state, compound,
              compounds);
        return false;
    }

    fuel_ = fuel;
    mass_ = handicapWeight_ + baseMass_ + fuel_ * kFuelDensity;
    inverseMass_ = mass_ > 0.0f ? 1.0f / mass_ : 0.0f;
    damageData_ = damage;
    damageState_ = state;
    bareDownforce_ = bare;
    std::copy(overrides, overrides + 3, effectOverrides_);
    starterTimer_ = starterTimer;
    starterLead_ = starterLead;
    std::copy(timers, timers + kFailureTimers, failureTimers_);
    for (int w = 0; w < 4; ++w) {
        // The compound is set before the saved wheel values are stored, so that those have the
        // last word over anything it changes on the wheel.
        if (tyreBrand_)
            SetTireCompound(w, compound, false);
        SimpleWheel& wheel = wheels_[w];
        wheel.gripLevel = saved[w].gripLevel;
        wheel.flat = saved[w].flat;
        wheel.springRate = saved[w].springRate;
        wheel.damping = saved[w].damping;
        wheel.dryGrip = saved[w].dryGrip;
        wheel.wetGrip = saved[w].wetGrip;
        wheel.grip = saved[w].grip;
        wheel.brakeTemperature = saved[w].brakeTemperature;
    }
    tyreCompound_ = compound;
    // The aero values follow from the damage as the repairs derive them.
    ApplyWingRule();
    BuildPerformanceTables(false);
    // The car is placed before its velocities are stored, so the saved motion is what remains at
    // the end.
    PlaceAt(reference, angles);
    velocity_ = velocity;
    localVelocity_ = localVelocity;
    angularVelocity_ = angularVelocity;
    speedLimiterCheckTimer_ = limiterCheck;
    revLimitCut_ = revCut;
    return true;
}

void Vehicle::SendVisualStatus()
{
    const float now = static_cast<float>(SessionClock::Now());
    const float d = now - lastStatusTime_;
    if (d < kStatusMinInterval)
        return;
    // Between 0.125 and 4 seconds the status goes out only if it changed. PackStatus overwrites
    // lastStatus_, so the old bytes are copied first for the comparison. An unchanged status
    // returns without touching lastStatusTime_, which lets the refresh time run on.
    if (d <= kStatusRefresh) {
        uint8_t previous[VehGraphics::kStatusSize];
        std::memcpy(previous, lastStatus_, sizeof previous);
        graphics_.PackStatus(lastStatus_);
        if (std::memcmp(previous, lastStatus_, sizeof previous) == 0)
            return;
    } else {
        graphics_.PackStatus(lastStatus_);
    }
    lastStatusTime_ = now;

    // Both ends of the range are included, hence the + 1.
    const auto zero = [&](int from, int to) {
        return std::all_of(lastStatus_ + from, lastStatus_ + to + 1, [](uint8_t b) { return b == 0; });
    };
    // The short form carries only the first six bytes; it is chosen when byte 6 and bytes 8 to 11
    // are all zero.
    const int length = zero(6, 6) && zero(8, 11) ? kStatusShortSize : VehGraphics::kStatusSize;
    NetMessage& message = OutgoingMessages().Acquire();
    // The payload is written only when Init succeeds, and exactly as many bytes as Init was given
    // as the length.
    if (message.Init(kFamilyVehicleEvent, kStatusMessageType, length, slotNumber_, now, kClassNormal))
        std::memcpy(message.Payload(), lastStatus_, static_cast<size_t>(length));
}

void Vehicle::PostBackfireEvent()
{
    const float now = static_cast<float>(SessionClock::Now());
    // The multiplier shortens the gap between backfires: at 1.5 it is 3 seconds. A multiplier of 0
    // makes the quotient infinite, so the test fails and no event is sent.
    if (!(now > lastBackfireTime_ + kBackfireInterval / SpecialFX::arcadeMultipliers[SpecialFX::kBackfire]))
        return;
    lastBackfireTime_ = now;
    // The event has no payload; its type and slot say it all. It is stamped with the car's state
    // time, while the gap above is measured on the session clock.
    OutgoingMessages().Acquire().Init(kFamilyVehicleEvent, kBackfireMessageType, 0, slotNumber_, stateTime_,
                                      kClassNormal);
}

void Vehicle::UpdateEngineEffects()
{
    // A car without an engine speed range shows no engine effect.
    float f = 0.0f;
    if (maxEngineSpeed_ != 0.0f) {
        const float ratio = engineSpeed_ / maxEngineSpeed_;
        // The cube keeps the effect faint until high revs: at full throttle it is 0.5 at maximum
        // engine speed but only 0.0625 at half of it. A closed throttle gives 0.
        f = 0.5f * ratio * ratio * ratio * throttle_;
    }
    // The override is decided channel by channel: one holding kNoEffectOverride follows the
    // engine, another shows its stored level, even if that is 0.
    for (int k = 0; k < 3; ++k)
        graphics_.engineEffects[k] = effectOverrides_[k] == kNoEffectOverride ? f : effectOverrides_[k];
}

void Vehicle::UpdateDamageSmoke()
{
    // A damage file without an engine value (its default 0) gives no smoke.
    const float engine = damageData_.engine;
    // ApplyCollisionDamage keeps the sum between 0 and the engine value, so this share runs from 0
    // to 1. Each of the three levels has its own threshold on it.
    const float c = engine != 0.0f ? accumulatedDamage_ / engine : 0.0f;
    float levels[3];
    for (int k = 0; k < 3; ++k)
        levels[k] = SmokeLevel(c, SpecialFX::arcadeMultipliers[SpecialFX::kEngineWhiteSmokeStart + k]);
    engineFx.whiteSmoke.amount = levels[0];
    engineFx.blackSmoke.amount = levels[1];
    engineFx.flames.amount = levels[2];
    const Vec3 point = orientation_.TransformPoint(position_, engineSmokePoint_);
    SpecialFX::EmitEngineDamage(engineFx, stateTime_, point, velocity_, slotNumber_);
    // Only the flames are heard, with their level passed to the sample.
    if (levels[2] > 0.0f)
        sounds_.PlaySample(kDamageSmokeChannel, 2, levels[2], 1.0f);
    const float frame = static_cast<float>(SessionClock::FrameStep());
    // The damage heals after this frame's effects are emitted. With an engine value of 200 it
    // falls by 6 per second, and the floor at 0 stops the last step from going negative.
    accumulatedDamage_ = std::max(0.0f, accumulatedDamage_ - kDamageSmokeDecay * engine * frame);
}

void Vehicle::SmoothWheelEffect(VehGraphics::WheelEffect& record, float x)
{
    const float g = static_cast<float>(SessionClock::FrameStep());
    // The first effect starts at x = 0.55 and the second at 0.3, and both reach 1 at x = 1. At x =
    // 0.65 the targets are about 0.22 and 0.5.
    const float a = x > 0.55f ? (x - 0.55f) / 0.45f : 0.0f;
    const float b = x > 0.3f ? (x - 0.3f) / 0.7f : 0.0f;
    // The target is limited to a window around the last value: up by at most g, down by at most
    // 2g. With a 0.02 s frame a value of 0.5 can move only to between 0.46 and 0.52.
    record.first = std::clamp(a, record.first - 2.0f * g, record.first + g);
    // The second effect climbs faster, by 4g in a frame while it is more than g behind its target.
    // Otherwise it takes the target, falling by at most 2g.
    if (b > record.second + g)
        record.second += 4.0f * g;
    else
        record.second = std::max(b, record.second - 2.0f * g);
    record.first = std::clamp(record.first, 0.0f, 1.0f);
    record.second = std::clamp(record.second, 0.0f, 1.0f);
    record.mixed = (record.first + record.second) * 0.5f;
    record.fourth = record.second;
}

void Vehicle::UpdateHeadShake()
{
    const float s = GetSpeedMph() / 400.0f;
    // The shake grows with the square of the speed: 200 mph gives 0.5 x 0.5 x 0.3 = 0.075. The
    // random sign chosen next makes it jitter from call to call.
    float c = s * s * 0.3f;
    if (std::rand() % 2 != 0)
        c = -c;
    // Sideways acceleration leans the head the opposite way; on its own it reaches the 0.3 limit
    // at 6 units of acceleration.
    const float d = std::clamp(c - localAcceleration_.x * 0.05f, -kHeadShakeLimit, kHeadShakeLimit);
    float e;
    // In playback the step comes from the replay's elapsed time, and a held replay gives 0, which
    // freezes the head where it is.
    if (ReplayManager::IsPlaybackState())
        e = ReplayManager::IsPlaybackHeld() ? 0.0f : ReplayManager::GetElapsedTime();
    else
        e = static_cast<float>(SessionClock::FrameStep());
    const float f = graphics_.headShake;
    // Moves a share of the remaining gap each call: a 0.02 s step covers 8 x 0.02 = 16% of it.
    const float g = f + (d + c - f) * kHeadShakeRate * std::min(e, kHeadShakeMaxStep);
    graphics_.SetHeadShake(std::clamp(g, -kHeadShakeLimit, kHeadShakeLimit));
}

void Vehicle::SetRemoteRideHeight(const Vec3& point)
{
    HatQuery query;
    query.x = point.x;
    query.y = point.y;
    query.z = point.z;
    query.maxRise = kRideSearchRise;
    query.bestDistance = HatQuery::kFarDistance;
    query.triangle = wheels_[kWheelRearLeft].groundNode;
    // With no surface found, the last ride reference stays in force.
    if (!HatTree::FindSurface(query))
        return;
    // The measured height is held within 0.1 of the reference and then averaged with it, so the
    // result strays by at most 0.05. With a reference of 0.3, a measured 0.5 is cut to 0.4 and
    // gives 0.35.
    const float h = std::clamp(point.y - static_cast<float>(query.height), rideReference_ - kRideReferenceSpread,
                               rideReference_ + kRideReferenceSpread);
    currentRideReference_ = (rideReference_ + h) * 0.5f;
}

} // namespace tarn
