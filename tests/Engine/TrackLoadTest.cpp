// A whole small track loaded headless: archives, search paths, an included file, a view,
// lights, instance trees from mesh files, and a timing line a probe crosses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "Engine/cubeActor.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeLight.h"
#include "Engine/cubeView.h"
#include "SceneTestSupport.h"
#include "assetwriter/MasWriter.h"

namespace {

using scene_testing::PointsMesh;
using tarn::cubeEngine;
using tarn::cubeInstance;
using tarn::cubeScene;

// Each test writes mesh and scene files into the fixture's folder, loads them with
// cubeEngine::LoadScene and compares the resulting scene with the numbers it wrote. Collisions are
// then driven by hand: a moveable instance gets one probe segment, is placed by SetPosition and is
// tested against a target with Collide. The first test learns of contacts through the two
// callbacks, which append to the shared gContacts list in the order they are called, so that list
// is emptied before each test. The second test reads the hit back from the probe itself and
// registers no callbacks.
std::vector<std::pair<std::string, int32_t>> gContacts;
void OnTiming(tarn::cubeCollisionHit* hit) { gContacts.push_back({"TIMING", hit->value}); }
void OnVehicle(tarn::cubeCollisionHit* hit) { gContacts.push_back({"VEHICLE", hit->value}); }

// A vertical wall in the plane z = 10 facing +z: the timing line a car crosses.
assetwriter::YmkMesh LineMesh()
{
    assetwriter::YmkMesh mesh = PointsMesh("LINE", {{{-10, 0, 10}, {10, 0, 10}, {0, 10, 10}}});
    mesh.triangles[0].axis = 4;
    mesh.triangles[0].centre[0] = 0.0f;
    // The corners' mean height is 10 / 3, stored here as 3.3. The far corners lie about 10.5 from
    // this centre, so the radius of 12 encloses the triangle.
    mesh.triangles[0].centre[1] = 3.3f;
    mesh.triangles[0].centre[2] = 10.0f;
    mesh.triangles[0].radius = 12.0f;
    // The plane is worked out from the vertices already in the mesh, so it stays in step with the
    // corners if they are moved.
    mesh.planes[0] = assetwriter::PlaneThrough(mesh.groups[0].vertices[0].position, mesh.groups[0].vertices[1].position,
                                               mesh.groups[0].vertices[2].position);
    mesh.radius = 20.0f;
    // The array names decay to pointers, so these writes reach the mesh itself. Local and world
    // centre get the same values.
    for (float* centre : {mesh.localCentre, mesh.worldCentre}) {
        centre[1] = 5.0f;
        centre[2] = 10.0f;
    }
    return mesh;
}

// A wall in the plane x = 40 facing -x, 40 m long at its foot and 20 m high, its stored
// centres and radius right; the triangle record's centre, radius and axis are left as the
// caller gives them.
assetwriter::YmkMesh WallMesh(bool race, uint32_t fileFlags, const assetwriter::YmkTriangle& record)
{
    assetwriter::YmkMesh mesh = PointsMesh("WALL", {{{40, 0, -20}, {40, 0, 20}, {40, 20, 0}}});
    mesh.race = race;
    mesh.flags |= fileFlags;
    // The record assigned below replaces the whole triangle, its vertex indices included. They are
    // saved first and put back after, or the triangle would point at whatever vertices the
    // caller's record names.
    const uint16_t vertices[3] = {mesh.triangles[0].vertex[0], mesh.triangles[0].vertex[1], mesh.triangles[0].vertex[2]};
    mesh.triangles[0] = record;
    std::copy(vertices, vertices + 3, mesh.triangles[0].vertex);
    mesh.planes[0] = assetwriter::PlaneThrough(mesh.groups[0].vertices[0].position, mesh.groups[0].vertices[1].position,
                                               mesh.groups[0].vertices[2].position);
    // The foot corners are about 21.2 from (40, 7, 0), the root of 7² + 20², so a radius of 25
    // holds the wall. A wrong triangle record is then the one thing a case can vary.
    mesh.radius = 25.0f;
    for (float* centre : {mesh.localCentre, mesh.worldCentre}) {
        centre[0] = 40.0f;
        centre[1] = 7.0f;
    }
    return mesh;
}

class TrackLoad : public scene_testing::SceneTest {
protected:
    // The current folder belongs to the whole process, so the old one is remembered before the
    // move to root_. The base class runs first because root_ comes from it.
    void SetUp() override
    {
        SceneTest::SetUp();
        gContacts.clear();
        home_ = std::filesystem::current_path();
        // The game runs in its install folder; the track's folders are named from there.
        std::filesystem::current_path(root_);
        VfsReset();
    }
    void TearDown() override
    {
        // The process leaves root_ before the base class cleans up, so later tests start in the
        // folder this one found.
        std::filesystem::current_path(home_);
        SceneTest::TearDown();
    }

