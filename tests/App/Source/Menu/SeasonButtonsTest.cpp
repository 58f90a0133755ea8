// The championship's flow buttons and the standings lists they fill, on seasons the tests
// write: new and custom seasons with their warnings, the lock by golds and passes, the
// resume button's description of the next event, the race weekend's steps, and the rows,
// fonts and order of the driver and team standings.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <memory>
#include <string>
#include <vector>

#include "App/Source/Frame/vehiclecontroller.h"
#include "App/Source/Menu/appoptions.h"
#include "App/Source/Menu/gizmotypes.h"
#include "App/Source/Menu/racegrid.h"
#include "App/Source/Menu/seasonbuttons.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/Profile/season.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/ConfigTree.h"
#include "Framework/Dictionary.h"
#include "WidgetTestSupport.h"
#include "support/ProgramState.h"

using namespace tarn;

namespace {

// The font names the fixture gives its widget set as font 2 and font 3. The driver standings test
// tells rows apart by them: the leader's row must carry kFont3, the player's kFont2 and another
// driver's kFont.
constexpr const char* kFont2 = "PlayerFont";
constexpr const char* kFont3 = "LeaderFont";

// The tests work on program-wide state: the player file with its career and season, the game
// database and the vehicle list. A test writes that state first, then calls a button's hooks
// directly, as the menu would, and checks the return value, the current page or the list rows.
// Whatever a test leaves in the season or the vehicle list is dropped in TearDown.
class SeasonButtonsTest : public widget_test::WidgetTest {
protected:
    // The base goes first because the pages are added to its screens_ and layer_. A failed ASSERT
    // here skips the test body, so no test writes fields of a player file that could not be
    // created.
    void SetUp() override
    {
        WidgetTest::SetUp();
        // The pages the buttons can lead to. The names are compared as text, "WANING" included, so
        // a change of spelling here has to be made in the expected pages of the tests as well.
        for (const char* name : {"CHAMPIONSHIP START NEW SEASON WANING", "CHAMPIONSHIP CONFIRM NEW SEASON WARNING",
                                 "CHAMPIONSHIP_NEW_CUSTOM_WARNING", "CHAMPIONSHIP MAIN", "LOADING PAGE"})
            tarn::test::AddPage(*screens_, layer_, name);
        ASSERT_EQ(gPlayerFile.Create("Racer"), 0);
        set_.SetFont2(kFont2);
        set_.SetFont3(kFont3);
    }

    // The season and the vehicle list outlive the fixture object, so they are emptied here before
    // the base takes down its own part; otherwise the next test would begin with them.
    void TearDown() override
    {
        gPlayerFile.career.DropSeason();
        RaceSetup::DestroyVehicleList();
        WidgetTest::TearDown();
    }

    // A car of the vehicle list with its team, driver and classes.
    static void AddCar(const char* file, const char* team, const char* driver, const char* classes = "QRLS ALL")
    {
        // The stored path gets a folder in front while the season entries name the bare file:
        // "A.car" in an entry has to find "GameData/Teams/Field/A.car" for its team and driver to
        // show. The texts are cut to the sizes of the fixed arrays, and the list takes over the
        // car.
        auto car = std::make_unique<VehicleInfo>();
        car->filePath = std::string("GameData/Teams/Field/") + file;
        std::snprintf(car->team, sizeof car->team, "%s", team);
        std::snprintf(car->driver[0], sizeof car->driver[0], "%s", driver);
        std::snprintf(car->classes, sizeof car->classes, "%s", classes);
        RaceSetup::AppendVehicle(std::move(car));
    }

    // Replaces the career's season with an empty one of the given status. The career owns it, so
    // the returned reference holds until the season is dropped or replaced.
    Season& NewSeason(int status)
    {
        auto season = std::make_unique<Season>();
        season->status = status;
        season->currentRaceIndex = 0;
        // Taken before the move, since the pointer is null afterwards.
        Season& made = *season;
        gPlayerFile.career.SetSeason(std::move(season));
        return made;
    }

    // Fills one standings entry. The position counts from zero and the list shows it plus one:
    // position 0 becomes row "1". The car is a bare file name as given to AddCar.
    static void Enter(SeasonEntry& entry, const char* name, const char* car, float points, int position)
    {
        entry.name = name;
        entry.vehicleFile = car;
        entry.active = true;
        entry.seasonPoints = points;
        entry.pointsPosition = position;
    }

