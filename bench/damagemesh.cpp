// Prints the time of one impact on a 20,000-vertex car mesh (median of 1,000) and of a
// rewind that replays 20 events onto it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "App/Source/Presentation/damagemesh.h"
#include "App/Source/Presentation/vehgfx.h"
#include "BenchSupport.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeScene.h"

using namespace tarn;

namespace {

constexpr int kColumns = 200; // 200 x 100 vertices over a 4 m x 2 m panel
constexpr int kRows = 100;

// Takes its own copy, so sorting leaves the caller's list in order. The list must hold at least
// one value.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // With an even count this is the upper of the two middle values: index 500 of 1000, index 10
    // of 20.
    return values[values.size() / 2];
}

} // namespace

int main()
{
    cubeScene scene;
    cubeGeometry geometry;
    geometry.groupCount = 1;
    geometry.groups = std::make_unique<cubeVertexGroup[]>(1);
    cubeVertexGroup& group = geometry.groups[0];
    group.flags = kGroupVertex64;
    group.vertexCount = kColumns * kRows;
    group.vertices = std::make_unique<uint8_t[]>(static_cast<size_t>(kColumns) * kRows * kVertexSize64);
    // Row by row, 2 cm apart: vertex 201 is column 1, row 1, at (0.02, 0, 0.02). Each vertex gets
    // a position and a unit +y vector; its remaining bytes stay zero from make_unique.
    for (int i = 0; i < kColumns * kRows; ++i) {
        const float v[6] = {0.02f * static_cast<float>(i % kColumns), 0.0f, 0.02f * static_cast<float>(i / kColumns),
                            0.0f, 1.0f, 0.0f};
        std::memcpy(group.vertices.get() + static_cast<size_t>(i) * kVertexSize64, v, sizeof v);
    }
    // Triangles of 65,536 or more vertices cannot be indexed in 16 bits: the group's first
    // 300 rows of quads are enough for the normals.
    const int quads = (kColumns - 1) * 300 / kColumns;
    geometry.triangleCount = 2 * quads;
    geometry.triangles = std::make_unique<cubeTriangle[]>(geometry.triangleCount);
    for (int q = 0; q < quads; ++q) {
        const uint16_t a = static_cast<uint16_t>(q);
        // Quad 0 gives (0, 200, 1) and (1, 200, 201), which share the edge 1-200. Both wind the
        // same way, so their cross products point to +y like the stored vectors.
        const uint16_t tri[2][3] = {{a, uint16_t(a + kColumns), uint16_t(a + 1)},
                                    {uint16_t(a + 1), uint16_t(a + kColumns), uint16_t(a + kColumns + 1)}};
        for (int k = 0; k < 2; ++k) {
            std::memcpy(geometry.triangles[2 * q + k].vertex, tri[k], sizeof tri[k]);
            geometry.triangles[2 * q + k].groupIndex = 0;
        }
    }
    auto* instance = new cubeInstance(&scene);
    instance->geometries.PushBack(&geometry, false);
    PartRecord piece;
    piece.instance = instance;
    DamageSet set;
    set.Build(&piece, DamageFileSettings{});
    std::printf("vertices: %d\n", set.meshes[0].vertexCount);

    using Clock = std::chrono::steady_clock;
    std::vector<double> impacts;
    for (int i = 0; i < 1000; ++i) {
        // x runs from 0.5 to 3.497 at mid-depth, so every impact lands inside the panel.
        const float at[3] = {0.5f + 0.003f * static_cast<float>(i % 1000), 0.0f, 1.0f};
        const float force[3] = {0.0f, -0.02f, 0.0f};
        const auto start = Clock::now();
        // Event times run from 1 to 1000, which leaves 0.5 before the first and 2000 after the
        // last for the rewinds below.
        set.AddImpact(static_cast<float>(i + 1), at, force);
        // The clock is read before push_back runs, so growth of the list is not timed.
        impacts.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::printf("one impact (median of 1000): %.1f us\n", Median(impacts));

    std::vector<double> rewinds;
    for (int i = 0; i < 20; ++i) {
        // Untimed, so that each timed rewind starts from the fully damaged state.
        set.Advance(2000.0f, -1);
        const auto start = Clock::now();
        set.Advance(0.5f, -1);   // back to rest
        set.Advance(2000.0f, -1); // and the 20 events again
        rewinds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::printf("rewind and replay of %d events (median of 20): %.1f us\n", set.eventCount, Median(rewinds));
    bench::Keep(set.time);
    // The geometry is a local of this function, not a heap object, so it leaves the instance's
    // list before the instance is deleted.
    instance->geometries.Remove(&geometry, false);
    delete instance;
    return 0;
}
