// Shadow projectors: creation (view, timer, render-target texture), aiming, the frustum
// the shadow objects search for receivers, visibility from a camera, and release.
#include "Engine/cubeProjector.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Engine/cubeEngine.h"
#include "Engine/cubeErrorTrack.h"
#include "Engine/cubeGraphicsDevice.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeMath.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeTexture.h"
#include "Engine/cubeView.h"
#include "Framework/Timer.h"

namespace tarn {

namespace {

constexpr float kHalfPi = 1.5707963f;
// The device levels whose projection shaders are the programmable ones.
constexpr int kShaderLevels[] = {0x202, 0x404, 0x408};
constexpr const char* kProgramShaders[3] = {"L1SHADOWPROJECT", "L2SHADOWPROJECTSTRIP", "L2SHADOWPROJECTBUMPSTRIP"};
constexpr const char* kLevel0Shaders[3] = {"L0SHADOWPROJECT", "L0SHADOWPROJECTSTRIP", "L0SHADOWPROJECTBUMPSTRIP"};
// The texture: one level, render target in video memory, made for drawing into.
constexpr uint32_t kTextureKinds = 0x8004C;
constexpr uint32_t kTextureCreation = 0x8002;
constexpr uint32_t kTextureState = 0x88002;
// The projection reads the caster's coverage from the texture's alpha. The device's
// second kind of render target is a colour format without alpha on most devices (16-bit
// R5G6B5), where every texel would read as covered and the whole square of the projector
// would be shadowed; the third kind keeps one bit of alpha, enough for a silhouette, and the
// first (32-bit) stands in on a device without a third.
constexpr int kRenderTargetFormatKinds[] = {3, 1};
constexpr uint32_t kHiddenViewFlags = kCreateViewSecondList;

int gNextTextureNumber = 0;

int ProjectorShaderCode()
{
    int combined = 0;
    if (cubeGraphicsDevice* device = cubeEngine::GetDevice())
        device->GetShaderCaps(nullptr, nullptr, &combined);
    return combined;
}

bool Finite3(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

} // namespace

int NextProjectorTextureNumber() { return gNextTextureNumber++; }

cubeProjector::cubeProjector() { cubeErrorTrack::ClearError(); }

cubeProjector::~cubeProjector()
{
    Release();
    ClearOwnedEngineRecords(instances);
}

// ---- Creation ----

int cubeProjector::Create(cubeScene* owner, const float* aimTarget, const float* aimDirection, float horizontalFov,
                          float verticalFov, float nearDistance, float farDistance, float eyeDistance, int textureWidth,
                          int textureHeight, uint32_t projectorFlags)
{
    if (flags & kProjectorCreated)
        return 0;
    // A size below 1 is no size: the default takes its place.
    width = textureWidth < 1 ? kDefaultSize : textureWidth;
    height = textureHeight < 1 ? kDefaultSize : textureHeight;
    if (InitShaders(owner, aimTarget, aimDirection, horizontalFov, verticalFov, nearDistance, farDistance, eyeDistance,
                    projectorFlags) != 0)
        return -1;

    int fitWidth = width;
    int fitHeight = height;
    int maxWidth = 0;
    int maxHeight = 0;
    if (cubeGraphicsDevice* device = cubeEngine::GetDevice())
        if (const cubeAdapterInfo* adapter = device->GetAdapter(device->GetCurrentAdapterIndex())) {
            maxWidth = adapter->maxTextureWidth;
            maxHeight = adapter->maxTextureHeight;
        }
    bool halved = false;
    while (((maxWidth > 0 && fitWidth > maxWidth) || (maxHeight > 0 && fitHeight > maxHeight)) && fitWidth > kMinSize &&
           fitHeight > kMinSize) {
        fitWidth /= 2;
        fitHeight /= 2;
        halved = true;
    }
    if (!halved)
        for (int n = cubeEngine::GetTextureReduction() - 1; n > 0 && fitWidth > kMinSize && fitHeight > kMinSize; --n) {
            fitWidth /= 2;
            fitHeight /= 2;
        }
    width = fitWidth;
    height = fitHeight;

    textureHolder = new cubeMaterialStage;
    char textureName[cubeTexture::kNameSize];
    std::snprintf(textureName, sizeof textureName, "PROJ%.3dTEX", NextProjectorTextureNumber());
    cubeGraphicsDevice* device = cubeEngine::GetDevice();
    int format = device ? kPixelFormatNone : kPixelFormatA8R8G8B8;
    for (int kind : kRenderTargetFormatKinds)
        if (device && format == kPixelFormatNone)
            format = device->GetRenderTargetFormat(kind);
    cubeTexture* texture = cubeTexture::CreateRow(1);
    // A size the records refuse leaves the texture without device objects: the view has
    // no usable target, and the shadow never draws into it (it cannot be made resident).
    texture->Init(textureName, width, height, format, 1, kTextureKinds, kTextureCreation);
    texture->mipLevels = 1;
    texture->creationFlags |= kTextureState;
    cubeEngine::ListTexture(texture);
    texture->AddReference();
    textureHolder->texture = texture;
    if (view)
        view->SetRenderTarget(texture);

    flags |= kProjectorCreated | kProjectorRedraw;
    return 0;
}

int cubeProjector::InitShaders(cubeScene* owner, const float* aimTarget, const float* aimDirection, float horizontalFov,
                               float verticalFov, float nearDistance, float farDistance, float eyeDistance,
                               uint32_t projectorFlags)
{
    if (!owner) {
        cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "Invalid scene parameter.");
        return -1;
    }
    flags |= projectorFlags;
    scene = owner;
    const int level = ProjectorShaderCode();
    const bool programmable = std::find(std::begin(kShaderLevels), std::end(kShaderLevels), level) != std::end(kShaderLevels);
    cubeGraphicsDevice* device = cubeEngine::GetDevice();
    for (int n = 0; n < 3; ++n)
        shaders[n] = device ? device->FindShader(programmable ? kProgramShaders[n] : kLevel0Shaders[n], 0) : nullptr;
    number = (flags & kProjectorSecondList) ? scene->secondProjectors.GetCount() : scene->projectors.GetCount();
    if (CreateView(aimTarget, aimDirection, horizontalFov, verticalFov, nearDistance, farDistance, eyeDistance) != 0)
        return -1;
    if (!timer) {
        timer = cubeEngine::CreateTimer(1);
        timer->Resume();
    }
    return 0;
}

int cubeProjector::CreateView(const float* aimTarget, const float* aimDirection, float horizontalFov, float verticalFov,
                              float nearDistance, float farDistance, float eyeDistance)
{
    if (view)
        return 0;
    char viewName[cubeView::kNameSize];
    std::snprintf(viewName, sizeof viewName, "PROJ%.3dVIEW", number);
    if (!scene || scene->CreateView(&view, viewName, kHiddenViewFlags) != 0 || !view) {
        view = nullptr;
        cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "Error creating view for projector %d", number);
        return -1;
    }
    view->SetClearColor(0);
    view->SetViewport(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0);
    view->scene = scene;
    distance = eyeDistance;
    SetDirection(aimDirection, 0.0f);
    SetPosition(aimTarget);
    SetProjection(horizontalFov, verticalFov, nearDistance, farDistance);
    flags |= kProjectorPoseChanged;
    view->Update(kViewUpdatePlanes | kViewUpdateProjection);
    return 0;
}