    // Makes a standings list and enters it under its id, which is how the resume button reaches it
    // without being handed a pointer. The tests use 45 for the drivers and 48 for the teams.
    Options_SelBoxChampStandings* Standings(int32_t id)
    {
        auto* list = Place(new Options_SelBoxChampStandings(), 100, 400, 0, 600);
        list->Init();
        screens_->gizmosById[id] = list;
        return list;
    }

    // The golds and passes of the driving school's lessons.
    static void Medals(int golds, int passes)
    {
        // Each result gets a lesson name of its own, golds first: Medals(2, 3) records L0 and L1
        // as golds and L2 to L4 as passes.
        char lesson[16];
        for (int i = 0; i < golds + passes; ++i) {
            std::snprintf(lesson, sizeof lesson, "L%d", i);
            gPlayerFile.progress.RecordChallengeResult(i < golds ? PlayerProgress::kGoldMedal
                                                                 : PlayerProgress::kPassMedal,
                                                       60.0f, lesson);
        }
        // The totals are worked out from the recorded results, so this comes after the last of
        // them.
        gPlayerFile.progress.UpdateTotals();
    }

    std::string Page() const { return screens_->GetCurrentPageName(); }
};

// ---- Season starts ----

TEST_F(SeasonButtonsTest, NewAndCustomSeasonsWarnBeforeReplacingASeason)
{
    struct Case {
        bool custom;    // the custom-season button
        int status;     // -1: no season
        const char* database;
        int result;
        const char* page; // the warning shown; null for none
    };
    // A running season brings a warning whatever the database is, with a different page for each
    // button. A finished one does so for the custom database but not for the official one, and
    // without a season both buttons go straight on. In this table -1 goes with a warning page and
    // 0 with staying on the page.
    const Case cases[] = {
        {false, -1, "Championships/Official/QRLS_2031_OFFICIAL.gdb", 0, nullptr},
        {false, Season::kStatusRunning, "x.gdb", -1, "CHAMPIONSHIP START NEW SEASON WANING"},
        {false, Season::kStatusFinished, "Championships/Custom/Mine.gdb", -1, "CHAMPIONSHIP CONFIRM NEW SEASON WARNING"},
        {false, Season::kStatusFinished, "Championships/Official/Cup.gdb", 0, nullptr},
        {true, Season::kStatusRunning, "x.gdb", -1, "CHAMPIONSHIP_NEW_CUSTOM_WARNING"},
        {true, Season::kStatusFinished, "Championships/Custom/Mine.gdb", -1, "CHAMPIONSHIP CONFIRM NEW SEASON WARNING"},
        {true, -1, "x.gdb", 0, nullptr},
        {true, Season::kStatusFinished, "Championships/Official/Cup.gdb", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.custom ? "custom " : "new ") + std::to_string(c.status) + " " + c.database);
        // Back to the plain page, or the warning opened by the case before would pass for this
        // one's.
        screens_->GoToPage("PAGE", false);
        gPlayerFile.career.DropSeason();
        if (c.status >= 0)
            NewSeason(c.status);
        gPlayerFile[pf::ChampGDB].Set(c.database);
        // Both switches start at the opposite of what the button has to write. For the new-season
        // button CustomChampionship goes in as true and must come out false, and CHAMPUseDistance
        // goes from 0 to 1; the custom button turns both the other way. A button that wrote
        // nothing would therefore fail.
        gPlayerFile[pf::CustomChampionship].Set(!c.custom);
        gPlayerFile[pf::CHAMPUseDistance].Set(c.custom ? 1 : 0);
        gPlayerFile.gameDatabaseReload = 0;
        std::unique_ptr<Options_CH_SeasonStartButton> button;
        if (c.custom)
            button = std::make_unique<Options_CH_CustomSeason>();
        else
            button = std::make_unique<Options_CH_NewSeason>();
        EXPECT_EQ(button->OnReleaseHook(), c.result);
        EXPECT_EQ(Page(), c.page ? c.page : "PAGE");
        if (c.page) {
            // Nothing changed: the warning page's own buttons go on.
            EXPECT_EQ(gPlayerFile[pf::CustomChampionship].Get(), !c.custom);
            continue;
        }
        // The official season: its switches set and the season gone until it is loaded.
        EXPECT_EQ(gPlayerFile[pf::CustomChampionship].Get(), c.custom);
        EXPECT_EQ(gPlayerFile[pf::CHAMPUseDistance].Get(), c.custom ? 0 : 1);
        EXPECT_EQ(gPlayerFile.gameDatabaseReload, c.custom ? 1 : 0);
        // The custom button asks for a reload of the game database instead, so the dropped season
        // and the scene order name are checked for the new-season button alone.
        if (!c.custom) {
            EXPECT_EQ(gPlayerFile.career.GetSeason(), nullptr);
            EXPECT_EQ(gPlayerFile.sceneOrderName, "QRLS_2031_SceneOrder");
        }
    }
}

