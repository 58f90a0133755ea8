// The race, session and rules spin boxes and the scroll boxes of setting gizmos. Every
// box reads its setting from the player file on each refresh, so it shows the value held
// in memory whoever changed it; the boxes keep nothing of their own that the profile
// would need.
#include "App/Source/Menu/settingboxes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "App/Source/Frame/game.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Menu/settingaddress.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/VehicleData/unittexts.h"
#include "App/Source/World/vehicle.h"
#include "Framework/ConfigTree.h"
#include "Framework/Dictionary.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

// The difficulty at which no preset fixes the settings; RulesFixed, InPresetMode and the weather
// box compare against it.
constexpr int32_t kSettingFreeDifficulty = 3;
constexpr int32_t kSettingSessionRunning = 5;
// Labels are cut to this many characters before they are looked up.
constexpr size_t kLabelSize = 64;

int SettingboxesMode() { return gPlayerFile.GetGameMode(); }


// The translated text of a label (cut to 63 characters); "" for a value without one.
const char* LabelText(const Options_BaseGizmo* box, int index)
{
    // The bounded copy always ends in a terminator. A negative index gives an empty label without
    // asking the box for an item, and an empty label skips the dictionary and comes back as "".
    char label[kLabelSize];
    std::snprintf(label, sizeof label, "%s", index >= 0 ? box->GetTextItem(index) : "");
    return label[0] ? Dictionary::Translate(label) : "";
}

// Casts to the field's own number type, so the step code can do its arithmetic on plain 32-bit
// numbers for enumerated and integer fields alike.
template <class T>
void SettingboxesSetNumber(PFData<T>& field, int32_t value)
{
    field.Set(static_cast<typename PFData<T>::Number>(value));
}

// Copies a value into other modes' copies of a field, each clamped to its own range.
template <class T>
void CopyToModes(BlockId<PFData<T>> id, int32_t value, std::initializer_list<int> modes)
{
    for (int mode : modes)
        SettingboxesSetNumber(gPlayerFile.Mode(id, mode), value);
}

int Difficulty() { return gPlayerFile.GetDifficulty(); }

// The tyre-wear rule for the per-mode rules boxes: fixed in multiplayer, and by the
// difficulty preset in the race weekend and the championship.
bool RulesFixed()
{
    // Differs from InPresetMode in two modes: multiplayer is fixed here whatever the difficulty,
    // and time trial is never fixed here. In a race weekend, difficulty 3 leaves the rules open
    // and any other value fixes them.
    const int mode = SettingboxesMode();
    return mode == kModeMultiplayer ||
           (Difficulty() != kSettingFreeDifficulty && (mode == kModeRaceWeekend || mode == kModeChampionship));
}

} // namespace

// ---- Shared conventions ----

void ResetRulesPreset() { gPlayerFile[pf::BasicRules].SetClamped(0); }
void ResetDisplayPreset() { gPlayerFile[pf::BasicDisplay].SetClamped(0); }

void ResetRulesPresetOutsideChampionship()
{
    if (SettingboxesMode() != kModeChampionship)
        ResetRulesPreset();
}

bool InPresetMode()
{
    // Multiplayer is not covered here, so the boxes that disable themselves by this test stay
    // editable there.
    const int mode = SettingboxesMode();
    return Difficulty() != kSettingFreeDifficulty &&
           (mode == kModeRaceWeekend || mode == kModeChampionship || mode == kModeTimeTrial);
}

void AddToSettingsList(Options_BaseGizmo* gizmo, int32_t listIndex)
{
    // The gizmo's own screens come first and the global ones are the fallback. With neither, the
    // call does nothing, so boxes may call this from Init without checking.
    Options_Screens* screens = gizmo ? gizmo->GetScreens() : nullptr;
    if (!screens)
        screens = Options_Screens::Get();
    if (!screens)
        return;
    // The cast gives null both when the screens have no gizmo of that index and when it is another
    // kind of gizmo; either way the box is simply not listed.
    if (auto* list = dynamic_cast<Options_SBGizmoScrollBox*>(screens->GetGizmoById(listIndex)))
        list->AddGizmo(gizmo);
}

// ---- Options_SBGizmoScrollBox ----

void Options_SBGizmoScrollBox::Init()
{
    Options_ScrollBox::Init();
    pressed = thumbDragged = 0;
}

void Options_SBGizmoScrollBox::AddGizmo(Options_BaseGizmo* gizmo)
{
    // Pages are compared by name and not by pointer, so two page objects of the same name count as
    // one page. A gizmo or list without a page is ignored.
    if (!gizmo || !page || !gizmo->GetPage() || std::strcmp(page->GetName(), gizmo->GetPage()->GetName()) != 0)
        return;
    // Boxes register on every Init or page entry, and some run Init again during a refresh, so the
    // same gizmo arrives here repeatedly. Without this search each call would add another row.
    for (int i = 0; i < items.GetCount(); ++i) {
        auto* row = dynamic_cast<Options_MenuItemGizmo*>(items.GetAt(i));
        if (row && row->GetGizmo() == gizmo) {
            row->SetGizmo(gizmo);
            return;
        }
    }
    auto* row = new Options_MenuItemGizmo(gizmo);
    row->SetItemVisible(false);
    AddItem(row);
    SyncFromData();
}

