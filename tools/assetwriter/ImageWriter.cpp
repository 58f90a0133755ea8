// The DDS and TGA writers. DXT blocks are compressed by libsquish; DXT2 and DXT4 hold
// colours premultiplied by alpha in the DXT3 and DXT5 block layouts.
#include "assetwriter/ImageWriter.h"

#include <squish.h>

#include <algorithm>
#include <cstring>

#include "assetwriter/WriteError.h"

namespace assetwriter {

namespace {

// Overwrites four bytes already present in the string, low byte first, so the caller must have
// sized the string to at least offset + 4. DdsBytes uses it to fill a zeroed header in any order.
void PutWordAt(std::string& bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

void AppendHalf(std::string& bytes, uint16_t value)
{
    bytes += static_cast<char>(value & 0xFF);
    bytes += static_cast<char>(value >> 8);
}

// Puts the first character in the lowest byte, so that the low-byte-first PutWordAt gives the text
// back in reading order: "DXT1" becomes 0x31545844 and is stored as D, X, T, 1. The array size of
// 5 counts the closing zero, and the uint8_t casts stop a negative char from spreading into the
// higher bytes.
constexpr uint32_t FourCC(const char (&code)[5])
{
    return uint32_t(uint8_t(code[0])) | (uint32_t(uint8_t(code[1])) << 8) | (uint32_t(uint8_t(code[2])) << 16) |
           (uint32_t(uint8_t(code[3])) << 24);
}

// Header flags: caps, height, width, pixel format, MIP count, and pitch or linear size.
constexpr uint32_t kDdsdCaps = 0x1, kDdsdHeight = 0x2, kDdsdWidth = 0x4, kDdsdPitch = 0x8;
constexpr uint32_t kDdsdPixelFormat = 0x1000, kDdsdMipCount = 0x20000, kDdsdLinearSize = 0x80000;
// Pixel format flags.
constexpr uint32_t kPfAlphaPixels = 0x1, kPfFourCC = 0x4, kPfRgb = 0x40;
// Caps: complex, texture, MIP map.
constexpr uint32_t kCapsComplex = 0x8, kCapsTexture = 0x1000, kCapsMipMap = 0x400000;

// Depends on the order of the enum: the uncompressed formats must come before Dxt1 and the DXT
// ones from it onwards.
bool Compressed(DdsFormat format) { return format >= DdsFormat::Dxt1; }

// Gives 0 for the DXT formats, which have no whole-pixel size; callers test Compressed first.
int BitCount(DdsFormat format)
{
    switch (format) {
    case DdsFormat::A8R8G8B8:
    case DdsFormat::X8R8G8B8:
        return 32;
    case DdsFormat::R5G6B5:
        return 16;
    default:
        return 0;
    }
}

uint32_t DxtCode(DdsFormat format)
{
    switch (format) {
    case DdsFormat::Dxt1:
        return FourCC("DXT1");
    case DdsFormat::Dxt2:
        return FourCC("DXT2");
    case DdsFormat::Dxt3:
        return FourCC("DXT3");
    case DdsFormat::Dxt4:
        return FourCC("DXT4");
    default:
        return FourCC("DXT5");
    }
}

// DXT2 shares the DXT3 layout and DXT4 the DXT5 one, so squish needs no separate flag for
// premultiplied colours; LevelBytes has scaled them beforehand.
int SquishFlags(DdsFormat format)
{
    switch (format) {
    case DdsFormat::Dxt1:
        return squish::kDxt1;
    case DdsFormat::Dxt2:
    case DdsFormat::Dxt3:
        return squish::kDxt3;
    default:
        return squish::kDxt5;
    }
}

// Encodes one MIP level without a header. The DXT formats go out as 4 x 4 blocks, left to right
// and top to bottom; the others go pixel by pixel in the same row order.
std::string LevelBytes(const RgbaImage& level, DdsFormat format)
{
    std::string out;
    if (Compressed(format)) {
        // Premultiplying works on a copy, so the caller's level keeps its plain colours and the
        // next MIP level is halved from those. Adding 127 rounds to the nearest value: colour 200
        // at alpha 128 gives (25600 + 127) / 255 = 100. Alpha itself is left unchanged.
        std::vector<uint8_t> rgba = level.pixels;
        if (format == DdsFormat::Dxt2 || format == DdsFormat::Dxt4)
            for (size_t i = 0; i < rgba.size(); i += 4)
                for (size_t c = 0; c < 3; ++c)
                    rgba[i + c] = static_cast<uint8_t>((rgba[i + c] * rgba[i + 3] + 127) / 255);
        // Block by block: the library's whole-image call hands blocks to a thread pool,
        // which costs more than it saves on images this small.
        const int flags = SquishFlags(format);
        const size_t blockBytes = format == DdsFormat::Dxt1 ? 8 : 16;
        // Stepping by 4 while inside the image rounds the block count up, so a level 6 pixels wide
        // gives two blocks per row, the second one half filled.
        for (int by = 0; by < level.height; by += 4)
            for (int bx = 0; bx < level.width; bx += 4) {
                uint8_t block[16 * 4] = {};
                int mask = 0;
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 4; ++x) {
                        // Pixels beyond the right or bottom edge stay zero and keep their mask bit
                        // clear, so squish leaves them out of the colour fit. A 2 x 1 level sets
                        // bits 0 and 1 only, a mask of 3.
                        if (bx + x >= level.width || by + y >= level.height)
                            continue;
                        const size_t from = (static_cast<size_t>(by + y) * static_cast<size_t>(level.width) +
                                             static_cast<size_t>(bx + x)) * 4;
                        std::copy(&rgba[from], &rgba[from] + 4, &block[(y * 4 + x) * 4]);
                        mask |= 1 << (y * 4 + x);
                    }
                char compressed[16];
                squish::CompressMasked(block, mask, compressed, flags);
                // For DXT1 squish fills just the first 8 bytes of the buffer, so the append must
                // take blockBytes and not the whole array.
                out.append(compressed, blockBytes);
            }
        return out;
    }
    for (int y = 0; y < level.height; ++y)
        for (int x = 0; x < level.width; ++x) {
            const uint8_t* p = level.At(x, y);
            if (format == DdsFormat::R5G6B5) {
                // Red takes the top five bits, green six, blue the low five, with the spare low
                // bits of each channel dropped. For (255, 128, 64) that is 31 << 11 | 32 << 5 | 8
                // = 0xFC08, matching the masks DdsBytes writes.
                AppendHalf(out, static_cast<uint16_t>(((p[0] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[2] >> 3)));
            } else {
                // Bytes go out as blue, green, red, alpha, which read as a little-endian word
                // gives A8R8G8B8. X8R8G8B8 has no alpha, so its top byte is filled with 0xFF
                // whatever the source holds.
                out += static_cast<char>(p[2]);
                out += static_cast<char>(p[1]);
                out += static_cast<char>(p[0]);
                out += static_cast<char>(format == DdsFormat::X8R8G8B8 ? 0xFF : p[3]);
            }
        }
    return out;
}

// The upper limit of 0xFFFF is what the two-byte sizes in the TGA header can hold, and DDS and BMP
// share it. The pixel count must match the size exactly, because the writers index pixels from
// width and height alone.
void CheckImage(const RgbaImage& image, const char* kind)
{
    if (image.width < 1 || image.height < 1 || image.width > 0xFFFF || image.height > 0xFFFF ||
        image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4)
        throw WriteError(std::string(kind) + " image of " + std::to_string(image.width) + " x " +
                         std::to_string(image.height) + " pixels cannot be written");
}

} // namespace

// Averages each 2 x 2 group of pixels per channel, alpha included and not used as a weight. A side
// of 1 stays 1 and is stepped by 1, so a 4 x 1 image averages pairs. On an odd side the last row
// or column is dropped: width 5 gives 2, read from columns 0 to 3.
RgbaImage HalfSize(const RgbaImage& image)
{
    RgbaImage half(image.width > 1 ? image.width / 2 : 1, image.height > 1 ? image.height / 2 : 1);
    const int stepX = image.width > 1 ? 2 : 1, stepY = image.height > 1 ? 2 : 1;
    for (int y = 0; y < half.height; ++y)
        for (int x = 0; x < half.width; ++x)
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int dy = 0; dy < stepY; ++dy)
                    for (int dx = 0; dx < stepX; ++dx)
                        sum += image.At(x * stepX + dx, y * stepY + dy)[c];
                const int count = stepX * stepY;
                // Half the count is added to round to nearest: 1, 2, 2, 2 sum to 7, and (7 + 2) /
                // 4 = 2.
                half.At(x, y)[c] = static_cast<uint8_t>((sum + count / 2) / count);
            }
    return half;
}

