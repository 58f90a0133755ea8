// The driving-aid, display and replay spin boxes. The boxes read their setting on every
// refresh, so a value changed elsewhere (the difficulty preset, the in-car aid keys)
// shows at the next frame.
#include "App/Source/Menu/aidboxes.h"

#include <algorithm>
#include <cstdio>

#include "App/Source/Frame/game.h"
#include "App/Source/Menu/settingaddress.h"
#include "App/Source/Profile/plrfile.h"
#include "Framework/Dictionary.h"

namespace tarn {

namespace {

constexpr int32_t kFreeDifficulty = 3;
// kShiftManual and kShiftAutomatic are values stored in the gearbox setting, while kAidShift and
// kAidClutch are aid numbers. The two 3s are unrelated and must not stand in for each other.
constexpr int32_t kShiftManual = 0;
constexpr int32_t kShiftAutomatic = 3;
constexpr int32_t kAidShift = 3;
constexpr int32_t kAidClutch = 4;

// The difficulty preset fixes the aids of the race weekend, the championship and time
// trial unless the player chose the settings freely.
bool AidsFixedByPreset()
{
    // Both conditions must hold. Difficulty 1 in time trial fixes the aids, difficulty 3 leaves
    // them open in each mode, and a mode outside the three listed leaves them open at each
    // difficulty.
    const int mode = gPlayerFile.GetGameMode();
    return gPlayerFile.GetDifficulty() != kFreeDifficulty &&
           (mode == kModeRaceWeekend || mode == kModeChampionship || mode == kModeTimeTrial);
}

const char* AidboxesOnOffText(bool on) { return Dictionary::Translate(on ? "ON" : "OFF"); }

} // namespace

// ---- Aid page boxes ----

Options_PerModeAidSpinBox::Options_PerModeAidSpinBox(int32_t index, BlockId<PFData<DrivingAidValue>> aidField,
                                                     std::initializer_list<const char*> labels)
    : Options_SBSpinBox(index), field(aidField)
{
    AddTextItems(labels);
    // The stored value doubles as the index of its label, so the range follows from the label
    // count: three labels give 0 to 2, two labels give 0 to 1. Adding a label therefore also lets
    // the player store a new value.
    SetRange(0, static_cast<int32_t>(labels.size()) - 1);
}

// The binding is made on entry and not in the constructor, because the game mode may have changed
// since the last visit and each mode has its own copy of the aid. It comes before the base class's
// entry step, and the closing refresh applies the lock.
void Options_PerModeAidSpinBox::OnPageEnter()
{
    BindSetting(IntAddress(gPlayerFile.OfCurrentMode(field)));
    Options_SBSpinBox::OnPageEnter();
    SyncFromData();
}

void Options_PerModeAidSpinBox::OnPageLeave()
{
    Options_SBSpinBox::OnPageLeave();
    gPlayerFile.CopyActiveAids();
}

bool Options_PerModeAidSpinBox::Locked() const { return AidsFixedByPreset(); }

// The lock is worked out again at each refresh and not just on entry. Locked is virtual, so a
// derived box can swap the rule and keep this refresh.
void Options_PerModeAidSpinBox::SyncFromData()
{
    SetDisabled(Locked());
    Options_SBSpinBox::SyncFromData();
}

Options_AntilockBrakes::Options_AntilockBrakes() : Options_PerModeAidSpinBox(406, pf::AntilockBrakes, {"OFF", "Low", "High"})
{
}

Options_StabilityControlSpinBox::Options_StabilityControlSpinBox()
    : Options_PerModeAidSpinBox(471, pf::StabilityControl, {"OFF", "On"})
{
}

Options_ThrottleControl::Options_ThrottleControl()
    : Options_PerModeAidSpinBox(473, pf::ThrottleControl, {"OFF", "Low", "High"})
{
}

Options_DriftControl::Options_DriftControl() : Options_PerModeAidSpinBox(474, pf::DriftControl, {"OFF", "Low", "High"}) {}

// This replaces the preset rule instead of adding to it, so the difficulty has no say in whether
// drift control can be changed.
bool Options_DriftControl::Locked() const { return !gGame.IsMode10OrNetFlagged(); }

Options_AutoPit::Options_AutoPit() : Options_SBSpinBox(459)
{
    AddTextItems({"OFF", "ON"});
    SetRange(0, 1);
}

// SyncFromData is empty for this box, so ShowValue has to be called by hand wherever the label may
// change: here after binding, and after each step.
void Options_AutoPit::OnPageEnter()
{
    BindSetting(gPlayerFile[pf::Autopit].ValueAddress());
    Options_SBSpinBox::OnPageEnter();
    ShowValue();
}

void Options_AutoPit::OnPageLeave()
{
    Options_SBSpinBox::OnPageLeave();
    gPlayerFile.CopyActiveAids();
}

// The direction is ignored, since both arrows just flip the setting. Zero becomes 1 and any other
// value becomes 0. Nothing is bound before the first page entry, hence the check.
void Options_AutoPit::StepValue(int)
{
    if (!bound || disabled)
        return;
    *bound = *bound ? 0 : 1;
    ShowValue();
}

void Options_AutoPit::ShowValue()
{
    if (bound)
        SetText(AidboxesOnOffText(*bound != 0));
}

Options_AutoGearbox::Options_AutoGearbox() : Options_SBSpinBox(472)
{
    AddTextItems({"OFF", "ON"});
    PFData<int32_t>& field = gPlayerFile[pf::ShiftMode];
    BindSetting(field.ValueAddress());
    // The limits come from the field and not from the two labels, because the stored values are 0
    // and 3 and so are no label indexes. SyncFromData translates between the two.
    SetRange(field.GetMin(), field.GetMax());
}

// Only a stored 3 shows as ON; 0, 1 and 2 show as OFF. The lock is narrower than that of the
// per-mode aids: a preset difficulty closes this box in time trial alone.
void Options_AutoGearbox::SyncFromData()
{
    SetDisabled(gPlayerFile.GetDifficulty() != kFreeDifficulty && gPlayerFile.GetGameMode() == kModeTimeTrial);
    SetText(LabelOf(*bound == kShiftAutomatic ? 1 : 0));
}

void Options_AutoGearbox::StepValue(int)
{
    if (disabled)
        return;
    // Any value other than 3 switches to 3, and 3 switches to 0, so a stored 1 or 2 is gone after
    // one step.
    gPlayerFile[pf::ShiftMode].Set(*bound != kShiftAutomatic ? kShiftAutomatic : kShiftManual);
    SyncFromData();
}

Options_AutoClutchSpinBox::Options_AutoClutchSpinBox() : Options_SBSpinBox(458)
{
    AddTextItems({"OFF", "ON"});
    PFData<int32_t>& field = gPlayerFile[pf::AutoClutch];
    BindSetting(field.ValueAddress());
    SetRange(field.GetMin(), field.GetMax());
}

// While the gearbox setting is 1 or more, the box is locked and reads ON, but the stored clutch
// value is left alone. A player with clutch 0 sees ON under gearbox 3, and OFF again once the
// gearbox returns to 0.
void Options_AutoClutchSpinBox::SyncFromData()
{
    const bool automaticGearbox = gPlayerFile[pf::ShiftMode].Get() >= 1;
    SetDisabled(automaticGearbox);
    SetText(LabelOf(automaticGearbox || *bound != 0 ? 1 : 0));
}

Options_AutoReverseSpinBox::Options_AutoReverseSpinBox() : Options_SBSpinBox(460)
{
    AddTextItems({"OFF", "ON"});
    PFData<int32_t>& field = gPlayerFile[pf::AutoReverse];
    BindSetting(field.ValueAddress());
    SetRange(field.GetMin(), field.GetMax());
}

// With a manual gearbox the box is locked and reads OFF even if 1 is stored. Only the display
// changes, so the player's choice reappears with the automatic gearbox.
void Options_AutoReverseSpinBox::SyncFromData()
{
    const bool automaticGearbox = *Options_IngameDrivingAid::ActiveValue(kAidShift) != kShiftManual;
    SetDisabled(!automaticGearbox);
    SetText(LabelOf(automaticGearbox && *bound == 1 ? 1 : 0));
}

// ---- In-race aid box ----

Options_IngameDrivingAid::Options_IngameDrivingAid(int32_t index, int32_t aidNumber)
    : Options_SBSpinBox(index), aid(aidNumber)
{
    // Throttle, anti-lock and drift control have graded levels. The other aids get an On label for
    // each value from 1 to 3, so that the automatic gearbox's 3 has a label too.
    if (aid == 0 || aid == 1 || aid == 11)
        AddTextItems({"OFF", "Low", "High"});
    else
        AddTextItems({"OFF", "On", "On", "On"});
}

// The result points straight into the player file, so a box bound to it edits the value in place.
// A number without a case, such as 7, gives null, and callers have to allow for that.
int32_t* Options_IngameDrivingAid::ActiveValue(int32_t aid)
{
    ActiveDrivingAids& active = gPlayerFile.activeAids;
    switch (aid) {
    case 0: return &active.throttleControl;
    case 1: return &active.antilockBrakes;
    case 2: return &active.stabilityControl;
    // The gearbox and clutch aids are the player's own settings, which the car reads as
    // its active values.
    case kAidShift: return gPlayerFile[pf::ShiftMode].ValueAddress();
    case kAidClutch: return gPlayerFile[pf::AutoClutch].ValueAddress();
    case 5: return &active.invulnerability;
    case 6: return &active.oppositeLock;
    case 8: return &active.brakeHelp;
    case 9: return &active.spinRecovery;
    case 10: return &active.autopit;
    case 11: return &active.driftControl;
    default: return nullptr;
    }
}

void Options_IngameDrivingAid::OnPageEnter()
{
    BindSetting(ActiveValue(aid));
    // The gearbox range of 0 to 3 with a step of 3 leaves out 1 and 2. For the other aids the
    // session's limit is the top value: a limit of 1 for throttle control offers OFF and Low but
    // not High.
    if (aid == kAidShift) {
        SetRange(0, kShiftAutomatic);
        SetSteps(kShiftAutomatic, kShiftAutomatic);
    } else {
        SetRange(0, gPlayerFile.GetDrivingAid(aid));
        SetSteps(1, 1);
    }
    Options_SBSpinBox::OnPageEnter();
    SyncFromData();
}

void Options_IngameDrivingAid::SyncFromData()
{
    if (!bound)
        return;
    // An automatic gearbox forces the clutch aid, so the box shows On and locks without writing to
    // the clutch setting.
    if (aid == kAidClutch && *ActiveValue(kAidShift) != kShiftManual) {
        SetDisabled(true);
        SetText(LabelOf(1));
        return;
    }
    // A limit of 0 leaves OFF as the sole choice, so the box is disabled.
    SetDisabled(gPlayerFile.GetDrivingAid(aid) == 0);
    Options_SBSpinBox::SyncFromData();
}

void Options_IngameDrivingAid::StepValue(int direction)
{
    if (!bound || disabled)
        return;
    // The gearbox flips between the ends of its range whichever arrow was used: 3 goes to 0,
    // anything else to 3.
    if (aid == kAidShift) {
        *bound = *bound == maxValue ? minValue : maxValue;
        SyncFromData();
        return;
    }
    Options_SBSpinBox::StepValue(direction);
}

// ---- Graphics, display and replay boxes ----

Options_PlainOptionSpinBox::Options_PlainOptionSpinBox(int32_t index, int32_t* setting, int32_t minimum,
                                                       int32_t maximum, std::initializer_list<const char*> labels)
    : Options_SBSpinBox(index)
{
    AddTextItems(labels);
    // The address is taken once, at construction, so the setting must stay at the same place for
    // as long as the box uses it.
    BindSetting(setting);
    SetRange(minimum, maximum);
}

Options_TextureDetailLevelSpinBox::Options_TextureDetailLevelSpinBox()
    : Options_PlainOptionSpinBox(517, gPlayerFile[pf::TextureDetail].ValueAddress(), 0, 2,
                                 {"Low", "Medium", "High", "Max"})
{
}

Options_AutoMapSpinBox::Options_AutoMapSpinBox()
    : Options_PlainOptionSpinBox(491, gPlayerFile[pf::Automap].ValueAddress(), 0, 1, {"OFF", "On"})
{
}

Options_DustDetailSpinBox::Options_DustDetailSpinBox()
    : Options_PlainOptionSpinBox(492, IntAddress(gPlayerFile[pf::DustDetail]), 0, 3, {"Low", "Medium", "High", "Full"})
{
}

Options_EnvMapSpinBox::Options_EnvMapSpinBox()
    : Options_PlainOptionSpinBox(493, gPlayerFile[pf::EnvironmentMap].ValueAddress(), 0, 1, {"OFF", "On"})
{
}

Options_GrooveSpinBox::Options_GrooveSpinBox()
    : Options_PlainOptionSpinBox(494, gPlayerFile[pf::Groove].ValueAddress(), 0, 1, {"OFF", "On"})
{
}

Options_InCarDashDetailSpinBox::Options_InCarDashDetailSpinBox()
    : Options_PlainOptionSpinBox(495, gPlayerFile[pf::InCarDash].ValueAddress(), 0, 1, {"OFF", "ON"})
{
}

Options_ParticleDetailSpinBox::Options_ParticleDetailSpinBox()
    : Options_PlainOptionSpinBox(498, IntAddress(gPlayerFile[pf::ParticleDetail]), 0, 3,
                                 {"Low", "Medium", "High", "Max"})
{
}

Options_PitCrewAnimSpinBox::Options_PitCrewAnimSpinBox()
    : Options_PlainOptionSpinBox(499, gPlayerFile[pf::PitcrewDetail].ValueAddress(), 0, 3,
                                 {"Low", "Medium", "High", "Max"})
{
}

Options_SkidMarksSpinBox::Options_SkidMarksSpinBox()
    : Options_PlainOptionSpinBox(502, IntAddress(gPlayerFile[pf::SkidDetail]), 0, 3, {"Low", "Medium", "High", "Max"})
{
}

Options_SmokeDetailSpinBox::Options_SmokeDetailSpinBox()
    : Options_PlainOptionSpinBox(503, IntAddress(gPlayerFile[pf::SmokeDetail]), 0, 3, {"Low", "Medium", "High", "Max"})
{
}

Options_SpecularSpinBox::Options_SpecularSpinBox()
    : Options_PlainOptionSpinBox(505, gPlayerFile[pf::Specular].ValueAddress(), 0, 1, {"OFF", "On"})
{
}

Options_StartingViewSpinBox::Options_StartingViewSpinBox()
    : Options_PlainOptionSpinBox(506, IntAddress(gPlayerFile[pf::StartingView]), 0, 4,
                                 {"Hood", "Cockpit", "Nose", "Swingman", "Action"})
{
}

Options_LightingSpinBox::Options_LightingSpinBox() : Options_SBSpinBox(496, 0, true)
{
    AddTextItems({"OFF", "Low", "High"});
    SetRange(0, 2);
}

Options_TooltipSwitch::Options_TooltipSwitch() : Options_SBSpinBox(522) {}

// The labels are added only when there are none, so running Init again does not double them. ON
// comes first here, unlike in the other boxes.
void Options_TooltipSwitch::Init()
{
    Options_SpinBox::Init();
    if (GetTextItemCount() == 0)
        AddTextItems({"ON", "OFF"});
    ShowValue();
}

// The setting is a bool, so it is flipped through its field and not through the int pointer that
// the other boxes bind.
void Options_TooltipSwitch::StepValue(int)
{
    PFData<bool>& field = gPlayerFile[pf::TooltipEnabled];
    field.Set(!field.Get());
    ShowValue();
}

// Since ON is label 0, the setting is turned round: true picks 0 and false picks 1.
void Options_TooltipSwitch::ShowValue() { SetText(LabelOf(gPlayerFile[pf::TooltipEnabled].Get() ? 0 : 1)); }

Options_ReplayToggle::Options_ReplayToggle()
    : Options_PlainOptionSpinBox(539, gPlayerFile[pf::RecordReplays].ValueAddress(), 0, 1, {"OFF", "On"})
{
}

Options_SpinboxRecordHotLaps::Options_SpinboxRecordHotLaps() : Options_SBSpinBox(521) {}

void Options_SpinboxRecordHotLaps::Init()
{
    BindSetting(gPlayerFile[pf::RecordHotlaps].ValueAddress());
    SetRange(0, 1);
    if (GetTextItemCount() == 0)
        AddTextItems({"OFF", "On"});
    Options_SBSpinBox::Init();
}

Options_SpinboxReplayIRLength::Options_SpinboxReplayIRLength() : Options_SBSpinBox(518) {}

void Options_SpinboxReplayIRLength::Init()
{
    BindSetting(gPlayerFile[pf::InstantReplayLength].ValueAddress());
    // There are no labels for these 171 values; SyncFromData builds the text from the number.
    SetRange(10, 180);
    SetSteps(1, 1);
    Options_SBSpinBox::Init();
}

// The stored value itself is clamped, not just the text: a 5 in the player file becomes 10 and a
// 300 becomes 180 at the first refresh. A long translation is cut to fit the buffer.
void Options_SpinboxReplayIRLength::SyncFromData()
{
    if (!bound)
        return;
    *bound = std::clamp(*bound, minValue, maxValue);
    char text[64];
    std::snprintf(text, sizeof text, "%d %s", *bound, Dictionary::Translate("seconds"));
    SetText(text);
}

Options_SpinboxReplayFidelity::Options_SpinboxReplayFidelity()
    : Options_PlainOptionSpinBox(520, gPlayerFile[pf::ReplayQuality].ValueAddress(), 0, 4,
                                 {"Minimum", "Low", "Medium", "High", "Full"})
{
}

int Options_SpinboxReplayFidelity::OnUpdateHook()
{
    SyncFromData();
    // The flag is derived from the quality at each update, so it follows a change made by any
    // route. Qualities 0 to 2 clear it, 3 and 4 set it.
    gPlayerFile[pf::SuperPlayerReplay].SetClamped(*bound > 2);
    return 0;
}

} // namespace tarn
