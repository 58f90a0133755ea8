// The TV overlay manager: which pages a game mode has, which request wins, when a page
// starts running, the toggle controls, the pit board's capture, and the background quads
// and page text as the device sees them.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "App/Source/Frame/frame_services.h"
#include "App/Source/Frame/screenquad.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Hud/racehudpage.h"
#include "App/Source/Hud/trackmap.h"
#include "App/Source/Hud/tvoverlaypage.h"
#include "App/Source/Hud/tvoverlaypages.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFont.h"
#include "Engine/cubePolygon.h"
#include "HudScreen.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "support/FontSheet.h"
#include "support/ProgramState.h"
#include "support/RecordingDevice.h"

using namespace tarn;
using testing_support::RecordingDisplayDevice;

namespace {

// An eighth of a second is exact in binary, so sums of frames carry no rounding error.
constexpr double kFrame = 0.125;

// Switches the overlays on and fixes the frame step, but makes no pages: each test chooses its
// game mode through MakePages. Time passes only through Update calls, one kFrame each, so the
// delays and page clocks checked below are exact multiples of it.
class TvOverlayManTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // With this setting at 0, ShowPage refuses its requests.
        gPlayerFile[pf::BroadcastOverlay].Set(1);
        gVidMan.SetFrameTimeStep(kFrame);
    }

    // The pages of a game mode, as a session load makes them.
    static void MakePages(int gameMode)
    {
        // The mode has to be set first, because CreateOverlays picks the pages by it.
        gPlayerFile[pf::SettingsType].Set(gameMode);
        TvOverlayMan::CreateOverlays();
    }

    static void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            TvOverlayMan::Update();
    }

    static void Fire(int control)
    {
        // The control is down for exactly one Update and released afterwards, so the next Fire
        // counts as a new press.
        HWInput::GetControl(control).digitalValue = 1;
        TvOverlayMan::Update();
        HWInput::GetControl(control).digitalValue = 0;
    }

    static int RaceHudFrames()
    {
        // Needs the pages to have been made. The counter goes up only in frames in which the race
        // HUD really ran, which makes it the tests' probe for that.
        return static_cast<TvOverlayPageMotecHUD*>(TvOverlayMan::GetRaceHudPage())->raceHudFrames;
    }
};

// The page table: each numbered page's class and the game modes that have it.
struct PageRow {
    int index;
    // A reference is enough, since type_info objects live until the program ends.
    const std::type_info& type;
    std::set<int> modes;
};
const std::vector<PageRow>& PageTable()
{
    // Modes 0, 6 and 9 appear in no row: they have no numbered pages at all, only the fixed ones.
    static const std::vector<PageRow> rows = {
        {0, typeid(TvOverlayPageGridWalk), {2, 3, 4, 5, 10}},
        {1, typeid(TvOverlayPageGridFocus), {1, 2, 3, 4, 5, 7, 8, 10}},
        {2, typeid(TvOverlayPageGrandPrixTitle), {3, 4, 5}},
        {6, typeid(TvOverlayPagePitStop), {1, 2, 3, 4, 5, 7, 8}},
        {7, typeid(TvOverlayPageStopGoPenalty), {1, 2, 3, 4, 5, 7, 8}},
        {8, typeid(TvOverlayPageFalseStart), {2, 3, 4, 5, 10}},
        {13, typeid(TvOverlayPageComparisonGap), {2, 3, 4, 5, 10}},
        {17, typeid(TvOverlayPageLapOfHonor), {2, 3, 4, 5, 10}},
        {19, typeid(TvOverlayPageRaceClassification), {2, 3, 4, 5}},
        {21, typeid(TvOverlayPageQualifyClassification), {1, 3, 4, 5, 7, 8}},
        {25, typeid(TvOverlayPageHillclimbLeaderboard), {1, 2, 3, 4, 5, 7, 8}},
    };
    return rows;
}

} // namespace

