#pragma once
// The small field codecs that the state payloads share: a position in 8 bytes (1/64 m
// across the ground, 1/128 m in height) and a rotation in 4 bytes (a unit quaternion with
// its largest component dropped). They are pure functions of their inputs; values beyond
// a field's range are clamped to its limit.
#include <cstdint>

struct Quaternion;
struct Vec3;

namespace tarn {

class VehGraphics;

class StateCodec {
public:
    static constexpr int kPositionSize = 8;
    static constexpr int kOrientationSize = 4;

    static void PackPosition(const float position[3], uint8_t out[kPositionSize]);
    static void UnpackPosition(const uint8_t in[kPositionSize], float position[3]);
    // The quaternion's components in the order w, x, y, z.
    static uint32_t PackOrientation(const Quaternion& q);
    static Quaternion UnpackOrientation(uint32_t packed);
    static void PackOrientation(const Quaternion& q, uint8_t out[kOrientationSize]);
    static Quaternion UnpackOrientation(const uint8_t in[kOrientationSize]);

    // ---- The fields of a car's full state (family 1 type 0, 52 bytes of payload) ----
    // Every function works on the payload; a packing function sets only its own bits.
    // Values beyond a field's range are sent as its limit where the field has one; the
    // throttle, gear, slot level and viewed slot wrap into their bits.
    static constexpr int kVehicleStateSize = 52;
    static constexpr int kStatusWordA = 0; // controls and flags
    static constexpr int kStatusWordB = 4; // parts and flags
    static constexpr int kWheelsOffset = 8;
    static constexpr int kMotionOffset = 16;
    static constexpr int kAccelerationOffset = 25;
    static constexpr int kPositionOffset = 28;
    static constexpr int kAnglesOffset = 40;
    static constexpr int kPartBits = 18; // four wheels, then the fourteen detachable parts

    // One flag bit of status word A or B (kStatusWordA, kStatusWordB).
    static void SetStatusFlag(uint8_t* payload, int word, int bit, bool on);
    static bool GetStatusFlag(const uint8_t* payload, int word, int bit);
    // Bit n of status word B, and its bits 28-30 as one value 0..7.
    static bool GetStatusBit(const uint8_t* payload, int bit);
    static int32_t GetStatusBits(const uint8_t* payload);

    static void PackSteering(uint8_t* payload, float steering);
    static float UnpackSteering(const uint8_t* payload); // clamped to -1..1
    static void PackGear(uint8_t* payload, int32_t gear);
    static int32_t UnpackGear(const uint8_t* payload);
    static void PackThrottle(uint8_t* payload, float throttle);
    static float UnpackThrottle(const uint8_t* payload);
    static void PackEngineSpeed(uint8_t* payload, float engineSpeed);
    static float UnpackEngineSpeed(const uint8_t* payload);
    static void PackVelocity(uint8_t* payload, const Vec3& velocity);
    static Vec3 UnpackVelocity(const uint8_t* payload);
    static void PackAngularVelocity(uint8_t* payload, const Vec3& angularVelocity);
    static Vec3 UnpackAngularVelocity(const uint8_t* payload);
    // The horizontal acceleration; its vertical part is not carried and unpacks as 0.
    static void PackAcceleration(uint8_t* payload, const Vec3& acceleration);
    static Vec3 UnpackAcceleration(const uint8_t* payload);
    // Wheel 0..3: its suspension travel (m) and rotation speed (rad/s).
    static void PackWheel(uint8_t* payload, int wheel, float travel, float spin);
    static void UnpackWheel(const uint8_t* payload, int wheel, float& travel, float& spin);
    // Status word B bits 0-17 from the car's graphics: the wheels and the parts on the car.
    static void PackPartFlags(uint8_t* payload, const VehGraphics& graphics);
    static void PackViewedSlot(uint8_t* payload, int32_t slot);
    static int32_t UnpackViewedSlot(const uint8_t* payload);
    static void PackSlotLevel(uint8_t* payload, float level);
    static float UnpackSlotLevel(const uint8_t* payload);
};

} // namespace tarn
