// The factory's championship lists and game spin boxes.
#include "App/Source/Menu/appwidgets.h"

namespace tarn {

Options_SelBoxChampionship::Options_SelBoxChampionship(int32_t kind) : listKind(kind) {}

bool Options_SpinboxMPClass::IsPastLastClass() const
{
    return bound && *bound == static_cast<int32_t>(classNames.size());
}

const char* Options_SpinboxMPClass::GetClassName(int index) const
{
    return index >= 0 && index < GetClassCount() ? classNames[size_t(index)].c_str() : nullptr;
}

const char* Options_SpinboxMPClass::GetCurrentClassName() const { return bound ? GetClassName(*bound) : nullptr; }

int Options_SpinboxMPClass::AddClassName(const char* name)
{
    classNames.emplace_back(name ? name : "");
    AddTextItem(name ? name : "", 0, false);
    return GetClassCount();
}

} // namespace tarn
