// The showroom's turntable, the car loaded onto it and the mask over it while it loads.
#include "App/Source/Menu/vehicledisplay.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "App/Source/Frame/config.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/looseobj.h"
#include "Engine/cubeFileLocator.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeView.h"
#include "Framework/LineParser.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {
// The cursor shapes of the content: normal, busy, over the model, dragging.
enum CursorShape { kCursorNormal = 0, kCursorBusy = 1, kCursorOver = 2, kCursorDrag = 3 };

constexpr float kHalfPi = 1.5707964f;
constexpr const char* kCarFolder = "GAMEDATA\\TEAMS\\";

// The turntable shared by every spinner.
cubeInstance* gModelRoot = nullptr;
// The sign gives the turning direction, and a positive value lowers the yaw. The start value of 1
// gives the plain idle turn.
float gSpinVelocity = 1.0f;
float gCameraHeight = 0.0f;
float gCameraHorizontal = 0.0f;
float gPitch = Options_3DSpinner::kRestPitch;
float gSinceDrag = 0.0f;
float gModelYaw = 0.0f;
// -1 stands for no vehicle shown, so a current vehicle differs from it and gets loaded.
int32_t gShownVehicle = -1;
// Read by the worker when its load begins, while the menu thread may ask for the next.
std::atomic<int32_t> gLoaderVehicle{-1};

// The wheels of a car and the angles they are turned to on the turntable.
struct WheelAngle {
    const char* name;
    float angle;
};
constexpr WheelAngle kWheels[] = {{"LFTIRE", 0.038f}, {"RFTIRE", -0.038f}, {"LRTIRE", 0.013f}, {"RRTIRE", -0.013f}};

void SetCursorShape(int shape) { HWInput::SetCursorShape(shape); }

// Used for dragging and for the camera's return to rest; SpinModel takes the screens' frame delta
// instead.
float VideoFrameTime() { return static_cast<float>(gVidMan.GetInputTimeStep()); }

// The car as shown: cockpit and mirror hidden, the wheels turned a little, and the model
// moved so that it turns about the middle of its wheels.
void PrepareCar(cubeScene& scene, cubeInstance& root)
{
    for (const char* hidden : {"COCKPIT", "MIRROR"}) {
        if (cubeInstance* instance = scene.FindInstance(hidden, &root))
            instance->SetVisibility(0, 0, 0);
    }
    float sumX = 0.0f, sumZ = 0.0f;
    int found = 0;
    // Sums the positions of the wheels that exist. Missing ones are left out of the average
    // instead of counting as zero.
    for (const WheelAngle& wheel : kWheels) {
        cubeInstance* instance = scene.FindInstance(wheel.name, &root);
        if (!instance)
            continue;
        instance->SetTextureFrame(0, nullptr, 0);
        instance->SetOrientation(0.0f, 0.0f, wheel.angle);
        float x = 0.0f, y = 0.0f, z = 0.0f;
        instance->GetPosition(&x, &y, &z);
        sumX += x;
        sumZ += z;
        ++found;
    }
    // One wheel says nothing about where the middle of the car is.
    if (found < 2)
        return;
    // With wheels at z 1.5, 1.5, -1.3 and -1.3 the centre is 0.1, so the car moves by -0.1. Height
    // is left alone.
    const float centreX = sumX / float(found), centreZ = sumZ / float(found);
    const float back[3] = {-centreX, 0.0f, -centreZ};
    ShiftInstanceGeometry(&root, back);
    // The root's own geometry and its direct children must move by the same amount, or the parts
    // of the car would come apart.
    for (int i = 0; i < root.children.GetCount(); ++i) {
        if (cubeInstance* child = root.children.GetAt(i))
            child->Translate(-centreX, 0.0f, -centreZ);
    }
}
} // namespace

// ---- Options_3DSpinner ----

cubeInstance* Options_3DSpinner::GetModelRoot() { return gModelRoot; }
float Options_3DSpinner::GetPitch() { return gPitch; }
float Options_3DSpinner::GetModelYaw() { return gModelYaw; }
void Options_3DSpinner::SetModelYaw(float yaw) { gModelYaw = yaw; }
float Options_3DSpinner::GetSpinVelocity() { return gSpinVelocity; }
float Options_3DSpinner::GetTimeSinceDrag() { return gSinceDrag; }

