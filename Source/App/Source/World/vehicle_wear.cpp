// A computer car's slow work: the fuel it burns, the tyres it wears, its grip in the day's
// temperature and wetness, its brakes' heat, and the mechanical failures its definition
// gives it (set up at load, run out at 1 Hz). And the wheel and body effects that a shown
// car throws up at 40 Hz.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Presentation/trackeffects.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/season.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/World/hattree.h"
#include "App/Source/World/race_services.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "App/Source/World/vehicle_local.h"
#include "App/Source/World/waypoint.h"
#include "Framework/ConfigTree.h"
#include "Framework/Random.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

// Failures: which reason each gives the race status, and the lifetime factor of each.
constexpr int kFailureEngine = 0;
constexpr int kFailureBrakes = 1;
constexpr int kFailureGearbox = 2;
constexpr int kFailureSuspension = 3;
constexpr int32_t kFailureReasons[Vehicle::kFailureTimers] = {1, 5, 2, 4};
constexpr float kLifetimeFactors[Vehicle::kFailureTimers] = {1.55f, 1.6f, 1.65f, 1.8f};
constexpr int32_t kReasonFuel = 9;
constexpr int32_t kFailuresNone = 0;
constexpr int32_t kFailuresNormal = 1;
constexpr int32_t kFailuresTimescaled = 2;
// The smallest positive float: a timer armed by damage to fail at the next update.
constexpr float kArmedTimer = 1.1754944e-38f;
constexpr float kDefaultLifetime = 180.0f;
constexpr float kEnduranceRaceTime = 1440.0f;
constexpr float kMaxLifetimeScale = 10.0f;
// An engine losing power: each loss takes a tenth of the throttle torque.
constexpr float kPowerLoss = 0.9f;
constexpr float kTimescaledRearm = 60.0f;
// Brakes: what a failed axle keeps, and the speed (squared) a failure needs.
constexpr float kFailedBrakeShare = 1.0f / 32.0f;
constexpr float kFailureSpeedSquared = 100.0f;
constexpr float kSuspensionFailureStep = 0.05f;
// Tyre wear.
constexpr float kWearSpeedSquared = 1.0f;
constexpr float kGripUseWeight = 0.2325f;
constexpr float kLowestGripLevel = 0.6875f;
// Re-deriving the performance tables every 5.5 s, with a little jitter.
constexpr float kRefreshInterval = 5.5f;
constexpr float kRefreshJitter = 2.0f;
// Brakes' heat and glow.
constexpr float kKelvinOffset = 273.16f;
constexpr float kGlowStart = 773.16f;
constexpr float kGlowRange = 200.0f;
// Effects.
constexpr float kExhaustSpeedSquared = 500.0f;
constexpr float kExhaustFade = 0.002f;
constexpr float kStartSmokeSeconds = 20.0f;
constexpr float kExhaustNoise = 0.1f;
constexpr float kContactUnit = 1.0f / 64.0f;

// The race time a session's failures are spread over (minutes), from the most general
// source to the most particular.
float ScoringRaceTime()
{
    float t = 0.0f;
    const auto read = [&t](const ConfigNode* node, const char* key) {
        const ConfigNode* child = node ? node->FindChild(key) : nullptr;
        if (child)
            t = static_cast<float>(std::atof(child->GetValue()));
    };
    read(gGameDatabase.Find("DefaultScoring"), "RaceTimeScaled");
    read(RaceSetup::GetSeasonRaceEntry(nullptr), "RaceTimeScaled");
    const char* season = Season::GetSectionName();
    const char* race = Season::GetRaceSectionName();
    const ConfigNode* section = season ? gGameDatabase.Find(season) : nullptr;
    read(section && race ? section->FindChild(race) : nullptr, "RaceTime");
    if (gPlayerFile[pf::EnduranceEvent].Get())
        t = kEnduranceRaceTime;
    return t;
}

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

} // namespace

