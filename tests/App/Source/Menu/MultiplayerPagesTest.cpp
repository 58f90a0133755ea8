// The multiplayer pages: the LAN game list's rows, the sort headers, the game info panel,
// the Internet list's filters and the host page's spin boxes.
#include <string>
#include <vector>

#include "App/Source/Menu/appwidgets.h"
#include "App/Source/Menu/devicesoundboxes.h"
#include "App/Source/Menu/gizmomaster.h"
#include "App/Source/Menu/joinpages.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Menu/mpbrowser.h"
#include "App/Source/Menu/serverfilter.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/ConfigTree.h"
#include "Net/NetSessionSettings.h"
#include "Net/netcomm.h"
#include "NetCommon/GameRecords.h"
#include "WidgetTestSupport.h"

using namespace tarn;

namespace {

using S = NetSessionSettings;

// The tests drive the multiplayer widgets with prepared session records, car classes and player
// settings, and read back the texts, filters and pages that result. A test that needs classes
// first writes them into the global game database and the car files, then loads the vehicle list
// and the classes from there; widgets are placed, initialised and stepped by hand. The player
// file, server filter, car selection and arcade flag are global, so their state carries from one
// widget to another and the fixture resets part of it around each test. This label has empty draw,
// init and update hooks and serves only as a child whose visibility can be checked.
class Label : public Options_PassiveGizmo {
public:
    void DrawContent(int32_t&, int32_t&, int32_t&, int32_t&) override {}
    void Init() override {}
    void Update() override {}
};

class MultiplayerPagesTest : public widget_test::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        // Tests below read and write the difficulty through Mode(..., 5), so the active settings
        // type has to be the same one.
        gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(5));
        Options_MPSortButton::ResetLastPressed();
        // The getter returns a reference to the one shared filter; assigning a default one empties
        // what an earlier test applied.
        GetServerListFilter() = GameListFilter{};
        NetComm::SetArcadeFlag(false);
    }
    void TearDown() override
    {
        // Undoes what Classes put into the global database and the class manager, so that the next
        // test starts without classes.
        gGameDatabase.Clear();
        CarClassManager::Reset();
        NetComm::SetArcadeFlag(false);
        WidgetTest::TearDown();
    }

    // Root classes with cars: each class name with its car count.
    void Classes(const std::vector<std::pair<const char*, int>>& classes)
    {
        // The class nodes go under this top node, each with an ID child; the IDs count up from 1
        // in the order given.
        ConfigNode* top = gGameDatabase.AddNode("SpecialClassesNew", "", "test", nullptr);
        // The car number runs on across the classes, so file names, numbers and model IDs stay
        // unique: with Solo of 1 and Duo of 2, Solo gets C1, and Duo gets C2 and C3.
        int id = 1, number = 1;
        for (const auto& [name, cars] : classes) {
            ConfigNode* node = gGameDatabase.AddNode(name, name, "test", top);
            gGameDatabase.AddNode("ID", std::to_string(id++).c_str(), "test", node);
            for (int i = 0; i < cars; ++i, ++number)
                WriteContentFile("GameData/Teams/T/C" + std::to_string(number) + ".car",
                                 "Number=\"" + std::to_string(number) + "\"\nClasses=\"" + name + "\"\nModel=\"M" +
                                     std::to_string(number) + "\"\nMake=\"K\"\nModelID=" + std::to_string(number) +
                                     "\n");
        }
        // The order counts: the class nodes and car files must exist before the vehicle list is
        // loaded, and the classes are loaded last, when their cars are known.
        SetPlatformFileSystemActive(1);
        RaceSetup::LoadVehicleList();
        // In a helper, a failed ASSERT leaves only the helper; the test that called it carries on,
        // already marked as failed.
        ASSERT_EQ(CarClassManager::Load(), 0);
    }

    // The kind is passed as the widget's name in digits, "-1" for the ping filter, and must be set
    // before this Init.
    Options_ServerFilter* Filter(int kind)
    {
        auto* filter = Place(new Options_ServerFilter(), 0, 20, 0, 100);
        filter->SetName(std::to_string(kind).c_str());
        filter->Init();
        return filter;
    }

    // Splits a row at its TABs and keeps empty cells, so a cell's index is its column. There is
    // always at least one cell: an empty row gives one empty text, and a TAB at the end adds an
    // empty last cell.
    static std::vector<std::string> Cells(const std::string& row)
    {
        std::vector<std::string> cells(1);
        for (char c : row) {
            if (c == '\t')
                cells.emplace_back();
            else
                cells.back() += c;
        }
        return cells;
    }
};

} // namespace

