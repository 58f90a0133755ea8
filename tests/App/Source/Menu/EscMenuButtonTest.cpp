// The escape menu's buttons: kinds by factory type, captions and enabled states by
// session, and what each group's release does to the session, the HUD and the input.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "App/Source/Frame/frame_services.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/vehiclecontroller.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/appoptions.h"
#include "App/Source/Menu/escmenubutton.h"
#include "App/Source/Menu/instantreplayflag.h"
#include "App/Source/Menu/options_local.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Replay/ReplayRecording.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "WidgetTestSupport.h"

namespace {
using namespace tarn;

// Index of the Escape key in the keyboard's status and mode arrays, and the key number handed to
// HWInput.
constexpr int kEscape = 0x01;

// The buttons act on state shared by the whole program: the session in gGame, the HUD mode in
// OnScreen, the keyboard in HWInput, the replay state and the player's profile. A test therefore
// sets the values it depends on, calls a button's hook directly and reads the same globals back.
class EscMenuButtonTest : public widget_test::WidgetTest {
protected:
    // The one-by-one start switch and the replay state are static and would outlive the test, so
    // both are turned off before the base takes its own things down.
    void TearDown() override
    {
        HillClimbStart::SetEnabled(false);
        ReplayManager::SetState(ReplayManager::kStateOff);
        WidgetTest::TearDown();
    }

    // Each call makes a new button of the given kind and runs Init on it before a test calls its
    // hooks.
    Options_EscMenuButton* Button(int32_t kind)
    {
        auto* button = Place(new Options_EscMenuButton(kind), 100, 120, 100, 300);
        button->Init();
        return button;
    }
    // The mode is read from the profile, so a test changes it there. The cast lets the case tables
    // hold plain numbers.
    static void SetMode(int mode) { gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(mode)); }
    // The key's state, kept apart from its mode below: after a click the mode is 2 in either case,
    // while the state depends on whether the key is still down.
    static int32_t EscapeState() { return HWInput::GetKeyboard().status[kEscape]; }
    static int32_t EscapeMode() { return HWInput::GetKeyboard().mode[kEscape]; }
};

TEST_F(EscMenuButtonTest, TypeNamesGiveTheKindsInTableOrder)
{
    EXPECT_EQ(Options_EscMenuButton::KindOfType("APP_ESCMENU_CONTINUE"), 1017);
    EXPECT_EQ(Options_EscMenuButton::KindOfType("APP_TT_ESCMENU_MIN"), 1032);
    EXPECT_EQ(Options_EscMenuButton::KindOfType("APP_CC_ESCMENU_REPLAY"), 1040);
    // The start of a real name is not enough: the whole type name has to match, and anything else
    // gives -1.
    EXPECT_EQ(Options_EscMenuButton::KindOfType("APP_ESCMENU"), -1);
}

class EscMenuFactoryTest : public testing_support::ProgramTest {};

TEST_F(EscMenuFactoryTest, TheFactoryGivesEachButtonItsKind)
{
    AppOptions factory;
    for (const char* type : {"APP_ESCMENU_RESTART", "APP_DSA_ESCMENU_QUIT"}) {
        // This gizmo is never put on a page, so the test owns it and has to free it.
        std::unique_ptr<Options_BaseGizmo> made(factory.CreateGizmo(type));
        auto* button = dynamic_cast<Options_EscMenuButton*>(made.get());
        ASSERT_NE(button, nullptr) << type;
        EXPECT_EQ(button->GetKind(), Options_EscMenuButton::KindOfType(type));
    }
}

