#include "App/Source/World/vehicle.h"

namespace tarn {

void Vehicle::SetController(int32_t controller, bool)
{
    controller_ = controller;
}

void SearchGrid::Build() {}
void SearchGrid::Free() {}

} // namespace tarn
