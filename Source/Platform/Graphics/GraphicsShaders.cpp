// The graphics layer's shaders, the part every back end shares: the text handed to the
// compiler (version, profile and defines, the prelude, the stage, the appended main), the
// records of compiled stages and of the programs of pairs, vertex declarations, the
// constant register files and their uploads, and effects. The back ends make the objects
// (GL shaders and programs, or nothing at all on the null back end).
#include <algorithm>
#include <cctype>
#include <cstring>

#include "Platform/Graphics/GraphicsApi.h"

namespace plat::gfx {

namespace {

// The input names by location, in the order of AttributeLocation's table.
constexpr const char* kAttributeNames[] = {
    "inPosition",  "inNormal",    "inColor0",    "inColor1",    "inTexCoord0",  "inTexCoord1",
    "inTexCoord2", "inTexCoord3", "inTexCoord4", "inTexCoord5", "inTexCoord6",  "inTexCoord7",
    "inTangent",   "inBinormal",  "inBlendWeight", "inBlendIndices",
};
// Sixteen names give locations 0 to 15, the same range AttributeLocation returns. BuildShaderText
// declares one input for each and AttributeName checks against this count, so a new input needs
// both a name here and a case there.
constexpr int kAttributeCount = static_cast<int>(sizeof kAttributeNames / sizeof kAttributeNames[0]);

// The registers of both files as std140 blocks, so that one uniform buffer each serves every
// program; the vertex block's i0 sits right after vc[255].
constexpr const char* kConstantBlocks = "layout(std140) uniform VertexConstants {\n"
                                        "    vec4 vc[256];\n"
                                        "    ivec4 i0;\n"
                                        "};\n"
                                        "layout(std140) uniform PixelConstants {\n"
                                        "    vec4 pc[32];\n"
                                        "};\n";

// The registers a vertex stage writes, and a pixel stage reads, under the names of the
// registers they stand for. oPos is the stage's own: the appended main turns it into
// gl_Position.
constexpr const char* kVertexOutputs = "vec4 oPos;\n"
                                       "out vec4 oD0;\nout vec4 oD1;\n"
                                       "out vec4 oT0;\nout vec4 oT1;\nout vec4 oT2;\nout vec4 oT3;\n"
                                       "out vec4 oT4;\nout vec4 oT5;\nout vec4 oT6;\nout vec4 oT7;\n"
                                       "out float oFog;\n";
// GLSL matches these to the vertex outputs by name, so both lists must agree in name and type; a
// change to one needs the same change in the other.
constexpr const char* kPixelInputs = "in vec4 oD0;\nin vec4 oD1;\n"
                                     "in vec4 oT0;\nin vec4 oT1;\nin vec4 oT2;\nin vec4 oT3;\n"
                                     "in vec4 oT4;\nin vec4 oT5;\nin vec4 oT6;\nin vec4 oT7;\n"
                                     "in float oFog;\n"
                                     "layout(location = 0) out vec4 oC0;\n";

// Every output starts defined, so that a stage writing only some of them hands on zeros
// (and no fog) rather than whatever the driver leaves.
constexpr const char* kVertexDefaults = "    oPos = vec4(0.0, 0.0, 0.0, 1.0);\n"
                                        "    oD0 = vec4(0.0);\n    oD1 = vec4(0.0);\n"
                                        "    oT0 = vec4(0.0);\n    oT1 = vec4(0.0);\n    oT2 = vec4(0.0);\n"
                                        "    oT3 = vec4(0.0);\n    oT4 = vec4(0.0);\n    oT5 = vec4(0.0);\n"
                                        "    oT6 = vec4(0.0);\n    oT7 = vec4(0.0);\n"
                                        "    oFog = 1.0;\n";

// The engine's clip space keeps depth in 0..w, GL's in -w..w.
constexpr const char* kVertexPosition = "    gl_Position = vec4(oPos.xy, 2.0 * oPos.z - oPos.w, oPos.w);\n";

// Passes are numbered 0 to 63. ParseEffectSource grows its table to the highest pass number it
// reads, so this cap also keeps a stray large number from allocating thousands of empty sections.
constexpr int kMaxEffectPasses = 64;
// CreateEffect deals texture units out from 0, so this limit keeps an effect's samplers on units 0
// to 7.
constexpr int kMaxEffectSamplers = 8;

// False for an empty name. The casts matter: passing a negative char to std::isalpha or
// std::isalnum is undefined.
bool IsIdentifier(const std::string& name)
{
    if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_'))
        return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// A define's value goes on the define's own line: it must not end that line early.
bool FitsOnOneLine(const std::string& value)
{
    // A trailing backslash would join the next line to the define, and a NUL could cut the text
    // short. The length 4 is given because the list itself contains a NUL, at which a plain C
    // string would end. An empty value passes.
    return value.find_first_of(std::string("\n\r\\\0", 4)) == std::string::npos;
}

// Logs are optional throughout, so callers report through this and need not test for null.
void SetLog(std::string* log, const std::string& text)
{
    if (log)
        *log = text;
}

// The carriage return counts as blank, so section and uniform lines are recognised in files with
// CRLF line ends too.
std::string TrimmedLine(const std::string& line)
{
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const size_t last = line.find_last_not_of(" \t\r");
    return line.substr(first, last - first + 1);
}

// "[pass N vertex]" or "[pass N pixel]": the pass and the stage; false for any other line.
bool ReadSectionLine(const std::string& line, int* pass, ShaderStage* stage)
{
    const std::string text = TrimmedLine(line);
    // The length test comes first: front and back need a non-empty string, and it keeps the size -
    // 2 below from wrapping round.
    if (text.size() < 2 || text.front() != '[' || text.back() != ']')
        return false;
    const std::string inner = text.substr(1, text.size() - 2);
    const std::string prefix = "pass ";
    if (inner.compare(0, prefix.size(), prefix) != 0)
        return false;
    size_t at = prefix.size();
    int number = 0;
    size_t digits = 0;
    // At most four digits are read, so the number stays below 10000 and cannot overflow. For "pass
    // 12 pixel" the scan starts at index 5, gives 12 and stops at the space at index 7. A fifth
    // digit is left standing where the space must be, and the line is refused.
    while (at < inner.size() && std::isdigit(static_cast<unsigned char>(inner[at])) && digits < 4) {
        number = number * 10 + (inner[at] - '0');
        ++at;
        ++digits;
    }
    if (digits == 0 || at >= inner.size() || inner[at] != ' ')
        return false;
    // The rest must match exactly, so a second space or another word makes this an ordinary line,
    // which the parser then copies into the text.
    const std::string kind = inner.substr(at + 1);
    if (kind == "vertex")
        *stage = ShaderStage::kVertex;
    else if (kind == "pixel")
        *stage = ShaderStage::kPixel;
    else
        return false;
    *pass = number;
    return true;
}

// "uniform <type> <name>;" declares a parameter: a float one for type float, a sampler one
// for the sampler types; other lines and types declare none.
void ReadUniformLine(const std::string& line, std::map<std::string, bool>* uniforms)
{
    const std::string text = TrimmedLine(line);
    const std::string keyword = "uniform ";
    // back is reached only when the keyword matched, so the text is not empty there. The keyword's
    // closing space and the semicolon are then two different characters, and the length computed
    // below cannot go negative.
    if (text.compare(0, keyword.size(), keyword) != 0 || text.back() != ';')
        return;
    const std::string rest = TrimmedLine(text.substr(keyword.size(), text.size() - keyword.size() - 1));
    const size_t space = rest.find_first_of(" \t");
    if (space == std::string::npos)
        return;
    const std::string type = rest.substr(0, space);
    const std::string name = TrimmedLine(rest.substr(space));
    // This turns away arrays, initialisers and lists of names: "a[4]", "a = 1.0" and "a, b" are
    // not single identifiers. A precision qualifier is refused too, because "highp float x" is
    // read as type "highp" with the name "float x".
    if (!IsIdentifier(name))
        return;
    // The stored flag says whether the parameter is a sampler. A name declared in several sections
    // keeps one entry, with the kind read last. A type such as vec4 stays in the shader text but
    // gives no parameter to set.
    if (type == "float")
        (*uniforms)[name] = false;
    else if (type.compare(0, 7, "sampler") == 0)
        (*uniforms)[name] = true;
}

} // namespace

// ---- Declarations ----

int DeclTypeSize(int type)
{
    // Sizes are in bytes. The 0 for an unknown type is an error mark, on which
    // CreateVertexDeclaration refuses the whole table.
    switch (type) {
    case kDeclFloat1:
    case kDeclColor:
    case kDeclUByte4:
    case kDeclShort2:
    case kDeclUByte4N:
    case kDeclShort2N:
    case kDeclUShort2N:
    case kDeclUDec3:
    case kDeclDec3N:
    case kDeclFloat16x2: return 4;
    case kDeclFloat2:
    case kDeclShort4:
    case kDeclShort4N:
    case kDeclUShort4N:
    case kDeclFloat16x4: return 8;
    case kDeclFloat3: return 12;
    case kDeclFloat4: return 16;
    default: return 0;
    }
}

int AttributeLocation(int usage, int usageIndex)
{
    // The numbers are positions in kAttributeNames: texture coordinate 3 gives 4 + 3 = 7, which is
    // inTexCoord3. A usage without a case, or an index outside its range, gives -1.
    switch (usage) {
    case kDeclUsagePosition: return usageIndex == 0 ? 0 : -1;
    case kDeclUsageNormal: return usageIndex == 0 ? 1 : -1;
    case kDeclUsageColor: return usageIndex == 0 || usageIndex == 1 ? 2 + usageIndex : -1;
    case kDeclUsageTexCoord: return usageIndex >= 0 && usageIndex < 8 ? 4 + usageIndex : -1;
    case kDeclUsageTangent: return usageIndex == 0 ? 12 : -1;
    case kDeclUsageBinormal: return usageIndex == 0 ? 13 : -1;
    case kDeclUsageBlendWeight: return usageIndex == 0 ? 14 : -1;
    case kDeclUsageBlendIndices: return usageIndex == 0 ? 15 : -1;
    default: return -1;
    }
}

const char* AttributeName(int location)
{
    return location >= 0 && location < kAttributeCount ? kAttributeNames[location] : nullptr;
}

int VertexDeclaration::GetDeclaration(VertexElement* out, uint32_t* count) const
{
    // The count includes the end marker, so three elements report 4. A caller can pass a null out
    // to learn the size first; the array it then passes must have room for that many entries.
    if (count)
        *count = static_cast<uint32_t>(elements.size() + 1);
    if (out) {
        std::copy(elements.begin(), elements.end(), out);
        out[elements.size()] = kDeclEnd;
    }
    return kOk;
}

// ---- The compiler's text ----

bool BuildShaderText(ShaderStage stage, const char* source, size_t size, const std::vector<ShaderDefine>& defines,
                     const char* entryPoint, const char* profile, std::string* text, std::string* log)
{
    // A null source is accepted only with size 0, which builds a stage with an empty body.
    if (!text || (!source && size) || !entryPoint || !profile) {
        SetLog(log, "missing source, entry point or profile");
        return false;
    }
    // The entry point is called by the appended main, which has the name main itself.
    const std::string entry = entryPoint;
    if (!IsIdentifier(entry) || entry == "main") {
        SetLog(log, "entry point \"" + entry + "\" is not a function name a stage can have");
        return false;
    }
    std::string upper = profile;
    // The profile ends up behind PROFILE_, so it may start with a digit; the added P lets the
    // identifier test accept that. For "vs_2_0" the text defines PROFILE_VS_2_0.
    if (upper.empty() || !IsIdentifier("P" + upper)) {
        SetLog(log, "profile \"" + upper + "\" cannot be part of a define name");
        return false;
    }
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const ShaderDefine& define : defines) {
        // The name test also refuses macros with parameters, such as F(x).
        if (!IsIdentifier(define.name) || !FitsOnOneLine(define.value)) {
            SetLog(log, "define \"" + define.name + "\" cannot be written on a define line");
            return false;
        }
    }

