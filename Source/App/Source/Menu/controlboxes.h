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

} // namespace tarn
