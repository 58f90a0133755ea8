// Shadow objects: creation with the projector, aiming along the sun or the light, the
// receiver search with its mark step, drawing the caster into the projector's texture,
// and the merging of the shadows of attached instances.
#include "Engine/cubeShadowObject.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Engine/cubeEngine.h"
#include "Engine/cubeErrorTrack.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeGraphicsDevice.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeLight.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeMath.h"
#include "Engine/cubeProjector.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeTexture.h"
#include "Engine/cubeView.h"

namespace tarn {

namespace {

// Drives one shadow through three phases. Init binds the caster, light and scene and gives a
// top-level caster its projector. Once per view, Update aims that projector and records on each
// touched vertex group which shadow falls on it, then RenderCaster refreshes the texture. The
// phases talk through the flag bits: Mark sets kHasReceivers, which RenderCaster reads, so Update
// has to run first, and kTextureReady says whether the image can be kept. AdoptChild and
// ReleaseChild move a shadow between the scene's lists and a parent's adopted list, and Release
// deletes whatever is still adopted.
constexpr float kFieldOfView = 0.003f;
// The first frustum begins exactly at the eye distance of 5000 and is 2 units deep. These values
// hold until UpdateProjection fits a frustum to the caster.
constexpr float kNear = 5000.0f;
constexpr float kFar = 5002.0f;
// Serves both as the index of the scene bucket that takes redrawn opaque groups and as the highest
// draw class Mark accepts.
constexpr int32_t kReceiverBucket = 4;
// A light carrying this bit makes RenderCaster drop kTextureReady on each pass, even for a static
// caster.
constexpr uint32_t kLightRedrawsStatic = 0x200;
// The projector's view update: frustum planes and projection.
constexpr uint32_t kFrustumUpdate = kViewUpdatePlanes | kViewUpdateProjection;
constexpr uint32_t kTargetUpdate = kViewUpdateViewport | kViewUpdateTarget;
constexpr uint32_t kClearColourAndDepth = cubeGraphicsDevice::kClearColour | cubeGraphicsDevice::kClearDepth;
constexpr uint32_t kZBufferClearColour = 0x00FF00;
// UpdateProjection: a light kind that is not aimed, and a caster with no usable box.
constexpr int kNotAimed = 1;
// The one result that makes Update skip the receiver search; kNotAimed lets it go on with the
// projector as it stands.
constexpr int kUnusableCaster = -1;

constexpr float kDown[3] = {0.0f, -1.0f, 0.0f};

// Stays 0 without a device, which CasterShaderName answers with the L0 names.
int CombinedShaderCode()
{
    int combined = 0;
    if (cubeGraphicsDevice* device = cubeEngine::GetDevice())
        device->GetShaderCaps(nullptr, nullptr, &combined);
    return combined;
}

// Levels are matched exactly, not as a minimum, so a value outside the listed three gets an L0
// shader. Texturing wins over the z-buffer variant: level 0x404 with both flags gives
// L1SHADOWDRAWTEX.
const char* CasterShaderName(int level, uint32_t shadowFlags)
{
    const bool textured = shadowFlags & cubeShadowObject::kCreateTextured;
    switch (level) {
    case 0x202:
        return textured ? "L1SHADOWDRAWTEX" : "L1SHADOWDRAW";
    case 0x404:
    case 0x408:
        if (textured)
            return "L1SHADOWDRAWTEX";
        return (shadowFlags & cubeShadowObject::kCreateZBuffer) ? "L2SHADOWDRAWZBUFFER" : "L1SHADOWDRAW";
    default:
        return textured ? "L0SHADOWDRAWTEX" : "L0SHADOWDRAW";
    }
}

bool IsMoveableInstance(const cubeInstance* instance) { return instance && (instance->flags & kInstanceMoveable); }

// The light's direction in the world (its own when it was never placed).
void LightDirection(const cubeLight* light, float* out)
{
    // The comparison with zero is exact, and the vector is handed on without being normalised.
    const float* source = light->worldDirection;
    if (source[0] == 0.0f && source[1] == 0.0f && source[2] == 0.0f)
        source = light->direction;
    std::copy(source, source + 3, out);
}

} // namespace

cubeShadowObject::cubeShadowObject() { cubeErrorTrack::ClearError(); }

cubeShadowObject::~cubeShadowObject() { Release(); }

// ---- Creation ----

int cubeShadowObject::Init(cubeScene* owner, cubeLight* castingLight, cubeGeometry* castingGeometry, int textureWidth,
                           int textureHeight, uint32_t shadowFlags)
{
    // The set-up runs once. A failure returns before kInitialised is set, so Init can be called
    // again; a repeated call after success only passes the arguments on to the adopted children.
    if (!(flags & kInitialised)) {
        if (!owner) {
            cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "Invalid scene parameter.");
            return -1;
        }
        scene = owner;
        PtrList<cubeLight>& lights = scene->LightList(kLightDirectional);
        light = castingLight ? castingLight : (lights.GetCount() > 0 ? lights.GetAt(0) : nullptr);
        // A null argument keeps a caster that was assigned earlier.
        if (castingGeometry)
            caster = castingGeometry;
        if (shadowFlags & kCreateZBuffer)
            flags |= kZBuffer;
        if (cubeGraphicsDevice* device = cubeEngine::GetDevice())
            shader = device->FindShader(CasterShaderName(CombinedShaderCode(), shadowFlags), 0);

        // Without a light the shadow falls straight down.
        float aim[3] = {kDown[0], kDown[1], kDown[2]};
        if (light)
            LightDirection(light, aim);
        float target[3] = {};
        cubeInstance* instance = caster ? caster->owner : nullptr;
        if (instance)
            instance->GetPosition(&target[0], &target[1], &target[2]);

        // A caster below another instance gets no projector, as it draws into its parent's
        // texture. Its number follows the parent's: if AdoptChild has already listed it as the
        // first child of shadow 300, it becomes 301.
        if (instance && instance->parent) {
            if (parent)
                number = parent->number + static_cast<int32_t>(parent->adopted.size());
        } else {
            const PtrList<cubeShadowObject>& list = IsMoveableInstance(instance) ? scene->dynamicShadows : scene->staticShadows;
            // Steps of 100 leave numbers for children in between: with 3 shadows in the list this
            // one gets 300, and its children count on from there.
            number = 100 * list.GetCount();
            uint32_t projectorFlags = 0;
            // Creation flags are translated one by one, so an unknown bit in shadowFlags does not
            // reach the projector.
            if (shadowFlags & kCreateDynamic)
                projectorFlags |= kProjectorDynamic;
            if (shadowFlags & kCreateProjector40)
                projectorFlags |= 0x40;
            if (shadowFlags & kCreatePassThrough)
                projectorFlags |= kCreatePassThrough;
            if (shadowFlags & kCreateZBuffer)
                projectorFlags |= kProjectorZBuffer;
            if (MakeProjector(target, aim, textureWidth, textureHeight, projectorFlags, drawDistance) != 0)
                return -1;
        }

        // The new projector's texture holds no image yet, so the first RenderCaster must draw it.
        flags &= ~kTextureReady;
        flags |= kInitialised | kProjectionSet;
        if (caster) {
            caster->shadowObject = this;
            // A caster without an instance counts as static too. RenderCaster keeps a static
            // caster's image from view to view and redraws the others.
            if (!IsMoveableInstance(instance))
                flags |= kStatic;
        }
        if (shadowFlags & kCreateTextured)
            flags |= kTexturedCaster;
        if (shadowFlags & kCreateDynamic)
            flags |= kDynamic;
    }
    for (cubeShadowObject* child : adopted)
        child->Init(owner, castingLight, castingGeometry, textureWidth, textureHeight, shadowFlags);
    return 0;
}