Options_BaseGizmo* Options_SBGizmoScrollBox::HoveredChild() const
{
    auto* row = dynamic_cast<Options_MenuItemGizmo*>(items.GetAt(hovered));
    Options_BaseGizmo* child = row ? row->GetGizmo() : nullptr;
    if (!child)
        return nullptr;
    // The position stays at -1, -1 when there are no screens to ask. The child counts only if the
    // cursor is inside the item area as well as inside the gizmo, so a part of it reaching beyond
    // that area gets no input.
    int x = -1, y = -1;
    if (screens)
        screens->GetCursorPosition(&x, &y);
    return Inside(4, 5, x, y) && child->Contains(x, y) ? child : nullptr;
}

// The list reacts first and the child is looked up afterwards, so the press goes to the row
// hovered once the list has handled it. The caller gets the list's result; the child's is dropped.
int Options_SBGizmoScrollBox::OnPress()
{
    const int result = Options_ScrollBox::OnPress();
    if (Options_BaseGizmo* child = HoveredChild())
        child->OnPress();
    return result;
}

// The child is looked up afresh rather than remembered from the press: the release goes to the
// gizmo under the cursor now, or to none.
int Options_SBGizmoScrollBox::OnRelease()
{
    const int result = Options_ScrollBox::OnRelease();
    if (Options_BaseGizmo* child = HoveredChild())
        child->OnRelease();
    return result;
}

int Options_SBGizmoScrollBox::OnDrag()
{
    const int result = Options_ScrollBox::OnDrag();
    if (Options_BaseGizmo* child = HoveredChild())
        child->OnDrag();
    return result;
}

// ---- The game mode ----

namespace {
// Indexed directly by the mode number, so the order must follow the mode constants: 1 is "TEST
// DAY", 3 is "RACE", 5 is "MULTIPLAYER". The count below bounds the index in Show.
const char* const kModeLabels[] = {"CURRENT",    "TEST DAY",       "QUICKRACE",      "RACE",
                                   "CHAMPIONSHIP", "MULTIPLAYER",  "TIME TRIAL",     "DRIVING SCHOOL",
                                   "REPLAY PLAYBACK"};
constexpr int kModeLabelCount = 9;
} // namespace

Options_GameModeSpinBox::Options_GameModeSpinBox() : Options_SpinBox(0, false) {}

// Records the mode as shown so that OnUpdateHook rewrites the texts only after a change. A mode
// outside the table shows empty texts.
void Options_GameModeSpinBox::Show(int32_t mode)
{
    shown = mode;
    const char* label = mode >= 0 && mode < kModeLabelCount ? Dictionary::Translate(kModeLabels[mode]) : "";
    SetCaption1Text(label);
    SetText(label);
}

void Options_GameModeSpinBox::StepValue(int direction)
{
    const int32_t mode = SettingboxesMode();
    // Down: 1, 3, 4, 5, 1; up the other way round.
    static const int32_t kRing[] = {kModePractice, kModeRaceWeekend, kModeChampionship, kModeMultiplayer};
    // A mode outside the ring, such as time trial, steps to the race weekend in either direction.
    // Inside it, adding 3 modulo 4 moves one place back without a negative index: from the test
    // day at 0, direction 1 gives 3, multiplayer.
    int32_t next = kModeRaceWeekend;
    for (int i = 0; i < 4; ++i)
        if (kRing[i] == mode)
            next = kRing[direction == 1 ? (i + 3) % 4 : (i + 1) % 4];
    gPlayerFile[pf::SettingsType].SetClamped(next);
    OnUpdateHook();
}

int Options_GameModeSpinBox::OnUpdateHook()
{
    int32_t mode = SettingboxesMode();
    // These three modes are not offered as a choice and are replaced in the player file by the
    // race weekend. The mode is read again because the clamped store decides what is really held.
    if (mode == kModeCurrent || mode == kModeQuickRace || mode == kModeReplay) {
        gPlayerFile[pf::SettingsType].SetClamped(kModeRaceWeekend);
        mode = SettingboxesMode();
    }
    if (mode != shown)
        Show(mode);
    return 0;
}

void Options_GameModeSpinBox::OnPageEnter()
{
    Options_SpinBox::OnPageEnter();
    // Puts back the mode that was set when the page was last left, overriding a change made in
    // between. On the first entry nothing is remembered yet (-1) and the file's mode stands.
    if (remembered >= 0)
        gPlayerFile[pf::SettingsType].SetClamped(remembered);
    // No mode equals -1, so the update below writes the texts even if the mode is the same as
    // before.
    shown = -1;
    OnUpdateHook();
}

void Options_GameModeSpinBox::OnPageLeave()
{
    remembered = SettingboxesMode();
    Options_SpinBox::OnPageLeave();
}

// ---- The rules preset ----

Options_BasicRulesSpinBox::Options_BasicRulesSpinBox() : Options_SpinBox(0, false)
{
    AddTextItems({"Custom", "Casual", "Season"});
}

// OnUpdateHook and StepValue both end here, so the text is renewed and the rules preset applied on
// every refresh, not only when the box is set up.
void Options_BasicRulesSpinBox::Init()
{
    Options_SpinBox::Init();
    SetText(LabelText(this, gPlayerFile[pf::BasicRules].Get()));
    gPlayerFile.ApplyBasicRules();
}

