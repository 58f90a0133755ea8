#pragma once
// The parts of the simple vehicle model that every computer-driven car runs on: the
// wheel record with its contact, tyre and spin operations, the engine's torque table and
// the small surface bumps under the wheels. The vehicle (vehicle.h) owns four wheels and
// one table and runs the passes; everything here is plain float arithmetic on the
// caller's records, without allocation, so that a field of 104 cars costs little.
//
// Body frame: x to the side, y up, z to the rear (the car faces -z). Units are SI.
#include <cstdint>
#include <vector>

#include "Framework/Vec3.h"

struct Matrix33;

namespace tarn {

class TerrainMaterial;
struct HatTriangle;
struct HatQuery;

// One wheel of the simple model: FL, FR, RL, RR.
struct SimpleWheel {
    // The distance that marks "no ground found" and "no contact".
    static constexpr float kNoContact = 1e37f;
    // Height above the wheel's mount point from which the ground is searched.
    static constexpr float kSearchHeight = 1.2f;

    // Finds the ground under the mount point (worldPosition), fills groundNormal,
    // deflection, compression, contactPoint and the spring and damper normalForce. When
    // the wheel has left its last triangle, the neighbour's (another wheel's ground, or
    // null) may spare the tree search; the answer is the same either way.
    void UpdateContact(const Matrix33& orientation, const Vec3& position, const HatTriangle* neighbour = nullptr);
    // Tyre forces at the contact point in body axes (tyreForce); leaves the net torque on
    // the wheel in driveTorque for UpdateSpin.
    void UpdateTyre(const Matrix33& orientation);
    // The world normal of the ground triangle at the query's point, as
    // HatTree::SurfaceNormal gives it.
    Vec3 GroundNormal(const HatTriangle& triangle, const HatQuery& query);
    // Advances spinSpeed and spinAngle over one pass.
    void UpdateSpin();
    // How far the tyre reaches into the ground below worldPosition (0 when nothing is
    // found); used to settle a car on the ground.
    float GetPenetration() const;
    // A puncture: softer and slippery, once.
    void SetFlat();
    // Back to the state of a vehicle without a model.
    void Reset();

    Vec3 worldPosition;   // world position of the mount point, set each pass
    Vec3 localPosition;   // body-frame wheel centre: x, centre height, z
    Vec3 contactVelocity; // body-frame velocity of the mount point
    float spinAngle = 0.0f;
    float steerAngle = 0.0f;
    float reserved = 0.0f;
    // rad/s: negative while the wheel rolls the car forward (towards -z), so that the
    // engine side of the drivetrain, -ratio x spin, turns positive.
    float spinSpeed = 0.0f;
    float compression = 0.0f; // the suspension's share of the penetration
    Vec3 groundNormal;      // body frame
    float normalForce = 0.0f;
    float contactValue = 0.0f;
    float frictionLimit = 0.0f; // radius of the friction circle, N
    float slipScale = 1.0f;
    float driveTorque = 0.0f;
    float brakeTorque = 0.0f;
    float brakeTemperature = 293.16f; // K
    float mountHeight = 0.0f;         // body-frame height of the mount point
    float baseInertia = 1.0f;
    float inertia = 1.0f;
    float inverseInertia = 1.0f;
    float passLength = 0.025f;
    float deflection = 0.0f; // radius minus height above ground; negative in the air
    float suspensionShare = 1.0f;
    float impactSpeedLimit = 1.0f; // m/s
    float loadTransfer = 0.0f;     // N, from the last pass's body forces
    Vec3 loadShare;                // share of (vertical force, pitch torque, roll torque)
    float radius = 0.3f;
    float slipStiffness = 16.0f;
    float inverseBrakeTorque = 0.0f;
    float grip = 1.0f; // current friction coefficient
    float dryGrip = 1.0f;
    float wetGrip = 1.0f;
    float loadSensitivity = 0.0f; // per N
    float maxSensitiveLoad = 0.0f; // N
    float gripLevel = 1.0f;        // 1.0 new, worn down to 0.6875
    float wearRate = 0.0f;
    float rollingResistance = 0.0f; // N m of brake torque per N of load
    bool flat = false;
    float steerCos = 1.0f;
    float steerSin = 0.0f;
    float anchorX = 0.0f; // world x and z of the static-friction anchor
    float anchorZ = 0.0f;
    Vec3 contactPoint; // body frame
    Vec3 tyreForce;    // body frame
    float jackHeight = 0.0f;
    const HatTriangle* groundNode = nullptr; // where the last ground search ended
    // The ground's slope at the last contact and the world normal it gives: the same
    // slope to the bit gives the same normal, which is then not worked out again.
    double groundSlopeX = 0.0;
    double groundSlopeZ = 0.0;
    // The normal of a slope of (+0, +0) carries the negated zeros.
    Vec3 groundWorldNormal{-0.0f, 1.0f, -0.0f};
    float springRate = 0.0f; // N/m along the normal
    float damping = 0.0f;    // N s/m along the normal
    float weightFraction = 0.25f;

