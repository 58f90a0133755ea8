// The one-by-one start of hill-climb tracks: the start delays, the three start orders,
// the player's countdown in practice and in a race, the computer cars' starts, the
// run-start notice on another node's copy of a car, the split gaps and the grid page.
#include <cmath>
#include <cstring>
#include <vector>

#include "App/Source/Menu/options.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/World/driver.h"
#include "Net/netcomm.h"
#include "RaceRulesFixture.h"

using namespace tarn;
using race_rules_fixture::RaceRulesTest;

namespace {

class HillClimbStartTest : public RaceRulesTest {
protected:
    void SetUp() override
    {
        RaceRulesTest::SetUp();
        HillClimbStart::SetEnabled(true);
    }

    static std::vector<int> Order(int list, int count)
    {
        std::vector<int> ids;
        for (int p = 0; p < count; ++p)
            ids.push_back(HillClimbStart::GetSlotInOrder(list, p));
        return ids;
    }

    // The start lights and the green light as the authority's countdown notice set them.
    static void ScheduleStart(float lightsOn, float green)
    {
        NetMessage lights;
        lights.Init(kFamilyRaceControl, kNoticeStartCountdown, 8, NetMessage::kNoSlot, 0.0f, kClassGuaranteed);
        le::PutFloat(lights.Payload(), lightsOn);
        le::PutFloat(lights.Payload() + 4, green);
        Steward::OnStartLightsMessage(lights);
        gGame.SetRacePhase(kPhaseGreen);
    }

    // Whether the car stands on the first grid spot, the start spot here.
    static bool OnStartSpot(int slot)
    {
        Vec3 spot, angles;
        AIDatabase::GetGridSpot(0, spot, angles);
        const Vec3& at = Car(slot).GetPosition();
        return std::fabs(at.x - spot.x) < 0.5f && std::fabs(at.z - spot.z) < 0.5f;
    }

