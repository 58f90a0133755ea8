// The camera's input step: the camera keys and the "Change View" cycle, the forced cockpit
// of multiplayer sessions, free look by mouse and keypad with its limits, and when free
// look is allowed. Frames of key events, controls and mouse positions go through the
// input layer's headless path.
#include <cmath>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "App/Source/Frame/game.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Input/ControlSet.h"
#include "App/Source/Input/ControlSetManager.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Presentation/attachedcameras.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeView.h"
#include "Platform/Window/Window.h"
#include "support/CameraFiles.h"
#include "support/ProgramState.h"

using namespace tarn;
using testing_support::LocalCam;
using testing_support::StandardLocalCams;

namespace {

constexpr int kPlayer = 0;
constexpr int kCarCount = 4;
// Keys the tests bind the controls to.
constexpr int kKeyC = 0x2E;    // "Control - Change View"
constexpr int kKeyF = 0x21;    // "Control - Toggle Free Look"
constexpr int kKeyZ = 0x2C;    // "Control - Zero Free Look"
constexpr int kPadMinus = 74;  // the next car
constexpr int kPageUp = 201;   // the chase view
constexpr int kPad8 = 72;      // look up
constexpr int kPad5 = 76;      // look ahead again

class CamManInputTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        HWInput::InitKeyboard(nullptr, false);
        HWInput::SetMouseArea(0, 0, 1023, 767);
        ASSERT_EQ(scene_.CreateView(&mainView_, "MAINVIEW", 0), 0);
        mainView_->SetFieldOfView(1.309f, 1.0f, 0);
        gVidMan.SetTrackScene(&scene_);
        // The player on slot 0 in second place; the others in the order 1, 3, 4.
        const int32_t positions[kCarCount] = {2, 1, 3, 4};
        for (int i = 0; i < kCarCount; ++i) {
            Car(i).SetController(i == kPlayer ? kControllerLocalPlayer : kControllerComputer, false);
            gDynMan.GetSlot(i).GetRaceStatus().position = positions[i];
        }
        gDynMan.SetPlayerVehicle(kPlayer);
        gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
        gDynMan.SetViewedVehicle(kPlayer);
        gPlayerFile[pf::ShadowsInTVCockpit].Set(0);
        gGame.SetState(kStateRunning);
        gVidMan.SetInputTimeStep(0.1);

        CamMan::mainView = mainView_;
        CamMan::onboard = new AttachedCameraManager();
        const std::string cameras = ContentDir() + "/car.cam";
        std::ofstream(cameras, std::ios::binary) << StandardLocalCams();
        ASSERT_EQ(CamMan::onboard->Load(cameras.c_str()), 0);
        CamMan::activeManager = CamMan::onboard;

        HWInput::GetControl(pf::kCtlChangeView).BindKey(kKeyC, 0);
        HWInput::GetControl(pf::kCtlToggleFreeLook).BindKey(kKeyF, 0);
        HWInput::GetControl(pf::kCtlZeroFreeLook).BindKey(kKeyZ, 0);
        for (int key : {kKeyC, kKeyF, kKeyZ, kPadMinus, kPageUp, kPad8, kPad5})
            HWInput::GetKeyboard().mode[key] = 0; // one event per press
    }

    void TearDown() override
    {
        CamMan::Reset();
        gVidMan.SetTrackScene(nullptr);
        ProgramTest::TearDown();
    }

    static Vehicle& Car(int slot) { return gDynMan.GetSlot(slot).GetVehicle(); }

    // One frame: the keys pressed, the controls read and the camera's input step; the keys
    // are let go again before the next frame.
    static int Frame(std::initializer_list<int> keys = {})
    {
        for (int key : keys)
            plat::PostKeyEvent(key, true);
        HWInput::PollKeyboard(0.1f);
        HWInput::UpdateControls();
        const int changed = CamMan::HandleInput();
        for (int key : keys)
            plat::PostKeyEvent(key, false);
        HWInput::PollKeyboard(0.0f);
        return changed;
    }

    static void MoveMouse(int x, int y) { HWInput::OnMouseEvent(x, y, -1, 0); }

    // The cursor's show count, read without changing it.
    static bool CursorShown()
    {
        const int count = plat::ShowCursor(true);
        plat::ShowCursor(false);
        return count - 1 >= 0;
    }

    cubeScene scene_;
    cubeView* mainView_ = nullptr;
};

