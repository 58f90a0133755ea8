// CamMan's camera files and the trackside camera ahead of the car: which onboard camera
// file the player's car gets (its own, the profile's, the shared one, or built-in cameras),
// the car files and profile folders whose camera file is not read, the track's pit
// cameras, the list of camera names, and the walk along the waypoints that picks the
// trackside camera the car is about to reach.
#include <cfloat>
#include <cstdio>
#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

#include "App/Source/Frame/config.h"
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
#include "Framework/Trace.h"
#include "Framework/Vfs.h"
#include "support/CameraFiles.h"
#include "support/ProgramState.h"
#include "support/SyntheticTrack.h"

using namespace tarn;
using testing_support::LocalCam;
using Place = AttachedCameraManager::Place;

namespace {

constexpr const char* kCarFile = "GameData/Teams/Test/Test.car";

// An onboard camera file whose one extra camera says where it came from.
std::string CameraFileNamed(const std::string& extra)
{
    return LocalCam("COCKPIT", "  Fov=(65, 50)\n") + LocalCam(extra, "  Fov=(30, 20)\n");
}

class CamManLoadTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_EQ(scene_.CreateView(&view_, "MAINVIEW", 0), 0);
        view_->SetClipPlanes(0.5f, 2000.0f);
        gVidMan.SetTrackScene(&scene_);
        gDynMan.GetSlot(0).GetVehicle().SetController(kControllerLocalPlayer, false);
        gDynMan.SetPlayerVehicle(0);
        gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
        gDynMan.SetViewedVehicle(0);
        Trace::SetLevelFromCommandLine("trace=2", UserDir() + "/UserData/Log/");
    }

    void TearDown() override
    {
        CamMan::Reset();
        gVidMan.SetTrackScene(nullptr);
        ProgramTest::TearDown();
    }

    // The content is mounted as start-up leaves it, so that content paths are read from
    // the content folder; the profile is a new one in the user folder.
    void MountContent()
    {
        SetPlatformFileSystemActive(1);
        SetPlatformFileSystemForReads(1);
        ASSERT_EQ(gPlayerFile.Create("Tester"), 0);
    }

    // One car in the vehicle list, the player's, its entry naming cameraFile (none when
    // empty).
    void WriteCar(const std::string& cameraFile)
    {
        WriteContentFile(kCarFile, "Team=\"Test\"\n" +
                                       (cameraFile.empty() ? "" : "CameraFile=\"" + cameraFile + "\"\n"));
        ASSERT_EQ(RaceSetup::LoadVehicleList(), 1);
        gPlayerFile[pf::VehicleFile].Set("GAMEDATA\\TEAMS\\TEST\\TEST.CAR");
    }

    static void WriteFile(const std::string& path, const std::string& text)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        testing_support::WriteWholeFile(path, text);
    }

    // The name of the onboard manager's first extra camera, which names its file; empty
    // for the built-in cameras.
    static std::string LoadedFrom()
    {
        const AttachedCameraManager* onboard = CamMan::onboard;
        if (!onboard || onboard->extrasCount == 0)
            return "";
        return onboard->extras[0].name.CStr();
    }

    cubeScene scene_;
    cubeView* view_ = nullptr;
};

TEST_F(CamManLoadTest, TheOnboardCamerasComeFromTheFirstFileThatLoads)
{
    const struct {
        const char* what;
        bool car;
        bool profile;
        bool shared;
        const char* expected;
    } cases[] = {
        {"all three", true, true, true, "FROM_CAR"},
        {"no car file", false, true, true, "FROM_PROFILE"},
        {"only the shared file", false, false, true, "FROM_SHARED"},
        {"none", false, false, false, ""},
    };
    MountContent();
    WriteCar("test.cam");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(ContentDir() + "/GameData/Teams/Test/test.cam");
        std::filesystem::remove(gPlayerFile.GetUserFolder() + "carviews.cam");
        std::filesystem::remove(ContentDir() + "/GameData/Teams/defviews.cam");
        if (c.car)
            WriteContentFile("GameData/Teams/Test/test.cam", CameraFileNamed("FROM_CAR"));
        if (c.profile)
            WriteFile(gPlayerFile.GetUserFolder() + "carviews.cam", CameraFileNamed("FROM_PROFILE"));
        if (c.shared)
            WriteContentFile("GameData/Teams/defviews.cam", CameraFileNamed("FROM_SHARED"));
        CamMan::Reset();

        EXPECT_EQ(CamMan::LoadCarCameras(), 0);
        ASSERT_NE(CamMan::onboard, nullptr);
        EXPECT_EQ(LoadedFrom(), c.expected);
        // Every standard place holds a camera, read or built in.
        for (int place = Place::kNose; place <= Place::kAction; ++place)
            EXPECT_NE(CamMan::onboard->CameraAt(place), nullptr) << place;
        // The loader ends with the player's starting view: "Starting View" 1, the cockpit.
        ASSERT_EQ(gPlayerFile[pf::StartingView].Get(), 1);
        EXPECT_EQ(CamMan::activeManager, CamMan::onboard);
        EXPECT_EQ(CamMan::onboard->GetIndex(), Place::kCockpit);
        EXPECT_EQ(CamMan::GetViewKind(), 1);
    }
}

