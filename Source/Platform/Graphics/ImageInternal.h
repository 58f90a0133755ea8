#pragma once
// What the image readers, writers and the pixel converter share inside the platform
// layer: byte access that never leaves its array, the block-format table, and one entry
// point per file format.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Platform/Graphics/ImageFiles.h"

namespace plat::gfx::image {

// The readers' own bound on width and height when the caller gives none: large enough
// for any texture a card of the program's time could hold, small enough that an image
// of that size still fits in memory (16384 x 16384 x 4 bytes = 1 GiB).
constexpr int32_t kMaxImageDimension = 16384;

inline uint16_t Get16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }
inline uint32_t Get32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16) |
           (static_cast<uint32_t>(at[3]) << 24);
}
inline void Put16(uint8_t* at, uint32_t v)
{
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* at, uint32_t v)
{
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
    at[2] = static_cast<uint8_t>(v >> 16);
    at[3] = static_cast<uint8_t>(v >> 24);
}

inline bool Fail(std::string* error, const std::string& reason)
{
    if (error)
        *error = reason;
    return false;
}

// Sizes are checked against this before any buffer is made for them.
inline int32_t DimensionBound(int32_t maxDimension)
{
    return maxDimension > 0 && maxDimension < kMaxImageDimension ? maxDimension : kMaxImageDimension;
}
bool CheckDimensions(int64_t width, int64_t height, int32_t maxDimension, std::string* error);

inline bool IsBlockFormat(Format format) { return format >= kFormatDXT1 && format <= kFormatDXT5; }
// Bytes of one 4 x 4 block; 0 for other formats.
inline uint32_t BlockBytes(Format format)
{
    return format == kFormatDXT1 ? 8u : IsBlockFormat(format) ? 16u : 0u;
}
// Bytes of one row (of blocks, for block formats) of a level, packed; 0 when the
// format has no layout of its own here.
inline uint64_t PackedRowBytes(Format format, int64_t width)
{
    if (IsBlockFormat(format))
        return static_cast<uint64_t>((width + 3) / 4) * BlockBytes(format);
    return static_cast<uint64_t>(width) * static_cast<uint64_t>(FormatBytesPerPixel(format));
}
inline int64_t PackedRows(Format format, int64_t height) { return IsBlockFormat(format) ? (height + 3) / 4 : height; }

// A level's edge: halving per level, never below 1.
inline int32_t LevelEdge(int32_t edge, int level) { return edge >> level > 0 ? edge >> level : 1; }
// Levels a chain down to 1 x 1 (x 1) can hold.
int32_t MaxMipLevels(int32_t width, int32_t height, int32_t depth);

// One level of the output, pitch the packed row and every byte zero.
void AllocateLevel(ImageLevel* level, Format format, int32_t width, int32_t height);

// The readers. Info reads and checks the header (for BMP and TGA without RLE also that the
// pixel data is all there); Decode checks the data as it goes.
bool BmpInfo(const uint8_t* data, size_t size, int32_t maxDimension, ImageInfo* info, std::string* error);
bool BmpDecode(const uint8_t* data, size_t size, int32_t maxDimension, DecodedImage* image, std::string* error);
bool TgaInfo(const uint8_t* data, size_t size, int32_t maxDimension, ImageInfo* info, std::string* error);
bool TgaDecode(const uint8_t* data, size_t size, int32_t maxDimension, DecodedImage* image, std::string* error);
bool DdsInfo(const uint8_t* data, size_t size, int32_t maxDimension, ImageInfo* info, std::string* error);
bool DdsDecode(const uint8_t* data, size_t size, int32_t maxDimension, DecodedImage* image, std::string* error);
bool JpegInfo(const uint8_t* data, size_t size, int32_t maxDimension, ImageInfo* info, std::string* error);
bool JpegDecode(const uint8_t* data, size_t size, int32_t maxDimension, DecodedImage* image, std::string* error);

bool IsBmp(const uint8_t* data, size_t size);
bool IsDds(const uint8_t* data, size_t size);
bool IsJpeg(const uint8_t* data, size_t size);

} // namespace plat::gfx::image
