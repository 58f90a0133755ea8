// The detailed model's saved-game record: written from the model field by field, and put
// back in the order the model's own set-ups need (wheels reattached before their tyres are
// bound, corners restored before a detached one is taken off again, the gear requested last
// but for the pit-lane values).
#include "App/Source/Dynamics/hdstate.h"

#include <algorithm>
#include <cmath>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Dynamics/hdvehicle_local.h"
#include "App/Source/VehicleData/tires.h"
#include "Framework/LittleEndian.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

using S = HDVehicleState;

// The driver controls' persistent values, one 32-bit word each from S::kControls:
//   0      the shift latch (int)
//   1      the neutral latch, autopit-active, lane-entered and lane-guidance bytes
//   2      the reverse timer           3  the smoothed steering
//   4      the manoeuvre steering      5  the stop offset in the box
//   6-8    the pit-lane entry point    9  the pit spot's offset from the lane
//   10-22  the entry curve: start, start tangent, end, end tangent, parameter
//   23-35  the exit curve, the same
// A curve's length is that of its start tangent (its build scales the unit tangent by it),
// so it is not stored. Not kept: the path tracking's waypoints, pointers into the session's
// waypoint list that the next search finds again, and the last placed point of the
// manoeuvre, which its next placement sets.
constexpr int kCurveWords = 13;

void PutVector(uint8_t* at, const float v[3])
{
    for (int i = 0; i < 3; ++i)
        le::PutFloat(at + 4 * i, v[i]);
}

void GetVector(const uint8_t* at, float v[3])
{
    for (int i = 0; i < 3; ++i)
        v[i] = le::GetFloat(at + 4 * i);
}

void PutCurve(uint8_t* at, const PitCurve& c)
{
    PutVector(at, c.start);
    PutVector(at + 12, c.startTangent);
    PutVector(at + 24, c.end);
    PutVector(at + 36, c.endTangent);
    le::PutFloat(at + 48, c.parameter);
}

void GetCurve(const uint8_t* at, PitCurve& c)
{
    GetVector(at, c.start);
    GetVector(at + 12, c.startTangent);
    GetVector(at + 24, c.end);
    GetVector(at + 36, c.endTangent);
    c.parameter = le::GetFloat(at + 48);
    const float* t = c.startTangent;
    c.length = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
}

void PutControls(uint8_t* at, const HDVehicle::Record& v)
{
    le::PutInt32(at, v.shiftLatch);
    at[4] = v.neutralLatch;
    at[5] = v.autopitActive;
    at[6] = v.laneEntered;
    at[7] = static_cast<uint8_t>((v.laneGuidance[0] & 1) | (v.laneGuidance[1] & 1) << 1);
    le::PutFloat(at + 8, v.reverseTimer);
    le::PutFloat(at + 12, static_cast<float>(v.smoothedSteering));
    le::PutFloat(at + 16, v.manoeuvreSteering);
    le::PutFloat(at + 20, v.stopOffset);
    PutVector(at + 24, v.laneEntryPoint);
    le::PutFloat(at + 36, static_cast<float>(v.pitSpotOffset));
    PutCurve(at + 40, v.entryCurve);
    PutCurve(at + 40 + 4 * kCurveWords, v.exitCurve);
}

void GetControls(const uint8_t* at, HDVehicle::Record& v)
{
    v.shiftLatch = le::GetInt32(at);
    v.neutralLatch = at[4];
    v.autopitActive = at[5];
    v.laneEntered = at[6];
    v.laneGuidance[0] = at[7] & 1;
    v.laneGuidance[1] = (at[7] >> 1) & 1;
    v.reverseTimer = le::GetFloat(at + 8);
    v.smoothedSteering = le::GetFloat(at + 12);
    v.manoeuvreSteering = le::GetFloat(at + 16);
    v.stopOffset = le::GetFloat(at + 20);
    GetVector(at + 24, v.laneEntryPoint);
    v.pitSpotOffset = le::GetFloat(at + 36);
    GetCurve(at + 40, v.entryCurve);
    GetCurve(at + 40 + 4 * kCurveWords, v.exitCurve);
}

