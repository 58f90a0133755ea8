// The menu loop between sessions (Options::Setup) and the menu step over a running
// session (Options::RunRaceFrame), on the null device with screens built here.
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/O_Buttons.h"
#include "App/Source/Menu/actions.h"
#include "App/Source/Menu/appoptions.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Menu/options_local.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/World/dynman.h"
#include "Framework/Vfs.h"
#include "Net/netcomm.h"
#include "NetCommon/lobby.h"
#include "support/MenuScreens.h"
#include "support/ProgramState.h"
#include "support/SoundVoices.h"

namespace {

using namespace tarn;

// What a gizmo saw while the menu step ran inside a loop frame.
struct FrameView {
    int frame = -1;
    bool lockedForOthers = false;
    bool retakenOnThisThread = false;
    int presents = -1;
    int lobbyUpdates = -1;
};

// A gizmo on the shown page that runs a script: each menu step it records what it sees,
// then runs the frame's action, if any.
class ScriptGizmo : public test::LogGizmo {
public:
    ScriptGizmo() : LogGizmo(nullptr, "SCRIPT", 700, 900, 10) {}
    void Update() override
    {
        FrameView view;
        view.frame = frame_;
        // Another thread cannot have the lock while the frame runs...
        view.lockedForOthers =
            !std::async(std::launch::async, [] {
                 std::unique_lock<std::recursive_mutex> lock(NetComm::GetMutex(), std::try_to_lock);
                 return lock.owns_lock();
             }).get();
        // ...and a callback on this thread takes it again without blocking.
        {
            std::unique_lock<std::recursive_mutex> lock(NetComm::GetMutex(), std::try_to_lock);
            view.retakenOnThisThread = lock.owns_lock();
        }
        view.presents = gVidMan.GetPresentCount();
        view.lobbyUpdates = NetComm::GetLobby().GetUpdateCount();
        views.push_back(view);
        if (frame_ < static_cast<int>(actions.size()) && actions[frame_])
            actions[frame_]();
        ++frame_;
    }

    // Starts the script again from its first frame.
    void Restart()
    {
        frame_ = 0;
        views.clear();
    }

    std::vector<FrameView> views;
    std::vector<std::function<void()>> actions;

private:
    int frame_ = 0;
};

// A button whose release hook chooses a session.
class StartButton : public Options_ClickButton {
public:
    StartButton() : Options_ClickButton(false) {}
    int OnReleaseHook() override
    {
        screens->SetMenuResult(1);
        return 0;
    }
};

class MenuLoopTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        test::SetMenuScreen(0.02f);
        screens_ = new AppOptions();
        layer_ = test::AddLayer(*screens_, "MAIN");
        Options_Page* page = test::AddPage(*screens_, layer_, "MAIN MENU");
        script_ = new ScriptGizmo();
        screens_->AddGizmoToPage(script_, page);
        quit_ = new Options_ClickButton(false);
        quit_->SetName("QUIT");
        quit_->SetRect(100, 140, 100, 300);
        quit_->AddReleaseAction(new Options_GizmoAction(Options_GizmoAction::EXIT_GAME, nullptr));
        screens_->AddGizmoToPage(quit_, page);
        start_ = new StartButton();
        start_->SetName("START");
        start_->SetRect(200, 240, 100, 300);
        screens_->AddGizmoToPage(start_, page);
        screens_->GoToPage("MAIN MENU", false);
    }

    AppOptions* screens_ = nullptr;
    Options_Layer* layer_ = nullptr;
    ScriptGizmo* script_ = nullptr;
    Options_ClickButton* quit_ = nullptr;
    StartButton* start_ = nullptr;
};