void Options_BasicRulesSpinBox::StepValue(int direction)
{
    const int32_t value = gPlayerFile[pf::BasicRules].Get() + (direction == 1 ? 1 : -1);
    // The lower bound of 1 keeps steps away from Custom: from 0 both directions land on 1, Casual.
    // There is no wrap, so a step up from 2 stays at 2.
    gPlayerFile[pf::BasicRules].SetClamped(std::clamp(value, 1, 2));
    Init();
}

int Options_BasicRulesSpinBox::OnUpdateHook()
{
    Init();
    return 0;
}

// ---- Per-mode rules boxes ----

template <class F>
void Options_PerModeSpinBox::BindCurrent(F& field)
{
    // The box keeps a pointer into one mode's copy and edits that copy until it is bound again.
    // IntAddress refuses to compile for a field that is not 32 bits wide. As the template's body
    // is in this source file, the boxes that call it belong here too.
    BindSetting(IntAddress(field));
}

Options_FlagRulesSpinBox::Options_FlagRulesSpinBox() : Options_PerModeSpinBox(593, false)
{
    AddTextItems({"None", "Black Only", "Full"});
    SetRange(0, 2);
}

void Options_FlagRulesSpinBox::Init()
{
    Options_SpinBox::Init();
    AddToSettingsList(this, settingtype::kRulesList);
    // Starts on the quick race copy. The base refresh is called by its qualified name because the
    // box's own SyncFromData would bind the current mode's copy at once.
    BindCurrent(gPlayerFile.Mode(pf::FlagRules, kModeQuickRace));
    Options_SBSpinBox::SyncFromData();
}

void Options_FlagRulesSpinBox::SyncFromData()
{
    // Binding comes first so that the base refresh reads the copy of the mode that is current now.
    BindCurrent(gPlayerFile.OfCurrentMode(pf::FlagRules));
    SetDisabled(InPresetMode());
    Options_SBSpinBox::SyncFromData();
}

void Options_FlagRulesSpinBox::StepValue(int direction)
{
    if (disabled)
        return;
    auto& field = gPlayerFile.OfCurrentMode(pf::FlagRules);
    // Stops at the ends instead of wrapping: 2 and a step up gives 3, clamped back to 2. The
    // stored number is then read back and handed to the test day and race weekend, whichever mode
    // is current.
    SettingboxesSetNumber(field, std::clamp(field.GetNumber() + (direction == 1 ? 1 : -1), minValue, maxValue));
    CopyToModes(pf::FlagRules, field.GetNumber(), {kModePractice, kModeRaceWeekend});
    ResetRulesPreset();
    SyncFromData();
}

Options_WeatherConditionsSpinBox::Options_WeatherConditionsSpinBox() : Options_PerModeSpinBox(515, false)
{
    AddTextItems({"Changeable", "Dry", "Raining", "Monsoon"});
    SetRange(0, 3);
}

void Options_WeatherConditionsSpinBox::SyncFromData()
{
    BindCurrent(gPlayerFile.OfCurrentMode(pf::Weather));
    // Every refresh of this box puts the rain amount back to its default, so a different amount
    // does not last while the box is being refreshed.
    gPlayerFile[pf::RainAmount].Set(gPlayerFile[pf::RainAmount].GetDefault());
    // Narrower than InPresetMode: a preset difficulty fixes the weather in time trial only.
    SetDisabled(Difficulty() != kSettingFreeDifficulty && SettingboxesMode() == kModeTimeTrial);
    Options_SBSpinBox::SyncFromData();
}

Options_FormationLapSpinBox::Options_FormationLapSpinBox() : Options_PerModeSpinBox(594, false)
{
    AddTextItems({"STANDING", "ROLLING"});
    SetRange(0, 1);
}

void Options_FormationLapSpinBox::Init()
{
    // Bound before the base Init, so the base already finds the setting's address.
    BindCurrent(gPlayerFile.OfCurrentMode(pf::StartMode));
    Options_SBSpinBox::Init();
}

void Options_FormationLapSpinBox::OnPageEnter()
{
    Options_SBSpinBox::OnPageEnter();
    // The mode may have changed since Init, so page entry binds the copy that is current now.
    BindCurrent(gPlayerFile.OfCurrentMode(pf::StartMode));
}

void Options_FormationLapSpinBox::SyncFromData()
{
    SetDisabled(InPresetMode());
    Options_SBSpinBox::SyncFromData();
}

Options_MPFormationLapSpinBox::Options_MPFormationLapSpinBox() : Options_SpinBox(0, false)
{
    AddTextItems({"Standing", "Rolling"});
}

void Options_MPFormationLapSpinBox::StepValue(int)
{
    auto& skip = gPlayerFile[pf::SkipFormationLap];
    // With two choices either direction is the same step, so the direction is ignored.
    skip.Set(!skip.Get());
    OnUpdateHook();
}

int Options_MPFormationLapSpinBox::OnUpdateHook()
{
    // Skipping the formation lap is item 0, "Standing"; driving it is item 1, "Rolling".
    SetText(LabelText(this, gPlayerFile[pf::SkipFormationLap].Get() ? 0 : 1));
    return 0;
}

