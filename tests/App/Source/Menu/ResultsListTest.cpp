// The results lists: which cars are listed and where the player's row goes, the kind by
// session, rebuilding only on a change, the logo column, the pictures of each row and the
// drawing of a row's columns.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/vehiclecontroller.h"
#include "App/Source/Menu/appoptions.h"
#include "App/Source/Menu/resultslists.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "WidgetTestSupport.h"
#include "support/AllocationCounter.h"
#include "support/FontSheet.h"

namespace {
using namespace tarn;

// The team comes from the car's vehicle entry; the cases write it in place.
void SetTeam(Slot& slot, const char* team)
{
    char* field = const_cast<char*>(slot.GetTeam());
    std::snprintf(field, 64, "%s", team);
}

class ResultsListTest : public widget_test::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        gGame.SetSessionType(kSessionRace1);
    }

    Slot& Car(int id, int position, const char* team = "", const char* nation = "")
    {
        Slot& slot = gDynMan.GetSlot(id);
        slot.GetVehicle().SetController(id == player_ ? kControllerLocalPlayer : kControllerComputer, false);
        char name[16];
        std::snprintf(name, sizeof name, "D%d", id);
        std::strncpy(slot.GetDriver(0).name, name, SlotDriverRecord::kNameSize - 1);
        slot.GetRaceStatus().position = position;
        SetTeam(slot, team);
        slot.SetDriverNationality(0, nation);
        return slot;
    }
    void Field(int cars, int playerPosition)
    {
        gDynMan.SetPlayerVehicle(player_);
        gDynMan.DetectLocalPlayer();
        for (int i = 0, position = 1; i < cars; ++i) {
            const bool isPlayer = i == player_;
            Car(i, isPlayer ? playerPosition : (position == playerPosition ? ++position : position));
            if (!isPlayer)
                ++position;
        }
    }
    Options_SelboxResults* List()
    {
        auto* list = Place(new Options_SelboxResults(), 100, 400, 0, 600);
        list->Init();
        // The page's entry lists every car with a vehicle, as the menus do.
        list->OnPageEnter();
        return list;
    }

    int player_ = 0;
};

