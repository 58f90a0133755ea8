// The car setup record: a new setup, unit labels, the setters and the rules that keep the
// settings consistent with each other and with the season race's limits.
#include <cmath>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "App/Source/Frame/game.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "Framework/ConfigTree.h"
#include "Framework/Dictionary.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;

// Writes the fields directly, past the clamping and the rules of the setters. A test can so start
// from a state the setters would not leave, such as step 3 in a range of no steps.
void SetRange(VehicleSetup& setup, int n, double base, double step, int32_t count, int32_t chosen = 0)
{
    ModificationRange& setting = setup.GetSetting(n);
    setting.base = base;
    setting.step = step;
    setting.stepCount = count;
    setting.chosenStep = chosen;
}

class VehicleSetupTest : public testing_support::ProgramTest {
protected:
    // Makes "Testring" the current season race, with the given keys.
    void SetSeasonRace(std::initializer_list<std::pair<const char*, const char*>> keys)
    {
        // The minimal content brings exactly one track, so index 0 below is that track.
        WriteMinimalContent();
        RaceSetup::LoadTrackList();
        ASSERT_EQ(RaceSetup::GetTrackCount(), 1);
        // The race id ties the track to its season race. It has to be the name of the node added
        // under SeasonRaces below, or the limits are not found.
        RaceSetup::SetTrackRaceId(0, "Testring");
        RaceSetup::SetCurrentTrackIndex(0);
        ConfigNode* races = gGameDatabase.AddNode("SeasonRaces", "", "test.gdb", nullptr);
        ConfigNode* race = gGameDatabase.AddNode("Testring", "", "test.gdb", races);
        // Each key becomes a child of the race node, with its value as text.
        for (const auto& [key, value] : keys)
            gGameDatabase.AddNode(key, value, "test.gdb", race);
    }
};

TEST_F(VehicleSetupTest, NewSetupStartsFromItsDefaults)
{
    const VehicleSetup setup;
    for (int n = 0; n < kSettingCount; ++n) {
        const ModificationRange& setting = setup.GetSetting(n);
        // A new setup has no steps anywhere; a car's definition has to supply the ranges. The
        // settings still count as available.
        EXPECT_EQ(setting.stepCount, 0) << n;
        EXPECT_EQ(setting.chosenStep, 0) << n;
        EXPECT_EQ(setting.available, 1) << n;
    }
    EXPECT_EQ(setup.gears.GetGearCount(), 0);
    EXPECT_EQ(setup.gears.bevelFirst, 30);
    EXPECT_EQ(setup.gears.bevelSecond, 42);
    EXPECT_EQ(setup.modified, 0);
    EXPECT_EQ(setup.custom, 1);
    EXPECT_EQ(setup.symmetric, 1);
    EXPECT_EQ(setup.revLimitAvailable, 1);
    EXPECT_EQ(setup.rules, 0);
    EXPECT_FLOAT_EQ(setup.basicValues[3], 0.5f);
    // ResetTireData puts this same temperature back, as a later test checks.
    EXPECT_FLOAT_EQ(setup.tireData[3].treadTemperature[2], 293.16f);
    EXPECT_FLOAT_EQ(setup.tireData[0].pressure, 155.0f);
    EXPECT_STREQ(setup.notes.CStr(), "");
}

