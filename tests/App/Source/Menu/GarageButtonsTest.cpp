// The garage's buttons over setup folders written here: saving with its overwrite
// question, loading the default, the drops, deleting, the favourite toggle with the
// player's ".gal" file, and the online pages, whose exchange answers at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "App/Source/Frame/config.h"
#include "App/Source/Menu/garagebuttons.h"
#include "App/Source/Menu/garagelists.h"
#include "App/Source/Menu/menutextbuffers.h"
#include "App/Source/Menu/setuplist.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/garage.h"
#include "App/Source/VehicleData/setupfolders.h"
#include "Net/netcomm.h"
#include "WidgetTestSupport.h"
#include "support/MenuScreens.h"

namespace {
using namespace tarn;
namespace fs = std::filesystem;

// Presses, drops and updates the garage buttons and checks the files and shared state they leave
// behind. The buttons take no setup directly: they find the list through gizmosById, the typed
// name in MenuTextBuffers and the current and favourite setups in Garage, so SetUp has to fill all
// of these first. OnUpdateHook works out the caption and whether a button is disabled from the
// selected row, and OnReleaseHook does the work, returning 0 or -1. Most tests begin with
// SaveAndSelect, which puts a real file in the list.
constexpr const char* kDragType = "Garage Setting File";

// Binary mode keeps the bytes as they were written. A file that cannot be opened gives an empty
// string, not an error.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class GarageButtonsTest : public widget_test::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        ASSERT_EQ(gPlayerFile.Create("Driver"), 0);
        // The track description names the folder inside the setup folder that saves go to.
        gPlayerFile[pf::TrackDescription].Set("Eastfield");
        SetupFolderList::Instance().Reset();
        Garage::Instance().Reset();
        // The buttons switch to these pages by name, so they must exist before a button is
        // released.
        for (const char* page : {"GARAGE_SAVE_FILE_OVERWRITE_CONFIRMATION", "GARAGE_LOAD_SUCCESS", "GARAGEONLINEPAGE"})
            test::AddPage(*screens_, layer_, page);
        list_ = Place(new Options_GarageFileList(), 0, 200, 0, 400);
        // The list has to be registered under this id for the buttons to find it. Only then is it
        // filled.
        screens_->gizmosById[garagelists::kSetups] = list_;
        list_->Init();
        list_->Rebuild();
        MenuTextBuffers::Copy(MenuTextBuffers::setupName, MenuTextBuffers::kSetupNameSize, "Fast");
    }
    void TearDown() override
    {
        // Network mode and lobby flags are static, so an online test must not leave them on for
        // the next one.
        NetComm::SetMode(kNetOff);
        NetComm::EditLobbyFlags() = NetComm::LobbyFlags();
        SetupFolderList::Instance().Reset();
        Garage::Instance().Reset();
        WidgetTest::TearDown();
    }

    template <class B>
    B* Button(B* button)
    {
        button->SetPageFade(false); // the page shows at once
        return Place(button, 300, 320, 0, 100);
    }

    // Saves the setup under the typed name and selects its row.
    std::string SaveAndSelect()
    {
        auto* save = Button(new Options_ButtonGarageSaveSetup(0));
        // The expected 0 holds only while no file of that name exists, since a second save would
        // ask first. The save also refreshes the list, which is what lets Select find the new row.
        EXPECT_EQ(save->OnReleaseHook(), 0);
        return Select(Options_ButtonGarageSaveSetup::SavePath(false));
    }

    std::string Select(const std::string& path)
    {
        // Row names are full paths. GetRow counts from 0 but SelectRow from 1, hence the i + 1.
        for (int i = 0; i < list_->GetRowCount(); ++i)
            if (path == list_->GetRow(i)->GetRowName())
                list_->SelectRow(i + 1, false);
        EXPECT_STREQ(list_->GetSelectedName(), path.c_str());
        return path;
    }

    static std::string GalText()
    {
        std::string gal;
        EXPECT_TRUE(Garage::GetAutoLoadFilePath(gal));
        return ReadFile(gal);
    }

    Options_GarageFileList* list_ = nullptr;
};

