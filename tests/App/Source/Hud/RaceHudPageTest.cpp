// The race HUD page: what it works out from car files and fonts that may be incomplete,
// and its frame on every HUD layout without its pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "App/Source/Hud/racehudpage.h"
#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Hud/gauges.h"
#include "App/Source/Hud/screensprite.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Pit/pitaction.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFont.h"
#include "Engine/cubeVertexBuffer.h"
#include "Framework/LittleEndian.h"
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

    // The characters of one drawn text, read back from its glyphs' places on the font's
    // sheet; only the glyphs in the text's own colour (a shadow pass comes first).
    static std::string TextOf(const std::vector<cubeScreenVertex>& call, const cubeFont* font)
    {
        std::string text;
        if (call.empty() || !font)
            return text;
        const uint32_t colour = call.back().colour;
        for (size_t i = 0; i + cubeFont::kVerticesPerGlyph <= call.size(); i += cubeFont::kVerticesPerGlyph) {
            if (call[i].colour != colour)
                continue;
            for (int c = cubeFont::kFirstGlyph; c < font->glyphEnd; ++c) {
                const cubeGlyph& glyph = font->GetGlyph(c);
                if (glyph.u0 == call[i].u && glyph.v0 == call[i].v) {
                    text.push_back(static_cast<char>(c));
                    break;
                }
            }
        }
        return text;
    }
    // Every text the device drew since the last clear, with its font's texture: read with
    // the font of that texture among the ones given.
    struct DrawnText {
        std::string text;
        float left, top;
        uint32_t colour;
        const cubeFont* font;
    };
    std::vector<DrawnText> DrawnTexts(std::initializer_list<const cubeFont*> fonts) const
    {
        std::vector<DrawnText> texts;
        const std::vector<testing_support::DeviceCall> calls = device_->CallsOf("DrawUserPrimitives");
        for (size_t i = 0; i < calls.size() && i < device_->userVertices.size(); ++i) {
            const std::vector<cubeScreenVertex>& call = device_->userVertices[i];
            const cubeFont* font = nullptr;
            for (const cubeFont* candidate : fonts)
                if (candidate && calls[i].pointers[2] == candidate->texture)
                    font = candidate;
            if (call.empty() || !font)
                continue;
            const uint32_t colour = call.back().colour;
            float left = 1e9f, top = 1e9f;
            for (const cubeScreenVertex& v : call) {
                if (v.colour != colour)
                    continue;
                left = std::min(left, v.x);
                top = std::min(top, v.y);
            }
            texts.push_back({TextOf(call, font), left + 0.5f, top + 0.5f, colour, font});
        }
        return texts;
    }
    // The flag and start-light fonts: icon sheets of 32 x 64 cells, every picture 20 wide.
    void WriteIconFont(const char* file)
    {
        testing_support::FontSheetLayout sheet;
        sheet.width = 512;
        sheet.height = 128;
        sheet.cell = 32;
        sheet.glyphWidth = [](int) { return 20; };
        WriteContentFile(std::string("UIData/Fonts/") + file, testing_support::FontSheetTga(sheet));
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

// The lights-on picture from the steward's lights-on time to the green, then the
// lights-out picture for two seconds after the green, except after a rolling start in the
// first race. The two pictures differ in width here, so the quad's left edge tells them.
TEST_F(RaceHudPageTest, StartLightsGoOutAtTheGreenForTwoSeconds)
{
    testing_support::FontSheetLayout sheet;
    sheet.width = 512;
    sheet.height = 64;
    sheet.cell = 32;
    // The sheet's cells start at the blank (32): cell 1 is the lights-on picture.
    sheet.glyphWidth = [](int cell) { return cell == Page::kStartLightsOn - 32 ? 28 : 20; };
    WriteContentFile("UIData/Fonts/HUD_StartlightFont.tga", testing_support::FontSheetTga(sheet));
    Page page;
    ASSERT_NE(page.startLightFont, nullptr);
    ASSERT_GT(page.startLightFont->GetGlyph(Page::kStartLightsOn).width,
              page.startLightFont->GetGlyph(Page::kStartLightsOut).width);
    // The lights come on at 95 s, the green at 100 s.
    gVidMan.ResetClock(0.0);
    NetMessage lights;
    ASSERT_TRUE(lights.Init(kFamilyRaceControl, kNoticeStartCountdown, 8, NetMessage::kNoSlot, 0.0f, kClassGuaranteed));
    le::PutFloat(lights.Payload(), 95.0f);
    le::PutFloat(lights.Payload() + 4, 100.0f);
    Steward::OnStartLightsMessage(lights);

    struct Case {
        int32_t session, phase;
        bool rolling;
        double clock;
        int glyph; // 0: no light
    } cases[] = {
        {6, 4, false, 90.0, Page::kStartLightsOut}, {6, 4, false, 97.0, Page::kStartLightsOn},
        {6, 5, false, 101.0, Page::kStartLightsOut}, {6, 5, false, 101.9, Page::kStartLightsOut},
        {6, 5, false, 102.5, 0},                      {6, 5, true, 101.0, 0},
        {7, 5, true, 101.0, Page::kStartLightsOut},   {6, 8, false, 101.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "session " << c.session << ", phase " << c.phase << ", rolling "
                                        << c.rolling << ", at " << c.clock);
        gGame.SetSessionType(c.session);
        gGame.SetRacePhase(c.phase);
        gGame.SetStartMode(c.rolling ? kFormationRollingStart : kStandingStart);
        gVidMan.ResetClock(c.clock);
        device_->userVertices.clear();
        page.DrawGridMessages();
        if (c.glyph == 0) {
            EXPECT_TRUE(device_->userVertices.empty());
            continue;
        }
        ASSERT_EQ(device_->userVertices.size(), 1u);
        float left = device_->userVertices[0][0].x;
        for (const cubeScreenVertex& v : device_->userVertices[0])
            left = std::min(left, v.x);
        const float width = static_cast<float>(page.startLightFont->GetGlyph(c.glyph).width);
        EXPECT_NEAR(left, 512.0f - width / 2.0f, 0.5f);
    }
    gGame.SetStartMode(kStandingStart);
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

// The camera asks for a new layout on every frame; the rev needle keeps the quad it was
// first laid out with rather than making one a frame.
TEST_F(RaceHudPageTest, TheRevNeedleKeepsOneQuadThroughCameraFrames)
{
    WriteContentFile("UIData/Hud/RevCounter_Needle.tga", hud_screen::WhitePicture(8, 184));
    Page page;
    ASSERT_NE(page.revNeedle.polygon, nullptr);
    EXPECT_EQ(page.revNeedle.quadsMade, 1);
    const int listed = cubeEngine::GetPolygonList().GetCount();
    gPlayerFile[pf::HUD].Set(static_cast<TvOverlayHUD>(1));
    const int before = page.raceHudFrames;
    for (int frame = 0; frame < 5; ++frame) {
        TvOverlayMan::SetLayoutDirty();
        page.DrawRaceHud();
    }
    EXPECT_EQ(page.raceHudFrames, before + 5);
    EXPECT_EQ(page.revNeedle.quadsMade, 1);
    EXPECT_EQ(cubeEngine::GetPolygonList().GetCount(), listed);
    EXPECT_EQ(page.revNeedle.centreX, 1024 - 105);
    EXPECT_EQ(page.revNeedle.height, 184);
}

// The rev counter's scale is worked out again only when its end, centre or radius
// changes; every frame draws the segments the ticks give at that place.
TEST_F(RaceHudPageTest, TheRevScaleIsWorkedOutOnlyWhenItChanges)
{
    WriteContentFile("UIData/Hud/RevCounter_Needle.tga", hud_screen::WhitePicture(8, 184));
    Page page;
    Slot& viewed = ThreeCars();
    // The scale as the needle's ticks give it: O ticks a thousand up to M thousands.
    const auto expected = [&](int M) {
        RevScale ticks;
        ticks.maximum = static_cast<float>(M) * 1000.0f;
        ticks.centreX = page.revNeedle.centreX;
        ticks.centreY = page.revNeedle.centreY;
        ticks.height = page.revNeedle.height;
        const int O = RevScale::TicksPerThousand(static_cast<float>(M));
        std::vector<cubeScreenLine> lines;
        for (int i = 0; i <= O * M; ++i)
            ticks.AddTick(static_cast<float>(i) / static_cast<float>(O), static_cast<float>(M), nullptr, nullptr, lines);
        return lines;
    };
    // The scale's call, the first of the scale's and the needle's.
    const auto drawnScale = [&]() {
        device_->screenLineCalls.clear();
        page.DrawRevCounter();
        EXPECT_EQ(device_->screenLineCalls.size(), 2u);
        return device_->screenLineCalls.empty() ? std::vector<cubeScreenLine>{} : device_->screenLineCalls.front();
    };
    const auto same = [](const std::vector<cubeScreenLine>& a, const std::vector<cubeScreenLine>& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(cubeScreenLine)) == 0;
    };
    const struct Case {
        float maxRpm;
        int thousands;
        int built; // scales worked out by then
    } cases[] = {{7400.0f, 8, 1}, {7400.0f, 8, 1}, {11400.0f, 12, 2}, {11400.0f, 12, 2}, {7400.0f, 8, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxRpm);
        viewed.GetVehicle().SetMaxEngineSpeed(c.maxRpm / 9.549296585513721f);
        for (int frame = 0; frame < 3; ++frame) {
            const std::vector<cubeScreenLine> drawn = drawnScale();
            EXPECT_FLOAT_EQ(page.revNeedle.maximum, static_cast<float>(c.thousands) * 1000.0f);
            EXPECT_TRUE(same(drawn, expected(c.thousands))) << frame;
        }
        EXPECT_EQ(page.revScalesBuilt, c.built);
    }
    // A needle laid out elsewhere (the replay controls lift the HUD) takes its scale along.
    page.PlaceRevCounter(0.0f, -180.0f);
    const std::vector<cubeScreenLine> lifted = drawnScale();
    EXPECT_EQ(page.revNeedle.centreY, 768 - 120 - 180);
    EXPECT_TRUE(same(lifted, expected(8)));
    EXPECT_EQ(page.revScalesBuilt, 4);
}

// The scale's segments are cut to the screen once for each place of the counter, and
// every frame draws what DrawLines would draw of them, also where the counter stands
// partly off the screen; the needle is cut on every frame.
TEST_F(RaceHudPageTest, TheRevScaleIsCutToTheScreenOncePerPlace)
{
    WriteContentFile("UIData/Hud/RevCounter_Needle.tga", hud_screen::WhitePicture(8, 184));
    Page page;
    Slot& viewed = ThreeCars();
    viewed.GetVehicle().SetMaxEngineSpeed(7400.0f / 9.549296585513721f);
    // What DrawLines makes of the scale's segments at the needle's place.
    const auto expected = [&]() {
        RevScale ticks;
        ticks.maximum = 8000.0f;
        ticks.centreX = page.revNeedle.centreX;
        ticks.centreY = page.revNeedle.centreY;
        ticks.height = page.revNeedle.height;
        const int O = RevScale::TicksPerThousand(8.0f);
        std::vector<cubeScreenLine> lines;
        for (int i = 0; i <= O * 8; ++i)
            ticks.AddTick(static_cast<float>(i) / static_cast<float>(O), 8.0f, nullptr, nullptr, lines);
        device_->screenLineCalls.clear();
        MenuDraw::DrawLines(lines.data(), static_cast<int>(lines.size()), nullptr);
        EXPECT_EQ(device_->screenLineCalls.size(), 1u);
        return device_->screenLineCalls.empty() ? std::vector<cubeScreenLine>{} : device_->screenLineCalls.front();
    };
    const auto same = [](const std::vector<cubeScreenLine>& a, const std::vector<cubeScreenLine>& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(cubeScreenLine)) == 0;
    };
    const struct Case {
        float a, b;  // the counter's place
        int clips;   // cuts by then
        bool offSide; // some segments cut or left out at the screen's edge
    } cases[] = {{0.0f, 0.0f, 1, false}, {0.0f, -180.0f, 2, false}, {100.0f, 100.0f, 3, true}, {100.0f, 100.0f, 3, true},
                 {0.0f, 0.0f, 4, false}};
    int tickSegments = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
        page.PlaceRevCounter(c.a, c.b);
        for (int frame = 0; frame < 3; ++frame) {
            viewed.GetVehicle().SetEngineSpeed(static_cast<float>(1000 + 2000 * frame) / 9.549296585513721f);
            device_->screenLineCalls.clear();
            page.DrawRevCounter();
            ASSERT_EQ(device_->screenLineCalls.size(), 2u);
            const std::vector<cubeScreenLine> scale = device_->screenLineCalls[0];
            const std::vector<cubeScreenLine> needle = device_->screenLineCalls[1];
            // The needle as DrawLines cuts it.
            std::vector<cubeScreenLine> needleLines;
            page.revNeedle.AddNeedle(viewed.GetVehicle().GetEngineSpeed() * 9.549296f / 1000.0f, needleLines);
            device_->screenLineCalls.clear();
            MenuDraw::DrawLines(needleLines.data(), static_cast<int>(needleLines.size()), nullptr);
            ASSERT_EQ(device_->screenLineCalls.size(), 1u);
            EXPECT_TRUE(same(needle, device_->screenLineCalls.front())) << frame;
            EXPECT_TRUE(same(scale, expected())) << frame;
            if (!c.offSide)
                tickSegments = static_cast<int>(scale.size());
            else
                EXPECT_LT(static_cast<int>(scale.size()), tickSegments);
        }
        EXPECT_EQ(page.revScaleClips, c.clips);
    }
    EXPECT_EQ(page.revScalesBuilt, 4);
}