// Counts the levels down to 1 x 1, the full-size one included: 8 x 2, 4 x 1, 2 x 1, 1 x 1 makes 4.
// The halving must stay the same as in HalfSize, since DdsBytes uses this count as the limit for
// its chain.
int FullMipCount(int width, int height)
{
    int levels = 1;
    while (width > 1 || height > 1) {
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
        ++levels;
    }
    return levels;
}

size_t DdsLevelSize(DdsFormat format, int width, int height)
{
    const auto w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    if (!Compressed(format))
        return w * h * static_cast<size_t>(BitCount(format) / 8);
    // Blocks are counted by rounding down, with at least one each way, whereas LevelBytes rounds
    // up. The two agree when each side is a multiple of 4 or smaller than 4; a 6 x 4 level counts
    // one block here but compresses to two.
    const size_t blocks = std::max<size_t>(1, w / 4) * std::max<size_t>(1, h / 4);
    return blocks * (format == DdsFormat::Dxt1 ? 8 : 16);
}

// Builds the header and then the levels from largest to smallest, with nothing between them. Zero
// for mipLevels asks for the full chain; a negative count, or more levels than the size allows,
// throws a WriteError.
std::string DdsBytes(const RgbaImage& image, DdsFormat format, int mipLevels)
{
    CheckImage(image, "DDS");
    const int fullChain = FullMipCount(image.width, image.height);
    const int levels = mipLevels == 0 ? fullChain : mipLevels;
    if (levels < 1 || levels > fullChain)
        throw WriteError("DDS image of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                         " pixels cannot hold " + std::to_string(levels) + " MIP levels");

    // The header starts as zeros, so fields not set below stay zero. Offsets count from the start
    // of the file, including the four-byte magic, which the size field of 124 leaves out.
    std::string bytes(kDdsHeaderSize, '\0');
    PutWordAt(bytes, 0, FourCC("DDS "));
    PutWordAt(bytes, 4, 124);
    uint32_t flags = kDdsdCaps | kDdsdHeight | kDdsdWidth | kDdsdPixelFormat;
    flags |= Compressed(format) ? kDdsdLinearSize : kDdsdPitch;
    if (levels > 1)
        flags |= kDdsdMipCount;
    PutWordAt(bytes, 8, flags);
    PutWordAt(bytes, 12, static_cast<uint32_t>(image.height));
    PutWordAt(bytes, 16, static_cast<uint32_t>(image.width));
    // The same field holds the byte size of the first level for DXT formats and the bytes in one
    // row for the others; the flag chosen above tells a reader which.
    PutWordAt(bytes, 20,
              static_cast<uint32_t>(Compressed(format) ? DdsLevelSize(format, image.width, image.height)
                                                       : static_cast<size_t>(image.width) * (BitCount(format) / 8)));
    PutWordAt(bytes, 28, static_cast<uint32_t>(levels));
    PutWordAt(bytes, 76, 32);
    if (Compressed(format)) {
        PutWordAt(bytes, 80, kPfFourCC);
        PutWordAt(bytes, 84, DxtCode(format));
    } else if (format == DdsFormat::R5G6B5) {
        PutWordAt(bytes, 80, kPfRgb);
        PutWordAt(bytes, 88, 16);
        PutWordAt(bytes, 92, 0xF800);
        PutWordAt(bytes, 96, 0x07E0);
        PutWordAt(bytes, 100, 0x001F);
    } else {
        // X8R8G8B8 differs from A8R8G8B8 by lacking the alpha flag and the alpha mask; the colour
        // masks are equal.
        PutWordAt(bytes, 80, format == DdsFormat::A8R8G8B8 ? (kPfRgb | kPfAlphaPixels) : kPfRgb);
        PutWordAt(bytes, 88, 32);
        PutWordAt(bytes, 92, 0x00FF0000);
        PutWordAt(bytes, 96, 0x0000FF00);
        PutWordAt(bytes, 100, 0x000000FF);
        PutWordAt(bytes, 104, format == DdsFormat::A8R8G8B8 ? 0xFF000000u : 0u);
    }
    PutWordAt(bytes, 108, kCapsTexture | (levels > 1 ? kCapsComplex | kCapsMipMap : 0));

    // Each level is halved from the one before, not from the full image, so the rounding of
    // earlier steps carries on down the chain.
    RgbaImage level = image;
    for (int n = 0; n < levels; ++n) {
        if (n > 0)
            level = HalfSize(level);
        const std::string data = LevelBytes(level, format);
        // Stops a file whose levels would not start where a reader looks for them, since it finds
        // each level by adding up computed sizes. A 12 x 12 DXT1 image fails at level 1: 6 x 6
        // compresses to 4 blocks, 32 bytes, but measures 8.
        if (data.size() != DdsLevelSize(format, level.width, level.height))
            throw WriteError("DDS level " + std::to_string(n) + " of " + std::to_string(level.width) + " x " +
                             std::to_string(level.height) + " pixels holds " + std::to_string(data.size()) +
                             " bytes, not the " + std::to_string(DdsLevelSize(format, level.width, level.height)) +
                             " the reader measures");
        bytes += data;
    }
    return bytes;
}

// Writes an 18-byte header and then 32-bit pixels as blue, green, red, alpha. Image type 2 means
// uncompressed true colour. The descriptor 8 gives the alpha bits and leaves the origin at the
// bottom left, which is why rows go out from the last to the first.
std::string TgaBytes(const RgbaImage& image)
{
    CheckImage(image, "TGA");
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = static_cast<char>(image.width & 0xFF);
    bytes[13] = static_cast<char>(image.width >> 8);
    bytes[14] = static_cast<char>(image.height & 0xFF);
    bytes[15] = static_cast<char>(image.height >> 8);
    bytes[16] = 32;
    bytes[17] = 8;
    for (int y = image.height - 1; y >= 0; --y)
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = image.At(x, y);
            bytes += static_cast<char>(p[2]);
            bytes += static_cast<char>(p[1]);
            bytes += static_cast<char>(p[0]);
            bytes += static_cast<char>(p[3]);
        }
    return bytes;
}

