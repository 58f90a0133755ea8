// One 40 Hz step of 100 loose objects in motion just above a floor with walls around
// them: each object sweeps and tests its collision points against the scenery near it,
// or, with the simple ground, looks up the height-above-track surface once per step.
#include "contacts_loose.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "App/Source/Render/vidman.h"
#include "App/Source/World/hattree.h"
#include "App/Source/World/looseobj.h"
#include "App/Source/World/searchgrid.h"
#include "App/Source/World/LooseFixture.h"
#include "App/Source/World/SceneFixture.h"
#include "BenchSupport.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeScene.h"
#include "support/SimpleCar.h"

namespace contacts_bench {

namespace {

using namespace tarn;

constexpr int kObjects = 100;
constexpr float kTick = 0.025f;

// A wall of the scene, or the program ends: without it nothing is measured.
void AddWall(cubeScene& scene, const char* name, const Vec3& origin, const Vec3& u, const Vec3& v)
{
    if (!testing_support::AddWall(scene, name, origin, u, v)) {
        std::fprintf(stderr, "contacts: the wall mesh could not be read\n");
        std::exit(1);
    }
}

struct Start {
    Vec3d position;
    Vec3d velocity;
    Vec3d spin;
};

} // namespace

void PrintLooseObjectStep()
{
    cubeScene scene;
    AddWall(scene, "FLOOR", Vec3(-50.0f, 0.0f, -50.0f), Vec3(0.0f, 0.0f, 100.0f), Vec3(100.0f, 0.0f, 0.0f));
    for (int side = 0; side < 4; ++side) {
        // Four walls 2 m high around the floor, facing in.
        const float s = side < 2 ? -50.0f : 50.0f;
        if (side % 2 == 0)
            AddWall(scene, "WALL", Vec3(s, 0.0f, -50.0f), s < 0 ? Vec3(0, 2, 0) : Vec3(0, 0, 100),
                    s < 0 ? Vec3(0, 0, 100) : Vec3(0, 2, 0));
        else
            AddWall(scene, "WALL", Vec3(-50.0f, 0.0f, s), s < 0 ? Vec3(100, 0, 0) : Vec3(0, 2, 0),
                    s < 0 ? Vec3(0, 2, 0) : Vec3(100, 0, 0));
    }
    gVidMan.SetTrackScene(&scene);
    SearchGrid::Build();
    LooseObjectManager::Build();
    // The same 100 m square as flat height-above-track ground.
    if (!testing_support::LoadPlaneHat(bench::ScratchFolder("contacts"), 50.0)) {
        std::fprintf(stderr, "contacts: the ground could not be loaded\n");
        std::exit(1);
    }

    // Cones in a 10 x 10 block, each sinking a little into the floor while it slides.
    std::vector<std::unique_ptr<LooseCone>> cones;
    std::vector<Start> starts;
    for (int i = 0; i < kObjects; ++i) {
        const float x = -45.0f + 9.0f * static_cast<float>(i % 10);
        const float z = -45.0f + 9.0f * static_cast<float>(i / 10);
        cubeInstance* instance = testing_support::AddBoxInstance(scene, "CONE", true, false, x, 0.28f, z, 0.25f);
        auto cone = std::make_unique<LooseCone>();
        testing_support::PrepareLoose(*cone, kKindCone, instance);
        starts.push_back({cone->body.position, Vec3d(3.0 + 0.1 * i, -0.5, 1.0), Vec3d(0.5, 2.0, 0.0)});
        cones.push_back(std::move(cone));
    }

    const auto step = [&](bool simpleGround) {
        return bench::NanosecondsPer(200, [&](long iterations) {
            for (long n = 0; n < iterations; ++n) {
                for (int i = 0; i < kObjects; ++i) {
                    LooseCone& cone = *cones[static_cast<size_t>(i)];
                    const Start& s = starts[static_cast<size_t>(i)];
                    cone.body.position = s.position;
                    cone.body.velocity = s.velocity;
                    cone.body.SetAngularVelocity(s.spin);
                    cone.activeUntil = 100.0f;
                    Vec3 position;
                    bool active = cone.Step(1.0f + kTick * static_cast<float>(n), simpleGround, position);
                    bench::Keep(active);
                }
            }
        });
    };
    const double scenery = step(false);
    const double simple = step(true);
    std::printf("loose objects: one 40 Hz step of %d active cones against scenery %.1f us, on the simple ground "
                "%.1f us\n",
                kObjects, scenery / 1000.0, simple / 1000.0);

    LooseObjectManager::Release();
    SearchGrid::Destroy();
    HatTree::Reset();
    gVidMan.SetTrackScene(nullptr);
}

} // namespace contacts_bench
