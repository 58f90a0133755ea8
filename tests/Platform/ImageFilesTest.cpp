// Image files and pixel conversion: every file kind the readers take, written here byte
// by byte from a small reference picture, must decode to that picture and report the
// file's own format; each header check refuses a file that breaks it; DXT blocks decode
// to the exact end colours and blends; the writers' files read back.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>

#include "Platform/Graphics/ImageFiles.h"
#include "Platform/System/System.h"

using namespace plat::gfx;

namespace {

// A growing file, written field by field, little-endian.
struct Bytes {
    std::vector<uint8_t> data;
    // Keeps the low 8 bits of v and drops the rest, so callers may pass a shifted word without
    // masking it. Returning the object lets a header be written as one chain in file order.
    Bytes& U8(uint32_t v)
    {
        data.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    // Low byte first; the cast in U8 discards the bits above. U16(0x1234) appends 0x34, then 0x12.
    Bytes& U16(uint32_t v) { return U8(v).U8(v >> 8); }
    // Low half first, so a signed value cast to uint32_t comes out as its two's complement bytes,
    // which the negative BMP heights rely on.
    Bytes& U32(uint32_t v) { return U16(v).U16(v >> 16); }
    Bytes& Fill(size_t n, uint8_t v)
    {
        data.insert(data.end(), n, v);
        return *this;
    }
    Bytes& Append(const std::vector<uint8_t>& more)
    {
        data.insert(data.end(), more.begin(), more.end());
        return *this;
    }
    size_t size() const { return data.size(); }
};

// The reference picture: 5 x 3 (odd, so that BMP rows are padded), top row first, drawn
// from a palette of four colours so that every file kind can hold it.
constexpr int kW = 5, kH = 3;
// Each channel is 0 or 255, so these colours survive 5- and 6-bit channels without rounding and
// can be compared exactly in the 16-bit cases.
constexpr uint32_t kColours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
// Values must stay below 4: they index kColours and have to fit the 2-entry (after masking) and
// 4-entry palettes. The repeated neighbours give the run-length coders something to code.
constexpr uint8_t kIndex[kH][kW] = {{0, 1, 2, 3, 0}, {3, 3, 1, 0, 2}, {2, 0, 0, 1, 3}};
uint32_t Ref(int x, int y) { return kColours[kIndex[y][x]]; }
std::vector<uint32_t> RefPixels()
{
    // Row by row from the top without padding, the same order in which AsArgb returns pixels, so
    // the two vectors compare directly.
    std::vector<uint32_t> v;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            v.push_back(Ref(x, y));
    return v;
}

// Appends blue, green, red and leaves out alpha, since U8 cuts each shifted value to its low byte:
// 0xFFFF0000 becomes 00 00 FF.
Bytes& Bgr(Bytes& b, uint32_t c) { return b.U8(c).U8(c >> 8).U8(c >> 16); }
// The A1R5G5B5 word of a reference colour (its channels are 0 or 255).
uint32_t Word1555(uint32_t c)
{
    // The top bit is set whatever the alpha of c is. Green, 0xFF00FF00, gives 0x8000 | 0x3E0 =
    // 0x83E0. A channel between 1 and 254 would wrongly count as full, hence the condition on the
    // colours.
    return 0x8000 | ((c >> 16) & 0xFF ? 0x7C00 : 0) | ((c >> 8) & 0xFF ? 0x3E0 : 0) | (c & 0xFF ? 0x1F : 0);
}

// ---- BMP ----
Bytes BmpHeaders(int32_t width, int32_t height, int bits, uint32_t compression, uint32_t paletteEntries,
                 uint32_t pixelBytes)
{
    Bytes b;
    // 14 bytes of file header, 40 of information header and 4 per palette entry: 54 without a
    // palette, 70 with four entries.
    const uint32_t offset = 54 + paletteEntries * 4;
    b.U8('B').U8('M').U32(offset + pixelBytes).U32(0).U32(offset);
    // A negative height, written as its two's complement, marks rows stored top first. The offsets
    // MalformedFilesAreRefusedWithAReason patches follow from these chains: width at 18, height at
    // 22, planes at 26, bits at 28, compression at 30.
    b.U32(40).U32(uint32_t(width)).U32(uint32_t(height)).U16(1).U16(bits).U32(compression).U32(pixelBytes);
    b.U32(2835).U32(2835).U32(paletteEntries).U32(0);
    // Palette entries are four bytes, blue, green, red and a zero. Entries from the fifth on would
    // be black.
    for (uint32_t i = 0; i < paletteEntries; ++i)
        Bgr(b, i < 4 ? kColours[i] : 0).U8(0);
    return b;
}

// Uncompressed, bottom-up unless topDown.
Bytes Bmp(int bits, bool topDown = false)
{
    // Rows are rounded up to whole 32-bit words. At 24 bits, 5 * 24 = 120 bits need 4 words, 16
    // bytes; at 8 bits 40 bits need 8 bytes; at 4 bits 20 bits need 4.
    const uint32_t stride = (kW * bits + 31) / 32 * 4;
    Bytes pixels;
    for (int r = 0; r < kH; ++r) {
        // r counts rows in file order, y in picture order; without topDown the first row written
        // is y = 2.
        const int y = topDown ? r : kH - 1 - r;
        const size_t start = pixels.size();
        if (bits == 24 || bits == 32)
            for (int x = 0; x < kW; ++x) {
                Bgr(pixels, Ref(x, y));
                if (bits == 32)
                    pixels.U8(0x12); // unused byte: not alpha
            }
        else {
            // The row starts out at its full padded size and zeroed, because the loop below only
            // ORs index bits into it.
            std::vector<uint8_t> row(stride, 0);
            // The leftmost pixel takes the highest bits of its byte. At 4 bits, x = 0 is shifted
            // by 4 and x = 1 by 0 in byte 0, and x = 2 by 4 in byte 1. At 8 bits the shift is
            // always 0.
            for (int x = 0; x < kW; ++x)
                row[x * bits / 8] |= uint8_t(kIndex[y][x] << (8 - bits - (x * bits) % 8));
            pixels.Append(row);
        }
        // Pads the directly written rows: at 24 bits 15 bytes are there and one is added. At 32
        // bits and for the indexed rows the count is already the stride, so nothing is added.
        pixels.Fill(start + stride - pixels.size(), 0);
    }
    // Four entries are enough for 4- and 8-bit files, since the indices stop at 3. The header
    // states the count explicitly, so the palette is shorter than the depth would allow.
    const uint32_t entries = bits <= 8 ? (bits == 1 ? 2 : 4) : 0;
    return BmpHeaders(kW, topDown ? -kH : kH, bits, 0, entries, uint32_t(pixels.size())).Append(pixels.data);
}

// The reference with only colours 0 and 1, as a 1-bit image needs.
std::vector<uint32_t> TwoColourRef()
{
    std::vector<uint32_t> v;
    // Masking with 1 turns index 2 into 0 and 3 into 1. Bmp1 applies the same mask to what it
    // stores, and the two must stay in step.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            v.push_back(kColours[kIndex[y][x] & 1]);
    return v;
}
Bytes Bmp1()
{
    Bytes pixels;
    // Five pixels fill the top five bits of one byte, leftmost in bit 7, and three zero bytes
    // complete the 4-byte row. The top picture row 0 1 2 3 0 masks to 0 1 0 1 0 and is stored as
    // 0x50.
    for (int y = kH - 1; y >= 0; --y) {
        uint32_t bits = 0;
        for (int x = 0; x < kW; ++x)
            bits |= uint32_t(kIndex[y][x] & 1) << (7 - x);
        pixels.U8(bits).Fill(3, 0);
    }
    return BmpHeaders(kW, kH, 1, 0, 2, uint32_t(pixels.size())).Append(pixels.data);
}

// Run-length coded: runs, literals (padded to 16 bits), a move over index-0 pixels, and
// the end-of-line and end-of-bitmap codes. Rows from the bottom.
Bytes BmpRle(int bits)
{
    Bytes rle;
    if (bits == 8) {
        // Each pair is a count and an index; a count of 0 introduces a code, and 0 0 ends the
        // line. MalformedFilesAreRefusedWithAReason patches these bytes by position, so a change
        // here moves its targets.
        rle.U8(1).U8(2).U8(2).U8(0).U8(1).U8(1).U8(1).U8(3).U8(0).U8(0); // 2 0 0 1 3
        // After the run of two 3s, 0 3 announces three literal indices; the zero after them pads
        // the literal to an even length, and 0 0 then ends the line.
        rle.U8(2).U8(3).U8(0).U8(3).U8(1).U8(0).U8(2).U8(0).U8(0).U8(0); // 3 3 | 1 0 2
        // 0 2 1 0 moves one pixel right and no row up. The skipped first pixel and the last one,
        // which end-of-bitmap leaves unwritten, must both read as index 0 for the row to come out
        // as 0 1 2 3 0.
        rle.U8(0).U8(2).U8(1).U8(0).U8(0).U8(3).U8(1).U8(2).U8(3).U8(0).U8(0).U8(1); // move, 1 2 3, end
    } else {
        // Same picture with two indices per byte, high half first. A run of one uses the high half
        // alone, so 1 0x20 is a single 2.
        rle.U8(1).U8(0x20).U8(2).U8(0x00).U8(1).U8(0x10).U8(1).U8(0x30).U8(0).U8(0);
        // Three literal indices take two bytes, 0x10 0x20, with the last half byte unused. That is
        // already 16 bits, so no padding byte follows as it does in the 8-bit stream.
        rle.U8(2).U8(0x33).U8(0).U8(3).U8(0x10).U8(0x20).U8(0).U8(0);
        rle.U8(0).U8(2).U8(1).U8(0).U8(0).U8(3).U8(0x12).U8(0x30).U8(0).U8(1);
    }
    // Compression 1 goes with 8 bits and 2 with 4 bits. The height is positive, as run-length
    // coded rows are stored from the bottom.
    return BmpHeaders(kW, kH, bits, bits == 8 ? 1 : 2, 4, uint32_t(rle.size())).Append(rle.data);
}

// The old 12-byte core header, 24 bits.
Bytes BmpCore()
{
    Bytes pixels;
    for (int y = kH - 1; y >= 0; --y) {
        for (int x = 0; x < kW; ++x)
            Bgr(pixels, Ref(x, y));
        // 15 bytes of pixels per row, so one byte brings the row to 16.
        pixels.Fill(1, 0);
    }
    Bytes b;
    // Pixels start at 26: the 14-byte file header plus the 12-byte core header, with no palette
    // between.
    b.U8('B').U8('M').U32(26 + uint32_t(pixels.size())).U32(0).U32(26);
    // Width and height are 16-bit fields here, unlike the 32-bit ones in BmpHeaders.
    b.U32(12).U16(kW).U16(kH).U16(1).U16(24);
    return b.Append(pixels.data);
}

// ---- TGA ----
struct TgaCase {
    // The low two bits give the kind: 1 mapped, 2 true colour, 3 grey. Adding 8 makes it
    // run-length coded, so type 10 is coded true colour.
    uint8_t type;
    int bits;
    // True stores the top row first; false stores the bottom row first.
    bool top;
    bool rightToLeft = false;
};

// The stored value of reference pixel (x, y) in a TGA of this kind.
void TgaPixel(Bytes& b, const TgaCase& c, int x, int y)
{
    const uint8_t index = kIndex[y][x];
    // Masking drops the run-length bit, so types 9, 10 and 11 store the same pixel values as 1, 2
    // and 3; Tga does the coding afterwards.
    switch (c.type & 3) {
    case 1: b.U8(index + 2u); break; // the map starts at entry 2
    // Indices 0 to 3 become the greys 0, 60, 120 and 180.
    case 3: b.U8(index * 60u); break;
    default:
        // At 32 bits, white gets alpha 0x80 and the rest 0xFF, so a reader that ignores or forces
        // alpha fails the comparison. TgaExpected repeats this choice.
        if (c.bits == 16)
            b.U16(Word1555(kColours[index]));
        else if (c.bits == 24)
            Bgr(b, kColours[index]);
        else
            Bgr(b, kColours[index]).U8(index == 3 ? 0x80 : 0xFF);
    }
}
// Independent of row and column direction: the reader has to undo both, so the picture comes out
// the same however it was stored. Grey spreads one value over three channels; index 3 gives 180 =
// 0xB4 and so 0xFFB4B4B4.
std::vector<uint32_t> TgaExpected(const TgaCase& c)
{
    std::vector<uint32_t> v;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint8_t index = kIndex[y][x];
            if ((c.type & 3) == 3)
                v.push_back(0xFF000000u | index * 60u * 0x010101u);
            else if ((c.type & 3) == 2 && c.bits == 32 && index == 3)
                v.push_back(0x80FFFFFFu);
            else
                v.push_back(kColours[index]);
        }
    return v;
}

Bytes Tga(const TgaCase& c)
{
    const bool mapped = (c.type & 3) == 1;
    Bytes b;
    // Length of the identification text, map type, image type, then the map's first entry, length
    // and entry size. The first entry is 2, so a stored index of 2 means kColours[0]; TgaPixel
    // adds the same 2.
    b.U8(3).U8(mapped ? 1 : 0).U8(c.type).U16(mapped ? 2 : 0).U16(mapped ? 4 : 0).U8(mapped ? 24 : 0);
    // The descriptor byte ends the 18-byte header: 0x20 for top row first, 0x10 for right to left,
    // and 8 as the number of alpha bits in a 32-bit pixel.
    b.U16(0).U16(0).U16(kW).U16(kH).U8(c.bits).U8((c.top ? 0x20 : 0) | (c.rightToLeft ? 0x10 : 0) | (c.bits == 32 ? 8 : 0));
    // Three bytes of text, as announced by the first header byte. A reader that does not skip them
    // takes the map or the pixels from the wrong place.
    b.U8('i').U8('d').U8('!');
    if (mapped)
        for (uint32_t colour : kColours)
            Bgr(b, colour);
    // Pixels in file order, then coded.
    Bytes plain;
    // Walks the file's order and translates to picture coordinates: right to left, the first
    // stored column is x = 4; bottom-up, the first stored row is y = 2.
    for (int r = 0; r < kH; ++r)
        for (int col = 0; col < kW; ++col)
            TgaPixel(plain, c, c.rightToLeft ? kW - 1 - col : col, c.top ? r : kH - 1 - r);
    // Uncoded kinds are finished here; the rest of the function packs the same bytes.
    if (!(c.type & 8))
        return b.Append(plain.data);
    // Run packets for repeats, literal packets otherwise; packets cross rows.
    const size_t bytes = size_t(c.bits / 8), count = plain.size() / bytes;
    // Compares whole pixels, not single bytes, so a run repeats a full 2-, 3- or 4-byte pixel.
    auto same = [&](size_t i, size_t j) { return std::memcmp(&plain.data[i * bytes], &plain.data[j * bytes], bytes) == 0; };
    // Stored bottom-up, the 15 indices 2 0 0 1 3, 3 3 1 0 2, 0 1 2 3 0 become a literal of 2 (2
    // 0), a literal of 3 (0 1 3), a run of 2 (3) and a literal of 8 that continues from the middle
    // row into the top one. With 15 pixels, no packet can reach the format's limit of 128, so none
    // has to be split.
    for (size_t i = 0; i < count;) {
        size_t run = 1;
        while (i + run < count && same(i, i + run))
            ++run;
        if (run >= 2) {
            // The high bit marks a run, and the low seven hold the length less one: a run of 2 is
            // 0x81, followed by the pixel once.
            b.U8(0x80 | (run - 1));
            b.data.insert(b.data.end(), plain.data.begin() + long(i * bytes), plain.data.begin() + long((i + 1) * bytes));
        } else {
            run = 1;
            // The literal goes on until the next two pixels are equal, and it takes the first of
            // that pair with it. Hence 2 0 0 splits as 2 0 and 0, and not before the pair.
            while (i + run < count && !same(i + run - 1, i + run))
                ++run;
            b.U8(run - 1);
            b.data.insert(b.data.end(), plain.data.begin() + long(i * bytes), plain.data.begin() + long((i + run) * bytes));
        }
        // run counts pixels covered by the packet, in both branches, so the next packet starts
        // right behind it.
        i += run;
    }
    return b;
}

// ---- DDS ----
struct DdsPixelFormat {
    // In the order DdsHeader writes them. The last four are channel masks and stay 0 when fourCc
    // names a compressed format.
    uint32_t flags, fourCc, bits, r, g, b, a;
};
constexpr uint32_t kFourCc = 0x4, kRgb = 0x40, kAlphaPixels = 0x1;
// The first character lands in the lowest byte, so U32 writes the code to the file in reading
// order. s must hold at least four characters.
uint32_t Code(const char* s) { return uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 | uint32_t(s[3]) << 24; }

// Builds the 128 bytes in front of the pixels: 4 of signature and 124 of header. Passing 0 for
// mips also leaves the mipmap flag clear, and such a file must be reported as having one level.
Bytes DdsHeader(uint32_t width, uint32_t height, uint32_t mips, const DdsPixelFormat& pf, uint32_t caps2 = 0,
                uint32_t depth = 0)
{
    Bytes b;
    b.U8('D').U8('D').U8('S').U8(' ');
    // Height comes before width, at offsets 12 and 16; depth is at 24 and the level count at 28.
    // The 44 filler bytes bring the pixel format to offset 76.
    b.U32(124).U32(0x1007 | (mips ? 0x20000 : 0)).U32(height).U32(width).U32(0).U32(depth).U32(mips).Fill(44, 0);
    b.U32(32).U32(pf.flags).U32(pf.fourCc).U32(pf.bits).U32(pf.r).U32(pf.g).U32(pf.b).U32(pf.a);
    // caps2 lands at offset 112 and marks cubes and volumes: 0x200 with face bits above it for a
    // cube, 0x200000 for a volume.
    b.U32(0x1000).U32(caps2).U32(0).U32(0).U32(0);
    return b;
}
const DdsPixelFormat kDdsArgb{kRgb | kAlphaPixels, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000};
const DdsPixelFormat kDdsRgb{kRgb, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0};
const DdsPixelFormat kDdsDxt1{kFourCc, Code("DXT1"), 0, 0, 0, 0, 0};
const DdsPixelFormat kDdsDxt2{kFourCc, Code("DXT2"), 0, 0, 0, 0, 0};

// bytesPerPixel must agree with pf.bits, since the header takes one and the pixels the other. Rows
// are written top first and without padding, 15 bytes each at 3 bytes per pixel.
Bytes Dds(const DdsPixelFormat& pf, int bytesPerPixel)
{
    Bytes b = DdsHeader(kW, kH, 0, pf);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            if (bytesPerPixel == 2)
                b.U16(Word1555(Ref(x, y)));
            else if (bytesPerPixel == 3)
                Bgr(b, Ref(x, y));
            else
                b.U32(Ref(x, y));
        }
    return b;
}

