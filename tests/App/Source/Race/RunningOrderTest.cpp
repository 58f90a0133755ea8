// The steward's running order: its timer and broadcast, each car's lap distance for the
// order, the comparison of two cars in a race, and the order outside races and in a
// time trial. The order notice is drained through the pools as every node applies it.
#include <cstring>
#include <vector>

#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/NetMessage.h"
#include "RaceRulesFixture.h"

using namespace tarn;
using race_rules_fixture::RaceRulesTest;

namespace {

class RunningOrderTest : public RaceRulesTest {
protected:
    void SetUp() override
    {
        RaceRulesTest::SetUp();
        gVidMan.SetFrameTimeStep(1.0 / 60.0);
    }

    // The running order's step in one frame of the given length.
    static void Step(double frame = 1.0 / 60.0)
    {
        gVidMan.SetFrameTimeStep(frame);
        Steward::UpdateRunningOrder();
    }

    // The order notices queued so far, their payloads; the pool is emptied.
    static std::vector<std::vector<uint8_t>> TakeOrders()
    {
        std::vector<std::vector<uint8_t>> orders;
        for (const NetMessage& m : TakeQueued())
            if (m.GetType() == kNoticeRaceOrder)
                orders.emplace_back(m.Payload(), m.Payload() + m.GetPayloadLength());
        return orders;
    }

