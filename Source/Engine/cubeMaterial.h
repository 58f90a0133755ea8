#pragma once
// Materials: how a vertex group is drawn. A material holds four lighting colours, a
// blend, a specular power, up to three shader levels (each naming a device shader and a
// range of texture stages) and a table of texture stages. Materials are read from the
// material library that closes every mesh file and shared by name in one global library,
// so that a material used by many meshes exists once.
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Engine/cubeStageStateCache.h"
#include "Framework/PtrList.h"
#include "Framework/SmartString.h"

namespace tarn {

class cubeFileData;
class cubeInstance;
class cubeLight;
class cubeReflectionMapper;
class cubeScene;
class cubeTexture;
class cubeVideo;
struct cubeVertexGroup;
// The game's surface behaviour; the engine only carries a pointer to it.
class TerrainMaterial;

// One lighting colour of a material: red, green, blue, alpha and an intensity.
struct cubeMaterialColor {
    float red = 1.0f;
    float green = 1.0f;
    float blue = 1.0f;
    float alpha = 1.0f;
    float intensity = 1.0f;
};

// Material flag bits.
constexpr uint32_t kMaterialInLibrary = 0x1;
constexpr uint32_t kMaterialTexturesUnloaded = 0x2;
constexpr uint32_t kMaterialBlending = 0x20;
constexpr uint32_t kMaterialUnique = 0x200;
constexpr uint32_t kMaterialShadowMap = 0x2000;
constexpr uint32_t kMaterialStageFlag200 = 0x4000;
// A blended particle system of such a material is drawn from the scene's second blended
// list.
constexpr uint32_t kMaterialSecondBlendList = 0x20000;
constexpr uint32_t kMaterialNewFlags = 0x48900002;

// Stage flag bits.
constexpr uint32_t kStageFullSize = 0x1;
constexpr uint32_t kStageRenderTarget = 0x2;
constexpr uint32_t kStageMipCount = 0x4;
constexpr uint32_t kStageMipChain = 0x8;
constexpr uint32_t kStageMipFilter1 = 0x10;
constexpr uint32_t kStageMipFilter2 = 0x20;
constexpr uint32_t kStageColourKeyAlpha = 0x80;
constexpr uint32_t kStageUnique = 0x100;
constexpr uint32_t kStageFlag200 = 0x200;
constexpr uint32_t kStageReflectionMap = 0x4000;
constexpr uint32_t kStageNoCompress = 0x8000;
constexpr uint32_t kStageFrameDue = 0x10000;
constexpr uint32_t kStageVideo = 0x40000;

// Stage kinds.
constexpr int kStageKindTexture = 1;
constexpr int kStageKindSpecularRamp = 9;
constexpr int kStageKindReflection = 11;
constexpr int kStageKindBoundReflection = 13;
constexpr int kStageKindCubeNormalizer = 14;
constexpr int kStageKindNone = 99;

// Vertex-group flags of the texture animation.
constexpr uint32_t kGroupAnimationStopped = 0x100000;
constexpr uint32_t kGroupAnimationPaused = 0x200000;

// Animation types.
constexpr int kAnimationLoop = 1;
constexpr int kAnimationOnceHold = 2;
constexpr int kAnimationPingPong = 3;
constexpr int kAnimationOnceHide = 4;
constexpr int kAnimationManual = 6;
constexpr int kAnimationVideo = 7;

class cubeMaterialStage {
public:
    static constexpr int kMaxFrames = 1000;

    cubeMaterialStage();
    ~cubeMaterialStage();
    cubeMaterialStage(const cubeMaterialStage&) = delete;
    cubeMaterialStage& operator=(const cubeMaterialStage&) = delete;