// ---- JPEG, written with the library the reader uses ----
std::vector<uint8_t> Jpeg(int width, int height, uint32_t colour, bool grey)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // The library's standard handler ends the process on a fatal error, so no return codes are
    // checked below.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    // Starting from a null pointer makes the library allocate the output buffer itself; ownership
    // passes to this function, which frees it at the end.
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = grey ? 1 : 3;
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    // Must come after the input colour space is set, because the defaults are derived from it.
    jpeg_set_defaults(&cinfo);
    // Top quality keeps the loss small enough for the tolerance of 2 in JpegLoadsAsOpaqueX8R8G8B8.
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row;
    for (int x = 0; x < width; ++x) {
        if (grey)
            row.push_back(uint8_t(colour));
        else
            row.insert(row.end(), {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)});
    }
    // The same row is handed over for each line, which makes the picture one flat colour. The
    // library advances next_scanline itself, so the loop has no step of its own.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_compress(&cinfo);
    // Copied only after jpeg_finish_compress, which flushes the last bytes and settles out and
    // outSize.
    std::vector<uint8_t> file(out, out + outSize);
    jpeg_destroy_compress(&cinfo);
    // Destroying the compressor does not release the memory destination's buffer; it came from
    // malloc and needs its own free.
    free(out);
    return file;
}

