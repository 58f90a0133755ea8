/*
 * Checks the steward's session rules by setting up game state and reading the results back through
 * static getters. Settings in the player profile, keys in the game database and the session type
 * go in first; a Restart, an Init or a restored save record then makes the steward derive its
 * phases, limits and lights from them. The steward's state is global, so tests restart it or
 * choose a new session before they look. Clock-dependent rules are reached by resetting the video
 * manager's clock, not by waiting.
 */
#include <string>

#include "App/Source/Race/steward.h"
#include "App/Source/World/slot.h"
#include "support/ProgramState.h"

using namespace tarn;
using testing_support::ProgramTest;

namespace {

// Starts from a quick race with reconnaissance and grid walkthrough off, so a race restart has no
// preliminaries unless a test switches them on.
class StewardTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_TRUE(gPlayerFile.SelectGameMode(kModeQuickRace));
        Mode(pf::Reconnaissance).Set(0);
        Mode(pf::GridWalkthrough).Set(0);
    }

    // Looks the setting up afresh at each call, so after SelectGameMode the same id is resolved
    // against the newly chosen mode.
    template <class F>
    static F& Mode(BlockId<F> id)
    {
        return gPlayerFile.OfCurrentMode(id);
    }

    // Reuses a section that is already there, so repeated calls within a test add their keys to
    // one node instead of creating a second of the same name.
    static ConfigNode* Section(const char* name)
    {
        ConfigNode* node = gGameDatabase.Find(name);
        return node ? node : gGameDatabase.AddNode(name, "", "test.gdb", nullptr);
    }

    static void AddKey(ConfigNode* node, const char* key, const char* value)
    {
        gGameDatabase.AddNode(key, value, "test.gdb", node);
    }

    // One installed track whose season-race entry is returned.
    ConfigNode* InstallSeasonRace()
    {
        // The track file must exist before the list is loaded, and the race id is then given to
        // entry 0. The database entry returned carries the same id, which is how the steward's
        // lookup can match the track to its race.
        WriteContentFile("GameData/Locations/Testring/Testring.TRK", "SceneFile=Testring.scn\n");
        RaceSetup::LoadTrackList();
        RaceSetup::SetTrackRaceId(0, "TESTRING");
        RaceSetup::SetCurrentTrackIndex(0);
        return gGameDatabase.AddNode("TESTRING", "", "test.gdb", Section("SeasonRaces"));
    }

    // The session type has to be in place before the restart, because phases, durations and
    // database keys are chosen by it.
    static void RestartIn(int32_t session)
    {
        gGame.SetSessionType(session);
        Steward::Restart();
    }
};

TEST_F(StewardTest, StartKeysGiveTheTimeOfDayAndTheDay)
{
    ConfigNode* scoring = Section("DefaultScoring");
    AddKey(scoring, "Race1Start", "14:30:0");
    AddKey(scoring, "Race1Day", "Wednesday-and-Thursday");
    AddKey(scoring, "Practice1Start", "14");
    RestartIn(kSessionRace1);
    // 14:30 is 14 * 3600 + 30 * 60 = 52200 seconds after midnight.
    EXPECT_EQ(Steward::GetTimeOfDaySeconds(), 52200.0f);
    // The day keeps 11 characters of the longer value, so the text is cut rather than refused.
    EXPECT_STREQ(Steward::GetDay(), "Wednesday-a");
    RestartIn(kSessionPractice1); // an hour alone is no time
    // The malformed "14" falls back to 9:00, which is 9 * 3600 = 32400, and not to 14:00.
    EXPECT_EQ(Steward::GetTimeOfDaySeconds(), 32400.0f);
    EXPECT_STREQ(Steward::GetDay(), "Wednesday");
}

TEST_F(StewardTest, SessionStartTimeComesFromTheSeasonRace)
{
    gGame.SetSessionType(kSessionRace1);
    // With no season race for the track the answer is -1, which cannot be mistaken for midnight.
    EXPECT_EQ(Steward::GetSessionStartTime(false), -1.0f);
    ConfigNode* race = InstallSeasonRace();
    AddKey(race, "Race1Start", "14:30:0");
    EXPECT_EQ(Steward::GetSessionStartTime(false), 52200.0f);

    // Choosing the first session sets the grid up for it: a quick race starts with Race 1.
    AddKey(race, "TestDayStart", "8:15");
    gGame.SetSessionType(kSessionOpenPractice);
    // The test day's 8:15 would be 29700 seconds. Getting 52200 shows that the switch to Race 1
    // happens before the key is read.
    EXPECT_EQ(Steward::GetSessionStartTime(true), 52200.0f);
    EXPECT_EQ(gGame.GetSessionType(), kSessionRace1);
}

