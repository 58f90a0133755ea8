/*
 * Drives the global game object through feature lookup, session names, start values, the grid of
 * the next session and the race phases, then reads the results back from the slots, the player
 * file and the shown messages. The grid tests build a field with MakeField, set the session being
 * left, and then call SetStartingGrid with the next one, which reorders the cars and moves the
 * session type on. The phase tests set session type and state before SetRacePhase, because the
 * same phase has different effects in different states. Tables of cases reset the program state on
 * each pass where an earlier case would show through.
 */
#include <string>
#include <vector>

#include "Net/NetCommImpl.h"
#include "Net/netcomm.h"
#include "support/ShownMessages.h"
#include "support/ProgramState.h"
#include "App/Source/Dynamics/hdvehicle.h"

using namespace tarn;
using testing_support::ProgramTest;

class GameTest : public ProgramTest {};

TEST_F(GameTest, FeatureNamesMatchWithoutRegardToCase)
{
    // The count covers the whole feature table, so adding or removing an entry there means
    // changing this number.
    EXPECT_EQ(gGame.GetFeatureCount(), 14);
    EXPECT_TRUE(gGame.IsFeatureEnabled("trackmap"));
    EXPECT_TRUE(gGame.IsFeatureEnabled("FourCrowdNoises"));
    // The arcade feature is named "RCADE" in the table; other spellings are unknown.
    EXPECT_FALSE(gGame.IsFeatureEnabled("ARCADE"));
    EXPECT_TRUE(gGame.IsFeatureEnabled("rcade"));
    // A null name counts as an unknown feature and gives false.
    EXPECT_FALSE(gGame.IsFeatureEnabled(nullptr));
    // EnableFeature reports whether the name was found, so the unknown spelling gives false and a
    // known one, in whatever case, gives true.
    EXPECT_FALSE(gGame.EnableFeature("ARCADE"));
    EXPECT_TRUE(gGame.EnableFeature("superpole"));
}

