#include "App/Source/World/looseobj.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Replay/StateCodec.h"
#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/hattree.h"
#include "App/Source/World/race_services.h"
#include "App/Source/World/searchgrid.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle_local.h"
#include "App/Source/World/waypoint.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMath.h"
#include "Engine/cubeScene.h"
#include "Framework/Quaternion.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

constexpr float kNoOverride = -789.0f;
constexpr float kActiveSpan = 100.0f; // seconds an object stays simulated after a push
constexpr int kFirstRemotePairTicks = 10;
constexpr int kLastRemotePairTicks = 400;
constexpr int kContactKindSliding = 9;
constexpr int kContactKindScraping = 10;

// The body step: two midpoint sub-steps of 12.5 ms per 40 Hz tick.
constexpr float kBodyStep = 0.0125f;
constexpr double kGravity = -9.81;
// Drag grows with the square of the speed up to this square, so a flung object cannot
// turn its drag into an explosion.
constexpr double kDragSquareLimit = 16384.0;
constexpr double kContactForceLimit = 65536.0;
// Collision points sit this far outside the mesh, plus the sag of the object's weight
// on its contact springs.
constexpr double kPointClearance = 0.015;
// An object falling faster than this has left the world.
constexpr double kFallSpeed = -100.0;
// At rest: speed and spin squared, and the same of what the forces would add.
constexpr float kRestSpeedSquared = 0.04f;
constexpr float kRestSpinSquared = 0.0004f;
// The sweep pushes an object that went through a wall this far beyond its face.
constexpr float kSweepMargin = 0.01f;
// A simple-ground landing keeps this much of the horizontal speed.
constexpr float kGroundKeep = 0.95f;
// Far away and out of sight: where retired objects go.
constexpr float kOutOfWorld = 1e9f;
// The origin of a recentred sign leans on its box, which suits flat boards; cones and
// posts lean on their vertex mean, which suits their heavy bases.
constexpr float kSignBoxShare = 0.35f;
constexpr float kBoxShare = 0.7f;
// The sphere search around the box centre: 5 steps per axis of 2% of the box.
constexpr int kSphereSteps = 5;
constexpr float kSphereStep = 0.02f;

const LooseKindParams kKindParams[kLooseKinds] = {
    {2.5f, {0.25f, 0.2f, 0.25f}, 1425.6f, 72.0f, 0.8f}, // cone
    {4.0f, {0.5f, 1.0f, 0.5f}, 400.0f, 40.0f, 0.8f},    // post
    {5.0f, {0.0f, 0.0f, 0.0f}, 1024.0f, 44.8f, 0.7f},   // sign: inertia from its box
    {15.0f, {0.7f, 0.5f, 0.5f}, 5625.0f, 45.0f, 1.0f},  // wheel
    {10.0f, {1.0f, 0.5f, 1.5f}, 3600.0f, 60.0f, 0.6f},  // wing
    {10.0f, {1.0f, 0.5f, 1.5f}, 3600.0f, 60.0f, 0.6f},  // part
    {2.5f, {0.25f, 0.2f, 0.25f}, 1425.6f, 72.0f, 0.8f}, // shard
};
constexpr double kSignDrag = 0.005;
// How many of a kind each driver slot owns, ahead of the scene's own.
constexpr int kPerCar[kLooseKinds] = {0, 0, 0, LooseObjectManager::kWheelsPerCar, LooseObjectManager::kWingsPerCar,
                                      LooseObjectManager::kPartsPerCar, 0};

struct KindSet {
    std::vector<CollisionEntry> entries;
    std::vector<std::unique_ptr<LooseObject>> objects;
};

struct ManagerState {
    bool built = false;
    std::vector<CollisionEntry*> active;
    CollisionEntry vehicles[LooseObjectManager::kVehicleEntries];
    std::vector<CollisionEntry> triggers;
    std::vector<CollisionEntry> scenery;
    KindSet kinds[kLooseKinds];
    int32_t remotePairInterval = 20;
    float lastFullSend = 0.0f;
};

ManagerState gManager;

std::unique_ptr<LooseObject> MakeObject(int kind)
{
    switch (kind) {
    case kKindCone: return std::make_unique<LooseCone>();
    case kKindPost: return std::make_unique<LoosePost>();
    case kKindSign: return std::make_unique<LooseSign>();
    case kKindWheel: return std::make_unique<LooseWheel>();
    case kKindWing: return std::make_unique<LooseWing>();
    case kKindPart: return std::make_unique<LoosePart>();
    default: return std::make_unique<LooseShard>();
    }
}

bool StartsWith(const char* name, const char* prefix) { return std::strncmp(name, prefix, std::strlen(prefix)) == 0; }

bool IsTriggerName(const char* name) { return StartsWith(name, "DSPOLY") || StartsWith(name, "DSINDICATOR"); }

// The loose kind a moveable instance's name gives, or -1.
int LooseKindOfName(const char* name)
{
    if (StartsWith(name, "DSCONE") || StartsWith(name, "CONE"))
        return kKindCone;
    if (StartsWith(name, "POST"))
        return kKindPost;
    if (StartsWith(name, "SIGN") || StartsWith(name, "IGA"))
        return kKindSign;
    if (StartsWith(name, "WHEEL"))
        return kKindWheel;
    if (StartsWith(name, "WING"))
        return kKindWing;
    if (StartsWith(name, "PART"))
        return kKindPart;
    if (std::strncmp(name, "SHARD", 4) == 0) // only four letters count
        return kKindShard;
    return -1;
}

// Before the object is placed: its collision points stand out by the sag of its mass.
void ApplyKindParams(LooseObject& object, int kind, const cubeInstance* instance)
{
    const LooseKindParams& p = kKindParams[kind];
    Vec3d inertia(p.inertia[0], p.inertia[1], p.inertia[2]);
    if (kind == kKindSign && instance) {
        float min[3], max[3];
        GetInstanceBounds(instance, min, max);
        const double dx = min[0] <= max[0] ? max[0] - min[0] : 0.0;
        const double dy = min[1] <= max[1] ? max[1] - min[1] : 0.0;
        const double dz = min[2] <= max[2] ? max[2] - min[2] : 0.0;
        const double k = p.mass / 12.0;
        inertia = Vec3d(k * (dy * dy + dz * dz), k * (dx * dx + dz * dz), k * (dx * dx + dy * dy));
    }
    object.SetMassInertia(p.mass, inertia);
    object.SetContactParams(p.stiffness, p.damping, p.friction);
    if (kind == kKindSign) {
        object.linearDrag = kSignDrag;
        object.angularDrag = kSignDrag;
    }
}

void AddActive(CollisionEntry* entry)
{
    entry->activeIndex = static_cast<int32_t>(gManager.active.size());
    gManager.active.push_back(entry);
}

// The last entry takes the place.
void RemoveActive(CollisionEntry* entry)
{
    const int32_t at = entry->activeIndex;
    if (at < 0 || at >= static_cast<int32_t>(gManager.active.size()) || gManager.active[at] != entry)
        return;
    CollisionEntry* last = gManager.active.back();
    gManager.active[at] = last;
    last->activeIndex = at;
    gManager.active.pop_back();
    entry->activeIndex = CollisionEntry::kNotActive;
}

// Takes the entry out of the grid and the active list.
void Withdraw(CollisionEntry* entry)
{
    if (entry->activeIndex != CollisionEntry::kNotActive) {
        RemoveActive(entry);
        SearchGrid::RemoveMoving(entry);
    } else {
        SearchGrid::RemoveResting(entry);
    }
}

void InitVehicleEntry(int slot)
{
    CollisionEntry& entry = gManager.vehicles[slot];
    entry.kind = kKindVehicle;
    entry.index = static_cast<int16_t>(slot);
    entry.object = &gDynMan.GetSlot(slot).GetVehicle();
}

