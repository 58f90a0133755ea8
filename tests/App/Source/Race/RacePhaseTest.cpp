// The steward's phase machine as the game frame runs it: the session clock is set, the
// steward steps, and the frame's pools are drained, so that the phase messages the
// authority queues are applied as every node applies them.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "App/Source/Race/steward.h"
#include "App/Source/World/slot.h"
#include "Framework/LittleEndian.h"
#include "Framework/Random.h"
#include "support/ShownMessages.h"
#include "support/ProgramState.h"

using namespace tarn;
using testing_support::ProgramTest;

namespace {

// Moves a session through its phases by setting the clock to chosen times and reading the phase,
// the light states and the scheduled times back from the steward. The tests typically call
// RestartIn first and then Frame, at times just before and exactly on a boundary. Others call the
// steward directly or hand it notices they built themselves. The game, the steward, the player
// file, the clock and the message pools are global state, so settings have to be written before
// the restart that is meant to see them.
class RacePhaseTest : public ProgramTest {
protected:
    static constexpr int kCars = 4;

    // Four computer cars take grid spots and positions 1 to 4, so slot 0 is the leader.
    // Reconnaissance and the grid walkthrough are off, which lets a race restart go straight to
    // the countdown; tests of the pit-lane period switch reconnaissance on again before RestartIn.
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_TRUE(gPlayerFile.SelectGameMode(kModeQuickRace));
        Mode(pf::Reconnaissance).Set(0);
        Mode(pf::GridWalkthrough).Set(0);
        Mode(pf::StartMode).Set(kStandingStart);
        for (int i = 0; i < kCars; ++i) {
            Slot& slot = gDynMan.GetSlot(i);
            slot.GetVehicle().SetController(kControllerComputer, false);
            slot.GetRaceStatus().gridPosition = i + 1;
            slot.GetRaceStatus().position = i + 1;
        }
        gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
        // The frame step stays at 1/60 s whatever times Frame sets; the red-flag check counts on
        // this value.
        gVidMan.SetFrameTimeStep(1.0 / 60.0);
    }

    template <class F>
    static F& Mode(BlockId<F> id)
    {
        return gPlayerFile.OfCurrentMode(id);
    }

    static void RestartIn(int32_t session, int32_t startMode)
    {
        // Start mode, session type and a clock at zero are in place before Restart runs. A race
        // with a standing start and no reconnaissance is already in kPhaseCountdown when it
        // returns.
        Mode(pf::StartMode).Set(startMode);
        gGame.SetSessionType(session);
        gVidMan.ResetClock(0.0);
        Steward::Restart();
    }

    // One game frame of the steward at session time t.
    static void Frame(double t)
    {
        // The outgoing drain comes last so that a phase change queued by this update is in force
        // when Frame returns and can be checked at once.
        gVidMan.ResetClock(t);
        IncomingMessages().Drain();
        Steward::Update();
        OutgoingMessages().Drain();
    }

    // n frames from a, every 0.05 s.
    static void Run(double a, int n)
    {
        // Each time is worked out from a, so rounding does not add up over the run: Run(100.0,
        // 200) ends at 109.95.
        for (int k = 0; k < n; ++k)
            Frame(a + 0.05 * k);
    }

    static int Lights() { return Steward::GetStartLights().GetState(); }
    static int PitExit() { return Steward::GetPitExitLight().GetState(); }
    static int Phase() { return gGame.GetRacePhase(); }

    // A phase notice as a node received it.
    static NetMessage Notice(int type, int32_t sender, const std::vector<uint8_t>& payload)
    {
        // Sender 0 passes as the authority in these tests; another number makes the notice a
        // foreign one.
        NetMessage message;
        EXPECT_TRUE(message.Init(kFamilyRaceControl, type, static_cast<int>(payload.size()), NetMessage::kNoSlot,
                                 0.0f, kClassGuaranteed));
        std::copy(payload.begin(), payload.end(), message.Payload());
        message.SetSender(sender);
        return message;
    }

    static std::vector<uint8_t> PhasePayload(int32_t phase, float end, size_t size = 8)
    {
        // Bytes 0 to 3 hold the phase and 4 to 7 the end time. A size of 6 cuts the end time short
        // and 12 appends zero bytes, which gives notices of the wrong length with otherwise good
        // contents.
        std::vector<uint8_t> bytes(8);
        le::PutInt32(bytes.data(), phase);
        le::PutFloat(bytes.data() + 4, end);
        bytes.resize(size);
        return bytes;
    }
};

