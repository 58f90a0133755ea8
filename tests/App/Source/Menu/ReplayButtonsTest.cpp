// The replay, time-trial and link buttons on test screens: the toolbar's commands, held
// steps and glow, the time-trial file name, renaming onto an existing file, the link and
// user-folder buttons through the desktop's null opener, and the factory's classes.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Frame/config.h"
#include "App/Source/Menu/appoptions.h"
#include "App/Source/Menu/replaybuttons.h"
#include "App/Source/Menu/replaylist.h"
#include "App/Source/Menu/timetrial.h"
#include "App/Source/Menu/timetrialfilter.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Replay/Replay.h"
#include "Platform/System/Desktop.h"
#include "support/MenuScreens.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;
namespace fs = std::filesystem;

// Drives the replay, time-trial, link and folder buttons by calling their hooks on a HOME page,
// then looks at what they changed: the replay mode, the camera's step counts, corner colours,
// files on disk or the record of the null desktop opener. SetUp must have built the screens and
// the page before Place can add a gizmo and run its Init. The replay mode, the opener and the
// current screens are shared by the whole program, so TearDown puts them back before the base
// class ends its own part.
class ReplayButtonsTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // From here on, opening an address or folder is only recorded and no desktop program
        // starts.
        plat::UseNullDesktopOpener(true);
        screens_ = new tarn::test::TestScreens();
        Options_Layer* layer = tarn::test::AddLayer(*screens_, "MAIN");
        // The overwrite page has to exist because a rename onto an existing file is given its name
        // to ask on.
        for (const char* name : {"HOME", Options_ButtonReplayRename::kOverwritePage})
            tarn::test::AddPage(*screens_, layer, name);
        home_ = screens_->FindPage("HOME");
        screens_->GoToPage("HOME", false);
    }

    void TearDown() override
    {
        plat::UseNullDesktopOpener(false);
        ReplayManager::SetMode(0);
        // Frees the screens made with new in SetUp, which must be the current ones at this point;
        // screens_ and home_ dangle afterwards.
        Options_Screens::Destroy();
        ProgramTest::TearDown();
    }

    // Returns the pointer in its own type, so a test can create a button and call a hook of its
    // class in one expression. All gizmos share one rectangle, which is harmless as the hooks are
    // called directly.
    template <typename G>
    G* Place(G* gizmo)
    {
        gizmo->SetRect(100, 140, 100, 356);
        screens_->AddGizmoToPage(gizmo, home_);
        gizmo->Init();
        return gizmo;
    }

    // The stream is a temporary and closes at the end of the statement, so the text is on disk
    // before the next step reads or renames the file.
    static void Write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
    // A file that cannot be opened reads as an empty string, so whether a file exists is checked
    // with fs::exists instead.
    static std::string Read(const fs::path& path)
    {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    tarn::test::TestScreens* screens_ = nullptr;
    Options_Page* home_ = nullptr;
};

TEST_F(ReplayButtonsTest, ToolbarCommandsFollowTheReplayMode)
{
    // Each row is a button kind, the mode before the release and the mode after it. Kinds 194 and
    // 197 toggle: 194 swaps 3 and 2, 197 swaps 7 and 8, and from mode 6 they go to 3 and 7. The
    // other kinds are tried from one mode each.
    const struct {
        int32_t kind;
        int32_t modeBefore;
        int32_t modeAfter;
    } cases[] = {{194, 3, 2}, {194, 2, 3}, {194, 6, 3}, {197, 7, 8}, {197, 8, 7},
                 {197, 6, 7}, {195, 6, 5}, {196, 5, 6}, {193, 6, 0}, {198, 6, 1}};
    for (const auto& c : cases) {
        auto* button = Place(new Options_ButtonReplayToolbar(c.kind));
        // Set for each case just before the release, so that the result of the last case does not
        // carry over.
        ReplayManager::SetMode(c.modeBefore);
        // The mode buttons answer -1, unlike the two kinds below, whose 0 lets further actions
        // run.
        EXPECT_EQ(button->OnReleaseHook(), -1);
        EXPECT_EQ(ReplayManager::GetMode(), c.modeAfter) << c.kind << " from " << c.modeBefore;
    }
    // The minimise and overlay buttons let their RELEASE actions run.
    EXPECT_EQ(Place(new Options_ButtonReplayToolbar(188))->OnReleaseHook(), 0);
    // The starting state is read rather than assumed, since the check is only that a release flips
    // it.
    const bool overlay = ReplayManager::IsOverlayOn();
    EXPECT_EQ(Place(new Options_ButtonReplayToolbar(1047))->OnReleaseHook(), 0);
    EXPECT_NE(ReplayManager::IsOverlayOn(), overlay);
    // TearDown resets the replay mode but not the overlay, so it has to be put back here.
    ReplayManager::SetOverlayOn(overlay);
}

