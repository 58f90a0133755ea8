/*
 * Converts car states, poses, sound events and loose-object motion between floats and the packed
 * bits sent in messages or kept in replays. Packing clamps a value to its field's range, scales
 * and rounds it, then masks it into a little-endian word; unpacking extracts the bits, restores
 * the sign and divides by the same scale. A full car state is edited field by field in its
 * payload, and CompressVehicleState then shortens its position and angles in place for sending.
 * PackBriefState boils a full state down further, and ExpandBriefState rebuilds one over the
 * previous record, taking the car's tilt from the ground.
 */
#include "App/Source/Replay/StateCodec.h"

#include <algorithm>
#include <cmath>

#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/World/hattree.h"

#include "Framework/LittleEndian.h"
#include "Framework/Matrix33.h"
#include "Framework/Quaternion.h"
#include "Framework/Vec3.h"

namespace tarn {

namespace {

// The limits sit just under the first value the field cannot hold: 32767.98 x 64 is 2097150.75,
// which rounds to kHorizontalMax and not past it. The vertical pair works the same way at 128
// steps.
constexpr float kHorizontalLimit = 32767.98046875f;
constexpr float kVerticalLimit = 4095.991943359375f;
constexpr int32_t kHorizontalMax = 0x1fffff; // 22-bit fields
constexpr int32_t kVerticalMax = 0x7ffff;    // 20-bit field
constexpr float kHorizontalScale = 64.0f;
constexpr float kVerticalScale = 128.0f;
// With the largest component dropped, the others of a unit quaternion stay within 1/sqrt 2, which
// this scale maps to -511..511. kFieldUnit is its reciprocal and must change with it.
constexpr float kFieldScale = 722.6631469726562f; // 511 x sqrt 2
constexpr float kFieldUnit = 0.0013837706064805388f;
constexpr int32_t kFieldCentre = 511;

// The loose-object state's vectors.
constexpr int kLooseVelocityOffset = 14;
// The spin follows directly after the velocity's three 16-bit values, 14 + 6 = 20.
constexpr int kLooseSpinOffset = 20;
constexpr float kLooseVelocityScale = 64.0f;
// 511.98 x 64 is 32766.72, which still rounds to 32767 and so fits an int16; the spin limit gives
// the same product at 128.
constexpr float kLooseVelocityLimit = 511.98f;
constexpr float kLooseSpinScale = 128.0f;
constexpr float kLooseSpinLimit = 255.99f;
constexpr int16_t kLooseFieldMax = 32767;

// Multiplied in single precision and rounded half to even, after the clamp. A value that
// is not a number is sent as 0: it has no field value, and converting it is undefined.
int32_t Quantise(float value, float limit, int32_t maxField, float scale)
{
    // Infinities are caught by these two comparisons, while a value that is not a number fails
    // both and reaches the test below.
    if (value > limit)
        return maxField;
    if (value < -limit)
        return -maxField;
    if (value != value)
        return 0;
    // Halves go to the even neighbour under the default rounding mode: 2.5 becomes 2 and 3.5
    // becomes 4.
    return static_cast<int32_t>(std::nearbyint(value * scale));
}

} // namespace

// Fits three coordinates into 64 bits: x and z take the low 22 bits of a word each, and the 20-bit
// y is split, its low ten bits above x and its high ten above z. Negative values are cut to two's
// complement by the masks.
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
    // Shifting left by 10 pushes out the y bits and brings the field's sign bit to bit 31, so the
    // cast restores the sign. The field is then 1024 times too large, hence 64 x 1024 = 65536 as
    // divisor: x = 1 is field 64, shifted to 65536, and comes back as 1.
    position[0] = static_cast<float>(static_cast<int32_t>(p0 << 10)) / 65536.0f;
    position[2] = static_cast<float>(static_cast<int32_t>(p1 << 10)) / 65536.0f;
    // The two halves of y are joined at the top of the word, 12 bits up, so the sign again lands
    // in bit 31 and the divisor is 128 x 4096 = 524288.
    const uint32_t y = (((p0 >> 22) & 0x3ffu) << 12) | (((p1 >> 22) & 0x3ffu) << 22);
    position[1] = static_cast<float>(static_cast<int32_t>(y)) / 524288.0f;
}

// Sends three components in ten bits each and the index of the dropped one in the top two bits.
// The receiver recovers the dropped one from the unit length, so the quaternion must be
// normalised.
uint32_t StateCodec::PackOrientation(const Quaternion& q)
{
    const float c[4] = {q.w, q.x, q.y, q.z};
    // On equal magnitudes the later component is the one dropped.
    int largest = 0;
    for (int i = 1; i < 4; ++i)
        if (std::fabs(c[i]) >= std::fabs(c[largest]))
            largest = i;
    // q and -q are the same rotation, so the signs are flipped to make the dropped component
    // positive, and no bit is needed for its sign.
    const float sign = c[largest] < 0.0f ? -1.0f : 1.0f;
    uint32_t packed = static_cast<uint32_t>(largest) << 30;
    int shift = 20;
    for (int i = 0; i < 4; ++i) {
        if (i == largest)
            continue;
        // A component that is not a number (from angles that were not) is sent as 0;
        // one beyond a unit quaternion's range as its limit.
        const float v = c[i] == c[i] ? std::clamp(sign * c[i], -1.0f, 1.0f) : 0.0f;
        // The centre makes the field unsigned: for a unit quaternion it runs from 0 to 1022. The
        // identity drops w and sends 511 three times.
        const int32_t field = static_cast<int32_t>(std::nearbyint(v * kFieldScale)) + kFieldCentre;
        packed |= (static_cast<uint32_t>(field) & 0x3ffu) << shift;
        shift -= 10;
    }
    return packed;
}

