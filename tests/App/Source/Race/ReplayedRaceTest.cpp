// A race recorded and played back: twenty computer cars on the synthetic track are
// recorded as the game records a session, the file saved, and the replay read back for
// playback shows every car where it was at each moment of the race.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "App/Source/Frame/game.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/ReplayRecording.h"
#include "App/Source/Replay/VehicleInterpolator.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "support/HeadlessRace.h"
#include "support/ProgramState.h"
#include "support/ReplayPoses.h"
#include "support/SyntheticRaceTest.h"

using namespace tarn;
using headless_race::kFramesPerSecond;
using testing_support::RecordedMoment;

namespace {

constexpr int kCars = 20;
constexpr float kSeconds = 40.0f;

// The recorder is given RaceClock, a function without arguments, as its clock, so the time lives
// in a global that the frame loop moves on.
double gRaceClock = 0.0;
double RaceClock() { return gRaceClock; }

class ReplayedRaceTest : public testing_support::SyntheticRaceTest {
protected:
    ReplayedRaceTest() : SyntheticRaceTest(kCars) {}
};

// Records the race while keeping every car's exact state per frame in memory, then plays the file
// back and compares the two. How a pose is judged depends on what became of that frame's state:
// kept in the file, sampled but dropped, or never sampled.
TEST_F(ReplayedRaceTest, EveryCarStandsWhereItWasAtEachMomentOfTheRace)
{
    ASSERT_GT(headless_race::Start(root_.string(), track_, options_, kCars, false), 0.0f);
    const std::filesystem::path folder = std::filesystem::path(UserDir()) / "ReplayData";
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "Race.Vcr").string();

    Replay recorder;
    recorder.SetClock(&RaceClock);
    gRaceClock = 0.0;
    ASSERT_TRUE(recorder.Open(path.c_str(), true));
    recorder.Reset();
    recorder.SetQuality(3);

    // Every car's state at every frame, as the car gave it then.
    const int frames = static_cast<int>(kSeconds * kFramesPerSecond);
    // The three lists grow together: index f belongs to frame f + 1.
    std::vector<float> times;
    std::vector<std::vector<NetMessage>> kept;
    std::vector<std::vector<bool>> sampled;
    for (int frame = 1; frame <= frames; ++frame) {
        const float t = static_cast<float>(frame) / kFramesPerSecond;
        // The clock is set before the frame runs, so the recorder's clock agrees with the time
        // passed to it and stamped on the kept states.
        gRaceClock = t;
        headless_race::BeginFrame(frame);
        gDynMan.RunFrame();
        recorder.RecordFrame(&OutgoingMessages(), &gDynMan, t, false);
        sampled.push_back(testing_support::SampledStates(recorder, t, kCars));
        // Drained only after RecordFrame has been handed this queue; otherwise the messages would
        // be lost to the recording, and without draining they would be offered again in the next
        // frame.
        OutgoingMessages().Drain();
        times.push_back(t);
        std::vector<NetMessage> states(kCars);
        for (int s = 0; s < kCars; ++s)
            gDynMan.GetSlot(s).WriteVehicleState(states[static_cast<size_t>(s)], t);
        kept.push_back(states);
    }
    gGame.SetState(kStateSessionOver);
    recorder.End(true, nullptr);
    ASSERT_TRUE(std::filesystem::exists(path));

    Replay played;
    played.SetSourcePath(path);
    // Playback opens a temporary copy and not the recording itself. The copy is deleted at the
    // end, after End has finished with it.
    ASSERT_TRUE(played.CopySourceToEventFile(nullptr));
    ASSERT_TRUE(played.Open(played.GetTempFileName().c_str(), false));
    EXPECT_EQ(played.CountRecords(), kCars);

    // Every tenth frame, and every frame of the race's middle second.
    float largest[3] = {0.0f, 0.0f, 0.0f}; // kept, dropped, never sampled
    int checked = 0;
    for (size_t f = 1; f < times.size(); ++f) {
        const float t = times[f];
        if (f % 10 != 0 && !(t >= 20.0f && t < 21.0f))
            continue;
        // Moments outside the span the replay reports are left out of the comparison.
        if (t < played.GetStartTime() || t > played.GetEndTime())
            continue;
        // Seeking and filling come before the cars are read, as GetVehicleState and the anchors
        // used below depend on the interpolators holding the states around t.
        played.SeekTo(t);
        played.FillInterpolators(t);
        for (int s = 0; s < kCars; ++s) {
            SCOPED_TRACE(testing::Message() << "car " << s << " at " << t << " s");
            NetMessage shown;
            ASSERT_TRUE(played.GetVehicleState(s, shown, t));
            const VehicleInterpolator& anchors = played.GetRecords(s).front().interpolator;
            // The time to the nearer of the two states the replay interpolates between. Less than
            // two half time steps means the moment counts as a kept state; otherwise the notes
            // taken while recording tell a dropped state from one never sampled.
            const float nearest = std::min(std::fabs(anchors.GetBefore().GetTime() - t),
                                           std::fabs(anchors.GetAfter().GetTime() - t));
            const RecordedMoment moment = nearest < 2.0f * testing_support::kReplayHalfTimeStep
                                              ? RecordedMoment::kKept
                                          : sampled[f][static_cast<size_t>(s)] ? RecordedMoment::kDropped
                                                                               : RecordedMoment::kNeverSampled;
            std::string failures;
            const float error = testing_support::ComparePoses(moment, shown, kept[f][static_cast<size_t>(s)],
                                                              anchors.GetBefore(), anchors.GetAfter(), failures);
            EXPECT_EQ(failures, "");
            // The enum value is the index, so its order must match the kept, dropped, never
            // sampled order of the array.
            float& worst = largest[static_cast<int>(moment)];
            worst = std::max(worst, error);
            ++checked;
        }
    }
    // Guards against a run that skips nearly every moment and passes without comparing: 20 cars
    // need more than 2000 checks between them.
    EXPECT_GT(checked, kCars * 100);
    std::printf("largest distance on one axis from where a car was: %.5f m at a kept state, %.5f m at a dropped "
                "one, %.5f m between samples (%d checks)\n",
                largest[0], largest[1], largest[2], checked);
    played.End(false, nullptr);
    played.DeleteTempFile();
}

} // namespace