int cubeShadowObject::MakeProjector(const float* target, const float* aim, int textureWidth, int textureHeight,
                                    uint32_t projectorFlags, float lodOut)
{
    // An existing projector object is reused. It also stays in place when Create fails, so a
    // caller that wants none after a failure must remove it, as ReleaseChild does.
    if (!projector)
        projector = new cubeProjector;
    if (projector->Create(scene, target, aim, kFieldOfView, kFieldOfView, kNear, kFar, kEyeDistance, textureWidth,
                          textureHeight, projectorFlags) != 0) {
        cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "Error creating projector for shadow caster %d.", number);
        return -1;
    }
    projector->rendererParameter = kRendererParameter;
    // Zero or a negative distance means that none was given and selects the default of 100.
    projector->lodOutDistance = lodOut > 0.0f ? lodOut : kDefaultLodOut;
    return 0;
}

// ---- Aiming ----

bool cubeShadowObject::CasterBounds(float* centre, float (*corners)[3]) const
{
    // Takes the eight local box corners into the world and averages them for the centre. On false
    // the outputs may be partly written and must not be used.
    if (!caster)
        return false;
    // A caster without an owner has its local box taken as world coordinates.
    const cubeMatrixRecord* world = caster->owner ? &caster->owner->world : nullptr;
    float sum[3] = {};
    for (int k = 0; k < 8; ++k) {
        if (world)
            cubeMath::TransformPoint(caster->localBox[k], corners[k], world);
        else
            std::copy(caster->localBox[k], caster->localBox[k] + 3, corners[k]);
        for (int a = 0; a < 3; ++a) {
            // One infinite or NaN coordinate spoils the sum and every extent derived from it, so
            // it rejects the whole box.
            if (!std::isfinite(corners[k][a]))
                return false;
            sum[a] += corners[k][a];
        }
    }
    for (int a = 0; a < 3; ++a)
        centre[a] = sum[a] / 8.0f;
    // The radius is checked here because UpdateProjection derives the depth range from it.
    return std::isfinite(caster->radius);
}

