// The default content's menus read by the program's own start-up: the pages and gizmos the
// menu files describe, their fonts and pictures found, the way out of the main menu, the
// menus' tune and button sounds, the main menu on the recording device at 1280 x 1024, and
// menu frames on software GL.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Input/ControlSet.h"
#include "App/Source/Input/ControlSetManager.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/O_BaseGz.h"
#include "App/Source/Menu/appoptions.h"
#include "App/Source/Menu/carsetupexchange.h"
#include "App/Source/Menu/championship.h"
#include "App/Source/Menu/checkslider.h"
#include "App/Source/Menu/credits.h"
#include "App/Source/Menu/gamepictures.h"
#include "App/Source/Menu/garageboxes.h"
#include "App/Source/Menu/gizmotypes.h"
#include "App/Source/Menu/listadvanced.h"
#include "App/Source/Menu/pitpresets.h"
#include "App/Source/Pit/pitmenu.h"
#include "App/Source/Pit/pitpreset.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/Frame/config.h"
#include "App/Source/Menu/textinput.h"
#include "App/Source/Menu/webpage.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/bindings.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/season.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Menu/setuplist.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/VehicleData/garage.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "App/Source/Menu/racegrid.h"
#include "App/Source/Menu/gamebuttons.h"
#include "App/Source/Menu/resultslists.h"
#include "App/Source/Menu/scrollingselect.h"
#include "Engine/cubeErrorTrack.h"
#include "Engine/cubePolygon.h"
#include "Engine/cubeSurface.h"
#include "Framework/Dictionary.h"
#include "Framework/StringUtil.h"
#include "Framework/Vfs.h"
#include "Platform/Audio/Audio.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "Platform/Window/Window.h"
#include "support/DefaultContentSession.h"
#include "support/MenuScreens.h"
#include "support/RecordingDevice.h"

using namespace tarn;

namespace {

class DefaultMenusTest : public testing_support::DefaultContentSession {
protected:
    // The program started on the null device, and the menus' first step run.
    Options_Screens* StartMenus()
    {
        if (!Start("", kNullGraphics) || Enter() != 0)
            return nullptr;
        AppOptions::RunMenu(0, false);
        return Options_Screens::Get();
    }

    bool ReportWritten() const { return std::filesystem::exists(UserDir() + "/UserData/Log/osc.err"); }

    // A click on the middle of a gizmo (or on a point of it) as the player makes it:
    // pressed in one menu frame, released in the next.
    void Click(Options_Screens* screens, const Options_BaseGizmo* gizmo, int atY = -1, int atX = -1)
    {
        ASSERT_NE(gizmo, nullptr);
        const MenuSpace& space = screens->GetSpace();
        const float middleX =
            atX >= 0 ? static_cast<float>(atX) : static_cast<float>(gizmo->GetLeft() + gizmo->GetRight()) / 2.0f;
        const float middleY =
            atY >= 0 ? static_cast<float>(atY) : static_cast<float>(gizmo->GetTop() + gizmo->GetBottom()) / 2.0f;
        const int x = static_cast<int>(space.offsetX + space.scaleX * middleX);
        const int y = static_cast<int>(space.offsetY + space.scaleY * middleY);
        tarn::test::Mouse(x, y, 1);
        ASSERT_EQ(AppOptions::RunMenu(++frame_, false), 0);
        tarn::test::Mouse(x, y, 0);
        // A page change fades out and in: frames of a tenth of a second see it through.
        gVidMan.SetFrameTimeStep(0.1);
        for (int n = 0; n < 6; ++n)
            ASSERT_EQ(AppOptions::RunMenu(++frame_, false), 0);
    }
    // A click on the gizmo of that name on the page shown.
    void Click(Options_Screens* screens, const char* name)
    {
        SCOPED_TRACE(name);
        Click(screens, screens->FindGizmo(name, screens->GetCurrentPage()));
    }

    int frame_ = 0;
};

// The loudest sample of that many frames of the program's output, mixed on the null back end.
int Loudest(int frames)
{
    std::vector<int16_t> mixed(static_cast<size_t>(frames) * 2);
    plat::RenderNullAudio(mixed.data(), frames);
    int peak = 0;
    for (int16_t v : mixed)
        peak = std::max(peak, std::abs(static_cast<int>(v)));
    return peak;
}

// The menus are heard through the program's own mixer: the menu tune when the main menus
// are entered, then, with the tune stopped, the tick of the pointer reaching a button and
// the click of pressing it, each from the button set's sounds that the content names.
TEST_F(DefaultMenusTest, TheMainMenusPlayTheirTuneAndTheButtonsTheirSounds)
{
    Options_Screens* screens = StartMenus();
    ASSERT_NE(screens, nullptr);
    ASSERT_NE(Sound::GetSystem(), nullptr);
    // A visit's first frame with the menus built: the main menus' entry starts the tune.
    ASSERT_EQ(AppOptions::RunMenu(0, false), 0);
    EXPECT_GT(Loudest(22050), 1000);
    EXPECT_GT(Loudest(22050), 1000) << "the tune goes on";
    Sound::StopSharedStream();
    ASSERT_EQ(Loudest(4410), 0);

    const Options_BaseGizmo* button = screens->FindGizmo("OPTIONS", screens->GetCurrentPage());
    ASSERT_NE(button, nullptr);
    const MenuSpace& space = screens->GetSpace();
    const float middleX = static_cast<float>(button->GetLeft() + button->GetRight()) / 2.0f;
    const float middleY = static_cast<float>(button->GetTop() + button->GetBottom()) / 2.0f;
    const int x = static_cast<int>(space.offsetX + space.scaleX * middleX);
    const int y = static_cast<int>(space.offsetY + space.scaleY * middleY);
    tarn::test::Mouse(x, y, 0);
    // The roll-over's sound may wait for the button's frame animation to reach it.
    for (int n = 0; n < 3; ++n)
        ASSERT_EQ(AppOptions::RunMenu(++frame_, false), 0);
    EXPECT_GT(Loudest(4410), 500) << "the pointer on a button";
    EXPECT_EQ(Loudest(4410), 0) << "a tick, not a tone";

    tarn::test::Mouse(x, y, 1);
    ASSERT_EQ(AppOptions::RunMenu(++frame_, false), 0);
    EXPECT_GT(Loudest(4410), 500) << "a press";
    tarn::test::Mouse(x, y, 0);
    ASSERT_EQ(AppOptions::RunMenu(++frame_, false), 0);
}

TEST_F(DefaultMenusTest, StartUpReadsEveryFileWithoutAReportAndShowsTheMainMenu)
{
    Options_Screens* screens = StartMenus();
    ASSERT_NE(screens, nullptr);
    EXPECT_FALSE(ReportWritten());
    for (const char* page : {"MAIN MENU", "QUICK RACE", "LOADING PAGE", "MONITOR_SINGLE", "POST RACE MONITOR"})
        EXPECT_NE(screens->FindPage(page), nullptr) << page;
    EXPECT_STREQ(screens->GetCurrentPageName(), "MAIN MENU");

    // The classes that exist are made with their names; the later ones are skipped.
    Options_Page* main = screens->FindPage("MAIN MENU");
    ASSERT_NE(main, nullptr);
    Options_BaseGizmo* exit = screens->FindGizmo("EXIT", main);
    ASSERT_NE(exit, nullptr);
    EXPECT_STREQ(exit->GetTypeName(), "APP_CLICK_BUTTON");
    EXPECT_NE(screens->FindGizmo("TITLE", main), nullptr);
    EXPECT_NE(screens->FindGizmo("LOADING", screens->FindPage("LOADING PAGE")), nullptr);
    Options_BaseGizmo* quickRace = screens->FindGizmo("QUICK RACE", main);
    ASSERT_NE(quickRace, nullptr);
    EXPECT_STREQ(quickRace->GetTypeName(), "APP_BUTTON_GAMEMODESELECT_QUICKRACE");
    EXPECT_EQ(main->defaultEnterTarget, "QUICK RACE");
    EXPECT_EQ(main->escapeTarget, "EXIT");

    // The online setup exchange with the gizmos its widgets find by name, and its popups.
    Options_Page* exchange = screens->FindPage("PAGE_CARSETUP_ONLINE");
    ASSERT_NE(exchange, nullptr);
    for (const char* name : {"CSO_CARFILTER", "CSO_TRACKFILTER", "CSO_VOTE_SPINBOX", "GARAGE_CARSETUP_TRACKFILTER",
                             "CSO_DOWNLOAD", "CSO_VOTE", "CSO_UPLOAD"})
        EXPECT_NE(screens->FindGizmo(name, exchange), nullptr) << name;
    EXPECT_NE(dynamic_cast<O_CarSetupDownloadTable*>(screens->FindGizmo("CSO_SETUPS", exchange)), nullptr);
    EXPECT_NE(dynamic_cast<Options_GarageFileList*>(screens->GetGizmoById(Options_GarageFileList::kUniqueId)), nullptr);
    for (const char* page : {"POPUP_FILETRANSFER_SUCCESS", "POPUP_FILETRANSFER_FAILED", "POPUP_FILETRANSFER_VOTEOK",
                             "POPUP_FILETRANSFER_SERVERERROR", "POPUP_FILETRANSFER_FILEALREADYEXISTS",
                             "POPUP_FILETRANSFER_ALREADYVOTED", "POPUP_FILETRANSFER_DATACORRUPT"})
        EXPECT_NE(screens->FindPage(page), nullptr) << page;

    // The player's own pages, each page a button leads to there, and the gizmos the
    // buttons find by their unique ids.
    for (const char* page : {"PROFILE", "PROFILE DELETE CONFIRM", "PROFILE EXISTS PAGE", "POPUP_ADDPROFILE_FORCED",
                             "REPLAY_STUDIO_SIMMAIN", "REPLAY RENAME", "REPLAY DELETE CONFIRM",
                             "REPLAY OVERWRITE CONFIRM", "DYNAMIC_POPUP_REPLAY_INCOMPATIBLE", "REPLAY STUDIO PAGE",
                             "MP_SELECT", "MP_HOST_SETTINGS", "MP_COMPETITIONS", "Multi Client Password Entry",
                             "AutoJoin Failure Page", "GARAGE", "GARAGE_LOAD_SUCCESS",
                             "GARAGE_SAVE_FILE_OVERWRITE_CONFIRMATION", "GARAGE_DELETE_CONFIRMATION"})
        EXPECT_NE(screens->FindPage(page), nullptr) << page;
    for (const char* name : {"MULTIPLAYER", "REPLAYS", "PROFILE", "EXIT"}) {
        Options_BaseGizmo* button = screens->FindGizmo(name, main);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->GetLeft(), 384) << name;
    }
    EXPECT_EQ(screens->FindGizmo("EXIT", main)->GetTop(), 630);
    EXPECT_NE(screens->FindGizmo("GARAGE", screens->FindPage("MONITOR_SINGLE")), nullptr);
    // The profile, replay, garage setup and LAN game lists.
    for (int32_t id : {67, 44, 51, 26})
        EXPECT_NE(screens->GetGizmoById(id), nullptr) << id;
    // The news page's web page gizmo, opened from the multiplayer page.
    Options_Page* news = screens->FindPage("NEWS PAGE");
    ASSERT_NE(news, nullptr);
    EXPECT_NE(dynamic_cast<Options_Web*>(screens->FindGizmo("NEWS", news)), nullptr);
    EXPECT_NE(screens->FindGizmo("NEWS", screens->FindPage("MP_SELECT")), nullptr);

