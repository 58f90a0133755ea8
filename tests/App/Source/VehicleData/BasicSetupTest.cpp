// The four basic setup sliders: a slider position as a step, the groups of settings each
// slider moves, and the gearing search.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/VehicleData/vehsetup.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;

// The slider runs from 0 to 1 in two straight halves that meet at the default step: the lower half
// covers the steps from 0 up to the default, the upper half those from the default to the last
// step.
TEST(SliderSteps, APositionBecomesAStepAroundTheDefault)
{
    // Only the offset from the default is rounded in the upper half. For 11 steps, default 5 and x
    // = 0.75 the offset is 2.5, rounded to 2, which gives 7; rounding the sum 7.5 would give 8.
    // Positions outside 0 to 1 are held at the ends, and a range with one step or none yields step
    // 0.
    const struct {
        int count;
        int defaultStep;
        double x;
        int step;
    } cases[] = {
        {11, 5, 0.25, 2}, // 2.5 rounds to even
        {11, 5, 0.75, 7}, // 5 + 2.5 rounded to even
        {11, 5, 0.0, 0},  {11, 5, 1.0, 10}, {11, 5, 0.5, 5},   {11, 5, 0.3, 3},
        {11, 0, 0.4, 0},  // a default of 0 stays below the middle
        {11, 0, 0.75, 5}, {11, 5, 3.0, 10}, {11, 5, -2.0, 0},  {1, 0, 0.9, 0}, {0, 0, 0.9, 0},
    };
    for (const auto& c : cases) {
        ModificationRange range;
        range.stepCount = c.count;
        range.defaultStep = c.defaultStep;
        // No case expects 99, so a call that leaves the step untouched shows up.
        range.chosenStep = 99;
        range.SetFromSlider(c.x);
        EXPECT_EQ(range.chosenStep, c.step) << c.count << " " << c.defaultStep << " " << c.x;
    }
    ModificationRange range;
    range.stepCount = 11;
    range.chosenStep = 4;
    // A position that is not a number compares false with every bound, so it needs a case of its
    // own: the step chosen before stays.
    range.SetFromSlider(NAN);
    EXPECT_EQ(range.chosenStep, 4);
}

// Gives each test a setup with a known gear file and known defaults. The chosen steps start away
// from the defaults wherever possible, so that a slider which fails to write a step is noticed.
class BasicSetupTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // Ten gear pairs (largest ratio first) and four final drives; five forward gears.
        const std::filesystem::path path = std::filesystem::path(ContentDir()) / "Basic.ger";
        // The position of a pair in the file is the step that selects it: step 0 is 40/10 = 4.0
        // and step 9 is 18/19, about 0.95. A higher step therefore means a longer gear.
        std::ofstream(path, std::ios::binary) << "[GEAR_RATIOS]\n"
                                                 "Ratio=(10,40)\nRatio=(11,36)\nRatio=(12,33)\nRatio=(13,30)\n"
                                                 "Ratio=(14,28)\nRatio=(15,26)\nRatio=(16,24)\nRatio=(17,22)\n"
                                                 "Ratio=(18,20)\nRatio=(19,18)\n\n"
                                                 "[FINAL_DRIVE]\nRatio=(9,41)\nRatio=(10,40)\nRatio=(11,39)\n"
                                                 "Ratio=(12,38)\n";
        ASSERT_EQ(setup_.LoadGearFile(path.string().c_str()), 0);
        for (int n = 0; n < kSettingFinalDrive; ++n) {
            setup_.settings[n].stepCount = 11;
            // Defaults of 0 and 5 are mixed because a default of 0 leaves the lower half of a
            // slider no steps to move through. The chosen step 3 equals neither of them.
            setup_.settings[n].defaultStep = n % 3 == 0 ? 0 : 5;
            setup_.settings[n].chosenStep = 3;
        }
        setup_.settings[kSettingFinalDrive].defaultStep = 1;
        // Each number picks a pair from the file. The first five rise strictly, so the available
        // gears start out in order; the last two share step 9, and those gears are unavailable.
        const int gearDefaults[7] = {1, 3, 5, 7, 8, 9, 9};
        for (int g = 0; g < 7; ++g) {
            ModificationRange& gear = setup_.settings[kSettingFirstGear + g];
            gear.defaultStep = gearDefaults[g];
            gear.chosenStep = 0;
            gear.available = g < 5;
        }
        // Both flags start at the opposite of what moving a slider is expected to leave.
        setup_.custom = 1;
        setup_.modified = 0;
    }

    // Settings the sliders move, but for the gearing.
    static constexpr int kMoved[] = {kSettingFrontWing, kSettingRearWing, kSettingLeftFenderFlare,
                                     kSettingRightFenderFlare, kSettingRearBrakeBias, kSettingFrontAntiRoll,
                                     kSettingRearAntiRoll, WheelSetting(0, kItemSpring), WheelSetting(3, kItemFastRebound)};

    VehicleSetup setup_;
};