    // Nothing below can fail, so *text is replaced only once every argument has been accepted; a
    // refused call leaves it as it was.
    std::string& out = *text;
    // GLSL wants the version directive ahead of everything but blanks and comments. The defines
    // follow at once, so the stage's own code can test them.
    out = "#version 330 core\n";
    out += "#define PROFILE_" + upper + " 1\n";
    for (const ShaderDefine& define : defines)
        out += "#define " + define.name + " " + define.value + "\n";
    out += kConstantBlocks;
    if (stage == ShaderStage::kVertex) {
        // The locations are written out rather than left to the linker, so an input has the same
        // number in each program and a vertex layout does not depend on which program is bound.
        for (int location = 0; location < kAttributeCount; ++location)
            out += "layout(location = " + std::to_string(location) + ") in vec4 " + kAttributeNames[location] + ";\n";
        out += kVertexOutputs;
    } else {
        out += kPixelInputs;
    }
    // The compiler's messages then give the lines of the stage's own file.
    out += "#line 1\n";
    // The source is taken by length, so it needs no terminating NUL.
    if (size)
        out.append(source, size);
    // The leading newline ends a source whose last line has none; without it, a closing // comment
    // would swallow the start of main.
    out += "\nvoid main()\n{\n";
    if (stage == ShaderStage::kVertex) {
        out += kVertexDefaults;
        out += "    " + entry + "();\n";
        // With w = 1, a depth of 0 becomes -1, 0.5 becomes 0 and 1 stays 1. It must come after the
        // entry point, which is what writes oPos.
        out += kVertexPosition;
    } else {
        // A pixel stage that leaves oC0 unwritten on some path gives zeros there instead of an
        // undefined colour.
        out += "    oC0 = vec4(0.0);\n";
        out += "    " + entry + "();\n";
    }
    out += "}\n";
    return true;
}

// ---- Effect texts ----

bool ParseEffectSource(const char* text, size_t size, EffectSource* out, std::string* log)
{
    if (!out || (!text && size)) {
        SetLog(log, "no effect text");
        return false;
    }
    *out = EffectSource{};
    // Both arrays are indexed by stage, 0 for vertex and 1 for pixel. The seen flag is kept apart
    // from the body so that an empty section still counts as present.
    struct Section {
        bool seen[2] = {false, false};
        std::string body[2];
    };
    std::vector<Section> sections;
    std::string header;
    // Lines go to whatever this points at: the shared header until the first section line, then
    // the body of the section read last.
    std::string* current = &header;
    const std::string all(text ? text : "", size);
    size_t start = 0;
    int line = 0;
    // The comparison includes the end, so a last line without a newline is still read. A text that
    // ends in a newline gives one more empty line: "a\n" has size 2 and is read at start 0 and 2,
    // then start becomes 3 and the loop ends.
    while (start <= all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos)
            end = all.size();
        const std::string content = all.substr(start, end - start);
        ++line;
        int pass = 0;
        ShaderStage stage = ShaderStage::kVertex;
        if (ReadSectionLine(content, &pass, &stage)) {
            // Checked before the table grows to the pass number.
            if (pass >= kMaxEffectPasses) {
                SetLog(log, "line " + std::to_string(line) + ": pass " + std::to_string(pass) + " is past the last pass " +
                                std::to_string(kMaxEffectPasses - 1));
                return false;
            }
            // Growing can move the sections and leave current pointing at freed memory. That does
            // no harm here because current is set again below before another line is appended.
            if (static_cast<int>(sections.size()) <= pass)
                sections.resize(pass + 1);
            const int kind = static_cast<int>(stage);
            if (sections[pass].seen[kind]) {
                SetLog(log, "line " + std::to_string(line) + ": pass " + std::to_string(pass) + " has a second " +
                                (kind == 0 ? "vertex" : "pixel") + " section");
                return false;
            }
            sections[pass].seen[kind] = true;
            current = &sections[pass].body[kind];
        } else {
            // Header and section lines feed the same map, so a uniform repeated in two passes is
            // one parameter, set in both.
            ReadUniformLine(content, &out->uniforms);
            *current += content;
            *current += '\n';
        }
        start = end + 1;
    }
    if (sections.empty()) {
        SetLog(log, "the effect has no pass 0");
        return false;
    }
    // Sections may come in any order, but the pass numbers may not have gaps. With only passes 0
    // and 2 given, the table holds three entries and pass 1 fails here.
    for (size_t pass = 0; pass < sections.size(); ++pass) {
        for (int kind = 0; kind < 2; ++kind) {
            if (!sections[pass].seen[kind]) {
                SetLog(log, "pass " + std::to_string(pass) + " has no " + (kind == 0 ? "vertex" : "pixel") + " section");
                return false;
            }
        }
        out->passes.push_back({header + sections[pass].body[0], header + sections[pass].body[1]});
    }
    return true;
}