    // The monitor pages show the field in the race grid's first layout.
    for (const char* page : {"MONITOR_SINGLE", "POST RACE MONITOR"}) {
        SCOPED_TRACE(page);
        auto* grid = dynamic_cast<Options_SelboxRaceGrid*>(screens->FindGizmo("GRID", screens->FindPage(page)));
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->GetKind(), 0);
    }

    // Every font an attribute set names was loaded, and every frame has its picture.
    int sets = 0;
    for (Options_GizmoBaseAttributes* set = screens->GetAttributeSets().First(); set; set = set->next, ++sets) {
        SCOPED_TRACE(set->name.CStr());
        for (const char* font : {set->font1.CStr(), set->font2.CStr(), set->font3.CStr(), set->font4.CStr()}) {
            if (!font[0])
                continue;
            MenuFont* record = screens->FindFont(font);
            ASSERT_NE(record, nullptr) << font;
            EXPECT_NE(record->font, nullptr) << font;
        }
        for (int n = 0; n < set->GetFrameCount(); ++n) {
            GizmoFrame* frame = set->GetFrame(n);
            ASSERT_NE(frame, nullptr) << n;
            ASSERT_NE(frame->surface, nullptr) << n;
            EXPECT_FALSE(Options_Screens::FindSurfacePath(frame->surface->name.CStr()).empty()) << n;
        }
    }
    EXPECT_GE(sets, 5);
    EXPECT_NE(screens->GetTooltipBackground(), nullptr);
}

// The championship pages, reached from the main menu by clicks: the official season and
// the custom one listed from the content, a new season under a typed name with its rules,
// and the custom season's track list, weights and continue.
TEST_F(DefaultMenusTest, TheChampionshipPagesOpenFromTheMainMenu)
{
    Options_Screens* screens = StartMenus();
    ASSERT_NE(screens, nullptr);
    EXPECT_FALSE(ReportWritten());
    HWInput::Setup();
    for (const char* page : {"CHAMPIONSHIP_MAIN", "CHAMPIONSHIP_PAGE_LOADLIST", "CHAMPIONSHIP_PAGE_NEW",
                             "CHAMPIONSHIP_PAGE_RULES", "DRIVERSTANDING_CHAMP", "CUSTOMCHAMPIONSHIP_PAGE_RULES",
                             "CUSTOMCHAMPIONSHIP_PAGE_WEIGHTPENALTIES", "CHAMPIONSHIP_NO_TRACKS_SELECTED"})
        EXPECT_NE(screens->FindPage(page), nullptr) << page;

    // The main menu's button starts a championship season of the official class.
    gPlayerFile.sceneOrderName = "elsewhere";
    Click(screens, "CHAMPIONSHIP");
    ASSERT_STREQ(screens->GetCurrentPageName(), "CHAMPIONSHIP_MAIN");
    EXPECT_EQ(gPlayerFile.GetGameMode(), kModeChampionship);
    EXPECT_EQ(gPlayerFile.sceneOrderName, "QRLS_2031_SceneOrder");
    EXPECT_FALSE(gPlayerFile[pf::CustomChampionship].Get());

    // The official list: the content's season, then the custom one.
    auto* list = dynamic_cast<O_ListAdvanced*>(screens->FindGizmo("CHAMPIONSHIP_MAIN_LIST"));
    ASSERT_NE(list, nullptr);
    std::vector<Options_SelectChampionshipListItem*> items;
    for (Options_BaseGizmo* row = list->GetFirstChild(); row; row = row->GetNextSibling())
        items.push_back(dynamic_cast<Options_SelectChampionshipListItem*>(row));
    ASSERT_EQ(items.size(), 2u);
    ASSERT_NE(items[0], nullptr);
    ASSERT_NE(items[1], nullptr);
    EXPECT_STREQ(items[0]->GetCaption3().GetText(), "QRLS_2031");
    EXPECT_EQ(items[0]->GetDisplayName(), "Varlo Touring Cup");
    EXPECT_STREQ(items[1]->GetCaption3().GetText(), "CUSTOMIZE");
    EXPECT_STREQ(screens->FindGizmo("CHAMPIONSHIP_MAIN_LIST_PAGEINDEX_TEXT")->GetCaption1().GetText(), "PAGE 1/1");
    EXPECT_FALSE(screens->FindGizmo("CHAMPIONSHIP_MAIN_LIST_NEXT")->IsVisible());

    // The official season: its saved seasons, then a new one under a typed name.
    Click(screens, list, (items[0]->GetTop() + items[0]->GetBottom()) / 2);
    ASSERT_STREQ(screens->GetCurrentPageName(), "CHAMPIONSHIP_PAGE_LOADLIST");
    EXPECT_STREQ(screens->FindGizmo("CHAMPIONSHIP_PAGE_LOADLIST_CAPTION")->GetCaption1().GetText(), "Varlo Touring Cup");
    auto* saved = dynamic_cast<O_ChampionshipLoadList*>(screens->FindGizmo("CHAMPIONSHIP_LOADLIST"));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->GetTemplateName(), "QRLS_2031");
    EXPECT_EQ(saved->GetRowCount(), 0);
    EXPECT_TRUE(screens->FindGizmo("CHAMPIONSHIP_LOADLIST_PLAY")->IsDisabled());
    Click(screens, "NEW");
    ASSERT_STREQ(screens->GetCurrentPageName(), "CHAMPIONSHIP_PAGE_NEW");
    auto* input = dynamic_cast<Options_TextInputBox*>(screens->FindGizmo("CHAMPIONSHIP_NEW_INPUT"));
    ASSERT_NE(input, nullptr);
    input->SetText("Alpha");
    Click(screens, "OK");
    ASSERT_STREQ(screens->GetCurrentPageName(), "CHAMPIONSHIP_PAGE_RULES");
    EXPECT_EQ(std::string(gPlayerFile[pf::LastSeasonFile].Get()),
              O_ChampionshipLoadList::SavedFolder() + "QRLS_2031 Alpha.bch");
    Season* season = gPlayerFile.career.GetSeason();
    ASSERT_NE(season, nullptr);
    ASSERT_EQ(season->tracks.size(), 1u);
    EXPECT_STRCASEEQ(season->tracks[0].raceId.c_str(), "2031_Varlo");
    // The rules read the season's name and the content's rule texts.
    auto* rules = dynamic_cast<O_ChampionshipRules*>(screens->FindGizmo("RULES"));
    ASSERT_NE(rules, nullptr);
    std::string shown;
    for (int row = 0; row < rules->GetRowCount(); ++row)
        shown += std::string(rules->GetRowText(row)) + "\n";
    EXPECT_NE(shown.find("THE VARLO TOURING CUP RUNS OVER 1 RACES"), std::string::npos) << shown;
    EXPECT_NE(shown.find("10, 8, 6, 5, 4, 3, 2 AND 1"), std::string::npos) << shown;
    Click(screens, "BACK");
    Click(screens, "BACK");
    ASSERT_STREQ(screens->GetCurrentPageName(), "CHAMPIONSHIP_MAIN");

    // The custom season: its tracks picked, its weights, and continue.
    Click(screens, list, (items[1]->GetTop() + items[1]->GetBottom()) / 2);
    ASSERT_STREQ(screens->GetCurrentPageName(), "CHAMPIONSHIP_PAGE_LOADLIST");
    Click(screens, "NEW");
    input->SetText("Mine");
    Click(screens, "OK");
    ASSERT_STREQ(screens->GetCurrentPageName(), "CUSTOMCHAMPIONSHIP_PAGE_RULES");
    EXPECT_TRUE(gPlayerFile[pf::CustomChampionship].Get());
    season = gPlayerFile.career.GetSeason();
    ASSERT_NE(season, nullptr);
    EXPECT_TRUE(season->tracks.empty());
    Click(screens, "CONTINUE");
    ASSERT_STREQ(screens->GetCurrentPageName(), "CHAMPIONSHIP_NO_TRACKS_SELECTED");
    Click(screens, "OK");
    ASSERT_STREQ(screens->GetCurrentPageName(), "CUSTOMCHAMPIONSHIP_PAGE_RULES");
    auto* tracks = dynamic_cast<Options_Scroll_CustomTrack*>(screens->FindGizmo("SCROLL_CUSTOMTRACK"));
    ASSERT_NE(tracks, nullptr);
    Click(screens, "ADD ALL");
    ASSERT_EQ(tracks->GetRowCount(), 1);
    EXPECT_STREQ(tracks->GetRowText(0), "1: VARLO");
    Click(screens, "CLEAR");
    EXPECT_EQ(tracks->GetRowCount(), 0);
    Click(screens, "ADD ALL");

    Click(screens, "WEIGHT PENALTIES");
    ASSERT_STREQ(screens->GetCurrentPageName(), "CUSTOMCHAMPIONSHIP_PAGE_WEIGHTPENALTIES");
    auto* first = dynamic_cast<O_SpinBoxWeightPenalty*>(screens->FindGizmo("WP_PLACE1"));
    auto* maximum = dynamic_cast<O_SpinBoxWeightPenalty*>(screens->FindGizmo("WP_MAXIMUM"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(maximum, nullptr);
    EXPECT_STREQ(first->GetCaption1().GetText(), "POSITION 1");
    EXPECT_FALSE(first->IsDisabled());
    EXPECT_EQ(first->GetIndex(), 1);
    EXPECT_EQ(first->GetShownValue(), static_cast<float>(season->weights.places[0]));
    // The boxes stack in their master, one under the other.
    EXPECT_GT(first->GetTop(), maximum->GetTop());
    season->weights.places[0] = 5;
    Click(screens, "RESET");
    EXPECT_EQ(first->GetShownValue(), static_cast<float>(season->weights.places[0]));
    Click(screens, "BACK");
    ASSERT_STREQ(screens->GetCurrentPageName(), "CUSTOMCHAMPIONSHIP_PAGE_RULES");
    Click(screens, "CONTINUE");
    EXPECT_STREQ(screens->GetCurrentPageName(), "PAGE_SELECT_CLASS");
    ASSERT_EQ(season->tracks.size(), 1u);
    EXPECT_EQ(season->tracks[0].raceId, "2031_Varlo");
    EXPECT_FALSE(ReportWritten());
}

// The start-up reads the content's dictionary: the race HUD's labels read as words.
// A season saved on a fresh profile resumes from the championship page: its standings
// show, and the standings page's race button starts its race weekend.
TEST_F(DefaultMenusTest, ASavedSeasonResumesIntoItsRaceWeekend)
{
    Options_Screens* screens = StartMenus();
    ASSERT_NE(screens, nullptr);
    HWInput::Setup();
    Click(screens, "CHAMPIONSHIP");
    ASSERT_STREQ(screens->GetCurrentPageName(), "CHAMPIONSHIP_MAIN");
    Options_BaseGizmo* resume = screens->FindGizmo("RESUME", screens->GetCurrentPage());
    ASSERT_NE(resume, nullptr);
    EXPECT_TRUE(resume->IsDisabled());

    // A new season of the official championship, running, saved and let go.
    auto* list = dynamic_cast<O_ListAdvanced*>(screens->FindGizmo("CHAMPIONSHIP_MAIN_LIST"));
    ASSERT_NE(list, nullptr);
    Options_BaseGizmo* official = list->GetFirstChild();
    ASSERT_NE(official, nullptr);
    Click(screens, list, (official->GetTop() + official->GetBottom()) / 2);
    Click(screens, "NEW");
    auto* input = dynamic_cast<Options_TextInputBox*>(screens->FindGizmo("CHAMPIONSHIP_NEW_INPUT"));
    ASSERT_NE(input, nullptr);
    input->SetText("Resumed");
    Click(screens, "OK");
    ASSERT_STREQ(screens->GetCurrentPageName(), "CHAMPIONSHIP_PAGE_RULES");
    Season* season = gPlayerFile.career.GetSeason();
    ASSERT_NE(season, nullptr);
    ASSERT_GT(RaceSetup::GetVehicleCount(), 0);
    season->status = Season::kStatusRunning;
    season->currentRaceIndex = 0;
    season->player.name = "Tester";
    season->player.vehicleFile = GetFileNamePart(RaceSetup::GetVehicleAt(0)->filePath.c_str());
    season->player.controlType = 0;
    season->player.active = true;
    season->player.seasonPoints = 12.0f;
    const std::string saved = gPlayerFile[pf::LastSeasonFile].Get();
    ASSERT_EQ(gPlayerFile.SaveCareer(true), 0);
    ASSERT_TRUE(std::filesystem::exists(saved));
    gPlayerFile.career.DropSeason();
    Click(screens, "BACK");
    Click(screens, "BACK");
    ASSERT_STREQ(screens->GetCurrentPageName(), "CHAMPIONSHIP_MAIN");

    // The page reads the saved season: resume goes on to its standings.
    ASSERT_NE(gPlayerFile.career.GetSeason(), nullptr);
    EXPECT_EQ(gPlayerFile.career.GetSeason()->status, Season::kStatusRunning);
    EXPECT_FALSE(resume->IsDisabled());
    Click(screens, "RESUME");
    ASSERT_STREQ(screens->GetCurrentPageName(), "DRIVERSTANDING_CHAMP");
    auto* drivers = dynamic_cast<Options_SelBoxChampStandings*>(screens->FindGizmo("DRIVERSTANDINGS"));
    ASSERT_NE(drivers, nullptr);
    ASSERT_GE(drivers->GetRowCount(), 1);
    EXPECT_NE(std::string(drivers->GetRowText(0)).find("\tTester\t"), std::string::npos) << drivers->GetRowText(0);
    auto* teams = dynamic_cast<Options_SelBoxChampStandings*>(screens->FindGizmo("MAKESTANDINGS"));
    ASSERT_NE(teams, nullptr);
    EXPECT_GE(teams->GetRowCount(), 1);

    // Race: the weekend begins and the menus hand over to the session.
    Options_BaseGizmo* race = screens->FindGizmo("RACE", screens->GetCurrentPage());
    ASSERT_NE(race, nullptr);
    EXPECT_FALSE(race->IsDisabled());
    const MenuSpace& space = screens->GetSpace();
    const int x = static_cast<int>(space.offsetX + space.scaleX * static_cast<float>(race->GetLeft() + race->GetRight()) / 2.0f);
    const int y = static_cast<int>(space.offsetY + space.scaleY * static_cast<float>(race->GetTop() + race->GetBottom()) / 2.0f);
    tarn::test::Mouse(x, y, 1);
    ASSERT_EQ(AppOptions::RunMenu(++frame_, false), 0);
    tarn::test::Mouse(x, y, 0);
    EXPECT_EQ(AppOptions::RunMenu(++frame_, false), 1);
    EXPECT_STREQ(screens->GetCurrentPageName(), "LOADING PAGE");
    EXPECT_EQ(gGame.GetSessionType(), gPlayerFile.career.GetSeason()->raceSession);
    EXPECT_FALSE(ReportWritten());
}

// The lines of a player file that set the field of that name, in file order (a field kept
// for each game mode has one line for each, the mode's word and a blank before the name).
std::vector<std::string> FieldLines(const std::string& path, const std::string& field)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find(field + "=\"");
        if (at == 0 || (at != std::string::npos && line.find(' ') == at - 1))
            lines.push_back(line);
    }
    return lines;
}

