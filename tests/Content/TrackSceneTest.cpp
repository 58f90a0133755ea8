// The default track's scene read headless as the session load reads it: views, the
// instances with their meshes and textures found by the locator, the archive, the timing
// lines, each crossed by a probe in the lap direction and against it and standing where
// the waypoints put the sectors, and the car graphics template loaded into it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "Engine/SceneTestSupport.h"
#include "Engine/cubeActor.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeReflectionMapper.h"
#include "Engine/cubeTexture.h"
#include "Engine/cubeView.h"
#include "Framework/SmartFile.h"

namespace {

using tarn::cubeEngine;
using tarn::cubeInstance;
using tarn::cubeScene;

std::vector<std::string> gContacts;
void OnTiming(tarn::cubeCollisionHit*) { gContacts.push_back("TIMING"); }
void OnPitStop(tarn::cubeCollisionHit*) { gContacts.push_back("PITSTOP"); }
void OnVehicle(tarn::cubeCollisionHit*) {}

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t WordAt(const std::string& bytes, size_t offset)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// The numbers of a key's line in a section of the description.
std::vector<double> DescribedNumbers(const std::string& section, const std::string& key)
{
    std::ifstream in(std::getenv("VORANTE_CONTENT_DESCRIPTION"));
    std::string line, current;
    while (std::getline(in, line))
        if (line.rfind("[", 0) == 0)
            current = line;
        else if (current == "[" + section + "]" && line.rfind(key + " ", 0) == 0) {
            std::istringstream words(line.substr(key.size()));
            std::vector<double> numbers;
            double n;
            while (words >> n)
                numbers.push_back(n);
            return numbers;
        }
    ADD_FAILURE() << "no " << key << " in the description";
    return {};
}

// The heading of the centre line's start in the description ("start x y z heading").
double StartHeading()
{
    const std::vector<double> start = DescribedNumbers("circuit", "start");
    return start.size() == 4 ? start[3] : 0.0;
}

// The middle of an instance's first mesh: the mean of its vertices.
bool MeshCentre(cubeInstance* instance, float centre[3])
{
    if (!instance || instance->geometries.GetCount() == 0)
        return false;
    const tarn::cubeGeometry* g = instance->geometries.GetAt(0);
    if (g->triangleCount == 0)
        return false;
    for (int k = 0; k < 3; ++k)
        centre[k] = 0.0f;
    for (int t = 0; t < g->triangleCount; ++t)
        for (int k = 0; k < 3; ++k)
            centre[k] += g->triangles[t].centre[k] / static_cast<float>(g->triangleCount);
    return true;
}

class DefaultTrackScene : public scene_testing::SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        const char* content = std::getenv("VORANTE_CONTENT_DIR");
        ASSERT_NE(content, nullptr);
        content_ = content;
        gContacts.clear();
        // A small probe car, loaded beside the track from the test's own folder.
        WriteMesh("probe/car.ymk", scene_testing::PointsMesh("CAR", {{{-1, 0, -2}, {1, 1, -2}, {0, 1, 2}}}));
        WriteFile("probe/probe.scn", "INSTANCE=(PROBE)\n{\nMESHFILE=(car.ymk)\nMOVEABLE=(TRUE)\nACTOR=(VEHICLE)\n}\n");
        home_ = std::filesystem::current_path();
        // The game runs in its content folder; the track's folders are named from there.
        std::filesystem::current_path(content_);
        VfsReset();
        cubeEngine::AddSearchPath("GameData/Locations/Varlo", 0);
        cubeEngine::AddSearchPath("GameData/Teams", 0);
    }
    void TearDown() override
    {
        std::filesystem::current_path(home_);
        SceneTest::TearDown();
    }

    std::filesystem::path content_, home_;
};