cubeInstance* CarPartInstance(int kind, int slot, int part)
{
    VehGraphics& graphics = gDynMan.GetSlot(slot).GetVehicle().GetGraphics();
    // A piece that comes off leaves from where it is drawn on the car.
    graphics.PoseDrawnParts();
    switch (kind) {
    case kKindWheel: return graphics.wheels[part].tyre.instance;
    case kKindWing: return graphics.Wing(part).instance;
    case kKindPart: return graphics.bodyParts[part].instance;
    default: return nullptr;
    }
}

bool IsCarPartAttached(int kind, int slot, int part)
{
    const VehGraphics& graphics = gDynMan.GetSlot(slot).GetVehicle().GetGraphics();
    switch (kind) {
    case kKindWheel: return graphics.wheels[part].tyre.attached;
    case kKindWing: return graphics.Wing(part).attached;
    case kKindPart: return graphics.bodyParts[part].attached;
    default: return false;
    }
}

void CollideWithToggle(Vehicle* vehicle, cubeInstance* target, const Vec3& velocity)
{
    cubeInstance* car = vehicle->GetGraphics().root;
    if (!target)
        return;
    // The target's first geometry is found once for both flag changes: every car meets
    // each car near it this way, and most of them it does not reach.
    cubeGeometry* first = target->geometries.GetAt(0);
    if (first)
        first->flags |= kGeometryCollisionOn;
    // Most of the cars and signs a car's cells offer lie beyond its reach. When none is
    // within it, Collide finds no hit and leaves behind only the points' segments, which
    // every caller sets afresh before its next Collide, so they need not be prepared.
    if (!car || car->MayReach(target)) {
        vehicle->PrepareCollisionPoints(velocity);
        if (car)
            car->Collide(target, 1);
    }
    if (first)
        first->flags &= ~kGeometryCollisionOn;
}

// The centre of a box and half its diagonal.
void BoxCentre(const float min[3], const float max[3], float centre[3], float& radius)
{
    for (int i = 0; i < 3; ++i)
        centre[i] = (min[i] + max[i]) * 0.5f;
    const float s[3] = {max[0] - min[0], max[1] - min[1], max[2] - min[2]};
    radius = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]) * 0.5f;
}

// The centre of the instance's box in the world and half its diagonal; nothing changes
// for an instance without vertices.
void BoxSphere(cubeInstance* instance, float centre[3], float& radius)
{
    if (!instance)
        return;
    float min[3], max[3];
    GetInstanceBounds(instance, min, max);
    if (!(min[0] <= max[0] && min[1] <= max[1] && min[2] <= max[2]))
        return;
    float local[3];
    BoxCentre(min, max, local, radius);
    instance->UpdateTransform();
    cubeMath::TransformPoint(local, centre, &instance->world);
}


float ReadFloat(const uint8_t* at)
{
    float value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

void AddToFloat(uint8_t* at, float delta)
{
    const float value = ReadFloat(at) + delta;
    std::memcpy(at, &value, sizeof value);
}

bool IsFinite(const Matrix33d& m)
{
    for (const auto& row : m.m)
        for (double value : row)
            if (!std::isfinite(value))
                return false;
    return true;
}

// The geometry of the instance with the most vertices (the first of equals), or null.
const cubeGeometry* LargestGeometry(const cubeInstance* instance)
{
    const cubeGeometry* largest = nullptr;
    int most = 0;
    for (int g = 0; g < instance->geometries.GetCount(); ++g) {
        const cubeGeometry* geometry = instance->geometries.GetAt(g);
        const int count = geometry ? geometry->GetVertexCount() : 0;
        if (count > most) {
            most = count;
            largest = geometry;
        }
    }
    return largest;
}

std::vector<Vec3> VerticesOf(const cubeGeometry* geometry)
{
    std::vector<Vec3> vertices;
    if (!geometry)
        return vertices;
    const int count = geometry->GetVertexCount();
    vertices.resize(static_cast<size_t>(count));
    for (int v = 0; v < count; ++v)
        geometry->GetVertexPosition(v, &vertices[v].x, &vertices[v].y, &vertices[v].z);
    return vertices;
}

// The instance's box in its own coordinates; false without vertices.
bool InstanceBox(const cubeInstance* instance, float min[3], float max[3])
{
    GetInstanceBounds(instance, min, max);
    return min[0] <= max[0] && min[1] <= max[1] && min[2] <= max[2];
}

// One body pose for the engine: position and the Euler angles of the orientation.
void PoseInstance(cubeInstance* instance, const Vec3d& position, const Matrix33d& orientation)
{
    const Vec3d angles = orientation.GetEulerAngles();
    instance->SetPose(static_cast<float>(position.x), static_cast<float>(position.y), static_cast<float>(position.z),
                      static_cast<float>(angles.x), static_cast<float>(angles.y), static_cast<float>(angles.z));
}

// The drag of one vector: each component's square, the three limited together to a
// length of kDragSquareLimit, against the sign of the component.
Vec3d DragOf(const Vec3d& v, double coefficient)
{
    Vec3d q(v.x * v.x, v.y * v.y, v.z * v.z);
    const double length = q.Length();
    if (length > kDragSquareLimit)
        q = q * (kDragSquareLimit / length);
    const auto sign = [](double x) { return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0); };
    return Vec3d(sign(v.x) * coefficient * q.x, sign(v.y) * coefficient * q.y, sign(v.z) * coefficient * q.z);
}

void SetSegment(cubeInstance* instance, int index, const float a[3], const float b[3])
{
    const float entry[6] = {a[0], a[1], a[2], b[0], b[1], b[2]};
    instance->SetCollisionPoint(entry, index);
}

} // namespace

// ---- Loose objects ----

const LooseKindParams& GetLooseKindParams(int kind) { return kKindParams[std::clamp(kind, 0, kLooseKinds - 1)]; }

void LooseObject::BuildCollisionPoints()
{
    collisionPointCount = 0;
    boundingRadius = 0.0f;
    if (!instance)
        return;
    const std::vector<Vec3> vertices = VerticesOf(LargestGeometry(instance));
    const int n = std::min(kMaxCollisionPoints - 1, static_cast<int>(vertices.size()));

    // Farthest-point selection: the vertex farthest from the origin first, then each time
    // the vertex farthest from all chosen so far, so the few points span the whole mesh.
    std::vector<float> nearest(vertices.size(), std::numeric_limits<float>::max());
    Vec3 chosen[kMaxCollisionPoints];
    for (int c = 0; c < n; ++c) {
        size_t pick = 0;
        float best = -1.0f;
        for (size_t v = 0; v < vertices.size(); ++v) {
            const float d = c == 0 ? vertices[v].LengthSquared() : nearest[v];
            if (d > best) {
                best = d;
                pick = v;
            }
        }
        chosen[c] = vertices[pick];
        for (size_t v = 0; v < vertices.size(); ++v)
            nearest[v] = std::min(nearest[v], (vertices[v] - chosen[c]).LengthSquared());
    }

    // Out past the mesh by the sag of the weight on the contact springs, so a resting
    // object shows no sinking.
    const double margin =
        (contactStiffness > 0.0 ? body.mass * std::sqrt(2.0) / contactStiffness : 0.0) + kPointClearance;
    for (int c = 0; c < n; ++c) {
        const float length = chosen[c].Length();
        if (length == 0.0f)
            continue;
        const float pushed = static_cast<float>(length + margin);
        chosen[c] = chosen[c] * (pushed / length);
        boundingRadius = std::max(boundingRadius, pushed);
    }

    // Point 0 is the centre (the sweep); the first chosen point goes last.
    cubeCollisionPointEntry list[kMaxCollisionPoints] = {};
    std::memset(collisionPoints, 0, sizeof collisionPoints);
    for (int c = 0; c < n; ++c) {
        const int at = c == 0 ? n : c;
        collisionPoints[at][0] = chosen[c].x;
        collisionPoints[at][1] = chosen[c].y;
        collisionPoints[at][2] = chosen[c].z;
    }
    collisionPointCount = n + 1;
    for (int i = 0; i < collisionPointCount; ++i)
        std::copy(collisionPoints[i], collisionPoints[i] + 3, list[i].b);
    instance->CreateCollisionPoints(list, collisionPointCount);
}

