// Pixel conversion between the layer's formats. Every source is read into A8R8G8B8, a
// band of four rows at a time (the height of a block row), keyed, scaled when the sizes
// differ, and written out in the destination's format; the same format at the same size
// without a key is a plain copy of rows. Block formats are decoded and compressed with
// libsquish. DXT2 and DXT4 have the layouts of DXT3 and DXT5 with colour premultiplied
// by alpha: they are read as those, their colour left premultiplied, and written by
// premultiplying first.
//
// Scaling: without a filter each destination pixel takes the source pixel under its
// centre. The triangle filter weights source pixels by a tent around the destination
// pixel's centre, half as wide as a destination pixel plus half a source pixel and never
// narrower than one source pixel, so that the usual MIP step (exactly half the size) is
// the 2 x 2 box average, enlarging is bilinear, and stronger minification averages every
// source pixel it covers. Edges repeat the border pixel.
#include <algorithm>
#include <cmath>
#include <vector>

#include <squish.h>

#include "Platform/Graphics/ImageInternal.h"

namespace plat::gfx {
namespace {

using image::Fail;
using image::IsBlockFormat;

constexpr int kBand = 4;

bool IsPlain(Format f) { return f >= kFormatR8G8B8 && f <= kFormatA8P8; }
bool IsPalettised(Format f) { return f == kFormatP8 || f == kFormatA8P8; }

uint32_t Expand5(uint32_t v) { return v << 3 | v >> 2; }
uint32_t Expand6(uint32_t v) { return v << 2 | v >> 4; }
uint32_t Narrow(uint32_t v, uint32_t max) { return (v * max + 127) / 255; }

void DecodeRow(const uint8_t* src, Format format, int width, const uint32_t* palette, uint32_t* out)
{
    switch (format) {
    case kFormatA8R8G8B8: std::memcpy(out, src, size_t(width) * 4); break;
    case kFormatX8R8G8B8:
        for (int x = 0; x < width; ++x)
            out[x] = image::Get32(src + 4 * x) | 0xFF000000u;
        break;
    case kFormatR8G8B8:
        for (int x = 0; x < width; ++x, src += 3)
            out[x] = 0xFF000000u | uint32_t(src[2]) << 16 | uint32_t(src[1]) << 8 | src[0];
        break;
    case kFormatR5G6B5:
        for (int x = 0; x < width; ++x) {
            const uint32_t v = image::Get16(src + 2 * x);
            out[x] = 0xFF000000u | Expand5(v >> 11) << 16 | Expand6((v >> 5) & 63) << 8 | Expand5(v & 31);
        }
        break;
    case kFormatX1R5G5B5:
    case kFormatA1R5G5B5:
        for (int x = 0; x < width; ++x) {
            const uint32_t v = image::Get16(src + 2 * x);
            const uint32_t a = format == kFormatX1R5G5B5 || (v & 0x8000) ? 0xFF000000u : 0;
            out[x] = a | Expand5((v >> 10) & 31) << 16 | Expand5((v >> 5) & 31) << 8 | Expand5(v & 31);
        }
        break;
    case kFormatA4R4G4B4:
        for (int x = 0; x < width; ++x) {
            const uint32_t v = image::Get16(src + 2 * x);
            out[x] = ((v >> 12) * 17) << 24 | ((v >> 8) & 15) * 17 << 16 | ((v >> 4) & 15) * 17 << 8 | (v & 15) * 17;
        }
        break;
    case kFormatP8:
        for (int x = 0; x < width; ++x)
            out[x] = palette[src[x]];
        break;
    case kFormatA8P8:
        for (int x = 0; x < width; ++x)
            out[x] = (palette[src[2 * x]] & 0xFFFFFFu) | uint32_t(src[2 * x + 1]) << 24;
        break;
    default: break;
    }
}

void EncodeRow(const uint32_t* in, int width, Format format, uint8_t* dst)
{
    switch (format) {
    case kFormatA8R8G8B8: std::memcpy(dst, in, size_t(width) * 4); break;
    case kFormatX8R8G8B8:
        for (int x = 0; x < width; ++x)
            image::Put32(dst + 4 * x, in[x] | 0xFF000000u);
        break;
    case kFormatR8G8B8:
        for (int x = 0; x < width; ++x, dst += 3) {
            dst[0] = static_cast<uint8_t>(in[x]);
            dst[1] = static_cast<uint8_t>(in[x] >> 8);
            dst[2] = static_cast<uint8_t>(in[x] >> 16);
        }
        break;
    default:
        for (int x = 0; x < width; ++x) {
            const uint32_t a = in[x] >> 24, r = (in[x] >> 16) & 255, g = (in[x] >> 8) & 255, b = in[x] & 255;
            uint32_t v;
            if (format == kFormatR5G6B5)
                v = Narrow(r, 31) << 11 | Narrow(g, 63) << 5 | Narrow(b, 31);
            else if (format == kFormatA4R4G4B4)
                v = Narrow(a, 15) << 12 | Narrow(r, 15) << 8 | Narrow(g, 15) << 4 | Narrow(b, 15);
            else
                v = (format == kFormatX1R5G5B5 || a >= 128 ? 0x8000u : 0u) | Narrow(r, 31) << 10 | Narrow(g, 31) << 5 |
                    Narrow(b, 31);
            image::Put16(dst + 2 * x, v);
        }
        break;
    }
}

int SquishFlags(Format format)
{
    switch (format) {
    case kFormatDXT1: return squish::kDxt1;
    case kFormatDXT2:
    case kFormatDXT3: return squish::kDxt3;
    default: return squish::kDxt5;
    }
}

// Rows [y0, y0 + rows) of the source as A8R8G8B8, width pixels per row; for block
// formats y0 is a multiple of 4.
void ReadBand(const PixelView& src, int y0, int rows, uint32_t* out)
{
    if (!IsBlockFormat(src.format)) {
        for (int y = 0; y < rows; ++y)
            DecodeRow(src.bits + size_t(y0 + y) * src.pitch, src.format, src.width, src.palette, out + size_t(y) * src.width);
        return;
    }
    const uint8_t* block = src.bits + size_t(y0 / 4) * src.pitch;
    const int flags = SquishFlags(src.format);
    const uint32_t blockBytes = image::BlockBytes(src.format);
    uint8_t rgba[16 * 4];
    for (int bx = 0; bx < src.width; bx += 4, block += blockBytes) {
        squish::Decompress(rgba, block, flags);
        const int columns = std::min(4, src.width - bx);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x) {
                const uint8_t* p = rgba + 4 * (4 * y + x);
                out[size_t(y) * src.width + size_t(bx + x)] =
                    uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            }
    }
}

// Block destinations go through the library's byte order (RGBA), one block at a time.
// The library's whole-image call runs its blocks on OpenMP workers, which then spin on the
// processor the game's main thread is pinned to; block by block, nothing but this thread
// works, and the blocks are the same: pixels past the image's edge are masked out as the
// whole-image call masks them.
void WriteBand(const MutablePixelView& dst, int y0, int rows, const uint32_t* in)
{
    if (!IsBlockFormat(dst.format)) {
        for (int y = 0; y < rows; ++y)
            EncodeRow(in + size_t(y) * dst.width, dst.width, dst.format, dst.bits + size_t(y0 + y) * dst.pitch);
        return;
    }
    const bool premultiply = dst.format == kFormatDXT2 || dst.format == kFormatDXT4;
    const int flags = SquishFlags(dst.format);
    const uint32_t blockBytes = image::BlockBytes(dst.format);
    uint8_t* block = dst.bits + size_t(y0 / 4) * dst.pitch;
    for (int bx = 0; bx < dst.width; bx += 4, block += blockBytes) {
        uint8_t rgba[16 * 4] = {};
        int mask = 0;
        for (int y = 0; y < std::min(rows, 4); ++y)
            for (int x = 0; x < 4 && bx + x < dst.width; ++x) {
                const uint32_t pixel = in[size_t(y) * dst.width + size_t(bx + x)];
                const uint32_t a = pixel >> 24;
                uint32_t r = (pixel >> 16) & 255, g = (pixel >> 8) & 255, b = pixel & 255;
                if (premultiply) {
                    r = (r * a + 127) / 255;
                    g = (g * a + 127) / 255;
                    b = (b * a + 127) / 255;
                }
                uint8_t* o = rgba + 4 * (4 * y + x);
                o[0] = static_cast<uint8_t>(r);
                o[1] = static_cast<uint8_t>(g);
                o[2] = static_cast<uint8_t>(b);
                o[3] = static_cast<uint8_t>(a);
                mask |= 1 << (4 * y + x);
            }
        squish::CompressMasked(rgba, mask, block, flags);
    }
}

void ApplyKey(uint32_t* pixels, size_t count, uint32_t key)
{
    if (key == 0)
        return;
    for (size_t i = 0; i < count; ++i)
        if (pixels[i] == key)
            pixels[i] = 0;
}

// Source pixels and weights for each destination pixel along one axis.
struct Taps {
    std::vector<int> first;  // per destination pixel: index into index/weight
    std::vector<int> index;  // source pixel
    std::vector<float> weight;
};

Taps TriangleTaps(int srcSize, int dstSize)
{
    Taps taps;
    const double scale = double(srcSize) / double(dstSize);
    const double radius = std::max(1.0, (scale + 1.0) / 2.0);
    for (int d = 0; d < dstSize; ++d) {
        taps.first.push_back(static_cast<int>(taps.index.size()));
        const double centre = (d + 0.5) * scale - 0.5;
        float total = 0;
        const size_t start = taps.weight.size();
        for (int i = static_cast<int>(std::ceil(centre - radius)); i <= static_cast<int>(std::floor(centre + radius)); ++i) {
            const double w = 1.0 - std::fabs(i - centre) / radius;
            if (w <= 0)
                continue;
            taps.index.push_back(std::clamp(i, 0, srcSize - 1));
            taps.weight.push_back(static_cast<float>(w));
            total += static_cast<float>(w);
        }
        for (size_t k = start; k < taps.weight.size(); ++k)
            taps.weight[k] /= total;
    }
    taps.first.push_back(static_cast<int>(taps.index.size()));
    return taps;
}

uint32_t Pack(const float* c)
{
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k)
        v |= uint32_t(std::clamp(std::lround(c[k]), 0L, 255L)) << (8 * k);
    return v;
}

