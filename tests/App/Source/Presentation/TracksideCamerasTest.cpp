// The trackside camera managers: what they take from a track's camera file, which camera
// takes over as the car moves through the activation spheres, how the current camera
// reaches the main view, and saving the cameras back.
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "App/Source/Presentation/cameramanagers.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/kovcam.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/dynman.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeView.h"
#include "Framework/BlowFishFile.h"
#include "support/CameraFiles.h"
#include "support/ProgramState.h"

using namespace tarn;
using testing_support::StaticCam;
using testing_support::TrackingCam;
using testing_support::TracksideCam;

namespace {

// Fov values in the camera files are in degrees while the view answers in radians, so a vertical
// value of 40 is expected back as about 0.698.
constexpr float kDegreeToRadian = 0.01745433f;

// Gives names such as "S127" for prefix "S" and 127. The buffer holds 31 characters and the
// terminator; snprintf cuts a longer result short instead of writing past the end.
std::string Numbered(const char* prefix, int i)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%s%d", prefix, i);
    return text;
}

// Binary mode keeps the bytes as they are on disk, which the comparison of the enciphered header
// needs. A file that cannot be opened gives an empty string, so a comparison with expected text
// fails for a missing file too.
std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives each test a scene with a main view, a viewed car in slot 0 and a folder for camera files.
// Much of what the tests touch is global (CamMan, gVidMan, gDynMan, gPlayerFile), so SetUp and
// TearDown have to bracket every test.
class TracksideCamerasTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        // The base class is set up first and torn down last, so the program state it provides is
        // there for the whole life of what this fixture adds.
        ProgramTest::SetUp();
        // The view must exist under this name before a manager loads a file, because the managers
        // take their view from the scene by "MAINVIEW".
        ASSERT_EQ(scene_.CreateView(&view_, "MAINVIEW", 0), 0);
        gVidMan.SetTrackScene(&scene_);
        gDynMan.SetViewedVehicle(0);
        // Files read back give the far clip they were written with.
        gPlayerFile[pf::TrackDrawDistance].Set(1);
        // The closing slash matters: the tests append bare file names to folder_.
        folder_ = UserDir() + "/cameras/";
        std::filesystem::create_directories(folder_);
    }

    void TearDown() override
    {
        // Managers, edit mode and free look are held in static members of CamMan, so without this
        // they would carry over into the next test.
        CamMan::Reset();
        // scene_ is a member of the fixture and dies with it, so the global video manager must let
        // go of it here.
        gVidMan.SetTrackScene(nullptr);
        ProgramTest::TearDown();
    }

    // Returns the full path. Without a name each call writes over the same track.CAM, so a test
    // that needs two files at once has to name them.
    std::string WriteCameraFile(const std::string& text, const std::string& name = "track.CAM")
    {
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before a caller hands the path to Load.
        std::ofstream(folder_ + name, std::ios::binary) << text;
        return folder_ + name;
    }

    // Both managers read one file and are linked, as the session load does; the static
    // manager is shown first.
    void LoadBoth(const std::string& text)
    {
        const std::string path = WriteCameraFile(text);
        CamMan::staticCams = new StaticCameraManager();
        CamMan::trackingCams = new TrackingCameraManager();
        CamMan::staticCams->other = CamMan::trackingCams;
        CamMan::trackingCams->other = CamMan::staticCams;
        CamMan::staticCams->Load(path.c_str());
        CamMan::trackingCams->Load(path.c_str());
        CamMan::activeManager = CamMan::staticCams;
    }

    // Moves the vehicle in slot 0, the one SetUp made the viewed vehicle. Angles are zero and the
    // orientation is the identity, so only the position differs from call to call.
    static void PlaceCar(const Vec3& p)
    {
        const float position[3] = {p.x, p.y, p.z};
        const float angles[3] = {};
        const float orientation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        gDynMan.GetSlot(0).GetVehicle().GetGraphics().SetPose(position, angles, orientation);
    }

    // One frame of the active manager, as CamMan runs it.
    static void Frame() { CamMan::activeManager->Update(); }

    // Reads the pose from the view and not from a camera, so a check on it shows what was really
    // applied.
    Vec3 ViewPosition() const
    {
        Vec3 p;
        view_->GetPosition(&p.x, &p.y, &p.z);
        return p;
    }

    Vec3 ViewAngles() const
    {
        Vec3 a;
        view_->GetOrientation(&a.x, &a.y, &a.z);
        return a;
    }

    // Save enciphers its output and needs a key in the write slot; with no key it returns 1 and
    // writes nothing. The function returns void because ASSERT_TRUE requires it, and a failed
    // assertion leaves only this function, not the calling test.
    static void RegisterWriteKey()
    {
        const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        ASSERT_TRUE(KovUtility::BlowFishFile::RegisterKey(KovUtility::BlowFishFile::kWriteKeyIndex, key, sizeof key));
    }

    cubeScene scene_;
    // Filled in by scene_.CreateView; the fixture uses it but does not free it.
    cubeView* view_ = nullptr;
    std::string folder_;
};