// Cones, posts and signs are cleared when they rest on the racing surface or close to
// its edge, where they would be in the way; elsewhere they stay as scenery.
bool LooseObject::ShouldClearAtRest() const
{
    if (RaceServices::AIDatabase::GetWaypointCount() <= 0)
        return false;
    const Vec3 position = GetBodyPosition();
    const Waypoint* waypoint = RaceServices::AIDatabase::TrackNearestWaypoint(position, nullptr);
    if (!waypoint)
        return false;
    return boundingRadius + 1.0f > waypoint->GetBeyondEdge(position);
}

void LooseObject::UpdateCollisionPoints() {}

void LooseWheel::BuildCollisionPoints()
{
    collisionPointCount = 0;
    boundingRadius = 0.0f;
    halfWidth = 0.0;
    tyreRadius = 0.0;
    if (!instance)
        return;
    float min[3], max[3];
    float extent[3] = {0.0f, 0.0f, 0.0f};
    if (InstanceBox(instance, min, max))
        for (int i = 0; i < 3; ++i)
            extent[i] = max[i] - min[i];
    const double sag = contactStiffness > 0.0 ? body.mass / contactStiffness : 0.0;
    halfWidth = extent[0] / 2.0 + sag;
    tyreRadius = std::max(extent[1], extent[2]) / 2.0 + sag;
    boundingRadius = static_cast<float>(std::sqrt(halfWidth * halfWidth + tyreRadius * tyreRadius));
    // The tread points are aimed at the ground before every contact pass.
    std::memset(collisionPoints, 0, sizeof collisionPoints);
    collisionPointCount = kMaxCollisionPoints;
    const cubeCollisionPointEntry list[kMaxCollisionPoints] = {};
    instance->CreateCollisionPoints(list, collisionPointCount);
}

// Eight points on the two tyre edges, the first of each edge straight down, so the
// wheel rolls on its tread and falls over onto its side.
void LooseWheel::UpdateCollisionPoints()
{
    if (!instance || !instance->collision || collisionPointCount < kMaxCollisionPoints)
        return;
    const Matrix33d& r = body.orientation;
    const double dx = -r.m[1][0], dy = -r.m[1][1], dz = -r.m[1][2];
    const double e = dx >= 0.0 ? halfWidth : -halfWidth;
    const double across = std::sqrt(dy * dy + dz * dz);
    double a = tyreRadius, b = 0.0;
    if (across > 0.0) {
        a = dy / across * tyreRadius;
        b = dz / across * tyreRadius;
    }
    const double points[8][3] = {{e, a, b},  {e, b, -a},  {e, -a, -b},  {e, -b, a},
                                 {e, 0, 0},  {-e, a, b}, {-e, b, -a}, {-e, -b, a}};
    const float centre[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 8; ++i) {
        float* point = collisionPoints[i + 1];
        for (int k = 0; k < 3; ++k)
            point[k] = static_cast<float>(points[i][k]);
        SetSegment(instance, i + 1, centre, point);
    }
}

void LooseObject::SetMassInertia(double mass, const Vec3d& inertia)
{
    body.mass = mass;
    body.inverseMass = mass > 0.0 ? 1.0 / mass : 0.0;
    body.SetInertia(inertia);
}

void LooseObject::SetContactParams(double stiffness, double damping, double friction)
{
    contactStiffness = stiffness;
    contactDamping = damping;
    contactFriction = friction;
}

Vec3 LooseObject::ResetToInitialPose()
{
    const float* p = initialPose;
    const float* a = initialPose + 3;
    if (instance) {
        instance->SetPose(p[0], p[1], p[2], a[0], a[1], a[2]);
        if (outOfSight_)
            instance->SetVisibility(1, 1, 0);
        if (instance->collision)
            instance->ClearCollisionPoint(kAllCollisionPoints);
    }
    body.position = Vec3d(p[0], p[1], p[2]);
    body.SetOrientation(Vec3d(a[0], a[1], a[2]));
    body.velocity = Vec3d();
    body.angularMomentum = Vec3d();
    body.SetAngularVelocity(Vec3d());
    for (int i = 0; i < 3; ++i)
        savedPosition[i] = p[i];
    outOfSight_ = false;
    return Vec3(p[0], p[1], p[2]);
}

void LooseObject::ApplyImpulse(float impulse, const Vec3& contactPoint, const Vec3& direction, float time)
{
    lastStepTime = time;
    activeUntil = time + kActiveSpan;
    const Vec3d j = ToVec3d(direction) * static_cast<double>(impulse);
    const Vec3d arm = body.position - ToVec3d(contactPoint);
    if (!IsFinite(j) || !IsFinite(arm) || !(body.mass > 0.0))
        return; // a push that would fill the body with NaN
    body.ApplyImpulse(j, arm);
}

Vec3 LooseObject::MoveBy(float depth, const Vec3& normal)
{
    const Vec3d moved = body.position + ToVec3d(normal) * static_cast<double>(depth);
    if (IsFinite(moved)) {
        body.position = moved;
        if (instance)
            instance->SetPosition(static_cast<float>(moved.x), static_cast<float>(moved.y),
                                  static_cast<float>(moved.z));
    }
    return GetBodyPosition();
}

bool LooseObject::Step(float time, bool simpleGround, Vec3& position)
{
    lastStepTime = time;
    const float until = std::min(activeUntil, expiryTime);
    bool active = true;
    if (time <= until) {
        if (!instance) {
            position = GetBodyPosition();
            return false;
        }
        const Vec3d before = body.position;
        const Matrix33d turnedBefore = body.orientation;
        const bool finite = StepBody(kBodyStep, simpleGround) && StepBody(kBodyStep, simpleGround);
        if (!finite) {
            // Stopped as a fallen object is, where it last was whole, so no NaN reaches
            // the grid, the engine or the messages.
            TRACE(1, "LooseObject: %s stopped, its motion is no longer finite", instance->GetName());
            if (IsFinite(before) && IsFinite(turnedBefore)) {
                body.position = before;
                body.orientation = turnedBefore;
            } else {
                body.position = Vec3d(initialPose[0], initialPose[1], initialPose[2]);
                body.SetOrientation(Vec3d(initialPose[3], initialPose[4], initialPose[5]));
            }
            body.UpdateWorldInverseInertia();
            for (int i = 0; i < 3; ++i)
                savedPosition[i] = static_cast<float>(body.position[i]);
            body.force = Vec3d();
            body.torque = Vec3d();
            Stop(time);
        } else if (body.velocity.y < kFallSpeed) {
            Stop(time);
        } else {
            Vec3d spinFromTorque;
            body.ApplyWorldInverseInertia(body.torque, spinFromTorque);
            if (body.velocity.LengthSquared() < kRestSpeedSquared &&
                body.angularVelocity.LengthSquared() < kRestSpinSquared &&
                body.force.LengthSquared() * body.inverseMass < kRestSpeedSquared &&
                spinFromTorque.LengthSquared() < kRestSpinSquared)
                Stop(time);
        }
        PoseInstance(instance, body.position, body.orientation);
    } else if (time <= std::min(activeUntil + SpecialFX::looseSettleTime, expiryTime)) {
        Stop(activeUntil);
    } else {
        if (ShouldClearAtRest()) {
            if (instance) {
                instance->SetPosition(kOutOfWorld, kOutOfWorld, kOutOfWorld);
                instance->SetVisibility(0, 0, 0);
                outOfSight_ = true;
            }
            body.position = Vec3d(kOutOfWorld, kOutOfWorld, kOutOfWorld);
            for (float& p : savedPosition)
                p = kOutOfWorld;
        }
        Stop(activeUntil);
        active = false;
    }
    position = GetBodyPosition();
    return active;
}