void Vehicle::SetupFailures(const VehicleParams& params)
{
    std::fill(std::begin(failureTimers_), std::end(failureTimers_), FLT_MAX);
    if (gPlayerFile.Working(pf::FailureRate).Get() != kFailuresNormal)
        return;
    const char* lifetime = gGameDatabase.GetValue("VehicleLifetime");
    const float l = lifetime ? static_cast<float>(std::atof(lifetime)) : kDefaultLifetime;
    const float t = ScoringRaceTime();
    const float d = t > 0.0f && l > 0.0f ? std::clamp(t / l, 1.0f, kMaxLifetimeScale) : 1.0f;
    const float average = static_cast<float>(params.lifetimeAvg);
    const float spread = static_cast<float>(params.lifetimeVar);
    if (!std::isfinite(d) || !std::isfinite(average) || !std::isfinite(spread)) {
        TRACE(1, "Car %d: a lifetime that is not a number gives it no failures", slotNumber_);
        return;
    }
    for (int i = 0; i < kFailureTimers; ++i) {
        const float mean = kLifetimeFactors[i] * average * d;
        const float width = kLifetimeFactors[i] * spread * d;
        const float timer = gRandomSource.NextGaussian() * width + mean;
        failureTimers_[i] = std::isfinite(timer) && timer < FLT_MAX ? timer : FLT_MAX;
    }
}

void Vehicle::UpdateWearAndFailures(float dt)
{
    if (controller_ != kControllerComputer)
        return;
    // 1. Fuel.
    if (fuel_ > 0.0f) {
        fuel_ -= engineSpeed_ * fuelRate_ * throttle_ * dt;
        if (!(fuel_ > 0.0f)) {
            fuel_ = 0.0f;
            SetRetirementReason(kReasonFuel);
        }
    }
    // 2. Mass.
    mass_ = handicapWeight_ + baseMass_ + fuel_ * kFuelDensity;
    inverseMass_ = mass_ > 0.0f ? 1.0f / mass_ : 0.0f;

    // 3. Tyre wear: a tyre that slides (uses less of its grip) wears faster.
    if (velocity_.LengthSquared() > kWearSpeedSquared) {
        float use = 0.0f;
        for (const SimpleWheel& wheel : wheels_)
            use += wheel.slipScale;
        const float f = 1.0f - kGripUseWeight * use;
        const float option = static_cast<float>(gPlayerFile.OfCurrentMode(pf::TireWearMultiplier).Get());
        for (SimpleWheel& wheel : wheels_) {
            const float input = wheel.staticLoad > 0.0f ? wheel.normalForce / wheel.staticLoad : 0.0f;
            if (!(input > 0.0f))
                continue;
            wheel.gripLevel -= dt * f * input * wheel.wearRate * option;
            wheel.gripLevel = std::max(wheel.gripLevel, kLowestGripLevel);
        }
    }

    // 4. Grip in the day's wetness.
    const float wetness = Weather::GetOnPathWetness();
    const float dry = compoundWeatherFactors_[VehicleParams::kAIDryGrip];
    const float wet = compoundWeatherFactors_[VehicleParams::kAIWetGrip];
    const float m = dry + wetness * (wet - dry);
    for (SimpleWheel& wheel : wheels_)
        wheel.grip = (wheel.dryGrip + wetness * (wheel.wetGrip - wheel.dryGrip)) * m * performanceFactor_;

    // 5. The drivers' estimates follow the lighter tank and the grip of the day every
    // 5.5 s or so; the jitter keeps a field of cars from re-deriving in the same second.
    const float now = static_cast<float>(SessionClock::Now());
    if (std::fabs(now - nextRefreshTime_) > kRefreshInterval) {
        nextRefreshTime_ = now + kRefreshJitter * gRandomSource.NextSigned();
        BuildPerformanceTables(false);
    }

    // 6. Failures, once the race runs.
    if (!RaceServices::Steward::IsRaceStarted() || !slot_ ||
        slot_->GetRaceStatus().carPhase == RaceStatus::kCarPhaseCaution)
        return;
    const bool timescaled = gPlayerFile.Working(pf::FailureRate).Get() == kFailuresTimescaled;
    const float speedSquared = velocity_.LengthSquared();
    const bool slowEngine = engineSpeed_ < 0.5f * maxEngineSpeed_;
    for (int i = 0; i < kFailureTimers; ++i) {
        float& timer = failureTimers_[i];
        if (!(timer >= 0.0f))
            continue;
        timer -= dt;
        if (timer >= 0.0f)
            continue;
        // A failure that needs speed or load waits for it; the reason is given once the
        // failure happens.
        bool failed = true;
        switch (i) {
        case kFailureEngine: {
            if (slowEngine) {
                timer = 0.0f; // tried again next second
                failed = false;
                break;
            }
            bool marked = false;
            for (float level : effectOverrides_)
                marked = marked || level != kNoEffectOverride;
            const float f = gRandomSource.NextUniform();
            if (!marked && f < 0.5f) {
                // The engine only loses power, and will fail again.
                for (int32_t e = 0; e < torqueTable_.GetCount(); ++e)
                    torqueTable_[e].extra *= kPowerLoss;
                int smoke = 2;
                if (f < 0.3f) {
                    timer = f * 1000.0f;
                    smoke = 0;
                } else if (f < 0.4f) {
                    timer = (f - 0.3f) * 450.0f;
                    smoke = 1;
                } else {
                    timer = (f - 0.4f) * 50.0f;
                }
                effectOverrides_[smoke] = 0.0f;
                if (timescaled)
                    timer = std::min(timer, kTimescaledRearm);
                break;
            }
            int which = -1;
            for (int k = 0; k < 3 && which < 0; ++k)
                if (effectOverrides_[k] != kNoEffectOverride)
                    which = k;
            if (which < 0) {
                const float f2 = gRandomSource.NextUniform();
                which = f2 < 0.4f ? 0 : f2 < 0.65f ? 1 : f2 < 0.9f ? 2 : -1;
            }
            if (which >= 0) {
                effectOverrides_[which] = 1.0f - 0.3f * gRandomSource.NextUniform();
                const float f4 = gRandomSource.NextUniform();
                if (which == 0 && f4 < 0.2f) {
                    effectOverrides_[1] = f4 + 0.1f;
                } else if (which == 1) {
                    if (f4 < 0.2f)
                        effectOverrides_[0] = f4 + 0.1f;
                    else if (f4 < 0.8f)
                        effectOverrides_[2] = 1.0f - 0.3f * gRandomSource.NextUniform();
                } else if (which == 2) {
                    effectOverrides_[1] = 1.0f - 0.3f * f4;
                }
            }
            for (int32_t e = 0; e < torqueTable_.GetCount(); ++e)
                torqueTable_[e].extra = 0.0f;
            damageState_ = 2;
            break;
        }
        case kFailureBrakes:
            if (brake_ == 0.0f || speedSquared < kFailureSpeedSquared) {
                timer = 0.0f;
                failed = false;
                break;
            }
            if (gRandomSource.NextSigned() > 0.6f)
                rearBrakeGain_ *= kFailedBrakeShare;
            else
                frontBrakeGain_ *= kFailedBrakeShare;
            damageState_ = 2;
            break;
        case kFailureGearbox:
            if (slowEngine) {
                timer = 0.0f;
                failed = false;
                break;
            }
            gearChangeBlocked_ = 1;
            damageState_ = std::max(damageState_, 1);
            break;
        default: // suspension
            if (speedSquared < kFailureSpeedSquared) {
                timer = 0.0f;
                failed = false;
                break;
            }
            wheels_[static_cast<uint32_t>(Rand()) & 3u].suspensionShare += kSuspensionFailureStep;
            damageState_ = 2;
            break;
        }
        if (failed)
            SetRetirementReason(kFailureReasons[i]);
    }
}

