/*
 * Tests how a car is judged against the cars around it: blue flags, keeping its place before the
 * green and behind the safety car. Each test places cars by lap distance and speed, sets their
 * standing by hand, calls one check of RaceStatus and then reads the queued notices, the radio
 * play counts or the messages shown. Time enters in two ways: the step passed to a check feeds its
 * timers, while the clock set through At dates offences. Reading the queue also empties it, so
 * each look shows only what came since the last.
 */
#include <cstdio>
#include <string>

#include "App/Source/Sound/sound.h"
#include "RaceRulesFixture.h"
#include "support/ShownMessages.h"

using namespace tarn;
using race_rules_fixture::RaceRulesTest;

namespace {

class BlueFlagTest : public RaceRulesTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first, since the track is loaded into the state it prepares.
        RaceRulesTest::SetUp();
        LoadTrack();
    }
    // Puts the clock straight to a time, so a window of many seconds is crossed in one call.
    void At(double time) { gVidMan.ResetClock(time); }
    // Fills the second line of the queue in this order.
    static void Queue(std::initializer_list<int32_t> slots)
    {
        // The order of the list is the order of the line: with {1, 0}, car 0 follows car 1.
        FieldOrderQueue& queue = Steward::GetFieldOrderQueue();
        queue.Reset();
        for (int32_t slot : slots)
            queue.Add(slot, 0.0f);
    }
};

TEST_F(BlueFlagTest, ALappingCarIsBlueOnlyWithinTheSessionsGap)
{
    // The same gap of 0.7 s is too long to count in a race but short enough in qualifying.
    const struct {
        int32_t session;
        bool blue;
    } cases[] = {{kSessionRace1, false}, {kSessionQualify, true}};
    for (const auto& c : cases) {
        StartSession(c.session, 10);
        // Car 1, a lap up and ahead in the order, 21 m behind at 30 m/s: 0.7 s.
        PlaceOnTrack(0, 400.0f, 30.0f);
        PlaceOnTrack(1, 379.0f, 30.0f);
        Status(1).position = 1;
        Status(0).position = 2;
        Status(1).laps = 3;
        Status(0).laps = 2;
        Status(1).lapValidity = 2;
        Status(0).lapValidity = 1;
        Status(0).CheckBlueFlags(0.025f);
        EXPECT_EQ(Status(0).blueFlagShown != 0, c.blue) << c.session;
        EXPECT_EQ(Status(0).blueCar, c.blue ? 1 : -1) << c.session;
    }
}

TEST_F(BlueFlagTest, IgnoringTheBlueFlagEscalatesToAPenalty)
{
    PlaceOnTrack(0, 400.0f, 30.0f);
    PlaceOnTrack(1, 390.0f, 30.0f);
    Status(1).position = 1;
    Status(0).position = 2;
    Status(1).laps = 3;
    RaceStatus& s = Status(0);
    auto plays = [](int message) { return PitRadio::GetPlayCount(message); };
    // The first call only takes note of the car behind; the radio message waits for the second.
    s.CheckBlueFlags(0.1f); // the blue car appears
    EXPECT_EQ(plays(42), 0);
    s.CheckBlueFlags(0.1f);
    EXPECT_EQ(plays(42), 1);
    // The marks are 33% and 66% of the 24 s limit: 7.92 and 15.84. Each loop stops on the step
    // that carries the timer past a mark, and the message comes with the call after it.
    while (s.blueTimer <= 7.92f)
        s.CheckBlueFlags(0.1f);
    EXPECT_EQ(plays(43), 0);
    s.CheckBlueFlags(0.1f);
    EXPECT_EQ(plays(43), 1);
    while (s.blueTimer <= 15.84f)
        s.CheckBlueFlags(0.1f);
    s.CheckBlueFlags(0.1f);
    EXPECT_EQ(plays(44), 1);
    while (s.blueTimer <= 24.0f)
        s.CheckBlueFlags(0.1f);
    EXPECT_TRUE(TakeQueued().empty());
    s.CheckBlueFlags(0.1f);
    EXPECT_EQ(QueuedTypes(), std::vector<int>{kNoticePenalty});
    EXPECT_EQ(plays(35), 1);
    EXPECT_NEAR(s.blueTimer, 0.1f, 1e-6f); // starts again
    EXPECT_EQ(testing_support::ShownMessageCount(), 0);

    // Another blue car clears the timer.
    s.CheckBlueFlags(1.0f);
    PlaceOnTrack(2, 395.0f, 30.0f);
    Status(2).position = 1;
    // Moves car 1 behind car 0 in the order, which leaves car 2 as the only one to give way to.
    Status(1).position = 3;
    Status(2).laps = 3;
    s.CheckBlueFlags(0.1f);
    EXPECT_EQ(s.blueCar, 2);
    EXPECT_EQ(s.blueTimer, 0.0f);
}