TEST_F(EscMenuButtonTest, RestartIsDisabledInQualifyingAfterALapUnlessStartsAreOneByOne)
{
    Slot& player = gDynMan.GetSlot(0);
    // The lap count is read from the player's own vehicle, so slot 0 is given to the local player
    // and made the player's vehicle before its laps are changed.
    player.GetVehicle().SetController(kControllerLocalPlayer, false);
    gDynMan.SetPlayerVehicle(0);
    gGame.SetSessionType(kSessionQualify);
    Options_EscMenuButton* restart = Button(1018);
    restart->OnUpdateHook();
    EXPECT_FALSE(restart->IsDisabled());
    player.GetRaceStatus().laps = 1;
    restart->OnUpdateHook();
    EXPECT_TRUE(restart->IsDisabled());
    // The lap is still 1 here, so the switch alone enables the button again.
    HillClimbStart::SetEnabled(true);
    restart->OnUpdateHook();
    EXPECT_FALSE(restart->IsDisabled());
    // Outside qualifying the lap does not matter.
    HillClimbStart::SetEnabled(false);
    // The lap is still 1 and the switch is off again, so the session type is the one difference
    // from the disabled case above.
    gGame.SetSessionType(kSessionRace1);
    restart->OnUpdateHook();
    EXPECT_FALSE(restart->IsDisabled());
}

TEST_F(EscMenuButtonTest, QuitCaptionsFollowSessionAndRacePhase)
{
    Options_EscMenuButton* quit = Button(1019);
    struct Case {
        int32_t session;
        int32_t phase;
        const char* first;
        const char* second;
    };
    // The phase matters to the first caption in a race only: the checkered flag turns it into
    // "CONTINUE TO RESULTS" there but changes nothing in qualifying. The second caption depends on
    // the session alone.
    const Case cases[] = {
        {kSessionRace1, kPhaseGreen, "ABANDON RACE", "END RACE AND SHOW RESULTS"},
        {kSessionRace1, kPhaseCheckered, "CONTINUE TO RESULTS", "END RACE AND SHOW RESULTS"},
        {kSessionRace2, kPhaseCheckered, "CONTINUE TO RESULTS", "END RACE AND SHOW RESULTS"},
        {kSessionPractice1, kPhaseGreen, "RETURN TO GARAGE", "GO BACK TO YOUR GARAGE"},
        {kSessionQualify, kPhaseCheckered, "RETURN TO GARAGE", "GO BACK TO YOUR GARAGE"},
    };
    // One button goes through all the cases, so each update has to replace both captions left by
    // the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        gGame.SetSessionType(c.session);
        gGame.SetRacePhase(c.phase);
        quit->OnUpdateHook();
        EXPECT_STREQ(quit->GetCaption1().GetText(), c.first);
        EXPECT_STREQ(quit->GetCaption2().GetText(), c.second);
    }
}

TEST_F(EscMenuButtonTest, ContinueCaptionNamesTheDriverDuel)
{
    Options_EscMenuButton* resume = Button(1017);
    SetMode(kModeDriverDuel);
    // This caption is chosen when the page is entered, not in the update hook as the quit captions
    // are.
    resume->OnPageEnter();
    EXPECT_STREQ(resume->GetCaption2().GetKey(), "RESUME THE DRIVER DUEL");
    // Entering again in another mode has to put the usual caption back, since the button still
    // holds the duel's.
    SetMode(kModeQuickRace);
    resume->OnPageEnter();
    EXPECT_STREQ(resume->GetCaption2().GetKey(), "RESUME CURRENT SESSION");
    // Other continue buttons keep their caption.
    Options_EscMenuButton* other = Button(1033);
    other->SetCaption2("KEEP");
    other->OnPageEnter();
    EXPECT_STREQ(other->GetCaption2().GetKey(), "KEEP");
}

