// The advertising glue over the advertising kit's test back end, with ad surfaces built in
// a scene of the test: the kit's start and failure, the cell numbers and the names it
// refuses, the content cache and the adverts' materials, the reports of coverage and
// angle, the projection, and the final reports.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Radial/Radial.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Engine/SceneTestSupport.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeView.h"
#include "Framework/ConfigTree.h"
#include "Framework/Trace.h"
#include "Platform/Ads/Ads.h"
#include "support/ProgramState.h"
#include "support/RecordingDevice.h"

namespace {

using namespace tarn;
namespace ads = plat::ads;

// Checks how ad surfaces in a scene become cells with adverts, and what is reported about them. A
// test fills the kit with contents, writes boards as mesh files, places them as instances, starts
// the glue and scans the scene; only then do cells exist to be updated and shut down. The kit's
// recorded calls and reports are compared with the result. The view, the kit, the engine and the
// glue are shared by the process, so the fixture sets them up and clears them around each test.
cubeView* gView = nullptr;
// The glue asks for its view through a plain function pointer, which cannot carry the fixture
// along; hence the global.
cubeView* TestView() { return gView; }

class RadialTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ads::SelectBackend(ads::Backend::Test);
        ASSERT_NE(testing_support::RecordingDevice::StartEngine(), nullptr);
        meshes_ = UserDir() + "/meshes";
        std::filesystem::create_directories(meshes_);
        // Makes meshes and textures findable by bare file name, which is how the instances and
        // materials below refer to them.
        cubeEngine::AddSearchPath(meshes_.c_str(), 0);
        testing_support::WriteWholeFile(meshes_ + "/ad.dds", "image");
        ASSERT_EQ(cubeEngine::CreateScene(&scene_, 0), 0);
        ASSERT_EQ(scene_->CreateView(&view_, "CAMERA", 0), 0);
        view_->SetViewport(0, 0, 640, 480, 0);
        view_->SetPoseOffset(0, 0, 0, 0, 0, 0);
        // Viewport and pose come first, since the view's planes are worked out from them.
        view_->Update(kViewUpdatePlanes);
        gView = view_;
        Radial::SetViewSource(&TestView);
    }
    void TearDown() override
    {
        // The view dies with the engine, so the pointer is cleared first. The glue is then
        // released while the kit and the engine it uses still exist.
        gView = nullptr;
        Radial::Release();
        ads::Reset();
        cubeEngine::Reset();
        ProgramTest::TearDown();
    }

    // A flat board of two triangles facing -z (towards the eye at the origin) at depth z,
    // size metres square and centred on (x, y); bend lifts its last corner towards the eye.
    assetwriter::YmkMesh Board(const char* name, float x, float y, float z, float size, const char* material,
                               float bend = 0.0f)
    {
        // The corners run left-bottom, left-top, right-top, right-bottom. That order makes the
        // normal point to -z; reversed, the board would face away from the eye.
        const float h = size / 2.0f;
        assetwriter::YmkMesh mesh = scene_testing::PointsMesh(
            name, {{{x - h, y - h, z}, {x - h, y + h, z}, {x + h, y + h, z}, {x + h, y - h, z - bend}}}, material);
        mesh.materials[0] = assetwriter::SimpleMaterial(material, "ad.dds");
        assetwriter::YmkGroup& group = mesh.groups[0];
        // Both triangles share the diagonal from corner 0 to corner 2. Corner 3 belongs to the
        // second alone, so a bend tilts that one and leaves the first as it was.
        group.indices = {0, 1, 2, 0, 2, 3};
        const auto& v = group.vertices;
        mesh.triangles.resize(2);
        mesh.planes.resize(2);
        const uint16_t corners[2][3] = {{0, 1, 2}, {0, 2, 3}};
        for (int t = 0; t < 2; ++t) {
            for (int k = 0; k < 3; ++k)
                mesh.triangles[t].vertex[k] = corners[t][k];
            // Each triangle has a plane of its own even on a flat board, so that a bent board
            // shows as two planes that disagree.
            mesh.triangles[t].plane = t;
            mesh.triangles[t].group = 0;
            mesh.planes[t] = assetwriter::PlaneThrough(v[corners[t][0]].position, v[corners[t][1]].position,
                                                       v[corners[t][2]].position);
        }
        for (float* centre : {mesh.localCentre, mesh.worldCentre}) {
            centre[0] = x;
            centre[1] = y;
            centre[2] = z;
        }
        // Half the diagonal of a square is about 0.71 of its side, so a radius of one full side
        // encloses a flat board.
        mesh.radius = size;
        return mesh;
    }

    // Writes the mesh to a file and loads it back as an instance, as the engine would load a
    // track's. With special left at 0 no special value is set, and the cell gets its number from
    // the track. Returns null after a recorded failure.
    cubeInstance* Place(const char* instanceName, const assetwriter::YmkMesh& mesh, int special = 0)
    {
        // The mesh's name becomes the file's, so boards that differ within one test need different
        // names or the later file replaces the earlier.
        const std::string file = std::string(mesh.name) + ".ymk";
        testing_support::WriteWholeFile(meshes_ + "/" + file, assetwriter::YmkBytes(mesh));
        cubeInstance* instance = nullptr;
        // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns
        // nothing; the null check below stops the work instead.
        EXPECT_EQ(scene_->CreateInstance(&instance, instanceName, file.c_str(), 0), 0) << cubeErrorTrack::GetText();
        if (!instance)
            return nullptr;
        if (special)
            instance->SetSpecialValue(special, 0x800);
        // A static surface: its vertices are world positions; the instance stands at the
        // board's centre and its sphere covers the board.
        for (int k = 0; k < 3; ++k) {
            instance->world.matrix[12 + k] = mesh.localCentre[k];
            instance->worldCentre[k] = mesh.localCentre[k];
        }
        instance->radius = mesh.radius;
        return instance;
    }

    // Starts the glue against the test kit. Contents have to be in the kit before the scan that
    // follows, and 148 is the title number the kit receives.
    static Radial* Started()
    {
        Radial* radial = Radial::GetInstance();
        radial->Init(148);
        EXPECT_TRUE(radial->IsInitialised());
        return radial;
    }

    // Returns the path of the trace file for the test to read once the trace is closed.
    std::string StartTrace()
    {
        const std::string folder = UserDir() + "/log";
        std::filesystem::create_directories(folder);
        Trace::SetLevelFromCommandLine("trace=2", folder);
        return folder + "/trace.txt";
    }

    std::string meshes_;
    cubeScene* scene_ = nullptr;
    cubeView* view_ = nullptr;
};

