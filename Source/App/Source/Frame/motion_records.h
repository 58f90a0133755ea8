#pragma once
// The records the race frame sends to a motion seat: the vehicle description (event
// 1000, 44 bytes) and the motion frame (event 1001, 124 bytes), little-endian.
#include <cstdint>

#include "App/Source/Dynamics/hdvehicle.h"

namespace tarn {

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

void BuildMotionDescription(const HDVehicleMotion& model, const MotionVehicleEntry& entry,
                            uint8_t out[kMotionDescriptionSize]);
void BuildMotionFrame(const HDVehicleMotion& model, uint8_t out[kMotionFrameSize]);

} // namespace tarn
