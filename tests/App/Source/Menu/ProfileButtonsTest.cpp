// The profile and control-set buttons over profile folders and control sets made here:
// adding a profile (replacing the one the program made), the name check, deleting with
// the rows that name no profile folder, and deleting, renaming and creating control sets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "App/Source/Frame/config.h"
#include "App/Source/Input/ControlSet.h"
#include "App/Source/Input/ControlSetManager.h"
#include "App/Source/Menu/controllists.h"
#include "App/Source/Menu/menutextbuffers.h"
#include "App/Source/Menu/profilebuttons.h"
#include "App/Source/Menu/profileitems.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "WidgetTestSupport.h"
#include "support/MenuScreens.h"

namespace {
using namespace tarn;
namespace fs = std::filesystem;

// Presses the buttons by calling their hooks, with the typed names written straight into the
// shared menu text buffers. The buttons act on the selected row of a list gizmo, and the tests
// check the outcome in the folders on disk, the player file and the page shown. Return values
// alone are not enough, since some hooks give the same value for a success and a refusal.
class ProfileButtonsTest : public widget_test::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        // The buttons change to these pages by name, so each has to exist on the test screens
        // before a test can read it back as the current page.
        for (const char* page : {"PROFILE EXISTS PAGE", "POPUP_ADDPROFILE_FORCED", "POPUP_CANT_DELETE_CONTROLSET",
                                 "POPUP_CANT_OVERWRITE_CONTROLSET", "POPUP_CANT_RENAME_CONTROLSET",
                                 "CONTROLSET OVERWRITE CONFIRM", "POPUP_NEW_CONTROLSET_CONFIRM"})
            test::AddPage(*screens_, layer_, page);
        // This flag is a global that outlives a test, and a leftover 1 would let a rename replace
        // a set without asking.
        gControlSetOverwriteConfirmed = 0;
    }

    // The list is entered in gizmosById by hand, so that it can be reached under its id as on the
    // real screens. Init comes after the profiles were made, because it fills the rows from the
    // folders.
    Options_ProfileList* ProfileListGizmo()
    {
        auto* list = Place(new Options_ProfileList(), 0, 120, 0, 200);
        screens_->gizmosById[kProfileListId] = list;
        list->Init();
        return list;
    }

    static fs::path ProfileFolder(const std::string& name) { return fs::path(gConfig.GetUserPath(0)) / name; }

    template <class B>
    B* Button(B* button)
    {
        button->SetPageFade(false); // the page shows at once
        return Place(button, 300, 320, 0, 100);
    }

    static void TypeProfileName(const char* name)
    {
        MenuTextBuffers::Copy(MenuTextBuffers::newProfileName, sizeof MenuTextBuffers::newProfileName, name);
    }
};

TEST_F(ProfileButtonsTest, AddingAProfileReplacesTheOneTheProgramMade)
{
    // With no profile present, choosing one makes "Player1" and sets createdRemoveFirstProfile.
    // While that flag is set, the name counts as free although its folder exists, and the
    // comparison ignores case.
    ASSERT_EQ(gPlayerFile.ChooseProfile(), 0);
    ASSERT_TRUE(fs::exists(ProfileFolder("Player1")));
    ASSERT_TRUE(gPlayerFile.createdRemoveFirstProfile);
    auto* list = ProfileListGizmo();
    EXPECT_TRUE(list->IsNameFree("player1")) << "the made profile's name is free";

    auto* add = Button(new Options_AddProfileButton());
    // The trailing blank is dropped, so the stored name is "Player1". Adding it clears the flag,
    // and from then on this profile counts as the player's own, which is why its folder survives
    // the next addition.
    TypeProfileName("Player1 ");
    EXPECT_EQ(add->OnPressHook(), 0);
    EXPECT_FALSE(gPlayerFile.createdRemoveFirstProfile);
    EXPECT_EQ(gPlayerFile.GetProfileName(), "Player1");
    EXPECT_STREQ(list->GetSelectedText(), "Player1");

    // Dots and separators become '_', and the list selects the stored name.
    TypeProfileName("Ann.B\\x");
    EXPECT_EQ(add->OnPressHook(), 0);
    EXPECT_TRUE(fs::exists(ProfileFolder("Ann_B_x")));
    EXPECT_EQ(gPlayerFile.GetProfileName(), "Ann_B_x");
    EXPECT_STREQ(list->GetSelectedText(), "Ann_B_x");
    EXPECT_TRUE(fs::exists(ProfileFolder("Player1"))) << "a profile the player made stays";

    // A taken name in another case: the page says so and the press fails.
    TypeProfileName("ANN_b_X");
    EXPECT_EQ(add->OnPressHook(), -1);
    EXPECT_STREQ(screens_->GetCurrentPageName(), "PROFILE EXISTS PAGE");

    EXPECT_FALSE(list->IsNameFree(nullptr));
    EXPECT_FALSE(list->IsNameFree(""));
    TypeProfileName("");
    add->OnUpdateHook();
    EXPECT_TRUE(add->IsDisabled());
}

