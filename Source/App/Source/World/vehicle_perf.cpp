// The small model of itself that each car keeps for the computer drivers: grip tables by
// total load, the cornering speed by curvature and a few derived values, all rebuilt in
// full whenever grip, mass, gearing, drag or downforce change; the cornering, braking and
// acceleration estimates that the AI path plans with; the readouts of the driving
// controller; the headlight flash of a computer car closing on a slower one; and the
// aerodynamic damage and repairs that change drag and downforce.
//
// The estimates run for every point of the AI path in several passes and for every car
// every frame, so they are table lookups, a few multiplications and one square root.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "App/Source/World/vehicle_local.h"
#include "App/Source/World/waypoint.h"
#include "Framework/Random.h"
#include "Framework/Trace.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

constexpr float kGravity = 9.81f;
constexpr float kTopSpeed = 128.0f;   // m/s: the estimates' ceiling
constexpr float kNoDemandRatio = 1024.0f;
constexpr float kBisectionStart = 128.0f;
constexpr float kBisectionEnd = 0.4f;
// Rolling resistance is counted as drag at this speed (m/s); its square is the 4096 of
// the vertical load below.
constexpr float kRollingReferenceSpeedSquared = 4096.0f;
constexpr float kFrontRollingShare = 0.225f;
constexpr float kRearRollingShare = 0.275f;
constexpr int kPowerSamples = 128;
// A cornering search moves a bracket speed by its step every round, so a sound step
// ends it within (128 / step + 2)^2 rounds (100 for the AI path's 16, 66000 for 0.5); a
// step so small that the speeds stop moving is cut off here and answered with the table.
constexpr int kMaxCorneringRounds = 1 << 16;

// Pit work items that the repairs clear (the body and wings in vehicle_local.h).
constexpr int kPitItemBrakes = 9;
constexpr int kDeformableFrontWing = 1;
constexpr int kFrontWingBodyPart = 5;

constexpr float kDamageDragStep = 0.225f;
constexpr float kDamageDragCap = 0.45f;
constexpr float kDamageFirstStage = 0.15f;
constexpr float kDamageSecondStage = 0.3f;

// Headlight flash.
constexpr float kFlashPause = 20.0f;            // s from the end of one flash to the next
constexpr float kFlashOffTrackLimit = 5.0f;     // m outside the track edge
constexpr float kFlashMinSpeedSquared = 9.0f;
constexpr float kFlashMinLead = 5.0f;           // m of lap distance
constexpr float kFlashDistanceQualifying = 63.0f;
constexpr float kFlashTimeQualifying = 3.0f;
constexpr float kFlashDistance = 22.0f;
constexpr float kFlashTime = 1.2f;

// The grip of a wheel at a load: the load sensitivity applies up to its limit load, and
// the load itself is not limited, also when transfer makes it negative.
float WheelGrip(const SimpleWheel& wheel, float load)
{
    return wheel.grip * load * (1.0f + wheel.loadSensitivity * std::min(load, wheel.maxSensitiveLoad));
}

bool TraceAllowed() { return gGame.GetState() != kStateRunning; }

// The share of grip S that a lateral force n leaves for braking or driving, times the
// inverse mass; 0 when the lateral force takes it all.
float LongitudinalShare(float s, float n)
{
    const float left = s * s - n * n;
    return left > 0.0f ? std::sqrt(left) / s : 0.0f;
}

// Lookup of two tables at one argument: tables of one scale find its place once. Each
// value is the one Lookup gives.
void LookupPair(const PerformanceTable& first, const PerformanceTable& second, float x, float& firstValue,
                float& secondValue)
{
    if (first.scale != second.scale) {
        firstValue = first.Lookup(x);
        secondValue = second.Lookup(x);
        return;
    }
    const PerformanceTable::Place place = first.PlaceOf(x);
    firstValue = first.ValueAt(place);
    secondValue = second.ValueAt(place);
}

bool VehiclePerfIsDedicatedServer() { return NetComm::IsHost() && NetComm::IsServerNode(); }

} // namespace