TEST_F(MenuLoopTest, AFrameHoldsTheLockFromTheMenuStepUntilAfterThePresent)
{
    // The first frame only looks; the second asks to leave the loop.
    script_->actions = {nullptr, [] { Options::LeaveMenuLoop(); }};
    const int presents = gVidMan.GetPresentCount();
    EXPECT_EQ(Options::Setup(), 0);
    ASSERT_EQ(script_->views.size(), 2u);
    for (const FrameView& view : script_->views) {
        SCOPED_TRACE(view.frame);
        EXPECT_TRUE(view.lockedForOthers);
        EXPECT_TRUE(view.retakenOnThisThread);
        // The menu step comes before the frame's present and the lobby's update.
        EXPECT_EQ(view.presents, presents + view.frame);
        EXPECT_EQ(view.lobbyUpdates, view.frame);
    }
    // Both frames were drawn; the leave request ended the second before the lobby's turn.
    EXPECT_EQ(gVidMan.GetPresentCount(), presents + 2);
    EXPECT_EQ(NetComm::GetLobby().GetUpdateCount(), 1);
    EXPECT_FALSE(GetOptionsFields().leaveLoop);
    // The lock is free again once the loop is left.
    EXPECT_TRUE(std::async(std::launch::async, [] {
                    std::unique_lock<std::recursive_mutex> lock(NetComm::GetMutex(), std::try_to_lock);
                    return lock.owns_lock();
                }).get());
}