Options_TireWearSpinBox::Options_TireWearSpinBox() : Options_PerModeSpinBox(581, true)
{
    AddTextItems({"OFF", "Normal", "X2", "X3", "X4"});
    SetRange(0, 4);
}

void Options_TireWearSpinBox::SyncFromData()
{
    BindCurrent(gPlayerFile.OfCurrentMode(pf::TireWearMultiplier));
    SetDisabled(RulesFixed());
    Options_SBSpinBox::SyncFromData();
}

void Options_TireWearSpinBox::StepValue(int direction)
{
    if (disabled)
        return;
    // The base step writes through the bound pointer, so it is renewed first in case the mode
    // changed since the last refresh. Only the current mode's copy changes; the fuel and failure
    // boxes also write to other modes.
    BindCurrent(gPlayerFile.OfCurrentMode(pf::TireWearMultiplier));
    Options_SBSpinBox::StepValue(direction);
    ResetRulesPresetOutsideChampionship();
}

Options_FuelUsageSpinBox::Options_FuelUsageSpinBox() : Options_PerModeSpinBox(578, false)
{
    AddTextItems({"OFF", "Normal", "X2", "X3", "X4", "X5", "X6", "X7"});
    SetRange(0, 7);
}

void Options_FuelUsageSpinBox::Init()
{
    Options_SpinBox::Init();
    AddToSettingsList(this, settingtype::kRulesList);
    disableInSession = 1;
    SyncFromData();
}

void Options_FuelUsageSpinBox::SyncFromData()
{
    BindCurrent(gPlayerFile.OfCurrentMode(pf::FuelConsumptionMultiplier));
    SetDisabled(RulesFixed());
    Options_SBSpinBox::SyncFromData();
}

void Options_FuelUsageSpinBox::StepValue(int direction)
{
    if (disabled)
        return;
    auto& practice = gPlayerFile.Mode(pf::FuelConsumptionMultiplier, kModePractice);
    // The step starts from the test day's value even if another mode is current. With 2 in the
    // test day and 5 in the race weekend, a step up stores 3 in both, and in the other modes
    // listed below.
    practice.Set(std::clamp(practice.Get() + (direction == 1 ? 1 : -1), minValue, maxValue));
    CopyToModes(pf::FuelConsumptionMultiplier, practice.Get(),
                {kModeQuickRace, kModeRaceWeekend, kModeMultiplayer, kModeTimeTrial, kModeDriverDuel,
                 kModeChampionship});
    ResetRulesPresetOutsideChampionship();
    SyncFromData();
}

Options_MechFailuresSpinBox::Options_MechFailuresSpinBox() : Options_PerModeSpinBox(592, false)
{
    AddTextItems({"OFF", "ON", "Season"});
    // Steps move within off and on; a season rate set elsewhere is shown.
    SetRange(0, 2);
}

void Options_MechFailuresSpinBox::Init()
{
    Options_SpinBox::Init();
    BindCurrent(gPlayerFile.OfCurrentMode(pf::FailureRate));
    disableInSession = 1;
    SetDisabled(RulesFixed());
    // Must be the base version by qualified name: this class's SyncFromData calls Init, so an
    // unqualified call would recurse without end.
    Options_SBSpinBox::SyncFromData();
}

void Options_MechFailuresSpinBox::SyncFromData() { Init(); }

void Options_MechFailuresSpinBox::StepValue(int direction)
{
    if (disabled)
        return;
    auto& field = gPlayerFile.OfCurrentMode(pf::FailureRate);
    // Clamped to 0 and 1 rather than to the box's range of 0 to 2. From "Season" a step up gives 3
    // and a step down gives 1, and both end at 1, "ON".
    SettingboxesSetNumber(field, std::clamp(field.GetNumber() + (direction == 1 ? 1 : -1), 0, 1));
    // The championship is left out: its failure rate changes only when it is the current mode
    // itself.
    CopyToModes(pf::FailureRate, field.GetNumber(),
                {kModeQuickRace, kModePractice, kModeRaceWeekend, kModeMultiplayer, kModeTimeTrial,
                 kModeDriverDuel});
    ResetRulesPresetOutsideChampionship();
    SyncFromData();
}

// ---- Plain setting boxes ----

Options_PlainSettingSpinBox::Options_PlainSettingSpinBox(int32_t index, int32_t* setting, int32_t minimum,
                                                         int32_t maximum, std::initializer_list<const char*> labels)
    : Options_SBSpinBox(index)
{
    // The address is bound once and kept, so the setting must outlive the box. The labels are
    // given in the order of the values.
    BindSetting(setting);
    SetRange(minimum, maximum);
    AddTextItems(labels);
}

Options_PrivateTDSpinBox::Options_PrivateTDSpinBox()
    : Options_PlainSettingSpinBox(settingtype::kPrivateTestDay, gPlayerFile[pf::PrivateTestDay].ValueAddress(), 0, 1,
                                  {"OFF", "On"})
{
}

void Options_PrivateTDSpinBox::Init()
{
    Options_SpinBox::Init();
    AddToSettingsList(this, settingtype::kRulesList);
    SyncFromData();
}

// ---- The opponents ----