TEST_F(DefaultTrackScene, LoadsWithItsViewsMeshesArchiveAndTimingLines)
{
    ASSERT_EQ(cubeEngine::RegisterActor("VEHICLE", OnVehicle, 1), 0);
    ASSERT_EQ(cubeEngine::RegisterResponse("TIMING", OnTiming, 1), 0);
    ASSERT_EQ(cubeEngine::RegisterResponse("PITSTOP", OnPitStop, 2), 0);
    device_->backBufferWidth = 640;
    device_->backBufferHeight = 480;

    cubeScene* track = nullptr;
    ASSERT_EQ(cubeEngine::LoadScene(&track, "GameData/Locations/Varlo/2031_Varlo.TRK", 0x200200), 0)
        << tarn::cubeErrorTrack::GetText();
    EXPECT_NE(track->FindView("MAINVIEW"), nullptr);
    EXPECT_NE(track->FindView("REARVIEW"), nullptr);
    for (const char* name : {"ROAD", "PITLANE", "VERGES", "GRASS", "RUNOFF", "INFIELD", "WALLS", "FENCE"})
        EXPECT_NE(track->FindInstance(name), nullptr) << name;
    EXPECT_EQ(track->FindInstance("XHCFINISH"), nullptr);
    EXPECT_TRUE(track->FindInstance("ROAD")->flags & tarn::kInstanceHatTarget);

    // Every archive entry is a file the locator finds; the data follow the directory.
    const std::string mas = ReadAll("GameData/Locations/Varlo/2031_Varlo.mas");
    ASSERT_GE(mas.size(), 24u);
    EXPECT_EQ(mas.substr(0, 11), "TRIVEXMAS10");
    const uint32_t entries = WordAt(mas, 16);
    ASSERT_GT(entries, 0u);
    for (uint32_t e = 0; e < entries; ++e) {
        const std::string name(mas.c_str() + 24 + 256 * e + 16);
        EXPECT_TRUE(std::filesystem::exists("GameData/Locations/Varlo/" + name)) << name;
    }
    // The menus' map of the track lies beside it and is read by its path, not from the archive.
    size_t loose = 0;
    for (const auto& entry : std::filesystem::directory_iterator("GameData/Locations/Varlo")) {
        const std::string ext = entry.path().extension().string();
        const std::string stem = entry.path().stem().string();
        const bool menuMap = stem.size() > 5 && stem.compare(stem.size() - 5, 5, "_thmb") == 0;
        if ((ext == ".ymk" || ext == ".dds" || ext == ".tga") && !menuMap)
            loose += static_cast<size_t>(entry.file_size());
    }
    EXPECT_EQ(mas.size(), 24 + 256 * entries + loose);

    // The probe crosses each line in the lap direction, then against it.
    cubeEngine::AddSearchPath((root_ / "probe").c_str(), 0);
    ASSERT_EQ(track->Load((root_ / "probe" / "probe.scn").c_str(), 0, 0), 0) << tarn::cubeErrorTrack::GetText();
    cubeInstance* car = track->FindInstance("PROBE");
    ASSERT_NE(car, nullptr);
    // The steward finds the lines as a session does, on the track scene of the video manager.
    tarn::gVidMan.SetTrackScene(track);
    tarn::Steward::FindTimingLines();
    EXPECT_FALSE(tarn::HillClimbStart::IsEnabled());
    struct Line {
        const char* name;
        int index;
        const char* response;
    };
    const Line lines[] = {{"XFINISH", tarn::Steward::kTimingFinish, "TIMING"},
                          {"XSECTOR1", tarn::Steward::kTimingSector1, "TIMING"},
                          {"XSECTOR2", tarn::Steward::kTimingSector2, "TIMING"},
                          {"XPITIN", tarn::Steward::kTimingPitIn, "PITSTOP"},
                          {"XPITOUT", tarn::Steward::kTimingPitOut, "PITSTOP"}};
    for (const auto& [name, index, response] : lines) {
        SCOPED_TRACE(name);
        cubeInstance* line = tarn::Steward::GetTimingInstance(index);
        ASSERT_NE(line, nullptr);
        EXPECT_STREQ(line->GetName(), name);
        ASSERT_GT(line->geometries.GetCount(), 0);
        const tarn::cubeGeometry* g = line->geometries.GetAt(0);
        ASSERT_GT(g->triangleCount, 0);
        // The lap direction is against the face normal; the probe stands at the middle of one
        // of the line's triangles, inside that one only.
        const float* n = g->planes[0].normal;
        const float* centre = g->triangles[0].centre;
        if (std::string(name) == "XFINISH") {
            // The finish line faces back against the lap's start heading.
            const double heading = StartHeading() * 3.14159265358979 / 180.0;
            EXPECT_LT(n[0] * std::sin(heading) - n[2] * std::cos(heading), -0.99);
        }
        for (const bool along : {true, false}) {
            const float s = along ? 1.0f : -1.0f;
            const tarn::cubeCollisionPointEntry probe = {
                {s * n[0] * 0.5f, 0.0f, s * n[2] * 0.5f}, {-s * n[0] * 0.5f, 0.0f, -s * n[2] * 0.5f}, {}};
            car->CreateCollisionPoints(&probe, 1);
            car->SetPosition(centre[0], centre[1], centre[2]);
            gContacts.clear();
            car->Collide(line, 1);
            if (along) {
                ASSERT_EQ(gContacts.size(), 1u);
                EXPECT_EQ(gContacts[0], response);
            } else {
                EXPECT_TRUE(gContacts.empty());
            }
        }
    }
    tarn::gVidMan.SetTrackScene(nullptr);
    EXPECT_EQ(cubeEngine::DestroyScene(track), 0);
}