TEST_F(SeasonButtonsTest, TheOfficialChampionshipReadsItsDatabaseFromTheSeasonFolderOnly)
{
    // The profile names a database relative to GameData, so "Championships/Official/Cup.gdb" means
    // this first file. The second file lies one level above GameData, where "../Outside.gdb" would
    // lead. It does exist, so its key staying absent comes from the name being refused and not
    // from a missing file.
    WriteContentFile("GameData/Championships/Official/Cup.gdb", "CupRaces=4\n");
    WriteContentFile("Outside.gdb", "OutsideRaces=4\n");
    // Raised beforehand so that the 0 expected after the loop shows the flag being cleared, even
    // though each name in the loop was refused.
    gPlayerFile.gameDatabaseReload = 1;
    for (const char* refused : {"../Outside.gdb", "/Outside.gdb", "..\\Outside.gdb"}) {
        gPlayerFile[pf::ChampGDB].Set(refused);
        StartOfficialChampionship();
        EXPECT_EQ(gGameDatabase.GetValue("OutsideRaces"), nullptr) << refused;
    }
    EXPECT_EQ(gPlayerFile.gameDatabaseReload, 0);
    gPlayerFile[pf::ChampGDB].Set("Championships/Official/Cup.gdb");
    StartOfficialChampionship();
    ASSERT_NE(gGameDatabase.GetValue("CupRaces"), nullptr);
    // Read again, it replaces what it gave before.
    StartOfficialChampionship();
    // Counts the nodes of this name from the first match onwards. If the second start had added to
    // the database instead of replacing, the count would be 2.
    int found = 0;
    for (const ConfigNode* node = gGameDatabase.Find("CupRaces"); node; node = node->GetNext())
        found += strcasecmp(node->GetName(), "CupRaces") == 0 ? 1 : 0;
    EXPECT_EQ(found, 1);
}

TEST_F(SeasonButtonsTest, TheSeasonTakesTheChampionshipCarsAndTheirCountLessOneAsOpponents)
{
    // The game's own filter has to be in the database before the filter text is built, because its
    // value becomes part of that text.
    gGameDatabase.AddNode("Game Filter", "QRLS", "Test.gdb", nullptr);
    gPlayerFile.Mode(pf::AllowedVehicles, kModePractice).Set("ALL");
    gPlayerFile.Mode(pf::RaceLength, kModeChampionship).Set(0.5f);
    AddCar("A.car", "Blue", "Ann");
    AddCar("B.car", "Blue", "Bo");
    AddCar("C.car", "Red", "Cy");
    // The class "2ndCar" is what the NOT part of the filter shuts out. Of the four cars A, B and C
    // remain, and one of those three is the player's, which leaves 2 opponents.
    AddCar("D.car", "Red", "Di", "QRLS ALL 2ndCar");
    char filter[256];
    Options_CH_SeasonStartButton::BuildVehicleFilter(filter, sizeof filter);
    // The practice filter as the player file gives it: its own text and the game's.
    EXPECT_STREQ(filter, "QRLS ALL QRLS NOT: 2ndCar");
    // Also puts the race length back to full: the 0.5 set above must become 1.0 for the
    // championship, and the endurance length must read 1.0 too.
    Options_CH_SeasonStartButton::PrepareChampionshipSettings();
    EXPECT_EQ(CarClassManager::GetGameFilterList().GetCount(), 3);
    EXPECT_EQ(gPlayerFile.Mode(pf::Opponents, kModeChampionship).Get(), 2);
    EXPECT_EQ(gPlayerFile.Mode(pf::RaceLength, kModeChampionship).Get(), 1.0f);
    EXPECT_EQ(gPlayerFile[pf::ENDURRaceLength].Get(), 1.0f);
}