TEST_F(ResultsListTest, EightRowsAndThePlayerPinnedBelowWhenClassifiedLower)
{
    WriteContentFile("UIData/Menu/Textures/Separator.tga", testing_support::FontSheetTga());
    ::VfsReset();
    ::SetPlatformFileSystemActive(1);
    MenuSurface* separator = screens_->LoadSurface("Separator.tga", false, true, false);
    ASSERT_NE(separator, nullptr);
    set_.AddFrame(0, 10, 0, 10, separator, false, nullptr);
    set_.AddFrame(0, 5, 0, 600, separator, true, nullptr);
    Field(12, 10);
    Options_SelboxResults* list = List();
    list->Fill(true);
    ASSERT_EQ(list->GetRowCount(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(std::string(list->GetRowText(i)).substr(0, 2), std::to_string(i + 1) + "\t");
    Options_ResultEntry* pinned = list->GetPinnedRow();
    ASSERT_NE(pinned, nullptr);
    EXPECT_EQ(std::string(pinned->GetCaption1().GetText()).substr(0, 3), "10\t");
    EXPECT_EQ(pinned->GetTop(), list->GetBottom() + 9);
    EXPECT_EQ(pinned->GetLeft(), list->GetLeft());
    EXPECT_TRUE(pinned->HasPicture(Options_ResultEntry::kSeparator));
    EXPECT_EQ(pinned->GetPicture(Options_ResultEntry::kSeparator).y, -5);
    EXPECT_FALSE(list->GetResultRow(0)->HasPicture(Options_ResultEntry::kSeparator));

    // With the player third: eight rows and nothing pinned.
    gDynMan.GetSlot(0).GetRaceStatus().position = 3;
    for (int i = 1; i < 12; ++i)
        gDynMan.GetSlot(i).GetRaceStatus().position = i < 3 ? i : i + 1;
    list->Fill();
    EXPECT_EQ(list->GetRowCount(), 8);
    EXPECT_EQ(list->GetPinnedRow(), nullptr);
}

TEST_F(ResultsListTest, BeforeThePageIsEnteredARaceListsOnlyCarsWithALap)
{
    Field(3, 1);
    auto* list = Place(new Options_SelboxResults(), 100, 400, 0, 600);
    list->Init();
    gDynMan.GetSlot(1).GetRaceStatus().lapTimes = {61.5f};
    list->Fill();
    ASSERT_EQ(list->GetRowCount(), 1);
    EXPECT_EQ(std::string(list->GetRowText(0)).substr(0, 5), "2\tD1\t");
}

TEST_F(ResultsListTest, KindFollowsTheSessionAndOtherSessionsKeepTheList)
{
    Field(3, 1);
    Options_SelboxResults* list = List();
    struct Case {
        int32_t session;
        int32_t kind;
    };
    for (const Case c : {Case{kSessionQualify, 9}, Case{kSessionRace1, 4}, Case{kSessionRace2, 5},
                         Case{kSessionEventResults, 6}}) {
        gGame.SetSessionType(c.session);
        list->Fill();
        EXPECT_EQ(list->GetKind(), c.kind) << c.session;
        EXPECT_EQ(list->GetRowCount(), 3);
    }
    const std::string shown = list->GetRowText(0);
    for (int32_t session : {kSessionOpenPractice, kSessionPractice1, kSessionPractice2, kSessionWarmup}) {
        gGame.SetSessionType(session);
        gDynMan.GetSlot(2).GetVehicle().SetController(kControllerNone, false);
        list->Fill(true);
        EXPECT_EQ(list->GetKind(), 6);
        EXPECT_EQ(list->GetRowCount(), 3);
        EXPECT_EQ(list->GetRowText(0), shown);
    }
}

TEST_F(ResultsListTest, AnUnchangedFieldKeepsItsRowsAndAChangeRebuildsThem)
{
    Field(4, 2);
    Options_SelboxResults* list = List();
    list->Fill();
    // A mark no rebuilt row carries (a new row may well take the old one's address).
    list->GetRow(0)->SetRowName("kept");
    list->SelectRow(2, false);
    list->Update();
    EXPECT_STREQ(list->GetRow(0)->GetRowName(), "kept");
    EXPECT_EQ(list->GetSelectedIndex(), 1);
    // A car that leaves the field leaves the list.
    gDynMan.GetSlot(3).GetVehicle().SetController(kControllerNone, false);
    list->Update();
    EXPECT_EQ(list->GetRowCount(), 3);
    EXPECT_STRNE(list->GetRow(0)->GetRowName(), "kept");
}

TEST_F(ResultsListTest, PlacesCountWithinTheClassFilter)
{
    Field(4, 1);
    for (int i = 0; i < 4; ++i) {
        gDynMan.GetSlot(i).SetClassId(i % 2 == 0 ? 7 : 8);
        gDynMan.GetSlot(i).GetRaceStatus().classPosition = i / 2 + 1;
    }
    Options_SelboxResults* list = List();
    Options_SelboxRaceGrid::classFilter = 8;
    list->Fill();
    ASSERT_EQ(list->GetRowCount(), 2);
    EXPECT_EQ(std::string(list->GetRowText(0)).substr(0, 7), "1\tD1\t \t");
    EXPECT_EQ(std::string(list->GetRowText(1)).substr(0, 5), "2\tD3\t");
    Options_SelboxRaceGrid::classFilter = 0;
}

TEST_F(ResultsListTest, TheLogoColumnIsInsertedAsTheThirdColumn)
{
    EXPECT_EQ(Options_SelboxResults::InsertLogoColumn("1\tAnn\t1:23.456"), "1\tAnn\t \t1:23.456");
    EXPECT_EQ(Options_SelboxResults::InsertLogoColumn("1\tAnn\t1:23\t5 pts"), "1\tAnn\t \t1:23\t5 pts");
    EXPECT_EQ(Options_SelboxResults::InsertLogoColumn("1\tAnn"), "1\tAnn");
    // A tab in the first place does not count as the first separator.
    EXPECT_EQ(Options_SelboxResults::InsertLogoColumn("\tA\tB"), "\tA\tB");
    // A full row is cut rather than grown past its size.
    const std::string full = "1\t" + std::string(250, 'x') + "\t9";
    const std::string out = Options_SelboxResults::InsertLogoColumn(full);
    EXPECT_EQ(out.size(), static_cast<size_t>(Options_SelboxRaceGrid::kRowSize - 1));
    EXPECT_EQ(out.substr(0, 254), (full.substr(0, 252) + "\t ").substr(0, 254));
}

TEST_F(ResultsListTest, RowsCarryTheTeamLogoAndTheDriversFlag)
{
    const std::string sheet = testing_support::FontSheetTga();
    WriteContentFile("UIData/Menu/Textures/HUD_DriverName_CarLogo_Vortex.tga", sheet);
    WriteContentFile("UIData/Menu/Textures/MenuButton_Medium_FlagIcon_MouseOver_FRA.tga", sheet);
    WriteContentFile("UIData/Menu/Textures/MenuButton_Medium_FlagIcon_MouseOver_Dummy.tga", sheet);
    ::VfsReset();
    ::SetPlatformFileSystemActive(1);
    Field(2, 1);
    Car(0, 1, "Vortex", "FRA");
    Car(1, 2, "", "");
    Options_SelboxResults* list = List();
    list->Fill();
    ASSERT_EQ(list->GetRowCount(), 2);
    const Options_ResultEntry* first = list->GetResultRow(0);
    ASSERT_TRUE(first->HasPicture(Options_ResultEntry::kLogo));
    EXPECT_EQ(first->GetPicture(Options_ResultEntry::kLogo).x, 347);
    EXPECT_EQ(first->GetPicture(Options_ResultEntry::kLogo).y, -5);
    ASSERT_TRUE(first->HasPicture(Options_ResultEntry::kFlag));
    EXPECT_EQ(first->GetPicture(Options_ResultEntry::kFlag).x, 447);
    EXPECT_EQ(first->GetPicture(Options_ResultEntry::kFlag).y, 0);
    EXPECT_LE(first->GetPicture(Options_ResultEntry::kFlag).width, 44);
    EXPECT_LE(first->GetPicture(Options_ResultEntry::kFlag).height, 33);
    // No team, no logo; no nationality, the dummy flag.
    const Options_ResultEntry* second = list->GetResultRow(1);
    EXPECT_FALSE(second->HasPicture(Options_ResultEntry::kLogo));
    EXPECT_TRUE(second->HasPicture(Options_ResultEntry::kFlag));
    EXPECT_EQ(second->GetCarNumber(), std::to_string(gDynMan.GetSlot(1).GetNumber()));
}

TEST_F(ResultsListTest, FlagAndLogoNames)
{
    Slot& slot = Car(5, 1, "Team One", "GER");
    EXPECT_EQ(Options_SelboxResults::FlagImageOf(slot), "MenuButton_Medium_FlagIcon_MouseOver_GER.tga");
    EXPECT_EQ(Options_SelboxResults::LogoImageOf(slot), "HUD_DriverName_CarLogo_Team One.tga");
    SetTeam(slot, "Ulmer & Daughters");
    EXPECT_EQ(Options_SelboxResults::LogoImageOf(slot), "HUD_DriverName_CarLogo_Ulmer & Daughters.tga");
    slot.SetDriverNationality(0, "");
    EXPECT_EQ(Options_SelboxResults::FlagImageOf(slot), "MenuButton_Medium_FlagIcon_MouseOver_Dummy.tga");
    // Names that would leave the picture folder are no picture names.
    SetTeam(slot, "..\\x");
    EXPECT_EQ(Options_SelboxResults::LogoImageOf(slot), "");
    SetTeam(slot, "");
    EXPECT_EQ(Options_SelboxResults::LogoImageOf(slot), "");
}

TEST_F(ResultsListTest, RowColumnsFollowTheLayoutAndFontBytes)
{
    // "10 60c4 300r": the first column from +10 to +60, the second to +296, the third to
    // the row's right edge.
    Options_SelectBoxItem::Column columns[Options_SelectBoxItem::kMaxColumns];
    const int count = Options_SelectBoxItem::ParseColumns("10 60c4 300r", columns, Options_SelectBoxItem::kMaxColumns);
    ASSERT_EQ(count, 3);
    int from = 0, to = 0;
    Options_SelectBoxItem::CellSpan(columns, count, 0, 100, 700, &from, &to);
    EXPECT_EQ(from, 110);
    EXPECT_EQ(to, 160);
    Options_SelectBoxItem::CellSpan(columns, count, 1, 100, 700, &from, &to);
    EXPECT_EQ(from, 160);
    EXPECT_EQ(to, 396);
    EXPECT_EQ(columns[1].alignment, 1);
    Options_SelectBoxItem::CellSpan(columns, count, 2, 100, 700, &from, &to);
    EXPECT_EQ(to, 700);
    EXPECT_EQ(columns[2].alignment, 2);

    // A flag byte takes a font slot only when that slot holds a font.
    Options_ResultEntry row;
    row.SetDrawFont("ROWFONT");
    row.SetFontName(1, "OTHER");
    struct Case {
        int8_t flag;
        const char* font;
    };
    for (const Case c : {Case{-1, "ROWFONT"}, Case{1, "OTHER"}, Case{2, "ROWFONT"}, Case{100, "ROWFONT"}}) {
        row.SetCellFont(0, c.flag);
        EXPECT_STREQ(row.CellFont(0), c.font) << int(c.flag);
    }
}

TEST_F(ResultsListTest, RowsAreFortyTwoHighAndTheListTakesTheKeyboard)
{
    Field(3, 1);
    Options_SelboxResults* list = List();
    list->SetCaption2Text("10 60l8 347 500r12 680r");
    list->OnPageEnter();
    EXPECT_EQ(screens_->GetKeyboardFocus(), list);
    list->Fill();
    list->LayoutRows();
    EXPECT_EQ(list->GetRowHeight(), 42);
    // Every row keeps the list's column layout.
    ASSERT_EQ(list->GetRowCount(), 3);
    for (int i = 0; i < list->GetRowCount(); ++i)
        EXPECT_STREQ(list->GetResultRow(i)->GetCaption2().GetText(), "10 60l8 347 500r12 680r") << i;
    EXPECT_FALSE(list->OnKeys(nullptr, 0));
    // Drawing the list and its rows reads them all.
    int32_t t = 768, b = 0, l = 1024, r = 0;
    list->DrawContent(t, b, l, r);
    list->OnPageLeave();
    EXPECT_EQ(screens_->GetKeyboardFocus(), nullptr);
}

TEST_F(ResultsListTest, ARaceFrameDrawsTheSameRowsAgainWithoutAllocating)
{
    // Twelve cars with the player tenth: eight rows and the pinned one, each with cells
    // longer than a string keeps in place and a layout longer than that too.
    Field(12, 10);
    for (int i = 0; i < 12; ++i)
        gDynMan.GetSlot(i).SetDriverName(0, ("Driver with a long name " + std::to_string(i)).c_str(), false);
    Options_SelboxResults* list = List();
    list->SetCaption2Text("10 60l8 347 500r12 680r");
    list->Fill(true);
    list->LayoutRows();
    ASSERT_EQ(list->GetRowCount(), 8);
    ASSERT_NE(list->GetPinnedRow(), nullptr);
    const auto frame = [&] {
        device_->ClearCalls();
        int32_t t = 768, b = 0, l = 1024, r = 0;
        const long before = testing_support::HeapAllocations();
        list->DrawContent(t, b, l, r);
        const long made = testing_support::HeapAllocations() - before;
        // The device records each call on the heap: a copy of its records costs the same
        // allocations (and one for the copy's own array).
        const long recorded = [&] {
            const long copying = testing_support::HeapAllocations();
            std::vector<testing_support::DeviceCall> copied = device_->Calls();
            return testing_support::HeapAllocations() - copying - 1;
        }();
        return made - recorded;
    };
    // The first drawings lay the texts out and keep them; from then on a frame is drawn
    // from what was kept.
    for (int i = 0; i < 3; ++i)
        frame();
    EXPECT_FALSE(device_->Calls().empty());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(frame(), 0) << "the rows, their cells and their lines allocate nothing of their own";
}

class ResultsFactoryTest : public testing_support::ProgramTest {};

TEST_F(ResultsFactoryTest, MakesTheListsWithTheirKinds)
{
    AppOptions factory;
    struct Case {
        const char* type;
        int32_t kind;
    };
    for (const Case c : {Case{"APP_SELBOX_RACERESULTS", 4}, Case{"APP_SELBOX_WEEKENDRESULTS", 6},
                         Case{"APP_SELBOX_WEEKENDDETAILS", 7}, Case{"APP_SELBOX_POSTRACERESULTS", 8}}) {
        std::unique_ptr<Options_BaseGizmo> made(factory.CreateGizmo(c.type));
        auto* grid = dynamic_cast<Options_SelboxRaceGrid*>(made.get());
        ASSERT_NE(grid, nullptr) << c.type;
        EXPECT_EQ(grid->GetKind(), c.kind);
    }
    EXPECT_EQ(factory.CreateGizmo("APP_SELECTION_RESULTSENTRY"), nullptr);
}

} // namespace
