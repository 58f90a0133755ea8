// What others read of the detailed car: the telemetry sample, the pedal read-out, the
// effects its graphics show, and the last readings the garage shows after a session.
#include <cmath>
#include <limits>
#include <string>

#include "App/Source/Presentation/trackeffects.h"
#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/garage.h"
#include "App/Source/World/hattree.h"
#include "Framework/Random.h"
#include "HDVehicleFixture.h"
#include "support/EffectReactions.h"

using namespace tarn;

namespace {

using HDReadoutsTest = HDVehicleTest;

// Parks the car and gives each channel one known answer: the four wheel speeds read 0, and the
// others follow from the record's own fields, some after a change of unit, an inversion or a
// clamp. The channels of successive wheels lie ten apart, so 19, 29, 39 and 49 hold the same
// reading for four wheels.
TEST_F(HDReadoutsTest, ASampleAtRestShowsStillWheelsAndTheCarsState)
{
    LoadFourCornerCarAt(0.3);
    HDVehicle::Record& v = HDVehicle::Get();
    // The chassis position is read at the end of the test, so a load that gave no chassis has to
    // stop here.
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
    // Heights of -0.02 must come out as exactly 0: the channel is clamped and does not pass on a
    // negative ride height.
    for (const int rideHeight : {22, 32, 42, 52})
        EXPECT_EQ(sample.values[rideHeight], 0.0f) << rideHeight;
    // These two channels run opposite to the record's values: 1 - 0.0 gives 1 for the clutch and 1
    // - 0.25 gives 0.75 for the automatic clutch.
    EXPECT_EQ(sample.values[17], 1.0f);
    EXPECT_FLOAT_EQ(sample.values[18], 0.75f);
    // The record holds radians per second and the channel revolutions per minute: 100 * 60 / (2 *
    // pi) = 954.93.
    EXPECT_FLOAT_EQ(sample.values[9], 954.9296585513721f);
    EXPECT_EQ(sample.values[59], 3.0f);
    EXPECT_FLOAT_EQ(sample.values[60], 350.0f);
    EXPECT_FLOAT_EQ(sample.values[61], 370.0f);
    EXPECT_FLOAT_EQ(sample.values[62], 42.5f);
    EXPECT_FLOAT_EQ(sample.values[2], static_cast<float>(v.chassis->position.y));
}

// Sets the chassis's orientation, velocity and force by hand and samples at once, with no
// simulation step between, so each expected number follows from the values just written.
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
    // The first three rows differ in yaw alone, so a sample that used world axes would fail them.
    // In the fourth, equal parts of 5 sideways and forwards give an angle of pi / 4 and a speed of
    // sqrt(50) = 7.071. In the last the speed stays positive though the car goes backwards.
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
        // The table's velocity is in the car's axes and the body stores it in world axes, so it is
        // turned by the orientation, which must therefore be set first.
        chassis.velocity = chassis.orientation.Transform(c.local);
        chassis.force = Vec3d(0.0, 0.0, 0.0);
        HDVehicle::TelemetrySample sample;
        HDVehicle::GetTelemetrySample(sample);
        // The size alone is compared, since at the half turn the angle may come out as +pi or -pi.
        // The sign for a slide to the left or right is thus not checked here.
        EXPECT_NEAR(std::fabs(sample.values[4]), c.channel, 1e-5f);
        EXPECT_NEAR(sample.values[8], c.speed, 1e-4f);
    }
    // A force along the car's -z (forward) is a longitudinal acceleration of -F/m.
    chassis.SetOrientation(Vec3d(0.0, 0.0, 0.0));
    // Scaling by the mass makes the answer independent of the loaded car: -(2 * mass) / mass = -2
    // along the car's length, and 0 across it.
    chassis.force = Vec3d(0.0, 0.0, -chassis.mass * 2.0);
    HDVehicle::TelemetrySample sample;
    HDVehicle::GetTelemetrySample(sample);
    EXPECT_NEAR(sample.values[7], -2.0f, 1e-4f);
    EXPECT_NEAR(sample.values[5], 0.0f, 1e-5f);
}

