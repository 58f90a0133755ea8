// Speed of the work the driving school and the progress do between frames the player
// sees: starting a lesson of 5,000 samples (reading the file, laying the ghost line on a
// synthetic ring track through the height tree, placing the goal post), and saving and
// loading a progress file of 200 records.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "assetwriter/HatWriter.h"
#include "App/Source/Presentation/trackeffects.h"
#include "App/Source/Profile/drivingschool.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/progress.h"
#include "App/Source/World/hattree.h"

namespace {

using namespace tarn;

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadius = 400.0;
constexpr double kHalfWidth = 7.0;
// The middle of the ring is about 2,513 m long, so a segment is close to 2 m. With four lanes of
// 3.5 m and two triangles to a piece, the track has 10,056 triangles.
constexpr int kSegments = 1257;
constexpr int kLanes = 4;
constexpr int kSamples = 5000;
constexpr int kRecords = 200;

// Three hills of 8 m to a lap, plus a bank that rises outwards: 0.28 m at the outer edge, where
// across is 7.
double Height(double angle, double across) { return 8.0 * std::sin(3.0 * angle) + 0.04 * across; }

std::string RingTrack()
{
    // The outer diameter of 814 m plus a margin of 10 m on each side gives 834 m. The scale is
    // then grid cells per metre, and the origin lies half a cell in from the edge.
    const double extent = 2.0 * (kRadius + kHalfWidth) + 20.0;
    const double scale = HatTree::kGridSize / extent;
    const double origin = -extent / 2.0 + 0.5 / scale;
    assetwriter::HatWriter w(origin, scale, origin, scale);
    std::vector<std::vector<int>> rows(kSegments);
    for (int s = 0; s < kSegments; ++s) {
        const double angle = 2.0 * kPi * s / kSegments;
        for (int l = 0; l <= kLanes; ++l) {
            const double across = -kHalfWidth + 2.0 * kHalfWidth * l / kLanes;
            const double r = kRadius + across;
            rows[s].push_back(w.AddVertex(static_cast<float>(r * std::cos(angle)), Height(angle, across),
                                          static_cast<float>(r * std::sin(angle))));
        }
    }
    // Finds the height from a position by turning it back into angle and offset. atan2 gives
    // angles from -pi to pi where the loop above uses 0 to 2 pi; the sine repeats after a full
    // turn, so the heights agree with the vertices.
    const auto ground = [](double x, double z) { return Height(std::atan2(z, x), std::sqrt(x * x + z * z) - kRadius); };
    std::vector<assetwriter::HatWriter::Triangle> triangles;
    for (int s = 0; s < kSegments; ++s) {
        const auto& a = rows[s];
        // The remainder closes the ring: segment 1256 joins onto row 0.
        const auto& b = rows[(s + 1) % kSegments];
        for (int l = 0; l < kLanes; ++l) {
            // The two triangles of a piece share the edge from b[l] to a[l + 1], so they leave no
            // gap between them.
            triangles.push_back(w.Over(a[l], b[l], a[l + 1], ground));
            triangles.push_back(w.Over(b[l], b[l + 1], a[l + 1], ground));
        }
    }
    assetwriter::WritePartition(w, triangles);
    return w.Bytes();
}

// A lesson driving once round most of the ring, a sample every 0.45 m.
std::string Lesson()
{
    std::string text = "StartSpeed=0\nLineTimeTolerance=2\nGhostline=1\nGoalXOffset=3\nTiresSurfaceTemp=80\n";
    char line[512];
    for (int i = 0; i < kSamples; ++i) {
        // The factor 0.9 stops the drive short of a full lap, so the last sample does not fall on
        // the first.
        const double angle = 2.0 * kPi * 0.9 * i / kSamples;
        const double x = kRadius * std::cos(angle);
        const double z = kRadius * std::sin(angle);
        // Each sample sits 0.3 m above the road, with a Perp vector 3 long pointing outwards. The
        // pedals repeat every 50 samples: 30 on the throttle, 10 on neither, 10 on the brake. The
        // gear cycles from 2 to 5.
        std::snprintf(line, sizeof line,
                      "Pos=(%.3f,%.3f,%.3f)\nPerp=(%.4f,0,%.4f)\nOri=(0,%.4f,0)\nTime=%.3f\nSpeed=%.2f\nGear=%d\n"
                      "Pedals=(%.2f,%.2f)\n",
                      x, Height(angle, 0.0) + 0.3, z, 3.0 * std::cos(angle), 3.0 * std::sin(angle), angle, 0.05 * i,
                      30.0 + 10.0 * std::sin(0.01 * i), 2 + i % 4, (i % 50) < 30 ? 0.8 : 0.0,
                      (i % 50) >= 40 ? 0.9 : 0.0);
        text += line;
    }
    return text;
}

double Milliseconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    const std::filesystem::path root = bench::ScratchFolder("drivingschool");
    const std::filesystem::path content = root / "content";
    std::filesystem::create_directories(content / "GameData" / "DrivingSchool");
    setenv("VORANTE_CONTENT_DIR", (content.string() + "/").c_str(), 1);
    setenv("VORANTE_USER_DIR", (root / "user").c_str(), 1);
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before anything reads it.
    std::ofstream(content / "GameData" / "DrivingSchool" / "Bench.ds", std::ios::binary) << Lesson();
    // The progress file is kept only with the installation's cipher values; any serve here.
    std::ofstream(content / PlayerProgress::kKeysFile, std::ios::binary) << "File 1234ABCD\nCipher 5678EF01\n";
    const std::string hat = (root / "ring.hat").string();
    std::ofstream(hat, std::ios::binary) << RingTrack();

