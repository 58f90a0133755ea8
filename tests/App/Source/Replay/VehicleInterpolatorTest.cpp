/*
 * Checks how a car's state is rebuilt between and beyond the snapshots it arrives in. Tests build
 * records with Full, feed them to an interpolator through AddSnapshot for the network or Bracket
 * for a replay, and read back the two states it holds or a sampled record. Interpolation,
 * prediction, the walk along the driving line and the ground clamp are also called directly on
 * records, without an interpolator. The waypoints, the ground and the player's profile are shared
 * by the whole program, so what a test loads there affects the predictions and samples after it.
 * The last test goes through NetComm, which keeps interpolators by slot.
 */
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "App/Source/Race/aidatabase.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/StateCodec.h"
#include "App/Source/Replay/VehicleInterpolator.h"
#include "App/Source/World/hattree.h"
#include "App/Source/World/looseobj.h"
#include "App/Source/World/waypoint.h"
#include "Framework/LittleEndian.h"
#include "Framework/Quaternion.h"
#include "Framework/Trace.h"
#include "Net/netcomm.h"
#include "support/ProgramState.h"
#include "support/SimpleCar.h"

using namespace tarn;
using testing_support::ProgramTest;

namespace {

using SC = StateCodec;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Lets a test name only the fields it cares about. Designated initializers must follow the order
// of declaration, so moving a field here breaks the tests that name it. The defaults put two
// states in the same session and slot unless a test says otherwise.
struct CarState {
    float time = 0.0f;
    Vec3 position{};
    Vec3 angles{};
    Vec3 velocity{};
    int32_t gear = 1;
    float engineSpeed = 0.0f;
    int session = 6;
    int slot = 3;
};

// Builds a full vehicle state record. Init writes the header first, then the payload is filled
// through the codec, so velocity and engine speed come back with the rounding of their packed
// form.
NetMessage Full(const CarState& s)
{
    NetMessage record;
    EXPECT_TRUE(record.Init(kFamilyVehicleState, 0, SC::kVehicleStateSize, s.slot, s.time, kClassNormal));
    uint8_t* p = record.Payload();
    // Fields that CarState lacks, such as wheels and status words, have to be 0 and not leftover
    // bytes, as several tests compare whole payloads with memcmp.
    std::memset(p, 0, SC::kVehicleStateSize);
    // The six floats lie back to back, the position in payload bytes 28 to 39 and the angles in 40
    // to 51.
    const float floats[6] = {s.position.x, s.position.y, s.position.z, s.angles.x, s.angles.y, s.angles.z};
    for (int i = 0; i < 6; ++i)
        le::PutFloat(p + SC::kPositionOffset + 4 * i, floats[i]);
    SC::PackVelocity(p, s.velocity);
    SC::PackGear(p, s.gear);
    SC::PackEngineSpeed(p, s.engineSpeed);
    // The session word's low bits name the session the state belongs to.
    le::PutUInt32(record.Bytes() + 4, static_cast<uint32_t>(s.session));
    return record;
}

// The readers spell out their offsets, while Full uses kPositionOffset. If the codec moved the
// field, the two would disagree and the tests would fail.
Vec3 Position(const NetMessage& record) { return Vec3(le::GetFloat(record.Payload() + 28), le::GetFloat(record.Payload() + 32), le::GetFloat(record.Payload() + 36)); }
Vec3 Angles(const NetMessage& record) { return Vec3(le::GetFloat(record.Payload() + 40), le::GetFloat(record.Payload() + 44), le::GetFloat(record.Payload() + 48)); }
// Gives the time as raw bits, so that the empty markers can be compared exactly.
uint32_t TimeBits(const NetMessage& record) { return le::GetUInt32(record.Bytes() + 8); }

// Looks at the position and the angles, the x velocity and the record's time.
bool AllFinite(const NetMessage& record)
{
    for (int offset = 28; offset < 52; offset += 4)
        if (!std::isfinite(le::GetFloat(record.Payload() + offset)))
            return false;
    return std::isfinite(SC::UnpackVelocity(record.Payload()).x) && std::isfinite(record.GetTime());
}

// The search goes on one character after each hit, so overlapping matches would count as well.
// "refused" cannot overlap itself, so for it this is the plain number of occurrences.
size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Waypoints and ground outlive a test unless they are reset. Left over, they would bend the
// predictions or lift the cars of the next test, so both are reset before and after each one.
class VehicleInterpolatorTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        AIDatabase::Reset();
        HatTree::Reset();
        // Predictions here follow their own motion; the driving line has tests of its own.
        gPlayerFile[pf::PathPrediction].Set(0.0f);
    }
    void TearDown() override
    {
        AIDatabase::Reset();
        HatTree::Reset();
        ProgramTest::TearDown();
    }

    // A chain of waypoints along +x, 10 m apart, each with the given speed value; linked
    // as an open chain, or closed into a loop.
    static Waypoint* StraightChain(int count, float speed, bool closed)
    {
        // The waypoints come from AIDatabase and no test frees them; the fixture's reset of the
        // database does the cleaning up.
        Waypoint* w = AIDatabase::AllocateWaypoints(count);
        for (int i = 0; i < count; ++i) {
            w[i].position = Vec3(10.0f * static_cast<float>(i), 0.0f, 0.0f);
            w[i].unitDirection = Vec3(1.0f, 0.0f, 0.0f);
            w[i].segmentLength = 10.0f;
            w[i].cornerSpeedValue = speed;
            // Only the links are closed, not the positions: in a loop of 5 the last waypoint at x
            // = 40 links to the first at x = 0, while its segment length stays 10.
            w[i].previous = i > 0 ? &w[i - 1] : (closed ? &w[count - 1] : nullptr);
            w[i].next = i + 1 < count ? &w[i + 1] : (closed ? &w[0] : nullptr);
        }
        return w;
    }
};