TEST_F(TracksideCamerasTest, EachManagerTakesItsOwnBlocksUpToItsLimitFromOneFile)
{
    // The leading comment line and the LocalCam block belong to neither manager, so both have to
    // read past them to reach their own blocks.
    std::string text = "// a track's cameras\nLocalCam=NOSECAM\n{\n  Radius=(2)\n}\n";
    // 130 blocks are more than the manager takes: S0 to S127 are kept in file order, the rest are
    // dropped, and Load still reports success with 0.
    for (int i = 0; i < 130; ++i)
        text += StaticCam(Numbered("S", i), Vec3(static_cast<float>(i), 0, 0), 10.0f);
    // Placed after all the static blocks, so the tracking manager finds its cameras only if it
    // reads on through the ones it does not want.
    text += TrackingCam("T0", Vec3(0, 0, 5), 30.0f) + TrackingCam("T1", Vec3(0, 0, 9), 30.0f);
    const std::string path = WriteCameraFile(text);

    StaticCameraManager statics;
    TrackingCameraManager trackings;
    EXPECT_EQ(statics.Load(path.c_str()), 0);
    EXPECT_EQ(trackings.Load(path.c_str()), 0);
    ASSERT_EQ(statics.GetCount(), StaticCameraManager::kMaxCameras);
    EXPECT_EQ(statics.GetIndex(), 0);
    EXPECT_STREQ(statics.cameras[0].name.CStr(), "S0");
    EXPECT_STREQ(statics.cameras[127].name.CStr(), "S127");
    // The copies keep the activation sphere the block gave.
    EXPECT_FLOAT_EQ(statics.cameras[127].activationRadiusSq, 100.0f);
    ASSERT_EQ(trackings.GetCount(), 2);
    EXPECT_STREQ(trackings.cameras[1].name.CStr(), "T1");
    // The sphere is stored as a squared radius: 30 in the file becomes 900 here, as 10 became 100
    // above.
    EXPECT_FLOAT_EQ(trackings.cameras[1].activationRadiusSq, 900.0f);
    // Both took "MAINVIEW" from the scene.
    EXPECT_EQ(statics.view, view_);
    EXPECT_EQ(trackings.view, view_);

    std::vector<std::string> names;
    trackings.GetNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"T0", "T1"}));
}