TEST_F(DefaultTrackScene, NoStageFallsBackToThePlaceholderTexture)
{
    cubeScene* track = nullptr;
    ASSERT_EQ(cubeEngine::LoadScene(&track, "GameData/Locations/Varlo/2031_Varlo.TRK", 0x200200), 0)
        << tarn::cubeErrorTrack::GetText();
    tarn::cubeMaterialLib& library = tarn::cubeMaterialLib::Get();
    int stages = 0;
    for (int m = 0; m < library.GetMaterialCount(); ++m) {
        tarn::cubeMaterial* material = library.GetMaterialAt(m);
        for (int n = 0; n < material->stageCount; ++n) {
            const std::string texture = material->GetStage(n)->textureName.CStr();
            EXPECT_EQ(texture.find("debug_g"), std::string::npos) << material->name.CStr();
            stages += texture.empty() ? 0 : 1;
        }
    }
    EXPECT_GT(stages, 0);
    EXPECT_EQ(cubeEngine::DestroyScene(track), 0);
}

// The sector lines stand where the waypoint file's sector distances put them along the lap.
TEST_F(DefaultTrackScene, SectorLinesStandAtTheSectorDistances)
{
    cubeScene* track = nullptr;
    ASSERT_EQ(cubeEngine::LoadScene(&track, "GameData/Locations/Varlo/2031_Varlo.TRK", 0x200200), 0)
        << tarn::cubeErrorTrack::GetText();
    tarn::AIDatabase::Reset();
    {
        KovUtility::SmartFile in;
        ASSERT_TRUE(in.OpenRead("GameData/Locations/Varlo/2031_Varlo.AIW", true));
        tarn::AIDatabase::Load(in);
        in.Close();
    }
    const std::pair<const char*, float> lines[] = {{"XSECTOR1", tarn::AIDatabase::GetSector1Length()},
                                                   {"XSECTOR2", tarn::AIDatabase::GetSector2Length()}};
    for (const auto& [name, distance] : lines) {
        SCOPED_TRACE(name);
        EXPECT_GT(distance, 0.0f);
        float centre[3];
        ASSERT_TRUE(MeshCentre(track->FindInstance(name), centre));
        EXPECT_NEAR(tarn::AIDatabase::GetLapDistanceAt(Vec3(centre[0], centre[1], centre[2])), distance, 1.0f);
    }
    tarn::AIDatabase::Reset();
    EXPECT_EQ(cubeEngine::DestroyScene(track), 0);
}