// The flag and penalty boxes stack upwards from the lower left, 51 pixels apart, in the
// order of their conditions; the stop-and-go box counts the viewed car's penalties, not
// the player's. The pit-in box stands apart, at 0.4 of the screen width,
// while the viewed car is in the pit sequence.
TEST_F(RaceHudPageTest, FlagBoxesStackUpwardsWithTheirLabels)
{
    WriteOverlayFonts();
    WriteIconFont("HUD_FlagFont.tga");
    Page page;
    ASSERT_NE(page.flagFont, nullptr);
    const cubeFont* label = TvOverlayMan::GetFont(1);
    ASSERT_NE(label, nullptr);
    Slot& viewed = ThreeCars();
    gDynMan.SetPlayerVehicle(0);
    StewardSaveRecord record;
    record.phaseStart = 0.0f;
    record.phaseEnd = 1e6f;
    ASSERT_TRUE(Steward::RestoreState(record));
    gGame.SetSessionType(6);
    gGame.SetRacePhase(5);
    gVidMan.ResetClock(1.0); // a second after the green
    viewed.GetRaceStatus().finishStatus = RaceStatus::kDisqualified;
    viewed.GetRaceStatus().blueFlagShown = 1;
    viewed.GetRaceStatus().penaltyCount = 2;
    gDynMan.GetSlot(0).GetRaceStatus().penaltyCount = 3;
    viewed.GetVehicle().SetPitState(1);

    device_->ClearCalls();
    device_->userVertices.clear();
    page.DrawFlagBoxes();
    std::vector<DrawnText> boxes, labels;
    for (const DrawnText& t : DrawnTexts({page.flagFont, label}))
        (t.font == page.flagFont ? boxes : labels).push_back(t);

    struct Box {
        float x, y;
        char start;
        const char* label;
    } expected[] = {
        {49.0f, 673.0f, 34, "DQ"},
        {49.0f, 622.0f, 32, "HUD_PLEASE_YIELD"},
        {49.0f, 571.0f, 34, "STOPNGO x 2"},
        {49.0f, 520.0f, 40, "Green Flag!"},
        {409.6f, 673.0f, 44, "HUD_PIT_IN"},
    };
    ASSERT_EQ(boxes.size(), std::size(expected));
    ASSERT_EQ(labels.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Box& e = expected[i];
        SCOPED_TRACE(e.label);
        EXPECT_NEAR(boxes[i].left, e.x, 0.01f);
        EXPECT_NEAR(boxes[i].top, e.y, 0.01f);
        // The start glyph, the fill as wide as the label (9-pixel glyphs at 0.81 over
        // 20-pixel fill glyphs), and the end glyph.
        const int fill = static_cast<int>(std::strlen(e.label) * 9 * 0.81f / 20.0f) + 1;
        EXPECT_EQ(boxes[i].text, std::string(1, e.start) + std::string(static_cast<size_t>(fill), '*') + "+");
        EXPECT_EQ(labels[i].text, e.label);
        EXPECT_NEAR(labels[i].left, e.x + 20.0f + 10.0f, 0.01f);
        EXPECT_NEAR(labels[i].top, e.y + 11.0f, 0.01f);
        EXPECT_EQ(labels[i].colour, Page::kWhite);
    }

    // One penalty of the viewed car reads without a count, whatever the player has; a
    // one-by-one start has no pit-in box.
    viewed.GetRaceStatus().finishStatus = RaceStatus::kRunning;
    viewed.GetRaceStatus().blueFlagShown = 0;
    viewed.GetRaceStatus().penaltyCount = 1;
    gGame.SetRacePhase(8);
    HillClimbStart::SetEnabled(true);
    device_->ClearCalls();
    device_->userVertices.clear();
    page.DrawFlagBoxes();
    std::vector<std::string> drawn;
    for (const DrawnText& t : DrawnTexts({label}))
        drawn.push_back(t.text);
    EXPECT_EQ(drawn, std::vector<std::string>{"STOPNGO"});
}