TEST_F(SeasonButtonsTest, GoldsAndPassesUnlockTheSeasonButtons)
{
    struct Case {
        const char* gold; // null: no key
        const char* pass;
        int golds, passes;
        bool locked;
    };
    // The bounds are inclusive: 2 golds miss a demand of 3 but meet one of 2. Golds count towards
    // the passes as well, so 2 golds and 2 passes make 4 and stay below 5, while 2 and 3 reach it.
    // With both keys both must be met: in the last case the gold demand is met, yet 4 of 5 passes
    // keep the lock.
    const Case cases[] = {
        {nullptr, nullptr, 0, 0, false}, {"3", nullptr, 2, 0, true},  {"2", nullptr, 2, 0, false},
        {nullptr, "5", 2, 2, true},      {nullptr, "5", 2, 3, false}, {"1", "5", 2, 2, true},
    };
    // The resume button is also disabled when no season is running. With one running, its state in
    // this test depends on the medals alone.
    NewSeason(Season::kStatusRunning);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.golds) + " golds, " + std::to_string(c.passes) + " passes");
        // The keys carry this tag so that those of the case before can be taken out together. A
        // case with a null key relies on the key being absent.
        gGameDatabase.RemoveByTag("Unlock.gdb");
        if (c.gold)
            gGameDatabase.AddNode("UnlockGold", c.gold, "Unlock.gdb", nullptr);
        if (c.pass)
            gGameDatabase.AddNode("UnlockPass", c.pass, "Unlock.gdb", nullptr);
        // Medals adds to what is recorded, so the earlier case's results have to go first.
        gPlayerFile.progress.Reset();
        Medals(c.golds, c.passes);
        Options_CH_NewSeason start;
        Options_CH_ResumeSeason resume;
        start.OnUpdateHook();
        resume.OnUpdateHook();
        EXPECT_EQ(start.IsDisabled(), c.locked);
        EXPECT_EQ(resume.IsDisabled(), c.locked);
    }
}

TEST_F(SeasonButtonsTest, TheStartButtonShowsItsSecondTextWhileASeasonRuns)
{
    auto* button = Place(new Options_CH_NewSeason(), 10, 40, 0, 200);
    button->SetCaption1Text("NEW SEASON");
    button->Init();
    // The caption set before Init is the first text and this one the second. The update hook
    // chooses between them each time it runs, so the change shows at the next update after a
    // season begins.
    button->AddTextItem("RESTART SEASON", 1, false);
    button->OnUpdateHook();
    EXPECT_STREQ(button->GetCaption1().GetText(), "NEW SEASON");
    NewSeason(Season::kStatusRunning);
    button->OnUpdateHook();
    EXPECT_STREQ(button->GetCaption1().GetText(), "RESTART SEASON");
}

// ---- Resume ----

class ResumeSeasonTest : public SeasonButtonsTest {
protected:
    // A running season "Series" over six installed races, each with its venue and track.
    void SetUp() override
    {
        SeasonButtonsTest::SetUp();
        // The database side of the season: a section with the races R0 to R5. The tracks and the
        // season refer to these names, which is how the resume button gets from a race index to a
        // venue.
        ConfigNode* races = gGameDatabase.AddNode("SeasonRaces", "", "Test.gdb", nullptr);
        for (int n = 0; n < 6; ++n) {
            const std::string race = "R" + std::to_string(n);
            ConfigNode* entry = gGameDatabase.AddNode(race.c_str(), "", "Test.gdb", races);
            // R4 is left without venue and track names, for the check that the button then shows
            // no description.
            if (n != 4) {
                gGameDatabase.AddNode("VenueName", "Eastfield", "Test.gdb", entry);
                // The comma matters: the tooltip shows the track's name up to it, "Eastfield GP".
                gGameDatabase.AddNode("TrackName", "Eastfield GP, Long", "Test.gdb", entry);
            }
            const std::string name = "Ring" + std::to_string(n);
            WriteContentFile("GameData/Locations/" + name + "/" + name + ".TRK", "SceneFile=" + name + ".scn\n");
        }
        // The tracks have to be loaded from the files just written before race ids can be given to
        // them by index.
        ASSERT_EQ(RaceSetup::LoadTrackList(), 6);
        for (int n = 0; n < 6; ++n)
            RaceSetup::SetTrackRaceId(n, ("R" + std::to_string(n)).c_str());
        // The mode is chosen before the tests touch fields of the current mode, such as
        // RunSecondRace, so that those belong to the championship.
        ASSERT_TRUE(gPlayerFile.SelectGameMode(kModeChampionship));
        Season& season = NewSeason(Season::kStatusRunning);
        season.name = "Series";
        for (int n = 0; n < 6; ++n)
            season.tracks.push_back({"T", "R" + std::to_string(n)});
        // The scene order is made from the season's tracks, so it can be built once all six have
        // been added.
        ASSERT_TRUE(season.BuildSceneOrder());
        ASSERT_EQ(Season::GetRaceCount(), 6);
    }
};