Options_3DSpinner::~Options_3DSpinner()
{
    // The turntable must not keep a model of a scene that goes with this view.
    if (gModelRoot && GetScene() && gModelRoot->scene == GetScene())
        gModelRoot = nullptr;
    // A load may write into this spinner: its worker must end while the spinner is still
    // whole, not when only the scene view below it is left.
    Unload(true);
}

bool Options_3DSpinner::ReadCustomData(LineParser* reader)
{
    return reader && reader->ReadFloats("RotateMultiplier", &rotateMultiplier);
}

void Options_3DSpinner::Init()
{
    Options_SceneDisplay::Init();
    // Splits the distance into height and horizontal part: distance 5 and height 3 give 4. The max
    // keeps the root real when the height exceeds the distance.
    gCameraHorizontal = std::sqrt(std::max(0.0f, distance * distance - gCameraHeight * gCameraHeight));
    gPitch = kRestPitch;
}

// Only sets the flag; Update does the dragging frame by frame for as long as it is held.
int Options_3DSpinner::OnPress()
{
    SetCursorShape(kCursorDrag);
    leftHeld = 1;
    return 0;
}

int Options_3DSpinner::OnRightPress()
{
    SetCursorShape(kCursorDrag);
    rightHeld = 1;
    return 0;
}

// Ends both drags, even if the right button is still down, and returns to the idle turn.
int Options_3DSpinner::OnRelease()
{
    SetCursorShape(kCursorOver);
    gSpinVelocity = 1.0f;
    leftHeld = rightHeld = 0;
    return 0;
}

// Ends both drags as OnRelease does, but keeps the spin velocity of the last drag.
int Options_3DSpinner::OnRightRelease()
{
    SetCursorShape(kCursorOver);
    leftHeld = rightHeld = 0;
    return 0;
}

int Options_3DSpinner::OnMouseEnter()
{
    SetCursorShape(kCursorOver);
    return 0;
}

int Options_3DSpinner::OnMouseLeave()
{
    SetCursorShape(kCursorNormal);
    leftHeld = rightHeld = 0;
    return 0;
}

bool Options_3DSpinner::ReleaseScene()
{
    Unload(false);
    gModelRoot = nullptr;
    return true;
}

// If the base class drops nothing, nothing changes here. Otherwise the abandoned load's model is
// forgotten, and the request makes Update start a fresh load.
bool Options_3DSpinner::DropRunningLoad()
{
    if (!Options_SceneDisplay::DropRunningLoad())
        return false;
    loadedRoot = nullptr;
    reloadRequested = 1;
    return true;
}

void Options_3DSpinner::DropScene()
{
    Unload(true);
    gModelRoot = nullptr;
}

void Options_3DSpinner::OnPageLeave()
{
    Unload(true);
    gModelRoot = nullptr;
    SetCursorShape(kCursorNormal);
}

bool Options_3DSpinner::StartSceneLoad()
{
    // A loaded scene is dropped by the new load: its model goes first.
    if (GetLoadState() == kLoaded || GetLoadState() == kNone)
        gModelRoot = nullptr;
    // On refusal the camera, spin and cursor stay as they are. Update keeps its request and tries
    // again next frame.
    if (!StartLoading())
        return false;
    gPitch = kRestPitch;
    gSpinVelocity = 1.0f;
    SetCursorShape(kCursorNormal);
    return true;
}

// Puts the camera on a circle of radius distance: pitch 0 gives height 0 and the full distance
// horizontally, and a larger pitch trades one for the other. The x position and the other two
// angles are kept.
void Options_3DSpinner::PlaceCamera()
{
    cubeView* view = GetCamera();
    if (!view)
        return;
    float position[3] = {}, angles[3] = {};
    view->GetPose(position, angles);
    view->SetPoseOffset(position[0], std::sin(gPitch) * distance, std::cos(gPitch) * distance, gPitch, angles[1],
                        angles[2]);
}

