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

    // What the device sets on the engine's default view when it is created. The view's
    // own work (pose, projection, viewport) keeps these as given until it is built.
    void SetPositionOffset(float x, float y, float z)
    {
        positionOffset[0] = x;
        positionOffset[1] = y;
        positionOffset[2] = z;
    }
    void SetOrientationOffset(float x, float y, float z)
    {
        orientationOffset[0] = x;
        orientationOffset[1] = y;
        orientationOffset[2] = z;
    }
    void SetViewport(float x, float y, float width, float height, uint32_t flags)
    {
        viewport[0] = x;
        viewport[1] = y;
        viewport[2] = width;
        viewport[3] = height;
        viewportFlags = flags;
    }
    void SetClipPlanes(float nearPlane, float farPlane)
    {
        clipPlanes[0] = nearPlane;
        clipPlanes[1] = farPlane;
    }
    void SetFieldOfView(float horizontal, float vertical, uint32_t flags)
    {
        fieldOfView[0] = horizontal;
        fieldOfView[1] = vertical;
        fieldOfViewFlags = flags;
    }
    int Update(uint32_t flags)
    {
        updateFlags = flags;
        return 0;
    }

    float positionOffset[3] = {};
    float orientationOffset[3] = {};
    float viewport[4] = {};
    uint32_t viewportFlags = 0;
    float clipPlanes[2] = {};
    float fieldOfView[2] = {};
    uint32_t fieldOfViewFlags = 0;
    uint32_t updateFlags = 0;

    // The six frustum planes (normal and distance), in world space.
    float frustum[6][4] = {};
    // Visibility groups this view shows.
    uint32_t visGroups = 0xFFFFFFFFu;
};

} // namespace tarn