TEST_F(CamManInputTest, ChangeViewCyclesFromTheNoseBackToItAndFirstViewsTheOwnCar)
{
    ASSERT_EQ(CamMan::SelectView(CamMan::kKindNose, false), 0);
    std::vector<int32_t> kinds;
    for (int press = 0; press < 5; ++press) {
        EXPECT_EQ(Frame({kKeyC}), 1);
        kinds.push_back(CamMan::viewKind);
    }
    EXPECT_EQ(kinds, (std::vector<int32_t>{3, 1, 4, 2, 0}));
    EXPECT_EQ(Frame(), 0); // no press, no change

    gDynMan.SetViewedVehicle(2);
    Frame({kKeyC});
    EXPECT_EQ(gDynMan.GetViewedSlot(), gDynMan.GetPlayerSlot());
    EXPECT_EQ(CamMan::viewKind, 3);
}

TEST_F(CamManInputTest, CarKeysStepThroughTheRunningOrderAndWrap)
{
    // The last car of the running order (fourth) gives way to the first.
    gDynMan.SetViewedVehicle(3);
    EXPECT_EQ(Frame({kPadMinus}), 1);
    EXPECT_EQ(gDynMan.GetViewedSlot(), &gDynMan.GetSlot(1));
}

TEST_F(CamManInputTest, KeysAreHeldBackByTheDrivingSchoolPageThePitStopAndTheForcedCockpit)
{
    CamMan::SelectView(CamMan::kKindCockpit, false);
    // The driving school's lesson page holds the camera.
    gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(kModeDrivingSchool));
    TvOverlayMan::SetDrivingSchoolFlag(1);
    EXPECT_EQ(Frame({kPadMinus, kKeyC}), 0);
    EXPECT_EQ(gDynMan.GetViewedSlot(), &gDynMan.GetSlot(kPlayer));
    EXPECT_EQ(CamMan::viewKind, CamMan::kKindCockpit);
    TvOverlayMan::SetDrivingSchoolFlag(0);
    gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(0));

    // The player's car in pit state 3 reads no key.
    Car(kPlayer).GetPitAction().SetStateDirectly(3);
    EXPECT_EQ(Frame({kPadMinus, kKeyC}), 0);
    EXPECT_EQ(CamMan::viewKind, CamMan::kKindCockpit);
    Car(kPlayer).GetPitAction().SetStateDirectly(0);

    // A multiplayer session that forces the cockpit: no key works, and any other view found
    // is replaced by the cockpit.
    gPlayerFile[pf::SettingsType].Set(static_cast<SettingsMode>(kModeMultiplayer));
    gPlayerFile[pf::ForceCockpitView].Set(1);
    EXPECT_EQ(Frame({kPageUp, kKeyC, kPadMinus}), 0);
    EXPECT_EQ(CamMan::viewKind, CamMan::kKindCockpit);
    EXPECT_EQ(gDynMan.GetViewedSlot(), &gDynMan.GetSlot(kPlayer));
    CamMan::SelectView(CamMan::kKindChase, false);
    EXPECT_EQ(Frame(), 1);
    EXPECT_EQ(CamMan::viewKind, CamMan::kKindCockpit);
}

TEST_F(CamManInputTest, PageUpOnAnotherCarInThePitLaneSelectsNothing)
{
    gPlayerFile[pf::AllowSwingmanInPitlane].Set(false);
    testing_support::PlaceOnShortLoop(Car(1), true);
    gDynMan.SetViewedVehicle(1);
    CamMan::SelectView(CamMan::kKindTrackside, false);
    EXPECT_EQ(Frame({kPageUp}), 0);
    EXPECT_EQ(CamMan::viewKind, CamMan::kKindTrackside);
    // Allowed, the chase view comes.
    gPlayerFile[pf::AllowSwingmanInPitlane].Set(true);
    EXPECT_EQ(Frame({kPageUp}), 1);
    EXPECT_EQ(CamMan::viewKind, CamMan::kKindChase);
}

TEST_F(CamManInputTest, ACameraSelectedByNameIsOneChange)
{
    CamMan::selectedByName = true;
    EXPECT_EQ(Frame(), 1);
    EXPECT_FALSE(CamMan::selectedByName);
    EXPECT_EQ(Frame(), 0);
}