TEST_F(ProfileButtonsTest, AnEmptyListHasEveryNameFree)
{
    auto* list = ProfileListGizmo();
    EXPECT_EQ(list->GetRowCount(), 0);
    EXPECT_TRUE(list->IsNameFree("Anyone"));
}

TEST_F(ProfileButtonsTest, DeletingTakesOnlyAProfileFolderAndAsksForANewOneWhenNoneIsLeft)
{
    ASSERT_EQ(gPlayerFile.Create("Solo"), 0);
    ASSERT_EQ(gPlayerFile.Load("Solo"), 0);
    // This file stands beside the profile folders and shows whether a bad row made the button
    // remove the user folder itself, as "" or "." would if simply joined to the path.
    std::ofstream(fs::path(gConfig.GetUserPath(0)) / "keep.txt") << "x";
    auto* list = ProfileListGizmo();
    auto* remove = Button(new Options_DeleteProfileButton());

    // Rows that would name the profile folder itself or a folder outside it.
    for (const char* row : {"..", "", "a/b", ".", "c:d"}) {
        list->ClearRows();
        list->AddRow(row);
        list->SelectRow(1, false);
        // The hook returns -1 here and also after the real deletion below, so only the folder, the
        // file and the page tell the two apart.
        EXPECT_EQ(remove->OnReleaseHook(), -1) << row;
        EXPECT_TRUE(fs::exists(ProfileFolder("Solo"))) << row;
        EXPECT_TRUE(fs::exists(fs::path(gConfig.GetUserPath(0)) / "keep.txt")) << row;
    }

    // Init reads the profile folders again and replaces the made-up rows, leaving "Solo" as row 1.
    list->Init();
    list->SelectRow(1, false);
    ASSERT_STREQ(list->GetSelectedText(), "Solo");
    EXPECT_EQ(remove->OnReleaseHook(), -1);
    EXPECT_FALSE(fs::exists(ProfileFolder("Solo")));
    EXPECT_STREQ(screens_->GetCurrentPageName(), "POPUP_ADDPROFILE_FORCED");
}

class ControlSetButtonsTest : public ProfileButtonsTest {
protected:
    void SetUp() override
    {
        ProfileButtonsTest::SetUp();
        ASSERT_EQ(gPlayerFile.Create("Driver"), 0);
        ControlSetManager::Instance().Clear();
        list_ = Place(new Options_FFBPresetList(), 0, 300, 0, 300);
        list_->Init();
        list_->SetShowAll(true);
    }
    void TearDown() override
    {
        // The player file's pointer is cleared before the manager drops its sets, so it never
        // points at a set that is gone.
        gPlayerFile.controlSet = nullptr;
        ControlSetManager::Instance().Clear();
        ProfileButtonsTest::TearDown();
    }

    // A set saved in the user's folder. The list reads the folder again when it gained
    // files, so sets are looked up by name after each rescan.
    void AddSet(const char* name, float steering = 0.25f, bool readOnly = false)
    {
        ControlSet* set = ControlSetManager::Instance().CreateNew(name);
        // Saving comes before the rescan, which reads sets from the folder. The read-only flag is
        // set last and is not in the file, so another AddSet, which makes the list read the folder
        // again, may lose it; give it to the last set added.
        set->keyboardSteering.Set(steering);
        set->Save();
        list_->Rescan();
        ControlSetManager::Instance().FindByName(name)->readOnly.Set(readOnly);
    }

    // Call this after every AddSet and just before a press that acts on the selected row. The
    // assertions end only this helper, not the calling test.
    void Select(const char* name)
    {
        list_->Rescan();
        ASSERT_GE(list_->SelectRowByName(name, false), 0);
        ASSERT_STREQ(list_->GetSelectedText(), name);
    }

    static void TypeSetName(const char* name)
    {
        MenuTextBuffers::Copy(MenuTextBuffers::controlSetName, sizeof MenuTextBuffers::controlSetName, name);
    }

