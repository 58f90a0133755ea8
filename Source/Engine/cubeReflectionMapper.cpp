// Reflection mappers: their views, their render target and the throttled refresh.
#include "Engine/cubeReflectionMapper.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Engine/cubeEngine.h"
#include "Engine/cubeErrorTrack.h"
#include "Engine/cubeGraphicsDevice.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeTexture.h"
#include "Engine/cubeView.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

// A spherical mapper's one view sees 170 degrees; a cube face a little over 90, so that
// neighbouring faces overlap slightly.
constexpr float kSphericalFov = 2.967236f;
constexpr float kSphericalNear = 1.0f;
constexpr float kSphericalFar = 1000.0f;
constexpr float kCubeFov = 1.5708897f;
constexpr float kCubeNear = 0.3f;
constexpr float kCubeFar = 2000.0f;
constexpr uint32_t kMapperClearColour = 0x808080;
// The views draw no shadows and are not cameras (no particles).
constexpr uint32_t kMapperViewClearedFlags = kViewCamera | kViewShadows;

// The base orientation of each cube face, angles about the view's three axes.
constexpr float kFaceAngles[cubeReflectionMapper::kCubeFaces][3] = {
    {0.0f, -1.5708897f, 0.0f}, {0.0f, 1.5708897f, 0.0f}, {1.5708897f, 0.0f, 0.0f},
    {-1.5708897f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f},       {0.0f, 3.1417794f, 0.0f},
};

// The target: a cube render target in video memory (kinds 88), one level.
constexpr uint32_t kTargetKinds = kSurfaceRenderTarget | kSurfaceCube | kSurfaceVideoTexture;
constexpr uint32_t kTargetCreation = 0x8002;
constexpr int kTargetFormatKind = 1;

// Every step of a view update, frustum to the device's matrices.
constexpr uint32_t kFaceUpdate =
    kViewUpdatePlanes | kViewUpdateProjection | kViewUpdateViewport | kViewUpdateTarget | kViewUpdateApply;

void SetUpView(cubeView& view, const char* viewName, cubeScene* owner, float nearDistance, float farDistance)
{
    view.Init(viewName, owner);
    view.SetClipPlanes(nearDistance, farDistance);
    view.SetClearColor(kMapperClearColour);
    view.SetActive(true);
    view.flags &= ~kMapperViewClearedFlags;
}

bool IsUsableTargetSize(int size) { return size >= 1 && size <= cubeTexture::kMaxSize && (size & (size - 1)) == 0; }

// Frees a target record that did not come to be, wherever it got to.
void FreeTarget(cubeTexture* texture)
{
    // The device must not go on naming a freed record as its target: a later record at
    // the same address would be taken as bound already.
    if (cubeGraphicsDevice* device = cubeEngine::GetDevice(); device && device->GetRenderTarget() == texture) {
        device->SetRenderTarget(nullptr, nullptr);
        if (device->GetRenderTarget() == texture)
            device->SetRenderTargetRecord(nullptr);
    }
    cubeEngine::UnlistTexture(texture);
    texture->ReleaseDeviceData();
    cubeTexture::DestroyRow(texture);
}

} // namespace

cubeReflectionMapper::cubeReflectionMapper()
{
    cubeErrorTrack::ClearError();
    timer = cubeEngine::MakeMapperTimer();
    timer.Init(1);
}

cubeReflectionMapper::~cubeReflectionMapper()
{
    Release();
    reflectorList.Clear();
}

// ---- Set-up ----

