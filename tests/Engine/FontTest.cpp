// Fonts on the display device over the graphics layer's null back end, so that sheet
// images are really decoded and their pixels read: the sheet reader on a sheet the test
// writes (and on sheets that would overrun the glyph table), texture and surface mode,
// measuring, the drop shadow and the vertices of a drawn text, and the engine's shared
// font list.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "Engine/EngineTestSupport.h"
#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFont.h"
#include "Engine/cubeTexture.h"
#include "support/FontSheet.h"
#include "support/RecordingDevice.h"

using namespace tarn;
using testing_support::FontSheetLayout;
using testing_support::FontSheetTga;
using testing_support::RecordingDisplayDevice;

namespace {

constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

std::string ErrorText() { return cubeErrorTrack::GetText(); }

// The test sheet: 160 x 60, cells of 10; "A" is 7 pixels wide, "B" has its marker first,
// "C" has none.
FontSheetLayout TestLayout()
{
    FontSheetLayout layout;
    layout.glyphWidth = [](int i) {
        switch (i + 32) {
        case 'A': return 7;
        case 'B': return 0;
        case 'C': return 9;
        default: return 5;
        }
    };
    return layout;
}

class FontTest : public engine_testing::NullGraphicsTest {
protected:
    void SetUp() override
    {
        NullGraphicsTest::SetUp();
        device_ = RecordingDisplayDevice::StartEngine();
        ASSERT_NE(device_, nullptr);
        ASSERT_EQ(cubeEngine::SetVideoMode(0, kScreenWidth, kScreenHeight, 8, kModeWindowed, 0, 0), 0);
        sheet_ = WriteFile("Fonts/Test_10px.tga", FontSheetTga(TestLayout()));
    }

    cubeFont* Create(uint32_t flags, const std::string& path)
    {
        cubeFont* font = nullptr;
        EXPECT_EQ(cubeEngine::CreateFont(path.c_str(), flags, &font), 0) << ErrorText();
        return font;
    }
    cubeFont* Create(uint32_t flags) { return Create(flags, sheet_); }

    // The adapter's largest texture.
    void SetLargestTexture(int side)
    {
        cubeAdapterInfo* adapter = device_->GetAdapter(device_->GetCurrentAdapterIndex());
        ASSERT_NE(adapter, nullptr);
        adapter->maxTextureWidth = adapter->maxTextureHeight = side;
    }

    // The test sheet with every pixel of the ink in a colour of its own, so that a glyph
    // stretched or composed from the wrong source pixels shows; written under the name given.
    std::string WritePatternSheet(const char* path) const
    {
        FontSheetLayout layout = TestLayout();
        std::vector<uint32_t> pixels = testing_support::FontSheetPixels(layout);
        for (size_t i = 0; i < pixels.size(); ++i)
            if (pixels[i] == FontSheetLayout::kInk)
                pixels[i] = 0xFF404040u | uint32_t(i % 97) << 16 | uint32_t(i / 160 % 60) << 8 | uint32_t(i * 7 % 128);
        return WriteFile(path, testing_support::TgaFile32(layout.width, layout.height, pixels));
    }

    // The vertices of the last text drawn in texture mode.
    const std::vector<cubeScreenVertex>& LastVertices() const { return device_->userVertices.back(); }

