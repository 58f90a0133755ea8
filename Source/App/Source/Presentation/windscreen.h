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
    // A film comes off the visor; flags say what it clears (1 drops, 2 spray, 4 dirt and
    // bugs, 8 cracks). Clearing comes with the windscreen's drawing; the count of films
    // used is kept here, and never passes the total.
    void TearOff(int32_t flags)
    {
        lastTearOffFlags = flags;
        ++tearOffCalls;
        if (tearOffsUsed < tearOffsMax)
            ++tearOffsUsed;
    }

    int32_t viewMode = 0;
    int32_t loadedVehicle = -1;
    int32_t loadCount = 0;
    int32_t restartCount = 0;
    float rain = 0.0f;
    int32_t tearOffsUsed = 0;
    int32_t tearOffsMax = 10;
    int32_t lastTearOffFlags = -1;
    int32_t tearOffCalls = 0;
};

} // namespace tarn