TEST_F(ResumeSeasonTest, TheResumeButtonNamesTheNextEventAndItsTrack)
{
    Options_CH_ResumeSeason button;
    // Index 3 is the fourth race. When a second race is run, two races make one event, so indices
    // 2 and 3 both belong to event 2; without it the same index reads as event 4. The caption is
    // in capitals, while the tooltip keeps its case and parts its lines with "|".
    gPlayerFile.career.GetSeason()->currentRaceIndex = 3;
    gPlayerFile.OfCurrentMode(pf::RunSecondRace).Set(true);
    button.OnUpdateHook();
    EXPECT_FALSE(button.IsDisabled());
    EXPECT_STREQ(button.GetCaption2().GetText(), "SERIES EVENT 2 / 6");
    EXPECT_STREQ(button.GetTooltip(0)->GetText(), "Venue: Eastfield|Track: Eastfield GP");

    // Each text is translated on its own: the dictionary gives them all in one buffer.
    Dictionary::Add("Venue:", "Ort:");
    Dictionary::Add("Eastfield", "Ostfeld");
    Dictionary::Add("Track:", "Strecke:");
    // The key is the full name with its comma. The name is translated first and cut at the comma
    // afterwards, giving "Grosser Preis"; cutting first would look up "Eastfield GP", which has no
    // entry.
    Dictionary::Add("Eastfield GP, Long", "Grosser Preis, lang");
    Dictionary::Add("Series", "Serie");
    gPlayerFile.OfCurrentMode(pf::RunSecondRace).Set(false);
    button.OnUpdateHook();
    EXPECT_STREQ(button.GetCaption2().GetText(), "SERIE EVENT 4 / 6");
    EXPECT_STREQ(button.GetTooltip(0)->GetText(), "Ort: Ostfeld|Strecke: Grosser Preis");

    // A race without its venue leaves both empty; so does a season that is not running.
    gPlayerFile.career.GetSeason()->currentRaceIndex = 4;
    button.OnUpdateHook();
    EXPECT_STREQ(button.GetCaption2().GetText(), "");
    EXPECT_STREQ(button.GetTooltip(0)->GetText(), "");
    // Back to a race with a venue, so that the empty caption below comes from the finished status
    // alone.
    gPlayerFile.career.GetSeason()->currentRaceIndex = 3;
    gPlayerFile.career.GetSeason()->status = Season::kStatusFinished;
    button.OnUpdateHook();
    EXPECT_TRUE(button.IsDisabled());
    EXPECT_STREQ(button.GetCaption2().GetText(), "");
}