    RecordingDisplayDevice* device_ = nullptr;
    std::string sheet_;
};

// ---- The sheet reader ----

TEST_F(FontTest, TheSheetGivesCellsGlyphsAndWidthsUpToTheEndMarker)
{
    cubeFont* font = Create(kFontTextureMode);
    ASSERT_NE(font, nullptr);
    EXPECT_STREQ(font->name, "TEST_10PX");
    EXPECT_EQ(font->cellWidth, 10);
    EXPECT_EQ(font->cellHeight, 10);
    EXPECT_EQ(font->columns, 16);
    EXPECT_EQ(font->rows, 6);
    EXPECT_EQ(font->glyphEnd, 128);
    EXPECT_EQ(font->gridColour, FontSheetLayout::kGrid);
    EXPECT_EQ(font->endMarkerColour, FontSheetLayout::kEndMarker);

    const cubeGlyph& a = font->GetGlyph('A');
    EXPECT_EQ(a.x, 11);
    EXPECT_EQ(a.y, 21);
    EXPECT_EQ(a.width, 7);
    EXPECT_EQ(a.height, 9);
    // Texture coordinates over the 256 x 64 texture, to the cell's far corner.
    EXPECT_FLOAT_EQ(a.u0, 11.0f / 256.0f);
    EXPECT_FLOAT_EQ(a.v0, 21.0f / 64.0f);
    EXPECT_FLOAT_EQ(a.u1, 20.0f / 256.0f);
    EXPECT_FLOAT_EQ(a.v1, 30.0f / 64.0f);
    EXPECT_EQ(font->GetGlyph('B').width, 0); // the top row starts with the marker
    EXPECT_EQ(font->GetGlyph('C').width, 9); // no marker: cell width - 1
    EXPECT_EQ(font->GetGlyph(' ').x, 1);
    EXPECT_EQ(font->GetGlyph(' ').y, 1);
}

TEST_F(FontTest, TextureModeCopiesTheSheetIntoATextureNamedAfterTheFont)
{
    cubeFont* font = Create(kFontTextureMode);
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(font->InTextureMode());
    ASSERT_NE(font->texture, nullptr);
    EXPECT_EQ(font->image, font->texture);
    EXPECT_STREQ(font->texture->GetName(), "TEST_10PXTEX");
    EXPECT_EQ(font->texture->width, 256);
    EXPECT_EQ(font->texture->height, 64);
    // The grid and marker pixels were keyed out: the texture's grid corner has no alpha,
    // while a glyph's ink came across.
    auto* pixels = static_cast<uint8_t*>(font->texture->Lock(kSurfaceSystemTexture, 0, 0));
    ASSERT_NE(pixels, nullptr);
    const int pitch = font->texture->lockPitch;
    auto pixel = [&](int x, int y) {
        uint32_t value = 0;
        std::memcpy(&value, pixels + y * pitch + x * 4, 4);
        return value;
    };
    EXPECT_EQ(pixel(0, 0) >> 24, 0u);
    EXPECT_EQ(pixel(10, 25) >> 24, 0u);
    EXPECT_EQ(pixel(11, 21), FontSheetLayout::kInk);
    font->texture->Unlock(kSurfaceSystemTexture, 0, 0);
}

TEST_F(FontTest, ADeviceWithSmallTexturesFallsBackToSurfaceMode)
{
    SetLargestTexture(256);
    cubeFont* font = Create(kFontTextureMode);
    ASSERT_NE(font, nullptr);
    EXPECT_FALSE(font->InTextureMode());
    EXPECT_EQ(font->texture, nullptr);
    ASSERT_NE(font->image, nullptr);
    EXPECT_EQ(font->image->width, 160);
    // Surface mode copies its glyphs keyed by the sheet's transparent colour, flag 0x10
    // or not: without the key every glyph would stand on a black box.
    EXPECT_EQ(font->transparentColour, 0xFF000000u);
    // Texture coordinates are over the image's own size.
    EXPECT_FLOAT_EQ(font->GetGlyph('A').u0, 11.0f / 160.0f);
}

// Sheets with no grid, cells too large for the glyph records, or more cells than bytes.
TEST_F(FontTest, SheetsThatWouldOverrunTheGlyphRecordsAreRefusedOrCut)
{
    struct Case {
        const char* what;
        FontSheetLayout layout;
        int result;
        int glyphEnd;
    };
    FontSheetLayout noGrid;
    noGrid.gridLines = false;
    FontSheetLayout hugeCells;
    hugeCells.width = hugeCells.height = 600;
    hugeCells.cell = 300;
    FontSheetLayout manyCells; // 20 x 20 cells: 400 glyphs
    manyCells.width = manyCells.height = 200;
    FontSheetLayout tinyCells;
    tinyCells.width = tinyCells.height = 40;
    tinyCells.cell = 1;
    const Case cases[] = {
        {"no grid", noGrid, -1, 0},
        {"300-pixel cells", hugeCells, -1, 0},
        {"400 cells", manyCells, 0, 256},
        {"1-pixel cells", tinyCells, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = WriteFile(std::string("Fonts/") + c.what + ".tga", FontSheetTga(c.layout));
        cubeFont* font = nullptr;
        EXPECT_EQ(cubeEngine::CreateFont(path.c_str(), kFontTextureMode, &font), c.result);
        if (c.result != 0) {
            EXPECT_EQ(font, nullptr);
            continue;
        }
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->glyphEnd, c.glyphEnd);
        // The last glyph read is byte 255, in cell 223.
        EXPECT_EQ(font->GetGlyph(255).x, (223 % 20) * 10 + 1);
        EXPECT_EQ(font->GetGlyph(255).y, (223 / 20) * 10 + 1);
        cubeEngine::ReleaseFont(font);
    }
    EXPECT_EQ(cubeEngine::GetFontList().GetCount(), 0);
}

TEST_F(FontTest, ImagesTooSmallForMarkersAndMissingFilesFail)
{
    const std::string small = WriteFile("Fonts/Small.tga", testing_support::TgaFile32(2, 1, {0xFF000000u, 0xFF000000u}));
    cubeFont* font = nullptr;
    EXPECT_EQ(cubeEngine::CreateFont(small.c_str(), 0, &font), -1);
    EXPECT_EQ(cubeEngine::CreateFont(PathOf("Fonts/Missing.tga").c_str(), 0, &font), -1);
    EXPECT_EQ(font, nullptr);
    EXPECT_EQ(cubeEngine::GetFontList().GetCount(), 0);
}

TEST_F(FontTest, AWindowsFontNameFailsAsWindowsWouldRefuseIt)
{
    cubeFont* font = nullptr;
    EXPECT_EQ(cubeEngine::CreateFont("FTFRAMERATE", kFontTextureMode, &font), -1);
    EXPECT_EQ(ErrorText(), "Win32 error creating font FTFRAMERATE");
    EXPECT_EQ(font, nullptr);
    EXPECT_EQ(cubeEngine::GetFontList().GetCount(), 0);
}

// ---- Settings and measuring ----

TEST_F(FontTest, AlphaTestLevelsGiveTheirReferences)
{
    cubeFont* font = Create(kFontTextureMode);
    ASSERT_NE(font, nullptr);
    const int references[] = {191, 127, 63, 0, 8};
    for (int level = 0; level < 5; ++level) {
        font->SetAlphaTest(0x10003, level);
        EXPECT_EQ(font->alphaReference, uint32_t(references[level])) << level;
        EXPECT_EQ(font->alphaTestMode, 0x10003u);
    }
    font->SetAlphaTest(0x10002, 5);
    EXPECT_EQ(font->alphaReference, 8u); // other levels keep it
}

TEST_F(FontTest, MeasuringSkipsBytesWithoutGlyphs)
{
    cubeFont* font = Create(kFontTextureMode);
    ASSERT_NE(font, nullptr);
    font->scaleX = 2.0f;
    font->scaleY = 1.5f;
    float width = 0.0f, height = 0.0f;
    font->MeasureText("AC", &width, &height, 0);
    EXPECT_FLOAT_EQ(width, (7 + 9) * 2.0f);
    EXPECT_FLOAT_EQ(height, 8 * 1.5f);
    font->MeasureText("AC", &width, &height, kMeasureUnscaledHeight);
    EXPECT_FLOAT_EQ(height, 8.0f);
    // Bytes below 32 and at or past the glyph end (128) add nothing.
    font->MeasureText("\x01" "A\x80\xFF" "C\x1F", &width, nullptr, 0);
    EXPECT_FLOAT_EQ(width, (7 + 9) * 2.0f);
}

TEST_F(FontTest, ScaledTextWidthShrinksOnlyATextThatDoesNotFit)
{
    cubeFont* font = Create(kFontTextureMode);
    ASSERT_NE(font, nullptr);
    float size = 1.0f;
    EXPECT_FLOAT_EQ(font->GetScaledTextWidth("AC", &size, 100.0f), 1.0f); // 16 pixels fit
    size = 2.0f;
    EXPECT_FLOAT_EQ(font->GetScaledTextWidth("AC", &size, 16.0f), 1.0f);  // 32 into 16
    EXPECT_FLOAT_EQ(size, 1.0f);
    EXPECT_FLOAT_EQ(font->scaleX, 1.0f); // the font's own scale is kept
}

// ---- Drawing ----

TEST_F(FontTest, AFreshFontDrawsNothingUntilItsColourHasAlpha)
{
    cubeFont* font = Create(kFontTextureMode);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->colour, 0x00FFFFFFu);
    EXPECT_EQ(font->blendFlags & kFontBlendAlpha, 0u);
    EXPECT_EQ(font->DrawText("A", 10.0f, 10.0f, nullptr), 0);
    EXPECT_EQ(device_->CountOf("DrawUserPrimitives"), 0);
    EXPECT_EQ(font->DrawText("", 10.0f, 10.0f, nullptr), -2);

