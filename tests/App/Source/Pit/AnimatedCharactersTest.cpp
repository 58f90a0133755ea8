// The trackside characters: the state machine and animated states, the objects' placement
// on the ground and towards the track, the list files that place them, the animation
// manager's session life cycle, and the flag marshal, pit marshal and spectator. A small
// figure (a "Bip01" root carrying a skinned square) is written with the asset writer, with
// its mesh as a YMK file whose flag material has seven texture frames.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Menu/options.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/trackeffects.h"
#include "App/Source/Presentation/cameramanagers.h"
#include "App/Source/Pit/animationactor.h"
#include "App/Source/Pit/animationloader.h"
#include "App/Source/Pit/animationobject.h"
#include "App/Source/Pit/flagmarshal.h"
#include "App/Source/Pit/pitaction.h"
#include "App/Source/Pit/pitmarshal.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Pit/crowdmember.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/stateman.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/hattree.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/SceneTestSupport.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFileLocator.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeView.h"
#include "Framework/Random.h"
#include "Framework/SmartFile.h"
#include "Framework/Trace.h"
#include "Framework/Vfs.h"
#include "Net/netcomm.h"
#include "Platform/Animation/Actor.h"
#include "Platform/Animation/Motion.h"
#include "assetwriter/AnimWriter.h"
#include "assetwriter/HatWriter.h"
#include "assetwriter/WaypointWriter.h"
#include "assetwriter/YmkWriter.h"
#include "support/ProgramState.h"
#include "support/RecordingDevice.h"
#include "support/SimpleCar.h"
#include "support/TestFiles.h"

using namespace tarn;
using namespace assetwriter;
namespace anim = plat::anim;

namespace {

// Builds a small animated figure on disk, loads it through the animation manager or a list file,
// and checks how the resulting objects stand, animate and react. The fixture starts the engine,
// makes the track scene and a camera, and writes the figure's files; tests then add ground or
// waypoints, which have to be there before a character that places itself by them is created.
// Objects made by the manager live until Post, and much of the state is global (random source,
// player file, net mode, active camera), so tests put back what would disturb later steps. State
// changes asked for by a flag or a car show after the next update.
constexpr float kPi = 3.14159265f;
// The figure's mesh reaches this far below its origin.
constexpr float kMeshBottom = -0.2f;
// The order matters: idle first, then the wave for a marshal on the left, then the one for the
// right. The files are written in lower case and the names compared here are upper case, so
// loading has to fold the case.
const std::vector<std::string> kMarshalMotions = {"IDLE.FXM", "WAVEL.FXM", "WAVER.FXM"};
const std::vector<std::string> kCrowdMotions = {"IDLE.FXM", "REACT.FXM"};

// The angle a - b brought into (-pi, pi].
float AngleBetween(float a, float b)
{
    // fmod keeps the sign and leaves less than a full turn either way, so one correction is
    // enough. For a = 3 and b = -3 the difference 6 becomes 6 - 6.283 = -0.283. Yaws a whole turn
    // apart thus compare as equal.
    float d = std::fmod(a - b, 2.0f * kPi);
    if (d > kPi)
        d -= 2.0f * kPi;
    if (d <= -kPi)
        d += 2.0f * kPi;
    return d;
}

// A unit square standing in the x-y plane, its foot at kMeshBottom.
std::vector<std::array<float, 3>> SquarePoints()
{
    // Bottom edge first, then top, left before right: the y values are -0.2 and 0.8. The index
    // list in FigureActor relies on this order.
    return {{0, kMeshBottom, 0}, {1, kMeshBottom, 0}, {0, 1 + kMeshBottom, 0}, {1, 1 + kMeshBottom, 0}};
}

// "Body" carries the square, skinned whole to "Bip01", which stands at rootX along x.
std::string FigureActor(float rootX)
{
    // Nodes are referred to by their position in this list: the mesh and the skin use 0 for
    // "Body", the influences use 1 for "Bip01". Swapping the two nodes would break both links.
    AnimActorDesc desc;
    desc.nodes = {NodeAt("Body", ""), NodeAt("Bip01", "", rootX, 0, 0)};
    AnimMesh mesh;
    mesh.node = 0;
    mesh.orgVertexCount = 4;
    AnimSubMesh sub;
    const auto points = SquarePoints();
    for (int i = 0; i < 4; ++i) {
        AnimVertex v;
        std::memcpy(v.position, points[static_cast<size_t>(i)].data(), sizeof v.position);
        // Each vertex is its own original vertex, which is why orgVertexCount and the number of
        // influence lists are both 4.
        v.org = i;
        sub.vertices.push_back(v);
    }
    // Two triangles that share the diagonal from point 1 to point 2.
    sub.indices = {0, 1, 2, 2, 1, 3};
    mesh.subMeshes = {sub};
    desc.meshes = {mesh};
    AnimSkin skin;
    skin.node = 0;
    // One influence of full weight for each of the four vertices, so the square follows the root
    // rigidly.
    skin.influences.assign(4, {AnimInfluence{1, 1.0f}});
    desc.skins = {skin};
    return ActorFileBytes(desc);
}

// A motion of the given length that keeps "Bip01" where it is.
std::string StillMotion(float length, float rootX)
{
    // The part finds its node by name, so it has to match the actor's. Two equal position keys
    // move nothing, and the second one's time gives the motion its length. rootX has to be the
    // actor's own, or playing the motion would shift the root.
    AnimMotionPart part;
    part.part.name = "Bip01";
    part.tracks = {{'P', {KeyAt(0, rootX, 0, 0), KeyAt(length, rootX, 0, 0)}}};
    return MotionFileBytes({part});
}

// The figure's mesh, its material a flag with seven texture frames.
std::string FigureMesh()
{
    YmkMesh mesh = scene_testing::PointsMesh("FIGURE", SquarePoints(), "FLAG");
    MatStageDesc& stage = mesh.materials[0].stages[0];
    // The count matches the seven entries of the frame list and the seven pictures WriteFigure
    // puts beside the mesh. With manual animation the frame stays where code sets it, which lets
    // FrameOf read back a marshal's choice.
    stage.frameCount = 7;
    stage.frameList = {0, 1, 2, 3, 4, 5, 6};
    stage.animationType = kAnimationManual;
    return YmkBytes(mesh);
}

// A state that notes what happens to it.
struct NotingState : State {
    // Keeps a reference to the log, so the log has to outlive the state; the tests declare it
    // first.
    explicit NotingState(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
    void Enter(State* previous) override
    {
        log_.push_back("enter " + name_ + " from " + NameOf(previous));
    }
    void Exit(State* next) override { log_.push_back("exit " + name_ + " to " + NameOf(next)); }
    static std::string NameOf(State* state)
    {
        // A null state and one of another class both come out as "null", because the cast gives
        // null for either.
        auto* noting = dynamic_cast<NotingState*>(state);
        return noting ? noting->name_ : "null";
    }
    std::string name_;
    std::vector<std::string>& log_;
};

// Shared ground for the character tests: SetUp leaves an engine, a track scene, a seeded random
// source, the figure's files and an active camera, and TearDown takes the global pointers back.
// Ground and waypoints are left to the tests, since several check what happens without them.
class CharacterTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        SetPlatformFileSystemActive(1);
        logFolder_ = UserDir() + "/log/";
        // Tracing goes to a folder of this test's own before anything is loaded, so that TraceText
        // can find the messages of failed loads.
        Trace::SetLevelFromCommandLine("trace=2", logFolder_);
        ASSERT_NE(testing_support::RecordingDevice::StartEngine(), nullptr);
        ASSERT_EQ(cubeEngine::CreateScene(&scene_, 0), 0);
        gVidMan.SetTrackScene(scene_);
        cubeEngine::AddSearchPath(ContentDir().c_str(), 0);
        // A fixed seed makes the yaws and thresholds drawn by the characters the same on each run.
        // It has to come before the first character is made.
        gRandomSource.InitFromSeed(7);
        WriteFigure(0.0f);
        // A camera 10 m behind the origin looking along +z: figures near the origin are
        // in view.
        view_ = std::make_unique<cubeView>();
        view_->SetViewport(0, 0, 400, 300, 0);
        view_->basePosition[2] = 10.0f;
        view_->SetPoseOffset(0, 0, 0, 0, 0, 0);
        // The planes are worked out from the viewport and pose, so this comes after both are set.
        view_->Update(kViewUpdatePlanes);
        cameras_.view = view_.get();
        // A global pointer to a member of the fixture: TearDown has to clear it before the fixture
        // is destroyed.
        CamMan::activeManager = &cameras_;
    }

