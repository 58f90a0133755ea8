// Shadow objects: the bookkeeping instances rely on.
#include "Engine/cubeShadowObject.h"

#include <algorithm>

#include "Engine/cubeErrorTrack.h"

namespace tarn {

int cubeShadowObject::Init(cubeScene* owner, cubeLight* castingLight, cubeGeometry* castingGeometry, int textureWidth,
                           int textureHeight, uint32_t shadowFlags)
{
    scene = owner;
    light = castingLight;
    caster = castingGeometry;
    width = textureWidth;
    height = textureHeight;
    flags = shadowFlags;
    return 0;
}

int cubeShadowObject::Release()
{
    adopted.clear();
    return 0;
}

void cubeShadowObject::AdoptChild(cubeShadowObject* child)
{
    if (child && child != this && std::find(adopted.begin(), adopted.end(), child) == adopted.end())
        adopted.push_back(child);
}

void cubeShadowObject::ReleaseChild(cubeShadowObject* child)
{
    adopted.erase(std::remove(adopted.begin(), adopted.end(), child), adopted.end());
}

void cubeShadowObject::SetActive(bool on)
{
    if (on)
        flags |= kActive;
    else
        flags &= ~kActive;
}

int cubeShadowObject::LoadTexture(const char* fileName)
{
    cubeBase::CopyText(textureName, fileName, kTextureNameSize - 1);
    flags |= kOwnTexture;
    return 0;
}

int cubeShadowObject::ReleaseDeviceData()
{
    // The projector that throws the shadow texture comes with the engine's effects; until
    // then there is no texture to release, only the mark that it is ready.
    flags &= ~kTextureReady;
    return 0;
}

} // namespace tarn
