// The TV overlays over a race of the default content, as a viewer sees them: the
// classification comes up as the leader takes the flag and lists the cars as they cross
// the line, and Escape opens the escape menu of the content's menu file over the race.
// The frames run on a clock the test advances, on a device that records what is drawn.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Hud/tvoverlaypages.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "Engine/cubeEngine.h"
#include "Platform/Window/Window.h"
#include "support/DefaultContentProgramTest.h"
#include "support/DefaultContentRace.h"
#include "support/RecordingDevice.h"

using namespace tarn;
using testing_support::FixedFrameClock;
using testing_support::RecordingDisplayDevice;

namespace {

constexpr int kEntries = 6;
// The race classification's page.
constexpr int kClassificationPage = 19;
// The escape key's number.
constexpr int kKeyEscape = 0x01;
// Longer than the start, one lap of the slowest car and the wait after it.
constexpr float kMostSessionSeconds = 400.0f;
// A page asked for shows after the manager's delay and a frame.
constexpr float kShowLag = TvOverlayMan::kShowDelay + 0.1f;

int FinishedCars()
{
    int finished = 0;
    for (int id = 0; id < kEntries; ++id)
        finished += gDynMan.GetSlot(id).GetRaceStatus().finishStatus == RaceStatus::kFinished ? 1 : 0;
    return finished;
}

// Whether the frame copied glyphs to a place inside the rectangle (screen pixels), as the
// menus draw their texts.
bool CopiedWithin(const RecordingDisplayDevice& device, float left, float top, float right, float bottom)
{
    for (const testing_support::DeviceCall& call : device.CallsOf("CopyRect")) {
        if (call.ints.size() < 2)
            continue;
        const float x = static_cast<float>(call.ints[0]), y = static_cast<float>(call.ints[1]);
        if (x >= left && x <= right && y >= top && y <= bottom)
            return true;
    }
    return false;
}

class RaceOverlaysTest : public testing_support::DefaultContentProgramTest {
protected:
    // One frame of the session with the device's record of it only.
    int Frame()
    {
        if (RecordingDisplayDevice* device = RecordingDisplayDevice::Current()) {
            device->ClearCalls();
            device->userVertices.clear();
        }
        return FixedFrameClock::Frame();
    }

    // A press of the key, released on the next frame.
    void PressKey(int key)
    {
        plat::PostKeyEvent(key, true);
        ASSERT_EQ(Frame(), 0);
        plat::PostKeyEvent(key, false);
        ASSERT_EQ(Frame(), 0);
    }

    // Escape opens the quick race's escape menu over the race, its title drawn where the
    // content's menu file puts it (262, 200, 500 x 50 on a 1024 x 768 screen), and the
    // game paused; Escape again closes it and the race goes on. The title is looked for in
    // the frame the menu first shows, drawn by the escape menu and not by the session's
    // menus.
    void OpenAndCloseTheEscapeMenu()
    {
        ASSERT_NO_FATAL_FAILURE(PressKey(kKeyEscape));
        const RecordingDisplayDevice* device = RecordingDisplayDevice::Current();
        ASSERT_NE(device, nullptr);
        const float sx = static_cast<float>(gVidMan.GetScreenWidth()) / 1024.0f;
        const float sy = static_cast<float>(gVidMan.GetScreenHeight()) / 768.0f;
        EXPECT_FALSE(Options::IsMenuActive());
        EXPECT_TRUE(CopiedWithin(*device, 262.0f * sx, 200.0f * sy, 762.0f * sx, 250.0f * sy));
        EXPECT_EQ(OnScreen::GetHudMode(), OnScreen::kHudModeEscapePage);
        EXPECT_TRUE(TvOverlayMan::IsEscMenuShown());
        EXPECT_TRUE(gGame.IsPaused());
        auto* menu = static_cast<TvEscMenu*>(TvOverlayMan::GetEscMenuPage());
        ASSERT_NE(menu, nullptr);
        EXPECT_STREQ(menu->screens.GetCurrentPageName(), "ESC MENU");
        EXPECT_EQ(gVidMan.GetEscMenuChoice(0), 0);
        EXPECT_EQ(gVidMan.GetEscMenuChoice(1), 4);
        EXPECT_EQ(gVidMan.GetEscMenuChoice(2), 2);

        ASSERT_NO_FATAL_FAILURE(HoldTheSessionUnderTheEscapeMenu());
        ASSERT_NO_FATAL_FAILURE(PressKey(kKeyEscape));
        EXPECT_NE(OnScreen::GetHudMode(), OnScreen::kHudModeEscapePage);
        EXPECT_FALSE(TvOverlayMan::IsEscMenuShown());
        EXPECT_FALSE(gGame.IsPaused());
    }