namespace {
// Indexed by level. Entry 0 only fills the place of "Custom": LevelOf starts its search at 1 and a
// step is clamped to 1 to 5, so it is neither matched nor stored.
constexpr int32_t kStrengths[] = {100, 70, 85, 95, 100, 110};
constexpr float kAggressions[] = {1.0f, 0.7f, 0.85f, 1.0f, 1.3f, 2.0f};
} // namespace

Options_AIStrengthSpinBox::Options_AIStrengthSpinBox() : Options_SBSpinBox(524)
{
    AddTextItems({"Custom", "Easy", "Medium", "Hard", "Real", "Alien"});
    BindSetting(gPlayerFile[pf::AIDriverStrength].ValueAddress());
    SetRange(1, 5);
}

int Options_AIStrengthSpinBox::LevelOf(int32_t strength)
{
    // Only an exact match is a level: 95 gives 3, while 90 gives 0 and shows as "Custom".
    for (int level = 1; level <= 5; ++level)
        if (kStrengths[level] == strength)
            return level;
    return 0;
}

void Options_AIStrengthSpinBox::SyncFromData()
{
    // The strength is shown as its level and never pulled into the level range.
    settingsType = SettingboxesMode();
    SetText(bound ? LabelText(this, LevelOf(*bound)) : "");
}

void Options_AIStrengthSpinBox::StepValue(int direction)
{
    if (!bound)
        return;
    // From a custom strength both directions lead to level 1: with 90 the level is 0, a step gives
    // 1 or -1, and the clamp makes it 1, which stores 70.
    const int level = std::clamp(LevelOf(*bound) + (direction == 1 ? 1 : -1), minValue, maxValue);
    *bound = kStrengths[level];
    SyncFromData();
}

Options_AIAgressionSpinBox::Options_AIAgressionSpinBox() : Options_SpinBox(0, false)
{
    AddTextItems({"Custom", "Timid", "Clean", "Real", "Angry", "Psychotic"});
}

int Options_AIAgressionSpinBox::LevelOf(float realism)
{
    // Takes the first level that is not below the value, so the table must ascend. A value of 0.8
    // counts as level 2 (0.85); only a value above 2.0 falls through to 0, "Custom".
    for (int level = 1; level <= 5; ++level)
        if (realism <= kAggressions[level])
            return level;
    return 0;
}

void Options_AIAgressionSpinBox::StepValue(int direction)
{
    float* value = gPlayerFile[pf::AIRealism].ValueAddress();
    const int level = std::clamp(LevelOf(*value) + (direction == 1 ? 1 : -1), 1, 5);
    *value = kAggressions[level];
    // The update enforces the lower limit on the value just stored, which can undo a step down.
    // With a limit of 0.85, a step down from level 2 stores 0.7, is raised to 0.85 again and still
    // reads "Clean".
    OnUpdateHook();
}

int Options_AIAgressionSpinBox::OnUpdateHook()
{
    auto& field = gPlayerFile[pf::AIRealism];
    // The difficulty preset's limit replaces the field's minimum, even by a smaller one, whereas
    // the game database's can only raise it. The maximum is applied after the lower limit and wins
    // if the two conflict.
    float lower = field.GetMin();
    if (const ConfigNode* preset = gPlayerFile.GetDifficultyPresetKey("AIAggression"))
        lower = static_cast<float>(std::atof(preset->GetValue()));
    if (const ConfigNode* floor = gGameDatabase.Find("AIRealism"))
        lower = std::max(lower, static_cast<float>(std::atof(floor->GetValue())));
    float* value = field.ValueAddress();
    if (*value < lower)
        *value = lower;
    if (*value > field.GetMax())
        *value = field.GetMax();
    field.Set(*value);
    SetText(LabelText(this, LevelOf(*value)));
    return 0;
}

// ---- Time of day and the light ----

Options_TimeOfDaySpinBox::Options_TimeOfDaySpinBox() : Options_SBSpinBox(525)
{
    AddTextItems({"Day", "Dusk", "Night", "Morning"});
    SetRange(0, 3);
}

void Options_TimeOfDaySpinBox::SyncFromData()
{
    if (!bound) {
        SetText(LabelText(this, 0));
        return;
    }
    Options_SBSpinBox::SyncFromData();
}

Options_SpinboxStartHour::Options_SpinboxStartHour() : Options_SBSpinBox(532)
{
    AddTextItems({":00"});
    BindSetting(gPlayerFile[pf::RaceStartHour].ValueAddress());
    SetRange(0, 23);
}

// Writes the clamped hour back to the player file, so a stored 25 becomes 23 merely by being
// shown. The single label is a suffix: hour 9 reads "9:00".
void Options_SpinboxStartHour::SyncFromData()
{
    if (!bound)
        return;
    *bound = std::clamp(*bound, minValue, maxValue);
    settingsType = SettingboxesMode();
    char text[kLabelSize];
    std::snprintf(text, sizeof text, "%d%s", *bound, LabelText(this, 0));
    SetText(text);
}

