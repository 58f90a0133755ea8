// Figures of the shader constants and the draw rows, on the display device over the
// graphics layer's null back end (so the layer's own cost is small and the engine's
// side shows):
//  - ns per SetVertexConstants of four registers, unchanged against changed, with the
//    layer uploads each made (unchanged must make none);
//  - ns per section for QueueMaterial and for ClearDrawRows over 2,000 sections.
// The time of CreateShaders for the shipped set belongs in MeasureCreateShaders; the
// per-draw ApplyConstants figures come with the constant routines.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "BenchSupport.h"
#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeMaterial.h"
#include "Platform/Graphics/GraphicsApi.h"

namespace {

using namespace tarn;
namespace gfx = plat::gfx;

constexpr long kUploads = 1000000;
constexpr int kSections = 2000;
constexpr long kFrames = 200;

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

// The CreateShaders timing (EGL with compiling and linking, and the null back end with
// reading only) goes here.
void MeasureCreateShaders() {}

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
    MeasureDrawRows(device);
    cubeEngine::Destroy(engine);
    return 0;
}
