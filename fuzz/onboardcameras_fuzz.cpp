// Arbitrary text as an onboard camera file, held in memory ("?|"), read by the onboard
// camera manager of a scene with a main view and a viewed car. Whatever the text, the
// manager holds its five standard and four built-in places and at most 32 extras, no value
// that is not a finite number reaches a camera, and every place can be selected and
// followed for two frames with nothing but finite numbers reaching the view.
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "App/Source/Presentation/attachedcameras.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeView.h"
#include "Framework/SmartFile.h"
#include "fuzz_check.h"

namespace {

using namespace tarn;
using fuzz_check::Check;

constexpr char kFileName[] = "?|onboardcameras_fuzz.cam";

bool Finite(const float* values, int count)
{
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void CheckCamera(const kovCam::kovLocalCam& camera)
{
    Check(Finite(camera.fov, 2) && Finite(camera.baseFov, 2) && Finite(camera.clipPlanes, 2));
    Check(std::isfinite(camera.lodMultiplier) && std::isfinite(camera.mipmapLodBias));
    Check(Finite(camera.size, 2) && Finite(camera.center, 2) && Finite(camera.radiusLimits, 2));
    Check(Finite(camera.orientationRate) && Finite(camera.positionOffset) && Finite(camera.orientationOffset));
    Check(std::isfinite(camera.radius));
}

// A scene with "MAINVIEW" in it, and the player's car viewed.
cubeView* SetUpScene()
{
    static cubeScene scene;
    static cubeView* view = [] {
        cubeView* made = nullptr;
        scene.CreateView(&made, "MAINVIEW", 0);
        made->SetClipPlanes(0.5f, 1500.0f);
        return made;
    }();
    gVidMan.SetTrackScene(&scene);
    gVidMan.SetInputTimeStep(0.02);
    gVidMan.SetFrameTimeStep(0.02);
    gDynMan.GetSlot(0).GetVehicle().SetController(kControllerLocalPlayer, false);
    gDynMan.SetPlayerVehicle(0);
    gDynMan.SetViewedVehicle(0);
    return view;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    cubeView* view = SetUpScene();
    {
        KovUtility::SmartFile file;
        if (!file.OpenWrite(kFileName))
            return 0;
        if (size > 0)
            file.Write(data, static_cast<int>(size));
        file.Close();
    }

    AttachedCameraManager manager;
    Check(manager.Load(kFileName) == 0);
    Check(manager.extrasCount >= 0 && manager.extrasCount <= AttachedCameraManager::kMaxExtras);
    for (int place = 0; place < AttachedCameraManager::kPlaceCount; ++place)
        Check(place == AttachedCameraManager::kExtra ? (manager.CameraAt(place) != nullptr) == (manager.extrasCount > 0)
                                                     : manager.CameraAt(place) != nullptr);
    for (int place = 0; place < AttachedCameraManager::kPlaceCount; ++place)
        if (place != AttachedCameraManager::kExtra)
            CheckCamera(*manager.CameraAt(place));
    for (int i = 0; i < manager.extrasCount; ++i)
        CheckCamera(manager.extras[i]);

    // Each place for two frames: the first snaps to the car, the second follows it.
    for (int place = 0; place < AttachedCameraManager::kPlaceCount; ++place) {
        manager.SelectOnboardView(place, 1, true);
        manager.Refresh();
        for (int frame = 0; frame < 2; ++frame) {
            manager.Update();
            float position[3];
            float angles[3];
            view->GetPose(position, angles);
            Check(Finite(position, 3) && Finite(angles, 3));
        }
    }
    KovUtility::DeleteMemoryFile(kFileName);
    return 0;
}
