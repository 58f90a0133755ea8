// Figures of particle systems on the display device over the graphics layer's null back
// end: one plane system of 4,096 particles, all active and in view, and the microseconds
// per Render for
//  - path A, every particle facing the camera;
//  - path A with the particles sorted by distance, farthest first;
//  - path B, the particles in their own coordinates;
// with the heap allocations per frame of each.
#include <cstdio>

#include "AllocationCounter.h"
#include "BenchSupport.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeParticleSystem.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeView.h"
#include "Platform/Graphics/GraphicsApi.h"

namespace {

using namespace tarn;
namespace gfx = plat::gfx;

constexpr int kParticles = 4096;
constexpr long kFrames = 200;

void Measure(cubeScene* scene, cubeView* view, const char* name, uint32_t flags, bool sorted)
{
    cubeParticleDesc desc;
    desc.flags = flags;
    desc.name = name;
    desc.particleCount = kParticles;
    desc.width = desc.height = 0.2f;
    cubeParticleSystem* system = nullptr;
    if (scene->CreateParticleSystem(&system, desc) != 0) {
        std::printf("%s: not measured (%s)\n", name, cubeErrorTrack::GetText());
        return;
    }
    if (sorted)
        system->flags |= kParticleSortByDistance;
    for (int n = 0; n < kParticles; ++n) {
        system->ActivateParticle(n);
        const float x = float(n % 64) * 0.25f - 8.0f, y = float(n / 64) * 0.25f - 8.0f, z = 30.0f + float(n % 13);
        system->SetParticlePosition(n, x, y, z);
        for (int corner = 0; corner < 4; ++corner)
            system->SetParticleCorner(n, corner, x + float(corner & 1) * 0.2f, y + float(corner >> 1) * 0.2f, z, ~0u);
    }
    system->Render(scene, view);
    const long allocationsBefore = bench::HeapAllocations();
    const double ns = bench::NanosecondsPer(kFrames, [&](long frames) {
        for (long f = 0; f < frames; ++f)
            system->Render(scene, view);
    });
    const double allocations = double(bench::HeapAllocations() - allocationsBefore) / double(5 * kFrames);
    std::printf("%-28s %9.1f us per Render, %d drawn, %.2f allocations per frame\n", name, ns / 1000.0,
                system->GetDrawnCount(), allocations);
    scene->DestroyParticleSystem(system);
}

} // namespace

int main()
{
    gfx::ForceBackend(gfx::Backend::Null);
    const char* why = "";
    cubeEngine* engine = bench::StartEngine(1024, 768, nullptr, &why);
    if (!engine) {
        std::printf("particles: not measured (%s)\n", why);
        return 0;
    }
    cubeScene* scene = nullptr;
    cubeView* view = nullptr;
    cubeEngine::CreateScene(&scene, 0);
    scene->CreateView(&view, "BENCH", 0);
    view->SetViewport(0, 0, 1024, 768, 0);
    view->SetPoseOffset(0, 0, 0, 0, 0, 0);
    view->Update(kViewUpdatePlanes);
    std::printf("%d plane particles on the null device\n", kParticles);
    Measure(scene, view, "path A (facing)", kParticlePlane | kParticleFaceCamera, false);
    Measure(scene, view, "path A, sorted by distance", kParticlePlane | kParticleFaceCamera, true);
    Measure(scene, view, "path B (own coordinates)", kParticlePlane | kParticleOwnCoordinates, false);
    cubeEngine::Destroy(engine);
    return 0;
}