    font->SetColor(0x80000000u);
    EXPECT_EQ(font->blendFlags, kFontBlendAlpha);
    EXPECT_EQ(font->DrawText("A", 10.0f, 10.0f, nullptr), 0);
    EXPECT_EQ(device_->CountOf("DrawUserPrimitives"), 1);
    font->SetColor(0x00123456u);
    EXPECT_EQ(font->blendFlags & kFontBlendAlpha, 0u);
}

TEST_F(FontTest, EachGlyphIsSixVerticesAndTheTextIsOneDeviceCall)
{
    cubeFont* font = Create(kFontTextureMode);
    ASSERT_NE(font, nullptr);
    font->SetColor(0xFF000000u); // black: no shadow
    font->scaleX = 2.0f;
    device_->ClearCalls();
    // The control byte and the byte past the glyph end draw nothing.
    ASSERT_EQ(font->DrawText("A\x01\x90" "C", 100.0f, 50.0f, nullptr), 0);
    const std::vector<testing_support::DeviceCall> calls = device_->CallsOf("DrawUserPrimitives");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].ints, (std::vector<int64_t>{kFontBlendAlpha, font->renderFlags, 63, 4, 28}));
    EXPECT_EQ(calls[0].pointers[2], font->texture);

    const std::vector<cubeScreenVertex>& v = LastVertices();
    ASSERT_EQ(v.size(), 12u);
    const cubeGlyph& a = font->GetGlyph('A');
    const float x0 = 99.5f, y0 = 49.5f, w = 9 * 2.0f, h = 9.0f;
    const float expected[6][4] = {{x0, y0, a.u0, a.v0},         {x0, y0 + h, a.u0, a.v1},
                                  {x0 + w, y0 + h, a.u1, a.v1}, {x0 + w, y0 + h, a.u1, a.v1},
                                  {x0 + w, y0, a.u1, a.v0},     {x0, y0, a.u0, a.v0}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(v[i].x, expected[i][0]);
        EXPECT_FLOAT_EQ(v[i].y, expected[i][1]);
        EXPECT_FLOAT_EQ(v[i].z, 0.0f);
        EXPECT_FLOAT_EQ(v[i].rhw, 1.0f);
        EXPECT_EQ(v[i].colour, 0xFF000000u);
        EXPECT_FLOAT_EQ(v[i].u, expected[i][2]);
        EXPECT_FLOAT_EQ(v[i].v, expected[i][3]);
    }
    // "C" starts where "A"'s advance (its glyph width x scale) ends.
    EXPECT_FLOAT_EQ(v[6].x, x0 + 7 * 2.0f);
}

