#pragma once
// Writes texture images: DDS files (a 128-byte header, then every MIP level of the image,
// largest first) uncompressed or in DXT1 to DXT5 blocks, and 32-bit TGA files.
//
// DDS header (little-endian words): 0 "DDS ", 4 header size 124, 8 flags, 12 height,
// 16 width, 20 pitch or linear size, 24 depth, 28 MIP count, 32 eleven reserved words,
// 76 the pixel format (size 32, flags, FourCC, bit count, red, green, blue and alpha
// masks), 108 caps, 112 caps2, 116 caps3, 120 caps4, 124 reserved.
// A level holds, for DXT1, 8 bytes per 4x4 block and for DXT2 to DXT5 16, with
// max(1, width / 4) x max(1, height / 4) blocks; uncompressed, width x height x the bit
// count / 8. The reader measures a file that way, so an image whose levels do not add up
// that way (a side that is not a power of two) is refused.
//
// TGA: an 18-byte header (no identifier, no colour map, image type 2, width and height at
// 12 and 14, 32 bits per pixel, descriptor 8: eight alpha bits, bottom row first), then
// the pixels as blue, green, red, alpha.
//
// BMP: a 14-byte file header ("BM", file size, two reserved words, pixel offset 54) and a
// 40-byte information header (size 40, width, height, 1 plane, 24 bits, no compression,
// image size, 2835 pixels per metre each way, no palette), then the rows bottom row first
// as blue, green, red, each row padded with zeros to a multiple of 4 bytes. Alpha is
// dropped.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace assetwriter {

// One pixel's red, green, blue and alpha.
struct Rgba {
    uint8_t r, g, b, a;
};

// Pixels as red, green, blue, alpha bytes, top row first.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    RgbaImage() = default;
    RgbaImage(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0) {}
    uint8_t* At(int x, int y) { return &pixels[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4]; }
    const uint8_t* At(int x, int y) const
    {
        return &pixels[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
    }
    void Put(int x, int y, Rgba c)
    {
        uint8_t* p = At(x, y);
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = c.a;
    }
};

enum class DdsFormat { A8R8G8B8, X8R8G8B8, R5G6B5, Dxt1, Dxt2, Dxt3, Dxt4, Dxt5 };

constexpr size_t kDdsHeaderSize = 128;

// The image halved in each direction (not below 1) by averaging.
RgbaImage HalfSize(const RgbaImage& image);

// Number of levels in a full MIP chain down to 1 x 1.
int FullMipCount(int width, int height);

// The bytes of one level as the reader measures them.
size_t DdsLevelSize(DdsFormat format, int width, int height);

// The DDS file of the image with the given number of MIP levels (0: the full chain).
// Throws WriteError for an empty image, too many levels or levels that do not add up.
std::string DdsBytes(const RgbaImage& image, DdsFormat format, int mipLevels = 0);

// The 32-bit TGA file of the image. Throws WriteError for an empty or oversized image.
std::string TgaBytes(const RgbaImage& image);
// The same picture run-length coded (TGA type 10): runs of one pixel and literal packets
// of at most 128 pixels, never across a row. Flat pictures shrink to a fraction.
std::string TgaRleBytes(const RgbaImage& image);

// The 24-bit BMP file of the image. Throws WriteError for an empty or oversized image.
std::string BmpBytes(const RgbaImage& image);

} // namespace assetwriter
