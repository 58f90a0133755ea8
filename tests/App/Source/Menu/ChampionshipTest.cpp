// The championship pages: the official list, new, continue and delete of the player's
// saved championships, and the rules page, on a small menu with the pages they go to.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "App/Source/Menu/actions.h"
#include "App/Source/Menu/championship.h"
#include "App/Source/Menu/gizmomaster.h"
#include "App/Source/Menu/textinput.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/season.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/ConfigTree.h"
#include "Framework/Dictionary.h"
#include "WidgetTestSupport.h"

using namespace tarn;
namespace fs = std::filesystem;

namespace {

// Runs the championship widgets through the named events they register, with plain labels in place
// of buttons and texts so that captions and disabled states can be read back. UseProfile creates
// the player, places the named widgets and writes the car and races that a saved season refers to,
// so it comes before New, Saved and Fire. Typing a name or selecting a row and then firing an
// event changes the profile, the season in the career, the files in the saved folder and the
// current page, and the tests compare these. Two derived fixtures add the list of custom tracks
// and the weight boxes, which work on the season held by the career.
class Label : public Options_PassiveGizmo {
public:
    void DrawContent(int32_t&, int32_t&, int32_t&, int32_t&) override {}
    void Init() override {}
    void Update() override {}
};

// SetUp creates no profile, so a test can choose its name. Until UseProfile runs, the widget
// pointers are null, among them the info_ that Fire passes on. WeightPenaltyTest creates its
// profile itself and does not use Fire.
class ChampionshipTest : public widget_test::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        for (const char* name : {"CHAMPIONSHIP_PAGE_RULES", "CUSTOMCHAMPIONSHIP_PAGE_RULES", "DRIVERSTANDING_CHAMP",
                                 "PAGE_SELECT_CLASS", "CHAMPIONSHIP_NO_TRACKS_SELECTED"})
            tarn::test::AddPage(*screens_, layer_, name);
        // Both sets of events have to be registered before Fire can create an instance of one by
        // name.
        O_ChampionshipLoadList::RegisterEvents();
        Options_Scroll_CustomTrack::RegisterEvents();
        // The template's two tracks make it an official championship, which goes to the ordinary
        // rules page, and they are the 2 races that the rules text counts.
        WriteContentFile("GameData/Championships/Official/QRLS_2032.bch",
                         "[CAREERSEASON]\nName=\"Touring Cup\"\n\n[TRACKLIST]\nTrack=A,R1\nTrack=B,R2\n\n");
    }

    void UseProfile(const char* name)
    {
        ASSERT_EQ(gPlayerFile.Create(name), 0);
        input_ = Place(new Options_TextInputBox(), 10, 30, 0, 300);
        // The events are never handed these widgets; they reach them by name, so the names here
        // have to match exactly.
        input_->SetName("CHAMPIONSHIP_NEW_INPUT");
        info_ = Place(new Label(), 40, 60, 0, 300);
        info_->SetName("CHAMPIONSHIP_NEW_INFOTEXT");
        list_ = Place(new O_ChampionshipLoadList(), 100, 400, 0, 600);
        list_->SetName("CHAMPIONSHIP_LOADLIST");
        // The template name is also the start of a saved file's name and decides which files the
        // list shows.
        list_->SetTemplateName("QRLS_2032");
        delete_ = Place(new Label(), 500, 520, 0, 100);
        delete_->SetName("CHAMPIONSHIP_LOADLIST_DELETE");
        play_ = Place(new Label(), 500, 520, 200, 300);
        play_->SetName("CHAMPIONSHIP_LOADLIST_PLAY");
        // Comes after the profile is created, because the folder belongs to that player. Tests
        // write into it with plain streams, which would not create it.
        fs::create_directories(O_ChampionshipLoadList::SavedFolder());
        // The content a saved season is checked against: its car and its races.
        WriteContentFile("GameData/Teams/Field/Blue.car", "Description=Car\n");
        // Loaded only now, so that the car file written just before is in the vehicle list.
        RaceSetup::LoadVehicleList();
        ConfigNode* races = gGameDatabase.AddNode("SeasonRaces", "", "Test.gdb", nullptr);
        // R1 and R2 are the template's races; the others serve the custom track tests. Each short
        // name is the id plus "x", so race AB is called "ABx", which a list row shows as "ABX".
        for (const char* race : {"R1", "R2", "AB", "CD", "EF", "GH"}) {
            ConfigNode* entry = gGameDatabase.AddNode(race, "", "Test.gdb", races);
            gGameDatabase.AddNode("TrackNameShort", (std::string(race) + "x").c_str(), "Test.gdb", entry);
        }
    }

    // Takes the event by its registered name. If there is none, the assertion ends this helper but
    // not the calling test. info_ only serves as the gizmo that raises the event.
    void Fire(const char* event)
    {
        NamedEvent* instance = NamedEventRegistry::Instance()->CreateInstance(event, event, true);
        ASSERT_NE(instance, nullptr);
        instance->Fire(info_);
    }

    void New(const char* typed)
    {
        input_->SetText(typed);
        Fire("CHAMPIONSHIP_NEW");
    }

    // A saved championship of that status, written as the season service writes it.
    std::string Saved(const std::string& fileName, int status)
    {
        auto season = std::make_unique<Season>();
        season->name = "Touring Cup";
        season->status = status;
        season->currentRaceIndex = 0;
        season->tracks = {{"A", "R1"}};
        season->player.name = "Ann Driver";
        season->player.vehicleFile = "Blue.car";
        season->player.controlType = 0;
        season->player.active = true;
        // The career takes the season over so that it can write it, and drops it afterwards, so no
        // championship is in play when the test goes on.
        gPlayerFile.career.SetSeason(std::move(season));
        const std::string path = O_ChampionshipLoadList::SavedFolder() + fileName;
        // A function that returns a value cannot use the ASSERT macros, so a failed write is
        // reported and the path is returned anyway.
        EXPECT_TRUE(gPlayerFile.career.WriteSeasonFile(path, gPlayerFile.GetUserFolder()));
        gPlayerFile.career.DropSeason();
        return path;
    }

    // Installed tracks with these race ids, in this order.
    void InstallTracks(std::initializer_list<const char*> raceIds)
    {
        int n = 0;
        for (const char* race : raceIds) {
            (void)race;
            const std::string name = "Ring" + std::to_string(n++);
            WriteContentFile("GameData/Locations/" + name + "/" + name + ".TRK", "SceneFile=" + name + ".scn\n");
        }
        // The load has to find exactly the tracks written above. The race ids follow by index
        // after it, so it does not matter which folder ended up at which index.
        ASSERT_EQ(RaceSetup::LoadTrackList(), static_cast<int>(raceIds.size()));
        n = 0;
        for (const char* race : raceIds)
            RaceSetup::SetTrackRaceId(n++, race);
    }

    std::string LastSeasonFile() const { return gPlayerFile[pf::LastSeasonFile].Get(); }
    std::string Page() const { return screens_->GetCurrentPageName(); }

    Options_TextInputBox* input_ = nullptr;
    Label* info_ = nullptr;
    O_ChampionshipLoadList* list_ = nullptr;
    Label* delete_ = nullptr;
    Label* play_ = nullptr;
};