TEST_F(FontTest, ColouredTextGetsOneShadowPassFirstUnlessTurnedOff)
{
    const float offset = 1.0f * 0.000028f * 10 * kScreenHeight;
    struct Case {
        uint32_t flags;
        uint32_t colour;
        bool shadow;
    };
    const Case cases[] = {
        {kFontTextureMode, 0xC0000000u, false},
        {kFontTextureMode, 0xC0FF8000u, true},
        {kFontTextureMode | kFontNoShadow, 0xC0FF8000u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << " " << c.colour);
        cubeFont* font = nullptr;
        ASSERT_EQ(cubeEngine::CreateFont(sheet_.c_str(), c.flags, &font, nullptr, true), 0);
        font->SetColor(c.colour);
        ASSERT_EQ(font->DrawText("AA", 20.0f, 30.0f, nullptr), 0);
        const std::vector<cubeScreenVertex>& v = LastVertices();
        ASSERT_EQ(v.size(), c.shadow ? 24u : 12u);
        if (c.shadow) {
            for (int i = 0; i < 12; ++i)
                EXPECT_EQ(v[i].colour, 0xC0000000u) << i;
            EXPECT_FLOAT_EQ(v[0].x, 20.0f + offset - 0.5f);
            EXPECT_FLOAT_EQ(v[0].y, 30.0f + offset - 0.5f);
        }
        const cubeScreenVertex& text = v[c.shadow ? 12 : 0];
        EXPECT_EQ(text.colour, c.colour);
        EXPECT_FLOAT_EQ(text.x, 19.5f);
        EXPECT_FLOAT_EQ(text.y, 29.5f);
        cubeEngine::ReleaseFont(font);
    }
}

TEST_F(FontTest, ALongTextGrowsTheSharedVertexArray)
{
    cubeFont* font = Create(kFontTextureMode);
    ASSERT_NE(font, nullptr);
    font->SetColor(0xFFFFFFFFu);
    const std::string text(300, 'A'); // 3600 vertices with the shadow
    ASSERT_EQ(font->DrawText(text.c_str(), 0.0f, 0.0f, nullptr), 0);
    EXPECT_EQ(cubeFontVertices::Capacity(), 4096);
    EXPECT_EQ(LastVertices().size(), 3600u);
}

// A texture-mode text drawn again with all its vertices follow from unchanged takes the
// vertices it left; any change among them lays it out anew. Every call hands the device
// the vertices a font that keeps nothing hands it.
TEST_F(FontTest, TextureModeTextDrawnAgainTakesTheVerticesItLeft)
{
    cubeFont* font = nullptr;
    cubeFont* fresh = nullptr;
    ASSERT_EQ(cubeEngine::CreateFont(sheet_.c_str(), kFontTextureMode, &font, nullptr, true), 0);
    ASSERT_EQ(cubeEngine::CreateFont(sheet_.c_str(), kFontTextureMode, &fresh, nullptr, true), 0);
    ASSERT_NE(font, fresh);
    fresh->keepTexts = false;
    struct Step {
        const char* text;
        float x, y, scaleX, scaleY;
        uint32_t colour;
        bool laidOut;
    };
    const Step steps[] = {
        {"AC", 20.0f, 30.0f, 1.0f, 1.0f, 0xFFFF8000u, true},  // met first
        {"AC", 20.0f, 30.0f, 1.0f, 1.0f, 0xFFFF8000u, false}, // again
        {"CA", 20.0f, 30.0f, 1.0f, 1.0f, 0xFFFF8000u, true},  // other bytes
        {"AC", 21.0f, 30.0f, 1.0f, 1.0f, 0xFFFF8000u, true},  // moved across
        {"AC", 20.0f, 31.0f, 1.0f, 1.0f, 0xFFFF8000u, true},  // moved down
        {"AC", 20.0f, 30.0f, 2.0f, 1.0f, 0xFFFF8000u, true},  // wider
        {"AC", 20.0f, 30.0f, 1.0f, 1.5f, 0xFFFF8000u, true},  // taller, the shadow further off
        {"AC", 20.0f, 30.0f, 1.0f, 1.0f, 0x80FF8000u, true},  // another colour, the shadow's too
        {"AC", 20.0f, 30.0f, 1.0f, 1.0f, 0xFF000000u, true},  // black: no shadow pass
        {"AC", 20.0f, 30.0f, 1.0f, 1.0f, 0xFFFF8000u, false}, // the first, kept all along
        {"A\x01" "C", 20.0f, 30.0f, 1.0f, 1.0f, 0xFFFF8000u, true},
        {"A\x01" "C", 20.0f, 30.0f, 1.0f, 1.0f, 0xFFFF8000u, false},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE(i);
        for (cubeFont* drawing : {font, fresh}) {
            drawing->scaleX = step.scaleX;
            drawing->scaleY = step.scaleY;
            drawing->SetColor(step.colour);
        }
        const int laidOut = font->laidOutTexts;
        device_->userVertices.clear();
        ASSERT_EQ(fresh->DrawText(step.text, step.x, step.y, nullptr), 0);
        ASSERT_EQ(font->DrawText(step.text, step.x, step.y, nullptr), 0);
        EXPECT_EQ(font->laidOutTexts - laidOut, step.laidOut ? 1 : 0);
        ASSERT_EQ(device_->userVertices.size(), 2u);
        const std::vector<cubeScreenVertex>& expected = device_->userVertices[0];
        const std::vector<cubeScreenVertex>& drawn = device_->userVertices[1];
        ASSERT_EQ(drawn.size(), expected.size());
        EXPECT_EQ(std::memcmp(drawn.data(), expected.data(), drawn.size() * sizeof(cubeScreenVertex)), 0);
    }
    EXPECT_EQ(fresh->laidOutTexts, int(std::size(steps)));
    cubeEngine::ReleaseFont(font);
    cubeEngine::ReleaseFont(fresh);
}

