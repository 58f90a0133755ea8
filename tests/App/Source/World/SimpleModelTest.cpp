// The simple vehicle model: its torque table, wheels, passes, set-up and controls, and a
// whole synthetic car driving on a flat ground.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/Race/steward.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/hattree.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeInstance.h"
#include "Framework/Trace.h"
#include "Framework/Vfs.h"
#include "support/ProgramState.h"
#include "support/SimpleCar.h"
#include "support/SoundRequests.h"

namespace {

using namespace tarn;
using testing_support::ProgramTest;
using testing_support::ShiftRequested;

// ---- Torque table ----

TEST(TorqueTableTest, EntryCountFollowsTheRevLimitWithinItsBounds)
{
    const struct {
        float revLimit;
        int32_t entries;
    } cases[] = {
        {900.0f, 2 + 35}, // 1.25 x 900 / 32 = 35.16
        {0.0f, 2},
        {-300.0f, 2},
        {std::nanf(""), 2},
        {1e30f, TorqueTable::kMaxEntries},
        {INFINITY, TorqueTable::kMaxEntries},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.revLimit);
        EXPECT_EQ(TorqueTable::EntryCountFor(c.revLimit), c.entries);
    }
}

TEST(TorqueTableTest, InterpolatesAndContinuesTheEndSegmentsOutsideTheEntries)
{
    TorqueTable table;
    EXPECT_EQ(table.Lookup(100.0f, 1.0f), 0.0f); // no table yet
    table.Resize(3);
    table[0] = {-10.0f, 100.0f};
    table[1] = {-20.0f, 200.0f};
    table[2] = {-40.0f, 100.0f};
    const struct {
        float speed;
        float throttle;
        float torque;
    } cases[] = {
        {16.0f, 1.0f, -15.0f + 150.0f},
        {32.0f, 0.5f, -20.0f + 100.0f},
        {-32.0f, 1.0f, 0.0f + 0.0f},     // the first segment continued below 0
        {96.0f, 1.0f, -60.0f + 0.0f},    // the last segment continued past the top
        {3200.0f, 0.0f, -2000.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        EXPECT_FLOAT_EQ(table.Evaluate(c.speed, c.throttle), c.torque);
        EXPECT_FLOAT_EQ(table.Lookup(c.speed, c.throttle), c.torque);
    }
    table.Lookup(16.0f, 0.0f);
    EXPECT_FLOAT_EQ(table.lastClosedTorque, -15.0f);
    EXPECT_FLOAT_EQ(table.lastExtraTorque, 150.0f);
    table.Evaluate(48.0f, 1.0f); // leaves the last lookup's parts alone
    EXPECT_FLOAT_EQ(table.lastClosedTorque, -15.0f);
}

TEST(SurfaceBumpsTest, AddsTwoSineWavesOfTheSurface)
{
    TerrainMaterial surface;
    surface.bumpAmplitude = 0.01f;
    surface.bumpWaveNumber = 2.0f;
    EXPECT_FLOAT_EQ(SurfaceBumps(surface, 0.5f, 1.0f), (std::sin(1.0f) + std::sin(2.0f)) * 0.01f);
}

// The wheels add the bumps to the ground's height without taking the sines of a smooth
// surface; the sum must be the plain one to the bit, zeros' signs and NaN included.
TEST(SurfaceBumpsTest, TheAddedBumpsAreThePlainSumToTheBit)
{
    const float inf = INFINITY;
    const struct {
        float amplitude;
        float height;
        float x;
        float z;
    } cases[] = {
        {0.0f, 12.5f, 3000.0f, -2500.0f}, {0.0f, -3.0f, 1e30f, 0.5f},  {0.0f, 0.0f, 1.0f, -2.0f},
        {0.0f, -0.0f, 1.0f, -2.0f},       {0.0f, -0.0f, -1.0f, 2.0f},  {-0.0f, -0.0f, 1.0f, 2.0f},
        {0.0f, 7.0f, inf, 0.0f},          {0.0f, 7.0f, 0.0f, NAN},     {0.0f, inf, 1.0f, 1.0f},
        {0.0f, NAN, 1.0f, 1.0f},          {0.01f, 12.5f, 0.5f, 1.0f},  {0.01f, 0.0f, 0.5f, 1.0f},
    };
    for (float wave : {2.0f, 0.0f}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "wave " << wave << " amplitude " << c.amplitude << " height "
                                            << c.height << " at " << c.x << ", " << c.z);
            TerrainMaterial surface;
            surface.bumpAmplitude = c.amplitude;
            surface.bumpWaveNumber = wave;
            const float plain = c.height + SurfaceBumps(surface, c.x, c.z);
            const float added = AddSurfaceBumps(c.height, surface, c.x, c.z);
            EXPECT_EQ(std::memcmp(&plain, &added, sizeof plain), 0) << plain << " against " << added;
        }
    }
}

// ---- Wheel ----

TEST(SimpleWheelTest, ABrakedWheelStopsExactlyAtZeroAndStaysThere)
{
    SimpleWheel wheel;
    wheel.passLength = 0.01f;
    wheel.inverseInertia = 1.0f;
    wheel.spinSpeed = -5.0f;
    wheel.brakeTorque = 3000.0f;
    wheel.UpdateSpin();
    EXPECT_EQ(wheel.spinSpeed, 0.0f);
    EXPECT_FLOAT_EQ(wheel.spinAngle, -5.0f * (5.0f / 3000.0f));
    wheel.brakeTorque = 3000.0f;
    wheel.UpdateSpin();
    EXPECT_EQ(wheel.spinSpeed, 0.0f);

    // A drive stronger than the brake turns it again for the rest of the pass.
    wheel.spinSpeed = 1.0f;
    wheel.driveTorque = 500.0f;
    wheel.brakeTorque = 600.0f;
    wheel.UpdateSpin(); // -100 rad/s^2 would cross zero: stops, then no
    EXPECT_EQ(wheel.spinSpeed, 0.0f);
    wheel.driveTorque = -800.0f;
    wheel.brakeTorque = 600.0f;
    wheel.UpdateSpin();
    EXPECT_FLOAT_EQ(wheel.spinSpeed, -200.0f * 0.01f);
}

TEST(SimpleWheelTest, TheSpinAngleIsReducedOnceItPassesSixteenTurnsOfPi)
{
    SimpleWheel wheel;
    wheel.passLength = 0.01f;
    wheel.spinSpeed = 100.0f;
    wheel.spinAngle = 50.0f;
    wheel.UpdateSpin();
    EXPECT_NEAR(wheel.spinAngle, std::fmod(51.0f, 6.28318530718f), 1e-4f);
    wheel.spinAngle = -49.0f;
    wheel.spinSpeed = -10.0f;
    wheel.UpdateSpin(); // -49.1: still within 16 pi
    EXPECT_FLOAT_EQ(wheel.spinAngle, -49.1f);
}

