// The TV overlay pages as the device sees them at 1024 x 768: where each page puts its
// texts, when it ends, and the texts it composes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "App/Source/Frame/game.h"
#include "App/Source/Hud/tvoverlaypage.h"
#include "App/Source/Hud/tvoverlaypages.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/O_BaseGz.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Pit/pitaction.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/letterbox.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/drivingschool.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFont.h"
#include "HudScreen.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "support/FontSheet.h"
#include "support/ProgramState.h"
#include "support/RecordingDevice.h"

using namespace tarn;
using testing_support::RecordingDisplayDevice;

namespace {

constexpr double kFrame = 0.125;
constexpr int kGlyphWidth = 9;
// A drawn text's quads reach past its measured advance by the rest of its last glyph's
// cell.
constexpr float kLastQuadOverhang = 6.0f;

class TvOverlayPagesTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(hud_screen::StartScreen(device_));
        gVidMan.SetFrameTimeStep(kFrame);
        for (const char* file : {"NorvaSans_Semibold_30px.tga", "NorvaSans_Semibold_30px.TGA",
                                 "NorvaSans_Semibold_18px.tga", "KeelGrotsk_Md_KX_17px.tga",
                                 "KeelGrotsk_Md_KX_29px.TGA"})
            WriteContentFile(std::string("UIData/Fonts/") + file, hud_screen::FontSheet(kGlyphWidth));
        TvOverlayMan::SetScale(1.0f, 1.0f);
    }

    void TearDown() override
    {
        TvOverlayMan::Release();
        ProgramTest::TearDown();
    }

    // A text as drawn: its top-left corner, width and colour (the shadow pass left out).
    struct DrawnText {
        float left, top, width;
        uint32_t colour;
    };
    std::vector<DrawnText> Run(TvOverlayPageBase& page, int* result = nullptr)
    {
        device_->ClearCalls();
        device_->userVertices.clear();
        const int r = page.Run();
        if (result)
            *result = r;
        std::vector<DrawnText> texts;
        for (const std::vector<cubeScreenVertex>& call : device_->userVertices) {
            float left = 1e9f, top = 1e9f, right = -1e9f;
            for (const cubeScreenVertex& v : call) {
                if ((v.colour & 0x00FFFFFF) == 0)
                    continue;
                left = std::min(left, v.x);
                right = std::max(right, v.x);
                top = std::min(top, v.y);
            }
            if (right >= left)
                texts.push_back({left + 0.5f, top + 0.5f, right - left, call.back().colour});
        }
        return texts;
    }

    // The width of a text in an overlay font kind at scale 1.
    static float Measure(int kind, const char* text)
    {
        cubeFont* font = TvOverlayMan::GetFont(kind);
        float w = 0.0f;
        font->MeasureText(text, &w, nullptr, 1);
        return w;
    }

    static bool Has(const std::vector<DrawnText>& texts, float left, float top, uint32_t colour)
    {
        return std::any_of(texts.begin(), texts.end(), [&](const DrawnText& t) {
            return std::abs(t.left - left) < 1.5f && std::abs(t.top - top) < 1.5f && t.colour == colour;
        });
    }

    // The HUD layout of the next frames.
    static void Layout(int layout)
    {
        gPlayerFile[pf::HUD].Set(layout);
        TvOverlayMan::SetHudAllowed(true);
        TvOverlayMan::Update();
        ASSERT_EQ(TvOverlayMan::GetHudLayout(), layout);
    }

    // A computer car in the session.
    static Slot& Car(int id, const char* name, int position)
    {
        Slot& slot = gDynMan.GetSlot(id);
        slot.GetVehicle().SetController(kControllerComputer, false);
        slot.SetDriverName(0, name, false);
        slot.GetRaceStatus().position = position;
        return slot;
    }

    RecordingDisplayDevice* device_ = nullptr;
};

constexpr uint32_t kAmber = TvOverlayPageBase::kHighlightColour;
constexpr uint32_t kWhite = TvOverlayPageBase::kTextColour;

} // namespace

TEST_F(TvOverlayPagesTest, PitBoardRowsByLayoutAndItsCountdown)
{
    Car(0, "Ann", 3).GetRaceStatus().laps = 7;
    gDynMan.SetViewedVehicle(0);
    TvOverlayMan::SetGapText("+1.5");
    TvOverlayPagePitBoard board;
    board.Restart();
    // Labels at 1024 - 232 + 5 = 797, values ending at 992; the rows start at the top
    // edge in layout 4 and 151 lower in layout 1.
    for (const int layout : {4, 1}) {
        Layout(layout);
        const float y0 = layout == 4 ? 0.0f : 151.0f;
        const std::vector<DrawnText> texts = Run(board);
        ASSERT_EQ(texts.size(), 6u) << layout;
        for (const float row : {5.0f, 25.0f, 45.0f})
            EXPECT_TRUE(Has(texts, 797.0f, y0 + row, kWhite)) << layout << " " << row;
        EXPECT_TRUE(Has(texts, 992.0f - Measure(2, "+1.5"), y0 + 25.0f, kAmber)) << layout;
        EXPECT_TRUE(Has(texts, 992.0f - Measure(2, "7"), y0 + 45.0f, kAmber)) << layout;
    }

    // Four seconds of drawing, then the first frame below zero hides it and re-arms it.
    TvOverlayMan::ShowPitBoard(true);
    board.Restart();
    int result = 0;
    int calls = 1;
    while (Run(board, &result), result == 0)
        ++calls;
    EXPECT_EQ(calls, 34); // 33 drawn frames of 0.125 s, then the one below zero
    EXPECT_FALSE(TvOverlayMan::IsPitBoardShown());
    EXPECT_EQ(board.countdown, TvOverlayPagePitBoard::kShowTime);

    ReplayManager::SetState(ReplayManager::kStatePlayback);
    EXPECT_TRUE(Run(board).empty());
    EXPECT_EQ(board.countdown, TvOverlayPagePitBoard::kShowTime);
}