TEST_F(BasicSetupTest, TheMiddleOfEverySliderIsTheDefaultSetup)
{
    for (int i = 0; i < 4; ++i)
        setup_.SetBasicValue(i, 0.5f);
    // Moving a basic slider makes the setup a basic one again, so custom is cleared, and marks it
    // as modified.
    EXPECT_EQ(setup_.custom, 0);
    EXPECT_EQ(setup_.modified, 1);
    for (int n : kMoved)
        EXPECT_EQ(setup_.settings[n].chosenStep, setup_.settings[n].defaultStep) << n;
    for (int n = kSettingFinalDrive; n <= kSettingLastGear; ++n) {
        if (n != kSettingReverseGear) {
            EXPECT_EQ(setup_.settings[n].chosenStep, setup_.settings[n].defaultStep) << n;
        }
    }
    // A setting no slider moves keeps its step.
    EXPECT_EQ(setup_.settings[WheelSetting(0, kItemCamber)].chosenStep, 3);
}

TEST_F(BasicSetupTest, DownforceTakesWingsAndFlaresToTheirEnds)
{
    // This writes the stored position only and moves no setting by itself; the ends checked below
    // are those reached with slider 1 in its middle.
    setup_.basicValues[1] = 0.5f;
    setup_.SetBasicValue(0, 1.0f);
    for (int n : {kSettingFrontWing, kSettingRearWing, kSettingLeftFenderFlare, kSettingRightFenderFlare})
        EXPECT_EQ(setup_.settings[n].chosenStep, 10) << n;
    setup_.SetBasicValue(0, 0.0f);
    for (int n : {kSettingFrontWing, kSettingRearWing, kSettingLeftFenderFlare, kSettingRightFenderFlare})
        EXPECT_EQ(setup_.settings[n].chosenStep, 0) << n;
}

// The ratios at the middle are the yardstick: position 0 may not make a gear longer than there,
// position 1 may not make one shorter.
TEST_F(BasicSetupTest, GearingShortensOrLengthensEveryGearInOrder)
{
    setup_.SetBasicValue(3, 0.5f);
    double middle[5];
    for (int g = 0; g < 5; ++g)
        middle[g] = setup_.GetGearRatio(kRowFirstGear + g);
    // The slider goes straight from 0 to 1 without returning to the middle, while the comparison
    // stays with the ratios stored before the loop.
    for (const float gearing : {0.0f, 1.0f}) {
        setup_.SetBasicValue(3, gearing);
        for (int g = 0; g < 5; ++g) {
            const double r = setup_.GetGearRatio(kRowFirstGear + g);
            if (gearing == 0.0f) {
                EXPECT_GE(r, middle[g]) << g;
            } else {
                EXPECT_LE(r, middle[g]) << g;
            }
            if (g > 0) {
                // Strictly rising steps mean that no two neighbouring gears share a pair and that
                // each is longer than the one before.
                EXPECT_GT(setup_.settings[kSettingFirstGear + g].chosenStep,
                          setup_.settings[kSettingFirstGear + g - 1].chosenStep)
                    << gearing << " " << g;
            }
        }
        // The comparisons above also hold when nothing moves, so first gear must really have
        // changed.
        EXPECT_NE(setup_.GetGearRatio(kRowFirstGear), middle[0]) << gearing;
    }
}

// With one default pointing outside the file the gearing search has no valid starting ratios.
// Every gear, the bad one included, then gets its default step whatever the slider says, and the
// other sliders go on working.
TEST_F(BasicSetupTest, AGearPairOutOfRangeLeavesTheGearingOnItsDefaults)
{
    setup_.settings[kSettingFirstGear].defaultStep = 20; // beyond the ten pairs
    setup_.basicValues[1] = 0.5f;
    // The gearing position is well off the middle, so a search that ran anyway could be told from
    // the defaults.
    setup_.SetBasicValue(3, 0.9f);
    setup_.SetBasicValue(0, 1.0f);
    EXPECT_EQ(setup_.settings[kSettingFrontWing].chosenStep, 10);
    EXPECT_EQ(setup_.settings[kSettingFinalDrive].chosenStep, 1);
    for (int g = 0; g < 7; ++g)
        EXPECT_EQ(setup_.settings[kSettingFirstGear + g].chosenStep, setup_.settings[kSettingFirstGear + g].defaultStep)
            << g;
}

} // namespace