// The fields are read in the order they were packed, w, x, y, z without the dropped one. The
// result may be the negative of the quaternion that was packed, which is the same rotation.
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
// Steering uses fields 1 to 127 around 64, so straight ahead is exact and both locks are equally
// far from it.
constexpr int32_t kSteeringCentre = 64;
constexpr float kThrottleScale = 31.0f;
constexpr int32_t kLowestGear = -1;
constexpr int32_t kHighestGear = 14;
constexpr float kEngineSpeedScale = 0.3835f;
constexpr int32_t kEngineSpeedMax = 4095;
constexpr float kVelocityScale = 32.0f;
// As with the position, each limit times its scale rounds to the field's maximum, e.g. 255.97 x 32
// = 8191.04. A changed scale or width needs its limit and maximum changed too.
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
// Fine travel stops at 31.5/256, where rounding would need a sixth bit; coarse travel starts at
// 0.125 and reaches 0.125 + 31/64 = 0.609375.
constexpr float kCoarseTravelBase = 0.125f;
// Each bound is the point where the magnitude would round up to 64 and overflow its six bits:
// 3.96875 x 16, (19.875 - 4) x 4 and 83.5 - 20 are all 63.5.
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
    // A value that is not a number must be gone before this line, because the clamp would pass it
    // through to the conversion.
    return static_cast<int32_t>(std::nearbyint(std::clamp(value, -1.0e9f, 1.0e9f)));
}

uint32_t Word(const uint8_t* payload, int offset) { return le::GetUInt32(payload + offset); }

// Replaces the bits of mask << shift in the word at offset.
void PutBits(uint8_t* payload, int offset, int shift, uint32_t mask, uint32_t value)
{
    // The rest of the word is read and written back, so fields sharing a word can be packed in any
    // order. Values wider than the mask lose their high bits silently, so callers clamp first.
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
    // Flipping the sign bit and subtracting it again maps the upper half of the range to
    // negatives: for 12 bits, 0xfff becomes 0x7ff - 0x800 = -1, while 0x7ff stays 2047.
    const uint32_t sign = 1u << (bits - 1);
    return static_cast<int32_t>((field ^ sign) - sign);
}

} // namespace

void StateCodec::SetStatusFlag(uint8_t* payload, int word, int bit, bool on)
{
    // The word argument is a byte offset into the payload, not an index; the bit number is taken
    // modulo 32 so that the shift stays defined.
    PutBits(payload, word, bit & 31, 1u, on ? 1u : 0u);
}

bool StateCodec::GetStatusFlag(const uint8_t* payload, int word, int bit)
{
    return GetBits(payload, word, bit & 31, 1u) != 0;
}

bool StateCodec::GetStatusBit(const uint8_t* payload, int bit) { return GetStatusFlag(payload, kStatusWordB, bit); }

int32_t StateCodec::GetStatusBits(const uint8_t* payload)
{
    // Reads bits 28 to 30 as one number from 0 to 7; bit 31 is not part of it.
    return static_cast<int32_t>(GetBits(payload, kStatusWordB, 28, 7u));
}

void StateCodec::PackSteering(uint8_t* payload, float steering)
{
    // Full left lock is 1, centre 64 and full right 127. A half gives 31.5, rounded to 32, so it
    // is sent as 96 and read back as about 0.508. Input that is not a number comes out as centre.
    const int32_t field = RoundedField(std::clamp(steering, -1.0f, 1.0f) * kSteeringScale) + kSteeringCentre;
    PutBits(payload, kStatusWordA, 0, 0x7fu, static_cast<uint32_t>(field));
}

float StateCodec::UnpackSteering(const uint8_t* payload)
{
    const float s = static_cast<float>(static_cast<int32_t>(GetBits(payload, kStatusWordA, 0, 0x7fu)) -
                                       kSteeringCentre) / kSteeringScale;
    // Packing does not produce field 0, which would read as -64/63; the clamp holds it at -1.
    return std::clamp(s, -1.0f, 1.0f);
}

void StateCodec::PackGear(uint8_t* payload, int32_t gear)
{
    // Adding 1 makes the lowest gear, -1, field 0, and gear 14 fills the four bits with 15.
    PutBits(payload, kStatusWordA, 8, 0xfu, static_cast<uint32_t>(std::clamp(gear, kLowestGear, kHighestGear) + 1));
}

int32_t StateCodec::UnpackGear(const uint8_t* payload)
{
    return static_cast<int32_t>(GetBits(payload, kStatusWordA, 8, 0xfu)) - 1;
}

