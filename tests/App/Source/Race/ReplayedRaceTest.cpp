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
#include "App/Source/Replay/StateCodec.h"
#include "App/Source/Replay/VehicleInterpolator.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "Framework/LittleEndian.h"
#include "support/HeadlessRace.h"
#include "support/ProgramState.h"
#include "support/SyntheticRaceTest.h"

using namespace tarn;
using headless_race::kFramesPerSecond;

namespace {

constexpr int kCars = 20;
constexpr float kSeconds = 40.0f;

double gRaceClock = 0.0;
double RaceClock() { return gRaceClock; }

// Half the step in which a car state's time is kept in the file.
constexpr float kHalfTimeStep = 0.0000835f;
// Between two recorded states a car is placed by interpolation; the thinning keeps a
// state unless interpolation comes within 0.008 of the anchors' separation (at most
// 0.06 m), and the frame times between sampled states add the car's own curvature.
constexpr float kBetweenStates = 0.075f;

float Length(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
float Distance(const Vec3& a, const Vec3& b) { return Length(Vec3(a.x - b.x, a.y - b.y, a.z - b.z)); }

Vec3 PositionOf(const NetMessage& state)
{
    const uint8_t* p = state.Payload() + StateCodec::kPositionOffset;
    return Vec3(le::GetFloat(p), le::GetFloat(p + 4), le::GetFloat(p + 8));
}

class ReplayedRaceTest : public testing_support::SyntheticRaceTest {
protected:
    ReplayedRaceTest() : SyntheticRaceTest(kCars) {}
};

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
    std::vector<float> times;
    std::vector<std::vector<NetMessage>> kept;
    for (int frame = 1; frame <= frames; ++frame) {
        const float t = static_cast<float>(frame) / kFramesPerSecond;
        gRaceClock = t;
        headless_race::BeginFrame(frame);
        gDynMan.RunFrame();
        recorder.RecordFrame(&OutgoingMessages(), &gDynMan, t, false);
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
    ASSERT_TRUE(played.CopySourceToEventFile(nullptr));
    ASSERT_TRUE(played.Open(played.GetTempFileName().c_str(), false));
    EXPECT_EQ(played.CountRecords(), kCars);

    // Every tenth frame, and every frame of the race's middle second.
    float largest = 0.0f;
    float largestKept = 0.0f;
    int over = 0;
    int checked = 0;
    for (size_t f = 1; f < times.size(); ++f) {
        const float t = times[f];
        if (f % 10 != 0 && !(t >= 20.0f && t < 21.0f))
            continue;
        if (t < played.GetStartTime() || t > played.GetEndTime())
            continue;
        played.SeekTo(t);
        played.FillInterpolators(t);
        for (int s = 0; s < kCars; ++s) {
            NetMessage shown;
            ASSERT_TRUE(played.GetVehicleState(s, shown, t)) << "car " << s << " at " << t;
            const NetMessage& was = kept[f][static_cast<size_t>(s)];
            const float error = Distance(PositionOf(shown), PositionOf(was));
            // A state's time is kept to the file's time step: the car may be off by the
            // distance it covers in half a step.
            const float quantum = Length(StateCodec::UnpackVelocity(was.Payload())) * kHalfTimeStep;
            const VehicleInterpolator& anchors = played.GetRecords(s).front().interpolator;
            const bool keptThen = std::fabs(anchors.GetBefore().GetTime() - t) < kHalfTimeStep * 2.0f ||
                                  std::fabs(anchors.GetAfter().GetTime() - t) < kHalfTimeStep * 2.0f;
            if (keptThen) {
                EXPECT_LT(error, quantum + 1e-3f) << "car " << s << " at " << t << ", a recorded state";
                largestKept = std::max(largestKept, error);
            } else {
                EXPECT_LT(error, kBetweenStates) << "car " << s << " at " << t;
                largest = std::max(largest, error);
                over += error > 0.05f;
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, kCars * 100);
    std::printf("largest distance from where a car was: %.4f m at a recorded state, %.4f m between states "
                "(%d of %d checks beyond 0.05 m)\n",
                largestKept, largest, over, checked);
    played.End(false, nullptr);
    played.DeleteTempFile();
}

} // namespace