TEST_F(TracksideCamerasTest, FileWithoutTheManagersBlocksLeavesItEmpty)
{
    const struct {
        const char* what;
        std::string text;
        bool write;
    } cases[] = {
        {"only other blocks", "LocalCam=NOSECAM\n{\n}\n" + TrackingCam("T0", Vec3(), 10.0f), true},
        {"an empty file", "", true},
        {"no file", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The last case needs a name of its own, since track.CAM still exists from the cases
        // before it.
        const std::string path = c.write ? WriteCameraFile(c.text) : folder_ + "missing.CAM";
        StaticCameraManager statics;
        // The result is 1 in all three cases, so a caller cannot tell a missing file from one that
        // holds no cameras of this kind.
        EXPECT_EQ(statics.Load(path.c_str()), 1);
        EXPECT_EQ(statics.GetCount(), 0);
        EXPECT_EQ(statics.GetCamera(), nullptr);
    }
    // A load that finds nothing also drops the cameras of an earlier one.
    StaticCameraManager statics;
    ASSERT_EQ(statics.Load(WriteCameraFile(StaticCam("S0", Vec3(), 5.0f)).c_str()), 0);
    EXPECT_EQ(statics.Load(WriteCameraFile("").c_str()), 1);
    EXPECT_EQ(statics.GetCount(), 0);
}

TEST_F(TracksideCamerasTest, TrackCameraFileKeepsTheFolderAndReplacesOnlyTheLastExtension)
{
    // Only a dot after the last separator, of either kind, starts an extension. The dot in the
    // folder "V.1" is left alone, "ring.v2.TRK" loses just ".TRK", and the leading dot of
    // ".hidden" counts as part of the name, so the new extension is added after it.
    const struct {
        const char* scene;
        const char* camera;
    } cases[] = {
        {"GAMEDATA\\Locations\\V.1\\2031_Varlo.trk", "GAMEDATA\\Locations\\V.1\\2031_Varlo.CAM"},
        {"GAMEDATA\\Locations\\V.1\\2031_Varlo", "GAMEDATA\\Locations\\V.1\\2031_Varlo.CAM"},
        {"GameData/Locations/Ring/ring.v2.TRK", "GameData/Locations/Ring/ring.v2.CAM"},
        {"ring", "ring.CAM"},
        {"Tracks\\.hidden", "Tracks\\.hidden.CAM"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrackCameraFileName(c.scene), c.camera) << c.scene;
}

TEST_F(TracksideCamerasTest, ActivationPrefersTrackingCamerasThenFileOrderAndNeedsTheCarInside)
{
    // The spheres overlap on purpose: S0, T1 and T2 near the origin, S1 and S2 near z = 50. T0
    // stands alone at x = 100.
    LoadBoth(StaticCam("S0", Vec3(0, 0, 0), 10.0f) + TrackingCam("T0", Vec3(100, 0, 0), 10.0f) +
             TrackingCam("T1", Vec3(0, 0, 0), 10.0f) + TrackingCam("T2", Vec3(4, 0, 0), 10.0f) +
             StaticCam("S1", Vec3(0, 0, 50), 10.0f) + StaticCam("S2", Vec3(0, 0, 52), 10.0f));
    const struct {
        Vec3 car;
        bool found;
        bool tracking;
        // Counts within the camera's own manager, not within the file: S1 is the fifth block but
        // has index 1 among the static cameras. At z = 45 the car is 5 from S1 and 7 from S2,
        // inside both spheres of radius 10, and the earlier one is chosen.
        int index;
    } cases[] = {
        // T1 and T2 both hold the car: the earlier wins, and either wins over S0.
        {Vec3(2, 0, 0), true, true, 1},
        {Vec3(100, 0, 3), true, true, 0},
        {Vec3(0, 0, 45), true, false, 1},
        // Exactly on T0's sphere: outside it.
        {Vec3(110, 0, 0), false, false, -1},
        {Vec3(0, 0, -30), false, false, -1},
    };
    for (const auto& c : cases) {
        const float point[3] = {c.car.x, c.car.y, c.car.z};
        const CamMan::Activation found = CamMan::ChooseByActivation(point);
        SCOPED_TRACE(testing::Message() << c.car.x << ", " << c.car.y << ", " << c.car.z);
        EXPECT_EQ(found.found, c.found);
        // Kind and index are compared only for a hit, so the -1 entries in the table are
        // placeholders and not an expected result.
        if (c.found) {
            EXPECT_EQ(found.tracking, c.tracking);
            EXPECT_EQ(found.index, c.index);
        }
    }
}

TEST_F(TracksideCamerasTest, HandOverShowsTheOldCameraForOneFrameThenTheNew)
{
    // Along z, S0 is active from -20 to 20, T0 from -42 to -18 and S1 from -90 to -50, which
    // leaves a gap between -50 and -42. The cameras stand at different places, so the view's
    // position tells which of them is shown.
    LoadBoth(StaticCam("S0", Vec3(0, 0, 0), 20.0f, Vec3(5, 5, 5)) + StaticCam("S1", Vec3(0, 0, -70), 20.0f, Vec3(6, 6, 6)) +
             TrackingCam("T0", Vec3(0, 0, -30), 12.0f, Vec3(-9, 3, -30)));
    StaticCameraManager& statics = *CamMan::staticCams;
    TrackingCameraManager& trackings = *CamMan::trackingCams;
    gVidMan.SetFrameTimeStep(0.02);
    gVidMan.SetInputTimeStep(0.02);

    PlaceCar(Vec3(0, 0, -2));
    Frame();
    EXPECT_EQ(CamMan::activeManager, &statics);
    EXPECT_EQ(ViewPosition(), statics.cameras[0].position);

    // Into the tracking camera's sphere: the static camera still shows in this frame.
    PlaceCar(Vec3(0, 0, -26));
    // At z = -26 the car is 4 from T0's centre, inside its 12, and 26 from S0's, outside its 20.
    // After this one Update the active manager has changed but the view still has the pose of the
    // static camera.
    Frame();
    EXPECT_EQ(CamMan::activeManager, &trackings);
    EXPECT_EQ(trackings.GetIndex(), 0);
    EXPECT_EQ(ViewPosition(), statics.cameras[0].position);
    // Runs the tracking manager's Update for the first time, through the pointer changed in the
    // previous frame.
    Frame();
    EXPECT_EQ(ViewPosition(), trackings.cameras[0].position);

    // Between spheres the tracking camera stays and keeps turning after the car.
    PlaceCar(Vec3(0, 0, -43));
    // At -43 the car is 13 from T0 and 27 from S1, outside both spheres; at -46 it is 16 and 24
    // away. With no sphere holding the car, the current camera has to stay in charge.
    Frame();
    const Vec3 before = ViewAngles();
    PlaceCar(Vec3(0, 0, -46));
    Frame();
    EXPECT_EQ(CamMan::activeManager, &trackings);
    EXPECT_NE(ViewAngles().y, before.y);

    // Into the second static camera's sphere: the tracking camera shows in this frame,
    // the static one from the next.
    PlaceCar(Vec3(0, 0, -62));
    // The car is now 8 from S1's centre and 32 from T0's. The hand-over has to set the static
    // manager's index to 1 as well, since it was still on S0.
    Frame();
    EXPECT_EQ(CamMan::activeManager, &statics);
    EXPECT_EQ(statics.GetIndex(), 1);
    EXPECT_EQ(ViewPosition(), trackings.cameras[0].position);
    Frame();
    EXPECT_EQ(ViewPosition(), statics.cameras[1].position);
}

TEST_F(TracksideCamerasTest, NoSwitchingWhileTheManualCameraOrATemporaryViewHoldsTheView)
{
    // The car is put at T0's centre, 30 from S0 and so outside its 20. Nothing but the two holds
    // tested below can keep the static manager active.
    LoadBoth(StaticCam("S0", Vec3(0, 0, 0), 20.0f) + TrackingCam("T0", Vec3(0, 0, -30), 12.0f));
    PlaceCar(Vec3(0, 0, -30));
    CamMan::edit.mode = 1;
    Frame();
    EXPECT_EQ(CamMan::activeManager, CamMan::staticCams);
    // The first hold is released before the second is set, so each is shown to be enough by
    // itself.
    CamMan::edit.mode = 0;
    CamMan::holdTemporaryView = true;
    Frame();
    EXPECT_EQ(CamMan::activeManager, CamMan::staticCams);
    CamMan::holdTemporaryView = false;
    // With both holds off, the same car position switches at once. This shows that the two frames
    // before were held back and not merely without a candidate.
    Frame();
    EXPECT_EQ(CamMan::activeManager, CamMan::trackingCams);
}

TEST_F(TracksideCamerasTest, SetIndexWrapsAndAnEmptyManagerSelectsAndAppliesNothing)
{
    std::string text;
    for (int i = 0; i < 5; ++i)
        text += StaticCam(Numbered("S", i), Vec3(0, 0, 100.0f * i), 5.0f);
    StaticCameraManager statics;
    ASSERT_EQ(statics.Load(WriteCameraFile(text).c_str()), 0);
    // Indexes past the end wrap by the count of five, so 7 gives 2 and 5 gives 0. A negative index
    // does not wrap to the end: -1 gives 0.
    const struct {
        int set;
        int index;
    } cases[] = {{7, 2}, {4, 4}, {5, 0}, {-1, 0}};
    for (const auto& c : cases) {
        statics.SetIndex(c.set);
        EXPECT_EQ(statics.GetIndex(), c.index) << c.set;
    }
    // Relies on the last case having left the index at 0. Stepping back from there wraps to 4,
    // unlike SetIndex(-1), and Next from 4 returns to 0.
    statics.Previous();
    EXPECT_EQ(statics.GetIndex(), 4);
    statics.Next();
    EXPECT_EQ(statics.GetIndex(), 0);

    // A track without a camera file: nothing to select, nothing applied, nothing to crash.
    StaticCameraManager empty;
    EXPECT_EQ(empty.Load((folder_ + "none.CAM").c_str()), 1);
    // The view is set by hand so that the frame below has one to write to; the unchanged pose then
    // shows that the lack of cameras is what stops it.
    empty.view = view_;
    empty.SetIndex(7);
    // Wrapping by a count of zero would be a division by zero, so an empty manager has to leave
    // the index at 0.
    EXPECT_EQ(empty.GetIndex(), 0);
    empty.Next();
    empty.Previous();
    // A recognisable pose put in beforehand; it must still be there after the frame.
    view_->SetPoseOffset(1, 2, 3, 0.1f, 0.2f, 0.3f);
    CamMan::activeManager = &empty;
    Frame();
    EXPECT_EQ(ViewPosition(), Vec3(1, 2, 3));
    EXPECT_EQ(empty.GetCamera(), nullptr);
}

TEST_F(TracksideCamerasTest, SelectCameraTakesOnlyItsOwnCameras)
{
    LoadBoth(StaticCam("S0", Vec3(), 5.0f) + StaticCam("S1", Vec3(), 5.0f) + TrackingCam("T0", Vec3(), 5.0f) +
             TrackingCam("T1", Vec3(), 5.0f));
    StaticCameraManager& statics = *CamMan::staticCams;
    TrackingCameraManager& trackings = *CamMan::trackingCams;
    // Has the right type but is not an element of the manager's array. Its refusal shows that a
    // camera is accepted by its address, not by its type.
    kovCam::kovStaticCam stray;
    EXPECT_FALSE(statics.SelectCamera(nullptr, true));
    EXPECT_FALSE(statics.SelectCamera(&trackings.cameras[1], true));
    EXPECT_FALSE(statics.SelectCamera(&stray, true));
    EXPECT_FALSE(trackings.SelectCamera(&statics.cameras[1], false));
    // A refused selection must also leave the current index as it was.
    EXPECT_EQ(statics.GetIndex(), 0);
    EXPECT_EQ(trackings.GetIndex(), 0);

    EXPECT_TRUE(statics.SelectCamera(&statics.cameras[1], false));
    EXPECT_EQ(statics.GetIndex(), 1);
    // A tracking camera selected always starts afresh.
    trackings.cameras[1].firstUpdate = false;
    // The flag was cleared by hand just above, so the true value read afterwards can only come
    // from this call.
    EXPECT_TRUE(trackings.SelectCamera(&trackings.cameras[1], false));
    EXPECT_EQ(trackings.GetIndex(), 1);
    EXPECT_TRUE(trackings.cameras[1].firstUpdate);

    // Names match without regard to case, so "s1" finds "S1". A null name finds nothing, here and
    // in HasCamera.
    EXPECT_EQ(statics.FindByName("s1"), &statics.cameras[1]);
    EXPECT_EQ(statics.FindByName(nullptr), nullptr);
    EXPECT_TRUE(trackings.HasCamera("t0"));
    EXPECT_FALSE(trackings.HasCamera("S0"));
    EXPECT_FALSE(trackings.HasCamera(nullptr));
    EXPECT_TRUE(statics.Contains(&statics.cameras[0]));
    EXPECT_FALSE(statics.Contains(&trackings.cameras[0]));
}

TEST_F(TracksideCamerasTest, AppliedCameraGivesTheViewItsPoseFieldOfViewClipAndDetail)
{
    StaticCameraManager statics;
    ASSERT_EQ(statics.Load(WriteCameraFile("StaticCam=S0\n{\n  Position=(1, 2, 3)\n  Orientation=(0.1, 0.5, 0.2)\n"
                                           "  Fov=(60, 40)\n  ClipPlanes=(0.7, 900)\n  LODMultiplier=(1.5)\n}\n")
                                .c_str()),
              0);
    CamMan::activeManager = &statics;
    Frame();
    EXPECT_EQ(ViewPosition(), Vec3(1, 2, 3));
    const Vec3 angles = ViewAngles();
    EXPECT_FLOAT_EQ(angles.x, 0.1f);
    EXPECT_FLOAT_EQ(angles.y, 0.5f);
    EXPECT_FLOAT_EQ(angles.z, 0.2f);
    float vertical = 0.0f;
    view_->GetFieldOfView(nullptr, &vertical);
    // The second Fov value is the vertical one; the horizontal one is not asked for, hence the
    // null pointer above.
    EXPECT_FLOAT_EQ(vertical, 40.0f * kDegreeToRadian);
    float nearClip = 0.0f, farClip = 0.0f;
    view_->GetClipPlanes(&nearClip, &farClip);
    EXPECT_FLOAT_EQ(nearClip, 0.7f);
    // The far plane arrives as written, 900, with the draw distance that SetUp put in the player
    // file.
    EXPECT_FLOAT_EQ(farClip, 900.0f);
    // LODMultiplier from the file ends up as the view's distance scale.
    EXPECT_FLOAT_EQ(view_->distanceScale, 1.5f);

    // Free look turns the view from the camera's own angles: yaw alone about the vertical
    // axis, pitch alone about the view's own horizontal axis.
    statics.cameras[0].orientation = Vec3(0, 0.5f, 0);
    // Set directly, because SetMouseLook(true) would refuse and switch it off again.
    CamMan::mouseLook = true;
    CamMan::lookYaw = 0.25f;
    Frame();
    EXPECT_NEAR(ViewAngles().x, 0.0f, 1e-5f);
    // The look yaw is taken away from the camera's own: 0.5 - 0.25 leaves 0.25.
    EXPECT_NEAR(ViewAngles().y, 0.25f, 1e-5f);
    CamMan::lookYaw = 0.0f;
    CamMan::lookPitch = 0.3f;
    Frame();
    // Only the size of the pitch is checked, not its sign. The yaw must stay at the camera's 0.5.
    EXPECT_NEAR(std::fabs(ViewAngles().x), 0.3f, 1e-5f);
    EXPECT_NEAR(ViewAngles().y, 0.5f, 1e-5f);
    // Free look is never allowed yet: asking for it switches it off as well.
    EXPECT_EQ(CamMan::SetMouseLook(true), 0);
    EXPECT_FALSE(CamMan::mouseLook);
    EXPECT_EQ(CamMan::lookPitch, 0.0f);
    // Switched on by hand once more, with a pitch, so that the explicit switch-off has something
    // to clear. The next frame must then show the camera's own pitch of 0.
    CamMan::mouseLook = true;
    CamMan::lookPitch = 0.3f;
    CamMan::SetMouseLook(false);
    Frame();
    EXPECT_FLOAT_EQ(ViewAngles().x, 0.0f);
    EXPECT_EQ(CamMan::lookPitch, 0.0f);
}

TEST_F(TracksideCamerasTest, SavedCamerasReadBackTheSame)
{
    RegisterWriteKey();
    // Position and activation centre get different values, so a save that mixed them up would
    // show. The tracking camera also has a rate, a flag and a path of four control points, which
    // must survive the round trip.
    const std::string path = WriteCameraFile(
        StaticCam("S0", Vec3(1, 2, 3), 7.0f, Vec3(4, 5, 6)) +
        TracksideCam("TrackingCam", "T0", Vec3(), 40.0f, Vec3(9, 1, 2),
              "  TrackingRate=(1.5)\n  Flags1=(1)\n  MovementPath\n  {\n    ControlPoint=(0,0,0)\n"
              "    ControlPoint=(1,0,0)\n    ControlPoint=(2,0,0)\n    ControlPoint=(3,0,0)\n  }\n"));
    StaticCameraManager statics;
    TrackingCameraManager trackings;
    ASSERT_EQ(statics.Load(path.c_str()), 0);
    ASSERT_EQ(trackings.Load(path.c_str()), 0);
    const std::string staticPath = folder_ + "static.cam";
    const std::string trackingPath = folder_ + "tracking.cam";
    ASSERT_EQ(statics.Save(staticPath.c_str(), true), 0);
    ASSERT_EQ(trackings.Save(trackingPath.c_str(), true), 0);
    // Enciphered like every camera file the program writes.
    EXPECT_EQ(ReadWhole(staticPath).substr(0, 4), std::string("\x0F\xB1\xFF\xFF", 4));

    // New managers, so that every value checked below can only have come from the saved files.
    StaticCameraManager staticsAgain;
    TrackingCameraManager trackingsAgain;
    ASSERT_EQ(staticsAgain.Load(staticPath.c_str()), 0);
    ASSERT_EQ(trackingsAgain.Load(trackingPath.c_str()), 0);
    ASSERT_EQ(staticsAgain.GetCount(), 1);
    ASSERT_EQ(trackingsAgain.GetCount(), 1);
    const kovCam::kovStaticCam& s = staticsAgain.cameras[0];
    EXPECT_STREQ(s.name.CStr(), "S0");
    EXPECT_EQ(s.position, statics.cameras[0].position);
    EXPECT_EQ(s.activationLocation, statics.cameras[0].activationLocation);
    // Load squares the radius, so Save has to write 7 and not the 49 it holds; a written 49 would
    // come back as 2401.
    EXPECT_FLOAT_EQ(s.activationRadiusSq, 49.0f);
    EXPECT_FLOAT_EQ(s.clipPlanes[1], 800.0f);
    const kovCam::kovTrackingCam& t = trackingsAgain.cameras[0];
    EXPECT_FLOAT_EQ(t.trackingRate, 1.5f);
    EXPECT_EQ(t.flags1, 1);
    EXPECT_EQ(t.path.count, 4);
    EXPECT_FLOAT_EQ(t.activationRadiusSq, 1600.0f);
    // No temporary file is left beside them.
    EXPECT_FALSE(std::filesystem::exists(staticPath + ".tmp"));
}

TEST_F(TracksideCamerasTest, SaveRefusesWithoutPathOrCamerasAndNeverLosesTheOldFile)
{
    RegisterWriteKey();
    StaticCameraManager statics;
    // Nothing has been loaded yet, so there are no cameras to write. The save must fail before it
    // creates a file, as an empty one would replace good cameras.
    EXPECT_EQ(statics.Save((folder_ + "none.cam").c_str(), true), 1);
    EXPECT_FALSE(std::filesystem::exists(folder_ + "none.cam"));
    ASSERT_EQ(statics.Load(WriteCameraFile(StaticCam("S0", Vec3(), 5.0f)).c_str()), 0);
    // The manager now has a camera and a key is registered, so the null path is the only reason
    // left to refuse.
    EXPECT_EQ(statics.Save(nullptr, true), 1);

    // A file marked read-only is still saved over.
    const std::string readOnly = WriteCameraFile("old", "readonly.cam");
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    EXPECT_EQ(statics.Save(readOnly.c_str(), true), 0);
    StaticCameraManager again;
    // The old content was just "old", which holds no camera, so a result of 0 shows that the new
    // text really took its place.
    EXPECT_EQ(again.Load(readOnly.c_str()), 0);

    // A save that cannot be completed leaves the old file exactly as it was and no
    // temporary file: the data-file key gone (nothing can be written) ...
    const std::string kept = WriteCameraFile("the player's cameras", "kept.cam");
    // The manager still holds its camera and the path is good, so only the missing key can make
    // this save fail. The key has to be registered again before the next case.
    KovUtility::BlowFishFile::ClearKeys();
    EXPECT_EQ(statics.Save(kept.c_str(), true), 1);
    EXPECT_EQ(ReadWhole(kept), "the player's cameras");
    EXPECT_FALSE(std::filesystem::exists(kept + ".tmp"));
    // ... or a folder in the file's place (the written file cannot replace it).
    RegisterWriteKey();
    // With the key back, the temporary file can be written and the failure comes only at the last
    // step, when it should replace the target. That path has to delete the temporary file itself.
    std::filesystem::create_directories(folder_ + "taken.cam");
    EXPECT_EQ(statics.Save((folder_ + "taken.cam").c_str(), true), 1);
    EXPECT_TRUE(std::filesystem::is_directory(folder_ + "taken.cam"));
    EXPECT_FALSE(std::filesystem::exists(folder_ + "taken.cam.tmp"));
}

} // namespace
