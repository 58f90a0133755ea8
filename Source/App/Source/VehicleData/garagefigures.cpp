// The point-mass model behind the garage's figures.
#include "App/Source/VehicleData/garagefigures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "App/Source/VehicleData/tires.h"
#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "Framework/Dictionary.h"

namespace tarn::GarageFigures {

namespace {

// Each estimate gathers its inputs afresh on every call: the car's mass with fuel, the chosen tyre
// compounds and the aero totals of the setup, and from these it works out a force that is divided
// by the mass. Compute drives the rest, stepping GetAcceleration through time for the sprint and
// through speed for the top speed, then asking once for the cornering force. Nothing is kept
// between calls, so a changed setup shows at the next Compute.
constexpr double kGravity = 9.81;
constexpr double kFuelDensity = 0.74; // kg per litre
constexpr double kRearTractionShare = 1.18;
constexpr double kFrontTractionShare = 0.82;
constexpr double kRollingRadius = 0.98;
constexpr double kStep = 0.04;           // s, the acceleration run
constexpr double kTopSpeedStep = 0.135;  // m/s, the top-speed walk
constexpr double kCorneringSpeed = 75.0; // m/s
// 150 km/h in m/s (150 / 3.6); the mph target below is 100 * 0.44704. Both must match the 150 and
// 100 printed in the label by Compute.
constexpr double kKphTarget = 41.666666666666664;
constexpr double kMphTarget = 44.704;

// The compounds the setup chose, of the car's brand; false when one is missing.
struct Tyres {
    // Both pointers borrow from the brand's compounds and are set only when GetTyres returns true.
    const TireWheelParams* front = nullptr;
    const TireWheelParams* rear = nullptr;
    CubicFalloff frontCurve, rearCurve;
};

bool GetTyres(const VehicleParams& params, const VehicleSetup& setup, Tyres& tyres)
{
    const TireBrand* brand = TireManager::FindBrand(params.tireBrandName);
    if (!brand)
        return false;
    const TireCompound* front = brand->GetCompound(setup.settings[kSettingFrontCompound].chosenStep);
    const TireCompound* rear = brand->GetCompound(setup.settings[kSettingRearCompound].chosenStep);
    if (!front || !rear)
        return false;
    // The right-hand wheel of each axle stands for both sides, so a compound with different left
    // tyres is still judged by its right ones.
    tyres.front = &front->wheels[TireCompound::kFrontRight];
    tyres.rear = &rear->wheels[TireCompound::kRearRight];
    tyres.frontCurve.Build(tyres.front->loadSensSlope, tyres.front->loadSensEndValue, tyres.front->loadSensEndLoad);
    tyres.rearCurve.Build(tyres.rear->loadSensSlope, tyres.rear->loadSensEndValue, tyres.rear->loadSensEndLoad);
    return true;
}

double Mass(const VehicleParams& params, const VehicleSetup& setup)
{
    // Fuel is taken in litres: 100 litres add 74 kg.
    return params.mass + setup.GetSettingValue(kSettingFuel) * kFuelDensity;
}

// The driven side: radius, wheels, weight share, grip, curve and lift share.
struct Drive {
    double radius = 0.0;
    int wheels = 0;
    double share = 0.0;
    double grip = 0.0;
    CubicFalloff curve;
    double liftShare = 0.0;
};

// Here a is the rear part of the weight, so 1 - a is the front part. With a = 0.55 a rear-driven
// car gets a share of 0.55 * 1.18 = 0.649, a front-driven one 0.45 * 0.82 = 0.369.
bool GetDrive(const VehicleParams& params, const Tyres& tyres, double a, Drive& drive)
{
    switch (params.wheelDrive) {
    case 0:
        drive = {tyres.rear->radius * kRollingRadius, 2, a * kRearTractionShare, tyres.rear->dryLongGrip, tyres.rearCurve, a};
        break;
    case 2:
        drive = {tyres.front->radius, 2, (1.0 - a) * kFrontTractionShare, tyres.front->dryLongGrip, tyres.frontCurve,
                 1.0 - a};
        break;
    case 1: {
        const double rearWeight = a * kRearTractionShare, frontWeight = (1.0 - a) * kFrontTractionShare;
        drive.radius = (tyres.front->radius + tyres.rear->radius) * 0.5;
        drive.wheels = 4;
        // With four driven wheels the whole weight and the whole lift count, so no axle share is
        // picked; the caller spreads them over four wheels.
        drive.share = 1.0;
        drive.grip = (rearWeight * tyres.rear->dryLongGrip + frontWeight * tyres.front->dryLongGrip) * 0.5 /
                     (rearWeight + frontWeight);
        drive.curve.Build((tyres.front->loadSensSlope + tyres.rear->loadSensSlope) * 0.5,
                          (tyres.front->loadSensEndValue + tyres.rear->loadSensEndValue) * 0.5,
                          (tyres.front->loadSensEndLoad + tyres.rear->loadSensEndLoad) * 0.5);
        drive.liftShare = 1.0;
        break;
    }
    default:
        return false;
    }
    drive.radius *= kRollingRadius;
    return true;
}

double Throttle(const VehicleParams& params, double speed)
{
    double brake = 0.0, throttle = 0.0;
    params.GetTorque(speed, brake, throttle);
    return throttle;
}

// Rounds halves to even and keeps the result within 32 bits; a value that is no number
// shows 0.
int32_t ToInt(double value)
{
    if (!std::isfinite(value))
        return 0;
    const double r = std::nearbyint(value);
    // The limits are tested before the cast, since converting a double outside the 32-bit range is
    // undefined.
    return r >= 2147483647.0 ? INT32_MAX : (r <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(r));
}

} // namespace

double GetCorneringForce(const VehicleParams& params, const VehicleSetup& setup, double v)
{
    Tyres tyres;
    const double m = Mass(params, setup);
    if (!GetTyres(params, setup, tyres) || m <= 0.0)
        return 0.0;
    float drag = 0.0f, lift = 0.0f;
    params.GetSetupAeroTotals(setup, drag, lift);
    const double a = setup.GetSettingValue(kSettingWeightRear);
    // Lift is subtracted, so a negative total presses the car down and raises the load with the
    // square of the speed.
    const double w = kGravity * m - lift * v * v;
    const double wf = w * (1.0 - a), wr = w * a;
    // The weight moved sideways is estimated once from the plain grips, before the load curves are
    // applied, and is then shared between the axles by their part of the weight.
    const double u = (wf * tyres.front->dryLatGrip + wr * tyres.rear->dryLatGrip) * (params.cgHeight + 0.025) / 0.85;
    double total = 0.0;
    const auto axle = [&total](double load, double transfer, const CubicFalloff& curve, double grip) {
        double inner = (load - transfer) / 2.0, outer = (load + transfer) / 2.0;
        // A wheel can't carry less than nothing: when the inner one lifts, the outer takes the
        // whole axle load. Load 4000 with transfer 5000 gives -500 and 4500, which become 0 and
        // 4000.
        if (inner < 0.0) {
            outer += inner;
            inner = 0.0;
        }
        for (double wheel : {inner, outer})
            total += wheel * curve.Evaluate(wheel) * grip;
    };
    axle(wf, (1.0 - a) * u, tyres.frontCurve, tyres.front->dryLatGrip);
    axle(wr, a * u, tyres.rearCurve, tyres.rear->dryLatGrip);
    return total / m;
}

double GetAcceleration(const VehicleParams& params, const VehicleSetup& setup, double v)
{
    Tyres tyres;
    Drive drive;
    const double m = Mass(params, setup);
    const double a = setup.GetSettingValue(kSettingWeightRear);
    if (!GetTyres(params, setup, tyres) || m <= 0.0 || !GetDrive(params, tyres, a, drive) || drive.radius <= 0.0)
        return 0.0;
    float drag = 0.0f, lift = 0.0f;
    params.GetSetupAeroTotals(setup, drag, lift);
    const double load = (kGravity * m * drive.share - lift * v * v * drive.liftShare) / drive.wheels;
    // The most the driven tyres can pass to the road; each gear's pull is capped by it below.
    const double traction = drive.curve.Evaluate(load) * load * drive.wheels * drive.grip;
    const double revLimit = setup.GetSettingValue(kSettingRevLimit);
    const double highIdle = params.idleRPMLogic[1];
    double force = 0.0;
    const int gears = GetAvailableGearCount(setup);
    for (int g = 0; g < gears; ++g) {
        const double r = setup.GetGearRatio(kRowFirstGear + g);
        if (!(r > 0.0))
            return 0.0;
        // Engine speed at this road speed. A gear that would turn the engine past its limit is
        // skipped; if all are, force stays 0 and only drag is left, which ends the runs in
        // Compute.
        const double w = v * r / drive.radius;
        if (w > revLimit)
            continue;
        double torque = Throttle(params, w);
        if (g == 0) {
            // Pulling away: the driver may hold the engine anywhere up to a tenth of the
            // way from high idle to the limit.
            const double e = highIdle + (revLimit - highIdle) * 0.1;
            // Eleven speeds from w up to e are tried and the best torque kept. With high idle 400
            // and limit 1900, e is 550, so at standstill the samples lie 55 apart. Once w reaches
            // e, h is no longer positive and the search is skipped.
            const double h = (e - w) / 10.0;
            if (h > 0.0)
                for (int i = 0; i <= 10; ++i)
                    torque = std::max(torque, Throttle(params, std::min(w + h * i, e)));
        }
        force = std::max(force, std::min(traction, torque * r / drive.radius));
    }
    return (force - drag * v * v) / m;
}

double GetGearSpeed(const VehicleParams& params, const VehicleSetup& setup, int gear)
{
    Tyres tyres;
    Drive drive;
    if (gear < -1 || gear > 6 || !GetTyres(params, setup, tyres) ||
        !GetDrive(params, tyres, setup.GetSettingValue(kSettingWeightRear), drive) || drive.radius <= 0.0)
        return 0.0;
    // Reverse has a negative ratio, hence the sign change below. A missing gear pair gives 0, or
    // -0.0 in reverse, which also equals 0.0 and so never reaches the division.
    const double ratio = setup.GetGearRatio(kRowFirstGear + gear);
    if (ratio == 0.0)
        return 0.0;
    return drive.radius * setup.GetSettingValue(kSettingRevLimit) / (gear < 0 ? -ratio : ratio);
}

int GetAvailableGearCount(const VehicleSetup& setup)
{
    int count = 0;
    // The bound is tested before the setting is read. Counting stops at the first gap: gears 1 to
    // 3 and 5 available give 3.
    while (count < 7 && setup.settings[kSettingFirstGear + count].available)
        ++count;
    return count;
}

void Compute(const VehicleParams& params, VehicleSetup& setup, bool kph)
{
    constexpr size_t kSize = VehicleSetup::kFigureTextSize;
    // The acceleration value keeps this text when the car stops gaining speed, or the steps run
    // out, before the target.
    for (char* value : setup.figureValues)
        std::snprintf(value, kSize, "%s", "N/A");
    const double target = kph ? kKphTarget : kMphTarget;
    // Each translation is copied: the dictionary hands out one buffer for all of them.
    const std::string unitText = Dictionary::Translate(kph ? "kph" : "mph");
    const std::string colonText = Dictionary::Translate(":");
    const char* unit = unitText.c_str();
    const char* colon = colonText.c_str();

    // Only one Translate result may be used uncopied in a call, because a second would overwrite
    // the shared buffer before it is printed.
    std::snprintf(setup.figureLabels[0], kSize, "%s%s 0-%d %s / ", Dictionary::Translate("ACCELERATION"), colon,
                  kph ? 150 : 100, unit);
    double t = 0.0, v = 0.0;
    for (int step = 0; step < kMaxAccelerationSteps; ++step) {
        const double a1 = GetAcceleration(params, setup, v);
        if (!(a1 > 0.0))
            break;
        // Midpoint step: the acceleration half a step ahead is used for the whole step, which
        // follows the falling curve better than the one at its start.
        const double a2 = GetAcceleration(params, setup, v + a1 * kStep * 0.5);
        if (!(a2 > 0.0))
            break;
        const double next = v + a2 * kStep;
        if (target < next) {
            // Only the needed part of the last step is added. From 41.5 m/s at 10 m/s^2 the next
            // speed would be 41.9, so reaching 41.667 adds about 0.017 s instead of 0.04.
            std::snprintf(setup.figureValues[0], kSize, "%.2f %s", t + (target - v) / a2, Dictionary::Translate("s"));
            break;
        }
        v = next;
        t += kStep;
    }

    std::snprintf(setup.figureLabels[1], kSize, "%s%s", Dictionary::Translate("TOP SPEED"), colon);
    double top = 0.0;
    // Stops at the first sampled speed without forward acceleration, so the result can lie up to
    // one step, about 0.5 km/h, above the true balance point.
    while (top < kMaxTopSpeed && GetAcceleration(params, setup, top) > 0.0)
        top += kTopSpeedStep;
    // The last step can pass the cap: 7408 steps of 0.135 make 1000.08.
    top = std::min(top, kMaxTopSpeed);
    std::snprintf(setup.figureValues[1], kSize, "%d %s", ToInt(top * 3600.0 / (kph ? 1000.0 : 1609.344)), unit);

    std::snprintf(setup.figureLabels[2], kSize, "%s%s", Dictionary::Translate("MAXIMUM CORNERING FORCE"), colon);
    std::snprintf(setup.figureValues[2], kSize, "%.2f %s",
                  GetCorneringForce(params, setup, kCorneringSpeed) / kGravity, Dictionary::Translate("g"));
}

} // namespace tarn::GarageFigures
