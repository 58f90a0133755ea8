#pragma once
// The matrix and vector helpers that Direct3D's math library gave, written from the
// standard math in the engine's conventions: left-handed space, row vectors (a point p
// is transformed as p x M), 4x4 float matrices stored row by row (element [r][c] at
// m[r * 4 + c]) with the translation in the fourth row, angles in radians.
//
// Every function writes its whole result; an output may be the same array as an input.

namespace plat::gfx {

// out = the identity (16 floats).
void MatrixIdentity(float* out);

// out = a x b (16 floats each). Written out row by row in single precision.
void MatrixMultiply(float* out, const float* a, const float* b);

// The yaw-pitch-roll rotation: roll about Z, then pitch about X, then yaw about Y
// (Rz(roll) x Rx(pitch) x Ry(yaw)); the fourth row is (0, 0, 0, 1). With a = pitch,
// b = yaw, c = roll the rows are
//   (cb*cc + sa*sb*sc, ca*sc, sa*cb*sc - sb*cc)
//   (sa*sb*cc - cb*sc, ca*cc, sa*cb*cc + sb*sc)
//   (ca*sb,            -sa,   ca*cb).
void MatrixRotationYawPitchRoll(float* out, float yaw, float pitch, float roll);

// Left-handed perspective from the vertical field of view (radians) and the aspect
// ratio width / height: view-space z = zn goes to depth 0, z = zf to depth 1.
void MatrixPerspectiveFovLH(float* out, float fovY, float aspect, float zn, float zf);

// Left-handed off-centre perspective: the view volume's near rectangle spans
// left..right and bottom..top at z = zn.
void MatrixPerspectiveOffCenterLH(float* out, float left, float right, float bottom, float top, float zn,
                                  float zf);

// Left-handed orthographic projection of a width x height box centred on the view axis.
void MatrixOrthoLH(float* out, float width, float height, float zn, float zf);

// The reflection about a plane (a, b, c, d: a*x + b*y + c*z + d = 0). The plane is
// normalised first; a plane with a zero normal gives the identity.
void MatrixReflect(float* out, const float* plane);

// out = plane x m, the plane taken as the row vector (a, b, c, d). To carry a plane
// through a transform T, m must be the inverse transpose of T.
void PlaneTransform(float* out, const float* plane, const float* m);

// The plane scaled so that its normal (a, b, c) has length 1; a zero normal stays.
void PlaneNormalize(float* out, const float* plane);

// The cubic Hermite point at s between p1 (tangent t1) and p2 (tangent t2), 3 floats:
// (2s^3 - 3s^2 + 1) p1 + (s^3 - 2s^2 + s) t1 + (-2s^3 + 3s^2) p2 + (s^3 - s^2) t2.
void Vec3Hermite(float* out, const float* p1, const float* t1, const float* p2, const float* t2, float s);

// v scaled to length 1 (3 floats); a zero vector stays zero.
void Vec3Normalize(float* out, const float* v);

} // namespace plat::gfx