TEST(SimpleWheelTest, APunctureSoftensAndCutsTheGripOnce)
{
    SimpleWheel wheel;
    wheel.springRate = 1000.0f;
    wheel.damping = 10.0f;
    wheel.grip = wheel.dryGrip = wheel.wetGrip = 1.0f;
    wheel.SetFlat();
    wheel.SetFlat();
    EXPECT_TRUE(wheel.flat);
    EXPECT_FLOAT_EQ(wheel.springRate, 280.0f);
    EXPECT_FLOAT_EQ(wheel.damping, 40.0f);
    EXPECT_FLOAT_EQ(wheel.grip, 0.3f);
    EXPECT_FLOAT_EQ(wheel.dryGrip, 0.3f);
    EXPECT_FLOAT_EQ(wheel.wetGrip, 0.3f);
}

// A steered wheel on flat ground: the force goes back along the wheel's own axes, the
// exact inverse of the turn that gave its velocities.
TEST(SimpleWheelTest, ASteeredWheelPushesAlongItsOwnAxes)
{
    SimpleWheel wheel;
    const float angle = 0.3f;
    wheel.steerCos = std::cos(angle);
    wheel.steerSin = std::sin(angle);
    wheel.groundNormal = Vec3(0.0f, 1.0f, 0.0f);
    wheel.normalForce = 4000.0f;
    wheel.grip = 1.0f;
    wheel.slipStiffness = 16.0f;
    wheel.passLength = 0.01f;
    wheel.inverseInertia = 1.0f;
    // Sliding straight sideways along the wheel's axle at 5 m/s, rolling freely.
    wheel.contactVelocity = Vec3(5.0f * wheel.steerCos, 0.0f, -5.0f * wheel.steerSin);
    wheel.anchorX = 100.0f; // far from the wheel: no static friction
    wheel.UpdateTyre(Matrix33());
    const float lateral = -4000.0f; // the whole friction circle against the slide
    EXPECT_NEAR(wheel.tyreForce.x, lateral * wheel.steerCos, 0.5f);
    EXPECT_NEAR(wheel.tyreForce.z, -lateral * wheel.steerSin, 0.5f);
    EXPECT_EQ(wheel.tyreForce.y, 0.0f);
}

// A wheel keeps the normal of the last slope it met; whatever it met before, the normal
// it gives must be the surface's own to the bit, zeros' signs and NaN included.
TEST(SimpleWheelTest, TheGroundNormalIsTheSurfacesToTheBitWhateverCameBefore)
{
    HatTriangle flat;
    flat.f = 2.0;
    HatTriangle tilted;
    tilted.d = 0.25;
    tilted.e = -0.125;
    HatTriangle curved;
    curved.a = 0.01;
    curved.b = -0.02;
    curved.c = 0.005;
    curved.d = 0.1;
    // Slopes of -0 where the point's coordinates are negative.
    HatTriangle negativeZero;
    negativeZero.d = -0.0;
    negativeZero.e = -0.0;
    const struct {
        const HatTriangle* triangle;
        double x;
        double z;
    } visits[] = {
        {&flat, 1.0, 2.0},     {&flat, 1.5, 2.5},    {&flat, -1.0, -2.0},  {&flat, -1.5, 2.0},
        {&flat, 0.0, 0.0},     {&tilted, 3.0, 4.0},  {&tilted, 3.5, -4.0}, {&flat, 3.5, -4.0},
        {&curved, 10.0, 5.0},  {&curved, 10.5, 5.0}, {&curved, 10.5, 5.0}, {&flat, -7.0, 1.0},
        {&flat, NAN, 1.0},     {&flat, NAN, 1.0},    {&flat, 1.0, INFINITY}, {&tilted, 1.0, 1.0},
        {&negativeZero, -1.0, -2.0}, {&negativeZero, 1.0, 2.0}, {&negativeZero, -1.0, -2.0},
        {&flat, -1.0, -2.0},
    };
    SimpleWheel wheel;
    for (const auto& visit : visits) {
        SCOPED_TRACE(testing::Message() << "at " << visit.x << ", " << visit.z);
        HatQuery query;
        query.x = visit.x;
        query.z = visit.z;
        const Vec3 surface = HatTree::SurfaceNormal(*visit.triangle, query);
        const Vec3 kept = wheel.GroundNormal(*visit.triangle, query);
        EXPECT_EQ(std::memcmp(&surface, &kept, sizeof surface), 0)
            << surface.x << " " << surface.y << " " << surface.z << " against " << kept.x << " " << kept.y << " "
            << kept.z;
    }
}

// ---- Vehicle with the synthetic car ----

class SimpleModelTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        HatTree::Reset();
        HDVehicle::Reset();
        car_.SetController(kControllerComputer, false);
    }

    void TearDown() override
    {
        HatTree::Reset();
        ProgramTest::TearDown();
    }

    std::string Folder() const { return root_.string(); }

    // Sets the car up from the synthetic definition, after changes made by adjust.
    template <typename Adjust> void SetUpCar(Adjust adjust)
    {
        VehicleParams params;
        VehicleSetup setup;
        testing_support::MakeTestCar(Folder(), params, setup);
        adjust(params, setup);
        car_.Reset();
        car_.SetPasses(params.aiMinPassesPerTick, static_cast<float>(params.aiRotationThreshold));
        car_.SetupSimpleModel(params, setup);
    }
    void SetUpCar()
    {
        SetUpCar([](VehicleParams&, VehicleSetup&) {});
    }

    // Stands the car on the ground with its body at the height of its centre of gravity.
    void StandAt(float x, float z, float groundHeight = 0.0f)
    {
        const float position[3] = {x, groundHeight + car_.GetCentreOfGravityHeight(), z};
        const float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        SetPose(position, identity);
    }

    void SetPose(const float position[3], const float orientation[3][3])
    {
        car_.SetPose(Vec3(position[0], position[1], position[2]), Matrix33(orientation[0][0], orientation[0][1],
                     orientation[0][2], orientation[1][0], orientation[1][1], orientation[1][2],
                     orientation[2][0], orientation[2][1], orientation[2][2]).GetEulerAngles());
    }

    // Steps the car for a number of 40 Hz steps from the current state time.
    void Run(int steps)
    {
        for (int i = 0; i < steps; ++i)
            car_.Step(car_.GetStateTime() + 0.025f);
    }

    static bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

    Vehicle car_;
};

TEST_F(SimpleModelTest, ResetClearsTheModelAndSetsItsTimers)
{
    SetUpCar();
    car_.Reset();
    EXPECT_EQ(car_.GetAppliedGear(), -2);
    EXPECT_FLOAT_EQ(car_.GetRevLimitCutReload(), 0.03f);
    EXPECT_FLOAT_EQ(car_.GetSpeedLimiterCheckReload(), 0.1f);
    for (int i = 0; i < Vehicle::kCompoundWeatherFactors; ++i)
        EXPECT_EQ(car_.GetCompoundWeatherFactor(i), 1.0f);
    EXPECT_FALSE(car_.GetTorqueTable().Exists());
    EXPECT_EQ(car_.GetGear(), 0);
    EXPECT_EQ(car_.GetEngineSpeed(), 0.0f);
}