void PutCorner(uint8_t* at, const HDWheel::State& w)
{
    le::PutDouble(at + S::kDiscThickness, w.discThickness);
    le::PutDouble(at + S::kMaxBrakeTorque, w.maxBrakeTorque);
    le::PutDouble(at + S::kDiscTemperature, w.discTemperature);
    le::PutDouble(at + S::kCarcassTemperature, w.carcassTemperature);
    le::PutDouble(at + S::kPressure, w.pressure);
    le::PutDouble(at + S::kTreadRemaining, w.treadRemaining);
    for (int i = 0; i < 3; ++i)
        le::PutDouble(at + S::kTreadTemperatures + 8 * i, w.treadTemperature[i]);
    le::PutInt32(at + S::kFlat, w.flat);
    le::PutDouble(at + S::kSpringBase, w.springBase);
    le::PutDouble(at + S::kDamper, w.damper);
    le::PutDouble(at + S::kReferenceDryLatGrip, w.referenceDryLatGrip);
    le::PutDouble(at + S::kDryLatGrip, w.dryLatGrip);
    le::PutDouble(at + S::kReferenceDryLongGrip, w.referenceDryLongGrip);
    le::PutDouble(at + S::kDryLongGrip, w.dryLongGrip);
    le::PutDouble(at + S::kPressurePerKelvin, w.pressurePerKelvin);
    at[S::kDetached] = w.detached;
}

void GetCorner(const uint8_t* at, HDWheel::State& w)
{
    w.discThickness = le::GetDouble(at + S::kDiscThickness);
    w.maxBrakeTorque = le::GetDouble(at + S::kMaxBrakeTorque);
    w.discTemperature = le::GetDouble(at + S::kDiscTemperature);
    w.carcassTemperature = le::GetDouble(at + S::kCarcassTemperature);
    w.pressure = le::GetDouble(at + S::kPressure);
    w.treadRemaining = le::GetDouble(at + S::kTreadRemaining);
    for (int i = 0; i < 3; ++i)
        w.treadTemperature[i] = le::GetDouble(at + S::kTreadTemperatures + 8 * i);
    w.flat = le::GetInt32(at + S::kFlat) != 0 ? 1 : 0;
    w.springBase = le::GetDouble(at + S::kSpringBase);
    w.damper = le::GetDouble(at + S::kDamper);
    w.referenceDryLatGrip = le::GetDouble(at + S::kReferenceDryLatGrip);
    w.dryLatGrip = le::GetDouble(at + S::kDryLatGrip);
    w.referenceDryLongGrip = le::GetDouble(at + S::kReferenceDryLongGrip);
    w.dryLongGrip = le::GetDouble(at + S::kDryLongGrip);
    w.pressurePerKelvin = le::GetDouble(at + S::kPressurePerKelvin);
    w.detached = at[S::kDetached] != 0 ? 1 : 0;
}

// The offsets of the record's doubles and floats, outside the corner records.
constexpr int kDoubles[] = {S::kFrontWing,       S::kRearWing,          S::kRadiator,           S::kDiffuserBase,
                            S::kEngineLife,      S::kFailureEffects,    S::kFailureEffects + 8, S::kFailureEffects + 16,
                            S::kClutchWear,      S::kOilTemperature,    S::kOilReading,         S::kWaterTemperature,
                            S::kWaterReading,    S::kFuel};
constexpr int kFloats[] = {S::kStarterTimer, S::kStarterLead, S::kLimiterCheckTimer, S::kRevLimitTimer};
// The control words that hold floats: all but the shift latch and the byte word.
constexpr int kFirstFloatControlWord = 2;
// Corner doubles: all but the flat word and the detached byte.
constexpr int kCornerDoubles[] = {S::kDiscThickness,         S::kMaxBrakeTorque,   S::kDiscTemperature,
                                  S::kCarcassTemperature,    S::kPressure,         S::kTreadRemaining,
                                  S::kTreadTemperatures,     S::kTreadTemperatures + 8, S::kTreadTemperatures + 16,
                                  S::kSpringBase,            S::kDamper,           S::kReferenceDryLatGrip,
                                  S::kDryLatGrip,            S::kReferenceDryLongGrip, S::kDryLongGrip,
                                  S::kPressurePerKelvin};