// The options reached from the main menu as a player reaches them: each page's BACK leads
// back to the options page and the options page's to the main menu, and one box stepped by
// a click on its arrow on each page changes its setting where the program keeps it: a
// player-file setting is in the file the program writes on its way out, a control-set
// setting in the set's file written as its page is left (a preset set takes the change
// in a custom copy, after the popup that says so).
// The quick race's field is the player's to choose, up to every computer car of the
// content (its twenty entries less the player's own).
TEST_F(DefaultMenusTest, TheQuickRaceOpponentsBoxStepsUpToTheContentsWholeField)
{
    Options_Screens* screens = StartMenus();
    ASSERT_NE(screens, nullptr);
    HWInput::Setup();
    Click(screens, "QUICK RACE");
    ASSERT_STREQ(screens->GetCurrentPageName(), "QUICK RACE");
    Options_BaseGizmo* box = screens->FindGizmo("OPPONENTS", screens->GetCurrentPage());
    ASSERT_NE(box, nullptr);
    const int before = gPlayerFile.Mode(pf::Opponents, kModeQuickRace).Get();
    const int arrowX = box->GetRight() - 16;
    const int arrowY = (box->GetTop() + box->GetBottom()) / 2;
    Click(screens, box, arrowY, arrowX);
    EXPECT_EQ(gPlayerFile.Mode(pf::Opponents, kModeQuickRace).Get(), before + 1);
    for (int n = 0; n < 25; ++n)
        Click(screens, box, arrowY, arrowX);
    EXPECT_EQ(gPlayerFile.Mode(pf::Opponents, kModeQuickRace).Get(), 19);
}

