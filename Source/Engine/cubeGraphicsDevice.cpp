// The base graphics device: the state the engine sets and reads, the adapter list and
// the base bodies of the operations that do not concern surfaces.
#include "Engine/cubeGraphicsDevice.h"

#include <cstring>

namespace tarn {

namespace {
bool gInactive = false;
}

cubeGraphicsDevice::cubeGraphicsDevice() { ClearError(); }

cubeGraphicsDevice::~cubeGraphicsDevice() = default;

void cubeGraphicsDevice::SetInactive(bool inactive) { gInactive = inactive; }
bool cubeGraphicsDevice::IsInactive() { return gInactive; }

void cubeGraphicsDevice::SetShaderFolder(const char* folder) { CopyText(shaderFolder_, folder, kTextSize - 1); }
void cubeGraphicsDevice::SetShaderArchive(const char* archive) { CopyText(shaderArchive_, archive, kTextSize - 1); }

void cubeGraphicsDevice::SetBufferSizes(int32_t a, int32_t b, int32_t c, int32_t d)
{
    const int32_t words[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i)
        if (words[i] >= 0)
            bufferSizes_[i] = words[i];
}

int cubeGraphicsDevice::AddAdapter(cubeAdapterInfo* adapter)
{
    if (!adapter)
        return -1;
    adapters_.PushBack(adapter, true);
    if (currentAdapter_ < 0)
        currentAdapter_ = 0;
    return 0;
}

void cubeGraphicsDevice::RemoveAdapter(cubeAdapterInfo* adapter)
{
    // The cursor names a position: removing a record before it moves it back by one, and
    // removing the current record leaves the one that follows current.
    for (int i = 0; i < adapters_.GetCount(); ++i) {
        if (adapters_.GetAt(i) != adapter)
            continue;
        adapters_.Remove(adapter, true);
        if (i < currentAdapter_)
            --currentAdapter_;
        if (currentAdapter_ >= adapters_.GetCount())
            currentAdapter_ = -1;
        return;
    }
}

int cubeGraphicsDevice::InitAPI()
{
    fogActive_ = 0;
    ResetStateCaches();
    // Without a display API the device is complete once its shaders exist.
    return CreateShaders();
}

int cubeGraphicsDevice::ShutdownAPI()
{
    ReleaseShaders();
    return 0;
}
void cubeGraphicsDevice::ClearFog() { fogActive_ = 0; }
int cubeGraphicsDevice::EnumerateAdapters(int) { return 0; }
int cubeGraphicsDevice::EnumerateModes(cubeAdapter*) { return 0; }

void cubeGraphicsDevice::GetAdapterIdText(const cubeAdapterInfo*, char* text, size_t size)
{
    if (text && size > 0)
        text[0] = '\0';
}

int cubeGraphicsDevice::ReleaseDevice() { return 0; }
int cubeGraphicsDevice::DestroyRenderWindow(void*, void*, void*) { return 0; }
void cubeGraphicsDevice::SetLodBias(float bias) { lodBias_ = bias; }
int cubeGraphicsDevice::GetTextureFormat(int) { return 255; }

} // namespace tarn