    std::filesystem::path home_;
};

TEST_F(TrackLoad, ASmallTrackLoadsHeadlessAndItsTimingLineReports)
{
    WriteMesh("objects/ground.ymk", PointsMesh("GROUND", {{{-50, 0, -50}, {50, 0, -50}, {0, 0, 60}}}));
    WriteMesh("objects/stand.ymk", PointsMesh("STAND", {{{20, 0, 20}, {30, 8, 20}, {25, 4, 25}}}));
    WriteMesh("objects/roof.ymk", PointsMesh("ROOF", {{{20, 8, 20}, {30, 9, 20}, {25, 9, 26}}}));
    WriteMesh("objects/car.ymk", PointsMesh("CAR", {{{-1, 0, -2}, {1, 1, -2}, {0, 1, 2}}}));
    WriteMesh("objects/line.ymk", LineMesh());
    assetwriter::MasArchive archive;
    archive.entries.push_back({"track.dds", "image", {}, 0});
    WriteFile("track.mas", assetwriter::MasBytes(archive));
    WriteFile("lights.scn", "LIGHT=(sun)\n{\nTYPE=(DIRECTIONAL)\nDIR=(0.2,-1,0.1)\nCOLOR=(255,250,240)\n}\n"
                            "LIGHT=(floodlight)\n{\nTYPE=(OMNI)\nPOS=(0,20,0)\nRANGE=(0,80)\nCOLOR=(255,255,255)\n}\n");
    WriteFile("track.scn", "// A small circuit\n"
                           "SEARCHPATH=\"objects\"\n"
                           "MASFILE=(track.mas)\n"
                           "INCLUDESCENE=\"lights.scn\"\n"
                           "AMBIENTCOLOR=(100,100,120)\n"
                           "VIEW=(tv1)\n{\nPOS=(0,-5,30)\nFOV=(60,45)\nCLIPPLANES=(0.5,2000)\nSIZE=(1,1)\nCENTER=(0.5,0.5)\n}\n"
                           "INSTANCE=(ground)\n{\nMESHFILE=(ground.ymk) COLLTARGET=(TRUE) HATTARGET=(TRUE)\n}\n"
                           "INSTANCE=(stand)\n{\nMESHFILE=(stand.ymk)\nINSTANCE=(roof)\n{\nMESHFILE=(roof.ymk)\n}\n}\n"
                           "INSTANCE=(startline)\n{\nMESHFILE=(line.ymk) COLLTARGET=(TRUE) VISIBLE=(FALSE)\n"
                           "RESPONSE=(VEHICLE,TIMING)\n}\n"
                           "INSTANCE=(safetycar)\n{\nMESHFILE=(car.ymk)\nMOVEABLE=(TRUE)\nACTOR=(VEHICLE)\n}\n");
    // The scene text names VEHICLE and TIMING in its ACTOR and RESPONSE keys, so both are
    // registered before the load. The numbers 1 and 42 come back later as the value of each
    // contact.
    ASSERT_EQ(cubeEngine::RegisterActor("VEHICLE", OnVehicle, 1), 0);
    ASSERT_EQ(cubeEngine::RegisterResponse("TIMING", OnTiming, 42), 0);
    // The view asks for SIZE=(1,1), a fraction of the back buffer, so this width of 640 is what
    // its viewport width is checked against below.
    device_->backBufferWidth = 640;
    device_->backBufferHeight = 480;
    // Clearing the recorded calls here keeps the PrepareGeometry count to what the load itself
    // sends.
    device_->ClearCalls();

    cubeScene* track = nullptr;
    ASSERT_EQ(cubeEngine::LoadScene(&track, "track.scn", 0x200200), 0) << tarn::cubeErrorTrack::GetText();
    ASSERT_EQ(cubeEngine::GetSceneList().GetAt(0), track);

    // Every geometry of the static and moveable trees went to the device once.
    std::set<const void*> prepared;
    for (const auto& call : device_->CallsOf("PrepareGeometry"))
        prepared.insert(call.pointers[0]);
    // The count and the set are both needed: five calls with one geometry sent twice and another
    // left out would still count five, but the set would then hold four.
    EXPECT_EQ(device_->CountOf("PrepareGeometry"), 5);
    EXPECT_EQ(prepared.size(), 5u);

    // Each box is the low x, y, z followed by the high x, y, z. STAND ends at y 8 and z 25
    // although its child ROOF reaches 9 and 26, so an instance's bounds leave its children out.
    const std::pair<const char*, std::array<float, 6>> boxes[] = {
        {"GROUND", {-50, 0, -50, 50, 0, 60}}, {"STAND", {20, 0, 20, 30, 8, 25}},
        {"ROOF", {20, 8, 20, 30, 9, 26}},     {"STARTLINE", {-10, 0, 10, 10, 10, 10}},
        {"SAFETYCAR", {-1, 0, -2, 1, 1, 2}},
    };
    for (const auto& [name, box] : boxes) {
        cubeInstance* instance = track->FindInstance(name);
        ASSERT_NE(instance, nullptr) << name;
        float low[3], high[3];
        tarn::GetInstanceBounds(instance, low, high);
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(low[k], box[k]) << name;
            EXPECT_FLOAT_EQ(high[k], box[k + 3]) << name;
        }
    }
    EXPECT_EQ(track->FindInstance("ROOF")->parent, track->FindInstance("STAND"));
    // Ground, stand and start line make three. ROOF is written inside STAND's block, so it hangs
    // from its parent and is not counted in the scene's own list.
    EXPECT_EQ(track->staticInstances.GetCount(), 3);
    EXPECT_EQ(track->moveableInstances.GetCount(), 1);
    EXPECT_TRUE(track->FindInstance("GROUND")->flags & tarn::kInstanceHatTarget);
    EXPECT_NE(track->FindView("TV1"), nullptr);
    EXPECT_EQ(track->FindView("TV1")->viewportWidth, 640);
    // Lights are kept in separate lists by type: the directional sun lands in list 0 and the omni
    // floodlight in list 1.
    EXPECT_EQ(track->lights[0].GetCount(), 1);
    EXPECT_STREQ(track->lights[0].GetAt(0)->name, "SUN");
    EXPECT_EQ(track->lights[1].GetCount(), 1);
    EXPECT_TRUE(track->flags & tarn::kSceneFromFile);
    // The folders and archives of the file served this load only.
    EXPECT_TRUE(tarn::GetFileLocator().GetSearchPaths(1).empty());

