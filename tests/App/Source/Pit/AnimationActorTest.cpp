// The animation actor and the manager's loading by name: the search folders and the
// locator, linking an actor's skinned mesh to the levels of an engine instance, the view
// tests that decide whether an actor moves, and the vertices and transforms it writes
// into the engine instances. Actors and motions are written with the asset writer.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Pit/animationactor.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/cameramanagers.h"
#include "App/Source/Replay/Replay.h"
#include "Engine/cubeFileLocator.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeView.h"
#include "Framework/Trace.h"
#include "Framework/Vfs.h"
#include "Platform/Animation/Actor.h"
#include "Platform/Animation/Motion.h"
#include "assetwriter/AnimWriter.h"
#include "support/ProgramState.h"
#include "support/TestFiles.h"

using namespace tarn;
using namespace assetwriter;
namespace anim = plat::anim;

namespace {

constexpr float kPi = 3.14159265f;

// The actor's mesh: four corners of a unit square in the x-y plane, org vertices 0..3.
const float kSquare[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};

// "Body" carries the square, skinned whole to "Bip01"; "Bip01 Hand" hangs below it.
AnimActorDesc SquareActor()
{
    AnimActorDesc desc;
    // The order of this list fixes the node indices used below: "Body" is 0, "Bip01" is 1 and
    // "Bip01 Hand" is 2. Reordering it would point the mesh, the skin and its influences at other
    // nodes.
    desc.nodes = {NodeAt("Body", ""), NodeAt("Bip01", ""), NodeAt("Bip01 Hand", "Bip01", 0, 1, 0)};
    AnimMesh mesh;
    mesh.node = 0;
    mesh.orgVertexCount = 4;
    AnimSubMesh sub;
    for (int i = 0; i < 4; ++i) {
        AnimVertex v;
        std::memcpy(v.position, kSquare[i], sizeof v.position);
        // The org number equals the corner's index in kSquare, which lets a test use an entry of a
        // link's vertex map as an index into kSquare.
        v.org = i;
        sub.vertices.push_back(v);
    }
    sub.indices = {0, 1, 2, 2, 1, 3};
    mesh.subMeshes = {sub};
    desc.meshes = {mesh};
    AnimSkin skin;
    skin.node = 0;
    // Each org vertex has a single influence, node 1 at full weight, so the square moves rigidly
    // with "Bip01". The tests rely on this to predict a vertex as its corner plus the distance the
    // root has moved.
    skin.influences.assign(4, {AnimInfluence{1, 1.0f}});
    desc.skins = {skin};
    return desc;
}

// "Bip01" moves from (0, 0, 0) to (0, 0, 2) over 1 s.
std::string WalkMotion(float startX = 0, float startZ = 0)
{
    AnimMotionPart part;
    part.part.name = "Bip01";
    // The root covers 2 m in 1 s, so the expected z in the tests is twice the motion time: 0.5 s
    // gives 1.0 and 0.4 s gives 0.8.
    part.tracks = {{'P', {KeyAt(0, startX, 0, startZ), KeyAt(1, startX, 0, startZ + 2)}}};
    AnimMotionPart hand;
    hand.part.name = "Bip01 Hand";
    // The hand's keys are relative to its parent and don't change, so it keeps its height of 1 and
    // is carried along z by "Bip01" alone.
    hand.tracks = {{'P', {KeyAt(0, startX, 1, startZ), KeyAt(1, startX, 1, startZ)}}};
    return MotionFileBytes({part, hand});
}

// Gives each test an engine scene, a camera and a log of its own, and helpers that write an asset
// file and load it back through the AnimationManager. The manager, locator, replay mode and active
// camera are program-wide state, so SetUp and TearDown have to put them back around each test.
class AnimationActorTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // Game files are read from the content folder, as once the content is mounted.
        SetPlatformFileSystemActive(1);
        // The manager's lists outlive a single test, and several tests compare exact actor and
        // motion counts, so they must start empty.
        AnimationManager::ReleaseActorsAndMotions();
        logFolder_ = UserDir() + "/log/";
        // The trace goes to a folder under the user directory, where TraceText reads it back; the
        // tests check messages through this file.
        Trace::SetLevelFromCommandLine("trace=2", logFolder_);
        view_ = std::make_unique<cubeView>();
        view_->SetViewport(0, 0, 400, 300, 0);
        cameras_.view = view_.get();
        // The active manager is a plain pointer to a member of this fixture, so TearDown must
        // clear it before the fixture is destroyed.
        CamMan::activeManager = &cameras_;
        PlaceEye(0, 0, -10);
    }

    void TearDown() override
    {
        // Actors hold links to instances and geometries of scene_, so they are released here,
        // while the scene still exists; members are destroyed only after TearDown.
        AnimationManager::ReleaseActorsAndMotions();
        CamMan::activeManager = nullptr;
        // A failed ASSERT leaves the test body early, so the replay mode is reset here too and not
        // only at the end of the test that changes it.
        ReplayManager::SetMode(0);
        // Search paths added by a test would otherwise let later tests find files by name that
        // they expect to be missing.
        GetFileLocator().Reset();
        ProgramTest::TearDown();
    }

    // The camera's eye at (x, y, z), looking along +z.
    void PlaceEye(float x, float y, float z)
    {
        // The view stores the negated eye position: an eye at z -10 gives 10 here, which puts a
        // point at z 0 ten units in front of the camera.
        view_->basePosition[0] = -x;
        view_->basePosition[1] = -y;
        view_->basePosition[2] = -z;
        view_->SetPoseOffset(0, 0, 0, 0, 0, 0);
        // The planes have to be refreshed after the position is changed, or the actors' view tests
        // would still answer for the previous eye.
        view_->Update(kViewUpdatePlanes);
    }

    std::string TraceText() const
    {
        // Reads the whole log written so far, not just the newest lines, so a search can also hit
        // a message from an earlier step of the same test. A file that can't be opened gives an
        // empty string.
        std::ifstream in(logFolder_ + "trace.txt");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    void WriteFile(const std::string& relative, const std::string& bytes)
    {
        testing_support::WriteWholeFile(std::filesystem::path(ContentDir()) / relative, bytes);
    }

    cubeInstance* MakeInstance(const char* name)
    {
        cubeInstance* instance = nullptr;
        scene_.CreateEmptyInstance(&instance, name, kInstanceMoveable);
        // The instance starts without geometry, so its radius is set by hand; the distances in the
        // view tests assume this size.
        instance->radius = 1.0f;
        return instance;
    }

    // A geometry of these points with switch distances (in, out); normals (0, 0, 7).
    cubeGeometry* AddGeometry(cubeInstance* instance, const std::vector<anim::Vec3>& points, float lodOut = 10000.0f)
    {
        auto* geometry = new cubeGeometry;
        geometry->owner = instance;
        geometry->lodOut = lodOut;
        geometry->groupCount = 1;
        geometry->groups = std::make_unique<cubeVertexGroup[]>(1);
        cubeVertexGroup& group = geometry->groups[0];
        group.vertexCount = static_cast<int32_t>(points.size());
        // The buffer is sized by the group's own vertex size, which may exceed the six floats
        // written per vertex. make_unique zeroes the array, so bytes past the normal are 0.
        group.vertices = std::make_unique<uint8_t[]>(points.size() * static_cast<size_t>(group.VertexSize()));
        for (size_t k = 0; k < points.size(); ++k) {
            // Position comes first and the normal after it, which puts the normal's z at byte 20
            // (five floats of 4 bytes). The odd value 7 makes any overwrite of the normal visible.
            const float p[6] = {points[k].x, points[k].y, points[k].z, 0.0f, 0.0f, 7.0f};
            std::memcpy(group.vertices.get() + k * static_cast<size_t>(group.VertexSize()), p, sizeof p);
        }
        // Starts out marked as current so that a test can see the flag being cleared once the
        // actor writes new vertices.
        geometry->flags |= kGeometryDeviceCurrent;
        instance->geometries.PushBack(geometry, false);
        return geometry;
    }

    // The square moved by (dx, dy, dz).
    std::vector<anim::Vec3> Square(float dx = 0, float dy = 0, float dz = 0)
    {
        std::vector<anim::Vec3> points;
        for (const auto& corner : kSquare)
            points.push_back({corner[0] + dx, corner[1] + dy, corner[2] + dz});
        return points;
    }

    AnimationActor* LoadSquare(bool rootMotion = false)
    {
        // The file is written anew on each call and then loaded by its bare name, so the load goes
        // through the manager's folder search. Each call returns a separate actor.
        WriteFile("GameData/Animations/square.fxa", ActorFileBytes(SquareActor()));
        return AnimationManager::LoadActor("square.fxa", rootMotion);
    }

    anim::Motion* LoadWalk(float startX = 0, float startZ = 0)
    {
        WriteFile("GameData/Animations/walk.fxm", WalkMotion(startX, startZ));
        return AnimationManager::LoadMotion("walk.fxm");
    }

    static anim::Vec3 VertexOf(const cubeGeometry* geometry, int n)
    {
        anim::Vec3 p;
        geometry->GetVertexPosition(n, &p.x, &p.y, &p.z);
        return p;
    }

    cubeScene scene_;
    std::unique_ptr<cubeView> view_;
    StaticCameraManager cameras_;
    std::string logFolder_;
};

