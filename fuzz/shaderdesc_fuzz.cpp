// Arbitrary text as a shader description file, read by the display device over the
// graphics layer's null back end. Stage files named "?|vs.glsl", "?|ps.glsl" and
// "?|empty.glsl" are in memory; the entry points "vs_fail" and "ps_fail" fail to compile
// and "ps_refused" fails to become a pixel object, so inputs reach the error paths. The
// first byte chooses the capability codes, so that every level rule is tried. After each
// input the shaders are released and made again, so that each input starts from the four
// defaults.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeShader.h"
#include "Engine/cubeTextReader.h"
#include "Framework/SmartFile.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "fuzz_files.h"

namespace {

// Replaces only the capability query of the real device, so everything else runs the code under
// test. The two codes are plain fields that the entry point sets before each read.
class FuzzCapsDevice : public tarn::cubeDirectX {
public:
    void GetShaderCaps(int* vertexCode, int* pixelCode, int* combinedCode) override
    {
        // Each pointer may be null, which lets a caller ask for a subset. The combined code is the
        // sum of the other two: 8 and 1024 give 1032.
        if (vertexCode)
            *vertexCode = vertex;
        if (pixelCode)
            *pixelCode = pixel;
        if (combinedCode)
            *combinedCode = vertex + pixel;
    }
    int vertex = 8;
    int pixel = 1024;
};

// Aborts when the file cannot be opened, since the inputs rely on the stage files being there.
// Empty content skips the write but still opens and closes the file.
void PutMemoryFile(const char* name, const std::string& bytes)
{
    KovUtility::SmartFile out;
    if (!out.OpenWrite(name))
        std::abort();
    if (!bytes.empty())
        out.Write(bytes.data(), static_cast<int>(bytes.size()));
    out.Close();
}

FuzzCapsDevice* StartDevice()
{
    // The initializer runs on the first call only, and later inputs get the same device. The back
    // end, the scripted failures and the device factory are set before the engine is created and
    // the video mode chosen, so that they already apply when the device is made.
    static FuzzCapsDevice* const device = [] {
        fuzz_files::ContentFolder("shaderdesc-fuzz");
        plat::gfx::ForceBackend(plat::gfx::Backend::Null);
        plat::gfx::NullScript& script = plat::gfx::GetNullScript();
        script.compileFailures = {"vs_fail", "ps_fail"};
        script.createFailures = {"ps_refused"};
        tarn::cubeEngine::SetDeviceFactory([](uint32_t) -> tarn::cubeGraphicsDevice* { return new FuzzCapsDevice; });
        tarn::cubeEngine* engine = nullptr;
        if (tarn::cubeEngine::Create(&engine, tarn::cubeEngineInitRecord()) != 0 ||
            tarn::cubeEngine::SetVideoMode(0, 1024, 768, 8, tarn::kModeWindowed, 0, 0) != 0)
            std::abort();
        PutMemoryFile("?|vs.glsl", "void vs_main() { oPos = vc[0]; }\n");
        PutMemoryFile("?|ps.glsl", "void ps_main() { oC0 = pc[0]; }\n");
        PutMemoryFile("?|empty.glsl", "");
        // The cast confirms that the engine's device came from the factory above. With any other
        // device, the capability codes chosen per input would have no effect.
        auto* made = dynamic_cast<FuzzCapsDevice*>(tarn::cubeEngine::GetDirectX());
        if (!made)
            std::abort();
        return made;
    }();
    return device;
}

void CheckShaders(tarn::cubeGraphicsDevice& device)
{
    // Next() takes no argument, so each list keeps its own position, and a second walk of the same
    // list inside one of these loops would disturb it.
    tarn::cubeShaderLibrary& library = device.GetShaderLibrary();
    for (tarn::cubeVertexShader* vertex = library.vertexShaders.First(); vertex; vertex = library.vertexShaders.Next()) {
        fuzz_files::CheckTerminated(vertex->name);
        fuzz_files::CheckTerminated(vertex->description);
    }
    for (tarn::cubePixelShader* pixel = library.pixelShaders.First(); pixel; pixel = library.pixelShaders.Next()) {
        fuzz_files::CheckTerminated(pixel->name);
        // The count may equal kMaxSamplers, while lerpStage below must stay under it because it is
        // an index.
        if (pixel->samplerCount < 0 || pixel->samplerCount > tarn::cubePixelShader::kMaxSamplers)
            std::abort();
        for (int i = 0; i < pixel->samplerCount; ++i)
            if (!pixel->samplers[i])
                std::abort();
        if (pixel->lerpStage < 0 || pixel->lerpStage >= tarn::cubePixelShader::kMaxSamplers)
            std::abort();
    }
    for (int i = 0; i < device.GetShaderCount(); ++i) {
        tarn::cubeShader* shader = device.GetShaderAt(i);
        fuzz_files::CheckTerminated(shader->name);
        fuzz_files::CheckTerminated(shader->downgradeName);
        fuzz_files::CheckTerminated(shader->upgradeName);
        // At least one pass is required, and each pass needs both a vertex and a pixel shader,
        // even when the text named a stage that fails to compile or to be created.
        if (shader->GetPassCount() < 1 || shader->GetPassCount() > tarn::cubeShader::kMaxPasses)
            std::abort();
        for (int pass = 0; pass < shader->GetPassCount(); ++pass)
            if (!shader->GetPassVertexShader(0, pass) || !shader->GetPassPixelShader(pass))
                std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzCapsDevice* device = StartDevice();
    constexpr int kVertexCodes[] = {1, 2, 8};
    constexpr int kPixelCodes[] = {256, 512, 1024};
    // The byte is not removed from the text, so a file's first character also picks its codes. A
    // leading '/' is 47: 47 % 3 is 2, giving vertex code 8, and 47 / 3 is 15, whose remainder 0
    // gives pixel code 256.
    const uint8_t choice = size > 0 ? data[0] : 0;
    device->vertex = kVertexCodes[choice % 3];
    device->pixel = kPixelCodes[(choice / 3) % 3];

    const std::string text(reinterpret_cast<const char*>(data), size);
    tarn::cubeTextReader reader;
    // The reader holds a bare pointer into text, so text has to outlive it. c_str() also puts a
    // zero byte after the last character.
    reader.data = text.c_str();
    reader.size = static_cast<int32_t>(text.size());
    reader.fileName = "fuzz.gfx";
    const int result = device->ReadShaderDescription(&reader);
    // A refused description is a valid outcome, and the shaders are checked after it as well, so a
    // read that stops halfway must still leave them consistent.
    if (result != 0 && result != -1)
        std::abort();
    CheckShaders(*device);

    device->ReleaseShaders();
    // The device is shared by all inputs, so a failure here would spoil the next one and ends the
    // run instead.
    if (device->CreateShaders() != 0)
        std::abort();
    return 0;
}