TEST_F(SimpleModelTest, SetUpDerivesWeightsFuelTorqueTableGearsAndWheelPositions)
{
    SetUpCar([](VehicleParams& params, VehicleSetup& setup) {
        testing_support::FixSetting(setup, kSettingWeightRight, 0.4);
        testing_support::FixSetting(setup, kSettingWeightRear, 0.6);
        params.trackOverrides[VehicleParams::kAIFuelMult] = 2.0f;
    });
    const float r = 0.4f;
    const float f = 0.6f;
    EXPECT_FLOAT_EQ(car_.GetWheel(kWheelFrontLeft).weightFraction, (1 - r) * (1 - f));
    EXPECT_FLOAT_EQ(car_.GetWheel(kWheelFrontRight).weightFraction, r * (1 - f));
    EXPECT_FLOAT_EQ(car_.GetWheel(kWheelRearLeft).weightFraction, (1 - r) * f);
    EXPECT_FLOAT_EQ(car_.GetWheel(kWheelRearRight).weightFraction, r * f);
    EXPECT_FLOAT_EQ(car_.GetCompoundWeatherFactor(VehicleParams::kAIFuelMult), 2.0f);

    EXPECT_FLOAT_EQ(car_.GetFuel(), 50.0f);
    EXPECT_FLOAT_EQ(car_.GetMass(), 1000.0f + 50.0f * 0.74f);
    EXPECT_EQ(car_.GetTorqueTable().GetCount(), 2 + 35);
    EXPECT_FLOAT_EQ(car_.GetTorqueTable()[0].closed, -20.0f);
    EXPECT_FLOAT_EQ(car_.GetTorqueTable()[0].extra, 220.0f);
    EXPECT_EQ(car_.GetForwardGearCount(), 3);
    EXPECT_NEAR(car_.GetGearRatio(1), 3.0 * 3.0 * 1.4, 1e-4);
    EXPECT_NEAR(car_.GetGearRatio(0), -3.0 * 3.0 * 1.4, 1e-4);
    EXPECT_EQ(car_.GetGear(), 0);
    EXPECT_EQ(car_.GetPendingGear(), -2);

    // Tracks of 1.6 m and wheelbases of 2.6 m, symmetric about the centre line.
    const VehGraphics& graphics = car_.GetGraphics();
    EXPECT_FLOAT_EQ(graphics.wheelPositions[kWheelFrontLeft][0] - graphics.wheelPositions[kWheelFrontRight][0], 1.6f);
    EXPECT_FLOAT_EQ(graphics.wheelPositions[kWheelRearLeft][0], 0.8f);
    EXPECT_FLOAT_EQ(graphics.wheelPositions[kWheelRearLeft][2] - graphics.wheelPositions[kWheelFrontLeft][2], 2.6f);
    EXPECT_FLOAT_EQ(graphics.wheelPositions[kWheelFrontRight][2], -1.3f);
    EXPECT_FLOAT_EQ(car_.GetWheel(kWheelRearLeft).localPosition.z - car_.GetWheel(kWheelFrontLeft).localPosition.z, 2.6f);
}

TEST_F(SimpleModelTest, FeelersBecomeCollisionPointsAroundTheCentreOfGravity)
{
    SetUpCar([](VehicleParams& params, VehicleSetup&) {
        params.feelersAtCGHeight = true;
        const float frontLeft[3] = {0.9f, 0.3f, -2.2f};
        const float bottom[3] = {0.0f, 0.1f, 0.0f};
        std::memcpy(params.feelers[0], frontLeft, sizeof(frontLeft));
        std::memcpy(params.feelers[12], bottom, sizeof(bottom));
    });
    const Vec3& corner = car_.GetBodyPoint(0);
    EXPECT_EQ(corner.y, 0.0f); // at the height of the centre of gravity
    EXPECT_FLOAT_EQ(corner.x, 0.9f);
    EXPECT_LT(corner.z, -2.2f); // the centre of gravity lies behind the wheelbase's middle
    EXPECT_FLOAT_EQ(car_.GetBodyPoint(12).y, 0.1f - (-0.06f) - car_.GetCentreOfGravityHeight());
    EXPECT_EQ(car_.GetBodyPoint(5), Vec3()); // not given
    EXPECT_FLOAT_EQ(car_.GetContactRadius(), std::max(corner.Length(), car_.GetBodyPoint(12).Length()) + 0.1f);
}

TEST_F(SimpleModelTest, APartGivenAtTheOriginStandsWhereItsInstanceIs)
{
    cubeInstance piece(nullptr);
    VehGraphics& graphics = car_.GetGraphics();
    graphics.rearWing.instance = &piece;
    const float rearWing[3] = {0.1f, 0.5f, 2.1f};
    std::copy(rearWing, rearWing + 3, graphics.rearWing.position);
    graphics.frontWing.instance = &piece;
    graphics.frontWing.position[2] = -2.0f;
    const float frontWing[3] = {0.2f, 0.4f, -2.4f};
    SetUpCar([&frontWing](VehicleParams& params, VehicleSetup&) {
        std::copy(frontWing, frontWing + 3, params.damage.frontWingPos);
        std::fill(params.damage.rearWingPos, params.damage.rearWingPos + 3, 0.0f);
    });
    const VehicleDamageParams& damage = car_.GetDamageData();
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(damage.rearWingPos[k], rearWing[k] + graphics.refOffset[k]) << k;
        EXPECT_FLOAT_EQ(damage.frontWingPos[k], frontWing[k] + graphics.refOffset[k]) << k;
    }
    graphics.rearWing.Clear();
    graphics.frontWing.Clear();
}

// Feelers left at (0, 0, 0) stand on the drawn car's box: the whole car's (body, wheels,
// wings) from x -1 to 1, y 0.05 to 1.1 and z -2.4 (the front) to 2.3, the body's own from
// x -0.9 to 0.9, y 0.1 to 1.1 and z -2.2 to 2.2. The flags are compared with the plain
// points, so that the centre of gravity drops out.
class DefaultFeelerTest : public SimpleModelTest {
protected:
    void SetUp() override
    {
        SimpleModelTest::SetUp();
        VehGraphics& graphics = car_.GetGraphics();
        const float carMin[3] = {-1.0f, 0.05f, -2.4f}, carMax[3] = {1.0f, 1.1f, 2.3f};
        const float bodyMin[3] = {-0.9f, 0.1f, -2.2f}, bodyMax[3] = {0.9f, 1.1f, 2.2f};
        std::copy(carMin, carMin + 3, graphics.bodyBoundsMin);
        std::copy(carMax, carMax + 3, graphics.bodyBoundsMax);
        std::copy(bodyMin, bodyMin + 3, graphics.rootBoundsMin);
        std::copy(bodyMax, bodyMax + 3, graphics.rootBoundsMax);
    }

    // The 13 body points of the test car with the given flags, none given.
    std::vector<Vec3> Points(int32_t flags, bool atCGHeight)
    {
        SetUpCar([&](VehicleParams& params, VehicleSetup&) {
            params.feelerFlags = flags;
            params.feelersAtCGHeight = atCGHeight;
            std::fill(&params.feelers[0][0], &params.feelers[0][0] + 3 * VehicleParams::kFeelerCount, 0.0f);
        });
        std::vector<Vec3> points;
        for (int i = 0; i < VehicleParams::kFeelerCount; ++i)
            points.push_back(car_.GetBodyPoint(i));
        return points;
    }
};