TEST_F(ChampionshipTest, NewChampionshipStartsTheSeasonUnderTheTypedName)
{
    UseProfile("Racer");
    gPlayerFile[pf::CustomChampionship].Set(true);
    // This and the custom flag start out opposite to what a new official championship sets, so the
    // checks below see a real change.
    gPlayerFile.Mode(pf::RunSecondRace, kModeChampionship).Set(false);
    gPlayerFile[pf::LastSeasonFile].Set("earlier");
    New("Alpha");
    // A saved file is named after the template, a space and the typed name.
    const std::string path = O_ChampionshipLoadList::SavedFolder() + "QRLS_2032 Alpha.bch";
    EXPECT_EQ(LastSeasonFile(), path);
    // The career keeps the championship that was in play before.
    EXPECT_EQ(gPlayerFile.career.startedSeasonFile, "earlier");
    EXPECT_EQ(Page(), "CHAMPIONSHIP_PAGE_RULES");
    // The season is already loaded from the template although the saved file does not exist yet.
    ASSERT_NE(gPlayerFile.career.GetSeason(), nullptr);
    EXPECT_EQ(gPlayerFile.career.GetSeason()->name, "Touring Cup");
    EXPECT_FALSE(gPlayerFile[pf::CustomChampionship].Get());
    EXPECT_TRUE(gPlayerFile.Mode(pf::WeightPenalty, kModeChampionship).Get());
    EXPECT_TRUE(gPlayerFile.Mode(pf::RunRace, kModeChampionship).Get());
    EXPECT_TRUE(gPlayerFile.Mode(pf::RunSecondRace, kModeChampionship).Get());
    EXPECT_STREQ(info_->GetCaption1().GetText(), "ENTER NEW CHAMPIONSHIP NAME");

    // The season service writes the file; the list shows it on its next entry.
    ASSERT_TRUE(gPlayerFile.career.WriteSeasonFile(path, gPlayerFile.GetUserFolder()));
    list_->OnPageEnter();
    ASSERT_EQ(list_->GetRowCount(), 1);
    // The row shows only the typed part of the file name, in capitals, without template and
    // extension.
    EXPECT_STREQ(list_->GetRowText(0), "ALPHA");

    // The name is now taken by the file on disk. The refusal changes the info text and leaves the
    // last season's path as it was.
    New("Alpha");
    EXPECT_STREQ(info_->GetCaption1().GetText(), "NAME ALREADY EXISTS");
    EXPECT_EQ(LastSeasonFile(), path);

    // A typed path stays one file name inside the folder.
    New("../x");
    // Both dots and the slash each become an underscore, so "../x" turns into "___x".
    EXPECT_EQ(LastSeasonFile(), O_ChampionshipLoadList::SavedFolder() + "QRLS_2032 ___x.bch");

    // Nothing typed does nothing.
    gPlayerFile[pf::LastSeasonFile].Set("kept");
    New("");
    EXPECT_EQ(LastSeasonFile(), "kept");
}

TEST_F(ChampionshipTest, TemplateWithoutTracksGoesToTheCustomSetUp)
{
    UseProfile("Racer");
    // This template has no track list, and that is what sends the new championship to the custom
    // pages.
    WriteContentFile("GameData/Championships/Official/CUSTOMIZE.bch", "[CAREERSEASON]\nName=\"\"\n\n");
    auto* tracks = Place(new Options_Scroll_CustomTrack(50), 600, 700, 0, 300);
    tracks->SetName("SCROLL_CUSTOMTRACK");
    // A row left from an earlier set-up, which starting a custom championship has to clear.
    tracks->AddRow("1: AB");
    gPlayerFile[pf::CHAMPUseDistance].Set(1);
    list_->SetTemplateName("CUSTOMIZE");
    New("Mine");
    EXPECT_EQ(Page(), "CUSTOMCHAMPIONSHIP_PAGE_RULES");
    EXPECT_TRUE(gPlayerFile[pf::CustomChampionship].Get());
    EXPECT_EQ(gPlayerFile[pf::CHAMPUseDistance].Get(), 0);
    EXPECT_EQ(tracks->GetRowCount(), 0);
    ASSERT_NE(gPlayerFile.career.GetSeason(), nullptr);
    // The season gets a fixed name; the typed "Mine" is not used for it.
    EXPECT_EQ(gPlayerFile.career.GetSeason()->name, "CUSTOM");
}

