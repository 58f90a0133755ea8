#pragma once
// A run of the whole program on the default content, phase by phase, as its main loop
// runs it: the generated content folder (VORANTE_CONTENT_DIR as the build gives it to the
// test), a user folder of the test's own that starts empty, the headless window and a
// graphics back end of the test's choice. Start-up and shut-down are the program's own;
// between them the test calls the phases, and may do what the menus would in between.
//
//   class MyTest : public testing_support::DefaultContentSession {};
//   TEST_F(MyTest, ...) {
//       ASSERT_TRUE(Start("skipoptions trace=2"));
//       ASSERT_EQ(Enter(), 0);
//       ASSERT_EQ(gGame.Setup(), 0);
//       ASSERT_EQ(gGame.LoadSession(), 0);
//       EXPECT_EQ(RunFrames(600), 600);
//       gGame.Post();
//       EXPECT_EQ(gGame.Setup(), 1);
//       EXPECT_EQ(Finish(), 0);
//   }
#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Render/vidman.h"
#include "Main/startup.h"
#include "ProgramState.h"
#include "support/DefaultContentRace.h"
#include "support/GlErrorsFailTests.h"
#include "support/TrackPoses.h"

namespace testing_support {

class DefaultContentSession : public ProgramTest {
public:
    // The graphics back ends a session can draw on.
    static constexpr const char* kSoftwareEgl = "egl";
    static constexpr const char* kNullGraphics = "null";

protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_FALSE(generated_.empty()) << "VORANTE_CONTENT_DIR names no content folder";
    }

    void TearDown() override
    {
        if (trackOpened_ && tarn::gVidMan.GetTrackScene())
            tarn::gVidMan.Post();
        trackOpened_ = false;
        if (started_)
            Finish();
        ProgramTest::TearDown();
    }

    // The program's start-up with the command line, on the given graphics back end; EGL
    // draws with Mesa's software rasteriser, so that no graphics card is needed. False
    // when start-up failed.
    bool Start(const char* commandLine, const char* graphics = kSoftwareEgl)
    {
        setenv("VORANTE_CONTENT_DIR", generated_.c_str(), 1);
        setenv("VORANTE_GRAPHICS", graphics, 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        started_ = tarn::StartProgram(commandLine) == 0;
        return started_;
    }

    // Game::Enter, remembered for the end of the program.
    int Enter()
    {
        entered_ = tarn::gGame.Enter();
        return entered_;
    }

    // The program started with the command line on the back end and entered, in a window
    // of the given size: the only mode the display lists, which the video set-up of a
    // fresh machine opens in a window. Call it through ASSERT_NO_FATAL_FAILURE.
    void StartInWindow(int width, int height, const char* commandLine, const char* graphics)
    {
        UseSmallDisplay(width, height);
        ASSERT_TRUE(Start(commandLine, graphics));
        ASSERT_EQ(Enter(), 0) << ReadTrace();
    }

    // The default track without a race, for pictures of it: the program started in a
    // window of the given size with its trace on; a quick race of that many
    // computer-driven entries asked for; then beforeLoad, for the settings the load reads;
    // the track loaded by the video manager as a session loads it, with its waypoints; and
    // its main view, the only active one, over the whole window. The track is given back
    // by CloseTrack or at the end of the test. Call it through ASSERT_NO_FATAL_FAILURE.
    void OpenDefaultTrack(int width, int height, const char* graphics, int entries, tarn::cubeView** mainView,
                          const std::function<void()>& beforeLoad = {})
    {
        *mainView = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartInWindow(width, height, "trace=1", graphics));
        ASSERT_TRUE(SetUpComputerSession(tarn::kModeQuickRace, entries));
        if (beforeLoad)
            beforeLoad();
        trackOpened_ = true;
        ASSERT_EQ(tarn::gVidMan.Init(), 0);
        ASSERT_EQ(tarn::AIDatabase::Init(), 0);
        *mainView = ShowOnlyMainView(tarn::gVidMan.GetTrackScene(), width, height);
        ASSERT_NE(*mainView, nullptr);
    }

    // The track of OpenDefaultTrack given back and the program ended, ready for another
    // start in the same test.
    void CloseTrack()
    {
        tarn::gVidMan.Post();
        trackOpened_ = false;
        EXPECT_EQ(Finish(), 0);
        ResetProgramState();
    }

    // Runs up to the given number of race frames; the number that ran before one asked to
    // end the session.
    static int RunFrames(int frames)
    {
        for (int i = 0; i < frames; ++i)
            if (tarn::gGame.RunFrame() != 0)
                return i;
        return frames;
    }

    // Game::Exit and the program's shut-down: what the program returns (0 after a clean
    // run).
    int Finish()
    {
        started_ = false;
        tarn::gGame.Exit();
        return tarn::EndProgram(entered_);
    }

    // The generated content folder, as the process was given it: every fixture points
    // the variable at a scratch folder of its own.
    static const std::string& GeneratedContentDir()
    {
        static const std::string folder = [] {
            const char* given = std::getenv("VORANTE_CONTENT_DIR");
            return std::string(given ? given : "");
        }();
        return folder;
    }

    const std::string generated_ = GeneratedContentDir();

private:
    bool started_ = false;
    bool trackOpened_ = false;
    int entered_ = 1;
};

} // namespace testing_support
