#include "App/Source/Replay/StateCodec.h"

#include <cmath>

#include "Framework/LittleEndian.h"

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

// Multiplied in single precision and rounded half to even, after the clamp.
int32_t Quantise(float value, float limit, int32_t maxField, float scale)
{
    if (value > limit)
        return maxField;
    if (value < -limit)
        return -maxField;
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

} // namespace tarn
