// The helps of the detailed car's controls that take the car over or lead it: steering
// and braking along the computer drivers' path, turning a stopped car back to the track,
// the automatic drive down the pit lane and the manoeuvre into and out of the pit box.
//
// Every walk along the waypoints is bounded: the look-aheads by kLookAheadWaypoints, the
// others by twice the number of waypoints, so that zero-length segments or a cyclic path
// cannot hang a step.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/hattree.h"
#include "App/Source/World/race_services.h"
#include "App/Source/World/waypoint.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeMath.h"

namespace tarn {

namespace {

constexpr double kPitLanePi = std::numbers::pi;
// Spin recovery acts on a car slower than this, upright, and this far from its spots.
constexpr double kRecoverySpeed = 2.0;
constexpr double kUprightUp = 0.5;
constexpr double kGarageClearance = 3.0;
constexpr double kPitSpotClearance = 0.5;
// The path is searched again once the car has moved this far.
constexpr double kSearchMove = 0.1;
constexpr double kHeadingTolerance = 0.1 * kPitLanePi;
constexpr double kYawDamping = 1100.0;
constexpr double kTurnTorque = 19000.0;
constexpr double kOffTrackPush = 2000.0;

// Path helps.
constexpr double kBrakeHelpDiscLimit = 873.16; // K
constexpr double kBrakeHelpMargin = 3.0;       // m/s below the target where braking starts
constexpr int kLookAheadWaypoints = 25;
constexpr double kLookAheadTime = 0.29; // s of the speed along the path, plus:
constexpr double kLookAheadBase = 3.0;  // m
constexpr double kEdgeLookSpeed = 14.0; // m/s: the edge look-ahead runs above it
constexpr double kEdgeLookReach = 500.0;
constexpr double kEdgeLookNear = 20.0;
constexpr double kEdgeLineNear = 3.0;
constexpr double kEdgeLineGain = 3.1666667;
constexpr double kEdgeAligned = 0.95;
constexpr double kEdgeAlignGain = 269.99994;
constexpr double kEdgeFreeDivisor = 1.25;
constexpr double kEdgeRamp = 13.0;
// The steering help's grip and resistance changes, levels 1 and 2.
constexpr double kHelpFrontGrip[2] = {1.0399, 1.0898};
constexpr double kHelpRearGrip[2] = {1.0469, 1.1106};
constexpr double kHelpResistance[2] = {700.0, 1477.0};
// Help style A's steering limit (degrees of lock), levels 1 and 2.
constexpr double kHelpLimitDegrees[2] = {9.5, 6.5};
// Help style B: the least share of the player's steering, and the smoothing rates.
constexpr double kHelpMinimumShare = 0.2;
constexpr double kSmoothFast = 20.0, kSmoothMid = 10.0, kSmoothSlow = 1.0;

// The automatic pit-lane drive.
constexpr int32_t kLaneEntering = 2, kLaneDriving = 3, kLaneStopping = 4;
constexpr double kTurnInPerOffset = 1.2, kTurnInBase = 7.5;
constexpr double kTurnInBehind = -3.5;
constexpr double kTurnInSpread = 1.5;
constexpr double kApproachRamp = 5.0; // m/s of speed error over which throttle and brake ramp
constexpr double kCrewStopDistance = 1.0;
constexpr double kCarsAheadSide = 3.0, kCarsAheadReach = 25.0, kCarsAheadMargin = 9.0;

// The pit-lane control system's manoeuvre into and out of the box.
constexpr float kBoxLaneValue = 5.0f; // waypoints at or above it lie along the boxes
constexpr double kCloseTurnInPerOffset = 0.2, kCloseTurnInBase = 3.5;
constexpr double kEntryShort = 0.7;   // the entry curve ends this far short of the crew's mark
constexpr double kStopOffsetBase = 0.2;
constexpr double kCreepWindow = 1.5, kStandWindow = 0.1;
constexpr double kStill = 0.2, kSlowEnough = 4.166667, kRolling = 0.01;
constexpr double kOvershot = -0.5, kBackedIn = -0.1;
constexpr double kCreepThrottle = 0.5;
constexpr double kReverseFullUntil = 2.0, kReverseStopAt = 4.0;
constexpr double kExitShortPerOffset = 0.4, kExitShortBase = 1.7;
constexpr double kExitPerOffset = 0.2, kExitBase = 5.0;
constexpr double kCurveMoving = 0.1;
constexpr double kHeadingProbe = 0.1; // m ahead on the curve that gives the heading
constexpr double kManoeuvreSteerGain = 8.0;
constexpr double kGroundProbeHeight = 1000000.0;
constexpr int kCurveChords = 10;
// Lane guidance.
constexpr double kGuideOn = 1.0, kGuideOff = 0.2, kGuideAligned = 0.1;
constexpr double kCorrectionMin = 2.0, kCorrectionReach = 10.0, kCorrectionStrength = 0.25;

double WrapAngle(double a) { return std::remainder(a, 2.0 * kPitLanePi); }

// The heading of a horizontal direction: the angle a turn about the world's up axis
// raises, and positive steering lowers.
double HeadingOf(double x, double z) { return std::atan2(x, z); }

double ChassisHeading(const PModel::Body& chassis)
{
    const Matrix33d& o = chassis.orientation;
    return HeadingOf(-o[0][2], -o[2][2]);
}

Vec3d BackwardAxis(const PModel::Body& chassis)
{
    const Matrix33d& o = chassis.orientation;
    return Vec3d(o[0][2], o[1][2], o[2][2]);
}

// The steering that turns the car by a heading error: positive steering turns right,
// which lowers the heading.
double SteeringFor(double headingError) { return -headingError; }

double HorizontalDistance(const Vec3d& a, const float b[3])
{
    const double dx = a.x - b[0], dz = a.z - b[2];
    return std::sqrt(dx * dx + dz * dz);
}

// The path's waypoint near the car, searched again once the car has moved.
Waypoint* TrackPath(HDVehicle::Record& v)
{
    const Vec3d& p = v.chassis->position;
    if (!v.pathWaypoint || (p - v.pathSearchPosition).Length() > kSearchMove) {
        v.pathWaypoint = RaceServices::AIDatabase::TrackNearestWaypoint(
            Vec3(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)), v.pathWaypoint);
        v.pathSearchPosition = p;
    }
    return v.pathWaypoint;
}

// The point distance metres along the path ahead of the waypoint's line point, and the
// waypoint reached; at most walkLimit links are followed.
Vec3d WalkAlong(const Waypoint* w, double distance, int walkLimit, const Waypoint** reached = nullptr)
{
    for (int i = 0; i < walkLimit && w->next && distance > w->segmentLength; ++i) {
        distance -= w->segmentLength;
        w = w->next;
    }
    Vec3d point = ToVec3d(w->linePoint);
    if (w->next && w->segmentLength > 0.0f && distance > 0.0) {
        const double share = std::min(1.0, distance / w->segmentLength);
        point += (ToVec3d(w->next->linePoint) - point) * share;
    }
    if (reached)
        *reached = w;
    return point;
}

int WalkLimit() { return 2 * std::max(1, RaceServices::AIDatabase::GetWaypointCount()); }

float LaneValue(const Waypoint& w) { return w.pitLaneValues[RaceServices::AIDatabase::HasLeftHandedPits() ? 1 : 0]; }

// The slot's pit spot as the target of the car's reference point, and the way the car
// faces there (horizontal).
struct PitStop {
    Vec3d point;
    Vec3d direction;
    const Waypoint* waypoint = nullptr;
};

bool FindPitStop(Slot& slot, PitStop& stop)
{
    if (slot.GetPitBox() < 0)
        slot.AssignPitBox();
    const int box = slot.GetPitBox();
    if (box < 0 || !RaceServices::AIDatabase::HasPitSpot(box))
        return false;
    Vec3 position, angles;
    Waypoint* waypoint = nullptr;
    RaceServices::AIDatabase::GetPitSpot(box, position, angles, &waypoint);
    const Matrix33d o = Matrix33d::FromEuler(angles.x, angles.y, angles.z);
    Vec3d forward(-o[0][2], 0.0, -o[2][2]);
    const double length = forward.Length();
    if (!(length > 0.0))
        return false;
    stop.point = ToVec3d(position);
    stop.direction = forward / length;
    stop.waypoint = waypoint;
    return true;
}

// The car's reference point (the front of its box, on the ground) in the world.
Vec3d ReferencePoint(const HDVehicle::Record& v, const Vehicle& vehicle)
{
    return v.chassis->position +
           v.chassis->orientation.Transform(v.referenceOffset + ToVec3d(vehicle.GetReferenceOffset()));
}

// The pit spot's lateral offset from its waypoint: measured once, 0 until then.
void MeasurePitSpotOffset(HDVehicle::Record& v, const PitStop& stop)
{
    if (v.pitSpotOffset != 0.0 || !stop.waypoint)
        return;
    v.pitSpotOffset = (stop.point - ToVec3d(stop.waypoint->position)).Dot(ToVec3d(stop.waypoint->perpendicular));
}

// Whether a car that uses that pit box is in the pit lane or its crew waits for it.
bool PitBoxBusy(int box, const Slot& self)
{
    if (box < 0)
        return false;
    for (int i = 0; i < Slot::kSlotCount; ++i) {
        const Slot& other = gDynMan.GetSlot(i);
        if (&other == &self || !other.IsActive() || other.GetPitBox() != box)
            continue;
        if (other.GetVehicle().IsInPitLane() && other.GetVehicle().GetPitAction().GetState() >= kLaneEntering)
            return true;
        const PitCrew* crew = PitCrew::ForSlot(other.GetId());
        if (crew && crew->ready)
            return true;
    }
    return false;
}

// Throttle and brake from a speed error e (target - speed): full brake well above the
// target, a brake ramp just above it, a throttle ramp below it.
void ApplySpeedRamp(HDVehicle::Record& v, double e, bool limitThrottle)
{
    if (e >= kApproachRamp)
        return;
    if (e < -kApproachRamp) {
        v.throttle = 0.0;
        v.brake = 1.0;
    } else if (e < 0.0) {
        v.throttle = 0.0;
        v.brake = std::max(v.brake, -e / kApproachRamp);
    } else {
        v.throttle = limitThrottle ? std::min(v.throttle, e / kApproachRamp) : e / kApproachRamp;
    }
}

// Places the car with its chassis over the point (x, z), heading along the heading,
// keeping its height above the ground; the wheels' static anchors move with it.
void PlaceChassis(HDVehicle::Record& v, const float point[3], double heading)
{
    PModel::Body& chassis = *v.chassis;
    auto groundAt = [](double x, double z, double& height) {
        HatQuery query;
        query.x = x;
        query.y = kGroundProbeHeight;
        query.z = z;
        query.bestDistance = HatQuery::kFarDistance;
        if (!HatTree::FindSurface(query))
            return false;
        height = query.height;
        return true;
    };
    // The car keeps its ride: the chassis stays as high above the ground at the new point
    // as it stands above the ground under it now.
    double y = chassis.position.y;
    double groundHere = 0.0, groundThere = 0.0;
    if (groundAt(chassis.position.x, chassis.position.z, groundHere) && groundAt(point[0], point[2], groundThere))
        y = groundThere + (chassis.position.y - groundHere);
    const Vec3d before = chassis.position;
    Vec3d angles = chassis.orientation.GetEulerAngles();
    // The yaw of a car that faces (x, z) is atan2(-x, -z); the heading is atan2(x, z).
    angles.y = WrapAngle(heading + kPitLanePi);
    HDVehicle::GetModel().Place(&chassis, Vec3d(point[0], y, point[2]), angles);
    const Vec3d moved = chassis.position - before;
    for (HDWheel& wheel : v.wheels) {
        if (!wheel.anchor.IsFree())
            wheel.anchor.point += moved;
        if (!wheel.savedAnchor.IsFree())
            wheel.savedAnchor.point += moved;
    }
    HDVehicle::UpdateWheelBodies();
}

void PlaceOnCurve(HDVehicle::Record& v, const PitCurve& curve)
{
    float point[3], ahead[3];
    curve.PointAt(curve.parameter, point);
    const float probe = curve.length > 0.0f ? static_cast<float>(kHeadingProbe) / curve.length : 0.0f;
    curve.PointAt(curve.parameter + probe, ahead);
    const double heading = HeadingOf(ahead[0] - point[0], ahead[2] - point[2]);
    v.manoeuvreSteering = static_cast<float>(kManoeuvreSteerGain * SteeringFor(heading - ChassisHeading(*v.chassis)));
    PlaceChassis(v, point, heading);
}

// On the line through the stop point along the stop direction, without the sideways offset.
void PlaceOnStopLine(HDVehicle::Record& v, const PitStop& stop)
{
    const Vec3d& p = v.chassis->position;
    const Vec3d onLine = stop.point + stop.direction * (p - stop.point).Dot(stop.direction);
    const float point[3] = {static_cast<float>(onLine.x), static_cast<float>(onLine.y), static_cast<float>(onLine.z)};
    v.manoeuvreSteering = 0.0f;
    PlaceChassis(v, point, HeadingOf(stop.direction.x, stop.direction.z));
}

// Moves a curve's parameter by the horizontal distance the chassis went since the last
// placement: on along the curve when the car drives forward, back when it reverses.
void AdvanceCurve(const HDVehicle::Record& v, PitCurve& curve, double u)
{
    if (!(curve.length > 0.0f))
        return;
    const double moved = HorizontalDistance(v.chassis->position, v.lastPlaced);
    curve.parameter += static_cast<float>((u < 0.0 ? moved : -moved) / curve.length);
}

void CopyTo(const Vec3d& from, float to[3])
{
    to[0] = static_cast<float>(from.x);
    to[1] = static_cast<float>(from.y);
    to[2] = static_cast<float>(from.z);
}

} // namespace

