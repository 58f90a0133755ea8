#pragma once
// The pictures the program saves (24-bit BMP files of the back buffer), read back and
// compared for tests: how much of a picture differs from a plain colour, how far two
// pictures lie apart with a picture of where, and gzip-compressed files for the stored
// references.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include <zlib.h>

#include "Platform/Graphics/ImageFiles.h"

namespace testing_support {

// A picture in memory: rows top first, three bytes a pixel in the order blue, green, red.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgr;

    const uint8_t* At(int x, int y) const { return &bgr[(static_cast<size_t>(y) * width + x) * 3]; }
};

// Two pixels differ when any channel differs by more than this.
constexpr int kPixelTolerance = 24;

inline bool PixelsDiffer(const uint8_t* a, const uint8_t* b, int tolerance = kPixelTolerance)
{
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(a[c]) - int(b[c])) > tolerance)
            return true;
    return false;
}

// Decodes a 24-bit BMP file; false, with the reason, for anything else.
inline bool DecodePicture(const std::string& bytes, Picture* out, std::string* error)
{
    plat::gfx::DecodedImage image;
    if (!plat::gfx::DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0, &image, error))
        return false;
    if (image.info.fileFormat != plat::gfx::kImageFileBmp || image.info.format != plat::gfx::kFormatR8G8B8 ||
        image.levels.empty()) {
        if (error)
            *error = "not a 24-bit BMP picture";
        return false;
    }
    const plat::gfx::ImageLevel& level = image.levels[0];
    out->width = level.width;
    out->height = level.height;
    out->bgr.resize(static_cast<size_t>(level.width) * level.height * 3);
    for (int y = 0; y < level.height; ++y)
        std::copy_n(&level.bits[static_cast<size_t>(y) * level.pitch], static_cast<size_t>(level.width) * 3,
                    &out->bgr[static_cast<size_t>(y) * level.width * 3]);
    return true;
}

// The picture as a 24-bit BMP file; empty when it cannot be encoded.
inline std::string EncodePicture(const Picture& picture)
{
    const plat::gfx::PixelView view{picture.bgr.data(), static_cast<uint32_t>(picture.width * 3), picture.width,
                                    picture.height, plat::gfx::kFormatR8G8B8, nullptr};
    std::vector<uint8_t> file;
    if (!plat::gfx::EncodeBmp24(view, &file, nullptr))
        return {};
    return std::string(file.begin(), file.end());
}

// The share (0 to 1) of the picture's pixels that differ from every one of the colours
// (0xRRGGBB).
inline double ShareUnlike(const Picture& picture, std::initializer_list<uint32_t> colours)
{
    const size_t pixels = picture.bgr.size() / 3;
    if (pixels == 0)
        return 0.0;
    size_t unlike = 0;
    for (size_t n = 0; n < pixels; ++n) {
        bool differs = true;
        for (uint32_t rgb : colours) {
            const uint8_t colour[3] = {uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16)};
            differs = differs && PixelsDiffer(&picture.bgr[n * 3], colour);
        }
        unlike += differs ? 1 : 0;
    }
    return static_cast<double>(unlike) / static_cast<double>(pixels);
}

// How far two pictures of one size lie apart.
struct PictureDifference {
    bool sameSize = false;
    // The share (0 to 1) of pixels that differ.
    double differingShare = 0.0;
    // The mean absolute difference over every channel of every pixel.
    double meanAbsolute = 0.0;
    // Differing pixels white, the others a dim copy of the expected picture.
    Picture picture;
};

inline PictureDifference ComparePictures(const Picture& expected, const Picture& actual)
{
    PictureDifference result;
    result.sameSize = expected.width == actual.width && expected.height == actual.height &&
                      expected.bgr.size() == actual.bgr.size() && !expected.bgr.empty();
    if (!result.sameSize)
        return result;
    result.picture.width = expected.width;
    result.picture.height = expected.height;
    result.picture.bgr.resize(expected.bgr.size());
    const size_t pixels = expected.bgr.size() / 3;
    size_t differing = 0;
    uint64_t absolute = 0;
    for (size_t n = 0; n < pixels; ++n) {
        const uint8_t* a = &expected.bgr[n * 3];
        const uint8_t* b = &actual.bgr[n * 3];
        for (int c = 0; c < 3; ++c)
            absolute += static_cast<uint64_t>(std::abs(int(a[c]) - int(b[c])));
        const bool differs = PixelsDiffer(a, b);
        differing += differs ? 1 : 0;
        for (int c = 0; c < 3; ++c)
            result.picture.bgr[n * 3 + c] = differs ? 255 : uint8_t(a[c] / 4);
    }
    result.differingShare = static_cast<double>(differing) / static_cast<double>(pixels);
    result.meanAbsolute = static_cast<double>(absolute) / static_cast<double>(pixels * 3);
    return result;
}

// A gzip file's uncompressed bytes; false when it cannot be read whole.
inline bool ReadGzipFile(const std::filesystem::path& path, std::string* bytes)
{
    gzFile in = gzopen(path.c_str(), "rb");
    if (!in)
        return false;
    bytes->clear();
    char buffer[65536];
    int got = 0;
    while ((got = gzread(in, buffer, sizeof buffer)) > 0)
        bytes->append(buffer, static_cast<size_t>(got));
    int code = Z_OK;
    gzerror(in, &code);
    const bool whole = got == 0 && (code == Z_OK || code == Z_STREAM_END);
    return gzclose(in) == Z_OK && whole;
}

// Writes the bytes compressed as the whole gzip file, making its folders as needed.
inline bool WriteGzipFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    gzFile out = gzopen(path.c_str(), "wb9");
    if (!out)
        return false;
    const bool written = bytes.empty() || gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size())) ==
                                              static_cast<int>(bytes.size());
    return gzclose(out) == Z_OK && written;
}

} // namespace testing_support
