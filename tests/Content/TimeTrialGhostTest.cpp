// Time trials and driver duels on the default content, the player's car carried round
// the track's centre line at a steady speed per lap: its laps are raced against by the
// own ghost and, in a duel, by the opponent's lap and the track's record.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/Replay/GhostManager.h"
#include "App/Source/VehicleData/racesetup.h"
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
    // A test that entered the program on a copy has set the content folder for the
    // process; the tests after it read the default content.
    void TearDown() override
    {
        DefaultContentProgramTest::TearDown();
        setenv("VORANTE_CONTENT_DIR", generated_.c_str(), 1);
    }

    // The program entered on the test's content, a session of the mode loaded with the
    // player driving alone.
    void Enter(int mode)
    {
        ResetProgramState();
        entered_ = true;
        ASSERT_TRUE(EnterProgramOnContent(ContentDir()));
        ASSERT_TRUE(SetUpSession(mode, 1, true));
        ASSERT_TRUE(LoadSessionWithGround());
        ASSERT_TRUE(FixedFrameClock::Drive());
        ASSERT_EQ(FixedFrameClock::Frame(), 0);
        ASSERT_TRUE(plan_.Build(0.85, 0.8));
    }

    // The session ended (unless it was) and the program quit from the menus.
    void Leave(bool post = true)
    {
        if (post)
            gGame.Post();
        Options::RequestQuit();
        EXPECT_EQ(gGame.Setup(), 1);
        LeaveProgram();
        entered_ = false;
    }

    // Carries the player's car along the centre line at the given speed until its race
    // status counts one more lap (or the time of two laps runs out); the car's positions
    // by the session time on the way, when asked.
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

// The first timed lap becomes the own ghost, which then drives the recorded lap in slot 1
// with its race line on the track; a slower lap leaves it, a faster one replaces it.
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

// A driver duel on the default content: the opponent's lap is one the player drove in a
// time trial and saved, the track's record a little faster than it. In the duel the
// opponent drives that lap in slot 2, and the player's faster lap beats the record: 3 s
// on the win page shows, the game pauses, the winning lap is kept in the track's ghost
// folder and, at the session's end, in the career's entry for the track.
TEST_F(TimeTrialGhostTest, ADuelIsWonByBeatingTheRecord)
{
    // A copy of the content, which gets the duel's files.
    std::filesystem::copy(generated_, ContentDir(), std::filesystem::copy_options::recursive |
                                                        std::filesystem::copy_options::overwrite_existing);
    ASSERT_NO_FATAL_FAILURE(Enter(kModeTimeTrial));
    RaceStatus* status = &gDynMan.GetSlot(0).GetRaceStatus();
    distance_ = plan_.Length() - 60.0;
    ASSERT_TRUE(DriveLap(40.0));
    const float opponentLap = status->lastLapTime;
    const std::string raceId = RaceSetup::GetCurrentTrack()->raceId;
    const std::string duelFolder = ContentDir() + "/GameData/DriverDuel/";
    std::filesystem::create_directories(duelFolder);
    ASSERT_TRUE(GhostManager::SaveAttempt((duelFolder + raceId + ".ddg").c_str()));
    const int record = static_cast<int>(opponentLap) - 2;
    std::ofstream(duelFolder + "Records.gdb") << raceId << "\n{\nDRIVER=\"Rival\"\nTIME=(" << record << ".0)\n}\n";
    Leave();

    ASSERT_NO_FATAL_FAILURE(Enter(kModeDriverDuel));
    status = &gDynMan.GetSlot(0).GetRaceStatus();
    EXPECT_TRUE(GhostManager::IsDuelRunning());
    EXPECT_EQ(GhostManager::GetDuelRecordTime(), static_cast<float>(record));
    EXPECT_TRUE(GhostManager::IsFileGhostActive(1));
    EXPECT_EQ(GhostManager::GetGhostSlot(2), 2);
    EXPECT_NEAR(GhostManager::GetGhostLapTime(2, 0), opponentLap, 1e-3f);

    // From before the line, whose crossing starts the run, a lap at 60 m/s beats the
    // record.
    std::string folder = GhostManager::GetGhostFolder();
    std::replace(folder.begin(), folder.end(), '\\', '/');
    const std::string kept = folder + "DriverDuelRecord.ta";
    distance_ = plan_.Length() - 60.0;
    ASSERT_TRUE(DriveLap(60.0));
    const float won = status->lastLapTime;
    ASSERT_LT(won, static_cast<float>(record));
    const float crossed = FixedFrameClock::SessionTime();
    EXPECT_FALSE(Options::IsMenuActive());
    EXPECT_FALSE(std::filesystem::exists(kept));
    while (FixedFrameClock::SessionTime() < crossed + 3.5f && !Options::IsMenuActive())
        ASSERT_EQ(FixedFrameClock::Frame(), 0);
    EXPECT_NEAR(FixedFrameClock::SessionTime() - crossed, 3.0f, 0.1f);
    EXPECT_TRUE(Options::IsMenuActive());
    EXPECT_TRUE(gGame.IsPaused());
    EXPECT_TRUE(std::filesystem::exists(kept)) << kept;

    gGame.Post();
    EXPECT_EQ(gPlayerFile.career.stats.GetDriverDuelRecord(raceId.c_str()).bestLap, won);
    Leave(false);
}

} // namespace