void Vehicle::UpdateBrakeTemperatures(float dt)
{
    if (controller_ != kControllerComputer)
        return;
    const float ambient = Weather::ambientTemperature + kKelvinOffset;
    const float v = std::fabs(localVelocity_.z);
    const auto axle = [&](int first, float heatFactor, float slope, float base) {
        SimpleWheel& a = wheels_[first];
        SimpleWheel& b = wheels_[first + 1];
        const float t = a.brakeTemperature;
        const float heat =
            0.5f * (std::fabs(a.spinSpeed) * a.brakeTorque + std::fabs(b.spinSpeed) * b.brakeTorque) * heatFactor;
        const float cooling = (v * slope + base) * (ambient - t);
        const float next = t + (heat + cooling) * dt;
        a.brakeTemperature = b.brakeTemperature = std::isfinite(next) ? next : ambient;
    };
    axle(0, frontBrakeHeat_, frontBrakeCoolingSlope_, frontBrakeCooling_);
    axle(2, rearBrakeHeat_, rearBrakeCoolingSlope_, rearBrakeCooling_);
    const float multiplier = gPlayerFile[pf::AIDiskGlowMultiplier].Get();
    for (int w = 0; w < 4; ++w)
        graphics_.wheels[w].glowLevel = Clamp01((multiplier * wheels_[w].brakeTemperature - kGlowStart) / kGlowRange);
}