    TerrainMaterial road;
    road.dryGrip = 1.0f;
    // The material table is filled before the track is loaded, and the top grid is built only once
    // the load has succeeded.
    SpecialFX::materials = {road};
    HatTree::FillDirections();
    if (!HatTree::LoadFile(hat.c_str())) {
        std::printf("the synthetic track did not load\n");
        return 1;
    }
    HatTree::BuildTopGrid();

    gPlayerFile.SelectGameMode(kModeDrivingSchool);
    DrivingSchool::SetTrainingMode();
    double bestStart = 1e30;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        if (!DrivingSchool::StartLesson("Bench")) {
            std::printf("the lesson did not start\n");
            return 1;
        }
        // The fastest of five runs is kept, which leaves out delays from the rest of the system
        // and the cost of a first, cold read. The huge starting value makes the first run always
        // count.
        bestStart = std::min(bestStart, Milliseconds(start));
    }
    std::printf("StartLesson, %d samples, ghost line laid on the track: %.2f ms (%zu segments)\n", kSamples, bestStart,
                DrivingSchool::GetDrawnLine().size());

    PlayerProgress progress;
    // Each pass records one challenge and one championship, so 100 passes give the 200 records.
    // The number in the names keeps the records apart.
    for (int i = 0; i < kRecords / 2; ++i) {
        const std::string n = std::to_string(i);
        progress.RecordChallengeResult(i % 3 == 0 ? 4 : 3, 50.0f + static_cast<float>(i), ("Lesson" + n + ".ds").c_str());
        progress.RecordChampionshipResult(i % 2 ? 1 : 2, i % 5, 20.0f + static_cast<float>(i),
                                          ("Championships\\Custom\\Cup" + n + ".GDB").c_str());
    }
    // Done once, before the timing, so the save figure covers only the writing.
    progress.UpdateTotals();
    const std::string stats = (root / PlayerProgress::kFileName).string();
    double bestSave = 1e30;
    double bestLoad = 1e30;
    for (int run = 0; run < 5; ++run) {
        auto start = std::chrono::steady_clock::now();
        if (!progress.Save(stats.c_str())) {
            std::printf("the progress was not saved\n");
            return 1;
        }
        bestSave = std::min(bestSave, Milliseconds(start));
        // A fresh object for every run, so each load starts from an empty state; the clock starts
        // only after it is constructed.
        PlayerProgress read;
        start = std::chrono::steady_clock::now();
        read.Load(stats.c_str());
        bestLoad = std::min(bestLoad, Milliseconds(start));
        // Uses the loaded object, so that the compiler cannot drop the load as having no effect.
        bench::Keep(read);
    }
    std::printf("progress of %d records: save %.3f ms, load %.3f ms\n", kRecords, bestSave, bestLoad);
    DrivingSchool::Reset();
    std::filesystem::remove_all(root);
    return 0;
}
