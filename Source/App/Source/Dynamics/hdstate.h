#pragma once
// The detailed model's record in a saved game: the running state of the player's car that
// its files do not give back when the car is loaded again (damage, wear, temperatures,
// fuel, gear, the pit-lane manoeuvre). 904 bytes, laid out field by field, little-endian;
// bytes 900 to 903 are written as 0 and never read. HDVehicle::GetState fills it and
// HDVehicle::SetState (hdvehicle.h) puts it back on a freshly loaded car of the same
// definition.
#include <cstdint>

namespace tarn {

struct HDVehicleState {
    static constexpr int kSize = 904;

    // Doubles unless said otherwise.
    static constexpr int kFrontWing = 0, kRearWing = 8, kRadiator = 16;
    static constexpr int kDiffuserBase = 24; // with its damage
    static constexpr int kEngineLife = 32;
    static constexpr int kIgnition = 40; // byte
    static constexpr int kFailureEffects = 48; // three
    static constexpr int kPitLimiter = 72; // byte
    static constexpr int kStarterTimer = 76, kStarterLead = 80; // floats
    static constexpr int kClutchWear = 88;
    static constexpr int kOilTemperature = 96, kOilReading = 104;
    static constexpr int kWaterTemperature = 112, kWaterReading = 120;
    static constexpr int kSelectedGear = 128; // int
    static constexpr int kFuel = 136;
    static constexpr int kBrakeBiasIndex = 144; // int
    static constexpr int kCorners = 152; // four corner records of kCornerSize bytes
    static constexpr int kFrontCompound = 728, kRearCompound = 732; // ints
    static constexpr int kFlag = 736; // byte
    static constexpr int kPitPhase = 740; // int
    static constexpr int kPitFlags = 744; // three bytes
    static constexpr int kControls = 748; // kControlWords 32-bit words (hdstate.cpp lists them)
    static constexpr int kControlWords = 36;
    static constexpr int kLimiterCheckTimer = 892, kRevLimitTimer = 896; // floats

    // A corner record: doubles but for the flat flag (32-bit) and the detached byte.
    static constexpr int kCornerSize = 144;
    static constexpr int kDiscThickness = 0, kMaxBrakeTorque = 8, kDiscTemperature = 16, kCarcassTemperature = 24;
    static constexpr int kPressure = 32, kTreadRemaining = 40, kTreadTemperatures = 48;
    static constexpr int kFlat = 72;
    static constexpr int kSpringBase = 80, kDamper = 88, kReferenceDryLatGrip = 96, kDryLatGrip = 104;
    static constexpr int kReferenceDryLongGrip = 112, kDryLongGrip = 120, kPressurePerKelvin = 128;
    static constexpr int kDetached = 136;

    uint8_t bytes[kSize] = {};
};

} // namespace tarn
