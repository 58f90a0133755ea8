// The pit page's preset editor over a pit menu with the player's car ("Grip" tyres of two
// compounds, a 100-litre tank): creating and renaming presets, the item boxes' texts and
// steps, moving presets, the page without a pit menu, and the forced pit stop box.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "App/Source/Menu/actions.h"
#include "App/Source/Menu/pitpresets.h"
#include "App/Source/Pit/pitaction.h"
#include "App/Source/Pit/pitmenu.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Pit/pitpreset.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/garage.h"
#include "App/Source/VehicleData/tires.h"
#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/Vfs.h"
#include "WidgetTestSupport.h"
#include "support/SimpleCar.h"

using namespace tarn;

namespace {

// Builds a one-car world and runs the preset editor through the events and hooks that the menu
// page would raise. Create types into the two text boxes and fires the create event, the editor
// changes the pit menu's presets, and the tests read the result back from the presets, the list's
// rows and the item boxes. The editor's selected preset is static state shared by all of these, so
// it is cleared before and after each test. The manager holds a raw pointer to the pit menu that
// the fixture owns.
class PitPresetsTest : public widget_test::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        // The tyre file must exist before the file system is reset and the tyre manager loads. Its
        // order of compounds gives the values used below: Hard is 0 and Soft is 1.
        WriteContentFile("GameData/Teams/Brands/Grip.tyr",
                         "[COMPOUND]\nName=\"Hard Compound\"\n\n[COMPOUND]\nName=\"Soft Compound\"\n\n");
        VfsReset();
        SetPlatformFileSystemActive(1);
        TireManager::Load();
        VehicleParams params;
        VehicleSetup setup;
        testing_support::MakeTestCar(ContentDir(), params, setup);
        // The brand goes into both the parameters and the setup, and it has to match the stem of
        // Grip.tyr for the wheel boxes to find their compounds.
        std::strcpy(params.tireBrandName, "Grip");
        setup.SetTireBrandName("Grip");
        Slot& slot = gDynMan.GetSlot(0);
        slot.GetVehicle().SetupSimpleModel(params, setup);
        slot.GetVehicle().GetPitAction().SetupForVehicle(setup);
        menu_ = std::make_unique<PitMenu>();
        menu_->SetCar(&slot);
        PitMenuManager::Instance().menu = menu_.get();
        PitMenuManager::Instance().menuActive = 1;
        gPlayerFile.Mode(pf::FuelConsumptionMultiplier, kModeCurrent).Set(1);
        PitPresetEditor::selected = nullptr;
        PitPresetEditor::RegisterEvents();

        // Each box gets its name before Init, and the names must stay exactly these: the list uses
        // the editor's own constant, and the name box is also the friend gizmo of the raiser.
        list_ = Place(new O_PitMenuList(), 0, 100, 0, 300);
        list_->SetName(PitPresetEditor::kListName);
        list_->Init();
        name_ = Place(new Options_TextInputBox(), 110, 130, 0, 300);
        name_->SetName("PITMENU_CREATENEW_NAME_TEXTINPUT");
        name_->Init();
        description_ = Place(new Options_TextInputBox(), 140, 160, 0, 300);
        description_->SetName("PITMENU_CREATENEW_DESC_TEXTINPUT");
        description_->Init();
        raiser_ = Place(new O_PitMenuToggleItem(), 170, 190, 0, 300);
        raiser_->AddFriendGizmo("PITMENU_CREATENEW_NAME_TEXTINPUT");
    }
    void TearDown() override
    {
        // The events and the selection go first, and the manager is released while the menu still
        // exists, so nothing keeps a pointer to a destroyed PitMenu.
        NamedEventRegistry::Destroy();
        PitPresetEditor::selected = nullptr;
        PitMenuManager::Release();
        menu_.reset();
        WidgetTest::TearDown();
    }

    // Runs a registered event's callback directly, with the raiser as the gizmo that caused it, so
    // no click or page is needed. The assertion on a missing event leaves only this helper; the
    // calling test carries on.
    void Fire(const char* event)
    {
        NamedEvent* registered = NamedEventRegistry::Instance()->FindRegistered(event);
        ASSERT_NE(registered, nullptr) << event;
        registered->gizmo = raiser_;
        registered->callback(registered, 1, registered->object);
    }
    void Create(const std::string& name, const std::string& description = "")
    {
        name_->SetText(name.c_str());
        description_->SetText(description.c_str());
        Fire("PITMENU_PRESET_CREATE");
    }
    // Makes a new box for one preset line. The type is set before Init, and each call adds another
    // box at the same rectangle, which does no harm because the tests call the boxes' methods
    // directly.
    O_PitMenuPresetSpinbox* Item(uint8_t type)
    {
        auto* box = Place(new O_PitMenuPresetSpinbox(), 200, 220, 0, 300);
        box->SetItemType(type);
        box->Init();
        return box;
    }

    std::unique_ptr<PitMenu> menu_;
    O_PitMenuList* list_ = nullptr;
    Options_TextInputBox* name_ = nullptr;
    Options_TextInputBox* description_ = nullptr;
    O_PitMenuToggleItem* raiser_ = nullptr;
};