// ---- Object records ----

ShaderCode::~ShaderCode()
{
    // Each class makes this call in its own destructor because ForgetShaderObject finds the type
    // with dynamic_cast. By the time a base class destructor runs, the object no longer counts as
    // its derived class and its record could not be read.
    if (Owner())
        Owner()->ForgetShaderObject(this);
}

VertexShader::~VertexShader()
{
    if (Owner())
        Owner()->ForgetShaderObject(this);
}

PixelShader::~PixelShader()
{
    if (Owner())
        Owner()->ForgetShaderObject(this);
}

Buffer::~Buffer()
{
    // DetachShaderObjects sets the name to 0 after releasing a buffer, so a buffer that outlives
    // that call is not released twice.
    if (Owner() && glName)
        Owner()->BackendReleaseBuffer(this);
}

// Returns the record for the new user to keep, or 0 when there is no such record.
uint32_t Device::AddStageUser(uint32_t record)
{
    const auto found = stages_.find(record);
    if (found == stages_.end())
        return 0;
    ++found->second.users;
    return record;
}

// A compiled shader is shared by its code object and the shader objects made from it. Compiling
// gives one user, creating a shader makes two, releasing the code leaves one, and releasing the
// shader deletes the compiled stage.
void Device::DropStageUser(uint32_t record)
{
    const auto found = stages_.find(record);
    // The count goes down only when the record exists, so an object destroyed after
    // DetachShaderObjects has cleared the table changes nothing.
    if (found == stages_.end() || --found->second.users > 0)
        return;
    if (found->second.glName)
        BackendDeleteShader(found->second.glName);
    stages_.erase(found);
}

