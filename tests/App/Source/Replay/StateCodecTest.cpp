#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "App/Source/Replay/StateCodec.h"
#include "Framework/LittleEndian.h"
#include "Framework/Quaternion.h"
#include "Framework/Vec3.h"

using namespace tarn;

namespace {

struct PositionCase {
    float in[3];
    int32_t x, y, z; // the fields as signed values
    float out[3];
};

int32_t SignExtend(uint32_t value, int bits)
{
    const uint32_t shift = 32u - static_cast<uint32_t>(bits);
    return static_cast<int32_t>(value << shift) >> shift;
}

TEST(StateCodecTest, PositionsPackIntoTheirFieldsClampedAndUnpackAtTheirQuanta)
{
    const PositionCase cases[] = {
        {{40000.0f, 5000.0f, -40000.0f}, 0x1fffff, 0x7ffff, -0x1fffff, {32767.984375f, 4095.9921875f, -32767.984375f}},
        {{1.0f, -1.0f, 0.5f}, 64, -128, 32, {1.0f, -1.0f, 0.5f}},
        {{-40000.0f, -5000.0f, 40000.0f}, -0x1fffff, -0x7ffff, 0x1fffff, {-32767.984375f, -4095.9921875f, 32767.984375f}},
        // Halves round to even.
        {{1.0f / 128.0f, 3.0f / 256.0f, 3.0f / 128.0f}, 0, 2, 2, {0.0f, 1.0f / 64.0f, 1.0f / 32.0f}},
    };
    for (const PositionCase& c : cases) {
        uint8_t bytes[StateCodec::kPositionSize];
        StateCodec::PackPosition(c.in, bytes);
        const uint32_t p0 = le::GetUInt32(bytes);
        const uint32_t p1 = le::GetUInt32(bytes + 4);
        EXPECT_EQ(SignExtend(p0 & 0x3fffff, 22), c.x);
        EXPECT_EQ(SignExtend(p1 & 0x3fffff, 22), c.z);
        EXPECT_EQ(SignExtend((p0 >> 22) | ((p1 >> 22) << 10), 20), c.y);
        float out[3];
        StateCodec::UnpackPosition(bytes, out);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(out[i], c.out[i]) << c.in[0] << " axis " << i;
    }
}

TEST(StateCodecTest, TheIdentityPacksAsIndexZeroWithCentredFields)
{
    const uint32_t packed = StateCodec::PackOrientation(Quaternion(1.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(packed >> 30, 0u);
    EXPECT_EQ((packed >> 20) & 0x3ff, 511u);
    EXPECT_EQ((packed >> 10) & 0x3ff, 511u);
    EXPECT_EQ(packed & 0x3ff, 511u);
    EXPECT_EQ(StateCodec::UnpackOrientation(packed), Quaternion(1.0f, 0.0f, 0.0f, 0.0f));
}

TEST(StateCodecTest, ALargestNegativeComponentUnpacksAsTheNegatedQuaternion)
{
    const Quaternion q(0.1f, -0.9f, 0.3f, std::sqrt(1.0f - 0.01f - 0.81f - 0.09f));
    uint8_t bytes[StateCodec::kOrientationSize];
    StateCodec::PackOrientation(q, bytes);
    EXPECT_EQ(le::GetUInt32(bytes) >> 30, 1u);
    const Quaternion back = StateCodec::UnpackOrientation(bytes);
    EXPECT_NEAR(back.w, -q.w, 0.002f);
    EXPECT_NEAR(back.x, -q.x, 0.002f);
    EXPECT_NEAR(back.y, -q.y, 0.002f);
    EXPECT_NEAR(back.z, -q.z, 0.002f);
}

TEST(StateCodecTest, OfTwoEqualLargestComponentsTheLaterIsDropped)
{
    const float h = std::sqrt(0.5f);
    const struct {
        Quaternion q;
        uint32_t index;
    } cases[] = {
        {Quaternion(h, h, 0.0f, 0.0f), 1},
        {Quaternion(0.0f, 0.0f, h, h), 3},
        {Quaternion(h, 0.0f, h, 0.0f), 2},
        {Quaternion(0.5f, 0.5f, 0.5f, 0.5f), 3},
    };
    for (const auto& c : cases) {
        const uint32_t packed = StateCodec::PackOrientation(c.q);
        EXPECT_EQ(packed >> 30, c.index);
        const Quaternion back = StateCodec::UnpackOrientation(packed);
        EXPECT_NEAR(back.w, c.q.w, 0.002f);
        EXPECT_NEAR(back.x, c.q.x, 0.002f);
        EXPECT_NEAR(back.y, c.q.y, 0.002f);
        EXPECT_NEAR(back.z, c.q.z, 0.002f);
    }
}

} // namespace

namespace {

using SC = StateCodec;

uint32_t WordA(const uint8_t* p) { return le::GetUInt32(p + SC::kStatusWordA); }
uint16_t WheelWord(const uint8_t* p, int wheel)
{
    return static_cast<uint16_t>(p[8 + 2 * wheel] | (p[9 + 2 * wheel] << 8));
}

TEST(StateCodecTest, ControlsPackIntoStatusWordAAndDecodeBack)
{
    struct Case {
        float steering;
        uint32_t field;
        float decoded;
    };
    const Case steering[] = {{0.0f, 64, 0.0f}, {1.0f, 127, 1.0f}, {-1.0f, 1, -1.0f}, {1.5f, 127, 1.0f}};
    for (const Case& c : steering) {
        uint8_t p[SC::kVehicleStateSize] = {};
        SC::PackSteering(p, c.steering);
        EXPECT_EQ(WordA(p) & 0x7fu, c.field) << c.steering;
        EXPECT_EQ(SC::UnpackSteering(p), c.decoded) << c.steering;
    }
    uint8_t p[SC::kVehicleStateSize] = {};
    SC::PackGear(p, -1);
    EXPECT_EQ((WordA(p) >> 8) & 0xfu, 0u);
    EXPECT_EQ(SC::UnpackGear(p), -1);
    SC::PackGear(p, 0);
    EXPECT_EQ((WordA(p) >> 8) & 0xfu, 1u);
    SC::PackThrottle(p, 0.5f); // 15.5: halves go to even
    EXPECT_EQ((WordA(p) >> 12) & 0x1fu, 16u);
    EXPECT_FLOAT_EQ(SC::UnpackThrottle(p), 16.0f / 31.0f);
    SC::PackEngineSpeed(p, 12000.0f);
    EXPECT_EQ((WordA(p) >> 18) & 0xfffu, 4095u);
    EXPECT_EQ(std::lround(SC::UnpackEngineSpeed(p)), 10678);
    SC::PackEngineSpeed(p, -5.0f);
    EXPECT_EQ((WordA(p) >> 18) & 0xfffu, 0u);
}

TEST(StateCodecTest, EveryPackingSetsOnlyItsOwnBits)
{
    uint8_t p[SC::kVehicleStateSize];
    std::memset(p, 0xff, sizeof p);
    SC::PackSteering(p, 0.0f);
    SC::PackGear(p, 0);
    SC::PackThrottle(p, 0.0f);
    SC::PackEngineSpeed(p, 0.0f);
    EXPECT_EQ(WordA(p), 0xc00201c0u); // steering 64, gear field 1, bits 7, 17, 30 and 31 left
    SC::PackViewedSlot(p, 5);
    SC::PackSlotLevel(p, 0.0f);
    EXPECT_EQ(le::GetUInt32(p + SC::kStatusWordB), (0xf9ffffffu & ~(0x7fu << 18)) | (5u << 18));
    SC::SetStatusFlag(p, SC::kStatusWordB, 30, false);
    EXPECT_FALSE(SC::GetStatusBit(p, 30));
    EXPECT_EQ(SC::GetStatusBits(p), 3); // bits 28 and 29 stay set
    for (int i = 28; i < SC::kVehicleStateSize; ++i)
        EXPECT_EQ(p[i], 0xff) << i;
}

TEST(StateCodecTest, MotionFieldsClampAndKeepHalfAStep)
{
    uint8_t p[SC::kVehicleStateSize] = {};
    SC::PackVelocity(p, Vec3(300.0f, -200.0f, -300.0f));
    EXPECT_EQ(le::GetUInt32(p + 16) & 0x3fffu, 8191u);
    const Vec3 fast = SC::UnpackVelocity(p);
    EXPECT_EQ(fast.x, 255.96875f);
    EXPECT_EQ(fast.y, -4095.0f / 32.0f);
    EXPECT_EQ(fast.z, -255.96875f);

    const Vec3 v(12.3456f, -3.21f, -77.7f);
    const Vec3 w(1.234f, -20.5f, -7.0f);
    const Vec3 a(-9.81f, 4.0f, 33.3f);
    SC::PackVelocity(p, v);
    SC::PackAngularVelocity(p, w);
    SC::PackAcceleration(p, a);
    const Vec3 v2 = SC::UnpackVelocity(p);
    const Vec3 w2 = SC::UnpackAngularVelocity(p);
    const Vec3 a2 = SC::UnpackAcceleration(p);
    EXPECT_NEAR(v2.x, v.x, 1.0f / 64);
    EXPECT_NEAR(v2.y, v.y, 1.0f / 64);
    EXPECT_NEAR(v2.z, v.z, 1.0f / 64);
    EXPECT_NEAR(w2.x, w.x, 1.0f / 64);
    EXPECT_NEAR(w2.y, w.y, 1.0f / 256);
    EXPECT_NEAR(w2.z, w.z, 1.0f / 64);
    EXPECT_NEAR(a2.x, a.x, 1.0f / 64);
    EXPECT_EQ(a2.y, 0.0f);
    EXPECT_NEAR(a2.z, a.z, 1.0f / 64);

    // Not a number packs as 0 rather than as an undefined conversion.
    SC::PackVelocity(p, Vec3(std::nanf(""), 0.0f, 0.0f));
    EXPECT_EQ(SC::UnpackVelocity(p).x, 0.0f);
}

TEST(StateCodecTest, WheelWordsChooseTheirRanges)
{
    struct Case {
        float spin;
        uint32_t range;
        float decoded;
    };
    const Case cases[] = {
        {3.9f, 0, 3.875f}, {10.0f, 1, 10.0f}, {50.0f, 2, 50.0f}, {200.0f, 3, 200.0f},
        {400.0f, 3, 336.0f}, {3.96875f, 1, 4.0f}, {-50.0f, 2, -50.0f},
    };
    for (const Case& c : cases) {
        uint8_t p[SC::kVehicleStateSize] = {};
        SC::PackWheel(p, 2, 0.0f, c.spin);
        EXPECT_EQ((WheelWord(p, 2) >> 13) & 3u, c.range) << c.spin;
        float travel = 1.0f;
        float spin = 0.0f;
        SC::UnpackWheel(p, 2, travel, spin);
        EXPECT_EQ(spin, c.decoded) << c.spin;
        EXPECT_EQ(travel, 0.0f);
        EXPECT_EQ(WheelWord(p, 1), 0u);
    }
    const float travels[][2] = {{0.2f, 0.203125f}, {-0.1f, -0.1015625f}, {1.0f, 31.0f / 64 + 0.125f}};
    for (const auto& t : travels) {
        uint8_t p[SC::kVehicleStateSize] = {};
        SC::PackWheel(p, 0, t[0], 0.0f);
        float travel = 0.0f;
        float spin = 1.0f;
        SC::UnpackWheel(p, 0, travel, spin);
        EXPECT_EQ(travel, t[1]) << t[0];
        EXPECT_EQ(spin, 0.0f);
    }
}

} // namespace
