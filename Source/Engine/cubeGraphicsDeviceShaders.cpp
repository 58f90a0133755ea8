// The device's shader list: the built-in library objects and default shaders every device
// starts with, shader creation and passes, look-up by name (with the old four-character
// ids of older files), and the base device's shader choice for a material binding.
#include <cstring>

#include "Engine/cubeEngine.h"
#include "Engine/cubeFileData.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeGraphicsDevice.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeTextReader.h"
#include "Framework/FileList.h"
#include "Framework/StringUtil.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

// The shader every material falls back to on the base device, and its level.
constexpr const char* kDefaultShader = "L0NOLIGHTING";
constexpr int kDefaultShaderLevel = 1;

// Flexible vertex formats of the built-in vertex shaders.
constexpr uint32_t kFvfScreenT0 = 324;   // pre-transformed position, diffuse, one set of coordinates
constexpr uint32_t kFvfDefault = 1234;   // position, normal, diffuse, specular, four sets

struct OldShaderId {
    const char* id;
    const char* name;
};

constexpr OldShaderId kOldShaderIds[] = {
    {"S000", "L0SCREENT0"}, {"N000", "L0NOLIGHTING"}, {"N001", "L1USEVERTEXONLY"}, {"N002", "L2USEVERTEXPIXEL"},
    {"N004", "L0NONDIRECTIONALT0"}, {"R000", "L0NOLIGHTING"}, {"R001", "L0SPECULART0"}, {"R002", "L0CMAPT0"},
    {"R003", "L0BUMPT0"}, {"N005", "L0SHADOWDRAW"}, {"N006", "L0SHADOWDRAWTEX"}, {"N007", "L0SHADOWPROJECT"},
    {"N008", "L0SHADOWPROJECTTEX"}, {"N010", "L1SHADOWDRAW"}, {"N011", "L1SHADOWDRAWTEX"}, {"N012", "L1SHADOWPROJECT"},
    {"N013", "L1SHADOWPROJECTTEX"}, {"N020", "L1NOLIGHTINGT0"}, {"P000", "L1DIFFUSET0"}, {"P001", "L1DIFFUSET0T1"},
    {"P002", "L1DIFFUSET0XT1"}, {"P003", "L1DIFFUSET0T1T2"}, {"P004", "L1DIFFUSET0T1XT2"}, {"P005", "L1DIFFUSET0XT1T2"},
    {"P006", "L1DIFFUSET0XT1XT2"}, {"P007", "L1DIFFUSET0T1T2T3"}, {"P008", "L1DIFFUSET0T1XT2T3"},
    {"P009", "L1DIFFUSET0XT1T2T3"}, {"P010", "L1DIFFUSET0XT1XT2T3"}, {"P011", "L1DIFFUSET0T1T2XT3"},
    {"P012", "L1DIFFUSET0T1XT2XT3"}, {"P013", "L1DIFFUSET0XT1T2XT3"}, {"P014", "L1DIFFUSET0XT1XT2XT3"},
    {"P100", "L1SPECULART0"}, {"P101", "L1SPECULART0T1"}, {"P102", "L1SPECULART0XT1"}, {"P110", "L1SPECULARMAPT0"},
    {"P115", "L1SPECIALROADT0"}, {"P120", "L1CMAPT0"}, {"P121", "L1CMAPT0T1"}, {"P122", "L1CMAPT0XT1"},
    {"P123", "L1CMAPADDALPHAREFLECTT0"}, {"P124", "L1CMAPLERPALPHAREFLECTT0"}, {"P130", "L1BUMPT0"},
    {"P131", "L1BUMPT0T1"}, {"P132", "L1BUMPT0XT1"}, {"P140", "L1BUMPCMAPT0"}, {"P150", "L1CMAPSPECT0"},
    {"P151", "L1CMAPSPECMAPT0"}, {"P152", "L1CMAPSPECADDT0"}, {"P161", "L1BUMPSPECMAPT0"},
};

// The default shaders every device makes, with the message of a failure.
struct DefaultShader {
    const char* name;
    int kind;
    const char* description;
    const char* vertex;
    const char* pixel;
    const char* longDescription;
    int isPublic;
    const char* failure;
};