TEST_F(CamManInputTest, FreeLookIsAllowedInTheCockpitAndOutsideOnlyWithTheEditModes)
{
    const struct {
        int kind;
        bool editModes;
        bool allowed;
    } cases[] = {
        {CamMan::kKindCockpit, false, true}, // car view mode 1
        {CamMan::kKindTvCockpit, false, true},
        {CamMan::kKindChase, false, false},  // mode 0
        {CamMan::kKindChase, true, true},
        {CamMan::kKindAction, true, false},  // mode 4
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        CamMan::SelectView(c.kind, false);
        CamMan::SetAllowSwitching(c.editModes);
        CamMan::lookPitch = CamMan::lookYaw = CamMan::lookPitchRate = CamMan::lookYawRate = 0.3f;
        EXPECT_EQ(CamMan::SetMouseLook(true), c.allowed ? 1 : 0);
        EXPECT_EQ(CamMan::mouseLook, c.allowed);
        EXPECT_EQ(HWInput::GetMouseState().freeLook, c.allowed ? 1 : 0);
        for (float value : {CamMan::lookPitch, CamMan::lookYaw, CamMan::lookPitchRate, CamMan::lookYawRate})
            EXPECT_EQ(value, 0.0f);
        CamMan::SetMouseLook(false);
        EXPECT_FALSE(CamMan::mouseLook);
        EXPECT_EQ(HWInput::GetMouseState().freeLook, 0);
    }

    // The toggle in the chase view does nothing without the edit modes.
    CamMan::SetAllowSwitching(false);
    CamMan::SelectView(CamMan::kKindChase, false);
    Frame({kKeyF});
    EXPECT_FALSE(CamMan::mouseLook);
    CamMan::SetAllowSwitching(true);
    Frame({kKeyF});
    EXPECT_TRUE(CamMan::mouseLook);
    Frame({kKeyF});
    EXPECT_FALSE(CamMan::mouseLook);
}

TEST_F(CamManInputTest, DuringAReplayTheToggleAlsoHidesAndShowsTheCursor)
{
    ReplayManager::SetState(ReplayManager::kStatePlayback);
    Options::SetMenuActive(true); // a replay is watched with the menu open
    CamMan::SelectView(CamMan::kKindCockpit, false);
    ASSERT_TRUE(CursorShown());
    Frame({kKeyF});
    EXPECT_TRUE(CamMan::mouseLook);
    EXPECT_FALSE(CursorShown());
    Frame({kKeyF});
    EXPECT_FALSE(CamMan::mouseLook);
    EXPECT_TRUE(CursorShown());
    Options::SetMenuActive(false);
    ReplayManager::SetState(ReplayManager::kStateOff);
}

TEST_F(CamManInputTest, TheMouseTurnsTheViewAtTheSetSpeedWithinTheViewsLimits)
{
    // The TV cockpit allows free look but draws the car from outside: the outside limits.
    CamMan::SelectView(CamMan::kKindTvCockpit, false);
    mainView_->SetFieldOfView(1.309f, 1.0f, 0); // after the camera set its own
    Frame();
    ASSERT_EQ(CamMan::SetMouseLook(true), 1);
    const MouseState& mouse = HWInput::GetMouseState();
    MoveMouse(mouse.x + 100, mouse.y + 100);
    Frame();
    EXPECT_NEAR(CamMan::lookYaw, 0.1f, 1e-5f);
    EXPECT_NEAR(CamMan::lookPitch, -0.1f, 1e-5f);
    // However far it turns in one frame, the yaw stays within a turn; the pitch stops
    // straight down.
    MoveMouse(0, 767);
    Frame(); // 611 pixels left, 284 down
    EXPECT_GE(CamMan::lookYaw, 0.0f);
    EXPECT_LT(CamMan::lookYaw, 6.2831853f);
    EXPECT_NEAR(CamMan::lookYaw, 0.1f - 0.611f + 6.2831853f, 1e-4f);
    EXPECT_NEAR(CamMan::lookPitch, -0.1f - 0.284f, 1e-5f);
    mainView_->SetFieldOfView(1.309f * 20.0f, 1.0f, 0); // twenty times the turn per pixel
    CamMan::lastMouseX = 1023;
    CamMan::lastMouseY = 0;
    Frame();
    EXPECT_GE(CamMan::lookYaw, 0.0f);
    EXPECT_LT(CamMan::lookYaw, 6.2831853f);
    EXPECT_NEAR(CamMan::lookYaw, std::fmod(0.1f - 0.611f + 6.2831853f - 20.46f + 4 * 6.2831853f, 6.2831853f), 1e-3f);
    EXPECT_FLOAT_EQ(CamMan::lookPitch, -1.5707964f);
    mainView_->SetFieldOfView(1.309f, 1.0f, 0);

    // In the cockpit the view turns further left than right, and only a little up or down.
    CamMan::SelectView(CamMan::kKindCockpit, false);
    mainView_->SetFieldOfView(1.309f, 1.0f, 0);
    ASSERT_EQ(Car(kPlayer).GetGraphics().viewMode, VehGraphics::kViewModeCockpit);
    ASSERT_EQ(CamMan::SetMouseLook(true), 1);
    // A whole screen to the right and down, then back to the left and up.
    CamMan::lastMouseX = 0;
    CamMan::lastMouseY = 0;
    MoveMouse(1023, 767);
    Frame();
    EXPECT_FLOAT_EQ(CamMan::lookYaw, 0.62831855f);
    EXPECT_FLOAT_EQ(CamMan::lookPitch, -0.4712389f);
    MoveMouse(0, 0);
    Frame();
    CamMan::lastMouseX = 1023;
    CamMan::lastMouseY = 767;
    Frame();
    EXPECT_FLOAT_EQ(CamMan::lookYaw, -0.7853982f);
    EXPECT_FLOAT_EQ(CamMan::lookPitch, 0.31415927f);
}