TEST_F(VehicleInterpolatorTest, AResetInterpolatorHoldsTheTwoEmptyMarkers)
{
    VehicleInterpolator interpolator;
    // As floats the two patterns are -1e38 and +1e38, so an empty "before" lies earlier than any
    // real time and an empty "after" later.
    EXPECT_EQ(TimeBits(interpolator.GetBefore()), 0xfe967699u);
    EXPECT_EQ(TimeBits(interpolator.GetAfter()), 0x7e967699u);
    // The session after a reset differs from the 6 that Full gives its states, so the first state
    // does not look like one of the same session.
    EXPECT_EQ(interpolator.GetLastSession(), 9);
    EXPECT_FALSE(interpolator.HasBefore());
    EXPECT_FALSE(interpolator.HasAfter());

    ASSERT_TRUE(interpolator.AddSnapshot(Full({.time = 4.0f}), 0.0f));
    EXPECT_TRUE(interpolator.HasAfter());
    interpolator.Reset();
    EXPECT_EQ(TimeBits(interpolator.GetAfter()), 0x7e967699u);
    EXPECT_EQ(interpolator.GetLastTime(), -1e38f);
    // After a reset even an older state is the first one.
    EXPECT_TRUE(interpolator.AddSnapshot(Full({.time = 1.0f}), 0.0f));
}

TEST_F(VehicleInterpolatorTest, AStateUpToFiveSecondsOlderInTheSameSessionIsStale)
{
    const struct {
        float time;
        int session;
        bool accepted;
    } cases[] = {
        {13.0f, 6, true},  // newer
        {7.0f, 6, false},  // 3 s older: late
        {5.0f, 6, false},  // exactly 5 s older: still late
        {4.0f, 6, true},   // 6 s older: the sender's clock restarted
        {7.0f, 5, true},   // another session
        {10.0f, 6, false}, // the same time again
    };
    for (const auto& c : cases) {
        // Each case needs a new interpolator, because an accepted state would become the one that
        // the next case is measured against.
        VehicleInterpolator interpolator;
        ASSERT_TRUE(interpolator.AddSnapshot(Full({.time = 10.0f, .position = {1, 2, 3}}), 0.0f));
        const bool accepted = interpolator.AddSnapshot(
            Full({.time = c.time, .position = {7, 8, 9}, .session = c.session}), 0.0f);
        EXPECT_EQ(accepted, c.accepted) << c.time << " in session " << c.session;
        // A refused state must also leave the stored one alone: x stays 1 then, and becomes 7 only
        // when the new state was taken.
        EXPECT_EQ(Position(interpolator.GetAfter()).x, c.accepted ? 7.0f : 1.0f);
    }
}

TEST_F(VehicleInterpolatorTest, RecordsThatAreNotFiniteCarStatesAreRefusedAndTraced)
{
    Trace::SetLevelFromCommandLine("trace=1", UserDir() + "/UserData/Log/");
    VehicleInterpolator interpolator;
    ASSERT_TRUE(interpolator.AddSnapshot(Full({.time = 10.0f, .position = {1, 2, 3}}), 0.0f));
    // This is a copy and not a reference, so it still shows the old bytes should a bad record
    // overwrite the stored state.
    const NetMessage kept = interpolator.GetAfter();

    NetMessage nanTime = Full({.time = 11.0f});
    // The NaN goes straight into the time field at byte 8, after Init has built a valid header.
    le::PutFloat(nanTime.Bytes() + 8, kNaN);
    NetMessage nanPosition = Full({.time = 11.0f, .position = {1, kNaN, 3}});
    NetMessage infiniteAngle = Full({.time = 11.0f, .angles = {0, std::numeric_limits<float>::infinity(), 0}});
    NetMessage event = Full({.time = 11.0f});
    // Init again changes the header only in the one respect under test: here the family, and in
    // wireForm the payload length.
    event.Init(kFamilyVehicleEvent, 0, SC::kVehicleStateSize, 3, 11.0f, kClassNormal);
    NetMessage wireForm = Full({.time = 11.0f});
    wireForm.Init(kFamilyVehicleState, 0, 40, 3, 11.0f, kClassNormal);
    NetMessage looseObject = Full({.time = 11.0f});
    looseObject.Init(kFamilyVehicleState, 2, LooseObjectManager::kPayloadSize, 3, 11.0f, kClassNormal);

    for (const NetMessage* bad : {&nanTime, &nanPosition, &infiniteAngle, &event, &wireForm}) {
        EXPECT_FALSE(interpolator.AddSnapshot(*bad, 0.0f));
        // Bracket's refusal shows in the trace, and in that HasBefore stays false below.
        interpolator.Bracket(20.0f, *bad);
    }
    // Loose objects move in replays only.
    EXPECT_FALSE(interpolator.AddSnapshot(looseObject, 0.0f));
    EXPECT_EQ(std::memcmp(interpolator.GetAfter().Bytes(), kept.Bytes(), NetMessage::kSize), 0);
    EXPECT_FALSE(interpolator.HasBefore());
    // The last time must not have become NaN. Every comparison with NaN is false, so the state at
    // 8.0 below would no longer be found older and would be accepted.
    EXPECT_EQ(interpolator.GetLastTime(), 10.0f);
    // Five records are refused by both AddSnapshot and Bracket, which makes 10, and the loose
    // object by AddSnapshot alone.
    EXPECT_EQ(Count(ReadTrace(), "refused"), 11u);
    // The stale rule still holds after the NaN time.
    EXPECT_FALSE(interpolator.AddSnapshot(Full({.time = 8.0f}), 0.0f));
}

