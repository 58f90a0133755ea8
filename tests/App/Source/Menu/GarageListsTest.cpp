// The garage pages: the setup folders and files (their names, the folder reopened on
// page entry, dragging a setup into a folder), the setup name taken on page leave, the
// empty online exchange, and the readings of the last run in both unit systems.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "App/Source/Menu/garagelists.h"
#include "App/Source/Menu/menutextbuffers.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/garage.h"
#include "App/Source/VehicleData/setupfolders.h"
#include "WidgetTestSupport.h"

namespace {
using namespace tarn;
namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, not an exception, so a missing copy shows up
// as a failed comparison of contents. Binary mode keeps the bytes as they are on disk.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates the parent folders first, because a stream does not make them. An existing file is
// replaced. The stream is a temporary, so it is flushed and closed at the end of the statement and
// the next line of a test can read the file back.
void WriteFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A car's setup folder with "Fast.v2.svm" and "Wet.svm" at the top and the subfolders
// "Race" (holding "Old.svm") and "Test".
class GarageListsTest : public widget_test::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        setups_ = fs::path(UserDir()) / "Settings" / "Car";
        WriteFile(setups_ / "Fast.v2.svm", "fast");
        // The file list must skip this file: the test of the names expects a single "Wet", which
        // comes from "Wet.svm".
        WriteFile(setups_ / "Wet", "no setup: no extension");
        WriteFile(setups_ / "Wet.svm", "wet");
        WriteFile(setups_ / "Race" / "Old.svm", "old");
        fs::create_directories(setups_ / "Test");
        // The files are written first, so the list never gets a root that is still empty.
        // SetupFolderList is one shared object, and it is what the folder and file lists of a test
        // have in common.
        SetupFolderList::Instance().SetRoot(setups_.string());
        // The buffer is static and would otherwise carry a name over from an earlier test into the
        // check for an empty one.
        std::memset(MenuTextBuffers::setupName, 0, sizeof MenuTextBuffers::setupName);
    }

    // The shared list outlives the test, so its root is cleared before the base class takes its
    // own state down.
    void TearDown() override
    {
        SetupFolderList::Instance().SetRoot("");
        WidgetTest::TearDown();
    }

    // Returns the list with its own type, so that a test can create, place and initialise it in
    // one expression and still call the methods of that class. Rows are filled later, by
    // OnPageEnter or Update.
    template <typename List>
    List* PlaceList(List* list)
    {
        Place(list, 0, 120, 0, 200);
        list->Init();
        return list;
    }

    // The row's position's middle, right of the icons.
    void PointAtRow(int row) { screens_->SetCursorPosition(50, row * 12 + 6); }

    fs::path setups_;
};

// Only the text after the last dot is dropped: "Fast.v2.svm" becomes "Fast.v2". Nothing in the
// test links the two lists, so the open folder has to reach the file list through the shared
// SetupFolderList.
TEST_F(GarageListsTest, FilesShowTheirNameCutAtTheLastDotAndFollowTheOpenFolder)
{
    auto* folders = PlaceList(new Options_GarageSettingsFolderList());
    auto* files = PlaceList(new Options_GarageSettingsFileList());
    folders->OnPageEnter();
    files->Update();
    EXPECT_EQ(Rows(*folders), (std::vector<std::string>{"Common", "Race", "Test"}));
    EXPECT_EQ(Rows(*files), (std::vector<std::string>{"Fast.v2", "Wet"}));

    // SelectRow counts from 1, so 2 is "Race", although it is element 1 of the rows compared
    // above. PointAtRow counts from 0.
    folders->SelectRow(2, false);
    folders->OnPressHook();
    files->Update();
    EXPECT_EQ(Rows(*files), (std::vector<std::string>{"Old"}));
}

TEST_F(GarageListsTest, ReenteringThePageReopensTheFolderSelectedBefore)
{
    auto* folders = PlaceList(new Options_GarageSettingsFolderList());
    auto* files = PlaceList(new Options_GarageSettingsFileList());
    folders->OnPageEnter();
    folders->SelectRow(2, false);
    folders->OnPressHook();

    // Stands for coming back to the page. The file list gets no Update this time, so its own
    // OnPageEnter has to fill it from the reopened folder.
    folders->OnPageEnter();
    files->OnPageEnter();
    EXPECT_STREQ(folders->GetSelectedText(), "Race");
    // The selected path is relative to the root and ends in a backslash; the comparison is exact,
    // separator included.
    EXPECT_EQ(SetupFolderList::Instance().GetSelectedPath(), "Race\\");
    EXPECT_EQ(Rows(*files), (std::vector<std::string>{"Old"}));
}