// Recodes the output of TgaBytes, so the header, row order and channel order come from there; only
// the image type changes, to 10. Packets start anew on each row and never cross into the next. A
// row A A A B C C becomes 0x82 A, 0x00 B, 0x81 C.
std::string TgaRleBytes(const RgbaImage& image)
{
    std::string bytes = TgaBytes(image);
    bytes[2] = 10;
    const size_t rowBytes = static_cast<size_t>(image.width) * 4;
    std::string coded = bytes.substr(0, 18);
    for (size_t row = 0; row < static_cast<size_t>(image.height); ++row) {
        const char* pixels = bytes.data() + 18 + row * rowBytes;
        const auto same = [&](size_t a, size_t b) { return std::memcmp(pixels + a * 4, pixels + b * 4, 4) == 0; };
        const size_t count = static_cast<size_t>(image.width);
        size_t x = 0;
        while (x < count) {
            size_t run = 1;
            // A packet holds at most 128 pixels, because its length is stored less one in the low
            // seven bits; the top bit marks a run.
            while (x + run < count && run < 128 && same(x, x + run))
                ++run;
            if (run > 1) {
                coded += static_cast<char>(0x80 | (run - 1));
                coded.append(pixels + x * 4, 4);
                x += run;
                continue;
            }
            // A literal packet up to the next pair of equal pixels.
            size_t literal = 1;
            // The second test needs a pixel after the candidate, so the last pixel of a row joins
            // the literal instead of reading past the row.
            while (x + literal < count && literal < 128 && !(x + literal + 1 < count && same(x + literal, x + literal + 1)))
                ++literal;
            coded += static_cast<char>(literal - 1);
            coded.append(pixels + x * 4, literal * 4);
            x += literal;
        }
    }
    return coded;
}

