// The cost per frame of the drivers' per-frame calls (SteeringAnimation::SetSteering,
// SetThrottle, SetBrake and Update): for the player's car in the cockpit view (steering
// motion, legs and feet, shift arm) and in the outside view, and for 103 other cars with
// only an outside driver, in view (their steering motion set every frame) and out of view.
// The actors' own updates are the animation actor's and are measured by its benchmark.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "App/Source/Pit/pitmod.h"
#include "App/Source/Presentation/steeringanimation.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "BenchSupport.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeScene.h"
#include "Framework/Vfs.h"
#include "assetwriter/AnimWriter.h"
#include "support/ProgramState.h"
#include "support/TestFiles.h"

using namespace tarn;

namespace {

// The player's car is added to these, which makes 104 slots, numbered 0 to 103.
constexpr int kOtherCars = 103;
constexpr float kFrame = 1.0f / 60.0f;
// The same frame as kFrame, in microseconds (about 16,667); Print takes its percentages from it.
constexpr double kFrameMicroseconds = 1e6 / 60.0;

using assetwriter::NodeAt;

// Arms and legs below "Bip01" and a small skinned square.
std::string FigureBytes()
{
    assetwriter::AnimActorDesc desc;
    desc.nodes = {NodeAt("Body", "", 0, 0, 0), NodeAt("Bip01", "", 0, 0.6f, 0)};
    // The two sides mirror each other through the sign of x: arms at 0.2 and -0.2, thighs at half
    // of that. Each node names its parent, and parents are added before their children.
    for (const char* side : {"L", "R"}) {
        const float x = side[0] == 'R' ? 0.2f : -0.2f;
        const std::string s = std::string("Bip01 ") + side;
        desc.nodes.push_back(NodeAt(s + " UpperArm", "Bip01", x, 0.3f, 0));
        desc.nodes.push_back(NodeAt(s + " Forearm", s + " UpperArm", 0, -0.3f, 0.1f));
        desc.nodes.push_back(NodeAt(s + " Hand", s + " Forearm", 0, -0.25f, 0.1f));
        desc.nodes.push_back(NodeAt(s + " Thigh", "Bip01", x / 2, 0, 0));
        desc.nodes.push_back(NodeAt(s + " Calf", s + " Thigh", 0, 0, -0.45f));
        desc.nodes.push_back(NodeAt(s + " Foot", s + " Calf", 0, -0.45f, 0));
    }
    assetwriter::AnimMesh mesh;
    mesh.orgVertexCount = 4;
    assetwriter::AnimSubMesh sub;
    for (int i = 0; i < 4; ++i) {
        assetwriter::AnimVertex v;
        // The low bit of i gives x and the next one y, so vertex 3 lies at (0.1, 0.1). AddPart
        // builds its square by the same rule, and the two must stay equal.
        v.position[0] = 0.1f * static_cast<float>(i & 1);
        v.position[1] = 0.1f * static_cast<float>(i >> 1);
        v.org = i;
        sub.vertices.push_back(v);
    }
    sub.indices = {0, 1, 2, 2, 1, 3};
    mesh.subMeshes = {sub};
    desc.meshes = {mesh};
    assetwriter::AnimSkin skin;
    // One list for each of the four original vertices, each holding a single influence of full
    // weight.
    skin.influences.assign(4, {assetwriter::AnimInfluence{4, 1.0f}});
    desc.skins = {skin};
    return assetwriter::ActorFileBytes(desc);
}

// A motion with a single position track: "Bip01" slides from x = -0.1 to x = 0.1 over the given
// length. Its height stays at 0.6, where FigureBytes places the node, so only the sideways
// position changes.
std::string SlideBytes(float length)
{
    assetwriter::AnimKey from;
    from.value[0] = -0.1f;
    from.value[1] = 0.6f;
    assetwriter::AnimKey to = from;
    to.time = length;
    to.value[0] = 0.1f;
    assetwriter::AnimMotionPart part;
    part.part.name = "Bip01";
    part.tracks = {{'P', {from, to}}};
    return assetwriter::MotionFileBytes({part});
}

// Gives the car a named instance with one mesh of four vertices below its root. The instance name
// and the mesh name are separate, and both are set because they differ, as in "EXTDRIVERHEAD" with
// "HEAD".
cubeInstance* AddPart(cubeScene& scene, cubeInstance* root, const char* name, const char* meshName)
{
    cubeInstance* instance = nullptr;
    scene.CreateEmptyInstance(&instance, name, kInstanceMoveable);
    auto* geometry = new cubeGeometry;
    geometry->SetName(meshName);
    geometry->owner = instance;
    geometry->lodOut = 10000.0f;
    instance->radius = 1.0f;
    geometry->groupCount = 1;
    geometry->groups = std::make_unique<cubeVertexGroup[]>(1);
    cubeVertexGroup& group = geometry->groups[0];
    group.vertexCount = 4;
    // make_unique clears the memory, so everything in a vertex beyond its position is zero.
    group.vertices = std::make_unique<uint8_t[]>(4 * static_cast<size_t>(group.VertexSize()));
    // The actor's square, so that the two meshes match.
    for (size_t k = 0; k < 4; ++k) {
        const float p[3] = {0.1f * static_cast<float>(k & 1), 0.1f * static_cast<float>(k >> 1), 0.0f};
        // Only the position is written, at the start of each vertex; the step is the group's own
        // vertex size, not the size of p.
        std::memcpy(group.vertices.get() + k * static_cast<size_t>(group.VertexSize()), p, sizeof p);
    }
    instance->geometries.PushBack(geometry, false);
    root->AttachChild(instance);
    return instance;
}

// Microseconds per frame of the four calls for every car of the list.
double FrameCost(const std::vector<SteeringAnimation*>& cars)
{
    const long frames = 2000;
    return bench::NanosecondsPer(frames, [&](long n) {
               for (long f = 0; f < n; ++f) {
                   // Time starts at zero on every call of the lambda, so each list of cars is
                   // driven through the same inputs.
                   const float t = static_cast<float>(f) * kFrame;
                   for (SteeringAnimation* car : cars) {
                       // Steering swings between -1 and 1, the pedals between 0 and 1. The three
                       // rates differ, so the inputs keep changing from frame to frame: at frame
                       // 60, t is 1, steering about 0.84 and throttle about 0.98.
                       car->SetSteering(std::sin(t));
                       car->SetThrottle(0.5f + 0.5f * std::sin(1.3f * t));
                       car->SetBrake(0.5f + 0.5f * std::cos(0.7f * t));
                       car->Update(kFrame);
                   }
               }
           }) /
           1000.0;
}

// 166.667 microseconds would print as 1.000 % of the frame.
void Print(const char* what, double microseconds)
{
    std::printf("%-44s %9.3f us/frame  %6.3f %% of a 60 Hz frame\n", what, microseconds,
                100.0 * microseconds / kFrameMicroseconds);
}

} // namespace

