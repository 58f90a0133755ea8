// The player's car on the default content, driven by script through a virtual wheel and
// pedals: it launches, shifts through the gears, stops, corners and laps like a touring
// car, and its tyres stay at physical temperatures and pressures. Shorter than the
// benchmark's drives (bench/hdvdrive), with looser bounds.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "support/PlayerDriveRuns.h"
#include "support/ProgramState.h"

using namespace tarn;
using namespace testing_support;

namespace {

class PlayerDriveTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_FALSE(generated_.empty()) << "VORANTE_CONTENT_DIR names no content folder";
        wheel_ = std::make_unique<ScriptedWheel>();
        if (!wheel_->Attached())
            GTEST_SKIP() << "no virtual controllers here";
        entered_ = true;
        ASSERT_TRUE(EnterProgramOnContent(generated_));
        ASSERT_TRUE(SetUpPlayerPractice());
        ASSERT_TRUE(LoadSessionWithGround());
        ASSERT_TRUE(FixedFrameClock::Drive());
        ASSERT_EQ(FixedFrameClock::Frame(), 0);
        ASSERT_TRUE(plan_.Build(0.85, 0.8));
        wheel_->Bind();
    }

    void TearDown() override
    {
        if (entered_) {
            wheel_->Unbind();
            gGame.Post();
            LeaveProgram();
        }
        wheel_.reset();
        ProgramTest::TearDown();
    }

    static std::string Generated()
    {
        const char* given = std::getenv("VORANTE_CONTENT_DIR");
        return given ? given : "";
    }

    const std::string generated_ = Generated();
    std::unique_ptr<ScriptedWheel> wheel_;
    TrackPlan plan_;
    bool entered_ = false;
};

TEST_F(PlayerDriveTest, TheCarLaunchesStopsAndCornersLikeATouringCar)
{
    // The player's own car, on the detailed model, fuelled and with its engine running.
    Slot& slot = gDynMan.GetSlot(0);
    ASSERT_EQ(slot.GetVehicle().GetController(), kControllerLocalPlayer);
    ASSERT_TRUE(HDVehicle::Get().runnable);

    const StandingStart start = RunStandingStart(*wheel_, plan_);
    EXPECT_GT(start.zeroToHundred, 4.0);
    EXPECT_LT(start.zeroToHundred, 10.0);
    EXPECT_GE(start.topGear, 4);
    const double predicted = PredictedSpeed(start.distance);
    EXPECT_NEAR(start.endSpeed, predicted, 0.1 * predicted);
    EXPECT_LT(start.worstSlipRatio, 0.3);

    const Stop stop = RunStop(*wheel_, plan_);
    EXPECT_GT(stop.distance, 24.0);
    EXPECT_LT(stop.distance, 45.0);
    EXPECT_GT(stop.peakDeceleration, 0.9);
    EXPECT_LT(stop.peakDeceleration, 1.6);

    const SteadyCorner corner = RunSteadyCorner(*wheel_, plan_, std::sqrt(1.15 * kGravity * 40.0));
    EXPECT_GT(corner.lateralG, 0.8);
    EXPECT_LT(corner.lateralG, 1.5);
    // Steering into a left-hand corner is steering to the left.
    EXPECT_LT(corner.steering, 0.0);
}

TEST_F(PlayerDriveTest, AttackingLapsKeepTheTyresPhysicalAndTheCarOnTheGround)
{
    const Attack attack = RunAttack(*wheel_, plan_, 25.0);
    // Round the first corners and well on towards the next lap.
    EXPECT_GT(attack.distance, 450.0);
    EXPECT_GT(attack.coolestTread, 280.0);
    EXPECT_LT(attack.hottestTread, 430.0);
    EXPECT_LT(attack.worstPressureShare, 0.2);
    EXPECT_LT(attack.worstSlipRatio, 0.3);
    EXPECT_GT(attack.lowestHeight, -1.0);
    for (const DriveSample& s : attack.samples)
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(std::isfinite(s.carcass[i]) && std::isfinite(s.pressure[i])) << s.time;
}

} // namespace
