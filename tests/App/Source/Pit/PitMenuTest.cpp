// The in-game pit menu on the null device: its layout and line files, its placement on
// the screen, when it shows, the player's controls, the estimate, and the lines' own
// behaviour (fuel, wheels, presets, the request line).
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/VehicleData/tires.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Pit/pitaction.h"
#include "App/Source/Pit/pitmenu.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Race/RaceRulesFixture.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "Engine/cubeTexture.h"
#include "Framework/ConfigTree.h"
#include "Framework/Random.h"
#include "Framework/Vfs.h"
#include "support/RecordingDevice.h"
#include "support/SimpleCar.h"

using namespace tarn;
using testing_support::RecordingDevice;

namespace {

constexpr const char* kLayout = "[Main]\nMenuTop=100\nMenuLeft=700\nEstTextOffsetX=0\nEstTextOffsetY=0\n"
                                "PresetLabelMaxLen=6\n[Font]\nTextScale=1.0\n[Texture]\nMenuTop=top.tga\n"
                                "MenuMiddle=middle.tga\nMenuBottom=bottom.tga\n";

// A frame set and one line per kind of work, then the preset and the request lines.
std::string LineFile(const std::string& lines)
{
    return "PITMENUITEMFRAME=LINE\n{\nTEXTURE_NORMAL=line.tga\nTEXTURE_NORMAL_SELECTED=line.tga\n"
           "TEXTURE_MARKED=line.tga\nTEXTURE_MARKED_SELECTED=line.tga\nTEXTURE_DISABLED=line.tga\n}\n" +
           lines;
}

std::string Item(const char* lineClass, const char* type, int top, const char* text = "Label")
{
    return std::string("PITMENUITEM=") + lineClass + "\n{\nTYPE=" + type + "\nTEXT=" + text +
           "\nTOP=" + std::to_string(top) + "\nLEFT=10\nFRAME=LINE\n}\n";
}

std::string StandardLines()
{
    return LineFile(Item("PITCONFIRM", "CONFIRM", 0) + Item("PITPRESET", "PRESET", 20) +
                    Item("PITCONTROL", "FUEL", 40, "Fuel") + Item("PITCONTROL", "WHEEL_FL", 60) +
                    Item("PITCONTROL", "WHEEL_FR", 80) + Item("PITCONTROL", "FRONTWING", 100) +
                    Item("PITCONTROL", "SUSPENSION", 120));
}

class PitMenuTest : public race_rules_fixture::RaceRulesTest {
protected:
    void SetUp() override
    {
        RaceRulesTest::SetUp();
        device_ = RecordingDevice::StartEngine();
        ASSERT_NE(device_, nullptr);
        device_->ScriptImageFor("top.tga", 256, 32, kPixelFormatA8R8G8B8, 1, false);
        device_->ScriptImageFor("middle.tga", 256, 8, kPixelFormatA8R8G8B8, 1, false);
        device_->ScriptImageFor("bottom.tga", 256, 40, kPixelFormatA8R8G8B8, 1, false);
        device_->ScriptImageFor("line.tga", 200, 20, kPixelFormatA8R8G8B8, 1, false);
        gVidMan.SetScreenSize(1024, 768);
        gVidMan.SetTripleScreen(false);
        gRandomSource.Reset(); // every r is 0
        gGame.SetPaused(true); // the session clock moves only when a test moves it
        gVidMan.ResetClock(50.0);
        gPlayerFile.Mode(pf::FuelConsumptionMultiplier, kModeCurrent).Set(1);
        gPlayerFile.OfCurrentMode(pf::DifficultyType).Set(static_cast<DifficultyMode>(2));
        WriteContentFile("GameData/Teams/Brands/Grip.tyr", "[COMPOUND]\nName=\"Hard Compound\"\n\n[COMPOUND]\n"
                                                           "Name=\"Soft Compound\"\n\n");
        TireManager::Load();
        PrepareCar();
        PitMenuManager::Instance().menuActive = 1;
        for (const char* picture : {"top.tga", "middle.tga", "bottom.tga", "line.tga"})
            WriteContentFile(std::string("UIData/PitMenu/") + picture, "picture");
    }

    void TearDown() override
    {
        for (int control = 0; control < 20; ++control)
            HWInput::GetControl(control).digitalValue = 0;
        gGame.SetPaused(false);
        gRandomSource.Reset();
        PitMenuManager::Release();
        RaceRulesTest::TearDown();
    }

