#pragma once
// The records the race frame sends out: to a motion seat the vehicle description (event
// 1000, 44 bytes) and the motion frame (event 1001, 124 bytes), and to plug-ins the
// frame record (36 bytes); all little-endian.
#include <cstdint>

#include "App/Source/Frame/plugin_interface.h"

namespace tarn {

// The detailed model's values that the motion seat is fed with each frame: the driving
// model fills them (HDVehicle::GetMotionForUpdate) and the race frame sends them out.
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
    // The largest impact force the seat was told of this session (N).
    float peakImpact = 0.0f;
};

constexpr int kMotionDescriptionEvent = 1000;
constexpr int kMotionFrameEvent = 1001;
constexpr int kMotionDescriptionSize = 44;
constexpr int kMotionFrameSize = 124;

// The player vehicle's entry values that the description carries.
struct MotionVehicleEntry {
    const char* engine = ""; // the "Engine" text; its decimal digits form one number
    float horsepower = 0.0f;
    float torque = 0.0f;
    int32_t modelId = 0;
};

// The entry values of the player's car in the vehicle list; zero without a player's
// slot or an entry. The race frame reads them from the world's player slot
// (game_frame.cpp), as it reads the plug-ins' frame values; the builders below read
// only what they are handed.
MotionVehicleEntry PlayerMotionVehicleEntry();

void BuildMotionDescription(const HDVehicleMotion& model, const MotionVehicleEntry& entry,
                            uint8_t out[kMotionDescriptionSize]);
void BuildMotionFrame(const HDVehicleMotion& model, uint8_t out[kMotionFrameSize]);

// What one race frame tells the plug-ins.
struct PluginFrameValues {
    float frameTimeStep = 0.0f; // the step the game's timers use
    float inputTimeStep = 0.0f; // the step input, the network and the admin console use
    double sessionClock = 0.0;
    double runningClock = 0.0;
    bool paused = false;
    bool viewingLocalPlayer = false;
    bool inRaceMenu = false;
    int32_t playerSlotId = -1;
    int32_t replayMode = 0;
};

// Every byte is written, the unused one as 0, so that nothing stale reaches a plug-in.
void BuildPluginFrameRecord(const PluginFrameValues& values, uint8_t out[kPluginFrameRecordSize]);

} // namespace tarn