// Turns the vertical cursor movement since the last frame into zoom (right button) or pitch (left
// button); with both held, both change. With neither held it still limits the pitch and places the
// camera, which TakeLoadedModel uses for a new model.
void Options_3DSpinner::DragCamera()
{
    int32_t x = 0, y = 0;
    if (screens)
        screens->GetCursorPosition(&x, &y);
    const float dy = float(y - lastCursorY);
    const float dt = VideoFrameTime();
    if (rightHeld)
        distance = std::clamp(distance - dt * dy, minDistance, maxDistance);
    if (leftHeld)
        gPitch = std::clamp(gPitch - dt * dy, -kHalfPi, kHalfPi);
    // Applies the final limits even when the left button is not held.
    gPitch = std::clamp(gPitch, kLowestPitch, kHighestPitch);
    PlaceCamera();
    gCameraHeight = std::sin(gPitch) * distance;
    gCameraHorizontal = std::cos(gPitch) * distance;
    lastCursorY = y;
}

void Options_3DSpinner::SpinModel()
{
    cubeInstance* root = gModelRoot;
    if (!root)
        return;
    const float dt = screens ? screens->GetFrameDelta() : 0.0f;
    // Capped so that the momentum factor below ends at 0 and does not turn negative.
    gSinceDrag = std::min(kMomentumTime, gSinceDrag + dt);
    float position[3] = {}, angles[3] = {};
    root->GetPose(position, angles);
    float yaw = gModelYaw;
    int32_t x = 0, y = 0;
    if (screens)
        screens->GetCursorPosition(&x, &y);
    if (leftHeld) {
        SetCursorShape(kCursorDrag);
        gSinceDrag = 0.0f;
        const int32_t dx = x - lastCursorX;
        // A frame of zero length keeps the previous velocity instead of dividing by zero.
        if (dt != 0.0f)
            gSpinVelocity = float(dx) / dt * 0.5f;
        // Moving 10 pixels in 0.02 seconds gives a velocity of 250 and a step of 0.075 radians.
        const float step = std::fabs(gSpinVelocity) * 0.0003f;
        if (dx > 0)
            yaw -= step;
        else if (dx < 0)
            yaw += step;
    } else if (!rightHeld) {
        // Momentum fades evenly over kMomentumTime: a velocity of 250 adds 0.05 per call right
        // after the drag and 0.025 halfway through. While only the right button is held the model
        // stands still.
        const float momentum = std::fabs(gSpinVelocity) * 0.0002f * (1.0f - gSinceDrag / kMomentumTime);
        const float turn = rotateMultiplier * dt * 0.5f;
        const bool fresh = gSinceDrag < kMomentumTime;
        if (gSpinVelocity > kFlickSpeed && fresh)
            yaw -= momentum + turn;
        else if (gSpinVelocity > 0.0f)
            yaw -= turn;
        if (gSpinVelocity < -kFlickSpeed && fresh)
            yaw += momentum + turn;
        else if (gSpinVelocity < 0.0f)
            yaw += turn;
    }
    root->SetPose(position[0], position[1], position[2], angles[0], yaw, angles[2]);
    gModelYaw = yaw;
    // Stored on each call, dragging or not, so that a new drag starts from the latest cursor
    // position and the view does not jump.
    lastCursorX = x;
    lastCursorY = y;
}

// Takes over the root the loader left behind and clears it, so one load is taken once. The camera
// and the model are placed at once, before the first frame with the new car.
void Options_3DSpinner::TakeLoadedModel()
{
    gModelRoot = GetScene() ? loadedRoot : nullptr;
    loadedRoot = nullptr;
    if (!gModelRoot)
        return;
    if (GetCamera())
        DragCamera();
    SpinModel();
}

