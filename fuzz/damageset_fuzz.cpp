// Arbitrary bytes as a damage set's block of a saved game (padded or cut to its 724
// bytes), restored onto a small dented mesh and then replayed back and forth. No value
// may take a read or a write outside the block or the mesh, or leave a vertex, normal or
// event that is not a finite number.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "App/Source/Presentation/damagemesh.h"
#include "App/Source/Presentation/vehgfx.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeScene.h"

namespace {

using namespace tarn;

constexpr int kSide = 4; // a 4 x 4 grid, 0.1 apart

// A flat grid at z = 0 with one vertex group. The instance is given the address of the geometry
// member and the record points to the instance, so the object has to stay where it was built.
struct Mesh {
    cubeScene scene;
    cubeGeometry geometry;
    cubeInstance* instance = nullptr;
    PartRecord record;

    Mesh()
    {
        instance = new cubeInstance(&scene);
        geometry.groupCount = 1;
        geometry.groups = std::make_unique<cubeVertexGroup[]>(1);
        cubeVertexGroup& group = geometry.groups[0];
        group.flags = kGroupVertex64;
        group.vertexCount = kSide * kSide;
        group.vertices = std::make_unique<uint8_t[]>(kSide * kSide * kVertexSize64);
        // Vertex 6 has column 6 % 4 = 2 and row 6 / 4 = 1, so it sits at (0.2, 0.1, 0). Position
        // and normal fill the first six floats of each vertex; the rest of its bytes stay zero
        // from make_unique.
        for (int i = 0; i < kSide * kSide; ++i) {
            const float p[6] = {0.1f * static_cast<float>(i % kSide), 0.1f * static_cast<float>(i / kSide), 0.0f,
                                0.0f, 0.0f, -1.0f};
            std::memcpy(group.vertices.get() + i * kVertexSize64, p, sizeof p);
        }
        // Two triangles for each of the 3 x 3 cells, 18 in all.
        const int triangles = 2 * (kSide - 1) * (kSide - 1);
        geometry.triangleCount = triangles;
        geometry.triangles = std::make_unique<cubeTriangle[]>(triangles);
        int t = 0;
        for (int y = 0; y + 1 < kSide; ++y)
            for (int x = 0; x + 1 < kSide; ++x) {
                // The cell at x = 1, y = 2 has a = 9 and gives the triangles 9, 10, 13 and 10, 14,
                // 13, which share the diagonal and wind the same way.
                const int a = y * kSide + x;
                const uint16_t quad[2][3] = {{uint16_t(a), uint16_t(a + 1), uint16_t(a + kSide)},
                                             {uint16_t(a + 1), uint16_t(a + kSide + 1), uint16_t(a + kSide)}};
                for (const auto& tri : quad) {
                    std::memcpy(geometry.triangles[t].vertex, tri, sizeof tri);
                    geometry.triangles[t++].groupIndex = 0;
                }
            }
        instance->geometries.PushBack(&geometry, false);
        record.instance = instance;
        record.attached = record.initiallyRendered = true;
    }
};

void Check(const Mesh& mesh, const DamageSet& set)
{
    if (set.eventCount < 0 || set.eventCount > DamageSet::kMaxEvents)
        std::abort();
    for (int i = 0; i < kSide * kSide; ++i) {
        // The vertices are raw bytes, so each float is copied out rather than read through a cast
        // pointer.
        const uint8_t* v = mesh.geometry.groups[0].vertices.get() + i * kVertexSize64;
        for (int k = 0; k < 6; ++k) {
            float f;
            std::memcpy(&f, v + 4 * k, sizeof f);
            if (!std::isfinite(f))
                std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Mesh and set outlive the call, so Restore meets whatever state the previous input left
    // behind. Build runs only for the first input.
    static Mesh mesh;
    static DamageSet set;
    static bool built = false;
    if (!built) {
        DamageFileSettings settings;
        // The grid spans 0 to 0.3 on both axes, so this point lies over its middle, 0.05 off the
        // plane.
        settings.forceFields.push_back({{0.15f, 0.15f, 0.05f}, 0.01f});
        set.Build(&mesh.record, settings);
        built = true;
    }
    uint8_t block[DamageSet::kBlockSize] = {};
    if (size > 0)
        std::memcpy(block, data, std::min(size, sizeof block));
    // The times fall on both sides of the restored 100: back to 50, then on to 200, then a rewind.
    // Checking after every step makes the abort show which one broke the mesh.
    set.Restore(block, 100.0f);
    Check(mesh, set);
    set.Advance(50.0f, -1);
    Check(mesh, set);
    set.Advance(200.0f, -1);
    Check(mesh, set);
    set.Rewind();
    Check(mesh, set);
    return 0;
}
