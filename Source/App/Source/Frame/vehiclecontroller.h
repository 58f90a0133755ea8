#pragma once
// Who moves a car: the value a slot's car keeps as its controller. The seasons, the saved
// game and the garage set and test it as well as the world, so it lies below them all.
#include <cstdint>

namespace tarn {

enum VehicleController : int32_t {
    kControllerNone = -1,          // the slot is free
    kControllerLocalPlayer = 0,    // moved by the detailed model
    kControllerComputer = 1,       // the simple model, steered by the driver logic
    kControllerRemote = 2,         // received states from the network
    kControllerReplay = 3,         // recorded states; nothing is stepped
    kControllerGhost = 4,          // a recorded lap shown beside the player
    kControllerDrivingSchoolLine = 4,
};

} // namespace tarn