void StateCodec::PackThrottle(uint8_t* payload, float throttle)
{
    // The clamp precedes the scaling, so the field stays within its five bits, 0 to 31, and full
    // throttle reads back as exactly 1.
    const int32_t field = RoundedField(std::clamp(throttle, 0.0f, 1.0f) * kThrottleScale);
    PutBits(payload, kStatusWordA, 12, 0x1fu, static_cast<uint32_t>(field));
}

float StateCodec::UnpackThrottle(const uint8_t* payload)
{
    return static_cast<float>(GetBits(payload, kStatusWordA, 12, 0x1fu)) / kThrottleScale;
}

void StateCodec::PackEngineSpeed(uint8_t* payload, float engineSpeed)
{
    // Clamped after rounding, so negative speeds become 0 and the top is 4095 / 0.3835, about
    // 10678. A speed of 500 gives 191.75, is sent as 192 and reads back as about 500.7.
    const int32_t field = std::clamp(RoundedField(engineSpeed * kEngineSpeedScale), 0, kEngineSpeedMax);
    PutBits(payload, kStatusWordA, 18, 0xfffu, static_cast<uint32_t>(field));
}

float StateCodec::UnpackEngineSpeed(const uint8_t* payload)
{
    return static_cast<float>(GetBits(payload, kStatusWordA, 18, 0xfffu)) / kEngineSpeedScale;
}

// Lays 14 + 13 + 14 bits across two words. z straddles the boundary, with five bits at the top of
// the first word and nine at the bottom of the second: z = 10.5 is 336, split into 16 and 10.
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
    // The two parts of z must be joined before the sign is extended, since the sign bit is in the
    // upper part.
    const uint32_t z = GetBits(payload, kMotionOffset, 27, 0x1fu) | (GetBits(payload, kMotionOffset + 4, 0, 0x1ffu) << 5);
    return Vec3(static_cast<float>(SignExtend(GetBits(payload, kMotionOffset, 0, 0x3fffu), 14)) / kVelocityScale,
                static_cast<float>(SignExtend(GetBits(payload, kMotionOffset, 14, 0x1fffu), 13)) / kVelocityScale,
                static_cast<float>(SignExtend(z, 14)) / kVelocityScale);
}

// Continues in the second motion word above the velocity's nine bits: x at bit 9, y at 18, and the
// lowest bit of z at 31. The y rate has a wider field because it has four times the resolution and
// four times the range of the others.
void StateCodec::PackAngularVelocity(uint8_t* payload, const Vec3& w)
{
    const auto x = static_cast<uint32_t>(Quantise(w.x, kRollRateLimit, kRollRateMax, kVelocityScale));
    const auto y = static_cast<uint32_t>(Quantise(w.y, kYawRateLimit, kYawRateMax, kYawRateScale));
    const auto z = static_cast<uint32_t>(Quantise(w.z, kRollRateLimit, kRollRateMax, kVelocityScale));
    PutBits(payload, kMotionOffset + 4, 9, 0x1ffu, x);
    PutBits(payload, kMotionOffset + 4, 18, 0x1fffu, y);
    PutBits(payload, kMotionOffset + 4, 31, 1u, z);
    // The remaining eight bits of z are written as a single byte, so the bytes after it are left
    // alone. Velocity and angular velocity together fill 72 bits, nine bytes.
    payload[kMotionOffset + 8] = static_cast<uint8_t>((z >> 1) & 0xffu);
}

Vec3 StateCodec::UnpackAngularVelocity(const uint8_t* payload)
{
    const uint32_t z = GetBits(payload, kMotionOffset + 4, 31, 1u) | (static_cast<uint32_t>(payload[kMotionOffset + 8]) << 1);
    return Vec3(static_cast<float>(SignExtend(GetBits(payload, kMotionOffset + 4, 9, 0x1ffu), 9)) / kVelocityScale,
                static_cast<float>(SignExtend(GetBits(payload, kMotionOffset + 4, 18, 0x1fffu), 13)) / kYawRateScale,
                static_cast<float>(SignExtend(z, 9)) / kVelocityScale);
}

// Packs x and z in 12 bits each, three bytes in all; y is not sent and unpacks as 0. Writing bytes
// rather than a word keeps the byte after them unchanged.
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
    // The low four bits of z come from the top of the first two bytes and the other eight from the
    // third.
    const uint32_t z = (low >> 12) | (static_cast<uint32_t>(at[2]) << 4);
    return Vec3(static_cast<float>(SignExtend(low & 0xfffu, 12)) / kVelocityScale, 0.0f,
                static_cast<float>(SignExtend(z, 12)) / kVelocityScale);
}

