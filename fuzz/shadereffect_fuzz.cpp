// Arbitrary text as an effect file of the shader folder, on the display device over the
// graphics layer's null back end: the effect is loaded as a device start loads it, and
// when it loads, every pass is begun and ended, its parameters are set by the names the
// text holds and by names it does not, and the effect is ended.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Engine/DXEffect.h"
#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Framework/SmartFile.h"
#include "Platform/Graphics/GraphicsApi.h"

namespace {

constexpr char kEffectName[] = "?|fuzz.fx";

tarn::cubeDirectX* StartDisplayEngine()
{
    static tarn::cubeDirectX* device = [] {
        plat::gfx::ForceBackend(plat::gfx::Backend::Null);
        tarn::cubeEngine* engine = nullptr;
        if (tarn::cubeEngine::Create(&engine, tarn::cubeEngineInitRecord()) != 0 ||
            tarn::cubeEngine::SetVideoMode(0, 800, 600, 8, tarn::kModeWindowed, 0, 0) != 0)
            std::abort();
        return tarn::cubeEngine::GetDirectX();
    }();
    return device;
}

// The word after each "uniform <type> " of the text, as a parameter name to try.
void SetNamedParameters(tarn::DXEffect& effect, const std::string& text)
{
    const std::string keyword = "uniform ";
    for (size_t at = text.find(keyword); at != std::string::npos; at = text.find(keyword, at + 1)) {
        const size_t type = at + keyword.size();
        const size_t name = text.find(' ', type);
        if (name == std::string::npos)
            break;
        const size_t end = text.find_first_of(" ;\n", name + 1);
        const std::string parameter = text.substr(name + 1, end == std::string::npos ? std::string::npos : end - name - 1);
        effect.SetFloat(parameter.c_str(), 1.0f);
        effect.SetTexture(parameter.c_str(), nullptr);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tarn::cubeDirectX* device = StartDisplayEngine();
    {
        KovUtility::SmartFile out;
        if (!out.OpenWrite(kEffectName))
            return 0;
        if (size > 0)
            out.Write(data, static_cast<int>(size));
        out.Close();
    }
    tarn::DXEffect effect;
    if (!effect.Load(kEffectName, device, 0))
        return 0;
    const uint32_t passes = effect.Apply(0);
    if (passes == 0)
        std::abort(); // a loaded effect has at least pass 0
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (uint32_t pass = 0; pass <= passes; ++pass) {
        const bool begun = effect.BeginPass(static_cast<int>(pass));
        if (begun != (pass < passes))
            std::abort();
        SetNamedParameters(effect, text);
        effect.SetFloat("", 0.0f);
        effect.EndPass();
    }
    effect.End();
    if (effect.GetPassCount() != 0)
        std::abort();
    return 0;
}
