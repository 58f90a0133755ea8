// The driver in the car: finding the driver meshes and their actor and motion files by
// the naming rules, the view modes, the shift and foot controllers, and the driver's
// steering, feet, shifts and tear-offs frame by frame. Actors and motions are written
// with the asset writer into the content folder.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Pit/animationactor.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Presentation/drivercontrollers.h"
#include "App/Source/Presentation/effectrandom.h"
#include "App/Source/Presentation/steeringanimation.h"
#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/Presentation/windscreen.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeScene.h"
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

// Corner order matters: corners 1 and 2 are the shared diagonal of the triangles {0, 1, 2} and {2,
// 1, 3} in DriverFigure. AddPart copies the same four corners into its scene meshes.
const float kSquare[4][3] = {{0, 0, 0}, {0.1f, 0, 0}, {0, 0.1f, 0}, {0.1f, 0.1f, 0}};

// A driver figure: both arms and legs below "Bip01", and "Body" with a small square skinned
// to the left hand, so that moving the arm moves the mesh. withLegs off leaves the legs out.
AnimActorDesc DriverFigure(bool withLegs = true)
{
    AnimActorDesc desc;
    // The order of this list fixes the node indices used further down: "Body" is 0, which carries
    // the mesh and the skin, and "Bip01 L Hand" is 4, the node of the skin influence. A node
    // inserted before the hand would bind the square to another joint.
    desc.nodes = {NodeAt("Body", ""),
                  NodeAt("Bip01", "", 0, 0.6f, 0),
                  NodeAt("Bip01 L UpperArm", "Bip01", -0.2f, 0.3f, 0),
                  NodeAt("Bip01 L Forearm", "Bip01 L UpperArm", 0, -0.3f, 0.1f),
                  NodeAt("Bip01 L Hand", "Bip01 L Forearm", 0, -0.25f, 0.1f),
                  NodeAt("Bip01 R UpperArm", "Bip01", 0.2f, 0.3f, 0),
                  NodeAt("Bip01 R Forearm", "Bip01 R UpperArm", 0, -0.3f, 0.1f),
                  NodeAt("Bip01 R Hand", "Bip01 R Forearm", 0, -0.25f, 0.1f)};
    // The legs go in after the arms, so indices 0 to 7 stay the same with or without them.
    if (withLegs) {
        for (const char* side : {"R", "L"}) {
            const float x = side[0] == 'R' ? 0.1f : -0.1f;
            const std::string s = std::string("Bip01 ") + side;
            desc.nodes.push_back(NodeAt(s + " Thigh", "Bip01", x, 0, 0));
            // The calf lies 0.45 forward along -z and the foot 0.45 below it, so the knee starts
            // bent, as in a seated driver, and the foot is on the -z side, where the default
            // pedals are.
            desc.nodes.push_back(NodeAt(s + " Calf", s + " Thigh", 0, 0, -0.45f));
            desc.nodes.push_back(NodeAt(s + " Foot", s + " Calf", 0, -0.45f, 0));
        }
    }
    AnimMesh mesh;
    mesh.node = 0;
    mesh.orgVertexCount = 4;
    AnimSubMesh sub;
    for (int i = 0; i < 4; ++i) {
        AnimVertex v;
        std::memcpy(v.position, kSquare[i], sizeof v.position);
        // Each vertex is its own original vertex, so the skin needs exactly four influence lists,
        // one per value of org.
        v.org = i;
        sub.vertices.push_back(v);
    }
    sub.indices = {0, 1, 2, 2, 1, 3};
    mesh.subMeshes = {sub};
    desc.meshes = {mesh};
    AnimSkin skin;
    skin.node = 0;
    // Node 4 is "Bip01 L Hand"; with the full weight of 1 the square follows that hand and nothing
    // else.
    skin.influences.assign(4, {AnimInfluence{4, 1.0f}});
    desc.skins = {skin};
    return desc;
}

// "Bip01" slides along x over the motion's length: the steering sweep, a shift, a tear-off.
std::string SlideMotion(float length)
{
    AnimMotionPart part;
    part.part.name = "Bip01";
    // The same height as the bind position of "Bip01" in DriverFigure, so that a playing motion
    // shifts the figure sideways without dropping it to y = 0.
    part.part.position[1] = 0.6f;
    // The keys are symmetric about x = 0, so half-way through the motion the figure is back at its
    // bind position. For a length of 2 that is time 1, where centred steering rests.
    part.tracks = {{'P', {KeyAt(0, -0.1f, 0.6f, 0), KeyAt(length, 0.1f, 0.6f, 0)}}};
    return MotionFileBytes({part});
}

// With a length of 2 the steering values -1, 0 and 1 fall on the times 0, 1 and 2, which are easy
// to tell apart in the checks.
constexpr float kSteerLength = 2.0f;
constexpr float kShiftLength = 1.0f;
constexpr float kTearLength = 1.0f;
constexpr float kFrame = 1.0f / 60.0f;

// The arguments of SteeringAnimation::Init that tests vary. Pedal vectors left at zero make Init
// use its defaults for the side, while a zero gear stick counts as not set and costs the driver
// the shifting arm, hence the non-zero default here. The steering files written by the tests carry
// 03 in their names and go with wheelType 3.
struct CarValues {
    int32_t wheelType = 3;
    bool leftSide = false;
    float gearStick[3] = {0.3f, 0.1f, 0.2f};
    float clutch[3] = {};
    float brake[3] = {};
    float accelerator[3] = {};
    bool firstPerson = true;
    bool externalSteering = true;
    bool paddleShift = false;
};

class DriverAnimationTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        SetPlatformFileSystemActive(1);
        // The manager's actors and motions are shared by the whole process, so leftovers of an
        // earlier test would spoil the actor counts checked here.
        AnimationManager::ReleaseActorsAndMotions();
        logFolder_ = UserDir() + "/log/";
        // Set-up failures are checked through their messages, so tracing must be on and pointed at
        // this folder before any test calls Make; TraceText reads the file back.
        Trace::SetLevelFromCommandLine("trace=2", logFolder_);
        // Slot 0 is the player's car and slot 1 a computer car. The cockpit driver is kept for the
        // first and removed for the second, so the slot given to Make decides which drivers a test
        // gets.
        gDynMan.GetSlot(0).GetVehicle().SetController(kControllerLocalPlayer, false);
        gDynMan.GetSlot(1).GetVehicle().SetController(kControllerComputer, false);
        // All three options start switched on, so a test needs to change just the one it is about,
        // and has to do so before Make.
        gPlayerFile[pf::SteeringWheelVisibleInCockpit].Set(true);
        gPlayerFile[pf::ArmsVisibleInCockpit].Set(true);
        gPlayerFile[pf::DriverAnimations].Set(true);
        // Tear-offs are reported to the owner's windscreen, whose call count and last flags the
        // tear-off tests read.
        owner_.windscreen = std::make_unique<Windscreen>();
        scene_.CreateEmptyInstance(&root_, "SLOT000", kInstanceMoveable);
    }

    void TearDown() override
    {
        // The animation goes first, while its actors are still loaded. The opposite order is a
        // case of its own in ADriverOutlivingTheManagersActorsLetsThemGo.
        animation_.reset();
        AnimationManager::ReleaseActorsAndMotions();
        ProgramTest::TearDown();
    }

    void WriteFile(const std::string& name, const std::string& bytes)
    {
        testing_support::WriteWholeFile(std::filesystem::path(ContentDir()) / "GameData/Animations/Driver" / name, bytes);
    }
    void WriteActor(const std::string& name, bool withLegs = true) { WriteFile(name, ActorFileBytes(DriverFigure(withLegs))); }

    // The fallback files of both drivers.
    void WriteFallbacks()
    {
        // There are no tear-off motions among these, so a car with nothing but fallbacks has a
        // tearOffCount of 0. The cockpit steering file is the one for a wheel on the right, which
        // is the default of CarValues.
        WriteActor("FPDriver_A.lma");
        WriteFile("FPDriverRHD_M03.lma", SlideMotion(kSteerLength));
        WriteFile("FPDriver-ShiftL_M.lma", SlideMotion(kShiftLength));
        WriteActor("ExtDriver_A.lma");
        WriteFile("ExtDriver_M03.lma", SlideMotion(kSteerLength));
        WriteFile("ExtDriver-ShiftL_M.lma", SlideMotion(kShiftLength));
    }

    // A child of the car's root with one square mesh per name given.
    cubeInstance* AddPart(const char* name, const std::vector<std::string>& meshes)
    {
        cubeInstance* instance = nullptr;
        scene_.CreateEmptyInstance(&instance, name, kInstanceMoveable);
        instance->radius = 1.0f;
        for (const std::string& meshName : meshes) {
            auto* geometry = new cubeGeometry;
            geometry->SetName(meshName.c_str());
            geometry->owner = instance;
            geometry->lodOut = 10000.0f;
            geometry->groupCount = 1;
            geometry->groups = std::make_unique<cubeVertexGroup[]>(1);
            cubeVertexGroup& group = geometry->groups[0];
            group.vertexCount = 4;
            // The buffer is zero-filled by make_unique, and just the position at the start of each
            // vertex is written below. The stride comes from VertexSize, so the rest of the vertex
            // stays zero whatever its layout.
            group.vertices = std::make_unique<uint8_t[]>(4 * static_cast<size_t>(group.VertexSize()));
            for (size_t k = 0; k < 4; ++k)
                std::memcpy(group.vertices.get() + k * static_cast<size_t>(group.VertexSize()), kSquare[k],
                            sizeof kSquare[k]);
            instance->geometries.PushBack(geometry, false);
        }
        // Attached below the car's root, because the tests look the drivers up from root_ and Init
        // is given that same root.
        root_->AttachChild(instance);
        return instance;
    }

    // The name of the cockpit mesh is the prefix of the driver's own files: "FPD_X" finds
    // "FPD_X.FXA" or "FPD_X-TearL.FXM" if a test has written them, and falls back otherwise. Files
    // must therefore be written before Make.
    void AddDrivers(const char* fpMesh = "FPD_X")
    {
        AddPart("FPDRIVER", {fpMesh});
        AddPart("EXTDRIVERBODY", {"EXTD"});
        AddPart("EXTDRIVERHEAD", {"HEAD"});
    }

    SteeringAnimation& Make(const CarValues& car = CarValues(), int slot = 0)
    {
        // This replaces and destroys the animation of an earlier call, so a reference returned
        // before is dead from here on. Tests that build several cars finish with one before they
        // make the next.
        animation_ = std::make_unique<SteeringAnimation>(&owner_);
        animation_->Init(root_, car.wheelType, car.leftSide, car.gearStick, car.clutch, car.brake, car.accelerator,
                         10.0f, 20.0f, &gDynMan.GetSlot(slot), car.firstPerson, car.externalSteering,
                         car.paddleShift);
        return *animation_;
    }

    // One frame: the actors' motions and controllers, then the driver animation.
    void Frame(SteeringAnimation& a, float dt = kFrame)
    {
        // The motions move on before the driver animation, which reads their blend state and
        // current time in its own Update. Either actor may be null when that driver was not
        // loaded. The inner actor is driven directly here, so a place waiting in the
        // AnimationActor is taken in Steer and not in this function.
        for (AnimationActor* actor : {a.firstPersonActor, a.externalActor})
            if (actor)
                actor->GetActor()->Update(dt);
        a.Update(dt);
    }

    // Steers, then lets both actors move on by nothing, as the frame's animation update
    // does: the steering's place is taken there.
    static void Steer(SteeringAnimation& a, float s)
    {
        // SetSteering just leaves the place waiting; the update with a time step of 0 applies it
        // without moving any motion on. The true argument lets the update through even for an
        // actor whose updateEnabled is 0.
        a.SetSteering(s);
        for (AnimationActor* actor : {a.firstPersonActor, a.externalActor})
            if (actor)
                actor->Update(0.0f, true);
    }

    std::string TraceText() const
    {
        // Reads the whole trace from disk on each call, so messages of cars made earlier in the
        // same test are still in it.
        std::ifstream in(logFolder_ + "trace.txt");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static std::string MotionName(const anim::Motion* motion) { return motion ? motion->GetName() : "(none)"; }
    static std::string ActorName(const AnimationActor* actor)
    {
        return actor ? actor->GetActor()->GetName() : "(none)";
    }
    static int NodeIndex(const AnimationActor* actor, const char* name)
    {
        const anim::Node* node = actor->FindNode(name);
        return node ? node->index : -1;
    }
    static bool Rendered(const cubeInstance* instance)
    {
        int visible = 0, rendered = 0;
        // GetVisibility fills two flags and the answer is taken from the first, the visibility
        // that SetViewMode switches.
        instance->GetVisibility(&visible, &rendered);
        return visible != 0;
    }

    cubeScene scene_;
    cubeInstance* root_ = nullptr;
    VehGraphics owner_;
    std::unique_ptr<SteeringAnimation> animation_;
    std::string logFolder_;
};

