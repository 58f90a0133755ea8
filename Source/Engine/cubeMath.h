#pragma once
// The engine's math object: one per engine, made by cubeEngine::Init. Every engine object
// and the game's other subsystems use it for points, vectors, matrices, quaternions,
// frustum tests, an eigenvector solver and the colour products of lighting, so that all
// of them share one set of conventions (see cubeTransform.h): left-handed space, row
// vectors, 4x4 float matrices row by row with the translation in the fourth row, radians.
//
// Vectors are 3 floats, quaternions 4 (x, y, z, w), planes 4 (a, b, c, d with
// a*x + b*y + c*z + d = 0), matrices 16. Outputs may be the same arrays as inputs. The
// per-vertex and per-instance operations are written out in single precision without
// temporary matrices; the eigenvector solver works in double.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Engine/cubeTransform.h"

namespace tarn {

class cubeLight;
class cubeMaterial;
class cubeScene;

// What a perspective projection is built from: a view's field of view, clip distances
// and viewport.
struct cubeProjectionParams {
    float horizontalFov = 1.5708897f; // radians
    float verticalFov = 1.3090748f;   // radians
    float nearClip = 1.0f;
    float farClip = 1000.0f;
    // The viewport in pixels of the target.
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t centreX = 0;
    int32_t centreY = 0;
    // A mirrored view: the projection's first element is negated.
    bool mirrored = false;
};

class cubeMath {
public:
    cubeMath();

    // Transform records.
    // out rotation = in rotation transposed, out translation = -(in translation x out
    // rotation), [3][3] = 1. out may be in.
    static void InvertAffine(cubeMatrixRecord* out, const cubeMatrixRecord* in);
    static void InvertAffineToMatrix(const cubeMatrixRecord* in, float* out);
    // out = a x b, all 16 elements.
    static void Multiply(cubeMatrixRecord* out, const cubeMatrixRecord* a, const cubeMatrixRecord* b);
    static void MultiplyRecordMatrix(const cubeMatrixRecord* a, const float* b, float* out);
    static void Transpose(const cubeMatrixRecord* in, float* out);

    // Points and vectors.
    // out = p x rotation + translation.
    static void TransformPoint(const float* p, float* out, const float* m);
    static void TransformPoint(const float* p, float* out, const cubeMatrixRecord* m)
    {
        TransformPoint(p, out, m->matrix);
    }
    // out = v x rotation.
    static void RotateVector(const float* v, float* out, const float* m);
    static void RotateVector(const float* v, float* out, const cubeMatrixRecord* m)
    {
        RotateVector(v, out, m->matrix);
    }
    // v scaled to length 1; a zero vector stays zero.
    static void Normalize(float* v);
    static float Length(const float* v);
    static float DistanceSquared(const float* a, const float* b);
    // out = a x b.
    static void Cross(const float* a, const float* b, float* out);
    // The cubic Hermite point at s from p1 (tangent t1) to p2 (tangent t2).
    static void Hermite(float* out, const float* p1, const float* t1, const float* p2, const float* t2, float s);
    // out = plane x m (m the inverse transpose of the transform the plane is carried by).
    static void TransformPlane(float* out, const float* plane, const float* m);
    // out = (base, or the identity when base is null) x the reflection about the plane.
    void ReflectMatrix(const float* base, const float* plane, float* out) const;
    // The fixed orthographic projection: 14 x 14, depth 0.5 to 100.
    static void OrthoProjection(float* out);
    // The perspective of a view: from the vertical angle with aspect = horizontal angle
    // / vertical angle (the ratio of the angles) when the viewport is centred, else the
    // off-centre frustum over the viewport's pixels; a mirrored view negates element 0.
    static void PerspectiveProjection(const cubeProjectionParams& view, float* out);
    // The six-plane tests (n.p + d <= 0 inside). A sphere is outside when it lies beyond
    // any plane by more than its radius, partial when it reaches across one. A box (eight
    // corners) is outside when all its corners lie outside one plane, partial when for
    // some plane its first corner lies outside. partial may be null.
    static bool SphereInPlanes(const float (*planes)[4], const float* centre, float radius, bool* partial);
    static bool BoxInPlanes(const float (*planes)[4], const float (*corners)[3], bool* partial);

