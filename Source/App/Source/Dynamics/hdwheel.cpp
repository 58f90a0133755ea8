// The corners of the detailed model: binding a tyre compound, the tyre's temperatures,
// pressure and wear, the brake disc, and corner damage (puncture, bend, detachment).
#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdlib>

#include "App/Source/Dynamics/hdvehicle_local.h"
#include "App/Source/VehicleData/tires.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/Random.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

constexpr int kRetiredSuspension = 4;
constexpr int kRetiredBrakes = 5;
constexpr int kMessageTreadHalfGone = 32;
constexpr int kMessageTreadMostlyGone = 33;
constexpr int kMessageBrakeFade = 29;
// The puncture reports, by corner from the left front.
constexpr int kFirstPunctureMessage = 64;
// The camber-factor base, and its value and the spring and damper scale of "Half Rate".
constexpr double kCamberFactorBase = 14.0;
constexpr double kHalfRateCamberFactorBase = 17.5;
constexpr double kHalfRateTireScale = 0.92;
// Start state of the modes that begin warm: disc temperatures (C) and tyre pressure.
constexpr double kWarmFrontDisc = 200.0;
constexpr double kWarmRearDisc = 150.0;
constexpr double kWarmPressure = 200.0;
// A bend larger than this retires the car's suspension.
constexpr double kBendRetires = 0.015;

// The corner functions of this file reach the car's data through this one shared record; the
// anonymous namespace keeps the short name local to the file.
HDVehicle::Record& HdwheelV() { return HDVehicle::Get(); }

// The built-in slip curve of a wheel whose brand lacks a named curve: grip rises as
// s (2 - s) to the peak and stays there.
const SlipCurve& NeutralCurve()
{
    // Built once, on the first call, and kept for the life of the program, because wheels store a
    // pointer to it. The first segment is 2s - s², so s = 0.5 gives 0.75 and s = 1 gives 1, where
    // the constant second segment takes over without a jump.
    static const SlipCurve curve = [] {
        SlipCurve c;
        c.peakPosition = 1.0;
        c.dropoffFunction = 1.0;
        c.dropoffFactor = 0.0;
        c.segmentCount = 2;
        c.segments.reset(new SlipSegment[2]);
        c.segments[0].k2 = -1.0;
        c.segments[0].k1 = 2.0;
        c.segments[1].k0 = 1.0;
        return c;
    }();
    return curve;
}

bool HdwheelUsable(const SlipCurve* curve) { return curve && curve->segmentCount > 0; }

// Decides in BindTyre whether a tyre begins at its compound's optimum temperature with the fixed
// warm pressure, or at the cold temperature with the pressure of the setup.
bool StartsWarm()
{
    const int mode = gPlayerFile.GetGameMode();
    return mode == kModeTimeTrial || mode == kModeDriverDuel || mode == kModeDrivingSchool ||
           gPlayerFile.GetCurrentModeBlock() == 0 || gGame.IsMode10OrNetFlagged();
}

// Both conditions here also satisfy StartsWarm, so a tyre bound in such a mode is held at its
// compound's optimum temperature.
bool TemperaturesHeld() { return gPlayerFile.GetGameMode() == kModeTimeTrial || gGame.IsMode10OrNetFlagged(); }

// Whatever its name says, the weather value read here is used as the track temperature in Celsius;
// the tyre and disc formulas work in kelvins.
double TrackTemperature() { return Weather::GetSurfaceSoundKind() + HDWheel::kCelsiusToKelvin; }
double AirTemperature() { return Weather::ambientTemperature + HDWheel::kCelsiusToKelvin; }

Vehicle* HdwheelPlayerVehicle()
{
    // Null while the car has no slot, so a caller has to test the result.
    Slot* slot = HdwheelV().slot;
    return slot ? &slot->GetVehicle() : nullptr;
}

void SetRetirement(Slot* slot, int reason)
{
    // The first reason stays: a car already retired for something else keeps that reason.
    if (slot && slot->GetRaceStatus().retirementReason == 0)
        slot->GetRaceStatus().retirementReason = reason;
}

void ClearRetirement(Slot* slot, int reason)
{
    // Clears only the reason the caller can cure. A brake service, for example, does not lift a
    // retirement for suspension damage.
    if (slot && slot->GetRaceStatus().retirementReason == reason)
        slot->GetRaceStatus().retirementReason = 0;
}

float TreadShare(double tread) { return static_cast<float>((tread - HDWheel::kWornTread) / 0.3125); }