// The period starts at 30 s, the pit exit is open for 300 s until 330 s, and 150 s closed bring
// the end to 480 s. The frames lie on either side of these times.
TEST_F(RacePhaseTest, ReconnaissanceOpensAndClosesThePitLaneAndCountsTheMinutesDown)
{
    Mode(pf::Reconnaissance).Set(1);
    gPlayerFile[pf::ReconPitOpen].Set(300);
    gPlayerFile[pf::ReconPitClosed].Set(150);
    RestartIn(kSessionRace1, kStandingStart);

    Frame(29.9);
    EXPECT_EQ(Phase(), kPhaseBefore);
    EXPECT_EQ(PitExit(), 2);
    Frame(30.0);
    EXPECT_EQ(Phase(), kPhaseReconnaissance);
    Frame(31.0);
    EXPECT_EQ(PitExit(), 1);
    EXPECT_EQ(Lights(), 5);
    Frame(329.9);
    EXPECT_EQ(PitExit(), 1);
    Frame(330.1);
    EXPECT_EQ(PitExit(), 2);
    // At 400 s the period has 80 s left, so two lights stand for the two minutes begun. At 31 s,
    // with 449 s left, the count was at five.
    Frame(400.0);
    EXPECT_EQ(Lights(), 2);
    EXPECT_EQ(Phase(), kPhaseReconnaissance);
    Frame(479.9);
    EXPECT_EQ(Phase(), kPhaseReconnaissance);
    Frame(480.0);
    // The period ends; a standing start goes to the lights, which the authority
    // schedules in the same frame.
    EXPECT_EQ(Phase(), kPhaseCountdown);
    // The first light is due 3 s after the frame that scheduled it: 480 + 3.
    EXPECT_FLOAT_EQ(Steward::GetLightsOnTime(), 483.0f);
}

TEST_F(RacePhaseTest, OfflineLightsComeOnOnePerSecondAndGoOutWithinTwoRandomSeconds)
{
    gRandomSource.Init();
    RestartIn(kSessionRace1, kStandingStart);
    ASSERT_EQ(Phase(), kPhaseCountdown);

    // Update is called by hand here because Frame would drain the pool before the queued notice
    // could be read.
    gVidMan.ResetClock(10.0);
    Steward::Update();
    // The schedule travels as message 18 with both times.
    NetMessage queued;
    // NextCopy leaves the notice in the pool, so the Drain below still applies it and sets the
    // start times checked after it.
    ASSERT_TRUE(OutgoingMessages().NextCopy(queued));
    EXPECT_EQ(queued.GetType(), kNoticeStartCountdown);
    ASSERT_EQ(queued.GetPayloadLength(), 8);
    const float lightsOn = le::GetFloat(queued.Payload());
    const float green = le::GetFloat(queued.Payload() + 4);
    OutgoingMessages().Drain();

    // The first light is 3 s after the clock's 10 s. Green follows at least 5 s later, at 18 s,
    // and the random part adds up to 2 s more.
    EXPECT_FLOAT_EQ(lightsOn, 13.0f);
    EXPECT_GE(green, 18.0f);
    EXPECT_LE(green, 20.0f);
    EXPECT_EQ(Steward::GetPhaseStart(), green);
    for (int i = 0; i < kCars; ++i)
        EXPECT_EQ(gDynMan.GetSlot(i).GetRaceStatus().lapStartTime, green) << i;

    // The number of lights is the whole seconds since 13.0 plus one: at 15.05 that is 2 + 1 = 3.
    // The later samples lie 0.05 s past each change to stay clear of rounding.
    const struct {
        double t;
        int lights;
    } expected[] = {{12.95, 0}, {13.0, 1}, {14.05, 2}, {15.05, 3}, {16.05, 4}, {17.05, 5}};
    for (const auto& e : expected) {
        Frame(e.t);
        EXPECT_EQ(Lights(), e.lights) << e.t;
        EXPECT_EQ(Phase(), kPhaseCountdown) << e.t;
    }
    // A float widens to double without loss, so Frame(green) passes exactly the scheduled time,
    // and 0.01 s before it the countdown must still hold.
    Frame(green - 0.01);
    EXPECT_EQ(Phase(), kPhaseCountdown);
    Frame(green);
    EXPECT_EQ(Phase(), kPhaseGreen);
    EXPECT_EQ(Lights(), 6);
    for (int i = 0; i < kCars; ++i)
        EXPECT_EQ(gDynMan.GetSlot(i).GetRaceStatus().carPhase, RaceStatus::kCarPhaseReleased) << i;
}