// Fills the nine texts for a locally driven player car, then feeds in values that have no sensible
// percentage, then hands the car to the computer. No car is loaded: the inputs are written
// straight into the record.
TEST_F(HDReadoutsTest, ThePedalReadoutShowsThePlayersInputsInPerCent)
{
    Slot& player = gDynMan.GetSlot(0);
    // The read-out depends on who controls the player's vehicle, so slot 0 is made both locally
    // driven and the player's before the first call.
    player.GetVehicle().SetController(kControllerLocalPlayer, false);
    gDynMan.SetPlayerVehicle(0);
    HDVehicle::Record& v = HDVehicle::Get();
    v.throttle = 0.456;
    v.brake = 0.5;
    v.steering = 0.25;
    v.steerLockRatio = 0.8;
    HDVehicle::ReadoutText texts[HDVehicle::kReadoutTexts];
    ASSERT_EQ(HDVehicle::GetPedalReadout(texts), 9);
    // The order is part of the check, as entries are compared by index: three blank strips of 30
    // spaces, three labels at the same places, then three numbers 100 to the right, in rows 17
    // apart. The numbers are rounded, 45.6 to 46, and steering is scaled by the lock ratio: 0.25 *
    // 0.8 = 0.20, shown as 20.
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
    // This is finite, yet as a percentage no integer type can hold it. It is expected to print as
    // 0, like the NaN, and not to be capped at 100.
    v.brake = 1e300;
    ASSERT_EQ(HDVehicle::GetPedalReadout(texts), 9);
    EXPECT_EQ(std::string(texts[6].text), "0");
    EXPECT_EQ(std::string(texts[7].text), "0");

    // The computer drives: nothing to show.
    player.GetVehicle().SetController(kControllerComputer, false);
    EXPECT_EQ(HDVehicle::GetPedalReadout(texts), 0);
    HDVehicle::DrawPedalReadout(); // and nothing drawn, without a font
}

// Gives each reading a value of its own, resets, and looks in two places: the garage's setup must
// hold the old readings and the car's record the starting ones. Copying after the clearing would
// put 293.16 into the setup where 380.5 is expected.
TEST_F(HDReadoutsTest, AResetHandsTheGarageTheLastReadingsBeforeClearingThem)
{
    LoadFourCornerCarAt(0.3);
    HDVehicle::Record& v = HDVehicle::Get();
    v.oilTemperature = 380.5;
    v.waterTemperature = 360.25;
    // Values differ by wheel and by tread strip, so a swapped index shows. Wheel 2, for example,
    // gets a disc at 702 K and 0.023 thick, treads at 370, 371 and 372, and a pressure of 172.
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
        // In the setup, the disc's temperature goes under the tyre's temperature and the disc's
        // thickness under wear; the tread readings have their own array.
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

// The car's effects, read from its graphics record and the effects' emitter log.
class HDEffectsTest : public HDVehicleTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, then the shared effects and random table are emptied, so
        // that what an earlier test left there cannot reach the car loaded after them.
        HDVehicleTest::SetUp();
        SpecialFX::Reset();
        gRandomSource.Reset();
        LoadFourCornerCarAt(0.3);
        HDVehicle::Record& v = HDVehicle::Get();
        ASSERT_NE(v.chassis, nullptr);
        // Lifts the undertray clear of the ground, so that it does not scrape unless a test lowers
        // a point itself.
        for (double& h : v.undertrayHeights)
            h = 1.0;
        // Known engine limits and warm oil give the tests a fixed base: the smoke and vapour
        // levels they expect are worked out from these or from values they set over them.
        v.revLimitSpeed = 800.0;
        v.torqueTop = 1000.0;
        v.oilTemperature = 353.16;
    }
    void TearDown() override
    {
        // Clears the shared state before the base fixture takes the car down, the reverse of the
        // order in SetUp.
        SpecialFX::Reset();
        gRandomSource.Reset();
        HDVehicleTest::TearDown();
    }
    // The graphics record that the tests hand to UpdateEffects and then read the resulting levels
    // from.
    VehGraphics& G() { return slot_->GetVehicle().GetGraphics(); }
};

