// Arbitrary bytes as a championship saved by an earlier release: the rewriting into a
// season file must stay within its lines, and what it writes must read as season text.
#include <cstdint>
#include <string>

#include "App/Source/Profile/oldchampionship.h"
#include "App/Source/Profile/season.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const tarn::OldChampionshipText converted = tarn::RewriteOldChampionship(text, tarn::OldChampionshipSettings{});
    // Every line written comes from one line read (at most 255 bytes), the settings block
    // or a header: none is longer than the reader keeps.
    size_t start = 0;
    while (start < converted.season.size()) {
        size_t end = converted.season.find('\n', start);
        if (end == std::string::npos)
            end = converted.season.size();
        if (end - start >= tarn::kOldChampionshipLineSize)
            __builtin_trap();
        start = end + 1;
    }
    tarn::Career career;
    career.ReadSeasonFile(converted.season);
    return 0;
}