TEST_F(ChampionshipTest, SavedListShowsNewestFirstThenCompleted)
{
    UseProfile("Racer");
    Dictionary::Add("COMPLETED", "Done");
    const std::string folder = O_ChampionshipLoadList::SavedFolder();
    // The content is no season at all, so the rows can come only from names and times. "OTHER"
    // does not begin with the template's name and is left out.
    for (const char* name : {"QRLS_2032 Old.bch", "QRLS_2032 New.bch", "QRLS_2032.bch", "_FQRLS_2032 Won.bch",
                             "OTHER Elsewhere.bch"})
        std::ofstream(folder + name) << "x";
    // Times are set relative to the newest file: the one without a typed name is an hour older and
    // "Old" two hours older.
    const auto now = fs::last_write_time(folder + "QRLS_2032 New.bch");
    fs::last_write_time(folder + "QRLS_2032 Old.bch", now - std::chrono::hours(2));
    fs::last_write_time(folder + "QRLS_2032.bch", now - std::chrono::hours(1));
    list_->OnPageEnter();
    ASSERT_EQ(list_->GetRowCount(), 4);
    EXPECT_STREQ(list_->GetRowText(0), "NEW");
    // A file named exactly like the template has no typed part, so its row is empty but still
    // takes its place by age.
    EXPECT_STREQ(list_->GetRowText(1), "");
    EXPECT_STREQ(list_->GetRowText(2), "OLD");
    // This file was written after "New", so by age alone it would not come last; being completed
    // puts it there.
    EXPECT_STREQ(list_->GetRowText(3), "WON\tDONE");
    EXPECT_EQ(list_->GetRow(3)->GetRowName(), folder + "_FQRLS_2032 Won.bch");

    // The buttons follow the selection: no play for a completed championship.
    list_->Update();
    // Nothing is selected yet, and neither button has anything to act on.
    EXPECT_TRUE(delete_->IsDisabled());
    EXPECT_TRUE(play_->IsDisabled());
    list_->SelectRow(1, false);
    list_->Update();
    EXPECT_FALSE(delete_->IsDisabled());
    EXPECT_FALSE(play_->IsDisabled());
    list_->SelectRow(4, false);
    list_->Update();
    EXPECT_TRUE(play_->IsDisabled());
}

TEST_F(ChampionshipTest, PlayContinuesARunningChampionshipAndMarksAFinishedOneCompleted)
{
    // "_F" in the profile's name marks nothing completed.
    UseProfile("Ed_Fox");
    Dictionary::Add("COMPLETED", "Completed");
    const std::string running = Saved("QRLS_2032 Beta.bch", Season::kStatusRunning);
    const std::string finished = Saved("QRLS_2032 Alpha.bch", Season::kStatusFinished);
    gPlayerFile[pf::LastSeasonFile].Set("earlier");
    list_->OnPageEnter();
    ASSERT_EQ(list_->GetRowCount(), 2);

    int alpha = 0;
    // FindRow gives an index from 0 while SelectRow counts from 1, hence the + 1 below.
    ASSERT_TRUE(list_->FindRow("ALPHA", &alpha));
    list_->SelectRow(alpha + 1, false);
    list_->Update();
    // Play is offered because the file name has no completed mark yet; that the season is finished
    // comes out only when it is played.
    EXPECT_FALSE(play_->IsDisabled());
    Fire("CHAMPIONSHIP_PLAY");
    const std::string completed = O_ChampionshipLoadList::SavedFolder() + "_FQRLS_2032 Alpha.bch";
    // The finished championship is renamed with "_F" in front instead of being continued, so the
    // old name has to be gone.
    EXPECT_TRUE(fs::exists(completed));
    EXPECT_FALSE(fs::exists(finished));
    EXPECT_STREQ(list_->GetSelectedName(), completed.c_str());
    // The row is changed in place and keeps the translation's own letters. After the next page
    // entry the rebuilt row reads "ALPHA" and "COMPLETED" in capitals.
    EXPECT_STREQ(list_->GetSelectedText(), "ALPHA\tCompleted");
    // A finished championship does not become the last season, and the page stays where it was.
    EXPECT_EQ(LastSeasonFile(), "earlier");
    list_->Update();
    EXPECT_TRUE(play_->IsDisabled());
    EXPECT_EQ(Page(), "PAGE");

    list_->OnPageEnter();
    int row = 0;
    EXPECT_TRUE(list_->FindRow("ALPHA\tCOMPLETED", &row));

    // Continuing a running one makes its next race's track the current one.
    InstallTracks({"R2", "R1"});
    // Index 0 is the track of R2. The saved season's next race is R1 at index 1, so the change to
    // 1 is visible.
    RaceSetup::SetCurrentTrackIndex(0);
    ASSERT_TRUE(list_->FindRow("BETA", &row));
    list_->SelectRow(row + 1, false);
    Fire("CHAMPIONSHIP_PLAY");
    EXPECT_EQ(Page(), "DRIVERSTANDING_CHAMP");
    EXPECT_EQ(LastSeasonFile(), running);
    ASSERT_NE(gPlayerFile.career.GetSeason(), nullptr);
    EXPECT_EQ(RaceSetup::GetCurrentTrackIndex(), 1);
}