    Options_FFBPresetList* list_ = nullptr;
};

TEST_F(ControlSetButtonsTest, ReadOnlySetsAreNeitherDeletedNorRenamed)
{
    AddSet("Built In", 0.25f, true);
    Select("Built In");
    auto* toDelete = Button(new Options_ToDeleteControlSetButton());
    EXPECT_EQ(toDelete->OnReleaseHook(), -1);
    EXPECT_STREQ(screens_->GetCurrentPageName(), "POPUP_CANT_DELETE_CONTROLSET");
    // The delete button refuses on its own, even when it is pressed without the asking button
    // before it, and it shows a different page.
    auto* remove = Button(new Options_DeleteControlSetButton());
    remove->OnReleaseHook();
    EXPECT_STREQ(screens_->GetCurrentPageName(), "POPUP_CANT_OVERWRITE_CONTROLSET");
    EXPECT_NE(ControlSetManager::Instance().FindByName("Built In"), nullptr);
    TypeSetName("Other");
    auto* rename = Button(new Options_ButtonControlSetRename(0));
    EXPECT_EQ(rename->OnReleaseHook(), -1);
    EXPECT_STREQ(screens_->GetCurrentPageName(), "POPUP_CANT_RENAME_CONTROLSET");
    EXPECT_EQ(ControlSetManager::Instance().FindByName("Other"), nullptr);
}

TEST_F(ControlSetButtonsTest, RenamingAsksOnceBeforeReplacingAnExistingSet)
{
    AddSet("Mine");
    const std::string minePath = ControlSet::UserFilePath("Mine");
    AddSet("Taken");
    const std::string takenPath = ControlSet::UserFilePath("Taken");
    Select("Mine");
    auto* rename = Button(new Options_ButtonControlSetRename(0));

    // The same name in another case changes nothing.
    TypeSetName("MINE");
    EXPECT_EQ(rename->OnReleaseHook(), 0);
    EXPECT_TRUE(fs::exists(minePath));

    TypeSetName("Taken");
    // The first release only asks: it returns -1, opens the confirm page and leaves both files.
    // The second, with "Mine" selected again, carries the rename out, so Mine's file goes and the
    // player file's current set becomes "Taken".
    EXPECT_EQ(rename->OnReleaseHook(), -1);
    EXPECT_STREQ(screens_->GetCurrentPageName(), "CONTROLSET OVERWRITE CONFIRM");
    EXPECT_TRUE(fs::exists(minePath));
    EXPECT_TRUE(fs::exists(takenPath));
    Select("Mine");
    EXPECT_EQ(rename->OnReleaseHook(), 0);
    EXPECT_FALSE(fs::exists(minePath));
    EXPECT_TRUE(fs::exists(takenPath));
    EXPECT_EQ(ControlSetManager::Instance().FindByName("Mine"), nullptr);
    ASSERT_NE(ControlSetManager::Instance().FindByName("Taken"), nullptr);
    EXPECT_EQ(gPlayerFile.controlSet, ControlSetManager::Instance().FindByName("Taken"));

    // A rename that fails leaves both sets and both files as they were.
    AddSet("Lost");
    Select("Lost");
    const std::string lostPath = ControlSet::UserFilePath("Lost");
    // The set now points to a file that does not exist, so moving it fails. The flag set to 1
    // skips the question and takes the press straight to that failure. The hook still returns 0,
    // so a caller cannot tell from it that nothing was renamed.
    ControlSetManager::Instance().FindByName("Lost")->SetFilePath((lostPath + ".gone").c_str());
    TypeSetName("Taken");
    gControlSetOverwriteConfirmed = 1;
    EXPECT_EQ(rename->OnReleaseHook(), 0);
    EXPECT_NE(ControlSetManager::Instance().FindByName("Lost"), nullptr);
    EXPECT_NE(ControlSetManager::Instance().FindByName("Taken"), nullptr);
    EXPECT_TRUE(fs::exists(lostPath));
    EXPECT_TRUE(fs::exists(takenPath));
}