// A spin box's left arrow steps its value down as its right arrow steps it up: the box's
// caption stands left of the box, clear of the arrow, on the quick race's page as on the
// options'. Each box is stepped up first, so that there is room to step down at its least.
TEST_F(DefaultMenusTest, ASpinBoxsLeftArrowStepsItsValueDown)
{
    Options_Screens* screens = StartMenus();
    ASSERT_NE(screens, nullptr);
    HWInput::Setup();
    using Value = double (*)();
    const struct Case {
        std::vector<const char*> buttons;  // from the main menu to the box's page
        const char* box;
        Value value;
    } cases[] = {
        {{"QUICK RACE"}, "OPPONENTS", [] { return double(gPlayerFile.Mode(pf::Opponents, kModeQuickRace).Get()); }},
        {{"OPTIONS", "AUDIO"}, "EFFECTS VOLUME", [] { return double(gPlayerFile[pf::SoundFXVolume].Get()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        while (std::strcmp(screens->GetCurrentPageName(), "MAIN MENU") != 0) {
            const char* page = screens->GetCurrentPageName();
            Click(screens, "BACK");
            ASSERT_STRNE(screens->GetCurrentPageName(), page);
        }
        for (const char* button : c.buttons)
            Click(screens, button);
        Options_BaseGizmo* box = screens->FindGizmo(c.box, screens->GetCurrentPage());
        ASSERT_NE(box, nullptr);
        const int arrowY = (box->GetTop() + box->GetBottom()) / 2;
        Click(screens, box, arrowY, box->GetRight() - 16);
        const double up = c.value();
        Click(screens, box, arrowY, box->GetLeft() + 16);
        EXPECT_LT(c.value(), up);
    }
}

TEST_F(DefaultMenusTest, EachOptionPageChangesASettingThatIsSaved)
{
    Options_Screens* screens = StartMenus();
    ASSERT_NE(screens, nullptr);
    HWInput::Setup();
    const std::string playerFile = gPlayerFile.GetFilePath();
    ASSERT_EQ(gPlayerFile.Save(), 0);

    Click(screens, "OPTIONS");
    ASSERT_STREQ(screens->GetCurrentPageName(), "OPTIONS");
    using SetValue = float (*)(const ControlSet&);
    // Each box steps up from the setting's default: its right arrow.
    const struct Case {
        const char* button;
        const char* page;
        const char* box;
        const char* field;  // the player file's, or null for the control set's value below
        SetValue setValue;
    } cases[] = {
        {"DRIVING AIDS", "OPTIONS_AIDS", "AUTO SHIFTING", "Shift Mode", nullptr},
        {"DIFFICULTY", "OPTIONS_DIFFICULTY", "AI STRENGTH", "AI Driver Strength", nullptr},
        {"RACE RULES", "OPTIONS_RULES", "TYRE WEAR", "Tire Wear Multiplier", nullptr},
        {"DISPLAY", "OPTIONS_DISPLAY", "TRACK DETAIL", "Track Detail", nullptr},
        {"AUDIO", "OPTIONS_AUDIO", "EFFECTS VOLUME", "SoundFX Volume", nullptr},
        {"CONTROLS", "OPTIONS_CONTROLS", "STEERING SENSITIVITY", nullptr,
         [](const ControlSet& set) { return set.keyboardSteering.Get(); }},
        {"FORCE FEEDBACK", "OPTIONS_FFB", "DETAIL", nullptr,
         [](const ControlSet& set) { return static_cast<float>(set.ffb.effectsLevel.Get()); }},
    };
    std::vector<std::vector<std::string>> linesBefore;
    for (const Case& c : cases)
        linesBefore.push_back(c.field ? FieldLines(playerFile, c.field) : std::vector<std::string>{});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        Click(screens, c.button);
        ASSERT_STREQ(screens->GetCurrentPageName(), c.page);
        Options_BaseGizmo* box = screens->FindGizmo(c.box, screens->GetCurrentPage());
        ASSERT_NE(box, nullptr);
        EXPECT_FALSE(box->IsDisabled());
        const float valueBefore = c.setValue && gPlayerFile.controlSet ? c.setValue(*gPlayerFile.controlSet) : 0.0f;
        const int arrowX = box->GetRight() - 16;
        Click(screens, box, -1, arrowX);
        if (std::strcmp(screens->GetCurrentPageName(), "POPUP_CUSTOM_CONTROLSET") == 0) {
            Click(screens, "OK");
            ASSERT_STREQ(screens->GetCurrentPageName(), c.page);
            Click(screens, box, -1, arrowX);
        }
        ControlSet* set = gPlayerFile.controlSet;
        if (c.setValue) {
            ASSERT_NE(set, nullptr);
            EXPECT_NE(c.setValue(*set), valueBefore);
        }
        Click(screens, "BACK");
        ASSERT_STREQ(screens->GetCurrentPageName(), "OPTIONS");
        if (c.setValue) {
            // The set's file, read anew, holds the value the box wrote (to the five
            // decimals the file keeps).
            ASSERT_FALSE(set->GetFilePath().empty());
            ControlSet reread(set->GetFilePath().c_str());
            EXPECT_FLOAT_EQ(c.setValue(reread), c.setValue(*set));
        }
    }
    Click(screens, "BACK");
    ASSERT_STREQ(screens->GetCurrentPageName(), "MAIN MENU");
    // EXIT ends the menus on its release, and the program writes the player file.
    const Options_BaseGizmo* exit = screens->FindGizmo("EXIT", screens->GetCurrentPage());
    ASSERT_NE(exit, nullptr);
    const MenuSpace& space = screens->GetSpace();
    const int x = static_cast<int>(space.offsetX + space.scaleX * (exit->GetLeft() + exit->GetRight()) / 2.0f);
    const int y = static_cast<int>(space.offsetY + space.scaleY * (exit->GetTop() + exit->GetBottom()) / 2.0f);
    tarn::test::Mouse(x, y, 1);
    ASSERT_EQ(AppOptions::RunMenu(++frame_, false), 0);
    tarn::test::Mouse(x, y, 0);
    ASSERT_EQ(AppOptions::RunMenu(++frame_, false), -1);
    ASSERT_EQ(Options_Screens::Get(), nullptr);
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (!cases[i].field)
            continue;
        SCOPED_TRACE(cases[i].field);
        const std::vector<std::string> after = FieldLines(playerFile, cases[i].field);
        EXPECT_FALSE(after.empty());
        EXPECT_NE(after, linesBefore[i]);
    }
    EXPECT_FALSE(ReportWritten());
}

// Every page of the options and of the escape menu, and the other pages with spin boxes
// (the quick race, a hosted game, the online setups), fits the menu's 1024 x 768 units and
// a 1280 x 1024 screen's mapping of them, and no two of its boxes overlap. A spin box's
// caption stands in the box between its offset points 2 and 3, left of the box (the left
// arrow's zone begins where it ends); it counts as the box's, and its text fits its width
// in the caption font, not narrowed (an icon strip draws no caption). Pages with a box of
// no size (a loader, a holder) leave that one out.
// The pad set shipped with the content reaches the controls page's list through the
// program's own reader: a pad drives the car and works the in-race pit menu, and what
// the set leaves out keeps its keyboard key.
TEST_F(DefaultMenusTest, TheShippedPadSetWorksThePitMenuFromThePad)
{
    Options_Screens* screens = StartMenus();
    ASSERT_NE(screens, nullptr);
    HWInput::Setup();
    // The program's start loaded the shipped sets beside the player's own.
    const ControlSet* pad = ControlSetManager::Instance().FindByName("Default Pad");
    ASSERT_NE(pad, nullptr) << "GameData/ControlSet holds no pad set";
    EXPECT_TRUE(pad->readOnly.Get()) << "a player's change would overwrite the shipped file";

    std::set<int32_t> codes;
    for (int control : {int(pf::kCtlAccelerate), int(pf::kCtlBrake), int(pf::kCtlSteerLeft),
                        int(pf::kCtlSteerRight), int(pf::kCtlShiftUp), int(pf::kCtlShiftDown), 11,
                        int(pf::kCtlMenuSelect), int(pf::kCtlMenuUp), int(pf::kCtlMenuDown), int(pf::kCtlMenuInc),
                        int(pf::kCtlMenuDec)}) {
        const PFController& binding = pad->controls[control];
        EXPECT_EQ(binding.device, kDeviceController) << ControlBindingKey(control);
        EXPECT_TRUE(codes.insert(binding.code).second) << ControlBindingKey(control) << " shares a source";
    }
    const PFController& request = pad->controls[pf::kCtlPitInRequest];
    EXPECT_EQ(request.device, kDeviceKeyboard);
    EXPECT_EQ(request.code, request.defaultCode);

    Click(screens, "OPTIONS");
    Click(screens, "CONTROLS");
    ASSERT_STREQ(screens->GetCurrentPageName(), "OPTIONS_CONTROLS");
    const auto* list = dynamic_cast<const Options_ScrollingSelect*>(screens->FindGizmo("CONTROL SETS", screens->GetCurrentPage()));
    ASSERT_NE(list, nullptr);
    bool listed = false;
    for (int row = 0; row < list->GetRowCount() && !listed; ++row)
        listed = std::strstr(list->GetRowText(row), "Default Pad") != nullptr;
    EXPECT_TRUE(listed) << "the controls page does not offer the pad set";
}

TEST_F(DefaultMenusTest, TheOptionAndEscapePagesFitTheScreenWithoutOverlaps)
{
    Options_Screens* screens = StartMenus();
    ASSERT_NE(screens, nullptr);
    // The escape menu's own screens, read as the race reads them: making them takes the
    // menus' place, which they have back once the file is read.
    AppOptions escape;
    Options_Screens::SetCurrent(&escape);
    const int read = escape.ReadMenu("UIData\\EscMenu.mnu");
    // And the pit stop's, which the race shows over the car at its box.
    AppOptions pitStop;
    Options_Screens::SetCurrent(&pitStop);
    const int pitStopRead = pitStop.ReadMenu("UIData\\PitstopMenu.mnu");
    Options_Screens::SetCurrent(screens);
    ASSERT_GE(read, 0);
    ASSERT_GE(pitStopRead, 0);
    struct Box {
        std::string name;
        int left, top, right, bottom;
    };
    auto boxesOf = [](Options_Screens* owner, Options_Page* page) {
        std::vector<Box> boxes;
        for (Options_BaseGizmo* g = page->firstGizmo; g; g = g->GetNextSibling()) {
            if (g->GetRight() - g->GetLeft() <= 1 || g->GetBottom() - g->GetTop() <= 1)
                continue;
            Box box{g->GetName(), g->GetLeft(), g->GetTop(), g->GetRight(), g->GetBottom()};
            const char* caption = g->GetCaption1().GetText();
            int x2 = 0, y2 = 0, x3 = 0, y3 = 0;
            const bool captionBox = g->GetOffsetRaw(2, x2, y2) && g->GetOffsetRaw(3, x3, y3);
            // The left arrow's zone begins where the caption's box ends.
            if (dynamic_cast<Options_SpinBox*>(g) && captionBox)
                EXPECT_LE(x3, 0) << g->GetName() << ": the caption reaches over the left arrow";
            if (dynamic_cast<Options_SpinBox*>(g) && !dynamic_cast<Options_IconSpinBox*>(g) && caption && caption[0] &&
                captionBox) {
                const int left = g->GetLeft() + x2, right = g->GetLeft() + x3;
                const int top = g->GetTop() + y2, bottom = g->GetTop() + y3;
                float width = 0.0f, height = 0.0f;
                EXPECT_TRUE(owner->MeasureText(g->GetFont2Name(), caption, &width, &height)) << g->GetName();
                EXPECT_LE(width, static_cast<float>(right - left)) << g->GetName() << ": " << caption;
                box = {g->GetName(), std::min(box.left, left), std::min(box.top, top), std::max(box.right, right),
                       std::max(box.bottom, bottom)};
            }
            boxes.push_back(box);
        }
        return boxes;
    };
    const struct {
        Options_Screens* screens;
        const char* page;
    } pages[] = {{screens, "QUICK RACE"},         {screens, "MP_HOST_SETTINGS"}, {screens, "PAGE_CARSETUP_ONLINE"},
                 {screens, "OPTIONS"},            {screens, "OPTIONS_AIDS"},
                 {screens, "OPTIONS_DIFFICULTY"}, {screens, "OPTIONS_RULES"},   {screens, "OPTIONS_DISPLAY"},
                 {screens, "OPTIONS_AUDIO"},      {screens, "OPTIONS_CONTROLS"}, {screens, "OPTIONS_FFB"},
                 {screens, "POPUP_CUSTOM_CONTROLSET"}, {&escape, "ESC MENU"},   {&escape, "CCESC MENU"},
                 {&escape, "OPTIONS"},            {&escape, "OPTIONS_FFB"},     {&pitStop, "PITSTOP"},
                 {screens, "PIT PRESETS"},        {screens, "MONITOR_SINGLE"},  {screens, "CREDITS"}};
    const MenuSpace large = MenuSpace::FromScreen(1280, 1024, false, false);
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        Options_Page* page = p.screens->FindPage(p.page);
        ASSERT_NE(page, nullptr);
        const std::vector<Box> boxes = boxesOf(p.screens, page);
        EXPECT_GE(boxes.size(), 2u);
        for (size_t i = 0; i < boxes.size(); ++i) {
            const Box& a = boxes[i];
            SCOPED_TRACE(a.name);
            EXPECT_GE(a.left, 0);
            EXPECT_GE(a.top, 0);
            EXPECT_LE(a.right, 1024);
            EXPECT_LE(a.bottom, 768);
            EXPECT_GE(large.offsetX + large.scaleX * a.left, 0.0f);
            EXPECT_GE(large.offsetY + large.scaleY * a.top, 0.0f);
            EXPECT_LE(large.offsetX + large.scaleX * a.right, 1280.0f);
            EXPECT_LE(large.offsetY + large.scaleY * a.bottom, 1024.0f);
            for (size_t j = i + 1; j < boxes.size(); ++j) {
                const Box& b = boxes[j];
                EXPECT_FALSE(a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
                    << a.name << " overlaps " << b.name;
            }
        }
    }
    // Each escape menu offers the way back to the race, the options and the way out.
    for (const char* name : {"ESC MENU", "CCESC MENU"})
        for (const char* button : {"RESUME", "RESTART", "OPTIONS", "QUIT"})
            EXPECT_NE(escape.FindGizmo(button, escape.FindPage(name)), nullptr) << name << " " << button;
    Options_Screens::SetCurrent(&escape);
    escape.DestroyAll();
    Options_Screens::SetCurrent(&pitStop);
    pitStop.DestroyAll();
    Options_Screens::SetCurrent(screens);
}

// The garage over the waiting race of a quick race, in pages behind a row of tabs. Each
// page lies on the menu's 1024 x 768 units and on a 1280 x 1024 screen's mapping of them,
// and nothing on it reaches over anything else: a spin box's caption, left of its arrows,
// and a slider's label and value text, left and right of its track, count as theirs and
// fit their room in their fonts, as a tab's name fits the tab, and the setup list's cells
// lie side by side. Between them the pages hold every type the gizmo table gives a setup
// item, the symmetric switch, a basic slider or a figure. A click on a box's right arrow
// steps the garage's setup, the figures follow the gearing, and the car DRIVE sends out
// is rebuilt from a working copy with the new steps.
TEST_F(DefaultMenusTest, TheGaragePagesHoldTheWholeSetupAndAStepReachesTheRacingCar)
{
    Options_Screens* screens = StartMenus();
    ASSERT_NE(screens, nullptr);
    HWInput::Setup();
    Click(screens, "QUICK RACE");
    {
        Options_BaseGizmo* race = screens->FindGizmo("RACE", screens->GetCurrentPage());
        ASSERT_NE(race, nullptr);
        const MenuSpace& space = screens->GetSpace();
        const int x = static_cast<int>(space.offsetX + space.scaleX * (race->GetLeft() + race->GetRight()) / 2.0f);
        const int y = static_cast<int>(space.offsetY + space.scaleY * (race->GetTop() + race->GetBottom()) / 2.0f);
        tarn::test::Mouse(x, y, 1);
        ASSERT_EQ(AppOptions::RunMenu(++frame_, false), 0);
        tarn::test::Mouse(x, y, 0);
        ASSERT_EQ(AppOptions::RunMenu(++frame_, false), 1);
    }
    ASSERT_EQ(gGame.LoadSession(), 0);
    ASSERT_NE(gDynMan.GetPlayerSlot(), nullptr);
    for (int n = 0; n < 5 && std::strcmp(screens->GetCurrentPageName(), "MONITOR_SINGLE") != 0; ++n)
        gGame.RunFrame();
    ASSERT_STREQ(screens->GetCurrentPageName(), "MONITOR_SINGLE");
    Click(screens, "GARAGE");
    ASSERT_STREQ(screens->GetCurrentPageName(), "GARAGE");

    // Every page, from its tab on the page before.
    const char* const tabs[][2] = {{"SETUPS", "GARAGE"},         {"BASIC", "GARAGE_BASIC"},
                                   {"GENERAL", "GARAGE_GENERAL"}, {"CHASSIS", "GARAGE_CHASSIS"},
                                   {"FRONT", "GARAGE_FRONT"},     {"REAR", "GARAGE_REAR"},
                                   {"DRIVELINE", "GARAGE_DRIVELINE"}};
    const MenuSpace large = MenuSpace::FromScreen(1280, 1024, false, false);
    std::set<std::string> types;
    struct Box {
        std::string name;
        int left, top, right, bottom;
    };
    for (const auto& tab : tabs) {
        SCOPED_TRACE(tab[1]);
        Click(screens, tab[0]);
        ASSERT_STREQ(screens->GetCurrentPageName(), tab[1]);
        std::vector<Box> boxes;
        // The room between two offset points of a gizmo, which the text must fit.
        auto textRoom = [&](Options_BaseGizmo* g, const char* font, const char* text, int from, int to, bool rightAligned) {
            int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
            EXPECT_TRUE(g->GetOffsetRaw(from, x1, y1) && g->GetOffsetRaw(to, x2, y2)) << g->GetName();
            float width = 0.0f, height = 0.0f;
            EXPECT_TRUE(screens->MeasureText(font, text, &width, &height)) << g->GetName() << ": " << text;
            if (rightAligned)
                x1 = x2 - static_cast<int>(width + 0.5f);
            EXPECT_LE(width, static_cast<float>(x2 - x1) + 0.5f) << g->GetName() << ": " << text;
            boxes.push_back({std::string(g->GetName()) + " text", g->GetLeft() + x1, g->GetTop() + y1,
                             g->GetLeft() + x2, g->GetTop() + std::max(y2, y1 + static_cast<int>(height))});
        };
        for (Options_BaseGizmo* g = screens->GetCurrentPage()->firstGizmo; g; g = g->GetNextSibling()) {
            types.insert(g->GetTypeName());
            if (g->GetRight() - g->GetLeft() <= 1 || g->GetBottom() - g->GetTop() <= 1)
                continue;
            boxes.push_back({g->GetName(), g->GetLeft(), g->GetTop(), g->GetRight(), g->GetBottom()});
            const char* caption = g->GetCaption1().GetText();
            if (dynamic_cast<Options_SpinBox*>(g) && caption[0]) {
                textRoom(g, g->GetFont2Name(), caption, 2, 3, false);
                int x3 = 0, y3 = 0;
                ASSERT_TRUE(g->GetOffsetRaw(3, x3, y3));
                EXPECT_LE(x3, 0) << g->GetName() << ": the caption reaches over the left arrow";
            } else if (auto* slider = dynamic_cast<Options_SliderBar*>(g)) {
                // The label ends at point 5; "Custom" stands between points 3 and 4.
                textRoom(g, g->GetFont1Name(), caption, 2, 5, true);
                textRoom(g, g->GetFont2Name(), Dictionary::Translate("Custom"), 3, 4, false);
                EXPECT_GT(slider->GetTrackWidth(), 100) << g->GetName();
            } else if (dynamic_cast<Options_GarageFileList*>(g)) {
                // A row's five cells (mark, name, track, maker, car) lie apart, left of
                // the scroll arrows.
                Options_SelectBoxItem::Column columns[Options_SelectBoxItem::kMaxColumns];
                const int count = Options_SelectBoxItem::ParseColumns(g->GetCaption2().GetText(), columns,
                                                                      Options_SelectBoxItem::kMaxColumns);
                EXPECT_EQ(count, 5);
                int previousEnd = g->GetLeft();
                for (int i = 0; i < count; ++i) {
                    int from = 0, to = 0;
                    Options_SelectBoxItem::CellSpan(columns, count, i, g->GetLeft(), g->GetRight() - (16 + 5 + 5),
                                                    &from, &to);
                    EXPECT_GE(from, previousEnd) << "cell " << i;
                    EXPECT_GT(to - from, 5) << "cell " << i;
                    previousEnd = to;
                }
                EXPECT_LE(previousEnd, g->GetRight());
            } else if (std::strcmp(g->GetTypeName(), "APP_CLICK_BUTTON") == 0) {
                float width = 0.0f, height = 0.0f;
                EXPECT_TRUE(screens->MeasureText(g->GetFont1Name(), caption, &width, &height));
                EXPECT_LE(width, static_cast<float>(g->GetRight() - g->GetLeft() - 2 * 16)) << caption;
            }
        }
        EXPECT_GE(boxes.size(), 10u);
        for (size_t i = 0; i < boxes.size(); ++i) {
            const Box& a = boxes[i];
            SCOPED_TRACE(a.name);
            EXPECT_GE(a.left, 0);
            EXPECT_GE(a.top, 0);
            EXPECT_LE(a.right, 1024);
            EXPECT_LE(a.bottom, 768);
            EXPECT_GE(large.offsetX + large.scaleX * a.left, 0.0f);
            EXPECT_LE(large.offsetX + large.scaleX * a.right, 1280.0f);
            EXPECT_GE(large.offsetY + large.scaleY * a.top, 0.0f);
            EXPECT_LE(large.offsetY + large.scaleY * a.bottom, 1024.0f);
            for (size_t j = i + 1; j < boxes.size(); ++j) {
                const Box& b = boxes[j];
                if (b.name == a.name + " text" || a.name == b.name + " text")
                    continue;
                EXPECT_FALSE(a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
                    << a.name << " overlaps " << b.name;
            }
        }
    }
    int setupTypes = 0;
    const GizmoTypeInfo* table = GetGizmoTypeTable();
    for (int i = 0; i < kGizmoTypeCount; ++i) {
        const char* kind = table[i].className ? table[i].className : "";
        for (const char* setupClass : {"Options_GarageSpinBox", "Options_SymmetricGarageSpinBox",
                                       "Options_SBBasicGarageSlider", "Options_TextValueGarageStatsData",
                                       "Options_TextValueGarageStatsHeader"})
            if (std::strcmp(kind, setupClass) == 0) {
                ++setupTypes;
                std::string upper = table[i].name;
                for (char& c : upper)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                EXPECT_EQ(types.count(upper), 1u) << table[i].name;
            }
    }
    EXPECT_EQ(setupTypes, 61 + 44 + 1 + 4 + 3 + 3);

    // Steps: the final drive (on the page of the figures) and a front spring, which the
    // right side follows while the setup is symmetric.
    VehicleSetup& setup = Garage::Instance().GetSetup();
    const std::string topSpeedBefore = setup.figureValues[1];
    const struct {
        const char* tab;
        const char* box;
        int setting;
        int mirror;  // the setting that follows it, or -1
    } steps[] = {{"DRIVELINE", "FINAL DRIVE", kSettingFinalDrive, -1},
                 {"FRONT", "SPRING RATE", WheelSetting(0, 4), WheelSetting(1, 4)}};
    std::vector<int> stepped;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.box);
        Click(screens, step.tab);
        auto* box = dynamic_cast<Options_GarageSpinBox*>(screens->FindGizmo(step.box, screens->GetCurrentPage()));
        ASSERT_NE(box, nullptr);
        ASSERT_FALSE(box->IsDisabled());
        const ModificationRange& setting = setup.GetSetting(step.setting);
        ASSERT_LT(setting.chosenStep + 1, setting.stepCount);
        const int before = setting.chosenStep;
        const std::string textBefore = box->GetText();
        Click(screens, box, -1, box->GetRight() - 16);
        EXPECT_EQ(setting.chosenStep, before + 1);
        EXPECT_NE(std::string(box->GetText()), textBefore);
        if (step.mirror >= 0) {
            EXPECT_EQ(setup.GetSetting(step.mirror).chosenStep, before + 1);
        }
        stepped.push_back(step.setting);
    }
    EXPECT_TRUE(setup.modified);
    EXPECT_NE(std::string(setup.figureValues[1]), topSpeedBefore);

    // Back to the monitor and DRIVE: the race's car reads the working copy.
    Click(screens, "BACK");
    ASSERT_STREQ(screens->GetCurrentPageName(), "MONITOR_SINGLE");
    Options_BaseGizmo* drive = screens->FindGizmo("DRIVE", screens->GetCurrentPage());
    ASSERT_NE(drive, nullptr);
    const MenuSpace& space = screens->GetSpace();
    const int x = static_cast<int>(space.offsetX + space.scaleX * (drive->GetLeft() + drive->GetRight()) / 2.0f);
    const int y = static_cast<int>(space.offsetY + space.scaleY * (drive->GetTop() + drive->GetBottom()) / 2.0f);
    tarn::test::Mouse(x, y, 1);
    ASSERT_EQ(AppOptions::RunMenu(++frame_, false), 0);
    tarn::test::Mouse(x, y, 0);
    ASSERT_EQ(AppOptions::RunMenu(++frame_, false), 2);
    const Slot* car = gDynMan.GetPlayerSlot();
    ASSERT_NE(car, nullptr);
    EXPECT_STREQ(car->GetSetupFile(), Garage::Instance().GetWorkingCopyPath());
    const VehicleInfo* entry = RaceSetup::GetVehicleAt(car->GetVehicleIndex());
    ASSERT_NE(entry, nullptr);
    VehicleSetup raced;
    VehicleParams params;
    ASSERT_EQ(params.LoadFile(entry->GetHDVehicleFile(), raced, VehicleLoadKind::Full), 0);
    ASSERT_EQ(params.LoadFile(car->GetSetupFile(), raced, VehicleLoadKind::SetupFile), 0);
    for (int setting : stepped)
        EXPECT_EQ(raced.GetSetting(setting).chosenStep, setup.GetSetting(setting).chosenStep) << setting;
    // The copy does not count as the player's own save.
    EXPECT_TRUE(setup.modified);
    EXPECT_FALSE(ReportWritten());
    gGame.Post();
}