    // The safety car drives across the line with one probe segment.
    cubeInstance* car = track->FindInstance("SAFETYCAR");
    cubeInstance* line = track->FindInstance("STARTLINE");
    // The segment runs from half a metre ahead of the car to half a metre behind, 1 m up. At z = 8
    // it spans 8.5 to 7.5 and misses the line at 10; at 9.8 it spans 10.3 to 9.3 and crosses it.
    const tarn::cubeCollisionPointEntry probe = {{0, 1, 0.5f}, {0, 1, -0.5f}, {}};
    car->CreateCollisionPoints(&probe, 1);
    for (const float z : {6.0f, 8.0f, 9.8f}) {
        const size_t before = gContacts.size();
        car->SetPosition(0, 0, z);
        car->Collide(line, 1);
        if (z < 9.0f) {
            EXPECT_EQ(gContacts.size(), before) << z;
            continue;
        }
        // One crossing makes two calls, first the response of the line that was hit, then the
        // actor of the car that hit it.
        ASSERT_EQ(gContacts.size(), before + 2) << z;
        EXPECT_EQ(gContacts[before].first, "TIMING");
        EXPECT_EQ(gContacts[before].second, 42);
        EXPECT_EQ(gContacts[before + 1].first, "VEHICLE");
        EXPECT_EQ(gContacts[before + 1].second, 1);
    }

    EXPECT_EQ(cubeEngine::DestroyScene(track), 0);
    EXPECT_EQ(cubeEngine::GetSceneList().GetCount(), 0);
    // Destroying the scene also empties the actor list, so a later load has to register its actors
    // again.
    EXPECT_EQ(cubeEngine::GetActorList().GetCount(), 0);
}