void Vehicle::SetWheelFxAmounts(int w, float rolling, float wetness)
{
    // A wheel that rolls freely (1) throws nothing; the more it slides, the more smoke and
    // the darker its mark. Below a little slide a tyre leaves no mark at all.
    constexpr float kMarkFreeSlide = 0.3f;
    const float slide = Clamp01(1.0f - rolling);
    WheelFxState& fx = wheelFx[w & 3];
    fx.tyreSmoke = slide;
    fx.dust = Clamp01(velocity_.Length() / kDustFullSpeed);
    fx.spray = wetness > 0.0f ? Clamp01(wetness) : 0.0f;
    SkidState& mark = skidStates_[w & 3];
    const float markAmount = Clamp01((slide - kMarkFreeSlide) / (1.0f - kMarkFreeSlide));
    mark.skid = markAmount * (1.0f - Clamp01(wetness));
    mark.softSkid = 0.5f * mark.skid;
    mark.wetSkid = wetness > 0.0f ? Clamp01(wetness) * (0.5f + 0.5f * markAmount) : 0.0f;
}

void Vehicle::UpdateEffects()
{
    if (!slot_ || (slot_->GetControlFlags() & Slot::kShown) == 0)
        return;
    // The exhaust and the smoke of a fresh start, below walking pace. Its flicker draws
    // from the race's own random source whether or not the smoke is made, so that a race
    // nobody watches draws what the watched race draws and ends as it does.
    const auto updateExhaust = [this](bool makeSmoke) {
        const float speedSquared = velocity_.LengthSquared();
        if (speedSquared >= kExhaustSpeedSquared)
            return;
        const float noise = kExhaustNoise * gRandomSource.NextSigned();
        if (!makeSmoke)
            return;
        const float since = static_cast<float>(SessionClock::Now()) - graphics_.engineStartTime;
        const float start =
            graphics_.engineStartTime >= 0.0f ? Clamp01((kStartSmokeSeconds - since) / kStartSmokeSeconds) : 0.0f;
        const float level = Clamp01((1.0f - kExhaustFade * speedSquared) * start) + noise;
        exhaustFx.intensity = Clamp01(level);
        SpecialFX::EmitExhaust(exhaustFx, stateTime_, position_, orientation_, velocity_, slotNumber_);
    };
    // A computer's car in a race nobody watches has no particles, spray or trails to make.
    if (gGame.ShowsNothing() && controller_ == kControllerComputer) {
        updateExhaust(false);
        return;
    }
    // 1. How wet the ground is under the car: across the track from the racing surface to
    // beyond its edges.
    float wetness = Weather::GetOnPathWetness();
    const float offPath = Weather::GetOffPathWetness();
    if (offPath != wetness && nearestWaypoint_) {
        const Waypoint& w = *nearestWaypoint_;
        const float lateral = Vec3::Dot(position_ - w.position, w.perpendicular);
        const float edge = lateral > 0.0f ? w.rightWidth : w.leftWidth;
        const float outer = lateral > 0.0f ? w.rightTotalWidth : w.leftTotalWidth;
        const float beyond = outer > edge ? Clamp01((std::fabs(lateral) - edge) / (outer - edge)) : 0.0f;
        wetness += beyond * (offPath - wetness);
    }
    bool anyOnGround = false;
    if (controller_ == kControllerLocalPlayer) {
        // 2. The detailed model's wheels and body.
        for (int w = 0; w < 4; ++w) {
            const HDWheel& wheel = HDVehicle::GetWheel(w);
            const float slip = static_cast<float>(std::max(wheel.slidingSpeed, 0.0));
            SmoothWheelEffect(graphics_.wheelEffects[w], 1.0f - std::sqrt(Clamp01(slip)));
            SetWheelFxAmounts(w, graphics_.wheelEffects[w].first, wetness);
            anyOnGround = anyOnGround || wheel.load > 0.0;
        }
        HDVehicle::UpdateEffects(graphics_);
    } else if (controller_ == kControllerComputer) {
        // 3. The simple model's wheels: the surface's particles, spray, trails.
        for (int w = 0; w < 4; ++w) {
            const SimpleWheel& wheel = wheels_[w];
            if (!WheelTouchesGround(w))
                continue;
            anyOnGround = true;
            const float level = 1.0f - std::sqrt(Clamp01(1.0f - wheel.slipScale));
            const Vec3 point = orientation_.TransformPoint(position_, wheel.contactPoint);
            const Vec3 velocity = velocity_ + orientation_.Transform(wheel.contactVelocity - localVelocity_);
            SetWheelFxAmounts(w, level, wetness);
            if (wheel.groundNode && wheel.groundNode->material)
                wheel.groundNode->material->EmitWheelEffects(wheelFx[w], stateTime_, point, velocity, wheel.groundNode,
                                                             slotNumber_, w);
        }
        updateExhaust(true);
    } else {
        // 4. A received or recorded car: its packed graphics state.
        const uint8_t* s = graphics_.visualState;
        const uint32_t mask = static_cast<uint32_t>(s[8]) | static_cast<uint32_t>(s[9]) << 8 |
                              static_cast<uint32_t>(s[10]) << 16 | static_cast<uint32_t>(s[11]) << 24;
        for (int w = 0; w < 4; ++w) {
            const uint8_t byte = s[3 - w];
            graphics_.wheels[w].vehicleValues[0] = static_cast<float>(byte >> 4) / 15.0f;
            graphics_.wheels[w].vehicleValues[1] = static_cast<float>(byte & 15) / 15.0f;
            const uint32_t glow = static_cast<uint32_t>(s[4]) | static_cast<uint32_t>(s[5]) << 8;
            graphics_.wheels[w].glowLevel = static_cast<float>((glow >> (4 * (3 - w))) & 15u) / 15.0f;
            anyOnGround = anyOnGround || graphics_.wheels[w].vehicleValues[0] > 0.0f;
        }
        for (int k = 0; k < 3; ++k)
            graphics_.bodyValues[k] = static_cast<float>((s[6] >> (2 * k)) & 3u) / 3.0f;
        const auto word = [s](int at) { return static_cast<int16_t>(s[at] | s[at + 1] << 8); };
        const Vec3 local(word(12) * kContactUnit, word(14) * kContactUnit, word(16) * kContactUnit);
        for (int n = 0; n < VehGraphics::kContactPoints; ++n)
            if (mask & (1u << n))
                SpecialFX::EmitDebris(orientation_.TransformPoint(position_, local), velocity_, stateTime_,
                                      graphics_.effectColour);
    }
    // 5. Rain spray from the body.
    if (wetness > 0.0f && anyOnGround)
        SpecialFX::EmitBodySpray(position_, wetness, slotNumber_);
}

