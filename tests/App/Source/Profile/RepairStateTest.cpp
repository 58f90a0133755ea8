// The repair record between races: its reset layout, the crews' work through it within the
// allowance, and records from saved games that cannot be right.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Profile/repairstate.h"
#include "Framework/LittleEndian.h"
#include "Framework/Trace.h"
#include "support/ProgramState.h"

using namespace tarn;

namespace {

class RepairStateTest : public testing_support::ProgramTest {
protected:
    void ArmTrace() { Trace::SetLevelFromCommandLine("trace=1", UserDir() + "/UserData/Log"); }
    std::string ReadTrace()
    {
        Trace::Reset();
        std::ifstream in(std::filesystem::path(UserDir()) / "UserData" / "Log" / "trace.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // A record with nothing to do but what the case sets: works A and D done, the
    // engine's life unknown, the tyres just changed.
    static RepairState Quiet()
    {
        RepairState r;
        r.workA = 0.0f;
        r.workD = 0.0;
        for (int k = 0; k < RepairState::kDetachableParts; ++k)
            r.partAttached[k] = true;
        for (RepairState::Wheel& w : r.wheels)
            w.tyreTime = r.tyreChangeTime;
        return r;
    }
};

TEST_F(RepairStateTest, AResetRecordHoldsTheTablesValuesAtTheirOffsets)
{
    RepairState r;
    r.engineLifeNew = 1.0; // as captured: not part of the reset
    std::vector<uint8_t> b(RepairState::kSize, 0xEE);
    r.Reset();
    r.Write(b.data());
    EXPECT_EQ(le::GetFloat(&b[12]), 1.0f);
    EXPECT_EQ(le::GetDouble(&b[40]), 86400.0);
    EXPECT_EQ(le::GetFloat(&b[56]), 14400.0f);
    EXPECT_EQ(le::GetDouble(&b[64]), 1.0);
    EXPECT_EQ(le::GetFloat(&b[72]), 3600.0f);
    EXPECT_EQ(b[80 + 56], 1);            // wheel 0 on the car
    EXPECT_EQ(b[80 + 3 * 72 + 56], 1);   // wheel 3
    EXPECT_EQ(le::GetFloat(&b[368]), 20.0f);
    EXPECT_EQ(le::GetFloat(&b[372]), 1800.0f);
    EXPECT_EQ(le::GetFloat(&b[376]), 900.0f);
    EXPECT_EQ(le::GetFloat(&b[396 + 12]), 60.0f);
    EXPECT_EQ(b[412], 1);
    EXPECT_EQ(le::GetFloat(&b[416]), 540.0f);
    EXPECT_EQ(le::GetFloat(&b[428]), 300.0f);
    EXPECT_EQ(le::GetFloat(&b[440]), 300.0f);
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(b[448 + k], k >= 8 ? 1 : 0) << k;
    EXPECT_EQ(le::GetFloat(&b[460 + 44]), 60.0f);
    EXPECT_EQ(le::GetFloat(&b[556]), 600.0f);
    EXPECT_EQ(b[564], 0);
    for (const int zero : {36, 60, 76, 380, 413, 565, 568 + 76})
        EXPECT_EQ(b[zero], 0) << zero;

    // What it writes, it reads back.
    RepairState back;
    back.workA = 5.0f;
    ASSERT_TRUE(back.Read(b.data()));
    std::vector<uint8_t> again(RepairState::kSize);
    back.Write(again.data());
    EXPECT_EQ(again, b);
}

TEST_F(RepairStateTest, BodyPartsAreRepairedWithinTheAllowance)
{
    // Part A needs 540 s of a 600 s allowance.
    RepairState a = Quiet();
    a.body[0].intact = false;
    a.Start(600.0f);
    a.Finish(true);
    EXPECT_TRUE(a.body[0].intact);
    EXPECT_EQ(a.status[RepairState::kStatusBodyA], RepairState::kDone);
    EXPECT_FALSE(a.active);

    // B and C are worked on side by side: one step of 500 s repairs both.
    RepairState bc = Quiet();
    bc.body[1].intact = bc.body[2].intact = false;
    bc.Start(500.0f);
    bc.Finish(true);
    EXPECT_TRUE(bc.body[1].intact);
    EXPECT_TRUE(bc.body[2].intact);

    // Not enough time: still in progress, and the finish without complete works nothing.
    RepairState shortOfTime = Quiet();
    shortOfTime.body[0].intact = false;
    shortOfTime.repairKind = 1;
    shortOfTime.Start(600.0f);
    EXPECT_FALSE(shortOfTime.Advance(100.0f));
    EXPECT_EQ(shortOfTime.status[RepairState::kStatusBodyA], RepairState::kInProgress);
    shortOfTime.Finish(false);
    EXPECT_FALSE(shortOfTime.body[0].intact);
    EXPECT_EQ(shortOfTime.repairKind, 1);
}

TEST_F(RepairStateTest, AWornEngineIsRebuiltOncePastAFifthOfItsLife)
{
    struct Case {
        double share;
        float seconds;
        double lifeAfter; // as a share of the life when new
        int32_t status;
    };
    const Case cases[] = {
        {0.1, 1000.0f, 0.1 + 1000.0 / 14400.0, RepairState::kInProgress},
        {0.1, 1440.0f, 1.0, RepairState::kDone},
        {0.3, 1440.0f, 0.3, RepairState::kUntouched},
    };
    for (const Case& c : cases) {
        RepairState r = Quiet();
        r.engineLifeNew = 86400.0;
        r.engineLife = c.share * r.engineLifeNew;
        r.Start(20000.0f);
        r.Advance(c.seconds);
        EXPECT_NEAR(r.engineLife / r.engineLifeNew, c.lifeAfter, 1e-9) << c.share << " " << c.seconds;
        EXPECT_EQ(r.status[RepairState::kStatusEngine], c.status) << c.share << " " << c.seconds;
    }
}

TEST_F(RepairStateTest, TyreChangesAndSettingsRunOnTheirOwnClocks)
{
    // A tyre change alone keeps no one busy.
    RepairState tyres = Quiet();
    for (RepairState::Wheel& w : tyres.wheels) {
        w.tyreTime = 0.0f;
        w.tyreWear = 0.7f;
        w.tyreFlag = 1;
    }
    tyres.Start(600.0f);
    EXPECT_TRUE(tyres.Advance(1.0f));
    EXPECT_EQ(tyres.status[RepairState::kStatusTyre], RepairState::kInProgress);
    tyres.Advance(19.0f);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tyres.wheels[i].tyreWear, 1.0f);
        EXPECT_EQ(tyres.wheels[i].tyreFlag, 0);
        EXPECT_EQ(tyres.status[RepairState::kStatusTyre + i], RepairState::kNotNeeded);
    }

