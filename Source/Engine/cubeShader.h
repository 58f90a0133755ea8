#pragma once
// The device's shader objects. A cubeShader bundles, for one shader level, up to eight
// passes; each pass pairs a vertex shader object and a pixel shader object from the
// device's shader library. Materials name one shader per level and the device picks one
// for each material binding. The objects are the same on every device; what a display
// back end adds are its compiled programs, which the null device never has.
#include <cstdint>
#include <vector>

#include "Framework/PtrList.h"

namespace plat::gfx {
class PixelShader;
class VertexShader;
} // namespace plat::gfx

namespace tarn {

class cubeMaterial;
class cubeSamplerStateCache;
class cubeVertexDeclaration;
class cubeScene;
class cubeView;
struct cubeVertexGroup;

// One attribute record of the engine object header; only constructed here.
struct cubeObjectAttribute {
    char text[16] = {};
    int32_t values[2] = {};
};

// The defines a shader description hands to the compiler: count pairs of a name and a
// value, each at most 31 characters.
struct cubeShaderDefines {
    static constexpr int kMaxDefines = 32;
    static constexpr int kTextSize = 32; // with terminator
    int32_t count = 0;
    char names[kMaxDefines][kTextSize] = {};
    char values[kMaxDefines][kTextSize] = {};
};

// The header every shader-library object starts with.
class cubeShaderObject {
public:
    static constexpr int kNameSize = 64; // with terminator
    static constexpr int32_t kShaderLibraryType = 3;

    cubeShaderObject();
    // Both keep at most 63 characters.
    void SetName(const char* text);
    void SetDescription(const char* text);
    const char* GetName() const { return name; }
    const char* GetDescription() const { return description; }

    uint32_t flags = 0;
    uint32_t word = 0;
    cubeObjectAttribute attributes[8];
    int32_t type = kShaderLibraryType;
    char name[kNameSize] = {};
    char description[kNameSize] = {};
};

class cubeVertexShader : public cubeShaderObject {
public:
    cubeVertexShader() = default;
    ~cubeVertexShader();
    cubeVertexShader(const cubeVertexShader&) = delete;
    cubeVertexShader& operator=(const cubeVertexShader&) = delete;

    // Stores the texts, layout and format, and makes the layer's program from the compiled
    // code (a plat::gfx::ShaderCode with one reference, which this call always releases).
    // Without a layout or without a display device the object is fixed-function and draws
    // with its format; 0. -1 with "Error creating vertex declaration for shader %s" when the
    // layout has no device object, or "Error creating vertex shader %s".
    int Create(const char* description, const char* name, cubeVertexDeclaration* elements, void* code, uint32_t fvf);
    // Lets go of the layer objects; the object is fixed-function again.
    void ReleaseDeviceObjects();

    int32_t kind = 0;
    uint32_t constantFlags = 0;
    cubeVertexDeclaration* elements = nullptr;
    int32_t stride = 0;
    // Made from compiled code: a program, not the fixed-function pipeline. The code itself
    // is gone once the program exists.
    bool programmable = false;
    void* declaration = nullptr; // the layout's layer object (the device owns it)
    plat::gfx::VertexShader* shader = nullptr; // one reference
    uint32_t fvf = 0;
    // USERDEFINED programs write their own registers: (object, view, binding) -> result.
    int (*callback)(cubeVertexShader* shader, cubeView* view, cubeVertexGroup* binding) = nullptr;

    // ---- Constants ----
    // Writes the registers the constant-set flags name for one draw of the binding (a
    // vertex group: its material, its geometry's world matrix and selected lights) seen
    // from the view; 1, or the callback's result for USERDEFINED. Nothing is written
    // without a display device.
    int ApplyConstants(cubeView* view, cubeVertexGroup* binding);
};

class cubePixelShader : public cubeShaderObject {
public:
    static constexpr int kMaxSamplers = 8;

    cubePixelShader() = default;
    ~cubePixelShader();
    cubePixelShader(const cubePixelShader&) = delete;
    cubePixelShader& operator=(const cubePixelShader&) = delete;

    // Stores the texts and makes the layer's program from the compiled code (a
    // plat::gfx::ShaderCode with one reference, which this call always releases). Without
    // code, or without a display device, the object is a fixed-function stage description;
    // 0, or -1 when the layer refuses the code.
    int Create(const char* description, const char* name, void* code);
    // Lets go of the layer object; the object is fixed-function again.
    void ReleaseDeviceObjects();
    // 1..8 samplers, owned; -1 with "Invalid sampler count for pixel shader %s" otherwise.
    int CreateSamplers(int count);
    void DestroySamplers();
    // Sampler n, or null past the count.
    cubeSamplerStateCache* GetSampler(int n) const;