TEST_F(VehicleInterpolatorTest, ABriefStateArrivingFirstBuildsAFullStateFromZero)
{
    NetMessage full = Full({.time = 2.0f, .position = {12.5f, 1.0f, -4.0f}, .velocity = {3, 0, 0}});
    // Flags, wheels and angles that the brief state does not carry.
    std::memset(full.Payload(), 0xA5, 16);
    le::PutFloat(full.Payload() + 44, 0.01f);
    // Packed after the fill of the first 16 bytes, so the brief state is made from this throttle
    // and not from the pattern.
    SC::PackThrottle(full.Payload(), 1.0f);
    NetMessage brief;
    // Type 7 marks the brief form of a vehicle state; the interpolator turns it into type 0 at
    // full size.
    ASSERT_TRUE(brief.Init(kFamilyVehicleState, 7, SC::kBriefStateSize, 3, 2.0f, kClassNormal));
    SC::PackBriefState(brief.Payload(), full.Payload());

    VehicleInterpolator interpolator;
    ASSERT_TRUE(interpolator.AddSnapshot(brief, 0.0f));
    // A reference into the interpolator, so the checks after the second brief state see the
    // updated record through it.
    const NetMessage& after = interpolator.GetAfter();
    EXPECT_EQ(after.GetFamily(), kFamilyVehicleState);
    EXPECT_EQ(after.GetType(), 0);
    EXPECT_EQ(after.GetPayloadLength(), SC::kVehicleStateSize);
    EXPECT_EQ(after.GetTime(), 2.0f);
    const uint8_t* p = after.Payload();
    // The source held 0xA5 in these bytes. Zeros here show that missing fields start from 0 and
    // that nothing leaks in from outside the brief form.
    EXPECT_EQ(le::GetUInt32(p + 4), 0u);                // status word B
    for (int i = 8; i < 16; ++i)
        EXPECT_EQ(p[i], 0) << "wheel byte " << i;
    EXPECT_EQ(Angles(after), Vec3()); // heading 0: no turn from the zeroed angles
    EXPECT_EQ(SC::UnpackThrottle(p), 1.0f);
    EXPECT_EQ(SC::UnpackGear(p), -1); // gear field 0
    EXPECT_EQ(Position(after), Vec3(12.5f, 1.0f, -4.0f));

    // A later brief state moves the full one on and keeps its other fields.
    SC::PackThrottle(full.Payload(), 0.0f);
    full.Init(kFamilyVehicleState, 0, SC::kVehicleStateSize, 3, 3.0f, kClassNormal);
    le::PutFloat(full.Payload() + 28, 15.5f);
    SC::PackBriefState(brief.Payload(), full.Payload());
    // The payload is packed before this Init and read after it, so Init must leave the payload
    // bytes as they are.
    brief.Init(kFamilyVehicleState, 7, SC::kBriefStateSize, 3, 3.0f, kClassNormal);
    ASSERT_TRUE(interpolator.AddSnapshot(brief, 0.0f));
    EXPECT_EQ(Position(after).x, 15.5f);
    EXPECT_EQ(after.GetTime(), 3.0f);
}

TEST_F(VehicleInterpolatorTest, InterpolationOutsideTheSpanGivesTheNearerEnd)
{
    NetMessage before = Full({.time = 1.0f, .position = {0, 0, 0}, .velocity = {10, 0, 0}, .engineSpeed = 300});
    NetMessage after = Full({.time = 2.0f, .position = {10, 1, 0}, .velocity = {10, 0, 0}, .engineSpeed = 500});
    // Wheels and a status flag differ between the two ends, so that comparing the first 16 payload
    // bytes can tell which end was copied.
    for (NetMessage* m : {&before, &after})
        for (int w = 0; w < 4; ++w)
            SC::PackWheel(m->Payload(), w, m == &before ? 0.02f : 0.3f, m == &before ? 5.0f : 50.0f);
    SC::SetStatusFlag(after.Payload(), SC::kStatusWordB, 29, true);

    // The times 1.0 and 2.0 are the ends themselves and give the end state exactly, just as times
    // outside the span do.
    for (const auto& [time, end] : {std::pair{0.5f, &before}, std::pair{1.0f, &before}, std::pair{2.0f, &after},
                                    std::pair{9.0f, &after}}) {
        NetMessage out;
        ASSERT_TRUE(VehicleInterpolator::Interpolate(time, before, after, out));
        EXPECT_EQ(out.GetTime(), end->GetTime()) << time;
        EXPECT_EQ(Position(out), Position(*end)) << time;
        EXPECT_EQ(std::memcmp(out.Payload(), end->Payload(), 16), 0) << "status words and wheels at " << time;
        EXPECT_EQ(out.GetType(), 0);
        EXPECT_EQ(out.GetPayloadLength(), SC::kVehicleStateSize);
        EXPECT_EQ(out.GetClass(), kClassNormal);
    }
}

