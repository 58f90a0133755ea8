// Shader description files (".gfx"): named shaders declared level by level, each pass
// pairing a vertex and a pixel shader object, with where the stage code comes from, the
// vertex layout it reads, the engine constants it needs and how each texture stage of the
// pixel shader is used. The reader builds the library objects and the shaders as it goes;
// whatever it built before an error stays, and the error ends the whole file.
//
// The file nests shader blocks, level blocks, pass blocks and the vertex and pixel shader
// blocks; a block runs from the line after its opening keyword to its closing line (or
// the end of the data). Opening braces are decoration: they match no keyword.
//
// Names go into 64-byte fields and are shared by name across files, so a name that does
// not fit is refused rather than cut (a cut name could land on another object). Defines
// go into the compiler's 32 x 32-byte table, which is refused past its size in the same
// way. Descriptions and grade names, which nothing looks up, are cut.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "Engine/cubeEngine.h"
#include "Engine/cubeFileData.h"
#include "Engine/cubeGraphicsDevice.h"
#include "Engine/cubeShader.h"
#include "Engine/cubeStageStateCache.h"
#include "Engine/cubeTextReader.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

struct NamedValue {
    const char* name;
    int32_t value;
};

// Vertex constant sets: every item of the line adds its flags.
constexpr NamedValue kVertexConstantSets[] = {
    {"VIEWPROJ", 0x1},        {"WORLD", 0x2},       {"MATLIGHT", 0x4},   {"DEFAULT", 0x7},
    {"SHADOWPROJECT", 0x8},   {"FOG", 0x10},        {"OMNILIGHT", 0x20}, {"SPOTLIGHT", 0x40},
    {"BONES", 0x80},          {"BUMPMAP", 0x100},   {"SHADOWDRAW", 0x200}, {"USERDEFINED", 0x1000},
    {"NONE", 0},
};

// Pixel constant sets: the first item that names one decides.
constexpr NamedValue kPixelConstantSets[] = {
    {"NONE", 0}, {"LIGHTING", 0x10000}, {"CUBEMAPBLEND", 0x20000}, {"SHADOWPROJECT", 0x40000}, {"SPECPOWER", 0x80000},
};

constexpr int32_t kMapTypeDiffuse = 1;
constexpr int32_t kMapTypeSpecularPower = 9;
constexpr int32_t kMapTypeCubeMap = 11;
constexpr int32_t kMapTypeNormalizer = 14;
constexpr NamedValue kMapTypes[] = {
    {"DIFFUSEMAP", kMapTypeDiffuse}, {"SPECULARMAP", 2},           {"OPACITYMAP", 3},
    {"BUMPMAP", 5},                  {"SPECULARPOWERMAP", kMapTypeSpecularPower}, {"SPHEREMAP", 10},
    {"CUBEMAP", kMapTypeCubeMap},    {"NORMALIZER", kMapTypeNormalizer},          {"COMPUTATIONAL", 15},
    {"MATH", 15},
};

constexpr int32_t kOperationShader = 4;
constexpr int32_t kOperationLerp = 5;
constexpr NamedValue kStageOperations[] = {
    {"DEFAULT", 0}, {"REPLACE", 1}, {"ADD", 2},    {"MULTIPLY", 3}, {"MODULATE", 3},
    {"SHADER", kOperationShader},   {"LERP", kOperationLerp}, {"DIFFUSE", 6}, {"BLEND", 7}, {"MULTIPLYADD", 9},
};

// An address mode that names none of these leaves the sampler's mode as it is.
constexpr int32_t kAddressUnset = -1;
constexpr NamedValue kAddressModes[] = {{"WRAP", 0}, {"CLAMP", 1}, {"MIRROR", 2}};

template <size_t N>
const NamedValue* FindNamed(const NamedValue (&table)[N], const char* name)
{
    for (const NamedValue& entry : table)
        if (std::strcmp(entry.name, name) == 0)
            return &entry;
    return nullptr;
}

// The shader levels as SHADERLEVEL numbers them: the profiles handed to the compiler and
// the kind stored in every object built inside the level block.
struct ShaderLevel {
    const char* vertexProfile;
    const char* pixelProfile;
    int32_t kind;
};
constexpr ShaderLevel kDescriptionShaderLevels[] = {
    {"vs_1_1", "NULL", 1},
    {"vs_1_1", "ps_1_2", 2},
    {"vs_2_0", "ps_2_0", 3},
};
constexpr int kShaderLevelCount = static_cast<int>(sizeof kDescriptionShaderLevels / sizeof kDescriptionShaderLevels[0]);
// The pixel profile of the ALTPROFILE retry, at every level.
constexpr char kAlternatePixelProfile[] = "ps_1_1";