void LooseObject::Stop(float time)
{
    body.velocity = Vec3d();
    body.angularMomentum = Vec3d();
    body.SetAngularVelocity(Vec3d());
    activeUntil = time;
}

bool LooseObject::StepBody(float dt, bool simpleGround)
{
    const bool collides = !simpleGround && instance && instance->collision;
    struct Push {
        double size;
        Vec3d direction;
        Vec3d arm;
    };
    for (int pass = 0; pass < 2; ++pass) {
        if (!IsFinite(body.position) || !IsFinite(body.velocity) || !IsFinite(body.angularVelocity) ||
            !IsFinite(body.orientation))
            return false;
        body.force = Vec3d(0.0, body.mass * kGravity, 0.0);
        body.torque = Vec3d();
        body.force -= DragOf(body.velocity, linearDrag);
        body.torque -= DragOf(body.angularVelocity, angularDrag);

        // Point 0 sweeps from where the object was at the last sweep to where it is, so a
        // fast object cannot pass through a wall between two steps. Only the engine's
        // collision reads the segment and the pose; on the simple ground Step poses the
        // instance once the step is done.
        float reach = boundingRadius;
        if (instance && instance->collision && collisionPointCount > 0) {
            const float centre[3] = {0.0f, 0.0f, 0.0f};
            if (pass == 0) {
                if (collides)
                    SetSegment(instance, 0, centre, centre);
            } else {
                const Vec3d back = body.orientation.MultiplyTransposed(
                    Vec3d(savedPosition[0], savedPosition[1], savedPosition[2]) - body.position);
                for (int i = 0; i < 3; ++i)
                    savedPosition[i] = static_cast<float>(body.position[i]);
                if (collides) {
                    const float from[3] = {static_cast<float>(back.x), static_cast<float>(back.y),
                                           static_cast<float>(back.z)};
                    SetSegment(instance, 0, from, centre);
                    reach = std::max(reach, static_cast<float>(back.Length()));
                }
            }
        }
        UpdateCollisionPoints();
        if (collides) {
            PoseInstance(instance, body.position, body.orientation);
            const float centre[3] = {static_cast<float>(body.position.x), static_cast<float>(body.position.y),
                                     static_cast<float>(body.position.z)};
            SearchGrid::QueryStatic(instance, centre, reach);
        }

        Push pushes[kMaxCollisionPoints];
        int count = 0;
        double strongest = 0.0, total = 0.0;
        for (int i = 1; collides && i < collisionPointCount; ++i) {
            cubeCollisionHit hit;
            if (!instance->GetCollisionHit(i, &hit))
                continue;
            instance->ClearCollisionPoint(i);
            const Vec3d h(hit.point[0], hit.point[1], hit.point[2]);
            const Vec3d n(hit.normal[0], hit.normal[1], hit.normal[2]);
            const Vec3d w =
                body.position +
                body.orientation.Transform(Vec3d(collisionPoints[i][0], collisionPoints[i][1], collisionPoints[i][2]));
            const Vec3d arm = (w + h) * 0.5 - body.position;
            const double depth = (h - w).Dot(n);
            const Vec3d vc = body.velocity + body.angularVelocity.Cross(arm);
            const double vn = vc.Dot(n);
            double normalForce = 0.0;
            if (depth >= 0.0) {
                normalForce = contactStiffness * depth - contactDamping * vn;
                if (normalForce < 0.0)
                    normalForce *= 0.5; // a pull holds less than a push
            }
            normalForce = std::clamp(normalForce, -kContactForceLimit, kContactForceLimit);
            // Below 1 m/s of sliding the friction fades with the speed.
            Vec3d slide = vc - n * vn;
            const double slideSpeed = slide.Length();
            if (slideSpeed > 1.0)
                slide = slide / slideSpeed;
            const Vec3d f = n * normalForce - slide * (contactFriction * normalForce);
            const double size = f.Length();
            if (!(size > 0.0))
                continue;
            pushes[count++] = {size, f / size, arm};
            strongest = std::max(strongest, size);
            total += size;
        }
        // Several contacts together push no harder than the strongest alone, so an object
        // on many points does not bounce higher than one on a single point.
        const double share = count > 1 ? strongest / total : 1.0;
        for (int c = 0; c < count; ++c)
            body.AddForceAtOffset(pushes[c].arm, pushes[c].direction * (pushes[c].size * share));

        if (pass == 0)
            body.BeginStep(dt / 2.0);
        else
            body.FinishStep(dt);
    }
    if (!IsFinite(body.position) || !IsFinite(body.velocity) || !IsFinite(body.angularVelocity))
        return false;

    if (simpleGround)
        SettleOnGround();

    if (collides && collisionPointCount > 0) {
        cubeCollisionHit hit;
        if (instance->GetCollisionHit(0, &hit)) {
            instance->ClearCollisionPoint(0);
            const Vec3 n(hit.normal[0], hit.normal[1], hit.normal[2]);
            const Vec3 h(hit.point[0], hit.point[1], hit.point[2]);
            const float depth = Vec3::Dot(h - GetBodyPosition(), n) + kSweepMargin;
            const Vec3 moved = MoveBy(depth, n);
            savedPosition[0] = moved.x;
            savedPosition[1] = moved.y;
            savedPosition[2] = moved.z;
            const Vec3d nd = ToVec3d(n);
            body.velocity -= nd * body.velocity.Dot(nd);
        }
    }
    return true;
}

// Debris that only needs to look right lies on the height-above-track surface: a point
// below it lifts the object, which then slides on with its spin taken away.
void LooseObject::SettleOnGround()
{
    HatQuery query;
    query.x = body.position.x;
    query.y = body.position.y + 2.0;
    query.z = body.position.z;
    query.maxRise = 0.0;
    const HatTriangle* triangle = HatTree::FindSurface(query);
    if (!triangle)
        return;
    for (int i = 1; i < collisionPointCount; ++i) {
        const Vec3d w =
            body.position +
            body.orientation.Transform(Vec3d(collisionPoints[i][0], collisionPoints[i][1], collisionPoints[i][2]));
        const double ground = triangle->a * w.x * w.x + triangle->b * w.z * w.z + triangle->c * w.x * w.z +
                              triangle->d * w.x + triangle->e * w.z + triangle->f;
        if (!(ground > w.y))
            continue;
        body.position.y += ground - w.y;
        body.velocity.y = 0.0;
        body.velocity.x *= kGroundKeep;
        body.velocity.z *= kGroundKeep;
        body.force = Vec3d();
        body.torque = Vec3d();
        body.angularMomentum = Vec3d();
        body.angularVelocity = Vec3d();
    }
}

void LooseObject::Extrapolate(float time)
{
    if (!instance)
        return;
    const double dt = static_cast<double>(time) - lastStepTime;
    const Vec3d position = body.position + body.velocity * dt;
    Matrix33d orientation = body.orientation;
    orientation.RotateWorld(body.angularVelocity * dt);
    if (!IsFinite(position) || !IsFinite(orientation))
        return;
    PoseInstance(instance, position, orientation);
}

void LooseObject::TakeInstance(cubeInstance* taken)
{
    instance = taken;
    if (!taken)
        return;
    taken->GetPose(initialPose, initialPose + 3);
}

void LooseObject::SetState(const LoosePartState& state)
{
    lastStepTime = state.time;
    activeUntil = state.time + kActiveSpan;
    body.position = Vec3d(state.position[0], state.position[1], state.position[2]);
    body.SetOrientation(Vec3d(state.angles[0], state.angles[1], state.angles[2]));
    body.velocity = Vec3d(state.velocity[0], state.velocity[1], state.velocity[2]);
    body.SetAngularVelocity(Vec3d(state.angularVelocity[0], state.angularVelocity[1], state.angularVelocity[2]));
    if (instance)
        instance->SetPose(state.position[0], state.position[1], state.position[2], state.angles[0], state.angles[1],
                          state.angles[2]);
}