TEST_F(BlueFlagTest, PassingTheTargetBeforeTheGreenIsPenalisedOnce)
{
    gGame.SetRacePhase(kPhaseFormation);
    Status(0).carPhase = kPhaseFormation;
    Queue({1, 0});
    At(10.0);
    PlaceOnTrack(1, 400.0f, 20.0f);
    PlaceOnTrack(0, 430.0f, 20.0f); // ahead of the car it follows
    Status(0).CheckFollowing(0.0f, RaceStatus::kFollowGreen);
    std::vector<NetMessage> sent = TakeQueued();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].GetType(), kNoticePenalty);
    EXPECT_EQ(sent[0].Payload()[0], 0);
    Status(0).CheckFollowing(0.0f, RaceStatus::kFollowGreen);
    EXPECT_TRUE(TakeQueued().empty());
    // A second offence within 100 s brings nothing more.
    Status(0).passingFlagged = 0;
    At(60.0);
    Status(0).CheckFollowing(0.0f, RaceStatus::kFollowGreen);
    EXPECT_TRUE(TakeQueued().empty());
    At(111.0);
    Status(0).passingFlagged = 0;
    Status(0).CheckFollowing(0.0f, RaceStatus::kFollowGreen);
    EXPECT_EQ(QueuedTypes(), std::vector<int>{kNoticePenalty});
}

TEST_F(BlueFlagTest, ACarLapsAheadOfItsTargetIsDisqualified)
{
    // The rows fit a limit of two full laps of lead over the target at 400 m. Three laps less 20 m
    // and two laps plus 30 m are over it; two laps less 20 m and one lap plus 30 m are not.
    const struct {
        int32_t lapsAhead;
        float ownDistance;
        bool disqualified;
    } cases[] = {{3, 380.0f, true}, {2, 430.0f, true}, {2, 380.0f, false}, {1, 430.0f, false}};
    for (const auto& c : cases) {
        StartSession(kSessionRace1, 20);
        gGame.SetRacePhase(kPhaseFormation);
        Queue({1, 0});
        At(10.0);
        PlaceOnTrack(1, 400.0f, 20.0f);
        PlaceOnTrack(0, c.ownDistance, 20.0f);
        Status(0).cautionCrossings = c.lapsAhead;
        Status(0).CheckFollowing(0.025f, RaceStatus::kFollowContinuous);
        EXPECT_EQ(QueuedTypes() == std::vector<int>{kNoticeDisqualify}, c.disqualified) << c.lapsAhead;
    }
}

