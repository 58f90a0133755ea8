// Arbitrary bytes as "Career.blt": the reader keeps its records unique and sorted.
#include <cstdint>
#include <string>

#include "App/Source/Profile/plrfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tarn::Career career;
    career.ReadCareerText(std::string(reinterpret_cast<const char*>(data), size));
    for (const tarn::DriverDuelRecord& record : career.stats.duelRecords)
        if (record.trackFile.empty())
            __builtin_trap();
    return 0;
}
