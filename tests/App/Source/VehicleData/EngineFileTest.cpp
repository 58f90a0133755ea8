// The engine file: its conversions and checks, the torque table's bound, the end of the
// file at an empty line, and the torque lookup the physics runs every step.
#include <cmath>
#include <string>

#include "VehicleDefFixture.h"

namespace {

using namespace tarn;
using vehdef_test::VehicleDefTest;

constexpr double kRpm = 2.0 * M_PI / 60.0;

class EngineFileTest : public VehicleDefTest {
protected:
    int Read(const std::string& text) { return params.ReadEngineFile(WriteCarFile("Car.eng", text).c_str(), setup); }

    // Count of non-overlapping occurrences of a text in the trace.
    int TraceCount(const std::string& text) const
    {
        const std::string trace = ReadTrace();
        int count = 0;
        for (size_t at = trace.find(text); at != std::string::npos; at = trace.find(text, at + text.size()))
            ++count;
        return count;
    }
};

TEST_F(EngineFileTest, KeysAreConvertedAndChecked)
{
    StartTrace();
    ASSERT_EQ(Read("// engine\n"
                   "FuelConsumption=0.0001\n"
                   "IdleThrottle=1.5\n"
                   "IdleRPMLogic=(900, 800)\n"
                   "LaunchRPMLogic=(3000, 4000)\n"
                   "RevLimitLogic=300\n"
                   "RevLimitAvailable=0\n"
                   "LifetimeEngineRPM=(9000, 300)\n"
                   "LifetimeOilTemp=(120, 2)\n"
                   "OptimumOilTemp=100\n"
                   "EngineEmission=(1, 2, 3)\n"
                   "StarterTiming=(2, 0.5)\n"
                   "RevLimitRange=(7000, 250, 9)\n"
                   "RevLimitSetting=3\n"
                   "EngineMapSetting=5\n"),
              0);
    EXPECT_EQ(params.fuelConsumption, 0.0001);
    EXPECT_EQ(params.idleThrottle, 1.0);
    EXPECT_DOUBLE_EQ(params.idleRPMLogic[0], 900 * kRpm);
    EXPECT_DOUBLE_EQ(params.launchRPMLogic[1], 4000 * kRpm);
    EXPECT_DOUBLE_EQ(params.revLimitLogic, 300 * kRpm);
    EXPECT_FALSE(params.revLimitAvailable);
    EXPECT_EQ(setup.revLimitAvailable, 0);
    EXPECT_DOUBLE_EQ(params.lifetimeEngineRPM[1], 300 * kRpm);
    EXPECT_DOUBLE_EQ(params.lifetimeOilTemp[0], 393.16);
    EXPECT_EQ(params.lifetimeOilTemp[1], 2.0);
    EXPECT_DOUBLE_EQ(params.optimumOilTemp, 373.16);
    // Without an EngineSound line the sound follows the emission.
    EXPECT_EQ(params.engineEmission[2], 3.0);
    EXPECT_EQ(params.engineSound[0], 1.0);
    EXPECT_EQ(params.engineSound[2], 3.0);
    // A short line leaves the field as it was.
    EXPECT_EQ(params.starterTiming[0], 1.4);
    const ModificationRange& revLimit = setup.settings[kSettingRevLimit];
    EXPECT_DOUBLE_EQ(revLimit.base, 7000 * kRpm);
    EXPECT_DOUBLE_EQ(revLimit.step, 250 * kRpm);
    EXPECT_EQ(revLimit.stepCount, 9);
    EXPECT_EQ(revLimit.chosenStep, 3);
    // No steps: the choice stays 0.
    EXPECT_EQ(setup.settings[kSettingEngineMap].chosenStep, 0);
    EXPECT_EQ(TraceCount("Bad engine idle range"), 1);
    EXPECT_EQ(TraceCount("Bad engine launch range"), 0);

    // An EngineSound line before it keeps its own values.
    ASSERT_EQ(Read("EngineSound=(7, 8, 9)\nEngineEmission=(4, 5, 6)\n"), 0);
    EXPECT_EQ(params.engineEmission[0], 4.0);
    EXPECT_EQ(params.engineSound[0], 7.0);

    // A step count that cannot be a count leaves the range alone.
    ASSERT_EQ(Read("EngineMapRange=(1, 1, -3)\n"), 0);
    EXPECT_EQ(setup.settings[kSettingEngineMap].stepCount, 0);
}

TEST_F(EngineFileTest, AnEmptyLineEndsTheFile)
{
    ASSERT_EQ(Read("RPMTorque=(1000, -10, 100)\nRPMTorque=(2000, -20, 200)\n\nFuelEstimate=5\nRPMTorque=(3000, 0, 1)\n"), 0);
    EXPECT_EQ(params.torquePointCount, 2);
    EXPECT_EQ(params.fuelEstimate, 1.0);

    // A file without torque lines keeps the table.
    ASSERT_EQ(Read("FuelEstimate=5\n"), 0);
    EXPECT_EQ(params.torquePointCount, 2);
    EXPECT_EQ(params.fuelEstimate, 5.0);

    // The record names the file it was read from, for the messages about the car.
    const std::string read = params.enginePath.CStr();
    EXPECT_NE(read.find("Car.eng"), std::string::npos) << read;

    // A missing file changes nothing, its name neither.
    EXPECT_EQ(params.ReadEngineFile(".\\GAMEDATA\\NONE.ENG", setup), -1);
    EXPECT_EQ(params.torquePointCount, 2);
    EXPECT_EQ(std::string(params.enginePath.CStr()), read);
}

TEST_F(EngineFileTest, TheTorqueTableHoldsAtMost128Points)
{
    StartTrace();
    std::string text;
    for (int i = 0; i < 130; ++i)
        text += "RPMTorque=(" + std::to_string(1000 + 10 * i) + ", -10, 100)\n";
    // Out of order and brake above throttle: traced, stored all the same.
    text += "RPMTorque=(500, 50, 10)\n";
    ASSERT_EQ(Read(text), 0);
    EXPECT_EQ(params.torquePointCount, VehicleParams::kMaxTorquePoints);
    EXPECT_DOUBLE_EQ(params.torqueTable[127].speed, 2270 * kRpm);
    // The 128th line and every one after it.
    EXPECT_EQ(TraceCount("Too many RPM-torque points @ "), 4);
    EXPECT_EQ(TraceCount("Too many RPM-torque points @ 2270.000000"), 1);
    EXPECT_EQ(TraceCount("RPM-torque brake > throttle @ 500.000000"), 1);
    EXPECT_EQ(TraceCount("RPM-torque curve out of order @ 500.000000"), 1);
    // The lookup reads no point beyond the table.
    double brake = 0.0;
    double throttle = 0.0;
    params.GetTorque(1e9, brake, throttle);
    EXPECT_EQ(throttle, 100.0);
}

TEST_F(EngineFileTest, TorqueLookupInterpolatesAndExtendsTheEndSegments)
{
    // Speeds 100, 200, 300, 400, 500, 600 rad/s.
    const TorquePoint points[] = {{100, -10, 100}, {200, -20, 200}, {300, -30, 300},
                                  {400, -40, 250}, {500, -50, 150}, {600, -60, -100}};
    for (int i = 0; i < 6; ++i)
        params.torqueTable[i] = points[i];
    struct Case {
        int count;
        double speed;
        double brake;
        double throttle;
    };
    const Case cases[] = {
        {0, 300, 0, 0},          // no table
        {1, 999, -10, 100},      // one point
        {6, 100, -10, 100},      // at a point
        {6, 400, -40, 250},      // at a point past the first four
        {6, 450, -45, 200},      // between points
        {6, 50, -5, 50},         // below the first: the first segment extended
        {6, 0, 0, 0},            //   further down
        {6, 550, -55, 25},       // the last segment
        {6, 600, -80, -80},      // throttle (-100) below brake (-60): both their mean
        {3, 400, -40, 400},      // above the last point of a short table
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " points at " << c.speed);
        params.torquePointCount = c.count;
        double brake = 1.0;
        double throttle = 1.0;
        params.GetTorque(c.speed, brake, throttle);
        EXPECT_DOUBLE_EQ(brake, c.brake);
        EXPECT_DOUBLE_EQ(throttle, c.throttle);
    }

    // Two points at one speed give the first point's torques instead of a division by zero.
    params.torqueTable[1].speed = 100;
    params.torquePointCount = 2;
    double brake = 0.0;
    double throttle = 0.0;
    params.GetTorque(150, brake, throttle);
    EXPECT_EQ(brake, -10.0);
    EXPECT_EQ(throttle, 100.0);
}

} // namespace
