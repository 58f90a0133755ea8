/*
 * Checks how a car's state passes between a Vehicle and the static HDVehicle when its controller
 * changes, and how SetPasses turns a pass count into step lengths. The hand-over tests prepare one
 * side, set the game state, call SetController and read the other side. State goes to HDVehicle
 * when the local player takes the car with the game running and the hand-over flag set; tyre wear
 * comes back when the player gives it up, with or without that flag. HDVehicle is shared, so it is
 * reset around each test and between cases that write to it.
 */
#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/World/dynman.h"
#include "support/ProgramState.h"
#include "support/SyntheticTrack.h"

using namespace tarn;
using testing_support::ProgramTest;

namespace {

class VehicleHandOverTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        HDVehicle::Reset();
    }

    void TearDown() override
    {
        HDVehicle::Reset();
        ProgramTest::TearDown();
    }

    // A worn computer car: 42 l, the rear left tyre flat at 0.8 grip, pit limiter on.
    Vehicle& WornComputerCar()
    {
        Vehicle& car = gDynMan.GetSlot(3).GetVehicle();
        // The controller is set before the wear. If an earlier case left this car with the player,
        // the change brings HDVehicle's wheels back and would overwrite values set sooner.
        car.SetController(kControllerComputer, false);
        car.SetFuel(42.0f);
        car.GetWheel(2).gripLevel = 0.8f;
        car.GetWheel(2).flat = true;
        car.SetPitLaneState(2);
        car.SetComputerPitLimiter(true);
        const float velocity[3] = {1.0f, 0.0f, -30.0f};
        car.SetVelocity(velocity);
        return car;
    }
};

TEST_F(VehicleHandOverTest, ThePlayerTakingTheCarInARaceGetsItsState)
{
    gGame.SetState(kStateRunning);
    Vehicle& car = WornComputerCar();
    car.SetController(kControllerLocalPlayer, true);

    EXPECT_EQ(car.GetController(), kControllerLocalPlayer);
    EXPECT_EQ(HDVehicle::GetFuel(), 42.0f);
    EXPECT_EQ(HDVehicle::GetWheel(2).treadRemaining, 0.8f);
    EXPECT_TRUE(HDVehicle::GetWheel(2).IsFlat());
    // Wheel 0 was never damaged, so this shows that the wheels are handed over one by one under
    // the same index.
    EXPECT_FALSE(HDVehicle::GetWheel(0).IsFlat());
    EXPECT_TRUE(HDVehicle::GetPitLimiter());
    EXPECT_EQ(HDVehicle::GetMotion().velocity[2], -30.0f);
}

TEST_F(VehicleHandOverTest, NoStateGoesToTheDetailedModelOutsideARunningHandOver)
{
    // Each case meets just one of the two conditions, the running state or the hand-over flag, and
    // neither is enough alone.
    const struct {
        const char* name;
        int32_t state;
        bool handOver;
    } cases[] = {
        {"loading", kStateLoading, true},
        {"filling the slots", kStateRunning, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HDVehicle::Reset();
        gGame.SetState(c.state);
        Vehicle& car = WornComputerCar();
        car.SetController(kControllerLocalPlayer, c.handOver);
        EXPECT_EQ(car.GetController(), kControllerLocalPlayer);
        EXPECT_EQ(HDVehicle::GetFuel(), 0.0f);
        EXPECT_FALSE(HDVehicle::GetWheel(2).IsFlat());
        EXPECT_FALSE(HDVehicle::GetPitLimiter());
    }
}

TEST_F(VehicleHandOverTest, GivingUpThePlayersCarBringsItsWearBackWhateverTheCaller)
{
    const struct {
        const char* name;
        int32_t controller;
        bool handOver;
    } cases[] = {
        {"to the computer in a race", kControllerComputer, true},
        {"to the computer without hand-over", kControllerComputer, false},
        {"released", kControllerNone, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gGame.SetState(kStateRunning);
        Vehicle& car = gDynMan.GetSlot(0).GetVehicle();
        // Taken without hand-over, so the car's own state does not go to HDVehicle before the wear
        // is set there.
        car.SetController(kControllerLocalPlayer, false);
        // The same car serves each case, so a flat tyre brought back by the last one must be
        // cleared or it would hide a failed copy.
        car.GetWheel(1) = VehicleWheel{};
        // 0.6875 is 11/16, exact in binary, so the equality check below holds whatever the
        // floating-point width.
        HDVehicle::GetWheel(1).treadRemaining = 0.6875;
        HDVehicle::GetWheel(1).SetFlat(true);

        car.SetController(c.controller, c.handOver);
        EXPECT_EQ(car.GetController(), c.controller);
        EXPECT_EQ(car.GetWheel(1).gripLevel, 0.6875f);
        EXPECT_TRUE(car.GetWheel(1).flat);
        EXPECT_EQ(car.GetWheel(0).gripLevel, 1.0f);
        HDVehicle::Reset();
    }
}

TEST_F(VehicleHandOverTest, CarsThatAreNotThePlayersLeaveTheDetailedModelAlone)
{
    gGame.SetState(kStateRunning);
    // The flat tyre is a marker: it would appear on the car if a controller change copied wear
    // back.
    HDVehicle::GetWheel(0).SetFlat(true);
    Vehicle& car = gDynMan.GetSlot(4).GetVehicle();
    for (int32_t controller : {kControllerGhost, kControllerComputer, kControllerRemote, kControllerNone}) {
        SCOPED_TRACE(controller);
        car.SetController(controller, true);
        EXPECT_EQ(car.GetController(), controller);
        EXPECT_FALSE(car.GetWheel(0).flat);
    }
}

TEST(VehiclePasses, MinimumPassesAreClampedAndSetThePassLengths)
{
    const struct {
        int32_t minPasses;
        int32_t passes;
        float passLength;
        float fastPassLength;
    } cases[] = {
        {0, 1, 0.025f, 0.0125f},
        {-5, 1, 0.025f, 0.0125f},
        {4, 4, 1.0f / 160.0f, 1.0f / 200.0f},
        {64, 64, 1.0f / 2560.0f, 1.0f / 2600.0f},
        {100, 64, 1.0f / 2560.0f, 1.0f / 2600.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minPasses);
        Vehicle car;
        car.SetPasses(c.minPasses, 3.0f);
        EXPECT_EQ(car.GetMinPassesPerTick(), c.passes);
        EXPECT_FLOAT_EQ(car.GetPassLength(), c.passLength);
        EXPECT_FLOAT_EQ(car.GetFastPassLength(), c.fastPassLength);
        EXPECT_FLOAT_EQ(car.GetRotationThresholdSquared(), 9.0f);
    }
}

} // namespace