namespace {
// Appends the low bytes of the value, lowest first; size is 2 or 4 for the BMP fields.
void PutWord(std::string& bytes, uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}
} // namespace

std::string BmpBytes(const RgbaImage& image)
{
    CheckImage(image, "BMP");
    // Rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and are stored in 16.
    const uint32_t rowSize = (static_cast<uint32_t>(image.width) * 3 + 3) & ~3u;
    const uint32_t imageSize = rowSize * static_cast<uint32_t>(image.height);
    std::string bytes = "BM";
    // The pixels start after 54 bytes, the 14-byte file header and the 40-byte info header, so the
    // file size is that plus the padded rows.
    PutWord(bytes, 54 + imageSize, 4);
    PutWord(bytes, 0, 4);
    PutWord(bytes, 54, 4);
    PutWord(bytes, 40, 4);
    PutWord(bytes, static_cast<uint32_t>(image.width), 4);
    PutWord(bytes, static_cast<uint32_t>(image.height), 4);
    PutWord(bytes, 1, 2);
    PutWord(bytes, 24, 2);
    PutWord(bytes, 0, 4);
    PutWord(bytes, imageSize, 4);
    PutWord(bytes, 2835, 4);
    PutWord(bytes, 2835, 4);
    PutWord(bytes, 0, 4);
    PutWord(bytes, 0, 4);
    // A positive height in the header means bottom-up rows. Alpha is dropped, as the format here
    // has 24 bits per pixel, and the resize adds the zero padding that rowSize counted.
    for (int y = image.height - 1; y >= 0; --y) {
        const size_t start = bytes.size();
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = image.At(x, y);
            bytes += static_cast<char>(p[2]);
            bytes += static_cast<char>(p[1]);
            bytes += static_cast<char>(p[0]);
        }
        bytes.resize(start + rowSize, '\0');
    }
    return bytes;
}

} // namespace assetwriter