void ExpectNear(const anim::Vec3& v, float x, float y, float z)
{
    // The tolerance is absolute and applies to each component. A mismatch is reported at these
    // lines, not at the caller, and the test carries on.
    EXPECT_NEAR(v.x, x, 1e-4f);
    EXPECT_NEAR(v.y, y, 1e-4f);
    EXPECT_NEAR(v.z, z, 1e-4f);
}

anim::PlayBackInfo Immediate()
{
    anim::PlayBackInfo info;
    // With no blend in, the motion has its full weight from the first update, so poses can be
    // compared with exact key values and not with a mix of the rest pose.
    info.blendInTime = 0.0f;
    info.blendOutTime = 0.0f;
    return info;
}

} // namespace

TEST_F(AnimationActorTest, LoadingTriesTheFoldersInOrderThenTheLocator)
{
    // The first folder that holds an actor file of the name wins; a file there that is
    // no actor file does not.
    AnimActorDesc one;
    one.nodes = {NodeAt("One", "")};
    AnimActorDesc two;
    two.nodes = {NodeAt("One", ""), NodeAt("Two", "One")};
    WriteFile("GameData/Animations/Objects/flag.fxa", ActorFileBytes(one));
    WriteFile("GameData/Animations/Driver/flag.fxa", ActorFileBytes(two));
    WriteFile("GameData/Animations/flag.fxa", "not an actor file");
    AnimationActor* first = AnimationManager::LoadActor("flag.fxa", false);
    ASSERT_NE(first, nullptr);
    // The two valid files differ in node count, so one node proves that the file in Objects was
    // chosen over the one in Driver, which has two.
    EXPECT_EQ(first->GetActor()->GetNumNodes(), 1);
    EXPECT_EQ(first->GetActor()->GetName(), "flag.fxa");

    // Two loads of one name are two actors.
    AnimationActor* second = AnimationManager::LoadActor("flag.fxa", false);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_NE(second->GetActor(), first->GetActor());
    EXPECT_EQ(AnimationManager::GetActorCount(), 2);

    // Every folder is tried: the pit folder, and the name as given.
    WriteFile("GameData/Animations/Pit/crew.fxa", ActorFileBytes(two));
    WriteFile("Extra/own.lma", ActorFileBytes(one));
    EXPECT_NE(AnimationManager::LoadActor("crew.fxa", false), nullptr);
    EXPECT_NE(AnimationManager::LoadActor("Extra/own.lma", false), nullptr);
    EXPECT_TRUE(AnimationManager::AnimationFileExists("crew.fxa"));

    // Then the locator's search paths.
    WriteFile("Tracks/Alpha/stand.fxa", ActorFileBytes(two));
    EXPECT_FALSE(AnimationManager::AnimationFileExists("stand.fxa"));
    // The same name is tried before and after the search path is added, which shows that the later
    // success comes from the locator and not from one of the fixed folders.
    EXPECT_EQ(AnimationManager::LoadActor("stand.fxa", false), nullptr);
    GetFileLocator().AddSearchPath((ContentDir() + "/Tracks/Alpha").c_str(), 0);
    EXPECT_TRUE(AnimationManager::AnimationFileExists("stand.fxa"));
    AnimationActor* located = AnimationManager::LoadActor("stand.fxa", false);
    ASSERT_NE(located, nullptr);
    EXPECT_EQ(located->GetActor()->GetNumNodes(), 2);

    // A missing file gives null and no trace line of ours.
    const std::string before = TraceText();
    EXPECT_EQ(AnimationManager::LoadActor("missing.fxa", false), nullptr);
    EXPECT_EQ(AnimationManager::LoadMotion("missing.fxm"), nullptr);
    EXPECT_FALSE(AnimationManager::AnimationFileExists("missing.fxa"));
    EXPECT_EQ(TraceText(), before);

    AnimationManager::ReleaseActor(first);
    // ReleaseActor takes the pointer by reference and sets it to null; other copies of the pointer
    // are not changed.
    EXPECT_EQ(first, nullptr);
    // Five loads succeeded (flag twice, crew, own and stand) and one actor was released, which
    // leaves 4. The failed loads add nothing to the count.
    EXPECT_EQ(AnimationManager::GetActorCount(), 4);
}