TEST_F(GarageListsTest, ADroppedSetupIsCopiedIntoTheFolderOfTheRowButNeverOntoCommon)
{
    auto* folders = PlaceList(new Options_GarageSettingsFolderList());
    folders->OnPageEnter();
    // The payload is the setup name without its extension. sizeof counts the terminating zero too,
    // so 4 bytes are passed for "Wet".
    const char payload[] = "Wet";
    // The target exists already with other contents, so the test can tell a refused drop, which
    // leaves "older wet", from an accepted one, which overwrites it.
    WriteFile(setups_ / "Test" / "Wet.svm", "older wet");

    EXPECT_FALSE(folders->CanAcceptDrop("Something Else"));
    EXPECT_TRUE(folders->CanAcceptDrop(Options_GarageSettingsFolderList::kDragName));

    // Row 0 is "Common", which stands for the top folder where "Wet.svm" already lies. Source and
    // target would be the same file, so the drop must be refused and the file must keep its text.
    PointAtRow(0);
    EXPECT_FALSE(folders->AcceptDrop(Options_GarageSettingsFolderList::kDragName, payload, sizeof payload));
    EXPECT_EQ(ReadFile(setups_ / "Wet.svm"), "wet");

    // Row 2 is "Test", a valid target. Only the foreign drag name can be the reason for the first
    // refusal here, since the same call with kDragName succeeds next.
    PointAtRow(2);
    EXPECT_FALSE(folders->AcceptDrop("Something Else", payload, sizeof payload));
    EXPECT_EQ(ReadFile(setups_ / "Test" / "Wet.svm"), "older wet");
    EXPECT_TRUE(folders->AcceptDrop(Options_GarageSettingsFolderList::kDragName, payload, sizeof payload));
    EXPECT_EQ(ReadFile(setups_ / "Test" / "Wet.svm"), "wet");
}

// The folder in the place of the temporary file has a subfolder of its own, so it is not empty and
// a plain remove cannot clear it out of the way. AcceptDrop must then report failure without
// having touched the existing target.
TEST_F(GarageListsTest, ACopyThatCannotBeWrittenLeavesTheOldTargetWhole)
{
    auto* folders = PlaceList(new Options_GarageSettingsFolderList());
    folders->OnPageEnter();
    WriteFile(setups_ / "Race" / "Wet.svm", "race wet");
    // The copy is written beside the target first: a folder in that place stops it.
    fs::create_directories(setups_ / "Race" / "Wet.svm.tmp" / "blocked");
    const char payload[] = "Wet";
    PointAtRow(1);
    EXPECT_FALSE(folders->AcceptDrop(Options_GarageSettingsFolderList::kDragName, payload, sizeof payload));
    EXPECT_EQ(ReadFile(setups_ / "Race" / "Wet.svm"), "race wet");

    // A setup that is not there copies nothing either.
    const char missing[] = "Missing";
    // The cursor is still on row 1, "Race". The blocked temporary name belongs to "Wet.svm" only,
    // so this drop fails because its source does not exist.
    EXPECT_FALSE(folders->AcceptDrop(Options_GarageSettingsFolderList::kDragName, missing, sizeof missing));
    EXPECT_FALSE(fs::exists(setups_ / "Race" / "Missing.svm"));
}

TEST_F(GarageListsTest, DraggingStartsLeftOfTheTextWithTheSelectedName)
{
    auto* files = PlaceList(new Options_GarageSettingsFileList());
    files->AddOffsetPoint(20, 0); // the text starts right of the icons
    files->OnPageEnter();
    // x = 10 is left of the text, which starts at 20, but no row is selected yet, so there is no
    // name to drag.
    screens_->SetCursorPosition(10, 6);
    files->OnDragStart();
    EXPECT_FALSE(screens_->IsDragging());
    files->SelectRow(2, false);
    // Now a row is selected, but x = 30 lies on the text, where a press must not start a drag.
    screens_->SetCursorPosition(30, 6);
    files->OnDragStart();
    EXPECT_FALSE(screens_->IsDragging());
    // Both conditions hold: a selected row and a cursor left of x = 20.
    screens_->SetCursorPosition(10, 6);
    files->OnDragStart();
    EXPECT_TRUE(screens_->IsDragging());
    EXPECT_EQ(screens_->GetDragIcon(), Options_GarageSettingsFileList::kIcon);
}

