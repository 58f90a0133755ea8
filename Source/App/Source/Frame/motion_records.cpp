/*
 * Packs vehicle and frame values into fixed-size byte records for a motion seat and for plug-ins.
 * Each builder zeroes its buffer and then writes every field at a fixed offset through the
 * little-endian helpers, so the layout does not depend on compiler padding. The builders keep no
 * state and read only their arguments. Moving an offset changes the format for the receiver.
 */
#include "App/Source/Frame/motion_records.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Framework/LittleEndian.h"

namespace tarn {

namespace {

// 60 / (2 * pi), the revolutions per minute in one radian per second.
constexpr double kRadPerSecToRpm = 9.54929631978034;

void PutInt(uint8_t* out, int offset, int32_t value) { le::PutInt32(out + offset, value); }
void PutFloat(uint8_t* out, int offset, float value) { le::PutFloat(out + offset, value); }
void PutDouble(uint8_t* out, int offset, double value) { le::PutDouble(out + offset, value); }

// Truncates toward zero: 1000 rad/s is 9549.29 rpm and gives 9549.
int32_t ToRpm(float radPerSec)
{
    return static_cast<int32_t>(radPerSec * kRadPerSecToRpm);
}

// The number formed by all decimal digits of a text ("2.0 V6 24v" gives 20624),
// 0 when it has none. Digits beyond what 32 bits hold are ignored.
int32_t DigitsOf(const char* text)
{
    int64_t value = 0;
    for (const char* p = text; p && *p; ++p) {
        if (*p < '0' || *p > '9')
            continue;
        const int64_t next = value * 10 + (*p - '0');
        // Stops at the first digit that would overflow and keeps the value so far: eleven nines
        // give 999999999.
        if (next > INT32_MAX)
            break;
        value = next;
    }
    return static_cast<int32_t>(value);
}

// World vector into the car's frame (transpose of the body's orientation), with the
// first and third components negated as the seat expects.
void ToCarFrame(const float m[3][3], const float v[3], float out[3])
{
    // Indexing m by column applies the transpose, which is the inverse only while the orientation
    // is a pure rotation. With the identity, (1, 2, 3) comes out as (-1, 2, -3).
    for (int i = 0; i < 3; ++i)
        out[i] = m[0][i] * v[0] + m[1][i] * v[1] + m[2][i] * v[2];
    out[0] = -out[0];
    out[2] = -out[2];
}

} // namespace

void BuildMotionDescription(const HDVehicleMotion& model, const MotionVehicleEntry& entry,
                            uint8_t out[kMotionDescriptionSize])
{
    std::memset(out, 0, kMotionDescriptionSize);
    const int32_t limitRpm = ToRpm(model.engineSpeedLimit);
    PutInt(out, 0, limitRpm);
    // 96% of the already truncated limit, truncated again: 7555 gives 7252.
    PutInt(out, 4, static_cast<int32_t>(limitRpm * 0.96));
    PutInt(out, 8, ToRpm(model.secondEngineSpeed));
    PutInt(out, 12, DigitsOf(entry.engine));
    // Horsepower to watts.
    PutFloat(out, 16, entry.horsepower * 745.6999f);
    PutFloat(out, 20, entry.torque);
    for (int w = 0; w < 4; ++w)
        PutFloat(out, 24 + 4 * w, model.suspensionTravel[w]);
    PutInt(out, 40, entry.modelId);
}

void BuildMotionFrame(const HDVehicleMotion& model, uint8_t out[kMotionFrameSize])
{
    std::memset(out, 0, kMotionFrameSize);
    const int32_t limitRpm = ToRpm(model.engineSpeedLimit);
    // std::clamp needs an upper bound no lower than the lower one, so a negative limit is raised
    // to 0.
    const int32_t rpm = std::clamp(ToRpm(model.engineSpeed), 0, std::max(limitRpm, 0));
    const float torque = model.engineTorque[0] + model.engineTorque[1];
    PutInt(out, 0, rpm);
    // Power in watts for a torque in newton metres: 6000 rpm at 300 gives about 188501.
    PutFloat(out, 4, static_cast<float>(rpm) * torque / 9.549f);
    PutFloat(out, 8, torque);
    PutInt(out, 12, model.gear);
    PutInt(out, 16, ToRpm(model.drivetrainSpeed));

    const float* v = model.velocity;
    const float carSpeed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int w = 0; w < 4; ++w) {
        PutFloat(out, 20 + 4 * w, model.wheelLoad[w]);

        // A car at rest has no slip: the ratio is taken as 0 rather than divided by 0.
        const float surfaceSpeed = std::fabs(model.wheelRadius[w] * model.wheelSpin[w]);
        // The ratio has no sign: at a car speed of 50, surface speeds of 40 and 60 both give 0.2.
        const float slip = carSpeed > 0.0f ? std::fabs((carSpeed - surfaceSpeed) / carSpeed) : 0.0f;
        PutFloat(out, 36 + 4 * w, slip);

        const float* h = model.wheelHeading[w];
        const float headingLength = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
        float angle = 0.0f;
        if (headingLength > 0.0f && carSpeed > 0.0f) {
            const float dot = (h[0] * v[0] + h[1] * v[1] + h[2] * v[2]) / (headingLength * carSpeed);
            // Rounding can push the cosine of parallel vectors just past 1, where acos returns
            // NaN; the clamp prevents that. The angle is unsigned, from 0 to pi.
            angle = std::acos(std::clamp(dot, -1.0f, 1.0f));
        }
        PutFloat(out, 52 + 4 * w, angle);
        PutFloat(out, 68 + 4 * w, model.wheelSecondAngle[w]);
        PutFloat(out, 84 + 4 * w, std::min(model.wheelContact[w], model.wheelGapA[w] - model.wheelGapB[w]));
    }

    float acceleration[3];
    for (int i = 0; i < 3; ++i)
        acceleration[i] = model.bodyForce[i] * model.inverseMass;
    float local[3];
    ToCarFrame(model.orientation, acceleration, local);
    for (int i = 0; i < 3; ++i)
        PutFloat(out, 100 + 4 * i, local[i]);
    ToCarFrame(model.orientation, model.velocity, local);
    for (int i = 0; i < 3; ++i)
        PutFloat(out, 112 + 4 * i, local[i]);
}

void BuildPluginFrameRecord(const PluginFrameValues& values, uint8_t out[kPluginFrameRecordSize])
{
    std::memset(out, 0, kPluginFrameRecordSize);
    PutFloat(out, 0, values.frameTimeStep);
    PutFloat(out, 4, values.inputTimeStep);
    PutDouble(out, 8, values.sessionClock);
    PutDouble(out, 16, values.runningClock);
    out[24] = values.paused ? 1 : 0;
    out[25] = values.viewingLocalPlayer ? 1 : 0;
    out[26] = values.inRaceMenu ? 1 : 0;
    // Fills the gap after the three flag bytes, so that the next integer starts at a multiple of
    // four.
    out[27] = 0;
    PutInt(out, 28, values.playerSlotId);
    PutInt(out, 32, values.replayMode);
}

} // namespace tarn