// Both races get the same rolling formation start, yet Race 2 must go from the pit-lane period to
// the countdown. Each is run twice because the period can be ended early or run out.
TEST_F(RacePhaseTest, OnlyRaceOneRunsAFormationLapAfterTheGridPeriod)
{
    Mode(pf::Reconnaissance).Set(1);
    gPlayerFile[pf::ReconPitOpen].Set(60);
    gPlayerFile[pf::ReconPitClosed].Set(60);
    for (const int32_t session : {kSessionRace1, kSessionRace2}) {
        SCOPED_TRACE(session);
        // The player says he is ready during the pit-lane period.
        RestartIn(session, kFormationRollingStart);
        Frame(30.0);
        ASSERT_EQ(Phase(), kPhaseReconnaissance);
        // The control is down for the frame at 40 s alone, long before the period's end at 150 s.
        // If it stayed down, the second half could end early as well and would not test the
        // timeout.
        HWInput::GetControl(11).digitalValue = 1;
        Frame(40.0);
        HWInput::GetControl(11).digitalValue = 0;
        EXPECT_EQ(Phase(), session == kSessionRace1 ? kPhaseFormation : kPhaseCountdown);

        // Nobody ready: the period runs out.
        RestartIn(session, kFormationRollingStart);
        Frame(30.0);
        // The period ends at 30 + 60 + 60 = 150 s.
        Frame(150.0);
        EXPECT_EQ(Phase(), session == kSessionRace1 ? kPhaseFormation : kPhaseCountdown);
    }
}

TEST_F(RacePhaseTest, StandingFormationStartSkipsItsFormationLapAtOnce)
{
    // The profile offers standing and rolling starts; a season names the standing
    // formation start.
    RestartIn(kSessionRace1, kFormationRollingStart);
    gGame.SetStartMode(kFormationStandingStart);
    ASSERT_EQ(Phase(), kPhaseBefore);
    // The first frame enters the formation phase and records its own time as the skip time. The
    // next one acts on it, and the lights are scheduled 3 s later: 5.05 + 3 = 8.05.
    Frame(5.0);
    EXPECT_EQ(Phase(), kPhaseFormation);
    EXPECT_FLOAT_EQ(Steward::GetSkipTime(), 5.0f);
    Frame(5.05);
    EXPECT_EQ(Phase(), kPhaseCountdown);
    // A skip that has been used reads -kNone, which is not the kNone found after a restart.
    EXPECT_EQ(Steward::GetSkipTime(), -Steward::kNone);
    EXPECT_FLOAT_EQ(Steward::GetLightsOnTime(), 8.05f);
}

TEST_F(RacePhaseTest, TimedSessionsOpenAtTheirStartAndEndAtTheirEnd)
{
    RestartIn(kSessionPractice1, kStandingStart);
    // Read before the first frame, as the reference for how far the red flag moves the end.
    const float end = Steward::GetPhaseEnd();
    Frame(29.9);
    EXPECT_EQ(Phase(), kPhaseBefore);
    EXPECT_EQ(PitExit(), 2);
    Frame(30.0);
    EXPECT_EQ(Phase(), kPhaseGreen);
    EXPECT_EQ(PitExit(), 1);
    EXPECT_EQ(Lights(), 6);

    // A red flag holds the clock: the end moves on with every frame.
    gGame.SetRacePhase(kPhaseRed);
    Run(100.0, 200);
    // Each red frame adds the fixed step of 1/60 s, not the 0.05 s by which Run moves the clock,
    // so 200 frames add 3.33 s.
    EXPECT_NEAR(Steward::GetPhaseEnd(), end + 200.0f / 60.0f, 0.05);
    gGame.SetRacePhase(kPhaseGreen);
    Frame(Steward::GetPhaseEnd() - 0.1);
    EXPECT_EQ(Phase(), kPhaseGreen);
    Frame(Steward::GetPhaseEnd());
    EXPECT_EQ(Phase(), kPhaseCheckered);
    EXPECT_EQ(PitExit(), 2);

    // A results session put into green by hand is over at its next frame.
    RestartIn(kSessionEventResults, kStandingStart);
    gGame.SetRacePhase(kPhaseGreen);
    Frame(1.0);
    EXPECT_EQ(Phase(), kPhaseCheckered);
}

TEST_F(RacePhaseTest, TimeRemainingShowsHoursMinutesAndSecondsWithTheTranslatedLabel)
{
    Dictionary::Add("Time Remaining:", "Restzeit:");
    gPlayerFile[pf::RaceTimer].Set(60);
    RestartIn(kSessionRace1, kStandingStart);
    gVidMan.ResetClock(100.0);
    // From 100 s to 3700 s there are 3600 s left, a full hour, and the text appears on such a
    // round value.
    Steward::SetSessionPhaseTimes(kPhaseGreen, 3700.0f);
    Frame(100.0);
    EXPECT_TRUE(testing_support::IsMessageShown("Restzeit: 1:00:00"));
    // The same second's frames renew the one text; the next seconds are no multiple.
    Frame(100.2);
    Frame(101.0);
    EXPECT_EQ(testing_support::ShownMessageCount(), 1);
}

