// The setup screens' unit texts: for now only the units they are written in.
#include "App/Source/VehicleData/unittexts.h"

namespace tarn {

namespace {
int32_t& UnitSystemOfTexts()
{
    static int32_t units = 0;
    return units;
}
} // namespace

void UnitTexts::Refresh(int32_t units) { UnitSystemOfTexts() = units; }
int32_t UnitTexts::GetUnits() { return UnitSystemOfTexts(); }

} // namespace tarn