TEST_F(GarageButtonsTest, SavingWritesIntoTheTrackFolderAndAsksBeforeOverwriting)
{
    // The description ends in a backslash here, and the path must still have just one between
    // folder and file.
    gPlayerFile[pf::TrackDescription].Set("Eastfield\\");
    auto* save = Button(new Options_ButtonGarageSaveSetup(0));
    const std::string path = Options_ButtonGarageSaveSetup::SavePath(false);
    EXPECT_EQ(path, SetupFolderList::Instance().GetCurrentPath() + "\\Eastfield\\Fast.svm");

    Garage::Instance().GetSetup().notes.Assign("first");
    EXPECT_EQ(save->OnReleaseHook(), 0);
    // Garage paths use backslashes and are turned into the system's form before the file system
    // sees them.
    const std::string file = ToSystemPath(path);
    ASSERT_TRUE(fs::exists(file));
    EXPECT_NE(ReadFile(file).find("Notes=\"first\""), std::string::npos);
    EXPECT_STREQ(Garage::Instance().GetCurrentSetupPath(), path.c_str());
    bool listed = false;
    for (int i = 0; i < list_->GetRowCount(); ++i)
        listed = listed || path == list_->GetRow(i)->GetRowName();
    EXPECT_TRUE(listed) << "the saved setup is listed";

    // An existing file: the question, and nothing written.
    Garage::Instance().GetSetup().notes.Assign("second");
    // -1 means that the release stopped at the question. The file must still hold the first notes,
    // and only the confirm button writes the second.
    EXPECT_EQ(save->OnReleaseHook(), -1);
    EXPECT_STREQ(screens_->GetCurrentPageName(), "GARAGE_SAVE_FILE_OVERWRITE_CONFIRMATION");
    EXPECT_NE(ReadFile(file).find("Notes=\"first\""), std::string::npos);
    auto* confirm = Button(new Options_ButtonGarageSaveSetupConfirm(0));
    EXPECT_EQ(confirm->OnReleaseHook(), 0);
    EXPECT_NE(ReadFile(file).find("Notes=\"second\""), std::string::npos);

    // The typed name is a name, never a path; and without one nothing can be saved.
    MenuTextBuffers::Copy(MenuTextBuffers::setupName, MenuTextBuffers::kSetupNameSize, "..\\..\\x.y");
    // Each dot and backslash becomes an underscore: the six characters before x give six, the dot
    // after it one more. No separator is left that could lead out of the track folder.
    EXPECT_EQ(Options_ButtonGarageSaveSetup::SavePath(false),
              SetupFolderList::Instance().GetCurrentPath() + "\\Eastfield\\______x_y.svm");
    MenuTextBuffers::setupName[0] = '\0';
    save->OnUpdateHook();
    EXPECT_TRUE(save->IsDisabled());
    // The release checks the name itself and does not depend on the button having been disabled.
    EXPECT_EQ(save->OnReleaseHook(), -1);
}

TEST_F(GarageButtonsTest, TheDefaultRowAndLoadDefaultGiveTheDefinitionsSetup)
{
    SaveAndSelect();
    auto* loadDefault = Button(new Options_ButtonGarageLoadDefault(0));
    EXPECT_EQ(loadDefault->OnReleaseHook(), 0);
    // An empty path stands for the default setup, which has no file.
    EXPECT_STREQ(Garage::Instance().GetCurrentSetupPath(), "");
    // The notice in force takes the fade away from the next page switch.
    screens_->GoToPage("GARAGE_LOAD_SUCCESS", true);
    EXPECT_FALSE(screens_->IsFading());
    // Going back to the plain page first gives the last check its meaning: loading the default row
    // must not bring up the success page.
    screens_->GoToPage("PAGE", false);

    Select(Options_ButtonGarageSaveSetup::SavePath(false));
    // SelectRow counts from 1, so this is the row that GetRow calls 0.
    list_->SelectRow(1, false); // row 0, the default setup
    auto* load = Button(new Options_ButtonGarageLoadSetup(0));
    load->OnUpdateHook();
    EXPECT_FALSE(load->IsDisabled());
    EXPECT_EQ(load->OnReleaseHook(), 0);
    EXPECT_STREQ(Garage::Instance().GetCurrentSetupPath(), "");
    EXPECT_STRNE(screens_->GetCurrentPageName(), "GARAGE_LOAD_SUCCESS");
}

