#pragma once
// The programs a GL draw runs. The engine draws as Direct3D 9 does: with a vertex stage
// that is either a vertex object's code or the fixed-function transform, a pixel stage
// that is either a pixel object's code or the fixed-function texture stages, and around
// them the fixed-function alpha test, fog and flat shading. GL draws with one linked
// program, so the layer writes the GLSL for the fixed-function parts itself:
//   - a generated vertex stage carries the layout's position through the world, view and
//     projection matrices (or, for pre-transformed vertices, from pixels of the render
//     target) and hands on the colours, coordinates and fog factor;
//   - a generated pixel stage combines the active texture stages' colour and alpha
//     operations, then adds the specular colour;
//   - every pixel stage, generated or the object's own, ends with the alpha test and fog
//     of the draw, and both stages of a flat-shaded draw take their colours flat.
// Both kinds speak the shader system's conventions (the prelude's oD0, oD1, oT0..oT7,
// oFog and oC0), so a vertex object's code pairs with a generated pixel stage.
//
// A ProgramCache belongs to one GL device. The device forwards the states it is given
// (render states, texture-stage states, the kinds of bound textures, transforms), and at
// each draw asks Use for the program of its bindings: the cache finds or builds the
// stages and the program for that combination, binds it and sets the uniforms its stages
// read. The GL context must be current for every call, the destructor's included.
//
// What the programs leave to the device: the GL viewport and depth range are the draw's
// viewport (pre-transformed positions are carried back through them); flat colours come
// from the first vertex (GL_FIRST_VERTEX_CONVENTION); the register blocks sit at uniform
// buffer binding points 0 (vertex) and 1 (pixel); stage N samples texture unit N. Every
// vertex stage's main moves the picture onto Direct3D 9's pixel centres and, for a target
// stored top row first, turns it upside down, which reverses the winding GL sees.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Platform/Graphics/GraphicsApi.h"
#include "Platform/Graphics/GraphicsStates.h"

namespace plat::gfx {

// ---- Vertex layouts ----
// Flexible-vertex-format bits the layer understands.
constexpr uint32_t kFvfXyz = 0x002;
constexpr uint32_t kFvfXyzRhw = 0x004;
constexpr uint32_t kFvfXyzw = 0x4002;
constexpr uint32_t kFvfPositionMask = 0x400E;
constexpr uint32_t kFvfNormal = 0x010;
constexpr uint32_t kFvfPointSize = 0x020;
constexpr uint32_t kFvfDiffuse = 0x040;
constexpr uint32_t kFvfSpecular = 0x080;
constexpr uint32_t kFvfTexCountMask = 0xF00;
constexpr int kFvfTexCountShift = 8;

// The elements of a flexible vertex format, in memory order on stream 0, as a
// declaration would give them (a pre-transformed position as usage kDeclUsagePositionT);
// false for a code with a position kind or bit the layer does not handle. The stride is
// the sum of the element sizes.
bool VertexFormatElements(uint32_t vertexFormat, std::vector<VertexElement>* out);

// The vertex inputs a layout fills, as a bit per attribute location (AttributeLocation's
// numbering; a pre-transformed position fills location 0), and whether its positions are
// pre-transformed.
struct VertexInputs {
    uint32_t locations = 0;
    bool pretransformed = false;
};
VertexInputs InputsOfElements(const std::vector<VertexElement>& elements);

// ---- The state that shapes generated stages ----
// One texture stage as the texture-stage states set it. Arguments may carry the
// complement (0x10) and alpha-replicate (0x20) modifiers.
struct FixedStage {
    uint32_t colorOp = kOpDisable;
    uint32_t colorArg1 = kArgTexture;
    uint32_t colorArg2 = kArgCurrent;
    uint32_t alphaOp = kOpDisable;
    uint32_t alphaArg1 = kArgTexture;
    uint32_t alphaArg2 = kArgCurrent;
    uint32_t texCoordIndex = 0;
};

// What a generated vertex stage depends on.
struct FixedVertexKey {
    uint32_t locations = 0; // VertexInputs::locations
    bool pretransformed = false;
    uint32_t fogVertexMode = kFogNone; // kFogNone, kFogExp, kFogExp2, kFogLinear
    auto Tie() const { return std::tie(locations, pretransformed, fogVertexMode); }
    bool operator<(const FixedVertexKey& other) const { return Tie() < other.Tie(); }
};

// What a generated pixel stage depends on: the stages up to the first whose colour
// operation is kOpDisable, and the kind of texture each of those samples (null for none).
struct FixedPixelKey {
    static constexpr int kNoTexture = -1;
    int stageCount = 0;
    FixedStage stages[kMaxStages];
    int textureKinds[kMaxStages] = {kNoTexture, kNoTexture, kNoTexture, kNoTexture,
                                    kNoTexture, kNoTexture, kNoTexture, kNoTexture}; // TextureKind or kNoTexture
    bool specular = false;
    bool operator<(const FixedPixelKey& other) const;
};

// What follows every pixel stage: the alpha test, fog and flat shading of the draw.
struct PixelTailKey {
    uint32_t alphaFunc = 0;  // a comparison when the alpha test is on, else 0
    uint32_t fogMode = 0;    // 0 off; else kFogExp/kFogExp2/kFogLinear computed per pixel
                             // (table fog), or kFogNone with fog on: the vertex stage's factor
    bool fog = false;
    bool flat = false;
    auto Tie() const { return std::tie(alphaFunc, fogMode, fog, flat); }
    bool operator<(const PixelTailKey& other) const { return Tie() < other.Tie(); }
};

// ---- The texts ----
// The function bodies of the generated stages, as a stage's own source would be written
// (entry points LayerFixedVertex and LayerFixedPixel); the layer puts the prelude and main
// around them as for any stage.
std::string FixedVertexSource(const FixedVertexKey& key);
std::string FixedPixelSource(const FixedPixelKey& key);
// A stage's whole compiler text (see BuildShaderText) turned into the text the cache
// compiles: the vertex stage's main also moves the position to Direct3D's pixel centres
// and the draw's orientation, the pixel stage's main ends with the tail's alpha test and
// fog, and with flat set the colours are taken flat. False with the reason in *log for a
// text the layer did not build.
bool VertexVariantText(const std::string& stageText, bool flat, std::string* out, std::string* log);
bool PixelVariantText(const std::string& stageText, const PixelTailKey& tail, std::string* out, std::string* log);

// ---- The cache ----
class ProgramCache {
public:
    // Looks a GL function up by name (eglGetProcAddress, SDL_GL_GetProcAddress).
    using ProcLoader = void* (*)(const char* name);
    explicit ProgramCache(ProcLoader load);
    ~ProgramCache();
    ProgramCache(const ProgramCache&) = delete;
    ProgramCache& operator=(const ProgramCache&) = delete;
    // False when a GL function the cache needs could not be found.
    bool Ready() const;

