#pragma once
// The session's weather: rain, how wet the track is on and off the racing line, the air
// temperature and the track's multipliers of fuel use, tyre wear and effect strength.
// The cars' grip, tyres, fuel and sounds read it every step.

#include <cstdint>
#include <string>

namespace tarn {

class NetMessage;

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
    // The weather clock (seconds since midnight) and the weather mode of the session
    // (the "Weather" choice, 0..3) with its apply flag.
    static void SetClockTime(float seconds) { clockTime = seconds; }
    static void ApplyMode(int mode, bool apply)
    {
        appliedMode = mode;
        modeApplied = apply;
    }
    static inline float clockTime = 43200.0f;
    static inline int appliedMode = 1;
    static inline bool modeApplied = false;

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

    // ---- The weather as the session's authority sends it ----
    static constexpr int kPackedStateSize = 12;
    // A client takes the authority's state: cloud, rain, both wetness values and both
    // temperatures. The sky jumps to a cloud change above 0.5 and blends over 2 s
    // otherwise. Ignored where this node runs the session, unless a replay is viewed
    // without playing. The record's payload must hold kPackedStateSize bytes.
    static void ReceiveState(const NetMessage& message);
    // The three sky texture names (day, sunrise, sunset), each terminated within the
    // payload. False, with nothing changed, when they are not all there.
    static bool ReceiveSkyTextures(const NetMessage& message);

    static float cloud;
    static float trackTemperature;
    // Brightness of a lightning flash still to be shown.
    static float flash;
    // Seconds until the next weather step, and the cloud the sky shows, smoothed.
    static float stepCountdown;
    static float shownCloud;
    static bool hasBeenWet;
    // The sky textures and the session they belong to (-1 none); how often a set was
    // applied (the sky's materials take them with the sky itself).
    static std::string skyNames[3];
    static int32_t skySessionType;
    static int32_t skyApplyCount;
};

} // namespace tarn