TEST_F(ControlSetButtonsTest, NewSetsAskBeforeOverwritingAndKindTwoCopiesTheBindings)
{
    // The two sets differ in steering, 0.75 against the default 0.25, so a later 0.75 in another
    // set can only have come from "Source".
    AddSet("Source", 0.75f);
    AddSet("Target");
    Select("Source");
    auto* create = Button(new Options_ButtonControlSetNew());
    // Caption 3 carries the kind and is set before OnPageEnter. Kind 1 asks when the name is
    // taken, and under the free name "Copy" it makes a set with the selected one's 0.75 steering.
    create->SetCaption3("1");
    create->OnPageEnter();
    TypeSetName("Target");
    EXPECT_EQ(create->OnReleaseHook(), -1);
    EXPECT_STREQ(screens_->GetCurrentPageName(), "POPUP_NEW_CONTROLSET_CONFIRM");

    TypeSetName("Copy");
    Select("Source");
    EXPECT_EQ(create->OnReleaseHook(), 0);
    ASSERT_NE(ControlSetManager::Instance().FindByName("Copy"), nullptr);
    EXPECT_FLOAT_EQ(ControlSetManager::Instance().FindByName("Copy")->keyboardSteering.Get(), 0.75f);

    auto* overwrite = Button(new Options_ButtonControlSetNew());
    // Kind 2 does not ask: the existing "Target" takes the bindings of the selected "Source",
    // keeps its own name and becomes the player file's current set.
    overwrite->SetCaption3("2");
    overwrite->OnPageEnter();
    TypeSetName("Target");
    Select("Source");
    EXPECT_EQ(overwrite->OnReleaseHook(), 0);
    ControlSet* target = ControlSetManager::Instance().FindByName("Target");
    ASSERT_NE(target, nullptr);
    EXPECT_FLOAT_EQ(target->keyboardSteering.Get(), 0.75f);
    EXPECT_STREQ(target->GetName(), "Target");
    EXPECT_EQ(gPlayerFile.controlSet, target);
}

TEST_F(ControlSetButtonsTest, TheShowAllButtonNamesWhatTheListShows)
{
    AddSet("Mine");
    list_->Rescan();
    auto* toggle = Button(new Options_ToggleShowAllControlSets());
    // The fixture turned show-all on, so the first caption says so. The release switches the list,
    // but the caption follows only at the next update.
    toggle->OnUpdateHook();
    EXPECT_STREQ(toggle->GetCaption1().CStr(), "SHOWING ALL $");
    EXPECT_EQ(toggle->OnReleaseHook(), 0);
    toggle->OnUpdateHook();
    EXPECT_STREQ(toggle->GetCaption1().CStr(), "SHOWING ONLY DETECTED %");
}

TEST_F(ProfileButtonsTest, TheBasicControlButtonsNameTheirDeviceAndTheCurrentOneIsDisabled)
{
    // A name over 128 characters keeps what follows the first blank of its last 129.
    const std::string tail(120, 'w');
    // The name has 10 + 5 + 120 = 135 characters, so its last 129 begin at the seventh x. The
    // first blank after the four remaining x's is skipped, and "pre " with the tail is left. The
    // 140 x's hold no blank, so nothing is left, and "Wheel" is short enough to stay whole.
    EXPECT_EQ(Options_BasicControlConfirmButton::ShortName(std::string(10, 'x') + " pre " + tail), "pre " + tail);
    EXPECT_EQ(Options_BasicControlConfirmButton::ShortName(std::string(140, 'x')), "");
    EXPECT_EQ(Options_BasicControlConfirmButton::ShortName("Wheel"), "Wheel");

    // No controller in port 1: the confirmation says so.
    auto* confirm = Button(new Options_BasicControlConfirmButton(2));
    confirm->Init();
    EXPECT_STREQ(confirm->GetCaption1().CStr(), "No Controller Detected");
    auto* keyboard = Button(new Options_BasicControlButton(1));
    keyboard->Init();
    ASSERT_EQ(keyboard->GetChoices().size(), 1u);
    EXPECT_EQ(keyboard->GetChoices()[0], "KEYBOARD");

    // The setting holds the number a button was made with, here 1 for the keyboard. A button is
    // disabled while its number is the current one, but only an update applies this: after the
    // press stores 2, the controller button needs another OnUpdateHook.
    gPlayerFile[pf::BasicControls].Set(1);
    keyboard->OnUpdateHook();
    EXPECT_TRUE(keyboard->IsDisabled());
    auto* controller = Button(new Options_BasicControlButton(2));
    controller->Init();
    controller->OnUpdateHook();
    EXPECT_FALSE(controller->IsDisabled());
    EXPECT_EQ(controller->OnPressHook(), 0);
    EXPECT_EQ(gPlayerFile[pf::BasicControls].Get(), 2);
    controller->OnUpdateHook();
    EXPECT_TRUE(controller->IsDisabled());
}

} // namespace
