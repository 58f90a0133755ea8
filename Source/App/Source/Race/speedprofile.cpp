// The computer drivers' speed profile of the waypoint paths for one car: the racing line
// nudged to the offset that the car takes fastest, the ground's slope and crest under each
// node, the corner speed each node allows, the speeds the car can brake down to and
// accelerate up from between them, and the reference time of each node from the finish
// line. The car's estimates answer every question; the vehicle code runs this between
// switching its tables to the speed-profile mode and back.
//
// Every walk along the links stops after as many nodes as the database holds, so that
// link cycles of any length (even without length) from a third-party file end.
#include <algorithm>
#include <cmath>

#include "App/Source/Race/aidatabase.h"
#include "App/Source/World/hattree.h"
#include "App/Source/World/vehicle.h"

namespace tarn {

namespace {

// The corner-speed search's step, m/s.
constexpr float kCornerStep = 16.0f;
// The line search around the dry line, m.
constexpr float kLineSearchFrom = -0.045f;
constexpr float kLineSearchStep = 0.01f;
constexpr int kLineSearchCount = 10; // up to the dry line + 0.05
// The track surface under a line point is looked for this far above it.
constexpr double kGroundSearchRise = 5.0;

float CornerSpeed(const Vehicle& car, const Waypoint& w)
{
    return car.GetMaxCorneringSpeed(w.verticalCurvature, w.gravity, w.lateralCurvature, kCornerStep);
}

// The smoothed points and curvatures that depend on the line point of w.
void RefreshAround(Waypoint& w)
{
    w.previous->Smooth();
    w.Smooth();
    w.next->Smooth();
    w.previous->ComputeCurvature();
    w.ComputeCurvature();
    w.next->ComputeCurvature();
}

// The offset from the dry line that gives the largest of the smallest corner speeds of w
// and its two neighbours.
void OptimiseLine(const Vehicle& car, Waypoint& w)
{
    float bestOffset = w.dryLine + kLineSearchFrom;
    float bestSpeed = -1.0f;
    for (int i = 0; i < kLineSearchCount; ++i) {
        const float offset = w.dryLine + kLineSearchFrom + kLineSearchStep * static_cast<float>(i);
        w.linePoint = w.position + w.perpendicular * offset;
        RefreshAround(w);
        const float speed =
            std::min({CornerSpeed(car, *w.previous), CornerSpeed(car, w), CornerSpeed(car, *w.next)});
        if (speed > bestSpeed) {
            bestSpeed = speed;
            bestOffset = offset;
        }
    }
    w.linePoint = w.position + w.perpendicular * bestOffset;
    RefreshAround(w);
}

bool GroundHeight(const Vec3& point, float& height, Vec3* normal)
{
    HatQuery query;
    query.x = point.x;
    query.y = point.y;
    query.z = point.z;
    query.maxRise = kGroundSearchRise;
    const HatTriangle* found = normal ? HatTree::GetNormal(query, *normal) : HatTree::FindSurface(query);
    if (!found)
        return false;
    height = static_cast<float>(query.height);
    return true;
}

// Gravity in the node's frame and the line's vertical curvature from the surface under
// the line points of w and its neighbours. The lateral axis points to the inside of a bend
// of positive lateral curvature, so that a banking towards the inside lowers the demand;
// the along-path component is gravity against the direction of travel, which uphill helps
// braking and costs acceleration. Where no surface is found the ground counts as level.
void MeasureGround(Waypoint& w)
{
    Vec3 back = w.previous->linePoint;
    Vec3 at = w.linePoint;
    Vec3 ahead = w.next->linePoint;
    Vec3 up;
    if (!GroundHeight(back, back.y, nullptr) || !GroundHeight(at, at.y, &up) || !GroundHeight(ahead, ahead.y, nullptr))
        return;
    Vec3 forward = ahead - back;
    const float backRun = std::sqrt((at.x - back.x) * (at.x - back.x) + (at.z - back.z) * (at.z - back.z));
    const float aheadRun = std::sqrt((ahead.x - at.x) * (ahead.x - at.x) + (ahead.z - at.z) * (ahead.z - at.z));
    if (forward.LengthSquared() == 0.0f || backRun == 0.0f || aheadRun == 0.0f)
        return;
    forward.Normalize();
    Vec3 lateral(-forward.z, 0.0f, forward.x);
    lateral = lateral - up * Vec3::Dot(lateral, up);
    if (lateral.LengthSquared() == 0.0f)
        return;
    lateral.Normalize();

    const Vec3 g(0.0f, Waypoint::kGravity, 0.0f);
    w.gravity = Vec3(Vec3::Dot(g, lateral), Vec3::Dot(g, up), -Vec3::Dot(g, forward));

    // The height profile along the ground: positive curvature over a crest, where the
    // road falls away from the car.
    const float run = backRun + aheadRun;
    const float slopeChange = (ahead.y - at.y) / aheadRun - (at.y - back.y) / backRun;
    const float slope = (ahead.y - back.y) / run;
    const float bend = 2.0f * slopeChange / run;
    w.verticalCurvature = -bend / std::pow(1.0f + slope * slope, 1.5f);
}

// One segment of d metres in two half steps at the rate the estimate gives: the first
// with the inputs of from at speed v, the second with those of to at the midpoint speed.
// Zero or less when the speed cannot be carried over the segment.
template <typename Rate>
float StepSpeed(float v, float d, const Waypoint& from, const Waypoint& to, Rate rate)
{
    const float half = 0.5f * d;
    const float middle = v + half / v * rate(v, from);
    if (!(middle > 0.0f))
        return 0.0f;
    return middle + half / middle * rate(middle, to);
}

float Distance(const Waypoint& a, const Waypoint& b) { return (a.linePoint - b.linePoint).Length(); }

} // namespace

void AIDatabase::ComputeSpeedProfile(Vehicle& vehicle)
{
    const Vehicle& car = vehicle;
    const int count = GetWaypointCount();
    if (count <= 0)
        return;
    auto node = [](int i) -> Waypoint& { return *GetWaypoint(i); };

    for (int i = 0; i < count; ++i)
        node(i).Smooth();
    for (int i = 0; i < count; ++i)
        node(i).ComputeCurvature();

    for (int i = 0; i < count; ++i) {
        Waypoint& w = node(i);
        if (w.previous && w.next)
            OptimiseLine(car, w);
    }

    for (int i = 0; i < count; ++i) {
        Waypoint& w = node(i);
        if (w.previous && w.next && w.next->next)
            MeasureGround(w);
    }

    for (int i = 0; i < count; ++i)
        node(i).brakingSpeed = CornerSpeed(car, node(i));
    auto braking = [&car](float v, const Waypoint& w) {
        return car.GetMaxDeceleration(v, w.verticalCurvature, w.gravity, w.lateralCurvature);
    };
    for (int i = 0; i < count; ++i) {
        Waypoint* at = &node(i);
        for (int steps = 0; steps < count && at->previous && at->brakingSpeed > 0.0f; ++steps) {
            Waypoint* before = at->previous;
            const float limit = StepSpeed(at->brakingSpeed, Distance(*at, *before), *at, *before, braking);
            if (!(limit > 0.0f) || before->brakingSpeed <= limit)
                break;
            before->brakingSpeed = limit;
            at = before;
        }
    }

    for (int i = 0; i < count; ++i)
        node(i).cornerSpeedValue = node(i).brakingSpeed;
    auto accelerating = [&car](float v, const Waypoint& w) {
        return car.GetMaxAcceleration(v, w.verticalCurvature, w.gravity, w.lateralCurvature);
    };
    for (int i = 0; i < count; ++i) {
        Waypoint* at = &node(i);
        for (int steps = 0; steps < count && at->next && at->cornerSpeedValue > 0.0f; ++steps) {
            Waypoint* after = at->next;
            const float limit = StepSpeed(at->cornerSpeedValue, Distance(*at, *after), *at, *after, accelerating);
            if (!(limit > 0.0f) || after->cornerSpeedValue <= limit)
                break;
            after->cornerSpeedValue = limit;
            at = after;
        }
    }

    // Times run forwards from each node where the lap starts (its previous node lies
    // further along the lap) until they meet a node already timed.
    for (int i = 0; i < count; ++i)
        node(i).cumulativeTime = -1.0f;
    float referenceLapTime = 0.0f;
    for (int i = 0; i < count; ++i) {
        Waypoint* at = &node(i);
        for (int steps = 0; steps < count && at && at->cumulativeTime < 0.0f && at->previous; ++steps) {
            const Waypoint& before = *at->previous;
            const float meanSpeed = 0.5f * (before.cornerSpeedValue + at->cornerSpeedValue);
            if (before.lapDistance > at->lapDistance)
                at->cumulativeTime = meanSpeed > 0.0f ? at->lapDistance / meanSpeed : 0.0f;
            else if (before.cumulativeTime >= 0.0f)
                at->cumulativeTime =
                    before.cumulativeTime + (meanSpeed > 0.0f ? Distance(before, *at) / meanSpeed : 0.0f);
            else
                break;
            if (at->pathId == 0)
                referenceLapTime = std::max(referenceLapTime, at->cumulativeTime);
            at = at->next;
        }
    }
    SetReferenceLapTime(referenceLapTime);

    // Back to the line and derived data of the current wetness, as a restart leaves them.
    const float wetness = GetWetnessBlend();
    const int pitLanes = GetPitLaneCount();
    for (int i = 0; i < count; ++i)
        node(i).SetWetness(wetness);
    for (int i = 0; i < count; ++i)
        if (node(i).HasDerivedData(pitLanes))
            node(i).ComputeDerived();
    for (int i = 0; i < count; ++i)
        node(i).Smooth();
    for (int i = 0; i < count; ++i)
        node(i).ComputeCurvature();
}

} // namespace tarn