    void TearDown() override
    {
        // The characters go first, while the scene their instances belong to and the engine are
        // still there; the base class's TearDown comes last.
        AnimationManager::Post();
        CamMan::activeManager = nullptr;
        gVidMan.SetTrackScene(nullptr);
        ProgramTest::TearDown();
    }

    // Actor and motions get the same rootX, so the root stands still while any of them plays.
    // Called again before a figure is created, it replaces the files with a figure whose root
    // stands elsewhere. The motions differ in length: 2, 1, 1.5 and 0.8 seconds.
    void WriteFigure(float rootX)
    {
        const std::string folder = "GameData/Animations/Objects/";
        WriteContentFile(folder + "fig.fxa", FigureActor(rootX));
        WriteContentFile(folder + "fig.ymk", FigureMesh());
        // The flag's seven pictures, shown one at a time as the game picks them.
        for (int frame = 0; frame < 7; ++frame)
            WriteContentFile(folder + "rock0" + std::to_string(frame) + ".dds", "image");
        WriteContentFile(folder + "idle.fxm", StillMotion(2.0f, rootX));
        WriteContentFile(folder + "wavel.fxm", StillMotion(1.0f, rootX));
        WriteContentFile(folder + "waver.fxm", StillMotion(1.5f, rootX));
        WriteContentFile(folder + "react.fxm", StillMotion(0.8f, rootX));
    }

