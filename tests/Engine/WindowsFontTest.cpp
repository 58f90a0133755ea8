// Windows fonts on the display device over the null graphics back end, rasterised from the
// test machine's "DejaVu Sans" (Debian's fonts-dejavu-core, which the build installs):
// texture sides, cells and glyph records, the alpha references of the creation flags, the
// white-on-black pixels, faces that are not there, and ".ttf" files of the content drawn
// as glyph sheets.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "Engine/EngineTestSupport.h"
#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFont.h"
#include "Engine/cubeTexture.h"
#include "Platform/Fonts/Fonts.h"
#include "support/RecordingDevice.h"

using namespace tarn;
using testing_support::RecordingDisplayDevice;

namespace {

// The same family name goes to the face lookup and to font creation, so the sizes a test measures
// itself and the font it checks come from one face.
constexpr const char* kFace = "DejaVu Sans";
// The fixed path is for the test that needs the raw bytes of the file; the other tests reach the
// face through its family name.
constexpr const char* kFaceFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Each test gets a started engine with a recording device and a 1024 x 768 windowed mode. Setup
// runs from the base class to the face check, the device and then the mode, and a failed assertion
// on the way keeps the test body from running.
class WindowsFontTest : public engine_testing::NullGraphicsTest {
protected:
    void SetUp() override
    {
        NullGraphicsTest::SetUp();
        // The font tests need the face: without it they fail, never skip.
        ASSERT_FALSE(plat::fonts::FindFace(kFace).empty()) << "install fonts-dejavu-core";
        device_ = RecordingDisplayDevice::StartEngine();
        ASSERT_NE(device_, nullptr);
        ASSERT_EQ(cubeEngine::SetVideoMode(0, 1024, 768, 8, kModeWindowed, 0, 0), 0);
    }

    // Returns a value, so it has to use EXPECT: the ASSERT macros work only in functions returning
    // void. A failed creation is therefore reported here but does not stop the test, and callers
    // assert that the pointer is not null before using it.
    cubeFont* Create(int size, uint32_t flags, uint32_t colour = 0xFFFFFFFFu, uint32_t background = 0)
    {
        cubeFont* font = nullptr;
        EXPECT_EQ(cubeEngine::CreateFontEx(kFace, size, 0, colour, background, flags, &font, nullptr, true), 0)
            << cubeErrorTrack::GetText();
        return font;
    }