TEST_F(TvOverlayManTest, EachGameModeGetsExactlyThePagesOfTheTable)
{
    for (int mode = 0; mode <= 10; ++mode) {
        // The pages of the previous mode are still there at this point, so the loop also checks
        // that making new ones removes those the new mode lacks.
        MakePages(mode);
        for (int index = 0; index < TvOverlayMan::kPageCount; ++index) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", page " + std::to_string(index));
            const PageRow* row = nullptr;
            // Page numbers are unique in the table, so at most one row matches. No match means
            // that no mode has this page.
            for (const PageRow& r : PageTable())
                if (r.index == index)
                    row = &r;
            TvOverlayPageBase* page = TvOverlayMan::GetPage(index);
            if (row && row->modes.count(mode)) {
                // This must be fatal, because the typeid of a dereferenced null pointer throws.
                ASSERT_NE(page, nullptr);
                EXPECT_EQ(typeid(*page), row->type);
            } else {
                EXPECT_EQ(page, nullptr);
                // The return value 1 means refused, here because the mode has no such page.
                EXPECT_EQ(TvOverlayMan::ShowPage(index, true), 1);
            }
        }
        // The fixed pages and the headers exist in every mode.
        EXPECT_NE(TvOverlayMan::GetRaceHudPage(), nullptr);
        EXPECT_NE(TvOverlayMan::GetPitBoardPage(), nullptr);
        EXPECT_NE(TvOverlayMan::GetEscMenuPage(), nullptr);
        EXPECT_NE(TvOverlayMan::GetDrivingSchoolPage(), nullptr);
        // Applied to a dereferenced pointer, typeid gives the class of the actual object and not
        // that of the pointer.
        EXPECT_EQ(typeid(*TvOverlayMan::GetHeader(2)), typeid(TvOverlayPagePitTimerHeader));
    }
}