    static void Grid(const std::vector<int>& positions)
    {
        for (size_t i = 0; i < positions.size(); ++i)
            Status(static_cast<int>(i)).gridPosition = positions[i];
    }
};

TEST_F(HillClimbStartTest, RaceCarsStartTwoSecondsApartThePoleSitterLast)
{
    StartSession(kSessionRace1, 1, 10);
    for (int i = 0; i < 10; ++i)
        Status(i).gridPosition = i + 1;
    HillClimbStart::AssignStartTimes();
    EXPECT_EQ(Status(9).startDelay, 0.0f);
    EXPECT_EQ(Status(0).startDelay, 18.0f);
    EXPECT_EQ(Status(4).startDelay, 10.0f);

    // Outside races only the player's own delay goes back to 0.
    StartSession(kSessionPractice1, 0, 10);
    Status(0).startDelay = 7.0f;
    Status(1).startDelay = 7.0f;
    HillClimbStart::AssignStartTimes();
    EXPECT_EQ(Status(0).startDelay, 0.0f);
    EXPECT_EQ(Status(1).startDelay, 7.0f);

    // A dedicated server assigns none.
    StartSession(kSessionRace1, 1, 10);
    NetComm::SetMode(kNetDedicatedHost);
    Status(0).startDelay = 3.0f;
    HillClimbStart::AssignStartTimes();
    EXPECT_EQ(Status(0).startDelay, 3.0f);
}

TEST_F(HillClimbStartTest, OrdersRankRunTimesAndPutCarsOutOfTheRunningLast)
{
    StartSession(kSessionPractice1, 0, 4);
    Grid({1, 2, 3, 4});
    // Nobody has a time: offline by descending grid position.
    HillClimbStart::SortOrders();
    for (int list = 0; list < HillClimbStart::kOrders; ++list)
        EXPECT_EQ(Order(list, 4), (std::vector<int>{3, 2, 1, 0})) << list;
    // In a network session's first practice by ascending grid position.
    NetComm::SetMode(kNetPlayerHost);
    HillClimbStart::SortOrders();
    EXPECT_EQ(Order(HillClimbStart::kOrderByBestRun, 4), (std::vector<int>{0, 1, 2, 3}));
    NetComm::SetMode(kNetOff);

    // Times: slot 1's current split 1 (29.0) is not above its best (30.0) and counts;
    // slot 2 and slot 3 share a time and keep their slot order; slot 0 retires.
    Status(1).bestLapTimes[1] = 30.0f;
    Status(1).lastSplit1 = 29.0f;
    Status(2).bestLapTimes[1] = 29.5f;
    Status(3).bestLapTimes[1] = 29.5f;
    Status(0).bestLapTimes[1] = 20.0f;
    Status(0).finishStatus = RaceStatus::kRetired;
    Status(2).lastLapTime = 61.0f;
    Status(3).lastLapTime = 60.0f;
    HillClimbStart::SortOrders();
    EXPECT_EQ(Order(HillClimbStart::kOrderByBestRun, 4), (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(Order(HillClimbStart::kOrderByRunTime, 4), (std::vector<int>{3, 2, 1, 0}));
    // Split 2: nobody has one, so the best-run order decides.
    EXPECT_EQ(Order(HillClimbStart::kOrderBySplit, 4), (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(HillClimbStart::CompareByBestRun(2, 3), 0);

    // In a time trial the player's own current split is not taken.
    ASSERT_TRUE(gPlayerFile.SelectGameMode(kModeTimeTrial));
    Status(0).finishStatus = RaceStatus::kRunning;
    Status(0).bestLapTimes[1] = 31.0f;
    Status(0).lastSplit1 = 28.0f;
    HillClimbStart::SortOrders();
    EXPECT_EQ(Order(HillClimbStart::kOrderByBestRun, 4), (std::vector<int>{1, 2, 3, 0}));

    // Beyond the slots: 104 at the slot count, 105 further or for no such order.
    EXPECT_EQ(HillClimbStart::GetSlotInOrder(0, 4), HillClimbStart::kNoPosition);
    EXPECT_EQ(HillClimbStart::GetSlotInOrder(0, 5), HillClimbStart::kBeyondOrder);
    EXPECT_EQ(HillClimbStart::GetSlotInOrder(3, 0), HillClimbStart::kBeyondOrder);
    EXPECT_EQ(HillClimbStart::GetSlotInOrder(-1, 0), HillClimbStart::kBeyondOrder);
    EXPECT_EQ(HillClimbStart::GetSlotInOrder(0, -1), HillClimbStart::kBeyondOrder);
}

// In practice the player's run restarts each time its delay goes back to 0: the car is
// put on the start spot, held for four seconds, its lights count down for six and go
// out as the run starts.
TEST_F(HillClimbStartTest, APracticeRunStartsTenSecondsAfterTheCarIsPlaced)
{
    LoadTrack();
    StartSession(kSessionPractice1, 0, 2);
    // The computer drives the player's car here, which places it as any other.
    Car(0).SetController(kControllerComputer, false);
    const double t = 50.0;
    struct Frame {
        double at;
        int32_t code;
        int32_t lights;
    };
    const Frame frames[] = {
        {t, HillClimbStart::kCodeHold, 0},          {t + 3.9, HillClimbStart::kCodeHold, 0},
        {t + 4.0, HillClimbStart::kCodeLights, 1},  {t + 5.0, HillClimbStart::kCodeLights, 2},
        {t + 8.0, HillClimbStart::kCodeLights, 5},  {t + 9.9, HillClimbStart::kCodeLights, 5},
        {t + 10.0, HillClimbStart::kCodeHold, 6},   {t + 11.9, HillClimbStart::kCodeHold, 6},
        {t + 12.0, HillClimbStart::kNoCode, 6},
    };
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.at - t);
        gVidMan.ResetClock(f.at);
        EXPECT_EQ(HillClimbStart::UpdatePlayerStart(), f.code != HillClimbStart::kNoCode);
        EXPECT_EQ(HillClimbStart::GetStartCode(), f.code);
        EXPECT_EQ(Steward::GetStartLights().GetState(), f.lights);
        if (f.at == t) {
            EXPECT_EQ(Status(0).startDelay, static_cast<float>(t + 10.0));
            EXPECT_TRUE(OnStartSpot(0));
        }
        if (f.at == t + 10.0) {
            EXPECT_EQ(Status(0).lapStartTime, static_cast<float>(t + 10.0));
            EXPECT_EQ(Status(0).lapValidity, 2);
            EXPECT_EQ(Status(0).lapSection, 0);
        }
    }
    EXPECT_EQ(Status(0).startDelay, 0.0f);
}

TEST_F(HillClimbStartTest, ARaceRunStartsAtTheCarsOwnGreenAndTellsTheOtherNodes)
{
    LoadTrack();
    StartSession(kSessionRace1, 1, 2);
    NetComm::SetMode(kNetPlayerHost);
    Car(0).SetController(kControllerComputer, false);
    ScheduleStart(96.0f, 100.0f);
    Status(0).startDelay = 6.0f; // G + d = 106, L + d = 102
    gVidMan.ResetClock(97.9);
    HillClimbStart::UpdatePlayerStart();
    EXPECT_FALSE(OnStartSpot(0)) << "placed before 8 s ahead of its green";
    OutgoingMessages().Clear();
    struct Frame {
        double at;
        int32_t code;
    };
    const Frame frames[] = {{98.0, HillClimbStart::kCodeHold},    {101.9, HillClimbStart::kCodeHold},
                            {102.0, HillClimbStart::kCodeLights}, {105.9, HillClimbStart::kCodeLights},
                            {106.05, HillClimbStart::kCodeHold},  {107.0, HillClimbStart::kCodeHold},
                            {108.1, HillClimbStart::kNoCode}};
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.at);
        gVidMan.ResetClock(f.at);
        HillClimbStart::UpdatePlayerStart();
        EXPECT_EQ(HillClimbStart::GetStartCode(), f.code);
    }
    // Placed from 8 s before its green; the start taken once, at the first frame at or
    // after it, and sent with lap 0.
    EXPECT_TRUE(OnStartSpot(0));
    EXPECT_EQ(Status(0).lapStartTime, 106.05f);
    std::vector<NetMessage> starts;
    for (const NetMessage& m : TakeQueued())
        if (m.GetType() == kNoticeLineCrossing)
            starts.push_back(m);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].GetSlot(), 0);
    EXPECT_EQ(starts[0].GetPayloadLength(), 8);
    EXPECT_EQ(le::GetInt16(starts[0].Payload() + 4), RaceStatus::kStartLine);
    EXPECT_EQ(le::GetInt16(starts[0].Payload() + 6), 0);
}

