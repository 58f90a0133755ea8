/*
 * Checks what a car exchanges with the rest of the program: the state it takes from the detailed
 * physics model, the messages it posts, the effects it derives, the states it receives and the
 * record it writes. Most tests set up a car in a slot, change the model record, the clock or the
 * car's own values, make one call and read the result back. The model record, the clock and the
 * outgoing pool are shared by the whole program, so the model is reset around each test and the
 * clock is set before each timed call.
 */
#include <cmath>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/vehicle_local.h"
#include "Framework/LittleEndian.h"
#include "support/ProgramState.h"
#include "support/SimpleCar.h"

using namespace tarn;
using testing_support::ProgramTest;

namespace {

class VehicleExchangeTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        HDVehicle::Reset();
    }

    // The model record may still point at chassis_, a member of this fixture, so it is reset
    // before the fixture goes away.
    void TearDown() override
    {
        HDVehicle::Reset();
        ProgramTest::TearDown();
    }

    // Gives the slot's car a simple model from the test definition. The reference stays usable
    // after the call because the car lives in the global slot.
    Vehicle& SetUpCar(int slot = 0)
    {
        Vehicle& car = gDynMan.GetSlot(slot).GetVehicle();
        VehicleParams params;
        VehicleSetup setup;
        testing_support::MakeTestCar(root_.string(), params, setup);
        car.SetupSimpleModel(params, setup);
        return car;
    }

    // Counts the messages of one kind by reading copies, so the pool keeps them and a later call
    // counts them again unless it is cleared. With several matches, length is that of the last;
    // with none it is left untouched.
    static int Sent(int family, int type, int* length = nullptr)
    {
        int n = 0;
        MessagePool& pool = OutgoingMessages();
        // Starts from the first message, wherever an earlier reading stopped.
        pool.Rewind();
        NetMessage message;
        while (pool.NextCopy(message))
            if (message.GetFamily() == family && message.GetType() == type) {
                ++n;
                if (length)
                    *length = message.GetPayloadLength();
            }
        return n;
    }

    // Stands in the model record by pointer, so it has to live as long as the record refers to it.
    PModel::Body chassis_;
};