Options_FloatLevelSpinBox::Options_FloatLevelSpinBox(float* setting, std::initializer_list<float> levelValues)
    : Options_SpinBox(0, false), bound(setting), levelCount(static_cast<int32_t>(levelValues.size()))
{
    int i = 1;
    // Levels are filled from index 1, leaving 0 to mean "no level". The array has room for seven;
    // further values are dropped, and the count is cut below to match so that no step can index
    // past the end.
    for (float value : levelValues)
        if (i < 8)
            values[i++] = value;
    levelCount = std::min(levelCount, 7);
}

void Options_FloatLevelSpinBox::StepValue(int direction)
{
    if (!bound)
        return;
    // Steps from the level found on page entry, not from the value stored now. From level 0 both
    // directions choose level 1.
    level = std::clamp(level + (direction == 1 ? 1 : -1), 1, levelCount);
    *bound = values[level];
    ShowLevel();
}

void Options_FloatLevelSpinBox::OnPageEnter()
{
    Options_SpinBox::OnPageEnter();
    level = 0;
    // Exact float comparison works for values this box stored, since they are copied from the same
    // table. Without a bound setting the loop is skipped and the level stays 0.
    for (int i = 1; bound && i <= levelCount; ++i)
        if (values[i] == *bound)
            level = i;
    ShowLevel();
    {
        // The game state is read under the network mutex, and the inner block releases it straight
        // after. The state is checked on entry only, so a session that starts later does not
        // disable the box from here.
        std::lock_guard<std::recursive_mutex> lock(NetComm::GetMutex());
        SetDisabled(gGame.GetState() == kSettingSessionRunning);
    }
}

void Options_FloatLevelSpinBox::ShowLevel() { SetText(LabelText(this, level)); }

Options_SpinboxLightingAcceleration::Options_SpinboxLightingAcceleration()
    : Options_FloatLevelSpinBox(gPlayerFile[pf::TimeScaleFactor].ValueAddress(), {1.0f, 2.0f, 10.0f, 60.0f})
{
    // One label more than there are values, because level 0 takes "Custom": 1.0 is level 1,
    // "RealTime", and 60.0 is level 4, "60x".
    AddTextItems({"Custom", "RealTime", "2x", "10x", "60x"});
}

// The lengths are fractions of a day: 24 minutes, then 1, 3, 6, 12 and 24 hours. No labels are
// added because ShowLevel formats the value itself.
Options_SpinboxEnduranceRaceLength::Options_SpinboxEnduranceRaceLength()
    : Options_FloatLevelSpinBox(gPlayerFile[pf::ENDURRaceLength].ValueAddress(),
                                {0.016666668f, 0.041666668f, 0.125f, 0.25f, 0.5f, 1.0f})
{
}

std::string Options_SpinboxEnduranceRaceLength::FormatLength(float days)
{
    // Both numbers are cut, not rounded. For 0.0625 days, 1.5 hours gives 1, and 90 minutes less
    // 60 gives 30: "1 Hour 30 Minutes". The two shortest levels are written slightly above their
    // exact fractions, so cutting does not lose a minute.
    const int hours = static_cast<int>(days * 24.0f);
    const int minutes = static_cast<int>(days * 1440.0f - 60.0f * float(hours));
    char text[kLabelSize] = {};
    // The hours are left out when there are none: the shortest race reads "24 Minutes".
    if (hours > 0)
        std::snprintf(text, sizeof text, "%d %s", hours, Dictionary::Translate(hours == 1 ? "Hour" : "Hours"));
    if (minutes > 0) {
        // The hours text is an input of the new text, and snprintf must not write into a buffer it
        // is reading, so the result is built here and copied back.
        char more[kLabelSize];
        if (text[0])
            std::snprintf(more, sizeof more, "%s %d %s", text, minutes, Dictionary::Translate("Minutes"));
        else
            std::snprintf(more, sizeof more, "%d %s", minutes, Dictionary::Translate("Minutes"));
        std::memcpy(text, more, sizeof text);
    }
    return text;
}

// Formats the stored value rather than the level, so a length that matches no level still shows
// its real duration.
void Options_SpinboxEnduranceRaceLength::ShowLevel() { SetText(bound ? FormatLength(*bound).c_str() : ""); }

// ---- The championship's race length ----

Options_CH_RaceLength::Options_CH_RaceLength() : Options_SpinBox(0, false) {}

void Options_CH_RaceLength::Init()
{
    Options_SpinBox::Init();
    const auto& field = gPlayerFile[pf::CHAMPTrackDistance];
    // The limits are kept as bytes to match the byte arithmetic of StepValue, so the field's range
    // must lie within 0 to 255.
    minimum = static_cast<uint8_t>(field.GetMin());
    maximum = static_cast<uint8_t>(field.GetMax());
    Rebuild();
}

void Options_CH_RaceLength::StepValue(int direction)
{
    auto& field = gPlayerFile[pf::CHAMPTrackDistance];
    // Byte arithmetic: down from 0 comes out above the range and takes its maximum.
    uint8_t value = static_cast<uint8_t>(field.Get());
    value = static_cast<uint8_t>(direction == 1 ? value + 1 : value - 1);
    // The jump to the maximum happens only from 0. With a minimum of 10, a step down gives 9 and
    // returns to 10; a step up at the maximum stays there, unless the maximum is 255, where the
    // byte becomes 0.
    if (value < minimum)
        value = minimum;
    else if (value > maximum)
        value = maximum;
    field.SetClamped(value);
    Rebuild();
}

