// The pit page's preset editor and the forced pit stop box.
#include "App/Source/Menu/pitpresets.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "App/Source/Menu/actions.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Pit/pitaction.h"
#include "App/Source/Pit/pitmenu.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Pit/pitpreset.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/garage.h"
#include "App/Source/VehicleData/tires.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/Dictionary.h"
#include "Framework/LineParser.h"

namespace tarn {

namespace {

// US gallons in one litre, used for display only: 50 litres come out as 13.2 and are printed as
// 13.
constexpr double kGallonsPerLitre = 0.26417203728418465;

const char* PitpresetsTr(const char* key) { return Dictionary::Translate(key); }

// A gizmo of the same panel (the parent's children, or the page's gizmos), by name.
Options_BaseGizmo* PitpresetsSibling(const Options_BaseGizmo* gizmo, const char* name)
{
    // A gizmo with a parent is searched for among that parent's children; the page's top-level
    // gizmos are used only when there is no parent. With neither, member stays null and the loop
    // does not run. Case is ignored and the first match wins.
    if (!gizmo || !name || !*name)
        return nullptr;
    Options_BaseGizmo* member = nullptr;
    if (const Options_BaseGizmo* parent = gizmo->GetParent())
        member = parent->GetFirstChild();
    else if (Options_Page* page = gizmo->GetPage())
        member = page->Resolve()->firstGizmo;
    for (; member; member = member->GetNextSibling())
        if (strcasecmp(member->GetName(), name) == 0)
            return member;
    return nullptr;
}

O_PitMenuList* FindList()
{
    Options_Screens* screens = Options_Screens::Get();
    return screens ? dynamic_cast<O_PitMenuList*>(screens->FindGizmo(PitPresetEditor::kListName)) : nullptr;
}

PitPresetList* Presets()
{
    PitMenu* menu = PitPresetEditor::GetMenu();
    return menu ? &menu->presets : nullptr;
}

Slot* PitpresetsPlayerCar()
{
    PitMenu* menu = PitPresetEditor::GetMenu();
    return menu ? menu->GetCar() : nullptr;
}

// The player's car is built only when it is first driven out of the garage; until then the
// plans are measured against the same car file as the garage read it when the session
// loaded, so that a plan can be made from the monitor before the first run.
const VehicleSetup* GarageCar()
{
    Garage& garage = Garage::Instance();
    return garage.IsSetupLoaded() ? &garage.GetSetup() : nullptr;
}

// The brand held by the car's pit action comes first, then the name in the garage setup. Without
// an active pit menu there is no car, and the setup is not consulted.
const TireBrand* CarBrand()
{
    Slot* car = PitpresetsPlayerCar();
    if (!car)
        return nullptr;
    if (const TireBrand* brand = car->GetVehicle().GetPitAction().GetTireBrand())
        return brand;
    const VehicleSetup* setup = GarageCar();
    return setup && setup->tireBrandName[0] ? TireManager::FindBrand(setup->tireBrandName) : nullptr;
}

float FuelCapacity()
{
    Slot* car = PitpresetsPlayerCar();
    if (!car)
        return 0.0f;
    const float built = car->GetVehicle().GetFuelCapacity();
    if (built > 0.0f)
        return built;
    const VehicleSetup* setup = GarageCar();
    if (!setup)
        return 0.0f;
    // The fuel setting's last value stands for a full tank until the car reports a capacity above
    // zero. The floor of 0 matters because callers pass the result to std::clamp as the upper
    // bound over 0, and bounds in the wrong order are undefined.
    return std::max(static_cast<float>(setup->GetSetting(kSettingFuel).GetLastValue()), 0.0f);
}

bool IsWheel(int type) { return type >= kPitLineWheelFrontLeft && type <= kPitLineWheelRearRight; }

int PitpresetsOnCreate(NamedEvent* event, int, void*)
{
    PitPresetList* presets = Presets();
    Options_BaseGizmo* raiser = event ? event->gizmo : nullptr;
    auto* name = dynamic_cast<Options_TextInputBox*>(PitpresetsSibling(raiser, "PITMENU_CREATENEW_NAME_TEXTINPUT"));
    auto* description = dynamic_cast<Options_TextInputBox*>(PitpresetsSibling(raiser, "PITMENU_CREATENEW_DESC_TEXTINPUT"));
    O_PitMenuList* list = FindList();
    if (!presets || !name || !description || !list || !name->GetText() || !*name->GetText())
        return 0;
    auto preset = std::make_unique<PitPreset>();
    preset->SetName(name->GetText());
    // Both the name as the preset keeps it and the text as typed are looked up, so the check still
    // holds if SetName stores something different from what was typed.
    if (presets->Find(preset->GetName()) || presets->Find(name->GetText()))
        return 0;
    preset->description = description->GetText() ? description->GetText() : "";
    // The raw pointer is taken before the move, since the unique_ptr is empty afterwards. The
    // object keeps its address, and selected refers to it without owning it.
    PitPreset* made = preset.get();
    presets->Add(std::move(preset));
    PitPresetEditor::selected = made;
    // The count before AddRow is the new row's 0-based position: with three rows it is 3, RowText
    // numbers the row 4, and SelectRow, which counts from 1, receives the new count of 4.
    const int position = list->GetRowCount();
    list->AddRow(PitPresetEditor::RowText(position, *made).c_str());
    PitPresetEditor::ShowDescription();
    list->SelectRow(list->GetRowCount(), false);
    return 0;
}

int PitpresetsOnRename(NamedEvent* event, int, void*)
{
    Options_BaseGizmo* raiser = event ? event->gizmo : nullptr;
    // The button that raised the event names its text box in its first string item, and the box
    // has to be in the same panel. Without text in it the old name stays.
    auto* box = raiser ? dynamic_cast<Options_TextInputBox*>(PitpresetsSibling(raiser, raiser->GetStringItem(0))) : nullptr;
    if (!Presets() || !PitPresetEditor::selected || !box || !box->GetText() || !*box->GetText())
        return 0;
    PitPresetEditor::selected->SetName(box->GetText());
    if (O_PitMenuList* list = FindList())
        list->RewriteSelectedRow();
    return 0;
}

int PitpresetsOnDelete(NamedEvent*, int, void*)
{
    PitMenu* menu = PitPresetEditor::GetMenu();
    if (!menu || !PitPresetEditor::selected)
        return 0;
    menu->DeletePreset(PitPresetEditor::selected);
    // Dropped after the deletion because it is a plain pointer, and before the list is filled
    // again because OnPageEnter selects the first preset left. With none left it stays null and
    // ShowDescription empties the box.
    PitPresetEditor::selected = nullptr;
    if (O_PitMenuList* list = FindList()) {
        list->ClearRows();
        list->OnPageEnter();
    }
    PitPresetEditor::ShowDescription();
    return 0;
}

// Empties the list so that the next OnPageEnter does not add its rows below the old ones, and
// drops the selection so that it does not outlast the visit to the page. The presets are saved at
// this point.
int OnLeavePage(NamedEvent*, int, void*)
{
    if (O_PitMenuList* list = FindList())
        list->ClearRows();
    PitPresetEditor::selected = nullptr;
    if (PitMenu* menu = PitPresetEditor::GetMenu())
        menu->SavePresets();
    return 0;
}

} // namespace

// ---- The editor's shared state ----

PitPreset* PitPresetEditor::selected = nullptr;

PitMenu* PitPresetEditor::GetMenu()
{
    PitMenuManager& manager = PitMenuManager::Instance();
    return manager.menuActive ? manager.menu : nullptr;
}

void PitPresetEditor::RegisterEvents()
{
    NamedEventRegistry* registry = NamedEventRegistry::Instance();
    registry->Register("PITMENU_PRESET_CREATE", &PitpresetsOnCreate, nullptr, false);
    registry->Register("PITMENU_PRESET_DELETE", &PitpresetsOnDelete, nullptr, false);
    registry->Register("PITMENU_PRESET_RENAME", &PitpresetsOnRename, nullptr, false);
    registry->Register("PITMENU_LEAVE_PAGE", &OnLeavePage, nullptr, false);
}

std::string PitPresetEditor::RowText(int position, const PitPreset& preset)
{
    return std::to_string(position + 1) + "\t" + preset.GetName() + "\t" + PitpresetsTr(preset.active ? "YES" : "NO");
}

void PitPresetEditor::ShowDescription()
{
    Options_Screens* screens = Options_Screens::Get();
    auto* display = screens ? dynamic_cast<Options_ScrollingSelect*>(screens->FindGizmo("PITMENU_PRESET_DESC_DISPLAY"))
                            : nullptr;
    if (!display)
        return;
    display->ClearRows();
    if (selected && !selected->description.empty())
        display->AddWrappedText(selected->description.c_str(), nullptr);
}

// ---- O_PitMenuList ----

void O_PitMenuList::OnPageEnter()
{
    Options_ScrollingSelect::OnPageEnter();
    PitPresetList* presets = Presets();
    if (!presets) {
        AddRow(PitpresetsTr("PIT MENU DISABLED"));
        SetDisabled(true);
        return;
    }
    SetDisabled(false);
    for (int i = 0; i < presets->Count(); ++i)
        AddRow(PitPresetEditor::RowText(i, *presets->Get(i)).c_str());
    if (GetRowCount() > 0) {
        // The selection lives in two places, the list's row (counted from 1 here) and selected,
        // and both have to be set together.
        SelectRow(1, false);
        PitPresetEditor::selected = presets->Get(0);
    }
}

void O_PitMenuList::Update()
{
    const bool none = GetSelectedIndex() < 0;
    for (const char* name : {"PITMENU_PRESET_RENAME", "PITMENU_PRESET_DELETE"})
        if (Options_BaseGizmo* gizmo = PitpresetsSibling(this, name))
            gizmo->SetDisabled(none);
}

int O_PitMenuList::OnPressHook()
{
    PitPresetList* presets = Presets();
    if (!presets || GetSelectedIndex() < 0)
        return 0;
    PitPresetEditor::selected = presets->Get(GetSelectedIndex());
    PitPresetEditor::ShowDescription();
    return 0;
}

void O_PitMenuList::RewriteSelectedRow()
{
    PitPresetList* presets = Presets();
    Options_SelectBoxItem* row = GetSelectedRow();
    const PitPreset* preset = presets ? presets->Get(GetSelectedIndex()) : nullptr;
    if (row && preset)
        row->SetCaption1Text(PitPresetEditor::RowText(GetSelectedIndex(), *preset).c_str());
}

// ---- O_PitMenuPresetSpinbox ----

bool O_PitMenuPresetSpinbox::ReadCustomData(LineParser* reader)
{
    int value = 0;
    if (reader && reader->ReadInts("ItemType", &value)) {
        // Clamped before narrowing: 300 would wrap to 44 and edit another item, whereas 255 is a
        // number for which RefreshText disables the box while the pit menu is active.
        itemType = static_cast<uint8_t>(std::clamp(value, 0, 255));
        return true;
    }
    return Options_SpinBox::ReadCustomData(reader);
}

std::string O_PitMenuPresetSpinbox::NoFix() const { return PitpresetsTr("NO FIX"); }

void O_PitMenuPresetSpinbox::Init()
{
    ClearTextItems();
    AddTextItems({"FIX", "NO FIX"});
    SetText(NoFix().c_str());
    Options_SpinBox::Init();
}

void O_PitMenuPresetSpinbox::OnPageEnter()
{
    Options_SpinBox::OnPageEnter();
    if (!PitPresetEditor::selected) {
        SetText(NoFix().c_str());
        SetDisabled(true);
    }
}

std::string O_PitMenuPresetSpinbox::FuelText(float litres, bool withLaps) const
{
    char text[128];
    if (Garage::Instance().GetSetup().unitsFlag)
        std::snprintf(text, sizeof text, "%.0f %s", litres * kGallonsPerLitre, PitpresetsTr("gal"));
    else
        std::snprintf(text, sizeof text, "%.0f %s", static_cast<double>(litres), PitpresetsTr("L"));
    std::string result = text;
    if (withLaps && litres >= 1.0f) {
        // The factor is laps per litre: 50 litres at 0.45 give 22.5, cut to 22 whole laps. The
        // count is made from litres even when the amount is shown in gallons.
        const int laps = static_cast<int>(litres * Garage::Instance().GetSetup().fuelUseFactor);
        std::snprintf(text, sizeof text, " / %d %s", laps, PitpresetsTr(laps == 1 ? "Lap" : "Laps"));
        result += text;
    }
    return result;
}

void O_PitMenuPresetSpinbox::Update()
{
    Options_SpinBox::Update();
    RefreshText();
}

// Runs on every Update, so a newly selected preset appears in the boxes without being announced.
// It does more than show: fuel amounts, compound numbers and marks that do not fit the car are
// corrected in the preset itself.
void O_PitMenuPresetSpinbox::RefreshText()
{
    PitPreset* preset = PitPresetEditor::selected;
    if (!preset) {
        SetText(NoFix().c_str());
        SetDisabled(true);
        return;
    }
    lastPreset = preset;
    PitPreset::Entry* item = preset->GetEntry(itemType);
    if (PitMenu* menu = PitPresetEditor::GetMenu()) {
        // While IsAutoPreset holds, fuel is the only item left open to change. Item numbers from
        // 12 up, and lines the menu does not offer, are disabled in any case.
        const bool autoOnly = menu->IsAutoPreset() && itemType != kPitLineFuel;
        SetDisabled(autoOnly || itemType >= 12 || !menu->IsLineAvailable(itemType));
    }
    if (!item) {
        SetText(NoFix().c_str());
        return;
    }
    if (itemType == kPitLineFuel) {
        // The finite test comes before the clamp because NaN compares false with both bounds and
        // would pass through. With a 100-litre tank a stored 120 becomes 100.
        item->value = std::clamp(std::isfinite(item->value) ? item->value : 0.0f, 0.0f, FuelCapacity());
        SetText(FuelText(item->value, true).c_str());
        return;
    }
    if (IsWheel(itemType)) {
        const TireBrand* brand = CarBrand();
        if (item->marked && brand) {
            // Converting NaN or infinity to int is undefined, so they become -1 and are treated
            // like an index out of range: compound 0 is chosen and stored. With four compounds, 5
            // ends the same way.
            int index = std::isfinite(item->value) ? static_cast<int>(item->value) : -1;
            if (index < 0 || index >= brand->GetCompoundCount()) {
                index = 0;
                item->value = 0.0f;
            }
            if (const TireCompound* compound = brand->GetCompound(index)) {
                SetText(PitpresetsTr(compound->name.c_str()));
                return;
            }
        }
        // Reached when the wheel is unmarked, or when no brand or compound is found for it.
        // Clearing the mark keeps the preset in step with the text shown.
        item->marked = 0;
        SetText(NoFix().c_str());
        return;
    }
    SetText(item->marked ? PitpresetsTr("FIX") : NoFix().c_str());
}

void O_PitMenuPresetSpinbox::StepValue(int direction)
{
    PitPreset* preset = PitPresetEditor::selected;
    PitPreset::Entry* item = preset ? preset->GetEntry(itemType) : nullptr;
    if (IsDisabled() || !item)
        return;
    const bool upwards = direction == 1;
    if (itemType == kPitLineFuel) {
        const float current = std::isfinite(item->value) ? item->value : 0.0f;
        item->value = std::clamp(current + (upwards ? 1.0f : -1.0f), 0.0f, FuelCapacity());
        // The step is one litre whatever unit is displayed, and the mark follows the amount: going
        // from 1 to 0 clears it, going back to 1 sets it.
        item->marked = item->value != 0.0f ? 1 : 0;
        SetText(FuelText(item->value, false).c_str());
        return;
    }
    if (IsWheel(itemType)) {
        const TireBrand* brand = CarBrand();
        if (!brand)
            return;
        const int count = brand->GetCompoundCount();
        int index = std::isfinite(item->value) ? static_cast<int>(item->value) : 0;
        // "No change" lies one step below compound 0. With three compounds, stepping up from
        // unmarked gives marked at 0, then 1, then 2, and stays there; stepping down from 2 gives
        // 1, 0 and then unmarked.
        if (count > 1) {
            if (!upwards) {
                if (index <= 0)
                    item->marked = 0;
                else
                    --index;
            } else if (item->marked) {
                index = std::min(index + 1, count - 1);
            } else {
                item->marked = 1;
            }
        }
        // The inner max keeps the bounds in order for a brand without compounds, where count - 1
        // is -1.
        index = std::clamp(index, 0, std::max(count - 1, 0));
        item->value = static_cast<float>(index);
        const TireCompound* compound = brand->GetCompound(index);
        if (!compound)
            compound = brand->GetCompound(0);
        SetText(compound ? PitpresetsTr(compound->name.c_str()) : NoFix().c_str());
        return;
    }
    item->marked = item->marked ? 0 : 1;
    SetText(item->marked ? PitpresetsTr("FIX") : NoFix().c_str());
}

// ---- O_PitMenuMoveItem ----

void O_PitMenuMoveItem::Init()
{
    Options_MultiLineButton::Init();
    // The direction comes from the third caption, which must be in place when Init runs. Any text
    // other than "up", in whatever case, means down.
    up = strcasecmp(GetCaption3().GetText(), "up") == 0 ? 1 : 0;
}

int O_PitMenuMoveItem::OnPressHook()
{
    auto* list = dynamic_cast<O_PitMenuList*>(PitpresetsSibling(this, PitPresetEditor::kListName));
    PitMenu* menu = PitPresetEditor::GetMenu();
    if (!list || !menu || !PitPresetEditor::selected)
        return 0;
    const int a = list->GetSelectedIndex();
    const int other = up ? a - 1 : a + 1;
    // Moving index 0 up gives -1 and moving the last row down gives the row count; both are
    // refused. Rows and presets are counted separately, so each index is tested against both.
    if (a < 0 || other < 0 || other >= list->GetRowCount() || other >= menu->presets.Count() ||
        a >= menu->presets.Count())
        return 0;
    // The presets exchange their contents, so the moved data sits at its new position;
    // the rows are written again from them in the same places.
    menu->SwapPresets(*menu->presets.Get(a), *menu->presets.Get(other));
    // The objects stay where they are, so selected has to change to the other one to keep
    // following the same data.
    PitPresetEditor::selected = menu->presets.Get(other);
    for (int i : {a, other})
        if (Options_SelectBoxItem* row = list->GetRow(i))
            row->SetCaption1Text(PitPresetEditor::RowText(i, *menu->presets.Get(i)).c_str());
    list->SelectRow(other + 1, true);
    return 0;
}

// ---- O_PitMenuToggleItem ----

int O_PitMenuToggleItem::OnUpdateHook()
{
    // The caption names what a press will do, not the present state, and follows the selection on
    // each update.
    if (PitPreset* preset = PitPresetEditor::selected)
        SetCaption1Text(PitpresetsTr(preset->active ? "DEACTIVATE" : "ACTIVATE"));
    return Options_MultiLineButton::OnUpdateHook();
}

int O_PitMenuToggleItem::OnPressHook()
{
    PitMenu* menu = PitPresetEditor::GetMenu();
    PitPreset* preset = PitPresetEditor::selected;
    if (!menu || !preset)
        return 0;
    if (preset->active)
        menu->DeactivatePreset(preset);
    else
        menu->ActivatePreset(preset);
    if (O_PitMenuList* list = FindList())
        list->RewriteSelectedRow();
    return 0;
}

// ---- O_ForcePitstop ----

void O_ForcePitstop::OnPageEnter()
{
    Options_SpinBox::OnPageEnter();
    RefreshText();
}

void O_ForcePitstop::Update()
{
    Options_SpinBox::Update();
    const int mode = gPlayerFile[pf::SettingsType].Get();
    // Settings types 3, 4 and 7 lock the box unless the current mode's difficulty type is 3: type
    // 4 with difficulty 2 is locked, type 4 with difficulty 3 is not.
    const bool locked = gPlayerFile.OfCurrentMode(pf::DifficultyType).Get() != 3 && (mode == 3 || mode == 4 || mode == 7);
    SetDisabled(locked);
    RefreshText();
}

void O_ForcePitstop::StepValue(int)
{
    // Taken by reference so that Set changes the stored setting of the current mode. There are
    // only two values, so both directions flip it.
    auto& value = gPlayerFile.OfCurrentMode(pf::ForcePitStop);
    value.Set(!value.Get());
    RefreshText();
}

void O_ForcePitstop::RefreshText() { SetText(PitpresetsTr(gPlayerFile.OfCurrentMode(pf::ForcePitStop).Get() ? "YES" : "NO")); }

} // namespace tarn