TEST_F(TvOverlayManTest, PrioritiesOfThePageNumbers)
{
    // No pages are made here: the priority depends on the number alone. Numbers without a row in
    // the page table, such as 3, 12 and 24, still get the ordinary 50, while negative numbers and
    // those from 26 up get 0.
    const struct {
        int index;
        int priority;
    } cases[] = {{0, 100}, {13, 49}, {2, 49},  {6, 53},  {7, 51},   {8, 51},      {19, 51},     {25, 51},
                 {17, 52}, {1, 50},  {3, 50},  {12, 50}, {24, 50},  {26, 0},      {-1, 0},      {-2, 0},
                 {1000, 0}, {INT_MIN, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(TvOverlayMan::GetPriority(c.index), c.priority) << c.index;
}

TEST_F(TvOverlayManTest, ARequestReplacesTheShownPageOnlyWithAHigherPriority)
{
    MakePages(3);
    const struct {
        int running;
        int asked;
        int result;
        int shownAfter;
    } cases[] = {
        {8, 13, 1, 8},   // 49 below 51
        {13, 8, 0, 8},   // 51 above 49
        {19, 7, 1, 19},  // the same priority is not higher
        {17, 19, 1, 17}, // 51 below 52
        {19, 17, 0, 17},
        {21, -1, 1, -1}, // the race HUD never displaces a page, but clears it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.running) + " then " + std::to_string(c.asked));
        // Clears what the previous case left, so the first request is not judged against it. The
        // result is ignored, since a request for -1 returns 1 even though it clears the page.
        TvOverlayMan::ShowPage(-1, true);
        ASSERT_EQ(TvOverlayMan::ShowPage(c.running, true), 0);
        EXPECT_EQ(TvOverlayMan::ShowPage(c.asked, true), c.result);
        EXPECT_EQ(TvOverlayMan::GetCurrentPage(), c.shownAfter);
    }
}

TEST_F(TvOverlayManTest, ThePageAskedForAgainStartsOver)
{
    MakePages(3);
    ASSERT_EQ(TvOverlayMan::ShowPage(6, true), 0);
    Frames(3);
    TvOverlayPageBase* pitStop = TvOverlayMan::GetPage(6);
    EXPECT_FLOAT_EQ(pitStop->elapsed, 3 * kFrame);
    // A page has the same priority as itself, which would normally mean refusal. Asking for the
    // page already shown is the exception: it is accepted, and its clock goes from 0.375 back to
    // 0.
    EXPECT_EQ(TvOverlayMan::ShowPage(6, true), 0);
    EXPECT_EQ(pitStop->elapsed, 0.0f);
}

TEST_F(TvOverlayManTest, PageNumbersOutsideTheTableAreRefusedWithoutEffect)
{
    MakePages(3);
    // Asked for with false, so its show delay is still pending. The refused requests below pass
    // true, and must change neither the page nor that delay.
    ASSERT_EQ(TvOverlayMan::ShowPage(17, false), 0);
    for (int index : {26, -2, 1000, -1000, INT_MAX, INT_MIN}) {
        EXPECT_EQ(TvOverlayMan::ShowPage(index, true), 1) << index;
        EXPECT_EQ(TvOverlayMan::GetCurrentPage(), 17);
        EXPECT_FLOAT_EQ(TvOverlayMan::GetShowDelay(), TvOverlayMan::kShowDelay);
    }
}

TEST_F(TvOverlayManTest, RequestsAreRefusedWhileOverlaysAreOffOrALaunchRuns)
{
    MakePages(3);
    gPlayerFile[pf::BroadcastOverlay].Set(0);
    EXPECT_EQ(TvOverlayMan::ShowPage(0, true), 1);
    EXPECT_EQ(TvOverlayMan::GetCurrentPage(), -1);

    // The always-present pages run all the same.
    TvOverlayMan::SetHudAllowed(true);
    // These requests do not go through ShowPage, so the overlay setting does not stop them.
    TvOverlayMan::ShowPitBoard(true);
    TvOverlayMan::SetEscMenuShown(true);
    Frames(2);
    EXPECT_EQ(RaceHudFrames(), 2);

    // The overlays are switched on again so that the refusal below can only come from the launch.
    // The assertion makes sure that the launch is really under way.
    gPlayerFile[pf::BroadcastOverlay].Set(1);
    AutoLaunch::SetMode(AutoLaunch::kReplay);
    AutoLaunch::Launch();
    ASSERT_TRUE(AutoLaunch::IsRunningQuickRaceOrReplay());
    EXPECT_EQ(TvOverlayMan::ShowPage(0, true), 1);
}

TEST_F(TvOverlayManTest, APageRunsAfterItsShowDelay)
{
    MakePages(3);
    // Page 1 keeps time while it runs, so its clock tells when Run was first called.
    ASSERT_EQ(TvOverlayMan::ShowPage(1, false), 0);
    TvOverlayPageBase* page = TvOverlayMan::GetPage(1);
    // Four frames are 0.5 s, and the page has not run yet. It runs for the first time in the
    // fifth, which puts one kFrame on its clock.
    Frames(4);
    EXPECT_EQ(page->elapsed, 0.0f);
    Frames(1);
    EXPECT_FLOAT_EQ(page->elapsed, kFrame);

    // With true the delay is skipped. The page also starts over, so after one frame its clock
    // shows one kFrame again and not two.
    ASSERT_EQ(TvOverlayMan::ShowPage(1, true), 0);
    Frames(1);
    EXPECT_FLOAT_EQ(page->elapsed, kFrame);
}

TEST_F(TvOverlayManTest, TheRaceHudWaitsForTheCameraToAllowIt)
{
    MakePages(3);
    gPlayerFile[pf::HUD].Set(5);
    Frames(3);
    EXPECT_EQ(RaceHudFrames(), 0);
    // The player's choice of 5 is already set, but the layout in use stays 0 until an Update finds
    // the HUD allowed.
    EXPECT_EQ(TvOverlayMan::GetHudLayout(), 0);

    TvOverlayMan::SetHudAllowed(true);
    Frames(1);
    EXPECT_EQ(RaceHudFrames(), 1);
    EXPECT_EQ(TvOverlayMan::GetHudLayout(), 5);

    // The grid walk covers the screen: no race HUD under it.
    ASSERT_EQ(TvOverlayMan::ShowPage(0, true), 0);
    Frames(1);
    // The counter has not moved although the HUD is still allowed: page 0 alone holds it back.
    EXPECT_EQ(RaceHudFrames(), 1);
}

TEST_F(TvOverlayManTest, UntimedPagesKeepNoTimeAndInterruptiblePagesGoAtTheNextSubject)
{
    MakePages(3);
    TvOverlayPageBase* pitBoard = TvOverlayMan::GetPitBoardPage();
    // Run is called directly, without the manager, so only the page itself decides whether time is
    // counted.
    for (int i = 0; i < 100; ++i)
        pitBoard->Run();
    EXPECT_EQ(pitBoard->elapsed, 0.0f);

    ASSERT_EQ(TvOverlayMan::ShowPage(1, true), 0);
    Frames(2);
    // Page 1 is not taken away by this call but started over, so it stays current with its clock
    // at 0. Page 21 below does go.
    TvOverlayMan::HideIfInterruptible(); // the caption starts again on the new car
    EXPECT_EQ(TvOverlayMan::GetCurrentPage(), 1);
    EXPECT_EQ(TvOverlayMan::GetPage(1)->elapsed, 0.0f);

    // Removes page 1 first, so that page 21's request does not have to beat its priority.
    TvOverlayMan::ShowPage(-1, true);
    ASSERT_EQ(TvOverlayMan::ShowPage(21, true), 0);
    TvOverlayMan::HideIfInterruptible();
    EXPECT_EQ(TvOverlayMan::GetCurrentPage(), -1);
}

TEST_F(TvOverlayManTest, ResetPagesStartsEveryPageAndThePitBoardAgain)
{
    MakePages(3);
    ASSERT_EQ(TvOverlayMan::ShowPage(17, true), 0);
    Frames(3);
    auto* lapOfHonor = static_cast<TvOverlayPageLapOfHonor*>(TvOverlayMan::GetPage(17));
    // Changed by hand, so that a reset which left the countdown alone would be noticed.
    lapOfHonor->countdown = 1.0f;
    auto* pitBoard = static_cast<TvOverlayPagePitBoard*>(TvOverlayMan::GetPitBoardPage());
    // Reaches the numbered pages and also the pit board, which has no number and is fetched
    // separately.
    TvOverlayMan::ResetPages();
    EXPECT_EQ(lapOfHonor->elapsed, 0.0f);
    EXPECT_EQ(lapOfHonor->countdown, TvOverlayPageLapOfHonor::kShowTime);
    EXPECT_EQ(pitBoard->countdown, TvOverlayPagePitBoard::kShowTime);
}

TEST_F(TvOverlayManTest, HeadersAreSelectedOnlyWhereTheyExist)
{
    // Before any pages are made there are no headers, so the selection is refused and stays at
    // none.
    EXPECT_EQ(TvOverlayMan::SelectHeader(1), 1);
    EXPECT_EQ(TvOverlayMan::GetSelectedHeader(), -1); // none made yet
    MakePages(1);
    TvOverlayMan::SelectHeader(1);
    EXPECT_EQ(TvOverlayMan::GetSelectedHeader(), 1);
    // Neither 3 nor -2 names a header, and the selection of 1 survives both. -1 is different: it
    // is accepted and means none.
    TvOverlayMan::SelectHeader(3);
    TvOverlayMan::SelectHeader(-2);
    EXPECT_EQ(TvOverlayMan::GetSelectedHeader(), 1);
    TvOverlayMan::SelectHeader(-1);
    EXPECT_EQ(TvOverlayMan::GetSelectedHeader(), -1);
}

TEST_F(TvOverlayManTest, ToggleTrackMapCyclesTheModeAndSaysSo)
{
    MakePages(2);
    gPlayerFile[pf::MessageCenterDetail].Set(3);
    // The setting is kept per game mode, so it is looked up only after MakePages has set the mode.
    // The reference then follows every toggle.
    auto& shown = gPlayerFile.OfCurrentMode(pf::ShowTrackMap);
    shown.Set(0);
    const struct {
        int32_t value;
        const char* message;
    } steps[] = {{1, "Track Map: Static"}, {2, "Track Map: Rotating"}, {0, "Track Map: Off"}, {1, "Track Map: Static"}};
    // The modes run 0, 1, 2 and back to 0. The fourth step starts the round again and leaves the
    // setting at 1.
    for (const auto& step : steps) {
        Fire(pf::kCtlToggleTrackMap);
        EXPECT_EQ(shown.Get(), step.value);
        const auto& messages = MessageCenter::GetMessages();
        // Each toggle posts its own message and takes down the one before, so the count stays at
        // one over all four steps.
        ASSERT_EQ(messages.size(), 1u) << "the previous state's message is taken down";
        EXPECT_EQ(messages.front().text, step.message);
        EXPECT_EQ(messages.front().type, 3);
        EXPECT_EQ(messages.front().duration, 5.0f);
    }
    EXPECT_EQ(TrackMap::GetState().windowReady, 0) << "switched off: the window starts afresh";

    // Other messages stay.
    MessageCenter::Post("Pit lane open", 0, 0xFFFFFFFF, 5.0f);
    Fire(pf::kCtlToggleTrackMap);
    // One is the posted text and the other the new rotating message. Only the static message was
    // removed.
    EXPECT_EQ(MessageCenter::GetMessages().size(), 2u);

    // Not while a replay is watched.
    ReplayManager::SetViewingSession(true);
    const int32_t before = shown.Get();
    // The setting is 2 here and a working toggle would make it 0.
    Fire(pf::kCtlToggleTrackMap);
    EXPECT_EQ(shown.Get(), before);
}

TEST_F(TvOverlayManTest, ToggleHudStepsTheHudOfTheSessionKind)
{
    MakePages(2);
    // There are eight layouts, so 7 wraps to 0. A watched replay steps its own setting and a live
    // session the other.
    const struct {
        bool replay;
        int32_t from;
        int32_t to;
    } cases[] = {{false, 0, 1}, {false, 6, 7}, {false, 7, 0}, {true, 3, 4}, {true, 7, 0}};
    for (const auto& c : cases) {
        ReplayManager::SetViewingSession(c.replay);
        ReplayManager::SetRate(2.0f); // playing on: no replay correction
        auto& changed = c.replay ? gPlayerFile[pf::ReplayHUD] : gPlayerFile[pf::HUD];
        auto& other = c.replay ? gPlayerFile[pf::HUD] : gPlayerFile[pf::ReplayHUD];
        changed.Set(c.from);
        // The setting that must not move gets a fixed 2, which none of the cases steps to.
        other.Set(2);
        Fire(pf::kCtlToggleHUD);
        EXPECT_EQ(changed.GetNumber(), c.to) << c.replay << " " << c.from;
        EXPECT_EQ(other.GetNumber(), 2);
    }
}

TEST_F(TvOverlayManTest, AStillReplayCorrectsItsHudChoice)
{
    MakePages(6);
    // Only a watched replay at rate 1.0 is corrected. Its choices 1 and 3 become 4, and the
    // ordinary HUD follows it: 2 gives 0, 5 and 6 give 7, the rest keep 3. At rate 1.07, or with
    // no replay watched, both settings stay as they were.
    const struct {
        bool viewing;
        float rate;
        int32_t replayHud;
        int32_t replayHudAfter;
        int32_t hudAfter;
    } cases[] = {
        {true, 1.0f, 1, 4, 3}, {true, 1.0f, 3, 4, 3}, {true, 1.0f, 2, 2, 0}, {true, 1.0f, 5, 5, 7},
        {true, 1.0f, 6, 6, 7}, {true, 1.0f, 4, 4, 3}, {true, 1.07f, 1, 1, 3}, {false, 1.0f, 1, 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.replayHud) + " at rate " + std::to_string(c.rate));
        ReplayManager::SetViewingSession(c.viewing);
        ReplayManager::SetRate(c.rate);
        // Both settings are written again for each case, because the correction in the previous
        // one may have changed either.
        gPlayerFile[pf::ReplayHUD].Set(c.replayHud);
        gPlayerFile[pf::HUD].Set(3);
        TvOverlayMan::Update();
        EXPECT_EQ(gPlayerFile[pf::ReplayHUD].GetNumber(), c.replayHudAfter);
        EXPECT_EQ(gPlayerFile[pf::HUD].GetNumber(), c.hudAfter);
    }
}

TEST_F(TvOverlayManTest, ThePitBoardCapturesTheGapAndTheViewedCarsPosition)
{
    gDynMan.SetViewedVehicle(0);
    Slot* viewed = gDynMan.GetViewedSlot();
    ASSERT_NE(viewed, nullptr);
    viewed->GetRaceStatus().position = 4;
    // Without forced stops, showing the pit board does not bring up the pit window. The second
    // half of the test switches them on.
    gPlayerFile.OfCurrentMode(pf::ForcePitStop).Set(false);

    TvOverlayMan::ShowPitBoard(true); // no car ahead
    char gap[64];
    TvOverlayMan::GetGapText(gap, sizeof(gap));
    // With no car ahead the gap is seven spaces, not an empty string.
    EXPECT_STREQ(gap, "       ");
    EXPECT_EQ(TvOverlayMan::GetPitBoardPosition(), 4);
    EXPECT_TRUE(TvOverlayMan::IsPitBoardShown());
    EXPECT_FALSE(TvOverlayMan::IsPitWindowShown());

    TvOverlayMan::SetGapText("-8.4");
    // Room for two characters and the terminator: the text is cut to fit and still ends properly.
    char small[3];
    TvOverlayMan::GetGapText(small, sizeof(small));
    EXPECT_STREQ(small, "-8");

    gPlayerFile.OfCurrentMode(pf::ForcePitStop).Set(true);
    // The position changes while the board is being hidden, so a capture on hiding would show up
    // as 2 below.
    viewed->GetRaceStatus().position = 2;
    TvOverlayMan::ShowPitBoard(false);
    EXPECT_FALSE(TvOverlayMan::IsPitBoardShown());
    EXPECT_EQ(TvOverlayMan::GetPitBoardPosition(), 4); // only showing captures
    TvOverlayMan::ShowPitBoard(true);
    EXPECT_TRUE(TvOverlayMan::IsPitWindowShown());
}

TEST_F(TvOverlayManTest, TheCockpitArchiveIsNamedAfterTheCarFile)
{
    const struct {
        const char* vehicle;
        size_t size;
        const char* archive; // null: none
    } cases[] = {
        {"GameData\\Teams\\Test\\QRLS_2031_01.car", 260, "GameData\\Teams\\Test\\QRLS_2031_01_CPIT.ZRK"},
        {"a.b\\car", 260, "a.b\\car_CPIT.ZRK"},
        {"a.b/c.d/car.x.car", 260, "a.b/c.d/car.x_CPIT.ZRK"},
        {"car.car", 13, "car_CPIT.ZRK"},
        {"car.car", 12, nullptr},
        {"", 260, nullptr},
        {nullptr, 260, nullptr},
    };
    for (const auto& c : cases) {
        char out[260];
        // Filling the buffer first means that the empty string expected on failure can only come
        // from the function itself having written a terminator.
        std::memset(out, 'x', sizeof(out));
        const bool made = TvOverlayMan::GetCockpitArchiveName(c.vehicle, out, c.size);
        EXPECT_EQ(made, c.archive != nullptr) << (c.vehicle ? c.vehicle : "(null)");
        EXPECT_STREQ(out, c.archive ? c.archive : "");
    }
}

namespace {

// The manager on a display device over the null back end at 1024 x 768, with the overlay
// fonts' sheets in the content folder.
class TvOverlayDrawTest : public TvOverlayManTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, because the screen and the font files are set up on top of
        // the state it prepares.
        TvOverlayManTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(hud_screen::StartScreen(device_));
        // The 30 px file is written with its ending in both cases, since a file system may tell
        // them apart.
        for (const char* file : {"NorvaSans_Semibold_30px.TGA", "NorvaSans_Semibold_30px.tga",
                                 "NorvaSans_Semibold_18px.tga", "KeelGrotsk_Md_KX_17px.tga", "KeelGrotsk_Md_KX_29px.TGA"})
            WriteContentFile(std::string("UIData/Fonts/") + file, hud_screen::FontSheet());
    }

    // The top-left corner of a kind's quad.
    static std::pair<float, float> Corner(int kind)
    {
        const ScreenQuad* quad = TvOverlayMan::GetBackground(kind);
        // These values stay if the kind has no quad or no polygon. No corner expected below is
        // (-1, -1), so a missing quad cannot pass for a placed one.
        float x = -1, y = -1, z, u, v;
        uint32_t colour;
        if (quad && quad->polygon)
            quad->polygon->GetScreenVertex(0, &x, &y, &z, &u, &v, &colour);
        return {x, y};
    }

    RecordingDisplayDevice* device_ = nullptr;
};

} // namespace