// Packs a wheel into 16 bits: travel magnitude in bits 0-4, its coarse flag in 5 and sign in 6,
// then spin magnitude in 7-12, its range in 13-14 and sign in 15. Small values get finer steps
// than large ones.
void StateCodec::PackWheel(uint8_t* payload, int wheel, float travel, float spin)
{
    const float a = std::fabs(travel);
    uint32_t word = 0;
    // A travel of 0.2 is coarse: (0.2 - 0.125) x 64 = 4.8 is sent as 5 and reads back as 0.203125.
    // Values between the fine limit and 0.125 round to a slightly negative number or zero, which
    // the clamp keeps at 0.
    if (a < kFineTravelLimit)
        word = static_cast<uint32_t>(RoundedField(a * 256.0f)) & 0x1fu;
    else
        word = static_cast<uint32_t>(std::clamp(RoundedField((a - kCoarseTravelBase) * 64.0f), 0, 31)) | 0x20u;
    if (travel < 0.0f)
        word |= 0x40u;

    const float b = std::fabs(spin);
    // Range 3 is the default for anything from 83.5 up, in steps of 4.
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
        // A spin of -50 lands here: magnitude 30, range 2 and the sign bit, which unpacks to -(30
        // + 20).
        magnitude = RoundedField(b - 20.0f);
    } else {
        magnitude = RoundedField((b - 84.0f) / 4.0f);
    }
    // The clamp matters at the top of range 3, where spins beyond 84 + 63 x 4 = 336 are held at
    // 336 instead of spilling into the range bits.
    word |= (static_cast<uint32_t>(std::clamp(magnitude, 0, 63)) << 7) | (range << 13);
    if (spin < 0.0f)
        word |= 0x8000u;

    // Two bytes per wheel; the mask keeps the index within the four slots by wrapping it.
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
    // The offsets and steps here mirror those in PackWheel and must be changed together with them.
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
    // VehGraphics::IsPartStateOn's order, read in place: every car packs these on every
    // state it sends.
    static_assert(kPartBits == VehGraphics::kWheels + 2 + VehGraphics::kBodyPartCount);
    uint32_t bits = 0;
    int bit = 0;
    for (int w = 0; w < VehGraphics::kWheels; ++w, ++bit)
        if (graphics.wheels[w].tyre.attached)
            bits |= 1u << bit;
    if (graphics.IsFrontWingOn())
        bits |= 1u << bit;
    // Advanced whether or not the wing is on, so the bits after it keep their places.
    ++bit;
    if (graphics.IsRearWingOn())
        bits |= 1u << bit;
    ++bit;
    for (int part = 0; part < VehGraphics::kBodyPartCount; ++part, ++bit)
        if (graphics.IsBodyPartOn(part))
            bits |= 1u << bit;
    // The whole block is replaced, so parts that have come off are cleared as well. kPartBits must
    // not exceed 18, where the viewed slot begins in the same word.
    PutBits(payload, kStatusWordB, 0, (1u << kPartBits) - 1u, bits);
}

void StateCodec::PackViewedSlot(uint8_t* payload, int32_t slot)
{
    // No clamp here: slots 0 to 127 survive the trip, and other numbers keep their low seven bits,
    // so -1 reads back as 127.
    PutBits(payload, kStatusWordB, 18, 0x7fu, static_cast<uint32_t>(slot));
}

int32_t StateCodec::UnpackViewedSlot(const uint8_t* payload)
{
    return static_cast<int32_t>(GetBits(payload, kStatusWordB, 18, 0x7fu));
}

void StateCodec::PackSlotLevel(uint8_t* payload, float level)
{
    // Two bits give the levels 0, 1/3, 2/3 and 1; a level of 0.5 scales to 1.5, rounds to the even
    // 2 and reads back as 2/3.
    const int32_t field = RoundedField(std::clamp(level, 0.0f, 1.0f) * kSlotLevelScale);
    PutBits(payload, kStatusWordB, 25, 3u, static_cast<uint32_t>(field));
}

float StateCodec::UnpackSlotLevel(const uint8_t* payload)
{
    return static_cast<float>(GetBits(payload, kStatusWordB, 25, 3u)) / kSlotLevelScale;
}

namespace {

constexpr int kVehicleStateType = 0;
constexpr int kBriefStateType = 7;

// The brief state: the position, then word W and the 16-bit word H.
constexpr int kBriefVelocityOffset = 8;
// Word W takes four bytes after the eight of the position, which puts H at 12 and makes the brief
// state 14 bytes long.
constexpr int kBriefHeadOffset = 12;
constexpr float kBriefVelocityScale = 8.0f;
constexpr float kBriefAcrossLimit = 255.875f;
constexpr int32_t kBriefAcrossMax = 2047; // 12 bits
constexpr float kBriefUpLimit = 63.875f;
constexpr int32_t kBriefUpMax = 511;      // 10 bits
// One turn in 64 steps, with the turn as the single-precision 2 pi.
constexpr float kTurn = 6.2831854820251465f;
constexpr float kHeadingSteps = 64.0f;
constexpr float kEngineSpeedStep = 50.0f;
constexpr int32_t kBriefEngineSpeedMax = 63; // 6 bits
// The throttle classes' lower bounds (strictly above), and what each class expands to.
constexpr float kThrottleClassBounds[3] = {0.65f, 0.79f, 0.93f};
constexpr float kThrottleClassValues[4] = {0.58f, 0.72f, 0.86f, 1.0f};
// The cosine of about 2.8 degrees: a heading closer than this to the previous
// orientation's keeps it.
constexpr float kSameHeading = 0.9987955093383789f;
// How far above the car the ground normal is looked for.
constexpr double kNormalSearchRise = 2.0;

bool IsVehicleState(const NetMessage& message, int length)
{
    // The payload length tells the full form from the compressed one, so a message already
    // converted fails this test and is left as it is.
    return message.GetFamily() == kFamilyVehicleState && message.GetType() == kVehicleStateType &&
           message.GetPayloadLength() == length;
}

Vec3 GetFloats(const uint8_t* at)
{
    return Vec3(le::GetFloat(at), le::GetFloat(at + 4), le::GetFloat(at + 8));
}

void PutFloats(uint8_t* at, const Vec3& v)
{
    le::PutFloat(at, v.x);
    le::PutFloat(at + 4, v.y);
    le::PutFloat(at + 8, v.z);
}

} // namespace

