// The shader constant caches of the display device. Shader programs read their inputs
// from fixed registers that every program shares; the engine writes them often and mostly
// with what they already hold, so each register is compared with the cache first and only
// a change goes to the graphics layer, one register per call.
#include <cstring>

#include "Engine/cubeDirectX.h"
#include "Framework/Trace.h"
#include "Platform/Graphics/GraphicsApi.h"

namespace tarn {

namespace {

constexpr int kRegisterBytes = 4 * sizeof(float);
// The entries ResetConstantCaches zeroes: what the shipped programs read before any
// per-draw upload (the scene, material and light registers).
constexpr int kZeroedVertexRegisters = 96;
constexpr int kZeroedPixelRegisters = 8;
constexpr int kScalarRegister = 40;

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

} // namespace tarn