TEST_F(ChampionshipTest, DeleteRemovesTheFileAndUnloadsTheSeasonInPlay)
{
    UseProfile("Racer");
    const std::string path = Saved("QRLS_2032 Alpha.bch", Season::kStatusRunning);
    // A row whose file cannot be deleted: a folder that is not empty.
    const std::string stuck = O_ChampionshipLoadList::SavedFolder() + "QRLS_2032 Stuck.bch";
    // Removing a folder fails while something is in it, which gives a delete that cannot succeed
    // on any system.
    fs::create_directories(stuck + "/inside");
    gPlayerFile[pf::LastSeasonFile].Set(path.c_str());
    ASSERT_TRUE(gPlayerFile.LoadLastSeason());
    list_->OnPageEnter();
    // The folder ends in ".bch" too but gets no row, so the test adds one by hand.
    ASSERT_EQ(list_->GetRowCount(), 1);
    list_->AddRow("STUCK", nullptr, nullptr, stuck.c_str());

    int row = 0;
    ASSERT_TRUE(list_->FindRow("STUCK", &row));
    list_->SelectRow(row + 1, false);
    Fire("CHAMPIONSHIP_DELETE");
    // After a failed delete the row stays and the season in play is kept.
    EXPECT_EQ(list_->GetRowCount(), 2);
    EXPECT_NE(gPlayerFile.career.GetSeason(), nullptr);

    ASSERT_TRUE(list_->FindRow("ALPHA", &row));
    list_->SelectRow(row + 1, false);
    Fire("CHAMPIONSHIP_DELETE");
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(list_->GetRowCount(), 1);
    // The deleted file was the season in play, so the career drops it and the profile forgets its
    // path. The list then holds only the row that could not be deleted.
    EXPECT_EQ(gPlayerFile.career.GetSeason(), nullptr);
    EXPECT_EQ(LastSeasonFile(), "");
}

TEST_F(ChampionshipTest, LoaderListsTheOfficialChampionshipsOnceWithTheCustomOneLast)
{
    UseProfile("Racer");
    // Of the two files whose names begin with "CUSTOMIZE" only one gets a row, the one directly in
    // the official folder.
    WriteContentFile("GameData/Championships/Official/Sub/CUSTOMIZE_A.bch", "Name=\"Custom A\"\n");
    WriteContentFile("GameData/Championships/Official/CUSTOMIZE_B.bch", "Name=\"Custom B\"\n");
    // A blank line before "Name" leaves the file name to name it.
    WriteContentFile("GameData/Championships/Official/Euro_Cup.bch", "Series=1\n\nName=\"Euro\"\n");
    auto* loader = Place(new O_ChampionshipLoader(), 0, 10, 0, 10);
    auto* main = Place(new O_ListAdvanced(), 100, 400, 600, 900);
    main->SetName("CHAMPIONSHIP_MAIN_LIST");
    main->Init();
    auto* base = Place(new Label(), 0, 30, 0, 200);
    base->SetName("CHAMPIONSHIP_MAIN_LIST_BASEITEM");
    auto* caption = Place(new Label(), 0, 20, 0, 200);
    caption->SetName("CHAMPIONSHIP_PAGE_LOADLIST_CAPTION");

    loader->OnPageEnter();
    // Entering the page a second time must not add the rows again.
    loader->OnPageEnter();
    ASSERT_EQ(main->GetRowCount(), 3);
    std::set<std::string> names;
    // The order of the official ones is not fixed, so the first two rows are compared as a set;
    // only the custom one has a fixed place.
    for (int i = 0; i < 2; ++i) {
        auto* item = dynamic_cast<Options_SelectChampionshipListItem*>(main->GetRow(i));
        ASSERT_NE(item, nullptr);
        // Joins the file name, the caption made from it with spaces for underscores, and the
        // display name: "QRLS_2032", "QRLS 2032" and "Touring Cup".
        names.insert(std::string(item->GetCaption3().GetText()) + "|" + item->GetCaption1().GetText() + "|" +
                     item->GetDisplayName());
    }
    EXPECT_EQ(names, (std::set<std::string>{"QRLS_2032|QRLS 2032|Touring Cup", "Euro_Cup|Euro Cup|Euro Cup"}));
    auto* custom = dynamic_cast<Options_SelectChampionshipListItem*>(main->GetRow(2));
    ASSERT_NE(custom, nullptr);
    EXPECT_STREQ(custom->GetCaption3().GetText(), "CUSTOMIZE_B");
    EXPECT_EQ(custom->GetDisplayName(), "Custom B");

    custom->OnRelease();
    EXPECT_STREQ(caption->GetCaption1().GetText(), "Custom B");
    // Releasing a row also passes its template to the load list, so a championship started next is
    // made from it.
    EXPECT_EQ(list_->GetTemplateName(), "CUSTOMIZE_B");
}

