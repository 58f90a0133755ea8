// The computer driver's path tracking and speed plan: where on its waypoint path the car
// is, which waypoints lie ahead on the branches it wants, and whether it must brake now
// for a waypoint ahead or may accelerate. Human-driven cars are tracked too, because the
// other drivers read their place on the path.
//
// Both walks are bounded: the path list holds 20 entries, the re-find walk and the plan
// stop after a fixed number of waypoints, so no track file can make a step run long.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "App/Source/Frame/game.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/World/driver.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"

namespace tarn {

namespace {

// A waypoint farther than this (squared, on the ground) is searched for again.
constexpr float kRefindDistanceSquared = 3200.0f;
// Look-ahead levels by speed.
constexpr float kLookAheadSpeeds[3] = {15.0f, 30.0f, 65.0f};
// The corner-speed value above which a waypoint does not limit the car.
constexpr float kUnlimitedCornerSpeed = 75.0f;
constexpr float kSteeringAngleForLimit = 0.02421f;
constexpr int kEdgeEntries = 6;
constexpr int kPitBranchAdvance = 4;
// The plan's waypoints are few; this bounds the braking simulation on any track.
constexpr int kPlanWaypoints = 400;
constexpr int kRefindWalk = 200;
constexpr float kCornerSpeedStep = 16.0f;
// The braking the plan counts on: a share of what the car can do.
constexpr float kPlanBrakingShare = 0.915f;
constexpr float kPlanSpeedReference = 70.0f;
constexpr float kPlanSpeedDrop = 1.8f;
constexpr float kPitSpotSpeedAtBranch = 4.0f;
constexpr float kPitSpotSpeedBefore = 3.0f;
constexpr float kOtherBranchSpeed = 12.0f;
constexpr float kEventSpeedDivisor = 1.3f;
constexpr float kBrakeRisePerStep = 0.1f;
constexpr float kOffLineThrottleSlow = 0.4f;
constexpr float kOffLineThrottleFast = 0.5f;
constexpr float kOffLineThrottleSpeed = 25.0f;
constexpr float kOnLineMargin = 1.5f;
constexpr float kThrottleRiseShare = 0.2f;

float DriverPathGroundDistanceSquared(const Vec3& a, const Vec3& b)
{
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return dx * dx + dz * dz;
}

} // namespace

float Driver::PitLaneLimit() const { return Steward::GetPitSpeedLimit(); }

bool Driver::IsComputerDriven() const { return vehicle_.GetController() == kControllerComputer; }

Waypoint* Driver::ChooseNextWaypoint(Waypoint* waypoint) const
{
    if (!waypoint)
        return nullptr;
    const Waypoint* branch = waypoint->branch;
    if (branch) {
        const bool wantsPitBranch = owner_ && owner_->IsBranchPathAllowed() && !owner_->IsBranchPathTaken();
        if (wantsPitBranch && branch->pathId == Waypoint::kPitBranchPath)
            return waypoint->branch;
        if (run.pitRequest != 0 && branch->pathId == run.pitRequest)
            return waypoint->branch;
    }
    return waypoint->next;
}

void Driver::ClearPathList() { std::fill(std::begin(path), std::end(path), nullptr); }

void Driver::ForgetWaypoints()
{
    ClearPathList();
    pitSpotWaypoint_ = nullptr;
    limitingWaypoint_ = nullptr;
    for (NearbyCar& car : nearby_)
        car.waypoint = nullptr;
}

Waypoint* Driver::FindOwnWaypoint() const
{
    return AIDatabase::TrackOnPath(vehicle_.GetPosition(), path[0], run.pathMode, false);
}

float Driver::GetCornerSpeed(const Waypoint& w) const
{
    const float car[2] = {vehicle_.GetMass(), vehicle_.GetDownforceCoefficient()};
    const int64_t builds = vehicle_.GetPerformanceTableBuilds();
    if (builds != cornerSpeedTableBuilds_ || std::memcmp(car, cornerSpeedCar_, sizeof car) != 0) {
        for (CornerSpeedEntry& entry : cornerSpeeds_)
            entry.known = false;
        cornerSpeedTableBuilds_ = builds;
        std::memcpy(cornerSpeedCar_, car, sizeof car);
    }
    const float values[5] = {w.verticalCurvature, w.gravity.x, w.gravity.y, w.gravity.z, w.lateralCurvature};
    CornerSpeedEntry& entry =
        cornerSpeeds_[(reinterpret_cast<uintptr_t>(&w) / sizeof(Waypoint)) % kCornerSpeedEntries];
    if (!entry.known || std::memcmp(values, entry.waypoint, sizeof values) != 0) {
        entry.speed = vehicle_.GetMaxCorneringSpeed(w.verticalCurvature, w.gravity, w.lateralCurvature,
                                                    kCornerSpeedStep);
        std::memcpy(entry.waypoint, values, sizeof values);
        entry.known = true;
        ++cornerSpeedSearches_;
    }
    const float corner = entry.speed;
    return (script.corneringMult * corner + script.corneringAdd) * w.gripFactor * paceFactor_ *
           run.coldStartFactor;
}

float Driver::GetLapDistanceTo(const Driver& other) const
{
    const float length = AIDatabase::GetLapLength();
    const float plain = other.waypointLapDistance_ - waypointLapDistance_;
    const float through = plain > 0.0f ? plain - length : plain + length;
    return std::fabs(through) < std::fabs(plain) ? through : plain;
}

float Driver::GetPathDistanceTo(const Waypoint* waypoint) const
{
    if (!waypoint)
        return 0.0f;
    if (!path[0])
        return -1.0f;
    return waypoint->pathDistance - path[0]->pathDistance;
}

bool Driver::TrackPath()
{
    const Vec3& position = vehicle_.GetPosition();
    speed_ = vehicle_.GetVelocity().Length();
    // The car's forward axis (its -z) on the ground: the heading the whole step uses.
    const Matrix33& m = vehicle_.GetOrientation();
    float fx = -m.m[0][2];
    float fz = -m.m[2][2];
    const float forward = std::sqrt(fx * fx + fz * fz);
    if (forward > 0.0f) {
        fx /= forward;
        fz /= forward;
    }
    heading_[0] = fx;
    heading_[1] = 0.0f;
    heading_[2] = fz;

    bool refound = pathRefound_ != 0;
    if (!path[0]) {
        Waypoint* found = AIDatabase::FindNearestWaypoint(position, run.pathMode);
        if (!found) {
            found = AIDatabase::FindNearestWaypoint(position, -1);
            run.pathMode = 0;
        }
        if (!found)
            return false;
        path[0] = found;
        refound = true;
    } else {
        if (DriverPathGroundDistanceSquared(path[0]->linePoint, position) > kRefindDistanceSquared) {
            Waypoint* found = AIDatabase::FindNearestWaypoint(position, run.pathMode);
            if (!found)
                return false;
            ClearPathList();
            path[0] = found;
            refound = true;
        }
        const Waypoint& current = *path[0];
        const float ahead = current.segmentVector.x * (current.linePoint.x - position.x) +
                            current.segmentVector.z * (current.linePoint.z - position.z);
        if (ahead < 0.0f)
            refound = true;
    }
    Waypoint* const before = path[0];
    pathRefound_ = refound ? 1 : 0;

    if (refound) {
        // The car goes on along the branches it chose, so the walk follows the path list
        // rather than one path id.
        Waypoint* at = path[1] ? path[1] : path[0];
        if (path[1] && DriverPathGroundDistanceSquared(path[0]->linePoint, position) <
                           DriverPathGroundDistanceSquared(path[1]->linePoint, position))
            at = path[0];
        float best = DriverPathGroundDistanceSquared(at->linePoint, position);
        for (int steps = 0; steps < kRefindWalk; ++steps) {
            Waypoint* n = ChooseNextWaypoint(at);
            if (!n)
                break;
            const float d = DriverPathGroundDistanceSquared(n->linePoint, position);
            if (!(d < best))
                break;
            at = n;
            best = d;
        }
        // The car is past the waypoint it stands nearest to once the next one's segment
        // begins behind it.
        const float ahead = at->segmentVector.x * (at->linePoint.x - position.x) +
                            at->segmentVector.z * (at->linePoint.z - position.z);
        if (ahead < 0.0f && ChooseNextWaypoint(at))
            at = ChooseNextWaypoint(at);
        // The start line lies wherever the lap distance falls from one waypoint to the
        // next; the car crossed it once for each such step it moved on.
        if (before && before != at) {
            Waypoint* w = before;
            for (int steps = 0; steps < kRefindWalk && w && w != at; ++steps) {
                Waypoint* n = ChooseNextWaypoint(w);
                if (n && n->lapDistance < w->lapDistance)
                    ++passedStartLine_;
                w = n;
            }
        }
        path[0] = at;
        if (pitBranchRequest_) {
            for (int i = 0; i < kPitBranchAdvance; ++i) {
                Waypoint* n = ChooseNextWaypoint(path[0]);
                if (!n)
                    break;
                path[0] = n;
            }
            pitBranchRequest_ = 0;
        }
        waypointLapDistance_ = path[0]->lapDistance;
        for (int i = 1; i < kPathLength; ++i)
            path[i] = ChooseNextWaypoint(path[i - 1]);

        if (path[1]) {
            const int32_t next = path[1]->pathId;
            if (run.pathMode == 0 && next == 1) {
                PostEvent(kEventPitBranch, 0);
                vehicle_.GetPitAction().EnterPitLane();
            } else if (run.pathMode == 1 && next == 0) {
                vehicle_.GetPitAction().ExitPitLane();
            }
            run.pathMode = next;
        }

        const Waypoint& current = *path[0];
        float c = script.corneringMult * current.cornerSpeedValue + script.corneringAdd;
        if (c <= kUnlimitedCornerSpeed) {
            if (current.pathId == 1)
                c = PitLaneLimit();
            speedRatio_ = c > 0.0f ? std::min(speed_ / c, 1.0f) : 1.0f;
        } else if (limitingWaypoint_) {
            speedRatio_ = 1.0f;
        } else {
            speedRatio_ = IsComputerDriven() ? throttleCopy_ : vehicle_.GetThrottle();
        }

        continuousLapDistance_ =
            static_cast<float>(passedStartLine_) * AIDatabase::GetLapLength() + waypointLapDistance_;

        const bool pitLane = current.pathId == 1;
        lookAheadLevel_ = 3;
        for (int level = 0; level < 3; ++level)
            if (speed_ < kLookAheadSpeeds[level]) {
                lookAheadLevel_ = level;
                break;
            }
        if (pitLane && lookAheadLevel_ < 1)
            lookAheadLevel_ = 1;
        lastPathPosition_[0] = position.x;
        lastPathPosition_[1] = position.y;
        lastPathPosition_[2] = position.z;
    } else if (!replan_) {
        return true;
    }

    if (!path[lookAheadLevel_])
        return true;
    const Waypoint& current = *path[0];
    lateralOffset_ = current.perpendicular.x * (position.x - current.linePoint.x) +
                     current.perpendicular.z * (position.z - current.linePoint.z);
    run.rightSteerLimit = 1.0f;
    run.leftSteerLimit = 1.0f;
    const bool stranded = vehicle_.GetEngineDeadCode() == 2 && vehicle_.GetFuel() <= 0.0f;
    if (!stranded && path[1] && path[1]->lookAheadAngles[lookAheadLevel_] > kSteeringAngleForLimit) {
        const Waypoint* far = path[4] ? path[4] : path[1];
        if (AngleDiff(current.heading, far->heading) <= 0.0f)
            run.leftSteerLimit = -1.0f;
        else
            run.rightSteerLimit = -1.0f;
    }
    if (!IsComputerDriven())
        return true;

    float right = 1e9f;
    float left = 1e9f;
    for (int i = 0; i < kEdgeEntries; ++i) {
        if (!path[i])
            continue;
        right = std::min(right, path[i]->rightRoom);
        left = std::min(left, path[i]->leftRoom);
    }
    trackEdges_[0] = -left;
    trackEdges_[1] = right;
    replan_ = 0;
    return true;
}

void Driver::ParkAtPitSpot()
{
    goFlag_ = 0;
    pitSpotApproach_ = 0;
    vehicle_.StopMotion();
    ClearPathList();
    run.drivingState = InRace() ? kGarageRace : kGarageOther;
    if (owner_ && owner_->GetPitBox() >= 0) {
        Vec3 spot, angles;
        AIDatabase::GetPitSpot(owner_->GetPitBox(), spot, angles);
        if (AIDatabase::HasSpot(spot, angles))
            vehicle_.PlaceAt(spot, angles);
    }
    run.distanceToPitSpot = 0.0f;
    forcedLineOffset_ = 0.0f;
    run.pitRequest = 0;
    run.pathMode = 1;
    RetrackPath();
    if (owner_ && owner_->GetId() == DynMan::kSafetyCarSlot)
        RaceRules::OnSafetyCarInBox(1);
}

void Driver::PlanSpeed()
{
    // 1. The approach to the pit spot.
    // Without a path into the box, the lane's node beside it is only a place to stop at
    // for a car that asked for a stop: a car driving out of its garage along the lane
    // passes it.
    Waypoint* spot = pitSpotWaypoint_ && (pitSpotWaypoint_->branch || run.pitRequest != 0) ? pitSpotWaypoint_ : nullptr;
    if (pitSpotApproach_ && spot) {
        const float d = GetPathDistanceTo(spot);
        if (d > -10.0f && d < 50.0f) {
            const Vec3& reference = vehicle_.GetPosition();
            float distance = 100.0f;
            bool passed = false;
            if (spot->branch) {
                distance = std::sqrt(DriverPathGroundDistanceSquared(reference, spot->branch->linePoint));
                const Vec3& v = spot->branch->segmentVector;
                passed = v.x * (spot->branch->linePoint.x - reference.x) +
                             v.z * (spot->branch->linePoint.z - reference.z) <
                         0.0f;
            } else if (owner_ && owner_->GetPitBox() >= 0) {
                // A track whose waypoints give the boxes only as spots, with no path into
                // them, is stopped at on the lane beside the box's own spot: measured to
                // that spot, or the car would drive past its box and round again.
                Vec3 box, angles;
                AIDatabase::GetPitSpot(owner_->GetPitBox(), box, angles);
                if (AIDatabase::HasSpot(box, angles)) {
                    distance = std::sqrt(DriverPathGroundDistanceSquared(reference, box));
                    const Vec3& v = spot->segmentVector;
                    passed = v.x * (box.x - reference.x) + v.z * (box.z - reference.z) < 0.0f;
                }
            }
            run.distanceToPitSpot = distance;
            if (distance < 0.5f || passed) {
                brake_ = 1.0f;
                throttle_ = throttleCopy_ = 0.0f;
                if (speed_ < 2.0f)
                    ParkAtPitSpot();
                return;
            }
            const float o = spot->dryLine;
            const float s = std::min(std::fabs(o) + 19.0f, 28.0f);
            const auto towardsZero = [](float value, float by) {
                const float moved = value > 0.0f ? value - by : value + by;
                return (moved > 0.0f) != (value > 0.0f) ? 0.0f : moved;
            };
            if (distance < 0.5f * s) {
                lookAheadLevel_ = 0;
                forcedLineOffset_ = o;
            } else if (distance < s) {
                forcedLineOffset_ = towardsZero(o, 3.0f);
            } else if (distance < 1.34f * s) {
                forcedLineOffset_ = towardsZero(o, 5.0f);
            }
        }
    }

    // 2. The start waypoint and what it allows.
    Waypoint* a = ChooseNextWaypoint(ChooseNextWaypoint(path[0]));
    if (!a)
        return;
    // The node the car slows down for: the branch into its box, or on a lane without
    // one the lane's node beside the box.
    const Waypoint* stopNode = spot ? (spot->branch ? spot->branch : spot) : nullptr;
    const bool approaching = pitSpotApproach_ && stopNode;
    float allowed = a->eventType == 1 ? static_cast<float>(a->eventValue) / kEventSpeedDivisor : GetCornerSpeed(*a);
    if (approaching && stopNode == a)
        allowed = kPitSpotSpeedAtBranch;
    else if (approaching && a->next == stopNode)
        allowed = kPitSpotSpeedBefore;

    // 3. The planned speeds up to the start waypoint.
    float v = speed_;
    int index = 0;
    while (index < kPathLength && path[index] != a) {
        plannedSpeeds[index] = v;
        ++index;
    }
    if (index < kPathLength) {
        plannedSpeeds[index] = v;
        ++index;
    }
    a->plannedSpeed = v;

    // 4 and 5. The braking simulation.
    limitingWaypoint_ = nullptr;
    limitingSpeed_ = 9999.0f;
    minimumMargin_ = 9999.0f;
    const float pitLimit = PitLaneLimit();
    for (int steps = 0; v > 0.0f && steps < kPlanWaypoints; ++steps) {
        if (allowed <= v) {
            for (int i = std::max(index, 1); i < kPathLength; ++i)
                plannedSpeeds[i] = plannedSpeeds[i - 1] - kPlanSpeedDrop;
            SetStartPhaseFlag(false);
            limitingSpeed_ = allowed;
            break;
        }
        minimumMargin_ = std::min(minimumMargin_, allowed - v);
        Waypoint* n = ChooseNextWaypoint(a);
        if (!n)
            break;
        float nAllowed;
        if (n->eventType == 1)
            nAllowed = pitLimit;
        else if (n->branch && n->branch->pathId == run.pitRequest && run.pitRequest != 0 && run.pitRequest != 1)
            nAllowed = kOtherBranchSpeed;
        else
            nAllowed = GetCornerSpeed(*n);
        if (approaching && stopNode == n)
            nAllowed = kPitSpotSpeedAtBranch;
        if (nAllowed < speed_ && !limitingWaypoint_)
            limitingWaypoint_ = n;
        if (v <= 1.0f) {
            v = 0.0f;
        } else {
            const float decel = vehicle_.GetMaxDeceleration(v, n->verticalCurvature, n->gravity, n->lateralCurvature);
            v -= (n->segmentLength / v) * decel * kPlanBrakingShare * script.passing *
                 std::min(nAllowed / kPlanSpeedReference, 1.0f);
            if (v < 0.5f)
                v = 0.0f;
        }
        if (index < kPathLength)
            plannedSpeeds[index++] = v;
        n->plannedSpeed = v;
        a = n;
        allowed = nAllowed;
    }

    // 6. On the line.
    if (path[0]) {
        const Waypoint& current = *path[0];
        onLine_ = lateralOffset_ < current.rightRoom + kOnLineMargin &&
                          lateralOffset_ > -(current.leftRoom + kOnLineMargin)
                      ? 1
                      : 0;
    }

    if (v <= 0.0f) {
        // 7. Nothing ahead needs the brake.
        brake_ = 0.0f;
        float target;
        if (onLine_)
            target = tcHold_ ? vehicle_.GetCruiseThrottle() : 1.0f;
        else
            target = speed_ <= kOffLineThrottleSpeed ? kOffLineThrottleSlow : kOffLineThrottleFast;
        throttleCopy_ = target;
        const float rise =
            kThrottleRiseShare * (GetStartPhaseFlag() ? script.startPerformance : script.raceAbility);
        throttle_ = std::min(target, throttle_ + rise);
    } else {
        // 8. Braking for the limit ahead.
        brake_ = std::min(vehicle_.GetBrakeLimit(), brake_ + kBrakeRisePerStep);
        throttle_ = throttleCopy_ = vehicle_.GetCruiseThrottle();
    }

    // 9. A disabled car stops where it is and stays there.
    if (vehicle_.GetConditionCode() == Vehicle::kConditionDisabled) {
        vehicle_.StopMotion();
        vehicle_.ShiftGear(0);
        brake_ = 1.0f;
        throttle_ = 0.0f;
        steering_ = 0.0f;
    }
}

} // namespace tarn