int cubeReflectionMapper::Setup(const char* text, int32_t mapperKind, cubeScene* owner, int createTarget)
{
    SetName(text);
    kind = mapperKind;
    float fov = 0.0f;
    float farDistance = 0.0f;
    if (mapperKind == kMapperSpherical) {
        flags |= kMapperSpherical;
        viewCount = 1;
        views = new cubeView[1];
        SetUpView(views[0], "REFVIEW", owner, kSphericalNear, kSphericalFar);
        fov = kSphericalFov;
        farDistance = kSphericalFar;
    } else if (mapperKind == kMapperCubic) {
        flags |= kMapperCubic;
        reach = 0.0f;
        viewCount = kCubeFaces;
        views = new cubeView[kCubeFaces];
        for (int f = 0; f < kCubeFaces; ++f) {
            char viewName[cubeView::kNameSize];
            std::snprintf(viewName, sizeof viewName, "REFVIEW%.2d", f);
            SetUpView(views[f], viewName, owner, kCubeNear, kCubeFar);
            views[f].SetOrientationOffset(0.0f, 0.0f, 0.0f);
            views[f].SetBaseOrientation(kFaceAngles[f][0], kFaceAngles[f][1], kFaceAngles[f][2]);
        }
        fov = kCubeFov;
        farDistance = kCubeFar;
    } else {
        viewCount = 0;
    }
    if (createTarget > 0 && CreateTarget(false) != 0)
        return -1;

    const float half = std::tan(fov / 2.0f) * farDistance;
    const float corner = std::sqrt(half * half + half * half);
    for (int i = 0; i < (views ? viewCount : 0); ++i) {
        views[i].SetFieldOfView(fov, fov, 0);
        reach = std::max(reach, corner);
    }
    return 0;
}

void cubeReflectionMapper::SetName(const char* text)
{
    std::memset(name, 0, sizeof name);
    cubeBase::CopyText(name, text, kNameSize - 1);
}

void cubeReflectionMapper::SetUpdateInterval(float seconds)
{
    if (std::isfinite(seconds) && seconds >= 0.0f) {
        updateInterval = seconds;
        return;
    }
    // A NaN interval would make every call of every frame a refresh of all six faces.
    TRACE(2, "Reflection mapper %s: update rate %f ignored", name, static_cast<double>(seconds));
}

void cubeReflectionMapper::SetRange(float metres)
{
    if (std::isfinite(metres) && metres >= 0.0f) {
        range = metres;
        return;
    }
    TRACE(2, "Reflection mapper %s: static switch %f ignored", name, static_cast<double>(metres));
}

// ---- The target ----

int cubeReflectionMapper::CreateTarget(bool recreate)
{
    if (!views) {
        cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "No cubeView allocated - no use for a texture.");
        return -1;
    }
    if (flags & kMapperTargetCreated)
        return 0;

    const bool again = recreate && target;
    cubeTexture* texture = again ? target : cubeTexture::CreateRow(1);
    int made = -1;
    // The records take sizes of 0 as "completed later"; a map needs a real one.
    if (IsUsableTargetSize(textureSize)) {
        char textureName[cubeTexture::kNameSize];
        int format = texture->format;
        if (again) {
            cubeBase::CopyText(textureName, texture->GetName(), sizeof textureName - 1);
            texture->ReleaseDeviceData();
        } else {
            std::snprintf(textureName, sizeof textureName, "RMAP%.3dTEX", number);
            cubeGraphicsDevice* device = cubeEngine::GetDevice();
            format = device ? device->GetRenderTargetFormat(kTargetFormatKind) : kPixelFormatA8R8G8B8;
        }
        made = texture->Init(textureName, textureSize, textureSize, format, 1, kTargetKinds, kTargetCreation);
    }
    if (made != 0) {
        FreeTarget(texture);
        target = nullptr;
        for (int i = 0; i < viewCount; ++i)
            views[i].renderTarget = nullptr;
        cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "Error allocating reflection mapper target surface");
        return -1;
    }
    texture->mipLevels = 1;
    if (!again)
        cubeEngine::ListTexture(texture);
    target = texture;

    for (int i = 0; i < viewCount; ++i) {
        views[i].SetRenderTarget(target);
        views[i].cubeFace = viewCount == 1 ? 0 : i;
    }
    flags |= kMapperTargetCreated;
    return 0;
}

