// The time-trial tables, the details panel, the status text, the transfer popup and the
// unload button, with ghost files written by the replay writer.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "App/Source/Frame/config.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/timetrial.h"
#include "App/Source/Menu/timetrialfilter.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Replay/GhostManager.h"
#include "App/Source/Replay/ReplayRecording.h"
#include "Framework/SmartFile.h"
#include "NetCommon/online.h"
#include "WidgetTestSupport.h"

namespace {
using namespace tarn;
using KovUtility::SmartFile;

class TimeTrialTablesTest : public widget_test::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        gPlayerFile[pf::TrackFile].Set("GAMEDATA\\Locations\\Ring\\Ring.trk");
        // The folder name ends with a separator, as file names are appended to it directly.
        folder_ = O_TimeTrialTable::TimeAttackFolder();
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override
    {
        // The client is one shared object that remembers a selected entry by pointer. Destroying
        // it here keeps that choice from reaching the next test.
        TimeTrialOnline::DestroyInstance();
        WidgetTest::TearDown();
    }

    // A ghost lap of a track by a driver.
    void Ghost(const std::string& name, const char* driver, int difficulty, float lap, const char* track = "Ring.trk")
    {
        Replay ghost(kReplayKindGhost);
        GhostInfo& info = ghost.GetGhostInfo();
        std::strcpy(info.driver, driver);
        std::strcpy(info.vehicleClass, "GT");
        std::strcpy(info.vehicleDescription, "Vortex v8");
        info.difficulty = difficulty;
        info.lapTime = lap;
        // The details panel test reads these numbers back as text: damage 75 as "75%", weather 2
        // as RAIN, shift mode 0 as OFF, antilock 1 as LOW and throttle control 2 as HIGH.
        info.damageMultiplier = 75;
        info.weather = 2;
        info.shiftMode = 0;
        info.antilockBrakes = 1;
        info.throttleControl = 2;
        ghost.SetTrackName(track);
        // One frame: the header names it, the summary reader needs nothing more.
        ghost.AppendIndexEntry(10.0f, 0, 0);
        SmartFile out;
        // A fatal assertion in a helper only returns from the helper. The calling test runs on,
        // and then fails on its row count as well.
        ASSERT_TRUE(out.OpenWrite((folder_ + name).c_str())) << folder_ + name;
        ASSERT_TRUE(ghost.WriteHeader(out, 10.0f, 11.0f));
        ASSERT_TRUE(out.Close());
    }

    // Caption 3 chooses the table's mode and must be set before Init.
    O_TimeTrialTable* Table(const char* mode, const char* name)
    {
        auto* table = Place(new O_TimeTrialTable(), 100, 300, 0, 400);
        table->SetCaption3(mode);
        table->SetName(name);
        table->Init();
        return table;
    }

    std::string folder_;
};

TEST_F(TimeTrialTablesTest, LocalAndUploadTablesListTheTracksGhostFiles)
{
    Ghost("mine.ta", "Ann", 2, 83.456f);
    // Bob's ghost differs from Ann's in its file name and in a difficulty of 7. The local table
    // lists it and the upload table leaves it out.
    Ghost("Bob - 01_20_000_.ta", "Bob", 7, 80.0f);
    Ghost("other.ta", "Cid", 0, 70.0f, "Other.trk");
    std::filesystem::create_directories(folder_ + "sub");
    // This lap is on the right track, so only its place in a subfolder keeps it out of the tables.
    Ghost("sub/deep.ta", "Dee", 1, 60.0f);

    O_TimeTrialTable* local = Table("TT_TABLE_LOCAL", "TIME_TRIAL_TABLE_LOCAL");
    EXPECT_EQ(local->GetMode(), O_TimeTrialTable::kLocal);
    local->OnPageEnter();
    ASSERT_EQ(local->GetRowCount(), 2);
    // The columns are separated by tabs and the lap time is written as minutes, seconds and
    // thousandths, so 80.0 becomes 01:20.000. Difficulty 7 has no name of its own and gives the
    // fallback word, compared letter for letter.
    EXPECT_STREQ(local->GetRowText(0), "Bob\tGT\tUNKOWN\t01:20.000");
    EXPECT_STREQ(local->GetRowText(1), "Ann\tGT\tPRO\t01:23.456");
    // The row's name carries the ghost's file name, which the visible text does not show.
    EXPECT_STREQ(local->GetRow(1)->GetRowName(), "mine.ta");

    O_TimeTrialTable* upload = Table("TT_TABLE_UPLOAD", "TIMETRIAL_TABLE_UPLOAD");
    upload->OnPageEnter();
    ASSERT_EQ(upload->GetRowCount(), 1);
    EXPECT_STREQ(upload->GetRow(0)->GetRowName(), "mine.ta");
}

