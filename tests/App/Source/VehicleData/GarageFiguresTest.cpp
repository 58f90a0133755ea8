// The garage's estimates: the cornering force, the traction-limited acceleration in the
// best gear below the rev limit, each gear's speed at the limit, and the figure texts.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/VehicleData/tires.h"
#include "App/Source/VehicleData/garage.h"
#include "App/Source/VehicleData/garagefigures.h"
#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;

// Compares the garage's estimates with values worked out by hand for a deliberately simple car.
// SetUp gives it 1000 kg, a flat torque curve, two gears and tyres whose grip ignores the load, so
// each expected figure is a short formula. The tests then change a setting and ask GarageFigures
// again. Drag and lift come from the car's own totals instead of fixed numbers. Speeds are in m/s
// and engine speeds in rad/s, so 8000 rpm becomes about 837.76.
constexpr double kRpmToRadPerSecond = 1.0 / 9.549296585513721;

class GarageFiguresTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        WriteContentFile("GameData/Teams/Brands/Grip.tyr", "[COMPOUND]\nName=\"Soft\"\n\n[COMPOUND]\nName=\"Hard\"\n\n");
        TireManager::Load();
        TireBrand* brand = TireManager::FindBrand("GRIP");
        ASSERT_NE(brand, nullptr);
        ASSERT_EQ(brand->GetCompoundCount(), 2);
        // Both compounds get the same values, so the figures do not depend on which one the setup
        // uses.
        for (TireCompound& compound : brand->compounds)
            for (TireWheelParams& wheel : compound.wheels) {
                wheel.dryLatGrip = 1.2;
                wheel.dryLongGrip = 1.0;
                wheel.radius = 0.325;
                // A load sensitivity without a curve: the grip is the same at any load.
                wheel.loadSensEndLoad = 0.0;
            }
        std::snprintf(params_.tireBrandName, sizeof params_.tireBrandName, "%s", "Grip");
        params_.mass = 1000.0;
        params_.cgHeight = 0.3;
        params_.wheelDrive = 0;
        // The torque is 300 N m from standstill to 2000 rad/s, well above the rev limit, so the
        // engine speed plays no part in the expected forces.
        params_.torqueTable[0] = {0.0, 0.0, 300.0};
        params_.torqueTable[1] = {2000.0, 0.0, 300.0};
        params_.torquePointCount = 2;

        const std::filesystem::path gears = std::filesystem::path(ContentDir()) / "Figures.ger";
        // The temporary stream closes at the end of this statement, so the whole file is written
        // before LoadGearFile opens it. A ratio is the second number over the first: (1,10) gives
        // 10.
        std::ofstream(gears, std::ios::binary) << "[GEAR_RATIOS]\nRatio=(1,10)\nRatio=(1,5)\n\n[FINAL_DRIVE]\nRatio=(1,1)\nBevel=(1,1)\n";
        ASSERT_EQ(setup_.LoadGearFile(gears.string().c_str()), 0);
        setup_.settings[kSettingFirstGear].chosenStep = 0;
        setup_.settings[kSettingFirstGear + 1].chosenStep = 1;
        for (int g = 2; g < 7; ++g)
            setup_.settings[kSettingFirstGear + g].available = 0;
        ASSERT_DOUBLE_EQ(setup_.GetGearRatio(kRowFirstGear), 10.0);
        SetValue(kSettingRevLimit, 8000.0 * kRpmToRadPerSecond);
        SetValue(kSettingWeightRear, 0.5);
        // Without fuel the weight is 1000 * 9.81 = 9810 N, the number the expected values start
        // from.
        SetValue(kSettingFuel, 0.0);
        float drag = 0.0f, lift = 0.0f;
        // Taken once, after the settings above. A test that changes a setting the aero depends on
        // has to fetch the totals again.
        params_.GetSetupAeroTotals(setup_, drag, lift);
        drag_ = drag;
        lift_ = lift;
    }

    void SetValue(int setting, double value)
    {
        ModificationRange& range = setup_.settings[setting];
        range.base = value;
        range.step = 0.0;
        range.stepCount = 1;
        range.chosenStep = 0;
    }

    VehicleParams params_;
    VehicleSetup setup_;
    double drag_ = 0.0, lift_ = 0.0;
};

TEST_F(GarageFiguresTest, AGearsSpeedAtTheLimitUsesTheDrivenTyresRollingRadius)
{
    // 837.76 rad/s over the ratio 10, times the rolling radius 0.325 * 0.98 * 0.98 = 0.31213 m,
    // gives 26.149 m/s.
    EXPECT_NEAR(GarageFigures::GetGearSpeed(params_, setup_, 0), 26.1489, 1e-4);
    params_.wheelDrive = 2; // the front tyres roll without the rear's second factor
    EXPECT_NEAR(GarageFigures::GetGearSpeed(params_, setup_, 0), 26.6826, 1e-4);
    EXPECT_NEAR(GarageFigures::GetGearSpeed(params_, setup_, 1), 2 * 26.6826, 2e-4);
    params_.wheelDrive = 3;
    EXPECT_EQ(GarageFigures::GetGearSpeed(params_, setup_, 0), 0.0);
    EXPECT_EQ(GarageFigures::GetAvailableGearCount(setup_), 2);
}

