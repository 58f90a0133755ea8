// Force feedback: which controller axes carry the steering, throttle and brake forces,
// the effects the control set's force-feedback block asks for, and their update in every
// frame from the state of the viewed car.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Input/ControlSet.h"
#include "App/Source/Input/InputState.h"
#include "App/Source/Menu/options.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/Trace.h"

namespace tarn {

using namespace input_detail;
using enum pf::ControlIndex;
namespace pin = plat::input;

namespace {

// Effect records.
enum : int {
    kSteerEffect = 0,
    kFrictionEffect = 1,
    kDamperEffect = 2,
    // Records 3, 4 and 5 hold one spring effect for each of the controller ports 0, 1 and 2, so
    // the port is the record index minus this value.
    kFirstSpringEffect = 3,
    kThrottleEffect = 6,
    kBrakeEffect = 7,
    kJoltEffect = 8,
    kRumbleEffect = 9,
    kUsedEffects = 10,
};

// Which of the steering, throttle and brake entries of the block.
enum : int { kSteerAxis = 0, kThrottleAxis = 1, kBrakeAxis = 2 };

constexpr int32_t kAxisX = 0;
constexpr int32_t kAxisY = 4;
// Axis index times this step gives the axis offset that the input layer expects: index 0 gives
// kAxisX and index 1 gives kAxisY.
constexpr int32_t kAxisOffsetStep = 4;
constexpr uint32_t kJoltPadDuration = 300000;
constexpr uint32_t kJoltDuration = 150000;
// The fade takes 100000 of the 150000 units of a jolt on a wheel, but just a third of the longer
// jolt on a pad.
constexpr uint32_t kJoltFadeTime = 100000;
// 2 pi x 10^6: a frequency multiplier over an angular speed gives a period in us.
constexpr float kPeriodNumerator = 6283185.5f;

FFBBlock& B() { return G().ffb; }

// Turns a fraction into device units by truncation, so 0.5 gives half of full scale. There is no
// clamp here; values that can leave the range go through ClampLevel instead.
int32_t Scaled(float value) { return static_cast<int32_t>(value * pin::kFullScale); }

// Wave types outside 1 to 4, 0 included, fall back to a sine, so a control set with an unknown
// number still gets a vibration.
pin::EffectKind WaveKind(int32_t waveType)
{
    switch (waveType) {
    case 1: return pin::EffectKind::Square;
    case 2: return pin::EffectKind::Triangle;
    case 3: return pin::EffectKind::SawtoothUp;
    case 4: return pin::EffectKind::SawtoothDown;
    default: return pin::EffectKind::Sine;
    }
}

// The port and axis behind a half-axis source; false for any other binding.
bool HalfAxisOf(const ControlState& control, int* port, int32_t* offset, int32_t* direction)
{
    if (control.kind != ControlState::kAnalog || !control.halfAxis)
        return false;
    for (int p = 0; p < HWInput::kControllerSlotCount; ++p) {
        for (int axis = 0; axis < InputDevice::kAxes; ++axis) {
            // A port without half-axis entries is skipped. Otherwise each axis owns two
            // neighbouring entries, the plus half first and the minus half next to it, so
            // comparing addresses is enough to find both the axis and the sign.
            HalfAxisEntry* plus = G().axisPlus[p][axis];
            if (!plus)
                continue;
            if (control.halfAxis == plus || control.halfAxis == plus + 1) {
                *port = p;
                *offset = axis * kAxisOffsetStep;
                *direction = control.halfAxis == plus ? 1 : -1;
                return true;
            }
        }
    }
    return false;
}

// The device pointer is tested before the capability flags, so an empty slot counts as having no
// force feedback whatever its flags hold.
bool HasForceFeedback(const InputDevice& device)
{
    return device.device && (device.caps.flags & pin::kCapsForceFeedback);
}

// The shared count keeps an axis and its direction at the same index. The caller must not add more
// axes than the description has room for.
void AddAxis(pin::EffectDesc& desc, int32_t offset, int32_t direction)
{
    desc.axes[desc.axisCount] = offset;
    desc.directions[desc.axisCount] = direction;
    ++desc.axisCount;
}

// The gain and the centring spring are set once per device, before its first effect;
// a device whose spring cannot be switched off stays unprepared and gets no effect.
bool PrepareDevice(int port)
{
    FFBBlock& b = B();
    // A success is remembered until the next StartForceFeedback clears the flags. A failure is
    // not, so the next effect on the same port tries again.
    if (b.prepared[port])
        return true;
    InputDevice& device = G().slots[port];
    // The set is not tested for null here because StartForceFeedback, which is the caller, has
    // already returned when there is none.
    const ControlSet* set = HWInput::GetCurrentControlSet();
    pin::Unacquire(device.device);
    // The gain comes first, and if it is refused the centring spring is not touched and the port
    // stays unprepared.
    b.prepared[port] = pin::SetDeviceGain(device.device, Scaled(set->ffb.gain.Get())) == pin::kOk &&
                       pin::SetAutocentre(device.device, false) == pin::kOk;
    // The controller is read again whatever became of its forces: a wheel whose spring
    // cannot be switched still steers.
    pin::Acquire(device.device);
    return b.prepared[port];
}

} // namespace

// Appends one axis to the port's actuator list. A port out of range or a full list returns false
// and changes nothing, which bounds the list whatever the caller passes.
bool HWInput::CollectForceAxis(int port, int32_t axisOffset)
{
    FFBBlock& b = B();
    if (port < 0 || port >= kControllerSlotCount || b.actuatorCount[port] >= kMaxActuators)
        return false;
    b.actuators[port][b.actuatorCount[port]++] = axisOffset;
    return true;
}

// Works in three stages: it finds the device and axis behind the steering, throttle and brake
// controls, rearranges them for shared axes and rumble pads, then builds the effect records from
// the result. Records that fail a condition stay empty and inactive, and UpdateForceFeedback
// passes over them.
void HWInput::StartForceFeedback()
{
    ControlSet* set = GetCurrentControlSet();
    if (!set)
        return;
    FFBSettings& ffb = set->ffb;
    InputGlobals& g = G();
    FFBBlock& b = g.ffb;
    // A restart replaces the effects of the previous start: forces never add up and no
    // effect is left behind on the device.
    ReleaseEffects();
    g.ffbEffectsExist = false;
    std::fill(std::begin(b.devices), std::end(b.devices), nullptr);
    std::fill(std::begin(b.directions), std::end(b.directions), 0);
    std::fill(std::begin(b.axisOffsets), std::end(b.axisOffsets), 0);
    std::fill(std::begin(b.prepared), std::end(b.prepared), false);

    int port[3] = {-1, -1, -1};
    int steerPort = -1;
    const int controls[3] = {kCtlSteerLeft, kCtlAccelerate, kCtlBrake};
    for (int which = 0; which < 3; ++which) {
        int p = 0;
        int32_t offset = 0, direction = 0;
        if (!HalfAxisOf(g.controls[controls[which]], &p, &offset, &direction))
            continue;
        InputDevice& device = g.slots[p];
        if (!HasForceFeedback(device))
            continue;
        // Remembered before the actuator test, so a controller whose steering axis has no motor
        // can still take the pad layout and the jolt below.
        if (which == kSteerAxis)
            steerPort = p;
        // An axis that can be read but not driven leaves its entry without a device, which the
        // steps below treat as no force for that control.
        if (!pin::IsActuatorAxis(device.device, offset))
            continue;
        port[which] = p;
        b.devices[which] = &device;
        b.axisOffsets[which] = offset;
        b.directions[which] = direction;
    }

    auto copySteer = [&](int which) {
        port[which] = port[kSteerAxis];
        b.devices[which] = b.devices[kSteerAxis];
        b.axisOffsets[which] = b.axisOffsets[kSteerAxis];
        b.directions[which] = b.directions[kSteerAxis];
    };
    // Throttle and brake forces move to the steering axis when they have no actuator of their own
    // or the setting asks for it. The setting is then written back as 1, and the pad layout and
    // the jolt case below read that updated value.
    if (b.devices[kSteerAxis] && b.directions[kSteerAxis] != 0) {
        if (!b.devices[kThrottleAxis] || ffb.throttleOnSteerAxis.Get() != 0) {
            copySteer(kThrottleAxis);
            ffb.throttleOnSteerAxis.Set(1);
        }
        if (!b.devices[kBrakeAxis] || ffb.brakeOnSteerAxis.Get() != 0) {
            copySteer(kBrakeAxis);
            ffb.brakeOnSteerAxis.Set(1);
        }
    }

    const bool pad = ffb.rumblePad.Get();
    // On a pad the three forces are placed on the Y actuator of the steering controller, replacing
    // what was found above. Throttle and brake move on to the X actuator if it exists and they are
    // not set to share the steering axis. For a pad whose throttle setting is 0 and brake setting
    // is 1, throttle goes to X while steering and brake stay on Y.
    if (pad && steerPort >= 0 && pin::IsActuatorAxis(g.slots[steerPort].device, kAxisY)) {
        InputDevice* device = &g.slots[steerPort];
        for (int which = 0; which < 3; ++which) {
            port[which] = steerPort;
            b.devices[which] = device;
            b.axisOffsets[which] = kAxisY;
            b.directions[which] = 1;
        }
        if (pin::IsActuatorAxis(device->device, kAxisX)) {
            if (ffb.throttleOnSteerAxis.Get() == 0)
                b.axisOffsets[kThrottleAxis] = kAxisX;
            if (ffb.brakeOnSteerAxis.Get() == 0)
                b.axisOffsets[kBrakeAxis] = kAxisX;
        }
    }

    for (int p = 0; p < kControllerSlotCount; ++p) {
        if (!g.slots[p].device)
            continue;
        int32_t found[kMaxActuators];
        const int count = pin::EnumerateActuatorAxes(g.slots[p].device, found, kMaxActuators);
        // The count restarts before the list is refilled, and a failed enumeration leaves it at 0.
        // A slot without a device keeps its old count, but the spring case asks HasForceFeedback
        // first and so does not use it.
        b.actuatorCount[p] = 0;
        if (count < 0)
            continue;
        for (int i = 0; i < count; ++i)
            CollectForceAxis(p, found[i]);
    }

    // The level decides which effects exist: 1 allows the steering force, 2 adds friction, damper,
    // jolt and rumble strips, 3 adds springs and brake vibration, and 4 adds throttle vibration.
    // UpdateForceFeedback also wants 4 before it adds vibration to the steering force.
    const int level = ffb.effectsLevel.GetNumber();
    const bool steer = b.devices[kSteerAxis] != nullptr;
    const bool throttle = b.devices[kThrottleAxis] != nullptr;
    const bool brake = b.devices[kBrakeAxis] != nullptr;
    for (int r = 0; r < kUsedEffects; ++r) {
        FFBEffect& record = b.records[r];
        // The record is emptied before any test, because the continue statements in the switch
        // leave the loop pass at once and must leave nothing half built.
        record.active = false;
        record.effect = nullptr;
        record.device = nullptr;
        record.desc = pin::EffectDesc{};
        if (level == 0 || ffb.gain.Get() == 0.0f)
            continue;
        pin::EffectDesc& d = record.desc;
        int recordPort = -1;
        switch (r) {
        case kSteerEffect:
            // A zero exponent or input maximum means no steering force, and the update divides by
            // the input maximum.
            if (!steer || ffb.steerForceExponent.Get() == 0.0f || ffb.steerForceInputMax.Get() == 0.0f)
                continue;
            d.kind = WaveKind(ffb.steerVibeWaveType.GetNumber());
            recordPort = port[kSteerAxis];
            AddAxis(d, b.axisOffsets[kSteerAxis], b.directions[kSteerAxis]);
            break;
        case kFrictionEffect:
        case kDamperEffect: {
            const bool friction = r == kFrictionEffect;
            const float coefficient =
                friction ? ffb.steerFrictionCoefficient.Get() : ffb.steerDamperCoefficient.Get();
            const float saturation = friction ? ffb.steerFrictionSaturation.Get() : ffb.steerDamperSaturation.Get();
            if (!steer || coefficient == 0.0f || saturation == 0.0f || level < 2)
                continue;
            d.kind = friction ? pin::EffectKind::Friction : pin::EffectKind::Damper;
            recordPort = port[kSteerAxis];
            AddAxis(d, b.axisOffsets[kSteerAxis], b.directions[kSteerAxis]);
            // One condition belongs to the one axis added above. Both sides get the same
            // coefficient and saturation, so the resistance is equal in either direction. These
            // effects run with the values set here; the update has no case for them.
            d.conditionCount = 1;
            d.conditions[0].positiveCoefficient = d.conditions[0].negativeCoefficient = Scaled(coefficient);
            d.conditions[0].positiveSaturation = d.conditions[0].negativeSaturation =
                static_cast<uint32_t>(Scaled(saturation));
            break;
        }
        case kFirstSpringEffect:
        case kFirstSpringEffect + 1:
        case kFirstSpringEffect + 2: {
            const int p = r - kFirstSpringEffect;
            // A spring needs at least one actuator on its port. Without this test the effect would
            // be described with no axes at all.
            if (level < 3 || !HasForceFeedback(g.slots[p]) || b.actuatorCount[p] < 1)
                continue;
            d.kind = pin::EffectKind::Spring;
            recordPort = p;
            for (int axis = 0; axis < kControlSetAxes; ++axis) {
                if (axis >= b.actuatorCount[p]) {
                    // Spring settings for axes the device does not have are cleared in the control
                    // set itself, not just left out of the effect.
                    ffb.springCoefficientPos[p][axis].Set(0.0f);
                    ffb.springCoefficientNeg[p][axis].Set(0.0f);
                    ffb.springSaturationPos[p][axis].Set(0.0f);
                    ffb.springSaturationNeg[p][axis].Set(0.0f);
                    continue;
                }
                // Axis and condition are added together, so condition n always describes axis n.
                // The first axis gets direction 1 and the others 0.
                AddAxis(d, b.actuators[p][axis], axis == 0 ? 1 : 0);
                pin::EffectCondition& c = d.conditions[d.conditionCount++];
                c.positiveCoefficient = Scaled(ffb.springCoefficientPos[p][axis].Get());
                c.negativeCoefficient = Scaled(ffb.springCoefficientNeg[p][axis].Get());
                c.positiveSaturation = static_cast<uint32_t>(Scaled(ffb.springSaturationPos[p][axis].Get()));
                c.negativeSaturation = static_cast<uint32_t>(Scaled(ffb.springSaturationNeg[p][axis].Get()));
            }
            break;
        }
        case kThrottleEffect:
        case kBrakeEffect: {
            const bool isThrottle = r == kThrottleEffect;
            const int which = isThrottle ? kThrottleAxis : kBrakeAxis;
            const float freq = isThrottle ? ffb.throttleVibeFreqMult.Get() : ffb.brakeVibeFreqMult.Get();
            const float zero = isThrottle ? ffb.throttleVibeZeroMagnitude.Get() : ffb.brakeVibeZeroMagnitude.Get();
            const float slope = isThrottle ? ffb.throttleVibeSlope.Get() : ffb.brakeVibeSlope.Get();
            const int needed = isThrottle ? 4 : 3;
            // A vibration needs an axis, a frequency and some strength. Either the constant part
            // or the slope is enough, so a zero slope with a nonzero base still vibrates.
            if (!(isThrottle ? throttle : brake) || freq == 0.0f || (zero == 0.0f && slope == 0.0f) || level < needed)
                continue;
            d.kind = WaveKind(isThrottle ? ffb.throttleVibeWaveType.GetNumber() : ffb.brakeVibeWaveType.GetNumber());
            recordPort = port[which];
            AddAxis(d, b.axisOffsets[which], b.directions[which]);
            break;
        }
        case kJoltEffect:
            if (ffb.joltMagnitude.Get() == 0.0f || !(steer || brake) || level < 2)
                continue;
            d.kind = pin::EffectKind::ConstantForce;
            d.duration = pad ? kJoltPadDuration : kJoltDuration;
            d.hasEnvelope = true;
            d.envelope = pin::EffectEnvelope{static_cast<uint32_t>(pin::kFullScale), 0, 0, kJoltFadeTime};
            // A pad plays the jolt on both of its motors, without looking at the axes chosen
            // above.
            if (pad && steerPort >= 0) {
                AddAxis(d, kAxisX, 1);
                AddAxis(d, kAxisY, 1);
                recordPort = steerPort;
            } else if (steer) {
                AddAxis(d, b.axisOffsets[kSteerAxis], b.directions[kSteerAxis]);
                // The brake axis joins as a second direction only if it sits on the same device
                // and is a separate axis, since one effect is created on one device. The number of
                // axes chosen here decides how the update sets the jolt's direction.
                if (brake && port[kBrakeAxis] == port[kSteerAxis] && ffb.brakeOnSteerAxis.Get() == 0)
                    AddAxis(d, b.axisOffsets[kBrakeAxis], b.directions[kBrakeAxis]);
                recordPort = port[kSteerAxis];
            } else {
                AddAxis(d, b.axisOffsets[kBrakeAxis], b.directions[kBrakeAxis]);
                recordPort = port[kBrakeAxis];
            }
            if (steerPort >= 0)
                recordPort = steerPort;
            break;
        case kRumbleEffect:
            if (!steer || ffb.rumbleStripMagnitude.Get() == 0.0f || level < 2)
                continue;
            d.kind = WaveKind(ffb.rumbleStripWaveType.GetNumber());
            recordPort = port[kSteerAxis];
            AddAxis(d, b.axisOffsets[kSteerAxis], b.directions[kSteerAxis]);
            break;
        }
        if (recordPort < 0 || !g.slots[recordPort].device)
            continue;
        InputDevice& device = g.slots[recordPort];
        pin::EffectHandle effect = nullptr;
        // A refused effect leaves its record empty, and the remaining effects are still tried.
        if (pin::CreateEffect(device.device, d, &effect) != pin::kOk)
            continue;
        // The handle is stored before the device is prepared, so that ReleaseEffects can free it
        // even if preparation fails and the record never becomes active.
        record.effect = effect;
        record.device = &device;
        if (!PrepareDevice(recordPort))
            continue;
        pin::DownloadEffect(effect);
        // The jolt is only downloaded here and is started once for each hit by the update. The
        // other effects run without end from now on, and the update shapes them by changing their
        // parameters.
        if (r == kJoltEffect) {
            record.active = true;
        } else if (pin::StartEffect(effect, pin::kInfinite) == pin::kOk) {
            record.active = true;
        }
        if (record.active)
            g.ffbEffectsExist = true;
    }

    // These are divided by a speed in each update to get a period. A multiplier of 2 gives
    // 3141592, and a wheel spinning at 50 then gives a period of 62831.
    b.steerNumerator = kPeriodNumerator / ffb.steerVibeFreqMult.Get();
    b.throttleNumerator = kPeriodNumerator / ffb.throttleVibeFreqMult.Get();
    b.brakeNumerator = kPeriodNumerator / ffb.brakeVibeFreqMult.Get();
    b.rumbleNumerator = kPeriodNumerator / ffb.rumbleStripFreqMult.Get();
    b.rumble = b.rumbleBefore = b.rough = b.roughBefore = false;
    // If the game is paused at this moment, the next update sees the difference and pauses the
    // devices again.
    b.paused = false;
}

// Unloads each effect from its device before dropping the handle, then resets the whole record.
// Since the reset clears handle and active flag, a second call finds nothing to release and the
// update finds nothing to play.
void HWInput::ReleaseEffects()
{
    InputGlobals& g = G();
    g.ffbEffectsExist = false;
    for (FFBEffect& record : g.ffb.records) {
        if (record.effect) {
            pin::UnloadEffect(record.effect);
            pin::ReleaseEffect(record.effect);
        }
        record = FFBEffect{};
    }
}

// Hits within a frame add up as vectors, so opposite forces cancel. UpdateForceFeedback plays the
// summed force as one jolt and then clears it.
void HWInput::AddJolt(const double force[3], const double torque[3])
{
    FFBBlock& b = B();
    for (int i = 0; i < 3; ++i) {
        b.joltForce[i] += force[i];
        b.joltTorque[i] += torque[i];
    }
}

// Reads the sums without consuming them. The update zeroes the force, so a caller that wants the
// hits of this frame must ask before it runs.
void HWInput::GetPendingJolt(double force[3], double torque[3])
{
    const FFBBlock& b = B();
    for (int i = 0; i < 3; ++i) {
        force[i] = b.joltForce[i];
        torque[i] = b.joltTorque[i];
    }
}

// Tells whether a connected controller is capable of forces, which does not mean that effects were
// created; ffbEffectsExist records that.
bool HWInput::HasForceFeedbackDevice()
{
    for (const InputDevice& slot : G().slots) {
        if (HasForceFeedback(slot))
            return true;
    }
    return false;
}

namespace {

// Surface codes under the wheels.
constexpr int32_t kGripSurfaceA = 23, kGripSurfaceB = 24;
// Rough ground is felt only in the pad layout; on a wheel the flag does not switch the rumble
// effect on.
constexpr int32_t kRoughSurfaceA = 26, kRoughSurfaceB = 27;
constexpr int32_t kRumbleStripSurface = 28;
// Sideways pull by wheel on the strip. Both front wheels together cancel to 0, while wheels 0 and
// 2 together give 1.25.
constexpr float kRumbleSide[4] = {1.0f, -1.0f, 0.25f, -0.25f};
constexpr float kBaseGrip = 0.2f;
// The period stored with a magnitude of 0 when a vibration is off.
constexpr uint32_t kOffPeriod = 1000000;
// Slower vibrations than this are dropped for steering, brake and rumble strips, which keeps
// near-zero wheel speeds from producing huge periods.
constexpr uint32_t kLongestPeriod = 2000000;
constexpr float kPadIdleSpeed = 400.0f, kPadSpeedRange = 1450.0f;
constexpr float kPadSpeedScale = 300.0f;
constexpr float kPadJoltScale = 40000.0f;

// The steering force survives restarts.
float gSmoothedSteer = 0.0f;

// A threshold setting below 1 sends every change.
int32_t Threshold(float setting) { return static_cast<int32_t>(setting) * pin::kFullScale; }

// The clamp happens in double before the cast, because converting a number too large for an
// int32_t is undefined.
int32_t ClampLevel(double value)
{
    return static_cast<int32_t>(std::clamp(value, -static_cast<double>(pin::kFullScale), static_cast<double>(pin::kFullScale)));
}

void Send(FFBEffect& record, uint32_t flags) { pin::SetEffectParameters(record.effect, record.desc, flags); }

void Store(pin::EffectPeriodic& p, uint32_t magnitude, uint32_t period, int32_t offset)
{
    p.magnitude = magnitude;
    p.period = period;
    p.offset = offset;
}

// The send rule of the engine, brake and rumble vibrations.
bool VibrationDue(const pin::EffectPeriodic& stored, uint32_t period, uint32_t magnitude, float setting, bool paused)
{
    // The periods are unsigned, so they are widened to signed 64 bits before subtracting;
    // otherwise a shorter new period would wrap to a huge difference. A change of magnitude alone
    // is not sent unless it falls to 0, so that a vibration always ends promptly.
    const int64_t threshold = Threshold(setting);
    return setting == 0.0f || paused ||
           std::llabs(static_cast<int64_t>(stored.period) - static_cast<int64_t>(period)) > threshold ||
           (magnitude == 0 && stored.magnitude != 0);
}

} // namespace

// Runs once per frame: it follows the pause state, reads the viewed car, then works out new
// parameters for each active record. Values are kept in the record's description as last sent, and
// most effects compare against them to avoid needless traffic to the device.
void HWInput::UpdateForceFeedback()
{
    InputGlobals& g = G();
    FFBBlock& b = g.ffb;
    const bool gamePaused = gGame.IsPaused();
    if (gamePaused && !b.paused) {
        // The same device can stand in several entries when axes are shared, and then gets the
        // call more than once.
        for (InputDevice* device : b.devices) {
            if (device && device->device)
                pin::PauseEffects(device->device);
        }
        // The flag makes the pause a single transition. Resuming also waits for the menu to close,
        // so leaving the paused state inside a menu does not bring the forces back.
        b.paused = true;
    } else if (!gamePaused && b.paused && !Options::IsMenuActive()) {
        for (InputDevice* device : b.devices) {
            if (device && device->device)
                pin::ContinueEffects(device->device);
        }
        b.paused = false;
    }

    const ControlSet* set = GetCurrentControlSet();
    Slot* viewed = gDynMan.GetViewedSlot();
    if (!set || !viewed) {
        // Hits are dropped when there is no control set or viewed car, so that they do not play
        // late in a following frame.
        std::fill(std::begin(b.joltForce), std::end(b.joltForce), 0.0);
        return;
    }
    const FFBSettings& ffb = set->ffb;
    const bool paused = b.paused;
    const bool pad = ffb.rumblePad.Get();
    Vehicle& car = viewed->GetVehicle();
    const DetailedModelShare& share = car.GetDetailedModelShare();
    const HDVehicle::Record& hd = HDVehicle::Get();
    const Slot* player = gDynMan.GetPlayerSlot();
    const bool playerDrives = player && player->GetVehicle().GetController() == kControllerLocalPlayer;

    float spin[4];
    for (int w = 0; w < 4; ++w)
        spin[w] = car.GetWheel(w).spinSpeed;
    // The front wheel speed comes from wheel 1, from wheel 0 if wheel 1 is gone, and is 0 if both
    // are. A zero turns off the steering vibration and the rumble strip and keeps them from
    // dividing by it.
    const float W = share.wheelAttached[1] ? std::fabs(spin[1]) : share.wheelAttached[0] ? std::fabs(spin[0]) : 0.0f;
    const float B = std::max(std::fabs(spin[2]), std::fabs(spin[3]));
    // Counts as assisted unless the player is driving the viewed car without steering help.
    // Assisted driving gives no forces from the road unless the control set asks for the steering
    // to be mimicked.
    const bool assisted = viewed != player || !playerDrives || hd.steeringAssisted != 0;
    const bool mimic = set->mimicSteering.Get();
    const bool driverFeels = !assisted || mimic;

    float grip = kBaseGrip;
    float side = 0.0f;
    b.surfaceSum = 0;
    b.rumble = b.rough = false;
    for (int w = 0; w < 4; ++w) {
        const int32_t code = share.wheelSurface[w];
        b.surfaceSum += code;
        // Only the front wheels add to the grip share. With a factor of 0.4 and both on such a
        // surface it becomes 0.2 + 0.4 + 0.4 = 1.0, before the weight below.
        if (w < 2 && (code == kGripSurfaceA || code == kGripSurfaceB))
            grip += ffb.steerForceGripFactor.Get();
        if (code == kRoughSurfaceA || code == kRoughSurfaceB)
            b.rough = true;
        if (code == kRumbleStripSurface) {
            b.rumble = true;
            side += kRumbleSide[w];
        }
    }
    if (!driverFeels)
        b.rumble = b.rough = false;
    grip *= ffb.steerForceGripWeight.Get();

    const float engine = car.GetEngineSpeed();
    const float brakeInput = car.GetBrake();

    for (int r = 0; r < kEffectRecords; ++r) {
        FFBEffect& record = b.records[r];
        if (!record.active || !record.effect)
            continue;
        pin::EffectPeriodic& stored = record.desc.periodic;
        switch (r) {
        case kSteerEffect: {
            float force = 0.0f;
            const float inputMax = ffb.steerForceInputMax.Get();
            const float exponent = ffb.steerForceExponent.Get();
            if (inputMax != 0.0f && exponent != 0.0f) {
                if (assisted) {
                    if (mimic) {
                        // The car's steering and the player's wheel are both mapped to 0..1 with
                        // 0.5 as centre, and the force follows the gap. Steering of 0.25 has root
                        // 0.5 and maps to 0.75; a centred wheel is 0.5, so the result is minus
                        // half of full scale before the limit of 5000.
                        const float s = car.GetSteering();
                        const float shaped = std::copysign(std::sqrt(std::fabs(s)), s);
                        const float v = (shaped + 1.0f) / 2.0f;
                        const float left = g.controls[kCtlSteerLeft].analogValue;
                        const float w = left > 0.0f ? (1.0f - left) / 2.0f
                                                    : g.controls[kCtlSteerRight].analogValue / 2.0f + 0.5f;
                        force = std::clamp((w - v) * 2.0f * pin::kFullScale, -5000.0f, 5000.0f);
                        if (inputMax < 0.0f)
                            force = -force;
                    }
                } else {
                    // A missing wheel counts as 0 but the sum is still halved, so losing one front
                    // wheel lowers the average.
                    const float t = 0.5f * static_cast<float>((share.wheelAttached[0] ? hd.wheels[0].feedbackGrip : 0.0) +
                                                              (share.wheelAttached[1] ? hd.wheels[1].feedbackGrip : 0.0));
                    const float gripTerm = (1.2f - t) * grip;
                    // Blends between 1 and the grip of the tyres. With a grip share of 1, an
                    // average of 1 gives 0.2 + 0.8 = 1, while an average of 0.7 gives 0.35 + 0.5 =
                    // 0.85, so the wheel goes lighter as the tyres let go. A share of 0 gives 1
                    // whatever the tyres do.
                    const float m = t * gripTerm + (1.0f - gripTerm);
                    const float f =
                        static_cast<float>(hd.steeringColumnForce * hd.steeringColumnArm) / inputMax * m;
                    // The exponent works on the size alone and the sign is put back afterwards,
                    // reversed. For f = -0.25 and an exponent of 0.5 the shaped force is +0.5. The
                    // two common exponents avoid the call to pow.
                    const float magnitude = exponent == 0.5f ? std::sqrt(std::fabs(f))
                                            : exponent == 2.0f ? f * f
                                                               : std::pow(std::fabs(f), exponent);
                    const float shaped = f > 0.0f ? -magnitude : f < 0.0f ? magnitude : 0.0f;
                    const float M = m * shaped * ffb.steerForceOutputMax.Get();
                    const float L = ffb.steerForceAverageWeight.Get();
                    // Moves a fraction L of the way to the new force in each update: with 0.1, a
                    // step from 0 to 1 gives 0.1, then 0.19. The stored value is not clamped, so a
                    // force beyond full scale needs longer to fade.
                    gSmoothedSteer = L * M + (1.0f - L) * gSmoothedSteer;
                    force = std::clamp(gSmoothedSteer, -1.0f, 1.0f) * pin::kFullScale;
                }
            }
            uint32_t period = kOffPeriod;
            uint32_t magnitude = 0;
            if (W != 0.0f && ffb.steerVibeFreqMult.Get() != 0.0f && ffb.effectsLevel.GetNumber() >= 4 && driverFeels) {
                const int64_t p = static_cast<int64_t>(b.steerNumerator / W);
                if (p >= 1 && p <= kLongestPeriod) {
                    period = static_cast<uint32_t>(p);
                    magnitude = static_cast<uint32_t>(ClampLevel(
                        std::max(0.0, W * ffb.steerVibeSlope.Get() + ffb.steerVibeZeroMagnitude.Get() * 10000.0)));
                }
            }
            const float threshold = static_cast<float>(Threshold(ffb.steerUpdateThresh.Get()));
            const bool changed = std::fabs(static_cast<float>(stored.offset) - force) > threshold ||
                                 std::fabs(static_cast<float>(stored.period) - static_cast<float>(period)) > threshold ||
                                 (magnitude == 0 && stored.magnitude != 0);
            // With nobody to feel the steering, or while the car asks for a hold, the effect is
            // silenced. The comparison with the silent values means they are sent once and not in
            // each frame.
            if (!playerDrives || hd.steeringEffectHold != 0) {
                if (stored.magnitude != 0 || stored.period != 1 || stored.offset != 0) {
                    Store(stored, 0, 1, 0);
                    Send(record, pin::kParamTypeSpecific | pin::kParamNoRestart);
                }
                break;
            }
            if (changed || ffb.steerUpdateThresh.Get() == 0.0f) {
                if (paused)
                    Store(stored, 0, 1, 0);
                else
                    Store(stored, magnitude, period, static_cast<int32_t>(force));
                Send(record, pin::kParamTypeSpecific | pin::kParamNoRestart);
            } else if (paused) {
                Store(stored, 0, 1, 0);
                Send(record, pin::kParamTypeSpecific | pin::kParamNoRestart);
            }
            break;
        }
        case kThrottleEffect: {
            const FFBEffect& brakeRecord = b.records[kBrakeEffect];
            // The brake vibration has priority: while braking with turning rear wheels, the engine
            // vibration goes silent if both would play on the same axis of the same device.
            const bool brakeShares = brakeInput != 0.0f && B != 0.0f && brakeRecord.effect &&
                                     brakeRecord.device == record.device &&
                                     brakeRecord.desc.axes[0] == record.desc.axes[0];
            uint32_t magnitude = 0, period = kOffPeriod;
            int32_t offset = 0;
            if (!(engine <= 0.0f || paused || !driverFeels || brakeShares)) {
                if (pad) {
                    // Engine speed becomes a level from 0 at 400 upwards; 1125 gives 725 / 1450,
                    // so 5000. The level is also stored as the period because VibrationDue does
                    // not look at the offset, and the change of period is what gets a new offset
                    // sent.
                    const int32_t P = std::max(0, static_cast<int32_t>((engine - kPadIdleSpeed) / kPadSpeedRange * 10000.0f));
                    offset = ClampLevel(ffb.throttleVibeZeroMagnitude.Get() * static_cast<float>(P));
                    period = static_cast<uint32_t>(P);
                } else {
                    const int64_t p = static_cast<int64_t>(std::fabs(b.throttleNumerator / engine));
                    if (p != 0 && p <= kOffPeriod) {
                        period = static_cast<uint32_t>(p);
                        magnitude = static_cast<uint32_t>(ClampLevel(std::max(
                            0.0, engine * ffb.throttleVibeSlope.Get() + ffb.throttleVibeZeroMagnitude.Get() * 10000.0)));
                    }
                }
            }
            if (VibrationDue(stored, period, magnitude, ffb.throttleVibeUpdateThresh.Get(), paused)) {
                Store(stored, magnitude, period, offset);
                Send(record, pin::kParamTypeSpecific | pin::kParamNoRestart);
            }
            break;
        }
        case kBrakeEffect: {
            uint32_t magnitude = 0, period = kOffPeriod;
            if (!(brakeInput <= 0.0f || B == 0.0f || paused || !driverFeels)) {
                const int64_t p = static_cast<int64_t>(std::fabs(b.brakeNumerator / B));
                if (p != 0 && p <= kLongestPeriod) {
                    period = static_cast<uint32_t>(p);
                    // The strength grows with the pedal, not with speed. A slope of 0.5, a base of
                    // 0.1 and a pedal at 0.8 give 4000 + 1000 = 5000.
                    magnitude = static_cast<uint32_t>(ClampLevel(
                        std::max(0.0, ffb.brakeVibeSlope.Get() * brakeInput * 10000.0 +
                                          ffb.brakeVibeZeroMagnitude.Get() * 10000.0)));
                }
            }
            if (VibrationDue(stored, period, magnitude, ffb.brakeVibeUpdateThresh.Get(), paused)) {
                Store(stored, magnitude, period, 0);
                Send(record, pin::kParamTypeSpecific | pin::kParamNoRestart);
            }
            break;
        }
        case kJoltEffect: {
            if (assisted || paused)
                break;
            // On a pad, a change in the sum of the surface codes adds a bump that grows with
            // speed: a wheel speed of 150 adds 20000. The first reading is only remembered, as a
            // previous sum of 0 means there is nothing to compare with.
            if (pad && b.surfaceSum != b.surfaceSumBefore) {
                const int32_t before = b.surfaceSumBefore;
                b.surfaceSumBefore = b.surfaceSum;
                if (before != 0)
                    b.joltForce[0] += W / kPadSpeedScale * kPadJoltScale;
            }
            const double* force = b.joltForce;
            if (force[0] == 0.0 && force[1] == 0.0 && force[2] == 0.0)
                break;
            pin::EffectDesc& d = record.desc;
            if (pad && d.axisCount == 2) {
                d.directions[0] = d.directions[1] = 1;
            } else if (d.axisCount == 2) {
                double local[3];
                // The hit is in world axes, so it is turned into the car's frame before its
                // sideways and lengthwise parts become the direction of the two motors.
                HDVehicle::WorldToCarFrame(force, local);
                d.directions[0] = static_cast<int32_t>(local[0]);
                d.directions[1] = static_cast<int32_t>(-local[2]);
            } else {
                d.directions[0] = 1;
            }
            const double length = std::sqrt(force[0] * force[0] + force[1] * force[1] + force[2] * force[2]);
            // A force of length 20000 with a setting of 1 gives 4000, and stronger hits stop at
            // full scale.
            d.constantMagnitude = ClampLevel(length * ffb.joltMagnitude.Get() / 5.0);
            Send(record, pin::kParamTypeSpecific | pin::kParamDirection | pin::kParamNoRestart);
            pin::StartEffect(record.effect, 1);
            break;
        }
        case kRumbleEffect: {
            const bool on = W != 0.0f && (b.rumble || (pad && b.rough)) && driverFeels;
            const bool wasOn = b.rumbleBefore || (pad && b.roughBefore);
            if (on) {
                uint32_t magnitude = 0, period = kOffPeriod;
                float offset = 0.0f;
                if (pad) {
                    const float v = W / kPadSpeedScale;
                    if (b.rumble) {
                        offset = ffb.rumbleStripMagnitude.Get() * v * 10000.0f;
                        period = static_cast<uint32_t>(v * 10000.0f);
                    } else {
                        offset = ffb.rumbleStripMagnitude.Get() * v * 10000.0f * 0.8f;
                        magnitude = static_cast<uint32_t>(std::max(0.0f, offset * 0.75f));
                        period = static_cast<uint32_t>(2.0f * b.rumbleNumerator / W);
                    }
                } else {
                    const int64_t p = static_cast<int64_t>(b.rumbleNumerator / W);
                    if (p <= kLongestPeriod) {
                        period = static_cast<uint32_t>(std::max<int64_t>(p, 0));
                        magnitude = static_cast<uint32_t>(ClampLevel(std::max(0.0f, ffb.rumbleStripMagnitude.Get() * 10000.0f)));
                        // The pull uses the magnitude last stored, not the one computed above, so
                        // it follows one send behind. A stored 5000 with wheel 0 alone on the
                        // strip and a factor of 0.2 pulls with 1000.
                        offset = static_cast<float>(stored.magnitude) * side * ffb.rumbleStripPullFactor.Get();
                    }
                }
                const int32_t clamped = ClampLevel(offset);
                if (!wasOn) {
                    // The effect restarts with what it last played; the new values follow.
                    Send(record, pin::kParamTypeSpecific | pin::kParamStart);
                } else if (VibrationDue(stored, period, magnitude, ffb.rumbleStripUpdateThresh.Get(), paused)) {
                    if (paused)
                        Store(stored, 0, kOffPeriod, 0);
                    else
                        Store(stored, magnitude, period, clamped);
                    Send(record, pin::kParamTypeSpecific | pin::kParamNoRestart);
                }
                b.rumbleBefore = b.rumble;
                b.roughBefore = b.rough;
            } else {
                const bool leaving = pad ? (!b.rumble && !b.rough && wasOn) : (!b.rumble && b.rumbleBefore);
                // Runs once on leaving the surface, since clearing the earlier flags makes the
                // next test fail. The next contact then counts as a fresh start and restarts the
                // stopped effect.
                if (leaving) {
                    b.rumble = b.rumbleBefore = b.rough = b.roughBefore = false;
                    pin::StopEffect(record.effect);
                }
            }
            break;
        }
        default:
            break;
        }
    }
    // Cleared even if the jolt was skipped, so a hit taken while paused or assisted is lost and
    // does not play later.
    std::fill(std::begin(b.joltForce), std::end(b.joltForce), 0.0);
}

} // namespace tarn