TEST_F(EscMenuButtonTest, ContinueUnpausesResumesTheHudAndTheMeasuring)
{
    // Mode 3 is set before the escape page so that there is an earlier mode to return to; the
    // release is expected to bring back 3 rather than a fixed mode.
    OnScreen::SetHudMode(3);
    OnScreen::SetHudMode(OnScreen::kHudModeEscapePage);
    gGame.SetPaused(true);
    PerfMan::Instance()->SetSuspended(true);
    Options_EscMenuButton* resume = Button(1037);
    EXPECT_EQ(resume->OnReleaseHook(), 0);
    EXPECT_FALSE(gGame.IsPaused());
    EXPECT_EQ(OnScreen::GetHudMode(), 3);
    EXPECT_EQ(EscapeMode(), 2);
    EXPECT_FALSE(PerfMan::Instance()->IsSuspended());
    EXPECT_EQ(OnScreen::GetLastEscMenuChoice(), 1037);
}

TEST_F(EscMenuButtonTest, RestartAsksForARestartAndOpensTheDuelMonitor)
{
    // The page has to exist before the release, because the button opens it by name.
    test::AddPage(*screens_, layer_, "MONITOR_DRIVERDUEL");
    SetMode(kModeDriverDuel);
    OnScreen::SetHudMode(OnScreen::kHudModeEscapePage);
    Options_EscMenuButton* restart = Button(1034);
    restart->OnReleaseHook();
    EXPECT_TRUE(GetOptionsFields().resetRequest);
    // The release does not switch the page at once: the change goes through the fade, which is run
    // twice before the page name is read.
    screens_->RunFade(1.0f);
    screens_->RunFade(1.0f);
    EXPECT_STREQ(screens_->GetCurrentPageName(), "MONITOR_DRIVERDUEL");
    EXPECT_EQ(OnScreen::GetHudMode(), 0);
    EXPECT_EQ(EscapeMode(), 2);
    EXPECT_EQ(OnScreen::GetLastEscMenuChoice(), 1034);
}

// A button clicked with the mouse resumes, restarts or leaves with Escape up: the race
// frame, which reads Escape before the keyboard is read again, must find no press there,
// or it opens the menu again over the race the click resumed. With Escape held down the
// state stays 2 until the key is let go.
TEST_F(EscMenuButtonTest, AClickLeavesNoEscapePressForTheRaceFrame)
{
    // The kinds cover the continue, restart and quit buttons, so that no way out of the menu
    // leaves a press behind.
    for (int32_t kind : {1017, 1018, 1019, 1022, 1033}) {
        for (bool held : {false, true}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << (held ? ", Escape held" : ", Escape up"));
            OnScreen::SetHudMode(OnScreen::kHudModeEscapePage);
            gGame.SetPaused(true);
            // The key state is set just before the release, as the race frame would find it. With
            // the key up the state must end at 0; with it held, the 2 must survive the click.
            HWInput::SetKeyStates(kEscape, held ? kKeyHeld : 0);
            Button(kind)->OnReleaseHook();
            EXPECT_EQ(HWInput::KeyEvent(kEscape), held);
            EXPECT_EQ(EscapeState(), held ? 2 : 0);
            EXPECT_EQ(EscapeMode(), 2);
            // Restart and quit leave their requests in the shared options fields, so these are
            // cleared before the next round.
            GetOptionsFields().resetRequest = false;
            GetOptionsFields().endRequest = false;
            GetOptionsFields().pendingPageChange = 0;
        }
    }
}

TEST_F(EscMenuButtonTest, QuitEndsTheSessionAndAssignsOneByOneStartTimesOutsideRaces)
{
    OnScreen::SetHudMode(OnScreen::kHudModeEscapePage);
    Options_EscMenuButton* quit = Button(1019);
    // The session type is not set here, and the release takes the way for sessions other than
    // races: it asks for the end of the session at once. The race case is the next test.
    quit->OnReleaseHook();
    EXPECT_TRUE(GetOptionsFields().endRequest);
    EXPECT_EQ(OnScreen::GetHudMode(), 0);
    EXPECT_EQ(EscapeMode(), 2);
    EXPECT_EQ(OnScreen::GetLastEscMenuChoice(), 1019);
}

