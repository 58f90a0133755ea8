// A one-lap race on the default content recorded as the game records it, its replay chosen
// as the menus choose one and played through the program's own phases: with the clock
// paused and moved to each moment of the race, every replayed car stands where it was.
// The frames run on a clock that the test advances.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Replay/ReplayRecording.h"
#include "App/Source/Replay/VehicleInterpolator.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "support/DefaultContentProgramTest.h"
#include "support/DefaultContentRace.h"
#include "support/ProgramState.h"
#include "support/ReplayPoses.h"

using namespace tarn;
using namespace testing_support;

namespace {

// A one-lap race of a small field, recorded until every car has finished and a second
// more; a race that runs this long has gone wrong.
constexpr int kEntries = 4;
constexpr float kLongestRace = 300.0f;

// One frame of the recorded race: its session time, each car's state then, and whether
// the recorder sampled that state (it may have dropped it since).
struct RecordedFrame {
    float time = 0.0f;
    std::vector<NetMessage> states;
    std::vector<bool> sampled;
};

class ReplayedDefaultRaceTest : public testing_support::DefaultContentProgramTest {};

TEST_F(ReplayedDefaultRaceTest, EveryReplayedCarStandsWhereItWasAtEachMomentOfTheRace)
{
    ASSERT_NO_FATAL_FAILURE(EnterDefaultContent());
    gPlayerFile[pf::ReplayQuality].Set(3);
    gPlayerFile.Mode(pf::RaceLaps, kModeQuickRace).Set(1);
    gPlayerFile[pf::RaceDistanceInLaps].Set(true);
    ASSERT_TRUE(testing_support::SetUpComputerSession(kModeQuickRace, kEntries));
    ASSERT_TRUE(testing_support::LoadSessionWithGround());
    ASSERT_TRUE(FixedFrameClock::Drive());

    std::vector<RecordedFrame> race;
    float allFinishedAt = -1.0f;
    while (allFinishedAt < 0.0f || FixedFrameClock::SessionTime() < allFinishedAt + 1.0f) {
        ASSERT_LT(FixedFrameClock::SessionTime(), kLongestRace) << "the race never finished";
        ASSERT_EQ(FixedFrameClock::Frame(), 0) << "at " << FixedFrameClock::SessionTime() << " s";
        RecordedFrame frame;
        frame.time = FixedFrameClock::SessionTime();
        frame.states.resize(kEntries);
        for (int s = 0; s < kEntries; ++s)
            gDynMan.GetSlot(s).WriteVehicleState(frame.states[static_cast<size_t>(s)], frame.time);
        frame.sampled = SampledStates(ReplayManager::GetReplay(), frame.time, kEntries);
        race.push_back(std::move(frame));
        bool allFinished = true;
        for (int s = 0; s < kEntries; ++s)
            allFinished = allFinished && gDynMan.GetSlot(s).GetRaceStatus().laps >= 1;
        if (allFinished && allFinishedAt < 0.0f)
            allFinishedAt = FixedFrameClock::SessionTime();
    }
    ASSERT_EQ(ReplayManager::GetState(), ReplayManager::kStateRecord);
    // Where contacts pushed a car apart from another, or the race moved a finished car to its
    // garage, the car's step from one frame to the next is not what its velocity carried it.
    // Steps under a centimetre off are the integration's own rounding.
    constexpr float kIntegrationSlack = 0.01f;
    std::vector<std::vector<float>> displacedAt(kEntries, std::vector<float>(race.size(), 0.0f));
    for (size_t f = 1; f < race.size(); ++f)
        for (int s = 0; s < kEntries; ++s) {
            const auto car = static_cast<size_t>(s);
            const ReplayPose from(race[f - 1].states[car]), to(race[f].states[car]);
            const Vec3 v0 = StateCodec::UnpackVelocity(race[f - 1].states[car].Payload());
            const Vec3 v1 = StateCodec::UnpackVelocity(race[f].states[car].Payload());
            const float dt = race[f].time - race[f - 1].time;
            const float off = Magnitude(Vec3(to.position[0] - from.position[0] - (v0.x + v1.x) * dt / 2.0f,
                                             to.position[1] - from.position[1] - (v0.y + v1.y) * dt / 2.0f,
                                             to.position[2] - from.position[2] - (v0.z + v1.z) * dt / 2.0f));
            displacedAt[car][f] = off > kIntegrationSlack ? off : 0.0f;
        }
    std::vector<RaceStatus> statuses;
    for (int s = 0; s < kEntries; ++s)
        statuses.push_back(gDynMan.GetSlot(s).GetRaceStatus());
    // The first car's lap is looked at frame by frame.
    const float closeLookFrom = statuses[0].GetLapStartTime(1);
    const float closeLookTo = closeLookFrom + statuses[0].GetLapTime(0);
    gGame.Post();

    // The replay chosen as the menus choose one, and its session loaded.
    ASSERT_EQ(LoadSavedRaceReplay(UserDir()), "");
    ASSERT_TRUE(FixedFrameClock::Drive());
    ASSERT_EQ(ReplayManager::GetState(), ReplayManager::kStatePlayback);
    ASSERT_EQ(FixedFrameClock::Frame(), 0);
    ReplayManager::SetCommand(ReplayManager::kModePaused);
    const Replay& played = ReplayManager::GetReplay();
    for (int s = 0; s < kEntries; ++s)
        ASSERT_EQ(gDynMan.GetSlot(s).GetVehicle().GetController(), kControllerReplay) << s;

    float largest[3] = {0.0f, 0.0f, 0.0f}; // kept, dropped, never sampled
    int checked = 0;
    for (size_t f = 0; f < race.size(); ++f) {
        const RecordedFrame& frame = race[f];
        if (f % 10 != 0 && !(frame.time >= closeLookFrom && frame.time < closeLookTo))
            continue;
        if (frame.time <= played.GetStartTime() || frame.time >= played.GetEndTime())
            continue;
        ReplayManager::SeekTo(frame.time);
        ASSERT_EQ(FixedFrameClock::Frame(), 0);
        ASSERT_EQ(FixedFrameClock::Frame(), 0);
        ASSERT_FLOAT_EQ(ReplayManager::GetTime(), frame.time);
        for (int s = 0; s < kEntries; ++s) {
            SCOPED_TRACE(testing::Message() << "car " << s << " at " << frame.time << " s");
            Slot& slot = gDynMan.GetSlot(s);
            ASSERT_EQ(slot.GetVehicle().GetController(), kControllerReplay);
            NetMessage shown;
            slot.WriteVehicleState(shown, frame.time);
            const NetMessage& was = frame.states[static_cast<size_t>(s)];
            const VehicleInterpolator& anchors = played.GetRecords(s).front().interpolator;
            const bool kept = std::fabs(anchors.GetBefore().GetTime() - frame.time) < 2.0f * kReplayHalfTimeStep ||
                              std::fabs(anchors.GetAfter().GetTime() - frame.time) < 2.0f * kReplayHalfTimeStep;
            const RecordedMoment moment = kept                                      ? RecordedMoment::kKept
                                          : frame.sampled[static_cast<size_t>(s)] ? RecordedMoment::kDropped
                                                                                  : RecordedMoment::kNeverSampled;
            float displaced = 0.0f;
            for (size_t g = 0; g < race.size(); ++g)
                if (race[g].time > anchors.GetBefore().GetTime() && race[g].time <= anchors.GetAfter().GetTime())
                    displaced += displacedAt[static_cast<size_t>(s)][g];
            std::string failures;
            const float error =
                ComparePoses(moment, shown, was, anchors.GetBefore(), anchors.GetAfter(), failures, displaced);
            EXPECT_EQ(failures, "");
            float& worst = largest[static_cast<int>(moment)];
            worst = std::max(worst, error);
            ++checked;
        }
    }
    EXPECT_GT(checked, kEntries * static_cast<int>((closeLookTo - closeLookFrom) * 60.0f));
    std::printf("largest distance on one axis from where a car was: %.5f m at a kept state, %.5f m at a dropped "
                "one, %.5f m between samples (%d checks)\n",
                largest[0], largest[1], largest[2], checked);

    // Played to its end, the replay leaves every car's laps as the race left them.
    ReplayManager::SeekTo(played.GetEndTime());
    ASSERT_EQ(FixedFrameClock::Frame(), 0);
    ASSERT_EQ(FixedFrameClock::Frame(), 0);
    for (int s = 0; s < kEntries; ++s) {
        SCOPED_TRACE(s);
        const RaceStatus& shown = gDynMan.GetSlot(s).GetRaceStatus();
        const RaceStatus& was = statuses[static_cast<size_t>(s)];
        ASSERT_GE(was.laps, 1);
        ASSERT_EQ(shown.laps, was.laps);
        for (int lap = 0; lap < was.laps; ++lap)
            EXPECT_EQ(shown.GetLapTime(lap), was.GetLapTime(lap)) << "lap " << lap;
    }
    gGame.Post();
}

} // namespace
