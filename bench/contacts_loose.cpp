// One 40 Hz step of 100 loose objects in motion just above a floor with walls around
// them: each object sweeps and tests its collision points against the scenery near it,
// or, with the simple ground, looks up the height-above-track surface once per step.
#include "contacts_loose.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "App/Source/Presentation/trackeffects.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/hattree.h"
#include "App/Source/World/looseobj.h"
#include "App/Source/World/searchgrid.h"
#include "BenchSupport.h"
#include "Engine/MeshTestSupport.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeYmkFormat.h"
#include "App/Source/World/SceneFixture.h"
#include "assetwriter/HatWriter.h"

namespace contacts_bench {

namespace {

using namespace tarn;

constexpr int kObjects = 100;
constexpr float kTick = 0.025f;

// A static colliding rectangle from origin along u and v, facing along u x v.
void AddWall(cubeScene& scene, const char* name, const Vec3& origin, const Vec3& u, const Vec3& v)
{
    const Vec3 corners[4] = {origin, origin + u, origin + v, origin + u + v};
    assetwriter::YmkMesh mesh = mesh_testing::TriangleMesh(name);
    assetwriter::YmkGroup& group = mesh.groups[0];
    group.vertices.clear();
    for (const Vec3& c : corners)
        group.vertices.push_back(assetwriter::VertexAt(c.x, c.y, c.z));
    group.indices = {0, 1, 2, 1, 3, 2};
    mesh.triangles.resize(2);
    const uint16_t stored[2][3] = {{0, 2, 1}, {1, 2, 3}};
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 3; ++k)
            mesh.triangles[static_cast<size_t>(t)].vertex[k] = stored[t][k];
    mesh.planes = {assetwriter::PlaneThrough(group.vertices[0].position, group.vertices[1].position,
                                             group.vertices[2].position)};
    mesh.radius = (u + v).Length();
    cubeFileData file = mesh_testing::FileOf(assetwriter::YmkBytes(mesh));
    file.position = static_cast<int32_t>(ymk::kLeadWordSize);
    cubeInstance* instance = nullptr;
    scene.CreateEmptyInstance(&instance, name, 0u);
    auto* geometry = new cubeGeometry;
    geometry->owner = instance;
    if (geometry->ReadBody(&file, "WALL.YMK") != 0) {
        std::fprintf(stderr, "contacts: the wall mesh could not be read\n");
        std::exit(1);
    }
    geometry->flags |= kGeometryCollisionTarget | kGeometryCollisionOn;
    geometry->ComputeOrientedBox(true);
    geometry->ComputeTriangleBounds(false);
    instance->geometries.PushBack(geometry, false);
}

// The same 100 m square as flat height-above-track ground.
void LoadGround(const std::string& folder)
{
    assetwriter::HatWriter w;
    const int a = w.AddVertex(-50, 0.0, -50);
    const int b = w.AddVertex(50, 0.0, -50);
    const int c = w.AddVertex(-50, 0.0, 50);
    const int d = w.AddVertex(50, 0.0, 50);
    const auto flat = [](double, double) { return 0.0; };
    w.Leaf(0, 0, {w.Over(a, b, c, flat), w.Over(b, d, c, flat)});
    const std::string path = folder + "/ground.hat";
    std::ofstream(path, std::ios::binary) << w.Bytes();
    SpecialFX::materials = {TerrainMaterial{}};
    if (!HatTree::LoadFile(path.c_str())) {
        std::fprintf(stderr, "contacts: the ground could not be loaded\n");
        std::exit(1);
    }
    HatTree::BuildTopGrid();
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
    LoadGround(bench::ScratchFolder("contacts"));

    // Cones in a 10 x 10 block, each sinking a little into the floor while it slides.
    std::vector<std::unique_ptr<LooseCone>> cones;
    std::vector<Start> starts;
    const LooseKindParams& p = GetLooseKindParams(kKindCone);
    for (int i = 0; i < kObjects; ++i) {
        const float x = -45.0f + 9.0f * static_cast<float>(i % 10);
        const float z = -45.0f + 9.0f * static_cast<float>(i / 10);
        cubeInstance* instance = testing_support::AddBoxInstance(scene, "CONE", true, false, x, 0.28f, z, 0.25f);
        auto cone = std::make_unique<LooseCone>();
        cone->SetMassInertia(p.mass, Vec3d(p.inertia[0], p.inertia[1], p.inertia[2]));
        cone->SetContactParams(p.stiffness, p.damping, p.friction);
        cone->TakeInstance(instance);
        cone->BuildCollisionPoints();
        cone->ResetToInitialPose();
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
