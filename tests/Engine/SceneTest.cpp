// Scenes: defaults and settings, the device's light limit, draw-bucket order, listing and
// unloading with other scenes; the static grid; actors and responses; keyframes.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "Engine/cubeActor.h"
#include "Engine/cubeAnimation.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeLight.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeStaticGrid.h"
#include "Engine/cubeView.h"
#include "SceneTestSupport.h"

namespace {

using scene_testing::PointsMesh;
using tarn::cubeEngine;
using tarn::cubeInstance;
using tarn::cubeScene;

// Checks what a fresh scene holds, then drives the fog and camera setters with good and bad
// values. The four light lists together hold one light, the default directional one in list 0, so
// code that walks the lights of a new scene does not start from nothing.
TEST(Scenes, ANewSceneAndItsFogSettings)
{
    cubeScene scene;
    EXPECT_EQ(scene.lights[0].GetCount() + scene.lights[1].GetCount() + scene.lights[2].GetCount() +
                  scene.lights[3].GetCount(),
              1);
    EXPECT_STREQ(scene.lights[0].GetAt(0)->name, "DefaultDirLight");
    EXPECT_EQ(scene.GetFogMode(), 8);
    EXPECT_EQ(scene.flags, 0x800u);

    // The start is set first because the end is held against it: with the start at 80, asking for
    // an end of 50 leaves the end at 80, so the fog range never turns inside out here.
    scene.SetFogStart(80.0f);
    scene.SetFogEnd(50.0f);
    EXPECT_FLOAT_EQ(scene.GetFogEnd(), 80.0f);
    // A density above 1 reads back as 0, not as the nearest limit. The next call shows that 1.0
    // itself still counts as in range.
    scene.SetFogDensity(1.5f);
    EXPECT_FLOAT_EQ(scene.GetFogDensity(), 0.0f);
    scene.SetFogDensity(1.0f);
    EXPECT_FLOAT_EQ(scene.GetFogDensity(), 1.0f);
    // The change bit is cleared first, so that finding it set below can only come from SetFogMode.
    // The mode 5 is not taken and the mode reads 8, yet the bit is raised all the same; 64 is
    // taken as given.
    scene.flags &= ~tarn::kSceneFogChanged;
    scene.SetFogMode(5);
    EXPECT_EQ(scene.GetFogMode(), 8);
    EXPECT_TRUE(scene.flags & tarn::kSceneFogChanged);
    scene.SetFogMode(64);
    EXPECT_EQ(scene.GetFogMode(), 64);
    scene.SetFogColor(255, 0, 255);
    EXPECT_EQ(scene.GetFogColorPacked(), 0xFF00FFu);

    scene.SetCameraClass(4096);
    EXPECT_TRUE(scene.flags & tarn::kSceneOnboardCamera);
    // The two camera classes exclude each other: choosing the second must drop the onboard bit
    // left by the first as well as set its own.
    scene.SetCameraClass(8192);
    EXPECT_FALSE(scene.flags & tarn::kSceneOnboardCamera);
    EXPECT_TRUE(scene.flags & tarn::kSceneTracksideCamera);
}

// The plane is given as a normal and a distance. The normal (0, 2, 0) is scaled to length 1, while
// the distance stays at -3 and is not divided by the length, which would give -1.5.
TEST(Scenes, ReflectionPlanes)
{
    cubeScene scene;
    scene.SetReflectPlane(0, 2, 0, -3);
    EXPECT_TRUE(scene.flags & tarn::kSceneReflectPlane);
    EXPECT_FLOAT_EQ(scene.reflectPlane[1], 1.0f);
    EXPECT_FLOAT_EQ(scene.reflectPlane[3], -3.0f);
    // No normal: nothing to reflect about, whatever the distance.
    scene.SetReflectPlane(0, 0, 0, 5);
    EXPECT_FALSE(scene.flags & tarn::kSceneReflectPlane);
    EXPECT_FLOAT_EQ(scene.reflectPlane[3], 0.0f);
}

// The comparisons follow the qsort convention on the entries' leading number: with a = 2 and b =
// 1, ascending order returns 1 for (a, b) and -1 for (b, a), and descending order swaps the signs.
// Equal entries give 0. The second half pins which of the seven buckets sorts which way.
TEST(Scenes, DrawBucketComparisons)
{
    const tarn::cubeDrawEntry a{2.0f, nullptr};
    const tarn::cubeDrawEntry b{1.0f, nullptr};
    EXPECT_EQ(tarn::cubeDrawBucket::CompareAscending(&a, &b), 1);
    EXPECT_EQ(tarn::cubeDrawBucket::CompareAscending(&b, &a), -1);
    EXPECT_EQ(tarn::cubeDrawBucket::CompareAscending(&a, &a), 0);
    EXPECT_EQ(tarn::cubeDrawBucket::CompareDescending(&a, &b), -1);
    cubeScene scene;
    for (int i : {0, 2, 5})
        EXPECT_EQ(scene.buckets[i].compare, &tarn::cubeDrawBucket::CompareAscending);
    for (int i : {1, 3, 4, 6})
        EXPECT_EQ(scene.buckets[i].compare, &tarn::cubeDrawBucket::CompareDescending);
}

class SceneLists : public scene_testing::SceneTest {};

TEST_F(SceneLists, TheDeviceShaderLevelSetsTheLightLimit)
{
    // The limit does not simply grow with the level: 0x404 gives 6 lights, fewer than the 8 of
    // 0x202 and 0x101, while 0x408 gives 12. A change that treats the level as a plain scale
    // breaks one of these rows.
    const std::pair<int, int> cases[] = {{0x408, 12}, {0x202, 8}, {0x101, 8}, {0x404, 6}};
    for (const auto& [level, limit] : cases) {
        // The level must be set before the scene is made, since the test reads the limit straight
        // from the new scene. Every case therefore makes and destroys a scene of its own, which
        // also leaves the scene list empty at the end.
        device_->SetPixelShaderLevel(level);
        cubeScene* scene = NewScene();
        EXPECT_EQ(scene->lightLimit, limit) << std::hex << level;
        EXPECT_EQ(cubeEngine::DestroyScene(scene), 0);
    }
    EXPECT_EQ(cubeEngine::GetSceneList().GetCount(), 0);
}

TEST_F(SceneLists, AReflectionViewIsTheScenesOwnViewWithItsFlagsAdded)
{
    cubeScene* scene = NewScene();
    // Without a scene or without a name no view is made and the caller gets null.
    EXPECT_EQ(cubeEngine::CreateReflectionView(nullptr, "ReflectedCarView", 0x100), nullptr);
    EXPECT_EQ(cubeEngine::CreateReflectionView(scene, nullptr, 0x100), nullptr);

    tarn::cubeView* view = cubeEngine::CreateReflectionView(scene, "ReflectedCarView", 0x100);
    ASSERT_NE(view, nullptr);
    // The lookup uses other letter case than the creation did, so view names match without regard
    // to case. Actor and response names, tested further down, do not.
    EXPECT_EQ(scene->FindView("reflectedcarview"), view);
    EXPECT_EQ(view->flags & 0x100u, 0x100u);
    EXPECT_EQ(cubeEngine::DestroyScene(scene), 0);
}

TEST_F(SceneLists, ASceneThatFailsToLoadIsNotListed)
{
    // The pointer starts as a non-null dummy that is never followed. Reading null afterwards thus
    // proves that a failed load writes the caller's pointer itself.
    cubeScene* scene = reinterpret_cast<cubeScene*>(1);
    EXPECT_EQ(cubeEngine::LoadScene(&scene, "missing.scn", 0), -1);
    EXPECT_EQ(scene, nullptr);
    EXPECT_EQ(cubeEngine::GetSceneList().GetCount(), 0);
    EXPECT_EQ(cubeEngine::LoadScene(&scene, "", 0), -1);
    EXPECT_EQ(cubeEngine::GetSceneList().GetCount(), 0);
}

// The first scene uses both materials and the pair VEHICLE/PITSTOP; the second uses SHARED and the
// pair VEHICLE/TIMING. Destroying the first may therefore remove just OWN and PITSTOP, the two
// things that the second has no use for.
TEST_F(SceneLists, UnloadingKeepsWhatAnotherListedSceneUses)
{
    WriteMesh("a.ymk", PointsMesh("A", {{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}}, "SHARED"));
    WriteMesh("b.ymk", PointsMesh("B", {{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}}, "OWN"));
    ASSERT_EQ(cubeEngine::RegisterActor("VEHICLE", nullptr, 0), 0);
    ASSERT_EQ(cubeEngine::RegisterResponse("TIMING", nullptr, 0), 0);
    ASSERT_EQ(cubeEngine::RegisterResponse("PITSTOP", nullptr, 0), 0);

    cubeScene* first = NewScene();
    cubeScene* second = NewScene();
    cubeInstance* a = nullptr;
    cubeInstance* b = nullptr;
    ASSERT_EQ(first->CreateInstance(&a, "A1", "a.ymk", 0), 0);
    ASSERT_EQ(first->CreateInstance(&b, "B1", "b.ymk", 0), 0);
    first->AddInstanceResponse(b, "VEHICLE", "PITSTOP");
    cubeInstance* shared = nullptr;
    ASSERT_EQ(second->CreateInstance(&shared, "A2", "a.ymk", 0), 0);
    second->AddInstanceResponse(shared, "VEHICLE", "TIMING");
    // Confirms that OWN is in the library now, so that its absence after the scene is destroyed
    // means that it was removed and not that it was never there.
    ASSERT_NE(tarn::cubeMaterialLib::Get().FindMaterialFrom("OWN", 0, 0), nullptr);

    EXPECT_EQ(cubeEngine::DestroyScene(first), 0);
    EXPECT_NE(tarn::cubeMaterialLib::Get().FindMaterialFrom("SHARED", 0, 0), nullptr);
    EXPECT_EQ(tarn::cubeMaterialLib::Get().FindMaterialFrom("OWN", 0, 0), nullptr);
    EXPECT_NE(cubeEngine::FindActor("VEHICLE"), nullptr);
    EXPECT_NE(cubeEngine::FindResponse("TIMING"), nullptr);
    EXPECT_EQ(cubeEngine::FindResponse("PITSTOP"), nullptr);
    // Being found by name is not enough: the surviving instance must still point at the very
    // material the library returns, not at one that was freed and read again.
    EXPECT_EQ(shared->geometries.GetAt(0)->groups[0].material,
              tarn::cubeMaterialLib::Get().FindMaterialFrom("SHARED", 0, 0));

    // The last scene empties the library and the registrations, as a scene alone does.
    EXPECT_EQ(cubeEngine::DestroyScene(second), 0);
    EXPECT_EQ(tarn::cubeMaterialLib::Get().GetMaterialCount(), 0);
    EXPECT_EQ(cubeEngine::GetActorList().GetCount(), 0);
    EXPECT_EQ(cubeEngine::GetResponseList().GetCount(), 0);
}

// A load reads its materials into the library before its instances take them: a scene
// going meanwhile frees only the materials it used itself.
TEST_F(SceneLists, UnloadingKeepsTheMaterialsAnotherLoadHasReadButNotYetBound)
{
    WriteMesh("b.ymk", PointsMesh("B", {{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}}, "OWN"));
    // The second scene has no instances, and READ is put into the library directly. That is the
    // state in the middle of a load: a material exists, but no scene's instances refer to it.
    cubeScene* going = NewScene();
    cubeScene* loading = NewScene();
    cubeInstance* own = nullptr;
    ASSERT_EQ(going->CreateInstance(&own, "B1", "b.ymk", 0), 0);
    tarn::cubeMaterial* read = nullptr;
    ASSERT_EQ(tarn::cubeMaterialLib::Get().CreateMaterial("READ", &read, 0, 0, nullptr), 0);
    ASSERT_NE(read, nullptr);

    EXPECT_EQ(cubeEngine::DestroyScene(going), 0);
    EXPECT_EQ(tarn::cubeMaterialLib::Get().FindMaterialFrom("OWN", 0, 0), nullptr);
    // The pointer is compared, not just tested for null, because a loader holding it would go on
    // to bind that same object.
    EXPECT_EQ(tarn::cubeMaterialLib::Get().FindMaterialFrom("READ", 0, 0), read);

    // With the last scene gone, even a material that no instance ever took is freed.
    EXPECT_EQ(cubeEngine::DestroyScene(loading), 0);
    EXPECT_EQ(tarn::cubeMaterialLib::Get().GetMaterialCount(), 0);
}

TEST_F(SceneLists, PreparingHandsStaticAndMoveableTreesToTheDevice)
{
    WriteMesh("a.ymk", PointsMesh("A", {{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}}));
    cubeScene* scene = NewScene();
    cubeInstance* fixed = nullptr;
    cubeInstance* moving = nullptr;
    cubeInstance* child = nullptr;
    scene->CreateInstance(&fixed, "FIXED", "a.ymk", 0);
    scene->CreateInstance(&moving, "MOVING", "a.ymk", tarn::kInstanceMoveable);
    scene->CreateInstance(&child, "CHILD", "a.ymk", 0);
    // CHILD now hangs under FIXED and is reached through that tree. The count of 3 below is thus
    // FIXED, CHILD and MOVING, one geometry each.
    fixed->AttachChild(child);
    device_->ClearCalls();
    scene->PrepareForDevice(true, false);
    EXPECT_EQ(device_->CountOf("PrepareGeometry"), 3);
    // A device that manages moveable geometry itself is not handed MOVING, so 2 of the 3 remain.
    // The call record is cleared before each round because the counts would otherwise add up.
    device_->managesMoveableGeometry = 1;
    device_->ClearCalls();
    scene->PrepareForDevice(true, false);
    EXPECT_EQ(device_->CountOf("PrepareGeometry"), 2);

    // A scene that is never drawn hands the device nothing, neither its trees nor an
    // instance prepared on its own.
    scene->flags |= tarn::kSceneNeverDrawn;
    // Set back to 0 so that all three geometries would be handed over again; a count of 0 is then
    // due to the scene's flag alone.
    device_->managesMoveableGeometry = 0;
    device_->ClearCalls();
    scene->PrepareForDevice(true, false);
    scene->PrepareInstance(fixed);
    EXPECT_EQ(device_->CountOf("PrepareGeometry"), 0);
}

// ---- The static grid ----

class StaticGrid : public scene_testing::SceneTest {
protected:
    // A static instance over the points, its stored box as given or the points' box.
    cubeInstance* Place(cubeScene* scene, const char* name, const std::vector<std::array<float, 3>>& points,
                        const float* boxMin = nullptr, const float* boxMax = nullptr)
    {
        // The one name serves as file, mesh and instance name, so two placements in a test need
        // different names or the second overwrites the first one's mesh file.
        const std::string file = std::string(name) + ".ymk";
        WriteMesh(file, PointsMesh(name, points, "ROCK", boxMin, boxMax));
        cubeInstance* instance = nullptr;
        // This is an EXPECT because the ASSERT macros work only in functions returning void. After
        // a failed creation the test goes on with whatever the pointer holds.
        EXPECT_EQ(scene->CreateInstance(&instance, name, file.c_str(), 0), 0);
        return instance;
    }
    static bool Lists(const tarn::cubeStaticGrid* grid, int i, int j, const cubeInstance* instance)
    {
        // The cells lie in one flat array, four to a column: i counts along x and j along z, so
        // cell (2, 1) is entry 2 * 4 + 1 = 9.
        return grid->cells[i * 4 + j].instances.Find(instance) != nullptr;
    }
    static int CellsListing(const tarn::cubeStaticGrid* grid, const cubeInstance* instance)
    {
        // Counts cells and not entries, so a test can show that an instance is listed nowhere
        // beyond the cells it names.
        int n = 0;
        for (const auto& cell : grid->cells)
            n += cell.instances.Find(instance) ? 1 : 0;
        return n;
    }
    // A view at the eye looking along +z (its angles about the vertical axis turn it).
    static void Aim(tarn::cubeView* view, float x, float z, float yaw)
    {
        // Position and yaw are stored negated: an eye at x = 20, z = -10 becomes basePosition[0] =
        // -20 and basePosition[2] = 10. The height is left alone. SetPoseOffset comes last, with
        // zero offsets, so that it works from the new base values.
        view->basePosition[0] = -x;
        view->basePosition[2] = -z;
        view->baseAngles[1] = -yaw;
        view->SetPoseOffset(0, 0, 0, 0, 0, 0);
    }
};

TEST_F(StaticGrid, InstancesAreListedWhereTheirVerticesAre)
{
    cubeScene* scene = NewScene(tarn::kSceneStaticGrid);
    // The extent 0..40 in x and z: cells of 10.
    Place(scene, "CORNER0", {{{0, 0, 0}}});
    Place(scene, "CORNER1", {{{40, 0, 40}}});
    // The stored box runs from x = 1 to 29 and would touch three cells, but the vertices lie
    // between 2 and 8. SMALL must be listed in cell (0, 0) alone, which shows that the box is not
    // what decides.
    const float boxMin[3] = {1, 0, 1};
    const float boxMax[3] = {29, 0, 9};
    cubeInstance* small = Place(scene, "SMALL", {{{2, 0, 2}, {8, 0, 8}, {5, 0, 5}}}, boxMin, boxMax);
    // With cells of 10, x = 5, 15 and 25 fall in columns 0, 1 and 2, and z = 15 falls in row 1,
    // which gives the three cells checked below.
    cubeInstance* wide = Place(scene, "WIDE", {{{5, 0, 15}, {15, 0, 15}, {25, 0, 15}}});
    EXPECT_EQ(small->frameStamp, -1);
    scene->PrepareForDevice(true, false);
    const tarn::cubeStaticGrid* grid = scene->grid;
    ASSERT_NE(grid, nullptr);
    EXPECT_FLOAT_EQ(grid->cellSizeX, 10.0f);
    EXPECT_TRUE(Lists(grid, 0, 0, small));
    EXPECT_EQ(CellsListing(grid, small), 1);
    EXPECT_EQ(CellsListing(grid, wide), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Lists(grid, i, 1, wide));
    // Building the grid moves the stamp from -1 to 0. The first pass runs with counter 1, so no
    // instance looks already drawn when it starts.
    EXPECT_EQ(small->frameStamp, 0);
    // The far corner lies on the extent's edge: it is listed in the last cell.
    EXPECT_TRUE(Lists(grid, 3, 3, scene->FindInstance("CORNER1")));
}

TEST_F(StaticGrid, EachPassDrawsAnInstanceOnceAndAViewPastTheEdgeWalksTheGrid)
{
    cubeScene* scene = NewScene(tarn::kSceneStaticGrid);
    Place(scene, "CORNER0", {{{0, 0, 0}}});
    Place(scene, "CORNER1", {{{40, 0, 40}}});
    cubeInstance* wide = Place(scene, "WIDE", {{{5, 0, 15}, {15, 0, 15}, {25, 0, 15}}});
    scene->PrepareForDevice(true, false);
    tarn::cubeView* view = nullptr;
    scene->CreateView(&view, "CAMERA", 0);
    view->SetClipPlanes(1.0f, 100.0f);
    // The eye stands outside the grid, 10 in front of its z = 0 edge, and looks in. The walk must
    // cope with an eye that is in no cell.
    Aim(view, 20.0f, -10.0f, 0.0f);

    // The result counts instances, not listings: WIDE sits in three cells but adds 1, as does each
    // corner, giving 3. Drawing stamps an instance with the counter passed in, and a matching
    // stamp keeps it from being drawn again.
    EXPECT_EQ(scene->grid->DrawVisibleCells(view, scene->gridCounter), 3);
    EXPECT_EQ(wide->frameStamp, 1);
    // A second view in the same pass draws nothing again; the next pass does.
    tarn::cubeView* other = nullptr;
    scene->CreateView(&other, "OTHER", 0);
    Aim(other, 20.0f, -10.0f, 0.0f);
    EXPECT_EQ(scene->grid->DrawVisibleCells(other, scene->gridCounter), 0);
    // Raising the counter is what starts a new pass. Without it the stamps from the last walk
    // would still match and nothing would be drawn.
    ++scene->gridCounter;
    EXPECT_EQ(scene->grid->DrawVisibleCells(other, scene->gridCounter), 3);
    EXPECT_EQ(wide->frameStamp, 2);

    // Looking away from the grid: its footprint lies beyond x = 40.
    ++scene->gridCounter;
    Aim(view, 60.0f, 20.0f, 1.5708f);
    EXPECT_EQ(scene->grid->DrawVisibleCells(view, scene->gridCounter), 0);
}

TEST_F(StaticGrid, NoStaticInstancesNoGridAndAFlatLineGoesToRowZero)
{
    cubeScene* empty = NewScene(tarn::kSceneStaticGrid);
    cubeInstance* moving = nullptr;
    WriteMesh("m.ymk", PointsMesh("M", {{{0, 0, 0}}}));
    // The only instance is moveable, and moveable instances do not go into the grid, so there is
    // nothing to build one from.
    empty->CreateInstance(&moving, "MOVING", "m.ymk", tarn::kInstanceMoveable);
    empty->PrepareForDevice(true, false);
    EXPECT_EQ(empty->grid, nullptr);

    cubeScene* line = NewScene(tarn::kSceneStaticGrid);
    // All three points share z = 5, so the extent in z is 0 and so is the cell size. Rows cannot
    // be found by dividing by it, and everything goes to row 0. Along x the cells are still 10
    // wide: 0, 15 and 40 land in columns 0, 1 and 3, the last pulled back from 4.
    cubeInstance* a = Place(line, "A", {{{0, 0, 5}}});
    cubeInstance* b = Place(line, "B", {{{40, 0, 5}}});
    cubeInstance* c = Place(line, "C", {{{15, 0, 5}}});
    line->PrepareForDevice(true, false);
    ASSERT_NE(line->grid, nullptr);
    EXPECT_FLOAT_EQ(line->grid->cellSizeZ, 0.0f);
    EXPECT_TRUE(Lists(line->grid, 0, 0, a));
    EXPECT_TRUE(Lists(line->grid, 3, 0, b));
    EXPECT_TRUE(Lists(line->grid, 1, 0, c));
    EXPECT_EQ(cubeEngine::DestroyScene(line), 0);
}

// ---- Actors and responses ----

struct Heard {
    std::string who;
    int32_t value;
};
// The callbacks get nothing but the hit, so they have no way to reach the fixture and record into
// this global instead. The order of the entries is the order of the calls.
std::vector<Heard> gHeard;
void OnTiming(tarn::cubeCollisionHit* hit) { gHeard.push_back({"TIMING", hit->value}); }
void OnVehicle(tarn::cubeCollisionHit* hit) { gHeard.push_back({"VEHICLE", hit->value}); }

class Actors : public scene_testing::SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        // The record outlives a single test, so it is emptied before each one.
        gHeard.clear();
    }
};

