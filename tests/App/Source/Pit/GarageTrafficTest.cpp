// The computer drivers out of their garages: departures spaced outside the races, none
// past the session's end or without a run left, and the out driver just ahead.
#include <gtest/gtest.h>

#include "App/Source/Pit/garagetraffic.h"
#include "App/Source/Race/RaceRulesFixture.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/driver.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/waypoint.h"

using namespace tarn;

namespace {

class GarageTrafficTest : public race_rules_fixture::RaceRulesTest {
protected:
    void SetUp() override
    {
        RaceRulesTest::SetUp();
        StartSession(kSessionPractice1, 0, 4, 1000.0f);
        GarageTraffic::Restart();
        for (int i = 1; i < 4; ++i) {
            tarn::Driver& d = DriverOf(i);
            d.pitPlan.stintCount = 2;
            d.pitPlan.currentStint = 0;
            d.run.drivingState = Driver::kGarageOther;
        }
    }
    static tarn::Driver& DriverOf(int slot) { return gDynMan.GetSlot(slot).GetComputerDriver(); }
    static Slot& At(int slot) { return gDynMan.GetSlot(slot); }
    static void SetClock(double seconds) { gVidMan.ResetClock(seconds); }
};

TEST_F(GarageTrafficTest, DeparturesOutsideTheRacesAreFourSecondsApart)
{
    SetClock(10.0);
    EXPECT_TRUE(GarageTraffic::MayLeave(At(1)));
    const struct {
        double clock;
        bool leaves;
    } second[] = {{10.0, false}, {13.9, false}, {14.0, false}, {14.01, true}};
    for (const auto& c : second) {
        SCOPED_TRACE(c.clock);
        SetClock(c.clock);
        EXPECT_EQ(GarageTraffic::MayLeave(At(2)), c.leaves);
    }
    EXPECT_FLOAT_EQ(GarageTraffic::GetNextDepartureTime(), 18.01f);
}

TEST_F(GarageTrafficTest, NobodyLeavesPastTheEndOrWithoutARunAndRacesLetEveryoneGo)
{
    // A driver whose planned runs are done stays in.
    SetClock(10.0);
    DriverOf(1).pitPlan.currentStint = 2;
    EXPECT_FALSE(GarageTraffic::MayLeave(At(1)));
    EXPECT_TRUE(GarageTraffic::MayLeave(At(2)));

    // Past the session's end nobody leaves.
    SetClock(1000.5);
    EXPECT_FALSE(GarageTraffic::MayLeave(At(3)));

    // In a race the spacing does not hold: each goes as soon as asked.
    StartSession(kSessionRace1, 3, 4, 1000.0f);
    SetClock(20.0);
    for (int slot : {1, 2, 3})
        EXPECT_TRUE(GarageTraffic::MayLeave(At(slot))) << slot;
}

TEST_F(GarageTrafficTest, TheCarAheadIsTheNearestOutDriverFurtherAlongTheLap)
{
    LoadTrack();
    PlaceOnTrack(1, 100.0f, 10.0f);
    PlaceOnTrack(2, 180.0f, 10.0f);
    PlaceOnTrack(3, 140.0f, 10.0f);
    // Slot 1 is not out yet: it has nobody ahead.
    EXPECT_EQ(GarageTraffic::FindCarAhead(At(1)), nullptr);
    for (int slot : {1, 2, 3})
        GarageTraffic::SetOut(&DriverOf(slot), true);
    EXPECT_EQ(GarageTraffic::FindCarAhead(At(1)), &At(3));
    // Back in the garage, a driver no longer counts.
    GarageTraffic::SetOut(&DriverOf(3), false);
    EXPECT_FALSE(GarageTraffic::IsOut(3));
    EXPECT_EQ(GarageTraffic::FindCarAhead(At(1)), &At(2));
    EXPECT_EQ(GarageTraffic::FindCarAhead(At(2)), nullptr);
}

TEST_F(GarageTrafficTest, TheSafetyCarsSlotLiesOutsideTheTable)
{
    Slot& safety = At(DynMan::kSafetyCarSlot);
    ASSERT_EQ(safety.GetComputerDriver().GetId(), GarageTraffic::kEntries);
    EXPECT_EQ(GarageTraffic::SetOut(&safety.GetComputerDriver(), true), &safety.GetComputerDriver());
    EXPECT_FALSE(GarageTraffic::IsOut(GarageTraffic::kEntries));
    EXPECT_EQ(GarageTraffic::FindCarAhead(safety), nullptr);
    for (int i = 0; i < GarageTraffic::kEntries; ++i)
        EXPECT_FALSE(GarageTraffic::IsOut(i)) << i;
}

} // namespace