TEST_F(TvOverlayPagesTest, CarCaptionPlacesAndEnds)
{
    Car(0, "Ann", 4);
    gDynMan.SetViewedVehicle(0);
    TvOverlayPageGridFocus caption;
    caption.Restart();
    std::vector<DrawnText> texts = Run(caption);
    EXPECT_TRUE(Has(texts, 40.0f, 40.0f, kAmber));
    EXPECT_TRUE(Has(texts, 69.0f, 40.0f, kWhite));
    // Layouts with a HUD at the left edge move it to (1024 - 200) / 2.
    Layout(2);
    texts = Run(caption);
    EXPECT_TRUE(Has(texts, 412.0f, 40.0f, kAmber));

    caption.Restart();
    int result = 0;
    int calls = 1;
    while (Run(caption, &result), result == 0)
        ++calls;
    EXPECT_EQ(calls, 34);

    ReplayManager::SetViewingSession(true);
    caption.Restart();
    Run(caption, &result);
    EXPECT_EQ(result, 1);
}

TEST_F(TvOverlayPagesTest, PenaltyCaptionsAddTheirMarksAndTitle)
{
    Car(0, "Ann", 4);
    gDynMan.SetViewedVehicle(0);
    TvOverlayPageFalseStart jumpStart;
    jumpStart.Restart();
    const std::vector<DrawnText> texts = Run(jumpStart);
    EXPECT_TRUE(Has(texts, 728.0f, 40.0f, 0xFFFF0000u));
    EXPECT_TRUE(Has(texts, 984.0f - Measure(5, "E"), 40.0f, 0xFF00FF00u));
    EXPECT_TRUE(Has(texts, 984.0f - Measure(2, "JUMP START PENALTY"), 20.0f, kAmber));
}

TEST_F(TvOverlayPagesTest, ComparisonGapEndsWithoutANeighbourOnItsLap)
{
    Slot& leader = Car(0, "Ann", 1);
    Slot& lapped = Car(1, "Bo", 2);
    gDynMan.SetViewedVehicle(0);
    TvOverlayPageComparisonGap page;
    int result = 0;

    // Alone on the track: the page ends on its first frame.
    page.Restart();
    EXPECT_TRUE(Run(page, &result).empty());
    EXPECT_EQ(result, 1);

    // The car behind is two laps down: no gap to show.
    leader.GetRaceStatus().laps = 10;
    lapped.GetRaceStatus().laps = 8;
    leader.GetRaceStatus().carBehind = &lapped;
    page.Restart();
    EXPECT_TRUE(Run(page, &result).empty());
    EXPECT_EQ(result, 1);
    EXPECT_LT(page.gap, 0.0f);
    EXPECT_EQ(page.other, nullptr);
}

TEST_F(TvOverlayPagesTest, GridWalkRevealsRowsAndScrolls)
{
    for (int id = 0; id < 24; ++id) {
        Car(id, "Driver", id + 1).GetRaceStatus().gridPosition = id + 1;
        Steward::SetPositionTableEntry(id, id);
    }
    TvOverlayPageGridWalk grid;
    grid.Restart();
    grid.poleOnLeft = true;
    std::vector<DrawnText> texts = Run(grid);
    // Places 1 and 2 at once, in the pole's column at 228 and the other at 542.
    EXPECT_TRUE(Has(texts, 228.0f, 160.0f, kAmber));
    EXPECT_TRUE(Has(texts, 542.0f, 192.0f, kAmber));
    EXPECT_FALSE(Has(texts, 228.0f, 224.0f, kAmber));

    for (int reveal = 1; reveal <= 22; ++reveal) {
        grid.OnNextSubject();
        EXPECT_EQ(grid.shownRows, reveal / 2);
    }
    EXPECT_EQ(grid.shownRows, 11); // places 23 and 24
    // Rows 5..11 are due: place 11 is at the top.
    texts = Run(grid);
    EXPECT_TRUE(Has(texts, 228.0f, 128.0f + (11 - 10) * 32.0f, kAmber));
    EXPECT_FALSE(Has(texts, 228.0f, 128.0f + (9 - 10) * 32.0f, kAmber));

    grid.Restart();
    grid.poleOnLeft = false;
    texts = Run(grid);
    EXPECT_TRUE(Has(texts, 542.0f, 160.0f, kAmber));
    EXPECT_TRUE(Has(texts, 228.0f, 192.0f, kAmber));
}

TEST_F(TvOverlayPagesTest, LapOfHonourTexts)
{
    struct Case {
        float time;
        const char* text;
    };
    for (const Case& c : {Case{2712.25f, "TIME: 45:12.250"}, Case{4000.125f, "TIME: 1:06:40.125"}}) {
        char text[64];
        FormatRaceTime(text, sizeof(text), c.time);
        EXPECT_STREQ(text, c.text);
    }
    char text[64];
    FormatAverageSpeed(text, sizeof(text), 10, 4000.0f, 2712.25f, true);
    EXPECT_STREQ(text, "AVG. SPEED:  53.092 kph");
    FormatAverageSpeed(text, sizeof(text), 10, 4000.0f, 2712.25f, false);
    EXPECT_STREQ(text, "AVG. SPEED:  32.990 mph");
    FormatAverageSpeed(text, sizeof(text), 10, 4000.0f, 0.0f, true);
    EXPECT_STREQ(text, "AVG. SPEED:   0.000 kph");

    // Not the winner: the page ends at once.
    Car(0, "Ann", 2).GetRaceStatus().finishStatus = RaceStatus::kFinished;
    gDynMan.SetViewedVehicle(0);
    TvOverlayPageLapOfHonor page;
    page.Restart();
    int result = 0;
    Run(page, &result);
    EXPECT_EQ(result, 1);
}

