#pragma once
// The car's windscreen as its effects see it (rain, dirt, cracks, wipers, tear-offs).
// The effects come with the windscreen itself; here is the view mode the onboard cameras
// give it, which decides whether it is drawn as the car's glass or the helmet's visor.
#include <cstdint>

namespace tarn {

class Windscreen {
public:
    // 3 is the helmet view of the action camera.
    void SetViewMode(int32_t mode) { viewMode = mode; }

    int32_t viewMode = 0;
};

} // namespace tarn
