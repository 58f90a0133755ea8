// The load of a vehicle at session start: its definition, the slot's setup file over it,
// the graphics values and displays of its entry and the simple model's passes.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/VehicleData/garage.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "Framework/ConfigTree.h"
#include "Framework/Vfs.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;

// HDVehicle is reached through static calls, so a fuel load or flat tyre left by one test would
// show up in the next. The fixture therefore resets it on both sides of each test. Call WriteCar
// before Seat, because Seat picks its car from the list that WriteCar loads.
class VehicleLoadTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        SetPlatformFileSystemActive(1); // the content is mounted, as at start-up
        HDVehicle::Reset();
    }

    void TearDown() override
    {
        HDVehicle::Reset();
        ProgramTest::TearDown();
    }

    // One car, "GameData/Teams/Car/", with its entry lines and its definition.
    void WriteCar(const std::string& entryLines, const std::string& definition)
    {
        WriteContentFile("GameData/Teams/Car/Car.car", "Description=\"Car\"\nHDVehicle=\"Car.hdc\"\n" + entryLines);
        WriteContentFile("GameData/Teams/Car/Car.hdc", definition);
        // One car must be listed, since Seat takes index 0. Tests call this once per case and
        // still get 1, so each load replaces the list and does not add to it. A failed ASSERT
        // leaves only this helper, and the calling test carries on.
        ASSERT_EQ(RaceSetup::LoadVehicleList(), 1);
    }

    // Slot n in the car with that controller, holding a setup file (empty for none).
    static Slot& Seat(int n, int32_t controller, const std::string& setupFile = "")
    {
        Slot& slot = gDynMan.GetSlot(n);
        slot.SetVehicleByIndex(0);
        slot.GetVehicle().SetController(controller, false);
        // The setup file is only named here. Nothing is read until the test calls Load or restarts
        // the slot.
        slot.SetSetupFile(setupFile.c_str());
        return slot;
    }

    std::string WriteSetup(const std::string& name, const std::string& text)
    {
        WriteContentFile("Setups/" + name, text);
        return ContentDir() + "/Setups/" + name;
    }
};

