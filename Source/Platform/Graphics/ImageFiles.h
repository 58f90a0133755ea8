#pragma once
// Image files and pixel conversion: what the engine's device needs of an image library.
// Reads BMP, TGA, DDS and JPEG files held in memory, writes BMP and DDS, and converts
// rectangles of pixels between the layer's formats with an optional filter and colour
// key. Every reader takes files from outside the program (track and car textures, skins,
// menu pictures), so each header value is checked against the data before it is used:
// a malformed file fails with a reason and never makes a read or write past a buffer.
//
// Pixel layout: every plain format is little-endian in memory, as the engine's records
// keep it (A8R8G8B8 is the 32-bit value 0xAARRGGBB; R8G8B8 is the bytes B, G, R).
// Block formats (DXT1 to DXT5) are rows of 4 x 4 blocks, 8 bytes per DXT1 block and 16
// for the others; their pitch is the bytes of one row of blocks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Graphics/GraphicsApi.h"

namespace plat::gfx {

enum ImageFileFormat : int32_t { kImageFileBmp = 0, kImageFileTga = 1, kImageFileDds = 2, kImageFileJpeg = 3 };

// What a file's header says, in the file's own terms.
struct ImageInfo {
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 1;     // slices of a volume DDS, else 1
    int32_t mipLevels = 1; // levels stored in the file, at least 1
    Format format = kFormatUnknown;
    ImageFileFormat fileFormat = kImageFileBmp;
    bool cubeMap = false;  // a DDS holding all six faces
    bool volume = false;
    // A DDS header's own bit count (0 for block formats and other files); the engine's
    // DDS size rule reads it.
    int32_t ddsBitCount = 0;
};

// Reads and checks the header. maxDimension bounds width and height (the device's
// largest texture); 0 means no bound beyond the readers' own.
bool GetImageInfo(const uint8_t* data, size_t size, int32_t maxDimension, ImageInfo* info, std::string* error);

// Where a DDS file's pixel data begins (the header's own size, 128 bytes).
constexpr size_t kDdsHeaderBytes = 128;

// A rectangle of pixels somebody else owns.
struct PixelView {
    const uint8_t* bits = nullptr;
    uint32_t pitch = 0; // bytes per row (per row of blocks for block formats)
    int32_t width = 0;
    int32_t height = 0;
    Format format = kFormatUnknown;
    const uint32_t* palette = nullptr; // 256 A8R8G8B8 entries for P8 and A8P8
};
struct MutablePixelView {
    uint8_t* bits = nullptr;
    uint32_t pitch = 0;
    int32_t width = 0;
    int32_t height = 0;
    Format format = kFormatUnknown;
};

// One decoded level (or face level) in the file's own format.
struct ImageLevel {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t pitch = 0;
    std::vector<uint8_t> bits;
};
struct DecodedImage {
    ImageInfo info;
    std::vector<uint32_t> palette; // 256 A8R8G8B8 entries for palettised images
    // Face-major: face f's level l is levels[f * info.mipLevels + l]; one face unless
    // the file is a cube map. Volume slices are not decoded (levels stay empty).
    std::vector<ImageLevel> levels;

    PixelView View(int face, int level) const;
};

// Decodes every level of every face into the file's own format (R8G8B8 for 24-bit BMP
// and TGA, P8 for palettised images, raw blocks for DXT, X8R8G8B8 for JPEG).
bool DecodeImage(const uint8_t* data, size_t size, int32_t maxDimension, DecodedImage* image, std::string* error);

enum class Filter { kNone, kTriangle };

// Converts src into dst, scaling when the sizes differ (nearest texel without a filter,
// a triangle filter with one). Either side may be any plain format or DXT1 to DXT5 (a
// block destination is compressed). A colour key other than 0 turns every source pixel
// whose A8R8G8B8 value equals it into transparent black (0x00000000). False, with dst
// untouched, for a format it cannot convert or an empty view.
bool ConvertPixels(const PixelView& src, const MutablePixelView& dst, Filter filter, uint32_t colorKey, std::string* error);

// A 24-bit BMP, bottom-up, rows padded to 4 bytes.
bool EncodeBmp24(const PixelView& src, std::vector<uint8_t>* file, std::string* error);
// A DDS file of the given levels (face-major as in DecodedImage, six faces for a cube),
// in their own format.
bool EncodeDds(const std::vector<PixelView>& levels, int32_t mipLevels, bool cubeMap, std::vector<uint8_t>* file,
               std::string* error);

} // namespace plat::gfx