    // ---- States, forwarded by the device as it is given them ----
    // Render states (kRs...): alpha test, fog, shading, specular, texture factor and the
    // fog values; others are ignored.
    void SetRenderState(int state, uint32_t value);
    // Texture-stage states (kStage...) of stages 0 to kMaxStages - 1; others are ignored.
    void SetTextureStageState(int stage, int state, uint32_t value);
    // The texture bound to a sampler (null: none); its kind decides how a generated stage
    // samples it.
    void SetTexture(int sampler, const Texture* texture);
    // kTransformWorld, kTransformView or kTransformProjection (16 floats, row-vector
    // matrices as the engine writes them).
    void SetTransform(int kind, const float* matrix);

    // ---- Draws ----
    struct Draw {
        // The bound objects: a vertex or pixel object without text stands for none.
        const VertexShader* vertexShader = nullptr;
        const PixelShader* pixelShader = nullptr;
        // The layout: the declaration when one is bound, else the flexible vertex format.
        const VertexDeclaration* declaration = nullptr;
        uint32_t vertexFormat = 0;
        // The viewport of the draw and the size of the render target.
        Viewport viewport;
        int32_t targetWidth = 0;
        int32_t targetHeight = 0;
        // True for a render target stored top row first (the top row in GL's row 0): the
        // program then turns the picture upside down. False for one in GL's own order, top
        // row last.
        bool flipY = false;
    };
    // Binds the draw's program (glUseProgram) with its uniforms set, and returns its GL
    // name; 0 with the compiler's or linker's log in *log (may be null) when it cannot be
    // built. A combination that failed once fails again at once.
    uint32_t Use(const Draw& draw, std::string* log);

    // What the cache holds (tests): stages compiled and programs linked.
    struct Counts {
        int vertexStages = 0;
        int pixelStages = 0;
        int programs = 0;
    };
    Counts GetCounts() const;

private:
    struct Gl;
    struct Program;
    // A compiled stage, or the log of its failed compile (name 0).
    struct Stage {
        uint32_t name = 0;
        std::string log;
    };
    const Stage& VertexStage(const Draw& draw, const VertexInputs& inputs);
    const Stage& PixelStage(const Draw& draw);
    bool LayoutInputs(const Draw& draw, VertexInputs* out);
    const Stage& Compile(Stage& stage, ShaderStage kind, const std::string& text);
    Program& Link(uint32_t vertex, uint32_t pixel);
    void SetUniforms(Program& program, const Draw& draw);

    std::unique_ptr<Gl> gl_;
    // The fixed-function states as forwarded, from Direct3D's defaults.
    uint32_t renderStates_[kRenderStateSlots] = {};
    FixedStage stages_[kMaxStages];
    int textureKinds_[kMaxStages] = {FixedPixelKey::kNoTexture, FixedPixelKey::kNoTexture, FixedPixelKey::kNoTexture,
                                     FixedPixelKey::kNoTexture, FixedPixelKey::kNoTexture, FixedPixelKey::kNoTexture,
                                     FixedPixelKey::kNoTexture, FixedPixelKey::kNoTexture};
    float world_[16] = {};
    float view_[16] = {};
    float projection_[16] = {};
    // Bumped whenever a uniform's source changes; a program whose uniforms were set at an
    // older count sets them again.
    uint64_t uniformGeneration_ = 1;
    // Bumped whenever a state that chooses stages changes, so that a draw like the one
    // before finds its program without building a key.
    uint64_t stageGeneration_ = 1;
    struct LastDraw {
        uint64_t stageGeneration = 0;
        uint32_t vertexRecord = 0;
        uint32_t pixelRecord = 0;
        VertexInputs inputs;
        Program* program = nullptr;
    } last_;
    uint32_t lastFormat_ = 0;
    VertexInputs lastFormatInputs_;
    bool lastFormatDrawable_ = false;

    // Stages by what they were made from: an object's code by its stage record, a
    // generated stage by its key; each with the variant it was compiled for.
    std::map<std::pair<uint32_t, bool>, Stage> objectVertexStages_;            // (stage record, flat)
    std::map<std::pair<FixedVertexKey, bool>, Stage> fixedVertexStages_;       // (key, flat)
    std::map<std::pair<uint32_t, PixelTailKey>, Stage> objectPixelStages_;     // (stage record, tail)
    std::map<std::pair<FixedPixelKey, PixelTailKey>, Stage> fixedPixelStages_; // (key, tail)
    std::map<std::pair<uint32_t, uint32_t>, std::unique_ptr<Program>> programs_; // by GL stage names
};

} // namespace plat::gfx
