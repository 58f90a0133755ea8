// The detailed car's air: the body, the diffuser, the two wings and the two fenders turn
// the local airspeed (the car's velocity less the wake of the cars ahead) into forces,
// with coefficients that follow the car setup, the ride height and the yaw angle. Impacts
// raise the lift and drag of the front wing, the radiator, the diffuser and the rear wing,
// each within a fixed amount above its undamaged value; the pit crew's repairs put them
// back.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "App/Source/Dynamics/hdbody.h"
#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/Random.h"

namespace tarn {

namespace {

// Per unit of impact, and the most damage can add above the undamaged value.
constexpr double kLiftPerImpact = 0.23, kLiftLimit = 0.25;
constexpr double kDragPerImpact = 0.18, kDragLimit = 0.2;
constexpr double kDiffuserPerImpact = 0.37, kDiffuserLimit = 0.4;
// The low-speed push of a car out of fuel: full below kPushSpeed, kPushForce at rest.
constexpr double kPushSpeed = 8.0;
// A slope per m/s below kPushSpeed, not the force itself: 93.75 gives 8 * 93.75 = 750 N at rest
// and 375 N at 4 m/s, both at full throttle.
constexpr double kPushForce = 750.0 * 0.125;
constexpr int32_t kPushBlockingSchoolState = 3;
// The ride heights of the four undertray corners.
constexpr int kFrontCorners[2] = {0, 1};
constexpr int kRearCorners[2] = {10, 11};

using Aero = HDVehicle::AeroState;

Vec3d ToVec(const double p[3]) { return Vec3d(p[0], p[1], p[2]); }

// The constant term comes in separately because it is the part that damage moves; the linear and
// square terms stay as loaded.
double Quadratic(double c0, const double t[2], double x) { return c0 + t[0] * x + t[1] * x * x; }

void CopyVectors(HDVehicle::AeroBody& body, const double velocity[kAeroDirectionCount][3], const double rotation[3])
{
    for (int i = 0; i < kAeroDirectionCount; ++i)
        body.c[i] = ToVec(velocity[i]);
    body.c[HDVehicle::AeroBody::kRot] = ToVec(rotation);
}

// The wake is stored in world axes, so the transposed orientation brings it into the car's. A car
// without a slot drives through still air.
Vec3d WakeInCar(const HDVehicle::Record& v)
{
    if (!v.slot)
        return Vec3d();
    const Vec3& w = v.slot->GetVehicle().GetWakeVelocity();
    return v.chassis->orientation.MultiplyTransposed(Vec3d(w.x, w.y, w.z));
}

// Lift and drag take the same impact but saturate separately: x = 1 adds 0.23 and 0.18, while x =
// 2 would add 0.46 and 0.36 and stops at 0.25 and 0.2.
void DamageLiftAndDrag(DamageableValue& lift, DamageableValue& drag, double x)
{
    lift.Raise(kLiftPerImpact * x, kLiftLimit);
    drag.Raise(kDragPerImpact * x, kDragLimit);
}

} // namespace

// Both bounds hang on the undamaged value, so repeated impacts cannot pile up past the limit and a
// negative amount cannot improve on the undamaged state. The limit must not be negative, or the
// bounds given to std::clamp would cross.
void DamageableValue::Raise(double amount, double limit)
{
    value = std::clamp(value + amount, undamaged, undamaged + limit);
}

// ---- The elements ----

void HDVehicle::AeroBody::Evaluate(const Vec3d& u, const Vec3d& w, Vec3d& force, Vec3d& torque) const
{
    // Squaring drops the sign of the airspeed, so the sign picks one of two vectors per axis
    // instead. Each vector is a full force, which is how air along z can also produce lift through
    // the y component of kFore. Driving forward makes u.z negative and selects kFore.
    force = c[u.x > 0.0 ? kLeft : kRight] * (u.x * u.x) + c[u.y > 0.0 ? kUp : kDown] * (u.y * u.y) +
            c[u.z > 0.0 ? kAft : kFore] * (u.z * u.z);
    const Vec3d& r = c[kRot];
    // Damping grows with the square of the spin and acts against it: spin 2 with k = 3 gives -12,
    // spin -2 gives +12, and no spin gives no torque.
    auto opposing = [](double spin, double k) { return -(spin > 0.0 ? 1.0 : (spin < 0.0 ? -1.0 : 0.0)) * spin * spin * k; };
    torque = Vec3d(opposing(w.x, r.x), opposing(w.y, r.y), opposing(w.z, r.z));
}

// Prepares the constants of Multiplier, which runs at every force evaluation. A peak multiplier of
// 1.3 is kept as a half gain of 0.15, because the cosine term there swings from 0 to 2.
void HDVehicle::AeroYaw::Set(double sideways, double peakAngle, double peakMultiplier)
{
    sidewaysLoss = sideways;
    twicePeak = 2.0 * peakAngle;
    // A zero peak angle would divide by zero here; it also makes twicePeak 0, so Multiplier never
    // enters the bump.
    piOverPeak = peakAngle != 0.0 ? std::numbers::pi / peakAngle : 0.0;
    halfPeakGain = (peakMultiplier - 1.0) * 0.5;
}

// Combines a raised cosine bump around the peak yaw angle with a loss that grows as the air turns
// sideways. The bump is 1 at zero yaw, reaches the peak multiplier at the peak angle and is back
// to 1 at twice that angle.
double HDVehicle::AeroYaw::Multiplier(double lateral, double longitudinal) const
{
    double m = 1.0;
    if (halfPeakGain != 0.0) {
        // Negating the longitudinal part makes the angle 0 when air meets the car head-on and pi
        // when it comes from behind; the absolute value treats left and right alike.
        const double d = std::fabs(std::atan2(lateral, -longitudinal));
        if (d < twicePeak)
            m = (1.0 - std::cos(d * piOverPeak)) * halfPeakGain + 1.0;
    }
    const double total = lateral * lateral + longitudinal * longitudinal;
    if (total > 0.0) {
        // This is the squared cosine of the yaw angle, so its fourth power is cos^8. At 45 degrees
        // k = 0.5 and k^4 = 0.0625, which applies 0.9375 of sidewaysLoss; air straight along the
        // car loses nothing.
        const double k = longitudinal * longitudinal / total;
        m *= 1.0 - (1.0 - k * k * k * k) * sidewaysLoss;
    }
    return m;
}

// Evaluates both quadratics once per setting, so the force pass only reads the finished drag and
// lift.
void HDVehicle::FenderAero::SetFlare(double value)
{
    drag = dragParams[0] + dragParams[1] * value + dragParams[2] * value * value;
    lift = liftParams[0] + liftParams[1] * value + liftParams[2] * value * value;
}

// ---- Load and settings ----

void HDVehicle::SetupAero(VehicleSetup& setup, VehicleParams& params) { InitAero(setup, params); }

// The damageable values are initialised first and the setters run last, because the setters
// combine those values with the terms copied in between. Running them earlier would use stale
// coefficients.
void HDVehicle::InitAero(VehicleSetup& setup, VehicleParams& params)
{
    Record& v = Get();
    Aero& a = v.aero;
    const double ducts = setup.GetSetting(kSettingBrakeDucts).GetValue();
    v.frontWingLift.Init(params.frontWing.lift[0]);
    v.frontWingDrag.Init(params.frontWing.drag[0]);
    v.rearWingLift.Init(params.rearWing.lift[0]);
    v.rearWingDrag.Init(params.rearWing.drag[0]);
    // The brake duct share is part of the undamaged value, so a repair returns to the figure for
    // the chosen ducts and not to the bare body.
    v.radiatorLift.Init(params.body.velocity[kAeroFore][1] + params.brakeDuctLift * ducts);
    v.radiatorDrag.Init(params.body.dragBase + params.brakeDuctDrag * ducts);
    v.diffuserBase.Init(params.diffuser.base[0]);

    // Forces are applied at offsets from the chassis position, its centre of mass, so every
    // element's centre is shifted by this offset before it is stored.
    const Vec3d origin = v.referenceOffset;
    CopyVectors(a.body, params.body.velocity, params.body.rotation);
    a.bodyCentre = ToVec(params.body.center) + origin;
    a.bodyDragHeightAvg = params.body.dragHeightAvg;
    a.bodyDragHeightDiff = params.body.dragHeightDiff;
    a.bodyMaxHeight = params.body.maxHeight;
    a.radiatorLiftStep = params.radiatorLift;
    a.radiatorDragStep = params.radiatorDrag;
    a.coolingBase = params.radiatorCooling[0];
    a.coolingStep = params.radiatorCooling[1];
    const ModificationRange& radiator = setup.GetSetting(kSettingRadiator);
    // The value of the highest radiator step: the first step is the base itself, so n steps add n
    // - 1 increments. The max keeps an empty range at its base.
    a.radiatorTop = radiator.base + std::max(0, radiator.stepCount - 1) * radiator.step;

    a.frontWing = params.frontWing.present ? 1 : 0;
    CopyVectors(a.frontWingBody, params.frontWing.velocity, params.frontWing.rotation);
    a.frontWingYaw.Set(params.frontWing.sideways, params.frontWing.peakYaw[0], params.frontWing.peakYaw[1]);
    a.frontWingCentre = ToVec(params.frontWing.center) + origin;
    a.frontWingMaxHeight = params.frontWing.maxHeight;
    a.frontWingLiftHeight = params.frontWing.liftHeight;
    a.rearWing = params.rearWing.present ? 1 : 0;
    CopyVectors(a.rearWingBody, params.rearWing.velocity, params.rearWing.rotation);
    a.rearWingYaw.Set(params.rearWing.sideways, params.rearWing.peakYaw[0], params.rearWing.peakYaw[1]);
    a.rearWingCentre = ToVec(params.rearWing.center) + origin;
    for (int k = 0; k < 2; ++k) {
        // Element 0 of each parameter triple went into the damageable value above; only the linear
        // and square terms are kept here, lift in row 0 and drag in row 1.
        a.frontWingTerms[0][k] = params.frontWing.lift[k + 1];
        a.frontWingTerms[1][k] = params.frontWing.drag[k + 1];
        a.rearWingTerms[0][k] = params.rearWing.lift[k + 1];
        a.rearWingTerms[1][k] = params.rearWing.drag[k + 1];
    }

    const AeroDiffuser& d = params.diffuser;
    a.diffuser = d.present ? 1 : 0;
    a.diffuserRearFactor = d.base[1];
    a.diffuserRearSquare = d.base[2];
    a.diffuserRearLimit = d.limitA;
    a.diffuserFrontFactor = d.frontHeight;
    a.rakeOffset = d.rake[0];
    a.rakeFactor = d.rake[1];
    a.rakeSquare = d.rake[2];
    a.rakeLimit = d.limitB;
    a.stallHeight = d.stall[0];
    a.stallStrength = d.stall[1];
    a.stallBlend = d.limitC;
    a.diffuserYaw.Set(d.sideways, d.peakYaw[0], d.peakYaw[1]);
    a.diffuserCentre = ToVec(d.center) + origin;

    for (int side = 0; side < 2; ++side) {
        const AeroFender& f = params.fenders[side];
        FenderAero& fender = a.fenders[side];
        fender.enabled = f.present ? 1 : 0;
        std::copy(f.drag, f.drag + 3, fender.dragParams);
        std::copy(f.lift, f.lift + 3, fender.liftParams);
        fender.yaw.Set(f.sideways, f.peakYaw[0], f.peakYaw[1]);
        fender.centre = ToVec(f.center) + origin;
        fender.SetFlare(setup.GetSetting(side == 0 ? kSettingLeftFenderFlare : kSettingRightFenderFlare).GetValue());
    }
    v.noseTriangle = nullptr;
    // These overwrite the fore coefficients just copied from the parameters with ones that follow
    // the setting.
    SetFrontWing(setup.GetSetting(kSettingFrontWing).GetValue());
    SetRearWing(setup.GetSetting(kSettingRearWing).GetValue());
    SetRadiator(radiator.GetValue());
}

// Remembers the setting so that damage and repair can call this again with it and refresh the
// derived coefficients. Drag goes straight into the fore vector; lift waits for ApplyAeroForces,
// since it also depends on yaw and nose height.
void HDVehicle::SetFrontWing(double value)
{
    Record& v = Get();
    Aero& a = v.aero;
    a.frontWingSetting = value;
    a.frontWingLift = Quadratic(v.frontWingLift.value, a.frontWingTerms[0], value);
    a.frontWingDrag = Quadratic(v.frontWingDrag.value, a.frontWingTerms[1], value);
    a.frontWingBody.c[AeroBody::kFore].z = a.frontWingDrag;
}

void HDVehicle::SetRearWing(double value)
{
    Record& v = Get();
    Aero& a = v.aero;
    a.rearWingSetting = value;
    a.rearWingLift = Quadratic(v.rearWingLift.value, a.rearWingTerms[0], value);
    a.rearWingDrag = Quadratic(v.rearWingDrag.value, a.rearWingTerms[1], value);
    a.rearWingBody.c[AeroBody::kFore].z = a.rearWingDrag;
}

// Lift is final here and goes into the body's fore vector, while drag is only a base to which
// ApplyAeroForces adds the ride height terms. Cooling follows the setting alone, so damage does
// not change it.
void HDVehicle::SetRadiator(double value)
{
    Record& v = Get();
    Aero& a = v.aero;
    a.radiatorSetting = value;
    a.body.c[AeroBody::kFore].y = v.radiatorLift.value + value * a.radiatorLiftStep;
    a.bodyDragBase = v.radiatorDrag.value + value * a.radiatorDragStep;
    v.waterCoolingPerSpeed = a.coolingBase + value * a.coolingStep;
}

// Works from the setup and parameters, not from the live aero state, so impact damage and lost
// wings do not enter the result.
double HDVehicle::GetTotalDrag(VehicleSetup& setup, VehicleParams& params)
{
    auto value = [&](int n) { return static_cast<float>(setup.GetSetting(n).GetValue()); };
    float height = 0.0f;
    for (int w = 0; w < 4; ++w)
        height += value(WheelSetting(w, kItemRideHeight));
    height *= 0.1f;
    double drag = params.GetFenderForces(0, value(kSettingLeftFenderFlare)).drag +
                  params.GetFenderForces(1, value(kSettingRightFenderFlare)).drag;
    drag += params.GetFrontWingForces(value(kSettingFrontWing), height).drag;
    drag += params.GetRearWingForces(value(kSettingRearWing)).drag;
    drag += params.GetBodyForces(value(kSettingBrakeDucts), value(kSettingRadiator), height).drag;
    return drag;
}

// ---- Forces ----

void HDVehicle::ApplyAeroForces()
{
    Record& v = Get();
    const Aero& a = v.aero;
    PModel::Body& chassis = *v.chassis;
    const Matrix33d& o = chassis.orientation;
    // The inner max keeps the upper bound from falling below 0, which std::clamp requires; a
    // negative maximum height then gives height 0.
    auto clampHeight = [&](double h) { return std::clamp(h, 0.0, std::max(0.0, a.bodyMaxHeight)); };
    const double F = clampHeight(0.5 * (v.undertrayHeights[kFrontCorners[0]] + v.undertrayHeights[kFrontCorners[1]]));
    const double R = clampHeight(0.5 * (v.undertrayHeights[kRearCorners[0]] + v.undertrayHeights[kRearCorners[1]]));
    const Vec3d wake = WakeInCar(v);
    // Airspeed at the centre of mass in car axes, negative along z when driving forward. The body
    // and the diffuser use it; fenders and wings take the air at their own centres, which includes
    // the car's rotation.
    const Vec3d u = o.MultiplyTransposed(chassis.velocity) - wake;
    const Vec3d w = o.MultiplyTransposed(chassis.angularVelocity);
    auto airAt = [&](const Vec3d& centre) {
        return o.MultiplyTransposed(PointVelocity(chassis, o.Transform(centre))) - wake;
    };
    // The offset call also adds the lever arm's torque, so torqueSum must hold only the spin
    // damping torques or the lever arms would count twice.
    auto applyAt = [&](const Vec3d& centre, const Vec3d& localForce) {
        chassis.AddForceAtOffset(o.Transform(centre), o.Transform(localForce));
    };

    // The body; its drag follows the ride heights.
    AeroBody body = a.body;
    // Written into a local copy, as it changes with every evaluation. With F = 0.04 and R = 0.06
    // it is 0.02 times the difference factor plus 0.05 times the average factor plus the base.
    body.c[AeroBody::kFore].z = std::fabs(F - R) * a.bodyDragHeightDiff + (F + R) * a.bodyDragHeightAvg * 0.5 + a.bodyDragBase;
    Vec3d force, torque, torqueSum;
    body.Evaluate(u, w, force, torque);
    applyAt(a.bodyCentre, force);
    torqueSum += torque;

    // The diffuser sucks the car down only while the air comes from the front.
    if (a.diffuser && u.z < 0.0) {
        const double rear = std::min(R, a.diffuserRearLimit);
        // Rake is measured from its offset and held within the limit on both sides: F = 0.03, R =
        // 0.07, an offset of 0.01 and a limit of 0.02 give 0.03, cut to 0.02.
        const double rake = std::clamp(R - F - a.rakeOffset, -a.rakeLimit, a.rakeLimit);
        // Negative C means suction, so damage, which raises diffuserBase, moves the sum towards
        // less downforce.
        double C = F * a.diffuserFrontFactor + v.diffuserBase.value + rear * a.diffuserRearFactor +
                   rear * rear * a.diffuserRearSquare + rake * a.rakeFactor + rake * rake * a.rakeSquare;
        // A zero stall height turns stalling off and also keeps the division below from meeting
        // zero.
        if (a.stallHeight != 0.0) {
            const double low = std::min(R, F);
            double mean = 0.0;
            for (int k : {kFrontCorners[0], kFrontCorners[1], kRearCorners[0], kRearCorners[1]})
                mean += 0.25 * v.undertrayHeights[k];
            // The blend runs from the lower axle height at 0 to the mean of the four corners at 1.
            // That mean uses unclamped heights, so h can be negative.
            const double h = low + (mean - low) * a.stallBlend;
            if (a.stallHeight > h) {
                const double gap = 1.0 - h / a.stallHeight;
                // The loss grows with the square of the gap: at half the stall height it is a
                // quarter of stallStrength. At h = 0 the gap is 1 and both branches agree; below
                // that the loss is held there instead of growing further.
                C *= h > 0.0 ? 1.0 - a.stallStrength * gap * gap : 1.0 - a.stallStrength;
            }
        }
        const double mC = a.diffuserYaw.Multiplier(u.x, u.z) * C;
        // A coefficient that comes out positive is dropped, so the diffuser never lifts the car.
        if (mC < 0.0)
            applyAt(a.diffuserCentre, Vec3d(0.0, mC * u.z * u.z, 0.0));
    }

    // The fenders.
    for (const FenderAero& fender : a.fenders) {
        if (!fender.enabled)
            continue;
        const Vec3d air = airAt(fender.centre);
        const double along = air.z;
        // Only air from the front counts. The drag term is positive along z, which points to the
        // rear of the car.
        if (along < 0.0) {
            const double m = fender.yaw.Multiplier(air.x, air.z);
            applyAt(fender.centre, Vec3d(0.0, m * fender.lift * along * along, along * along * fender.drag));
        }
    }

    // The wings, unless knocked off.
    const bool wingsStay = gGame.IsMode10OrNetFlagged();
    if (a.frontWing && (wingsStay || !v.wingOff[0])) {
        const Vec3d air = airAt(a.frontWingCentre);
        // The front wing follows the nose clearance, not the undertray heights, and has its own
        // ceiling.
        const double height = std::clamp(v.noseClearance, 0.0, std::max(0.0, a.frontWingMaxHeight));
        AeroBody wing = a.frontWingBody;
        // Yaw scales only the lift; the drag that SetFrontWing left in the same vector stays as it
        // is.
        wing.c[AeroBody::kFore].y =
            a.frontWingYaw.Multiplier(air.x, air.z) * (a.frontWingLiftHeight * height + a.frontWingLift);
        wing.Evaluate(air, w, force, torque);
        applyAt(a.frontWingCentre, force);
        torqueSum += torque;
    }
    if (a.rearWing && (wingsStay || !v.wingOff[1])) {
        const Vec3d air = airAt(a.rearWingCentre);
        AeroBody wing = a.rearWingBody;
        // The rear wing has no height term, so yaw is the only thing that varies its lift between
        // settings.
        wing.c[AeroBody::kFore].y = a.rearWingYaw.Multiplier(air.x, air.z) * a.rearWingLift;
        wing.Evaluate(air, w, force, torque);
        applyAt(a.rearWingCentre, force);
        torqueSum += torque;
    }
    // The damping torques were gathered in car axes and are turned into world axes once, since the
    // chassis accumulates torque in the world.
    chassis.torque += o.Transform(torqueSum);
}

void HDVehicle::ApplyLowSpeedPush()
{
    Record& v = Get();
    if (!v.pushFlag || v.drivingSchoolState == kPushBlockingSchoolState || !gPlayerFile[pf::PitcrewPush].Get())
        return;
    const double speed = v.chassis->velocity.Length();
    // Written as a negation so that a speed that is not a number also returns instead of reaching
    // the force.
    if (!(speed < kPushSpeed))
        return;
    const Matrix33d& o = v.chassis->orientation;
    // The third column of the orientation is the car's z axis in the world.
    const Vec3d backward(o[0][2], o[1][2], o[2][2]);
    const double push = (kPushSpeed - speed) * kPushForce * v.throttle;
    // Reverse gear pushes the car backward; every other gear value, neutral included, pushes it
    // forward.
    v.chassis->force += backward * (v.gear == -1 ? push : -push);
}

// A quarter of the impact goes to the wing and the rest to the radiator: an amount of 1 adds
// 0.0575 to the wing's lift and 0.1725 to the radiator's.
void HDVehicle::DamageFront(float amount)
{
    Record& v = Get();
    DamageLiftAndDrag(v.frontWingLift, v.frontWingDrag, amount / 4.0);
    DamageLiftAndDrag(v.radiatorLift, v.radiatorDrag, 3.0 * amount / 4.0);
    // Raising the damageable values alone has no effect on the forces; the setters must rebuild
    // the coefficients from them.
    SetFrontWing(v.aero.frontWingSetting);
    SetRadiator(v.aero.radiatorSetting);
}

// A random share r goes to the radiator and the remainder to the diffuser. With r = 0.25 and an
// amount of 1, radiator lift gains 0.0575 and the diffuser base 0.2775. The diffuser needs no
// setter, as its base is read directly at each force evaluation.
void HDVehicle::DamageSide(float amount)
{
    Record& v = Get();
    const double r = gRandomSource.NextUniform();
    DamageLiftAndDrag(v.radiatorLift, v.radiatorDrag, r * amount);
    v.diffuserBase.Raise(kDiffuserPerImpact * (1.0 - r) * amount, kDiffuserLimit);
    SetRadiator(v.aero.radiatorSetting);
}

void HDVehicle::DamageRear(float amount)
{
    Record& v = Get();
    DamageLiftAndDrag(v.rearWingLift, v.rearWingDrag, amount / 4.0);
    // Three quarters of the impact land here: an amount of 1 adds 0.2775, so a second equal hit
    // reaches the 0.4 limit.
    v.diffuserBase.Raise(kDiffuserPerImpact * 3.0 * amount / 4.0, kDiffuserLimit);
    SetRearWing(v.aero.rearWingSetting);
}

void HDVehicle::RepairRadiatorAndDiffuser()
{
    Record& v = Get();
    v.radiatorLift.Repair();
    v.radiatorDrag.Repair();
    v.diffuserBase.Repair();
    // Rebuilds the body coefficients at the current setting; the repaired diffuser base takes
    // effect without such a step.
    SetRadiator(v.aero.radiatorSetting);
}

void HDVehicle::RepairFrontWing()
{
    Record& v = Get();
    v.frontWingLift.Repair();
    v.frontWingDrag.Repair();
    SetFrontWing(v.aero.frontWingSetting);
}

void HDVehicle::RepairRearWing()
{
    Record& v = Get();
    v.rearWingLift.Repair();
    v.rearWingDrag.Repair();
    SetRearWing(v.aero.rearWingSetting);
}

void HDVehicle::RepairAll()
{
    RepairRadiatorAndDiffuser();
    RepairFrontWing();
    RepairRearWing();
    for (int corner = 0; corner < 4; ++corner)
        ReattachWheel(corner);
    // Only a car in a slot has a pit action, so the suspension item is withdrawn just for those.
    if (Record& v = Get(); v.slot)
        v.slot->GetVehicle().GetPitAction().SetItemNeeded(false, kPitItemSuspension);
}

// Adds the drag and lift damage into one figure. Front and side impacts raise it; rear impacts
// leave the radiator alone.
float HDVehicle::GetRadiatorDamage()
{
    const Record& v = Get();
    return static_cast<float>(v.radiatorDrag.Damage() + v.radiatorLift.Damage());
}

} // namespace tarn