TEST_F(VehicleSetupTest, UnitLabelsFollowTheUnitsFlag)
{
    VehicleSetup setup;
    const struct {
        int32_t units;
        const char* labels[6];
    } cases[] = {
        {1, {"psi", "in", "deg", "lbs/in", "lbs/in/s", "gal"}},
        {0, {"kPa", "cm", "deg", "N/mm", "N/m/s", "L"}},
    };
    for (const auto& c : cases) {
        // Setting the flag alone changes no label. SetUnitLabels has to be called after it.
        setup.unitsFlag = c.units;
        setup.SetUnitLabels();
        EXPECT_STREQ(setup.pressureUnit, c.labels[0]);
        EXPECT_STREQ(setup.lengthUnit, c.labels[1]);
        EXPECT_STREQ(setup.angleUnit, c.labels[2]);
        EXPECT_STREQ(setup.springRateUnit, c.labels[3]);
        EXPECT_STREQ(setup.damperRateUnit, c.labels[4]);
        EXPECT_STREQ(setup.fuelUnit, c.labels[5]);
    }

    // Translations may be longer than a label holds: they are cut, never overrun.
    ASSERT_EQ(Dictionary::Add("kPa", "kilopascal per square unit"), 0);
    ASSERT_EQ(Dictionary::Add("N", "newtons of force"), 0);
    ASSERT_EQ(Dictionary::Add("m", "metres"), 0);
    setup.SetUnitLabels();
    // A label holds 15 characters and its terminator. "kilopascal per " with its last space is
    // exactly 15 long.
    EXPECT_STREQ(setup.pressureUnit, "kilopascal per ");
    EXPECT_STREQ(setup.springRateUnit, "newtons of forc");
    // N/mm and N/m/s are put together from translated parts. The word for N already fills the
    // label, so both come out the same and the rest is dropped.
    EXPECT_STREQ(setup.damperRateUnit, "newtons of forc");
    // The entry for m does not touch cm, which is looked up as a word of its own.
    EXPECT_STREQ(setup.lengthUnit, "cm");
}

TEST_F(VehicleSetupTest, StepsAreClampedToTheirCount)
{
    ModificationRange range;
    // With no steps the highest index would be -1, so 0 is given instead.
    EXPECT_EQ(range.ClampStep(3), 0); // no steps
    range.stepCount = 5;
    // The last case is 2 to the power 40, whose low 32 bits are all 0. It gives 4 only if the
    // clamping is done before the number is narrowed.
    const std::pair<int64_t, int32_t> cases[] = {{-7, 0}, {0, 0}, {3, 3}, {4, 4}, {5, 4}, {int64_t{1} << 40, 4}};
    for (const auto& [n, clamped] : cases)
        EXPECT_EQ(range.ClampStep(n), clamped) << n;
    range.SetChosenStep(9);
    EXPECT_EQ(range.chosenStep, 4);
}

TEST_F(VehicleSetupTest, RangeLinesWithoutAUsableStepCountAreRefused)
{
    ModificationRange range;
    // The count is read as a floating-point number and its fraction is dropped, so 3.9 gives 3
    // steps.
    ASSERT_TRUE(range.SetRange(1.0, 0.5, 3.9));
    EXPECT_EQ(range.stepCount, 3);
    EXPECT_EQ(range.step, 0.5);
    // The largest count a 32-bit field can hold is still accepted; one more is in the refused
    // list.
    ASSERT_TRUE(range.SetRange(2.0, 0.25, 2147483647.0));
    EXPECT_EQ(range.stepCount, 2147483647);

    // -0.5 would become 0 if its fraction were dropped first, so the sign has to be checked on the
    // original number.
    const double refused[] = {-1.0, -0.5, NAN, INFINITY, -INFINITY, 2147483648.0, 1e300};
    for (double count : refused) {
        // A base and step of 7 would show up at once. A refused line must leave all three fields
        // as the last good call set them.
        EXPECT_FALSE(range.SetRange(7.0, 7.0, count)) << count;
        EXPECT_EQ(range.base, 2.0);
        EXPECT_EQ(range.step, 0.25);
        EXPECT_EQ(range.stepCount, 2147483647);
    }
}

