// The draw rows: during a frame the instance drawing queues each visible material under
// its shader in one of seven rows (cubeShader::kDrawRows); the render levels then draw row
// by row, shader by shader, so that a shader's programs are bound once per row. The
// device without output draws here too, for what it can: it binds the shaders and applies
// each material's render flags.
#include "Engine/cubeGraphicsDevice.h"
#include "Engine/cubeLight.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeShader.h"
#include "Engine/cubeSurface.h"
#include "Engine/cubeView.h"

namespace tarn {

namespace {

constexpr int kFirstQueueCapacity = 32;

// Rows after which the drawing empties the row again (the others are kept for the
// passes drawn later in the frame).
constexpr bool kRowResets[cubeShader::kDrawRows] = {true, false, true, false, false, true, false};

} // namespace

bool SceneHasShaderLights(cubeScene* scene)
{
    if (scene == nullptr)
        return false;
    return scene->LightList(kLightOmni).GetCount() > 0 || scene->LightList(kLightSpot).GetCount() > 0;
}

void cubeShader::QueueMaterial(int row, cubeMaterial* material)
{
    if (row < 0 || row >= kDrawRows)
        return;
    std::vector<cubeMaterial*>& queue = rowMaterials[row];
    if (queue.size() == queue.capacity())
        queue.reserve(queue.capacity() == 0 ? kFirstQueueCapacity : queue.capacity() * 2);
    queue.push_back(material);
}

void cubeShader::GetPassRange(cubeScene* scene, int* count, int* last) const
{
    int passes = SceneHasShaderLights(scene) ? passCount : 1;
    if (count != nullptr)
        *count = passes;
    if (last != nullptr)
        *last = passes - 1;
}

cubeDrawRowEntry* cubeGraphicsDevice::AppendRowEntry(int row)
{
    if (row < 0 || row >= kDrawRowCount)
        return nullptr;
    cubeDrawRow& drawRow = drawRows_[row];
    if (drawRow.count == static_cast<int32_t>(drawRow.entries.size()))
        drawRow.entries.resize(drawRow.entries.empty() ? kFirstRowCapacity : drawRow.entries.size() * 2);
    cubeDrawRowEntry* entry = &drawRow.entries[drawRow.count++];
    *entry = {};
    return entry;
}

void cubeGraphicsDevice::ClearDrawRow(int row, bool reset)
{
    cubeDrawRow& drawRow = drawRows_[row];
    if (reset) {
        for (int n = 0; n < drawRow.count; ++n) {
            cubeShader* shader = drawRow.entries[n].shader;
            if (shader == nullptr)
                continue;
            for (cubeMaterial* material : shader->rowMaterials[row]) {
                if (material == nullptr)
                    continue;
                material->drawListInUse = false;
                material->drawList.clear();
            }
            // clear() keeps the capacity, so the next frame queues without reallocating.
            shader->rowMaterials[row].clear();
            shader->rowEntries[row] = -1;
        }
    }
    drawRow.count = 0;
}

void cubeGraphicsDevice::ClearDrawRows(bool reset)
{
    for (int row = 0; row < kDrawRowCount; ++row)
        ClearDrawRow(row, reset);
}

// The device without output keeps its own order: the clear switch of the display device
// does not apply, each row decides for itself.
int cubeGraphicsDevice::RenderScene(cubeScene* scene, cubeView* view, bool)
{
    for (int row = 0; row < kDrawRowCount; ++row)
        DrawRenderLevel(scene, view, row, false, kRowResets[row]);
    // A target drawn into holds the view's picture, as on the display device.
    if (view && view->renderTarget)
        view->renderTarget->flags |= kSurfaceChanged;
    return 0;
}

int cubeGraphicsDevice::DrawRenderLevel(cubeScene*, cubeView*, int level, bool, bool reset)
{
    if (level < 0 || level >= kDrawRowCount)
        return 0;
    cubeDrawRow& drawRow = drawRows_[level];
    for (int n = 0; n < drawRow.count; ++n) {
        cubeShader* shader = drawRow.entries[n].shader;
        if (shader == nullptr)
            continue;
        SetShader(nullptr, shader, 0, 0);
        for (cubeMaterial* material : shader->rowMaterials[level]) {
            if (material == nullptr)
                continue;
            cubeMaterialStage* firstStage = material->GetLevelStage(0);
            uint32_t blendWord = static_cast<uint32_t>(material->destinationBlend) * 65536u +
                                 static_cast<uint32_t>(material->sourceBlend);
            uint32_t alphaReference = firstStage != nullptr ? static_cast<uint32_t>(firstStage->fileValues[3]) : 0;
            ApplyRenderFlags(material->GetLevelRenderFlags(0), blendWord, alphaReference);
        }
    }
    if (reset)
        ClearDrawRow(level, true);
    return 0;
}

} // namespace tarn
