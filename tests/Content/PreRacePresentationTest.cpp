// The pre-race presentation on the default content: with "Grid Walkthrough" on, a quick
// race starts with the track's presentation script, whose grid walk takes the camera down
// the grid; the steward's walkthrough ends once the walk is done, and the camera is the
// race's own again.
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Profile/plrfile.h"
#include "support/DefaultContentProgramTest.h"
#include "support/DefaultContentRace.h"

using namespace tarn;
using testing_support::FixedFrameClock;

namespace {

class PreRacePresentationTest : public testing_support::DefaultContentProgramTest {};

TEST_F(PreRacePresentationTest, AQuickRaceWalksTheGridBeforeItsStart)
{
    ASSERT_NO_FATAL_FAILURE(EnterDefaultContent());
    ASSERT_TRUE(testing_support::SetUpComputerSession(kModeQuickRace, 4));
    gPlayerFile.OfCurrentMode(pf::GridWalkthrough).Set(1);
    ASSERT_TRUE(testing_support::LoadSessionWithGround());
    ASSERT_TRUE(FixedFrameClock::Drive());

    bool walked = false;
    bool walkthrough = false;
    int frame = 0;
    // Four cars at two seconds each, the closing pause, and the steward's margin: well
    // inside a simulated minute.
    for (; frame < 60 * 60; ++frame) {
        ASSERT_EQ(FixedFrameClock::Frame(), 0);
        const bool inWalkthrough = gGame.GetRacePhase() == kPhaseWalkthrough;
        walkthrough = walkthrough || inWalkthrough;
        walked = walked || CamMan::GetCurrentCameraName() == "GRIDWALK_CAM";
        if (walkthrough && !inWalkthrough)
            break;
    }
    EXPECT_TRUE(walkthrough);
    EXPECT_TRUE(walked);
    EXPECT_GT(frame, 60 * 8); // not before the walk has passed the cars
    EXPECT_LT(frame, 60 * 60);
    // The race has its camera back.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(FixedFrameClock::Frame(), 0);
    EXPECT_NE(CamMan::GetCurrentCameraName(), "GRIDWALK_CAM");
    EXPECT_FALSE(CamMan::holdTemporaryView);
}

} // namespace