// Capability codes that rule shader levels out (GetShaderCaps).
constexpr int kVertexCodeNone = 1;
constexpr int kVertexCodeLevel1 = 2;
constexpr int kPixelCodeNone = 256;
constexpr int kPixelCodeLevel1 = 512;

constexpr uint32_t kConditionalPassFlag = 0x80000000u;

constexpr int kNameSize = cubeShaderObject::kNameSize;
constexpr int kMaxNameLength = kNameSize - 1;
constexpr int kStages = cubePixelShader::kMaxSamplers;
constexpr int kMaxConstantItems = cubeTextReader::kMaxTextOutputs;

// One value that may be as long as a line: names are read whole so that an over-long one
// can be refused instead of cut.
using LineText = char[cubeTextReader::kLineSize];

// A stage source file read whole, released with the block that opened it.
class SourceFile {
public:
    SourceFile() = default;
    ~SourceFile() { Close(); }
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    bool Open(const char* name)
    {
        Close();
        data_ = cubeEngine::OpenFile(name);
        return data_ != nullptr;
    }
    void Close()
    {
        if (data_)
            cubeEngine::CloseFile(data_);
        data_ = nullptr;
    }
    bool IsOpen() const { return data_ != nullptr; }
    const char* Text() const { return data_->data.get(); }
    size_t Size() const { return static_cast<size_t>(data_->size); }

private:
    cubeFileData* data_ = nullptr;
};

// What the vertex and the pixel shader blocks share: the source, its language, the
// object's description, the defines and the constant-set line that wins.
struct StageSource {
    SourceFile file;
    LineText fileValue = {};
    int assembly = 0;
    char description[kNameSize] = {};
    cubeShaderDefines defines;
    char constantItems[kMaxConstantItems][kNameSize] = {};
    int constantItemCount = 0;
};

struct PassState {
    int number = 0;
    bool conditional = false;
    char vertexName[kNameSize] = {};
    char pixelName[kNameSize] = {};
};

// What a level block decides for everything built inside it.
struct LevelState {
    const ShaderLevel* row = nullptr;
    bool buildsVertex = false;
    bool buildsPixel = false;
};

// What a pixel shader block says about its stages, line by line: the n-th STAGESTATE
// line describes stage n, the n-th SAMPLERSTATE line likewise.
struct StageLines {
    int32_t mapTypes[kStages];
    int32_t operations[kStages];
    int32_t address[kStages][3];
    int stateLines = 0;
    int samplerLines = 0;
    // The largest stage number written on either kind of line (0 without any): the
    // sampler count is one more.
    int64_t highestStage = 0;
    // -1 until a CUBEMAP map type or a LERP operation names one.
    int lerpStage = -1;

    StageLines()
    {
        std::fill(std::begin(mapTypes), std::end(mapTypes), kMapTypeDiffuse);
        std::fill(std::begin(operations), std::end(operations), kOperationShader);
        for (auto& modes : address)
            std::fill(std::begin(modes), std::end(modes), kAddressUnset);
    }
};

class DescriptionReader {
public:
    DescriptionReader(cubeGraphicsDevice& device, cubeTextReader& reader) : device_(device), reader_(reader)
    {
        device_.GetShaderCaps(&vertexCode_, &pixelCode_, nullptr);
    }

    int Read();

private:
    // The next line, counted for our own messages; the reader's status.
    int32_t NextLine();
    // The next content line of the current block: false at its closing line or the end.
    bool NextBlockLine();
    const char* FileName() const { return reader_.fileName.c_str(); }
    // The first item of a list value is "TRUE"; false also when the key is absent.
    bool ReadTrue(const char* key, bool* value);

    int ReadShaderBlock();
    int ReadLevelBlock(int level);
    int ReadPassBlock(int passNumber);
    int ReadVertexBlock(const PassState& pass);
    int ReadPixelBlock(const PassState& pass);