TEST_F(HDEffectsTest, TheDiscsGlowFromWellAbove773K)
{
    HDVehicle::Record& v = HDVehicle::Get();
    // The expected glows fit a rise over 200 K from 773.16, held between 0 and 1: 873.16 gives 100
    // / 200 = 0.5, and 1000 would give 1.13 and is held at 1.
    const double discs[4] = {873.16, 773.16, 1000.0, 293.16};
    const float glow[4] = {0.5f, 0.0f, 1.0f, 0.0f};
    for (int w = 0; w < 4; ++w)
        v.wheels[w].discTemperature = discs[w];
    HDVehicle::UpdateEffects(G());
    for (int w = 0; w < 4; ++w)
        EXPECT_NEAR(G().wheels[w].glowLevel, glow[w], 1e-6f) << w;
}

TEST_F(HDEffectsTest, EngineSmokeFollowsTheFailureLevelsTheThrottleAndTheHeat)
{
    // The smoke's r is the random table's first value.
    gRandomSource.InitFromSeed(11);
    const float r = gRandomSource.UniformAt(0);
    ASSERT_GT(r, 0.0f);
    const float threshold = 373.16f;
    struct Case {
        const char* name;
        double effects[3];
        double throttle;
        double oilAboveThreshold; // below 0: a cool engine
        float levels[3];
    };
    // The sign of a failure level chooses the rule. -0.5 smokes at 0.5 with the throttle open and
    // at 0 with it closed, while 0.4 passes through at any throttle. With no failure, oil 10 above
    // the threshold gives r * 0.3 + 0.1.
    const Case cases[] = {
        {"a negative level smokes with the driven engine", {-0.5, 0.0, 0.0}, 1.0, -50.0, {0.5f, 0.0f, 0.0f}},
        {"and not with the throttle closed", {-0.5, 0.0, 0.0}, 0.0, -50.0, {0.0f, 0.0f, 0.0f}},
        {"a positive level smokes whatever the throttle", {0.4, 0.0, 0.4}, 0.0, -50.0, {0.4f, 0.0f, 0.4f}},
        {"a hot engine smokes from its heat", {0.0, 0.0, 0.0}, 0.5, 10.0, {r * 0.3f + 0.1f, 0.0f, 0.0f}},
        {"a sound, cool engine none", {0.0, 0.0, 0.0}, 1.0, -50.0, {0.0f, 0.0f, 0.0f}},
    };
    SpecialFX::engineOverheatThreshold = threshold;
    HDVehicle::Record& v = HDVehicle::Get();
    testing_support::EffectReactions effects;
    Reaction& smoke = effects.Add(kReactionWhiteSmoke, 64);
    Vehicle& car = v.slot->GetVehicle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gRandomSource.InitFromSeed(11);
        smoke.KillAll();
        car.engineFx = EngineFxState{};
        // Starts from a level that no case expects, so a level that UpdateEffects fails to write,
        // even one that should be 0, is caught.
        std::fill(std::begin(G().engineEffects), std::end(G().engineEffects), 0.9f);
        for (int k = 0; k < 3; ++k)
            v.failureEffects[k] = c.effects[k];
        v.throttle = c.throttle;
        v.engineSpeed = v.revLimitSpeed;
        v.oilTemperature = threshold + c.oilAboveThreshold;
        HDVehicle::UpdateEffects(G());
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(G().engineEffects[k], c.levels[k], 1e-6f) << k;
        // White smoke shows only where its level came out above 0.
        const bool smoking = c.levels[0] > 0.0f;
        EXPECT_EQ(smoke.activeCount, smoking ? 1 : 0);
    }

    // In arcade mode the car smokes by its damage instead: the failure levels are not read.
    gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(kModeArcade));
    std::fill(std::begin(G().engineEffects), std::end(G().engineEffects), 0.0f);
    // The same 0.4 gave a level of 0.4 in the table above, so a 0 here shows that the field was
    // passed over.
    v.failureEffects[0] = 0.4;
    HDVehicle::UpdateEffects(G());
    EXPECT_EQ(G().engineEffects[0], 0.0f);
}