TEST_F(Actors, RegistrationAndExactNames)
{
    EXPECT_EQ(cubeEngine::RegisterActor("VEHICLE", OnVehicle, 7), 0);
    // A taken name is refused even when the callback and value differ; the first registration
    // stays. The count at the end of the test confirms that no second entry was added.
    EXPECT_EQ(cubeEngine::RegisterActor("VEHICLE", nullptr, 0), -1);
    EXPECT_STREQ(tarn::cubeErrorTrack::GetText(), "Actor VEHICLE already exsits");
    EXPECT_EQ(cubeEngine::RegisterResponse("TIMING", OnTiming, 3), 0);
    EXPECT_EQ(cubeEngine::RegisterResponse("TIMING", OnTiming, 3), -1);
    EXPECT_STREQ(tarn::cubeErrorTrack::GetText(), "Response TIMING already exsits");
    EXPECT_EQ(cubeEngine::FindResponse("timing"), nullptr);
    EXPECT_NE(cubeEngine::FindResponse("TIMING"), nullptr);
    // Long names keep what their fields hold, and are found by that.
    EXPECT_EQ(cubeEngine::RegisterResponse("A_RESPONSE_NAME_OF_25_CHR", nullptr, 0), 0);
    // The name registered has 25 characters, yet its first 19 find it, so names that agree that
    // far cannot be told apart.
    EXPECT_NE(cubeEngine::FindResponse("A_RESPONSE_NAME_OF_"), nullptr);
    EXPECT_EQ(cubeEngine::GetActorList().GetCount(), 1);
}

