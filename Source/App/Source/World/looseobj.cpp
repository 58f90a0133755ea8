#include "App/Source/World/looseobj.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
#include "App/Source/World/race_services.h"
#include "App/Source/World/searchgrid.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle_local.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMath.h"
#include "Engine/cubeScene.h"
#include "Framework/LittleEndian.h"
#include "Framework/Quaternion.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

constexpr float kNoOverride = -789.0f;
constexpr float kActiveSpan = 100.0f; // seconds an object stays simulated after a push
constexpr int kFirstRemotePairTicks = 10;
constexpr int kLastRemotePairTicks = 400;
constexpr float kVelocityScale = 64.0f;
constexpr float kVelocityLimit = 511.98f;
constexpr float kSpinScale = 128.0f;
constexpr float kSpinLimit = 255.99f;
constexpr int16_t kFieldMax = 32767;
constexpr int kContactKindSliding = 9;
constexpr int kContactKindScraping = 10;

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

void ApplyKindParams(LooseObject& object, int kind)
{
    const LooseKindParams& p = kKindParams[kind];
    Vec3d inertia(p.inertia[0], p.inertia[1], p.inertia[2]);
    if (kind == kKindSign && object.instance) {
        float min[3], max[3];
        GetInstanceBounds(object.instance, min, max);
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
    switch (kind) {
    case kKindWheel: return graphics.wheelInstances[part];
    case kKindWing: return graphics.wingInstances[part];
    case kKindPart: return graphics.partInstances[part];
    default: return nullptr;
    }
}

bool IsCarPartAttached(int kind, int slot, int part)
{
    const VehGraphics& graphics = gDynMan.GetSlot(slot).GetVehicle().GetGraphics();
    switch (kind) {
    case kKindWheel: return graphics.wheelAttached[part];
    case kKindWing: return graphics.wingAttached[part];
    case kKindPart: return graphics.partAttached[part];
    default: return false;
    }
}

int16_t PackScaled(double value, float scale, float limit)
{
    const float v = static_cast<float>(value);
    if (v > limit)
        return kFieldMax;
    if (v < -limit)
        return -kFieldMax;
    return static_cast<int16_t>(std::nearbyint(v * scale));
}

void CollideWithToggle(Vehicle* vehicle, cubeInstance* target, const Vec3& velocity)
{
    cubeInstance* car = vehicle->GetGraphics().root;
    if (!target)
        return;
    target->SetGeometryFlag(true, 0);
    vehicle->PrepareCollisionPoints(velocity);
    if (car)
        car->Collide(target, 1);
    target->SetGeometryFlag(false, 0);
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
    const float local[3] = {(min[0] + max[0]) * 0.5f, (min[1] + max[1]) * 0.5f, (min[2] + max[2]) * 0.5f};
    instance->UpdateTransform();
    cubeMath::TransformPoint(local, centre, &instance->world);
    const float s[3] = {max[0] - min[0], max[1] - min[1], max[2] - min[2]};
    radius = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]) * 0.5f;
}

} // namespace

// ---- Loose objects ----

const LooseKindParams& GetLooseKindParams(int kind) { return kKindParams[std::clamp(kind, 0, kLooseKinds - 1)]; }

void LooseObject::BuildCollisionPoints() {}
bool LooseObject::ShouldClearAtRest() const { return false; }
void LooseObject::UpdateCollisionPoints() {}
void LooseWheel::BuildCollisionPoints() {}
void LooseWheel::UpdateCollisionPoints() {}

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
    return Vec3(p[0], p[1], p[2]);
}

// The motion of a loose object (the body step, its contacts, rest and retirement) comes
// with the world contacts; until then an object rests where it is.
void LooseObject::ApplyImpulse(float, const Vec3&, const Vec3&, float time)
{
    lastStepTime = time;
    activeUntil = time + kActiveSpan;
}

Vec3 LooseObject::MoveBy(float, const Vec3&) { return GetBodyPosition(); }

bool LooseObject::Step(float time, bool, Vec3& position)
{
    lastStepTime = time;
    position = GetBodyPosition();
    return false;
}

void LooseObject::StepBody(float, bool) {}

void LooseObject::Extrapolate(float) {}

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

Vec3 LooseObject::GetBodyPosition() const
{
    return Vec3(static_cast<float>(body.position.x), static_cast<float>(body.position.y),
                static_cast<float>(body.position.z));
}

void RecentreInstance(cubeInstance*, int) {}
void ShiftInstanceGeometry(cubeInstance*, const float*) {}