// The decoded top level as A8R8G8B8, through the converter as the device reads it.
std::vector<uint32_t> AsArgb(const DecodedImage& image, int face = 0, int level = 0)
{
    const PixelView view = image.View(face, level);
    // Sized for the requested level, not for the whole image, so smaller levels of a chain can be
    // compared too. The pitch below is width * 4, without padding.
    std::vector<uint32_t> pixels(size_t(view.width) * size_t(view.height));
    MutablePixelView dst{reinterpret_cast<uint8_t*>(pixels.data()), uint32_t(view.width) * 4, view.width, view.height,
                         kFormatA8R8G8B8};
    std::string error;
    EXPECT_TRUE(ConvertPixels(view, dst, Filter::kNone, 0, &error)) << error;
    return pixels;
}

struct LoadCase {
    const char* name;
    Bytes file;
    Format format;
    std::vector<uint32_t> expected;
};

// Runs each file through both entry points. Depths of 1, 4 and 8 bits and grey all have to be
// reported as P8, so the comparison of pixels also checks the palette that View hands to the
// converter.
TEST(ImageFilesTest, EveryFileKindLoadsToTheReferenceAndReportsItsOwnFormat)
{
    const std::vector<uint32_t> ref = RefPixels();
    // The expected picture is given per case because three kinds differ from the reference: 1-bit
    // BMP has two colours, grey TGA has no colour, and 32-bit TGA carries a half-transparent
    // white.
    const std::vector<LoadCase> cases = {
        {"bmp 24 bottom-up", Bmp(24), kFormatR8G8B8, ref},
        {"bmp 24 top-down", Bmp(24, true), kFormatR8G8B8, ref},
        {"bmp 32", Bmp(32), kFormatX8R8G8B8, ref},
        {"bmp 8", Bmp(8), kFormatP8, ref},
        {"bmp 4", Bmp(4), kFormatP8, ref},
        {"bmp 1", Bmp1(), kFormatP8, TwoColourRef()},
        {"bmp rle8", BmpRle(8), kFormatP8, ref},
        {"bmp rle4", BmpRle(4), kFormatP8, ref},
        {"bmp core header", BmpCore(), kFormatR8G8B8, ref},
        {"tga 1", Tga({1, 8, false}), kFormatP8, TgaExpected({1, 8, false})},
        {"tga 2/16", Tga({2, 16, false}), kFormatA1R5G5B5, TgaExpected({2, 16, false})},
        {"tga 2/24", Tga({2, 24, false}), kFormatR8G8B8, TgaExpected({2, 24, false})},
        {"tga 2/24 top", Tga({2, 24, true}), kFormatR8G8B8, TgaExpected({2, 24, true})},
        {"tga 2/32 right-to-left", Tga({2, 32, true, true}), kFormatA8R8G8B8, TgaExpected({2, 32, true})},
        {"tga 3", Tga({3, 8, true}), kFormatP8, TgaExpected({3, 8, true})},
        {"tga 9", Tga({9, 8, false}), kFormatP8, TgaExpected({9, 8, false})},
        {"tga 10/16", Tga({10, 16, true}), kFormatA1R5G5B5, TgaExpected({10, 16, true})},
        {"tga 10/24", Tga({10, 24, false}), kFormatR8G8B8, TgaExpected({10, 24, false})},
        {"tga 10/32", Tga({10, 32, false}), kFormatA8R8G8B8, TgaExpected({10, 32, false})},
        {"tga 11", Tga({11, 8, false}), kFormatP8, TgaExpected({11, 8, false})},
        {"dds a8r8g8b8", Dds(kDdsArgb, 4), kFormatA8R8G8B8, ref},
        {"dds r8g8b8", Dds(kDdsRgb, 3), kFormatR8G8B8, ref},
        {"dds x8r8g8b8", Dds({kRgb, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0}, 4), kFormatX8R8G8B8, ref},
        {"dds a1r5g5b5", Dds({kRgb | kAlphaPixels, 0, 16, 0x7C00, 0x3E0, 0x1F, 0x8000}, 2), kFormatA1R5G5B5, ref},
        {"dds x1r5g5b5", Dds({kRgb, 0, 16, 0x7C00, 0x3E0, 0x1F, 0}, 2), kFormatX1R5G5B5, ref},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        ImageInfo info;
        ASSERT_TRUE(GetImageInfo(c.file.data.data(), c.file.size(), 0, &info, &error)) << error;
        EXPECT_EQ(info.width, kW);
        EXPECT_EQ(info.height, kH);
        EXPECT_EQ(info.format, c.format);
        // None of these files has a chain. The DDS headers among them state 0 levels, which must
        // still be reported as 1.
        EXPECT_EQ(info.mipLevels, 1);
        DecodedImage image;
        ASSERT_TRUE(DecodeImage(c.file.data.data(), c.file.size(), 0, &image, &error)) << error;
        EXPECT_EQ(image.info.format, c.format);
        // Compares after conversion, so row order, padding and palette lookup are checked together
        // and exactly.
        EXPECT_EQ(AsArgb(image), c.expected);
    }
}