TEST_F(TvOverlayDrawTest, TheBoardsFollowTheHudLayout)
{
    gPlayerFile.OfCurrentMode(pf::ForcePitStop).Set(true);
    ASSERT_EQ(TvOverlayMan::Init(), 0);
    TvOverlayMan::SetHudAllowed(true);
    for (int layout = 0; layout < TvOverlayMan::kHudLayoutCount; ++layout) {
        SCOPED_TRACE("layout " + std::to_string(layout));
        gPlayerFile[pf::HUD].Set(layout);
        // The layout is taken over in Update, so that has to run before the boards are drawn.
        TvOverlayMan::Update();
        const bool high = layout == 0 || layout == 4 || layout == 7;
        const bool lowClassification = layout == 1 || layout == 2 || layout == 5;
        // The corners are read only after the draws, so they show where each quad was placed for
        // the current layout.
        EXPECT_EQ(TvOverlayMan::DrawBackground(10), 0);
        EXPECT_EQ(TvOverlayMan::DrawBackground(13), 0);
        EXPECT_EQ(TvOverlayMan::DrawBackground(15), 0);
        EXPECT_EQ(Corner(10), std::make_pair(791.5f, high ? 0.0f : 151.0f));
        EXPECT_EQ(Corner(13), std::make_pair(0.0f, lowClassification ? 122.0f : 15.0f));
        // The pit window hangs 77 px below the top of the pit board in either place: 0 + 77 = 77
        // and 151 + 77 = 228.
        EXPECT_EQ(Corner(15), std::make_pair(792.0f, high ? 77.0f : 228.0f));
    }
    // The pit window is drawn only with forced stops; the pit board not during playback.
    gPlayerFile.OfCurrentMode(pf::ForcePitStop).Set(false);
    // 1 means that nothing was drawn. The pit board on its own would still be drawn at this point,
    // until the playback state is set.
    EXPECT_EQ(TvOverlayMan::DrawBackground(15), 1);
    ReplayManager::SetState(ReplayManager::kStatePlayback);
    EXPECT_EQ(TvOverlayMan::DrawBackground(10), 1);
    // Kinds without a quad draw nothing.
    for (int kind : {0, 1, 3, 4, 16, -1})
        EXPECT_EQ(TvOverlayMan::DrawBackground(kind), 1) << kind;
}

