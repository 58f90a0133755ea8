// Two figures of the display device:
//  - on OpenGL without a display (EGL, Mesa's software rasteriser), how long a
//    CreateOrResetDevice for 1280 x 720 windowed takes (a mode change re-creates
//    everything the device owns);
//  - what the stage and sampler caches save: per call, a redundant stage state and a
//    redundant sampler state set through the caches, against the same sets sent straight
//    to the graphics layer, with the number of layer calls each made.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "BenchSupport.h"
#include "Engine/cubeAdapter.h"
#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "Platform/Graphics/GraphicsStates.h"

namespace {

using namespace tarn;
namespace gfx = plat::gfx;

constexpr int kCreations = 10;
constexpr long kSets = 2000000;

void MeasureCreation()
{
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    gfx::ForceBackend(gfx::Backend::Egl);
    cubeEngine* engine = nullptr;
    if (cubeEngine::Create(&engine, cubeEngineInitRecord()) != 0) {
        std::printf("egl device creation: not measured (%s)\n", cubeErrorTrack::GetText());
        return;
    }
    cubeDirectX* device = cubeEngine::GetDirectX();
    cubeAdapter* adapter = cubeEngine::GetAdapter(0);
    double best = 1e30;
    int failures = 0;
    for (int i = 0; i < kCreations; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (device->CreateOrResetDevice(adapter, nullptr, 1280, 720, 8, kModeWindowed, 0, 0) != 0)
            ++failures;
        const auto stop = std::chrono::steady_clock::now();
        const double ms = std::chrono::duration<double, std::milli>(stop - start).count();
        if (ms < best)
            best = ms;
    }
    std::printf("egl CreateOrResetDevice 1280x720: %.3f ms (best of %d, %d failed) on %s\n", best, kCreations, failures,
                gfx::GetRendererName().c_str());
    cubeEngine::Destroy(engine);
    gfx::ResetGraphicsLayer();
}

void MeasureCaches()
{
    cubeStageStateCache stage;
    stage.Reset(0, true);
    cubeSamplerStateCache sampler;
    sampler.Reset(0, false, 0.0f, true);

    gfx::ResetStateRecord();
    const double cached = bench::NanosecondsPer(kSets, [&](long n) {
        for (long i = 0; i < n; ++i) {
            stage.SetState(cubeStageStateCache::kColorOp, gfx::kOpModulate);
            sampler.SetAddressU(1);
        }
    });
    const int cachedCalls = gfx::StageStateCallCount() + gfx::SamplerStateCallCount();

    gfx::ResetStateRecord();
    const double direct = bench::NanosecondsPer(kSets, [&](long n) {
        for (long i = 0; i < n; ++i) {
            gfx::SetTextureStageState(0, gfx::kStageColorOp, gfx::kOpModulate);
            gfx::SetSamplerState(0, gfx::kSamplerAddressU, gfx::kAddressClamp);
        }
    });
    const int directCalls = gfx::StageStateCallCount() + gfx::SamplerStateCallCount();
    std::printf("redundant stage+sampler set through the caches: %.2f ns per pair, %d layer calls in %ld x 5 pairs\n",
                cached, cachedCalls, kSets);
    std::printf("same sets straight to the layer:                %.2f ns per pair, %d layer calls in %ld x 5 pairs\n",
                direct, directCalls, kSets);
}

} // namespace

int main()
{
    MeasureCreation();
    MeasureCaches();
    return 0;
}