// ---- Aim ----

void cubeProjector::PlaceEye(const float* aimTarget, const float* aimDirection)
{
    // The view keeps the negated eye: the eye stands at target - distance x direction.
    view->SetPositionOffset(distance * aimDirection[0] - aimTarget[0], distance * aimDirection[1] - aimTarget[1],
                            distance * aimDirection[2] - aimTarget[2]);
}

void cubeProjector::WriteAxes(const float* right, const float* upAxis, const float* forward)
{
    float* m = view->transform.matrix;
    for (int r = 0; r < 3; ++r) {
        m[r * 4 + 0] = right[r];
        m[r * 4 + 1] = upAxis[r];
        m[r * 4 + 2] = forward[r];
        m[r * 4 + 3] = 0.0f;
    }
}

void cubeProjector::SetPosition(const float* aimTarget)
{
    if (!view || !aimTarget)
        return;
    std::copy(aimTarget, aimTarget + 3, target);
    PlaceEye(target, direction);
    flags |= kProjectorPoseChanged;
}

void cubeProjector::SetDirection(const float* aimDirection, float roll)
{
    if (!view || !aimDirection)
        return;
    float forward[3] = {aimDirection[0], aimDirection[1], aimDirection[2]};
    if (!Finite3(forward) || cubeMath::Length(forward) == 0.0f)
        return;
    cubeMath::Normalize(forward);
    // Up is the direction turned a quarter turn about x (and by the roll about z), in the
    // views' rotation order.
    cubeTransform turn(cubeTransform::kViewMode);
    turn.SetAngles(kHalfPi, 0.0f, roll);
    float upAxis[3];
    cubeMath::RotateVector(forward, upAxis, turn.matrix);
    float right[3];
    cubeMath::Cross(forward, upAxis, right);
    if (cubeMath::Length(right) < 1e-6f) {
        // A direction along x turns into itself: any up across it will do.
        const float across[3] = {0.0f, 1.0f, 0.0f};
        cubeMath::Cross(forward, across, right);
    }
    cubeMath::Normalize(right);
    // Up is made square to the direction, so that the view looks exactly along it (a
    // quarter turn about x is square to the direction only when it has no x part).
    cubeMath::Cross(right, forward, upAxis);
    cubeMath::Normalize(upAxis);
    std::copy(forward, forward + 3, direction);
    std::copy(upAxis, upAxis + 3, up);
    WriteAxes(right, upAxis, forward);
    PlaceEye(target, direction);
    flags |= kProjectorPoseChanged;
}