void Vehicle::BuildPerformanceTables(bool forSpeedProfile)
{
    PerformanceInputs inputs;
    inputs.options[0] = gPlayerFile[pf::AIMaxLoad].Get();
    inputs.options[1] = gPlayerFile[pf::AIMinRadius].Get();
    inputs.options[2] = gPlayerFile[pf::AIBrakePowerUsage].Get();
    inputs.options[3] = gPlayerFile[pf::AIBrakeGripUsage].Get();
    inputs.options[4] = gPlayerFile[pf::AICornerGripUsage].Get();
    inputs.forSpeedProfile = forSpeedProfile ? 1.0f : 0.0f;
    inputs.performanceFactor = performanceFactor_;
    for (int w = 0; w < 4; ++w) {
        const SimpleWheel& wheel = wheels_[w];
        const float read[8] = {wheel.localPosition.x, wheel.localPosition.z, wheel.weightFraction,
                               wheel.grip,            wheel.loadSensitivity, wheel.maxSensitiveLoad,
                               wheel.radius,          wheel.rollingResistance};
        std::copy(std::begin(read), std::end(read), inputs.wheels[w]);
    }
    const float body[8] = {rideReference_,         inverseMass_, frontBrakeGain_,     rearBrakeGain_,
                           downforceCoefficient_, mass_,        dragCoefficients_.z, maxEngineSpeed_};
    std::copy(std::begin(body), std::end(body), inputs.body);
    inputs.driveLayout = driveLayout_;
    inputs.torqueRevision = torqueTable_.GetRevision();
    if (performanceInputsKnown_ && std::memcmp(&inputs, &performanceInputs_, sizeof inputs) == 0)
        return;
    // Each part is made again only when an input it reads changed; the others keep the
    // values their same inputs gave, bit for bit. A collision's aerodynamic damage moves
    // the drag alone (cheap values only) or the downforce (the cornering speeds), and the
    // drivers' refresh of tank and weather moves the mass and, with the grip, the tables.
    const PerformanceInputs& last = performanceInputs_;
    const auto changed = [&](const auto& now, const auto& before) {
        return !performanceInputsKnown_ || std::memcmp(&now, &before, sizeof now) != 0;
    };
    bool gripChanged = changed(inputs.options[0], last.options[0]) || changed(inputs.options[3], last.options[3]) ||
                       changed(inputs.options[4], last.options[4]) ||
                       changed(inputs.forSpeedProfile, last.forSpeedProfile) ||
                       changed(inputs.performanceFactor, last.performanceFactor) ||
                       changed(inputs.body[0], last.body[0]) || changed(inputs.driveLayout, last.driveLayout);
    for (int w = 0; w < 4; ++w)
        for (int k = 0; k < 6; ++k) // position, weight share and grip; not radius or rolling
            gripChanged = gripChanged || changed(inputs.wheels[w][k], last.wheels[w][k]);
    const bool corneringChanged = gripChanged || changed(inputs.options[1], last.options[1]) ||
                                  changed(inputs.body[4], last.body[4]) || changed(inputs.body[5], last.body[5]);
    const bool powerChanged = changed(inputs.torqueRevision, last.torqueRevision) ||
                              changed(inputs.body[1], last.body[1]) || changed(inputs.body[7], last.body[7]);
    performanceInputs_ = inputs;
    performanceInputsKnown_ = true;
    ++performanceTableBuilds_;

    const float maxLoad = inputs.options[0];
    const float minRadius = inputs.options[1];
    const float gripScale = static_cast<float>(PerformanceTable::kEntries - 1) / maxLoad;
    brakingGripTable_.scale = gripScale;
    rightLoadGripTable_.scale = gripScale;
    leftLoadGripTable_.scale = gripScale;
    tractionGripTable_.scale = gripScale;
    corneringSpeedTable_.scale = static_cast<float>(PerformanceTable::kEntries - 1) * minRadius;

    const SimpleWheel& fl = wheels_[kWheelFrontLeft];
    const SimpleWheel& fr = wheels_[kWheelFrontRight];
    const SimpleWheel& rl = wheels_[kWheelRearLeft];
    const SimpleWheel& rr = wheels_[kWheelRearRight];
    float brakingFactor;
    float lateralFactor;
    float tractionFactor;
    if (forSpeedProfile) {
        // A car scaled to no performance at all keeps its plain tables: dividing by its
        // factor would fill them with infinities.
        const float p = performanceFactor_ > 0.0f ? performanceFactor_ : 1.0f;
        brakingFactor = 0.93f / p;
        lateralFactor = 0.86f / p;
        tractionFactor = 0.93f / p;
    } else {
        brakingFactor = inputs.options[3];
        lateralFactor = inputs.options[4];
        tractionFactor = 0.97f;
    }
    if (gripChanged) {
        ++gripTableBuilds_;
        const float wheelbase =
            std::fabs(fl.localPosition.z + fr.localPosition.z - rl.localPosition.z - rr.localPosition.z) / 2.0f;
        const float track =
            std::fabs(fl.localPosition.x - fr.localPosition.x + rl.localPosition.x - rr.localPosition.x) / 2.0f;
        // Wheels without a spread along an axis move no load along it, rather than an
        // infinite one.
        const bool longitudinalTransfer = wheelbase > 0.0f;
        const bool lateralTransfer = track > 0.0f;
        if (!longitudinalTransfer && TraceAllowed())
            TRACE(1, "Performance tables: wheelbase 0, no longitudinal load transfer");
        if (!lateralTransfer && TraceAllowed())
            TRACE(1, "Performance tables: track 0, no lateral load transfer");

        for (int i = 0; i < PerformanceTable::kEntries; ++i) {
            const float total = static_cast<float>(i) * maxLoad / static_cast<float>(PerformanceTable::kEntries - 1);
            const float lfl = total * fl.weightFraction;
            const float lfr = total * fr.weightFraction;
            const float lrl = total * rl.weightFraction;
            const float lrr = total * rr.weightFraction;
            const float f =
                rideReference_ * (WheelGrip(fl, lfl) + WheelGrip(fr, lfr) + WheelGrip(rl, lrl) + WheelGrip(rr, lrr));
            const float d = longitudinalTransfer ? f / wheelbase / 2.0f : 0.0f;
            const float e = lateralTransfer ? f / track / 2.0f : 0.0f;

            brakingGripTable_.values[i] =
                WheelGrip(fl, lfl + d) + WheelGrip(fr, lfr + d) + WheelGrip(rl, lrl - d) + WheelGrip(rr, lrr - d);
            rightLoadGripTable_.values[i] =
                WheelGrip(fl, lfl - e) + WheelGrip(fr, lfr + e) + WheelGrip(rl, lrl - e) + WheelGrip(rr, lrr + e);
            leftLoadGripTable_.values[i] =
                WheelGrip(fl, lfl + e) + WheelGrip(fr, lfr - e) + WheelGrip(rl, lrl + e) + WheelGrip(rr, lrr - e);
            const float front = WheelGrip(fl, lfl - d) + WheelGrip(fr, lfr - d);
            const float rear = WheelGrip(rl, lrl + d) + WheelGrip(rr, lrr + d);
            tractionGripTable_.values[i] = driveLayout_ == 2 ? front : driveLayout_ == 1 ? front + rear : rear;
        }
        for (int i = 0; i < PerformanceTable::kEntries; ++i) {
            brakingGripTable_.values[i] *= brakingFactor;
            rightLoadGripTable_.values[i] *= lateralFactor;
            leftLoadGripTable_.values[i] *= lateralFactor;
            tractionGripTable_.values[i] *= tractionFactor;
        }
    }

    if (driveLayout_ == 2)
        meanDrivenRadius_ = (fl.radius + fr.radius) / 2.0f;
    else if (driveLayout_ == 1)
        meanDrivenRadius_ = (fl.radius + fr.radius + rl.radius + rr.radius) / 4.0f;
    else
        meanDrivenRadius_ = (rl.radius + rr.radius) / 2.0f;

    // A wheel without a radius turns no brake torque into force (and no rolling
    // resistance either, below).
    auto perRadius = [](float torque, const SimpleWheel& wheel) {
        return wheel.radius > 0.0f ? torque / wheel.radius : 0.0f;
    };
    maxBrakeDeceleration_ = inverseMass_ * (perRadius(frontBrakeGain_, fl) + perRadius(frontBrakeGain_, fr) +
                                            perRadius(rearBrakeGain_, rl) + perRadius(rearBrakeGain_, rr));
    maxBrakeDeceleration_ *= forSpeedProfile ? 0.93f : inputs.options[2];

    const float verticalLoad = downforceCoefficient_ * kRollingReferenceSpeedSquared + mass_ * kGravity;
    auto rolling = [&](const SimpleWheel& wheel) { return perRadius(wheel.rollingResistance * verticalLoad, wheel); };
    effectiveDrag_ = dragCoefficients_.z + (kFrontRollingShare * (rolling(fl) + rolling(fr)) +
                                            kRearRollingShare * (rolling(rl) + rolling(rr))) /
                                               kRollingReferenceSpeedSquared;

    // The largest steady speed on a flat curve: bisect on the ratio of available to
    // demanded lateral grip, then interpolate the ratio's crossing of 1 between the last
    // two speeds.
    if (corneringChanged) {
        ++corneringTableBuilds_;
        for (int i = 0; i < PerformanceTable::kEntries; ++i) {
            const float curvature =
                static_cast<float>(i) / (static_cast<float>(PerformanceTable::kEntries - 1) * minRadius);
            float v = 0.0f;
            float step = kBisectionStart;
            float previousSpeed = 0.0f;
            float ratio = 0.0f;
            float previousRatio = 0.0f;
            for (;;) {
                const float demand = curvature * v * v * mass_;
                const float load = downforceCoefficient_ * v * v + kGravity * mass_;
                float right = 0.0f;
                float left = 0.0f;
                LookupPair(rightLoadGripTable_, leftLoadGripTable_, load, right, left);
                const float available = std::max(right, left);
                previousRatio = ratio;
                ratio = demand == 0.0f ? kNoDemandRatio : available / demand;
                if (step < kBisectionEnd)
                    break;
                previousSpeed = v;
                v = available < demand ? v - step : v + step;
                step /= 2.0f;
            }
            if (ratio != previousRatio) {
                const float t = std::clamp((ratio - 1.0f) / (ratio - previousRatio), -1.0f, 2.0f);
                v += t * (previousSpeed - v);
            }
            corneringSpeedTable_.values[i] = std::max(v, 0.0f);
        }
    }

    // The scan evaluates without keeping: the torque table's kept closed and extra torque
    // are those of the engine's own speed, which the drivers' throttle and brake limits
    // read between model steps, and a re-derive mid-race must leave them alone.
    if (powerChanged) {
        maxSpecificPower_ = 0.0f;
        if (torqueTable_.Exists()) {
            for (int j = 0; j < kPowerSamples; ++j) {
                const float speed = static_cast<float>(j) * maxEngineSpeed_ / static_cast<float>(kPowerSamples);
                const float power = torqueTable_.Evaluate(speed, 1.0f) * speed * inverseMass_;
                maxSpecificPower_ = std::max(maxSpecificPower_, power);
            }
        }
    }
}