    // Reads the file afresh on each call, so a test can look for a message right after the step
    // that should write it. A file that cannot be opened gives an empty text.
    std::string TraceText() const
    {
        std::ifstream in(logFolder_ + "trace.txt");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The figure's instance in the track scene, at a place.
    cubeInstance* FigureInstance(const char* name, const Vec3& at = Vec3())
    {
        // The folder is on the search path just for this load, so that "fig.ymk" is found by its
        // bare name. It is taken off again because tests compare the search paths before and after
        // a list is loaded.
        cubeEngine::AddSearchPath(AnimationLoader::kObjectFolder, 0);
        cubeInstance* instance = nullptr;
        const int result = scene_->CreateInstance(&instance, name, "fig.ymk", kInstanceMoveable);
        cubeEngine::RemoveSearchPath(AnimationLoader::kObjectFolder, 0);
        EXPECT_EQ(result, 0) << cubeErrorTrack::GetText();
        if (instance)
            instance->SetPosition(at.x, at.y, at.z);
        return instance;
    }

    // Gives null both when the manager makes nothing and when it makes an object of another class.
    // The object belongs to the manager: AnimationManager::Post ends its life, and pointers kept
    // across that call are dead. An empty type name makes a plain AnimationObject.
    template <typename Object = AnimationObject>
    Object* Create(const char* type, const Vec3& at = Vec3(), const std::vector<std::string>& motions = kMarshalMotions)
    {
        return dynamic_cast<Object*>(AnimationManager::CreateObject(type, "fig.fxa", FigureInstance(type, at), motions));
    }

    // Flat ground at a height over +-200 m.
    void LoadGround(double height, double slopeX = 0.0)
    {
        // The half size of 200 m bounds the ground: a point at x = 500 lies off it. A slope of 0.1
        // adds 0.1 m of height per metre along x.
        WriteContentFile("ground.hat", testing_support::PlaneHatBytes(200.0, slopeX, 0.0, height));
        TerrainMaterial grass;
        grass.namePrefixes = "GRASS";
        SpecialFX::materials = {grass};
        HatTree::FillDirections();
        ASSERT_TRUE(HatTree::LoadFile((ContentDir() + "/ground.hat").c_str()));
        HatTree::BuildTopGrid();
    }

    // A racing-line straight through the origin heading along direction, its side vector
    // to the right, as the waypoint file gives it.
    void LayStraight(const Vec3& direction, int pathId = 0, bool stuckAtStart = false)
    {
        // Normalised, so the caller may pass any length but zero. The five waypoints then lie at
        // -40, -20, 0, 20 and 40 m along the direction, with lap distances 0 to 80, so the origin
        // is at 40.
        const Vec3 d = direction * (1.0f / direction.Length());
        Waypoint* w = AIDatabase::AllocateWaypoints(5);
        for (int i = 0; i < 5; ++i) {
            w[i].position = d * (20.0f * static_cast<float>(i - 2));
            // For a heading of +x this gives (0, 0, 1): positive z is the right of the track and
            // negative z the left, which the marshal tests depend on.
            w[i].perpendicular = Vec3(-d.z, 0.0f, d.x);
            w[i].pathId = pathId;
            w[i].lapDistance = 20.0f * static_cast<float>(i);
            w[i].linePoint = w[i].position;
            w[i].leftWidth = w[i].rightWidth = 12.0f;
            w[i].leftDrivableWidth = w[i].rightDrivableWidth = 12.0f;
            w[i].next = i < 4 ? &w[i + 1] : nullptr;
            w[i].previous = i > 0 ? &w[i - 1] : nullptr;
        }
        // Links, widths and lap distances stay as they are and only the places collapse, so a
        // waypoint is still found but the step to its neighbour has no length.
        if (stuckAtStart)
            for (int i = 0; i < 5; ++i)
                w[i].position = w[i].linePoint = Vec3();
    }

    static int FrameOf(const AnimationObject& object)
    {
        // The figure has one mesh with one material, so the first group of the first geometry is
        // the flag.
        return object.GetInstance()->geometries.GetAt(0)->groups[0].animationFrame;
    }

    void WriteList(const std::string& name, const std::string& text) { WriteContentFile(name, text); }

    cubeScene* scene_ = nullptr;
    std::string logFolder_;
    std::unique_ptr<cubeView> view_;
    StaticCameraManager cameras_;
};

// ---- State machine and animated states ----

TEST_F(CharacterTest, SettingAStateExitsTheOldOneThenEntersTheNewOne)
{
    std::vector<std::string> log;
    NotingState a("a", log);
    NotingState b("b", log);
    StateMachine machine;
    machine.SetState(&a);
    machine.SetState(&b);
    // Setting the current state again is not skipped: it is left and entered once more. Code that
    // wants a motion to run on must therefore not set the same state again.
    machine.SetState(&b);
    EXPECT_EQ(log, (std::vector<std::string>{"enter a from null", "exit a to b", "enter b from a", "exit b to b",
                                             "enter b from b"}));
    EXPECT_EQ(machine.GetState(), &b);
}

TEST_F(CharacterTest, AnAnimatedStateFadesTheOldMotionOutAndLeavesItWhenItsOwnDidNotLoad)
{
    AnimationObject* figure = Create("", Vec3());
    ASSERT_NE(figure, nullptr);
    AnimationActor* actor = figure->GetActor();
    AnimatedState idle;
    ASSERT_TRUE(idle.SetMotion(actor, "idle.fxm", false));
    AnimatedState broken;
    // A failed load returns false and leaves the state without a motion, which is what entering it
    // below relies on.
    EXPECT_FALSE(broken.SetMotion(actor, "missing.fxm", false));
    EXPECT_NE(TraceText().find("Failed to load missing.fxm"), std::string::npos);
    AnimatedState wave;
    ASSERT_TRUE(wave.SetMotion(actor, "wavel.fxm", false));

    idle.Enter(nullptr);
    anim::MotionInstance* first = actor->GetCurrentMotion();
    ASSERT_NE(first, nullptr);
    // A state without a motion leaves the actor alone: the idle motion goes on playing and is not
    // faded out, so a missing file does not freeze the figure.
    broken.Enter(&idle);
    EXPECT_EQ(actor->GetCurrentMotion(), first);
    EXPECT_TRUE(actor->IsMotionPlaying(first));
    EXPECT_FALSE(first->IsStopping());

    // Moves the idle motion to the middle of its 2 seconds, so that the next state takes over from
    // one that is well under way.
    actor->Update(1.0f, true);
    wave.Enter(&idle);
    anim::MotionInstance* second = actor->GetCurrentMotion();
    ASSERT_NE(second, first);
    EXPECT_EQ(second->GetMotion(), wave.GetMotion());
    // Both motions exist for a while: the old one fades out over kFadeOut as the new one blends
    // in.
    EXPECT_TRUE(first->IsStopping());
    EXPECT_FLOAT_EQ(first->GetBlendOutTime(), AnimatedState::kFadeOut);
    EXPECT_TRUE(second->IsBlendingIn());
}

// ---- Placement ----

TEST_F(CharacterTest, PlacedOnTheGroundTheMeshBottomMeetsItAndWithoutGroundNothingMoves)
{
    LoadGround(5.0);
    AnimationObject* figure = Create("", Vec3());
    ASSERT_NE(figure, nullptr);
    figure->PlaceOnGround(Vec3(3.0f, 40.0f, 4.0f), 0.7f);
    // The given height of 40 is ignored: the ground is at 5 and the mesh reaches 0.2 below the
    // origin, so the origin has to stand at 5.2 for the feet to touch.
    EXPECT_NEAR(figure->GetPosition().y, 5.0f - kMeshBottom, 1e-4f);
    EXPECT_FLOAT_EQ(figure->GetPosition().x, 3.0f);
    EXPECT_FLOAT_EQ(figure->GetYaw(), 0.7f);
    const Vec3 off(500.0f, 7.0f, 500.0f);
    // The point lies outside the 200 m of ground, and comes back unchanged, its height included.
    EXPECT_EQ(figure->SnapToGround(off), off);

    // Without an instance there is nothing to place, and nothing to read back.
    AnimationObject bare;
    bare.SetTransform(Vec3(1, 2, 3), 1.0f);
    EXPECT_EQ(bare.GetPosition(), Vec3());
    EXPECT_EQ(bare.GetYaw(), 0.0f);
}

TEST_F(CharacterTest, FacingTheTrackTurnsEitherSideTheWayItsFormulasGive)
{
    // (0.6, 0, 0.8) is a unit vector, which gives a heading of about 0.927 and a right-hand side
    // of (-0.8, 0, 0.6). A slanted track is used so that a swapped axis or a wrong sign shows. The
    // two figures stand at (8, 0, -6) and (-8, 0, 6).
    const Vec3 d = Vec3(3.0f, 0.0f, 4.0f) * 0.2f;
    LayStraight(d);
    const Vec3 right(-d.z, 0.0f, d.x);
    AnimationObject* left = Create("", right * -10.0f);
    AnimationObject* onRight = Create("", right * 10.0f);
    ASSERT_TRUE(left && onRight);
    EXPECT_TRUE(left->IsLeftOfTrack());
    EXPECT_FALSE(onRight->IsLeftOfTrack());
    const float heading = std::atan2(d.z, d.x);

    // A copy of the source draws the same numbers the figures are about to draw, without using
    // them up. This holds while each turn draws one number and the left figure turns first;
    // changing either breaks the expected values.
    RandomSource peek = gRandomSource;
    const float r1 = peek.NextSigned();
    const float r2 = peek.NextSigned();
    left->FaceTrackTowards();
    onRight->FaceTrackTowards();
    EXPECT_NEAR(AngleBetween(left->GetYaw(), r1 - heading), 0.0f, 1e-4f);
    // The figure on the right gets the same formula with half a turn more, so both look at the
    // track, each up to 1 radian off.
    EXPECT_NEAR(AngleBetween(onRight->GetYaw(), r2 - heading - kPi), 0.0f, 1e-4f);
    EXPECT_LE(std::fabs(r1), 1.0f);

    const float r3 = peek.NextSigned();
    const float r4 = peek.NextSigned();
    left->FaceTrackAlong();
    onRight->FaceTrackAlong();
    // Along the track both sides share one formula, and the random part shrinks to 0.05 radians at
    // most. With a draw of 1 the yaw is 0.05 - 0.927 + 1.571 = 0.694.
    EXPECT_NEAR(AngleBetween(left->GetYaw(), 0.05f * r3 - heading + kPi / 2.0f), 0.0f, 1e-4f);
    EXPECT_NEAR(AngleBetween(onRight->GetYaw(), 0.05f * r4 - heading + kPi / 2.0f), 0.0f, 1e-4f);
}

TEST_F(CharacterTest, WithoutAWaypointOrOneThatLeadsNowhereTheYawStays)
{
    AnimationObject* figure = Create("", Vec3(5.0f, 0.0f, 5.0f));
    ASSERT_NE(figure, nullptr);
    figure->SetTransform(Vec3(5.0f, 0.0f, 5.0f), 0.4f);
    // With no waypoints at all the answer is left, so a caller gets a side even on a track without
    // them.
    EXPECT_TRUE(figure->IsLeftOfTrack());
    figure->FaceTrackTowards();
    figure->FaceTrackAlong();
    EXPECT_FLOAT_EQ(figure->GetYaw(), 0.4f);

    // Every waypoint at one place: no direction, no turn, and no number that is not one.
    LayStraight(Vec3(1, 0, 0), 0, true);
    figure->FaceTrackTowards();
    figure->FaceTrackAlong();
    EXPECT_FLOAT_EQ(figure->GetYaw(), 0.4f);
    EXPECT_TRUE(std::isfinite(figure->GetPosition().x));
}

TEST_F(CharacterTest, AHiddenObjectNeitherDrawsNorMovesUntilShownAgain)
{
    AnimationObject* figure = Create("", Vec3(0.0f, 0.0f, 0.0f));
    ASSERT_NE(figure, nullptr);
    AnimatedState idle;
    ASSERT_TRUE(idle.SetMotion(figure->GetActor(), "idle.fxm", false));
    figure->SetState(&idle);
    anim::MotionInstance* playing = figure->GetActor()->GetCurrentMotion();

    figure->SetHidden(true);
    EXPECT_TRUE(figure->IsHidden());
    // Start values that neither call can give, so a GetVisibility that wrote nothing would fail
    // the checks.
    int visible = -1, rendered = -1;
    figure->GetInstance()->GetVisibility(&visible, &rendered);
    EXPECT_EQ(visible, 0);
    EXPECT_EQ(rendered, 0);
    const float before = playing->GetCurrentTime();
    // The actor itself refuses to advance while hidden, even when it is updated directly; the same
    // step after showing moves it on.
    figure->GetActor()->Update(0.5f, false);
    EXPECT_FLOAT_EQ(playing->GetCurrentTime(), before);

    figure->SetHidden(false);
    figure->GetInstance()->GetVisibility(&visible, &rendered);
    EXPECT_EQ(visible, 1);
    EXPECT_EQ(rendered, 1);
    figure->GetActor()->Update(0.5f, false);
    EXPECT_GT(playing->GetCurrentTime(), before);
}

TEST_F(CharacterTest, KeepingTheRootOnTheGroundMeasuresTheGroundUnderTheRoot)
{
    // Ground rising 0.1 m per metre along x; the root stands 2 m along x of the origin.
    WriteFigure(2.0f);
    LoadGround(0.0, 0.1);
    auto* figure = Create<AnimationBiped>("PITMARSHAL_ROOTLESS", Vec3(), kMarshalMotions);
    EXPECT_EQ(figure, nullptr); // an unknown type makes nothing
    cubeInstance* instance = FigureInstance("BIPED");
    // Made outside the manager, so the test owns it and it is gone before TearDown. An empty
    // motion list is enough for a biped, since just the root's place is needed here.
    auto biped = std::make_unique<AnimationBiped>();
    ASSERT_TRUE(biped->Load("fig.fxa", instance, {}));
    ASSERT_NE(biped->GetRootNode(), nullptr);
    // A step of no length poses the skeleton, so that the root's place is known before it is read.
    biped->GetActor()->Update(0.0f, true);
    biped->SetTransform(Vec3(10.0f, 50.0f, 3.0f), 0.0f);
    biped->KeepRootOnGround();
    EXPECT_FLOAT_EQ(biped->GetPosition().x, 10.0f);
    EXPECT_FLOAT_EQ(biped->GetPosition().z, 3.0f);
    // The root stands at x = 10 + 2 = 12, where the ground is 1.2 high, so the object goes to 1.4.
    // Measured under the object's own origin it would be 1.2. The object's x and z stay, and only
    // its height changes.
    EXPECT_NEAR(biped->GetPosition().y, 0.1f * 12.0f - kMeshBottom, 1e-3f);
    // Turned half round, the root lies 2 m the other way.
    biped->SetTransform(Vec3(10.0f, 50.0f, 3.0f), kPi);
    biped->KeepRootOnGround();
    // Now the root is at x = 8 over ground 0.8 high, which gives 1.0.
    EXPECT_NEAR(biped->GetPosition().y, 0.1f * 8.0f - kMeshBottom, 1e-3f);
}

// ---- List files ----

constexpr const char* kCrowdList = "MOTIONS=(CROWD)\n"
                                   "FILES=(idle.fxm|react.fxm)\n"
                                   "}\n";

// The setting blocks a track's list before any object is made, but the pit marshal's list is let
// through by its file name, whatever its case. A blocked list and a missing file both return
// false, and the trace line tells them apart.
TEST_F(CharacterTest, DisabledCharactersLeaveTheTrackEmptyButNotThePitMarshal)
{
    gPlayerFile[pf::DisableAllCharacterAnims].Set(1);
    WriteList("track.ani", std::string(kCrowdList) + "OBJECT=()\nACTORFILE=(fig.fxa)\nMESHFILE=(fig.ymk)\n}\n");
    WriteList("PitMarshall.ani", "OBJECT=()\nACTORFILE=(fig.fxa)\nMESHFILE=(fig.ymk)\n}\n");
    AnimationLoader loader;
    EXPECT_FALSE(loader.Load("track.ani"));
    EXPECT_NE(TraceText().find("Animations disabled"), std::string::npos);
    EXPECT_EQ(AnimationManager::GetObjectCount(), 0);
    EXPECT_TRUE(loader.Load("pitmarshall.ANI"));
    EXPECT_EQ(AnimationManager::GetObjectCount(), 1);
    // Switched back on so that the next load gets as far as opening its file instead of being
    // turned away by the setting.
    gPlayerFile[pf::DisableAllCharacterAnims].Set(0);
    EXPECT_FALSE(loader.Load("absent.ani"));
    EXPECT_NE(TraceText().find("Could not open absent.ani"), std::string::npos) << TraceText();
}

TEST_F(CharacterTest, PlacementKeysMoveTheObjectOnlyWhenAPointOrAYawIsGiven)
{
    LoadGround(2.0);
    LayStraight(Vec3(1, 0, 0));
    WriteList("place.ani", "OBJECT=()\nACTORFILE=(fig.fxa) MESHFILE=(fig.ymk) ONGROUND=(true)\n}\n"
                           "OBJECT=()\nACTORFILE=(fig.fxa) MESHFILE=(fig.ymk) ONGROUND=(TRUE) POS=(4,30,-6)\n}\n"
                           "OBJECT=()\nACTORFILE=(fig.fxa) MESHFILE=(fig.ymk) ROT=(1.25)\n}\n"
                           "OBJECT=()\nACTORFILE=(fig.fxa) MESHFILE=(fig.ymk) POS=(4,1,6) ROT=(2.5) AUTOROTATE=(along)\n}\n"
                           "OBJECT=()\nACTORFILE=(fig.fxa) MESHFILE=(fig.ymk) POS=(1e999,1,6) ROT=(-1e999) ONGROUND=(true)\n}\n");
    AnimationLoader loader;
    ASSERT_TRUE(loader.Load("place.ani"));
    ASSERT_EQ(AnimationManager::GetObjectCount(), 5);
    // ONGROUND alone does nothing: without a point or a yaw the object stays at the origin,
    // although the ground is 2 m high.
    const AnimationObject* still = AnimationManager::GetObject(0);
    EXPECT_EQ(still->GetPosition(), Vec3());
    const AnimationObject* grounded = AnimationManager::GetObject(1);
    // The height of 30 in POS gives way to the ground's: 2 plus the 0.2 of mesh below the origin.
    EXPECT_NEAR(grounded->GetPosition().y, 2.0f - kMeshBottom, 1e-4f);
    EXPECT_FLOAT_EQ(grounded->GetPosition().z, -6.0f);
    EXPECT_FLOAT_EQ(grounded->GetYaw(), 0.0f);
    EXPECT_FLOAT_EQ(AnimationManager::GetObject(2)->GetYaw(), 1.25f);
    // "along" on the right of a straight heading +x: a quarter turn, not the yaw given.
    EXPECT_NEAR(std::fabs(AngleBetween(AnimationManager::GetObject(3)->GetYaw(), kPi / 2.0f)), 0.0f, 0.051f);
    // A point or a yaw that is not a number counts as not given.
    const AnimationObject* broken = AnimationManager::GetObject(4);
    EXPECT_EQ(broken->GetPosition(), Vec3());
    EXPECT_EQ(broken->GetYaw(), 0.0f);
    // The two spaces are right: the object's type, printed between them, is empty in this list.
    EXPECT_NE(TraceText().find("POS of  is not a number"), std::string::npos);
}

TEST_F(CharacterTest, MotionListsAreFoundByTheirUpperCasedNameAndCollectEveryFilesLine)
{
    // Empty entries between the bars are skipped and the second FILES line adds to the first,
    // which makes the three motions a flag marshal needs: idle, wavel, waver. The list is defined
    // as MARSHAL and asked for as marshal.
    WriteList("lists.ani", "MOTIONS=(MARSHAL)\nFILES=(idle.fxm||wavel.fxm|)\nFILES=(waver.fxm)\n}\n"
                           "OBJECT=(FlagMarshal)\nMOTIONS=(marshal) ACTORFILE=(fig.fxa) MESHFILE=(fig.ymk) POS=(0,0,-10)\n}\n"
                           "OBJECT=(FLAGMARSHAL)\nMOTIONS=(OTHER) ACTORFILE=(fig.fxa) MESHFILE=(fig.ymk)\n}\n");
    // Laid before the list is loaded, because a marshal picks its wave by its side of the track as
    // it loads.
    LayStraight(Vec3(1, 0, 0));
    AnimationLoader loader;
    ASSERT_TRUE(loader.Load("lists.ani"));
    // The second marshal's list does not exist: it is refused with a trace line.
    ASSERT_EQ(AnimationManager::GetObjectCount(), 1);
    EXPECT_NE(TraceText().find("FIG.FXA needs 3 motions, its motion list has 0"), std::string::npos);
    auto* marshal = dynamic_cast<FlagMarshal*>(AnimationManager::GetObject(0));
    ASSERT_NE(marshal, nullptr);
    EXPECT_EQ(marshal->GetIdle().GetMotion()->GetName(), "IDLE.FXM");
    // At z = -10 beside a straight heading +x it stands on the left: the left-hand wave.
    EXPECT_TRUE(marshal->IsLeftOfTrack());
    EXPECT_EQ(marshal->GetWaving().GetMotion()->GetName(), "WAVEL.FXM");
}

TEST_F(CharacterTest, CrowdMembersStayAwayWhereTheyAreNotWantedAndBrokenBlocksAreSkipped)
{
    // Six blocks that ask for an object or a list, of which at most two give an object: the
    // spectator, and the last marshal, whose block the end of the file closes. The unknown type,
    // the object without an actor file and the marshal without motions are passed over, and
    // reading goes on after each.
    const std::string text = std::string(kCrowdList) +
                             "OBJECT=(spectator)\nMOTIONS=(CROWD) ACTORFILE=(fig.fxa) MESHFILE=(fig.ymk)\n"
                             "MOTIONS=(CROWD)\n}\n"
                             "OBJECT=(BYSTANDER)\nACTORFILE=(fig.fxa) MESHFILE=(fig.ymk)\n}\n"
                             "OBJECT=()\nMESHFILE=(fig.ymk)\n}\n"
                             "OBJECT=(FLAGMARSHAL)\nACTORFILE=(fig.fxa) MESHFILE=(fig.ymk)\n}\n"
                             "MOTIONS=(MARSHAL)\nFILES=(idle.fxm|wavel.fxm|waver.fxm)\n}\n"
                             "OBJECT=(FLAGMARSHAL)\nMOTIONS=(MARSHAL) ACTORFILE=(fig.fxa) MESHFILE=(fig.ymk)\n"
                             "// no closing line\n";
    WriteList("crowd.ani", text);
    struct Case {
        const char* what;
        int netMode;
        int trackAnimations;
        int trackDetail;
        bool crowdMember;
    };
    // The first row is the one where the spectator comes; each later row changes one setting of
    // it, so each is shown to be enough to keep the spectator away.
    const Case cases[] = {
        {"wanted", 0, 1, 3, true},
        {"server host", kNetDedicatedHost, 1, 3, false},
        {"track animations off", 0, 0, 3, false},
        {"lowest track detail", 0, 1, 0, false},
    };
    for (const Case& c : cases) {
        NetComm::SetMode(c.netMode);
        gPlayerFile[pf::TrackAnimations].Set(c.trackAnimations);
        gPlayerFile[pf::TrackDetail].Set(c.trackDetail);
        // Taken before the load and compared after the loader has gone out of scope, so whatever
        // the loader adds to the paths has to be taken off by then.
        const auto pathsBefore = GetFileLocator().GetSearchPaths(0);
        {
            AnimationLoader loader;
            ASSERT_TRUE(loader.Load("crowd.ani")) << c.what;
        }
        EXPECT_EQ(GetFileLocator().GetSearchPaths(0), pathsBefore) << c.what;
        int crowdMembers = 0;
        int marshals = 0;
        for (int i = 0; i < AnimationManager::GetObjectCount(); ++i) {
            // The comparison counts as 1 when the cast succeeds and as 0 when it does not.
            crowdMembers += dynamic_cast<CrowdMember*>(AnimationManager::GetObject(i)) != nullptr;
            marshals += dynamic_cast<FlagMarshal*>(AnimationManager::GetObject(i)) != nullptr;
        }
        EXPECT_EQ(crowdMembers, c.crowdMember ? 1 : 0) << c.what;
        // The marshal without a list is refused; the one in the unclosed block loads.
        EXPECT_EQ(marshals, 1) << c.what;
        // Nothing but the two kinds counted above may exist, so the bystander and the object
        // without an actor file left nothing behind.
        EXPECT_EQ(AnimationManager::GetObjectCount(), marshals + crowdMembers) << c.what;
        // The objects would otherwise pile up from case to case and spoil the next counts.
        AnimationManager::Post();
    }
    NetComm::SetMode(0);
}

// ---- The manager ----

TEST_F(CharacterTest, TheManagerMakesTheFourTypesByNameAndDropsFailedLoads)
{
    LayStraight(Vec3(1, 0, 0));
    const struct {
        const char* type;
        bool made;
    } types[] = {{"", true}, {"Spectator", true}, {"flagmarshal", true}, {"PitMarshal", true}, {"Marshal", false}};
    for (const auto& t : types) {
        const int before = AnimationManager::GetObjectCount();
        // All types get the same three motions, so a refusal here comes from the type name and not
        // from a short list.
        AnimationObject* object = Create(t.type, Vec3(), std::vector<std::string>{"idle.fxm", "wavel.fxm", "waver.fxm"});
        EXPECT_EQ(object != nullptr, t.made) << t.type;
        EXPECT_EQ(AnimationManager::GetObjectCount(), before + (t.made ? 1 : 0)) << t.type;
    }
    // The made objects keep their order: 0 plain, 1 spectator, 2 flag marshal, 3 pit marshal. The
    // refused fifth takes no place.
    EXPECT_NE(dynamic_cast<CrowdMember*>(AnimationManager::GetObject(1)), nullptr);
    EXPECT_NE(dynamic_cast<PitMarshal*>(AnimationManager::GetObject(3)), nullptr);

    // A load that fails leaves nothing behind: no object, no actor, no motion.
    const int actors = AnimationManager::GetActorCount();
    const int motions = AnimationManager::GetMotionCount();
    EXPECT_EQ(AnimationManager::CreateObject("FLAGMARSHAL", "missing.fxa", FigureInstance("X"), kMarshalMotions),
              nullptr);
    // This one fails late, with the actor and the idle motion already loaded, so both have to be
    // given back. The call before it fails at the actor itself.
    EXPECT_EQ(AnimationManager::CreateObject("FLAGMARSHAL", "fig.fxa", FigureInstance("Y"),
                                             {"idle.fxm", "missing.fxm", "missing.fxm"}),
              nullptr);
    EXPECT_EQ(AnimationManager::GetObjectCount(), 4);
    EXPECT_EQ(AnimationManager::GetActorCount(), actors);
    EXPECT_EQ(AnimationManager::GetMotionCount(), motions);
    // The flag marshal made in the loop. The failed ones are not on the steward's list, and
    // neither is the pit marshal.
    EXPECT_EQ(Steward::GetMarshalCount(), 1);

    AnimationManager::Post();
    EXPECT_EQ(AnimationManager::GetObjectCount(), 0);
    EXPECT_EQ(AnimationManager::GetActorCount(), 0);
    EXPECT_EQ(AnimationManager::GetMotionCount(), 0);
    EXPECT_EQ(Steward::GetMarshalCount(), 0);
    // Post empties the manager but leaves it usable: a new session can create objects straight
    // away.
    EXPECT_NE(Create("FLAGMARSHAL"), nullptr);
    EXPECT_EQ(AnimationManager::GetObjectCount(), 1);
}

TEST_F(CharacterTest, InitLoadsTheTracksListAndPosesItExceptInTheSoloModes)
{
    LayStraight(Vec3(1, 0, 0));
    WriteContentFile("GameData/Locations/Ring/Ring.TRK", "SceneFile=Ring.scn\n");
    WriteContentFile("GameData/Locations/Ring/RING_RACE.ani",
                     "MOTIONS=(M)\nFILES=(idle.fxm|wavel.fxm|waver.fxm)\n}\n"
                     "OBJECT=(FLAGMARSHAL)\nMOTIONS=(M) ACTORFILE=(fig.fxa) MESHFILE=(fig.ymk)\n}\n");
    TrackInfo* track = nullptr;
    ASSERT_GE(RaceSetup::LoadTrackList(), 1);
    RaceSetup::SetCurrentTrackIndex(0);
    track = RaceSetup::GetCurrentTrack();
    ASSERT_NE(track, nullptr);
    // Init finds the list by these two fields: the race id gives the file name, RING_RACE.ani, and
    // the scene path gives the folder it lies in.
    std::snprintf(track->raceId, sizeof track->raceId, "RING_RACE");
    std::snprintf(track->scenePath, sizeof track->scenePath, "GameData\\Locations\\Ring\\Ring");

    for (const int mode : {kModeTimeTrial, kModeDriverDuel, kModeDrivingSchool}) {
        gPlayerFile[pf::SettingsType].Set(mode);
        // A marshal already asked to wave: a first update would start it waving.
        auto* marshal = Create<FlagMarshal>("FLAGMARSHAL");
        ASSERT_NE(marshal, nullptr);
        marshal->SetFlag(FlagMarshal::kYellow);
        marshal->ApplyFlag();
        AnimationManager::Init();
        // One object is the marshal made here, so the list was not read. That it still idles with
        // a flag waiting shows that no update ran either.
        EXPECT_EQ(AnimationManager::GetObjectCount(), 1) << mode;
        EXPECT_EQ(marshal->GetState(), &marshal->GetIdle()) << mode;
        AnimationManager::Post();
    }
    gPlayerFile[pf::SettingsType].Set(kModeQuickRace);
    auto* marshal = Create<FlagMarshal>("FLAGMARSHAL");
    marshal->SetFlag(FlagMarshal::kYellow);
    marshal->ApplyFlag();
    const auto pathsBefore = GetFileLocator().GetSearchPaths(0);
    AnimationManager::Init();
    // The marshal made here and the one from the track's list. The waiting flag has now taken
    // effect, since Init poses the objects with a first update.
    EXPECT_EQ(AnimationManager::GetObjectCount(), 2);
    EXPECT_EQ(marshal->GetState(), &marshal->GetWaving());
    EXPECT_EQ(GetFileLocator().GetSearchPaths(0), pathsBefore);

    // Restart takes every object back to its first state.
    AnimationManager::Restart();
    // The flag is forgotten as well as the state, so the next update does not start the wave
    // again.
    EXPECT_EQ(marshal->GetState(), &marshal->GetIdle());
    EXPECT_EQ(marshal->GetShownFlag(), FlagMarshal::kNoFlag);
}

TEST_F(CharacterTest, AServerNodeWithoutARaceOfItsOwnNeverAnimates)
{
    auto* marshal = Create<FlagMarshal>("FLAGMARSHAL");
    ASSERT_NE(marshal, nullptr);
    marshal->GetInstance()->flags |= 0x8;
    anim::MotionInstance* playing = marshal->GetActor()->GetCurrentMotion();
    ASSERT_NE(playing, nullptr);
    marshal->SetFlag(FlagMarshal::kBlue);
    marshal->ApplyFlag();
    NetComm::SetMode(kNetDedicatedHost);
    // Both values of the second argument are tried, and neither moves the motion's time nor takes
    // up the flag.
    AnimationManager::Update(0.5f, false);
    AnimationManager::Update(0.5f, true);
    EXPECT_EQ(marshal->GetState(), &marshal->GetIdle());
    EXPECT_FLOAT_EQ(playing->GetCurrentTime(), 0.0f);
    NetComm::SetMode(0);
    // The flag was held back and not lost: the first update in the normal mode starts the wave.
    AnimationManager::Update(0.5f, false);
    EXPECT_EQ(marshal->GetState(), &marshal->GetWaving());
}

// ---- Flag marshals ----

TEST_F(CharacterTest, AFlagMarshalShowsEachFlagsFrameAndWavesOnWithoutRestarting)
{
    LayStraight(Vec3(1, 0, 0));
    auto* left = Create<FlagMarshal>("FLAGMARSHAL", Vec3(0, 0, -8));
    auto* right = Create<FlagMarshal>("FLAGMARSHAL", Vec3(0, 0, 8));
    ASSERT_TRUE(left && right);
    EXPECT_EQ(left->GetWaving().GetMotion()->GetName(), "WAVEL.FXM");
    EXPECT_EQ(right->GetWaving().GetMotion()->GetName(), "WAVER.FXM");

    // Indexed by flag code, with entry 0 as filler because the loop starts at 1. Code 3, for
    // example, shows frame 5, and codes 6 and 7 share frame 1.
    const int frames[9] = {-1, 0, 2, 5, 4, 3, 1, 1, 6};
    for (int code = 1; code <= 8; ++code) {
        left->SetFlag(code);
        left->ApplyFlag();
        left->Update(0.0f);
        // A second update with the same flag has to leave the marshal waving and the frame as it
        // was.
        left->Update(0.0f);
        EXPECT_EQ(left->GetState(), &left->GetWaving()) << code;
        EXPECT_EQ(FrameOf(*left), frames[code]) << code;
        // Taking the flag away brings the marshal back to idle, so each code starts its wave from
        // the same state.
        left->SetFlag(FlagMarshal::kNoFlag);
        left->ApplyFlag();
        left->Update(0.0f);
        EXPECT_EQ(left->GetState(), &left->GetIdle()) << code;
    }

    right->SetFlag(6);
    right->ApplyFlag();
    right->Update(0.0f);
    anim::MotionInstance* waving = right->GetActor()->GetCurrentMotion();
    ASSERT_NE(waving, nullptr);
    EXPECT_EQ(waving->GetMotion(), right->GetWaving().GetMotion());
    right->SetFlag(7);
    right->ApplyFlag();
    right->Update(0.0f);
    // Going straight from one flag to another keeps the same motion instance, so the arm does not
    // jump back to the start of the wave.
    EXPECT_EQ(right->GetActor()->GetCurrentMotion(), waving);
    EXPECT_FALSE(waving->IsStopping());
    EXPECT_EQ(FrameOf(*right), 1);
}

TEST_F(CharacterTest, AMovedMarshalIsReSortedAndADestroyedOneLeavesTheStewardsList)
{
    LayStraight(Vec3(1, 0, 0));
    AIDatabase::SetLapLength(200.0f);
    auto* a = Create<FlagMarshal>("FLAGMARSHAL", Vec3(-30, 0, -5));
    auto* b = Create<FlagMarshal>("FLAGMARSHAL", Vec3(10, 0, -5));
    ASSERT_TRUE(a && b);
    ASSERT_EQ(Steward::GetMarshalCount(), 2);
    // Lap distance is 0 at x = -40, so a at -30 stands at about 10 and b at 10 at about 50. Moved
    // to 30, a comes to about 70 and has to change places with b.
    EXPECT_LT(a->GetLapDistance(), b->GetLapDistance());
    EXPECT_EQ(Steward::GetMarshalAt(0), a);
    // Moving a marshal works out its lap distance anew and sorts the steward's list again, so its
    // index in that list is not fixed.
    a->SetTransform(Vec3(30, 0, -5), a->GetYaw());
    EXPECT_GT(a->GetLapDistance(), b->GetLapDistance());
    EXPECT_EQ(Steward::GetMarshalAt(0), b);
    EXPECT_EQ(Steward::GetMarshalAt(1), a);
    // Destroyed marshals take themselves off the steward's list, which would otherwise hold dead
    // pointers.
    AnimationManager::Post();
    EXPECT_EQ(Steward::GetMarshalCount(), 0);
}

// ---- Crowd members ----

class CrowdMemberTest : public CharacterTest {
protected:
    void SetUp() override
    {
        CharacterTest::SetUp();
        crowd_ = Create<CrowdMember>("SPECTATOR", Vec3(), kCrowdMotions);
        ASSERT_NE(crowd_, nullptr);
        // Yaw 0 makes -z the front, which the car positions in the tests are chosen for.
        crowd_->SetTransform(Vec3(), 0.0f);
    }