TEST_F(TimeTrialTablesTest, TheDetailsPanelShowsTheSelectedLap)
{
    Ghost("mine.ta", "Ann", 2, 83.456f);
    O_TimeTrialTable* local = Table("TT_TABLE_LOCAL", "TIME_TRIAL_TABLE_LOCAL");
    local->OnPageEnter();
    auto* info = Place(new O_TimeTrialInfo(), 400, 500, 0, 600);
    info->SetCaption3("LOCAL");
    info->OnPageEnter();
    info->Update();
    // With no row selected yet, the values are empty strings.
    EXPECT_EQ(info->GetValueText(O_TimeTrialInfo::kWeather), "");
    // SelectRow counts from 1, while GetRow and GetEntry count from 0, so this selects the only
    // ghost.
    local->SelectRow(1, false);
    info->Update();
    // The order is that of the panel's value indexes. The vehicle description is shown in
    // capitals: "Vortex v8" becomes "VORTEX V8".
    const char* expected[] = {"VORTEX V8", "75%", "RAIN", "OFF", "LOW", "HIGH"};
    for (int i = 0; i < O_TimeTrialInfo::kValues; ++i)
        EXPECT_EQ(info->GetValueText(i), expected[i]) << i;
    EXPECT_EQ(info->GetLabelText(O_TimeTrialInfo::kManufacturer), "MANUFACTURER");
    // The bounds start inside out, top below bottom and left beyond right, as an empty area. The
    // test only asks that drawing runs; it does not check the bounds afterwards.
    int32_t t = 768, b = 0, l = 1024, r = 0;
    info->DrawContent(t, b, l, r);

    // ShowEntry takes an entry straight from the caller, with no table involved. Antilock 5 is
    // outside the named levels and shows the fallback word, while gearbox 1 reads ON.
    TimeTrialEntry entry;
    entry.weather = 3;
    entry.antilockBrakes = 5;
    entry.automaticGearbox = 1;
    info->ShowEntry(entry);
    EXPECT_EQ(info->GetValueText(O_TimeTrialInfo::kWeather), "HEAVY RAIN");
    EXPECT_EQ(info->GetValueText(O_TimeTrialInfo::kAntilock), "UNKOWN");
    EXPECT_EQ(info->GetValueText(O_TimeTrialInfo::kGearbox), "ON");
}

TEST_F(TimeTrialTablesTest, ClearingTheEntriesForgetsTheClientsSelection)
{
    O_TimeTrialTable* table = Table("TT_TABLE_DOWNLOAD", "TIMETRIAL_TABLE_DOWNLOAD");
    for (const char* driver : {"Ann", "Bob"}) {
        auto entry = std::make_unique<TimeTrialEntry>();
        entry->driverName = driver;
        // Rows and entries are two parallel lists, so each row needs its entry added in the same
        // order. The table owns the entries from here on.
        table->AddRow(driver);
        table->AddEntry(std::move(entry));
    }
    // Row 2, counted from 1, is entry 1, Bob. The press then makes that entry the client's
    // selection.
    table->SelectRow(2, false);
    table->OnPressHook();
    TimeTrialOnline& online = TimeTrialOnline::Instance();
    ASSERT_NE(online.GetSelectedEntry(), nullptr);
    EXPECT_EQ(online.GetSelectedEntry()->driverName, "Bob");
    // Two entries make 0 and 1 the valid indexes; one past the end and a negative index both give
    // null.
    EXPECT_EQ(table->GetEntry(2), nullptr);
    EXPECT_EQ(table->GetEntry(-1), nullptr);

    // An entry of another list stays chosen when this table clears.
    TimeTrialEntry foreign;
    online.SetSelectedEntry(&foreign);
    // The client's pointer is compared with the table's own entries before it is dropped, so the
    // selection of a foreign entry survives.
    table->ClearEntries();
    EXPECT_EQ(online.GetSelectedEntry(), &foreign);
    table->AddEntry(std::make_unique<TimeTrialEntry>());
    table->AddRow("Cid");
    table->SelectRow(1, false);
    table->OnPressHook();
    // The selected entry belongs to this table and is destroyed with the others, so the client
    // must forget it or be left with a dangling pointer.
    table->ClearAll();
    EXPECT_EQ(online.GetSelectedEntry(), nullptr);
    EXPECT_EQ(table->GetRowCount(), 0);
    EXPECT_EQ(table->GetEntryCount(), 0);
}

