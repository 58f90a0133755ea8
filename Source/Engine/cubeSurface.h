#pragma once
// A surface: the engine's record of one 2D image held by the graphics device (a loaded
// bitmap, a canvas, a texture's storage or a render target). The record keeps size,
// pixel format, mip levels, which device objects exist, a reference count and a name;
// the device owns the objects themselves and does the pixel work.
#include <cstdint>

#include "Engine/cubeErrorTrack.h"
#include "Framework/SmartString.h"

namespace tarn {

class cubeFileData;

// Surface flag bits.
constexpr uint32_t kSurfaceSystemSurface = 0x1;  // plain surface in system memory
constexpr uint32_t kSurfaceVideoSurface = 0x2;   // plain surface in video memory (also depth buffers)
constexpr uint32_t kSurfaceSystemTexture = 0x4;  // texture in system memory
constexpr uint32_t kSurfaceVideoTexture = 0x8;   // texture in video memory
constexpr uint32_t kSurfaceKindBits = 0xF;
constexpr uint32_t kSurfaceCube = 0x10;
constexpr uint32_t kSurfaceVolume = 0x20;
constexpr uint32_t kSurfaceRenderTarget = 0x40;
constexpr uint32_t kSurfaceChanged = 0x100;      // contents changed since last copied
constexpr uint32_t kSurfaceKeepColourKey = 0x200;
constexpr uint32_t kSurfaceFormatNone = 0x1000;  // a format of 0 stays "none"
constexpr uint32_t kSurfaceNoDeviceObjects = 0x8000;
constexpr uint32_t kSurfaceBackBufferRecord = 0x2000;
constexpr uint32_t kSurfaceNeverEvicted = 0x10000;
constexpr uint32_t kSurfaceNoDepthBuffer = 0x40000;
constexpr uint32_t kSurfaceNeedsDepthBuffer = 0x20000000;

// Engine pixel formats.
constexpr int kPixelFormatNone = 255;

class cubeSurface {
public:
    cubeSurface();
    ~cubeSurface();
    cubeSurface(const cubeSurface&) = delete;
    cubeSurface& operator=(const cubeSurface&) = delete;

    // The back buffer of the live engine; null while no engine exists.
    static cubeSurface* GetScreen();

    // Format 0 means the device's current format (unless flags has kSurfaceFormatNone);
    // 7 is stored as 8, unknown numbers as 255. 0, or -1 when there is no default.
    int SetPixelFormat(int format, uint32_t flags);
    // Format, size (when both are above 0) and flags, then the device makes the objects
    // of the kind bits; 0 or -1.
    int CreateDeviceObjects(int width, int height, int format, uint32_t flags);
    // The device releases every object and the record returns to its empty state; -1
    // (record unchanged) when the device fails.
    int ReleaseDeviceObjects();

    // The object of kind 1 or 2 (textures: 4 or 8) selected by flags, or by the surface's
    // own flags when 0; the lower kind wins. Only the device sets them.
    void* GetDeviceObject(uint32_t flags) const;
    void* GetTextureObject(uint32_t flags) const;
    void SetDeviceObject(void* object, uint32_t flags);
    void SetTextureObject(void* object, uint32_t flags);

    // The depth buffer of a render target, owned by this surface.
    cubeSurface* CreateDepthSurface();
    void DeleteDepthSurface();
    cubeSurface* GetDepthSurface() const { return depthSurface_; }

    // An image's size, format and mip count from the device; the open file is handed back
    // through file when it is not null (the caller closes it). 0 or -1.
    int GetFileInfo(const char* path, int* width, int* height, int* format, int* levels, cubeFileData** file);
    // Loads an image into this surface's objects of the given kinds (0: its own), skipping
    // the file's first skipLevels mip levels; file may be null. 0 or -1.
    int LoadBitmap(const char* path, cubeFileData* file, int skipLevels, uint32_t kinds);
    // Opens the file and runs LoadImageFile. Width, height and format 0 take the image's.
    int LoadImage(const char* path, int width, int height, int format, uint32_t flags, int skipLevels);
    // A DDS image is loaded as it is (its own format and mip chain); any other image is
    // read into a temporary surface and converted into this one's format and size.
    int LoadImageFile(const char* path, cubeFileData* file, int width, int height, int format, uint32_t flags, int skipLevels);

    // The pixels of one mip level of one object kind, or null.
    void* Lock(uint32_t kind, int level, uint32_t lockFlags);
    void Unlock(uint32_t kind, int level, uint32_t lockFlags);

    // Clips a rectangle to the surface; the width or height left may be 0 or below.
    void ClipRect(int& x, int& y, int& width, int& height) const;
    void FillRect(int x, int y, int width, int height, uint32_t colour);
    // Positions and sizes as fractions of the surface; clears kSurfaceChanged.
    void FillRectRelative(float x, float y, float width, float height, uint32_t colour);
    // A source width or height other than 0 asks for a scaled copy, else the copy is 1:1.
    // A copy clears the source's kSurfaceChanged.
    void CopyRectFrom(int x, int y, cubeSurface* source, int sourceX, int sourceY, int width, int height, int copyMode,
                      int sourceWidth, int sourceHeight);
    // Destination values are fractions of this surface, source values of the source.
    void CopyRectFromRelative(float x, float y, cubeSurface* source, float sourceX, float sourceY, float width, float height,
                              int copyMode, float sourceWidth, float sourceHeight);
    // Forwarded to the device; without a name a time-stamped capture file. -1 without a
    // device.
    int SaveToFile(const char* name, int left, int top, int right, int bottom);

    // File-name helpers. GetExtension writes the text from the path's last "." (upper
    // case), or ".BMP" when there is none, into extension, cut to extensionSize bytes with
    // its terminator; with cut the path ends at that ".". True when a "." was found.
    static bool GetExtension(char* path, char* extension, int extensionSize, bool cut);
    static bool HasExtension(const char* path);
    // End the path at its last "." (nothing when there is none).
    static void StripExtension(char* path);
    static void StripExtensionCopy(char* path);

    uint32_t flags = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    int32_t reserved0 = 0;
    int32_t mipLevels = 1;
    int32_t format = kPixelFormatNone;
    uint32_t colourKey = 0;
    uint8_t reserved1 = 0;
    int32_t referenceCount = 0;
    int32_t reserved2 = 0;
    KovUtility::SmartString name;
    // Bytes per row of the device's last lock; 0 while unlocked.
    int32_t lockPitch = 0;

private:
    cubeSurface* depthSurface_ = nullptr;
    void* objects_[4] = {}; // kinds 1, 2, 4 and 8
};

} // namespace tarn