TEST_F(FontTest, SurfaceModeCopiesEachGlyphWithTheKey)
{
    SetLargestTexture(256);
    cubeFont* font = Create(kFontKeepTransparent);
    ASSERT_NE(font, nullptr);
    ASSERT_FALSE(font->InTextureMode());
    EXPECT_EQ(font->transparentColour, 0xFF000000u);
    font->SetColor(0xFFFFFFFFu);
    cubeSurface* screen = device_->GetScreenTarget();
    ASSERT_NE(screen, nullptr);
    device_->ClearCalls();
    ASSERT_EQ(font->DrawText("AC", 40.7f, 12.2f, screen), 0);
    const std::vector<testing_support::DeviceCall> copies = device_->CallsOf("CopyRect");
    ASSERT_EQ(copies.size(), 2u);
    // x, y, source x, source y, width, height, key.
    EXPECT_EQ(copies[0].ints[0], 40);
    EXPECT_EQ(copies[0].ints[1], 12);
    EXPECT_EQ(copies[0].ints[2], 11);
    EXPECT_EQ(copies[0].ints[3], 21);
    EXPECT_EQ(copies[0].ints[4], 9);
    EXPECT_EQ(copies[0].ints[5], 9);
    EXPECT_EQ(uint32_t(copies[0].ints[6]), 0xFF000000u);
    EXPECT_EQ(copies[1].ints[0], 47);
    EXPECT_EQ(device_->CountOf("DrawUserPrimitives"), 0);
}

// A surface-mode font drawn at a scale other than 1 (the menus at 1280 x 1024) advances
// by the scaled width, and each glyph is stretched to match: a 1:1 copy would leave the
// letters small and spaced apart. The copy's source stays inside the glyph's own cell, or
// the sheet's next character would show as a sliver after each one.
TEST_F(FontTest, SurfaceModeGlyphsAreStretchedToTheirAdvance)
{
    SetLargestTexture(256);
    struct Case {
        uint32_t flags;
        float scale;
        int width, height;             // of the copy of "A" on the screen (cells of 10, "A" 7 wide)
        int sourceWidth, sourceHeight; // taken from the sheet; 0 for a 1:1 copy
        int advance;                   // to the copy of "C"
    };
    const Case cases[] = {
        {kFontKeepTransparent, 1.0f, 9, 9, 0, 0, 7},
        {kFontKeepTransparent, 1.25f, 11, 11, 9, 9, 8},
        {kFontKeepTransparent, 2.0f, 18, 18, 9, 9, 14},
        {kFontKeepTransparent, 0.5f, 4, 4, 9, 9, 3},
        {kFontKeepTransparent | kFontProportional, 1.0f, 7, 9, 0, 0, 7},
        {kFontKeepTransparent | kFontProportional, 1.25f, 8, 11, 7, 9, 8},
        {kFontKeepTransparent | kFontProportional, 0.5f, 3, 4, 7, 9, 3},
    };
    cubeFont* font = Create(kFontKeepTransparent);
    ASSERT_NE(font, nullptr);
    ASSERT_FALSE(font->InTextureMode());
    font->SetColor(0xFFFFFFFFu);
    cubeSurface* screen = device_->GetScreenTarget();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << ", scale " << c.scale);
        font->flags = (font->flags & ~kFontProportional) | (c.flags & kFontProportional);
        font->scaleX = font->scaleY = c.scale;
        device_->ClearCalls();
        ASSERT_EQ(font->DrawText("AC", 40.0f, 12.0f, screen), 0);
        const std::vector<testing_support::DeviceCall> copies = device_->CallsOf("CopyRect");
        ASSERT_EQ(copies.size(), 2u);
        // x, y, source x, source y, width, height, key, source width, source height.
        EXPECT_EQ(copies[0].ints[2], 11);
        EXPECT_EQ(copies[0].ints[4], c.width);
        EXPECT_EQ(copies[0].ints[5], c.height);
        EXPECT_EQ(copies[0].ints[7], c.sourceWidth);
        EXPECT_EQ(copies[0].ints[8], c.sourceHeight);
        EXPECT_EQ(copies[1].ints[0] - copies[0].ints[0], c.advance);
    }
}

// The screen's pixels (0xRRGGBB) after the text is drawn on a cleared screen.
std::vector<uint32_t> DrawnPixels(cubeDirectX* device, cubeFont* font, const char* text, float x, float y)
{
    cubeSurface* screen = device->GetScreenTarget();
    screen->FillRect(0, 0, screen->width, screen->height, 0xFF203040u);
    EXPECT_EQ(font->DrawText(text, x, y, screen), 0);
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    EXPECT_EQ(device->GetAPIDevice()->ReadBackBuffer(&pixels, &width, &height), plat::gfx::kOk);
    return pixels;
}

