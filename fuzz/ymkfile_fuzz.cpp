// Arbitrary bytes as a YMK mesh file, loaded into a scene instance on the display device
// over the graphics layer's null back end: layout and version recognition, either
// geometry body, the material library that closes the file, the binding of its
// materials, and the preparation of every geometry in the device's buffer pools, so that
// the counts a file claims reach the pool code. A mesh that loads must hold only indices
// inside its groups and triangles that point into its tables, and a prepared geometry
// its arrays at its ranges; whatever happens, the instance is destroyed again, the pools
// compacted and the engine-wide libraries emptied, so that each input starts from the
// same state.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Engine/cubeDirectX.h"

#include "Engine/cubeEngine.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeScene.h"
#include "Framework/SmartFile.h"
#include "fuzz_engine.h"

namespace {

constexpr char kMeshName[] = "?|fuzz.ymk";

void CheckGeometry(const tarn::cubeGeometry& geometry)
{
    for (int g = 0; g < geometry.groupCount; ++g) {
        const tarn::cubeVertexGroup& group = geometry.groups[g];
        for (int i = 0; i < group.indexCount; ++i)
            if (group.indices[i] >= group.vertexCount)
                std::abort();
        if (!group.material || !group.shader)
            std::abort();
    }
    for (int t = 0; t < geometry.triangleCount; ++t) {
        const tarn::cubeTriangle& triangle = geometry.triangles[t];
        const tarn::cubeVertexGroup* group = geometry.TriangleGroup(triangle);
        if (triangle.planeIndex < 0 || triangle.planeIndex >= geometry.planeCount || !group)
            std::abort();
        for (uint16_t v : triangle.vertex)
            if (v >= group->vertexCount)
                std::abort();
    }
    // Every vertex is reachable in every format without leaving its array.
    for (int v = 0; v < geometry.GetVertexCount(); ++v)
        if (!geometry.GetVertex(v, tarn::kVertexFormatOwn) || !geometry.GetVertex(v, tarn::kVertexFormat64))
            std::abort();
}

// Prepares the geometry in the pools and reads back what reached the layer.
void CheckPrepared(tarn::cubeGeometry& geometry)
{
    tarn::cubeDirectX* device = tarn::cubeEngine::GetDirectX();
    if (!device)
        std::abort();
    if (device->PrepareGeometry(&geometry) != 1)
        return;
    device->UnlockPools(false);
    for (int g = 0; g < geometry.groupCount; ++g) {
        const tarn::cubeVertexGroup& group = geometry.groups[g];
        const auto* vertices = static_cast<const tarn::cubeVertexBuffer*>(group.vertexBuffer);
        if (!vertices || !vertices->interleaved || !vertices->interleaved->buffer)
            std::abort();
        const size_t stride = size_t(vertices->interleaved->stride);
        const std::vector<uint8_t>& bytes = vertices->interleaved->buffer->bytes;
        const size_t at = size_t(group.vertexOffset) * stride;
        const size_t length = size_t(group.vertexCount) * stride;
        if (stride != size_t(group.VertexSize()) || at + length > bytes.size() ||
            (length && std::memcmp(bytes.data() + at, group.vertices.get(), length) != 0))
            std::abort();
        if (group.indexCount > 0) {
            const auto* indices = static_cast<const tarn::cubeIndexBuffer*>(group.indexBuffer);
            if (!indices || !indices->buffer)
                std::abort();
            const std::vector<uint8_t>& indexBytes = indices->buffer->bytes;
            const size_t first = size_t(group.indexOffset) * 2;
            const size_t size = size_t(group.indexCount) * 2;
            if (first + size > indexBytes.size() || std::memcmp(indexBytes.data() + first, group.indices.get(), size) != 0)
                std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static tarn::cubeScene* scene = (fuzz_engine::StartDisplayEngine("ymkfile-fuzz"), new tarn::cubeScene);
    {
        KovUtility::SmartFile out;
        if (!out.OpenWrite(kMeshName))
            return 0;
        if (size > 0)
            out.Write(data, static_cast<int>(size));
        out.Close();
    }
    // Private copies and cockpit parts take their own binding paths.
    scene->flags = (size > 0 && (data[size - 1] & 1)) ? tarn::kScenePrivateCopies : 0;
    tarn::cubeInstance* instance = nullptr;
    if (scene->CreateInstance(&instance, "FUZZ", kMeshName, 0) == 0) {
        for (int g = 0; g < instance->geometries.GetCount(); ++g) {
            CheckGeometry(*instance->geometries.GetAt(g));
            CheckPrepared(*instance->geometries.GetAt(g));
        }
        float min[3];
        float max[3];
        tarn::GetInstanceBounds(instance, min, max);
        scene->DestroyInstance(instance);
        tarn::cubeEngine::GetDevice()->CompactPools();
    }
    tarn::cubeMaterialLib::Get().Clear(true);
    KovUtility::DeleteMemoryFile(kMeshName);
    return 0;
}