TEST_F(VehicleInterpolatorTest, LongSpansAndJumpsAreNotInterpolatedAcross)
{
    const NetMessage before = Full({.time = 1.0f, .position = {0, 0, 0}});
    NetMessage out;
    // 6 s apart: the shown state stays where it is.
    VehicleInterpolator::Interpolate(4.0f, before, Full({.time = 7.0f, .position = {30, 0, 0}}), out);
    EXPECT_EQ(Position(out), Vec3());
    // ... unless nothing is shown yet.
    NetMessage empty = before;
    // With the empty marker's bits as its time, the same record counts as nothing shown, so the
    // later state is taken although the span is too long.
    le::PutUInt32(empty.Bytes() + 8, VehicleInterpolator::kEmptyBeforeBits);
    VehicleInterpolator::Interpolate(4.0f, empty, Full({.time = 7.0f, .position = {30, 0, 0}}), out);
    EXPECT_EQ(Position(out), Vec3(30, 0, 0));
    // 200 m in 1 s is a jump: 200^2 / 1 is above 14981.38.
    VehicleInterpolator::Interpolate(1.5f, before, Full({.time = 2.0f, .position = {0, 0, 200}}), out);
    // The new position is taken whole, even though the time asked for is only halfway.
    EXPECT_EQ(Position(out), Vec3(0, 0, 200));
    // 100 m in 1 s is motion.
    VehicleInterpolator::Interpolate(1.5f, before, Full({.time = 2.0f, .position = {0, 0, 100}}), out);
    // 100^2 / 1 = 10000 lies below the limit, so the states are blended. The test asks only for a
    // place between the two ends.
    EXPECT_GT(Position(out).z, 0.0f);
    EXPECT_LT(Position(out).z, 100.0f);
}

// The pose alone, whole or in its two halves, is what the whole blend writes, bit for bit:
// the recorder's thinning decides on it, and a replay shows the whole blend.
TEST_F(VehicleInterpolatorTest, ThePoseAloneIsThePoseOfTheWholeBlend)
{
    struct Case {
        const char* name;
        float time;
        CarState before;
        CarState after;
    };
    // The yaw goes from 2.9 to -3.0, which is 0.38 rad across the seam at pi but 5.9 rad the other
    // way round, so these states also exercise the wrapping of angles.
    const CarState turning{.time = 1.0f, .position = {0, 0, 0}, .angles = {0.1f, 2.9f, -0.2f}, .velocity = {12, 1, 3}};
    const CarState turned{.time = 1.5f, .position = {6, 0.4f, 1.5f}, .angles = {-0.3f, -3.0f, 0.4f}, .velocity = {11, -1, 4}};
    // Each row aims at a path of its own through the blend: inside, clamped at either end, no
    // duration, a jump, a span that is too long, and a velocity far beyond a car's.
    const Case cases[] = {
        {"within the span", 1.2f, turning, turned},
        {"before the span", 0.5f, turning, turned},
        {"after the span", 2.0f, turning, turned},
        {"a span of no time", 1.0f, turning, {.time = 1.0f, .position = {0, 0, 0}, .angles = {0.5f, 0.5f, 0.5f}}},
        {"a jump", 1.2f, turning, {.time = 1.5f, .position = {0, 0, 300}, .angles = {1, 1, 1}}},
        {"a long span", 3.0f, turning, {.time = 7.0f, .position = {30, 0, 0}, .angles = {1, 1, 1}}},
        {"a huge velocity", 1.25f, {.time = 1.0f, .velocity = {1e30f, 0, 0}}, {.time = 1.5f, .position = {1, 0, 0}}},
    };
    for (const Case& c : cases) {
        const NetMessage before = Full(c.before);
        const NetMessage after = Full(c.after);
        NetMessage whole;
        ASSERT_TRUE(VehicleInterpolator::Interpolate(c.time, before, after, whole));
        float position[3];
        float angles[3];
        VehicleInterpolator::InterpolatePose(c.time, before, after, position, angles);
        // Laid out like the payload, position first and then angles, so one memcmp covers both.
        // Comparing bytes also catches a difference in the last bit or in the sign of a zero,
        // which a float comparison might let pass.
        uint8_t pose[24];
        for (int i = 0; i < 3; ++i) {
            le::PutFloat(pose + 4 * i, position[i]);
            le::PutFloat(pose + 12 + 4 * i, angles[i]);
        }
        EXPECT_EQ(std::memcmp(pose, whole.Payload() + SC::kPositionOffset, sizeof pose), 0) << c.name;

        // InterpolatePosition fills in the share and InterpolateAngles uses it, so the position
        // has to be worked out first. The -1 is only a start value.
        float share = -1.0f;
        const Vec3 halfPosition = VehicleInterpolator::InterpolatePosition(c.time, before, after, share);
        const Vec3 halfAngles = VehicleInterpolator::InterpolateAngles(share, before, after);
        const float halves[6] = {halfPosition.x, halfPosition.y, halfPosition.z,
                                 halfAngles.x,   halfAngles.y,   halfAngles.z};
        for (int i = 0; i < 6; ++i)
            le::PutFloat(pose + 4 * i, halves[i]);
        EXPECT_EQ(std::memcmp(pose, whole.Payload() + SC::kPositionOffset, sizeof pose), 0) << c.name << ", in halves";
    }
}

TEST_F(VehicleInterpolatorTest, PositionFollowsTheVelocitiesBetweenTwoStates)
{
    const NetMessage before = Full({.time = 1.0f, .position = {0, 0, 0}, .velocity = {10, 0, 0}});
    const NetMessage after = Full({.time = 2.0f, .position = {10, 0, 0}, .velocity = {10, 0, 0}});
    NetMessage out;
    VehicleInterpolator::Interpolate(1.5f, before, after, out);
    // At 10 m/s the car covers just the 10 m between the states in the 1 s span, so speed and
    // distance agree and the midpoint is 5.
    EXPECT_NEAR(Position(out).x, 5.0f, 1e-5f);
    EXPECT_NEAR(Position(out).y, 0.0f, 1e-6f);
    EXPECT_NEAR(Position(out).z, 0.0f, 1e-6f);

    // Cars at rest have no direction to follow, and come out finite.
    const NetMessage restA = Full({.time = 1.0f, .position = {0, 0, 0}});
    const NetMessage restB = Full({.time = 2.0f, .position = {1, 0, 1}});
    VehicleInterpolator::Interpolate(1.25f, restA, restB, out);
    EXPECT_TRUE(AllFinite(out));
}

