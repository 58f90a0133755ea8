// The garage's setup list over a shipped and a user setup root written here: which rows
// it shows and in which order, its filters, the selection kept by position, which rows the
// player may change, the notes box and the two filter lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "App/Source/Menu/setuplist.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/garage.h"
#include "App/Source/VehicleData/setupfolders.h"
#include "Framework/ConfigTree.h"
#include "WidgetTestSupport.h"

namespace {
using namespace tarn;
namespace fs = std::filesystem;

// Tests of the garage's setup list run against real files in temporary shipped and user roots.
// Each test writes small .svm files or game data, places the widgets, and compares their rows as
// tab-joined text. The fixture registers two tracks in the game database, so folder names turn
// into short track names. Widgets are entered in the screens' id table, through which a filter or
// a press on one reaches another. Files must be written before the Rebuild or filter call that is
// to show them.
void WriteFile(const fs::path& path, const std::string& text)
{
    // An ofstream creates no directories, so the parent must exist before the file is opened.
    fs::create_directories(path.parent_path());
    // Binary mode keeps the \n endings unchanged on every platform, and the temporary stream
    // closes at the end of the statement, so the file is complete when the call returns.
    std::ofstream(path, std::ios::binary) << text;
}

// Notes and CreatedBy come before Car because the header reader stops at the first Car line; after
// it they would be ignored.
std::string Header(const std::string& by, const std::string& car, const std::string& notes = "")
{
    return "[GENERAL]\nNotes=\"" + notes + "\"\nCreatedBy=\"" + by + "\"\nCar=\"" + car + "\"\nSymmetric=1\n";
}

class SetupListTest : public widget_test::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        // The folder list is a singleton that outlives a test, so it is reset here and in TearDown
        // to keep one test's folders out of the next.
        SetupFolderList::Instance().Reset();
        gGarageSelectionChanged = 0;
        ConfigNode* races = gGameDatabase.AddNode("SeasonRaces", "", "test", nullptr);
        // The inner AddNode runs first and returns the track's node, which becomes the parent of
        // TrackNameShort: folder Ringway shows as "Ring".
        gGameDatabase.AddNode("TrackNameShort", "Ring", "test", gGameDatabase.AddNode("Ringway", "", "test", races));
        gGameDatabase.AddNode("TrackNameShort", "Hill", "test", gGameDatabase.AddNode("Hillrun", "", "test", races));
        shipped_ = fs::path(ContentDir()) / "UserData" / "CarSetups";
        user_ = fs::path(UserDir()) / "UserData" / "CarSetups";
    }
    void TearDown() override
    {
        SetupFolderList::Instance().Reset();
        WidgetTest::TearDown();
    }

    Options_GarageFileList* List()
    {
        auto* list = Place(new Options_GarageFileList(), 0, 200, 0, 400);
        screens_->gizmosById[Options_GarageFileList::kUniqueId] = list;
        list->Init();
        return list;
    }

    fs::path shipped_;
    fs::path user_;
};

TEST_F(SetupListTest, ReadSetupHeaderTakesTheQuotedValuesAndStopsAtTheCar)
{
    const fs::path file = fs::path(UserDir()) / "a.svm";
    WriteFile(file, "Notes=\"wet, soft\"\nCreatedBy=\"Dee\"\nCar=\"Vexa GT\"\nCar=\"Other\"\nNotes=\"late\"\n");
    // The "x" seeds show that each output is really written, not just left alone.
    std::string by = "x", car = "x", notes = "x";
    ASSERT_TRUE(ReadSetupHeader(file.string().c_str(), &by, &car, &notes));
    EXPECT_EQ(by, "Dee");
    EXPECT_EQ(car, "Vexa GT");
    EXPECT_EQ(notes, "wet, soft");
    // Callers may pass null for values they don't want.
    EXPECT_TRUE(ReadSetupHeader(file.string().c_str(), nullptr, &car, nullptr));
    // A missing file returns false and also empties the outputs, which still held "Dee" and the
    // rest.
    EXPECT_FALSE(ReadSetupHeader((fs::path(UserDir()) / "none.svm").string().c_str(), &by, &car, &notes));
    EXPECT_EQ(by, "");
    EXPECT_EQ(car, "");
    EXPECT_EQ(notes, "");
}

