// Scenes: the instance lists and the instance functions the game calls on a scene.
#include "Engine/cubeScene.h"

#include <strings.h>

#include "Engine/cubeInstance.h"
#include "Engine/cubeProjector.h"
#include "Engine/cubeShadowObject.h"

namespace tarn {

cubeScene::cubeScene() = default;

cubeScene::~cubeScene()
{
    Unload();
}

int cubeScene::Unload()
{
    ReleaseInstances();
    return 0;
}

void cubeScene::ReleaseInstances()
{
    ClearOwnedEngineRecords(moveableInstances);
    ClearOwnedEngineRecords(staticInstances);
    staticSpecialInstances.Clear();
    moveableSpecialInstances.Clear();
    rendererInstances.Clear();
    animatedGeometries.Clear();
    staticReceivers.Clear();
    moveableReceivers.Clear();
    staticShadows.Clear();
    dynamicShadows.Clear();
    projectors.Clear();
    secondProjectors.Clear();
}

int cubeScene::CreateEmptyInstance(cubeInstance** out, const char* name, uint32_t creationFlags)
{
    auto* instance = new cubeInstance(this);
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
        if (out)
            *out = nullptr;
        return -1;
    }
    AddInstance(instance);
    if (out)
        *out = instance;
    return 0;
}

int cubeScene::DestroyInstance(cubeInstance* instance)
{
    return instance ? instance->Destroy() : 0;
}

void cubeScene::AddInstance(cubeInstance* instance)
{
    if (!instance || instance->parent)
        return;
    instance->scene = this;
    if (instance->flags & kInstanceMoveable) {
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

void cubeScene::DispatchContact(const cubeCollisionHit& /*hit*/) {}

void cubeScene::RemoveLightsOf(const cubeInstance* /*instance*/) {}

} // namespace tarn
