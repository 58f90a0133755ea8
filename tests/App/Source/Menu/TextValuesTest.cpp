// The value texts: the game mode's name, the repair report and the pit-stop texts, the
// two-line page header, the time-attack header with its difficulty, the driver-duel record
// and win message, and the version line.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/util.h"
#include "App/Source/Menu/appoptions.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Menu/textvalues.h"
#include "App/Source/Pit/pitaction.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/GhostManager.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/Dictionary.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFont.h"
#include "Net/netcomm.h"
#include "support/FontSheet.h"
#include "support/MenuScreens.h"
#include "support/ProgramState.h"
#include "support/RecordingDevice.h"

#include "FontSheetScreensTest.h"

using namespace tarn;

namespace {

using menu_test::GlyphRun;
using menu_test::kFonts;

using TextValuesTest = menu_test::FourFontScreensTest;

// The name is chosen once, at page entry, from the mode in the player file. In multiplayer the
// lobby's session flag decides between the LAN and the Internet name; the other modes ignore it.
TEST_F(TextValuesTest, GameModeNamesFollowTheModeAtPageEntry)
{
    const struct {
        int mode;
        bool internet;
        const char* caption;
    } kCases[] = {
        {kModeCurrent, false, "MENU TEXT"}, // left as the menu file gave it
        {kModePractice, false, "PRACTICE"},
        {kModeQuickRace, false, "QUICKRACE"},
        {kModeRaceWeekend, false, "RACE EVENT"},
        {kModeChampionship, false, "CHAMPIONSHIP"},
        {kModeMultiplayer, false, "LAN GAME"},
        {kModeMultiplayer, true, "INTERNET GAME"},
        {kModeReplay, false, "REPLAY"},
        {kModeTimeTrial, false, "TIME ATTACK"},
        {kModeDriverDuel, false, "DRIVER DUEL"},
        {kModeDrivingSchool, false, "DRIVING SCHOOL"},
        {kModeArcade, false, "VELTO\x99 EXTREME"},
    };
    int n = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.caption);
        gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(c.mode));
        NetComm::EditLobbyFlags().sessionActive = c.internet;
        // A number in the page name gives every case a fresh page and gizmo, so no cached mode
        // comes from an earlier case.
        auto* text = Show(new Options_TextValueGameMode(), ("MODE" + std::to_string(++n)).c_str());
        // The player file already holds the case's mode at this point, so the 3 shows that
        // building the gizmo does not read it.
        EXPECT_EQ(text->GetCachedMode(), 3); // until the page is entered
        // Given before the entry, because kModeCurrent keeps this text while every other mode in
        // the table replaces it.
        text->SetCaption1Text("MENU TEXT");
        text->OnPageEnter();
        EXPECT_EQ(text->GetCachedMode(), c.mode);
        EXPECT_STREQ(text->GetCaption1().GetText(), c.caption);
        // The mode of the moment of entry: a later change shows at the next entry.
        NetComm::EditLobbyFlags().sessionActive = !c.internet;
        EXPECT_STREQ(text->GetCaption1().GetText(), c.caption);
    }
    // The flag lives in NetComm and the last case left it switched on, so it is cleared for the
    // tests that follow.
    NetComm::EditLobbyFlags().sessionActive = false;
}

// Caption 1 is built anew from caption 2 and the difficulty at each entry. Caption 2 itself stays
// as it was, so the third case gives "Monza (PRO)" and not a name with several levels added one
// after another.
TEST_F(TextValuesTest, TimeAttackHeaderNamesTheDifficultyAfterCaptionTwo)
{
    const struct {
        int difficulty;
        const char* caption;
    } kCases[] = {{0, "Monza (NOVICE)"}, {1, "Monza (SEMI-PRO)"}, {2, "Monza (PRO)"}, {3, "Monza (CUSTOM)"}};
    gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(kModeTimeTrial));
    auto* header = Show(new Options_TimeAttackOnlineHeader(), "ATTACK");
    header->SetCaption2("Monza");
    for (const auto& c : kCases) {
        // The difficulty is stored per game mode, so it has to be written for the time trial, the
        // mode set above.
        gPlayerFile.Mode(pf::DifficultyType, kModeTimeTrial).Set(static_cast<DifficultyMode>(c.difficulty));
        header->OnPageEnter();
        EXPECT_STREQ(header->GetCaption1().GetText(), c.caption);
    }
}

