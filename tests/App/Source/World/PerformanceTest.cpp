#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>
#include <numbers>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "App/Source/World/dynman.h"
#include "Engine/cubeInstance.h"
#include "support/ProgramState.h"

using namespace tarn;
using testing_support::ProgramTest;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
const Vec3 kLevel(0.0f, -9.81f, 0.0f);

TEST(PerformanceTableTest, LookupReadsBetweenAndBeyondItsEntries)
{
    PerformanceTable table;
    table.scale = 0.5f;
    for (int i = 0; i < PerformanceTable::kEntries; ++i)
        table.values[i] = static_cast<float>(i);
    table.values[254] = 300.0f; // the last segment rises by 47
    const struct {
        float x;
        float expected;
    } cases[] = {
        {-3.0f, 0.0f},           // below the first entry
        {3.0f, 1.5f},            // between entries 1 and 2
        {512.0f, 253.0f + 47.0f * 3.0f}, // along entries 253 and 254
        {kNaN, 0.0f},
        {std::numeric_limits<float>::infinity(), 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_FLOAT_EQ(table.Lookup(c.x), c.expected);
    }
}

// A 1000 kg rear-driven car set up from a definition built in memory: wheels 1.6 m
// apart across and 2.6 m along, its weight even on all four, 3000 N m brakes with 40 %
// at the rear, drag 0.45 and downforce 2.0 of which 0.5 is the body's alone. Its tyres
// then get a grip of 1.4 that falls with load.
class PerformanceTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        AIDatabase::Reset();
        car().SetController(kControllerComputer, false);
    }

    void TearDown() override
    {
        AIDatabase::Reset();
        HDVehicle::Reset();
        ProgramTest::TearDown();
    }

    Vehicle& car() { return gDynMan.GetSlot(3).GetVehicle(); }

    // With gears, the car has two (9 and 5 overall) and an engine of 300 N m at full
    // throttle and -20 N m closed, up to 800 rad/s.
    void SetUpCar(Vehicle& vehicle, float weightRight = 0.5f, float wheelbase = 2.6f, float track = 1.6f,
                  bool geared = false)
    {
        VehicleParams params;
        VehicleSetup setup;
        if (geared) {
            WriteContentFile("two.gear", "[GEAR_RATIOS]\nRATIO=(10,30)\nRATIO=(15,25)\n\n"
                                         "[FINAL_DRIVE]\nRATIO=(10,30)\nBEVEL=(1,1)\n\n");
            EXPECT_EQ(setup.gears.ReadFile((ContentDir() + "/two.gear").c_str()), 0);
            params.forwardGears = 2;
            setup.GetSetting(kSettingFirstRow + static_cast<int>(kRowFirstGear)).chosenStep = 0;
            setup.GetSetting(kSettingFirstRow + static_cast<int>(kRowFirstGear) + 1).chosenStep = 1;
            setup.GetSetting(kSettingRevLimit).base = 800.0;
            params.torqueTable[0] = TorquePoint{0.0, -20.0, 300.0};
            params.torqueTable[1] = TorquePoint{1000.0, -20.0, 300.0};
            params.torquePointCount = 2;
        }
        params.mass = 1000.0;
        params.frontWheelTrack = params.rearWheelTrack = track;
        params.leftWheelBase = params.rightWheelBase = wheelbase;
        for (WheelParams& wheel : params.wheels)
            wheel.brakeTorque = 3000.0;
        params.body.dragBase = 0.35;
        params.body.velocity[kAeroFore][1] = -0.5;
        params.rearWing.present = true;
        params.rearWing.lift[0] = -1.5;
        params.rearWing.drag[0] = 0.1;
        setup.GetSetting(kSettingWeightRight).base = weightRight;
        setup.GetSetting(kSettingWeightRear).base = 0.5;
        setup.GetSetting(kSettingRearBrakeBias).base = 0.4;
        vehicle.Reset();
        vehicle.SetupSimpleModel(params, setup);
        for (int w = 0; w < 4; ++w) {
            SimpleWheel& wheel = vehicle.GetWheel(w);
            wheel.grip = 1.4f;
            wheel.loadSensitivity = -2e-5f;
            wheel.maxSensitiveLoad = 8000.0f;
            wheel.radius = 0.3f;
            wheel.rollingResistance = 0.01f;
        }
        vehicle.BuildPerformanceTables(false);
    }
};

