// The garage's setting texts in metric and imperial units, and the texts of the readings
// of the last run.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/VehicleData/setuptext.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;

// Puts chosen values into a VehicleSetup, lets SetupText format them, and compares the resulting
// texts. Garage rows and wheel items are written into the setting's own displayText, while
// readings of the last run go into a buffer the caller passes. Values are stored in base units
// such as metres, radians, rad/s and kelvin, and the unit flag decides how they are converted.
// Units, display flags and settings stay in the setup until changed, so within a test later checks
// depend on earlier lines.
constexpr double kRpmToRadPerSecond = 1.0 / 9.549296585513721;

class SetupTextTest : public testing_support::ProgramTest {
protected:
    // Flag 0 gives metric texts and 1 imperial ones. The labels must be set again after each
    // change of the flag, since the expected texts are built from them.
    void Units(int flag)
    {
        setup_.unitsFlag = flag;
        setup_.SetUnitLabels();
    }
    // Setting n shows value (a single step of that value, or step `step` of `count`).
    void Set(int n, double value, int step = 0, int count = 1)
    {
        ModificationRange& r = setup_.settings[n];
        r.base = value;
        r.step = 1.0;
        r.stepCount = count;
        r.chosenStep = step;
        // Lowering the base by the chosen step, with a step size of 1, makes base plus chosen
        // steps come back to value. For value 2 at step 2 the base becomes 0.
        r.base -= step;
    }
    // Formats first and then reads the text back from the setting that belongs to the row, so each
    // call reflects the current units and flags.
    std::string Row(int row, bool damperValues = false)
    {
        SetupText::FormatRow(setup_, row, damperValues);
        return setup_.settings[kSettingFirstRow + row].displayText;
    }
    std::string Wheel(int wheel, int item, bool damperValues = false)
    {
        SetupText::FormatWheelItem(setup_, wheel, item, damperValues);
        return setup_.GetWheelSetting(wheel, item).displayText;
    }
    std::string With(const std::string& value, const char* label) { return value + " " + label; }

    VehicleSetup setup_;
};

TEST_F(SetupTextTest, FuelAndPitStopTexts)
{
    Units(0);
    Set(kSettingFuel, 40.0);
    setup_.fuelUseFactor = 0.05;
    // Laps are fuel times fuelUseFactor: 40 * 0.05 = 2. With 1/40 the result is 1 and the word
    // turns singular, and a factor of 0 gives no lap count at all.
    EXPECT_EQ(Row(kRowFuel), std::string("40 ") + setup_.fuelUnit + " (2 laps)");
    setup_.fuelUseFactor = 1.0 / 40.0;
    EXPECT_EQ(Row(kRowFuel), std::string("40 ") + setup_.fuelUnit + " (1 lap)");
    setup_.fuelUseFactor = 0.0;
    EXPECT_EQ(Row(kRowFuel), std::string("40 ") + setup_.fuelUnit + " (N/A)");
    Units(1);
    EXPECT_EQ(Row(kRowFuel), std::string("10.6 ") + setup_.fuelUnit + " (N/A)");

    Units(0);
    // Two stops are planned. The rows after the count are the stops in turn, so +2 is the second
    // stop, holding 30, and +3 is a third stop beyond the count, shown as N/A.
    Set(kSettingPitStopCount, 2, 2, 9);
    Set(kSettingFirstPitStopFuel + 1, 30.0);
    EXPECT_EQ(Row(kRowPitStopCount), "2");
    EXPECT_EQ(Row(kRowPitStopCount + 2), std::string("30 ") + setup_.fuelUnit + " (N/A)");
    EXPECT_EQ(Row(kRowPitStopCount + 3), "N/A");
}

TEST_F(SetupTextTest, LengthsSpringsAndShares)
{
    Units(0);
    // Two turns of 0.001 m make 0.002 m, and half of it goes to each of two wheels: wheel 1 shows
    // 5.0 - 0.1 = 4.9 and wheel 2 shows 5.1, while wheel 0 keeps 5.0.
    setup_.wedgePushrod = 0.001;
    Set(kSettingFirstRow + 4, 2.0); // wedge, turns
    Set(WheelSetting(1, kItemRideHeight), 0.05);
    Set(WheelSetting(2, kItemRideHeight), 0.05);
    Set(WheelSetting(0, kItemRideHeight), 0.05);
    EXPECT_EQ(Wheel(1, kItemRideHeight), With("4.9", setup_.lengthUnit));
    EXPECT_EQ(Wheel(2, kItemRideHeight), With("5.1", setup_.lengthUnit));
    EXPECT_EQ(Wheel(0, kItemRideHeight), With("5.0", setup_.lengthUnit));
    // Without the wedge, wheel 1 is back at 0.05 m, which is 1.969 inches.
    setup_.wedgePushrod = 0.0;
    Units(1);
    EXPECT_EQ(Wheel(1, kItemRideHeight), With("1.969", setup_.lengthUnit));

    Set(WheelSetting(0, kItemSpring), 95000.0);
    Units(0);
    EXPECT_EQ(Wheel(0, kItemSpring), With("95", setup_.springRateUnit));
    Units(1);
    EXPECT_EQ(Wheel(0, kItemSpring), With("542", setup_.springRateUnit));
    // An anti-roll bar made of a spring shows 0 on its first step when none is allowed.
    setup_.springBasedAntiRoll = 1;
    // The 0 needs both flags and the first step; the stored value of 50000 is passed over.
    setup_.allowNoAntiRoll = 1;
    Set(kSettingFrontAntiRoll, 50000.0, 0, 5);
    EXPECT_EQ(Row(6), With("0", setup_.springRateUnit));

    Set(kSettingWeightRear, 0.6);
    // The setting holds the rear share, 0.6, and the text puts the front's remainder first.
    EXPECT_EQ(Row(kRowWeightRear), "40.0:60.0");
}