// ---- The pit-box curves ----

void PitCurve::PointAt(float s, float out[3]) const { cubeMath::Hermite(out, start, startTangent, end, endTangent, s); }

void PitCurve::Build(const float from[3], const float fromDirection[3], const float to[3], const float toDirection[3])
{
    for (int i = 0; i < 3; ++i) {
        start[i] = from[i];
        end[i] = to[i];
        startTangent[i] = fromDirection[i];
        endTangent[i] = toDirection[i];
    }
    float total = 0.0f;
    float previous[3];
    PointAt(0.0f, previous);
    for (int k = 1; k <= kCurveChords; ++k) {
        float point[3];
        PointAt(static_cast<float>(k) / kCurveChords, point);
        const float dx = point[0] - previous[0], dy = point[1] - previous[1], dz = point[2] - previous[2];
        total += std::sqrt(dx * dx + dy * dy + dz * dz);
        std::copy(point, point + 3, previous);
    }
    length = total;
    for (int i = 0; i < 3; ++i) {
        startTangent[i] *= total;
        endTangent[i] *= total;
    }
    parameter = 0.0f;
}

// ---- Autopit ----

bool HDVehicle::UpdateAutopit()
{
    const Record& v = Get();
    if (!v.drivingAids[kAidAutopit] || !v.slot)
        return false;
    const Vehicle& vehicle = v.slot->GetVehicle();
    const PitAction& pit = vehicle.GetPitAction();
    return vehicle.IsInPitLane() && (pit.GetState() != kLaneStopping || pit.AnyLaneFlag());
}