TEST_F(TvOverlayPagesTest, RaceClassificationShowsTheFinishersSixAtATime)
{
    gPlayerFile[pf::NoAIControl].Set(1);
    struct Case {
        int finishers;
        int firstShown, rows;
    };
    for (const Case& c : {Case{8, 7, 2}, Case{6, 1, 6}, Case{13, 13, 1}}) {
        SCOPED_TRACE(c.finishers);
        for (int id = 0; id < 14; ++id) {
            Slot& car = Car(id, "Driver", id + 1);
            RaceStatus& status = car.GetRaceStatus();
            status.laps = id < c.finishers ? 10 : 9;
            status.finishStatus = id < c.finishers ? RaceStatus::kFinished : RaceStatus::kRunning;
            Steward::SetPositionTableEntry(id, id);
        }
        gDynMan.SetPlayerVehicle(13);
        TvOverlayPageRaceClassification page;
        page.Restart();
        std::vector<DrawnText> texts = Run(page);
        EXPECT_EQ(page.finishers, c.finishers);
        // Position numbers end at x0 = 25, rows 20 apart from y = 20.
        int rows = 0;
        for (int r = 0; r < 6; ++r) {
            const std::string number = std::to_string(c.firstShown + r);
            if (Has(texts, 25.0f - Measure(2, number.c_str()), 20.0f + 20.0f * r, kAmber))
                ++rows;
        }
        EXPECT_EQ(rows, c.rows);
    }
}

TEST_F(TvOverlayPagesTest, HeadersNeedTheLetterboxAndTheirState)
{
    TvOverlayPageInstantReplayHeader replay;
    int result = 0;
    Letterbox::current = 0.0f;
    Run(replay, &result);
    EXPECT_EQ(result, 1);

    Letterbox::current = 0.1f;
    Letterbox::target = 0.1f;
    replay.title = "Replay";
    std::vector<DrawnText> texts = Run(replay, &result);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(Has(texts, 40.0f, Letterbox::GetHeight() * 768.0f - 20.0f, kWhite));

    // The pit timer lasts while the viewed car stands at its box.
    Car(0, "Ann", 1);
    gDynMan.SetViewedVehicle(0);
    TvOverlayPagePitTimerHeader pitTimer;
    Run(pitTimer, &result);
    EXPECT_EQ(result, 1);
}

TEST_F(TvOverlayPagesTest, EscMenuChoiceRangeByGameMode)
{
    struct Case {
        int mode;
        const char* champ;
        int school;
        int32_t result;
        int32_t first, last, preset;
    };
    const Case cases[] = {
        {kModeChampionship, "Custom.gdb", 0, 0, 500, 504, 502},
        {kModeChampionship, "Season.gdb", 0, 0, 0, 4, 2},
        {kModeTimeTrial, "", 0, 0, 400, 404, 402},
        {kModeDriverDuel, "", 0, 0, 400, 404, 402},
        {kModeDrivingSchool, "", 1, 0, 200, 204, 202},
        {kModeDrivingSchool, "", 1, DrivingSchool::kGold, 200, 203, 202},
        {kModeDrivingSchool, "", 2, 0, 300, 304, 302},
        {kModeDrivingSchool, "", 3, 0, 100, 103, 101},
        {kModeDrivingSchool, "", 4, 0, 7, 8, 9},
        {kModeDrivingSchool, "", 4, DrivingSchool::kPass, 7, 7, 9},
        {2, "", 0, 0, 0, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + c.champ + " " + std::to_string(c.school));
        gPlayerFile[pf::SettingsType].Set(c.mode);
        gPlayerFile[pf::ChampGDB].Set(c.champ);
        DrivingSchool::SetMode(static_cast<uint8_t>(c.school));
        DrivingSchool::SetLastResult(c.result);
        int32_t first = 7, last = 8, preset = 9;
        GetEscMenuChoiceRange(&first, &last, &preset);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
        EXPECT_EQ(preset, c.preset);
        // Without a place for the preset, the other two still come.
        first = last = 7;
        GetEscMenuChoiceRange(&first, &last, nullptr);
        EXPECT_EQ(first, c.first);
    }
}

TEST_F(TvOverlayPagesTest, EscMenuPageByGameMode)
{
    struct Case {
        int mode;
        const char* champ;
        int school;
        const char* page;
    };
    const Case cases[] = {
        {kModeChampionship, "Custom", 0, "CCESC MENU"}, {kModeChampionship, "", 0, "ESC MENU"},
        {kModeDrivingSchool, "", 1, "DST MENU"},        {kModeDrivingSchool, "", 2, "DSA MENU"},
        {kModeDrivingSchool, "", 0, "DSO MENU"},        {kModeDrivingSchool, "", 3, "DSO MENU"},
        {kModeDrivingSchool, "", 4, nullptr},           {2, "Custom", 0, "ESC MENU"},
    };
    for (const Case& c : cases) {
        gPlayerFile[pf::SettingsType].Set(c.mode);
        gPlayerFile[pf::ChampGDB].Set(c.champ);
        DrivingSchool::SetMode(static_cast<uint8_t>(c.school));
        const char* page = TvEscMenu::PageOfMode();
        if (c.page)
            EXPECT_STREQ(page, c.page);
        else
            EXPECT_EQ(page, nullptr);
    }
}

