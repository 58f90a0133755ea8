// The default track's trackside cameras read through the program's own managers: what
// the camera file holds, that its activation spheres cover the lap and the pit lane, that
// the cameras survive being saved and read again, and that a car driven round the lap is
// always seen by a camera whose sphere holds it.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Presentation/cameramanagers.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/kovcam.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/waypoint.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeView.h"
#include "Framework/BlowFishFile.h"
#include "Framework/SmartFile.h"
#include "Framework/Vfs.h"
#include "support/ProgramState.h"

using namespace tarn;

namespace {

std::string Env(const char* name)
{
    // getenv returns null for an unset variable, and building a std::string from null is
    // undefined, so an unset variable becomes an empty string, which SetUp rejects.
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Fixture that builds just enough of the program for trackside cameras: a scene with one view, the
// waypoints, the selected track and both camera managers. The tests reach these through globals,
// so SetUp fills the globals and TearDown empties them again. A failed ASSERT in SetUp skips the
// test body, but TearDown still runs.
class DefaultTracksideCamerasTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_FALSE(generated_.empty()) << "VORANTE_CONTENT_DIR names no content folder";
        // generated_ was read while the fixture was being constructed, before any SetUp ran.
        // Setting the variable again makes later readers see that same folder, whatever the base
        // set-up left there.
        setenv("VORANTE_CONTENT_DIR", generated_.c_str(), 1);
        // The scene and its view are in place before the cameras load; the first test expects the
        // static manager to hold this very view.
        ASSERT_EQ(scene_.CreateView(&view_, "MAINVIEW", 0), 0);
        gVidMan.SetTrackScene(&scene_);
        // Slot 0 is also the slot PlaceCar moves, so the viewed car and the driven car are the
        // same.
        gDynMan.SetViewedVehicle(0);

        // The waypoint file is opened by its full path, before the platform file system is
        // switched on further down.
        KovUtility::SmartFile in;
        const std::string path = generated_ + "/GameData/Locations/Varlo/2031_Varlo.AIW";
        ASSERT_TRUE(in.OpenRead(path.c_str(), true)) << path;
        AIDatabase::Load(in);
        in.Close();
        ASSERT_GT(AIDatabase::GetWaypointCount(), 0);

        ASSERT_EQ(RaceSetup::LoadTrackList(), 1);
        RaceSetup::SelectTrackByFileName("GAMEDATA\\Locations\\Varlo\\2031_Varlo.trk");
        ASSERT_EQ(RaceSetup::GetCurrentTrackIndex(), 0);
        // The content is mounted, with writes kept local, as start-up leaves the file layer.
        SetPlatformFileSystemActive(1);
        SetPlatformFileSystemForReads(1);
        // A non-zero result is only recorded here, whereas a null manager ends the set-up below,
        // because the linking that follows dereferences both pointers.
        EXPECT_EQ(CamMan::LoadStaticCameras(), 0);
        EXPECT_EQ(CamMan::LoadTrackingCameras(), 0);
        ASSERT_NE(CamMan::staticCams, nullptr);
        ASSERT_NE(CamMan::trackingCams, nullptr);
        // Each manager points at its counterpart, so both directions must be set.
        CamMan::staticCams->other = CamMan::trackingCams;
        CamMan::trackingCams->other = CamMan::staticCams;
    }

    void TearDown() override
    {
        // The managers refer to the view of scene_, so they are reset while the fixture still owns
        // a live scene.
        CamMan::Reset();
        // scene_ is a fixture member and dies after TearDown; the global video manager would
        // otherwise keep a dangling pointer to it.
        gVidMan.SetTrackScene(nullptr);
        ProgramTest::TearDown();
    }

    // Moves the car of slot 0 without any physics: zero angles and an identity orientation, so
    // only the position changes between steps.
    static void PlaceCar(const Vec3& p)
    {
        const float position[3] = {p.x, p.y, p.z};
        const float angles[3] = {};
        const float orientation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        gDynMan.GetSlot(0).GetVehicle().GetGraphics().SetPose(position, angles, orientation);
    }

    const std::string generated_ = Env("VORANTE_CONTENT_DIR");
    cubeScene scene_;
    cubeView* view_ = nullptr;
};