// A text drawn at a scale copies its glyphs 1:1 from copies stretched once another text
// had drawn them at that size, and leaves the same pixels the scaled copies from the sheet
// leave: those a font fresh from the sheet draws.
TEST_F(FontTest, SurfaceModeGlyphsOfAnEarlierTextAreCopiedStretchedToTheSamePixels)
{
    SetLargestTexture(256);
    const std::string path = WritePatternSheet("Fonts/Pattern_10px.tga");
    const std::string freshPath = WritePatternSheet("Fonts/Fresh_10px.tga");
    cubeFont* font = Create(kFontKeepTransparent, path);
    ASSERT_NE(font, nullptr);
    ASSERT_FALSE(font->InTextureMode());
    font->SetColor(0xFFFFFFFFu);

    // Each case's three characters come to sizes no earlier case drew them at.
    const struct Case {
        bool proportional;
        float scaleX, scaleY;
    } cases[] = {
        {false, 1.25f, 1.25f}, {false, 2.0f, 1.5f}, {false, 0.7f, 0.7f}, {false, 1.2f, 1.28f}, // narrowed
        {true, 1.4f, 1.4f},    {true, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "proportional " << c.proportional << ", scale " << c.scaleX);
        const auto setUp = [&c](cubeFont* f) {
            f->flags = (f->flags & ~kFontProportional) | (c.proportional ? kFontProportional : 0u);
            f->scaleX = c.scaleX;
            f->scaleY = c.scaleY;
        };
        setUp(font);
        const int stretched = font->stretchedGlyphs;
        DrawnPixels(device_, font, "DACA", 200.6f, 40.3f);
        EXPECT_EQ(font->stretchedGlyphs, stretched) << "a scale met once stretches nothing";
        for (const char* text : {"ACAD", "CADA"}) {
            SCOPED_TRACE(text);
            cubeFont* fresh = Create(kFontKeepTransparent, freshPath);
            ASSERT_NE(fresh, nullptr);
            fresh->SetColor(0xFFFFFFFFu);
            setUp(fresh);
            const std::vector<uint32_t> fromSheet = DrawnPixels(device_, fresh, text, 40.6f, 12.3f);
            cubeEngine::ReleaseFont(fresh);

            device_->ClearCalls();
            const std::vector<uint32_t> stretchedAhead = DrawnPixels(device_, font, text, 40.6f, 12.3f);
            EXPECT_TRUE(stretchedAhead == fromSheet);
            EXPECT_EQ(font->stretchedGlyphs, stretched + 3);
            const std::vector<testing_support::DeviceCall> copies = device_->CallsOf("CopyRect");
            ASSERT_EQ(copies.size(), 4u);
            for (const testing_support::DeviceCall& copy : copies) {
                EXPECT_EQ(copy.ints[7], 0) << "a 1:1 copy";
                EXPECT_EQ(copy.ints[8], 0);
            }
        }
    }
    EXPECT_EQ(font->composedTexts, 0) << "no text was drawn twice";
}

