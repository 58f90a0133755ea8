// A player who does not drive off at the green: the computer cars from behind go round the
// standing car, whatever the cars around them choose, and none pushes it along the grid.
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/World/slot.h"
#include "support/DefaultContentProgramTest.h"

using namespace tarn;
using namespace testing_support;

namespace {

constexpr int kGridEntries = 20;
// The first thirty seconds after the green: the whole field has gone by.
constexpr int kFramesAfterGreen = 30 * 60;
// Thirty seconds from a standing start cover several hundred metres.
constexpr float kDrivenAway = 300.0f;
// A car at rest reads a few centimetres a second as it settles on its springs.
constexpr float kSettlingSpeed = 0.3f;

class StandingCarOnTheGridTest : public DefaultContentProgramTest, public ::testing::WithParamInterface<int> {};

TEST_P(StandingCarOnTheGridTest, TheFieldGoesRoundAPlayerWhoStaysOnTheGrid)
{
    const int playerPlace = GetParam();
    ASSERT_NO_FATAL_FAILURE(EnterDefaultContent());
    ASSERT_TRUE(SetUpSession(kModeQuickRace, kGridEntries, true));
    // The player's car on its spot, the computer cars ahead of it and behind it in slot order.
    for (int i = 0; i < kGridEntries; ++i)
        gDynMan.GetSlot(i).GetRaceStatus().gridPosition = i == 0 ? playerPlace : i < playerPlace ? i : i + 1;
    ASSERT_TRUE(LoadSessionWithGround());
    ASSERT_TRUE(FixedFrameClock::Drive());
    ASSERT_EQ(FixedFrameClock::Frame(), 0);

    Vehicle& player = gDynMan.GetSlot(0).GetVehicle();
    while (gGame.GetRacePhase() < kPhaseGreen && FixedFrameClock::SessionTime() < 60.0)
        ASSERT_EQ(FixedFrameClock::Frame(), 0);
    ASSERT_EQ(gGame.GetRacePhase(), kPhaseGreen);

    const Vec3 atGreen = player.GetPosition();
    // How far each computer car has driven since the green.
    std::vector<float> driven(kGridEntries, 0.0f);
    std::vector<Vec3> last(kGridEntries);
    for (int i = 1; i < kGridEntries; ++i)
        last[i] = gDynMan.GetSlot(i).GetVehicle().GetPosition();
    int movedFrames = 0;
    float farthest = 0.0f;
    float fastest = 0.0f;
    for (int frame = 0; frame < kFramesAfterGreen; ++frame) {
        ASSERT_EQ(FixedFrameClock::Frame(), 0);
        const float speed = player.GetVelocity().Length();
        movedFrames += speed > kSettlingSpeed ? 1 : 0;
        fastest = std::max(fastest, speed);
        const Vec3 at = player.GetPosition();
        farthest = std::max(farthest, std::hypot(at.x - atGreen.x, at.z - atGreen.z));
        for (int i = 1; i < kGridEntries; ++i) {
            const Vec3 now = gDynMan.GetSlot(i).GetVehicle().GetPosition();
            driven[i] += std::hypot(now.x - last[i].x, now.z - last[i].z);
            last[i] = now;
        }
    }
    EXPECT_EQ(movedFrames, 0) << "pushed to " << fastest << " m/s";
    EXPECT_LT(farthest, 0.1f);
    // and none waits behind it: every computer car is on its way round the lap.
    for (int i = 1; i < kGridEntries; ++i)
        EXPECT_GT(driven[i], kDrivenAway) << "car " << i;
}

// The front rows, the middle and the back of the grid.
INSTANTIATE_TEST_SUITE_P(GridPlaces, StandingCarOnTheGridTest, ::testing::Values(2, 4, 9, 14));

} // namespace
