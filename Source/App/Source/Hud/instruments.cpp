#include "App/Source/Hud/instruments.h"

#include <cstddef>
#include <vector>

namespace tarn {

namespace {

struct Instruments {
    std::vector<float> lcdSpacings;
    int dashUpdates = 0;
    int gaugeUpdates = 0;
};

Instruments& State()
{
    static Instruments state;
    return state;
}

} // namespace

void DashCollection::AddDash(float lcdSpacing) { State().lcdSpacings.push_back(lcdSpacing); }
int DashCollection::GetDashCount() { return static_cast<int>(State().lcdSpacings.size()); }
float DashCollection::GetLcdSpacing(int dash)
{
    const std::vector<float>& spacings = State().lcdSpacings;
    return dash >= 0 && dash < static_cast<int>(spacings.size()) ? spacings[static_cast<size_t>(dash)] : 0.0f;
}
void DashCollection::Update() { ++State().dashUpdates; }
int DashCollection::GetUpdateCount() { return State().dashUpdates; }
void DashCollection::Reset()
{
    State().lcdSpacings.clear();
    State().dashUpdates = 0;
}

void DialGauges::Update() { ++State().gaugeUpdates; }
int DialGauges::GetUpdateCount() { return State().gaugeUpdates; }
void DialGauges::Reset() { State().gaugeUpdates = 0; }

} // namespace tarn
