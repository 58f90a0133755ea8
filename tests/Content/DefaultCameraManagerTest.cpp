// The camera manager on a session of the default content, loaded through the program's own
// phases: the managers hold the cameras of the track's and the car's camera files, the
// session starts in the player's starting view with the main view at the driver's eye,
// and in the trackside view the car is seen round the lap from cameras whose spheres hold
// it.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Presentation/attachedcameras.h"
#include "App/Source/Presentation/cameramanagers.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/kovcam.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "App/Source/World/waypoint.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeView.h"
#include "support/DefaultContentRace.h"
#include "support/ProgramState.h"

using namespace tarn;

namespace {

// The scene file gives "MAINVIEW" a base pose; the cameras set the offset from it.
void GetPoseOffset(const cubeView& view, Vec3& position, Vec3& angles)
{
    float pose[6];
    view.GetPose(pose, pose + 3);
    position = Vec3(pose[0] - view.basePosition[0], pose[1] - view.basePosition[1], pose[2] - view.basePosition[2]);
    angles = Vec3(pose[3] - view.baseAngles[0], pose[4] - view.baseAngles[1], pose[5] - view.baseAngles[2]);
}

void ExpectNear(const Vec3& actual, const Vec3& expected, float tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

std::vector<std::string> NamesOf(BaseCameraManager& manager)
{
    std::vector<std::string> names;
    manager.GetNames(names);
    return names;
}

class DefaultCameraManagerTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_FALSE(generated_.empty()) << "VORANTE_CONTENT_DIR names no content folder";
        // A quick race of the player's car alone, standing on its grid spot 1.
        testing_support::ResetProgramState();
        entered_ = true;
        ASSERT_TRUE(testing_support::EnterProgramOnContent(generated_));
        ASSERT_TRUE(testing_support::SetUpSession(kModeQuickRace, 1, true));
        ASSERT_TRUE(testing_support::LoadSessionWithGround());
        Slot& slot = gDynMan.GetSlot(0);
        ASSERT_EQ(slot.GetRaceStatus().gridPosition, 1);
        slot.PlaceAtStart(true, true);
        car().UpdateGraphicsPose();
        gDynMan.SetViewedVehicle(0);
        gVidMan.SetFrameTimeStep(1.0 / 60.0);
        gVidMan.SetInputTimeStep(1.0 / 60.0);
        view_ = gVidMan.GetTrackScene()->FindView("MAINVIEW");
        ASSERT_NE(view_, nullptr);
    }

    void TearDown() override
    {
        if (entered_)
            testing_support::LeaveProgram();
        ProgramTest::TearDown();
    }

    static Vehicle& car() { return gDynMan.GetSlot(0).GetVehicle(); }

    const std::string generated_ = [] {
        const char* dir = std::getenv("VORANTE_CONTENT_DIR");
        return std::string(dir ? dir : "");
    }();
    bool entered_ = false;
    cubeView* view_ = nullptr;
};

TEST_F(DefaultCameraManagerTest, TheManagersHoldTheTracksAndTheCarsCameraFiles)
{
    ASSERT_NE(CamMan::staticCams, nullptr);
    ASSERT_NE(CamMan::trackingCams, nullptr);
    ASSERT_NE(CamMan::onboard, nullptr);
    ASSERT_NE(CamMan::pitCams, nullptr);
    EXPECT_EQ(CamMan::mainView, view_);

    // Each file read again by a manager of its own gives the same cameras.
    const std::string trackFile =
        TrackCameraFileName(RaceSetup::GetTrackPath(RaceSetup::GetCurrentTrackIndex()).c_str());
    StaticCameraManager statics;
    TrackingCameraManager trackings;
    ASSERT_EQ(statics.Load(trackFile.c_str()), 0);
    ASSERT_EQ(trackings.Load(trackFile.c_str()), 0);
    EXPECT_EQ(NamesOf(*CamMan::staticCams), NamesOf(statics));
    EXPECT_EQ(NamesOf(*CamMan::trackingCams), NamesOf(trackings));
    EXPECT_EQ(CamMan::staticCams->other, CamMan::trackingCams);
    EXPECT_EQ(CamMan::trackingCams->other, CamMan::staticCams);

    const VehicleInfo* vehicle = RaceSetup::GetVehicle(gPlayerFile[pf::VehicleFile].Get());
    ASSERT_NE(vehicle, nullptr);
    ASSERT_FALSE(vehicle->cameraFile.empty());
    AttachedCameraManager onboard;
    ASSERT_EQ(onboard.Load(vehicle->cameraFile.c_str()), 0);
    EXPECT_EQ(NamesOf(*CamMan::onboard), NamesOf(onboard));
    EXPECT_EQ(CamMan::onboard->CameraAt(AttachedCameraManager::kCockpit)->fov[1],
              onboard.CameraAt(AttachedCameraManager::kCockpit)->fov[1]);

    AttachedCameraManager pits;
    ASSERT_EQ(pits.Load((VidMan::GetTrackFolder() + "/pitviews.cam").c_str()), 0);
    EXPECT_GT(pits.extrasCount, 0);
    EXPECT_EQ(NamesOf(*CamMan::pitCams), NamesOf(pits));
}

TEST_F(DefaultCameraManagerTest, TheSessionStartsAtTheDriversEye)
{
    ASSERT_EQ(gPlayerFile[pf::StartingView].Get(), 1);
    CamMan::Update();
    EXPECT_EQ(CamMan::GetViewKind(), 1);
    EXPECT_EQ(CamMan::activeManager, CamMan::onboard);
    float eye[3];
    float angles[3];
    car().GetGraphics().GetCockpitViewPoint(eye, angles, nullptr);
    Vec3 position;
    Vec3 orientation;
    GetPoseOffset(*view_, position, orientation);
    // The view holds the eye negated, as the engine's cameras do.
    ExpectNear(position, Vec3(-eye[0], -eye[1], -eye[2]), 1e-3f);
}

TEST_F(DefaultCameraManagerTest, RoundTheLapTheTracksideViewShowsACameraWhoseSphereHoldsTheCar)
{
    ASSERT_EQ(CamMan::SelectView(6, false), 0);
    const Waypoint* first = AIDatabase::GetWaypoint(0);
    ASSERT_EQ(first->pathId, 0);
    int places = 0;
    int step = 0;
    const Waypoint* w = first;
    do {
        if (step++ % 10 != 0)
            continue;
        SCOPED_TRACE(testing::Message() << "lap distance " << w->lapDistance);
        car().SetPose(w->position, Vec3(0.0f, w->heading, 0.0f));
        car().UpdateGraphicsPose();
        // A hand-over shows from the frame after it.
        CamMan::Update();
        CamMan::Update();
        const int kind = CamMan::GetViewKind();
        EXPECT_TRUE(kind == 6 || kind == 12) << kind;
        const auto* camera = dynamic_cast<const kovCam::kovStaticCam*>(CamMan::GetCurrentCamera());
        ASSERT_NE(camera, nullptr);
        SCOPED_TRACE(camera->name.CStr());
        Vec3 position;
        Vec3 orientation;
        GetPoseOffset(*view_, position, orientation);
        ExpectNear(position, camera->position, 1e-3f);
        ExpectNear(orientation, camera->orientation, 1e-5f);
        EXPECT_LT(camera->GetActivationDistanceSq(car().GetPosition()), camera->activationRadiusSq);
        ++places;
    } while ((w = w->next) != nullptr && w != first);
    ASSERT_NE(w, nullptr);
    EXPECT_GT(places, 10);
}

} // namespace