TEST_F(RadialTest, AKitThatFailsLeavesTheGlueIdle)
{
    // The kit can fail in two ways: it refuses the start with a nonzero answer, or it accepts and
    // raises its failure flag afterwards. Both must leave the glue idle.
    for (bool failAfterStart : {false, true}) {
        SCOPED_TRACE(failAfterStart ? "failure flag after the wait" : "start refused");
        // The glue and the kit outlive a round of the loop, so both are reset; otherwise the
        // second round would see the first one's calls.
        Radial::Release();
        ads::Reset();
        ads::SelectBackend(ads::Backend::Test);
        ads::GetTestKit().startAnswer = failAfterStart ? 0 : 7;
        ads::GetTestKit().failAfterStart = failAfterStart;
        // There is content to show and a board to show it on, so the absence of cells and reports
        // below can only come from the failed start.
        ads::GetTestKit().contents[1] = {77, {1, 2, 3}};
        Place("IGA_1_1", Board("BOARD", 0, 0, 20, 4, "IGAMAT"));
        Radial* radial = Radial::GetInstance();
        radial->Init(148);
        EXPECT_FALSE(radial->IsInitialised());
        radial->ScanScene(scene_);
        radial->UpdateCells(false);
        radial->Shutdown();
        EXPECT_EQ(radial->Cells().GetCount(), 0);
        EXPECT_TRUE(ads::GetTestKit().reports.empty());
        // A refused start leaves nothing to close, so "start" stays the last call. After an
        // accepted start the kit has to be shut down although the glue never became ready.
        EXPECT_EQ(ads::GetTestKit().calls.back(), failAfterStart ? "shutdown" : "start");
    }
    // The work record the kit was started with.
    const ads::WorkRecord& work = ads::GetTestKit().started;
    EXPECT_EQ(work.titleNumber, 148);
    EXPECT_EQ(work.downloadTimeout, 900000);
    EXPECT_EQ(work.refreshTimeout, 300000);
    EXPECT_EQ(work.reportValue, 50);
    EXPECT_NE(work.cachePath.find("ContentCache"), std::string::npos);
}

