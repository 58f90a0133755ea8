// Arbitrary bytes as a YMK mesh file, loaded into a scene instance on the null device:
// layout and version recognition, either geometry body, the material library that closes
// the file and the binding of its materials. A mesh that loads must hold only indices
// inside its groups and triangles that point into its tables; whatever happens, the
// instance is destroyed again and the engine-wide libraries emptied, so that each input
// starts from the same state.
#include <cstdint>
#include <cstdlib>
#include <string>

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
        if (triangle.planeIndex < 0 || triangle.planeIndex >= geometry.planeCount || !triangle.group)
            std::abort();
        for (uint16_t v : triangle.vertex)
            if (v >= triangle.group->vertexCount)
                std::abort();
    }
    // Every vertex is reachable in every format without leaving its array.
    for (int v = 0; v < geometry.GetVertexCount(); ++v)
        if (!geometry.GetVertex(v, tarn::kVertexFormatOwn) || !geometry.GetVertex(v, tarn::kVertexFormat64))
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static tarn::cubeScene* scene = (fuzz_engine::StartNullEngine("ymkfile-fuzz"), new tarn::cubeScene);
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
        for (int g = 0; g < instance->geometries.GetCount(); ++g)
            CheckGeometry(*instance->geometries.GetAt(g));
        float min[3];
        float max[3];
        tarn::GetInstanceBounds(instance, min, max);
        scene->DestroyInstance(instance);
    }
    tarn::cubeMaterialLib::Get().Clear(true);
    KovUtility::DeleteMemoryFile(kMeshName);
    return 0;
}