TEST_F(HDEffectsTest, ASlowCarsExhaustVapourIsThickWhileTheOilIsCold)
{
    HDVehicle::Record& v = HDVehicle::Get();
    struct Case {
        const char* name;
        double oil, engineSpeed, revLimit, speed;
        int32_t viewMode;
        float level;     // the level written (from 0.77 before)
        bool emitted;
    };
    // Warm oil leaves the share of the revs, 100 / 800 = 0.125; at speed 20 the share 400 / 800 =
    // 0.5 is halved to 0.25. Oil at 293.16 gives the full 1 and at 313.16 half. A rev limit of 0
    // must add no share rather than divide by it. The cockpit views still write the level but emit
    // no particle.
    const Case cases[] = {
        {"cold oil, standing", 293.16, 100.0, 800.0, 0.0, VehGraphics::kViewModeExternal, 1.0f, true},
        {"warm oil, standing", 353.16, 100.0, 800.0, 0.0, VehGraphics::kViewModeExternal, 0.125f, true},
        {"thinner with speed", 353.16, 400.0, 800.0, 20.0, VehGraphics::kViewModeExternal, 0.25f, true},
        {"too fast: left as it was", 293.16, 100.0, 800.0, 30.0, VehGraphics::kViewModeExternal, 0.77f, false},
        {"in the cockpit", 293.16, 100.0, 800.0, 0.0, VehGraphics::kViewModeCockpit, 1.0f, false},
        {"in the TV cockpit", 293.16, 100.0, 800.0, 0.0, VehGraphics::kViewModeTvCockpit, 1.0f, false},
        {"in the bare cockpit", 293.16, 100.0, 800.0, 0.0, VehGraphics::kViewModeCockpitBare, 1.0f, false},
        {"no rev limit: the cold vapour alone", 313.16, 100.0, 0.0, 0.0, VehGraphics::kViewModeExternal, 0.5f, true},
    };
    v.ignition = 1;
    v.engineLife = 100.0;
    testing_support::EffectReactions effects;
    Reaction& exhaust = effects.Add(kReactionExhaust, 64);
    Vehicle& car = v.slot->GetVehicle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exhaust.KillAll();
        // Puts the last puff far in the past, so that the time since the previous case cannot hold
        // back this one's.
        car.exhaustFx.lastTime = -1e30f;
        // No case works out to 0.77, so finding it afterwards means the level was not written.
        G().exhaustLevel = 0.77f;
        G().viewMode = c.viewMode;
        v.oilTemperature = c.oil;
        v.engineSpeed = c.engineSpeed;
        v.revLimitSpeed = c.revLimit;
        v.chassis->velocity = Vec3d(0.0, 0.0, -c.speed);
        HDVehicle::UpdateEffects(G());
        EXPECT_NEAR(G().exhaustLevel, c.level, 1e-6f);
        EXPECT_EQ(exhaust.activeCount, c.emitted ? 1 : 0);
    }
    // A stopped engine makes none.
    v.chassis->velocity = Vec3d();
    // The car stands still here, so its speed cannot be the reason that the level stays untouched.
    v.ignition = 0;
    G().exhaustLevel = 0.77f;
    HDVehicle::UpdateEffects(G());
    EXPECT_EQ(G().exhaustLevel, 0.77f);
}

