// The HUD manager's modes, phases and colours.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "App/Source/Frame/frame_services.h"
#include "App/Source/Hud/instruments.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Presentation/attachedcameras.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/VehicleData/racesetup.h"
#include "support/ProgramState.h"

using namespace tarn;

namespace {

// Drives the static OnScreen mode switch and checks what it leaves behind in the keyboard, the
// overlay, the performance run, the pit menu and the message list. A mode change comes in by two
// paths: a pressed control picked up by Update, or a direct SetHudMode call. The state is shared
// by the whole program, so a case sets up what it depends on before it acts, and the order of its
// steps matters. The colour checks need no mode, only their arguments and the video clock.
class OnScreenTest : public testing_support::ProgramTest {
protected:
    // The car's own cameras are the active ones, showing view index.
    static void ViewOnboard(int index)
    {
        if (!CamMan::onboard)
            CamMan::onboard = new AttachedCameraManager();
        CamMan::onboard->current = index;
        CamMan::activeManager = CamMan::onboard;
    }

    static void PressLcdMode()
    {
        // The control is down for just one Update and then released, so each call counts as a
        // single press.
        HWInput::GetControl(pf::kCtlDisplayMode).digitalValue = 1;
        OnScreen::Update();
        HWInput::GetControl(pf::kCtlDisplayMode).digitalValue = 0;
    }
};

TEST_F(OnScreenTest, LcdModeCyclesTheDashPagesOnlyInTheCarsFirstView)
{
    for (int index : {0, 2}) {
        ViewOnboard(index);
        PressLcdMode();
        EXPECT_EQ(OnScreen::GetHudMode(), 0) << "view " << index;
    }
    ViewOnboard(1);
    std::vector<int32_t> modes;
    for (int i = 0; i < 4; ++i) {
        PressLcdMode();
        modes.push_back(OnScreen::GetHudMode());
    }
    // The presses start from mode 0, which the other views left untouched. Mode 1 is not a stop on
    // the way, and the fourth press wraps from 4 back to 0.
    EXPECT_EQ(modes, (std::vector<int32_t>{2, 3, 4, 0}));
}

TEST_F(OnScreenTest, DashPageWithoutLcdLayoutFallsBackToModeZero)
{
    // A car with one dash whose text page has a spacing scale, then one without.
    VehicleInfo car;
    car.digitalDisplays = 1;
    car.displays[0].modesScale = 1.5f;
    DashCollection::Load(&car);
    OnScreen::SetHudMode(4);
    EXPECT_EQ(OnScreen::GetHudMode(), 4);

    car.displays[0].modesScale = 0.0f;
    DashCollection::Load(&car);
    OnScreen::SetHudMode(3);
    EXPECT_EQ(OnScreen::GetHudMode(), 0);
    // The refused page 3 is not remembered: the previous dash mode stays at 4, the last page that
    // was really shown.
    EXPECT_EQ(OnScreen::GetPreviousDashMode(), 4);
}

TEST_F(OnScreenTest, KeyHoldClearsTheKeysAndTheNextModeResetsTheControlsOnce)
{
    HWInput::ResetKeyModes();
    const KeyboardDevice& keyboard = HWInput::GetKeyboard();
    // Backspace has a key mode of its own, which the control reset gives back.
    constexpr int kBackspace = 14;
    const uint8_t backspaceMode = keyboard.mode[kBackspace];
    // A zero here would make the later comparison pass even if the reset never ran, because the
    // key hold zeroes the modes too.
    ASSERT_NE(backspaceMode, 0);
    HWInput::SetKeyStates(30, 3);

    OnScreen::SetHudMode(OnScreen::kHudModeKeyHold);
    EXPECT_TRUE(TvOverlayMan::GetHudMarker());
    for (int code = 1; code < 256; ++code) {
        ASSERT_EQ(keyboard.status[code], 0) << code;
        ASSERT_EQ(keyboard.mode[code], 0) << code;
    }

    ControlState& accelerate = HWInput::GetControl(pf::kCtlAccelerate);
    // Set while the key hold is active, so the zeros below can only come from leaving it.
    accelerate.digitalValue = 1;
    accelerate.analogValue = 1.0f;
    OnScreen::SetHudMode(0);
    EXPECT_FALSE(TvOverlayMan::GetHudMarker());
    EXPECT_EQ(keyboard.mode[kBackspace], backspaceMode);
    EXPECT_EQ(accelerate.digitalValue, 0);
    EXPECT_EQ(accelerate.analogValue, 0.0f);

    // Once only: a later change leaves the key modes as they are.
    HWInput::SetKeyStates(kBackspace, 7);
    OnScreen::SetHudMode(2);
    EXPECT_EQ(keyboard.mode[kBackspace], 7);
}

TEST_F(OnScreenTest, EscapeModeOpensTheEscapeMenuUnlessTheSessionMenusAreOpen)
{
    PerfMan::Instance()->Start(0, 0.0f);
    Options::SetMenuActive(true);
    OnScreen::SetHudMode(OnScreen::kHudModeEscapePage);
    EXPECT_EQ(OnScreen::GetHudMode(), OnScreen::kHudModeEscapePage);
    EXPECT_FALSE(TvOverlayMan::IsEscMenuShown());

    Options::SetMenuActive(false);
    PitMenuManager::Instance().visible = true;
    // Running again and with the pit menu visible, so that the suspension and the hidden menu
    // below are the work of the mode change.
    PerfMan::Instance()->SetSuspended(false);
    // The mode already is the escape page, so asking for the same mode again must still open the
    // menu; a shortcut for an unchanged mode would break this.
    OnScreen::SetHudMode(OnScreen::kHudModeEscapePage);
    EXPECT_TRUE(TvOverlayMan::IsEscMenuShown());
    EXPECT_FALSE(PitMenuManager::Instance().visible);
    EXPECT_TRUE(PerfMan::Instance()->IsSuspended());

    OnScreen::SetHudMode(0);
    EXPECT_FALSE(TvOverlayMan::IsEscMenuShown());
}

TEST_F(OnScreenTest, RestartClearsTheSessionState)
{
    gVidMan.SetScreenSize(1024, 768);
    OnScreen::SetMenuReason(101);
    OnScreen::SetStewardStep(OnScreen::kStewardResetAsked);
    // Zero counts as a request, which is why the cleared value is -1.
    OnScreen::SetGridArrowRequest(0);
    OnScreen::SetHudMode(OnScreen::kHudModeEscapePage);
    MessageCenter::Post("Go to grid position 3", 0, 0xFFFFFFFF, 5.0f);
    PerfMan::Instance()->Start(0, 0.0f);

    OnScreen::Restart();
    EXPECT_EQ(OnScreen::GetHudMode(), 0);
    EXPECT_EQ(OnScreen::GetMenuReason(), 0);
    EXPECT_EQ(OnScreen::GetStewardStep(), OnScreen::kStewardStepHandled);
    EXPECT_EQ(OnScreen::GetGridArrowRequest(), -1);
    EXPECT_FALSE(TvOverlayMan::IsEscMenuShown());
    EXPECT_TRUE(MessageCenter::GetMessages().empty());
    EXPECT_TRUE(PerfMan::Instance()->IsSuspended());
}

TEST_F(OnScreenTest, BlendAndBlinkColours)
{
    // Half of 255 is 127.5, cut down to 127 (0x7F) in each of the four channels.
    EXPECT_EQ(OnScreen::BlendColour(0x00000000, 0xFFFFFFFF, 0.5f), 0x7F7F7F7Fu);
    // Shares outside 0 to 1 are clamped: -3 gives the first colour and 7 the second.
    EXPECT_EQ(OnScreen::BlendColour(0x10203040, 0xFFFFFFFF, -3.0f), 0x10203040u);
    EXPECT_EQ(OnScreen::BlendColour(0x10203040, 0xFFFFFFFF, 7.0f), 0xFFFFFFFFu);
    // Only alpha differs between the two colours. A quarter and three quarters of a second both
    // lie halfway, and 10.25 repeats 0.25.
    for (double at : {0.25, 0.75, 10.25}) {
        gVidMan.ResetClock(at);
        EXPECT_EQ(OnScreen::BlinkColour(0x00FFFFFF, 0xFFFFFFFF, 0.0f), 0x7FFFFFFFu) << at;
    }
    gVidMan.ResetClock(0.5);
    EXPECT_EQ(OnScreen::BlinkColour(0x00FFFFFF, 0xFFFFFFFF, 0.0f), 0xFFFFFFFFu);
    // The last argument shifts the phase: 0.5 s plus 0.5 completes the cycle and lands on the
    // first colour.
    EXPECT_EQ(OnScreen::BlinkColour(0x00FFFFFF, 0xFFFFFFFF, 0.5f), 0x00FFFFFFu);
}

} // namespace