void ExpectVec(const float* v, float x, float y, float z)
{
    EXPECT_NEAR(v[0], x, 1e-5f);
    EXPECT_NEAR(v[1], y, 1e-5f);
    EXPECT_NEAR(v[2], z, 1e-5f);
}

} // namespace

// ---- Set-up ----

TEST_F(DriverAnimationTest, OnlyFallbackFilesGiveTheFallbackNamesAndTheLeftArmShifts)
{
    WriteFallbacks();
    AddDrivers();
    SteeringAnimation& a = Make();
    EXPECT_EQ(ActorName(a.firstPersonActor), "FPDriver_A.lma");
    EXPECT_EQ(MotionName(a.firstPersonSteeringMotion), "FPDriverRHD_M03.lma");
    EXPECT_EQ(MotionName(a.firstPersonShiftMotion), "FPDriver-ShiftL_M.lma");
    EXPECT_EQ(ActorName(a.externalActor), "ExtDriver_A.lma");
    EXPECT_EQ(MotionName(a.externalSteeringMotion), "ExtDriver_M03.lma");
    EXPECT_EQ(MotionName(a.externalShiftMotion), "ExtDriver-ShiftL_M.lma");
    ASSERT_NE(a.shiftArmSolver, nullptr);
    // The wheel is on the right by default, so the left hand is the free one and the solver runs
    // from the left shoulder to the left hand.
    EXPECT_EQ(a.shiftArmSolver->GetStartNode(), NodeIndex(a.firstPersonActor, "Bip01 L UpperArm"));
    EXPECT_EQ(a.shiftArmSolver->GetEndNode(), NodeIndex(a.firstPersonActor, "Bip01 L Hand"));
    EXPECT_EQ(a.tearOffCount, 0);
    EXPECT_EQ(a.firstPersonActor->updateDistance, 64.0f);
    EXPECT_EQ(a.externalActor->updateDistance, 400.0f);
    // The steering motions wait paused in their middle.
    EXPECT_TRUE(a.firstPersonSteeringInstance->IsPaused());
    // Centred steering is the middle of the sweep: 2.0 / 2 = 1.0. The motion is paused, so time
    // passing does not turn the wheel; its time changes through SetSteering.
    EXPECT_FLOAT_EQ(a.firstPersonSteeringInstance->GetCurrentTime(), kSteerLength / 2);
}

TEST_F(DriverAnimationTest, TheMeshsOwnFilesWinAndTheSideOfTheWheelPicksSteeringShiftAndArm)
{
    WriteFallbacks();
    // The fallback files are present as well, so a lookup that tried them first would show up in
    // the names compared below.
    for (const char* name : {"FPD_X.FXA"})
        WriteActor(name);
    for (const char* name : {"FPD_X-SteerR_03.FXM", "FPD_X-SteerL_03.FXM"})
        WriteFile(name, SlideMotion(kSteerLength));
    for (const char* name : {"FPD_X-ShiftL.FXM", "FPD_X-ShiftR.FXM", "FPD_X-TearL.FXM", "FPD_X-TearR.FXM"})
        WriteFile(name, SlideMotion(kShiftLength));
    struct Case {
        bool leftSide;
        const char* steering;
        const char* shift;
        const char* shoulder;
    };
    const Case cases[] = {{false, "FPD_X-SteerR_03.FXM", "FPD_X-ShiftL.FXM", "Bip01 L UpperArm"},
                          {true, "FPD_X-SteerL_03.FXM", "FPD_X-ShiftR.FXM", "Bip01 R UpperArm"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leftSide);
        // A fresh root for each case, since Init changes the tree: it can remove the cockpit
        // driver and adds the head roll instance.
        root_->Destroy();
        scene_.CreateEmptyInstance(&root_, "SLOT000", kInstanceMoveable);
        AddDrivers("FPD_X");
        CarValues car;
        car.leftSide = c.leftSide;
        SteeringAnimation& a = Make(car);
        EXPECT_EQ(ActorName(a.firstPersonActor), "FPD_X.FXA");
        EXPECT_EQ(MotionName(a.firstPersonSteeringMotion), c.steering);
        EXPECT_EQ(MotionName(a.firstPersonShiftMotion), c.shift);
        // Both tear-off motions are expected for either side of the wheel, left in slot 0 and
        // right in slot 1; unlike the shift they do not depend on the free hand.
        EXPECT_EQ(MotionName(a.tearOffMotions[0]), "FPD_X-TearL.FXM");
        EXPECT_EQ(MotionName(a.tearOffMotions[1]), "FPD_X-TearR.FXM");
        EXPECT_EQ(a.tearOffCount, 2);
        ASSERT_NE(a.shiftArmSolver, nullptr);
        EXPECT_EQ(a.shiftArmSolver->GetStartNode(), NodeIndex(a.firstPersonActor, c.shoulder));
        // Lets go of the animation while the instances it points to still exist; the next round
        // destroys them with the root.
        animation_.reset();
    }
}

TEST_F(DriverAnimationTest, PedalPositionsComeFromTheDefaultsOfTheSideOrTheGivenVectorLessTheDrop)
{
    WriteFallbacks();
    CarValues right;
    // No driver meshes are added in this test: the pedal positions are worked out even for a car
    // without a visible driver.
    SteeringAnimation& a = Make(right);
    ExpectVec(a.acceleratorPedal, -0.58f, -0.02f, -0.78f);
    ExpectVec(a.brakePedal, -0.46f, -0.02f, -0.78f);
    ExpectVec(a.clutchPedal, -0.28f, -0.02f, -0.78f);

    CarValues left;
    left.leftSide = true;
    SteeringAnimation& b = Make(left);
    ExpectVec(b.acceleratorPedal, 0.13f, 0.07f, -0.65f);
    ExpectVec(b.brakePedal, 0.24f, 0.07f, -0.60f);
    ExpectVec(b.clutchPedal, 0.37f, 0.07f, -0.60f);

    CarValues given;
    const float p[3] = {0.1f, 0.2f, 0.3f};
    std::memcpy(given.brake, p, sizeof p);
    SteeringAnimation& c = Make(given);
    // Just the height along z is lowered: 0.3 - 0.11 = 0.19, with x and y taken over as given.
    ExpectVec(c.brakePedal, 0.1f, 0.2f, 0.19f);
    // Each pedal is decided by itself, so a given brake position leaves the clutch on the default
    // of its side.
    ExpectVec(c.clutchPedal, -0.28f, -0.02f, -0.78f);
}