void ScaleTriangle(const std::vector<uint32_t>& in, int sw, int sh, std::vector<uint32_t>* out, int dw, int dh)
{
    const Taps across = TriangleTaps(sw, dw), down = TriangleTaps(sh, dh);
    // Across first, into channels as floats (B, G, R, A in the order of the bytes).
    std::vector<float> mid(size_t(dw) * size_t(sh) * 4);
    for (int y = 0; y < sh; ++y) {
        const uint32_t* row = in.data() + size_t(y) * sw;
        float* o = mid.data() + size_t(y) * dw * 4;
        for (int x = 0; x < dw; ++x, o += 4) {
            float c[4] = {0, 0, 0, 0};
            for (int k = across.first[x]; k < across.first[x + 1]; ++k) {
                const uint32_t p = row[across.index[k]];
                const float w = across.weight[k];
                for (int ch = 0; ch < 4; ++ch)
                    c[ch] += w * float((p >> (8 * ch)) & 255);
            }
            std::copy(c, c + 4, o);
        }
    }
    out->assign(size_t(dw) * size_t(dh), 0);
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
            float c[4] = {0, 0, 0, 0};
            for (int k = down.first[y]; k < down.first[y + 1]; ++k) {
                const float* p = mid.data() + (size_t(down.index[k]) * dw + x) * 4;
                for (int ch = 0; ch < 4; ++ch)
                    c[ch] += down.weight[k] * p[ch];
            }
            (*out)[size_t(y) * dw + x] = Pack(c);
        }
}

