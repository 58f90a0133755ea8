#pragma once
// What the car's own files in World share and nothing outside them needs: the pit items
// of the damage, the conversion of a rigid body's orientation for the world's pose, and
// the packed direction of the collision damage messages.
#include <cstdint>

#include "App/Source/World/vehicle.h"

namespace tarn {

// Pit work items that the damage marks and the repairs clear.
constexpr int kPitItemBody = 5;
constexpr int kPitItemFrontWing = 6;
constexpr int kPitItemRearWing = 7;

// A rigid body's double-precision orientation as the world's single-precision matrix.
inline Matrix33 ToMatrix33(const Matrix33d& m)
{
    Matrix33 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = static_cast<float>(m.m[i][j]);
    return r;
}

// A direction in three signed bytes, each component -1..1 in steps of 1/127; used by the
// collision damage messages.
struct PackedDirection {
    int8_t x = 0;
    int8_t y = 0;
    int8_t z = 0;
    void Set(const Vec3& v);
};

} // namespace tarn
