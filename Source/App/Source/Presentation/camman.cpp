// CamMan's life cycle and its frame: the session load and end, the walk to a car that
// can be viewed, the random camera changes, the camera name in the message centre, the
// mip-map bias that follows the speed, and the sound listener at the eye.
#include "App/Source/Presentation/camman.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "App/Source/Frame/game.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Presentation/attachedcameras.h"
#include "App/Source/Presentation/cameramanagers.h"
#include "App/Source/Presentation/kovcam.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Sound/beep.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/World/dynman.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeGraphicsDevice.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeView.h"
#include "Framework/Dictionary.h"
#include "Framework/LittleEndian.h"
#include "Framework/Random.h"
#include "Framework/Trace.h"
#include "Framework/Vec3.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

// The scene's groups that the main view draws and the mirror does not.
constexpr uint32_t kMainViewGroups = 32;
constexpr const char* kFlightViewName = "Cam_Edit_Fly_View";

// A random change shows one of these kinds, drawn by rand() mod 4.
constexpr int32_t kRandomKinds[4] = {CamMan::kKindNose, CamMan::kKindChase, CamMan::kKindExtras,
                                     CamMan::kKindTrackside};

// The camera-name message.
constexpr int kNameMessageType = 3;
constexpr uint32_t kNameMessageColour = 0xffa2d700u;
constexpr float kNameMessageSeconds = 2.0f;
struct ShownName {
    const char* camera;
    const char* shown; // dictionary id
};
constexpr ShownName kShownNames[] = {
    {"SWINGMAN", "Swingman"}, {"COCKPIT", "Cockpit"},  {"TVCOCKPIT", "Hood"},
    {"NOSECAM", "Nose"},      {"ACTIONCAM", "Action"},
};

// Miles per hour in metres per second.
constexpr float kMetresPerSecondPerMph = 1609.344f / 3600.0f;

// A car the camera can stay on: one that is in the world and has a driver.
bool IsViewable(const Slot& slot) { return slot.IsShown() && slot.IsActive(); }

// Leaving the driver views when another car is viewed: a car other than the player's is
// not seen from its driver's seat or from its action camera. The driving school keeps its
// views until its lesson names a car; on a network node the player's own car counts as
// another when the transport holds no player record for this node.
void CheckViewedCar()
{
    if (static_cast<int32_t>(gPlayerFile[pf::SettingsType].Get()) == kModeDrivingSchool &&
        !DrivingSchool::GetLessonCar())
        return;
    if (gDynMan.GetViewedSlot() == gDynMan.GetPlayerSlot() && !NetComm::ResetOwnPlayerInfo())
        return;
    const int32_t kind = CamMan::viewKind;
    if (kind == CamMan::kKindCockpit || kind == CamMan::kKindAction || kind == -1 ||
        (kind == CamMan::kKindTvCockpit && !ShadowsInTvCockpit())) {
        CamMan::returnViewKind = kind;
        CamMan::SelectView(CamMan::kKindTrackside, false);
    }
}

// The random camera's part of a frame: whether it changed the view.
bool RandomCameraTick()
{
    if (CamMan::holdTemporaryView)
        return false;
    CamMan::randomCountdown -= CameraSceneStep();
    if (CamMan::randomCountdown > 0.0f)
        return false;
    const int32_t previous = CamMan::GetViewKind();
    const int32_t next = kRandomKinds[Rand() % 4];
    // A kind that was not shown is selected twice: the first selection enters it, the
    // second steps its onboard cycle or its extras, as a selection of the kind shown does.
    CamMan::SelectView(next, true);
    if (next != previous)
        CamMan::SelectView(next, true);
    CamMan::StartCameraTimer(CamMan::randomMin, CamMan::randomMax);
    return true;
}

// The mip-map bias the speed of the eye adds: textures grow blurrier as the eye moves
// faster, up to "Mipmap LOD Bias" at "Mipmap LOD Speed" (miles per hour).
float SpeedLodBias(const Vec3& velocity)
{
    if (gGame.IsPaused())
        return 0.0f;
    const auto& biasSetting = gPlayerFile[pf::MipmapLODBias];
    const float setting = biasSetting.Get();
    const float fullSpeed = gPlayerFile[pf::MipmapLODSpeed].Get() * kMetresPerSecondPerMph;
    const float bias = velocity.Length() * setting / fullSpeed;
    return std::max(biasSetting.GetMin(), std::min(bias, setting));
}