    // The player's car with the "Grip" brand, a 100-unit tank holding 20, and half a lap
    // per unit of fuel.
    void PrepareCar()
    {
        Pit().Reset();
        VehicleParams params;
        VehicleSetup setup;
        testing_support::MakeTestCar(ContentDir(), params, setup);
        std::strcpy(params.tireBrandName, "Grip");
        setup.SetTireBrandName("Grip");
        setup.fuelUseFactor = 0.5;
        testing_support::RangeSetting(setup, kSettingFuel, 0.0, 1.0, 101, 20);
        Car(0).SetupSimpleModel(params, setup);
        Pit().SetupForVehicle(setup);
    }

    static PitAction& Pit() { return Car(0).GetPitAction(); }

    // Writes the menu's files (an empty text leaves a file out) and mounts them.
    void WriteMenu(const std::string& layout, const std::string& lines)
    {
        if (!layout.empty())
            WriteContentFile("UIData/PitMenu/PitMenu.ini", layout);
        if (!lines.empty())
            WriteContentFile("UIData/PitMenu/IngamePitMenu.mnu", lines);
        VfsReset();
        SetPlatformFileSystemActive(1);
    }

    std::unique_ptr<PitMenu> LoadMenu(const std::string& lines = StandardLines())
    {
        WriteMenu(kLayout, lines);
        auto menu = std::make_unique<PitMenu>();
        EXPECT_TRUE(menu->Load());
        return menu;
    }

    static void Hold(int control, bool down) { HWInput::GetControl(control).digitalValue = down ? 1 : 0; }

    // One frame of the menu.
    static void Frame(PitMenu& menu, double dt = 1.0 / 60.0)
    {
        gVidMan.SetFrameTimeStep(dt);
        menu.Update();
    }

