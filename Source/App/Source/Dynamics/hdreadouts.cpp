// What the detailed car gives to others to read: the telemetry log's sample, the pedal
// read-out over the race view, and the last temperatures and pressures that the garage
// shows after a session.
#include <cmath>
#include <cstdio>

#include "App/Source/Dynamics/hdvehicle.h"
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
        localVelocity = chassis->orientation.TransposeTransform(chassis->velocity);
        localForce = chassis->orientation.TransposeTransform(chassis->force);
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
