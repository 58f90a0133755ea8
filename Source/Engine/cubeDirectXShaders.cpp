// The display device's shader system: the layer objects of the named vertex layouts, the
// compiler, the effect table, the shader a material binding gets, and the release of all
// of it before the layer device goes.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFileData.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeMaterial.h"
#include "Framework/FileList.h"
#include "Framework/Trace.h"
#include "Platform/Graphics/GraphicsApi.h"

namespace tarn {

namespace {

namespace gfx = plat::gfx;
using Layout = cubeVertexDeclaration::Layout;

// Compile flags: prefer flow control always; debug information and no optimisation when
// the text asks for it by holding this word anywhere.
constexpr uint32_t kCompilePreferFlowControl = 0x400;
constexpr uint32_t kCompileDebug = 0x1;
constexpr uint32_t kCompileSkipOptimisation = 0x4;
constexpr const char* kOptimizeOffMarker = "OptimizeOff";

// Capability codes of material selection: the combined codes that admit level-3 names,
// and the one that also rules out level-2 names.
constexpr int kCombinedCodeFull = 1032;
constexpr int kCombinedCodeVertexLevel1 = 1028;
constexpr int kCombinedCodeNoPixelShaders = 257;

// The default names of the three levels, which mean "no shader of this level".
constexpr const char* kNoLevel3Shader = "L2USEVERTEXPIXEL";
constexpr const char* kNoLevel2Shader = "L1USEVERTEXONLY";
constexpr const char* kNoLevel1Shader = "L0NOLIGHTING";
// What a material falls back to when none of its own names is offered.
constexpr const char* kFallbackShader = "L0DIFFUSET0";
constexpr const char* kFallbackBumpShader = "L0BUMPT0";
constexpr uint32_t kBindingBumpMaterial = 0x8;
constexpr uint32_t kBindingBumpLayout = 0x4;
constexpr const char* kReflectiveMarker = "RREFLECT";
// A reflective material blends its reflection in: source alpha, one.
constexpr int kReflectionBlendSource = 5;
constexpr int kReflectionBlendDestination = 2;

// The record of a layout, with its name and elements filled in.
cubeVertexDeclaration* RecordOf(cubeVertexDeclaration (&records)[cubeVertexDeclaration::kLayoutCount], Layout layout)
{
    cubeVertexDeclaration& record = records[layout];
    record.layout = layout;
    record.name = cubeVertexDeclaration::NameOf(layout);
    record.elements = cubeVertexDeclaration::ElementsOf(layout);
    return &record;
}

// An effect's key: the path's base name, after the last separator and cut at the last dot.
std::string EffectKey(const char* path)
{
    const char* start = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/')
            start = p + 1;
    std::string key = start;
    const size_t dot = key.rfind('.');
    if (dot != std::string::npos)
        key.resize(dot);
    return key;
}

// Vertex profiles all start with "vs"; the pixel ones are "ps_..." or, at level 0, "NULL".
gfx::ShaderStage StageOfProfile(const char* profile)
{
    const bool vertex = profile && (profile[0] == 'v' || profile[0] == 'V') && (profile[1] == 's' || profile[1] == 'S');
    return vertex ? gfx::ShaderStage::kVertex : gfx::ShaderStage::kPixel;
}

} // namespace

// ---- Vertex layouts ----

cubeVertexDeclaration* cubeDirectX::FindDeclarationOrNull(const char* name)
{
    const Layout layout = cubeVertexDeclaration::Find(name);
    return layout == cubeVertexDeclaration::kLayoutCount ? nullptr : RecordOf(declarations_, layout);
}

cubeVertexDeclaration* cubeDirectX::FindDeclaration(const char* name) { return FindDeclarationOrNull(name); }

void* cubeDirectX::GetDeclarationObjectOrNull(cubeVertexDeclaration* declaration)
{
    for (cubeVertexDeclaration& record : declarations_)
        if (&record == declaration)
            return record.object;
    return nullptr;
}

void* cubeDirectX::GetDeclarationObject(cubeVertexDeclaration* declaration)
{
    return GetDeclarationObjectOrNull(declaration);
}

int cubeDirectX::GetDeclarationStride(cubeVertexDeclaration* declaration)
{
    auto* object = static_cast<gfx::VertexDeclaration*>(GetDeclarationObjectOrNull(declaration));
    if (!object)
        return 0;
    gfx::VertexElement elements[gfx::kMaxVertexElements];
    uint32_t count = 0;
    if (object->GetDeclaration(elements, &count) != gfx::kOk)
        return 0;
    int stride = 0;
    for (uint32_t i = 0; i < count && i < uint32_t(gfx::kMaxVertexElements); ++i)
        stride += gfx::DeclTypeSize(elements[i].type);
    return stride;
}

// Every creation is tried; one that fails leaves its record without an object, and a
// vertex shader needing that layout fails when it is made.
void cubeDirectX::CreateDeclarations()
{
    for (int n = 0; n < cubeVertexDeclaration::kLayoutCount; ++n)
        RecordOf(declarations_, static_cast<Layout>(n));
    if (!device_)
        return;
    for (int n = 0; n < cubeVertexDeclaration::kPShade; ++n) {
        cubeVertexDeclaration& record = declarations_[n];
        if (record.object)
            continue;
        SetLastResult(device_->CreateVertexDeclaration(record.elements, &record.object));
        if (GetLastResult() != gfx::kOk)
            record.object = nullptr;
        if (n == cubeVertexDeclaration::kGShade) {
            // Same layout: PSHADEDECL shares the object.
            cubeVertexDeclaration& shared = declarations_[cubeVertexDeclaration::kPShade];
            shared.object = record.object;
            if (shared.object)
                shared.object->AddRef();
        }
    }
}

void cubeDirectX::ReleaseDeclarations()
{
    for (cubeVertexDeclaration& record : declarations_) {
        if (record.object)
            record.object->Release();
        record.object = nullptr;
    }
}

// ---- Compilation ----

int cubeDirectX::AssembleShader(const char* text, size_t size, const cubeShaderDefines* defines, const char* entryPoint,
                                const char* profile, uint32_t flags, void** code, int fromFile, int assembly)
{
    if (code)
        *code = nullptr;
    // There is no assembler behind the layer: assembly texts have no stand-in.
    if (assembly || !text || !device_) {
        SetError(-1, "Fatal error assembling shader.");
        return -1;
    }
    std::string source;
    if (fromFile) {
        cubeFileData* file = cubeEngine::OpenFile(text);
        if (!file) {
            SetError(-1, "Fatal error assembling shader.");
            return -1;
        }
        source.assign(file->data.get(), static_cast<size_t>(file->size));
        cubeEngine::CloseFile(file);
    } else {
        source.assign(text, size);
    }

    std::vector<gfx::ShaderDefine> macros;
    if (defines) {
        const int count = std::min(std::max(defines->count, 0), cubeShaderDefines::kMaxDefines);
        for (int i = 0; i < count; ++i)
            macros.push_back({std::string(defines->names[i], strnlen(defines->names[i], cubeShaderDefines::kTextSize)),
                              std::string(defines->values[i], strnlen(defines->values[i], cubeShaderDefines::kTextSize))});
    }
    flags |= kCompilePreferFlowControl;
    if (source.find(kOptimizeOffMarker) != std::string::npos)
        flags |= kCompileDebug | kCompileSkipOptimisation;

    gfx::ShaderCode* compiled = nullptr;
    std::string log;
    const int result = device_->CompileShader(StageOfProfile(profile), source.data(), source.size(), macros,
                                              entryPoint ? entryPoint : "", profile ? profile : "", flags, &compiled,
                                              &log);
    SetLastResult(result);
    if (result != gfx::kOk || !compiled) {
        // The messages of the file's reader say what failed; the compiler's own words are
        // for whoever writes the shader.
        TRACE(1, "Shader %s (%s) did not compile: %s", entryPoint ? entryPoint : "", profile ? profile : "",
              log.c_str());
        SetError(-1, "Fatal error assembling shader.");
        return -1;
    }
    if (code)
        *code = compiled;
    else
        compiled->Release();
    return 0;
}

// ---- Effects ----

void cubeDirectX::LoadEffects()
{
    FileList files;
    files.Scan("*.fx", false, GetShaderFolder(), true);
    for (bool more = files.First(); more; more = files.Next()) {
        const char* path = files.GetPath();
        auto* effect = new DXEffect;
        if (!effect->Load(path, this, 0)) {
            delete effect;
            continue;
        }
        // The first effect of a base name keeps it.
        if (!effects_.emplace(EffectKey(path), effect).second)
            delete effect;
    }
}

void cubeDirectX::ReleaseEffects()
{
    for (auto& entry : effects_)
        delete entry.second;
    effects_.clear();
}

// ---- Building and releasing ----

int cubeDirectX::CreateShaders()
{
    ClearDrawRows(false);
    CreateDeclarations();
    int vertexCode = 0;
    int pixelCode = 0;
    GetShaderCaps(&vertexCode, &pixelCode, nullptr);
    ResetConstantCaches(vertexCode, pixelCode);
    LoadEffects();
    return cubeGraphicsDevice::CreateShaders();
}

int cubeDirectX::ReleaseShaders()
{
    if (device_) {
        currentShader = nullptr;
        currentVertexShader = nullptr;
        currentPixelShader = nullptr;
        currentDeclaration = nullptr;
        boundVertexProgram_ = nullptr;
        boundPixelProgram_ = nullptr;
        device_->SetVertexShader(nullptr);
        device_->SetPixelShader(nullptr);
        device_->SetVertexDeclaration(nullptr);
    }
    ReleaseDeclarations();
    ReleaseEffects();
    GetShaderLibrary().Clear();
    return cubeGraphicsDevice::ReleaseShaders();
}

// ---- A material's shader ----

int cubeDirectX::AssignDefaultShader(cubeVertexGroup* group)
{
    if (!group)
        return -1;
    cubeMaterial* material = group->material;
    int combined = 0;
    GetShaderCaps(nullptr, nullptr, &combined);
    cubeShader* shader = nullptr;

    if (material) {
        const char* level3 = TranslateOldShaderId(material->GetLevelShaderName(3));
        if (level3 && std::strcmp(level3, kNoLevel3Shader) != 0 &&
            (combined == kCombinedCodeFull || combined == kCombinedCodeVertexLevel1)) {
            shader = FindShader(level3, 0);
            if (shader)
                material->currentLevel = 3;
        }
        if (!shader) {
            const char* level2 = TranslateOldShaderId(material->GetLevelShaderName(2));
            if (level2 && std::strcmp(level2, kNoLevel2Shader) != 0 && combined != kCombinedCodeNoPixelShaders) {
                shader = FindShader(level2, 0);
                if (shader)
                    material->currentLevel = 2;
            }
        }
        if (!shader) {
            const char* level1 = TranslateOldShaderId(material->GetLevelShaderName(1));
            if (level1 && std::strcmp(level1, kNoLevel1Shader) != 0)
                shader = FindShader(level1, 0);
            material->currentLevel = 1;
        }
    }
    if (!shader) {
        shader = FindShader((group->flags & kBindingBumpMaterial) ? kFallbackBumpShader : kFallbackShader, 0);
        if (material) {
            material->SetLevelFirstStage(0, 1);
            material->SetLevelStageCount(1, 1);
            material->currentLevel = 1;
        }
    }

    if (material && material->GetName() && std::strstr(material->GetName(), kReflectiveMarker)) {
        cubeGeometry* geometry = group->owner;
        cubeShader* reflection = nullptr;
        if (geometry && geometry->reflection && geometry->reflection->inUse) {
            const int stages = material->GetLevelStageCount(material->currentLevel);
            for (const cubeReflectionShaderRow& row : kReflectionShaderTable) {
                cubeShader* candidate = FindShader(row.shader, 0);
                if (candidate && row.stageCount == stages) {
                    reflection = candidate;
                    break;
                }
            }
        }
        if (reflection) {
            material->SetBlend(kReflectionBlendSource, kReflectionBlendDestination);
            shader = reflection;
            material->currentLevel = 3;
        } else if (geometry) {
            geometry->flags |= kGeometryNoReflection;
        }
    }

    group->shader = shader;
    if (!shader)
        return -1;

    const cubeVertexShader* vertex = shader->GetPassVertexShader(0, 0);
    if (!vertex || vertex->elements != FindDeclarationOrNull("PSHADEBUMPDECL"))
        group->flags &= ~kBindingBumpLayout;

    // A material may have more stages than the shader has samplers: those stages keep
    // their own address modes rather than read past the samplers.
    const cubePixelShader* pixel = shader->GetPassPixelShader(0);
    if (pixel && material) {
        const int stages = std::min(material->GetLevelStageCount(material->currentLevel), pixel->samplerCount);
        for (int i = 0; i < stages; ++i) {
            cubeMaterialStage* stage = material->GetLevelStage(i);
            const cubeSamplerStateCache* sampler = pixel->GetSampler(i);
            if (!stage || !sampler)
                continue;
            stage->address[0] = sampler->addressU;
            stage->address[1] = sampler->addressV;
            stage->address[2] = sampler->addressW;
        }
    }
    return 0;
}

} // namespace tarn