constexpr DefaultShader kDefaultShaders[] = {
    {"L0SCREENT0", 0, "Screen space", "fvf_screenT0", "default", "Screen space shader", 0,
     "Error creating screen space shader"},
    {"L0NOLIGHTING", 1, "Default", "default", "default", "Level 0 multitexture - one texture.", 1,
     "Error creating level 0 default shader"},
    {"L1USEVERTEXONLY", 2, "Default", "default", "none", "Default to Level 0.", 1, "Error creating level 1 default shader"},
    {"L2USEVERTEXPIXEL", 3, "Default", "default", "none", "Default to Level 1.", 1, "Error creating level 2 default shader"},
};

// The name a look-up compares: upper-cased into 64 bytes, an old id replaced by its name.
void LookupName(const char* name, char (&buffer)[cubeShaderObject::kNameSize])
{
    cubeBase::CopyText(buffer, name, cubeShaderObject::kNameSize - 1);
    AsciiUpperInPlace(buffer);
    const char* translated = TranslateOldShaderId(buffer);
    if (translated != buffer)
        cubeBase::CopyText(buffer, translated, cubeShaderObject::kNameSize - 1);
}

bool EqualIgnoringCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (AsciiUpper(*a) != AsciiUpper(*b))
            return false;
    return *a == *b;
}

} // namespace

const char* TranslateOldShaderId(const char* name)
{
    if (!name)
        return name;
    for (const OldShaderId& old : kOldShaderIds)
        if (EqualIgnoringCase(name, old.id))
            return old.name;
    return name;
}

int cubeGraphicsDevice::CreateShaders()
{
    ClearDrawRows(false);
    // Built-in vertex shader objects: fixed-function, drawn with their formats.
    auto* screen = new cubeVertexShader;
    screen->Create("Screen space", "fvf_screenT0", nullptr, nullptr, kFvfScreenT0);
    screen->constantFlags = 0;
    shaderLibrary_.AddVertexShader(screen);
    auto* vertexDefault = new cubeVertexShader;
    vertexDefault->Create("Level 0 default", "default", nullptr, nullptr, kFvfDefault);
    vertexDefault->constantFlags = 3;
    shaderLibrary_.AddVertexShader(vertexDefault);

    // Built-in pixel shader objects: the level-0 stage description and an empty one.
    auto* pixelDefault = new cubePixelShader;
    pixelDefault->Create("Level 0 default", "default", nullptr);
    pixelDefault->constantFlags = 0x10000;
    pixelDefault->lerpStage = 0;
    if (shaderLibrary_.AddPixelShader(pixelDefault, 1) == 0) {
        pixelDefault->samplers[0]->mapType = 1;
        pixelDefault->samplers[0]->operation = 3;
    }
    auto* pixelNone = new cubePixelShader;
    pixelNone->Create("Level 1/2 default", "none", nullptr);
    shaderLibrary_.AddPixelShader(pixelNone, 0);

    for (const DefaultShader& entry : kDefaultShaders) {
        if (!CreateShader(entry.name, entry.kind, entry.description, entry.vertex, entry.pixel, entry.longDescription,
                          entry.isPublic)) {
            // Recording the failure also reports it to the error callback.
            SetError(-1, "%s", entry.failure);
            return -1;
        }
    }
    if (skipDescriptionFiles)
        return 0;
    return ReadDescriptionFiles();
}

// Every "*.gfx" file of the shader folder, in listing order, with the folder searched
// for what the files name. The first failure ends the reading; what was built stays.
int cubeGraphicsDevice::ReadDescriptionFiles()
{
    FileList files;
    files.Scan("*.gfx", false, shaderFolder_, true);
    if (files.GetCount() == 0) {
        TRACE(1, "No shader description files in %s", shaderFolder_);
        return 0;
    }
    cubeEngine::AddSearchPath(shaderFolder_, 0);
    int result = 0;
    for (bool more = files.First(); more; more = files.Next()) {
        const char* path = files.GetPath();
        cubeFileData* file = cubeEngine::OpenFile(path);
        if (!file) {
            SetError(-1, "Error opening shader file %s", path);
            result = -1;
            break;
        }
        cubeTextReader reader;
        reader.data = file->data.get();
        reader.size = file->size;
        reader.fileName = path;
        const int read = ReadShaderDescription(&reader);
        cubeEngine::CloseFile(file);
        if (read != 0) {
            ReportError();
            result = -1;
            break;
        }
    }
    cubeEngine::RemoveSearchPath(shaderFolder_, 0);
    return result;
}