namespace {

// The automatic drive down the pit lane: the speed towards the car's pit spot, the turn
// into it, the garage and the cars ahead. Gives the lateral target of the steering help
// and whether the steering help stands aside (in the garage).
void DriveAutopit(HDVehicle::Record& v, Vec3d& lateralTarget, bool& noSteeringHelp)
{
    Slot& slot = *v.slot;
    Vehicle& vehicle = slot.GetVehicle();
    const PitAction& pit = vehicle.GetPitAction();
    const int32_t state = pit.GetState();
    PModel::Body& chassis = *v.chassis;
    const Vec3d backward = BackwardAxis(chassis);
    const double forwardSpeed = std::max(0.0, -chassis.velocity.Dot(backward));

    // Entering the lane in reverse: straight to neutral.
    if (state == kLaneEntering && v.gear == -1 && v.selectedGear != 0)
        HDVehicle::DropGearToNeutral();

    PitStop stop;
    const bool lane = !pit.AnyLaneFlag() && state >= kLaneEntering && state <= kLaneStopping && FindPitStop(slot, stop);
    if (!lane)
        return;
    const Vec3d toStop = stop.point - ReferencePoint(v, vehicle);
    const double d = toStop.Length();
    const double a = toStop.Dot(stop.direction);
    bool turnIn = true;
    if (state == kLaneStopping) {
        if (forwardSpeed > RaceServices::Steward::GetPitSpeedLimit())
            turnIn = false;
        const PitCrew* crew = PitCrew::ForSlot(slot.GetId());
        Vec3 garage, garageAngles;
        RaceServices::Steward::GetSlotGarageSpot(slot, garage, garageAngles);
        if (!crew || !crew->ready || (chassis.position - ToVec3d(garage)).Length() < kCrewStopDistance) {
            v.throttle = 0.0;
            v.brake = 1.0;
        }
    } else {
        const double e = (a + 0.5) * 0.5 - forwardSpeed;
        if (a < 0.0) {
            v.throttle = 0.0;
            v.brake = 1.0;
        } else {
            ApplySpeedRamp(v, e, false);
        }
        if (e < -2.0 * kApproachRamp)
            turnIn = false;
    }

    MeasurePitSpotOffset(v, stop);
    const double offset = v.pitSpotOffset;
    const double X = std::fabs(offset) * kTurnInPerOffset + kTurnInBase;
    const Vec3d lateral = stop.waypoint ? ToVec3d(stop.waypoint->perpendicular) : Vec3d();
    if (turnIn && d < kTurnInSpread * X && kTurnInBehind < a && a < X) {
        double share;
        if (a < -0.5)
            share = 0.0;
        else if (a < kTurnInBase || state == kLaneStopping)
            share = 1.0;
        else
            share = std::cos((a - kTurnInBase) * kPitLanePi / (2.0 * (X - kTurnInBase)));
        lateralTarget = lateral * (share * offset);
    }

    Vec3 garage, garageAngles;
    RaceServices::Steward::GetSlotGarageSpot(slot, garage, garageAngles);
    if ((chassis.position - ToVec3d(garage)).Length() < RaceServices::AIDatabase::GetGarageDepth()) {
        noSteeringHelp = true;
        v.rawSteering = 0.0;
        v.steering = 0.0;
        v.inGarage = 1;
    } else if (v.inGarage) {
        if (a > kTurnInBehind)
            lateralTarget = lateral * (std::cos(a * kPitLanePi / ((X - 0.5) * 4.0)) * offset);
        else
            v.inGarage = 0;
    }

    // Cars ahead in the lane.
    for (int i = 0; i < Slot::kSlotCount; ++i) {
        const Slot& other = gDynMan.GetSlot(i);
        if (&other == &slot || !other.IsActive())
            continue;
        const Vec3d offsetTo = ToVec3d(other.GetVehicle().GetPosition()) - chassis.position;
        const Vec3d local = chassis.orientation.MultiplyTransposed(offsetTo);
        if (std::fabs(local.x) > kCarsAheadSide || local.z > 0.0 || local.z < -kCarsAheadReach)
            continue;
        const double e = -forwardSpeed - ToVec3d(other.GetVehicle().GetVelocity()).Dot(backward) + kCarsAheadMargin;
        ApplySpeedRamp(v, e, true);
    }
}

} // namespace

