// Speed of the track's waypoint database, which every car asks where it is on the lap many
// times a second: TrackNearestWaypoint from the car's previous waypoint (the usual case)
// and without one (after a reset or a jump), GetLapDistanceAt, and the session-load costs
// of reading the waypoint file and of Restart. The track is the synthetic loop of the
// tests stretched to about 5 km with a waypoint every 2.5 m and a pit lane, written to a
// file of the run's own.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "../tests/support/SyntheticTrack.h"
#include "App/Source/Race/aidatabase.h"
#include "Framework/SmartFile.h"

namespace {

using namespace tarn;
using Clock = std::chrono::steady_clock;

constexpr int kPoints = 4096;
constexpr int kRounds = 50;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

} // namespace

int main()
{
    synthetic_track::Options options;
    options.width = 1930.0f;
    options.depth = 600.0f;
    options.spacing = 2.5f;
    options.pitLength = 400.0f;
    options.pitSpots = 40;
    options.gridPlaces = 40;
    const synthetic_track::Track track = synthetic_track::Build(options);
    const std::string path =
        (std::filesystem::temp_directory_path() / ("vorante-bench-aidb-" + std::to_string(::getpid()) + ".aiw"))
            .string();
    std::ofstream(path) << synthetic_track::WriteWaypointFile(track);

    auto start = Clock::now();
    KovUtility::SmartFile file;
    if (!file.OpenRead(path.c_str(), true)) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    AIDatabase::Load(file);
    file.Close();
    const double load = Seconds(start);
    start = Clock::now();
    AIDatabase::Restart();
    const double restart = Seconds(start);
    std::remove(path.c_str());
    std::printf("track: %.0f m, %d waypoints (%d on the pit lane)\n", track.lapLength, AIDatabase::GetWaypointCount(),
                AIDatabase::GetWaypointCount() - track.trackNodes);
    std::printf("load waypoint file: %.2f ms\n", load * 1e3);
    std::printf("Restart:            %.2f ms\n", restart * 1e3);

    // Points along the lap as a car drives it, a little off the line.
    std::vector<Vec3> points;
    for (int i = 0; i < kPoints; ++i) {
        const synthetic_track::LinePoint p =
            synthetic_track::CentreLineAt(options, track.lapLength * static_cast<float>(i) / kPoints);
        points.push_back(p.position + Vec3(-p.direction.z, 0.0f, p.direction.x) * (i % 7 - 3.0f));
    }

    volatile float sink = 0.0f;
    Waypoint* previous = AIDatabase::TrackNearestWaypoint(points[0], nullptr);
    start = Clock::now();
    for (int r = 0; r < kRounds; ++r)
        for (const Vec3& p : points) {
            previous = AIDatabase::TrackNearestWaypoint(p, previous);
            sink = sink + (previous ? previous->lapDistance : 0.0f);
        }
    const double tracked = Seconds(start) * 1e9 / (kRounds * kPoints);

    start = Clock::now();
    for (int r = 0; r < kRounds / 10; ++r)
        for (const Vec3& p : points) {
            const Waypoint* w = AIDatabase::TrackNearestWaypoint(p, nullptr);
            sink = sink + (w ? w->lapDistance : 0.0f);
        }
    const double fresh = Seconds(start) * 1e9 / (kRounds / 10 * kPoints);

    start = Clock::now();
    for (int r = 0; r < kRounds / 10; ++r)
        for (const Vec3& p : points)
            sink = sink + AIDatabase::GetLapDistanceAt(p);
    const double lapDistance = Seconds(start) * 1e9 / (kRounds / 10 * kPoints);

    std::printf("TrackNearestWaypoint, previous waypoint: %8.1f ns\n", tracked);
    std::printf("TrackNearestWaypoint, no previous:       %8.1f ns\n", fresh);
    std::printf("GetLapDistanceAt:                        %8.1f ns\n", lapDistance);
    AIDatabase::Post();
    return sink == 12345.0f ? 1 : 0;
}