TEST_F(TimeTrialTablesTest, F5RefreshesOnlyTheDownloadTableEveryFrameItIsHeld)
{
    O_TimeTrialTable* download = Table("TT_TABLE_DOWNLOAD", "TIMETRIAL_TABLE_DOWNLOAD");
    O_TimeTrialTable* local = Table("TT_TABLE_LOCAL", "TIME_TRIAL_TABLE_LOCAL");
    KeyboardDevice& keyboard = HWInput::GetKeyboard();
    keyboard.present = true;
    for (O_TimeTrialTable* table : {download, local}) {
        table->AddRow("row");
        table->AddEntry(std::make_unique<TimeTrialEntry>());
        table->SetSelectMode(true);
    }
    // The key's state is written straight into the keyboard's status array and stays set across
    // both updates, as for a key held down.
    keyboard.status[O_TimeTrialTable::kRefreshKey] = kKeyEvent;
    // The local table goes first, while the key is certainly still set, so its untouched row is no
    // accident of order.
    local->Update();
    EXPECT_EQ(local->GetRowCount(), 1);
    download->Update();
    EXPECT_EQ(download->GetRowCount(), 0);
    EXPECT_EQ(download->GetEntryCount(), 0);
    // The keyboard state is shared by the whole program, so the key is let go for the tests that
    // follow.
    keyboard.status[O_TimeTrialTable::kRefreshKey] = 0;
}

TEST_F(TimeTrialTablesTest, StatusTextNamesTheStateAndTransfersOpenThePopup)
{
    test::AddPage(*screens_, layer_, "POPUP_TA_LOADING");
    auto* status = Place(new O_TimeTrialStatus(), 10, 30, 0, 400);
    status->Init();
    EXPECT_EQ(status->GetStatusText(), "STATUS: IDLE");
    // State 3 is the idle one.
    EXPECT_EQ(status->GetShownState(), 3);
    status->Update();
    // An idle client must not bring up the popup, so the first page is still current after the
    // update.
    EXPECT_STREQ(screens_->GetCurrentPageName(), "PAGE");
    EXPECT_STREQ(TimeTrialOnline::GetStateText(2), "CONNECTED TO SERVER");
    // A number outside the known states gives an empty string, not null.
    EXPECT_STREQ(TimeTrialOnline::GetStateText(9), "");
}

TEST_F(TimeTrialTablesTest, TheTransferPopupShowsProgressAndItsEnd)
{
    // The cancel gizmo is never handed these widgets. It reaches them by name, so they are placed
    // and named before its Init.
    auto* loading = Place(new Options_Text(1, -1), 10, 30, 0, 400);
    loading->SetName("TALOADING_LOADING_TEXT");
    auto* highscore = Place(new Options_Text(1, -1), 40, 60, 0, 400);
    highscore->SetName("TAUPLOAD_HIGHSCORE_TEXT");
    auto* ok = Place(new Options_MultiLineButton(true), 70, 90, 0, 100);
    ok->SetName("TALOADING_OK_BUTTON");
    auto* cancel = Place(new O_TimeTrialCancel(), 70, 90, 200, 300);
    cancel->Init();
    // Entering the page writes the starting texts and leaves cancel enabled; the first update
    // afterwards finds no transfer running and swaps the two buttons.
    cancel->OnPageEnter();
    // Idle is no download: an upload's popup.
    EXPECT_STREQ(loading->GetCaption1().GetText(), "UPLOADING (0%)");
    EXPECT_STREQ(highscore->GetCaption1().GetText(), "LAP TIME HIGHSCORE POSITION: 0/0");
    EXPECT_FALSE(cancel->IsDisabled());
    // The transfer has ended: complete, OK on, cancel off.
    cancel->OnUpdateHook();
    EXPECT_STREQ(loading->GetCaption1().GetText(), "UPLOAD COMPLETE");
    EXPECT_FALSE(ok->IsDisabled());
    EXPECT_TRUE(cancel->IsDisabled());
}

TEST_F(TimeTrialTablesTest, UnloadIsEnabledOnlyWithSomethingToUnload)
{
    auto* unload = Place(new O_TimeTrialUnload(), 70, 90, 0, 100);
    unload->OnUpdateHook();
    EXPECT_TRUE(unload->IsDisabled());
    GhostManager::SetGhostVisible(0, true);
    GhostManager::SetGhostVisible(1, true);
    // The hook is called directly, so the disabled state from the update above does not hold it
    // back. One release hides both ghosts.
    unload->OnReleaseHook();
    EXPECT_FALSE(GhostManager::IsGhostVisible(0));
    EXPECT_FALSE(GhostManager::IsGhostVisible(1));
}

} // namespace