// ---- Path helps ----

void HDVehicle::UpdatePathHelps(const int32_t aids[kDrivingAidCount], double c)
{
    Record& v = Get();
    PModel::Body& chassis = *v.chassis;
    if (aids[kAidBraking])
        for (HDWheel& wheel : v.wheels)
            wheel.discTemperature = std::min(wheel.discTemperature, kBrakeHelpDiscLimit);

    const Waypoint* w = TrackPath(v);
    if (!w)
        return;
    const Vec3d& P = chassis.position;
    const Vec3d direction = ToVec3d(w->unitDirection);
    const double along = direction.Dot(ToVec3d(w->linePoint) - P);
    const double lateral = ToVec3d(w->perpendicular).Dot(P - ToVec3d(w->linePoint));
    const Waypoint* neighbour = along < 0.0 ? w->next : w->previous;
    double t = 0.0;
    if (neighbour) {
        const double span = along < 0.0 ? w->segmentLength : neighbour->segmentLength;
        t = span > 0.0 ? std::clamp(std::fabs(along) / span, 0.0, 1.0) : 0.0;
    }
    // Half the car's offset from the line: the help leads the car back gently.
    Vec3d lateralTarget = ToVec3d(w->perpendicular) * (0.5 * lateral);
    double targetSpeed = w->brakingSpeed;
    if (neighbour) {
        const double otherLateral = ToVec3d(neighbour->perpendicular).Dot(P - ToVec3d(neighbour->linePoint));
        lateralTarget += (ToVec3d(neighbour->perpendicular) * (0.5 * otherLateral) - lateralTarget) * t;
        targetSpeed += (neighbour->brakingSpeed - targetSpeed) * t;
    }
    const double V = chassis.velocity.Length();

    if (aids[kAidBraking]) {
        const double wet = 0.5 * (Weather::GetOnPathWetness() + Weather::GetOffPathWetness());
        if (wet > 0.0) {
            const double m = 1.0 + wet * (v.wetGripRatio - 1.0);
            if (m > 0.0)
                targetSpeed *= (std::sqrt(m) + m) * 0.5;
        }
        if (V > targetSpeed - kBrakeHelpMargin) {
            const double W = V >= targetSpeed ? 1.0 : (V - targetSpeed) / kBrakeHelpMargin + 1.0;
            if (aids[kAidBraking] == 1) {
                if (W > v.brake)
                    v.brake = (W + v.brake) * 0.5;
            } else {
                if (W > v.brake)
                    v.brake = W;
                v.throttle = 0.0;
            }
        }
        if (aids[kAidBraking] >= 2 && V > kEdgeLookSpeed) {
            // Where the car's heading line leaves the track ahead.
            const Matrix33d& o = chassis.orientation;
            Vec3d heading(-o[0][2], 0.0, -o[2][2]);
            const double headingLength = heading.Length();
            const Vec3d from(P.x, 0.0, P.z);
            double nearest = kEdgeLookReach;
            bool found = false;
            const Waypoint* edge = w;
            for (int i = 0; headingLength > 0.0 && i < kLookAheadWaypoints && edge; ++i, edge = edge->next) {
                heading = heading / headingLength;
                const Vec3d lat = ToVec3d(edge->perpendicular);
                const Vec3d centre = ToVec3d(edge->position);
                const Vec3d edgePoint = heading.Dot(lat) < 0.0 ? centre - lat * edge->leftWidth
                                                               : centre + lat * edge->rightWidth;
                const Vec3d trackDirection(edge->unitDirection.x, 0.0, edge->unitDirection.z);
                // from + s heading = edgePoint + r trackDirection, in the ground plane.
                const double det = heading.x * -trackDirection.z - heading.z * -trackDirection.x;
                if (std::fabs(det) < 1e-9)
                    continue;
                const double ex = edgePoint.x - from.x, ez = edgePoint.z - from.z;
                const double s = (ex * -trackDirection.z - ez * -trackDirection.x) / det;
                const double r = (heading.x * ez - heading.z * ex) / det;
                if (s >= 0.0 && s <= nearest && std::fabs(r) <= kEdgeLookNear) {
                    nearest = s;
                    found = true;
                }
            }
            if (found) {
                double target = kEdgeLookSpeed;
                if (std::fabs(lateral) < kEdgeLineNear)
                    target += (kEdgeLineNear - std::fabs(lateral)) * kEdgeLineGain;
                const double alignment = std::fabs(heading.Dot(Vec3d(direction.x, 0.0, direction.z)));
                if (alignment > kEdgeAligned)
                    target += (alignment - kEdgeAligned) * kEdgeAlignGain;
                target += nearest / kEdgeFreeDivisor;
                if (V > target - kEdgeRamp) {
                    if (V > target) {
                        v.throttle = 0.0;
                        v.brake = std::max(v.brake, std::min(1.0, (V - target) / kEdgeRamp));
                    } else {
                        v.throttle = std::min(v.throttle, std::min(1.0, (target - V) / kEdgeRamp));
                    }
                }
            }
        }
    }

    bool noSteeringHelp = false;
    if (aids[kAidAutopit] && v.slot && v.slot->GetVehicle().IsInPitLane())
        DriveAutopit(v, lateralTarget, noSteeringHelp);

    const int level = noSteeringHelp ? 0 : aids[kAidSteering];
    if (!level)
        return;
    const double reach = kLookAheadTime * std::max(0.0, chassis.velocity.Dot(direction)) + kLookAheadBase;
    // From the car's projection on the path: the walk starts behind the line point by the
    // distance the car is past it.
    const Vec3d target = WalkAlong(w, reach - along, kLookAheadWaypoints) + lateralTarget;
    const double lock = v.steerLockRatio * v.maxSteerLock;
    double Z = 0.0;
    if (lock > 0.0)
        Z = std::clamp(SteeringFor(WrapAngle(HeadingOf(target.x - P.x, target.z - P.z) - ChassisHeading(chassis))) / lock,
                       -1.0, 1.0);
    const double u = chassis.velocity.Dot(BackwardAxis(chassis));
    if (u > 1.0)
        Z = -Z;
    else if (u > -1.0)
        Z *= -u;

    if (level >= 3) {
        v.steering = Z;
        return;
    }
    const int k = level - 1;
    const int style = gPlayerFile[pf::SteeringHelpFunctionality].Get();
    if (style & 1)
        for (int i = 0; i < 4; ++i) {
            HDWheel& wheel = v.wheels[i];
            const double grip = i < 2 ? kHelpFrontGrip[k] : kHelpRearGrip[k];
            wheel.dryLatGrip = wheel.referenceDryLatGrip * grip;
            wheel.dryLongGrip = wheel.referenceDryLongGrip * grip;
            wheel.rollingResistance = wheel.referenceRollingResistance + kHelpResistance[k];
        }
    const double input = v.rawSteering;
    if (style < 2) {
        const double limit = lock > 0.0 ? std::min(c, kHelpLimitDegrees[k] * kPitLanePi / 180.0 / lock) : c;
        v.steering = input * Z > 0.0 ? input * std::max(limit, std::fabs(Z)) : input * limit;
    } else if (level == 2) {
        double share = c;
        if (input < 0.0) {
            if (Z - c > -kHelpMinimumShare)
                share = Z + kHelpMinimumShare;
            v.steering = std::max(-1.0, Z + share * input);
        } else {
            if (Z + c < kHelpMinimumShare)
                share = kHelpMinimumShare - Z;
            v.steering = std::min(1.0, Z + share * input);
        }
    } else {
        const double S = v.smoothedSteering, goal = v.steering;
        const double movement = goal - S;
        double rate = kSmoothSlow;
        if ((movement > 0.0 && Z > goal) || (movement < 0.0 && Z < goal))
            rate = kSmoothFast;
        else if ((Z - goal) * (Z - S) < 0.0)
            rate = kSmoothMid;
        const double change = std::fabs(movement) * v.stepLength * rate;
        v.smoothedSteering = std::fabs(movement) <= change ? goal : S + (movement > 0.0 ? change : -change);
        v.steering = v.smoothedSteering;
    }
}

