// The ghosts of a time trial: the time of laying the race line of a full ghost lap (10922
// points round a synthetic 5 km lap on flat ground), and the per-frame cost of the ghost
// players with two ghosts playing (each clock step, playback update and the ghost car's
// state lookup), as microseconds and as a share of a 60 Hz frame.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "BenchSupport.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/GhostManager.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/ReplayFile.h"
#include "App/Source/Replay/ReplayRecording.h"
#include "App/Source/Replay/StateCodec.h"
#include "Framework/LittleEndian.h"
#include "Framework/SmartFile.h"
#include "support/SimpleCar.h"

namespace {

using namespace tarn;
using KovUtility::SmartFile;

constexpr float kLapMetres = 5000.0f;
constexpr float kLapSeconds = 90.0f;
constexpr float kStateStep = 1.0f / 24.0f;
constexpr double kRadius = kLapMetres / (2.0 * M_PI);
constexpr double kFrameMicroseconds = 1e6 / 60.0;

// The point of the lap at a fraction of its length, on a circle round the origin.
RaceLinePoint LapPoint(double fraction)
{
    const double a = 2.0 * M_PI * fraction;
    RaceLinePoint p;
    p.x = static_cast<float>(kRadius * std::cos(a));
    p.z = static_cast<float>(kRadius * std::sin(a));
    p.y = 0.3f;
    // Moving anticlockwise: velocity (-sin a, cos a); heading atan2(-vx, -vz).
    p.heading = static_cast<float>(std::atan2(std::sin(a), -std::cos(a)));
    const double phase = std::fmod(fraction * 12.0, 1.0);
    p.throttle = phase < 0.7 ? 1.0f : 0.0f;
    p.brake = phase >= 0.7 && phase < 0.85 ? 1.0f : 0.0f;
    return p;
}

NetMessage CarState(int slot, float time)
{
    const RaceLinePoint p = LapPoint(time / kLapSeconds);
    NetMessage record;
    record.Init(kFamilyVehicleState, 0, StateCodec::kVehicleStateSize, slot, time, kClassNormal);
    le::PutFloat(record.Payload() + StateCodec::kPositionOffset, p.x);
    StateCodec::PackVelocity(record.Payload(), Vec3(55.0f, 0.0f, 0.0f));
    return record;
}

std::string WriteGhostLap(const std::string& folder)
{
    const std::string path = folder + "/lap.ta";
    const std::string eventPath = folder + "/lap.events";
    Replay replay(kReplayKindGhost);
    replay.SetTrackName("Bench.trk");
    ReplayVehicleRecord& record = *replay.AppendRecord(0);
    record.slot = 0;
    record.ghost = true;
    record.kind = kReplayKindGhost;
    record.version = ReplayFormat::kGhostVersion;
    std::snprintf(record.vehicleFile, sizeof record.vehicleFile, "BENCH.CAR");
    replay.GetGhostInfo().lapTime = kLapSeconds;
    for (int i = 0; i < Replay::kMaxRaceLinePoints; ++i)
        replay.GetRaceLine().push_back(LapPoint(static_cast<double>(i) / Replay::kMaxRaceLinePoints));
    SmartFile events;
    events.OpenWrite(eventPath.c_str());
    for (float t = 0.0f; t <= kLapSeconds; t += kStateStep) {
        const long position = events.Tell();
        uint8_t header[6];
        le::PutFloat(header, t);
        header[4] = 1;
        header[5] = 0;
        events.Write(header, 6);
        WriteEvent(events, t, CarState(0, t));
        replay.AppendIndexEntry(t, static_cast<int32_t>(position), 1);
    }
    events.Close();
    SmartFile out;
    out.OpenWrite(path.c_str());
    replay.WriteHeader(out, 0.0f, kLapSeconds);
    events.OpenRead(eventPath.c_str());
    replay.CopyFrames(events, out, 0.0f, kLapSeconds, nullptr);
    out.Close();
    events.Close();
    return path;
}

} // namespace

int main()
{
    using namespace tarn;
    using namespace bench;
    const std::string folder = ScratchFolder("ghosts");
    if (!testing_support::LoadPlaneHat(folder, 1000.0)) {
        std::printf("the ground could not be made\n");
        return 1;
    }
    // A ghost lap plays only on its own track.
    gPlayerFile[pf::TrackFile].Set("GAMEDATA\\Locations\\Bench\\Bench.trk");
    gGame.SetFeatureEnabled("RACELINE", false);
    gGame.SetFeatureEnabled("DUALGHOSTS", true);
    const std::string path = WriteGhostLap(folder);

    // Both ghosts play the same lap: the loaded one from the file, the own one from the
    // attempt file in memory.
    {
        SmartFile in, copy;
        in.OpenRead(path.c_str());
        copy.OpenWrite(GhostManager::kAttemptFile);
        char buffer[4096];
        int n = 0;
        while ((n = in.Read(buffer, sizeof buffer)) > 0)
            copy.Write(buffer, n);
        in.Close();
        copy.Close();
    }
    if (!GhostManager::LoadGhostFile(path.c_str())) {
        std::printf("the ghost lap could not be loaded\n");
        return 1;
    }
    GhostManager::LoadOwnGhost();
    if (GhostManager::GetGhostState(1) != GhostManager::kStatePlaying) {
        std::printf("the own ghost could not be loaded\n");
        return 1;
    }

    const double build = NanosecondsPer(20, [&](long n) {
        for (long i = 0; i < n; ++i)
            GhostManager::BuildRaceLine(1);
    });
    const RaceLineRenderer* line = GhostManager::GetRaceLineRenderer(1);
    std::printf("race line of %zu points over %.0f m: %.2f ms (%d line quads, %d gate quads)\n",
                GhostManager::GetGhostPlayer(2).GetRaceLine().size(), static_cast<double>(kLapMetres), build / 1e6,
                line ? line->line.capacity : 0, line ? line->gates.capacity : 0);

    const float dt = 1.0f / 60.0f;
    gVidMan.SetFrameTimeStep(dt);
    GhostManager::StartGhostPlayback(10.0f);
    NetMessage state;
    float at = 0.0f;
    const double frame = NanosecondsPer(3000, [&](long n) {
        for (long i = 0; i < n; ++i) {
            GhostManager::UpdateGhosts();
            for (int slot : {1, 2})
                GhostManager::GetGhostVehicleState(slot, state, at);
            Keep(state);
        }
    });
    std::printf("ghost frame with two ghosts playing: %.2f us (%.3f%% of a 60 Hz frame)\n", frame / 1000.0,
                100.0 * frame / 1000.0 / kFrameMicroseconds);
    GhostManager::Reset();
    std::filesystem::remove_all(folder);
    return 0;
}