TEST_F(AnimationActorTest, NamesThatLeaveTheGameFoldersAreRefused)
{
    WriteFile("GameData/Animations/ok.fxa", ActorFileBytes(SquareActor()));
    const std::string outside = root_.string() + "/outside.fxa";
    // A valid actor file really exists outside the content folder, so a null result for a path
    // that reaches it can't be explained by a missing or unreadable file.
    testing_support::WriteWholeFile(outside, ActorFileBytes(SquareActor()));
    // The names cover a climb at the start, a climb after entering a folder, an absolute path, a
    // drive letter and a leading backslash.
    for (const std::string& name : {std::string("../outside.fxa"), std::string("GameData/../../outside.fxa"), outside,
                                    std::string("C:\\outside.fxa"), std::string("\\outside.fxa")}) {
        EXPECT_EQ(AnimationManager::LoadActor(name.c_str(), false), nullptr) << name;
        EXPECT_EQ(AnimationManager::LoadMotion(name.c_str()), nullptr) << name;
        EXPECT_FALSE(AnimationManager::AnimationFileExists(name.c_str())) << name;
        EXPECT_NE(TraceText().find("Animation file name " + name + " refused"), std::string::npos) << name;
    }
    // An ordinary name still loads after the refusals, so refusing a name leaves no lasting effect
    // on the manager.
    EXPECT_NE(AnimationManager::LoadActor("ok.fxa", false), nullptr);
    EXPECT_EQ(AnimationManager::LoadActor(nullptr, false), nullptr);
}