TEST_F(ReplayButtonsTest, AHeldZoomStepsEveryFrameUntilReleaseOrTheCursorLeaves)
{
    auto* zoom = Place(new Options_ButtonReplayToolbar(742));
    // The count belongs to CamMan and keeps running, so the checks compare against this starting
    // value.
    const int before = CamMan::GetFreeCameraSteps(CamMan::kFreeZoomIn);
    zoom->OnPressHook();
    for (int frame = 0; frame < 3; ++frame)
        zoom->OnUpdateHook();
    // Three updates give exactly three steps, so the press itself adds none.
    EXPECT_EQ(CamMan::GetFreeCameraSteps(CamMan::kFreeZoomIn), before + 3);
    // Leaving ends the hold without a release, and the update after it must leave the count at
    // three.
    zoom->OnMouseLeave();
    zoom->OnUpdateHook();
    EXPECT_EQ(CamMan::GetFreeCameraSteps(CamMan::kFreeZoomIn), before + 3);

    zoom->OnPressHook();
    zoom->OnUpdateHook();
    zoom->OnReleaseHook();
    zoom->OnUpdateHook();
    // The second hold had one update before its release, so the total is 3 + 1.
    EXPECT_EQ(CamMan::GetFreeCameraSteps(CamMan::kFreeZoomIn), before + 4);
}

TEST_F(ReplayButtonsTest, TheToolbarGlowsInOverItsFirstFramesOnThePage)
{
    auto* button = Place(new Options_ButtonReplayToolbar(196));
    button->OnPageEnter();
    uint32_t c[4];
    button->GetCornerColors(c[0], c[1], c[2], c[3]);
    // The top byte is the alpha: the glow starts as fully transparent white.
    EXPECT_EQ(c[0], 0x00FFFFFFu);
    screens_->SetFrameDelta(0.66f);
    button->OnUpdateHook();
    button->GetCornerColors(c[0], c[1], c[2], c[3]);
    // The expected alphas follow the square of the time. At 0.88 seconds the alpha is 170 (0xAA);
    // 0.66 is three quarters of that time, so 170 * 0.5625 = 95.6, cut to 95 (0x5F).
    EXPECT_EQ(c[0], 0x5FFFFFFFu);
    EXPECT_EQ(c[3], 0x5FFFFFFFu);
    // These two corners have 0.4 of the alpha of the others: 0.4 * 95.6 gives 38 (0x26), and 0.4 *
    // 170 gives 68 (0x44) in the next step.
    EXPECT_EQ(c[1], 0x26FFFFFFu);
    EXPECT_EQ(c[2], 0x26FFFFFFu);
    // The frame times add up, so this update brings the glow to 0.66 + 0.22 = 0.88 seconds.
    screens_->SetFrameDelta(0.22f);
    button->OnUpdateHook();
    button->GetCornerColors(c[0], c[1], c[2], c[3]);
    EXPECT_EQ(c[0], 0xAAFFFFFFu);
    EXPECT_EQ(c[1], 0x44FFFFFFu);
    // A new entry of the page starts the glow again.
    button->OnPageEnter();
    EXPECT_EQ(button->GetGlowTime(), 0.0f);
}