void StateCodec::CompressVehicleState(NetMessage& message)
{
    if (!IsVehicleState(message, kVehicleStateSize))
        return;
    uint8_t* payload = message.Payload();
    // Position and angles are both read before anything is written, because the packed orientation
    // goes over the bytes of the third position float.
    const Vec3 position = GetFloats(payload + kPositionOffset);
    const Vec3 angles = GetFloats(payload + kAnglesOffset);
    const float floats[3] = {position.x, position.y, position.z};
    PackPosition(floats, payload + kPositionOffset);
    PackOrientation(QuaternionFromEuler(angles), payload + kPositionOffset + kPositionSize);
    message.SetPayloadLength(kWireStateSize);
}

void StateCodec::DecompressVehicleState(NetMessage& message)
{
    if (!IsVehicleState(message, kWireStateSize))
        return;
    uint8_t* payload = message.Payload();
    float position[3];
    UnpackPosition(payload + kPositionOffset, position);
    // The orientation must be unpacked before the position floats are put back, since the third
    // float overwrites it. The payload buffer needs room for the full state.
    const Quaternion rotation = UnpackOrientation(payload + kPositionOffset + kPositionSize);
    PutFloats(payload + kPositionOffset, Vec3(position[0], position[1], position[2]));
    PutFloats(payload + kAnglesOffset, QuaternionToEuler(rotation));
    message.SetPayloadLength(kVehicleStateSize);
}

// Works from the full form, with float position and angles; a compressed message has to be
// decompressed first. Velocity, throttle and engine speed are taken from their packed fields and
// rounded a second time, to coarser steps.
void StateCodec::PackBriefState(uint8_t brief[kBriefStateSize], const uint8_t* full)
{
    const Vec3 position = GetFloats(full + kPositionOffset);
    const float floats[3] = {position.x, position.y, position.z};
    PackPosition(floats, brief);

    const Vec3 v = UnpackVelocity(full);
    const auto x = static_cast<uint32_t>(Quantise(v.x, kBriefAcrossLimit, kBriefAcrossMax, kBriefVelocityScale));
    const auto y = static_cast<uint32_t>(Quantise(v.y, kBriefUpLimit, kBriefUpMax, kBriefVelocityScale));
    const auto z = static_cast<uint32_t>(Quantise(v.z, kBriefAcrossLimit, kBriefAcrossMax, kBriefVelocityScale));
    // Only ten of the twelve bits of z fit here; the top two, with the sign, go into the low bits
    // of H.
    le::PutUInt32(brief + kBriefVelocityOffset, (x & 0xfffu) | ((y & 0x3ffu) << 12) | ((z & 0x3ffu) << 22));

    const Vec3 angles = GetFloats(full + kAnglesOffset);
    const float cosPitch = std::cos(angles.x);
    // The heading of the nose as seen from above. The pitch cosine matters once the pitch passes a
    // quarter turn: it goes negative and turns the heading by half a turn.
    const float heading = std::atan2(std::sin(angles.y) * cosPitch, std::cos(angles.y) * cosPitch);
    // The mask wraps negative headings into the same turn: a quarter turn is 16, and minus a
    // quarter is -16, sent as 48. One step is 5.625 degrees.
    const uint32_t headingField = static_cast<uint32_t>(RoundedField(heading * kHeadingSteps / kTurn)) & 0x3fu;

    const float throttle = UnpackThrottle(full);
    uint32_t throttleClass = 0;
    // Counts the bounds the throttle exceeds. A throttle of 0.7 is packed as 22/31, about 0.71,
    // which passes 0.65 but not 0.79, so it is class 1 and expands to 0.72.
    while (throttleClass < 3 && throttle > kThrottleClassBounds[throttleClass])
        ++throttleClass;

    // Held at the field's top rather than wrapped: an engine beyond 3150 rad/s would
    // otherwise be sent as one standing still.
    const int32_t speed = std::clamp(RoundedField(UnpackEngineSpeed(full) / kEngineSpeedStep), 0, kBriefEngineSpeedMax);

    // H holds, from the bottom, two bits of z velocity, six of heading, two of throttle class and
    // six of engine speed.
    const uint32_t head = ((z >> 10) & 3u) | (headingField << 2) | (throttleClass << 8) | (static_cast<uint32_t>(speed) << 10);
    brief[kBriefHeadOffset] = static_cast<uint8_t>(head);
    brief[kBriefHeadOffset + 1] = static_cast<uint8_t>(head >> 8);
}

