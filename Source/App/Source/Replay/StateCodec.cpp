#include "App/Source/Replay/StateCodec.h"

#include <algorithm>
#include <cmath>

#include "App/Source/Presentation/camman.h"

#include "Framework/LittleEndian.h"
#include "Framework/Quaternion.h"
#include "Framework/Vec3.h"

namespace tarn {

namespace {

constexpr float kHorizontalLimit = 32767.98046875f;
constexpr float kVerticalLimit = 4095.991943359375f;
constexpr int32_t kHorizontalMax = 0x1fffff; // 22-bit fields
constexpr int32_t kVerticalMax = 0x7ffff;    // 20-bit field
constexpr float kHorizontalScale = 64.0f;
constexpr float kVerticalScale = 128.0f;
constexpr float kFieldScale = 722.6631469726562f; // 511 x sqrt 2
constexpr float kFieldUnit = 0.0013837706064805388f;
constexpr int32_t kFieldCentre = 511;

// Multiplied in single precision and rounded half to even, after the clamp. A value that
// is not a number is sent as 0: it has no field value, and converting it is undefined.
int32_t Quantise(float value, float limit, int32_t maxField, float scale)
{
    if (value > limit)
        return maxField;
    if (value < -limit)
        return -maxField;
    if (value != value)
        return 0;
    return static_cast<int32_t>(std::nearbyint(value * scale));
}

} // namespace

void StateCodec::PackPosition(const float position[3], uint8_t out[kPositionSize])
{
    const uint32_t x = static_cast<uint32_t>(Quantise(position[0], kHorizontalLimit, kHorizontalMax, kHorizontalScale));
    const uint32_t y = static_cast<uint32_t>(Quantise(position[1], kVerticalLimit, kVerticalMax, kVerticalScale));
    const uint32_t z = static_cast<uint32_t>(Quantise(position[2], kHorizontalLimit, kHorizontalMax, kHorizontalScale));
    const uint32_t p0 = (x & 0x3fffffu) | ((y & 0x3ffu) << 22);
    const uint32_t p1 = (z & 0x3fffffu) | (((y >> 10) & 0x3ffu) << 22);
    le::PutUInt32(out, p0);
    le::PutUInt32(out + 4, p1);
}

void StateCodec::UnpackPosition(const uint8_t in[kPositionSize], float position[3])
{
    const uint32_t p0 = le::GetUInt32(in);
    const uint32_t p1 = le::GetUInt32(in + 4);
    position[0] = static_cast<float>(static_cast<int32_t>(p0 << 10)) / 65536.0f;
    position[2] = static_cast<float>(static_cast<int32_t>(p1 << 10)) / 65536.0f;
    const uint32_t y = (((p0 >> 22) & 0x3ffu) << 12) | (((p1 >> 22) & 0x3ffu) << 22);
    position[1] = static_cast<float>(static_cast<int32_t>(y)) / 524288.0f;
}

uint32_t StateCodec::PackOrientation(const Quaternion& q)
{
    const float c[4] = {q.w, q.x, q.y, q.z};
    // On equal magnitudes the later component is the one dropped.
    int largest = 0;
    for (int i = 1; i < 4; ++i)
        if (std::fabs(c[i]) >= std::fabs(c[largest]))
            largest = i;
    const float sign = c[largest] < 0.0f ? -1.0f : 1.0f;
    uint32_t packed = static_cast<uint32_t>(largest) << 30;
    int shift = 20;
    for (int i = 0; i < 4; ++i) {
        if (i == largest)
            continue;
        const int32_t field = static_cast<int32_t>(std::nearbyint(sign * c[i] * kFieldScale)) + kFieldCentre;
        packed |= (static_cast<uint32_t>(field) & 0x3ffu) << shift;
        shift -= 10;
    }
    return packed;
}

Quaternion StateCodec::UnpackOrientation(uint32_t packed)
{
    const int largest = static_cast<int>(packed >> 30);
    float c[4] = {};
    float sum = 0.0f;
    int shift = 20;
    for (int i = 0; i < 4; ++i) {
        if (i == largest)
            continue;
        const int32_t field = static_cast<int32_t>((packed >> shift) & 0x3ffu);
        c[i] = static_cast<float>(field - kFieldCentre) * kFieldUnit;
        sum += c[i] * c[i];
        shift -= 10;
    }
    // Fields that no unit quaternion gives (from a damaged record) leave the dropped
    // component at 0 rather than the root of a negative number.
    c[largest] = sum < 1.0f ? std::sqrt(1.0f - sum) : 0.0f;
    return Quaternion(c[0], c[1], c[2], c[3]);
}

void StateCodec::PackOrientation(const Quaternion& q, uint8_t out[kOrientationSize])
{
    le::PutUInt32(out, PackOrientation(q));
}

Quaternion StateCodec::UnpackOrientation(const uint8_t in[kOrientationSize])
{
    return UnpackOrientation(le::GetUInt32(in));
}

namespace {

// The scale of each quantised field of the full car state.
constexpr float kSteeringScale = 63.0f;
constexpr int32_t kSteeringCentre = 64;
constexpr float kThrottleScale = 31.0f;
constexpr int32_t kLowestGear = -1;
constexpr int32_t kHighestGear = 14;
constexpr float kEngineSpeedScale = 0.3835f;
constexpr int32_t kEngineSpeedMax = 4095;
constexpr float kVelocityScale = 32.0f;
constexpr float kHorizontalSpeedLimit = 255.97f;
constexpr int32_t kHorizontalSpeedMax = 8191; // 14 bits
constexpr float kVerticalSpeedLimit = 127.97f;
constexpr int32_t kVerticalSpeedMax = 4095;   // 13 bits
constexpr float kRollRateLimit = 7.9688f;
constexpr int32_t kRollRateMax = 255;         // 9 bits
constexpr float kYawRateScale = 128.0f;
constexpr float kYawRateLimit = 31.992f;
constexpr int32_t kYawRateMax = 4095;         // 13 bits
constexpr float kAccelerationLimit = 63.96875f;
constexpr int32_t kAccelerationMax = 2047;    // 12 bits
constexpr float kSlotLevelScale = 3.0f;
// Wheel words: the travel's fine range, below kFineTravelLimit in 1/256 m, and its coarse
// range from kCoarseTravelBase in 1/64 m; the spin's four ranges.
constexpr float kFineTravelLimit = 0.123046875f;
constexpr float kCoarseTravelBase = 0.125f;
constexpr float kSpinRange0Limit = 3.96875f;
constexpr float kSpinRange1Limit = 19.875f;
constexpr float kSpinRange2Limit = 83.5f;

// Rounded half to even; 0 for a value that is not a number, and huge values held where
// converting them stays defined. The fields with a range clamp to it before this, as a
// steering beyond full lock must not wrap into the opposite lock.
int32_t RoundedField(float value)
{
    if (value != value)
        return 0;
    return static_cast<int32_t>(std::nearbyint(std::clamp(value, -1.0e9f, 1.0e9f)));
}

uint32_t Word(const uint8_t* payload, int offset) { return le::GetUInt32(payload + offset); }

// Replaces the bits of mask << shift in the word at offset.
void PutBits(uint8_t* payload, int offset, int shift, uint32_t mask, uint32_t value)
{
    const uint32_t word = le::GetUInt32(payload + offset);
    le::PutUInt32(payload + offset, (word & ~(mask << shift)) | ((value & mask) << shift));
}

uint32_t GetBits(const uint8_t* payload, int offset, int shift, uint32_t mask)
{
    return (Word(payload, offset) >> shift) & mask;
}

// The low bits of a two's complement field, read back with its sign.
int32_t SignExtend(uint32_t field, int bits)
{
    const uint32_t sign = 1u << (bits - 1);
    return static_cast<int32_t>((field ^ sign) - sign);
}

} // namespace

void StateCodec::SetStatusFlag(uint8_t* payload, int word, int bit, bool on)
{
    PutBits(payload, word, bit & 31, 1u, on ? 1u : 0u);
}

bool StateCodec::GetStatusFlag(const uint8_t* payload, int word, int bit)
{
    return GetBits(payload, word, bit & 31, 1u) != 0;
}

bool StateCodec::GetStatusBit(const uint8_t* payload, int bit) { return GetStatusFlag(payload, kStatusWordB, bit); }

int32_t StateCodec::GetStatusBits(const uint8_t* payload)
{
    return static_cast<int32_t>(GetBits(payload, kStatusWordB, 28, 7u));
}

void StateCodec::PackSteering(uint8_t* payload, float steering)
{
    const int32_t field = RoundedField(std::clamp(steering, -1.0f, 1.0f) * kSteeringScale) + kSteeringCentre;
    PutBits(payload, kStatusWordA, 0, 0x7fu, static_cast<uint32_t>(field));
}

float StateCodec::UnpackSteering(const uint8_t* payload)
{
    const float s = static_cast<float>(static_cast<int32_t>(GetBits(payload, kStatusWordA, 0, 0x7fu)) -
                                       kSteeringCentre) / kSteeringScale;
    return std::clamp(s, -1.0f, 1.0f);
}

void StateCodec::PackGear(uint8_t* payload, int32_t gear)
{
    PutBits(payload, kStatusWordA, 8, 0xfu, static_cast<uint32_t>(std::clamp(gear, kLowestGear, kHighestGear) + 1));
}

int32_t StateCodec::UnpackGear(const uint8_t* payload)
{
    return static_cast<int32_t>(GetBits(payload, kStatusWordA, 8, 0xfu)) - 1;
}

void StateCodec::PackThrottle(uint8_t* payload, float throttle)
{
    const int32_t field = RoundedField(std::clamp(throttle, 0.0f, 1.0f) * kThrottleScale);
    PutBits(payload, kStatusWordA, 12, 0x1fu, static_cast<uint32_t>(field));
}

float StateCodec::UnpackThrottle(const uint8_t* payload)
{
    return static_cast<float>(GetBits(payload, kStatusWordA, 12, 0x1fu)) / kThrottleScale;
}

void StateCodec::PackEngineSpeed(uint8_t* payload, float engineSpeed)
{
    const int32_t field = std::clamp(RoundedField(engineSpeed * kEngineSpeedScale), 0, kEngineSpeedMax);
    PutBits(payload, kStatusWordA, 18, 0xfffu, static_cast<uint32_t>(field));
}

float StateCodec::UnpackEngineSpeed(const uint8_t* payload)
{
    return static_cast<float>(GetBits(payload, kStatusWordA, 18, 0xfffu)) / kEngineSpeedScale;
}

void StateCodec::PackVelocity(uint8_t* payload, const Vec3& v)
{
    const auto x = static_cast<uint32_t>(Quantise(v.x, kHorizontalSpeedLimit, kHorizontalSpeedMax, kVelocityScale));
    const auto y = static_cast<uint32_t>(Quantise(v.y, kVerticalSpeedLimit, kVerticalSpeedMax, kVelocityScale));
    const auto z = static_cast<uint32_t>(Quantise(v.z, kHorizontalSpeedLimit, kHorizontalSpeedMax, kVelocityScale));
    PutBits(payload, kMotionOffset, 0, 0x3fffu, x);
    PutBits(payload, kMotionOffset, 14, 0x1fffu, y);
    PutBits(payload, kMotionOffset, 27, 0x1fu, z);
    PutBits(payload, kMotionOffset + 4, 0, 0x1ffu, z >> 5);
}

Vec3 StateCodec::UnpackVelocity(const uint8_t* payload)
{
    const uint32_t z = GetBits(payload, kMotionOffset, 27, 0x1fu) | (GetBits(payload, kMotionOffset + 4, 0, 0x1ffu) << 5);
    return Vec3(static_cast<float>(SignExtend(GetBits(payload, kMotionOffset, 0, 0x3fffu), 14)) / kVelocityScale,
                static_cast<float>(SignExtend(GetBits(payload, kMotionOffset, 14, 0x1fffu), 13)) / kVelocityScale,
                static_cast<float>(SignExtend(z, 14)) / kVelocityScale);
}

void StateCodec::PackAngularVelocity(uint8_t* payload, const Vec3& w)
{
    const auto x = static_cast<uint32_t>(Quantise(w.x, kRollRateLimit, kRollRateMax, kVelocityScale));
    const auto y = static_cast<uint32_t>(Quantise(w.y, kYawRateLimit, kYawRateMax, kYawRateScale));
    const auto z = static_cast<uint32_t>(Quantise(w.z, kRollRateLimit, kRollRateMax, kVelocityScale));
    PutBits(payload, kMotionOffset + 4, 9, 0x1ffu, x);
    PutBits(payload, kMotionOffset + 4, 18, 0x1fffu, y);
    PutBits(payload, kMotionOffset + 4, 31, 1u, z);
    payload[kMotionOffset + 8] = static_cast<uint8_t>((z >> 1) & 0xffu);
}

Vec3 StateCodec::UnpackAngularVelocity(const uint8_t* payload)
{
    const uint32_t z = GetBits(payload, kMotionOffset + 4, 31, 1u) | (static_cast<uint32_t>(payload[kMotionOffset + 8]) << 1);
    return Vec3(static_cast<float>(SignExtend(GetBits(payload, kMotionOffset + 4, 9, 0x1ffu), 9)) / kVelocityScale,
                static_cast<float>(SignExtend(GetBits(payload, kMotionOffset + 4, 18, 0x1fffu), 13)) / kYawRateScale,
                static_cast<float>(SignExtend(z, 9)) / kVelocityScale);
}

void StateCodec::PackAcceleration(uint8_t* payload, const Vec3& a)
{
    const auto x = static_cast<uint32_t>(Quantise(a.x, kAccelerationLimit, kAccelerationMax, kVelocityScale));
    const auto z = static_cast<uint32_t>(Quantise(a.z, kAccelerationLimit, kAccelerationMax, kVelocityScale));
    uint8_t* at = payload + kAccelerationOffset;
    const uint32_t low = (x & 0xfffu) | ((z & 0xfu) << 12);
    at[0] = static_cast<uint8_t>(low);
    at[1] = static_cast<uint8_t>(low >> 8);
    at[2] = static_cast<uint8_t>((z >> 4) & 0xffu);
}

Vec3 StateCodec::UnpackAcceleration(const uint8_t* payload)
{
    const uint8_t* at = payload + kAccelerationOffset;
    const uint32_t low = static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8);
    const uint32_t z = (low >> 12) | (static_cast<uint32_t>(at[2]) << 4);
    return Vec3(static_cast<float>(SignExtend(low & 0xfffu, 12)) / kVelocityScale, 0.0f,
                static_cast<float>(SignExtend(z, 12)) / kVelocityScale);
}