// The line over the start lights of a networked grid before the lights: the players still
// missing and the time left until 122.5 s on the session clock, or the full grid.
TEST_F(RaceHudPageTest, GridWaitLineOfANetworkedGrid)
{
    WriteOverlayFonts();
    Page page;
    const cubeFont* font = TvOverlayMan::GetFont(1);
    ASSERT_NE(font, nullptr);
    ThreeCars();
    gGame.SetSessionType(6);
    gGame.SetRacePhase(0);
    struct Case {
        int32_t mode, missing;
        double clock;
        const char* line; // null: none
    } cases[] = {
        {3, 2, 100.0, "Waiting for 2 players to join the grid: 00:22"},
        {3, 1, 0.0, "Waiting for 1 player to join the grid: 02:02"},
        {3, 3, 130.0, "Waiting for 3 players to join the grid: 00:00"},
        {3, 0, 100.0, "Grid full. Race Starting: 00:00"},
        {0, 2, 100.0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line ? c.line : "offline");
        NetComm::SetMode(c.mode);
        NetCommImpl::Flow().driversNotInCar = c.missing;
        gVidMan.ResetClock(c.clock);
        device_->ClearCalls();
        device_->userVertices.clear();
        page.DrawGridMessages();
        const std::vector<DrawnText> texts = DrawnTexts({font});
        if (!c.line) {
            EXPECT_TRUE(texts.empty());
            continue;
        }
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].text, c.line);
        EXPECT_EQ(texts[0].colour, page.valueColour);
        // Centred across the screen, 29 pixels over the lights' middle (no light font).
        EXPECT_NEAR(texts[0].left, 512.0f - 9.0f * std::strlen(c.line) / 2.0f, 0.01f);
        EXPECT_NEAR(texts[0].top, 0.32f * 768.0f - 29.0f, 0.01f);
    }
    NetCommImpl::Flow().driversNotInCar = 0;
    NetComm::SetMode(0);
}

