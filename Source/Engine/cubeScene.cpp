// Scenes: creation with the default light, settings, views and lights, light selection,
// device preparation, the instance lists and unloading.
#include "Engine/cubeScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "Engine/cubeActor.h"
#include "Engine/cubeAnimation.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeLight.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeMath.h"
#include "Engine/cubeParticleSystem.h"
#include "Engine/cubeProjector.h"
#include "Engine/cubeReflectionMapper.h"
#include "Engine/cubeShadowObject.h"
#include "Engine/cubeStaticGrid.h"
#include "Engine/cubeTexture.h"
#include "Engine/cubeView.h"
#include "Framework/StringUtil.h"

namespace tarn {

namespace {

constexpr char kDefaultLightName[] = "DefaultDirLight";
// Textures carrying this bit are the ones PrepareForDevice and RestoreDeviceData make resident;
// they skip the rest.
constexpr uint32_t kTextureKeepResident = 0x4;
// The light limit by the device's pixel-shader level.
constexpr int32_t kLightLimitLow = 6;
constexpr int32_t kLightLimitMiddle = 8;
constexpr int32_t kLightLimitHigh = 12;
// SelectLights adds this to a moveable light's squared distance, which puts it behind fixed lights
// up to 1000 units away. A fixed light 50 units off has key 2500, while a moveable one only 10
// units off has 1000100.
constexpr float kMoveableLightPenalty = 1000000.0f;

// Sort order of the seven draw buckets: near to far for the opaque passes.
constexpr bool kBucketAscending[cubeScene::kBucketCount] = {true, false, true, false, false, true, false};

// The count is read again at each step and entries are fetched by index, so visit must not remove
// entries from the list: the one after a removed entry would move into its place and be skipped.
// Callers that remove collect first or use Drain.
template <typename T, typename Visit>
void ForEach(PtrList<T>& list, Visit visit)
{
    for (int i = 0; i < list.GetCount(); ++i)
        visit(list.GetAt(i));
}

} // namespace

int cubeDrawBucket::CompareAscending(const cubeDrawEntry* a, const cubeDrawEntry* b)
{
    // The keys are compared rather than subtracted, because a difference turned into an int would
    // lose fractions: 0.5 against 0.25 must give 1, not 0.
    if (a->key > b->key)
        return 1;
    return a->key < b->key ? -1 : 0;
}

// Negating is enough, since the ascending comparison returns just -1, 0 or 1; equal keys stay
// equal in both directions.
int cubeDrawBucket::CompareDescending(const cubeDrawEntry* a, const cubeDrawEntry* b) { return -CompareAscending(a, b); }

namespace {
uint64_t NextInstanceGeneration()
{
    static uint64_t last = 0;
    // Counting up before returning makes 1 the first number, which leaves 0 free to mean "no
    // generation" in IsInstanceGenerationLive.
    return ++last;
}
} // namespace

// The number is compared with those of the listed scenes and no scene pointer is taken from the
// caller, so a stale holder can ask without risk of following a dead pointer. If a scene had 3
// when the holder noted it and has since unloaded and taken 5, asking for 3 gives false.
bool cubeScene::IsInstanceGenerationLive(uint64_t generation)
{
    if (generation == 0)
        return false;
    PtrList<cubeScene>& scenes = cubeEngine::GetSceneList();
    for (int i = 0; i < scenes.GetCount(); ++i)
        if (scenes.GetAt(i)->instanceGeneration_ == generation)
            return true;
    return false;
}

cubeScene::cubeScene() : instanceGeneration_(NextInstanceGeneration())
{
    // The comparison is fixed per bucket for the life of the scene: buckets 0, 2 and 5 sort
    // ascending and the other four descending.
    for (int i = 0; i < kBucketCount; ++i)
        buckets[i].compare = kBucketAscending[i] ? &cubeDrawBucket::CompareAscending : &cubeDrawBucket::CompareDescending;
    cubeLight* light = nullptr;
    // Gives a new scene an active directional light from the start. Its name is what CreateLight
    // looks for when a directional light is made later and takes its place.
    CreateLight(&light, kDefaultLightName, kLightDirectional, kCreateLightActive);
    light->SetColor(2, 255, 255, 255);
    light->SetDirection(0.2f, 0.0f, -0.13f);
}

cubeScene::~cubeScene()
{
    // Unload leaves the second view list and the cockpit-part names as they are, so both last
    // through an unload and are cleared only on destruction.
    Unload();
    secondViews.Clear();
    staticShadows.Clear();
    dynamicShadows.Clear();
    cockpitParts.clear();
}

int cubeScene::Init(uint32_t /*creationFlags*/)
{
    // This starting value stands when there is no device to ask, so a scene without a device gets
    // the highest limit, 12.
    int level = 0x408;
    if (cubeGraphicsDevice* device = cubeEngine::GetDevice())
        device->GetShaderCaps(nullptr, nullptr, &level);
    // Levels are matched exactly, not by order: a level other than the three named here gets the
    // low limit, even if its number is larger.
    if (level == 0x408)
        lightLimit = kLightLimitHigh;
    else if (level == 0x101 || level == 0x202)
        lightLimit = kLightLimitMiddle;
    else
        lightLimit = kLightLimitLow;
    return 0;
}

// ---- Settings ----

void cubeScene::SetAmbientColor(int r, int g, int b)
{
    // Channels are divided without clamping, so 255 gives 1.0 and larger arguments give more than
    // 1. Unlike the fog setters, this one raises no change flag.
    ambientColor[0] = static_cast<float>(r) / 255.0f;
    ambientColor[1] = static_cast<float>(g) / 255.0f;
    ambientColor[2] = static_cast<float>(b) / 255.0f;
}

void cubeScene::SetFogColor(int r, int g, int b)
{
    fogColor[0] = static_cast<float>(r) / 255.0f;
    fogColor[1] = static_cast<float>(g) / 255.0f;
    fogColor[2] = static_cast<float>(b) / 255.0f;
    flags |= kSceneFogChanged;
}

void cubeScene::SetFogStart(float distance)
{
    fogStart = distance;
    flags |= kSceneFogChanged;
}

void cubeScene::SetFogEnd(float distance)
{
    // The limit is the fog start in force at this moment, so the start has to be set before the
    // end. With a start of 200, asking for an end of 100 stores 200.
    fogEnd = std::max(distance, fogStart);
    flags |= kSceneFogChanged;
}

void cubeScene::SetFogDensity(float density)
{
    // A density that is not a number fails both comparisons and is ignored too. The change flag
    // below is raised even when the value was refused.
    if (density >= 0.0f && density <= 1.0f)
        fogDensity = density;
    flags |= kSceneFogChanged;
}

void cubeScene::SetFogMode(int32_t mode)
{
    fogMode = (mode == kFogLinear || mode == kFogExp || mode == kFogExp2) ? mode : kFogNone;
    flags |= kSceneFogChanged;
}

// Packs the channels as 0xRRGGBB with the top byte zero. Each one is clamped and then cut, not
// rounded: (1.0, 0.5, 0.0) gives 255, 127 and 0, so 0xFF7F00.
uint32_t cubeScene::GetFogColorPacked() const
{
    uint32_t packed = 0;
    for (float channel : fogColor) {
        // The clamp has to come before the conversion: a channel above 1 would otherwise spill
        // into the neighbouring byte, and a negative float has no defined value as an unsigned
        // integer.
        const float byte = std::clamp(channel * 255.0f, 0.0f, 255.0f);
        packed = (packed << 8) | static_cast<uint32_t>(byte);
    }
    return packed;
}

void cubeScene::SetReflectPlane(float a, float b, float c, float d)
{
    const float normal[3] = {a, b, c};
    const float length = cubeMath::Length(normal);
    // A plane without a normal has no side to reflect about: it switches the plane off.
    if (length == 0.0f) {
        flags &= ~kSceneReflectPlane;
        std::fill(reflectPlane, reflectPlane + 4, 0.0f);
    } else {
        flags |= kSceneReflectPlane;
        reflectPlane[0] = a / length;
        reflectPlane[1] = b / length;
        reflectPlane[2] = c / length;
        reflectPlane[3] = d;
    }
    // The record is reset first, so that switching the plane off, or having no math object, leaves
    // the default matrix and not that of the previous plane.
    reflectMatrix = cubeMatrixRecord{};
    if (flags & kSceneReflectPlane) {
        if (const cubeMath* math = cubeEngine::GetMath())
            math->ReflectMatrix(nullptr, reflectPlane, reflectMatrix.matrix);
    }
}

void cubeScene::SetMarkedShadowsOff(bool on)
{
    // The choice is kept even if no shadow is listed yet. The walk below reaches the two scene
    // lists only, so shadows that MakeGeometryShadow left unlisted keep their flag.
    markedShadowsOff = on;
    // Every frame, over every car's shadows: a walk along the nodes, as GetAt would start
    // again from the head for each one.
    for (PtrList<cubeShadowObject>* list : {&staticShadows, &dynamicShadows})
        list->ForEach([on](cubeShadowObject* shadow) {
            // Shadows without a texture of their own are left alone in both directions, so
            // switching back on does not clear a switched-off flag that something else gave them.
            if (!(shadow->flags & cubeShadowObject::kOwnTexture))
                return;
            if (on)
                shadow->flags |= cubeShadowObject::kSwitchedOff;
            else
                shadow->flags &= ~cubeShadowObject::kSwitchedOff;
        });
}

void cubeScene::SetCameraClass(int32_t kind)
{
    // The argument is the flag bit itself. Setting one bit clears the other in the same step, so
    // this method never leaves a scene with both camera classes.
    if (kind == kSceneOnboardCamera)
        flags = (flags | kSceneOnboardCamera) & ~kSceneTracksideCamera;
    else if (kind == kSceneTracksideCamera)
        flags = (flags | kSceneTracksideCamera) & ~kSceneOnboardCamera;
}

void cubeScene::ResetViewState() { renderWords[0] = renderWords[1] = 0; }

// ---- Device ----

void cubeScene::PrepareInstance(cubeInstance* instance)
{
    // The flag belongs to the scene, so one test at the root spares the walk through the whole
    // tree.
    if (!instance || (flags & kSceneNeverDrawn))
        return;
    // Children go first, each with its own subtree, and an instance's own geometries follow. The
    // instance lists hold roots only, so this recursion is how nested instances reach the device.
    ForEach(instance->children, [this](cubeInstance* child) { PrepareInstance(child); });
    cubeGraphicsDevice* device = cubeEngine::GetDevice();
    if (!device)
        return;
    ForEach(instance->geometries, [device](cubeGeometry* geometry) { device->PrepareGeometry(geometry); });
}

void cubeScene::PrepareForDevice(bool geometry, bool textures)
{
    cubeGraphicsDevice* device = cubeEngine::GetDevice();
    // Without a device only the uploads are skipped; the static grid further down is still built
    // if the scene asks for one.
    if (device) {
        // The device lock is held over both the geometry and the texture step, and is released at
        // the end of this block, before the grid is built.
        AutoLocker locked(device->GetLock());
        if (geometry) {
            ForEach(staticInstances, [this](cubeInstance* instance) { PrepareInstance(instance); });
            // When the device manages moveable geometry itself, its trees are not handed over
            // here, and UnlockPools is told the same through its argument.
            if (!device->managesMoveableGeometry)
                ForEach(moveableInstances, [this](cubeInstance* instance) { PrepareInstance(instance); });
            device->UnlockPools(device->managesMoveableGeometry != 0);
        }
        if (textures) {
            ForEach(cubeEngine::GetTextureList(), [device](cubeTexture* texture) {
                if (texture->flags & kTextureKeepResident)
                    device->EnsureTextureResident(texture);
            });
        }
    }
    // The grid needs the scene's static instances, which exist only once it is filled.
    if (flags & kSceneStaticGrid)
        BuildStaticGrid();
}

void cubeScene::RestoreDeviceData(bool instances, bool textures)
{
    cubeGraphicsDevice* device = cubeEngine::GetDevice();
    if (!device)
        return;
    AutoLocker locked(device->GetLock());
    if (instances) {
        // Unlike PrepareForDevice, this hands over the moveable trees whether or not the device
        // manages them, and accordingly passes false to UnlockPools.
        ForEach(moveableInstances, [this](cubeInstance* instance) { PrepareInstance(instance); });
        ForEach(staticInstances, [this](cubeInstance* instance) { PrepareInstance(instance); });
        device->UnlockPools(false);
    }
    if (textures) {
        ForEach(cubeEngine::GetTextureList(), [device](cubeTexture* texture) {
            if (texture->flags & kTextureKeepResident)
                device->EnsureTextureResident(texture);
        });
    }
}

// ---- Views ----

int cubeScene::CreateView(cubeView** out, const char* name, uint32_t viewFlags)
{
    auto* view = new cubeView;
    view->Init(name, this);
    PtrList<cubeView>* list = &views;
    if (viewFlags & kCreateViewSecondList) {
        // The flag records which list owns the view. DestroyView picks its list by it, so it must
        // stay in step with the list chosen here.
        view->flags |= kViewSecondList;
        list = &secondViews;
    }
    if (viewFlags & kCreateViewAtFront)
        list->PushFront(view, true);
    else
        list->PushBack(view, true);
    if (out)
        *out = view;
    return 0;
}

void cubeScene::DestroyView(cubeView* view)
{
    if (!view)
        return;
    PtrList<cubeView>& list = (view->flags & kViewSecondList) ? secondViews : views;
    // The list owns the view, so removing it with true also deletes it; the caller's pointer is
    // dead afterwards.
    list.Remove(view, true);
}

namespace {

// Searches each view's children before the view itself, so if a view and one nested in it share a
// name, the nested one is returned.
cubeView* FindViewIn(PtrList<cubeView>& list, const char* name)
{
    for (int i = 0; i < list.GetCount(); ++i) {
        cubeView* view = list.GetAt(i);
        if (cubeView* found = FindViewIn(view->children, name))
            return found;
        if (strcasecmp(view->name, name) == 0)
            return view;
    }
    return nullptr;
}

} // namespace

cubeView* cubeScene::FindView(const char* name, cubeView* parent)
{
    if (!name)
        return nullptr;
    // With a parent the search stays below it: the parent's own name is not tested, and a miss
    // does not fall back to the scene's lists.
    if (parent)
        return FindViewIn(parent->children, name);
    if (cubeView* found = FindViewIn(views, name))
        return found;
    return FindViewIn(secondViews, name);
}

// ---- Lights ----

int cubeScene::CreateLight(cubeLight** out, const char* name, int32_t type, uint32_t lightFlags)
{
    // The first directional light of a file replaces the scene's own default one.
    cubeLight* replaced = nullptr;
    if (type == kLightDirectional) {
        cubeLight* first = lights[0].GetAt(0);
        // The compared size includes the terminating zero, so only the exact name counts:
        // "DefaultDirLight2" differs at the sixteenth byte. Only the first directional light is
        // tested.
        if (first && std::memcmp(first->name, kDefaultLightName, sizeof kDefaultLightName) == 0) {
            first->SetActive(false);
            // Taken out without being deleted, because shadows may still point to it. It is
            // deleted further down, once they have been given another light.
            lights[0].Remove(first, false);
            replaced = first;
        }
    }
    auto* light = new cubeLight;
    light->SetNameAndType(name, type);
    light->scene = this;
    // The range test matters because LightList masks its index: a type of 6 would become (6 - 2) &
    // 3 = 0 and land among the directional lights.
    if (type >= kLightDirectional && type <= kLightSpot)
        LightList(type).PushBack(light, true);
    // Shadows made before the file named its sun were aimed by the default light.
    if (replaced) {
        // This must come after the new light is in its list. ForgetLight hands the shadows to the
        // first directional light, and before the insertion there might be none, which would leave
        // them without a light.
        ForgetLight(replaced);
        delete replaced;
    }
    if (lightFlags & kCreateLightActive)
        light->SetActive(true);
    if (lightFlags & kCreateLightCastShadow)
        light->SetCastShadow(true);
    if (out)
        *out = light;
    // A light of no type is in no list: the caller holds the only pointer to it.
    return 0;
}

// Collects the active lights whose range reaches the geometry's bounding sphere, sorts them if
// there are too many, and writes the pick into the instance. The selection lives on the instance,
// so a call for its next geometry replaces it and it has to be used before then.
void cubeScene::SelectLights(cubeView* /*view*/, cubeInstance* instance, cubeGeometry* geometry, PtrList<cubeLight>& omniList)
{
    if (!instance || !geometry)
        return;
    // Reset ahead of the early return below, so that a geometry no light reaches ends up with none
    // instead of the previous selection.
    instance->selectedLightCount = 0;
    struct Candidate {
        float key;
        cubeLight* light;
    };
    Candidate candidates[kMaxLightCandidates];
    int count = 0;
    float centre[3];
    geometry->GetCenter(&centre[0], &centre[1], &centre[2]);
    // The search ends when the candidate array is full: beyond 256 reaching lights the later ones
    // in the list are not considered, however near they are.
    for (int i = 0; i < omniList.GetCount() && count < kMaxLightCandidates; ++i) {
        cubeLight* light = omniList.GetAt(i);
        if (!light->IsActive())
            continue;
        const float distance = cubeMath::DistanceSquared(light->worldPosition, centre);
        // Two spheres touch when their centres are no further apart than the sum of their radii,
        // and squaring both sides avoids a square root. With range 30 and radius 10 the bound is
        // 40 * 40 = 1600, so a light 35 units away (1225) is kept and one 41 away (1681) is not.
        const float reach = light->range + geometry->radius;
        if (distance > reach * reach)
            continue;
        const float key = distance + ((light->flags & kLightMoveable) ? kMoveableLightPenalty : 0.0f);
        candidates[count++] = {key, light};
    }
    if (count == 0)
        return;
    // lightLimit is a public field, so it is clamped here to what the instance's array can hold; a
    // larger value would write past its end.
    const int limit = std::clamp(lightLimit, 0, static_cast<int>(cubeInstance::kMaxSelectedLights));
    // Sorting is needed only when some must be dropped. If all fit they keep their list order, so
    // the selected lights are not always ordered by distance.
    if (count > limit)
        std::sort(candidates, candidates + count, [](const Candidate& a, const Candidate& b) { return a.key < b.key; });
    const int selected = std::min(count, limit);
    for (int i = 0; i < selected; ++i)
        instance->selectedLights[i] = candidates[i].light;
    instance->selectedLightCount = selected;
}

void cubeScene::RemoveLightsOf(const cubeInstance* instance)
{
    if (!instance)
        return;
    // Directional and volume lights outlive their instance, placed where it left them.
    for (int32_t type : {kLightDirectional, kLightVolume})
        ForEach(LightList(type), [instance](cubeLight* light) {
            if (light->parent == instance)
                light->parent = nullptr;
        });
    for (int32_t type : {kLightOmni, kLightSpot}) {
        PtrList<cubeLight>& list = LightList(type);
        // The instance's lights are gathered first and removed afterwards, since removing them
        // inside ForEach would shift the list under its index and skip lights.
        std::vector<cubeLight*> owned;
        ForEach(list, [&](cubeLight* light) {
            if (light->parent == instance)
                owned.push_back(light);
        });
        for (cubeLight* light : owned) {
            light->SetActive(false);
            list.Remove(light, false);
            // Has to run before the delete, or shadows cast by this light would keep a pointer to
            // freed memory.
            ForgetLight(light);
            delete light;
        }
    }
}

void cubeScene::ForgetLight(const cubeLight* light)
{
    if (!light)
        return;
    // Null when the scene has no directional light. The leaving light may itself still be first in
    // the list; the walk below then passes null, so that no shadow is pointed back at it.
    cubeLight* sun = LightList(kLightDirectional).GetAt(0);
    struct Walk {
        static void Shadow(cubeShadowObject* shadow, const cubeLight* gone, cubeLight* instead)
        {
            if (shadow->light == gone)
                shadow->light = instead;
            // Adopted shadows hang below their parent shadow, so the walk goes down through them
            // to any depth; the loop over the scene lists alone would miss them.
            for (cubeShadowObject* child : shadow->adopted)
                Shadow(child, gone, instead);
        }
    };
    for (PtrList<cubeShadowObject>* list : {&staticShadows, &dynamicShadows})
        ForEach(*list, [&](cubeShadowObject* shadow) { Walk::Shadow(shadow, light, sun == light ? nullptr : sun); });
}

// ---- Shadows and reflections ----

void cubeScene::AddReceiver(cubeInstance* instance, cubeGeometry* geometry, uint32_t sceneBit, PtrList<cubeInstance>& list,
                            uint32_t instanceBit)
{
    if (!instance || !geometry || !(flags & sceneBit))
        return;
    // A geometry that already has a receiver texture is not marked, but its instance is still
    // listed below.
    if (!(geometry->flags & kGeometryReceiverTexture))
        geometry->flags |= kGeometryShadowReceiver;
    // Only root instances are listed, though the geometry of a nested one is marked all the same.
    // The search keeps an instance with several receiving geometries from being listed once for
    // each.
    if (!instance->parent && !list.Find(instance)) {
        list.PushBack(instance, false);
        instance->flags |= instanceBit;
    }
}

void cubeScene::AddShadowReceiver(cubeInstance* instance, cubeGeometry* geometry)
{
    AddReceiver(instance, geometry, kSceneStaticReceivers, staticReceivers, kInstanceStaticReceiver);
}

void cubeScene::AddMoveableShadowReceiver(cubeInstance* instance, cubeGeometry* geometry)
{
    AddReceiver(instance, geometry, kSceneMoveableReceivers, moveableReceivers, kInstanceMoveableReceiver);
}

int cubeScene::CreateReflectionMapper(const char* name, int32_t kind, int createTarget, cubeInstance* tracking,
                                      cubeReflectionMapper** out)
{
    auto* mapper = new cubeReflectionMapper;
    // A mapper that fails its setup is deleted before it was listed, and *out keeps whatever the
    // caller had in it.
    if (mapper->Setup(name, kind, this, createTarget) != 0) {
        delete mapper;
        return -1;
    }
    mapper->SetTrackingInstance(tracking);
    // Taken before the insertion, so the number is the mapper's zero-based place in the list: the
    // first gets 0, the third 2.
    mapper->number = reflectionMappers.GetCount();
    reflectionMappers.PushBack(mapper, true);
    if (out)
        *out = mapper;
    return 0;
}

int cubeScene::CreateGeometryShadow(cubeGeometry* caster, cubeInstance* instance, int width, int height,
                                    uint32_t shadowFlags)
{
    // An instance with a parent gets an unlisted shadow. A null instance counts as having no
    // parent, so its shadow is listed, among the static ones.
    return MakeGeometryShadow(caster, instance, !(instance && instance->parent), width, height, shadowFlags);
}

int cubeScene::MakeGeometryShadow(cubeGeometry* caster, cubeInstance* instance, bool listed, int width, int height,
                                  uint32_t shadowFlags)
{
    if (!caster)
        return -1;
    // The old shadow goes before the new one is tried, so a failed Init leaves the caster without
    // any shadow.
    ReleaseGeometryShadow(caster);
    auto* shadow = new cubeShadowObject;
    // The geometry points to its shadow already while Init runs, which is why the failure path has
    // to clear the pointer again before deleting.
    caster->shadowObject = shadow;
    if (shadow->Init(this, nullptr, caster, width, height, shadowFlags) != 0) {
        caster->shadowObject = nullptr;
        delete shadow;
        return -1;
    }
    // An unlisted shadow is still reachable through the geometry, and ReleaseGeometryShadow
    // deletes it itself when it finds it in neither list.
    if (!listed)
        return 0;
    if (instance && (instance->flags & kInstanceMoveable)) {
        dynamicShadows.PushBack(shadow, true);
    } else {
        shadow->flags |= cubeShadowObject::kStatic;
        staticShadows.PushBack(shadow, true);
    }
    return 0;
}

void cubeScene::ReleaseGeometryShadow(cubeGeometry* geometry)
{
    cubeShadowObject* shadow = geometry ? geometry->shadowObject : nullptr;
    if (!shadow)
        return;
    // Cleared first, so the geometry does not point to a shadow that is being taken down.
    geometry->shadowObject = nullptr;
    // Release takes an adopted shadow out of its parent's children, so that it has one
    // owner left: a scene list, or else the geometry alone.
    shadow->Release();
    // The second list is searched only if the first did not hold the shadow, and the plain delete
    // runs only if neither did. This keeps a shadow already deleted by its list from being touched
    // or deleted again.
    if (!staticShadows.Remove(shadow, true) && !dynamicShadows.Remove(shadow, true))
        delete shadow;
}

void cubeScene::SetShadowDirection(const float* direction)
{
    if (!direction)
        return;
    std::copy(direction, direction + 3, shadowDirection);
    // Only an exact zero in all three components means "off". The zeros are still copied into each
    // shadow, and clearing the flag is what returns it to its light.
    const bool on = direction[0] != 0.0f || direction[1] != 0.0f || direction[2] != 0.0f;
    for (PtrList<cubeShadowObject>* list : {&staticShadows, &dynamicShadows})
        list->ForEach([direction, on](cubeShadowObject* shadow) {
            std::copy(direction, direction + 3, shadow->direction);
            if (on)
                shadow->flags |= cubeShadowObject::kDirectional;
            else
                shadow->flags &= ~cubeShadowObject::kDirectional;
        });
}

cubeProjector* cubeScene::FindProjector(const char* name, cubeInstance* instance, bool secondList)
{
    if (!name)
        return nullptr;
    // The buffer is zeroed and one byte fewer is copied, so a longer name is cut at 63 characters
    // and still ends in a zero.
    char wanted[64] = {};
    std::strncpy(wanted, name, sizeof wanted - 1);
    AsciiUpperInPlace(wanted);
    PtrList<cubeProjector>& list = secondList ? secondProjectors : projectors;
    for (int i = 0; i < list.GetCount(); ++i) {
        cubeProjector* projector = list.GetAt(i);
        // Only the wanted name is upper-cased, so a projector is found only if its stored name is
        // in upper case. A null instance finds projectors attached to nothing.
        if (std::strcmp(projector->name, wanted) == 0 && projector->attachedTo == instance)
            return projector;
    }
    return nullptr;
}

// ---- Unloading ----

int cubeScene::Unload()
{
    views.Clear();
    for (int type : {kLightDirectional, kLightOmni, kLightSpot, kLightVolume}) {
        LightList(type).Clear();
        // The index is the type's distance from the directional type, the same slot LightList
        // uses, so each count is reset with its own list.
        activeLightCounts[type - kLightDirectional] = 0;
    }
    DestroyStaticGrid();
    // One system at a time, each out of its list before it goes: a system's teardown asks
    // the scene's other systems whether they still use its material, and must not walk
    // nodes already freed.
    for (PtrList<cubeParticleSystem>& list : particleSystems)
        list.Drain([](cubeParticleSystem* system, bool owned) {
            if (owned)
                delete system;
        });
    animations.Drain([](cubeAnimationData* data, bool owned) {
        // Free runs for every animation in the list, whereas the object itself is deleted only
        // where the list owns it.
        cubeAnimationData::Free(data);
        if (owned)
            delete data;
    });
    // Materials another scene keeps must not sample a mapper that is going.
    cubeMaterialLib::Get().materials.ForEach([this](cubeMaterial* material) {
        if (material->reflectionMap && reflectionMappers.Find(material->reflectionMap))
            material->reflectionMap = nullptr;
    });
    reflectionMappers.Drain([](cubeReflectionMapper* mapper, bool owned) {
        mapper->Release();
        if (owned)
            delete mapper;
    });
    staticReceivers.Clear();
    moveableReceivers.Clear();
    projectors.Clear();
    secondProjectors.Clear();
    // This asks only whether other scenes use an actor or response, so it does not matter that
    // this scene's own instances still exist.
    ReleaseActors();
    ForEachInTrees([](cubeInstance* instance) { instance->responses.Clear(); });
    actorResponses.Clear();
    rendererInstances.Clear();
    reflectors.Clear();
    playerCar = nullptr;
    // The list must be made while the instances exist, as it is found by asking them, and the
    // materials are released only after the instances bound to them have gone.
    const std::vector<cubeMaterial*> used = UsedMaterials();
    ReleaseInstances();
    ReleaseMaterials(used);
    return 0;
}

// Visits each root before its children, moveable trees first. The visitor is a plain function
// pointer, so a lambda passed in cannot capture anything.
void cubeScene::ForEachInTrees(void (*visit)(cubeInstance*))
{
    struct Walk {
        static void Tree(cubeInstance* instance, void (*v)(cubeInstance*))
        {
            v(instance);
            for (int i = 0; i < instance->children.GetCount(); ++i)
                Tree(instance->children.GetAt(i), v);
        }
    };
    ForEach(moveableInstances, [visit](cubeInstance* instance) { Walk::Tree(instance, visit); });
    ForEach(staticInstances, [visit](cubeInstance* instance) { Walk::Tree(instance, visit); });
}

void cubeScene::ReleaseInstances()
{
    // Renewed before anything is destroyed, so a holder that asks during the teardown is already
    // told its instance is gone.
    instanceGeneration_ = NextInstanceGeneration();
    ClearOwnedEngineRecords(moveableInstances);
    ClearOwnedEngineRecords(staticInstances);
    // These lists do not own what they hold; left filled, they would point to the instances and
    // geometries just destroyed.
    staticSpecialInstances.Clear();
    moveableSpecialInstances.Clear();
    animatedGeometries.Clear();
    staticReceivers.Clear();
    moveableReceivers.Clear();
    staticShadows.Clear();
    dynamicShadows.Clear();
    projectors.Clear();
    secondProjectors.Clear();
}

namespace {

// Whether any instance of the other listed scenes is bound to the material, or names or
// answers through the actor or response.
struct OtherScenes {
    const cubeScene* self;

