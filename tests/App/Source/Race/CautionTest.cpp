// The marshals' flags, the danger score and the full-course caution, and the safety car
// that leads it, on a 1000 m square lap with the cars placed by hand.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "App/Source/Pit/flagmarshal.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Race/tracksectors.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Sound/pitradio.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/driver.h"
#include "App/Source/World/waypoint.h"
#include "Framework/Dictionary.h"
#include "Framework/Trace.h"
#include "RaceRulesFixture.h"
#include "support/ShownMessages.h"

using namespace tarn;

namespace {

constexpr int kSafetyCar = DynMan::kSafetyCarSlot;

class CautionTest : public race_rules_fixture::RaceRulesTest {
protected:
    void SetUp() override
    {
        RaceRulesTest::SetUp();
        // The profile's own range keeps the setting off; a user's edited file turns it on.
        *gPlayerFile.OfCurrentMode(pf::FullCourseYellows).ValueAddress() = true;
        gPlayerFile.OfCurrentMode(pf::SafetyCarThreshold).Set(2.0f);
        Car(kSafetyCar).SetController(kControllerComputer, false);
        StartSession(kSessionRace1, 10, 6);
        LoadSpeedTrack();
        SetClock(100.0);
    }

    // The synthetic track, every track waypoint with a speed of 50 m/s.
    void LoadSpeedTrack()
    {
        LoadTrack();
        for (int i = 0; i < AIDatabase::GetWaypointCount(); ++i)
            AIDatabase::GetWaypoint(i)->brakingSpeed = 50.0f;
        TrackSectors::Build();
        lap_ = AIDatabase::GetLapLength();
    }

    // A car standing (or moving along the lap at speed) at a lap distance, right of the
    // centre by `right` metres.
    void Stand(int slot, float lapDistance, float speed = 0.0f, float right = 0.0f)
    {
        PlaceOnTrack(slot, lapDistance, speed, right);
        Status(slot).lapDistance = lapDistance;
    }

    void PlaceMarshals(const std::vector<float>& distances)
    {
        marshals_.clear();
        for (float distance : distances) {
            marshals_.push_back(std::make_unique<FlagMarshal>());
            marshals_.back()->Place(distance);
        }
        TrackSectors::Build();
    }

    std::vector<int32_t> ShownFlags() const
    {
        std::vector<int32_t> flags;
        for (const auto& marshal : marshals_)
            flags.push_back(marshal->GetShownFlag());
        return flags;
    }

    // Every car but the one given moves along at 40 m/s and troubles nobody.
    void AllRunning()
    {
        for (int i = 0; i < 6; ++i)
            Stand(i, 100.0f + 100.0f * static_cast<float>(i), 40.0f);
        Stand(kSafetyCar, lap_ - 10.0f, 0.0f, 30.0f);
    }

    static void SetClock(double seconds) { gVidMan.ResetClock(seconds); }

    // The safety car's notices among the queued records; the pool is emptied.
    static std::vector<int> SafetyCarNotices()
    {
        std::vector<int> types;
        for (const NetMessage& m : TakeQueued())
            if (m.GetFamily() == kFamilyRaceControl && m.GetType() >= kNoticeSafetyCarOut &&
                m.GetType() <= kNoticeSafetyCarLap)
                types.push_back(m.GetType());
        return types;
    }