TEST_F(GarageButtonsTest, DropsOfOtherTypesAreRefusedAndADeleteDropForgetsTheFavourite)
{
    const std::string path = SaveAndSelect();
    auto* load = Button(new Options_ButtonGarageLoadSetup(0));
    auto* toDelete = Button(new Options_ButtonToGarageDeleteSetup(0));
    auto* favourite = Button(new Options_ButtonGarageSetSetupAsDefault(0));
    for (Options_BaseGizmo* button : {static_cast<Options_BaseGizmo*>(load), static_cast<Options_BaseGizmo*>(toDelete),
                                      static_cast<Options_BaseGizmo*>(favourite)}) {
        // The type must match in full: a mere beginning of it is refused, and so is null.
        EXPECT_FALSE(button->CanAcceptDrop("Garage Setting"));
        EXPECT_FALSE(button->CanAcceptDrop(nullptr));
        EXPECT_FALSE(button->AcceptDrop("Replay File", "Fast", 5));
        EXPECT_TRUE(button->CanAcceptDrop(kDragType));
    }
    EXPECT_TRUE(fs::exists(ToSystemPath(path)));

    // The drop names the setup of the open folder, as the folder page drags it.
    EXPECT_FALSE(favourite->AcceptDrop(kDragType, "Fast", 5));
    EXPECT_STREQ(Garage::Instance().GetAutoLoadSetupPath(), path.c_str());
    EXPECT_NE(GalText().find("Fast.svm"), std::string::npos);

    // The size 5 is the four letters of "Fast" and the closing zero. Deleting must also clear the
    // favourite, in memory and on disk, or it would name a file that is gone.
    EXPECT_TRUE(toDelete->AcceptDrop(kDragType, "Fast", 5));
    EXPECT_FALSE(fs::exists(ToSystemPath(path)));
    EXPECT_STREQ(Garage::Instance().GetAutoLoadSetupPath(), "");
    EXPECT_EQ(GalText().find("Fast.svm"), std::string::npos);
    EXPECT_FALSE(toDelete->AcceptDrop(kDragType, "Fast", 5)) << "nothing left to delete";
    // ".." would name the parent folder and not a setup, so it is refused.
    EXPECT_FALSE(toDelete->AcceptDrop(kDragType, "..", 3));
}

TEST_F(GarageButtonsTest, TheFavouriteButtonSetsAndRemovesTheFavourite)
{
    const std::string path = SaveAndSelect();
    auto* favourite = Button(new Options_ButtonGarageSetSetupAsDefault(0));
    favourite->OnUpdateHook();
    EXPECT_FALSE(favourite->IsDisabled());
    EXPECT_STREQ(favourite->GetCaption1().CStr(), "SET AS FAVORITE");

    EXPECT_EQ(favourite->OnReleaseHook(), 0);
    EXPECT_STREQ(Garage::Instance().GetAutoLoadSetupPath(), path.c_str());
    EXPECT_NE(GalText().find("File=\"" + path + "\""), std::string::npos);
    // The lists in memory are emptied before loading, so the entry found afterwards can only come
    // from the ".gal" file.
    Garage::Instance().ResetSessionLists();
    Garage::Instance().LoadAutoLoadEntries();
    ASSERT_EQ(Garage::Instance().GetEntries().GetCount(), 1);
    EXPECT_EQ(std::string(Garage::Instance().GetEntries().GetAt(0)->file.CStr()), path);
    favourite->OnUpdateHook();
    EXPECT_STREQ(favourite->GetCaption1().CStr(), "UNSET AS FAVORITE");

    // The same button works as a toggle: with the favourite selected, a release removes it.
    EXPECT_EQ(favourite->OnReleaseHook(), 0);
    EXPECT_STREQ(Garage::Instance().GetAutoLoadSetupPath(), "");
    Garage::Instance().ResetSessionLists();
    Garage::Instance().LoadAutoLoadEntries();
    EXPECT_EQ(Garage::Instance().GetEntries().GetCount(), 0);
    favourite->OnUpdateHook();
    EXPECT_STREQ(favourite->GetCaption1().CStr(), "SET AS FAVORITE");

    list_->SelectRow(1, false);
    // The default row has no file that could be named as favourite.
    favourite->OnUpdateHook();
    EXPECT_TRUE(favourite->IsDisabled());
}

