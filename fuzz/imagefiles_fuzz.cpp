// Arbitrary bytes as an image file (BMP, TGA, DDS or JPEG), read as the device reads a
// texture: the header, then every level, then the top level converted to A8R8G8B8, as is
// and scaled with the triangle filter. A file whose header reads must decode to levels of
// the sizes the header gives; a DDS must write back to the same levels.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/Graphics/ImageFiles.h"

using namespace plat::gfx;

namespace {

// Small enough that every input runs quickly; every check is the same at any bound.
constexpr int32_t kMaxDimension = 1024;

void Convert(const PixelView& top, int32_t width, int32_t height, Filter filter)
{
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    MutablePixelView dst{pixels.data(), uint32_t(width) * 4, width, height, kFormatA8R8G8B8};
    std::string error;
    if (!ConvertPixels(top, dst, filter, 0xFFFF00FF, &error))
        std::abort();
}

void CheckLevels(const DecodedImage& image)
{
    const int faces = image.info.cubeMap ? 6 : 1;
    if (image.levels.size() != size_t(faces) * size_t(image.info.mipLevels))
        std::abort();
    for (int face = 0; face < faces; ++face)
        for (int level = 0; level < image.info.mipLevels; ++level) {
            const PixelView v = image.View(face, level);
            const int32_t w = image.info.width >> level, h = image.info.height >> level;
            if (!v.bits || v.width != (w > 0 ? w : 1) || v.height != (h > 0 ? h : 1))
                std::abort();
            const bool blocks = v.format >= kFormatDXT1 && v.format <= kFormatDXT5;
            const size_t rows = blocks ? size_t(v.height + 3) / 4 : size_t(v.height);
            if (image.levels[size_t(face * image.info.mipLevels + level)].bits.size() < rows * v.pitch)
                std::abort();
        }
}

void CheckDdsRoundTrip(const DecodedImage& image)
{
    std::vector<PixelView> views;
    const int faces = image.info.cubeMap ? 6 : 1;
    for (int face = 0; face < faces; ++face)
        for (int level = 0; level < image.info.mipLevels; ++level)
            views.push_back(image.View(face, level));
    std::vector<uint8_t> file;
    std::string error;
    DecodedImage again;
    if (!EncodeDds(views, image.info.mipLevels, image.info.cubeMap, &file, &error) ||
        !DecodeImage(file.data(), file.size(), kMaxDimension, &again, &error))
        std::abort();
    for (size_t i = 0; i < image.levels.size(); ++i)
        if (again.levels[i].bits != image.levels[i].bits)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ImageInfo info;
    std::string error;
    const bool hasInfo = GetImageInfo(data, size, kMaxDimension, &info, &error);
    DecodedImage image;
    if (!DecodeImage(data, size, kMaxDimension, &image, &error))
        return 0;
    if (!hasInfo || info.width != image.info.width || info.height != image.info.height ||
        info.format != image.info.format || info.mipLevels != image.info.mipLevels)
        std::abort();
    if (image.info.volume)
        return 0;
    CheckLevels(image);
    const PixelView top = image.View(0, 0);
    Convert(top, top.width, top.height, Filter::kNone);
    Convert(top, top.width / 2 + 1, top.height / 2 + 1, Filter::kTriangle);
    if (image.info.fileFormat == kImageFileDds)
        CheckDdsRoundTrip(image);
    return 0;
}
