#pragma once
// The default track seen from fixed poses, for the tests and the benchmark that look at
// the frames the game draws of it: a display of one small mode that the video manager's
// set-up on a fresh machine takes as its window, on EGL or the null back end; the track
// scene's main view as the only active view, over the whole back buffer; the two poses
// over the first grid spot; and one frame as the race frame draws it.
//
//   UseSmallDisplay(320, 240);               before the program starts the video
//   ... StartProgram, Game::Enter, the session's set-up, VidMan::Init, AIDatabase::Init
//   cubeView* view = ShowOnlyMainView(gVidMan.GetTrackScene(), 320, 240);
//   PlaceAtPose(view, kTrackPoses[0]);
//   DrawTrackFrame();
#include <cmath>
#include <cstdint>

#include "App/Source/Race/aidatabase.h"
#include "App/Source/Render/render.h"
#include "App/Source/Render/vidman.h"
#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeMath.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeView.h"
#include "Framework/Vec3.h"
#include "Platform/Graphics/GraphicsApi.h"

namespace testing_support {

// A pose over the first grid spot, facing the way the grid faces (along the lap).
struct TrackPose {
    const char* name;
    // Metres above the spot.
    float height;
    // Radians below the horizon.
    float pitchDown;
};

constexpr float kPi = 3.1415927f;
constexpr float kQuarterPi = 0.7853982f;
constexpr TrackPose kTrackPoses[] = {{"grid_level", 1.5f, 0.0f}, {"grid_high", 60.0f, kQuarterPi}};

// The main view's projection for these pictures.
constexpr float kPictureVerticalFov = 0.7853982f;
constexpr float kPictureNearClip = 0.5f;
constexpr float kPictureFarClip = 1000.0f;

// The device lists modes from the given size up (the engine's own floor is 800 x 600).
inline tarn::cubeDirectX* SmallModeDevice(tarn::cubeDirectX* device, int width, int height)
{
    device->SetModeLimits(width, height, -1, -1);
    return device;
}

// Both back ends list one mode of that size, inside a desktop twice as large, so that the
// video set-up of a fresh machine opens it in a window; the devices the engine makes from
// now on list it.
inline void UseSmallDisplay(int width, int height)
{
    namespace gfx = plat::gfx;
    const gfx::DisplayMode mode{width, height, 60, gfx::kFormatX8R8G8B8};
    gfx::SetVirtualDisplay({mode}, 2 * width, 2 * height);
    gfx::NullAdapterScript adapter = gfx::DefaultNullAdapter();
    adapter.modes.clear();
    adapter.modes[gfx::kFormatX8R8G8B8].push_back(mode);
    adapter.desktop = {2 * width, 2 * height, 60, gfx::kFormatX8R8G8B8};
    gfx::GetNullScript().adapters = {adapter};
    static int smallest[2];
    smallest[0] = width;
    smallest[1] = height;
    tarn::cubeEngine::SetDeviceFactory([](uint32_t) -> tarn::cubeGraphicsDevice* {
        return SmallModeDevice(new tarn::cubeDirectX, smallest[0], smallest[1]);
    });
}

// Every view of the scene but its main view switched off; the main view over the whole
// back buffer with the pictures' projection. Null when the scene has no main view.
inline tarn::cubeView* ShowOnlyMainView(tarn::cubeScene* scene, int width, int height)
{
    if (!scene)
        return nullptr;
    tarn::cubeView* main = scene->FindView("MAINVIEW");
    if (!main)
        return nullptr;
    struct Walk {
        static void Off(PtrList<tarn::cubeView>& list, tarn::cubeView* keep)
        {
            for (int i = 0; i < list.GetCount(); ++i) {
                tarn::cubeView* view = list.GetAt(i);
                view->SetActive(view == keep);
                Off(view->children, keep);
            }
        }
    };
    Walk::Off(scene->views, main);
    Walk::Off(scene->secondViews, main);
    main->SetViewport(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0);
    main->SetVerticalFOV(kPictureVerticalFov);
    main->SetClipPlanes(kPictureNearClip, kPictureFarClip);
    return main;
}

// The view's direction of sight in the world, from the engine's own view matrix (world
// to view, so that the world direction it turns onto the view's z axis is its third
// column).
inline Vec3 SightOf(const tarn::cubeView& view)
{
    const float* m = view.transform.matrix;
    return Vec3(m[2], m[6], m[10]);
}

// The view's eye in the world: where its world-to-view matrix takes the origin from.
inline Vec3 EyeOf(const tarn::cubeView& view)
{
    tarn::cubeMatrixRecord inverse;
    tarn::cubeMath::InvertAffine(&inverse, &view.transform);
    return Vec3(inverse.matrix[12], inverse.matrix[13], inverse.matrix[14]);
}

// The pose over grid spot 0: its position raised by the pose's height, turned as the spot
// faces and pitched down by the pose's angle. The view's position is its eye negated (its
// translation is that position turned by its rotation), and the pose is given absolute:
// the base pose the scene file gave the view is taken off.
inline void PlaceAtPose(tarn::cubeView* view, const TrackPose& pose)
{
    Vec3 spot, angles;
    tarn::AIDatabase::GetGridSpot(0, spot, angles);
    const float position[3] = {-spot.x, -(spot.y + pose.height), -spot.z};
    // A view looks along its z axis, the way the grid spot's heading points backwards.
    const float turn[3] = {-pose.pitchDown, angles.y + kPi, 0.0f};
    view->SetPoseOffset(position[0] - view->basePosition[0], position[1] - view->basePosition[1],
                        position[2] - view->basePosition[2], turn[0] - view->baseAngles[0],
                        turn[1] - view->baseAngles[1], turn[2] - view->baseAngles[2]);
}

// One frame as the race frame draws the scene: the frame's begin, the render manager's
// frame and the frame's end, without the present.
inline void DrawTrackFrame()
{
    tarn::gVidMan.BeginFrame();
    tarn::Render::Frame();
    tarn::gVidMan.EndFrame();
}

} // namespace testing_support
