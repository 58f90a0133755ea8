#pragma once
// Loose objects: trackside objects a car can knock over (cones, posts, signs) and the
// pieces that come off cars (wheels, wings, body parts, shards), each one rigid body that
// rests until something hits it. The loose-object manager owns them all, keeps a
// collision entry for everything that takes part in contacts (loose objects, the cars,
// trigger instances and static scenery), places the loose ones in the search grid, steps
// the active ones on the 40 Hz tick (the cars through their vehicle entries), moves their
// meshes each frame and writes their states for the network and the replay recorder.
#include <cstdint>
#include <memory>
#include <vector>

#include "App/Source/Dynamics/PModel/PModel.h"
#include "App/Source/Replay/StateCodec.h"
#include "Framework/Vec3.h"

namespace tarn {

class cubeInstance;
struct DamagePartTemplate;
class NetMessage;
class Vehicle;

// The kinds of collision entries; the first seven are the loose kinds, and kind + 1 is the
// type of their state messages.
enum CollisionKind : int32_t {
    kKindCone = 0,
    kKindPost = 1,
    kKindSign = 2,
    kKindWheel = 3,
    kKindWing = 4,
    kKindPart = 5,
    kKindShard = 6,
    kKindVehicle = 7,
    kKindTrigger = 8,
    kKindScenery = 9,
    kKindFresh = 10,
};
constexpr int kLooseKinds = 7;

// A loose object's state as a message or a part coming off a car gives it.
struct LoosePartState {
    float time = 0.0f;
    float position[3] = {};
    float angles[3] = {};
    float velocity[3] = {};
    float angularVelocity[3] = {};
};

// The physics of a part that comes off a car: its damage file's template (mass, inertia,
// then contact stiffness, damping and friction).
using DetachablePartPhysics = DamagePartTemplate;

// One rigid loose object with its engine instance.
class LooseObject {
public:
    static constexpr int kMaxCollisionPoints = 9;
    static constexpr float kNever = 3.4028235e38f;

    LooseObject() = default;
    virtual ~LooseObject() = default;
    LooseObject(const LooseObject&) = delete;
    LooseObject& operator=(const LooseObject&) = delete;

    virtual void BuildCollisionPoints();
    virtual bool ShouldClearAtRest() const;
    virtual void UpdateCollisionPoints();

    void SetMassInertia(double mass, const Vec3d& inertia);
    void SetContactParams(double stiffness, double damping, double friction);
    // The instance and the body back at the initial pose, at rest, with no hits.
    Vec3 ResetToInitialPose();
    // A push of the given size along the unit direction at a world point; the object is
    // simulated for the next 100 s.
    void ApplyImpulse(float impulse, const Vec3& contactPoint, const Vec3& direction, float time);
    // Moves the body (and its instance) by depth along the unit normal; gives the new position.
    Vec3 MoveBy(float depth, const Vec3& normal);
    // The 40 Hz step; false once the object is no longer active. position: the body's.
    bool Step(float time, bool simpleGround, Vec3& position);
    // Two midpoint passes of dt with the contacts against the scenery (or the simple
    // ground); false, with the body as it then is, when its motion stopped being finite.
    bool StepBody(float dt, bool simpleGround);
    // Poses the instance where the body will be at the time, between steps.
    void Extrapolate(float time);

    // Takes the instance and keeps its pose as the initial pose.
    void TakeInstance(cubeInstance* instance);
    // The body takes the state (and the instance follows it).
    void SetState(const LoosePartState& state);
    Vec3 GetBodyPosition() const;

    float initialPose[6] = {}; // position, Euler angles
    float expiryTime = kNever;
    float activeUntil = kNever;
    float lastStepTime = 0.0f;
    double contactStiffness = 256.0;
    double contactDamping = 64.0;
    double contactFriction = 0.5;
    double linearDrag = 0.001;
    double angularDrag = 0.0005;
    int32_t collisionPointCount = 0;
    float collisionPoints[kMaxCollisionPoints][3] = {};
    float savedPosition[3] = {};
    float boundingRadius = 0.0f;
    cubeInstance* instance = nullptr;
    PModel::Body body;

private:
    // Velocity and spin 0, simulated until the time.
    void Stop(float time);
    void SettleOnGround();

