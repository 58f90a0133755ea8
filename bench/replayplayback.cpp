// Replay playback of a five-minute recording of a full field of 104 cars (a state of
// every car every 0.125 s): the microseconds of one frame's clock step, playback update
// and every car's lookup, at normal speed and in the fastest forward mode, as a share of a
// 60 Hz frame, and the time of one seek across 60 s (the samples found afresh both ways).
#include <cstdio>
#include <filesystem>
#include <string>

#include "BenchSupport.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/ReplayFile.h"
#include "App/Source/Replay/ReplayRecording.h"
#include "App/Source/Replay/StateCodec.h"
#include "Framework/LittleEndian.h"
#include "Framework/SmartFile.h"

namespace {

using namespace tarn;
using KovUtility::SmartFile;

constexpr int kCars = 104;
constexpr float kLength = 300.0f;
// An eighth is exact in binary floating point, so adding it up gathers no rounding error: the
// recording loop reaches 300 exactly and writes 2401 frames, the one at 0 included.
constexpr float kFrameStep = 0.125f;
constexpr double kFrameMicroseconds = 1e6 / 60.0;

// A full car state at x along the road, moving forward at 40 m/s.
NetMessage CarState(int slot, float time, float x)
{
    // Only the position's first float and the velocity are filled in here; the rest of the payload
    // stays as Init leaves it.
    NetMessage record;
    record.Init(kFamilyVehicleState, 0, StateCodec::kVehicleStateSize, slot, time, kClassNormal);
    le::PutFloat(record.Payload() + StateCodec::kPositionOffset, x);
    StateCodec::PackVelocity(record.Payload(), Vec3(40.0f, 0.0f, 0.0f));
    return record;
}

std::string WriteRecording(const std::string& folder)
{
    const std::string path = folder + "/field.Vcr";
    // The frames go to a file of their own first, because the header precedes them in the
    // recording and is written only once every index entry has been appended.
    const std::string eventPath = folder + "/field.events";
    Replay replay;
    replay.SetTrackName("Bench.scn");
    for (int s = 0; s < kCars; ++s) {
        ReplayVehicleRecord& record = *replay.AppendRecord(s);
        record.slot = s;
        record.version = ReplayFormat::kVersion;
        std::snprintf(record.vehicleFile, sizeof record.vehicleFile, "BENCH.CAR");
    }
    SmartFile events;
    events.OpenWrite(eventPath.c_str());
    for (float t = 0.0f; t <= kLength; t += kFrameStep) {
        // Taken before the frame's header is written, so that the index entry points at the
        // frame's first byte.
        const long position = events.Tell();
        // Four bytes of time, one byte with the number of events that follow, and a zero byte. The
        // count has to fit in one byte, so kCars cannot go above 255 with this layout.
        uint8_t header[6];
        le::PutFloat(header, t);
        header[4] = static_cast<uint8_t>(kCars);
        header[5] = 0;
        events.Write(header, 6);
        // The cars are 5 m apart and x grows by 40 m per second, in step with the velocity
        // CarState packs. Car 3 at 10 s is at 415 m.
        for (int s = 0; s < kCars; ++s)
            WriteEvent(events, t, CarState(s, t, 40.0f * t + 5.0f * s));
        replay.AppendIndexEntry(t, static_cast<int32_t>(position), static_cast<uint16_t>(kCars));
    }
    // Closed here because the same object reopens the file for reading below.
    events.Close();
    SmartFile out;
    out.OpenWrite(path.c_str());
    replay.WriteHeader(out, 0.0f, kLength);
    events.OpenRead(eventPath.c_str());
    replay.CopyFrames(events, out, 0.0f, kLength, nullptr);
    out.Close();
    events.Close();
    return path;
}

} // namespace

int main()
{
    using namespace tarn;
    using namespace bench;
    const std::string folder = ScratchFolder("replayplayback");
    const std::string path = WriteRecording(folder);
    Replay replay;
    replay.SetSourcePath(path);
    if (!replay.CopySourceToEventFile("?|bench") || !replay.Open("?|bench", false)) {
        std::printf("the recording could not be loaded\n");
        return 1;
    }
    const float dt = 1.0f / 60.0f;
    gVidMan.SetInputTimeStep(dt);
    NetMessage state;
    for (const auto& [name, mode] : {std::pair<const char*, int>{"normal speed", Replay::kModePlay},
                                     std::pair<const char*, int>{"faster forward", Replay::kModeFasterForward}}) {
        // Each mode starts from the same moment, not from where the mode before it stopped.
        replay.SetTime(10.0f);
        replay.SetMode(mode);
        const double ns = NanosecondsPer(2000, [&](long n) {
            for (long i = 0; i < n; ++i) {
                replay.StepMode();
                replay.Update();
                // Each lookup overwrites the same state, so Keep receives the last car's.
                for (int s = 0; s < kCars; ++s)
                    replay.GetVehicleState(s, state, Replay::kCurrentTime);
                Keep(state);
            }
        });
        // Nanoseconds become microseconds before the share is taken: 250000 ns is 250 us, or 1.50%
        // of 16666.7 us.
        std::printf("playback frame with %d lookups, %s: %.1f us (%.2f%% of a 60 Hz frame)\n", kCars, name, ns / 1000.0,
                    100.0 * ns / 1000.0 / kFrameMicroseconds);
    }
    float at = 20.0f;
    const double seek = NanosecondsPer(20, [&](long n) {
        for (long i = 0; i < n; ++i) {
            // The targets run 80, 140, 200, 260, then back to 20, which keeps them inside the 300
            // s recording. The variable lives outside the lambda, so the sequence carries on from
            // one call to the next.
            at = at > 200.0f ? 20.0f : at + 60.0f;
            replay.SeekTo(at);
            // The time of one seek includes both updates that follow it.
            replay.Update();
            replay.Update();
        }
    });
    std::printf("seek across 60 s: %.1f us\n", seek / 1000.0);
    replay.End(false, nullptr);
    replay.DeleteTempFile();
    std::filesystem::remove_all(folder);
    return 0;
}