// The hinges of a wheel follow its pose: their axes are re-expressed in both bodies'
// frames from the wheel's axle.
void RederiveWheelHinges(const HDWheel& wheel)
{
    PModel& model = HDVehicle::GetModel();
    if (!wheel.wheelBody)
        return;
    // The first column of the orientation is the wheel's own x axis in world space, which is its
    // axle. The wheel must already stand in its new pose, so callers run UpdateWheelBodies first.
    const Matrix33d& r = wheel.wheelBody->orientation;
    const Vec3d axle(r[0][0], r[1][0], r[2][0]);
    Vec3d unit, u, w;
    MakePerpendicularBasis(axle, unit, u, w);
    for (int i = 0; i < model.GetHingeCount(); ++i) {
        PModel::Hinge* hinge = model.GetHinge(i);
        if (hinge->posBody != wheel.wheelBody && hinge->negBody != wheel.wheelBody)
            continue;
        const std::pair<PModel::Body*, PModel::HingeAttachment*> ends[2] = {{hinge->posBody, hinge->posAttachment},
                                                                          {hinge->negBody, hinge->negAttachment}};
        for (const auto& [body, attachment] : ends) {
            if (!body || !attachment)
                continue;
            // Multiplying by the transpose turns a world vector into the body's frame. Both ends
            // receive the same three world axes, so the hinge sees no misalignment; stale axes at
            // one end would make it work against the new pose.
            attachment->localAxis = body->orientation.MultiplyTransposed(unit);
            attachment->localU = body->orientation.MultiplyTransposed(u);
            attachment->localW = body->orientation.MultiplyTransposed(w);
        }
        hinge->Update();
    }
}

} // namespace

double HDWheel::PeakSlip::At(double x) const
{
    // At x = 0 the cosine gives base + amplitude, at x * frequency = 0.5 it gives base, and at 1
    // it gives base - amplitude, the value also held past the limit. A frequency that is not
    // finite would make the cosine NaN, so it takes the held value too.
    if (x > loadLimit || !std::isfinite(frequency))
        return base - amplitude;
    return std::cos(x * std::numbers::pi * frequency) * amplitude + base;
}

// The tyre grows in proportion to its spin in either direction: a radius of 0.3 with a growth of
// 0.00001 is 0.301 at a spin of 100.
double HDWheel::GetEffectiveRadius() const { return rollingRadius + radiusGrowth * std::fabs(spinRate); }

// ---- Binding a tyre ----

