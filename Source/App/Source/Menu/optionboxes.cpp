// The driving, view and sound option boxes. Every press writes the profile at once; the
// per-frame refresh re-reads it and redraws the text only when what is shown changed.
#include "App/Source/Menu/optionboxes.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "App/Source/Frame/game.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Sound/beep.h"
#include "App/Source/Sound/sound.h"
#include "Framework/Dictionary.h"

namespace tarn {

namespace {

// The one difficulty at which RealismLocked leaves the options free in every mode.
constexpr int32_t kOptionFreeDifficulty = 3;
constexpr int32_t kOptionSessionRunning = 5;

const char* OptionboxesOnOffText(bool on) { return Dictionary::Translate(on ? "ON" : "OFF"); }

} // namespace

bool RealismLocked()
{
    // Locks in race weekend, championship and time trial unless the difficulty is the free one: a
    // championship at difficulty 2 is locked, at 3 it isn't. Other modes are not locked at any
    // difficulty.
    const int mode = gPlayerFile.GetGameMode();
    return (mode == kModeRaceWeekend || mode == kModeChampionship || mode == kModeTimeTrial) &&
           gPlayerFile.GetDifficulty() != kOptionFreeDifficulty;
}

int32_t CurrentGameState() { return gGame.GetState(); }

// ---- Options_SpinBoxToggle ----

void Options_SpinBoxToggle::StepValue(int)
{
    // The direction is ignored, as both ways flip a two-state value. The text isn't touched here;
    // the next update sees that the value differs from shownValue and redraws it.
    bool* value = GetValuePointer();
    if (!value || disabled)
        return;
    *value = !*value;
}

void Options_SpinBoxToggle::ShowValue(bool on)
{
    SetText(OptionboxesOnOffText(on));
    shownValue = on ? 1 : 0;
}

void Options_SpinBoxToggle::OnPageEnter()
{
    Options_SpinBox::OnPageEnter();
    // Drawn without comparing to shownValue, so the text is right on page entry even if the value
    // hasn't changed since it was last shown.
    if (const bool* value = GetValuePointer())
        ShowValue(*value);
}

int Options_SpinBoxToggle::OnUpdateHook()
{
    RefreshText();
    return 0;
}

void Options_SpinBoxToggle::RefreshText()
{
    const bool* value = GetValuePointer();
    if (value && (*value ? 1 : 0) != shownValue)
        ShowValue(*value);
}

bool* Options_ProfileToggle::GetValuePointer() { return gPlayerFile[field].ValueAddress(); }

bool* Options_SpinBoxFullCourseYellow::GetValuePointer()
{
    return gPlayerFile.Working(pf::FullCourseYellows).ValueAddress();
}

void Options_SpinBoxFullCourseYellow::RefreshText()
{
    // Evaluated on every refresh, so a change of mode or difficulty locks or frees the box while
    // its page is open.
    SetDisabled(RealismLocked());
    Options_SpinBoxToggle::RefreshText();
}

bool* Options_SpinBoxAudioMusicInCar::GetValuePointer()
{
    // Arcade and simulation keep separate settings. The pointer is asked for anew at each use and
    // must not be kept, or a change of mode would leave the box editing the other mode's value.
    return gPlayerFile[pf::ArcadeMode].Get() ? gPlayerFile[pf::MusicOnTrackArcade].ValueAddress()
                                              : gPlayerFile[pf::MusicOnTrackSim].ValueAddress();
}

void Options_SpinBoxGraphOptRealSeatPositions::RefreshText()
{
    if (Options::IsMenuActive() && gPlayerFile.GetGameMode() == kModeMultiplayer &&
        gPlayerFile[pf::ForceCockpitView].Get() != 0) {
        // A multiplayer game that forces the cockpit view also forces real seat positions on. This
        // comes before the base refresh, so the box shows ON in the same pass.
        gPlayerFile[pf::RealSeatPositions].SetClamped(1);
        SetDisabled(true);
    }
    Options_SpinBoxToggle::RefreshText();
}

// ---- Options_SpinBoxFloat ----

int Options_SpinBoxFloat::OnPress()
{
    coarseStep = 0;
    return Options_SpinBox::OnPress();
}

int Options_SpinBoxFloat::OnRightPress()
{
    // Calls the base press directly. Going through this class's own OnPress would reset coarseStep
    // to 0 and lose the larger step.
    coarseStep = 1;
    return Options_SpinBox::OnPress();
}

void Options_SpinBoxFloat::StepValue(int direction)
{
    float* value = GetValuePointer();
    if (!value)
        return;
    // A right press moves ten points, a left press one. A direction of 1 goes up, anything else
    // down, and the result stops at the limit: with a maximum of 1, a coarse step from 0.95 ends
    // at 1.
    const float step = coarseStep ? 0.1f : 0.01f;
    if (direction == 1) {
        *value += step;
        if (*value > maximum)
            *value = maximum;
    } else {
        *value -= step;
        if (*value < minimum)
            *value = minimum;
    }
}

int Options_SpinBoxFloat::OnUpdateHook()
{
    RefreshText();
    return 0;
}

void Options_SpinBoxFloat::ShowPercent(int percent)
{
    char text[32];
    std::snprintf(text, sizeof text, "%d%%", percent);
    SetText(text);
    shownPercent = percent;
}

void Options_SpinBoxFloat::RefreshText()
{
    const float* value = GetValuePointer();
    if (!value)
        return;
    // The cast drops the fraction, so 0.505 shows as 50%. Comparing whole percents avoids a redraw
    // when the value moves by less than what is shown.
    const int percent = static_cast<int>(*value * 100.0f);
    if (percent != shownPercent)
        ShowPercent(percent);
}

float* Options_ProfilePercent::GetValuePointer() { return gPlayerFile[field].ValueAddress(); }

void Options_SpinBoxAudioMasterVolume::RefreshText()
{
    // Done on every refresh and not just when the percent text changes, so the sound follows the
    // profile even if the value was changed elsewhere. Without a sound system the text is still
    // refreshed.
    if (beepSoundSystem::beepObject* system = Sound::GetSystem())
        system->SetMasterVolume(gPlayerFile[pf::MasterVolume].Get());
    Options_ProfilePercent::RefreshText();
}

void Options_SpinBoxAudioMusicVolume::RefreshText()
{
    Sound::SetMusicVolume(gPlayerFile[pf::MusicVolume].Get());
    Options_ProfilePercent::RefreshText();
}

// ---- Options_SpinBoxAudioTireVolume ----

void Options_SpinBoxAudioTireVolume::OnPageEnter()
{
    // Loads the copy that RefreshText later writes back. It has to run before the first refresh,
    // or that refresh would overwrite the profile with whatever the copy held.
    if (PFData<float>* setting = GetSettingPointer())
        workingCopy = setting->Get();
}

void Options_SpinBoxAudioTireVolume::RefreshText()
{
    // Rounded, unlike the other percentages: the multipliers are stored with a fraction
    // that would otherwise show one percent short.
    ShowPercent(static_cast<int>(workingCopy * 100.0f + 0.5f));
    // Written back on every refresh, so while the page is updating the copy wins over a change
    // made to the setting elsewhere.
    if (PFData<float>* setting = GetSettingPointer())
        setting->Set(workingCopy);
}

PFData<float>* Options_SpinBoxAudioScrubVolume::GetSettingPointer() { return &gPlayerFile[pf::VehicleScrubbingVolMult]; }
PFData<float>* Options_SpinBoxAudioSkidVolume::GetSettingPointer() { return &gPlayerFile[pf::VehicleSkiddingVolMult]; }
PFData<float>* Options_SpinBoxAudioRoadVolume::GetSettingPointer() { return &gPlayerFile[pf::VehicleRoadnoiseVolMult]; }

// ---- View multipliers ----

void Options_ViewMultiplierSpinBox::StepValue(int direction)
{
    // The limits come from the profile setting itself. The step is 0.01 of the raw value, not of
    // the percentage: with a default of 2, going from 2.00 to 2.01 still shows 100%.
    PFData<float>& setting = gPlayerFile[field];
    float* value = setting.ValueAddress();
    if (direction == 1) {
        *value += 0.01f;
        if (setting.GetMax() < *value)
            *value = setting.GetMax();
    } else {
        *value -= 0.01f;
        if (setting.GetMin() > *value)
            *value = setting.GetMin();
    }
    RefreshText();
}

int Options_ViewMultiplierSpinBox::OnUpdateHook()
{
    RefreshText();
    return 0;
}

std::string Options_ViewMultiplierSpinBox::PercentText(int percent)
{
    // A precision of 0 prints no digit for zero; not every C library agrees, so the case
    // is spelled out.
    return percent == 0 ? std::string("%") : std::to_string(percent) + "%";
}

void Options_ViewMultiplierSpinBox::RefreshText()
{
    const PFData<float>& setting = gPlayerFile[field];
    const float base = setting.GetDefault();
    // The percentage is relative to the default, so a value of 1.5 with a default of 1 shows 150%.
    // A default of 0 would divide by zero and gives 0 instead.
    const int percent = base != 0.0f ? static_cast<int>(setting.Get() / base * 100.0f) : 0;
    SetText(PercentText(percent).c_str());
}

void Options_SpinBoxLODMultiplier::OnPageEnter()
{
    // The level-of-detail box is locked during a running session. The state is read on page entry,
    // not in the per-frame refresh.
    SetDisabled(CurrentGameState() == kOptionSessionRunning);
    RefreshText();
}

void Options_SpinBoxFOVMultiplier::OnPageEnter() { RefreshText(); }

// ---- World movement ----

void Options_SpinBoxCockpitCameraMovement::StepValue(int direction)
{
    PFData<float>& setting = gPlayerFile[pf::WorldMovement];
    // The sum is clamped before it is stored, because writing through ValueAddress sets the value
    // directly: 0.995 plus a step becomes 1.
    const float value = std::clamp(setting.Get() + (direction == 1 ? 0.01f : -0.01f), 0.0f, 1.0f);
    *setting.ValueAddress() = value;
}

int Options_SpinBoxCockpitCameraMovement::OnUpdateHook()
{
    RefreshText();
    return 0;
}

void Options_SpinBoxCockpitCameraMovement::RefreshText()
{
    const int percent = static_cast<int>(gPlayerFile[pf::WorldMovement].Get() * 100.0f);
    if (percent == shownPercent)
        return;
    char text[32];
    std::snprintf(text, sizeof text, "%d%%", percent);
    SetText(text);
    shownPercent = percent;
}

// ---- HUD ----

void Options_SpinBoxHud::StepValue(int direction)
{
    // Stepping works on the stored value as a plain 32-bit number, so the type of the HUD setting
    // must keep that size.
    int32_t* value = reinterpret_cast<int32_t*>(gPlayerFile[pf::HUD].ValueAddress());
    if (direction == 1 && *value < 7)
        ++*value;
    else if (direction != 1 && *value > 0)
        --*value;
}

int Options_SpinBoxHud::OnUpdateHook()
{
    RefreshText();
    return 0;
}

void Options_SpinBoxHud::RefreshText()
{
    const int32_t value = gPlayerFile[pf::HUD].GetNumber();
    if (value == shownValue)
        return;
    shownValue = value;
    char text[96];
    // The eight values fall into three groups: 0 is NONE, 1 to 4 are FULL 1 to 4, and 5 to 7 are
    // MINIMUM 1 to 3, so 6 shows "MINIMUM 2". A value outside 0 to 7 shows an empty text.
    if (value == 0)
        std::snprintf(text, sizeof text, "%s", Dictionary::Translate("NONE"));
    else if (value >= 1 && value <= 4)
        std::snprintf(text, sizeof text, "%s %d", Dictionary::Translate("FULL"), value);
    else if (value >= 5 && value <= 7)
        std::snprintf(text, sizeof text, "%s %d", Dictionary::Translate("MINIMUM"), value - 4);
    else
        text[0] = '\0';
    SetText(text);
}

// ---- Mirrors ----

int32_t Options_SpinBoxVirtualMirrors::StateOfProfile()
{
    int32_t state = 0;
    if (gPlayerFile[pf::Rearview].Get() != 0)
        state = 1;
    // Tested last so that it wins: the virtual state also stores Rearview as 1, and would
    // otherwise read back as REAL.
    if (gPlayerFile[pf::VirtualMirrors].Get())
        state = 2;
    return state;
}

void Options_SpinBoxVirtualMirrors::StepValue(int direction)
{
    // Steps from what the profile holds now, not from the remembered state, and stops at both ends
    // instead of wrapping.
    currentState = std::clamp(StateOfProfile() + (direction == 1 ? 1 : -1), 0, 2);
    gPlayerFile[pf::Rearview].SetClamped(currentState == 1 ? 1 : 0);
    gPlayerFile[pf::VirtualMirrors].SetClamped(currentState == 2);
    // Completes the stored pairs of Rearview and VirtualMirrors: OFF is 0 and false, REAL is 1 and
    // false, VIRTUAL is 1 and true. StateOfProfile reads these back.
    if (currentState == 2)
        gPlayerFile[pf::Rearview].SetClamped(1);
}

int Options_SpinBoxVirtualMirrors::OnUpdateHook()
{
    RefreshText();
    return 0;
}

void Options_SpinBoxVirtualMirrors::RefreshText()
{
    currentState = StateOfProfile();
    if (currentState == shownState)
        return;
    static const char* const kTexts[] = {"OFF", "REAL", "VIRTUAL"};
    SetText(Dictionary::Translate(kTexts[currentState]));
    shownState = currentState;
}

// ---- Choice boxes ----

void Options_SpinBoxTrackMap::Init()
{
    // The count test keeps a second Init from adding the texts again. Their order is the meaning
    // of the stored number: 2 is "Rotating".
    if (GetTextItemCount() == 0)
        AddTextItems({"Off", "Static", "Rotating"});
    BindSetting(gPlayerFile.Working(pf::ShowTrackMap).ValueAddress());
    SetRange(0, 2);
    SetSteps(1, 1);
    Options_SBSpinBox::Init();
}

void Options_SpinBoxTrackMap::SyncFromData()
{
    Options_SBSpinBox::SyncFromData();
    PFData<int32_t>& field = gPlayerFile.Working(pf::ShowTrackMap);
    // The box is bound to the raw address of the value, which bypasses the field's own limits.
    // Storing the value again through SetClamped applies them.
    field.SetClamped(field.Get());
}

void Options_SpinboxGhost::Init()
{
    if (GetTextItemCount() == 0) {
        AddTextItems({"Off", "Own"});
        if (gGame.IsFeatureEnabled("DUALGHOSTS"))
            AddTextItems({"Loaded", "Both"});
    }
    BindSetting(gPlayerFile[pf::ShowGhostCar].ValueAddress());
    // The range follows the number of texts: 0 to 1 normally, 0 to 3 when the feature adds
    // "Loaded" and "Both". A stored number can then not be stepped to a choice that has no text.
    SetRange(0, GetTextItemCount() - 1);
    SetSteps(1, 1);
    Options_SBSpinBox::Init();
}

void Options_SpinboxGhost::SyncFromData()
{
    Options_SBSpinBox::SyncFromData();
    PFData<int32_t>& field = gPlayerFile[pf::ShowGhostCar];
    field.SetClamped(field.Get());
}

void Options_SpinboxRaceline::Init()
{
    if (GetTextItemCount() == 0)
        AddTextItems({"Off", "Own", "Loaded", "Both"});
    BindSetting(gPlayerFile[pf::ShowRaceline].ValueAddress());
    SetRange(0, 3);
    SetSteps(1, 1);
    Options_SBSpinBox::Init();
}

// ---- Driving aids ----

Options_SpinBoxDriveAids::Options_SpinBoxDriveAids(int32_t typeIndex, AidType aid)
    : Options_SBSpinBox(typeIndex), aidType(aid)
{
    static const FieldId<PFData<int32_t>> kAids[] = {pf::BrakeHelp, pf::Invulnerability, pf::SpinRecovery,
                                                     pf::SteeringHelp};
    // The order of kAids must match the AidType values, and the clamp keeps an odd value inside
    // the table. The address is taken once and kept, so the profile value must stay where it is
    // for the life of the box.
    aidSetting = gPlayerFile[kAids[std::clamp<int32_t>(aid, 0, 3)]].ValueAddress();
    ShowAid();
}

void Options_SpinBoxDriveAids::StepValue(int)
{
    if (disabled || !aidSetting)
        return;
    *aidSetting = *aidSetting == 0 ? 1 : 0;
}

int Options_SpinBoxDriveAids::OnUpdateHook()
{
    // The lock is set before the text is drawn, because ShowAid reads the disabled flag.
    SetDisabled(RealismLocked());
    ShowAid();
    return 0;
}

// A locked aid shows OFF whatever is stored. The stored value isn't changed, so the player's own
// choice shows again once the lock is gone.
void Options_SpinBoxDriveAids::ShowAid() { SetText(OptionboxesOnOffText(!disabled && aidSetting && *aidSetting != 0)); }

} // namespace tarn