TEST_F(DefaultFeelerTest, UnsetFeelersStandOnTheDrawnCarsBoxAndSetTheContactRadius)
{
    const std::vector<Vec3> plain = Points(0, false);
    float furthest = 0.0f;
    for (int i = 0; i < VehicleParams::kFeelerCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(plain[i], Vec3());
        furthest = std::max(furthest, plain[i].Length());
    }
    EXPECT_FLOAT_EQ(car_.GetContactRadius(), furthest + 0.1f);
    // Corners and sides on the whole car's box (left is +x), the front and rear on the
    // body's ends, the top corners on the body's top, the bottom point below its middle.
    EXPECT_FLOAT_EQ(plain[0].x - plain[1].x, 2.0f);
    EXPECT_FLOAT_EQ(plain[2].z - plain[0].z, 4.7f);
    EXPECT_FLOAT_EQ(plain[5].z - plain[4].z, 4.4f);
    EXPECT_FLOAT_EQ(plain[7].x - plain[6].x, 2.0f);
    EXPECT_FLOAT_EQ(plain[8].x - plain[9].x, 1.8f);
    EXPECT_FLOAT_EQ(plain[8].y - plain[12].y, 1.0f);
    EXPECT_FLOAT_EQ(plain[10].z - plain[8].z, 4.4f);

    // Points 0 to 7 at the height of the centre of gravity, the others where they were.
    const std::vector<Vec3> level = Points(0, true);
    for (int i = 0; i < VehicleParams::kFeelerCount; ++i)
        EXPECT_EQ(level[i].y, i < 8 ? 0.0f : plain[i].y) << i;

    // A feeler the definition gives keeps its value.
    SetUpCar([](VehicleParams& params, VehicleSetup&) {
        params.feelersAtCGHeight = false;
        std::fill(&params.feelers[0][0], &params.feelers[0][0] + 3 * VehicleParams::kFeelerCount, 0.0f);
        const float rear[3] = {0.5f, 0.2f, 1.9f};
        std::copy(rear, rear + 3, params.feelers[5]);
    });
    EXPECT_FLOAT_EQ(car_.GetBodyPoint(5).x - car_.GetBodyPoint(4).x, 0.5f);
    EXPECT_FLOAT_EQ(car_.GetBodyPoint(5).z - car_.GetBodyPoint(4).z, 1.9f - (-2.2f));
}

TEST_F(DefaultFeelerTest, FlagsDrawCornersToTheWheelsLowerInsetAndReachTheCarsEnds)
{
    const std::vector<Vec3> plain = Points(0, false);
    // Bit 0: the front-left corner between its wheel (x 0.8, z -1.3) and the box corner
    // (x 1.0, z -2.4).
    const std::vector<Vec3> wheels = Points(1, false);
    EXPECT_NEAR(wheels[0].x - plain[0].x, 0.876f - 1.0f, 1e-5f);
    EXPECT_NEAR(wheels[0].z - plain[0].z, (0.62f * -1.3f + 0.38f * -2.4f) - -2.4f, 1e-5f);
    EXPECT_EQ(wheels[4], plain[4]);
    // Bit 1: every point 1.5 cm lower.
    const std::vector<Vec3> lowered = Points(2, false);
    for (int i = 0; i < VehicleParams::kFeelerCount; ++i)
        EXPECT_NEAR(lowered[i].y - plain[i].y, -0.015f, 1e-5f) << i;
    // Bit 2: corners 6 cm in, sides 7 cm, the front 25 cm, the rear 20 cm, the top 40 cm.
    const std::vector<Vec3> inset = Points(4, false);
    EXPECT_NEAR(inset[0].x - plain[0].x, -0.06f, 1e-5f);
    EXPECT_NEAR(inset[0].z - plain[0].z, 0.06f, 1e-5f);
    EXPECT_NEAR(inset[6].x - plain[6].x, 0.07f, 1e-5f);
    EXPECT_NEAR(inset[4].z - plain[4].z, 0.25f, 1e-5f);
    EXPECT_NEAR(inset[5].z - plain[5].z, -0.2f, 1e-5f);
    EXPECT_NEAR(inset[8].y - plain[8].y, -0.4f, 1e-5f);
    // Bit 3: the front and rear at the ends of the whole car, wings included.
    const std::vector<Vec3> ends = Points(8, false);
    EXPECT_NEAR(ends[4].z - plain[4].z, -0.2f, 1e-5f);
    EXPECT_NEAR(ends[5].z - plain[5].z, 0.1f, 1e-5f);
}

// The player's car runs at the detailed model's reference point, which is where its
// graphics stand; a computer car's graphics stand below its centre of gravity.
TEST_F(SimpleModelTest, ThePlayersCarIsDrawnAtTheDetailedModelsReferencePoint)
{
    SetUpCar();
    EXPECT_FLOAT_EQ(car_.GetGraphics().refOffset[1], -car_.GetCentreOfGravityHeight());

    VehicleParams params;
    VehicleSetup setup;
    testing_support::MakeTestCar(Folder(), params, setup);
    car_.SetController(kControllerLocalPlayer, false);
    car_.Reset(); // the detailed model's too
    PModel::Body chassis;
    chassis.position = Vec3d(10.0, 2.0, 5.0);
    HDVehicle::Record& model = HDVehicle::Get();
    model.chassis = &chassis;
    model.referenceOffset = Vec3d(0.1, -0.3, 0.4);
    car_.SetupSimpleModel(params, setup);
    car_.CopyFromDetailedModel();
    car_.ExtrapolateGraphicsPose(car_.GetStateTime());
    const VehGraphics& graphics = car_.GetGraphics();
    EXPECT_FLOAT_EQ(graphics.worldRefPoint[0], 10.1f);
    EXPECT_FLOAT_EQ(graphics.worldRefPoint[1], 1.7f);
    EXPECT_FLOAT_EQ(graphics.worldRefPoint[2], 5.4f);
    model.chassis = nullptr;
}

TEST_F(SimpleModelTest, AlignWheelsEvensEachAxleBeforeTheTracksApply)
{
    VehGraphics& graphics = car_.GetGraphics();
    const float start[4][3] = {{0.7f, 0, -1.2f}, {-0.9f, 0, -1.4f}, {0.6f, 0, 1.1f}, {-0.8f, 0, 1.3f}};
    std::memcpy(graphics.wheelPositions, start, sizeof(start));
    SetUpCar([](VehicleParams& params, VehicleSetup&) {
        params.frontWheelTrack = 0.0;
        params.rearWheelTrack = 0.0;
        params.leftWheelBase = 0.0;
        params.rightWheelBase = 0.0;
    });
    EXPECT_FLOAT_EQ(graphics.wheelPositions[kWheelFrontLeft][0], 0.8f);
    EXPECT_FLOAT_EQ(graphics.wheelPositions[kWheelFrontRight][0], -0.8f);
    EXPECT_FLOAT_EQ(graphics.wheelPositions[kWheelFrontLeft][2], -1.3f);
    EXPECT_FLOAT_EQ(graphics.wheelPositions[kWheelRearRight][0], -0.7f);
    EXPECT_FLOAT_EQ(graphics.wheelPositions[kWheelRearLeft][2], 1.2f);
}