    // A quoted shader object name, refused when it does not fit its field. 1 found, 0
    // absent, -1 refused.
    int ReadObjectName(const char* key, char (&name)[kNameSize]);
    // The keywords both shader blocks read from the current line; -1 on an error.
    int ReadSourceKeywords(StageSource& source, bool pixel);
    int AddDefine(StageSource& source, const char* name, const char* value);
    void ReadStageLines(StageLines& stages);
    uint32_t VertexConstantFlags(const StageSource& source) const;
    uint32_t PixelConstantFlags(const StageSource& source) const;
    // Compiles the block's source with its defines for the entry point and profile.
    int Compile(const StageSource& source, const char* entryPoint, const char* profile, void** code);
    int MakePixelShader(StageSource& source, const PassState& pass, bool alternateProfile, cubePixelShader* shader);

    cubeGraphicsDevice& device_;
    cubeTextReader& reader_;
    int vertexCode_ = 0;
    int pixelCode_ = 0;
    int lineNumber_ = 0;

    // The shader block being read.
    char shaderName_[kNameSize] = {};
    char description_[kNameSize] = {};
    LineText longDescription_ = {};
    int isPublic_ = 1;
    cubeShader* current_ = nullptr;
    // Set while the shader of the current level existed before this block: its later
    // passes are not added again.
    bool existed_ = true;
    LevelState level_;
};

int32_t DescriptionReader::NextLine()
{
    const int32_t status = reader_.ReadLine();
    if (status != cubeTextReader::kEndOfData)
        ++lineNumber_;
    return status;
}

bool DescriptionReader::NextBlockLine()
{
    for (;;) {
        const int32_t status = NextLine();
        if (status == cubeTextReader::kEndOfData || status == cubeTextReader::kBlockEnd)
            return false;
        if (status == cubeTextReader::kContent)
            return true;
    }
}

bool DescriptionReader::ReadTrue(const char* key, bool* value)
{
    char item[kNameSize] = {};
    if (reader_.GetValues(key, item) == 0)
        return false;
    *value = std::strcmp(item, "TRUE") == 0;
    return true;
}

int DescriptionReader::Read()
{
    while (NextLine() != cubeTextReader::kEndOfData) {
        if (reader_.status != cubeTextReader::kContent)
            continue;
        LineText name = {};
        if (reader_.GetValues("SHADERNAME", name) == 0)
            continue;
        if (std::strlen(name) > kMaxNameLength) {
            cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "Shader file %s line %d: name too long: %s", FileName(),
                                     lineNumber_, name);
            return -1;
        }
        std::memcpy(shaderName_, name, std::strlen(name) + 1);
        if (ReadShaderBlock() != 0)
            return -1;
    }
    return 0;
}

int DescriptionReader::ReadShaderBlock()
{
    current_ = nullptr;
    existed_ = true;
    isPublic_ = 1;
    description_[0] = '\0';
    longDescription_[0] = '\0';
    char downgrade[kNameSize] = {};
    char upgrade[kNameSize] = {};

    while (NextBlockLine()) {
        reader_.GetQuoted("SHADERDESC", description_);
        reader_.GetQuoted("SHADERLONGDESC", longDescription_);
        reader_.GetValues("SHADERDOWNGRADE", downgrade);
        reader_.GetValues("SHADERUPGRADE", upgrade);
        bool isPublic = true;
        if (ReadTrue("SHADERPUBLIC", &isPublic))
            isPublic_ = isPublic ? 1 : 0;
        int32_t level = 0;
        if (reader_.GetInts("SHADERLEVEL", &level) && ReadLevelBlock(level) != 0)
            return -1;
    }

    // With several levels in the block, the shader made last takes the grade names.
    if (current_) {
        if (downgrade[0])
            cubeBase::CopyText(current_->downgradeName, downgrade, kMaxNameLength);
        if (upgrade[0])
            cubeBase::CopyText(current_->upgradeName, upgrade, kMaxNameLength);
    }
    return 0;
}

int DescriptionReader::ReadLevelBlock(int level)
{
    if (level < 0 || level >= kShaderLevelCount) {
        cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "Shader file %s line %d: invalid shader level %d", FileName(),
                                 lineNumber_, level);
        return -1;
    }
    level_.row = &kDescriptionShaderLevels[level];
    switch (level) {
    case 0:
        level_.buildsVertex = level_.buildsPixel = true;
        break;
    case 1:
        level_.buildsVertex = vertexCode_ != kVertexCodeNone;
        level_.buildsPixel = pixelCode_ != kPixelCodeNone;
        break;
    default:
        level_.buildsVertex = vertexCode_ != kVertexCodeNone && vertexCode_ != kVertexCodeLevel1;
        level_.buildsPixel = pixelCode_ != kPixelCodeNone && pixelCode_ != kPixelCodeLevel1;
        break;
    }

    while (NextBlockLine()) {
        int32_t pass = 0;
        if (reader_.GetInts("PASS", &pass) && ReadPassBlock(pass) != 0)
            return -1;
    }
    return 0;
}

