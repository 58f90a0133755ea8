// What others read of the detailed car: the telemetry sample, the pedal read-out and the
// last readings the garage shows after a session.
#include <limits>
#include <string>

#include "App/Source/VehicleData/garage.h"
#include "HDVehicleFixture.h"

using namespace tarn;

namespace {

using HDReadoutsTest = HDVehicleTest;

TEST_F(HDReadoutsTest, ASampleAtRestShowsStillWheelsAndTheCarsState)
{
    LoadFourCornerCarAt(0.3);
    HDVehicle::Record& v = HDVehicle::Get();
    ASSERT_NE(v.chassis, nullptr);
    v.clutch = 0.0;
    v.autoClutch = 0.25;
    v.engineSpeed = 100.0;
    v.selectedGear = 3;
    v.fuel = 42.5;
    v.waterTemperature = 350.0;
    v.oilTemperature = 370.0;
    for (double& h : v.undertrayHeights)
        h = -0.02; // the undertray pressed into the ground
    HDVehicle::TelemetrySample sample;
    HDVehicle::GetTelemetrySample(sample);
    for (const int wheelSpeed : {19, 29, 39, 49})
        EXPECT_EQ(sample.values[wheelSpeed], 0.0f) << wheelSpeed;
    for (const int rideHeight : {22, 32, 42, 52})
        EXPECT_EQ(sample.values[rideHeight], 0.0f) << rideHeight;
    EXPECT_EQ(sample.values[17], 1.0f);
    EXPECT_FLOAT_EQ(sample.values[18], 0.75f);
    EXPECT_FLOAT_EQ(sample.values[9], 954.9296585513721f);
    EXPECT_EQ(sample.values[59], 3.0f);
    EXPECT_FLOAT_EQ(sample.values[60], 350.0f);
    EXPECT_FLOAT_EQ(sample.values[61], 370.0f);
    EXPECT_FLOAT_EQ(sample.values[62], 42.5f);
    EXPECT_FLOAT_EQ(sample.values[2], static_cast<float>(v.chassis->position.y));
}

TEST_F(HDReadoutsTest, TheSampleReadsTheCarsMotionInItsOwnAxes)
{
    LoadFourCornerCarAt(0.3);
    HDVehicle::Record& v = HDVehicle::Get();
    PModel::Body& chassis = *v.chassis;
    // Forward is the car's -z: moving straight ahead reads 0 however the car is turned,
    // and a car sliding as fast sideways (to its -x) as forwards reads 45 degrees.
    struct Case {
        double yaw;
        Vec3d local; // the velocity in the car's axes
        float channel, speed;
    };
    const Case cases[] = {
        {0.0, Vec3d(0.0, 0.0, -20.0), 0.0f, 20.0f},
        {1.5707963267948966, Vec3d(0.0, 0.0, -20.0), 0.0f, 20.0f},
        {-2.5, Vec3d(0.0, 0.0, -20.0), 0.0f, 20.0f},
        {1.0, Vec3d(-5.0, 0.0, -5.0), 0.78539816f, 7.0710678f},
        {0.0, Vec3d(0.0, 0.0, 5.0), 3.14159265f, 5.0f}, // backwards: either side of the half turn
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yaw);
        chassis.SetOrientation(Vec3d(0.0, c.yaw, 0.0));
        chassis.velocity = chassis.orientation.Transform(c.local);
        chassis.force = Vec3d(0.0, 0.0, 0.0);
        HDVehicle::TelemetrySample sample;
        HDVehicle::GetTelemetrySample(sample);
        EXPECT_NEAR(std::fabs(sample.values[4]), c.channel, 1e-5f);
        EXPECT_NEAR(sample.values[8], c.speed, 1e-4f);
    }
    // A force along the car's -z (forward) is a longitudinal acceleration of -F/m.
    chassis.SetOrientation(Vec3d(0.0, 0.0, 0.0));
    chassis.force = Vec3d(0.0, 0.0, -chassis.mass * 2.0);
    HDVehicle::TelemetrySample sample;
    HDVehicle::GetTelemetrySample(sample);
    EXPECT_NEAR(sample.values[7], -2.0f, 1e-4f);
    EXPECT_NEAR(sample.values[5], 0.0f, 1e-5f);
}