TEST_F(AnimationActorTest, MotionsLoadAndReleaseWhilePlaying)
{
    AnimationActor* actor = LoadSquare();
    anim::Motion* walk = LoadWalk();
    ASSERT_NE(walk, nullptr);
    anim::Motion* again = AnimationManager::LoadMotion("walk.fxm");
    EXPECT_NE(again, walk);
    EXPECT_EQ(AnimationManager::GetMotionCount(), 2);
    const anim::PlayBackInfo info = Immediate();
    anim::MotionInstance* playing = actor->PlayMotion(walk, &info);
    EXPECT_TRUE(actor->IsMotionPlaying(playing));
    // Releasing a motion that plays stops it on the actors first.
    AnimationManager::ReleaseMotion(walk);
    EXPECT_EQ(walk, nullptr);
    // The second load of the same file is a motion of its own, so it stays in the list when the
    // first is released.
    EXPECT_EQ(AnimationManager::GetMotionCount(), 1);
    EXPECT_FALSE(actor->IsMotionPlaying(playing));
    // A forced update would reach the released motion if an instance of it were still left in the
    // actor's motion system.
    actor->Update(0.1f, true);
}

TEST_F(AnimationActorTest, TranslatedMeshLinksAndShowsTheAnimatedVertices)
{
    AnimationActor* actor = LoadSquare();
    ASSERT_NE(actor, nullptr);
    cubeInstance* instance = MakeInstance("SQUARE");
    // The engine mesh is the actor's moved by (1, 0, 0), its corners in another order.
    std::vector<anim::Vec3> moved = Square(1, 0, 0);
    std::swap(moved[0], moved[3]);
    cubeGeometry* geometry = AddGeometry(instance, moved);
    ASSERT_TRUE(actor->ConnectToInstance(instance));
    ASSERT_EQ(actor->GetLinks().size(), 1u);
    // Engine vertex 0 lies at (2, 1, 0) after the swap; less the offset (1, 0, 0) that is (1, 1,
    // 0), the actor's corner 3. Corners 1 and 2 keep their places, and vertex 3 maps back to
    // corner 0.
    EXPECT_EQ(actor->GetLinks()[0]->vertexMaps[0], (std::vector<int32_t>{3, 1, 2, 0}));

    anim::Motion* walk = LoadWalk();
    const anim::PlayBackInfo info = Immediate();
    actor->PlayMotion(walk, &info);
    actor->Update(0.5f, false);
    // The actor's positions, the square 1 m along z; the offset is not added back.
    for (int v = 0; v < 4; ++v) {
        const int a = actor->GetLinks()[0]->vertexMaps[0][static_cast<size_t>(v)];
        // Engine vertex 0 is therefore expected at (1, 1, 1), not at (2, 1, 1): the animated
        // position replaces the engine's position outright.
        ExpectNear(VertexOf(geometry, v), kSquare[a][0], kSquare[a][1], kSquare[a][2] + 1.0f);
    }
    // The device copy is stale; the normals are left alone.
    EXPECT_EQ(geometry->flags & kGeometryDeviceCurrent, 0u);
    const uint8_t* vertex = geometry->GetVertex(2, kVertexFormatOwn);
    EXPECT_FLOAT_EQ(VertexFloat(vertex, 20), 7.0f);
}

