/*
 * Exercises how a car's lap is timed and judged, from a collision point passing a timing line to
 * the race rules that follow. Some tests call RaceStatus::OnLineCrossing directly with a lap time,
 * a clock time, a line and the laps done before; others go through OnTimingLine, which checks the
 * order of the lines, works the lap time out from the car's state time and queues a notice for
 * other nodes. Both routes depend on lapSection, the last line taken, and lapValidity, where 2
 * means the lap is being timed. Tests therefore set these fields before the first crossing.
 */
#include <cmath>
#include <cstring>
#include <memory>

#include "App/Source/Hud/onscreen.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Replay/GhostManager.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Replay/TelemetryLog.h"
#include "Engine/cubeInstance.h"
#include "RaceRulesFixture.h"
#include "support/ShownMessages.h"

using namespace tarn;
using race_rules_fixture::RaceRulesTest;

namespace {

class LapTimingTest : public RaceRulesTest {
protected:
    // A timing line's instance, tagged with its line id as the steward tags it.
    cubeInstance* Line(int32_t id)
    {
        // A hit refers to its instance by plain pointer, so the fixture owns every line it creates
        // until the test ends.
        lines_.push_back(std::make_unique<cubeInstance>(nullptr));
        lines_.back()->SetSpecialValue(id, kInstanceFirstValue);
        return lines_.back().get();
    }
    // The engine's report of a collision point passing the line.
    cubeCollisionHit Hit(int32_t line, int point = 0)
    {
        cubeCollisionHit hit;
        hit.target = Line(line);
        hit.pointIndex = point;
        hit.normal[0] = 1.0f;
        return hit;
    }
    // The laps in sections 0 -> 1 -> 2 -> 0: split times at 30 s and 60 s of the lap.
    static void DriveLap(RaceStatus& s, float start, float lapTime, int32_t lapsBefore)
    {
        // The validity is read again before each line because a crossing may change it; an untimed
        // lap passes -1 in place of a lap time. With start 10 and lapTime 90 the three crossings
        // fall at 40, 70 and 100.
        s.OnLineCrossing(s.lapValidity == 2 ? 30.0f : -1.0f, start + 30.0f, 1, lapsBefore);
        s.OnLineCrossing(s.lapValidity == 2 ? 60.0f : -1.0f, start + 60.0f, 2, lapsBefore);
        s.OnLineCrossing(s.lapValidity == 2 ? lapTime : -1.0f, start + lapTime, 0, lapsBefore);
    }