TEST_F(RacePhaseTest, CountdownTextChangesOncePerSecondWithoutStackingAndEndsAtOneSecond)
{
    const char* prefix = "Time until pit closes: ";
    std::vector<std::string> shown;
    // The text shows the whole seconds plus one, so 3.9 reads 00:04 and 0.0 still reads 00:01.
    // Rounding in x can shift the step at which a text changes, but not the order of the four
    // texts.
    for (float x = 3.9f; x >= 0.0f; x -= 0.1f) {
        Steward::ShowRemainingTime(x, prefix);
        EXPECT_EQ(testing_support::ShownMessageCount(), 1) << x;
        if (shown.empty() || shown.back() != testing_support::NewestMessageText())
            shown.push_back(testing_support::NewestMessageText());
    }
    EXPECT_TRUE(testing_support::IsMessageShown("Time until pit closes: 00:01"));
    const std::vector<std::string> seconds = {"Time until pit closes: 00:04", "Time until pit closes: 00:03",
                                              "Time until pit closes: 00:02", "Time until pit closes: 00:01"};
    EXPECT_EQ(shown, seconds);
    // By the same rule 125 s reads as 126 s, which is 02:06.
    Steward::ShowRemainingTime(125.0f, "");
    EXPECT_TRUE(testing_support::IsMessageShown("02:06"));
}

TEST_F(RacePhaseTest, RaceQuartersFollowTheLeadersCrossings)
{
    RestartIn(kSessionRace1, kStandingStart);
    gVidMan.ResetClock(100.0);
    // The phase runs from 100 s to 200 s, so 160 s is 60 % of it and lies past two quarters.
    Steward::SetSessionPhaseTimes(kPhaseGreen, 200.0f);
    Slot& leader = gDynMan.GetSlot(0);
    Slot& second = gDynMan.GetSlot(1);

    // The second car is at 60 % before the leader: no quarter of the race has passed.
    Steward::NoteRaceQuarter(second, 160.0f);
    EXPECT_EQ(second.GetRaceStatus().raceQuarterReached, 0);
    Steward::NoteRaceQuarter(leader, 160.0f);
    EXPECT_EQ(Steward::GetRaceQuarter(), 2);
    // Index 1 belongs to the second quarter. The follower gets its own entry there once the leader
    // has moved the race quarter on.
    EXPECT_EQ(leader.GetRaceStatus().quarterPositions[1], 1);
    Steward::NoteRaceQuarter(second, 161.0f);
    EXPECT_EQ(second.GetRaceStatus().quarterPositions[1], 2);

    Steward::NoteRaceQuarter(leader, 200.0f);
    EXPECT_EQ(Steward::GetRaceQuarter(), 4);
    EXPECT_EQ(leader.GetRaceStatus().raceQuarterReached, 4);

    // A retired car records nothing.
    Slot& retired = gDynMan.GetSlot(2);
    retired.GetRaceStatus().finishStatus = RaceStatus::kRetired;
    Steward::NoteRaceQuarter(retired, 201.0f);
    EXPECT_EQ(retired.GetRaceStatus().raceQuarterReached, 0);
}

TEST_F(RacePhaseTest, PhaseCommandChangesThePhaseWhenThePoolIsDrained)
{
    RestartIn(kSessionRace1, kStandingStart);
    gVidMan.ResetClock(50.0);
    // The command is queued and changes nothing until the drain. The new phase then starts at the
    // clock's 50 s and ends at the 70 s that was sent.
    Steward::SendPhaseCommand(kPhaseYellow, 70.0f);
    EXPECT_EQ(Phase(), kPhaseCountdown);
    OutgoingMessages().Drain();
    EXPECT_EQ(Phase(), kPhaseYellow);
    EXPECT_EQ(Steward::GetPhaseStart(), 50.0f);
    EXPECT_EQ(Steward::GetPhaseEnd(), 70.0f);
}

