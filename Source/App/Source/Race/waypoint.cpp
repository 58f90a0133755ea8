// The computations on one waypoint and its neighbours: reading its keys from the waypoint
// file, the line for the track's wetness, the derived data the computer drivers read
// (direction, rooms, heading, look-ahead angles, curvature, turn distances, clearance
// table) and the queries on one node.
//
// The links come from third-party files and may form any graph, so every walk along them
// is bounded: by the distance it looks ahead and by a node count.
#include "App/Source/World/waypoint.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "App/Source/Race/aidatabase.h"
#include "Framework/LineParser.h"

namespace tarn {

namespace {

constexpr float kWaypointPi = 3.14159265358979f;
// The rooms keep this margin from the track's edge for the car's half width.
constexpr float kRoomMargin = 1.5f;
// Turn distances of parallel directions: none ahead, and none behind.
constexpr float kNoForwardTurn = 999999.0f;
constexpr float kNoBackwardTurn = FLT_MAX;
constexpr float kParallelCross = 1e-5f;
constexpr int kCurvatureReach = 5;
// A node without both links lies this far outside by definition; the height difference
// tolerated inside a node's box.
constexpr float kOutsideWithoutLinks = 10.0f;
constexpr float kBoxHeight = 3.0f;
constexpr float kNoPathDistance = 99999.0f;

// File values become ints through these, so that a hostile value cannot overflow.
int32_t TruncateToInt(float value)
{
    if (!(value > -2147483648.0f))
        return value != value ? 0 : INT32_MIN;
    if (value >= 2147483648.0f)
        return INT32_MAX;
    return static_cast<int32_t>(value);
}

int32_t RoundToInt(float value) { return TruncateToInt(std::nearbyint(value)); }

float GroundLength(float x, float z) { return std::sqrt(x * x + z * z); }

// 1/radius of the circle through the origin, (px, pz) and (nx, nz); 0 when collinear.
float CircleCurvature(float px, float pz, float nx, float nz)
{
    // The centre c satisfies 2 c.p = |p|^2 and 2 c.n = |n|^2.
    const float det = 2.0f * (px * nz - pz * nx);
    if (det == 0.0f)
        return 0.0f;
    const float pp = px * px + pz * pz;
    const float nn = nx * nx + nz * nz;
    const float cx = (pp * nz - nn * pz) / det;
    const float cz = (px * nn - nx * pp) / det;
    const float radius = GroundLength(cx, cz);
    return radius > 0.0f && std::isfinite(radius) ? 1.0f / radius : 0.0f;
}

// Distance from the line point of a along its direction, and from b along its direction,
// to the crossing of the two lines (x and z); the smaller of the two. Parallel lines are
// the caller's concern.
float TurnDistance(const Waypoint& a, const Waypoint& b, float cross)
{
    // a + s u = b + t v  ->  s = ((b - a) x v) / (u x v), t = ((b - a) x u) / (u x v)
    const float dx = b.linePoint.x - a.linePoint.x;
    const float dz = b.linePoint.z - a.linePoint.z;
    const Vec3& u = a.unitDirection;
    const Vec3& v = b.unitDirection;
    const float s = (dx * v.z - dz * v.x) / cross;
    const float t = (dx * u.z - dz * u.x) / cross;
    const float fromA = std::fabs(s) * GroundLength(u.x, u.z);
    const float fromB = std::fabs(t) * GroundLength(v.x, v.z);
    return std::min(fromA, fromB);
}

} // namespace

Waypoint::KeyResult Waypoint::ReadKey(LineParser& parser)
{
    // Values a short list leaves out keep what the record held.
    float f[4];
    if (parser.FindKey("WP_POS")) {
        f[0] = position.x, f[1] = position.y, f[2] = position.z;
        parser.ReadFloats("WP_POS", &f[0], &f[1], &f[2]);
        position = Vec3(f[0], f[1], f[2]);
        linePoint = position;
        return kKeyRead;
    }
    if (parser.FindKey("WP_PERP")) {
        f[0] = perpendicular.x, f[1] = perpendicular.y, f[2] = perpendicular.z;
        parser.ReadFloats("WP_PERP", &f[0], &f[1], &f[2]);
        perpendicular = Vec3(f[0], f[1], f[2]);
        return kKeyRead;
    }
    if (parser.FindKey("WP_PATH")) {
        parser.ReadFloats("WP_PATH", &dryLine, &wetLine);
        return kKeyRead;
    }
    if (parser.FindKey("WP_WIDTH")) {
        parser.ReadFloats("WP_WIDTH", &leftWidth, &rightWidth, &furtherWidths[0], &furtherWidths[1]);
        return kKeyRead;
    }
    if (parser.FindKey("WP_DWIDTH")) {
        parser.ReadFloats("WP_DWIDTH", &leftDrivableWidth, &rightDrivableWidth, &leftExtraWidth, &rightExtraWidth);
        return kKeyRead;
    }
    if (parser.FindKey("WP_SCORE")) {
        f[0] = static_cast<float>(score);
        parser.ReadFloats("WP_SCORE", &f[0], &lapDistance);
        score = TruncateToInt(f[0]);
        return kKeyRead;
    }
    if (parser.FindKey("WP_EVENT")) {
        f[0] = static_cast<float>(eventType), f[1] = static_cast<float>(eventValue);
        parser.ReadFloats("WP_EVENT", &gripFactor, &f[0], &f[1]);
        eventType = RoundToInt(f[0]);
        eventValue = RoundToInt(f[1]);
        return kKeyRead;
    }
    if (parser.FindKey("WP_WPSE")) {
        parser.ReadInts("WP_WPSE", &eventType, &eventValue);
        return kKeyRead;
    }
    if (parser.FindKey("WP_GALPHA")) {
        parser.ReadFloats("WP_GALPHA", &colourValue);
        return kKeyRead;
    }
    if (parser.FindKey("WP_GROOVE_LAT")) {
        parser.ReadFloats("WP_GROOVE_LAT", &grooveLateral);
        return kKeyRead;
    }
    if (parser.FindKey("WP_BRANCHID")) {
        parser.ReadInts("WP_BRANCHID", &pathId);
        return kKeyRead;
    }
    if (parser.FindKey("WP_BITFIELDS")) {
        parser.ReadInts("WP_BITFIELDS", &bitFields);
        return kKeyRead;
    }
    if (parser.FindKey("WP_PTRS")) {
        parser.ReadInts("WP_PTRS", &previousIndex, &nextIndex, &branchIndex);
        return kRecordClosed;
    }
    return kNotWaypointKey;
}

void Waypoint::ComputeDirection()
{
    if (next)
        segmentVector = next->position - position;
    else if (previous)
        segmentVector = position - previous->position;
    else
        segmentVector = Vec3(0.0f, 0.0f, -1.0f);
}

float Waypoint::SideTest(const Vec3& point) const
{
    const float dx = point.x - position.x;
    const float dz = point.z - position.z;
    const float cross = segmentVector.z * dx - segmentVector.x * dz;
    return cross > 0.0f ? 1.0f : (cross < 0.0f ? -1.0f : 0.0f);
}

void Waypoint::SetWetness(float w)
{
    lateralInUse = (1.0f - w) * wetLine + w * dryLine;
    linePoint = position + perpendicular * lateralInUse;
}

void Waypoint::ComputeDerived()
{
    if (next)
        unitDirection = next->linePoint - linePoint;
    else if (previous)
        unitDirection = previous->unitDirection;
    segmentLength = unitDirection.Length();
    unitDirection.NormalizeSafe();

    leftRoom = leftWidth - kRoomMargin + lateralInUse;
    rightRoom = rightWidth - kRoomMargin - lateralInUse;
    leftTotalWidth = leftWidth + leftExtraWidth;
    rightTotalWidth = rightWidth + rightExtraWidth;
    if (branch)
        branchDistance = (branch->linePoint - linePoint).Length();

    heading = std::atan2(unitDirection.x, unitDirection.z);
    if (unitDirection.z > 0.0f)
        heading += kWaypointPi;

    // The angle to the nodes 2 to 5 ahead, seen on the ground.
    const float ux = unitDirection.x;
    const float uz = unitDirection.z;
    const float directionLength = GroundLength(ux, uz);
    const Waypoint* ahead = next;
    for (int k = 0; k < kLookAheadCount; ++k)
        lookAheadAngles[k] = kMinLookAheadAngle;
    for (int k = -1; k < kLookAheadCount && ahead; ++k, ahead = ahead->next) {
        if (k < 0)
            continue;
        const float vx = ahead->linePoint.x - linePoint.x;
        const float vz = ahead->linePoint.z - linePoint.z;
        const float lengths = directionLength * GroundLength(vx, vz);
        if (lengths == 0.0f)
            continue;
        const float cosine = (ux * vx + uz * vz) / lengths;
        if (cosine >= 1.0f)
            continue;
        lookAheadAngles[k] = std::max(kMinLookAheadAngle, std::acos(std::max(cosine, -1.0f)));
    }

    const float lap = lapDistance;
    lapSection = lap < AIDatabase::GetSector1Length() ? 0 : lap < AIDatabase::GetSector2Length() ? 1 : 2;
}

void Waypoint::Smooth()
{
    if (previous && next)
        smoothedLinePoint = (linePoint * 4.0f + previous->linePoint + next->linePoint) * (1.0f / 6.0f);
    else
        smoothedLinePoint = linePoint;
}

void Waypoint::ComputeCurvature()
{
    verticalCurvature = 0.0f;
    gravity = Vec3(0.0f, kGravity, 0.0f);
    lateralCurvature = 0.0f;
    const Waypoint* back = this;
    const Waypoint* ahead = this;
    for (int k = 1; k <= kCurvatureReach; ++k) {
        back = back->previous;
        ahead = ahead->next;
        if (!back || !ahead)
            break;
        const float px = back->smoothedLinePoint.x - smoothedLinePoint.x;
        const float pz = back->smoothedLinePoint.z - smoothedLinePoint.z;
        const float nx = ahead->smoothedLinePoint.x - smoothedLinePoint.x;
        const float nz = ahead->smoothedLinePoint.z - smoothedLinePoint.z;
        float curvature = CircleCurvature(px, pz, nx, nz);
        if (nz * px - nx * pz > 0.0f)
            curvature = -curvature;
        if (std::fabs(curvature) > std::fabs(lateralCurvature))
            lateralCurvature = curvature;
    }
}

void Waypoint::ComputeTurnDistances()
{
    const Waypoint* after = next ? next->next : nullptr;
    forwardTurnDistance = kNoForwardTurn;
    if (after == this) {
        forwardTurnDistance = 0.0f;
    } else if (after) {
        const Vec3& v = after->unitDirection;
        const float cross = unitDirection.x * v.z - unitDirection.z * v.x;
        if (std::fabs(cross) >= kParallelCross)
            forwardTurnDistance = TurnDistance(*this, *after, cross);
    }

    backwardTurnDistance = kNoBackwardTurn;
    if (previous == this) {
        backwardTurnDistance = 0.0f;
    } else if (previous) {
        const Vec3& v = unitDirection;
        const Vec3& u = previous->unitDirection;
        const float cross = u.x * v.z - u.z * v.x;
        if (std::fabs(cross) >= kParallelCross)
            backwardTurnDistance = TurnDistance(*previous, *this, cross);
    }
}

void Waypoint::BuildLateralCostTable(int walkLimit)
{
    bool reached[2 * kLateralCostHalf] = {};
    for (float& cost : lateralCosts)
        cost = kLateralCostReach;
    float distance = segmentLength;
    const Waypoint* at = next;
    for (int steps = 0; at && steps < walkLimit && distance < kLateralCostReach; ++steps) {
        for (int a = 0; a < kLateralCostHalf; ++a) {
            const float room = static_cast<float>(a + 1);
            if (!reached[a] && at->leftRoom <= room) {
                reached[a] = true;
                lateralCosts[a] = distance;
            }
            if (!reached[kLateralCostHalf + a] && at->rightRoom <= room) {
                reached[kLateralCostHalf + a] = true;
                lateralCosts[kLateralCostHalf + a] = distance;
            }
        }
        if (at->next == at)
            break;
        distance += at->segmentLength;
        at = at->next;
    }
}

float Waypoint::GetLateralCost(float x) const
{
    const float limited = std::clamp(x, -8.0f, 8.0f); // also turns NaN away below
    const int a = x == x ? static_cast<int>(limited) : 0;
    if (a < 0)
        return lateralCosts[std::min(-a, kLateralCostHalf - 1)];
    return lateralCosts[kLateralCostHalf + std::min(a, kLateralCostHalf - 1)];
}

float Waypoint::GetLapDistanceDelta(const Waypoint& other) const
{
    const float length = AIDatabase::GetLapLength();
    float delta = other.lapDistance - lapDistance;
    if (delta > 0.5f * length)
        delta -= length;
    else if (delta < -0.5f * length)
        delta += length;
    return delta;
}

float Waypoint::GetPathDistanceDelta(const Waypoint* other) const
{
    return other ? other->pathDistance - pathDistance : kNoPathDistance;
}

float Waypoint::GetBeyondEdge(const Vec3& point) const
{
    const float d = Vec3::Dot(point - position, perpendicular);
    return d < 0.0f ? -d - leftWidth : d - rightWidth;
}

float Waypoint::GetOutsideDistance(const Vec3& point) const
{
    if (!previous || !next)
        return kOutsideWithoutLinks;
    const float l = Vec3::Dot(point - position, perpendicular);
    float outside = l < 0.0f ? -(l + leftDrivableWidth) : l - rightDrivableWidth;

    Vec3 toNext = next->position - position;
    if (toNext.LengthSquared() > 0.0f) {
        toNext.Normalize();
        outside = std::max(outside, Vec3::Dot(point - next->position, toNext));
    }
    Vec3 toPrevious = previous->position - position;
    if (toPrevious.LengthSquared() > 0.0f) {
        toPrevious.Normalize();
        outside = std::max(outside, Vec3::Dot(point - previous->position, toPrevious));
    }
    return std::max(outside, std::fabs(point.y - position.y) - kBoxHeight);
}

} // namespace tarn