Vec3 ListenerVelocity()
{
    if (CamMan::onboard && CamMan::activeManager == CamMan::onboard) {
        const Slot* viewed = gDynMan.GetViewedSlot();
        return viewed ? viewed->GetVehicle().GetVelocity() : Vec3();
    }
    const kovCam::kovBaseCam* camera = CamMan::GetCurrentCamera();
    return camera ? camera->velocity : Vec3();
}

void DestroyManagers()
{
    delete CamMan::onboard;
    delete CamMan::staticCams;
    delete CamMan::trackingCams;
    delete CamMan::pitCams;
    CamMan::onboard = nullptr;
    CamMan::staticCams = nullptr;
    CamMan::trackingCams = nullptr;
    CamMan::pitCams = nullptr;
}

void ReleaseFreeCamera()
{
    if (!CamMan::freeCamera)
        return;
    // The view belongs to the scene; a scene that went first took it along.
    cubeScene* scene = gVidMan.GetTrackScene();
    if (scene && CamMan::freeCamera->view && scene->FindView(kFlightViewName) == CamMan::freeCamera->view)
        scene->DestroyView(CamMan::freeCamera->view);
    delete CamMan::freeCamera;
    CamMan::freeCamera = nullptr;
}

// The letterbox at session start and end: no bars, and the overlay laid out again when
// bars were drawn.
void ClearLetterbox()
{
    Letterbox::current = 0.0f;
    Letterbox::target = 0.0f;
    Letterbox::rate = 1.0f;
    if (Letterbox::barsDrawn) {
        TvOverlayMan::SetLayoutDirty();
        Letterbox::barsDrawn = false;
    }
}

} // namespace

void CamMan::Init()
{
    TRACE(2, "Entered CamMan::Init()");
    edit = CameraEditRecord{};
    cubeScene* scene = gVidMan.GetTrackScene();
    mainView = scene ? scene->FindView("MAINVIEW") : nullptr;
    if (mainView)
        mainView->flags |= kViewChildrenAfter;
    for (int axis = 0; axis < 3; ++axis)
        leftOfPitsAngles[axis] = rightOfPitsAngles[axis] = 0.0f;

    LoadStaticCameras();
    LoadTrackingCameras();
    if (staticCams && trackingCams) {
        staticCams->other = trackingCams;
        trackingCams->other = staticCams;
    }
    if (LoadCarCameras() != 0)
        activeManager = onboard;
    LoadPitCameras();
    cubeEngine::SetRenderOption(kMainViewGroups, true);

    edit.mode = 0;
    editModesAllowed = false;
    ReleaseFreeCamera();
    freeCamera = new FreeFlightCamera(scene);
}

void CamMan::Restart()
{
    TRACE(2, "Entered CamMan::Restart()");
    ClearLetterbox();
    Letterbox::width = static_cast<float>(gVidMan.GetScreenWidth());
    Letterbox::height = static_cast<float>(gVidMan.GetScreenHeight());
    Letterbox::sizeKnown = true;
    lastViewedVehicle = -1;
    randomCamera = false;
    SetMouseLook(false);
    lastMouseX = lastMouseY = 0;
    cameraNameMessage.clear();
    EndPitStopView();
}

void CamMan::Post()
{
    TRACE(2, "Entered CamMan::Post()");
    ReleaseFreeCamera();
    activeManager = nullptr;
    ClearLetterbox();
    Letterbox::width = Letterbox::height = 0.0f;
    Letterbox::sizeKnown = false;
    DestroyManagers();
    randomCamera = false;
    // The scene, and "MAINVIEW" with it, goes after the cameras.
    mainView = nullptr;
}

