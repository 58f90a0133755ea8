/*
 * Fills a vehicle motion model with round numbers, builds the binary frame and description records
 * from it, and reads single fields back by byte offset. FloatAt and IntAt decode the bytes, so the
 * tests fix the layout of the records as well as the values. The last test takes the description's
 * vehicle data from a loaded car file through the player's slot instead of from a hand-made entry.
 */
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/motion_records.h"
#include "support/ProgramState.h"

using namespace tarn;

namespace {
// Puts the value together from its lowest byte upwards, so the result does not depend on the byte
// order of the machine. The bits are copied with memcpy because the offset need not be aligned and
// a pointer cast would break the aliasing rules.
float FloatAt(const uint8_t* record, int offset)
{
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= uint32_t{record[offset + i]} << (8 * i);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Same byte order as FloatAt; the bytes 17, 0, 0, 0 give 17, and a set top bit gives a negative
// number.
int32_t IntAt(const uint8_t* record, int offset)
{
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= uint32_t{record[offset + i]} << (8 * i);
    return static_cast<int32_t>(bits);
}
} // namespace

// Slip is measured against the speed of the car, which is zero here while the wheel surface runs
// at 20 * 0.3 = 6 m/s. The builder has to give 0 instead of dividing by that speed.
TEST(MotionRecords, SlipIsZeroAtStandstill)
{
    HDVehicleMotion model;
    for (int w = 0; w < 4; ++w) {
        model.wheelRadius[w] = 0.3f;
        model.wheelSpin[w] = 20.0f; // spinning wheels on a car that does not move
        model.wheelHeading[w][0] = 1.0f;
    }
    uint8_t record[kMotionFrameSize];
    BuildMotionFrame(model, record);
    for (int w = 0; w < 4; ++w) {
        EXPECT_EQ(FloatAt(record, 36 + 4 * w), 0.0f);
        EXPECT_EQ(FloatAt(record, 52 + 4 * w), 0.0f);
    }
}

TEST(MotionRecords, FrameFieldsFromAMovingCar)
{
    HDVehicleMotion model;
    model.velocity[0] = 10.0f;
    model.engineSpeed = 1000.0f;     // above the limit
    model.engineSpeedLimit = 800.0f; // 7639 rpm
    model.engineTorque[0] = 100.0f;
    model.engineTorque[1] = 50.0f;
    model.gear = 3;
    for (int w = 0; w < 4; ++w) {
        model.wheelRadius[w] = 0.25f;
        model.wheelSpin[w] = -32.0f; // 8 m/s at the surface, either way round
        model.wheelHeading[w][1] = 1.0f;
    }
    model.bodyForce[0] = 2000.0f;
    model.inverseMass = 0.001f;
    uint8_t record[kMotionFrameSize];
    BuildMotionFrame(model, record);

    // The engine speed is first held to the limit of 800 rad/s; 800 * 9.549 = 7639.2, stored as a
    // whole number.
    EXPECT_EQ(IntAt(record, 0), 7639);
    // The two torque parts are added, 100 + 50, and the power at offset 4 uses this sum with the
    // rounded engine speed.
    EXPECT_FLOAT_EQ(FloatAt(record, 8), 150.0f);
    EXPECT_FLOAT_EQ(FloatAt(record, 4), 7639.0f * 150.0f / 9.549f);
    EXPECT_EQ(IntAt(record, 12), 3);
    // The slip ratio is the shortfall of the wheel surface against the car, (10 - 8) / 10 = 0.2.
    // The wheel points along y while the car moves along x, hence the slip angle of a quarter turn
    // below.
    EXPECT_FLOAT_EQ(FloatAt(record, 36), 0.2f);
    EXPECT_FLOAT_EQ(FloatAt(record, 52), static_cast<float>(M_PI / 2));
    // World x acceleration and velocity, in the car's frame with x negated.
    EXPECT_FLOAT_EQ(FloatAt(record, 100), -2.0f);
    EXPECT_FLOAT_EQ(FloatAt(record, 112), -10.0f);
}

TEST(MotionRecords, DescriptionCarriesTheEngineDigits)
{
    HDVehicleMotion model;
    model.engineSpeedLimit = 1000.0f;
    MotionVehicleEntry entry;
    entry.engine = "2.0 V6 24v";
    entry.horsepower = 200.0f;
    entry.modelId = 17;
    uint8_t record[kMotionDescriptionSize];
    BuildMotionDescription(model, entry, record);
    EXPECT_EQ(IntAt(record, 0), 9549);
    // 9167 is 96 percent of the 9549 rpm limit, without the fraction.
    EXPECT_EQ(IntAt(record, 4), 9167);
    // The digits of the engine text are joined in order and everything else is dropped: 2, 0, 6
    // and 24 give 20624.
    EXPECT_EQ(IntAt(record, 12), 20624);
    EXPECT_FLOAT_EQ(FloatAt(record, 16), 200.0f * 745.6999f);
    EXPECT_EQ(IntAt(record, 40), 17);
}

class PlayerVehicleEntryTest : public testing_support::ProgramTest {};

TEST_F(PlayerVehicleEntryTest, TheDescriptionCarriesThePlayersVehicleEntry)
{
    WriteContentFile("GameData/Teams/Test/Test.car", "Description=Test car\nEngine=\"3.0 V6\"\nHorsepower=300\n"
                                                     "Torque=250\nModel=\"Test\"\nModelID=17\n");
    RaceSetup::LoadVehicleList();
    ASSERT_EQ(RaceSetup::GetVehicleCount(), 1);

    uint8_t record[kMotionDescriptionSize];
    BuildMotionDescription(HDVehicleMotion{}, PlayerMotionVehicleEntry(), record);
    EXPECT_EQ(IntAt(record, 12), 0); // no player's slot yet: the entry stays zero
    EXPECT_EQ(IntAt(record, 40), 0);

    // The index refers to the loaded vehicle list, so the list must be read first. The entry is
    // found only once this slot has also been named as the player's.
    gDynMan.GetSlot(2).SetVehicleByIndex(0);
    gDynMan.SetPlayerVehicle(2);
    BuildMotionDescription(HDVehicleMotion{}, PlayerMotionVehicleEntry(), record);
    // "3.0 V6" gives the digits 3, 0 and 6.
    EXPECT_EQ(IntAt(record, 12), 306);
    EXPECT_FLOAT_EQ(FloatAt(record, 16), 300.0f * 745.6999f);
    EXPECT_FLOAT_EQ(FloatAt(record, 20), 250.0f);
    EXPECT_EQ(IntAt(record, 40), 17);
}