TEST_F(ReplayButtonsTest, TheTimeTrialFileNameSpellsTheBestLap)
{
    // 125.0625 seconds are 2 minutes, 5 seconds and 62 thousandths. Seconds are padded to two
    // digits and thousandths to three, while the minutes are not padded.
    EXPECT_EQ(Options_ButtonTimeTrialSave::FileName("Jo", 125.0625f), "Jo - 2_05_062");
    EXPECT_EQ(Options_ButtonTimeTrialSave::FileName("Ann", 75.4321f), "Ann - 1_15_432");
}

TEST_F(ReplayButtonsTest, RenamingOntoAnExistingFileAsksOnceThenReplacesIt)
{
    const fs::path folder = fs::path(UserDir()) / "rename";
    fs::create_directories(folder);
    const std::string from = (folder / "old.Vcr").string();
    const std::string to = (folder / "new.Vcr").string();
    Write(from, "old");
    Write(to, "new");
    // Carries the answer from one call to the next: at 0 the rename stops, returns -1 and sets it
    // to 1; at 1 the next call replaces the file and returns 1.
    uint8_t confirmed = 0;
    EXPECT_EQ(RenameWithConfirm(from, to, confirmed, Options_ButtonReplayRename::kOverwritePage), -1);
    EXPECT_EQ(confirmed, 1);
    // The first call only asks, so both files must still be as they were.
    EXPECT_EQ(Read(to), "new");
    EXPECT_TRUE(fs::exists(from));
    EXPECT_EQ(RenameWithConfirm(from, to, confirmed, Options_ButtonReplayRename::kOverwritePage), 1);
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(Read(to), "old");

    // The same name in another case is no rename; a rename that fails leaves both files.
    EXPECT_EQ(RenameWithConfirm(to, (folder / "NEW.vcr").string(), confirmed, ""), 0);
    // Consent is given beforehand, so the call gets past the question and the missing source alone
    // makes it fail. The target must survive this, which it would not if it were deleted before
    // the source was known to exist.
    confirmed = 1;
    const std::string missing = (folder / "missing.Vcr").string();
    EXPECT_EQ(RenameWithConfirm(missing, to, confirmed, ""), 0);
    EXPECT_EQ(Read(to), "old");
}

TEST_F(ReplayButtonsTest, DeletingAReplayRemovesItsFileAndRescansTheList)
{
    // The same folder that the list scans, so the two files turn up as its rows.
    const fs::path folder = gConfig.GetUserPath(1);
    Write(folder / "Race One.Vcr", "x");
    Write(folder / "Race Two.Vcr", "y");
    auto* list = Place(new Options_ReplayList());
    // Nothing hands the list to the delete button, so it is registered under the id by which the
    // button can find it.
    screens_->gizmosById[replayids::kReplayList] = list;
    list->Scan();
    ASSERT_EQ(list->GetRowCount(), 2);
    auto* remove = Place(new Options_DeleteReplayButton());
    remove->OnUpdateHook();
    EXPECT_TRUE(remove->IsDisabled());
    // The hook is called although the button is disabled: without a selected row it refuses by
    // itself and returns -1.
    EXPECT_EQ(remove->OnReleaseHook(), -1);

    // Rows carry the name without its extension, while the file that goes is "Race One.Vcr".
    list->SelectRowByName("Race One", false);
    remove->OnUpdateHook();
    EXPECT_FALSE(remove->IsDisabled());
    EXPECT_EQ(remove->OnReleaseHook(), 0);
    EXPECT_FALSE(fs::exists(folder / "Race One.Vcr"));
    EXPECT_TRUE(fs::exists(folder / "Race Two.Vcr"));
    // The test does not call Scan again, so the release itself has refreshed the rows.
    EXPECT_EQ(list->GetRowCount(), 1);
}