// The pit-stop plans are made before the race, from the monitor of a waiting quick race:
// a named plan with a repair, kept in the player's presets file when the page is left,
// and a second plan moved up to come first.
TEST_F(DefaultMenusTest, APitPlanMadeFromTheMonitorIsThePlanTheRaceOffers)
{
    Options_Screens* screens = StartMenus();
    ASSERT_NE(screens, nullptr);
    HWInput::Setup();
    Click(screens, "QUICK RACE");
    {
        Options_BaseGizmo* race = screens->FindGizmo("RACE", screens->GetCurrentPage());
        ASSERT_NE(race, nullptr);
        const MenuSpace& space = screens->GetSpace();
        const int x = static_cast<int>(space.offsetX + space.scaleX * (race->GetLeft() + race->GetRight()) / 2.0f);
        const int y = static_cast<int>(space.offsetY + space.scaleY * (race->GetTop() + race->GetBottom()) / 2.0f);
        tarn::test::Mouse(x, y, 1);
        ASSERT_EQ(AppOptions::RunMenu(++frame_, false), 0);
        tarn::test::Mouse(x, y, 0);
        ASSERT_EQ(AppOptions::RunMenu(++frame_, false), 1);
    }
    ASSERT_EQ(gGame.LoadSession(), 0);
    for (int n = 0; n < 5 && std::strcmp(screens->GetCurrentPageName(), "MONITOR_SINGLE") != 0; ++n)
        gGame.RunFrame();
    ASSERT_STREQ(screens->GetCurrentPageName(), "MONITOR_SINGLE");
    PitMenu* menu = PitPresetEditor::GetMenu();
    ASSERT_NE(menu, nullptr);
    const int presetsBefore = menu->presets.Count();
    Click(screens, "PIT PRESETS");
    ASSERT_STREQ(screens->GetCurrentPageName(), "PIT PRESETS");
    Options_Page* page = screens->GetCurrentPage();
    auto* list = dynamic_cast<O_PitMenuList*>(screens->FindGizmo(PitPresetEditor::kListName, page));
    auto* name = dynamic_cast<Options_TextInputBox*>(screens->FindGizmo("PITMENU_CREATENEW_NAME_TEXTINPUT", page));
    auto* description =
        dynamic_cast<Options_TextInputBox*>(screens->FindGizmo("PITMENU_CREATENEW_DESC_TEXTINPUT", page));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(name, nullptr);
    ASSERT_NE(description, nullptr);

    auto make = [&](const char* planName, const char* text) {
        name->SetText(planName);
        description->SetText(text);
        Click(screens, "CREATE");
    };
    make("WET STOP", "rain tyres all round");
    ASSERT_EQ(menu->presets.Count(), presetsBefore + 1);
    const PitPreset* wet = menu->presets.Find("WET STOP");
    ASSERT_NE(wet, nullptr);
    EXPECT_EQ(wet->description, "rain tyres all round");
    EXPECT_EQ(PitPresetEditor::selected, wet);
    EXPECT_EQ(list->GetRowCount(), presetsBefore + 1);

    // Fuel and tyres are measured against the player's car, which is not built before its
    // first DRIVE: the boxes still take the plan, litre by litre and compound by compound.
    auto* fuel = dynamic_cast<O_PitMenuPresetSpinbox*>(screens->FindGizmo("PIT FUEL", page));
    ASSERT_NE(fuel, nullptr);
    ASSERT_FALSE(fuel->IsDisabled());
    for (int n = 0; n < 3; ++n)
        Click(screens, fuel, -1, fuel->GetRight() - 16);
    EXPECT_TRUE(wet->IsMarked(kPitLineFuel));
    EXPECT_EQ(wet->GetValue(kPitLineFuel), 3.0f);
    EXPECT_EQ(std::string(fuel->GetText()).rfind("3 L", 0), 0u) << fuel->GetText();
    auto* frontLeft = dynamic_cast<O_PitMenuPresetSpinbox*>(screens->FindGizmo("PIT WHEEL FL", page));
    ASSERT_NE(frontLeft, nullptr);
    Click(screens, frontLeft, -1, frontLeft->GetRight() - 16);
    EXPECT_TRUE(wet->IsMarked(kPitLineWheelFrontLeft));
    EXPECT_STREQ(frontLeft->GetText(), "Dry");
    Click(screens, frontLeft, -1, frontLeft->GetRight() - 16);
    EXPECT_EQ(wet->GetValue(kPitLineWheelFrontLeft), 1.0f);
    EXPECT_STREQ(frontLeft->GetText(), "Wet");
    EXPECT_FALSE(wet->IsMarked(kPitLineWheelRearRight));
    // More fuel than the tank holds is cut to the tank.
    menu->presets.Find("WET STOP")->GetEntry(kPitLineFuel)->value = 1.0e6f;
    ASSERT_EQ(AppOptions::RunMenu(++frame_, false), 0);
    const float tank = wet->GetValue(kPitLineFuel);
    EXPECT_GT(tank, 3.0f);
    EXPECT_LT(tank, 1.0e6f);

    // The suspension repair, by its box's right arrow.
    auto* suspension = dynamic_cast<O_PitMenuPresetSpinbox*>(screens->FindGizmo("PIT SUSPENSION", page));
    ASSERT_NE(suspension, nullptr);
    ASSERT_FALSE(suspension->IsDisabled());
    Click(screens, suspension, -1, suspension->GetRight() - 16);
    EXPECT_TRUE(wet->IsMarked(kPitLineSuspension));
    EXPECT_FALSE(wet->IsMarked(kPitLineFrontWing));

    // A second plan, moved above the first.
    make("SPLASH", "fuel only");
    ASSERT_NE(menu->presets.Find("SPLASH"), nullptr);
    Click(screens, "MOVE UP");
    EXPECT_EQ(menu->presets.Get(presetsBefore)->GetName(), std::string("SPLASH"));
    EXPECT_EQ(menu->presets.Get(presetsBefore + 1)->GetName(), std::string("WET STOP"));

    // RENAME takes the name box its page names as its friend.
    name->SetText("SPLASH AND DASH");
    Click(screens, "PITMENU_PRESET_RENAME");
    EXPECT_EQ(menu->presets.Get(presetsBefore)->GetName(), std::string("SPLASH AND DASH"));

    // BACK keeps the plans in the presets file and returns to the monitor.
    Click(screens, "BACK");
    EXPECT_STREQ(screens->GetCurrentPageName(), "MONITOR_SINGLE");
    EXPECT_EQ(PitPresetEditor::selected, nullptr);
    PitPresetList reread;
    ASSERT_TRUE(reread.Load(gConfig.GetUserPath(-1),
                            CarClassManager::GetSlotVehicleClassText(*gDynMan.GetPlayerSlot(), false)));
    const PitPreset* kept = reread.Find("WET STOP");
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->IsMarked(kPitLineSuspension));
    EXPECT_EQ(kept->GetValue(kPitLineFuel), tank);
    EXPECT_TRUE(kept->IsMarked(kPitLineWheelFrontLeft));
    EXPECT_EQ(kept->GetValue(kPitLineWheelFrontLeft), 1.0f);
    EXPECT_EQ(reread.Get(presetsBefore)->GetName(), std::string("SPLASH AND DASH"));

    // The car DRIVE builds has the tank the plan was measured against.
    Options_BaseGizmo* drive = screens->FindGizmo("DRIVE", screens->GetCurrentPage());
    ASSERT_NE(drive, nullptr);
    const MenuSpace& space = screens->GetSpace();
    const int x = static_cast<int>(space.offsetX + space.scaleX * (drive->GetLeft() + drive->GetRight()) / 2.0f);
    const int y = static_cast<int>(space.offsetY + space.scaleY * (drive->GetTop() + drive->GetBottom()) / 2.0f);
    tarn::test::Mouse(x, y, 1);
    ASSERT_EQ(AppOptions::RunMenu(++frame_, false), 0);
    tarn::test::Mouse(x, y, 0);
    ASSERT_EQ(AppOptions::RunMenu(++frame_, false), 2);
    ASSERT_NE(gDynMan.GetPlayerSlot(), nullptr);
    EXPECT_EQ(gDynMan.GetPlayerSlot()->GetVehicle().GetFuelCapacity(), tank);
    EXPECT_FALSE(ReportWritten());
    gGame.Post();
}