    // Copies every field from source, the frame list as a copy of its own; the texture
    // and video pointers are copied without references.
    void Assign(const cubeMaterialStage& source);
    // A non-null name replaces the texture name; flags are ORed in. 0.
    int SetTexture(const char* name, uint32_t addFlags);
    // Mode 8: flag 8 (a count below 1 is the full chain, -1); mode 4: flag 4; any other
    // mode clears both and the count becomes 1.
    void SetMipMode(int mode, int count);
    // Gives the stage its texture (generated, shared or loaded); 0 or -1.
    int LoadTexture(const char* materialName, const char* uniqueCode, float specularPower, int report);
    // Drops the stage's reference; the texture becomes null. Unless keepFrameList the
    // frame list is freed.
    void ReleaseTexture(bool keepFrameList);
    // Releases this stage's texture and frame list, copies the source and takes a
    // reference to its texture and video.
    void CopyTextures(const cubeMaterialStage& source);
    // The record of frame n of the stage's row (a video stage's picture), or null.
    cubeTexture* GetFrameTexture(int frame);
    // 0 -> 191, 1 -> 127, 2 -> 63, 3 -> 1; other levels leave the reference.
    void SetAlphaReferenceLevel(int level);
    // Chooses the cache's colour and alpha presets from kind and blend mode without
    // sending them, then lets the cache send when the stage is drawn.
    void ApplyBlendPresets();
    // One due step of a group's animation frame d by the animation type; true when the
    // group's instance is to be hidden (the end of a once-then-hide run).
    bool StepFrame(int32_t& frame) const;
    // The row record shown for a group's animation frame: entry |frame| of the frame list,
    // the first record when the entry or its frame is out of range.
    cubeTexture* GetAnimatedTexture(int32_t groupFrame) const;
    int FrameListLength() const { return static_cast<int>(frameList.size()); }

    uint32_t flags = 0;
    int32_t frameCount = 1;
    int32_t mipLevels = 1;
    KovUtility::SmartString textureName;
    std::vector<int32_t> frameList;
    int32_t animationType = 0;
    float framePeriod = 0.0f;
    float frameTimer = 0.0f;
    int32_t kind = kStageKindTexture;
    int32_t blendMode = 1;
    float factor = 100.0f;
    int32_t grey = -1;
    int32_t fileValues[4] = {};
    uint8_t filterSwitches[2] = {1, 0};
    int32_t fileValue = 0;
    int32_t mipFilter = 0;
    int32_t address[3] = {};
    // Added to the device's global level-of-detail bias when the stage is bound.
    float lodBias = 0.0f;
    int32_t textureMatrixFlag = 1;
    float textureMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    cubeTexture* texture = nullptr;
    cubeVideo* video = nullptr;
    cubeStageStateCache stateCache;
};

// One parameter record of a shader level: a 16-character text and two values.
struct cubeMaterialParam {
    char text[16] = {};
    int32_t values[2] = {};
};

struct cubeMaterialLevel {
    static constexpr int kShaderNameSize = 64;

    int32_t firstStage = 0;
    int32_t stageCount = 0;
    char shaderName[kShaderNameSize] = {};
    cubeMaterialParam params[8];
    uint32_t renderFlags = 0;
};

// The per-frame results of the lighting functions.
struct cubeMaterialLit {
    static constexpr int kConstantCount = 16;
    float ambient[4] = {};
    float diffuse[4] = {};
    // The direction towards the light: its world direction negated, then a spare 0.
    float lightDirection[4] = {};
    float specular[3] = {};
    float specularPower = 0.0f;
};

class cubeMaterial {
public:
    static constexpr int kMaxStages = 16;
    static constexpr int kNameSize = 64;           // the name field of a library record
    static constexpr int kReflectionNameSize = 32;
    static constexpr int kUniqueCodeSize = 4;

    // Flag bits read by the colour products: the colour is scaled by the light's kind-2
    // intensity.
    static constexpr uint32_t kAmbientByDiffuseIntensity = 0x200000;   // M1 x I2
    static constexpr uint32_t kDiffuseByDiffuseIntensity = 0x1000000;  // M2 x I2 once more
    static constexpr uint32_t kSpecularByDiffuseIntensity = 0x8000000; // M3 x I2
    static constexpr uint32_t kEmissiveByDiffuseIntensity = 0x40000000; // M4 x I2

    cubeMaterial();
    // Copies what a private copy needs (colours, blend, levels, name, code, stages
    // sharing their textures); not the file-name set, user values, conflict marker or
    // the bound reflection map.
    cubeMaterial(const cubeMaterial& other);
    cubeMaterial& operator=(const cubeMaterial&) = delete;
    ~cubeMaterial();