TEST_F(VehicleLoadTest, TheDefinitionsPassesAreClampedToOneTo64)
{
    // The pass length is a fortieth of a second divided by the clamped count: 5 passes give 0.025
    // / 5 = 0.005, and 100 is cut to 64, giving 0.025 / 64 = 1/2560.
    const struct {
        const char* line;
        int32_t passes;
        float passLength;
    } cases[] = {
        {"AIMinPassesPerTick=0", 1, 0.025f},
        {"AIMinPassesPerTick=5", 5, 0.005f},
        {"AIMinPassesPerTick=100", 64, 1.0f / 2560.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        WriteCar("", std::string("[GENERAL]\n") + c.line + "\nAIRotationThreshold=0.5\n");
        Vehicle& car = Seat(1, kControllerComputer).GetVehicle();
        car.Load();
        EXPECT_EQ(car.GetMinPassesPerTick(), c.passes);
        EXPECT_FLOAT_EQ(car.GetPassLength(), c.passLength);
        EXPECT_FLOAT_EQ(car.GetTickLength(), c.passLength);
        // The threshold is kept squared: 0.5 from the definition is read back as 0.25.
        EXPECT_FLOAT_EQ(car.GetRotationThresholdSquared(), 0.25f);
    }
}

TEST_F(VehicleLoadTest, OnlyAComputerDriversSetupFileMayCarryDefinitionKeys)
{
    WriteCar("", "[GENERAL]\nAIMinPassesPerTick=4\n");
    const std::string setup = WriteSetup("car.svm", "[GENERAL]\nAIMinPassesPerTick=8\n");
    gDynMan.SetPlayerVehicle(0);
    gDynMan.DetectLocalPlayer();

    // Both cars get the same definition (4) and the same setup file (8), so the controller decides
    // which count wins: 8 for the computer, 4 for the player.
    Vehicle& computer = Seat(1, kControllerComputer, setup).GetVehicle();
    computer.Load();
    EXPECT_EQ(computer.GetMinPassesPerTick(), 8);

    Vehicle& player = Seat(0, kControllerLocalPlayer, setup).GetVehicle();
    player.Load();
    EXPECT_EQ(player.GetMinPassesPerTick(), 4);
}

TEST_F(VehicleLoadTest, DashboardDisplaysAreCopiedOnlyAsFarAsTheEntryHoldsThem)
{
    const std::string displays = "Display1RPMBars=10\nDisplay1RPMBarsRange=(1000, 9000)\n"
                                 "Display2RPMLights=5\nDisplay2RPMLightsRange=(7000, 8000)\n"
                                 "Display3RPMBars=3\nExhaustAmount=0.75\n";
    // A count of 7 or -1 is not clamped to the nearest limit but leaves the entry with 0 displays.
    // A count of 4 stays 4 in the entry, yet the graphics take only 3.
    const struct {
        int count;
        int entryCount;
        int copied;
    } cases[] = {{7, 0, 0}, {-1, 0, 0}, {0, 0, 0}, {2, 2, 2}, {4, 4, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        WriteCar(displays + "DigitalDisplays=" + std::to_string(c.count) + "\n", "");
        Vehicle& car = Seat(1, kControllerComputer).GetVehicle();
        car.Load();
        EXPECT_EQ(RaceSetup::GetVehicleAt(0)->digitalDisplays, c.entryCount);
        const VehGraphics& graphics = car.GetGraphics();
        EXPECT_EQ(graphics.displayCount, c.copied);
        EXPECT_EQ(graphics.engineStartTime, -1.0f);
        EXPECT_FLOAT_EQ(graphics.exhaustAmount, RaceSetup::GetVehicleAt(0)->exhaustAmount);
        if (c.copied >= 2) {
            EXPECT_FLOAT_EQ(graphics.displays[0].rpmBars[0], 10.0f);
            // Displays count from 1 in the entry and from 0 in the array. Element 0 holds the
            // number of bars or lights and the range follows it, so 9000, the upper end, is at
            // index 2.
            EXPECT_FLOAT_EQ(graphics.displays[0].rpmBars[2], 9000.0f);
            EXPECT_FLOAT_EQ(graphics.displays[1].rpmLights[0], 5.0f);
            EXPECT_FLOAT_EQ(graphics.displays[1].rpmLights[1], 7000.0f);
        }
        if (c.copied == 3) {
            EXPECT_FLOAT_EQ(graphics.displays[2].rpmBars[0], 3.0f);
        }
    }
}

TEST_F(VehicleLoadTest, AnUnreadableDefinitionLeavesTheDefaultsAndTheLoadGoesOn)
{
    // Written by hand instead of through WriteCar, so that the entry names a definition which does
    // not exist. The setup path below is missing too.
    WriteContentFile("GameData/Teams/Car/Car.car", "Description=\"Car\"\nHDVehicle=\"gone.hdc\"\n");
    ASSERT_EQ(RaceSetup::LoadVehicleList(), 1);
    gVidMan.ResetClock(12.5);
    Vehicle& car = Seat(1, kControllerComputer, "/nowhere/gone.svm").GetVehicle();
    // A count set beforehand shows that Load really puts the defaults in place and does not just
    // leave the old value.
    car.SetPasses(9, 1.0f);
    car.Load();
    EXPECT_EQ(car.GetMinPassesPerTick(), VehicleParams().aiMinPassesPerTick);
    // The state time matches the clock set above, which shows that Load carried on after the
    // failed read.
    EXPECT_EQ(car.GetStateTime(), 12.5f);
}

TEST_F(VehicleLoadTest, AControllerOutsideTheKindsOnlyReleasesTheOldModel)
{
    WriteCar("DigitalDisplays=2\n", "[GENERAL]\nAIMinPassesPerTick=5\n");
    gVidMan.ResetClock(3.0);
    // The casts give both values one type, which the braced list needs for its element type to be
    // deduced.
    for (int32_t controller : {int32_t{kControllerNone}, int32_t{5}}) {
        SCOPED_TRACE(controller);
        Vehicle& car = Seat(1, controller).GetVehicle();
        car.SetPasses(9, 1.0f);
        car.Load();
        // Neither the definition's 5 passes, the entry's 2 displays nor the clock's 3.0 seconds
        // reach the car, so Load stopped before applying them.
        EXPECT_EQ(car.GetMinPassesPerTick(), 9);
        EXPECT_EQ(car.GetGraphics().displayCount, 0);
        EXPECT_EQ(car.GetStateTime(), 0.0f);
    }
}

TEST_F(VehicleLoadTest, TheSlotsRestartLoadsItsVehicle)
{
    WriteCar("", "[GENERAL]\nAIMinPassesPerTick=6\n");
    Slot& slot = Seat(2, kControllerComputer);
    // The test never calls Load itself, so the 6 passes can only arrive through Restart.
    slot.Restart(true);
    EXPECT_EQ(slot.GetVehicle().GetMinPassesPerTick(), 6);
}

TEST_F(VehicleLoadTest, ASessionLoadsEachCarWithTheSetupTheGarageGaveIt)
{
    // The definition's own fuel setting would give 5 + 3 * 5 = 20 litres. The 50 expected at the
    // end therefore has to come from the player's setup file.
    WriteCar("", "[GENERAL]\nAIMinPassesPerTick=4\nFuelRange=(5, 5, 20)\nFuelSetting=3\n");
    ASSERT_EQ(gPlayerFile.Create("Driver"), 0);
    // The same track name must appear in the profile, the race node and the Driver.gal entry, as
    // it ties the session to both setup files.
    gPlayerFile[pf::TrackDescription].Set("Testring");
    gPlayerFile[pf::VehicleSpecificAISetups].Set(false);
    ConfigNode* races = gGameDatabase.AddNode("SeasonRaces", "", "test.gdb", nullptr);
    ConfigNode* race = gGameDatabase.AddNode("Testring", "", "test.gdb", races);
    gGameDatabase.AddNode("SettingsAI", "ai.svm", "test.gdb", race);
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the session reads it.
    std::ofstream(UserDir() + "/ai.svm") << "[GENERAL]\nAIMinPassesPerTick=7\n";
    const std::string mine = UserDir() + "/mine.svm";
    std::ofstream(mine) << "[GENERAL]\nFuelSetting=9\nAIMinPassesPerTick=9\n";
    std::ofstream(gPlayerFile.GetUserFolder() + "Driver.gal")
        << "AutoLoadEntry\n{\n  Track=\"Testring\"\n  Vehicle=\"Car\"\n  File=\"" << mine << "\"\n}\n\n";

    Seat(0, kControllerLocalPlayer);
    Seat(1, kControllerComputer);
    gDynMan.SetPlayerVehicle(0);
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
    // The slots are filled, the player's vehicle chosen and the list rebuilt before Init. The
    // garage already holds the auto-loaded setup afterwards, before any Restart.
    gDynMan.Init();
    Garage& garage = Garage::Instance();
    EXPECT_EQ(garage.GetCurrentSetupPath(), mine);
    EXPECT_EQ(garage.GetSetup().GetSetting(kSettingFuel).chosenStep, 9);

    gDynMan.Restart(1);
    EXPECT_EQ(std::string(gDynMan.GetSlot(1).GetSetupFile()), gConfig.GetUserDir() + "ai.svm");
    EXPECT_EQ(gDynMan.GetSlot(1).GetVehicle().GetMinPassesPerTick(), 7);
    // The player's slot is given the garage's working copy, not mine.svm itself.
    EXPECT_EQ(std::string(gDynMan.GetSlot(0).GetSetupFile()), garage.GetWorkingCopyPath());
    EXPECT_EQ(gDynMan.GetSlot(0).GetVehicle().GetMinPassesPerTick(), 4) << "a setup file only sets settings";
    // The player's detailed model takes the fuel of the setup (5 + 9 steps of 5 litres), as
    // its run-time car does.
    EXPECT_EQ(HDVehicle::GetFuel(), 50.0f);
    EXPECT_EQ(gDynMan.GetSlot(0).GetVehicle().GetFuel(), 50.0f);
}

} // namespace
