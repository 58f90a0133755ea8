// The texture writers against the DDS and TGA layouts: header fields at their offsets,
// level sizes as the reader measures them, and pixel order.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "assetwriter/ImageWriter.h"
#include "assetwriter/WriteError.h"
#include "Platform/Graphics/ImageFiles.h"

namespace {

using assetwriter::DdsBytes;
using assetwriter::DdsFormat;
using assetwriter::RgbaImage;

uint32_t WordAt(const std::string& bytes, size_t offset)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<uint8_t>(bytes[offset + static_cast<size_t>(i)]);
    return value;
}

RgbaImage Filled(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    RgbaImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = image.At(x, y);
            p[0] = r, p[1] = g, p[2] = b, p[3] = a;
        }
    return image;
}

TEST(DdsWriter, HeaderAndChainSizesFollowTheLayout)
{
    struct Case {
        DdsFormat format;
        const char* fourCC; // null for uncompressed
        uint32_t bitCount;
        size_t chainBytes; // 16 x 8 image, full chain of 5 levels
    };
    // DXT1: 8 + 2 + 1 + 1 + 1 blocks of 8 bytes; DXT3/5: of 16; 32-bit: 4 bytes a pixel.
    const Case cases[] = {
        {DdsFormat::Dxt1, "DXT1", 0, 13 * 8},  {DdsFormat::Dxt2, "DXT2", 0, 13 * 16},
        {DdsFormat::Dxt3, "DXT3", 0, 13 * 16}, {DdsFormat::Dxt4, "DXT4", 0, 13 * 16},
        {DdsFormat::Dxt5, "DXT5", 0, 13 * 16}, {DdsFormat::A8R8G8B8, nullptr, 32, (128 + 32 + 8 + 2 + 1) * 4},
        {DdsFormat::R5G6B5, nullptr, 16, (128 + 32 + 8 + 2 + 1) * 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fourCC ? c.fourCC : std::to_string(c.bitCount));
        const std::string dds = DdsBytes(Filled(16, 8, 10, 20, 30, 255), c.format);
        ASSERT_EQ(dds.size(), 128 + c.chainBytes);
        EXPECT_EQ(dds.substr(0, 4), "DDS ");
        EXPECT_EQ(WordAt(dds, 4), 124u);
        EXPECT_EQ(WordAt(dds, 12), 8u);  // height
        EXPECT_EQ(WordAt(dds, 16), 16u); // width
        EXPECT_EQ(WordAt(dds, 28), 5u);  // MIP count
        EXPECT_NE(WordAt(dds, 8) & 0x20000, 0u);
        EXPECT_EQ(WordAt(dds, 76), 32u);
        EXPECT_EQ(WordAt(dds, 108), 0x1000u | 0x8 | 0x400000);
        if (c.fourCC) {
            EXPECT_EQ(WordAt(dds, 80), 0x4u);
            EXPECT_EQ(dds.substr(84, 4), c.fourCC);
        } else {
            EXPECT_EQ(WordAt(dds, 80) & 0x40, 0x40u);
            EXPECT_EQ(WordAt(dds, 88), c.bitCount);
        }
    }
}

TEST(DdsWriter, UncompressedPixelsAreBlueGreenRedAlphaAndLevelsAverage)
{
    RgbaImage image = Filled(2, 2, 0, 0, 0, 255);
    image.At(0, 0)[0] = 200; // one red pixel: the 1 x 1 level holds a quarter of it
    const std::string dds = DdsBytes(image, DdsFormat::A8R8G8B8);
    ASSERT_EQ(dds.size(), 128u + 4 * 4 + 4);
    EXPECT_EQ(WordAt(dds, 128), 0xFFC80000u);     // A8R8G8B8 little-endian: B, G, R, A
    EXPECT_EQ(WordAt(dds, 128 + 16), 0xFF320000u); // 200 / 4
    const std::string one = DdsBytes(image, DdsFormat::A8R8G8B8, 1);
    EXPECT_EQ(one.size(), 128u + 16);
    EXPECT_EQ(WordAt(one, 8) & 0x20000, 0u);
}

