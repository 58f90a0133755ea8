#pragma once
// The lap's three sectors between the two sector lines of the waypoint database: where
// each begins and ends, its first and last flag marshal, and where the pit lane leaves
// the track. Sector 1 runs from the finish line to the first sector line, sector 2 to
// the second, and sector 0 is the last part of the lap.
//
// Rebuilt at every session restart (Build), after the marshals took their places.
#include <cstdint>

namespace tarn {

class TrackSectors {
public:
    static constexpr int kSectors = 3;
    static constexpr int32_t kNoMarshal = -1;

    // The table from the waypoint database's lap length and sector lines, the steward's
    // marshal list and the first pit-lane waypoint.
    static void Build();
    // The first and last marshal (index into the steward's marshal list) of a sector; -1
    // when it has none or the sector is not 0, 1 or 2.
    static int32_t GetFirstMarshal(int sector);
    static int32_t GetLastMarshal(int sector);
    // The sector of a lap distance; one outside the lap is taken round it first. A lap of
    // no length, or a distance that is not a number, counts as the start of the lap.
    static int GetSectorAt(float distance);
    // The fraction (0..1) of its sector that a lap distance has covered, and the sector;
    // 0 in a sector of no length.
    static float GetSectorFraction(float distance, int* sector);
    static float GetSectorStart(int sector);
    static float GetSectorEnd(int sector);
    static float GetPitEntryDistance();
    // Back to the table before any build: no marshals, no lengths.
    static void Reset();
};

} // namespace tarn
