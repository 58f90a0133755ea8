#pragma once
// The unit texts of the setup screens (lengths, pressures, temperatures), written in the
// player's measurement units (0 metric, 1 imperial).
#include <cstdint>

namespace tarn {

class UnitTexts {
public:
    // Takes the units and writes the texts anew.
    static void Refresh(int32_t units);
    static int32_t GetUnits();
};

} // namespace tarn