TEST_F(TrackLoad, ProbesHitACollisionMeshWhateverItsFileSaysOfItsTriangles)
{
    // A record as a tool that never filled it leaves it, and one left stale by an edit:
    // its centre elsewhere, a small radius and the opposite side's axis.
    const assetwriter::YmkTriangle empty;
    assetwriter::YmkTriangle stale;
    stale.centre[0] = -40.0f;
    stale.centre[2] = 30.0f;
    stale.radius = 0.5f;
    stale.axis = 0;
    struct Case {
        const char* what;
        bool race;
        uint32_t fileFlags;
        const char* keys;
        assetwriter::YmkTriangle record;
    };
    // The first two cases become targets through the scene's COLLTARGET key. The third gives no
    // key, so it is a target by the flags in its mesh file alone.
    const Case cases[] = {
        {"empty record, versioned file, key", false, 0, " COLLTARGET=(TRUE)", empty},
        {"stale record, race file, key", true, 0, " COLLTARGET=(TRUE)", stale},
        {"empty record, target by the file's flags", false, tarn::kGeometryCollisionTarget | tarn::kGeometryCollisionOn,
         "", empty},
    };
    WriteMesh("probe.ymk", PointsMesh("PROBE", {{{-1, 0, -1}, {1, 0, -1}, {0, 1, 1}}}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same file name is written anew for each case, and the scene of the case before has
        // been destroyed by then.
        WriteMesh("wall.ymk", WallMesh(c.race, c.fileFlags, c.record));
        WriteFile("walls.scn", std::string("INSTANCE=(wall)\n{\nMESHFILE=(wall.ymk)") + c.keys +
                                   "\n}\nINSTANCE=(probe)\n{\nMESHFILE=(probe.ymk)\nMOVEABLE=(TRUE)\n}\n");
        cubeScene* scene = nullptr;
        ASSERT_EQ(cubeEngine::LoadScene(&scene, "walls.scn", 0), 0) << tarn::cubeErrorTrack::GetText();
        cubeInstance* wall = scene->FindInstance("WALL");
        cubeInstance* probe = scene->FindInstance("PROBE");
        ASSERT_NE(wall, nullptr);
        ASSERT_NE(probe, nullptr);
        ASSERT_TRUE(wall->IsActiveCollisionTarget(0));

        // A segment 1 m long across x, 1 m up, driven into the wall's face.
        const tarn::cubeCollisionPointEntry segment = {{-0.5f, 1, 0}, {0.5f, 1, 0}, {}};
        probe->CreateCollisionPoints(&segment, 1);
        struct Pass {
            float x, y, z;
            bool hits;
        };
        // Short of the wall, through it near its foot and its middle, and beside it
        // (within its sphere but past its sloping edge).
        const Pass passes[] = {{38.0f, 0, 0, false}, {40.0f, 0, 4, true}, {40.0f, 9, -3, true}, {40.0f, 14, 15, false}};
        // At height h the wall reaches 20 - h to either side of z = 0, and the segment flies 1 m
        // above pass.y. The third pass is at height 10 with z = -3, inside the 10 allowed; the
        // last is at height 15 with z = 15, where 5 is allowed.
        for (const Pass& pass : passes) {
            // The recorded hit is cleared before each pass, so one left by the pass before cannot
            // be taken for a new one.
            probe->ClearCollisionPoint(tarn::kAllCollisionPoints);
            probe->SetPosition(pass.x, pass.y, pass.z);
            probe->Collide(wall, 1);
            tarn::cubeCollisionHit hit;
            ASSERT_EQ(probe->GetCollisionHit(0, &hit), pass.hits ? 1 : 0) << pass.x << " " << pass.y << " " << pass.z;
            if (!pass.hits)
                continue;
            EXPECT_EQ(hit.target, wall);
            EXPECT_EQ(hit.geometry, wall->geometries.GetAt(0));
            EXPECT_NEAR(hit.point[0], 40.0f, 1e-4f);
            EXPECT_NEAR(hit.point[1], pass.y + 1.0f, 1e-4f);
            EXPECT_NEAR(hit.point[2], pass.z, 1e-4f);
            // The segment is centred on x = 40 in both hitting passes, so the wall cuts it in the
            // middle and half of its 1 m is left to its second end.
            EXPECT_NEAR(hit.distanceToB, 0.5f, 1e-4f);
        }
        EXPECT_EQ(cubeEngine::DestroyScene(scene), 0);
    }
}

} // namespace