TEST_F(TextValuesTest, HeaderDrawsItsSecondLineBelowTheFirstFromFrameZero)
{
    // The surface is a local that has to outlive the drawing below, since the frame does not copy
    // it.
    MenuSurface surface; // the set's frames only point to it
    surface.name = "HEAD";
    surface.width = 10;
    surface.height = 10;
    GizmoFrame* frame = set_.AddFrame(0, 0, 0, 0, &surface, true, nullptr);
    // The offset of frame zero moves both lines: 12 to the right and 4 down from the corner of the
    // box at 200, 100.
    frame->left = 12;
    frame->top = 4;
    auto* header = Show(new Options_Header(), "HEADER");
    header->SetCaption1Text("Title");
    header->SetCaption2("Sub");
    const std::vector<GlyphRun> runs = Draw(header);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].font, 1);
    EXPECT_EQ(runs[0].left, 200 + 12);
    EXPECT_EQ(runs[0].top, 100 + 4);
    EXPECT_EQ(runs[1].font, 2);
    EXPECT_EQ(runs[1].left, 200 + 12);
    // The second line starts nine tenths of the first font's height further down: 0.9 x 8 = 7.2,
    // cut to 7, which gives 111.
    EXPECT_EQ(runs[1].top, 100 + 4 + 7); // 0.9 x 8, truncated
}

// Slot 0 is the player's car and the one the cameras show.
class PitTextTest : public TextValuesTest {
protected:
    void SetUp() override
    {
        // The base comes first here and last in TearDown, so the fixture's own changes are made
        // and undone while the screens exist.
        TextValuesTest::SetUp();
        gDynMan.SetPlayerVehicle(0);
        gDynMan.SetViewedVehicle(0);
    }
    void TearDown() override
    {
        // There is one HDVehicle for the whole program, so an ignition left on would reach later
        // tests and turn "Refueling" into "Please wait".
        HDVehicle::Get().ignition = 0;
        TextValuesTest::TearDown();
    }
    // Fetched through the slot at each call, so tests and gizmo work on the same pit state of slot
    // 0.
    static PitAction& Pit() { return gDynMan.GetSlot(0).GetVehicle().GetPitAction(); }
    // The viewed car standing in its box since 100 s, its service due at 105 s.
    static void StopAtBox()
    {
        PitAction& pit = Pit();
        // The reset comes first, because work marked as done in an earlier case would otherwise
        // still be named in the next one.
        pit.Reset();
        pit.SetStateDirectly(PitStateAtBox);
        pit.SetStateStartTime(100.0f);
        // The service starts five seconds after the stop, so the tests set the clock to 104 for a
        // car still waiting and to 106 for one being served.
        pit.SetServiceStart(105.0f);
    }
};

TEST_F(PitTextTest, RepairReportShowsEachStateInItsOwnFont)
{
    const struct {
        int32_t state;
        const char* text;
        // The fonts count from 1 while kFonts starts at 0, hence the minus one in the check below.
        // The order is not that of the states: state 0 uses font 3 and state 2 uses font 1.
        int font;
    } kCases[] = {{0, "STATUS OK", 3}, {1, "REPAIRED", 2}, {2, "REPLACED", 1}, {3, "DAMAGED", 4}};
    // The part is fixed when the gizmo is built, and Update reads only that part's state from the
    // pit of the viewed car.
    auto* report = Show(new Options_TextRepairReport(PitAction::kRepairBrakesRR), "REPAIR");
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        Pit().SetRepairReport(PitAction::kRepairBrakesRR, c.state);
        report->Update();
        EXPECT_STREQ(report->GetCaption1().GetText(), c.text);
        EXPECT_STREQ(report->GetFontName(), kFonts[c.font - 1]);
        const std::vector<GlyphRun> runs = Draw(report);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].font, c.font);
    }
    // Another part's state is not this gizmo's.
    Pit().SetRepairReport(PitAction::kRepairRadiator, 0);
    report->Update();
    // The last case left the rear right brakes at state 3, and changing the radiator must not
    // touch that.
    EXPECT_STREQ(report->GetCaption1().GetText(), "DAMAGED");

    // An unknown state shows nothing and keeps the last font.
    Pit().SetRepairReport(PitAction::kRepairBrakesRR, 7);
    report->Update();
    EXPECT_STREQ(report->GetCaption1().GetText(), "");
    // Index 3 is font 4, left over from "DAMAGED". The text is cleared, but the font is not reset.
    EXPECT_STREQ(report->GetFontName(), kFonts[3]);
    EXPECT_TRUE(Draw(report).empty());
}

