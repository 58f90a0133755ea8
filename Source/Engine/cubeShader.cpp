// The shader objects and the shader library.
#include "Engine/cubeShader.h"

#include <cstring>
#include <new>

#include "Engine/cubeErrorTrack.h"
#include "Engine/cubeStageStateCache.h"

namespace tarn {

namespace {

// The LOD bias a pixel shader's sampler starts with: high enough that any real bias set
// later differs from it.
constexpr float kInitialSamplerLodBias = 100.0f;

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

cubeShaderObject::cubeShaderObject() { cubeErrorTrack::ClearError(); }

void cubeShaderObject::SetName(const char* text) { cubeBase::CopyText(name, text, kNameSize - 1); }
void cubeShaderObject::SetDescription(const char* text) { cubeBase::CopyText(description, text, kNameSize - 1); }

// ---- Vertex and pixel shader objects ----

// Programs come with a display back end; until one exists every object is a
// fixed-function one (no code, no program) that draws with its format.
int cubeVertexShader::Create(const char* descriptionText, const char* nameText, const void* elementArray, const void*,
                             uint32_t format)
{
    SetDescription(descriptionText);
    SetName(nameText);
    elements = elementArray;
    fvf = format;
    code = nullptr;
    shader = nullptr;
    return 0;
}

cubePixelShader::~cubePixelShader() { DestroySamplers(); }

// As for vertex shaders: no program without a display back end.
int cubePixelShader::Create(const char* descriptionText, const char* nameText, const void*)
{
    SetDescription(descriptionText);
    SetName(nameText);
    code = nullptr;
    shader = nullptr;
    return 0;
}

int cubePixelShader::CreateSamplers(int count)
{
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
    pixelShaders.PushBack(shader, true);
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
    vertexShaders.Clear();
    pixelShaders.Clear();
}

// ---- Shader ----

cubeShader::~cubeShader() { delete[] longDescription; }

void cubeShader::SetLongDescription(const char* text)
{
    delete[] longDescription;
    longDescription = nullptr;
    if (!text)
        return;
    const size_t length = std::strlen(text);
    longDescription = new char[length + 1];
    std::memcpy(longDescription, text, length + 1);
}

cubeVertexShader* cubeShader::GetPassVertexShader(int type, int pass) const
{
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

} // namespace tarn
