#pragma once
// A view of a scene: a camera with its frustum and the visibility groups it shows. So far
// what instances ask of it when the renderer culls them.
#include <cstdint>

#include "Engine/cubeMath.h"

namespace tarn {

class cubeView {
public:
    // True when the sphere touches the frustum.
    bool SphereInFrustum(const float* centre, float radius) const
    {
        bool partial = false;
        return cubeMath::SphereInPlanes(frustum, centre, radius, &partial);
    }

    // The six frustum planes (normal and distance), in world space.
    float frustum[6][4] = {};
    // Visibility groups this view shows.
    uint32_t visGroups = 0xFFFFFFFFu;
};

} // namespace tarn
