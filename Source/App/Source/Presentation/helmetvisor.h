#pragma once
// The inside of the driver's helmet, drawn at the cockpit camera's eye. A car model may
// carry it under its cockpit as "DRIVER_HELMET_FPVISOR"; for the local player's car the
// onboard camera manager takes it out of the car and places it every frame: at the eye,
// with the view's angles, shaken a little by the car's acceleration, and scaled so that
// it covers the view whatever the field of view.
#include "Framework/Vec3.h"

namespace kovCam {
class kovLocalCam;
}

namespace tarn {

class cubeInstance;

class HelmetVisor {
public:
    static constexpr const char* kInstanceName = "DRIVER_HELMET_FPVISOR";

    // Takes the instance out of its parent (its pose is in world coordinates from then on)
    // and measures its mesh. The visor does not own its instance, which stays in the
    // scene.
    HelmetVisor(cubeInstance* visorInstance, float shakeScale);
    // angles is the triple the onboard view took its pose from: the view's angles are
    // (x, pi - y, z).
    void Place(const Vec3& viewAngles);
    // Forgets the instance and the camera.
    void Clear();

    cubeInstance* instance = nullptr;
    kovCam::kovLocalCam* cockpitCamera = nullptr; // the onboard "COCKPIT" camera
    Vec3 position;
    Vec3 angles;
    float shakeScale = 0.000125f;
    Vec3 scale{1.0f, 1.0f, 1.0f};
    float depth = 0.0f;  // |largest z + smallest z| of the mesh
    float width = 0.0f;  // largest x - smallest x
    float height = 0.0f; // largest y - smallest y
    float lastFovV = 0.0f;
    float lastFovH = 0.0f;

private:
    void FollowCockpitCamera(const Vec3& viewAngles);
    void AddAccelerationShake();
};

} // namespace tarn
