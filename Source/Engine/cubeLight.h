#pragma once
// A light of a scene. So far only its colour components, which the engine's colour
// products read (cubeMath); the light's setters and the scene loader fill them.
#include <cstdint>

namespace tarn {

// One colour component of a light: red, green, blue (0 to 1) and an intensity. The
// light's colour of a kind, as the colour products see it, is the colour multiplied by
// the intensity.
struct cubeLightColor {
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    float intensity = 1.0f;
};

class cubeLight {
public:
    // Components of kinds 1, 2 and 3 at index 0, 1 and 2. A new light: kind 1 black with
    // intensity 1, kind 2 white with intensity 1, kind 3 black with intensity 0.
    cubeLightColor color[3] = {
        {0.0f, 0.0f, 0.0f, 1.0f},
        {1.0f, 1.0f, 1.0f, 1.0f},
        {0.0f, 0.0f, 0.0f, 0.0f},
    };
};

} // namespace tarn