TEST_F(HillClimbStartTest, ComputerCarsStartOnTheirOwnDelay)
{
    LoadTrack();
    StartSession(kSessionRace1, 1, 3);
    ScheduleStart(96.0f, 100.0f);
    Status(1).startDelay = 4.0f;
    gVidMan.ResetClock(102.9);
    EXPECT_FALSE(HillClimbStart::PrepareCarStart(gDynMan.GetSlot(1)));
    EXPECT_FALSE(OnStartSpot(1));
    gVidMan.ResetClock(103.0);
    EXPECT_TRUE(HillClimbStart::PrepareCarStart(gDynMan.GetSlot(1)));
    EXPECT_TRUE(OnStartSpot(1));
    gGame.SetRacePhase(kPhaseCountdown);
    EXPECT_FALSE(HillClimbStart::PrepareCarStart(gDynMan.GetSlot(1)));

    // A car other than the viewed one is off the course until its lights come on: its
    // delay after the lights-on time.
    const float lightsOn = Steward::GetLightsOnTime();
    ASSERT_EQ(lightsOn, 96.0f);
    gDynMan.GetSlot(1).SetAIControl(true);
    gVidMan.ResetClock(lightsOn + 3.9);
    EXPECT_FALSE(HillClimbStart::IsCarOnCourse(gDynMan.GetSlot(1)));
    gVidMan.ResetClock(lightsOn + 4.0);
    EXPECT_TRUE(HillClimbStart::IsCarOnCourse(gDynMan.GetSlot(1)));
    HillClimbStart::SetEnabled(false);
    gDynMan.GetSlot(1).SetAIControl(false);
    EXPECT_TRUE(HillClimbStart::IsCarOnCourse(gDynMan.GetSlot(1)));
}