    // Stops at the first other scene that passes the test. The scene itself is left out by
    // address, so the answer is the same whether or not it is still in the engine's list.
    template <typename Test>
    bool Any(Test test) const
    {
        PtrList<cubeScene>& scenes = cubeEngine::GetSceneList();
        for (int s = 0; s < scenes.GetCount(); ++s) {
            cubeScene* scene = scenes.GetAt(s);
            if (scene != self && test(scene))
                return true;
        }
        return false;
    }
};

bool TreeHasActor(cubeInstance* instance, const cubeActor* actor)
{
    if (instance->actor == actor)
        return true;
    for (int i = 0; i < instance->children.GetCount(); ++i)
        if (TreeHasActor(instance->children.GetAt(i), actor))
            return true;
    return false;
}

bool SceneUsesActor(cubeScene* scene, const cubeActor* actor)
{
    // An actor can be in use in two ways, through a response entry of the scene or directly on an
    // instance at any depth, and both must be ruled out before it may go.
    for (int i = 0; i < scene->actorResponses.GetCount(); ++i)
        if (scene->actorResponses.GetAt(i)->actor == actor)
            return true;
    for (PtrList<cubeInstance>* list : {&scene->moveableInstances, &scene->staticInstances})
        for (int i = 0; i < list->GetCount(); ++i)
            if (TreeHasActor(list->GetAt(i), actor))
                return true;
    return false;
}

bool SceneUsesResponse(cubeScene* scene, const cubeResponse* response)
{
    for (int i = 0; i < scene->actorResponses.GetCount(); ++i)
        if (scene->actorResponses.GetAt(i)->response == response)
            return true;
    return false;
}

bool SceneUsesMaterial(cubeScene* scene, const cubeMaterial* material)
{
    for (PtrList<cubeInstance>* list : {&scene->moveableInstances, &scene->staticInstances})
        for (int i = 0; i < list->GetCount(); ++i)
            if (list->GetAt(i)->UsesMaterial(material, true))
                return true;
    return false;
}

template <typename T, typename Used>
void RemoveUnused(PtrList<T>& list, Used used)
{
    // Decides first and removes afterwards, because removing an entry during the indexed walk
    // would skip its successor.
    std::vector<T*> unused;
    for (int i = 0; i < list.GetCount(); ++i)
        if (!used(list.GetAt(i)))
            unused.push_back(list.GetAt(i));
    for (T* item : unused)
        list.Remove(item, true);
}

} // namespace

void cubeScene::ReleaseActors()
{
    const OtherScenes others{this};
    // With no other scene listed the test is false for each actor, so the last scene empties the
    // engine's whole actor list, and the response list likewise.
    RemoveUnused(cubeEngine::GetActorList(),
                 [&](cubeActor* actor) { return others.Any([&](cubeScene* s) { return SceneUsesActor(s, actor); }); });
    RemoveUnused(cubeEngine::GetResponseList(), [&](cubeResponse* response) {
        return others.Any([&](cubeScene* s) { return SceneUsesResponse(s, response); });
    });
}

std::vector<cubeMaterial*> cubeScene::UsedMaterials()
{
    std::vector<cubeMaterial*> used;
    cubeMaterialLib::Get().materials.ForEach([this, &used](cubeMaterial* material) {
        if (SceneUsesMaterial(this, material))
            used.push_back(material);
    });
    return used;
}

void cubeScene::ReleaseMaterials(const std::vector<cubeMaterial*>& used)
{
    const OtherScenes others{this};
    cubeMaterialLib& library = cubeMaterialLib::Get();
    // The test accepts any scene, so this merely asks whether another one is listed at all.
    if (!others.Any([](cubeScene*) { return true; })) {
        library.Clear(true);
        return;
    }
    std::vector<cubeMaterial*> unused;
    for (cubeMaterial* material : used) {
        if (!others.Any([&](cubeScene* s) { return SceneUsesMaterial(s, material); }))
            unused.push_back(material);
    }
    for (cubeMaterial* material : unused) {
        // The stages are freed while the library still holds the material; after RemoveMaterial
        // the pointer is not used again.
        material->FreeStages();
        library.RemoveMaterial(material, true);
    }
}

// ---- Instances ----

int cubeScene::CreateEmptyInstance(cubeInstance** out, const char* name, uint32_t creationFlags)
{
    auto* instance = new cubeInstance(this);
    // Must precede AddInstance, which chooses the list by the instance's moveable flag; a flag set
    // later would leave the instance in the wrong list.
    instance->SetName(name, creationFlags);
    AddInstance(instance);
    if (out)
        *out = instance;
    return 0;
}

int cubeScene::CreateInstance(cubeInstance** out, const char* name, const char* meshFile, uint32_t creationFlags)
{
    auto* instance = new cubeInstance(this);
    if (instance->LoadMesh(name, meshFile, creationFlags) != 0) {
        instance->Destroy();
        // A failure clears *out, so the caller is not left with the pointer of an earlier call.
        if (out)
            *out = nullptr;
        return -1;
    }
    AddInstance(instance);
    if (out)
        *out = instance;
    return 0;
}

// ---- Particle systems ----

int cubeScene::CreateParticleSystem(cubeParticleSystem** out, const cubeParticleDesc& desc)
{
    auto* system = new cubeParticleSystem;
    const int made = (desc.flags & kParticleTemplate) ? system->CreateFromTemplate(desc) : system->CreatePlane(desc);
    if (made != 0) {
        delete system;
        if (out)
            *out = nullptr;
        return -1;
    }
    const cubeMaterial* material = system->GetMaterial();
    // A system without a material counts as having no flags and so goes to list 0, the opaque one.
    const uint32_t materialFlags = material ? material->flags : 0;
    int list = 0;
    // The second-list flag counts only together with blending: alone it leaves the system in list
    // 0, with blending it moves it from list 1 to list 2.
    if (materialFlags & kMaterialBlending)
        list = (materialFlags & kMaterialSecondBlendList) ? 2 : 1;
    particleSystems[list].PushBack(system, true);
    if (out)
        *out = system;
    return 0;
}

int cubeScene::DestroyParticleSystem(cubeParticleSystem* system)
{
    if (!system)
        return 0;
    system->Destroy();
    for (PtrList<cubeParticleSystem>& list : particleSystems)
        if (list.Find(system)) {
            // The list owns the system and deletes it here, so the method returns at once instead
            // of reaching the delete below, which is for a system in no list.
            list.Remove(system, true);
            return 0;
        }
    delete system;
    return 0;
}

int cubeScene::DestroyInstance(cubeInstance* instance)
{
    return instance ? instance->Destroy() : 0;
}

void cubeScene::AddInstance(cubeInstance* instance)
{
    // A nested instance is reached through its parent's children; listing it here too would make
    // it both a root and a child, visited twice by each tree walk.
    if (!instance || instance->parent)
        return;
    instance->scene = this;
    if (instance->flags & kInstanceMoveable) {
        // The lists own their instances, so adding one twice would have it deleted twice; the
        // search makes a repeated call harmless.
        if (!moveableInstances.Find(instance))
            moveableInstances.PushBack(instance, true);
        instance->flags |= kInstanceInMoveableList;
    } else {
        if (!staticInstances.Find(instance))
            staticInstances.PushBack(instance, true);
        instance->flags |= kInstanceInStaticList;
    }
}

namespace {

cubeInstance* FindIn(const PtrList<cubeInstance>& list, const char* name)
{
    for (int i = 0; i < list.GetCount(); ++i) {
        cubeInstance* instance = list.GetAt(i);
        if (cubeInstance* found = FindIn(instance->children, name))
            return found;
        if (instance->name.Equals(name))
            return instance;
    }
    return nullptr;
}

} // namespace

cubeInstance* cubeScene::FindInstance(const char* name, cubeInstance* parent)
{
    if (!name)
        return nullptr;
    if (parent)
        return FindIn(parent->children, name);
    // Moveable trees are searched first, so when a moveable and a static instance share a name the
    // moveable one is returned.
    if (cubeInstance* found = FindIn(moveableInstances, name))
        return found;
    return FindIn(staticInstances, name);
}

int cubeScene::GetInstanceCount() const
{
    return moveableInstances.GetCount() + staticInstances.GetCount();
}

cubeInstance* cubeScene::GetInstance(int n) const
{
    if (n < 0)
        return nullptr;
    if (n < moveableInstances.GetCount())
        return moveableInstances.GetAt(n);
    // The static list continues the numbering: with 3 moveable instances, n = 4 is the static
    // instance at index 1.
    return staticInstances.GetAt(n - moveableInstances.GetCount());
}

bool cubeScene::IsCockpitPart(const char* name) const
{
    if (!name)
        return false;
    for (const std::string& part : cockpitParts)
        if (strcasecmp(part.c_str(), name) == 0)
            return true;
    return false;
}

} // namespace tarn
