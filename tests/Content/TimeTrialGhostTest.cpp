// A time trial on the default content: the player's car is carried round the track's
// centre line at a steady speed per lap, as a driver would drive it, and the laps it
// completes are raced against by the own ghost. The first timed lap becomes the ghost,
// which then drives the recorded lap in slot 1 with its race line on the track; a slower
// lap leaves it, a faster one replaces it.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/Replay/GhostManager.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "support/DefaultContentProgramTest.h"
#include "support/PlayerDrive.h"

using namespace tarn;
using namespace testing_support;

namespace {

class TimeTrialGhostTest : public DefaultContentProgramTest {
protected:
    // Carries the player's car along the centre line at the given speed until its race
    // status counts one more lap (or the time runs out); the car's positions by the
    // session time on the way, when asked.
    bool DriveLap(double speed, std::vector<std::pair<float, Vec3>>* path = nullptr)
    {
        Slot& player = gDynMan.GetSlot(0);
        const int32_t laps = player.GetRaceStatus().laps;
        const double limit = 2.0 * plan_.Length() / speed + 10.0;
        for (double t = 0.0; t < limit; t += FixedFrameClock::kFrameSeconds) {
            Place(speed);
            if (FixedFrameClock::Frame() != 0)
                return false;
            distance_ += speed * FixedFrameClock::kFrameSeconds;
            if (path)
                path->emplace_back(FixedFrameClock::SessionTime(), Shown(player));
            if (player.GetRaceStatus().laps != laps)
                return true;
        }
        return false;
    }

    // Where the car is drawn.
    static Vec3 Shown(Slot& slot)
    {
        const float* at = slot.GetVehicle().GetGraphics().position;
        return Vec3(at[0], at[1], at[2]);
    }

    void Place(double speed)
    {
        const Vec3d at = plan_.PointAt(distance_);
        const Vec3d ahead = plan_.PointAt(distance_ + 1.0);
        const double dx = ahead.x - at.x, dz = ahead.z - at.z;
        const double length = std::hypot(dx, dz);
        const float yaw = static_cast<float>(std::atan2(-dx, -dz));
        Vehicle& car = gDynMan.GetSlot(0).GetVehicle();
        car.PlaceAt(Vec3(static_cast<float>(at.x), static_cast<float>(at.y) + 0.4f, static_cast<float>(at.z)),
                    Vec3(0.0f, yaw, 0.0f));
        car.LaunchAtVelocity(Vec3(static_cast<float>(speed * dx / length), 0.0f, static_cast<float>(speed * dz / length)));
    }

    TrackPlan plan_;
    double distance_ = 0.0;
};

TEST_F(TimeTrialGhostTest, TheFirstLapBecomesTheOwnGhostAndOnlyAFasterOneReplacesIt)
{
    ResetProgramState();
    entered_ = true;
    ASSERT_TRUE(EnterProgramOnContent(generated_));
    for (const char* feature : {"RACELINE", "DUALGHOSTS"})
        gGame.SetFeatureEnabled(feature, true);
    gPlayerFile[pf::ShowGhostCar].Set(1);
    gPlayerFile[pf::ShowRaceline].Set(1);
    ASSERT_TRUE(SetUpSession(kModeTimeTrial, 1, true));
    ASSERT_TRUE(LoadSessionWithGround());
    ASSERT_TRUE(FixedFrameClock::Drive());
    ASSERT_EQ(FixedFrameClock::Frame(), 0);
    ASSERT_TRUE(plan_.Build(0.85, 0.8));
    RaceStatus& status = gDynMan.GetSlot(0).GetRaceStatus();

    // From a little before the line, whose crossing starts the run, round one lap: it
    // becomes the own ghost, with its race line on the track.
    distance_ = plan_.Length() - 60.0;
    std::vector<std::pair<float, Vec3>> firstLap;
    ASSERT_TRUE(DriveLap(50.0, &firstLap));
    const float first = status.lastLapTime;
    const float firstStart = status.lapStartTime - first;
    ASSERT_GT(first, 0.0f);
    ASSERT_TRUE(GhostManager::IsGhostActive(0));
    EXPECT_EQ(GhostManager::GetGhostLapTime(1, 0), first);
    EXPECT_EQ(GhostManager::GetGhostSlot(1), 1);
    EXPECT_EQ(gDynMan.GetSlot(1).GetRaceStatus().bestLap, first);
    const RaceLineRenderer* line = GhostManager::GetRaceLineRenderer(0);
    ASSERT_NE(line, nullptr);
    EXPECT_GT(line->line.quads.size(), static_cast<size_t>(plan_.Length() / 8.0));
    EXPECT_FALSE(line->line.hidden);

    // A slower lap, beside the ghost car, which drives the first lap in slot 1.
    const float secondStart = status.lapStartTime;
    Slot& ghostCar = gDynMan.GetSlot(1);
    std::vector<std::pair<float, Vec3>> ghostPath;
    const int32_t laps = status.laps;
    for (double t = 0.0; t < plan_.Length() / 20.0 && status.laps == laps; t += FixedFrameClock::kFrameSeconds) {
        Place(40.0);
        ASSERT_EQ(FixedFrameClock::Frame(), 0);
        distance_ += 40.0 * FixedFrameClock::kFrameSeconds;
        ASSERT_TRUE(ghostCar.IsShown()) << t;
        ghostPath.emplace_back(FixedFrameClock::SessionTime() - secondStart, Shown(ghostCar));
    }
    ASSERT_NE(status.laps, laps);
    EXPECT_GT(status.lastLapTime, first);
    EXPECT_EQ(GhostManager::GetGhostLapTime(1, 0), first);

    // Where the ghost car is drawn, the player's car was as far into the first lap: near
    // it on the straights, and never a corner away (the carried car turns its corners
    // more sharply than the recording's keyframes follow).
    int compared = 0, near = 0;
    for (const auto& [into, at] : ghostPath) {
        if (into < 0.5f || into > first - 0.5f)
            continue;
        for (const auto& [time, was] : firstLap)
            if (std::fabs(time - firstStart - into) < 0.5f * FixedFrameClock::kFrameSeconds) {
                const float gap = std::hypot(at.x - was.x, at.z - was.z);
                EXPECT_LT(gap, 25.0f) << into << " s into the lap";
                near += gap < 4.0f ? 1 : 0;
                ++compared;
                break;
            }
    }
    EXPECT_GT(compared, static_cast<int>(first * 50.0f));
    EXPECT_GT(near, compared * 3 / 4);

    // A faster lap takes the ghost's place.
    ASSERT_TRUE(DriveLap(60.0));
    const float third = status.lastLapTime;
    EXPECT_LT(third, first);
    EXPECT_EQ(GhostManager::GetGhostLapTime(1, 0), third);
    EXPECT_TRUE(GhostManager::IsGhostActive(0));

    QuitProgram();
}

} // namespace
