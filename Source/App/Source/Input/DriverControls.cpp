// The driving inputs of the player's car: keys and buttons ramp the pedals and the
// steering at the control set's rates, so that a key press becomes a smooth movement;
// analogue axes pass through, with an optional rate limit on the steering.
#include <algorithm>
#include <cmath>

#include "App/Source/Input/ControlSet.h"
#include "App/Source/Input/InputState.h"

namespace tarn {

using namespace input_detail;
using enum pf::ControlIndex;

namespace {

// The control set's keyboard rates are tenths of a unit per second.
constexpr float kRateScale = 10.0f;
// Releasing the throttle while braking lowers it this much faster.
constexpr float kThrottleDropWhileBraking = 1.5f;
// Turning back through the centre runs this much faster.
constexpr float kSteerReturnFactor = 3.0f;
constexpr float kAnalogDeadTarget = 0.001f;
constexpr float kSectorLimits[2] = {0.2f, 0.6f};

float Ramp(float value, bool up, float step)
{
    return up ? std::min(1.0f, value + step) : std::max(0.0f, value - step);
}

// Nothing sets the slot flag that holds the clutch for the pit-lane assistance, so the
// hold never applies.
bool ClutchHeldByAssistance() { return false; }

} // namespace

bool HWInput::AreGearControlsBound() { return G().gearControlsBound; }

void HWInput::GetDriverControls(float dt, float* steeringOut, float* throttleOut, float* brakeOut,
                                float* handbrakeOut, float* clutchOut, int32_t* gearOut)
{
    InputGlobals& g = G();
    const ControlSet* set = GetCurrentControlSet();
    const ControlState* c = g.controls;
    const float keyboardThrottle = set ? set->keyboardThrottle.Get() : 0.5f;
    const float keyboardBrake = set ? set->keyboardBrake.Get() : 0.5f;
    const float keyboardSteering = set ? set->keyboardSteering.Get() : 0.2f;
    const float keyboardClutch = set ? set->keyboardClutch.Get() : 0.2f;
    const bool mouseThrottle = set && set->mouseThrottle.Get();
    const bool mouseBrakes = set && set->mouseBrakes.Get();
    const bool mouseSteering = set && set->mouseSteering.Get();

    // Throttle.
    if (!mouseThrottle && c[kCtlAccelerate].kind == ControlState::kAnalog) {
        g.throttle = c[kCtlAccelerate].analogValue;
    } else {
        const bool down = mouseThrottle ? g.mouse.buttons[0] != 0 : c[kCtlAccelerate].digitalValue != 0;
        float step = dt * keyboardThrottle * kRateScale;
        if (!down && c[kCtlBrake].digitalValue)
            step *= kThrottleDropWhileBraking;
        g.throttle = Ramp(g.throttle, down, step);
    }

    // Brake.
    if (!mouseBrakes && c[kCtlBrake].kind == ControlState::kAnalog) {
        g.brake = c[kCtlBrake].analogValue;
    } else {
        const bool down = mouseBrakes ? g.mouse.buttons[2] != 0 : c[kCtlBrake].digitalValue != 0;
        g.brake = Ramp(g.brake, down, dt * keyboardBrake * kRateScale);
    }

    // Handbrake.
    if (c[kCtlHandbrake].kind == ControlState::kAnalog)
        g.handbrake = c[kCtlHandbrake].analogValue;
    else
        g.handbrake = Ramp(g.handbrake, c[kCtlHandbrake].digitalValue != 0, dt * keyboardBrake * kRateScale);

    // Steering.
    if (mouseSteering) {
        g.steering = std::clamp(static_cast<float>(g.mouse.dx) * g.mouse.scaleX, -1.0f, 1.0f);
    } else if (c[kCtlSteerLeft].kind == ControlState::kAnalog && c[kCtlSteerRight].kind == ControlState::kAnalog) {
        float target = 0.0f;
        if (c[kCtlSteerLeft].analogValue > kAnalogDeadTarget)
            target = -c[kCtlSteerLeft].analogValue;
        else if (c[kCtlSteerRight].analogValue > kAnalogDeadTarget)
            target = c[kCtlSteerRight].analogValue;
        const float sectors[3] = {set ? set->analogSector[0].Get() : 0.0f, set ? set->analogSector[1].Get() : 0.0f,
                                  set ? set->analogSector[2].Get() : 0.0f};
        if ((sectors[0] == 0.0f && sectors[1] == 0.0f && sectors[2] == 0.0f) || target == 0.0f) {
            g.steering = target;
        } else {
            const float magnitude = std::fabs(g.steering);
            const int sector = magnitude < kSectorLimits[0] ? 0 : (magnitude < kSectorLimits[1] ? 1 : 2);
            const float rate = sectors[sector];
            const float side = target < 0.0f ? -1.0f : 1.0f;
            if (rate > 0.0f) {
                float steering = g.steering + side * rate * dt;
                if (std::fabs(target) < magnitude && steering * side > 0.0f)
                    steering = target;
                g.steering = std::clamp(steering, -1.0f, 1.0f);
            } else {
                // A sector without a rate jumps to its end (the last one to the target).
                g.steering = sector < 2 ? side * kSectorLimits[sector] : target;
            }
        }
    } else {
        const float step = dt * keyboardSteering * kRateScale;
        const bool left = c[kCtlSteerLeft].digitalValue != 0;
        const bool right = c[kCtlSteerRight].digitalValue != 0;
        if (right && !left) {
            if (g.steering < 0.0f)
                g.steering += kSteerReturnFactor * step;
            g.steering = std::min(1.0f, g.steering + step);
        } else if (left && !right) {
            if (g.steering > 0.0f)
                g.steering -= kSteerReturnFactor * step;
            g.steering = std::max(-1.0f, g.steering - step);
        } else if (g.steering > 0.0f) {
            g.steering = std::max(0.0f, g.steering - step);
        } else {
            g.steering = std::min(0.0f, g.steering + step);
        }
    }

    // Gear request: the highest gear pressed.
    if (g.gearControlsBound) {
        int32_t request = -2;
        for (int gear = 6; gear >= 1 && request == -2; --gear) {
            if (c[kCtlReverseGear + gear].digitalValue)
                request = gear;
        }
        if (request == -2 && c[kCtlReverseGear].digitalValue)
            request = -1;
        if (request == -2 && set && set->gearSelectButtonHold.Get())
            request = 0;
        g.gear = request;
    }

    // Clutch.
    const bool clutchPressed = c[kCtlClutchIn].digitalValue != 0;
    if (c[kCtlClutchIn].kind == ControlState::kAnalog) {
        if (!ClutchHeldByAssistance())
            g.clutch = c[kCtlClutchIn].analogValue;
    } else if (clutchPressed) {
        if (!ClutchHeldByAssistance())
            g.clutch = 1.0f;
    } else {
        g.clutch = std::max(0.0f, g.clutch - dt * keyboardClutch * kRateScale);
    }

    if (steeringOut)
        *steeringOut = g.steering;
    if (throttleOut)
        *throttleOut = g.throttle;
    if (brakeOut)
        *brakeOut = g.brake;
    if (handbrakeOut)
        *handbrakeOut = g.handbrake;
    if (clutchOut)
        *clutchOut = g.clutch;
    if (gearOut)
        *gearOut = g.gear;
}

void HWInput::SetFilteredSteering(float steering)
{
    // A steering that is not a number would stay in the filter for good.
    G().steering = std::isfinite(steering) ? std::clamp(steering, -1.0f, 1.0f) : 0.0f;
}

float HWInput::GetFilteredSteering() { return G().steering; }

} // namespace tarn
