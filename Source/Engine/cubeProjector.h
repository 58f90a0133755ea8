#pragma once
// A projector: an eye that looks at a target from far away through a narrow frustum and
// renders into a texture of its own, which the device then projects onto the receiving
// geometry. Every projector here belongs to a shadow object, which makes it, aims it at
// its caster every frame and destroys it. The projector owns a hidden view of the scene
// and a render-target texture, and answers one question per camera: is my frustum near
// enough and inside the camera's frustum?
#include <cstdint>

#include "Framework/PtrList.h"

class HiResTimer;

namespace tarn {

class cubeInstance;
class cubeLight;
class cubeMaterialStage;
class cubeScene;
class cubeShader;
class cubeTexture;
class cubeView;

// Projector flag bits.
constexpr uint32_t kProjectorCreated = 0x1;
constexpr uint32_t kProjectorEnabled = 0x2;
constexpr uint32_t kProjectorRedraw = 0x4;      // the texture must be drawn again
constexpr uint32_t kProjectorPoseChanged = 0x8; // the frustum is recomputed while set
constexpr uint32_t kProjectorCasterPending = 0x10;
constexpr uint32_t kProjectorNew = 0x20;
constexpr uint32_t kProjectorDynamic = 0x80;
constexpr uint32_t kProjectorSecondList = 0x200;
constexpr uint32_t kProjectorZBuffer = 0x100000;
// What the device's projection rounds read: projectors of the first round, projectors
// that follow a moving caster, and projectors without a fixed texture. No projector of
// this engine sets them; the device honours them for projectors made elsewhere.
constexpr uint32_t kProjectorFirstRound = 0x100;
constexpr uint32_t kProjectorFollowsCaster = 0x20000;
constexpr uint32_t kProjectorNoTexture = 0x40000;

class cubeProjector {
public:
    static constexpr int kNameSize = 32;
    static constexpr int kDefaultSize = 64;
    static constexpr int kMinSize = 16;

    cubeProjector();
    ~cubeProjector();
    cubeProjector(const cubeProjector&) = delete;
    cubeProjector& operator=(const cubeProjector&) = delete;

    // Makes the view, the timer and the render-target texture; 0, or -1 (see the .cpp).
    // A second call returns 0 and changes nothing.
    int Create(cubeScene* owner, const float* aimTarget, const float* aimDirection, float horizontalFov, float verticalFov,
               float nearDistance, float farDistance, float eyeDistance, int textureWidth, int textureHeight,
               uint32_t projectorFlags);
    // The part of Create before the texture: flags, shaders, number, view and timer.
    int InitShaders(cubeScene* owner, const float* aimTarget, const float* aimDirection, float horizontalFov,
                    float verticalFov, float nearDistance, float farDistance, float eyeDistance, uint32_t projectorFlags);
    // Makes the view once; 0 at once when it exists, -1 when it cannot be made.
    int CreateView(const float* aimTarget, const float* aimDirection, float horizontalFov, float verticalFov,
                   float nearDistance, float farDistance, float eyeDistance);

    // ---- Aim (each does nothing without a view) ----
    void SetPosition(const float* aimTarget);
    void SetDirection(const float* aimDirection, float roll);
    void SetProjection(float horizontalFov, float verticalFov, float nearDistance, float farDistance);
    // Recomputes the frustum's centre, radius and corners while the pose has changed.
    void UpdateFrustum();
    // Whether the frustum is near enough to the camera and inside its frustum.
    bool IsVisible(cubeView* camera);

    void Enable() { flags |= kProjectorEnabled; }
    void Disable() { flags &= ~kProjectorEnabled; }
    // The video copy of the texture goes (render targets too).
    void EvictTexture();
    // EvictTexture, and the texture must be drawn again (a lost device, say).
    void InvalidateTexture();
    // The projected texture must be drawn again before it is next used.
    void MarkTextureRefresh() { flags |= kProjectorRedraw; }
    // Destroys the view and the timer and lets go of the texture; 0. Owners call it
    // before deleting.
    int Release();
    // The main light changed. Shadow projectors are aimed by their shadows every frame,
    // so there is nothing to do here.
    void UpdateForLight(cubeLight* /*light*/) {}

    // The render-target texture (frame frameIndex of the holder's row), or null.
    cubeTexture* GetTexture() const;
    cubeView* GetView() const { return view; }

    uint32_t flags = kProjectorEnabled | kProjectorNew;
    char name[kNameSize] = {};
    int32_t number = -1;
    float frustumCentre[3] = {};
    float frustumRadius = 0.0f;
    float frustumCorners[8][3] = {};
    float target[3] = {};
    // Where the projector looks, unit length. The shader constants hand it to the
    // programs negated, towards the projector.
    float direction[3] = {0.0f, -1.0f, 0.0f};
    float up[3] = {0.0f, 0.0f, -1.0f};
    // How far behind the target the eye stands along the direction.
    float distance = 100000.0f;
    // Beyond this distance (or the frustum radius, whichever is larger) times the
    // camera's LOD scale the projector is not visible, and its projection has faded out.
    float lodOutDistance = 200.0f;
    int32_t width = 128;
    int32_t height = 128;
    int32_t frameIndex = 0;
    // Geometry receives this projector's texture only when its flags share a bit with
    // the mask (the geometry's shadow-receiver bit).
    uint32_t receiverMask = 0x400;
    cubeMaterialStage* textureHolder = nullptr; // owned
    cubeView* view = nullptr;                   // the scene's
    // An instance whose motion the projector follows; null for shadow projectors.
    cubeInstance* attachedTo = nullptr;
    // Projection shaders: plain, on triangle strips, and with the bump layout.
    cubeShader* shaders[3] = {};
    // The device scales the projected texture's soft edge by it.
    float rendererParameter = 0.1033f;
    HiResTimer* timer = nullptr; // owned
    cubeScene* scene = nullptr;
    PtrList<cubeInstance> instances;

private:
    // The eye from target, distance and direction, into the view.
    void PlaceEye(const float* aimTarget, const float* aimDirection);
    // Right, up and direction into the view's rotation (columns 0 to 2).
    void WriteAxes(const float* right, const float* upAxis, const float* forward);
};

// The number the next projector's texture takes (unique over the program's run).
int NextProjectorTextureNumber();

} // namespace tarn