TEST_F(AnimationActorTest, MeshesThatDoNotMatchFailToLink)
{
    struct Case {
        const char* what;
        std::vector<anim::Vec3> points;
        bool links;
        const char* traced;
    };
    std::vector<anim::Vec3> larger = Square();
    // Only one corner moves, so the bounding box becomes 1.01 wide against the actor's 1.0, and
    // that is enough for the link to be refused.
    larger[3].x += 0.01f; // one centimetre wider on x
    std::vector<anim::Vec3> stray = Square(0, 0, 5);
    // The box stays the same size, so the link is made. The squared distance to corner 2 is 0.16 +
    // 0.2025 = 0.3625, against 0.4625 to corner 0, the next nearest.
    stray.push_back({0.4f, 0.55f, 5.0f}); // inside the box, at no corner; nearest to (0, 1)
    const Case cases[] = {
        {"one centimetre larger on x", larger, false, "YMK and EFX meshes diff too much."},
        {"a vertex between the corners", stray, true, nullptr},
    };
    for (const Case& c : cases) {
        AnimationActor* actor = LoadSquare();
        cubeInstance* instance = MakeInstance("SQUARE");
        AddGeometry(instance, c.points);
        EXPECT_EQ(actor->ConnectToInstance(instance), c.links) << c.what;
        if (c.traced) {
            EXPECT_NE(TraceText().find(c.traced), std::string::npos) << c.what;
        }
        if (c.links) {
            EXPECT_EQ(actor->GetLinks()[0]->vertexMaps[0].back(), 2) << "the nearest corner, (0, 1, 0)";
        }
    }

    // Two nodes with meshes, or none.
    AnimActorDesc twoMeshes = SquareActor();
    AnimMesh other = twoMeshes.meshes[0];
    // The copy goes on "Bip01 Hand", so two different nodes carry a mesh, which is not the same as
    // one node with several levels.
    other.node = 2;
    twoMeshes.meshes.push_back(other);
    AnimActorDesc noMesh = SquareActor();
    noMesh.meshes.clear();
    // The skin belongs to the mesh of node 0 and has to go along with it.
    noMesh.skins.clear();
    struct FileCase {
        AnimActorDesc desc;
        const char* traced;
    };
    for (const FileCase& c : {FileCase{twoMeshes, "Multiple skinned meshes in same actor file."},
                              FileCase{noMesh, "No skinned mesh found in actor file."}}) {
        WriteFile("GameData/Animations/odd.fxa", ActorFileBytes(c.desc));
        AnimationActor* actor = AnimationManager::LoadActor("odd.fxa", false);
        // Both files load without trouble; a wrong number of meshes only shows when the actor is
        // connected to an instance.
        ASSERT_NE(actor, nullptr);
        cubeInstance* instance = MakeInstance("ODD");
        AddGeometry(instance, Square());
        EXPECT_FALSE(actor->ConnectToInstance(instance)) << c.traced;
        EXPECT_TRUE(actor->GetLinks().empty());
        EXPECT_NE(TraceText().find(c.traced), std::string::npos);
    }
}

TEST_F(AnimationActorTest, LevelsLinkNearestFirstAndExtraActorLevelsWarn)
{
    AnimationActor* actor = LoadSquare();
    cubeInstance* instance = MakeInstance("STAND");
    // The distances are added out of order on purpose, so the order 10, 20, 30 found in the links
    // must come from sorting by lodOut.
    for (float distance : {30.0f, 10.0f, 20.0f}) {
        AddGeometry(instance, Square(), distance);
        AddGeometry(instance, Square(), distance); // a second geometry of the same level
    }
    ASSERT_TRUE(actor->ConnectToInstance(instance));
    // Six geometries give three links because those with an equal switch distance share one. The
    // actor has a single mesh level, yet every engine level is linked.
    ASSERT_EQ(actor->GetLinks().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(actor->GetLinks()[i]->geometries[0]->lodOut, 10.0f * static_cast<float>(i + 1));
        EXPECT_EQ(actor->GetLinks()[i]->geometries.size(), 2u);
    }

    // An actor of two levels on an instance of one.
    AnimationActor* twoLevels = LoadSquare();
    anim::Node* body = twoLevels->GetActor()->GetNode(0);
    auto copy = std::make_unique<anim::Mesh>();
    copy->positions = body->GetMesh(0)->positions;
    copy->orgVertices = body->GetMesh(0)->orgVertices;
    // The second level is built by hand from the first; its deformed array needs one entry for
    // each position, so it starts as a copy of them.
    copy->deformed = copy->positions;
    body->SetMesh(1, std::move(copy));
    cubeInstance* single = MakeInstance("SINGLE");
    AddGeometry(single, Square());
    // The surplus actor level brings only a warning: the connection succeeds with the one level
    // that both sides have.
    ASSERT_TRUE(twoLevels->ConnectToInstance(single));
    EXPECT_EQ(twoLevels->GetLinks().size(), 1u);
    EXPECT_NE(TraceText().find("Animation actor have 2 LOD levels, but instance SINGLE only have 1"), std::string::npos);
}