TEST_F(TvOverlayPagesTest, DrivingSchoolPrompts)
{
    gPlayerFile[pf::SettingsType].Set(kModeDrivingSchool);
    DrivingSchool::SetMode(DrivingSchool::kAttempt);
    DrivingSchool::Challenge& challenge = DrivingSchool::GetChallenge();
    challenge.active = true;
    challenge.waitingForAccelerator = true;
    TvOverlayPageDrivingSchool page;
    constexpr uint32_t kTranslucentWhite = 0x60FFFFFF;

    std::vector<DrawnText> texts = Run(page);
    ASSERT_EQ(texts.size(), 1u);
    // The two prompts differ by seven glyphs: a glyph's width tells them apart.
    EXPECT_NEAR(texts[0].width, Measure(2, "Get Ready for Manual Control"), kGlyphWidth);
    challenge.approach = 3.0f;
    texts = Run(page);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NEAR(texts[0].width, Measure(2, "Hold down Accelerator"), kGlyphWidth);
    Run(page);
    EXPECT_EQ(challenge.startSteps, 1); // acknowledged once
    EXPECT_FALSE(challenge.waitingForAccelerator);

    // The countdown started 1.5 s ago shows "3", 0.2 s ago nothing, 3.9 s ago "1" (the
    // paused game's clock stands at 0).
    gGame.SetPaused(true);
    challenge.countdownRunning = true;
    struct Tick {
        float since;
        const char* shown;
    };
    for (const Tick& t : {Tick{1.5f, "3"}, Tick{0.2f, nullptr}, Tick{3.9f, "1"}}) {
        challenge.countdownStart = static_cast<float>(gVidMan.GetSessionClock()) - t.since;
        texts = Run(page);
        if (!t.shown) {
            EXPECT_TRUE(texts.empty()) << t.since;
            continue;
        }
        ASSERT_EQ(texts.size(), 1u) << t.since;
        EXPECT_NEAR(texts[0].left, 600.0f - Measure(2, t.shown) / 2.0f, 1.5f);
        EXPECT_EQ(texts[0].colour, kTranslucentWhite);
    }

    // Handed over, with no time left: the red zero time.
    challenge.controlHanded = true;
    challenge.goTime = -10.0f;
    challenge.timeLeft = 0.0f;
    texts = Run(page);
    EXPECT_TRUE(Has(texts, 280.0f, 380.0f, 0x60FF0000u));

    ReplayManager::SetState(ReplayManager::kStatePlayback);
    EXPECT_TRUE(Run(page).empty());
}

TEST_F(TvOverlayPagesTest, PagesWithScreensLeaveTheMenusScreensInPlace)
{
    // The pages' own screens come and go with the pages; the menus keep finding theirs.
    gPlayerFile[pf::SettingsType].Set(kModeChampionship);
    const Options_Screens* menus = Options_Screens::Get();
    for (int session = 0; session < 2; ++session) {
        TvOverlayMan::Init();
        ASSERT_NE(TvOverlayMan::GetEscMenuPage(), nullptr);
        ASSERT_NE(TvOverlayMan::GetPage(6), nullptr);
        EXPECT_EQ(Options_Screens::Get(), menus);
        TvOverlayMan::GetEscMenuPage()->Run();
        EXPECT_EQ(Options_Screens::Get(), menus);
    }
    TvOverlayMan::Release();
    EXPECT_EQ(TvOverlayMan::GetEscMenuPage(), nullptr);
    EXPECT_EQ(TvOverlayMan::GetHeader(0), nullptr);
    EXPECT_EQ(Options_Screens::Get(), menus);
}

namespace {

// A menu file of pages each holding the named text gizmos at (0, 0).
std::string MenuFile(const std::vector<std::pair<std::string, std::vector<std::string>>>& pages)
{
    std::string text = "LAYER=NORMAL\n{\nNAME=\"OVERLAY\"\n";
    for (const auto& [page, gizmos] : pages) {
        text += "PAGE=\"" + page + "\"\n{\nNAME=\"" + page + "\"\n";
        for (const std::string& gizmo : gizmos)
            text += "GIZMO=Generic_Text_Align_Center\n{\nNAME=\"" + gizmo + "\"\nPOS-W-H=(0,0,100,20)\n}\n";
        text += "}\n";
    }
    return text + "}\n";
}

} // namespace

TEST_F(TvOverlayPagesTest, EscMenuOpensOnThePageOfItsModeAndShowsTheResultWord)
{
    WriteContentFile("UIData/EscMenu.mnu", MenuFile({{"ESC MENU", {}}, {"DSA MENU", {}}}));
    gPlayerFile[pf::SettingsType].Set(kModeDrivingSchool);
    DrivingSchool::SetMode(DrivingSchool::kAttempt);
    DrivingSchool::SetLastResult(DrivingSchool::kGold);
    TvEscMenu menu;
    EXPECT_STREQ(menu.screens.GetCurrentPageName(), "DSA MENU");
    // The menu takes the mouse: free look goes off, and a held button reaches no control.
    CamMan::mouseLook = true;
    HWInput::OnMouseEvent(0, 0, 0, 1);
    // "GOLD" centred at (1024 / 4 - 8, 768 / 7 - 110), opaque.
    const std::vector<DrawnText> texts = Run(menu);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0].colour, 0xFFFFFF30u);
    EXPECT_FALSE(CamMan::mouseLook);
    EXPECT_EQ(HWInput::GetMouseState().buttons[0], 0);

    gPlayerFile[pf::SettingsType].Set(2);
    TvEscMenu race;
    EXPECT_STREQ(race.screens.GetCurrentPageName(), "ESC MENU");
}