void Device::ForgetShaderObject(const Resource* object)
{
    uint32_t record = 0;
    if (const auto* code = dynamic_cast<const ShaderCode*>(object)) {
        record = code->stageRecord;
    } else if (const auto* vertex = dynamic_cast<const VertexShader*>(object)) {
        record = vertex->stageRecord;
    } else if (const auto* pixel = dynamic_cast<const PixelShader*>(object)) {
        record = pixel->stageRecord;
    }
    // A program lives only as long as both its stages.
    for (auto it = programs_.begin(); it != programs_.end();) {
        // Programs are keyed by object address. An entry left behind could be found by a later
        // object allocated at the same address, which would then draw with the wrong program. A
        // ShaderCode is not part of any key, so for one this loop removes nothing.
        if (it->first.first == object || it->first.second == object) {
            if (it->second.glName)
                BackendDeleteProgram(it->second.glName);
            it = programs_.erase(it);
        } else {
            ++it;
        }
    }
    // Comes after the programs, since dropping the last user deletes the compiled stage they were
    // linked from.
    DropStageUser(record);
}

// Deletes the back end's objects while the shader and buffer objects live on in their holders'
// hands. Those shader objects keep their record numbers, but with the table empty LinkProgram and
// MakeStageObject refuse them.
void Device::DetachShaderObjects()
{
    for (auto& [pair, program] : programs_)
        if (program.glName)
            BackendDeleteProgram(program.glName);
    programs_.clear();
    for (auto& [record, stage] : stages_)
        if (stage.glName)
            BackendDeleteShader(stage.glName);
    stages_.clear();
    for (Resource* resource : live_) {
        if (auto* code = dynamic_cast<ShaderCode*>(resource))
            code->glName = 0;
        else if (auto* vertex = dynamic_cast<VertexShader*>(resource))
            vertex->glName = 0;
        else if (auto* pixel = dynamic_cast<PixelShader*>(resource))
            pixel->glName = 0;
        else if (auto* buffer = dynamic_cast<Buffer*>(resource)) {
            // The back end gets the buffer object itself, so the name is cleared only after the
            // release.
            if (buffer->glName)
                BackendReleaseBuffer(buffer);
            buffer->glName = 0;
        }
    }
}

