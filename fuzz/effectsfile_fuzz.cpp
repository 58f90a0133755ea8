// Arbitrary bytes as a track's effects file, read for its surfaces, reactions and
// multipliers. The table may never hold more surfaces than the file's limit, nor a name
// list at or over its length limit; a surface lists at most its limit of reactions, each
// one of the file's; a reaction's pool stays within its limit and its file names within
// their fields; a file that does not open leaves none; every surface must answer name
// look-ups and grip queries.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "App/Source/Presentation/trackeffects.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tarn;
    const std::string& path = fuzz_files::ScratchFile("effectsfile-fuzz", ".tec");
    if (!fuzz_files::Write(path, data, size))
        return 0;
    // A damaged enciphered file does not open: the track then has no surfaces.
    if (!SpecialFX::ReadTecFile(path.c_str())) {
        if (!SpecialFX::materials.empty())
            std::abort();
        return 0;
    }
    if (SpecialFX::materials.size() > static_cast<size_t>(SpecialFX::kMaxFeedbackSections))
        std::abort();
    for (const TerrainMaterial& material : SpecialFX::materials) {
        if (material.namePrefixes.size() >= TerrainMaterial::kNameListLimit || material.reactionCount < 0 ||
            material.reactionCount > TerrainMaterial::kMaxReactions)
            std::abort();
        for (int i = 0; i < material.reactionCount; ++i) {
            const Reaction* r = material.reactions[i];
            bool listed = false;
            for (const auto& own : SpecialFX::reactions)
                listed = listed || own.get() == r;
            if (!listed)
                std::abort();
        }
        (void)material.GetGrip(0.5f);
        (void)material.MatchesName("ROAD_MAIN");
    }
    for (const auto& r : SpecialFX::reactions) {
        if (r->particleCount < 0 || r->particleCount > Reaction::kMaxParticles || r->rampSpeed < 1.0f ||
            !(r->distributionShare >= 0.0f && r->distributionShare <= 1.0f) ||
            std::memchr(r->textureName, 0, sizeof r->textureName) == nullptr ||
            std::memchr(r->meshName, 0, sizeof r->meshName) == nullptr ||
            std::memchr(r->environmentMap, 0, sizeof r->environmentMap) == nullptr)
            std::abort();
    }
    const int found = SpecialFX::FindMaterialIndex("road");
    if (found >= 0 && SpecialFX::GetMaterial(found) == nullptr)
        std::abort();
    SpecialFX::Reset();
    return 0;
}
