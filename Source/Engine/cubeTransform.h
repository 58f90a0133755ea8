#pragma once
// A pose and its matrix, the placement of every instance, view and mesh part.
//
// Matrices are 4x4 floats stored row by row (element [r][c] at matrix[r * 4 + c]) for
// row vectors: a point p goes to p x M, rows 0 to 2 are the rotation (their fourth
// elements 0) and row 3 is the translation and 1. Space is left-handed, angles radians.
//
// Two Euler orders, with sa = sin a, ca = cos a and so on:
// - mode 2 (objects): roll c about Z, then pitch a about X, then yaw b about Y,
//   Rz(c) x Rx(a) x Ry(b); the translation is the position.
// - mode 1 (views): the reverse order, Ry(b) x Rx(a) x Rz(c); the translation is
//   position x rotation. With the position and angles negated this is the inverse of
//   the mode-2 pose, which is how a view keeps its world-to-view transform.
#include <cstdint>

namespace tarn {

// A matrix with its flag word: the world, inverse and projection matrices of instances
// and views carry only these. Every matrix operation of cubeMath takes one.
struct cubeMatrixRecord {
    static constexpr uint32_t kValid = 0x1;

    uint32_t flags = kValid;
    float matrix[16] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                        0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
};

class cubeTransform : public cubeMatrixRecord {
public:
    static constexpr uint32_t kScalePending = 0x2;
    static constexpr int32_t kViewMode = 1;
    static constexpr int32_t kObjectMode = 2;

    cubeTransform() = default;
    explicit cubeTransform(int32_t mode) : rotationMode(mode) {}

    // matrix = identity, flag 0x1 set.
    void SetIdentity();
    // Stores the position and rebuilds the translation for the rotation mode.
    void SetPosition(float x, float y, float z);
    // Stores each angle reduced modulo 2 pi (the remainder keeps the angle's sign) and
    // rebuilds the rotation; in mode 1 the translation too, which depends on it.
    void SetAngles(float a, float b, float c);
    // Copy to each output that is given.
    void GetPosition(float* x, float* y, float* z) const;
    void GetAngles(float* a, float* b, float* c) const;
    // Stores the scale; ApplyScale puts it into the rotation rows once.
    void SetScale(float x, float y, float z);
    void ApplyScale();
    // The matrix becomes its affine inverse.
    void Invert();

    int32_t rotationMode = kObjectMode;
    float position[3] = {0.0f, 0.0f, 0.0f};
    float angles[3] = {0.0f, 0.0f, 0.0f};
    float scale[3] = {1.0f, 1.0f, 1.0f};

private:
    void RebuildRotation();
    void RebuildTranslation();
};

} // namespace tarn