TEST_F(StewardTest, AnEnduranceEventRunsOnTimeWithoutALapLimit)
{
    *gPlayerFile[pf::EnduranceEvent].ValueAddress() = true; // the profile keeps it off
    gPlayerFile[pf::ENDURRaceLength].Set(0.25f);
    RestartIn(kSessionPractice1);
    // 0.25 gives 21600 seconds, a quarter of the 86400 in a day.
    EXPECT_EQ(Steward::GetRaceTime(), 21600.0f);
    EXPECT_EQ(Steward::GetRaceLaps(), Steward::kNoLapLimit);
}

TEST_F(StewardTest, TheGameModeChoosesTheFirstSession)
{
    const struct {
        int mode;
        int32_t session;
    } cases[] = {{kModePractice, kSessionOpenPractice},
                 {kModeTimeTrial, kSessionOpenPractice},
                 {kModeDriverDuel, kSessionOpenPractice},
                 {kModeQuickRace, kSessionRace1}};
    for (const auto& c : cases) {
        ASSERT_TRUE(gPlayerFile.SelectGameMode(c.mode));
        // A session that none of the cases expects is set first, so a value left over from the
        // previous case cannot pass for the choice made by Init.
        gGame.SetSessionType(kSessionQualify2);
        Steward::Init();
        EXPECT_EQ(gGame.GetSessionType(), c.session) << c.mode;
    }

    ASSERT_TRUE(gPlayerFile.SelectGameMode(kModeRaceWeekend));
    for (auto id : {pf::RunPractice1, pf::RunPractice2, pf::RunQualify, pf::RunQualify2, pf::RunWarmup, pf::RunRace})
        Mode(id).Set(false);
    gPlayerFile[pf::EnduranceEvent].Set(false);
    // With all the weekend's sessions switched off, Init falls back to Race 1 and also turns that
    // session on in the profile.
    Steward::Init();
    EXPECT_EQ(gGame.GetSessionType(), kSessionRace1);
    EXPECT_TRUE(Mode(pf::RunRace).Get());
    *Mode(pf::RunQualify2).ValueAddress() = true; // the profile keeps it off
    Steward::Init();
    EXPECT_EQ(gGame.GetSessionType(), kSessionQualify2);

    ASSERT_TRUE(gPlayerFile.SelectGameMode(kModeDrivingSchool));
    // Race 1 is set beforehand so that the change to open practice is visible; the school also
    // leaves a single active car.
    gGame.SetSessionType(kSessionRace1);
    Steward::Init();
    EXPECT_EQ(gGame.GetSessionType(), kSessionOpenPractice);
    EXPECT_EQ(gDynMan.GetActiveCount(), 1);
}

TEST_F(StewardTest, ATestDayIsGreenAtOnceWithThePitExitOpen)
{
    RestartIn(kSessionOpenPractice);
    EXPECT_EQ(gGame.GetRacePhase(), kPhaseGreen);
    EXPECT_EQ(Steward::GetPitExitLight().GetState(), 1);
    EXPECT_EQ(Steward::GetRaceLaps(), Steward::kNoLapLimit);
    EXPECT_EQ(Steward::GetPhaseEnd(), Steward::kNone);
}

// The settings accumulate from one restart to the next: the rolling start stays on under the
// walkthrough, and both stay on under reconnaissance, which then comes first.
TEST_F(StewardTest, RaceStartsFollowTheWeekendsPreliminaries)
{
    Mode(pf::StartMode).Set(kStandingStart);
    RestartIn(kSessionRace1);
    EXPECT_EQ(gGame.GetRacePhase(), kPhaseCountdown);
    EXPECT_EQ(Steward::GetLightsOnTime(), Steward::kNone);
    EXPECT_EQ(Steward::GetPhaseStart(), Steward::kNone);
    EXPECT_EQ(Steward::GetPitExitLight().GetState(), 2);

    Mode(pf::StartMode).Set(kFormationRollingStart);
    RestartIn(kSessionRace1);
    EXPECT_EQ(gGame.GetRacePhase(), kPhaseBefore);
    EXPECT_EQ(Steward::GetPhaseStart(), 5.0f);
    EXPECT_EQ(Steward::GetPhaseEnd(), 5.0f);

    Mode(pf::GridWalkthrough).Set(1);
    RestartIn(kSessionRace1);
    EXPECT_EQ(gGame.GetRacePhase(), kPhaseWalkthrough);
    EXPECT_EQ(Steward::GetPhaseStart(), 0.0f);
    EXPECT_EQ(Steward::GetPhaseEnd(), 300.0f);

    Mode(pf::Reconnaissance).Set(1);
    RestartIn(kSessionRace1);
    EXPECT_EQ(gGame.GetRacePhase(), kPhaseBefore);
    EXPECT_EQ(Steward::GetPhaseStart(), 30.0f);
    EXPECT_EQ(Steward::GetPhaseEnd(), 480.0f);
}