TEST_F(AnimationActorTest, OutOfViewActorsDoNotMove)
{
    AnimationActor* actor = LoadSquare();
    cubeInstance* instance = MakeInstance("SQUARE");
    AddGeometry(instance, Square());
    ASSERT_TRUE(actor->ConnectToInstance(instance));
    anim::Motion* walk = LoadWalk();
    const anim::PlayBackInfo info = Immediate();
    anim::MotionInstance* playing = actor->PlayMotion(walk, &info);
    struct Case {
        float eyeZ;
        bool moves;
    };
    // The first two eyes look at the square from either side of the distance limit. The third is
    // as near as the second, but looks along +z from z 79, so the square is behind it.
    for (const Case& c : {Case{-81.0f, false}, Case{-79.0f, true}, Case{79.0f, false}}) {
        PlaceEye(0, 0, c.eyeZ);
        // Set back to 0 so that each case is judged alone: the time reads 0.25 if the actor moved
        // and 0 if it did not.
        playing->SetCurrentTime(0.0f);
        actor->Update(0.25f, false);
        EXPECT_FLOAT_EQ(playing->GetCurrentTime(), c.moves ? 0.25f : 0.0f) << "eye at z " << c.eyeZ;
    }
    // Always updating, the motion runs out of view too, but the vertices stay.
    PlaceEye(0, 0, -200);
    cubeGeometry* geometry = instance->geometries.GetAt(0);
    actor->SetAlwaysUpdate(true); // a forced update at once, vertices and all
    // The position and the time are read after SetAlwaysUpdate, because its forced update writes
    // the vertices; values taken earlier could not be compared with those below.
    const anim::Vec3 before = VertexOf(geometry, 3);
    const float at = playing->GetCurrentTime();
    actor->Update(0.25f, false);
    EXPECT_FLOAT_EQ(playing->GetCurrentTime(), at + 0.25f);
    ExpectNear(VertexOf(geometry, 3), before.x, before.y, before.z);
    // Update disabled (a hidden object): only always-update or force moves it.
    actor->SetAlwaysUpdate(false);
    actor->updateEnabled = 0;
    PlaceEye(0, 0, -10);
    actor->Update(0.25f, false);
    // The square is in view again at z -10, so the unchanged time is due to updateEnabled alone.
    EXPECT_FLOAT_EQ(playing->GetCurrentTime(), at + 0.25f);
    actor->Update(0.25f, true);
    EXPECT_FLOAT_EQ(playing->GetCurrentTime(), at + 0.5f);
}

TEST_F(AnimationActorTest, AnActorOutOfViewMovesOnButItsMeshIsBentOnlyForALinkInView)
{
    AnimationActor* actor = LoadSquare();
    cubeInstance* instance = MakeInstance("SQUARE");
    cubeGeometry* geometry = AddGeometry(instance, Square());
    ASSERT_TRUE(actor->ConnectToInstance(instance));
    anim::Motion* walk = LoadWalk();
    const anim::PlayBackInfo info = Immediate();
    anim::MotionInstance* playing = actor->PlayMotion(walk, &info);
    PlaceEye(0, 0, -200);
    actor->SetAlwaysUpdate(true);
    const anim::Actor& skeleton = *actor->GetActor();
    // Taken after SetAlwaysUpdate, whose forced update bends the mesh as well; a count read before
    // it would be too low.
    const uint64_t bent = skeleton.GetDeformCount();
    for (int frame = 0; frame < 3; ++frame)
        actor->Update(0.1f, false);
    EXPECT_EQ(skeleton.GetDeformCount(), bent);
    // Three steps of 0.1 s add up to 0.3 although nothing was bent: the motion's time and the mesh
    // deformation are decided separately.
    EXPECT_NEAR(playing->GetCurrentTime(), 0.3f, 1e-6f);

    // Seen again: bent once, to the pose the motion has reached by now.
    PlaceEye(0, 0, -10);
    actor->Update(0.1f, false);
    // One bend is enough after several skipped frames, because the mesh is computed from the
    // current pose and not step by step from the frames before.
    EXPECT_EQ(skeleton.GetDeformCount(), bent + 1);
    // The time is now 0.4 s, so the root is at z 0.8 and corner 3 goes from (1, 1, 0) to (1, 1,
    // 0.8).
    ExpectNear(VertexOf(geometry, 3), 1.0f, 1.0f, 0.8f);
    // The actor's own copy is that pose too.
    const anim::Mesh* mesh = skeleton.GetNode(0)->GetMesh(0);
    ExpectNear(mesh->deformed[3], 1.0f, 1.0f, 0.8f);
}

