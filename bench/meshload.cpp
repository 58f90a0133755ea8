// Mesh loading and collision speed on the null device.
// - Read, bind and instance a versioned mesh of 100,000 vertices (two groups), cold (the
//   file read each time) and from the mesh cache.
// - Collision tests per second of 8 probe points against a 20,000-triangle target, static
//   and moveable, beside a brute-force loop that tests every point against every triangle.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>

#include "Engine/cubeEngine.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeScene.h"
#include "assetwriter/YmkWriter.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kLoadRounds = 5;
// Indices are 16-bit, so one group cannot address 100,000 vertices; two groups of this size stay
// below the limit of 65,536 each.
constexpr int kGroupVertices = 50000;
constexpr int kGrid = 100; // 100 x 100 quads: 20,000 triangles
constexpr int kProbePoints = 8;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// No triangles or planes are filled in, so this mesh serves the load timing and not the collision
// tests. Each group is a sheet of 250 x 200 vertices: i = 251 sits at (1, 1, g).
assetwriter::YmkMesh LargeMesh()
{
    assetwriter::YmkMesh mesh;
    mesh.name = "LARGE";
    mesh.materials = {assetwriter::SimpleMaterial("LARGE", "large.dds")};
    for (int g = 0; g < 2; ++g) {
        assetwriter::YmkGroup group;
        group.flags = 0x15;
        for (int i = 0; i < kGroupVertices; ++i)
            group.vertices.push_back(assetwriter::VertexAt(static_cast<float>(i % 250), static_cast<float>(i / 250), static_cast<float>(g)));
        for (int i = 0; i < kGroupVertices; ++i)
            group.indices.push_back(static_cast<uint16_t>(i));
        mesh.groups.push_back(group);
    }
    return mesh;
}

// A flat grid in z = 0 facing +z, one plane for all triangles.
assetwriter::YmkMesh GridMesh()
{
    assetwriter::YmkMesh mesh;
    mesh.name = "GRID";
    mesh.flags = 0x20;
    mesh.materials = {assetwriter::SimpleMaterial("GRID", "large.dds")};
    assetwriter::YmkGroup group;
    for (int y = 0; y <= kGrid; ++y)
        for (int x = 0; x <= kGrid; ++x)
            group.vertices.push_back(assetwriter::VertexAt(static_cast<float>(x), static_cast<float>(y), 0.0f));
    // Must match the order in which the vertices were pushed, in rows of kGrid + 1. The largest
    // index, 100 * 101 + 100 = 10,200, fits 16 bits.
    auto at = [](int x, int y) { return static_cast<uint16_t>(y * (kGrid + 1) + x); };
    for (int y = 0; y < kGrid; ++y) {
        for (int x = 0; x < kGrid; ++x) {
            // Both triangles run counter-clockwise seen from +z, which the inside test in
            // BruteForce needs. The first quad gives 0, 1, 101 and 1, 102, 101.
            const uint16_t quad[2][3] = {{at(x, y), at(x + 1, y), at(x, y + 1)}, {at(x + 1, y), at(x + 1, y + 1), at(x, y + 1)}};
            for (const auto& corners : quad) {
                assetwriter::YmkTriangle t;
                for (int k = 0; k < 3; ++k) {
                    t.vertex[k] = corners[k];
                    group.indices.push_back(corners[k]);
                }
                mesh.triangles.push_back(t);
            }
        }
    }
    // Vertices 0, 1 and 101 are the corners of the first triangle. The loop above sets no plane
    // index, so the triangles depend on its default meaning this one plane.
    mesh.planes.push_back(assetwriter::PlaneThrough(group.vertices[0].position, group.vertices[1].position,
                                                    group.vertices[kGrid + 1].position));
    mesh.groups.push_back(group);
    mesh.radius = kGrid;
    return mesh;
}

// Every probe point against every triangle: plane crossing and inside test along z.
int BruteForce(const tarn::cubeGeometry& geometry, const tarn::cubeCollisionObject& probes)
{
    // Triangle positions are used as stored while the probe points are in world space, so the
    // count holds only while the target stands unturned at the origin.
    int hits = 0;
    for (int t = 0; t < geometry.triangleCount; ++t) {
        const tarn::cubeTriangle& triangle = geometry.triangles[t];
        const float* n = geometry.planes[triangle.planeIndex].normal;
        const tarn::cubeVertexGroup* group = geometry.TriangleGroup(triangle);
        const float* p[3] = {group->Position(triangle.vertex[0]), group->Position(triangle.vertex[1]),
                             group->Position(triangle.vertex[2])};
        const float dV = n[0] * p[0][0] + n[1] * p[0][1] + n[2] * p[0][2];
        for (const tarn::cubeCollisionPoint& point : probes.points) {
            const float dA = n[0] * point.worldA[0] + n[1] * point.worldA[1] + n[2] * point.worldA[2];
            const float dB = n[0] * point.worldB[0] + n[1] * point.worldB[1] + n[2] * point.worldB[2];
            // Only a path from strictly in front of the plane to strictly behind it goes on, so dB
            // - dA below cannot be zero. A probe from z = 1 to z = -1 has dA = 1, dV = 0 and dB =
            // -1, which gives s = 0.5.
            if (!(dA > dV && dV > dB))
                continue;
            const float s = (dV - dA) / (dB - dA);
            const float q[2] = {point.worldA[0] + s * (point.worldB[0] - point.worldA[0]),
                                point.worldA[1] + s * (point.worldB[1] - point.worldA[1])};
            bool inside = true;
            for (int e = 0; e < 3 && inside; ++e) {
                const float* a = p[e];
                const float* b = p[(e + 1) % 3];
                // The cross product is taken in x and y only. Zero passes, so a point on an edge
                // shared by two triangles counts once for each.
                inside = (b[0] - a[0]) * (q[1] - a[1]) - (b[1] - a[1]) * (q[0] - a[0]) >= 0.0f;
            }
            hits += inside ? 1 : 0;
        }
    }
    return hits;
}