TEST_F(RadialTest, CellNumbersFollowTheTracksIdAndTheSpecialValue)
{
    // The track's race entry names its ad id 3.
    testing_support::WriteWholeFile(ContentDir() + "/GameData/Locations/Adring/Adring.TRK", "SceneFile=Adring.scn\n");
    // The track list is read from the file just written. The race id then links track 0 to the
    // database node of the same name, where the ad id is looked up.
    RaceSetup::LoadTrackList();
    RaceSetup::SetTrackRaceId(0, "Adring");
    RaceSetup::SetCurrentTrackIndex(0);
    ConfigNode* races = gGameDatabase.AddNode("SeasonRaces", "", "Test.gdb", nullptr);
    ConfigNode* race = gGameDatabase.AddNode("Adring", "", "Test.gdb", races);
    gGameDatabase.AddNode("IGAID", "3", "Test.gdb", race);

    const std::string trace = StartTrace();
    Place("IGA_7_2", Board("FIRST", -6, 0, 20, 2, "IGAMAT"));
    Place("IGA_8_2", Board("SECOND", -3, 0, 20, 2, "IGAMAT"), 55);
    Place("IGA_9_2", Board("THIRD", 0, 0, 20, 2, "IGAMAT"));
    // From here on the surfaces must yield no cell: a missing format, no separators at all, a
    // format of zero, a bent board, another prefix, and a proper name on a material that is not
    // for adverts.
    Place("IGA_7", Board("NOFORMAT", 3, 0, 20, 2, "IGAMAT"));
    Place("IGA7", Board("NOPARTS", 6, 0, 20, 2, "IGAMAT"));
    Place("IGA_7_0", Board("ZERO", 9, 0, 20, 2, "IGAMAT"));
    // A bend of 4 puts the last corner at depth 16 instead of 20. The second triangle then leans
    // about 70 degrees away from the first, far beyond flat.
    Place("IGA_5_1", Board("BENT", 12, 0, 20, 2, "IGAMAT", 4.0f));
    Place("SIGN_5_1", Board("OTHER", 15, 0, 20, 2, "IGAMAT"));
    Place("IGA_6_1", Board("PLAIN", 18, 0, 20, 2, "ROCK"));
    Radial* radial = Started();
    radial->ScanScene(scene_);
    // Closed before reading, so that the whole text is in the file.
    Trace::Close();
    const std::string log = testing_support::ReadWholeFile(trace);

    std::vector<int> numbers;
    for (int i = 0; i < radial->Cells().GetCount(); ++i)
        numbers.push_back(radial->Cells().GetAt(i)->cellNumber);
    // Ad id 3 gives numbers from 3001 upwards in order of position; the 7, 8 and 9 in the names
    // play no part. The second board brings its own 55 but still uses up a position, so the third
    // is 3003 and not 3002.
    EXPECT_EQ(numbers, (std::vector<int>{3001, 55, 3003}));
    EXPECT_NE(log.find("IGA ERROR!: Instance IGA_7 is missing ID and Or Format specifier"), std::string::npos);
    EXPECT_NE(log.find("IGA ERROR!: Instance IGA7 is missing ID and Or Format specifier"), std::string::npos);
    EXPECT_NE(log.find("IGA ERROR!: Instance IGA_7_0 is missing format specifier"), std::string::npos);
    EXPECT_NE(log.find("IGA ERROR!: Instance IGA_5_1 is not planar enough! Check mesh!!! Ignoring..."), std::string::npos);
}

