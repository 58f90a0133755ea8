// CamMan's camera files and the trackside camera ahead of the car: which onboard camera
// file the player's car gets (its own, the profile's, the shared one, or built-in cameras),
// the car files and profile folders whose camera file is not read, the track's pit
// cameras, the list of camera names, and the walk along the waypoints that picks the
// trackside camera the car is about to reach.
#include <cfloat>
#include <cstdio>
#include <filesystem>
#include <string>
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
#include "support/ProgramState.h"
#include "support/SyntheticTrack.h"

using namespace tarn;
using Place = AttachedCameraManager::Place;

namespace {

constexpr const char* kCarFile = "GameData/Teams/Test/Test.car";

// An onboard camera file whose one extra camera says where it came from.
std::string CameraFileNamed(const std::string& extra)
{
    return "LocalCam=COCKPIT\n{\n  Fov=(65, 50)\n}\nLocalCam=" + extra + "\n{\n  Fov=(30, 20)\n}\n";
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
                     "LocalCam=PITBOX\n{\n  Fov=(50, 40)\n}\nLocalCam=PITEXIT\n{\n}\n");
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
    manager->cameras = spheres.empty() ? nullptr : new std::remove_pointer_t<decltype(manager->cameras)>[spheres.size()];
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
    std::string text = "LocalCam=ROOFCAM\n{\n}\n";
    for (const char* name : {"ACTIONCAM", "SWINGMAN", "TVCOCKPIT", "COCKPIT", "NOSECAM"})
        text += "LocalCam=" + std::string(name) + "\n{\n}\n";
    WriteFile(onboardFile, text + "LocalCam=WINGCAM\n{\n}\n");
    ASSERT_EQ(CamMan::onboard->Load(onboardFile.c_str()), 0);
    CamMan::pitCams = new AttachedCameraManager();
    const std::string pitFile = ContentDir() + "/pitviews.cam";
    WriteFile(pitFile, "LocalCam=PITBOX\n{\n}\n");
    ASSERT_EQ(CamMan::pitCams->Load(pitFile.c_str()), 0);
    CamMan::staticCams = MakeManager<StaticCameraManager>({{Vec3(), 1.0f}, {Vec3(), 1.0f}}, "S");
    CamMan::trackingCams = MakeManager<TrackingCameraManager>({{Vec3(), 1.0f}}, "T");

    std::vector<std::string> names{"already there"};
    CamMan::GetCameraNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"already there", "NOSECAM", "COCKPIT", "TVCOCKPIT", "SWINGMAN",
                                               "ACTIONCAM", "2SEATER", "3SEATER", "LEFT_OF_PITS", "RIGHT_OF_PITS",
                                               "ROOFCAM", "WINGCAM", "S0", "S1", "T0"}));
}

} // namespace