TEST_F(GarageFiguresTest, CorneringGripDoesNotDependOnTheWeightDistribution)
{
    for (const double rear : {0.3, 0.5, 0.7}) {
        SetValue(kSettingWeightRear, rear);
        // Lift takes load off the tyres. With the same grip of 1.2 on every wheel, the split of
        // the remaining load between the axles cancels out.
        const double expected = (9810.0 - lift_ * 75.0 * 75.0) * 1.2 / 1000.0;
        EXPECT_NEAR(GarageFigures::GetCorneringForce(params_, setup_, 75.0), expected, 1e-9) << rear;
    }
    GarageFigures::Compute(params_, setup_, true);
    char expected[32];
    std::snprintf(expected, sizeof expected, "%.2f g", (9810.0 - lift_ * 75.0 * 75.0) * 1.2 / 1000.0 / 9.81);
    EXPECT_STREQ(setup_.figureValues[2], expected);
}

TEST_F(GarageFiguresTest, AGearAboveTheRevLimitAddsNoForce)
{
    const double radius = 0.325 * 0.98 * 0.98;
    // About 5788 N, against 9611 N at the wheels from gear 1 and 4806 N from gear 2.
    const double traction = 9.81 * 1000.0 * 0.5 * 1.18 * 1.0;
    // Below gear 1's limit its torque (3000 N m at the wheels, over the radius) is above
    // the traction; above it only gear 2's is there, which is below.
    const double below = 20.0, above = 30.0;
    // The driven rear axle loses only its half of the lift, while the drag counts in full against
    // the car.
    const double withFirst = (traction - lift_ * below * below * 0.5 - drag_ * below * below) / 1000.0;
    const double secondOnly = (300.0 * 5.0 / radius - drag_ * above * above) / 1000.0;
    ASSERT_LT(300.0 * 5.0 / radius, traction - lift_ * above * above * 0.5);
    EXPECT_NEAR(GarageFigures::GetAcceleration(params_, setup_, below), withFirst, 1e-9);
    EXPECT_NEAR(GarageFigures::GetAcceleration(params_, setup_, above), secondOnly, 1e-9);
}

TEST_F(GarageFiguresTest, TextsInTheChosenUnitsAndWithoutATyreBrand)
{
    GarageFigures::Compute(params_, setup_, true);
    EXPECT_STREQ(setup_.figureLabels[0], "ACCELERATION: 0-150 kph / ");
    EXPECT_STREQ(setup_.figureLabels[1], "TOP SPEED:");
    EXPECT_STREQ(setup_.figureLabels[2], "MAXIMUM CORNERING FORCE:");
    EXPECT_NE(std::strstr(setup_.figureValues[0], " s"), nullptr) << setup_.figureValues[0];
    EXPECT_NE(std::strstr(setup_.figureValues[1], " kph"), nullptr) << setup_.figureValues[1];
    GarageFigures::Compute(params_, setup_, false);
    EXPECT_STREQ(setup_.figureLabels[0], "ACCELERATION: 0-100 mph / ");

    std::snprintf(params_.tireBrandName, sizeof params_.tireBrandName, "%s", "Unknown");
    GarageFigures::Compute(params_, setup_, true);
    // An unknown brand gives no tyre data, so the target speed is not reached and the other two
    // figures come out as zero.
    EXPECT_STREQ(setup_.figureValues[0], "N/A");
    EXPECT_STREQ(setup_.figureValues[1], "0 kph");
    EXPECT_STREQ(setup_.figureValues[2], "0.00 g");
}

TEST_F(GarageFiguresTest, ACarWhoseGearsEndBelowTheTargetShowsNoTime)
{
    // At 3000 rpm the second gear ends near 19.6 m/s: there the force is gone.
    SetValue(kSettingRevLimit, 3000.0 * kRpmToRadPerSecond);
    const double topSpeed = GarageFigures::GetGearSpeed(params_, setup_, 1);
    GarageFigures::Compute(params_, setup_, true);
    EXPECT_STREQ(setup_.figureValues[0], "N/A");
    char expected[32];
    // Gear 2 ends at 19.61 m/s. Steps of 0.135 m/s first pass that at step 146, which is 19.71 m/s
    // and shows as 71 kph.
    const double walked = std::ceil(topSpeed / 0.135) * 0.135; // the first step of the walk beyond it
    std::snprintf(expected, sizeof expected, "%d kph", static_cast<int>(std::nearbyint(walked * 3.6)));
    EXPECT_STREQ(setup_.figureValues[1], expected);
}

} // namespace
