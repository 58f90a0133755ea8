#pragma once
// The run-time car held in each driver slot.
#include <cstdint>

namespace tarn {

enum VehicleController : int32_t {
    kControllerNone = -1,
    kControllerLocalPlayer = 0,
    kControllerComputer = 1,
    kControllerDrivingSchoolLine = 4,
};

class Vehicle {
public:
    int32_t GetController() const { return controller_; }
    void SetController(int32_t controller, bool handOver);

private:
    int32_t controller_ = kControllerNone;
};

// The spatial search grid over the loaded scene.
class SearchGrid {
public:
    static void Build();
    static void Free();
};

} // namespace tarn
