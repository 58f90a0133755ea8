#pragma once
// A camera of a scene: the world-to-view transform (a base pose plus an offset), the
// viewport in the back buffer or in a render-target texture, the projection, the clip
// planes and six frustum planes for culling, a clear colour, callbacks around drawing, a
// visibility-group mask and nested child views. The game's cameras move views every
// frame; shadow projectors, reflection mappers and screen polygons keep views of their
// own.
//
// The stored position and angles are those of the world-to-view transform: the eye stands
// at the negated position. Callers that place a camera at point E pass -E.
#include <cstdint>

#include "Engine/cubeMath.h"
#include "Engine/cubeTransform.h"
#include "Framework/PtrList.h"

namespace tarn {

class cubeInstance;
class cubeScene;
class cubeSurface;

// View flag bits.
constexpr uint32_t kViewClear = 0x2;
constexpr uint32_t kViewActive = 0x8;
constexpr uint32_t kViewMirrored = 0x10;
constexpr uint32_t kViewCamera = 0x20; // set by the cameras; particles are drawn in such views
constexpr uint32_t kViewShadows = 0x40;
constexpr uint32_t kViewChildrenFirst = 0x80;
constexpr uint32_t kViewChildrenAfter = 0x100;
constexpr uint32_t kViewDontClearTarget = 0x800;
constexpr uint32_t kViewSecondList = 0x8000;
constexpr uint32_t kViewKeepViewProjection = 0x20000;
constexpr uint32_t kViewNoStatic = 0x80000;
constexpr uint32_t kViewNewFlags = 0xe2;
constexpr uint32_t kViewDeviceBits = 0x4 | 0x1000 | 0x2000;

// Update steps.
constexpr uint32_t kViewUpdatePlanes = 0x2;
constexpr uint32_t kViewUpdateProjection = 0x4;
constexpr uint32_t kViewUpdateViewport = 0x8;
constexpr uint32_t kViewUpdateTarget = 0x10;
constexpr uint32_t kViewUpdateApply = 0x100;

// SetFieldOfView: rebuild the planes even when the angles did not change.
constexpr uint32_t kFovForce = 0x200;
// SetViewport: the values are fractions of the back buffer.
constexpr uint32_t kViewportFractions = 0x4000;

// The engine's degree factor (slightly above pi / 180) and the clamp of the angles the
// planes are built from.
constexpr float kDegreeFactor = 0.01745433f;
constexpr float kMinFovRadians = 0.01745433f;
constexpr float kMaxFovRadians = 3.124325f;

class cubeView {
public:
    static constexpr int kNameSize = 32;
    using Callback = void (*)(cubeView* view, void* argument);

    cubeView();
    ~cubeView();
    cubeView(const cubeView&) = delete;
    cubeView& operator=(const cubeView&) = delete;

    // Names the view (at most 31 characters) and ties it to its scene.
    void Init(const char* text, cubeScene* owner);
    const char* GetName() const { return name; }

    // ---- Tree ----
    // Takes the child out of its parent's children or the scene's first list and appends
    // it, owned, to this view's children.
    void AddChildView(cubeView* child);

    // ---- Pose ----
    void SetPositionOffset(float x, float y, float z);
    void SetOrientationOffset(float a, float b, float c);
    void SetPoseOffset(float x, float y, float z, float a, float b, float c);
    // Keeps the current offset: angles = new base + (old angles - old base).
    void SetBaseOrientation(float a, float b, float c);
    void GetPosition(float* x, float* y, float* z) const;
    void GetOrientation(float* a, float* b, float* c) const;
    void GetPose(float* position, float* angles) const;

    // ---- Projection and viewport ----
    void SetFieldOfView(float horizontal, float vertical, uint32_t fovFlags);
    void SetVerticalFOV(float vertical);
    void GetFieldOfView(float* horizontal, float* vertical) const;
    void SetClipPlanes(float nearDistance, float farDistance);
    void GetClipPlanes(float* nearDistance, float* farDistance) const;
    void SetViewport(float x, float y, float width, float height, uint32_t viewportFlags);
    void GetViewport(int32_t* left, int32_t* top, int32_t* width, int32_t* height) const;
    // Null changes nothing; otherwise the viewport covers the target.
    void SetRenderTarget(cubeSurface* target);