const PerformanceTable& Vehicle::LateralTableFor(float demand) const
{
    return demand >= 0.0f ? leftLoadGripTable_ : rightLoadGripTable_;
}

float Vehicle::CorneringMargin(float v, float kv, const Vec3& g, float k) const
{
    const float v2 = v * v;
    const float load = downforceCoefficient_ * v2 - mass_ * (kv * v2 + g.y);
    const float demand = mass_ * (k * v2 - g.x);
    const float grip = LateralTableFor(demand).Lookup(load);
    return demand >= 0.0f ? grip - demand : grip + demand;
}

// Reads nothing of the car but its mass, its downforce and the tables, which change only
// with a new count of builds: the computer drivers keep its answers on that understanding
// (Driver::GetCornerSpeed).
float Vehicle::GetMaxCorneringSpeed(float kv, const Vec3& g, float k, float step) const
{
    const float estimate = std::min(corneringSpeedTable_.Lookup(std::fabs(k)), kTopSpeed);
    // The search has no answer for a step that is not positive or a margin that is not
    // a finite number; the table's estimate stands in, so the computer drivers always get one.
    const float fallback = std::clamp(std::isnan(estimate) ? 0.0f : estimate, 0.0f, kTopSpeed);
    if (!(step > 0.0f))
        return fallback;

    float a = estimate - 4.0f;
    float b = estimate + 4.0f;
    if (a < 0.0f) {
        a = 0.0f;
        b = 8.0f;
    }
    // Each round moves one end of the bracket; the other end keeps its margin.
    float ma = CorneringMargin(a, kv, g, k);
    float mb = CorneringMargin(b, kv, g, k);
    for (int round = 0; round < kMaxCorneringRounds; ++round) {
        if (!std::isfinite(ma) || !std::isfinite(mb))
            return fallback;
        if (ma * mb <= 0.0f)
            return ma == mb ? (a + b) / 2.0f : a + (b - a) * ma / (ma - mb);
        bool searchUp;
        if (ma < 0.0f) {
            searchUp = ma < mb; // the margin grows with speed
            if (!searchUp) {
                if (a <= 0.0f)
                    return 0.0f;
                b = a;
                mb = ma;
                a = std::max(a - step, 0.0f);
                ma = CorneringMargin(a, kv, g, k);
            }
        } else {
            if (ma < mb)
                return kTopSpeed;
            searchUp = true;
        }
        if (searchUp) {
            if (b >= kTopSpeed)
                return kTopSpeed;
            b = std::min(b + step, kTopSpeed);
            mb = CorneringMargin(b, kv, g, k);
        }
    }
    return fallback;
}