    // Set-up values of the tyre and suspension that the passes do not read.
    float baseLateralGrip = 1.0f;  // before the performance factor
    float longitudinalGrip = 1.0f;
    float tyreSpringRatio = 1.0f;  // tyre rate at the reference pressure over the base rate
    float loadedRadius = 0.3f;
    float optimumTemperature = 90.0f; // the tyre's temperature curve, degrees C
    float coldTemperature = 20.0f;
    float staticLoad = 0.0f;       // N
    float restHeight = 0.0f;       // wheel centre at rest, graphics frame
    float wheelDiameter = 0.0f;    // twice the definition's wheel size, and its reciprocal
    float inverseWheelDiameter = 0.0f;
    float contactDistance[2] = {kNoContact, kNoContact};
    float toe = 0.0f;
    float camber = 0.0f;
};

// The engine's torque against engine speed: one entry every 32 rad/s, each the torque
// with the throttle closed and the extra torque that full throttle adds. Speeds below
// the first or beyond the last entry continue the end segments, so that an engine past
// its rev limit never reads outside the entries.
class TorqueTable {
public:
    static constexpr float kSpeedStep = 32.0f;
    // Entries of the longest table a car may have: far beyond any real engine (about
    // 30000 rpm), so that a broken rev limit cannot make a huge allocation.
    static constexpr int32_t kMaxEntries = 100;

    struct Entry {
        float closed = 0.0f;
        float extra = 0.0f;
    };

    // Entries for a rev limit (rad/s): 2 + trunc(1.25 x limit / 32), the limit first
    // clamped to 0 .. the speed of kMaxEntries entries; a limit that is not a number
    // counts as 0.
    static int32_t EntryCountFor(float revLimit);

    void Resize(int32_t count);
    void Free();
    bool Exists() const { return !entries_.empty(); }
    int32_t GetCount() const { return static_cast<int32_t>(entries_.size()); }
    // Anyone given an entry to write may change it.
    Entry& operator[](int32_t i)
    {
        ++revision_;
        return entries_[static_cast<size_t>(i)];
    }
    const Entry& operator[](int32_t i) const { return entries_[static_cast<size_t>(i)]; }

    // Torque at an engine speed and throttle; keeps the two interpolated parts.
    float Lookup(float speed, float throttle);
    // The same, without keeping them.
    float Evaluate(float speed, float throttle) const;
    // Moves on with every change of the entries, so that what is derived from them can
    // tell whether they changed.
    uint32_t GetRevision() const { return revision_; }

    float lastClosedTorque = 0.0f;
    float lastExtraTorque = 0.0f;

private:
    // Interpolated closed and extra torque at a speed; false without a table.
    bool Interpolate(float speed, float& closed, float& extra) const;

    std::vector<Entry> entries_;
    uint32_t revision_ = 0;
};

// Small bumps of a surface: (sin(x k) + sin(z k)) x a, k the bump frequency and a the
// amplitude of the surface.
float SurfaceBumps(const TerrainMaterial& surface, float x, float z);
// height + SurfaceBumps(surface, x, z), to the bit.
float AddSurfaceBumps(float height, const TerrainMaterial& surface, float x, float z);

// The simple model's wheels in the order FL, FR, RL, RR.
enum SimpleWheelIndex : int {
    kWheelFrontLeft = 0,
    kWheelFrontRight = 1,
    kWheelRearLeft = 2,
    kWheelRearRight = 3,
};

} // namespace tarn