    static std::vector<int> Table(int count)
    {
        std::vector<int> table;
        for (int p = 0; p < count; ++p)
            table.push_back(Steward::GetPositionTableEntry(p));
        return table;
    }
};

TEST_F(RunningOrderTest, TheOrderIsSortedFourTimesASecondAndSentWhenItChangesOrEverySixteenthTime)
{
    // The first step is due at once: the grid order is sent.
    Step();
    ASSERT_EQ(TakeOrders().size(), 1u);
    EXPECT_EQ(Table(4), (std::vector<int>{0, 1, 2, 3}));

    // Slot 3 gains a lap: nothing happens before the quarter second is out.
    Status(3).laps = 1;
    for (int frame = 0; frame < 12; ++frame)
        Step(0.02);
    EXPECT_TRUE(TakeOrders().empty());
    EXPECT_EQ(Steward::GetPositionTableEntry(0), 0);
    Step(0.02);
    const auto changed = TakeOrders();
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(Table(4), (std::vector<int>{3, 0, 1, 2}));
    EXPECT_EQ(changed[0].size(), 12u + 4u);
    EXPECT_EQ(std::vector<uint8_t>(changed[0].begin() + 12, changed[0].end()), (std::vector<uint8_t>{3, 0, 1, 2}));

    // Unchanged, the order goes out again on the sixteenth due step after it was sent.
    int sentAt = -1;
    for (int due = 1; due <= 16 && sentAt < 0; ++due) {
        Step(0.25);
        if (!TakeOrders().empty())
            sentAt = due;
    }
    EXPECT_EQ(sentAt, 16);

    // Under a full-course caution's first state the order is sorted every frame, but sent
    // only when a step is due.
    StartSession(kSessionRace1, 3, 4, 1e6f, 1);
    Step(0.25);
    TakeOrders();
    Status(2).laps = 1;
    Step();
    EXPECT_EQ(Steward::GetPositionTableEntry(0), 2);
    EXPECT_TRUE(TakeOrders().empty());
}

TEST_F(RunningOrderTest, TheOrderNoticeSetsEveryPositionWhenDrained)
{
    Status(2).laps = 2;
    Status(2).bestLapTimes[0] = 80.0f;
    Status(2).bestLapTimes[1] = 25.0f;
    Status(2).bestLapTimes[2] = 52.0f;
    Status(1).laps = 1;
    Step();
    const auto orders = TakeOrders();
    ASSERT_EQ(orders.size(), 1u);
    float times[3];
    std::memcpy(times, orders[0].data(), sizeof times);
    EXPECT_EQ(times[0], 80.0f);
    EXPECT_EQ(times[1], 25.0f);
    EXPECT_EQ(times[2], 52.0f);

    // Drained, every node sets the positions and neighbours from it.
    Step(0.25);
    Status(2).laps = 3;
    Status(0).laps = 4;
    Step(0.25);
    DrainQueued();
    EXPECT_EQ(Status(0).position, 1);
    EXPECT_EQ(Status(2).position, 2);
    EXPECT_EQ(Status(1).position, 3);
    EXPECT_EQ(Status(3).position, 4);
    EXPECT_EQ(Status(2).carAhead, &gDynMan.GetSlot(0));
    EXPECT_EQ(Status(2).carBehind, &gDynMan.GetSlot(1));
}

TEST_F(RunningOrderTest, RaceOrderComparesDisqualificationLapsFinishesSectionsAndDistances)
{
    struct Car {
        int32_t finish = RaceStatus::kRunning;
        int32_t laps = 2;
        float raceTime = 0.0f;
        int32_t section = 1;
        float distance = 500.0f;
        int32_t position = 1;
        int32_t carPhase = kPhaseGreen;
    };
    struct Case {
        const char* name;
        Car a;
        Car b;
        int expected; // the sign of Compare(slot 1, slot 2)
    };
    const int32_t dq = RaceStatus::kDisqualified;
    const int32_t done = RaceStatus::kFinished;
    const int32_t released = RaceStatus::kCarPhaseReleased;
    const Case cases[] = {
        {"a disqualified car after one with fewer laps", {dq, 5}, {RaceStatus::kRunning, 1}, 1},
        {"a retired car is still ranked by its laps", {RaceStatus::kRetired, 3}, {RaceStatus::kRunning, 2}, -1},
        {"two disqualified cars by race position", {dq, 5, 0, 1, 0, 4}, {dq, 1, 0, 1, 0, 3}, 1},
        {"two disqualified cars at one position by slot", {dq, 5, 0, 1, 0, 3}, {dq, 1, 0, 1, 0, 3}, -1},
        {"more laps first", {RaceStatus::kRunning, 3, 0, 0, 1.0f}, {RaceStatus::kRunning, 2, 0, 2, 900.0f}, -1},
        {"two finished cars by finish time", {done, 3, 301.0f}, {done, 3, 300.5f}, 1},
        {"finished cars at equal times by position", {done, 3, 300.0f, 1, 0, 2}, {done, 3, 300.0f, 1, 0, 5}, -1},
        {"a finished car after a running one of its laps", {done, 2, 200.0f}, {RaceStatus::kRunning, 2}, 1},
        {"the higher lap section first", {RaceStatus::kRunning, 2, 0, 0, 900.0f}, {RaceStatus::kRunning, 2, 0, 1, 10.0f}, 1},
        {"then the greater distance", {RaceStatus::kRunning, 2, 0, 1, 510.0f}, {RaceStatus::kRunning, 2, 0, 1, 505.0f}, -1},
        {"identical cars keep their positions", {RaceStatus::kRunning, 2, 0, 1, 500.0f, 7}, {RaceStatus::kRunning, 2, 0, 1, 500.0f, 6}, 1},
        // At the start behind the line: the car across it (section 0) is ahead of the one
        // still released and behind the line (section 2) at the same laps.
        {"a car across the line before one released behind it",
         {RaceStatus::kRunning, 0, 0, 0, 5.0f, 2}, {RaceStatus::kRunning, 0, 0, 2, 1100.0f, 1, released}, -1},
        {"two released cars by section and distance",
         {RaceStatus::kRunning, 0, 0, 2, 1090.0f, 1, released}, {RaceStatus::kRunning, 0, 0, 2, 1095.0f, 2, released}, 1},
        {"a released car with more laps is still ahead",
         {RaceStatus::kRunning, 1, 0, 2, 100.0f, 3, released}, {RaceStatus::kRunning, 0, 0, 0, 5.0f, 1}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int slot : {1, 2}) {
            const Car& car = slot == 1 ? c.a : c.b;
            RaceStatus& status = Status(slot);
            status.finishStatus = car.finish;
            status.laps = car.laps;
            status.raceTime = car.raceTime;
            status.lapSection = car.section;
            status.orderLapDistance = car.distance;
            status.position = car.position;
            status.carPhase = car.carPhase;
        }
        const int forward = Steward::CompareRaceOrder(1, 2);
        const int backward = Steward::CompareRaceOrder(2, 1);
        EXPECT_EQ((forward > 0) - (forward < 0), c.expected);
        EXPECT_EQ((backward > 0) - (backward < 0), -c.expected);
    }
}

TEST_F(RunningOrderTest, EachCarsOrderDistanceFollowsItsWaypointAndLapSection)
{
    LoadTrack();
    const float lap = AIDatabase::GetLapLength();
    ASSERT_GT(lap, 1000.0f);
    struct Case {
        const char* name;
        float at;        // where the car stands
        int32_t section; // its race status's lap section
        float expected;  // -1: the place itself
    };
    const Case cases[] = {
        {"behind the line, not yet across", lap - 30.0f, 2, -1.0f},
        {"across the line in the last section", 20.0f, 2, lap},
        {"across the line in its first section", 20.0f, 0, -1.0f},
        {"in the first section still over the end of the lap", lap - 20.0f, 0, 0.0f},
        {"in the middle of the lap", lap / 2.0f, 1, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaceOnTrack(1, c.at, 0.0f);
        Status(1).lapSection = c.section;
        Step(0.25);
        const float expected = c.expected < 0.0f ? c.at : c.expected;
        EXPECT_NEAR(Status(1).orderLapDistance, expected, 0.5f);
    }
    // Without a waypoint (no track) the distance is 0.
    AIDatabase::Reset();
    for (int slot = 0; slot < 4; ++slot)
        Car(slot).ForgetNearestWaypoint();
    Step(0.25);
    EXPECT_EQ(Status(1).orderLapDistance, 0.0f);
}

TEST_F(RunningOrderTest, OutsideRacesTheOrderIsByBestLap)
{
    StartSession(kSessionPractice1, 0, 2);
    Status(1).bestLap = 90.0f;
    Step();
    EXPECT_EQ(Steward::GetPositionTableEntry(0), 1);
    EXPECT_EQ(Steward::GetPositionTableEntry(1), 0);
}

TEST_F(RunningOrderTest, ATimeTrialWithOnlyThePlayersCarClassifiesNoCar)
{
    ASSERT_TRUE(gPlayerFile.SelectGameMode(kModeTimeTrial));
    for (int slot = 1; slot < 4; ++slot)
        Car(slot).SetController(kControllerNone, false);
    StartSession(kSessionOpenPractice, 0, 1);
    Status(0).bestLapTimes[0] = 70.0f;
    // An empty order never changes: it goes out on the sixteenth due step.
    for (int due = 0; due < 16; ++due)
        Step(0.25);
    const auto orders = TakeOrders();
    ASSERT_EQ(orders.size(), 1u);
    ASSERT_EQ(orders[0].size(), 12u);
    float times[3];
    std::memcpy(times, orders[0].data(), sizeof times);
    for (float t : times)
        EXPECT_EQ(t, -1.0f);
    EXPECT_EQ(Steward::GetPositionTableEntry(0), Steward::kNoSlot);
}

} // namespace
