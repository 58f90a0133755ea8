// The default content's font sheets read by the engine's sheet reader, in texture and in
// surface mode: every file the overlay fonts and the tooltips ask for loads, measures its
// text at the height its name gives, and keeps each character's ink within the width the
// reader finds for it, so that no character is cut or runs into the next.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/EngineTestSupport.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFont.h"
#include "Platform/Graphics/ImageFiles.h"

namespace {

namespace fs = std::filesystem;
namespace gfx = plat::gfx;
using tarn::cubeEngine;
using tarn::cubeFont;

struct Sheet {
    const char* file;
    int pixels;
};
// The files the program names, with the text height each name gives.
const Sheet kSheets[] = {
    {"NorvaSans_Semibold_30px.tga", 30},
    {"NorvaSans_Semibold_18px.tga", 18},
    {"KeelGrotsk_Md_KX_17px.tga", 17},
    {"KeelGrotsk_Md_KX_29px.TGA", 29},
    {"HUDIcons.TGA", 40},
};

class DefaultFontSheets : public engine_testing::NullGraphicsTest {
protected:
    void SetUp() override
    {
        NullGraphicsTest::SetUp();
        const char* content = std::getenv("VORANTE_CONTENT_DIR");
        ASSERT_NE(content, nullptr);
        content_ = content;
        home_ = fs::current_path();
        // The game runs in its content folder and names its fonts from there.
        fs::current_path(content_);
        VfsReset();
        tarn::cubeEngine* engine = nullptr;
        ASSERT_EQ(cubeEngine::Create(&engine, tarn::cubeEngineInitRecord()), 0);
        ASSERT_EQ(cubeEngine::SetVideoMode(0, 1024, 768, 8, tarn::kModeWindowed, 0, 0), 0);
    }
    void TearDown() override
    {
        fs::current_path(home_);
        NullGraphicsTest::TearDown();
    }

    fs::path content_, home_;
};

TEST_F(DefaultFontSheets, LoadInBothModesAndMeasureAtTheSizeTheirNamesGive)
{
    for (const Sheet& sheet : kSheets)
        for (const uint32_t mode : {tarn::kFontTextureMode, 0u}) {
            SCOPED_TRACE(std::string(sheet.file) + (mode ? " in texture mode" : " in surface mode"));
            cubeFont* font = nullptr;
            const std::string name = std::string("UIData\\Fonts\\") + sheet.file;
            ASSERT_EQ(cubeEngine::CreateFont(name.c_str(), mode, &font, nullptr, true), 0)
                << tarn::cubeErrorTrack::GetText();
            ASSERT_NE(font, nullptr);
            EXPECT_EQ(font->InTextureMode(), mode != 0);
            // Every printable ASCII character has a glyph.
            EXPECT_GE(font->glyphEnd, 127);
            float width = 0.0f, height = 0.0f;
            font->MeasureText("Ttgjz", &width, &height, 0);
            EXPECT_NEAR(height, static_cast<float>(sheet.pixels), 2.0f);
            EXPECT_GT(width, 0.0f);
            cubeEngine::ReleaseFont(font);
        }
}

TEST_F(DefaultFontSheets, EachCharactersInkLiesWithinItsWidth)
{
    for (const Sheet& sheet : kSheets) {
        SCOPED_TRACE(sheet.file);
        const fs::path path = content_ / "UIData" / "Fonts" / sheet.file;
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        gfx::DecodedImage image;
        std::string error;
        ASSERT_TRUE(gfx::DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0, &image, &error))
            << error;
        ASSERT_EQ(image.info.format, gfx::kFormatA8R8G8B8);
        const gfx::ImageLevel& level = image.levels.at(0);
        const auto pixel = [&](int x, int y) {
            uint32_t value = 0;
            std::memcpy(&value, &level.bits[static_cast<size_t>(y) * level.pitch + static_cast<size_t>(x) * 4], 4);
            return value;
        };
        // The marker colours as the sheet reader takes them: from the end of the
        // second-to-last row.
        const int w = level.width, h = level.height;
        const uint32_t grid = pixel(w - 1, h - 2), transparent = pixel(w - 2, h - 2), marker = pixel(w - 3, h - 2);
        const auto isInk = [&](uint32_t value) { return value != grid && value != transparent && value != marker; };

        cubeFont* font = nullptr;
        const std::string name = std::string("UIData\\Fonts\\") + sheet.file;
        ASSERT_EQ(cubeEngine::CreateFont(name.c_str(), tarn::kFontTextureMode, &font), 0)
            << tarn::cubeErrorTrack::GetText();
        for (int byte = 32; byte < 127; ++byte) {
            SCOPED_TRACE(byte);
            const tarn::cubeGlyph& glyph = font->GetGlyph(byte);
            EXPECT_GT(glyph.width, 0);
            int inside = 0, outside = 0;
            // The cell's inner pixels, right of the grid line and below it.
            for (int y = glyph.y; y < glyph.y + font->cellHeight - 1; ++y)
                for (int x = glyph.x; x < glyph.x + font->cellWidth - 1; ++x)
                    if (isInk(pixel(x, y)))
                        ++(x < glyph.x + glyph.width ? inside : outside);
            EXPECT_EQ(outside, 0);
            // Only the blank has no ink.
            EXPECT_EQ(inside > 0, byte != ' ');
        }
        cubeEngine::ReleaseFont(font);
    }
}

// The race HUD's flag and start-light fonts: icon sheets of 32 x 64 cells whose pictures
// are as wide as the page expects, and no picture where it draws none.
TEST_F(DefaultFontSheets, TheRaceHudIconFontsHaveTheirPicturesIn32By64Cells)
{
    struct Case {
        const char* file;
        std::vector<std::pair<int, int>> widths; // character, width
    };
    const Case cases[] = {
        {"HUD_FlagFont.tga",
         {{32, 24}, {33, 0}, {34, 24}, {35, 24}, {40, 24}, {41, 31}, {42, 16}, {43, 8}, {44, 24}, {45, 0}}},
        {"HUD_StartlightFont.tga", {{32, 30}, {33, 30}, {34, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        cubeFont* font = nullptr;
        const std::string name = std::string("UIData\\Fonts\\") + c.file;
        ASSERT_EQ(cubeEngine::CreateFont(name.c_str(), tarn::kFontTextureMode, &font), 0)
            << tarn::cubeErrorTrack::GetText();
        EXPECT_EQ(font->cellWidth, 32);
        EXPECT_EQ(font->cellHeight, 64);
        for (const auto& [character, width] : c.widths)
            EXPECT_EQ(font->GetGlyph(character).width, width) << character;
        cubeEngine::ReleaseFont(font);
    }
}

} // namespace