Vec3 LooseObject::GetBodyPosition() const { return ToVec3(body.position); }

void RecentreInstance(cubeInstance* instance, int kind)
{
    if (!instance)
        return;
    float min[3], max[3];
    if (!InstanceBox(instance, min, max))
        return;
    const std::vector<Vec3> vertices = VerticesOf(instance->geometries.GetAt(0));
    if (vertices.empty())
        return;
    Vec3 mean;
    for (const Vec3& v : vertices)
        mean = mean + v;
    mean = mean * (1.0f / static_cast<float>(vertices.size()));
    const float f = kind == kKindSign ? kSignBoxShare : kBoxShare;
    const float origin[3] = {f * (min[0] + max[0]) * 0.5f + (1.0f - f) * mean.x,
                             f * (min[1] + max[1]) * 0.5f + (1.0f - f) * mean.y,
                             f * (min[2] + max[2]) * 0.5f + (1.0f - f) * mean.z};
    // The instance moves to the new origin in its parent's space and the mesh moves back
    // by the same amount, so it stays where it was drawn.
    instance->UpdateTransform();
    float moved[3];
    cubeMath::TransformPoint(origin, moved, &instance->local);
    instance->SetPosition(moved[0], moved[1], moved[2]);
    const float back[3] = {-origin[0], -origin[1], -origin[2]};
    ShiftInstanceGeometry(instance, back);
}

void ShiftInstanceGeometry(cubeInstance* instance, const float offset[3])
{
    if (!instance)
        return;
    for (int g = 0; g < instance->geometries.GetCount(); ++g) {
        cubeGeometry* geometry = instance->geometries.GetAt(g);
        if (!geometry)
            continue;
        for (int k = 0; k < geometry->groupCount; ++k) {
            cubeVertexGroup& group = geometry->groups[k];
            for (int v = 0; v < group.vertexCount; ++v) {
                for (int i = 0; i < 3; ++i) {
                    if (group.vertices)
                        AddToFloat(group.OwnVertices() + static_cast<size_t>(v) * group.VertexSize() + 4 * i,
                                   offset[i]);
                    if (group.baseStream)
                        AddToFloat(group.baseStream.get() + static_cast<size_t>(v) * kBaseStreamSize + 4 * i,
                                   offset[i]);
                }
            }
            // The same piece of every car of a model moves alike: one moved array serves them.
            group.ShareVertices();
        }
        // Each plane (n . x + d = 0) keeps its normal; d moves with the vertices. The planes
        // read from the file may be other cars' too: the moved ones are a new array, shared
        // in turn with the cars moved alike.
        if (geometry->planes && geometry->planeCount > 0) {
            const size_t count = static_cast<size_t>(geometry->planeCount);
            std::shared_ptr<cubePlane[]> moved(new cubePlane[count]);
            std::copy_n(geometry->planes.get(), count, moved.get());
            for (size_t p = 0; p < count; ++p) {
                cubePlane& plane = moved[p];
                plane.distance -= plane.normal[0] * offset[0] + plane.normal[1] * offset[1] + plane.normal[2] * offset[2];
            }
            geometry->planes = ShareMeshArray(std::move(moved), count);
        }
        geometry->flags &= ~kGeometryDeviceCurrent;
        geometry->ComputeOrientedBox(true);
        geometry->ComputeTriangleBounds();
    }
    instance->MarkDirty();
}

void FitBoundingSphere(cubeInstance* instance, float centre[3], float& radius)
{
    centre[0] = centre[1] = centre[2] = 0.0f;
    radius = 0.0f;
    if (!instance)
        return;
    instance->UpdateTransform();
    float min[3], max[3];
    const bool boxed = InstanceBox(instance, min, max);
    const std::vector<Vec3> vertices = VerticesOf(instance->geometries.GetAt(0));
    if (!boxed || vertices.empty()) {
        // Nothing to fit: the box's own sphere, or a point where the instance stands.
        if (!boxed)
            instance->GetWorldPosition(&centre[0], &centre[1], &centre[2]);
        else
            BoxSphere(instance, centre, radius);
        return;
    }
    const float size[3] = {max[0] - min[0], max[1] - min[1], max[2] - min[2]};
    float best[3];
    float bestRadius = 0.0f;
    BoxCentre(min, max, best, bestRadius);
    // How far the farthest vertex lies from c. Once one vertex is as far as limit the
    // candidate cannot win, so the scan stops there with the distance so far. A float's
    // square is exact in double, so that distance, rounded, is still at least limit.
    const auto reach = [&vertices](const float c[3], float limit) {
        const double limitSquared = static_cast<double>(limit) * limit;
        float largest = 0.0f;
        for (const Vec3& v : vertices) {
            const float dx = v.x - c[0], dy = v.y - c[1], dz = v.z - c[2];
            largest = std::max(largest, dx * dx + dy * dy + dz * dz);
            if (largest >= limitSquared)
                break;
        }
        return std::sqrt(largest);
    };
    // Walks from the box centre towards a smaller sphere: each coordinate starts from the
    // best centre found when its loop step begins.
    const int half = kSphereSteps / 2;
    for (int i = 0; i < kSphereSteps; ++i) {
        const float x = best[0] + size[0] * kSphereStep * static_cast<float>(i - half);
        for (int j = 0; j < kSphereSteps; ++j) {
            const float y = best[1] + size[1] * kSphereStep * static_cast<float>(j - half);
            for (int k = 0; k < kSphereSteps; ++k) {
                const float candidate[3] = {x, y, best[2] + size[2] * kSphereStep * static_cast<float>(k - half)};
                const float r = reach(candidate, bestRadius);
                if (r < bestRadius) {
                    bestRadius = r;
                    std::copy(candidate, candidate + 3, best);
                }
            }
        }
    }
    cubeMath::TransformPoint(best, centre, &instance->world);
    radius = bestRadius;
}

// ---- Collision entries ----

cubeInstance* CollisionEntry::GetInstance() const
{
    if (IsLoose())
        return Loose()->instance;
    if (kind == kKindVehicle)
        return GetVehicle()->GetGraphics().root;
    if (kind == kKindTrigger || kind == kKindScenery)
        return static_cast<cubeInstance*>(object);
    return nullptr;
}

void CollisionEntry::Place(cubeInstance* instance, bool noGrid)
{
    if (!instance)
        return;
    instance->SetGeometryFlag(false, 0);
    if (kind == kKindCone || kind == kKindPost || kind == kKindSign)
        RecentreInstance(instance, kind);
    if (LooseObject* loose = Loose()) {
        loose->TakeInstance(instance);
        loose->BuildCollisionPoints();
        loose->ResetToInitialPose();
    }
    UpdateBounds();
    if (!noGrid)
        SearchGrid::InsertResting(this);
}

void CollisionEntry::UpdateBounds()
{
    if (kind == kKindVehicle) {
        const Vehicle* vehicle = GetVehicle();
        const Vec3& p = vehicle->GetPosition();
        position[0] = p.x;
        position[1] = p.y;
        position[2] = p.z;
        radius = vehicle->GetContactRadius();
        return;
    }
    cubeInstance* instance = GetInstance();
    if (!instance)
        return;
    if (IsLoose() || (kind == kKindTrigger && (instance->flags & kInstanceMoveable))) {
        float angles[3];
        instance->GetPose(position, angles);
        radius = std::sqrt(GetInstanceRadiusSquared(instance));
        return;
    }
    if (kind == kKindTrigger)
        BoxSphere(instance, position, radius); // a static trigger: its box's centre and half diagonal
}