TEST_F(AnimationActorTest, AttachedInstancesFollowTheirNodesWhileInView)
{
    AnimationActor* actor = LoadSquare();
    cubeInstance* tool = MakeInstance("TOOL");
    EXPECT_FALSE(actor->AttachToNode(tool, "Bip01 Foot"));
    EXPECT_NE(TraceText().find("Node named Bip01 Foot not found in actor."), std::string::npos);
    EXPECT_TRUE(actor->attachedInstances.empty());
    // While a session runs the message stays out of the log.
    gGame.SetState(kStateRunning);
    EXPECT_FALSE(actor->AttachToNode(tool, "Bip01 Knee"));
    // The game state is global, so it is put back before the next ASSERT, which could leave the
    // test early.
    gGame.SetState(0);
    EXPECT_EQ(TraceText().find("Bip01 Knee"), std::string::npos);
    // The name differs from the node's "Bip01 Hand" only in case, and the node is still found.
    ASSERT_TRUE(actor->AttachToNode(tool, "BIP01 HAND"));
    anim::Motion* walk = LoadWalk();
    const anim::PlayBackInfo info = Immediate();
    anim::MotionInstance* playing = actor->PlayMotion(walk, &info);

    actor->Update(0.5f, false);
    EXPECT_TRUE(tool->flags & kInstanceTransformDirty);
    // Elements 13 and 14 are the y and z of the translation. The hand sits 1 above the root, and
    // the root is at z 1 after 0.5 s, so both are 1.
    EXPECT_FLOAT_EQ(tool->local.matrix[13], 1.0f);
    EXPECT_FLOAT_EQ(tool->local.matrix[14], 1.0f);

    // Hidden (or not rendered) it is out of view at any distance; flag 8 is in view at
    // any distance.
    struct Case {
        uint32_t flags;
        float eyeZ;
        bool moves;
    };
    for (const Case& c : {Case{kInstanceNotRendered, -5.0f, false}, Case{kInstanceExcluded, -5.0f, false},
                          Case{kInstanceNoCulling, -500.0f, true}, Case{0, -500.0f, false}}) {
        // The three flags are cleared before the case's own is set, so no case inherits a flag
        // from the one before; the instance's other flags are kept.
        tool->flags = (tool->flags & ~(kInstanceNotRendered | kInstanceExcluded | kInstanceNoCulling)) | c.flags;
        PlaceEye(0, 0, c.eyeZ);
        playing->SetCurrentTime(0.0f);
        actor->Update(0.25f, false);
        EXPECT_FLOAT_EQ(playing->GetCurrentTime(), c.moves ? 0.25f : 0.0f) << std::hex << c.flags;
    }
}

TEST_F(AnimationActorTest, RootMotionMovesTheInstanceAndStopsInReplays)
{
    AnimationActor* actor = LoadSquare(true);
    cubeInstance* instance = MakeInstance("WALKER");
    AddGeometry(instance, Square());
    ASSERT_TRUE(actor->ConnectToInstance(instance));
    ASSERT_EQ(actor->attachedInstances.size(), 1u) << "the instance follows the actor";
    anim::Motion* walk = LoadWalk();
    anim::PlayBackInfo info = Immediate();
    // Root motion is asked for twice, when the actor is loaded and again for this playback.
    info.rootMotion = true;
    anim::MotionInstance* playing = actor->PlayMotion(walk, &info);
    actor->Update(0.5f, false);
    EXPECT_FLOAT_EQ(instance->local.matrix[14], 1.0f);
    // The vertices stay where they are within the instance.
    ExpectNear(VertexOf(instance->geometries.GetAt(0), 3), 1, 1, 0);

    ReplayManager::SetMode(2);
    actor->Update(0.25f, false);
    // The update in replay mode is skipped as a whole: neither the motion's time nor the
    // instance's matrix advances.
    EXPECT_FLOAT_EQ(playing->GetCurrentTime(), 0.5f);
    EXPECT_FLOAT_EQ(instance->local.matrix[14], 1.0f);
    ReplayManager::SetMode(0);
    actor->Update(0.25f, false);
    EXPECT_FLOAT_EQ(playing->GetCurrentTime(), 0.75f);
    // Motion time 0.75 s gives z 1.5. The 0.25 s passed during the replay is not made up
    // afterwards.
    EXPECT_FLOAT_EQ(instance->local.matrix[14], 1.5f);
}

