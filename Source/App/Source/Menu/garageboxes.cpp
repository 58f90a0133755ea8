// The garage's setup spin boxes and basic setup controls.
#include "App/Source/Menu/garageboxes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "App/Source/Menu/settingboxes.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/garage.h"
#include "App/Source/VehicleData/setuptext.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "Framework/Dictionary.h"

namespace tarn {

namespace {

// Connects the setup pages' controls to the one setup that the garage holds. A detailed box binds
// to a settings record, has the setup step it and formats its text again on each update, so a
// change made elsewhere shows as well. The basic controls keep a position or value of their own,
// write it through SetBasicValue and read as custom while the setup's custom flag is set. Detailed
// and basic steps end by recomputing the figures; the symmetric switch only flips its flag.
VehicleSetup& GarageboxesSetup() { return Garage::Instance().GetSetup(); }
bool AdvancedMode() { return GarageboxesSetup().custom != 0; }
// The pages show the setup's estimated figures beside the controls: each change is
// followed by them.
void SetupChanged() { Garage::Instance().ComputeFigures(); }

// Init adds the five position labels as items 0 to 4 before "CUSTOM", so that order fixes this
// index.
constexpr int32_t kCustomLabel = 5;

} // namespace

int Options_SBSlider::OnValueShown()
{
    // The bound value is untyped: integerValue must match what it really points to, or the bits
    // are read as the wrong type.
    const void* bound = GetBoundValue();
    if (!bound)
        return 0;
    const float value = integerValue ? float(*static_cast<const int32_t*>(bound)) : *static_cast<const float*>(bound);
    char text[32];
    // Adding 0.5 before the cast rounds to the nearest percent from 0 upwards: 0.378 becomes 38.3
    // and shows 38%, where plain truncation would give 37%.
    std::snprintf(text, sizeof text, "%d%%", static_cast<int>(value * 100.0f + 0.5f));
    SetCaption2(text);
    return 0;
}

// ---- Garage spin box ----

Options_GarageSpinBox::Options_GarageSpinBox(int32_t generalItem, int32_t index, int32_t alternate)
    : Options_SpinBox(0, false), typeIndex(index), askedItem(generalItem), alternateItem(alternate),
      wheelKind(kNoKind), wheel(kNoWheel)
{
}

Options_GarageSpinBox::Options_GarageSpinBox(WheelItem wheelItem, int32_t index)
    : Options_SpinBox(0, false), typeIndex(index), askedItem(kNoItem), alternateItem(kNoItem), wheelKind(wheelItem.kind),
      wheel(wheelItem.wheel)
{
}

// Chooses the record that Refresh and StepValue work on. Numbers out of range leave it null, and
// both methods then do nothing.
void Options_GarageSpinBox::Bind()
{
    VehicleSetup& setup = GarageboxesSetup();
    if (wheel != kNoWheel) {
        bound = wheel >= 0 && wheel < 4 && wheelKind >= 0 && wheelKind < kNoKind ? &setup.GetWheelSetting(wheel, wheelKind)
                                                                                  : nullptr;
        return;
    }
    if (askedItem < 0 || askedItem >= kNoItem) {
        bound = nullptr;
        return;
    }
    // Starts again from the asked item on each call, so a box that showed its partner for one car
    // returns to its own item when the next car adjusts it.
    item = askedItem;
    // A car that does not adjust this item may adjust its partner (the other tyre
    // compound, the other differential setting): the box shows that one instead.
    if (setup.GetSetting(kSettingFirstRow + item).stepCount == 0 && alternateItem >= 0 && alternateItem < kNoItem)
        item = alternateItem;
    // The partner is taken without looking at its own step count; if that is 0 too, Refresh
    // disables the box.
    bound = &setup.GetSetting(kSettingFirstRow + item);
}

void Options_GarageSpinBox::Init()
{
    Options_SpinBox::Init();
    // A general item waits for OnPageEnter to bind. Until then the record is null, and the Refresh
    // below returns at once.
    if (wheel != kNoWheel)
        Bind();
    Refresh();
}

// Binding again on each entry repeats the choice between item and partner for the setup as it is
// now.
void Options_GarageSpinBox::OnPageEnter()
{
    Options_SpinBox::OnPageEnter();
    Bind();
    Refresh();
}

int Options_GarageSpinBox::OnUpdateHook()
{
    Refresh();
    return 0;
}

void Options_GarageSpinBox::Refresh()
{
    if (!bound)
        return;
    VehicleSetup& setup = GarageboxesSetup();
    const bool damperValues = gPlayerFile[pf::DamperUnits].Get();
    // The formatter writes into the record's displayText, so it must run before the comparison
    // below.
    if (wheel != kNoWheel)
        SetupText::FormatWheelItem(setup, wheel, wheelKind, damperValues);
    else
        SetupText::FormatRow(setup, item, damperValues);
    // This runs on each update, so the text is set only when it differs from what the box shows.
    if (std::strcmp(bound->displayText, GetText()) != 0)
        SetText(bound->displayText);
    SetDisabled(bound->stepCount == 0);
}

void Options_GarageSpinBox::StepValue(int direction)
{
    if (!bound || bound->stepCount == 0)
        return;
    // Direction 1 steps up and any other value down: from step 7 the setup is asked for 8 or 6.
    const int step = bound->chosenStep + (direction == 1 ? 1 : -1);
    VehicleSetup& setup = GarageboxesSetup();
    if (wheel != kNoWheel)
        setup.SetWheelSetting(wheel, wheelKind, step);
    else
        setup.SetRowSetting(item, step);
    setup.modified = 1;
    SetupChanged();
    // Reads the text back from the record, so the box shows the step the setup settled on rather
    // than the one asked for.
    Refresh();
}

// ---- Symmetric switch ----

Options_SymmetricGarageSpinBox::Options_SymmetricGarageSpinBox() : Options_SpinBox(0, false) {}

void Options_SymmetricGarageSpinBox::Init()
{
    Options_SpinBox::Init();
    SyncFromData();
}

void Options_SymmetricGarageSpinBox::SyncFromData()
{
    SetText(Dictionary::Translate(GarageboxesSetup().symmetric ? "Symmetrical" : "Independent"));
}

int Options_SymmetricGarageSpinBox::OnUpdateHook()
{
    SyncFromData();
    return 0;
}

void Options_SymmetricGarageSpinBox::StepValue(int)
{
    VehicleSetup& setup = GarageboxesSetup();
    // With two states both arrows do the same, so the direction is ignored.
    setup.symmetric = setup.symmetric ? 0 : 1;
    SyncFromData();
}

// ---- Basic spin box ----

Options_SBBasicGarageSpinBox::Options_SBBasicGarageSpinBox(int32_t basicKind) : Options_SpinBox(0, false), kind(basicKind)
{
}

void Options_SBBasicGarageSpinBox::Init()
{
    Options_SpinBox::Init();
    VehicleSetup& setup = GarageboxesSetup();
    // Turns a value from 0 to 1 into a position by truncation: 0.5 gives 2 and 0.8 gives 3.
    // StepValue goes back with a factor of 0.25.
    if (kind >= 0 && kind < VehicleSetup::kBasicValueCount)
        position = static_cast<uint16_t>(std::clamp(static_cast<int>(setup.basicValues[kind] * 4.0f), 0, 4));
    // A custom setup's detailed settings must survive opening the page, so the basic values are
    // applied only outside that mode.
    if (!setup.custom)
        setup.ApplyBasicSetup();
    static const char* const kLabels[4][5] = {
        {"MAXIMUM SPEED", "SPEED", "BALANCED", "GRIP", "MAXIMUM GRIP"},
        {"MAXIMUM UNDERSTEER", "UNDERSTEER", "BALANCED", "OVERSTEER", "MAXIMUM OVERSTEER"},
        {"VERY SOFT", "SOFT", "BALANCED", "STIFF", "VERY STIFF"},
        {"MAXIMUM ACCELERATION", "ACCELERATION", "BALANCED", "SPEED", "MAXIMUM SPEED"},
    };
    // Without clearing, a second Init would append the labels again.
    textItems.Clear();
    if (kind >= 0 && kind < 4)
        for (const char* label : kLabels[kind])
            AddTextItem(label, 0, true);
    AddTextItem("CUSTOM", 0, true);
}

void Options_SBBasicGarageSpinBox::ShowPosition()
{
    if (AdvancedMode()) {
        SetText(Dictionary::Translate(GetTextItem(kCustomLabel)));
        position = 2;
        return;
    }
    SetText(Dictionary::Translate(GetTextItem(position)));
}

void Options_SBBasicGarageSpinBox::OnPageEnter()
{
    Options_SpinBox::OnPageEnter();
    ShowPosition();
}

void Options_SBBasicGarageSpinBox::StepValue(int direction)
{
    // The ends hold: a step up from 4 stays at 4 and writes 1.0 again.
    position = static_cast<uint16_t>(std::clamp(position + (direction == 1 ? 1 : -1), 0, 4));
    ResetRulesPreset();
    // If the setup is still custom here, this call puts the position back to 2, so the first step
    // out of that mode writes 0.5 in either direction.
    ShowPosition();
    // Setting a basic value leaves the advanced mode and rewrites the detailed setup.
    GarageboxesSetup().SetBasicValue(kind, position * 0.25f);
    SetupChanged();
    ShowPosition();
}

// ---- Basic slider ----

Options_SBBasicGarageSlider::Options_SBBasicGarageSlider(int32_t basicKind, float minimum, float maximum)
    : Options_SBSlider(minimum, maximum), kind(basicKind)
{
}

void Options_SBBasicGarageSlider::Init()
{
    Options_SBSlider::Init();
    VehicleSetup& setup = GarageboxesSetup();
    if (kind >= 0 && kind < VehicleSetup::kBasicValueCount)
        value = setup.basicValues[kind];
    SetCaption2("");
    if (!setup.custom)
        setup.ApplyBasicSetup();
    textItems.Clear();
    AddTextItem("Custom", 0, true);
}

// Replaces the base class's percentage: the caption is "Custom" with the knob parked at 0.5 in
// advanced mode, and empty otherwise.
int Options_SBBasicGarageSlider::OnValueShown()
{
    if (AdvancedMode()) {
        SetCaption2(Dictionary::Translate("Custom"));
        SetActive(false);
        value = 0.5f;
        return 0;
    }
    SetCaption2("");
    SetActive(true);
    // During a drag the knob leads; copying the setup's value here would pull it back.
    if (!draggingKnob && kind >= 0 && kind < VehicleSetup::kBasicValueCount)
        value = GarageboxesSetup().basicValues[kind];
    return 0;
}

int Options_SBBasicGarageSlider::OnPress()
{
    GarageboxesSetup().SetBasicValue(kind, value);
    SetActive(true);
    draggingKnob = 1;
    return Options_SBSlider::OnPress();
}

// The figures are recomputed here and not at the press, so a drag costs one calculation at its
// end.
int Options_SBBasicGarageSlider::OnRelease()
{
    VehicleSetup& setup = GarageboxesSetup();
    setup.SetBasicValue(kind, value);
    setup.ApplyBasicSetup();
    SetupChanged();
    draggingKnob = 0;
    return Options_SBSlider::OnRelease();
}

bool Options_SBBasicGarageSlider::OnKeys(const uint16_t* codes, int32_t count)
{
    // The base class moves the value first; only a key it handled is written to the setup.
    const bool handled = Options_SBSlider::OnKeys(codes, count);
    if (handled) {
        GarageboxesSetup().SetBasicValue(kind, value);
        SetupChanged();
    }
    return handled;
}

} // namespace tarn
