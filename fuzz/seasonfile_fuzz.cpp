// Arbitrary bytes as a season file and as an official championship: whatever the file
// says, reading it must stay within the season's entries and races.
#include <cstdint>
#include <string>

#include "App/Source/Profile/plrfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    tarn::Career career;
    career.ReadSeasonFile(text);
    if (const tarn::Season* season = career.GetSeason()) {
        // Every value read must be one the season can hold.
        if (season->raceDistanceType < 0 || season->raceDistanceType > 2 || season->weather < 0 ||
            season->weather > 3 || season->flagRules < 0 || season->flagRules > 2)
            __builtin_trap();
    }
    return 0;
}
