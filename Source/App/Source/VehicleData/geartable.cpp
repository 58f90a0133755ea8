// Reading a car's gear file and the ratios of the pairs it lists.
#include "App/Source/VehicleData/geartable.h"

#include <algorithm>
#include <cstring>

#include "App/Source/VehicleData/vehsetup.h"
#include "Framework/BlowFishFile.h"
#include "Framework/LineParser.h"

namespace tarn {

namespace {

// A pair whose first count is not positive has no ratio; it sorts as 0 so that the
// order stays total whatever the file holds.
double SortRatio(const GearPair& pair)
{
    return pair.first > 0 ? static_cast<double>(pair.second) / pair.first : 0.0;
}

void SortByRatio(std::vector<GearPair>& pairs)
{
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const GearPair& a, const GearPair& b) { return SortRatio(a) > SortRatio(b); });
}

const GearPair* PairAt(const std::vector<GearPair>& pairs, int n)
{
    if (n < 0 || static_cast<size_t>(n) >= pairs.size())
        return nullptr;
    return &pairs[static_cast<size_t>(n)];
}

} // namespace

int GearTable::ReadFile(const char* path)
{
    Release();
    KovUtility::BlowFishFile file;
    if (!path || !file.OpenRead(path, true))
        return -1;

    enum Block { kNone, kGears, kFinalDrive };
    Block block = kNone;
    // Each block is sorted when it ends; a block met again starts its list afresh, so
    // the last occurrence of a block is the one that counts.
    auto endBlock = [&]() {
        if (block == kGears)
            SortByRatio(gearPairs);
        else if (block == kFinalDrive)
            SortByRatio(finalDrivePairs);
        block = kNone;
    };

    LineParser lp;
    while (file.ReadLine(lp.GetLineBuffer(), LineParser::kLineSize)) {
        const int kind = lp.ClassifyLine();
        if (kind == LineParser::kLineBlank || kind == LineParser::kLineNoToken) {
            endBlock();
            continue;
        }
        if (kind != LineParser::kLineContent)
            continue;
        if (std::strstr(lp.GetLine(), "[GEAR_RATIOS]")) {
            endBlock();
            block = kGears;
            gearPairs.clear();
            continue;
        }
        if (std::strstr(lp.GetLine(), "[FINAL_DRIVE]")) {
            endBlock();
            block = kFinalDrive;
            finalDrivePairs.clear();
            continue;
        }
        if (block == kNone)
            continue;
        int a = 0;
        int b = 0;
        if (lp.ReadInts("RATIO", &a, &b))
            (block == kGears ? gearPairs : finalDrivePairs).push_back(GearPair{a, b});
        if (block == kFinalDrive && lp.ReadInts("BEVEL", &a, &b)) {
            bevelFirst = a;
            bevelSecond = b;
        }
    }
    endBlock();
    file.Close();
    return 0;
}

void GearTable::Release()
{
    gearPairs.clear();
    gearPairs.shrink_to_fit();
    finalDrivePairs.clear();
    finalDrivePairs.shrink_to_fit();
}

int32_t GearTable::GetGearFirst(int n) const
{
    const GearPair* pair = PairAt(gearPairs, n);
    return pair ? pair->first : 0;
}

int32_t GearTable::GetGearSecond(int n) const
{
    const GearPair* pair = PairAt(gearPairs, n);
    return pair ? pair->second : 0;
}

int32_t GearTable::GetFinalDriveFirst(int n) const
{
    const GearPair* pair = PairAt(finalDrivePairs, n);
    return pair ? pair->first : 0;
}

int32_t GearTable::GetFinalDriveSecond(int n) const
{
    const GearPair* pair = PairAt(finalDrivePairs, n);
    return pair ? pair->second : 0;
}

// The products are formed in doubles: three teeth counts of 32 bits can overflow any
// integer type, and for counts of real gears the doubles are exact.
double GearTable::GetRatio(int g, int f) const
{
    const GearPair* gear = PairAt(gearPairs, g);
    const GearPair* drive = PairAt(finalDrivePairs, f);
    if (!gear || !drive || gear->first <= 0 || drive->first <= 0 || bevelFirst <= 0)
        return 0.0;
    const double numerator = static_cast<double>(drive->second) * gear->second * bevelSecond;
    const double denominator = static_cast<double>(gear->first) * drive->first * bevelFirst;
    return numerator / denominator;
}

double GearTable::GetFinalDriveRatio(int f) const
{
    const GearPair* drive = PairAt(finalDrivePairs, f);
    if (!drive || drive->first <= 0 || bevelFirst <= 0)
        return 0.0;
    return (static_cast<double>(drive->second) * bevelSecond) / (static_cast<double>(drive->first) * bevelFirst);
}

// ---- The gear settings of a setup ----

int VehicleSetup::LoadGearFile(const char* path)
{
    const int result = gears.ReadFile(path);
    settings[kSettingFinalDrive].stepCount = gears.GetFinalDriveCount();
    for (int n = kSettingReverseGear; n <= kSettingLastGear; ++n)
        settings[n].stepCount = gears.GetGearCount();
    return result;
}

double VehicleSetup::GetGearRatio(int row) const
{
    if (row < kRowReverseGear || row > kRowLastGear)
        return 0.0;
    const double ratio =
        gears.GetRatio(settings[kSettingFirstRow + row].chosenStep, settings[kSettingFinalDrive].chosenStep);
    return row == kRowReverseGear ? -ratio : ratio;
}

double VehicleSetup::GetFinalDriveRatio() const
{
    return gears.GetFinalDriveRatio(settings[kSettingFinalDrive].chosenStep);
}

} // namespace tarn