TEST_F(VehicleSetupTest, GearsKeepRisingSteps)
{
    VehicleSetup setup;
    for (int n = kSettingFirstGear; n <= kSettingLastGear; ++n)
        SetRange(setup, n, 0.0, 1.0, 20, 3);
    // All gears start on the same step 3, which is not allowed. The check asks only for a strict
    // rise and leaves the exact steps open.
    setup.ApplyConstraints(VehicleSetup::kGroupAll, VehicleSetup::kGroupAll);
    for (int n = kSettingFirstGear + 1; n <= kSettingLastGear; ++n)
        EXPECT_GT(setup.GetSetting(n).chosenStep, setup.GetSetting(n - 1).chosenStep) << n;

    // A gear set to a step not above the previous gear's moves just above it.
    VehicleSetup gears;
    for (int n = kSettingFirstGear; n <= kSettingLastGear; ++n)
        SetRange(gears, n, 0.0, 1.0, 20, 2 * (n - kSettingFirstGear) + 1); // 1, 3, 5, ...
    // The gear below is on step 3, so a wish for 2 becomes 4.
    gears.SetRowSetting(kRowFirstGear + 2, 2);
    EXPECT_EQ(gears.GetSetting(kSettingFirstGear + 2).chosenStep, 4);
    // One not below the next gear's moves just under it.
    gears.SetRowSetting(kRowFirstGear + 2, 9);
    EXPECT_EQ(gears.GetSetting(kSettingFirstGear + 2).chosenStep, 6);
    // Beyond the car's gears the next gear does not count.
    gears.GetSetting(kSettingFirstGear + 3).available = 0;
    gears.SetRowSetting(kRowFirstGear + 2, 9);
    EXPECT_EQ(gears.GetSetting(kSettingFirstGear + 2).chosenStep, 9);
}

TEST_F(VehicleSetupTest, SlowDampersCanBeAppliedToTheFastOnes)
{
    VehicleSetup setup;
    // Symmetry is off so that the mirror rule cannot carry a change from wheel 2 to wheel 3.
    setup.symmetric = 0;
    setup.custom = 0;
    setup.applySlowToFastDampers = 1;
    // The slow and the fast range of this wheel have the same base, step and count, so one step
    // number means the same rate in both.
    SetRange(setup, WheelSetting(2, kItemSlowBump), 1000.0, 100.0, 10, 0);
    SetRange(setup, WheelSetting(2, kItemFastBump), 1000.0, 100.0, 10, 7);
    SetRange(setup, WheelSetting(3, kItemSlowBump), 1000.0, 100.0, 10, 0);
    SetRange(setup, WheelSetting(3, kItemFastBump), 1000.0, 100.0, 12, 7); // counts differ
    // The slow damper moves to step 4 and the fast one goes from 7 to 4 with it. Wheel 3 is not
    // part of the change and keeps its 7.
    setup.SetWheelSetting(2, kItemSlowBump, 4);
    EXPECT_EQ(setup.GetWheelSetting(2, kItemFastBump).chosenStep, 4);
    EXPECT_EQ(setup.GetWheelSetting(3, kItemFastBump).chosenStep, 7);
    EXPECT_EQ(setup.custom, 1);
    EXPECT_EQ(setup.modified, 1);
}

TEST_F(VehicleSetupTest, FastDamperMayNotExceedTheSlowOne)
{
    VehicleSetup setup;
    setup.symmetric = 0;
    // The rule compares rates, not step numbers. Both dampers start at 1000 + 2 * 100 = 1200.
    SetRange(setup, WheelSetting(1, kItemSlowRebound), 1000.0, 100.0, 10, 2);
    SetRange(setup, WheelSetting(1, kItemFastRebound), 1000.0, 100.0, 10, 2);

    // The fast setting moved: the slow one rises to cover it.
    setup.SetWheelSetting(1, kItemFastRebound, 6);
    EXPECT_EQ(setup.GetWheelSetting(1, kItemSlowRebound).chosenStep, 6);
    EXPECT_EQ(setup.GetWheelSetting(1, kItemFastRebound).chosenStep, 6);
    // The slow setting moved: the fast one gives way.
    setup.SetWheelSetting(1, kItemSlowRebound, 3);
    EXPECT_EQ(setup.GetWheelSetting(1, kItemSlowRebound).chosenStep, 3);
    EXPECT_EQ(setup.GetWheelSetting(1, kItemFastRebound).chosenStep, 3);
    // Within the tolerance nothing moves.
    SetRange(setup, WheelSetting(1, kItemFastRebound), 1300.1, 0.0, 1, 0);
    setup.SetWheelSetting(1, kItemSlowRebound, 3);
    EXPECT_EQ(setup.GetWheelSetting(1, kItemSlowRebound).chosenStep, 3);

    // A slow setting at its top stops the rise; the fast one then stays above it.
    SetRange(setup, kSettingRearThirdSlowBump, 1000.0, 100.0, 4, 0);
    SetRange(setup, kSettingRearThirdFastBump, 1000.0, 100.0, 20, 0);
    // Row settings are addressed by their distance from the first row setting, so the index of the
    // setting is turned into a row here.
    setup.SetRowSetting(kSettingRearThirdFastBump - kSettingFirstRow, 10);
    EXPECT_EQ(setup.GetSetting(kSettingRearThirdSlowBump).chosenStep, 3);
    EXPECT_EQ(setup.GetSetting(kSettingRearThirdFastBump).chosenStep, 10);
    // Moving that slow setting lowers the fast one to meet it.
    setup.SetRowSetting(kRowRearThirdSlowBump, 1);
    EXPECT_EQ(setup.GetSetting(kSettingRearThirdFastBump).chosenStep, 1);
}

