#pragma once
// Small rigid-body operations that every part of the detailed car model uses on the
// bodies of its multibody model: frame changes, point velocities, forces, and the
// contact test of a triangle against the two balls of a tyre. All are allocation-free
// double arithmetic, as they run several times per sub-step.
#include "App/Source/Dynamics/PModel/PModel.h"

namespace tarn {

// The largest float: the "no crossing" answer of LineCrossingXZ.
constexpr float kNoLineCrossing = 3.4028235e38f;

inline Vec3d RotateToWorld(const PModel::Body& body, const Vec3d& v) { return body.orientation.Transform(v); }
inline Vec3d RotateToLocal(const PModel::Body& body, const Vec3d& v)
{
    return body.orientation.MultiplyTransposed(v);
}
// Velocity of the body point at world offset r from the body's position.
inline Vec3d PointVelocity(const PModel::Body& body, const Vec3d& r)
{
    return body.velocity + body.angularVelocity.Cross(r);
}
// A force through the centre of mass: no torque.
inline void AddBodyForce(PModel::Body& body, const Vec3d& f) { body.force += f; }
void SetOrientationAndSpin(PModel::Body& body, const Matrix33d& orientation, const Vec3d& angularVelocity);

inline Vec3d TransformPoint(const Matrix33d& m, const Vec3d& origin, const Vec3d& v)
{
    return origin + m.Transform(v);
}
inline Vec3d InverseTransformPoint(const Matrix33d& m, const Vec3d& origin, const Vec3d& p)
{
    return m.MultiplyTransposed(p - origin);
}
// The Euler angles (x pitch, y yaw, z roll) that Matrix33d::FromEuler turns back into m.
inline Vec3d EulerFromMatrix(const Matrix33d& m) { return m.GetEulerAngles(); }

// Parameter along line one (point p, direction u) where it crosses line two (point q,
// direction w) in the ground plane; kNoLineCrossing for parallel lines.
float LineCrossingXZ(const Vec3d& p, const Vec3d& u, const Vec3d& q, const Vec3d& w);

// Two balls whose intersection is a tyre, with a ball around both for the quick reject.
struct SpherePair {
    Vec3d centre[2];
    double radius[2] = {0.0, 0.0};
    Vec3d boundCentre;
    double boundRadiusSquared = 0.0;
};

// Penetration of the triangle (a, b, c) into the pair: the smaller of its penetrations
// into the two balls, with that ball's closest triangle point in out. 0 when it misses
// either ball; with useBound a triangle clearly outside the bounding ball gives 0 early.
double TriangleSphereContact(const Vec3d& a, const Vec3d& b, const Vec3d& c, const SpherePair& pair,
                             bool useBound, Vec3d& out);

// A contact candidate: a point, a value and its owner; distance 1e37 until one is found.
struct ContactRecord {
    static constexpr double kNoContact = 1e37;
    double x = 0.0, y = 0.0, z = 0.0;
    double value = 0.0;
    void* owner = nullptr;
    double distance = kNoContact;
};
void InitContactRecord(ContactRecord& record, double x, double y, double z, double value, void* owner);

} // namespace tarn