void HDVehicle::BindTyre(int corner)
{
    // Copies the axle's compound into the corner and derives the factors that the step needs. It
    // also renews the tyre: temperatures, pressure, tread and the flat flag start over, while
    // bends and disc thickness stay. The corner's setPressure has to be set beforehand, as a cold
    // start reads it.
    Record& v = HdwheelV();
    HDWheel& w = v.wheels[corner & 3];
    // Stands in when there is no brand or compound, so that p always refers to a live object and
    // the rest of the function needs no null tests.
    static const TireWheelParams kNoCompound;
    const TireCompound* compound =
        v.brand ? v.brand->GetCompound(corner < 2 ? v.frontCompound : v.rearCompound) : nullptr;
    const TireWheelParams& p = compound ? compound->wheels[corner & 3] : kNoCompound;

    w.rollingRadius = p.radius;
    w.radiusGrowth = p.radiusGrowth;
    w.tubeRadius = 0.45 * p.width;
    w.shoulderWidth = 0.15 * p.width;
    w.damper = p.damper;
    w.speedEffects[0] = p.speedEffects[0];
    w.speedEffects[1] = p.speedEffects[1];
    // The load sensitivity becomes a cubic in the load, stored with the highest power first,
    // together with the load at which it ends.
    CubicFalloff falloff;
    falloff.Build(p.loadSensSlope, p.loadSensEndValue, p.loadSensEndLoad);
    w.loadSens[0] = falloff.k3;
    w.loadSens[1] = falloff.k2;
    w.loadSens[2] = falloff.k1;
    w.loadSens[3] = falloff.k0;
    w.loadSensLimit = falloff.endLoad;
    auto bindPeak = [](HDWheel::PeakSlip& peak, const double (&values)[3]) {
        PeakSlipParams params;
        params.Set(values[0], values[1], values[2]);
        peak.base = params.mean;
        peak.amplitude = params.halfDifference;
        peak.frequency = params.inverseLoadFactor;
        peak.loadLimit = params.loadFactor;
    };
    bindPeak(w.latPeak, p.latPeak);
    bindPeak(w.longPeak, p.longPeak);
    w.dryLatGrip = w.referenceDryLatGrip = p.dryLatGrip;
    // The wet grip is kept as its distance below the dry grip rather than as a value of its own.
    w.dryMinusWetLatGrip = p.dryLatGrip - p.wetLatGrip;
    w.dryLongGrip = w.referenceDryLongGrip = p.dryLongGrip;
    w.dryMinusWetLongGrip = p.dryLongGrip - p.wetLongGrip;

    // A curve the brand lacks is never evaluated: the wheel keeps the curve it had, or
    // at its first binding the neutral one.
    const SlipCurve* found[3] = {v.brand ? v.brand->FindCurve(p.latCurve) : nullptr,
                                 v.brand ? v.brand->FindCurve(p.brakingCurve) : nullptr,
                                 v.brand ? v.brand->FindCurve(p.tractiveCurve) : nullptr};
    if (!HdwheelUsable(found[0]) || !HdwheelUsable(found[1]) || !HdwheelUsable(found[2]))
        TRACE(1, "Could not find one of tire slip curves %s/%s/%s", p.latCurve, p.brakingCurve, p.tractiveCurve);
    const SlipCurve** bound[3] = {&w.latCurve, &w.brakingCurve, &w.tractiveCurve};
    // Each curve falls back on its own, so one missing name does not disturb the other two. After
    // the loop none of the three pointers is null, which the Evaluate call below relies on.
    for (int k = 0; k < 3; ++k) {
        if (HdwheelUsable(found[k]))
            *bound[k] = found[k];
        else if (!*bound[k])
            *bound[k] = &NeutralCurve();
    }
    // The inverse of the lateral curve's starting slope, measured over a slip of 0.0001: a curve
    // value of 0.0002 there gives a factor of 0.5. A curve that does not rise gives 0, which also
    // switches off sliding heat and wear, since both coefficients are multiplied by this factor.
    const double e = w.latCurve->Evaluate(1.0, 0.0001);
    w.slopeFactor = e > 0.0 ? 0.0001 / e : 0.0;

    w.heatBaseTimesPeak = p.heatBase * p.heatPeak;
    w.oneMinusHeatPeak = 1.0 - p.heatPeak;
    const double optimum = p.camberAngle;
    // Such an angle is only reported, not refused; the test on beyondOptimumFactor below keeps it
    // from dividing by zero or a negative range.
    if (optimum >= HDWheel::kRightAngle)
        TRACE(1, "Tire optimum camber angle should be less than 90 degrees");
    w.optimumCamber = optimum;
    // Stretches the camber so that the optimum lands on a right angle: an optimum of a tenth of a
    // right angle gives a factor of 10. Zero stands for a compound without an optimum.
    w.camberFactor = optimum > 0.0 ? HDWheel::kRightAngle / optimum : 0.0;
    w.camberThrust = p.camberValues[0];
    w.camberLongLoss = p.camberValues[1] / HDWheel::kRightAngle;
    // Spreads what is left between the optimum and a right angle over pi, a half turn.
    w.beyondOptimumFactor = optimum < HDWheel::kRightAngle ? std::numbers::pi / (HDWheel::kRightAngle - optimum) : 0.0;

    double startTemperature;
    // Only the warm start touches the brake disc; a cold one leaves the disc temperature as it
    // was.
    if (StartsWarm()) {
        w.discTemperature = (corner < 2 ? kWarmFrontDisc : kWarmRearDisc) + HDWheel::kCelsiusToKelvin;
        startTemperature = p.optimumTemp;
        w.pressure = kWarmPressure;
    } else {
        startTemperature = p.coldTemp;
        w.pressure = w.setPressure;
    }
    w.referenceTemperature = startTemperature + HDWheel::kCelsiusToKelvin;
    for (double& t : w.treadTemperature)
        t = w.referenceTemperature;
    w.carcassTemperature = w.referenceTemperature;
    // Pressure follows the absolute carcass temperature in proportion, as for a gas of fixed
    // volume. A tyre at 200 and 350 K gets 0.571 per kelvin, and so reaches 220 at 385 K.
    w.pressurePerKelvin = w.pressure / w.referenceTemperature;

    w.springBase = p.springBase;
    w.springPerKpa = p.springPerKpa;
    w.camberFactorBase = v.halfRate ? kHalfRateCamberFactorBase : kCamberFactorBase;
    w.inverseCamberFactorBase = 1.0 / w.camberFactorBase;
    // Both parts of the spring are scaled, so the whole vertical rate drops to 0.92 at whatever
    // pressure. This has to come before verticalRate is worked out below.
    if (v.halfRate) {
        w.springBase *= kHalfRateTireScale;
        w.springPerKpa *= kHalfRateTireScale;
        w.damper *= kHalfRateTireScale;
    }

    Vehicle* vehicle = HdwheelPlayerVehicle();
    double heatMultiplier = 1.0;
    char text[64];
    // A return of 0 means that the season's race supplies a multiplier for this axle. The car's
    // own multiplier is applied on top: 1.2 from the race and 0.5 from the car make 0.6. Text that
    // is not a number reads as 0, which stops both rolling and sliding heat.
    if (RaceSetup::GetSeasonRaceString(text, sizeof text, corner < 2 ? "FrontTireHeatMult" : "RearTireHeatMult",
                                       nullptr) == 0)
        heatMultiplier = std::strtod(text, nullptr);
    if (vehicle)
        heatMultiplier *= vehicle->GetDetailedModelShare().tireHeatMultipliers[corner < 2 ? 0 : 1];
    const double t0 = p.optimumTemp + HDWheel::kCelsiusToKelvin;
    w.optimumTemperature = t0;
    w.inverseOptimumTemperature = p.optimumTemp > 0.0 ? 1.0 / t0 : 0.0;
    // The sign is turned because UpdateTyre multiplies by mean minus optimum, which is negative
    // for a cold tyre. With t0 = 360 K and a file value of 2, a tyre 36 K too cold loses -36 * -2
    // / 360 = 0.2.
    w.coldSensitivity = -p.gripTempPress[0] / t0;
    w.hotSensitivity = p.gripTempPress[1] / t0;
    w.failureTemperature = p.failureTemp + HDWheel::kCelsiusToKelvin;
    w.optimumPressureBase = p.optimumPressureBase;
    w.optimumPressurePerNewton = p.optimumPressureMult;
    w.pressureSensitivity = p.gripTempPress[2];
    // What SetFlat changes (spring base, damper, dry grips, pressure per kelvin) has been set
    // afresh above, so a later puncture starts from full values again.
    w.flat = 0;

    w.rollingResistance = w.referenceRollingResistance = p.rollingResistance;
    w.rollingHeat = heatMultiplier * p.heating[0];
    w.slidingHeatCoefficient = heatMultiplier * p.heating[1] * w.slopeFactor;
    w.trackConduction = p.transfer[0];
    w.airCoolingBase = p.transfer[1];
    w.airCoolingPerSpeed = p.transfer[2];
    // A range of zero gives a normalizer of zero: camber, or pressure in the next line, then does
    // not shift heat between the tread zones.
    w.camberHeatNormalizer = p.heatDistribAngle > 0.0 ? 1.0 / p.heatDistribAngle : 0.0;
    w.pressureHeatNormalizer = p.heatDistrib > 0.0 ? 1.0 / p.heatDistrib : 0.0;
    w.treadExchangeRate = p.airTreadRate;
    w.treadRemaining = 1.0;
    const double wearSetting = gPlayerFile.OfCurrentMode(pf::TireWearMultiplier).Get();
    const double vehicleWear = vehicle ? vehicle->GetDetailedModelShare().tireWearMultiplier : 1.0;
    // The multipliers of weather, compound, car and player setting are folded into one coefficient
    // at binding, so UpdateTyre does not read them again.
    w.wearCoefficient = w.slopeFactor * (Weather::wearMultiplier * p.wearRate * vehicleWear * wearSetting);
    w.verticalRate = w.springBase + w.pressure * w.springPerKpa;

    // Without a compound the tyre keeps the default radius on a fixed stiffness.
    if (!compound) {
        // These lines override what was bound from the empty parameters, and come after the
        // half-rate scaling, so the default stiffness is not scaled. With springPerKpa at zero,
        // UpdateTyre arrives at the same stiffness whatever the pressure.
        w.rollingRadius = kDefaultTireRadius;
        w.springBase = kDefaultTireRate;
        w.springPerKpa = 0.0;
        w.verticalRate = kDefaultTireRate;
    }

    // The best grip among the terrain materials, scaled by the compound's wet share: a grip of 0.8
    // with wet grips summing to 2.4 and dry ones to 3.2 gives 0.6. The result belongs to the car,
    // so the corner bound last decides it.
    float wetGrip = 0.0f;
    for (const TerrainMaterial& material : SpecialFX::materials)
        wetGrip = std::max(wetGrip, material.GetGrip(1.0f));
    const double dry = p.dryLatGrip + p.dryLongGrip;
    v.wetGripRatio = dry != 0.0 ? wetGrip * (p.wetLatGrip + p.wetLongGrip) / dry : 0.0;
}