// Objects without a budget charge are still the device's, so that their back-end objects
// go with them and the device can count them.
void Device::Adopt(Resource* object)
{
    // DetachShaderObjects walks live_ to clear names, and BackendLiveObjects walks it to count
    // buffers, so an object left out would keep a name whose GL object is gone.
    object->owner_ = this;
    object->charged_ = 0;
    live_.insert(object);
}

// ---- Compiling and making objects ----

int Device::CompileShader(ShaderStage stage, const char* source, size_t size, const std::vector<ShaderDefine>& defines,
                          const char* entryPoint, const char* profile, uint32_t flags, ShaderCode** out,
                          std::string* log)
{
    if (!out)
        return kErrInvalidCall;
    *out = nullptr;
    std::string text;
    if (!BuildShaderText(stage, source, size, defines, entryPoint, profile, &text, log))
        return kErrInvalidCall;
    auto* code = new ShaderCode;
    code->stage = stage;
    code->entryPoint = entryPoint;
    code->profile = profile;
    code->flags = flags;
    code->text = std::move(text);
    uint32_t glName = 0;
    // The code object is filled in beforehand because the back end receives the whole object. On
    // failure it has no record and has not been adopted, so deleting it is all the cleanup needed.
    if (BackendCompileShader(*code, &glName, log) != kOk) {
        delete code;
        return kErrInvalidCall;
    }
    code->glName = glName;
    // Stages are known by a counter, not by their GL name, since GL may hand a deleted name out
    // again.
    code->stageRecord = nextStageRecord_++;
    // The one user is the code object itself.
    stages_[code->stageRecord] = StageRecord{glName, 1};
    Adopt(code);
    *out = code;
    return kOk;
}

// Serves both shader classes, which have the same members. The new object counts as a further user
// of the code's compiled stage, so the caller may release the code straight away, as CreateEffect
// does.
template <typename Object>
int Device::MakeStageObject(const ShaderCode* code, ShaderStage stage, Object** out)
{
    if (!out)
        return kErrInvalidCall;
    *out = nullptr;
    // Also refuses code of the other stage, and code whose record went with DetachShaderObjects.
    if (!code || code->stage != stage || !stages_.count(code->stageRecord))
        return kErrInvalidCall;
    // Asked before anything is allocated, so a refusal is passed on with nothing to undo.
    if (const int made = BackendCreateShaderObject(*code); made != kOk)
        return made;
    auto* object = new Object;
    object->entryPoint = code->entryPoint;
    object->text = code->text;
    object->glName = code->glName;
    object->stageRecord = AddStageUser(code->stageRecord);
    Adopt(object);
    *out = object;
    return kOk;
}

int Device::CreateVertexShader(const ShaderCode* code, VertexShader** out)
{
    return MakeStageObject(code, ShaderStage::kVertex, out);
}

int Device::CreatePixelShader(const ShaderCode* code, PixelShader** out)
{
    return MakeStageObject(code, ShaderStage::kPixel, out);
}