    // ---- Appearance and state ----
    void SetClearColor(uint32_t rgb) { clearColor = rgb & 0xFFFFFFu; }
    void SetClearColorRGB(int r, int g, int b);
    void GetClearColorRGB(int* r, int* g, int* b) const;
    void SetActive(bool on) { SetFlag(kViewActive, on); }
    bool IsActive() const { return (flags & kViewActive) != 0; }
    void SetMirrored(bool on) { SetFlag(kViewMirrored, on); }
    void SetCameraFlag(bool on) { SetFlag(kViewCamera, on); }
    void SetDeviceBits(uint32_t word) { flags = (flags & ~kViewDeviceBits) | (word & kViewDeviceBits); }
    void SetVisGroups(uint32_t bits, bool on);
    // Ignored unless scale > 0.
    void SetDistanceScale(float scale);
    void SetRenderCallback(Callback callback, void* argument);
    void SetPostRenderCallback(Callback callback, void* argument);

    // ---- Geometry ----
    // The steps of the update flags, in order: the render target (0x10) and viewport (0x8)
    // go to the device, and 0x100 sends the view's matrices to it; 0.
    int Update(uint32_t updateFlags);
    bool SphereInFrustum(const float* centre, float radius, bool* partial = nullptr) const
    {
        return cubeMath::SphereInPlanes(worldPlanes, centre, radius, partial);
    }
    bool BoxInFrustum(const float (*corners)[3], bool* partial) const
    {
        return cubeMath::BoxInPlanes(worldPlanes, corners, partial);
    }
    void ProjectToScreen(const float* point, int32_t* x, int32_t* y, bool clamp) const;
    void UnprojectFromScreen(float x, float y, float depth, float* out) const;

    // ---- The render traversal (see cubeSceneRender.cpp and cubeSceneCull.cpp) ----
    // Nested deeper than this, instances are not drawn: a tree that deep (or a loop made
    // by the game) must not run the traversal out of stack.
    static constexpr int kMaxInstanceDepth = 256;
    // Draws this view and its nested views from the scene's moveable and static
    // instances; 0.
    int Render(PtrList<cubeInstance>& moveable, PtrList<cubeInstance>& statics);
    // Culls one instance and its children and collects their visible sections.
    static void DrawInstance(cubeInstance* instance, cubeView* view);

    uint32_t flags = kViewNewFlags;
    char name[kNameSize] = {};
    float nearClip = 1.0f;
    float farClip = 1000.0f;
    float fovDegrees[2] = {};
    float basePosition[3] = {};
    float baseAngles[3] = {};
    int32_t viewportWidth = 0;
    int32_t viewportHeight = 0;
    int32_t centreX = 0;
    int32_t centreY = 0;
    int32_t viewportTop = 0;
    int32_t viewportLeft = 0;
    float fov[2] = {1.5708897f, 1.3090748f};
    uint32_t clearColor = 0;
    uint32_t visGroups = 0xFFFFFFFFu;
    float distanceScale = 1.0f;
    float viewPlanes[6][4] = {};
    float worldPlanes[6][4] = {};
    cubeTransform transform{cubeTransform::kViewMode};
    cubeTransform deviceTransform;
    cubeMatrixRecord viewToWorld;
    cubeMatrixRecord projection;
    cubeMatrixRecord viewProjection;
    cubeScene* scene = nullptr;
    cubeSurface* renderTarget = nullptr;
    // Drawn over the viewport before each clear of the view; not owned.
    cubeSurface* backgroundPicture = nullptr;
    int32_t deviceWords[2] = {0, 2};
    // The cube face a reflection mapper's view draws into.
    int32_t cubeFace = 0;
    Callback preRender = nullptr;
    void* preRenderArgument = nullptr;
    Callback postRender = nullptr;
    void* postRenderArgument = nullptr;
    cubeView* parent = nullptr;
    PtrList<cubeView> children; // owned

private:
    static void DrawInstanceAt(cubeInstance* instance, cubeView* view, int depth);
    void RenderChildren(PtrList<cubeInstance>& moveable, PtrList<cubeInstance>& statics);
    // The shadow steps of the view, when it and its scene draw shadows.
    bool DrawsShadows() const;
    void SetFlag(uint32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }
    void BuildViewPlanes();
    void BuildWorldPlanes();
    float ScreenScale() const;
};

} // namespace tarn
