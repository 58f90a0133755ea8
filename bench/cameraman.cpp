// Speed of the camera manager. ChooseTracksideCamera runs on a camera key or a replay
// jump, inside that frame, so its worst case must stay well under a frame: 128 static and
// 128 tracking cameras beside a 2,000-waypoint lap, none of them covering a waypoint, so
// that the walk round the lap, the walk along the pit lane and the nearest-surface choice
// all run. CamMan::Update runs every frame: once in the cockpit view and once in the
// trackside view with those 256 cameras, the car standing in the last static camera's
// sphere, so that the activation tests every camera each frame.
#include <cstdio>
#include <type_traits>

#include "../tests/support/SyntheticTrack.h"
#include "App/Source/Presentation/attachedcameras.h"
#include "App/Source/Presentation/cameramanagers.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/kovcam.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "App/Source/World/waypoint.h"
#include "BenchSupport.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeView.h"

using namespace tarn;

namespace {

constexpr int kLapWaypoints = 2000;
constexpr int kCamerasEach = 128;
constexpr double kFrameNanoseconds = 1e9 / 60.0;

// Cameras in a row far beside the track, each sphere 10 m across; the last one, when
// asked for, holds the car instead.
template <class Manager>
Manager* MakeCameras(const Vec3& car, bool lastHoldsTheCar)
{
    auto* manager = new Manager();
    manager->count = kCamerasEach;
    manager->cameras = new std::remove_pointer_t<decltype(manager->cameras)>[kCamerasEach];
    for (int i = 0; i < kCamerasEach; ++i) {
        const Vec3 centre =
            i == kCamerasEach - 1 && lastHoldsTheCar ? car : Vec3(20.0f * static_cast<float>(i), 15.0f, 5000.0f);
        manager->cameras[i].activationLocation = Vec3() - centre;
        manager->cameras[i].activationRadiusSq = 100.0f;
        manager->cameras[i].position = Vec3() - (centre + Vec3(0.0f, 8.0f, 0.0f));
    }
    return manager;
}

void MakeTracksideCameras(const Vec3& car, bool lastStaticHoldsTheCar)
{
    delete CamMan::staticCams;
    delete CamMan::trackingCams;
    CamMan::staticCams = MakeCameras<StaticCameraManager>(car, lastStaticHoldsTheCar);
    CamMan::trackingCams = MakeCameras<TrackingCameraManager>(car, false);
    CamMan::staticCams->other = CamMan::trackingCams;
    CamMan::trackingCams->other = CamMan::staticCams;
    CamMan::staticCams->view = CamMan::trackingCams->view = CamMan::mainView;
}

} // namespace

int main()
{
    synthetic_track::Options options;
    options.spacing = synthetic_track::Build(options).lapLength / kLapWaypoints;
    const synthetic_track::Track track = synthetic_track::Build(options);
    if (!synthetic_track::LoadIntoDatabase(track)) {
        std::fprintf(stderr, "cameraman: the waypoints could not be loaded\n");
        return 1;
    }

    cubeScene scene;
    cubeView* view = nullptr;
    if (scene.CreateView(&view, "MAINVIEW", 0) != 0) {
        std::fprintf(stderr, "cameraman: no main view\n");
        return 1;
    }
    gVidMan.SetTrackScene(&scene);
    gVidMan.SetFrameTimeStep(1.0 / 60.0);
    gVidMan.SetInputTimeStep(1.0 / 60.0);
    CamMan::mainView = view;

    // The player's car, viewed, standing on the lap's first waypoint.
    Slot& slot = gDynMan.GetSlot(0);
    slot.GetVehicle().SetController(kControllerLocalPlayer, false);
    slot.SetShown(true);
    gDynMan.SetPlayerVehicle(0);
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
    gDynMan.SetViewedVehicle(0);
    const Vec3 car = AIDatabase::GetWaypoint(0)->position;
    slot.GetVehicle().SetPose(car, Vec3());
    slot.GetVehicle().UpdateGraphicsPose();

    CamMan::onboard = new AttachedCameraManager();
    CamMan::onboard->view = view;
    CamMan::onboard->CreateDefaultCameras();
    CamMan::onboard->CreateSeatCameras();

    MakeTracksideCameras(car, false);
    CamMan::SelectView(6, false);
    const double choose = bench::NanosecondsPer(200, [](long n) {
        for (long i = 0; i < n; ++i) {
            int kind = CamMan::ChooseTracksideCamera();
            bench::Keep(kind);
        }
    });
    std::printf("cameraman: %d waypoints (%d on the lap), %d static and %d tracking cameras, none covering one\n",
                AIDatabase::GetWaypointCount(), track.trackNodes, kCamerasEach, kCamerasEach);
    std::printf("cameraman: ChooseTracksideCamera worst case: %.1f us (%.2f%% of a 60 Hz frame)\n", choose / 1e3,
                100.0 * choose / kFrameNanoseconds);

    CamMan::SelectView(1, false);
    const double onboardUpdate = bench::NanosecondsPer(2000, [](long n) {
        for (long i = 0; i < n; ++i)
            CamMan::Update();
    });
    std::printf("cameraman: CamMan::Update in the cockpit view (view kind %d): %.2f us\n", CamMan::GetViewKind(),
                onboardUpdate / 1e3);

    MakeTracksideCameras(car, true);
    CamMan::SelectView(6, false);
    // The first frame hands the view to the static camera that holds the car.
    CamMan::Update();
    const double tracksideUpdate = bench::NanosecondsPer(2000, [](long n) {
        for (long i = 0; i < n; ++i)
            CamMan::Update();
    });
    std::printf("cameraman: CamMan::Update in the trackside view (%d cameras, view kind %d): %.2f us\n",
                2 * kCamerasEach, CamMan::GetViewKind(), tracksideUpdate / 1e3);

    CamMan::Reset();
    gVidMan.SetTrackScene(nullptr);
    return 0;
}