// Lowers one undertray point onto a hand-made triangle and varies the surface and the speed.
// Sparks need both a sparking material and enough speed: 6.0 gives 15 of them, 4.9 gives none, and
// a dull surface none even at 20.
TEST_F(HDEffectsTest, AnUndertrayScrapingASparkingSurfaceFastEnoughThrowsSparks)
{
    HDVehicle::Record& v = HDVehicle::Get();
    testing_support::EffectReactions effects;
    Reaction& reaction = effects.Add(kReactionSpark, 64);
    effects.StandCamera();
    TerrainMaterial sparking;
    sparking.sparks = true;
    TerrainMaterial dull;
    HatTriangle ground{};
    v.undertrayHeights[0] = -0.01;
    // The record keeps the triangle's address, so the loop can change the surface through
    // ground.material without setting the pointer again.
    v.undertrayTriangles[0] = &ground;
    // Without rotation the scraping point moves at the chassis's own velocity, so the speeds in
    // the table are the point's speeds.
    v.chassis->angularVelocity = Vec3d();
    struct Case {
        TerrainMaterial* material;
        double speed;
        int32_t sparks;
    };
    for (const Case& c : {Case{&sparking, 6.0, 15}, Case{&sparking, 4.9, 0}, Case{&dull, 20.0, 0}}) {
        SCOPED_TRACE(c.speed);
        reaction.KillAll();
        ground.material = c.material;
        v.chassis->velocity = Vec3d(c.speed, 0.0, 0.0);
        HDVehicle::UpdateEffects(G());
        EXPECT_EQ(reaction.activeCount, c.sparks);
    }
    // The sparks fly from the scraping point at about half the car's speed.
    reaction.KillAll();
    ground.material = &sparking;
    v.chassis->velocity = Vec3d(6.0, 0.0, 0.0);
    HDVehicle::UpdateEffects(G());
    ASSERT_GT(reaction.activeCount, 0);
    // The undertray points are stored in the car's axes, so the point is turned by the orientation
    // and moved by the position to compare it with the sparks in the world.
    const Vec3d point = v.chassis->position + v.chassis->orientation.Transform(v.undertrayPoints[0]);
    for (int i = 0; i < reaction.activeCount; ++i) {
        const FxParticle& spark = *reaction.Active(i);
        EXPECT_NEAR(spark.velocity.x, 3.0f, 1.0f);
        EXPECT_NEAR(spark.position.x, point.x, 0.5);
        EXPECT_NEAR(spark.position.y, point.y, 0.5);
    }
}

// Gives the four wheels the same gravel and the same dust level, so the trailEmitter flag is the
// one difference between them. A single particle, close to wheel 2, shows that the flag decides.
TEST_F(HDEffectsTest, OnlyWheelsWithATrailEmitterLeaveTrails)
{
    HDVehicle::Record& v = HDVehicle::Get();
    testing_support::EffectReactions effects;
    Reaction& dust = effects.Add(kReactionDust, 16);
    TerrainMaterial gravel;
    // The surface carries its own list of reactions: the dust is stored at the current count,
    // which then rises by one to include it.
    gravel.reactions[gravel.reactionCount++] = &dust;
    HatTriangle ground{};
    ground.material = &gravel;
    Vehicle& car = v.slot->GetVehicle();
    for (int w = 0; w < 4; ++w) {
        v.wheels[w].groundTriangle = &ground;
        car.wheelFx[w].dust = 0.6f;
    }
    G().wheels[2].trailEmitter = true;
    gPlayerFile[pf::ParticleDetail].Set(4);
    HDVehicle::UpdateEffects(G());
    ASSERT_EQ(dust.activeCount, 1);
    EXPECT_NEAR(dust.Active(0)->position.x, v.wheels[2].wheelBody->position.x, 0.3);
}

} // namespace
