// Aerodynamic bodies, suspension and brakes as the definition gives them: the direction
// checks, the stored forms, the drag and lift evaluations and the anti-roll bar rates.
#include <cmath>
#include <string>

#include "App/Source/Frame/game.h"
#include "VehicleDefFixture.h"

namespace {

using namespace tarn;
using vehdef_test::VehicleDefTest;

using AeroSuspensionTest = VehicleDefTest;

// Each key names a direction of movement, and the force given for it should point against that
// movement. The test loads a value with the right sign, then four with the wrong one, then a wrong
// one while a session runs. The check only writes to the trace: the loads still return 0 and the
// values are stored as given.
TEST_F(AeroSuspensionTest, DirectionVectorsWithTheWrongSignAreTracedAndKept)
{
    // Tracing has to be on before the first load, since the messages are read back from the trace.
    StartTrace();
    ASSERT_EQ(Load("[FRONTWING]\nFWLeft=(-0.5, 0, 0)\n"), 0);
    // Moving left is movement in +x, so -0.5 opposes it and nothing is reported.
    EXPECT_EQ(ReadTrace().find("force applied"), std::string::npos);
    ASSERT_EQ(Load("[FRONTWING]\n"
                   "FWLeft=(0.5, 0, 0)\n"
                   "FWFore=(0, 0, -2)\n"
                   "[REARWING]\n"
                   "RWUp=(0, 1, 0)\n"
                   "[BODYAERO]\n"
                   "BodyDown=(0, -1, 0)\n"),
              0);
    EXPECT_EQ(params.frontWing.velocity[kAeroLeft][0], 0.5);
    EXPECT_EQ(params.frontWing.velocity[kAeroFore][2], -2.0);
    EXPECT_EQ(params.body.velocity[kAeroDown][1], -1.0);
    // The trace is read once into a string, so the four expected messages and the absent one are
    // looked up in the same text.
    const std::string trace = ReadTrace();
    for (const char* message : {"+x force applied when moving in +x direction", "-z force applied when moving in -z direction",
                                "+y force applied when moving in +y direction", "-y force applied when moving in -y direction"})
        EXPECT_NE(trace.find(message), std::string::npos) << message;
    // None of the files gives a force for moving right, and a direction without a key must not be
    // reported.
    EXPECT_EQ(trace.find("-x force"), std::string::npos);

    // Not while a session runs.
    gGame.SetState(kStateRunning);
    // FWAft is the wrong one here, a +z force for moving in +z, while +0.5 for moving right is
    // correct. No earlier load in this test could have produced a "+z force" message, so searching
    // the whole trace is enough.
    ASSERT_EQ(Load("[FRONTWING]\nFWRight=(0.5, 0, 0)\nFWAft=(0, 0, 1)\n"), 0);
    EXPECT_EQ(params.frontWing.velocity[kAeroAft][2], 1.0);
    EXPECT_EQ(ReadTrace().find("+z force"), std::string::npos);
}

TEST_F(AeroSuspensionTest, AeroValuesAreStoredInTheirForms)
{
    ASSERT_EQ(Load("[FRONTWING]\n"
                   "FWRot=(-1, 2, -3)\n"
                   "FWLiftPeakYaw=(10, 0.5)\n"
                   "[LEFTFENDER]\n"
                   "FenderDragParams=(1, 2, 3)\n"
                   "[RIGHTFENDER]\n"
                   "FenderCenter=(0, 0.3, 0)\n"
                   "FenderLiftParams=(-1, 0, 0)\n"
                   "[DIFFUSER]\n"
                   "DiffuserLimits=(0.01, 0.2, 0.3)\n"),
              0);
    // Rotation factors lose their sign when stored: -1 becomes 1 and -3 becomes 3.
    EXPECT_EQ(params.frontWing.rotation[0], 1.0);
    EXPECT_EQ(params.frontWing.rotation[1], 2.0);
    EXPECT_EQ(params.frontWing.rotation[2], 3.0);
    // Only the first number of the pair is an angle and is turned from degrees into radians; the
    // second is kept as written.
    EXPECT_DOUBLE_EQ(params.frontWing.peakYaw[0], 10 * M_PI / 180);
    EXPECT_EQ(params.frontWing.peakYaw[1], 0.5);
    // The three limits are not stored in the order of their names: the first number goes to
    // limitC, the second to limitA and the third to limitB.
    EXPECT_EQ(params.diffuser.limitC, 0.01);
    EXPECT_EQ(params.diffuser.limitA, 0.2);
    EXPECT_EQ(params.diffuser.limitB, 0.3);
    // A fender without a centre is no fender.
    EXPECT_FALSE(params.fenders[0].present);
    // The left fender has drag parameters that would give 1 + 2 x 2 + 3 x 4 = 17 at setting 2, so
    // a drag of 0 shows that the missing centre switches the whole fender off.
    const AeroForces left = params.GetFenderForces(0, 2.0f);
    EXPECT_EQ(left.drag, 0.0f);
    EXPECT_EQ(left.lift, 0.0f);
    EXPECT_EQ(params.GetFenderForces(1, 2.0f).lift, -1.0f);

    // A present flag stays set when a later file lacks its key.
    ASSERT_EQ(Load("[RIGHTFENDER]\nFenderSideways=1\n"), 0);
    EXPECT_TRUE(params.fenders[1].present);
}

// Every part is first evaluated alone at hand-picked settings, then GetSetupAeroTotals has to
// reach the same sums from the loaded setup. The height of 0.025 used in the single calls is also
// the one the totals are expected to use, as that method takes no height.
TEST_F(AeroSuspensionTest, DragAndLiftAtASetup)
{
    // A setting key holds a step, not a value. RadiatorRange=(1, 1, 5) with RadiatorSetting=2
    // means 1 + 2 x 1 = 3, which is why the body is evaluated below with radiator 3.
    ASSERT_EQ(Load("[FRONTWING]\n"
                   "FWDragParams=(0.1, 0.01, 0.001)\n"
                   "FWLiftParams=(-1, -0.1, 0)\n"
                   "FWLiftHeight=2\n"
                   "FWCenter=(0, 0.1, -2)\n"
                   "FWRight=(-0.3, 0, 0)\n"
                   "FWDown=(0, 0.4, 0)\n"
                   "FWRange=(0, 1, 10)\n"
                   "FWSetting=4\n"
                   "[REARWING]\n"
                   "RWDragParams=(0.2, 0, 0)\n"
                   "RWLiftParams=(-2, 0, 0)\n"
                   "RWRange=(1, 1, 10)\n"
                   "[BODYAERO]\n"
                   "BodyDragBase=0.3\n"
                   "BodyDragHeightAvg=4\n"
                   "BodyFore=(0, -0.5, 0)\n"
                   "RadiatorDrag=0.01\n"
                   "RadiatorLift=0.02\n"
                   "RadiatorRange=(1, 1, 5)\n"
                   "RadiatorSetting=2\n"
                   "BrakeDuctDrag=0.1\n"
                   "BrakeDuctLift=0.2\n"
                   "BrakeDuctRange=(0, 1, 3)\n"
                   "BrakeDuctSetting=1\n"
                   "[DIFFUSER]\n"
                   "DiffuserBase=(-0.5, 10, 100)\n"
                   "DiffuserFrontHeight=-2\n"),
              0);
    // Front wing at setting 4 and height 0.025: lift -1 - 0.4 + (0.025 + 0.1) x 2.
    const AeroForces front = params.GetFrontWingForces(4.0f, 0.025f);
    EXPECT_FLOAT_EQ(front.lift, -1.15f);
    // Drag is quadratic in the setting: 0.1 + 0.01 x 4 + 0.001 x 16 = 0.156.
    EXPECT_FLOAT_EQ(front.drag, 0.156f);
    // The sideways and vertical figures come out as positive sizes, here from FWRight's -0.3 and
    // FWDown's 0.4.
    EXPECT_FLOAT_EQ(front.side, 0.3f);
    EXPECT_FLOAT_EQ(front.vertical, 0.4f);
    const AeroForces rear = params.GetRearWingForces(1.0f);
    EXPECT_FLOAT_EQ(rear.drag, 0.2f);
    // Body with brake ducts 1 and radiator 3 at 0.025: lift -0.5 + 0.2 + 0.06.
    const AeroForces body = params.GetBodyForces(1.0f, 3.0f, 0.025f);
    EXPECT_FLOAT_EQ(body.lift, -0.24f);
    // 0.3 base, 4 x 0.025 for the height, 0.01 x 3 for the radiator and 0.1 x 1 for the brake
    // ducts.
    EXPECT_NEAR(body.drag, 0.53, 1e-6);
    // Diffuser at 0.025: -0.5 + 0.25 + 0.0625 - 0.05.
    EXPECT_FLOAT_EQ(params.GetDiffuserLift(0.025f), -0.2375f);

    float drag = 0.0f;
    float lift = 0.0f;
    params.GetSetupAeroTotals(setup, drag, lift);
    // A radiator taken at 2 instead of 3 would miss this by 0.01, far beyond the tolerance. No
    // fender has a centre, so fenders add nothing to either sum.
    EXPECT_NEAR(drag, 0.156 + 0.2 + 0.53, 1e-5);
    EXPECT_NEAR(lift, -1.15 - 2.0 - 0.24 - 0.2375, 1e-5);
}

TEST_F(AeroSuspensionTest, SuspensionAndBrakeValues)
{
    ASSERT_EQ(Load("[SUSPENSION]\n"
                   "ApplySlowToFastDampers=1\n"
                   "SpringBasedAntiSway=1\n"
                   "Front3rdBumpStage2=0.05\n"
                   "RearToeInRange=(-1, 0.1, 21)\n"
                   "[REARRIGHT]\n"
                   "BrakeOptimumTemp=500\n"
                   "PushrodBody=(0.1, 0.3, 0)\n"
                   "SpinInertia=1.5\n"),
              0);
    // Temperatures are given in Celsius and held in kelvin with an offset of 273.16.
    EXPECT_DOUBLE_EQ(params.wheels[3].brakeOptimumTemp, 773.16);
    EXPECT_EQ(params.wheels[3].pushrodBody[1], 0.3);
    EXPECT_EQ(params.wheels[3].spinInertia, 1.5);
    // Wheel 0 has no section in this file; its values must be usable all the same, the temperature
    // already in kelvin.
    EXPECT_DOUBLE_EQ(params.wheels[0].brakeOptimumTemp, 773.16);
    EXPECT_EQ(params.wheels[0].pushrodSpindle[1], -0.1);
    EXPECT_EQ(params.front3rd.bumpStage2, 0.05);
    // Toe-in ranges are in degrees in the file, so a lowest value of -1 is stored as -pi/180.
    EXPECT_DOUBLE_EQ(setup.settings[kSettingRearToeIn].base, -M_PI / 180);
    EXPECT_EQ(setup.applySlowToFastDampers, 1);
    EXPECT_EQ(setup.springBasedAntiRoll, 1);
}

// The parameters are set directly, without a file, so that only the two rate methods are under
// test. Front and rear share factor 3 and exponent 2 and differ in their base, which tells the
// results apart.
TEST_F(AeroSuspensionTest, AntiRollBarRates)
{
    params.frontAntiSwayBase = 10.0;
    params.rearAntiSwayBase = 20.0;
    params.frontAntiSwayRate[0] = params.rearAntiSwayRate[0] = 3.0;
    params.frontAntiSwayRate[1] = params.rearAntiSwayRate[1] = 2.0;
    struct Case {
        bool allowNone;
        bool springBased;
        double setting;
        double front;
        double rear;
    };
    // At setting 2 the full formula gives 3 x 2^2 + 10 = 22 in front and 32 at the rear. The
    // spring-based form leaves out factor and exponent. Setting 0 removes the front bar, base
    // included, only when allowNoAntiSway is set, and that holds for both forms.
    const Case cases[] = {
        {true, false, 0.0, 0.0, 20.0},   // no front bar; the rear has no such case
        {false, false, 0.0, 10.0, 20.0},
        {true, false, 2.0, 22.0, 32.0},  // factor x setting^exponent + base
        {true, true, 2.0, 12.0, 22.0},   // spring-based: setting + base
        {true, true, 0.0, 0.0, 20.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.allowNone << c.springBased << " " << c.setting);
        params.allowNoAntiSway = c.allowNone;
        params.springBasedAntiSway = c.springBased;
        EXPECT_DOUBLE_EQ(params.GetFrontAntiSwayRate(c.setting), c.front);
        EXPECT_DOUBLE_EQ(params.GetRearAntiSwayRate(c.setting), c.rear);
    }
}

} // namespace