    // Set by StartEngine; the fixture itself never deletes it.
    RecordingDisplayDevice* device_ = nullptr;
};

TEST_F(WindowsFontTest, TheTextureSideFollowsThePointSize)
{
    // The sizes sit in pairs on both sides of each step: 56 still fits 1024 while 57 takes 2048,
    // and likewise 28 and 29, then 20 and 21. Size 8 shows that the side stays at 256 for small
    // text.
    const struct {
        int size;
        int side;
    } cases[] = {{57, 2048}, {56, 1024}, {29, 1024}, {28, 512}, {21, 512}, {20, 256}, {8, 256}};
    for (const auto& c : cases) {
        EXPECT_EQ(cubeFont::RasterSide(c.size), c.side) << c.size;
        cubeFont* font = Create(c.size, 0);
        ASSERT_NE(font, nullptr);
        ASSERT_NE(font->texture, nullptr);
        EXPECT_EQ(font->texture->width, c.side) << c.size;
        EXPECT_EQ(font->texture->height, c.side) << c.size;
        EXPECT_TRUE(font->InTextureMode());
        cubeEngine::ReleaseFont(font);
    }
}

TEST_F(WindowsFontTest, TheCellIsTheLargestExtentAndGlyphsMapTheirRectangles)
{
    const int size = 30;
    cubeFont* font = Create(size, 0);
    ASSERT_NE(font, nullptr);
    // Opens the face a second time at the pixel height the font uses, so the expected cell is
    // measured independently of the font's own records.
    auto face = plat::fonts::Face::OpenFile(plat::fonts::FindFace(kFace), cubeFont::PixelHeight(size), 0, false);
    ASSERT_NE(face, nullptr);
    int widest = 1, tallest = 1;
    for (int c = 32; c <= 126; ++c) {
        plat::fonts::GlyphMetrics metrics;
        face->GetMetrics(static_cast<uint8_t>(c), &metrics);
        // Only the low byte of the width counts, so 0x105 would count as 5; the height is taken
        // whole.
        widest = std::max(widest, metrics.extentWidth & 0xFF);
        tallest = std::max(tallest, metrics.extentHeight);
    }
    EXPECT_EQ(font->cellWidth, widest);
    EXPECT_EQ(font->cellHeight, tallest);
    EXPECT_EQ(font->cellHeight, 31);
    // One past the last character, 126.
    EXPECT_EQ(font->glyphEnd, 127);
    const float side = 1024.0f;
    // Integer division: a cell that would cross the right edge is not counted.
    EXPECT_EQ(font->columns, 1024 / widest);
    for (int c = 32; c <= 126; ++c) {
        const cubeGlyph& g = font->GetGlyph(c);
        EXPECT_FLOAT_EQ(g.u0, g.x / side) << c;
        EXPECT_FLOAT_EQ(g.v0, g.y / side) << c;
        EXPECT_FLOAT_EQ(g.u1, (g.x + g.width) / side) << c;
        EXPECT_FLOAT_EQ(g.v1, (g.y + g.height) / side) << c;
        // Every glyph takes the full cell height, whatever its shape; only widths vary.
        EXPECT_EQ(g.height, 31) << c;
    }
    // Glyphs follow one another along a row.
    EXPECT_LT(font->GetGlyph('A').x, font->GetGlyph('B').x);
    EXPECT_GT(font->GetGlyph('W').width, font->GetGlyph('i').width);
    float width = 0.0f;
    font->MeasureText("Hello", &width, nullptr, 0);
    EXPECT_GT(width, 0.0f);
}

TEST_F(WindowsFontTest, AlphaReferencesComeFromTheFirstFlagSet)
{
    // The first two rows set two flags at once, and the higher reference wins: 191 over 127, then
    // 127 over 63. Without a flag the reference is 1.
    const struct {
        uint32_t flags;
        uint32_t reference;
    } cases[] = {{kFontAlphaRef191 | kFontAlphaRef127, 191}, {kFontAlphaRef127 | kFontAlphaRef63, 127},
                 {kFontAlphaRef63, 63}, {0, 1}};
    for (const auto& c : cases) {
        cubeFont* font = Create(12, c.flags);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->alphaReference, c.reference) << std::hex << c.flags;
        cubeEngine::ReleaseFont(font);
    }
}

TEST_F(WindowsFontTest, WhiteOnBlackGivesWhiteGlyphsOnTransparentBlack)
{
    // Red text on a blue background: the grey of a mixed pixel weighs its channels.
    cubeFont* font = Create(20, kFontWhiteOnBlack, 0xFFFF0000u, 0xFF0000FFu);
    ASSERT_NE(font, nullptr);
    auto* bits = static_cast<uint8_t*>(font->texture->Lock(kSurfaceSystemTexture, 0, 0));
    ASSERT_NE(bits, nullptr);
    // Read while the texture is locked. Rows are stepped by this pitch, since a row in memory may
    // be longer than width x 4 bytes.
    const int pitch = font->texture->lockPitch;
    int solid = 0, mixed = 0, clear = 0;
    for (int y = 0; y < font->texture->height; ++y) {
        for (int x = 0; x < font->texture->width; ++x) {
            uint32_t pixel = 0;
            std::memcpy(&pixel, bits + y * pitch + x * 4, 4);
            if (pixel == 0) {
                ++clear;
            } else if (pixel == 0xFFFFFFFFu) {
                ++solid;
            } else {
                ++mixed;
                const uint32_t alpha = pixel >> 24;
                // All four channels carry the same value, so an alpha of 0x40 must give
                // 0x40404040.
                EXPECT_EQ(pixel, (alpha << 24) | (alpha << 16) | (alpha << 8) | alpha);
                // Between the background's grey (0.11 x 255 = 28) and the text's (76).
                EXPECT_GE(alpha, 28u);
                // Pure red weighs about 0.30 x 255 = 76. Full white was counted as solid above, so
                // this bound holds for mixed pixels alone.
                EXPECT_LE(alpha, 76u);
            }
        }
    }
    font->texture->Unlock(kSurfaceSystemTexture, 0, 0);
    EXPECT_GT(solid, 0);
    EXPECT_GT(mixed, 0);
    // Most of the sheet is empty, so a background turned opaque would fail here.
    EXPECT_GT(clear, solid);
}