// The search for the smallest sphere comes with the world contacts; until then the box's
// own sphere, where that search starts, serves.
void FitBoundingSphere(cubeInstance* instance, float centre[3], float& radius)
{
    centre[0] = centre[1] = centre[2] = 0.0f;
    radius = 0.0f;
    BoxSphere(instance, centre, radius);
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
    case kKindSign: {
        const Vec3d& v = Loose()->body.velocity;
        CollideWithToggle(vehicle, Loose()->instance,
                          Vec3(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)));
        return;
    }
    case kKindVehicle: {
        Vehicle* other = GetVehicle();
        Slot* otherSlot = other->GetSlot();
        if (other == vehicle || !otherSlot || !otherSlot->IsSolid() || !RaceServices::HillClimbStart::IsOnCourse(*otherSlot))
            return;
        if (other->GetController() == kControllerComputer && vehicle->GetController() == kControllerComputer &&
            gDynMan.GetTickIndex() % gManager.remotePairInterval != 0)
            return;
        if (!other->GetGraphics().root)
            return;
        CollideWithToggle(vehicle, other->GetGraphics().root, other->GetVelocity());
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
    payload[0] = static_cast<uint8_t>(index);
    payload[1] = static_cast<uint8_t>(static_cast<uint16_t>(index) >> 8);
    const PModel::Body& body = loose->body;
    const float p[3] = {static_cast<float>(body.position.x), static_cast<float>(body.position.y),
                        static_cast<float>(body.position.z)};
    StateCodec::PackPosition(p, payload + 2);
    StateCodec::PackOrientation(Matrix33ToQuaternion(ToMatrix33(body.orientation)), payload + 10);
    const Vec3d* vectors[2] = {&body.velocity, &body.angularVelocity};
    const float scales[2] = {kVelocityScale, kSpinScale};
    const float limits[2] = {kVelocityLimit, kSpinLimit};
    uint8_t* at = payload + 14;
    for (int v = 0; v < 2; ++v)
        for (int i = 0; i < 3; ++i, at += 2) {
            const uint16_t field = static_cast<uint16_t>(PackScaled((*vectors[v])[i], scales[v], limits[v]));
            at[0] = static_cast<uint8_t>(field);
            at[1] = static_cast<uint8_t>(field >> 8);
        }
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
            if (i >= static_cast<size_t>(cars))
                entry.Place(sceneOf[kind][i - static_cast<size_t>(cars)], false);
            ApplyKindParams(*set.objects[i], kind); // after Place: a sign's inertia needs its box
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
            if (entry->gridSlot != CollisionEntry::kNotInGrid)
                SearchGrid::RemoveMoving(entry);
            SearchGrid::InsertMoving(entry);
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
    if (ReplayManager::GetMode() == ReplayManager::kModePlayback) {
        for (int s = 0; s < kVehicleEntries; ++s) {
            Slot& slot = gDynMan.GetSlot(s);
            if (!slot.IsActive())
                continue;
            slot.GetVehicle().UpdateVisuals(now);
            slot.GetVehicle().UpdateWheelGround();
        }
        return;
    }
    for (CollisionEntry* entry : gManager.active) {
        if (LooseObject* loose = entry->Loose()) {
            loose->Extrapolate(now);
        } else if (Vehicle* vehicle = entry->GetVehicle()) {
            vehicle->UpdateVisuals(now);
            vehicle->UpdateWheelGround();
        }
    }
    const bool everything =
        ReplayManager::GetMode() == ReplayManager::kModeRecord && now - gManager.lastFullSend > kFullSendInterval;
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
    entry.Place(instance, true);
    object.SetMassInertia(physics.mass, Vec3d(physics.inertia[0], physics.inertia[1], physics.inertia[2]));
    object.SetContactParams(physics.collision[0], physics.collision[1], physics.collision[2]);
    entry.SetState(state);
    entry.Activate();
    entry.sendState = CollisionEntry::kJustDetached;
}

void LooseObjectManager::RemovePartEntry(cubeInstance* instance)
{
    if (!instance || ReplayManager::GetMode() == ReplayManager::kModePlayback)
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
    const int index = static_cast<int16_t>(static_cast<uint16_t>(payload[0] | (payload[1] << 8)));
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
    StateCodec::UnpackPosition(payload + 2, position);
    const Vec3 angles = QuaternionToEuler(StateCodec::UnpackOrientation(payload + 10));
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
    if (!vehicle)
        return;
    const float* drawn = vehicle->GetGraphics().position;
    const Vec3 world = vehicle->GetOrientation().Transform(point * 0.9f) + Vec3(drawn[0], drawn[1], drawn[2]);
    const float* heard = vehicle->GetSounds().poseVelocity;
    Vec3 velocity(heard[0], heard[1], heard[2]);
    if (contactKind == kContactKindSliding || contactKind == kContactKindScraping)
        velocity = velocity - normal * Vec3::Dot(velocity, normal);
    const float strength = contact.Length() + 0.5f;
    SpecialFX::EmitContactBurst(world, velocity, normal, time, strength, vehicle->GetGraphics().effectColour);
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