void CamMan::Update()
{
    // A car that left the world (or its driver) is not watched: the camera moves on along
    // the running order to the next car that can be seen. Cars that share a race position
    // make the running order a cycle that never returns to where it began, so the walk
    // takes at most one step per slot.
    if (!NetComm::IsNetworked()) {
        const Slot* first = gDynMan.GetViewedSlot();
        for (int steps = 0; steps < DynMan::kSlotRecords; ++steps) {
            const Slot* viewed = gDynMan.GetViewedSlot();
            if (!viewed || IsViewable(*viewed))
                break;
            SetViewedVehicle(GetAdjacentVehicle(viewed->GetId(), +1));
            if (gDynMan.GetViewedSlot() == first)
                break;
        }
    }
    UpdateVehicleViewModes();

    cubeView* eye = GetActiveEngineCamera();
    if (onboard && !onboard->rearView)
        onboard->SetUpMirror();
    Vec3 previousEye;
    if (eye)
        eye->GetPosition(&previousEye.x, &previousEye.y, &previousEye.z);
    if (freeCamera)
        freeCamera->Update();
    TvOverlayMan::SetLayoutDirty();

    bool changed = false;
    if (skipNextUpdate) {
        skipNextUpdate = false;
    } else {
        cameraOverride = nullptr;
        changed = randomCamera ? RandomCameraTick() : HandleInput() != 0;
        CheckViewedCar();
        if (changed) {
            SetMouseLook(false);
            RefreshGarageDetail();
            if (activeManager)
                activeManager->Refresh();
            ShowCameraName();
        }
        if (activeManager)
            activeManager->Update();
    }

    beepSoundSystem::beepObject* sound = Sound::GetSystem();
    if (!sound || !eye)
        return;
    float pose[6];
    eye->GetPose(pose, pose + 3);
    // The sound system's frame is the view's with the first axis turned round.
    const Vec3 position(-pose[0], pose[1], pose[2]);
    const Vec3 orientation(pose[3], pose[4], pose[5]);
    if (changed) {
        sound->SetListener(&position, &orientation);
        if (SpecialFX::rain) {
            // The view keeps the eye negated; the drops live in the world.
            const float before[3] = {-previousEye.x, -previousEye.y, -previousEye.z};
            const float after[3] = {-pose[0], -pose[1], -pose[2]};
            SpecialFX::rain->FollowCamera(before, after);
        }
        return;
    }
    const Vec3 velocity = ListenerVelocity();
    if (cubeGraphicsDevice* device = cubeEngine::GetDevice()) {
        const kovCam::kovBaseCam* camera = GetCurrentCamera();
        device->SetLodBias((camera ? camera->mipmapLodBias : 0.0f) + SpeedLodBias(velocity));
    }
    sound->SetListener(&position, &orientation, &velocity);
}

void CamMan::SetAllowSwitching(bool allow) { editModesAllowed = allow; }


void CamMan::StartCameraTimer(int32_t minimum, int32_t maximum)
{
    randomCamera = true;
    randomMin = minimum >= 1 ? minimum : 0;
    randomMax = maximum > 0 && minimum < maximum ? maximum : (minimum > INT32_MAX - 5 ? INT32_MAX : minimum + 5);
    // Bounds without room between them (a minimum of 0 with a maximum at or below 0, say)
    // wait exactly the minimum; a modulo by zero or less has no answer.
    const int32_t room = randomMax - randomMin;
    randomCountdown = static_cast<float>(randomMin + (room > 0 ? Rand() % room : 0));
}

void CamMan::StopCameraTimer() { randomCamera = false; }

void CamMan::ShowCameraName()
{
    if (!cameraNameMessage.empty()) {
        MessageCenter::RemoveMessage(cameraNameMessage.c_str());
        cameraNameMessage.clear();
    }
    const kovCam::kovBaseCam* camera = GetCurrentCamera();
    if (!camera)
        return;
    const char* name = camera->name.CStr();
    for (const ShownName& entry : kShownNames) {
        if (strcasecmp(name, entry.camera) != 0)
            continue;
        // Translate answers in one buffer, so each text is copied before the next call.
        std::string text = Dictionary::Translate("Camera");
        text += ": ";
        text += Dictionary::Translate(entry.shown);
        MessageCenter::Post(text.c_str(), kNameMessageType, kNameMessageColour, kNameMessageSeconds);
        cameraNameMessage = std::move(text);
        return;
    }
}

void CamMan::ReleaseCameraManagers()
{
    ReleaseFreeCamera();
    DestroyManagers();
    mainView = nullptr;
    activeManager = nullptr;
    viewKind = 2;
    savedViewKind = 0;
    pitStopView = false;
    menuView = false;
    secondMonitor = false;
    returnViewKind = -1;
    holdTemporaryView = false;
    skipNextUpdate = false;
    cameraOverride = nullptr;
    selectedByName = false;
    randomCamera = false;
    randomMin = randomMax = 0;
    lastViewedVehicle = -1;
    randomCountdown = 0.0f;
    followQualifying = false;
    SetMouseLook(false);
    lastMouseX = lastMouseY = 0;
    cameraNameMessage.clear();
    edit = CameraEditRecord{};
    editModesAllowed = false;
    kindBeforeEdit = 0;
    pitSideState = -1;
    for (int axis = 0; axis < 3; ++axis)
        leftOfPitsAngles[axis] = rightOfPitsAngles[axis] = 0.0f;
}

void CamMan::Reset()
{
    ReleaseCameraManagers();
    Letterbox::Reset();
    attachedCameraIndex = 0;
}


} // namespace tarn