TEST(ImageFilesTest, JpegLoadsAsOpaqueX8R8G8B8)
{
    for (const bool grey : {false, true}) {
        SCOPED_TRACE(grey ? "grey" : "colour");
        const uint32_t colour = grey ? 0x80 : 0x3366CC;
        // 19 x 7 is no multiple of the 8-pixel JPEG block in either direction, so partial blocks
        // at the right and bottom edges are covered.
        const std::vector<uint8_t> file = Jpeg(19, 7, colour, grey);
        std::string error;
        DecodedImage image;
        ASSERT_TRUE(DecodeImage(file.data(), file.size(), 0, &image, &error)) << error;
        EXPECT_EQ(image.info.fileFormat, kImageFileJpeg);
        EXPECT_EQ(image.info.format, kFormatX8R8G8B8);
        ASSERT_EQ(image.levels[0].width, 19);
        ASSERT_EQ(image.levels[0].height, 7);
        // The grey value must appear in all three channels.
        const uint32_t expect = grey ? 0x808080 : colour;
        // Alpha is checked exactly, since JPEG has none and the result must be opaque. Colours may
        // be off by 2 because the coding is lossy.
        for (uint32_t p : AsArgb(image)) {
            ASSERT_EQ(p >> 24, 0xFFu);
            for (int shift : {0, 8, 16})
                ASSERT_NEAR(int((p >> shift) & 255), int((expect >> shift) & 255), 2);
        }
    }
}

// A file with a field changed: bytes [at, at + n) replaced by value's little-endian bytes.
Bytes Patched(Bytes file, size_t at, uint32_t value, int n = 4)
{
    // file is a copy, so the valid originals can be reused from case to case. n must match the
    // field's width, or the neighbouring field would be overwritten as well; at + n must lie
    // inside the file.
    for (int k = 0; k < n; ++k)
        file.data[at + size_t(k)] = uint8_t(value >> (8 * k));
    return file;
}
Bytes Truncated(Bytes file, size_t size)
{
    // size must not exceed the present size, since resize would then append zeros instead of
    // cutting.
    file.data.resize(size);
    return file;
}

// One valid file with a single defect, or the few patches needed to reach one check, so that the
// refusal can be put down to that check.
struct BadCase {
    const char* name;
    Bytes file;
    bool headerOnly; // refused by GetImageInfo already, not only when decoding
};

TEST(ImageFilesTest, MalformedFilesAreRefusedWithAReason)
{
    // Each starts out valid. Size-based cases count from the end: cutting 6 bytes off rle8 leaves
    // its last literal header, 0 3, with none of its indices.
    const Bytes bmp8 = Bmp(8), bmp24 = Bmp(24), rle8 = BmpRle(8), rle4 = BmpRle(4);
    // tga10 has its packets at 21, behind 18 header bytes and 3 of text. Truncating there and
    // appending 0xFF plus one pixel makes a run of 128 in a picture of 15 pixels.
    const Bytes tga24 = Tga({2, 24, false}), tga1 = Tga({1, 8, false}), tga10 = Tga({10, 32, false});
    // Four DXT1 levels: 8 x 8 is four blocks of 8 bytes, and 4 x 4, 2 x 2 and 1 x 1 take one block
    // each. A count of 5 is therefore past the chain's end.
    const Bytes dxt = DdsHeader(8, 8, 4, kDdsDxt1).Fill(32 + 8 + 8 + 8, 0);
    // Position of the first run-length command: 54 bytes of headers and four palette entries of 4
    // bytes.
    const size_t rleAt = 54 + 16;
    // Run-length defects in numbers: a first count of 6 exceeds the 5-pixel row. At rleAt + 10,
    // the pair 2 3 becomes 0 7, a literal of seven. At rleAt + 22, the move goes 9 to the right.
    // In rle4, a count of 5 at rleAt + 2 starts after one pixel and would end at 6. For cubes,
    // 0xFE00 sets all six face bits, while 0x200 | 0x7C00 leaves one out.
    const std::vector<BadCase> cases = {
        {"empty", Bytes{}, true},
        {"bmp width 0", Patched(bmp24, 18, 0), true},
        {"bmp height 0", Patched(bmp24, 22, 0), true},
        {"bmp width past the largest texture", Patched(bmp24, 18, 4097), true},
        {"bmp height most negative", Patched(bmp24, 22, 0x80000000u), true},
        {"bmp 16 bits", Patched(bmp24, 28, 16, 2), true},
        {"bmp 2 planes", Patched(bmp24, 26, 2, 2), true},
        {"bmp header size 20", Patched(bmp24, 14, 20), true},
        {"bmp header past the file", Patched(bmp24, 14, 4000), true},
        {"bmp 8-bit palette of 257", Patched(bmp8, 46, 257), true},
        {"bmp palette past the file", Truncated(Patched(bmp8, 46, 256), 200), true},
        {"bmp pixel offset past the file", Patched(bmp24, 10, 100000), true},
        {"bmp pixel offset inside the palette", Patched(bmp8, 10, 60), true},
        {"bmp pixels short", Truncated(bmp24, bmp24.size() - 2), true},
        {"bmp unknown compression", Patched(bmp24, 30, 7), true},
        {"bmp rle8 on 24 bits", Patched(bmp24, 30, 1), true},
        {"bmp rle stored top-down", Patched(rle8, 22, uint32_t(-kH)), true},
        {"bmp rle run past its row", Patched(rle8, rleAt, 6, 1), false},
        {"bmp rle literal past its row", Patched(Patched(rle8, rleAt + 10, 0, 1), rleAt + 11, 7, 1), false},
        {"bmp rle literal past the data", Truncated(rle8, rle8.size() - 6), false},
        {"bmp rle move out of the image", Patched(rle8, rleAt + 22, 9, 1), false},
        {"bmp rle4 run past its row", Patched(rle4, rleAt + 2, 5, 1), false},
        {"bmp rle command cut in half", Truncated(rle8, rleAt + 1), false},
        {"tga unknown type", Patched(tga24, 2, 4, 1), true},
        {"tga width 0", Patched(tga24, 12, 0, 2), true},
        {"tga height past the largest texture", Patched(tga24, 14, 5000, 2), true},
        {"tga 8-bit true colour", Patched(tga24, 16, 8, 1), true},
        {"tga 15-bit grey", Patched(Patched(tga24, 2, 3, 1), 16, 15, 1), true},
        {"tga mapped without a map", Patched(tga1, 1, 0, 1), true},
        {"tga map past 256 entries", Patched(tga1, 5, 255, 2), true},
        {"tga map entry of 12 bits", Patched(tga1, 7, 12, 1), true},
        {"tga map past the file", Patched(tga1, 5, 200, 2), true},
        {"tga colour map type 2", Patched(tga24, 1, 2, 1), true},
        {"tga pixels short", Truncated(tga24, tga24.size() - 1), true},
        {"tga rle run past the image", Truncated(tga10, 21).Append({0xFF, 1, 2, 3, 4}), false},
        {"tga rle data short", Truncated(tga10, tga10.size() - 1), false},
        {"dds header size", Patched(dxt, 4, 100), true},
        {"dds width 0", Patched(dxt, 16, 0), true},
        {"dds width past 32 bits of pixels", Patched(Patched(dxt, 16, 0xFFFFFFFFu), 12, 0xFFFFFFFFu), true},
        {"dds MIP count past the size", Patched(dxt, 28, 5), true},
        {"dds pixel format size", Patched(dxt, 76, 24), true},
        {"dds unknown code", Patched(dxt, 84, Code("ATI2")), true},
        {"dds unknown masks", Patched(Dds(kDdsArgb, 4), 92, 0xFF), true},
        {"dds palettised", Patched(Dds(kDdsArgb, 4), 80, 0x20), true},
        {"dds cube with five faces", Patched(Patched(dxt, 112, 0x200 | 0x7C00), 12, 8), true},
        {"dds cube not square", Patched(Patched(dxt, 112, 0xFE00), 12, 4), true},
        {"dds volume of depth 0", Patched(dxt, 112, 0x200000), true},
        {"dds levels short", Truncated(dxt, dxt.size() - 1), false},
        {"jpeg garbage", Bytes{{0xFF, 0xD8, 0xFF, 0x00, 0x12, 0x34}}, true},
        {"jpeg cut inside its header", Truncated(Bytes{Jpeg(8, 8, 0, false)}, 40), true},
        {"neither kind", Bytes{{'G', 'I', 'F', '8', '9', 'a'}}, true},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        ImageInfo info;
        // Works both ways: header defects must be refused here, and defects in the coded pixels or
        // the DDS level data must still pass, as they come out only on decoding. The limit of 4096
        // is what makes widths of 4097 and heights of 5000 fail.
        EXPECT_EQ(GetImageInfo(c.file.data.data(), c.file.size(), 4096, &info, &error), !c.headerOnly);
        if (c.headerOnly) {
            EXPECT_FALSE(error.empty());
        }
        // Cleared so that DecodeImage has to supply its own reason and cannot pass on the one left
        // by GetImageInfo.
        error.clear();
        DecodedImage image;
        EXPECT_FALSE(DecodeImage(c.file.data.data(), c.file.size(), 4096, &image, &error));
        EXPECT_FALSE(error.empty());
        // A refused file must leave no levels behind, not even partly decoded ones.
        EXPECT_TRUE(image.levels.empty());
    }
}