void Options_CH_RaceLength::OnPageEnter()
{
    Options_SpinBox::OnPageEnter();
    // The box applies only when the championship uses a distance. In that case entering the page
    // also switches the race distance to laps, and shows the box again if an earlier entry had
    // hidden it.
    if (!gPlayerFile[pf::CHAMPUseDistance].Get()) {
        SetVisible(false);
        return;
    }
    gPlayerFile[pf::RaceDistanceInLaps].Set(true);
    Rebuild();
    SetVisible(true);
}

int Options_CH_RaceLength::AverageChampionshipLaps()
{
    // A missing scene order skips the loop and gives -1.
    const ConfigNode* order = gGameDatabase.Find(gPlayerFile.sceneOrderName.c_str());
    int total = 0, count = 0;
    for (int i = 0; order && i < order->CountChildren(); ++i) {
        const ConfigNode* entry = order->GetChild(i);
        if (!entry || !RaceSetup::HasTrackWithRaceId(entry->GetName()))
            continue;
        const ConfigNode* race = RaceSetup::GetSeasonRaceEntry(entry->GetName());
        const ConfigNode* laps = race ? race->FindChild("RaceLaps") : nullptr;
        // A race without its laps counts in neither the sum nor the number of races: 50, 61 and
        // one without an entry give 111 / 2, cut to 55.
        if (!laps)
            continue;
        total += std::atoi(laps->GetValue());
        ++count;
    }
    return count > 0 ? total / count : -1;
}

void Options_CH_RaceLength::Rebuild()
{
    const int32_t percent = gPlayerFile[pf::CHAMPTrackDistance].Get();
    char text[kLabelSize];
    std::snprintf(text, sizeof text, "%d%%", percent);
    SetText(text);
    // Without a track that gives its laps there is no average to show.
    const int average = AverageChampionshipLaps();
    if (average < 0) {
        SetTooltipText(0, "");
        return;
    }
    // The estimate is cut to whole laps: an average of 55 at 25 percent is 13.75 and reads "~13".
    std::snprintf(text, sizeof text, "~%d %s", static_cast<int>(float(average) * float(percent) * 0.01f),
                  Dictionary::Translate("laps/track"));
    SetTooltip(0, text);
}

// ---- Yes/no settings ----

Options_BoolSpinBox::Options_BoolSpinBox(int32_t index) : Options_SpinBox(0, false), typeIndex(index)
{
    // The labels are in the order false, true, as OnUpdateHook picks them: speed units that are
    // true read "KPH".
    switch (typeIndex) {
    case settingtype::kSpeedUnits: AddTextItems({"MPH", "KPH"}); break;
    case settingtype::kStartingDriver: AddTextItems({"1st Driver", "2nd Driver"}); break;
    case settingtype::kAIControlsDriver2: AddTextItems({"Player", "AI"}); break;
    default: break; // the race distance adds its labels on page entry
    }
}

PFData<bool>* Options_BoolSpinBox::Field() const
{
    // An index not listed here has no field: a step then does nothing and the text is empty. A new
    // yes/no setting needs its case here as well as its labels.
    switch (typeIndex) {
    case settingtype::kRaceDistance: return &gPlayerFile[pf::RaceDistanceInLaps];
    case settingtype::kSpeedUnits: return &gPlayerFile[pf::SpeedUnits];
    case settingtype::kStartingDriver: return &gPlayerFile[pf::StartingDriver];
    case settingtype::kAIControlsDriver2: return &gPlayerFile[pf::AIControlsDriver2];
    default: return nullptr;
    }
}

void Options_BoolSpinBox::StepValue(int)
{
    PFData<bool>* field = Field();
    if (!field)
        return;
    field->Set(!field->Get());
    if (typeIndex == settingtype::kSpeedUnits)
        ResetDisplayPreset();
    OnUpdateHook();
}

int Options_BoolSpinBox::OnUpdateHook()
{
    PFData<bool>* field = Field();
    SetText(field ? LabelText(this, field->Get() ? 1 : 0) : "");
    return 0;
}

void Options_BoolSpinBox::OnPageEnter()
{
    Options_SpinBox::OnPageEnter();
    if (typeIndex == settingtype::kRaceDistance) {
        AddToSettingsList(this, settingtype::kAdvDisplayList);
        // Page entry happens many times, and without this check each one would append the two
        // labels again.
        if (GetTextItemCount() == 0)
            AddTextItems({"Time", "Laps"});
    } else if (typeIndex == settingtype::kSpeedUnits) {
        AddToSettingsList(this, settingtype::kAdvDisplayList);
    } else if (typeIndex == settingtype::kAIControlsDriver2 && SettingboxesMode() == kModeMultiplayer) {
        SetVisible(false);
    }
    OnUpdateHook();
}

Options_UnitsSpinBox::Options_UnitsSpinBox() : Options_SBSpinBox(582)
{
    AddTextItems({"Metric", "Imperial"});
    BindSetting(IntAddress(gPlayerFile[pf::MeasurementUnits]));
    SetRange(0, 1);
}

void Options_UnitsSpinBox::Init()
{
    Options_SpinBox::Init();
    AddToSettingsList(this, settingtype::kAdvDisplayList);
    seenValue = *bound;
    Options_SBSpinBox::SyncFromData();
}

