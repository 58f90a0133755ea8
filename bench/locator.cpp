// Look-up speed of the engine's file locator: 5,000 small files spread over 20 search
// folders of a temporary game-data tree, with a name prefix set as while a car loads. Two
// names are asked for: one that only the last folder holds (so the prefixed pass misses
// everywhere before the plain pass finds it) and one that no folder holds. Each is timed
// cold (the file layer's listing cache emptied before every look-up) and warm.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "BenchSupport.h"
#include "Engine/cubeFileLocator.h"
#include "Framework/Vfs.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFolders = 20;
constexpr int kFilesPerFolder = 250;
constexpr int kColdLookups = 200;
constexpr int kWarmLookups = 200000;

struct Figure {
    double perSecond = 0;
    int found = 0;
};

Figure Measure(tarn::cubeFileLocator& locator, const char* name, int lookups, bool cold)
{
    char fullPath[tarn::cubeFileLocator::kPathSize];
    char foundName[tarn::cubeFileLocator::kPathSize];
    Figure figure;
    double seconds = 0;
    for (int i = 0; i < lookups; ++i) {
        if (cold)
            VfsReset();
        const auto start = std::chrono::steady_clock::now();
        figure.found += locator.Locate(1, name, fullPath, foundName) ? 1 : 0;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    figure.perSecond = lookups / seconds;
    return figure;
}

} // namespace

int main()
{
    const fs::path root = bench::ScratchFolder("locator");
    const fs::path before = fs::current_path();
    // Game data folders are relative to the working folder; only relative folders use
    // the listing cache.
    fs::current_path(root);

    tarn::cubeFileLocator locator;
    for (int folder = 0; folder < kFolders; ++folder) {
        char folderName[64];
        std::snprintf(folderName, sizeof folderName, "GameData/Teams/Team%02d", folder);
        fs::create_directories(folderName);
        for (int i = 0; i < kFilesPerFolder; ++i) {
            char name[128];
            std::snprintf(name, sizeof name, "%s/Tex%02d_%03d.dds", folderName, folder, i);
            std::ofstream(name) << "x";
        }
        locator.AddSearchPath(folderName, 0);
    }
    std::ofstream("GameData/Teams/Team19/LAST.DDS") << "x";
    locator.SetNamePrefix("ALPHA_");

    const Figure coldFound = Measure(locator, "last.dds", kColdLookups, true);
    const Figure coldMissing = Measure(locator, "missing.dds", kColdLookups, true);
    Measure(locator, "last.dds", 1, false);
    const Figure warmFound = Measure(locator, "last.dds", kWarmLookups, false);
    const Figure warmMissing = Measure(locator, "missing.dds", kWarmLookups, false);

    std::printf("files: %d in %d search folders, prefix \"ALPHA_\"\n", kFolders * kFilesPerFolder + 1, kFolders);
    std::printf("cold (listing cache emptied): found in the last folder %10.0f look-ups/s, not found %10.0f look-ups/s\n",
                coldFound.perSecond, coldMissing.perSecond);
    std::printf("warm (listing cache full):    found in the last folder %10.0f look-ups/s, not found %10.0f look-ups/s\n",
                warmFound.perSecond, warmMissing.perSecond);
    const bool right = coldFound.found == kColdLookups && warmFound.found == kWarmLookups && coldMissing.found == 0 &&
                       warmMissing.found == 0;
    if (!right)
        std::printf("a look-up gave the wrong answer\n");

    fs::current_path(before);
    VfsReset();
    std::error_code ec;
    fs::remove_all(root, ec);
    return right ? 0 : 1;
}
