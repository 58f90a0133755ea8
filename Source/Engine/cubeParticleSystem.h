#pragma once
// A particle system of a scene: a fixed pool of identical small meshes (smoke, sparks,
// spray, rain drops, markers) that the game activates, places, turns, scales and colours
// one by one. A particle is a flat quad built from a description ("plane" particles) or a
// copy of a small template mesh read from a YMK file. Scenes own systems in three lists
// by their material's blending (cubeScene::CreateParticleSystem); the device draws each
// list at fixed points of its scene passes through Render.
//
// The pool, the active list, the vertex blocks and the device buffers are all made at
// creation (the buffers again after a device reset): a frame allocates nothing. The active
// list stays packed: deactivating a particle moves the last active one into its slot.
#include <cstdint>
#include <memory>
#include <string>

#include "Engine/cubeGeometry.h"
#include "Engine/cubeTransform.h"

namespace tarn {

class cubeInstance;
class cubeMaterial;
class cubeScene;
class cubeShader;
class cubeView;

// Description flag bits (also the system's flag bits of the same value).
constexpr uint32_t kParticlePlane = 0x1;
constexpr uint32_t kParticleTemplate = 0x8;
constexpr uint32_t kParticleFaceCamera = 0x10;  // all three angles
constexpr uint32_t kParticleFaceHeading = 0x20; // the heading only
constexpr uint32_t kParticleSortByDistance = 0x40;
constexpr uint32_t kParticleOwnCoordinates = 0x200;
constexpr uint32_t kParticleOwnVertices = 0x400;
constexpr uint32_t kParticleSingleSided = 0x800;
constexpr uint32_t kParticleCopiedFlag = 0x1000;

// What a system is made from; the constructor fills the defaults, the caller the rest.
struct cubeParticleDesc {
    cubeParticleDesc();

    uint32_t flags;
    std::string name;         // the material name (plane) or the system name (template)
    std::string templateFile; // the YMK file of a template system
    int32_t particleCount;
    float width;
    float height;
    float radius;
    float farValue; // kept for the systems' users; creation does not read it
    // Passed to the material's creation: bit 0x4 selects the unlit shader, bit 0x20
    // blending; the stage flags and texture of the material's one stage.
    uint32_t materialFlags;
    uint32_t stageFlags;
    std::string textureName;
    uint32_t color;         // of the plane's vertices; an alpha of 0 counts as 0xFF
    uint32_t materialColor; // the material's colour of kind 4
    uint32_t blendPair;     // source in the low half, destination in the high half
    int32_t stageValue;
    int32_t stageMode;
    int32_t atlasColumns;
    int32_t atlasRows;
    int32_t atlasFrames;
    int32_t randomFrame;
};

// One particle of the pool.
struct cubeParticle {
    static constexpr uint32_t kActive = 0x100;
    static constexpr uint32_t kMoved = 0x10000;
    static constexpr uint32_t kTurned = 0x20000;
    static constexpr uint32_t kScaled = 0x40000;

    uint32_t flags = 0;
    int32_t slot = -1;
    uint32_t spare = 0;
    uint32_t color = 0xFFFFFFFFu;
    float distance = 0.0f;
    cubeTransform transform;
    float sphereCentre[3] = {};
    float sphereRadius = 0.0f;
    uint8_t* block = nullptr; // its vertices in the all-vertices array
    cubeInstance* parent = nullptr;
};

class cubeParticleSystem {
public:
    // System flag bits besides the description's.
    static constexpr uint32_t kVerticesChanged = 0x80000;
    static constexpr uint32_t kBuffersFilled = 0x100000;
    static constexpr uint32_t kBuffersMade = 0x200000;
    static constexpr uint32_t kUnmoved = 0x400000;
    static constexpr uint32_t kRenderSkipped = 0x800000;
    // The draw record's flags, and its flag of a draw layer above 0: the group's flag of
    // a depth bias, which the device draws with the layer's steps.
    static constexpr uint32_t kDrawRecordFlags = 0x4040;
    static constexpr uint32_t kDrawLayerFlag = kGroupDepthBias;
    static constexpr int kVertexSize = kVertexSize64;
    static constexpr int kNameSize = 32;
    // 16-bit indices address at most this many vertices of one system.
    static constexpr int kMaxVertices = 65536;

    cubeParticleSystem() = default;
    // Destroy.
    virtual ~cubeParticleSystem();
    cubeParticleSystem(const cubeParticleSystem&) = delete;
    cubeParticleSystem& operator=(const cubeParticleSystem&) = delete;

    // ---- Creation (cubeScene::CreateParticleSystem calls one) ----
    // 0, or -1 with the reason in the engine's error record.
    int CreatePlane(const cubeParticleDesc& desc);
    int CreateFromTemplate(const cubeParticleDesc& desc);
    // Gives up the material's library entry, the device buffers and every array.
    void Destroy();