    std::vector<std::unique_ptr<cubeInstance>> lines_;
};

TEST_F(LapTimingTest, TheOutLapStartsTheTimingAndLaterLapsCountWithTheirBests)
{
    RaceStatus& s = Status(1);
    s.lapSection = 2;
    s.lapValidity = 0;
    s.OnLineCrossing(-1.0f, 10.0f, 0, 0);
    EXPECT_EQ(s.laps, 0);
    EXPECT_EQ(s.lapValidity, 2);
    EXPECT_EQ(s.lapStartTime, 10.0f);
    EXPECT_EQ(s.lapStartTimes[0], 10.0f);

    // Each lap must start where the one before ended: 10 + 90 = 100, then 100 + 88.5 = 188.5,
    // which is already stored as the start of a third lap.
    DriveLap(s, 10.0f, 90.0f, 0);
    DriveLap(s, 100.0f, 88.5f, 1);
    EXPECT_EQ(s.laps, 2);
    EXPECT_EQ(s.lapTimes[0], 90.0f);
    EXPECT_EQ(s.lapTimes[1], 88.5f);
    EXPECT_EQ(s.lapStartTimes[1], 100.0f);
    EXPECT_EQ(s.lapStartTimes[2], 188.5f);
    EXPECT_EQ(s.bestLap, 88.5f);
    EXPECT_EQ(s.bestLapStartTime, 100.0f);
    EXPECT_EQ(s.bestSplit1, 30.0f);
    EXPECT_EQ(s.lastLapTime, 88.5f);
    EXPECT_EQ(s.lapSection, 0);
    EXPECT_EQ(Steward::GetBestSectorHolder(0), 1);

    // A lap of validity 1 counts, but its time is not kept.
    s.lapValidity = 1;
    // The skipped time leaves -1 in its place in lapTimes, while the same crossing starts a valid
    // lap again.
    s.OnLineCrossing(-1.0f, 300.0f, 0, 2);
    EXPECT_EQ(s.laps, 3);
    EXPECT_EQ(s.lapTimes[2], -1.0f);
    EXPECT_EQ(s.lapValidity, 2);
}

TEST_F(LapTimingTest, TheRaceEndsAtTheLapLimitOrForTheLeaderAfterThePhaseEnd)
{
    // A timed race: the leader crossing after the end finishes and waves the flag; every
    // later car finishes at its next crossing.
    StartSession(kSessionRace1, Steward::kNoLapLimit, 4, 100.0f);
    gPlayerFile[pf::SettingsType].Set(2); // a quick race, whose pages hold the leader's
    TvOverlayMan::CreateOverlays();
    Status(0).position = 3;
    Status(1).position = 1;
    Status(2).position = 2;
    // This crossing comes after the end at 100 s, but the car is neither the leader nor on a timed
    // lap, so it must not finish the race.
    Status(2).OnLineCrossing(-1.0f, 101.0f, 0, 0);
    EXPECT_EQ(Status(2).finishStatus, RaceStatus::kRunning); // its out lap
    Status(2).lapValidity = 2;
    Status(1).lapValidity = 2;
    Status(1).OnLineCrossing(90.0f, 102.0f, 0, 1);
    EXPECT_EQ(Status(1).finishStatus, RaceStatus::kFinished);
    // The menus show the winner's finish on the TV overlay.
    EXPECT_EQ(TvOverlayMan::GetCurrentPage(), 19);
    EXPECT_EQ(gGame.GetRacePhase(), kPhaseCheckered);
    // Second in position, this car may finish now only because the leader has already done so. Its
    // race time is the clock time of the crossing, 193, and not the lap time of 92.
    Status(2).OnLineCrossing(92.0f, 193.0f, 0, 1);
    EXPECT_EQ(Status(2).finishStatus, RaceStatus::kFinished);
    EXPECT_EQ(Status(2).raceTime, 193.0f);
    EXPECT_FALSE(Steward::HasPassedHalfTime()); // no lap limit, no half of it

    StartSession(kSessionRace1, 3);
    RaceStatus& s = Status(1);
    s.lapValidity = 2;
    s.OnLineCrossing(80.0f, 80.0f, 0, 0);
    EXPECT_FALSE(Steward::HasPassedHalfTime());
    s.OnLineCrossing(80.0f, 160.0f, 0, 1);
    EXPECT_TRUE(Steward::HasPassedHalfTime()); // laps 2 = (3 + 1) / 2
    EXPECT_EQ(gGame.GetRacePhase(), kPhaseGreen);
    s.OnLineCrossing(80.0f, 240.0f, 0, 2);
    EXPECT_EQ(s.laps, 3);
    EXPECT_EQ(s.finishStatus, RaceStatus::kFinished);
    EXPECT_EQ(s.raceTime, 240.0f);
    EXPECT_EQ(gGame.GetRacePhase(), kPhaseCheckered);
}

// Two crossings leave one lap to serve and send nothing. The third sends the disqualification
// unless the car is then in the pit lane, which puts it off to the fourth.
TEST_F(LapTimingTest, PendingPenaltiesCountDownAtTheLineAndCostTimeAtTheFinish)
{
    LoadTrack();
    const struct {
        bool inPitLaneAtThird;
        bool disqualifiedAtThird;
    } cases[] = {{false, true}, {true, false}};
    for (const auto& c : cases) {
        StartSession(kSessionRace1, 20);
        RaceStatus& s = Status(1);
        PlaceOnTrack(1, 100.0f, 30.0f);
        s.OnPenaltyAdded(0);
        s.lapValidity = 2;
        s.OnLineCrossing(80.0f, 80.0f, 0, 0);
        s.OnLineCrossing(80.0f, 160.0f, 0, 1);
        EXPECT_EQ(s.penalties[0].lapsToServe, 1);
        EXPECT_TRUE(QueuedTypes().empty());
        if (c.inPitLaneAtThird) {
            const synthetic_track::Track track = synthetic_track::Build(TrackOptions());
            // The pit lane's nodes follow the track's own in the array, so the index starts from
            // trackNodes; the assertion below confirms that the spot counts as pit lane.
            const synthetic_track::Node& pit = track.nodes[static_cast<size_t>(track.trackNodes) + 5];
            Car(1).SetPose(pit.position, Vec3());
            ASSERT_TRUE(Car(1).IsOnPitLane());
        }
        s.OnLineCrossing(80.0f, 240.0f, 0, 2);
        EXPECT_EQ(QueuedTypes() == std::vector<int>{kNoticeDisqualify}, c.disqualifiedAtThird);
        s.OnLineCrossing(80.0f, 320.0f, 0, 3); // at the fourth in any case
        EXPECT_EQ(QueuedTypes() == std::vector<int>{kNoticeDisqualify}, true);
    }

    StartSession(kSessionRace1, 3);
    RaceStatus& s = Status(1);
    s.OnPenaltyAdded(10);
    s.lapValidity = 2;
    // Two laps done before this crossing make it the third and last, so the unserved penalty turns
    // into time: its own 10 s and a further 15 s, 275 in all.
    s.OnLineCrossing(80.0f, 250.0f, 0, 2);
    EXPECT_EQ(s.finishStatus, RaceStatus::kFinished);
    EXPECT_EQ(s.raceTime, 250.0f + 10.0f + 15.0f);
}

TEST_F(LapTimingTest, UnderTheFirstFlagOnlyACarWithNobodyAheadOnLapsJoinsTheCaution)
{
    StartSession(kSessionRace1, 20, 4, 1e6f, 1);
    Status(2).laps = 6;
    Status(1).lapValidity = 2;
    // Slot 1 crosses with 5 laps done while slot 2 already has 6, so it stays out of the caution.
    // Slot 2 then crosses with 6, which no other car exceeds, and joins the field order queue.
    Status(1).OnLineCrossing(80.0f, 500.0f, 0, 5);
    EXPECT_NE(Status(1).carPhase, RaceStatus::kCarPhaseCaution);
    Status(2).lapValidity = 2;
    Status(2).OnLineCrossing(80.0f, 501.0f, 0, 6);
    EXPECT_EQ(Status(2).carPhase, RaceStatus::kCarPhaseCaution);
    EXPECT_EQ(Status(2).cautionCrossings, 0);
    EXPECT_TRUE(Steward::GetFieldOrderQueue().Find(2, nullptr));
}

TEST_F(LapTimingTest, LinesAreAcceptedInOrderAndEachCrossingIsSentOnce)
{
    RaceStatus& s = Status(1);
    Car(1).SetStateTime(50.0f);
    s.lapSection = 0;
    s.lapValidity = 2;
    s.lapStartTime = 20.0f;
    s.OnTimingLine(Hit(2));
    s.OnTimingLine(Hit(0));
    EXPECT_TRUE(TakeQueued().empty());
    EXPECT_EQ(s.lapSection, 0);

    s.OnTimingLine(Hit(1));
    std::vector<NetMessage> sent = TakeQueued();
    ASSERT_EQ(sent.size(), 1u);
    const NetMessage& m = sent[0];
    EXPECT_EQ(m.GetFamily(), kFamilyRaceControl);
    EXPECT_EQ(m.GetType(), kNoticeLineCrossing);
    EXPECT_EQ(m.GetSlot(), 1);
    EXPECT_EQ(m.GetClass(), kClassGuaranteed);
    EXPECT_EQ(m.GetTime(), 50.0f);
    ASSERT_EQ(m.GetPayloadLength(), 8);
    // The payload carries the lap time so far, 50 - 20 = 30, then the line and the laps done
    // before it; the message's own time is the clock time, 50.
    EXPECT_EQ(le::GetFloat(m.Payload()), 30.0f);
    EXPECT_EQ(le::GetInt16(m.Payload() + 4), 1);
    EXPECT_EQ(le::GetInt16(m.Payload() + 6), 0);
    EXPECT_EQ(s.lapSection, 1);
    EXPECT_EQ(s.lastSplit1, 30.0f);

    // Driving the wrong way, or when the rules do not apply, a report does nothing.
    s.wrongWayDistance = 101.0f;
    s.OnTimingLine(Hit(2));
    s.wrongWayDistance = 0.0f;
    gGame.SetState(kStateSessionOver);
    s.OnTimingLine(Hit(2));
    EXPECT_TRUE(TakeQueued().empty());
    EXPECT_EQ(s.lapSection, 1);

    // The super-pole out lap takes line 1 in any section.
    StartSession(kSessionQualify, 3);
    gPlayerFile.OfCurrentMode(pf::SuperPole).Set(true);
    Status(1).lapSection = 2;
    Status(1).lastSplit1 = -1.0f;
    Status(1).OnTimingLine(Hit(1));
    EXPECT_EQ(Status(1).lapSection, 1);
}

TEST_F(LapTimingTest, AnotherNodeAppliesTheSentCrossingsAlike)
{
    RaceStatus& owner = Status(1);
    owner.lapValidity = 2;
    owner.lapStartTime = 0.0f;
    owner.lapSection = 0;
    // Two full laps: the first takes 92.5 s with splits at 30 and 61, the second 88.5 s with
    // splits at 27.5 and 57.5, so the bests come from the later lap.
    const float times[] = {30.0f, 61.0f, 92.5f, 120.0f, 150.0f, 181.0f};
    const int32_t lines[] = {1, 2, 0, 1, 2, 0};
    std::vector<NetMessage> sent;
    for (int i = 0; i < 6; ++i) {
        Car(1).SetStateTime(times[i]);
        owner.OnTimingLine(Hit(lines[i]));
        for (const NetMessage& m : TakeQueued())
            sent.push_back(m);
    }
    ASSERT_EQ(sent.size(), 6u);
    // Drained on its own node (a computer car) a record changes nothing.
    const int32_t laps = owner.laps;
    for (const NetMessage& m : sent)
        m.Dispatch();
    EXPECT_EQ(owner.laps, laps);

    // Slot 2 plays the same car as a network car of this node.
    RaceStatus& mirror = Status(2);
    Car(2).SetController(kControllerRemote, false);
    // The copy needs the same starting state as the owner had, since the messages carry crossings
    // and not the section or validity.
    mirror.lapValidity = 2;
    mirror.lapStartTime = 0.0f;
    mirror.lapSection = 0;
    for (NetMessage m : sent) {
        // The header's low byte holds the slot, so replacing it redirects the record to slot 2 and
        // leaves the other bits alone. The loop works on copies, which keeps the sent records as
        // they were.
        m.SetHeader((m.GetHeader() & ~0xFFu) | 2u);
        m.Dispatch();
    }
    EXPECT_EQ(mirror.laps, owner.laps);
    EXPECT_EQ(mirror.lapSection, owner.lapSection);
    EXPECT_EQ(mirror.lapTimes, owner.lapTimes);
    EXPECT_EQ(mirror.lapStartTimes, owner.lapStartTimes);
    EXPECT_EQ(mirror.bestLap, owner.bestLap);
    EXPECT_EQ(mirror.bestSplit1, owner.bestSplit1);
    EXPECT_EQ(mirror.bestSplit2, owner.bestSplit2);
}

TEST_F(LapTimingTest, TheLocalDriversFastestLapIsAnnounced)
{
    RaceStatus& s = Status(0);
    s.lapValidity = 2;
    s.OnLineCrossing(83.456f, 100.0f, 0, 0);
    EXPECT_EQ(testing_support::NewestMessageText(), "New Fastest Lap: 1:23.456");
    EXPECT_EQ(TelemetryLog::GetLastMarkedLine(), -1); // only reports mark the log
}

TEST_F(LapTimingTest, BeatingTheDuelChallengeHandsTheCarToTheComputer)
{
    gPlayerFile.SelectGameMode(kModeDriverDuel);
    StartSession(kSessionPractice1, 10);
    GhostManager::StartDuel("Rival", 90.0f);
    // Read before the crossing, because the win is recorded one level above the difficulty in
    // force at that moment.
    const int level = gPlayerFile[pf::Difficulty].Get();
    RaceStatus& s = Status(0);
    s.ghostComparison = 1;
    s.lapValidity = 2;
    // The margin is the challenge time less the lap, 90 - 88.5 = 1.5 s, shown as 0:01.500.
    s.OnLineCrossing(88.5f, 200.0f, 0, 0);
    EXPECT_EQ(testing_support::NewestMessageText(), "You beat the challenge: 0:01.500");
    EXPECT_EQ(gPlayerFile.career.stats.GetDriverDuelRecord("Rival").difficulty, level + 1);
    EXPECT_EQ(Car(0).GetController(), kControllerComputer);
    EXPECT_EQ(s.personalBest, 88.5f);
}

// The same lap and ghost comparison as in the won duel, but with no StartDuel. The car stays with
// the player and the difficulty is unchanged, yet the lap still counts as a personal best.
TEST_F(LapTimingTest, ADuelLapWithoutAnOpponentWinsNothing)
{
    gPlayerFile.SelectGameMode(kModeDriverDuel);
    StartSession(kSessionPractice1, 10);
    const int level = gPlayerFile[pf::Difficulty].Get();
    RaceStatus& s = Status(0);
    s.ghostComparison = 1;
    s.lapValidity = 2;
    s.OnLineCrossing(88.5f, 200.0f, 0, 0);
    // rfind from position 0 can match only at the very start, so a result other than 0 means the
    // newest message does not begin with the victory text.
    EXPECT_NE(testing_support::NewestMessageText().rfind("You beat the challenge", 0), 0u);
    EXPECT_EQ(Car(0).GetController(), kControllerLocalPlayer);
    EXPECT_EQ(GhostManager::GetDuelFinishTime(), 0.0f);
    EXPECT_EQ(gPlayerFile.career.stats.GetDriverDuelRecord("").difficulty, 0);
    EXPECT_EQ(gPlayerFile[pf::Difficulty].Get(), level);
    EXPECT_EQ(s.personalBest, 88.5f);
}

} // namespace