// The monitor of a waiting race shows the track's map with its corner spots beside the live
// picture of the race; a corner is hovered within reach of its spot.
TEST_F(DefaultMenusTest, TheMonitorShowsTheTrackMapAndItsCorners)
{
    Options_Screens* screens = StartMenus();
    ASSERT_NE(screens, nullptr);
    Click(screens, "QUICK RACE");
    {
        Options_BaseGizmo* race = screens->FindGizmo("RACE", screens->GetCurrentPage());
        ASSERT_NE(race, nullptr);
        const MenuSpace& space = screens->GetSpace();
        const int x = static_cast<int>(space.offsetX + space.scaleX * (race->GetLeft() + race->GetRight()) / 2.0f);
        const int y = static_cast<int>(space.offsetY + space.scaleY * (race->GetTop() + race->GetBottom()) / 2.0f);
        tarn::test::Mouse(x, y, 1);
        ASSERT_EQ(AppOptions::RunMenu(++frame_, false), 0);
        tarn::test::Mouse(x, y, 0);
        ASSERT_EQ(AppOptions::RunMenu(++frame_, false), 1);
    }
    ASSERT_EQ(gGame.LoadSession(), 0);
    for (int n = 0; n < 5 && std::strcmp(screens->GetCurrentPageName(), "MONITOR_SINGLE") != 0; ++n)
        gGame.RunFrame();
    ASSERT_STREQ(screens->GetCurrentPageName(), "MONITOR_SINGLE");
    Options_Page* page = screens->GetCurrentPage();
    EXPECT_NE(dynamic_cast<Options_ReplayDisplay*>(screens->FindGizmo("LIVE VIEW", page)), nullptr);
    auto* map = dynamic_cast<Options_TrackDisplay*>(screens->FindGizmo("TRACK MAP", page));
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(AppOptions::RunMenu(++frame_, false), 0);
    ASSERT_NE(map->GetImageFrame(), nullptr) << "the track's map picture";
    ASSERT_GT(map->GetHotSpotCount(), 0);
    // Every spot on the map, and the cursor over the first one hovers it.
    for (int i = 0; i < map->GetHotSpotCount(); ++i) {
        const TrackHotSpot* spot = map->GetHotSpot(i);
        ASSERT_NE(spot, nullptr);
        EXPECT_GE(spot->x, 0);
        EXPECT_LE(spot->x, map->GetRight() - map->GetLeft());
        EXPECT_GE(spot->y, 0);
        EXPECT_LE(spot->y, map->GetBottom() - map->GetTop());
    }
    const TrackHotSpot* first = map->GetHotSpot(0);
    const MenuSpace& space = screens->GetSpace();
    tarn::test::Mouse(static_cast<int>(space.offsetX + space.scaleX * (map->GetLeft() + first->x)),
                      static_cast<int>(space.offsetY + space.scaleY * (map->GetTop() + first->y)), 0);
    ASSERT_EQ(AppOptions::RunMenu(++frame_, false), 0);
    EXPECT_EQ(map->GetHoveredSpot(), 0);
    EXPECT_FALSE(ReportWritten());
    gGame.Post();
}