TEST_F(VehicleInterpolatorTest, TheEngineSpeedFollowsTheGearThatIsShown)
{
    const struct {
        int gearB, gearA;
        float time; // in a span 1..2
        int gear;
        float engineSpeed;
    } cases[] = {
        {3, 4, 1.4f, 4, 300.0f}, // before the midpoint: after's gear, before's engine
        {3, 4, 1.6f, 4, 500.0f}, // from the midpoint on: after's engine
        {3, 3, 1.4f, 3, 380.0f}, // the same gear: blended
    };
    // With the same gear the engine speed is blended: 300 + 0.4 x 200 = 380. Across a gear change
    // it switches at the midpoint instead, so no speed between the two gears is shown. The
    // tolerance leaves room for the packed form.
    for (const auto& c : cases) {
        NetMessage out;
        VehicleInterpolator::Interpolate(c.time, Full({.time = 1.0f, .gear = c.gearB, .engineSpeed = 300}),
                                         Full({.time = 2.0f, .gear = c.gearA, .engineSpeed = 500}), out);
        EXPECT_EQ(SC::UnpackGear(out.Payload()), c.gear) << c.time;
        EXPECT_NEAR(SC::UnpackEngineSpeed(out.Payload()), c.engineSpeed, 1.5f) << c.time;
    }
}

TEST_F(VehicleInterpolatorTest, TheSoftHorizonLevelsOffAtHalfItsTimeScale)
{
    // The values fit t - t^2 / (2 x scale): 0.1 - 0.01 / 0.5 = 0.08. From t = scale on the result
    // stays at scale / 2, here 0.125, and negative times mirror this.
    EXPECT_FLOAT_EQ(VehicleInterpolator::SoftHorizon(0.1f, 0.25f), 0.08f);
    EXPECT_EQ(VehicleInterpolator::SoftHorizon(0.5f, 0.25f), 0.125f);
    EXPECT_EQ(VehicleInterpolator::SoftHorizon(-0.5f, 0.25f), -0.125f);
    EXPECT_EQ(VehicleInterpolator::SoftHorizon(0.0f, 2.0f), 0.0f);
}

TEST_F(VehicleInterpolatorTest, APredictionReachesAtMostOneAndAQuarterSeconds)
{
    const NetMessage source = Full({.time = 10.0f, .position = {0, 5, 0}, .velocity = {10, 0, 0}});
    NetMessage out;
    // The record carries the time asked for, 2 s ahead, but the car moves for 1.25 s only: 10 x
    // 1.25 = 12.5. Going back is limited in the same way.
    ASSERT_TRUE(VehicleInterpolator::PredictNoGravity(12.0f, source, out));
    EXPECT_EQ(out.GetTime(), 12.0f);
    EXPECT_EQ(Position(out), Vec3(12.5f, 5, 0));
    // The 28 bytes before the position are copied from the source unchanged.
    EXPECT_EQ(std::memcmp(out.Payload(), source.Payload(), 28), 0);
    VehicleInterpolator::PredictNoGravity(5.0f, source, out);
    EXPECT_EQ(Position(out), Vec3(-12.5f, 5, 0));

    // A car at rest, with gravity: 9.81 x 0.0625 x 1.25 down.
    const NetMessage rest = Full({.time = 10.0f, .position = {0, 5, 0}});
    VehicleInterpolator::Predict(12.0f, rest, out, 1);
    EXPECT_NEAR(Position(out).y, 5.0f - 0.76640625f, 1e-5f);
    VehicleInterpolator::PredictNoGravity(12.0f, rest, out);
    EXPECT_EQ(Position(out).y, 5.0f);
}

TEST_F(VehicleInterpolatorTest, APredictionTurnsTheCarByItsSpin)
{
    NetMessage source = Full({.time = 10.0f});
    // In numbers, the soft horizon of 0.5 s at scale 2 is 0.5 - 0.25 / 4 = 0.4375 s, so a spin of
    // 0.5 turns the car by 0.21875 rad.
    SC::PackAngularVelocity(source.Payload(), Vec3(0, 0.5f, 0));
    NetMessage out;
    VehicleInterpolator::PredictNoGravity(10.5f, source, out);
    // Yaw by the yaw horizon of 0.5 s at its default time scale of 2 s.
    EXPECT_NEAR(Angles(out).y, 0.5f * VehicleInterpolator::SoftHorizon(0.5f, 2.0f), 1e-5f);
    EXPECT_NEAR(Angles(out).x, 0.0f, 1e-6f);
}