TEST_F(VehicleSetupTest, SymmetricSetupMovesBothSides)
{
    VehicleSetup setup;
    setup.custom = 0;
    // A new setup is symmetric, so nothing has to be switched on for the mirror rule.
    SetRange(setup, WheelSetting(0, kItemCamber), -0.05, 0.001, 40, 10);
    SetRange(setup, WheelSetting(1, kItemCamber), -0.05, 0.001, 40, 10);
    setup.SetWheelSetting(0, kItemCamber, 25);
    EXPECT_EQ(setup.GetWheelSetting(1, kItemCamber).chosenStep, 25);
    EXPECT_EQ(setup.custom, 1);
    EXPECT_EQ(setup.modified, 1);

    // Different step counts: the mirror is left alone.
    SetRange(setup, WheelSetting(1, kItemCamber), -0.05, 0.001, 30, 10);
    setup.SetWheelSetting(0, kItemCamber, 5);
    EXPECT_EQ(setup.GetWheelSetting(0, kItemCamber).chosenStep, 5);
    EXPECT_EQ(setup.GetWheelSetting(1, kItemCamber).chosenStep, 10);

    // Casters move together, each within its own count.
    SetRange(setup, kSettingLeftCaster, 0.0, 0.01, 20, 0);
    SetRange(setup, kSettingRightCaster, 0.0, 0.01, 8, 0);
    // The wish for 12 goes to both sides before it is cut: the left one has 20 steps and takes 12,
    // the right one has 8 and stops at 7. Unlike camber, different counts do not keep casters
    // apart.
    setup.SetRowSetting(kRowRightCaster, 12);
    EXPECT_EQ(setup.GetSetting(kSettingLeftCaster).chosenStep, 12);
    EXPECT_EQ(setup.GetSetting(kSettingRightCaster).chosenStep, 7);

    // Not symmetric: one side alone.
    setup.symmetric = 0;
    SetRange(setup, WheelSetting(3, kItemSpring), 0.0, 1.0, 10, 0);
    SetRange(setup, WheelSetting(2, kItemSpring), 0.0, 1.0, 10, 0);
    setup.SetWheelSetting(3, kItemSpring, 4);
    EXPECT_EQ(setup.GetWheelSetting(2, kItemSpring).chosenStep, 0);
    // Arguments outside the table change nothing.
    setup.SetWheelSetting(4, kItemSpring, 4);
    setup.SetWheelSetting(0, kSettingWheelItems, 4);
    setup.SetRowSetting(kRowCount, 4);
    setup.SetRowSetting(-1, 4);
}

