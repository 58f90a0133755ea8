#pragma once
// The gears a car can be given: the forward gear pairs and final drive pairs of its gear
// file, as teeth counts, and the bevel gear. The gear settings of a car setup choose one
// pair each by its position in these lists; the ratios computed here are what the
// physics and the garage work with.
//
// Gear file: lines of the program's line reader. A line containing "[GEAR_RATIOS]" starts
// the forward gear block, one containing "[FINAL_DRIVE]" the final drive block; a block
// ends at an empty line or a line without a token. In a block, RATIO=(a,b) adds the pair
// (a, b); in the final drive block BEVEL=(a,b) sets the bevel teeth. A block met a second
// time replaces what the first one gave.
#include <cstdint>
#include <vector>

namespace tarn {

// Two teeth counts; the ratio is second / first.
struct GearPair {
    int32_t first = 0;
    int32_t second = 0;
};

class GearTable {
public:
    static constexpr int32_t kDefaultBevelFirst = 30;
    static constexpr int32_t kDefaultBevelSecond = 42;

    GearTable() = default;

    // Empties both lists and reads the gear file at path (a game data file, plain or
    // enciphered). 0 when it was read; -1 when it cannot be opened, the lists then empty
    // and the bevel as it was.
    int ReadFile(const char* path);
    // Empties both lists; the bevel stays.
    void Release();

    int32_t GetGearCount() const { return static_cast<int32_t>(gearPairs.size()); }
    int32_t GetFinalDriveCount() const { return static_cast<int32_t>(finalDrivePairs.size()); }
    // Teeth counts of forward pair n or final drive pair n; 0 for n out of range.
    int32_t GetGearFirst(int n) const;
    int32_t GetGearSecond(int n) const;
    int32_t GetFinalDriveFirst(int n) const;
    int32_t GetFinalDriveSecond(int n) const;

    // Overall ratio of forward pair g through final drive pair f and the bevel:
    // (final second x gear second x bevel second) / (gear first x final first x bevel
    // first). 0 when g or f is out of range or a first teeth count is not positive.
    double GetRatio(int g, int f) const;
    // Ratio of final drive pair f through the bevel; 0 when f is out of range or a first
    // teeth count is not positive.
    double GetFinalDriveRatio(int f) const;

    // Bevel gear teeth; a bevel line of the file sets them, otherwise they keep their value.
    int32_t bevelFirst = kDefaultBevelFirst;
    int32_t bevelSecond = kDefaultBevelSecond;

private:
    // Both sorted by ratio, largest first.
    std::vector<GearPair> gearPairs;
    std::vector<GearPair> finalDrivePairs;
};

} // namespace tarn
