// The camera's input step: the camera keys, the "Change View" cycle, the forced cockpit of
// multiplayer sessions, and free look, which turns the view with the mouse or the numeric
// keypad while the car is driven.
#include <cmath>

#include "App/Source/Frame/game.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Input/ControlSet.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Presentation/attachedcameras.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeView.h"

namespace tarn {

namespace {

// Camera keys, as key codes of the frame's events.
constexpr int kKeyPadMinus = 74; // the next car
constexpr int kKeyPadPlus = 78;  // the previous car
constexpr int kKeyPadEnter = 156;
constexpr int kKeyHome = 199;
constexpr int kKeyPageUp = 201;
constexpr int kKeyPageDown = 209;
constexpr int kKeyInsert = 210;
// Keypad look keys.
constexpr int kKeyPad8 = 72;
constexpr int kKeyPad2 = 80;
constexpr int kKeyPad4 = 75;
constexpr int kKeyPad6 = 77;
constexpr int kKeyPad5 = 76;

// Controls that only have an index here.
constexpr int kCtlFreeFlightCamera = 72;
constexpr int kCtlNextCamera = 77;
constexpr int kCtlPreviousCamera = 78;

// A pit state in which the camera keys are not read (the car is being worked on).
constexpr int32_t kPitStateNoKeys = 3;

// The cockpit's free-look yaw reaches further to the left than to the right.
constexpr float kCockpitYawLeft = -0.7853982f;
constexpr float kCockpitYawRight = 0.62831855f;
constexpr float kInputPi = 3.14159265f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kInputTwoPi = 6.2831853f;
// The field of view the mouse speeds are given for.
constexpr float kMouseFieldOfView = 1.309f;

int32_t SettingsType() { return static_cast<int32_t>(gPlayerFile[pf::SettingsType].Get()); }

bool Pressed(int control) { return HWInput::GetControl(control).digitalValue != 0; }

bool PlayerCarInPitState(int32_t state)
{
    const Slot* player = gDynMan.GetPlayerSlot();
    return player && player->GetVehicle().GetPitState() == state;
}

int32_t CammanInputViewedVehicle()
{
    const Slot* viewed = gDynMan.GetViewedSlot();
    return viewed ? viewed->GetId() : 0;
}

// Selects a kind when the viewed car allows it; whether the view changed.
bool Select(int kind, bool cycle) { return CamMan::CanSelectView(kind) && CamMan::SelectView(kind, cycle) == 0; }

// Control-set values come from files players edit, with no range of their own: a value
// that is not a number is not used, and neither is a step that would take a look value
// beyond the floats (a speed of 3.4e38, say), so no infinity or NaN reaches the view.
bool CammanInputUsable(float value) { return std::isfinite(value); }

void Add(float& value, float step)
{
    if (CammanInputUsable(value + step))
        value += step;
}

void ClearLook()
{
    CamMan::lookPitchRate = CamMan::lookPitch = CamMan::lookYawRate = CamMan::lookYaw = 0.0f;
}

// The edit modes' controls; whether an edit mode holds the rest of the step.
bool HandleEditControls()
{
    CameraEditRecord& edit = CamMan::edit;
    if (Pressed(pf::kCtlSpectatorManualCameraMode)) {
        if (edit.mode == 1)
            CamMan::SetEditMode(0);
        else if (CamMan::editModesAllowed)
            CamMan::SetEditMode(1);
    }
    if (Pressed(kCtlFreeFlightCamera) && CamMan::freeCamera) {
        if (edit.mode == 2)
            CamMan::SetEditMode(0);
        else if (CamMan::editModesAllowed)
            CamMan::SetEditMode(2);
    }
    if (edit.mode == 1) {
        if (Pressed(kCtlNextCamera))
            CamMan::NextManualCamera();
        else if (Pressed(kCtlPreviousCamera))
            CamMan::PreviousManualCamera();
    }
    return edit.mode != 0;
}

// The camera keys of the frame; whether they changed the view or the viewed car.
bool HandleCameraKeys()
{
    bool changed = false;
    const KeyboardDevice& keyboard = HWInput::GetKeyboard();
    for (int i = 0; i < keyboard.eventCount; ++i) {
        switch (keyboard.events[i] & 0xFF) {
        case kKeyPadMinus:
            CamMan::SetViewedVehicle(CamMan::GetAdjacentVehicle(CammanInputViewedVehicle(), 1));
            changed = true;
            break;
        case kKeyPadPlus:
            CamMan::SetViewedVehicle(CamMan::GetAdjacentVehicle(CammanInputViewedVehicle(), -1));
            changed = true;
            break;
        case kKeyPadEnter:
            CamMan::ViewPlayerVehicle();
            changed = true;
            break;
        case kKeyHome:
            changed = Select(CamMan::kKindExtras, true) || changed;
            break;
        case kKeyPageDown:
            changed = Select(CamMan::kKindTrackside, true) || changed;
            break;
        case kKeyInsert:
            changed = Select(CamMan::kKindNose, true) || changed;
            break;
        case kKeyPageUp: {
            const Slot* viewed = gDynMan.GetViewedSlot();
            const bool allowed = !(viewed && viewed->GetVehicle().IsOnPitLane()) ||
                                 CamMan::CanSelectView(CamMan::kKindChase);
            if (allowed && CamMan::SelectView(CamMan::kKindChase, true) == 0)
                changed = true;
            else if (gPlayerFile[pf::AllowSwingmanInPitlane].Get())
                changed = true;
            break;
        }
        default:
            break;
        }
    }
    if (changed)
        CamMan::ChooseTracksideCamera();
    return changed;
}

// "Control - Change View": nose, chase, cockpit, action camera, TV cockpit, nose.
bool HandleChangeView()
{
    if (!(SettingsType() == kModeDrivingSchool && !DrivingSchool::GetLessonCar()))
        CamMan::ViewPlayerVehicle();
    int next = CamMan::kKindAction;
    switch (CamMan::viewKind) {
    case CamMan::kKindNose:
        if (CamMan::onboard)
            CamMan::onboard->ResetChaseOrientation();
        return Select(CamMan::kKindChase, true);
    case CamMan::kKindChase:
        next = CamMan::kKindCockpit;
        break;
    case CamMan::kKindCockpit:
        next = CamMan::kKindAction;
        break;
    case CamMan::kKindAction:
        next = CamMan::kKindTvCockpit;
        break;
    case CamMan::kKindTvCockpit:
        next = CamMan::kKindNose;
        break;
    default:
        break;
    }
    return Select(next, false);
}

// The free-look options of the control set, or their defaults without one.
struct LookOptions {
    float mouseYaw = 0.001f, mousePitch = 0.001f;
    float pitchSpeed = 1.5f, pitchAccel = 4.0f, pitchDecel = 4.0f;
    float yawSpeed = 1.5f, yawAccel = 4.0f, yawDecel = 4.0f;
    float upLimit = 0.1f, downLimit = -0.15f;
};

LookOptions ReadLookOptions()
{
    LookOptions o;
    if (const ControlSet* set = HWInput::GetCurrentControlSet()) {
        o.mouseYaw = set->freelookMouseYawSpeed.Get();
        o.mousePitch = set->freelookMousePitchSpeed.Get();
        o.pitchSpeed = set->freelookKeyboardPitchSpeed.Get();
        o.pitchAccel = set->freelookKeyboardPitchAccel.Get();
        o.pitchDecel = set->freelookKeyboardPitchDecel.Get();
        o.yawSpeed = set->freelookKeyboardYawSpeed.Get();
        o.yawAccel = set->freelookKeyboardYawAccel.Get();
        o.yawDecel = set->freelookKeyboardYawDecel.Get();
        o.upLimit = set->freelookUpLimit.Get();
        o.downLimit = set->freelookDownLimit.Get();
    }
    return o;
}

// One look axis driven by the keypad: with input the rate follows it up to its speed,
// without it the rate slows to 0 without crossing it. Values of the control set that are
// not numbers leave the rate as it was.
void KeypadAxis(int presses, float accel, float speed, float decel, float dt, float& rate)
{
    const float input = static_cast<float>(presses) * accel * dt;
    if (presses != 0) {
        if (CammanInputUsable(input) && CammanInputUsable(speed))
            rate = std::fmax(-std::fabs(speed), std::fmin(std::fabs(speed), rate + input));
        return;
    }
    if (!CammanInputUsable(decel))
        return;
    const float slow = std::fabs(decel) * dt;
    if (rate > 0.0f)
        rate = rate > slow ? rate - slow : 0.0f;
    else if (rate < 0.0f)
        rate = -rate > slow ? rate + slow : 0.0f;
}

void FreeLook()
{
    const MouseState& mouse = HWInput::GetMouseState();
    if (Pressed(pf::kCtlZeroFreeLook) || mouse.buttons[1]) {
        ClearLook();
        return;
    }
    if (!CamMan::mouseLook || mouse.buttons[0] || mouse.buttons[2])
        return;
    const LookOptions options = ReadLookOptions();

    // The mouse, scaled so that it turns the picture alike in any field of view.
    float fieldOfView = kMouseFieldOfView;
    if (CamMan::mainView) {
        float vertical = 0.0f;
        CamMan::mainView->GetFieldOfView(&fieldOfView, &vertical);
    }
    const float g = fieldOfView / kMouseFieldOfView;
    const int32_t dx = mouse.x - CamMan::lastMouseX;
    const int32_t dy = mouse.y - CamMan::lastMouseY;
    if (dx != 0)
        Add(CamMan::lookYaw, g * static_cast<float>(dx) * options.mouseYaw);
    if (dy != 0)
        Add(CamMan::lookPitch, -g * static_cast<float>(dy) * options.mousePitch);

    // The keypad, unless the chase camera is shown.
    const bool chase = CamMan::onboard && CamMan::activeManager == CamMan::onboard &&
                       CamMan::onboard->current == AttachedCameraManager::kChase;
    if (!chase) {
        const float dt = static_cast<float>(gVidMan.GetInputTimeStep());
        int pitchPresses = 0; // keypad 8 up, keypad 2 down
        int yawPresses = 0;   // keypad 6 right, keypad 4 left
        const KeyboardDevice& keyboard = HWInput::GetKeyboard();
        for (int i = 0; i < keyboard.eventCount; ++i) {
            switch (keyboard.events[i] & 0xFF) {
            case kKeyPad8:
                ++pitchPresses;
                break;
            case kKeyPad2:
                --pitchPresses;
                break;
            case kKeyPad6:
                ++yawPresses;
                break;
            case kKeyPad4:
                --yawPresses;
                break;
            case kKeyPad5:
                ClearLook();
                break;
            default:
                break;
            }
        }
        KeypadAxis(pitchPresses, options.pitchAccel, options.pitchSpeed, options.pitchDecel, dt, CamMan::lookPitchRate);
        KeypadAxis(yawPresses, options.yawAccel, options.yawSpeed, options.yawDecel, dt, CamMan::lookYawRate);
        Add(CamMan::lookPitch, dt * CamMan::lookPitchRate);
        Add(CamMan::lookYaw, dt * CamMan::lookYawRate);
    }

    // The limits: the cockpit's, or a whole turn about and straight up or down.
    const Slot* player = gDynMan.GetPlayerSlot();
    if (player && player->GetVehicle().GetGraphics().viewMode == VehGraphics::kViewModeCockpit) {
        CamMan::lookYaw = std::fmax(kCockpitYawLeft, std::fmin(kCockpitYawRight, CamMan::lookYaw));
        const float low = options.downLimit * kInputPi;
        const float high = options.upLimit * kInputPi;
        if (CammanInputUsable(low) && CammanInputUsable(high))
            CamMan::lookPitch = std::fmax(low, std::fmin(high, CamMan::lookPitch));
    } else {
        // However far one frame turned it, the yaw comes back within one turn.
        if (CamMan::lookYaw > kInputTwoPi || CamMan::lookYaw < 0.0f) {
            CamMan::lookYaw = std::fmod(CamMan::lookYaw, kInputTwoPi);
            if (CamMan::lookYaw < 0.0f)
                CamMan::lookYaw += kInputTwoPi;
        }
        CamMan::lookPitch = std::fmax(-kHalfPi, std::fmin(kHalfPi, CamMan::lookPitch));
    }
}

} // namespace

int CamMan::SetMouseLook(bool on)
{
    const int32_t mode = GetVehicleViewMode();
    const bool allowed =
        mode == VehGraphics::kViewModeCockpit || (mode == VehGraphics::kViewModeExternal && editModesAllowed);
    mouseLook = on && allowed;
    HWInput::SetFreeLook(mouseLook);
    ClearLook();
    return mouseLook ? 1 : 0;
}

int CamMan::HandleInput()
{
    // 1. The driving school's lesson page holds the camera.
    if (SettingsType() == kModeDrivingSchool && TvOverlayMan::GetDrivingSchoolFlag() == 1)
        return 0;
    // 2. The edit modes.
    if (HandleEditControls())
        return 0;

    // 3-4. The view and the viewed car.
    bool changed = false;
    if (!holdTemporaryView) {
        const bool menuOpen = Options::IsMenuActive();
        if (SettingsType() == kModeMultiplayer && gPlayerFile[pf::ForceCockpitView].Get() && !menuOpen) {
            if (viewKind != kKindCockpit && Select(kKindCockpit, false))
                changed = true;
        } else if (!PlayerCarInPitState(kPitStateNoKeys)) {
            changed = HandleCameraKeys();
            if (Pressed(pf::kCtlChangeView) && !menuOpen)
                changed = HandleChangeView() || changed;
        }
    }

    // 5. Free look on or off.
    if (Pressed(pf::kCtlToggleFreeLook)) {
        const bool replay = ReplayManager::IsPlaybackState();
        if (gGame.GetState() == kStateRunning && (!Options::IsMenuActive() || replay) && !mouseLook) {
            SetMouseLook(true);
            if (replay)
                HWInput::HideCursor();
        } else {
            SetMouseLook(false);
            if (replay)
                HWInput::ShowCursor();
        }
    }

    // 6. Free look, from where the mouse stood last frame.
    FreeLook();
    const MouseState& mouse = HWInput::GetMouseState();
    lastMouseX = mouse.x;
    lastMouseY = mouse.y;

    // 7. A camera chosen by name counts as a change once.
    if (selectedByName) {
        selectedByName = false;
        return 1;
    }
    return changed ? 1 : 0;
}

} // namespace tarn