void HDVehicle::SetCompound(int corner, int index)
{
    // The choice is stored per axle, but only the given corner is bound. The other wheel of the
    // axle keeps its present tyre data until it is bound itself.
    Record& v = HdwheelV();
    if (corner < 2)
        v.frontCompound = index;
    else
        v.rearCompound = index;
    BindTyre(corner & 3);
}

// ---- Tyre ----

void HDWheel::UpdateTyre(double dt)
{
    // One step of the tyre: heat enters the three tread zones, moves to track, air and carcass,
    // and then sets pressure, stiffness, wear and grip in that order. It reads the corner's load,
    // deflection, adhesion and sliding speed, so these must be current.
    const double trackTemperature = TrackTemperature();
    const double airTemperature = AirTemperature();
    // The tyre flexes where it touches: the rolling heat grows with the spin and with how
    // deeply the ground presses into the tyre (metres), as the rolling resistance does.
    const bool touching = deflection > 0.0;
    const double rolling = touching ? std::fabs(spinRate) * rollingHeat * deflection : 0.0;
    double slidingPower = 0.0;
    if (load > 0.0) {
        // The more the patch adheres, the less of its sliding becomes heat. The square below 0.5
        // joins the root at 0.5 without a step and ends at 0.25, so at most three quarters count.
        // An adhesion of 0.64 gives g = 0.8 and a share of 0.2; 0.04 gives 0.2, lifted to 0.29,
        // and a share of 0.71.
        double g = adhesion > 1.0 ? 1.0 : std::sqrt(std::max(adhesion, 0.0));
        if (g < 0.5)
            g = g * g + 0.25;
        slidingPower = (1.0 - g) * load * slidingSpeed * slidingSpeed;
        // A patch sliding fast (a wheel spinning away) heats no more than its friction
        // can turn into heat: the friction limit times the sliding speed.
        slidingPower = std::min(slidingPower, std::max(0.0, frictionLimit * slidingSpeed));
    }
    // Written as a negated test so that NaN, which fails every comparison, also ends up as zero
    // and cannot spread into the temperatures.
    if (!(slidingPower > 0.0) || !std::isfinite(slidingPower))
        slidingPower = 0.0;
    // Heat only ever comes in through the tread; the exchanges below only move it.
    double heat = slidingPower * slidingHeatCoefficient + rolling;
    if (!(heat > 0.0) || !std::isfinite(heat))
        heat = 0.0;

    const double c = std::clamp(camberHeatNormalizer * roadCamber, -1.0, 1.0);
    const double optimumPressure = optimumPressureBase + optimumPressurePerNewton * load;
    const double p = std::clamp((optimumPressure - pressure) * pressureHeatNormalizer, -1.0, 1.0);
    // The weights add up to 1.5 and are 0.5 each for a tyre at optimum pressure without camber.
    // Too little pressure (p = 1) gives 2/3, 1/6, 2/3 and heats the edges; full camber (c = 1)
    // gives 1/6, 1/2, 5/6. The clamps on c and p keep a weight from going below zero.
    const double weights[3] = {((0.5 * p - c) + 1.5) / 3.0, (1.5 - p) / 3.0, ((0.5 * p + c) + 1.5) / 3.0};
    const double speed = wheelBody ? wheelBody->velocity.Length() : 0.0;
    const double rain = Weather::GetRain();
    // Water on the tyre and rain speed up the exchange with both track and air.
    const double wet = 1.0 + wetness + rain;
    const double cooling = (speed * airCoolingPerSpeed + airCoolingBase) * wet;
    for (int i = 0; i < 3; ++i) {
        const double before = treadTemperature[i];
        // The shares of each difference that the step closes: towards the track, the air
        // and the carcass. A step never carries a zone past the temperatures it exchanges
        // with, however fast the tyre's file makes the exchanges: together they close at
        // most the whole difference, the carcass exchange at most a quarter of its own
        // (three zones draw on the one carcass).
        double toTrack = touching ? std::max(0.0, dt * weights[i] * trackConduction * wet) : 0.0;
        double toAir = std::max(0.0, cooling * dt);
        double toCarcass = std::clamp(treadExchangeRate * dt, 0.0, 0.25);
        const double total = toTrack + toAir + toCarcass;
        // Shares of 0.8, 0.5 and 0.2 add up to 1.5 and become 0.53, 0.33 and 0.13. Heat aside, the
        // zone then lands on a mix of the three temperatures instead of overshooting them.
        if (total > 1.0) {
            toTrack /= total;
            toAir /= total;
            toCarcass /= total;
        }
        const double exchange = (carcassTemperature - before) * toCarcass;
        treadTemperature[i] = before + dt * weights[i] * heat + (trackTemperature - before) * toTrack +
                              (airTemperature - before) * toAir + exchange;
        // The carcass gives up exactly what the zone took. It changes within the loop, so the next
        // zone already exchanges with the new carcass temperature.
        carcassTemperature -= exchange;
    }
    // The hold comes before the pressure is worked out, so pressure, stiffness and grip follow the
    // held temperature as well. Wear goes on as usual.
    if (TemperaturesHeld()) {
        for (double& t : treadTemperature)
            t = referenceTemperature;
        carcassTemperature = referenceTemperature;
    }
    carcassTemperature = std::clamp(carcassTemperature, kMinCarcassTemperature, kMaxCarcassTemperature);
    pressure = pressurePerKelvin * carcassTemperature;
    verticalRate = springBase + pressure * springPerKpa;

    const double mean = (treadTemperature[0] + treadTemperature[1] + treadTemperature[2]) / 3.0;
    const double q = mean * inverseOptimumTemperature;
    // The bracket runs from 2/3 for an evenly loaded tread to 1 when camber and pressure are both
    // at their limits. Temperature counts squared: a mean 10% above the optimum in kelvins wears
    // 1.21 times as fast.
    const double wear = ((std::fabs(p) + std::fabs(c) + 4.0) / 6.0) * dt * q * q * slidingPower * wearCoefficient;
    const double before = treadRemaining;
    // Reaching the limit pins the tread there and punctures the tyre. The outer test then keeps a
    // worn-out tyre from wearing any further.
    if (treadRemaining > kWornTread) {
        treadRemaining -= wear;
        if (treadRemaining <= kWornTread) {
            treadRemaining = kWornTread;
            SetFlat(false);
        }
    }
    // Comparing the share before and after the step reports a threshold only in the step that
    // crosses it. A step that starts on an unworn tread reports nothing, and one that crosses both
    // thresholds reports the first.
    if (before != 1.0) {
        const float shareBefore = TreadShare(before), shareAfter = TreadShare(treadRemaining);
        if (shareBefore > 0.7f && shareAfter <= 0.7f)
            PitRadio::PlayMessage(kMessageTreadHalfGone);
        else if (shareBefore > 0.4f && shareAfter <= 0.4f)
            PitRadio::PlayMessage(kMessageTreadMostlyGone);
    }
    // This holds in every step while the tyre stays too hot; SetFlat ignores the repeats.
    if (mean > failureTemperature)
        SetFlat(false);

    // Adds the relative pressure error and the temperature error. A pressure of 180 against an
    // optimum of 200 with a sensitivity of 1 costs 0.1; without a positive optimum the pressure
    // part is left out, which avoids the division.
    double loss = 0.0;
    if (optimumPressure > 0.0)
        loss = std::fabs(pressure - optimumPressure) * pressureSensitivity / optimumPressure;
    loss += (mean - optimumTemperature) * (mean < optimumTemperature ? coldSensitivity : hotSensitivity);
    loss = std::min(loss, 1.0);
    // Small errors hardly matter, since the loss is squared: 0.1 leaves 0.995 and 0.4 leaves 0.92.
    // The cap of 1 means that errors alone cannot take more than half the grip; tread wear comes
    // on top.
    gripFactor = (1.0 - 0.5 * loss * loss) * treadRemaining;
}

