// The race HUD page: what it works out from car files and fonts that may be incomplete,
// and its frame on every HUD layout without its pictures.
#include <gtest/gtest.h>

#include <string>

#include "App/Source/Hud/racehudpage.h"
#include "App/Source/Hud/gauges.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeEngine.h"
#include "HudScreen.h"
#include "Platform/Graphics/GraphicsApi.h"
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

} // namespace