float Vehicle::GetMaxDeceleration(float speed, float kv, const Vec3& g, float k) const
{
    const float v2 = speed * speed;
    const float load = downforceCoefficient_ * v2 - mass_ * (kv * v2 + g.y);
    const float lateral = k * v2 - g.x;
    const float n = mass_ * std::fabs(lateral);
    // The computer drivers' speed plan reads this for every waypoint it brakes over: the
    // two grip tables, of one scale, are read at the load together.
    float s = 0.0f;
    float brakingGrip = 0.0f;
    LookupPair(LateralTableFor(lateral), brakingGripTable_, load, s, brakingGrip);
    float braking = brakingGrip * LongitudinalShare(s, n) * inverseMass_;
    braking = std::min(braking, maxBrakeDeceleration_);
    return effectiveDrag_ * v2 * inverseMass_ + braking + g.z;
}

float Vehicle::GetMaxAcceleration(float speed, float kv, const Vec3& g, float k) const
{
    const float v2 = speed * speed;
    const float load = downforceCoefficient_ * v2 - mass_ * (kv * v2 + g.y);
    const float lateral = k * v2 - g.x;
    const float n = mass_ * std::fabs(lateral);
    const float s = LateralTableFor(lateral).Lookup(load);
    const float share = LongitudinalShare(s, n);
    float a = 0.0f;
    if (share > 0.0f) {
        const float r = driveLayout_ == 2 ? wheels_[kWheelFrontLeft].radius : wheels_[kWheelRearLeft].radius;
        float engine = 0.0f;
        const int gears = std::min(forwardGearCount_, kMaxGears - 1);
        for (int i = 1; i <= gears; ++i) {
            const float w = speed / r * gearRatios_[i];
            if (w < maxEngineSpeed_) {
                engine = gearRatios_[i] * torqueTable_.Evaluate(w, 1.0f) / (r * mass_);
                break;
            }
        }
        const float grip = tractionGripTable_.Lookup(load) * share * inverseMass_;
        a = std::min(engine, grip);
    }
    return a - effectiveDrag_ * v2 * inverseMass_ - g.z;
}