TEST_F(CamManInputTest, KeypadLookAcceleratesToItsSpeedAndSlowsToRest)
{
    CamMan::SelectView(CamMan::kKindCockpit, false);
    ASSERT_EQ(CamMan::SetMouseLook(true), 1);
    Frame();
    std::vector<float> rates;
    for (int i = 0; i < 4; ++i) {
        Frame({kPad8});
        rates.push_back(CamMan::lookPitchRate);
    }
    for (int i = 0; i < 5; ++i) {
        Frame();
        rates.push_back(CamMan::lookPitchRate);
    }
    const float expected[] = {0.4f, 0.8f, 1.2f, 1.5f, 1.1f, 0.7f, 0.3f, 0.0f, 0.0f};
    ASSERT_EQ(rates.size(), std::size(expected));
    for (size_t i = 0; i < rates.size(); ++i)
        EXPECT_NEAR(rates[i], expected[i], 1e-5f) << i;

    // Keypad 5, "Control - Zero Free Look" and the middle mouse button each look ahead.
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        Frame({kPad8});
        ASSERT_NE(CamMan::lookPitch, 0.0f);
        if (way == 0)
            Frame({kPad5});
        else if (way == 1)
            Frame({kKeyZ});
        else {
            HWInput::OnMouseEvent(0, 0, 1, 1);
            Frame();
            HWInput::OnMouseEvent(0, 0, 1, 0);
        }
        EXPECT_EQ(CamMan::lookPitch, 0.0f);
        EXPECT_EQ(CamMan::lookPitchRate, 0.0f);
    }
}

// A control set may give any speed: one at the top of the floats turns the view no further
// than a float holds, and the look values stay numbers.
TEST_F(CamManInputTest, FreeLookSpeedsBeyondTheFloatsLeaveTheLookValuesFinite)
{
    ControlSet* set = ControlSetManager::Instance().CreateNew("Look");
    gPlayerFile.SetControlSet(set);
    const float huge = std::numeric_limits<float>::infinity(); // kept as the largest float
    for (PFData<float>* option : {&set->freelookMouseYawSpeed, &set->freelookMousePitchSpeed,
                                  &set->freelookKeyboardYawSpeed, &set->freelookKeyboardYawAccel,
                                  &set->freelookKeyboardPitchSpeed, &set->freelookKeyboardPitchAccel})
        option->Set(huge);
    CamMan::SelectView(CamMan::kKindTvCockpit, false); // the outside limits
    ASSERT_EQ(CamMan::SetMouseLook(true), 1);
    constexpr int kPad6 = 77;
    HWInput::GetKeyboard().mode[kPad6] = 0;
    for (int i = 0; i < 4; ++i) {
        CamMan::lastMouseX = 0;
        CamMan::lastMouseY = 0;
        MoveMouse(1023, 767);
        Frame({kPad8, kPad6});
        SCOPED_TRACE(i);
        for (float value : {CamMan::lookYaw, CamMan::lookPitch, CamMan::lookYawRate, CamMan::lookPitchRate})
            EXPECT_TRUE(std::isfinite(value)) << value;
        EXPECT_GE(CamMan::lookYaw, 0.0f);
        EXPECT_LT(CamMan::lookYaw, 6.2831853f);
    }
}

} // namespace