// ---- The car's condition ----

bool Vehicle::IsRetired() const
{
    return slot_ && slot_->GetRaceStatus().finishStatus == RaceStatus::kRetired;
}

int32_t Vehicle::GetConditionCode() const
{
    if (IsRetired())
        return kConditionRetired;
    for (int w = 0; w < VehGraphics::kWheels; ++w)
        if (IsWheelLost(w))
            return kConditionDisabled;
    return kConditionRunning;
}

int32_t Vehicle::GetTyreState() const
{
    for (int w = 0; w < VehGraphics::kWheels; ++w)
        if (wheels_[w].flat || IsWheelLost(w))
            return kTyreStateChangeNeeded;
    return 0;
}

float Vehicle::GetTyreCondition(int wheel) const
{
    const int w = wheel & 3;
    if (IsWheelLost(w))
        return 0.0f;
    return std::clamp(wheels_[w].gripLevel, 0.0f, 1.0f);
}

float Vehicle::GetRangePerFuelUnit(float trackFuelUse) const
{
    const float perLap = trackFuelUse * fuelRate_ * fuelEstimate_;
    return perLap > 0.0f && std::isfinite(perLap) ? 1.0f / perLap : 0.0f;
}

bool Vehicle::IsFrontWingDamaged() const { return pitAction_.IsItemNeeded(kPitItemFrontWing); }
bool Vehicle::IsRearWingDamaged() const { return pitAction_.IsItemNeeded(kPitItemRearWing); }

bool Vehicle::IsWheelOrSuspensionDamaged() const
{
    for (int w = 0; w < VehGraphics::kWheels; ++w)
        if (wheels_[w].flat || IsWheelLost(w))
            return true;
    return pitAction_.IsItemNeeded(PitAction::kItemSuspension);
}

} // namespace tarn
