/*
 * Finds how deep a triangle reaches into two balls at once, where two ground lines cross, and
 * gives a body a new orientation and spin. The contact test uses one nearest-point routine, first
 * against the optional bounding ball and then against each ball, and stops at the first miss. No
 * state is kept between calls.
 */
#include "App/Source/Dynamics/hdbody.h"

#include <algorithm>

namespace tarn {

namespace {

// The point of triangle (a, b, c) nearest to p, by the regions of the face, its edges
// and its corners.
Vec3d ClosestPointOnTriangle(const Vec3d& p, const Vec3d& a, const Vec3d& b, const Vec3d& c)
{
    const Vec3d ab = b - a, ac = c - a, ap = p - a;
    const double d1 = ab.Dot(ap), d2 = ac.Dot(ap);
    if (d1 <= 0.0 && d2 <= 0.0)
        return a;
    const Vec3d bp = p - b;
    const double d3 = ab.Dot(bp), d4 = ac.Dot(bp);
    if (d3 >= 0.0 && d4 <= d3)
        return b;
    // vc, vb and va are the unscaled weights of c, b and a. One that is not positive puts p beyond
    // the opposite edge.
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0) {
        const double t = std::clamp(d1 / (d1 - d3), 0.0, 1.0);
        return a + ab * t;
    }
    const Vec3d cp = p - c;
    const double d5 = ab.Dot(cp), d6 = ac.Dot(cp);
    if (d6 >= 0.0 && d5 <= d6)
        return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0) {
        const double t = std::clamp(d2 / (d2 - d6), 0.0, 1.0);
        return a + ac * t;
    }
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0.0 && (d4 - d3) >= 0.0 && (d5 - d6) >= 0.0) {
        const double t = std::clamp((d4 - d3) / ((d4 - d3) + (d5 - d6)), 0.0, 1.0);
        return b + (c - b) * t;
    }
    const double sum = va + vb + vc;
    if (!(sum != 0.0))
        return a; // a degenerate triangle: its corner stands for it
    const double v = vb / sum, w = vc / sum;
    return a + ab * v + ac * w;
}

} // namespace

void SetOrientationAndSpin(PModel::Body& body, const Matrix33d& orientation, const Vec3d& angularVelocity)
{
    // The orientation is stored before the world inverse inertia is refreshed, and the spin before
    // the angular momentum, so neither refresh works from the old state.
    body.orientation = orientation;
    body.UpdateWorldInverseInertia();
    body.angularVelocity = angularVelocity;
    body.UpdateAngularMomentum();
}

float LineCrossingXZ(const Vec3d& p, const Vec3d& u, const Vec3d& q, const Vec3d& w)
{
    // Dividing by a component of w that is not zero removes line two's own parameter. As (x, z), p
    // (0, 0), u (1, 0), q (2, -1) and w (0, 1) give 2 / 1 = 2, counted in lengths of u.
    double numerator, denominator;
    if (w.x != 0.0) {
        const double r = w.z / w.x;
        numerator = (q.z - p.z) - r * (q.x - p.x);
        denominator = u.z - u.x * r;
    } else {
        if (w.z == 0.0)
            return kNoLineCrossing;
        const double r = w.x / w.z;
        numerator = (q.x - p.x) - (q.z - p.z) * r;
        denominator = u.x - u.z * r;
    }
    if (denominator == 0.0)
        return kNoLineCrossing;
    return static_cast<float>(numerator / denominator);
}

double TriangleSphereContact(const Vec3d& a, const Vec3d& b, const Vec3d& c, const SpherePair& pair,
                             bool useBound, Vec3d& out)
{
    if (useBound) {
        const Vec3d nearest = ClosestPointOnTriangle(pair.boundCentre, a, b, c);
        if ((nearest - pair.boundCentre).LengthSquared() >= pair.boundRadiusSquared)
            return 0.0;
    }
    double best = 0.0;
    for (int i = 0; i < 2; ++i) {
        const Vec3d nearest = ClosestPointOnTriangle(pair.centre[i], a, b, c);
        const double distanceSquared = (nearest - pair.centre[i]).LengthSquared();
        const double radiusSquared = pair.radius[i] * pair.radius[i];
        // Touching counts as a miss. The second ball can miss after out was written for the first,
        // so out is meaningful only with a positive result.
        if (!(distanceSquared < radiusSquared))
            return 0.0;
        const double depth = pair.radius[i] - std::sqrt(distanceSquared);
        // Depths of 0.05 and 0.02 give 0.02 and the second ball's point.
        if (i == 0 || depth < best) {
            best = depth;
            out = nearest;
        }
    }
    return best;
}

void InitContactRecord(ContactRecord& record, double x, double y, double z, double value, void* owner)
{
    record.x = x;
    record.y = y;
    record.z = z;
    record.value = value;
    record.owner = owner;
    record.distance = ContactRecord::kNoContact;
}

} // namespace tarn