    // ---- Particles (an index beyond the pool does nothing) ----
    void ActivateParticle(int n);
    void DeactivateParticle(int n);
    bool IsParticleActive(int n) const;
    void SetParticlePosition(int n, float x, float y, float z);
    void SetParticleOrientation(int n, float a, float b, float c);
    void SetParticleScale(int n, float x, float y, float z);
    // The whole transform record: flags, matrix, rotation mode, position, angles, scale.
    void SetParticleMatrix(int n, const cubeTransform& transform);
    bool GetParticlePosition(int n, float* x, float* y, float* z) const;
    const cubeTransform* GetParticleMatrix(int n) const;
    void SetParticleColor(int n, uint32_t argb);
    // 0 for an index beyond the pool.
    uint32_t GetParticleColor(int n) const;
    void SetParticleParent(int n, cubeInstance* instance);
    void SetParticleFrame(int n, int frame);
    // Corner 0 to 3 of a system in its own coordinates; 0 otherwise, 1 when changed.
    int SetParticleCornerColor(int n, int corner, uint32_t argb);
    int SetParticleCorner(int n, int corner, float x, float y, float z, uint32_t argb);
    // 0 to 15; other values are ignored.
    // The layer is the system's depth bias: marks painted on a surface (skid marks, the
    // racing line) lie in its plane, and are drawn pulled towards the eye by that many
    // depth steps so that the surface never shows through them.
    void SetDrawLayer(int layer);
    cubeShader* GetShader() const { return shader_; }

    // ---- Device ----
    // Makes and fills the vertex and index buffers unless they exist; a description gives
    // the atlas first. 0 or -1.
    virtual int CreateDeviceBuffers(bool recreate, const cubeParticleDesc* desc);
    // Gives the buffers back (the device calls it before a reset).
    virtual void ReleaseDeviceBuffers();
    // Writes the visible active particles into the vertex buffer and has the device draw
    // them.
    virtual void Render(cubeScene* scene, cubeView* view);

    // ---- Reading ----
    const char* GetName() const { return name_; }
    cubeMaterial* GetMaterial() const { return drawRecord_.material; }
    const cubeVertexGroup& GetDrawRecord() const { return drawRecord_; }
    cubeVertexGroup* DrawRecord() { return &drawRecord_; }
    int GetParticleCount() const { return particleCount_; }
    int GetActiveCount() const { return activeCount_; }
    int GetDrawnCount() const { return drawnCount_; }
    int GetVerticesPerParticle() const { return verticesPerParticle_; }
    int GetIndicesPerParticle() const { return indicesPerParticle_; }
    float GetParticleRadius() const { return particleRadius_; }
    // The template's vertices (64 bytes each) and indices.
    const uint8_t* GetTemplateVertices() const { return templateVertices_.get(); }
    const uint16_t* GetTemplateIndices() const { return templateIndices_.get(); }
    // Particle n's vertex block, or null.
    const uint8_t* GetParticleBlock(int n) const;
    // The particle in active slot s, or -1.
    int GetActiveParticle(int slot) const;

    uint32_t flags = 0;
    // In the scene's third list: non-zero systems are drawn before the translucent level,
    // the others after it.
    uint32_t switchWord = 0;

private:
    bool Valid(int n) const { return n >= 0 && n < particleCount_; }
    // The pool, the active list and (with per-particle copies) the blocks.
    void AllocatePool();
    // Writes atlas cell frame into the four corners of a 64-byte vertex block.
    void WriteFrame(uint8_t* block, int frame) const;
    // The particle's matrix in world space, facing the camera when the system does.
    void WorldMatrix(const cubeParticle& particle, const float* cameraAngles, float* out) const;
    void RenderFacing(cubeScene* scene, cubeView* view, uint8_t* out);
    void RenderOwnCoordinates(cubeView* view, uint8_t* out);
    // The rotation rows of the transform rebuilt from its angles, then scaled.
    static void RebuildScaled(cubeTransform& transform);

    char name_[kNameSize] = {};
    int verticesPerParticle_ = 0;
    int indicesPerParticle_ = 0;
    int particleCount_ = 0;
    int drawnCount_ = 0;
    int activeCount_ = 0;
    int atlasColumns_ = 1;
    int atlasRows_ = 1;
    int atlasFrames_ = 1;
    int randomFrame_ = 0;
    std::unique_ptr<cubeParticle[]> pool_;
    std::unique_ptr<cubeParticle*[]> active_;
    // The drawing order of a system sorted by distance, made with the pool.
    std::unique_ptr<cubeParticle*[]> drawOrder_;
    cubeVertexGroup drawRecord_;
    bool ownsMaterial_ = false;
    uint8_t* lockedVertices_ = nullptr;
    cubeShader* shader_ = nullptr;
    std::unique_ptr<uint8_t[]> templateVertices_;
    int templateVertexCount_ = 0;
    std::unique_ptr<uint16_t[]> templateIndices_;
    int templateIndexCount_ = 0;
    float particleRadius_ = 0.0f;
    std::unique_ptr<uint8_t[]> allVertices_;
};

} // namespace tarn