TEST_F(ReplayButtonsTest, LinksOpenOnlyWebAddressesAndTheUserFolderOpensItself)
{
    const struct {
        const char* caption;
        bool opened;
    } cases[] = {{"https://example.org", true}, {"http://example.org/a?b=1", true}, {"file:///etc/passwd", false},
                 {"xterm", false},              {"", false},                      {"/etc", false}};
    for (const auto& c : cases) {
        // Switching the null opener on again empties its record, so each case counts from zero.
        plat::UseNullDesktopOpener(true);
        auto* link = Place(new Options_LinkButton());
        link->SetCaption3(c.caption);
        // The result is 0 whether or not something was opened, so a refused caption shows only in
        // the record.
        EXPECT_EQ(link->OnReleaseHook(), 0);
        ASSERT_EQ(plat::GetNullDesktopOpens().size(), c.opened ? 1u : 0u) << c.caption;
        if (c.opened)
            EXPECT_EQ(plat::GetNullDesktopOpens()[0], c.caption);
    }

    plat::UseNullDesktopOpener(true);
    auto* url = Place(new Options_UrlButton());
    // Released before any address is set, which must open nothing and still return 0.
    EXPECT_EQ(url->OnReleaseHook(), 0);
    url->SetUrl("xterm -e sh");
    url->OnReleaseHook();
    EXPECT_TRUE(plat::GetNullDesktopOpens().empty());
    url->SetUrl("https://example.org/news");
    url->OnReleaseHook();
    ASSERT_EQ(plat::GetNullDesktopOpens().size(), 1u);

    plat::UseNullDesktopOpener(true);
    auto* folder = Place(new Options_OpenUserFolderButton());
    // A menu file's caption does not choose what opens.
    folder->SetCaption3("/etc");
    EXPECT_EQ(folder->OnReleaseHook(), 0);
    ASSERT_EQ(plat::GetNullDesktopOpens().size(), 1u);
    // Compares the folders themselves and not their spelling, so a trailing slash or another form
    // of the same path still matches.
    EXPECT_TRUE(fs::equivalent(plat::GetNullDesktopOpens()[0], gConfig.GetUserDir()));
}

