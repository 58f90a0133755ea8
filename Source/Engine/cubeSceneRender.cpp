// Drawing a scene's frame: the scene brings its lights, projectors and animated textures
// up to date, then each view culls the instances into the scene's seven draw buckets,
// queues them on the device level by level and lets the device draw. Nested views draw
// before or after their parent as its flags say. Everything the frame fills (buckets,
// rows, material lists) keeps its capacity, so a steady frame allocates nothing. The
// scene's lists are walked node by node (ForEach), never by index: an index costs a walk
// from the head, and the lists grow with the field of cars.
#include "Engine/cubeEngine.h"
#include "Engine/cubeGraphicsDevice.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeLight.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeProjector.h"
#include "Engine/cubeReflectionMapper.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeShadowObject.h"
#include "Engine/cubeStaticGrid.h"
#include "Engine/cubeView.h"

namespace tarn {

namespace {

// A global light's changes since the last frame (colour, position, direction).
constexpr uint32_t kLightChangeBits = 0x0f00;
// A dynamic shadow object that is switched off draws only when it keeps its own texture.
constexpr uint32_t kShadowSwitchedOff = cubeShadowObject::kSwitchedOff;
constexpr uint32_t kShadowOwnTexture = cubeShadowObject::kOwnTexture;

// The view steps: the frustum and projection before culling, the device's target,
// viewport and matrices before drawing, and the whole state again after nested views.
constexpr uint32_t kCullUpdate = kViewUpdatePlanes | kViewUpdateProjection;
constexpr uint32_t kDrawUpdate = kViewUpdateApply | kViewUpdateTarget | kViewUpdateViewport;
constexpr uint32_t kRestoreUpdate = kDrawUpdate | kViewUpdatePlanes | kViewUpdateProjection;
// A reflection map's face view: everything at once, frustum to matrices.
constexpr uint32_t kReflectionFaceUpdate = kDrawUpdate | kCullUpdate;

// Per level: one draw record per section (else batched by material).
constexpr bool kPerSectionLevels[cubeScene::kBucketCount] = {false, true, false, true, true, false, true};

// Brings an instance's world matrix up to date before the traversal reaches it, its
// ancestors' first; what changes marks the children so that they follow.
void UpdateWorldOf(cubeInstance* instance, int depth)
{
    if (!instance || depth >= cubeView::kMaxInstanceDepth)
        return;
    if (instance->parent) {
        UpdateWorldOf(instance->parent, depth + 1);
    }
    if (!instance->UpdateTransform())
        return;
    instance->children.ForEach([](cubeInstance* child) { child->flags |= kInstanceTransformDirty; });
}

bool DrawsDynamicShadow(const cubeShadowObject* shadow)
{
    return !(shadow->flags & kShadowSwitchedOff) || (shadow->flags & kShadowOwnTexture);
}

} // namespace

// ---- The scene's frame ----

int cubeScene::Render(int presentFirst)
{
    cubeGraphicsDevice* device = cubeEngine::GetDevice();
    PtrList<cubeLight>& globalLights = LightList(kLightDirectional);
    renderCounts = cubeRenderCounts{};

    cubeLight* mainLight = globalLights.GetCount() > 0 ? globalLights.GetAt(0) : nullptr;
    if (mainLight && (mainLight->flags & kLightChangeBits)) {
        projectors.ForEach([mainLight](cubeProjector* projector) { projector->UpdateForLight(mainLight); });
        secondProjectors.ForEach([mainLight](cubeProjector* projector) { projector->UpdateForLight(mainLight); });
    }

    // A light carried by an instance follows the instance's move of this frame: the
    // instance's world matrix is made current first.
    for (PtrList<cubeLight>& list : lights) {
        list.ForEach([](cubeLight* light) {
            if (!(light->flags & kLightActive) || !light->parent)
                return;
            UpdateWorldOf(light->parent, 0);
            light->UpdateWorld(nullptr, true);
        });
    }

    animatedGeometries.ForEach([](cubeGeometry* geometry) { geometry->AdvanceTextureFrames(); });

    if (presentFirst && device)
        device->Present();

    // The mappers' timers run on the engine's one mapper clock: a single reading serves
    // every mapper for every view of the frame. A reading costs a call into the system,
    // and a race's scene holds a mapper for each car.
    int64_t mapperReading = 0;
    if (reflectionMappers.GetCount() > 0)
        mapperReading = reflectionMappers.GetAt(0)->timer.ReadCounter();
    views.ForEach([this, mapperReading](cubeView* view) {
        reflectionMappers.ForEach(
            [this, view, mapperReading](cubeReflectionMapper* mapper) { mapper->Update(this, view, mapperReading); });
        view->Render(moveableInstances, staticInstances);
    });

    // The stages' ticks are read by the texture frames of the next frame.
    if (flags & kSceneAnimatedStages)
        cubeMaterialLib::Get().AdvanceStageTimers(cubeEngine::SceneTimerLap(0));

    globalLights.ForEach([](cubeLight* light) { light->flags &= ~kLightChangeBits; });
    flags &= ~kSceneOmniLightsChanged;
    return 0;
}

// ---- A view ----

int cubeView::Render(PtrList<cubeInstance>& moveable, PtrList<cubeInstance>& statics)
{
    if (flags & kViewChildrenFirst)
        RenderChildren(moveable, statics);
    if (!(flags & kViewActive) || !scene)
        return 0;
    cubeGraphicsDevice* device = cubeEngine::GetDevice();

    if (preRender)
        preRender(this, preRenderArgument);
    Update(kCullUpdate);

    if (device)
        device->ClearDrawRows(true);
    for (cubeDrawBucket& bucket : scene->buckets)
        bucket.count = 0;
    scene->staticReceivers.ForEach([](cubeInstance* receiver) { receiver->ClearViewMarks(); });
    scene->moveableReceivers.ForEach([](cubeInstance* receiver) { receiver->ClearViewMarks(); });

    moveable.ForEach([this](cubeInstance* instance) { DrawInstance(instance, this); });
    if (!(flags & kViewNoStatic)) {
        if (scene->grid && (scene->flags & kSceneStaticGrid)) {
            scene->grid->DrawVisibleCells(this, scene->gridCounter);
            ++scene->gridCounter;
        } else {
            statics.ForEach([this](cubeInstance* instance) { DrawInstance(instance, this); });
        }
    }

    const bool shadows = DrawsShadows();
    const bool staticShadows = shadows && (scene->flags & kSceneStaticCastShadows);
    const bool dynamicShadows = shadows && (scene->flags & kSceneMoveableCastShadows);
    if (staticShadows)
        scene->staticShadows.ForEach([this](cubeShadowObject* shadow) { shadow->Update(this); });
    if (dynamicShadows)
        scene->dynamicShadows.ForEach([this](cubeShadowObject* shadow) {
            if (DrawsDynamicShadow(shadow))
                shadow->Update(this);
        });

    for (int level = 0; level < cubeScene::kBucketCount; ++level)
        scene->buckets[level].Draw(level, kPerSectionLevels[level]);

    if (shadows) {
        scene->shadowCounter = 0;
        if (staticShadows)
            scene->staticShadows.ForEach([this](cubeShadowObject* shadow) { shadow->RenderCaster(this); });
        if (dynamicShadows)
            scene->dynamicShadows.ForEach([this](cubeShadowObject* shadow) {
                if (DrawsDynamicShadow(shadow))
                    shadow->RenderCaster(this);
            });
    }

    Update(kDrawUpdate);
    if (device)
        device->RenderScene(scene, this, true);
    if (postRender)
        postRender(this, postRenderArgument);

    if (flags & kViewChildrenAfter) {
        RenderChildren(moveable, statics);
        Update(kRestoreUpdate);
    }
    return 0;
}

// ---- A reflection map's faces ----

int cubeGraphicsDevice::RenderSceneView(cubeScene* scene, cubeView* view, int single, PtrList<cubeInstance>& instances)
{
    if (!scene || !view)
        return -1;
    constexpr int kCubeFaces = 6;
    const int faces = single ? 1 : kCubeFaces;
    float eye[3];
    view->GetPosition(&eye[0], &eye[1], &eye[2]);
    for (int f = 0; f < faces; ++f) {
        // The faces follow the first view in the mapper's array. Each stands at the
        // first one's eye: a face left where it was would draw from its last place.
        cubeView* face = view + f;
        if (f > 0) {
            face->SetPositionOffset(eye[0], eye[1], eye[2]);
            face->Update(kReflectionFaceUpdate);
        }
        for (cubeDrawBucket& bucket : scene->buckets)
            bucket.count = 0;
        instances.ForEach([face](cubeInstance* instance) { cubeView::DrawInstance(instance, face); });
        for (int level = 0; level < cubeScene::kBucketCount; ++level)
            scene->buckets[level].Draw(level, kPerSectionLevels[level]);
        RenderScene(scene, face, true);
    }
    return 0;
}

void cubeView::RenderChildren(PtrList<cubeInstance>& moveable, PtrList<cubeInstance>& statics)
{
    children.ForEach([&moveable, &statics](cubeView* child) { child->Render(moveable, statics); });
}

bool cubeView::DrawsShadows() const
{
    return (flags & kViewShadows) && scene && (scene->flags & kSceneShadowBits);
}

} // namespace tarn