TEST_F(CamManLoadTest, ACarsCameraFileOutsideTheGameDataIsSkippedWithATraceLine)
{
    MountContent();
    // Each would name a file that exists, so only the refusal keeps it from being read.
    WriteContentFile("outside.cam", CameraFileNamed("OUTSIDE"));
    WriteContentFile("GameData/Teams/Shared/inside.cam", CameraFileNamed("INSIDE"));
    const std::string absolute = ContentDir() + "/outside.cam";
    WriteFile(gPlayerFile.GetUserFolder() + "carviews.cam", CameraFileNamed("FROM_PROFILE"));
    const struct {
        const char* cameraFile;
        const char* expected;
        bool refused;
    } cases[] = {
        {"..\\..\\..\\outside.cam", "FROM_PROFILE", true},
        {"../../../GameData/../outside.cam", "FROM_PROFILE", true},
        {absolute.c_str(), "FROM_PROFILE", true},
        {"C:\\outside.cam", "FROM_PROFILE", true},
        // Climbing within the game data is allowed.
        {"..\\Shared\\inside.cam", "INSIDE", false},
    };
    size_t refusals = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cameraFile);
        WriteCar(c.cameraFile);
        CamMan::Reset();
        EXPECT_EQ(CamMan::LoadCarCameras(), 0);
        EXPECT_EQ(LoadedFrom(), c.expected);
        const std::string trace = ReadTrace();
        size_t count = 0;
        for (size_t at = trace.find("Refused camera file"); at != std::string::npos;
             at = trace.find("Refused camera file", at + 1))
            ++count;
        refusals += c.refused ? 1 : 0;
        EXPECT_EQ(count, refusals) << trace;
    }
}

TEST_F(CamManLoadTest, AProfileCameraFileWhosePathOverrunsItsBufferIsNotRead)
{
    // A user folder deep enough that the profile folder's length decides: the path to
    // "carviews.cam" takes 511 characters with a 512-byte buffer's terminator, one more
    // does not fit.
    const std::string deep = UserDir() + "/" + std::string(200, 'd');
    setenv("VORANTE_USER_DIR", deep.c_str(), 1);
    gConfig.Reset();
    const size_t base = gConfig.GetUserPath(0).size();
    ASSERT_LT(base, 511u - 13u);
    const size_t fitting = 511 - std::string("/carviews.cam").size() - base;
    ASSERT_LE(fitting, 250u);
    SetPlatformFileSystemActive(1);
    SetPlatformFileSystemForReads(1);
    WriteContentFile("GameData/Teams/defviews.cam", CameraFileNamed("FROM_SHARED"));
    WriteCar("");

    for (const size_t length : {fitting, fitting + 1}) {
        SCOPED_TRACE(length);
        ASSERT_EQ(gPlayerFile.Create(std::string(length, 'p').c_str()), 0);
        const std::string profileFile = gPlayerFile.GetUserFolder() + "carviews.cam";
        WriteFile(profileFile, CameraFileNamed("FROM_PROFILE"));
        CamMan::Reset();
        EXPECT_EQ(CamMan::LoadCarCameras(), 0);
        EXPECT_EQ(LoadedFrom(), profileFile.size() <= 511 ? "FROM_PROFILE" : "FROM_SHARED");
    }
    EXPECT_NE(ReadTrace().find("carviews.cam\" not read: the path is too long"), std::string::npos);
}

TEST_F(CamManLoadTest, PitCamerasComeFromTheTracksFolder)
{
    SetPlatformFileSystemActive(1);
    SetPlatformFileSystemForReads(1);
    WriteContentFile("GameData/Locations/Testring/Testring.TRK", "SceneFile=Testring.scn\n");
    ASSERT_EQ(RaceSetup::LoadTrackList(), 1);
    RaceSetup::SetCurrentTrackIndex(0);

    // No file: the manager exists, empty, and the load reports the failure.
    EXPECT_EQ(CamMan::LoadPitCameras(), 1);
    ASSERT_NE(CamMan::pitCams, nullptr);
    EXPECT_EQ(CamMan::pitCams->extrasCount, 0);

    WriteContentFile("GameData/Locations/Testring/pitviews.cam",
                     LocalCam("PITBOX", "  Fov=(50, 40)\n") + LocalCam("PITEXIT"));
    EXPECT_EQ(CamMan::LoadPitCameras(), 0);
    ASSERT_EQ(CamMan::pitCams->extrasCount, 2);
    EXPECT_STREQ(CamMan::pitCams->extras[0].name.CStr(), "PITBOX");
    EXPECT_STREQ(CamMan::pitCams->extras[1].name.CStr(), "PITEXIT");
}