// The record must already hold a full vehicle state: what the brief state does not carry, such as
// steering, gear, wheels and part flags, stays as it was, and the old angles are compared with the
// new heading.
void StateCodec::ExpandBriefState(const uint8_t brief[kBriefStateSize], NetMessage& record, float time)
{
    uint8_t* payload = record.Payload();
    const uint32_t w = le::GetUInt32(brief + kBriefVelocityOffset);
    const uint32_t head = static_cast<uint32_t>(brief[kBriefHeadOffset]) |
                          (static_cast<uint32_t>(brief[kBriefHeadOffset + 1]) << 8);

    // 1. The velocity at the full state's scale; no turn and no acceleration.
    const uint32_t z = (w >> 22) | ((head & 3u) << 10);
    const Vec3 velocity(static_cast<float>(SignExtend(w & 0xfffu, 12)) / kBriefVelocityScale,
                        static_cast<float>(SignExtend((w >> 12) & 0x3ffu, 10)) / kBriefVelocityScale,
                        static_cast<float>(SignExtend(z, 12)) / kBriefVelocityScale);
    PackVelocity(payload, velocity);
    // Written as zero because the record still holds the previous state's turn and acceleration.
    PackAngularVelocity(payload, Vec3());
    PackAcceleration(payload, Vec3());

    // 2. The position.
    float position[3];
    UnpackPosition(brief, position);
    PutFloats(payload + kPositionOffset, Vec3(position[0], position[1], position[2]));

    // 3-6. The heading laid on the ground under the car.
    const float h = static_cast<float>((head >> 2) & 0x3fu) * kTurn / kHeadingSteps;
    // Heading 0 points along z and a quarter turn along x, the inverse of the atan2 in
    // PackBriefState.
    Vec3 forward(std::sin(h), 0.0f, std::cos(h));
    if (forward.x == 0.0f && forward.z == 0.0f)
        forward = Vec3(1.0f, 0.0f, 0.0f);
    HatQuery query;
    query.x = position[0];
    query.y = position[1];
    query.z = position[2];
    query.maxRise = kNormalSearchRise;
    query.bestDistance = HatQuery::kFarDistance;
    Vec3 normal(0.0f, 1.0f, 0.0f); // kept where there is no ground under the car
    HatTree::GetNormal(query, normal);
    Vec3 side;
    // On level ground with the car facing along z, this gives the x axis. Its length shrinks as
    // the heading nears the normal, so it is normalised before use.
    side.Cross(normal, forward);
    // A heading straight along the normal gives no side direction: the previous
    // orientation is the best there is, where normalising would give NaN angles.
    const float sideLength = side.Length();
    if (sideLength > 0.0f && std::isfinite(sideLength)) {
        side = side * (1.0f / sideLength);
        Vec3 ahead;
        // Crossing back gives the heading tilted to follow the slope, at right angles to both side
        // and normal.
        ahead.Cross(side, normal);
        const Vec3 previousSide = [&] {
            // The payload's angles are still the previous ones here; they are overwritten only
            // below. The first column of the matrix is the car's side axis.
            const Matrix33 m = Matrix33FromEuler(GetFloats(payload + kAnglesOffset));
            return Vec3(m.m[0][0], m.m[1][0], m.m[2][0]);
        }();
        // A previous orientation that is not a number compares as a different heading.
        if (!(Vec3::Dot(previousSide, side) >= kSameHeading)) {
            // The columns are side, normal and ahead, matching the column read above. One heading
            // step on flat ground is 5.6 degrees, beyond the 2.8 that is tolerated, so it replaces
            // the angles.
            const Matrix33 m(side.x, normal.x, ahead.x, side.y, normal.y, ahead.y, side.z, normal.z, ahead.z);
            PutFloats(payload + kAnglesOffset, m.GetEulerAngles());
        }
    }

    // 7-9. Throttle, engine speed and time.
    PackThrottle(payload, kThrottleClassValues[(head >> 8) & 3u]);
    // Multiplying restores the 50-unit steps: field 20 becomes 1000, and the largest, 63, becomes
    // 3150, well inside the full state's range.
    PackEngineSpeed(payload, static_cast<float>((head >> 10) & 0x3fu) * kEngineSpeedStep);
    record.SetTime(time);
}

// For when there is no previous state to expand over. If Init fails, the function returns before
// touching the payload.
void StateCodec::BuildStateFromBrief(const uint8_t brief[kBriefStateSize], NetMessage& record, int slot, float time)
{
    if (!record.Init(kFamilyVehicleState, kVehicleStateType, kVehicleStateSize, slot, time, kClassNormal))
        return;
    uint8_t* payload = record.Payload();
    std::fill(payload, payload + kMotionOffset, uint8_t{0});
    // Zeroed angles serve as the previous orientation for ExpandBriefState, and zeroed fields
    // after them replace whatever the buffer held. The motion fields, skipped by the two fills,
    // are written in full by the expansion.
    std::fill(payload + kAnglesOffset, payload + kVehicleStateSize, uint8_t{0});
    ExpandBriefState(brief, record, time);
}

namespace {

constexpr float kSpeedStep = 8.0f;
constexpr int32_t kSpeedMax = 127;

// Pose fields: x and z in 12 bits, y - 1 m in 8, all in centimetres.
constexpr float kPoseScale = 100.0f;
constexpr float kPoseHeightBase = 1.0f;
constexpr int32_t kPoseAcrossMax = 2047;
constexpr int32_t kPoseUpMax = 127;

// Truncated toward zero and held within +-limit; 0 for a value that is not a number.
int32_t TruncatedField(float value, int32_t limit)
{
    if (value != value)
        return 0;
    // Clamping as a float first keeps huge values and infinities within what the integer
    // conversion can hold.
    const float held = std::clamp(value, static_cast<float>(-limit), static_cast<float>(limit));
    return static_cast<int32_t>(held);
}

} // namespace