void Options_3DSpinner::Update()
{
    const int32_t before = GetLoadState();
    Options_SceneDisplay::Update();
    const int32_t after = GetLoadState();
    // The base class's Update changes the load state, so comparing it before and after shows what
    // happened in this frame.
    if (before == kLoading && after == kLoaded) {
        TakeLoadedModel();
    } else if (before == kRestartPending && after == kNone) {
        // The load that was running is dropped; the one asked for meanwhile starts now, so
        // the view does not stay empty.
        loadedRoot = nullptr;
        reloadRequested = 1;
    }
    // The request is cleared only once a load has started. The busy cursor must come after
    // StartSceneLoad, which sets the normal one.
    if (reloadRequested && StartSceneLoad()) {
        SetCursorShape(kCursorBusy);
        reloadRequested = 0;
    }
    if (GetLoadState() == kLoaded) {
        if (leftHeld || rightHeld) {
            if (GetCamera())
                DragCamera();
            // The camera waits one second after the last drag before it drifts back.
            idleCountdown = 1.0f;
        } else if (GetCamera()) {
            const float dt = VideoFrameTime();
            if (idleCountdown >= 0.0f) {
                idleCountdown -= dt;
            } else {
                // Pitch and distance move towards rest in proportion to the frame time, and the
                // min and max stop them exactly there. Moving in runs at 10 units a second and
                // moving out at 5, so 2 units take 0.2 or 0.4 seconds.
                if (gPitch != kRestPitch)
                    gPitch = gPitch < kRestPitch ? std::min(kRestPitch, gPitch + dt) : std::max(kRestPitch, gPitch - dt);
                if (distance > kRestDistance)
                    distance = std::max(kRestDistance, distance - 10.0f * dt);
                else if (distance < kRestDistance)
                    distance = std::min(kRestDistance, distance + 5.0f * dt);
                PlaceCamera();
            }
        }
        // Must come after DragCamera: it overwrites lastCursorY, and the drag would then see no
        // vertical movement.
        SpinModel();
    }
    // Runs last, so a vehicle change noticed here starts loading in the next Update.
    OnUpdateHook();
}

// ---- Options_VehicleDisplay ----

Options_VehicleDisplay::Options_VehicleDisplay()
{
    SetLoaderRoutine(&Options_VehicleDisplay::LoadVehicleScene);
    gShownVehicle = -1;
}

Options_VehicleDisplay::~Options_VehicleDisplay()
{
    if (Options_3DSpinner::GetModelRoot() && GetScene() && Options_3DSpinner::GetModelRoot()->scene == GetScene())
        DropScene();
    // The loader works on this class's object through a cast, so it has to end before this part of
    // the object is gone.
    Unload(true);
}

int32_t Options_VehicleDisplay::GetShownVehicle() { return gShownVehicle; }

void Options_VehicleDisplay::Init()
{
    gShownVehicle = -1;
    Options_3DSpinner::Init();
}

void Options_VehicleDisplay::OnUpdateHook()
{
    const int32_t current = RaceSetup::GetCurrentVehicleIndex();
    if (current != gShownVehicle) {
        gShownVehicle = current;
        reloadRequested = 1;
    }
}

bool Options_VehicleDisplay::StartSceneLoad()
{
    // Stored before the worker can start, so it finds the right number. Without a vehicle no load
    // starts and the request stays pending.
    gLoaderVehicle.store(gShownVehicle, std::memory_order_relaxed);
    if (gShownVehicle < 0)
        return false;
    return Options_3DSpinner::StartSceneLoad();
}

void Options_VehicleDisplay::OnPageLeave()
{
    // Makes the next visit to the page see a difference and load the car again.
    gShownVehicle = -1;
    Options_3DSpinner::OnPageLeave();
}