TEST_F(Actors, PairsAreSharedAndContactsCallResponsesThenTheActor)
{
    cubeEngine::RegisterActor("VEHICLE", OnVehicle, 7);
    cubeEngine::RegisterResponse("TIMING", OnTiming, 3);
    cubeEngine::RegisterResponse("SILENT", nullptr, 5);
    cubeScene* scene = NewScene();
    cubeInstance* line = nullptr;
    cubeInstance* gate = nullptr;
    cubeInstance* car = nullptr;
    scene->CreateEmptyInstance(&line, "LINE", 0);
    scene->CreateEmptyInstance(&gate, "GATE", 0);
    scene->CreateEmptyInstance(&car, "CAR", tarn::kInstanceMoveable);
    EXPECT_EQ(scene->AddInstanceResponse(line, "VEHICLE", "SILENT"), 0);
    EXPECT_EQ(scene->AddInstanceResponse(line, "VEHICLE", "TIMING"), 0);
    EXPECT_EQ(scene->AddInstanceResponse(gate, "VEHICLE", "TIMING"), 0);
    // Three additions make two pairs: VEHICLE/SILENT, and VEHICLE/TIMING, which LINE and GATE
    // share as one object. Code that changes or frees a pair through one instance therefore
    // affects the other.
    EXPECT_EQ(scene->actorResponses.GetCount(), 2);
    EXPECT_EQ(line->responses.GetAt(1), gate->responses.GetAt(0));
    EXPECT_EQ(scene->AddInstanceResponse(line, "TRUCK", "TIMING"), -1);
    EXPECT_STREQ(tarn::cubeErrorTrack::GetText(), "Could not find actor TRUCK");
    EXPECT_EQ(scene->AddInstanceResponse(line, "VEHICLE", "CORNER"), -1);
    EXPECT_STREQ(tarn::cubeErrorTrack::GetText(), "Could not find response CORNER");
    EXPECT_EQ(scene->SetInstanceActor(car, "TRUCK"), -1);

    tarn::cubeCollisionHit hit;
    hit.prober = car;
    hit.target = line;
    scene->DispatchContact(hit);
    EXPECT_TRUE(gHeard.empty()) << "a prober without an actor matches no pair";
    ASSERT_EQ(scene->SetInstanceActor(car, "VEHICLE"), 0);
    // LINE's pairs are gone through in the order they were added. SILENT has no callback and is
    // passed over, TIMING is called with its registered 3, and then the actor's own callback runs
    // with 7. It runs once, although two pairs name the actor.
    scene->DispatchContact(hit);
    ASSERT_EQ(gHeard.size(), 2u);
    EXPECT_EQ(gHeard[0].who, "TIMING");
    EXPECT_EQ(gHeard[0].value, 3);
    EXPECT_EQ(gHeard[1].who, "VEHICLE");
    EXPECT_EQ(gHeard[1].value, 7);
}