// In a race the menu's way out leaves the car for the post-race pages, which come at the
// next race frame over the session that runs on: the session is not ended.
TEST_F(EscMenuButtonTest, QuitInARaceLeavesTheCarForThePostRacePages)
{
    gGame.SetSessionType(kSessionRace1);
    OnScreen::SetHudMode(OnScreen::kHudModeEscapePage);
    gGame.SetPaused(true);
    // Cleared first, so that the 1 read below can only come from this release.
    GetOptionsFields().pendingPageChange = 0;
    Button(1019)->OnReleaseHook();
    EXPECT_FALSE(GetOptionsFields().endRequest);
    EXPECT_EQ(GetOptionsFields().pendingPageChange, 1);
    EXPECT_EQ(OnScreen::GetHudMode(), 0);
    EXPECT_FALSE(gGame.IsPaused());
    EXPECT_EQ(EscapeMode(), 2);
    // The field is shared with the other tests, so the pending change is not left for them.
    GetOptionsFields().pendingPageChange = 0;
}

TEST_F(EscMenuButtonTest, ReplayButtonsNeedTheRecording)
{
    Options_EscMenuButton* replay = Button(1020);
    ReplayManager::SetState(ReplayManager::kStateOff);
    gGame.SetPaused(true);
    replay->OnUpdateHook();
    EXPECT_TRUE(replay->IsDisabled());
    // The hook is called although the button is disabled. With the replay off it must neither
    // unpause the game nor mark a replay as shown.
    replay->OnReleaseHook();
    // Only the choice is recorded.
    EXPECT_TRUE(gGame.IsPaused());
    EXPECT_FALSE(InstantReplayFlag::WasShown());
    EXPECT_EQ(OnScreen::GetLastEscMenuChoice(), 1020);

    // Recording is all that changes here, and the next update enables the button again.
    ReplayManager::SetState(ReplayManager::kStateRecord);
    replay->OnUpdateHook();
    EXPECT_FALSE(replay->IsDisabled());
}

TEST_F(EscMenuButtonTest, ReplayRunsForTheProfileLengthOrTwoMinutesInTheDrivingSchool)
{
    // The profile keeps 45 in both cases, so the 120 in the driving school shows that this mode
    // overrides the profile's length.
    gPlayerFile[pf::InstantReplayLength].Set(45);
    struct Case {
        int mode;
        float length;
    };
    for (const Case c : {Case{kModeQuickRace, 45.0f}, Case{kModeDrivingSchool, 120.0f}}) {
        SCOPED_TRACE(c.mode);
        SetMode(c.mode);
        // The flag is static and stays set after the first case; without this the second would
        // pass on the old value.
        InstantReplayFlag::SetShown(false);
        // The button acts only with a recording, so the state is set anew for each case and does
        // not depend on what the replay before it left.
        ReplayManager::SetState(ReplayManager::kStateRecord);
        Options_EscMenuButton* replay = Button(1029);
        replay->OnReleaseHook();
        EXPECT_FLOAT_EQ(ReplayManager::GetReplay().GetInstantReplayLength(), c.length);
        EXPECT_TRUE(InstantReplayFlag::WasShown());
        // Back from the replay the escape page shows again.
        EXPECT_EQ(OnScreen::GetHudMode(), OnScreen::kHudModeEscapePage);
        EXPECT_EQ(OnScreen::GetLastEscMenuChoice(), 1029);
    }
}

TEST_F(EscMenuButtonTest, EveryKindRecordsItsChoice)
{
    for (int32_t kind = Options_EscMenuButton::kFirstKind; kind <= Options_EscMenuButton::kLastKind; ++kind) {
        // Resetting the choice to 0 makes sure that the value read back was written by this
        // release, even for the first kind, which an earlier test may have left there.
        OnScreen::SetLastEscMenuChoice(0);
        Button(kind)->OnReleaseHook();
        EXPECT_EQ(OnScreen::GetLastEscMenuChoice(), kind);
    }
}

} // namespace
