// The shader objects and the shader library.
#include "Engine/cubeShader.h"

#include <cstring>
#include <new>

#include "Engine/cubeEngine.h"
#include "Engine/cubeErrorTrack.h"
#include "Engine/cubeGraphicsDevice.h"
#include "Engine/cubeStageStateCache.h"
#include "Platform/Graphics/GraphicsApi.h"

namespace tarn {

namespace {

// The LOD bias a pixel shader's sampler starts with: high enough that any real bias set
// later differs from it.
constexpr float kInitialSamplerLodBias = 100.0f;

// A linear walk from the front, so of two objects with the same name the one added first is found.
// The list keeps the walk's position itself, so don't search a list from inside another First/Next
// walk over it.
template <typename T>
T* FindByExactName(PtrList<T>& list, const char* name)
{
    if (!name)
        return nullptr;
    for (T* item = list.First(); item; item = list.Next())
        if (std::strcmp(item->name, name) == 0)
            return item;
    return nullptr;
}

} // namespace

// Runs for each derived object too, so making a shader, a library or a program object clears the
// error track; read a pending error first.
cubeShaderObject::cubeShaderObject() { cubeErrorTrack::ClearError(); }

void cubeShaderObject::SetName(const char* text) { cubeBase::CopyText(name, text, kNameSize - 1); }
void cubeShaderObject::SetDescription(const char* text) { cubeBase::CopyText(description, text, kNameSize - 1); }

// ---- Vertex and pixel shader objects ----

namespace {

// The layer device programs are made on, or null when the engine draws nowhere.
plat::gfx::Device* LayerDevice()
{
    cubeGraphicsDevice* device = cubeEngine::GetDevice();
    return device ? device->GetAPIDevice() : nullptr;
}

// The compiled code handed to Create holds one reference; it is let go of whatever
// becomes of the program.
void ReleaseCode(void* code)
{
    if (code)
        static_cast<plat::gfx::ShaderCode*>(code)->Release();
}

} // namespace

cubeVertexShader::~cubeVertexShader() { ReleaseDeviceObjects(); }

int cubeVertexShader::Create(const char* descriptionText, const char* nameText, cubeVertexDeclaration* layout,
                             void* code, uint32_t format)
{
    // The texts come first because the error messages below print the name.
    SetDescription(descriptionText);
    SetName(nameText);
    // Create may run again on the same object; the earlier program's reference is dropped before
    // the pointer is overwritten.
    ReleaseDeviceObjects();
    elements = layout;
    fvf = format;
    cubeGraphicsDevice* device = cubeEngine::GetDevice();
    plat::gfx::Device* layer = LayerDevice();
    // Not an error: layout and format are already stored, and the object stays fixed-function.
    // Past this test the engine device is known to exist, since the layer was reached through it.
    if (!layout || !layer) {
        ReleaseCode(code);
        return 0;
    }
    declaration = device->GetDeclarationObjectOrNull(layout);
    if (!declaration) {
        cubeErrorTrack::SetError(-1, "Error creating vertex declaration for shader %s", name);
        ReleaseCode(code);
        return -1;
    }
    // Set before the test for code, so a fixed-function object with a layout has its declaration
    // and stride as well.
    stride = device->GetDeclarationStride(layout);
    if (!code)
        return 0;
    const int created = layer->CreateVertexShader(static_cast<plat::gfx::ShaderCode*>(code), &shader);
    // Released before the result is looked at, so success and failure both give up the caller's
    // reference.
    ReleaseCode(code);
    if (created != plat::gfx::kOk) {
        // Keeps the destructor from releasing a program that was never made. The declaration and
        // stride stay set after this failure.
        shader = nullptr;
        cubeErrorTrack::SetError(-1, "Error creating vertex shader %s", name);
        return -1;
    }
    programmable = true;
    return 0;
}

// Only the program is released, as the declaration belongs to the device. Layout, stride and
// format stay, and a second call finds null pointers and changes nothing.
void cubeVertexShader::ReleaseDeviceObjects()
{
    if (shader)
        shader->Release();
    shader = nullptr;
    declaration = nullptr;
    programmable = false;
}

cubePixelShader::~cubePixelShader()
{
    // Samplers aren't device objects: releasing the program leaves them in place, so they need
    // their own call here.
    ReleaseDeviceObjects();
    DestroySamplers();
}

int cubePixelShader::Create(const char* descriptionText, const char* nameText, void* code)
{
    SetDescription(descriptionText);
    SetName(nameText);
    ReleaseDeviceObjects();
    plat::gfx::Device* layer = LayerDevice();
    if (!code || !layer) {
        ReleaseCode(code);
        return 0;
    }
    const int created = layer->CreatePixelShader(static_cast<plat::gfx::ShaderCode*>(code), &shader);
    ReleaseCode(code);
    if (created != plat::gfx::kOk) {
        shader = nullptr;
        return -1;
    }
    programmable = true;
    return 0;
}

void cubePixelShader::ReleaseDeviceObjects()
{
    if (shader)
        shader->Release();
    shader = nullptr;
    programmable = false;
}

int cubePixelShader::CreateSamplers(int count)
{
    // Tested before the old samplers go, so a refused count leaves the present set untouched.
    if (count < 1 || count > kMaxSamplers) {
        cubeErrorTrack::SetError(-1, "Invalid sampler count for pixel shader %s", name);
        return -1;
    }
    DestroySamplers();
    samplerCount = count;
    for (int i = 0; i < count; ++i)
        samplers[i] = new cubeSamplerStateCache;
    return 0;
}

void cubePixelShader::DestroySamplers()
{
    // Goes over all eight slots whatever the count, by reference so that the null lands in the
    // array; deleting an empty slot does nothing.
    for (cubeSamplerStateCache*& sampler : samplers) {
        delete sampler;
        sampler = nullptr;
    }
    samplerCount = 0;
}

cubeSamplerStateCache* cubePixelShader::GetSampler(int n) const
{
    return n >= 0 && n < samplerCount ? samplers[n] : nullptr;
}

// ---- Library ----

int cubeShaderLibrary::AddVertexShader(cubeVertexShader* shader)
{
    vertexShaders.PushBack(shader, true);
    return 0;
}

int cubeShaderLibrary::AddPixelShader(cubePixelShader* shader, int count)
{
    if (!shader)
        return -1;
    // Listed before the samplers are made, so the library owns the shader even when this returns
    // -1 and the caller must not delete it.
    pixelShaders.PushBack(shader, true);
    // Zero means no samplers wanted; CreateSamplers would refuse it as an error.
    if (count == 0)
        return 0;
    if (shader->CreateSamplers(count) != 0)
        return -1;
    for (int i = 0; i < count; ++i) {
        cubeSamplerStateCache* sampler = shader->samplers[i];
        sampler->samplerIndex = i;
        sampler->linearMip = 1;
        sampler->texture = nullptr;
        sampler->mipMode = 0;
        sampler->addressU = sampler->addressV = sampler->addressW = 0;
        sampler->lodBias = kInitialSamplerLodBias;
    }
    return 0;
}

cubeVertexShader* cubeShaderLibrary::FindVertexShader(const char* name) { return FindByExactName(vertexShaders, name); }
cubePixelShader* cubeShaderLibrary::FindPixelShader(const char* name) { return FindByExactName(pixelShaders, name); }

void cubeShaderLibrary::Clear()
{
    // Shaders point at these objects from their pass lists without owning them, so those passes
    // must not be used afterwards.
    vertexShaders.Clear();
    pixelShaders.Clear();
}

// ---- Shader ----

cubeShader::~cubeShader() { delete[] longDescription; }

void cubeShader::SetLongDescription(const char* text)
{
    // The old copy is freed before the text is read, so the text must not point into it.
    delete[] longDescription;
    longDescription = nullptr;
    if (!text)
        return;
    const size_t length = std::strlen(text);
    // One more byte for the terminator, which the copy below brings along: "abc" takes 4.
    longDescription = new char[length + 1];
    std::memcpy(longDescription, text, length + 1);
}

cubeVertexShader* cubeShader::GetPassVertexShader(int type, int pass) const
{
    // The type is only checked for range; it doesn't affect which object is returned.
    if (pass < 0 || pass >= kMaxPasses || type < 0 || type > 2)
        return nullptr;
    return vertexPasses.GetAt(pass);
}

cubePixelShader* cubeShader::GetPassPixelShader(int pass) const
{
    if (pass < 0 || pass >= kMaxPasses)
        return nullptr;
    return pixelPasses.GetAt(pass);
}

// The last three rows differ only in stage count: materials with 2, 3 or 4 stages share one shader
// that reads two textures. A new row needs kReflectionShaderRows raised with it; a count larger
// than the rows given would leave null names at the end.
const cubeReflectionShaderRow kReflectionShaderTable[kReflectionShaderRows] = {
    {"L2DiffuseT0Reflect", "vs20_blinnDiffuseT0Reflect", "ps20_blinnDiffuseT0Reflect", 1, 1},
    {"L2DiffuseT0T1Reflect", "vs20_blinnDiffuseT0T1Reflect", "ps20_blinnDiffuseT0T1Reflect", 2, 2},
    {"L2DiffuseT0T1Reflect", "vs20_blinnDiffuseT0T1Reflect", "ps20_blinnDiffuseT0T1Reflect", 2, 3},
    {"L2DiffuseT0T1Reflect", "vs20_blinnDiffuseT0T1Reflect", "ps20_blinnDiffuseT0T1Reflect", 2, 4},
};

} // namespace tarn