TEST_F(DriverAnimationTest, TheCockpitDriverIsKeptOnlyOnThePlayersCarWithBothCockpitOptions)
{
    WriteFallbacks();
    struct Case {
        const char* what;
        int slot;
        bool wheelShown;
        bool armsShown;
        bool firstPerson;
        bool instanceKept;
        bool loaded;
    };
    const Case cases[] = {
        {"player's car", 0, true, true, true, true, true},
        {"another car", 1, true, true, true, false, false},
        {"wheel hidden", 0, false, true, true, false, false},
        {"arms hidden", 0, true, false, true, false, false},
        {"first-person flag off", 0, true, true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        root_->Destroy();
        scene_.CreateEmptyInstance(&root_, "SLOT000", kInstanceMoveable);
        AddDrivers();
        gPlayerFile[pf::SteeringWheelVisibleInCockpit].Set(c.wheelShown);
        gPlayerFile[pf::ArmsVisibleInCockpit].Set(c.armsShown);
        CarValues car;
        car.firstPerson = c.firstPerson;
        SteeringAnimation& a = Make(car, c.slot);
        EXPECT_EQ(scene_.FindInstance("FPDRIVER", root_) != nullptr, c.instanceKept);
        EXPECT_EQ(a.firstPersonActor != nullptr, c.loaded);
        EXPECT_EQ(a.firstPersonSteeringMotion != nullptr, c.loaded);
        // The external driver depends neither on the slot nor on the cockpit options, so it has to
        // be there in all five cases.
        EXPECT_NE(a.externalActor, nullptr) << "every car's external driver";
        animation_.reset();
    }
}

TEST_F(DriverAnimationTest, AFailedCockpitSetUpRemovesTheDriverAndAMissingGearStickOnlyLosesTheHand)
{
    WriteFallbacks();
    // Two meshes under one instance make the driver's file prefix ambiguous, and Init gives the
    // cockpit driver up. No external driver is added, so the actor count can be expected to be
    // exactly 0.
    AddPart("FPDRIVER", {"FPD_A", "FPD_B"});
    SteeringAnimation& a = Make();
    EXPECT_NE(TraceText().find("First person driver file has 2 meshes, only one allowed."), std::string::npos);
    EXPECT_EQ(scene_.FindInstance("FPDRIVER", root_), nullptr);
    EXPECT_EQ(a.firstPersonInstance, nullptr);
    EXPECT_EQ(a.firstPersonActor, nullptr);
    EXPECT_EQ(AnimationManager::GetActorCount(), 0) << "nothing stays loaded for it";

    root_->Destroy();
    scene_.CreateEmptyInstance(&root_, "SLOT000", kInstanceMoveable);
    AddDrivers();
    CarValues car;
    // All zeros stand for a position missing from the car file. The first car above had one, so
    // the message looked for below belongs to this car.
    std::memset(car.gearStick, 0, sizeof car.gearStick);
    SteeringAnimation& b = Make(car);
    EXPECT_NE(TraceText().find("ShiftStickPosition not set in *.CAR file"), std::string::npos);
    EXPECT_EQ(b.shiftArmSolver, nullptr);
    EXPECT_EQ(b.shiftController, nullptr);
    ASSERT_NE(b.firstPersonShiftMotion, nullptr);
    // Without the solver and its controller the hand is not led to the lever, but the shift motion
    // itself must still start.
    b.StartShift();
    EXPECT_TRUE(b.firstPersonActor->GetActor()->GetMotionSystem().IsPlaying(b.firstPersonShiftInstance));
}

TEST_F(DriverAnimationTest, ViewModesShowAndRunOneDriverOrNeither)
{
    WriteFallbacks();
    AddDrivers();
    SteeringAnimation& a = Make();
    struct Case {
        int mode;
        bool cockpit;
        bool outside;
    };
    // Mode 0 shows the outside driver, mode 1 the cockpit driver, and 2 to 4 neither. An actor's
    // updateEnabled goes with its visibility, so a hidden driver is not animated.
    const Case cases[] = {{0, false, true}, {1, true, false}, {2, false, false}, {3, false, false}, {4, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        a.SetViewMode(c.mode);
        EXPECT_EQ(Rendered(a.firstPersonInstance), c.cockpit);
        EXPECT_EQ(a.firstPersonActor->updateEnabled, c.cockpit ? 1 : 0);
        EXPECT_EQ(Rendered(a.bodyInstance), c.outside);
        EXPECT_EQ(Rendered(a.headInstance), c.outside);
        EXPECT_EQ(a.externalActor->updateEnabled, c.outside ? 1 : 0);
    }
    // The loop ended with both drivers hidden. Going back to mode 1 first is what makes the
    // difference visible: had mode 5 hidden the drivers, the check below would fail.
    a.SetViewMode(1);
    a.SetViewMode(5);
    EXPECT_EQ(a.viewMode, 5);
    EXPECT_TRUE(Rendered(a.firstPersonInstance)) << "mode 5 changes nothing";
    EXPECT_FALSE(Rendered(a.bodyInstance));
}

TEST_F(DriverAnimationTest, WithoutDriverAnimationsTheExternalDriverIsReleasedWhileTheCockpitDriverSteers)
{
    WriteFallbacks();
    AddDrivers();
    gPlayerFile[pf::DriverAnimations].Set(false);
    SteeringAnimation& a = Make();
    EXPECT_EQ(a.externalActor, nullptr);
    EXPECT_EQ(a.externalSteeringMotion, nullptr);
    EXPECT_EQ(a.externalShiftMotion, nullptr);
    // The one actor left is the cockpit driver's; the external one must be released and not merely
    // hidden.
    EXPECT_EQ(AnimationManager::GetActorCount(), 1);
    a.SetViewMode(1);
    // The external actor is null here, so this also runs the path in which just one driver can be
    // steered. Full steering of 1 is the end of the sweep, time 2.
    Steer(a, 1.0f);
    EXPECT_FLOAT_EQ(a.firstPersonSteeringInstance->GetCurrentTime(), kSteerLength);
}

TEST_F(DriverAnimationTest, ADriverOutlivingTheManagersActorsLetsThemGo)
{
    // The session's end releases every actor before the cars' graphics go.
    WriteFallbacks();
    AddDrivers();
    Make();
    // From here the animation holds pointers to actors that are gone, and its destructor has to
    // get by without using them.
    AnimationManager::ReleaseActorsAndMotions();
    animation_.reset();
    EXPECT_EQ(AnimationManager::GetActorCount(), 0);
}

TEST_F(DriverAnimationTest, TheHeadRollsOnItsOwnInstanceOnlyWhenTheHeadExists)
{
    WriteFallbacks();
    AddDrivers();
    SteeringAnimation& a = Make();
    ASSERT_NE(a.headRollInstance, nullptr);
    EXPECT_STREQ(a.headRollInstance->GetName(), "HEADROLL");
    a.SetHeadRoll(0.2f);
    float angles[3] = {};
    a.headRollInstance->local.GetAngles(&angles[0], &angles[1], &angles[2]);
    EXPECT_FLOAT_EQ(angles[0], 0.0f);
    EXPECT_FLOAT_EQ(angles[1], 0.0f);
    // The roll goes into the third angle with its sign turned round, and the other two stay at 0.
    EXPECT_FLOAT_EQ(angles[2], -0.2f);

    root_->Destroy();
    scene_.CreateEmptyInstance(&root_, "SLOT000", kInstanceMoveable);
    AddPart("EXTDRIVERBODY", {"EXTD"});
    SteeringAnimation& b = Make();
    EXPECT_EQ(b.headRollInstance, nullptr);
    EXPECT_EQ(scene_.FindInstance("HEADROLL", nullptr), nullptr);
    // With no head there is no instance to turn; the call has to return without touching one.
    b.SetHeadRoll(0.2f);
}

// ---- Controllers ----

class DriverControllersTest : public ::testing::Test {
protected:
    // Builds a bare actor by hand, without files or the manager, so that the controllers can be
    // called directly. The nodes get the indices 0 to 3 in the order of the list, and the solver
    // and the tests refer to them by index.
    void SetUp() override
    {
        // Shoulder, elbow, hand in a line down from the root; a foot beside them.
        actor_ = std::make_unique<anim::Actor>("arm");
        const struct {
            const char* name;
            const char* parent;
            anim::Vec3 at;
        } nodes[] = {{"Shoulder", "", {0, 1, 0}}, {"Elbow", "Shoulder", {0, -0.4f, 0.1f}},
                     {"Hand", "Elbow", {0, -0.4f, 0}}, {"Foot", "", {0.5f, 0, 0}}};
        for (const auto& n : nodes) {
            auto node = std::make_unique<anim::Node>();
            node->name = n.name;
            node->parentName = n.parent;
            node->bindPosition = n.at;
            actor_->AddNode(std::move(node));
        }
        // Parents are given by name and can be linked only once all nodes are in. The world
        // matrices come last: the controllers and Hand() read them, and no frame update fills them
        // in here.
        actor_->ResolveHierarchy();
        actor_->FinishLoading();
        actor_->UpdateAllWorldMatrices();
        solver_ = new anim::TwoLinkIKSolver(actor_.get(), 0, 1, 2);
        // The controller gets the address of shift_ and not its value, so it notices a shift that
        // a test starts later. The solver and the controller are plain pointers which each test
        // deletes at its end, the controller first.
        controller_ = new ShiftController(actor_.get(), actor_->GetNode(1), &shift_, solver_);
        controller_->leverTarget = {0.4f, 0.2f, 0.6f};
        motion_ = std::make_unique<anim::Motion>("shift");
    }

    anim::Vec3 Hand() const { return actor_->GetNode(2)->worldMatrix.GetTranslation(); }

    std::unique_ptr<anim::Actor> actor_;
    std::unique_ptr<anim::Motion> motion_;
    anim::TwoLinkIKSolver* solver_ = nullptr;
    ShiftController* controller_ = nullptr;
    anim::MotionInstance* shift_ = nullptr;
};

TEST_F(DriverControllersTest, TheShiftGoalFollowsTheShiftWeightBetweenHandAndLever)
{
    const anim::Vec3 hand = Hand();
    // Disabled solver: nothing changes, not even the bend direction.
    solver_->SetEnabled(false);
    // A goal no arm here could have by itself, so any write by the controller would be noticed.
    solver_->SetGoal({9, 9, 9});
    solver_->SetBendDirection({0, 0, 1});
    controller_->Update(0.0f);
    EXPECT_EQ(solver_->GetGoal().x, 9.0f);
    EXPECT_EQ(solver_->GetBendDirection().z, 1.0f);

    // No shift playing: the goal is the hand as the motions left it.
    solver_->SetEnabled(true);
    controller_->Update(0.0f);
    EXPECT_NEAR((solver_->GetGoal() - hand).Length(), 0.0f, 1e-6f);
    const anim::Vec3 elbowAxis = actor_->GetNode(1)->worldMatrix.Row(0);
    // The bend direction is the elbow's x axis reversed, so the two add up to zero.
    EXPECT_NEAR((solver_->GetBendDirection() + elbowAxis).Length(), 0.0f, 1e-6f);

    // A shift at weight 0.5: halfway.
    anim::PlayBackInfo info;
    // A blend-in of one second makes the weight equal to the time played, so the update by 0.5
    // below gives a weight of 0.5.
    info.blendInTime = 1.0f;
    info.mix = true;
    anim::MotionSystem& motions = actor_->GetMotionSystem();
    shift_ = motions.PlayMotion(motion_.get(), &info);
    motions.Update(0.5f);
    ASSERT_NEAR(shift_->GetWeight(), 0.5f, 1e-6f);
    controller_->Update(0.0f);
    // The motion has no parts, so the hand stays at (0, 0.2, 0.1). With the lever at (0.4, 0.2,
    // 0.6) the goal is (0.2, 0.2, 0.35).
    const anim::Vec3 half = (hand + controller_->leverTarget) * 0.5f;
    EXPECT_NEAR((solver_->GetGoal() - half).Length(), 0.0f, 1e-6f);

    // Once it has left the motion system, the hand again.
    motions.StopMotion(shift_, 0.0f);
    controller_->Update(0.0f);
    EXPECT_NEAR((solver_->GetGoal() - hand).Length(), 0.0f, 1e-6f);

    auto* copy = static_cast<ShiftController*>(controller_->Clone(actor_.get()));
    // The copy shares the solver and the shift pointer's address instead of duplicating them.
    // Controllers do not own the solver, which is why it is deleted once, after both of them.
    EXPECT_EQ(copy->solver, solver_);
    EXPECT_EQ(copy->shiftInstance, &shift_);
    EXPECT_EQ(copy->leverTarget.z, 0.6f);
    EXPECT_EQ(copy->GetType(), 0x99999999u);
    EXPECT_STREQ(copy->GetTypeString(), "ShiftController");
    delete copy;
    delete controller_;
    delete solver_;
}

TEST_F(DriverControllersTest, TheFootTurnsAboutItsYAxisByThePressAndClonesShareThePress)
{
    float press = 0.0f;
    FootController foot(actor_.get(), actor_->GetNode(3), &press);
    const anim::Mat4 before = actor_->GetNode(3)->worldMatrix;
    foot.Update(0.0f);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actor_->GetNode(3)->worldMatrix.m[i], before.m[i], 1e-6f);

    press = 0.25f;
    foot.Update(0.0f);
    const anim::Mat4& after = actor_->GetNode(3)->worldMatrix;
    // The press is the angle in radians. Starting from an unrotated foot, 0.25 puts about 0.969 on
    // the diagonal and 0.247 off it, and these signs fix the direction of the turn.
    EXPECT_NEAR(after.m[0], std::cos(0.25f), 1e-6f);
    EXPECT_NEAR(after.m[2], -std::sin(0.25f), 1e-6f);
    EXPECT_NEAR(after.m[8], std::sin(0.25f), 1e-6f);
    EXPECT_NEAR(after.GetTranslation().x, 0.5f, 1e-6f) << "the foot turns in place";

    anim::Actor other("copy");
    // Four nodes, because the clone finds its foot by index 3. The names differ on purpose from
    // those of the first actor: a search by name would find nothing.
    for (const char* name : {"A", "B", "C", "D"}) {
        auto node = std::make_unique<anim::Node>();
        node->name = name;
        other.AddNode(std::move(node));
    }
    std::unique_ptr<anim::Controller> copy(foot.Clone(&other));
    auto* footCopy = static_cast<FootController*>(copy.get());
    EXPECT_EQ(footCopy->footNode, other.GetNode(3));
    EXPECT_EQ(footCopy->press, &press);
    EXPECT_EQ(footCopy->GetActor(), &other);
    EXPECT_EQ(copy->GetType(), 0xAAAAAAAAu);
    EXPECT_STREQ(copy->GetTypeString(), "FootController");
    delete controller_;
    delete solver_;
}

// ---- Frame by frame ----

TEST_F(DriverAnimationTest, SteeringSetsThePausedSteeringTimeOfTheDriverInView)
{
    WriteFallbacks();
    AddDrivers();
    SteeringAnimation& a = Make();
    struct Case {
        float s;
        float time;
    };
    // The time is (s + 1) / 2 of the length, so the ends of the steering are the ends of the
    // motion.
    const Case cases[] = {{-1.0f, 0.0f}, {0.0f, kSteerLength / 2}, {1.0f, kSteerLength}};
    for (int mode : {1, 0}) {
        a.SetViewMode(mode);
        anim::MotionInstance* steered = mode == 1 ? a.firstPersonSteeringInstance : a.externalSteeringInstance;
        anim::MotionInstance* other = mode == 1 ? a.externalSteeringInstance : a.firstPersonSteeringInstance;
        for (const Case& c : cases) {
            // Taken before steering, so the check shows that the driver out of view keeps whatever
            // time it had.
            const float otherTime = other->GetCurrentTime();
            Steer(a, c.s);
            EXPECT_FLOAT_EQ(steered->GetCurrentTime(), c.time) << mode << " " << c.s;
            EXPECT_EQ(other->GetCurrentTime(), otherTime);
        }
    }
    a.SetViewMode(2);
    const float fp = a.firstPersonSteeringInstance->GetCurrentTime();
    const float ext = a.externalSteeringInstance->GetCurrentTime();
    // In mode 2 neither driver is shown: the value is stored, but both motions stay where they
    // were.
    Steer(a, -0.5f);
    EXPECT_EQ(a.steering, -0.5f);
    EXPECT_EQ(a.firstPersonSteeringInstance->GetCurrentTime(), fp);
    EXPECT_EQ(a.externalSteeringInstance->GetCurrentTime(), ext);
}

TEST_F(DriverAnimationTest, ADriverNobodySeesIsSteeredWhenItsActorNextMovesOn)
{
    WriteFallbacks();
    AddDrivers();
    SteeringAnimation& a = Make();
    a.SetViewMode(0);
    AnimationActor& actor = *a.externalActor;
    anim::MotionInstance* steered = a.externalSteeringInstance;
    Steer(a, 0.0f);
    ASSERT_FLOAT_EQ(steered->GetCurrentTime(), kSteerLength / 2);

    // Out of view the actor is not updated: the motion keeps its time, the latest place waits.
    actor.updateEnabled = 0;
    // Each new place replaces the one waiting, so after three calls just the last, 1.0, is left to
    // be applied.
    for (float s : {0.5f, -1.0f, 1.0f}) {
        a.SetSteering(s);
        actor.Update(kFrame, false);
        EXPECT_FLOAT_EQ(steered->GetCurrentTime(), kSteerLength / 2) << s;
        EXPECT_EQ(actor.GetPendingInstance(), steered);
    }
    // updateEnabled is still 0; the true argument is what gets this update through. The motion
    // goes straight to time 2.0 without passing the earlier places.
    actor.Update(0.0f, true);
    EXPECT_FLOAT_EQ(steered->GetCurrentTime(), kSteerLength);
    EXPECT_EQ(actor.GetPendingInstance(), nullptr) << "the place is taken once";

    // A steering motion stopped before the update is not placed any more.
    a.SetSteering(-1.0f);
    // The waiting place belongs to this instance. Once it has left the motion system the place is
    // dropped, and the time stays at the end instead of going to 0.
    actor.GetActor()->GetMotionSystem().StopMotion(steered, 0.0f);
    actor.Update(0.0f, true);
    EXPECT_FLOAT_EQ(steered->GetCurrentTime(), kSteerLength);
}

TEST_F(DriverAnimationTest, TheFootTableChoosesWhichFootBrakes)
{
    WriteFallbacks();
    AddDrivers();
    SteeringAnimation& a = Make();
    ASSERT_NE(a.rightLegSolver, nullptr);
    // The choice of foot depends on whether throttle and brake rose or fell since the previous
    // call, so the steps below build on one another and cannot be reordered.
    auto inputs = [&](float t, float b) {
        a.SetThrottle(t);
        a.SetBrake(b);
        a.Update(kFrame);
    };
    // Both below 0.02 after scaling: idle on accelerator and clutch.
    inputs(0.06f, 0.0f);
    ExpectVec(a.desiredRightFootTarget, a.acceleratorPedal[0], a.acceleratorPedal[1], a.acceleratorPedal[2]);
    ExpectVec(a.desiredLeftFootTarget, a.clutchPedal[0], a.clutchPedal[1], a.clutchPedal[2]);
    EXPECT_EQ(a.rightPress, 0.0f);

    // Mode 0, brake rising while the throttle falls: the right foot goes onto the brake.
    inputs(0.8f, 0.0f);
    EXPECT_EQ(a.brakingMode, 0);
    inputs(0.6f, 0.4f);
    EXPECT_EQ(a.brakingMode, 0);
    // A braking right foot aims 0.02 to the side of the pedal's centre, and a braking left foot
    // 0.02 to the other side. The press is 0.4 * 0.25 = 0.1; the remaining throttle of 0.6 no
    // longer counts.
    ExpectVec(a.desiredRightFootTarget, a.brakePedal[0] - 0.02f, a.brakePedal[1], a.brakePedal[2]);
    EXPECT_FLOAT_EQ(a.rightPress, 0.1f);
    ExpectVec(a.desiredLeftFootTarget, a.clutchPedal[0], a.clutchPedal[1], a.clutchPedal[2]);

    // The brake held while the throttle rises: the left foot brakes, mode 1.
    inputs(0.8f, 0.4f);
    ExpectVec(a.desiredRightFootTarget, a.acceleratorPedal[0], a.acceleratorPedal[1], a.acceleratorPedal[2]);
    ExpectVec(a.desiredLeftFootTarget, a.brakePedal[0] + 0.02f, a.brakePedal[1], a.brakePedal[2]);
    EXPECT_FLOAT_EQ(a.leftPress, 0.1f);
    EXPECT_EQ(a.brakingMode, 1);

    // Pedal depths follow the presses.
    EXPECT_FLOAT_EQ(a.rightPedalDepth, 0.2f * 0.05f);
    EXPECT_FLOAT_EQ(a.leftPedalDepth, 0.1f * 0.03f);

    // With left-foot braking the idle left foot rests on the brake pedal itself.
    a.leftFootBraking = 1;
    inputs(0.0f, 0.0f);
    // No 0.02 offset here, since the foot is resting and not braking, and brakingMode stays at 1
    // from the step before.
    ExpectVec(a.desiredLeftFootTarget, a.brakePedal[0], a.brakePedal[1], a.brakePedal[2]);
    EXPECT_EQ(a.brakingMode, 1);
}

TEST_F(DriverAnimationTest, AFootTargetMovesAtOneMetrePerSecondAndTheGoalTakesThePedalDepth)
{
    WriteFallbacks();
    AddDrivers();
    SteeringAnimation& a = Make();
    const float p[3] = {0.1f, 0.2f, 0.3f};
    a.SetFirstPersonPosition(p);
    a.feetAnimation = 0;
    // The foot starts 0.3 beside the accelerator, which is its idle target, as no throttle or
    // brake has been set.
    std::memcpy(a.rightFootTarget, a.acceleratorPedal, sizeof a.rightFootTarget);
    a.rightFootTarget[0] += 0.3f;
    int frames = 0;
    // The comparison is exact on purpose: the last step must land on the target and not swing past
    // it. The limit of 100 keeps a foot that never arrives from hanging the test.
    while (a.rightFootTarget[0] != a.acceleratorPedal[0] && frames < 100) {
        a.Update(kFrame);
        ++frames;
    }
    // At 1/60 per frame the distance of 0.3 takes 0.3 * 60 = 18 frames.
    EXPECT_EQ(frames, 18);
    const anim::Vec3 goal = a.rightLegSolver->GetGoal();
    // The goal is given relative to the first-person position, so that position is subtracted from
    // the pedal's.
    EXPECT_NEAR(goal.x, a.acceleratorPedal[0] - 0.1f, 1e-6f);
    EXPECT_NEAR(goal.z, a.acceleratorPedal[2] - 0.3f, 1e-6f);

    a.feetAnimation = 1;
    a.SetThrottle(1.0f);
    a.SetThrottle(1.0f);
    a.Update(kFrame);
    // Full throttle is a press of 0.25, which takes the goal down by 0.25 * 0.05 = 0.0125.
    EXPECT_NEAR(a.rightLegSolver->GetGoal().z, a.acceleratorPedal[2] - 0.3f - 0.25f * 0.05f, 1e-6f);
}

TEST_F(DriverAnimationTest, AShiftRunsItsTimerOnceBlendedInAndStopsAfterThreeTenths)
{
    WriteFallbacks();
    AddDrivers();
    SteeringAnimation& a = Make();
    a.SetViewMode(1);
    a.SetSteering(0.5f);
    anim::MotionSystem& motions = a.firstPersonActor->GetActor()->GetMotionSystem();
    // The driver draws from the display's table: emptied, every draw reads 0.
    const RandomSource displayDraws = EffectRandom();
    EffectRandom().Reset();
    a.StartShift();
    anim::MotionInstance* shift = a.firstPersonShiftInstance;
    ASSERT_TRUE(motions.IsPlaying(shift));
    // At a steering of 0.5 the blend-in takes 0.25, because the draw from the emptied table adds
    // nothing.
    EXPECT_FLOAT_EQ(shift->GetBlendInTime(), 0.2f + 0.1f * 0.5f);
    EXPECT_TRUE(a.shiftArmSolver->IsEnabled());
    EXPECT_EQ(a.shiftController->leverTarget.z, a.leverTarget[2]);
    ASSERT_TRUE(a.externalActor->GetActor()->GetMotionSystem().IsPlaying(a.externalShiftInstance));
    EXPECT_EQ(a.externalShiftInstance->GetNumLoops(), 1);

    // Blending in: the timer waits.
    Frame(a, 0.1f);
    EXPECT_EQ(a.shiftTimer, 0.0f);
    // A second gear change while it plays does not restart it, but resets the lever.
    a.shiftController->leverTarget = {9, 9, 9};
    a.StartShift();
    EXPECT_EQ(a.firstPersonShiftInstance, shift);
    EXPECT_EQ(a.shiftController->leverTarget.x, a.leverTarget[0]);

    // The motion is updated before the animation within a frame, so the timer already runs in the
    // frame that ends the blend-in. That makes it greater than 0 right after this loop.
    while (shift->IsBlendingIn())
        Frame(a, 0.05f);
    const float started = a.shiftTimer;
    EXPECT_GT(started, 0.0f);
    Frame(a, 0.1f);
    // While the timer runs the lever target rises by 0.1 over 0.3 seconds; at a timer of 0.15 it
    // is 0.05 above its start.
    EXPECT_NEAR(a.shiftController->leverTarget.z - a.leverTarget[2], (started + 0.1f) * 0.1f / 0.3f, 1e-5f);
    // The limit on the timer ends the loop if the shift never stops. The stop comes in the first
    // frame past 0.3, so the timer can overshoot by at most one step of 0.05.
    while (!shift->IsStopping() && a.shiftTimer < 1.0f)
        Frame(a, 0.05f);
    EXPECT_GT(a.shiftTimer, 0.3f);
    EXPECT_LT(a.shiftTimer, 0.3f + 0.05f + 1e-5f);
    // Fading out over 0.3 + 0.15 |s|.
    a.firstPersonActor->GetActor()->Update(0.075f);
    EXPECT_NEAR(shift->GetWeight(), 1.0f - 0.075f / 0.375f, 1e-4f);

    // A change while it fades out restarts it with a shorter blend-in.
    const float left = shift->GetWeight();
    a.StartShift();
    ASSERT_NE(a.firstPersonShiftInstance, shift);
    // The blend-in is cut by the weight the old shift still had: 0.25 * (1 - 0.8) = 0.05. The new
    // instance takes over at once and the old one leaves the motion system.
    EXPECT_NEAR(a.firstPersonShiftInstance->GetBlendInTime(), (0.2f + 0.05f) * (1.0f - left), 1e-5f);
    EXPECT_FALSE(motions.IsPlaying(shift));

    // Reset stops both shifts at once.
    a.Reset();
    EXPECT_FALSE(motions.IsPlaying(a.firstPersonShiftInstance));
    EXPECT_FALSE(a.externalActor->GetActor()->GetMotionSystem().IsPlaying(a.externalShiftInstance));
    EXPECT_EQ(a.steering, 0.0f);
    // Once the shift has gone, the next update switches the arm's solver off.
    a.Update(kFrame);
    EXPECT_FALSE(a.shiftArmSolver->IsEnabled());
    // The table is shared by the process; giving back the saved copy keeps later tests independent
    // of this one.
    EffectRandom() = displayDraws;
}

TEST_F(DriverAnimationTest, TearOffsAlternateAndTearTheFilmAtSixtyFivePercent)
{
    WriteFallbacks();
    WriteActor("FPD_X.FXA");
    WriteFile("FPD_X-TearL.FXM", SlideMotion(kTearLength));
    // Twice as long as the left one, so the film must come off at 0.65 seconds for one and at 1.3
    // for the other: the point is a share of the motion and not a fixed time.
    WriteFile("FPD_X-TearR.FXM", SlideMotion(kTearLength * 2));
    AddDrivers("FPD_X");
    SteeringAnimation& a = Make();
    Windscreen& screen = *owner_.windscreen;
    ASSERT_EQ(a.tearOffCount, 2);
    std::vector<std::string> played;
    for (int n = 0; n < 3; ++n) {
        const int callsBefore = screen.tearOffCalls;
        // In the second and third round the previous motion is just past its 65 percent and has
        // not finished, yet a new one starts. A tear-off counts as under way only until its film
        // has come off.
        a.TearOff();
        ASSERT_NE(a.tearOffInstance, nullptr);
        played.push_back(a.tearOffInstance->GetMotion()->GetName());
        a.TearOff(); // under way: nothing
        EXPECT_EQ(screen.tearOffCalls, callsBefore);
        const float tearAt = 0.65f * a.tearOffInstance->GetMaxTime();
        // Stops one frame short of the tear, so the count can be checked right before it. The
        // first frame after the loop reaches the point, and the second shows that the film is not
        // torn again.
        while (a.tearOffInstance->GetCurrentTime() + kFrame < tearAt)
            Frame(a);
        EXPECT_EQ(screen.tearOffCalls, callsBefore);
        Frame(a);
        Frame(a);
        EXPECT_EQ(screen.tearOffCalls, callsBefore + 1) << "once per motion";
        EXPECT_EQ(screen.lastTearOffFlags, 7);
    }
    EXPECT_EQ(played, (std::vector<std::string>{"FPD_X-TearL.FXM", "FPD_X-TearR.FXM", "FPD_X-TearL.FXM"}));

    // No films left: only the windscreen hears of it.
    screen.tearOffsUsed = screen.tearOffsMax;
    anim::MotionInstance* last = a.tearOffInstance;
    a.TearOff();
    EXPECT_EQ(screen.lastTearOffFlags, 0);
    EXPECT_EQ(a.tearOffInstance, last);
}

TEST_F(DriverAnimationTest, WithoutTearOffMotionsTheFilmComesOffAtOnceAndARightOneAlonePlays)
{
    WriteFallbacks();
    WriteFile("FPD_X-TearR.FXM", SlideMotion(kTearLength));
    // The mesh is called "FPD_W", so the tear-off file written for "FPD_X" does not belong to it.
    AddDrivers("FPD_W");
    SteeringAnimation& a = Make();
    EXPECT_EQ(a.tearOffCount, 0);
    a.TearOff();
    // No frame has run in between: with no motion to wait for, TearOff calls the windscreen
    // itself.
    EXPECT_EQ(owner_.windscreen->tearOffCalls, 1);
    EXPECT_EQ(owner_.windscreen->lastTearOffFlags, 7);

    root_->Destroy();
    scene_.CreateEmptyInstance(&root_, "SLOT000", kInstanceMoveable);
    AddDrivers("FPD_X");
    SteeringAnimation& b = Make();
    // The count is 2 even though just the right motion exists, because it fills the second slot
    // and the first stays empty. TearOff has to pass over the empty slot to reach it.
    EXPECT_EQ(b.tearOffCount, 2);
    b.TearOff();
    ASSERT_NE(b.tearOffInstance, nullptr);
    EXPECT_EQ(b.tearOffInstance->GetMotion()->GetName(), "FPD_X-TearR.FXM");
}