TEST_F(MultiplayerPagesTest, AGameRowShowsItsFlagsNameClassPlayersAndPing)
{
    Classes({{"GT_Cup", 2}});
    CarSelection cars;
    // The record names no class. It carries the allowed cars, and the row finds the class from
    // them, so the selection must hold the class's models.
    CarClassManager::FindClass("GT_Cup")->AddAllModelsToSelection(cars);
    NetSessionSettings game;
    game.SetGameName("A very long game name that goes on");
    game.SetFlag(S::kFlagPassword, true);
    game.SetFlag(S::kFlagDedicated, true);
    game.SetU8(S::kHumanNodes, 3);
    game.SetU8(S::kMaxPlayers, 12);
    game.SetI16(S::kLanPing, 42);
    const uint8_t* bytes = cars.EncodeBytes();
    ASSERT_NE(bytes, nullptr);
    // The encoded cars are copied straight into the record at their fixed offset. The length comes
    // from the same selection that gave the bytes, and the pointer was checked above because
    // memcpy must not get null.
    std::memcpy(game.Bytes() + S::kAllowedCars, bytes, static_cast<size_t>(cars.GetByteLength()));

    std::vector<std::string> cells = Cells(Options_MultiGameList::BuildRowText(game, "Loch Track"));
    ASSERT_EQ(cells.size(), 8u);
    EXPECT_EQ(cells[0], "!");
    // A dedicated game is marked by a single blank, which differs from the empty cell that a game
    // without the flag has.
    EXPECT_EQ(cells[1], " ");
    // The name cell holds at most 25 characters; the rest of the name is cut off.
    EXPECT_EQ(cells[2], std::string("A very long game name that goes on").substr(0, 25));
    EXPECT_EQ(cells[3], "GT_Cup");
    EXPECT_EQ(cells[4], "Loch Track");
    EXPECT_EQ(cells[6], "3/12");
    EXPECT_EQ(cells[7], "42");

    // Neither flag, and a class that this installation lacks.
    game.SetFlag(S::kFlagPassword, false);
    game.SetFlag(S::kFlagDedicated, false);
    // The record still carries the encoded cars, but with the classes gone nothing matches them
    // any more.
    CarClassManager::Reset();
    gGameDatabase.Clear();
    cells = Cells(Options_MultiGameList::BuildRowText(game, ""));
    EXPECT_EQ(cells[0], "");
    EXPECT_EQ(cells[1], "");
    EXPECT_EQ(cells[3], "UNKNOWN");
}

TEST_F(MultiplayerPagesTest, WithoutLanGamesTheListShowsOneRowThatCannotBeSelected)
{
    auto* list = Place(new Options_MultiGameList(), 0, 200, 0, 300);
    list->Init();
    // The server list belongs to NetComm and not to the widget, so it is emptied before the
    // rebuild.
    NetComm::ClearLanServers();
    list->Rebuild();
    // The two leading TABs put the text into the third cell, the column where a game's name
    // stands.
    ASSERT_EQ(Rows(*list), std::vector<std::string>{"\t\tNO GAMES AVAILABLE"});
    // A click on the row selects nothing.
    Frame(50, 5, 1);
    // The release at the same spot completes the click; -1 means that no row is selected.
    Frame(50, 5, 0);
    EXPECT_EQ(list->GetSelectedIndex(), -1);
}