int DescriptionReader::ReadObjectName(const char* key, char (&name)[kNameSize])
{
    LineText text = {};
    if (!reader_.GetQuoted(key, text))
        return 0;
    const size_t length = std::strlen(text);
    if (length > kMaxNameLength) {
        cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "Shader file %s line %d: name too long: %s", FileName(),
                                 lineNumber_, text);
        return -1;
    }
    std::memcpy(name, text, length + 1);
    return 1;
}

int DescriptionReader::ReadPassBlock(int passNumber)
{
    PassState pass;
    pass.number = passNumber;
    while (NextBlockLine()) {
        bool conditional = false;
        if (ReadTrue("CONDITIONAL", &conditional))
            pass.conditional = conditional;
        int found = ReadObjectName("VERTEXSHADER", pass.vertexName);
        if (found < 0 || (found > 0 && ReadVertexBlock(pass) != 0))
            return -1;
        found = ReadObjectName("PIXELSHADER", pass.pixelName);
        if (found < 0 || (found > 0 && ReadPixelBlock(pass) != 0))
            return -1;
    }

    if (!level_.buildsVertex || !level_.buildsPixel)
        return 0;
    const int kind = level_.row->kind;
    if (pass.number == 0) {
        // A shader already described (by an earlier file or block) keeps what it has.
        existed_ = true;
        if (device_.FindShader(shaderName_, kind))
            return 0;
        existed_ = false;
        current_ = device_.CreateShader(shaderName_, kind, description_, pass.vertexName, pass.pixelName,
                                        longDescription_, isPublic_);
        return current_ ? 0 : -1;
    }
    if ((!pass.vertexName[0] && !pass.pixelName[0]) || existed_ || !current_)
        return 0;
    return device_.SetShaderPass(current_, pass.number, pass.vertexName, pass.pixelName) == 0 ? 0 : -1;
}

int DescriptionReader::AddDefine(StageSource& source, const char* name, const char* value)
{
    cubeShaderDefines& defines = source.defines;
    if (defines.count >= cubeShaderDefines::kMaxDefines) {
        cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "Shader file %s line %d: more than %d defines: %s",
                                 FileName(), lineNumber_, cubeShaderDefines::kMaxDefines, name);
        return -1;
    }
    const size_t nameLength = std::strlen(name);
    const size_t valueLength = std::strlen(value);
    if (nameLength >= cubeShaderDefines::kTextSize || valueLength >= cubeShaderDefines::kTextSize) {
        cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "Shader file %s line %d: define too long: %s %s", FileName(),
                                 lineNumber_, name, value);
        return -1;
    }
    std::memcpy(defines.names[defines.count], name, nameLength + 1);
    std::memcpy(defines.values[defines.count], value, valueLength + 1);
    ++defines.count;
    return 0;
}

int DescriptionReader::ReadSourceKeywords(StageSource& source, bool pixel)
{
    LineText file = {};
    if (reader_.GetValues("FILE", file) > 0) {
        // FILE=(ASM) and FILE=(HLSL) name the language, not a file.
        if (std::strcmp(file, "ASM") == 0) {
            source.assembly = 1;
        } else if (std::strcmp(file, "HLSL") == 0) {
            source.assembly = 0;
        } else {
            std::memcpy(source.fileValue, file, sizeof file);
            if (!source.file.Open(file)) {
                if (pixel)
                    cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "Error opening pixel shader file %s", file);
                else
                    cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "Error opening vertex shader file %s", file);
                return -1;
            }
        }
    }
    char language[kNameSize] = {};
    if (reader_.GetValues("LANGUAGE", language) > 0) {
        if (std::strcmp(language, "ASM") == 0)
            source.assembly = 1;
        else if (std::strcmp(language, "HLSL") == 0)
            source.assembly = 0;
    }
    reader_.GetValues("DESC", source.description);

    LineText name = {};
    LineText value = {};
    if (reader_.GetValues("DEFINE", name, value) > 0 && AddDefine(source, name, value) != 0)
        return -1;

    // Of several lines, the last one with at least as many items as any before it wins.
    char items[kMaxConstantItems][kNameSize] = {};
    const int count = reader_.GetValues("SHADERCONSTANTS", items[0], items[1], items[2], items[3], items[4], items[5],
                                        items[6], items[7]);
    if (count > 0 && count >= source.constantItemCount) {
        std::memcpy(source.constantItems, items, sizeof items);
        source.constantItemCount = count;
    }
    return 0;
}