    // Cars are told apart by slot number, so a second call with the same number moves the car and
    // adds none.
    Slot& CarAt(int n, const Vec3& at)
    {
        Slot& slot = gDynMan.GetSlot(n);
        slot.GetVehicle().SetController(kControllerComputer, false);
        slot.GetVehicle().SetPose(at, Vec3());
        return slot;
    }

    CrowdMember* crowd_ = nullptr;
};

TEST_F(CrowdMemberTest, ACrowdMemberReactsToCarsCloseInFrontOfIt)
{
    // The start range begins at 0.45 and the stop range ends at 0.35, so a member's stop threshold
    // lies below its start threshold whatever is drawn. A level between the two changes nothing,
    // which keeps the member from flickering between its states.
    EXPECT_GE(crowd_->GetStartThreshold(), 0.45f);
    EXPECT_LE(crowd_->GetStartThreshold(), 0.75f);
    EXPECT_GE(crowd_->GetStopThreshold(), 0.05f);
    EXPECT_LE(crowd_->GetStopThreshold(), 0.35f);

    const struct {
        Vec3 car;
        bool reacts;
    } cases[] = {{Vec3(0, 0, -50), true}, {Vec3(0, 0, 50), false}, {Vec3(0, 0, -101), false}};
    // The same distance in front and behind shows that direction counts, and 101 m in front shows
    // that distance does.
    for (const auto& c : cases) {
        CarAt(0, c.car);
        EXPECT_EQ(crowd_->GetReactionLevel(crowd_->GetStartThreshold()) >= crowd_->GetStartThreshold(), c.reacts)
            << c.car.z;
    }

    // A retired car is no longer watched.
    Slot& car = CarAt(0, Vec3(0, 0, -50));
    car.GetRaceStatus().finishStatus = RaceStatus::kRetired;
    EXPECT_EQ(crowd_->GetReactionLevel(1.0f), 0.0f);
    // Running again, or the update below would find no car to react to.
    car.GetRaceStatus().finishStatus = RaceStatus::kRunning;

    crowd_->Update(0.0f);
    EXPECT_EQ(crowd_->GetState(), &crowd_->GetReacting());
    // At 150 m the level is 0, which is below any stop threshold, so the next update ends the
    // reaction.
    CarAt(0, Vec3(0, 0, -150));
    EXPECT_EQ(crowd_->GetReactionLevel(crowd_->GetStopThreshold()), 0.0f);
    crowd_->Update(0.0f);
    EXPECT_EQ(crowd_->GetState(), &crowd_->GetIdle());
}

TEST_F(CrowdMemberTest, TwoCrowdMembersOfOneListIdleOutOfStep)
{
    auto* other = Create<CrowdMember>("SPECTATOR", Vec3(2, 0, 0), kCrowdMotions);
    ASSERT_NE(other, nullptr);
    anim::MotionInstance* a = crowd_->GetActor()->GetCurrentMotion();
    anim::MotionInstance* b = other->GetActor()->GetCurrentMotion();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->GetCurrentTime(), b->GetCurrentTime());
    // A different speed matters as well as a different start: at one speed the gap between two
    // figures would never change.
    EXPECT_NE(a->GetPlaySpeed(), b->GetPlaySpeed());
    EXPECT_FLOAT_EQ(a->GetBlendInTime(), CrowdMember::kIdleBlendIn);
    // Drawn up to 150 m.
    EXPECT_FLOAT_EQ(crowd_->GetInstance()->geometries.GetAt(0)->lodOut, CrowdMember::kDrawDistance);
}