TEST_F(MultiplayerPagesTest, SortHeadersChooseTheirColumnAndOthersChangeNothing)
{
    struct Case {
        const char* caption;
        // The captions are compared without case, and -1 marks one that has no sort column.
        int column;
    } cases[] = {{"GAME NAME", 0}, {"ping", 1}, {"TRACK", 2}, {"Players", 3}, {"CLASS", -1}, {"", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(Options_MPSortButton::ColumnOf(c.caption), c.column) << c.caption;

    // Starts at a column that the PING header does not set, so both an unchanged value and a
    // changed one can be seen.
    gPlayerFile[pf::GameListSortMethod].Set(3);
    auto* ping = Place(new Options_MPSortButton(), 0, 20, 0, 50);
    ping->SetCaption1("PING");
    auto* cls = Place(new Options_MPSortButton(), 0, 20, 60, 110);
    cls->SetCaption1("CLASS");
    cls->OnPressHook();
    EXPECT_EQ(gPlayerFile[pf::GameListSortMethod].Get(), 3);
    // A header without a sort column is still remembered as the last one pressed; only the stored
    // sort method is left alone.
    EXPECT_EQ(Options_MPSortButton::GetLastPressed(), cls);
    ping->OnPressHook();
    EXPECT_EQ(gPlayerFile[pf::GameListSortMethod].Get(), 1);
    EXPECT_EQ(Options_MPSortButton::GetLastPressed(), ping);
}

TEST_F(MultiplayerPagesTest, TheGameInfoShowsTheRulesAndKeepsTextsOutOfRange)
{
    auto* info = Place(new Options_MPGameInfo(), 0, 200, 0, 300);
    NetSessionSettings game;
    // Each session has its own byte after kRunSessions. The second race's byte alone is enough to
    // make the format read "2 RACE".
    game.SetU8(S::kRunSessions + S::kSecondRace, 1);
    game.SetU8(S::kRunSessions + S::kPractice2, 1);
    game.SetU8(S::kRunSessions + S::kQualify, 0);
    // A lap count above 0 decides the race length text; the minutes are shown further down, once
    // the laps are 0.
    game.SetI32(S::kRaceDistanceInLaps, 12);
    game.SetU8(S::kWeather, 2);
    game.SetU8(S::kDifficulty, 1);
    game.SetU8(S::kTireWearMultiplier, 3);
    game.SetU8(S::kDamageMultiplier, 50);
    game.SetI16(S::kLanConnectionType, 4);
    info->ShowLanGame(game);
    EXPECT_STREQ(info->GetValueText(Options_MPGameInfo::vRaceFormat), "2 RACE");
    EXPECT_STREQ(info->GetValueText(Options_MPGameInfo::vRaceLength), "12 LAPS");
    EXPECT_STREQ(info->GetValueText(Options_MPGameInfo::vPractice2), "YES");
    EXPECT_STREQ(info->GetValueText(Options_MPGameInfo::vQualifying), "NO");
    EXPECT_STREQ(info->GetValueText(Options_MPGameInfo::vWeather), "RAIN");
    EXPECT_STREQ(info->GetValueText(Options_MPGameInfo::vDifficulty), "SEMI-PRO");
    EXPECT_STREQ(info->GetValueText(Options_MPGameInfo::vTireWear), "3x");
    EXPECT_STREQ(info->GetValueText(Options_MPGameInfo::vDamageSensitivity), "50%");
    EXPECT_STREQ(info->GetValueText(Options_MPGameInfo::vDataRate), "LAN");

    // A minute race of one race, and a weather and difficulty out of range keep their texts.
    game.SetU8(S::kRunSessions + S::kSecondRace, 0);
    game.SetU8(S::kRunSessions + S::kRace, 1);
    // With 0 laps the length falls back to the minutes, so 20 reads "20 MINUTES".
    game.SetI32(S::kRaceDistanceInLaps, 0);
    game.SetI32(S::kLanRaceMinutes, 20);
    game.SetU8(S::kWeather, 9);
    game.SetU8(S::kDifficulty, 7);
    info->ShowLanGame(game);
    EXPECT_STREQ(info->GetValueText(Options_MPGameInfo::vRaceFormat), "1 RACE");
    EXPECT_STREQ(info->GetValueText(Options_MPGameInfo::vRaceLength), "20 MINUTES");
    EXPECT_STREQ(info->GetValueText(Options_MPGameInfo::vWeather), "RAIN");
    EXPECT_STREQ(info->GetValueText(Options_MPGameInfo::vDifficulty), "SEMI-PRO");
    // Entering the page empties the values, so texts kept from a game shown earlier do not stay on
    // it.
    info->OnPageEnter();
    EXPECT_STREQ(info->GetValueText(Options_MPGameInfo::vWeather), "");
}

TEST_F(MultiplayerPagesTest, ThePingFilterWalksItsStepsBothWays)
{
    Options_ServerFilter* ping = Filter(-1);
    std::vector<int> up, down;
    // Seven steps over six gaps: the last step up finds the filter already at 600 and leaves it
    // there, and the last step down does the same at 0. Each step also goes straight into the
    // shared ping limit.
    for (int i = 0; i < 7; ++i) {
        ping->StepValue(1);
        up.push_back(ping->GetValue());
    }
    EXPECT_EQ(up, (std::vector<int>{50, 100, 150, 250, 350, 600, 600}));
    EXPECT_EQ(GetMaxPingFilter(), 600);
    for (int i = 0; i < 7; ++i) {
        ping->StepValue(-1);
        down.push_back(ping->GetValue());
    }
    EXPECT_EQ(down, (std::vector<int>{350, 250, 150, 100, 50, 0, 0}));
    EXPECT_EQ(GetMaxPingFilter(), 0);
}

TEST_F(MultiplayerPagesTest, AppliedFiltersBecomeTheListRequestsCriteria)
{
    Options_ServerFilter* difficulty = Filter(1);
    Options_ServerFilter* yes = Filter(6);
    Options_ServerFilter* no = Filter(7);
    Options_ServerFilter* cls = Filter(0);
    Options_ServerFilter* any = Filter(2);
    Options_ServerFilter* offset = Filter(4);
    // A filter value of 0 means no criterion, so the choices start at 1 and are sent less one: 2
    // becomes 1 for the difficulty and for kind 6, and 1 becomes 0 for kind 7. Kind 0 differs: its
    // 3 is sent as 0 in this test, which loads no classes.
    difficulty->SetValue(2); // SEMI-PRO
    yes->SetValue(2);
    no->SetValue(1);
    cls->SetValue(3);
    offset->SetValue(5);
    // The text follows the value only after this sync; 5 then shows as "4", the same number that
    // is sent.
    offset->SyncFromData();
    EXPECT_STREQ(offset->GetText(), "4");
    auto* name = Place(new Options_TextInputBox(), 0, 20, 0, 100);
    // Applying and resetting find the name box by this name, so a box with another name would be
    // ignored.
    name->SetName("APP_ServerFilterNameInput");
    name->SetText("club");

    ApplyServerFilters();
    const GameListFilter& filter = GetServerListFilter();
    EXPECT_TRUE(filter.IsPresent(1));
    EXPECT_EQ(filter.GetValue(1), 1u);
    EXPECT_TRUE(filter.IsPresent(6));
    EXPECT_EQ(filter.GetValue(6), 1u);
    EXPECT_TRUE(filter.IsPresent(7));
    EXPECT_EQ(filter.GetValue(7), 0u);
    EXPECT_TRUE(filter.IsPresent(0));
    EXPECT_EQ(filter.GetValue(0), 0u);
    EXPECT_EQ(filter.GetValue(4), 4u);
    // This filter was never moved from 0, so it adds no criterion. Presence is kept apart from the
    // value because 0 is also a valid criterion, as kinds 7 and 0 show.
    EXPECT_FALSE(filter.IsPresent(2));
    EXPECT_TRUE(filter.IsPresent(GameListFilter::kNameSlot));
    EXPECT_EQ(filter.GetName(), "club");

    // Reset empties every filter and the name but sends nothing.
    ResetServerFilters();
    EXPECT_EQ(difficulty->GetValue(), 0);
    EXPECT_EQ(any->GetValue(), 0);
    EXPECT_STREQ(name->GetText(), "");
    // The reset touches only the widgets; the criteria applied earlier stay in force until the
    // next apply, which then leaves no slot present.
    EXPECT_TRUE(GetServerListFilter().IsPresent(1));
    ApplyServerFilters();
    EXPECT_EQ(GetServerListFilter().GetPresenceMask(), 0u);
}

TEST_F(MultiplayerPagesTest, TheDifficultyDecidesTheMultiplayerAids)
{
    auto* box = Place(new Options_SpinboxMPDifficulty(), 0, 20, 0, 100);
    box->Init();
    box->OnPageEnter();
    // The allowed aids are a bit mask with one bit for each aid number; the cast to unsigned keeps
    // the shift free of the sign.
    auto allowed = [](int aid) { return (static_cast<uint32_t>(gPlayerFile[pf::MultiAllowedAids].Get()) >> aid) & 1u; };
    for (int difficulty : {2, 1, 0}) {
        // From below, stepping up; from pro, stepping down.
        while (gPlayerFile.Mode(pf::DifficultyType, 5).GetNumber() < difficulty)
            box->StepValue(1);
        while (gPlayerFile.Mode(pf::DifficultyType, 5).GetNumber() > difficulty)
            box->StepValue(-1);
        // Aid 3 is barred only at difficulty 2, while aid 4 stays allowed at all three.
        EXPECT_EQ(allowed(3), difficulty == 2 ? 0u : 1u) << difficulty;
        EXPECT_EQ(allowed(4), 1u) << difficulty;
    }
}

TEST_F(MultiplayerPagesTest, TheVeltoChoiceSetsTheFlagAndHidesTheRealismRows)
{
    // The flag is added before the spin box is initialised, as it decides whether the extra choice
    // is offered.
    screens_->AddFeatureFlag("VELTO");
    auto* master = Place(new O_Gizmomaster(), 0, 100, 0, 100);
    // The spin box finds the settings rows through this master and their names, so the names
    // decide which rows are hidden: the weather row goes and the laps row stays.
    master->SetName("GIZMOMASTER_MP_SETTINGS");
    auto* weather = new Label();
    weather->SetRect(0, 20, 0, 100);
    weather->SetName("SPINBOX_WEATHER_MP");
    master->AddChild(weather, false);
    auto* laps = new Label();
    laps->SetRect(30, 50, 0, 100);
    laps->SetName("SPINBOX_RACE_LAPS_MP");
    master->AddChild(laps, false);
    // The extra choice takes index 0 and moves the difficulties up by one, so it takes two steps
    // down from difficulty 1 to reach it.
    gPlayerFile.Mode(pf::DifficultyType, 5).Set(1);
    auto* box = Place(new Options_SpinboxMPDifficulty(), 60, 80, 0, 100);
    box->Init();
    box->OnPageEnter();
    EXPECT_STREQ(box->GetTextItem(0), "VELTO\x99");
    EXPECT_TRUE(weather->IsVisible());
    box->StepValue(-1); // NOVICE
    box->StepValue(-1); // VELTO
    EXPECT_TRUE(NetComm::GetArcadeFlag());
    // The stored difficulty has no value of its own for this choice and reads 0; the arcade flag
    // is what records it.
    EXPECT_EQ(gPlayerFile.Mode(pf::DifficultyType, 5).GetNumber(), 0);
    EXPECT_FALSE(weather->IsVisible());
    EXPECT_TRUE(laps->IsVisible());
    box->StepValue(1); // NOVICE
    EXPECT_FALSE(NetComm::GetArcadeFlag());
    EXPECT_TRUE(weather->IsVisible());
}

TEST_F(MultiplayerPagesTest, ForcingTheCockpitViewTurnsRealSeatsOn)
{
    gPlayerFile[pf::RealSeatPositions].Set(false);
    auto* box = Place(new Options_SpinboxMPCockpit(), 0, 20, 0, 100);
    box->Init();
    // Building the box changes nothing yet; only the step that switches the forced view on sets
    // the real seats too.
    EXPECT_FALSE(gPlayerFile[pf::RealSeatPositions].Get());
    box->StepValue(1);
    EXPECT_EQ(gPlayerFile[pf::ForceCockpitView].Get(), 1);
    EXPECT_TRUE(gPlayerFile[pf::RealSeatPositions].Get());
}

TEST_F(MultiplayerPagesTest, AClassWithUnderscoresIsOfferedWithoutThemAndSelectedWithAllItsCars)
{
    Classes({{"Open_Wheel", 1}, {"GT_Cup_B", 2}});
    auto* box = Place(new Options_SpinboxMPClass(), 0, 20, 0, 100);
    box->Init();
    ASSERT_EQ(box->GetTextItemCount(), 2);
    // The underscores are dropped from the offered text only. Looking a class up takes its real
    // name, so "GT_Cup_B" is found at 1 and "GTCupB" gives -1.
    EXPECT_STREQ(box->GetTextItem(1), "GTCupB");
    EXPECT_EQ(box->FindClassIndex("GT_Cup_B"), 1);
    EXPECT_EQ(box->FindClassIndex("GTCupB"), -1);
    box->StepValue(1);
    // The update after the step carries the chosen class into the session's selection, so the
    // checks below need both calls.
    box->OnUpdateHook();
    const CarSelection& session = CarClassManager::GetCarSelectionFilter();
    // The class is a single entry in the selection, though it stands for two vehicles.
    ASSERT_EQ(session.CountEntries(), 1);
    EXPECT_EQ(session.GetEntryAt(0)->GetClassName(), "GT_Cup_B");
    EXPECT_EQ(CarClassManager::CountVehicles(session), 2);
}

TEST_F(MultiplayerPagesTest, AJoinedSessionGoesToTheFirstPageItsCarsNeedAndLeavesFromThere)
{
    Classes({{"Solo", 1}, {"Duo", 2}});
    // The pages must exist before the first jump, since the screens are asked for them by name.
    for (const char* name : {"MPJOIN_PAGE_SELECT_CAR_PYLOX", "MPJOIN_PAGE_SELECT_DRIVER_PYLOX", "PAGE_SELECT_CLASS"})
        tarn::test::AddPage(*screens_, layer_, name);
    // The page shown, or the one a fade is going to.
    auto page = [&] {
        Options_Page* pending = screens_->GetPendingPage();
        return std::string(pending ? pending->GetName() : screens_->GetCurrentPageName());
    };
    // Makes the session's allowed cars exactly one class. Without the clear, Solo would be added
    // to Duo's cars and the session would no longer have a single car.
    auto session = [](const char* cls) {
        CarSelection& cars = CarClassManager::GetCarSelectionFilter();
        cars.Clear();
        CarClassManager::FindClass(cls)->AddAllModelsToSelection(cars);
    };

    // A class of two cars: the car page; from the driver page the button goes back.
    session("Duo");
    JoinPages::GoToMultiplayerSelectPage();
    EXPECT_EQ(page(), "MPJOIN_PAGE_SELECT_CAR_PYLOX");
    // The page that was shown before the jump is remembered; here it is the fixture's starting
    // page.
    EXPECT_STREQ(JoinPages::GetRememberedPage(), "PAGE");
    screens_->GoToPage("MPJOIN_PAGE_SELECT_DRIVER_PYLOX", false);
    Options_MPLeaveClientCarSelectButton leave;
    leave.OnReleaseHook();
    EXPECT_EQ(page(), "MPJOIN_PAGE_SELECT_CAR_PYLOX");

    // A class of one car: the driver page; leaving frees every driver slot.
    session("Solo");
    JoinPages::GoToMultiplayerSelectPage();
    EXPECT_EQ(page(), "MPJOIN_PAGE_SELECT_DRIVER_PYLOX");
    // Slot 3 is given a local player so that leaving has something to free. Only the controller is
    // cleared; the slot keeps its id.
    gDynMan.GetSlot(3).GetVehicle().SetController(kControllerLocalPlayer, false);
    leave.OnReleaseHook();
    EXPECT_EQ(gDynMan.GetSlot(3).GetVehicle().GetController(), kControllerNone);
    EXPECT_EQ(gDynMan.GetSlot(3).GetId(), 3);

    // A spectator goes to the driver page whatever the cars.
    session("Duo");
    // Duo would lead to the car page, as shown above, so reaching the driver page here is due to
    // spectating alone.
    NetComm::SetSpectating(true);
    JoinPages::GoToMultiplayerSelectPage();
    EXPECT_EQ(page(), "MPJOIN_PAGE_SELECT_DRIVER_PYLOX");
    // The fixture's own TearDown does not touch this flag, so the test clears it itself.
    NetComm::SetSpectating(false);
}