    // Quaternions.
    // Writes rows 0 to 2 (their fourth elements 0); row 3 is left alone.
    static void QuaternionToMatrix(const float* q, float* out);
    // Spherical interpolation along the shorter arc; nearly equal rotations are blended
    // linearly (not renormalised).
    static void Slerp(float* out, const float* q1, const float* q2, float t);

    // The cyclic Jacobi method for a symmetric 3x3 matrix: eigenvalues into values and
    // the eigenvector of values[j] into column j of vectors. Returns the sweep in which
    // the off-diagonal elements were found to be all zero, or -1 when 50 sweeps did not
    // get there (the results are then the last approximation).
    static int EigenVectors(const double a[3][3], double values[3], double vectors[3][3]);

    // Floating-point precision: mode 1 restores the saved precision, mode 2 selects 53-bit
    // precision, any other value is taken as precision bits (bits 8 and 9). Float and
    // double arithmetic here runs on SSE, which has no precision control, so the word is
    // only recorded: the double-precision work is written in double.
    void SetFPUPrecision(int mode);
    uint16_t GetControlWord() const { return controlWord_; }

    static void CopyBytes(void* destination, const void* source, size_t n);
    // n 16-bit indices copied with offset added (modulo 2^16), to merge index buffers.
    static void OffsetIndices(uint16_t* destination, const uint16_t* source, size_t n, int offset);

    // Colour products. Ln is the light's colour of kind n multiplied by its intensity, In
    // the intensity, Mn the material's colour of kind n.
    // The shadow colour: each channel 1 - s x (B - k x A) with A the light's kind-1 and B
    // its kind-2 colour ((0.5, 0.5, 0.5) and (1, 1, 1) without a light), the scene's
    // ambient colour in place of A and its factors s and k (else 1); alpha the result's
    // luminance. out: 4 floats.
    static void ShadowColor(const cubeScene* scene, const cubeLight* light, float* out);
    // min(1, I1 x L1 x M1 + M4), alpha the material's kind-2 alpha. out: 4 floats.
    static void MaterialLightColor(const cubeScene* scene, const cubeLight* light, const cubeMaterial* material,
                                   float* out);
    // I2 x L2 x M2, alpha 0. out: 4 floats.
    static void MaterialLightColor2(const cubeLight* light, const cubeMaterial* material, float* out);
    // L2 x M3. out: 3 floats.
    static void MaterialLightColor3(const cubeLight* light, const cubeMaterial* material, float* out);

    uint32_t flags = 1;
    float identity[16] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                          0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    // The precision bits restored by mode 1: 64-bit precision.
    uint16_t savedPrecision = 0x300;

private:
    // The x87 control word as it would stand: the power-on value.
    uint16_t controlWord_ = 0x037F;
};

// The per-vertex operations, inline for the callers' loops.

inline void cubeMath::TransformPoint(const float* p, float* out, const float* m)
{
    const float x = p[0], y = p[1], z = p[2];
    out[0] = x * m[0] + y * m[4] + z * m[8] + m[12];
    out[1] = x * m[1] + y * m[5] + z * m[9] + m[13];
    out[2] = x * m[2] + y * m[6] + z * m[10] + m[14];
}

inline void cubeMath::RotateVector(const float* v, float* out, const float* m)
{
    const float x = v[0], y = v[1], z = v[2];
    out[0] = x * m[0] + y * m[4] + z * m[8];
    out[1] = x * m[1] + y * m[5] + z * m[9];
    out[2] = x * m[2] + y * m[6] + z * m[10];
}

inline float cubeMath::Length(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

inline void cubeMath::Normalize(float* v)
{
    const float length = Length(v);
    if (length > 0.0f) {
        const float k = 1.0f / length;
        v[0] *= k;
        v[1] *= k;
        v[2] *= k;
    }
}

inline float cubeMath::DistanceSquared(const float* a, const float* b)
{
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

inline void cubeMath::Cross(const float* a, const float* b, float* out)
{
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

} // namespace tarn
