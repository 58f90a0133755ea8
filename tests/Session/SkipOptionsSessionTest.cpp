// The program started with "skipoptions" on the default content: a session without menus,
// its frames on either graphics back end, and the ways the player ends it.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/osman.h"
#include "App/Source/Hud/instruments.h"
#include "App/Source/Hud/racehudpage.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Presentation/trackeffects.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/hattree.h"
#include "Circuit.h"
#include "Description.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "Platform/Window/Window.h"
#include "support/DefaultContentSession.h"

using namespace tarn;

namespace {

// The waypoints the description lays out: the closed loop and the pit lane.
int DescribedWaypointCount()
{
    const char* description = std::getenv("VORANTE_CONTENT_DESCRIPTION");
    if (!description)
        return -1;
    const contentgen::PathLayout layout =
        contentgen::LayOutPaths(contentgen::BuildCircuit(contentgen::LoadDescription(description)));
    return layout.trackNodes + layout.laneNodes;
}

int Occurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

class SkipOptionsSessionTest : public testing_support::DefaultContentSession,
                               public ::testing::WithParamInterface<const char*> {};

TEST_P(SkipOptionsSessionTest, LoadsRunsAndEndsTheProgramCleanly)
{
    const std::string graphics = GetParam();
    ASSERT_TRUE(Start("skipoptions trace=2", graphics.c_str()));
    EXPECT_EQ(Options::SkipOptions(), 2);

    // The video set-up is made on the configuration start-up has just written.
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(UserDir()) / "Config.ini"));
    ASSERT_EQ(Enter(), 0);
    ASSERT_NE(cubeEngine::GetDevice(), nullptr);
    if (graphics == kSoftwareEgl) {
        EXPECT_NE(plat::gfx::GetRendererName().find("llvmpipe"), std::string::npos) << plat::gfx::GetRendererName();
    }

    ASSERT_EQ(gGame.Setup(), 0);
    ASSERT_EQ(gGame.LoadSession(), 0);
    EXPECT_NE(gVidMan.GetTrackScene(), nullptr);
    EXPECT_EQ(AIDatabase::GetWaypointCount(), DescribedWaypointCount());
    // The track's five surfaces, and the ground built on them.
    EXPECT_EQ(SpecialFX::materials.size(), 5u);
    EXPECT_FALSE(HatTree::GetTriangles().empty());

    EXPECT_EQ(RunFrames(600), 600);
    EXPECT_EQ(gGame.GetState(), kStateRunning);
    // The player's dashes were set up with the car, and the HUD has the overlay fonts of
    // the content.
    EXPECT_TRUE(DashCollection::IsEnabled());
    EXPECT_NE(TvOverlayMan::GetFont(1), nullptr);
    // The race HUD page found its pictures in the content.
    const auto* raceHud = static_cast<const TvOverlayPageMotecHUD*>(TvOverlayMan::GetRaceHudPage());
    ASSERT_NE(raceHud, nullptr);
    EXPECT_NE(raceHud->revBackgroundQuad, nullptr);
    EXPECT_NE(raceHud->gearLightQuad, nullptr);
    EXPECT_NE(raceHud->positionBackground, nullptr);
    EXPECT_NE(raceHud->lapBackground, nullptr);
    EXPECT_NE(raceHud->miniBackground, nullptr);
    EXPECT_NE(raceHud->miniRevBar, nullptr);
    EXPECT_NE(raceHud->revNeedle.texture, nullptr);
    // The player's default layout shows the race HUD page's boxes from the first camera
    // frame on, through the whole run.
    EXPECT_EQ(gPlayerFile[pf::HUD].GetNumber(), 1);
    EXPECT_EQ(gPlayerFile[pf::InCarDash].Get(), 1);
    EXPECT_TRUE(TvOverlayMan::IsHudAllowed());
    EXPECT_GE(raceHud->raceHudFrames, 599);
    gGame.Post();
    EXPECT_EQ(gGame.Setup(), 1);
    EXPECT_EQ(Finish(), 0);

    const std::string trace = ReadTrace();
    EXPECT_NE(trace.find("Video set-up: adapter"), std::string::npos);
    EXPECT_EQ(trace.find("CUBE error loading TRK file"), std::string::npos);
    // The content holds the start and pit lights the steward looks for, and the car's
    // suspension bars under the names its model binds.
    EXPECT_EQ(trace.find("Could not find light"), std::string::npos);
    EXPECT_EQ(trace.find("Could not find suspension bar"), std::string::npos);
    EXPECT_EQ(Occurrences(trace, "Entered Options::Setup()"), 2);
    EXPECT_EQ(Occurrences(trace, "Entered Game::Init()"), 1);
    EXPECT_NE(trace.find("Entered OSMan::Exit()"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(GraphicsBackEnds, SkipOptionsSessionTest,
                         ::testing::Values(testing_support::DefaultContentSession::kSoftwareEgl,
                                           testing_support::DefaultContentSession::kNullGraphics));

class SessionEndTest : public testing_support::DefaultContentSession {
protected:
    // Starts the program and its one session on the null graphics back end.
    void StartSession(const char* commandLine)
    {
        ASSERT_TRUE(Start(commandLine, kNullGraphics));
        ASSERT_EQ(Enter(), 0);
        ASSERT_EQ(gGame.Setup(), 0);
        ASSERT_EQ(gGame.LoadSession(), 0);
        ASSERT_EQ(RunFrames(3), 3);
    }
};

TEST_F(SessionEndTest, WithoutMenusACloseRequestIsIgnoredAndEscapeLeadsToTheMenus)
{
    StartSession("skipoptions trace=2");
    // The window's close button, and a close request posted to the window.
    plat::PostMessage(gOSMan.GetFrameWindow(), plat::kMsgClose, 0, 0);
    EXPECT_EQ(RunFrames(5), 5);
    OSMan::WindowProc(gOSMan.GetFrameWindow(), plat::kMsgClose, 0, 0);
    EXPECT_EQ(RunFrames(5), 5);
    EXPECT_EQ(gGame.GetState(), kStateRunning);
    EXPECT_TRUE(plat::IsWindow(gOSMan.GetFrameWindow()));

    // Leaving the car shows the content's menus over the session (after a race, on the
    // post-race monitor).
    Options::SetPendingPageChange(1);
    EXPECT_EQ(RunFrames(5), 5);
    EXPECT_TRUE(Options::IsMenuActive());
    ASSERT_NE(Options_Screens::Get(), nullptr);
    EXPECT_NE(Options_Screens::Get()->GetCurrentPageName(), nullptr);
    // Quitting from there ends the session and the program.
    Options::RequestQuit();
    EXPECT_LT(RunFrames(20), 20);
    gGame.Post();
    EXPECT_EQ(gGame.Setup(), 1);
    EXPECT_EQ(Finish(), 0);
}

TEST_F(SessionEndTest, ACloseRequestDuringStartUpEndsTheProgramBeforeAnySession)
{
    // With menus the player has already chosen a session; without them one starts at once.
    for (const char* commandLine : {"trace=2", "skipoptions trace=2"}) {
        SCOPED_TRACE(commandLine);
        testing_support::ResetProgramState();
        Options::LeaveMenuLoop();
        ASSERT_TRUE(Start(commandLine, kNullGraphics));
        ASSERT_EQ(Enter(), 0);
        // The window is up and the program is still starting.
        ASSERT_EQ(gGame.GetState(), kStateProgramStart);
        plat::PostMessage(gOSMan.GetFrameWindow(), plat::kMsgClose, 0, 0);
        EXPECT_EQ(gGame.Setup(), 1);
        EXPECT_EQ(Finish(), 0);
        const std::string trace = ReadTrace();
        EXPECT_EQ(trace.find("Entered Options::Setup()"), std::string::npos);
        EXPECT_EQ(trace.find("Entered Game::Init()"), std::string::npos);
        EXPECT_NE(trace.find("Entered OSMan::Exit()"), std::string::npos);
    }
}

TEST_F(SessionEndTest, WithMenusTheCloseRequestIsIgnoredWhileTheSessionRuns)
{
    // The player has chosen a session in the menus.
    Options::LeaveMenuLoop();
    StartSession("trace=2");
    plat::PostMessage(gOSMan.GetFrameWindow(), plat::kMsgClose, 0, 0);
    EXPECT_EQ(RunFrames(10), 10);
    EXPECT_EQ(gGame.GetState(), kStateRunning);
    EXPECT_TRUE(plat::IsWindow(gOSMan.GetFrameWindow()));
    gGame.Post();
    // Back in the menus, the player quits.
    Options::RequestQuit();
    EXPECT_EQ(gGame.Setup(), 1);
    EXPECT_EQ(Finish(), 0);
}

TEST(SkipOptionsSetupTest, FirstSetupStartsASessionEveryLaterOneQuits)
{
    const struct {
        const char* commandLine;
        bool sessionChosen; // the menus' exit flag, set before each call
        int results[3];
    } cases[] = {
        {"skipoptions", false, {0, 1, 1}},
        {"trace=2 skipoptions", true, {0, 1, 1}},
        {"trace=2", true, {0, 0, 0}},
        {"", false, {1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commandLine);
        Options::Reset();
        Options::HandleCommandLine(c.commandLine);
        for (int call = 0; call < 3; ++call) {
            if (c.sessionChosen)
                Options::LeaveMenuLoop();
            EXPECT_EQ(Options::Setup(), c.results[call]) << "call " << call;
        }
    }
    Options::Reset();
}

} // namespace