    bool outOfSight_ = false; // retired and hidden far away
};

class LooseCone : public LooseObject {};
class LoosePost : public LooseObject {};
class LooseSign : public LooseObject {};
class LooseWheel : public LooseObject {
public:
    void BuildCollisionPoints() override;
    bool ShouldClearAtRest() const override { return true; }
    void UpdateCollisionPoints() override;
    double halfWidth = 0.0;
    double tyreRadius = 0.0;
};
class LooseWing : public LooseObject {
public:
    bool ShouldClearAtRest() const override { return true; }
};
class LoosePart : public LooseObject {
public:
    bool ShouldClearAtRest() const override { return true; }
};
class LooseShard : public LooseObject {
public:
    bool ShouldClearAtRest() const override { return true; }
};

// The physical parameters of a loose kind.
struct LooseKindParams {
    float mass;
    float inertia[3];
    float stiffness;
    float damping;
    float friction;
};
const LooseKindParams& GetLooseKindParams(int kind);

// Instance operations used when loose objects and scenery are placed.
void RecentreInstance(cubeInstance* instance, int kind);
void ShiftInstanceGeometry(cubeInstance* instance, const float offset[3]);
// The sphere around an instance's mesh, world coordinates.
void FitBoundingSphere(cubeInstance* instance, float centre[3], float& radius);

// One object that takes part in contacts.
class CollisionEntry {
public:
    static constexpr int32_t kNotActive = -1;
    static constexpr int32_t kNotInGrid = -1;
    enum SendState : int32_t { kChanged = 0, kWritten = 1, kJustDetached = 2 };

    int32_t activeIndex = kNotActive;
    int32_t queryStamp = 2147483647;
    int16_t index = 0;
    int32_t sendState = kWritten;
    int32_t gridSlot = kNotInGrid;
    float position[3] = {};
    float radius = 0.0f;
    int32_t kind = kKindFresh;
    void* object = nullptr;

    bool IsLoose() const { return kind >= kKindCone && kind <= kKindShard; }
    LooseObject* Loose() const { return IsLoose() ? static_cast<LooseObject*>(object) : nullptr; }
    Vehicle* GetVehicle() const { return kind == kKindVehicle ? static_cast<Vehicle*>(object) : nullptr; }
    cubeInstance* GetInstance() const;

    // Puts the entry on its instance; noGrid keeps it out of the grid's lists.
    void Place(cubeInstance* instance, bool noGrid);
    void UpdateBounds();
    void Activate();
    void Reset();
    void ApplyContactImpulse(float impulse, const Vec3& contactPoint, const Vec3& direction, float time);
    void Displace(const Vec3& normal, float depth);
    void ContactWithVehicle(Vehicle* vehicle);
    // One 40 Hz step; false when the object came to rest.
    bool Step(float time);
    void SendState();
    void SetState(const LoosePartState& state);
};

class LooseObjectManager {
public:
    static constexpr int kVehicleEntries = 105;
    static constexpr int kMaxSceneObjects = 384; // per loose kind, and for the triggers
    static constexpr int kWheelsPerCar = 4;
    static constexpr int kWingsPerCar = 2;
    static constexpr int kPartsPerCar = 12;
    static constexpr int kPayloadSize = StateCodec::kLooseStateSize;
    static constexpr float kFullSendInterval = 0.3f;
    static constexpr int kTimingSingles = 6;
    static constexpr int kTimingGroups = 3;

    // Builds the entries and objects from the track scene (session load).
    static void Build();
    static void Release();
    static void ResetAll();
    // ResetAll and a tick at the restart's time.
    static void Restart(float time);
    // The 40 Hz tick to the absolute session time.
    static void Tick(float time);
    // Once per frame after the ticks, at the session clock.
    static void FrameStep(double time);

    static void ActivateVehicle(int slot);
    static void DeactivateVehicle(int slot);
    static void UpdateVehicleEntry(int slot);
    static void AttachVehicleParts(int slot, bool attach);
    // kind 3, 4 or 5 and the part number within the car's parts of that kind.
    static void DetachPart(int kind, const DetachablePartPhysics& physics, int slot, int part,
                           const LoosePartState& state);
    static void RemovePartEntry(cubeInstance* instance);
    static CollisionEntry* FindSignEntry(cubeInstance* instance);
    static void ApplyReceivedState(const NetMessage& message);
    static void ReplayUpdate();
    static void EmitVehicleContactEffect(Vehicle* vehicle, const Vec3& point, const Vec3& contact, const Vec3& normal,
                                         float time, int contactKind);

    // Inspection.
    static bool IsBuilt();
    static int GetActiveCount();
    static CollisionEntry* GetActiveEntry(int n);
    static CollisionEntry* GetVehicleEntry(int slot);
    static int GetKindCount(int kind);
    static CollisionEntry* GetKindEntry(int kind, int n);
    static int GetTriggerCount();
    static CollisionEntry* GetTriggerEntry(int n);
    static int GetSceneryCount();
    static CollisionEntry* GetSceneryEntry(int n);
    static int32_t GetRemotePairInterval();
    static float GetLastFullSend();
    // The interval of contact tests between two computer cars for a rate per second.
    static int32_t RemotePairIntervalFor(int32_t rate);
};

} // namespace tarn