// The car graphics template, its tags filled for slot 0 as the slot set-up fills them,
// loads into the track scene as one car with its four tyres where the physics file's
// tracks and wheel base put the wheels.
TEST_F(DefaultTrackScene, CarGraphicsTemplateLoadsAsACarWithFourTyres)
{
    ASSERT_EQ(cubeEngine::RegisterActor("VEHICLE", OnVehicle, 1), 0);
    cubeScene* track = nullptr;
    ASSERT_EQ(cubeEngine::LoadScene(&track, "GameData/Locations/Varlo/2031_Varlo.TRK", 0x200200), 0)
        << tarn::cubeErrorTrack::GetText();

    // The entry's folder as the vehicle scan gives it: upper-cased, relative to the game's
    // folder.
    const std::string teamDir = "GAMEDATA\\TEAMS\\QRLS_2031\\";
    std::string text = ReadAll("GameData/Teams/QRLS_2031/QRLS_2031.gen");
    ASSERT_FALSE(text.empty());
    for (const auto& [tag, value] : {std::pair<std::string, std::string>{"<ID>", "000"}, {"<TEAMDIR>", teamDir}})
        for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + value.size()))
            text.replace(at, tag.size(), value);
    EXPECT_EQ(text.find('<'), std::string::npos) << text;
    const std::string scene = WriteFile("slot000.scn", text);
    ASSERT_EQ(track->Load(scene.c_str(), 0, 0), 0) << tarn::cubeErrorTrack::GetText();

    cubeInstance* car = track->FindInstance("SLOT000");
    ASSERT_NE(car, nullptr);
    ASSERT_NE(car->actor, nullptr);
    EXPECT_STREQ(car->actor->name, "VEHICLE");
    EXPECT_TRUE(car->flags & tarn::kInstanceMoveable);
    EXPECT_GT(car->geometries.GetCount(), 0);
    // The four tyres, the spindles that carry the brake discs, the wings, the cockpit, the
    // steering wheel, the windscreen, and the driver: in the cockpit, and outside with his
    // head.
    std::set<std::string> pieces;
    for (int i = 0; i < car->children.GetCount(); ++i)
        pieces.insert(car->children.GetAt(i)->GetName());
    EXPECT_EQ(pieces, (std::set<std::string>{"LFTIRE", "RFTIRE", "LRTIRE", "RRTIRE", "LFSPINDLE", "RFSPINDLE",
                                             "LRSPINDLE", "RRSPINDLE", "FWING", "RWING", "COCKPIT", "WHEEL",
                                             "RAINSCREEN", "FPDRIVER", "EXTDRIVERBODY", "EXTDRIVERHEAD"}));

    const std::vector<double> tracks = DescribedNumbers("physics", "track");
    const std::vector<double> base = DescribedNumbers("physics", "wheelbase");
    ASSERT_EQ(tracks.size(), 2u);
    ASSERT_EQ(base.size(), 1u);
    const struct {
        const char* name;
        double x, z;
    } tyres[] = {{"LFTIRE", tracks[0] / 2, -base[0] / 2},
                 {"RFTIRE", -tracks[0] / 2, -base[0] / 2},
                 {"LRTIRE", tracks[1] / 2, base[0] / 2},
                 {"RRTIRE", -tracks[1] / 2, base[0] / 2}};
    for (const auto& tyre : tyres) {
        SCOPED_TRACE(tyre.name);
        cubeInstance* wheel = track->FindInstance(tyre.name, car);
        ASSERT_NE(wheel, nullptr);
        EXPECT_EQ(wheel->parent, car);
        EXPECT_GT(wheel->geometries.GetCount(), 0);
        float x = 0, y = 0, z = 0;
        wheel->GetPosition(&x, &y, &z);
        EXPECT_NEAR(x, tyre.x, 1e-4);
        EXPECT_NEAR(z, tyre.z, 1e-4);
        EXPECT_GT(y, 0.0f);
    }
    EXPECT_EQ(cubeEngine::DestroyScene(track), 0);
}

// The mappers' clock of the test below: seconds it sets.
int64_t gMapperTicks = 0;
int64_t ReadMapperTicks() { return gMapperTicks; }
int64_t MapperFrequency() { return 1000000000; }