// ---- Spin recovery ----

void HDVehicle::UpdateSpinRecovery(const int32_t aids[kDrivingAidCount])
{
    Record& v = Get();
    const PModel::Body& chassis = *v.chassis;
    const Matrix33d& o = chassis.orientation;
    if (!(chassis.velocity.Length() < kRecoverySpeed) || !(o[1][1] > kUprightUp))
        return;
    if (v.slot) {
        if (v.slot->GetRaceStatus().finishStatus != RaceStatus::kRunning)
            return;
        Vec3 garage, angles;
        RaceServices::Steward::GetSlotGarageSpot(*v.slot, garage, angles);
        if ((chassis.position - ToVec3d(garage)).Length() < kGarageClearance)
            return;
        const int box = v.slot->GetPitBox();
        if (box >= 0 && RaceServices::AIDatabase::HasPitSpot(box)) {
            Vec3 spot;
            RaceServices::AIDatabase::GetPitSpot(box, spot, angles);
            if ((chassis.position - ToVec3d(spot)).Length() < kPitSpotClearance)
                return;
        }
    }

    const Vec3d& p = chassis.position;
    if (!v.recoveryWaypoint || (p - v.recoverySearchPosition).Length() > kSearchMove) {
        v.recoveryWaypoint = RaceServices::AIDatabase::TrackNearestWaypoint(Vec3(static_cast<float>(p.x), static_cast<float>(p.y),
                                                                   static_cast<float>(p.z)),
                                                              v.recoveryWaypoint);
        v.recoverySearchPosition = p;
    }
    const Waypoint* w = v.recoveryWaypoint;
    if (!w)
        return;
    const Vec3d centre = ToVec3d(w->position);
    const Vec3d lateral = ToVec3d(w->perpendicular);
    const double offset = (p - centre).Dot(lateral);
    const bool onTrack = -w->leftWidth <= offset && offset <= w->rightWidth;
    double wanted;
    if (onTrack || !w->next)
        wanted = HeadingOf(w->unitDirection.x, w->unitDirection.z);
    else
        wanted = HeadingOf(w->next->position.x - p.x, w->next->position.z - p.z);
    const double e = WrapAngle(wanted - ChassisHeading(chassis));
    const Vec3d up(o[0][1], o[1][1], o[2][1]);
    const bool pitAutopilot = v.autopitActive && v.slot && v.slot->GetVehicle().IsInPitLane();
    if (std::fabs(e) > kHeadingTolerance) {
        if (pitAutopilot) {
            v.throttle = 0.0;
            v.brake = 1.0;
        }
        const double yawRate = chassis.angularVelocity.Dot(up);
        v.assistTorque = up * (-kYawDamping * yawRate + kTurnTorque * (e > 0.0 ? 1.0 : -1.0));
    } else if (!onTrack && aids[kAidRecovery] == 2 && !pitAutopilot) {
        v.assistForce = BackwardAxis(chassis) * -kOffTrackPush;
    }
}