// The fuel icon turns from amber towards red as a low tank empties, grey otherwise; the
// amount is written with three figures and outlined by four darker copies.
TEST_F(RaceHudPageTest, FuelIconAndAmount)
{
    WriteOverlayFonts();
    WriteContentFile("UIData/Fonts/HUDIcons.TGA", hud_screen::FontSheet(9));
    Page page;
    const cubeFont* icons = TvOverlayMan::GetFont(4);
    const cubeFont* figures = TvOverlayMan::GetFont(2);
    ASSERT_NE(icons, nullptr);
    ASSERT_NE(figures, nullptr);
    Slot& viewed = ThreeCars();
    gPlayerFile.OfCurrentMode(pf::FuelConsumptionMultiplier).Set(1);
    viewed.GetVehicle().SetFuelScale(1.0f);
    struct Case {
        float fuel;
        uint32_t icon;
        const char* amount;
    } cases[] = {
        {0.0625f, 0xFFFF6E2Fu, "0.06"}, // half the reserve: k = -109
        {0.13f, Page::kGrey, "0.13"},   // above the reserve
        {0.0f, 0xFFFF002Fu, "0.00"},    // k = -219
        {12.34f, Page::kGrey, "12.3"},
        {5.678f, Page::kGrey, "5.68"},
        {100.2f, Page::kGrey, "100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fuel);
        viewed.GetVehicle().SetFuel(c.fuel);
        device_->ClearCalls();
        device_->userVertices.clear();
        page.DrawStatusIcons();
        const std::vector<DrawnText> texts = DrawnTexts({icons, figures});
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts[0].text, "H");
        EXPECT_EQ(texts[0].colour, c.icon);
        std::vector<uint32_t> outline;
        for (const DrawnText& t : texts)
            if (t.font == figures) {
                EXPECT_EQ(t.text, c.amount);
                outline.push_back(t.colour);
            }
        EXPECT_EQ(outline, (std::vector<uint32_t>{0xFF606060, 0xFF606060, 0xFF606060, 0xFF606060, 0xFFEEEEEE}));
    }
}

