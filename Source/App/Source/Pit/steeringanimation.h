#pragma once
// The driver's animation in a car: the hands on the steering wheel, the feet on the pedals,
// the shift and the tear-off movements. The car's graphics create one per car and feed it
// every frame. The actor and motion playback come with the animated characters; until
// then it keeps what it was given, and its view-mode answer is 0.
#include <cstdint>

namespace tarn {

class Slot;
class cubeInstance;

class SteeringAnimation {
public:
    virtual ~SteeringAnimation() = default;

    // The car's root, the animation names of the vehicle entry, the slot and the
    // caller's value.
    void Init(cubeInstance* carRoot, const char* steeringName, const char* externalName, Slot* owner, int32_t arg)
    {
        root = carRoot;
        firstPersonAnimation = steeringName;
        externalAnimation = externalName;
        slot = owner;
        callerValue = arg;
    }
    void SetAdjustment(int which, const float vector[3])
    {
        for (int i = 0; i < 3; ++i)
            adjustments[which & 1][i] = vector[i];
    }
    void SetInputs(float steer, float pedalA, float pedalB)
    {
        steerInput = steer;
        pedalValueA = pedalA;
        pedalValueB = pedalB;
    }
    void Frame() { ++frames; }
    int SetViewMode(int32_t mode)
    {
        viewMode = mode;
        return 0;
    }
    void SetHeadLean(float lean) { headLean = lean; }
    void Restart() { ++restarts; }

    cubeInstance* root = nullptr;
    const char* firstPersonAnimation = nullptr;
    const char* externalAnimation = nullptr;
    Slot* slot = nullptr;
    int32_t callerValue = 0;
    // The feet are animated; the external steering wheel ("WHEELEXT") turns with the
    // driver's hands.
    bool feetAnimated = false;
    bool externalWheel = false;
    float adjustments[2][3] = {};
    float steerInput = 0.0f;
    float pedalValueA = 0.0f;
    float pedalValueB = 0.0f;
    int32_t viewMode = 0;
    float headLean = 0.0f;
    int32_t frames = 0;
    int32_t restarts = 0;
};

} // namespace tarn