TEST_F(ChampionshipTest, RulesPageListsTheSeasonsRules)
{
    UseProfile("Racer");
    Dictionary::Add("NEWCHAMP_RULES1", "%s runs %d races");
    // The scoring text takes eight numbers, which are the points for the first eight places.
    Dictionary::Add("NEWCHAMP_RULES22", "%d-%d-%d-%d-%d-%d-%d-%d");
    Dictionary::Add("RULES3_NEW", "Weights");
    Dictionary::Add("RULES4_NEW", "Results");
    auto* rules = Place(new O_ChampionshipRules(), 0, 700, 0, 1000);
    rules->OnPageEnter();
    // Without a season there are no rules to show, so the page stays empty.
    EXPECT_EQ(rules->GetRowCount(), 0);

    New("Alpha");
    rules->OnPageEnter();
    const std::vector<std::string> expected = {"OVERVIEW", "TOURING CUP RUNS 2 RACES", "", "SCORING",
                                               "10-8-6-5-4-3-2-1", "", "HANDICAP WEIGHT", "Weights", "",
                                               "FINAL RESULTS", "Results"};
    ASSERT_EQ(rules->GetRowCount(), static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_STREQ(rules->GetRowText(static_cast<int>(i)), expected[i].c_str()) << i;

    // A translation whose conversions are not the ones given is shown as it reads.
    Dictionary::Add("NEWCHAMP_RULES1", "%s%s%n");
    rules->OnPageEnter();
    // The text is put in capitals but not formatted: the call supplies a text and a number, and
    // "%n" would make the formatter write through an argument that was never passed.
    EXPECT_STREQ(rules->GetRowText(1), "%S%S%N");
}

// Adds a builder for the custom track list, whose rows show a running number and a short name and
// carry the race id in the third caption.
class CustomTrackListTest : public ChampionshipTest {
protected:
    Options_Scroll_CustomTrack* Tracks(std::initializer_list<const char*> races)
    {
        auto* tracks = Place(new Options_Scroll_CustomTrack(50), 600, 700, 0, 300);
        int n = 0;
        for (const char* race : races) {
            tracks->AddRow((std::to_string(++n) + ": " + race + "X").c_str());
            // The race id is what the season receives later; the row's text is only for show.
            tracks->GetRow(n - 1)->SetCaption3(race);
        }
        return tracks;
    }

    static std::vector<std::string> Rows(const Options_Scroll_CustomTrack* tracks)
    {
        std::vector<std::string> rows;
        for (int i = 0; i < tracks->GetRowCount(); ++i)
            rows.push_back(tracks->GetRowText(i));
        return rows;
    }
};

TEST_F(CustomTrackListTest, RemovingAndMovingRowsKeepsThemNumbered)
{
    UseProfile("Racer");
    auto* tracks = Tracks({"AB", "CD", "EF", "GH"});
    // The second row is "2: CDX". A null text removes the selected row, and the rows behind it
    // move up and are renumbered.
    tracks->SelectRow(2, false);
    tracks->RemoveRowByText(nullptr);
    EXPECT_EQ(Rows(tracks), (std::vector<std::string>{"1: ABX", "2: EFX", "3: GHX"}));

    tracks->SelectRow(1, false);
    // The first row cannot go up, nor the last one down; both calls leave the list alone.
    tracks->MoveUp();
    tracks->SelectRow(3, false);
    tracks->MoveDown();
    EXPECT_EQ(Rows(tracks), (std::vector<std::string>{"1: ABX", "2: EFX", "3: GHX"}));

    // The third row is still selected, so "GHX" moves to the second place. The numbers stay with
    // the places, and the selection follows the row to index 1.
    tracks->MoveUp();
    EXPECT_EQ(Rows(tracks), (std::vector<std::string>{"1: ABX", "2: GHX", "3: EFX"}));
    EXPECT_EQ(tracks->GetSelectedIndex(), 1);
    tracks->SelectRow(1, false);
    tracks->MoveDown();
    EXPECT_EQ(Rows(tracks), (std::vector<std::string>{"1: GHX", "2: ABX", "3: EFX"}));
    EXPECT_EQ(tracks->GetSelectedIndex(), 1);
    // The race id has travelled with its row through both moves.
    EXPECT_STREQ(tracks->GetRow(0)->GetCaption3().GetText(), "GH");
}

TEST_F(CustomTrackListTest, ContinueCopiesTheTracksIntoTheSeasonOnce)
{
    UseProfile("Racer");
    auto* tracks = Tracks({});
    NamedEvent* next = NamedEventRegistry::Instance()->CreateInstance("CUSTOMCHAMP_CONTINUE_EVENT",
                                                                       "CUSTOMCHAMP_CONTINUE_EVENT", true);
    ASSERT_NE(next, nullptr);
    // With no rows the event stops at the notice page.
    next->Fire(tracks);
    EXPECT_EQ(Page(), "CHAMPIONSHIP_NO_TRACKS_SELECTED");

    // The newest list is the one the event acts on.
    gPlayerFile.career.SetSeason(std::make_unique<Season>());
    tracks = Tracks({"AB", "CD"});
    next = NamedEventRegistry::Instance()->CreateInstance("CUSTOMCHAMP_CONTINUE_EVENT", "CUSTOMCHAMP_CONTINUE_EVENT",
                                                          true);
    ASSERT_NE(next, nullptr);
    // The second firing must replace the tracks rather than append them, or the season would hold
    // four.
    for (int i = 0; i < 2; ++i)
        next->Fire(tracks);
    EXPECT_TRUE(screens_->IsSwitchPending()); // to "PAGE_SELECT_CLASS", with its fade
    const std::vector<SeasonTrack>& copied = gPlayerFile.career.GetSeason()->tracks;
    ASSERT_EQ(copied.size(), 2u);
    // The name comes from the race's database entry, "ABx", not from the row, which shows it in
    // capitals.
    EXPECT_EQ(copied[0].trackName, "ABx");
    EXPECT_EQ(copied[1].raceId, "CD");
}

TEST_F(CustomTrackListTest, PickedTracksAreAppendedUpToTheCapacityAndAllTracksCanBeAdded)
{
    UseProfile("Racer");
    ConfigNode* races = gGameDatabase.Find("SeasonRaces");
    ASSERT_NE(races, nullptr);
    // The short name of this race is a single letter, which keeps its track out of the list.
    gGameDatabase.AddNode("TrackNameShort", "X", "Test.gdb", gGameDatabase.AddNode("SX", "", "Test.gdb", races));
    InstallTracks({"AB", "SX", "CD"});
    auto* tracks = Tracks({});

    // A track picked before the page was entered is not added.
    RaceSetup::SetCurrentTrackIndex(0);
    // Entering the page discards the choice made before it, so the Update that follows adds
    // nothing.
    tracks->OnPageEnter();
    tracks->Update();
    EXPECT_EQ(tracks->GetRowCount(), 0);
    // One pick more than the 50 rows the list was built for. The same track is picked each time,
    // so repeats are allowed.
    for (int pick = 0; pick < 51; ++pick) {
        RaceSetup::SetCurrentTrackIndex(0);
        tracks->Update();
    }
    EXPECT_EQ(tracks->GetRowCount(), 50);
    EXPECT_EQ(tracks->GetTrackCount(), 50);
    EXPECT_STREQ(tracks->GetRowText(49), "50: ABX");
    EXPECT_STREQ(tracks->GetRow(49)->GetCaption3().GetText(), "AB");
    // The choice is used up even when the list was full, so it cannot be added later when there is
    // room again.
    EXPECT_FALSE(RaceSetup::GetTrackChosen());

    // A short name of one letter is no track of the list; the numbers are the game's.
    tracks->AddAllTracks();
    // The 50 earlier rows are replaced. The numbers are the tracks' places in the game's list, so
    // the skipped second track leaves a gap between 1 and 3.
    EXPECT_EQ(Rows(tracks), (std::vector<std::string>{"1: ABX", "3: CDX"}));
    EXPECT_EQ(tracks->GetSelectedIndex(), 1);
    // Picking the track with the one-letter name by hand adds no row either.
    RaceSetup::SetCurrentTrackIndex(1);
    tracks->Update();
    EXPECT_EQ(tracks->GetRowCount(), 2);
}

TEST_F(ChampionshipTest, NewAndCustomSeasonEventsSwitchTheProfile)
{
    UseProfile("Racer");
    auto* tracks = Place(new Options_Scroll_CustomTrack(50), 600, 700, 0, 300);
    tracks->SetName("SCROLL_CUSTOMTRACK");
    tracks->AddRow("1: AB");

    gPlayerFile.career.SetSeason(std::make_unique<Season>());
    gPlayerFile[pf::CustomChampionship].Set(true);
    // The switches start opposite to what the new season sets, and so do the custom flag above and
    // the car selection below.
    gPlayerFile.OfCurrentMode(pf::WeightPenalty).Set(false);
    gPlayerFile.OfCurrentMode(pf::RunSecondRace).Set(false);
    CarSelection& working = CarClassManager::GetCurrentFilter();
    working.AddEntry("GT", false);
    // Besides the extra class, the working filter starts with custom cars included, so the event
    // has to undo both.
    working.SetIncludeCustom(true);
    Fire("CHAMP_ONNEWSEASON_EVENT");
    EXPECT_EQ(gPlayerFile[pf::CHAMPUseDistance].Get(), 1);
    EXPECT_EQ(gPlayerFile.career.GetSeason(), nullptr);
    EXPECT_FALSE(gPlayerFile[pf::CustomChampionship].Get());
    EXPECT_TRUE(gPlayerFile.OfCurrentMode(pf::WeightPenalty).Get());
    EXPECT_TRUE(gPlayerFile.OfCurrentMode(pf::RunRace).Get());
    EXPECT_TRUE(gPlayerFile.OfCurrentMode(pf::RunSecondRace).Get());
    EXPECT_EQ(gPlayerFile.sceneOrderName, "QRLS_2031_SceneOrder");
    // The working filter and the car selection filter must both end with exactly one class, so the
    // entry added above has to be gone.
    for (CarSelection* selection : {&working, &CarClassManager::GetCarSelectionFilter()}) {
        ASSERT_EQ(selection->CountEntries(), 1);
        EXPECT_EQ(selection->GetEntryAt(0)->GetClassName(), "QRLS_2032");
        EXPECT_FALSE(selection->GetIncludeCustom());
    }
    // A new official season leaves the custom track rows alone; the custom season event below
    // empties them.
    EXPECT_EQ(tracks->GetRowCount(), 1);

    gPlayerFile.career.SetSeason(std::make_unique<Season>());
    Fire("CUSTOMCHAMP_OnCustomSeason_Event");
    EXPECT_EQ(gPlayerFile[pf::CHAMPUseDistance].Get(), 0);
    EXPECT_EQ(gPlayerFile.career.GetSeason(), nullptr);
    EXPECT_TRUE(gPlayerFile[pf::CustomChampionship].Get());
    EXPECT_EQ(gPlayerFile.sceneOrderName, "SceneOrderCustom");
    // The reference taken before the first event still shows the current state, so the events
    // change this filter in place.
    EXPECT_TRUE(working.GetIncludeCustom());
    EXPECT_EQ(tracks->GetRowCount(), 0);
    EXPECT_EQ(tracks->GetTrackCount(), 0);
    EXPECT_EQ(Page(), "CUSTOMCHAMPIONSHIP_PAGE_RULES");

    // Going back keeps the custom set-up only for a season already made.
    gPlayerFile.career.SetSeason(std::make_unique<Season>());
    Fire("CUSTOMCHAMP_OnBack_Event");
    EXPECT_TRUE(gPlayerFile[pf::CustomChampionship].Get());
    gPlayerFile.career.DropSeason();
    Fire("CUSTOMCHAMP_OnBack_Event");
    EXPECT_FALSE(gPlayerFile[pf::CustomChampionship].Get());
}

class WeightPenaltyTest : public ChampionshipTest {
protected:
    void SetUp() override
    {
        // The base creates the screens that the boxes are placed on, so it runs first.
        ChampionshipTest::SetUp();
        ASSERT_EQ(gPlayerFile.Create("Racer"), 0);
        // The words have to be in the dictionary before the boxes are initialised, because their
        // captions are made from them.
        Dictionary::Add("POSITION", "Place");
        Dictionary::Add("kg", " kg");
        Dictionary::Add("lbs", " lb");
        master_ = Place(new O_Gizmomaster(), 100, 600, 0, 300);
        master_->SetName("WEIGHTPENALTIES_GIZMOMASTER");
        for (int index = 0; index < O_SpinBoxWeightPenalty::kIndexCount; ++index) {
            auto* box = new O_SpinBoxWeightPenalty();
            box->SetRect(0, 20, 0, 200);
            box->SetAttributeSet(&set_);
            box->SetCaption1Text("WEIGHT");
            // The third caption tells a box which value it edits. 0 is the maximum, 1 to 9 are
            // places stored one lower, so box 4 edits places[3], and 10 is the weight per point.
            // It has to be set before Init.
            box->SetCaption3(std::to_string(index).c_str());
            master_->AddChild(box, false);
            box->Init();
            boxes_.push_back(box);
        }
        // Table() reads the season without a check, so one has to be in the career before a test
        // asks for it.
        gPlayerFile.career.SetSeason(std::make_unique<Season>());
    }

    WeightPenaltyTable& Table() { return gPlayerFile.career.GetSeason()->weights; }
    std::string Shown(int index) const { return boxes_[static_cast<size_t>(index)]->GetText(); }

    O_Gizmomaster* master_ = nullptr;
    std::vector<O_SpinBoxWeightPenalty*> boxes_;
};

TEST_F(WeightPenaltyTest, BoxesShowTheSeasonsWeightsCappedByTheirMaximum)
{
    // Only the boxes for places get a caption of their own; boxes 0 and 12 keep the one they were
    // given.
    EXPECT_STREQ(boxes_[0]->GetCaption1().GetText(), "WEIGHT");
    EXPECT_STREQ(boxes_[1]->GetCaption1().GetText(), "Place 1");
    EXPECT_STREQ(boxes_[8]->GetCaption1().GetText(), "Place 8");
    EXPECT_STREQ(boxes_[9]->GetCaption1().GetText(), "Place >= 9");
    EXPECT_STREQ(boxes_[12]->GetCaption1().GetText(), "WEIGHT");

    // Only a custom championship's weights are the player's to set.
    gPlayerFile[pf::CustomChampionship].Set(false);
    boxes_[1]->OnPageEnter();
    EXPECT_TRUE(boxes_[1]->IsDisabled());
    gPlayerFile[pf::CustomChampionship].Set(true);
    boxes_[1]->OnPageEnter();
    EXPECT_FALSE(boxes_[1]->IsDisabled());

    Table().maximum = 20;
    // 30 is above the maximum of 20. Syncing the box lowers the stored value as well as the shown
    // one.
    Table().places[0] = 30;
    boxes_[1]->SyncFromData();
    EXPECT_EQ(Shown(1), "20.0 kg");
    EXPECT_EQ(Table().places[0], 20);
    Table().maxPointPenalty = 2;
    // The weight per point is capped by the point penalty's maximum, so 2.5 becomes 2.
    Table().kgPerPoint = 2.5f;
    boxes_[10]->SyncFromData();
    EXPECT_EQ(Table().kgPerPoint, 2.0f);

    // Lowering the maximum brings down every shown value it caps, and no hidden one.
    Table().places[1] = 20;
    Table().places[2] = 20;
    // Box 3 edits places[2]. Being hidden it is left out when the maximum falls, so its 20 remains
    // above the new limit.
    boxes_[3]->SetVisible(false);
    boxes_[0]->SyncFromData();
    // Direction 0 steps down and 1 steps up, so the maximum goes from 20 to 19 and takes the
    // visible values with it.
    boxes_[0]->StepValue(0);
    EXPECT_EQ(Table().maximum, 19);
    EXPECT_EQ(Table().places[1], 19);
    EXPECT_EQ(Shown(2), "19.0 kg");
    EXPECT_EQ(Table().places[2], 20);

    // Pounds are shown; kilograms are stored and stepped.
    gPlayerFile[pf::MeasurementUnits].Set(static_cast<UnitSystem>(1));
    Table().places[3] = 10;
    boxes_[4]->SyncFromData();
    // 10 kg are 22.05 lb, shown as 22.0. One step adds a kilogram, not a pound, and 11 kg are
    // 24.25 lb, shown as 24.3.
    EXPECT_EQ(Shown(4), "22.0 lb");
    boxes_[4]->StepValue(1);
    EXPECT_EQ(Table().places[3], 11);
    EXPECT_EQ(Shown(4), "24.3 lb");
}

TEST_F(WeightPenaltyTest, StepsStopAtEachValuesLimits)
{
    struct Case {
        // Each case stores the start value, takes the steps and compares what the table then
        // holds. Places run from -150 to 150 while the maximum stops at 0; the extra steps show
        // that a limit holds when pushed again.
        int index;
        float start;
        int direction;
        int steps;
        float stored;
    };
    // Maximum and the point penalty first raised so that nothing caps the others.
    Table().maximum = 150;
    Table().maxPointPenalty = 150;
    const Case cases[] = {
        {1, -149.0f, 0, 3, -150.0f}, {9, -149.0f, 0, 3, -150.0f}, {0, 1.0f, 0, 3, 0.0f},
        {12, 1.0f, 0, 3, 0.0f},      {10, 1.0f, 0, 3, 0.0f},      {10, 0.5f, 1, 1, 1.0f},
        {10, 149.5f, 1, 3, 150.0f},  {11, 149.0f, 1, 3, 150.0f},  {11, 1.0f, 0, 3, 0.0f},
        {2, 149.0f, 1, 3, 150.0f},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(O_SpinBoxWeightPenalty::StoreWeight(Table(), c.index, c.start));
        // The value was written past the box, which has to read it first or it would step from
        // what it showed before.
        boxes_[static_cast<size_t>(c.index)]->SyncFromData();
        for (int i = 0; i < c.steps; ++i)
            boxes_[static_cast<size_t>(c.index)]->StepValue(c.direction);
        float stored = 0.0f;
        ASSERT_TRUE(O_SpinBoxWeightPenalty::ReadWeight(Table(), c.index, stored));
        EXPECT_EQ(stored, c.stored) << c.index << " from " << c.start;
        // Stepping the maximum down has left it at 0, which would cap the places in the later
        // cases, so it is raised again. The same goes for the point penalty below.
        if (c.index == 0)
            Table().maximum = 150;
        if (c.index == 11)
            Table().maxPointPenalty = 150;
    }
    // Half a kilogram per point is kept as it is.
    ASSERT_TRUE(O_SpinBoxWeightPenalty::StoreWeight(Table(), 10, 3.0f));
    boxes_[10]->SyncFromData();
    // The weight per point moves in halves, so one step takes 3 to 3.5.
    boxes_[10]->StepValue(1);
    EXPECT_EQ(Table().kgPerPoint, 3.5f);

    // A box of no value of the table neither reads nor writes it, nor does one without a
    // season.
    float unused = 0.0f;
    EXPECT_FALSE(O_SpinBoxWeightPenalty::ReadWeight(Table(), 13, unused));
    auto* stray = Place(new O_SpinBoxWeightPenalty(), 0, 20, 400, 600);
    stray->SetCaption3("13");
    stray->Init();
    // A text no box would produce; if it is still there afterwards, neither the sync nor the step
    // touched the box.
    stray->SetText("as read");
    stray->SyncFromData();
    stray->StepValue(1);
    EXPECT_STREQ(stray->GetText(), "as read");
    // From here on there is no season, so Table() must not be called any more.
    gPlayerFile.career.DropSeason();
    boxes_[1]->SetText("as read");
    boxes_[1]->StepValue(1);
    boxes_[1]->SyncFromData();
    EXPECT_STREQ(boxes_[1]->GetText(), "as read");
}

TEST_F(WeightPenaltyTest, ResetRestoresTheDefaultsAndGoToFollowsTheWeightSwitch)
{
    ConfigNode* table = gGameDatabase.AddNode("DefaultWeightPenalty", "", "Test.gdb", nullptr);
    gGameDatabase.AddNode("MAXIMUM", "80", "Test.gdb", table);
    // The places share one key and are told apart by their order: the first value, 50, belongs to
    // places[0].
    for (const char* value : {"50", "41", "31", "21", "11", "1", "-1", "-11"})
        gGameDatabase.AddNode("Place", value, "Test.gdb", table);
    auto* reset = Place(new O_ResetWeightPenaltiesButton(), 700, 720, 0, 100);
    gPlayerFile[pf::CustomChampionship].Set(false);
    reset->OnPageEnter();
    EXPECT_TRUE(reset->IsDisabled());
    gPlayerFile[pf::CustomChampionship].Set(true);
    reset->OnPageEnter();
    EXPECT_FALSE(reset->IsDisabled());

    Table().maximum = 5;
    Table().places[0] = 5;
    // Brings the box to 5 first, so that the 50 seen later shows that the reset refreshed the
    // boxes as well as the table.
    boxes_[1]->SyncFromData();
    EXPECT_EQ(reset->OnReleaseHook(), 0);
    EXPECT_EQ(Table().maximum, 80);
    EXPECT_EQ(Table().places[0], 50);
    EXPECT_EQ(Shown(1), "50.0 kg");

    // Without the master nothing is reset.
    master_->SetName("ELSEWHERE");
    Table().maximum = 5;
    // The button finds the master by name. Under its new name the master is not found, and the
    // table keeps its 5.
    reset->OnReleaseHook();
    EXPECT_EQ(Table().maximum, 5);

    auto* go = Place(new O_GotoWeightPenaltiesButton(), 700, 720, 200, 300);
    gPlayerFile.OfCurrentMode(pf::WeightPenalty).Set(false);
    // This button follows the switch on each update, so a change made while the page is open takes
    // effect at once.
    go->OnUpdateHook();
    EXPECT_TRUE(go->IsDisabled());
    gPlayerFile.OfCurrentMode(pf::WeightPenalty).Set(true);
    go->OnUpdateHook();
    EXPECT_FALSE(go->IsDisabled());
}

TEST(ChampionshipRulesFormat, TakesOnlyTheGivenConversions)
{
    // Number, order and kind of the conversions all have to agree. "%%" takes no argument, and
    // flags and widths are accepted. "%ld" expects an argument of another size and "%*d" takes one
    // more, so both are refused.
    const struct {
        const char* format;
        const char* conversions;
        bool matches;
    } cases[] = {
        {"%s has %d", "sd", true},     {"100%% %-10s %3d", "sd", true}, {"%d %s", "sd", false},
        {"%s", "sd", false},           {"%s %d %d", "sd", false},       {"%s %ld", "sd", false},
        {"%s%s%n", "sd", false},       {"%s %*d", "sd", false},         {"no format", "", true},
        {"%d%d%d%d%d%d%d%d", "dddddddd", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(O_ChampionshipRules::FormatMatches(c.format, c.conversions), c.matches) << c.format;
}

} // namespace
