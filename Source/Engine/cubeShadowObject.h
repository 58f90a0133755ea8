#pragma once
// A shadow cast by one geometry (the caster) onto the receiving geometry. It owns a
// projector that looks at the caster along the light; each frame it aims the projector,
// marks the receiving groups its narrow frustum touches, and draws the caster's
// silhouette into the projector's texture, which the device then projects onto the
// marked groups. Shadows of instances that hang below another instance are merged into
// the parent's shadow: such a child has no projector of its own and draws into the
// parent's texture.
#include <cstdint>
#include <vector>

namespace tarn {

class cubeGeometry;
class cubeInstance;
class cubeLight;
class cubeMaterialStage;
class cubeProjector;
class cubeScene;
class cubeShader;
class cubeView;
struct cubeVertexGroup;

class cubeShadowObject {
public:
    // Flag bits.
    static constexpr uint32_t kInitialised = 0x1;
    static constexpr uint32_t kActive = 0x2;
    static constexpr uint32_t kChild = 0x4;
    static constexpr uint32_t kTextureReady = 0x8;
    static constexpr uint32_t kProjectionSet = 0x40;
    static constexpr uint32_t kHasReceivers = 0x80;
    static constexpr uint32_t kStatic = 0x100;
    static constexpr uint32_t kTexturedCaster = 0x400;
    static constexpr uint32_t kDynamic = 0x4000;
    static constexpr uint32_t kDirectional = 0x8000;
    static constexpr uint32_t kOwnTexture = 0x20000;
    static constexpr uint32_t kSwitchedOff = 0x40000;
    static constexpr uint32_t kZBuffer = 0x80000;
    // Creation flags (Init and the scene's operations).
    static constexpr uint32_t kCreateTextured = 0x400;
    static constexpr uint32_t kCreateProjector40 = 0x2000;
    static constexpr uint32_t kCreateDynamic = 0x4000;
    static constexpr uint32_t kCreateZBuffer = 0x80000;
    static constexpr uint32_t kCreatePassThrough = 0x10000000;
    static constexpr int kTextureNameSize = 129;
    // The projector's eye stands this far from the caster, behind a hair-thin frustum.
    static constexpr float kEyeDistance = 5000.0f;
    static constexpr float kRendererParameter = 0.03f;
    static constexpr float kDefaultLodOut = 100.0f;

    cubeShadowObject();
    ~cubeShadowObject();
    cubeShadowObject(const cubeShadowObject&) = delete;
    cubeShadowObject& operator=(const cubeShadowObject&) = delete;

    // Keeps the scene, light (null: the scene's first directional light) and caster,
    // picks the caster shader and, for a top-level caster, makes the projector; 0 or -1.
    int Init(cubeScene* owner, cubeLight* castingLight, cubeGeometry* castingGeometry, int textureWidth, int textureHeight,
             uint32_t shadowFlags);
    // Aims and sizes the projector around the caster: the view update's result, or
    // non-zero when the projector is left as it is (another light kind, or a caster whose
    // box gives no usable projection).
    int UpdateProjection();
    // Per view, before its geometry is drawn: aims the projector and marks receivers.
    void Update(cubeView* camera);
    // Marks the receiving groups of the instance and its descendants.
    void FindReceivers(cubeInstance* instance, bool fullyInside);
    // Per view, after its geometry is drawn: draws the caster into the texture if needed.
    void RenderCaster(cubeView* camera);
    // The shadow's own texture, read from a file; 0 or -1.
    int LoadTexture(const char* fileName);
    // The projector's texture is gone (a lost device): it must be drawn again.
    void InvalidateTexture();
    // Merges the child's shadow into this one (the child's instance was attached below
    // this one's), and splits it off again.
    void AdoptChild(cubeShadowObject* child);
    void ReleaseChild(cubeShadowObject* child);
    void SetActive(bool on);
    // Beyond this distance the shadow is not drawn: the projector's LOD-out distance.
    void SetDrawDistance(float distance);
    // Destroys the children, the projector and the own texture; 0.
    int Release();

    uint32_t flags = kActive;
    int32_t number = -1;
    // Only ReleaseChild reads these: the creation size goes straight to the projector.
    int32_t width = 128;
    int32_t height = 128;
    float direction[3] = {};
    cubeMaterialStage* ownTexture = nullptr; // owned
    cubeProjector* projector = nullptr;      // owned; null for a child
    cubeGeometry* caster = nullptr;
    cubeLight* light = nullptr;
    cubeShader* shader = nullptr;
    cubeScene* scene = nullptr;
    cubeShadowObject* parent = nullptr;
    std::vector<cubeShadowObject*> adopted; // owned
    // The LOD-out distance of the projector ("SHADOWLODOUT", or a shadow-only mesh's
    // LODOUT below 10000); 0 keeps the default.
    float drawDistance = 0.0f;

private:
    void Mark(cubeVertexGroup* group);
    void MarkAll(cubeGeometry* geometry);
    // Makes the projector at target and direction; 0 or -1 (reported).
    int MakeProjector(const float* target, const float* aim, int textureWidth, int textureHeight, uint32_t projectorFlags,
                      float lodOut);
    // The caster's world centre and box corners; false when they are not usable.
    bool CasterBounds(float* centre, float (*corners)[3]) const;
    void RemoveChild(cubeShadowObject* child);
};

} // namespace tarn