TEST_F(SimpleModelTest, DownshiftSpeedsUseTheMidpointWhenTheGearsDoNotSpread)
{
    // All three gears on one pair: no spread between first and top gear.
    SetUpCar([](VehicleParams&, VehicleSetup& setup) {
        for (int g = 0; g < 3; ++g)
            testing_support::RangeSetting(setup, kSettingFirstGear + g, 0.0, 1.0, 3, 0);
    });
    const float upshift = 900.0f * 0.975f;
    const float lowest = 110.0f * 1.03f;
    // q = 1: max(idle x 1.03, D0 x 1 x upshift speed), below the upshift speed.
    EXPECT_FLOAT_EQ(car_.GetDownshiftSpeed(2), std::max(lowest, 0.91f * upshift));
    EXPECT_LT(car_.GetDownshiftSpeed(2), car_.GetUpshiftSpeed());
    EXPECT_FLOAT_EQ(car_.GetDownshiftSpeed(1), lowest);
}

TEST_F(SimpleModelTest, ZeroDataGivesZeroReciprocalsAndFiniteState)
{
    Trace::SetLevelFromCommandLine("trace=1", UserDir() + "/UserData/Log/");
    SetUpCar([](VehicleParams& params, VehicleSetup& setup) {
        params.mass = 0.0;
        params.inertia[0] = params.inertia[1] = params.inertia[2] = 0.0;
        params.clutchInertia = params.engineInertia = 0.0;
        setup.gears.Release(); // a missing gear file: every ratio 0
        testing_support::FixSetting(setup, kSettingFuel, 0.0);
        testing_support::FixSetting(setup, kSettingRevLimit, std::nan(""));
    });
    ASSERT_TRUE(testing_support::LoadPlaneHat(Folder(), 500.0));
    StandAt(0.0f, 0.0f);
    car_.StartEngine(true);
    car_.ShiftGear(1);
    car_.SetControls(1.0f, 0.5f, 0.0f);
    Run(80);
    EXPECT_TRUE(Finite(car_.GetPosition()));
    EXPECT_TRUE(Finite(car_.GetVelocity()));
    EXPECT_TRUE(Finite(car_.GetAngularVelocity()));
    EXPECT_TRUE(std::isfinite(car_.GetEngineSpeed()));
    EXPECT_EQ(car_.GetTorqueTable().GetCount(), 2);
    const std::string trace = ReadTrace();
    for (const char* name : {"mass", "yaw inertia", "drivetrain inertia", "gear ratio"})
        EXPECT_NE(trace.find(std::string("gives ") + name + " = 0"), std::string::npos) << name;
}

TEST_F(SimpleModelTest, TheSessionChoosesTheTyreGripFactor)
{
    const struct {
        int32_t sessionType;
        float factor;
    } cases[] = {{2, 1.0f}, {4, 1.0f}, {5, 1.005f}, {0, 1.01f}, {3, 1.01f}, {6, 1.01f},
                 {7, 1.01f}, {8, 1.01f}, {1, 0.99f}, {42, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sessionType);
        gGame.SetSessionType(c.sessionType);
        car_.SetTireCompound(0, 0, false);
        // The default tyre: grip scale 1, dry grips 1.3.
        EXPECT_FLOAT_EQ(car_.GetWheel(0).grip, 1.3f * c.factor);
    }
}

TEST_F(SimpleModelTest, CompoundsChangeOnlyTheAxlesAskedAndScalingByTheSameFactorChangesNothing)
{
    SetUpCar();
    for (int w = 0; w < 4; ++w)
        car_.GetWheel(w).grip = 5.0f;
    car_.SetTireCompounds(-1, 3, true);
    EXPECT_EQ(car_.GetWheel(kWheelFrontLeft).grip, 5.0f);
    EXPECT_EQ(car_.GetWheel(kWheelFrontRight).grip, 5.0f);
    EXPECT_NE(car_.GetWheel(kWheelRearLeft).grip, 5.0f);
    EXPECT_EQ(car_.GetWheel(kWheelRearLeft).grip, car_.GetWheel(kWheelRearRight).grip);
    EXPECT_EQ(car_.GetTyreCompound(), 3);

    const float before = car_.GetWheel(kWheelRearLeft).grip;
    car_.ScalePerformance(1.0f);
    EXPECT_EQ(car_.GetWheel(kWheelRearLeft).grip, before);
    car_.ScalePerformance(1.1f);
    EXPECT_FLOAT_EQ(car_.GetWheel(kWheelRearLeft).grip, before * 1.1f);
    EXPECT_FLOAT_EQ(car_.GetPerformanceFactor(), 1.1f);

    // Down to 0 and back: no ratio from 0, the grip comes back from the tyre's base.
    car_.ScalePerformance(0.0f);
    EXPECT_EQ(car_.GetWheel(kWheelRearLeft).grip, 0.0f);
    car_.ScalePerformance(0.5f);
    EXPECT_FLOAT_EQ(car_.GetWheel(kWheelRearLeft).grip, car_.GetWheel(kWheelRearLeft).baseLateralGrip * 0.5f);
}

TEST_F(SimpleModelTest, ThreePassesOf120thOrFourOf160thWhileTheCarSpins)
{
    SetUpCar();
    Run(1);
    EXPECT_FLOAT_EQ(car_.GetTickLength(), 1.0f / 120.0f);
    EXPECT_FLOAT_EQ(car_.GetWheel(0).passLength, 1.0f / 120.0f);
    car_.SetAngularVelocity(Vec3(0.0f, 1.5f, 0.0f)); // above the 1 rad/s threshold
    Run(1);
    EXPECT_FLOAT_EQ(car_.GetTickLength(), 1.0f / 160.0f);
    EXPECT_FLOAT_EQ(car_.GetStateTime(), 0.05f);
}

// The front wheels' cosine and sine are taken once for a steering angle that the passes
// share; they stay those of the angle as it changes, -0 (whose sine is -0) included.
TEST_F(SimpleModelTest, TheFrontWheelsTurnByTheCosineAndSineOfTheirSteeringAngle)
{
    SetUpCar();
    StandAt(0.0f, 0.0f);
    constexpr float kLock = 0.6f;
    car_.SetMaxSteerAngle(kLock);
    const auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (float steering : {0.0f, 0.5f, 0.5f, -0.0f, -0.0f, 0.0f, -0.25f, 1.0f}) {
        SCOPED_TRACE(testing::Message() << "steering " << steering);
        car_.SetControls(0.0f, steering, 0.0f);
        Run(1);
        for (int w = kWheelFrontLeft; w <= kWheelFrontRight; ++w) {
            const SimpleWheel& wheel = car_.GetWheel(w);
            EXPECT_TRUE(same(wheel.steerAngle, kLock * steering));
            EXPECT_TRUE(same(wheel.steerCos, std::cos(wheel.steerAngle))) << wheel.steerCos;
            EXPECT_TRUE(same(wheel.steerSin, std::sin(wheel.steerAngle))) << wheel.steerSin;
        }
    }
}