void ScaleNearest(const std::vector<uint32_t>& in, int sw, int sh, std::vector<uint32_t>* out, int dw, int dh)
{
    std::vector<int> columns(static_cast<size_t>(dw));
    for (int x = 0; x < dw; ++x)
        columns[x] = static_cast<int>((int64_t(2 * x + 1) * sw) / (int64_t(2) * dw));
    out->resize(size_t(dw) * size_t(dh));
    for (int y = 0; y < dh; ++y) {
        const uint32_t* row = in.data() + size_t((int64_t(2 * y + 1) * sh) / (int64_t(2) * dh)) * sw;
        uint32_t* o = out->data() + size_t(y) * dw;
        for (int x = 0; x < dw; ++x)
            o[x] = row[columns[x]];
    }
}

bool CheckView(const char* side, Format format, const uint8_t* bits, uint32_t pitch, int32_t width, int32_t height,
               std::string* error)
{
    if (!bits || width <= 0 || height <= 0)
        return Fail(error, std::string(side) + " pixels are empty");
    if (width > image::kMaxImageDimension || height > image::kMaxImageDimension)
        return Fail(error, std::string(side) + " pixels are too large");
    if (pitch < image::PackedRowBytes(format, width))
        return Fail(error, std::string(side) + " pitch " + std::to_string(pitch) + " shorter than a row");
    return true;
}

} // namespace