TEST_F(VehicleSetupTest, RaceChoicesDoNotMakeASetupCustom)
{
    const struct {
        int row;
        uint8_t custom;
    } cases[] = {{kRowFrontCompound, 0}, {kRowRearCompound, 0}, {kRowFuel, 0}, {kRowPitStopCount, 0},
                 {kRowLastPitStopFuel, 0}, {kRowRearWing, 1},  {kRowFinalDrive, 1}, {kRowWeightRear, 1}};
    for (const auto& c : cases) {
        VehicleSetup setup;
        // A new setup is already custom, so the flag is cleared to make a change visible.
        setup.custom = 0;
        SetRange(setup, kSettingFirstRow + c.row, 0.0, 1.0, 10, 0);
        // Choosing the step that is already set is no change, so the setup stays unmodified.
        setup.SetRowSetting(c.row, 0); // no change
        EXPECT_EQ(setup.modified, 0) << c.row;
        // Each change marks the setup as modified, but compounds, fuel and pit stops leave custom
        // at 0.
        setup.SetRowSetting(c.row, 3);
        EXPECT_EQ(setup.modified, 1) << c.row;
        EXPECT_EQ(setup.custom, c.custom) << c.row;
    }
}

TEST_F(VehicleSetupTest, FuelCapacityLimitShortensTheFuelRange)
{
    SetSeasonRace({{"MaxFuelCapacity", "60"}});
    VehicleSetup setup;
    // The fuel runs from 5 in steps of 5, so 20 steps reach 100, well beyond the limit of 60.
    SetRange(setup, kSettingFuel, 5.0, 5.0, 20, 3);
    setup.ApplyConstraints(VehicleSetup::kGroupAll, VehicleSetup::kGroupAll);
    EXPECT_EQ(setup.GetSetting(kSettingFuel).stepCount, 20); // no rules

    setup.rules = 1;
    gGame.SetSessionType(kSessionOpenPractice);
    setup.ApplyConstraints(VehicleSetup::kGroupAll, VehicleSetup::kGroupAll);
    // The new count is (60 - 5) / 5 = 11. The chosen step 3 lies inside it and stays.
    EXPECT_EQ(setup.GetSetting(kSettingFuel).stepCount, 11);
    EXPECT_EQ(setup.GetSetting(kSettingFuel).chosenStep, 3);

    // Outside open practice the car starts with the tank full, with or without a limit.
    gGame.SetSessionType(kSessionRace1);
    // The wish for step 1 is overruled: in this session the fuel goes to the top of the shortened
    // range, step 10.
    setup.SetRowSetting(kRowFuel, 1);
    EXPECT_EQ(setup.GetSetting(kSettingFuel).chosenStep, 10);

    // Emptying the database removes the race and its limit. The session stays a race, so the full
    // range of 20 steps ends on step 19.
    gGameDatabase.Reset();
    VehicleSetup unlimited;
    unlimited.rules = 1;
    SetRange(unlimited, kSettingFuel, 5.0, 5.0, 20, 3);
    // Only the fuel row is named here, which is enough for the fuel rule to run.
    unlimited.ApplyConstraints(VehicleSetup::kGroupRows, kRowFuel);
    EXPECT_EQ(unlimited.GetSetting(kSettingFuel).stepCount, 20);
    EXPECT_EQ(unlimited.GetSetting(kSettingFuel).chosenStep, 19);
}