// Points the projector at the caster's centre, measures the box corners in the projector's view
// space and turns the extents into two angles and a depth range. The view is altered before the
// result is known, so the old state is saved first and put back on failure.
int cubeShadowObject::UpdateProjection()
{
    // Set ahead of the early returns, so the bit does not prove that the projector was really
    // aimed.
    flags |= kProjectionSet;
    const bool directional = (flags & kDirectional) != 0;
    if (!projector || !projector->view)
        return kNotAimed;
    // With kDirectional the shadow's own direction is used and no light is needed; otherwise only
    // a directional light will do.
    if (!directional && (!light || light->type != kLightDirectional))
        return kNotAimed;
    float centre[3];
    float corners[8][3];
    if (!CasterBounds(centre, corners))
        return kUnusableCaster;
    float aim[3];
    if (directional)
        std::copy(direction, direction + 3, aim);
    else
        LightDirection(light, aim);

    // The aim is tried on the view first; a caster that gives no usable frustum puts the
    // projector back as it was, so that nothing infinite reaches the view or receivers.
    cubeView* view = projector->view;
    const cubeTransform savedTransform = view->transform;
    float savedTarget[3];
    float savedDirection[3];
    float savedUp[3];
    std::copy(projector->target, projector->target + 3, savedTarget);
    std::copy(projector->direction, projector->direction + 3, savedDirection);
    std::copy(projector->up, projector->up + 3, savedUp);
    // Both calls must come before the corner loop, which reads the view transform they leave
    // behind.
    projector->SetDirection(aim, 0.0f);
    projector->SetPosition(centre);

    float hx = 0.0f;
    float hy = 0.0f;
    float zmin = FLT_MAX;
    // The largest absolute offsets give a frustum symmetric about the axis. Pairing them with the
    // nearest depth gives the widest angle needed, so corners further away fit as well.
    for (const float* corner : corners) {
        float p[3];
        cubeMath::TransformPoint(corner, p, view->transform.matrix);
        hx = std::max(hx, std::fabs(p[0]));
        hy = std::max(hy, std::fabs(p[1]));
        zmin = std::min(zmin, p[2]);
    }
    const float r = caster->radius;
    float horizontal;
    float vertical;
    float nearDistance;
    float farDistance;
    if (directional) {
        // Widens each side by one texel: with hx 10 and a viewport 128 wide, the full width of 20
        // makes a texel 0.15625, so hx becomes 10.15625. The lower limit of 1 prevents a division
        // by zero.
        hx += 2.0f * hx / static_cast<float>(std::max(view->viewportWidth, 1));
        hy += 2.0f * hy / static_cast<float>(std::max(view->viewportHeight, 1));
        vertical = 2.0f * std::atan2(hy, zmin);
        // The horizontal angle is the vertical one scaled by the aspect ratio. A zero height
        // yields 0, which the usable test then rejects.
        horizontal = hy > 0.0f ? vertical * hx / hy : 0.0f;
        // Depth is measured from the fixed eye distance: a radius of 10 gives 4990 to 5020. A
        // radius of 5000 or more would bring the near plane to zero or behind the eye, and is
        // rejected below.
        nearDistance = kEyeDistance - r;
        farDistance = kEyeDistance + 2.0f * r;
    } else {
        // With hx 10, hy 5, zmin 4990 and a radius of 10, the angles are about 0.0040 and 0.0020
        // radians and the depth runs from 4990 to 5010.
        horizontal = 2.0f * std::atan2(hx, zmin);
        vertical = 2.0f * std::atan2(hy, zmin);
        nearDistance = zmin;
        farDistance = zmin + 2.0f * r;
    }
    // Rejects a box that is flat across the view, a corner level with or behind the eye, and an
    // empty depth range. Comparisons with NaN are false, so NaN fails here too.
    const bool usable = hx > 0.0f && hy > 0.0f && zmin > 0.0f && std::isfinite(hx) && std::isfinite(hy) &&
                        std::isfinite(zmin) && std::isfinite(horizontal) && std::isfinite(vertical) &&
                        horizontal > 0.0f && vertical > 0.0f && nearDistance > 0.0f && farDistance > nearDistance;
    if (!usable) {
        view->transform = savedTransform;
        std::copy(savedTarget, savedTarget + 3, projector->target);
        std::copy(savedDirection, savedDirection + 3, projector->direction);
        std::copy(savedUp, savedUp + 3, projector->up);
        return kUnusableCaster;
    }
    // The new values must be in place before the view update rebuilds the planes that the receiver
    // search tests against.
    projector->SetProjection(horizontal, vertical, nearDistance, farDistance);
    return view->Update(kFrustumUpdate);
}