// The credits are a click away from the profile page: the game's own file read into the
// scroller, and the way back, which lets the lines go.
TEST_F(DefaultMenusTest, TheCreditsScrollFromTheProfilePage)
{
    Options_Screens* screens = StartMenus();
    ASSERT_NE(screens, nullptr);
    Click(screens, "PROFILE");
    ASSERT_STREQ(screens->GetCurrentPageName(), "PROFILE");
    Click(screens, "CREDITS");
    ASSERT_STREQ(screens->GetCurrentPageName(), "CREDITS");
    Options_Page* page = screens->GetCurrentPage();
    auto* credits = dynamic_cast<Options_Credits*>(screens->FindGizmo("CREDITS TEXT", page));
    ASSERT_NE(credits, nullptr);
    ASSERT_NE(credits->GetSelector(), nullptr);
    EXPECT_STREQ(credits->GetSource(), "VORANTE");
    ASSERT_GT(credits->GetLineCount(), 4);
    EXPECT_STREQ(credits->GetLine(0)->GetText(), "<HEADER>");
    EXPECT_STREQ(credits->GetLine(1)->GetText(), "VORANTE");

    // Its headers in the set's second and third fonts, which the menus loaded.
    EXPECT_NE(screens->FindFont(credits->GetFont2Name()), nullptr);
    EXPECT_NE(screens->FindFont(credits->GetFont3Name()), nullptr);

    Click(screens, "BACK");
    EXPECT_STREQ(screens->GetCurrentPageName(), "PROFILE");
    EXPECT_EQ(credits->GetLineCount(), 0);
    EXPECT_FALSE(ReportWritten());
}

TEST_F(DefaultMenusTest, ThePitStopPageHoldsThePlanBesideTheInRaceMenuAndAWayBack)
{
    Options_Screens* screens = StartMenus();
    ASSERT_NE(screens, nullptr);
    AppOptions pitStop;
    Options_Screens::SetCurrent(&pitStop);
    const int read = pitStop.ReadMenu("UIData\\PitstopMenu.mnu");
    Options_Screens::SetCurrent(screens);
    ASSERT_GE(read, 0);
    Options_Page* page = pitStop.FindPage("PITSTOP");
    ASSERT_NE(page, nullptr);
    EXPECT_NE(dynamic_cast<O_PitMenuList*>(pitStop.FindGizmo(PitPresetEditor::kListName, page)), nullptr);
    // One box for each piece of work a preset plans: fuel, the four wheels and the three
    // repairs, each once; none reaches into the in-race pit menu, which stands from 744
    // across at the right of the same screen.
    constexpr int kInRaceMenuLeft = 744;
    std::vector<int> itemTypes;
    for (Options_BaseGizmo* g = page->firstGizmo; g; g = g->GetNextSibling()) {
        EXPECT_LE(g->GetRight(), kInRaceMenuLeft) << g->GetName();
        if (auto* box = dynamic_cast<O_PitMenuPresetSpinbox*>(g))
            itemTypes.push_back(box->GetItemType());
    }
    std::sort(itemTypes.begin(), itemTypes.end());
    EXPECT_EQ(itemTypes, (std::vector<int>{kPitLineFuel, kPitLineWheelFrontLeft, kPitLineWheelFrontRight,
                                           kPitLineWheelRearLeft, kPitLineWheelRearRight, kPitLineFrontWing,
                                           kPitLineRearWing, kPitLineSuspension}));
    // BACK leaves the plan for a page of its own.
    Options_BaseGizmo* back = pitStop.FindGizmo("BACK", page);
    ASSERT_NE(back, nullptr);
    EXPECT_NE(back->GetEventBinding(), nullptr);
    EXPECT_NE(pitStop.FindPage("PITSTOP CLOSED"), nullptr);
    Options_Screens::SetCurrent(&pitStop);
    pitStop.DestroyAll();
    Options_Screens::SetCurrent(screens);
}