float Vehicle::GetZeroTorqueThrottle() const
{
    if (torqueTable_.lastExtraTorque == 0.0f)
        return 0.0f;
    return std::clamp(-torqueTable_.lastClosedTorque / torqueTable_.lastExtraTorque, 0.0f, 1.0f);
}

float Vehicle::GetThrottleForSpeed(float localSpeedZ) const
{
    if (currentGearRatio_ == 0.0f || torqueTable_.lastExtraTorque == 0.0f)
        return 0.0f;
    const float air = localSpeedZ - orientation_.LocalOffset(Vec3(), wakeAirVelocity_).z;
    const float torque = air * air * effectiveDrag_ * meanDrivenRadius_ / currentGearRatio_;
    return std::clamp((torque - torqueTable_.lastClosedTorque) / torqueTable_.lastExtraTorque, 0.0f, 1.0f);
}

float Vehicle::GetCruiseThrottle() const { return GetThrottleForSpeed(localVelocity_.z); }

float Vehicle::GetBrakeLimit() const
{
    // The engine's closed-throttle torque at one driven wheel helps the brake.
    const float h = 0.5f * currentGearRatio_ * torqueTable_.lastClosedTorque;
    float engineShare[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (driveLayout_ == 0) {
        engineShare[kWheelRearLeft] = engineShare[kWheelRearRight] = h;
    } else if (driveLayout_ == 2) {
        engineShare[kWheelFrontLeft] = engineShare[kWheelFrontRight] = h;
    } else {
        engineShare[kWheelFrontLeft] = engineShare[kWheelFrontRight] = h * frontDriveShare_;
        engineShare[kWheelRearLeft] = engineShare[kWheelRearRight] = h * rearDriveShare_;
    }
    float limit = 0.0f;
    for (int w = 0; w < 4; ++w) {
        const SimpleWheel& wheel = wheels_[w];
        const float u = (wheel.radius * wheel.frictionLimit + engineShare[w]) * wheel.inverseBrakeTorque;
        limit = w == 0 ? u : std::max(limit, u);
    }
    return std::clamp(limit, 0.0f, 1.0f);
}

bool Vehicle::UpdateHeadlightFlash()
{
    const float dt = static_cast<float>(SessionClock::FrameStep());
    if (flashActive_) {
        if (flashTimer_ <= 0.0f)
            flashActive_ = 0;
        flashTimer_ -= dt;
        return flashActive_ != 0;
    }
    flashTimer_ -= dt;

    if (flashTimer_ > -kFlashPause || gGame.GetRacePhase() != kPhaseGreen || pitAction_.IsInPitLane() || !slot_ ||
        slot_->GetRaceStatus().laps <= 0)
        return false;
    const Waypoint* w = nearestWaypoint_;
    if (!w)
        return false;
    const float d = Vec3::Dot(position_ - w->position, w->perpendicular);
    const float outside = d < 0.0f ? -d - w->leftTotalWidth : d - w->rightTotalWidth;
    const float speed = GetSpeed();
    if (!(outside < kFlashOffTrackLimit) || !(speed * speed > kFlashMinSpeedSquared))
        return false;

    const int32_t session = gGame.GetSessionType();
    const bool qualifying = session == kSessionQualify || session == kSessionQualify2;
    const float distanceLimit = qualifying ? kFlashDistanceQualifying : kFlashDistance;
    const float timeLimit = qualifying ? kFlashTimeQualifying : kFlashTime;
    const bool race = IsRaceSession(session);
    const float lapDistance = GetLapDistance();

    const int count = gDynMan.GetActiveCount();
    for (int i = 0; i < count; ++i) {
        Slot* otherSlot = gDynMan.GetListEntry(i);
        if (!otherSlot || otherSlot == slot_)
            continue;
        Vehicle& other = otherSlot->GetVehicle();
        if ((other.position_ - position_).LengthSquared() >= distanceLimit * distanceLimit)
            continue;
        const float gap = other.GetLapDistance() - lapDistance;
        if (!(gap > kFlashMinLead && gap < distanceLimit) || other.pitAction_.IsInPitLane())
            continue;
        const float otherSpeed = other.GetSpeed();
        if (otherSpeed < 1.0f || speed < 1.0f || speed < otherSpeed || !(gap / speed < timeLimit))
            continue;
        const bool start = race ? ShownRand() % 5 == 0
                                : slot_->GetRaceStatus().lapValidity == 2 && speed > 0.5f * w->plannedSpeed;
        if (start) {
            flashActive_ = 1;
            flashTimer_ = flashDuration_;
        }
    }
    return flashActive_ != 0;
}

void Vehicle::AddAeroDamage(float amount)
{
    dragCoefficients_.z = std::min(dragCoefficients_.z + kDamageDragStep * amount, undamagedDrag_ + kDamageDragCap);
    if (dragCoefficients_.z > undamagedDrag_ + kDamageFirstStage) {
        if (damageState_ == 0)
            damageState_ = 1;
        const float halfway = (bareDownforce_ + downforceCoefficient_) / 2.0f;
        if (downforceCoefficient_ > halfway)
            downforceCoefficient_ = halfway;
    }
    if (dragCoefficients_.z > undamagedDrag_ + kDamageSecondStage)
        downforceCoefficient_ = bareDownforce_;
    BuildPerformanceTables(false);
}

void Vehicle::DamageAeroFront(float amount)
{
    AddAeroDamage(amount);
    if (IsOnLocalPlayerSlot() && !VehiclePerfIsDedicatedServer())
        HDVehicle::DamageFront(amount);
}

void Vehicle::DamageAeroMiddle(float amount)
{
    AddAeroDamage(amount);
    if (IsOnLocalPlayerSlot() && !VehiclePerfIsDedicatedServer())
        HDVehicle::DamageSide(amount);
}

void Vehicle::DamageAeroRear(float amount)
{
    AddAeroDamage(amount);
    if (IsOnLocalPlayerSlot() && !VehiclePerfIsDedicatedServer())
        HDVehicle::DamageRear(amount);
}

void Vehicle::ApplyWingRule()
{
    auto lost = [this](int wing) { return graphics_.Wing(wing).instance && !graphics_.Wing(wing).attached; };
    const bool wingLost = lost(VehGraphics::kFrontWing) || lost(VehGraphics::kRearWing);
    downforceCoefficient_ = wingLost ? bareDownforce_ : undamagedDownforce_;
}

void Vehicle::RepairBodyAero()
{
    pitAction_.SetItemNeeded(false, kPitItemBody);
    if (damageState_ == 1)
        damageState_ = 0;
    if (dragCoefficients_.z != undamagedDrag_)
        dragCoefficients_.z = (undamagedDrag_ + dragCoefficients_.z) / 2.0f;
    ApplyWingRule();
    BuildPerformanceTables(false);
    for (int part = 0; part < VehGraphics::kBodyPanels; ++part)
        graphics_.AttachBodyPart(part);
    if (IsOnLocalPlayerSlot() && !VehiclePerfIsDedicatedServer())
        HDVehicle::RepairRadiatorAndDiffuser();
}

void Vehicle::RepairFrontWing()
{
    graphics_.AttachPart(VehGraphics::kFrontWing);
    graphics_.AttachBodyPart(kFrontWingBodyPart);
    graphics_.SetDeformation(kDeformableFrontWing, 0.0f);
    pitAction_.SetItemNeeded(false, kPitItemFrontWing);
    if (damageState_ == 1)
        damageState_ = 0;
    ApplyWingRule();
    BuildPerformanceTables(false);
    if (IsOnLocalPlayerSlot())
        HDVehicle::RepairFrontWing();
}

void Vehicle::RepairRearWing()
{
    graphics_.AttachPart(VehGraphics::kRearWing);
    pitAction_.SetItemNeeded(false, kPitItemRearWing);
    if (damageState_ == 1)
        damageState_ = 0;
    ApplyWingRule();
    BuildPerformanceTables(false);
    if (IsOnLocalPlayerSlot())
        HDVehicle::RepairRearWing();
}

void Vehicle::RepairAll()
{
    if (damageState_ == 1)
        damageState_ = 0;
    if (IsOnLocalPlayerSlot() && !VehiclePerfIsDedicatedServer())
        HDVehicle::RepairAll();
}

void Vehicle::ServiceBrakes()
{
    if (IsOnLocalPlayerSlot() && !VehiclePerfIsDedicatedServer())
        HDVehicle::ServiceBrakes();
    pitAction_.SetItemNeeded(false, kPitItemBrakes);
}

float Vehicle::GetPairedDifferenceSum() const
{
    if (!IsOnLocalPlayerSlot())
        return (dragCoefficients_.z - undamagedDrag_) + (undamagedDownforce_ - downforceCoefficient_);
    return VehiclePerfIsDedicatedServer() ? 0.0f : HDVehicle::GetRadiatorDamage();
}

} // namespace tarn
