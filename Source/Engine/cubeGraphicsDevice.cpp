// The base graphics device: the state the engine sets and reads, the adapter list, the
// caches and reset callbacks, and the base bodies of the operations that do not concern
// surfaces or shaders. Operations whose work belongs to the display device answer here
// with the value that means "nothing": the engine's code runs unchanged on a device
// without output.
#include "Engine/cubeGraphicsDevice.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Engine/cubeEngine.h"
#include "Engine/cubeSurface.h"
#include "Engine/cubeTexture.h"
#include "Platform/Graphics/GraphicsStates.h"

namespace tarn {

namespace {
// One flag for the whole program, not one per device object.
bool gInactive = false;
} // namespace

cubeGraphicsDevice::cubeGraphicsDevice() { ClearError(); }

// A texture is reset to -1 only while it still names this very sampler. One that names another
// sampler keeps that number.
cubeGraphicsDevice::~cubeGraphicsDevice()
{
    // Samplers hold textures by pointer; the textures outlive the device's caches.
    for (cubeSamplerStateCache& sampler : samplerCaches_)
        if (sampler.texture && sampler.texture->boundSampler == sampler.samplerIndex)
            sampler.texture->boundSampler = -1;
}

// The flag is stored in every case, even before a display device exists. Becoming active again
// clears the lost state for windowed devices too, whereas becoming inactive sets it for
// full-screen ones only.
void cubeGraphicsDevice::SetInactive(bool inactive)
{
    gInactive = inactive;
    // Only a full-screen device loses its display to another program; a window keeps it.
    if (cubeDirectX* device = cubeEngine::GetDirectX())
        if (!inactive || !device->windowed)
            device->SetLost(inactive);
}
bool cubeGraphicsDevice::IsInactive() { return gInactive; }

void cubeGraphicsDevice::SetShaderFolder(const char* folder) { CopyText(shaderFolder_, folder, kTextSize - 1); }
void cubeGraphicsDevice::SetShaderArchive(const char* archive) { CopyText(shaderArchive_, archive, kTextSize - 1); }

// A negative argument means "keep the present size", while 0 is stored like other values.
// SetBufferSizes(-1, 4096, 0, -1) changes the second and third entries and leaves the first and
// last.
void cubeGraphicsDevice::SetBufferSizes(int32_t a, int32_t b, int32_t c, int32_t d)
{
    const int32_t words[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i)
        if (words[i] >= 0)
            bufferSizes_[i] = words[i];
}

// ---- Members beside the table ----

bool cubeGraphicsDevice::UnbindTexture(cubeTexture* texture)
{
    // Without this test a null texture would match every empty sampler, and the call would report
    // that it had unbound something.
    if (!texture)
        return false;
    bool unbound = false;
    // The loop does not stop at the first match, since one texture may sit in several samplers.
    // The result is true when at least one of them was cleared.
    for (cubeSamplerStateCache& sampler : samplerCaches_) {
        if (sampler.texture == texture) {
            sampler.ClearTexture();
            unbound = true;
        }
    }
    return unbound;
}

// The callback value itself is the key, so removing one needs the same value that was added.
void cubeGraphicsDevice::AddResetCallback(ResetCallback callback) { resetCallbacks_.insert(callback); }
void cubeGraphicsDevice::RemoveResetCallback(ResetCallback callback) { resetCallbacks_.erase(callback); }

// ---- Adapter list ----

int cubeGraphicsDevice::AddAdapter(cubeAdapterInfo* adapter)
{
    if (!adapter)
        return -1;
    adapters_.PushBack(adapter, true);
    // Makes the record at position 0 current whenever there is no current one: for the first
    // adapter added, and also after RemoveAdapter has left the cursor at -1.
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
        // With three records and the cursor at 2, removing the first moves the cursor to 1, which
        // is the same record as before. With the cursor at 1, removing that record leaves 1, now
        // the former third.
        if (i < currentAdapter_)
            --currentAdapter_;
        // Reached when the current record was the last one: with three records and the cursor at
        // 2, two remain and the cursor becomes -1. It does not fall back to an earlier record.
        if (currentAdapter_ >= adapters_.GetCount())
            currentAdapter_ = -1;
        // Leaves at once, because the positions behind i have shifted and the loop must not go on
        // over them.
        return;
    }
}

int cubeGraphicsDevice::GetAdapterCount() { return adapters_.GetCount(); }
int cubeGraphicsDevice::GetCurrentAdapterIndex() { return currentAdapter_; }
// The test lets a caller pass GetCurrentAdapterIndex() straight in: with no current adapter the
// index is -1 and the answer is null.
cubeAdapterInfo* cubeGraphicsDevice::GetAdapter(int n) { return n < 0 ? nullptr : adapters_.GetAt(n); }