    int32_t kind = 0;
    int32_t samplerCount = 0;
    cubeSamplerStateCache* samplers[kMaxSamplers] = {};
    // Made from compiled code (see cubeVertexShader::programmable).
    bool programmable = false;
    plat::gfx::PixelShader* shader = nullptr; // one reference
    int32_t lerpStage = 0;
    uint32_t constantFlags = 0;

    // ---- Constants ----
    // The lerp stage's blend amount (CUBEMAPBLEND) and the projected-shadow colour
    // (SHADOWPROJECT) for one draw of the binding; a fixed-function object takes the lerp
    // stage's colour word as the texture factor instead. 1.
    int ApplyConstants(cubeView* view, cubeVertexGroup* binding);
};

// The device's vertex and pixel shader objects, found by exact (case-sensitive) name.
class cubeShaderLibrary : public cubeShaderObject {
public:
    cubeShaderLibrary() = default;
    ~cubeShaderLibrary() { Clear(); }
    cubeShaderLibrary(const cubeShaderLibrary&) = delete;
    cubeShaderLibrary& operator=(const cubeShaderLibrary&) = delete;

    // Appends (owned); 0.
    int AddVertexShader(cubeVertexShader* shader);
    // Appends (owned) and makes count samplers, each initialised in its cache only:
    // index i, linear-mip flag 1, no texture, mip filter 0, wrap on every axis, LOD bias
    // 100. -1 when the samplers cannot be made (the shader stays listed).
    int AddPixelShader(cubePixelShader* shader, int count);
    cubeVertexShader* FindVertexShader(const char* name);
    cubePixelShader* FindPixelShader(const char* name);
    // Destroys every object.
    void Clear();

    int GetVertexShaderCount() const { return vertexShaders.GetCount(); }
    int GetPixelShaderCount() const { return pixelShaders.GetCount(); }

    PtrList<cubeVertexShader> vertexShaders;
    PtrList<cubePixelShader> pixelShaders;
};

// One row of the reflection shaders, searched in table order for a material whose name
// contains "RREFLECT": the shader, its two library objects, how many textures it reads
// and the material stage count it serves.
struct cubeReflectionShaderRow {
    const char* shader;
    const char* vertexShader;
    const char* pixelShader;
    int textures;
    int stageCount;
};
constexpr int kReflectionShaderRows = 4;
extern const cubeReflectionShaderRow kReflectionShaderTable[kReflectionShaderRows];

// Whether the scene has the lights the passes after pass 0 and the light registers add:
// omni or spot lights. Every scene has its directional light, which pass 0 already
// lights with, so that one does not count. False without a scene.
bool SceneHasShaderLights(cubeScene* scene);

// The shader name an old four-character id (compared without regard to case) stands for;
// any other name is given back as it is.
const char* TranslateOldShaderId(const char* name);

class cubeShader : public cubeShaderObject {
public:
    static constexpr int kMaxPasses = 8;
    static constexpr int kDrawRows = 7;

    cubeShader() = default;
    ~cubeShader();
    cubeShader(const cubeShader&) = delete;
    cubeShader& operator=(const cubeShader&) = delete;

    // Keeps a copy; null stores none.
    void SetLongDescription(const char* text);
    const char* GetLongDescription() const { return longDescription; }

    // Null for pass > 7 or a type other than 0, 1, 2; else the pass's vertex shader (the
    // same object for all three types).
    cubeVertexShader* GetPassVertexShader(int type, int pass) const;
    // Null for pass > 7 or past the pass count.
    cubePixelShader* GetPassPixelShader(int pass) const;
    int GetPassCount() const { return passCount; }

    char* longDescription = nullptr;
    int32_t kind = 0; // 0 screen space, 1 level 0, 2 level 1, 3 level 2
    int32_t passCount = 0;
    int32_t index = 0;
    PtrList<cubeVertexShader> vertexPasses; // not owned
    PtrList<cubePixelShader> pixelPasses;   // not owned
    char downgradeName[kNameSize] = {};
    char upgradeName[kNameSize] = {};
    int32_t isPublic = 1;

    // ---- Draw rows ----
    // Appends to the shader's materials of the row (0..6). The array starts at 32 and
    // doubles when full, so a frame's queueing reallocates rarely.
    void QueueMaterial(int row, cubeMaterial* material);
    // The passes a frame draws: every pass when the scene has an omni or spot light, else
    // pass 0 only (the later passes add those lights).
    void GetPassRange(cubeScene* scene, int* count, int* last) const;

    std::vector<cubeMaterial*> rowMaterials[kDrawRows];
    // The shader's entry in each device row, as an index: the row's entry array moves
    // when it grows, so a pointer into it would dangle. -1 while the shader is not in the row.
    int32_t rowEntries[kDrawRows] = {-1, -1, -1, -1, -1, -1, -1};
};

} // namespace tarn
