// The screens' text on the device: the four placements with their narrowing, the lines of
// a static text, a button's caption, the tooltip in its own font and the page-change fade
// handed to the video layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "App/Source/Menu/O_Buttons.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFont.h"
#include "Framework/ConfigTree.h"
#include "support/FontSheet.h"
#include "support/MenuScreens.h"
#include "support/ProgramState.h"
#include "support/RecordingDevice.h"

using namespace tarn;
using tarn::test::AddLayer;
using tarn::test::AddPage;
using tarn::test::TestScreens;
using testing_support::FontSheetLayout;
using testing_support::FontSheetTga;
using testing_support::ProgramTest;
using testing_support::RecordingDisplayDevice;

namespace {

// Every glyph of the test sheet is 5 pixels wide; a line is 8 high.
constexpr float kGlyph = 5.0f;
constexpr float kLine = 8.0f;
constexpr const char* kFont = "UIData\\Fonts\\Test.tga";

// Where a line was drawn: its left and top, and the left of its last glyph (a glyph's
// copy is as wide as its cell, so the last glyph's start says where the text ends).
struct Box {
    float left, top, last;
};

class ScreensTextTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        device_ = RecordingDisplayDevice::StartEngine();
        ASSERT_NE(device_, nullptr);
        ASSERT_EQ(cubeEngine::SetVideoMode(0, 1024, 768, 8, kModeWindowed, 0, 0), 0);
        tarn::test::SetMenuScreen(0.1f);
    }

    void TearDown() override
    {
        Options_Screens::Destroy();
        ProgramTest::TearDown();
        cubeFontVertices::Reset();
    }

    // Writes the font sheets (and other files) and mounts the content again, so that the
    // new files are seen.
    void WriteFonts(const std::vector<std::string>& paths)
    {
        FontSheetLayout layout;
        layout.height = 100;
        layout.glyphWidth = [](int) { return 5; };
        for (const std::string& path : paths)
            WriteContentFile(path, FontSheetTga(layout));
        VfsReset();
        SetPlatformFileSystemActive(1);
    }

    // Screens at 1024 x 768 with the test font current.
    TestScreens* MakeScreens()
    {
        WriteFonts({"UIData/Fonts/Test.tga"});
        auto* screens = new TestScreens();
        // The lines are read from the glyphs' copies: no text is copied whole.
        tarn::MenuFont* font = screens->AddFont(kFont);
        EXPECT_NE(font, nullptr);
        if (font && font->font)
            font->font->keepTexts = false;
        EXPECT_TRUE(screens->SelectFont(kFont));
        return screens;
    }

    void ClearDraws() { device_->ClearCalls(); }

    // The extent of each line drawn since the last clear, in drawing order. Menu fonts
    // copy each glyph's pixels onto the screen: a line is the glyph copies of one row.
    std::vector<Box> DrawnLines() const
    {
        std::vector<Box> lines;
        for (const testing_support::DeviceCall& copy : device_->CallsOf("CopyRect")) {
            const float x = float(copy.ints[0]), y = float(copy.ints[1]);
            if (lines.empty() || lines.back().top != y)
                lines.push_back({x, y, x});
            else
                lines.back().last = x;
        }
        return lines;
    }

    RecordingDisplayDevice* device_ = nullptr;
};