uint32_t DescriptionReader::VertexConstantFlags(const StageSource& source) const
{
    uint32_t flags = 0;
    for (int i = 0; i < source.constantItemCount; ++i)
        if (const NamedValue* set = FindNamed(kVertexConstantSets, source.constantItems[i]))
            flags |= static_cast<uint32_t>(set->value);
    return flags;
}

uint32_t DescriptionReader::PixelConstantFlags(const StageSource& source) const
{
    for (int i = 0; i < source.constantItemCount; ++i)
        if (const NamedValue* set = FindNamed(kPixelConstantSets, source.constantItems[i]))
            return static_cast<uint32_t>(set->value);
    return 0;
}

int DescriptionReader::Compile(const StageSource& source, const char* entryPoint, const char* profile, void** code)
{
    if (device_.AssembleShader(source.file.Text(), source.file.Size(), &source.defines, entryPoint, profile, 0, code, 0,
                               source.assembly) == 0)
        return 0;
    TRACE(1, "Shader file %s line %d: %s from %s did not compile for %s", FileName(), lineNumber_, entryPoint,
          source.fileValue, profile);
    return -1;
}

int DescriptionReader::ReadVertexBlock(const PassState& pass)
{
    StageSource source;
    char declaration[kNameSize] = {};
    while (NextBlockLine()) {
        if (ReadSourceKeywords(source, false) != 0)
            return -1;
        reader_.GetValues("VERTEXDECL", declaration);
    }

    cubeShaderLibrary& library = device_.GetShaderLibrary();
    if (!level_.buildsVertex || library.FindVertexShader(pass.vertexName))
        return 0;
    cubeVertexDeclaration* elements = declaration[0] ? device_.FindDeclarationOrNull(declaration) : nullptr;
    void* code = nullptr;
    if (source.file.IsOpen() && Compile(source, pass.vertexName, level_.row->vertexProfile, &code) != 0) {
        cubeErrorTrack::SetError(cubeErrorTrack::kFailure,
                                 "Fatal error compiling vertex shader %s.  Please compile offline for more info.",
                                 source.fileValue);
        return -1;
    }
    // Create takes the code whatever it answers.
    auto shader = std::make_unique<cubeVertexShader>();
    if (shader->Create(source.description, pass.vertexName, elements, code, 0) != 0)
        return -1;
    shader->constantFlags = VertexConstantFlags(source) | (pass.conditional ? kConditionalPassFlag : 0);
    shader->kind = level_.row->kind;
    library.AddVertexShader(shader.release());
    return 0;
}

void DescriptionReader::ReadStageLines(StageLines& stages)
{
    int32_t stage = 0;
    char first[kNameSize] = {};
    char second[kNameSize] = {};
    char third[kNameSize] = {};
    if (reader_.GetIntAndValues("STAGESTATE", &stage, first, second) > 0) {
        // Past the eighth line there is no stage left to describe.
        if (stages.stateLines >= kStages) {
            TRACE(1, "Shader file %s line %d: STAGESTATE past the eighth ignored", FileName(), lineNumber_);
        } else {
            const int n = stages.stateLines++;
            stages.highestStage = std::max<int64_t>(stages.highestStage, stage);
            if (const NamedValue* mapType = FindNamed(kMapTypes, first)) {
                stages.mapTypes[n] = mapType->value;
                if (mapType->value == kMapTypeCubeMap)
                    stages.lerpStage = n;
            }
            if (const NamedValue* operation = FindNamed(kStageOperations, second)) {
                stages.operations[n] = operation->value;
                // A lerp blends towards its own cube map, or else towards the stage before.
                if (operation->value == kOperationLerp)
                    stages.lerpStage = stages.mapTypes[n] == kMapTypeCubeMap ? n : std::max(n - 1, 0);
            }
        }
    }

    first[0] = second[0] = third[0] = '\0';
    if (reader_.GetIntAndValues("SAMPLERSTATE", &stage, first, second, third) > 0) {
        if (stages.samplerLines >= kStages) {
            TRACE(1, "Shader file %s line %d: SAMPLERSTATE past the eighth ignored", FileName(), lineNumber_);
        } else {
            const int n = stages.samplerLines++;
            stages.highestStage = std::max<int64_t>(stages.highestStage, stage);
            const char* modes[3] = {first, second, third};
            for (int axis = 0; axis < 3; ++axis) {
                const NamedValue* mode = FindNamed(kAddressModes, modes[axis]);
                stages.address[n][axis] = mode ? mode->value : kAddressUnset;
            }
        }
    }
}

