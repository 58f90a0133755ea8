#include "App/Source/Menu/timetrialfilter.h"

namespace tarn {

namespace {
int32_t gFilterValues[O_TimeTrialFilterSpinbox::kFilterCount] = {-1, -1, -1, -1, -1, -1};
}

int32_t O_TimeTrialFilterSpinbox::GetFilterValue(int filter)
{
    return filter >= 0 && filter < kFilterCount ? gFilterValues[filter] : -1;
}

void O_TimeTrialFilterSpinbox::SetFilterValue(int filter, int32_t value)
{
    if (filter >= 0 && filter < kFilterCount)
        gFilterValues[filter] = value;
}

void O_TimeTrialFilterSpinbox::ResetFilters()
{
    for (int32_t& value : gFilterValues)
        value = -1;
}

} // namespace tarn