// ---- The refresh ----

bool cubeReflectionMapper::NeedsRefresh() const
{
    if (flags & (kMapperTrackingMoveable | kMapperRefreshWhenStatic))
        return true;
    if (!(flags & kMapperRefreshed))
        return true;
    // A lost device takes the picture with it; the target comes back empty and unmarked.
    return !target || !(target->flags & kSurfaceChanged);
}

void cubeReflectionMapper::Update(cubeScene* scene, cubeView* camera) { Update(scene, camera, timer.ReadCounter()); }

void cubeReflectionMapper::Update(cubeScene* scene, cubeView* camera, int64_t reading)
{
    if (timer.ElapsedAt(reading) < updateInterval)
        return;
    timer.ResetAt(reading);
    if (!NeedsRefresh())
        return;
    if (tracking)
        tracking->GetPosition(&position[0], &position[1], &position[2]);

    if (camera) {
        float eye[3];
        camera->GetPosition(&eye[0], &eye[1], &eye[2]);
        // The views keep the negated eye.
        const float dx = position[0] + eye[0], dy = position[1] + eye[1], dz = position[2] + eye[2];
        if (dx * dx + dy * dy + dz * dz > range * range) {
            flags |= kMapperOutOfRange;
            return;
        }
    }
    if (!scene)
        return;
    PtrList<cubeInstance>& drawn = reflectorList.GetCount() > 0 ? reflectorList : scene->reflectors;
    if (drawn.GetCount() == 0)
        return;
    if (CreateTarget(false) != 0)
        return;

    cubeGraphicsDevice* device = cubeEngine::GetDevice();
    if (!device)
        return;
    // The refresh runs on its own clock, in the middle of whatever the frame is drawing:
    // the faces' views bind the target and set their viewports, so the device's target,
    // view and viewport are handed back as they were found. Otherwise the screen sprites
    // and text drawn next would land in the last cube face.
    cubeView* const previousView = device->currentView;
    cubeSurface* const previousTarget = device->GetRenderTarget();
    device->ResetDrawLists(false);
    views[0].SetPositionOffset(-position[0], -position[1], -position[2]);
    views[0].Update(kFaceUpdate);
    device->RenderSceneView(scene, &views[0], viewCount == 1 ? 1 : 0, drawn);
    device->ResetDrawLists(true);
    device->SetRenderTarget(previousTarget, previousView);
    if (previousView)
        device->SetViewport(previousView);
    device->currentView = previousView;
    flags |= kMapperRefreshed;
}

// ---- Tracking and reflectors ----

void cubeReflectionMapper::SetTrackingInstance(cubeInstance* instance)
{
    tracking = instance;
    if (instance && (instance->flags & kInstanceMoveable))
        flags |= kMapperTrackingMoveable;
    else
        flags &= ~kMapperTrackingMoveable;
}

int cubeReflectionMapper::AddReflector(const char* instanceName, cubeScene* owner)
{
    cubeInstance* instance = owner ? owner->FindInstance(instanceName) : nullptr;
    if (!instance) {
        cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "Could not locate reflector instance %s",
                                 instanceName ? instanceName : "");
        return -1;
    }
    reflectorList.PushBack(instance, false);
    return 0;
}

void cubeReflectionMapper::ForgetInstance(const cubeInstance* instance)
{
    if (!instance)
        return;
    if (tracking == instance)
        SetTrackingInstance(nullptr);
    while (reflectorList.Remove(const_cast<cubeInstance*>(instance), false)) {
    }
}

// ---- Release ----

void cubeReflectionMapper::Release()
{
    // At the engine's shut-down the texture list frees its textures before the scenes
    // unload: a target no longer listed is gone already.
    if (target && cubeEngine::ReadTextureList().Find(target))
        FreeTarget(target);
    target = nullptr;
    flags &= ~kMapperTargetCreated;
    delete[] views;
    views = nullptr;
}

} // namespace tarn