TEST_F(HDReadoutsTest, ThePedalReadoutShowsThePlayersInputsInPerCent)
{
    Slot& player = gDynMan.GetSlot(0);
    player.GetVehicle().SetController(kControllerLocalPlayer, false);
    gDynMan.SetPlayerVehicle(0);
    HDVehicle::Record& v = HDVehicle::Get();
    v.throttle = 0.456;
    v.brake = 0.5;
    v.steering = 0.25;
    v.steerLockRatio = 0.8;
    HDVehicle::ReadoutText texts[HDVehicle::kReadoutTexts];
    ASSERT_EQ(HDVehicle::GetPedalReadout(texts), 9);
    const struct {
        float x, y;
        std::string text;
    } expected[] = {
        {0, 0, std::string(30, ' ')}, {0, 17, std::string(30, ' ')}, {0, 34, std::string(30, ' ')},
        {0, 0, "Throttle %"},         {0, 17, "Brakes %"},           {0, 34, "Steering %"},
        {100, 0, "46"},               {100, 17, "50"},               {100, 34, "20"},
    };
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(texts[i].x, expected[i].x) << i;
        EXPECT_EQ(texts[i].y, expected[i].y) << i;
        EXPECT_EQ(texts[i].text, expected[i].text) << i;
    }
    // Values from a broken state print as numbers that fit.
    v.throttle = std::numeric_limits<double>::quiet_NaN();
    v.brake = 1e300;
    ASSERT_EQ(HDVehicle::GetPedalReadout(texts), 9);
    EXPECT_EQ(std::string(texts[6].text), "0");
    EXPECT_EQ(std::string(texts[7].text), "0");

    // The computer drives: nothing to show.
    player.GetVehicle().SetController(kControllerComputer, false);
    EXPECT_EQ(HDVehicle::GetPedalReadout(texts), 0);
    HDVehicle::DrawPedalReadout(); // and nothing drawn, without a font
}

TEST_F(HDReadoutsTest, AResetHandsTheGarageTheLastReadingsBeforeClearingThem)
{
    LoadFourCornerCarAt(0.3);
    HDVehicle::Record& v = HDVehicle::Get();
    v.oilTemperature = 380.5;
    v.waterTemperature = 360.25;
    for (int i = 0; i < 4; ++i) {
        HDWheel& w = v.wheels[i];
        w.discTemperature = 700.0 + i;
        w.discThickness = 0.025 - 0.001 * i;
        for (int t = 0; t < 3; ++t)
            w.treadTemperature[t] = 350.0 + 10 * i + t;
        w.pressure = 170.0 + i;
    }
    HDVehicle::Reset();
    const VehicleSetup& setup = Garage::Instance().GetSetup();
    EXPECT_FLOAT_EQ(setup.oilTemperature, 380.5f);
    EXPECT_FLOAT_EQ(setup.waterTemperature, 360.25f);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(setup.tireData[i].temperature, 700.0f + i);
        EXPECT_FLOAT_EQ(setup.tireData[i].wear, 0.025f - 0.001f * i);
        for (int t = 0; t < 3; ++t)
            EXPECT_FLOAT_EQ(setup.tireData[i].treadTemperature[t], 350.0f + 10 * i + t);
        EXPECT_FLOAT_EQ(setup.tireData[i].pressure, 170.0f + i);
        // The car itself starts again from the ambient state.
        EXPECT_EQ(v.wheels[i].discTemperature, 293.16);
        EXPECT_EQ(v.wheels[i].discThickness, 0.028);
        EXPECT_EQ(v.wheels[i].pressure, 155.0);
    }
    EXPECT_EQ(v.oilTemperature, 293.16);

    // A reset with no car loaded since leaves the garage's readings as they are.
    HDVehicle::Reset();
    EXPECT_FLOAT_EQ(Garage::Instance().GetSetup().oilTemperature, 380.5f);
}

} // namespace