// The ends include the 30 seconds before the session starts: practice is 30 + 3600, warmup 30 +
// 1800 and the results 30 + 10.
TEST_F(StewardTest, TimedSessionsRunTheirDurations)
{
    const struct {
        int32_t session;
        float end;
    } cases[] = {{kSessionPractice1, 3630.0f}, {kSessionWarmup, 1830.0f}, {kSessionEventResults, 40.0f}};
    for (const auto& c : cases) {
        RestartIn(c.session);
        EXPECT_EQ(Steward::GetPhaseStart(), 30.0f) << c.session;
        EXPECT_EQ(Steward::GetPhaseEnd(), c.end) << c.session;
    }
    AddKey(Section("DefaultScoring"), "Practice1Duration", "45");
    RestartIn(kSessionPractice1);
    // The duration key is in minutes: 30 + 45 * 60 = 2730.
    EXPECT_EQ(Steward::GetPhaseEnd(), 2730.0f);

    Mode(pf::SuperPole).Set(true);
    RestartIn(kSessionQualify);
    EXPECT_EQ(Steward::GetRaceLaps(), 4);
}

TEST_F(StewardTest, RaceLengthInLapsOrInTime)
{
    Mode(pf::RaceLaps).Set(5);
    RestartIn(kSessionRace1);
    EXPECT_EQ(Steward::GetRaceLaps(), 5);
    // A race over laps still has a time limit, 108000 seconds or 30 hours. Without a lap distance
    // the lap count becomes 100000 instead of kNoLapLimit.
    EXPECT_EQ(Steward::GetRaceTime(), 108000.0f);
    gPlayerFile[pf::RaceDistanceInLaps].Set(false);
    RestartIn(kSessionRace1);
    EXPECT_EQ(Steward::GetRaceLaps(), 100000);
}

TEST_F(StewardTest, PitSpeedLimitInKilometresPerHour)
{
    RestartIn(kSessionPractice1);
    // Without a key the limit is 80 km/h, and 80 / 3.6 = 22.22 m/s. The 100 set below gives 27.78.
    EXPECT_FLOAT_EQ(Steward::GetPitSpeedLimit(), 22.222221f);
    AddKey(Section("DefaultScoring"), "RacePitKPH", "100");
    RestartIn(kSessionPractice1); // practice reads "NormalPitKPH"
    EXPECT_FLOAT_EQ(Steward::GetPitSpeedLimit(), 22.222221f);
    RestartIn(kSessionRace1);
    EXPECT_FLOAT_EQ(Steward::GetPitSpeedLimit(), 27.777779f);
}

// Ten laps give a window from lap 3 to lap 7, two laps leave just lap 1, and a single lap has no
// room, which shows as -1 at both ends.
TEST_F(StewardTest, MandatoryPitWindowSpansTheMiddleOfTheRace)
{
    gGame.SetSessionType(kSessionRace1);
    Mode(pf::ForcePitStop).Set(true);
    const struct {
        int32_t laps;
        int32_t first, last;
    } cases[] = {{10, 3, 7}, {12, 4, 9}, {2, 1, 1}, {1, -1, -1}};
    for (const auto& c : cases) {
        StewardSaveRecord record;
        record.raceLaps = c.laps;
        ASSERT_TRUE(Steward::RestoreState(record));
        Steward::Restart(); // forgets the window...
        StewardSaveRecord again;
        again.raceLaps = c.laps;
        ASSERT_TRUE(Steward::RestoreState(again)); // ...and keeps the race laps
        Steward::GetMandatoryPitWindow();
        EXPECT_EQ(Steward::GetPitWindowFirstLap(), c.first) << c.laps;
        EXPECT_EQ(Steward::GetPitWindowLastLap(), c.last) << c.laps;
    }

    // On time, without a reference lap, there is no window.
    gPlayerFile[pf::RaceDistanceInLaps].Set(false);
    Steward::Restart();
    AIDatabase::SetReferenceLapTime(0.0f);
    Steward::GetMandatoryPitWindow();
    EXPECT_EQ(Steward::GetPitWindowFirstLap(), -1);
}

