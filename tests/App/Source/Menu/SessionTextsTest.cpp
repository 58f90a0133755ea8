// The session's time text, the progress counts, the saved game's texts, the network
// status lines and the monitor's split line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/vehiclecontroller.h"
#include "App/Source/Menu/appoptions.h"
#include "App/Source/Menu/joinpages.h"
#include "App/Source/Menu/lobbyglue.h"
#include "App/Source/Menu/profiletexts.h"
#include "App/Source/Menu/timetrial.h"
#include "App/Source/Menu/sessiontexts.h"
#include "App/Source/Menu/settingsummary.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/Profile/stateman.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/VehicleData/garage.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "Framework/Dictionary.h"
#include "Net/netcomm.h"
#include "AppOptionsTestSupport.h"
#include "support/ProgramState.h"

using namespace tarn;

namespace {

// The clock reading that every time below is measured from: a session end is kNow plus the seconds
// left, a lap start is kNow minus the seconds driven.
constexpr float kNow = 1000.0f;

// Gives each test the option screens of AppOptionsTest and a clock set to kNow, so that remaining
// times come out as exact texts.
class SessionTextsTest : public app_options_test::AppOptionsTest {
protected:
    void SetUp() override
    {
        AppOptionsTest::SetUp();
        // Comes after the base set-up so that the test starts at exactly kNow. With another start
        // value the expected clock texts would be off by the difference.
        gVidMan.ResetClock(kNow);
    }