void HDWheel::SetFlat(bool quiet)
{
    // The changes below are multiplications, so a second pass would compound them: the spring base
    // would fall to 0.16 instead of 0.4.
    if (flat)
        return;
    flat = 1;
    springBase *= 0.4;
    damper *= 4.0;
    dryLatGrip *= 0.9;
    referenceDryLatGrip *= 0.9;
    dryLongGrip *= 0.9;
    referenceDryLongGrip *= 0.9;
    // At the reference temperature a flat tyre holds a quarter of its set pressure, but at most
    // 20: a set pressure of 60 leaves 15, one of 160 leaves 20. The pressure itself changes at the
    // next UpdateTyre.
    pressurePerKelvin = referenceTemperature > 0.0 ? std::min(0.25 * setPressure, 20.0) / referenceTemperature : 0.0;
    if (!quiet)
        PitRadio::SchedulePuncture(kFirstPunctureMessage + corner);
}

// ---- Brake ----

void HDWheel::UpdateBrake(double dt, PModel::Body* carrier)
{
    // Braking power is spin times torque, and the disc takes the heatFraction share of it; a
    // locked wheel puts no heat into its disc.
    const double input = std::fabs(spinRate) * brakeHeatTorque * heatFraction;
    double forward = 0.0;
    if (carrier) {
        // The car's forward axis is the body's -z.
        const Vec3d ahead(-carrier->orientation[0][2], -carrier->orientation[1][2], -carrier->orientation[2][2]);
        // Only forward motion feeds cooling air to the disc; in reverse, or without a carrier,
        // coolingBase works alone.
        forward = std::max(0.0, carrier->velocity.Dot(ahead));
    }
    const double temperature = discTemperature;
    // A disc hotter than the mean of track and air makes the first term negative, so it cools. The
    // thickness is divided out later, once this step's wear is known.
    double q = ((TrackTemperature() + AirTemperature()) * 0.5 - temperature) * (coolingBase + coolingPerSpeed * forward) +
               input;
    if (discThickness > minThickness) {
        // Wear rises with the cube of the temperature: a disc 10% hotter in kelvins wears 1.33
        // times as fast.
        discThickness -= wearRate * std::fabs(spinRate) * brakeHeatTorque * temperature * temperature * temperature * dt;
        if (discThickness > minThickness) {
            // A thinner disc has less material to warm, so the same heat changes its temperature
            // more.
            q /= discThickness;
            const double off = std::fabs(temperature - optimumDiscTemperature);
            if (off <= fadeRange) {
                // At the optimum temperature the cosine is 1 and the full nominal torque is
                // available. It falls to 0.75 at a cosine of 0 and to 0.5 at -1, the share that
                // also holds outside the fade range.
                maxBrakeTorque = (0.25 * std::cos(off * fadeFrequency) + 0.75) * nominalBrakeTorque;
            } else {
                // The torque is still above half only when the disc has just left the range, so
                // the message plays on entry and not in each step spent there.
                if (maxBrakeTorque > 0.5 * nominalBrakeTorque)
                    PitRadio::PlayMessage(kMessageBrakeFade);
                maxBrakeTorque = 0.5 * nominalBrakeTorque;
            }
        } else {
            // The disc has worn through in this step: the first slot driven by the local player is
            // retired, unless it already has a reason.
            for (int i = 0; i < Slot::kSlotCount; ++i) {
                Slot& slot = gDynMan.GetSlot(i);
                if (slot.GetVehicle().GetController() == kControllerLocalPlayer) {
                    SetRetirement(&slot, kRetiredBrakes);
                    break;
                }
            }
            // With thickness and torque at zero the wheel no longer brakes, and the zero heat rate
            // leaves the disc temperature unchanged for this step.
            discThickness = 0.0;
            maxBrakeTorque = 0.0;
            q = 0.0;
        }
    } else {
        // A worn-out disc of no thickness at all has no mass left to heat.
        q = minThickness > 0.0 ? q / minThickness : 0.0;
    }
    discTemperature += q * dt;

    // The disc is part of what the wheel has to spin up, so wear lowers the inertia. Only the x
    // component, about the axle, is replaced; the body keeps its other two.
    const double spinInertia = inertiaPerThickness * discThickness + baseSpinInertia;
    if (spinInertia > 0.0) {
        inverseSpinInertia = 1.0 / spinInertia;
        if (wheelBody) {
            Vec3d inertia = wheelBody->inertia;
            inertia.x = spinInertia;
            wheelBody->SetInertia(inertia);
        }
    }
}

