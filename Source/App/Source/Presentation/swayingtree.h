#pragma once
// Trackside trees that sway in the wind: every vertex above the trunk's base moves on a
// small ellipse that grows with the square of its height and with the rain. Only trees
// near enough to the camera move; the others keep their last pose.
#include <vector>

#include "Framework/Vec3.h"

namespace tarn {

class cubeInstance;

class SwayingTree {
public:
    // The instance's first geometry: its bounds, its random sway, and the vertices above
    // its base. A tree without geometry or height never moves.
    void Init(cubeInstance* instance);
    // One step of dt seconds when the tree lies within distance (plus its own radius) of
    // the camera.
    void Update(float dt, const Vec3& camera, float distance);

    // The scene's instance names of the trees begin so (case-sensitive).
    static constexpr const char* kNamePrefix = "LPTREE";
    // The instance flag of the trees that may sway.
    static constexpr unsigned kSwayFlag = 0x10;
    static constexpr float kAmplitudeScale = 0.00094f;

    struct MovingVertex {
        int index = 0;
        Vec3 rest;
        float heightSquared = 0.0f;
    };

    cubeInstance* instance = nullptr;
    Vec3 centre;
    float radius = 0.0f;
    float time = 0.0f;
    float amplitudeFactor = 1.0f;
    float amplitudeScale = kAmplitudeScale;
    float angularFrequency = 0.0f;
    float primary[2] = {1.0f, 0.0f};
    float secondary[2] = {0.0f, 0.0f};
    std::vector<MovingVertex> vertices;
};

} // namespace tarn