int Device::CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** out)
{
    // Counted before the checks, so refused calls use up a number too; the back end is told which
    // call this is.
    const int call = declarationCalls_++;
    if (!elements || !out)
        return kErrInvalidCall;
    *out = nullptr;
    std::vector<VertexElement> table;
    uint32_t stride = 0;
    for (int i = 0;; ++i) {
        // The marker must be among the first kMaxVertexElements entries, so a table holds at most
        // one element fewer than that. The test comes before the read, so nothing past the limit
        // is touched.
        if (i == kMaxVertexElements)
            return kErrInvalidCall; // no end marker where there must be one
        const VertexElement& element = elements[i];
        // Only the stream number marks the end; the other fields are not looked at.
        if (element.stream == kDeclEnd.stream)
            break;
        const int bytes = DeclTypeSize(element.type);
        if (bytes == 0)
            return kErrInvalidCall;
        table.push_back(element);
        // A float3 position, a packed colour and a float2 coordinate add up to 12 + 4 + 8 = 24
        // bytes.
        stride += static_cast<uint32_t>(bytes);
    }
    if (const int made = BackendCreateDeclaration(call); made != kOk)
        return made;
    auto* declaration = new VertexDeclaration;
    declaration->elements = std::move(table);
    declaration->stride = stride;
    *out = declaration;
    return kOk;
}

namespace {
// The new reference is taken before the old one is dropped. In the other order, setting the object
// already bound could destroy it when the slot holds its last reference.
template <typename T> void Rebind(T*& slot, T* object)
{
    if (object)
        object->AddRef();
    if (slot)
        slot->Release();
    slot = object;
}
} // namespace

int Device::SetVertexDeclaration(VertexDeclaration* declaration)
{
    Record("SetVertexDeclaration", declaration ? 1 : 0, 0);
    // A null declaration empties the slot but leaves layoutFromDeclaration_ as it was.
    Rebind(declaration_, declaration);
    // As with the engine's original API, the layout set last is the one drawn with.
    if (declaration)
        layoutFromDeclaration_ = true;
    return kOk;
}

int Device::SetVertexShader(VertexShader* shader)
{
    Record("SetVertexShader", shader ? 1 : 0, 0);
    Rebind(vertexShader_, shader);
    return kOk;
}

int Device::SetPixelShader(PixelShader* shader)
{
    Record("SetPixelShader", shader ? 1 : 0, 0);
    Rebind(pixelShader_, shader);
    return kOk;
}

void Device::ReleaseShaderBindings()
{
    // The casts are needed because the template cannot deduce its type from a bare nullptr.
    Rebind(declaration_, static_cast<VertexDeclaration*>(nullptr));
    Rebind(vertexShader_, static_cast<VertexShader*>(nullptr));
    Rebind(pixelShader_, static_cast<PixelShader*>(nullptr));
}

// ---- Programs ----

int Device::LinkProgram(VertexShader* vertex, PixelShader* pixel, std::string* log)
{
    // A null on either side, or an object whose stage record is gone, is refused here, before the
    // back end sees any name.
    if (!vertex || !pixel || !stages_.count(vertex->stageRecord) || !stages_.count(pixel->stageRecord)) {
        SetLog(log, "a program needs a vertex and a pixel object of this device");
        return kErrInvalidCall;
    }
    const auto key = std::make_pair(static_cast<const VertexShader*>(vertex), static_cast<const PixelShader*>(pixel));
    // A pair is linked once and then found again. A failed link is not stored, so the next call
    // tries it anew.
    if (programs_.count(key))
        return kOk;
    uint32_t name = 0;
    if (BackendLinkProgram(vertex->glName, pixel->glName, &name, log) != kOk)
        return kErrInvalidCall;
    programs_[key] = ProgramRecord{name};
    return kOk;
}

int Device::GetAttributeLocation(VertexShader* vertex, PixelShader* pixel, const char* name)
{
    // Looks the pair up without linking it, so a pair that has not been linked gives -1.
    const uint32_t program = ProgramName(vertex, pixel);
    return program && name ? BackendAttributeLocation(program, name) : -1;
}

uint32_t Device::ProgramName(const VertexShader* vertex, const PixelShader* pixel) const
{
    const auto found = programs_.find(std::make_pair(vertex, pixel));
    return found == programs_.end() ? 0 : found->second.glName;
}

int Device::UseProgram(VertexShader* vertex, PixelShader* pixel, std::string* log)
{
    // Two nulls unbind the program. A single null falls through to LinkProgram, which refuses it.
    if (!vertex && !pixel) {
        BackendUseProgram(0);
        return kOk;
    }
    if (const int linked = LinkProgram(vertex, pixel, log); linked != kOk)
        return linked;
    // Sends the registers changed since the last flush. Values set after this call stay in the
    // device's arrays until the next one.
    FlushConstants();
    BackendUseProgram(ProgramName(vertex, pixel));
    return kOk;
}

// ---- Constant registers ----

int Device::SetVertexShaderConstantF(int start, const float* values, int count)
{
    // Written as a subtraction because start + count could overflow for a huge count. With 256
    // registers, start 250 takes a count of 6 but not 7.
    if (!values || start < 0 || count <= 0 || start > kVertexConstantRegisters - count)
        return kErrInvalidCall;
    std::memcpy(&vertexConstants_[start * 4], values, sizeof(float) * 4u * size_t(count));
    // The changed registers are kept as one range, low included and high excluded. Writing
    // registers 4 and 5 and then 20 gives 4 to 21, so the next flush sends 17 registers, the
    // unchanged ones between them included.
    vertexDirtyLow_ = std::min(vertexDirtyLow_, start);
    vertexDirtyHigh_ = std::max(vertexDirtyHigh_, start + count);
    ++vertexUploads_;
    constantRegisters_ += count;
    return kOk;
}