// Saved at 500, the phase began 400 seconds ago and ends in 3200. Restored at 20, that becomes 20
// - 400 = -380 and 20 + 3200 = 3220.
TEST_F(StewardTest, RestoredPhaseTimesKeepTheirDistanceToTheClock)
{
    StewardSaveRecord start;
    start.phaseStart = 100.0f;
    start.phaseEnd = 3700.0f;
    start.flagState = 3;
    start.bestSectorHolders[1] = 7;
    ASSERT_TRUE(Steward::RestoreState(start));
    gVidMan.ResetClock(500.0);
    StewardSaveRecord saved;
    Steward::SaveState(saved);
    EXPECT_EQ(saved.savedAt, 500.0f);

    gVidMan.ResetClock(20.0);
    ASSERT_TRUE(Steward::RestoreState(saved));
    EXPECT_EQ(Steward::GetPhaseStart(), -380.0f);
    EXPECT_EQ(Steward::GetPhaseEnd(), 3220.0f);
    EXPECT_EQ(Steward::GetFlagState(), 3);
    EXPECT_EQ(Steward::GetBestSectorHolder(1), 7);
}

TEST_F(StewardTest, RaceCountsFromTheGreenFlagOnceHalfTheTimeHasPassed)
{
    RestartIn(kSessionRace1);
    // Restoring shifts phase times by the clock, so the clock is zeroed first to let them land on
    // 100 and 700. Halfway is then 400.
    gVidMan.ResetClock(0.0);
    StewardSaveRecord green; // the race runs from 100 s to 700 s
    green.phaseStart = 100.0f;
    green.phaseEnd = 700.0f;
    ASSERT_TRUE(Steward::RestoreState(green));
    struct Step {
        int32_t phase;
        double clock;
        bool counted;
    };
    // The order matters, because the mark stays once it is set: the checkered step still counts
    // although its clock is back at 100. The two steps that must not count therefore come first.
    for (const Step step : {Step{kPhaseWalkthrough, 500.0, false}, Step{kPhaseGreen, 399.0, false},
                            Step{kPhaseGreen, 400.0, true}, Step{kPhaseCheckered, 100.0, true}}) {
        gGame.SetRacePhase(step.phase);
        gVidMan.ResetClock(step.clock);
        Steward::Update();
        EXPECT_EQ(Steward::HasPassedHalfTime(), step.counted) << step.phase << " at " << step.clock;
    }
    RestartIn(kSessionRace1);
    EXPECT_FALSE(Steward::HasPassedHalfTime());
}

// Each case spoils one field of an otherwise acceptable record. The race time of 1234 is a marker:
// if it shows up afterwards, the record was partly applied before the bad field was noticed.
TEST_F(StewardTest, DamagedSaveRecordsAreRefusedWhole)
{
    const struct {
        const char* name;
        void (*spoil)(StewardSaveRecord&);
    } cases[] = {
        {"flag state", [](StewardSaveRecord& r) { r.flagState = 9; }},
        {"pit-exit light", [](StewardSaveRecord& r) { r.pitExitLightState = 3; }},
        {"second pit light", [](StewardSaveRecord& r) { r.secondPitLightState = -1; }},
        {"queue count", [](StewardSaveRecord& r) { r.queue.counts[1] = 105; }},
        {"queue slot", [](StewardSaveRecord& r) {
             // A count of one puts the entry in use, so its slot number has to be checked.
             r.queue.counts[0] = 1;
             r.queue.lines[0][0].slot = 200;
         }},
        {"queue payload", [](StewardSaveRecord& r) { r.queue.payloadLength = 837; }},
        {"sector holder", [](StewardSaveRecord& r) { r.bestSectorHolders[2] = 104; }},
    };
    for (const auto& c : cases) {
        StewardSaveRecord record;
        record.raceTime = 1234.0f;
        c.spoil(record);
        EXPECT_FALSE(Steward::RestoreState(record)) << c.name;
        EXPECT_NE(Steward::GetRaceTime(), 1234.0f) << c.name;
    }
}

// The check on the light has to let the warning state through, although it refuses the value 3.
TEST_F(StewardTest, ARaceSavedWhileThePitExitWarnsOfACarIsRestored)
{
    StewardSaveRecord record;
    record.raceTime = 1234.0f;
    record.pitExitLightState = StewardLight::kWarningState;
    ASSERT_TRUE(Steward::RestoreState(record));
    EXPECT_EQ(Steward::GetPitExitLight().GetState(), StewardLight::kWarningState);
    EXPECT_EQ(Steward::GetRaceTime(), 1234.0f);
}

} // namespace