TEST_F(PitTextTest, RepairReportCutsALongFontNameToItsBuffer)
{
    const std::string longName(300, 'F');
    // Font 3 is the one used for "STATUS OK", so its name is the one that Update copies for state
    // 0.
    set_.SetFont3(longName.c_str());
    auto* report = Show(new Options_TextRepairReport(0), "REPAIR");
    Pit().SetRepairReport(0, PitAction::kRepairStateOk);
    report->Update();
    // One character fewer than the buffer size is kept, which leaves room for the terminator.
    EXPECT_EQ(std::string(report->GetFontName()), longName.substr(0, Options_TextRepairReport::kFontNameSize - 1));
}

TEST_F(PitTextTest, PitstopActionFollowsTheStopAtTheBox)
{
    // The action text is put together from dictionary entries, so "Tyres and Repairs" shows that
    // both works and the word between them are translated one by one.
    Dictionary::Add("Changing Tires", "Tyres");
    Dictionary::Add("Fixing damage", "Repairs");
    Dictionary::Add("AND", "and");
    Options_Page* page = tarn::test::AddPage(*screens_, layer_, "PITSTOP");
    auto* action = new Options_TextValuePitstopAction();
    Options_BaseGizmo* times[2] = {new Options_Text(1, -1), new Options_Text(1, -1)};
    // The action finds the two time texts by these names on the page, so they must carry exactly
    // these names and share its page.
    times[0]->SetName("PITSTOPTEXT_TIME_NORMAL");
    times[1]->SetName("PITSTOPTEXT_TIME_SHADOW");
    // The cast gives all three entries the same pointer type, without which the braced list would
    // not compile.
    for (Options_BaseGizmo* gizmo : {static_cast<Options_BaseGizmo*>(action), times[0], times[1]}) {
        gizmo->SetRect(100, 120, 200, 600);
        gizmo->SetAttributeSet(&set_);
        screens_->AddGizmoToPage(gizmo, page);
    }
    screens_->GoToPage("PITSTOP", false);
    auto timesVisible = [&] { return times[0]->IsVisible() && times[1]->IsVisible(); };
    // This is not simply the opposite of timesVisible: with one text shown and the other hidden
    // both are false, so a half-done change fails either check.
    auto timesHidden = [&] { return !times[0]->IsVisible() && !times[1]->IsVisible(); };

    // Each kind of work is a bit, so a case can combine them: tyres and repairs together are 3.
    enum Work { kNone = 0, kTyres = 1, kRepairs = 2, kRefuel = 4, kStopGo = 8 };
    // The cases fix the order in which the text is chosen. The car must be at its box with the
    // service begun, then the settings confirmed; after that a stop/go penalty comes before
    // refueling, and refueling before tyres and repairs. With the ignition on, a refuel still
    // waits and the tyres are not named in its place.
    const struct {
        const char* name;
        int32_t state;
        double clock;
        bool confirmed;
        int work;
        bool ignition;
        const char* text;
    } kCases[] = {
        {"on track", PitStateNone, 110.0, true, kTyres, false, "Please wait"},
        {"before the service", PitStateAtBox, 104.0, true, kTyres | kRepairs, false, "Please wait"},
        {"unconfirmed", PitStateAtBox, 106.0, false, kTyres | kRepairs, false, "Confirm your settings"},
        {"stop/go first", PitStateAtBox, 106.0, true, kStopGo | kRefuel | kTyres, false, "Stop/Go Penalty"},
        {"refuel, ignition on", PitStateAtBox, 106.0, true, kRefuel | kTyres, true, "Please wait"},
        {"refuel, ignition off", PitStateAtBox, 106.0, true, kRefuel | kTyres, false, "Refueling"},
        {"tyres and repairs", PitStateAtBox, 106.0, true, kTyres | kRepairs, false, "Tyres and Repairs"},
        {"nothing", PitStateAtBox, 106.0, true, kNone, false, "Please wait"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        StopAtBox();
        // Replaces the state that StopAtBox has just set, so the first case can take the car out
        // of its box with everything else unchanged.
        Pit().SetStateDirectly(c.state);
        Pit().SetConfirmed(c.confirmed);
        // One flag stands for each kind of work here; the flags that share a text are tried one by
        // one further down.
        Pit().SetDone(PitAction::kDoneFrontJack, (c.work & kTyres) != 0);
        Pit().SetDone(PitAction::kDoneSuspension, (c.work & kRepairs) != 0);
        Pit().SetDone(PitAction::kDoneRefuel, (c.work & kRefuel) != 0);
        Pit().SetDone(PitAction::kDoneStopGo, (c.work & kStopGo) != 0);
        HDVehicle::Get().ignition = c.ignition ? 1 : 0;
        gVidMan.ResetClock(c.clock);
        // Entry puts back "Please wait" and shows both times again whatever the pit state is. It
        // thereby undoes the hiding done by the "before the service" case.
        action->OnPageEnter();
        EXPECT_STREQ(action->GetCaption1().GetText(), "Please wait");
        EXPECT_TRUE(timesVisible());
        action->Update();
        EXPECT_STREQ(action->GetCaption1().GetText(), c.text);
        // Only the wait for the service hides the stop's time.
        if (c.state == PitStateAtBox && c.clock < 105.0)
            EXPECT_TRUE(timesHidden());
        else
            EXPECT_TRUE(timesVisible());
    }

    // Either axle's tyres, and any of the three repairs, count alone.
    const struct {
        int flag;
        const char* text;
    } kFlags[] = {{PitAction::kDoneFrontJack, "Tyres"},   {PitAction::kDoneRearJack, "Tyres"},
                  {PitAction::kDoneFrontWing, "Repairs"}, {PitAction::kDoneRearWing, "Repairs"},
                  {PitAction::kDoneSuspension, "Repairs"}};
    HDVehicle::Get().ignition = 0;
    for (const auto& f : kFlags) {
        // The clock still stands at 106 from the last case above, one second past the start of the
        // service, so no page entry or new time is needed.
        StopAtBox();
        Pit().SetConfirmed(true);
        Pit().SetDone(f.flag, true);
        action->Update();
        EXPECT_STREQ(action->GetCaption1().GetText(), f.text) << f.flag;
    }

    // The time texts stay hidden until the page is entered again, and a page without them
    // is no trouble.
    StopAtBox();
    // At 101 the service is still four seconds away, so this Update hides the times. The next one,
    // at 106, changes the action text but does not bring them back.
    gVidMan.ResetClock(101.0);
    action->Update();
    gVidMan.ResetClock(106.0);
    action->Update();
    EXPECT_TRUE(timesHidden());
    auto* alone = Show(new Options_TextValuePitstopAction(), "ALONE");
    alone->OnPageEnter();
    // The clock goes back before the service start so that Update takes the path that hides the
    // times, on a page that has none.
    gVidMan.ResetClock(101.0);
    alone->Update();
    EXPECT_STREQ(alone->GetCaption1().GetText(), "Please wait");
}

TEST_F(PitTextTest, PitstopTimerCountsTheStopThenShowsTheLastOne)
{
    auto* timer = Show(new Options_TextValuePitstopTimer(), "PITSTOP");
    timer->OnPageEnter();
    EXPECT_STREQ(timer->GetCaption1().GetText(), "0.0f");
    StopAtBox();
    // The stop began at 100, so 12.34 seconds have passed, shown with one decimal as 12.3.
    gVidMan.ResetClock(112.34);
    timer->Update();
    EXPECT_STREQ(timer->GetCaption1().GetText(), "12.3");
    // Once the car is no longer at its box, the timer drops the running clock and shows the stored
    // length of the last stop.
    Pit().SetStateDirectly(PitStateLeaving);
    Pit().SetLastStopDuration(27.06f);
    timer->Update();
    // 27.06 becomes 27.1, so the value is rounded and not cut after the first decimal.
    EXPECT_STREQ(timer->GetCaption1().GetText(), "27.1");
}

// Making gizmos by name needs no page, font or drawing, so these tests use the plain program
// fixture.
class TextValueFactoryTest : public testing_support::ProgramTest {};

TEST_F(TextValueFactoryTest, RepairReportNamesMakeTheirPartAndPitTextsTheirClass)
{
    AppOptions screens;
    const struct {
        const char* name;
        // The part number that the name must lead to. The samples run from 0 to 19, so a table
        // shifted by one entry would show up.
        int32_t part;
    } kParts[] = {{"APP_TEXT_REPAIR_REPORT_RADIATOR", 0},
                  {"APP_TEXT_REPAIR_REPORT_ENGINE_LIFETIME", 6},
                  {"APP_TEXT_REPAIR_REPORT_FL_WHEEL", 12},
                  {"APP_TEXT_REPAIR_REPORT_RR_BRAKES", 19}};
    for (const auto& c : kParts) {
        // The caller owns the gizmo that CreateGizmo returns, and the unique_ptr frees it at the
        // end of each round.
        std::unique_ptr<Options_BaseGizmo> gizmo(screens.CreateGizmo(c.name));
        auto* report = dynamic_cast<Options_TextRepairReport*>(gizmo.get());
        // The cast gives null for a gizmo of any other class, so the test has to stop here before
        // GetPart is called on it.
        ASSERT_NE(report, nullptr) << c.name;
        EXPECT_EQ(report->GetPart(), c.part) << c.name;
    }
    std::unique_ptr<Options_BaseGizmo> action(screens.CreateGizmo("APP_TEXTVALUE_PITSTOPACTION"));
    EXPECT_NE(dynamic_cast<Options_TextValuePitstopAction*>(action.get()), nullptr);
    std::unique_ptr<Options_BaseGizmo> timer(screens.CreateGizmo("APP_TEXTVALUE_PITSTOPTIMER"));
    EXPECT_NE(dynamic_cast<Options_TextValuePitstopTimer*>(timer.get()), nullptr);
}

// The fixture writes a small track and a records file of its own, then loads them through the
// normal loaders, so the duel texts are tested from the file to the screen.
class DuelTextTest : public TextValuesTest {
protected:
    // The track "Ring" current, with a duel record when asked for.
    void UseRing(bool withRecord)
    {
    WriteContentFile("GameData/Locations/Ring/Ring.TRK", "SceneFile=Ring.scn\n");
    // Even without a record for the ring, the file holds one for another track. The test can
    // therefore tell a lookup by track name from one that takes the first entry.
    WriteContentFile("GameData/DriverDuel/Records.gdb",
                     withRecord ? "Ring\n{\nTRACK=\"Ring Circuit\"\nTRACKLENGTH=(4200.7)\nDRIVER=\"Rival\"\n"
                                  "TIME=(90.5)\nCAR=\"Vortex\"\nOCCATION=\"Spring cup\"\n}\n"
                                : "Other\n{\nDRIVER=\"Nobody\"\nTIME=(50.0)\n}\n");
    // The files are written before the file system is reset, so the loaders below work with the
    // new content on a second call too.
    VfsReset();
    SetPlatformFileSystemActive(1);
    // A failed ASSERT only leaves this helper, not the test that called it, and it needs a
    // function that returns void.
    ASSERT_EQ(RaceSetup::LoadTrackList(), 1);
    // This id ties track 0 to the record, whose block in the file has the same heading, "Ring".
    RaceSetup::SetTrackRaceId(0, "Ring");
    RaceSetup::SetCurrentTrackIndex(0);
    GhostManager::LoadDriverDuelRecords();
    }
};

TEST_F(DuelTextTest, DuelRecordShowsSixLabelsWithTheirValuesBelow)
{
    UseRing(true);
    auto* info = Show(new Options_DriverDuelInfo(), "DUEL");
    info->OnPageEnter();
    char lapTime[64] = {};
    // The expected time comes from the program's own formatter, so the test checks which value is
    // shown and not how lap times are written.
    FormatLapTime(lapTime, sizeof lapTime, 90.5);
    const std::vector<std::string> labels = {"TRACK",           "TRACK LENGTH",      "RECORD HOLDER",
                                             "RECORD LAP TIME", "RECORD SET DURING", "CAR USED"};
    // The length of 4200.7 in the file is cut to whole meters, not rounded to 4201.
    const std::vector<std::string> values = {"Ring Circuit", "4200 METERS", "Rival", lapTime, "Spring cup", "Vortex"};
    for (int row = 0; row < Options_DriverDuelInfo::kRows; ++row) {
        EXPECT_EQ(info->GetLabel(row), labels[row]);
        EXPECT_EQ(info->GetValue(row), values[row]);
    }
    const std::vector<GlyphRun> runs = Draw(info);
    ASSERT_EQ(runs.size(), 12u);
    // Each row draws its label and then its value, so labels have even places in the runs and
    // values odd ones. Rows are 50 apart with the value 24 below its label: row 1 has them at 150
    // and 174.
    for (int row = 0; row < Options_DriverDuelInfo::kRows; ++row) {
        EXPECT_EQ(runs[2 * row].font, 1);
        EXPECT_EQ(runs[2 * row].top, 100 + 50 * row);
        EXPECT_EQ(runs[2 * row].left, 200);
        EXPECT_EQ(runs[2 * row + 1].font, 2);
        EXPECT_EQ(runs[2 * row + 1].top, 100 + 24 + 50 * row);
    }

    // Without a record for the track the labels stay and the values are empty.
    UseRing(false);
    // The same gizmo is entered again, so the values from the first entry must be cleared and not
    // just left unfilled.
    info->OnPageEnter();
    EXPECT_STREQ(info->GetLabel(2), "RECORD HOLDER");
    for (int row = 0; row < Options_DriverDuelInfo::kRows; ++row)
        EXPECT_EQ(info->GetValue(row), "");
}

TEST_F(DuelTextTest, WinMessageNamesTheBeatenHolderAndTheLevel)
{
    UseRing(true);
    gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(kModeDriverDuel));
    // The win message goes by the track named in the player file, which is why changing only this
    // entry at the end loses the holder's name.
    gPlayerFile[pf::TrackDescription].Set("Ring");
    auto* message = Show(new Options_DriverDuelWinMessage(), "WON");
    // Level 2 is called SIMULATION here, while the time attack header calls the same number PRO.
    const struct {
        int difficulty;
        const char* line;
    } kCases[] = {{0, "YOU HAVE BEATEN Rival ON NOVICE LEVEL"}, {2, "YOU HAVE BEATEN Rival ON SIMULATION LEVEL"}};
    for (const auto& c : kCases) {
        gPlayerFile.Mode(pf::DifficultyType, kModeDriverDuel).Set(static_cast<DifficultyMode>(c.difficulty));
        message->OnPageEnter();
        EXPECT_EQ(message->GetLine(), c.line);
    }
    EXPECT_STREQ(message->GetCaption1().GetText(), "CONGRATULATIONS");

    // Caption 1 centred on the left edge, the line centred below it.
    const std::vector<GlyphRun> runs = Draw(message);
    // At least two runs are needed for front() and back() to be different lines. Only the first
    // and the last are checked, so the second line may be drawn in more than one run.
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(runs[0].font, 1);
    // "CONGRATULATIONS" has 15 glyphs of 5 pixels, which makes 75. Half of that is 37.5, and 200 -
    // 37.5 = 162.5 is cut to 162.
    EXPECT_EQ(runs[0].left, 162); // 200 - 75 / 2
    EXPECT_EQ(runs[0].top, 100);
    EXPECT_EQ(runs.back().font, 2);
    EXPECT_EQ(runs.back().top, 108);

    gPlayerFile[pf::TrackDescription].Set("Elsewhere");
    message->OnPageEnter();
    // The level is still 2 from the last case. With no record the name is empty, and the spaces on
    // both sides of it remain.
    EXPECT_EQ(message->GetLine(), "YOU HAVE BEATEN  ON SIMULATION LEVEL");
}

