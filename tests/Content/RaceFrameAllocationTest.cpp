// The race with nothing to show: it ends as the drawn race ends, and once its first lap
// is run its frames take nothing from the heap. This file counts every allocation of the
// content tests' program (AllocationCounter.h); no other file of the program may include
// that header.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Menu/racegrid.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "support/AllocationCounter.h"
#include "support/DefaultContentProgramTest.h"
#include "support/DefaultContentRace.h"

using namespace tarn;
using testing_support::FixedFrameClock;
using testing_support::kDefaultEntries;

namespace {

// Far beyond the finish of the three laps; a race that gets here has failed.
constexpr float kLongestRace = 900.0f;
// Ten simulated seconds of racing, which cross the start line and the track's every part.
constexpr int kCountedFrames = 600;

class RaceFrameAllocationTest : public testing_support::DefaultContentProgramTest {
protected:
    // The twenty entries' quick race of three laps, loaded, shown or not, its clock in the
    // test's hands and its first frame run.
    void LoadRace(bool resultsOnly)
    {
        testing_support::ResetProgramState();
        entered_ = true;
        ASSERT_TRUE(testing_support::EnterProgramOnContent(generated_));
        gGame.SetResultsOnly(resultsOnly);
        gPlayerFile.Mode(pf::RaceLaps, kModeQuickRace).Set(3);
        gPlayerFile[pf::RaceDistanceInLaps].Set(true);
        ASSERT_TRUE(testing_support::SetUpComputerSession(kModeQuickRace, kDefaultEntries));
        ASSERT_TRUE(testing_support::LoadSessionWithGround());
        ASSERT_TRUE(FixedFrameClock::Drive());
        ASSERT_EQ(FixedFrameClock::Frame(), 0);
        gDynMan.GetSlot(0).GetVehicle().BuildSpeedProfile();
    }

    static int Running()
    {
        int count = 0;
        for (int i = 0; i < kDefaultEntries; ++i)
            count += gDynMan.GetSlot(i).GetRaceStatus().finishStatus == RaceStatus::kRunning ? 1 : 0;
        return count;
    }

    static int LeadersLaps()
    {
        int laps = 0;
        for (int i = 0; i < kDefaultEntries; ++i)
            laps = std::max(laps, static_cast<int>(gDynMan.GetSlot(i).GetRaceStatus().laps));
        return laps;
    }

    // Frames until every car is done; false when the race overran.
    static bool RunToTheEnd()
    {
        while (Running() > 0) {
            if (FixedFrameClock::SessionTime() > kLongestRace || FixedFrameClock::Frame() != 0)
                return false;
        }
        return true;
    }

    // The session's end, which writes its results file; the file's slots, each car's
    // result (the header says when the file was written).
    std::string EndRace()
    {
        gGame.Post();
        std::ifstream in(std::filesystem::path(UserDir()) / "UserData/Log/Results/raceresults.txt");
        std::string results;
        bool slots = false;
        for (std::string line; std::getline(in, line);) {
            slots = slots || line.rfind("[Slot", 0) == 0;
            if (slots)
                results += line + "\n";
        }
        Options::RequestQuit();
        EXPECT_EQ(gGame.Setup(), 1);
        testing_support::LeaveProgram();
        entered_ = false;
        return results;
    }
};

// Nothing the display does moves the race: the same field on the same clock gives the
// same results, lap times and distances to the last digit, drawn or not.
TEST_F(RaceFrameAllocationTest, ARaceWithNothingToShowEndsAsTheDrawnRaceEnds)
{
    std::string results[2];
    for (bool resultsOnly : {false, true}) {
        SCOPED_TRACE(resultsOnly ? "results only" : "drawn");
        ASSERT_NO_FATAL_FAILURE(LoadRace(resultsOnly));
        ASSERT_TRUE(RunToTheEnd());
        results[resultsOnly ? 1 : 0] = EndRace();
    }
    ASSERT_NE(results[0].find("RaceTime="), std::string::npos) << results[0];
    EXPECT_EQ(results[1], results[0]);
}

// Once the leader is home the race grid stands on the screen while the field finishes,
// and read the field each frame to remake its texts. With nobody watching it makes none;
// it takes up its work again in the first frame that is watched.
TEST_F(RaceFrameAllocationTest, TheRaceGridMakesItsTextsOnlyWhileTheRaceIsWatched)
{
    constexpr int kFrames = 60;
    ASSERT_NO_FATAL_FAILURE(LoadRace(true));
    while (!Options::IsMenuActive()) {
        ASSERT_LT(FixedFrameClock::SessionTime(), kLongestRace) << "the grid never came up";
        ASSERT_EQ(FixedFrameClock::Frame(), 0);
    }
    ASSERT_GT(Running(), 0) << "the field finished before the grid came up";
    const auto readsOver = [](int frames) {
        const int64_t before = Options_SelboxRaceGrid::FieldReads();
        for (int frame = 0; frame < frames; ++frame)
            EXPECT_EQ(FixedFrameClock::Frame(), 0);
        return Options_SelboxRaceGrid::FieldReads() - before;
    };
    EXPECT_EQ(readsOver(kFrames), 0);
    gGame.SetResultsOnly(false);
    EXPECT_GE(readsOver(kFrames), kFrames);
    gGame.SetResultsOnly(true);
    EXPECT_EQ(readsOver(kFrames), 0);
    ASSERT_TRUE(RunToTheEnd());
    EndRace();
}

// After the first lap every buffer a race frame uses has grown to its size: ten seconds of
// the race with nothing to show take nothing from the heap. The replay's recording, which
// keeps the whole race and so grows with it, is off; the drawn race's frames (the menus,
// the scene) are not counted here. A car that enters a cell of the search grid no car
// entered before takes a chunk from the grid's pool, and the window's timer ticks reuse
// the message queue's room.
TEST_F(RaceFrameAllocationTest, AfterTheFirstLapARaceWithNothingToShowAllocatesNothing)
{
    ASSERT_NO_FATAL_FAILURE(LoadRace(true));
    ReplayManager::SetState(ReplayManager::kStateOff);
    while (LeadersLaps() < 2) {
        ASSERT_LT(FixedFrameClock::SessionTime(), kLongestRace) << "no car finished its first lap";
        ASSERT_EQ(FixedFrameClock::Frame(), 0);
    }
    ASSERT_EQ(Running(), kDefaultEntries);
    const long before = testing_support::HeapAllocations();
    for (int frame = 0; frame < kCountedFrames; ++frame)
        ASSERT_EQ(FixedFrameClock::Frame(), 0);
    EXPECT_EQ(testing_support::HeapAllocations() - before, 0);
    ASSERT_TRUE(RunToTheEnd());
    EndRace();
}

} // namespace