void StateCodec::PackWheel(uint8_t* payload, int wheel, float travel, float spin)
{
    const float a = std::fabs(travel);
    uint32_t word = 0;
    if (a < kFineTravelLimit)
        word = static_cast<uint32_t>(RoundedField(a * 256.0f)) & 0x1fu;
    else
        word = static_cast<uint32_t>(std::clamp(RoundedField((a - kCoarseTravelBase) * 64.0f), 0, 31)) | 0x20u;
    if (travel < 0.0f)
        word |= 0x40u;

    const float b = std::fabs(spin);
    uint32_t range = 3;
    int32_t magnitude = 0;
    if (b < kSpinRange0Limit) {
        range = 0;
        magnitude = RoundedField(b * 16.0f);
    } else if (b < kSpinRange1Limit) {
        range = 1;
        magnitude = RoundedField((b - 4.0f) * 4.0f);
    } else if (b < kSpinRange2Limit) {
        range = 2;
        magnitude = RoundedField(b - 20.0f);
    } else {
        magnitude = RoundedField((b - 84.0f) / 4.0f);
    }
    word |= (static_cast<uint32_t>(std::clamp(magnitude, 0, 63)) << 7) | (range << 13);
    if (spin < 0.0f)
        word |= 0x8000u;

    uint8_t* at = payload + kWheelsOffset + 2 * (wheel & 3);
    at[0] = static_cast<uint8_t>(word);
    at[1] = static_cast<uint8_t>(word >> 8);
}

