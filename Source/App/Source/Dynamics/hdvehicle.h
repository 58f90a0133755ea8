#pragma once
#include <cstdint>
// The detailed car model of the local player's car, and the tyre brands.

namespace tarn {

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

class HDVehicle {
public:
    static const HDVehicleMotion& GetMotion();
    static HDVehicleMotion& GetMotionForUpdate();
    static void ApplyDrivingAids();
    static void SetPitLimiter(bool on, bool quiet);
    static bool GetPitLimiter();
};

class TireManager {
public:
    static void LoadBrands();
    static void FreeBrands();
};

} // namespace tarn