TEST_F(ResumeSeasonTest, ResumingFillsTheStandingsAndEnteringReadsTheSavedSeason)
{
    AddCar("A.car", "Blue", "Ann");
    // Position 0 and 5 points become the driver row's "1" and "5". The driver "Ann" and the team
    // "Blue" are not in the entry but are looked up through its car.
    Enter(gPlayerFile.career.GetSeason()->player, "Me", "A.car", 5.0f, 0);
    auto* drivers = Standings(45);
    auto* teams = Standings(48);
    Options_CH_ResumeSeason button;
    EXPECT_EQ(button.OnReleaseHook(), 0);
    EXPECT_EQ(Rows(*drivers), std::vector<std::string>({"1\tMe\tAnn\t-\t5"}));
    EXPECT_EQ(Rows(*teams), std::vector<std::string>({"1\tBlue\t5"}));

    // Entering the page without a season reads the one "LastSeasonFile" names; a file that
    // cannot be read leaves the name empty.
    const std::string value = "Championships\\Official\\QRLS_2031 Mine.bch";
    // Set before saving, because the season is read back by this same name. The backslashes and
    // the blank are there to show that a successful read leaves the text as it was.
    gPlayerFile[pf::LastSeasonFile].Set(value.c_str());
    ASSERT_EQ(gPlayerFile.SaveCareer(true), 0);
    gPlayerFile.career.DropSeason();
    button.OnPageEnter();
    ASSERT_NE(gPlayerFile.career.GetSeason(), nullptr);
    EXPECT_EQ(gPlayerFile.career.GetSeason()->name, "Series");
    EXPECT_EQ(std::string(gPlayerFile[pf::LastSeasonFile].Get()), value);
    gPlayerFile.career.DropSeason();
    // The season is gone again and no file of this name was written, so the read has to fail.
    gPlayerFile[pf::LastSeasonFile].Set("Championships\\Official\\Missing.bch");
    button.OnPageEnter();
    EXPECT_EQ(gPlayerFile.career.GetSeason(), nullptr);
    EXPECT_STREQ(gPlayerFile[pf::LastSeasonFile].Get(), "");
}

// ---- The race weekend ----

TEST_F(SeasonButtonsTest, ThePostRaceMonitorWaitsForTheLastCar)
{
    Slot& car = gDynMan.GetSlot(0);
    // A car driven by the computer that is still running holds the button back; once its status is
    // finished, the next update frees the button.
    car.GetVehicle().SetController(kControllerComputer, false);
    car.GetRaceStatus().finishStatus = RaceStatus::kRunning;
    Options_CH_AdvancePostRaceMonitor button;
    button.OnUpdateHook();
    EXPECT_TRUE(button.IsDisabled());
    car.GetRaceStatus().finishStatus = RaceStatus::kFinished;
    button.OnUpdateHook();
    EXPECT_FALSE(button.IsDisabled());
}

TEST_F(SeasonButtonsTest, TheWeekendStartsFromTheStandingsAndASeasonsEndGoesToTheMainPage)
{
    // Without a season the button stays visible but disabled, and even a direct release changes no
    // page. With a running season it opens the loading page and turns its page fade off. It
    // returns 0 both times, so here the result does not tell whether the page changed.
    Options_CH_AdvancePreRaceContructorStandings race;
    ASSERT_TRUE(gPlayerFile.SelectGameMode(kModeChampionship));
    race.OnUpdateHook();
    EXPECT_TRUE(race.IsVisible());
    EXPECT_TRUE(race.IsDisabled());
    EXPECT_EQ(race.OnReleaseHook(), 0);
    EXPECT_EQ(Page(), "PAGE");

    NewSeason(Season::kStatusRunning);
    race.OnUpdateHook();
    EXPECT_FALSE(race.IsDisabled());
    EXPECT_EQ(race.OnReleaseHook(), 0);
    EXPECT_EQ(Page(), "LOADING PAGE");
    EXPECT_FALSE(race.GetPageFade());

    // Leaves the loading page, so that "PAGE" below shows the standings button staying put while
    // the season runs. Once the season is finished, the same button returns -1 and opens the main
    // page.
    screens_->GoToPage("PAGE", false);
    Options_CH_AdvancePostRaceContructorStandings standings;
    EXPECT_EQ(standings.OnReleaseHook(), 0);
    EXPECT_EQ(Page(), "PAGE");
    gPlayerFile.career.GetSeason()->status = Season::kStatusFinished;
    EXPECT_EQ(standings.OnReleaseHook(), -1);
    EXPECT_EQ(Page(), "CHAMPIONSHIP MAIN");
}

// ---- The standings ----

