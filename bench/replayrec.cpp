// The replay recorder on a full field: 104 computer cars lapping a synthetic circular
// track for five minutes of session time at quality 3, recorded frame by frame as the
// game records a session. Prints the cost of a recorder step with its thinning, the event
// file's bytes per car and minute, and the saved file's size and saving time at storage
// levels 1 and 4, and the time to read the saved file back.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "App/Source/Replay/ReplayRecording.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "BenchSupport.h"
#include "Framework/Matrix33.h"
#include "Framework/SmartFile.h"

using namespace tarn;

namespace {

constexpr int kCars = 104;
constexpr double kFrame = 1.0 / 60.0;
constexpr double kLength = 300.0;
constexpr float kRadius = 400.0f;
constexpr float kSpeed = 50.0f;

double gSessionTime = 0.0;
double SessionStopwatch() { return gSessionTime; }

// Each car on the circle, spaced around it, slightly off the line of the one ahead.
void PlaceCars(float time)
{
    for (int i = 0; i < kCars; ++i) {
        const float angle = (kSpeed * time) / kRadius + 6.2831853f * static_cast<float>(i) / kCars;
        const float radius = kRadius + static_cast<float>(i % 4) * 2.5f;
        const float p[3] = {radius * std::cos(angle), 0.3f, radius * std::sin(angle)};
        const float a[3] = {0.0f, -angle, 0.0f};
        const Matrix33 m = Matrix33FromEuler(Vec3(a[0], a[1], a[2]));
        gDynMan.GetSlot(i).GetVehicle().GetGraphics().SetPose(p, a, m.m);
    }
}

struct Recorded {
    double stepMicroseconds = 0.0;
    long eventFileBytes = 0;
};

// Records the field for the whole length into the replay; the time per step.
Recorded RecordField(Replay& replay, const std::string& saveName, int storageLevel)
{
    replay.SetClock(&SessionStopwatch);
    replay.SetStorageLevel(storageLevel);
    gSessionTime = 0.0;
    if (!replay.Open(saveName.c_str(), true)) {
        std::fprintf(stderr, "cannot open the event file\n");
        std::exit(1);
    }
    replay.Reset();
    replay.SetQuality(3);
    double spent = 0.0;
    long steps = 0;
    for (double t = 0.0; t < kLength; t += kFrame, ++steps) {
        gSessionTime = t;
        PlaceCars(static_cast<float>(t));
        const auto start = std::chrono::steady_clock::now();
        replay.RecordFrame(nullptr, &gDynMan, static_cast<float>(t), false);
        spent += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    }
    Recorded recorded;
    recorded.stepMicroseconds = spent / static_cast<double>(steps);
    replay.Finish();
    std::error_code ec;
    recorded.eventFileBytes = static_cast<long>(std::filesystem::file_size(replay.GetTempFileName(), ec));
    return recorded;
}

double SecondsOf(const std::chrono::steady_clock::time_point& start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    const std::string folder = bench::ScratchFolder("replayrec");
    setenv("VORANTE_USER_DIR", folder.c_str(), 1);
    std::filesystem::create_directories(folder + "/ReplayData");
    for (int i = 0; i < kCars; ++i)
        gDynMan.GetSlot(i).GetVehicle().SetController(kControllerComputer, false);
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());

    Replay replay;
    const int levels[] = {1, 4};
    double readSeconds = 0.0;
    for (int level : levels) {
        const std::string name = folder + "/ReplayData/level" + std::to_string(level) + ".Vcr";
        const Recorded recorded = RecordField(replay, name, level);
        if (level == levels[0]) {
            std::printf("Replay::RecordFrame, %d cars, quality 3: %.1f us per step (%.2f%% of a 60 Hz frame)\n", kCars,
                        recorded.stepMicroseconds, recorded.stepMicroseconds / (kFrame * 1e6) * 100.0);
            std::printf("event file: %.0f bytes per car-minute\n",
                        static_cast<double>(recorded.eventFileBytes) / (kCars * kLength / 60.0));
        }
        const auto start = std::chrono::steady_clock::now();
        replay.End(true, nullptr);
        const double saveSeconds = SecondsOf(start);
        std::error_code ec;
        const auto size = std::filesystem::file_size(name, ec);
        std::printf("saved at storage level %d: %.2f MB in %.3f s\n", level, static_cast<double>(size) / 1e6,
                    saveSeconds);

        Replay read;
        KovUtility::SmartFile file;
        const auto readStart = std::chrono::steady_clock::now();
        const bool ok = file.OpenRead(name.c_str()) && read.Read(file);
        readSeconds = SecondsOf(readStart);
        if (!ok) {
            std::fprintf(stderr, "the saved file does not read back\n");
            return 1;
        }
        std::printf("Replay::Read of the level %d file: %.3f s (%d frames)\n", level, readSeconds,
                    read.GetFrameCount());
    }
    std::filesystem::remove_all(folder);
    return 0;
}