TEST_F(TextValuesTest, AWideVersionLineScrollsAfterAPauseAndComesBackFromTheRight)
{
    // The first version line of the run measures: 250 glyphs are 1250 wide.
    auto* line = new Options_TextValueAppVersion();
    // The text is set before the page is entered, because the entry is where the line is measured
    // and the scrolling decided.
    line->SetCaption1Text(std::string(250, 'V').c_str());
    Show(line, "MAIN", 740, 760, 100, 150);
    line->OnPageEnter();
    ASSERT_TRUE(line->IsScrolling());
    // A second one that does not fit either never measures, so never moves.
    auto* other = new Options_TextValueAppVersion();
    other->SetCaption1Text(std::string(250, 'V').c_str());
    Show(other, "OTHER", 740, 760, 300, 350);
    other->OnPageEnter();
    EXPECT_FALSE(other->IsScrolling());
    EXPECT_EQ(other->GetLeft(), 300);
    // Showing the second line put its own page in front, so the first line's page has to be opened
    // again before its frames are counted.
    screens_->GoToPage("MAIN", false);
    screens_->ProcessFrameInput(); // the page entry
    // A further entry starts the pause afresh, so the time used while setting up is not counted.
    line->OnPageEnter();

    auto frame = [&] {
        screens_->ProcessFrameInput(); // 0.1 s
        // Both lines are updated in every frame, so the second one, checked at the end, had the
        // same chances to move.
        line->Update();
        other->Update();
    };
    // 4 s of pause (the last tenth may leave a rounding residue of the clock).
    int paused = 0;
    // The limit of 50 ends the loop if the line never starts. The frame that first moves it is
    // counted too, so the pause lasted paused - 1 frames, and 4 seconds of 0.1 make 40.
    while (paused < 50 && line->GetLeft() == 100) {
        frame();
        ++paused;
    }
    EXPECT_GE(paused - 1, 40);
    EXPECT_LE(paused - 1, 41);
    // Then 10 pixels per second more each frame up to 50: offsets 1, 3, 6, 10, 15, 20.
    EXPECT_EQ(line->GetLeft(), 99);
    // At 0.1 seconds a frame, speeds of 10, 20, 30, 40, 50 and 50 move the line by 1, 2, 3, 4, 5
    // and 5 pixels. Starting from 100 that gives 99, checked above, and then these five places.
    const int expected[] = {97, 94, 90, 85, 80};
    for (int left : expected) {
        frame();
        EXPECT_EQ(line->GetLeft(), left);
    }
    int smallest = line->GetLeft(), rightAfterWrap = 0;
    // The box reaches to 150, so the line wraps once it has moved by more than 150 pixels. It has
    // done 20 and moves 5 a frame, so about 27 more frames are enough and 40 leaves a margin.
    for (int i = 0; i < 40 && rightAfterWrap == 0; ++i) {
        frame();
        // On its way left the line never gets near 1000, so a place beyond that can only be the
        // one right after the wrap.
        if (line->GetLeft() > 1000)
            rightAfterWrap = line->GetLeft();
        else
            smallest = std::min(smallest, line->GetLeft());
    }
    EXPECT_LT(smallest, -50);         // the right edge passed 0
    EXPECT_EQ(rightAfterWrap, 100 + 1018); // offset -1024, one 5-pixel step on, rounded
    EXPECT_EQ(other->GetLeft(), 300);

    // Page entry starts over from the menu file's place.
    line->OnPageEnter();
    // The line was far off to the right after the wrap, so a return to 100 shows that the entry
    // clears the offset.
    EXPECT_EQ(line->GetLeft(), 100);
}

} // namespace
