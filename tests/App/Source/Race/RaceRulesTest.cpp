/*
 * Checks the sanctions a car can earn, from a jumped start to a disqualification, and what is
 * shown, played and queued for them. A test brings a car into a situation, by its pose and
 * velocity on the synthetic track or by writing its RaceStatus fields, runs the check and reads
 * the queued notices. Penalties and disqualifications change the car's status when their notice is
 * drained, so the queue is looked at before the status. Reading the queue empties it, which keeps
 * cases apart; radio counts run on and are compared as differences.
 */
#include <cmath>
#include <string>

#include "App/Source/Pit/pitmod.h"
#include "App/Source/Sound/sound.h"
#include "Framework/Matrix33.h"
#include "RaceRulesFixture.h"
#include "support/ShownMessages.h"

using namespace tarn;
using race_rules_fixture::RaceRulesTest;

namespace {

// Adds placing a car relative to its own grid spot, and a conduct step that keeps the session
// clock and the time step together.
class RulesTest : public RaceRulesTest {
protected:
    // Puts the car's reference point at its grid spot, moved along the spot's own right
    // and forward axes, turned by yaw radians.
    void PlaceNearSpot(int slot, float right, float ahead, float yaw = 0.0f)
    {
        Vec3 spot, angles;
        Steward::GetSlotGridSpot(gDynMan.GetSlot(slot), spot, angles);
        const Matrix33 m = Matrix33FromEuler(angles);
        // The columns of the rotation matrix are the spot's axes in the world. The first points
        // right and the third points backwards, hence the minus signs for forward.
        const Vec3 rightAxis(m.m[0][0], m.m[1][0], m.m[2][0]);
        const Vec3 forward(-m.m[0][2], -m.m[1][2], -m.m[2][2]);
        Car(slot).PlaceAt(spot + rightAxis * right + forward * ahead, angles + Vec3(0.0f, yaw, 0.0f));
        const float still[3] = {0.0f, 0.0f, 0.0f};
        Car(slot).SetVelocity(still);
    }
    // One conduct step of the player's car, at dt, with the session clock moved on.
    void Step(float dt)
    {
        clock_ += dt;
        gVidMan.ResetClock(clock_);
        Status(0).CheckConduct(dt);
    }
    // Runs on through the cases of one test, even across StartSession. GoogleTest builds a new
    // fixture object for each test, so it starts from 0 there.
    double clock_ = 0.0;
};

TEST_F(RulesTest, AtTheGreenLightACarOffItsSpotHasJumpedTheStart)
{
    LoadTrack();
    // Distance decides the sanction: 14.99 m from the spot still brings a stop/go penalty, 16 m a
    // disqualification.
    const struct {
        const char* name;
        float right, ahead;
        int32_t controller;
        int flagRules;
        std::vector<int> notices;
    } cases[] = {
        {"2.3 m aside, standing", 2.3f, 0.0f, kControllerLocalPlayer, 2, {kNoticePenalty}},
        {"2.2 m ahead", 0.0f, 2.2f, kControllerLocalPlayer, 2, {kNoticePenalty}},
        {"16 m away", 16.0f, 0.0f, kControllerLocalPlayer, 2, {kNoticeDisqualify}},
        {"14.99 m away", 14.99f, 0.0f, kControllerLocalPlayer, 2, {kNoticePenalty}},
        {"computer car", 5.0f, 0.0f, kControllerComputer, 2, {}},
        {"no flag rules", 5.0f, 0.0f, kControllerLocalPlayer, 0, {}},
        {"on the spot", 1.0f, 1.0f, kControllerLocalPlayer, 2, {}},
    };
    for (const auto& c : cases) {
        StartSession(kSessionRace1, 5);
        // Flag rules and controller are set after StartSession, which turns slot 1 back into a
        // computer car and does not restore the flag rules that an earlier case changed.
        gPlayerFile.Mode(pf::FlagRules, kModeCurrent).Set(c.flagRules);
        Car(1).SetController(c.controller, false);
        PlaceNearSpot(1, c.right, c.ahead);
        // True means the car stood properly on its spot. The computer car and the case without
        // flag rules send nothing either, but still return false.
        EXPECT_EQ(Status(1).CheckFalseStart(true, false), c.notices.empty() && c.name == std::string("on the spot"))
            << c.name;
        std::vector<NetMessage> sent = TakeQueued();
        std::vector<int> types;
        for (const NetMessage& m : sent)
            types.push_back(m.GetType());
        EXPECT_EQ(types, c.notices) << c.name;
        if (!sent.empty() && sent[0].GetType() == kNoticePenalty) {
            EXPECT_EQ(sent[0].Payload()[0], 0) << c.name;
        }
    }
}

TEST_F(RulesTest, TheLinedUpTestAndItsText)
{
    LoadTrack();
    // D = 3.0625, A = 1.25 and C = 0.85 at once are still lined up.
    const float yaw = std::acos(0.85f) - 1e-4f;
    // D is the squared distance from the spot, A the offset ahead and C the cosine of the yaw.
    // Being 1.25 m ahead uses 1.5625 of D and leaves sqrt(1.5) = 1.22 m sideways; the small
    // margins keep all three just inside their limits.
    PlaceNearSpot(0, std::sqrt(3.0625f - 1.5625f) - 1e-3f, 1.25f - 1e-4f, yaw);
    EXPECT_TRUE(Status(0).CheckFalseStart(false, true));
    // 3 m aside gives D = 9, which fails with the text. At 20.5 m the test fails too, but the text
    // is left out.
    PlaceNearSpot(0, 3.0f, 0.0f);
    EXPECT_FALSE(Status(0).CheckFalseStart(false, true));
    EXPECT_TRUE(testing_support::IsMessageShown("Not Lined Up Properly"));
    MessageCenter::Clear();
    PlaceNearSpot(0, 20.5f, 0.0f);
    EXPECT_FALSE(Status(0).CheckFalseStart(false, true));
    EXPECT_FALSE(testing_support::IsMessageShown("Not Lined Up Properly"));
    EXPECT_TRUE(TakeQueued().empty());
}

TEST_F(RulesTest, PitLaneSpeedingIsJudgedOnLeavingTheLane)
{
    LoadTrack();
    const synthetic_track::Track track = synthetic_track::Build(TrackOptions());
    // The pit lane's nodes follow the trackNodes nodes of the main track, so this index lies in
    // the lane.
    const Vec3 pit = track.nodes[static_cast<size_t>(track.trackNodes) + 5].position;
    const struct {
        float excess;
        bool penalised;
    } cases[] = {{7.5f, false}, {7.6f, true}};
    for (const auto& c : cases) {
        StartSession(kSessionRace1, 5);
        const int before = PitRadio::GetPlayCount(34);
        Car(0).SetPose(pit, Vec3());
        // 4 m/s over the limit for 0.025 s adds 0.1 to the excess.
        const float fast[3] = {Steward::GetPitSpeedLimit() + 4.0f, 0.0f, 0.0f};
        Car(0).SetVelocity(fast);
        Step(0.025f);
        EXPECT_NEAR(Status(0).pitSpeedingExcess, 0.1f, 1e-5f);
        // Written directly in place of some 75 steps of speeding. The penalty needs more than 7.5.
        Status(0).pitSpeedingExcess = c.excess;
        // Moving the car out to the track makes the next step the one that judges the excess.
        PlaceOnTrack(0, 300.0f, 20.0f);
        Step(0.025f);
        EXPECT_EQ(QueuedTypes(), c.penalised ? std::vector<int>{kNoticePenalty} : std::vector<int>{}) << c.excess;
        EXPECT_EQ(PitRadio::GetPlayCount(34) - before, c.penalised ? 1 : 0);
    }
}

TEST_F(RulesTest, ACutIsScoredWhenTheCarComesBack)
{
    LoadTrack();
    // Back on track after 2 s off it, driving along the track with the heading kept, a
    // gain of g seconds scores 0.375 (g / 2 - 0.9) + 0.675 (g - 2) + 1 = 0.8625 g - 0.6875.
    const auto gainFor = [](float score) { return (score + 0.6875f) / 0.8625f; };
    const struct {
        int priorCuts;
        float score;
        bool penalised;
    } cases[] = {
        // A cut that scores 1 or less is not counted at all.
        {2, 0.73f, false},
        // The first two counted cuts are warnings unless they score above 2.75.
        {0, 1.5f, false},
        {1, 1.5f, false},
        {2, 1.5f, true},
        {0, 3.0f, true},
        {1, 3.0f, true},
        {2, 3.0f, true},
    };
    for (const auto& c : cases) {
        const std::string name = std::to_string(c.priorCuts) + " cuts before, score " + std::to_string(c.score);
        StartSession(kSessionRace1, 5);
        MessageCenter::Clear();
        PlaceOnTrack(0, 300.0f, 40.0f);
        RaceStatus& s = Status(0);
        // Sets up a cut in progress by hand: lap and position are the same as now, and a cosine of
        // 1 means the heading was kept throughout.
        s.cutFlag = 1;
        s.cutLaps = s.laps;
        s.cutPosition = s.position;
        s.cutPath = 0;
        s.cutMinHeadingCos = 1.0f;
        s.cutCount = c.priorCuts;
        // Puts the reference behind the car's present progress by the wanted gain. A score of 1.5
        // needs 2.1875 / 0.8625 = 2.54 s. The car must already be placed, as its progress is read
        // here.
        s.cutReferenceTime = Car(0).GetLapTimeProgress() - gainFor(c.score);
        // One step short of 2 s, so that the Step below completes the 2 s used in the formula.
        s.offTrackTime = 2.0f - 0.025f;
        const int penaltyRadio = PitRadio::GetPlayCount(96);
        // Either of two messages may serve as the warning, so their counts are added.
        const int warningRadio = PitRadio::GetPlayCount(46) + PitRadio::GetPlayCount(47);
        Step(0.025f);
        const bool counted = c.score > 1.0f;
        EXPECT_EQ(s.cutFlag, 0) << name;
        EXPECT_EQ(s.cutCount, c.priorCuts + (counted ? 1 : 0)) << name;
        EXPECT_EQ(QueuedTypes(), c.penalised ? std::vector<int>{kNoticePenalty} : std::vector<int>{}) << name;
        EXPECT_EQ(PitRadio::GetPlayCount(96) - penaltyRadio, c.penalised ? 1 : 0) << name;
        EXPECT_EQ(PitRadio::GetPlayCount(46) + PitRadio::GetPlayCount(47) - warningRadio,
                  counted && !c.penalised ? 1 : 0)
            << name;
        EXPECT_EQ(testing_support::IsMessageShown("Stop/Go Penalty: Cut Track"), c.penalised) << name;
    }
}

TEST_F(RulesTest, DrivingTheWrongWayDisqualifiesAt250Metres)
{
    LoadTrack();
    // 10 m/s against the track: 100 m in 10 s.
    PlaceOnTrack(0, 600.0f, -10.0f);
    const int radio = PitRadio::GetPlayCount(31);
    // The distance grows by speed times dt, 0.25 m a step; the car itself stays where it was
    // placed.
    for (int i = 0; i < 960; ++i) // 240 m
        Step(0.025f);
    EXPECT_NEAR(Status(0).wrongWayDistance, 240.0f, 0.1f);
    EXPECT_EQ(PitRadio::GetPlayCount(31) - radio, 1);
    EXPECT_TRUE(TakeQueued().empty());
    // One step in the right direction is enough to set the distance back to exactly zero.
    PlaceOnTrack(0, 360.0f, 10.0f); // turned round
    Step(0.025f);
    EXPECT_EQ(Status(0).wrongWayDistance, 0.0f);

    // Practice on a private test day is the exempt case; practice without it disqualifies as a
    // race does.
    const struct {
        int mode;
        bool privateTestDay;
        bool disqualified;
    } cases[] = {{kModeQuickRace, false, true}, {kModePractice, true, false}, {kModePractice, false, true}};
    for (const auto& c : cases) {
        gPlayerFile.SelectGameMode(c.mode);
        StartSession(kSessionRace1, 5);
        gPlayerFile[pf::PrivateTestDay].Set(c.privateTestDay ? 1 : 0);
        PlaceOnTrack(0, 600.0f, -10.0f);
        // 1004 steps make 251 m, just past the limit, and must leave exactly one notice in the
        // queue.
        for (int i = 0; i < 1004; ++i)
            Step(0.025f);
        EXPECT_EQ(QueuedTypes() == std::vector<int>{kNoticeDisqualify}, c.disqualified) << c.mode;
    }
}

TEST_F(RulesTest, PenaltiesAreKeptServedAndToldToThePitPlan)
{
    RaceStatus& s = Status(1);
    Slot& slot = gDynMan.GetSlot(1);
    // The list holds ten penalties. The eleventh replaces the last entry, whose time is 10 s plus
    // the number passed in: 10 + 11 = 21.
    for (int i = 0; i < 11; ++i)
        s.OnPenaltyAdded(static_cast<int8_t>(i + 1));
    EXPECT_EQ(s.penaltyCount, 10);
    EXPECT_EQ(s.penalties[9].seconds, 10 + 11);
    EXPECT_TRUE(slot.GetVehicle().GetPitAction().IsItemNeeded(PitAction::kItemStopGo));

    // Penalties are served from the oldest on, so nine servings leave the 21 s one.
    for (int i = 0; i < 9; ++i)
        s.OnPenaltyServed();
    EXPECT_EQ(s.ServePenalty(), 21);
    EXPECT_EQ(s.penaltyCount, 1); // served when the notice comes back
    EXPECT_TRUE(slot.GetVehicle().GetPitAction().IsItemNeeded(PitAction::kItemStopGo));
    DrainQueued();
    EXPECT_EQ(s.penaltyCount, 0);
    EXPECT_FALSE(slot.GetVehicle().GetPitAction().IsItemNeeded(PitAction::kItemStopGo));

    // The number passed to IssueStopGo travels as the notice's single payload byte.
    s.IssueStopGo("Cut Track", 5);
    std::vector<NetMessage> sent = TakeQueued();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].GetType(), kNoticePenalty);
    EXPECT_EQ(sent[0].GetPayloadLength(), 1);
    EXPECT_EQ(sent[0].Payload()[0], 5);
    EXPECT_EQ(sent[0].GetClass(), kClassGuaranteed);
}