void CollisionEntry::Activate()
{
    if (activeIndex != kNotActive)
        return;
    AddActive(this);
    if (gridSlot != kNotInGrid) {
        SearchGrid::RemoveResting(this);
        SearchGrid::InsertMoving(this);
    }
}

void CollisionEntry::Reset()
{
    LooseObject* loose = Loose();
    if (!loose)
        return;
    const Vec3 p = loose->ResetToInitialPose();
    Withdraw(this);
    position[0] = p.x;
    position[1] = p.y;
    position[2] = p.z;
    SearchGrid::InsertResting(this);
}

void CollisionEntry::ApplyContactImpulse(float impulse, const Vec3& contactPoint, const Vec3& direction, float time)
{
    if (Vehicle* vehicle = GetVehicle()) {
        vehicle->ApplyImpact(impulse, contactPoint, direction, time);
        return;
    }
    if (LooseObject* loose = Loose()) {
        Activate();
        loose->ApplyImpulse(impulse, contactPoint, direction, time);
    }
}

void CollisionEntry::Displace(const Vec3& normal, float depth)
{
    if (LooseObject* loose = Loose()) {
        const Vec3 p = loose->MoveBy(depth, normal);
        position[0] = p.x;
        position[1] = p.y;
        position[2] = p.z;
        if (sendState == kWritten)
            sendState = kChanged;
        return;
    }
    if (Vehicle* vehicle = GetVehicle()) {
        vehicle->Displace(normal, depth);
        const Vec3& p = vehicle->GetPosition();
        position[0] = p.x;
        position[1] = p.y;
        position[2] = p.z;
    }
}

void CollisionEntry::ContactWithVehicle(Vehicle* vehicle)
{
    if (!vehicle)
        return;
    switch (kind) {
    case kKindPost:
        Loose()->expiryTime = static_cast<float>(SessionClock::Now()) + SpecialFX::hitPostLifetime;
        [[fallthrough]];
    case kKindCone:
    case kKindWheel:
    case kKindWing:
    case kKindPart:
    case kKindShard:
        vehicle->ContactWithLooseObject(*this, Loose()->instance, &Loose()->body);
        return;
    case kKindSign:
        CollideWithToggle(vehicle, Loose()->instance, ToVec3(Loose()->body.velocity));
        return;
    case kKindVehicle: {
        Vehicle* other = GetVehicle();
        // Two computer cars meet only on every remotePairInterval-th tick: on the others a
        // pair ends here, before the slot's questions, which change nothing.
        if (vehicle->GetController() == kControllerComputer && other->GetController() == kControllerComputer &&
            gDynMan.GetTickIndex() % gManager.remotePairInterval != 0)
            return;
        Slot* otherSlot = other->GetSlot();
        if (other == vehicle || !otherSlot || !otherSlot->IsSolid() || !RaceServices::HillClimbStart::IsCarOnCourse(*otherSlot))
            return;
        cubeInstance* body = other->GetGraphics().root;
        if (!body)
            return;
        // The engine's point test passes over hidden instances, and the renderer hides the
        // cars beyond the visible-vehicle limit: a car is solid whether or not it is drawn,
        // so it is shown for the test alone and its drawing state is put back after.
        int visible = 1, rendered = 1;
        body->GetVisibility(&visible, &rendered);
        if (!visible)
            body->SetVisibility(1, rendered, 0);
        CollideWithToggle(vehicle, body, other->GetVelocity());
        if (!visible)
            body->SetVisibility(visible, rendered, 0);
        return;
    }
    case kKindTrigger:
        CollideWithToggle(vehicle, GetInstance(), Vec3());
        return;
    default: // scenery and unknown kinds
        return;
    }
}

bool CollisionEntry::Step(float time)
{
    if (Vehicle* vehicle = GetVehicle()) {
        const Slot* slot = vehicle->GetSlot();
        if (slot && (slot->GetControlFlags() & Slot::kPhysicsEnabled) != 0)
            vehicle->Step(time);
        vehicle->UpdateGraphicsPose();
        const Vec3& p = vehicle->GetPosition();
        position[0] = p.x;
        position[1] = p.y;
        position[2] = p.z;
        return true;
    }
    LooseObject* loose = Loose();
    if (!loose)
        return false;
    // Wings and parts may settle on the height-above-track surface instead of the scenery.
    const bool simpleGround = (kind == kKindWing || kind == kKindPart) &&
                              gPlayerFile[pf::SimpleDebrisCollisions].Get();
    Vec3 p;
    const bool stays = loose->Step(time, simpleGround, p);
    position[0] = p.x;
    position[1] = p.y;
    position[2] = p.z;
    if (!stays)
        SendState();
    return stays;
}

void CollisionEntry::SendState()
{
    LooseObject* loose = Loose();
    if (!loose || kind == kKindShard)
        return;
    const Slot* player = gDynMan.GetPlayerSlot();
    const int slot = player ? player->GetId() : NetMessage::kNoSlot;
    NetMessage& message = OutgoingMessages().Acquire();
    if (!message.Init(kFamilyVehicleState, kind + 1, LooseObjectManager::kPayloadSize, slot, loose->lastStepTime,
                      sendState)) {
        return;
    }
    sendState = kWritten;
    uint8_t* payload = message.Payload();
    StateCodec::PackLooseIndex(payload, index);
    const PModel::Body& body = loose->body;
    const float p[3] = {static_cast<float>(body.position.x), static_cast<float>(body.position.y),
                        static_cast<float>(body.position.z)};
    StateCodec::PackPosition(p, payload + StateCodec::kLoosePositionOffset);
    StateCodec::PackOrientation(Matrix33ToQuaternion(ToMatrix33(body.orientation)),
                                payload + StateCodec::kLooseOrientationOffset);
    StateCodec::PackLooseVelocity(payload, ToVec3(body.velocity));
    StateCodec::PackLooseSpin(payload, ToVec3(body.angularVelocity));
}

void CollisionEntry::SetState(const LoosePartState& state)
{
    LooseObject* loose = Loose();
    if (!loose)
        return;
    loose->SetState(state);
    const Vec3 p = loose->GetBodyPosition();
    position[0] = p.x;
    position[1] = p.y;
    position[2] = p.z;
}

// ---- The manager ----

int32_t LooseObjectManager::RemotePairIntervalFor(int32_t rate)
{
    if (rate <= 0)
        return kLastRemotePairTicks;
    const int32_t ticks = 10 * static_cast<int32_t>(std::lround(40.0 / rate));
    return std::clamp(ticks, kFirstRemotePairTicks, kLastRemotePairTicks);
}

