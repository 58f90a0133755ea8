// The grid walk: the path through the grid, the walk from car to car and the camera that
// glides along the path.
#include "App/Source/Presentation/gridwalk.h"

#include <algorithm>
#include <cmath>

#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/kovcam.h"
#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "Engine/cubeView.h"
#include "Framework/Vec3.h"

namespace tarn {

namespace {

constexpr const char* kCameraName = "GRIDWALK_CAM";
constexpr float kSecondsPerCar = 2.0f;
constexpr float kClosingSeconds = 3.0f;
// The eye rides this far above the grid; the first points come down from above it.
constexpr float kEyeHeight = 0.65f;
constexpr float kDescent[3] = {2.25f, 0.75f, 0.25f}; // extra drop of P0, P1, P2
constexpr float kVerticalFov = 62.5f;
constexpr float kTrackingRate = 2.0f;
constexpr float kLodMultiplier = 1.25f;
constexpr float kFovGrowth = 20.0f;   // degrees per second toward maxFov
constexpr float kSlowingFactor = 1.5f; // the camera brakes faster than it speeds up
constexpr float kMusicFade = 2.0f;
constexpr float kNearClip = 0.5f;
constexpr float kFarClip = 1500.0f;
constexpr float kDegreesToRadians = 0.01745433f;
// The snapping update: long enough that the camera lands wherever it is sent.
constexpr float kSnapStep = 1000.0f;

int SessionCars() { return gDynMan.GetActiveCount(); }

float SceneStep() { return static_cast<float>(gVidMan.GetFrameTimeStep()); }

// The slot of the car at race position (1-based); 0 when none is.
int32_t SlotAtRacePosition(int32_t position)
{
    // The list is not taken to be in race order, so the positions are compared one by one.
    const int count = SessionCars();
    for (int i = 0; i < count; ++i)
        if (const Slot* slot = gDynMan.GetListEntry(i))
            if (slot->GetRaceStatus().position == position)
                return slot->GetId();
    return 0;
}

bool MusicAllowedOnTrack()
{
    const bool arcade = gPlayerFile[pf::ArcadeMode].Get();
    return arcade ? gPlayerFile[pf::MusicOnTrackArcade].Get() : gPlayerFile[pf::MusicOnTrackSim].Get();
}

} // namespace

GridWalk::GridWalk() = default;
GridWalk::~GridWalk()
{
    // The override is a bare pointer into this object's camera, so it has to go before the camera
    // does. An override set by someone else is left alone.
    if (camera && CamMan::cameraOverride == camera.get())
        CamMan::cameraOverride = nullptr;
}

void GridWalk::Reset()
{
    // The camera manager must not go on showing a camera that is gone.
    if (camera && CamMan::cameraOverride == camera.get())
        CamMan::cameraOverride = nullptr;
    camera.reset();
    running = false;
    firstCameraUpdate = true;
    finished = false;
    // State, timers and indices go back together: carTimer at 0 and gridPosition at -1 make the
    // first walking frame step straight to the car in pole position.
    state = kStart;
    savedCamera = nullptr;
    maxFov = 90.0f;
    gridPosition = -1;
    carIndex = 0;
    timer = 2.0f;
    elapsed = 0.0f;
    targetPoint = 0;
    maxSpeed = 3.25f;
    carTimer = 0.0f;
}

// Needs the camera to exist, since the curve is stored in it; CreateCamera makes it first. Points
// 3 to 105 are the middles between neighbouring grid spots, which puts the curve between the
// staggered columns, and three more are extrapolated at either end.
int GridWalk::BuildPath()
{
    if (!camera)
        return 1;
    Vec3 points[kPathPoints];
    Vec3 a, b, orientation;
    for (int i = 0; i + 3 < kPathPoints - 3; ++i) {
        AIDatabase::GetGridSpot(i, a, orientation);
        AIDatabase::GetGridSpot(i + 1, b, orientation);
        points[i + 3] = (a + b) * 0.5f;
    }
    // The lead-in continues the first stretch straight ahead of the grid. With middles at z 10 and
    // z 18, the three points get z 2, -6 and -14.
    Vec3 d = points[3] - points[4];
    points[2] = points[3] + d;
    points[1] = points[2] + d;
    points[0] = points[1] + d;
    d = points[105] - points[104];
    points[106] = points[105] + d;
    points[107] = points[106] + d;
    points[108] = points[107] + d;
    // Camera positions are stored as the negated world position. Subtracting the eye height after
    // the negation therefore raises the eye in the world.
    for (Vec3& p : points) {
        p = p * -1.0f;
        p.y -= kEyeHeight;
    }
    // The same sign holds here: P0 ends 2.9 above the grid line, P1 1.4 and P2 0.9, from where the
    // curve levels out at 0.65.
    for (int i = 0; i < 3; ++i)
        points[i].y -= kDescent[i];
    // Twenty cars give 25 points, numbers 0 to 24. The last car has target point 21 and the
    // closing pause 22, so the points aimed at and the ones after them still lie on the curve.
    const int count = std::min(SessionCars() + 5, kPathPoints);
    return camera->path.SetControlPoints(points, count);
}

int GridWalk::CreateCamera()
{
    camera = std::make_unique<kovCam::kovTrackingCam>();
    if (BuildPath() != 0) {
        camera.reset();
        return 1;
    }
    camera->name = kCameraName;
    camera->baseFov[0] = camera->fov[0] = maxFov;
    camera->baseFov[1] = camera->fov[1] = kVerticalFov;
    if (const Vec3* start = camera->path.Evaluate(0.0f))
        camera->position = *start;
    camera->movementRate = maxSpeed;
    camera->trackingRate = kTrackingRate;
    camera->lodMultiplier = kLodMultiplier;
    const Vec3 still;
    camera->SetVelocity(&still);
    // Reset rewinds the path and arms the camera's first-update snap, so it comes after the
    // settings and before the first UpdateCamera.
    camera->Reset();
    UpdateCamera(false);
    return 0;
}

int GridWalk::Start()
{
    Reset();
    // Read before the trackside view is selected below, which can change the current camera.
    savedCamera = CamMan::GetCurrentCamera();
    Sound::StartMusic();
    Sound::FadeInMusic(kMusicFade);
    if (CreateCamera() != 0)
        return 1;
    // Reached only with a finished camera. When CreateCamera fails, running stays false and Update
    // hands the 1 to its caller.
    CamMan::SelectView(CamMan::kKindTrackside, true);
    running = true;
    return 0;
}

// Works out a speed from the stretch still ahead, picks the point to look at, then lets the
// tracking camera do the moving and turning. The path's own parameter is the only record of how
// far the walk has come.
void GridWalk::UpdateCamera(bool smooth)
{
    if (!camera || !camera->path.Exists())
        return;
    MovementPath& path = camera->path;
    const float s = path.parameter;
    float wantedSpeed = 0.0f;
    const MovementPath::ControlPoint* before = path.GetControlPoint(targetPoint - 1);
    const MovementPath::ControlPoint* target = path.GetControlPoint(targetPoint);
    if (before && target) {
        // The wanted speed falls in proportion to the distance left: 3.25 at the start of a
        // stretch, 1.625 halfway and 0 at the target, so the camera eases into each stop.
        const float span = target->distance - before->distance;
        // Spots extrapolated on top of each other leave no stretch to slow down over.
        if (span > 0.0f)
            wantedSpeed = (target->distance - s) / span * maxSpeed;
    }

    const int cars = SessionCars();
    Vec3 lookAt, orientation;
    // Before the first car, in the closing pause or with no cars at all there is no car to follow,
    // and the view rests on a fixed point of the path, negated back into world coordinates.
    if (carIndex < 0 || carIndex >= cars || gridPosition < 0 || state == kClosing) {
        if (const MovementPath::ControlPoint* fourth = path.GetControlPoint(4))
            lookAt = fourth->position * -1.0f;
        else
            AIDatabase::GetGridSpot(0, lookAt, orientation);
    } else {
        Slot& slot = gDynMan.GetSlot(carIndex);
        float point[3];
        const float* angles = slot.GetVehicle().GetGraphics().GetViewPoint(point);
        lookAt = Vec3(point[0], point[1], point[2]);
        if (angles)
            orientation = Vec3(angles[0], angles[1], angles[2]);
        Vec3 spot;
        AIDatabase::GetGridSpot(gridPosition, spot, orientation);
        // The point after the target replaces the car's own view point whenever the path has one,
        // so the camera looks on down the grid as it glides.
        if (const MovementPath::ControlPoint* next = path.GetControlPoint(targetPoint + 1))
            lookAt = next->position * -1.0f;
        camera->fov[0] = std::min(maxFov, camera->fov[0] + kFovGrowth * SceneStep());
    }

    path.Evaluate(s);
    const Vec3 still;
    const float realStep = static_cast<float>(gVidMan.GetInputTimeStep());
    // The movement rate is zeroed for the snap, because 1000 seconds at 3.25 would carry the
    // camera 3250 units along the path. The turn alone uses the long step.
    if (firstCameraUpdate) {
        const float rate = camera->movementRate;
        camera->movementRate = 0.0f;
        camera->Update(lookAt, orientation, still, kSnapStep, kSnapStep);
        camera->movementRate = rate;
        firstCameraUpdate = false;
    }
    // The scene step of 0 keeps the camera at its place on the path.
    if (!smooth) {
        camera->Update(lookAt, orientation, still, realStep, 0.0f);
        return;
    }
    const float step = SceneStep();
    // The rate gains at most 1 unit per second each second and loses at most 1.5, which keeps the
    // speed from jumping when the target point changes.
    float rate = camera->movementRate;
    if (rate < wantedSpeed)
        rate = std::min(wantedSpeed, rate + step);
    else if (rate > wantedSpeed)
        rate = std::max(wantedSpeed, rate - kSlowingFactor * step);
    camera->movementRate = std::clamp(rate, 0.0f, maxSpeed);
    camera->Update(lookAt, orientation, still, realStep, step);
}

// The first call only starts the walk; later calls run the state machine and then the camera. The
// state has to be settled first, as it decides the target point the camera moves to.
int GridWalk::Update()
{
    int result = 0;
    bool smooth = false;
    if (!running) {
        result = Start();
    } else {
        const float step = SceneStep();
        // This falls through to the tests below in the same frame. As carTimer is still 0, the
        // first car is chosen at once and targetPoint goes on from 1 to 2.
        if (state == kStart) {
            CamMan::SelectView(CamMan::kKindTrackside, true);
            state = kWalking;
            TvOverlayMan::ShowPage(0, true);
            elapsed = 0.0f;
            targetPoint = 1;
            timer = 1.0f;
        }
        if (state == kClosing) {
            if (timer > 0.0f)
                timer -= step;
            if (timer <= 0.0f)
                result = 1;
        } else if (carTimer <= 0.0f) {
            ++gridPosition;
            carTimer = kSecondsPerCar;
            targetPoint = gridPosition + 2;
            // Past the last car the index steps back, while targetPoint keeps the value one point
            // further on, so the camera glides a last stretch during the closing pause. With no
            // cars gridPosition returns to -1, which UpdateCamera accepts.
            if (gridPosition >= SessionCars()) {
                --gridPosition;
                timer = kClosingSeconds;
                state = kClosing;
            } else {
                // gridPosition counts from 0 and race positions from 1.
                carIndex = SlotAtRacePosition(gridPosition + 1);
            }
            TvOverlayMan::HideIfInterruptible();
        } else {
            carTimer -= step;
        }
        elapsed += step;
        smooth = true;
    }
    if (!camera || !camera->path.Exists())
        return result;
    const MovementPath::ControlPoint* target = camera->path.GetControlPoint(targetPoint);
    // Once the target point is reached the camera is left as it is until the next car moves the
    // target on.
    if (target && camera->path.parameter < target->distance)
        UpdateCamera(smooth);
    CamMan::cameraOverride = camera.get();
    // Set again each frame together with the override, so that the camera manager's own update
    // does not replace the pose written below.
    CamMan::skipNextUpdate = true;
    if (cubeView* view = CamMan::GetActiveEngineCamera()) {
        view->SetPoseOffset(camera->position.x, camera->position.y, camera->position.z, camera->orientation.x,
                            camera->orientation.y, camera->orientation.z);
        view->SetVerticalFOV(camera->fov[1] * kDegreesToRadians);
        view->SetClipPlanes(kNearClip, kFarClip);
        view->SetDistanceScale(camera->lodMultiplier);
    }
    return result;
}

void GridWalk::Finish()
{
    // The flag makes repeated calls harmless to the view and the music; Reset clears it for the
    // next walk.
    if (finished)
        return;
    CamMan::SelectStartingView(true);
    TvOverlayMan::ShowPage(TvOverlayMan::kRaceHudPage, false);
    TvOverlayMan::ShowPage(1, true);
    if (!MusicAllowedOnTrack()) {
        Sound::FadeOutMusic(kMusicFade);
        Sound::UpdateMusic(-1.0f);
    }
    finished = true;
}

} // namespace tarn
