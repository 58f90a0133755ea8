// Reflection mappers: what a scene file sets on them.
#include "Engine/cubeReflectionMapper.h"

#include <cstring>

#include "Engine/cubeErrorTrack.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeScene.h"

namespace tarn {

cubeReflectionMapper::cubeReflectionMapper()
{
    cubeErrorTrack::ClearError();
    timer.Init(1);
}

cubeReflectionMapper::~cubeReflectionMapper() { reflectorList.Clear(); }

int cubeReflectionMapper::Setup(const char* text, int32_t mapperKind, cubeScene*, int)
{
    SetName(text);
    kind = mapperKind;
    if (mapperKind == kMapperSpherical) {
        flags |= kMapperSpherical;
        viewCount = 1;
    } else if (mapperKind == kMapperCubic) {
        flags |= kMapperCubic;
        viewCount = 6;
    }
    return 0;
}

void cubeReflectionMapper::SetName(const char* text)
{
    std::memset(name, 0, sizeof name);
    cubeBase::CopyText(name, text, kNameSize - 1);
}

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

void cubeReflectionMapper::Release()
{
    target = nullptr;
    views = nullptr;
}

} // namespace tarn
