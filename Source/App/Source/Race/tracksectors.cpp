#include "App/Source/Race/tracksectors.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "App/Source/Pit/flagmarshal.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/World/waypoint.h"

namespace tarn {

namespace {

constexpr int32_t kPitLanePath = 1;

struct SectorTable {
    int32_t firstMarshal[TrackSectors::kSectors] = {-1, -1, -1};
    int32_t lastMarshal[TrackSectors::kSectors] = {-1, -1, -1};
    float start[TrackSectors::kSectors] = {};
    float end[TrackSectors::kSectors] = {};
    float pitEntry = 0.0f;
};

SectorTable gSectors;

bool IsSector(int sector) { return sector >= 0 && sector < TrackSectors::kSectors; }

float LapLength() { return gSectors.end[0]; }

// The distance taken round the lap into 0..L in one step, as adding or subtracting whole
// laps would leave it: a distance of exactly a whole number of laps ahead stays at L,
// behind at 0. Stepping lap by lap never ends for a distance that is not a number or a lap
// of no length, and hangs for a distance so large that adding a lap does not change it;
// those count as the start of the lap.
float WrapIntoLap(float distance)
{
    const float lap = LapLength();
    if (!(lap > 0.0f) || !std::isfinite(lap) || !std::isfinite(distance))
        return 0.0f;
    if (distance >= 0.0f && distance <= lap)
        return distance;
    const float rest = std::fmod(distance, lap);
    if (distance > lap)
        return rest == 0.0f ? lap : rest;
    // Behind the line: rest lies in (-L, 0].
    const float wrapped = rest < 0.0f ? rest + lap : 0.0f;
    return std::min(wrapped, lap);
}

int SectorOfWrapped(float x)
{
    if (x > gSectors.end[2])
        return 0;
    if (x > gSectors.end[1])
        return 2;
    return 1;
}

} // namespace

void TrackSectors::Build()
{
    const float lap = AIDatabase::GetLapLength();
    const float line1 = AIDatabase::GetSector1Length();
    const float line2 = AIDatabase::GetSector2Length();

    SectorTable table;
    table.start[0] = line2;
    table.start[1] = 0.0f;
    table.start[2] = line1;
    table.end[0] = lap;
    table.end[1] = line1;
    table.end[2] = line2;

    // The steward keeps its marshals ordered by lap distance: the first one inside a
    // sector is its first marshal and the last one inside its last.
    const int marshals = Steward::GetMarshalCount();
    for (int sector = 0; sector < kSectors; ++sector) {
        int32_t& first = table.firstMarshal[sector];
        int32_t& last = table.lastMarshal[sector];
        for (int j = 0; j < marshals; ++j) {
            const float at = Steward::GetMarshalAt(j)->GetLapDistance();
            // Both ends belong to the sector: a marshal on a sector line serves both.
            if (!(at >= table.start[sector] && at <= table.end[sector]))
                continue;
            if (first == kNoMarshal)
                first = j;
            last = j;
        }
        table.start[sector] = std::clamp(table.start[sector], 0.0f, FLT_MAX);
    }

    for (int i = 0; i < AIDatabase::GetWaypointCount(); ++i) {
        const Waypoint* waypoint = AIDatabase::GetWaypoint(i);
        if (waypoint && waypoint->pathId == kPitLanePath) {
            table.pitEntry = waypoint->lapDistance;
            break;
        }
    }
    gSectors = table;
}

int32_t TrackSectors::GetFirstMarshal(int sector) { return IsSector(sector) ? gSectors.firstMarshal[sector] : kNoMarshal; }

int32_t TrackSectors::GetLastMarshal(int sector) { return IsSector(sector) ? gSectors.lastMarshal[sector] : kNoMarshal; }

int TrackSectors::GetSectorAt(float distance) { return SectorOfWrapped(WrapIntoLap(distance)); }

float TrackSectors::GetSectorFraction(float distance, int* sector)
{
    const float x = WrapIntoLap(distance);
    const int k = SectorOfWrapped(x);
    if (sector)
        *sector = k;
    const float length = gSectors.end[k] - gSectors.start[k];
    // A sector line at the finish line, or two lines together, leave a sector of no
    // length: nothing of it is covered.
    if (!(length > 0.0f))
        return 0.0f;
    return (x - gSectors.start[k]) / length;
}

float TrackSectors::GetSectorStart(int sector) { return IsSector(sector) ? gSectors.start[sector] : 0.0f; }

float TrackSectors::GetSectorEnd(int sector) { return IsSector(sector) ? gSectors.end[sector] : 0.0f; }

float TrackSectors::GetPitEntryDistance() { return gSectors.pitEntry; }

void TrackSectors::Reset() { gSectors = SectorTable{}; }

} // namespace tarn