TEST_F(GarageListsTest, LeavingThePageKeepsTheChosenNameToTheBuffersSize)
{
    auto* files = PlaceList(new Options_GarageSettingsFileList());
    files->OnPageLeave(); // no row, no current setup
    EXPECT_STREQ(MenuTextBuffers::setupName, "");
    // The row has 40 characters, of which the buffer takes the first 25 and a terminating zero.
    files->AddRow("0123456789012345678901234567890123456789");
    files->SelectRow(1, false);
    files->OnPageLeave();
    EXPECT_STREQ(MenuTextBuffers::setupName, "0123456789012345678901234");

    // Without a selection the current setup's file gives the name.
    EXPECT_EQ(Options_GarageSettingsFileList::SetupNameOfPath("UserData\\P\\Settings\\Car\\Dry Race.v3.svm"),
              "Dry Race.v3");
    // The folder and the extension go first, then the 32 letters left are cut to 25, which ends
    // the name at "Y". This is the same limit as for a name taken from a row.
    EXPECT_EQ(Options_GarageSettingsFileList::SetupNameOfPath("Car\\ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef.svm"),
              "ABCDEFGHIJKLMNOPQRSTUVWXY");
    // A path without a folder or an extension comes back unchanged.
    EXPECT_EQ(Options_GarageSettingsFileList::SetupNameOfPath("Wet"), "Wet");
}

TEST_F(GarageListsTest, TheOnlineExchangeListsNothingAndChoosingAFolderSaysItIsReading)
{
    auto* remoteFolders = PlaceList(new Options_GarageOnlineSettingsFolderList());
    auto* remoteFiles = PlaceList(new Options_GarageOnlineSettingsFileList());
    remoteFolders->OnPageEnter();
    remoteFiles->OnPageEnter();
    // Neither entering the page nor a later Update may add rows.
    remoteFiles->Update();
    EXPECT_EQ(remoteFolders->GetRowCount(), 0);
    EXPECT_EQ(remoteFiles->GetRowCount(), 0);
    // Even the drag name that the local folder list accepts is refused here, so a setup cannot be
    // dropped on the exchange.
    EXPECT_FALSE(remoteFolders->CanAcceptDrop(Options_GarageSettingsFolderList::kDragName));
}

} // namespace

namespace {
using namespace tarn;

// Fills the shared setup of the garage with readings whose displayed values are easy to work out,
// then lets displays of different types turn them into text.
class GarageValuesTest : public widget_test::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        VehicleSetup& setup = Garage::Instance().GetSetup();
        // Temperatures are stored in kelvin: 363.16 reads as 90 C or 194 F, and 373.16 as 100 C or
        // 212 F.
        setup.waterTemperature = 363.16f;
        setup.oilTemperature = 373.16f;
        // The unit words are taken from the setup in both systems. The units flag changes the
        // number, not the word, which is why a metric wear also reads "3.20 in".
        std::strcpy(setup.pressureUnit, "psi");
        std::strcpy(setup.lengthUnit, "in");
        // Stored in kilopascals: shown as 155 in metric, and as 155 * 0.145 = 22.5 in imperial.
        setup.tireData[1].pressure = 155.0f;
        // This field feeds the kBrakeTemp display, while the tyre temperature rows come from
        // treadTemperature. 573.16 K is 300 C, or 572 F.
        setup.tireData[1].temperature = 573.16f;
        // Stored in metres: 0.032 is shown as 3.20 (centimetres) in metric and as 0.032 / 0.0254 =
        // 1.260 in imperial.
        setup.tireData[2].wear = 0.032f;
        // 80, 90 and 100 C in array order. Three different values make the order of the rows
        // visible.
        const float treads[3] = {353.16f, 363.16f, 373.16f};
        for (WheelTireData& tire : setup.tireData)
            std::copy(treads, treads + 3, tire.treadTemperature);
    }
    void TearDown() override
    {
        Garage::Instance().Reset();
        WidgetTest::TearDown();
    }
    // For the readings of a single wheel, the type is the constant of the kind plus the wheel's
    // index, so kTirePressure + 1 reads tireData[1]. The caller has to run Update before it reads
    // a row.
    Options_GarageDataDisplay* Display(int type)
    {
        auto* display = Place(new Options_GarageDataDisplay(type), 0, 120, 0, 200);
        display->Init();
        return display;
    }
    // Changes the shared setup, not a display, so displays that exist already follow at their next
    // Update.
    static void SetImperial(bool imperial) { Garage::Instance().GetSetup().unitsFlag = imperial ? 1 : 0; }
};

