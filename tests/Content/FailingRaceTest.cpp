// A race of the twenty entries on the default content with mechanical failures and
// damage on: the cars' failure timers are cut short at the start so that failures happen
// within the race. The race still reaches its chequered flag, the cars that broke carry
// the reason the results give, no car's state leaves the numbers, and no car stays stuck
// longer than the stuck limit.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "support/DefaultContentRace.h"
#include "support/ProgramState.h"

using namespace tarn;
using testing_support::FixedFrameClock;
using testing_support::kDefaultEntries;

namespace {

class FailingRaceTest : public testing_support::ProgramTest {
protected:
    void TearDown() override
    {
        if (entered_)
            testing_support::LeaveProgram();
        ProgramTest::TearDown();
    }

    const std::string content_ = [] {
        const char* dir = std::getenv("VORANTE_CONTENT_DIR");
        return std::string(dir ? dir : "");
    }();
    bool entered_ = false;
};

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

TEST_F(FailingRaceTest, ARaceWithFailuresReachesItsFlagAndTheBrokenCarsCarryTheirReasons)
{
    ASSERT_FALSE(content_.empty()) << "VORANTE_CONTENT_DIR names no content folder";
    testing_support::ResetProgramState();
    entered_ = true;
    ASSERT_TRUE(testing_support::EnterProgramOnContent(content_));
    gPlayerFile.Mode(pf::RaceLaps, kModeQuickRace).Set(2);
    gPlayerFile[pf::RaceDistanceInLaps].Set(true);
    gPlayerFile.Working(pf::FailureRate).Set(static_cast<MechFailureRate>(1));
    gPlayerFile.Mode(pf::FailureRate, kModeQuickRace).Set(static_cast<MechFailureRate>(1));
    gPlayerFile.OfCurrentMode(pf::DamageMultiplier).Set(100);
    ASSERT_TRUE(testing_support::SetUpSession(kModeQuickRace, kDefaultEntries, false));
    ASSERT_TRUE(testing_support::LoadSessionWithGround());
    ASSERT_TRUE(FixedFrameClock::Drive());
    EXPECT_EQ(FixedFrameClock::Frame(), 0);
    gDynMan.GetSlot(0).GetVehicle().BuildSpeedProfile();
    const float lap = AIDatabase::GetReferenceLapTime();
    // Every third car's engine, brakes, gearbox or suspension gives up within the first
    // lap or so of the race.
    std::vector<int> failing;
    for (int i = 0; i < kDefaultEntries; i += 3) {
        gDynMan.GetSlot(i).GetVehicle().SetFailureTimer(i % 4, 20.0f + static_cast<float>(i));
        failing.push_back(i);
    }

    const float deadline = 60.0f + 2.0f * 4.0f * lap;
    std::vector<float> stuckSince(kDefaultEntries, -1.0f);
    bool finite = true;
    bool chequered = false;
    while (FixedFrameClock::SessionTime() < deadline && FixedFrameClock::Frame() == 0) {
        if (gGame.GetRacePhase() == kPhaseCheckered)
            chequered = true;
        for (int i = 0; i < kDefaultEntries; ++i) {
            const Vehicle& car = gDynMan.GetSlot(i).GetVehicle();
            finite = finite && Finite(car.GetPosition()) && Finite(car.GetVelocity()) && std::isfinite(car.GetFuel());
            EXPECT_LE(car.GetStuckTime(), gDynMan.GetStuckLimit() + 0.25f) << i;
        }
        if (chequered)
            break;
    }
    EXPECT_TRUE(chequered) << "no chequered flag by " << FixedFrameClock::SessionTime() << " s";
    EXPECT_TRUE(finite);
    int broken = 0;
    for (int i : failing) {
        const RaceStatus& status = gDynMan.GetSlot(i).GetRaceStatus();
        if (gDynMan.GetSlot(i).GetVehicle().GetDamageState() > 0 || status.retirementReason != 0) {
            ++broken;
            EXPECT_NE(status.retirementReason, 0) << i;
        }
    }
    EXPECT_GT(broken, 0);
    gGame.Post();
    Options::RequestQuit();
    EXPECT_EQ(gGame.Setup(), 1);
    testing_support::LeaveProgram();
    entered_ = false;
}

} // namespace