void HDVehicle::ServiceBrakes()
{
    // Gives all four corners fresh discs at air temperature. The spin inertia is not touched here;
    // UpdateBrake derives it from the new thickness at its next call.
    Record& v = HdwheelV();
    ClearRetirement(v.slot, kRetiredBrakes);
    for (HDWheel& wheel : v.wheels) {
        wheel.discThickness = wheel.freshThickness;
        wheel.maxBrakeTorque = wheel.freshMaxTorque;
        wheel.discTemperature = AirTemperature();
    }
}

// ---- Damage ----

void HDVehicle::DetachWheel(int corner)
{
    Record& v = HdwheelV();
    PModel& model = GetModel();
    HDWheel& wheel = v.wheels[corner & 3];
    // A wheel with its own spindle comes off by switching off the bars on that spindle. One on a
    // rear axle body comes off by switching off the hinge between wheel and axle, whichever way
    // round the hinge names its bodies. Joints are flagged rather than removed, so the model keeps
    // its lists.
    wheel.detached = 1;
    if (wheel.spindleBody) {
        wheel.suspensionBroken = 1;
        for (int i = 0; i < model.GetBarCount(); ++i) {
            PModel::Bar* bar = model.GetBar(i);
            if (bar->posBody == wheel.spindleBody || bar->negBody == wheel.spindleBody)
                bar->flags |= PModel::kSwitchedOff;
        }
    } else if (v.rearAxleBody) {
        for (int i = 0; i < model.GetHingeCount(); ++i) {
            PModel::Hinge* hinge = model.GetHinge(i);
            if ((hinge->posBody == wheel.wheelBody && hinge->negBody == v.rearAxleBody) ||
                (hinge->negBody == wheel.wheelBody && hinge->posBody == v.rearAxleBody))
                hinge->flags |= PModel::kSwitchedOff;
        }
    }
    UpdateWheelBodies();
}

