// Views: pose, field of view and clip planes, viewport, frustum planes, the update steps
// the renderer and the polygons run, and projection to and from the screen.
#include "Engine/cubeView.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Engine/cubeEngine.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeSurface.h"

namespace tarn {

namespace {

constexpr float kRadiansToDegrees = 57.29578f;

// Pixels from a float that files and callers give: truncated, and held within what an
// int can take so that no value, however large, overflows.
int32_t Pixels(float value)
{
    // Converting a float outside the range of an int is undefined in C++, and infinities are
    // clamped here too. At this limit the sums made from stored values still fit: left plus half
    // the width reaches at most 1.5e9, and left plus width 2e9, both below 2147483647.
    constexpr float kLimit = 1.0e9f;
    // NaN passes through std::clamp unchanged, so it has to be caught before the conversion.
    if (std::isnan(value))
        return 0;
    return static_cast<int32_t>(std::clamp(value, -kLimit, kLimit));
}

int BackBufferSize(bool height)
{
    const cubeGraphicsDevice* device = cubeEngine::GetDevice();
    if (!device)
        return 0;
    return height ? device->backBufferHeight : device->backBufferWidth;
}

} // namespace

cubeView::cubeView()
{
    cubeErrorTrack::ClearError();
    // The planes derive from the default angles and clip distances, so they are built here to be
    // usable before a setter is called.
    BuildViewPlanes();
}

cubeView::~cubeView()
{
    children.Clear();
    // The device must not keep drawing through a view that is gone.
    if (cubeGraphicsDevice* device = cubeEngine::GetDevice(); device && device->currentView == this)
        device->currentView = nullptr;
}

void cubeView::Init(const char* text, cubeScene* owner)
{
    std::memset(name, 0, sizeof name);
    cubeBase::CopyText(name, text, kNameSize - 1);
    scene = owner;
}

void cubeView::AddChildView(cubeView* child)
{
    if (!child || child == this)
        return;
    // A view sits in one list at a time, so it leaves its old one first, without being deleted.
    // The parent is tested before the scene because a child view keeps its scene pointer after it
    // has left the scene's list. Adding a child of this view again moves it to the end.
    if (child->parent)
        child->parent->children.Remove(child, false);
    else if (child->scene)
        child->scene->views.Remove(child, false);
    child->parent = this;
    children.PushBack(child, true);
}

// ---- Pose ----

void cubeView::SetPositionOffset(float x, float y, float z)
{
    // The offset counts from the base and does not add up over calls: with base 10, offsets of 2
    // and then 3 give 13, not 15.
    transform.SetPosition(basePosition[0] + x, basePosition[1] + y, basePosition[2] + z);
}

void cubeView::SetOrientationOffset(float a, float b, float c)
{
    transform.SetAngles(baseAngles[0] + a, baseAngles[1] + b, baseAngles[2] + c);
}

void cubeView::SetPoseOffset(float x, float y, float z, float a, float b, float c)
{
    SetOrientationOffset(a, b, c);
    SetPositionOffset(x, y, z);
}

void cubeView::SetBaseOrientation(float a, float b, float c)
{
    // The offset in force is worked out before the base is overwritten, then applied to the new
    // base. An angle of 1.25 over base 1.0 has offset 0.25, so a new base of 2.0 gives 2.25.
    const float offset[3] = {transform.angles[0] - baseAngles[0], transform.angles[1] - baseAngles[1],
                             transform.angles[2] - baseAngles[2]};
    baseAngles[0] = a;
    baseAngles[1] = b;
    baseAngles[2] = c;
    SetOrientationOffset(offset[0], offset[1], offset[2]);
}

void cubeView::GetPosition(float* x, float* y, float* z) const { transform.GetPosition(x, y, z); }
void cubeView::GetOrientation(float* a, float* b, float* c) const { transform.GetAngles(a, b, c); }

void cubeView::GetPose(float* position, float* angles) const
{
    if (position)
        transform.GetPosition(&position[0], &position[1], &position[2]);
    if (angles)
        transform.GetAngles(&angles[0], &angles[1], &angles[2]);
}

// ---- Projection and viewport ----

void cubeView::SetFieldOfView(float horizontal, float vertical, uint32_t fovFlags)
{
    // Unchanged angles skip the rebuild unless it is forced, which callers need when something
    // else the planes depend on has changed.
    if (!(fovFlags & kFovForce) && horizontal == fov[0] && vertical == fov[1])
        return;
    fov[0] = horizontal;
    fov[1] = vertical;
    fovDegrees[0] = horizontal * kRadiansToDegrees;
    fovDegrees[1] = vertical * kRadiansToDegrees;
    BuildViewPlanes();
}

void cubeView::BuildViewPlanes()
{
    // Only the planes use the clamped angles; fov keeps the values as given, and the projection
    // and the screen scale read those.
    const float h = std::clamp(fov[0], kMinFovRadians, kMaxFovRadians) * 0.5f;
    const float v = std::clamp(fov[1], kMinFovRadians, kMaxFovRadians) * 0.5f;
    // In order: left, right, top, bottom, near, far. Normals point outward, so a point is inside
    // when n.p + d is negative for all six. With nearClip 1, a point at z = 5 gives -5 + 1 = -4,
    // inside the near plane.
    const float planes[6][4] = {
        {-std::cos(h), 0.0f, -std::sin(h), 0.0f}, {std::cos(h), 0.0f, -std::sin(h), 0.0f},
        {0.0f, std::cos(v), -std::sin(v), 0.0f},  {0.0f, -std::cos(v), -std::sin(v), 0.0f},
        {0.0f, 0.0f, -1.0f, nearClip},            {0.0f, 0.0f, 1.0f, -farClip},
    };
    std::memcpy(viewPlanes, planes, sizeof planes);
}

void cubeView::SetVerticalFOV(float vertical)
{
    // The angle itself is scaled by the aspect, not its tangent: 640 x 480 with 0.75 vertical
    // gives 1.0 horizontal. A viewport of no height counts as square.
    const float aspect = viewportHeight != 0 ? static_cast<float>(viewportWidth) / static_cast<float>(viewportHeight) : 1.0f;
    SetFieldOfView(vertical * aspect, vertical, 0);
}

void cubeView::GetFieldOfView(float* horizontal, float* vertical) const
{
    if (horizontal)
        *horizontal = fov[0];
    if (vertical)
        *vertical = fov[1];
}

void cubeView::SetClipPlanes(float nearDistance, float farDistance)
{
    nearClip = nearDistance;
    farClip = farDistance;
    // The near and far planes hold these distances, but the angles passed are the current ones, so
    // without the force flag the call would return before rebuilding.
    SetFieldOfView(fov[0], fov[1], kFovForce);
}

void cubeView::GetClipPlanes(float* nearDistance, float* farDistance) const
{
    if (nearDistance)
        *nearDistance = nearClip;
    if (farDistance)
        *farDistance = farClip;
}

void cubeView::SetViewport(float x, float y, float width, float height, uint32_t viewportFlags)
{
    // Fractions become pixels before the signs are tested, so a negative size keeps its special
    // meaning below. A width of 0.5 on a 1280 back buffer becomes 640.
    if (viewportFlags & kViewportFractions) {
        const float w = static_cast<float>(BackBufferSize(false));
        const float h = static_cast<float>(BackBufferSize(true));
        x *= w;
        width *= w;
        y *= h;
        height *= h;
    }
    viewportLeft = x < 0.0f ? 0 : Pixels(x);
    viewportTop = y < 0.0f ? 0 : Pixels(y);
    // A negative size selects the whole back buffer dimension, whatever the left or top edge is.
    viewportWidth = width < 0.0f ? BackBufferSize(false) : Pixels(width);
    viewportHeight = height < 0.0f ? BackBufferSize(true) : Pixels(height);
    centreX = viewportLeft + viewportWidth / 2;
    centreY = viewportTop + viewportHeight / 2;
}

void cubeView::GetViewport(int32_t* left, int32_t* top, int32_t* width, int32_t* height) const
{
    if (left)
        *left = viewportLeft;
    if (top)
        *top = viewportTop;
    if (width)
        *width = viewportWidth;
    if (height)
        *height = viewportHeight;
}

void cubeView::SetRenderTarget(cubeSurface* target)
{
    if (!target)
        return;
    // The target is only stored; the device receives it in an Update with kViewUpdateTarget. The
    // viewport is reset to the target's full size, so a smaller one must be set after this call.
    renderTarget = target;
    SetViewport(0.0f, 0.0f, static_cast<float>(target->width), static_cast<float>(target->height), 0);
}

// ---- Appearance and state ----

void cubeView::SetClearColorRGB(int r, int g, int b)
{
    // Packed as 0x00RRGGBB. Each component keeps its low eight bits, so 256 becomes 0 rather than
    // 255.
    clearColor = (static_cast<uint32_t>(r & 0xFF) << 16) | (static_cast<uint32_t>(g & 0xFF) << 8) |
                 static_cast<uint32_t>(b & 0xFF);
}

void cubeView::GetClearColorRGB(int* r, int* g, int* b) const
{
    if (r)
        *r = static_cast<int>((clearColor >> 16) & 0xFF);
    if (g)
        *g = static_cast<int>((clearColor >> 8) & 0xFF);
    if (b)
        *b = static_cast<int>(clearColor & 0xFF);
}

void cubeView::SetVisGroups(uint32_t bits, bool on) { visGroups = on ? (visGroups | bits) : (visGroups & ~bits); }

void cubeView::SetDistanceScale(float scale)
{
    // Zero, negative and NaN scales leave the former one in place.
    if (scale > 0.0f)
        distanceScale = scale;
}

void cubeView::SetRenderCallback(Callback callback, void* argument)
{
    preRender = callback;
    preRenderArgument = argument;
}

void cubeView::SetPostRenderCallback(Callback callback, void* argument)
{
    postRender = callback;
    postRenderArgument = argument;
}

// ---- Geometry ----

void cubeView::BuildWorldPlanes()
{
    // A view-space plane n.p + d = 0 with p = q x T (T world-to-view) is, in world space,
    // the plane T n: carried by the transpose of T.
    float transposed[16];
    cubeMath::Transpose(&transform, transposed);
    for (int i = 0; i < 6; ++i)
        cubeMath::TransformPlane(worldPlanes[i], viewPlanes[i], transposed);
}

int cubeView::Update(uint32_t updateFlags)
{
    cubeGraphicsDevice* device = cubeEngine::GetDevice();
    if (updateFlags & kViewUpdatePlanes) {
        // viewToWorld is refreshed only under this flag, so after a change of pose it stays at the
        // old one until such an update.
        cubeMath::InvertAffine(&viewToWorld, &transform);
        BuildWorldPlanes();
    }
    if (updateFlags & kViewUpdateProjection) {
        // Always the perspective of the view's angles: the camera flag is on in every new
        // view and every view a scene file makes (the renderer reads it as "draw the
        // particles here"), so a projection chosen by it would turn every game camera into
        // a 14 m orthographic box.
        cubeProjectionParams params;
        params.horizontalFov = fov[0];
        params.verticalFov = fov[1];
        params.nearClip = nearClip;
        params.farClip = farClip;
        params.left = viewportLeft;
        params.top = viewportTop;
        params.width = viewportWidth;
        params.height = viewportHeight;
        params.centreX = centreX;
        params.centreY = centreY;
        params.mirrored = (flags & kViewMirrored) != 0;
        cubeMath::PerspectiveProjection(params, projection.matrix);
    }
    if (device && (updateFlags & kViewUpdateTarget))
        device->SetRenderTarget(renderTarget, this);
    if (device && (updateFlags & kViewUpdateViewport))
        device->SetViewport(this);
    // A change to either factor makes the product stale, so either flag rebuilds it, unless the
    // view is marked to keep the matrix it has.
    if ((updateFlags & (kViewUpdatePlanes | kViewUpdateProjection)) && !(flags & kViewKeepViewProjection))
        cubeMath::MultiplyRecordMatrix(&transform, projection.matrix, viewProjection.matrix);
    if (!device)
        return 0;
    // Set on each update that has a device, whatever the flags; the destructor clears it again.
    device->currentView = this;
    if (updateFlags & kViewUpdateApply) {
        // The view's own matrices; a drawn geometry sets its world matrix itself.
        device->SetTransform(kTransformKindWorld, cubeMatrixRecord().matrix);
        // These are the stored matrices, so applying without the projection flag sends the
        // projection last built.
        device->SetTransform(kTransformKindView, transform.matrix);
        device->SetTransform(kTransformKindProjection, projection.matrix);
    }
    return 0;
}

float cubeView::ScreenScale() const
{
    // Pixels per unit of x/z or y/z. A height of 480 with a 90 degree vertical angle gives 240 /
    // tan(45) = 240. Both axes use this one scale, so the horizontal angle plays no part.
    return static_cast<float>(viewportHeight) * 0.5f / std::tan(fov[1] * 0.5f);
}

void cubeView::ProjectToScreen(const float* point, int32_t* x, int32_t* y, bool clamp) const
{
    const float k = ScreenScale();
    float v[3];
    cubeMath::TransformPoint(point, v, &transform);
    // Depth zero is replaced to avoid dividing by it; the huge quotients that can follow are held
    // in range by Pixels.
    const float depth = v[2] != 0.0f ? v[2] : 1e-6f;
    // View y points up and screen y down, hence the minus on y. With scale 240 and centre (320,
    // 240), the view-space point (1, 1, 2) lands at 0.5 * 240 + 320 = 440 and -0.5 * 240 + 240 =
    // 120.
    int32_t sx = Pixels(v[0] / depth * k + static_cast<float>(centreX));
    int32_t sy = Pixels(-v[1] / depth * k + static_cast<float>(centreY));
    if (clamp) {
        // The upper bound is inclusive, so a clamped point can lie one pixel past the last column
        // or row.
        sx = std::clamp(sx, viewportLeft, viewportLeft + viewportWidth);
        sy = std::clamp(sy, viewportTop, viewportTop + viewportHeight);
    }
    if (x)
        *x = sx;
    if (y)
        *y = sy;
}

void cubeView::UnprojectFromScreen(float x, float y, float depth, float* out) const
{
    const float k = ScreenScale();
    // Reverses ProjectToScreen, with depth as view-space z rather than distance from the eye.
    // Pixel (440, 120) at depth 2, scale 240 and centre (320, 240) returns to (1, 1, 2).
    const float v[3] = {(x - static_cast<float>(centreX)) * depth / k, -(y - static_cast<float>(centreY)) * depth / k, depth};
    cubeMatrixRecord inverse;
    // Inverted afresh from the current pose, since viewToWorld may date from an earlier update.
    cubeMath::InvertAffine(&inverse, &transform);
    cubeMath::TransformPoint(v, out, &inverse);
}

} // namespace tarn