TEST_F(SetupTextTest, StepsPercentagesAndTheRevLimit)
{
    Units(0);
    Set(kSettingRadiator, 30.0, 2, 5);
    // The text shows what is left of 100, so 30 reads as 70%. As a step it is the chosen step
    // counted from one, 2 + 1 = 3.
    EXPECT_EQ(Row(30), "70%");
    setup_.garageDisplayFlags = VehicleSetup::kDisplayRadiatorAsStep;
    EXPECT_EQ(Row(30), "3");
    Set(kSettingFirstRow + 33, 0.125);
    EXPECT_EQ(Row(33), "12%"); // 12.5 rounds to even
    Set(kSettingRevLimit, 12345.0 * kRpmToRadPerSecond);
    EXPECT_EQ(Row(40), "12345");
    Set(kSettingRevLimit, 850.0 * kRpmToRadPerSecond);
    // Rev limits are padded with zeros to at least four digits.
    EXPECT_EQ(Row(40), "0850");
    setup_.revLimitAvailable = 0;
    EXPECT_EQ(Row(40), "N/A");
    // A value no number can show (from a car file) shows 0.
    Set(kSettingFirstRow + 34, NAN);
    EXPECT_EQ(Row(34), "0%");
    // The value is held at the largest int before it is shown, as converting a double beyond that
    // range to int is undefined in C++.
    Set(kSettingFirstRow + 36, 1e300);
    EXPECT_EQ(Row(36), "2147483647%");

    Set(kSettingRearWing, 10.0 / 57.29577951308232, 3, 8);
    EXPECT_EQ(Row(29), With("10", setup_.angleUnit));
    setup_.garageDisplayFlags = VehicleSetup::kDisplayRearWingAsStep;
    EXPECT_EQ(Row(29), "4");
    // Damper items show the step counted from one, 4 + 1 = 5, unless the caller asks for damper
    // values.
    Set(WheelSetting(0, kItemSlowBump), 3000.0, 4, 10);
    EXPECT_EQ(Wheel(0, kItemSlowBump), "5");
    EXPECT_EQ(Wheel(0, kItemSlowBump, true), With("3000", setup_.damperRateUnit));
}

TEST_F(SetupTextTest, GearsByTeethOrRatio)
{
    const std::filesystem::path path = std::filesystem::path(ContentDir()) / "Text.ger";
    std::ofstream(path, std::ios::binary) << "[GEAR_RATIOS]\nRatio=(12,40)\n\n[FINAL_DRIVE]\nRatio=(9,41)\nBevel=(30,42)\n";
    ASSERT_EQ(setup_.LoadGearFile(path.string().c_str()), 0);
    setup_.garageDisplayFlags = VehicleSetup::kDisplayGearsAsTeeth;
    // Tooth counts below ten are padded with a space, so 9 takes two places.
    EXPECT_EQ(Row(kRowFinalDrive), " 9/41 (bevel 30/42)");
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "12/40 (%.3f)", setup_.GetGearRatio(kRowFirstGear));
    EXPECT_EQ(Row(kRowFirstGear), ratio);
    setup_.garageDisplayFlags = 0;
    // 3.33 is the gear pair alone, 40/12. The number in brackets is the overall ratio with final
    // drive and bevel, 68880 / 3240 = 21.26.
    std::snprintf(ratio, sizeof ratio, "3.33 (%.2f)", setup_.GetGearRatio(kRowFirstGear));
    EXPECT_EQ(Row(kRowFirstGear), ratio);
    setup_.settings[kSettingFirstGear + 1].available = 0;
    EXPECT_EQ(Row(kRowFirstGear + 1), "N/A");
}

TEST_F(SetupTextTest, ReadingsOfTheLastRun)
{
    Units(0);
    char text[64];
    for (float& t : setup_.tireData[2].treadTemperature)
        t = 353.16f;
    // One reading differs, 90 instead of 80 degrees, so the joined text shows the order of the
    // three. Selectors 0 and 1 pick a single reading and 3 joins them all.
    setup_.tireData[2].treadTemperature[2] = 363.16f;
    for (int which = 0; which < 2; ++which) {
        SetupText::FormatTreadTemperature(setup_, 2, which, text, sizeof text);
        EXPECT_STREQ(text, " 80") << which;
    }
    SetupText::FormatTreadTemperature(setup_, 2, 3, text, sizeof text);
    EXPECT_STREQ(text, " 80/ 80/ 90 C.");
    SetupText::FormatTemperatureUnit(setup_, text, sizeof text);
    EXPECT_STREQ(text, " C.");
    // Wear is kept in metres: 0.005 reads as 0.50 in centimetres and 0.197 in inches.
    setup_.tireData[1].wear = 0.005f;
    SetupText::FormatWear(setup_, 1, text, sizeof text);
    EXPECT_EQ(std::string(text), With("0.50", setup_.lengthUnit));

    Units(1);
    SetupText::FormatTemperature(setup_, 373.16f, text, sizeof text);
    EXPECT_STREQ(text, "212 F.");
    SetupText::FormatWear(setup_, 1, text, sizeof text);
    EXPECT_EQ(std::string(text), With("0.197", setup_.lengthUnit));
    // A short buffer gets the start of the text, terminated.
    char small[4];
    SetupText::FormatTreadTemperature(setup_, 2, 3, small, sizeof small);
    // 80 degrees C is 176 F, and four bytes hold just those three digits and the terminator.
    EXPECT_STREQ(small, "176");
}

} // namespace