TEST_F(TvOverlayPagesTest, ReplayHeaderPlacesItsControlsByTheReplayHud)
{
    WriteContentFile("UIData/ReplayMenu.mnu",
                     MenuFile({{"INGAME REPLAY PAGE",
                                {"INGAME_REPLAY_CURRENTDRIVER", "INGAME_REPLAY_MONITORSPLIT",
                                 "INGAME_REPLAY_KELBRIXLOGO", "INGAME_REPLAY_MAX_KELBRIXLOGO"}}}));
    TvOverlayPageInstantReplayHeader header;
    ASSERT_STREQ(header.screens.GetCurrentPageName(), "INGAME REPLAY PAGE");
    Letterbox::current = 0.1f;
    ReplayManager::SetState(ReplayManager::kStatePlayback);
    struct Case {
        int replayHud;
        int32_t x;
        bool logos;
    };
    for (const Case& c : {Case{4, 32, true}, Case{1, 300, false}}) {
        gPlayerFile[pf::ReplayHUD].Set(c.replayHud);
        int result = 1;
        Run(header, &result);
        EXPECT_EQ(result, 0);
        Options_BaseGizmo* driver = header.screens.FindGizmo("INGAME_REPLAY_CURRENTDRIVER");
        ASSERT_NE(driver, nullptr);
        EXPECT_EQ(driver->GetLeft(), c.x) << c.replayHud;
        EXPECT_EQ(header.screens.FindGizmo("INGAME_REPLAY_KELBRIXLOGO")->IsVisible(), c.logos) << c.replayHud;
    }
}

namespace {

// A menu file whose one page shows a caption in the 30 px overlay font.
std::string CaptionMenuFile(const std::string& page, const std::string& caption)
{
    return "OPTIONSFONT=\"FT_TITLE\"\n{\nFILE=\"NorvaSans_Semibold_30px.tga\"\nCOLORARGB=(255,255,255,255)\n}\n"
           "ATTRIBUTESET=\"TITLE\"\n{\nFONT1=\"FT_TITLE\"\nFONT2=\"FT_TITLE\"\n"
           "FONT3=\"FT_TITLE\"\nFONT4=\"FT_TITLE\"\n}\n"
           "LAYER=NORMAL\n{\nNAME=\"OVERLAY\"\nPAGE=\"" +
           page + "\"\n{\nNAME=\"" + page +
           "\"\nGIZMO=Generic_Text_Align_Center\n{\nNAME=\"TITLE\"\nPOS-W-H=(100,100,300,40)\n"
           "ATTRIBUTESET=\"TITLE\"\nCAPTION1=\"" +
           caption + "\"\n}\n}\n}\n";
}

} // namespace

TEST_F(TvOverlayPagesTest, ComparisonGapTextAndItsEnd)
{
    Slot& ahead = Car(0, "Ann", 1);
    Slot& viewed = Car(1, "Bo", 2);
    Slot& third = Car(2, "Cy", 3);
    viewed.GetRaceStatus().carAhead = &ahead;
    gDynMan.SetViewedVehicle(1);
    TvOverlayPageComparisonGap page;
    page.Restart();
    // The gap chosen on the first frame: 2.5 s to the car ahead.
    page.gap = 2.5f;
    page.other = &ahead;
    int result = 1;
    std::vector<DrawnText> texts = Run(page, &result);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(Has(texts, 512.0f - Measure(2, " 2.500") / 2.0f, 40.0f, kAmber));
    EXPECT_TRUE(Has(texts, 40.0f, 20.0f, kWhite)); // the front car's place

    // A place of 25 or more is left out.
    ahead.GetRaceStatus().position = 25;
    texts = Run(page, &result);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(Has(texts, 40.0f, 20.0f, kWhite));

    // Another car moved in between: the page ends.
    viewed.GetRaceStatus().carAhead = &third;
    EXPECT_TRUE(Run(page, &result).empty());
    EXPECT_EQ(result, 1);
}

TEST_F(TvOverlayPagesTest, RaceClassificationRowsAndGaps)
{
    gPlayerFile[pf::NoAIControl].Set(1);
    struct Case {
        int leaderLaps;
        const char* leaderText;
    };
    for (const Case& c : {Case{1, "1 LAP"}, Case{10, "10 LAPS"}}) {
        SCOPED_TRACE(c.leaderLaps);
        // The leader and two cars behind on its lap, 12.5 s and 75.5 s later across the
        // line; a fourth car a lap down.
        const float behind[3] = {0.0f, 12.5f, 75.5f};
        for (int id = 0; id < 4; ++id) {
            RaceStatus& status = Car(id, "Driver", id + 1).GetRaceStatus();
            status.laps = id < 3 ? c.leaderLaps : c.leaderLaps - 1;
            status.finishStatus = id < 3 ? RaceStatus::kFinished : RaceStatus::kRunning;
            status.lapStartTimes.assign(16, -1.0f);
            if (id < 3)
                status.SetLapStartTime(c.leaderLaps + 1, 600.0f + behind[id]);
            Steward::SetPositionTableEntry(id, id);
        }
        gDynMan.SetPlayerVehicle(3);
        TvOverlayPageRaceClassification page;
        page.Restart();
        const std::vector<DrawnText> texts = Run(page);
        ASSERT_EQ(page.finishers, 3);
        const float column = 25.0f + 150.0f;
        EXPECT_TRUE(Has(texts, column, 20.0f, kAmber));
        const auto widthAt = [&](float y) {
            for (const DrawnText& t : texts)
                if (std::abs(t.left - column) < 1.5f && std::abs(t.top - y) < 1.5f)
                    return t.width;
            return -1.0f;
        };
        EXPECT_NEAR(widthAt(20.0f), Measure(2, c.leaderText) + kLastQuadOverhang, 1.5f);
        EXPECT_NEAR(widthAt(40.0f), Measure(2, "12.500") + kLastQuadOverhang, 1.5f);
        EXPECT_NEAR(widthAt(60.0f), Measure(2, "1:15.500") + kLastQuadOverhang, 1.5f);
    }

    // Rows stand 107 lower in the layouts with the HUD at the top left.
    Layout(2);
    TvOverlayPageRaceClassification page;
    page.Restart();
    const std::vector<DrawnText> texts = Run(page);
    EXPECT_TRUE(Has(texts, 25.0f - Measure(2, "1"), 127.0f, kAmber));
    EXPECT_TRUE(Has(texts, 25.0f - Measure(2, "3"), 167.0f, kAmber));
}