// One DXT block's 16 texels as A8R8G8B8, decoded through the converter.
std::vector<uint32_t> DecodeBlock(Format format, const std::vector<uint8_t>& block)
{
    // A 4 x 4 image is a single row of one block, so the source pitch is the block's own size, 8
    // or 16 bytes. The destination rows are 4 texels of 4 bytes.
    std::vector<uint32_t> texels(16);
    PixelView src{block.data(), uint32_t(block.size()), 4, 4, format, nullptr};
    MutablePixelView dst{reinterpret_cast<uint8_t*>(texels.data()), 16, 4, 4, kFormatA8R8G8B8};
    std::string error;
    EXPECT_TRUE(ConvertPixels(src, dst, Filter::kNone, 0, &error)) << error;
    return texels;
}

void ExpectChannel(uint32_t texel, int shift, double exact)
{
    // Decoders may round blends differently, so one step either way is accepted. shift picks the
    // channel: 24 alpha, 16 red, 8 green, 0 blue.
    EXPECT_NEAR(double((texel >> shift) & 255), exact, 1.0) << std::hex << texel << " channel " << shift;
}

TEST(ImageFilesTest, DxtBlocksDecodeEndValuesExactlyAndBlendsWithinOne)
{
    // Colours: end 0 red (0xF800), end 1 blue (0x001F); texel i uses index i & 3.
    const uint32_t indices = 0xE4E4E4E4; // 0, 1, 2, 3 in each row
    // The order of the two colours selects the mode: colour0 greater than colour1 gives four
    // colours, otherwise three and transparent black. The cases below use the same pair in both
    // orders.
    auto dxt1 = [indices](uint32_t colour0, uint32_t colour1) {
        return Bytes{}.U16(colour0).U16(colour1).U32(indices).data;
    };
    {
        SCOPED_TRACE("DXT1, four colours");
        // 0xF800 is greater than 0x001F, so index 2 is two thirds red and one third blue, about
        // 170 and 85, and index 3 the reverse.
        const std::vector<uint32_t> t = DecodeBlock(kFormatDXT1, dxt1(0xF800, 0x001F));
        EXPECT_EQ(t[0], 0xFFFF0000u);
        EXPECT_EQ(t[1], 0xFF0000FFu);
        EXPECT_EQ(t[2] >> 24, 0xFFu);
        ExpectChannel(t[2], 16, 255.0 * 2 / 3);
        ExpectChannel(t[2], 0, 255.0 / 3);
        ExpectChannel(t[3], 16, 255.0 / 3);
        ExpectChannel(t[3], 0, 255.0 * 2 / 3);
    }
    {
        SCOPED_TRACE("DXT1, three colours and transparent black");
        // With the ends swapped, index 2 is the even mix of both, and index 3 is zero in alpha as
        // well as in colour.
        const std::vector<uint32_t> t = DecodeBlock(kFormatDXT1, dxt1(0x001F, 0xF800));
        EXPECT_EQ(t[0], 0xFF0000FFu);
        EXPECT_EQ(t[1], 0xFFFF0000u);
        ExpectChannel(t[2], 16, 127.5);
        ExpectChannel(t[2], 0, 127.5);
        EXPECT_EQ(t[3], 0u);
    }
    {
        SCOPED_TRACE("DXT5, eight alphas and six alphas");
        for (const bool eight : {true, false}) {
            // The order of the two alphas selects the mode here too: 200 before 20 gives six
            // blends between them, 20 before 200 gives four blends plus the fixed values 0 and
            // 255.
            const uint32_t a0 = eight ? 200 : 20, a1 = eight ? 20 : 200;
            // 3-bit alpha indices: texel i gets i & 7 (so 6 and 7 show up in six-alpha mode).
            uint64_t bits = 0;
            // 16 indices of 3 bits make 48 bits, texel 0 lowest, which the loop after next stores
            // as six bytes, low byte first.
            for (int i = 0; i < 16; ++i)
                bits |= uint64_t(i & 7) << (3 * i);
            std::vector<uint8_t> block{uint8_t(a0), uint8_t(a1)};
            for (int k = 0; k < 6; ++k)
                block.push_back(uint8_t(bits >> (8 * k)));
            // Both end colours are white and the indices 0, so the colour must stay 0xFFFFFF
            // whatever the alpha does.
            block.insert(block.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}); // white
            const std::vector<uint32_t> t = DecodeBlock(kFormatDXT5, block);
            EXPECT_EQ(t[0] >> 24, a0);
            EXPECT_EQ(t[1] >> 24, a1);
            // Texels 0 to 7 cover the eight possible indices. For index 2, eight alphas give (6 *
            // 200 + 20) / 7, about 174.3, and six alphas give (4 * 20 + 200) / 5 = 56.
            for (int i = 2; i < 8; ++i) {
                SCOPED_TRACE(i);
                double exact;
                if (eight)
                    exact = (double(8 - i) * a0 + double(i - 1) * a1) / 7;
                else
                    exact = i < 6 ? (double(6 - i) * a0 + double(i - 1) * a1) / 5 : (i == 6 ? 0 : 255);
                ExpectChannel(t[i], 24, exact);
                EXPECT_EQ(t[i] & 0xFFFFFFu, 0xFFFFFFu);
            }
        }
    }
}

TEST(ImageFilesTest, Dxt2AndDxt4ReadAsDxt3AndDxt5WithColourLeftPremultiplied)
{
    // Explicit alpha 0x8 (136) everywhere, colour 0x8410 (132, 130, 132).
    std::vector<uint8_t> dxt3(8, 0x88);
    // Two equal end colours, low byte first, and indices of 0, so each texel has the colour
    // 0x8410.
    dxt3.insert(dxt3.end(), {0x10, 0x84, 0x10, 0x84, 0, 0, 0, 0});
    EXPECT_EQ(DecodeBlock(kFormatDXT2, dxt3), DecodeBlock(kFormatDXT3, dxt3));
    // Widening repeats the high bits: 16 in 5 bits becomes 132 = 0x84, 32 in 6 bits becomes 130 =
    // 0x82, and the alpha 8 in 4 bits becomes 0x88. The colour is not divided by alpha.
    EXPECT_EQ(DecodeBlock(kFormatDXT3, dxt3)[0], 0x88848284u);
    // Both alpha ends are 136 and the indices 0, giving the same flat alpha as the explicit block
    // above.
    std::vector<uint8_t> dxt5{136, 136, 0, 0, 0, 0, 0, 0, 0x10, 0x84, 0x10, 0x84, 0, 0, 0, 0};
    EXPECT_EQ(DecodeBlock(kFormatDXT4, dxt5), DecodeBlock(kFormatDXT5, dxt5));

    // Written as DXT2, a half-transparent white comes back premultiplied: grey.
    std::vector<uint32_t> white(16, 0x80FFFFFFu);
    std::vector<uint8_t> block(16);
    PixelView src{reinterpret_cast<const uint8_t*>(white.data()), 16, 4, 4, kFormatA8R8G8B8, nullptr};
    std::string error;
    ASSERT_TRUE(ConvertPixels(src, {block.data(), 16, 4, 4, kFormatDXT2}, Filter::kNone, 0, &error)) << error;
    // The block is flat, so texel 5 stands for any of them.
    const uint32_t t = DecodeBlock(kFormatDXT2, block)[5];
    // 128 / 17 is about 7.5, and 8 * 17 = 136 is closer to 128 than 7 * 17 = 119.
    EXPECT_EQ(t >> 24, 0x88u); // 4-bit alpha nearest 0x80
    // White times 128 / 255 is 128. The nearest 5-bit levels widen to 123 and 132, so a single end
    // colour would miss the tolerance; a blend such as (2 * 132 + 123) / 3 = 129 meets it.
    ExpectChannel(t, 16, 128);
}

