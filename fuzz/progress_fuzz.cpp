// Arbitrary deciphered text as the player's progress file: whatever it says, the records
// keep their names within their fields, only the known results count, and the credits
// are the sum of the championships' best points.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "App/Source/Profile/progress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    tarn::PlayerProgress progress;
    progress.ReadText(text);
    float credits = 0.0f;
    int gold = 0;
    for (const auto& record : progress.GetChallenges()) {
        if (std::strlen(record.name) >= tarn::PlayerProgress::kNameSize)
            __builtin_trap();
        gold += record.result == tarn::PlayerProgress::kGoldMedal ? 1 : 0;
    }
    for (const auto& record : progress.GetChampionships()) {
        if (std::strlen(record.name) >= tarn::PlayerProgress::kNameSize || std::strstr(record.name, ".."))
            __builtin_trap();
        if (record.result == 1 || record.result == 2 || record.result == -1)
            credits += record.bestPoints;
    }
    if (gold != progress.GetGoldCount())
        __builtin_trap();
    if (!(credits == progress.GetCredits() || (std::isnan(credits) && std::isnan(progress.GetCredits()))))
        __builtin_trap();
    // What was read is written and read back the same.
    tarn::PlayerProgress again;
    again.ReadText(progress.FormatText());
    if (again.GetChallenges().size() != progress.GetChallenges().size() ||
        again.GetChampionships().size() != progress.GetChampionships().size())
        __builtin_trap();
    return 0;
}