TEST_F(PerformanceTest, TheSetUpCarGetsItsTables)
{
    SetUpCar(car());
    ASSERT_EQ(car().GetMass(), 1000.0f);
    EXPECT_FLOAT_EQ(car().GetDragCoefficients().z, 0.45f);
    EXPECT_FLOAT_EQ(car().GetDownforceCoefficient(), 2.0f);
    // A straight is taken flat out by every step of the bisection.
    EXPECT_EQ(car().GetCorneringSpeedTable().values[0], 255.5f);
    // (2 x 1800 + 2 x 1200) N m on 0.3 m wheels, on 1000 kg.
    EXPECT_FLOAT_EQ(car().GetMaxBrakeDeceleration(), 20.0f);
    EXPECT_FLOAT_EQ(car().GetMeanDrivenRadius(), 0.3f);
    EXPECT_GT(car().GetEffectiveDrag(), 0.45f);
    // Grip that falls with load makes a transfer cost grip; left and right agree on an
    // even car.
    const int i = 100;
    const float perWheel = 40000.0f * i / 254.0f / 4.0f;
    const float even = 4.0f * 1.4f * perWheel * (1.0f - 2e-5f * perWheel);
    EXPECT_LT(car().GetBrakingGripTable().values[i], even);
    EXPECT_EQ(car().GetLeftLoadGripTable().values[i], car().GetRightLoadGripTable().values[i]);
    // Tighter curves are slower.
    for (int e = 2; e < PerformanceTable::kEntries; ++e)
        ASSERT_LE(car().GetCorneringSpeedTable().values[e], car().GetCorneringSpeedTable().values[e - 1]) << e;
}

TEST_F(PerformanceTest, TheSpeedProfileModeScalesByItsOwnFactors)
{
    SetUpCar(car());
    const int i = 120;
    const float brake = car().GetMaxBrakeDeceleration();
    const float braking = car().GetBrakingGripTable().values[i];
    const float lateral = car().GetLeftLoadGripTable().values[i];
    const float traction = car().GetTractionGripTable().values[i];
    const float cornering = car().GetCorneringSpeedTable().values[50];
    car().BuildPerformanceTables(true);
    EXPECT_FLOAT_EQ(car().GetMaxBrakeDeceleration(), brake * 0.93f);
    EXPECT_FLOAT_EQ(car().GetBrakingGripTable().values[i], braking * 0.93f);
    EXPECT_FLOAT_EQ(car().GetLeftLoadGripTable().values[i], lateral / 0.93f * 0.86f);
    EXPECT_FLOAT_EQ(car().GetTractionGripTable().values[i], traction / 0.97f * 0.93f);
    EXPECT_LT(car().GetCorneringSpeedTable().values[50], cornering);
    // Back to the normal mode, the tables are those of before.
    car().BuildPerformanceTables(false);
    EXPECT_EQ(car().GetBrakingGripTable().values[i], braking);
}

TEST_F(PerformanceTest, CorneringSpeedBracketsTheGripLimit)
{
    SetUpCar(car());
    // A straight with grip to spare at every speed.
    EXPECT_EQ(car().GetMaxCorneringSpeed(0.0f, kLevel, 0.0f, 16.0f), 128.0f);

    // A 50 m curve: the grip runs out within a few m/s of the answer, which the
    // bracket's straight line puts a little on the safe side.
    const float k = 0.02f;
    const float v = car().GetMaxCorneringSpeed(0.0f, kLevel, k, 16.0f);
    auto gripRatio = [&](float speed) {
        const float load = 2.0f * speed * speed + 9810.0f;
        return car().GetLeftLoadGripTable().Lookup(load) / (1000.0f * k * speed * speed);
    };
    EXPECT_GT(gripRatio(v), 1.0f);
    EXPECT_LT(gripRatio(v + 2.0f), 1.0f);
    // At the curvature of a table entry the search, a straight line across its 8 m/s
    // bracket, stays a little below the table's bisection.
    const float tight = 5.0f / 25.4f;
    const float searched = car().GetMaxCorneringSpeed(0.0f, kLevel, tight, 16.0f);
    EXPECT_LE(searched, car().GetCorneringSpeedTable().values[5]);
    EXPECT_GT(searched, car().GetCorneringSpeedTable().values[5] - 1.5f);

    // Leaning out of the curve so hard that no speed holds: the search runs down to 0.
    EXPECT_EQ(car().GetMaxCorneringSpeed(0.0f, Vec3(-30.0f, -9.81f, 0.0f), 0.05f, 16.0f), 0.0f);
}