TEST_F(VehicleSetupTest, SeasonLimitsOnWingSpringsAndWeight)
{
    SetSeasonRace({{"MinRearSpoilerAngle", "0.2"},
                   {"MaxRearSpoilerAngle", "0.5"},
                   {"MinRearSpring", "150000"},
                   {"MaxRearWeight", "0.6"}});
    VehicleSetup setup;
    setup.rules = 1;
    SetRange(setup, kSettingRearWing, 0.0, 0.1, 10, 0);
    SetRange(setup, WheelSetting(2, kItemSpring), 100000.0, 10000.0, 20, 0);
    // Three steps reach only 120000, below the minimum. The spring then stops at its top step
    // instead of leaving its range.
    SetRange(setup, WheelSetting(3, kItemSpring), 100000.0, 10000.0, 3, 0);
    SetRange(setup, kSettingWeightRear, 0.4, 0.05, 10, 9);
    setup.ApplyConstraints(VehicleSetup::kGroupAll, VehicleSetup::kGroupAll);
    // The limit itself is not accepted. Step 2 gives just 0.2, so the wing goes on to step 3.
    EXPECT_EQ(setup.GetSetting(kSettingRearWing).chosenStep, 3);
    // Step 5 would be exactly 150000, so the spring ends on step 6, which is 160000.
    EXPECT_EQ(setup.GetWheelSetting(2, kItemSpring).chosenStep, 6);
    EXPECT_EQ(setup.GetWheelSetting(3, kItemSpring).chosenStep, 2); // its top
    // 0.4 + 4 * 0.05 meets the limit of 0.6, so the weight comes down from step 9 to step 3, which
    // is 0.55.
    EXPECT_EQ(setup.GetSetting(kSettingWeightRear).chosenStep, 3);

    // The setters run the same rules. A wish for step 9 is brought under the maximum of 0.5, to
    // step 4.
    setup.SetRowSetting(kRowRearWing, 9);
    EXPECT_EQ(setup.GetSetting(kSettingRearWing).chosenStep, 4);
    setup.SetWheelSetting(2, kItemSpring, 0);
    EXPECT_EQ(setup.GetWheelSetting(2, kItemSpring).chosenStep, 6);
}

TEST_F(VehicleSetupTest, RearRideHeightsOnARoadCourse)
{
    // The odd letter case is on purpose: the track type is compared without regard to case.
    SetSeasonRace({{"Track Type", "road COURSE"}});
    const int rearLeft = WheelSetting(2, kItemRideHeight);
    const int rearRight = WheelSetting(3, kItemRideHeight);
    const struct {
        int leftStep;
        int rightStep;
        int group; // the wheel that was changed, or all
        int leftAfter;
        int rightAfter;
    } cases[] = {
        {3, 1, VehicleSetup::kGroupAll, 6, 1}, // the higher one is raised
        {1, 3, VehicleSetup::kGroupAll, 1, 6},
        {2, 2, VehicleSetup::kGroupAll, 2, 6}, // the rear right on a tie
        {3, 1, 3, 3, 6},                       // the changed wheel
        {7, 1, VehicleSetup::kGroupAll, 7, 1}, // not both below
    };
    // Step 6 stands for a height of 0.1 + 6 * 0.01 = 0.16. One rear wheel has to be that high, and
    // at step 7 the left one already is, so nothing moves.
    for (const auto& c : cases) {
        VehicleSetup setup;
        setup.rules = 1;
        SetRange(setup, rearLeft, 0.1, 0.01, 10, c.leftStep);
        SetRange(setup, rearRight, 0.1, 0.01, 10, c.rightStep);
        SetRange(setup, kSettingFrontCompound, 0.0, 1.0, 3, 2);
        // A wheel number as the group means that this wheel was changed, and the item says what
        // was changed on it. For all groups the item is given as all too.
        setup.ApplyConstraints(c.group, c.group == VehicleSetup::kGroupAll ? VehicleSetup::kGroupAll : kItemRideHeight);
        EXPECT_EQ(setup.GetSetting(rearLeft).chosenStep, c.leftAfter) << c.leftStep << " " << c.rightStep;
        EXPECT_EQ(setup.GetSetting(rearRight).chosenStep, c.rightAfter) << c.leftStep << " " << c.rightStep;
        // On a road course the compound choice survives the rules; the next test shows the other
        // case.
        EXPECT_EQ(setup.GetSetting(kSettingFrontCompound).chosenStep, 2);
    }

    // A ride height that cannot reach the limit stops at its top step.
    VehicleSetup low;
    low.rules = 1;
    // The top step gives only 0.12, so the required height is out of reach. With equal heights the
    // rear right is again the one that is raised.
    SetRange(low, rearLeft, 0.1, 0.01, 3, 0);
    SetRange(low, rearRight, 0.1, 0.01, 3, 0);
    low.ApplyConstraints(VehicleSetup::kGroupAll, VehicleSetup::kGroupAll);
    EXPECT_EQ(low.GetSetting(rearRight).chosenStep, 2);
}