TEST_F(PitPresetsTest, CreatingCutsTheNameAndIgnoresDuplicatesAndEmptyNames)
{
    Create(std::string(40, 'x'), "long");
    Create("Wet");
    Create("Wet");
    Create("");
    // Four calls leave two presets: the 40-character name is cut to 32, the second "Wet" is
    // refused as a duplicate, and the empty name adds nothing. The selection stays on "Wet", the
    // last preset really made.
    ASSERT_EQ(menu_->presets.Count(), 2);
    EXPECT_EQ(menu_->presets.Get(0)->GetName(), std::string(32, 'x'));
    EXPECT_EQ(Rows(*list_), (std::vector<std::string>{"1\t" + std::string(32, 'x') + "\tYES", "2\tWet\tYES"}));
    EXPECT_EQ(PitPresetEditor::selected, menu_->presets.Get(1));
    EXPECT_EQ(list_->GetSelectedIndex(), 1);

    name_->SetText("Dry");
    Fire("PITMENU_PRESET_RENAME");
    EXPECT_EQ(menu_->presets.Get(1)->GetName(), "Dry");
    EXPECT_STREQ(list_->GetRowText(1), "2\tDry\tYES");

    // The press flips the last column of the selected preset's row from YES to NO. The preset
    // stays in the list with its number and name.
    raiser_->OnPressHook(); // not offered any more
    EXPECT_STREQ(list_->GetRowText(1), "2\tDry\tNO");
}

TEST_F(PitPresetsTest, FuelShowsItsUnitsAndLapsAndStaysWithinTheTank)
{
    Create("Stop");
    PitPreset& preset = *PitPresetEditor::selected;
    auto* fuel = Item(kPitLineFuel);
    VehicleSetup& setup = Garage::Instance().GetSetup();
    setup.fuelUseFactor = 0.05; // laps per litre
    // Litres times 0.05 gives the laps: 20 gives 1 and 40 gives 2. The 20 litres are about 5.28 US
    // gallons, shown as 5. Half a litre is 0.025 laps, so the lap part is left out, and 500 is
    // held to the 100-litre tank, which gives 5 laps.
    const struct {
        float litres;
        int units;
        const char* text;
    } cases[] = {{20.0f, 1, "5 gal / 1 Lap"}, {40.0f, 0, "40 L / 2 Laps"}, {0.5f, 0, "0 L"}, {500.0f, 0, "100 L / 5 Laps"}};
    for (const auto& c : cases) {
        preset.SetValue(kPitLineFuel, c.litres);
        setup.unitsFlag = c.units;
        fuel->RefreshText();
        EXPECT_STREQ(fuel->GetText(), c.text) << c.litres;
    }
    setup.unitsFlag = 0;
    preset.SetValue(kPitLineFuel, 1.0f);
    // Marked at 1 litre, one step down reaches 0 and also removes the mark, so an empty fuel line
    // is no longer part of the preset. At the other end, a step up from the full 100 litres
    // changes nothing.
    preset.Mark(kPitLineFuel);
    fuel->RefreshText();
    fuel->StepValue(0);
    EXPECT_EQ(preset.GetValue(kPitLineFuel), 0.0f);
    EXPECT_FALSE(preset.IsMarked(kPitLineFuel));
    preset.SetValue(kPitLineFuel, 100.0f);
    fuel->StepValue(1);
    EXPECT_EQ(preset.GetValue(kPitLineFuel), 100.0f);
}

TEST_F(PitPresetsTest, WheelsStepThroughTheBrandsCompoundsAndOtherItemsToggle)
{
    Create("Stop");
    PitPreset& preset = *PitPresetEditor::selected;
    auto* wheel = Item(kPitLineWheelFrontLeft);
    // An unmarked wheel reads NO FIX whatever its stored value. The first step up therefore only
    // marks it at index 0, the second moves to 1 and the third is held there; going down, 1
    // becomes 0 and the next step removes the mark.
    wheel->RefreshText();
    EXPECT_STREQ(wheel->GetText(), "NO FIX");
    wheel->StepValue(1); // sets the item at its index
    EXPECT_TRUE(preset.IsMarked(kPitLineWheelFrontLeft));
    EXPECT_STREQ(wheel->GetText(), "Hard Compound");
    wheel->StepValue(1);
    wheel->StepValue(1); // stays on the last compound
    EXPECT_EQ(preset.GetValue(kPitLineWheelFrontLeft), 1.0f);
    EXPECT_STREQ(wheel->GetText(), "Soft Compound");
    wheel->StepValue(0);
    wheel->StepValue(0); // down from 0 clears it
    EXPECT_FALSE(preset.IsMarked(kPitLineWheelFrontLeft));
    wheel->RefreshText();
    EXPECT_STREQ(wheel->GetText(), "NO FIX");
    preset.Mark(kPitLineWheelFrontLeft);
    preset.SetValue(kPitLineWheelFrontLeft, 7.0f); // the brand has no such compound
    // Refreshing the text also repairs the preset: index 7 is out of range for two compounds, so 0
    // is written back, not just shown.
    wheel->RefreshText();
    EXPECT_EQ(preset.GetValue(kPitLineWheelFrontLeft), 0.0f);
    EXPECT_STREQ(wheel->GetText(), "Hard Compound");

    auto* suspension = Item(kPitLineSuspension);
    suspension->RefreshText();
    EXPECT_STREQ(suspension->GetText(), "NO FIX");
    suspension->StepValue(1);
    EXPECT_STREQ(suspension->GetText(), "FIX");
    EXPECT_TRUE(preset.IsMarked(kPitLineSuspension));
}

