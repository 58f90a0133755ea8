#pragma once
#include <cstdint>
// The detailed car model of the local player's car.

namespace tarn {

class Slot;

// The detailed model's values that the motion seat is fed with each frame.
struct HDVehicleMotion {
    float engineSpeed = 0.0f;        // rad/s
    float engineSpeedLimit = 0.0f;   // rad/s
    float secondEngineSpeed = 0.0f;  // rad/s
    float engineTorque[2] = {0.0f, 0.0f};
    int32_t gear = 0;
    float drivetrainSpeed = 0.0f;    // rad/s
    float suspensionTravel[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float wheelLoad[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float wheelRadius[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float wheelSpin[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // angular speed, rad/s
    float wheelHeading[4][3] = {};                  // world direction the wheel points
    float wheelSecondAngle[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float wheelContact[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float wheelGapA[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float wheelGapB[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float bodyForce[3] = {0.0f, 0.0f, 0.0f};         // accumulated, world frame
    float inverseMass = 0.0f;
    float orientation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}; // body to world
    float velocity[3] = {0.0f, 0.0f, 0.0f};          // world frame, m/s
};

// One corner of the detailed model, as far as the hand-over of a car carries it.
struct HDWheel {
    float gripLevel = 1.0f; // 1.0 new, worn down to 0.6875
    bool flat = false;
    void SetFlat() { flat = true; }
    bool IsFlat() const { return flat; }
};

class HDVehicle {
public:
    // One fixed step, after which the model's clock is the absolute session time given.
    static void Step(float time);
    static float GetClock();
    static void Reset();
    // Builds the model for the local player's slot from its car's files.
    static void Load(Slot* slot);
    // Puts the model's body at the position with the Euler angles (pitch, yaw, roll).
    static void PlaceAt(const double position[3], const double angles[3]);
    // Moves the model's body by the offset without turning it.
    static void MoveBy(const double offset[3]);
    static float GetSpeed();
    // Aerodynamic damage by where the car was hit, and the pit crew's repairs.
    static void DamageFront(float amount);
    static void DamageSide(float amount);
    static void DamageRear(float amount);
    static void RepairRadiatorAndDiffuser();
    static void RepairFrontWing();
    static void RepairRearWing();
    static void RepairAll();
    static void ServiceBrakes();
    static float GetRadiatorDamage();
    static void SetInitialMotion(const double velocity[3]);
    static void SetFuel(float litres);
    static float GetFuel();
    static HDWheel& GetWheel(int index);
    static float GetStarterTimer();
    // Clears the external force and torque that the contacts of a 40 Hz tick fill again.
    static void ClearExternalForces();
    static const HDVehicleMotion& GetMotion();
    static HDVehicleMotion& GetMotionForUpdate();
    static void ApplyDrivingAids();
    static void SetPitLimiter(bool on, bool quiet);
    // Whether the car has a pit limiter at all.
    static bool HasPitLimiter();
    static void SetHandicapWeight(float kg);
    static float GetHandicapWeight();
    static void StartEngine(bool forced);
    static void StopStarter();
    // 2 holds the car in its pit box, 0 lets it go.
    static void SetHold(int32_t hold);
    static int32_t GetHold();
    // The jacks under FL, FR, RL, RR (metres); all four 0 switch them off.
    static void SetHoldPoints(const float heights[4]);
    static void StopMotion();
    // Fits the wheel (0..3) to compound c of the car's tyre brand.
    static void SetTireCompound(int wheel, int compound);
    static bool GetPitLimiter();
};

} // namespace tarn