int DescriptionReader::MakePixelShader(StageSource& source, const PassState& pass, bool alternateProfile,
                                       cubePixelShader* shader)
{
    static constexpr char kCompileFailure[] =
        "Fatal error compiling pixel shader %s.  Please compile offline for more info.";
    if (!source.file.IsOpen())
        return shader->Create(source.description, pass.pixelName, nullptr);

    void* code = nullptr;
    if (Compile(source, pass.pixelName, level_.row->pixelProfile, &code) != 0) {
        cubeErrorTrack::SetError(cubeErrorTrack::kFailure, kCompileFailure, source.fileValue);
        return -1;
    }
    if (shader->Create(source.description, pass.pixelName, code) == 0)
        return 0;
    if (!alternateProfile) {
        TRACE(1, "Shader file %s line %d: pixel shader %s could not be made", FileName(), lineNumber_, pass.pixelName);
        return -1;
    }
    // Hardware that refuses the level's pixel program may still run the simpler profile.
    if (AddDefine(source, "ALTPROFILE", "1") != 0)
        return -1;
    code = nullptr;
    if (Compile(source, pass.pixelName, kAlternatePixelProfile, &code) != 0) {
        cubeErrorTrack::SetError(cubeErrorTrack::kFailure, kCompileFailure, source.fileValue);
        return -1;
    }
    if (shader->Create(source.description, pass.pixelName, code) == 0)
        return 0;
    TRACE(1, "Shader file %s line %d: pixel shader %s could not be made with %s either", FileName(), lineNumber_,
          pass.pixelName, kAlternatePixelProfile);
    return -1;
}

int DescriptionReader::ReadPixelBlock(const PassState& pass)
{
    StageSource source;
    StageLines stages;
    bool alternateProfile = false;
    while (NextBlockLine()) {
        if (ReadSourceKeywords(source, true) != 0)
            return -1;
        bool value = false;
        if (ReadTrue("ALTPROFILE", &value))
            alternateProfile = value;
        ReadStageLines(stages);
    }

    cubeShaderLibrary& library = device_.GetShaderLibrary();
    if (!level_.buildsPixel || library.FindPixelShader(pass.pixelName))
        return 0;
    auto made = std::make_unique<cubePixelShader>();
    if (MakePixelShader(source, pass, alternateProfile, made.get()) != 0)
        return -1;
    cubePixelShader* shader = made.release();
    shader->constantFlags = PixelConstantFlags(source);
    shader->lerpStage = std::max(stages.lerpStage, 0);
    shader->kind = level_.row->kind;
    // A stage number of 8 or more asks for more samplers than a shader has: the creation
    // refuses it, and the shader stays listed without samplers.
    const int samplerCount = static_cast<int>(std::min<int64_t>(stages.highestStage + 1, kStages + 1));
    if (library.AddPixelShader(shader, samplerCount) != 0)
        return -1;

    for (int j = 0; j < shader->samplerCount; ++j) {
        cubeSamplerStateCache* sampler = shader->samplers[j];
        sampler->mapType = stages.mapTypes[j];
        sampler->operation = stages.operations[j];
        int32_t* const axes[3] = {&sampler->addressU, &sampler->addressV, &sampler->addressW};
        for (int axis = 0; axis < 3; ++axis)
            if (stages.address[j][axis] != kAddressUnset)
                *axes[axis] = stages.address[j][axis];
        if (j == stages.lerpStage)
            sampler->lerp = 1;
        // Power and normaliser lookups are tables: filtering between entries spoils them.
        if (sampler->mapType == kMapTypeNormalizer || sampler->mapType == kMapTypeSpecularPower)
            sampler->linearFilter = 0;
    }
    return 0;
}

} // namespace

int cubeGraphicsDevice::ReadShaderDescription(cubeTextReader* reader)
{
    if (!reader)
        return -1;
    DescriptionReader description(*this, *reader);
    return description.Read();
}

} // namespace tarn