int Device::SetVertexShaderConstantI(int start, const int32_t* values, int count)
{
    // i0 is the one integer register, so no other start or count is accepted.
    if (!values || start != 0 || count != 1)
        return kErrInvalidCall;
    std::memcpy(intConstants_, values, sizeof intConstants_);
    // i0 follows vc[255] in the block, as register 256 would.
    vertexDirtyLow_ = std::min(vertexDirtyLow_, kVertexConstantRegisters);
    // Nothing lies beyond i0, so the upper end is set outright. If register 4 was already waiting,
    // the next upload runs from there through i0.
    vertexDirtyHigh_ = kVertexConstantRegisters + 1;
    ++vertexUploads_;
    ++constantRegisters_;
    return kOk;
}

int Device::SetPixelShaderConstantF(int start, const float* values, int count)
{
    if (!values || start < 0 || count <= 0 || start > kPixelConstantRegisters - count)
        return kErrInvalidCall;
    std::memcpy(&pixelConstants_[start * 4], values, sizeof(float) * 4u * size_t(count));
    pixelDirtyLow_ = std::min(pixelDirtyLow_, start);
    pixelDirtyHigh_ = std::max(pixelDirtyHigh_, start + count);
    ++pixelUploads_;
    constantRegisters_ += count;
    return kOk;
}

void Device::FlushConstants()
{
    if (vertexDirtyLow_ < vertexDirtyHigh_)
        BackendUploadConstants(ShaderStage::kVertex, vertexDirtyLow_, vertexDirtyHigh_ - vertexDirtyLow_);
    if (pixelDirtyLow_ < pixelDirtyHigh_)
        BackendUploadConstants(ShaderStage::kPixel, pixelDirtyLow_, pixelDirtyHigh_ - pixelDirtyLow_);
    // The empty range has its low end past the last register and its high end at 0, so the next
    // write's min and max give exactly that write. The vertex side needs the extra 1 because i0
    // sits one place after the float registers.
    vertexDirtyLow_ = kVertexConstantRegisters + 1;
    vertexDirtyHigh_ = 0;
    pixelDirtyLow_ = kPixelConstantRegisters;
    pixelDirtyHigh_ = 0;
}

int Device::ReadVertexConstants(std::vector<float>* out)
{
    if (!out)
        return kErrInvalidCall;
    // Flushed first so that a back end reading from its own buffer sees the latest values. The
    // result holds the float registers, four floats each, without i0.
    FlushConstants();
    out->assign(size_t(kVertexConstantRegisters) * 4u, 0.0f);
    return BackendReadVertexConstants(out->data());
}

int Device::BackendReadVertexConstants(float* out)
{
    // The default answer comes from the device's own copy. It fills the whole register file, so
    // out must have room for all of it, as the vector in ReadVertexConstants does.
    std::memcpy(out, vertexConstants_, sizeof vertexConstants_);
    return kOk;
}

Device::LiveObjects Device::GetLiveObjects() const { return BackendLiveObjects(); }

Device::LiveObjects Device::BackendLiveObjects() const
{
    LiveObjects live;
    // Counts compiled stages, not objects: a code object and the shaders made from it share one
    // record and count as one.
    live.shaders = static_cast<int>(stages_.size());
    live.programs = static_cast<int>(programs_.size());
    for (const Resource* resource : live_)
        live.buffers += dynamic_cast<const Buffer*>(resource) ? 1 : 0;
    return live;
}

// ---- Effects ----