// A driver's name ends short of the time column: a name that fits stands at its width, a
// longer one is narrowed down to four fifths of it, and a name longer still is cut there.
TEST_F(TvOverlayPagesTest, RaceClassificationNamesStayClearOfTheTimes)
{
    gPlayerFile[pf::NoAIControl].Set(1);
    // The name column runs from x0 + 20 to 8 short of the time column at x0 + 150: 122
    // units, 13 glyphs of 9 at full width, 16 narrowed.
    const struct Case {
        const char* name;
        bool narrowed, cut;
    } cases[] = {{"Ada Marsk", false, false},
                 {"Quinta Lindqvar", true, false},
                 {"Quinta Lindqvar-Abernathy", true, true}};
    const float nameLeft = 25.0f + 20.0f;
    const float timeLeft = 25.0f + 150.0f;
    for (int id = 0; id < 3; ++id) {
        RaceStatus& status = Car(id, cases[id].name, id + 1).GetRaceStatus();
        status.laps = 5;
        status.finishStatus = RaceStatus::kFinished;
        status.lapStartTimes.assign(16, -1.0f);
        status.SetLapStartTime(6, 600.0f + 12.5f * static_cast<float>(id));
        Steward::SetPositionTableEntry(id, id);
    }
    // The player still on the track a lap down: the list waits for it.
    RaceStatus& player = Car(3, "Driver", 4).GetRaceStatus();
    player.laps = 4;
    player.finishStatus = RaceStatus::kRunning;
    Steward::SetPositionTableEntry(3, 3);
    gDynMan.SetPlayerVehicle(3);
    TvOverlayPageRaceClassification page;
    page.Restart();
    const std::vector<DrawnText> texts = Run(page);
    const std::vector<std::vector<cubeScreenVertex>> rowCalls = device_->userVertices;
    ASSERT_EQ(page.finishers, 3);
    for (int row = 0; row < 3; ++row) {
        const Case& c = cases[row];
        SCOPED_TRACE(c.name);
        const float y = 20.0f + 20.0f * static_cast<float>(row);
        // The name as drawn, and the vertices of the whole name drawn without a limit.
        const auto at = [&](const DrawnText& t) {
            return std::abs(t.left - nameLeft) < 1.5f && std::abs(t.top - y) < 1.5f;
        };
        const auto name = std::find_if(texts.begin(), texts.end(), at);
        ASSERT_NE(name, texts.end());
        size_t vertices = 0;
        for (const std::vector<cubeScreenVertex>& call : rowCalls) {
            float left = 1e9f, top = 1e9f;
            for (const cubeScreenVertex& v : call) {
                left = std::min(left, v.x);
                top = std::min(top, v.y);
            }
            if (!call.empty() && at(DrawnText{left + 0.5f, top + 0.5f, 0.0f, 0}))
                vertices = call.size();
        }
        ASSERT_GT(vertices, 0u);
        EXPECT_TRUE(Has(texts, timeLeft, y, kAmber));
        EXPECT_LT(name->left + name->width, timeLeft);
        device_->userVertices.clear();
        page.DrawText(c.name, 0.0f, 0.0f, kWhite, TvOverlayPageBase::kAlignLeft, 2, 1.0f, 1.0f);
        ASSERT_EQ(device_->userVertices.size(), 1u);
        const size_t wholeVertices = device_->userVertices.back().size();
        const float fullWidth = Measure(2, c.name) + kLastQuadOverhang;
        if (c.narrowed)
            EXPECT_LT(name->width, fullWidth - 1.0f);
        else
            EXPECT_NEAR(name->width, fullWidth, 1.5f);
        if (c.cut)
            EXPECT_LT(vertices, wholeVertices);
        else
            EXPECT_EQ(vertices, wholeVertices);
    }
}

TEST_F(TvOverlayPagesTest, RaceClassificationHandsTheWinnerToTheLapOfHonour)
{
    ASSERT_EQ(TvOverlayMan::Init(), 0);
    for (int id = 0; id < 3; ++id) {
        RaceStatus& status = Car(id, "Driver", id + 1).GetRaceStatus();
        status.laps = 5;
        status.finishStatus = RaceStatus::kFinished;
        Steward::SetPositionTableEntry(id, id);
    }
    Slot& player = gDynMan.GetSlot(2);
    player.GetVehicle().SetController(kControllerLocalPlayer, false);
    gDynMan.SetPlayerVehicle(2);
    gDynMan.SetViewedVehicle(2);
    struct Case {
        int noAiControl;
        int result;
    };
    for (const Case& c : {Case{1, 1}, Case{0, 0}}) {
        SCOPED_TRACE(c.noAiControl);
        gPlayerFile[pf::NoAIControl].Set(c.noAiControl);
        TvOverlayPageRaceClassification page;
        page.Restart();
        int result = -1;
        Run(page, &result);
        EXPECT_EQ(result, c.result);
    }
    EXPECT_EQ(player.GetVehicle().GetController(), kControllerComputer);
    EXPECT_EQ(gDynMan.GetViewedSlot(), &gDynMan.GetSlot(0));
}