TEST_F(VehicleInterpolatorTest, ThePathVelocityBlendsAlongTheDrivingLine)
{
    Waypoint* w = StraightChain(6, 20.0f, false);
    Vec3 v;
    // The waypoints lie at x = 0, 10 and so on up to 50, so x = 25 is halfway along the segment
    // that starts at w[2].
    VehicleInterpolator::PathVelocityAt(&w[2], Vec3(25, 0, 0), v);
    EXPECT_EQ(v, Vec3(20, 0, 0));
    // Walked forward from an earlier waypoint, and back from a later one.
    VehicleInterpolator::PathVelocityAt(&w[1], Vec3(34, 0, 0), v);
    EXPECT_EQ(v, Vec3(20, 0, 0));
    VehicleInterpolator::PathVelocityAt(&w[4], Vec3(21, 0, 0), v);
    EXPECT_EQ(v, Vec3(20, 0, 0));
    // Halfway between speeds of 20 and 30 the result is 25, so the speed is blended along the
    // segment and not taken from its start.
    w[3].cornerSpeedValue = 30.0f;
    VehicleInterpolator::PathVelocityAt(&w[2], Vec3(25, 0, 0), v);
    EXPECT_EQ(v, Vec3(25, 0, 0)); // halfway to the next waypoint's speed

    // Past either end of the open chain, and where a link is missing.
    for (const Vec3& p : {Vec3(-5, 0, 0), Vec3(80, 0, 0), Vec3(3, 0, 0), Vec3(45, 0, 0)}) {
        // x = 3 and x = 45 do lie on the chain, in its first and last segments, but there the
        // neighbour beyond the segment is missing, and the result is zero as it is off the chain.
        // v still holds the last result, so the zero has to be written.
        VehicleInterpolator::PathVelocityAt(&w[2], p, v);
        EXPECT_EQ(v, Vec3()) << p.x;
    }
    VehicleInterpolator::PathVelocityAt(nullptr, Vec3(25, 0, 0), v);
    EXPECT_EQ(v, Vec3());

    // A segment of no length counts from its start.
    w[2].segmentLength = 0.0f;
    w[2].unitDirection = Vec3(0, 0, 1);
    VehicleInterpolator::PathVelocityAt(&w[2], Vec3(20, 0, 0), v);
    EXPECT_EQ(v, Vec3(20, 0, 0));
}

TEST_F(VehicleInterpolatorTest, ThePathWalkEndsOnALoopThatNeverReachesThePosition)
{
    // Every direction points back: the position lies behind every waypoint of the loop.
    Waypoint* w = StraightChain(5, 20.0f, true);
    for (int i = 0; i < 5; ++i)
        w[i].unitDirection = Vec3(-1, 0, 0);
    // The start value is not zero, so the check below proves that the walk wrote its result when
    // it gave up.
    Vec3 v(1, 1, 1);
    // In a closed loop no null link ever stops the walk, so it has to end by a limit of its own;
    // without one this test would hang.
    VehicleInterpolator::PathVelocityAt(&w[0], Vec3(500, 0, 0), v);
    EXPECT_EQ(v, Vec3());
    // And the same for the forward walk: no segment is ever long enough.
    for (int i = 0; i < 5; ++i) {
        w[i].unitDirection = Vec3(1, 0, 0);
        w[i].segmentLength = 1.0f;
    }
    // From the origin and from x = -1000 alike, the position at 500 lies further ahead than the 1
    // m segments reach, so every waypoint passes the walk on to the next.
    w[0].position = Vec3();
    for (int i = 1; i < 5; ++i)
        w[i].position = Vec3(-1000, 0, 0);
    VehicleInterpolator::PathVelocityAt(&w[0], Vec3(500, 0, 0), v);
    EXPECT_EQ(v, Vec3());
}

TEST_F(VehicleInterpolatorTest, APredictionBendsTowardsTheDrivingLine)
{
    // A line turning from +x to +z: the car heading along x at the line's speed is led
    // round when the path counts fully, and flies straight when it does not count.
    Waypoint* w = AIDatabase::AllocateWaypoints(8);
    const Vec3 points[8] = {{0, 0, 0},   {10, 0, 0},  {20, 0, 0},  {30, 0, 0},
                            {35, 0, 5}, {35, 0, 15}, {35, 0, 25}, {35, 0, 35}};
    for (int i = 0; i < 8; ++i) {
        w[i].position = points[i];
        // The last point has no next one, so it takes the direction and length of the segment
        // before it: for i = 7 this is points[7] - points[6].
        const Vec3 d = points[i < 7 ? i + 1 : i] - points[i < 7 ? i : i - 1];
        w[i].segmentLength = d.Length();
        w[i].unitDirection = d * (1.0f / d.Length());
        w[i].cornerSpeedValue = 10.0f;
        w[i].previous = i > 0 ? &w[i - 1] : nullptr;
        w[i].next = i < 7 ? &w[i + 1] : nullptr;
        w[i].pathId = 0;
    }
    const NetMessage source = Full({.time = 0.0f, .position = {22, 0, 0}, .velocity = {10, 0, 0}, .slot = 200});
    NetMessage straight;
    NetMessage led;
    // The straight prediction has to come first, while the fixture's path share of 0 still holds;
    // the share is then raised to 1 for the second one.
    VehicleInterpolator::PredictNoGravity(1.0f, source, straight);
    gPlayerFile[pf::PathPrediction].Set(1.0f);
    VehicleInterpolator::PredictNoGravity(1.0f, source, led);
    EXPECT_EQ(Position(straight), Vec3(32, 0, 0));
    EXPECT_TRUE(AllFinite(led));
    // The car starts at x = 22 and the line leaves the x axis at x = 30, so within the second the
    // path must have pulled it towards +z. How far is left open.
    EXPECT_GT(Position(led).z, 0.0f);
}