TEST_F(SetupListTest, RowsComeFromTheFirstTrackFolderOfEachRootInOrder)
{
    WriteFile(shipped_ / "Hillrun" / "base.svm", Header("Maker", "Vexa GT"));
    // Without a track filter this file stays out of the list: only Hillrun, the first folder of
    // the shipped root, is shown.
    WriteFile(shipped_ / "Ringway" / "ring.svm", Header("Maker", "Vexa GT"));
    WriteFile(user_ / "Mystery" / "mine.svm", Header("Dee", "VEXA gt", "my notes"));
    auto* list = List();
    list->Rebuild();
    std::vector<std::string> rows = Rows(*list);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "!\tDEFAULT SETUP\t-\t-\t");
    EXPECT_EQ(rows[1], "!\tbase\tHill\tMaker\tVexa GT");
    EXPECT_EQ(rows[2], "\tmine\tOTHER\tDee\tVEXA gt");
    // The folder without a SeasonRaces entry shows "OTHER".
    EXPECT_STREQ(list->GetRow(0)->GetRowName(), "");
    EXPECT_STREQ(list->GetRow(1)->GetRowName(), "UserData\\Carsetups\\Hillrun\\base.svm");
    // Loaded: the default row (no current setup path); the others grey.
    EXPECT_EQ(list->GetRow(0)->GetCellFont(1), 1);
    // Cell 0 uses font 0, the favourite font that draws the "!" mark; in cell 1, font 1 marks the
    // loaded setup and 2 a grey one.
    EXPECT_EQ(list->GetRow(1)->GetCellFont(0), 0);
    EXPECT_EQ(list->GetRow(1)->GetCellFont(1), 2);
    EXPECT_STREQ(list->GetRow(1)->GetFontName(0), Options_GarageFileList::kFavouriteFont);

    // The car filter ignores case; the track filter picks the
    // first matching folder of each root.
    list->SetCarFilter("vexa GT");
    EXPECT_EQ(Rows(*list), (std::vector<std::string>{"!\tDEFAULT SETUP\t-\t-\t", "!\tbase\tHill\tMaker\tVexa GT",
                                                     "\tmine\tOTHER\tDee\tVEXA gt"}));
    // The user root has no matching folder, so its row disappears; the car filter set above still
    // applies.
    list->SetTrackFilter("ring");
    EXPECT_EQ(Rows(*list), (std::vector<std::string>{"!\tDEFAULT SETUP\t-\t-\t", "!\tring\tRing\tMaker\tVexa GT"}));
    // The default row belongs to no folder and remains when nothing matches.
    list->SetTrackFilter("Nowhere");
    EXPECT_EQ(Rows(*list).size(), 1u);
}

TEST_F(SetupListTest, SelectionFollowsThePositionAndOnlyUserRowsCanBeEdited)
{
    WriteFile(shipped_ / "Ringway" / "ring.svm", Header("Maker", "Vexa GT"));
    WriteFile(user_ / "Ringway" / "a.svm", Header("Dee", "Vexa GT", "first notes"));
    WriteFile(user_ / "Ringway" / "b.svm", Header("Dee", "Vexa GT"));
    auto* list = List();
    auto* notes = Place(new Options_GarageNotesDisplay(), 210, 300, 0, 400);
    screens_->gizmosById[Options_GarageNotesDisplay::kUniqueId] = notes;
    notes->Init();
    list->Rebuild();
    ASSERT_EQ(list->GetRowCount(), 4);
    EXPECT_FALSE(list->CanEditSelection()); // nothing selected
    const struct {
        int position;
        bool editable;
    } cases[] = {{1, false}, {2, false}, {3, true}, {4, true}};
    for (const auto& c : cases) {
        list->SelectRow(c.position, false);
        EXPECT_EQ(list->CanEditSelection(), c.editable) << c.position;
    }

    list->SelectRow(1, false);
    list->OnPressHook();
    EXPECT_EQ(Rows(*notes), (std::vector<std::string>{"DEFAULT SETUP"}));
    // Only the press counts as a change; the SelectRow calls before it left the counter at 0.
    EXPECT_EQ(gGarageSelectionChanged, 1);
    list->SelectRow(3, false);
    list->OnPressHook();
    EXPECT_EQ(Rows(*notes), (std::vector<std::string>{"first notes"}));

    // The last row is deleted: the rebuild selects the row now at that position, and
    // nothing once the position is gone.
    list->SelectRow(4, false);
    fs::remove(user_ / "Ringway" / "b.svm");
    list->Rebuild();
    // Three rows remain, so position 4 no longer exists.
    EXPECT_EQ(list->GetSelectedIndex(), -1);
    list->SelectRow(3, false);
    WriteFile(user_ / "Ringway" / "0first.svm", Header("Dee", "Vexa GT"));
    list->Rebuild();
    // The index counts from 0, so position 3 is index 2. "0first" sorts before "a" and takes over
    // its place.
    EXPECT_EQ(list->GetSelectedIndex(), 2);
    EXPECT_STREQ(list->GetSelectedText(), "\t0first\tRing\tDee\tVexa GT");
}

TEST_F(SetupListTest, TheCarFilterListsModelsByBytesAfterShowAll)
{
    ConfigNode* top = gGameDatabase.AddNode("SpecialClassesNew", "", "test", nullptr);
    gGameDatabase.AddNode("ID", "1", "test", gGameDatabase.AddNode("GT", "GT shown", "test", top));
    // Alpha appears twice to show that two cars of one model give a single filter row.
    const char* models[] = {"zeta", "Alpha", "beta", "Zed", "Alpha"};
    int number = 1;
    for (const char* model : models) {
        WriteContentFile("GameData/Teams/T/C" + std::to_string(number) + ".car",
                         "Number=\"" + std::to_string(number) + "\"\nClasses=\"GT\"\nModel=\"" + model +
                             "\"\nModelID=" + std::to_string(number) + "\n");
        ++number;
    }
    SetPlatformFileSystemActive(1);
    ASSERT_EQ(RaceSetup::LoadVehicleList(), 5);
    ASSERT_EQ(CarClassManager::Load(), 0);
    auto* list = List();
    auto* cars = Place(new Options_GarageCarFilter(), 210, 300, 0, 400);
    cars->Init();
    cars->OnPageEnter();
    // Byte order puts capitals first, so "Zed" precedes "beta".
    EXPECT_EQ(Rows(*cars), (std::vector<std::string>{"SHOW ALL", "Alpha", "Zed", "beta", "zeta"}));
    cars->SelectRow(4, false);
    EXPECT_EQ(list->GetCarFilter(), "beta");
    cars->SelectRow(1, false);
    // SHOW ALL is stored as an empty filter, not as its label.
    EXPECT_EQ(list->GetCarFilter(), "");
    CarClassManager::Reset();
}

} // namespace