TEST_F(RadialTest, NamesParseToIdAndFormat)
{
    struct Case {
        const char* name;
        bool parsed;
        int id, format;
    };
    // Two separators decide whether a name parses. Text after the format is ignored, and missing
    // digits read as 0, so "IGA__" parses to 0 and 0. A format of 0 passes here and is turned down
    // later, by the scan.
    const Case cases[] = {
        {"IGA_12_3_x", true, 12, 3}, {"IGA_7_2", true, 7, 2}, {"IGA_7_0", true, 7, 0},
        {"IGA_7", false, 0, 0},      {"IGA7", false, 0, 0},   {"IGA__", true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from -1 tells a parsed 0 from an output that was never written.
        int id = -1, format = -1;
        EXPECT_EQ(Radial::ParseCellName(c.name, &id, &format), c.parsed);
        if (c.parsed) {
            EXPECT_EQ(id, c.id);
            EXPECT_EQ(format, c.format);
        }
    }
    // A null name is refused before the null outputs could be written to.
    EXPECT_FALSE(Radial::ParseCellName(nullptr, nullptr, nullptr));
}

TEST_F(RadialTest, ContentGoesThroughTheCacheIntoSharedRecordsAndMaterials)
{
    // Two cells are offered the same content id, so one shared record is expected. The id needs
    // more than 32 bits: 5 times 4294967296 plus 7 is 21474836487, the number in the file and
    // material names below. Cut to 32 bits it would be 7.
    ads::GetTestKit().contents[1] = {0x500000007ull, {'D', 'D', 'S', ' ', 1, 2, 3}};
    ads::GetTestKit().contents[2] = {0x500000007ull, {'D', 'D', 'S', ' ', 1, 2, 3}};
    cubeInstance* first = Place("IGA_1_1", Board("ONE", -3, 0, 20, 2, "IGAMAT"), 1);
    cubeInstance* second = Place("IGA_2_1", Board("TWO", 3, 0, 20, 2, "IGAMAT"), 2);
    // Shares special value 1 with the first board, so both have the same cell number and should
    // end up with the same material.
    cubeInstance* third = Place("IGA_3_1", Board("THREE", 0, 3, 20, 2, "IGAMAT"), 1);
    ASSERT_TRUE(first && second && third);
    Radial* radial = Started();
    radial->ScanScene(scene_);
    ASSERT_EQ(radial->Cells().GetCount(), 3);
    // Three cells, but one record: content is kept by its id and not by cell.
    ASSERT_EQ(radial->Contents().GetCount(), 1);
    RadialContent* content = radial->Contents().GetAt(0);
    EXPECT_EQ(content->Id(), 0x500000007ull);
    ASSERT_NE(content->texture, nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(radial->Cells().GetAt(i)->content, content);
    // The cache file was written, loaded and deleted.
    const std::string cached = UserDir() + "/ContentCache/IGACONTENT_21474836487.dds";
    EXPECT_FALSE(std::filesystem::exists(cached));
    EXPECT_TRUE(std::filesystem::is_directory(UserDir() + "/ContentCache"));
    // One material per cell number and content, a copy of the former one with the advert.
    cubeMaterial* one = radial->Cells().GetAt(0)->group->material;
    // The name is made of the former material's name, the cell number and the content id: IGAMAT,
    // 1, then 21474836487. Equal number and content give the same name, which is how the third
    // cell finds the first one's material.
    EXPECT_STREQ(one->GetName(), "IGAMAT1_21474836487");
    EXPECT_EQ(radial->Cells().GetAt(2)->group->material, one);
    EXPECT_STREQ(radial->Cells().GetAt(1)->group->material->GetName(), "IGAMAT2_21474836487");
    ASSERT_NE(one->GetLevelStage(0), nullptr);
    EXPECT_EQ(one->GetLevelStage(0)->texture, content->texture);
    // An index of 0 or more means that the copy is registered in the library and not merely held
    // by the group.
    EXPECT_GE(cubeMaterialLib::Get().GetMaterialIndex(one), 0);
}

TEST_F(RadialTest, ContentWhoseSizeChangesBetweenTheQueriesIsNotTaken)
{
    // The kit holds four bytes but also gives a size of 8, so its answers about the size disagree.
    ads::GetTestKit().contents[1] = {9, {1, 2, 3, 4}, 8};
    Place("IGA_1_1", Board("ONE", 0, 0, 20, 2, "IGAMAT"), 1);
    Radial* radial = Started();
    radial->ScanScene(scene_);
    ASSERT_EQ(radial->Cells().GetCount(), 1);
    // The surface still becomes a cell; it just goes without an advert, and no half-filled record
    // stays behind.
    EXPECT_EQ(radial->Cells().GetAt(0)->content, nullptr);
    EXPECT_EQ(radial->Contents().GetCount(), 0);
}

TEST_F(RadialTest, ReportsCoverageAndAngleOfWhatTheEyeSees)
{
    // Both cells need content, because a cell without it makes no report at all, and the zero
    // report of the hidden board is part of the check.
    ads::GetTestKit().contents[1] = {9, {1, 2, 3, 4}};
    ads::GetTestKit().contents[2] = {9, {1, 2, 3, 4}};
    // The view's field of view makes a 2 m board at depth 20 a known share of the screen.
    float horizontal = 0.0f, vertical = 0.0f;
    view_->GetFieldOfView(&horizontal, &vertical);
    // The visible width at depth d is 2 d tan(angle / 2). With a field of view of 90 degrees, for
    // example, it would be 40 m at depth 20.
    const float width = 2.0f * 20.0f * std::tan(horizontal / 2.0f);
    const float height = 2.0f * 20.0f * std::tan(vertical / 2.0f);
    // A board filling a quarter of the viewport: half its width and half its height.
    assetwriter::YmkMesh quarter = Board("QUARTER", 0, 0, 20, 1, "IGAMAT");
    // The corners of the 1 m board lie at plus and minus 0.5. Scaled by half the visible width
    // they reach a quarter of it on either side, so the board spans half the width; height works
    // alike, and half times half is 25 percent.
    for (auto& v : quarter.groups[0].vertices) {
        v.position[0] *= width / 2.0f;
        v.position[1] *= height / 2.0f;
    }
    // The scaled board has outgrown its radius of 1. The new one must be set before placing, which
    // copies it to the instance, or the board could be judged by too small a sphere.
    quarter.radius = width;
    Place("IGA_1_1", quarter, 1);
    // Behind the eye nothing is visible, yet the cell must still report, with zeros.
    Place("IGA_2_1", Board("BEHIND", 0, 0, -20, 2, "IGAMAT"), 2);
    Radial* radial = Started();
    radial->ScanScene(scene_);
    ASSERT_EQ(radial->Cells().GetCount(), 2);
    radial->UpdateCells(false);
    // A reference to the kit's own list, so clearing it below leaves just the reports that follow.
    std::vector<ads::Report>& reports = ads::GetTestKit().reports;
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].cell, 1);
    EXPECT_NEAR(reports[0].coverage, 25.0f, 0.5f);
    EXPECT_NEAR(reports[0].angle, 0.0f, 0.5f);
    EXPECT_EQ(reports[1].cell, 2);
    EXPECT_EQ(reports[1].coverage, 0.0f);
    EXPECT_EQ(reports[1].angle, 0.0f);

    // Turned by 60 degrees about the vertical, the same board is seen at 60 degrees.
    reports.clear();
    view_->SetPoseOffset(0, 0, 0, 0, 0, 0);
    RadialCell* cell = radial->Cells().GetAt(0);
    // Only the stored normal is replaced and the corners stay put, so just the angle is checked.
    // The eye lies towards (0, 0, -1); its dot product with the new normal (0.87, 0, -0.5) is 0.5,
    // the cosine of 60 degrees.
    const float turned[3] = {std::sin(1.0471976f), 0.0f, -std::cos(1.0471976f)};
    std::copy(turned, turned + 3, cell->normal);
    cell->Update(false);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NEAR(reports[0].angle, 60.0f, 0.5f);

    // The session's end: every cell's final report, then nothing is left.
    reports.clear();
    radial->Shutdown();
    // Each cell, the hidden one included, closes with a report of zero, and it must do so before
    // its record is dropped.
    ASSERT_EQ(reports.size(), 2u);
    for (const ads::Report& report : reports) {
        EXPECT_EQ(report.coverage, 0.0f);
        EXPECT_EQ(report.angle, 0.0f);
    }
    EXPECT_EQ(radial->Cells().GetCount(), 0);
    EXPECT_EQ(radial->Contents().GetCount(), 0);
}

