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

ControlSet* CurrentControlSet() { return gPlayerFile.controlSet; }

bool SwitchedToCustomControlSet(Options_BaseGizmo* box)
{
    ControlSet* set = CurrentControlSet();
    if (!set || !set->readOnly.Get())
        return false;
    if (Options_Screens* screens = box ? box->GetScreens() : Options_Screens::Get())
        screens->GoToPage("POPUP_CUSTOM_CONTROLSET", false);
    ControlSet* custom = ControlSetManager::Instance().GetCustomCopy(set);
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
    const float sign = inputMax.Get() < 0.0f ? 1.0f : -1.0f;
    inputMax.Set(sign * std::fabs(inputMax.Get()));
    pull.Set(sign * std::fabs(pull.Get()));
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

} // namespace tarn