    // The escape menu holds the session: its clock stands while the menu is shown, and no
    // post-race page takes the menu's place in the frames after it opened.
    void HoldTheSessionUnderTheEscapeMenu()
    {
        const double clock = gVidMan.GetSessionClock();
        for (int frame = 0; frame < 10; ++frame)
            ASSERT_EQ(Frame(), 0);
        EXPECT_EQ(gVidMan.GetSessionClock(), clock);
        EXPECT_FALSE(Options::IsMenuActive());
        EXPECT_TRUE(TvOverlayMan::IsEscMenuShown());
        EXPECT_TRUE(gGame.IsPaused());
    }
};

TEST_F(RaceOverlaysTest, TheClassificationFollowsTheFinishAndEscapeOpensTheEscapeMenu)
{
    testing_support::ResetProgramState();
    cubeEngine::SetDeviceFactory([](uint32_t) -> cubeGraphicsDevice* { return new RecordingDisplayDevice; });
    setenv("VORANTE_CONTENT_DIR", generated_.c_str(), 1);
    entered_ = true;
    ASSERT_EQ(StartProgram("trace=1"), 0);
    ASSERT_EQ(gGame.Enter(), 0);
    // A run of its own, the same every time.
    gRandomSource.InitFromSeed(2);
    gPlayerFile.Mode(pf::RaceLaps, kModeQuickRace).Set(1);
    gPlayerFile[pf::RaceDistanceInLaps].Set(true);
    ASSERT_TRUE(testing_support::SetUpComputerSession(kModeQuickRace, kEntries));
    ASSERT_TRUE(testing_support::LoadSessionWithGround());
    ASSERT_TRUE(FixedFrameClock::Drive());
    ASSERT_EQ(Frame(), 0);
    gDynMan.GetSlot(0).GetVehicle().BuildSpeedProfile();

    float leaderFinishedAt = -1.0f;
    float classificationAt = -1.0f;
    // The finishers the page counted against the finished cars, once a car's crossing is
    // more than the show lag ago.
    int lastFinished = 0;
    float lastFinishAt = -1.0f;
    int listedBehind = 0;
    int mostListed = 0;
    bool escapeTried = false;
    // The session goes to the menus a few seconds after the winner is in.
    while (!Options::IsMenuActive() && FixedFrameClock::SessionTime() < kMostSessionSeconds) {
        ASSERT_EQ(Frame(), 0) << "the session ended at " << FixedFrameClock::SessionTime() << " s";
        const float t = FixedFrameClock::SessionTime();
        const int finished = FinishedCars();
        if (finished > lastFinished) {
            lastFinished = finished;
            lastFinishAt = t;
        }
        if (leaderFinishedAt < 0.0f && finished > 0)
            leaderFinishedAt = t;
        if (TvOverlayMan::GetCurrentPage() != kClassificationPage || Options::IsMenuActive())
            continue;
        if (classificationAt < 0.0f)
            classificationAt = t;
        const auto* page =
            static_cast<const TvOverlayPageRaceClassification*>(TvOverlayMan::GetPage(kClassificationPage));
        mostListed = std::max(mostListed, page->finishers);
        if (t - lastFinishAt > kShowLag && page->finishers != finished)
            ++listedBehind;
        // Escape once the second car is in and listed.
        if (!escapeTried && finished >= 2 && t - lastFinishAt > kShowLag) {
            escapeTried = true;
            ASSERT_NO_FATAL_FAILURE(OpenAndCloseTheEscapeMenu());
        }
    }
    ASSERT_GT(leaderFinishedAt, 0.0f) << "nobody finished in " << kMostSessionSeconds << " s";
    ASSERT_GE(classificationAt, leaderFinishedAt);
    EXPECT_LE(classificationAt - leaderFinishedAt, kShowLag);
    EXPECT_TRUE(escapeTried);
    // More than the winner came in before the menus, and the list kept up with them.
    EXPECT_GE(mostListed, 2);
    EXPECT_EQ(listedBehind, 0);

    QuitProgram();
    const std::string trace = ReadTrace();
    EXPECT_EQ(trace.find("CUBE error"), std::string::npos);
    EXPECT_FALSE(MenuErrorReportWritten());
}

} // namespace