uint8_t StateCodec::PackSpeedByte(float speed)
{
    // Steps of 8 up to 127 x 8 = 1016, rounded down in magnitude: 20 becomes 2 and reads back as
    // 16, and -20 becomes 0x82. The sign has its own bit, so this is not two's complement.
    const int32_t magnitude = TruncatedField(std::fabs(speed) / kSpeedStep, kSpeedMax);
    return static_cast<uint8_t>(magnitude | (speed < 0.0f ? 0x80 : 0));
}

float StateCodec::UnpackSpeedByte(uint8_t packed)
{
    const float magnitude = static_cast<float>(packed & 0x7fu) * kSpeedStep;
    return (packed & 0x80u) ? -magnitude : magnitude;
}

int8_t StateCodec::PackSignedUnit(float value)
{
    if (value > 1.0f)
        return 127;
    if (value < -1.0f)
        return -127;
    // lround takes halves away from zero, unlike the other fields: 0.5 gives 63.5 and is sent as
    // 64. Both ends map to 127 in magnitude, so -128 is not produced.
    return static_cast<int8_t>(std::lround(value * 127.0f));
}

float StateCodec::UnpackSignedUnit(uint8_t packed) { return static_cast<float>(static_cast<int8_t>(packed)) / 127.0f; }

void StateCodec::PackPose(uint8_t out[kPoseSize], const Vec3& position, const Quaternion& rotation)
{
    const auto x = static_cast<uint32_t>(TruncatedField(position.x * kPoseScale, kPoseAcrossMax));
    // Eight bits cover heights from 1 - 1.27 to 1 + 1.27 m, that is -0.27 to 2.27, and others are
    // held at those ends. A height of 1.5 is sent as 50; x and z reach 20.47 m either way.
    const auto y = static_cast<uint32_t>(TruncatedField((position.y - kPoseHeightBase) * kPoseScale, kPoseUpMax));
    const auto z = static_cast<uint32_t>(TruncatedField(position.z * kPoseScale, kPoseAcrossMax));
    le::PutUInt32(out, (x & 0xfffu) | ((y & 0xffu) << 12) | ((z & 0xfffu) << 20));
    PackOrientation(rotation, out + 4);
}

void StateCodec::UnpackPose(const uint8_t in[kPoseSize], Vec3& position, Quaternion& rotation)
{
    const uint32_t word = le::GetUInt32(in);
    // Adding 100 in centimetres undoes the 1 m height base: field 50 becomes 150, or 1.5 m. z sits
    // at the top of the word and needs no mask.
    position = Vec3(static_cast<float>(SignExtend(word & 0xfffu, 12)) / kPoseScale,
                    static_cast<float>(SignExtend((word >> 12) & 0xffu, 8) + 100) / kPoseScale,
                    static_cast<float>(SignExtend(word >> 20, 12)) / kPoseScale);
    rotation = UnpackOrientation(in + 4);
}

namespace {

// The sound event's 16-bit word: pitch in bits 0-8, volume in 9-13, mode in 14-15.
constexpr float kPitchSent = 0.8f; // the pitch is sent scaled by this
// The reciprocal of kPitchSent; a change to one needs the other. With the top at 4, pitches up to
// 5 can be sent.
constexpr float kPitchReceived = 1.25f;
constexpr float kPitchTop = 4.0f;
constexpr float kPitchSteps = 511.0f;
constexpr float kVolumeSteps = 31.0f;
// The point: centimetres, x and z at most 1023, y at most 511.
constexpr float kPointScale = 100.0f;
constexpr float kPointUnit = 0.01f;
constexpr int32_t kPointAcrossMax = 1023;
constexpr int32_t kPointUpMax = 511;

uint16_t SoundWord(const VehicleSoundMessage& sound)
{
    // A pitch of 1 becomes 0.8, then 0.8 x 511 / 4 = 102.2, sent as 102 and read back as about
    // 0.998. Negative values, and those that are not numbers, fail both tests below and stay 0.
    const float p = sound.pitch * kPitchSent;
    int32_t pitch = 0;
    if (p > kPitchTop)
        pitch = 511;
    else if (p >= 0.0f)
        pitch = RoundedField(p * kPitchSteps / kPitchTop);
    int32_t volume = 0;
    if (sound.volume > 1.0f)
        volume = 31;
    else if (sound.volume >= 0.0f)
        volume = RoundedField(sound.volume * kVolumeSteps);
    return static_cast<uint16_t>(static_cast<uint32_t>(pitch) | (static_cast<uint32_t>(volume) << 9) |
                                 ((static_cast<uint32_t>(sound.mode) & 3u) << 14));
}

VehicleSoundMessage FromSoundWord(uint32_t word, uint8_t channel)
{
    // The word carries no position, so UnpackAt fills in the point itself after this call.
    VehicleSoundMessage sound;
    sound.channel = channel;
    sound.mode = static_cast<int32_t>((word >> 14) & 3u);
    sound.volume = static_cast<float>((word >> 9) & 0x1fu) / kVolumeSteps;
    sound.pitch = static_cast<float>(word & 0x1ffu) * kPitchTop / kPitchSteps * kPitchReceived;
    return sound;
}

// A sign bit and a rounded magnitude in centimetres, held at the field's top.
uint32_t PointField(float metres, int32_t max)
{
    const int32_t magnitude = std::clamp(RoundedField(std::fabs(metres) * kPointScale), 0, max);
    // The sign is the lowest bit with the magnitude above it: -1.5 m is 150 x 2 + 1 = 301. This
    // takes 11 bits for x and z and 10 for y.
    return static_cast<uint32_t>(magnitude) << 1 | (metres < 0.0f ? 1u : 0u);
}

float FromPointField(uint32_t field, uint32_t mask)
{
    // The mask cuts off the neighbouring fields, as callers shift the word down without masking
    // it.
    const float magnitude = static_cast<float>((field >> 1) & mask) * kPointUnit;
    return (field & 1u) ? -magnitude : magnitude;
}

} // namespace