    // The colour of a kind (1 ambient, 2 diffuse, 3 specular, 4 emissive); kind must be 1..4.
    cubeMaterialColor& Color(int kind) { return colors[kSlotOfKind[kind - 1]]; }
    const cubeMaterialColor& Color(int kind) const { return colors[kSlotOfKind[kind - 1]]; }

    // Colour operations; kinds other than 1..4 are ignored.
    void SetColor(int kind, uint32_t rgb);
    void SetColorAlpha(int kind, int alpha);
    void SetColorIntensity(int kind, float value);
    void GetColor(int kind, float* r, float* g, float* b) const;
    float GetColorStrength(int kind) const;
    void GetColorARGB(int kind, uint32_t* out) const;
    // Stores both; unless they are (2, 1) blending is switched on (never off).
    void SetBlend(int source, int destination);
    void SetName(const char* text);
    const char* GetName() const { return name.CStr(); }
    void SetUserValue(int index, int32_t value);
    void GetUserValue(int32_t* out, int index) const;

    // Level accessors: level 1..3, or 99 for the current level.
    int GetLevelFirstStage(int level) const;
    void SetLevelFirstStage(int value, int level);
    int GetLevelStageCount(int level) const;
    void SetLevelStageCount(int value, int level);
    const char* GetLevelShaderName(int level) const;
    // Level 1..3, or 0 for the current level. Setting a level also sets the levels above.
    uint32_t GetLevelRenderFlags(int level) const;
    void SetLevelRenderFlags(uint32_t value, int level);
    // The current level's record (level 1..3).
    cubeMaterialLevel& CurrentLevel() { return levels[currentLevel - 1]; }

    // n > 0: a table of n stages; 0 frees the table; negative does nothing. -1 when a
    // table exists or n is above 16.
    int AllocStages(int n);
    cubeMaterialStage* GetStage(int n) { return n >= 0 && n < stageCount ? &stages[n] : nullptr; }
    // Stage i of the current level (its first stage + i), or null outside the table,
    // however large the level's numbers from the file are.
    cubeMaterialStage* GetLevelStage(int64_t i);
    void FreeStages();
    // Loads the current level's stage textures when the material is listed and not yet
    // loaded; 0 or -1.
    int LoadTextures();
    // -2 when nothing is loaded; otherwise every stage's texture is released.
    int UnloadTextures();
    bool HasSameStageTextures(const cubeMaterial& other) const;
    // The mapper whose map the material's reflection stage samples; null changes nothing.
    void BindReflectionMap(cubeReflectionMapper* map);
    int SetStageTextureFromFile(int stage, const char* path);
    // The texture shown for stage n of the current level on a vertex group (or none).
    cubeTexture* GetStageTexture(const cubeVertexGroup* group, int stage);
    // Appends a chunk to the draw list, growing the list to 32 entries first, then by
    // doubling.
    cubeVertexGroup* AddDrawEntry(cubeVertexGroup* chunk);
    // The lit colours under a light (the scene, when given, supplies the ambient colour),
    // with the specular power copied into the lit block.
    void ComputeLighting(const cubeLight* light, const cubeScene* scene);
    // The lit block as the device's constants: ambient, diffuse, the direction towards
    // the light (4 floats each: the given light's world direction negated, or without a
    // light the lit block's), specular (3) and the specular power: 16 floats.
    void FillLightConstants(const cubeLight* light, float* out) const;

