// Where a car is and putting it somewhere: its reference point and pose, its nearest AI
// waypoint and from that its distance and estimated time along the lap, the time it
// crossed a timing plane, and the moves that settle it on the ground, put it back beside
// the track or sweep it to its garage. Race rules, timing, the computer drivers, the HUD
// and the pit code ask these for every kind of car, many times per frame; the waypoint
// search is cached so that they stay cheap.
#include <algorithm>
#include <cmath>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/hattree.h"
#include "App/Source/World/race_services.h"
#include "App/Source/World/waypoint.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeInstance.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

// The car must have moved this far (squared, m^2) before its nearest waypoint is searched
// again.
constexpr float kWaypointSearchMove = 0.0625f;
constexpr float kGarageSpotRadiusSquared = 4.0f;
constexpr float kSweepDoneRadiusSquared = 0.25f;
constexpr float kWideOfTrack = 2.0f;
// A crossing is never put further back than one computer-driver step.
constexpr float kCrossingLookBack = 0.025f;
constexpr float kSettleDepth = 0.05f;
constexpr float kResetSpeedMph = 1.0f;
constexpr float kResetEdgeMargin = 1.0f;
constexpr float kResetSearchHeight = 3.0f;
constexpr float kResetLift = 0.1f;
constexpr float kMetresPerMile = 1609.344f;

uint64_t gMoveCount = 0;

// The distance along the lap of a position near waypoint w, measured along the line from
// its previous to its next waypoint; false when w lacks a link.
bool UnwrappedLapDistance(const Waypoint* w, const Vec3& position, float& distance)
{
    if (!w || !w->next || !w->previous)
        return false;
    Vec3 u = w->next->position - w->previous->position;
    if (u.IsZero()) {
        distance = w->lapDistance;
        return true;
    }
    u.Normalize();
    distance = w->lapDistance + Vec3::Dot(u, position - w->position);
    return true;
}

int32_t CurrentSector(const Slot* slot)
{
    return slot ? slot->GetRaceStatus().lapSection : 0;
}

void PlaceDetailedModel(const Vec3& position, const Vec3& angles)
{
    const double p[3] = {position.x, position.y, position.z};
    const double a[3] = {angles.x, angles.y, angles.z};
    HDVehicle::PlaceAt(p, a);
}

} // namespace

Vec3 Vehicle::GetReferenceOffset() const
{
    const SimpleWheel& left = wheels_[kWheelFrontLeft];
    const SimpleWheel& right = wheels_[kWheelFrontRight];
    const float groundUnderFront =
        ((left.localPosition.y - left.radius) + (right.localPosition.y - right.radius)) * 0.5f;
    return Vec3(0.0f, groundUnderFront, boxMin_.z);
}

void Vehicle::GetPlacement(Vec3& reference, Vec3& angles) const
{
    reference = orientation_.TransformPoint(position_, GetReferenceOffset());
    angles = angles_;
}

void Vehicle::GetPositionForReference(const Vec3& target, const Vec3& angles, Vec3& position) const
{
    position = target - Matrix33FromEuler(angles).Transform(GetReferenceOffset());
}

uint64_t Vehicle::GetMoveCount() { return gMoveCount; }

void Vehicle::MoveTo(const Vec3& position)
{
    position_ = position;
    ++gMoveCount;
}

void Vehicle::PlaceAt(const Vec3& reference, const Vec3& angles)
{
    angles_ = angles;
    orientation_ = Matrix33FromEuler(angles);
    // Where the car stood before it was placed is no place to put it back to.
    lastGoodKnown_ = 0;
    offGround_ = 0;
    const Vec3 placed = orientation_.TransformPoint(position_, GetReferenceOffset());
    MoveTo(position_ + (reference - placed));
    nearestWaypoint_ = nullptr;
    GetNearestWaypoint();
    UpdateMarker();
    if (controller_ == kControllerLocalPlayer)
        PlaceDetailedModel(position_, angles_);
}

void Vehicle::SetPose(const Vec3& position, const Vec3& angles)
{
    MoveTo(position);
    angles_ = angles;
    orientation_ = Matrix33FromEuler(angles);
    nearestWaypoint_ = nullptr;
    GetNearestWaypoint();
    UpdateMarker();
    if (controller_ == kControllerLocalPlayer)
        PlaceDetailedModel(position_, angles_);
}