// The race monitor and the results page at 1024 x 768 units and on a 1280 x 1024 screen:
// every text box a player sees there at once lies on the screen and over no other. The
// boxes are the gizmos (the results list with the player's row pinned under it), the two
// lines of each button that names its session under its action, and the cells of a row of
// each list, placed by the list's column layout across the row left of the scroll arrows.
TEST_F(DefaultMenusTest, TheMonitorAndResultsPagesShowTheirTextsOnTheScreenWithoutOverlaps)
{
    Options_Screens* screens = StartMenus();
    ASSERT_NE(screens, nullptr);
    struct Box {
        std::string name;
        int left, top, right, bottom;
    };
    // The cells of a row: the race grid's kind 0 joins six columns, the results list four
    // and the team logo's.
    const struct {
        const char* page;
        const char* list;
        int cells;
    } lists[] = {{"MONITOR_SINGLE", "GRID", 6}, {"POST RACE MONITOR", "GRID", 6}, {"POST RACE MONITOR", "RESULTS", 5}};
    constexpr int kScrollArrows = 16 + 5 + 5;
    const MenuSpace large = MenuSpace::FromScreen(1280, 1024, false, false);
    for (const char* name : {"MONITOR_SINGLE", "POST RACE MONITOR"}) {
        SCOPED_TRACE(name);
        Options_Page* page = screens->FindPage(name);
        ASSERT_NE(page, nullptr);
        std::vector<Box> boxes;
        for (Options_BaseGizmo* g = page->firstGizmo; g; g = g->GetNextSibling()) {
            if (g->GetRight() - g->GetLeft() <= 1 || g->GetBottom() - g->GetTop() <= 1)
                continue;
            const int pinned = dynamic_cast<Options_SelboxResults*>(g)
                                   ? Options_SelboxResults::kPinnedGap + Options_SelboxResults::kRowHeight
                                   : 0;
            boxes.push_back({g->GetName(), g->GetLeft(), g->GetTop(), g->GetRight(), g->GetBottom() + pinned});
            if (auto* button = dynamic_cast<Options_ToRealtimeButton*>(g)) {
                // Each line stands at its own point inside the button (a missing point is
                // -1, the screen's top edge).
                SCOPED_TRACE(g->GetName());
                EXPECT_GE(button->GetInnerLeft(), g->GetLeft());
                EXPECT_GE(button->GetInnerTop(), g->GetTop());
                EXPECT_GE(button->GetInnerRight(), g->GetLeft());
                EXPECT_GT(button->GetInnerBottom(), button->GetInnerTop());
                EXPECT_LT(button->GetInnerBottom(), g->GetBottom());
            }
        }
        EXPECT_GE(boxes.size(), 4u);
        for (const auto& list : lists) {
            if (std::strcmp(list.page, name) != 0)
                continue;
            const Options_BaseGizmo* g = screens->FindGizmo(list.list, page);
            ASSERT_NE(g, nullptr) << list.list;
            Options_SelectBoxItem::Column columns[Options_SelectBoxItem::kMaxColumns];
            const int count = Options_SelectBoxItem::ParseColumns(g->GetCaption2().GetText(), columns,
                                                                  Options_SelectBoxItem::kMaxColumns);
            std::vector<Box> cells;
            for (int i = 0; i < list.cells; ++i) {
                int from = 0, to = 0;
                Options_SelectBoxItem::CellSpan(columns, count, i, g->GetLeft(), g->GetRight() - kScrollArrows, &from,
                                                &to);
                SCOPED_TRACE(std::string(list.list) + " cell " + std::to_string(i));
                EXPECT_GT(to - from, 5);
                EXPECT_GE(from, g->GetLeft());
                EXPECT_LE(to, g->GetRight());
                cells.push_back({std::string(list.list) + " cell " + std::to_string(i), from, g->GetTop(), to,
                                 g->GetTop() + 20});
            }
            for (size_t i = 0; i < cells.size(); ++i)
                for (size_t j = i + 1; j < cells.size(); ++j)
                    EXPECT_FALSE(cells[i].left < cells[j].right && cells[j].left < cells[i].right)
                        << cells[i].name << " overlaps " << cells[j].name;
            boxes.insert(boxes.end(), cells.begin(), cells.end());
        }
        for (size_t i = 0; i < boxes.size(); ++i) {
            const Box& a = boxes[i];
            SCOPED_TRACE(a.name);
            EXPECT_GE(a.left, 0);
            EXPECT_GE(a.top, 0);
            EXPECT_LE(a.right, 1024);
            EXPECT_LE(a.bottom, 768);
            EXPECT_GE(large.offsetX + large.scaleX * a.left, 0.0f);
            EXPECT_GE(large.offsetY + large.scaleY * a.top, 0.0f);
            EXPECT_LE(large.offsetX + large.scaleX * a.right, 1280.0f);
            EXPECT_LE(large.offsetY + large.scaleY * a.bottom, 1024.0f);
        }
        // Gizmos apart from one another (a list's cells lie inside it).
        for (size_t i = 0; i < boxes.size(); ++i)
            for (size_t j = i + 1; j < boxes.size(); ++j) {
                const Box& a = boxes[i];
                const Box& b = boxes[j];
                if (a.name.rfind(b.name + " cell", 0) == 0 || b.name.rfind(a.name + " cell", 0) == 0 ||
                    (a.name.find(" cell ") != std::string::npos && b.name.find(" cell ") != std::string::npos))
                    continue;
                EXPECT_FALSE(a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
                    << a.name << " overlaps " << b.name;
            }
    }
}

TEST_F(DefaultMenusTest, StartUpReadsTheDictionaryOfTheHudLabels)
{
    ASSERT_NE(StartMenus(), nullptr);
    const struct {
        const char* id;
        const char* text;
    } cases[] = {{"HUD_Position", "Position"}, {"HUD_Best_lap", "Best lap"}, {"HUD_PLEASE_YIELD", "PLEASE YIELD"},
                 {"STOPNGO", "STOP AND GO"}, {"NO SUCH ID", "NO SUCH ID"}};
    for (const auto& c : cases)
        EXPECT_STREQ(Dictionary::Translate(c.id), c.text);
}

TEST_F(DefaultMenusTest, EscapeEndsTheMenusThroughExit)
{
    ASSERT_TRUE(Start("", kNullGraphics));
    ASSERT_EQ(Enter(), 0);
    // Escape held as the menu loop polls the keyboard: the page's Escape target is EXIT,
    // whose release ends the game.
    plat::PostKeyEvent(1, true);
    EXPECT_EQ(gGame.Setup(), 1);
    plat::PostKeyEvent(1, false);
    EXPECT_EQ(Options_Screens::Get(), nullptr);
    EXPECT_EQ(Finish(), 0);
    EXPECT_FALSE(ReportWritten());
}

TEST_F(DefaultMenusTest, AClickOnExitEndsTheMenus)
{
    Options_Screens* screens = StartMenus();
    ASSERT_NE(screens, nullptr);
    HWInput::Setup();
    Options_BaseGizmo* exit = screens->FindGizmo("EXIT", screens->GetCurrentPage());
    ASSERT_NE(exit, nullptr);
    // The middle of the button in pixels; pressed in one frame, released in the next.
    const MenuSpace& space = screens->GetSpace();
    const float middleX = static_cast<float>(exit->GetLeft() + exit->GetRight()) / 2.0f;
    const float middleY = static_cast<float>(exit->GetTop() + exit->GetBottom()) / 2.0f;
    const int x = static_cast<int>(space.offsetX + space.scaleX * middleX);
    const int y = static_cast<int>(space.offsetY + space.scaleY * middleY);
    tarn::test::Mouse(x, y, 1);
    EXPECT_EQ(AppOptions::RunMenu(1, false), 0);
    tarn::test::Mouse(x, y, 0);
    EXPECT_EQ(AppOptions::RunMenu(2, false), -1);
    EXPECT_EQ(Options_Screens::Get(), nullptr);
}

// On real OpenGL without a display (EGL, Mesa's software rasteriser): the default menus
// load on the device and run frames, each filled black, drawn and presented, with no engine
// error. A machine that cannot make the context fails here; it is never skipped.
TEST_F(DefaultMenusTest, TheMenusRunFramesOnSoftwareGl)
{
    ASSERT_TRUE(Start("", kSoftwareEgl));
    ASSERT_EQ(Enter(), 0);
    cubeDirectX* device = cubeEngine::GetDirectX();
    ASSERT_NE(device, nullptr);
    ASSERT_NE(device->GetAPI(), nullptr);
    ASSERT_STREQ(device->GetAPI()->BackendName(), "egl") << "no EGL context on this machine";
    HWInput::Setup();
    cubeErrorTrack::SetError(0, "");
    ASSERT_EQ(AppOptions::RunMenu(0, false), 0);
    Options_Screens* screens = Options_Screens::Get();
    ASSERT_NE(screens, nullptr);
    EXPECT_FALSE(ReportWritten());
    const int presents = gVidMan.GetPresentCount();
    for (int frame = 1; frame <= 60; ++frame) {
        ASSERT_EQ(AppOptions::RunMenu(frame, false), 0) << frame;
        gVidMan.BeginFrame();
        if (cubeSurface* screen = cubeSurface::GetScreen())
            screen->FillRectRelative(0.0f, 0.0f, 1.0f, 1.0f, 0);
        screens->Draw();
        gVidMan.EndFrame();
        gVidMan.Present(true);
        gVidMan.UpdateFrameTime();
    }
    EXPECT_EQ(gVidMan.GetPresentCount(), presents + 60);
    EXPECT_EQ(cubeErrorTrack::GetCode(), 0) << cubeErrorTrack::GetText();
    EXPECT_STREQ(screens->GetCurrentPageName(), "MAIN MENU");
}

// The main menu drawn on the recording device at 1280 x 1024: the menu's 1024 x 768 units
// are scaled by 1.25 and centred, 32 pixels down, and the quads sit half a pixel up and
// left so that texels meet pixels.
class DefaultMenusOnDevice : public testing_support::DefaultContentSession {};

TEST_F(DefaultMenusOnDevice, EachButtonIsAQuadOfItsRectangleWithItsCaptionInside)
{
    setenv("VORANTE_CONTENT_DIR", generated_.c_str(), 1);
    VfsReset();
    SetPlatformFileSystemActive(1);
    testing_support::RecordingDisplayDevice* device = testing_support::RecordingDisplayDevice::StartEngine();
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(cubeEngine::SetVideoMode(0, 1280, 1024, 8, kModeWindowed, 0, 0), 0);
    gVidMan.SetScreenSize(1280, 1024);
    cubeEngine::AddSearchPath("UIData", 0);
    cubeEngine::AddSearchPath("UIData\\Menu\\Textures", 0);
    // The menus' named events are there before their files are read, as at start-up.
    Options_Scroll_CustomTrack::RegisterEvents();
    auto* screens = new AppOptions();
    for (const char* file : {"UIData\\qrls_ui.mnu", "UIData\\Quickrace.mnu"})
        screens->ReadMenu(file);
    screens->InitAllGizmos();
    screens->SetScreenSize(1280, 1024, false, false);
    ASSERT_STREQ(screens->GetCurrentPageName(), "MAIN MENU");
    // Two frames: a picture's size is known once its texture has been made for the first.
    screens->SetMenuResult(0);
    screens->Draw();
    device->ClearCalls();
    screens->Draw();

    int buttons = 0;
    for (Options_BaseGizmo* gizmo = screens->GetCurrentPage()->firstGizmo; gizmo; gizmo = gizmo->GetNextSibling()) {
        if (!gizmo->IsFocusable())
            continue;
        ++buttons;
        SCOPED_TRACE(gizmo->GetName());
        ASSERT_GT(gizmo->GetImageCount(), 0);
        const SurfaceRef* image = gizmo->GetImage(0);
        ASSERT_NE(image->quad, nullptr);
        float x = 0, y = 0, z = 0, u = 0, v = 0;
        uint32_t colour = 0;
        image->quad->GetScreenVertex(0, &x, &y, &z, &u, &v, &colour);
        EXPECT_FLOAT_EQ(x, gizmo->GetLeft() * 1.25f - 0.5f);
        EXPECT_FLOAT_EQ(y, gizmo->GetTop() * 1.25f + 32.0f - 0.5f);
        image->quad->GetScreenVertex(2, &x, &y, &z, &u, &v, &colour);
        EXPECT_FLOAT_EQ(x, gizmo->GetRight() * 1.25f - 0.5f);
        EXPECT_FLOAT_EQ(y, gizmo->GetBottom() * 1.25f + 32.0f - 0.5f);
        // The caption lies inside the button: drawn again as it was, it is one copy of the
        // whole text, which starts and ends inside it.
        int copies = 0;
        for (const testing_support::DeviceCall& call : device->CallsOf("CopyRect")) {
            const float gx = float(call.ints[0]), gy = float(call.ints[1]);
            if (gx >= gizmo->GetLeft() * 1.25f && gx < gizmo->GetRight() * 1.25f &&
                gy >= gizmo->GetTop() * 1.25f + 32.0f && gy < gizmo->GetBottom() * 1.25f + 32.0f) {
                ++copies;
                EXPECT_LE(gx + float(call.ints[4]), gizmo->GetRight() * 1.25f);
                EXPECT_LE(gy + float(call.ints[5]), gizmo->GetBottom() * 1.25f + 32.0f);
            }
        }
        EXPECT_EQ(copies, 1) << gizmo->GetCaption1().GetText();
    }
    EXPECT_GE(buttons, 1);
    screens->DestroyAll();
    delete screens;
}

// The championship's name box as the player uses it: pressed with the mouse, then letters
// typed on the keyboard, each read by the menu frame that polls it. The box has the set of
// the buttons, which gives the text only its top-left point; the typed name is still drawn,
// all of it inside the box's frame, and a name too long for the box shows its end. A letter
// that a driving control reads as held is typed once per press.
TEST_F(DefaultMenusOnDevice, TheChampionshipNameBoxShowsTheTypedName)
{
    setenv("VORANTE_CONTENT_DIR", generated_.c_str(), 1);
    VfsReset();
    SetPlatformFileSystemActive(1);
    testing_support::RecordingDisplayDevice* device = testing_support::RecordingDisplayDevice::StartEngine();
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(cubeEngine::SetVideoMode(0, 1280, 1024, 8, kModeWindowed, 0, 0), 0);
    gVidMan.SetScreenSize(1280, 1024);
    gVidMan.SetFrameTimeStep(0.02);
    cubeEngine::AddSearchPath("UIData", 0);
    cubeEngine::AddSearchPath("UIData\\Menu\\Textures", 0);
    HWInput::Setup();
    HWInput::SetMouseArea(0, 0, 1279, 1023);
    O_ListAdvanced::RegisterEvents();
    O_ChampionshipLoadList::RegisterEvents();
    Options_Scroll_CustomTrack::RegisterEvents();
    auto* screens = new AppOptions();
    for (const char* file : {"UIData\\qrls_ui.mnu", "UIData\\Championship.mnu"})
        screens->ReadMenu(file);
    screens->InitAllGizmos();
    screens->SetScreenSize(1280, 1024, false, false);
    Options_Page* page = screens->FindPage("CHAMPIONSHIP_PAGE_NEW");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(screens->SwitchToPage(page, false, false));
    screens->SetMenuResult(0);
    screens->Draw();
    ASSERT_STREQ(screens->GetCurrentPageName(), "CHAMPIONSHIP_PAGE_NEW");
    auto* box = dynamic_cast<Options_TextInputBox*>(screens->FindGizmo("CHAMPIONSHIP_NEW_INPUT"));
    ASSERT_NE(box, nullptr);

    // One menu frame as the menu loop runs it: the devices polled, then the menus' input.
    auto frame = [&] {
        HWInput::PollDevices(0.02f);
        screens->ProcessFrameInput();
    };
    const MenuSpace& space = screens->GetSpace();
    const int x = static_cast<int>(space.offsetX + space.scaleX * float(box->GetLeft() + 40));
    const int y = static_cast<int>(space.offsetY + space.scaleY * float(box->GetTop() + box->GetBottom()) / 2.0f);
    tarn::test::Mouse(x, y, 1);
    frame();
    tarn::test::Mouse(x, y, 0);
    frame();
    ASSERT_EQ(screens->GetKeyboardFocus(), box);
    auto type = [&](const char* keys) {
        for (const char* k = keys; *k; ++k) {
            const int code = *k == 'm' ? 0x32 : *k == 'o' ? 0x18 : *k == 'n' ? 0x31 : 0x1E;
            // Held for a few frames, as a quick press lasts.
            plat::PostKeyEvent(code, true);
            for (int n = 0; n < 4; ++n)
                frame();
            plat::PostKeyEvent(code, false);
            frame();
        }
    };

    // The glyphs drawn on the box's row, and how many of them lie inside its frame.
    const GizmoFrame* boxFrame = box->GetAttributeFrame(0);
    ASSERT_NE(boxFrame, nullptr);
    auto glyphsOnTheBox = [&](int* inside) {
        device->ClearCalls();
        screens->Draw();
        const float top = box->GetTop() * 1.25f + 32.0f, bottom = box->GetBottom() * 1.25f + 32.0f;
        const float frameLeft = box->GetLeft() * 1.25f;
        const float frameRight = float(box->GetLeft() + boxFrame->right - boxFrame->left) * 1.25f;
        int all = 0;
        *inside = 0;
        for (const testing_support::DeviceCall& call : device->CallsOf("CopyRect")) {
            const float gx = float(call.ints[0]), gy = float(call.ints[1]);
            if (gy < top || gy >= bottom)
                continue;
            ++all;
            if (gx >= frameLeft && gx < frameRight)
                ++*inside;
        }
        return all;
    };

    // "a" steers here: the game reads it as held, with an event in every frame it is down.
    ControlState& steer = HWInput::GetControl(0);
    steer.BindKey(0x1E, 2);
    type("mona");
    steer.Unbind();
    EXPECT_STREQ(box->GetText(), "mona");
    int inside = 0;
    const int drawn = glyphsOnTheBox(&inside);
    // The name, and the blinking cursor when it is shown.
    EXPECT_GE(drawn, 4);
    EXPECT_LE(drawn, 5);
    EXPECT_EQ(inside, drawn);

    type("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    EXPECT_EQ(std::strlen(box->GetText()), 40u);
    const int long_drawn = glyphsOnTheBox(&inside);
    EXPECT_GT(long_drawn, 4);
    EXPECT_LT(long_drawn, 40);
    EXPECT_EQ(inside, long_drawn);

    screens->DestroyAll();
    delete screens;
}

} // namespace