    uint32_t flags = kMaterialNewFlags;
    uint8_t conflict = 0;
    std::set<std::string> files;
    KovUtility::SmartString name;
    char uniqueCode[kUniqueCodeSize] = {};
    // Stored in this order: diffuse (kind 2), ambient (kind 1), specular (kind 3),
    // emissive (kind 4). New materials: diffuse and ambient (1, 1, 1, 1), specular and
    // emissive (0, 0, 0, 1), every intensity 1.
    cubeMaterialColor colors[4] = {
        {1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
        {1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
        {0.0f, 0.0f, 0.0f, 1.0f, 1.0f},
        {0.0f, 0.0f, 0.0f, 1.0f, 1.0f},
    };
    cubeMaterialLit lit;
    bool drawListInUse = false;
    // The chunks of this material a frame draws (not owned); its capacity() follows the
    // growth rule.
    std::vector<cubeVertexGroup*> drawList;
    int32_t userValues[2] = {};
    int32_t sourceBlend = 2;
    int32_t destinationBlend = 1;
    float specularPower = 1.0f;
    int32_t currentLevel = 1;
    int32_t stageCount = 0;
    cubeMaterialStage* stages = nullptr;
    cubeMaterialLevel levels[3];
    char reflectionMapName[kReflectionNameSize] = {};
    cubeReflectionMapper* reflectionMap = nullptr; // not owned
    // The track surface the game ties to this material by name, or none.
    const TerrainMaterial* terrainMaterial = nullptr;

private:
    static constexpr int kSlotOfKind[4] = {1, 0, 2, 3};
    // Index 0..2 of a level argument (99: current), or -1.
    int LevelIndex(int level) const;
};

// The global material library.
class cubeMaterialLib {
public:
    // The one library.
    static cubeMaterialLib& Get();

    cubeMaterialLib() = default;
    ~cubeMaterialLib();
    cubeMaterialLib(const cubeMaterialLib&) = delete;
    cubeMaterialLib& operator=(const cubeMaterialLib&) = delete;

    // With no file, opens path through the engine and skips its first 16 bytes; then
    // ReadLibrary. 0 or -1.
    int LoadFromFile(const char* path, cubeFileData* file, bool version202, std::vector<cubeMaterial*>* list);
    // Reads a library from the file's position: every material merged into the library
    // and, when list is given, appended to it in file order. 0, or -1 with a message
    // naming the file when the library is malformed (what was read before stays).
    int ReadLibrary(cubeFileData* file, bool version202, std::vector<cubeMaterial*>* list);

    cubeMaterial* FindMaterial(const char* name, cubeInstance* instance, bool recursive);
    cubeMaterial* FindMaterialFrom(const char* name, int start, uint32_t excludeFlags);
    cubeMaterial* FindEqualMaterial(cubeMaterial* material, int start, uint32_t excludeFlags);
    int GetMaterialIndex(const cubeMaterial* material);
    cubeMaterial* GetMaterialAt(int n);
    int GetMaterialCount() const { return materials.GetCount(); }
    int CreateMaterial(const char* name, cubeMaterial** out, uint32_t materialFlags, uint32_t stageFlags,
                       const char* textureName);
    int AddMaterial(cubeMaterial* material, bool owned);
    int AddAnimatedStage(cubeMaterialStage* stage);
    void RemoveMaterial(cubeMaterial* material, bool deleteIfOwned);
    void RemoveAnimatedStage(cubeMaterialStage* stage, bool deleteIfOwned);
    int ReleaseMaterial(cubeMaterial* material);
    void Clear(bool deleteOwned);
    void SetNameSuffix(const char* text);
    const char* GetNameSuffix() const { return suffix.c_str(); }
    // Steps the timers of the animated stages by the elapsed seconds.
    void AdvanceStageTimers(float elapsed);
    // A material of the library whose name changed from previousName (cubeMaterial::SetName
    // tells); the name look-ups find it under its new name. Others are ignored.
    void OnMaterialRenamed(cubeMaterial* material, const char* previousName);
    // How many look-ups by name (FindMaterial, FindMaterialFrom, FindEqualMaterial) ran
    // since the program started: a frame of a loaded scene should add none.
    uint64_t GetNameLookupCount() const { return nameLookups_; }

    // Added through AddMaterial and taken out through RemoveMaterial and Clear only, which
    // keep the name index in step with it.
    PtrList<cubeMaterial> materials;
    PtrList<cubeMaterialStage> animatedStages;
    std::string suffix;

private:
    // A listed material and its place in the list: materials are only appended, so the
    // order of the places is the list's order, and the first of a name is the one a walk
    // of the list would find.
    struct Listed {
        uint64_t place;
        cubeMaterial* material;
    };
    void Index(cubeMaterial* material);
    void Unindex(cubeMaterial* material, const char* indexedName);
    // The materials of each name (compared exactly, as the look-ups compare), in list order.
    std::unordered_map<std::string, std::vector<Listed>> byName_;
    std::unordered_map<const cubeMaterial*, uint64_t> places_;
    uint64_t nextPlace_ = 0;
    // The menus' car loads its materials on a worker thread.
    std::recursive_mutex indexLock_;
    uint64_t nameLookups_ = 0;
};

} // namespace tarn