void HDVehicle::BendWheel(int corner, double amount, bool quiet)
{
    Record& v = HdwheelV();
    HDWheel& wheel = v.wheels[corner & 3];
    wheel.alignmentOffsetOn = 1;
    // The random angle splits the bend between the two offsets as sine and cosine, so their
    // combined size is f. An amount of 0.1 is half a degree, or 0.0087 radians; a single hit
    // retires the car from an amount of about 0.172.
    const double a = gRandomSource.NextUniform() * std::numbers::pi;
    const double f = amount * 5.0 * std::numbers::pi / 180.0;
    // Mirrors the first offset between the sides of the car and between front and rear: corners 0
    // and 3 share one sign, 1 and 2 the other.
    const double sign = (corner == 0 || corner == 3) ? 1.0 : -1.0;
    wheel.alignmentOffsets[0] = std::clamp(wheel.alignmentOffsets[0] + sign * std::sin(a) * f,
                                           -HDWheel::kMaxAlignmentOffset, HDWheel::kMaxAlignmentOffset);
    wheel.alignmentOffsets[1] = std::clamp(wheel.alignmentOffsets[1] + std::cos(a) * f, -HDWheel::kMaxAlignmentOffset,
                                           HDWheel::kMaxAlignmentOffset);
    // The order matters: the bodies take the bent pose first, then the hinges read their axes from
    // it.
    UpdateWheelBodies();
    RederiveWheelHinges(wheel);
    // Adds up the size of each bend whatever its direction, so hits that cancel out in the
    // offsets, or run into their limit, still count towards retirement.
    wheel.accumulatedBend += f;
    // A quiet bend changes the geometry and the total, but neither retires the car nor asks for a
    // suspension repair in the pits.
    if (quiet)
        return;
    if (wheel.accumulatedBend > kBendRetires)
        SetRetirement(v.slot, kRetiredSuspension);
    if (v.slot)
        v.slot->GetVehicle().GetPitAction().SetItemNeeded(true, kPitItemSuspension);
}