// ---- The frame ----

void cubeShadowObject::Update(cubeView* camera)
{
    // Cleared for each view and set again by Mark, so RenderCaster sees this view's result and not
    // the last one's.
    flags &= ~kHasReceivers;
    if ((flags & kActive) && projector) {
        projector->flags |= kProjectorRedraw;
        // Aiming comes first, so the visibility test and the search work with the projector's
        // current placement.
        if (UpdateProjection() != kUnusableCaster && projector->IsVisible(camera)) {
            scene->staticReceivers.ForEach([this](cubeInstance* receiver) { FindReceivers(receiver, false); });
            scene->moveableReceivers.ForEach([this](cubeInstance* receiver) { FindReceivers(receiver, false); });
        }
    }
    // A shadow that falls on nothing in this view gives back its video memory.
    if (projector && (!(flags & kHasReceivers) || (flags & kSwitchedOff)))
        projector->EvictTexture();
}

// Walks an instance tree, testing spheres first and boxes only where a sphere straddles the
// frustum. Once an instance lies fully inside, its descendants are taken without further frustum
// tests.
void cubeShadowObject::FindReceivers(cubeInstance* instance, bool fullyInside)
{
    if (!instance || !projector || !projector->view)
        return;
    // Returning here or at the sphere test drops the whole subtree, so an instance's sphere has to
    // enclose its children.
    if (!(instance->flags & kInstanceInView) || (instance->flags & kInstanceHidden))
        return;
    const cubeView* test = projector->view;
    if (!fullyInside) {
        bool partial = false;
        if (!test->SphereInFrustum(instance->worldCentre, instance->radius, &partial))
            return;
        fullyInside = !partial;
    }
    // A geometry needs the receiver flag and at least one bit in common with this mask; a mask of
    // 0 leaves the shadow without receivers.
    const uint32_t mask = projector->receiverMask;
    for (int g = 0; g < instance->geometries.GetCount(); ++g) {
        cubeGeometry* geometry = instance->geometries.GetAt(g);
        if (!(geometry->flags & kGeometryShadowReceiver) || !(geometry->flags & mask))
            continue;
        if (fullyInside) {
            MarkAll(geometry);
            continue;
        }
        float centre[3];
        geometry->GetCenter(&centre[0], &centre[1], &centre[2]);
        bool partial = false;
        if (!test->SphereInFrustum(centre, geometry->radius, &partial))
            continue;
        if (!partial) {
            MarkAll(geometry);
        } else if (geometry->groupCount == 1) {
            // A single group needs no test of its own, so the geometry's box stands in for it. The
            // box has to be refreshed before it is read.
            geometry->UpdateWorldBox(nullptr);
            if (test->BoxInFrustum(geometry->worldBox, &partial))
                Mark(&geometry->groups[0]);
        } else {
            for (int n = 0; n < geometry->groupCount; ++n) {
                cubeVertexGroup* group = &geometry->groups[n];
                float groupCentre[3];
                cubeMath::TransformPoint(group->localCentre, groupCentre, &instance->world);
                // The sphere test comes first so that world boxes are rebuilt only for groups that
                // may be touched.
                if (!test->SphereInFrustum(groupCentre, group->radius, nullptr))
                    continue;
                geometry->UpdateGroupWorldBox(group);
                if (test->BoxInFrustum(group->worldBox, &partial))
                    Mark(group);
            }
        }
    }
    // The flag as updated above is passed on, which spares the children their tests when this
    // instance was fully inside.
    instance->children.ForEach([this, fullyInside](cubeInstance* child) { FindReceivers(child, fullyInside); });
}