    // A change of 0.00005 never starts; one of 0.5 takes the setting change time.
    RepairState settings = Quiet();
    settings.wheels[0].settingWanted[0] = 0.00005;
    settings.wheels[1].settingWanted[1] = 0.5;
    settings.Start(2000.0f);
    settings.Advance(899.0f);
    EXPECT_EQ(settings.status[RepairState::kStatusSetting + 0], RepairState::kUntouched);
    EXPECT_EQ(settings.status[RepairState::kStatusSetting + 1], RepairState::kInProgress);
    settings.Advance(1.0f);
    EXPECT_EQ(settings.wheels[1].settingInUse[1], 0.5);
    EXPECT_EQ(settings.wheels[0].settingInUse[0], 0.0);
    EXPECT_EQ(settings.status[RepairState::kStatusSetting + 1], RepairState::kDone);
}

TEST_F(RepairStateTest, WorksWithoutATimeAreDoneAtOnceAndADisabledCarIsLeftAlone)
{
    RepairState r = Quiet();
    r.workB = 2.0f;
    r.secondsPerB = 0.0f;
    r.workD = 3.0;
    r.secondsPerD = -1.0f;
    r.engineLife = 10.0;
    r.engineLifeNew = 0.0; // no rebuild without a life when new
    r.wheels[2].damage = 1.0;
    r.wheels[2].onCar = false; // a wheel off the car has no damage to work
    r.wheels[2].tyreTime = 0.0f; // (a new tyre would put it back on)
    r.Start(600.0f);
    EXPECT_TRUE(r.Advance(1.0f));
    EXPECT_EQ(r.workB, 0.0f);
    EXPECT_EQ(r.workD, 0.0);
    EXPECT_EQ(r.engineLife, 10.0);
    EXPECT_EQ(r.wheels[2].damage, 0.0);
    EXPECT_EQ(r.status[RepairState::kStatusWheelDamage + 2], RepairState::kNotNeeded);

    // Repair kind 3: nothing moves.
    RepairState disabled = Quiet();
    disabled.repairKind = 3;
    disabled.body[1].intact = false;
    disabled.Start(600.0f);
    EXPECT_FALSE(disabled.Advance(600.0f));
    EXPECT_FALSE(disabled.body[1].intact);
    EXPECT_EQ(disabled.timeSpent, 0.0f);
}

TEST_F(RepairStateTest, ARecordThatCannotBeRightIsReset)
{
    RepairState good = Quiet();
    good.body[0].intact = false;
    std::vector<uint8_t> bytes(RepairState::kSize);
    good.Write(bytes.data());
    struct Case {
        const char* what;
        int offset;
        bool asDouble;
        double value;
    };
    const Case cases[] = {
        {"NaN engine life", 40, true, std::numeric_limits<double>::quiet_NaN()},
        {"infinite wheel damage", 80 + 72 + 48, true, std::numeric_limits<double>::infinity()},
        {"NaN allowance", 556, false, std::numeric_limits<double>::quiet_NaN()},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = bytes;
        if (c.asDouble)
            le::PutDouble(&bad[c.offset], c.value);
        else
            le::PutFloat(&bad[c.offset], static_cast<float>(c.value));
        RepairState r = good;
        ArmTrace();
        EXPECT_FALSE(r.Read(bad.data())) << c.what;
        EXPECT_TRUE(r.body[0].intact) << c.what; // the reset values
        EXPECT_NE(ReadTrace().find("repair record"), std::string::npos) << c.what;
    }
    std::vector<uint8_t> badStatus = bytes;
    le::PutInt32(&badStatus[568 + 4 * 6], 7);
    RepairState r = good;
    ArmTrace();
    EXPECT_FALSE(r.Read(badStatus.data()));
    EXPECT_EQ(r.status[6], 0);
    EXPECT_NE(ReadTrace().find("status outside 0 to 3"), std::string::npos);
}

} // namespace
