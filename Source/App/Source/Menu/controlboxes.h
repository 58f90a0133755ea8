#pragma once
// The control pages' spin boxes over the current control set. A default set is read-only:
// the first change switches the profile to the set's editable " Custom" copy instead of
// changing anything, and the following presses edit that copy.
#include <cstdint>

#include "App/Source/Menu/optionboxes.h"

namespace tarn {

class ControlSet;

// The control set the profile names; null when none is chosen.
ControlSet* CurrentControlSet();
// True when the set was read-only and the press went to making its custom copy current.
bool SwitchedToCustomControlSet(Options_BaseGizmo* box);

class Options_SpinBoxMouseControl : public Options_SpinBoxToggle {
public:
    // 0 steering, 1 throttle, 2 brakes, 3 gears.
    explicit Options_SpinBoxMouseControl(int32_t kind) : mouseKind(kind) {}
    bool* GetValuePointer() override;
    void StepValue(int direction) override;

private:
    int32_t mouseKind;
};

class Options_SpinBoxHoldGearButton : public Options_SpinBoxToggle {
public:
    bool* GetValuePointer() override;
    void StepValue(int direction) override;
};

// Reversed force feedback: a negative steering input maximum, with the rumble-strip pull
// turned the same way.
class Options_SpinBoxForceFeedbackReverse : public Options_SpinBox {
public:
    Options_SpinBoxForceFeedbackReverse() : Options_SpinBox(0, false) {}
    void StepValue(int direction) override;
    int OnUpdateHook() override;
};

class Options_SpinBoxSpeedSensitivity : public Options_SpinBoxFloat {
public:
    float* GetValuePointer() override;
    void StepValue(int direction) override;
};

class Options_SpinBoxForceFeedbackStrength : public Options_SpinBoxFloat {
public:
    float* GetValuePointer() override;
    void StepValue(int direction) override;
};

// The (controller, axis) of a binding's source code; false for a code that is no axis.
// Controller 0 uses codes 1 to 12 for axes 0 to 5 and 61 to 64 for axes 6 and 7; the
// other controllers use the same codes plus 64 and 138.
bool AxisOfSourceCode(int32_t code, int32_t* controller, int32_t* axis);

// Sensitivity or dead zone of a driving input: the axis's own value when a controller
// axis drives it, else the keyboard's sensitivity (no dead zone for keys).
class Options_SpinBoxInputAxisControl : public Options_SpinBoxFloat {
public:
    // The inputs in the order of their menu types.
    enum InputKind : int32_t {
        kSteeringSensitivity, kSteeringDeadzone, kThrottleSensitivity, kThrottleDeadzone, kBrakeSensitivity,
        kBrakeDeadzone, kClutchSensitivity, kClutchDeadzone, kHandbrakeSensitivity, kHandbrakeDeadzone,
    };

    explicit Options_SpinBoxInputAxisControl(InputKind kind) : inputKind(kind) {}
    float* GetValuePointer() override;
    void StepValue(int direction) override;

private:
    int32_t inputKind;
};

} // namespace tarn