void cubeShadowObject::MarkAll(cubeGeometry* geometry)
{
    for (int n = 0; n < geometry->groupCount; ++n)
        Mark(&geometry->groups[n]);
}

// Links the group to this shadow. The bucket is filled while shadowReceivers is still empty, so
// the push has to come last, or an opaque group would never be queued. Looking only at the last
// entry finds a duplicate because one shadow's search ends before the next one begins.
void cubeShadowObject::Mark(cubeVertexGroup* group)
{
    // Classes 2 to 4 can receive. A group of class 1 or 5 is passed over and does not count as a
    // receiver either.
    if (group->drawClass < 2 || group->drawClass > kReceiverBucket)
        return;
    flags |= kHasReceivers;
    // An opaque group is drawn again in the translucent level, once, with its shadows.
    if (group->drawClass == 2 && group->shadowReceivers.empty())
        scene->buckets[kReceiverBucket].Add(group, FLT_MAX);
    // A receiver reachable twice (listed and below a listed instance) carries the
    // shadow once.
    if (group->shadowReceivers.empty() || group->shadowReceivers.back() != this)
        group->shadowReceivers.push_back(this);
}

// Redraws the silhouette only when the kept image no longer serves, then lets the adopted children
// add theirs to the same texture.
void cubeShadowObject::RenderCaster(cubeView* camera)
{
    // A child skips the receiver test, since the search runs with the parent's projector and the
    // parent has already decided to draw.
    const bool child = (flags & kChild) != 0;
    if (!child && (!(flags & kHasReceivers) || (flags & kSwitchedOff)))
        return;
    cubeGraphicsDevice* device = cubeEngine::GetDevice();
    cubeTexture* texture = projector ? projector->GetTexture() : nullptr;
    // A texture without kSurfaceChanged has lost its image, so even a static shadow has to draw
    // again.
    if (!child && (!texture || !(texture->flags & kSurfaceChanged)))
        flags &= ~kTextureReady;
    if (!(flags & kStatic) || (light && (light->flags & kLightRedrawsStatic)))
        flags &= ~kTextureReady;
    // This return lies before the loop over the children, so they are visited only on a pass that
    // gets beyond it.
    if (flags & kTextureReady)
        return;

    if (child) {
        // The nearest ancestor with a projector holds the texture.
        cubeShadowObject* holder = parent;
        while (holder && !holder->projector)
            holder = holder->parent;
        // The child uses its own caster and shader but does not clear, as that would wipe the
        // silhouette the parent has just drawn.
        if (holder && device && caster)
            device->DrawShadowCaster(holder->projector, caster, shader, (flags & kTexturedCaster) != 0);
        flags |= kTextureReady;
    } else if (projector && projector->view) {
        projector->flags &= ~kProjectorCasterPending;
        // If the texture cannot be made resident, kTextureReady stays clear and the next pass
        // tries again.
        if (device && texture && device->EnsureTextureResident(texture) > 0) {
            cubeView* view = projector->view;
            // The target has to be selected and the clear colour chosen before Clear, which acts
            // on both.
            view->Update(kTargetUpdate);
            view->SetClearColor((flags & kZBuffer) ? kZBufferClearColour : 0);
            device->Clear(view, kClearColourAndDepth);
            if (caster)
                device->DrawShadowCaster(projector, caster, shader, (flags & kTexturedCaster) != 0);
            // The image is current until the texture is evicted or the device lost.
            texture->flags |= kSurfaceChanged;
            flags |= kTextureReady;
            // Counts redrawn textures, not casters: children drawn into the same texture add
            // nothing.
            ++scene->shadowCounter;
        }
    }
    // A hidden caster instance also keeps the shadows merged below it from being drawn.
    if (caster && caster->owner && (caster->owner->flags & kInstanceHidden))
        return;
    for (cubeShadowObject* each : adopted)
        each->RenderCaster(camera);
}