void HDVehicle::ReattachWheel(int corner)
{
    Record& v = HdwheelV();
    HDWheel& wheel = v.wheels[corner & 3];
    // Takes back what BendWheel did. The offsets are zeroed with the flag still on, so that bodies
    // and hinges are redone for the straight wheel, and only then does the flag go off.
    wheel.alignmentOffsetOn = 1;
    wheel.alignmentOffsets[0] = wheel.alignmentOffsets[1] = 0.0;
    UpdateWheelBodies();
    RederiveWheelHinges(wheel);
    wheel.alignmentOffsetOn = 0;
    wheel.accumulatedBend = 0.0;
    ClearRetirement(v.slot, kRetiredSuspension);
}

float HDVehicle::GetMaxWheelBend()
{
    // The largest total of the four corners in radians, zero for a car without bends.
    double most = 0.0;
    for (const HDWheel& wheel : HdwheelV().wheels)
        most = std::max(most, wheel.accumulatedBend);
    return static_cast<float>(most);
}

// The saved-game record shares its field names with the corner: one copy serves both
// ways.
template <typename To, typename From> void CopyCornerState(To& to, const From& from)
{
    // The spring, damper and grips are saved as they stand, with a puncture's changes already in
    // them, and the flat flag travels along. A restored flat tyre is therefore not weakened a
    // second time. Values missing from the record, such as the load and heat coefficients, come
    // from BindTyre, so the compound should be bound before SetState.
    to.discThickness = from.discThickness;
    to.maxBrakeTorque = from.maxBrakeTorque;
    to.discTemperature = from.discTemperature;
    to.carcassTemperature = from.carcassTemperature;
    to.pressure = from.pressure;
    to.treadRemaining = from.treadRemaining;
    for (int i = 0; i < 3; ++i)
        to.treadTemperature[i] = from.treadTemperature[i];
    to.springBase = from.springBase;
    to.damper = from.damper;
    to.referenceDryLatGrip = from.referenceDryLatGrip;
    to.dryLatGrip = from.dryLatGrip;
    to.referenceDryLongGrip = from.referenceDryLongGrip;
    to.dryLongGrip = from.dryLongGrip;
    to.pressurePerKelvin = from.pressurePerKelvin;
    to.flat = from.flat;
    to.detached = from.detached;
}

void HDWheel::GetState(State& state) const { CopyCornerState(state, *this); }
void HDWheel::SetState(const State& state) { CopyCornerState(*this, state); }

} // namespace tarn