    float lap_ = 1000.0f;
    std::vector<std::unique_ptr<FlagMarshal>> marshals_;
};

TEST_F(CautionTest, EveryStateShowsItsTextAndSetsItsRacePhase)
{
    const struct {
        int32_t state;
        const char* text; // null: nothing posted
        int32_t phase;
        bool radio;
    } cases[] = {
        {0, "Green Flag!", kPhaseGreen, false},        {1, "Full-Course Yellow", kPhaseYellow, true},
        {2, "Full-Course Yellow", kPhaseYellow, true}, {3, "", kPhaseYellow, false},
        {4, "", kPhaseYellow, false},                  {5, "", kPhaseYellow, false},
        {6, nullptr, kPhaseYellow, false},             {7, "Green Flag!", kPhaseGreen, false},
        {8, "Red Flag Detected", kPhaseRed, false},
    };
    for (const auto& c : cases) {
        MessageCenter::Clear();
        const int radio = PitRadio::GetPlayCount(71);
        gGame.SetRacePhase(kPhaseCheckered);
        Steward::SetFlag(c.state, -1);
        EXPECT_EQ(Steward::GetFlagState(), c.state);
        EXPECT_EQ(gGame.GetRacePhase(), c.phase) << c.state;
        EXPECT_EQ(PitRadio::GetPlayCount(71) - radio, c.radio ? 1 : 0) << c.state;
        // The message centre keeps no empty text.
        const MessageRecord* shown = testing_support::NewestMessage();
        if (!c.text || !*c.text) {
            EXPECT_EQ(shown, nullptr) << c.state;
            continue;
        }
        ASSERT_NE(shown, nullptr) << c.state;
        EXPECT_EQ(shown->text, Dictionary::Translate(c.text)) << c.state;
        EXPECT_EQ(shown->type, 3);
        EXPECT_EQ(shown->duration, 5.0f);
    }

    // A state no node knows changes nothing.
    Trace::SetLevelFromCommandLine("trace=1", UserDir() + "/UserData/Log/");
    Steward::SetFlag(9, 3);
    EXPECT_EQ(Steward::GetFlagState(), 8);
    EXPECT_NE(ReadTrace().find("Caution state 9"), std::string::npos);
}

TEST_F(CautionTest, CallingAndEndingACautionResetsTheField)
{
    for (int i : {1, 2, kSafetyCar})
        Status(i).cautionCrossings = 4;
    SafetyCar::CountLap();
    SafetyCar::SetInFlag();
    Steward::GetFieldOrderQueue().Add(2, 0.0f);
    Steward::SetFlag(Steward::kFlagCautionCalled, 1);
    EXPECT_EQ(Status(1).cautionCrossings, 0);
    EXPECT_EQ(Status(kSafetyCar).cautionCrossings, 0);
    EXPECT_EQ(SafetyCar::GetLaps(), 0);
    EXPECT_FALSE(SafetyCar::GetInFlag());
    EXPECT_TRUE(Steward::GetFieldOrderQueue().IsEmpty());

    // The safety car leading from 400 m: that is where the caution started.
    Stand(kSafetyCar, 400.0f);
    SafetyCar::SetLights(true);
    Steward::SetFlag(Steward::kFlagSafetyCarLeads, -1);
    EXPECT_NEAR(Steward::GetCautionStartDistance(), 400.0f, 0.5f);

    MessageCenter::Post(Dictionary::Translate("Cannot Wave Green Yet"), 3, Game::kMessageColour, 5.0f);
    Steward::SetFlag(Steward::kFlagGreenToCome, -1);
    EXPECT_FALSE(testing_support::IsMessageShown(Dictionary::Translate("Cannot Wave Green Yet")));

    Status(1).SetCaution(true);
    Status(2).SetCaution(true);
    Steward::SetFlag(Steward::kFlagGreen, -1);
    EXPECT_NE(Status(1).carPhase, RaceStatus::kCarPhaseCaution);
    EXPECT_NE(Status(2).carPhase, RaceStatus::kCarPhaseCaution);
    EXPECT_TRUE(gDynMan.GetSlot(2).GetComputerDriver().HasCautionEnded());
}

TEST_F(CautionTest, TheBroadcastCarriesTheStateAndTheSlotAndAppliesAtOnce)
{
    Steward::BroadcastFlag(Steward::kFlagCautionCalled, 3);
    Steward::BroadcastFlag(Steward::kFlagCautionCalled, -1);
    const std::vector<NetMessage> sent = TakeQueued();
    std::vector<std::vector<int>> payloads;
    for (const NetMessage& m : sent)
        if (m.GetType() == kNoticeFlag)
            payloads.push_back({m.GetPayloadLength(), m.Payload()[0], m.Payload()[1]});
    EXPECT_EQ(payloads, (std::vector<std::vector<int>>{{2, 1, 3}, {2, 1, 255}}));
    EXPECT_EQ(Steward::GetFlagState(), Steward::kFlagCautionCalled);
    EXPECT_EQ(gGame.GetRacePhase(), kPhaseYellow);
}

TEST_F(CautionTest, TheSafetyCarMayLeaveOnlyOnceThePitEntryComesUpAfterItsLaps)
{
    // The safety car may come in 100 m before the pit entry (E), and a caution that
    // began less than 200 m before E costs a lap; distances beyond E + 30 count as
    // before the line.
    const float e = TrackSectors::GetPitEntryDistance() - 100.0f;
    ASSERT_GT(e, 1000.0f);
    const struct {
        float start; // from E
        float at;
        int laps;
        int extra;
        bool leaves;
    } cases[] = {
        {-1000.0f, 10.0f, 0, 0, true},  {-1000.0f, -10.0f, 0, 0, false}, {-1000.0f, 40.0f, 0, 0, false},
        {-100.0f, 10.0f, 0, 0, false},  {-100.0f, 10.0f, 1, 0, true},    {50.0f, 10.0f, 0, 0, true},
        {-1000.0f, 10.0f, 0, 1, false}, {-1000.0f, 10.0f, 1, 1, true},   {-250.0f, 10.0f, 0, 0, true},
    };
    for (const auto& c : cases) {
        Stand(kSafetyCar, e + c.start);
        SafetyCar::SetLights(true);
        Steward::SetFlag(Steward::kFlagSafetyCarLeads, -1);
        SafetyCar::ResetLaps();
        for (int i = 0; i < c.laps; ++i)
            SafetyCar::CountLap();
        Stand(kSafetyCar, e + c.at);
        EXPECT_EQ(Steward::CanSafetyCarLeave(c.extra), c.leaves) << c.start << " " << c.at << " " << c.laps;
    }

    // A slow formation pace widens the window: 80 km/h for 10 s x 1.25 is 277.78 m.
    WriteContentFile("GameData/Locations/Testring/Testring.TRK", "SceneFile=Testring.scn\n");
    RaceSetup::LoadTrackList();
    RaceSetup::SetTrackRaceId(0, "TESTRING");
    RaceSetup::SetCurrentTrackIndex(0);
    ConfigNode* races = gGameDatabase.Find("SeasonRaces");
    if (!races)
        races = gGameDatabase.AddNode("SeasonRaces", "", "test.gdb", nullptr);
    ConfigNode* race = gGameDatabase.AddNode("TESTRING", "", "test.gdb", races);
    gGameDatabase.AddNode("AIRaceTimeMid", "10", "test.gdb", race);
    ASSERT_NEAR(Steward::GetFormationSpeed(), 22.2222f, 1e-3f);
    Stand(kSafetyCar, e - 250.0f);
    Steward::SetFlag(Steward::kFlagSafetyCarLeads, -1);
    SafetyCar::ResetLaps();
    Stand(kSafetyCar, e + 10.0f);
    EXPECT_FALSE(Steward::CanSafetyCarLeave(0));
    SafetyCar::CountLap();
    EXPECT_TRUE(Steward::CanSafetyCarLeave(0));
}

TEST_F(CautionTest, SlowCarsBringOutTheYellowAndScoreTheirDanger)
{
    PlaceMarshals({50.0f, 300.0f, 600.0f, 900.0f});
    AllRunning();
    Steward::SetPositionTableEntry(0, 1);
    Steward::UpdateMarshalFlags();
    EXPECT_EQ(ShownFlags(), (std::vector<int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(Steward::GetDangerScore(), 0.0f);

    // Standing on the road with the stand-still timer running, and off the road.
    Stand(2, 400.0f);
    Car(2).SetStandStillTime(3.0f);
    Steward::UpdateMarshalFlags();
    EXPECT_EQ(ShownFlags(), (std::vector<int32_t>{0, 2, 0, 0}));
    EXPECT_NEAR(Steward::GetDangerScore(), 0.45f, 1e-5f);
    Stand(2, 400.0f, 0.0f, 20.0f);
    Steward::UpdateMarshalFlags();
    EXPECT_NEAR(Steward::GetDangerScore(), 0.15f, 1e-5f);

    // Before its first crossing of the line a car ahead of every marshal is behind the
    // first one, not the lap's last.
    Stand(2, 20.0f);
    Status(2).laps = 0;
    Steward::UpdateMarshalFlags();
    EXPECT_EQ(ShownFlags(), (std::vector<int32_t>{2, 0, 0, 0}));
    Status(2).laps = 1;
    Steward::UpdateMarshalFlags();
    EXPECT_EQ(ShownFlags(), (std::vector<int32_t>{0, 0, 0, 2}));
}

TEST_F(CautionTest, CarsLeavingTheGridBringOutNoYellowAtFirst)
{
    PlaceMarshals({50.0f, 300.0f, 600.0f, 900.0f});
    AllRunning();
    Stand(3, 400.0f);
    // The green came at 0 s: the threshold stays below zero until 10/6 s.
    SetClock(1.6);
    Steward::UpdateMarshalFlags();
    EXPECT_EQ(ShownFlags(), (std::vector<int32_t>{0, 0, 0, 0}));
    SetClock(2.0);
    Steward::UpdateMarshalFlags();
    EXPECT_EQ(ShownFlags(), (std::vector<int32_t>{0, 2, 0, 0}));
}

TEST_F(CautionTest, FiveStrandedCarsCallTheCautionAndFourDoNot)
{
    PlaceMarshals({50.0f, 300.0f, 600.0f, 900.0f});
    AllRunning();
    Steward::SetPositionTableEntry(0, 0);
    auto strand = [&](int cars) {
        for (int i = 1; i <= cars; ++i) {
            Stand(i, 100.0f * static_cast<float>(i) + 50.0f);
            Car(i).SetStandStillTime(1.0f);
        }
    };
    strand(4);
    Steward::UpdateMarshalFlags();
    EXPECT_NEAR(Steward::GetDangerScore(), 1.8f, 1e-4f);
    EXPECT_EQ(Steward::GetFlagState(), Steward::kFlagGreen);

    // On the leader's last lap no caution is called.
    strand(5);
    Status(0).laps = 9;
    Steward::UpdateMarshalFlags();
    EXPECT_EQ(Steward::GetFlagState(), Steward::kFlagGreen);

    Status(0).laps = 3;
    TakeQueued();
    Steward::UpdateMarshalFlags();
    EXPECT_NEAR(Steward::GetDangerScore(), 2.25f, 1e-4f);
    EXPECT_EQ(Steward::GetFlagState(), Steward::kFlagCautionCalled);
    EXPECT_EQ(Steward::GetCautionLaps(), 3);
    bool sent = false;
    for (const NetMessage& m : TakeQueued())
        if (m.GetType() == kNoticeFlag) {
            EXPECT_EQ(m.Payload()[0], 1);
            EXPECT_EQ(m.Payload()[1], 5); // the car that took the score over
            sent = true;
        }
    EXPECT_TRUE(sent);
}

TEST_F(CautionTest, WithoutMarshalsNoCautionIsCalledButACalledOneRuns)
{
    AllRunning();
    for (int i = 1; i <= 5; ++i) {
        Stand(i, 100.0f * static_cast<float>(i) + 50.0f);
        Car(i).SetStandStillTime(1.0f);
    }
    Steward::UpdateMarshalFlags();
    EXPECT_EQ(Steward::GetFlagState(), Steward::kFlagGreen);
    EXPECT_TRUE(TakeQueued().empty());

    // A caution called by hand still runs on: the leader joins the safety car's queue.
    Steward::SetPositionTableEntry(0, 1);
    Steward::BroadcastFlag(Steward::kFlagCautionCalled, -1);
    Status(1).SetCaution(true);
    Steward::UpdateMarshalFlags();
    EXPECT_EQ(Steward::GetFlagState(), Steward::kFlagSafetyCarLeads);
}

TEST_F(CautionTest, BlueChequeredAndRedFlags)
{
    PlaceMarshals({50.0f, 300.0f, 600.0f, 900.0f});
    AllRunning();
    Status(1).blueFlagShown = 1; // at 200 m
    Steward::UpdateMarshalFlags();
    EXPECT_EQ(ShownFlags(), (std::vector<int32_t>{0, 5, 0, 0}));

    Status(1).blueFlagShown = 0;
    Stand(4, lap_ - 70.0f, 40.0f); // on its last lap, 70 m before the line
    Status(4).laps = 9;
    Steward::UpdateMarshalFlags();
    EXPECT_EQ(ShownFlags(), (std::vector<int32_t>{8, 0, 0, 0}));
    Stand(4, lap_ - 80.0f, 40.0f);
    Steward::UpdateMarshalFlags();
    EXPECT_EQ(ShownFlags(), (std::vector<int32_t>{0, 0, 0, 0}));

    gGame.SetRacePhase(kPhaseCheckered);
    Steward::UpdateMarshalFlags();
    EXPECT_EQ(ShownFlags(), (std::vector<int32_t>{8, 0, 0, 0}));
    gGame.SetRacePhase(kPhaseRed);
    Steward::UpdateMarshalFlags();
    EXPECT_EQ(ShownFlags(), (std::vector<int32_t>{3, 3, 3, 3}));
}

TEST_F(CautionTest, FlagsAreSentOnChangeOrEveryFiveSecondsSixteenToAMessage)
{
    std::vector<float> distances;
    for (int i = 0; i < 40; ++i)
        distances.push_back(10.0f + 20.0f * static_cast<float>(i));
    PlaceMarshals(distances);
    AllRunning();
    gGame.SetRacePhase(kPhaseRed);
    TakeQueued();
    Steward::UpdateMarshalFlags();
    std::vector<std::pair<int, int>> sent;
    for (const NetMessage& m : TakeQueued())
        sent.push_back({m.GetType(), m.GetPayloadLength()});
    EXPECT_EQ(sent, (std::vector<std::pair<int, int>>{{10, 32}, {11, 32}, {11, 16}}));

    SetClock(104.0); // unchanged and within 5 s: nothing
    Steward::UpdateMarshalFlags();
    EXPECT_TRUE(TakeQueued().empty());
    SetClock(105.5);
    Steward::UpdateMarshalFlags();
    EXPECT_EQ(TakeQueued().size(), 3u);

    // What is sent shows the same flags on another node.
    for (const auto& marshal : marshals_) {
        marshal->SetFlag(0);
        marshal->ApplyFlag();
    }
    SetClock(111.0);
    Steward::UpdateMarshalFlags();
    std::vector<NetMessage> messages = TakeQueued();
    for (const auto& marshal : marshals_) {
        marshal->SetFlag(0);
        marshal->ApplyFlag();
    }
    for (const NetMessage& m : messages)
        Steward::OnMarshalFlagsMessage(m.Payload(), m.GetPayloadLength() / 2, m.GetType() == kNoticeMarshalFlags);
    EXPECT_EQ(ShownFlags(), std::vector<int32_t>(40, 3));
}

// The caution's states, each stepped from the one before.
TEST_F(CautionTest, TheCautionRunsFromTheCallToTheGreenFlag)
{
    AllRunning();
    Steward::SetPositionTableEntry(0, 1);
    Steward::UpdateCaution(true, 4);
    EXPECT_EQ(Steward::GetFlagState(), 1);
    EXPECT_EQ(Steward::GetCautionLaps(), 3);

    Steward::UpdateCaution(false, -1);
    EXPECT_EQ(Steward::GetFlagState(), 1); // the leader does not follow yet
    Status(1).SetCaution(true);
    Steward::UpdateCaution(false, -1);
    EXPECT_EQ(Steward::GetFlagState(), 2);
    const int32_t laps = Steward::GetCautionLaps();
    EXPECT_TRUE(laps == 2 || laps == 3) << laps;
    Steward::GetFieldOrderQueue().Add(1, 0.0f); // from now on the queue's head is watched

    // The safety car took the lead far before the pit entry and reaches its window.
    const float e = TrackSectors::GetPitEntryDistance() - 100.0f;
    Stand(kSafetyCar, e - 1000.0f);
    SafetyCar::SetLights(true);
    Steward::SetFlag(Steward::kFlagSafetyCarLeads, -1);
    Stand(kSafetyCar, e + 10.0f);
    Steward::UpdateCaution(false, -1);
    EXPECT_EQ(Steward::GetFlagState(), laps >= 3 ? 3 : 4);
    if (laps >= 3) {
        Steward::UpdateCaution(false, -1);
        EXPECT_EQ(Steward::GetFlagState(), 3); // one lap more first
        SafetyCar::CountLap();
        Steward::UpdateCaution(false, -1);
        EXPECT_EQ(Steward::GetFlagState(), 4);
    }
    while (SafetyCar::GetLaps() < laps - 1)
        SafetyCar::CountLap();
    Steward::UpdateCaution(false, -1);
    EXPECT_EQ(Steward::GetFlagState(), 6);

    Steward::UpdateCaution(false, -1);
    EXPECT_EQ(Steward::GetFlagState(), 6); // still out
    EXPECT_EQ(gDynMan.GetSlot(kSafetyCar).GetComputerDriver().run.pitRequest, 1);
    SafetyCar::SetLights(false);
    Steward::UpdateCaution(false, -1);
    EXPECT_EQ(Steward::GetFlagState(), 7);
    Steward::UpdateCaution(false, -1);
    EXPECT_EQ(Steward::GetFlagState(), 7); // the queue's head still follows
    Status(1).SetCaution(false);
    Steward::UpdateCaution(false, -1);
    EXPECT_EQ(Steward::GetFlagState(), 0);
    EXPECT_EQ(gGame.GetRacePhase(), kPhaseGreen);
}

TEST_F(CautionTest, TheSafetyCarComesOutInTheWindowBeforeTheLeader)
{
    AllRunning();
    Steward::SetPositionTableEntry(0, 1);
    Steward::SetFlag(Steward::kFlagCautionCalled, 1);
    for (float share : {0.5f, 0.84f, 0.96f}) { // 84 % and then 96 %: never seen inside
        Status(1).lapDistance = share * lap_;
        SafetyCar::Update();
        EXPECT_FALSE(SafetyCar::IsOut()) << share;
    }
    TakeQueued();
    SetClock(130.0);
    Status(1).lapDistance = 0.86f * lap_;
    SafetyCar::Update();
    EXPECT_TRUE(SafetyCar::IsOut());
    EXPECT_TRUE(SafetyCar::IsWaiting());
    EXPECT_EQ(SafetyCar::GetOutTime(), 130.0f);
    EXPECT_EQ(SafetyCar::GetLaps(), 0);
    EXPECT_TRUE(Car(kSafetyCar).IsWarningLightOn());
    EXPECT_TRUE(gDynMan.GetSlot(kSafetyCar).GetComputerDriver().IsGo());
    EXPECT_EQ(SafetyCarNotices(), (std::vector<int>{kNoticeSafetyCarOut})); // state 1: no lap notice
    SafetyCar::SetLights(true);
    EXPECT_TRUE(SafetyCarNotices().empty()); // the same lights send nothing

    // Called while the flag state is past 1, the deployment counts a lap on every node.
    SafetyCar::SetLights(false);
    Steward::SetFlag(Steward::kFlagSafetyCarLeads, -1);
    TakeQueued();
    SafetyCar::Update();
    EXPECT_EQ(SafetyCarNotices(), (std::vector<int>{kNoticeSafetyCarOut, kNoticeSafetyCarLap}));
}

TEST_F(CautionTest, TheSafetyCarWaitsUntilTheQueueLeaderHasClosedUp)
{
    AllRunning();
    Steward::SetFlag(Steward::kFlagCautionCalled, 1);
    Steward::GetFieldOrderQueue().Add(3, 0.0f);
    Stand(kSafetyCar, 500.0f, 20.0f);
    SafetyCar::Deploy(true);
    const struct {
        float leaderAt;
        bool waiting;
    } cases[] = {{440.0f, true}, {600.0f, true}, {475.0f, false}};
    for (const auto& c : cases) {
        Stand(3, c.leaderAt, 20.0f);
        gDynMan.GetSlot(3).GetComputerDriver().TrackPath();
        gDynMan.GetSlot(kSafetyCar).GetComputerDriver().TrackPath();
        SafetyCar::Update();
        EXPECT_EQ(SafetyCar::IsWaiting(), c.waiting) << c.leaderAt;
    }
    EXPECT_EQ(gDynMan.GetSlot(kSafetyCar).GetComputerDriver().run.pitRequest, 0);

    // A safety car that closes up the field at the green goes straight in, and its
    // lights go off as its pit sequence begins.
    Steward::SetFlag(Steward::kFlagGreen, -1);
    SafetyCar::Deploy(true);
    TakeQueued();
    SafetyCar::Update();
    EXPECT_FALSE(SafetyCar::IsWaiting());
    EXPECT_EQ(gDynMan.GetSlot(kSafetyCar).GetComputerDriver().run.pitRequest, 1);
    EXPECT_FALSE(SafetyCar::IsOut());
    EXPECT_FALSE(Car(kSafetyCar).IsWarningLightOn());
    EXPECT_EQ(SafetyCarNotices(), (std::vector<int>{kNoticeSafetyCarIn}));
}

TEST_F(CautionTest, EachSafetyCarLapUnderCautionCountsForEveryCar)
{
    Steward::SetFlag(Steward::kFlagSafetyCarLeads, -1);
    SafetyCar::ResetLaps();
    for (int i = 0; i < 6; ++i)
        Status(i).cautionCrossings = 1; // every car crossed once behind it
    SafetyCar::AcceptLine(1);
    SafetyCar::AcceptLine(2);
    SafetyCar::AcceptLine(0);
    EXPECT_EQ(SafetyCar::GetLaps(), 1);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Status(i).cautionCrossings, 0) << i;
    SafetyCar::AcceptLine(0); // the same line again is no lap
    EXPECT_EQ(SafetyCar::GetLaps(), 1);

    gGame.SetRacePhase(kPhaseFormation);
    SafetyCar::AcceptLine(1);
    EXPECT_EQ(gDynMan.GetSlot(kSafetyCar).GetComputerDriver().run.pitRequest, 1);
}

} // namespace