TEST_F(TvOverlayDrawTest, AMissingPictureLeavesAHalfBlackQuad)
{
    ASSERT_EQ(TvOverlayMan::Init(), 0);
    const ScreenQuad* quad = TvOverlayMan::GetBackground(13);
    ASSERT_NE(quad, nullptr);
    // The test writes only font files, so the background picture cannot be found. The quad is
    // still made at its full size and filled with black at alpha 0x80, about half.
    EXPECT_EQ(quad->texture, nullptr);
    EXPECT_EQ(quad->colour, 0x80000000u);
    EXPECT_EQ(quad->width, 232);
    EXPECT_EQ(quad->height, 128);
}

TEST_F(TvOverlayDrawTest, ReleaseAndASecondInitLeaveNothingBehind)
{
    const int fontsBefore = cubeEngine::GetFontList().GetCount();
    ASSERT_EQ(TvOverlayMan::Init(), 0);
    const int fontsLoaded = cubeEngine::GetFontList().GetCount();
    EXPECT_GT(fontsLoaded, fontsBefore);
    // A second Init without a Release in between must not load the fonts twice, which the
    // unchanged count shows.
    ASSERT_EQ(TvOverlayMan::Init(), 0);
    EXPECT_EQ(cubeEngine::GetFontList().GetCount(), fontsLoaded);
    TvOverlayMan::Release();
    EXPECT_EQ(cubeEngine::GetFontList().GetCount(), fontsBefore);
    // Starts at -1 so that the number standing for no page is covered as well.
    for (int index = -1; index < TvOverlayMan::kPageCount; ++index)
        EXPECT_EQ(TvOverlayMan::GetPage(index), nullptr);
    for (int kind = 0; kind < TvOverlayMan::kBackgroundKindCount; ++kind)
        EXPECT_EQ(TvOverlayMan::GetBackground(kind), nullptr);
    EXPECT_EQ(TvOverlayMan::GetPitBoardPage(), nullptr);
    EXPECT_EQ(TvOverlayMan::GetEscMenuPage(), nullptr);
}

