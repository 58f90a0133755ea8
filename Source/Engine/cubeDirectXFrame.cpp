// The display device's frame: beginning and ending it (with the screen fade quad), the
// viewport clear, the gamma ramp and its timed fade, and the present that notices a lost
// device and brings it back, re-creating every object that lived in video memory.
#include <algorithm>
#include <cstring>

#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFont.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeLight.h"
#include "Engine/cubeParticleSystem.h"
#include "Engine/cubePolygon.h"
#include "Engine/cubeProjector.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeShadowObject.h"
#include "Engine/cubeSurface.h"
#include "Engine/cubeTexture.h"
#include "Engine/cubeView.h"
#include "Framework/Timer.h"
#include "Framework/Trace.h"
#include "Platform/Graphics/GraphicsApi.h"

namespace tarn {

namespace {

using namespace plat::gfx;

// The fade quad: texture stage 0 modulates current by diffuse colour and alpha, blended
// with source alpha over inverse source alpha, Gouraud shaded.
constexpr int kFadeColourConfig = 14;
constexpr int kFadeAlphaConfig = 6;
constexpr const char* kFadeShader = "L0SCREENT0";
constexpr uint32_t kFadeRenderFlags = 0x900;
constexpr uint32_t kFadeBlendWord = 0x60005;
constexpr int kFadeTriangles = 2;
constexpr uint32_t kOpaqueColourBits = 0xFFFFFFu;

constexpr int kRampEntries = 256;
constexpr int kRampChannels = 3;

// A light whose change bits are all set makes the next frame of its scene compute its
// texture projectors again.
constexpr uint32_t kLightChangeBits = 0x0F00;
constexpr int32_t kGlobalLightType = 2;

template <typename T, typename Visit>
void ForEachIn(PtrList<T>& list, Visit visit)
{
    // Indexing rather than the list's cursor: a visit may walk the same list.
    for (int i = 0; i < list.GetCount(); ++i)
        if (T* item = list.GetAt(i))
            visit(item);
}

GammaRamp ToLayerRamp(const uint16_t* ramp)
{
    GammaRamp out;
    std::memcpy(out.red, ramp, sizeof out.red);
    std::memcpy(out.green, ramp + kRampEntries, sizeof out.green);
    std::memcpy(out.blue, ramp + 2 * kRampEntries, sizeof out.blue);
    return out;
}

} // namespace

// ---- Frames ----

uint64_t cubeDirectX::BeginFrame()
{
    if (device_)
        device_->BeginScene();
    inFrame_ = 1;
    inScene_ = 1;
    frameStamp_ = frameTimer_ ? static_cast<uint64_t>(frameTimer_->ReadCounter()) : 0;
    return frameStamp_;
}

void cubeDirectX::EndFrame(bool drawFade)
{
    const bool visible = std::any_of(std::begin(screenQuad_), std::end(screenQuad_),
                                     [](const cubeScreenVertex& vertex) { return vertex.colour > kOpaqueColourBits; });
    // A lost device draws nothing until it is back.
    if (drawFade && visible && device_ && !deviceLost_) {
        GetTextureStage(0).SetColourConfig(kFadeColourConfig);
        GetTextureStage(0).SetAlphaConfig(kFadeAlphaConfig);
        GetTextureStage(1).Disable();
        GetSamplerState(0).ClearTexture();
        GetSamplerState(1).ClearTexture();
        cubeShader* shader = FindShader(kFadeShader, 0);
        ApplyRenderFlags(kFadeRenderFlags, kFadeBlendWord, 0);
        SetShader(nullptr, shader, 0, 0);
        SetStreams(nullptr);
        // Depth testing goes off for the quad alone and comes back as the cache has it,
        // so the cache never learns of the change.
        device_->SetRenderState(kRsZEnable, 0);
        device_->DrawPrimitiveUP(plat::gfx::kPrimitiveTriangleStrip, kFadeTriangles, screenQuad_, sizeof(cubeScreenVertex));
        device_->SetRenderState(kRsZEnable, renderStates_[kRsZEnable]);
    }
    if (device_)
        device_->EndScene();
    inFrame_ = 0;
    inScene_ = 0;
}

void cubeDirectX::SetScreenFadeColour(int red, int green, int blue, int alpha)
{
    const uint32_t colour = (uint32_t(alpha) & 0xFF) << 24 | (uint32_t(red) & 0xFF) << 16 |
                            (uint32_t(green) & 0xFF) << 8 | (uint32_t(blue) & 0xFF);
    for (cubeScreenVertex& vertex : screenQuad_)
        vertex.colour = colour;
}

int cubeDirectX::Clear(cubeView* view, uint32_t flags)
{
    if (!device_ || !view)
        return -1;
    uint32_t layerFlags = 0;
    if (flags == 0) {
        layerFlags = kClearTarget | kClearZBuffer;
    } else {
        if (flags & kClearColour)
            layerFlags |= kClearTarget;
        if (flags & kClearDepth)
            layerFlags |= kClearZBuffer;
        if (flags & kClearStencilBuffer)
            layerFlags |= kClearStencil;
    }
    if (view->backgroundPicture && view->renderTarget) {
        int32_t left = 0;
        int32_t top = 0;
        int32_t width = 0;
        int32_t height = 0;
        view->GetViewport(&left, &top, &width, &height);
        view->renderTarget->CopyRectFrom(left, top, view->backgroundPicture, 0, 0, width, height, 0,
                                         view->backgroundPicture->width, view->backgroundPicture->height);
    }
    const uint32_t colour = (view->flags & kViewClear) ? view->clearColor : 0;
    if (view->flags & kViewDontClearTarget)
        layerFlags &= ~kClearTarget;
    if (!layerFlags)
        return 0;
    // Only the current viewport is cleared (a new target brings one over all of it): a view
    // drawn into part of the screen, as the menus' live picture of the race, leaves the
    // page around it as the page drew it.
    const Viewport& current = device_->GetViewport();
    const Rect viewport{current.x, current.y, current.x + current.width, current.y + current.height};
    const bool hasViewport = current.width > 0 && current.height > 0;
    const int result = device_->Clear(layerFlags, hasViewport ? &viewport : nullptr, colour, 1.0f, 0);
    SetLastResult(result);
    return result;
}

// ---- Gamma ----

void cubeDirectX::SetGammaRamp(const uint16_t* ramp)
{
    if (windowed || !device_ || !ramp)
        return;
    device_->SetGammaRamp(ToLayerRamp(ramp));
}

void cubeDirectX::FadeGamma(const uint16_t* start, const uint16_t* end, float seconds, bool fade)
{
    if (windowed || !start || !end)
        return;
    std::memcpy(gammaRamps_[0], start, sizeof gammaRamps_[0]);
    std::memcpy(gammaRamps_[1], end, sizeof gammaRamps_[1]);
    SetGammaRamp(&gammaRamps_[0][0][0]);
    fadeDuration_ = seconds;
    gammaTimer_->Reset();
    if (!fade)
        return;
    // The fade blocks the caller for its whole duration, as the game expects.
    uint16_t step[kRampChannels][kRampEntries];
    for (float elapsed = gammaTimer_->Elapsed(); elapsed < fadeDuration_; elapsed = gammaTimer_->Elapsed()) {
        const float share = elapsed / fadeDuration_;
        for (int channel = 0; channel < kRampChannels; ++channel) {
            for (int i = 0; i < kRampEntries; ++i) {
                const int from = gammaRamps_[0][channel][i];
                const int to = gammaRamps_[1][channel][i];
                step[channel][i] = static_cast<uint16_t>(from + static_cast<int>(share * float(to - from)));
            }
        }
        SetGammaRamp(&step[0][0]);
    }
    SetGammaRamp(&gammaRamps_[1][0][0]);
    gammaTimer_->Pause();
    fadeDuration_ = 0.0f;
}

// ---- Polygons and effects ----

void cubeDirectX::ReleasePolygonBuffers()
{
    ForEachIn(cubeEngine::GetPolygonList(), [](cubePolygon* polygon) { polygon->ReleaseDeviceData(); });
}

DXEffect* cubeDirectX::FindEffect(const char* name)
{
    if (!name)
        return nullptr;
    const auto found = effects_.find(name);
    return found == effects_.end() ? nullptr : found->second;
}

// ---- Present and device loss ----

void cubeDirectX::SetLost(bool lost)
{
    if (device_)
        deviceLost_ = lost ? 1 : 0;
}

int cubeDirectX::Present()
{
    if (!device_)
        return 0;
    // While the lost switch is set nothing is shown: the device is asked whether it can
    // be reset instead.
    if (!deviceLost_) {
        const int presented = device_->Present();
        SetLastResult(presented);
        if (presented != kErrDeviceLost) {
            deviceReset_ = 0;
            if (presented != kOk) {
                // The frame is lost but the game goes on; the failure is kept, not hidden.
                SetError(kFailure, "Present failed - error 0x%X", static_cast<unsigned>(presented));
                TRACE(1, "CUBE error : Present failed - error 0x%X", static_cast<unsigned>(presented));
            }
            return 0;
        }
        deviceLost_ = 1;
    }
    const int level = device_->TestCooperativeLevel();
    SetLastResult(level);
    if (level != kErrDeviceNotReset) {
        deviceReset_ = 0;
        return 0;
    }
    return RecoverDevice();
}

int cubeDirectX::RecoverDevice()
{
    // Everything in video memory goes, in the order that lets each object let go of what
    // it shares with the next.
    ReleaseScreenSurfaces();
    ReleaseDeviceResources();
    ForEachIn(cubeEngine::GetTextureList(), [this](cubeTexture* entry) {
        for (int n = 0; n < entry->GetRowLength(); ++n)
            EvictTexture(entry->GetRowRecord(n), true);
    });
    ReleasePolygonBuffers();
    ForEachIn(cubeEngine::GetFontList(), [](cubeFont* font) { font->ReleaseDeviceData(); });
    ForEachIn(GetQueryList(), [](cubeQuery* query) { query->ReleaseDeviceQuery(); });
    for (auto& entry : effects_)
        if (entry.second)
            entry.second->OnLostDevice();
    ForEachIn(cubeEngine::GetSceneList(), [](cubeScene* scene) {
        for (PtrList<cubeParticleSystem>& list : scene->particleSystems)
            ForEachIn(list, [](cubeParticleSystem* system) { system->ReleaseDeviceBuffers(); });
        for (PtrList<cubeProjector>* list : {&scene->projectors, &scene->secondProjectors})
            ForEachIn(*list, [](cubeProjector* projector) { projector->InvalidateTexture(); });
        for (PtrList<cubeShadowObject>* list : {&scene->staticShadows, &scene->dynamicShadows})
            ForEachIn(*list, [](cubeShadowObject* shadow) { shadow->InvalidateTexture(); });
        for (PtrList<cubeInstance>* list : {&scene->moveableInstances, &scene->staticInstances})
            ForEachIn(*list, [](cubeInstance* instance) { instance->ReleaseDeviceGeometry(); });
    });
    CompactPools();
    InvalidateRenderCaches();
    InvalidateShaderConstantCaches();

    const int reset = device_->Reset(presentParams_);
    SetLastResult(reset);
    if (reset != kOk) {
        if (reset == kErrDeviceLost) {
            const int level = device_->TestCooperativeLevel();
            if (level == kErrDeviceNotReset)
                SetError(kNotFound, "Cannot reset device ;( - error 0x%X", static_cast<unsigned>(level));
        } else {
            SetError(kNotFound, "Device lost ;o - error 0x%X", static_cast<unsigned>(reset));
        }
        return -1;
    }

    // The device is back: the screen surfaces first, then the device's own objects, then
    // everything the engine keeps in video memory.
    device_->SetSoftwareVertexProcessing((GetFlags() & kDeviceFlagSoftwareVertices) != 0);
    // A reset device starts its stages and samplers afresh: the caches must not keep what
    // the lost one had (a shadow slot's clamped sampler would clamp the next material).
    ResetStateCaches();
    if (AttachBackBuffer(nullptr, presentParams_->multisampleType, presentParams_->multisampleQuality) != 0 ||
        AttachSpareDepth(nullptr) != 0)
        return -1;
    CreateDeviceResources();
    PtrList<cubeTexture>& textures = cubeEngine::GetTextureList();
    for (int i = 0; i < textures.GetCount(); ++i) {
        cubeTexture* entry = textures.GetAt(i);
        if (!entry || !(entry->flags & kSurfaceRenderTarget))
            continue;
        // Eviction took the video texture and its flag; a render target lives there.
        entry->flags |= kSurfaceVideoTexture;
        if (CreateSurfaceObjects(entry, 1) != 0) {
            SetError(kFailure, "Error restoring render target for texture %s", entry->GetName());
            return -1;
        }
        entry->FillRect(0, 0, entry->width, entry->height, 0);
        // The picture drawn into it is gone: whoever drew it sees that and draws again.
        entry->flags &= ~kSurfaceChanged;
    }
    ForEachIn(cubeEngine::GetSceneList(), [](cubeScene* scene) {
        if (cubeLight* main = scene->LightList(kGlobalLightType).GetAt(0))
            main->flags |= kLightChangeBits;
        scene->RestoreDeviceData(true, true);
        for (int n = 0; n < 2; ++n)
            ForEachIn(scene->particleSystems[n], [](cubeParticleSystem* system) { system->CreateDeviceBuffers(false, nullptr); });
    });
    ForEachIn(GetQueryList(), [](cubeQuery* query) { query->CreateDeviceQuery(); });
    for (auto& entry : effects_)
        if (entry.second)
            entry.second->OnResetDevice();
    for (ResetCallback callback : GetResetCallbacks())
        if (callback)
            callback();
    deviceLost_ = 0;
    deviceReset_ = 1;
    return -2;
}

} // namespace tarn
