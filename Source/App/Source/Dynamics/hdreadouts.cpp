// What the detailed car gives to others to read: the telemetry log's sample, the pedal
// read-out over the race view, the effects its graphics show (trails, smoke, exhaust
// vapour, sparks, glowing discs), and the last temperatures and pressures that the garage
// shows after a session.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "App/Source/Dynamics/hdbody.h"
#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Presentation/trackeffects.h"
#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/World/hattree.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/Random.h"
#include "App/Source/VehicleData/garage.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "App/Source/World/dynman.h"
#include "Engine/cubeEngine.h"

namespace tarn {

namespace {

constexpr double kRadPerSecondToRpm = 9.549296585513721;
constexpr double kMetresPerSecondToKph = 3.6;
// The undertray points at the four corners: front left, front right, rear left, rear right.
constexpr int kCornerUndertray[4] = {0, 1, 10, 11};
constexpr int kFirstCornerValue = 19;
constexpr int kCornerValues = 10;

constexpr const char* kReadoutFont = "FTFRAMERATE";
constexpr float kReadoutRows[3] = {0.0f, 17.0f, 34.0f};
constexpr float kReadoutValueX = 100.0f;

float F(double value) { return static_cast<float>(value); }

// Engine smoke: how fast a hot engine's smoke grows with the heat above the threshold
// (per K), its most, and how much the driven engine adds to it.
constexpr double kOverheatSmokePerKelvin = 0.05;
constexpr double kOverheatSmokeMax = 0.3;
constexpr double kOverheatSmokeLoad = 0.2;
// Exhaust vapour: below this squared speed, thinning with speed; cold below 50 C.
constexpr double kExhaustSpeedSquared = 800.0;
constexpr double kExhaustFade = 0.00125;
constexpr double kColdOilCelsius = 50.0;
constexpr double kColdVapourPerDegree = 0.05;
constexpr double kColdVapourMinSpeed = 10.0; // rad/s
// Undertray sparks: the point speed they need, and their lift.
constexpr double kSparkSpeed = 5.0;
constexpr double kSparkVelocityShare = 0.5;
constexpr double kSparkLift = 3.0;
// Brake discs glow from here (K) over this range.
constexpr double kGlowStart = 773.16;
constexpr double kGlowRange = 200.0;

// The engine's speed over its rev limit, 0 for a car without one.
double ShareOfRevLimit(const HDVehicle::Record& v, double speed)
{
    return v.revLimitSpeed > 0.0 ? speed / v.revLimitSpeed : 0.0;
}

} // namespace

void HDVehicle::GetTelemetrySample(TelemetrySample& sample)
{
    const Record& v = Get();
    float* out = sample.values;
    out[0] = F(v.time);

    Vec3d position, localVelocity, localForce;
    double inverseMass = 0.0;
    if (const PModel::Body* chassis = v.chassis) {
        position = chassis->position;
        localVelocity = chassis->orientation.MultiplyTransposed(chassis->velocity);
        localForce = chassis->orientation.MultiplyTransposed(chassis->force);
        inverseMass = chassis->inverseMass;
        out[8] = F(chassis->velocity.Length());
    }
    out[1] = F(position.x);
    out[2] = F(position.y);
    out[3] = F(position.z);
    // The car's forward axis is its -z: a car moving straight ahead reads 0.
    out[4] = F(std::atan2(-localVelocity.x, -localVelocity.z));
    out[5] = F(localForce.x * inverseMass);
    out[6] = F(localForce.y * inverseMass);
    out[7] = F(localForce.z * inverseMass);

    out[9] = F(v.engineSpeed * kRadPerSecondToRpm);
    out[10] = F(v.clutchSpeed * kRadPerSecondToRpm);
    out[11] = F(v.rawThrottle);
    out[12] = F(v.throttle);
    out[13] = F(v.rawBrake);
    out[14] = F(v.brake);
    out[15] = F(v.rawSteering);
    out[16] = F(v.steering);
    out[17] = F(1.0 - v.clutch);
    out[18] = F((1.0 - v.autoClutch) * (1.0 - v.clutch));

    for (int corner = 0; corner < 4; ++corner) {
        const HDWheel& wheel = v.wheels[corner];
        float* c = out + kFirstCornerValue + kCornerValues * corner;
        // The spin rate is negative while rolling forward.
        c[0] = F(wheel.spinRate * wheel.rollingRadius * -kMetresPerSecondToKph);
        c[1] = F(wheel.suspension.compression - wheel.suspension.spring.bumpStopEngage);
        c[2] = F(wheel.suspension.compressionSpeed);
        c[3] = F(std::max(0.0, v.undertrayHeights[kCornerUndertray[corner]]));
        c[4] = F(wheel.treadTemperature[0]);
        c[5] = F(wheel.treadTemperature[1]);
        c[6] = F(wheel.treadTemperature[2]);
        c[7] = F(wheel.pressure);
        c[8] = F(wheel.treadRemaining);
        c[9] = F(wheel.load);
    }

    out[59] = F(v.selectedGear);
    out[60] = F(v.waterTemperature);
    out[61] = F(v.oilTemperature);
    out[62] = F(v.fuel);
}

int HDVehicle::GetPedalReadout(ReadoutText (&texts)[kReadoutTexts])
{
    const Slot* player = gDynMan.GetPlayerSlot();
    if (!player || player->GetVehicle().GetController() != kControllerLocalPlayer)
        return 0;
    const Record& v = Get();
    const double values[3] = {v.throttle * 100.0, v.brake * 100.0, v.steering * v.steerLockRatio * 100.0};
    static constexpr const char* kLabels[3] = {"Throttle %", "Brakes %", "Steering %"};
    int n = 0;
    // Blanks first: they clear the area of the last frame's texts.
    for (const float row : kReadoutRows) {
        texts[n] = ReadoutText{0.0f, row, {}};
        std::snprintf(texts[n].text, sizeof texts[n].text, "%30s", "");
        ++n;
    }
    for (int i = 0; i < 3; ++i) {
        texts[n] = ReadoutText{0.0f, kReadoutRows[i], {}};
        std::snprintf(texts[n].text, sizeof texts[n].text, "%s", kLabels[i]);
        ++n;
    }
    for (int i = 0; i < 3; ++i) {
        texts[n] = ReadoutText{kReadoutValueX, kReadoutRows[i], {}};
        // A value that is not a number, or far outside any pedal's, prints as 0.
        const double rounded = std::round(values[i]);
        const int whole = std::isfinite(rounded) && std::fabs(rounded) < 1e9 ? static_cast<int>(rounded) : 0;
        std::snprintf(texts[n].text, sizeof texts[n].text, "%d", whole);
        ++n;
    }
    return n;
}

void HDVehicle::DrawPedalReadout()
{
    ReadoutText texts[kReadoutTexts];
    const int count = GetPedalReadout(texts);
    for (int i = 0; i < count; ++i)
        cubeEngine::DrawTextByName(kReadoutFont, texts[i].text, texts[i].x, texts[i].y, nullptr);
}

void HDVehicle::UpdateEffects(VehGraphics& g)
{
    Record& v = Get();
    const PModel::Body* chassis = v.chassis;
    if (!chassis || !v.slot)
        return;
    Vehicle& vehicle = v.slot->GetVehicle();
    const int32_t slotId = v.slot->GetId();
    const float time = F(v.time);

    // 1. The surface under each wheel throws up its particles at the wheel's body.
    for (int w = 0; w < 4; ++w) {
        const PModel::Body* body = v.wheels[w].wheelBody;
        const HatTriangle* ground = v.wheels[w].groundTriangle;
        if (!g.wheels[w].trailEmitter || !body || !ground || !ground->material)
            continue;
        ground->material->EmitWheelEffects(vehicle.wheelFx[w], time, ToVec3(body->position), ToVec3(body->velocity),
                                           ground, slotId, w);
    }

    // 2. Engine smoke: a failing engine's by the effect levels, the driven engine darkening
    // the ones that are set negative; a hot engine's from the heat.
    if (gGame.IsMode10OrNetFlagged()) {
        vehicle.UpdateDamageSmoke();
    } else {
        const double threshold = SpecialFX::engineOverheatThreshold;
        const bool overheating = v.oilTemperature > threshold;
        const bool failing = v.failureEffects[0] != 0.0 || v.failureEffects[1] != 0.0 || v.failureEffects[2] != 0.0;
        if (failing || overheating) {
            const double m = std::clamp(-v.throttle * ShareOfRevLimit(v, v.engineSpeed), -1.0, 0.0);
            for (int k = 0; k < 3; ++k) {
                const double level = v.failureEffects[k];
                g.engineEffects[k] = F(level > 0.0 ? level : m * level);
            }
            if (overheating) {
                const double r = gRandomSource.NextUniform();
                const double heat = std::min((v.oilTemperature - threshold) * kOverheatSmokePerKelvin, kOverheatSmokeMax);
                const double a = r * heat - kOverheatSmokeLoad * m;
                if (a > g.engineEffects[0])
                    g.engineEffects[0] = F(a);
            }
            const Vec3d smoke = chassis->position + chassis->orientation.Transform(ToVec3d(vehicle.GetEngineSmokePoint()));
            vehicle.engineFx.whiteSmoke.amount = g.engineEffects[0];
            vehicle.engineFx.blackSmoke.amount = g.engineEffects[1];
            vehicle.engineFx.flames.amount = g.engineEffects[2];
            SpecialFX::EmitEngineDamage(vehicle.engineFx, time, ToVec3(smoke), ToVec3(chassis->velocity), slotId);
        } else {
            std::fill(std::begin(g.engineEffects), std::end(g.engineEffects), 0.0f);
        }
    }

    // 3. Exhaust vapour of a slow car, thick while the oil is cold.
    const double q = chassis->velocity.Dot(chassis->velocity);
    if (q < kExhaustSpeedSquared) {
        const double h = 1.0 - kExhaustFade * q;
        if (h != 0.0 && v.ignition && v.engineLife > 0.0) {
            const double c = v.oilTemperature - HDWheel::kCelsiusToKelvin;
            const double s = std::clamp(v.engineSpeed, 0.0, std::max(v.torqueTop, 0.0));
            const double cold = c < kColdOilCelsius && s > kColdVapourMinSpeed
                                    ? std::min((kColdOilCelsius - c) * kColdVapourPerDegree, 1.0)
                                    : 0.0;
            g.exhaustLevel = F(std::clamp(h * ShareOfRevLimit(v, s) + cold, 0.0, 1.0));
            const bool inside = g.viewMode == VehGraphics::kViewModeCockpit ||
                                g.viewMode == VehGraphics::kViewModeTvCockpit ||
                                g.viewMode == VehGraphics::kViewModeCockpitBare;
            if (!inside) {
                const Vec3d origin = chassis->position + chassis->orientation.Transform(
                                                             v.referenceOffset + ToVec3d(vehicle.GetReferenceOffset()));
                vehicle.exhaustFx.intensity = g.exhaustLevel;
                SpecialFX::EmitExhaust(vehicle.exhaustFx, time, ToVec3(origin), vehicle.GetOrientation(),
                                       ToVec3(chassis->velocity), slotId);
            }
        }
    }

    // 4. Sparks from the undertray where it scrapes a sparking surface fast enough.
    for (int k = 0; k < kUndertrayPoints; ++k) {
        const HatTriangle* ground = v.undertrayTriangles[k];
        if (!(v.undertrayHeights[k] < 0.0) || !ground || !ground->material || !ground->material->sparks)
            continue;
        const Vec3d r = chassis->orientation.Transform(v.undertrayPoints[k]);
        const Vec3d velocity = PointVelocity(*chassis, r);
        if (!(velocity.Length() > kSparkSpeed))
            continue;
        vehicle.EmitSparks(ToVec3(chassis->position + r),
                           ToVec3(velocity * kSparkVelocityShare + Vec3d(0.0, kSparkLift, 0.0)));
    }

    // 5. The brake discs' glow.
    for (int w = 0; w < 4; ++w)
        g.wheels[w].glowLevel = F(std::clamp((v.wheels[w].discTemperature - kGlowStart) / kGlowRange, 0.0, 1.0));
}

void HDVehicle::PublishLastReadings()
{
    const Record& v = Get();
    // Nothing has run since the last reset: the garage keeps what it shows.
    if (!v.chassis)
        return;
    VehicleSetup& setup = Garage::Instance().GetSetup();
    setup.waterTemperature = F(v.waterTemperature);
    setup.oilTemperature = F(v.oilTemperature);
    for (int corner = 0; corner < 4; ++corner) {
        const HDWheel& wheel = v.wheels[corner];
        setup.SetWheelTemperature(corner, F(wheel.discTemperature));
        setup.SetWheelWear(corner, F(wheel.discThickness));
        for (int t = 0; t < 3; ++t)
            setup.SetTreadTemperature(corner, t, F(wheel.treadTemperature[t]));
        setup.tireData[corner].pressure = F(wheel.pressure);
    }
}

} // namespace tarn
