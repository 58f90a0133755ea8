// Targa files: colour-mapped (types 1 and 9), true-colour (2 and 10) and greyscale (3
// and 11), plain or run-length coded, from either origin. 8 bits go through a palette
// (greyscale gets a grey ramp) and come out as P8; 16 bits are A1R5G5B5, 24 bits R8G8B8
// and 32 bits A8R8G8B8, all of which the file stores in our own byte order.
#include <vector>

#include "Platform/Graphics/ImageInternal.h"

namespace plat::gfx::image {
namespace {

// Parses and checks the Targa header once into a TgaHeader, which both the info and the decode
// entry points build from the raw bytes. Decoding then makes the palette if the image needs one,
// unpacks run-length data into a temporary buffer, and copies rows into a single level stored top
// row first and left to right. The header must be read successfully before anything else here
// runs, because the later steps use its offsets and map range without checking them again.
constexpr size_t kHeaderBytes = 18;
constexpr uint8_t kTypeMapped = 1, kTypeTrue = 2, kTypeGrey = 3, kRleFlag = 8;
constexpr uint8_t kRightToLeft = 0x10, kTopToBottom = 0x20;

// Both offsets count from the start of the file and hold good only after ReadTgaHeader returns
// true; a failed read can leave the fields partly filled.
struct TgaHeader {
    ImageInfo info;
    uint8_t type = 0; // without the RLE flag
    bool rle = false;
    uint32_t pixelBytes = 0;
    uint32_t mapFirst = 0, mapLength = 0, mapEntryBits = 0;
    size_t mapAt = 0;
    size_t pixelsAt = 0;
    uint8_t descriptor = 0;
};

bool ReadTgaHeader(const uint8_t* data, size_t size, int32_t maxDimension, TgaHeader* h, std::string* error)
{
    if (size < kHeaderBytes)
        return Fail(error, "TGA file too short for its header");
    const uint8_t idLength = data[0], mapType = data[1], type = data[2];
    h->rle = (type & kRleFlag) != 0;
    h->type = type & ~kRleFlag;
    // Only 1 to 3 and 9 to 11 get through: type 10 splits into RLE plus type 2, while 0 and 8
    // leave no base type and 32 has a bit outside the mask.
    if ((type & ~(kRleFlag | 3)) != 0 || h->type == 0)
        return Fail(error, "not an image file of a known kind (TGA type " + std::to_string(type) + ")");
    if (mapType > 1)
        return Fail(error, "TGA colour map type " + std::to_string(mapType) + " unknown");
    h->mapFirst = Get16(data + 3);
    h->mapLength = Get16(data + 5);
    h->mapEntryBits = data[7];
    const uint32_t bits = data[16];
    h->descriptor = data[17];
    if (!CheckDimensions(Get16(data + 12), Get16(data + 14), maxDimension, error))
        return false;

    switch (h->type) {
    case kTypeMapped:
        if (mapType != 1 || bits != 8)
            return Fail(error, "TGA colour-mapped image without an 8-bit index and a colour map");
        // This bound keeps TgaDecode's palette writes inside its 256 entries: first 16 with length
        // 240 just fits, length 241 fails. Both values come from 16 bits, so the sum cannot wrap.
        if (h->mapLength == 0 || h->mapFirst + h->mapLength > 256)
            return Fail(error, "TGA colour map of " + std::to_string(h->mapLength) + " entries from " +
                                   std::to_string(h->mapFirst) + " does not fit 8-bit indices");
        if (h->mapEntryBits != 15 && h->mapEntryBits != 16 && h->mapEntryBits != 24 && h->mapEntryBits != 32)
            return Fail(error, "TGA colour map entry of " + std::to_string(h->mapEntryBits) + " bits");
        h->info.format = kFormatP8;
        break;
    case kTypeTrue:
        if (bits == 16)
            h->info.format = kFormatA1R5G5B5;
        else if (bits == 24)
            h->info.format = kFormatR8G8B8;
        else if (bits == 32)
            h->info.format = kFormatA8R8G8B8;
        else
            return Fail(error, "TGA true-colour depth of " + std::to_string(bits) + " bits");
        break;
    // The type check above leaves only 1, 2 and 3, so nothing but greyscale arrives here.
    default: // greyscale
        if (bits != 8)
            return Fail(error, "TGA greyscale depth of " + std::to_string(bits) + " bits");
        h->info.format = kFormatP8;
        break;
    }
    h->pixelBytes = bits / 8;
    // A colour map in a file that does not use it is skipped.
    const uint64_t mapBytes = mapType ? uint64_t(h->mapLength) * ((h->mapEntryBits + 7) / 8) : 0;
    // The map follows the fixed header and an ID field of 0 to 255 bytes. Entry sizes round up to
    // whole bytes, so a 15-bit entry takes (15 + 7) / 8 = 2.
    h->mapAt = kHeaderBytes + idLength;
    if (h->mapAt + mapBytes > size)
        return Fail(error, "TGA colour map runs past the end of the file");
    h->pixelsAt = h->mapAt + static_cast<size_t>(mapBytes);
    h->info.width = Get16(data + 12);
    h->info.height = Get16(data + 14);
    h->info.fileFormat = kImageFileTga;
    // The subtraction cannot wrap, since the map check has already put pixelsAt within size.
    // Run-length data has no length known in advance, so a truncated RLE file passes here and
    // fails only in DecodeTgaRle.
    if (!h->rle && uint64_t(h->info.width) * uint64_t(h->info.height) * h->pixelBytes > size - h->pixelsAt)
        return Fail(error, "TGA pixel data shorter than the image");
    return true;
}

// Returns A8R8G8B8. Five-bit channels repeat their top bits in the low ones so that 31 becomes 255
// and 16 becomes 132. The top bit counts as alpha only at 16 bits: 0x7C00 gives 0xFFFF0000 as a
// 15-bit entry but 0x00FF0000 as a 16-bit one.
uint32_t MapEntry(const uint8_t* e, uint32_t bits)
{
    switch (bits) {
    case 15:
    case 16: {
        const uint32_t v = Get16(e);
        const uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        const uint32_t a = bits == 15 || (v & 0x8000) ? 0xFF : 0;
        return a << 24 | (r << 3 | r >> 2) << 16 | (g << 3 | g >> 2) << 8 | (b << 3 | b >> 2);
    }
    case 24: return 0xFF000000u | uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
    default: return Get32(e);
    }
}

// Packets of repeated or literal pixels, in file order; a packet may carry on into the
// next row but not past the last pixel, and no byte is read past the data.
bool DecodeTgaRle(const uint8_t* data, size_t size, const TgaHeader& h, uint8_t* out, std::string* error)
{
    const uint32_t bytes = h.pixelBytes;
    const uint64_t total = uint64_t(h.info.width) * uint64_t(h.info.height);
    uint64_t done = 0;
    size_t at = h.pixelsAt;
    while (done < total) {
        if (at >= size)
            return Fail(error, "TGA run-length data ends before the image is complete");
        const uint8_t packet = data[at++];
        // The low seven bits hold the count less one and the top bit marks a repeat: 0x83 is one
        // stored pixel written four times, 0x03 is four literal pixels.
        const uint32_t count = (packet & 0x7F) + 1u;
        if (count > total - done)
            return Fail(error, "TGA run goes past the end of the image");
        uint8_t* dst = out + done * bytes;
        if (packet & 0x80) {
            // Comparing with what remains, rather than adding to the position, cannot overflow; at
            // never exceeds size here.
            if (size - at < bytes)
                return Fail(error, "TGA run-length data ends inside a run");
            for (uint32_t i = 0; i < count; ++i)
                std::memcpy(dst + size_t(i) * bytes, data + at, bytes);
            at += bytes;
        } else {
            const size_t literal = size_t(count) * bytes;
            if (size - at < literal)
                return Fail(error, "TGA run-length data ends inside a literal run");
            std::memcpy(dst, data + at, literal);
            at += literal;
        }
        done += count;
    }
    return true;
}

} // namespace

// The whole of info is replaced, and only on success; fields a Targa file does not set take their
// defaults, such as one mip level.
bool TgaInfo(const uint8_t* data, size_t size, int32_t maxDimension, ImageInfo* info, std::string* error)
{
    TgaHeader h;
    if (!ReadTgaHeader(data, size, maxDimension, &h, error))
        return false;
    *info = h.info;
    return true;
}

// If the run-length data turns out bad, image already holds the info, palette and a level of
// zeros, so its contents count only when this returns true.
bool TgaDecode(const uint8_t* data, size_t size, int32_t maxDimension, DecodedImage* image, std::string* error)
{
    TgaHeader h;
    if (!ReadTgaHeader(data, size, maxDimension, &h, error))
        return false;
    image->info = h.info;
    if (h.type == kTypeMapped) {
        // Pixels may hold any index from 0 to 255, so entries the file's map does not cover stay
        // opaque black.
        image->palette.assign(256, 0xFF000000u);
        const uint32_t entryBytes = (h.mapEntryBits + 7) / 8;
        for (uint32_t i = 0; i < h.mapLength; ++i)
            image->palette[h.mapFirst + i] = MapEntry(data + h.mapAt + size_t(i) * entryBytes, h.mapEntryBits);
    } else if (h.type == kTypeGrey) {
        image->palette.resize(256);
        for (uint32_t i = 0; i < 256; ++i)
            image->palette[i] = 0xFF000000u | i << 16 | i << 8 | i;
    }
    image->levels.resize(1);
    ImageLevel& out = image->levels[0];
    AllocateLevel(&out, h.info.format, h.info.width, h.info.height);

    const int32_t width = h.info.width, height = h.info.height;
    // File rows carry no padding, so one stride serves both the source and the packed output
    // level.
    const size_t rowBytes = out.pitch;
    std::vector<uint8_t> unpacked;
    const uint8_t* src = data + h.pixelsAt;
    if (h.rle) {
        unpacked.resize(rowBytes * size_t(height));
        if (!DecodeTgaRle(data, size, h, unpacked.data(), error))
            return false;
        src = unpacked.data();
    }
    // Without the flag the file's first row is the bottom one: at height 4, output row 0 comes
    // from file row 3.
    const bool flipRows = !(h.descriptor & kTopToBottom);
    const bool flipColumns = (h.descriptor & kRightToLeft) != 0;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = src + size_t(flipRows ? height - 1 - y : y) * rowBytes;
        uint8_t* dst = out.bits.data() + size_t(y) * rowBytes;
        if (!flipColumns) {
            std::memcpy(dst, row, rowBytes);
            continue;
        }
        // Mirroring moves whole pixels so that the bytes within each keep their order; at width 3,
        // output column 0 takes file column 2.
        for (int32_t x = 0; x < width; ++x)
            std::memcpy(dst + size_t(x) * h.pixelBytes, row + size_t(width - 1 - x) * h.pixelBytes, h.pixelBytes);
    }
    return true;
}

} // namespace plat::gfx::image