// Gives an empty string for every adapter. With a size of 0 not even the terminator is written.
int cubeGraphicsDevice::GetAdapterIdText(const cubeAdapterInfo*, char* text, size_t size)
{
    if (text && size > 0)
        text[0] = '\0';
    return 0;
}

cubeSurface* cubeGraphicsDevice::GetScreenTarget() { return screenTarget; }
void cubeGraphicsDevice::DrawShadowCaster(cubeProjector*, cubeGeometry*, cubeShader*, bool) {}


// ---- Life of the API ----

int cubeGraphicsDevice::InitAPI()
{
    fogActive_ = 0;
    ResetStateCaches();
    // Without a display API the device is complete once its shaders exist.
    return CreateShaders() == 0 ? 0 : -1;
}

// The counterpart of InitAPI: the shaders are all that has to be given back here.
int cubeGraphicsDevice::ShutdownAPI()
{
    ReleaseShaders();
    return 0;
}

void cubeGraphicsDevice::ClearFog() { fogActive_ = 0; }
int cubeGraphicsDevice::EnumerateAdapters(int) { return 0; }
int cubeGraphicsDevice::EnumerateModes(cubeAdapter*) { return 0; }
int cubeGraphicsDevice::CreateOrResetDevice(cubeAdapter*, void*, int, int, int, uint32_t, uint32_t, int) { return 0; }

// Each output may be null and is then skipped. The others are always written, so a caller never
// reads an old value as the desktop size.
int cubeGraphicsDevice::GetDesktopMode(int* width, int* height, int* format)
{
    if (width)
        *width = 0;
    if (height)
        *height = 0;
    if (format)
        *format = kPixelFormatNone;
    return 0;
}

int cubeGraphicsDevice::ReleaseDevice(int) { return 0; }
void cubeGraphicsDevice::SetModeLimits(int, int, int, int) {}
int cubeGraphicsDevice::CheckShaderSupport(cubeAdapter*, uint32_t, uint32_t) { return 0; }

// ---- Views, targets, formats ----