// ---- Keyframe animations ----

class Keyframes : public ::testing::Test {
protected:
    // Builds a track with keys at times 0, 1 and 2 and x = 0, 10 and 20, over a duration of 2.
    // Target 0 follows it. Target 1 has no track and starts at -1, a value no key holds, so any
    // write to it would show.
    void SetUp() override
    {
        data_.name = "DOOR";
        data_.duration = 2.0f;
        data_.keyCount = 3;
        tarn::cubeAnimationTrack track;
        for (int k = 0; k < 3; ++k) {
            tarn::cubeAnimationKey key;
            key.time = static_cast<float>(k);
            key.position[0] = 10.0f * static_cast<float>(k);
            track.keys.push_back(key);
        }
        data_.tracks.push_back(track);
        auto animation = std::make_unique<tarn::cubeAnimation>();
        // The animation keeps a plain pointer to the fixture's data. Members are destroyed in
        // reverse order, so data_ must stay declared before geometry_ to outlive the animation.
        animation->data = &data_;
        animation->targets.resize(2);
        animation->targets[0].track = 0;
        animation->targets[1].track = tarn::kNoTrack;
        animation->targets[1].position[0] = -1.0f;
        geometry_.animations.push_back(std::move(animation));
    }
    float Posed() const { return geometry_.animations[0]->targets[0].position[0]; }