TEST_F(SeasonButtonsTest, DriverStandingsShowEachDriverInPointsOrder)
{
    AddCar("A.car", "Blue", "Ann");
    AddCar("B.car", "Red", "Bo");
    Season& season = NewSeason(Season::kStatusRunning);
    // This name has exactly 20 characters and is shown whole. The next one has 25 and is cut to
    // its first 20 followed by three dots.
    Enter(season.player, "Twenty Characters Ok", "A.car", 10.0f, 1);
    Enter(season.entries[0], "Twenty Five Characters Xy", "B.car", 20.0f, 0);
    // The weight column adds both penalties, 30 + 15 = 45kg. Entries without penalties show "-",
    // and so does a driver with no points.
    season.entries[0].weightPenalty = 30;
    season.entries[0].pointsPenalty = 15;
    Enter(season.entries[1], "Third", "B.car", 0.0f, 2);
    auto* list = Standings(45);
    list->Fill(1);
    EXPECT_EQ(Rows(*list), std::vector<std::string>({"1\tTwenty Five Characte...\tBo\t45kg\t20",
                                                      "2\tTwenty Characters Ok\tAnn\t-\t10", "3\tThird\tBo\t-\t-"}));
    EXPECT_EQ(list->GetListKind(), 1);
    EXPECT_STREQ(list->GetRowFont(0), kFont3);
    EXPECT_STREQ(list->GetRowFont(1), kFont2); // the player
    EXPECT_STREQ(list->GetRowFont(2), kFont);

    // Value 1 switches to pounds, and the rows change when the list is filled again: 45kg times
    // 2.2 gives 99lbs.
    gPlayerFile[pf::MeasurementUnits].Set(static_cast<UnitSystem>(1));
    list->Fill(1);
    EXPECT_EQ(list->GetRowText(0), std::string("1\tTwenty Five Characte...\tBo\t99lbs\t20"));

    // Without a season the list stays empty.
    gPlayerFile.career.DropSeason();
    list->Fill(1);
    EXPECT_EQ(list->GetRowCount(), 0);
}

TEST_F(SeasonButtonsTest, TeamStandingsAddUpEachTeamsOwnCars)
{
    // Both teams drive the same make: each total is its own cars'.
    AddCar("A.car", "Blue", "Ann");
    AddCar("B.car", "Red", "Bo");
    AddCar("C.car", "Blue", "Cy");
    Season& season = NewSeason(Season::kStatusRunning);
    // Blue has two cars, the player's 4 points and Cy's 5, which make 9. Red's single car brings
    // 10, so Red comes first although it has fewer cars.
    Enter(season.player, "Me", "A.car", 4.0f, 2);
    Enter(season.entries[0], "Bo", "B.car", 10.0f, 0);
    Enter(season.entries[1], "Cy", "C.car", 5.0f, 1);
    auto* list = Standings(48);
    list->Fill(0);
    EXPECT_EQ(Rows(*list), std::vector<std::string>({"1\tRed\t10", "2\tBlue\t9"}));
    EXPECT_EQ(list->GetListKind(), 0);
}

TEST_F(SeasonButtonsTest, ACategoryShowsItsOwnPointsAndTheFilterItsOwnDrivers)
{
    ConfigNode* categories = gGameDatabase.AddNode("CATEGORY", "", "Test.gdb", nullptr);
    for (const char* name : {"A", "B", "C", "D"})
        gGameDatabase.AddNode("Class", name, "Test.gdb", categories);
    AddCar("A.car", "Blue", "Ann");
    AddCar("B.car", "Red", "Bo");
    Season& season = NewSeason(Season::kStatusRunning);
    Enter(season.player, "Me", "A.car", 4.0f, 1);
    // The list below is set to category 2, which is the player's; the other driver is in category
    // 1. The category points, 7 against 3, run opposite to the season points, 4 against 10, so the
    // rows show which of the two was used.
    season.player.categoryIndex = 2;
    season.player.categorySeasonPoints = 7.0f;
    Enter(season.entries[0], "Bo", "B.car", 10.0f, 0);
    season.entries[0].categoryIndex = 1;
    season.entries[0].categorySeasonPoints = 3.0f;
    auto* list = Standings(45);
    list->SetCategoryIndex(2);
    list->Fill(1);
    // The order follows the category points while the first column keeps the overall places, which
    // is why "2" stands above "1".
    EXPECT_EQ(Rows(*list), std::vector<std::string>({"2\tMe\tAnn\t-\t7", "1\tBo\tBo\t-\t3"}));
    *list->CategoryFilter() = 1;
    // With the filter on, drivers whose category is not the list's are left out, so the entry in
    // category 1 disappears.
    list->Fill(1);
    EXPECT_EQ(Rows(*list), std::vector<std::string>({"2\tMe\tAnn\t-\t7"}));
    auto* teams = Standings(48);
    teams->SetCategoryIndex(2);
    teams->Fill(0);
    // The teams keep their overall places beside their points in the category.
    EXPECT_EQ(Rows(*teams), std::vector<std::string>({"2\tBlue\t7", "1\tRed\t3"}));
}