TEST_F(MenuLoopTest, TheMenusResultDecidesWhatSetupReturns)
{
    const struct {
        const char* how;
        std::function<void()> action;
        int result;
    } cases[] = {
        {"a button that exits the game", [] { Options_Screens::Get()->SimulateClick("QUIT"); }, 1},
        {"a release hook that chooses a session", [] { Options_Screens::Get()->SimulateClick("START"); }, 0},
        {"the leave-loop request", [] { Options::LeaveMenuLoop(); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        script_->Restart();
        script_->actions = {nullptr, nullptr, c.action};
        // A later frame would run past the script: it quits instead.
        script_->actions.push_back([] { Options::RequestQuit(); });
        EXPECT_EQ(Options::Setup(), c.result);
        if (!Options_Screens::Get())
            break; // the quit took the screens, and the script with them
        EXPECT_EQ(script_->views.size(), 3u);
        GetOptionsFields().frameCounter = 0;
    }
}

TEST_F(MenuLoopTest, WithTheMenuSkipFlagSetupReturnsAtOnceAndKeepsTheSlotsCars)
{
    Options::SkipMenus();
    EXPECT_EQ(Options::Setup(), 0);
    EXPECT_TRUE(gDynMan.IsFieldPrepared());
    EXPECT_TRUE(script_->views.empty());
}

TEST_F(MenuLoopTest, ScreensWithoutAnyPageEndTheLoop)
{
    screens_->RemoveAllLayers();
    testing::internal::CaptureStderr();
    EXPECT_EQ(Options::Setup(), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("No menu pages found"), std::string::npos);
}

TEST_F(MenuLoopTest, TheFirstMenuStepBuildsTheScreensWithTheGamesFlags)
{
    Options_Screens::Destroy();
    ASSERT_EQ(Options_Screens::Get(), nullptr);
    const int presents = gVidMan.GetPresentCount();
    testing::internal::CaptureStderr();
    EXPECT_EQ(Options::Setup(), 1);
    testing::internal::GetCapturedStderr();
    Options_Screens* screens = Options_Screens::Get();
    ASSERT_NE(screens, nullptr);
    for (const char* flag : {"NOT_DEMO", "STEAM", "MP_ENABLED", "NOADDON"})
        EXPECT_TRUE(screens->HasFeatureFlag(flag)) << flag;
    // The pre-menu's one frame, then the loop's.
    EXPECT_EQ(gVidMan.GetPresentCount(), presents + 2);
}

// A fresh start is not silent where the music folder is empty: the first menu step plays
// the menu tune on the shared stream, and leaves the music folder's play-list, which is
// the track's, off.
TEST_F(MenuLoopTest, TheFirstMenuStepPlaysTheMenuTune)
{
    testing_support::WriteToneWav(std::filesystem::path(ContentDir()) / "GameData/Sounds/Menu/menu2.mp3");
    SetPlatformFileSystemActive(1);
    ASSERT_EQ(Sound::Enter(), 0);
    ASSERT_TRUE(Sound::GetMusicList().empty());
    ASSERT_NE(Sound::GetSharedStream(), nullptr);
    ASSERT_FALSE(Sound::GetSharedStream()->IsPlaying());
    Options_Screens::Destroy();
    testing::internal::CaptureStderr();
    EXPECT_EQ(Options::Setup(), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(Sound::GetSharedStream()->IsPlaying());
    EXPECT_FALSE(Sound::IsMusicOn());
}

TEST_F(MenuLoopTest, OnADedicatedServerTheMenuStepQuitsAtOnce)
{
    Options_Screens::Destroy();
    NetComm::SetMode(kNetDedicatedHost);
    EXPECT_EQ(AppOptions::RunMenu(0, false), -1);
    EXPECT_EQ(Options_Screens::Get(), nullptr);
}

TEST_F(MenuLoopTest, AQuitRequestShutsTheScreensDown)
{
    EXPECT_EQ(AppOptions::RunMenu(0, true), -1);
    EXPECT_EQ(Options_Screens::Get(), nullptr);
}

TEST(SkipOptionsSetupTest, TheFirstSetupStartsASessionAndTheSecondQuits)
{
    Options::Reset();
    Options::HandleCommandLine("trace=2 skipoptions");
    EXPECT_EQ(Options::SkipOptions(), 2);
    EXPECT_EQ(Options::Setup(), 0);
    EXPECT_EQ(Options::Setup(), 1);
    Options::Reset();
}

class RaceFrameMenuTest : public MenuLoopTest {
protected:
    void SetUp() override
    {
        MenuLoopTest::SetUp();
        test::AddPage(*screens_, layer_, "POST RACE MONITOR");
        gGame.SetState(kStateRunning);
        gGame.SetSessionType(kSessionRace1);
        gPlayerFile[pf::SettingsType].Set(kModeQuickRace);
    }
};

TEST_F(RaceFrameMenuTest, AResetWithPostRaceShowsThePagesOnlyWhenTheMenusAreClosed)
{
    for (bool menusOpen : {true, false}) {
        SCOPED_TRACE(menusOpen);
        Options::SetMenuActive(menusOpen);
        Options::SetPendingPageChange(1);
        Options::RequestResetAndPostRace();
        EXPECT_EQ(Options::RunRaceFrame(), kStateRestartPending);
        // The post-race pages set the session-menu flag; with the menus already open the
        // pending change is left for later.
        EXPECT_TRUE(Options::IsMenuActive());
        EXPECT_EQ(GetOptionsFields().pendingPageChange, menusOpen ? 1 : 0);
        EXPECT_FALSE(GetOptionsFields().postRaceAfterReset);
        EXPECT_FALSE(GetOptionsFields().resetRequest);
        GetOptionsFields().pendingPageChange = 0;
    }
}

TEST_F(RaceFrameMenuTest, APendingPageChangeOfTwoComesOneFrameAfterOne)
{
    for (int change : {1, 2}) {
        SCOPED_TRACE(change);
        Options::SetMenuActive(false);
        Options::SetPendingPageChange(change);
        int frames = 0;
        while (!Options::IsMenuActive() && frames < 5) {
            EXPECT_EQ(Options::RunRaceFrame(), kStateRunning);
            ++frames;
        }
        EXPECT_EQ(frames, change);
    }
}

TEST_F(RaceFrameMenuTest, TheEndCountdownLeavesForThePostRacePagesAfterFiveSeconds)
{
    gVidMan.SetFrameTimeStep(1.0);
    EXPECT_EQ(Options::StartEndCountdown(), 0);
    for (int second = 0; second < 4; ++second) {
        Options::RunRaceFrame();
        EXPECT_FALSE(Options::IsMenuActive()) << second;
    }
    // The fifth second runs out, and the post-race pages come in the same frame.
    Options::RunRaceFrame();
    EXPECT_TRUE(Options::IsMenuActive());
    EXPECT_FALSE(GetOptionsFields().endCountdownRunning);
}

TEST_F(RaceFrameMenuTest, WithTheMenusOpenTheirResultEndsOrRestartsTheSession)
{
    Options::SetMenuActive(true);
    const struct {
        int menuResult;
        int step;
    } cases[] = {{3, kStateSessionOver}, {4, kStateRestartPending}, {0, kStateRunning}, {-1, kStateSessionOver}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.menuResult);
        script_->actions = {[&] { Options_Screens::Get()->SetMenuResult(c.menuResult); }};
        script_->Restart();
        EXPECT_EQ(Options::RunRaceFrame(), c.step);
    }
    // A result of -1 quit: the screens are gone.
    EXPECT_EQ(Options_Screens::Get(), nullptr);
}

TEST_F(RaceFrameMenuTest, MenusWithoutPagesOverASkipOptionsSessionEndIt)
{
    screens_->RemoveAllLayers();
    Options::SetMenuActive(true);
    // A session started from the menus goes on under them.
    EXPECT_EQ(Options::RunRaceFrame(), kStateRunning);
    Options::HandleCommandLine("skipoptions");
    testing::internal::CaptureStderr();
    EXPECT_EQ(Options::RunRaceFrame(), kStateSessionOver);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("No menu pages found"), std::string::npos);
}

// Escape while driving is the escape menu's, which stays over the race: the car is not
// left and no post-race page takes the menu's place in the frames after. Watching a
// replay, which has no escape menu, Escape leaves for the post-race pages at the next
// frame.
TEST_F(RaceFrameMenuTest, EscapeLeavesTheCarOnlyWhileAReplayIsWatched)
{
    for (const int32_t replay : {ReplayManager::kStateRecord, ReplayManager::kStatePlayback}) {
        const bool watching = replay == ReplayManager::kStatePlayback;
        SCOPED_TRACE(watching ? "watching a replay" : "driving");
        ReplayManager::SetState(replay);
        Options::SetMenuActive(false);
        KeyboardDevice& keyboard = HWInput::GetKeyboard();
        keyboard.eventCount = 1;
        keyboard.events[0] = 1;
        EXPECT_EQ(Options::RunRaceFrame(), kStateRunning);
        EXPECT_EQ(GetOptionsFields().pendingPageChange, watching ? 1 : 0);
        EXPECT_FALSE(Options::IsMenuActive());
        keyboard.eventCount = 0;
        for (int frame = 0; frame < 3; ++frame)
            EXPECT_EQ(Options::RunRaceFrame(), kStateRunning);
        EXPECT_EQ(Options::IsMenuActive(), watching);
        if (watching)
            EXPECT_STREQ(Options_Screens::Get()->GetCurrentPageName(), "POST RACE MONITOR");
    }
    ReplayManager::SetState(ReplayManager::kStateOff);
}

TEST_F(RaceFrameMenuTest, HoldingEscapeInAMultiplayerSessionLeavesTheCarAfterASecond)
{
    gPlayerFile[pf::SettingsType].Set(kModeMultiplayer);
    gVidMan.SetFrameTimeStep(0.25);
    HWInput::GetKeyboard().focus = kFocusGameKeys;
    HWInput::GetControl(1).digitalValue = 1;

    // While the hold-off runs nothing happens.
    Options::SetEscapeHoldOff(0.4f);
    Options::RunRaceFrame();
    Options::RunRaceFrame();
    EXPECT_TRUE(MessageCenter::GetMessages().empty());
    EXPECT_FLOAT_EQ(GetOptionsFields().escapeHoldTime, 0.0f);

    for (int frame = 0; frame < 4; ++frame) {
        EXPECT_FALSE(Options::IsMenuActive()) << frame;
        Options::RunRaceFrame();
    }
    ASSERT_FALSE(MessageCenter::GetMessages().empty());
    EXPECT_EQ(MessageCenter::GetMessages().size(), 1u) << "one unique text";
    EXPECT_NE(MessageCenter::GetMessages().front().text.find("ESC 1 "), std::string::npos);
    EXPECT_EQ(GetOptionsFields().pendingPageChange, 1);
    Options::RunRaceFrame();
    EXPECT_TRUE(Options::IsMenuActive());
}

TEST_F(RaceFrameMenuTest, TheControlCountsAsHeldOnlyWithItsDeviceBits)
{
    HWInput::GetControl(1).digitalValue = 1;
    HWInput::GetKeyboard().focus = kFocusGameKeys;
    EXPECT_TRUE(Options::IsControlHeld(1, kFocusGameKeys));
    HWInput::GetKeyboard().focus = kFocusChat;
    EXPECT_FALSE(Options::IsControlHeld(1, kFocusGameKeys));
    HWInput::GetKeyboard().focus = kFocusGameKeys;
    HWInput::GetControl(1).digitalValue = 2;
    EXPECT_FALSE(Options::IsControlHeld(1, kFocusGameKeys));
}

} // namespace