    tarn::cubeAnimationData data_;
    tarn::cubeGeometry geometry_;
};

TEST_F(Keyframes, PosingBetweenKeysAndAtTheEnds)
{
    tarn::cubeAnimation* door = geometry_.FindAnimation("DOOR");
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(geometry_.FindAnimation("LID"), nullptr);
    EXPECT_EQ(geometry_.FindAnimation("door"), nullptr);

    // The pose does not move evenly through the whole range: time 1.5 gives 20, not the 15 that
    // lies halfway between the keys at 1 and 2. Times outside 0 to 2 are held to the ends.
    const std::pair<float, float> cases[] = {
        {0.5f, 5.0f},   // k = 0: between the first two keys
        {1.5f, 20.0f},  // k = 2, the last key: f from the last key's time
        {9.0f, 20.0f},  // beyond the duration: at the duration
        {-1.0f, 0.0f},  // before the start: the first key
    };
    for (const auto& [t, x] : cases) {
        geometry_.SetAnimationTime(door, t);
        EXPECT_FLOAT_EQ(Posed(), x) << t;
    }
    EXPECT_TRUE(door->flags & tarn::kAnimationPosed);
    // A target without a track keeps its own position through all the posing above.
    EXPECT_FLOAT_EQ(door->targets[1].position[0], -1.0f);
    geometry_.SetAnimationTime(nullptr, 1.0f);

    tarn::cubeAnimation::Pause(door);
    // Pausing sets the paused bit and takes the posed bit away. Like SetAnimationTime, Pause
    // accepts null and does nothing visible.
    EXPECT_EQ(door->flags & (tarn::kAnimationPosed | tarn::kAnimationPaused), tarn::kAnimationPaused);
    tarn::cubeAnimation::Pause(nullptr);
}

