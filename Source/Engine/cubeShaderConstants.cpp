// The shader constant caches of the display device. Shader programs read their inputs
// from fixed registers that every program shares; the engine writes them often and mostly
// with what they already hold, so each register is compared with the cache first and only
// a change goes to the graphics layer, one register per call.
#include <cstring>

#include "Engine/cubeDirectX.h"
#include "Engine/cubeLight.h"
#include "Engine/cubeMath.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeView.h"
#include "Framework/Trace.h"
#include "Platform/Graphics/GraphicsApi.h"

namespace tarn {

namespace {

using plat::gfx::kTransformProjection;
using plat::gfx::kTransformView;
using plat::gfx::kTransformWorld;

constexpr int kRegisterBytes = 4 * sizeof(float);
// The entries ResetConstantCaches zeroes: what the shipped programs read before any
// per-draw upload (the scene, material and light registers).
constexpr int kZeroedVertexRegisters = 96;
constexpr int kZeroedPixelRegisters = 8;
constexpr int kScalarRegister = 40;
constexpr int kViewProjectionRegister = 0;
constexpr int kWorldRegister = 4;
constexpr int kEyeRegister = 8;
constexpr int kFogRegister = 9;

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// i0 without point lights: no lights, the loop start 0 and step 1 the programs use.
constexpr int32_t kNoLightsLoop[4] = {0, 0, 1, 0};

const float kZeroRegister[4] = {};

// How many of count registers from first fit a cache of size registers; the rest are
// traced and dropped, since they name no register the layer has.
int RegistersInCache(const char* kind, int first, int count, int size)
{
    if (first < 0 || count <= 0)
        return 0;
    if (first >= size || count > size - first) {
        int kept = first >= size ? 0 : size - first;
        TRACE(2, "Dropped %s constants %d to %d: the registers end at %d\n", kind, first + kept, first + count - 1,
              size - 1);
        return kept;
    }
    return count;
}

} // namespace

int cubeDirectX::SetVertexConstants(int first, const float* values, int count)
{
    int kept = RegistersInCache("vertex", first, count, kVertexConstantCount);
    for (int n = 0; n < kept; ++n) {
        const float* value = values + 4 * n;
        float* cached = vertexConstants_[first + n];
        if (std::memcmp(cached, value, kRegisterBytes) == 0)
            continue;
        // A refused upload leaves the cache as it was, so the next one tries again.
        if (device_ != nullptr && device_->SetVertexShaderConstantF(first + n, value, 1) == plat::gfx::kOk)
            std::memcpy(cached, value, kRegisterBytes);
    }
    return count;
}

int cubeDirectX::ClearVertexConstants(int first, int count)
{
    int kept = RegistersInCache("vertex", first, count, kVertexConstantCount);
    for (int n = 0; n < kept; ++n) {
        float* cached = vertexConstants_[first + n];
        if (std::memcmp(cached, kZeroRegister, kRegisterBytes) == 0)
            continue;
        if (device_ != nullptr)
            device_->SetVertexShaderConstantF(first + n, kZeroRegister, 1);
        std::memcpy(cached, kZeroRegister, kRegisterBytes);
    }
    return count;
}

int cubeDirectX::SetPixelConstants(int first, const float* values, int count)
{
    int kept = RegistersInCache("pixel", first, count, kPixelConstantCount);
    for (int n = 0; n < kept; ++n) {
        const float* value = values + 4 * n;
        float* cached = pixelConstants_[first + n];
        if (std::memcmp(cached, value, kRegisterBytes) == 0)
            continue;
        if (device_ != nullptr)
            device_->SetPixelShaderConstantF(first + n, value, 1);
        std::memcpy(cached, value, kRegisterBytes);
    }
    return count;
}

// All bytes 0xFF is a NaN pattern no upload compares equal to bytewise, so every
// register differs from it.
void cubeDirectX::InvalidateVertexConstantCache() { std::memset(vertexConstants_, 0xFF, sizeof vertexConstants_); }

void cubeDirectX::InvalidatePixelConstantCache() { std::memset(pixelConstants_, 0xFF, sizeof pixelConstants_); }

void cubeDirectX::InvalidateShaderConstantCaches()
{
    InvalidateVertexConstantCache();
    InvalidatePixelConstantCache();
}

void cubeDirectX::ResetConstantCaches(int vertexCode, int pixelCode)
{
    vertexCapabilityCode_ = vertexCode;
    pixelCapabilityCode_ = pixelCode;
    std::memset(vertexConstants_, 0, kZeroedVertexRegisters * kRegisterBytes);
    std::memset(pixelConstants_, 0, kZeroedPixelRegisters * kRegisterBytes);
}

void cubeDirectX::SetScalarConstant(float value)
{
    const float scalar[4] = {value, 0.0f, 0.0f, 0.0f};
    SetVertexConstants(kScalarRegister, scalar, 1);
}

void cubeDirectX::SetSceneConstants(cubeScene* scene, cubeView* view)
{
    constantMaterial_ = nullptr;
    constantLights_ = nullptr;
    constantView_ = nullptr;
    if (scene != nullptr) {
        constantScene_ = scene;
        PtrList<cubeLight>& directional = scene->LightList(kLightDirectional);
        constantFirstLight_ = directional.GetCount() > 0 ? directional.GetAt(0) : nullptr;
        float shadow[4];
        cubeMath::ShadowColor(scene, constantFirstLight_, shadow);
        SetShadowColour(static_cast<uint32_t>(shadow[3] * 255.0f) << 24);
        const float range = scene->GetFogEnd() - scene->GetFogStart();
        const float fog[4] = {1.0f / range, scene->GetFogEnd() / range, 0.0f, 0.0f};
        SetVertexConstants(kFogRegister, fog, 1);
        if (!SceneHasShaderLights(scene) && device_ != nullptr)
            device_->SetVertexShaderConstantI(0, kNoLightsLoop, 1);
    }
    SetVertexConstants(kWorldRegister, kIdentity, 4);
    SetTransform(kTransformWorld, kIdentity);
    if (view != nullptr) {
        constantView_ = view;
        SetVertexConstants(kViewProjectionRegister, view->viewProjection.matrix, 4);
        float eye[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        view->GetPosition(&eye[0], &eye[1], &eye[2]);
        SetVertexConstants(kEyeRegister, eye, 1);
        SetTransform(kTransformView, view->deviceTransform.matrix);
        SetTransform(kTransformProjection, view->projection.matrix);
        return;
    }
    SetVertexConstants(kViewProjectionRegister, kIdentity, 4);
    ClearVertexConstants(kEyeRegister, 1);
    SetTransform(kTransformView, kIdentity);
    SetTransform(kTransformProjection, kIdentity);
}

} // namespace tarn