// The first flag picks the spaced or long form, the second the untranslated one. Type 4 gives
// "Qualify 2" for true and true, "Qualify2" for false and true, and the ids "QUALIFYING 2" and
// "Qualify2" when translation is on. Type -2 has a name of its own, while -1 and 9 fall outside
// the table and give "Unknown" in every form.
TEST_F(GameTest, SessionNamesInFourForms)
{
    struct Case {
        int32_t type;
        const char* displayForm;
        const char* identifierForm;
        const char* translatedLong;
        const char* translatedShort;
    };
    const Case cases[] = {
        {-2, "Loading", "Loading", "LOADING", "Loading"},
        {0, "Open Practice", "TestDay", "OPEN PRACTICE", "TestDay"},
        {3, "Qualify", "Qualify", "QUALIFYING", "Qualify"},
        {4, "Qualify 2", "Qualify2", "QUALIFYING 2", "Qualify2"},
        {7, "Race 2", "Race2", "RACE 2", "Race2"},
        // The short translated id of the results differs from its identifier.
        {8, "Event Results", "EventResults", "EVENT RESULTS", "EventResult"},
        {9, "Unknown", "Unknown", "Unknown", "Unknown"},
        {-1, "Unknown", "Unknown", "Unknown", "Unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_STREQ(GetSessionName(c.type, true, true), c.displayForm);
        EXPECT_STREQ(GetSessionName(c.type, false, true), c.identifierForm);
        // No dictionary is loaded, so a translation is its id.
        EXPECT_STREQ(GetSessionName(c.type, true, false), c.translatedLong);
        EXPECT_STREQ(GetSessionName(c.type, false, false), c.translatedShort);
    }
}

TEST_F(GameTest, InitialValuesOfTheGameObject)
{
    EXPECT_EQ(gGame.GetState(), kStateProgramStart);
    EXPECT_EQ(gGame.GetAuthorityBits(), 3);
    EXPECT_EQ(gGame.GetSessionType(), kSessionPractice1);
    // No session has been left yet, and -1 is not the number of a named session.
    EXPECT_EQ(gGame.GetPreviousSessionType(), -1);
    EXPECT_EQ(gGame.GetStartMode(), kFormationStandingStart);
    EXPECT_TRUE(gGame.IsFormationStart());
    EXPECT_FALSE(gGame.IsRollingStart());
    EXPECT_EQ(gGame.GetVersion(), "Undefined");
    EXPECT_STREQ(gGame.GetDifficultyName(1), "SEMI-PRO");
    // An index past the last difficulty gives null rather than a placeholder text, so callers have
    // to check for it.
    EXPECT_EQ(gGame.GetDifficultyName(4), nullptr);
}

// A field of cars that finished Race 1 in slot order: slot i in place i + 1.
class StartingGridTest : public ProgramTest {
protected:
    void MakeField(int cars)
    {
        for (int i = 0; i < cars; ++i) {
            Slot& slot = gDynMan.GetSlot(i);
            // Setting a controller is what makes a slot count as occupied. Slot 0 becomes the
            // local player and the others computer cars.
            slot.GetVehicle().SetController(i == 0 ? kControllerLocalPlayer : kControllerComputer, false);
            slot.GetRaceStatus().position = i + 1;
            // The times differ from car to car, 90 for slot 0 and 91 for slot 1, so a test can
            // tell a kept time from a cleared one.
            slot.GetRaceStatus().bestLap = 90.0f + i;
        }
    }

    // Valid only after MakeField, which puts the finisher of place p in slot p - 1. The slot stays
    // the same while its grid position changes.
    int StartPlaceOfFinisher(int place) { return gDynMan.GetSlot(place - 1).GetRaceStatus().gridPosition; }

    // Leaves Race 1 for Race 2. The reversal count goes into the database before the grid is made,
    // because it is read from there; null leaves the key out altogether.
    void RunRace2Grid(const char* reverseCount)
    {
        if (reverseCount)
            gGameDatabase.AddNode("SecondRaceReverseStartOrderCount", reverseCount, "test.gdb", nullptr);
        gGame.SetSessionType(kSessionRace1);
        gGame.SetState(kStateRunning);
        gGame.SetStartingGrid(kSessionRace2);
    }
};

TEST_F(StartingGridTest, Race2ReversesTheFirstPlacesOfRace1)
{
    MakeField(20);
    RunRace2Grid("8");
    // With a count of 8, place p starts from 9 - p: 1 goes to 8, 4 to 5 and 8 to 1. From place 9
    // on the finishing order stands.
    EXPECT_EQ(StartPlaceOfFinisher(1), 8);
    EXPECT_EQ(StartPlaceOfFinisher(8), 1);
    EXPECT_EQ(StartPlaceOfFinisher(4), 5);
    EXPECT_EQ(StartPlaceOfFinisher(9), 9);
    EXPECT_EQ(StartPlaceOfFinisher(20), 20);
    // A best lap of -1 means no time set; the change to Race 2 clears the 90 seconds that
    // MakeField gave this car.
    EXPECT_EQ(gDynMan.GetSlot(0).GetRaceStatus().bestLap, -1.0f);
    EXPECT_EQ(gGame.GetSessionType(), kSessionRace2);
    EXPECT_EQ(gGame.GetPreviousSessionType(), kSessionRace1);
    EXPECT_EQ(gGame.GetSessionCounter(), 1);
}

// A count larger than the field is cut to the number of cars. Five cars with a count of 8 swap as
// 6 - p, so nobody is given place 8.
TEST_F(StartingGridTest, Race2ReversesTheWholeOfASmallField)
{
    MakeField(5);
    RunRace2Grid("8");
    for (int place = 1; place <= 5; ++place)
        EXPECT_EQ(StartPlaceOfFinisher(place), 6 - place) << "place " << place;
}

TEST_F(StartingGridTest, Race2WithoutTheKeyStartsInFinishingOrder)
{
    MakeField(6);
    RunRace2Grid(nullptr);
    for (int place = 1; place <= 6; ++place)
        EXPECT_EQ(StartPlaceOfFinisher(place), place);
}

TEST_F(StartingGridTest, Race2ReversalAlsoOnANetworkHost)
{
    MakeField(10);
    NetComm::SetMode(kNetPlayerHost);
    // The host hands out the places in the order of its players' cars: one ready driver
    // per car.
    NetPlayerTable& table = NetCommImpl::Table();
    // Each record ties a ready driver to the slot of the same number, and the node numbers 10 to
    // 19 keep the players distinct.
    for (int i = 0; i < 10; ++i) {
        table.records[i].Reset();
        table.records[i].SetKind(NetPlayerInfo::kKindDriver);
        table.records[i].SetSlot(static_cast<uint8_t>(i));
        table.records[i].SetFlags(NetPlayerInfo::kFlagReady);
        table.nodes[i].node = 10 + i;
    }
    table.playerCount = 10;
    RunRace2Grid("3");
    EXPECT_EQ(StartPlaceOfFinisher(1), 3);
    EXPECT_EQ(StartPlaceOfFinisher(3), 1);
    EXPECT_EQ(StartPlaceOfFinisher(4), 4);
    // The table is shared between tests, so the ten players must not outlive this one. The checks
    // above do not end the test when they fail, so this line is still reached.
    NetCommImpl::ResetTables();
}

TEST_F(StartingGridTest, PracticeToQualifyingTakesStartPlacesAndClearsTimes)
{
    MakeField(3);
    // The grid places run against the finishing places of MakeField: slot 0 finished first but has
    // grid place 3. This shows that the new positions come from the grid.
    for (int i = 0; i < 3; ++i)
        gDynMan.GetSlot(i).GetRaceStatus().gridPosition = 3 - i;
    gGame.SetSessionType(kSessionPractice2);
    gGame.SetStartingGrid(kSessionQualify);
    EXPECT_EQ(gDynMan.GetSlot(0).GetRaceStatus().position, 3);
    EXPECT_EQ(gDynMan.GetSlot(2).GetRaceStatus().position, 1);
    EXPECT_EQ(gDynMan.GetSlot(1).GetRaceStatus().bestLap, -1.0f);
    // The session type is also written to the player file, not just held in the game object.
    EXPECT_EQ(gPlayerFile[pf::RaceSession].Get(), kSessionQualify);
}

// Unlike the step from practice to qualifying, this one leaves the best lap in place. Slot 1 keeps
// its 91 seconds, which are also stored as its qualifying time, and its second place becomes its
// grid position.
TEST_F(StartingGridTest, QualifyToQualify2KeepsTimesInChampionshipMode)
{
    MakeField(2);
    gPlayerFile[pf::SettingsType].Set(4);
    gGame.SetSessionType(kSessionQualify);
    gGame.SetStartingGrid(kSessionQualify2);
    EXPECT_EQ(gDynMan.GetSlot(1).GetRaceStatus().bestLap, 91.0f);
    EXPECT_EQ(gDynMan.GetSlot(1).GetRaceStatus().gridPosition, 2);
    EXPECT_EQ(gDynMan.GetSlot(1).GetRaceStatus().qualifyingTime, 91.0f);
}

TEST_F(StartingGridTest, EventResultsOrderByBothRaces)
{
    MakeField(3);
    // One row for each slot, one column for each race. The sums are 10, 14 and 0, so slot 1 comes
    // first, although Race 1 alone would have put slot 0 ahead.
    const int32_t points[3][2] = {{10, 0}, {6, 8}, {0, 0}};
    for (int i = 0; i < 3; ++i)
        for (int r = 0; r < 2; ++r)
            gDynMan.GetSlot(i).GetRaceStatus().SetRacePoints(r, static_cast<float>(points[i][r]));
    gGame.SetSessionType(kSessionRace2);
    gGame.SetStartingGrid(kSessionEventResults);
    EXPECT_EQ(gDynMan.GetSlot(1).GetRaceStatus().gridPosition, 1);
    EXPECT_EQ(gDynMan.GetSlot(0).GetRaceStatus().gridPosition, 2);
    EXPECT_EQ(gDynMan.GetSlot(2).GetRaceStatus().gridPosition, 3);
}

class RacePhaseTest : public ProgramTest {};

// Setting the phase that already holds must return without side effects; otherwise the object made
// by Init would be released here.
TEST_F(RacePhaseTest, SamePhaseChangesNothing)
{
    Steward::Init();
    gGame.SetRacePhase(kPhaseBefore);
    EXPECT_TRUE(Steward::HasPreRaceObject());
    EXPECT_EQ(gGame.GetRacePhase(), kPhaseBefore);
}

TEST_F(RacePhaseTest, FormationBeforeTheSessionRunsOnlyReleasesThePreRaceObject)
{
    Steward::Init();
    gGame.SetSessionType(kSessionRace1);
    // A session that is still waiting to restart is not running, so the phase changes and the
    // object goes, but the player gets no message.
    gGame.SetState(kStateRestartPending);
    gGame.SetRacePhase(kPhaseFormation);
    EXPECT_EQ(gGame.GetRacePhase(), kPhaseFormation);
    EXPECT_FALSE(Steward::HasPreRaceObject());
    EXPECT_EQ(testing_support::ShownMessageCount(), 0);
}

TEST_F(RacePhaseTest, FormationStartTextDependsOnSessionAndNetwork)
{
    struct Case {
        int32_t session;
        bool networked;
        bool skipFormationLap;
        const char* text; // null: nothing shown
    };
    const Case cases[] = {
        {kSessionRace1, false, false, "WILL_GET_CONTROL_LEADER_CROSSES"},
        {kSessionRace2, false, false, nullptr},
        {kSessionRace2, true, true, "Prepare for Race Start..."},
        {kSessionRace1, true, false, "WILL_GET_CONTROL_LEADER_CROSSES"},
    };
    for (const Case& c : cases) {
        // Without the reset, the message of the case before would still be counted, and a repeated
        // formation phase would be taken as no change.
        testing_support::ResetProgramState();
        SCOPED_TRACE(c.session);
        gGame.SetSessionType(c.session);
        gGame.SetState(kStateRunning);
        NetComm::SetMode(c.networked ? kNetClient : kNetOff);
        gPlayerFile[pf::SkipFormationLap].Set(c.skipFormationLap);
        gGame.SetRacePhase(kPhaseFormation);
        if (c.text) {
            EXPECT_EQ(testing_support::NewestMessageText(), c.text);
        } else {
            EXPECT_EQ(testing_support::ShownMessageCount(), 0);
        }
    }
}

TEST_F(RacePhaseTest, GreenFlagInARaceSetsEveryStartState)
{
    // Only slots 0 and 1 get a controller, so slot 2 stays free and serves as the counterexample
    // at the end.
    gDynMan.GetSlot(0).GetVehicle().SetController(kControllerLocalPlayer, false);
    gDynMan.GetSlot(1).GetVehicle().SetController(kControllerComputer, false);
    gGame.SetSessionType(kSessionRace1);
    gGame.SetState(kStateRunning);
    // The limiter is switched on first so that the countdown has something to switch off.
    HDVehicle::SetPitLimiter(true, false);
    gGame.SetRacePhase(kPhaseCountdown);
    EXPECT_FALSE(HDVehicle::GetPitLimiter()); // switched off quietly at the countdown
    gGame.SetRacePhase(kPhaseGreen);
    EXPECT_EQ(gDynMan.GetSlot(0).GetStartState(), 2);
    EXPECT_EQ(gDynMan.GetSlot(1).GetStartState(), 2);
    EXPECT_EQ(gDynMan.GetSlot(2).GetStartState(), 0); // a free slot is left alone
}

// In a championship, going from warm-up to Race 2 copies the current driver's name into the first
// driver entry of the player's car. With driver 1 at the wheel both entries read "B"; with driver
// 0 nothing visible changes. Another mode, or coming from Race 1, leaves the names alone.
TEST_F(StartingGridTest, ChampionshipRace2AfterWarmUpNamesThePlayersCarAfterItsCurrentDriver)
{
    struct Case {
        const char* name;
        int32_t gameMode;
        int32_t oldSession;
        int32_t currentDriver;
        const char* expectedFirstName;
    };
    const Case cases[] = {
        {"championship, second driver at the wheel", kModeChampionship, kSessionWarmup, 1, "B"},
        {"championship, first driver at the wheel", kModeChampionship, kSessionWarmup, 0, "A"},
        {"quick race", kModeQuickRace, kSessionWarmup, 1, "A"},
        {"after Race 1 the reversal runs instead", kModeChampionship, kSessionRace1, 1, "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::ResetProgramState();
        MakeField(4);
        // The rename concerns the player's car, so the game has to know its slot before the grid
        // is made.
        gDynMan.SetPlayerVehicle(0);
        Slot& player = gDynMan.GetSlot(0);
        player.SetDriverName(0, "A", false);
        player.SetDriverName(1, "B", false);
        player.SetCurrentDriver(c.currentDriver);
        gPlayerFile[pf::SettingsType].Set(c.gameMode);
        gGame.SetSessionType(c.oldSession);
        gGame.SetState(kStateRunning);
        gGame.SetStartingGrid(kSessionRace2);
        EXPECT_STREQ(player.GetDriver(0).name, c.expectedFirstName);
        EXPECT_STREQ(player.GetDriver(1).name, "B");
    }
}
