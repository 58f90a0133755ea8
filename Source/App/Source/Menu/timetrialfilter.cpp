// The time-trial leaderboard filters, their presets and the label naming the active one.
#include "App/Source/Menu/timetrialfilter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "App/Source/Menu/screens.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/carclass.h"
#include "Framework/Dictionary.h"

namespace tarn {

namespace {

// Keeps the leaderboard's filter values in step with one active preset number held in the player
// file. A preset button only writes that number; the spin boxes notice the change in their update
// hooks and fetch their values again from the fixed table, the player's current settings or the
// stored custom values, or take -1 when filtering is disabled. Stepping a setting works the other
// way round: it makes CUSTOM the active preset and stores the new value. The boxes enter a shared
// registry as they are constructed, and lookups by filter index go through it.
constexpr int kTimeTrialMode = kModeTimeTrial;
constexpr const char* kAnyValueText = "---";
constexpr const char* kLabelGizmo = "TA_FILTER_SETTING_LABEL";

// The filter spin boxes that exist, in creation order (not owned).
std::vector<O_TimeTrialFilterSpinbox*>& Registry()
{
    // Built on the first call, so a spin box can register however early it is constructed.
    static std::vector<O_TimeTrialFilterSpinbox*> registry;
    return registry;
}

// Asks the next preset button that enters its page to set the label again.
bool gLabelPending = false;

// Both lists follow the Preset enum, but their spellings differ: these are dictionary ids for the
// label, while kPresetCaptions holds what a button's caption 3 is compared with. Preset 1 is
// "SEMI-PRO" here and "SEMIPRO" there.
constexpr const char* kPresetLabels[] = {"NOVICE", "SEMI-PRO", "PRO", "RACE", "CUSTOM", "DISABLED"};
constexpr const char* kPresetCaptions[] = {"NOVICE", "SEMIPRO", "PRO", "RACE", "CUSTOM", "DISABLE"};
// Rows are kNovice, kSemiPro and kPro, columns follow the Filter enum. Row 0 reads as NOVICE,
// gearbox ON, brakes HIGH, traction HIGH, weather DRY and damage 30%.
constexpr int32_t kFixedPresets[3][O_TimeTrialFilterSpinbox::kFilterCount] = {
    {0, 1, 2, 2, 1, 30},
    {1, 0, 1, 1, 1, 75},
    {2, 0, 0, 0, 1, 100},
};

struct FilterInfo {
    const char* caption;
    const char* const* texts; // value texts from 0, null for the percentage
    int textCount;
};
// The fourth text lies above the maximum of 2 that Init sets, so stepping up does not reach it; it
// shows only when ApplyPreset brings in a 3.
constexpr const char* kDifficultyTexts[] = {"NOVICE", "SEMI-PRO", "PRO", "CUSTOM"};
constexpr const char* kGearboxTexts[] = {"OFF", "ON"};
constexpr const char* kLevelTexts[] = {"OFF", "LOW", "HIGH"};
constexpr const char* kWeatherTexts[] = {"CHANGEABLE", "DRY", "RAIN", "MONSOON"};
// The order must match the Filter enum, because Init uses the row number of the matching caption
// as the filter index.
constexpr FilterInfo kFilters[O_TimeTrialFilterSpinbox::kFilterCount] = {
    {"DIFF", kDifficultyTexts, 4},  {"GEARBOX", kGearboxTexts, 2}, {"BRAKES", kLevelTexts, 3},
    {"TRACTION", kLevelTexts, 3},   {"WEATHER", kWeatherTexts, 4}, {"DAMAGESENS", nullptr, 0},
};


// The custom value of a filter (preset 4), and storing one through the field's clamp.
int32_t CustomValue(int filter)
{
    switch (filter) {
    case 0: return gPlayerFile[pf::TIMETRIAL_filter_difficulty].Get();
    case 1: return gPlayerFile[pf::TIMETRIAL_filter_autoGearbox].Get();
    case 2: return gPlayerFile[pf::TIMETRIAL_filter_antiLockbrakes].Get();
    case 3: return gPlayerFile[pf::TIMETRIAL_filter_tractionControl].Get();
    case 4: return gPlayerFile[pf::TIMETRIAL_filter_weather].Get();
    case 5: return gPlayerFile[pf::TIMETRIAL_filter_damageSens].Get();
    default: return -1;
    }
}

void StoreCustomValue(int filter, int32_t value)
{
    // An index without a filter is ignored. ShowValue relies on this, since it also calls here for
    // a box whose filterIndex is still -1.
    switch (filter) {
    case 0: gPlayerFile[pf::TIMETRIAL_filter_difficulty].Set(value); break;
    case 1: gPlayerFile[pf::TIMETRIAL_filter_autoGearbox].Set(value); break;
    case 2: gPlayerFile[pf::TIMETRIAL_filter_antiLockbrakes].Set(value); break;
    case 3: gPlayerFile[pf::TIMETRIAL_filter_tractionControl].Set(value); break;
    case 4: gPlayerFile[pf::TIMETRIAL_filter_weather].Set(value); break;
    case 5: gPlayerFile[pf::TIMETRIAL_filter_damageSens].Set(value); break;
    default: break;
    }
}

// The player's current setting for a filter (preset "RACE").
int32_t TimetrialfilterRaceValue(int filter)
{
    switch (filter) {
    case 0: return gPlayerFile.GetDifficulty();
    // A ShiftMode of 3 becomes 1 (ON); all others become 0 (OFF).
    case 1: return gPlayerFile[pf::ShiftMode].Get() == 3 ? 1 : 0;
    case 2: return static_cast<int32_t>(gPlayerFile.Mode(pf::AntilockBrakes, kTimeTrialMode).GetNumber());
    case 3: return static_cast<int32_t>(gPlayerFile.Mode(pf::ThrottleControl, kTimeTrialMode).GetNumber());
    case 4: return static_cast<int32_t>(gPlayerFile.Mode(pf::Weather, kTimeTrialMode).GetNumber());
    case 5: return gPlayerFile.Mode(pf::DamageMultiplier, kTimeTrialMode).Get();
    default: return -1;
    }
}

// Changes the number alone. The boxes pick it up in their next OnUpdateHook, and the label needs
// its own call.
void SetActivePreset(int32_t preset) { gPlayerFile[pf::TIMETRIAL_active_preset].Set(preset); }

} // namespace

// ---------------------------------------------------------------------------------------
// O_TimeTrialFilterSpinbox
// ---------------------------------------------------------------------------------------

O_TimeTrialFilterSpinbox::O_TimeTrialFilterSpinbox() : Options_SpinBox(0, false) { Registry().push_back(this); }

// Boxes that outlive the first one are no longer found: GetFilterValue then answers -1 and
// RefreshAll touches nothing until new boxes are constructed.
O_TimeTrialFilterSpinbox::~O_TimeTrialFilterSpinbox()
{
    // The filter pages go together: the first spin box destroyed empties the registry.
    Registry().clear();
}

const std::vector<O_TimeTrialFilterSpinbox*>& O_TimeTrialFilterSpinbox::Registered() { return Registry(); }

int32_t O_TimeTrialFilterSpinbox::GetActivePreset() { return gPlayerFile[pf::TIMETRIAL_active_preset].Get(); }

// A missing box and one set to "---" both give -1, so a filter without a box reads as "any".
int32_t O_TimeTrialFilterSpinbox::GetFilterValue(int filter)
{
    for (const O_TimeTrialFilterSpinbox* box : Registry())
        if (box->filterIndex == filter)
            return box->value;
    return -1;
}

// Needed when the source values change but the preset number does not, for instance the player's
// settings under RACE: OnUpdateHook compares only the number.
void O_TimeTrialFilterSpinbox::RefreshAll()
{
    for (O_TimeTrialFilterSpinbox* box : Registry())
        box->ApplyPreset();
}

std::string O_TimeTrialFilterSpinbox::ActiveFilterLabel(int32_t preset)
{
    // Each translation is copied before the next one: a lookup may reuse its buffer.
    std::string text = Dictionary::Translate("FILTER SETTINGS");
    text += " (";
    text += Dictionary::Translate("ACTIVE FILTER");
    text += ": ";
    // A number outside the enum leaves the name out and gives "FILTER SETTINGS (ACTIVE FILTER: )"
    // before translation.
    if (preset >= 0 && preset < kPresetCount)
        text += Dictionary::Translate(kPresetLabels[preset]);
    return text + ")";
}

// Does nothing while there are no screens or the label gizmo is not found, so callers need not
// check.
void O_TimeTrialFilterSpinbox::UpdateActiveFilterLabel()
{
    Options_Screens* screens = Options_Screens::Get();
    if (Options_BaseGizmo* label = screens ? screens->FindGizmo(kLabelGizmo) : nullptr)
        label->SetCaption1Text(ActiveFilterLabel(GetActivePreset()).c_str());
}

// Finds the filter from caption 2, ignoring case, and takes the stepping range for it. With no
// match filterIndex stays -1, the value stays -1 and the box shows "---".
void O_TimeTrialFilterSpinbox::Init()
{
    Options_SpinBox::Init();
    const char* caption = caption2.GetText();
    for (int i = 0; i < kFilterCount; ++i) {
        if (strcasecmp(caption, kFilters[i].caption) != 0)
            continue;
        filterIndex = i;
        switch (i) {
        case kDifficulty: minimum = 0, maximum = 2; break;
        case kAutomaticGearbox: minimum = 0, maximum = 1; break;
        case kAntilockBrakes: {
            const auto& field = gPlayerFile.OfCurrentMode(pf::AntilockBrakes);
            minimum = static_cast<int32_t>(field.GetMin()), maximum = static_cast<int32_t>(field.GetMax());
            break;
        }
        case kTractionControl: {
            const auto& field = gPlayerFile.OfCurrentMode(pf::ThrottleControl);
            minimum = static_cast<int32_t>(field.GetMin()), maximum = static_cast<int32_t>(field.GetMax());
            break;
        }
        case kWeather: {
            const auto& field = gPlayerFile.Mode(pf::Weather, kTimeTrialMode);
            minimum = static_cast<int32_t>(field.GetMin()), maximum = static_cast<int32_t>(field.GetMax());
            break;
        }
        case kDamageSensitivity: {
            const auto& field = gPlayerFile.Mode(pf::DamageMultiplier, kTimeTrialMode);
            minimum = field.GetMin(), maximum = field.GetMax();
            break;
        }
        default: break;
        }
        break;
    }
    ApplyPreset();
}

// Leaves rememberedPreset alone, so it can be called at will without hiding a preset change from
// OnUpdateHook. A preset outside the enum keeps the old value. For example, preset kSemiPro and
// filter kDamageSensitivity give 75.
void O_TimeTrialFilterSpinbox::ApplyPreset()
{
    const int32_t preset = GetActivePreset();
    // Guards the table index below: a box without a filter has -1 here.
    if (filterIndex >= 0 && filterIndex < kFilterCount) {
        if (preset >= kNovice && preset <= kPro)
            value = kFixedPresets[preset][filterIndex];
        else if (preset == kRace)
            value = TimetrialfilterRaceValue(filterIndex);
        else if (preset == kCustom)
            value = CustomValue(filterIndex);
        else if (preset == kDisabled)
            value = -1;
    }
    ShowValue();
}

std::string O_TimeTrialFilterSpinbox::ValueText() const
{
    // The test for -1 comes first, so "any" shows as "---" even for a box without a filter; other
    // values of such a box show as empty text.
    if (value == -1 || filterIndex < 0 || filterIndex >= kFilterCount)
        return value == -1 ? kAnyValueText : "";
    const FilterInfo& info = kFilters[filterIndex];
    if (!info.texts) {
        char text[16];
        std::snprintf(text, sizeof text, "%u%%", static_cast<unsigned>(value));
        return text;
    }
    return value >= 0 && value < info.textCount ? Dictionary::Translate(info.texts[value]) : "";
}

void O_TimeTrialFilterSpinbox::ShowValue()
{
    SetText(ValueText().c_str());
    // Showing is also saving while CUSTOM is active, which is why StepValue must switch the preset
    // before it gets here.
    if (GetActivePreset() == kCustom)
        StoreCustomValue(filterIndex, value);
}

int O_TimeTrialFilterSpinbox::OnUpdateHook()
{
    const int32_t preset = GetActivePreset();
    // The remembered number starts at -1, so the first call applies the preset once more. After a
    // step in one box, the others see CUSTOM here and change to their own stored custom values,
    // not to those of the preset just left.
    if (preset != rememberedPreset) {
        ApplyPreset();
        rememberedPreset = preset;
    }
    return 0;
}

// "Any" (-1) is an extra stop between maximum and minimum. With a range of 0 to 1, stepping up
// goes -1, 0, 1, -1 and stepping down goes -1, 1, 0, -1. A direction other than 0 or 1 changes the
// preset but not the number.
void O_TimeTrialFilterSpinbox::StepValue(int direction)
{
    SetActivePreset(kCustom);
    UpdateActiveFilterLabel();
    if (direction == 1) {
        value = value == -1 ? minimum : value + 1;
        if (value > maximum)
            value = -1;
    } else if (direction == 0) {
        value = value == -1 ? maximum : value - 1;
        if (value < minimum)
            value = -1;
    }
    ShowValue();
}

// ---------------------------------------------------------------------------------------
// O_TimeTrialFilterClassSpinbox
// ---------------------------------------------------------------------------------------

O_TimeTrialFilterClassSpinbox::O_TimeTrialFilterClassSpinbox()
    : savedCustom(gPlayerFile[pf::TIMETRIAL_filter_classNameID].Get())
{
}

void O_TimeTrialFilterClassSpinbox::Init()
{
    LoadClassNames();
    // Appended after the class names so that it is the last item. The range set below ends on it,
    // and OnUpdateHook depends on that when it selects maxValue for DISABLED.
    AddTextItem(kAny, 0, false);
    BindSetting(gPlayerFile[pf::TIMETRIAL_filter_classNameID].ValueAddress());
    SetRange(0, GetTextItemCount() - 1);
    SetSteps(1, 1);
    Options_SpinBox::Init();
    SyncFromData();
}

int O_TimeTrialFilterClassSpinbox::OnUpdateHook()
{
    const int32_t preset = O_TimeTrialFilterSpinbox::GetActivePreset();
    // Without a bound setting the preset is not remembered, so the change is handled once a
    // setting is bound.
    if (preset != rememberedPreset && bound) {
        rememberedPreset = preset;
        if (preset == O_TimeTrialFilterSpinbox::kCustom) {
            *bound = savedCustom;
        } else if (preset == O_TimeTrialFilterSpinbox::kDisabled) {
            // Keeps the choice shown before disabling, so that a later change to CUSTOM brings it
            // back.
            savedCustom = *bound;
            *bound = maxValue;
        } else {
            // The other presets take the class of the first car selection entry. Item 1 is the
            // fallback when there is no such entry or its class is not in the list.
            int32_t index = 1;
            if (CarSelectionClass* first = CarClassManager::GetCarSelectionFilter().FirstEntry()) {
                const auto found = std::find(classNames.begin(), classNames.end(), first->GetClassName());
                if (found != classNames.end())
                    index = static_cast<int32_t>(found - classNames.begin());
            }
            *bound = index;
        }
        SyncFromData();
    }
    const char* text = bound ? GetTextItem(*bound) : nullptr;
    if (text && std::strcmp(text, kAny) == 0)
        SetText(kAny);
    return 0;
}

void O_TimeTrialFilterClassSpinbox::StepValue(int direction)
{
    const int32_t preset = O_TimeTrialFilterSpinbox::GetActivePreset();
    // NOVICE, SEMI-PRO and PRO stay active when the class is stepped. Their number does not
    // change, so OnUpdateHook leaves the new class in place.
    if (preset == O_TimeTrialFilterSpinbox::kRace || preset == O_TimeTrialFilterSpinbox::kDisabled) {
        SetActivePreset(O_TimeTrialFilterSpinbox::kCustom);
        O_TimeTrialFilterSpinbox::UpdateActiveFilterLabel();
    }
    if (!bound)
        return;
    // Computed in 64 bits so that the sum cannot overflow before the range test. The result wraps:
    // with a range of 0 to 3 and steps of 1, up from 3 gives 0 and down from 0 gives 3.
    int64_t next = int64_t(*bound) + (direction == 1 ? stepUp : -int64_t(stepDown));
    if (next < minValue)
        next = maxValue;
    else if (next > maxValue)
        next = minValue;
    *bound = static_cast<int32_t>(next);
    // Must follow the step: if the preset has just become CUSTOM, the next OnUpdateHook writes
    // this value back to the setting, and an old one would undo the step.
    savedCustom = *bound;
    SyncFromData();
}

std::string O_TimeTrialFilterClassSpinbox::GetClassFilterName()
{
    // Applies a preset changed since the last frame first, so the name belongs to the preset now
    // active.
    OnUpdateHook();
    const char* name = GetCurrentClassName();
    const CarClassNode* node = name ? CarClassManager::FindClass(name) : nullptr;
    return node ? node->GetName() : kAny;
}

// ---------------------------------------------------------------------------------------
// O_TimeTrialPresetButton
// ---------------------------------------------------------------------------------------

int O_TimeTrialPresetButton::InitPreset()
{
    // Cleared first, so a repeated call with an unknown caption does not keep the earlier preset.
    preset = -1;
    const char* caption = caption3.GetText();
    for (int i = 0; i < O_TimeTrialFilterSpinbox::kPresetCount; ++i)
        if (strcasecmp(caption, kPresetCaptions[i]) == 0)
            preset = i;
    return preset < 0 ? -1 : 0;
}

void O_TimeTrialPresetButton::Init()
{
    Options_MultiLineButton::Init();
    InitPreset();
}

void O_TimeTrialPresetButton::OnPageEnter()
{
    Options_MultiLineButton::OnPageEnter();
    // The flag is shared by all preset buttons: the first one to enter rewrites the label and
    // clears it, and the rest skip the work.
    if (gLabelPending) {
        O_TimeTrialFilterSpinbox::UpdateActiveFilterLabel();
        gLabelPending = false;
    }
}

void O_TimeTrialPresetButton::OnPageLeave()
{
    Options_MultiLineButton::OnPageLeave();
    gLabelPending = true;
}

int O_TimeTrialPresetButton::OnReleaseHook()
{
    // A button without a preset leaves the active one as it is and only rewrites the label.
    if (preset >= 0)
        SetActivePreset(preset);
    O_TimeTrialFilterSpinbox::UpdateActiveFilterLabel();
    return 0;
}

} // namespace tarn