TEST_F(TvOverlayDrawTest, PageTextAlignsAndCastsItsShadow)
{
    ASSERT_EQ(TvOverlayMan::Init(), 0);
    // The pit board page serves only as an object to call the shared text drawing on.
    TvOverlayPageBase* page = TvOverlayMan::GetPitBoardPage();
    ASSERT_NE(page, nullptr);

    device_->userVertices.clear();
    page->DrawText("", 500.0f, 100.0f, 0xFFFFFFFF, TvOverlayPageBase::kAlignRight, 1, 1.0f, 1.0f);
    // An empty text returns before it reaches the device, even with right alignment.
    EXPECT_TRUE(device_->userVertices.empty());

    page->DrawShadowText("AB", 100.0f, 50.0f, 0x80FFFFFF, TvOverlayPageBase::kAlignLeft, 1, 1.0f, 1.0f);
    // Two draws, the shadow first and the text over it. The order matters, because the two vertex
    // lists are told apart by it below.
    ASSERT_EQ(device_->userVertices.size(), 2u);
    // The shadow pass is black throughout, at the text's alpha.
    const std::vector<cubeScreenVertex>& shadow = device_->userVertices[0];
    const std::vector<cubeScreenVertex>& text = device_->userVertices[1];
    for (const cubeScreenVertex& v : shadow)
        EXPECT_EQ(v.colour, 0x80000000u);
    // The text's own glyphs (the font's drop shadow under them has no colour) sit one
    // pixel up and left of the same glyphs, the last ones, of the shadow pass.
    std::vector<cubeScreenVertex> glyphs;
    for (const cubeScreenVertex& v : text)
        if (v.colour == 0x80FFFFFFu)
            glyphs.push_back(v);
    ASSERT_FALSE(glyphs.empty());
    // Keeps the unsigned subtraction in the next step from wrapping round. It must be fatal, since
    // the result is used as an index.
    ASSERT_GE(shadow.size(), glyphs.size());
    // The shadow pass ends with the same glyphs as the text, so counting back by their number
    // finds the partner of the first one.
    const cubeScreenVertex& shadowGlyph = shadow[shadow.size() - glyphs.size()];
    EXPECT_FLOAT_EQ(shadowGlyph.x - glyphs.front().x, 1.0f);
    EXPECT_FLOAT_EQ(shadowGlyph.y - glyphs.front().y, 1.0f);

    // Right and centre alignment move the text by its width and half of it.
    float left[3];
    // 0 is left, 1 right and 2 centre, with the same text and the same x each time. Only the first
    // vertex is kept, as the left edge.
    for (int align = 0; align < 3; ++align) {
        device_->userVertices.clear();
        page->DrawText("ABCD", 400.0f, 50.0f, 0xFFFFFFFF, align, 1, 1.0f, 1.0f);
        ASSERT_EQ(device_->userVertices.size(), 1u);
        left[align] = device_->userVertices[0].front().x;
    }
    // Right-aligned text ends at x and so starts one full width further left, which makes this
    // difference the width. Centred text has to start half of it to the left.
    const float width = left[0] - left[1];
    EXPECT_GT(width, 0.0f);
    EXPECT_FLOAT_EQ(left[0] - left[2], width / 2.0f);
    // The font keeps its own scale and colour.
    cubeFont* font = TvOverlayMan::GetFont(1);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->scaleX, 1.0f);
}