TEST(ImageFilesTest, DdsLevelsAndFacesSitWhereTheLayoutPutsThem)
{
    // An 8 x 8 DXT1 chain of 4 levels: 32, 8, 8 and 8 bytes; a cube repeats it per face.
    for (const bool cube : {false, true}) {
        SCOPED_TRACE(cube ? "cube" : "2D");
        // 0xFE00 is the cube bit together with the bits of all six faces.
        Bytes file = DdsHeader(8, 8, 4, kDdsDxt1, cube ? 0xFE00 : 0);
        const int faces = cube ? 6 : 1;
        const size_t levelBytes[] = {32, 8, 8, 8};
        // Offsets of the first face, counted from the end of the 128-byte header; each further
        // face adds 32 + 8 + 8 + 8 = 56.
        const size_t offsets[] = {128, 160, 168, 176};
        for (int f = 0; f < faces; ++f)
            for (int l = 0; l < 4; ++l) {
                // Checks the test's own arithmetic before each level is written, so a wrong offset
                // table shows up here and not as a decoding failure.
                EXPECT_EQ(file.size(), offsets[l] + size_t(f) * 56);
                // The fill value is different for each face and level: face 2, level 3 holds 36. A
                // level read from the wrong place is therefore recognised.
                file.Fill(levelBytes[l], uint8_t(f * 16 + l + 1));
            }
        std::string error;
        DecodedImage image;
        ASSERT_TRUE(DecodeImage(file.data.data(), file.size(), 0, &image, &error)) << error;
        EXPECT_EQ(image.info.cubeMap, cube);
        EXPECT_EQ(image.info.mipLevels, 4);
        // Levels are stored face by face, with the whole chain of a face together, which is the f
        // * 4 + l used below.
        ASSERT_EQ(image.levels.size(), size_t(faces * 4));
        for (int f = 0; f < faces; ++f)
            for (int l = 0; l < 4; ++l) {
                const PixelView v = image.View(f, l);
                EXPECT_EQ(v.width, 8 >> l > 0 ? 8 >> l : 1);
                // Pitch counts block rows: two blocks of 8 bytes for the 8-wide level, and one
                // whole block for widths 4, 2 and 1.
                EXPECT_EQ(v.pitch, l == 0 ? 16u : 8u);
                EXPECT_EQ(image.levels[size_t(f * 4 + l)].bits, std::vector<uint8_t>(levelBytes[l], uint8_t(f * 16 + l + 1)));
            }
        // Bytes behind the last level are tolerated; only missing ones are an error.
        Bytes extra = file;
        extra.Fill(1, 0);
        EXPECT_TRUE(DecodeImage(extra.data.data(), extra.size(), 0, &image, &error));
    }
    {
        SCOPED_TRACE("R8G8B8 3 x 2, 2 levels: rows are packed");
        Bytes file = DdsHeader(3, 2, 2, kDdsRgb);
        // Level 0 takes 2 rows of 9 bytes, values 0 to 17, and the 1 x 1 level takes the last 3.
        // With rows padded to 4 bytes, level 1 would start elsewhere and not read 18, 19, 20.
        for (int i = 0; i < 18 + 3; ++i)
            file.U8(uint32_t(i));
        std::string error;
        DecodedImage image;
        ASSERT_TRUE(DecodeImage(file.data.data(), file.size(), 0, &image, &error)) << error;
        EXPECT_EQ(image.info.ddsBitCount, 24);
        EXPECT_EQ(image.View(0, 0).pitch, 9u);
        EXPECT_EQ(image.levels[1].bits, (std::vector<uint8_t>{18, 19, 20}));
    }
    {
        SCOPED_TRACE("a 256 x 256 DXT1 of 9 levels is 43832 bytes");
        // The chain is 32768 + 8192 + 2048 + 512 + 128 + 32 and three times 8 for the levels of 4,
        // 2 and 1 pixels, 43704 in all; the header adds 128.
        Bytes file = DdsHeader(256, 256, 9, kDdsDxt1).Fill(43704, 0);
        std::string error;
        DecodedImage image;
        EXPECT_TRUE(DecodeImage(file.data.data(), file.size(), 0, &image, &error)) << error;
        // Only the stated size is one less, which is enough to be refused: the size must cover the
        // last level to the byte.
        EXPECT_FALSE(DecodeImage(file.data.data(), file.size() - 1, 0, &image, &error));
        // The header alone is enough for the information: the device measures the size.
        ImageInfo info;
        EXPECT_TRUE(GetImageInfo(file.data.data(), 128, 0, &info, &error));
        EXPECT_EQ(info.mipLevels, 9);
        EXPECT_EQ(info.format, kFormatDXT1);
    }
    {
        SCOPED_TRACE("DXT2 is measured in 16-byte blocks");
        // 8 x 8 is four blocks, 64 bytes. Measured in 8-byte blocks it would need 32, and the
        // shortened file further down would then be accepted.
        Bytes file = DdsHeader(8, 8, 0, kDdsDxt2).Fill(64, 0);
        std::string error;
        DecodedImage image;
        EXPECT_TRUE(DecodeImage(file.data.data(), file.size(), 0, &image, &error)) << error;
        EXPECT_FALSE(DecodeImage(file.data.data(), file.size() - 1, 0, &image, &error));
    }
    {
        SCOPED_TRACE("a volume gives its header only");
        // Depth halves along with width and height: 4 x 4 x 4 is 64 pixels of 4 bytes, 2 x 2 x 2
        // is 32 bytes, and 1 x 1 x 1 is 4.
        Bytes file = DdsHeader(4, 4, 3, kDdsArgb, 0x200000, 4).Fill(64 * 4 + 16 * 2 + 4, 0);
        std::string error;
        DecodedImage image;
        ASSERT_TRUE(DecodeImage(file.data.data(), file.size(), 0, &image, &error)) << error;
        EXPECT_TRUE(image.info.volume);
        EXPECT_EQ(image.info.depth, 4);
        // Decoding succeeds without handing out pixels, so callers must look at info.volume before
        // they ask for a view. The size is checked all the same, as the shortened file shows.
        EXPECT_TRUE(image.levels.empty());
        EXPECT_FALSE(DecodeImage(file.data.data(), file.size() - 1, 0, &image, &error));
    }
}

// Converts a few pixels of one format (given as raw bytes) to A8R8G8B8.
std::vector<uint32_t> ToArgb(Format format, const std::vector<uint8_t>& raw, int width, const uint32_t* palette = nullptr)
{
    std::vector<uint32_t> out(static_cast<size_t>(width));
    // All the pixels form one row, so the pitch is simply the size of raw. width must match the
    // number of pixels in it.
    PixelView src{raw.data(), uint32_t(raw.size()), width, 1, format, palette};
    MutablePixelView dst{reinterpret_cast<uint8_t*>(out.data()), uint32_t(width) * 4, width, 1, kFormatA8R8G8B8};
    std::string error;
    EXPECT_TRUE(ConvertPixels(src, dst, Filter::kNone, 0, &error)) << error;
    return out;
}
std::vector<uint8_t> FromArgb(Format format, const std::vector<uint32_t>& pixels, uint32_t key = 0)
{
    const int width = int(pixels.size());
    // Needs a format with a fixed number of bytes per pixel; block formats are tested with their
    // own buffers instead.
    std::vector<uint8_t> out(size_t(width) * size_t(FormatBytesPerPixel(format)));
    PixelView src{reinterpret_cast<const uint8_t*>(pixels.data()), uint32_t(width) * 4, width, 1, kFormatA8R8G8B8, nullptr};
    MutablePixelView dst{out.data(), uint32_t(out.size()), width, 1, format};
    std::string error;
    EXPECT_TRUE(ConvertPixels(src, dst, Filter::kNone, key, &error)) << error;
    return out;
}