bool CompoundExists(const HDVehicle::Record& v, int32_t index, int32_t current)
{
    if (!v.brand)
        return index == current; // no brand: the car keeps the compound it was loaded with
    return index >= 0 && index < v.brand->GetCompoundCount();
}

// No value of a running car comes near this: a larger one is no car's state, and the
// model's next steps would turn it into infinities.
constexpr double kLargestValue = 1e7;
// Temperatures (kelvin), pressures, what is left of the treads and of the brake discs
// cannot fall below zero: a tyre model fed less gives no number.
constexpr int kNonNegative[] = {S::kOilTemperature, S::kOilReading, S::kWaterTemperature, S::kWaterReading};
constexpr int kCornerNonNegative[] = {S::kDiscThickness,  S::kDiscTemperature,        S::kCarcassTemperature,
                                      S::kPressure,       S::kTreadRemaining,         S::kTreadTemperatures,
                                      S::kTreadTemperatures + 8, S::kTreadTemperatures + 16};

bool HdstateUsable(double value) { return std::isfinite(value) && std::fabs(value) <= kLargestValue; }

// Why the record cannot be put on the loaded car, or null when it can.
const char* Refusal(const uint8_t* b, const HDVehicle::Record& v)
{
    for (const int at : kDoubles)
        if (!HdstateUsable(le::GetDouble(b + at)))
            return "a value that is not finite";
    for (const int at : kFloats)
        if (!HdstateUsable(le::GetFloat(b + at)))
            return "a value that is not finite";
    for (const int at : kNonNegative)
        if (le::GetDouble(b + at) < 0.0)
            return "a temperature below zero";
    for (int c = 0; c < 4; ++c) {
        const uint8_t* corner = b + S::kCorners + c * S::kCornerSize;
        for (const int at : kCornerDoubles)
            if (!HdstateUsable(le::GetDouble(corner + at)))
                return "a corner value that is not finite";
        for (const int at : kCornerNonNegative)
            if (le::GetDouble(corner + at) < 0.0)
                return "a corner value below zero";
    }
    for (int w = kFirstFloatControlWord; w < S::kControlWords; ++w)
        if (!HdstateUsable(le::GetFloat(b + S::kControls + 4 * w)))
            return "a control value that is not finite";
    const int32_t gear = le::GetInt32(b + S::kSelectedGear);
    if (gear < -1 || gear > v.forwardGears)
        return "a gear outside the car's range";
    if (!CompoundExists(v, le::GetInt32(b + S::kFrontCompound), v.frontCompound) ||
        !CompoundExists(v, le::GetInt32(b + S::kRearCompound), v.rearCompound))
        return "a compound the car's tyre brand lacks";
    const int32_t bias = le::GetInt32(b + S::kBrakeBiasIndex);
    if (bias != v.brakeBiasIndex && (bias < 0 || bias >= v.brakeBiasCount))
        return "a brake bias step the car lacks";
    return nullptr;
}

} // namespace

void HDVehicle::GetState(HDVehicleState& state)
{
    const Record& v = Get();
    uint8_t* b = state.bytes;
    std::fill(b, b + S::kSize, uint8_t{0});
    le::PutDouble(b + S::kFrontWing, v.aero.frontWingSetting);
    le::PutDouble(b + S::kRearWing, v.aero.rearWingSetting);
    le::PutDouble(b + S::kRadiator, v.aero.radiatorSetting);
    le::PutDouble(b + S::kDiffuserBase, v.diffuserBase.value);
    le::PutDouble(b + S::kEngineLife, v.engineLife);
    b[S::kIgnition] = v.ignition;
    for (int i = 0; i < 3; ++i)
        le::PutDouble(b + S::kFailureEffects + 8 * i, v.failureEffects[i]);
    b[S::kPitLimiter] = v.pitLimiter;
    le::PutFloat(b + S::kStarterTimer, v.starterTimer);
    le::PutFloat(b + S::kStarterLead, static_cast<float>(v.starterLead));
    le::PutDouble(b + S::kClutchWear, v.clutchWear);
    le::PutDouble(b + S::kOilTemperature, v.oilTemperature);
    le::PutDouble(b + S::kOilReading, v.oilReading);
    le::PutDouble(b + S::kWaterTemperature, v.waterTemperature);
    le::PutDouble(b + S::kWaterReading, v.waterReading);
    le::PutInt32(b + S::kSelectedGear, v.selectedGear);
    le::PutDouble(b + S::kFuel, v.fuel);
    le::PutInt32(b + S::kBrakeBiasIndex, v.brakeBiasIndex);
    for (int c = 0; c < 4; ++c) {
        HDWheel::State corner;
        v.wheels[c].GetState(corner);
        PutCorner(b + S::kCorners + c * S::kCornerSize, corner);
    }
    le::PutInt32(b + S::kFrontCompound, v.frontCompound);
    le::PutInt32(b + S::kRearCompound, v.rearCompound);
    b[S::kFlag] = v.stateFlag;
    le::PutInt32(b + S::kPitPhase, v.pitPhase);
    for (int i = 0; i < 3; ++i)
        b[S::kPitFlags + i] = v.pitLaneFlags[i];
    PutControls(b + S::kControls, v);
    le::PutFloat(b + S::kLimiterCheckTimer, v.speedLimiterTimer);
    le::PutFloat(b + S::kRevLimitTimer, v.revLimitTimer);
}

