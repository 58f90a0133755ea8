// The control-set boxes. Each press first passes the read-only guard, so that a default
// set shipped with the game is never changed in place.
#include "App/Source/Menu/controlboxes.h"

#include <cmath>

#include "App/Source/Input/ControlSet.h"
#include "App/Source/Input/ControlSetManager.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Profile/plrfile.h"
#include "Framework/Dictionary.h"

namespace tarn {

// Edits the profile's current ControlSet through spin boxes. The boxes look the set up again on
// every call through CurrentControlSet, because a press may replace it. StepValue first calls
// SwitchedToCustomControlSet: a read-only set is exchanged for its custom copy and the press ends
// there, while an editable one is changed through the pointer from GetValuePointer. Several boxes
// then hand the new values to HWInput.
ControlSet* CurrentControlSet() { return gPlayerFile.controlSet; }

// A true result means the caller must return without changing a value. With no current set it
// returns false, so callers still have to cope with null.
bool SwitchedToCustomControlSet(Options_BaseGizmo* box)
{
    ControlSet* set = CurrentControlSet();
    if (!set || !set->readOnly.Get())
        return false;
    // A null box falls back on the global screens object; without any screens the switch still
    // happens, only without the popup.
    if (Options_Screens* screens = box ? box->GetScreens() : Options_Screens::Get())
        screens->GoToPage("POPUP_CUSTOM_CONTROLSET", false);
    ControlSet* custom = ControlSetManager::Instance().GetCustomCopy(set);
    // The pointer and the stored name change together, so the profile names the set that is in
    // use. A missing copy clears both.
    gPlayerFile.controlSet = custom;
    gPlayerFile[pf::ControlSet].Set(custom ? custom->GetName() : "");
    return true;
}

// ---- Switches ----

bool* Options_SpinBoxMouseControl::GetValuePointer()
{
    ControlSet* set = CurrentControlSet();
    if (!set)
        return nullptr;
    PFData<bool>* fields[] = {&set->mouseSteering, &set->mouseThrottle, &set->mouseBrakes, &set->mouseGears};
    // The array order must match the kinds 0 to 3; any other kind yields null.
    return mouseKind >= 0 && mouseKind < 4 ? fields[mouseKind]->ValueAddress() : nullptr;
}

void Options_SpinBoxMouseControl::StepValue(int direction)
{
    if (SwitchedToCustomControlSet(this))
        return;
    Options_SpinBoxToggle::StepValue(direction);
    // Mouse steering changes which driving aids the difficulty allows.
    if (mouseKind == 0)
        gPlayerFile.ApplyDifficultyPreset(false);
}

bool* Options_SpinBoxHoldGearButton::GetValuePointer()
{
    ControlSet* set = CurrentControlSet();
    return set ? set->gearSelectButtonHold.ValueAddress() : nullptr;
}

void Options_SpinBoxHoldGearButton::StepValue(int direction)
{
    if (SwitchedToCustomControlSet(this))
        return;
    Options_SpinBoxToggle::StepValue(direction);
    // The changed value is passed on to the input system, first the axis settings and then the
    // control set.
    HWInput::ApplyAxisSettings();
    HWInput::ApplyControlSet();
}

// ---- Reversed force feedback ----

void Options_SpinBoxForceFeedbackReverse::StepValue(int)
{
    if (SwitchedToCustomControlSet(this))
        return;
    ControlSet* set = CurrentControlSet();
    if (!set)
        return;
    PFData<float>& inputMax = set->ffb.steerForceInputMax;
    PFData<float>& pull = set->ffb.rumbleStripPullFactor;
    // The sign of the input maximum alone decides, and both values then take the new sign. From -2
    // and 3 a press gives 2 and 3, and the next gives -2 and -3, so they agree even if they
    // started out different.
    const float sign = inputMax.Get() < 0.0f ? 1.0f : -1.0f;
    inputMax.Set(sign * std::fabs(inputMax.Get()));
    pull.Set(sign * std::fabs(pull.Get()));
    // Outside the menu only the stored values change.
    if (Options::IsMenuActive()) {
        // A running session's input picks up the new direction only when restarted.
        HWInput::Post();
        HWInput::Setup();
        HWInput::Init();
        HWInput::Restart();
    }
}

int Options_SpinBoxForceFeedbackReverse::OnUpdateHook()
{
    // The text is derived from the stored sign on each update, so it also follows a switch to
    // another control set.
    const ControlSet* set = CurrentControlSet();
    SetText(Dictionary::Translate(set && set->ffb.steerForceInputMax.Get() < 0.0f ? "ON" : "OFF"));
    return 0;
}

// ---- Percentages of the set ----

float* Options_SpinBoxSpeedSensitivity::GetValuePointer()
{
    ControlSet* set = CurrentControlSet();
    return set ? set->speedSensitiveSteering.ValueAddress() : nullptr;
}

void Options_SpinBoxSpeedSensitivity::StepValue(int direction)
{
    if (SwitchedToCustomControlSet(this))
        return;
    Options_SpinBoxFloat::StepValue(direction);
    HWInput::ApplyAxisSettings();
    HWInput::ApplyControlSet();
}

float* Options_SpinBoxForceFeedbackStrength::GetValuePointer()
{
    ControlSet* set = CurrentControlSet();
    return set ? set->ffb.gain.ValueAddress() : nullptr;
}

void Options_SpinBoxForceFeedbackStrength::StepValue(int direction)
{
    if (SwitchedToCustomControlSet(this))
        return;
    Options_SpinBoxFloat::StepValue(direction);
}

// ---- Axis sensitivity and dead zone ----

bool AxisOfSourceCode(int32_t code, int32_t* controller, int32_t* axis)
{
    // With these offsets the ranges of the three ports do not overlap, so a code matches at most
    // one. Code 67 fails for port 0, but is local code 3 on port 1, hence axis 1.
    static constexpr int32_t kOffsets[] = {0, 64, 138};
    for (int32_t port = 0; port < 3; ++port) {
        const int32_t local = code - kOffsets[port];
        int32_t found = -1;
        // Two neighbouring codes share an axis: 1 and 2 give axis 0, 11 and 12 give axis 5, and 63
        // and 64 give axis 7.
        if (local >= 1 && local <= 12)
            found = (local - 1) / 2;
        else if (local >= 61 && local <= 64)
            found = 6 + (local - 61) / 2;
        if (found >= 0) {
            *controller = port;
            *axis = found;
            return true;
        }
    }
    return false;
}

// Besides finding the value, this sets the box's limits and may enable or disable it, so the box
// follows the binding when an input moves between keyboard and controller.
float* Options_SpinBoxInputAxisControl::GetValuePointer()
{
    ControlSet* set = CurrentControlSet();
    if (!set)
        return nullptr;
    // Control numbers of steering, throttle, brake, clutch and handbrake.
    static constexpr int kControls[] = {2, 0, 1, 7, 42};
    // The kinds alternate between sensitivity and dead zone: kind 5 gives input 2, the brake, with
    // deadZone true. The order of InputKind must keep this pattern.
    const int input = inputKind / 2;
    const bool deadZone = inputKind % 2 == 1;
    const PFController& binding = set->controls[kControls[input]];
    maximum = 1.0f;
    int32_t controller = 0, axis = 0;
    // Device 0 takes the keyboard path, as does a controller code that is not an axis, such as a
    // button.
    if (binding.device != 0 && AxisOfSourceCode(binding.code, &controller, &axis)) {
        minimum = 0.0f;
        SetDisabled(false);
        return set->axis[controller][axis][deadZone ? kAxisDeadZone : kAxisSensitivity].ValueAddress();
    }
    // Keyboard sensitivity cannot go down to 0, unlike the values of a controller axis.
    minimum = 0.1f;
    PFData<float>* keyboard[] = {&set->keyboardSteering, &set->keyboardThrottle, &set->keyboardBrake,
                                 &set->keyboardClutch};
    // The keyboard table has four entries, so the handbrake, input 4, has no value here and ends
    // up disabled, as does every dead zone.
    if (!deadZone && input < 4)
        return keyboard[input]->ValueAddress();
    SetDisabled(true);
    return nullptr;
}

void Options_SpinBoxInputAxisControl::StepValue(int direction)
{
    if (SwitchedToCustomControlSet(this))
        return;
    // The base step works on the pointer from GetValuePointer, which picks the axis or keyboard
    // value and its limits; the input system then receives the result.
    Options_SpinBoxFloat::StepValue(direction);
    HWInput::ApplyAxisSettings();
    HWInput::ApplyControlSet();
}

} // namespace tarn