// Runs on the worker: it writes a scene file for the car, loads it, prepares the model and leaves
// its root in loadedRoot. The root is cleared first, so an early return leaves none to take over.
void Options_VehicleDisplay::LoadVehicleScene(Options_SceneDisplay& base)
{
    auto& display = static_cast<Options_VehicleDisplay&>(base);
    display.loadedRoot = nullptr;
    const int32_t index = gLoaderVehicle.load(std::memory_order_relaxed);

    // The scene file goes to a name no other process can take between naming and
    // opening it.
    std::string folder = gConfig.GetUserPath(0);
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    std::vector<char> name(folder.begin(), folder.end());
    for (char c : std::string("tmpvehicleXXXXXX"))
        name.push_back(c);
    // mkstemp needs a writable, terminated name and replaces the six X characters in place.
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        TRACE(1, "Could not make a scene file in %s", folder.c_str());
        return;
    }
    // Only the name is needed from here on; the file itself stays and keeps the name taken.
    close(fd);
    const std::string sceneName = name.data();

    const std::string setName = gConfig.seasonDir + gConfig.vehiclesDir + "spin.set";
    VehGraphics::BuildSceneFile(sceneName.c_str(), index, 0, setName.c_str());
    display.SetSceneFile(sceneName.c_str());

    {
        // The car's name prefix, folder and texture replacement would resolve any other
        // load made meanwhile: the menu thread's loads wait until they are gone again.
        std::lock_guard<std::recursive_mutex> hold(MenuEngineLoadLock());
        // An index outside the vehicle list gives a null entry instead of an access past its end.
        const VehicleInfo* entry =
            index >= 0 && index < RaceSetup::GetVehicleCount() ? RaceSetup::GetVehicleAt(index) : nullptr;
        cubeFileLocator& locator = GetFileLocator();
        locator.AddSearchPath(kCarFolder, 1);
        VehGraphics::BeginCarNames(entry);
        display.LoadSceneFile();
        // Both this and the search path are undone before the lock is released, so later loads
        // resolve names without the car's settings.
        VehGraphics::EndCarNames();
        locator.RemoveSearchPath(kCarFolder, 1);

        cubeScene* scene = display.GetLoadedScene();
        cubeInstance* root = scene ? scene->GetInstance(0) : nullptr;
        if (scene && root && scene->views.GetAt(0))
            PrepareCar(*scene, *root);
        display.loadedRoot = root;
    }

    // The file has served its purpose once the scene is loaded; without this each load would leave
    // one behind in the user folder.
    std::remove(sceneName.c_str());
    // A newer load was asked for: this one's model is not taken.
    if (display.IsLoadCancelled())
        display.loadedRoot = nullptr;
}

// ---- Options_ShowroomMask ----

void Options_ShowroomMask::OnPageEnter()
{
    alpha = 255;
    SetVisible(true);
    // Opaque at once; the first step waits for the delay.
    PaintImages();
    stepCountdown = 0.1f;
    fadeIn = 0;
    startDelay = kStartDelay;
}

// Turns the direction round: later steps in UpdateImage make the mask opaque again.
void Options_ShowroomMask::OnPageLeave() { fadeIn = 1; }

int Options_ShowroomMask::UpdateImage()
{
    const float dt = screens ? screens->GetFrameDelta() : 0.0f;
    // Nothing is stepped or painted during the delay, so the mask keeps the opacity OnPageEnter
    // painted.
    if (startDelay > 0.0f) {
        startDelay -= dt;
        return 0;
    }
    stepCountdown -= dt;
    if (stepCountdown <= 0.0f) {
        // The first step waits 0.1 seconds and later ones 0.01. A call makes at most one step, so
        // long frames stretch the fade.
        stepCountdown = 0.01f;
        if (fadeIn) {
            alpha = std::min(255, alpha + alphaStep);
        } else if (alpha < alphaStep) {
            // The last step may be shorter: with a step of 10, alpha goes from 255 down to 5, then
            // to 0, and the mask is hidden.
            alpha = 0;
            SetVisible(false);
        } else {
            alpha -= alphaStep;
        }
    }
    PaintImages();
    return 0;
}

void Options_ShowroomMask::PaintImages()
{
    // Alpha goes into the top byte over white: 255 gives 0xFFFFFFFF, 128 gives 0x80FFFFFF. It must
    // stay within 0 to 255, as UpdateImage ensures, to fit that byte.
    const uint32_t colour = 0x00FFFFFFu + uint32_t(alpha) * 0x1000000u;
    for (int i = 0; i < GetImageCount(); ++i) {
        if (SurfaceRef* image = GetImage(i))
            image->SetColour(colour);
    }
}

} // namespace tarn