TEST_F(VehicleSetupTest, OffARoadCourseTheRearRightIsRaisedAndCompoundsReset)
{
    SetSeasonRace({{"Track Type", "Oval"}});
    const int rearLeft = WheelSetting(2, kItemRideHeight);
    const int rearRight = WheelSetting(3, kItemRideHeight);
    VehicleSetup setup;
    setup.rules = 1;
    SetRange(setup, rearLeft, 0.1, 0.01, 10, 3);
    SetRange(setup, rearRight, 0.1, 0.01, 10, 1);
    SetRange(setup, kSettingFrontCompound, 0.0, 1.0, 3, 2);
    SetRange(setup, kSettingRearCompound, 0.0, 1.0, 3, 1);
    // Wheel 2 was changed and is also the higher one, yet the rear right is raised. On a road
    // course either fact would have chosen the left wheel.
    setup.ApplyConstraints(2, kItemRideHeight);
    EXPECT_EQ(setup.GetSetting(rearLeft).chosenStep, 3);
    EXPECT_EQ(setup.GetSetting(rearRight).chosenStep, 6);
    EXPECT_EQ(setup.GetSetting(kSettingFrontCompound).chosenStep, 2); // not asked for

    // The rule runs after the setter has stored step 2, so the new choice is undone at once, and
    // the front compound is reset along with the rear.
    setup.SetRowSetting(kRowRearCompound, 2);
    EXPECT_EQ(setup.GetSetting(kSettingFrontCompound).chosenStep, 0);
    EXPECT_EQ(setup.GetSetting(kSettingRearCompound).chosenStep, 0);
}

TEST_F(VehicleSetupTest, FrontRightRideHeightLevelsTheCar)
{
    SetSeasonRace({{"Track Type", "Road Course"}});
    VehicleSetup setup;
    setup.rules = 1;
    // The rear wheels are at 0.17 and 0.18, high enough for the rear height rule to leave them
    // alone. The front right then depends only on the heights given here.
    SetRange(setup, WheelSetting(0, kItemRideHeight), 0.05, 0.005, 10, 4); // 0.07
    SetRange(setup, WheelSetting(2, kItemRideHeight), 0.15, 0.01, 10, 2);  // 0.17
    SetRange(setup, WheelSetting(3, kItemRideHeight), 0.15, 0.01, 10, 3);  // 0.18
    SetRange(setup, WheelSetting(1, kItemRideHeight), 0.04, 0.004, 20, 0);
    setup.ApplyConstraints(0, kItemRideHeight);
    // target 0.08: step 10 of the front right
    EXPECT_EQ(setup.GetWheelSetting(1, kItemRideHeight).chosenStep, 10);

    // Equal differences: the first step wins; no steps: the step stays.
    SetRange(setup, WheelSetting(1, kItemRideHeight), 0.08, 0.0, 5, 3);
    setup.ApplyConstraints(0, kItemRideHeight);
    EXPECT_EQ(setup.GetWheelSetting(1, kItemRideHeight).chosenStep, 0);
    SetRange(setup, WheelSetting(1, kItemRideHeight), 0.08, 0.0, 0, 3);
    setup.ApplyConstraints(0, kItemRideHeight);
    EXPECT_EQ(setup.GetWheelSetting(1, kItemRideHeight).chosenStep, 3);
}