TEST_F(PerformanceTest, ABrokenCarGetsFiniteEstimatesAtOnce)
{
    // Every wheel at one point: no wheelbase and no track.
    Trace::SetLevelFromCommandLine("trace=1", UserDir() + "/UserData/Log/");
    SetUpCar(car(), 0.5f, 0.0f, 0.0f);
    const std::string trace = ReadTrace();
    EXPECT_NE(trace.find("wheelbase 0, no longitudinal load transfer"), std::string::npos);
    EXPECT_NE(trace.find("track 0, no lateral load transfer"), std::string::npos);
    for (int i = 0; i < PerformanceTable::kEntries; ++i) {
        ASSERT_TRUE(std::isfinite(car().GetBrakingGripTable().values[i])) << i;
        ASSERT_TRUE(std::isfinite(car().GetRightLoadGripTable().values[i])) << i;
        ASSERT_TRUE(std::isfinite(car().GetCorneringSpeedTable().values[i])) << i;
    }
    // Without a wheelbase nothing moves to the front wheels.
    const float perWheel = 40000.0f * 100 / 254.0f / 4.0f;
    EXPECT_FLOAT_EQ(car().GetBrakingGripTable().values[100], 4.0f * 1.4f * perWheel * (1.0f - 2e-5f * perWheel));

    const struct {
        const char* name;
        Vec3 g;
        float step;
    } cases[] = {
        {"gravity not a number", Vec3(kNaN, -9.81f, 0.0f), 16.0f},
        {"a step of 0", kLevel, 0.0f},
        {"a negative step", kLevel, -4.0f},
        {"a step that cannot move a speed", Vec3(-30.0f, -9.81f, 0.0f), 1e-30f},
        {"a step that is not a number", kLevel, kNaN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const float v = car().GetMaxCorneringSpeed(0.0f, c.g, 0.02f, c.step);
        EXPECT_TRUE(v >= 0.0f && v <= 128.0f) << v;
    }
    EXPECT_TRUE(std::isfinite(car().GetMaxDeceleration(30.0f, 0.0f, kLevel, 0.02f)));
    EXPECT_TRUE(std::isfinite(car().GetMaxAcceleration(30.0f, 0.0f, kLevel, 0.02f)));
}

TEST_F(PerformanceTest, BrakingAndDrivingShareTheGripOfTheMatchingSide)
{
    // Weight on the right: the left-load and right-load tables differ.
    SetUpCar(car(), 0.7f);
    const float v = 20.0f;
    const float k = 0.01f;
    const float load = 2.0f * v * v + 9810.0f;
    ASSERT_NE(car().GetLeftLoadGripTable().Lookup(load), car().GetRightLoadGripTable().Lookup(load));
    const float drag = car().GetEffectiveDrag() * v * v / 1000.0f;
    for (float sign : {1.0f, -1.0f}) {
        SCOPED_TRACE(sign);
        // A curve to the side whose sign the demand takes, as the cornering margin does.
        const PerformanceTable& lateral = sign > 0.0f ? car().GetLeftLoadGripTable() : car().GetRightLoadGripTable();
        const float s = lateral.Lookup(load);
        const float n = 1000.0f * k * v * v;
        const float share = std::sqrt(s * s - n * n) / s;
        const float braking = std::min(car().GetBrakingGripTable().Lookup(load) * share / 1000.0f,
                                       car().GetMaxBrakeDeceleration());
        EXPECT_FLOAT_EQ(car().GetMaxDeceleration(v, 0.0f, kLevel, sign * k), drag + braking);
    }
    // No gear reaches the road: only drag and the slope remain.
    EXPECT_FLOAT_EQ(car().GetMaxAcceleration(v, 0.0f, Vec3(0.0f, -9.81f, 0.5f), k), -drag - 0.5f);
    EXPECT_EQ(car().GetThrottleForSpeed(30.0f), 0.0f);
    EXPECT_EQ(car().GetCruiseThrottle(), 0.0f);
}

TEST_F(PerformanceTest, AccelerationComesFromTheFirstGearBelowTheRevLimit)
{
    SetUpCar(car(), 0.5f, 2.6f, 1.6f, true);
    ASSERT_EQ(car().GetForwardGearCount(), 2);
    ASSERT_FLOAT_EQ(car().GetGearRatio(1), 9.0f);
    // 40 m/s turns first gear at 1200 rad/s, second at 667: second gives 5 m/s^2, less
    // than the rear tyres' grip.
    const float v = 40.0f;
    const float drag = car().GetEffectiveDrag() * v * v / 1000.0f;
    EXPECT_NEAR(car().GetMaxAcceleration(v, 0.0f, kLevel, 0.0f), 5.0f - drag, 1e-3f);
    // At 1 m/s first gear would give 9 m/s^2: the tyres limit it.
    const float load = 2.0f + 9810.0f;
    EXPECT_NEAR(car().GetMaxAcceleration(1.0f, 0.0f, kLevel, 0.0f),
                car().GetTractionGripTable().Lookup(load) / 1000.0f - car().GetEffectiveDrag() / 1000.0f, 1e-4f);
    // The power sweep keeps no torque of its own: before the engine's first step there
    // is none to hold the car at zero torque with.
    EXPECT_EQ(car().GetZeroTorqueThrottle(), 0.0f);
    EXPECT_FLOAT_EQ(car().GetMaxSpecificPower(), 300.0f * 127.0f * 800.0f / 128.0f / 1000.0f);
}

TEST_F(PerformanceTest, AeroDamageAndItsRepairs)
{
    SetUpCar(car());
    const float drag = car().GetDragCoefficients().z;
    const float cornering = car().GetCorneringSpeedTable().values[100];

    car().AddAeroDamage(1.0f);
    EXPECT_FLOAT_EQ(car().GetDragCoefficients().z, drag + 0.225f);
    EXPECT_EQ(car().GetDamageState(), 1);
    EXPECT_FLOAT_EQ(car().GetDownforceCoefficient(), 1.25f); // halfway to the body's 0.5
    EXPECT_LT(car().GetCorneringSpeedTable().values[100], cornering); // rebuilt

    car().AddAeroDamage(1.0f);
    EXPECT_FLOAT_EQ(car().GetDragCoefficients().z, drag + 0.45f);
    EXPECT_FLOAT_EQ(car().GetDownforceCoefficient(), 0.5f);
    car().AddAeroDamage(1.0f);
    EXPECT_FLOAT_EQ(car().GetDragCoefficients().z, drag + 0.45f);
    EXPECT_FLOAT_EQ(car().GetPairedDifferenceSum(), 0.45f + 1.5f);

    car().GetPitAction().SetItemNeeded(true, 5);
    car().RepairBodyAero();
    EXPECT_FLOAT_EQ(car().GetDragCoefficients().z, drag + 0.225f);
    EXPECT_FLOAT_EQ(car().GetDownforceCoefficient(), 2.0f);
    EXPECT_EQ(car().GetDamageState(), 0);
    EXPECT_FALSE(car().GetPitAction().IsItemNeeded(5));
    EXPECT_FLOAT_EQ(car().GetCorneringSpeedTable().values[100], cornering);
    car().RepairBodyAero();
    EXPECT_FLOAT_EQ(car().GetDragCoefficients().z, drag + 0.1125f);

    // A lost rear wing keeps the body's downforce through a repair of the body.
    cubeInstance wing(nullptr);
    car().GetGraphics().rearWing.instance = &wing;
    car().GetGraphics().rearWing.attached = false;
    car().RepairBodyAero();
    EXPECT_FLOAT_EQ(car().GetDownforceCoefficient(), 0.5f);
    car().GetPitAction().SetItemNeeded(true, 7);
    car().RepairRearWing();
    EXPECT_FLOAT_EQ(car().GetDownforceCoefficient(), 2.0f);
    EXPECT_FALSE(car().GetPitAction().IsItemNeeded(7));
    car().GetGraphics().rearWing.Clear();
}

// A collision's damage calls for the tables at every impact: they are derived again only
// when something they are derived from changed, then from the new state, and of them
// only the grip tables and cornering speeds that the change reaches: drag alone remakes
// neither, downforce only the cornering speeds.
TEST_F(PerformanceTest, TheTablesAreRebuiltOnlyWhenWhatTheyReadChanges)
{
    SetUpCar(car());
    Vehicle& c = car();
    const int i = 100;
    const struct {
        const char* change;
        std::function<void()> apply;
        int builds; // then a normal build
        int grip;
        int cornering;
    } cases[] = {
        {"nothing", [] {}, 0, 0, 0},
        {"a first impact on the aerodynamics", [&] { c.AddAeroDamage(1.0f); }, 1, 0, 1},
        {"a second one", [&] { c.AddAeroDamage(1.0f); }, 1, 0, 1},
        {"an impact past the worst the aerodynamics get", [&] { c.AddAeroDamage(1.0f); }, 0, 0, 0},
        {"a worn rear tyre", [&] { c.GetWheel(kWheelRearLeft).grip *= 0.9f; }, 1, 1, 1},
        {"the drivers' largest load", [] { gPlayerFile[pf::AIMaxLoad].Set(30000.0f); }, 1, 1, 1},
        {"the speed profile's scaling, then the normal one", [&] { c.BuildPerformanceTables(true); }, 2, 2, 2},
        {"the rear wing's repair, which restores the downforce", [&] { c.RepairRearWing(); }, 1, 0, 1},
        {"the same repair again", [&] { c.RepairRearWing(); }, 0, 0, 0},
        {"a body repair, which moves the drag only", [&] { c.RepairBodyAero(); }, 1, 0, 0},
    };
    for (const auto& step : cases) {
        SCOPED_TRACE(step.change);
        const int64_t before = c.GetPerformanceTableBuilds();
        const int64_t gripBefore = c.GetGripTableBuilds();
        const int64_t corneringBefore = c.GetCorneringTableBuilds();
        step.apply();
        c.BuildPerformanceTables(false);
        c.BuildPerformanceTables(false);
        EXPECT_EQ(c.GetPerformanceTableBuilds() - before, step.builds);
        EXPECT_EQ(c.GetGripTableBuilds() - gripBefore, step.grip);
        EXPECT_EQ(c.GetCorneringTableBuilds() - corneringBefore, step.cornering);
    }

    // The kept tables and values are those of the state now: a car set up afresh in the
    // same state derives the same, bit for bit.
    Vehicle& fresh = gDynMan.GetSlot(4).GetVehicle();
    SetUpCar(fresh);
    fresh.AddAeroDamage(1.0f);
    fresh.AddAeroDamage(1.0f);
    fresh.GetWheel(kWheelRearLeft).grip = c.GetWheel(kWheelRearLeft).grip;
    fresh.RepairRearWing();
    fresh.RepairBodyAero();
    fresh.BuildPerformanceTables(false);
    ASSERT_EQ(fresh.GetDragCoefficients().z, c.GetDragCoefficients().z);
    EXPECT_EQ(fresh.GetLeftLoadGripTable().values[i], c.GetLeftLoadGripTable().values[i]);
    EXPECT_EQ(fresh.GetBrakingGripTable().values[i], c.GetBrakingGripTable().values[i]);
    EXPECT_EQ(fresh.GetCorneringSpeedTable().values[i], c.GetCorneringSpeedTable().values[i]);
    const Vec3 level(0.0f, -9.81f, 0.0f);
    for (float speed : {10.0f, 40.0f, 80.0f}) {
        EXPECT_EQ(fresh.GetMaxDeceleration(speed, 0.0f, level, 0.01f), c.GetMaxDeceleration(speed, 0.0f, level, 0.01f))
            << speed;
        EXPECT_EQ(fresh.GetMaxAcceleration(speed, 0.0f, level, 0.01f), c.GetMaxAcceleration(speed, 0.0f, level, 0.01f))
            << speed;
    }
}

// The engine's torque enters the tables through the table's revision: every write moves
// it on, no read does.
TEST(TorqueTableTest, TheRevisionMovesOnWithEveryWriteAlone)
{
    TorqueTable table;
    table.Resize(4);
    uint32_t revision = table.GetRevision();
    const TorqueTable& reading = table;
    EXPECT_EQ(reading[1].extra, 0.0f);
    table.Lookup(40.0f, 1.0f);
    EXPECT_EQ(table.Evaluate(40.0f, 1.0f), 0.0f);
    EXPECT_EQ(table.GetRevision(), revision);
    for (const auto& write : std::initializer_list<std::function<void()>>{
             [&] { table[2].extra = 300.0f; }, [&] { table.Resize(6); }, [&] { table.Free(); }}) {
        write();
        EXPECT_NE(table.GetRevision(), revision);
        revision = table.GetRevision();
    }
}

TEST_F(PerformanceTest, ACarThatLostAWheelStaysDisabledThroughRepairs)
{
    SetUpCar(car());
    car().SetDamageState(2);
    for (auto repair : {&Vehicle::RepairBodyAero, &Vehicle::RepairFrontWing, &Vehicle::RepairRearWing,
                        &Vehicle::RepairAll, &Vehicle::ServiceBrakes}) {
        (car().*repair)();
        EXPECT_EQ(car().GetDamageState(), 2);
    }
    car().SetDamageState(1);
    car().GetPitAction().SetItemNeeded(true, 9);
    car().ServiceBrakes();
    EXPECT_EQ(car().GetDamageState(), 1);
    EXPECT_FALSE(car().GetPitAction().IsItemNeeded(9));
    car().RepairAll();
    EXPECT_EQ(car().GetDamageState(), 0);
}

// Two computer cars on a straight in green-flag practice: this one at 20 m/s, 10 m behind
// a car at 10 m/s, frames of 0.05 s.
class HeadlightFlashTest : public PerformanceTest {
protected:
    static constexpr float kFrame = 0.05f;

    void SetUp() override
    {
        PerformanceTest::SetUp();
        Waypoint* w = AIDatabase::AllocateWaypoints(20);
        for (int i = 0; i < 20; ++i) {
            w[i].position = Vec3(0.0f, 0.0f, -10.0f * static_cast<float>(i));
            w[i].perpendicular = Vec3(1.0f, 0.0f, 0.0f);
            w[i].leftTotalWidth = w[i].rightTotalWidth = 6.0f;
            w[i].lapDistance = 10.0f * static_cast<float>(i);
            w[i].plannedSpeed = 30.0f;
            w[i].previous = i > 0 ? &w[i - 1] : nullptr;
            w[i].next = i < 19 ? &w[i + 1] : nullptr;
        }
        AIDatabase::SetLapLength(200.0f);
        gGame.SetSessionType(kSessionPractice1);
        gGame.SetRacePhase(kPhaseGreen);
        gVidMan.SetFrameTimeStep(kFrame);
        RaceStatus& status = gDynMan.GetSlot(3).GetRaceStatus();
        status.laps = 1;
        status.lapValidity = 2;
        car().SetPose(w[5].position, Vec3());
        car().LaunchAtVelocity(Vec3(0.0f, 0.0f, -20.0f));
        gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
    }

    Vehicle& ahead() { return gDynMan.GetSlot(4).GetVehicle(); }

    void AddCarAhead()
    {
        ahead().SetController(kControllerComputer, false);
        ahead().SetPose(AIDatabase::GetWaypoint(6)->position, Vec3());
        ahead().LaunchAtVelocity(Vec3(0.0f, 0.0f, -10.0f));
        gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
    }

    // Frames until the flash state changes to `on`; -1 when it does not within limit.
    int FramesUntil(bool on, int limit)
    {
        for (int n = 1; n <= limit; ++n)
            if (car().UpdateHeadlightFlash() == on)
                return n;
        return -1;
    }
};

TEST_F(HeadlightFlashTest, AlonePassedByNobodyItNeverFlashes)
{
    EXPECT_EQ(FramesUntil(true, 1000), -1);
}

TEST_F(HeadlightFlashTest, AFlashLastsItsDurationAndTheNextWaitsTwentySeconds)
{
    AddCarAhead();
    // The vehicle's reset leaves 20 s to wait before the first flash.
    const int first = FramesUntil(true, 1000);
    EXPECT_NEAR(first * kFrame, 20.0f, kFrame + 1e-3f);
    // The last lit frame comes at least the duration and at most one frame more after
    // the first.
    const float lastLit = (FramesUntil(false, 100) - 1) * kFrame;
    EXPECT_GE(lastLit, 0.2f - 1e-3f);
    EXPECT_LE(lastLit, 0.2f + kFrame + 1e-3f);
    const int dark = FramesUntil(true, 1000);
    EXPECT_GE(dark * kFrame, 20.0f - kFrame - 1e-3f);
    EXPECT_LE(dark * kFrame, 20.0f + kFrame + 1e-3f);

    // Not while the car ahead is in the pit lane.
    ahead().SetInPitLane(true);
    FramesUntil(false, 100);
    EXPECT_EQ(FramesUntil(true, 1000), -1);
}

} // namespace