TEST(DdsWriter, SolidDxt1BlockHoldsItsColour)
{
    const std::string dds = DdsBytes(Filled(4, 4, 255, 0, 0, 255), DdsFormat::Dxt1, 1);
    ASSERT_EQ(dds.size(), 128u + 8);
    // Both end colours of a pure red block are red in 5:6:5, or the indices pick red.
    const uint16_t c0 = static_cast<uint16_t>(WordAt(dds, 128) & 0xFFFF);
    const uint32_t indices = WordAt(dds, 132);
    EXPECT_TRUE(c0 == 0xF800 || indices != 0) << std::hex << c0;
    EXPECT_EQ(c0 & 0x07FF, 0);
}

TEST(DdsWriter, RefusesImagesWhoseLevelsDoNotAddUp)
{
    // 12 pixels wide: its 6-pixel level takes two blocks a row, where the reader counts one.
    EXPECT_THROW(DdsBytes(Filled(12, 12, 0, 0, 0, 0), DdsFormat::Dxt5), assetwriter::WriteError);
    EXPECT_THROW(DdsBytes(Filled(8, 8, 0, 0, 0, 0), DdsFormat::Dxt1, 5), assetwriter::WriteError);
    EXPECT_THROW(DdsBytes(RgbaImage(), DdsFormat::Dxt1), assetwriter::WriteError);
    // Uncompressed levels add up at any size.
    EXPECT_NO_THROW(DdsBytes(Filled(12, 6, 0, 0, 0, 0), DdsFormat::A8R8G8B8));
}

TEST(TgaWriter, HeaderAndBottomRowFirst)
{
    RgbaImage image = Filled(3, 2, 1, 2, 3, 4);
    image.At(0, 0)[0] = 99; // top-left
    const std::string tga = assetwriter::TgaBytes(image);
    ASSERT_EQ(tga.size(), 18u + 3 * 2 * 4);
    const unsigned char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 32, 8};
    EXPECT_EQ(std::memcmp(tga.data(), header, 18), 0);
    EXPECT_EQ(WordAt(tga, 18), 0x04010203u);          // bottom-left: B, G, R, A
    EXPECT_EQ(WordAt(tga, 18 + 3 * 4), 0x04630203u);  // top-left follows the bottom row
}

// The run-length form decodes, through the program's own reader, to the pixels of the
// plain form: runs, literals, a run of 128 and more, a row ending in a literal, a
// single-pixel row.
TEST(TgaWriter, RunLengthFormReadsBackAsThePlainForm)
{
    const auto decode = [](const std::string& file) {
        plat::gfx::DecodedImage image;
        std::string error;
        EXPECT_TRUE(plat::gfx::DecodeImage(reinterpret_cast<const uint8_t*>(file.data()), file.size(), 0, &image, &error))
            << error;
        return image;
    };
    for (const auto& [width, height] : {std::pair{300, 3}, std::pair{1, 1}, std::pair{5, 2}}) {
        RgbaImage image = Filled(width, height, 10, 20, 30, 255);
        for (int x = 0; x < width; x += 7)
            image.At(x, 0)[0] = static_cast<uint8_t>(x);
        image.At(width - 1, height - 1)[3] = 7;
        const std::string plain = assetwriter::TgaBytes(image), coded = assetwriter::TgaRleBytes(image);
        EXPECT_EQ(coded[2], 10);
        const plat::gfx::DecodedImage a = decode(plain), b = decode(coded);
        ASSERT_EQ(a.levels.size(), 1u);
        ASSERT_EQ(b.levels.size(), 1u);
        EXPECT_EQ(b.info.format, a.info.format);
        EXPECT_EQ(b.levels[0].bits, a.levels[0].bits) << width << "x" << height;
    }
    // A flat picture shrinks to a few bytes a row.
    EXPECT_LT(assetwriter::TgaRleBytes(Filled(256, 128, 1, 2, 3, 4)).size(), 18u + 128u * 15u);
}

} // namespace