// A text drawn again as it was (a page of the menus, frame after frame) is composed once
// from its glyphs and then copied whole, in one keyed copy of the rectangle around its ink,
// leaving the pixels its glyphs' copies from the sheet left. Its height on the screen does
// not matter; a byte without a glyph and glyphs of no width are passed over as the glyphs'
// copies pass them, and a text without ink ("B" has none in cells of fixed width) copies
// nothing.
TEST_F(FontTest, SurfaceModeTextDrawnAgainIsCopiedWholeToTheSamePixels)
{
    SetLargestTexture(256);
    const std::string path = WritePatternSheet("Fonts/Pattern_10px.tga");
    cubeFont* font = Create(kFontKeepTransparent, path);
    ASSERT_NE(font, nullptr);
    ASSERT_FALSE(font->InTextureMode());
    font->SetColor(0xFFFFFFFFu);

    const struct Case {
        bool proportional;
        float scaleX, scaleY;
        const char* text;
        int glyphCopies; // on the first drawing
    } cases[] = {
        {false, 1.0f, 1.0f, "ACAD", 4}, {false, 1.25f, 1.25f, "AC AD", 5}, {false, 1.2f, 1.28f, "ADCA", 4},
        {false, 1.0f, 1.0f, "BB", 2},   {true, 1.0f, 1.0f, "ABCAD", 4},    {true, 1.4f, 1.4f, "A\x01" "CDA", 4},
        {true, 0.5f, 0.5f, "DACDA", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "proportional " << c.proportional << ", scale " << c.scaleX << ", "
                                        << c.text);
        font->flags = (font->flags & ~kFontProportional) | (c.proportional ? kFontProportional : 0u);
        font->scaleX = c.scaleX;
        font->scaleY = c.scaleY;
        const int composed = font->composedTexts;
        device_->ClearCalls();
        const std::vector<uint32_t> fromGlyphs = DrawnPixels(device_, font, c.text, 40.6f, 12.3f);
        EXPECT_EQ(device_->CountOf("CopyRect"), c.glyphCopies);
        EXPECT_EQ(font->composedTexts, composed) << "a text drawn once keeps nothing";
        // The rectangle of the screen the glyphs' ink changed.
        int inkLeft = kScreenWidth, inkTop = kScreenHeight, inkRight = 0, inkBottom = 0;
        for (size_t i = 0; i < fromGlyphs.size(); ++i)
            if (fromGlyphs[i] != 0x203040u) {
                const int x = int(i % kScreenWidth), y = int(i / kScreenWidth);
                inkLeft = std::min(inkLeft, x);
                inkRight = std::max(inkRight, x + 1);
                inkTop = std::min(inkTop, y);
                inkBottom = std::max(inkBottom, y + 1);
            }
        const bool inked = inkRight > inkLeft;
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(testing::Message() << "round " << round);
            device_->ClearCalls();
            EXPECT_TRUE(DrawnPixels(device_, font, c.text, 40.6f, 12.3f) == fromGlyphs);
            EXPECT_EQ(font->composedTexts, composed + 1) << "composed once";
            const std::vector<testing_support::DeviceCall> copies = device_->CallsOf("CopyRect");
            ASSERT_EQ(copies.size(), inked ? 1u : 0u);
            if (copies.empty())
                continue;
            // x, y, source x, source y, width, height.
            EXPECT_EQ(copies[0].ints[0], inkLeft);
            EXPECT_EQ(copies[0].ints[1], inkTop);
            EXPECT_EQ(copies[0].ints[4], inkRight - inkLeft);
            EXPECT_EQ(copies[0].ints[5], inkBottom - inkTop);
            EXPECT_EQ(copies[0].ints[7], 0) << "a 1:1 copy";
        }
        // Lower down the screen: the same text, copied from the same composition.
        device_->ClearCalls();
        DrawnPixels(device_, font, c.text, 40.6f, 300.0f);
        const std::vector<testing_support::DeviceCall> lower = device_->CallsOf("CopyRect");
        ASSERT_EQ(lower.size(), inked ? 1u : 0u);
        if (!lower.empty())
            EXPECT_EQ(lower[0].ints[1], inkTop - 12 + 300);
        EXPECT_EQ(font->composedTexts, composed + 1);
    }
}

// Texts drawn once only (a clock's passing values) are forgotten before the texts drawn
// again, which stay composed: many of them pass without the page's text being composed
// anew.
TEST_F(FontTest, TextsDrawnOnceAreForgottenBeforeTheKeptOnes)
{
    SetLargestTexture(256);
    cubeFont* font = Create(kFontKeepTransparent);
    ASSERT_NE(font, nullptr);
    font->SetColor(0xFFFFFFFFu);
    cubeSurface* screen = device_->GetScreenTarget();
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(font->DrawText("ACAD", 40.0f, 12.0f, screen), 0);
    ASSERT_EQ(font->composedTexts, 1);
    for (int clock = 0; clock < 10000; ++clock) {
        ASSERT_EQ(font->DrawText(std::to_string(clock).c_str(), 100.0f, 12.0f, screen), 0);
        device_->ClearCalls();
        ASSERT_EQ(font->DrawText("ACAD", 40.0f, 12.0f, screen), 0);
        ASSERT_EQ(device_->CountOf("CopyRect"), 1) << "after clock " << clock;
    }
    EXPECT_EQ(font->composedTexts, 1);
}

// Glyphs the device would not copy with its keyed copy from system memory as they stand
// (cut at the screen's edge, or from a sheet held in video memory) are stretched by the
// copy itself on every draw, as they always were, and their texts are not kept whole.
TEST_F(FontTest, GlyphsCopiedAnotherWayAreNotStretchedAhead)
{
    SetLargestTexture(256);
    const struct Case {
        uint32_t flags;
        float x;
    } cases[] = {
        {kFontKeepTransparent, -3.0f},
        {kFontKeepTransparent, float(kScreenWidth) - 5.0f},
        {kFontKeepTransparent | kFontSheetLoadFlags, 40.0f},
    };
    cubeSurface* screen = device_->GetScreenTarget();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << ", x " << c.x);
        cubeFont* font = Create(c.flags);
        ASSERT_NE(font, nullptr);
        ASSERT_FALSE(font->InTextureMode());
        font->SetColor(0xFFFFFFFFu);
        font->scaleX = font->scaleY = 1.25f;
        for (int round = 0; round < 3; ++round) {
            device_->ClearCalls();
            ASSERT_EQ(font->DrawText("A", c.x, 12.0f, screen), 0);
            const std::vector<testing_support::DeviceCall> copies = device_->CallsOf("CopyRect");
            ASSERT_EQ(copies.size(), 1u);
            EXPECT_EQ(copies[0].ints[7], 9) << "stretched from the sheet";
        }
        EXPECT_EQ(font->stretchedGlyphs, 0);
        EXPECT_EQ(font->composedTexts, 0);
        cubeEngine::ReleaseFont(font);
    }
}

TEST_F(FontTest, ATargetThatCannotBeDrawnOnIsRefused)
{
    cubeFont* font = Create(kFontTextureMode);
    ASSERT_NE(font, nullptr);
    font->SetColor(0xFFFFFFFFu);
    cubeSurface* canvas = nullptr;
    ASSERT_EQ(cubeEngine::CreateSurface(&canvas, 64, 64, 8), 0);
    canvas->flags = (canvas->flags & ~kSurfaceKindBits) | kSurfaceSystemSurface;
    EXPECT_EQ(font->DrawText("A", 0.0f, 0.0f, canvas), -1);
}