void Vehicle::UpdateGraphicsPose()
{
    const float position[3] = {position_.x, position_.y, position_.z};
    const float angles[3] = {angles_.x, angles_.y, angles_.z};
    graphics_.SetPose(position, angles, orientation_.m);
    graphics_.ApplyRootPose();
}

void Vehicle::Displace(const Vec3& normal, float depth)
{
    const Vec3 offset = normal * depth;
    MoveTo(position_ + offset);
    UpdateGraphicsPose();
    // The detailed model moves the player's car; a dedicated server has none to move.
    // A remote car's own target is moved by the network code that holds it.
    const bool dedicatedServer = NetComm::IsHost() && NetComm::IsServerNode();
    if (IsOnLocalPlayerSlot() && controller_ != kControllerRemote && !dedicatedServer) {
        const double moved[3] = {offset.x, offset.y, offset.z};
        HDVehicle::MoveBy(moved);
    }
}

Vehicle::WheelFxInputs Vehicle::GetWheelFxInputs(int wheel) const
{
    const SimpleWheel& w = wheels_[wheel & 3];
    WheelFxInputs in;
    in.grip = std::clamp(w.slipScale, 0.0f, 1.0f);
    in.rotation = w.spinSpeed;
    in.radius = w.radius;
    in.size = w.radius;
    in.centre = w.localPosition;
    return in;
}

ExhaustFxState Vehicle::RearExhaust()
{
    ExhaustFxState exhaust;
    exhaust.strength = 1.0f;
    exhaust.outletCount = 1;
    exhaust.outletStart[0] = Vec3(0.4f, 0.25f, 2.1f);
    exhaust.outletEnd[0] = Vec3(0.4f, 0.3f, 3.1f);
    return exhaust;
}

float Vehicle::GetSideSlip() const
{
    const float speed = localVelocity_.Length();
    return speed > 0.0f ? std::fabs(localVelocity_.x) / speed : 0.0f;
}

float Vehicle::GetSpeed() const
{
    if (controller_ == kControllerLocalPlayer)
        return HDVehicle::GetSpeed();
    return velocity_.Length();
}

float Vehicle::GetSpeedMph() const { return GetSpeed() * 3600.0f / kMetresPerMile; }

float Vehicle::GetHeadingAlignment() const
{
    const float speed = velocity_.Length();
    if (speed == 0.0f)
        return 0.0f;
    const Vec3 forward(-orientation_.m[0][2], -orientation_.m[1][2], -orientation_.m[2][2]);
    return Vec3::Dot(velocity_, forward) / speed;
}

bool Vehicle::IsAtGarageSpot() const
{
    if (!slot_)
        return false;
    Vec3 spot;
    Vec3 spotAngles;
    RaceServices::Steward::GetSlotGarageSpot(*slot_, spot, spotAngles);
    Vec3 reference;
    Vec3 angles;
    GetPlacement(reference, angles);
    return (reference - spot).LengthSquared() < kGarageSpotRadiusSquared;
}

void Vehicle::UpdateDetailLevel()
{
    float scale = 1.0f;
    if (slot_ != gDynMan.GetViewedSlot() && IsAtGarageSpot())
        scale = gPlayerFile[pf::GarageDetail].Get();
    graphics_.SetLodScale(scale);
}

Waypoint* Vehicle::GetNearestWaypoint()
{
    if (!nearestWaypoint_ || (position_ - waypointSearchPosition_).LengthSquared() > kWaypointSearchMove) {
        nearestWaypoint_ = RaceServices::AIDatabase::TrackNearestWaypoint(position_, nearestWaypoint_);
        waypointSearchPosition_ = position_;
    }
    return nearestWaypoint_;
}

bool Vehicle::IsOnPitLane() const { return nearestWaypoint_ && nearestWaypoint_->pathId == 1; }

bool Vehicle::IsWideOfTrack() const
{
    const Waypoint* w = nearestWaypoint_;
    if (!w)
        return false;
    return w->GetBeyondEdge(position_) > kWideOfTrack;
}