// ---- The pit marshal ----

class PitMarshalTest : public CharacterTest {
protected:
    void SetUp() override
    {
        CharacterTest::SetUp();
        LoadGround(0.0);
        LoadPitLane(false);
        Steward::SetSlotGarageSpot(0, garage_, Vec3(0, 0.5f, 0));
        gDynMan.SetPlayerVehicle(0);
        gDynMan.GetSlot(0).GetVehicle().SetController(kControllerLocalPlayer, false);
        // Comes last, since it looks for the local player that the controller set just before
        // marks.
        gDynMan.DetectLocalPlayer();
    }

    // The pit lane: waypoints every 20 m heading +z, their side vector +x; all at the
    // garage's height along the lane when it leads nowhere.
    void LoadPitLane(bool leftHanded, bool leadsNowhere = false)
    {
        WaypointFile file;
        for (int i = 0; i < 5; ++i) {
            WpNode node;
            // The waypoints lie at z = -20, 0, 20, 40 and 60, so the third is level with the
            // garage at z = 20. In the other case all five share that place.
            node.position.z = leadsNowhere ? 20.0f : 20.0f * static_cast<float>(i - 1);
            node.perpendicular.x = 1.0f;
            node.pathId = 1;
            node.previous = i - 1;
            node.next = i < 4 ? i + 1 : -1;
            file.nodes.push_back(node);
        }
        std::string text = WaypointFileText(file);
        // The line goes in just before the lap length. The text has to contain that key, because
        // inserting at a position that was not found throws.
        if (leftHanded)
            text.insert(text.find("lap_length="), "LeftHandedPits=1\n");
        const std::string path = "lane.aiw";
        WriteContentFile(path, text);
        KovUtility::SmartFile in;
        ASSERT_TRUE(in.OpenRead(path.c_str(), true));
        AIDatabase::Load(in);
        in.Close();
        ASSERT_EQ(AIDatabase::HasLeftHandedPits(), leftHanded);
        // The racing line through each waypoint, as a session's start works it out.
        for (int i = 0; i < AIDatabase::GetWaypointCount(); ++i) {
            Waypoint* w = AIDatabase::GetWaypoint(i);
            ASSERT_EQ(w->pathId, 1);
            w->linePoint = w->position;
        }
    }

