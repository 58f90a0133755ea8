// The race HUD page: what it works out from car files and fonts that may be incomplete,
// and its frame on every HUD layout without its pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "App/Source/Hud/racehudpage.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Hud/gauges.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeEngine.h"
#include "HudScreen.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "support/FontSheet.h"
#include "support/ProgramState.h"
#include "support/RecordingDevice.h"

using namespace tarn;
using testing_support::RecordingDisplayDevice;

namespace {

using Page = TvOverlayPageMotecHUD;

class RaceHudPageTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(hud_screen::StartScreen(device_));
    }

    RecordingDisplayDevice* device_ = nullptr;
};

TEST_F(RaceHudPageTest, CarFileValuesWithoutARangeGiveZero)
{
    EXPECT_FLOAT_EQ(Page::RevRatio(5000.0f, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(Page::RevRatio(5000.0f, 10000.0f), 0.5f);
    EXPECT_FLOAT_EQ(Page::MiniRevShare(5000.0f, 1000.0f, 1000.0f), 0.0f);
    EXPECT_FLOAT_EQ(Page::MiniRevShare(5000.0f, 1000.0f, 9000.0f), 0.5f);

    // A flag font without its fill glyph gives a box of one fill glyph.
    EXPECT_EQ(Page::FlagFillCount(100.0f, 0.0f), 1);
    EXPECT_EQ(Page::FlagFillCount(100.0f, 10.0f), 11);
    EXPECT_EQ(Page::FlagFillCount(0.0f, 10.0f), 1);
}

TEST_F(RaceHudPageTest, RevCounterScaleAndLights)
{
    // 7400 rpm: a scale to 8 thousand with eight ticks per thousand.
    EXPECT_EQ(Page::ScaleThousands(7400.0f), 8);
    EXPECT_EQ(RevScale::TicksPerThousand(8.0f), 8);
    EXPECT_EQ(Page::ScaleThousands(6000.0f), 7);
    EXPECT_EQ(Page::ScaleThousands(0.0f), 1);

    struct Case {
        float r;
        uint32_t colour;
    } cases[] = {{0.5f, Page::kWhite}, {0.86f, Page::kAmber}, {0.9f, Page::kAmber}, {0.91f, Page::kRed}};
    for (const Case& c : cases)
        EXPECT_EQ(Page::GearLightColour(c.r), c.colour) << c.r;

    char text[32];
    Page::FormatLapCount(5, 999, text, sizeof text);
    EXPECT_STREQ(text, "05 / --");
    Page::FormatLapCount(5, 0x7FFFFFFF, text, sizeof text);
    EXPECT_STREQ(text, "05 / --");
    Page::FormatLapCount(5, 12, text, sizeof text);
    EXPECT_STREQ(text, "05 / 12");

    // A super-pole qualifying names its out lap, hot lap and in laps.
    EXPECT_STREQ(Page::LapLabel(false, 1), "HUD_Lap");
    EXPECT_STREQ(Page::LapLabel(true, 0), "HUD_Outlap");
    EXPECT_STREQ(Page::LapLabel(true, 1), "HUD_Hotlap");
    EXPECT_STREQ(Page::LapLabel(true, 2), "HUD_Inlap");
    EXPECT_STREQ(Page::LapLabel(true, 5), "HUD_Inlap");
}

TEST_F(RaceHudPageTest, EveryLayoutRunsWithoutPicturesOrACar)
{
    Page page;
    EXPECT_EQ(page.revBackgroundQuad, nullptr);
    EXPECT_EQ(page.flagFont, nullptr);
    EXPECT_FLOAT_EQ(page.s, 1.0f);
    EXPECT_FLOAT_EQ(page.hudRight, 1024.0f);
    for (int mode = 0; mode <= 7; ++mode) {
        gPlayerFile[pf::HUD].Set(static_cast<TvOverlayHUD>(mode));
        page.DrawRaceHud();
    }
    gDynMan.SetPlayerVehicle(0);
    gDynMan.SetViewedVehicle(0);
    gDynMan.GetSlot(0).GetVehicle().SetMaxEngineSpeed(0.0f);
    for (int mode = 1; mode <= 7; ++mode) {
        gPlayerFile[pf::HUD].Set(static_cast<TvOverlayHUD>(mode));
        page.DrawRaceHud();
    }
    EXPECT_EQ(page.raceHudFrames, 15);
}

// The start lights stand centred over the grid of a race before its start, the lights
// out until the steward switches them on; other sessions and phases show none.
TEST_F(RaceHudPageTest, StartLightsShowOverTheGridOfARace)
{
    testing_support::FontSheetLayout sheet;
    sheet.width = 512;
    sheet.height = 64;
    sheet.cell = 32;
    sheet.glyphWidth = [](int) { return 20; };
    WriteContentFile("UIData/Fonts/HUD_StartlightFont.tga", testing_support::FontSheetTga(sheet));
    Page page;
    ASSERT_NE(page.startLightFont, nullptr);
    gPlayerFile[pf::HUD].Set(static_cast<TvOverlayHUD>(0));

    struct Case {
        int32_t session, phase;
        bool lights;
    } cases[] = {{6, 0, true}, {7, 4, true}, {6, 8, false}, {3, 0, false}, {2, 4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "session " << c.session << ", phase " << c.phase);
        gGame.SetSessionType(c.session);
        gGame.SetRacePhase(c.phase);
        device_->userVertices.clear();
        page.DrawGridMessages();
        if (!c.lights) {
            EXPECT_TRUE(device_->userVertices.empty());
            continue;
        }
        ASSERT_EQ(device_->userVertices.size(), 1u);
        const std::vector<cubeScreenVertex>& quad = device_->userVertices[0];
        ASSERT_FALSE(quad.empty());
        float left = quad[0].x, top = quad[0].y, bottom = quad[0].y;
        for (const cubeScreenVertex& v : quad) {
            left = std::min(left, v.x);
            top = std::min(top, v.y);
            bottom = std::max(bottom, v.y);
        }
        // The 20-pixel picture centred on the middle of the screen across (its quad is
        // the whole cell) and at 0.32 of its height.
        EXPECT_NEAR(left, 512.0f - 10.0f, 1.0f);
        EXPECT_NEAR((top + bottom) / 2.0f, 0.32f * 768.0f, 1.0f);
    }
}

} // namespace