TEST_F(ScreensTextTest, EachPlacementPutsTheTextInItsBoxAndNarrowsOnlyWhatIsTooWide)
{
    TestScreens* screens = MakeScreens();
    MenuFont* font = screens->GetCurrentFont();
    ASSERT_NE(font, nullptr);
    // "Abcd" is 20 x 8: its last glyph starts 15 after the first. Narrowed to half, the
    // glyphs start every 2.5 pixels.
    struct Case {
        const char* what;
        bool (*draw)(Options_Screens*);
        Box expected;
    } cases[] = {
        {"centred on both axes", [](Options_Screens* s) { return s->DrawTextCentered("Abcd", 100, 120, 0, 100); },
         {40, 106, 55}},
        {"centred, narrowed to a box of 10",
         [](Options_Screens* s) { return s->DrawTextCentered("Abcd", 100, 120, 50, 60); }, {50, 106, 57}},
        {"in a taller box: centred between its edges",
         [](Options_Screens* s) { return s->DrawTextInBox("Abcd", 100, 120, 30); }, {30, 106, 45}},
        {"in a lower box: at its top", [](Options_Screens* s) { return s->DrawTextInBox("Abcd", 100, 104, 30); },
         {30, 100, 45}},
        {"fitted from the left", [](Options_Screens* s) { return s->DrawTextFitted("Abcd", 50, 10, 100); },
         {10, 50, 25}},
        {"fitted and narrowed", [](Options_Screens* s) { return s->DrawTextFitted("Abcd", 50, 10, 20); },
         {10, 50, 17}},
        {"right-aligned", [](Options_Screens* s) { return s->DrawTextRightAligned("Abcd", 50, 0, 100); },
         {80, 50, 95}},
        {"right-aligned and narrowed", [](Options_Screens* s) { return s->DrawTextRightAligned("Abcd", 50, 90, 100); },
         {90, 50, 97}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearDraws();
        ASSERT_TRUE(c.draw(screens));
        const std::vector<Box> lines = DrawnLines();
        ASSERT_EQ(lines.size(), 1u);
        const Box box = lines[0];
        EXPECT_FLOAT_EQ(box.left, c.expected.left);
        EXPECT_FLOAT_EQ(box.top, c.expected.top);
        EXPECT_FLOAT_EQ(box.last, c.expected.last);
        // The narrowing lasts one drawing.
        EXPECT_EQ(font->scaleX, 1.0f);
        EXPECT_EQ(font->font->scaleX, 1.0f);
    }
    EXPECT_FALSE(screens->DrawTextInBox(nullptr, 0, 10, 0));
}

TEST_F(ScreensTextTest, AStaticTextDrawsOneLinePerBarEachAThirdOfItsHeight)
{
    TestScreens* screens = MakeScreens();
    Options_Page* page = AddPage(*screens, AddLayer(*screens, "MAIN"), "A");
    Options_GizmoBaseAttributes set;
    set.SetFont1(kFont);

    struct Case {
        const char* what;
        const char* caption;
        const char* caption3;
        int width;
        std::vector<Box> lines;
    } cases[] = {
        // Lines of 8 in rows of 10: each sits 1 below its row's top.
        {"three lines", "A|B|C", "", 100, {{100, 101, 100}, {100, 111, 100}, {100, 121, 100}}},
        // "Abcd" is wider than 10: the font is narrowed to half for every line.
        // Rows of 15: each line sits 3.5 below its row's top, copied from whole pixels.
        {"narrowed by caption 3", "Abcd|Ab", "1", 10, {{100, 103, 107}, {100, 118, 102}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* text = new Options_Text(1, -1);
        text->SetRect(100, 130, 100, 100 + c.width);
        text->SetAttributeSet(&set);
        text->SetCaption1Text(c.caption);
        text->SetCaption2("L");
        text->SetCaption3(c.caption3);
        screens->AddGizmoToPage(text, page);
        ClearDraws();
        int32_t top = 0, bottom = 0, left = 0, right = 0;
        text->DrawContent(top, bottom, left, right);
        const std::vector<Box> drawn = DrawnLines();
        ASSERT_EQ(drawn.size(), c.lines.size());
        for (size_t i = 0; i < c.lines.size(); ++i) {
            const Box box = drawn[i];
            EXPECT_FLOAT_EQ(box.left, c.lines[i].left) << "line " << i;
            EXPECT_FLOAT_EQ(box.top, c.lines[i].top) << "line " << i;
            EXPECT_FLOAT_EQ(box.last, c.lines[i].last) << "line " << i;
        }
        EXPECT_EQ(screens->GetCurrentFont()->scaleX, 1.0f); // given back after the drawing
    }
}

TEST_F(ScreensTextTest, AButtonCaptionIsCentredInAButtonWithoutInnerRectangle)
{
    TestScreens* screens = MakeScreens();
    Options_Page* page = AddPage(*screens, AddLayer(*screens, "MAIN"), "A");
    Options_GizmoBaseAttributes set;
    set.SetFont1(kFont);
    auto* button = new Options_ClickButton(false);
    button->SetRect(200, 240, 300, 500);
    button->SetAttributeSet(&set);
    button->SetCaption1Text("Abcd");
    screens->AddGizmoToPage(button, page);
    ClearDraws();
    int32_t top = 0, bottom = 0, left = 0, right = 0;
    button->DrawContent(top, bottom, left, right);
    const std::vector<Box> drawn = DrawnLines();
    ASSERT_EQ(drawn.size(), 1u);
    const Box box = drawn[0];
    EXPECT_FLOAT_EQ(box.left, 390.0f); // 300 + (200 - 20) / 2
    EXPECT_FLOAT_EQ(box.top, 216.0f);  // 200 + (40 - 8) / 2
    EXPECT_EQ(left, 390);
    EXPECT_EQ(right, 410);
    EXPECT_EQ(top, 216);
    EXPECT_EQ(bottom, 224);
}

TEST_F(ScreensTextTest, TheTooltipFontIsLoadedWithTheScreensAndDrawsTheTip)
{
    {
        TestScreens without;
        EXPECT_EQ(without.GetTooltipFont(), nullptr);
    }
    WriteFonts({"UIData/Fonts/KeelGrotsk_Md_KX_17px.TGA"});
    auto* screens = new TestScreens();
    ASSERT_NE(screens->GetTooltipFont(), nullptr);
    EXPECT_EQ(screens->GetTooltipBackground(), nullptr); // no picture file in this content

    Options_Page* page = AddPage(*screens, AddLayer(*screens, "MAIN"), "A");
    auto* gizmo = new tarn::test::LogGizmo(nullptr, "TIP", 100, 100);
    gizmo->SetTooltip(0, "First|Second line");
    screens->AddGizmoToPage(gizmo, page);
    screens->GoToPage("A", false);
    gPlayerFile[pf::MessageCenterDetail].Set(1);
    gPlayerFile[pf::TooltipEnabled].Set(true);
    gVidMan.SetFrameTimeStep(0.25);
    for (int i = 0; i < 5; ++i) {
        tarn::test::Mouse(120, 120, 0);
        screens->ProcessFrameInput();
    }
    ASSERT_EQ(screens->GetTooltipGizmo(), gizmo);
    ClearDraws();
    screens->Draw();
    // Two lines in the tooltip font, one below the other, and the box behind them.
    const std::vector<Box> drawn = DrawnLines();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_FLOAT_EQ(drawn[1].top - drawn[0].top, kLine);
    EXPECT_FLOAT_EQ(drawn[1].last - drawn[1].left, 10 * kGlyph); // "Second line"
    EXPECT_EQ(device_->CountOf("FillRect"), 1);
}

TEST_F(ScreensTextTest, ThePageChangeFadeReachesTheVideoLayerAndIsClearedWhenCut)
{
    TestScreens* screens = tarn::test::MakeMenuScreens({"A", "B"});
    screens->GoToPage("A", false);
    auto lastFade = [&] {
        const std::vector<testing_support::DeviceCall> calls = device_->CallsOf("SetScreenFadeColour");
        return calls.empty() ? std::vector<int64_t>{} : calls.back().ints;
    };
    ASSERT_EQ(screens->GoToPage("B", true), 1);
    screens->RunFade(0.05f);
    EXPECT_EQ(lastFade(), (std::vector<int64_t>{0, 0, 0, 64}));
    screens->RunFade(0.2f);
    EXPECT_EQ(lastFade(), (std::vector<int64_t>{0, 0, 0, 255}));
    screens->RunFade(0.4f);
    EXPECT_EQ(lastFade(), (std::vector<int64_t>{0, 0, 0, 0}));

    // A faded switch cut short by another leaves no black behind.
    screens->GoToPage("A", true);
    screens->RunFade(0.1f);
    EXPECT_GT(lastFade().at(3), 0);
    screens->GoToPage("B", false);
    EXPECT_EQ(lastFade(), (std::vector<int64_t>{0, 0, 0, 0}));
}

TEST_F(ScreensTextTest, TheMultiplayerSettingsHaveAHillClimbPageOnHillClimbTracks)
{
    WriteContentFile("GameData/Locations/Hill/Hill.TRK", "SceneFile=Hill.scn\n");
    ASSERT_EQ(RaceSetup::LoadTrackList(), 1);
    RaceSetup::SetTrackRaceId(0, "Hill");
    RaceSetup::SetCurrentTrackIndex(0);
    ConfigNode* races = gGameDatabase.AddNode("SeasonRaces", "", "Test.gdb", nullptr);
    ConfigNode* race = gGameDatabase.AddNode("Hill", "", "Test.gdb", races);
    ConfigNode* category = gGameDatabase.AddNode("Category", "HillClimb", "Test.gdb", race);

    TestScreens* screens =
        tarn::test::MakeMenuScreens({"PAGE_SETTINGS_MULTIPLAYER", "PAGE_SETTINGS_MULTIPLAYER_HC"});
    ASSERT_EQ(screens->GoToPage("page_settings_multiplayer", false), 1);
    EXPECT_STREQ(screens->GetCurrentPageName(), "PAGE_SETTINGS_MULTIPLAYER_HC");
    EXPECT_TRUE(HillClimbStart::IsEnabled());

    category->SetValue("CIRCUIT");
    ASSERT_EQ(screens->GoToPage("PAGE_SETTINGS_MULTIPLAYER", false), 1);
    EXPECT_STREQ(screens->GetCurrentPageName(), "PAGE_SETTINGS_MULTIPLAYER");
    EXPECT_FALSE(HillClimbStart::IsEnabled());
}

} // namespace
