#pragma once
// One car's damage, wear and repair progress between the two races of a weekend. The slot
// captures it from its car, the crews work through it within a time allowance, and it is
// written back into the car. The 648-byte layout is also the one the saved game keeps.
#include <cstddef>
#include <cstdint>

namespace tarn {

class Vehicle;
class VehGraphics;

class RepairState {
public:
    static constexpr size_t kSize = 648;
    static constexpr int kStatusCount = 20;
    static constexpr int kDetachableParts = 12;

    // Status values.
    static constexpr int32_t kUntouched = 0, kDone = 1, kNotNeeded = 2, kInProgress = 3;
    // Where each work keeps its status.
    static constexpr int kStatusBodyA = 0, kStatusBodyB = 1, kStatusBodyC = 2, kStatusWorkB = 3, kStatusWorkA = 4,
                         kStatusWorkC = 5, kStatusEngine = 6, kStatusWorkD = 7, kStatusWheelDamage = 8,
                         kStatusTyre = 12, kStatusSetting = 16;

    struct Wheel {
        bool needsAttention = false;
        double settingInUse[2] = {0.0, 0.0};
        double settingWanted[2] = {0.0, 0.0};
        float tyreWear = 0.0f; // 1.0 a new tyre
        int32_t tyreFlag = 0;  // the tyre is flat
        double damage = 0.0;
        bool onCar = true;
        float tyreTime = 0.0f, settingTime = 0.0f;
    };

    // The work the crews can do on a body part or a detachable part.
    struct Part {
        bool intact = true;
        float repairTime = 0.0f, timeSpent = 0.0f;
    };

    RepairState() { Reset(); }

    void Reset();
    // From a computer-driven car, or from the local player's car and its detailed model.
    // These four read and set the car, and the world defines them (World/repairstate_car.cpp).
    void CaptureComputer(const VehGraphics& parts, const Vehicle& vehicle);
    void CapturePlayer(const VehGraphics& parts, const Vehicle& vehicle);
    // Back into the car.
    void ApplyComputer(VehGraphics& parts, Vehicle& vehicle) const;
    void ApplyPlayer(VehGraphics& parts, Vehicle& vehicle) const;
    void Start(float allowance);
    // Advances the repairs by dt seconds; true when nothing is left in progress.
    bool Advance(float dt);
    // With complete, the time left in the allowance is worked first.
    void Finish(bool complete);

    // The 648 bytes, little-endian. Read resets the record (with a trace line) and gives
    // false when the bytes hold a value that is not finite or a status outside 0 to 3: the
    // record comes from saved games, and nothing of it may put a NaN on a car.
    void Write(uint8_t* out) const;
    bool Read(const uint8_t* in);

    int32_t repairKind = 0; // the car's damage state: repairs advance only while 0, 1 or 2
    float damageValue = 0.0f; // the car's accumulated collision damage
    int32_t reservedInt = 0;
    float workA = 0.0f, secondsPerA = 0.0f; // diffuser damage (the detailed model)
    float workB = 0.0f, secondsPerB = 0.0f; // front wing damage
    float workC = 0.0f, secondsPerC = 0.0f; // rear wing damage
    double engineLife = 0.0, engineLifeNew = 0.0;
    float rebuildTime = 0.0f;
    double workD = 0.0; // suspension damage
    float secondsPerD = 0.0f;
    Wheel wheels[4];
    float tyreChangeTime = 0.0f, secondsPerWheelDamage = 0.0f, settingChangeTime = 0.0f;
    float extraTimes[4] = {};
    Part body[3]; // A the radiator cover, B the front wing, C the rear wing
    bool partAttached[kDetachableParts] = {};
    float partRefitTime[kDetachableParts] = {}, partTimeSpent[kDetachableParts] = {};
    float allowance = 0.0f, timeSpent = 0.0f;
    bool active = false;
    int32_t status[kStatusCount] = {};
};

} // namespace tarn