void LooseObjectManager::Build()
{
    Release();
    for (int s = 0; s < kVehicleEntries; ++s)
        InitVehicleEntry(s);

    // Sort the scene's instances into the kinds.
    std::vector<cubeInstance*> sceneOf[kLooseKinds];
    std::vector<cubeInstance*> triggers;
    std::vector<cubeInstance*> scenery;
    const auto keep = [](std::vector<cubeInstance*>& list, cubeInstance* instance, const char* what) {
        if (static_cast<int>(list.size()) >= kMaxSceneObjects) {
            TRACE(1, "LooseObjectManager: %s %s left out, the scene has more than %d", what, instance->GetName(),
                  kMaxSceneObjects);
            return;
        }
        list.push_back(instance);
    };
    cubeInstance* timing[kTimingSingles];
    for (int i = 0; i < kTimingSingles; ++i)
        timing[i] = RaceServices::Steward::GetTimingInstance(i);

    cubeScene* scene = gVidMan.GetTrackScene();
    const int count = scene ? scene->GetInstanceCount() : 0;
    for (int n = 0; n < count; ++n) {
        cubeInstance* instance = scene->GetInstance(n);
        if (!instance)
            continue;
        const char* name = instance->GetName();
        if (instance->flags & kInstanceMoveable) {
            if (IsTriggerName(name)) {
                keep(triggers, instance, "trigger");
            } else {
                const int kind = LooseKindOfName(name);
                if (kind >= 0)
                    keep(sceneOf[kind], instance, "loose object");
            }
            instance->SetGeometryFlag(false, 0);
        } else if (IsTriggerName(name)) {
            keep(triggers, instance, "trigger");
        } else if (instance->IsActiveCollisionTarget(0) && std::find(timing, timing + kTimingSingles, instance) ==
                                                                timing + kTimingSingles) {
            scenery.push_back(instance);
        }
    }
    for (cubeInstance* instance : timing)
        if (instance)
            keep(triggers, instance, "timing instance");
    for (int g = 0; g < kTimingGroups; ++g)
        for (int i = 0; i < RaceServices::Steward::kTimingGroupSize; ++i)
            if (cubeInstance* instance = RaceServices::Steward::GetTimingGroupInstance(g, i))
                keep(triggers, instance, "timing instance");

    // Triggers never move: they rest in the grid for the session, where the cars' queries
    // reach them.
    gManager.triggers.resize(triggers.size());
    for (size_t i = 0; i < triggers.size(); ++i) {
        CollisionEntry& entry = gManager.triggers[i];
        entry.kind = kKindTrigger;
        entry.index = static_cast<int16_t>(i);
        entry.object = triggers[i];
        entry.Place(triggers[i], true);
        SearchGrid::InsertResting(&entry);
    }
    gManager.scenery.resize(scenery.size());
    for (size_t i = 0; i < scenery.size(); ++i) {
        CollisionEntry& entry = gManager.scenery[i];
        entry.kind = kKindScenery;
        entry.index = static_cast<int16_t>(i);
        entry.object = scenery[i];
        FitBoundingSphere(scenery[i], entry.position, entry.radius);
        SearchGrid::InsertStatic(&entry);
    }

    size_t total = kVehicleEntries + gManager.triggers.size() + gManager.scenery.size();
    for (int kind = 0; kind < kLooseKinds; ++kind) {
        KindSet& set = gManager.kinds[kind];
        const int cars = kPerCar[kind] * kVehicleEntries;
        const size_t n = static_cast<size_t>(cars) + sceneOf[kind].size();
        set.entries.resize(n);
        set.objects.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            set.objects.push_back(MakeObject(kind));
            CollisionEntry& entry = set.entries[i];
            entry.kind = kind;
            entry.index = static_cast<int16_t>(i);
            entry.object = set.objects[i].get();
            // The cars' parts get their instances when the cars' graphics attach them.
            cubeInstance* instance = i >= static_cast<size_t>(cars) ? sceneOf[kind][i - static_cast<size_t>(cars)]
                                                                    : nullptr;
            ApplyKindParams(*set.objects[i], kind, instance);
            if (instance)
                entry.Place(instance, false);
        }
        total += n;
    }
    gManager.active.reserve(total);
    gManager.remotePairInterval = RemotePairIntervalFor(gPlayerFile[pf::AIToAICollisionRate].Get());
    gManager.lastFullSend = 0.0f;
    gManager.built = true;
}

void LooseObjectManager::Release()
{
    gManager.active.clear();
    gManager.active.shrink_to_fit();
    for (CollisionEntry& entry : gManager.vehicles)
        entry = CollisionEntry{};
    gManager.triggers = {};
    gManager.scenery = {};
    for (KindSet& set : gManager.kinds)
        set = KindSet{};
    gManager.lastFullSend = 0.0f;
    gManager.built = false;
}

void LooseObjectManager::ResetAll()
{
    gManager.lastFullSend = 0.0f;
    for (int kind = 0; kind < kLooseKinds; ++kind) {
        KindSet& set = gManager.kinds[kind];
        const size_t cars = static_cast<size_t>(kPerCar[kind] * kVehicleEntries);
        for (size_t i = cars; i < set.entries.size(); ++i)
            set.entries[i].Reset();
    }
}

void LooseObjectManager::Restart(float time)
{
    ResetAll();
    Tick(time);
}

void LooseObjectManager::Tick(float time)
{
    size_t i = 0;
    while (i < gManager.active.size()) {
        CollisionEntry* entry = gManager.active[i];
        if (entry->Step(time)) {
            SearchGrid::MoveMoving(entry);
            ++i;
            continue;
        }
        // At rest: the last entry takes this place and is looked at next.
        RemoveActive(entry);
        SearchGrid::RemoveMoving(entry);
        SearchGrid::InsertResting(entry);
    }
}

void LooseObjectManager::FrameStep(double time)
{
    const float now = static_cast<float>(time);
    if (ReplayManager::IsPlaybackState()) {
        for (int s = 0; s < kVehicleEntries; ++s) {
            Slot& slot = gDynMan.GetSlot(s);
            if (!slot.IsActive())
                continue;
            slot.GetVehicle().UpdateVisuals(now);
            slot.GetVehicle().UpdateWheelGround();
        }
        return;
    }
    // Where nothing is shown the drawn poses, lamps, track marks and sounds are left
    // alone; the cars keep only the upkeep the race itself needs.
    if (gGame.ShowsNothing()) {
        for (CollisionEntry* entry : gManager.active)
            if (Vehicle* vehicle = entry->GetVehicle())
                vehicle->UpdateUnshown(now);
    } else {
        for (CollisionEntry* entry : gManager.active) {
            if (LooseObject* loose = entry->Loose()) {
                loose->Extrapolate(now);
            } else if (Vehicle* vehicle = entry->GetVehicle()) {
                vehicle->UpdateVisuals(now);
                vehicle->UpdateWheelGround();
            }
        }
    }
    const bool everything =
        ReplayManager::GetState() == ReplayManager::kStateRecord && now - gManager.lastFullSend > kFullSendInterval;
    if (everything)
        gManager.lastFullSend = now;
    for (CollisionEntry* entry : gManager.active)
        if (entry->IsLoose() && (everything || entry->sendState != CollisionEntry::kWritten))
            entry->SendState();
}

void LooseObjectManager::ActivateVehicle(int slot)
{
    if (slot < 0 || slot >= kVehicleEntries)
        return;
    InitVehicleEntry(slot);
    CollisionEntry& entry = gManager.vehicles[slot];
    entry.UpdateBounds();
    entry.Activate();
}

void LooseObjectManager::DeactivateVehicle(int slot)
{
    if (slot < 0 || slot >= kVehicleEntries)
        return;
    CollisionEntry& entry = gManager.vehicles[slot];
    RemoveActive(&entry);
    SearchGrid::RemoveMoving(&entry);
}

void LooseObjectManager::UpdateVehicleEntry(int slot)
{
    if (slot < 0 || slot >= kVehicleEntries)
        return;
    CollisionEntry& entry = gManager.vehicles[slot];
    if (entry.kind != kKindVehicle)
        InitVehicleEntry(slot);
    entry.UpdateBounds();
    if (entry.gridSlot != CollisionEntry::kNotInGrid) {
        SearchGrid::RemoveMoving(&entry);
        SearchGrid::InsertMoving(&entry);
    }
}

void LooseObjectManager::AttachVehicleParts(int slot, bool attach)
{
    if (slot < 0 || slot >= kVehicleEntries || !gManager.built)
        return;
    for (int kind = kKindWheel; kind <= kKindPart; ++kind) {
        KindSet& set = gManager.kinds[kind];
        for (int p = 0; p < kPerCar[kind]; ++p) {
            LooseObject& object = *set.objects[static_cast<size_t>(slot * kPerCar[kind] + p)];
            object.instance = attach ? CarPartInstance(kind, slot, p) : nullptr;
        }
    }
}