float Vehicle::GetLapDistance()
{
    float d = 0.0f;
    if (!UnwrappedLapDistance(GetNearestWaypoint(), position_, d))
        return 0.0f;
    const float lap = RaceServices::AIDatabase::GetLapLength();
    if (d < 0.0f) {
        d += lap;
        return d < 0.0f ? 0.0f : d;
    }
    if (d > lap) {
        d -= lap;
        return d > lap ? lap : d;
    }
    return d;
}

float Vehicle::GetContinuousLapDistance()
{
    const Waypoint* w = GetNearestWaypoint();
    float d = 0.0f;
    if (!UnwrappedLapDistance(w, position_, d))
        return 0.0f;
    const int32_t sector = CurrentSector(slot_);
    if (sector == 2 && w->lapSection == 0)
        return d + RaceServices::AIDatabase::GetLapLength();
    if (sector == 0 && w->lapSection == 2)
        return d - RaceServices::AIDatabase::GetLapLength();
    return d;
}

float Vehicle::GetLapTimeProgress()
{
    const Waypoint* w = GetNearestWaypoint();
    if (!w || !w->previous || !w->next)
        return 0.0f;
    const Waypoint* p = w->previous;
    const Waypoint* n = w->next;

    // Times of the other lap are moved into the lap that the race status counts.
    const float lapTime = RaceServices::AIDatabase::GetReferenceLapTime();
    const int32_t sector = CurrentSector(slot_);
    auto timeOf = [&](const Waypoint* x) {
        if (sector == 0 && x->lapSection == 2)
            return x->cumulativeTime - lapTime;
        if (sector == 2 && x->lapSection == 0)
            return x->cumulativeTime + lapTime;
        return x->cumulativeTime;
    };
    const float tp = timeOf(p);
    const float tw = timeOf(w);
    const float tn = timeOf(n);

    Vec3 u = n->position - p->position;
    const float length = u.Length();
    if (length == 0.0f)
        return tw;
    u = u * (1.0f / length);
    const float h = Vec3::Dot(u, w->position - p->position);
    const float l = Vec3::Dot(u, position_ - p->position);
    if (l <= 0.0f)
        return tp;
    if (l < h)
        return tp + (tw - tp) * l / h;
    if (l < length)
        return tw + (tn - tw) * (l - h) / (length - h);
    return tn;
}

float Vehicle::GetLineCrossingTime(const TimingLine& line) const
{
    const float planeOffset = Vec3::Dot(line.point, line.normal);
    auto secondsSinceCrossing = [&](const Vec3& bodyPoint) {
        const Vec3 world = orientation_.TransformPoint(position_, bodyPoint);
        const Vec3 velocity = orientation_.Transform(PointVelocity(bodyPoint));
        const float closing = Vec3::Dot(velocity, line.normal);
        if (closing == 0.0f)
            return 0.0f;
        return (Vec3::Dot(world, line.normal) - planeOffset) / closing;
    };
    // A point index from outside the car's points tests the reference point alone.
    const bool pointKnown = line.bodyPoint >= 0 && line.bodyPoint < kBodyPoints;
    const float b = secondsSinceCrossing(GetReferenceOffset());
    const float a = pointKnown ? secondsSinceCrossing(bodyPoints_[line.bodyPoint]) : b;
    const float m = a > b ? a : b;
    if (m < 0.0f)
        return stateTime_;
    return stateTime_ - (m < kCrossingLookBack ? m : kCrossingLookBack);
}

void Vehicle::SettleOnGround()
{
    float lowest = 0.0f;
    for (SimpleWheel& wheel : wheels_) {
        wheel.worldPosition = orientation_.TransformPoint(position_, wheel.localPosition);
        const float penetration = wheel.GetPenetration();
        if (penetration < lowest)
            lowest = penetration;
    }
    // The highest wheel touches the ground, and the car stands a little into it.
    MoveTo(Vec3(position_.x, position_.y + (lowest - kSettleDepth), position_.z));
    if (controller_ == kControllerLocalPlayer)
        PlaceDetailedModel(position_, angles_);
}

