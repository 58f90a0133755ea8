// The base device's surface operations. The device without output has no objects to make,
// no images to read and no pixels to touch: it keeps the surface records consistent (no
// object pointers left behind, kind bits cleared on release) and answers with the values
// that mean "nothing", so that the engine's surface code runs unchanged on it. The pixel
// loops every device shares (32-bit fills and keyed copies) and the power-of-two rule live
// here too.
#include <cstring>

#include "Engine/cubeGraphicsDevice.h"

#include "Engine/cubeSurface.h"

namespace tarn {

namespace {
// The only pixel format code the 32-bit loops work on (A8R8G8B8).
constexpr int kLoopFormat = 8;
} // namespace

void cubeGraphicsDevice::FillRect32(void* bits, int pitch, int width, int height, uint32_t colour, int format)
{
    if (!bits || format != kLoopFormat || width <= 0 || height <= 0)
        return;
    auto* row = static_cast<uint8_t*>(bits);
    for (int y = 0; y < height; ++y, row += pitch)
        for (int x = 0; x < width; ++x)
            std::memcpy(row + size_t(x) * 4u, &colour, 4);
}

void cubeGraphicsDevice::CopyRectKeyed(const void* source, int sourcePitch, void* destination, int destinationPitch, int width,
                                       int height, uint32_t colourKey, int format)
{
    if (!source || !destination || format != kLoopFormat || width <= 0 || height <= 0)
        return;
    const auto* from = static_cast<const uint8_t*>(source);
    auto* to = static_cast<uint8_t*>(destination);
    const size_t rowBytes = size_t(width) * 4u;
    if (colourKey == 0xFFFFFFFFu) {
        for (int y = 0; y < height; ++y)
            std::memcpy(to + ptrdiff_t(y) * destinationPitch, from + ptrdiff_t(y) * sourcePitch, rowBytes);
        return;
    }
    // The key is compared with its alpha cleared: an opaque pixel of the key's colour is
    // copied, the same colour with alpha 0 leaves the destination pixel.
    const uint32_t key = colourKey & 0xFFFFFFu;
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = from + ptrdiff_t(y) * sourcePitch;
        uint8_t* out = to + ptrdiff_t(y) * destinationPitch;
        for (int x = 0; x < width; ++x) {
            uint32_t pixel = 0;
            std::memcpy(&pixel, in + size_t(x) * 4u, 4);
            if (pixel != key)
                std::memcpy(out + size_t(x) * 4u, &pixel, 4);
        }
    }
}

void cubeGraphicsDevice::NextPowerOfTwo(int* value)
{
    if (!value)
        return;
    if (*value < 2) {
        *value = 1;
        return;
    }
    int power = 1;
    while (power < *value && power < (1 << 30))
        power <<= 1;
    *value = power;
}

int cubeGraphicsDevice::CreateSurfaceObjects(cubeSurface* surface, int)
{
    if (surface && (surface->flags & kSurfaceSystemTexture))
        surface->SetTextureObject(nullptr, kSurfaceSystemTexture);
    return 0;
}

int cubeGraphicsDevice::ReleaseSurfaceObjects(cubeSurface* surface)
{
    if (!surface)
        return 0;
    for (uint32_t kind : {kSurfaceSystemTexture, kSurfaceVideoTexture}) {
        if (surface->flags & kind) {
            surface->SetTextureObject(nullptr, kind);
            surface->flags &= ~kind;
        }
    }
    for (uint32_t kind : {kSurfaceSystemSurface, kSurfaceVideoSurface}) {
        if (surface->flags & kind) {
            surface->SetDeviceObject(nullptr, kind);
            surface->flags &= ~kind;
        }
    }
    return 0;
}

int cubeGraphicsDevice::GetImageInfo(const char*, cubeFileData*, int* width, int* height, int* format, int* levels)
{
    if (width)
        *width = 0;
    if (height)
        *height = 0;
    if (format)
        *format = kPixelFormatNone;
    if (levels)
        *levels = 0;
    return 0;
}

bool cubeGraphicsDevice::IsDDSImage(const char*, const void*, int) { return false; }

int cubeGraphicsDevice::LoadImageFromMemory(cubeSurface*, const char*, cubeFileData*, int, uint32_t) { return 0; }

int cubeGraphicsDevice::CopyTextureLevels(cubeSurface*, uint32_t, cubeSurface*, uint32_t, uint32_t) { return 0; }

int cubeGraphicsDevice::CopyRect(cubeSurface*, int, int, cubeSurface*, int, int, int, int, int, int, int) { return 0; }

int cubeGraphicsDevice::FillRect(cubeSurface*, int, int, int, int, uint32_t) { return 0; }

void* cubeGraphicsDevice::LockSurface(cubeSurface*, uint32_t, int, uint32_t) { return nullptr; }

void cubeGraphicsDevice::UnlockSurface(cubeSurface*, uint32_t, int, uint32_t) {}

int cubeGraphicsDevice::SaveSurfaceToFile(cubeSurface*, const char*, int, int, int, int) { return 0; }

} // namespace tarn