bool HDVehicle::SetState(const HDVehicleState& state)
{
    Record& v = Get();
    const uint8_t* b = state.bytes;
    // A saved game is a file players keep and share: a record that would put a NaN, a
    // gear the ratio table lacks or a missing compound on the car is refused whole.
    if (const char* why = Refusal(b, v)) {
        TRACE(1, "The saved car's state was not restored: it holds %s", why);
        return false;
    }
    SetFrontWing(le::GetDouble(b + S::kFrontWing));
    SetRearWing(le::GetDouble(b + S::kRearWing));
    SetRadiator(le::GetDouble(b + S::kRadiator));
    v.diffuserBase.value = le::GetDouble(b + S::kDiffuserBase);
    SetEngineLife(le::GetDouble(b + S::kEngineLife));
    v.ignition = b[S::kIgnition];
    for (int i = 0; i < 3; ++i)
        v.failureEffects[i] = le::GetDouble(b + S::kFailureEffects + 8 * i);
    v.clutchWear = le::GetDouble(b + S::kClutchWear);
    v.oilTemperature = le::GetDouble(b + S::kOilTemperature);
    v.oilReading = le::GetDouble(b + S::kOilReading);
    v.waterTemperature = le::GetDouble(b + S::kWaterTemperature);
    v.waterReading = le::GetDouble(b + S::kWaterReading);
    v.fuel = le::GetDouble(b + S::kFuel);
    for (int c = 0; c < 4; ++c)
        ReattachWheel(c);
    v.frontCompound = le::GetInt32(b + S::kFrontCompound);
    BindTyre(0);
    BindTyre(1);
    v.rearCompound = le::GetInt32(b + S::kRearCompound);
    BindTyre(2);
    BindTyre(3);
    for (int c = 0; c < 4; ++c) {
        HDWheel::State corner;
        GetCorner(b + S::kCorners + c * S::kCornerSize, corner);
        v.wheels[c].SetState(corner);
    }
    for (int c = 0; c < 4; ++c)
        if (v.wheels[c].detached)
            DetachWheel(c);
    v.pitLimiter = b[S::kPitLimiter];
    v.brakeBiasIndex = le::GetInt32(b + S::kBrakeBiasIndex);
    if (v.brakeBiasAdjustable)
        v.brakeBias = v.brakeBiasBase + v.brakeBiasIndex * v.brakeBiasStep;
    v.starterTimer = le::GetFloat(b + S::kStarterTimer);
    v.starterLead = le::GetFloat(b + S::kStarterLead);
    RequestGear(le::GetInt32(b + S::kSelectedGear), kRequestManual);
    v.stateFlag = b[S::kFlag];
    v.pitPhase = le::GetInt32(b + S::kPitPhase);
    for (int i = 0; i < 3; ++i)
        v.pitLaneFlags[i] = b[S::kPitFlags + i];
    GetControls(b + S::kControls, v);
    v.speedLimiterTimer = le::GetFloat(b + S::kLimiterCheckTimer);
    v.revLimitTimer = le::GetFloat(b + S::kRevLimitTimer);
    return true;
}

} // namespace tarn