int main()
{
    const std::string scratch = bench::ScratchFolder("driveranimation");
    const std::filesystem::path content = std::filesystem::path(scratch) / "content";
    const std::filesystem::path user = std::filesystem::path(scratch) / "user";
    std::filesystem::create_directories(content);
    std::filesystem::create_directories(user);
    // The variables are set before ResetProgramState and overwrite any value from outside, so the
    // run uses the scratch folders, no window and the null graphics whatever the caller's
    // environment holds.
    setenv("VORANTE_CONTENT_DIR", content.c_str(), 1);
    setenv("VORANTE_USER_DIR", user.c_str(), 1);
    setenv("VORANTE_WINDOW", "headless", 1);
    setenv("VORANTE_GRAPHICS", "null", 1);
    testing_support::ResetProgramState();
    SetPlatformFileSystemActive(1);

    // These files have to be in place before the cars are initialised below. All actors share one
    // figure; the steering motions last 2 seconds and the shift motions 1 second.
    const std::filesystem::path driver = content / "GameData/Animations/Driver";
    for (const char* actor : {"FPDriver_A.lma", "ExtDriver_A.lma"})
        testing_support::WriteWholeFile(driver / actor, FigureBytes());
    for (const char* steering : {"FPDriverRHD_M03.lma", "ExtDriver_M03.lma"})
        testing_support::WriteWholeFile(driver / steering, SlideBytes(2.0f));
    for (const char* shift : {"FPDriver-ShiftL_M.lma", "ExtDriver-ShiftL_M.lma"})
        testing_support::WriteWholeFile(driver / shift, SlideBytes(1.0f));

    // Switched on before any car is initialised, so that the player's driver is set up with wheel,
    // arms and animations enabled.
    gPlayerFile[pf::SteeringWheelVisibleInCockpit].Set(true);
    gPlayerFile[pf::ArmsVisibleInCockpit].Set(true);
    gPlayerFile[pf::DriverAnimations].Set(true);

    cubeScene scene;
    // Held by pointer, so the raw pointers taken further down stay valid however the vector grows.
    std::vector<std::unique_ptr<SteeringAnimation>> cars;
    const float stick[3] = {0.3f, 0.1f, 0.2f};
    const float none[3] = {};
    for (int i = 0; i <= kOtherCars; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "SLOT%03d", i);
        cubeInstance* root = nullptr;
        scene.CreateEmptyInstance(&root, name, kInstanceMoveable);
        // Only car 0 has a first-person driver; the others carry the outside body and head alone,
        // which is why their cost is measured apart.
        if (i == 0)
            AddPart(scene, root, "FPDRIVER", "FPD");
        AddPart(scene, root, "EXTDRIVERBODY", "EXTD");
        AddPart(scene, root, "EXTDRIVERHEAD", "HEAD");
        Slot& slot = gDynMan.GetSlot(i);
        slot.GetVehicle().SetController(i == 0 ? kControllerLocalPlayer : kControllerComputer, false);
        cars.push_back(std::make_unique<SteeringAnimation>());
        cars.back()->Init(root, 3, false, stick, none, none, none, 10.0f, 20.0f, &slot, i == 0, true, false);
    }
    SteeringAnimation* player = cars[0].get();
    // If a figure or its leg solver were missing, the calls would have less to do and the cockpit
    // figure would come out too low. The run stops instead of printing it.
    if (!player->firstPersonActor || !player->rightLegSolver || !player->externalActor) {
        std::printf("the player's driver did not set up\n");
        return 1;
    }
    std::vector<SteeringAnimation*> others;
    for (int i = 1; i <= kOtherCars; ++i)
        others.push_back(cars[static_cast<size_t>(i)].get());

    std::printf("driver animation per-frame calls (SetSteering, SetThrottle, SetBrake, Update)\n");
    // Mode 1 is the cockpit view, 0 the outside view and 2 out of view, as the printed labels
    // show. The mode stays set until changed, so it is set before each measurement.
    player->SetViewMode(1);
    Print("player's car, cockpit view", FrameCost({player}));
    player->SetViewMode(0);
    Print("player's car, outside view", FrameCost({player}));
    for (SteeringAnimation* car : others)
        car->SetViewMode(0);
    Print("103 other cars, outside driver in view", FrameCost(others));
    for (SteeringAnimation* car : others)
        car->SetViewMode(2);
    Print("103 other cars, out of view", FrameCost(others));

    // The cars go before the actors and motions they use, and while the scene with their instances
    // still exists. The pointers in player and others must not be used after this.
    cars.clear();
    AnimationManager::ReleaseActorsAndMotions();
    std::error_code ec;
    // With the error code passed in, a folder that cannot be removed does not end the program with
    // an exception.
    std::filesystem::remove_all(scratch, ec);
    return 0;
}