TEST_F(VehicleExchangeTest, TheRunTimeCarMirrorsTheDetailedModel)
{
    Vehicle& car = SetUpCar();
    car.SetHandicapWeight(50.0f);
    HDVehicle::Record& model = HDVehicle::Get();
    chassis_.position = Vec3d(10.0, 1.0, 20.0);
    chassis_.orientation = Matrix33d::FromEuler(0.0, 0.5, 0.0);
    chassis_.velocity = Vec3d(3.0, 0.0, 4.0);
    chassis_.angularVelocity = Vec3d(0.0, 1.0, 0.0);
    chassis_.force = Vec3d(100.0, 0.0, 0.0);
    chassis_.inverseMass = 0.001;
    model.chassis = &chassis_;
    // The offset is in the chassis frame. The car's position is the chassis position plus this
    // offset turned by the orientation, which is why the yaw above is not zero.
    model.referenceOffset = Vec3d(0.0, -0.3, -2.0);
    model.fuel = 30.0;
    // Spins of -10, -20, -30 and -40 let each wheel be told apart. The driven spin is the mean of
    // the rear two, (-30 - 40) / 2 = -35.
    for (int w = 0; w < 4; ++w)
        model.wheels[w].spinRate = -10.0 * (w + 1);

    car.CopyFromDetailedModel();
    const Vec3d expected = chassis_.position + chassis_.orientation.Transform(model.referenceOffset);
    EXPECT_FLOAT_EQ(car.GetPosition().x, static_cast<float>(expected.x));
    EXPECT_FLOAT_EQ(car.GetPosition().y, static_cast<float>(expected.y));
    EXPECT_FLOAT_EQ(car.GetPosition().z, static_cast<float>(expected.z));
    EXPECT_NEAR(car.GetAngles().y, 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(car.GetVelocity().z, 4.0f);
    EXPECT_NEAR(car.GetAngularVelocity().y, 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(car.GetWheel(2).spinSpeed, -30.0f);
    EXPECT_FLOAT_EQ(car.GetWheelSpin(3), -40.0f);
    EXPECT_FLOAT_EQ(car.GetDrivenWheelSpin(), -35.0f); // rear drive
    EXPECT_FLOAT_EQ(car.GetFuel(), 30.0f);
    EXPECT_FLOAT_EQ(car.GetMass(), car.GetHandicapWeight() + car.GetBaseMass() + 30.0f * 0.74f);
    // Force times inverse mass of the chassis: 100 x 0.001 = 0.1. The car's own mass plays no part
    // in it.
    EXPECT_FLOAT_EQ(car.GetAcceleration().x, 0.1f);

    // The engine speed as the model runs it, limited to the top of its torque table.
    model.torqueTop = 900.0;
    const struct {
        double model;
        float shown;
    } speeds[] = {{120.0, 120.0f}, {1500.0, 900.0f}, {-5.0, 0.0f}};
    // The speed is held between 0 and the table's top: 120 passes, 1500 becomes 900 and -5 becomes
    // 0.
    for (const auto& c : speeds) {
        model.engineSpeed = c.model;
        car.CopyFromDetailedModel();
        EXPECT_FLOAT_EQ(car.GetEngineSpeed(), c.shown) << c.model;
    }
}

TEST_F(VehicleExchangeTest, AnEngineOutOfLifeStartsTheFirstFailureOnceAndForcesItsEffects)
{
    Vehicle& car = SetUpCar();
    HDVehicle::Get().chassis = &chassis_;
    HDVehicle::Record& engine = HDVehicle::Get();
    // Life is left, so the copy must leave both the timer and the overrides alone.
    engine.engineLife = 3600.0;
    car.SetFailureTimer(0, 5.0f);
    car.CopyFromDetailedModel();
    EXPECT_EQ(car.GetFailureTimer(0), 5.0f);
    EXPECT_EQ(car.GetEffectOverrides()[0], Vehicle::kNoEffectOverride);

    engine.engineLife = 0.0;
    engine.failureEffects[0] = 0.1f;
    engine.failureEffects[1] = 0.2f;
    engine.failureEffects[2] = 0.3f;
    car.CopyFromDetailedModel();
    // The copy turns the running timer of 5 into -1, which marks the failure as begun.
    EXPECT_EQ(car.GetFailureTimer(0), -1.0f);
    EXPECT_EQ(car.GetEffectOverrides()[2], 0.3f);
    // A timer already below zero is not set again, so repeated copies do not restart a failure
    // that has moved on.
    car.SetFailureTimer(0, -3.0f);
    car.CopyFromDetailedModel();
    EXPECT_EQ(car.GetFailureTimer(0), -3.0f);
}

TEST_F(VehicleExchangeTest, ACarWithoutMassGetsNoInverseMass)
{
    // The car is used without SetUpCar, so its mass stays 0, and the inverse must be 0 too instead
    // of the infinity of 1 / 0.
    Vehicle& car = gDynMan.GetSlot(0).GetVehicle();
    HDVehicle::Get().chassis = &chassis_;
    car.CopyFromDetailedModel();
    EXPECT_EQ(car.GetMass(), 0.0f);
    EXPECT_EQ(car.GetInverseMass(), 0.0f);
}

TEST_F(VehicleExchangeTest, TheVisualStatusGoesOutOnChangeAtMostEightTimesASecondAndEveryFourSeconds)
{
    Vehicle& car = SetUpCar(4);
    // A send needs either a change and more than 1/8 s since the last, or more than 4 s of
    // silence. The change at 4.1 comes 0.09 s after the send at 4.01 and waits until 4.14; the one
    // at 5.0 goes at once, and 9.01 is again over 4 s later.
    const struct {
        double now;
        int byte;      // -1 leaves the status as it is
        int sent;      // messages sent by this call
        int length;
    } calls[] = {
        {0.1, -1, 0, 0},  {0.2, -1, 0, 0}, {4.0, -1, 0, 0},  {4.01, -1, 1, 6}, {4.1, 6, 0, 0},
        {4.14, -1, 1, 18}, {5.0, 3, 1, 18}, {6.0, -1, 0, 0}, {9.01, -1, 1, 18},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.now);
        // Clears the pool so that each count belongs to this call; the changes made to the car do
        // carry over from call to call.
        OutgoingMessages().Clear();
        gVidMan.ResetClock(c.now);
        // Byte 6 carries the body values, byte 3 (the word's top byte) wheel 0's display.
        if (c.byte == 6)
            car.GetGraphics().bodyValues[0] = 1.0f;
        else if (c.byte == 3)
            car.GetGraphics().wheels[0].vehicleValues[0] = 1.0f;
        car.SendVisualStatus();
        int length = 0;
        EXPECT_EQ(Sent(kFamilyVehicleEvent, 2, &length), c.sent);
        if (c.sent) {
            EXPECT_EQ(length, c.length);
        }
    }
}

TEST_F(VehicleExchangeTest, BackfiresAreRateLimited)
{
    Vehicle& car = SetUpCar();
    SpecialFX::arcadeMultipliers[SpecialFX::kBackfire] = 2.0f; // at most one per 2.25 s
    int total = 0;
    // Counting from 0, 1.0 is too soon and 2.5 passes; 3.0 is only 0.5 s later, and 5.0 is 2.5 s
    // after the last one posted.
    for (double now : {1.0, 2.5, 3.0, 5.0, 5.3}) {
        gVidMan.ResetClock(now);
        car.PostBackfireEvent();
        // The pool is not cleared in the loop, so the last count is the total.
        total = Sent(kFamilyVehicleEvent, 0);
    }
    EXPECT_EQ(total, 2); // at 2.5 and 5.0 (5.3 is too soon after it)
    EXPECT_FLOAT_EQ(car.GetLastBackfireTime(), 5.0f);
}

TEST_F(VehicleExchangeTest, EngineEffectsTakeTheOverridesOrTheEngineLevel)
{
    Vehicle& car = SetUpCar();
    car.SetEffectOverride(0, 0.2f);
    car.SetControls(1.0f, 0.0f, 0.0f);
    car.SetEngineSpeed(car.GetMaxEngineSpeed());
    car.UpdateEngineEffects();
    // The pointer looks into the car's graphics, so it also shows the levels of the second update.
    const float* levels = car.GetGraphics().engineEffects;
    EXPECT_FLOAT_EQ(levels[0], 0.2f);
    EXPECT_FLOAT_EQ(levels[1], 0.5f);
    EXPECT_FLOAT_EQ(levels[2], 0.5f);
    // The level depends on the speed relative to the maximum; a maximum of 0 must give 0 and not a
    // division by zero.
    car.SetMaxEngineSpeed(0.0f);
    car.UpdateEngineEffects();
    EXPECT_EQ(levels[1], 0.0f);
}

TEST_F(VehicleExchangeTest, DamageSmokeNeverDividesByZero)
{
    Vehicle& car = SetUpCar();
    car.SetAccumulatedDamage(5.0f);
    car.GetDamageData().engine = 0.0f;
    car.UpdateDamageSmoke();
    EXPECT_EQ(car.engineFx.whiteSmoke.amount, 0.0f);
    EXPECT_EQ(car.engineFx.blackSmoke.amount, 0.0f);
    EXPECT_EQ(car.engineFx.flames.amount, 0.0f);

    car.GetDamageData().engine = 4.0f; // c = 5 / 4
    // At c = 1.25 the starts of the white smoke and the flames are passed, while that of the black
    // smoke, 2, is not, so the black smoke stays at 0.
    SpecialFX::arcadeMultipliers[SpecialFX::kEngineWhiteSmokeStart] = 1.0f;
    SpecialFX::arcadeMultipliers[SpecialFX::kEngineBlackSmokeStart] = 2.0f;
    SpecialFX::arcadeMultipliers[SpecialFX::kEngineFlamesStart] = 0.5f;
    car.SetAccumulatedDamage(5.0f);
    car.UpdateDamageSmoke();
    EXPECT_EQ(car.engineFx.whiteSmoke.amount, 1.0f);
    EXPECT_EQ(car.engineFx.blackSmoke.amount, 0.0f);
    EXPECT_EQ(car.engineFx.flames.amount, 1.0f); // (1.25 - 0.5) / 0.5, limited to 1
    EXPECT_TRUE(car.GetSounds().requests[61].pending);
}

TEST_F(VehicleExchangeTest, PackedDirectionsClampAndRound)
{
    PackedDirection d;
    // Components are held to -1..1 before scaling by 127, so -2 gives -127. The 0.5 becomes 63.5
    // and rounds to 64.
    d.Set(Vec3(1.5f, -2.0f, 0.5f));
    EXPECT_EQ(d.x, 127);
    EXPECT_EQ(d.y, -127);
    EXPECT_EQ(d.z, 64);
}

TEST_F(VehicleExchangeTest, WheelEffectsRiseByTheirRates)
{
    Vehicle& car = SetUpCar();
    gVidMan.SetFrameTimeStep(0.01);
    VehGraphics::WheelEffect record;
    // Starts the record from a target of 0, so the rises below are counted from nothing.
    car.SmoothWheelEffect(record, 0.0f);
    // With a step of 0.01 s the first level rises by 1 a second and the second by 4, and the mixed
    // one is their mean. After three calls they are 0.03, 0.12 and 0.075.
    for (int call = 1; call <= 3; ++call) {
        car.SmoothWheelEffect(record, 1.0f);
        EXPECT_NEAR(record.first, 0.01f * call, 1e-6f);
        EXPECT_NEAR(record.second, 0.04f * call, 1e-6f);
        EXPECT_NEAR(record.mixed, 0.025f * call, 1e-6f);
        EXPECT_EQ(record.fourth, record.second);
    }
}

TEST_F(VehicleExchangeTest, ReceivedStatesSetWhatTheyCarry)
{
    Vehicle& car = SetUpCar();
    // A quarter turn about y whose third column is world +x, so a world velocity of 10 along x
    // becomes 10 along the car's own z.
    const float turned[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    car.SetMotionState(Vec3(1, 2, 3), Vec3(0, 1.5707964f, 0), turned, Vec3(10, 0, 0), Vec3(), Vec3(0, 0, 2), 3);
    EXPECT_NEAR(car.GetLocalVelocity().z, 10.0f, 1e-5f);
    const Vec3 local = car.GetLocalVelocity();
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // This state carries no position and does not recompute the local velocity: both keep the
    // values of the earlier call, although the world velocity and the orientation have changed.
    car.SetDrivingState(identity, Vec3(0, 0, 2), Vec3(0, 0, -20), 500.0f, 2);
    EXPECT_EQ(car.GetLocalVelocity(), local);
    EXPECT_EQ(car.GetVelocity(), Vec3(0, 0, -20));
    EXPECT_EQ(car.GetLocalAcceleration(), Vec3(0, 0, 2));
    EXPECT_EQ(car.GetGear(), 2);
    EXPECT_EQ(car.GetPosition(), Vec3(1, 2, 3));
}

TEST_F(VehicleExchangeTest, TheHeadShakeRelaxesAtStandstill)
{
    Vehicle& car = SetUpCar();
    gVidMan.SetFrameTimeStep(0.01);
    car.GetGraphics().headShake = 0.2f;
    car.UpdateHeadShake();
    // One step takes off 8 x 0.01 of the shake, so 0.2 falls to 0.184.
    EXPECT_FLOAT_EQ(car.GetGraphics().headShake, 0.2f - 0.2f * 8.0f * 0.01f);
}

TEST_F(VehicleExchangeTest, TheRemoteRideHeightStaysNearTheSetUpValue)
{
    Vehicle& car = SetUpCar();
    ASSERT_TRUE(testing_support::LoadPlaneHat(root_.string(), 100.0));
    car.SetRideReference(0.3f);
    car.SetRemoteRideHeight(Vec3(0.0f, 1.0f, 0.0f));
    // The height of 1 is held to 0.1 above the set-up value, then averaged with it: (0.3 + 0.4) /
    // 2 = 0.35.
    EXPECT_FLOAT_EQ(car.GetCurrentRideReference(), (0.3f + 0.4f) / 2.0f);
    car.SetRemoteRideHeight(Vec3(0.0f, 0.25f, 0.0f));
    // A height of 0.25 lies within the limit and is used as it is. The mean is taken with the
    // set-up 0.3 and not with the previous 0.35, so errors do not build up.
    EXPECT_FLOAT_EQ(car.GetCurrentRideReference(), (0.3f + 0.25f) / 2.0f);
    car.SetRemoteRideHeight(Vec3(500.0f, 1.0f, 500.0f)); // no surface there
    EXPECT_FLOAT_EQ(car.GetCurrentRideReference(), (0.3f + 0.25f) / 2.0f);
}

TEST_F(VehicleExchangeTest, TheSnapshotHoldsEachFieldAtItsOffset)
{
    Vehicle& car = SetUpCar();
    car.SetFuel(12.5f);
    car.GetDamageData().engine = 7.0f;
    car.SetDamageState(2);
    car.SetEffectOverride(1, 0.75f);
    car.SetFailureTimer(3, 9.0f);
    car.GetWheel(0).gripLevel = 0.8f;
    car.GetWheel(0).flat = true;
    car.SetTireCompounds(-1, -1, false);
    const float v[3] = {1.0f, 2.0f, 3.0f};
    car.SetVelocity(v);

    uint8_t snapshot[Vehicle::kSnapshotSize];
    car.WriteSnapshot(snapshot);
    uint8_t damage[VehicleDamageParams::kBlockSize];
    car.GetDamageData().WriteBlock(damage);
    EXPECT_EQ(le::GetFloat(snapshot + 0), car.GetFuel());
    EXPECT_EQ(std::memcmp(snapshot + 4, damage, sizeof damage), 0);
    // The block starts at 4 and the engine value is 12 bytes into it, so it is at offset 16 of the
    // record.
    EXPECT_EQ(le::GetFloat(snapshot + 4 + 12), 7.0f); // the engine value of the damage block
    EXPECT_EQ(le::GetInt32(snapshot + 944), 2);
    // Index 1 of the overrides is at 956, so with 4-byte floats index 0 is at 952. In the same way
    // timer 3 at 984 puts timer 0 at 972.
    EXPECT_EQ(le::GetFloat(snapshot + 956), 0.75f);
    EXPECT_EQ(le::GetFloat(snapshot + 984), 9.0f);
    EXPECT_EQ(le::GetFloat(snapshot + 988), 0.8f);
    EXPECT_EQ(snapshot[992], 1);
    EXPECT_EQ(le::GetInt32(snapshot + 1116), car.GetTyreCompound());
    EXPECT_EQ(le::GetFloat(snapshot + 1144), 1.0f);
    EXPECT_EQ(le::GetFloat(snapshot + 1152), 3.0f);
    // The last float begins at 1184 and ends at 1188, the full size of the record.
    EXPECT_EQ(le::GetFloat(snapshot + 1184), car.GetRevLimitCut());
}

} // namespace