// ---- Textures ----

int cubeShadowObject::LoadTexture(const char* fileName)
{
    // The file is loaded into a fresh stage, and the old texture is given up only after success,
    // so a failed load leaves the shadow as it was.
    auto* stage = new cubeMaterialStage;
    // The buffer starts zeroed and the copy limit is 128 of its 129 bytes, which leaves room for
    // the terminator.
    char name[kTextureNameSize] = {};
    cubeBase::CopyText(name, fileName ? fileName : "", kTextureNameSize - 1);
    stage->SetTexture(name, 0);
    stage->frameCount = 1;
    if (!fileName || !fileName[0] || stage->LoadTexture(name, nullptr, 0.0f, 0) != 0 || !stage->texture) {
        stage->ReleaseTexture(false);
        delete stage;
        return -1;
    }
    if (ownTexture) {
        ownTexture->ReleaseTexture(false);
        delete ownTexture;
    }
    ownTexture = stage;
    flags |= kOwnTexture;
    return 0;
}

void cubeShadowObject::InvalidateTexture()
{
    // Clearing kTextureReady as well makes the next RenderCaster draw even for a static caster.
    if (projector)
        projector->InvalidateTexture();
    flags &= ~kTextureReady;
}

// ---- Children ----

void cubeShadowObject::RemoveChild(cubeShadowObject* child)
{
    // Only unlinks the child: its parent pointer and its lifetime are left to the caller. A child
    // that is not listed changes nothing.
    adopted.erase(std::remove(adopted.begin(), adopted.end(), child), adopted.end());
}