TEST_F(VehicleInterpolatorTest, ClampAboveGroundLiftsOnlyWhatLiesBelowTheGround)
{
    ASSERT_TRUE(testing_support::LoadPlaneHat(UserDir(), 50.0));
    NetMessage below = Full({.position = {3, -1, 4}});
    // The plane lies at y = 0, so the car at -1 is lifted to the clearance of 0.5, with x and z
    // kept. The return value tells whether it was moved.
    EXPECT_TRUE(VehicleInterpolator::ClampAboveGround(below, 0.5f));
    EXPECT_EQ(Position(below), Vec3(3, 0.5f, 4));

    NetMessage above = Full({.position = {3, 2, 4}});
    EXPECT_FALSE(VehicleInterpolator::ClampAboveGround(above, 0.5f));
    EXPECT_EQ(Position(above), Vec3(3, 2, 4));

    NetMessage beyond = Full({.position = {300, -1, 4}});
    // x = 300 is off the loaded plane. Where no ground is found the car is left alone, even below
    // y = 0.
    EXPECT_FALSE(VehicleInterpolator::ClampAboveGround(beyond, 0.5f));
    EXPECT_EQ(Position(beyond), Vec3(300, -1, 4));
}

TEST_F(VehicleInterpolatorTest, TheNetworkSampleStartsFromThePredictionAndSmoothsTowardsIt)
{
    VehicleInterpolator interpolator;
    NetMessage out = Full({.time = 99.0f, .position = {9, 9, 9}});
    // With no state stored yet the call fails and must not touch the caller's record.
    EXPECT_FALSE(interpolator.SampleNetwork(1.0f, 3, out, 0.0f, false));
    EXPECT_EQ(Position(out), Vec3(9, 9, 9));

    const NetMessage state = Full({.time = 1.0f, .position = {0, 0, 0}, .velocity = {10, 0, 0}});
    ASSERT_TRUE(interpolator.AddSnapshot(state, 1.0f));
    NetMessage expected;
    VehicleInterpolator::Predict(1.1f, state, expected, 1);
    ASSERT_TRUE(interpolator.SampleNetwork(1.1f, 3, out, 0.0f, false));
    EXPECT_EQ(std::memcmp(out.Payload(), expected.Payload(), SC::kVehicleStateSize), 0);
    // The state just shown is kept as "before", which is where the smoothing of the next frame
    // starts.
    EXPECT_EQ(std::memcmp(interpolator.GetBefore().Payload(), out.Payload(), SC::kVehicleStateSize), 0);

    // A later state 1 m to the side: the shown car moves part of the way there per frame.
    ASSERT_TRUE(interpolator.AddSnapshot(Full({.time = 1.1f, .position = {1, 0, 1}, .velocity = {10, 0, 0}}), 1.1f));
    float z = 0.0f;
    // 30 frames at 60 per second are half a second, in which the shown car has to close the gap to
    // within 1 cm. z may never fall on the way, so swinging back is ruled out. In x the new state
    // lies where the car is expected anyway, as 10 m/s for 0.1 s is 1 m.
    for (int frame = 1; frame <= 30; ++frame) {
        ASSERT_TRUE(interpolator.SampleNetwork(1.1f + frame / 60.0f, 3, out, 0.0f, false));
        EXPECT_GE(Position(out).z, z);
        z = Position(out).z;
    }
    EXPECT_NEAR(z, 1.0f, 0.01f);
}

TEST_F(VehicleInterpolatorTest, TheReplayFeedKeepsTheNearestStatesAroundThePlaybackTime)
{
    ASSERT_TRUE(testing_support::LoadPlaneHat(UserDir(), 50.0));
    VehicleInterpolator interpolator;
    NetMessage out;
    EXPECT_FALSE(interpolator.SampleReplay(1.5f, out, 0.0f));
    // The states come out of order around the time 1.2. 3.0 becomes "after" and 1.0 "before"; 0.5
    // is further off than 1.0 and is dropped; 2.0 and then 1.5 each replace a later "after".
    for (float t : {3.0f, 1.0f, 0.5f, 2.0f, 1.5f})
        interpolator.Bracket(1.2f, Full({.time = t, .position = {t, 1.0f, 0.0f}}));
    EXPECT_EQ(interpolator.GetBefore().GetTime(), 1.0f);
    EXPECT_EQ(interpolator.GetAfter().GetTime(), 1.5f);
    ASSERT_TRUE(interpolator.SampleReplay(1.25f, out, 0.0f));
    EXPECT_NEAR(Position(out).x, 1.25f, 1e-5f);

    // Below the ground the sample is lifted by the clearance.
    interpolator.Reset();
    interpolator.Bracket(1.0f, Full({.time = 1.0f, .position = {0, -2, 0}}));
    interpolator.Bracket(1.0f, Full({.time = 2.0f, .position = {0, -2, 0}}));
    ASSERT_TRUE(interpolator.SampleReplay(1.5f, out, 0.25f));
    // The ground is at 0, so the sample at -2 comes out at just the clearance.
    EXPECT_EQ(Position(out).y, 0.25f);
}