int cubeGraphicsDevice::ReleaseShaders()
{
    shaders_.Clear();
    shaderLibrary_.Clear();
    return 0;
}

cubeShader* cubeGraphicsDevice::CreateShader(const char* name, int kind, const char* description, const char* vertexName,
                                             const char* pixelName, const char* longDescription, int isPublic)
{
    auto* shader = new cubeShader;
    shader->SetDescription(description);
    shader->SetName(name);
    shader->kind = kind;
    shader->SetLongDescription(longDescription);
    if (SetShaderPass(shader, 0, vertexName, pixelName) != 0) {
        delete shader;
        return nullptr;
    }
    shader->isPublic = isPublic;
    shader->index = shaders_.GetCount();
    shaders_.PushBack(shader, true);
    return shader;
}

int cubeGraphicsDevice::SetShaderPass(cubeShader* shader, int pass, const char* vertexName, const char* pixelName)
{
    if (!shader || pass < 0) {
        SetError(-1, "Invalid shader pass");
        return -1;
    }
    cubeVertexShader* vertex = shaderLibrary_.FindVertexShader(vertexName);
    if (!vertex) {
        SetError(-1, "Invalid vertex shader");
        return -1;
    }
    cubePixelShader* pixel = shaderLibrary_.FindPixelShader(pixelName);
    if (!pixel) {
        SetError(-1, "Invalid pixel shader");
        return -1;
    }
    if (shader->passCount >= cubeShader::kMaxPasses) {
        SetError(-1, "Invalid shader pass");
        return -1;
    }
    shader->vertexPasses.PushBack(vertex, false);
    shader->pixelPasses.PushBack(pixel, false);
    ++shader->passCount;
    return 0;
}

int cubeGraphicsDevice::GetShaderCount() { return shaders_.GetCount(); }

cubeShader* cubeGraphicsDevice::GetShaderAt(int n) { return shaders_.GetAt(n); }

cubeShader* cubeGraphicsDevice::FindShader(const char* name, int kind)
{
    // A name that does not fit the 63 characters of a shader's name is no shader's: cut
    // short it could match another.
    if (!name || std::strlen(name) >= size_t(cubeShaderObject::kNameSize))
        return nullptr;
    char buffer[cubeShaderObject::kNameSize];
    LookupName(name, buffer);
    for (cubeShader* shader = shaders_.First(); shader; shader = shaders_.Next())
        if (EqualIgnoringCase(shader->name, buffer) && (kind == 0 || shader->kind == kind))
            return shader;
    return nullptr;
}

// The codes CheckShaderSupport settled; scenes take their light limit from the third,
// the combined pixel-shader level.
void cubeGraphicsDevice::GetShaderCaps(int* vertexCode, int* pixelCode, int* combinedCode)
{
    if (vertexCode)
        *vertexCode = capabilityCodes_[0];
    if (pixelCode)
        *pixelCode = capabilityCodes_[1];
    if (combinedCode)
        *combinedCode = capabilityCodes_[2];
}

int cubeGraphicsDevice::AssignDefaultShader(cubeVertexGroup* group)
{
    if (!group)
        return -1;
    group->shader = FindShader(kDefaultShader, 0);
    if (group->material)
        group->material->currentLevel = kDefaultShaderLevel;
    return group->shader ? 0 : -1;
}

int cubeGraphicsDevice::FillNormalizationCubeMap(cubeSurface*) { return 0; }

void cubeGraphicsDevice::ResetStateCaches()
{
    for (int i = 0; i < kStageCount; ++i) {
        stageCaches_[i].Reset(i, true);
        samplerCaches_[i].Reset(i, true, lodBias_, true);
    }
}

} // namespace tarn