// Every car's template makes it a cube map of the track around it: refreshed once a
// second of 50 frames while the camera is near, never while it is a kilometre away.
TEST_F(DefaultTrackScene, EachCarKeepsACubeMapOfTheTrackAroundIt)
{
    const HiResTimer::Counter counter{&ReadMapperTicks, &MapperFrequency};
    gMapperTicks = 0;
    cubeEngine::SetMapperCounter(&counter);
    ASSERT_EQ(cubeEngine::RegisterActor("VEHICLE", OnVehicle, 1), 0);
    cubeScene* track = nullptr;
    ASSERT_EQ(cubeEngine::LoadScene(&track, "GameData/Locations/Varlo/2031_Varlo.TRK", 0x200200), 0)
        << tarn::cubeErrorTrack::GetText();
    std::string text = ReadAll("GameData/Teams/QRLS_2031/QRLS_2031.gen");
    for (const auto& [tag, value] :
         {std::pair<std::string, std::string>{"<ID>", "000"}, {"<TEAMDIR>", "GAMEDATA\\TEAMS\\QRLS_2031\\"}})
        for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + value.size()))
            text.replace(at, tag.size(), value);
    ASSERT_EQ(track->Load(WriteFile("slot000.scn", text).c_str(), 0, 0), 0) << tarn::cubeErrorTrack::GetText();

    ASSERT_EQ(track->reflectionMappers.GetCount(), 1);
    tarn::cubeReflectionMapper* mapper = track->reflectionMappers.GetAt(0);
    EXPECT_STREQ(mapper->GetName(), "CARENV");
    EXPECT_EQ(mapper->kind, tarn::kMapperCubic);
    EXPECT_EQ(mapper->textureSize, 64);
    EXPECT_FLOAT_EQ(mapper->updateInterval, 1.0f);
    EXPECT_FLOAT_EQ(mapper->range, 100.0f);
    cubeInstance* car = track->FindInstance("SLOT000");
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(mapper->tracking, car);
    EXPECT_TRUE(mapper->flags & tarn::kMapperTrackingMoveable);
    std::vector<std::string> reflectors;
    for (int i = 0; i < mapper->reflectorList.GetCount(); ++i)
        reflectors.push_back(mapper->reflectorList.GetAt(i)->GetName());
    EXPECT_EQ(reflectors, (std::vector<std::string>{"ROAD", "VERGES", "GRASS", "WALLS"}));

    float at[3] = {};
    car->GetPosition(&at[0], &at[1], &at[2]);
    tarn::cubeView* camera = nullptr;
    // First in the list: the view that finds a refresh due is the camera it measures from.
    ASSERT_EQ(track->CreateView(&camera, "POSEA", tarn::kCreateViewAtFront), 0);
    camera->SetActive(true);
    camera->SetPositionOffset(-at[0], -(at[1] + 1.5f), -at[2]);
    // Frames of 20 ms: each camera view updates the mapper before it is drawn.
    auto frames = [&](int count) {
        std::vector<int> refreshed;
        for (int frame = 1; frame <= count; ++frame) {
            gMapperTicks += 20000000;
            device_->ClearCalls();
            track->Render(0);
            int faces = 0, refreshes = 0;
            bool open = false;
            for (const testing_support::DeviceCall& call : device_->Calls()) {
                if (call.name == "ResetDrawLists") {
                    open = call.ints.at(0) == 0;
                    refreshes += open ? 1 : 0;
                } else if (open && call.name == "RenderScene") {
                    ++faces;
                }
            }
            if (refreshes > 0) {
                EXPECT_EQ(refreshes, 1) << frame;
                EXPECT_EQ(faces, 6) << frame;
                refreshed.push_back(frame);
            }
        }
        return refreshed;
    };
    EXPECT_EQ(frames(500), (std::vector<int>{50, 100, 150, 200, 250, 300, 350, 400, 450, 500}));
    ASSERT_NE(mapper->GetTexture(), nullptr);
    EXPECT_EQ(mapper->GetTexture()->width, 64);
    EXPECT_FALSE(mapper->flags & tarn::kMapperOutOfRange);

    camera->SetPositionOffset(-(at[0] + 1000.0f), -(at[1] + 1.5f), -at[2]);
    EXPECT_TRUE(frames(500).empty());
    EXPECT_TRUE(mapper->flags & tarn::kMapperOutOfRange);
    EXPECT_EQ(cubeEngine::DestroyScene(track), 0);
}

} // namespace