TEST_F(TvOverlayPagesTest, GridWalkScrollsAndLeavesOutMissingPlaces)
{
    for (int id = 0; id < 16; ++id) {
        Car(id, "Driver", id + 1).GetRaceStatus().gridPosition = id + 1;
        Steward::SetPositionTableEntry(id, id);
    }
    // A car without a grid place keeps its row, without a number.
    gDynMan.GetSlot(3).GetRaceStatus().gridPosition = -1;
    TvOverlayPageGridWalk grid;
    grid.Restart();
    grid.poleOnLeft = true;
    grid.revealInterval = 0.0f;
    for (int reveal = 0; reveal < 3; ++reveal)
        grid.OnNextSubject();
    gGame.SetSessionType(kSessionRace1);
    std::vector<DrawnText> texts = Run(grid);
    EXPECT_TRUE(Has(texts, 228.0f, 224.0f, kAmber));  // place 3 at (228, 128 + 3 x 32)
    EXPECT_FALSE(Has(texts, 542.0f, 256.0f, kAmber)); // place 4 has no number...
    EXPECT_TRUE(Has(texts, 542.0f + 29.0f, 296.0f, kAmber)); // ...but its row, with no time

    // Eight rows due: the first has scrolled off, place 3 is at the top.
    for (int reveal = 3; reveal < 15; ++reveal)
        grid.OnNextSubject();
    ASSERT_EQ(grid.shownRows, 7);
    texts = Run(grid);
    EXPECT_FALSE(Has(texts, 228.0f, 128.0f, kAmber));
    EXPECT_TRUE(Has(texts, 228.0f, 160.0f, kAmber));
}

TEST_F(TvOverlayPagesTest, TitleWithoutASeasonEntryWaitsItsTimeAndEnds)
{
    TvOverlayPageGrandPrixTitle title;
    title.Restart();
    int result = 0;
    int calls = 0;
    bool drew = false;
    while (result == 0 && calls < 1000) {
        drew = drew || !Run(title, &result).empty();
        ++calls;
    }
    EXPECT_FALSE(drew);
    EXPECT_EQ(calls, 82); // 81 frames of 0.125 s take it below zero, the next ends it
}

TEST_F(TvOverlayPagesTest, PitStopScreenOnlyForThePlayerAtTheBox)
{
    WriteContentFile("UIData/PitstopMenu.mnu", CaptionMenuFile("PITSTOP", "PIT STOP"));
    Car(0, "Ann", 1);
    Car(1, "Bo", 2);
    gDynMan.SetPlayerVehicle(0);
    TvOverlayPagePitStop page;
    page.Restart();
    EXPECT_STREQ(page.screens.GetCurrentPageName(), "PITSTOP");
    struct Case {
        int viewed;
        bool escMenu;
        bool playback;
        bool drawn;
    };
    const Case cases[] = {
        {0, false, false, true}, {1, false, false, false}, {0, true, false, false}, {0, false, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.viewed) + " " + std::to_string(c.escMenu) + " " + std::to_string(c.playback));
        gDynMan.SetViewedVehicle(c.viewed);
        TvOverlayMan::SetEscMenuShown(c.escMenu);
        ReplayManager::SetState(c.playback ? ReplayManager::kStatePlayback : ReplayManager::kStateRecord);
        int result = 1;
        Run(page, &result);
        // The menus draw their texts by copies.
        EXPECT_EQ(device_->CountOf("CopyRect") > 0, c.drawn);
        EXPECT_EQ(result, 0);
    }
}

TEST_F(TvOverlayPagesTest, QualifyingClassificationRunsItsScreens)
{
    WriteContentFile("UIData/QualifyResults.mnu", CaptionMenuFile("CLASSIFICATION", "QUALIFYING"));
    TvOverlayPageQualifyClassification page;
    page.Restart();
    EXPECT_STREQ(page.screens.GetCurrentPageName(), "CLASSIFICATION");
    int result = 1;
    Run(page, &result);
    EXPECT_GT(device_->CountOf("CopyRect"), 0); // the menus draw their texts by copies
    EXPECT_EQ(result, 0);
}

TEST_F(TvOverlayPagesTest, DemoAndPitTimerHeaders)
{
    Letterbox::current = 0.1f;
    Letterbox::target = 0.1f;
    const float titleY = Letterbox::GetHeight() * 768.0f - 20.0f;
    // The session clock stands still while paused.
    gGame.SetPaused(true);
    TvOverlayPageDemoModeHeader demo;
    struct Tick {
        double clock;
        bool shown;
    };
    for (const Tick& t : {Tick{1.5, true}, Tick{2.5, false}, Tick{3.0, true}}) {
        gVidMan.ResetClock(t.clock);
        int result = 1;
        const std::vector<DrawnText> texts = Run(demo, &result);
        EXPECT_EQ(result, 0);
        ASSERT_EQ(texts.size(), t.shown ? 1u : 0u) << t.clock;
        if (t.shown)
            EXPECT_NEAR(texts[0].width, Measure(0, "DEMO MODE") + kLastQuadOverhang, 1.5f);
    }

    // The pit timer counts from the stop's start while the viewed car is at its box, and
    // ends when it leaves.
    Slot& car = Car(0, "Ann", 1);
    gDynMan.SetViewedVehicle(0);
    gVidMan.ResetClock(10.0);
    car.GetVehicle().SetPitState(PitStateInLane);
    car.GetVehicle().SetPitState(PitStateAtBox);
    gVidMan.ResetClock(car.GetVehicle().GetPitAction().GetStateStartTime() + 12.5);
    TvOverlayPagePitTimerHeader pitTimer;
    int result = 1;
    const std::vector<DrawnText> texts = Run(pitTimer, &result);
    EXPECT_EQ(result, 0);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(Has(texts, 40.0f, titleY, kWhite));
    EXPECT_NEAR(texts[0].width, Measure(0, "12.5") + kLastQuadOverhang, 1.5f);
    car.GetVehicle().SetPitState(PitStateNone);
    EXPECT_TRUE(Run(pitTimer, &result).empty());
    EXPECT_EQ(result, 1);
}