TEST_F(GarageButtonsTest, TheReleaseDeleteRemovesTheSelectedFileAndItsFavourite)
{
    const std::string path = SaveAndSelect();
    // The favourite is set directly, so this test does not depend on the favourite button.
    Garage::Instance().SetAutoLoadEntry(path.c_str());
    auto* toDelete = Button(new Options_ButtonToGarageDeleteSetup(0));
    toDelete->OnUpdateHook();
    EXPECT_FALSE(toDelete->IsDisabled()) << "the player's own setup";
    auto* remove = Button(new Options_ButtonGarageDeleteSetup(0));
    EXPECT_EQ(remove->OnReleaseHook(), 0);
    EXPECT_FALSE(fs::exists(ToSystemPath(path)));
    EXPECT_STREQ(Garage::Instance().GetAutoLoadSetupPath(), "");
    // The list is refreshed by the delete, and only the default row is left.
    EXPECT_EQ(list_->GetRowCount(), 1);
    list_->SelectRow(1, false);
    toDelete->OnUpdateHook();
    EXPECT_TRUE(toDelete->IsDisabled()) << "the default row";
}

TEST_F(GarageButtonsTest, EnteringIsRefusedToANetworkedPlayerNotReadyToDrive)
{
    auto* enter = Button(new Options_ButtonGarageEnter());
    enter->OnPageEnter();
    EXPECT_FALSE(enter->IsDisabled());
    NetComm::SetMode(kNetPlayerHost);
    NetComm::SetOwnPlayerState(2);
    // The button decides when the page is entered, so each change of mode or state needs another
    // OnPageEnter. When hosting, state 2 is refused and state 3 let in. Without a network the
    // state does not matter.
    enter->OnPageEnter();
    EXPECT_TRUE(enter->IsDisabled());
    NetComm::SetOwnPlayerState(3);
    enter->OnPageEnter();
    EXPECT_FALSE(enter->IsDisabled());
}

TEST_F(GarageButtonsTest, TheOnlinePagesAnswerAtOnce)
{
    auto* remote = Place(new Options_ScrollingSelect(), 0, 100, 500, 700);
    auto* local = Place(new Options_ScrollingSelect(), 100, 200, 500, 700);
    // The online buttons find both lists by id, as the others find the setup list.
    screens_->gizmosById[garagelists::kRemoteSetups] = remote;
    screens_->gizmosById[garagelists::kLocalSetupsOnline] = local;
    remote->Init();
    local->Init();
    local->AddRow("Fast");
    local->SelectRow(1, false);

    // With the argument 1 this button uploads the selected local setup. It returns -1 here, and
    // the remote list is left with a single row of text in place of setups.
    auto* upload = Button(new Options_ButtonGarageSaveSetupConfirm(1));
    EXPECT_EQ(upload->OnReleaseHook(), -1);
    ASSERT_EQ(Rows(*remote).size(), 1u);
    EXPECT_EQ(Rows(*remote)[0], "Reading Folder...");

    // Nothing exists remotely, so the download has nothing to ask about.
    remote->SelectRow(1, false);
    // The selected remote row is that placeholder text. The button is enabled all the same, and
    // its release returns 0 without a question.
    auto* download = Button(new Options_ButtonGarageOnlineDownload());
    download->OnUpdateHook();
    EXPECT_FALSE(download->IsDisabled());
    EXPECT_EQ(download->OnReleaseHook(), 0);

    // Without a lobby connection the exchange button logs in with the garage as target.
    auto* exchange = Button(new Options_ButtonGarageOnlineExchange());
    // This flag alone is enough for the page switch here, and TearDown puts the lobby flags back.
    NetComm::EditLobbyFlags().sessionActive = true;
    EXPECT_EQ(exchange->OnReleaseHook(), 0);
    EXPECT_STREQ(screens_->GetCurrentPageName(), "GARAGEONLINEPAGE");
}

} // namespace