TEST_F(RulesTest, SanctionsShowTheirTextsOnlyToTheLocalDriver)
{
    RaceStatus& player = Status(0);
    player.IssueStopGo("Cut Track", 0);
    EXPECT_EQ(testing_support::NewestMessageText(), "Stop/Go Penalty: Cut Track");
    MessageCenter::Clear();
    // This reason brings the player no text, yet its notice is queued like the other two.
    player.IssueStopGo("Ignored Blue Flags", 0);
    EXPECT_EQ(testing_support::ShownMessageCount(), 0);
    Status(1).IssueStopGo("Cut Track", 0);
    EXPECT_EQ(testing_support::ShownMessageCount(), 0);
    EXPECT_EQ(QueuedTypes(), (std::vector<int>{kNoticePenalty, kNoticePenalty, kNoticePenalty}));

    const int radio = PitRadio::GetPlayCount(95);
    player.Disqualify("Wrong Way");
    // The first notice has not been drained yet, so the car still counts as running and the second
    // call goes through, radio message included.
    player.Disqualify("Wrong Way");
    EXPECT_TRUE(testing_support::IsMessageShown("Disqualified: Wrong Way"));
    EXPECT_EQ(testing_support::ShownMessageCount(), 1); // renewed, not shown twice
    EXPECT_EQ(PitRadio::GetPlayCount(95) - radio, 2);
    DrainQueued();
    EXPECT_EQ(player.finishStatus, RaceStatus::kDisqualified);
    player.Disqualify("Wrong Way"); // not disqualified again
    EXPECT_TRUE(TakeQueued().empty());

    RaceStatus& finished = Status(2);
    finished.finishStatus = RaceStatus::kFinished;
    finished.IssueStopGo("Cut Track", 0);
    EXPECT_TRUE(TakeQueued().empty());

    MessageCenter::Clear();
    Status(3).finishStatus = RaceStatus::kRunning;
    // The player moves to slot 3, which shows that the text follows the local driver and is not
    // tied to slot 0.
    gDynMan.SetPlayerVehicle(3);
    Car(3).SetController(kControllerLocalPlayer, false);
    Status(3).Warn("Cut Track", "Lap Will Not Count");
    EXPECT_EQ(testing_support::NewestMessageText(), "Warning: Cut Track Lap Will Not Count");

    // Retiring is for races only.
    Status(1).retirementReason = 4;
    // The retirement reason is sent along as the first payload byte.
    Status(1).Retire(true);
    std::vector<NetMessage> retire = TakeQueued();
    ASSERT_EQ(retire.size(), 1u);
    EXPECT_EQ(retire[0].GetType(), kNoticeRetire);
    EXPECT_EQ(retire[0].Payload()[0], 4);
    Status(1).Retire(false);
    EXPECT_EQ(QueuedTypes(), std::vector<int>{kNoticeUnretire});
    // In a practice session the same call queues nothing.
    StartSession(kSessionPractice1, 5);
    Status(1).Retire(true);
    EXPECT_TRUE(TakeQueued().empty());
}

} // namespace