TEST_F(PitPresetsTest, MovingExchangesContentsAndStopsAtTheEnds)
{
    Create("A");
    Create("B");
    Create("C");
    auto* upButton = Place(new O_PitMenuMoveItem(), 230, 250, 0, 300);
    upButton->SetUp(true);
    auto* downButton = Place(new O_PitMenuMoveItem(), 260, 280, 0, 300);
    PitPreset* first = menu_->presets.Get(0);

    // SelectRow counts rows from 1, while GetSelectedIndex and the presets count from 0, so this
    // picks preset 0. The press on the list is what passes the chosen row to the editor.
    list_->SelectRow(1, false);
    list_->OnPressHook();
    upButton->OnPressHook(); // the first cannot go up
    EXPECT_EQ(first->GetName(), "A");
    // A and B trade contents between objects 0 and 1, so the pointer in first now reads "B". The
    // selection moves to object 1 and so still follows "A", the preset the player was moving.
    downButton->OnPressHook();
    EXPECT_EQ(first->GetName(), "B"); // the objects stay, their contents move
    EXPECT_EQ(menu_->presets.Get(1)->GetName(), "A");
    EXPECT_EQ(PitPresetEditor::selected, menu_->presets.Get(1));
    EXPECT_EQ(list_->GetSelectedIndex(), 1);
    EXPECT_EQ(Rows(*list_), (std::vector<std::string>{"1\tB\tYES", "2\tA\tYES", "3\tC\tYES"}));
    list_->SelectRow(3, false);
    list_->OnPressHook();
    downButton->OnPressHook(); // the last cannot go down
    EXPECT_EQ(menu_->presets.Get(2)->GetName(), "C");
}

TEST_F(PitPresetsTest, WithoutAPitMenuTheListIsDisabledAndNothingActs)
{
    // The pit menu object stays in place and only the active flag is cleared, so this shows that
    // the flag alone disables the list, the item boxes and the create event.
    PitMenuManager::Instance().menuActive = 0;
    list_->OnPageEnter();
    EXPECT_EQ(Rows(*list_), (std::vector<std::string>{"PIT MENU DISABLED"}));
    EXPECT_TRUE(list_->IsDisabled());
    Create("Never");
    EXPECT_EQ(menu_->presets.Count(), 0);
    auto* item = Item(kPitLineSuspension);
    item->OnPageEnter();
    EXPECT_STREQ(item->GetText(), "NO FIX");
    EXPECT_TRUE(item->IsDisabled());
}

TEST_F(PitPresetsTest, TheForcedStopBoxIsLockedInSomeModesUnlessTheDifficultyIsThree)
{
    auto* box = Place(new O_ForcePitstop(), 200, 220, 0, 300);
    box->Init();
    // Modes 3, 4 and 7 lock the box at difficulties below 3, and mode 7 shows that difficulty 3
    // opens it again. Modes 0 and 5 leave it open even at difficulty 1.
    const struct {
        int mode;
        int difficulty;
        bool disabled;
    } cases[] = {{3, 1, true}, {4, 2, true}, {7, 0, true}, {7, 3, false}, {0, 1, false}, {5, 1, false}};
    for (const auto& c : cases) {
        // The mode is written before the difficulty because the difficulty is stored through
        // OfCurrentMode. Update then has to run for the box to take up the new state.
        gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(c.mode));
        gPlayerFile.OfCurrentMode(pf::DifficultyType).Set(static_cast<DifficultyMode>(c.difficulty));
        box->Update();
        EXPECT_EQ(box->IsDisabled(), c.disabled) << c.mode << " " << c.difficulty;
    }
    gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(0));
    gPlayerFile.OfCurrentMode(pf::ForcePitStop).Set(false);
    box->OnPageEnter();
    EXPECT_STREQ(box->GetText(), "NO");
    box->StepValue(1);
    EXPECT_TRUE(gPlayerFile.OfCurrentMode(pf::ForcePitStop).Get());
    EXPECT_STREQ(box->GetText(), "YES");
}

} // namespace