void LooseObjectManager::DetachPart(int kind, const DetachablePartPhysics& physics, int slot, int part,
                                    const LoosePartState& state)
{
    if (kind < kKindWheel || kind > kKindPart || slot < 0 || slot >= kVehicleEntries || part < 0 ||
        part >= kPerCar[kind] || !gManager.built)
        return;
    const size_t at = static_cast<size_t>(slot * kPerCar[kind] + part);
    CollisionEntry& entry = gManager.kinds[kind].entries[at];
    LooseObject& object = *gManager.kinds[kind].objects[at];
    object.expiryTime = state.time + SpecialFX::detachedPartLifetime;
    cubeInstance* instance = CarPartInstance(kind, slot, part);
    if (!instance)
        return; // nothing to move or show
    // The physics come from the car's damage file: a mass, inertia or stiffness of 0 or
    // less would give infinite reciprocals or no contact springs, and anything not finite
    // would fill the body with NaN. Refused values leave the kind's own in place.
    const LooseKindParams& own = kKindParams[kind];
    const auto positive = [](float v) { return std::isfinite(v) && v > 0.0f; };
    if (positive(physics.mass) && positive(physics.inertia[0]) && positive(physics.inertia[1]) &&
        positive(physics.inertia[2])) {
        object.SetMassInertia(physics.mass, Vec3d(physics.inertia[0], physics.inertia[1], physics.inertia[2]));
    } else {
        TRACE(1, "LooseObjectManager: part %d of car %d keeps its kind's mass and inertia", part, slot);
        object.SetMassInertia(own.mass, Vec3d(own.inertia[0], own.inertia[1], own.inertia[2]));
    }
    const float* contact = physics.collision;
    if (positive(contact[0]) && std::isfinite(contact[1]) && contact[1] >= 0.0f && std::isfinite(contact[2]) &&
        contact[2] >= 0.0f) {
        object.SetContactParams(contact[0], contact[1], contact[2]);
    } else {
        TRACE(1, "LooseObjectManager: part %d of car %d keeps its kind's contact stiffness, damping and friction", part,
              slot);
        object.SetContactParams(own.stiffness, own.damping, own.friction);
    }
    // Placed with these physics: the points stand out by the sag of this mass on these
    // springs.
    entry.Place(instance, true);
    entry.SetState(state);
    entry.Activate();
    entry.sendState = CollisionEntry::kJustDetached;
}

void LooseObjectManager::RemovePartEntry(cubeInstance* instance)
{
    if (!instance || ReplayManager::IsPlaybackState())
        return;
    for (int kind = kKindWheel; kind <= kKindPart; ++kind)
        for (CollisionEntry& entry : gManager.kinds[kind].entries)
            if (entry.Loose()->instance == instance) {
                Withdraw(&entry);
                return;
            }
}

CollisionEntry* LooseObjectManager::FindSignEntry(cubeInstance* instance)
{
    if (!instance)
        return nullptr;
    for (CollisionEntry& entry : gManager.kinds[kKindSign].entries)
        if (entry.Loose()->instance == instance)
            return &entry;
    return nullptr;
}

void LooseObjectManager::ApplyReceivedState(const NetMessage& message)
{
    // Records come from other nodes and replay files: only a loose-object state of the
    // right length is read.
    const int type = message.GetType();
    if (type < 1 || type > kLooseKinds - 1 || message.GetPayloadLength() != kPayloadSize) {
        TRACE(1, "LooseObjectManager: state of type %d, %d bytes dropped", type, message.GetPayloadLength());
        return;
    }
    const int kind = type - 1;
    const uint8_t* payload = message.Payload();
    const int index = StateCodec::UnpackLooseIndex(payload);
    KindSet& set = gManager.kinds[kind];
    if (index < 0 || index >= static_cast<int>(set.entries.size())) {
        TRACE(1, "LooseObjectManager: state of object %d of kind %d dropped", index, kind);
        return;
    }
    const int perCar = kPerCar[kind];
    if (index < perCar * kVehicleEntries && IsCarPartAttached(kind, index / perCar, index % perCar))
        return;
    cubeInstance* instance = set.objects[static_cast<size_t>(index)]->instance;
    if (!instance)
        return;
    float position[3];
    StateCodec::UnpackPosition(payload + StateCodec::kLoosePositionOffset, position);
    const Vec3 angles = QuaternionToEuler(StateCodec::UnpackOrientation(payload + StateCodec::kLooseOrientationOffset));
    instance->SetPose(position[0], position[1], position[2], angles.x, angles.y, angles.z);
}

void LooseObjectManager::ReplayUpdate()
{
    const float now = static_cast<float>(SessionClock::Now());
    for (int kind = 0; kind < kLooseKinds; ++kind) {
        KindSet& set = gManager.kinds[kind];
        const int perCar = kPerCar[kind];
        for (size_t i = 0; i < set.objects.size(); ++i) {
            const int index = static_cast<int>(i);
            if (index < perCar * kVehicleEntries) {
                const int slot = index / perCar;
                if (gDynMan.GetSlot(slot).IsActive() && IsCarPartAttached(kind, slot, index % perCar))
                    continue;
            }
            set.objects[i]->Extrapolate(now);
        }
    }
}

void LooseObjectManager::EmitVehicleContactEffect(Vehicle* vehicle, const Vec3& point, const Vec3& contact,
                                                  const Vec3& normal, float time, int contactKind)
{
    // Shards and their smoke live in the particle pools alone: no car, loose object or
    // result reads them, so a race that shows nothing emits none.
    if (!vehicle || gGame.ShowsNothing())
        return;
    const float* drawn = vehicle->GetGraphics().position;
    const Vec3 world = vehicle->GetOrientation().Transform(point * 0.9f) + Vec3(drawn[0], drawn[1], drawn[2]);
    const float* heard = vehicle->GetSounds().poseVelocity;
    Vec3 velocity(heard[0], heard[1], heard[2]);
    if (contactKind == kContactKindSliding || contactKind == kContactKindScraping)
        velocity = velocity - normal * Vec3::Dot(velocity, normal);
    const float strength = contact.Length() + 0.5f;
    SpecialFX::EmitShatter(world, velocity, time, strength, vehicle->GetGraphics().effectColour);
}

bool LooseObjectManager::IsBuilt() { return gManager.built; }
int LooseObjectManager::GetActiveCount() { return static_cast<int>(gManager.active.size()); }

CollisionEntry* LooseObjectManager::GetActiveEntry(int n)
{
    return n >= 0 && n < GetActiveCount() ? gManager.active[static_cast<size_t>(n)] : nullptr;
}

CollisionEntry* LooseObjectManager::GetVehicleEntry(int slot)
{
    return slot >= 0 && slot < kVehicleEntries ? &gManager.vehicles[slot] : nullptr;
}

int LooseObjectManager::GetKindCount(int kind)
{
    return kind >= 0 && kind < kLooseKinds ? static_cast<int>(gManager.kinds[kind].entries.size()) : 0;
}

CollisionEntry* LooseObjectManager::GetKindEntry(int kind, int n)
{
    if (n < 0 || n >= GetKindCount(kind))
        return nullptr;
    return &gManager.kinds[kind].entries[static_cast<size_t>(n)];
}

int LooseObjectManager::GetTriggerCount() { return static_cast<int>(gManager.triggers.size()); }

CollisionEntry* LooseObjectManager::GetTriggerEntry(int n)
{
    return n >= 0 && n < GetTriggerCount() ? &gManager.triggers[static_cast<size_t>(n)] : nullptr;
}

int LooseObjectManager::GetSceneryCount() { return static_cast<int>(gManager.scenery.size()); }

CollisionEntry* LooseObjectManager::GetSceneryEntry(int n)
{
    return n >= 0 && n < GetSceneryCount() ? &gManager.scenery[static_cast<size_t>(n)] : nullptr;
}

int32_t LooseObjectManager::GetRemotePairInterval() { return gManager.remotePairInterval; }
float LooseObjectManager::GetLastFullSend() { return gManager.lastFullSend; }

} // namespace tarn