TEST(ImageFilesTest, PlainFormatsReadAndWriteEveryChannel)
{
    uint32_t palette[256] = {};
    // Only entry 7 is filled, so a lookup with a wrong index gives 0 and fails.
    palette[7] = 0xFF123456;
    struct Case {
        Format format;
        std::vector<uint8_t> raw;
        std::vector<uint32_t> argb;
    };
    // Raw bytes are little-endian words. 0x4321 in A4R4G4B4 widens to 0x44332211, each digit
    // doubled. The X1R5G5B5 words 0xFC00 and 0x83E0 have the unused bit set; the pixel is opaque
    // in any case.
    const std::vector<Case> cases = {
        {kFormatR8G8B8, {0x56, 0x34, 0x12}, {0xFF123456}},
        {kFormatX8R8G8B8, {0x56, 0x34, 0x12, 0xFF}, {0xFF123456}},
        {kFormatA8R8G8B8, {0x56, 0x34, 0x12, 0x78}, {0x78123456}},
        {kFormatR5G6B5, {0x00, 0xF8, 0xE0, 0x07, 0x10, 0x84}, {0xFFFF0000, 0xFF00FF00, 0xFF848284}},
        {kFormatA1R5G5B5, {0x00, 0x7C, 0x1F, 0x80}, {0x00FF0000, 0xFF0000FF}},
        {kFormatX1R5G5B5, {0x00, 0xFC, 0xE0, 0x83}, {0xFFFF0000, 0xFF00FF00}},
        {kFormatA4R4G4B4, {0x21, 0x43, 0xDC, 0xFE}, {0x44332211, 0xFFEEDDCC}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(ToArgb(c.format, c.raw, int(c.argb.size())), c.argb);
        // The way back is compared as A8R8G8B8 and not as raw bytes, so the value written into an
        // unused bit does not matter.
        EXPECT_EQ(ToArgb(c.format, FromArgb(c.format, c.argb), int(c.argb.size())), c.argb);
    }
    EXPECT_EQ(ToArgb(kFormatP8, {7}, 1, palette), std::vector<uint32_t>{0xFF123456});
    // The second byte is the pixel's own alpha and replaces the 0xFF of the palette entry.
    EXPECT_EQ(ToArgb(kFormatA8P8, {7, 0x40}, 1, palette), std::vector<uint32_t>{0x40123456});

    // Every 5-bit level survives 8 bits and back; 8-bit values go to the nearest level.
    for (uint32_t v = 0; v < 32; ++v) {
        // The word is 0x8000 | v: the level sits in blue, and the set top bit must survive the
        // round trip as well.
        const std::vector<uint8_t> raw{uint8_t(v), 0x80};
        EXPECT_EQ(FromArgb(kFormatA1R5G5B5, ToArgb(kFormatA1R5G5B5, raw, 1)), raw);
    }
    // 127 * 31 / 255 is about 15.4 and 127 * 63 / 255 about 31.4, giving the levels 15, 31 and 15
    // and the word 0x7BEF, low byte first.
    EXPECT_EQ(FromArgb(kFormatR5G6B5, {0xFF7F7F7F}), (std::vector<uint8_t>{0xEF, 0x7B}));
}

TEST(ImageFilesTest, ColourKeyTurnsMatchingPixelsTransparentBlack)
{
    // Magenta in a 16-bit source widens to exactly 0xFFFF00FF.
    const std::vector<uint8_t> raw{0x1F, 0xF8, 0x1F, 0xF0};
    std::vector<uint32_t> out(2);
    PixelView src{raw.data(), 4, 2, 1, kFormatR5G6B5, nullptr};
    std::string error;
    ASSERT_TRUE(ConvertPixels(src, {reinterpret_cast<uint8_t*>(out.data()), 8, 2, 1, kFormatA8R8G8B8}, Filter::kNone,
                              0xFFFF00FF, &error));
    EXPECT_EQ(out[0], 0u);
    EXPECT_NE(out[1], 0u);
    // The key is compared with alpha included: 0x00FF00FF has the key's colour but not its alpha,
    // and is kept. The second pixel matches in full and becomes zero.
    EXPECT_EQ(FromArgb(kFormatA8R8G8B8, {0x00FF00FF, 0xFFFF00FF}, 0xFFFF00FF),
              (std::vector<uint8_t>{0xFF, 0x00, 0xFF, 0x00, 0, 0, 0, 0}));
}

// In the enlarging case, the four new centres fall at -0.25, 0.25, 0.75 and 1.25 in source pixels.
// The outer two are held at the border, which gives 0 and 0x40, and the inner two give a quarter
// and three quarters, 0x10 and 0x30.
TEST(ImageFilesTest, ScalingWithAndWithoutTheTriangleFilter)
{
    std::string error;
    // Source and destination are both A8R8G8B8 without padding, so differences come from the
    // scaling alone. in must hold sw * sh pixels.
    auto scale = [&](const std::vector<uint32_t>& in, int sw, int sh, int dw, int dh, Filter filter) {
        std::vector<uint32_t> out(size_t(dw) * size_t(dh));
        PixelView src{reinterpret_cast<const uint8_t*>(in.data()), uint32_t(sw) * 4, sw, sh, kFormatA8R8G8B8, nullptr};
        EXPECT_TRUE(ConvertPixels(src, {reinterpret_cast<uint8_t*>(out.data()), uint32_t(dw) * 4, dw, dh, kFormatA8R8G8B8},
                                  filter, 0, &error));
        return out;
    };
    // Halving is the average of each 2 x 2 square, per channel, alpha too.
    const std::vector<uint32_t> four{0x00000000, 0x04080C10, 0x10203040, 0x20406080, //
                                     0x08101820, 0x0C141C24, 0x00000000, 0x00000000, //
                                     0xFFFFFFFF, 0xFFFFFFFF, 0x01010101, 0x03030303, //
                                     0xFFFFFFFF, 0xFFFFFFFF, 0x05050505, 0x07070707};
    // In the top left square, the alphas 0, 4, 8 and 12 average to 6 and the reds 0, 8, 16 and 20
    // to 11, the start of 0x060B1015. The four squares do not influence each other.
    EXPECT_EQ(scale(four, 4, 4, 2, 2, Filter::kTriangle),
              (std::vector<uint32_t>{0x060B1015, 0x0C182430, 0xFFFFFFFF, 0x04040404}));
    // A single row halves along it only.
    EXPECT_EQ(scale({0x00000000, 0x02020202, 0xFF000000, 0xFF000000}, 4, 1, 2, 1, Filter::kTriangle),
              (std::vector<uint32_t>{0x01010101, 0xFF000000}));
    // Enlarging is bilinear between pixel centres, the border repeated.
    EXPECT_EQ(scale({0x00000000, 0x00000040}, 2, 1, 4, 1, Filter::kTriangle),
              (std::vector<uint32_t>{0x00000000, 0x00000010, 0x00000030, 0x00000040}));
    // Without a filter each pixel takes the one under its centre.
    EXPECT_EQ(scale({1, 2}, 2, 1, 4, 1, Filter::kNone), (std::vector<uint32_t>{1, 1, 2, 2}));
    // The centre of the first new pixel lies at 0.5 * 2 = 1.0, on the border between source pixels
    // 0 and 1. The right-hand one is taken, hence 2, 4, 6 and not 1, 3, 5.
    EXPECT_EQ(scale({1, 2, 3, 4, 5, 6}, 6, 1, 3, 1, Filter::kNone), (std::vector<uint32_t>{2, 4, 6}));
    // A quarter of the size averages everything under each pixel, the centre most.
    const std::vector<uint32_t> q = scale(std::vector<uint32_t>(64, 0x80808080), 8, 8, 2, 2, Filter::kTriangle);
    // A flat picture must stay flat: weights that did not add up to one, at the borders too, would
    // shift the value away from 0x80.
    EXPECT_EQ(q, std::vector<uint32_t>(4, 0x80808080));
}

TEST(ImageFilesTest, BlockDestinationsCompressAndReadBackOnTheCallingThreadAlone)
{
    // Compression starts no worker threads: they would spin on the processor the game's
    // main thread is pinned to, taking it from the load.
    const size_t threadsBefore = plat::ListProcessThreads().size();
    // 6 x 6 (partial blocks) of four flat quarters: flat blocks compress exactly.
    for (const Format format : {kFormatDXT1, kFormatDXT3, kFormatDXT5}) {
        SCOPED_TRACE(format);
        std::vector<uint32_t> pixels(36);
        // The colours change at x = 4 and y = 4, exactly on the block borders, so no block mixes
        // two of them. Only the first block is fully covered; the other three reach past the 6 x 6
        // picture.
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x)
                pixels[size_t(y * 6 + x)] = y < 4 ? (x < 4 ? 0xFFFF0000 : 0xFF00FF00) : (x < 4 ? 0xFF0000FF : 0xFFFFFFFF);
        // 6 pixels need two blocks per row, of 8 bytes for DXT1 and 16 for the others. Pitch
        // counts one row of blocks, so the buffer of two rows is pitch * 2.
        const uint32_t pitch = 2 * (format == kFormatDXT1 ? 8 : 16);
        std::vector<uint8_t> blocks(pitch * 2);
        PixelView src{reinterpret_cast<const uint8_t*>(pixels.data()), 24, 6, 6, kFormatA8R8G8B8, nullptr};
        std::string error;
        ASSERT_TRUE(ConvertPixels(src, {blocks.data(), pitch, 6, 6, format}, Filter::kNone, 0, &error)) << error;
        std::vector<uint32_t> back(36);
        ASSERT_TRUE(ConvertPixels({blocks.data(), pitch, 6, 6, format, nullptr},
                                  {reinterpret_cast<uint8_t*>(back.data()), 24, 6, 6, kFormatA8R8G8B8}, Filter::kNone, 0,
                                  &error));
        EXPECT_EQ(back, pixels);
    }
    // Compared after the loop, so threads that a compressor started and kept running for any of
    // the three formats are noticed.
    EXPECT_EQ(plat::ListProcessThreads().size(), threadsBefore);
}