TEST_F(SimpleModelTest, TheRevLimitCutsTheThrottleForItsReloadTimeInWholeSteps)
{
    SetUpCar([](VehicleParams& params, VehicleSetup&) { params.aiMinPassesPerTick = 1; });
    ASSERT_EQ(car_.GetMinPassesPerTick(), 1);
    const float throttles[5][2] = {
        // throttle after the step with the engine at the limit in the first only
        {1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}};
    for (int step = 0; step < 5; ++step) {
        SCOPED_TRACE(step);
        car_.SetEngineSpeed(step == 0 ? car_.GetMaxEngineSpeed() : 300.0f);
        car_.SetControls(throttles[step][0], 0.0f, 0.0f);
        Run(1);
        EXPECT_EQ(car_.GetThrottle(), throttles[step][1]);
    }
}

TEST_F(SimpleModelTest, RevMatchingDuringAShiftAimsAtTheNewGearsSpeed)
{
    SetUpCar();
    // Rolling at 10 m/s backwards-spun wheels of the forward convention.
    const float radius = car_.GetWheel(kWheelRearLeft).radius;
    const float target = car_.GetGearRatio(2) * 10.0f / radius;
    const struct {
        float engine;
        float throttle;
    } cases[] = {{target, 0.5f}, {target - 50.0f, 1.0f}, {target - 80.0f, 1.0f}, {target + 50.0f, 0.0f},
                 {target + 25.0f, 0.25f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.engine);
        for (int w = 0; w < 4; ++w)
            car_.GetWheel(w).spinSpeed = -10.0f / radius;
        car_.SetEngineSpeed(c.engine);
        car_.ShiftGear(0);
        car_.ShiftGear(2);
        car_.BeginPass();
        EXPECT_NEAR(car_.GetThrottle(), c.throttle, 1e-4f);
    }
}

TEST_F(SimpleModelTest, LoadTransferFadesOverFiveCentimetresAboveTheGround)
{
    SetUpCar();
    ASSERT_TRUE(testing_support::LoadPlaneHat(Folder(), 500.0));
    const struct {
        float gap;
        float share;
    } cases[] = {{0.03f, 0.4f}, {0.05f, 0.0f}, {0.06f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gap);
        // Every wheel's tyre bottom c.gap above the ground.
        const SimpleWheel& fl = car_.GetWheel(0);
        const float position[3] = {0.0f, fl.radius - fl.mountHeight + c.gap, 0.0f};
        const float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        SetPose(position, identity);
        for (int w = 0; w < 4; ++w)
            car_.GetWheel(w).loadTransfer = 1000.0f;
        car_.UpdateWheels();
        EXPECT_NEAR(car_.GetWheel(0).normalForce, 1000.0f * c.share, 0.5f);
    }
}

TEST_F(SimpleModelTest, AStoppedEngineHoldsTheBrakesFullyOn)
{
    SetUpCar();
    car_.SetControls(0.0f, 0.0f, 0.0f);
    car_.UpdateEngineAndBrakes();
    EXPECT_EQ(car_.GetBrake(), 1.0f);
    car_.StartEngine(true);
    car_.SetControls(0.0f, 0.0f, 0.0f);
    car_.UpdateEngineAndBrakes();
    EXPECT_EQ(car_.GetBrake(), 0.0f);
}

TEST_F(SimpleModelTest, AParkedCarIsHeldOnASlopeByItsAnchorsUntilPushedFurther)
{
    SetUpCar();
    ASSERT_TRUE(testing_support::LoadPlaneHat(Folder(), 500.0, 0.0, 0.1)); // 10 % down to -z
    const float angle = std::atan(0.1f);
    const float position[3] = {0.0f, car_.GetCentreOfGravityHeight() / std::cos(angle), 0.0f};
    // Pitched with the slope: the body's z axis climbs along +z.
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float pitched[3][3] = {{1, 0, 0}, {0, c, s}, {0, -s, c}};
    SetPose(position, pitched);
    Run(40); // settle
    const Vec3 settled = car_.GetPosition();
    Run(120);
    const Vec3 held = car_.GetPosition();
    EXPECT_LT(std::hypot(held.x - settled.x, held.z - settled.z), 0.075f);

    const float push[3] = {0.0f, 0.0f, -3.0f};
    car_.SetVelocity(push);
    Run(20);
    EXPECT_GT(std::fabs(car_.GetPosition().z - held.z), 0.3f);
    for (int w = 0; w < 4; ++w)
        EXPECT_LT(std::hypot(car_.GetWheel(w).anchorX - car_.GetWheel(w).worldPosition.x,
                             car_.GetWheel(w).anchorZ - car_.GetWheel(w).worldPosition.z),
                  0.075f);
}

TEST_F(SimpleModelTest, AWholeCarStandsDrivesShiftsAndBrakesToAStop)
{
    SetUpCar();
    ASSERT_TRUE(testing_support::LoadPlaneHat(Folder(), 2000.0));
    StandAt(0.0f, 0.0f);
    car_.StartEngine(true);
    Run(80);
    EXPECT_LT(car_.GetVelocity().Length(), 0.05f);
    EXPECT_NEAR(car_.GetAngles().x, 0.0f, 0.01f);
    EXPECT_NEAR(car_.GetAngles().z, 0.0f, 0.01f);

    // First gear and throttle: forward is the body's -z.
    car_.ShiftGear(1);
    for (int i = 0; i < 80; ++i) {
        car_.SetControls(1.0f, 0.0f, 0.0f);
        Run(1);
    }
    EXPECT_LT(car_.GetLocalVelocity().z, -5.0f);
    EXPECT_LT(car_.GetPosition().z, -5.0f);
    EXPECT_EQ(car_.GetGear(), 1);

    // A shift to second: neutral for the shift time, then second.
    car_.ShiftGear(2);
    EXPECT_EQ(car_.GetGear(), 0);
    EXPECT_EQ(car_.GetPendingGear(), 2);
    car_.SetControls(1.0f, 0.0f, 0.0f);
    Run(1);
    EXPECT_EQ(car_.GetGear(), 0);
    int steps = 1;
    while (car_.GetGear() == 0 && steps < 100) {
        car_.SetControls(1.0f, 0.0f, 0.0f);
        Run(1);
        ++steps;
    }
    EXPECT_EQ(car_.GetGear(), 2);
    EXPECT_NEAR(steps * 0.025f, 0.2f * 0.4f + 0.1f, 0.03f);

    // Braked to a stop: every wheel exactly still.
    car_.ShiftGear(0);
    for (int i = 0; i < 400 && car_.GetVelocity().Length() > 0.0f; ++i) {
        car_.SetControls(0.0f, 0.0f, 1.0f);
        Run(1);
    }
    Run(10);
    for (int w = 0; w < 4; ++w)
        EXPECT_EQ(car_.GetWheel(w).spinSpeed, 0.0f) << w;
    EXPECT_LT(car_.GetVelocity().Length(), 0.05f);
}

