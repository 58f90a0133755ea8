// Figures of the display device's buffer pools, on the graphics layer's null back end and
// on OpenGL without a display (EGL, Mesa's software rasteriser):
//  - PrepareGeometry in megabytes of vertex and index data per second, into the static
//    pools (new ranges, the buffers made and filled) and as per-frame geometry refilled
//    into its dynamic ranges every frame;
//  - nanoseconds per AllocDynamicVertices (with the unlock that closes each range), for
//    small ranges that continue the buffer without overwriting and for ranges that fill
//    the buffer so that every call wraps it with a discard.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "BenchSupport.h"
#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeGeometry.h"
#include "Platform/Graphics/GraphicsApi.h"

namespace {

using namespace tarn;
namespace gfx = plat::gfx;

constexpr int kChunks = 40;
constexpr int kChunkVertices = 800;
constexpr int kChunkIndices = 2400;
constexpr int kPreparations = 200;
constexpr long kAllocations = 200000;
constexpr uint32_t kPerFrame = 0x20000000;
constexpr uint32_t kKeepPrepared = 0x1000;

std::unique_ptr<cubeGeometry> MakeGeometry()
{
    auto geometry = std::make_unique<cubeGeometry>();
    geometry->groupCount = kChunks;
    geometry->groups = std::make_unique<cubeVertexGroup[]>(kChunks);
    for (int g = 0; g < kChunks; ++g) {
        cubeVertexGroup& chunk = geometry->groups[g];
        chunk.vertexCount = kChunkVertices;
        chunk.vertices = std::make_unique<uint8_t[]>(size_t(kChunkVertices) * kVertexSize64);
        for (int b = 0; b < kChunkVertices * kVertexSize64; ++b)
            chunk.vertices[b] = uint8_t(b * 7 + g);
        chunk.indexCount = kChunkIndices;
        chunk.indices = std::make_unique<uint16_t[]>(kChunkIndices);
        for (int i = 0; i < kChunkIndices; ++i)
            chunk.indices[i] = uint16_t(i % kChunkVertices);
    }
    return geometry;
}

// Megabytes per second of the best of the runs, each timed around the preparation alone.
template <typename Before, typename Prepare>
double MegabytesPerSecond(cubeDirectX* device, cubeGeometry* geometry, Before before, Prepare prepare)
{
    const double megabytes = device->GetGeometryDataSize(geometry) / 1e6;
    double best = 1e30;
    for (int run = 0; run < kPreparations; ++run) {
        before();
        const auto start = std::chrono::steady_clock::now();
        prepare();
        const auto stop = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(stop - start).count());
    }
    return megabytes / best;
}

void Measure(gfx::Backend backend, const char* name)
{
    gfx::ForceBackend(backend);
    cubeEngine* engine = nullptr;
    if (cubeEngine::Create(&engine, cubeEngineInitRecord()) != 0 ||
        cubeEngine::SetVideoMode(0, 800, 600, 8, kModeWindowed, 0, 0) != 0) {
        std::printf("%s: not measured (%s)\n", name, cubeErrorTrack::GetText());
        if (engine)
            cubeEngine::Destroy(engine);
        gfx::ResetGraphicsLayer();
        return;
    }
    cubeDirectX* device = cubeEngine::GetDirectX();
    auto geometry = MakeGeometry();

    const double staticRate = MegabytesPerSecond(
        device, geometry.get(),
        [&] {
            device->ReleaseGeometryBuffers(geometry.get());
            device->CompactPools();
        },
        [&] {
            if (device->PrepareGeometry(geometry.get()) != 1)
                std::abort();
            device->UnlockPools(false);
        });
    device->ReleaseGeometryBuffers(geometry.get());
    device->CompactPools();

    geometry->flags = kPerFrame;
    if (device->PrepareGeometry(geometry.get()) != 1)
        std::abort();
    const double dynamicRate = MegabytesPerSecond(
        device, geometry.get(), [&] { geometry->flags &= ~kKeepPrepared; },
        [&] {
            if (device->PrepareGeometry(geometry.get()) != 1)
                std::abort();
        });
    device->ReleaseGeometryBuffers(geometry.get());
    device->CompactPools();
    std::printf("%s PrepareGeometry: %.0f MB/s into static pools, %.0f MB/s as per-frame geometry (%d chunks of %d "
                "vertices and %d indices)\n",
                name, staticRate, dynamicRate, kChunks, kChunkVertices, kChunkIndices);

    const auto allocate = [&](int count) {
        return bench::NanosecondsPer(kAllocations, [&](long n) {
            for (long i = 0; i < n; ++i) {
                cubeVertexBuffer* buffer = nullptr;
                int offset = 0;
                if (device->AllocDynamicVertices(nullptr, 8192, count, kStreamScreen, &buffer, &offset, false) != 0)
                    std::abort();
                device->UnlockVertexBuffer(buffer, 0);
                bench::Keep(offset);
            }
        });
    };
    const double noOverwrite = allocate(4);
    const double discard = allocate(8192);
    std::printf("%s AllocDynamicVertices: %.1f ns per 4-vertex no-overwrite range (one wrap in 2048), %.1f ns per "
                "discard wrap of the whole 8192-vertex buffer\n",
                name, noOverwrite, discard);

    cubeEngine::Destroy(engine);
    gfx::ResetGraphicsLayer();
}

} // namespace

int main()
{
    Measure(gfx::Backend::Null, "null");
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    Measure(gfx::Backend::Egl, "egl");
    return 0;
}