TEST_F(TvOverlayPagesTest, HillclimbLeaderboardRowsAroundTheViewedCar)
{
    Layout(4);
    // Twelve timed cars, ranked by their best runs: car i is i-th.
    for (int id = 0; id < 12; ++id) {
        RaceStatus& status = Car(id, "Driver", id + 1).GetRaceStatus();
        status.bestLapTimes[1] = 60.0f + static_cast<float>(id);
        status.lastSplit1 = -1.0f;
        status.gridPosition = id + 1;
        status.lapSection = 0; // on the way up: the best runs are ranked
    }
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
    HillClimbStart::SortOrders();
    ASSERT_EQ(HillClimbStart::GetSlotInOrder(1, 9), 9);

    struct Case {
        int viewed;
        std::vector<int> shown; // the places listed after the first
    };
    for (const Case& c : {Case{9, {8, 9, 10, 11, 12}}, Case{2, {2, 3, 4, 5, 6}}}) {
        SCOPED_TRACE(c.viewed);
        gDynMan.SetViewedVehicle(c.viewed);
        TvOverlayPageHillclimbLeaderboard board;
        board.Restart();
        int result = 1;
        const std::vector<DrawnText> texts = Run(board, &result);
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(Has(texts, 25.0f - Measure(2, "1"), 20.0f, kWhite));
        EXPECT_TRUE(Has(texts, 175.0f, 20.0f, 0xFF00FF00u)); // the first time, green
        for (size_t row = 0; row < c.shown.size(); ++row) {
            const std::string place = std::to_string(c.shown[row]);
            EXPECT_TRUE(Has(texts, 25.0f - Measure(2, place.c_str()), 40.0f + 20.0f * static_cast<float>(row), kWhite))
                << place;
        }
        // The glyphs share one width: the third row tells one- from two-digit places.
        const char* notThird = c.viewed == 9 ? "4" : "10";
        EXPECT_FALSE(Has(texts, 25.0f - Measure(2, notThird), 80.0f, kWhite));
    }

    // The times: the first " %.1d:%06.3f", the others the difference after "+".
    gDynMan.SetViewedVehicle(9);
    TvOverlayPageHillclimbLeaderboard board;
    board.Restart();
    const std::vector<DrawnText> texts = Run(board);
    const auto widthAt = [&](float y, uint32_t colour) {
        for (const DrawnText& t : texts)
            if (std::abs(t.left - 175.0f) < 1.5f && std::abs(t.top - y) < 1.5f && t.colour == colour)
                return t.width;
        return -1.0f;
    };
    EXPECT_NEAR(widthAt(20.0f, 0xFF00FF00u), Measure(2, " 1:00.000") + kLastQuadOverhang, 1.5f);
    EXPECT_NEAR(widthAt(120.0f, kWhite), Measure(2, "+0:11.000") + kLastQuadOverhang, 1.5f);

    // Five seconds, or none in HUD layout 0.
    int result = 0;
    int calls = 1;
    while (Run(board, &result), result == 0 && calls < 1000)
        ++calls;
    EXPECT_EQ(calls, 40); // 40 drawn frames of 0.125 s, then it ends
    Layout(0);
    board.Restart();
    Run(board, &result);
    EXPECT_EQ(result, 1);
}

TEST_F(TvOverlayPagesTest, TheFontListIsSearchedAgainOnlyAfterAFontWasDestroyed)
{
    // Every kind once: each font is found in the engine's list once.
    cubeFont* fonts[TvOverlayMan::kFontKindCount] = {};
    for (int kind = 0; kind < TvOverlayMan::kFontKindCount; ++kind)
        fonts[kind] = TvOverlayMan::GetFont(kind);
    ASSERT_NE(fonts[1], nullptr);
    const uint32_t searched = TvOverlayMan::FontListSearches();
    // A race's frames of texts: no search while no font goes.
    for (int frame = 0; frame < 60; ++frame)
        for (int kind = 0; kind < TvOverlayMan::kFontKindCount; ++kind)
            EXPECT_EQ(TvOverlayMan::GetFont(kind), fonts[kind]);
    EXPECT_EQ(TvOverlayMan::FontListSearches(), searched);

    // Another font destroyed: the next asking searches once, and finds its font.
    cubeFont* other = nullptr;
    ASSERT_EQ(cubeEngine::CreateFont("UIData\\Fonts\\KeelGrotsk_Md_KX_17px.tga", 0x1, &other, "OTHER", true), 0);
    cubeEngine::ReleaseFont(other);
    EXPECT_EQ(TvOverlayMan::GetFont(1), fonts[1]);
    EXPECT_EQ(TvOverlayMan::GetFont(1), fonts[1]);
    EXPECT_EQ(TvOverlayMan::FontListSearches(), searched + 1);

    // The font itself destroyed (its last reference given back behind the manager's
    // back): the fonts are loaded again, and the one handed out is listed.
    cubeEngine::ReleaseFont(fonts[1]);
    cubeFont* again = TvOverlayMan::GetFont(1);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(cubeEngine::GetFontList().Find(again));
    EXPECT_EQ(TvOverlayMan::GetFont(1), again);
}
