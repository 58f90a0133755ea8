// Figures of the shader constants and the draw rows, on the display device over the
// graphics layer's null back end (so the layer's own cost is small and the engine's
// side shows):
//  - ns per SetVertexConstants of four registers, unchanged against changed, with the
//    layer uploads each made (unchanged must make none);
//  - ns per cubeVertexShader::ApplyConstants (view-projection, material and omni lights)
//    for a level-1 and a level-2 program with three point lights: drawing two sections
//    in turn (their world, lights and material change each call), and repeating one
//    section with the same view, world and material (which must send nothing);
//  - ns per section for QueueMaterial and for ClearDrawRows over 2,000 sections.
//  - the time of CreateShaders for the content's shader folder, which runs at every mode
//    change: on EGL with every stage compiled and every pass linked, and on the null
//    back end (reading the files only).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeLight.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeShader.h"
#include "Engine/cubeView.h"
#include "Platform/Graphics/GraphicsApi.h"

namespace {

using namespace tarn;
namespace gfx = plat::gfx;

constexpr long kUploads = 1000000;
constexpr int kSections = 2000;
constexpr long kFrames = 200;
constexpr long kDraws = 200000;

cubeDirectX* StartNullDevice(cubeEngine** engine)
{
    gfx::ForceBackend(gfx::Backend::Null);
    if (cubeEngine::Create(engine, cubeEngineInitRecord()) != 0 ||
        cubeEngine::SetVideoMode(0, 800, 600, 8, kModeWindowed, 0, 0) != 0) {
        std::printf("null device: not started (%s)\n", cubeErrorTrack::GetText());
        return nullptr;
    }
    return cubeEngine::GetDirectX();
}

// CreateShaders over the content's shader folder, on one back end: the mean of a few
// rebuilds after the first start. On GL, the pairs are linked on first use; they are
// linked here too, so that the figure is what a mode change costs before the first frame.
void MeasureCreateShaders(gfx::Backend backend, const char* name)
{
    constexpr int kRuns = 5;
    gfx::ResetGraphicsLayer();
    gfx::ForceBackend(backend);
    cubeEngineInitRecord record;
    record.flags = kEngineInitNoCopy;
    record.SetShaderFolder(CONTENT_DIR "/Shaders/");
    cubeEngine* engine = nullptr;
    if (cubeEngine::Create(&engine, record) != 0 ||
        cubeEngine::SetVideoMode(0, 800, 600, 8, kModeWindowed, 0, 0) != 0) {
        std::printf("CreateShaders on %s: not started (%s)\n", name, cubeErrorTrack::GetText());
        cubeEngine::Reset();
        return;
    }
    cubeDirectX* device = cubeEngine::GetDirectX();
    gfx::Device* layer = device->GetAPIDevice();
    double total = 0.0;
    int shaders = 0;
    int links = 0;
    for (int run = 0; run < kRuns; ++run) {
        device->ReleaseShaders();
        const auto start = std::chrono::steady_clock::now();
        if (device->CreateShaders() != 0) {
            std::printf("CreateShaders on %s: failed (%s)\n", name, cubeErrorTrack::GetText());
            break;
        }
        links = 0;
        shaders = device->GetShaderCount();
        for (int n = 0; n < shaders; ++n) {
            cubeShader* shader = device->GetShaderAt(n);
            for (int pass = 0; pass < shader->GetPassCount(); ++pass) {
                cubeVertexShader* vertex = shader->GetPassVertexShader(0, pass);
                cubePixelShader* pixel = shader->GetPassPixelShader(pass);
                if (vertex && pixel && vertex->shader && pixel->shader) {
                    std::string log;
                    layer->LinkProgram(vertex->shader, pixel->shader, &log);
                    ++links;
                }
            }
        }
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    std::printf("CreateShaders on %s: %.2f ms (%d shaders, %d passes linked)\n", name, total / kRuns, shaders, links);
    cubeEngine::Reset();
    gfx::ResetGraphicsLayer();
}

void MeasureCreateShaders()
{
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    MeasureCreateShaders(gfx::Backend::Egl, "EGL");
    MeasureCreateShaders(gfx::Backend::Null, "the null back end");
}

void MeasureVertexConstants(cubeDirectX* device)
{
    gfx::Device* layer = device->GetAPIDevice();
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    device->InvalidateVertexConstantCache();
    device->SetVertexConstants(0, matrix, 4);
    int before = layer->GetVertexConstantUploads();
    const double unchanged = bench::NanosecondsPer(kUploads, [&](long n) {
        for (long i = 0; i < n; ++i) {
            device->SetVertexConstants(0, matrix, 4);
            bench::Keep(matrix);
        }
    });
    const int unchangedUploads = layer->GetVertexConstantUploads() - before;

    before = layer->GetVertexConstantUploads();
    const double changed = bench::NanosecondsPer(kUploads, [&](long n) {
        for (long i = 0; i < n; ++i) {
            // Every register differs from the one sent before.
            matrix[0] += 1.0f;
            matrix[5] += 1.0f;
            matrix[10] += 1.0f;
            matrix[15] += 1.0f;
            device->SetVertexConstants(0, matrix, 4);
        }
    });
    const int changedUploads = layer->GetVertexConstantUploads() - before;
    std::printf("SetVertexConstants, 4 registers unchanged: %.2f ns per call, %d layer uploads in %ld x 5 calls\n",
                unchanged, unchangedUploads, kUploads);
    std::printf("SetVertexConstants, 4 registers changed:   %.2f ns per call, %d layer uploads in %ld x 5 calls\n",
                changed, changedUploads, kUploads);
}

// Two sections of one scene, each on its own instance with three selected point lights
// and its own material.
struct LitSections {
    static constexpr int kCount = 2;

    LitSections()
    {
        for (int i = 0; i < 3; ++i) {
            cubeLight* light = nullptr;
            if (scene.CreateLight(&light, "Lamp", kLightOmni, kCreateLightActive) != 0)
                continue;
            light->SetRange(50.0f);
            light->worldPosition[0] = 5.0f * i;
            lights[i] = light;
        }
        for (int n = 0; n < kCount; ++n) {
            instances[n] = std::make_unique<cubeInstance>(&scene);
            instances[n]->world.matrix[12] = 10.0f * n;
            instances[n]->selectedLightCount = 3;
            for (int i = 0; i < 3; ++i)
                instances[n]->selectedLights[i] = lights[i];
            geometries[n].owner = instances[n].get();
            geometries[n].flags = 0x4000000; // point lights selected
            materials[n].SetColor(2, n == 0 ? 0xC08040u : 0x4080C0u);
            groups[n].owner = &geometries[n];
            groups[n].material = &materials[n];
        }
        view.SetPositionOffset(-1.0f, -2.0f, -3.0f);
    }

    cubeScene scene;
    cubeLight* lights[3] = {};
    cubeView view;
    std::unique_ptr<cubeInstance> instances[kCount];
    cubeGeometry geometries[kCount];
    cubeMaterial materials[kCount];
    cubeVertexGroup groups[kCount];
};

void MeasureApplyConstants(cubeDirectX* device)
{
    gfx::Device* layer = device->GetAPIDevice();
    LitSections sections;
    device->SetSceneConstants(&sections.scene, &sections.view);
    cubeVertexShader shader;
    shader.programmable = true;
    shader.constantFlags = 0x1 | 0x4 | 0x20; // VIEWPROJ, MATLIGHT, OMNILIGHT
    const struct {
        const char* level;
        int32_t kind;
    } levels[] = {{"level 1", 2}, {"level 2", 3}};
    for (const auto& level : levels) {
        shader.kind = level.kind;
        int before = layer->GetVertexConstantUploads() + layer->GetPixelConstantUploads();
        const double alternating = bench::NanosecondsPer(kDraws, [&](long n) {
            for (long i = 0; i < n; ++i)
                shader.ApplyConstants(&sections.view, &sections.groups[i % LitSections::kCount]);
        });
        const int alternatingUploads = layer->GetVertexConstantUploads() + layer->GetPixelConstantUploads() - before;

        shader.ApplyConstants(&sections.view, &sections.groups[0]);
        before = layer->GetVertexConstantUploads() + layer->GetPixelConstantUploads();
        const double repeated = bench::NanosecondsPer(kDraws, [&](long n) {
            for (long i = 0; i < n; ++i)
                shader.ApplyConstants(&sections.view, &sections.groups[0]);
        });
        const int repeatedUploads = layer->GetVertexConstantUploads() + layer->GetPixelConstantUploads() - before;
        std::printf("ApplyConstants, %s, 3 point lights, two sections in turn: %.2f ns per call, %d layer uploads "
                    "in %ld x 5 calls\n",
                    level.level, alternating, alternatingUploads, kDraws);
        std::printf("ApplyConstants, %s, 3 point lights, the same section again: %.2f ns per call, %d layer uploads "
                    "in %ld x 5 calls\n",
                    level.level, repeated, repeatedUploads, kDraws);
    }
    device->SetSceneConstants(nullptr, nullptr);
}

void MeasureDrawRows(cubeDirectX* device)
{
    cubeShader* shader = device->FindShader("L0NOLIGHTING", 0);
    if (shader == nullptr) {
        std::printf("draw rows: not measured (no shader)\n");
        return;
    }
    std::vector<cubeMaterial> materials(kSections);
    // One frame: each section queues its material in its row, the shader is entered in
    // the row once; then the rows are emptied with reset, as a drawn frame does.
    auto queue = [&] {
        for (int row = 0; row < cubeShader::kDrawRows; ++row) {
            device->AppendRowEntry(row)->shader = shader;
            shader->rowEntries[row] = device->GetDrawRow(row).count - 1;
        }
        for (int i = 0; i < kSections; ++i) {
            materials[i].drawListInUse = true;
            shader->QueueMaterial(i % cubeShader::kDrawRows, &materials[i]);
        }
    };
    // Each step timed on its own per frame; the best frame of kFrames is kept.
    double queueing = 1e30, clearing = 1e30;
    for (long f = 0; f < kFrames; ++f) {
        const auto start = std::chrono::steady_clock::now();
        queue();
        const auto queued = std::chrono::steady_clock::now();
        device->ClearDrawRows(true);
        const auto cleared = std::chrono::steady_clock::now();
        queueing = std::min(queueing, std::chrono::duration<double, std::nano>(queued - start).count());
        clearing = std::min(clearing, std::chrono::duration<double, std::nano>(cleared - queued).count());
    }
    std::printf("QueueMaterial over %d sections: %.2f ns per section\n", kSections, queueing / kSections);
    std::printf("ClearDrawRows over %d sections: %.2f ns per section\n", kSections, clearing / kSections);
}

} // namespace

int main()
{
    MeasureCreateShaders();
    cubeEngine* engine = nullptr;
    cubeDirectX* device = StartNullDevice(&engine);
    if (device == nullptr)
        return 1;
    MeasureVertexConstants(device);
    MeasureApplyConstants(device);
    MeasureDrawRows(device);
    cubeEngine::Destroy(engine);
    return 0;
}