void StateCodec::UnpackWheel(const uint8_t* payload, int wheel, float& travel, float& spin)
{
    const uint8_t* at = payload + kWheelsOffset + 2 * (wheel & 3);
    const uint32_t word = static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8);
    const float fine = static_cast<float>(word & 0x1fu);
    travel = (word & 0x20u) ? fine / 64.0f + kCoarseTravelBase : fine / 256.0f;
    if (word & 0x40u)
        travel = -travel;
    const float m = static_cast<float>((word >> 7) & 0x3fu);
    switch ((word >> 13) & 3u) {
    case 0: spin = m / 16.0f; break;
    case 1: spin = m / 4.0f + 4.0f; break;
    case 2: spin = m + 20.0f; break;
    default: spin = m * 4.0f + 84.0f; break;
    }
    if (word & 0x8000u)
        spin = -spin;
}

void StateCodec::PackPartFlags(uint8_t* payload, const VehGraphics& graphics)
{
    uint32_t bits = 0;
    for (int i = 0; i < kPartBits; ++i)
        if (graphics.IsPartStateOn(i))
            bits |= 1u << i;
    PutBits(payload, kStatusWordB, 0, (1u << kPartBits) - 1u, bits);
}

void StateCodec::PackViewedSlot(uint8_t* payload, int32_t slot)
{
    PutBits(payload, kStatusWordB, 18, 0x7fu, static_cast<uint32_t>(slot));
}

int32_t StateCodec::UnpackViewedSlot(const uint8_t* payload)
{
    return static_cast<int32_t>(GetBits(payload, kStatusWordB, 18, 0x7fu));
}

void StateCodec::PackSlotLevel(uint8_t* payload, float level)
{
    const int32_t field = RoundedField(std::clamp(level, 0.0f, 1.0f) * kSlotLevelScale);
    PutBits(payload, kStatusWordB, 25, 3u, static_cast<uint32_t>(field));
}

float StateCodec::UnpackSlotLevel(const uint8_t* payload)
{
    return static_cast<float>(GetBits(payload, kStatusWordB, 25, 3u)) / kSlotLevelScale;
}

} // namespace tarn