TEST_F(ReplayButtonsTest, EveryReplayAndOtherTypeNameMakesItsClass)
{
    // A second screens object takes the program's current one until it goes; the fixture's
    // screens must be current again then, so that the tear-down destroys them.
    struct RestoreScreens {
        Options_Screens* screens;
        ~RestoreScreens() { Options_Screens::SetCurrent(screens); }
    } restore{screens_};
    // Declared after restore and therefore destroyed before it, so the fixture's screens become
    // current only once this object is gone.
    AppOptions screens;
    const struct {
        const char* type;
        // The checks use dynamic_cast, which gives null for null, so a type name the factory does
        // not know fails with its name printed and does not crash.
        bool (*is)(Options_BaseGizmo*);
    } cases[] = {
        {"APP_Button_ReplayRewind", [](Options_BaseGizmo* g) { return dynamic_cast<Options_ButtonReplayToolbar*>(g) != nullptr; }},
        {"App_Button_ZoomIn", [](Options_BaseGizmo* g) { return dynamic_cast<Options_ButtonReplayToolbar*>(g) != nullptr; }},
        {"APP_BUTTON_REPLAY_TOGGLE_OVERLAY", [](Options_BaseGizmo* g) { return dynamic_cast<Options_ButtonReplayToolbar*>(g) != nullptr; }},
        {"APP_Button_Instant_Replay_Save", [](Options_BaseGizmo* g) { return dynamic_cast<Options_ButtonInstantReplaySave*>(g) != nullptr; }},
        {"APP_Button_PlayReplay", [](Options_BaseGizmo* g) {
             // The class alone is not enough for this name: the button must also come with its
             // page fade off.
             auto* b = dynamic_cast<Options_PlayReplayButton*>(g);
             return b && !b->GetPageFade();
         }},
        {"APP_Button_ToDeleteReplay", [](Options_BaseGizmo* g) { return dynamic_cast<Options_ToDeleteReplayButton*>(g) != nullptr; }},
        {"APP_Button_DeleteReplay", [](Options_BaseGizmo* g) { return dynamic_cast<Options_DeleteReplayButton*>(g) != nullptr; }},
        {"APP_Button_ReplayRenameSelect", [](Options_BaseGizmo* g) { return dynamic_cast<Options_ButtonReplayRename*>(g) != nullptr; }},
        {"APP_Button_ReplayRenameConfirm", [](Options_BaseGizmo* g) { return dynamic_cast<Options_ButtonReplayRename*>(g) != nullptr; }},
        {"APP_Button_TimeTrialActive", [](Options_BaseGizmo* g) { return dynamic_cast<Options_ButtonTimeTrialActive*>(g) != nullptr; }},
        {"APP_Button_TimeTrialRestart", [](Options_BaseGizmo* g) { return dynamic_cast<Options_ButtonTimeTrialRestart*>(g) != nullptr; }},
        {"APP_Button_TimeTrialLoadConfirm", [](Options_BaseGizmo* g) { return dynamic_cast<Options_ButtonTimeTrialLoad*>(g) != nullptr; }},
        {"APP_Button_TimeTrialLoadConfirm_Online", [](Options_BaseGizmo* g) { return dynamic_cast<Options_ButtonTimeTrialLoad_Online*>(g) != nullptr; }},
        {"APP_Button_TimeTrialUnloadOwn", [](Options_BaseGizmo* g) { return dynamic_cast<Options_ButtonTimeTrialUnloadOwn*>(g) != nullptr; }},
        {"APP_Button_TimeTrialUnloadLoaded", [](Options_BaseGizmo* g) { return dynamic_cast<Options_ButtonTimeTrialUnloadLoaded*>(g) != nullptr; }},
        {"APP_Button_TimeTrialSaveOverwrite", [](Options_BaseGizmo* g) { return dynamic_cast<Options_ButtonTimeTrialSave*>(g) != nullptr; }},
        {"APP_Button_TimeTrialRenameConfirm", [](Options_BaseGizmo* g) { return dynamic_cast<Options_ButtonTimeTrialRename*>(g) != nullptr; }},
        {"APP_Button_TimeTrialDeleteConfirm", [](Options_BaseGizmo* g) { return dynamic_cast<Options_ButtonTimeTrialDelete*>(g) != nullptr; }},
        {"APP_BUTTON_TIMEATTACKFILTERPRESET", [](Options_BaseGizmo* g) { return dynamic_cast<O_TimeTrialPresetButton*>(g) != nullptr; }},
        {"APP_BUTTON_TIMETRIAL_CANCEL", [](Options_BaseGizmo* g) { return dynamic_cast<O_TimeTrialCancel*>(g) != nullptr; }},
        {"APP_BUTTON_TIMETRIAL_REFRESH", [](Options_BaseGizmo* g) { return dynamic_cast<O_TimeTrialRefresh*>(g) != nullptr; }},
        {"APP_BUTTON_TIMETRIAL_UNLOAD", [](Options_BaseGizmo* g) { return dynamic_cast<O_TimeTrialUnload*>(g) != nullptr; }},
        {"APP_Button_HC_Timing_Button", [](Options_BaseGizmo* g) { return dynamic_cast<Options_ButtonHCTimingButton*>(g) != nullptr; }},
        {"OPTIONS_PITMENUPRESETSBUTTON", [](Options_BaseGizmo* g) { return dynamic_cast<Options_PitMenuPresetsButton*>(g) != nullptr; }},
        {"APP_Button_FullScreenBink", [](Options_BaseGizmo* g) { return dynamic_cast<Options_FullScreenBink*>(g) != nullptr; }},
        {"APP_LINKBUTTON", [](Options_BaseGizmo* g) { return dynamic_cast<Options_LinkButton*>(g) != nullptr; }},
        {"APP_OPENUSERFOLDERBUTTON", [](Options_BaseGizmo* g) { return dynamic_cast<Options_OpenUserFolderButton*>(g) != nullptr; }},
        {"APP_URLBUTTON", [](Options_BaseGizmo* g) { return dynamic_cast<Options_UrlButton*>(g) != nullptr; }},
        {"App_Spinbox_GDB", [](Options_BaseGizmo* g) { return dynamic_cast<Options_SpinboxGDB*>(g) != nullptr; }},
    };
    for (const auto& c : cases) {
        // The caller owns what CreateGizmo returns, so each gizmo is freed before the next is made
        // and before the factory goes.
        std::unique_ptr<Options_BaseGizmo> gizmo(screens.CreateGizmo(c.type));
        EXPECT_TRUE(c.is(gizmo.get())) << c.type;
    }
}

} // namespace