void Vehicle::ResetToTrack()
{
    if (GetSpeedMph() >= kResetSpeedMph || pitAction_.IsInPitLane() || IsAtGarageSpot())
        return;
    const Waypoint* w = GetNearestWaypoint();
    if (!w)
        return;
    StopMotion();

    // One metre inside the edge of the wider side.
    const float offset =
        w->rightWidth < w->leftWidth ? kResetEdgeMargin - w->leftWidth : w->rightWidth - kResetEdgeMargin;
    Vec3 target = w->position + w->perpendicular * offset;
    HatQuery query;
    query.x = target.x;
    query.y = target.y;
    query.z = target.z;
    query.maxRise = kResetSearchHeight;
    if (HatTree::FindSurface(query))
        target.y = static_cast<float>(query.height);
    target.y += kResetLift;

    PlaceAt(target, Vec3(0.0f, std::atan2(-w->unitDirection.x, -w->unitDirection.z), 0.0f));
}

void Vehicle::SweepToGarage()
{
    if (!slot_)
        return;
    Vec3 garage;
    Vec3 garageAngles;
    RaceServices::Steward::GetSlotGarageSpot(*slot_, garage, garageAngles);
    Vec3 reference;
    Vec3 angles;
    GetPlacement(reference, angles);
    if ((reference - garage).LengthSquared() < kSweepDoneRadiusSquared)
        return;

    // Every walk is bounded, so that a damaged path (a loop that misses, an open end)
    // cannot hang it.
    const int limit = 2 * RaceServices::AIDatabase::GetWaypointCount();
    Waypoint* r = RaceServices::AIDatabase::TrackNearestWaypoint(position_, nullptr);
    nearestWaypoint_ = r;
    waypointSearchPosition_ = position_;
    if (!r)
        return;
    const int32_t sector = CurrentSector(slot_);
    for (int steps = 0; r->lapSection != sector; ++steps) {
        if (steps >= limit || !r->previous)
            return;
        r = r->previous;
    }

    Vec3 garageBody;
    GetPositionForReference(garage, garageAngles, garageBody);
    Waypoint* g = RaceServices::AIDatabase::TrackNearestWaypoint(garageBody, nullptr);
    if (!g || !g->next)
        return;
    for (int steps = 0; Vec3::Dot(g->next->position - g->position, garageBody - g->position) < 0.0f; ++steps) {
        if (steps >= limit || !g->previous || !g->previous->next)
            return;
        g = g->previous;
    }

    if (pitAction_.IsInPitLane()) {
        const Waypoint* at = r;
        for (int steps = 0; at != g; ++steps) {
            if (steps >= limit || !at->next)
                return;
            at = at->next;
            if (at->pathId == 0)
                return;
        }
    }

    angles_ = garageAngles;
    orientation_ = Matrix33FromEuler(garageAngles);
    // The car is stepped along the path so that the race status sees the timing lines
    // on the way to the garage.
    cubeInstance* root = graphics_.root;
    static constexpr int kSweptLines[] = {RaceServices::Steward::kTimingFinish, RaceServices::Steward::kTimingSector1, RaceServices::Steward::kTimingSector2,
                                          RaceServices::Steward::kTimingHillClimbFinish};
    bool toFinish = false;
    for (int steps = 0; r && steps <= limit; ++steps) {
        MoveTo(r->position);
        UpdateGraphicsPose();
        slot_->GetRaceStatus().lapValidity = 1;
        PrepareCollisionPoints();
        UpdateMarker();
        if (root && root->collision) {
            root->ClearCollisionPoint(kAllCollisionPoints);
            for (const int line : kSweptLines) {
                cubeInstance* polygon = RaceServices::Steward::GetTimingInstance(line);
                if (!polygon)
                    continue;
                polygon->SetGeometryFlag(true, 0);
                root->Collide(polygon, 1);
                polygon->SetGeometryFlag(false, 0);
            }
        }
        if (!toFinish && r == g)
            toFinish = true;
        if (toFinish) {
            if (r->lapSection == 0)
                break;
            r = r->next;
        } else {
            r = r->branch && r->branch->pathId == 1 ? r->branch : r->next;
        }
    }
    if (root && root->collision)
        root->ClearCollisionPoint(kAllCollisionPoints);
}

} // namespace tarn