TEST_F(DefaultTracksideCamerasTest, TrackCameraFileHoldsBothKindsAZoomingCameraAndAPathOnTheStartStraight)
{
    const StaticCameraManager& statics = *CamMan::staticCams;
    const TrackingCameraManager& trackings = *CamMan::trackingCams;
    EXPECT_GT(statics.count, 0);
    EXPECT_GT(trackings.count, 0);
    EXPECT_EQ(statics.view, view_);

    bool zooms = false;
    const kovCam::kovTrackingCam* onPath = nullptr;
    for (int i = 0; i < trackings.count; ++i) {
        // One zooming camera among the tracking cameras is enough; once true, the flag stays true.
        zooms = zooms || (trackings.cameras[i].flags1 & kovCam::kFlagAutoZoom) != 0;
        // If several cameras have a path, the last one is the one examined below.
        if (trackings.cameras[i].path.Exists())
            onPath = &trackings.cameras[i];
    }
    EXPECT_TRUE(zooms);
    ASSERT_NE(onPath, nullptr);
    // The start straight: the lap's last and first 150 metres (the description's first
    // and last straight).
    const float lap = AIDatabase::GetLapLength();
    for (int i = 0; i < onPath->path.count; ++i) {
        const Vec3 point = onPath->path.GetControlPoint(i)->position;
        // Control points are stored with all three axes negated relative to the waypoints' world,
        // so a point at (10, -2, 5) stands at (-10, 2, -5).
        const Vec3 world(-point.x, -point.y, -point.z);
        const Waypoint* nearest = AIDatabase::TrackNearestWaypoint(world, nullptr);
        ASSERT_NE(nearest, nullptr);
        EXPECT_EQ(nearest->pathId, 0);
        // Lap distance wraps at the line, so the straight is two ranges joined by "or". On a lap
        // of 4000 m, 120 and 3900 pass, while 2000 fails.
        EXPECT_TRUE(nearest->lapDistance < 150.0f || nearest->lapDistance > lap - 150.0f)
            << "control point " << i << " beside lap distance " << nearest->lapDistance;
    }
}

TEST_F(DefaultTracksideCamerasTest, EveryWaypointOfTheLapAndThePitLaneIsInsideASphere)
{
    int lane = 0;
    for (int i = 0; i < AIDatabase::GetWaypointCount(); ++i) {
        const Waypoint* w = AIDatabase::GetWaypoint(i);
        // Path 0 is the lap and path 1 the pit lane; waypoints of other paths need no camera.
        if (w->pathId != 0 && w->pathId != 1)
            continue;
        lane += w->pathId == 1 ? 1 : 0;
        const float point[3] = {w->position.x, w->position.y, w->position.z};
        EXPECT_TRUE(CamMan::ChooseByActivation(point).found)
            << "waypoint " << i << " of path " << w->pathId << " at lap distance " << w->lapDistance;
    }
    // Without this count, a track with no pit lane waypoints would pass the loop unnoticed.
    EXPECT_GT(lane, 0);
}

