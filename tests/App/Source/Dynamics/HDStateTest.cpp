// The detailed car's saved-game record: where each value lies, that a freshly loaded car
// given the record writes the same bytes back, and that a record a car cannot hold changes
// nothing.
#include <cmath>
#include <cstring>
#include <limits>

#include "App/Source/Dynamics/hdstate.h"
#include "Framework/LittleEndian.h"
#include "HDVehicleFixture.h"

using namespace tarn;

namespace {

using S = HDVehicleState;

// Supplies the worn car from which the tests take their record. GetState writes that car into the
// bytes; Reset and a second load then give a fresh car for SetState to fill. The wear has to
// differ from a fresh load, or a field that was never restored would go unnoticed.
class HDStateTest : public HDVehicleTest {
protected:
    // A loaded car whose running state differs from a fresh load's in every saved field.
    void LoadWornCar()
    {
        // The load comes first because it sets up the running state that the lines below then
        // change.
        LoadFourCornerCarAt(0.3);
        HDVehicle::Record& v = HDVehicle::Get();
        HDVehicle::SetFrontWing(2.0);
        HDVehicle::SetRearWing(3.0);
        HDVehicle::SetRadiator(1.0);
        // Changed relative to the loaded value, as is the grip below, so both differ from a fresh
        // car whatever the car's data holds.
        v.diffuserBase.value += 0.125;
        v.engineLife = 5000.0;
        v.ignition = 1;
        v.failureEffects[0] = 0.25;
        v.failureEffects[2] = 0.5;
        v.pitLimiter = 1;
        v.starterTimer = 0.75f;
        v.clutchWear = 0.5;
        v.oilTemperature = 380.0;
        v.oilReading = 381.0;
        v.waterTemperature = 360.0;
        v.waterReading = 361.0;
        v.selectedGear = 2;
        v.fuel = 33.5;
        v.stateFlag = 1;
        v.pitPhase = 3;
        v.pitLaneFlags[1] = 1;
        v.shiftLatch = 7;
        v.neutralLatch = 1;
        v.reverseTimer = 0.5f;
        v.smoothedSteering = 0.25;
        v.entryCurve.start[0] = 12.0f;
        v.entryCurve.parameter = 0.5f;
        v.exitCurve.endTangent[2] = -4.0f;
        v.speedLimiterTimer = 0.125f;
        v.revLimitTimer = 0.0625f;
        // The thickness and middle tread temperature vary by corner, so a record with its corners
        // swapped cannot pass: corner 2 has 0.022 and corner 1 has 351.
        for (int c = 0; c < 4; ++c) {
            HDWheel& w = v.wheels[c];
            w.discThickness = 0.02 + 0.001 * c;
            w.treadRemaining = 0.9;
            w.treadTemperature[1] = 350.0 + c;
            w.pressure = 170.0;
            w.dryLatGrip *= 0.95;
        }
        v.wheels[1].flat = 1;
    }
};

TEST_F(HDStateTest, TheRecordHoldsEveryValueAtItsOffset)
{
    LoadWornCar();
    const HDVehicle::Record& v = HDVehicle::Get();
    S state;
    // Fills the record with a value that is not 0 first, so that bytes GetState leaves alone show
    // up, above all the last four, which must be written as 0.
    std::memset(state.bytes, 0xEE, sizeof state.bytes);
    HDVehicle::GetState(state);
    const uint8_t* b = state.bytes;
    struct DoubleAt {
        int offset;
        double value;
    };
    // The corners start at 152 and take 144 bytes each: 152, 296, 440 and 584, ending at 728. Sums
    // such as 296 + 56 name a corner and a place within it, here the middle tread temperature of
    // corner 1, 350 + 1 = 351.
    const DoubleAt doubles[] = {{0, 2.0},
                                {8, 3.0},
                                {16, 1.0},
                                {24, v.diffuserBase.value},
                                {32, 5000.0},
                                {48, 0.25},
                                {56, 0.0},
                                {64, 0.5},
                                {88, 0.5},
                                {96, 380.0},
                                {104, 381.0},
                                {112, 360.0},
                                {120, 361.0},
                                {136, 33.5},
                                {152 + 40, 0.9},
                                {296 + 56, 351.0},
                                {440 + 0, 0.022},
                                {584 + 32, 170.0},
                                {296 + 104, v.wheels[1].dryLatGrip}};
    for (const DoubleAt& d : doubles)
        EXPECT_EQ(le::GetDouble(b + d.offset), d.value) << d.offset;
    EXPECT_EQ(b[40], 1);
    EXPECT_EQ(b[72], 1);
    EXPECT_EQ(le::GetFloat(b + 76), 0.75f);
    // The lead is narrowed to a float in the record, so the expected value is narrowed the same
    // way before the exact comparison.
    EXPECT_EQ(le::GetFloat(b + 80), static_cast<float>(v.starterLead));
    EXPECT_EQ(le::GetInt32(b + 128), 2);
    EXPECT_EQ(le::GetInt32(b + 144), v.brakeBiasIndex);
    EXPECT_EQ(le::GetInt32(b + 296 + 72), 1); // the flat flag as a word
    EXPECT_EQ(le::GetInt32(b + 152 + 72), 0);
    EXPECT_EQ(le::GetInt32(b + 728), v.frontCompound);
    EXPECT_EQ(le::GetInt32(b + 732), v.rearCompound);
    EXPECT_EQ(b[736], 1);
    EXPECT_EQ(le::GetInt32(b + 740), 3);
    EXPECT_EQ(b[745], 1);
    EXPECT_EQ(le::GetInt32(b + 748), 7); // the shift latch, first of the controls' words
    EXPECT_EQ(le::GetFloat(b + 892), 0.125f);
    EXPECT_EQ(le::GetFloat(b + 896), 0.0625f);
    for (int i = 900; i < 904; ++i)
        EXPECT_EQ(b[i], 0) << i;
}

TEST_F(HDStateTest, AFreshCarGivenTheRecordWritesTheSameBytes)
{
    LoadWornCar();
    S saved;
    HDVehicle::GetState(saved);

    HDVehicle::Reset();
    LoadFourCornerCarAt(0.3);
    S fresh;
    HDVehicle::GetState(fresh);
    // Proves that the fresh car really differs from the saved one; otherwise the byte comparison
    // below would pass even if SetState did nothing.
    EXPECT_NE(std::memcmp(saved.bytes, fresh.bytes, S::kSize), 0);
    ASSERT_TRUE(HDVehicle::SetState(saved));
    S restored;
    HDVehicle::GetState(restored);
    // Compares byte by byte and stops at the first difference, so the failure names the offset and
    // with it the field.
    for (int i = 0; i < S::kSize; ++i)
        ASSERT_EQ(restored.bytes[i], saved.bytes[i]) << "byte " << i;
    // The gear comes back through a gear request, which starts a shift to it.
    EXPECT_EQ(HDVehicle::Get().selectedGear, 2);
    EXPECT_EQ(HDVehicle::Get().gear, 0);
}

TEST_F(HDStateTest, ADetachedWheelComesOffAgainAfterTheCornersAreRestored)
{
    LoadWornCar();
    // Detached through the call and not by setting the flag, so the saved car is in the state that
    // a real loss leaves. The flag lands in corner 2 at 440 + 136 = 576.
    HDVehicle::DetachWheel(2);
    S saved;
    HDVehicle::GetState(saved);
    EXPECT_EQ(saved.bytes[440 + 136], 1);

    HDVehicle::Reset();
    LoadFourCornerCarAt(0.3);
    ASSERT_TRUE(HDVehicle::SetState(saved));
    const HDVehicle::Record& v = HDVehicle::Get();
    EXPECT_EQ(v.wheels[2].detached, 1);
    EXPECT_EQ(v.wheels[2].suspensionBroken, 1); // DetachWheel ran, not only the flag
    EXPECT_EQ(v.wheels[0].detached, 0);
}

// Edits the saved bytes so that the engine has no life left, then restores them. The torque table
// is not part of what the test changes, so the zeroes it finds come from SetState acting on the
// engine life.
TEST_F(HDStateTest, ASpentEngineLosesItsFullThrottleTorque)
{
    LoadWornCar();
    S saved;
    HDVehicle::GetState(saved);
    le::PutDouble(saved.bytes + S::kEngineLife, 0.0);

    HDVehicle::Reset();
    LoadFourCornerCarAt(0.3);
    const TorqueTable& table = HDVehicle::Get().torqueTable;
    // An empty table would let the loop below pass without checking a single entry.
    ASSERT_GT(table.GetCount(), 0);
    ASSERT_TRUE(HDVehicle::SetState(saved));
    for (int32_t i = 0; i < table.GetCount(); ++i)
        EXPECT_EQ(table[i].extra, 0.0f) << i;
}

// Spoils one value at a time in a copy of a good record and gives it to a fresh car. The rest of
// the record still describes the worn car, so a SetState that applied some fields before finding
// the bad one would leave a difference in the bytes.
TEST_F(HDStateTest, ARecordTheCarCannotHoldChangesNothing)
{
    LoadWornCar();
    S good;
    HDVehicle::GetState(good);
    struct Case {
        const char* what;
        void (*spoil)(uint8_t*);
    };
    // The cases reach each part of the record: general fields, a corner (440 + 16), a timer and
    // the controls' words (760). They cover values that are not finite, indexes out of range, and
    // finite numbers beyond physical sense, such as a tread at -20 on a scale where a cold car
    // reads 293.16.
    const Case cases[] = {
        {"fuel", [](uint8_t* b) { le::PutDouble(b + S::kFuel, std::numeric_limits<double>::quiet_NaN()); }},
        {"corner", [](uint8_t* b) { le::PutDouble(b + 440 + 16, std::numeric_limits<double>::infinity()); }},
        {"timer", [](uint8_t* b) { le::PutFloat(b + S::kRevLimitTimer, std::numeric_limits<float>::quiet_NaN()); }},
        {"control", [](uint8_t* b) { le::PutFloat(b + 760, std::numeric_limits<float>::infinity()); }},
        {"gear", [](uint8_t* b) { le::PutInt32(b + S::kSelectedGear, 99); }},
        {"reverse", [](uint8_t* b) { le::PutInt32(b + S::kSelectedGear, -2); }},
        {"compound", [](uint8_t* b) { le::PutInt32(b + S::kFrontCompound, 1000); }},
        // Finite, but no car's: the tyre model's next step would make them NaN.
        {"tread temperature", [](uint8_t* b) { le::PutDouble(b + 584 + S::kTreadTemperatures, -1e236); }},
        {"cold tread", [](uint8_t* b) { le::PutDouble(b + 152 + S::kTreadTemperatures + 8, -20.0); }},
        {"pressure", [](uint8_t* b) { le::PutDouble(b + 296 + S::kPressure, 1e300); }},
        {"oil", [](uint8_t* b) { le::PutDouble(b + S::kOilTemperature, -1.0); }},
    };
    for (const Case& c : cases) {
        HDVehicle::Reset();
        LoadFourCornerCarAt(0.3);
        S before;
        HDVehicle::GetState(before);
        S bad = good;
        c.spoil(bad.bytes);
        // Tracing is turned on before the call, so that the message about the refusal is there for
        // ReadTrace to find.
        Trace::SetLevelFromCommandLine("trace=1", UserDir() + "/UserData/Log");
        EXPECT_FALSE(HDVehicle::SetState(bad)) << c.what;
        S after;
        HDVehicle::GetState(after);
        EXPECT_EQ(std::memcmp(before.bytes, after.bytes, S::kSize), 0) << c.what;
        EXPECT_NE(ReadTrace().find("saved car's state was not restored"), std::string::npos) << c.what;
    }
}

} // namespace
