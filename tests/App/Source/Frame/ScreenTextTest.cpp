// Texts on the screen: measuring and anchoring a text in a named font, cutting a text
// until it fits a quad's box, and choosing a font sheet by the language's code page.
#include <filesystem>
#include <string>
#include <vector>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/screenquad.h"
#include "App/Source/Render/vidman.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFont.h"
#include "support/FontSheet.h"
#include "support/ProgramState.h"
#include "support/RecordingDevice.h"

using namespace tarn;
using testing_support::FontSheetLayout;
using testing_support::FontSheetTga;
using testing_support::ProgramTest;
using testing_support::RecordingDisplayDevice;

namespace {

// Every glyph of the test sheet is 5 pixels wide in cells of 10: lines are 8 high.
constexpr float kGlyphWidth = 5.0f;
constexpr float kLineHeight = 8.0f;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

class ScreenTextTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // The display device over the null graphics back end: sheets are decoded and
        // fonts take texture mode.
        device_ = RecordingDisplayDevice::StartEngine();
        ASSERT_NE(device_, nullptr);
        ASSERT_EQ(cubeEngine::SetVideoMode(0, 1024, 768, 8, kModeWindowed, 0, 0), 0);
        gVidMan.SetScreenSize(1024, 768);
    }

    void TearDown() override
    {
        quad_.Release();
        ProgramTest::TearDown();
        cubeFontVertices::Reset();
    }

    static std::string Sheet()
    {
        FontSheetLayout layout;
        layout.width = 160;
        layout.height = 100; // 160 glyphs: bytes 32 to 191
        layout.glyphWidth = [](int) { return 5; };
        return FontSheetTga(layout);
    }

    // Writes the sheets and mounts the content again, so that the files are seen.
    void WriteSheets(const std::vector<std::string>& names)
    {
        for (const std::string& name : names)
            WriteContentFile("UIData/Fonts/" + name, Sheet());
        VfsReset();
        SetPlatformFileSystemActive(1);
    }

    void ResetContent() { std::filesystem::remove_all(std::filesystem::path(ContentDir()) / "UIData"); }

    cubeFont* LoadTestFont()
    {
        WriteSheets({"Test.tga"});
        cubeFont* font = nullptr;
        EXPECT_EQ(cubeEngine::CreateFont("UIData\\Fonts\\Test.tga", kFontTextureMode, &font), 0);
        return font;
    }

    // The characters of the one text drawn since the calls were cleared, read back from
    // the glyphs' texture coordinates (the drop shadow's pass first, then the text's).
    std::string DrawnText(const cubeFont& font) const
    {
        const auto& drawn = device_->userVertices;
        if (drawn.size() != 1)
            return std::to_string(drawn.size()) + " draws";
        const std::vector<cubeScreenVertex>& vertices = drawn[0];
        std::string text;
        for (size_t first = vertices.size() / 2; first + 6 <= vertices.size(); first += 6) {
            for (int c = cubeFont::kFirstGlyph; c < font.glyphEnd; ++c) {
                if (font.GetGlyph(c).u0 == vertices[first].u && font.GetGlyph(c).v0 == vertices[first].v) {
                    text += static_cast<char>(c);
                    break;
                }
            }
        }
        return text;
    }

    // The left edge of the first drawn glyph of the text's pass.
    float DrawnLeft() const
    {
        const std::vector<cubeScreenVertex>& vertices = device_->userVertices.at(0);
        return vertices.at(vertices.size() / 2).x + 0.5f;
    }

    RecordingDisplayDevice* device_ = nullptr;
    ScreenQuad quad_;
};

TEST_F(ScreenTextTest, MeasuringUsesTheGivenScaleAndLeavesTheFontAsItWas)
{
    cubeFont* font = LoadTestFont();
    ASSERT_NE(font, nullptr);
    float width = -1.0f, height = -1.0f;
    MeasureTextExtent("TEST", "Abc", &width, &height, 2.0f, 0.5f);
    EXPECT_EQ(width, 3 * kGlyphWidth * 2.0f);
    EXPECT_EQ(height, kLineHeight * 0.5f);
    EXPECT_EQ(font->scaleX, 1.0f);
    EXPECT_EQ(font->scaleY, 1.0f);

    MeasureTextExtent("NOSUCHFONT", "Abc", &width, &height, 1.0f, 1.0f);
    EXPECT_EQ(width, 0.0f);
    EXPECT_EQ(height, 0.0f);
}

TEST_F(ScreenTextTest, AnAnchoredTextIsDrawnFromItsCornerInItsColourThenTheFontIsRestored)
{
    cubeFont* font = LoadTestFont();
    ASSERT_NE(font, nullptr);
    font->SetColor(0x00123456u); // its owner's colour: no alpha, no blending
    font->scaleX = 3.0f;
    device_->ClearCalls();
    device_->userVertices.clear();

    // Centred on (200, 100) at scale 1: the text is 20 × 8.
    DrawTextAnchored("test", "Abcd", 200.0f, 100.0f, kWhite, 8, 1.0f, 1.0f, nullptr);
    ASSERT_EQ(DrawnText(*font), "Abcd");
    EXPECT_EQ(DrawnLeft(), 190.0f);
    const std::vector<cubeScreenVertex>& vertices = device_->userVertices[0];
    EXPECT_EQ(vertices[vertices.size() / 2].y, 96.0f - 0.5f);
    EXPECT_EQ(vertices.back().colour, kWhite);

    EXPECT_EQ(font->colour, 0x00123456u);
    EXPECT_EQ(font->blendFlags & kFontBlendAlpha, 0u);
    EXPECT_EQ(font->scaleX, 3.0f);

    // Without a font or a text nothing is drawn.
    DrawTextAnchored("NOSUCHFONT", "Abcd", 0.0f, 0.0f, kWhite, 0, 1.0f, 1.0f, nullptr);
    DrawTextAnchored("TEST", nullptr, 0.0f, 0.0f, kWhite, 0, 1.0f, 1.0f, nullptr);
    EXPECT_EQ(device_->userVertices.size(), 1u);
}