bool ConvertPixels(const PixelView& src, const MutablePixelView& dst, Filter filter, uint32_t colorKey, std::string* error)
{
    if (!IsPlain(src.format) && !IsBlockFormat(src.format))
        return Fail(error, "cannot convert from format " + std::to_string(src.format));
    if (IsPalettised(src.format) && !src.palette)
        return Fail(error, "palettised source without a palette");
    if ((!IsPlain(dst.format) || IsPalettised(dst.format)) && !IsBlockFormat(dst.format))
        return Fail(error, "cannot convert to format " + std::to_string(dst.format));
    if (!CheckView("source", src.format, src.bits, src.pitch, src.width, src.height, error) ||
        !CheckView("destination", dst.format, dst.bits, dst.pitch, dst.width, dst.height, error))
        return false;

    const bool sameSize = src.width == dst.width && src.height == dst.height;
    if (sameSize && src.format == dst.format && colorKey == 0) {
        const size_t row = static_cast<size_t>(image::PackedRowBytes(src.format, src.width));
        for (int64_t y = 0, rows = image::PackedRows(src.format, src.height); y < rows; ++y)
            std::memcpy(dst.bits + size_t(y) * dst.pitch, src.bits + size_t(y) * src.pitch, row);
        return true;
    }
    if (sameSize) {
        std::vector<uint32_t> band(size_t(src.width) * kBand);
        for (int y0 = 0; y0 < src.height; y0 += kBand) {
            const int rows = std::min(kBand, src.height - y0);
            ReadBand(src, y0, rows, band.data());
            ApplyKey(band.data(), size_t(rows) * src.width, colorKey);
            WriteBand(dst, y0, rows, band.data());
        }
        return true;
    }
    std::vector<uint32_t> whole(size_t(src.width) * size_t(src.height));
    for (int y0 = 0; y0 < src.height; y0 += kBand)
        ReadBand(src, y0, std::min(kBand, src.height - y0), whole.data() + size_t(y0) * src.width);
    ApplyKey(whole.data(), whole.size(), colorKey);
    std::vector<uint32_t> scaled;
    if (filter == Filter::kTriangle)
        ScaleTriangle(whole, src.width, src.height, &scaled, dst.width, dst.height);
    else
        ScaleNearest(whole, src.width, src.height, &scaled, dst.width, dst.height);
    for (int y0 = 0; y0 < dst.height; y0 += kBand)
        WriteBand(dst, y0, std::min(kBand, dst.height - y0), scaled.data() + size_t(y0) * dst.width);
    return true;
}

} // namespace plat::gfx
