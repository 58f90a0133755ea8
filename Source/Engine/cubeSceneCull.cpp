// Culling and bucketing: a view walks each instance tree, drops what is hidden, outside
// its visibility groups or outside its frustum, picks the geometries whose level of detail
// fits the distance, and puts their sections into the scene's seven draw buckets; each
// bucket is then sorted and queued on the device.
//
// The culling is hierarchical: a hidden or invisible instance costs one test and its whole
// subtree is skipped, and an instance entirely inside the frustum spares its geometries
// their own tests. Distances stay squared throughout; no square root is taken.
#include <algorithm>
#include <cmath>
#include <limits>

#include "Engine/cubeEngine.h"
#include "Engine/cubeGraphicsDevice.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeReflectionMapper.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeShader.h"
#include "Engine/cubeView.h"

namespace tarn {

namespace {

constexpr float kPi = 3.1415927f;
// Sky and other far geometry sorts as if this much higher than it is, so that it lies
// beyond every ordinary section.
constexpr float kFarGeometryLift = 100000.0f;

// Geometry bits the culling writes: visible at its level of detail, and visible while
// crossing the frustum's boundary.
constexpr uint32_t kGeometryVisible = 0x1;
constexpr uint32_t kGeometryCrossing = 0x2;
constexpr uint32_t kGeometryCullBits = 0xF;
constexpr uint32_t kGeometrySortFar = 0x40000000;

// The eye in world space (the view's transform is world-to-view).
void EyePosition(const cubeView* view, float* eye)
{
    const float origin[3] = {};
    cubeMath::TransformPoint(origin, eye, &view->viewToWorld);
}

// Marks the geometries of a visible instance by their level of detail and, for one that
// crosses the frustum's boundary, by their own bounds.
void CullGeometries(cubeInstance* instance, const cubeView* view)
{
    float eye[3];
    EyePosition(view, eye);
    const float dist2 = cubeMath::DistanceSquared(eye, instance->worldCentre);
    const float lodScale2 = view->distanceScale * view->distanceScale;
    const bool neverCulled = (instance->flags & kInstanceNoCulling) != 0;
    const bool inside = (instance->flags & kInstanceInsideFrustum) != 0;
    instance->geometries.ForEach([&](cubeGeometry* geometry) {
        geometry->flags &= ~kGeometryCullBits;
        if ((instance->flags & kInstanceNotRendered) || (geometry->flags & kGeometryNotDrawn))
            return;
        if (!neverCulled) {
            const float lodIn2 = geometry->lodIn * geometry->lodIn * lodScale2;
            const float lodOut2 = geometry->lodOut * geometry->lodOut * lodScale2;
            if (!(lodIn2 <= dist2 && dist2 < lodOut2))
                return;
        }
        if (inside) {
            geometry->flags |= kGeometryVisible;
            return;
        }
        // The world centre is kept until the instance's transform changes again.
        geometry->GetCenter(nullptr, nullptr, nullptr);
        geometry->flags |= kGeometryWorldCentreCached;
        bool crossing = false;
        if (!view->SphereInFrustum(geometry->worldCentre, geometry->radius, &crossing))
            return;
        if (!crossing) {
            geometry->flags |= kGeometryVisible;
            return;
        }
        geometry->UpdateWorldBox(nullptr);
        bool boxCrossing = false;
        if (view->BoxInFrustum(geometry->worldBox, &boxCrossing))
            geometry->flags |= boxCrossing ? (kGeometryVisible | kGeometryCrossing) : kGeometryVisible;
    });
}

} // namespace

// ---- Instances ----

void cubeView::DrawInstance(cubeInstance* instance, cubeView* view) { DrawInstanceAt(instance, view, 0); }

void cubeView::DrawInstanceAt(cubeInstance* instance, cubeView* view, int depth)
{
    if (!instance || !view || depth >= kMaxInstanceDepth)
        return;
    instance->flags &= ~(kInstanceInView | kInstanceInsideFrustum);
    if (instance->scene)
        ++instance->scene->renderCounts.instancesTested;
    if (instance->flags & (kInstanceHidden | kInstanceExcluded))
        return;
    if (!instance->IsInVisGroups(view))
        return;

    if (instance->flags & (kInstanceStamp | kInstanceBillboard)) {
        float angles[3];
        view->GetOrientation(&angles[0], &angles[1], &angles[2]);
        if (instance->flags & kInstanceStamp)
            instance->SetOrientation(angles[0], kPi - angles[1], -angles[2]);
        else
            instance->SetOrientation(0.0f, kPi - angles[1], 0.0f);
    }
    bool moved = instance->UpdateTransform();

    const bool parentInside = instance->parent && (instance->parent->flags & kInstanceInsideFrustum);
    if ((instance->flags & kInstanceNoCulling) || parentInside) {
        instance->flags |= kInstanceInView | kInstanceInsideFrustum;
    } else {
        bool crossing = false;
        if (view->SphereInFrustum(instance->worldCentre, instance->radius, &crossing))
            instance->flags |= crossing ? kInstanceInView : (kInstanceInView | kInstanceInsideFrustum);
    }
    if (!(instance->flags & kInstanceInView))
        return;
    if (instance->scene)
        ++instance->scene->renderCounts.instancesVisible;
    if (instance->drawHook) {
        instance->drawHook(instance, instance->drawHookArgument);
        // What the hook posed below this instance follows it now.
        if (instance->UpdateTransform())
            moved = true;
    }

    CullGeometries(instance, view);
    instance->CollectSections(view);

    instance->children.ForEach([&](cubeInstance* child) {
        if (moved)
            child->flags |= kInstanceTransformDirty;
        DrawInstanceAt(child, view, depth + 1);
    });
}

void cubeInstance::CollectSections(cubeView* view)
{
    if ((flags & kInstanceNotRendered) || !view || !scene)
        return;
    float eye[3];
    EyePosition(view, eye);
    PtrList<cubeReflectionMapper>& mappers = scene->reflectionMappers;
    geometries.ForEach([&](cubeGeometry* geometry) {
        if (!(geometry->flags & kGeometryVisible) || (geometry->flags & kGeometryShadowObject))
            return;
        if (geometry->flags & kGeometrySpecialMesh)
            mappers.ForEach([geometry, view](cubeReflectionMapper* mapper) { mapper->RegisterVisible(geometry, view); });
        for (int s = 0; s < geometry->groupCount; ++s) {
            cubeVertexGroup& section = geometry->groups[s];
            if (section.drawClass < 0 || section.drawClass >= cubeScene::kBucketCount)
                continue;
            float centre[3];
            cubeMath::TransformPoint(section.localCentre, centre, &world);
            if (geometry->flags & kGeometrySortFar)
                centre[1] += kFarGeometryLift;
            scene->buckets[section.drawClass].Add(&section, cubeMath::DistanceSquared(centre, eye));
            ++scene->renderCounts.sectionsQueued;
        }
    });
}

// ---- Buckets ----

void cubeDrawBucket::Add(cubeVertexGroup* section, float distance)
{
    if (count == capacity) {
        const int32_t grown = capacity == 0 ? kFirstCapacity : capacity * 2;
        std::unique_ptr<cubeDrawEntry[]> larger(new cubeDrawEntry[size_t(grown)]);
        std::copy(entries.get(), entries.get() + count, larger.get());
        entries = std::move(larger);
        capacity = grown;
    }
    // A key that is not a number would leave the sort without a defined order (and
    // std::sort free to run past the array): anything not finite counts as the farthest.
    if (!std::isfinite(distance))
        distance = std::numeric_limits<float>::infinity();
    entries[count++] = cubeDrawEntry{distance, section};
}

void cubeDrawBucket::Draw(int32_t level, bool perSection)
{
    cubeGraphicsDevice* device = cubeEngine::GetDevice();
    if (!device || count == 0)
        return;
    const Compare order = compare;
    std::sort(entries.get(), entries.get() + count,
              [order](const cubeDrawEntry& a, const cubeDrawEntry& b) { return order(&a, &b) < 0; });
    for (int32_t n = 0; n < count; ++n) {
        auto* section = static_cast<cubeVertexGroup*>(entries[n].item);
        if (!section || device->PrepareGeometry(section->owner) <= 0)
            continue;
        if (perSection) {
            if (cubeDrawRowEntry* entry = device->AppendRowEntry(level)) {
                entry->shader = section->shader;
                entry->binding = section;
            }
            continue;
        }
        cubeShader* shader = section->shader;
        cubeMaterial* material = section->material;
        if (!shader || !material || level < 0 || level >= cubeShader::kDrawRows)
            continue;
        if (shader->rowEntries[level] < 0) {
            cubeDrawRowEntry* entry = device->AppendRowEntry(level);
            if (!entry)
                continue;
            entry->shader = shader;
            shader->rowEntries[level] = device->GetDrawRow(level).count - 1;
        }
        if (!material->drawListInUse) {
            material->drawListInUse = true;
            shader->QueueMaterial(level, material);
        }
        // The chunks of one vertex buffer stay together, so that the device binds each
        // buffer once per material.
        std::vector<cubeVertexGroup*>& list = material->drawList;
        size_t after = list.size();
        for (size_t k = list.size(); k > 0; --k) {
            if (list[k - 1]->vertexBuffer == section->vertexBuffer) {
                after = k;
                break;
            }
        }
        material->AddDrawEntry(section);
        std::rotate(list.begin() + std::ptrdiff_t(after), list.end() - 1, list.end());
    }
}

} // namespace tarn