// ---- The pit-lane control system ----

void HDVehicle::UpdatePitLaneControl(const int32_t aids[kDrivingAidCount], bool& autoClutch)
{
    autoClutch = false;
    Record& v = Get();
    if (!gPlayerFile[pf::PitlaneControlSystem].Get() || aids[kAidAutopit] || !v.slot || !v.chassis)
        return;
    Slot& slot = *v.slot;
    const Vehicle& vehicle = slot.GetVehicle();
    PitCrew* crew = PitCrew::ForSlot(slot.GetId());
    if (!vehicle.IsInPitLane() || !crew || !InRaceSession() || vehicle.IsAtGarageSpot())
        return;
    PitStop stop;
    if (!FindPitStop(slot, stop))
        return;
    PModel::Body& chassis = *v.chassis;
    const Vec3d toStop = stop.point - ReferencePoint(v, vehicle);
    const double a = toStop.Dot(stop.direction);
    const double d = toStop.Length();
    const double u = chassis.velocity.Dot(BackwardAxis(chassis));
    MeasurePitSpotOffset(v, stop);
    const double offset = std::fabs(v.pitSpotOffset);
    const int box = slot.GetPitBox();
    float direction[3];
    CopyTo(stop.direction, direction);

    switch (v.pitPhase) {
    case 2: {
        if (!crew->ready)
            break;
        const double X = PitBoxBusy(box + 1, slot) ? offset * kCloseTurnInPerOffset + kCloseTurnInBase
                                                   : offset * kTurnInPerOffset + kTurnInBase;
        if (d < kTurnInSpread * X && 0.0 <= a && a < X) {
            const Matrix33d& o = chassis.orientation;
            Vec3d forward(-o[0][2], 0.0, -o[2][2]);
            const double length = forward.Length();
            if (length > 0.0)
                forward = forward / length;
            const float from[3] = {static_cast<float>(chassis.position.x), 0.0f, static_cast<float>(chassis.position.z)};
            float fromDirection[3], to[3];
            CopyTo(forward, fromDirection);
            for (int i = 0; i < 3; ++i)
                to[i] = crew->stopPoint[i] - static_cast<float>(kEntryShort) * direction[i];
            v.entryCurve.Build(from, fromDirection, to, direction);
            v.stopOffset = static_cast<float>(kStopOffsetBase) - 0.5f * vehicle.GetCarLength();
            CopyTo(Vec3d(chassis.position.x, 0.0, chassis.position.z), v.lastPlaced);
            SetPitPhase(3);
        }
        break;
    }
    case 3:
        if (0.0 < a && a < kCreepWindow && std::fabs(u) < kStill) {
            SetPitPhase(4);
        } else if (0.0 < a && a < kStandWindow && std::fabs(u) < kSlowEnough) {
            SetPitPhase(8);
        } else if (a < kOvershot) {
            crew->SetOvershoot(true);
            SetPitPhase(5);
        } else if (a <= 0.0 && std::fabs(u) < kStill) {
            SetPitPhase(5);
        }
        break;
    case 4:
        if (a <= kStandWindow) {
            SetPitPhase(8);
        } else {
            RequestGear(1, kRequestAutomatic);
            v.throttle = kCreepThrottle;
            v.brake = 0.0;
        }
        break;
    case 5:
        if (a >= 0.0) {
            SetPitPhase(7);
        } else if (u < -kRolling) {
            autoClutch = true;
            v.throttle = 0.0;
            v.brake = 1.0;
        } else {
            RequestGear(-1, kRequestAutomatic);
            SetPitPhase(6);
        }
        break;
    case 6:
        if (a < 0.0) {
            autoClutch = true;
            if (v.gear != -1)
                RequestGear(-1, kRequestAutomatic);
            v.throttle = u < kReverseFullUntil ? kCreepThrottle
                                               : (u < kReverseStopAt ? (kReverseStopAt - u) / kReverseStopAt : 0.0);
            v.brake = 0.0;
            if (a > kBackedIn)
                SetPitPhase(7);
        } else {
            SetPitPhase(7);
        }
        break;
    case 7:
        crew->SetOvershoot(false);
        SetPitPhase(8);
        break;
    case 8:
        break;
    case 9: {
        const double reach = PitBoxBusy(box - 1, slot) ? kExitShortBase + kExitShortPerOffset * offset
                                                       : kExitBase + kExitPerOffset * offset;
        float from[3], to[3], toDirection[3] = {direction[0], direction[1], direction[2]};
        CopyTo(stop.point + stop.direction * v.stopOffset, from);
        if (stop.waypoint) {
            // From the stop point's projection on the lane.
            const double behind =
                ToVec3d(stop.waypoint->unitDirection).Dot(stop.point - ToVec3d(stop.waypoint->linePoint));
            const Waypoint* reached = nullptr;
            CopyTo(WalkAlong(stop.waypoint, reach + behind, WalkLimit(), &reached), to);
            Vec3d laneDirection(reached->unitDirection.x, reached->unitDirection.y, reached->unitDirection.z);
            const double length = laneDirection.Length();
            if (length > 0.0)
                CopyTo(laneDirection / length, toDirection);
        } else {
            CopyTo(stop.point + stop.direction * reach, to);
        }
        v.exitCurve.Build(from, direction, to, toDirection);
        SetPitPhase(10);
        break;
    }
    default:
        break;
    }

    const Waypoint* w = TrackPath(v);
    const bool alongBoxes = w && LaneValue(*w) >= kBoxLaneValue;
    const int phase = v.pitPhase;
    if (phase == 8) {
        if (v.gear != 0)
            RequestGear(0, kRequestAutomatic);
        v.throttle = 0.0;
        v.brake = 1.0;
        v.steering = 0.0;
    }
    if (!alongBoxes || phase == 8) {
        v.laneGuidance[0] = 0;
        v.laneEntered = 0;
    }
    if (!alongBoxes)
        return;

    if (phase >= 3 && phase <= 10 && phase != 8) {
        if (std::fabs(u) >= kCurveMoving) {
            AdvanceCurve(v, v.entryCurve, u);
            if (v.entryCurve.parameter < 0.0f) {
                SetPitPhase(phase == 10 ? 1 : 2);
                return;
            }
            if (v.entryCurve.parameter < 1.0f) {
                PlaceOnCurve(v, v.entryCurve);
            } else if (phase < 8 || (phase == 10 && a >= -v.stopOffset)) {
                PlaceOnStopLine(v, stop);
            } else if (phase == 10) {
                AdvanceCurve(v, v.exitCurve, u);
                if (v.exitCurve.parameter >= 1.0f) {
                    SetPitPhase(1);
                } else if (v.exitCurve.parameter >= 0.0f) {
                    PlaceOnCurve(v, v.exitCurve);
                }
            }
        }
        CopyTo(Vec3d(chassis.position.x, 0.0, chassis.position.z), v.lastPlaced);
        v.steering = std::clamp(WrapAngle(v.manoeuvreSteering), -1.0, 1.0);
        v.laneGuidance[1] = 1;
        v.laneGuidance[0] = 0;
        return;
    }
    if (phase >= 3)
        return;

    // Lane guidance: back into the lane when the car drifts towards the boxes.
    const Vec3d& P = chassis.position;
    if (!v.laneEntered) {
        v.laneEntered = 1;
        v.laneEntryPoint[0] = w->linePoint.x;
        v.laneEntryPoint[1] = w->linePoint.y;
        v.laneEntryPoint[2] = w->linePoint.z;
    }
    const double side = RaceServices::AIDatabase::HasLeftHandedPits() ? -1.0 : 1.0;
    const Vec3d lateral = ToVec3d(w->perpendicular);
    const double y = side * lateral.Dot(P - ToVec3d(w->linePoint));
    const Vec3d laneDirection = ToVec3d(w->unitDirection);
    const double along = laneDirection.Dot(ToVec3d(w->linePoint) - P);
    const double reach = kLookAheadTime * std::max(0.0, chassis.velocity.Dot(laneDirection)) + kLookAheadBase;
    const Vec3d target = WalkAlong(w, reach - along, kLookAheadWaypoints);
    const double error = WrapAngle(HeadingOf(target.x - P.x, target.z - P.z) - ChassisHeading(chassis));
    if (y >= kGuideOn)
        v.laneGuidance[0] = 1;
    else if (y <= kGuideOff && std::fabs(error) < kGuideAligned)
        v.laneGuidance[0] = 0;
    if (v.laneGuidance[0]) {
        double steer = std::clamp(SteeringFor(error), -1.0, 1.0);
        if (u > -1.0 && u < 1.0)
            steer *= std::fabs(u);
        else if (u >= 1.0)
            steer = -steer;
        v.steering = steer;
        v.laneGuidance[1] = 1;
    }
    const double fromEntry = HorizontalDistance(P, v.laneEntryPoint);
    const double limit = std::max(kCorrectionMin, kCorrectionReach - fromEntry);
    if (y >= limit) {
        // The side correction: back towards the lane by a share of the excess.
        const Vec3d back = lateral * (-side * (y - limit) * kCorrectionStrength);
        const double move[3] = {back.x, 0.0, back.z};
        MoveBy(move);
    }
}

} // namespace tarn