TEST_F(AnimationActorTest, StopMotionLeavesAnEndedMotionAlone)
{
    AnimationActor* actor = LoadSquare();
    anim::Motion* walk = LoadWalk();
    EXPECT_FALSE(actor->IsMotionPlaying(nullptr));
    anim::PlayBackInfo once = Immediate();
    once.numLoops = 1;
    anim::MotionInstance* ended = actor->PlayMotion(walk, &once);
    // The motion lasts 1 s and may loop once, so a step of 1.5 s runs past its end.
    actor->Update(1.5f, true);
    EXPECT_FALSE(actor->IsMotionPlaying(ended));
    // Another motion plays (mixed, so it did not stop the first).
    anim::PlayBackInfo mixed = Immediate();
    mixed.mix = true;
    // Started on the motion system directly and not through the actor, so the actor's current
    // motion is still the ended one.
    anim::MotionInstance* other = actor->GetActor()->GetMotionSystem().PlayMotion(walk, &mixed);
    // StopMotion acts on the actor's current motion only. As that one no longer plays, the call
    // does nothing and does not clear the pointer either.
    actor->StopMotion(0.0f);
    EXPECT_EQ(actor->GetCurrentMotion(), ended) << "the stale value stays";
    EXPECT_TRUE(actor->IsMotionPlaying(other));

    anim::MotionInstance* current = actor->PlayMotion(walk, &mixed);
    actor->StopMotion(0.3f);
    // The actor forgets its current motion at once, while the instance itself lives on to fade out
    // over 0.3 s.
    EXPECT_EQ(actor->GetCurrentMotion(), nullptr);
    EXPECT_TRUE(current->IsStopping());
    EXPECT_FALSE(other->IsStopping());
}

TEST_F(AnimationActorTest, CenteringOnTheRootAndItsDisplacement)
{
    AnimationActor* actor = LoadSquare();
    // Without a "Bip01" part nothing changes.
    AnimMotionPart hand;
    hand.part.name = "Bip01 Hand";
    hand.tracks = {{'P', {KeyAt(0, 2, 1, 3), KeyAt(1, 4, 1, 3)}}};
    WriteFile("GameData/Animations/wave.fxm", MotionFileBytes({hand}));
    anim::Motion* wave = AnimationManager::LoadMotion("wave.fxm");
    ASSERT_NE(wave, nullptr);
    actor->CenterMotionOnRoot(wave);
    ExpectNear(wave->GetPart(0)->positionKeys[1].value, 4, 1, 3);
    // The hand itself moves 2 along x, but displacement is measured on the root's part; without
    // one the result is zero.
    ExpectNear(actor->GetRootDisplacement(wave), 0, 0, 0);

    // The root starts at (2, 1, 3) (a lower-case part name counts): every part named
    // after a node moves by (-2, 0, -3); a part of no node stays.
    AnimMotionPart root;
    root.part.name = "bip01";
    root.tracks = {{'P', {KeyAt(0, 2, 1, 3), KeyAt(1, 2, 1.5f, 7)}}};
    AnimMotionPart exact = root;
    exact.part.name = "Bip01";
    AnimMotionPart stranger;
    stranger.part.name = "Tail";
    stranger.tracks = {{'P', {KeyAt(0, 5, 5, 5)}}};
    // The order given here sets the part indices checked below: 0 is "bip01", 1 is "Bip01", 2 is
    // the hand and 3 is the stranger.
    WriteFile("GameData/Animations/walk2.fxm", MotionFileBytes({root, exact, hand, stranger}));
    anim::Motion* walk = AnimationManager::LoadMotion("walk2.fxm");
    ASSERT_NE(walk, nullptr);
    // The displacement is the last root key less the first: (2, 1.5, 7) - (2, 1, 3) = (0, 0.5, 4).
    // Height counts here, although centering leaves it alone.
    ExpectNear(actor->GetRootDisplacement(walk), 0, 0.5f, 4);
    actor->CenterMotionOnRoot(walk);
    ExpectNear(walk->GetPart(0)->positionKeys[0].value, 2, 1, 3); // no node is named "bip01"
    ExpectNear(walk->GetPart(1)->positionKeys[0].value, 0, 1, 0);
    ExpectNear(walk->GetPart(1)->positionKeys[1].value, 0, 1.5f, 4);
    // The hand's second key (4, 1, 3) is shifted by the root's start, not by its own: 4 - 2 = 2
    // and 3 - 3 = 0, with y unchanged.
    ExpectNear(walk->GetPart(2)->positionKeys[1].value, 2, 1, 0);
    ExpectNear(walk->GetPart(3)->positionKeys[0].value, 5, 5, 5);
}