TEST_F(SimpleModelTest, SixtySecondsOfScriptedDrivingStayFinite)
{
    SetUpCar();
    ASSERT_TRUE(testing_support::LoadPlaneHat(Folder(), 4000.0));
    StandAt(0.0f, 0.0f);
    car_.StartEngine(true);
    car_.ShiftGear(1);
    for (int i = 0; i < 60 * 40; ++i) {
        const float t = i * 0.025f;
        const float steer = std::sin(t * 0.7f) * 0.8f;
        const bool braking = std::fmod(t, 12.0f) > 9.0f;
        car_.SetControls(braking ? 0.0f : 1.0f, steer, braking ? 0.8f : 0.0f);
        // A simple driver: up at 95 % of the limit, down when slow.
        if (car_.GetShiftTimer() <= 0.0f && car_.GetGear() > 0) {
            if (car_.GetEngineSpeed() > car_.GetUpshiftSpeed() && car_.GetGear() < 3)
                car_.ShiftGear(car_.GetGear() + 1);
            else if (car_.GetEngineSpeed() < 250.0f && car_.GetGear() > 1)
                car_.ShiftGear(car_.GetGear() - 1);
        }
        Run(1);
        ASSERT_TRUE(Finite(car_.GetPosition())) << t;
        ASSERT_TRUE(Finite(car_.GetVelocity())) << t;
        ASSERT_TRUE(Finite(car_.GetAngularVelocity())) << t;
        ASSERT_TRUE(std::isfinite(car_.GetEngineSpeed())) << t;
        for (int w = 0; w < 4; ++w)
            ASSERT_TRUE(std::isfinite(car_.GetWheel(w).spinSpeed) && std::isfinite(car_.GetWheel(w).normalForce)) << t;
    }
    EXPECT_GT(car_.GetOrientation().m[1][1], 0.9f); // still on its wheels
}

// A car settling where it was placed spins by a residue far below any turn it could
// make; a pass must leave its pose and motion finite, as a car that keeps turning would.
TEST_F(SimpleModelTest, ARestingCarsResidualSpinLeavesItsPoseFinite)
{
    SetUpCar();
    ASSERT_TRUE(testing_support::LoadPlaneHat(Folder(), 400.0));
    StandAt(0.0f, 0.0f);
    car_.SetAngularVelocity(Vec3(0.0f, -1.08637e-21f, 0.0f));
    const Vec3 angles = car_.GetAngles();
    Run(1);
    EXPECT_TRUE(Finite(car_.GetPosition()));
    EXPECT_TRUE(Finite(car_.GetVelocity()));
    EXPECT_TRUE(Finite(car_.GetAngularVelocity()));
    EXPECT_NEAR(car_.GetAngles().y, angles.y, 1e-6f);
}

// Twenty minutes of turning in circles: without care the rounding of the many small turns
// skews the orientation by a few tenths of a per cent.
TEST_F(SimpleModelTest, TheOrientationStaysARotationOverALongRace)
{
    SetUpCar();
    ASSERT_TRUE(testing_support::LoadPlaneHat(Folder(), 2000.0));
    StandAt(0.0f, 0.0f);
    car_.StartEngine(true);
    car_.ShiftGear(1);
    for (int i = 0; i < 20 * 60 * 40; ++i) {
        car_.SetControls(0.6f, 0.3f, 0.0f);
        Run(1);
    }
    const Matrix33& m = car_.GetOrientation();
    float worst = 0.0f;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            const float dot = m.m[0][a] * m.m[0][b] + m.m[1][a] * m.m[1][b] + m.m[2][a] * m.m[2][b];
            worst = std::max(worst, std::fabs(dot - (a == b ? 1.0f : 0.0f)));
        }
    EXPECT_LT(worst, 1e-5f);
    EXPECT_GT(car_.GetVelocity().Length(), 5.0f); // it did drive round
}

// ---- Controls ----

TEST_F(SimpleModelTest, HandicapWeightOfZeroIsATokenWeightAndTheMassFollows)
{
    SetUpCar([](VehicleParams&, VehicleSetup&) {});
    car_.SetHandicapWeight(0.0f);
    EXPECT_FLOAT_EQ(car_.GetHandicapWeight(), 0.1f);
    car_.SetFuel(50.0f);
    car_.SetHandicapWeight(25.0f);
    EXPECT_FLOAT_EQ(car_.GetMass(), 1062.0f);
}

TEST_F(SimpleModelTest, GearRequestsFollowTheShiftRules)
{
    SetUpCar();
    // Neutral to first: a launch from neutral.
    car_.ShiftGear(1);
    EXPECT_EQ(car_.GetGear(), 0);
    EXPECT_EQ(car_.GetPendingGear(), 1);
    EXPECT_TRUE(car_.IsLaunchFromNeutral());
    EXPECT_TRUE(ShiftRequested(car_.GetSounds(), VehicleSoundSet::kChannelShiftUp1));
    // A request during the shift is dropped.
    car_.ShiftGear(2);
    EXPECT_EQ(car_.GetPendingGear(), 1);
    // Neutral ends any shift at once.
    car_.ShiftGear(0);
    EXPECT_EQ(car_.GetShiftTimer(), 0.0f);
    EXPECT_EQ(car_.GetPendingGear(), 0);
    EXPECT_FALSE(car_.IsLaunchFromNeutral());

    // From 3 to 3: a downshift.
    car_.LaunchAtVelocity(Vec3(0.0f, 0.0f, -40.0f));
    ASSERT_EQ(car_.GetGear(), 3);
    car_.ShiftGear(3);
    EXPECT_EQ(car_.GetGear(), 0);
    EXPECT_EQ(car_.GetPendingGear(), 3);
    EXPECT_TRUE(ShiftRequested(car_.GetSounds(), VehicleSoundSet::kChannelShiftDown1));
    EXPECT_FLOAT_EQ(car_.GetShiftTimer(), 0.2f * 0.4f + 0.1f);

    // A blocked gearbox only forgets the launch.
    car_.ShiftGear(0);
    car_.ShiftGear(1);
    car_.SetGearChangeBlocked(true);
    car_.ShiftGear(0);
    EXPECT_FALSE(car_.IsLaunchFromNeutral());
    EXPECT_EQ(car_.GetPendingGear(), 1);
}

TEST_F(SimpleModelTest, StartingARunningComputerCarDoesNothing)
{
    SetUpCar();
    car_.SetEngineSpeed(0.6f);
    car_.StartEngine(false);
    EXPECT_EQ(car_.GetStarterTimer(), 0.0f);
    EXPECT_EQ(car_.GetEngineSpeed(), 0.6f);
    car_.SetEngineSpeed(0.0f);
    car_.StartEngine(true);
    EXPECT_EQ(car_.GetEngineSpeed(), car_.GetIdleEngineSpeed());
    car_.StopStarter();
    EXPECT_EQ(car_.GetEngineSpeed(), 0.0f);

    // The starter runs for its base time and lead (the random table is still zero), plays
    // its sound once when the lead is reached, and the engine catches at the end.
    car_.StartEngine(false);
    EXPECT_FLOAT_EQ(car_.GetStarterTimer(), 1.4f + 1.5f);
    Run(40);
    EXPECT_EQ(car_.GetEngineSpeed(), 0.0f);
    VehicleSoundSet::Request& starter = car_.GetSounds().requests[VehicleSoundSet::kChannelStarter];
    EXPECT_FALSE(starter.pending);
    Run(40);
    EXPECT_TRUE(starter.pending);
    starter.pending = 0;
    EXPECT_EQ(car_.GetEngineSpeed(), 0.0f);
    Run(40);
    EXPECT_EQ(car_.GetEngineSpeed(), car_.GetIdleEngineSpeed());
    EXPECT_FALSE(starter.pending);
}

