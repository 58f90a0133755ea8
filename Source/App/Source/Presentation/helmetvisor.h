#pragma once
// The inside of the driver's helmet, drawn at the cockpit camera's eye. The onboard
// camera manager owns one and places it every frame with the view's angles. Taking the
// visor's instance out of the car, shaking and scaling it come with the helmet view;
// until then a visor has no instance and keeps the angles it was placed with.
#include "Framework/Vec3.h"

namespace tarn {

class cubeInstance;

class HelmetVisor {
public:
    // The visor does not own its instance, which stays in the scene.
    explicit HelmetVisor(cubeInstance* visorInstance = nullptr, float shakeScale = 0.000125f)
        : instance(visorInstance), shake(shakeScale)
    {
    }

    // angles is the triple the onboard view took its pose from: the view's angles are
    // (x, pi - y, z).
    void Place(const Vec3& angles) { placedAngles = angles; }
    // Forgets the instance.
    void Clear() { instance = nullptr; }

    cubeInstance* instance = nullptr;
    float shake = 0.0f;
    Vec3 placedAngles;
};

} // namespace tarn