// The mini HUD's rev bar: 21 segments from the bottom, darkened up to the share of the
// rev range reached, and hidden in the blinking half of the rev limiter's beat.
TEST_F(RaceHudPageTest, MiniHudRevBarTints)
{
    // The buffer the sprites' vertices go through, outliving the page that draws into it.
    uint8_t range[28 * 8] = {};
    cubeVertexBuffer buffer;
    buffer.kinds = kStreamScreen;
    buffer.interleaved = new cubeVertexStream;
    buffer.interleaved->kind = kStreamScreen;
    buffer.lockPointers[cubeVertexBuffer::kSlotInterleaved] = range;
    WriteContentFile("UIData/Hud/MiniHUD_RevBar_White.tga", hud_screen::WhitePicture(16, 6));
    Page page;
    ASSERT_NE(page.miniRevBar, nullptr);
    Slot& viewed = ThreeCars();
    viewed.GetVehicle().SetMaxEngineSpeed(8000.0f / 9.549296f);
    viewed.GetVehicle().SetEngineSpeed(4000.0f / 9.549296f); // q = 0.5 over an idle of 0
    device_->ScriptDynamicBuffer(&buffer);

    const auto barSegments = [&] {
        device_->scriptedVertices.clear();
        page.DrawMiniHud();
        std::vector<RecordingDisplayDevice::ScriptedDraw> bar;
        for (const auto& draw : device_->scriptedVertices)
            if (draw.texture == page.miniRevBar->texture)
                bar.push_back(draw);
        return bar;
    };
    HDVehicle::Get().revLimitTimer = 0.0f;
    const auto bar = barSegments();
    ASSERT_EQ(bar.size(), static_cast<size_t>(Page::kMiniSegments));
    for (size_t i = 0; i < bar.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(bar[i].vertices.size(), 4u);
        // 0.5 > i / 21 for segments 0 to 10.
        for (const cubeScreenVertex& v : bar[i].vertices)
            EXPECT_EQ(v.colour, i <= 10 ? Page::kMiniSegmentLit : Page::kWhite);
        // Each segment 7 pixels over the one below, from (1024 - 51, 768 - 75).
        EXPECT_NEAR(bar[i].vertices[0].y + 0.5f, 768.0f - 75.0f - 7.0f * static_cast<float>(i), 0.01f);
        EXPECT_NEAR(bar[i].vertices[0].x + 0.5f, 1024.0f - 51.0f, 0.01f);
    }

    // The limiter: the bar shows for 0.3 s of every 0.75 s.
    HDVehicle::Get().revLimitTimer = 1.0f;
    struct Case {
        double clock;
        size_t segments;
    } cases[] = {{0.2, 21}, {0.25, 21}, {0.5, 0}, {0.8, 21}, {1.4, 0}};
    for (const Case& c : cases) {
        gVidMan.ResetClock(c.clock);
        EXPECT_EQ(barSegments().size(), c.segments) << c.clock;
    }
    HDVehicle::Get().revLimitTimer = 0.0f;
    device_->ScriptDynamicBuffer(nullptr);
}

