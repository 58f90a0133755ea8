#pragma once
// The payloads that carry a car's state between nodes and into replays, field by field:
// the 52-byte full state, its 40-byte wire form and the 14-byte brief state of a distant
// car, with the small codecs they and other payloads share (a position in 8 bytes, 1/64 m
// across the ground and 1/128 m in height; a rotation in 4 bytes, a unit quaternion with
// its largest component dropped; the car sound events; a speed in one byte; a pit-crew
// member's pose). They are pure functions of their inputs, except that expanding a brief
// state asks the track for its ground normal. Values beyond a field's range are clamped
// to its limit; a packer sets only its own bits.
#include <cstdint>

struct Quaternion;
struct Vec3;

namespace tarn {

class NetMessage;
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

    // ---- Whole records ----
    // The wire form of a full state: bytes 0-27 as they are, the packed position in 28-35
    // and the packed orientation of the Euler angles in 36-39, payload length 40. Only a
    // full state (family 1 type 0, length 52) is compressed, and only its wire form
    // (length 40) decompressed; any other record is left as it is.
    static constexpr int kWireStateSize = 40;
    static void CompressVehicleState(NetMessage& message);
    static void DecompressVehicleState(NetMessage& message);

    // The brief state of a distant car (family 1 type 7): position, velocity at 1/8 m/s,
    // heading in 64ths of a turn, a throttle class and the engine speed in steps of
    // 50 rad/s.
    static constexpr int kBriefStateSize = 14;
    static void PackBriefState(uint8_t brief[kBriefStateSize], const uint8_t* full);
    // Brings the full state in record (the car's previous one) up to the brief state, and
    // its time word to time. The previous orientation stays while the heading is within
    // about 2.8 degrees of it, so a car on a steady course keeps its pitch and roll.
    static void ExpandBriefState(const uint8_t brief[kBriefStateSize], NetMessage& record, float time);
    // A full state made from a brief one alone, when the car has no previous state: the
    // fields the brief state does not carry are zero.
    static void BuildStateFromBrief(const uint8_t brief[kBriefStateSize], NetMessage& record, int slot, float time);

    // A speed (the transmission sound's torque) in one byte: 8 per step, magnitude at
    // most 127 steps, bit 7 the sign.
    static uint8_t PackSpeedByte(float speed);
    static float UnpackSpeedByte(uint8_t packed);
    // A value of -1..1 (a direction's component) in one signed byte of 127 steps per unit;
    // values beyond the range are sent as its limit.
    static int8_t PackSignedUnit(float value);
    static float UnpackSignedUnit(uint8_t packed);

    // ---- A loose object's state (family 1 types 1 to 6, 26 bytes of payload) ----
    // The object's index (signed 16 bits), its packed position and orientation, then its
    // velocity in 1/64 m/s and its angular velocity in 1/128 rad/s, three signed 16-bit
    // fields each. A velocity beyond 511.98 m/s or a spin beyond 255.99 rad/s is sent as
    // the field's limit; a value that is not a number as 0.
    static constexpr int kLooseStateSize = 26;
    static constexpr int kLoosePositionOffset = 2;
    static constexpr int kLooseOrientationOffset = 10;
    static void PackLooseIndex(uint8_t* payload, int32_t index);
    static int32_t UnpackLooseIndex(const uint8_t* payload);
    static void PackLooseVelocity(uint8_t* payload, const Vec3& velocity);
    static Vec3 UnpackLooseVelocity(const uint8_t* payload);
    static void PackLooseSpin(uint8_t* payload, const Vec3& spin);
    static Vec3 UnpackLooseSpin(const uint8_t* payload);

    // A pit-crew member's pose relative to the car: a position in centimetres (x and z
    // within 20.47 m, y within 1.27 m of 1 m; truncated toward zero) and a packed
    // orientation.
    static constexpr int kPoseSize = 8;
    static void PackPose(uint8_t out[kPoseSize], const Vec3& position, const Quaternion& rotation);
    static void UnpackPose(const uint8_t in[kPoseSize], Vec3& position, Quaternion& rotation);
};

// A sound event of a car's sound set (family 3 types 0 and 1): the channel, the play mode
// (0..3), the volume 0..1 in 31 steps and the pitch 0..5 in 511 steps, and for a sound
// at a point, the point relative to the car (within 10.23 m across and along the car and
// 5.11 m up, in centimetres).
struct VehicleSoundMessage {
    static constexpr int kSize = 3;
    static constexpr int kSizeAt = 7;

    int32_t channel = 0;
    int32_t mode = 0;
    float volume = 0.0f;
    float pitch = 0.0f;
    float point[3] = {};

    void Pack(uint8_t out[kSize]) const;
    static VehicleSoundMessage Unpack(const uint8_t in[kSize]);
    void PackAt(uint8_t out[kSizeAt]) const;
    static VehicleSoundMessage UnpackAt(const uint8_t in[kSizeAt]);
};

} // namespace tarn