    // The origin passed here is not where the marshal ends up: it places itself by the garage spot
    // and the lane while loading, so both have to be set before.
    PitMarshal* Load()
    {
        return Create<PitMarshal>("PITMARSHAL", Vec3(), kMarshalMotions);
    }

    Vehicle& Car() { return gDynMan.GetSlot(0).GetVehicle(); }

    // The pose comes from the garage spot, worked back to the car's own position, so the car
    // stands exactly in its place. The pit state is set directly, without running through a stop.
    void ReadyToLeave()
    {
        Vec3 at;
        Car().GetPositionForReference(garage_, Vec3(0, 0.5f, 0), at);
        Car().SetPose(at, Vec3(0, 0.5f, 0));
        Car().GetPitAction().SetStateDirectly(PitStateLeaving);
    }

    const Vec3 garage_{10.0f, 0.0f, 20.0f};
};

TEST_F(PitMarshalTest, ItStandsBesideTheGarageFacingAwayFromIt)
{
    PitMarshal* marshal = Load();
    ASSERT_NE(marshal, nullptr);
    EXPECT_TRUE(marshal->IsHidden());
    // From the garage at (10, 20) it stands 4 m against the side vector and 1.5 m on along the
    // lane, which gives (6, 21.5). With left-handed pits the 4 m go the other way, to x = 14, and
    // the 1.5 m stay.
    EXPECT_FLOAT_EQ(marshal->GetPosition().x, 6.0f);
    EXPECT_FLOAT_EQ(marshal->GetPosition().z, 21.5f);
    EXPECT_NEAR(marshal->GetPosition().y, -kMeshBottom, 1e-4f);
    // The garage's yaw of 0.5 and half a turn.
    EXPECT_NEAR(AngleBetween(marshal->GetYaw(), 0.5f + kPi), 0.0f, 1e-5f);
    EXPECT_EQ(marshal->GetExitGarage().GetSettings()->numLoops, 1);
    EXPECT_EQ(marshal->GetExitGarage().GetSettings()->blendInTime, 0.0f);
    EXPECT_EQ(marshal->GetExitGarage().GetMotion()->GetName(), "WAVER.FXM");
    // The old marshal goes before the lane under it is replaced, and so the next one is the only
    // object.
    AnimationManager::Post();

    LoadPitLane(true);
    marshal = Load();
    ASSERT_NE(marshal, nullptr);
    EXPECT_FLOAT_EQ(marshal->GetPosition().x, 14.0f);
    EXPECT_FLOAT_EQ(marshal->GetPosition().z, 21.5f);
    EXPECT_EQ(marshal->GetExitGarage().GetMotion()->GetName(), "WAVEL.FXM");
    AnimationManager::Post();

    // A lane waypoint whose next one lies on it gives no direction: the spot itself.
    LoadPitLane(false, true);
    marshal = Load();
    ASSERT_NE(marshal, nullptr);
    EXPECT_FLOAT_EQ(marshal->GetPosition().x, 10.0f);
    EXPECT_FLOAT_EQ(marshal->GetPosition().z, 20.0f);
    // Without a direction neither the offsets nor the garage's yaw are applied.
    EXPECT_FLOAT_EQ(marshal->GetYaw(), 0.0f);
}