TEST_F(ScreenTextTest, AFittedTextIsCutFromTheSideItOverflows)
{
    cubeFont* font = LoadTestFont();
    ASSERT_NE(font, nullptr);
    // A box 50 pixels wide (ten glyphs) and a text of twenty, twice as wide.
    ASSERT_EQ(quad_.CreateScaled("TEST", 0x80000000u, nullptr, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0), 0);
    quad_.SetSize(50, 20);
    quad_.SetPosition(100, 40, 0, 0);
    const char* text = "ABCDEFGHIJKLMNOPQRST";

    struct Case {
        int anchor;
        int32_t dx;
        const char* drawn;
        float left;
    } const cases[] = {
        {0, 0, "ABCDEFGHIJ", 100.0f},  // left-aligned: the end goes
        {1, 50, "KLMNOPQRST", 100.0f}, // right-aligned at the right edge: the start goes
        {0, 30, "ABCD", 130.0f},       // room for four behind the offset
        {0, 0, "ABCDEFGHIJ", 100.0f},
    };
    for (const Case& c : cases) {
        device_->userVertices.clear();
        quad_.DrawTextFitted(text, c.dx, 0, kWhite, c.anchor, 0.0f, 0.0f, nullptr, false);
        EXPECT_EQ(DrawnText(*font), c.drawn) << "anchor " << c.anchor << " at " << c.dx;
        if (!device_->userVertices.empty()) {
            EXPECT_EQ(DrawnLeft(), c.left) << "anchor " << c.anchor << " at " << c.dx;
        }
    }

    // The quad's text scale, replaced by positive scales only: at 2 × 1 five glyphs fit.
    device_->userVertices.clear();
    quad_.DrawTextFitted(text, 0, 0, kWhite, 0, 2.0f, -1.0f, nullptr, false);
    EXPECT_EQ(DrawnText(*font), "ABCDE");
    EXPECT_EQ(quad_.textScaleX, 2.0f);
    EXPECT_EQ(quad_.textScaleY, 1.0f);
}

TEST_F(ScreenTextTest, AFittedTextDrawsNothingWhenNothingCanFit)
{
    cubeFont* font = LoadTestFont();
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(quad_.Create(0x80000000u, nullptr, 100, 40, 0, 50, 5, 0), 0);
    quad_.name.Assign("TEST");

    // Lower than one line: clipped, nothing; unclipped, the line overhangs.
    quad_.DrawTextFitted("AB", 0, 0, kWhite, 0, 0.0f, 0.0f, nullptr, true);
    EXPECT_TRUE(device_->userVertices.empty());
    quad_.DrawTextFitted("AB", 0, 0, kWhite, 0, 0.0f, 0.0f, nullptr, false);
    EXPECT_EQ(DrawnText(*font), "AB");

    // Narrower than one glyph; an unknown font; no text.
    device_->userVertices.clear();
    quad_.SetSize(3, 20);
    quad_.DrawTextFitted("ABC", 0, 0, kWhite, 0, 0.0f, 0.0f, nullptr, false);
    quad_.DrawTextFitted("ABC", 0, 0, kWhite, 0, 0.0f, 0.0f, "NOSUCHFONT", false);
    quad_.DrawTextFitted(nullptr, 0, 0, kWhite, 0, 0.0f, 0.0f, nullptr, false);
    EXPECT_TRUE(device_->userVertices.empty());

    // A text longer than the copy the quad cuts from is taken in its first 511 bytes.
    quad_.SetSize(5000, 20);
    const std::string longText(600, 'x');
    quad_.DrawTextFitted(longText.c_str(), 0, 0, kWhite, 0, 0.0f, 0.0f, nullptr, false);
    EXPECT_EQ(DrawnText(*font), std::string(ScreenQuad::kMaxFittedText, 'x'));
}

TEST_F(ScreenTextTest, TheCodePageDecidesWhichSheetsAreTried)
{
    struct Case {
        int language;
        std::vector<std::string> files;
        const char* expected; // the font's name, null when none loads
    } const cases[] = {
        {5, {"Menu.TGA"}, "MENU"},
        {5, {"Menu.BMP", "Menu_Cyrillic.BMP"}, "MENU_CYRILLIC"},
        {7, {"Menu.TGA", "Menu_1250.TGA"}, "MENU_1250"},
        {0, {"Menu_1250.TGA", "Menu.BMP"}, "MENU"},
        {0, {"Menu_1250.TGA"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("language " + std::to_string(c.language) + ", " + c.files.front());
        ResetContent();
        gConfig.languageIndex = c.language;
        WriteSheets(c.files);
        cubeFont* font = reinterpret_cast<cubeFont*>(1);
        const int result = LoadCodePageFont("UIData\\Fonts\\Menu.ttf", 0, &font, nullptr, false);
        if (!c.expected) {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(font, nullptr);
            continue;
        }
        ASSERT_EQ(result, 0);
        ASSERT_NE(font, nullptr);
        EXPECT_STREQ(font->name, c.expected);
        cubeEngine::ReleaseFont(font);
    }

    // A name whose variants cannot be file names of the engine is not tried.
    cubeFont* font = nullptr;
    std::string longName = "UIData\\Fonts\\";
    longName.append(300, 'n');
    longName += ".tga";
    EXPECT_EQ(LoadCodePageFont(longName.c_str(), 0, &font, nullptr, false), -1);
    EXPECT_EQ(font, nullptr);
}

} // namespace
