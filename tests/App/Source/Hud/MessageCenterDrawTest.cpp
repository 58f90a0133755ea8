// The message centre's box and its lines as the device sees them, with the overlay fonts
// read from sheets the tests write into the content folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Hud/racehudpage.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Render/vidman.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeErrorTrack.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "Engine/cubeFont.h"
#include "Framework/Vfs.h"
#include "support/FontSheet.h"
#include "support/ProgramState.h"
#include "support/RecordingDevice.h"

using namespace tarn;
using testing_support::RecordingDisplayDevice;

namespace {

int64_t gTicks = 0;
int64_t ReadTicks() { return gTicks; }
int64_t TickFrequency() { return 1000000; }

// The sheets' glyphs: 9 pixels wide in cells of 16.
constexpr int kCell = 16;
constexpr int kGlyphWidth = 9;

class OverlayFontTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        StartEngine();
    }

    // The display device over the graphics layer's null back end, at 1024 x 768.
    void StartEngine()
    {
        plat::gfx::ForceBackend(plat::gfx::Backend::Null);
        device_ = RecordingDisplayDevice::StartEngine();
        ASSERT_NE(device_, nullptr);
        ASSERT_EQ(cubeEngine::SetVideoMode(0, 1024, 768, 8, kModeWindowed, 0, 0), 0);
        SetPlatformFileSystemActive(1); // the content is mounted
    }

    void WriteSheet(const std::string& file)
    {
        testing_support::FontSheetLayout layout;
        layout.width = 256;
        layout.height = 128;
        layout.cell = kCell;
        layout.glyphWidth = [](int) { return kGlyphWidth; };
        WriteContentFile("UIData/Fonts/" + file, testing_support::FontSheetTga(layout));
    }

    void WriteOverlaySheets()
    {
        for (const char* file : {"NorvaSans_Semibold_30px.tga", "NorvaSans_Semibold_18px.tga",
                                 "KeelGrotsk_Md_KX_17px.tga", "KeelGrotsk_Md_KX_29px.TGA"})
            WriteSheet(file);
    }

    RecordingDisplayDevice* device_ = nullptr;
};

class MessageCenterDrawTest : public OverlayFontTest {
protected:
    void SetUp() override
    {
        OverlayFontTest::SetUp();
        WriteOverlaySheets();
        gVidMan.SetScreenSize(1024, 768);
        gTicks = 0;
        HiResTimer& timer = MessageCenter::GetBox().timer;
        timer = HiResTimer(HiResTimer::Counter{&ReadTicks, &TickFrequency});
        timer.Init(1);
        MessageCenter::Init();
    }

    static void At(double seconds) { gTicks = static_cast<int64_t>(seconds * 1e6 + 0.5); }

    // The vertices of each text drawn by the next Update, the shadow pass left out: those
    // whose colour has more than an alpha.
    std::vector<std::vector<cubeScreenVertex>> DrawnLines()
    {
        device_->ClearCalls();
        device_->userVertices.clear();
        MessageCenter::Update();
        std::vector<std::vector<cubeScreenVertex>> lines;
        for (const std::vector<cubeScreenVertex>& call : device_->userVertices) {
            std::vector<cubeScreenVertex> text;
            std::copy_if(call.begin(), call.end(), std::back_inserter(text),
                         [](const cubeScreenVertex& v) { return (v.colour & 0x00FFFFFF) != 0; });
            lines.push_back(text);
        }
        return lines;
    }
};

} // namespace

TEST_F(MessageCenterDrawTest, InitLaysTheBoxAlongTheTopOfTheScreen)
{
    const MessageCenterTextBox& box = MessageCenter::GetBox();
    EXPECT_EQ(box.x, 0);
    EXPECT_EQ(box.y, 0);
    EXPECT_EQ(box.width, 1024);
    EXPECT_EQ(box.height, 108);
    EXPECT_EQ(box.colour, 0x80000000u);
    EXPECT_STREQ(box.name.CStr(), "TV_NORVASANS_SEMIBOLD_30PX");
    EXPECT_FLOAT_EQ(box.textScaleX, 1.0f);
    EXPECT_FLOAT_EQ(box.textScaleY, 1.0f);

    // Init takes the messages away and sets the type colours back.
    MessageCenter::GetBox().typeColour[3] = 0xFF123456;
    MessageCenter::Post("old", 3, 0xFFFFFFFF, 5.0f);
    MessageCenter::Init();
    EXPECT_TRUE(MessageCenter::GetMessages().empty());
    EXPECT_EQ(MessageCenter::GetBox().typeColour[3], 0xFFFFD307u);
}

