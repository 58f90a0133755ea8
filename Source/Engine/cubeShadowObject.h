#pragma once
// A shadow cast by one geometry: rendered into a texture from its light and projected
// onto the receivers. Instances make and release these; drawing them comes with the
// engine's effects.
#include <cstdint>
#include <vector>

namespace tarn {

class cubeGeometry;
class cubeLight;
class cubeScene;
class cubeView;

class cubeShadowObject {
public:
    static constexpr uint32_t kActive = 0x2;
    static constexpr uint32_t kStatic = 0x100;
    static constexpr uint32_t kOwnTexture = 0x20000;
    static constexpr uint32_t kSwitchedOff = 0x40000;
    static constexpr int kTextureNameSize = 129;

    cubeShadowObject() = default;
    ~cubeShadowObject() { Release(); }
    cubeShadowObject(const cubeShadowObject&) = delete;
    cubeShadowObject& operator=(const cubeShadowObject&) = delete;

    // Keeps what the shadow is cast by and its texture size; 0 or -1.
    int Init(cubeScene* owner, cubeLight* castingLight, cubeGeometry* castingGeometry, int textureWidth, int textureHeight,
             uint32_t shadowFlags);
    // Drops the casters adopted from child instances; 0.
    int Release();
    // The child's geometry casts into this shadow too.
    void AdoptChild(cubeShadowObject* child);
    void ReleaseChild(cubeShadowObject* child);
    void SetActive(bool on);
    // The shadow's own texture, by file name (at most 128 characters kept); reading it
    // comes with the engine's effects. 0.
    int LoadTexture(const char* fileName);
    // The device was lost: the shadow's projector texture goes; 0.
    int ReleaseDeviceData();
    // The renderer's two steps per view: the shadow volume as this view sees it, then
    // the drawing. Both come with the engine's effects and do nothing yet.
    void UpdateForView(cubeView* /*view*/) {}
    void Draw(cubeView* /*view*/) {}

    static constexpr uint32_t kTextureReady = 0x8;

    cubeScene* scene = nullptr;
    cubeLight* light = nullptr;
    cubeGeometry* caster = nullptr;
    int width = 0;
    int height = 0;
    uint32_t flags = 0;
    std::vector<cubeShadowObject*> adopted;
    char textureName[kTextureNameSize] = {};
    // Beyond this distance the shadow is not drawn.
    float drawDistance = 0.0f;
};

} // namespace tarn