TEST_F(RacePhaseTest, ForgedOrMalformedPhaseNoticesChangeNothing)
{
    // Tracing is switched on first because the reason for one of the drops is read from the trace
    // at the end.
    Trace::SetLevelFromCommandLine("trace=2", UserDir() + "/UserData/Log/");
    RestartIn(kSessionRace1, kStandingStart);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<uint8_t> lights(8);
    le::PutFloat(lights.data(), 10.0f);
    le::PutFloat(lights.data() + 4, nan);
    std::vector<uint8_t> skip(4);
    le::PutFloat(skip.data(), std::numeric_limits<float>::infinity());
    const struct {
        const char* what;
        NetMessage message;
    } cases[] = {
        {"from another node", Notice(kNoticeRacePhase, 5, PhasePayload(kPhaseGreen, 90.0f))},
        {"phase 9", Notice(kNoticeRacePhase, 0, PhasePayload(9, 90.0f))},
        {"6 bytes", Notice(kNoticeRacePhase, 0, PhasePayload(kPhaseGreen, 90.0f, 6))},
        {"12 bytes", Notice(kNoticeRacePhase, 0, PhasePayload(kPhaseGreen, 90.0f, 12))},
        {"end not a number", Notice(kNoticeRacePhase, 0, PhasePayload(kPhaseGreen, nan))},
        {"lights not a number", Notice(kNoticeStartCountdown, 0, lights)},
        {"lights 4 bytes", Notice(kNoticeStartCountdown, 0, std::vector<uint8_t>(4))},
        {"skip infinite", Notice(kNoticeFormationTime, 0, skip)},
        {"skip 8 bytes", Notice(kNoticeFormationTime, 0, std::vector<uint8_t>(8))},
    };
    // One restart serves all rows, since a dropped notice must leave the countdown phase and both
    // unset times as RestartIn left them.
    for (const auto& c : cases) {
        c.message.Dispatch();
        EXPECT_EQ(Phase(), kPhaseCountdown) << c.what;
        EXPECT_EQ(Steward::GetLightsOnTime(), Steward::kNone) << c.what;
        EXPECT_EQ(Steward::GetSkipTime(), Steward::kNone) << c.what;
    }
    // This is the row with phase 9; the notice carries no slot, which the trace writes as 255.
    EXPECT_NE(ReadTrace().find("Dropped race-control notice 19 for slot 255 from node 0: no such race phase"),
              std::string::npos);

    // During playback the lights and phase commands of the recording are not applied.
    ReplayManager::SetMode(ReplayManager::kModePlayback);
    // Both notices have the right length and come from node 0, so playback is the one reason left
    // for ignoring them.
    Notice(kNoticeRacePhase, 0, PhasePayload(kPhaseGreen, 90.0f)).Dispatch();
    Notice(kNoticeStartCountdown, 0, std::vector<uint8_t>(8)).Dispatch();
    EXPECT_EQ(Phase(), kPhaseCountdown);
    EXPECT_EQ(Steward::GetLightsOnTime(), Steward::kNone);
}

TEST_F(RacePhaseTest, HudResetRequestInAnOfflineRaceAsksTheMenusForARestart)
{
    RestartIn(kSessionRace1, kStandingStart);
    gVidMan.ResetClock(10.0);
    Steward::SetSessionPhaseTimes(kPhaseGreen, 500.0f);
    // The request has to wait while the menus are active. The first frame after they close marks
    // it handled, and the restart itself is reported by RunRaceFrame.
    HudState::SetResetRequest(HudState::kResetRequested);
    Options::SetMenuActive(true);
    Frame(11.0);
    EXPECT_EQ(HudState::GetResetRequest(), HudState::kResetRequested);
    Options::SetMenuActive(false);
    Frame(12.0);
    EXPECT_EQ(HudState::GetResetRequest(), HudState::kResetHandled);
    EXPECT_EQ(Options::RunRaceFrame(), kStateRestartPending);
}

TEST_F(RacePhaseTest, RaceCountsAsStartedFromGreenToChequeredAndEndsWhenEveryCarFinished)
{
    // The loop needs the phase constants to be consecutive numbers in session order, with the
    // checkered flag last.
    for (int phase = kPhaseBefore; phase <= kPhaseCheckered; ++phase) {
        gGame.SetRacePhase(phase);
        EXPECT_EQ(Steward::IsRaceStarted(), phase >= kPhaseGreen) << phase;
    }
    EXPECT_FALSE(Steward::AllSlotsFinished());
    // Each call finishes one car, so it takes kCars calls until AllSlotsFinished turns true.
    for (int i = 0; i < kCars; ++i)
        Steward::FinishFirstRunningSlot();
    for (int i = 0; i < kCars; ++i)
        EXPECT_EQ(gDynMan.GetSlot(i).GetRaceStatus().finishStatus, RaceStatus::kFinished) << i;
    EXPECT_TRUE(Steward::AllSlotsFinished());
}

} // namespace
