#pragma once
// The time-trial filter spin boxes' chosen values, which the table request reads: -1
// means "any". Until the spin boxes themselves come, the values are plain state.
#include <cstdint>

namespace tarn {

class O_TimeTrialFilterSpinbox {
public:
    enum Filter : int {
        kDifficulty = 0,
        kAutomaticGearbox,
        kAntilockBrakes,
        kTractionControl,
        kWeather,
        kDamageSensitivity,
        kFilterCount
    };
    static int32_t GetFilterValue(int filter);
    static void SetFilterValue(int filter, int32_t value);
    // Every filter back to -1.
    static void ResetFilters();
};

} // namespace tarn
