#pragma once
// The car's windscreen as its effects see it (rain, dirt, cracks, wipers, tear-offs).
// The effects come with the windscreen itself; here is what the car hands it: the load for
// the slot's vehicle, the restart, the view mode (which decides whether it is drawn as the
// car's glass or the helmet's visor) and each frame's rain.
#include <cstdint>

namespace tarn {

class Windscreen {
public:
    // 3 is the helmet view of the action camera.
    void SetViewMode(int32_t mode) { viewMode = mode; }

    void Load(int32_t vehicleIndex)
    {
        loadedVehicle = vehicleIndex;
        ++loadCount;
    }
    void Restart() { ++restartCount; }
    void Update(float rainAmount) { rain = rainAmount; }

    int32_t viewMode = 0;
    int32_t loadedVehicle = -1;
    int32_t loadCount = 0;
    int32_t restartCount = 0;
    float rain = 0.0f;
};

} // namespace tarn
