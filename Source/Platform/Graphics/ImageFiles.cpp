// Image files and pixel conversion. The readers and writers come next; until then every
// file is refused, so callers take their error paths.
#include "Platform/Graphics/ImageFiles.h"

namespace plat::gfx {

PixelView DecodedImage::View(int face, int level) const {
    PixelView view;
    size_t index = static_cast<size_t>(face) * static_cast<size_t>(info.mipLevels) + static_cast<size_t>(level);
    if (face < 0 || level < 0 || level >= info.mipLevels || index >= levels.size()) return view;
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
bool Unsupported(std::string* error) {
    if (error) *error = "image files are not readable yet";
    return false;
}
} // namespace

bool GetImageInfo(const uint8_t*, size_t, int32_t, ImageInfo*, std::string* error) { return Unsupported(error); }
bool DecodeImage(const uint8_t*, size_t, int32_t, DecodedImage*, std::string* error) { return Unsupported(error); }
bool ConvertPixels(const PixelView&, const MutablePixelView&, Filter, uint32_t, std::string* error) {
    return Unsupported(error);
}
bool EncodeBmp24(const PixelView&, std::vector<uint8_t>*, std::string* error) { return Unsupported(error); }
bool EncodeDds(const std::vector<PixelView>&, int32_t, bool, std::vector<uint8_t>*, std::string* error) {
    return Unsupported(error);
}

} // namespace plat::gfx