TEST_F(RadialTest, ACellWithoutContentReportsNothing)
{
    Place("IGA_1_1", Board("ONE", 0, 0, 20, 2, "IGAMAT"), 1);
    Radial* radial = Started();
    radial->ScanScene(scene_);
    ASSERT_EQ(radial->Cells().GetCount(), 1);
    radial->UpdateCells(false);
    radial->Shutdown();
    // Neither the update nor the final round of the shutdown may report a cell that shows no
    // advert.
    EXPECT_TRUE(ads::GetTestKit().reports.empty());
}

TEST_F(RadialTest, ProjectionGivesTheCentreOrTheClampedPoint)
{
    float screen[2] = {};
    const float ahead[3] = {0, 0, 10};
    EXPECT_TRUE(Radial::ProjectToScreen(view_, ahead, screen));
    // A point straight ahead lands on the view's centre, whatever its depth.
    EXPECT_NEAR(screen[0], float(view_->centreX), 0.01f);
    EXPECT_NEAR(screen[1], float(view_->centreY), 0.01f);
    const float right[3] = {100, 0, 10};
    EXPECT_FALSE(Radial::ProjectToScreen(view_, right, screen));
    // At 100 sideways and 10 deep the point is far outside the view, so the answer is false and x
    // stops at the right edge, 640 here. The height needs no clamping and keeps its true value.
    EXPECT_EQ(screen[0], float(view_->viewportLeft + view_->viewportWidth));
    EXPECT_NEAR(screen[1], float(view_->centreY), 0.01f);
    // A point on the eye's own plane projects nowhere and is clamped.
    const float beside[3] = {1, 0, 0};
    // Depth 0 would mean dividing by zero; the result must still be finite numbers a caller can go
    // on with.
    EXPECT_FALSE(Radial::ProjectToScreen(view_, beside, screen));
    EXPECT_TRUE(std::isfinite(screen[0]) && std::isfinite(screen[1]));
}

TEST_F(RadialTest, NotInstalledNothingHappens)
{
    // Replaces the back end chosen by the fixture, and has to come before Init, which is what
    // starts the kit.
    ads::SelectBackend(ads::Backend::NotInstalled);
    Place("IGA_1_1", Board("ONE", 0, 0, 20, 2, "IGAMAT"), 1);
    Radial* radial = Radial::GetInstance();
    radial->Init(148);
    EXPECT_FALSE(radial->IsInitialised());
    radial->ScanScene(scene_);
    EXPECT_EQ(radial->Cells().GetCount(), 0);
    // Stopping a glue that never started must be harmless as well.
    radial->Stop();
}

} // namespace
