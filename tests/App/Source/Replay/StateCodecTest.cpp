#include <gtest/gtest.h>

#include "App/Source/Replay/StateCodec.h"
#include "Framework/LittleEndian.h"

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