void cubeShadowObject::AdoptChild(cubeShadowObject* child)
{
    if (!child || child == this || std::find(adopted.begin(), adopted.end(), child) != adopted.end())
        return;
    // One owner at a time: a child another shadow holds is let go there first.
    if (child->parent)
        child->parent->ReleaseChild(child);
    // This must follow the release by the former parent, because ReleaseChild puts the child into
    // one of these scene lists. A shadow left there would be handled both on its own and as a
    // child.
    if (scene) {
        if (!scene->staticShadows.Remove(child, false))
            scene->dynamicShadows.Remove(child, false);
    }
    child->parent = this;
    adopted.push_back(child);
    child->flags &= ~kTextureReady;
    child->flags |= kChild;
    // The child keeps its projector object but gives up the video memory, so a later ReleaseChild
    // need not make a new projector.
    if (child->projector) {
        child->projector->EvictTexture();
        flags |= kProjectionSet;
    }
}

void cubeShadowObject::ReleaseChild(cubeShadowObject* child)
{
    if (!child || std::find(adopted.begin(), adopted.end(), child) == adopted.end())
        return;
    RemoveChild(child);
    child->parent = nullptr;
    if (scene) {
        // The list is chosen by this shadow's caster, not the child's: a child split off from a
        // static parent becomes static.
        const bool moveable = caster && IsMoveableInstance(caster->owner);
        if (child->caster && moveable) {
            scene->dynamicShadows.PushBack(child, true);
        } else {
            child->flags |= kStatic;
            scene->staticShadows.PushBack(child, true);
        }
    }
    child->flags &= ~kChild;
    // The child may never have had a projector. The new one starts from this shadow's light and
    // position, and the child's next Update aims it at its own caster.
    if (!child->projector && child->scene) {
        float aim[3] = {kDown[0], kDown[1], kDown[2]};
        if (light)
            LightDirection(light, aim);
        float target[3] = {};
        if (caster && caster->owner)
            caster->owner->GetPosition(&target[0], &target[1], &target[2]);
        // The distance comes from the child's drawDistance, then its geometry's lodOut, then the
        // default: 0 and 250 give 250, while 0 and 0 give 100.
        const float lodOut = child->caster ? child->caster->lodOut : 0.0f;
        if (child->MakeProjector(target, aim, width, height, (flags & kZBuffer) ? kProjectorZBuffer : 0,
                                 child->drawDistance > 0.0f ? child->drawDistance : lodOut) != 0) {
            delete child->projector;
            // With a null projector, Update and RenderCaster pass the child over instead of using
            // one that was only half made.
            child->projector = nullptr;
        }
    }
}

void cubeShadowObject::SetActive(bool on)
{
    if (on)
        flags |= kActive;
    else
        flags &= ~kActive;
}

void cubeShadowObject::SetDrawDistance(float distance)
{
    // The value is kept even without a projector, since Init and ReleaseChild hand it to the one
    // they make. Zero or less leaves a live projector's distance unchanged.
    drawDistance = distance;
    if (projector && distance > 0.0f)
        projector->lodOutDistance = distance;
}

int cubeShadowObject::Release()
{
    // The children go with their parent; their geometries must not point at them.
    std::vector<cubeShadowObject*> children;
    // The list is emptied first, so nothing that happens while the children are deleted can
    // disturb the loop.
    children.swap(adopted);
    for (cubeShadowObject* child : children) {
        // Each child's destructor calls Release in turn; with its parent pointer cleared it does
        // not reach back into this object.
        child->parent = nullptr;
        // The geometry may have been given another shadow meanwhile, and that link must survive.
        if (child->caster && child->caster->shadowObject == child)
            child->caster->shadowObject = nullptr;
        child->caster = nullptr;
        delete child;
    }
    if (parent) {
        // Unlinking here keeps the parent from deleting this object a second time.
        parent->RemoveChild(this);
        parent = nullptr;
    }
    if (projector) {
        projector->Release();
        delete projector;
        // Cleared pointers let the destructor run Release again after an explicit call.
        projector = nullptr;
    }
    if (ownTexture) {
        ownTexture->ReleaseTexture(false);
        delete ownTexture;
        ownTexture = nullptr;
    }
    flags &= ~kOwnTexture;
    return 0;
}

} // namespace tarn
