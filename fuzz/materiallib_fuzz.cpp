// Arbitrary bytes as a material library file on the null device: the reader with its
// merging, then every material's textures loaded and each stage asked for the texture it
// shows at a few frame positions. Whatever happens, the library is emptied again so that
// each input starts from the same state. The first byte chooses the 2.02 form; the first
// 16 bytes are the file header the reader skips.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Engine/cubeEngine.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeMaterial.h"
#include "Framework/SmartFile.h"
#include "fuzz_engine.h"

namespace {

constexpr char kLibraryName[] = "?|fuzz.mat";

void CheckMaterial(tarn::cubeMaterial& material)
{
    if (material.stageCount < 0 || material.stageCount > tarn::cubeMaterial::kMaxStages)
        std::abort();
    for (int i = 0; i < material.stageCount; ++i)
        if (material.stages[i].frameCount > tarn::cubeMaterialStage::kMaxFrames)
            std::abort();
    material.LoadTextures();
    tarn::cubeVertexGroup group;
    for (int32_t frame : {0, 1, -1, 999, -1000, INT32_MIN}) {
        group.animationFrame = frame;
        // A level may claim any number of stages; past the table every answer is null.
        for (int s = 0; s < material.CurrentLevel().stageCount && s <= tarn::cubeMaterial::kMaxStages; ++s)
            material.GetStageTexture(&group, s);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_engine::StartNullEngine("materiallib-fuzz");
    {
        KovUtility::SmartFile out;
        if (!out.OpenWrite(kLibraryName))
            return 0;
        if (size > 0)
            out.Write(data, static_cast<int>(size));
        out.Close();
    }
    const bool version202 = size > 0 && (data[0] & 1);
    std::vector<tarn::cubeMaterial*> list;
    tarn::cubeMaterialLib& library = tarn::cubeMaterialLib::Get();
    library.LoadFromFile(kLibraryName, nullptr, version202, &list);
    for (tarn::cubeMaterial* material : list)
        CheckMaterial(*material);
    library.Clear(true);
    KovUtility::DeleteMemoryFile(kLibraryName);
    return 0;
}
