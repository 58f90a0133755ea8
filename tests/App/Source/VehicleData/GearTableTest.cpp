// Gear files and the ratios the gear settings of a setup choose.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/VehicleData/geartable.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;

// Writes small gear files into the test's content folder, loads them through a GearTable or a
// whole VehicleSetup, and checks the pairs and ratios that come out. A pair (first,second) has the
// ratio second/first, and a total ratio multiplies the gear pair, the final drive pair and the
// bevel. The table keeps each kind of pair sorted, so the tests address pairs by sorted index and
// not by their place in the file. In a setup, loading also sets the step counts of the gear
// settings, and the step chosen there is the index of the pair used.
class GearTableTest : public testing_support::ProgramTest {
protected:
    // Writes a gear file into the test's folder and returns its path.
    std::string WriteGearFile(const std::string& text, const char* name = "Test.ger")
    {
        // Tests that need two files at once pass a second name, because writing the same name
        // again replaces the earlier contents.
        const std::filesystem::path path = std::filesystem::path(ContentDir()) / name;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before a caller opens it. Binary mode keeps each \n as written on every
        // platform.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    // The ratios of all forward pairs and final drive pairs, in table order.
    static std::vector<double> GearRatios(const GearTable& table)
    {
        // Only gear pairs are collected, one ratio each: (12,40) gives 40/12 = 3.33. The cast
        // keeps the division from dropping the fraction. Nothing here catches a first count of 0,
        // so use it on tables whose pairs all have teeth.
        std::vector<double> ratios;
        for (int n = 0; n < table.GetGearCount(); ++n)
            ratios.push_back(static_cast<double>(table.GetGearSecond(n)) / table.GetGearFirst(n));
        return ratios;
    }
};

constexpr char kOneOfEach[] = "[GEAR_RATIOS]\n"
                              "Ratio=(12,40)\n"
                              "\n"
                              "[FINAL_DRIVE]\n"
                              "Ratio=(10,41)\n"
                              "Bevel=(30,42)\n";

TEST_F(GearTableTest, OverallRatioMultipliesGearFinalDriveAndBevel)
{
    VehicleSetup setup;
    ASSERT_EQ(setup.LoadGearFile(WriteGearFile(kOneOfEach).c_str()), 0);
    ASSERT_EQ(setup.gears.GetGearCount(), 1);
    ASSERT_EQ(setup.gears.GetFinalDriveCount(), 1);

    // 68880 / 3600 = 19.133, the product of 40/12 = 3.333, 41/10 = 4.1 and 42/30 = 1.4.
    const double expected = 40.0 * 41.0 * 42.0 / (12.0 * 10.0 * 30.0);
    EXPECT_DOUBLE_EQ(setup.gears.GetRatio(0, 0), expected);
    // With a single pair loaded and no step chosen by the test, every forward row falls on pair 0
    // and shows the same ratio. Reverse uses that pair too, with the sign turned.
    for (int row = kRowFirstGear; row <= kRowLastGear; ++row)
        EXPECT_DOUBLE_EQ(setup.GetGearRatio(row), expected) << row;
    EXPECT_DOUBLE_EQ(setup.GetGearRatio(kRowReverseGear), -expected);
    EXPECT_DOUBLE_EQ(setup.GetFinalDriveRatio(), 41.0 * 42.0 / (10.0 * 30.0));
}

TEST_F(GearTableTest, LoadingGivesTheGearSettingsOneStepPerPair)
{
    VehicleSetup setup;
    const std::string path = WriteGearFile("[GEAR_RATIOS]\nRatio=(12,40)\nRatio=(14,30)\nRatio=(20,25)\n\n"
                                           "[FINAL_DRIVE]\nRatio=(10,41)\nRatio=(11,40)\n");
    ASSERT_EQ(setup.LoadGearFile(path.c_str()), 0);
    // Forward gears and reverse draw on the same three gear pairs, so each gets three steps; the
    // final drive has its own two.
    EXPECT_EQ(setup.GetSetting(kSettingFinalDrive).stepCount, 2);
    for (int n = kSettingReverseGear; n <= kSettingLastGear; ++n)
        EXPECT_EQ(setup.GetSetting(n).stepCount, 3) << n;

    // A file that cannot be opened leaves no pairs and no steps.
    EXPECT_EQ(setup.LoadGearFile((path + ".missing").c_str()), -1);
    // The earlier load left three gear pairs and two final drives, so these zeros show that a
    // failed load clears the old contents instead of keeping them.
    EXPECT_EQ(setup.gears.GetGearCount(), 0);
    EXPECT_EQ(setup.GetSetting(kSettingFinalDrive).stepCount, 0);
    EXPECT_EQ(setup.GetSetting(kSettingFirstGear).stepCount, 0);
}

TEST_F(GearTableTest, PairsAreSortedByRatioLargestFirst)
{
    GearTable table;
    // A pair without a positive first count has no ratio and sorts as 0.
    ASSERT_EQ(table.ReadFile(WriteGearFile("[GEAR_RATIOS]\nRatio=(20,25)\nRatio=(0,9)\nRatio=(12,40)\n"
                                           "Ratio=(14,30)\n")
                                 .c_str()),
              0);
    ASSERT_EQ(table.GetGearCount(), 4);
    // The ratios are 40/12 = 3.33, 30/14 = 2.14, 25/20 = 1.25 and 0 for (0,9), which gives the
    // order 12, 14, 20, 0.
    EXPECT_EQ(table.GetGearFirst(0), 12);
    EXPECT_EQ(table.GetGearFirst(1), 14);
    EXPECT_EQ(table.GetGearFirst(2), 20);
    EXPECT_EQ(table.GetGearFirst(3), 0);
    // The toothless pair stays in the table with its counts as read; it is sorted last, not
    // dropped.
    EXPECT_EQ(table.GetGearSecond(3), 9);
}

TEST_F(GearTableTest, BlockOrderDoesNotMatter)
{
    GearTable gearsFirst;
    GearTable finalFirst;
    ASSERT_EQ(gearsFirst.ReadFile(WriteGearFile(kOneOfEach, "a.ger").c_str()), 0);
    ASSERT_EQ(finalFirst.ReadFile(WriteGearFile("[FINAL_DRIVE]\nRatio=(10,41)\nBevel=(30,42)\n\n"
                                                "[GEAR_RATIOS]\nRatio=(12,40)\n",
                                                "b.ger")
                                      .c_str()),
              0);
    EXPECT_EQ(finalFirst.GetGearCount(), gearsFirst.GetGearCount());
    EXPECT_EQ(finalFirst.GetFinalDriveCount(), gearsFirst.GetFinalDriveCount());
    // The overall ratio draws on the gear, the final drive and the bevel together, so one
    // comparison covers what both blocks supplied.
    EXPECT_DOUBLE_EQ(finalFirst.GetRatio(0, 0), gearsFirst.GetRatio(0, 0));
}

TEST_F(GearTableTest, BevelIsKeptWithoutABevelLine)
{
    GearTable table;
    ASSERT_EQ(table.ReadFile(WriteGearFile("[GEAR_RATIOS]\nRatio=(12,40)\n\n[FINAL_DRIVE]\nRatio=(10,41)\n").c_str()),
              0);
    // 30 and 42 are what a new table holds before any Bevel line is read.
    EXPECT_EQ(table.bevelFirst, 30);
    EXPECT_EQ(table.bevelSecond, 42);

    // Values unlike the initial 30/42 are needed here: they tell a bevel left alone by ReadFile
    // from one reset to its initial value. Reading replaces the pairs but changes the bevel only
    // when the file gives one.
    table.bevelFirst = 11;
    table.bevelSecond = 13;
    ASSERT_EQ(table.ReadFile(WriteGearFile("[FINAL_DRIVE]\nRatio=(10,41)\n", "b.ger").c_str()), 0);
    EXPECT_EQ(table.bevelFirst, 11);
    EXPECT_EQ(table.bevelSecond, 13);
}

TEST_F(GearTableTest, RatiosOutOfRangeOrWithoutTeethAreZero)
{
    GearTable table;
    ASSERT_EQ(table.ReadFile(WriteGearFile("[GEAR_RATIOS]\nRatio=(12,40)\nRatio=(0,5)\n\n"
                                           "[FINAL_DRIVE]\nRatio=(10,41)\nRatio=(-2,40)\n")
                                 .c_str()),
              0);
    ASSERT_EQ(table.GetGearCount(), 2);
    ASSERT_EQ(table.GetFinalDriveCount(), 2);
    // Each index is tried one below and one past its two entries, then on the entry without teeth.
    // Sorting puts (0,5) and (-2,40) at index 1, so {1, 0} and {0, 1} are in range and still give
    // 0.
    const struct {
        int gear;
        int final;
    } zero[] = {{-1, 0}, {2, 0}, {0, -1}, {0, 2}, {1, 0}, {0, 1}};
    for (const auto& c : zero)
        EXPECT_EQ(table.GetRatio(c.gear, c.final), 0.0) << c.gear << " " << c.final;
    EXPECT_EQ(table.GetFinalDriveRatio(1), 0.0);
    EXPECT_EQ(table.GetFinalDriveRatio(2), 0.0);
    EXPECT_EQ(table.GetGearFirst(2), 0);
    EXPECT_EQ(table.GetFinalDriveSecond(-1), 0);

    // A bevel without teeth makes even the valid pairs at index 0 give 0, as it is a factor of
    // both ratios.
    table.bevelFirst = 0;
    EXPECT_EQ(table.GetRatio(0, 0), 0.0);
    EXPECT_EQ(table.GetFinalDriveRatio(0), 0.0);

    // A gear step beyond the pairs, as a setup file may choose.
    VehicleSetup setup;
    ASSERT_EQ(setup.LoadGearFile(WriteGearFile(kOneOfEach, "c.ger").c_str()), 0);
    // One pair is loaded, so step 0 is the only one with a pair behind it and step 1 is already
    // past the end.
    setup.GetSetting(kSettingFirstGear + 2).chosenStep = 1;
    EXPECT_EQ(setup.GetGearRatio(kRowFirstGear + 2), 0.0);
    setup.GetSetting(kSettingFinalDrive).chosenStep = 5;
    // First gear still has its valid pair; the final drive step of 5 alone brings the product to
    // 0.
    EXPECT_EQ(setup.GetGearRatio(kRowFirstGear), 0.0);
    EXPECT_EQ(setup.GetFinalDriveRatio(), 0.0);
}

TEST_F(GearTableTest, OnlyRatioLinesInsideABlockArePairs)
{
    GearTable table;
    ASSERT_EQ(table.ReadFile(WriteGearFile("Ratio=(1,1)\n"             // before any block
                                           "// the gearbox\n"
                                           "[gear_ratios]\n"           // any case
                                           "Ratio=(12,40)\n"
                                           "// a comment inside the block\n"
                                           "Ratio=(5)\n"               // one value
                                           "Ratio=(14,30) Bevel=(7,9)\n" // no bevel among the gears
                                           "\n"
                                           "Ratio=(3,3)\n"             // after the block ended
                                           "[FINAL_DRIVE] x\n"
                                           "Ratio=(10,41)\n")
                                 .c_str()),
              0);
    // Exact comparison of doubles works because both sides divide the same small integers. The
    // text after Ratio=(14,30) does not spoil that pair.
    EXPECT_EQ(GearRatios(table), (std::vector<double>{40.0 / 12.0, 30.0 / 14.0}));
    // The block header is recognised although other text follows it on the line.
    ASSERT_EQ(table.GetFinalDriveCount(), 1);
    EXPECT_EQ(table.GetFinalDriveFirst(0), 10);
    // The bevel is still 30, not the 7 given inside the gear block.
    EXPECT_EQ(table.bevelFirst, 30);
}

// The last occurrence of a block is the one that counts, also when an earlier one was
// longer.
TEST_F(GearTableTest, ABlockMetAgainReplacesTheEarlierOne)
{
    GearTable table;
    ASSERT_EQ(table.ReadFile(WriteGearFile("[GEAR_RATIOS]\nRatio=(10,40)\nRatio=(11,40)\nRatio=(12,40)\n"
                                           "Ratio=(13,40)\n\n"
                                           "[FINAL_DRIVE]\nRatio=(10,41)\n\n"
                                           "[GEAR_RATIOS]\nRatio=(20,25)\n\n"
                                           "[FINAL_DRIVE]\nRatio=(9,40)\nRatio=(8,40)\n")
                                 .c_str()),
              0);
    // Four pairs came first and one later, so a count of 1 shows that nothing of the longer block
    // is left behind.
    ASSERT_EQ(table.GetGearCount(), 1);
    EXPECT_EQ(table.GetGearFirst(0), 20);
    ASSERT_EQ(table.GetFinalDriveCount(), 2);
    // 40/8 = 5 sorts ahead of 40/9 = 4.44, though the file lists 9 first.
    EXPECT_EQ(table.GetFinalDriveFirst(0), 8);
    EXPECT_EQ(table.GetFinalDriveFirst(1), 9);

    // Reading again starts from nothing.
    ASSERT_EQ(table.ReadFile(WriteGearFile("[FINAL_DRIVE]\nRatio=(10,41)\n", "b.ger").c_str()), 0);
    EXPECT_EQ(table.GetGearCount(), 0);
    EXPECT_EQ(table.GetFinalDriveCount(), 1);
}

TEST_F(GearTableTest, CopiesOwnTheirPairs)
{
    VehicleSetup setup;
    ASSERT_EQ(setup.LoadGearFile(WriteGearFile(kOneOfEach).c_str()), 0);
    VehicleSetup copy;
    copy = setup;
    // Releasing the source after the assignment is the point of the test: if both setups shared
    // storage, the copy's pairs would be gone or read from released memory.
    setup.ReleaseBuffers();
    EXPECT_EQ(setup.gears.GetGearCount(), 0);
    ASSERT_EQ(copy.gears.GetGearCount(), 1);
    EXPECT_EQ(copy.gears.GetGearSecond(0), 40);
    EXPECT_EQ(copy.gears.GetFinalDriveSecond(0), 41);
    EXPECT_EQ(copy.gears.bevelSecond, 42);
}

} // namespace