TEST_F(VehicleInterpolatorTest, ALooseObjectIsReplayedFromItsTwoStates)
{
    // Builds a loose object's record: the packed position starts at byte 2, the orientation at
    // byte 10 and three 16-bit velocities at byte 14.
    const auto loose = [](float time, Vec3 position, Quaternion q, Vec3 velocity) {
        NetMessage record;
        EXPECT_TRUE(record.Init(kFamilyVehicleState, 1, LooseObjectManager::kPayloadSize, 0, time, kClassLocalOnly));
        uint8_t* p = record.Payload();
        std::memset(p, 0, LooseObjectManager::kPayloadSize);
        p[0] = 7;
        const float at[3] = {position.x, position.y, position.z};
        SC::PackPosition(at, p + 2);
        SC::PackOrientation(q, p + 10);
        // Velocities are stored in steps of 1/64, so 8 becomes 512. Indexing from the address of x
        // relies on x, y and z lying next to each other in Vec3.
        for (int i = 0; i < 3; ++i)
            le::PutInt16(p + 14 + 2 * i, static_cast<int16_t>(std::nearbyint((&velocity.x)[i] * 64.0f)));
        return record;
    };
    const Quaternion turned = QuaternionFromEuler(Vec3(0, 0.5f, 0));
    VehicleInterpolator interpolator;
    interpolator.Bracket(1.0f, loose(1.0f, {0, 0, 0}, Quaternion(), {0, 0, 0}));
    interpolator.Bracket(1.0f, loose(2.0f, {4, 0, 0}, turned, {8, 0, 0}));

    NetMessage out;
    // Captures out by reference, so each call reads the latest sample.
    const auto position = [&out] {
        float p[3];
        SC::UnpackPosition(out.Payload() + 2, p);
        return Vec3(p[0], p[1], p[2]);
    };
    // Halfway through the span everything is halved: x is 2 of 4, the velocity 4 of 8 and the yaw
    // 0.25 of 0.5. The first payload byte is carried over unchanged.
    ASSERT_TRUE(interpolator.SampleReplay(1.5f, out, 0.0f));
    EXPECT_EQ(out.GetType(), 1);
    EXPECT_EQ(out.Payload()[0], 7);
    EXPECT_EQ(position(), Vec3(2, 0, 0));
    EXPECT_EQ(le::GetInt16(out.Payload() + 14), 4 * 64);
    // The orientation is packed into the four bytes before the velocities, so the angle comes back
    // only approximately.
    EXPECT_NEAR(QuaternionToEuler(SC::UnpackOrientation(out.Payload() + 10)).y, 0.25f, 0.01f);
    ASSERT_TRUE(interpolator.SampleReplay(2.0f, out, 0.0f));
    EXPECT_NEAR(QuaternionToEuler(SC::UnpackOrientation(out.Payload() + 10)).y, 0.5f, 0.01f);
    // Outside the span the object is held at the end.
    ASSERT_TRUE(interpolator.SampleReplay(7.0f, out, 0.0f));
    EXPECT_EQ(position(), Vec3(4, 0, 0));
}

TEST_F(VehicleInterpolatorTest, FiniteExtremesGiveFiniteOutput)
{
    // Just below the largest float, about 3.4e38, so the difference between big and -big already
    // overflows to infinity. The output must stay finite even so.
    const float big = 3.0e38f;
    const CarState states[] = {
        {.time = -big, .position = {-big, -big, big}, .angles = {big, -big, big}},
        {.time = big, .position = {big, big, -big}, .angles = {-big, big, 1e-30f}, .velocity = {300, -200, 300}},
        {.time = 0.0f, .position = {big, 0, big}},
        {.time = 1e-30f, .position = {-big, 0, -big}},
    };
    // Every state is paired with every other in both orders and with itself, so spans that run
    // backwards or last no time are covered too. The time 5e-31 falls inside the tiny span from 0
    // to 1e-30.
    for (const CarState& a : states)
        for (const CarState& b : states)
            for (float time : {-big, 0.0f, 5e-31f, big}) {
                NetMessage out;
                VehicleInterpolator::Interpolate(time, Full(a), Full(b), out);
                EXPECT_TRUE(AllFinite(out)) << a.time << " " << b.time << " at " << time;
                VehicleInterpolator::Predict(time, Full(a), out, 1);
                EXPECT_TRUE(AllFinite(out)) << a.time << " at " << time;
            }
}

TEST_F(VehicleInterpolatorTest, TheSessionKeepsOneInterpolatorPerSlot)
{
    NetMessage out;
    // All three fail, slot 3 because nothing is stored for it yet, and 105 and -1 without reaching
    // any state.
    EXPECT_FALSE(NetComm::GetRemoteVehicleState(3, out, 1.0f));
    EXPECT_FALSE(NetComm::GetRemoteVehicleState(105, out, 1.0f));
    EXPECT_FALSE(NetComm::GetRemoteVehicleState(-1, out, 1.0f));

    ASSERT_TRUE(NetComm::StoreRemoteVehicleState(Full({.time = 1.0f, .position = {4, 0, 0}, .slot = 3})));
    EXPECT_TRUE(NetComm::GetSlotInterpolator(3)->HasAfter());
    EXPECT_FALSE(NetComm::GetSlotInterpolator(4)->HasAfter());
    ASSERT_TRUE(NetComm::GetRemoteVehicleState(3, out, 1.0f));
    // The sample is taken at the state's own time and the car is at rest, so the stored position
    // comes back unchanged.
    EXPECT_EQ(Position(out), Vec3(4, 0, 0));
    EXPECT_FALSE(NetComm::GetRemoteVehicleState(4, out, 1.0f));

    NetMessage unowned = Full({.time = 1.0f});
    // Full used slot 3, so the header is written again for slot 200, a slot whose states the
    // session refuses to store.
    unowned.Init(kFamilyVehicleState, 0, SC::kVehicleStateSize, 200, 1.0f, kClassNormal);
    EXPECT_FALSE(NetComm::StoreRemoteVehicleState(unowned));

    // A reset has to drop the stored states as well, or slot 3 would still return the car from the
    // session before.
    NetComm::Reset();
    EXPECT_FALSE(NetComm::GetRemoteVehicleState(3, out, 1.0f));
}

} // namespace