TEST_F(PitMarshalTest, ItAppearsWhenTheCarIsReadyToLeaveAndGoesWhenItHasLeft)
{
    PitMarshal* marshal = Load();
    ASSERT_NE(marshal, nullptr);
    marshal->Update(0.0f);
    EXPECT_TRUE(marshal->IsHidden());

    // Menus open or a saved race resuming: it stays away.
    ReadyToLeave();
    Options::SetMenuActive(true);
    marshal->Update(0.0f);
    EXPECT_TRUE(marshal->IsHidden());
    // The state changes although the marshal stays hidden, and it waits there: once the menus
    // close, the next update shows it without the car having to get ready again.
    EXPECT_EQ(marshal->GetState(), &marshal->GetExitGarage());
    marshal->Update(0.0f);
    EXPECT_TRUE(marshal->IsHidden());
    Options::SetMenuActive(false);
    marshal->Update(0.0f);
    EXPECT_FALSE(marshal->IsHidden());
    EXPECT_NEAR(marshal->GetPosition().y, -kMeshBottom, 1e-4f);

    // Setting the state to none stands for a car that has left its garage; one update hides the
    // marshal and returns it to idle.
    Car().GetPitAction().SetStateDirectly(PitStateNone);
    marshal->Update(0.0f);
    EXPECT_TRUE(marshal->IsHidden());
    EXPECT_EQ(marshal->GetState(), &marshal->GetIdle());

    ReadyToLeave();
    StateMan::SetResuming(true);
    marshal->Update(0.0f);
    EXPECT_TRUE(marshal->IsHidden());
    StateMan::SetResuming(false);
    marshal->Update(0.0f);
    EXPECT_FALSE(marshal->IsHidden());
    EXPECT_EQ(marshal->GetState(), &marshal->GetExitGarage());
    // The car is still ready to leave here, so it is the restart alone that hides the marshal and
    // sets it idle.
    marshal->Restart();
    EXPECT_TRUE(marshal->IsHidden());
    EXPECT_EQ(marshal->GetState(), &marshal->GetIdle());
}

TEST_F(PitMarshalTest, WithoutALocalPlayerItDoesNothing)
{
    // A server node has no local player.
    NetComm::SetMode(kNetDedicatedHost);
    gDynMan.DetectLocalPlayer();
    // Set back before the marshal is made, so that what is tested is the missing player and not
    // the net mode.
    NetComm::SetMode(0);
    PitMarshal* marshal = Load();
    ASSERT_NE(marshal, nullptr);
    EXPECT_EQ(marshal->GetPlayerSlot(), nullptr);
    ReadyToLeave();
    marshal->Update(0.0f);
    // Even put into the leaving state by hand it stays hidden, so that state too has to cope with
    // a null player slot.
    marshal->SetState(&marshal->GetExitGarage());
    marshal->Update(0.0f);
    EXPECT_TRUE(marshal->IsHidden());
}

} // namespace