int Device::CreateEffect(const char* text, size_t size, Effect** out, std::string* log)
{
    if (!out)
        return kErrInvalidCall;
    *out = nullptr;
    EffectSource source;
    if (!ParseEffectSource(text, size, &source, log))
        return kErrInvalidCall;
    int samplers = 0;
    for (const auto& [name, sampler] : source.uniforms)
        samplers += sampler ? 1 : 0;
    // Checked before anything is compiled, so an effect with too many samplers costs no back-end
    // work.
    if (samplers > kMaxEffectSamplers) {
        SetLog(log, "the effect declares " + std::to_string(samplers) + " samplers, more than " +
                        std::to_string(kMaxEffectSamplers));
        return kErrInvalidCall;
    }

    auto* effect = new Effect;
    Adopt(effect);
    for (size_t pass = 0; pass < source.passes.size(); ++pass) {
        Effect::Pass made;
        // The vertex stage is made first, which the cleanup below relies on.
        for (const ShaderStage stage : {ShaderStage::kVertex, ShaderStage::kPixel}) {
            const bool vertex = stage == ShaderStage::kVertex;
            const std::string& body = vertex ? source.passes[pass].vertex : source.passes[pass].pixel;
            ShaderCode* code = nullptr;
            std::string stageLog;
            // The entry point names are fixed, so each stage's text, header included, must define
            // VertexMain or PixelMain.
            int result = CompileShader(stage, body.data(), body.size(), {}, vertex ? "VertexMain" : "PixelMain",
                                       vertex ? "vs_2_0" : "ps_2_0", 0, &code, &stageLog);
            if (result == kOk) {
                result = vertex ? CreateVertexShader(code, &made.vertex) : CreatePixelShader(code, &made.pixel);
                // Released whether or not the shader object was made; a shader that was made keeps
                // the compiled stage in use.
                code->Release();
            }
            if (result != kOk) {
                SetLog(log, "pass " + std::to_string(pass) + (vertex ? " vertex: " : " pixel: ") + stageLog);
                // This pass is not in the effect yet, so the effect's destructor would miss its
                // vertex object. A pixel object cannot exist here, as it is the last thing made.
                if (made.vertex)
                    made.vertex->Release();
                effect->Release();
                return kErrInvalidCall;
            }
        }
        // Added before linking, so that releasing the effect after a failed link frees this pass
        // too.
        effect->passes.push_back(made);
        std::string linkLog;
        if (LinkProgram(made.vertex, made.pixel, &linkLog) != kOk) {
            SetLog(log, "pass " + std::to_string(pass) + " link: " + linkLog);
            effect->Release();
            return kErrInvalidCall;
        }
    }
    // Units follow the map's name order, not the order of declaration. Samplers declared as "glow"
    // then "base" get units 1 and 0, and a float between them takes none.
    int unit = 0;
    for (const auto& [name, sampler] : source.uniforms) {
        Effect::Parameter parameter;
        parameter.sampler = sampler;
        if (sampler) {
            parameter.unit = unit++;
            // A sampler's unit stays in the linked program, so setting it once here is enough and
            // BeginPass only has to bind textures.
            for (const Effect::Pass& pass : effect->passes)
                BackendProgramSampler(ProgramName(pass.vertex, pass.pixel), name.c_str(), parameter.unit);
        }
        effect->parameters[name] = parameter;
    }
    *out = effect;
    return kOk;
}

Effect::~Effect()
{
    for (auto& [name, parameter] : parameters)
        if (parameter.texture)
            parameter.texture->Release();
    // Runs for half-built effects as well, since CreateEffect releases one when a pass fails.
    // Releasing a pass's last references also removes its linked program.
    for (Pass& pass : passes) {
        if (pass.vertex)
            pass.vertex->Release();
        if (pass.pixel)
            pass.pixel->Release();
    }
}

int Effect::BeginPass(int pass)
{
    Device* device = Owner();
    // Passes do not nest: an effect must end its active pass before it begins another.
    if (!device || pass < 0 || pass >= GetPassCount() || activePass >= 0)
        return kErrInvalidCall;
    const int used = device->UseProgram(passes[pass].vertex, passes[pass].pixel, nullptr);
    if (used != kOk)
        return used;
    // Set only once the program is in use, so a failed begin leaves the effect without an active
    // pass and EndPass refuses. A sampler with no texture is still handed on, as null.
    activePass = pass;
    for (auto& [name, parameter] : parameters)
        if (parameter.sampler)
            device->BackendBindTexture(parameter.unit, parameter.texture);
    return kOk;
}

int Effect::EndPass()
{
    Device* device = Owner();
    if (!device || activePass < 0)
        return kErrInvalidCall;
    activePass = -1;
    // With two nulls this only unbinds the program; the textures bound by BeginPass are left as
    // they are.
    device->UseProgram(nullptr, nullptr, nullptr);
    return kOk;
}

bool Effect::SetFloat(const char* name, float value)
{
    const auto found = name ? parameters.find(name) : parameters.end();
    // Unknown names, a null name and samplers give false and change nothing.
    if (found == parameters.end() || found->second.sampler)
        return false;
    found->second.value = value;
    // The value goes into every pass's program at once, so it can be set outside a pass and
    // BeginPass need not send it again.
    if (Device* device = Owner())
        for (const Pass& pass : passes)
            device->BackendProgramFloat(device->ProgramName(pass.vertex, pass.pixel), name, value);
    return true;
}

bool Effect::SetTexture(const char* name, Texture* texture)
{
    const auto found = name ? parameters.find(name) : parameters.end();
    if (found == parameters.end() || !found->second.sampler)
        return false;
    // The effect holds a reference to the texture until it is replaced or the effect goes; a null
    // texture just drops the old one.
    Rebind(found->second.texture, texture);
    Device* device = Owner();
    // Outside a pass the binding waits for BeginPass. During one it must happen now, or the draws
    // left in that pass would keep the old texture.
    if (device && activePass >= 0)
        device->BackendBindTexture(found->second.unit, texture);
    return true;
}

} // namespace plat::gfx
