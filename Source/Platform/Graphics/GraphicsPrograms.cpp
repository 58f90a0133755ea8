// The fixed-function stand-ins and the program cache of the GL back ends.
#include "Platform/Graphics/GraphicsPrograms.h"

#include <algorithm>
#include <cstring>

#include "Platform/Graphics/GraphicsGlFunctions.h"

namespace plat::gfx {

namespace {

// Texture-stage operations beyond those the engine's stage cache names, in the same
// numbering, so that a stage set by other means still combines as Direct3D would.
constexpr uint32_t kOpModulate2x = 5;
constexpr uint32_t kOpModulate4x = 6;
constexpr uint32_t kOpAddSigned = 8;
constexpr uint32_t kOpAddSigned2x = 9;
constexpr uint32_t kOpSubtract = 10;
constexpr uint32_t kOpAddSmooth = 11;
constexpr uint32_t kOpBlendDiffuseAlpha = 12;
constexpr uint32_t kOpBlendTextureAlpha = 13;
constexpr uint32_t kOpBlendCurrentAlpha = 16;
constexpr uint32_t kOpLerp = 26;
// An argument word holds its source in the low four bits and two independent modifiers in the bits
// above; Argument takes them apart in that order.
constexpr uint32_t kArgSelectMask = 0xF;
constexpr uint32_t kArgComplement = 0x10;
constexpr uint32_t kArgAlphaReplicate = 0x20;

// Direct3D puts pixel centres on whole coordinates, GL half a pixel further on. Moving
// the picture by a little less than half a pixel keeps an edge that lies on a Direct3D
// centre just off GL's, on the side where Direct3D's top-left rule puts it, so the
// rasteriser's own rule for edges through centres never decides.
constexpr float kPixelCentreShift = 0.5f - 1.0f / 64.0f;

// The texts' landmarks, as BuildShaderText writes them.
constexpr const char* kMainLine = "\nvoid main()\n{\n";
constexpr const char* kStageMainLine = "\nvoid layerStageMain()\n{\n";
// Marks where the prelude ends and the stage's own source begins. RenameMain accepts the colour
// declarations only ahead of it, so that the same words in the source itself are not mistaken for
// them.
constexpr const char* kSourceStart = "#line 1\n";
constexpr const char* kVertexColours = "out vec4 oD0;\nout vec4 oD1;\n";
constexpr const char* kPixelColours = "in vec4 oD0;\nin vec4 oD1;\n";

// The main that goes after a renamed vertex stage. The shift is multiplied by w because the
// rasteriser divides by w afterwards, which leaves the same shift in pixels at any depth. The flip
// comes after the shift, so the picture moves the same way relative to its own top whether or not
// it is flipped.
constexpr const char* kVertexMain = "uniform vec4 layerClip;\n"
                                    "void main()\n"
                                    "{\n"
                                    "    layerStageMain();\n"
                                    "    gl_Position.xy += layerClip.xy * gl_Position.w;\n"
                                    "    gl_Position.y *= layerClip.z;\n"
                                    "}\n";

// Replaces what the log held rather than adding to it; a null log is allowed and drops the text.
void SetProgramLog(std::string* log, const std::string& text)
{
    if (log)
        *log = text;
}

// The stage's main renamed, so that a main of the variant's own can call it; the
// colours taken flat when asked. False when the text lacks a landmark.
bool RenameMain(const std::string& text, const char* colours, bool flat, std::string* out, std::string* log)
{
    // The search runs from the end because the main to rename is the last one in the text; the
    // prelude's landmarks are searched from the front.
    const size_t main = text.rfind(kMainLine);
    const size_t source = text.find(kSourceStart);
    const size_t prelude = text.find(colours);
    if (main == std::string::npos || source == std::string::npos || prelude == std::string::npos || prelude > source) {
        SetProgramLog(log, "the stage's text is not one the graphics layer built");
        return false;
    }
    *out = text.substr(0, main);
    out->append(kStageMainLine);
    out->append(text, main + std::strlen(kMainLine), std::string::npos);
    if (flat) {
        // Both colours, in the prelude only; the same declaration on either side of the
        // program keeps the link's interpolation qualifiers matched.
        const std::string declaration = colours;
        // Each declaration line gets its own "flat " in front, so "out vec4 oD0;" becomes "flat
        // out vec4 oD0;".
        std::string flatDeclaration;
        // Steps from one newline to the next, so the landmark texts have to end in a newline for
        // the loop to finish properly.
        for (size_t at = 0; at < declaration.size();) {
            const size_t end = declaration.find('\n', at);
            flatDeclaration += "flat " + declaration.substr(at, end - at + 1);
            at = end + 1;
        }
        // The offset was found in the original text but still holds here, since renaming main
        // changes nothing ahead of it.
        out->replace(prelude, declaration.size(), flatDeclaration);
    }
    return true;
}

// Gives the condition under which a pixel is kept. Equality on floats is exact here, because
// PixelVariantText rounds alpha to a whole number and SetUniforms uploads the reference as one.
const char* CompareExpression(uint32_t func)
{
    switch (func) {
    case kCmpNever: return "false";
    case kCmpLess: return "alpha < layerAlphaRef";
    case kCmpEqual: return "alpha == layerAlphaRef";
    case kCmpLessEqual: return "alpha <= layerAlphaRef";
    case kCmpGreater: return "alpha > layerAlphaRef";
    case kCmpNotEqual: return "alpha != layerAlphaRef";
    case kCmpGreaterEqual: return "alpha >= layerAlphaRef";
    default: return "true";
    }
}

// The fog factor (1 clear, 0 fully fogged) of a distance d under a fog mode.
std::string FogFactor(uint32_t mode, const char* d)
{
    // The values come from layerFogValues, with the start in x, the end in y and the density in z.
    // Linear fog from 10 to 20 gives (20 - 15) / (20 - 10) = 0.5 at distance 15; exponential fog
    // of density 0.1 gives exp(-1), about 0.37, at distance 10. The result is not clamped, so the
    // callers do that.
    const std::string distance = d;
    switch (mode) {
    case kFogExp: return "exp(-(" + distance + ") * layerFogValues.z)";
    case kFogExp2: return "exp(-pow((" + distance + ") * layerFogValues.z, 2.0))";
    default:
        // Linear; a start at the end gives no fog in front of it and full fog behind it.
        return "(layerFogValues.y != layerFogValues.x ? (layerFogValues.y - (" + distance +
               ")) / (layerFogValues.y - layerFogValues.x) : step(" + distance + ", layerFogValues.y))";
    }
}

bool UsesTexture(uint32_t argument) { return (argument & kArgSelectMask) == kArgTexture; }

// Tells whether stage n's code may mention its texture value. Blending by texture alpha reads it
// even when no argument names it, hence the two extra tests. PixelStage and FixedPixelSource both
// ask here, so the key and the text agree on which stages need a texture. Arguments count even if
// the operation ignores them.
bool StageUsesTexture(const FixedStage& stage)
{
    return UsesTexture(stage.colorArg1) || UsesTexture(stage.colorArg2) || UsesTexture(stage.alphaArg1) ||
           UsesTexture(stage.alphaArg2) || stage.colorOp == kOpBlendTextureAlpha ||
           stage.alphaOp == kOpBlendTextureAlpha;
}

// An argument of stage n as a vec4 expression.
std::string Argument(uint32_t argument, int n)
{
    std::string value;
    // Each result is a name, a call or a bracketed expression, so that Operation can append ".rgb"
    // or ".a" and multiply without brackets of its own.
    switch (argument & kArgSelectMask) {
    case kArgDiffuse: value = "oD0"; break;
    case kArgCurrent: value = "current"; break;
    case kArgTexture: value = "t" + std::to_string(n); break;
    case kArgFactor: value = "layerTextureFactor"; break;
    case kArgSpecular: value = "oD1"; break;
    default: value = "vec4(0.0)"; break; // temporary and constant registers: none here
    }
    // The complement is taken before the alpha is spread. With both modifiers the texture of stage
    // 1 becomes "vec4((vec4(1.0) - t1).a)", that is, one minus alpha in all four channels.
    if (argument & kArgComplement)
        value = "(vec4(1.0) - " + value + ")";
    if (argument & kArgAlphaReplicate)
        value = "vec4(" + value + ".a)";
    return value;
}

// An operation on two arguments, on the components given (".rgb" or ".a").
std::string Operation(uint32_t op, const std::string& a1, const std::string& a2, int n, const char* part)
{
    // The expression comes back without outer brackets or a clamp; FixedPixelSource places it as a
    // constructor argument and clamps the whole colour there.
    const std::string p = part;
    const std::string x = a1 + p;
    const std::string y = a2 + p;
    switch (op) {
    case kOpSelectArg1: return x;
    case kOpSelectArg2: return y;
    case kOpModulate: return x + " * " + y;
    case kOpModulate2x: return "2.0 * " + x + " * " + y;
    case kOpModulate4x: return "4.0 * " + x + " * " + y;
    case kOpAdd: return x + " + " + y;
    case kOpAddSigned: return x + " + " + y + " - 0.5";
    case kOpAddSigned2x: return "2.0 * (" + x + " + " + y + " - 0.5)";
    case kOpSubtract: return x + " - " + y;
    case kOpAddSmooth: return x + " + " + y + " - " + x + " * " + y;
    // GLSL's mix returns its second value at weight 1, so the arguments are swapped to let the
    // first argument show fully at alpha 1.
    case kOpBlendDiffuseAlpha: return "mix(" + y + ", " + x + ", oD0.a)";
    case kOpBlendTextureAlpha: return "mix(" + y + ", " + x + ", t" + std::to_string(n) + ".a)";
    case kOpBlendFactorAlpha: return "mix(" + y + ", " + x + ", layerTextureFactor.a)";
    case kOpBlendCurrentAlpha: return "mix(" + y + ", " + x + ", current.a)";
    // The third argument of these two is the current colour, Direct3D's default for it.
    case kOpMultiplyAdd: return "current" + p + " + " + x + " * " + y;
    case kOpLerp: return "mix(" + y + ", " + x + ", current" + p + ")";
    case kOpDotProduct3:
        // Takes .rgb of both arguments whatever part is asked for, then spreads the scalar over a
        // vec4 so that either part can be cut from it. Two vectors (1.0, 0.5, 0.5) give 4 * 0.5 *
        // 0.5 = 1.0, the full value.
        return "vec4(clamp(4.0 * dot(" + a1 + ".rgb - 0.5, " + a2 + ".rgb - 0.5), 0.0, 1.0))" + p;
    default: return "current" + p; // an operation the layer does not know passes the colour on
    }
}

const char* SamplerType(int kind)
{
    switch (kind) {
    case static_cast<int>(TextureKind::kCube): return "samplerCube";
    case static_cast<int>(TextureKind::kVolume): return "sampler3D";
    default: return "sampler2D";
    }
}

// The number of components has to match the sampler type chosen by SamplerType, or the texture
// call would not compile: two for sampler2D, three for cube and volume textures.
const char* CoordinateSwizzle(int kind) { return kind == static_cast<int>(TextureKind::k2D) ? ".xy" : ".xyz"; }

// Render states are 32-bit words even where they mean a float, such as the fog distances. Copying
// the bytes reads the bits without a numeric conversion; BitsOfFloat is the way back.
float FloatOfBits(uint32_t bits)
{
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint32_t BitsOfFloat(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Alpha sits in the top byte but goes last in the output: 0xFF804000 gives (0.502, 0.251, 0.0,
// 1.0).
void ColourOfArgb(uint32_t argb, float* out)
{
    out[0] = ((argb >> 16) & 0xFF) / 255.0f;
    out[1] = ((argb >> 8) & 0xFF) / 255.0f;
    out[2] = (argb & 0xFF) / 255.0f;
    out[3] = ((argb >> 24) & 0xFF) / 255.0f;
}

// a x b for the engine's row-major, row-vector matrices.
void Multiply(const float* a, const float* b, float* out)
{
    // The result is written while the inputs are still being read, so out must not be the same
    // array as a or b.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a[r * 4 + k] * b[k * 4 + c];
            out[r * 4 + c] = sum;
        }
}

void Identity(float* out)
{
    for (int i = 0; i < 16; ++i)
        out[i] = i % 5 == 0 ? 1.0f : 0.0f;
}

} // namespace

// ---- Vertex layouts ----

bool VertexFormatElements(uint32_t vertexFormat, std::vector<VertexElement>* out)
{
    // Built in a local list and handed over at the end, so a refused format leaves the caller's
    // list as it was. A null out only asks whether the format can be drawn.
    std::vector<VertexElement> elements;
    uint16_t offset = 0;
    auto add = [&](DeclType type, DeclUsage usage, uint8_t index) {
        // Every element reads from stream 0 and starts where the one before it ended, so the order
        // of the calls below is the order in memory. Position, diffuse colour and one set of two
        // floats lie at offsets 0, 12 and 16.
        elements.push_back({0, offset, static_cast<uint8_t>(type), 0, static_cast<uint8_t>(usage), index});
        offset = static_cast<uint16_t>(offset + DeclTypeSize(type));
    };
    switch (vertexFormat & kFvfPositionMask) {
    case kFvfXyz: add(kDeclFloat3, kDeclUsagePosition, 0); break;
    case kFvfXyzRhw: add(kDeclFloat4, kDeclUsagePositionT, 0); break;
    case kFvfXyzw: add(kDeclFloat4, kDeclUsagePosition, 0); break;
    default: return false; // no position, or blend weights the layer does not draw
    }
    if (vertexFormat & kFvfNormal)
        add(kDeclFloat3, kDeclUsageNormal, 0);
    if (vertexFormat & kFvfPointSize)
        add(kDeclFloat1, kDeclUsagePSize, 0);
    if (vertexFormat & kFvfDiffuse)
        add(kDeclColor, kDeclUsageColor, 0);
    if (vertexFormat & kFvfSpecular)
        add(kDeclColor, kDeclUsageColor, 1);
    // The format has room for counts above 8, but the size bits of set 7 are already bits 30 and
    // 31, so a larger count is refused before the loop shifts by too much.
    const uint32_t coordinates = (vertexFormat & kFvfTexCountMask) >> kFvfTexCountShift;
    if (coordinates > 8)
        return false;
    for (uint32_t set = 0; set < coordinates; ++set) {
        // Two bits per set from bit 16: 0 two floats, 1 three, 2 four, 3 one.
        constexpr DeclType kSizes[4] = {kDeclFloat2, kDeclFloat3, kDeclFloat4, kDeclFloat1};
        // With 01 in bits 18 and 19, set 1 takes three floats; with those bits clear it takes two.
        add(kSizes[(vertexFormat >> (16 + 2 * set)) & 3], kDeclUsageTexCoord, static_cast<uint8_t>(set));
    }
    if (out)
        *out = std::move(elements);
    return true;
}

// Reduces a layout to what shapes the fixed vertex text: one bit per attribute location present,
// and whether positions are already in pixels. Offsets and types are dropped, so layouts that
// differ only in those share a stage.
VertexInputs InputsOfElements(const std::vector<VertexElement>& elements)
{
    VertexInputs inputs;
    for (const VertexElement& element : elements) {
        int location = AttributeLocation(element.usage, element.usageIndex);
        // A transformed position takes location 0, the one the generated text reads as inPosition;
        // the flag then tells the text to treat it as pixels.
        if (element.usage == kDeclUsagePositionT && element.usageIndex == 0) {
            location = 0;
            inputs.pretransformed = true;
        }
        // Elements without an attribute location are left out. Locations 2 and 3 set 0x4 and 0x8,
        // which FixedVertexSource tests for the two colours.
        if (location >= 0)
            inputs.locations |= 1u << location;
    }
    return inputs;
}

// Orders keys by flattening both into equal-length word arrays and comparing those. A new field in
// the key has to be added here too, or two keys that differ in it would count as equal and share
// one compiled stage.
bool FixedPixelKey::operator<(const FixedPixelKey& other) const
{
    // The stages past the count are never read, so they take no part.
    constexpr int kStageWords = 8;
    auto words = [](const FixedPixelKey& key, uint32_t* out) {
        // Clearing everything first makes the words of unused stages equal on both sides and
        // leaves no uninitialised word in the comparison.
        std::fill(out, out + 2 + kMaxStages * kStageWords, 0u);
        out[0] = uint32_t(key.stageCount);
        out[1] = key.specular ? 1u : 0u;
        for (int n = 0; n < key.stageCount && n < kMaxStages; ++n) {
            const FixedStage& s = key.stages[n];
            const uint32_t stage[kStageWords] = {s.colorOp,   s.colorArg1,    s.colorArg2,
                                                 s.alphaOp,   s.alphaArg1,    s.alphaArg2,
                                                 s.texCoordIndex, uint32_t(key.textureKinds[n])};
            std::copy(stage, stage + kStageWords, out + 2 + n * kStageWords);
        }
    };
    uint32_t mine[2 + kMaxStages * kStageWords];
    uint32_t theirs[2 + kMaxStages * kStageWords];
    words(*this, mine);
    words(other, theirs);
    return std::lexicographical_compare(std::begin(mine), std::end(mine), std::begin(theirs), std::end(theirs));
}

// ---- The texts ----

std::string FixedVertexSource(const FixedVertexKey& key)
{
    // The location numbers are those InputsOfElements records: 2 and 3 for the colours, 4 to 11
    // for the eight coordinate sets.
    auto has = [&](int location) { return (key.locations >> location) & 1u; };
    std::string text = "// The fixed-function transform, lighting off.\n"
                       "uniform mat4 layerWorldView;\n"
                       "uniform mat4 layerProjection;\n"
                       "uniform vec4 layerScreen;\n"
                       "uniform vec4 layerDepth;\n"
                       "uniform vec4 layerFogValues;\n"
                       "void LayerFixedVertex()\n"
                       "{\n";
    // For a target 640 wide at origin 0, x = 320 gives 320 / 640 * 2 - 1 = 0, the middle. y runs
    // downwards in pixels, so y = 0 gives 1, the top. A 1 / w of 0.5 gives w = 2, by which the
    // whole position is multiplied so that the later division restores it. A 1 / w of zero or less
    // is taken as w = 1.
    if (key.pretransformed) {
        // Pixels of the render target, depth as stored and 1 / w: back through the
        // viewport the draw goes through, at the vertex's w so that the coordinates
        // between vertices stay perspective-correct.
        text += "    float w = inPosition.w > 0.0 ? 1.0 / inPosition.w : 1.0;\n"
                "    vec2 ndc = vec2((inPosition.x - layerScreen.x) / layerScreen.z * 2.0 - 1.0,\n"
                "                    1.0 - (inPosition.y - layerScreen.y) / layerScreen.w * 2.0);\n"
                "    float range = layerDepth.y - layerDepth.x;\n"
                "    float z = range != 0.0 ? (inPosition.z - layerDepth.x) / range : 0.0;\n"
                "    oPos = vec4(ndc, z, 1.0) * w;\n";
    } else {
        // The eye-space position is kept in a variable of its own because vertex fog measures its
        // distance from eye.z.
        text += "    vec4 eye = layerWorldView * inPosition;\n"
                "    oPos = layerProjection * eye;\n";
    }
    // Without lighting the vertex colours pass as they are; a layout without them is
    // white and has no specular colour.
    text += has(2) ? "    oD0 = inColor0;\n" : "    oD0 = vec4(1.0);\n";
    text += has(3) ? "    oD1 = inColor1;\n" : "    oD1 = vec4(0.0);\n";
    // Sets the layout lacks are not written here, and only the stages' coordinate index decides
    // which ones the pixel text reads.
    for (int set = 0; set < 8; ++set)
        if (has(4 + set))
            text += "    oT" + std::to_string(set) + " = inTexCoord" + std::to_string(set) + ";\n";
    // Pretransformed vertices have to take this branch whatever the fog mode is, as their text
    // declares no eye variable for the other one to read.
    if (key.pretransformed || key.fogVertexMode == kFogNone) {
        // Vertices the layer does not fog carry their factor in the specular alpha.
        text += has(3) ? "    oFog = inColor1.a;\n" : "    oFog = 1.0;\n";
    } else {
        text += "    oFog = clamp(" + FogFactor(key.fogVertexMode, "eye.z") + ", 0.0, 1.0);\n";
    }
    text += "}\n";
    return text;
}

// Writes one block of GLSL per active stage, chained through the variable current: it starts as
// the diffuse colour, each stage replaces it, and what is left at the end is the output colour.
// The key must already be cut down to its active stages, as PixelStage does.
std::string FixedPixelSource(const FixedPixelKey& key)
{
    std::string text = "// The fixed-function texture stages.\n"
                       "uniform vec4 layerTextureFactor;\n";
    // A sampler is declared only where the stage code below will read it; a stage that has no
    // texture reads a constant instead and takes no texture unit.
    for (int n = 0; n < key.stageCount; ++n)
        if (StageUsesTexture(key.stages[n]) && key.textureKinds[n] != FixedPixelKey::kNoTexture)
            text += std::string("uniform ") + SamplerType(key.textureKinds[n]) + " s" + std::to_string(n) + ";\n";
    text += "void LayerFixedPixel()\n"
            "{\n"
            "    vec4 current = oD0;\n";
    for (int n = 0; n < key.stageCount; ++n) {
        const FixedStage& stage = key.stages[n];
        const std::string index = std::to_string(n);
        text += "    // stage " + index + "\n";
        if (StageUsesTexture(stage)) {
            const int kind = key.textureKinds[n];
            // A stage without a texture reads opaque white, so that its other argument shows.
            if (kind == FixedPixelKey::kNoTexture)
                text += "    vec4 t" + index + " = vec4(1.0);\n";
            else
                text += "    vec4 t" + index + " = texture(s" + index + ", oT" +
                        std::to_string(stage.texCoordIndex) + CoordinateSwizzle(kind) + ");\n";
        }
        // Colour and alpha are worked out as separate expressions but assigned together below, so
        // the alpha expression still sees the current value from before this stage, not the new
        // colour.
        const std::string colour = Operation(stage.colorOp, Argument(stage.colorArg1, n), Argument(stage.colorArg2, n),
                                             n, ".rgb");
        // A dot product fills all four channels; a stage without an alpha operation keeps
        // the alpha it was given.
        std::string alpha;
        if (stage.colorOp == kOpDotProduct3)
            alpha = Operation(stage.colorOp, Argument(stage.colorArg1, n), Argument(stage.colorArg2, n), n, ".a");
        else if (stage.alphaOp == kOpDisable)
            alpha = "current.a";
        else
            alpha = Operation(stage.alphaOp, Argument(stage.alphaArg1, n), Argument(stage.alphaArg2, n), n, ".a");
        // Clamping after every stage matters, because a later one would otherwise start from
        // values outside 0..1. A doubled product of 0.8 and 0.9 is 1.44 and goes on as 1.0.
        text += "    current = clamp(vec4(" + colour + ", " + alpha + "), 0.0, 1.0);\n";
    }
    // The specular colour is added once, after all the stages, and leaves alpha alone.
    if (key.specular)
        text += "    current.rgb = min(current.rgb + oD1.rgb, vec3(1.0));\n";
    text += "    oC0 = current;\n"
            "}\n";
    return text;
}

// Turns a built vertex stage into the one that is compiled: its main is renamed and a new main
// calls it and then adjusts the position. The flat flag has to match the one given to the pixel
// variant. A null out fails without a log.
bool VertexVariantText(const std::string& stageText, bool flat, std::string* out, std::string* log)
{
    if (!out || !RenameMain(stageText, kVertexColours, flat, out, log))
        return false;
    out->append(kVertexMain);
    return true;
}

// Wraps a built pixel stage in a main that does what Direct3D does after the pixel shader: clamp,
// alpha test, then fog. Only the parts the tail asks for are written, so a tail without them costs
// the clamp alone.
bool PixelVariantText(const std::string& stageText, const PixelTailKey& tail, std::string* out, std::string* log)
{
    if (!out || !RenameMain(stageText, kPixelColours, tail.flat, out, log))
        return false;
    std::string& text = *out;
    text += "uniform vec4 layerFogColor;\n"
            "uniform vec4 layerFogValues;\n"
            "uniform float layerAlphaRef;\n"
            "void main()\n"
            "{\n"
            "    layerStageMain();\n"
            "    oC0 = clamp(oC0, 0.0, 1.0);\n";
    // Alpha 0.5 becomes floor(127.5 + 0.5) = 128 and passes a greater-or-equal test against a
    // reference of 128. The text states the condition for keeping the pixel, so it is negated for
    // the discard. An alphaFunc of 0 stands for no test.
    if (tail.alphaFunc) {
        // Compared as the 8-bit alpha the target keeps, against the 8-bit reference.
        text += "    float alpha = floor(oC0.a * 255.0 + 0.5);\n";
        text += std::string("    if (!(") + CompareExpression(tail.alphaFunc) + "))\n        discard;\n";
    }
    if (tail.fog) {
        // Without a per-pixel mode the factor comes interpolated from the vertex stage. With one,
        // gl_FragCoord.w holds 1 / w, so its inverse is the clip-space w.
        if (tail.fogMode == kFogNone)
            text += "    float fog = clamp(oFog, 0.0, 1.0);\n";
        else // per pixel, by the distance from the eye that w keeps
            text += "    float fog = clamp(" + FogFactor(tail.fogMode, "1.0 / gl_FragCoord.w") + ", 0.0, 1.0);\n";
        // A factor of 1 keeps the pixel's colour and 0 gives the fog colour. Alpha is not touched,
        // so blending sees the value that was tested.
        text += "    oC0.rgb = mix(layerFogColor.rgb, oC0.rgb, fog);\n";
    }
    text += "}\n";
    return true;
}

// ---- The cache ----

struct ProgramCache::Gl {
    // The function table is a copy owned by the cache, filled by its constructor.
    detail::GlFunctions functions;
    bool ready = false;
};

// One linked vertex and pixel pair, with its uniform locations and a record of what was last
// uploaded to it. GL keeps uniform values per program, so the record has to be per program too. A
// name of 0 marks a link that failed, and log then says why.
struct ProgramCache::Program {
    uint32_t name = 0;
    std::string log;
    // Uniform locations, -1 where the program has none.
    int clip = -1;
    int worldView = -1;
    int projection = -1;
    int screen = -1;
    int depth = -1;
    int fogValues = -1;
    int fogColor = -1;
    int alphaRef = -1;
    int textureFactor = -1;
    // What was last set: the uniform count and the draw's own values.
    uint64_t generation = 0;
    // Three vec4 values in a row, in the layout SetUniforms builds: layerClip, layerScreen and
    // layerDepth.
    float drawValues[12] = {};
};

ProgramCache::ProgramCache(ProcLoader load) : gl_(std::make_unique<Gl>())
{
    // Without a loader, or when loading fails, the cache still exists and records states, but Use
    // answers 0 and the destructor makes no GL calls.
    gl_->ready = load && gl_->functions.Load(load);
    // Direct3D's defaults for the states read here.
    renderStates_[kRsShadeMode] = kShadeGouraud;
    renderStates_[kRsAlphaFunc] = kCmpAlways;
    // Float states are stored as their bits, as SetRenderState receives them; SetUniforms turns
    // them back into floats.
    renderStates_[kRsFogEnd] = BitsOfFloat(1.0f);
    renderStates_[kRsFogDensity] = BitsOfFloat(1.0f);
    renderStates_[kRsTextureFactor] = 0xFFFFFFFFu;
    stages_[0].colorOp = kOpModulate;
    stages_[0].alphaOp = kOpSelectArg1;
    // Each stage reads the coordinate set of its own number until told otherwise.
    for (int n = 0; n < kMaxStages; ++n)
        stages_[n].texCoordIndex = uint32_t(n);
    Identity(world_);
    Identity(view_);
    Identity(projection_);
}

// Needs the cache's GL context current, since it deletes GL objects. Entries with name 0 are
// failures that own nothing in GL.
ProgramCache::~ProgramCache()
{
    if (!gl_->ready)
        return;
    const detail::GlFunctions& gl = gl_->functions;
    for (auto& [names, program] : programs_)
        if (program->name)
            gl.DeleteProgram(program->name);
    // Shader objects live as long as the cache because programs_ is keyed by their names. Were one
    // deleted earlier, GL could give its name to a new shader, which would then find the old
    // program.
    auto drop = [&](auto& stages) {
        for (auto& [key, stage] : stages)
            if (stage.name)
                gl.DeleteShader(stage.name);
    };
    drop(objectVertexStages_);
    drop(fixedVertexStages_);
    drop(objectPixelStages_);
    drop(fixedPixelStages_);
}

bool ProgramCache::Ready() const { return gl_->ready; }

void ProgramCache::SetRenderState(int state, uint32_t value)
{
    // Setting a state to the value it already has leaves both counters alone, so repeated settings
    // do not push Use off its quick path.
    if (state < 0 || state >= kRenderStateSlots || renderStates_[state] == value)
        return;
    renderStates_[state] = value;
    // States that shape the shader text, or choose between texts, advance the stage counter, which
    // makes Use look its stages up again. States that are only uniform values advance the other,
    // which makes SetUniforms upload again. Any other state is just stored. A state newly read by
    // the texts has to be added to the matching group, or its changes would go unnoticed.
    switch (state) {
    case kRsShadeMode:
    case kRsAlphaTestEnable:
    case kRsAlphaFunc:
    case kRsFogEnable:
    case kRsFogTableMode:
    case kRsFogVertexMode:
    case kRsSpecularEnable: ++stageGeneration_; break;
    case kRsAlphaRef:
    case kRsTextureFactor:
    case kRsFogColor:
    case kRsFogStart:
    case kRsFogEnd:
    case kRsFogDensity: ++uniformGeneration_; break;
    default: break;
    }
}

void ProgramCache::SetTextureStageState(int stage, int state, uint32_t value)
{
    if (stage < 0 || stage >= kMaxStages)
        return;
    FixedStage& s = stages_[stage];
    uint32_t* slot = nullptr;
    switch (state) {
    case kStageColorOp: slot = &s.colorOp; break;
    case kStageColorArg1: slot = &s.colorArg1; break;
    case kStageColorArg2: slot = &s.colorArg2; break;
    case kStageAlphaOp: slot = &s.alphaOp; break;
    case kStageAlphaArg1: slot = &s.alphaArg1; break;
    case kStageAlphaArg2: slot = &s.alphaArg2; break;
    // Only coordinate sets 0 to 7 exist, so the index is masked before it is compared and stored:
    // 0x10003 counts as 3, and a change in the high bits alone is no change.
    case kStageTexCoordIndex:
        // The high bits choose generated coordinates, which the engine never asks for.
        value &= 0x7;
        slot = &s.texCoordIndex;
        break;
    default: return;
    }
    if (*slot != value) {
        *slot = value;
        ++stageGeneration_;
    }
}

// Remembers only the kind of texture, not the texture, because only the sampler type and the
// coordinate swizzle depend on it. Changing one 2D texture for another therefore keeps the current
// program; changing to a cube texture or to none does not.
void ProgramCache::SetTexture(int sampler, const Texture* texture)
{
    if (sampler < 0 || sampler >= kMaxStages)
        return;
    const int kind = texture ? static_cast<int>(texture->kind) : FixedPixelKey::kNoTexture;
    if (textureKinds_[sampler] != kind) {
        textureKinds_[sampler] = kind;
        ++stageGeneration_;
    }
}

// Copies the sixteen floats, so the caller's matrix need not outlive the call. Unknown kinds and
// null matrices are ignored, and a matrix equal bit for bit to the stored one does not cause an
// upload.
void ProgramCache::SetTransform(int kind, const float* matrix)
{
    float* slot = kind == kTransformWorld ? world_ : kind == kTransformView ? view_
                                                   : kind == kTransformProjection ? projection_ : nullptr;
    if (!slot || !matrix || std::memcmp(slot, matrix, sizeof world_) == 0)
        return;
    std::memcpy(slot, matrix, sizeof world_);
    ++uniformGeneration_;
}

// Fills in the cache entry it is given. On success the entry's name is the shader; on failure the
// name stays 0 and the log says why. The entry remains in its map either way, so a text that
// failed is not compiled again at each draw.
const ProgramCache::Stage& ProgramCache::Compile(Stage& stage, ShaderStage kind, const std::string& text)
{
    const detail::GlFunctions& gl = gl_->functions;
    const GLuint shader = gl.CreateShader(kind == ShaderStage::kVertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    if (!shader) {
        stage.log = "no GL shader object could be made";
        return stage;
    }
    const GLchar* source = text.data();
    // The length goes along with the pointer, so GL does not look for a terminator.
    const GLint length = static_cast<GLint>(text.size());
    gl.ShaderSource(shader, 1, &source, &length);
    gl.CompileShader(shader);
    GLint compiled = GL_FALSE;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled == GL_TRUE) {
        stage.name = shader;
        return stage;
    }
    GLint size = 0;
    gl.GetShaderiv(shader, GL_INFO_LOG_LENGTH, &size);
    // A driver may report a length of 0 or a huge one; the buffer is kept between 1 byte and 65536
    // so that data() has room for a terminator.
    stage.log.assign(size_t(std::clamp(size, 1, 1 << 16)), '\0');
    GLsizei written = 0;
    gl.GetShaderInfoLog(shader, static_cast<GLsizei>(stage.log.size()), &written, stage.log.data());
    // GL's written count leaves out the terminator, so this trims both it and the unused end of
    // the buffer.
    stage.log.resize(size_t(std::clamp<GLsizei>(written, 0, GLsizei(stage.log.size()))));
    if (stage.log.empty())
        stage.log = "compile failed without a log";
    gl.DeleteShader(shader);
    return stage;
}

// A declaration takes precedence over the vertex format. False means the format cannot be drawn,
// and Use then stops before any stage is built.
bool ProgramCache::LayoutInputs(const Draw& draw, VertexInputs* out)
{
    if (draw.declaration) {
        *out = InputsOfElements(draw.declaration->elements);
        return true;
    }
    // Only the last format is remembered, which spares decoding it again when draws repeat it. The
    // second test makes sure a record that is not drawable is never reused.
    if (draw.vertexFormat != lastFormat_ || !lastFormatDrawable_) {
        std::vector<VertexElement> elements;
        lastFormat_ = draw.vertexFormat;
        lastFormatDrawable_ = VertexFormatElements(draw.vertexFormat, &elements);
        lastFormatInputs_ = InputsOfElements(elements);
    }
    *out = lastFormatInputs_;
    return lastFormatDrawable_;
}

// Finds or builds the vertex stage for a draw. A shader object is keyed by its record and the
// shading mode; without one, a fixed-function text is generated and keyed by the layout, the fog
// mode and the shading mode. A returned stage with name 0 is a failure with its log filled in.
const ProgramCache::Stage& ProgramCache::VertexStage(const Draw& draw, const VertexInputs& inputs)
{
    const bool flat = renderStates_[kRsShadeMode] == kShadeFlat;
    if (draw.vertexShader && !draw.vertexShader->text.empty()) {
        const auto key = std::make_pair(draw.vertexShader->stageRecord, flat);
        auto found = objectVertexStages_.find(key);
        if (found != objectVertexStages_.end())
            return found->second;
        // The entry is made before the work starts, so that every early return below leaves its
        // failure and log in the cache.
        Stage& stage = objectVertexStages_[key];
        std::string text;
        if (!VertexVariantText(draw.vertexShader->text, flat, &text, &stage.log))
            return stage;
        return Compile(stage, ShaderStage::kVertex, text);
    }

    FixedVertexKey key;
    key.locations = inputs.locations;
    key.pretransformed = inputs.pretransformed;
    // Table fog, when set, is the pixel stage's; the vertex mode counts only without it.
    if (renderStates_[kRsFogEnable] && renderStates_[kRsFogTableMode] == kFogNone && !inputs.pretransformed)
        key.fogVertexMode = renderStates_[kRsFogVertexMode];
    const auto full = std::make_pair(key, flat);
    auto found = fixedVertexStages_.find(full);
    if (found != fixedVertexStages_.end())
        return found->second;
    Stage& stage = fixedVertexStages_[full];
    const std::string source = FixedVertexSource(key);
    std::string built;
    std::string text;
    // Two steps: BuildShaderText adds the prelude and a main that calls the named function, then
    // the variant step renames that main and adds its own. The name given has to be the function
    // FixedVertexSource writes.
    if (!BuildShaderText(ShaderStage::kVertex, source.data(), source.size(), {}, "LayerFixedVertex", "vs_2_0", &built,
                         &stage.log) ||
        !VertexVariantText(built, flat, &text, &stage.log))
        return stage;
    return Compile(stage, ShaderStage::kVertex, text);
}

// Works as VertexStage does, but each key also carries the tail: alpha test, fog and flat shading.
// These are part of the text, so one pixel shader object may have several compiled variants.
const ProgramCache::Stage& ProgramCache::PixelStage(const Draw& draw)
{
    PixelTailKey tail;
    // A test that always passes is treated as no test, so it shares the variant built with alpha
    // testing off.
    if (renderStates_[kRsAlphaTestEnable] && renderStates_[kRsAlphaFunc] != kCmpAlways)
        tail.alphaFunc = renderStates_[kRsAlphaFunc];
    tail.fog = renderStates_[kRsFogEnable] != 0;
    // With fog off the mode is fixed at none, so changing the table mode then does not lead to a
    // second, identical variant.
    tail.fogMode = tail.fog ? renderStates_[kRsFogTableMode] : kFogNone;
    tail.flat = renderStates_[kRsShadeMode] == kShadeFlat;

    if (draw.pixelShader && !draw.pixelShader->text.empty()) {
        const auto key = std::make_pair(draw.pixelShader->stageRecord, tail);
        auto found = objectPixelStages_.find(key);
        if (found != objectPixelStages_.end())
            return found->second;
        Stage& stage = objectPixelStages_[key];
        std::string text;
        if (!PixelVariantText(draw.pixelShader->text, tail, &text, &stage.log))
            return stage;
        return Compile(stage, ShaderStage::kPixel, text);
    }

    // Only what the active stages read shapes the key, so that a texture bound to a
    // stage that ignores it compiles nothing new.
    FixedPixelKey key;
    // The first stage whose colour operation is disabled ends the chain, whatever follows it. With
    // stage 0 modulating, stage 1 disabled and stage 2 adding, the count is 1.
    for (int n = 0; n < kMaxStages && stages_[n].colorOp != kOpDisable; ++n) {
        // Works on a copy, so that clearing the coordinate index for the key does not change the
        // recorded state.
        FixedStage stage = stages_[n];
        if (StageUsesTexture(stage))
            key.textureKinds[n] = textureKinds_[n];
        else
            stage.texCoordIndex = 0;
        key.stages[n] = stage;
        key.stageCount = n + 1;
    }
    key.specular = renderStates_[kRsSpecularEnable] != 0;
    const auto full = std::make_pair(key, tail);
    auto found = fixedPixelStages_.find(full);
    if (found != fixedPixelStages_.end())
        return found->second;
    Stage& stage = fixedPixelStages_[full];
    const std::string source = FixedPixelSource(key);
    std::string built;
    std::string text;
    if (!BuildShaderText(ShaderStage::kPixel, source.data(), source.size(), {}, "LayerFixedPixel", "ps_2_0", &built,
                         &stage.log) ||
        !PixelVariantText(built, tail, &text, &stage.log))
        return stage;
    return Compile(stage, ShaderStage::kPixel, text);
}

// Finds or links the program for two compiled shaders. Failed links are kept as well, with name 0,
// so a pair that does not link is tried once only.
ProgramCache::Program& ProgramCache::Link(uint32_t vertex, uint32_t pixel)
{
    // Each program is allocated on its own, so its address stays the same as the map grows; last_
    // keeps such a pointer between draws.
    std::unique_ptr<Program>& slot = programs_[std::make_pair(vertex, pixel)];
    if (slot)
        return *slot;
    slot = std::make_unique<Program>();
    Program& program = *slot;
    const detail::GlFunctions& gl = gl_->functions;
    GLint current = 0;
    gl.GetIntegerv(GL_CURRENT_PROGRAM, &current);
    const GLuint name = detail::LinkRegisterProgram(gl, vertex, pixel, GLuint(current), &program.log);
    if (!name) {
        if (program.log.empty())
            program.log = "link failed without a log";
        return program;
    }
    program.name = name;
    // GL answers -1 for a uniform the program does not have or has optimised away. SetUniforms
    // skips those, so one list of names serves object and fixed-function stages alike.
    program.clip = gl.GetUniformLocation(name, "layerClip");
    program.worldView = gl.GetUniformLocation(name, "layerWorldView");
    program.projection = gl.GetUniformLocation(name, "layerProjection");
    program.screen = gl.GetUniformLocation(name, "layerScreen");
    program.depth = gl.GetUniformLocation(name, "layerDepth");
    program.fogValues = gl.GetUniformLocation(name, "layerFogValues");
    program.fogColor = gl.GetUniformLocation(name, "layerFogColor");
    program.alphaRef = gl.GetUniformLocation(name, "layerAlphaRef");
    program.textureFactor = gl.GetUniformLocation(name, "layerTextureFactor");
    return program;
}

// Brings the program's uniforms up to date, in two groups: those that follow the draw's viewport
// and target, compared by value, and those that follow recorded states, compared by counter. The
// program has to be in use already, since the GL calls write to the current one.
void ProgramCache::SetUniforms(Program& program, const Draw& draw)
{
    const detail::GlFunctions& gl = gl_->functions;
    const Viewport& viewport = draw.viewport;
    // A viewport without a size falls back to the target's, and that to 1, so the divisions below
    // and in the shader never meet a zero.
    const float width = float(viewport.width > 0 ? viewport.width : std::max(draw.targetWidth, 1));
    const float height = float(viewport.height > 0 ? viewport.height : std::max(draw.targetHeight, 1));
    // One pixel spans 2 / width in clip space, so the shift of 0.484375 pixels is 0.96875 / width,
    // about 0.0015 at a width of 640. It is negative in y because clip space points up while pixel
    // rows run down. The later groups of four give the shader the viewport's origin, size and
    // depth range.
    const float drawValues[12] = {2.0f * kPixelCentreShift / width,
                                  -2.0f * kPixelCentreShift / height,
                                  draw.flipY ? -1.0f : 1.0f,
                                  0.0f,
                                  float(viewport.x),
                                  float(viewport.y),
                                  width,
                                  height,
                                  viewport.minZ,
                                  viewport.maxZ,
                                  0.0f,
                                  0.0f};
    const bool drawChanged = std::memcmp(drawValues, program.drawValues, sizeof drawValues) != 0;
    if (program.generation == uniformGeneration_ && !drawChanged)
        return;
    // The second test covers the program's first use, when its record is still zeros that were
    // never uploaded.
    if (drawChanged || program.generation == 0) {
        std::memcpy(program.drawValues, drawValues, sizeof drawValues);
        if (program.clip >= 0)
            gl.Uniform4fv(program.clip, 1, &drawValues[0]);
        if (program.screen >= 0)
            gl.Uniform4fv(program.screen, 1, &drawValues[4]);
        if (program.depth >= 0)
            gl.Uniform4fv(program.depth, 1, &drawValues[8]);
    }
    // The counter may have advanced many times while other programs were in use; one comparison
    // catches all of it, and every state value is uploaded again from the current records.
    if (program.generation != uniformGeneration_) {
        program.generation = uniformGeneration_;
        if (program.worldView >= 0) {
            float worldView[16];
            // Points are row vectors in the engine, multiplied as p * world * view, so world has
            // to be the left factor.
            Multiply(world_, view_, worldView);
            // The engine's rows are GL's columns: the matrix goes up as it is, and the
            // stage carries a point as a column, M * p.
            gl.UniformMatrix4fv(program.worldView, 1, GL_FALSE, worldView);
        }
        if (program.projection >= 0)
            gl.UniformMatrix4fv(program.projection, 1, GL_FALSE, projection_);
        if (program.fogValues >= 0) {
            const float fog[4] = {FloatOfBits(renderStates_[kRsFogStart]), FloatOfBits(renderStates_[kRsFogEnd]),
                                  FloatOfBits(renderStates_[kRsFogDensity]), 0.0f};
            gl.Uniform4fv(program.fogValues, 1, fog);
        }
        if (program.fogColor >= 0) {
            float colour[4];
            ColourOfArgb(renderStates_[kRsFogColor], colour);
            gl.Uniform4fv(program.fogColor, 1, colour);
        }
        // Sent in 0..255, not 0..1, because the alpha test in the pixel text scales alpha to the
        // same range. Bits above the low byte are dropped.
        if (program.alphaRef >= 0)
            gl.Uniform1f(program.alphaRef, float(renderStates_[kRsAlphaRef] & 0xFF));
        if (program.textureFactor >= 0) {
            float factor[4];
            ColourOfArgb(renderStates_[kRsTextureFactor], factor);
            gl.Uniform4fv(program.textureFactor, 1, factor);
        }
    }
}

// The entry point for a draw: settles the inputs, finds or builds both stages and their program,
// makes it current and updates its uniforms. Returns the GL program name, or 0 with the reason in
// the log; the log is left alone on success. A failure leaves the program that was current in
// place.
uint32_t ProgramCache::Use(const Draw& draw, std::string* log)
{
    if (!gl_->ready) {
        SetProgramLog(log, "the GL functions of the program cache are missing");
        return 0;
    }
    const bool vertexObject = draw.vertexShader && !draw.vertexShader->text.empty();
    const bool pixelObject = draw.pixelShader && !draw.pixelShader->text.empty();
    VertexInputs inputs;
    // Inputs matter only to the fixed vertex stage. With a vertex object they stay at their
    // defaults, so a change of layout does not disturb the comparison below.
    if (!vertexObject && !LayoutInputs(draw, &inputs)) {
        SetProgramLog(log, "vertex stage: the vertex format " + std::to_string(draw.vertexFormat) +
                        " has no position the layer draws");
        return 0;
    }
    const uint32_t vertexRecord = vertexObject ? draw.vertexShader->stageRecord : 0;
    const uint32_t pixelRecord = pixelObject ? draw.pixelShader->stageRecord : 0;
    Program* program = nullptr;
    // The quick path: with the same stage counter, records and inputs as at the last success, the
    // same program must result, so no map is searched. The inputs take part because a new layout
    // changes the fixed vertex text without advancing the counter.
    if (last_.program && last_.stageGeneration == stageGeneration_ && last_.vertexRecord == vertexRecord &&
        last_.pixelRecord == pixelRecord && last_.inputs.locations == inputs.locations &&
        last_.inputs.pretransformed == inputs.pretransformed) {
        program = last_.program;
    } else {
        const Stage& vertex = VertexStage(draw, inputs);
        if (!vertex.name) {
            SetProgramLog(log, "vertex stage: " + vertex.log);
            return 0;
        }
        const Stage& pixel = PixelStage(draw);
        if (!pixel.name) {
            SetProgramLog(log, "pixel stage: " + pixel.log);
            return 0;
        }
        program = &Link(vertex.name, pixel.name);
        if (!program->name) {
            SetProgramLog(log, "link: " + program->log);
            return 0;
        }
        // Recorded only after everything succeeded. A failed draw goes the long way each time but
        // finds its failure in the caches rather than compiling again.
        last_ = {stageGeneration_, vertexRecord, pixelRecord, inputs, program};
    }
    // Called on the quick path too, because other code may have made another program current since
    // the last draw, and SetUniforms needs this one.
    gl_->functions.UseProgram(program->name);
    SetUniforms(*program, draw);
    return program->name;
}

// Counts only entries that own a GL object. Failed compiles and links stay in the maps with name 0
// and are left out.
ProgramCache::Counts ProgramCache::GetCounts() const
{
    Counts counts;
    auto count = [](const auto& stages) {
        return static_cast<int>(
            std::count_if(stages.begin(), stages.end(), [](const auto& entry) { return entry.second.name != 0; }));
    };
    counts.vertexStages = count(objectVertexStages_) + count(fixedVertexStages_);
    counts.pixelStages = count(objectPixelStages_) + count(fixedPixelStages_);
    for (const auto& [names, program] : programs_)
        counts.programs += program->name ? 1 : 0;
    return counts;
}

} // namespace plat::gfx
