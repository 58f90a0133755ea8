// Arbitrary bytes as a track's waypoint file: read into the waypoint database, then the
// session restart that derives everything from it (lines, directions, curvature, turn
// distances, pit links, clearance tables, rolling-start spots), a few frames of the
// wetness update and the position queries. Nothing may read outside the waypoint array
// and no walk along the file's links may run without end, whatever graph they form.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Race/aidatabase.h"
#include "Framework/SmartFile.h"
#include "fuzz_files.h"

namespace {

using namespace tarn;

bool Inside(const Waypoint* w)
{
    if (!w)
        return true;
    const int count = AIDatabase::GetWaypointCount();
    return count > 0 && w >= AIDatabase::GetWaypoint(0) && w <= AIDatabase::GetWaypoint(count - 1);
}

void Query(const Vec3& p, int startIndex)
{
    const int count = AIDatabase::GetWaypointCount();
    Waypoint* start = count > 0 ? AIDatabase::GetWaypoint(startIndex % count) : nullptr;
    if (!Inside(AIDatabase::TrackNearestWaypoint(p, nullptr)) || !Inside(AIDatabase::TrackNearestWaypoint(p, start)) ||
        !Inside(AIDatabase::FindNearestWaypoint(p, 1)) || !Inside(AIDatabase::TrackOnPath(p, start, 0, true)) ||
        !Inside(AIDatabase::WalkAhead(p, start)))
        std::abort();
    const float d = AIDatabase::GetLapDistanceAt(p);
    const float lap = AIDatabase::GetLapLength();
    if (lap >= 0.0f && std::isfinite(lap) && !(d >= 0.0f && d <= lap))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = fuzz_files::ScratchFile("waypointfile-fuzz", ".aiw");
    if (!fuzz_files::Write(path, data, size))
        return 0;
    AIDatabase::Reset();
    KovUtility::SmartFile file;
    if (!file.OpenRead(path.c_str(), true))
        return 0;
    AIDatabase::Load(file);
    file.Close();
    if (AIDatabase::GetWaypointCount() < 1)
        std::abort(); // the file's records, or the two dummies

    Weather::Reset();
    AIDatabase::Restart();
    Weather::onPathWetness = Weather::offPathWetness = 0.7f;
    for (int frame = 0; frame < 4; ++frame)
        AIDatabase::Update();
    Query(Vec3(0, 0, 0), 0);
    Query(Vec3(12.5f, 1.0f, -40.0f), 1);
    Query(Vec3(NAN, 0, 0), 2);
    Query(Vec3(1e30f, -1e30f, 1e30f), 3);
    for (int place = -1; place < AIDatabase::GetStartingGridCount() + 1; place += 7) {
        Vec3 position, orientation;
        AIDatabase::GetGridSpot(place, position, orientation);
        AIDatabase::GetRollingStartSpot(place, position, orientation);
        Waypoint* lane = nullptr;
        AIDatabase::GetPitSpot(place, position, orientation, &lane);
        if (!Inside(lane))
            std::abort();
    }
    AIDatabase::IsPoleOnNegativeSide();
    AIDatabase::DrawWaypointPath();
    AIDatabase::Post();
    Weather::Reset();
    return 0;
}