// Averages the time of CreateInstance alone: the instance is destroyed outside the clock, before
// the next round creates one under the same name.
void TimeLoads(tarn::cubeScene& scene, const char* label)
{
    tarn::cubeInstance* instance = nullptr;
    double total = 0.0;
    for (int round = 0; round < kLoadRounds; ++round) {
        const auto start = Clock::now();
        if (scene.CreateInstance(&instance, "LARGE", "large.ymk", 0) != 0) {
            std::printf("load failed\n");
            return;
        }
        total += Seconds(start);
        scene.DestroyInstance(instance);
    }
    std::printf("%-34s %8.2f ms per load\n", label, 1000.0 * total / kLoadRounds);
}

void TimeCollisions(tarn::cubeScene& scene, bool moveable)
{
    tarn::cubeInstance* target = nullptr;
    tarn::cubeInstance* prober = nullptr;
    if (scene.CreateInstance(&target, "GRID", "grid.ymk", moveable ? tarn::kInstanceMoveable : 0) != 0 ||
        scene.CreateEmptyInstance(&prober, "PROBER", tarn::kInstanceMoveable) != 0) {
        std::printf("collision set-up failed\n");
        return;
    }
    tarn::cubeGeometry* geometry = target->geometries.GetAt(0);
    geometry->flags |= tarn::kGeometryCollisionTarget | tarn::kGeometryCollisionOn;
    geometry->ComputeTriangleBounds();
    tarn::cubeCollisionPointEntry entries[kProbePoints] = {};
    for (int i = 0; i < kProbePoints; ++i) {
        const float x = 0.3f + 0.1f * static_cast<float>(i);
        // Each probe runs straight down from z = 1 to z = -1, at x offsets from 0.3 to 1.0. With
        // the prober at x = 50 to 56, they land well inside the 100 x 100 grid.
        entries[i].a[0] = entries[i].b[0] = x;
        entries[i].a[1] = entries[i].b[1] = 0.25f;
        entries[i].a[2] = 1.0f;
        entries[i].b[2] = -1.0f;
    }
    prober->CreateCollisionPoints(entries, kProbePoints);
    prober->SetPosition(50.0f, 50.0f, 0.0f);

    constexpr int kRounds = 20000;
    auto start = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
        // Shifting by 0 to 6 quads varies the triangles met. The last round, i = 19,999, is a
        // multiple of 7, so the prober ends at x = 50, and the brute-force loop works on the world
        // points left from there.
        prober->SetPosition(50.0f + static_cast<float>(i % 7), 50.0f, 0.0f);
        prober->Collide(target, 1);
    }
    const double engine = Seconds(start);
    const int engineHits = prober->collision->hitCount;

    // One brute-force round makes 8 * 20,000 = 160,000 point-triangle tests, so far fewer rounds
    // are run; each rate is divided by its own time.
    constexpr int kBruteRounds = 200;
    int bruteHits = 0;
    start = Clock::now();
    for (int i = 0; i < kBruteRounds; ++i)
        bruteHits = BruteForce(*geometry, *prober->collision);
    const double brute = Seconds(start);

    std::printf("%-34s %12.0f point tests/s (hits %d)\n", moveable ? "collision, moveable target" : "collision, static target",
                kRounds * kProbePoints / engine, engineHits);
    std::printf("%-34s %12.0f point tests/s (hits %d)\n", "  brute force, all triangles", kBruteRounds * kProbePoints / brute,
                bruteHits);
    scene.DestroyInstance(prober);
    scene.DestroyInstance(target);
}

} // namespace

int main()
{
    const fs::path folder = fs::temp_directory_path() / ("vorante-bench-meshload-" + std::to_string(::getpid()));
    fs::create_directories(folder / "GameData");
    std::ofstream(folder / "large.dds") << "image";
    std::ofstream(folder / "GameData" / "debug_g.dds") << "image";
    // The temporary stream closes at the end of its statement, so the mesh is written out before
    // the engine opens it.
    std::ofstream(folder / "large.ymk", std::ios::binary) << assetwriter::YmkBytes(LargeMesh());
    std::ofstream(folder / "grid.ymk", std::ios::binary) << assetwriter::YmkBytes(GridMesh());

    tarn::cubeEngineInitRecord record;
    record.flags = tarn::kEngineInitNullDevice;
    tarn::cubeEngine* engine = nullptr;
    if (tarn::cubeEngine::Create(&engine, record) != 0) {
        std::printf("engine failed to start\n");
        return 1;
    }
    tarn::cubeEngine::AddSearchPath(folder.c_str(), 0);
    {
        // The inner block ends the scene's life before the engine is destroyed.
        tarn::cubeScene scene;
        TimeLoads(scene, "100,000 vertices, cold");
        // The cold figure has to be taken before this switch. The untimed WARM instance then loads
        // the file once, so that the timed rounds can find it in the cache.
        tarn::MeshFileCache::SetEnabled(true);
        tarn::cubeInstance* warm = nullptr;
        scene.CreateInstance(&warm, "WARM", "large.ymk", 0);
        TimeLoads(scene, "100,000 vertices, from the cache");
        tarn::MeshFileCache::Clear();
        TimeCollisions(scene, false);
        TimeCollisions(scene, true);
    }
    tarn::cubeEngine::Destroy(engine);
    std::error_code ec;
    // This overload reports trouble through ec instead of throwing, so a failed clean-up does not
    // change the exit code.
    fs::remove_all(folder, ec);
    return 0;
}