TEST_F(WindowsFontTest, OnlyAFaceOfExactlyThatFamilyMakesAFont)
{
    cubeFont* font = nullptr;
    EXPECT_EQ(cubeEngine::CreateFontEx("DejaVu Sanz", 20, 0, 0xFFFFFFFFu, 0, 0, &font), -1);
    EXPECT_EQ(std::string(cubeErrorTrack::GetText()), "Win32 error creating font DEJAVU SANZ");
    // A failed creation must leave the caller's pointer null and add nothing to the font list.
    EXPECT_EQ(font, nullptr);
    EXPECT_EQ(cubeEngine::GetFontList().GetCount(), 0);
    // The family name ignores case.
    EXPECT_EQ(cubeEngine::CreateFontEx("dejavu sans", 20, 0, 0xFFFFFFFFu, 0, 0, &font), 0);
}

TEST_F(WindowsFontTest, ATrueTypeFileDrawnAsAGlyphSheetMeasuresAndDraws)
{
    std::ifstream in(kFaceFile, std::ios::binary);
    ASSERT_TRUE(in) << kFaceFile;
    // The extra parentheses round the first iterator keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The copy's file name matters: Menu gives the font name MENU and the texture name MENUTEX
    // checked below.
    const std::string path = WriteFile("Fonts/Menu.ttf", bytes);
    cubeFont* font = nullptr;
    ASSERT_EQ(cubeEngine::CreateFont(path.c_str(), 0x42008, &font), 0) << cubeErrorTrack::GetText();
    ASSERT_NE(font, nullptr);
    EXPECT_STREQ(font->name, "MENU");
    EXPECT_TRUE(font->InTextureMode());
    ASSERT_NE(font->texture, nullptr);
    EXPECT_STREQ(font->texture->GetName(), "MENUTEX");
    // The sheet's 16 x 14 cells, read back by the sheet reader.
    EXPECT_EQ(font->columns, 16);
    EXPECT_EQ(font->rows, 14);
    // 16 x 14 is 224 cells, which ends at 256 when the first cell is character 32.
    EXPECT_EQ(font->glyphEnd, 256);
    EXPECT_GT(font->GetGlyph('W').width, font->GetGlyph('i').width);
    // Counting from 32, '@' (64) falls in column 0 and 'A' (65) in column 1 of the same row, hence
    // exactly one cell apart.
    EXPECT_EQ(font->GetGlyph('A').x, font->GetGlyph('@').x + font->cellWidth);
    float width = 0.0f;
    font->MeasureText("Hello", &width, nullptr, 0);
    EXPECT_GT(width, 0.0f);
    font->SetColor(0xFFFFFFFFu);
    // Cleared after the font is made and coloured, so the count below covers the drawing alone.
    device_->ClearCalls();
    EXPECT_EQ(font->DrawText("Hello", 0.0f, 0.0f, nullptr), 0);
    // The five letters go out in one batch, not one call per glyph.
    EXPECT_EQ(device_->CountOf("DrawUserPrimitives"), 1);
}

} // namespace