TEST_F(DefaultTracksideCamerasTest, SavedAndReadAgainTheCamerasKeepTheirValuesButTheFarClip)
{
    const uint8_t key[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(KovUtility::BlowFishFile::RegisterKey(KovUtility::BlowFishFile::kWriteKeyIndex, key, sizeof key));
    // "Far" adds 250 to the far clip at every read.
    ASSERT_EQ(gPlayerFile[pf::TrackDrawDistance].Get(), 2);
    const std::string folder = UserDir() + "/";
    ASSERT_EQ(CamMan::staticCams->Save((folder + "static.cam").c_str(), true), 0);
    ASSERT_EQ(CamMan::trackingCams->Save((folder + "tracking.cam").c_str(), true), 0);
    StaticCameraManager statics;
    TrackingCameraManager trackings;
    ASSERT_EQ(statics.Load((folder + "static.cam").c_str()), 0);
    ASSERT_EQ(trackings.Load((folder + "tracking.cam").c_str()), 0);
    // The loops below index both arrays with one counter, so unequal counts must end the test
    // first.
    ASSERT_EQ(statics.count, CamMan::staticCams->count);
    ASSERT_EQ(trackings.count, CamMan::trackingCams->count);

    // Compares the part both kinds share; a tracking camera is passed as its kovStaticCam base.
    const auto sameStatic = [](const kovCam::kovStaticCam& a, const kovCam::kovStaticCam& b) {
        EXPECT_STREQ(a.name.CStr(), b.name.CStr());
        // The length of the difference checks all three axes against one tolerance.
        EXPECT_NEAR((a.position - b.position).Length(), 0.0f, 1e-4f);
        EXPECT_NEAR((a.baseOrientation - b.baseOrientation).Length(), 0.0f, 1e-5f);
        EXPECT_NEAR((a.activationLocation - b.activationLocation).Length(), 0.0f, 1e-4f);
        EXPECT_FLOAT_EQ(a.activationRadiusSq, b.activationRadiusSq);
        EXPECT_FLOAT_EQ(a.baseFov[0], b.baseFov[0]);
        EXPECT_FLOAT_EQ(a.baseFov[1], b.baseFov[1]);
        EXPECT_FLOAT_EQ(a.clipPlanes[0], b.clipPlanes[0]);
        // The loaded camera is a, the one in memory b: with b at 1000, the file holds 1000 and
        // reading it gives 1250. The near clip above gets no such addition.
        EXPECT_FLOAT_EQ(a.clipPlanes[1], b.clipPlanes[1] + 250.0f);
        EXPECT_FLOAT_EQ(a.lodMultiplier, b.lodMultiplier);
        EXPECT_EQ(a.flags1, b.flags1);
        EXPECT_EQ(a.clear, b.clear);
    };
    for (int i = 0; i < statics.count; ++i) {
        SCOPED_TRACE(i);
        sameStatic(statics.cameras[i], CamMan::staticCams->cameras[i]);
    }
    for (int i = 0; i < trackings.count; ++i) {
        SCOPED_TRACE(i);
        const kovCam::kovTrackingCam& a = trackings.cameras[i];
        const kovCam::kovTrackingCam& b = CamMan::trackingCams->cameras[i];
        sameStatic(a, b);
        EXPECT_FLOAT_EQ(a.trackingRate, b.trackingRate);
        EXPECT_FLOAT_EQ(a.movementRate, b.movementRate);
        // Equal counts are required before control points are fetched from both paths by the same
        // index.
        ASSERT_EQ(a.path.count, b.path.count);
        for (int p = 0; p < a.path.count; ++p)
            EXPECT_NEAR((a.path.GetControlPoint(p)->position - b.path.GetControlPoint(p)->position).Length(), 0.0f,
                        1e-4f);
    }
}

TEST_F(DefaultTracksideCamerasTest, CarDrivenRoundTheLapIsAlwaysSeenFromASphereThatHoldsIt)
{
    // The loop advances no clock, so each Update works with this same step, however far apart two
    // waypoints lie.
    gVidMan.SetFrameTimeStep(0.05);
    gVidMan.SetInputTimeStep(0.05);
    CamMan::activeManager = CamMan::staticCams;
    // The scene was last seen from the cockpit: the trackside cameras tell it otherwise.
    scene_.SetCameraClass(kSceneOnboardCamera);
    // Twice round, so that the second lap starts from the cameras the first one ended with.
    const Waypoint* w = AIDatabase::GetWaypoint(0);
    ASSERT_EQ(w->pathId, 0);
    int steps = 0;
    for (int lap = 0; lap < 2; ++lap) {
        do {
            PlaceCar(w->position);
            // The car is placed before the update, so the camera is chosen for the position
            // checked below. The active manager is looked up afresh each time, which follows a
            // change of manager during Update.
            CamMan::activeManager->Update();
            // Masking both flags and comparing with one demands that the trackside flag is set and
            // the onboard flag cleared.
            ASSERT_EQ(scene_.flags & (kSceneOnboardCamera | kSceneTracksideCamera), kSceneTracksideCamera);
            const kovCam::kovBaseCam* camera = CamMan::activeManager->GetCamera();
            ASSERT_NE(camera, nullptr);
            // The cast is unchecked; it holds for both kinds because tracking cameras derive from
            // kovStaticCam.
            const auto* trackside = static_cast<const kovCam::kovStaticCam*>(camera);
            // Both sides are squared: a car 40 m from the centre of a 50 m sphere gives 1600 <
            // 2500. A car exactly on the surface fails.
            EXPECT_LT(trackside->GetActivationDistanceSq(w->position), trackside->activationRadiusSq)
                << "at lap distance " << w->lapDistance << " camera " << camera->name.CStr();
            w = w->next;
            ++steps;
        } while (w && w != AIDatabase::GetWaypoint(0));
        // The inner loop ends either back at waypoint 0 or at a broken chain; null means the lap
        // does not close, and the second lap could not start.
        ASSERT_NE(w, nullptr);
    }
    // Counts both laps together, so a closed loop of only a few waypoints does not pass.
    EXPECT_GT(steps, 100);
}

} // namespace