void Options_UnitsSpinBox::SyncFromData()
{
    // A new mode, or a value that differs from the one last seen, runs the full Init, which
    // records the value and registers the box again; the list keeps the existing row.
    if (settingsType != SettingboxesMode() || seenValue != *bound)
        Init();
    else
        Options_SBSpinBox::SyncFromData();
}

void Options_UnitsSpinBox::StepValue(int direction)
{
    Options_SBSpinBox::StepValue(direction);
    // Runs after the base step, so the unit texts are rebuilt for the system just chosen.
    UnitTexts::Refresh(*bound);
    ResetDisplayPreset();
}

// ---- The class filter of the standings ----

Options_ClassSpinBox::Options_ClassSpinBox(int32_t layoutMode) : Options_SpinBox(layoutMode, false) {}

void Options_ClassSpinBox::RebuildLabels()
{
    // Index 0 is "ALL", so category i has label i + 1, and the highest index equals the number of
    // categories. StepValue and SyncFromData rely on there being highest + 1 labels.
    labels.assign(1, "ALL");
    const ConfigNode* section = gGameDatabase.Find("CATEGORY");
    if (!section) {
        highest = -1;
        return;
    }
    int count = section->CountChildren();
    if (const ConfigNode* lists = gGameDatabase.Find("CategoryLists")) {
        char* end = nullptr;
        const long limit = std::strtol(lists->GetValue(), &end, 10);
        // The limit counts only if a number was parsed, is not negative and is below the real
        // count. With 8 categories, "5" keeps the first five, "0" leaves only "ALL", and "12" or
        // plain text keeps all eight.
        if (end != lists->GetValue() && limit >= 0 && limit < count)
            count = static_cast<int>(limit);
    }
    for (int i = 0; i < count; ++i) {
        const ConfigNode* entry = section->GetChild(i);
        labels.emplace_back(entry ? entry->GetName() : "");
    }
    highest = count;
    // An index left over from a longer list falls back to "ALL" rather than to the last category.
    if (classIndex > highest)
        classIndex = 0;
}

void Options_ClassSpinBox::OnPageEnter()
{
    Options_SpinBox::OnPageEnter();
    RebuildLabels();
    SyncFromData();
}

void Options_ClassSpinBox::StepValue(int direction)
{
    if (highest <= 0)
        return;
    // Steps run in a ring that includes "ALL": with a highest index of 3, up from 3 gives 0 and
    // down from 0 gives 3.
    if (direction == 1)
        classIndex = classIndex >= highest ? 0 : classIndex + 1;
    else
        classIndex = classIndex <= 0 ? highest : classIndex - 1;
    SyncFromData();
}

int Options_ClassSpinBox::OnUpdateHook()
{
    SyncFromData();
    return 0;
}

void Options_ClassSpinBox::SyncFromData()
{
    if (highest < 0) {
        // Without a "CATEGORY" section there is nothing to choose.
        SetText("");
        SetVisible(true);
        return;
    }
    // Keeps the label lookup in range. Before the first page entry the highest index is -1, so the
    // return above is taken and the empty label list is never indexed.
    classIndex = std::clamp(classIndex, 0, highest);
    // The standings lists read the index when they are built; while they are not on the
    // menus there is nothing to refill.
    SetText(Dictionary::Translate(labels[size_t(classIndex)].c_str()));
    SetVisible(highest > 0);
}

// ---- The handicap weight ----

Options_PenaltySpinBox::Options_PenaltySpinBox() : Options_SpinBox(0, false) {}

void Options_PenaltySpinBox::StepValue(int direction)
{
    if (!bound)
        return;
    // The vehicle keeps a token ballast for "none": the box counts in whole kilograms.
    const float weight = float(std::lround(bound->GetHandicapWeight())) + (direction == 1 ? kStepKg : -kStepKg);
    // Near the ends a step is shortened: 148 kg and a step up gives 150, 3 kg and a step down
    // gives 0.
    bound->SetHandicapWeight(std::clamp(weight, 0.0f, kMaxKg));
    pending = 1;
    OnUpdateHook();
}

int Options_PenaltySpinBox::OnUpdateHook()
{
    const int32_t session = gGame.GetSessionType();
    // In these two session types the box is hidden on every update, so showing it from elsewhere
    // does not last.
    if (session == 6 || session == 7)
        SetVisible(false);
    char text[kLabelSize] = {};
    if (bound)
        std::snprintf(text, sizeof text, "%d", static_cast<int>(std::lround(bound->GetHandicapWeight())));
    SetText(text);
    return 0;
}

void Options_PenaltySpinBox::OnPageEnter()
{
    Options_SpinBox::OnPageEnter();
    // This class only ever hides the box, so the code that wants it visible has to show it after
    // the page has been entered.
    SetVisible(false);
}

void Options_PenaltySpinBox::OnPageLeave()
{
    // All steps made on the page go out in one message when it is left, and only from the host.
    // The mark is cleared in any case, so a change made elsewhere than on the host is not sent
    // later.
    if (pending && NetComm::IsHost())
        NetComm::SendPenalties();
    pending = 0;
    Options_SpinBox::OnPageLeave();
}

} // namespace tarn