// Trackside managers made in memory, each camera an activation sphere.
struct Sphere {
    Vec3 centre;
    float radiusSq;
};

template <class Manager>
Manager* MakeManager(const std::vector<Sphere>& spheres, const char* prefix)
{
    auto* manager = new Manager();
    manager->count = static_cast<int32_t>(spheres.size());
    using Camera = std::remove_pointer_t<decltype(manager->cameras)>;
    manager->cameras = spheres.empty() ? nullptr : new Camera[spheres.size()];
    for (size_t i = 0; i < spheres.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "%s%zu", prefix, i);
        manager->cameras[i].name = name;
        manager->cameras[i].activationLocation = Vec3() - spheres[i].centre;
        manager->cameras[i].activationRadiusSq = spheres[i].radiusSq;
    }
    return manager;
}

TEST_F(CamManLoadTest, CameraNamesListTheOnboardThenStaticThenTrackingCamerasButNoPitCameras)
{
    CamMan::onboard = new AttachedCameraManager();
    const std::string onboardFile = ContentDir() + "/onboard.cam";
    std::string text = LocalCam("ROOFCAM");
    for (const char* name : {"ACTIONCAM", "SWINGMAN", "TVCOCKPIT", "COCKPIT", "NOSECAM"})
        text += LocalCam(name);
    WriteFile(onboardFile, text + LocalCam("WINGCAM"));
    ASSERT_EQ(CamMan::onboard->Load(onboardFile.c_str()), 0);
    CamMan::pitCams = new AttachedCameraManager();
    const std::string pitFile = ContentDir() + "/pitviews.cam";
    WriteFile(pitFile, LocalCam("PITBOX"));
    ASSERT_EQ(CamMan::pitCams->Load(pitFile.c_str()), 0);
    CamMan::staticCams = MakeManager<StaticCameraManager>({{Vec3(), 1.0f}, {Vec3(), 1.0f}}, "S");
    CamMan::trackingCams = MakeManager<TrackingCameraManager>({{Vec3(), 1.0f}}, "T");

    std::vector<std::string> names{"already there"};
    CamMan::GetCameraNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"already there", "NOSECAM", "COCKPIT", "TVCOCKPIT", "SWINGMAN",
                                               "ACTIONCAM", "2SEATER", "3SEATER", "LEFT_OF_PITS", "RIGHT_OF_PITS",
                                               "ROOFCAM", "WINGCAM", "S0", "S1", "T0"}));
}

// The trackside choice on the synthetic track: a loop with a pit lane beside the start
// straight, the viewed car on the loop's node 0.
class ChooseTracksideTest : public CamManLoadTest {
protected:
    void SetUp() override
    {
        CamManLoadTest::SetUp();
        track_ = synthetic_track::Build(synthetic_track::Options());
        ASSERT_TRUE(synthetic_track::LoadIntoDatabase(track_));
        PlaceCarAt(*AIDatabase::GetWaypoint(0));
    }

    static void PlaceCarAt(const Waypoint& w)
    {
        Vehicle& car = gDynMan.GetSlot(0).GetVehicle();
        car.SetPose(w.position, Vec3());
        car.UpdateGraphicsPose();
    }

    // The loop's node n places ahead of node 0.
    static const Waypoint& Ahead(int n)
    {
        const Waypoint* w = AIDatabase::GetWaypoint(0);
        for (int i = 0; i < n; ++i)
            w = w->next;
        return *w;
    }

    // A sphere whose surface passes exactly through the waypoint, seen from a centre
    // offset from it.
    static Sphere Touching(const Waypoint& w, const Vec3& offset)
    {
        kovCam::kovStaticCam probe;
        probe.activationLocation = Vec3() - (w.position + offset);
        return Sphere{w.position + offset, probe.GetActivationDistanceSq(w.position)};
    }

    static Sphere Far(float x) { return Sphere{Vec3(x, 0, 5000.0f), 1.0f}; }

    void Load(const std::vector<Sphere>& statics, const std::vector<Sphere>& trackings)
    {
        CamMan::staticCams = MakeManager<StaticCameraManager>(statics, "S");
        CamMan::trackingCams = MakeManager<TrackingCameraManager>(trackings, "T");
        CamMan::staticCams->other = CamMan::trackingCams;
        CamMan::trackingCams->other = CamMan::staticCams;
        CamMan::activeManager = CamMan::trackingCams;
    }

    synthetic_track::Track track_;
};