TEST_F(BlueFlagTest, ACarFarBehindASlowSafetyCarGoesToTheEndOfItsLine)
{
    gGame.SetRacePhase(kPhaseFormation);
    Slot& safetyCar = gDynMan.GetSlot(DynMan::kSafetyCarSlot);
    safetyCar.GetVehicle().SetController(kControllerReplay, false);
    At(0.0);
    SafetyCar::OnLightsNotice(true);
    Queue({0, 2});
    PlaceOnTrack(0, 100.0f, 20.0f);
    PlaceOnTrack(2, 90.0f, 20.0f);
    PlaceOnTrack(DynMan::kSafetyCarSlot, 1300.0f, Steward::GetFormationSpeed() + 10.0f);
    double t = 11.0;
    RaceStatus& s = Status(0);
    int steps = 0;
    // Runs until car 0 is no longer first in its line; the limit of 1000 steps, 100 s, ends the
    // loop if it is never moved.
    while (Steward::GetFieldOrderQueue().lines[1][0].slot == 0 && steps < 1000) {
        At(t);
        s.CheckFollowing(0.1f, RaceStatus::kFollowContinuous);
        t += 0.1;
        ++steps;
    }
    EXPECT_NEAR(steps * 0.1, 21.5 + 3.0, 0.35); // after the 3 s settling of the new target
    EXPECT_EQ(Steward::GetFieldOrderQueue().lines[1][1].slot, 0);
    EXPECT_TRUE(testing_support::IsMessageShown("Driving Too Slow: Moved To End Of Line"));
    EXPECT_EQ(PitRadio::GetPlayCount(72), 1);

    // Closing the gap restarts the timer instead.
    StartSession(kSessionRace1, 20);
    gGame.SetRacePhase(kPhaseFormation);
    Queue({0, 2});
    PlaceOnTrack(DynMan::kSafetyCarSlot, 1300.0f, Steward::GetFormationSpeed() + 10.0f);
    float own = 100.0f;
    // Car 0 gains 0.1 m a step, 30 m in 30 s. That is longer than the 24.5 s after which it was
    // moved above, so keeping its place shows that the timer started again.
    for (int i = 0; i < 300; ++i, own += 0.1f) {
        At(t);
        PlaceOnTrack(0, own, 20.0f);
        s.CheckFollowing(0.1f, RaceStatus::kFollowContinuous);
        t += 0.1;
    }
    EXPECT_EQ(Steward::GetFieldOrderQueue().lines[1][0].slot, 0);
}

TEST_F(BlueFlagTest, PassingTheSafetyCarIsPenalisedOnce)
{
    Slot& safetyCar = gDynMan.GetSlot(DynMan::kSafetyCarSlot);
    safetyCar.GetVehicle().SetController(kControllerReplay, false);
    PlaceOnTrack(DynMan::kSafetyCarSlot, 400.0f, 20.0f);
    PlaceOnTrack(0, 450.0f, 20.0f);
    RaceStatus& s = Status(0);
    // The car is 50 m past the safety car in all three calls. True means no new offence: before a
    // caution crossing the pass is not judged, and after the penalty it is not punished again.
    EXPECT_TRUE(s.CheckSafetyCarPass()); // no caution crossing yet
    s.cautionCrossings = 1;
    // Posted only so that its clearing by the penalty can be observed.
    MessageCenter::Post("shown", 3, 0, 5.0f);
    EXPECT_FALSE(s.CheckSafetyCarPass());
    EXPECT_FALSE(testing_support::IsMessageShown("shown")); // the messages were cleared
    EXPECT_EQ(QueuedTypes(), std::vector<int>{kNoticePenalty});
    EXPECT_TRUE(s.CheckSafetyCarPass());
    EXPECT_TRUE(TakeQueued().empty());
}

TEST_F(BlueFlagTest, TheFollowTargetIsNamedForTheDriver)
{
    std::snprintf(gDynMan.GetSlot(1).GetDriver(0).name, SlotDriverRecord::kNameSize, "%s", "Anna");
    gGame.SetRacePhase(kPhaseFormation);
    Steward::SetPositionTableEntry(0, 1);
    Status(0).NoteFollowTarget(1);
    EXPECT_EQ(Status(0).GetFollowText(), "Formation Lap: Stay Behind Anna");
    gGame.SetRacePhase(kPhaseGreen);
    SafetyCar::OnLightsNotice(true);
    // A target of -2 stands for the safety car instead of a slot.
    Status(0).NoteFollowTarget(-2);
    EXPECT_EQ(Status(0).GetFollowText(), "Caution Lap: Stay Behind The Safety Car");
}

} // namespace
