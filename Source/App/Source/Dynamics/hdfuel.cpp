// Smaller services of the detailed car: the fuel tank that sloshes against the chassis on
// a spring, fuel delivery at low fuel, the handicap ballast, the adjustable brake bias,
// the model's copy of the driving-aid levels and the pit-stop sequence's phase.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "App/Source/Dynamics/hdbody.h"
#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Input/ControlSet.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/difficulty.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/World/slot.h"
#include "Framework/Dictionary.h"
#include "Framework/Random.h"

namespace tarn {

namespace {

// Fuel keeps flowing fully above this many litres, and the gauge reads full above this.
constexpr double kFullFlowFuel = 0.9;
constexpr double kFullPressureFuel = 4.4;
constexpr float kFullFuelPressure = 58.5f;
// The in-car messages of the ballast and the bias.
constexpr int kMessageKind = 3;
constexpr uint32_t kMessageColour = 0xffa2d700;
constexpr float kMessageSeconds = 5.0f;
constexpr double kKilogramsToPounds = 2.2;
constexpr int kFuelMessageSize = 128;
// Aid 3 is the automatic gearbox, aid 4 the automatic clutch; 5 to 10 follow the
// player's own settings within the game mode's limits.
constexpr int kAidAutoShift = 3;
constexpr int kAidAutoClutch = 4;
constexpr int kFirstOwnAid = 5;
constexpr int kLastOwnAid = 10;
constexpr int kShiftAssistOn = 3;
constexpr double kSpeedSensitiveShare = 0.95;

// The slosh of the fuel at the pick-up: the shared random table read along the model's
// clock at four values a second, interpolated.
double SloshNoise(double time)
{
    const double t4 = 4.0 * time;
    const int64_t i = std::llround(t4 - 0.5);
    const double a = gRandomSource.UniformAt(i), b = gRandomSource.UniformAt(i + 1);
    return a + (b - a) * (t4 - static_cast<double>(i));
}

void PostMessage(const char* text) { MessageCenter::Post(text, kMessageKind, kMessageColour, kMessageSeconds); }

void ShowBrakeBias(double bias)
{
    char text[kFuelMessageSize];
    std::snprintf(text, sizeof text, "%s %4.1f:%4.1f", Dictionary::Translate("BRAKE BIAS"), 100.0 - 100.0 * bias,
                  100.0 * bias);
    PostMessage(text);
}

} // namespace

void HDVehicle::ApplyFuelTankSpring()
{
    Record& v = Get();
    PModel::Body* tank = v.fuelTankBody;
    PModel::Body* chassis = v.chassis;
    if (!tank || !chassis)
        return;
    const Vec3d offset = chassis->orientation.Transform(v.fuelTankAnchor);
    const Vec3d d = chassis->position + offset - tank->position;
    const Vec3d u = PointVelocity(*chassis, offset) - tank->velocity;
    const double k = tank->mass * v.fuelTankStiffness;
    const double c = v.fuelTankDamping * std::sqrt(tank->mass * k);
    const Vec3d f = u * c + d * k;
    tank->force += f;
    chassis->SubtractForceAtOffset(offset, f);
}

double HDVehicle::GetFuelFlowFactor()
{
    const Record& v = Get();
    if (!v.ignition || v.fuel <= 0.0)
        return 0.0;
    if (v.fuel >= kFullFlowFuel)
        return 1.0;
    return std::min(1.0, v.fuel + 0.1 + 1.5 * SloshNoise(v.time));
}

float HDVehicle::GetFuelPressure()
{
    const Record& v = Get();
    if (v.fuel >= kFullPressureFuel)
        return kFullFuelPressure;
    if (v.fuel <= 0.0)
        return 0.0f;
    const double g = std::max(0.0, v.fuel - 0.4) / 4.0;
    const double n = SloshNoise(v.time);
    return static_cast<float>(kFullFuelPressure * (g + n * (std::min(v.fuel, 4.0) / 4.0 - g)));
}

void HDVehicle::SetHandicapWeight(float kg)
{
    Record& v = Get();
    v.totalMass = kg + v.baseMass;
    if (v.chassis && v.totalMass > 0.0) {
        v.chassis->mass = v.totalMass;
        v.chassis->inverseMass = 1.0 / v.totalMass;
    }
    if (v.handicapMessageCount > 0 || kg != v.lastHandicapWeight) {
        char label[kFuelMessageSize];
        std::snprintf(label, sizeof label, "%s:", Dictionary::Translate("HANDICAP WEIGHT"));
        MessageCenter::RemoveMessage(label, true);
        const bool imperial = gPlayerFile[pf::MeasurementUnits].GetNumber() != 0;
        // Room for any weight a float holds, written out in full.
        char text[kFuelMessageSize + 320];
        std::snprintf(text, sizeof text, "%s %.0f %s", label, imperial ? kg * kKilogramsToPounds : kg,
                      Dictionary::Translate(imperial ? "lbs" : "kg"));
        PostMessage(text);
        --v.handicapMessageCount;
    }
    v.lastHandicapWeight = kg;
}

void HDVehicle::StepBrakeBias(int direction)
{
    Record& v = Get();
    if (!v.brakeBiasAdjustable)
        return;
    MessageCenter::Clear();
    if (direction > 0)
        v.brakeBiasIndex = std::min(v.brakeBiasIndex + 1, std::max(v.brakeBiasCount - 1, 0));
    else if (direction < 0)
        v.brakeBiasIndex = std::max(v.brakeBiasIndex - 1, 0);
    v.brakeBias = v.brakeBiasBase + v.brakeBiasIndex * v.brakeBiasStep;
    ShowBrakeBias(v.brakeBias);
}

void HDVehicle::SetBrakeBiasFromControl(double controlValue)
{
    Record& v = Get();
    if (!v.brakeBiasAdjustable)
        return;
    const double wanted = (v.brakeBiasCount - 1) * std::clamp(controlValue, 0.0, 1.0);
    const int32_t index = static_cast<int32_t>(wanted);
    if (index == v.brakeBiasIndex)
        return;
    MessageCenter::Clear();
    v.brakeBiasIndex = index;
    v.brakeBias = v.brakeBiasBase + index * v.brakeBiasStep;
    ShowBrakeBias(v.brakeBias);
}

void HDVehicle::LoadDrivingAids()
{
    Record& v = Get();
    for (int aid = kFirstOwnAid; aid <= kLastOwnAid; ++aid) {
        uint8_t level = 0;
        gPlayerFile.GetAidLimit(aid, &level, false);
        v.drivingAids[aid] = level;
    }
    for (int aid = 0; aid < kDrivingAidCount; ++aid)
        if (gPlayerFile.GetDrivingAid(aid) == 0)
            v.drivingAids[aid] = 0;
    if (v.drivingAids[kAidAutoShift] > 0)
        v.drivingAids[kAidAutoClutch] = 1;
    v.shiftAssist = v.drivingAids[kAidAutoClutch] ? kShiftAssistOn : 0;
    const ControlSet* controls = HWInput::GetCurrentControlSet();
    v.speedSensitiveSteering = controls ? kSpeedSensitiveShare * controls->speedSensitiveSteering.Get() : 0.0;
}

void HDVehicle::RefreshDrivingAids()
{
    Record& v = Get();
    const int own[kDrivingAidCount] = {0, 0, 0, gPlayerFile[pf::ShiftMode].Get(), gPlayerFile[pf::AutoClutch].Get()};
    for (int aid = 0; aid < kDrivingAidCount; ++aid) {
        const int allowed = gPlayerFile.GetDrivingAid(aid);
        const bool ownSetting = aid == kAidAutoShift || aid == kAidAutoClutch;
        if (ownSetting)
            v.drivingAids[aid] = allowed ? own[aid] : 0;
        else if (!v.aidsCopied)
            v.drivingAids[aid] = allowed;
        else
            v.drivingAids[aid] = std::min(v.drivingAids[aid], allowed);
    }
    v.aidsCopied = 1;
}

void HDVehicle::ResetPitPhase()
{
    Record& v = Get();
    v.pitPhase = 2;
    for (uint8_t& flag : v.pitLaneFlags)
        flag = 0;
}

void HDVehicle::SetPitPhase(int32_t phase)
{
    Record& v = Get();
    // Leaving the stop (phases 5 and 6) ends the crew's work.
    if (v.pitPhase == 5 || v.pitPhase == 6)
        if (PitCrew* crew = v.slot ? PitCrew::ForSlot(v.slot->GetId()) : nullptr)
            crew->Stop();
    v.pitPhase = phase;
}

} // namespace tarn
