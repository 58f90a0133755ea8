// The base device's surface operations. The device without output has no objects to make,
// no images to read and no pixels to touch: it keeps the surface records consistent (no
// object pointers left behind, kind bits cleared on release) and answers with the values
// that mean "nothing", so that the engine's surface code runs unchanged on it.
#include "Engine/cubeGraphicsDevice.h"

#include "Engine/cubeSurface.h"

namespace tarn {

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