TEST_F(SimpleModelTest, LaunchAtVelocityPicksTheLowestGearBelowTheTargetFraction)
{
    SetUpCar();
    car_.LaunchAtVelocity(Vec3());
    EXPECT_EQ(car_.GetGear(), 0);
    EXPECT_EQ(car_.GetEngineSpeed(), car_.GetIdleEngineSpeed());
    EXPECT_EQ(car_.GetAppliedGear(), -2);

    const float radius = car_.GetWheel(kWheelRearLeft).radius;
    for (float speed : {10.0f, 20.0f, 35.0f}) {
        SCOPED_TRACE(speed);
        car_.LaunchAtVelocity(Vec3(0.0f, 0.0f, -speed));
        const float limit = std::min(0.8f, 0.2f + 0.018f * speed) * car_.GetMaxEngineSpeed();
        int expected = 3;
        for (int g = 3; g >= 1; --g)
            if (car_.GetGearRatio(g) * speed / radius < limit)
                expected = g;
        EXPECT_EQ(car_.GetGear(), expected);
        EXPECT_NEAR(car_.GetEngineSpeed(), car_.GetGearRatio(expected) * speed / radius, 0.01f);
        EXPECT_NEAR(car_.GetWheel(0).spinSpeed, -speed / car_.GetWheel(0).radius, 1e-4f);
    }
}

TEST_F(SimpleModelTest, TheComputersPitLimiterWorksOnThePitLaneButNotInItsGarage)
{
    Vehicle& car = gDynMan.GetSlot(5).GetVehicle();
    car.SetController(kControllerComputer, false);
    VehicleParams params;
    VehicleSetup setup;
    testing_support::MakeTestCar(Folder(), params, setup);
    car.SetupSimpleModel(params, setup);
    const Vec3 spot(10.0f, 0.0f, 20.0f);
    Steward::SetSlotGarageSpot(5, spot, Vec3());
    car.PlaceAt(spot, Vec3());
    car.SetComputerPitLimiter(true);

    const struct {
        int32_t pitLaneState;
        float speed;
        bool on;
    } cases[] = {{1, 5.0f, false}, {2, 5.0f, true}, {4, 5.0f, true}, {3, 0.0f, false}, {3, 5.0f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pitLaneState);
        car.SetPitLaneState(c.pitLaneState);
        const float velocity[3] = {0.0f, 0.0f, -c.speed};
        car.SetVelocity(velocity);
        EXPECT_EQ(car.IsPitLimiterOn(), c.on);
    }
    car.SetComputerPitLimiter(false);
    EXPECT_FALSE(car.IsPitLimiterOn());
}

TEST_F(SimpleModelTest, BallastSitsOnThePenaltyBodyOrAtFortyCentimetres)
{
    SetPlatformFileSystemActive(1);
    const std::string plain = Folder() + "/plain.pm";
    const std::string penalty = Folder() + "/penalty.pm";
    std::ofstream(plain) << "[BODY]\nname=body\nmass=900\n\n[BODY]\nname=fl_wheel\nmass=20\npos=(0.8,0.3,-1.3)\n\n";
    std::ofstream(penalty) << "[BODY]\nname=body\nmass=900\n\n[BODY]\nname=penalty\nmass=1\npos=(0,0.25,0)\n\n";
    float unused = 1.0f;
    float height = 1.0f;
    car_.GetBallastHeight(plain.c_str(), unused, height);
    EXPECT_EQ(unused, 0.0f);
    EXPECT_EQ(height, 0.0f); // no ballast
    car_.SetHandicapWeight(20.0f);
    car_.GetBallastHeight(plain.c_str(), unused, height);
    EXPECT_FLOAT_EQ(height, 0.4f);
    car_.GetBallastHeight(penalty.c_str(), unused, height);
    EXPECT_FLOAT_EQ(height, 0.25f);
    car_.GetBallastHeight((Folder() + "/missing.pm").c_str(), unused, height);
    EXPECT_EQ(height, 0.0f);

    car_.GetWheel(0).localPosition.y = 0.33f;
    float mass = 0.0f;
    car_.GetUnsprungMass(plain.c_str(), mass, height);
    EXPECT_FLOAT_EQ(mass, 20.0f);
    EXPECT_FLOAT_EQ(height, 0.33f);
}

} // namespace

namespace {

// A car loaded from its definition file takes its wheel positions from the file's tracks
// and wheelbases, and its mass and fuel from the file's settings.
TEST_F(SimpleModelTest, ALoadedCarTakesItsWheelPositionsAndMassFromItsDefinition)
{
    SetPlatformFileSystemActive(1);
    WriteContentFile("GameData/Teams/Car/Car.car", "Description=\"Car\"\nHDVehicle=\"Car.hdc\"\n");
    WriteContentFile("GameData/Teams/Car/Car.hdc",
                     "[GENERAL]\nMass=800\nFuelRange=(0, 1, 101)\nFuelSetting=40\n"
                     "[SUSPENSION]\nAlignWheels=1\nFrontWheelTrack=1.5\nRearWheelTrack=1.4\n"
                     "LeftWheelBase=2.5\nRightWheelBase=2.5\n");
    ASSERT_EQ(RaceSetup::LoadVehicleList(), 1);
    Slot& slot = gDynMan.GetSlot(2);
    slot.SetVehicleByIndex(0);
    Vehicle& car = slot.GetVehicle();
    car.SetController(kControllerComputer, false);
    car.Load();

    const VehGraphics& graphics = car.GetGraphics();
    EXPECT_FLOAT_EQ(graphics.wheelPositions[kWheelFrontLeft][0], 0.75f);
    EXPECT_FLOAT_EQ(graphics.wheelPositions[kWheelFrontRight][0], -0.75f);
    EXPECT_FLOAT_EQ(graphics.wheelPositions[kWheelRearLeft][0], 0.7f);
    EXPECT_FLOAT_EQ(graphics.wheelPositions[kWheelRearRight][2] - graphics.wheelPositions[kWheelFrontRight][2], 2.5f);
    EXPECT_FLOAT_EQ(car.GetFuel(), 40.0f);
    EXPECT_FLOAT_EQ(car.GetMass(), 800.0f + 40.0f * 0.74f);
    EXPECT_TRUE(car.GetTorqueTable().Exists());

    car.Step(0.025f);
    EXPECT_FLOAT_EQ(car.GetStateTime(), 0.025f);
    EXPECT_TRUE(Finite(car.GetPosition()));
}

} // namespace