TEST_F(SeasonButtonsTest, TheCategoryCountFollowsTheDatabase)
{
    struct Case {
        int children;
        const char* lists; // null: no key
        int count;
    };
    // Four classes give 3, one fewer than there are. The CategoryLists key can lower that to 2 but
    // not raise it: a value of 5 still gives 3. Without a CATEGORY section the answer is -1.
    for (const Case& c : {Case{4, nullptr, 3}, Case{4, "2", 2}, Case{4, "5", 3}, Case{0, nullptr, -1}}) {
        SCOPED_TRACE(c.children);
        gGameDatabase.RemoveByTag("Categories.gdb");
        if (c.children > 0) {
            // The section is created only when it has children, so the last case tests a missing
            // section, not an empty one.
            ConfigNode* categories = gGameDatabase.AddNode("CATEGORY", "", "Categories.gdb", nullptr);
            for (int i = 0; i < c.children; ++i)
                gGameDatabase.AddNode("Class", std::to_string(i).c_str(), "Categories.gdb", categories);
        }
        if (c.lists)
            gGameDatabase.AddNode("CategoryLists", c.lists, "Categories.gdb", nullptr);
        EXPECT_EQ(Options_SelBoxChampStandings::GetCategoryCount(), c.count);
    }
}

// ---- The factory ----

class SeasonButtonTypesTest : public testing_support::ProgramTest {};

// Tells whether the factory makes a T for this type name. The cast yields null both for a gizmo of
// another class and for none at all, so the tag is read only from an existing gizmo. A class
// derived from T would pass the cast, and the tag check ties the result to the exact name.
template <typename T>
bool MakesClass(AppOptions& screens, const char* name)
{
    std::unique_ptr<Options_BaseGizmo> gizmo(screens.CreateGizmo(name));
    return dynamic_cast<T*>(gizmo.get()) != nullptr && gizmo->GetTypeTag() == FindGizmoType(name);
}

TEST_F(SeasonButtonTypesTest, EachTypeNameMakesItsButton)
{
    AppOptions screens;
    EXPECT_TRUE(MakesClass<Options_CH_NewSeason>(screens, "APP_Button_CH_NewSeason"));
    EXPECT_TRUE(MakesClass<Options_CH_CustomSeason>(screens, "APP_BUTTON_CH_CustomSeason"));
    EXPECT_TRUE(MakesClass<Options_CH_ResumeSeason>(screens, "APP_Button_CH_ResumeSeason"));
    EXPECT_TRUE(MakesClass<Options_CH_AdvanceTrackIntro>(screens, "APP_Button_CH_AdvanceTrackIntro"));
    EXPECT_TRUE(MakesClass<Options_CH_AdvancePreRaceDriverStandings>(screens,
                                                                     "APP_Button_CH_AdvancePreRaceDriverStandings"));
    // The class is spelled "Contructor" but the type name "Constructor". The factory goes by the
    // type name, so the two must not be brought into line on one side alone.
    EXPECT_TRUE(MakesClass<Options_CH_AdvancePreRaceContructorStandings>(
        screens, "APP_Button_CH_AdvancePreRaceConstructorStandings"));
    EXPECT_TRUE(MakesClass<Options_CH_AdvancePostRaceMonitor>(screens, "APP_Button_CH_AdvancePostRaceMonitor"));
    EXPECT_TRUE(MakesClass<Options_CH_AdvancePostRaceDriverStandings>(screens,
                                                                      "APP_Button_CH_AdvancePostRaceDriverStandings"));
    EXPECT_TRUE(MakesClass<Options_CH_AdvancePostRaceContructorStandings>(
        screens, "APP_Button_CH_AdvancePostRaceConstructorStandings"));
}

} // namespace
