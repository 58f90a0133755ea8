#pragma once
// Force feedback on game controllers. The effects are described in the units the input
// manager's effect code was written in: levels, magnitudes and coefficients on a scale
// of 10000, times in microseconds, axes by their state offset (X 0, Y 4 .. slider 1 28)
// and Cartesian directions. The SDL back end turns them into SDL haptic effects; pads
// that only rumble get their two motors driven from the effects on X and Y.
//
// The null back end plays nothing but records every call, so that the effect logic can
// be checked without hardware; tests give it controllers with the force-feedback
// controls they want (AddNullController).
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Input/Input.h"

namespace plat::input {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;
constexpr int kMaxEffectAxes = 8;
constexpr int32_t kFullScale = 10000;

enum class EffectKind : int32_t {
    ConstantForce,
    Sine,
    Square,
    Triangle,
    SawtoothUp,
    SawtoothDown,
    Friction,
    Damper,
    Spring,
};

struct EffectEnvelope {
    uint32_t attackLevel = 0;
    uint32_t attackTime = 0; // us
    uint32_t fadeLevel = 0;
    uint32_t fadeTime = 0; // us
};

struct EffectPeriodic {
    uint32_t magnitude = 0;
    int32_t offset = 0;
    uint32_t phase = 0;  // hundredths of a degree
    uint32_t period = 0; // us
};

struct EffectCondition {
    int32_t offset = 0;
    int32_t positiveCoefficient = 0;
    int32_t negativeCoefficient = 0;
    uint32_t positiveSaturation = 0;
    uint32_t negativeSaturation = 0;
    int32_t deadBand = 0;
};

struct EffectDesc {
    EffectKind kind = EffectKind::Sine;
    uint32_t duration = kInfinite; // us
    uint32_t gain = kFullScale;
    int axisCount = 0;
    int32_t axes[kMaxEffectAxes] = {};       // state offsets
    int32_t directions[kMaxEffectAxes] = {}; // Cartesian
    bool hasEnvelope = false;
    EffectEnvelope envelope;
    EffectPeriodic periodic;
    int32_t constantMagnitude = 0;
    int conditionCount = 0;
    EffectCondition conditions[kMaxEffectAxes];
};

// What SetEffectParameters changes and does.
enum : uint32_t {
    kParamTypeSpecific = 0x1,
    kParamDirection = 0x2,
    kParamNoRestart = 0x4,
    kParamStart = 0x8,
};

struct EffectRecord;
using EffectHandle = EffectRecord*;

// True when the axis at that state offset carries a force actuator.
bool IsActuatorAxis(ControllerHandle controller, int32_t axisOffset);
// The offsets of the controller's actuator axes, in order (at most capacity); -1 when
// the controller cannot say.
int EnumerateActuatorAxes(ControllerHandle controller, int32_t* offsets, int capacity);

// Creates an effect on the controller; kErrFail when the device cannot play that kind.
int32_t CreateEffect(ControllerHandle controller, const EffectDesc& desc, EffectHandle* effect);
int32_t DownloadEffect(EffectHandle effect);
// iterations kInfinite plays until stopped.
int32_t StartEffect(EffectHandle effect, uint32_t iterations);
int32_t StopEffect(EffectHandle effect);
int32_t SetEffectParameters(EffectHandle effect, const EffectDesc& desc, uint32_t flags);
int32_t UnloadEffect(EffectHandle effect);
// Frees the effect; the handle is invalid afterwards.
void ReleaseEffect(EffectHandle effect);

// gain 0 .. 10000 for the whole device.
int32_t SetDeviceGain(ControllerHandle controller, int32_t gain);
// The device's own centring spring. The program owns the setting only while it holds
// the device: closing a controller switches it back on.
int32_t SetAutocentre(ControllerHandle controller, bool on);
int32_t PauseEffects(ControllerHandle controller);
int32_t ContinueEffects(ControllerHandle controller);

// ---- The null back end's controllers (tests) ----

struct NullControllerDesc {
    std::string name = "Null Controller";
    std::vector<int32_t> actuators; // state offsets; none: no force feedback
    bool hasGain = true;
    bool hasAutocentre = true;
    bool hasPause = true;
    bool failAutocentre = false;
    bool failCreate = false;
    // Off: only the counts are kept (long runs).
    bool recordCalls = true;
};

struct NullEffectCall {
    std::string op; // "create", "download", "start", "stop", "set", "unload", "release"
    int effectId = 0;
    EffectDesc desc;
    uint32_t value = 0; // start: iterations; set: flags
};

struct NullControllerState {
    int32_t gain = kFullScale;
    bool autocentreOn = true;
    bool paused = false;
    int liveEffects = 0;
    int64_t parameterUpdates = 0;
    std::vector<NullEffectCall> calls;
};

// Attaches a controller to the null back end (which must be the chosen one); its index.
int AddNullController(const NullControllerDesc& desc);
// Its recorded state; null for an unknown index.
NullControllerState* GetNullControllerState(int index);

} // namespace plat::input