const int32_t* cubeGraphicsDevice::GetViewportRecord() { return viewportRecord_; }
// The values are dropped, so GetViewportRecord does not reflect them on this device.
void cubeGraphicsDevice::SetViewportRecord(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
cubeSurface* cubeGraphicsDevice::GetRenderTarget() { return renderTarget_; }
// Only the pointer is kept, for GetRenderTarget to return. SetRenderTarget below leaves it alone,
// so on this base device this is the call that changes the answer.
void cubeGraphicsDevice::SetRenderTargetRecord(cubeSurface* record) { renderTarget_ = record; }
// There is no API device behind this class; code that asks for one has to test for null.
plat::gfx::Device* cubeGraphicsDevice::GetAPIDevice() { return nullptr; }

// Both conversions ignore their input and write the "nothing" value to each output that is given.
// They are therefore not inverses of each other on this device.
void cubeGraphicsDevice::FormatFromPixelFormat(int* format, int, int)
{
    if (format)
        *format = 0;
}

void cubeGraphicsDevice::PixelFormatFromFormat(int, int* bits, int* code)
{
    if (bits)
        *bits = 0;
    if (code)
        *code = kPixelFormatNone;
}

int cubeGraphicsDevice::GetTextureFormat(int, bool) { return kPixelFormatNone; }
int cubeGraphicsDevice::GetTextureFormatAlt(int, bool) { return kPixelFormatNone; }
int cubeGraphicsDevice::GetAvailableTextureMemory() { return 0; }
int cubeGraphicsDevice::GetInitialTextureMemory() { return initialTextureMemory_; }
int cubeGraphicsDevice::GetRenderTargetFormat(int) { return kPixelFormatNone; }
void cubeGraphicsDevice::SetColorWriteMask(uint32_t) {}
// Answers 15, the four low bits set, whatever mask was passed to SetColorWriteMask, which stores
// nothing.
uint32_t cubeGraphicsDevice::GetColorWriteMask() { return 15; }

// ---- Capability queries ----

uint32_t cubeGraphicsDevice::GetDXTSupport() { return flags_ & kDeviceFlagDXTBits; }
int cubeGraphicsDevice::HasProjectedCubeMaps() { return 0; }
int cubeGraphicsDevice::HasAnisotropicFiltering() { return 0; }
int cubeGraphicsDevice::GetMaxAnisotropy() { return 0; }

// ---- Render state and binding: the device without output has nothing to set ----

int cubeGraphicsDevice::ApplyRenderFlags(uint32_t, uint32_t, uint32_t) { return 0; }
void cubeGraphicsDevice::SetupGeometry(cubeVertexGroup*, cubeView*, cubeVertexBuffer*, cubeShader*) {}
void cubeGraphicsDevice::SetStreams(cubeVertexGroup*, cubeVertexBuffer*) {}
int cubeGraphicsDevice::SetVertexStream(cubeVertexStream*) { return 0; }
int cubeGraphicsDevice::SetIndexStream(cubeIndexBuffer*) { return 0; }
void cubeGraphicsDevice::SetShader(cubeVertexGroup*, cubeShader*, int, int) {}
void cubeGraphicsDevice::SetRenderState(int, uint32_t) {}
// Answers true without looking at the material, so the caller sees the stages as set.
bool cubeGraphicsDevice::SetMaterialStages(cubeMaterial*, cubeVertexGroup*) { return true; }
void cubeGraphicsDevice::SetZWrite(bool) {}
void cubeGraphicsDevice::DrawDebugGeometry(const cubeDebugSettings*, cubeView*, cubeInstance*, cubeGeometry*) {}
// Kept as a value only; no sampler is touched.
void cubeGraphicsDevice::SetLodBias(float bias) { lodBias_ = bias; }
int cubeGraphicsDevice::SetFilterQuality(int, int) { return 0; }
void cubeGraphicsDevice::SetCullMode(int mode)
{
    if (mode != cullMode_)
        cullMode_ = mode;
}
void cubeGraphicsDevice::SetTransform(int, const float*) {}
void cubeGraphicsDevice::SetViewport(cubeView*) {}
void cubeGraphicsDevice::SetRenderTarget(cubeSurface*, cubeView*) {}
void cubeGraphicsDevice::SetFog(cubeScene*) {}

// ---- Texture records (the textures work fills these) ----

int cubeGraphicsDevice::GetBestVolume(cubeSurface*, void**, int, uint32_t) { return 0; }
// The object pointer passed in is not written, here or in GetBestVolume. A caller that looks at it
// after the call must have set it beforehand.
int cubeGraphicsDevice::GetBestSurface(cubeSurface*, void**, int, uint32_t, int) { return 0; }
void cubeGraphicsDevice::ReleaseBestSurface(cubeSurface*, void*, uint32_t) {}
int cubeGraphicsDevice::ValidateSurfaceObjects(cubeSurface*, uint32_t) { return 0; }
int cubeGraphicsDevice::CreateTexture(cubeSurface*, int, uint32_t, int, int) { return 0; }
int cubeGraphicsDevice::CopySurface(cubeSurface*, cubeSurface*, int) { return 0; }
void* cubeGraphicsDevice::GetCubeFaceSurface(cubeSurface*, int) { return nullptr; }


int cubeGraphicsDevice::RefreshSurface(cubeSurface*, uint32_t, uint32_t) { return 0; }
int cubeGraphicsDevice::RefreshTexture(cubeSurface*, uint32_t, uint32_t) { return 0; }
// Answers 1 where its neighbours answer 0: with no texture memory to fill, every texture counts as
// resident. The eviction calls below have nothing to undo.
int cubeGraphicsDevice::EnsureTextureResident(cubeTexture*) { return 1; }
int cubeGraphicsDevice::CreateCacheTexture(cubeTexture*) { return 0; }
int cubeGraphicsDevice::EvictTexture(cubeTexture*, bool) { return 0; }
int cubeGraphicsDevice::EvictAllTextures() { return 0; }
void cubeGraphicsDevice::ReleasePolygonBuffers() {}
int cubeGraphicsDevice::CreateDeviceResources() { return 0; }
void cubeGraphicsDevice::ReleaseDeviceResources() {}
int cubeGraphicsDevice::CreateZBuffer(cubeAdapter*, cubeSurface*, int, int) { return 0; }
int cubeGraphicsDevice::ReleaseZBuffer(cubeSurface*) { return 0; }
void cubeGraphicsDevice::FillSpecularPowerTexture(cubeSurface*, float) {}

// ---- Immediate drawing and queries (the drawing work fills these) ----

void cubeGraphicsDevice::DrawPrimitives(cubeVertexBuffer*, int, int, cubeShader*, cubeTexture*, uint32_t, uint32_t, uint32_t, int) {}
void cubeGraphicsDevice::DrawParticleSystem(cubeParticleSystem*, cubeView*) {}
void cubeGraphicsDevice::DrawUserPrimitives(const void*, cubeShader*, cubeTexture*, uint32_t, uint32_t, uint32_t, int, int) {}
// Returns 0 but leaves the query pointer unwritten, and FindQuery never finds one. Callers should
// start with a null pointer and test it, rather than go by the return value.
int cubeGraphicsDevice::CreateQuery(const char*, int, cubeQuery**) { return 0; }
int cubeGraphicsDevice::ReleaseQueryByName(const char*) { return 0; }
int cubeGraphicsDevice::ReleaseQuery(cubeQuery*) { return 0; }
cubeQuery* cubeGraphicsDevice::FindQuery(const char*) { return nullptr; }
void cubeGraphicsDevice::DrawScreenLines(const cubeScreenLine*, int, uint32_t) {}
void cubeGraphicsDevice::DrawScreenLine(float, float, float, float, uint32_t) {}
void cubeGraphicsDevice::DrawLines(const float*, int, uint32_t) {}
void cubeGraphicsDevice::DrawLine(const float*, const float*, uint32_t) {}
void cubeGraphicsDevice::DrawBox(const float*, uint32_t) {}
void cubeGraphicsDevice::DrawAxes(const float*, uint32_t) {}
void cubeGraphicsDevice::DrawGeometryFlat(cubeGeometry*, cubeShader*, bool) {}

// ---- Frames ----

uint64_t cubeGraphicsDevice::BeginFrame()
{
    inScene_ = 1;
    return 0;
}
void cubeGraphicsDevice::EndFrame(bool) { inScene_ = 0; }
int cubeGraphicsDevice::Present() { return 0; }
int cubeGraphicsDevice::Clear(cubeView*, uint32_t) { return 0; }
void cubeGraphicsDevice::FadeGamma(const uint16_t*, const uint16_t*, float, bool) {}
void cubeGraphicsDevice::SetScreenFadeColour(int, int, int, int) {}
void cubeGraphicsDevice::SetGammaRamp(const uint16_t*) {}
// The colour is stored exactly as given and comes back unchanged from GetShadowColour.
void cubeGraphicsDevice::SetShadowColour(uint32_t colour) { shadowColour_ = colour; }
uint32_t cubeGraphicsDevice::GetShadowColour() { return shadowColour_; }

// ---- Shaders beside the shader list (the shader work fills these) ----

int cubeGraphicsDevice::AssembleShader(const char*, size_t, const cubeShaderDefines*, const char*, const char*,
                                       uint32_t, void**, int, int)
{
    return 0;
}
void cubeGraphicsDevice::SetShaderFlags(uint32_t) {}
cubeVertexDeclaration* cubeGraphicsDevice::FindDeclarationOrNull(const char*) { return nullptr; }
// Null here as well, although the name lacks the "OrNull" of the variant above. The same holds for
// GetDeclarationObject.
cubeVertexDeclaration* cubeGraphicsDevice::FindDeclaration(const char*) { return nullptr; }
void* cubeGraphicsDevice::GetDeclarationObjectOrNull(cubeVertexDeclaration*) { return nullptr; }
void* cubeGraphicsDevice::GetDeclarationObject(cubeVertexDeclaration*) { return nullptr; }
// A stride of 0 goes with the null declarations; code that divides a buffer size by it must test
// it first.
int cubeGraphicsDevice::GetDeclarationStride(cubeVertexDeclaration*) { return 0; }

// ---- Placeholders that keep their places in the table ----

void cubeGraphicsDevice::SpareA() {}
void cubeGraphicsDevice::SpareB() {}
void cubeGraphicsDevice::SpareC() {}
void cubeGraphicsDevice::SpareD() {}
void cubeGraphicsDevice::SpareE() {}
void cubeGraphicsDevice::SpareF() {}
int cubeGraphicsDevice::SpareG() { return 0; }
void cubeGraphicsDevice::SpareH() {}
int cubeGraphicsDevice::SpareI() { return 0; }
int cubeGraphicsDevice::SpareJ() { return 0; }
int cubeGraphicsDevice::SpareK() { return 0; }
int cubeGraphicsDevice::SpareL() { return 0; }
int cubeGraphicsDevice::SpareM() { return 0; }
void cubeGraphicsDevice::SpareN() {}
void cubeGraphicsDevice::SpareO() {}
void cubeGraphicsDevice::SpareP() {}
void cubeGraphicsDevice::SpareQ() {}

} // namespace tarn