    RecordingDevice* device_ = nullptr;
};

TEST_F(PitMenuTest, TheMenuKeepsItsDistanceToTheRightEdgeAtEveryScreenSize)
{
    const struct {
        int32_t width, height;
        bool triple;
        float left, top;
    } cases[] = {
        {1024, 768, false, 700.0f, 100.0f},
        {2048, 1536, false, 1400.0f, 200.0f},
        {3072, 768, true, 3072.0f - 324.0f - 1024.0f, 100.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        gVidMan.SetScreenSize(c.width, c.height);
        gVidMan.SetTripleScreen(c.triple);
        auto menu = LoadMenu();
        const float s = static_cast<float>(c.height) / 768.0f;
        EXPECT_FLOAT_EQ(menu->GetScale(), s);
        EXPECT_FLOAT_EQ(menu->GetLeft(), c.left);
        EXPECT_FLOAT_EQ(menu->GetTop(), c.top);
        // The lines hang below the top piece, at their own scaled TOP and LEFT.
        const PitMenuBaseItem* fuel = menu->GetItemByType(kPitLineFuel);
        ASSERT_NE(fuel, nullptr);
        EXPECT_FLOAT_EQ(fuel->GetY(), c.top + 32.0f * s + 40.0f * s);
        EXPECT_FLOAT_EQ(fuel->GetX(), c.left + 10.0f * s);
        EXPECT_FLOAT_EQ(fuel->GetHeight(), 20.0f * s);
        // The middle piece spans the lines: from the first TOP to the last line's bottom.
        EXPECT_FLOAT_EQ(menu->GetMiddleHeight(), (120.0f + 20.0f) * s);
    }
}

TEST_F(PitMenuTest, TheLineFilesTypesNameTheLinesKinds)
{
    const struct {
        const char* type;
        int32_t kind;
    } cases[] = {
        {"FUEL", kPitLineFuel},           {"wheel_fl", kPitLineWheelFrontLeft}, {"WHEEL_FR", kPitLineWheelFrontRight},
        {"WHEEL_RL", kPitLineWheelRearLeft}, {"WHEEL_RR", kPitLineWheelRearRight}, {"FRONTWING", kPitLineFrontWing},
        {"REARWING", kPitLineRearWing},   {"SUSPENSION", kPitLineSuspension},   {"BRAKES", kPitLineOther},
    };
    std::string lines;
    for (const auto& c : cases)
        lines += Item("PITCONTROL", c.type, 0);
    // A line of a class the menu does not know ends the lines.
    lines += Item("PITGAUGE", "FUEL", 0) + Item("PITCONTROL", "FUEL", 0);
    auto menu = LoadMenu(LineFile(lines));
    ASSERT_EQ(menu->GetLineCount(), static_cast<int>(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(menu->GetLine(static_cast<int>(i))->GetCustomData(), cases[i].kind) << cases[i].type;
        EXPECT_EQ(menu->GetLine(static_cast<int>(i))->GetCustomDataText(), cases[i].type);
    }
}

TEST_F(PitMenuTest, WithoutFuelUseOrWingRepairsThoseLinesAreDisabledAndSkipped)
{
    gPlayerFile.Mode(pf::FuelConsumptionMultiplier, kModeCurrent).Set(0);
    gPlayerFile.OfCurrentMode(pf::DifficultyType).Set(static_cast<DifficultyMode>(1));
    auto menu = LoadMenu();
    EXPECT_TRUE(menu->GetItemByType(kPitLineFuel)->IsDisabled());
    EXPECT_TRUE(menu->GetItemByType(kPitLineFrontWing)->IsDisabled());
    EXPECT_FALSE(menu->GetItemByType(kPitLineSuspension)->IsDisabled());

    menu->ResetSelection();
    Frame(*menu); // on the track: hidden by the car's state once, then left to the player
    menu->SetVisible(true);
    // Lines 0 confirm, 1 preset, 2 fuel (disabled), 3 and 4 wheels, 5 wing (disabled), 6.
    const int expected[] = {1, 3, 4, 6, 0};
    for (int next : expected) {
        Hold(pf::kCtlMenuDown, true);
        Frame(*menu, 0.2);
        Hold(pf::kCtlMenuDown, false);
        Frame(*menu, 0.2);
        EXPECT_EQ(menu->GetSelection(), next);
    }
    Hold(pf::kCtlMenuUp, true);
    Frame(*menu, 0.2);
    EXPECT_EQ(menu->GetSelection(), 6);
}

TEST_F(PitMenuTest, APictureThatIsMissingLeavesItsStateBareAndOneThatFailsEndsTheFile)
{
    // The normal picture is not there at all: the set keeps its other states.
    {
        auto menu = LoadMenu("PITMENUITEMFRAME=LINE\n{\nTEXTURE_NORMAL=nothere.tga\nTEXTURE_MARKED=line.tga\n}\n" +
                             Item("PITCONTROL", "FUEL", 0) + Item("PITCONTROL", "WHEEL_FL", 20));
        ASSERT_EQ(menu->GetLineCount(), 2);
        EXPECT_EQ(menu->GetLine(0)->GetPicture(PitMenuBaseItem::kNormal), nullptr);
        EXPECT_NE(menu->GetLine(0)->GetPicture(PitMenuBaseItem::kMarked), nullptr);
    }
    // A picture that is there but does not load drops its set; the set's closing brace
    // ends the file, so only the lines before it stay.
    WriteContentFile("UIData/PitMenu/broken.tga", "picture");
    device_->ScriptImageFor("broken.tga", 0, 0, 0, 0, false);
    auto menu = LoadMenu(LineFile(Item("PITCONTROL", "FUEL", 0)) +
                         "PITMENUITEMFRAME=BROKEN\n{\nTEXTURE_NORMAL=broken.tga\nTEXTURE_MARKED=line.tga\n}\n" +
                         Item("PITCONTROL", "WHEEL_FL", 20));
    ASSERT_EQ(menu->GetLineCount(), 1);
    EXPECT_EQ(menu->GetLine(0)->GetCustomData(), kPitLineFuel);
}

TEST_F(PitMenuTest, MissingFilesEitherFailTheLoadOrLeaveAMenuThatNeverShows)
{
    // No layout: no menu.
    WriteMenu("", StandardLines());
    EXPECT_FALSE(PitMenu().Load());
    // No top picture: no menu.
    WriteMenu("[Main]\nMenuLeft=700\n[Texture]\nMenuTop=absent.tga\nMenuMiddle=middle.tga\nMenuBottom=bottom.tga\n",
              StandardLines());
    EXPECT_FALSE(PitMenu().Load());

    // No line file: the menu loads, but neither the pit lane nor the toggle shows it.
    std::filesystem::remove(ContentDir() + "/UIData/PitMenu/IngamePitMenu.mnu");
    WriteMenu(kLayout, "");
    PitMenu menu;
    ASSERT_TRUE(menu.Load());
    EXPECT_EQ(menu.GetLineCount(), 0);
    Pit().SetStateDirectly(PitStateInLane);
    Hold(11, true);
    Frame(menu);
    EXPECT_FALSE(menu.IsVisible());
}

TEST_F(PitMenuTest, ThePitLaneShowsTheMenuAndTheToggleWorksOnlyOutsideIt)
{
    auto menu = LoadMenu();
    menu->ResetSelection();
    // On the track the toggle flips it on the first frame of each press.
    Frame(*menu);
    EXPECT_FALSE(menu->IsVisible());
    Hold(11, true);
    Frame(*menu);
    EXPECT_TRUE(menu->IsVisible());
    Frame(*menu); // still held
    EXPECT_TRUE(menu->IsVisible());
    Hold(11, false);
    Frame(*menu);
    Hold(11, true);
    Frame(*menu);
    EXPECT_FALSE(menu->IsVisible());
    Hold(11, false);

    // In the lane it shows by itself, with the request line selected, and the toggle does
    // nothing there.
    Pit().SetInPitLaneFlag(true);
    Pit().SetStateDirectly(PitStateInLane);
    Frame(*menu);
    EXPECT_TRUE(menu->IsVisible());
    EXPECT_EQ(menu->GetSelection(), 0);
    Hold(11, true);
    Frame(*menu);
    EXPECT_TRUE(menu->IsVisible());
    Hold(11, false);
    // Leaving the lane hides it.
    Pit().SetStateDirectly(PitStateLeaving);
    Frame(*menu);
    EXPECT_FALSE(menu->IsVisible());

    // A restarted session starts with the menu hidden.
    PitMenuManager::Instance().menu = menu.get();
    menu->SetVisible(true);
    OnScreen::Restart();
    EXPECT_FALSE(menu->IsVisible());
    PitMenuManager::Instance().menu = nullptr;

    // In qualifying neither the lane nor the toggle shows it.
    gGame.SetSessionType(kSessionQualify);
    menu->ResetSelection();
    Pit().SetStateDirectly(PitStateInLane);
    Frame(*menu);
    Hold(11, true);
    Frame(*menu);
    EXPECT_FALSE(menu->IsVisible());
}

TEST_F(PitMenuTest, AHeldControlStepsTenTimesASecondAndDownWinsOverUp)
{
    auto menu = LoadMenu();
    menu->ResetSelection();
    Frame(*menu); // on the track: hidden by the car's state once, then left to the player
    menu->SetVisible(true);
    // One second of frames with Down held: at most ten steps.
    Hold(pf::kCtlMenuDown, true);
    Hold(pf::kCtlMenuUp, true);
    int steps = 0;
    int last = menu->GetSelection();
    for (int frame = 0; frame < 60; ++frame) {
        Frame(*menu);
        if (menu->GetSelection() != last)
            ++steps;
        last = menu->GetSelection();
    }
    EXPECT_GE(steps, 9);
    EXPECT_LE(steps, 10);
    Hold(pf::kCtlMenuUp, false);

    // Inc and Dec repeat their keys only while the preset line is selected.
    menu->Select(1);
    Hold(pf::kCtlMenuDown, false);
    Frame(*menu, 0.2);
    EXPECT_EQ(HWInput::GetControl(pf::kCtlMenuInc).keyMode, 2);
    EXPECT_EQ(HWInput::GetControl(pf::kCtlMenuDec).keyMode, 2);
    menu->Select(2);
    Frame(*menu, 0.2);
    EXPECT_EQ(HWInput::GetControl(pf::kCtlMenuInc).keyMode, 0);
}

TEST_F(PitMenuTest, TheEstimateAddsTheRigAndTheStopToTheMarkedWork)
{
    const struct {
        bool fuel;
        int wheels;
        bool wing;
        const char* text;
    } cases[] = {
        {true, 0, true, "PIT STOP EST: 42s"},
        {false, 3, false, "PIT STOP EST: 15s"},
        {true, 2, false, "PIT STOP EST: 12s"},
    };
    // 40 units into a tank with room for 80, at 5 a second: 8 s of fuel.
    const std::string lines = LineFile(Item("PITCONTROL", "FUEL", 0, "Fuel") + Item("PITCONTROL", "WHEEL_FL", 20) +
                                       Item("PITCONTROL", "WHEEL_FR", 40) + Item("PITCONTROL", "WHEEL_RL", 60) +
                                       Item("PITCONTROL", "FRONTWING", 80));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto menu = LoadMenu(lines);
        auto* fuel = static_cast<PitMenuItemControl*>(menu->GetItemByType(kPitLineFuel));
        fuel->SetValue(c.fuel ? 40.0f : 0.0f);
        fuel->UpdateFuelText();
        if (c.fuel)
            fuel->Mark();
        for (int w = 0; w < c.wheels; ++w)
            menu->GetItemByType(kPitLineWheelFrontLeft + w)->Mark();
        if (c.wing)
            menu->GetItemByType(kPitLineFrontWing)->Mark();
        EXPECT_EQ(menu->GetEstimateText(), c.text);
    }
}

TEST_F(PitMenuTest, TheFuelLineFillsAtTwentyUnitsASecondWithinTheTank)
{
    auto menu = LoadMenu();
    auto* fuel = static_cast<PitMenuItemControl*>(menu->GetItemByType(kPitLineFuel));
    // Holding increase on the fuel line for two seconds at 60 frames a second: the held
    // key acts once per repeat, and each step stands for the time since the last.
    menu->ResetSelection();
    Frame(*menu);
    menu->SetVisible(true);
    menu->Select(fuel->GetIndex());
    Hold(pf::kCtlMenuInc, true);
    for (int frame = 0; frame < 120; ++frame)
        Frame(*menu);
    Hold(pf::kCtlMenuInc, false);
    // The first step counts a whole repeat ahead, so the amount lies within one step of 40.
    EXPECT_GE(fuel->GetValue(), 40.0f - 1e-3f);
    EXPECT_LE(fuel->GetValue(), 40.0f + PitMenuItemControl::kFuelPerSecond * PitMenuBaseItem::kDefaultInputSpan);

    fuel->SetValue(0.0f);
    for (int step = 0; step < 20; ++step)
        fuel->HandleInput(PitMenuBaseItem::kInputIncrease);
    EXPECT_NEAR(fuel->GetValue(), 40.0f, 1e-3f);
    EXPECT_NEAR(PitMenuManager::Instance().fuelToAdd, 40.0f, 1e-3f);
    EXPECT_EQ(fuel->GetLabel(), "Fuel: 40 L / 20 Laps");
    for (int step = 0; step < 100; ++step)
        fuel->HandleInput(PitMenuBaseItem::kInputIncrease);
    EXPECT_EQ(fuel->GetValue(), 100.0f);

    // Taking it down below one unit empties and unmarks the line.
    fuel->Mark();
    fuel->SetValue(1.5f);
    fuel->HandleInput(PitMenuBaseItem::kInputDecrease);
    EXPECT_EQ(fuel->GetValue(), 0.0f);
    EXPECT_FALSE(fuel->IsMarked());

    // The time is for what fits in the tank: 70 of 100 leaves room for 30, 6 s at 5 a second.
    Car(0).SetFuel(70.0f);
    fuel->SetValue(40.0f);
    fuel->UpdateFuelText();
    EXPECT_EQ(fuel->GetValueText(), "6.0s");
}

TEST(PitMenuLineTest, TheFuelWarningDeepensAsTheTankEmpties)
{
    EXPECT_EQ(PitMenuItemControl::FuelWarningColour(0.1249f, 1), 0xffffdb2fu);
    EXPECT_EQ(PitMenuItemControl::FuelWarningColour(0.0625f, 1), 0xffff6e2fu);
    EXPECT_EQ(PitMenuItemControl::FuelWarningColour(0.0f, 1), 0xffff002fu);
}

TEST(PitMenuLineTest, AWheelsLifeRunsFromNewToTheThresholdsWornEnd)
{
    const struct {
        float threshold, tread;
        int32_t life;
    } cases[] = {
        {0.8f, 1.0f, 100}, {0.8f, 0.9f, 75}, {0.8f, 0.8f, 50}, {0.8f, 0.6f, 0}, {0.8f, 0.5f, 0},
        {0.9f, 0.95f, 75}, {0.9f, 0.9f, 50},
        // A threshold of 1 leaves no room between new and worn: no life at all.
        {1.0f, 1.0f, 0},   {1.0f, 0.7f, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PitMenuItemControl::WheelLife(c.tread, c.threshold), c.life) << c.threshold << " " << c.tread;
}

TEST_F(PitMenuTest, AWheelLineShowsItsCompoundAndItsLifeInColour)
{
    gPlayerFile[pf::FrontWheelsExchangeThreshold].Set(0.8f);
    auto menu = LoadMenu();
    PitMenuBaseItem* wheel = menu->GetItemByType(kPitLineWheelFrontLeft);
    HDVehicle::Get().wheels[0].flat = 0;
    Car(0).GetDetailedModelShare().wheelAttached[0] = 1;
    const struct {
        double tread;
        const char* label;
        uint32_t colour;
    } cases[] = {
        {0.9, "FL: Hard Compound (75%)", PitMenuBaseItem::kWhite},
        {0.8, "FL: Hard Compound (50%)", PitMenuBaseItem::kRed},
    };
    for (const auto& c : cases) {
        HDVehicle::Get().wheels[0].treadRemaining = c.tread;
        wheel->UpdateText();
        EXPECT_EQ(wheel->GetLabel(), c.label);
        EXPECT_EQ(wheel->GetColour(), c.colour);
    }
    // Beyond the brand's compounds the value stays on the last one.
    wheel->HandleInput(PitMenuBaseItem::kInputIncrease);
    wheel->HandleInput(PitMenuBaseItem::kInputIncrease);
    EXPECT_EQ(wheel->GetValue(), 1.0f);
}

TEST(PitMenuLineTest, ALongPresetNameIsCutWithTwoDots)
{
    EXPECT_EQ(PitMenuItemPreset::ShownName("ABCDEFGHI", 6), "ABCDEF..");
    EXPECT_EQ(PitMenuItemPreset::ShownName("ABCDEFGH", 6), "ABCDEFGH");
    EXPECT_EQ(PitMenuItemPreset::ShownName("ABC", 6), "ABC");
}

TEST_F(PitMenuTest, TheRequestLineAsksOnceAndWithdrawsByItsState)
{
    auto menu = LoadMenu();
    PitMenuBaseItem* request = menu->GetItemByType(kPitLineOther);
    ASSERT_NE(request, nullptr);
    ASSERT_EQ(request->GetIndex(), 0);
    request->UpdateText();
    EXPECT_EQ(request->GetLabel(), "Pit In Request");

    // Two presses within the delay: one request.
    request->HandleInput(PitMenuBaseItem::kInputSelect);
    request->HandleInput(PitMenuBaseItem::kInputSelect);
    gVidMan.ResetClock(51.0);
    request->UpdateText();
    EXPECT_EQ(Pit().GetState(), PitStateRequested);
    request->UpdateText();
    EXPECT_EQ(Pit().GetState(), PitStateRequested);

    // Pressed again while requested: withdrawn.
    request->HandleInput(PitMenuBaseItem::kInputSelect);
    request->UpdateText();
    EXPECT_EQ(Pit().GetState(), PitStateNone);

    // At the box it confirms the work and hides the menu; leaving, it does nothing.
    Pit().SetInPitLaneFlag(true);
    Pit().SetStateDirectly(PitStateAtBox);
    request->UpdateText();
    EXPECT_EQ(request->GetLabel(), "Confirm");
    menu->SetVisible(true);
    request->HandleInput(PitMenuBaseItem::kInputSelect);
    EXPECT_TRUE(menu->IsConfirmed());
    EXPECT_FALSE(menu->IsVisible());
    menu->SetConfirmed(false);
    Pit().SetStateDirectly(PitStateLeaving);
    request->HandleInput(PitMenuBaseItem::kInputSelect);
    EXPECT_FALSE(menu->IsConfirmed());

    // A stop/go waiting: the line offers to postpone it and does so.
    Pit().SetStateDirectly(PitStateNone);
    Pit().SetStopGoNeeded(true);
    menu->Select(3);
    request->UpdateText();
    EXPECT_EQ(request->GetLabel(), "Postpone Stop&Go");
    EXPECT_EQ(menu->GetSelection(), 0);
    request->HandleInput(PitMenuBaseItem::kInputSelect);
    EXPECT_TRUE(Pit().IsStopGoPostponed());
}

TEST_F(PitMenuTest, ThePresetsMarkTheMenusLinesWithTheFuelKeptInTheTank)
{
    auto menu = LoadMenu();
    PitMenuBaseItem* fuel = menu->GetItemByType(kPitLineFuel);
    PitMenuBaseItem* wheel = menu->GetItemByType(kPitLineWheelFrontLeft);
    PitMenuBaseItem* wing = menu->GetItemByType(kPitLineFrontWing);
    PitMenuBaseItem* presetLine = menu->GetLine(1);
    wing->SetDisabled(true);
    for (const char* name : {"Short", "Long stint", "Auto"}) {
        auto preset = std::make_unique<PitPreset>();
        preset->SetName(name);
        menu->AddPreset(std::move(preset));
    }
    menu->GetPreset(1)->Mark(kPitLineFuel);
    menu->GetPreset(1)->SetValue(kPitLineFuel, 500.0f);
    menu->GetPreset(1)->Mark(kPitLineWheelFrontLeft);
    menu->GetPreset(1)->Mark(kPitLineFrontWing);
    menu->NextPreset();
    EXPECT_TRUE(fuel->IsMarked());
    EXPECT_EQ(fuel->GetValue(), 100.0f);
    EXPECT_TRUE(wheel->IsMarked());
    EXPECT_FALSE(wing->IsMarked()); // a disabled line takes nothing
    EXPECT_EQ(presetLine->GetLabel(), "Long s.."); // longer than 6 + 2 characters: cut
    menu->NextPreset();
    EXPECT_TRUE(menu->IsAutoPreset());
    EXPECT_FALSE(fuel->IsMarked());
    menu->NextPreset(); // past the last: nothing changes
    EXPECT_TRUE(menu->IsAutoPreset());

    menu->PreviousPreset();
    ASSERT_TRUE(fuel->IsMarked());
    for (int i = 0; i < 3; ++i)
        menu->DeactivatePreset(menu->GetPreset(i));
    EXPECT_FALSE(fuel->IsMarked());
    EXPECT_FALSE(wheel->IsMarked());
}

TEST_F(PitMenuTest, TheLoadedCarGetsItsMenuWhenTheFilesLoadAndLetsItGoOnReset)
{
    WriteMenu(kLayout, StandardLines());
    PitMenuManager& manager = PitMenuManager::Instance();
    manager.menuActive = 0;
    Pit().Init("?|car.scn");
    ASSERT_NE(Pit().GetMenu(), nullptr);
    EXPECT_EQ(manager.menu, Pit().GetMenu());
    EXPECT_EQ(manager.menuActive, 1);
    EXPECT_EQ(Pit().GetMenu()->GetLineCount(), 7);
    Pit().Reset();
    EXPECT_EQ(Pit().GetMenu(), nullptr);
    EXPECT_EQ(manager.menu, nullptr);
    EXPECT_EQ(manager.menuActive, 0);

    // Without the layout the car has no menu and the plan answers by itself.
    std::filesystem::remove(ContentDir() + "/UIData/PitMenu/PitMenu.ini");
    WriteMenu("", "");
    Pit().Init("?|car.scn");
    EXPECT_EQ(Pit().GetMenu(), nullptr);
    EXPECT_EQ(manager.menuActive, 0);
}

TEST_F(PitMenuTest, TheGameDatabasesPitModsSwitchItemsOff)
{
    const struct {
        const char* child;
        const char* value;
        int item; // -1: every item stays enabled
    } cases[] = {
        {"Fuel", "0", PitAction::kItemFuel},
        {"Front Tires Soft", "0", PitAction::kItemFrontTires}, // only "Front Tires" is compared
        {"Brakes", "1", -1},
        {"Wheel nuts", "0", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.child);
        gGameDatabase.Clear();
        ConfigNode* mods = gGameDatabase.AddNode("PitMods", "", "test", nullptr);
        gGameDatabase.AddNode(c.child, c.value, "test", mods);
        Pit().Init("?|car.scn");
        for (int item = 0; item < PitAction::kItemCount; ++item)
            EXPECT_EQ(Pit().IsItemEnabled(item), item != c.item) << item;
    }
    // Without the node every item is enabled; a remote car's bytes are left as they are.
    gGameDatabase.Clear();
    Pit().SetItemEnabled(PitAction::kItemFuel, false);
    Car(0).SetController(kControllerRemote, false);
    Pit().Init("?|car.scn");
    EXPECT_FALSE(Pit().IsItemEnabled(PitAction::kItemFuel));
    Car(0).SetController(kControllerLocalPlayer, false);
    Pit().Init("?|car.scn");
    EXPECT_TRUE(Pit().IsItemEnabled(PitAction::kItemFuel));
}

} // namespace