void cubeProjector::SetProjection(float horizontalFov, float verticalFov, float nearDistance, float farDistance)
{
    if (!view)
        return;
    view->SetClipPlanes(nearDistance, farDistance);
    view->SetFieldOfView(horizontalFov, verticalFov, kFovForce);
    flags |= kProjectorPoseChanged;
}

void cubeProjector::UpdateFrustum()
{
    if (!view || !(flags & kProjectorPoseChanged))
        return;
    view->Update(kViewUpdatePlanes | kViewUpdateProjection);
    float horizontal = 0.0f;
    float vertical = 0.0f;
    view->GetFieldOfView(&horizontal, &vertical);
    float n = 0.0f;
    float f = 0.0f;
    view->GetClipPlanes(&n, &f);
    const float tx = std::tan(horizontal * 0.5f);
    const float ty = std::tan(vertical * 0.5f);
    const float centre[3] = {0.0f, 0.0f, (n + f) * 0.5f};
    const float corners[8][3] = {
        {-n * tx, n * ty, n},  {-f * tx, f * ty, f}, {-f * tx, -f * ty, f}, {-n * tx, -n * ty, n},
        {n * tx, n * ty, n},   {n * tx, -n * ty, n}, {f * tx, -f * ty, f},  {f * tx, f * ty, f},
    };
    cubeMath::TransformPoint(centre, frustumCentre, &view->viewToWorld);
    for (int k = 0; k < 8; ++k)
        cubeMath::TransformPoint(corners[k], frustumCorners[k], &view->viewToWorld);
    frustumRadius = std::sqrt(
        std::max(cubeMath::DistanceSquared(frustumCentre, frustumCorners[0]), cubeMath::DistanceSquared(frustumCentre, frustumCorners[1])));
}

bool cubeProjector::IsVisible(cubeView* camera)
{
    if (!(flags & kProjectorEnabled) || !camera || !view)
        return false;
    if (attachedTo) {
        // The stored aim is in the instance's space: it is carried into the world for the
        // view only.
        float forward[3];
        float upAxis[3];
        float point[3];
        cubeMath::RotateVector(direction, forward, &attachedTo->world);
        cubeMath::RotateVector(up, upAxis, &attachedTo->world);
        cubeMath::TransformPoint(target, point, &attachedTo->world);
        float right[3];
        cubeMath::Cross(forward, upAxis, right);
        cubeMath::Normalize(right);
        cubeMath::Cross(upAxis, right, forward);
        cubeMath::Normalize(forward);
        WriteAxes(right, upAxis, forward);
        PlaceEye(point, forward);
        flags |= kProjectorPoseChanged;
    }
    UpdateFrustum();
    float eye[3];
    camera->GetPosition(&eye[0], &eye[1], &eye[2]);
    for (float& e : eye)
        e = -e;
    const float reach = std::max(lodOutDistance, frustumRadius) * camera->distanceScale;
    if (cubeMath::DistanceSquared(eye, frustumCentre) > reach * reach)
        return false;
    bool partial = false;
    return camera->BoxInFrustum(frustumCorners, &partial);
}

// ---- Texture and release ----

cubeTexture* cubeProjector::GetTexture() const
{
    if (!textureHolder || !textureHolder->texture)
        return nullptr;
    cubeTexture* frame = textureHolder->texture->GetRowRecord(frameIndex);
    return frame ? frame : textureHolder->texture;
}

void cubeProjector::EvictTexture()
{
    cubeTexture* texture = GetTexture();
    if (!texture)
        return;
    if (cubeGraphicsDevice* device = cubeEngine::GetDevice())
        device->EvictTexture(texture, true);
}

void cubeProjector::InvalidateTexture()
{
    EvictTexture();
    flags |= kProjectorRedraw;
}

int cubeProjector::Release()
{
    if (view) {
        view->renderTarget = nullptr;
        if (scene)
            scene->DestroyView(view);
        view = nullptr;
    }
    if (textureHolder) {
        if (textureHolder->texture)
            cubeEngine::ReleaseTexture(textureHolder->texture);
        textureHolder->texture = nullptr;
        delete textureHolder;
        textureHolder = nullptr;
    }
    if (timer) {
        cubeEngine::DestroyTimer(timer);
        timer = nullptr;
    }
    attachedTo = nullptr;
    return 0;
}

} // namespace tarn
