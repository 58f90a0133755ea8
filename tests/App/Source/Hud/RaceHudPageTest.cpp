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
#include "App/Source/Pit/pitaction.h"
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

    // A super-pole qualifying names its out lap, hot lap and in laps.
    EXPECT_STREQ(Page::LapLabel(false, 1), "HUD_Lap");
    EXPECT_STREQ(Page::LapLabel(true, 0), "HUD_Outlap");
    EXPECT_STREQ(Page::LapLabel(true, 1), "HUD_Hotlap");
    EXPECT_STREQ(Page::LapLabel(true, 2), "HUD_Inlap");
    EXPECT_STREQ(Page::LapLabel(true, 5), "HUD_Inlap");
}

// The lap box's counter: the lap of a lap-limited session and its total ("--" for none),
// the time left in a timed session's green phase, and in a one-by-one start the time to
// the car's own start until it goes.
TEST_F(RaceHudPageTest, LapCounterBySession)
{
    Slot& viewed = ThreeCars();
    constexpr float kNone = Steward::kNone;
    struct Case {
        int32_t session;
        bool inLaps, superPole;
        int32_t modeLaps, raceLaps, phase, laps;
        float phaseStart, phaseEnd, clock;
        bool oneByOne;
        float startDelay;
        const char* text;
    } cases[] = {
        {kSessionRace1, true, false, 12, 12, kPhaseGreen, 3, 0.0f, 1e6f, 100.0f, false, 0.0f, "04 / 12"},
        {kSessionRace1, true, false, 12, 12, kPhaseGreen, 12, 0.0f, 1e6f, 100.0f, false, 0.0f, "12 / 12"},
        {kSessionRace1, false, false, 12, 100000, kPhaseGreen, 3, 0.0f, 1000.0f, 245.6f, false, 0.0f, "04 / 12:34"},
        {kSessionRace1, false, false, 12, 100000, kPhaseGreen, 3, 0.0f, 1000.0f, 1002.0f, false, 0.0f, "04 / --:--"},
        {kSessionRace1, false, false, 12, 100000, 8, 3, 0.0f, 1000.0f, 245.6f, false, 0.0f, "04 / --:--"},
        {kSessionQualify, false, true, 12, 4, kPhaseGreen, 1, 0.0f, 1e6f, 100.0f, false, 0.0f, "02 / 04"},
        {kSessionQualify, false, false, 12, 4, kPhaseGreen, 1, 0.0f, 1000.0f, 100.0f, false, 0.0f, "02 / 15:00"},
        // One-by-one: 65 s before the car's own start in a race; once it went, the session.
        {kSessionRace1, false, false, 12, 100000, kPhaseGreen, 0, 100.0f, 1000.0f, 135.0f, true, 100.2f, "01 / 01:05"},
        {kSessionRace1, false, false, 12, 100000, kPhaseGreen, 0, 100.0f, 1000.0f, 201.0f, true, 100.2f, "01 / 13:19"},
        // Before the green flag nobody's start is known yet.
        {kSessionRace1, false, false, 12, 100000, 4, 0, kNone, kNone, 50.0f, true, 100.2f, "01 / --:--"},
        // Outside races the run's start is the time it was given.
        {1, false, false, 12, Steward::kNoLapLimit, kPhaseGreen, 0, 0.0f, 3600.0f, 20.0f, true, 50.0f, "01 / 00:30"},
    };
    for (const Case& c : cases) {
        // The steward's times are restored against the clock at the save.
        gVidMan.ResetClock(0.0);
        StewardSaveRecord record;
        record.raceLaps = c.raceLaps;
        record.phaseStart = c.phaseStart;
        record.phaseEnd = c.phaseEnd;
        ASSERT_TRUE(Steward::RestoreState(record));
        gGame.SetSessionType(c.session);
        gGame.SetRacePhase(c.phase);
        gPlayerFile[pf::RaceDistanceInLaps].Set(c.inLaps);
        gPlayerFile.OfCurrentMode(pf::RaceLaps).Set(c.modeLaps);
        gPlayerFile.OfCurrentMode(pf::SuperPole).Set(c.superPole);
        HillClimbStart::SetEnabled(c.oneByOne);
        viewed.GetRaceStatus().laps = c.laps;
        viewed.GetRaceStatus().startDelay = c.startDelay;
        gVidMan.ResetClock(c.clock);
        char text[32];
        Page::FormatLapCounter(text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.text;
    }
    // A total the session settings leave unset.
    char text[32];
    for (int32_t unset : {999, 0x7FFFFFFF}) {
        Page::FormatLapCount(4, unset, text, sizeof text);
        EXPECT_STREQ(text, "04 / --");
    }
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

// The pit window's line under the lap box in a ten-lap race with "Force pit stop": the
// car's pit plan moves through the window as the laps go by (as at the finish line), and
// the line takes its colour, with a black copy a pixel lower and to the right. Nothing
// without a window or once the rule is off.
TEST_F(RaceHudPageTest, PitWindowLineFollowsTheCarThroughTheWindow)
{
    WriteOverlayFonts();
    Page page;
    Slot& viewed = ThreeCars();
    StewardSaveRecord record;
    record.raceLaps = 10;
    ASSERT_TRUE(Steward::RestoreState(record));
    gGame.SetSessionType(kSessionRace1);
    gPlayerFile[pf::RaceDistanceInLaps].Set(1);
    gPlayerFile[pf::HUD].Set(static_cast<TvOverlayHUD>(2));
    PitAction& pit = viewed.GetVehicle().GetPitAction();

    const auto linesIn = [&](uint32_t colour) {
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
    // The rule off: no window, no state, no line.
    pit.UpdateTyreRule(true);
    EXPECT_EQ(pit.GetTyreRuleState(), 0);
    EXPECT_EQ(linesIn(Page::kWhite), 0);

    gPlayerFile.Mode(pf::ForcePitStop, kModeCurrent).Set(1);
    gPlayerFile.OfCurrentMode(pf::ForcePitStop).Set(1);
    pit.UpdateTyreRule(true); // the slot's restart
    ASSERT_EQ(Steward::GetPitWindowFirstLap(), 3);
    ASSERT_EQ(Steward::GetPitWindowLastLap(), 7);
    struct Case {
        int32_t laps;
        int32_t state;
        uint32_t colour;
    } cases[] = {{0, 1, Page::kWhite}, {2, 2, Page::kGreen}, {6, 3, 0xFFFEA500}, {7, 4, Page::kRed}};
    for (const Case& c : cases) {
        viewed.GetRaceStatus().laps = c.laps;
        pit.UpdateTyreRule(false);
        EXPECT_EQ(pit.GetTyreRuleState(), c.state) << c.laps;
        EXPECT_EQ(linesIn(c.colour), 2) << c.laps;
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
    // Five segments a hair apart, the middle one straight up.
    ASSERT_EQ(device_->screenLines.size(), 5u);
    EXPECT_NEAR(device_->screenLines[2].y1, 648.0f - 0.5f * 184.0f, 1.0f);

    // The whole counter at 7400 rpm: its scale of 65 ticks in one drawing call, then the
    // needle's.
    ThreeCars().GetVehicle().SetMaxEngineSpeed(7400.0f / 9.549296585513721f);
    device_->ClearCalls();
    page.DrawRevCounter();
    EXPECT_EQ(device_->CountOf("DrawScreenLines"), 2);
    EXPECT_EQ(device_->screenLines.size(), 10u); // the needle's
}

} // namespace