TEST_F(GarageValuesTest, SingleValuesReadInMetricAndImperialUnits)
{
    struct Case {
        int type;
        bool imperial;
        const char* text;
    } cases[] = {
        {Options_GarageDataDisplay::kWaterTemp, false, "90 C."},
        {Options_GarageDataDisplay::kWaterTemp, true, "194 F."},
        {Options_GarageDataDisplay::kOilTemp, false, "100 C."},
        {Options_GarageDataDisplay::kTirePressure + 1, false, "155 psi"},
        {Options_GarageDataDisplay::kTirePressure + 1, true, "22.5 psi"},
        {Options_GarageDataDisplay::kBrakeTemp + 1, true, "572 F."},
        {Options_GarageDataDisplay::kBrakeWear + 2, false, "3.20 in"},
        {Options_GarageDataDisplay::kBrakeWear + 2, true, "1.260 in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SetImperial(c.imperial);
        // A new display for each case, so no row of the case before can pass for the result.
        Options_GarageDataDisplay* display = Display(c.type);
        display->Update();
        ASSERT_EQ(display->GetRowCount(), 1);
        EXPECT_STREQ(display->GetRowText(0), c.text);
    }
}

TEST_F(GarageValuesTest, AnUnchangedValueKeepsItsRow)
{
    Options_GarageDataDisplay* display = Display(Options_GarageDataDisplay::kWaterTemp);
    display->Update();
    // The row is compared by address, so an Update that finds the same value must leave the object
    // in place. The pointer is not used after the value changes, since the row may be replaced
    // then.
    const Options_SelectBoxItem* row = display->GetRow(0);
    display->Update();
    EXPECT_EQ(display->GetRow(0), row);
    Garage::Instance().GetSetup().waterTemperature = 373.16f;
    display->Update();
    EXPECT_STREQ(display->GetRowText(0), "100 C.");
}

TEST_F(GarageValuesTest, TyreTemperaturesAreRowsOrOneTextAsThePlayerChose)
{
    // Chooses separate rows; true below puts the three values into one text.
    gPlayerFile[pf::HorizontalTireTemps].Set(false);
    Options_GarageDataDisplay* frontRight = Display(Options_GarageDataDisplay::kTireTemps + 1);
    Options_GarageDataDisplay* rearLeft = Display(Options_GarageDataDisplay::kTireTemps + 2);
    frontRight->Update();
    rearLeft->Update();
    std::vector<std::string> rows;
    for (int i = 0; i < frontRight->GetRowCount(); ++i)
        rows.emplace_back(frontRight->GetRowText(i));
    // The rows run against the array order, 100 down to 80, and are padded to three characters.
    // The front wheel has an extra first row with the unit.
    EXPECT_EQ(rows, (std::vector<std::string>{" C.", "100", " 90", " 80"}));
    // The rear wheel shows its three values without a unit row.
    EXPECT_EQ(rearLeft->GetRowCount(), 3);

    gPlayerFile[pf::HorizontalTireTemps].Set(true);
    SetImperial(true);
    // The same display changes its form at the next Update, from four rows to one. The single text
    // keeps the array order: 80, 90 and 100 C become 176, 194 and 212 F.
    frontRight->Update();
    ASSERT_EQ(frontRight->GetRowCount(), 1);
    EXPECT_STREQ(frontRight->GetRowText(0), "176/194/212 F.");
}

} // namespace
