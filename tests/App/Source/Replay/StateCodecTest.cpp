/*
 * Checks the codec that packs vehicle, loose object, pose and sound data into bit fields and reads
 * it back. The position and orientation packers are tested by themselves first, since the wire
 * form, the brief state, the loose object state and the pose are built on them or compared with
 * them. Expected fields are worked out from each field's step and limit, with attention to
 * rounding, clamping and values that are not numbers. Buffers filled with 0xff or a pattern
 * beforehand reveal writes outside a field. The slope test loads a ground surface that the whole
 * program shares and resets it afterwards.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>

#include <gtest/gtest.h>

#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/StateCodec.h"
#include "App/Source/World/hattree.h"
#include "Engine/cubeInstance.h"
#include "Framework/LittleEndian.h"
#include "Framework/Matrix33.h"
#include "Framework/Quaternion.h"
#include "Framework/Vec3.h"
#include "support/SimpleCar.h"
#include "support/TestFolder.h"

using namespace tarn;

namespace {

// Holds a position in metres, the signed fields it must pack into and the position that must come
// back. x and z have 22 bits in steps of 1/64 m, y has 20 bits in steps of 1/128 m.
struct PositionCase {
    float in[3];
    int32_t x, y, z; // the fields as signed values
    float out[3];
};

int32_t SignExtend(uint32_t value, int bits)
{
    // Moves the field's sign bit up to bit 31 and lets the signed shift copy it back down. For 22
    // bits the shift is 10: 0x200001 becomes 0x80000400 and returns as -0x1fffff. The width must
    // be 1 to 32, as a shift by 32 is undefined.
    const uint32_t shift = 32u - static_cast<uint32_t>(bits);
    return static_cast<int32_t>(value << shift) >> shift;
}

TEST(StateCodecTest, PositionsPackIntoTheirFieldsClampedAndUnpackAtTheirQuanta)
{
    // The limits are the same size on both sides: 0x1fffff / 64 is 32767.984375 and 0x7ffff / 128
    // is 4095.9921875. In the last row the scaled values are 0.5, 1.5 and 1.5, which become 0, 2
    // and 2.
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
        // y is split over the two words: its low 10 bits sit above x in the first and its high 10
        // bits above z in the second.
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
    // The top two bits name the component that is left out, counted w, x, y, z, and the other
    // three take 10 bits each. A zero component is stored as 511, the middle of 0 to 1022.
    EXPECT_EQ(packed >> 30, 0u);
    EXPECT_EQ((packed >> 20) & 0x3ff, 511u);
    EXPECT_EQ((packed >> 10) & 0x3ff, 511u);
    EXPECT_EQ(packed & 0x3ff, 511u);
    // Exact equality holds because field 511 decodes to exactly 0, which leaves exactly 1 for the
    // component that was left out.
    EXPECT_EQ(StateCodec::UnpackOrientation(packed), Quaternion(1.0f, 0.0f, 0.0f, 0.0f));
}

TEST(StateCodecTest, ALargestNegativeComponentUnpacksAsTheNegatedQuaternion)
{
    // The last component works out at 0.3, so x is the largest in size and is left out. Its sign
    // is not stored and it is rebuilt as positive, so the packer negates the other three. A
    // quaternion and its negation are the same rotation.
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

// A tie goes to the component with the higher index, so four equal halves leave out z, index 3.
// The choice changes the packed word though not the rotation, so data compared bit for bit depends
// on it.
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
// The four wheel words start at byte 8, two bytes each with the low byte first. Wheel 2 is in
// bytes 12 and 13, and the velocity follows at byte 16.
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
    // Steering is centred on 64 with 63 steps to each side, so full lock gives 127 or 1. A value
    // of 1.5 is held at full lock.
    const Case steering[] = {{0.0f, 64, 0.0f}, {1.0f, 127, 1.0f}, {-1.0f, 1, -1.0f}, {1.5f, 127, 1.0f}};
    for (const Case& c : steering) {
        uint8_t p[SC::kVehicleStateSize] = {};
        SC::PackSteering(p, c.steering);
        EXPECT_EQ(WordA(p) & 0x7fu, c.field) << c.steering;
        EXPECT_EQ(SC::UnpackSteering(p), c.decoded) << c.steering;
    }
    uint8_t p[SC::kVehicleStateSize] = {};
    // The gear is stored one higher than its value, which lets reverse, -1, fit an unsigned field
    // as 0.
    SC::PackGear(p, -1);
    EXPECT_EQ((WordA(p) >> 8) & 0xfu, 0u);
    EXPECT_EQ(SC::UnpackGear(p), -1);
    SC::PackGear(p, 0);
    EXPECT_EQ((WordA(p) >> 8) & 0xfu, 1u);
    SC::PackThrottle(p, 0.5f); // 15.5: halves go to even
    EXPECT_EQ((WordA(p) >> 12) & 0x1fu, 16u);
    EXPECT_FLOAT_EQ(SC::UnpackThrottle(p), 16.0f / 31.0f);
    // The field holds 0.3835 steps per unit of engine speed. 12000 would need 4602 and is held at
    // 4095, which decodes to about 10678; a negative speed is held at 0.
    SC::PackEngineSpeed(p, 12000.0f);
    EXPECT_EQ((WordA(p) >> 18) & 0xfffu, 4095u);
    EXPECT_EQ(std::lround(SC::UnpackEngineSpeed(p)), 10678);
    SC::PackEngineSpeed(p, -5.0f);
    EXPECT_EQ((WordA(p) >> 18) & 0xfffu, 0u);
}

TEST(StateCodecTest, EveryPackingSetsOnlyItsOwnBits)
{
    uint8_t p[SC::kVehicleStateSize];
    // Starting from all ones shows two faults at once: a field that is merged without clearing its
    // old bits, and one that clears bits belonging to a neighbour.
    std::memset(p, 0xff, sizeof p);
    SC::PackSteering(p, 0.0f);
    SC::PackGear(p, 0);
    SC::PackThrottle(p, 0.0f);
    SC::PackEngineSpeed(p, 0.0f);
    EXPECT_EQ(WordA(p), 0xc00201c0u); // steering 64, gear field 1, bits 7, 17, 30 and 31 left
    SC::PackViewedSlot(p, 5);
    SC::PackSlotLevel(p, 0.0f);
    // The level takes bits 25 and 26, which 0xf9ffffff clears, and the viewed slot takes the seven
    // bits from 18 up. The other bits of the word must still be ones.
    EXPECT_EQ(le::GetUInt32(p + SC::kStatusWordB), (0xf9ffffffu & ~(0x7fu << 18)) | (5u << 18));
    SC::SetStatusFlag(p, SC::kStatusWordB, 30, false);
    EXPECT_FALSE(SC::GetStatusBit(p, 30));
    EXPECT_EQ(SC::GetStatusBits(p), 3); // bits 28 and 29 stay set
    // From byte 28 on lie the position and angles, which none of the status packers may touch.
    for (int i = 28; i < SC::kVehicleStateSize; ++i)
        EXPECT_EQ(p[i], 0xff) << i;
}

TEST(StateCodecTest, MotionFieldsClampAndKeepHalfAStep)
{
    uint8_t p[SC::kVehicleStateSize] = {};
    SC::PackVelocity(p, Vec3(300.0f, -200.0f, -300.0f));
    // The first velocity field is 14 bits wide with a step of 1/32, so it ends at 8191 / 32 =
    // 255.96875. The vertical field is a bit narrower and ends at 4095 / 32, about 128.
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
    // The tolerances are half a step: 1/64 where the step is 1/32, and 1/256 for the spin about y,
    // which has a finer step of 1/128.
    EXPECT_NEAR(v2.x, v.x, 1.0f / 64);
    EXPECT_NEAR(v2.y, v.y, 1.0f / 64);
    EXPECT_NEAR(v2.z, v.z, 1.0f / 64);
    EXPECT_NEAR(w2.x, w.x, 1.0f / 64);
    EXPECT_NEAR(w2.y, w.y, 1.0f / 256);
    EXPECT_NEAR(w2.z, w.z, 1.0f / 64);
    EXPECT_NEAR(a2.x, a.x, 1.0f / 64);
    // The vertical acceleration is not carried, so 4.0 comes back as exactly 0.
    EXPECT_EQ(a2.y, 0.0f);
    EXPECT_NEAR(a2.z, a.z, 1.0f / 64);

    // Not a number packs as 0 rather than as an undefined conversion.
    SC::PackVelocity(p, Vec3(std::nanf(""), 0.0f, 0.0f));
    EXPECT_EQ(SC::UnpackVelocity(p).x, 0.0f);
}

TEST(StateCodecTest, ALooseObjectsStateKeepsItsFieldsApartAndClampsItsVectors)
{
    uint8_t p[SC::kLooseStateSize];
    // The pattern stands for old contents: each packer must overwrite its whole field, and none
    // may disturb a field packed before it, since all are read back only at the end.
    std::memset(p, 0xAB, sizeof p);
    SC::PackLooseIndex(p, -2);
    const float position[3] = {12.0f, 3.0f, -7.5f};
    SC::PackPosition(position, p + SC::kLoosePositionOffset);
    SC::PackOrientation(Quaternion(), p + SC::kLooseOrientationOffset);
    SC::PackLooseVelocity(p, Vec3(1.5f, -600.0f, std::nanf("")));
    // Spin is stored in steps of 1/128, so 300 is held at 32767 / 128, just under 256, while 255
    // still fits. Velocity uses 1/64, which doubles the reach and halves the precision.
    SC::PackLooseSpin(p, Vec3(-0.25f, 300.0f, 255.0f));

    EXPECT_EQ(SC::UnpackLooseIndex(p), -2);
    float back[3];
    SC::UnpackPosition(p + SC::kLoosePositionOffset, back);
    EXPECT_FLOAT_EQ(back[2], -7.5f);
    const Vec3 v = SC::UnpackLooseVelocity(p);
    EXPECT_EQ(v.x, 1.5f);
    EXPECT_EQ(v.y, -32767.0f / 64.0f); // beyond 511.98 m/s: the field's limit
    EXPECT_EQ(v.z, 0.0f);              // not a number: 0
    const Vec3 w = SC::UnpackLooseSpin(p);
    EXPECT_EQ(w.x, -0.25f);
    EXPECT_EQ(w.y, 32767.0f / 128.0f);
    EXPECT_EQ(w.z, 255.0f);
    // The spin's last field ends the payload.
    EXPECT_EQ(le::GetInt16(p + SC::kLooseStateSize - 2), 255 * 128);
}

// Bits 13 and 14 of a wheel word select one of four ranges by the size of the spin, not its sign:
// 50 and -50 both use range 2. A spin of 400 is held at the top of the last range, 336. 3.96875 no
// longer fits range 0, whose nearest value is 3.875, and comes back from range 1 as 4.0.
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
        // The outputs start at values other than the expected ones, so an UnpackWheel that left
        // one unset would fail.
        float travel = 1.0f;
        float spin = 0.0f;
        SC::UnpackWheel(p, 2, travel, spin);
        EXPECT_EQ(spin, c.decoded) << c.spin;
        EXPECT_EQ(travel, 0.0f);
        // Packing wheel 2 must leave the word of its neighbour at 0.
        EXPECT_EQ(WheelWord(p, 1), 0u);
    }
    // The last expected value is written as its parts, 31 steps of 1/64 above a base of 0.125, and
    // a travel of 1.0 is held there. Measured the same way 0.2 is 4.8 steps above the base,
    // rounded to 5: 0.125 + 5/64 = 0.203125.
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

namespace {

using SC = StateCodec;

// A full state as a computer car writes it, with its position and angles.
void MakeFullState(NetMessage& record, const Vec3& position, const Vec3& angles)
{
    ASSERT_TRUE(record.Init(kFamilyVehicleState, 0, SC::kVehicleStateSize, 6, 40.5f, kClassNormal));
    uint8_t* p = record.Payload();
    // As 37 is odd, no two of these bytes are equal, so a byte that moved or was overwritten shows
    // in a comparison. Some tests later pack real fields over part of the pattern.
    for (int i = 0; i < SC::kPositionOffset; ++i)
        p[i] = static_cast<uint8_t>(37 * i + 11);
    const float floats[6] = {position.x, position.y, position.z, angles.x, angles.y, angles.z};
    // Position and angles follow each other as six little-endian floats, 24 bytes that complete
    // the full state.
    for (int i = 0; i < 6; ++i)
        le::PutFloat(p + SC::kPositionOffset + 4 * i, floats[i]);
}

Vec3 Floats(const uint8_t* at) { return Vec3(le::GetFloat(at), le::GetFloat(at + 4), le::GetFloat(at + 8)); }

// The angle between the rotations of two sets of Euler angles.
float RotationBetween(const Vec3& a, const Vec3& b)
{
    const Quaternion p = QuaternionFromEuler(a);
    const Quaternion q = QuaternionFromEuler(b);
    // The absolute value is taken because a quaternion and its negation are the same rotation;
    // without it equal rotations could seem a full turn apart.
    const float d = std::fabs(p.w * q.w + p.x * q.x + p.y * q.y + p.z * q.z);
    // Rounding can push the product slightly above 1, where acos gives no number. The factor 2
    // turns the half angle that quaternions hold into the rotation's angle.
    return 2.0f * std::acos(std::min(d, 1.0f));
}

TEST(StateCodecTest, TheWireFormPacksPositionAndOrientationAndComesBackWithinAQuantum)
{
    const struct {
        Vec3 position;
        Vec3 angles;
    } cases[] = {
        {Vec3(812.51f, 14.003f, -233.2571f), Vec3(0.02f, 1.3f, -0.01f)},
        {Vec3(-30000.0f, -4000.0f, 12.0f), Vec3(-0.4f, -3.1f, 0.7f)},
        {Vec3(0.0f, 0.0f, 0.0f), Vec3(0.0f, 0.0f, 0.0f)},
        {Vec3(5.0f, 1.0f, 5.0f), Vec3(1.5f, 2.0f, -2.5f)},
    };
    // One orientation quantum: the field step, doubled for the rotation angle, and the
    // largest component's root taking up the other three's rounding.
    const float quantum = 4.0f * 0.0013837706064805388f;
    for (const auto& c : cases) {
        NetMessage full;
        MakeFullState(full, c.position, c.angles);
        NetMessage record;
        // The codec works on the record in place, so the full state is kept aside for comparison
        // after both steps.
        record.Copy(full);
        SC::CompressVehicleState(record);
        EXPECT_EQ(record.GetPayloadLength(), SC::kWireStateSize);
        EXPECT_EQ(record.GetFamily(), kFamilyVehicleState);
        EXPECT_EQ(record.GetSlot(), 6);
        EXPECT_EQ(record.GetTime(), 40.5f);
        // The bytes ahead of the position pass through both directions unchanged. Only the 24
        // bytes of floats shrink, to 8 for the position and 4 for the orientation, which takes the
        // payload from 52 bytes to 40.
        EXPECT_EQ(std::memcmp(record.Payload(), full.Payload(), SC::kPositionOffset), 0);
        uint8_t position[SC::kPositionSize];
        const float floats[3] = {c.position.x, c.position.y, c.position.z};
        SC::PackPosition(floats, position);
        // The wire form must hold exactly what the separate packers produce, with the position at
        // byte 28 and the orientation at byte 36.
        EXPECT_EQ(std::memcmp(record.Payload() + 28, position, 8), 0);
        EXPECT_EQ(le::GetUInt32(record.Payload() + 36), SC::PackOrientation(QuaternionFromEuler(c.angles)));

        SC::DecompressVehicleState(record);
        EXPECT_EQ(record.GetPayloadLength(), SC::kVehicleStateSize);
        EXPECT_EQ(std::memcmp(record.Payload(), full.Payload(), SC::kPositionOffset), 0);
        const Vec3 p = Floats(record.Payload() + SC::kPositionOffset);
        EXPECT_NEAR(p.x, c.position.x, 1.0f / 128);
        EXPECT_NEAR(p.y, c.position.y, 1.0f / 256);
        EXPECT_NEAR(p.z, c.position.z, 1.0f / 128);
        // The angles are compared as rotations because one rotation can be written as more than
        // one set of Euler angles, and decompression may return another set than went in.
        EXPECT_LE(RotationBetween(Floats(record.Payload() + SC::kAnglesOffset), c.angles), quantum)
            << c.angles.x << " " << c.angles.y << " " << c.angles.z;
    }
}

TEST(StateCodecTest, OnlyAFullStateIsCompressedAndOnlyItsWireFormDecompressed)
{
    NetMessage full;
    MakeFullState(full, Vec3(1.0f, 2.0f, 3.0f), Vec3(0.1f, 0.2f, 0.3f));
    // Each row differs from a full state in one respect: the length, the type, the family, or a
    // length that is already the wire form's. Compression must leave all four as they are.
    const struct {
        int family, type, length;
    } others[] = {{kFamilyVehicleState, 0, 51}, {kFamilyVehicleState, 7, 52}, {kFamilyVehicleEvent, 0, 52},
                  {kFamilyVehicleState, 0, 40}};
    for (const auto& o : others) {
        NetMessage record;
        std::memcpy(record.Bytes(), full.Bytes(), NetMessage::kSize);
        // The header word holds the family from bit 29, the type from bit 18, the payload length
        // from bit 8 and the slot, 6, at the bottom.
        record.SetHeader((o.family << 29) | (o.type << 18) | (o.length << 8) | 6);
        NetMessage before;
        std::memcpy(before.Bytes(), record.Bytes(), NetMessage::kSize);
        SC::CompressVehicleState(record);
        EXPECT_EQ(std::memcmp(record.Bytes(), before.Bytes(), NetMessage::kSize), 0) << o.type << " " << o.length;
        // The 40 byte row is a valid wire form, so decompressing it would rightly change it, and
        // it is left out of this half.
        if (o.length != SC::kWireStateSize) {
            SC::DecompressVehicleState(record);
            EXPECT_EQ(std::memcmp(record.Bytes(), before.Bytes(), NetMessage::kSize), 0) << o.length;
        }
    }
}

TEST(StateCodecTest, AWireOrientationOfNoUnitQuaternionIsStillANumber)
{
    // Three fields at their top: their squares sum to 1.5, beyond a unit quaternion.
    for (uint32_t index = 0; index < 4; ++index) {
        // Field 1023 lies 512 steps above the centre, about 0.7085, and three such squares sum to
        // about 1.506. What is left for the missing component is negative, so it must be held at 0
        // before the root is taken.
        const Quaternion q = SC::UnpackOrientation((index << 30) | 0x3fffffffu);
        const float c[4] = {q.w, q.x, q.y, q.z};
        EXPECT_EQ(c[index], 0.0f) << index;
        for (float v : c)
            EXPECT_TRUE(std::isfinite(v));
    }
    // Angles that are not numbers pack as some rotation, not an undefined conversion.
    const uint32_t packed = SC::PackOrientation(Quaternion(std::nanf(""), std::nanf(""), 0.0f, 0.0f));
    const Quaternion back = SC::UnpackOrientation(packed);
    EXPECT_TRUE(std::isfinite(back.w) && std::isfinite(back.x) && std::isfinite(back.y) && std::isfinite(back.z));
}

// The last two bytes of a brief state share four fields: the top two bits of the third velocity
// component, then six bits of heading, two of throttle class and six of engine speed.
uint16_t HeadWord(const uint8_t* brief) { return static_cast<uint16_t>(brief[12] | (brief[13] << 8)); }

// A brief state with the given heading field, throttle class and engine speed field, at
// rest at (10, 1, -20).
void MakeBrief(uint8_t brief[SC::kBriefStateSize], uint32_t heading, uint32_t throttleClass, uint32_t speed)
{
    const float position[3] = {10.0f, 1.0f, -20.0f};
    SC::PackPosition(position, brief);
    // The car is at rest only if this word is zero and the low two bits of the word after it are
    // too, which is why the heading is shifted up by 2.
    le::PutUInt32(brief + 8, 0);
    const uint32_t head = (heading << 2) | (throttleClass << 8) | (speed << 10);
    brief[12] = static_cast<uint8_t>(head);
    brief[13] = static_cast<uint8_t>(head >> 8);
}

TEST(StateCodecTest, ABriefStateCarriesPositionVelocityHeadingThrottleClassAndEngineSpeed)
{
    NetMessage full;
    MakeFullState(full, Vec3(812.51f, 14.003f, -233.2571f), Vec3(0.1f, -std::numbers::pi_v<float>, 0.2f));
    uint8_t* p = full.Payload();
    SC::PackVelocity(p, Vec3(41.0f, -100.0f, -300.0f));
    SC::PackThrottle(p, 0.75f); // field 23, 0.742: class 1
    SC::PackEngineSpeed(p, 690.0f);
    // The two spare bytes past the 14 of a brief state must keep their 0xff, which shows that the
    // packer stays inside its size.
    uint8_t brief[SC::kBriefStateSize + 2];
    std::memset(brief, 0xff, sizeof brief);
    SC::PackBriefState(brief, p);
    EXPECT_EQ(brief[14], 0xff);
    EXPECT_EQ(brief[15], 0xff);
    float position[3];
    SC::UnpackPosition(brief, position);
    EXPECT_NEAR(position[0], 812.51f, 1.0f / 128);
    const uint32_t w = le::GetUInt32(brief + 8);
    const uint16_t head = HeadWord(brief);
    EXPECT_EQ(w & 0xfffu, 328u);                           // 41 x 8
    EXPECT_EQ((w >> 12) & 0x3ffu, static_cast<uint32_t>(-511) & 0x3ffu); // held at -63.875
    // The third velocity component is split: ten bits end the velocity word and two begin the
    // next. -300 is held at -2047 eighths, or -255.875.
    EXPECT_EQ((w >> 22) | ((head & 3u) << 10), static_cast<uint32_t>(-2047) & 0xfffu);
    // The heading counts 64ths of a turn. -pi is -32 of them, which wraps to 32 in six bits and
    // expands to pi.
    EXPECT_EQ((head >> 2) & 0x3fu, 32u); // a heading of -pi
    EXPECT_EQ((head >> 8) & 3u, 1u);
    EXPECT_EQ(head >> 10, 14u); // 690 / 50 = 13.8
    // An engine beyond the field's 63 steps is held there, not wrapped to a standing engine.
    SC::PackEngineSpeed(p, 5000.0f);
    SC::PackBriefState(brief, p);
    EXPECT_EQ(HeadWord(brief) >> 10, 63u);

    // Expanded, the heading of -pi is pi, the same direction, and the velocity comes back
    // at its brief precision.
    NetMessage record;
    record.Copy(full);
    // The record still holds the earlier state with a pitch of 0.1 and a roll of 0.2. Neither
    // survives here: the expected angles are level.
    SC::ExpandBriefState(brief, record, 50.0f);
    const Vec3 angles = Floats(record.Payload() + SC::kAnglesOffset);
    EXPECT_NEAR(angles.x, 0.0f, 1e-6f);
    EXPECT_NEAR(std::fabs(angles.y), std::numbers::pi_v<float>, 1e-6f);
    EXPECT_NEAR(angles.z, 0.0f, 1e-6f);
    const Vec3 v = SC::UnpackVelocity(record.Payload());
    EXPECT_EQ(v.x, 41.0f);
    EXPECT_EQ(v.y, -63.875f);
    EXPECT_EQ(v.z, -255.875f);
}

TEST(StateCodecTest, ExpandingABriefStateSetsThrottleAndEngineSpeedByClass)
{
    // Each throttle class stands for one fixed throttle, and a higher class for a wider one:
    // fields 18, 22, 27 and 31. The engine speed field counts 50s and is converted to the full
    // state's scale, so 63 gives 63 x 50 x 0.3835 = 1208.
    const struct {
        uint32_t throttleClass, speed;
        uint32_t throttleField, speedField;
    } cases[] = {
        {1, 7, 22, 134},  // 0.72 x 31 = 22.32; 7 x 50 x 0.3835 = 134.225
        {3, 10, 31, 192}, // 10 x 50 x 0.3835 = 191.75
        {0, 0, 18, 0},    // 0.58 x 31 = 17.98
        {2, 63, 27, 1208},
    };
    for (const auto& c : cases) {
        uint8_t brief[SC::kBriefStateSize];
        MakeBrief(brief, 0, c.throttleClass, c.speed);
        NetMessage record;
        SC::BuildStateFromBrief(brief, record, 12, 3.5f);
        const uint32_t a = le::GetUInt32(record.Payload());
        EXPECT_EQ((a >> 12) & 0x1fu, c.throttleField) << c.throttleClass;
        EXPECT_EQ((a >> 18) & 0xfffu, c.speedField) << c.speed;
    }
}

TEST(StateCodecTest, AStateBuiltFromABriefOneHasZeroesWhereTheBriefCarriesNothing)
{
    uint8_t brief[SC::kBriefStateSize];
    MakeBrief(brief, 0, 3, 10);
    // Velocity is in eighths: the low 12 bits hold 8, which is 1 m/s, and the 10 bits above them
    // hold 16, which is 2 m/s.
    le::PutUInt32(brief + 8, (16u << 12) | 8u); // 1 m/s across, 2 m/s up
    NetMessage record;
    // The record starts as all ones, so a byte the builder failed to write would be found.
    // BuildStateFromBrief has to set the header as well as the payload.
    std::memset(record.Bytes(), 0xff, NetMessage::kSize);
    SC::BuildStateFromBrief(brief, record, 12, 3.5f);
    EXPECT_EQ(record.GetFamily(), kFamilyVehicleState);
    EXPECT_EQ(record.GetType(), 0);
    EXPECT_EQ(record.GetPayloadLength(), SC::kVehicleStateSize);
    EXPECT_EQ(record.GetSlot(), 12);
    EXPECT_EQ(record.GetTime(), 3.5f);
    const uint8_t* p = record.Payload();
    EXPECT_EQ(le::GetUInt32(p), (31u << 12) | (192u << 18)); // only throttle and engine speed
    // Bytes 4 to 15 are the second status word and the four wheel words, about which a brief state
    // says nothing.
    for (int i = 4; i < 16; ++i)
        EXPECT_EQ(p[i], 0) << i;
    const Vec3 v = SC::UnpackVelocity(p);
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 2.0f);
    EXPECT_EQ(v.z, 0.0f);
    EXPECT_TRUE(SC::UnpackAngularVelocity(p).IsZero());
    EXPECT_TRUE(SC::UnpackAcceleration(p).IsZero());
    EXPECT_EQ(Floats(p + SC::kPositionOffset).x, 10.0f);
    EXPECT_EQ(Floats(p + SC::kPositionOffset).z, -20.0f);
    // Heading 0 is the zero angles' own: they stay exactly zero.
    EXPECT_TRUE(Floats(p + SC::kAnglesOffset).IsZero());
}

TEST(StateCodecTest, APreviousOrientationWithinAboutThreeDegreesOfTheHeadingIsKept)
{
    // Heading field 8 is 45 degrees; one step is 5.6 degrees.
    const float step = 6.2831854820251465f / 64.0f;
    const struct {
        float yaw;
        bool kept;
    } cases[] = {
        {8 * step + 0.04f, true},  // 2.3 degrees off
        {8 * step - 0.04f, true},
        {8 * step + 0.06f, false}, // 3.4 degrees off
        {8 * step - 0.5f, false},
    };
    for (const auto& c : cases) {
        // The small pitch and roll tell the two outcomes apart: an orientation that is kept still
        // has them, one rebuilt from the heading is level.
        const Vec3 previous(0.03f, c.yaw, -0.02f);
        NetMessage record;
        MakeFullState(record, Vec3(0.0f, 0.0f, 0.0f), previous);
        uint8_t brief[SC::kBriefStateSize];
        MakeBrief(brief, 8, 0, 0);
        SC::ExpandBriefState(brief, record, 9.0f);
        const Vec3 angles = Floats(record.Payload() + SC::kAnglesOffset);
        // A kept orientation is compared exactly because it must stay untouched, not be worked out
        // anew. The time is replaced in both cases.
        if (c.kept) {
            EXPECT_EQ(angles.x, previous.x) << c.yaw;
            EXPECT_EQ(angles.y, previous.y) << c.yaw;
            EXPECT_EQ(angles.z, previous.z) << c.yaw;
        } else {
            EXPECT_NEAR(angles.x, 0.0f, 1e-6f) << c.yaw;
            EXPECT_NEAR(angles.y, 8 * step, 1e-6f) << c.yaw;
            EXPECT_NEAR(angles.z, 0.0f, 1e-6f) << c.yaw;
        }
        EXPECT_EQ(record.GetTime(), 9.0f);
    }
    // A previous orientation that is not a number is replaced.
    NetMessage record;
    MakeFullState(record, Vec3(0.0f, 0.0f, 0.0f), Vec3(std::nanf(""), 0.0f, 0.0f));
    uint8_t brief[SC::kBriefStateSize];
    MakeBrief(brief, 8, 0, 0);
    SC::ExpandBriefState(brief, record, 9.0f);
    EXPECT_NEAR(Floats(record.Payload() + SC::kAnglesOffset).y, 8 * step, 1e-6f);
}

TEST(StateCodecTest, ABriefStateOnASlopeTakesTheGroundsNormal)
{
    const std::filesystem::path folder = testing_support::FreshTestFolder();
    // Rising 0.1 per metre toward +x, under the brief state's point (10, 1, -20).
    ASSERT_TRUE(testing_support::LoadPlaneHat(folder.string(), 100.0, 0.1, 0.0));
    uint8_t brief[SC::kBriefStateSize];
    // Field 16 of 64 is a quarter turn. Facing straight up the slope makes the whole gradient
    // appear as pitch.
    MakeBrief(brief, 16, 0, 0); // heading pi/2: along +x, up the slope
    NetMessage record;
    SC::BuildStateFromBrief(brief, record, 3, 1.0f);
    const Matrix33 m = Matrix33FromEuler(Floats(record.Payload() + SC::kAnglesOffset));
    // The normal of a plane that rises 0.1 per metre along x is (-0.1, 1, 0), whose length is the
    // root of 1.01; this factor brings it to unit length.
    const float s = 1.0f / std::sqrt(1.01f);
    // The car's up axis is the plane's normal, its forward axis climbs with the slope.
    EXPECT_NEAR(m.m[0][1], -0.1f * s, 1e-5f);
    EXPECT_NEAR(m.m[1][1], s, 1e-5f);
    EXPECT_NEAR(m.m[2][1], 0.0f, 1e-5f);
    // Column 2 of the matrix is the forward axis, as column 1 is the up axis. Forward is (1, 0.1,
    // 0) at unit length, at right angles to the normal.
    EXPECT_NEAR(m.m[0][2], s, 1e-5f);
    EXPECT_NEAR(m.m[1][2], 0.1f * s, 1e-5f);
    // The loaded ground belongs to the whole program. Left in place it would tilt the brief states
    // of tests that expect level angles.
    HatTree::Reset();
}

TEST(StateCodecTest, SoundEventsPackTheirFieldsHeldAtTheirLimits)
{
    // Pitch spans 0 to 5 in 511 steps, so 1.25 gives 127.75 and packs as 128. Pitch and volume are
    // held at their limits, but the mode keeps only its low two bits: 5 is 101 in binary and
    // leaves 1.
    const struct {
        float pitch, volume;
        int32_t mode;
        uint32_t pitchField, volumeField, modeField;
    } cases[] = {
        {1.25f, 0.5f, 2, 128, 16, 2}, // 127.75 rounds up; 15.5 to even
        {10.0f, 2.0f, 5, 511, 31, 1},
        {-1.0f, -0.5f, 0, 0, 0, 0},
        {std::nanf(""), std::nanf(""), 3, 0, 0, 3},
    };
    for (const auto& c : cases) {
        VehicleSoundMessage sound;
        sound.channel = 200;
        sound.mode = c.mode;
        sound.pitch = c.pitch;
        sound.volume = c.volume;
        uint8_t bytes[VehicleSoundMessage::kSize + 1];
        std::memset(bytes, 0xff, sizeof bytes);
        sound.Pack(bytes);
        // The first two bytes form one word with pitch in bits 0 to 8, volume in bits 9 to 13 and
        // mode in bits 14 and 15. The channel has the third byte to itself.
        const uint32_t word = bytes[0] | (bytes[1] << 8);
        EXPECT_EQ(word & 0x1ffu, c.pitchField) << c.pitch;
        EXPECT_EQ((word >> 9) & 0x1fu, c.volumeField) << c.volume;
        EXPECT_EQ(word >> 14, c.modeField) << c.mode;
        EXPECT_EQ(bytes[2], 200);
        EXPECT_EQ(bytes[3], 0xff);
        const VehicleSoundMessage back = VehicleSoundMessage::Unpack(bytes);
        EXPECT_EQ(back.channel, 200);
        EXPECT_EQ(back.mode, static_cast<int32_t>(c.modeField));
        EXPECT_EQ(back.volume, static_cast<float>(c.volumeField) / 31.0f);
        EXPECT_EQ(back.pitch, static_cast<float>(c.pitchField) * 4.0f / 511.0f * 1.25f);
    }
}

TEST(StateCodecTest, ASoundAtAPointCarriesItInCentimetresHeldWithinItsFields)
{
    VehicleSoundMessage sound;
    sound.channel = 7;
    sound.pitch = 1.25f;
    sound.volume = 0.5f;
    sound.point[0] = 0.0f;
    sound.point[1] = 0.0f;
    sound.point[2] = -0.5f;
    uint8_t bytes[VehicleSoundMessage::kSizeAt + 1];
    std::memset(bytes, 0xff, sizeof bytes);
    sound.PackAt(bytes);
    // z comes lowest, with its sign in bit 0 and its size in centimetres from bit 1 up, so -0.5 m
    // gives 1 plus 50 shifted by one. x and y are 0 and add nothing.
    EXPECT_EQ(le::GetUInt32(bytes + 2), 1u | (50u << 1));
    EXPECT_EQ(bytes[6], 7);
    EXPECT_EQ(bytes[7], 0xff);
    EXPECT_EQ(bytes[0] | (bytes[1] << 8), 128 | (16 << 9));

    // Beyond 1023 cm across and 511 cm up each is held at its top, and its sign stays
    // its own rather than the next field's.
    const float points[][3] = {{20.0f, -9.0f, -15.0f}, {-1.234f, 2.5f, 3.0f}, {10.23f, -5.11f, 10.23f}};
    // The size is held while the sign is kept: -9.0 m up becomes -5.11 and -15.0 m becomes -10.23.
    // Inside the limits the value is cut to whole centimetres, so -1.234 gives -1.23.
    const float expected[][3] = {{10.23f, -5.11f, -10.23f}, {-1.23f, 2.5f, 3.0f}, {10.23f, -5.11f, 10.23f}};
    for (int i = 0; i < 3; ++i) {
        std::copy(points[i], points[i] + 3, sound.point);
        sound.PackAt(bytes);
        const VehicleSoundMessage back = VehicleSoundMessage::UnpackAt(bytes);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(back.point[k], expected[i][k], 2e-6f) << i << " axis " << k;
        EXPECT_EQ(back.channel, 7);
        EXPECT_EQ(back.volume, 16.0f / 31.0f);
    }
}

TEST(StateCodecTest, ASpeedByteHoldsEightsWithItsSign)
{
    // Bit 7 is the sign and the low seven bits count eights, truncated toward zero: 20 / 8 is 2.5,
    // so 2 is stored and 16 comes back. The most it can hold is 127 x 8 = 1016.
    const struct {
        float speed;
        uint8_t packed;
        float decoded;
    } cases[] = {
        {-20.0f, 0x82, -16.0f}, {20.0f, 0x02, 16.0f}, {7.9f, 0x00, 0.0f},      {1016.0f, 0x7f, 1016.0f},
        {5000.0f, 0x7f, 1016.0f}, {-5000.0f, 0xff, -1016.0f}, {std::nanf(""), 0x00, 0.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SC::PackSpeedByte(c.speed), c.packed) << c.speed;
        EXPECT_EQ(SC::UnpackSpeedByte(c.packed), c.decoded) << c.speed;
    }
}

TEST(StateCodecTest, APoseWordHoldsCentimetresAroundOneMetreUp)
{
    const Quaternion rotation = QuaternionFromEuler(Vec3(0.0f, 0.7f, 0.0f));
    uint8_t bytes[SC::kPoseSize + 1];
    std::memset(bytes, 0xff, sizeof bytes);
    SC::PackPose(bytes, Vec3(-0.75f, 0.5f, 2.25f), rotation);
    // Read from the bottom: 12 bits 0xFB5 are -75 cm for x, 8 bits 0xCE are -50 for a height of
    // 0.5 m measured from 1 m, and 12 bits 0x0E1 are 225 for z.
    EXPECT_EQ(le::GetUInt32(bytes), 0x0E1CEFB5u);
    EXPECT_EQ(le::GetUInt32(bytes + 4), SC::PackOrientation(rotation));
    EXPECT_EQ(bytes[8], 0xff);
    Vec3 position;
    Quaternion back;
    SC::UnpackPose(bytes, position, back);
    EXPECT_EQ(position.x, -0.75f);
    EXPECT_EQ(position.y, 0.5f);
    EXPECT_EQ(position.z, 2.25f);
    EXPECT_EQ(back, SC::UnpackOrientation(SC::PackOrientation(rotation)));

    // Truncated toward zero, and held at each field's limit rather than wrapped.
    SC::PackPose(bytes, Vec3(0.019f, -0.5f, -30.0f), rotation);
    SC::UnpackPose(bytes, position, back);
    // 1.9 cm is cut to 1 rather than rounded to 2. In the next line the height lies 1.5 m below
    // the reference, more than its field's 127 cm.
    EXPECT_EQ(position.x, 0.01f);
    EXPECT_EQ(position.y, -0.27f); // 1 m less 1.27 m
    EXPECT_EQ(position.z, -20.47f);
}

TEST(StateCodecTest, APartIsAttachedWhenTheCarHasItAndItIsOn)
{
    VehGraphics graphics;
    cubeInstance part(nullptr);
    graphics.bodyParts[3].instance = &part;
    graphics.bodyParts[3].attached = true;
    graphics.bodyParts[11].instance = &part;
    graphics.bodyParts[11].attached = false;
    graphics.frontWing.instance = &part;
    graphics.frontWing.attached = true;
    EXPECT_TRUE(graphics.IsPartAttached(3));
    // A part counts as attached only if it has an instance and its flag is set. The indices -2 and
    // 12 lie outside the twelve body parts and must give false, even though the front wing is on.
    EXPECT_FALSE(graphics.IsPartAttached(11)); // off the car
    EXPECT_FALSE(graphics.IsPartAttached(4));  // the car has none
    EXPECT_FALSE(graphics.IsPartAttached(-2)); // a wing, not a part
    EXPECT_FALSE(graphics.IsPartAttached(12));
    // The part is declared after the graphics and so is destroyed first. Clearing the pointers
    // keeps the graphics from holding one to a dead object when its own turn comes.
    graphics.bodyParts[3].instance = nullptr;
    graphics.bodyParts[11].instance = nullptr;
    graphics.frontWing.instance = nullptr;
}

// Bit i of the part flags is VehGraphics::IsPartStateOn(i): the four tyres, the front
// and rear wing, then the twelve body parts; a piece the car has not got, or has lost,
// is off.
TEST(StateCodecTest, ThePartFlagsHoldEachPieceThatIsOnAtItsOwnBit)
{
    cubeInstance piece(nullptr);
    for (int i = 0; i < SC::kPartBits; ++i) {
        for (bool attached : {false, true}) {
            VehGraphics graphics;
            // Every other piece is on, so a flag read from the wrong piece shows.
            for (int w = 0; w < VehGraphics::kWheels; ++w)
                graphics.wheels[w].tyre.attached = i != w;
            // The array lists wings and body parts in bit order, so entry n belongs to bit 4 + n:
            // bit 4 is the front wing, bit 5 the rear wing and bit 6 body part 0.
            PartRecord* records[2 + VehGraphics::kBodyPartCount] = {&graphics.frontWing, &graphics.rearWing};
            for (int n = 0; n < VehGraphics::kBodyPartCount; ++n)
                records[2 + n] = &graphics.bodyParts[n];
            for (int n = 0; n < 2 + VehGraphics::kBodyPartCount; ++n) {
                records[n]->instance = &piece;
                records[n]->attached = VehGraphics::kWheels + n != i;
            }
            if (i < VehGraphics::kWheels)
                graphics.wheels[i].tyre.attached = attached;
            else
                records[i - VehGraphics::kWheels]->attached = attached;
            uint8_t p[SC::kVehicleStateSize] = {};
            SC::PackPartFlags(p, graphics);
            const uint32_t bits = le::GetUInt32(p + SC::kStatusWordB) & ((1u << SC::kPartBits) - 1u);
            uint32_t expected = 0;
            for (int k = 0; k < SC::kPartBits; ++k)
                if (graphics.IsPartStateOn(k))
                    expected |= 1u << k;
            // Three checks work together: the whole field agrees with IsPartStateOn, bit i follows
            // the piece that was switched, and filling in bit i gives all ones, so no other piece
            // was read as off.
            EXPECT_EQ(bits, expected) << i << " " << attached;
            EXPECT_EQ((bits >> i) & 1u, attached ? 1u : 0u) << i;
            EXPECT_EQ(bits | (1u << i), (1u << SC::kPartBits) - 1u) << i;
            // The one piece is shared by every record and outlives the graphics, so the records
            // let go of it before the graphics are destroyed.
            for (PartRecord* record : records)
                record->instance = nullptr;
        }
    }
    // A wing or body part the car has not got is off, attached or not.
    VehGraphics bare;
    // The loop above gave the tyres no instance and still expected them on, so their flag alone
    // decides and has to be cleared here for the whole field to be 0.
    for (WheelGraphics& wheel : bare.wheels)
        wheel.tyre.attached = false;
    bare.bodyParts[5].attached = true;
    bare.rearWing.attached = true;
    uint8_t p[SC::kVehicleStateSize] = {};
    SC::PackPartFlags(p, bare);
    EXPECT_EQ(le::GetUInt32(p + SC::kStatusWordB) & ((1u << SC::kPartBits) - 1u), 0u);
}

} // namespace