TEST_F(MessageCenterDrawTest, LinesAreCentredNewestFirstOnRowsOfTheLineHeight)
{
    const std::string older = std::string(50, 'o') + " " + std::string(20, 'p');
    const std::string newer = std::string(40, 'n') + " " + std::string(30, 'q');
    MessageCenter::Post(older.c_str(), 3, 0xFF00FF00, 5.0f);
    MessageCenter::Post(newer.c_str(), 3, 0xFF0000FF, 5.0f);
    EXPECT_FLOAT_EQ(MessageCenter::GetHeight(4), 4 * 0.035f);

    const std::vector<std::vector<cubeScreenVertex>> lines = DrawnLines();
    ASSERT_EQ(lines.size(), 4u) << "one device call per line";
    const int lengths[] = {40, 30, 50, 20};
    const uint32_t colours[] = {0xFE0000FF, 0xFE0000FF, 0xFE00FF00, 0xFE00FF00};
    for (size_t row = 0; row < lines.size(); ++row) {
        SCOPED_TRACE(row);
        ASSERT_EQ(lines[row].size(), 6u * lengths[row]);
        float left = 1e9f, top = 1e9f;
        for (const cubeScreenVertex& v : lines[row]) {
            left = std::min(left, v.x);
            top = std::min(top, v.y);
            EXPECT_EQ(v.colour, colours[row]);
        }
        // Rows 26 pixels apart (768 x 0.035), each line centred on x = 512 by its measured
        // width at text scale 0.65, from the half-pixel-shifted corner.
        EXPECT_FLOAT_EQ(top + 0.5f, 26.0f * row);
        EXPECT_NEAR(left + 0.5f, 512.0f - lengths[row] * kGlyphWidth * 0.65f / 2, 1e-3f);
    }
    EXPECT_FLOAT_EQ(MessageCenter::GetBox().textScaleX, 0.65f);
    EXPECT_FLOAT_EQ(MessageCenter::GetBox().textScaleY, 0.65f);
}

