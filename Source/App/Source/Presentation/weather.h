#pragma once
// The session's weather: rain, how wet the track is on and off the racing line, the air
// temperature and the track's multipliers of fuel use, tyre wear and effect strength.
// The cars' grip, tyres, fuel and sounds read it every step.

namespace tarn {

class Weather {
public:
    static constexpr int kWetnessTableSize = 16;
    static constexpr float kWetnessTableStep = 0.25f; // metres between table entries

    static void Load();
    static void Restart(bool keep);
    static void End();
    static void Update();
    // Dry, 20 degrees and every multiplier 1 (tests and program start).
    static void Reset();

    // The rain amount: 0 when dry.
    static float GetRain() { return rain; }
    // The wetness 0..1 on and off the racing line (off never below on).
    static float GetOnPathWetness() { return onPathWetness; }
    static float GetOffPathWetness() { return offPathWetness; }
    // The wetness at a distance (metres) from the racing line: linear between the table's
    // entries, the last entry from its end on.
    static float GetWetnessAtDistance(float distance);
    // 20 when the track is wet on average, else 27: the track surface temperature in
    // degrees Celsius that the tyres see.
    static int GetSurfaceSoundKind();

    static float rain;
    static float onPathWetness;
    static float offPathWetness;
    static float wetnessTable[kWetnessTableSize];
    static float ambientTemperature; // degrees Celsius
    // The track's multipliers of fuel use, tyre wear and effect strength.
    static float fuelMultiplier;
    static float wearMultiplier;
    static float effectMultiplier;
};

} // namespace tarn
