// Windows bitmaps: 1, 4 and 8 bits through a palette (8 and 4 also run-length coded),
// 24 bits as R8G8B8 and 32 bits as X8R8G8B8, bottom-up or top-down, with the old 12-byte
// core header or any of the later info headers. 1- and 4-bit indices are widened to P8.
// Also the 24-bit writer the device saves screenshots with.
#include <vector>

#include "Platform/Graphics/ImageInternal.h"

namespace plat::gfx {
namespace image {
namespace {

// Sizes of the fixed blocks that open a file. Forty bytes is also the least accepted for a header
// other than the 12-byte one; a longer header passes because its first 40 bytes are read the same
// way.
constexpr size_t kFileHeaderBytes = 14;
constexpr uint32_t kCoreHeaderBytes = 12;
constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kPixelsPerMetre = 2835; // 72 dots per inch
// Values of the compression field. kRgb is zero, so the zeroed header EncodeBmp24 starts from
// already says uncompressed.
constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3;

// What ReadBmpHeader hands to the decoding, with offsets counted from the start of the file. The
// fields count only after it has returned true; a refusal can leave them half filled.
struct BmpHeader {
    ImageInfo info;
    int32_t bitCount = 0;
    uint32_t compression = kRgb;
    bool topDown = false;
    size_t paletteAt = 0;
    // Stays 0 for 24 and 32 bits, where a colour count in the header is ignored.
    uint32_t paletteEntries = 0;
    uint32_t paletteEntryBytes = 4;
    size_t pixelsAt = 0;
    uint64_t rowBytes = 0; // stored row, padded to 4 bytes
};

// Checks in an order where each step makes the next one possible: header size before fields,
// dimensions before row sizes, palette before pixel offset. BmpInfo and BmpDecode both come
// through here, so a file whose info is reported has passed the palette and size checks too,
// though run-length data can still fail in DecodeBmpRle.
bool ReadBmpHeader(const uint8_t* data, size_t size, int32_t maxDimension, BmpHeader* h, std::string* error)
{
    // The 4 extra bytes are the size field that opens the header, read next. The test also keeps
    // the subtractions from size below from wrapping around.
    if (size < kFileHeaderBytes + 4)
        return Fail(error, "BMP file too short for its header");
    const uint32_t headerBytes = Get32(data + kFileHeaderBytes);
    const bool core = headerBytes == kCoreHeaderBytes;
    if (!core && headerBytes < kInfoHeaderBytes)
        return Fail(error, "BMP header size " + std::to_string(headerBytes) + " unknown");
    if (headerBytes > size - kFileHeaderBytes)
        return Fail(error, "BMP file too short for its header");
    const uint8_t* p = data + kFileHeaderBytes;
    int64_t width, height;
    uint32_t planes, clrUsed = 0;
    // The core header keeps 16-bit dimensions and 3-byte palette entries. It has no compression or
    // colour count, so kRgb and a clrUsed of 0 stand.
    if (core) {
        width = Get16(p + 4);
        height = Get16(p + 6);
        planes = Get16(p + 8);
        h->bitCount = Get16(p + 10);
        h->paletteEntryBytes = 3;
    } else {
        width = static_cast<int32_t>(Get32(p + 4));
        height = static_cast<int32_t>(Get32(p + 8));
        planes = Get16(p + 12);
        h->bitCount = Get16(p + 14);
        h->compression = Get32(p + 16);
        clrUsed = Get32(p + 32);
    }
    if (planes != 1)
        return Fail(error, "BMP plane count " + std::to_string(planes) + " is not 1");
    // The sign only gives the row order. It is dropped in 64 bits because -2147483648 has no
    // positive 32-bit counterpart.
    h->topDown = height < 0;
    if (height < 0)
        height = -height;
    if (!CheckDimensions(width, height, maxDimension, error))
        return false;

    switch (h->bitCount) {
    case 1:
    case 4:
    case 8: h->info.format = kFormatP8; break;
    case 24: h->info.format = kFormatR8G8B8; break;
    case 32: h->info.format = kFormatX8R8G8B8; break;
    default: return Fail(error, "BMP bit depth " + std::to_string(h->bitCount) + " unsupported");
    }
    switch (h->compression) {
    case kRgb: break;
    case kRle8:
    case kRle4:
        if (h->bitCount != (h->compression == kRle8 ? 8 : 4))
            return Fail(error, "BMP run-length coding does not match bit depth " + std::to_string(h->bitCount));
        // DecodeBmpRle counts rows from the bottom and does not look at topDown.
        if (h->topDown)
            return Fail(error, "BMP run-length coded image stored top-down");
        break;
    case kBitFields: {
        // Only the masks that mean plain X8R8G8B8; the header has them (or, after a
        // 40-byte header, the three words that follow it).
        if (h->bitCount != 32 || size < kFileHeaderBytes + kInfoHeaderBytes + 12)
            return Fail(error, "BMP bit-field masks unsupported");
        // The masks begin 54 bytes into the file whatever the header's length. A 40-byte header
        // guarantees no more than those 54, hence the test for 12 further bytes above.
        const uint8_t* masks = p + kInfoHeaderBytes;
        if (Get32(masks) != 0xFF0000 || Get32(masks + 4) != 0xFF00 || Get32(masks + 8) != 0xFF)
            return Fail(error, "BMP bit-field masks unsupported");
        break;
    }
    default: return Fail(error, "BMP compression " + std::to_string(h->compression) + " unsupported");
    }

    const uint32_t maxEntries = h->bitCount <= 8 ? 1u << h->bitCount : 0u;
    // Straight after the header, at 14 + 40 = 54 for the common one. Masks that follow a 40-byte
    // header push it to 66; a longer header counts them in its own size.
    h->paletteAt = kFileHeaderBytes + headerBytes + (h->compression == kBitFields && headerBytes == kInfoHeaderBytes ? 12 : 0);
    if (maxEntries) {
        // Zero means a full palette. A shorter one is accepted: 16 colours at 8 bits take 64
        // bytes, although pixels may still hold higher indices.
        h->paletteEntries = clrUsed ? clrUsed : maxEntries;
        if (h->paletteEntries > maxEntries)
            return Fail(error, "BMP palette of " + std::to_string(clrUsed) + " entries for " +
                                   std::to_string(h->bitCount) + " bits");
        if (h->paletteAt + uint64_t(h->paletteEntries) * h->paletteEntryBytes > size)
            return Fail(error, "BMP palette runs past the end of the file");
    }
    // A gap between palette and pixels is accepted, an overlap is not. An offset equal to the file
    // size passes, so an empty run-length stream decodes to an image of index 0, while
    // uncompressed data is refused further down.
    h->pixelsAt = Get32(data + 10);
    if (h->pixelsAt < h->paletteAt + uint64_t(h->paletteEntries) * h->paletteEntryBytes || h->pixelsAt > size)
        return Fail(error, "BMP pixel data offset " + std::to_string(h->pixelsAt) + " outside the file");
    // Rounded up to whole 32-bit words: 10 pixels of 4 bits are 40 bits, (40 + 31) / 32 = 2 words,
    // 8 bytes. Without padding the last row needs (40 + 7) / 8 = 5.
    h->rowBytes = (static_cast<uint64_t>(width) * static_cast<uint64_t>(h->bitCount) + 31) / 32 * 4;
    // Stored rows must all be there; run-length data is checked as it is decoded. The
    // last row need not carry its padding.
    if (h->compression != kRle8 && h->compression != kRle4) {
        const uint64_t lastRow = (static_cast<uint64_t>(width) * static_cast<uint64_t>(h->bitCount) + 7) / 8;
        if (h->rowBytes * static_cast<uint64_t>(height - 1) + lastRow > size - h->pixelsAt)
            return Fail(error, "BMP pixel data shorter than the image");
    }
    h->info.width = static_cast<int32_t>(width);
    h->info.height = static_cast<int32_t>(height);
    h->info.fileFormat = kImageFileBmp;
    return true;
}

// Runs of indices into image rows counted from the bottom. Every run and every move
// stays inside the image and every byte read inside the data; data that ends where a
// command would begin leaves the rest of the image at index 0.
bool DecodeBmpRle(const uint8_t* data, size_t size, const BmpHeader& h, ImageLevel* out, std::string* error)
{
    const bool four = h.compression == kRle4;
    const int32_t width = h.info.width, height = h.info.height;
    size_t at = h.pixelsAt;
    int32_t x = 0, y = 0; // y counts rows from the bottom
    // The level holds one byte per index even for 4-bit files, so x is a plain byte offset. Row 0
    // from the bottom is the last one in memory.
    auto row = [&](int32_t fromBottom) { return out->bits.data() + size_t(height - 1 - fromBottom) * out->pitch; };
    while (at < size) {
        if (size - at < 2)
            return Fail(error, "BMP run-length data ends inside a command");
        const uint32_t count = data[at], value = data[at + 1];
        at += 2;
        if (count > 0) {
            // Runs do not wrap to the next row. x never exceeds width, so the difference cannot go
            // negative and turn into a huge unsigned number. Once x equals width, an end of line
            // must come before more pixels fit.
            if (y >= height || count > uint32_t(width - x))
                return Fail(error, "BMP run goes past the end of its row");
            uint8_t* dst = row(y) + x;
            // A 4-bit run alternates the two halves of its byte, high one first: count 5 with
            // value 0x12 gives 1, 2, 1, 2, 1.
            for (uint32_t i = 0; i < count; ++i)
                dst[i] = static_cast<uint8_t>(four ? (i & 1 ? value & 0xF : value >> 4) : value);
            x += static_cast<int32_t>(count);
            continue;
        }
        // y is not tested here, so an end of line after the last row is harmless; pixels that
        // follow it are refused by the row tests.
        if (value == 0) { // end of line
            x = 0;
            ++y;
        } else if (value == 1) { // end of bitmap
            return true;
        } else if (value == 2) { // move right and up
            if (size - at < 2)
                return Fail(error, "BMP run-length data ends inside a command");
            x += data[at];
            y += data[at + 1];
            at += 2;
            // The start of the row just past the top is allowed as a resting place, since nothing
            // can be written there.
            if (x > width || y > height || (y == height && x > 0))
                return Fail(error, "BMP run-length move leaves the image");
        } else { // literal indices, padded to a 16-bit boundary
            // Five 4-bit indices take 3 bytes and are padded to 4; five 8-bit ones take 5, padded
            // to 6. The padding must be present in the data and is skipped with it.
            const uint32_t bytes = four ? (value + 1) / 2 : value;
            const uint32_t padded = (bytes + 1) & ~1u;
            if (y >= height || value > uint32_t(width - x))
                return Fail(error, "BMP run goes past the end of its row");
            if (size - at < padded)
                return Fail(error, "BMP run-length data ends inside a literal run");
            uint8_t* dst = row(y) + x;
            for (uint32_t i = 0; i < value; ++i)
                dst[i] = four ? static_cast<uint8_t>(i & 1 ? data[at + i / 2] & 0xF : data[at + i / 2] >> 4)
                              : data[at + i];
            x += static_cast<int32_t>(value);
            at += padded;
        }
    }
    return true;
}

} // namespace

bool IsBmp(const uint8_t* data, size_t size) { return size >= 2 && data[0] == 'B' && data[1] == 'M'; }

bool BmpInfo(const uint8_t* data, size_t size, int32_t maxDimension, ImageInfo* info, std::string* error)
{
    BmpHeader h;
    if (!ReadBmpHeader(data, size, maxDimension, &h, error))
        return false;
    *info = h.info;
    return true;
}

// Fills the image in place and can still fail after setting its info and level, which is why
// DecodeImage passes a temporary.
bool BmpDecode(const uint8_t* data, size_t size, int32_t maxDimension, DecodedImage* image, std::string* error)
{
    BmpHeader h;
    if (!ReadBmpHeader(data, size, maxDimension, &h, error))
        return false;
    image->info = h.info;
    if (h.info.format == kFormatP8) {
        // All 256 entries exist and start as opaque black, so an index beyond a short palette
        // still finds a colour.
        image->palette.assign(256, 0xFF000000u);
        for (uint32_t i = 0; i < h.paletteEntries; ++i) {
            const uint8_t* e = data + h.paletteAt + size_t(i) * h.paletteEntryBytes;
            // Entries are stored blue, green, red; a fourth byte is ignored and alpha forced to
            // opaque. Bytes 10 20 30 in hex become 0xFF302010.
            image->palette[i] = 0xFF000000u | uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
        }
    }
    image->levels.resize(1);
    ImageLevel& out = image->levels[0];
    AllocateLevel(&out, h.info.format, h.info.width, h.info.height);
    if (h.compression == kRle8 || h.compression == kRle4)
        return DecodeBmpRle(data, size, h, &out, error);

    const int32_t width = h.info.width, height = h.info.height;
    for (int32_t y = 0; y < height; ++y) {
        // The level is always top row first, so a bottom-up file is read from its last stored row
        // backwards.
        const uint8_t* src = data + h.pixelsAt + size_t(h.topDown ? y : height - 1 - y) * h.rowBytes;
        uint8_t* dst = out.bits.data() + size_t(y) * out.pitch;
        switch (h.bitCount) {
        case 1:
            // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted right by 5.
            for (int32_t x = 0; x < width; ++x)
                dst[x] = (src[x >> 3] >> (7 - (x & 7))) & 1;
            break;
        case 4:
            for (int32_t x = 0; x < width; ++x)
                dst[x] = x & 1 ? src[x >> 1] & 0xF : src[x >> 1] >> 4;
            break;
        // Copies the packed pitch, not rowBytes: the padding has no place in the level, and the
        // last row may lack it in the file.
        default: std::memcpy(dst, src, out.pitch); break;
        }
    }
    if (h.info.format == kFormatX8R8G8B8) // the fourth byte is unused in a bitmap
        for (int32_t y = 0; y < height; ++y)
            for (uint8_t *p = out.bits.data() + size_t(y) * out.pitch, *end = p + out.pitch; p < end; p += 4)
                p[3] = 0xFF;
    return true;
}

} // namespace image

bool EncodeBmp24(const PixelView& src, std::vector<uint8_t>* file, std::string* error)
{
    if (!file)
        return image::Fail(error, "no file to write into");
    if (!image::CheckDimensions(src.width, src.height, 0, error))
        return false;
    // A width of 5 gives 15 bytes of pixels and a stride of 16.
    const uint32_t packed = static_cast<uint32_t>(src.width) * 3;
    const uint32_t stride = (packed + 3) & ~3u;
    // Converted top row first, then stored bottom-up as the file keeps it.
    std::vector<uint8_t> top(size_t(stride) * size_t(src.height));
    MutablePixelView dst;
    dst.bits = top.data();
    dst.width = src.width;
    dst.height = src.height;
    dst.format = kFormatR8G8B8;
    dst.pitch = stride;
    if (!ConvertPixels(src, dst, Filter::kNone, 0, error))
        return false;
    std::vector<uint8_t> rows(top.size());
    for (int32_t y = 0; y < src.height; ++y)
        std::memcpy(rows.data() + size_t(src.height - 1 - y) * stride, top.data() + size_t(y) * stride, stride);

    constexpr uint32_t kHeaders = image::kFileHeaderBytes + image::kInfoHeaderBytes;
    // Drops what the caller's vector held, but only now that the conversion has succeeded. Fields
    // not set below stay 0, among them compression and colour count. The insert at the end may
    // move the storage, so h must not be used after it.
    file->assign(kHeaders, 0);
    uint8_t* h = file->data();
    h[0] = 'B';
    h[1] = 'M';
    image::Put32(h + 2, static_cast<uint32_t>(kHeaders + rows.size()));
    image::Put32(h + 10, kHeaders);
    image::Put32(h + 14, image::kInfoHeaderBytes);
    image::Put32(h + 18, static_cast<uint32_t>(src.width));
    // Written positive, which tells a reader the rows are bottom-up, as they were just arranged.
    image::Put32(h + 22, static_cast<uint32_t>(src.height));
    image::Put16(h + 26, 1);
    image::Put16(h + 28, 24);
    image::Put32(h + 34, static_cast<uint32_t>(rows.size()));
    image::Put32(h + 38, image::kPixelsPerMetre);
    image::Put32(h + 42, image::kPixelsPerMetre);
    file->insert(file->end(), rows.begin(), rows.end());
    return true;
}

} // namespace plat::gfx
