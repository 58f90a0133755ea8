// Image files: which reader a file goes to, and the checks every reader shares. BMP, DDS
// and JPEG announce themselves in their first bytes; TGA has no signature, so whatever is
// none of those is read as TGA, whose own header checks refuse what is not one.
#include "Platform/Graphics/ImageFiles.h"

#include "Platform/Graphics/ImageInternal.h"

namespace plat::gfx {

PixelView DecodedImage::View(int face, int level) const
{
    PixelView view;
    size_t index = static_cast<size_t>(face) * static_cast<size_t>(info.mipLevels) + static_cast<size_t>(level);
    if (face < 0 || level < 0 || level >= info.mipLevels || index >= levels.size())
        return view;
    const ImageLevel& stored = levels[index];
    view.bits = stored.bits.data();
    view.pitch = stored.pitch;
    view.width = stored.width;
    view.height = stored.height;
    view.format = info.format;
    view.palette = palette.empty() ? nullptr : palette.data();
    return view;
}

namespace {

struct Reader {
    bool (*info)(const uint8_t*, size_t, int32_t, ImageInfo*, std::string*);
    bool (*decode)(const uint8_t*, size_t, int32_t, DecodedImage*, std::string*);
};

const Reader& ReaderFor(const uint8_t* data, size_t size)
{
    static const Reader dds{image::DdsInfo, image::DdsDecode}, bmp{image::BmpInfo, image::BmpDecode},
        jpeg{image::JpegInfo, image::JpegDecode}, tga{image::TgaInfo, image::TgaDecode};
    return image::IsDds(data, size) ? dds : image::IsBmp(data, size) ? bmp : image::IsJpeg(data, size) ? jpeg : tga;
}

} // namespace

bool GetImageInfo(const uint8_t* data, size_t size, int32_t maxDimension, ImageInfo* info, std::string* error)
{
    if (!data || size == 0)
        return image::Fail(error, "empty image file");
    ImageInfo read;
    if (!ReaderFor(data, size).info(data, size, maxDimension, &read, error))
        return false;
    if (info)
        *info = read;
    return true;
}

bool DecodeImage(const uint8_t* data, size_t size, int32_t maxDimension, DecodedImage* image, std::string* error)
{
    if (!image)
        return image::Fail(error, "no image to decode into");
    if (!data || size == 0)
        return image::Fail(error, "empty image file");
    // Decoded aside, so that a file that fails part-way leaves the caller's image as it was.
    DecodedImage decoded;
    if (!ReaderFor(data, size).decode(data, size, maxDimension, &decoded, error))
        return false;
    *image = std::move(decoded);
    return true;
}

namespace image {

bool CheckDimensions(int64_t width, int64_t height, int32_t maxDimension, std::string* error)
{
    if (width <= 0 || height <= 0)
        return Fail(error, "image size " + std::to_string(width) + " x " + std::to_string(height) + " is empty");
    const int32_t bound = DimensionBound(maxDimension);
    if (width > bound || height > bound)
        return Fail(error, "image size " + std::to_string(width) + " x " + std::to_string(height) +
                               " is larger than " + std::to_string(bound));
    return true;
}

int32_t MaxMipLevels(int32_t width, int32_t height, int32_t depth)
{
    int32_t edge = width > height ? width : height;
    if (depth > edge)
        edge = depth;
    int32_t levels = 1;
    while (edge > 1) {
        edge >>= 1;
        ++levels;
    }
    return levels;
}

void AllocateLevel(ImageLevel* level, Format format, int32_t width, int32_t height)
{
    level->width = width;
    level->height = height;
    level->pitch = static_cast<uint32_t>(PackedRowBytes(format, width));
    level->bits.assign(static_cast<size_t>(level->pitch) * static_cast<size_t>(PackedRows(format, height)), 0);
}

} // namespace image
} // namespace plat::gfx