TEST_F(ChooseTracksideTest, OutsideTheTracksideKindsNothingChanges)
{
    // Run, the choice would take the second static camera.
    Load({Far(0), Touching(Ahead(3), Vec3(0, 0, 20))}, {Far(1)});
    CamMan::onboard = new AttachedCameraManager();
    CamMan::onboard->CreateDefaultCameras();
    CamMan::onboard->current = Place::kChase;
    CamMan::activeManager = CamMan::onboard;
    EXPECT_EQ(CamMan::ChooseTracksideCamera(), 3);
    EXPECT_EQ(CamMan::activeManager, CamMan::onboard);
    EXPECT_EQ(CamMan::staticCams->index, 0);
}

TEST_F(ChooseTracksideTest, TheFirstCameraCoveringAWaypointAheadIsTaken)
{
    const struct {
        const char* what;
        std::vector<Sphere> statics;
        std::vector<Sphere> trackings;
        int kind;
        int index;
    } cases[] = {
        // The static sphere's surface touches a waypoint before the tracking sphere holds
        // one: the surface counts.
        {"a surface ahead",
         {Far(0), Touching(Ahead(4), Vec3(0, 0, 30))},
         {Touching(Ahead(7), Vec3(0, 0, -10)), Sphere{Ahead(8).position, 4.0f}},
         12,
         1},
        {"a tracking sphere first",
         {Touching(Ahead(9), Vec3(0, 0, 30))},
         {Far(0), Far(1), Sphere{Ahead(2).position, 1.0f}},
         6,
         2},
        // A camera covering only waypoints behind the car comes last in the walk round.
        {"behind the car",
         {Sphere{AIDatabase::GetWaypoint(0)->previous->position, 1.0f}},
         {Touching(Ahead(20), Vec3(0, 0, 30))},
         6,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CamMan::Reset();
        Load(c.statics, c.trackings);
        EXPECT_EQ(CamMan::ChooseTracksideCamera(), 0);
        EXPECT_EQ(CamMan::GetViewKind(), c.kind);
        if (c.kind == 12) {
            EXPECT_EQ(CamMan::activeManager, CamMan::staticCams);
            EXPECT_EQ(CamMan::staticCams->index, c.index);
        } else {
            EXPECT_EQ(CamMan::activeManager, CamMan::trackingCams);
            EXPECT_EQ(CamMan::trackingCams->index, c.index);
        }
    }
}

TEST_F(ChooseTracksideTest, AfterTheLapThePitLaneAheadIsWalked)
{
    // Only a pit-lane waypoint is covered; the car is on the loop.
    const Waypoint* pit = AIDatabase::FindNearestWaypoint(Ahead(1).position, 1);
    ASSERT_NE(pit, nullptr);
    ASSERT_EQ(pit->pathId, 1);
    Load({Far(0), Sphere{pit->next->position, 1.0f}}, {Far(0)});
    EXPECT_EQ(CamMan::ChooseTracksideCamera(), 0);
    EXPECT_EQ(CamMan::activeManager, CamMan::staticCams);
    EXPECT_EQ(CamMan::staticCams->index, 1);
}

TEST_F(ChooseTracksideTest, WithNothingAheadTheNearestSurfaceWinsATieGoingToTracking)
{
    const Vec3 car = AIDatabase::GetWaypoint(0)->position;
    const Sphere near{car + Vec3(0, 0, 3000.0f), 1000.0f * 1000.0f};
    const Sphere nearer{car + Vec3(0, 0, 3000.0f), 1500.0f * 1500.0f};
    const struct {
        const char* what;
        std::vector<Sphere> statics;
        std::vector<Sphere> trackings;
        int kind;
        int index;
    } cases[] = {
        {"static nearer", {Far(0), nearer}, {Far(1), near}, 12, 1},
        {"tracking nearer", {near, Far(0)}, {Far(1), Far(2), nearer}, 6, 2},
        {"a tie", {Far(0), near}, {near, Far(1)}, 6, 0},
        {"no tracking camera", {Far(0), near}, {}, 12, 1},
    };
    for (const bool inPitLane : {false, true}) {
        // From the pit lane the walk runs onto the loop and never comes back to its start;
        // it still ends.
        if (inPitLane)
            PlaceCarAt(*AIDatabase::FindNearestWaypoint(car, 1));
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (inPitLane ? " from the pit lane" : ""));
            CamMan::Reset();
            Load(c.statics, c.trackings);
            EXPECT_EQ(CamMan::ChooseTracksideCamera(), 0);
            EXPECT_EQ(CamMan::GetViewKind(), c.kind);
            const int index = c.kind == 12 ? CamMan::staticCams->index : CamMan::trackingCams->index;
            EXPECT_EQ(index, c.index);
        }
    }
}

} // namespace