// The three-byte form: the sound word, low byte first, then the channel. The point is left out;
// PackAt is the form that carries it.
void VehicleSoundMessage::Pack(uint8_t out[kSize]) const
{
    const uint16_t word = SoundWord(*this);
    out[0] = static_cast<uint8_t>(word);
    out[1] = static_cast<uint8_t>(word >> 8);
    out[2] = static_cast<uint8_t>(channel);
}

VehicleSoundMessage VehicleSoundMessage::Unpack(const uint8_t in[kSize])
{
    return FromSoundWord(static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8), in[2]);
}

void VehicleSoundMessage::PackAt(uint8_t out[kSizeAt]) const
{
    const uint16_t word = SoundWord(*this);
    out[0] = static_cast<uint8_t>(word);
    out[1] = static_cast<uint8_t>(word >> 8);
    // z is at bit 0, y at 11 and x at 21, filling the word exactly: 11 + 10 + 11 = 32 bits. The
    // order is the reverse of the point array, and UnpackAt relies on it.
    const uint32_t where = PointField(point[2], kPointAcrossMax) | (PointField(point[1], kPointUpMax) << 11) |
                           (PointField(point[0], kPointAcrossMax) << 21);
    le::PutUInt32(out + 2, where);
    out[6] = static_cast<uint8_t>(channel);
}

VehicleSoundMessage VehicleSoundMessage::UnpackAt(const uint8_t in[kSizeAt])
{
    VehicleSoundMessage sound = FromSoundWord(static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8), in[6]);
    const uint32_t where = le::GetUInt32(in + 2);
    sound.point[2] = FromPointField(where, 0x3ffu);
    sound.point[1] = FromPointField(where >> 11, 0x1ffu);
    sound.point[0] = FromPointField(where >> 21, 0x3ffu);
    return sound;
}

// ---- Loose objects ----

namespace {

// Writes three 16-bit values. Too large a value, infinity included, is held at +-32767, and one
// that is not a number is sent as 0.
void PackLooseVector(uint8_t* at, const Vec3& v, float scale, float limit)
{
    const float values[3] = {v.x, v.y, v.z};
    for (int i = 0; i < 3; ++i) {
        int16_t field = 0;
        if (values[i] > limit)
            field = kLooseFieldMax;
        else if (values[i] < -limit)
            field = -kLooseFieldMax;
        else if (std::isfinite(values[i]))
            field = static_cast<int16_t>(std::nearbyint(values[i] * scale));
        le::PutInt16(at + 2 * i, field);
    }
}

Vec3 UnpackLooseVector(const uint8_t* at, float scale)
{
    const auto field = [at](int i) { return static_cast<float>(le::GetInt16(at + 2 * i)); };
    return Vec3(field(0) / scale, field(1) / scale, field(2) / scale);
}

} // namespace

// The index takes the first two bytes and is cut to 16 bits, so it must lie within -32768..32767;
// -1 survives the trip.
void StateCodec::PackLooseIndex(uint8_t* payload, int32_t index) { le::PutInt16(payload, static_cast<int16_t>(index)); }

int32_t StateCodec::UnpackLooseIndex(const uint8_t* payload) { return le::GetInt16(payload); }

void StateCodec::PackLooseVelocity(uint8_t* payload, const Vec3& velocity)
{
    // Steps of 1/64, so 1.5 is sent as 96, up to just under 512 either way.
    PackLooseVector(payload + kLooseVelocityOffset, velocity, kLooseVelocityScale, kLooseVelocityLimit);
}

Vec3 StateCodec::UnpackLooseVelocity(const uint8_t* payload)
{
    return UnpackLooseVector(payload + kLooseVelocityOffset, kLooseVelocityScale);
}

void StateCodec::PackLooseSpin(uint8_t* payload, const Vec3& spin)
{
    // Half the velocity's range for twice its resolution: steps of 1/128 up to just under 256.
    PackLooseVector(payload + kLooseSpinOffset, spin, kLooseSpinScale, kLooseSpinLimit);
}

Vec3 StateCodec::UnpackLooseSpin(const uint8_t* payload) { return UnpackLooseVector(payload + kLooseSpinOffset, kLooseSpinScale); }

} // namespace tarn