TEST_F(VehicleSetupTest, DefaultsCanBeRememberedAndRestored)
{
    VehicleSetup setup;
    SetRange(setup, kSettingRevLimit, 800.0, 10.0, 10, 6);
    SetRange(setup, kSettingFuel, 5.0, 5.0, 20, 2);
    // Remembers the chosen steps 6 and 2, which the direct changes below then overwrite.
    setup.RememberDefaults();
    setup.GetSetting(kSettingRevLimit).chosenStep = 1;
    setup.GetSetting(kSettingFuel).chosenStep = 19;
    setup.basicValues[1] = 0.9f;
    setup.ResetToDefaults();
    EXPECT_EQ(setup.GetSetting(kSettingRevLimit).chosenStep, 6);
    EXPECT_EQ(setup.GetSetting(kSettingFuel).chosenStep, 2);
    // The basic values are not remembered from the setup. They go back to the fixed 0.5.
    EXPECT_FLOAT_EQ(setup.basicValues[1], 0.5f);
    EXPECT_EQ(setup.modified, 1);
    // The value is the base plus the chosen steps: 800 + 6 * 10.
    EXPECT_DOUBLE_EQ(setup.GetSettingValue(kSettingRevLimit), 860.0);
    // An index outside the table gives 0 instead of reading past it.
    EXPECT_EQ(setup.GetSettingValue(kSettingCount), 0.0);
    EXPECT_EQ(setup.GetSettingValue(-1), 0.0);
}

TEST_F(VehicleSetupTest, TextsAndReadingsStayInTheirFields)
{
    VehicleSetup setup;
    const std::string longName(100, 'B');
    setup.SetTireBrandName(longName.c_str());
    // The field keeps 63 letters and the terminator. Here a long name is cut, whereas the
    // definition reader refuses one.
    EXPECT_EQ(std::string(setup.tireBrandName), std::string(63, 'B'));
    setup.SetTireBrandName(nullptr);
    EXPECT_STREQ(setup.tireBrandName, "");

    setup.SetWheelTemperature(2, 400.0f);
    setup.SetWheelWear(3, 0.02f);
    setup.SetTreadTemperature(1, 2, 350.0f);
    // There are four wheels with three tread readings each, so wheel 4, reading 3 and wheel -1 are
    // all out of range and ignored.
    setup.SetWheelTemperature(4, 1.0f);
    setup.SetTreadTemperature(1, 3, 1.0f);
    setup.SetWheelWear(-1, 1.0f);
    EXPECT_FLOAT_EQ(setup.tireData[2].temperature, 400.0f);
    EXPECT_FLOAT_EQ(setup.tireData[3].wear, 0.02f);
    EXPECT_FLOAT_EQ(setup.tireData[1].treadTemperature[2], 350.0f);
    // The neighbour of the reading that was set still has its starting value, so each reading is
    // stored on its own.
    EXPECT_FLOAT_EQ(setup.tireData[1].treadTemperature[1], 293.16f);
    setup.oilTemperature = 380.0f;
    // The oil temperature is set back together with the tires.
    setup.ResetTireData();
    EXPECT_FLOAT_EQ(setup.tireData[2].temperature, 293.16f);
    EXPECT_FLOAT_EQ(setup.tireData[3].wear, 0.0f);
    EXPECT_FLOAT_EQ(setup.tireData[1].treadTemperature[2], 293.16f);
    EXPECT_FLOAT_EQ(setup.oilTemperature, 293.16f);
}

TEST_F(VehicleSetupTest, StateRecordResetClearsOnlyItsHead)
{
    // Every field gets a value that differs from its reset state, so a field that was forgotten
    // would show.
    ModificationRange record;
    record.base = 1.0;
    record.step = 2.0;
    record.stepCount = 3;
    record.chosenStep = 2;
    record.defaultStep = 1;
    record.available = 0;
    record.spare = 7;
    std::snprintf(record.displayText, sizeof record.displayText, "%s", "12.5 cm");
    SetupStateRecord::Reset(record);
    EXPECT_EQ(record.base, 0.0);
    EXPECT_EQ(record.step, 0.0);
    EXPECT_EQ(record.stepCount, 0);
    EXPECT_EQ(record.chosenStep, 0);
    EXPECT_EQ(record.defaultStep, 0);
    // Available is the one field that goes back to 1 and not to 0, as in a new setup.
    EXPECT_EQ(record.available, 1);
    EXPECT_EQ(record.spare, 0);
    EXPECT_EQ(record.displayText[0], '\0');
    // Only the first character of the text is cleared, which is enough to make it an empty string.
    // The 2 of the old "12.5 cm" is still behind it.
    EXPECT_EQ(record.displayText[1], '2');
}

} // namespace