// ---- The font list ----

TEST_F(FontTest, FontsAreSharedByNameAndFreedWithTheirLastRelease)
{
    cubeFont* first = Create(kFontTextureMode);
    cubeFont* again = Create(kFontTextureMode, PathOf("Elsewhere/test_10PX.TGA"));
    EXPECT_EQ(again, first); // same name, not even loaded again
    EXPECT_EQ(first->referenceCount, 2);
    cubeFont* forced = nullptr;
    ASSERT_EQ(cubeEngine::CreateFont(sheet_.c_str(), kFontTextureMode, &forced, nullptr, true), 0);
    EXPECT_NE(forced, first);
    cubeFont* renamed = nullptr;
    ASSERT_EQ(cubeEngine::CreateFont(sheet_.c_str(), kFontTextureMode, &renamed, "Menu"), 0);
    EXPECT_STREQ(renamed->name, "MENU");
    EXPECT_EQ(cubeEngine::FindFont("menu"), renamed);
    EXPECT_EQ(cubeEngine::GetFontList().GetCount(), 3);

    cubeEngine::ReleaseFont(first);
    EXPECT_EQ(cubeEngine::GetFontList().GetCount(), 3);
    cubeEngine::ReleaseFont(first);
    EXPECT_EQ(cubeEngine::GetFontList().GetCount(), 2);
    EXPECT_EQ(cubeEngine::FindFont("Test_10px"), forced);
    cubeEngine::ReleaseFont(nullptr);
    cubeEngine::ReleaseFont(forced);
    cubeEngine::ReleaseFont(renamed);
    EXPECT_EQ(cubeEngine::GetFontList().GetCount(), 0);
    EXPECT_EQ(cubeTexture::FindByName("TEST_10PXTEX", 1), nullptr);
}

TEST_F(FontTest, LookUpsByNameReportUnknownNames)
{
    EXPECT_EQ(cubeEngine::FindFont(nullptr), nullptr);
    EXPECT_EQ(ErrorText(), "Invalid font name");
    EXPECT_EQ(cubeEngine::DrawTextByName("Nowhere", "text", 0.0f, 0.0f, nullptr), 0);
    EXPECT_EQ(ErrorText(), "Invalid font name Nowhere");

    cubeFont* font = Create(kFontTextureMode);
    ASSERT_NE(font, nullptr);
    font->SetColor(0xFF000000u);
    device_->ClearCalls();
    EXPECT_EQ(cubeEngine::DrawTextByName("test_10px", "A", 0.0f, 0.0f, nullptr), 0);
    EXPECT_EQ(device_->CountOf("DrawUserPrimitives"), 1);

    cubeEngine::SetFontBlend("TEST_10PX", 0, 0, 0x80, 0x10003, 1);
    EXPECT_EQ(font->blendFlags, 0u);
    EXPECT_EQ(font->renderFlags, 0x80u);
    EXPECT_EQ(font->alphaTestMode, 0x10003u);
    EXPECT_EQ(font->alphaReference, 127u);
}

TEST_F(FontTest, AFontStillHeldWhenTheEngineStopsIsFreedWithIt)
{
    cubeFont* font = Create(kFontTextureMode);
    ASSERT_NE(font, nullptr);
    cubeFontVertices::Reserve(1);
    ASSERT_EQ(cubeEngine::Destroy(cubeEngine::GetInstance()), 0);
    EXPECT_EQ(cubeEngine::GetFontList().GetCount(), 0);
    // The holder's late release finds nothing to free.
    cubeEngine::ReleaseFont(font);
}

TEST_F(FontTest, ATextureFontKeepsItsGlyphsThroughALostDevice)
{
    cubeFont* font = Create(kFontTextureMode);
    ASSERT_NE(font, nullptr);
    font->SetColor(0xFFFFFFFFu);
    font->flags |= cubeFont::kBufferReady;
    cubeTexture* texture = font->texture;
    plat::gfx::ForceDeviceLoss(1, plat::gfx::kOk);
    EXPECT_EQ(device_->Present(), 0);
    EXPECT_EQ(device_->Present(), -2);
    EXPECT_EQ(font->flags & cubeFont::kBufferReady, 0u);

    // The same texture, its pixels kept in system memory, draws again.
    ASSERT_EQ(font->texture, texture);
    auto* pixels = static_cast<uint8_t*>(texture->Lock(kSurfaceSystemTexture, 0, 0));
    ASSERT_NE(pixels, nullptr);
    uint32_t ink = 0;
    std::memcpy(&ink, pixels + 21 * texture->lockPitch + 11 * 4, 4);
    texture->Unlock(kSurfaceSystemTexture, 0, 0);
    EXPECT_EQ(ink, FontSheetLayout::kInk);
    device_->ClearCalls();
    EXPECT_EQ(font->DrawText("A", 0.0f, 0.0f, nullptr), 0);
    EXPECT_EQ(device_->CountOf("DrawUserPrimitives"), 1);
}

} // namespace