TEST_F(Keyframes, DegenerateTimesAndShortTracksReadNothingPastTheKeys)
{
    tarn::cubeAnimation* door = geometry_.FindAnimation("DOOR");
    // The first two keys now both lie at time 0, so the span to divide by is 0. The pose falls
    // back to the first key's x = 0.
    data_.tracks[0].keys[1].time = 0.0f; // equal key times: f = 0
    geometry_.SetAnimationTime(door, 0.5f);
    EXPECT_FLOAT_EQ(Posed(), 0.0f);

    data_.duration = 0.0f;
    geometry_.SetAnimationTime(door, -1.0f);
    EXPECT_FLOAT_EQ(Posed(), 0.0f);

    data_.duration = 2.0f;
    // The data claims 8 keys while the track holds 2. The track's real length has to win, so a
    // time near the end gives the second key's x = 10 and no read goes beyond it.
    data_.keyCount = 8;
    data_.tracks[0].keys.resize(2);
    geometry_.SetAnimationTime(door, 1.9f);
    EXPECT_FLOAT_EQ(Posed(), 10.0f);
    // There is one track, so index 7 names none. The target is skipped and still shows the 10 from
    // the call before.
    door->targets[0].track = 7; // a track the data does not have
    geometry_.SetAnimationTime(door, 1.0f);
    EXPECT_FLOAT_EQ(Posed(), 10.0f);

    // Free empties the data but does not delete the object, which is a member of the fixture and
    // is read again right after.
    EXPECT_EQ(tarn::cubeAnimationData::Free(&data_), 0);
    EXPECT_TRUE(data_.tracks.empty());
}

} // namespace