    // Reads back the first caption, which is where the widgets tested here put their result.
    static std::string Text(const Options_BaseGizmo& gizmo) { return gizmo.GetCaption1().GetText(); }
};

// Runs the screens' factory over a table of type names and checks the class of what comes back.
// The names differ in their use of capitals and are passed on exactly as written.
TEST_F(SessionTextsTest, EveryTypeNameMakesItsText)
{
    const struct {
        const char* typeName;
        // A lambda without captures converts to a plain function pointer, so each row can carry
        // its own dynamic_cast. The cast also accepts a class derived from the one named.
        bool (*isClass)(Options_BaseGizmo*);
    } kCases[] = {
#define CASE(name, cls) {name, [](Options_BaseGizmo* g) { return dynamic_cast<cls*>(g) != nullptr; }}
        CASE("APP_TextValue_CurrentSessionTime", Options_TextValueCurrentSessionTime),
        CASE("APP_TextValue_TrackNumLaps", Options_TrackNumLapsText),
        CASE("APP_TextValue_CurrentTrack", Options_TextValueCurrentTrackName),
        CASE("APP_TEXTVALUE_EVENTSTATS", Options_TextValueEventStats),
        CASE("APP_TextValue_CurrentVehicleSetup", Options_TextValueCurrentVehicleSetup),
        CASE("APP_TextValue_Manufacturer", Options_TextValueManufacturer),
        CASE("APP_TextValue_ControlConfigQuery", Options_TextValueControlConfigQuery),
        CASE("App_ToolTip", Options_TextToolTip),
        CASE("App_Text_Gold", Options_TextValueGold),
        CASE("App_Text_Pass", Options_TextValuePass),
        CASE("App_Text_ChampGold", Options_TextValueChampGold),
        CASE("App_Text_ChampPass", Options_TextValueChampPass),
        CASE("App_Text_ChampPoints", Options_TextValueChampPoints),
        CASE("App_Text_TechniqueGold", Options_TextValueTechniqueGold),
        CASE("App_Text_TechniquePass", Options_TextValueTechniquePass),
        CASE("APP_TextValue_State_Game", Options_TextValueStateGame),
        CASE("APP_TextValue_State_Vehicle", Options_TextValueStateVehicle),
        CASE("APP_TextValue_State_Track", Options_TextValueStateTrack),
        CASE("APP_TextValue_State_Position", Options_TextValueStatePosition),
        CASE("APP_TextValue_State_Session", Options_TextValueStateSession),
        CASE("APP_TextValue_State_Time", Options_TextValueStateTime),
        CASE("APP_TextValue_MP_Enum_Status", Options_EnumProgress),
        CASE("APP_TextValue_MP_Join_Status", Options_JoinProgress),
        CASE("APP_TextValue_MP_Join_Failure_Message", Options_JoinFailureMessage),
        CASE("App_TextValue_MPStatus", Options_TextValueMPStatus),
        CASE("APP_TEXT_ONLINE_LOBBY_CONNECTION_STATUS", Options_OnlineLobbyConnectionStatus),
        CASE("APP_TEXT_TIMEATTACKSTATUS", O_TimeTrialStatus),
        CASE("App_Unique_Online_ChatOutput_Header", Options_OnlineMultiChatOutput_Header),
        CASE("App_Unique_Online_ChatList_Header", Options_OnlineMultiChatList_Header),
        CASE("App_Unique_Game_Name_Populating_Header", Options_OnlineGameNamePopulating_Header),
        CASE("App_Unique_Online_Update_Status", Options_OnlineUpdateStatus),
        CASE("App_Unique_OK_Cancel_Text", Options_OKCancelText),
#undef CASE
    };
    for (const auto& c : kCases) {
        // The factory hands out a raw pointer. The unique_ptr takes it over and deletes the widget
        // at the end of each round.
        std::unique_ptr<Options_BaseGizmo> gizmo(screens_->CreateGizmo(c.typeName));
        // The null test comes first, so an unknown name fails with its own message and the loop
        // still goes on to the remaining names.
        EXPECT_TRUE(gizmo && c.isClass(gizmo.get())) << c.typeName;
    }
}

// Walks one widget through game modes, session kinds, pause and race distance by changing the
// global state and calling Update, which works out the caption anew each time.
TEST_F(SessionTextsTest, SessionTimeCountsDownOrShowsTheRaceDistance)
{
    // Only the pause word gets a translation here. The lap count further down therefore keeps the
    // English word and reads "12 laps".
    Dictionary::Add("Paused", "Pause");
    auto time = Make<Options_TextValueCurrentSessionTime>("APP_TextValue_CurrentSessionTime");
    ASSERT_NE(time, nullptr);
    // The placeholder stands in the caption from creation on, before the first Update.
    EXPECT_EQ(Text(*time), "--:--");
    // The race length is kept per game mode, in minutes. The quick race's 120 becomes "120:00" in
    // the race row, whatever the session clock says.
    gPlayerFile.Mode(pf::RaceTime, kModeQuickRace).SetClamped(120);
    const struct {
        int mode;
        int32_t kind;
        // Fractions of a second are dropped: 125.7 is 2 minutes and 5 seconds, shown as "02:05",
        // and 59.9 stays at "00:59". An end that has already passed, such as -30, shows "00:00".
        float left; // seconds to the session's end
        bool paused;
        bool byLaps;
        const char* shown;
    } kCases[] = {
        {kModeQuickRace, kSessionPractice1, 125.7f, false, false, "02:05"},
        {kModeQuickRace, kSessionQualify, 0.0f, false, false, "00:00"},
        {kModeQuickRace, kSessionWarmup, -30.0f, false, false, "00:00"},
        {kModeQuickRace, kSessionEventResults, 59.9f, false, false, "00:59"},
        {kModeQuickRace, kSessionQualify, 300.0f, true, false, "Pause"},
        {kModeQuickRace, kSessionOpenPractice, 300.0f, false, false, "--:--"},
        {kModeTimeTrial, kSessionPractice1, 300.0f, false, false, ""},
        {kModeDriverDuel, kSessionRace1, 300.0f, false, false, ""},
        // A race that is not networked shows its own length in minutes.
        {kModeQuickRace, kSessionRace1, 300.0f, false, false, "120:00"},
        {kModeQuickRace, kSessionRace2, 300.0f, false, true, "12 laps"},
    };
    // The lap count of the race reaches the steward through a restored save record. Its 12 laps
    // are what the race measured by laps shows.
    StewardSaveRecord steward;
    steward.raceLaps = 12;
    ASSERT_TRUE(Steward::RestoreState(steward));
    for (const auto& c : kCases) {
        // Mode, distance kind, session, pause and end time all have to be in place before Update,
        // since the text depends on all of them.
        gPlayerFile[pf::SettingsType].SetClamped(c.mode);
        gPlayerFile[pf::RaceDistanceInLaps].SetClamped(c.byLaps);
        gGame.SetSessionType(c.kind);
        gGame.SetPaused(c.paused);
        Steward::SetSessionPhaseTimes(kPhaseGreen, kNow + c.left);
        time->Update();
        EXPECT_EQ(Text(*time), c.shown) << c.mode << " " << c.kind << " " << c.left;
        // Holds for every row, even for those with no time left or an end in the past.
        EXPECT_FALSE(time->IsLastSeconds());
    }
    gGame.SetPaused(false);
}

// With the hill climb start switched on, a race shows an empty text although 61 seconds are left,
// while a qualifying with the same end still counts down.
TEST_F(SessionTextsTest, HillClimbRaceShowsNoClockOfflineOutsideTheGridPage)
{
    auto time = Make<Options_TextValueCurrentSessionTime>("APP_TextValue_CurrentSessionTime");
    ASSERT_NE(time, nullptr);
    // A global switch that the last line of the test turns off again. It is set after the
    // assertion, so an early return there cannot leave it on for later tests.
    HillClimbStart::SetEnabled(true);
    gPlayerFile[pf::SettingsType].SetClamped(kModeQuickRace);
    Steward::SetSessionPhaseTimes(kPhaseGreen, kNow + 61.0f);
    gGame.SetSessionType(kSessionRace1);
    time->Update();
    EXPECT_EQ(Text(*time), "");
    // Outside the races the session's own clock counts, also beyond the three hours.
    gGame.SetSessionType(kSessionQualify);
    time->Update();
    EXPECT_EQ(Text(*time), "01:01");
    // 20000 seconds is more than three hours, which are 10800 seconds, so the clock gives way to
    // the dashes.
    Steward::SetSessionPhaseTimes(kPhaseGreen, kNow + 20000.0f);
    time->Update();
    EXPECT_EQ(Text(*time), "--:--");
    HillClimbStart::SetEnabled(false);
}

// Checks the two formatting helpers without a widget. The clock drops fractions, holds negative
// times at zero and lets the minutes run past 59, so 7200 seconds read "120:00" and not two hours.
TEST_F(SessionTextsTest, ClockAndLapCountFormats)
{
    Dictionary::Add("laps", "Runden");
    const struct {
        float seconds;
        const char* clock;
    } kClocks[] = {{0.0f, "00:00"}, {-5.0f, "00:00"}, {59.99f, "00:59"}, {61.0f, "01:01"}, {7200.0f, "120:00"}};
    for (const auto& c : kClocks)
        EXPECT_EQ(session_text::Clock(c.seconds), c.clock) << c.seconds;
    // The singular is looked up under a word of its own. The entry for "laps" does not touch it,
    // and it stays English.
    EXPECT_EQ(session_text::LapCount(1), "1 lap");
    EXPECT_EQ(session_text::LapCount(12), "12 Runden");
}

// Records a few results in the profile and reads them back through the count widgets. A gold medal
// also counts as a pass: two golds and one pass make 2 gold and 3 passed lessons.
TEST_F(SessionTextsTest, ProgressCountsShowTheProfilesMedals)
{
    Dictionary::Add("of", "von");
    PlayerProgress& progress = gPlayerFile.progress;
    progress.RecordChallengeResult(PlayerProgress::kGoldMedal, 60.0f, "lesson1");
    progress.RecordChallengeResult(PlayerProgress::kPassMedal, 70.0f, "lesson2");
    progress.RecordChallengeResult(PlayerProgress::kGoldMedal, 65.0f, "lesson3");
    // A won championship counts as gold and as passed, a placed one only as passed, giving 1 and
    // 2. The points 120 and 80.4 add up to 200.4 and are shown as 200.
    progress.RecordChampionshipResult(PlayerProgress::kWon, 1, 120.0f, "champ1");
    progress.RecordChampionshipResult(PlayerProgress::kPlaced, 2, 80.4f, "champ2");
    // Has to follow the last recorded result, because the widgets show the totals and not the
    // single records.
    progress.UpdateTotals();
    // Both totals are asked of the profile rather than written into the table, so the test holds
    // for whatever number of lessons and championships is installed.
    const std::string lessons = std::to_string(progress.GetLessonCount());
    const std::string championships = std::to_string(progress.GetCustomChampionshipCount());
    const struct {
        const char* typeName;
        std::string shown;
    } kCases[] = {
        {"App_Text_Gold", "2"},
        {"App_Text_Pass", "3 von " + lessons},
        {"App_Text_ChampGold", "1"},
        {"App_Text_ChampPass", "2 von " + championships},
        {"App_Text_ChampPoints", "200"},
        // Without the driving school's list its counts stay as they were.
        {"App_Text_TechniqueGold", ""},
        {"App_Text_TechniquePass", ""},
    };
    for (const auto& c : kCases) {
        std::unique_ptr<Options_BaseGizmo> text(screens_->CreateGizmo(c.typeName));
        ASSERT_NE(text, nullptr) << c.typeName;
        text->Update();
        EXPECT_EQ(Text(*text), c.shown) << c.typeName;
    }
}

// The six widgets read the saved image when their page is entered. The first pass runs without an
// image, the second after one has been filled from the current game.
TEST_F(SessionTextsTest, SavedGameTextsAreEmptyWithoutAGameAndReadTheImageWithOne)
{
    const char* const kTypeNames[] = {"APP_TextValue_State_Game",     "APP_TextValue_State_Vehicle",
                                      "APP_TextValue_State_Track",    "APP_TextValue_State_Position",
                                      "APP_TextValue_State_Session",  "APP_TextValue_State_Time"};
    // Kept in the order of the names above. The checks at the end rely on it: 0 is the game, 2 the
    // track, 4 the session and 5 the time.
    std::unique_ptr<Options_BaseGizmo> texts[6];
    for (int i = 0; i < 6; ++i) {
        texts[i].reset(screens_->CreateGizmo(kTypeNames[i]));
        ASSERT_NE(texts[i], nullptr) << kTypeNames[i];
        // An old caption is planted first, so an empty text afterwards proves that page entry
        // cleared it.
        texts[i]->SetCaption1Text("old");
        texts[i]->OnPageEnter();
        EXPECT_EQ(Text(*texts[i]), "") << kTypeNames[i];
    }
    // A saved qualifying with 3725 seconds left, on a track the list does not know.
    gPlayerFile[pf::TrackFile].Set("GameData\\Locations\\Nowhere\\Nowhere.TRK");
    // The name climbs out of its folder with two parent steps, which makes the game text stay
    // empty even though an image exists.
    gPlayerFile[pf::GDB].Set("..\\..\\outside.gdb");
    gGame.SetSessionType(kSessionQualify);
    Steward::SetSessionPhaseTimes(kPhaseGreen, kNow + 3725.0f);
    // The image is a snapshot, so the track, the database, the session and the end time must be
    // set before it is filled.
    StateMan::FillImage();
    ASSERT_TRUE(StateMan::IsImageCurrent());
    for (auto& text : texts)
        text->OnPageEnter();
    EXPECT_EQ(Text(*texts[0]), ""); // a database outside the season folder is not read
    // With no list entry to give a proper name, the file name without its folders and extension is
    // used.
    EXPECT_EQ(Text(*texts[2]), "Nowhere");
    EXPECT_EQ(Text(*texts[4]), "QUALIFYING");
    // 3725 seconds are 1 hour (3600), 2 minutes (120) and 5 seconds. Unlike the session clock,
    // this text has a field for hours.
    EXPECT_EQ(Text(*texts[5]), "01:02:05");
}

// A game name may have 39 characters. One of 40 is cut to its first 36 and gets three dots, which
// makes 39 again; a null name gives an empty text.
TEST_F(SessionTextsTest, SavedGameNamesAreShortenedAndTheirDatabaseStaysInside)
{
    const std::string forty(40, 'G');
    EXPECT_EQ(profile_text::ShortGameName(forty.c_str()), std::string(36, 'G') + "...");
    EXPECT_EQ(profile_text::ShortGameName(std::string(39, 'G').c_str()), std::string(39, 'G'));
    EXPECT_EQ(profile_text::ShortGameName(nullptr), "");
    // Refused are the empty name, a parent step anywhere in the path, and paths that start at a
    // root, a server or a drive. Both kinds of slash count. Two dots inside a name, as in
    // "a..b.gdb", are no parent step and pass.
    const struct {
        const char* name;
        bool safe;
    } kCases[] = {
        {"Season.gdb", true},          {"Championships\\Custom.gdb", true}, {"", false},
        {"..\\x.gdb", false},          {"a/../../x.gdb", false},            {"/etc/passwd", false},
        {"\\\\server\\x.gdb", false}, {"C:\\x.gdb", false},                {"a..b.gdb", true},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(profile_text::IsSafeDatabaseName(c.name), c.safe) << c.name;
}

TEST_F(SessionTextsTest, NetworkStatusLinesAndTheLobbyLine)
{
    Dictionary::Add("Searching", "Suche");
    auto search = Make<Options_EnumProgress>("APP_TextValue_MP_Enum_Status");
    auto failure = Make<Options_JoinFailureMessage>("APP_TextValue_MP_Join_Failure_Message");
    auto status = Make<Options_TextValueMPStatus>("App_TextValue_MPStatus");
    ASSERT_TRUE(search && failure && status);
    search->Update();
    EXPECT_EQ(Text(*search), "");
    // The status is set as a dictionary key and translated when the widget updates, which is why
    // the German word appears.
    NetComm::SetStatusText("Searching");
    search->Update();
    EXPECT_EQ(Text(*search), "Suche");
    // No entry exists for this sentence, so it is shown as it stands. The widget picks it up on
    // page entry, not on Update.
    JoinPages::SetJoinFailureText("The game is full");
    failure->OnPageEnter();
    EXPECT_EQ(Text(*failure), "The game is full");
    status->Update();
    EXPECT_EQ(Text(*status), "Driver");

    // The lobby writes into the line only while it exists.
    auto line = Make<Options_OnlineLobbyConnectionStatus>("APP_TEXT_ONLINE_LOBBY_CONNECTION_STATUS");
    ASSERT_NE(line, nullptr);
    line->OnPageEnter();
    // Entering the page registers the widget with the lobby as the target for its status texts.
    EXPECT_EQ(LobbyGlue::GetConnectionStatusGizmo(), line.get());
    // Destroying the widget has to withdraw the registration. Otherwise the lobby would keep a
    // pointer to freed memory and write through it.
    line.reset();
    EXPECT_EQ(LobbyGlue::GetConnectionStatusGizmo(), nullptr);
    // The failure text was set through a static function and would outlive the widgets of this
    // test.
    JoinPages::Reset();
}

TEST_F(SessionTextsTest, GarageSetupNameMarksChangesAndQueryWithoutAListDoesNothing)
{
    // The garage is one shared instance, so it is reset before the first check and again after the
    // change below.
    Garage::Instance().Reset();
    EXPECT_EQ(Garage::Instance().GetSetupName(), " - ");
    // The flag alone puts the asterisk behind the name; no setting of the car needs to differ.
    Garage::Instance().GetSetup().modified = 1;
    EXPECT_EQ(Garage::Instance().GetSetupName(), " - *");
    Garage::Instance().Reset();

    auto query = Make<Options_TextValueControlConfigQuery>("APP_TextValue_ControlConfigQuery");
    auto tip = Make<Options_TextToolTip>("App_ToolTip");
    ASSERT_TRUE(query && tip);
    // The two widgets treat an old caption differently when they have nothing to show: the query
    // keeps it, the tooltip clears it.
    query->SetCaption1Text("kept");
    query->Update();
    EXPECT_EQ(Text(*query), "kept");
    EXPECT_EQ(query->GetVisualState(), 2);
    tip->SetCaption1Text("old");
    tip->Update();
    EXPECT_EQ(Text(*tip), "");
}

// ---- The monitor's split line ----

class MonitorSplitTest : public SessionTextsTest {
protected:
    // Builds a field of two computer-driven cars: slot 0 leads and has best times to compare with,
    // slot 1 is second and is the one being watched.
    void SetUp() override
    {
        SessionTextsTest::SetUp();
        for (int id : {0, 1}) {
            Slot& slot = gDynMan.GetSlot(id);
            slot.GetVehicle().SetController(kControllerComputer, false);
            std::snprintf(slot.GetDriver(0).name, SlotDriverRecord::kNameSize, "Driver %d", id);
        }
        // The vehicle list is rebuilt once both slots have a controller, and its count becomes the
        // active count. Only then is car 1 chosen as the viewed one.
        gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
        gDynMan.SetViewedVehicle(1);
        Leader().position = 1;
        // The splits are measured from the start of the lap, not from the split before: 30 at the
        // first, 61 at the second and 90 at the line.
        Leader().bestLap = 90.0f;
        Leader().bestSplit1 = 30.0f;
        Leader().bestSplit2 = 61.0f;
        Own().position = 2;
        split_ = Make<Options_ReplayText>("App_TextValue_MonitorSplit");
    }

    static RaceStatus& Leader() { return gDynMan.GetSlot(0).GetRaceStatus(); }
    static RaceStatus& Own() { return gDynMan.GetSlot(1).GetRaceStatus(); }

    std::unique_ptr<Options_ReplayText> split_;
};

TEST_F(MonitorSplitTest, NameUntilTheFirstLapThenGapsForFourSecondsThenTheLeadersNextSplit)
{
    ASSERT_NE(split_, nullptr);
    // The widget shows the viewed car, so every change to Own() below depends on slot 1 being that
    // car.
    ASSERT_EQ(gDynMan.GetViewedSlot(), &gDynMan.GetSlot(1));
    Own().laps = 0;
    split_->Update();
    EXPECT_EQ(Text(*split_), "Driver 1");

    Own().laps = 1;
    Own().lapValidity = 2;
    // A gap is shown for four seconds after its split. In the first row the lap is 33 seconds old
    // and the split was at 31.5, so 1.5 seconds have passed and the gap is 31.5 - 30 = +1.5. In
    // the second, 60.25 - 61 gives -0.75. In the third, 8.5 seconds have passed, so the leader's
    // 61 and the running 40 appear.
    const struct {
        int32_t point;
        // A split that has not been reached in this lap is given as -1.
        float split1, split2;
        float lapStartAgo; // seconds since the lap began
        const char* shown;
    } kCases[] = {
        // Just past split 1, slower than the leader.
        {1, 31.5f, -1.0f, 33.0f, "SECTOR 1   00:30.000   +00:01.500"},
        // Just past split 2, faster.
        {2, 31.5f, 60.25f, 62.0f, "SECTOR 2   01:01.000   -00:00.750"},
        // Later: the leader's time at the next point and the lap so far.
        {1, 31.5f, -1.0f, 40.0f, "SECTOR 2   01:01.000    00:40.000"},
    };
    for (const auto& c : kCases) {
        Own().lapSection = c.point;
        Own().lastSplit1 = c.split1;
        Own().lastSplit2 = c.split2;
        Own().lapStartTime = kNow - c.lapStartAgo;
        split_->Update();
        EXPECT_EQ(Text(*split_), c.shown) << c.point << " " << c.lapStartAgo;
    }
    // No splits for this car, or a car that has finished, between the lines.
    gDynMan.GetSlot(1).SetNoSplits(true);
    split_->Update();
    EXPECT_EQ(Text(*split_), "");
    // Switched back so that the finish status alone is the reason for the empty text that follows.
    gDynMan.GetSlot(1).SetNoSplits(false);
    Own().finishStatus = RaceStatus::kFinished;
    split_->Update();
    EXPECT_EQ(Text(*split_), "");
}

} // namespace