// The rev counter's scale by the car's maximum rpm: M thousands, O ticks per thousand,
// and a label on every thousand, or every second one from 16 thousand up.
TEST_F(RaceHudPageTest, RevCounterScaleLabelsByMaximumRpm)
{
    WriteOverlayFonts();
    Page page;
    const cubeFont* font = TvOverlayMan::GetFont(3);
    ASSERT_NE(font, nullptr);
    Slot& viewed = ThreeCars();
    struct Case {
        float maxRpm;
        int thousands, ticksPerThousand;
        std::vector<std::string> labels;
    } cases[] = {
        {6500.0f, 7, 10, {"0", "1", "2", "3", "4", "5", "6", "7"}},
        {11400.0f, 12, 4, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}},
        {15200.0f, 16, 4, {"0", "2", "4", "6", "8", "10", "12", "14", "16"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxRpm);
        viewed.GetVehicle().SetMaxEngineSpeed(c.maxRpm / 9.549296f);
        EXPECT_EQ(Page::ScaleThousands(c.maxRpm), c.thousands);
        EXPECT_EQ(RevScale::TicksPerThousand(static_cast<float>(c.thousands)), c.ticksPerThousand);
        device_->ClearCalls();
        device_->userVertices.clear();
        page.DrawRevCounter();
        EXPECT_FLOAT_EQ(page.revNeedle.maximum, static_cast<float>(c.thousands) * 1000.0f);
        std::vector<std::string> labels;
        for (const DrawnText& t : DrawnTexts({font}))
            if (!t.text.empty() && std::all_of(t.text.begin(), t.text.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
                labels.push_back(t.text);
        EXPECT_EQ(labels, c.labels);
    }
}

// Which boxes each HUD layout draws: the position box (its label), the lap box (its
// best-lap label), the rev counter (its speed unit) and the mini HUD (its background).
TEST_F(RaceHudPageTest, EachLayoutDrawsItsOwnBoxes)
{
    WriteOverlayFonts();
    WriteContentFile("UIData/Hud/MiniHUD_Background.tga", hud_screen::WhitePicture(64, 128));
    Page page;
    ASSERT_NE(page.miniBackground, nullptr);
    const cubeFont* fonts[] = {TvOverlayMan::GetFont(1), TvOverlayMan::GetFont(2), TvOverlayMan::GetFont(3)};
    ThreeCars();
    gPlayerFile[pf::InCarDash].Set(1);
    gPlayerFile[pf::SpeedUnits].Set(0);
    struct Case {
        int mode;
        bool position, lap, rev, mini;
    } cases[] = {
        {0, false, false, false, false}, {1, true, true, true, false},   {2, true, true, false, false},
        {3, false, true, true, false},   {4, false, false, false, false}, {5, true, true, false, true},
        {6, false, true, false, true},   {7, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        gPlayerFile[pf::HUD].Set(static_cast<TvOverlayHUD>(c.mode));
        device_->ClearCalls();
        device_->userVertices.clear();
        page.DrawRaceHud();
        const std::vector<DrawnText> texts = DrawnTexts({fonts[0], fonts[1], fonts[2]});
        const auto drew = [&](const char* text) {
            return std::any_of(texts.begin(), texts.end(), [&](const DrawnText& t) { return t.text == text; });
        };
        bool mini = false;
        for (const testing_support::DeviceCall& call : device_->CallsOf("DrawPrimitives"))
            mini = mini || call.pointers[2] == page.miniBackground->texture;
        EXPECT_EQ(drew("HUD_Position"), c.position);
        EXPECT_EQ(drew("HUD_Best_lap"), c.lap);
        EXPECT_EQ(drew("MPH"), c.rev);
        EXPECT_EQ(mini, c.mini);
    }
}

// The rev counter's speed in the chosen units and its gear, red from 0.96 of the maximum.
TEST_F(RaceHudPageTest, RevCounterSpeedAndGear)
{
    WriteOverlayFonts();
    WriteContentFile("UIData/Fonts/HUDIcons.TGA", hud_screen::FontSheet(9));
    Page page;
    const cubeFont* unit = TvOverlayMan::GetFont(3);
    const cubeFont* icons = TvOverlayMan::GetFont(4);
    ASSERT_NE(icons, nullptr);
    Slot& viewed = ThreeCars();
    const float velocity[3] = {27.78f, 0.0f, 0.0f};
    viewed.GetVehicle().SetVelocity(velocity);
    viewed.GetVehicle().SetMaxEngineSpeed(8000.0f / 9.549296f);
    struct Case {
        int32_t units;
        float rpm;
        const char* unitText;
        const char* speed;
        uint32_t gearColour;
    } cases[] = {
        {1, 7600.0f, "KPH", "100", Page::kBlack}, // r = 0.95
        {0, 7700.0f, "MPH", "062", Page::kRed},   // r = 0.9625
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unitText);
        gPlayerFile[pf::SpeedUnits].Set(c.units);
        viewed.GetVehicle().SetEngineSpeed(c.rpm / 9.549296f);
        device_->ClearCalls();
        device_->userVertices.clear();
        page.DrawRevCounter();
        const std::vector<DrawnText> texts = DrawnTexts({unit, icons});
        const auto find = [&](const char* text) {
            return std::find_if(texts.begin(), texts.end(), [&](const DrawnText& t) { return t.text == text; });
        };
        ASSERT_NE(find(c.unitText), texts.end());
        const auto speed = find(c.speed);
        ASSERT_NE(speed, texts.end());
        EXPECT_EQ(speed->font, icons);
        EXPECT_EQ(speed->colour, Page::kBlack);
        const auto gear = find("N");
        ASSERT_NE(gear, texts.end());
        EXPECT_EQ(gear->colour, c.gearColour);
    }
}

} // namespace