TEST_F(MessageCenterDrawTest, AMessageFadesInItsLastHalfSecondAndGoesAfterItsTime)
{
    const std::string text = std::string(50, 'x') + " " + std::string(20, 'y');
    MessageCenter::Post(text.c_str(), 3, 0xFF00FF00, 5.0f);
    struct Case {
        double at;
        uint32_t colour; // 0: nothing drawn, and the message is gone
    };
    const Case cases[] = {
        {0.0, 0xFE00FF00},
        {4.5, 0xFE00FF00},
        {4.9, 0x3200FF00},
        {5.0, 0x0000FF00}, // still shown, with alpha 0
        {5.01, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        At(c.at);
        device_->ClearCalls();
        device_->userVertices.clear();
        MessageCenter::Update();
        if (c.colour == 0) {
            EXPECT_TRUE(device_->userVertices.empty());
            EXPECT_TRUE(MessageCenter::GetMessages().empty());
            continue;
        }
        ASSERT_EQ(MessageCenter::GetMessages().size(), 1u);
        // A text of zero alpha is not drawn, but its message stays until its time is up.
        if ((c.colour >> 24) == 0) {
            EXPECT_TRUE(device_->userVertices.empty());
            continue;
        }
        ASSERT_EQ(device_->userVertices.size(), 2u);
        EXPECT_EQ(device_->userVertices[0].back().colour, c.colour);
    }
}

TEST_F(OverlayFontTest, EachFontKindIsItsFileAtItsScale)
{
    WriteOverlaySheets();
    WriteSheet("NorvaSans_Semibold_30px.TGA");
    WriteSheet("HUDIcons.TGA");
    TvOverlayMan::SetScale(1.5f, 1.25f);
    struct Case {
        int kind;
        const char* name;
        float scaleX, scaleY;
    };
    const Case cases[] = {
        {1, "TV_NORVASANS_SEMIBOLD_30PX", 1.0f, 1.0f}, {2, "TV_NORVASANS_SEMIBOLD_18PX", 1.0f, 1.0f},
        {3, "TV_KEELGROTSK_MD_KX_17PX", 1.0f, 1.0f},   {6, "TV_KEELGROTSK_MD_KX_29PX", 1.0f, 1.0f},
        {4, "TV_HUDICONS", 1.0f, 1.0f},
        {0, "TV_NORVASANS_SEMIBOLD_30PX", 1.5f, 1.25f}, {5, "TV_NORVASANS_SEMIBOLD_30PX", 1.5f, 1.25f},
        {9, "TV_NORVASANS_SEMIBOLD_30PX", 1.5f, 1.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        cubeFont* font = TvOverlayMan::GetFont(c.kind);
        ASSERT_NE(font, nullptr) << cubeErrorTrack::GetText();
        EXPECT_STREQ(font->name, c.name);
        EXPECT_EQ(font->scaleX, c.scaleX);
        EXPECT_EQ(font->scaleY, c.scaleY);
    }
    // Given back, the fonts leave the engine's list.
    TvOverlayMan::ReleaseFonts();
    EXPECT_EQ(cubeEngine::GetFontList().GetCount(), 0);
}

// The menus hold the same sheets as surface-mode fonts, which copy each glyph onto the
// screen as it is. The overlay's fonts stay its own: drawn from a texture in one call, in
// the colours and scales the pages give them, and the menus' fonts keep their own.
TEST_F(OverlayFontTest, TheMenusFontsOfTheSameFilesAreNotShared)
{
    WriteOverlaySheets();
    WriteSheet("NorvaSans_Semibold_30px.TGA");
    cubeFont* menuFont = nullptr;
    ASSERT_EQ(cubeEngine::CreateFont("UIData\\Fonts\\NorvaSans_Semibold_18px.tga", 0, &menuFont), 0);
    ASSERT_FALSE(menuFont->InTextureMode());
    menuFont->scaleX = 0.5f;
    TvOverlayMan::SetScale(1.5f, 1.25f);
    for (int kind : {0, 2}) {
        SCOPED_TRACE(kind);
        cubeFont* font = TvOverlayMan::GetFont(kind);
        ASSERT_NE(font, nullptr);
        EXPECT_NE(font, menuFont);
        EXPECT_TRUE(font->InTextureMode());
    }
    EXPECT_EQ(menuFont->scaleX, 0.5f);
    EXPECT_EQ(cubeEngine::FindFont("NORVASANS_SEMIBOLD_18PX"), menuFont);

    // A page's text is one textured draw in its colour, not a copy per glyph.
    TvOverlayPageMotecHUD page;
    device_->ClearCalls();
    device_->userVertices.clear();
    page.DrawText("Lap 1", 100.0f, 100.0f, 0xFF00FF00, 0, 2, 1.0f, 1.0f);
    EXPECT_EQ(device_->CountOf("CopyRect"), 0);
    ASSERT_EQ(device_->userVertices.size(), 1u);
    EXPECT_GE(device_->userVertices[0].size(), 5u * 6u);
    EXPECT_EQ(device_->userVertices[0].back().colour, 0xFF00FF00u);
    cubeEngine::ReleaseFont(menuFont);
}

TEST_F(OverlayFontTest, AMissingFontIsNullAndItsTextsDrawNothing)
{
    WriteSheet("NorvaSans_Semibold_18px.tga");
    EXPECT_EQ(TvOverlayMan::GetFont(1), nullptr);
    EXPECT_NE(TvOverlayMan::GetFont(2), nullptr);
    gVidMan.SetScreenSize(1024, 768);
    MessageCenter::Init();
    EXPECT_STREQ(MessageCenter::GetBox().name.CStr(), "");
    MessageCenter::Post("no font", 3, 0xFF00FF00, 5.0f);
    device_->userVertices.clear();
    MessageCenter::Update();
    EXPECT_TRUE(device_->userVertices.empty());
    EXPECT_EQ(MessageCenter::GetMessages().size(), 1u);
}

TEST_F(OverlayFontTest, FontsTheEngineLetGoOfAreLoadedAgain)
{
    WriteOverlaySheets();
    ASSERT_NE(TvOverlayMan::GetFont(1), nullptr);
    // The engine starts again: its fonts are gone with it.
    cubeEngine::Reset();
    StartEngine();
    cubeFont* font = TvOverlayMan::GetFont(1);
    ASSERT_NE(font, nullptr);
    EXPECT_NE(cubeEngine::GetFontList().Find(font), nullptr);
}
