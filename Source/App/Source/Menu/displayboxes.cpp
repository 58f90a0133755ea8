// The graphics detail boxes and the performance tuning switches.
#include "App/Source/Menu/displayboxes.h"

#include <algorithm>
#include <cstdio>

#include "App/Source/Frame/frame_services.h"
#include "App/Source/Menu/optionboxes.h"
#include "App/Source/Menu/popup.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Menu/settingboxes.h"
#include "App/Source/Profile/plrfile.h"
#include "Framework/Dictionary.h"

namespace tarn {

namespace {

// Turns arrow steps on the graphics and performance pages into player-file values and builds the
// shown texts from what is stored. The display preset ties the boxes together: stepping it applies
// a whole group of settings, while a changed effects level or shadow size calls
// ResetDisplayPreset. Preset 0, "Custom", excludes automatic tuning, so the preset box clears
// PerfomanceManager and the tuning spin box answers a step with a popup. The boxes for single
// tuning settings are blank and disabled while that switch is off.
constexpr int32_t kSessionRunning = 5;
constexpr int32_t kCustomDisplay = 0;


// A missing item becomes an empty string, so callers can hand the result straight to SetText or
// Translate.
const char* DisplayboxesChoice(const Options_BaseGizmo* box, int index)
{
    const char* item = box->GetTextItem(index);
    return item ? item : "";
}

bool PerformanceManagerOn() { return gPlayerFile[pf::PerfomanceManager].Get(); }

} // namespace

// ---- Options_BasicDisplaySpinBox ----

Options_BasicDisplaySpinBox::Options_BasicDisplaySpinBox() : Options_SpinBox(0, true)
{
    AddTextItems({"Custom", "Low", "Medium", "High", "Max"});
    Init();
}

void Options_BasicDisplaySpinBox::Init()
{
    cachedMode = gPlayerFile.GetGameMode();
    const int32_t display = gPlayerFile[pf::BasicDisplay].Get();
    SetText(DisplayboxesChoice(this, display));
    gPlayerFile.ApplyBasicDisplay();
    if (display == kCustomDisplay)
        gPlayerFile[pf::PerfomanceManager].SetClamped(false);
    // The constructor calls Init too, when the box may not belong to a page yet, so both pointers
    // are tested before the search. The warning shows for 3, "High", and 4, "Max".
    if (screens && page)
        if (Options_BaseGizmo* warning = screens->FindGizmo("WARNINGHIGHSETTINGS", page))
            warning->SetVisible(display == 3 || display == 4);
}

void Options_BasicDisplaySpinBox::StepValue(int direction)
{
    // From "Custom" either arrow gives "Low", because 1 and -1 both clamp to 1.
    const int32_t value = gPlayerFile[pf::BasicDisplay].Get() + (direction == 1 ? 1 : -1);
    *gPlayerFile[pf::BasicDisplay].ValueAddress() = std::clamp(value, 1, 4);
    Init();
}

// Init runs at every update, so the preset is applied again each time as well as shown.
int Options_BasicDisplaySpinBox::OnUpdateHook()
{
    Init();
    return 0;
}

// ---- Detail boxes ----

Options_DetailSpinBox::Options_DetailSpinBox(int32_t typeIndex, FieldId<PFData<int32_t>> detail, bool sessionLock,
                                             std::initializer_list<const char*> choices)
    : Options_SBSpinBox(typeIndex, 0, sessionLock), field(detail)
{
    AddTextItems(choices);
}

void Options_DetailSpinBox::Init()
{
    BindSetting(gPlayerFile[field].ValueAddress());
    // The range follows the labels given to the constructor: four labels allow 0 to 3. It is set
    // before the base Init runs, as is the binding.
    SetRange(0, GetTextItemCount() - 1);
    SetSteps(1, 1);
    Options_SBSpinBox::Init();
}

void Options_SpecialFXSpinBox::StepValue(int direction)
{
    int32_t* value = gPlayerFile[pf::SpecialFX].ValueAddress();
    const int32_t before = *value;
    *value = std::clamp(before + (direction == 1 ? 1 : -1), 0, 4);
    // At either end the clamp gives the old value back; leaving here keeps the particle details
    // and the display preset as they were.
    if (*value == before)
        return;
    // Low pairs with all four particle details at 1, as the Low display preset has them.
    if (*value >= 1 && *value <= 3) {
        for (auto detail : {pf::SkidDetail, pf::SmokeDetail, pf::DustDetail, pf::ParticleDetail})
            gPlayerFile[detail].SetClamped(1);
    } else if (*value == 0) {
        for (auto detail : {pf::SkidDetail, pf::SmokeDetail, pf::DustDetail, pf::ParticleDetail})
            gPlayerFile[detail].SetClamped(0);
    }
    // A step from 3 to 4 takes neither branch above, so the particle details stay, but the preset
    // is still reset.
    ResetDisplayPreset();
    SetText(LabelOf(*value));
}

// ---- Options_ShadowMapSize ----

Options_ShadowMapSize::Options_ShadowMapSize(int32_t typeIndex) : Options_SBSpinBox(typeIndex)
{
    AddTextItems({"Low", "Medium", "High", "Max"});
}

void Options_ShadowMapSize::RefreshText()
{
    // Tested at every update, so the box locks and unlocks as a session starts or ends.
    SetDisabled(CurrentGameState() == kSessionRunning);
    const float size = gPlayerFile[pf::ShadowMapSize].Get();
    // Searches down from the highest level for an exact match. The loop also stops at 0 without
    // one, so a size that is not in the table reads as "Low".
    currentIndex = highestIndex;
    while (currentIndex > 0 && kLevelValues[currentIndex] != size)
        --currentIndex;
    SetText(LabelOf(currentIndex));
}

void Options_ShadowMapSize::OnPageEnter()
{
    Options_SBSpinBox::OnPageEnter();
    RefreshText();
}

int Options_ShadowMapSize::OnUpdateHook()
{
    RefreshText();
    return 0;
}

void Options_ShadowMapSize::StepValue(int direction)
{
    const int32_t before = currentIndex;
    // Starts from the index RefreshText found last, so an unlisted size, read as 0, moves to level
    // 1 on a step up.
    currentIndex = std::clamp(currentIndex + (direction == 1 ? 1 : -1), 0, highestIndex);
    if (currentIndex != before)
        ResetDisplayPreset();
    gPlayerFile[pf::ShadowMapSize].Set(kLevelValues[currentIndex]);
    SetText(LabelOf(currentIndex));
}

// ---- Options_VisibleVehiclesSpinBox ----

Options_VisibleVehiclesSpinBox::Options_VisibleVehiclesSpinBox() : Options_SpinBox(0, false) { Init(); }

void Options_VisibleVehiclesSpinBox::Init()
{
    cachedMode = gPlayerFile.GetGameMode();
    char text[16];
    std::snprintf(text, sizeof text, "%d", gPlayerFile[pf::MaxVisibleVehicles].Get());
    SetText(text);
}

void Options_VisibleVehiclesSpinBox::StepValue(int direction)
{
    int32_t* value = gPlayerFile[pf::MaxVisibleVehicles].ValueAddress();
    *value = std::clamp(*value + (direction == 1 ? 1 : -1), 1, 25);
    Init();
}

// A step refreshes the text itself through Init, so the update rebuilds it just for a change of
// game mode.
int Options_VisibleVehiclesSpinBox::OnUpdateHook()
{
    if (gPlayerFile.GetGameMode() != cachedMode)
        Init();
    return 0;
}

// ---- Performance tuning ----

void Options_PerformanceButton::Init()
{
    Options_MultiLineButton::Init();
    SetDisabled(false);
    alignment = kAlignRight;
}

// The caption names what a press will do, not the present state: while tuning is on it offers to
// disable it.
void Options_PerformanceButton::ShowCaption() { SetCaption1(PerformanceManagerOn() ? "PERF_DISABLE" : "PERF_ENABLE"); }

void Options_PerformanceButton::OnPageEnter()
{
    Init();
    ShowCaption();
}

int Options_PerformanceButton::OnRelease()
{
    gPlayerFile[pf::PerfomanceManager].Set(!PerformanceManagerOn());
    ShowCaption();
    return 0;
}

void Options_PerformanceSpinbox::Init()
{
    Options_SpinBox::Init();
    // OnPageEnter calls Init on each visit; without clearing, the two labels would be added again
    // every time.
    textItems.Clear();
    AddTextItems({"Enabled", "Disabled"});
    SetDisabled(false);
}

void Options_PerformanceSpinbox::OnPageEnter() { Init(); }

int Options_PerformanceSpinbox::OnUpdateHook()
{
    // "Enabled" is item 0, so the switch being on picks 0. StepValue sets no text and relies on
    // this update to show the new state.
    SetText(Dictionary::Translate(DisplayboxesChoice(this, PerformanceManagerOn() ? 0 : 1)));
    return 0;
}

void Options_PerformanceSpinbox::StepValue(int)
{
    if (gPlayerFile[pf::BasicDisplay].Get() != kCustomDisplay) {
        gPlayerFile[pf::PerfomanceManager].Set(!PerformanceManagerOn());
        return;
    }
    // The tuning changes the detail values itself, which a custom choice forbids.
    if (screens)
        screens->GoToPage("PAGE_CANT_USE_WITH_CUSTOM", false);
    ShowDynamicPopup("DYNAMIC_POPUP_CANTUSEWITHCUSTOM", "PERF_CANT_USE", 25, true);
    gPlayerFile[pf::PerfomanceManager].Set(false);
}

// Page entry, updates and steps all end here, with the text supplied by the subclass through
// ShownValue. Switching tuning off elsewhere therefore blanks and disables these boxes at their
// next update.
void Options_PerfSettingSpinBox::ShowState()
{
    if (PerformanceManagerOn()) {
        SetText(ShownValue().c_str());
        SetDisabled(false);
    } else {
        SetText("");
        SetDisabled(true);
    }
}

void Options_PerfSettingSpinBox::OnPageEnter() { ShowState(); }

int Options_PerfSettingSpinBox::OnUpdateHook()
{
    ShowState();
    return 0;
}

Options_PerfAutoChangeSpinBox::Options_PerfAutoChangeSpinBox() { AddTextItems({"YES", "NO", ""}); }

std::string Options_PerfAutoChangeSpinBox::ShownValue() const
{
    return Dictionary::Translate(gPlayerFile[pf::AutoChangeGraphic].Get() ? "YES" : "NO");
}

void Options_PerfAutoChangeSpinBox::StepValue(int)
{
    gPlayerFile[pf::AutoChangeGraphic].Set(!gPlayerFile[pf::AutoChangeGraphic].Get());
    ShowState();
}

Options_PerfTargetFPSSpinBox::Options_PerfTargetFPSSpinBox() { AddTextItems({""}); }

std::string Options_PerfTargetFPSSpinBox::ShownValue() const
{
    return PerfMan::GetBandText(gPlayerFile[pf::TargetFrameRate].Get());
}

void Options_PerfTargetFPSSpinBox::StepValue(int direction)
{
    PFData<int32_t>& rate = gPlayerFile[pf::TargetFrameRate];
    // The plain sum goes to Set; ShowState then asks for the band text of the number the field
    // holds, so the label follows the stored rate.
    rate.Set(rate.Get() + (direction == 1 ? 1 : -1));
    ShowState();
}

} // namespace tarn
