// The race HUD page: what it works out from car files and fonts that may be incomplete,
// and its frame on every HUD layout without its pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "App/Source/Hud/racehudpage.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Hud/gauges.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeEngine.h"
#include "Net/NetCommImpl.h"
#include "Net/netcomm.h"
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

    void TearDown() override
    {
        TvOverlayMan::Release();
        HillClimbStart::SetEnabled(false);
        ProgramTest::TearDown();
    }

    // Three computer cars with the viewed one in second place.
    static Slot& ThreeCars()
    {
        for (int id = 0; id < 3; ++id) {
            gDynMan.GetSlot(id).GetVehicle().SetController(kControllerComputer, false);
            gDynMan.GetSlot(id).GetRaceStatus().position = id + 1;
        }
        gDynMan.SetActiveCount(3);
        gDynMan.SetViewedVehicle(1);
        return gDynMan.GetSlot(1);
    }

    // The overlay fonts, every glyph 9 pixels wide.
    void WriteOverlayFonts()
    {
        for (const char* file : {"NorvaSans_Semibold_30px.tga", "NorvaSans_Semibold_30px.TGA",
                                 "NorvaSans_Semibold_18px.tga", "KeelGrotsk_Md_KX_17px.tga",
                                 "KeelGrotsk_Md_KX_29px.TGA"})
            WriteContentFile(std::string("UIData/Fonts/") + file, hud_screen::FontSheet(9));
        TvOverlayMan::SetScale(1.0f, 1.0f);
    }

    // The drawn texts of one call: top-left corner and colour (shadow passes included).
    struct Drawn {
        float left, top;
        uint32_t colour;
    };
    std::vector<Drawn> Texts() const
    {
        std::vector<Drawn> texts;
        for (const std::vector<cubeScreenVertex>& call : device_->userVertices) {
            if (call.empty())
                continue;
            float left = call[0].x, top = call[0].y;
            for (const cubeScreenVertex& v : call) {
                left = std::min(left, v.x);
                top = std::min(top, v.y);
            }
            texts.push_back({left + 0.5f, top + 0.5f, call.back().colour});
        }
        return texts;
    }
    static bool HasAt(const std::vector<Drawn>& texts, float left, float top, uint32_t colour)
    {
        return std::any_of(texts.begin(), texts.end(), [&](const Drawn& t) {
            return std::abs(t.left - left) < 1.5f && std::abs(t.top - top) < 1.5f && t.colour == colour;
        });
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

// The position box: the place among the cars, nothing to show before a rolling start
// crosses the line, and the run order of a one-by-one start once the car has a time.
TEST_F(RaceHudPageTest, PositionBoxByStart)
{
    Slot& viewed = ThreeCars();
    RaceStatus& status = viewed.GetRaceStatus();
    gGame.SetSessionType(6);
    char text[32];

    Page::FormatPosition(text, sizeof text);
    EXPECT_STREQ(text, "02/03");

    gGame.SetStartMode(kFormationRollingStart);
    Page::FormatPosition(text, sizeof text);
    EXPECT_STREQ(text, "--/--");
    status.lapStartTime = 12.0f;
    Page::FormatPosition(text, sizeof text);
    EXPECT_STREQ(text, "02/03");
    gGame.SetStartMode(kStandingStart);

    HillClimbStart::SetEnabled(true);
    Page::FormatPosition(text, sizeof text);
    EXPECT_STREQ(text, "--/03"); // no split and no lap time yet
    status.lastSplit1 = 30.0f;
    status.bestLap = 60.0f;
    status.lastLapTime = 60.0f;
    HillClimbStart::SortOrders();
    int place = 0;
    for (int i = 0; i < 3; ++i)
        if (HillClimbStart::GetSlotInOrder(HillClimbStart::kOrderByRunTime, i) == 1)
            place = i + 1;
    ASSERT_GT(place, 0);
    Page::FormatPosition(text, sizeof text);
    EXPECT_EQ(std::string(text), "0" + std::to_string(place) + "/03");
}

TEST_F(RaceHudPageTest, OneByOneSplitToTheLeader)
{
    Page page;
    struct Case {
        float gap;
        const char* text;
        uint32_t colour;
    } cases[] = {
        {-1.5f, "-0:01.500", Page::kGreen},
        {61.25f, "+1:01.250", Page::kRed},
        {0.0f, " 0:00.000", page.valueColour},
        {RaceStatus::kNone, " -:--.---", page.valueColour},
    };
    for (const Case& c : cases) {
        char text[32];
        uint32_t colour = 0;
        page.FormatLeaderSplit(c.gap, text, sizeof text, &colour);
        EXPECT_STREQ(text, c.text) << c.gap;
        EXPECT_EQ(colour, c.colour) << c.gap;
    }
}

// In a one-by-one start each car has its own green and its own chequered flag, and the
// pit-in box stays away.
TEST_F(RaceHudPageTest, OneByOneFlagBoxesFollowTheViewedCar)
{
    testing_support::FontSheetLayout sheet;
    sheet.width = 512;
    sheet.height = 128;
    sheet.cell = 32;
    sheet.glyphWidth = [](int) { return 20; };
    WriteContentFile("UIData/Fonts/HUD_FlagFont.tga", testing_support::FontSheetTga(sheet));
    Page page;
    ASSERT_NE(page.flagFont, nullptr);
    Slot& viewed = ThreeCars();
    gDynMan.SetPlayerVehicle(1);
    gGame.SetSessionType(6);
    gGame.SetRacePhase(5);
    HillClimbStart::SetEnabled(true);
    viewed.GetRaceStatus().startDelay = 10.0f;

    struct Case {
        double clock;
        size_t boxes;
    } cases[] = {{9.0, 0}, {11.0, 1}, {12.9, 1}, {14.0, 0}};
    for (const Case& c : cases) {
        gVidMan.ResetClock(Steward::GetPhaseStart() + c.clock);
        device_->userVertices.clear();
        page.DrawFlagBoxes();
        EXPECT_EQ(device_->userVertices.size(), c.boxes) << c.clock;
    }
}

// The pit window's line under the lap box, coloured by the car's state against it, with
// a black copy a pixel lower and to the right; nothing without a window or a state.
TEST_F(RaceHudPageTest, PitWindowLineByState)
{
    WriteOverlayFonts();
    Page page;
    Slot& viewed = ThreeCars();
    gGame.SetSessionType(6);
    gPlayerFile[pf::RaceDistanceInLaps].Set(1);
    gPlayerFile.OfCurrentMode(pf::ForcePitStop).Set(1);
    gPlayerFile[pf::HUD].Set(static_cast<TvOverlayHUD>(2));

    const auto lineAt = [&](uint32_t colour) {
        device_->userVertices.clear();
        page.DrawLapBox();
        const std::vector<Drawn> texts = Texts();
        return std::count_if(texts.begin(), texts.end(), [&](const Drawn& t) {
                   return std::abs(t.top - 124.0f) < 1.5f && t.colour == colour;
               }) +
               std::count_if(texts.begin(), texts.end(), [&](const Drawn& t) {
                   return std::abs(t.top - 125.0f) < 1.5f && t.colour == Page::kBlack;
               });
    };
    viewed.GetRaceStatus().pitWindowState = 2;
    EXPECT_EQ(lineAt(Page::kGreen), 0); // no window yet
    Steward::GetMandatoryPitWindow();
    ASSERT_GE(Steward::GetPitWindowFirstLap(), 1);
    struct Case {
        int32_t state;
        uint32_t colour;
        long lines;
    } cases[] = {{0, Page::kWhite, 0}, {1, Page::kWhite, 2}, {2, Page::kGreen, 2}, {3, 0xFFFEA500, 2},
                 {4, Page::kRed, 2}};
    for (const Case& c : cases) {
        viewed.GetRaceStatus().pitWindowState = c.state;
        EXPECT_EQ(lineAt(c.colour), c.lines) << c.state;
    }
}

// The Internet qualifying standings: shown for 15 s after they arrive, one pair of lines
// per place, the player's own in its own colour and, when placed beyond the list, under it.
TEST_F(RaceHudPageTest, StandingsOfAnInternetQualifying)
{
    WriteOverlayFonts();
    Page page;
    ThreeCars();
    gPlayerFile[pf::SettingsType].Set(kModeMultiplayer);
    gGame.SetSessionType(3);
    NetComm::SetMode(3);
    NetComm::EditLobbyFlags().sessionActive = true;
    const auto row = [](const char* name, int32_t position, bool own) {
        NetMessage record;
        ASSERT_TRUE(record.Init(kFamilyRaceControl, 61, 77, 0, 0.0f, kClassGuaranteed));
        std::memset(record.Payload(), 0, 77);
        const int32_t ms = 61500;
        std::memcpy(record.Payload(), &ms, 4);
        std::memcpy(record.Payload() + 4, &position, 4);
        record.Payload()[8] = own ? 1 : 0;
        std::memcpy(record.Payload() + 9, name, std::strlen(name) + 1);
        NetCommImpl::ReadStandingsRow(record);
    };
    gVidMan.ResetClock(100.0);
    row("Ann", 1, false);
    row("Bo", 2, false);
    row("Me", 5, true);

    struct Case {
        double clock;
        bool shown;
    } cases[] = {{100.0, true}, {114.0, true}, {116.0, false}};
    for (const Case& c : cases) {
        gVidMan.ResetClock(c.clock);
        device_->userVertices.clear();
        page.DrawStandings();
        const std::vector<Drawn> texts = Texts();
        EXPECT_EQ(HasAt(texts, 16.0f, 230.0f, page.labelColour), c.shown) << c.clock;
        EXPECT_EQ(HasAt(texts, 16.0f, 270.0f, page.labelColour), c.shown) << c.clock;
        // The player's own line under the two listed places.
        EXPECT_EQ(HasAt(texts, 16.0f, 320.0f, Page::kOwnStandings), c.shown) << c.clock;
        EXPECT_EQ(HasAt(texts, 16.0f, 340.0f, Page::kOwnStandings), c.shown) << c.clock;
    }
    // Not in a race session's standings, nor offline.
    gVidMan.ResetClock(101.0);
    gGame.SetSessionType(6);
    device_->userVertices.clear();
    page.DrawStandings();
    EXPECT_TRUE(device_->userVertices.empty());
    NetComm::EditLobbyFlags().sessionActive = false;
    NetComm::SetMode(0);
}

// The needle picture's height is the rev counter's radius: the ticks reach out to half
// of it around the needle's centre rather than standing on the centre.
TEST_F(RaceHudPageTest, RevCounterTicksReachOutToTheScale)
{
    WriteContentFile("UIData/Hud/RevCounter_Needle.tga", hud_screen::WhitePicture(8, 184));
    Page page;
    ASSERT_NE(page.revNeedle.texture, nullptr);
    EXPECT_EQ(page.revNeedle.height, 184);
    EXPECT_EQ(page.revNeedle.centreX, 1024 - 105);
    EXPECT_EQ(page.revNeedle.centreY, 768 - 120);
    page.revNeedle.maximum = 8000.0f;
    float x = 0.0f, y = 0.0f;
    device_->screenLines.clear();
    // 4000 of 8000 stands straight up: a whole thousand from 0.43 R to 0.5 R.
    page.revNeedle.DrawTick(4.0f, 8.0f, &x, &y);
    EXPECT_NEAR(x, 919.0f, 1.0f);
    EXPECT_NEAR(y, 648.0f - 0.43f * 184.0f, 1.0f);
    ASSERT_EQ(device_->screenLines.size(), 1u);
    EXPECT_NEAR(device_->screenLines[0].y1, 648.0f - 0.5f * 184.0f, 1.0f);
}

} // namespace
