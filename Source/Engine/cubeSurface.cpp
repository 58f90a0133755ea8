// Surfaces: the engine's side of a 2D image. The record here keeps size, format and flags
// and decides what to ask of the device; the device makes, fills, copies and saves the
// objects behind it. The facade's shared-surface functions live here too, since they are
// nothing but surface creation plus the global list.
#include "Engine/cubeSurface.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "Engine/cubeEngine.h"
#include "Engine/cubeFileData.h"
#include "Framework/StringUtil.h"

namespace tarn {

namespace {

constexpr int kFormatR8G8B8 = 7;
constexpr int kFormatA8R8G8B8 = 8;
constexpr int kFormatX8R8G8B8 = 14;

// Bits per pixel of each engine format; the compressed formats count 1.
int BitsPerPixel(int format)
{
    switch (format) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 16;
    case 4: return 8;
    case 5: return 16;
    case 6: return 16;
    case 8: return 32;
    case 9: case 10: case 11: case 12: case 13: return 1;
    case 14: return 32;
    default: return 0;
    }
}

// Device images in R8G8B8 are kept as X8R8G8B8: the device has no 24-bit surfaces.
int ImageFormat(int format) { return format == kFormatR8G8B8 ? kFormatX8R8G8B8 : format; }

// Messages name the path as given; a missing one still gives a readable message.
const char* Shown(const char* path) { return path ? path : ""; }

// A fraction of a size in whole pixels, truncated toward zero. Values beyond the int
// range (and NaN) would be undefined to convert, so they saturate; a clipped rectangle
// comes out the same either way.
int Scaled(float fraction, int size)
{
    const double value = static_cast<double>(fraction) * size;
    if (std::isnan(value))
        return 0;
    return static_cast<int>(std::clamp<double>(value, INT32_MIN, INT32_MAX));
}

int Saturated(int64_t value)
{
    return static_cast<int>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Clips one axis of a rectangle to 0..size, as ClipRect describes. Sums are taken in 64
// bits so that no position and length overflow.
void ClipAxis(int& position, int& length, int size)
{
    if (position < 0) {
        length = Saturated(static_cast<int64_t>(length) + position);
        position = 0;
    }
    if (static_cast<int64_t>(position) + length > size)
        length = Saturated(static_cast<int64_t>(size) - position);
    if (length > size)
        length = size;
}

// Clips one axis of a 1:1 copy to both surfaces at once. Pixels cut off at either start
// take their partners on the other surface with them, so that what is left still lands
// where it belongs.
void ClipSurfaceCopyAxis(int& position, int& sourcePosition, int& length, int size, int sourceSize)
{
    const int64_t cut = std::max<int64_t>({0, -static_cast<int64_t>(position), -static_cast<int64_t>(sourcePosition)});
    const int64_t start = position + cut;
    const int64_t sourceStart = sourcePosition + cut;
    const int64_t remaining = std::min<int64_t>({static_cast<int64_t>(length) - cut, size - start, sourceSize - sourceStart});
    position = Saturated(start);
    sourcePosition = Saturated(sourceStart);
    length = Saturated(remaining);
}

// Width, height, engine format and mip count of an image, read by the device from the
// located file. The open file is handed back through file when asked, else closed.
int ReadImageInfo(const char* path, int* width, int* height, int* format, int* levels, cubeFileData** file)
{
    if (file)
        *file = nullptr;
    cubeGraphicsDevice* device = cubeEngine::GetDevice();
    cubeFileData* data = device ? cubeEngine::OpenFile(path) : nullptr;
    if (!data) {
        cubeErrorTrack::SetError(-1, "Error getting stats for surface %s", Shown(path));
        return -1;
    }
    if (device->GetImageInfo(path, data, width, height, format, levels) != 0) {
        cubeEngine::CloseFile(data);
        return -1;
    }
    if (file)
        *file = data;
    else
        cubeEngine::CloseFile(data);
    return 0;
}

// The engine's own reference to a new shared surface: appended to the list with one
// holder, or, when filling it failed, released and deleted with the facade's message.
int AdoptSurface(cubeSurface* surface, int filled, cubeSurface** out)
{
    if (filled != 0) {
        // The device may have made some objects before the step that failed.
        surface->ReleaseDeviceObjects();
        delete surface;
        cubeErrorTrack::SetError(-1, "Error initializing surface");
        return -1;
    }
    surface->referenceCount = 1;
    cubeEngine::GetSurfaceList().PushBack(surface, true);
    *out = surface;
    return 0;
}

// Releases the temporary surface of an indirect load on every way out of it.
struct TemporarySurface {
    std::unique_ptr<cubeSurface> surface = std::make_unique<cubeSurface>();
    ~TemporarySurface() { surface->ReleaseDeviceObjects(); }
};

} // namespace

// ---- Record ----

cubeSurface::cubeSurface() { cubeErrorTrack::ClearError(); }

cubeSurface::~cubeSurface() { delete depthSurface_; }

cubeSurface* cubeSurface::GetScreen() { return cubeEngine::GetScreenSurface(0); }

int cubeSurface::SetPixelFormat(int newFormat, uint32_t options)
{
    if (newFormat == 0 && !(options & kSurfaceFormatNone)) {
        const cubeGraphicsDevice* device = cubeEngine::GetDevice();
        newFormat = device ? device->currentFormat : kPixelFormatNone;
        if (newFormat == kPixelFormatNone) {
            cubeErrorTrack::SetError(-1, "Unable to set pixel format for surface");
            return -1;
        }
    }
    if (newFormat == kFormatR8G8B8)
        newFormat = kFormatA8R8G8B8;
    bitsPerPixel = BitsPerPixel(newFormat);
    format = bitsPerPixel ? newFormat : kPixelFormatNone;
    return 0;
}

int cubeSurface::CreateDeviceObjects(int newWidth, int newHeight, int newFormat, uint32_t newFlags)
{
    if (SetPixelFormat(newFormat, newFlags) != 0)
        return -1;
    if (newWidth > 0 && newHeight > 0) {
        width = newWidth;
        height = newHeight;
    }
    flags = newFlags;
    // Without a device there is nothing to create; the record alone is complete.
    cubeGraphicsDevice* device = cubeEngine::GetDevice();
    if (device && (flags & kSurfaceKindBits))
        return device->CreateSurfaceObjects(this, mipLevels) == 0 ? 0 : -1;
    return 0;
}

int cubeSurface::ReleaseDeviceObjects()
{
    if (cubeGraphicsDevice* device = cubeEngine::GetDevice()) {
        if (device->ReleaseSurfaceObjects(this) != 0) {
            cubeErrorTrack::SetError(-1, "Error during surface HW cleanup");
            return -1;
        }
    }
    flags = 0;
    reserved1 = 0;
    width = 0;
    height = 0;
    bitsPerPixel = 0;
    reserved0 = 0;
    mipLevels = 1;
    colourKey = 0;
    format = kPixelFormatNone;
    for (void*& object : objects_)
        object = nullptr;
    name.Clear();
    return 0;
}

// Plain surfaces sit in slots 0 and 1, textures in slots 2 and 3; the lower kind wins.
void* cubeSurface::GetDeviceObject(uint32_t kinds) const
{
    const uint32_t test = kinds ? kinds : flags;
    if (test & kSurfaceSystemSurface)
        return objects_[0];
    if (test & kSurfaceVideoSurface)
        return objects_[1];
    return nullptr;
}

void* cubeSurface::GetTextureObject(uint32_t kinds) const
{
    const uint32_t test = kinds ? kinds : flags;
    if (test & kSurfaceSystemTexture)
        return objects_[2];
    if (test & kSurfaceVideoTexture)
        return objects_[3];
    return nullptr;
}

void cubeSurface::SetDeviceObject(void* object, uint32_t kinds)
{
    const uint32_t test = kinds ? kinds : flags;
    if (test & kSurfaceSystemSurface)
        objects_[0] = object;
    else if (test & kSurfaceVideoSurface)
        objects_[1] = object;
}

void cubeSurface::SetTextureObject(void* object, uint32_t kinds)
{
    const uint32_t test = kinds ? kinds : flags;
    if (test & kSurfaceSystemTexture)
        objects_[2] = object;
    else if (test & kSurfaceVideoTexture)
        objects_[3] = object;
}

cubeSurface* cubeSurface::CreateDepthSurface()
{
    DeleteDepthSurface();
    depthSurface_ = new (std::nothrow) cubeSurface;
    return depthSurface_;
}

void cubeSurface::DeleteDepthSurface()
{
    delete depthSurface_;
    depthSurface_ = nullptr;
}

// ---- Images ----

int cubeSurface::GetFileInfo(const char* path, int* imageWidth, int* imageHeight, int* imageFormat, int* levels,
                             cubeFileData** file)
{
    return ReadImageInfo(path, imageWidth, imageHeight, imageFormat, levels, file);
}

int cubeSurface::LoadBitmap(const char* path, cubeFileData* file, int skipLevels, uint32_t kinds)
{
    cubeGraphicsDevice* device = cubeEngine::GetDevice();
    if (!path || !device)
        return 0;
    if (kinds == 0)
        kinds = flags & kSurfaceKindBits;
    cubeFileData* opened = nullptr;
    if (!file) {
        opened = file = cubeEngine::OpenFile(path);
        if (!file) {
            cubeErrorTrack::SetError(-1, "Error locating bitmap file %s", path);
            return -1;
        }
    }
    if (device->LoadImageFromMemory(this, path, file, skipLevels, kinds) != 0) {
        cubeEngine::CloseFile(opened);
        cubeErrorTrack::SetError(-1, "Error loading bitmap file %s", path);
        return -1;
    }
    name.Assign(file->name);
    cubeEngine::CloseFile(opened);
    return 0;
}

int cubeSurface::LoadImage(const char* path, int requestedWidth, int requestedHeight, int requestedFormat, uint32_t options,
                           int skipLevels)
{
    if (!(options & kSurfaceKindBits) || (options & kSurfaceNoDeviceObjects))
        return 0;
    cubeFileData* file = cubeEngine::OpenFile(path);
    if (!file) {
        cubeErrorTrack::SetError(-1, "Error getting stats for surface %s", Shown(path));
        return -1;
    }
    const int result = LoadImageFile(path, file, requestedWidth, requestedHeight, requestedFormat, options, skipLevels);
    cubeEngine::CloseFile(file);
    return result;
}

int cubeSurface::LoadImageFile(const char* path, cubeFileData* file, int requestedWidth, int requestedHeight,
                               int requestedFormat, uint32_t options, int skipLevels)
{
    if (!(options & kSurfaceKindBits) || (options & kSurfaceNoDeviceObjects))
        return 0;
    // Like LoadBitmap: without a device there is no image to load into.
    cubeGraphicsDevice* device = cubeEngine::GetDevice();
    if (!device)
        return 0;
    if (!file) {
        cubeErrorTrack::SetError(-1, "Could not get info for image file %s", Shown(path));
        return -1;
    }

    if (device->IsDDSImage(path, file->data.get(), file->size)) {
        // A DDS image goes straight into objects of its own format and mip chain; the
        // requested format does not apply.
        int imageWidth = 0, imageHeight = 0, imageFormat = kPixelFormatNone, imageLevels = 0;
        if (device->GetImageInfo(path, file, &imageWidth, &imageHeight, &imageFormat, &imageLevels) != 0) {
            cubeErrorTrack::SetError(-1, "Could not get info for image file %s", Shown(path));
            return -1;
        }
        width = requestedWidth ? requestedWidth : imageWidth;
        height = requestedHeight ? requestedHeight : imageHeight;
        mipLevels = imageLevels - skipLevels > 0 ? imageLevels - skipLevels : 1;
        if (SetPixelFormat(ImageFormat(imageFormat), options) != 0) {
            cubeErrorTrack::SetError(-1, "Error initializing image surface %s", Shown(path));
            return -1;
        }
        flags = options;
        if (device->CreateSurfaceObjects(this, mipLevels) != 0) {
            cubeErrorTrack::SetError(-1, "Error initializing image surface %s", Shown(path));
            return -1;
        }
        if (LoadBitmap(path, file, skipLevels, 0) != 0) {
            cubeErrorTrack::SetError(-1, "Error loading src temp surface %s", Shown(path));
            return -1;
        }
        return 0;
    }

    // Any other image is read by the device into a system-memory surface of its own
    // format, then converted into this surface's objects: plain surfaces from the
    // temporary plain surface, textures from the temporary texture.
    TemporarySurface temporary;
    cubeSurface& source = *temporary.surface;
    if (options & kSurfaceKeepColourKey)
        source.colourKey = colourKey;

    int imageWidth = 0, imageHeight = 0, imageFormat = kPixelFormatNone, imageLevels = 0;
    if (device->GetImageInfo(path, file, &imageWidth, &imageHeight, &imageFormat, &imageLevels) != 0) {
        cubeErrorTrack::SetError(-1, "Could not get info for image file %s", Shown(path));
        return -1;
    }
    imageFormat = ImageFormat(imageFormat);
    // A file without a mip count still has its top level.
    source.mipLevels = imageLevels > 0 ? imageLevels : 1;
    uint32_t sourceKinds = 0;
    if (options & (kSurfaceSystemSurface | kSurfaceVideoSurface))
        sourceKinds |= kSurfaceSystemSurface;
    if (options & (kSurfaceSystemTexture | kSurfaceVideoTexture))
        sourceKinds |= kSurfaceSystemTexture;
    if (source.CreateDeviceObjects(imageWidth, imageHeight, imageFormat, sourceKinds) != 0 ||
        source.LoadBitmap(path, file, 0, 0) != 0) {
        cubeErrorTrack::SetError(-1, "Error loading src temp surface %s", Shown(path));
        return -1;
    }

    if (options & kSurfaceKeepColourKey)
        colourKey = 0;
    const int targetFormat = requestedFormat ? requestedFormat : imageFormat;
    if (SetPixelFormat(targetFormat, options) != 0)
        return -1;
    const bool imageSize = requestedWidth == 0 && requestedHeight == 0;
    if (CreateDeviceObjects(imageSize ? imageWidth : requestedWidth, imageSize ? imageHeight : requestedHeight, targetFormat,
                            options) != 0) {
        cubeErrorTrack::SetError(-1, "Error initializing dst surface %s", Shown(path));
        return -1;
    }

    const uint32_t kinds[4] = {kSurfaceSystemSurface, kSurfaceVideoSurface, kSurfaceSystemTexture, kSurfaceVideoTexture};
    for (uint32_t kind : kinds) {
        if (!(flags & kind))
            continue;
        const bool plain = (kind & (kSurfaceSystemSurface | kSurfaceVideoSurface)) != 0;
        const uint32_t sourceKind = plain ? kSurfaceSystemSurface : kSurfaceSystemTexture;
        if (device->CopyTextureLevels(&source, sourceKind, this, kind, flags) != 0)
            return -1;
    }
    name.AssignString(source.name);
    return 0;
}

// ---- Pixels ----

void* cubeSurface::Lock(uint32_t kind, int level, uint32_t lockFlags)
{
    cubeGraphicsDevice* device = cubeEngine::GetDevice();
    return device ? device->LockSurface(this, kind, level, lockFlags) : nullptr;
}

void cubeSurface::Unlock(uint32_t kind, int level, uint32_t lockFlags)
{
    if (cubeGraphicsDevice* device = cubeEngine::GetDevice())
        device->UnlockSurface(this, kind, level, lockFlags);
}

void cubeSurface::ClipRect(int& x, int& y, int& rectWidth, int& rectHeight) const
{
    ClipAxis(x, rectWidth, width);
    ClipAxis(y, rectHeight, height);
}

void cubeSurface::FillRect(int x, int y, int rectWidth, int rectHeight, uint32_t colour)
{
    ClipRect(x, y, rectWidth, rectHeight);
    if (rectWidth < 1 || rectHeight < 1)
        return;
    if (cubeGraphicsDevice* device = cubeEngine::GetDevice())
        device->FillRect(this, x, y, rectWidth, rectHeight, colour);
}

void cubeSurface::FillRectRelative(float x, float y, float rectWidth, float rectHeight, uint32_t colour)
{
    FillRect(Scaled(x, width), Scaled(y, height), Scaled(rectWidth, width), Scaled(rectHeight, height), colour);
    flags &= ~kSurfaceChanged;
}

void cubeSurface::CopyRectFrom(int x, int y, cubeSurface* source, int sourceX, int sourceY, int rectWidth, int rectHeight,
                               int copyMode, int sourceWidth, int sourceHeight)
{
    if (!source)
        return;
    if (sourceWidth != 0 || sourceHeight != 0) {
        // A scaled copy: each rectangle is clipped to its own surface. Source pixels left
        // of or above the source move the destination along.
        if (sourceX < 0)
            x = Saturated(static_cast<int64_t>(x) - sourceX);
        if (sourceY < 0)
            y = Saturated(static_cast<int64_t>(y) - sourceY);
        ClipRect(x, y, rectWidth, rectHeight);
        source->ClipRect(sourceX, sourceY, sourceWidth, sourceHeight);
    } else {
        ClipSurfaceCopyAxis(x, sourceX, rectWidth, width, source->width);
        ClipSurfaceCopyAxis(y, sourceY, rectHeight, height, source->height);
    }
    if (rectWidth < 1 || rectHeight < 1)
        return;
    if (cubeGraphicsDevice* device = cubeEngine::GetDevice())
        device->CopyRect(this, x, y, source, sourceX, sourceY, rectWidth, rectHeight, copyMode, sourceWidth, sourceHeight);
    source->flags &= ~kSurfaceChanged;
}

void cubeSurface::CopyRectFromRelative(float x, float y, cubeSurface* source, float sourceX, float sourceY, float rectWidth,
                                       float rectHeight, int copyMode, float sourceWidth, float sourceHeight)
{
    if (!source)
        return;
    CopyRectFrom(Scaled(x, width), Scaled(y, height), source, Scaled(sourceX, source->width), Scaled(sourceY, source->height),
                 Scaled(rectWidth, width), Scaled(rectHeight, height), copyMode, Scaled(sourceWidth, source->width),
                 Scaled(sourceHeight, source->height));
}

int cubeSurface::SaveToFile(const char* fileName, int left, int top, int right, int bottom)
{
    cubeGraphicsDevice* device = cubeEngine::GetDevice();
    return device ? device->SaveSurfaceToFile(this, fileName, left, top, right, bottom) : -1;
}

// ---- File names ----

bool cubeSurface::GetExtension(char* path, char* extension, int extensionSize, bool cut)
{
    char* dot = path ? std::strrchr(path, '.') : nullptr;
    if (extension && extensionSize > 0) {
        cubeBase::CopyText(extension, dot ? dot : ".BMP", extensionSize - 1);
        AsciiUpperInPlace(extension);
    }
    if (dot && cut)
        *dot = '\0';
    return dot != nullptr;
}

bool cubeSurface::HasExtension(const char* path) { return path && std::strchr(path, '.'); }

void cubeSurface::StripExtension(char* path)
{
    if (char* dot = path ? std::strrchr(path, '.') : nullptr)
        *dot = '\0';
}

void cubeSurface::StripExtensionCopy(char* path)
{
    if (!path)
        return;
    std::string copy(path);
    StripExtension(copy.data());
    std::memcpy(path, copy.c_str(), std::strlen(copy.c_str()) + 1);
}

// ---- Shared surfaces ----

int cubeEngine::CreateSurface(cubeSurface** surface, int width, int height, int format)
{
    if (!surface) {
        cubeErrorTrack::SetError(-1, "Invalid surface pointer");
        return -1;
    }
    cubeSurface* created = new cubeSurface;
    return AdoptSurface(created, created->CreateDeviceObjects(width, height, format, kSurfaceSystemSurface), surface);
}

int cubeEngine::LoadSurface(cubeSurface** surface, const char* path, int format, uint32_t flags)
{
    if (!surface) {
        cubeErrorTrack::SetError(-1, "Invalid surface pointer");
        return -1;
    }
    cubeSurface* created = new cubeSurface;
    return AdoptSurface(created, created->LoadImage(path, 0, 0, format, flags, 0), surface);
}

int cubeEngine::ReleaseSurface(cubeSurface* surface)
{
    if (!surface) {
        cubeErrorTrack::SetError(-1, "Invalid surface pointer");
        return -1;
    }
    if (--surface->referenceCount > 0)
        return 0;
    surface->ReleaseDeviceObjects();
    // Only the list's own surfaces are deleted here: a surface that a texture or a render
    // target holds belongs to its holder.
    GetSurfaceList().Remove(surface, true);
    return 0;
}

int cubeEngine::GetImageInfo(const char* path, int* width, int* height, int* format, int* levels)
{
    return ReadImageInfo(path, width, height, format, levels, nullptr);
}

} // namespace tarn