// The computer driver's own step readies its car: held, it is put on the start spot and
// revs in neutral from a second before its own green light, and stays put before that.
TEST_F(HillClimbStartTest, TheDriversStepReadiesItsCarForItsOwnStart)
{
    LoadTrack();
    StartSession(kSessionRace1, 1, 3);
    ScheduleStart(96.0f, 100.0f);
    Status(1).startDelay = 4.0f;
    Driver& driver = gDynMan.GetSlot(1).GetComputerDriver();
    driver.SetGoFlag(false);
    Driver::SetStartPhaseFlag(false);
    gVidMan.ResetClock(102.9);
    driver.Update();
    EXPECT_FALSE(OnStartSpot(1));
    EXPECT_EQ(Driver::GetStartPhaseFlag(), 0);
    gVidMan.ResetClock(103.0);
    driver.Update();
    EXPECT_TRUE(OnStartSpot(1));
    EXPECT_EQ(Driver::GetStartPhaseFlag(), 1);
    EXPECT_EQ(Car(1).GetBrake(), 1.0f);
}

// Another node's car: the run-start notice starts its first run (lap 0) or lap n + 1.
TEST_F(HillClimbStartTest, TheRunStartNoticeTimesANetworkCopy)
{
    NetComm::SetMode(kNetClient);
    NetComm::SetNodeIds(4, 0);
    Car(2).SetController(kControllerRemote, false);
    const auto notice = [](float time, int16_t lap) {
        NetMessage m;
        m.Init(kFamilyRaceControl, kNoticeLineCrossing, 8, 2, time, kClassGuaranteed);
        le::PutFloat(m.Payload(), time);
        le::PutInt16(m.Payload() + 4, 3);
        le::PutInt16(m.Payload() + 6, lap);
        m.SetSender(0);
        return m;
    };
    gDynMan.GetSlot(2).GetComputerDriver().SetStopFlag(true);
    notice(40.0f, 0).Dispatch();
    EXPECT_EQ(Status(2).lapStartTime, 40.0f);
    EXPECT_FALSE(HillClimbStart::IsSlotHeld(gDynMan.GetSlot(2)));
    Status(2).lapValidity = 0;
    Status(2).lapSection = 2;
    Status(2).laps = 1;
    notice(95.0f, 1).Dispatch();
    EXPECT_EQ(Status(2).GetLapStartTime(2), 95.0f);
    EXPECT_EQ(Status(2).lapValidity, 2);
    EXPECT_EQ(Status(2).lapSection, 0);
}

TEST_F(HillClimbStartTest, TheSplitGapIsToTheFastestOtherCarAtThatSplit)
{
    StartSession(kSessionPractice1, 0, 3);
    Status(1).bestLapTimes[1] = 30.0f;
    Status(1).lastSplit1 = 29.5f;
    Status(2).bestLapTimes[1] = 31.0f;
    HillClimbStart::SetSplitGap(Status(0), 30.2f, 1);
    EXPECT_FLOAT_EQ(Status(0).splitGap, 30.2f - 29.5f);
    HillClimbStart::SetSplitGap(Status(0), 0.0f, 2);
    EXPECT_FLOAT_EQ(Status(0).splitGap, 30.2f - 29.5f) << "a split of 0 changes nothing";
    HillClimbStart::SetSplitGap(Status(0), 50.0f, 2);
    EXPECT_EQ(Status(0).splitGap, RaceStatus::kNone);
    HillClimbStart::SetSplitGap(Status(0), 50.0f, 3);
    EXPECT_EQ(Status(0).splitGap, RaceStatus::kNone) << "no such split";
}

TEST_F(HillClimbStartTest, AFinishedRunHoldsTheCar)
{
    Slot& slot = gDynMan.GetSlot(2);
    EXPECT_FALSE(HillClimbStart::IsSlotHeld(slot));
    HillClimbStart::OnCarFinished(slot);
    EXPECT_TRUE(slot.GetComputerDriver().IsStopped());
    EXPECT_TRUE(HillClimbStart::IsSlotHeld(slot));
}

TEST_F(HillClimbStartTest, TheGridPageHoldsTheMenusWhileShown)
{
    HillClimbStart::ShowGridPage();
    EXPECT_TRUE(HillClimbStart::IsCursorShown());
    EXPECT_TRUE(HillClimbStart::IsSoundHeld());
    EXPECT_TRUE(Options::IsMenuActive());
    HillClimbStart::HideGridPage();
    EXPECT_FALSE(HillClimbStart::IsCursorShown());
    EXPECT_FALSE(HillClimbStart::IsSoundHeld());
    // Without the menus' screens no page is current, so the grid page is not shown.
    EXPECT_FALSE(HillClimbStart::IsGridPageShown());
    EXPECT_FALSE(HillClimbStart::ShouldShowGridPage());
}

} // namespace