TEST(ImageFilesTest, ConversionsItCannotMakeAreRefusedAndLeaveTheDestination)
{
    // 0xAB is the mark for an untouched destination. The cases share this buffer, so a write by
    // one of them would also fail those after it.
    std::vector<uint8_t> src(64, 1), dst(64, 0xAB);
    struct Case {
        const char* name;
        PixelView from;
        MutablePixelView to;
    };
    // Each case breaks one condition. A pitch of 8 is exactly 2 pixels of 4 bytes, so 7 is one
    // byte short; a DXT1 row 8 pixels wide has two blocks and needs 16, so 8 is half of it.
    const std::vector<Case> cases = {
        {"to P8", {src.data(), 8, 2, 2, kFormatA8R8G8B8, nullptr}, {dst.data(), 8, 2, 2, kFormatP8}},
        {"to a depth format", {src.data(), 8, 2, 2, kFormatA8R8G8B8, nullptr}, {dst.data(), 8, 2, 2, kFormatD16}},
        {"from unknown", {src.data(), 8, 2, 2, kFormatUnknown, nullptr}, {dst.data(), 8, 2, 2, kFormatA8R8G8B8}},
        {"P8 without a palette", {src.data(), 8, 2, 2, kFormatP8, nullptr}, {dst.data(), 8, 2, 2, kFormatA8R8G8B8}},
        {"no source bits", {nullptr, 8, 2, 2, kFormatA8R8G8B8, nullptr}, {dst.data(), 8, 2, 2, kFormatA8R8G8B8}},
        {"empty destination", {src.data(), 8, 2, 2, kFormatA8R8G8B8, nullptr}, {dst.data(), 8, 0, 2, kFormatA8R8G8B8}},
        {"source pitch short", {src.data(), 7, 2, 2, kFormatA8R8G8B8, nullptr}, {dst.data(), 8, 2, 2, kFormatA8R8G8B8}},
        {"block pitch short", {src.data(), 8, 8, 4, kFormatDXT1, nullptr}, {dst.data(), 32, 8, 1, kFormatA8R8G8B8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(ConvertPixels(c.from, c.to, Filter::kTriangle, 0, &error));
        EXPECT_FALSE(error.empty());
        // The check has to happen before the first pixel is written, since the whole buffer must
        // still hold the mark.
        EXPECT_EQ(dst, std::vector<uint8_t>(64, 0xAB));
    }
}

TEST(ImageFilesTest, WrittenFilesReadBack)
{
    std::string error;
    {
        SCOPED_TRACE("BMP: 24 bits, bottom-up, rows padded to 4");
        const std::vector<uint32_t> ref = RefPixels();
        PixelView src{reinterpret_cast<const uint8_t*>(ref.data()), kW * 4, kW, kH, kFormatA8R8G8B8, nullptr};
        std::vector<uint8_t> file;
        ASSERT_TRUE(EncodeBmp24(src, &file, &error)) << error;
        // 54 bytes of headers and three rows of 15 bytes, each padded to 16: 102 in all.
        ASSERT_EQ(file.size(), 54u + 16 * kH);
        // Byte for byte, so header fields that do not affect decoding, such as the resolution,
        // must agree with BmpHeaders too.
        EXPECT_EQ(file, Bmp(24).data);
        DecodedImage image;
        ASSERT_TRUE(DecodeImage(file.data(), file.size(), 0, &image, &error)) << error;
        EXPECT_EQ(image.info.format, kFormatR8G8B8);
        EXPECT_EQ(AsArgb(image), ref);
    }
    {
        SCOPED_TRACE("DDS: a cube of A8R8G8B8 with its chain");
        std::vector<std::vector<uint32_t>> storage;
        std::vector<PixelView> levels;
        // Faces outside, levels inside: the order EncodeDds is given here, and the one in which
        // DecodeImage finds them again. Edges are 4, 2 and 1.
        for (int f = 0; f < 6; ++f)
            for (int l = 0; l < 3; ++l) {
                const int edge = 4 >> l;
                // Rows twice as long as the level: the padding must not reach the file.
                storage.emplace_back(size_t(edge * edge) * 2, 0xDEADBEEFu);
                // Writes only the left half of each double-length row. The value holds the face in
                // the second byte and the level in the first, with 0xA0 as alpha, so face 5, level
                // 2 is 0xA0000502.
                for (int y = 0; y < edge; ++y)
                    std::fill_n(storage.back().begin() + y * edge * 2, edge, 0xA0000000u | uint32_t(f << 8 | l));
            }
        // i is face * 3 + level, so i % 3 gives the level. The pitch of edge * 8 is twice the
        // visible row, which tells the writer where the padding lies.
        for (int i = 0; i < 18; ++i) {
            const int edge = 4 >> (i % 3);
            levels.push_back({reinterpret_cast<const uint8_t*>(storage[size_t(i)].data()), uint32_t(edge) * 8, edge, edge,
                              kFormatA8R8G8B8, nullptr});
        }
        std::vector<uint8_t> file;
        ASSERT_TRUE(EncodeDds(levels, 3, true, &file, &error)) << error;
        // Each face takes 16, 4 and 1 pixels of 4 bytes. Any padding that got through would double
        // these numbers.
        EXPECT_EQ(file.size(), 128u + 6 * (64 + 16 + 4));
        DecodedImage image;
        ASSERT_TRUE(DecodeImage(file.data(), file.size(), 0, &image, &error)) << error;
        EXPECT_TRUE(image.info.cubeMap);
        EXPECT_EQ(image.info.mipLevels, 3);
        EXPECT_EQ(image.info.format, kFormatA8R8G8B8);
        EXPECT_EQ(AsArgb(image, 5, 2), std::vector<uint32_t>{0xA0000502u});
        EXPECT_EQ(AsArgb(image, 3, 1), std::vector<uint32_t>(4, 0xA0000301u));
    }
    {
        SCOPED_TRACE("DDS: DXT5 without a chain, R5G6B5");
        // 8 x 8 in DXT5 is four blocks of 16 bytes, in two rows with a pitch of 32.
        std::vector<uint8_t> blocks(16 * 4, 0x5A);
        std::vector<uint8_t> file;
        ASSERT_TRUE(EncodeDds({{blocks.data(), 32, 8, 8, kFormatDXT5, nullptr}}, 1, false, &file, &error)) << error;
        DecodedImage image;
        ASSERT_TRUE(DecodeImage(file.data(), file.size(), 0, &image, &error)) << error;
        EXPECT_EQ(image.info.format, kFormatDXT5);
        // Compressed blocks must be copied as they are, not decoded and compressed again, so the
        // bytes are compared and not the colours.
        EXPECT_EQ(image.levels[0].bits, blocks);
        const std::vector<uint8_t> words{1, 2, 3, 4};
        ASSERT_TRUE(EncodeDds({{words.data(), 4, 2, 1, kFormatR5G6B5, nullptr}}, 1, false, &file, &error)) << error;
        ASSERT_TRUE(DecodeImage(file.data(), file.size(), 0, &image, &error)) << error;
        EXPECT_EQ(image.info.format, kFormatR5G6B5);
        EXPECT_EQ(image.levels[0].bits, words);
    }
    {
        SCOPED_TRACE("what DDS cannot hold");
        std::vector<uint8_t> bits(64);
        std::vector<uint8_t> file;
        EXPECT_FALSE(EncodeDds({{bits.data(), 4, 4, 4, kFormatP8, nullptr}}, 1, false, &file, &error));
        // Two levels are announced, but only one view is passed.
        EXPECT_FALSE(EncodeDds({{bits.data(), 16, 4, 4, kFormatA8R8G8B8, nullptr}}, 2, false, &file, &error));
        // 4 x 2 is a valid flat picture with a correct pitch. It is refused only as a cube face,
        // which has to be square, although all six faces are there.
        const PixelView flat{bits.data(), 16, 4, 2, kFormatA8R8G8B8, nullptr};
        EXPECT_FALSE(EncodeDds(std::vector<PixelView>(6, flat), 1, true, &file, &error));
    }
}

} // namespace
