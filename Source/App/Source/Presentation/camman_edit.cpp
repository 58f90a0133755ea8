// CamMan's edit modes for spectating and camera work: the manual camera, which stops the
// automatic trackside switching and steps through the trackside cameras by hand, and
// free flight, an own engine view flown through the scene by mouse and keys.
#include <algorithm>
#include <cmath>
#include <string>

#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Presentation/cameramanagers.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/kovcam.h"
#include "App/Source/Presentation/viewcallbacks.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeTransform.h"
#include "Engine/cubeView.h"
#include "Framework/Dictionary.h"

namespace tarn {

namespace {

constexpr const char* kEditFlightViewName = "Cam_Edit_Fly_View";
// The flight view sees further and in more detail than the race's cameras.
constexpr float kFlightNearClip = 1.0f;
constexpr float kFlightFarClip = 2500.0f;
constexpr float kFlightDetail = 16.0f;
// The cameras give their base field of view in degrees while the flight view works in radians, so
// Start multiplies by this: 45 degrees becomes about 0.785.
constexpr float kEditDegreesToRadians = 0.01745433f;
// The wheel zooms by this much a step, within these bounds (radians); the view eases
// toward the wanted field of view at this rate.
constexpr float kZoomStep = 0.07f;
constexpr float kNarrowest = 0.01f;
constexpr float kWidest = 2.0f;
// A fraction of the remaining gap per second, not a fixed speed: in a frame of 0.02 s the view
// closes 0.08 of the gap, so a zoom starts fast and settles gently.
constexpr float kZoomRate = 4.0f;

// The spectator's travel controls, held rather than pressed while flying.
constexpr int kCtlMoveForward = 73;
constexpr int kCtlMoveBackward = 74;
constexpr int kCtlMoveLeft = 75;
constexpr int kCtlMoveRight = 76;
constexpr int kHeldMode = 2;

constexpr int kMessageType = 3;
constexpr uint32_t kMessageColour = 0xffa2d700u;
constexpr float kMessageSeconds = 2.0f;
constexpr const char* kModeNames[3] = {"Normal Camera Mode", "Manual Camera Mode", "Free Flight Camera Mode"};

float CammanEditControlValue(int control) { return HWInput::GetControl(control).analogValue; }

// Moves value toward target by at most step, without passing it.
float Approach(float value, float target, float step)
{
    // The min and max stop the value exactly on the target. From 10 toward 12 with step 5 the
    // result is 12, not 15; from 10 toward 0 with step 4 it is 6.
    return value < target ? std::min(target, value + step) : std::max(target, value - step);
}

// Update and Move both take their time step from here, so speed changes and travel within a frame
// cover the same interval.
float FrameTime() { return static_cast<float>(gVidMan.GetInputTimeStep()); }

// The other trackside group, at its first or last camera.
void SelectOtherGroup(bool last)
{
    // Only the static kind leads to the trackside group; every other kind leads to the static one.
    if (CamMan::GetViewKind() == CamMan::kKindStatic)
        CamMan::SelectTrackside();
    else
        CamMan::SelectStatic();
    // Read after the selection, because selecting the other group can change which manager is
    // active; the index must go to the new one.
    if (BaseCameraManager* manager = CamMan::activeManager)
        manager->SetIndex(last ? manager->GetCount() - 1 : 0);
}

// After a manual step: the camera is remembered, the cars' detail follows the view and
// the camera's name is shown.
void AfterManualStep()
{
    // ApplyEditMode selects this kind and index again when the manual mode is next entered, so
    // both are read back from the manager after the step rather than worked out beforehand.
    CamMan::edit.manualKind = CamMan::GetViewKind();
    CamMan::edit.manualIndex = CamMan::activeManager ? CamMan::activeManager->GetIndex() : 0;
    CamMan::edit.manualChosen = true;
    CamMan::RefreshGarageDetail();
    // With the monitor open the step still counts: the camera is remembered and the detail
    // refreshed above, and only the message is left out.
    if (Options::IsMonitorOpen() || !CamMan::activeManager)
        return;
    const kovCam::kovBaseCam* camera = CamMan::activeManager->GetCamera();
    if (!camera)
        return;
    const std::string text = std::string(Dictionary::Translate("Camera:")) + " " + camera->name.CStr();
    MessageCenter::Post(text.c_str(), kMessageType, kMessageColour, kMessageSeconds);
}

} // namespace

// ---- The modes ----

void CamMan::SetEditMode(int mode)
{
    // Besides keeping a repeated request from restarting a mode, this check bounds mode to 0..2,
    // which the index into kModeNames below relies on.
    if (!editModesAllowed || mode == edit.mode || mode < 0 || mode > 2)
        return;
    // Recorded only when leaving the normal mode. Going 0, 1, 2 and back to 0 therefore returns to
    // the kind seen before the first change, not to the one the manual mode had selected.
    if (edit.mode == 0)
        kindBeforeEdit = GetViewKind();
    // Has to come before Stop and before edit.mode changes: the pose is saved only while the mode
    // is still 2, and in any other mode this call does nothing.
    SaveFreeFlightPose();
    if (mode == 0 || mode == 1) {
        if (edit.mode == 2 && freeCamera)
            freeCamera->Stop();
        // Set before ApplyEditMode, which branches on edit.mode to choose between the manual
        // camera and the flight pose.
        edit.mode = mode;
        if (mode == 0)
            SelectView(kindBeforeEdit, true);
        else
            ApplyEditMode();
    } else {
        // Kinds below 6 are the onboard ones. Start notes the view kind after this switch, whereas
        // kindBeforeEdit was noted before it and still holds the kind to return to in normal mode.
        if (GetViewKind() < kKindTrackside)
            SelectView(kKindChase, true);
        if (freeCamera)
            freeCamera->Start();
        // The mode changes only after Start, which reads edit.mode to decide which view it
        // replaces. ApplyEditMode then lays a saved pose over the one Start took from the camera;
        // on the first flight none is saved and the camera's pose stays.
        edit.mode = 2;
        ApplyEditMode();
    }
    if (!Options::IsMonitorOpen())
        MessageCenter::Post(kModeNames[mode], kMessageType, kMessageColour, kMessageSeconds);
}

void CamMan::SaveFreeFlightPose()
{
    if (edit.mode != 2 || !freeCamera || !freeCamera->view)
        return;
    cubeView* view = freeCamera->view;
    view->GetPosition(&edit.savedPosition[0], &edit.savedPosition[1], &edit.savedPosition[2]);
    view->GetOrientation(&edit.savedAngles[0], &edit.savedAngles[1], &edit.savedAngles[2]);
    float horizontal = 0.0f;
    view->GetFieldOfView(&horizontal, &edit.savedFov);
    edit.poseSaved = true;
}

void CamMan::ApplyEditMode()
{
    if (edit.mode != 1) {
        if (edit.poseSaved && freeCamera && freeCamera->view) {
            cubeView* view = freeCamera->view;
            view->SetPositionOffset(edit.savedPosition[0], edit.savedPosition[1], edit.savedPosition[2]);
            view->SetOrientationOffset(edit.savedAngles[0], edit.savedAngles[1], edit.savedAngles[2]);
            // Both values are set together, otherwise Update would ease away from the restored
            // zoom toward an older target.
            freeCamera->fov = freeCamera->fovTarget = edit.savedFov;
            view->SetVerticalFOV(edit.savedFov);
        }
        return;
    }
    if (edit.manualChosen) {
        // The kind goes first because it decides which manager is active; the remembered index
        // only has meaning within that manager.
        SelectView(edit.manualKind, true);
        if (activeManager)
            activeManager->SetIndex(edit.manualIndex);
        return;
    }
    // First entry into the manual mode, with nothing remembered yet: the static cameras are
    // preferred, and the tracking ones are used when there is no static manager or it holds no
    // cameras.
    if (!staticCams || staticCams->count == 0) {
        SelectTrackside();
        edit.manualKind = kKindTrackside;
    } else {
        SelectStatic();
        edit.manualKind = kKindStatic;
    }
    if (activeManager)
        activeManager->SetIndex(0);
    edit.manualIndex = 0;
    edit.manualChosen = true;
}

void CamMan::NextManualCamera()
{
    if (edit.mode != 1 || !activeManager)
        return;
    // With 5 cameras, index 3 steps to 4, but at index 4 the test 4 < 4 fails and the first camera
    // of the other group follows.
    if (activeManager->GetIndex() < activeManager->GetCount() - 1)
        activeManager->Next();
    else
        SelectOtherGroup(false);
    AfterManualStep();
}

void CamMan::PreviousManualCamera()
{
    if (edit.mode != 1 || !activeManager)
        return;
    // Index 0 has no predecessor in its group, so the step goes to the last camera of the other
    // one.
    if (activeManager->GetIndex() < 1)
        SelectOtherGroup(true);
    else
        activeManager->Previous();
    AfterManualStep();
}

// ---- Free flight ----

FreeFlightCamera::FreeFlightCamera(cubeScene* scene)
{
    // The pointer is forced to null on failure as well, since the other methods test view alone to
    // know whether there is anything to fly.
    if (!scene || scene->CreateView(&view, kEditFlightViewName, 0) != 0 || !view) {
        view = nullptr;
        return;
    }
    view->SetClipPlanes(kFlightNearClip, kFlightFarClip);
    view->SetRenderCallback(MainViewRenderCallback, nullptr);
    view->SetDistanceScale(kFlightDetail);
}

void FreeFlightCamera::Start()
{
    strafeSpeed = forwardSpeed = 0.0f;
    HWInput::SetFreeLook(true);
    HWInput::HideCursor();
    lastMouseX = lastMouseY = -1;
    firstFrame = true;

    // Read before the trackside selection below changes it; Stop selects this kind again.
    savedViewKind = CamMan::GetViewKind();
    if (CamMan::edit.mode == 2)
        replacedView = view;
    else
        replacedView = CamMan::activeManager ? CamMan::activeManager->view : nullptr;
    CamMan::SelectView(CamMan::kKindTrackside, true);
    // The source is looked up after the trackside selection, so flight starts from the camera that
    // selection made current, unless an override camera is set, which takes precedence.
    kovCam::kovBaseCam* source = CamMan::cameraOverride;
    if (!source && CamMan::activeManager)
        source = CamMan::activeManager->GetCamera();
    if (source)
        source->Reset();
    for (int control : {kCtlMoveForward, kCtlMoveBackward, kCtlMoveLeft, kCtlMoveRight})
        HWInput::GetControl(control).SetKeyMode(kHeldMode);
    if (!view)
        return;
    view->SetViewport(0.0f, 0.0f, static_cast<float>(gVidMan.GetScreenWidth()),
                      static_cast<float>(gVidMan.GetScreenHeight()), 0);
    if (replacedView)
        view->SetClearColor(replacedView->clearColor);
    // Without a camera there is no pose to start from: the view keeps its own.
    if (source) {
        float vertical = 0.0f;
        source->GetBaseFov(nullptr, &vertical);
        fov = fovTarget = vertical * kEditDegreesToRadians;
        view->SetVerticalFOV(fov);
        // The roll is passed as zero, so flight starts level even if the source camera was tilted.
        view->SetPoseOffset(source->position.x, source->position.y, source->position.z, source->orientation.x,
                            source->orientation.y, 0.0f);
    }
    // The replaced view is switched off before the flight view is switched on. The order matters
    // when both are the same view, as the last call decides whether it is active.
    if (replacedView)
        replacedView->SetActive(false);
    view->SetActive(true);
    active = true;
}

int FreeFlightCamera::Stop()
{
    if (!active)
        return 0;
    active = false;
    CamMan::SelectView(savedViewKind, true);
    if (replacedView && view) {
        view->SetActive(false);
        replacedView->SetActive(true);
    }
    HWInput::SetFreeLook(false);
    HWInput::ShowCursor();
    return 1;
}

void FreeFlightCamera::Update()
{
    if (!active || !view)
        return;
    HWInput::SetFreeLook(true);
    const MouseState& mouse = HWInput::GetMouseState();
    const int32_t mx = mouse.x, my = mouse.y;
    // The first frame only takes the mouse position as its reference. Both differences are then
    // zero, so the view does not jump by the distance from the initial -1.
    if (firstFrame) {
        lastMouseX = mx;
        lastMouseY = my;
        firstFrame = false;
    }
    const float dt = FrameTime();
    const bool relative = gPlayerFile[pf::CAMED_MOUSE_ROTATION_RELATIVE].Get();
    // Turning follows the distance from the reference position. If the mouse goes from 400 to 430
    // and rests, the relative mode sees 30 on every frame, while the other mode sees 30 once and
    // then 0.
    float yawStep = gPlayerFile[pf::CAMED_MOUSE_X_ROTATION_MULTIPLIER].Get() *
                    gPlayerFile[pf::CAMED_CAM_MAX_ANALOG_RY_SPEED].Get() * static_cast<float>(mx - lastMouseX);
    float pitchStep = gPlayerFile[pf::CAMED_MOUSE_Y_ROTATION_MULTIPLIER].Get() *
                      gPlayerFile[pf::CAMED_CAM_MAX_ANALOG_RX_SPEED].Get() * static_cast<float>(my - lastMouseY);
    if (relative) {
        yawStep *= dt;
        pitchStep *= dt;
    }
    if (yawStep != 0.0f || pitchStep != 0.0f) {
        float angles[3];
        view->GetOrientation(&angles[0], &angles[1], &angles[2]);
        angles[1] -= yawStep * dt;
        if (gPlayerFile[pf::CAMED_MOUSE_Y_INVERT].Get())
            angles[0] += pitchStep * dt;
        else
            angles[0] -= pitchStep * dt;
        view->SetOrientationOffset(angles[0], angles[1], angles[2]);
    }
    // Like a joystick, the offset from where flight began keeps turning the view.
    if (!relative) {
        lastMouseX = mx;
        lastMouseY = my;
    }

    const int wheel = HWInput::TakeViewWheelDelta();
    if (wheel > 0)
        fovTarget -= kZoomStep;
    else if (wheel < 0)
        fovTarget += kZoomStep;
    // Limits the target rather than the current value: at 0.05, one wheel step gives -0.02, which
    // becomes 0.01, and the view eases down to that.
    fovTarget = std::clamp(fovTarget, kNarrowest, kWidest);
    fov += (fovTarget - fov) * kZoomRate * dt;
    view->SetVerticalFOV(fov);

    const float forward = CammanEditControlValue(kCtlMoveForward);
    // Forward wins when both controls are held; backward counts only while forward reads exactly
    // zero, and gives a negative target.
    const float forwardTarget = forward != 0.0f
                                    ? forward * gPlayerFile[pf::CAMED_CAM_MAX_ANALOG_FORWARD_SPEED].Get()
                                    : -CammanEditControlValue(kCtlMoveBackward) *
                                          gPlayerFile[pf::CAMED_CAM_MAX_ANALOG_BACKWARD_SPEED].Get();
    // The rate depends on the direction of change, not of travel. Slowing from 20 to 0 uses the
    // backward rate, and slowing from -20 to 0 uses the forward one.
    const float forwardAccel = forwardSpeed < forwardTarget ? gPlayerFile[pf::CAMED_CAM_ANALOG_FOREWARD_ACCEL].Get()
                                                            : gPlayerFile[pf::CAMED_CAM_ANALOG_BACKWARD_ACCEL].Get();
    forwardSpeed = Approach(forwardSpeed, forwardTarget, forwardAccel * dt);

    const float sideways = gPlayerFile[pf::CAMED_CAM_MAX_ANALOG_LEFT_RIGHT_SPEED].Get();
    const float right = CammanEditControlValue(kCtlMoveRight);
    const float strafeTarget = right != 0.0f ? right * sideways : -CammanEditControlValue(kCtlMoveLeft) * sideways;
    strafeSpeed =
        Approach(strafeSpeed, strafeTarget, gPlayerFile[pf::CAMED_CAM_ANALOG_LEFT_RIGHT_ACCEL].Get() * dt);
    // Comes last, so the travel uses this frame's speeds and the orientation already turned above.
    Move();
}

void FreeFlightCamera::Move()
{
    if (!view || (strafeSpeed == 0.0f && forwardSpeed == 0.0f))
        return;
    // The transform keeps its matrix up to date with every change of pose.
    const float* m = view->transform.matrix;
    float position[3];
    view->GetPosition(&position[0], &position[1], &position[2]);
    const float dt = FrameTime();
    for (int axis = 0; axis < 3; ++axis) {
        // The view keeps the eye negated: positive speeds carry it forward and right.
        position[axis] -= dt * strafeSpeed * m[axis * 4 + 0];
        position[axis] -= dt * forwardSpeed * m[axis * 4 + 2];
    }
    view->SetPositionOffset(position[0], position[1], position[2]);
}

} // namespace tarn
