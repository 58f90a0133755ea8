// The motion seat over the seat client's test back end: what opening registers and in
// which order, a refusal at any step, the session's start and stop, the posts and the
// impact frame the detailed car reports; and the "not installed" back end, under which
// every call is a quiet no-op.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Input/hwinput.h"
#include "Platform/MotionSeat/MotionSeat.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;
namespace ps = plat::seat;

class MotionSeatTest : public testing_support::ProgramTest {
protected:
    // The test back end is chosen after the program state is ready. TearDown goes the other way
    // and resets the seat before the program state is taken down.
    void SetUp() override
    {
        ProgramTest::SetUp();
        ps::SelectBackend(ps::Backend::Test);
    }
    void TearDown() override
    {
        ps::Reset();
        ProgramTest::TearDown();
    }

    // Gives the names of the recorded calls in order, so that one comparison catches a missing,
    // extra or misplaced call.
    static std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (const ps::Call& call : ps::GetTestSeat().calls)
            names.push_back(call.name);
        return names;
    }

    // Puts each float together from four bytes, lowest first, so the check holds whatever the byte
    // order of the host. The bytes 00 00 80 3F become 0x3F800000, which is 1.0. Bytes left over
    // after the last full four are ignored.
    static std::vector<float> Floats(const std::vector<uint8_t>& bytes)
    {
        std::vector<float> out(bytes.size() / 4);
        for (size_t i = 0; i < out.size(); ++i) {
            uint32_t bits = 0;
            for (int k = 0; k < 4; ++k)
                bits |= uint32_t(bytes[4 * i + k]) << (8 * k);
            std::memcpy(&out[i], &bits, 4);
        }
        return out;
    }

    // Opens, starts and runs the seat, then forgets the calls so far.
    static void Running()
    {
        // A failed ASSERT leaves only this helper, not the test that called it. The test is marked
        // as failed but carries on.
        ASSERT_TRUE(MotionSeat::Open());
        MotionSeat::Start();
        MotionSeat::Resume();
        ASSERT_TRUE(MotionSeat::IsRunning());
        ps::GetTestSeat().calls.clear();
    }
};

TEST_F(MotionSeatTest, OpenRegistersTheThreeStructuresAndTwoEventsInOrder)
{
    ASSERT_TRUE(MotionSeat::Open());
    EXPECT_TRUE(MotionSeat::IsOpen());
    const std::vector<ps::Call>& calls = ps::GetTestSeat().calls;
    // One open and five registrations. The loop below compares calls[n + 1] with expected[n] to
    // step over the open.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].name, "open");
    EXPECT_EQ(calls[0].text, "VORANTE");
    EXPECT_EQ(calls[0].values, std::vector<int64_t>{1001});
    struct Registered {
        const char* name;
        int64_t id, kind;
        // Each triple is type, channel and offset, in the order the checks below read them.
        std::vector<std::array<int, 3>> fields;
    };
    // The offsets also fix the sizes of the posts. Types 0x17 and 0x19 take 4 bytes, 0x89 takes 12
    // and 0x99 takes 16. So structure 1000 ends at 40 + 4 = 44, structure 1001 at 112 + 12 = 124,
    // and event 2002 at 4 + 12 = 16. A new or moved field has to keep these in step with the code
    // that fills the buffers.
    const Registered expected[] = {
        {"register structure", 1000, 1,
         {{0x17, 2, 0}, {0x17, 3, 4}, {0x17, 4, 8}, {0x17, 7, 12}, {0x19, 15, 16}, {0x19, 16, 20}, {0x99, 19, 24},
          {0x17, 27, 40}}},
        {"register structure", 1001, 2,
         {{0x17, 1, 0}, {0x19, 17, 4}, {0x19, 18, 8}, {0x17, 5, 12}, {0x17, 6, 16}, {0x99, 10, 20}, {0x99, 11, 36},
          {0x99, 12, 52}, {0x99, 20, 68}, {0x99, 13, 84}, {0x89, 8, 100}, {0x89, 9, 112}}},
        {"register event", 2000, 3, {}},
        {"register event", 2001, 4, {}},
        {"register structure", 2002, 7, {{0x19, 24, 0}, {0x89, 26, 4}}},
    };
    for (size_t n = 0; n < std::size(expected); ++n) {
        SCOPED_TRACE(expected[n].id);
        const ps::Call& call = calls[n + 1];
        EXPECT_EQ(call.name, expected[n].name);
        ASSERT_GE(call.values.size(), 2u);
        EXPECT_EQ(call.values[0], expected[n].id);
        EXPECT_EQ(call.values[1], expected[n].kind);
        // The counts have to match before the loop indexes both lists. The two plain events expect
        // no fields at all.
        ASSERT_EQ(call.fields.size(), expected[n].fields.size());
        for (size_t f = 0; f < call.fields.size(); ++f) {
            EXPECT_EQ(call.fields[f].type, uint32_t(expected[n].fields[f][0])) << "field " << f;
            EXPECT_EQ(call.fields[f].channel, expected[n].fields[f][1]) << "field " << f;
            EXPECT_EQ(call.fields[f].offset, expected[n].fields[f][2]) << "field " << f;
        }
    }
}

TEST_F(MotionSeatTest, ARefusalAtAnyStepLeavesTheSeatClosedAndEveryCallFalse)
{
    for (const char* step : {"open", "register structure", "register event"}) {
        SCOPED_TRACE(step);
        // SetUp runs once per test, not once per step, so each round builds its own fresh start.
        // Otherwise the refusal set in one round could decide the next.
        testing_support::ResetProgramState();
        ps::Reset();
        ps::SelectBackend(ps::Backend::Test);
        // Refusals are looked up by the name of the call, and any code other than 0 counts as a
        // failure. Here the very first registration of the named kind is refused.
        ps::GetTestSeat().refusals[step] = 5;
        EXPECT_FALSE(MotionSeat::Open());
        EXPECT_FALSE(MotionSeat::IsOpen());
        // Clearing the record here limits the last check to what follows the failed open: the
        // closed seat must not pass on a single call.
        ps::GetTestSeat().calls.clear();
        MotionSeat::Start();
        MotionSeat::Resume();
        // The size is the right one for telemetry, so the refusal below comes from the closed seat
        // and not from the length.
        const uint8_t bytes[124] = {};
        EXPECT_FALSE(MotionSeat::PostTelemetry(bytes, 124));
        EXPECT_FALSE(MotionSeat::PostEngineStart());
        EXPECT_FALSE(MotionSeat::IsRunning());
        EXPECT_TRUE(ps::GetTestSeat().calls.empty());
    }
    // Registrations come before the client starts; a client that started refuses them.
    testing_support::ResetProgramState();
    ps::Reset();
    ps::SelectBackend(ps::Backend::Test);
    // This goes straight to the client, past MotionSeat, so the client has started although the
    // seat was never opened.
    ASSERT_EQ(ps::Start(1), 0);
    EXPECT_FALSE(MotionSeat::Open());
}

TEST_F(MotionSeatTest, SessionCallsReachTheClient)
{
    ASSERT_TRUE(MotionSeat::Open());
    ps::GetTestSeat().calls.clear();
    MotionSeat::Start();
    // Start leaves a request standing until the vehicle's description has been posted. The caller
    // can use it to know that the description is still due.
    EXPECT_TRUE(MotionSeat::IsStartRequested());
    // The first bytes are set to different values, so the comparison further down would show a
    // buffer that was cut, moved or mixed up on its way to the client.
    uint8_t description[44] = {1, 2, 3};
    EXPECT_TRUE(MotionSeat::PostVehicleInfo(description, 44));
    EXPECT_FALSE(MotionSeat::IsStartRequested());
    MotionSeat::Resume();
    EXPECT_TRUE(MotionSeat::IsRunning());
    uint8_t frame[124] = {9};
    EXPECT_TRUE(MotionSeat::PostTelemetry(frame, 124));
    EXPECT_TRUE(MotionSeat::PostEngineStart());
    EXPECT_TRUE(MotionSeat::PostEngineStop());
    MotionSeat::Pause();
    EXPECT_FALSE(MotionSeat::IsRunning());
    MotionSeat::Stop();
    MotionSeat::Close();
    EXPECT_FALSE(MotionSeat::IsOpen());
    // The positions in this list are the indexes used below: 1 is the vehicle description, 3 the
    // telemetry, 4 and 5 the engine start and stop.
    EXPECT_EQ(Names(), (std::vector<std::string>{"start", "post", "run", "post", "post", "post", "pause", "stop", "close"}));
    const std::vector<ps::Call>& calls = ps::GetTestSeat().calls;
    EXPECT_EQ(calls[0].values, std::vector<int64_t>{1});
    EXPECT_EQ(calls[1].values, (std::vector<int64_t>{1000, 44}));
    EXPECT_EQ(calls[1].bytes, std::vector<uint8_t>(description, description + 44));
    EXPECT_EQ(calls[3].values, (std::vector<int64_t>{1001, 124}));
    EXPECT_EQ(calls[4].values[0], 2000);
    EXPECT_EQ(calls[5].values[0], 2001);
    // A client that will not run leaves the seat stopped.
    ASSERT_TRUE(MotionSeat::Open());
    // Resume may mark the seat as running only if the client accepts the call. Otherwise posts
    // would go to a client that is not running.
    ps::GetTestSeat().refusals["run"] = 3;
    MotionSeat::Resume();
    EXPECT_FALSE(MotionSeat::IsRunning());
}

TEST_F(MotionSeatTest, ImpactFrameCarriesTheScaledLengthAndTheTurnedDirection)
{
    struct Case {
        float force[3];
        bool built;
        std::vector<float> frame;
    };
    // The forces are multiples of 2244670, the length that scales to 1: 1346802 is 0.6 of it and
    // 1795736 is 0.8, so the length is exactly full scale. The direction keeps its y and changes
    // the sign of x and z. A zero force gives four zeros, with no division by its length, and a
    // force that is not finite is refused.
    const Case cases[] = {
        {{1346802.0f, 0.0f, 1795736.0f}, true, {1.0f, -0.6f, 0.0f, -0.8f}},
        {{0.0f, 0.0f, 0.0f}, true, {0.0f, 0.0f, 0.0f, 0.0f}},
        {{0.0f, -2244670.0f, 0.0f}, true, {1.0f, 0.0f, -1.0f, 0.0f}},
        {{INFINITY, 0.0f, 0.0f}, false, {}},
        {{NAN, 1.0f, 0.0f}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.force[0] << ", " << c.force[1] << ", " << c.force[2]);
        // The first byte is a marker. It must survive a refused force, so a caller's buffer is
        // left as it was.
        uint8_t out[16] = {0xAB};
        ASSERT_EQ(MotionSeat::BuildImpact(c.force, out), c.built);
        if (!c.built) {
            EXPECT_EQ(out[0], 0xAB) << "nothing is written";
            continue;
        }
        const std::vector<float> values = Floats(std::vector<uint8_t>(out, out + 16));
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(values[k], c.frame[k], 1e-6f) << k;
    }
}

TEST_F(MotionSeatTest, DetailedCarReportsImpactsOnlyWhileTheSeatRuns)
{
    ASSERT_TRUE(MotionSeat::Open());
    ps::GetTestSeat().calls.clear();
    // The seat is open but not yet running, so the report has to be dropped.
    HDVehicle::ReportImpactToSeat(Vec3d(1346802.0, 0.0, 1795736.0));
    EXPECT_TRUE(ps::GetTestSeat().calls.empty());

    // Opens the seat a second time. Open answers true for a seat that is already open, so the
    // helper works here too.
    Running();
    HDVehicleMotion& motion = HDVehicle::GetMotionForUpdate();
    motion.peakImpact = 0.0f;
    // The car turned half a turn about the vertical: its x and z point the other way.
    const float turned[3][3] = {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
    std::memcpy(motion.orientation, turned, sizeof turned);
    // The force is given in world axes. The turned car sees it as 0.6 and 0.8 along its own x and
    // z, and the sign change for the frame then gives -0.6 and -0.8, the same as the first case of
    // the test above.
    HDVehicle::ReportImpactToSeat(Vec3d(-1346802.0, 0.0, -1795736.0));
    HDVehicle::ReportImpactToSeat(Vec3d(0.0, 1000.0, 0.0));
    // An infinite force posts nothing, which leaves two calls, and it must not become the peak
    // either, since no later impact could exceed it.
    HDVehicle::ReportImpactToSeat(Vec3d(INFINITY, 0.0, 0.0));
    const std::vector<ps::Call>& calls = ps::GetTestSeat().calls;
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].values, (std::vector<int64_t>{2002, 16}));
    const std::vector<float> first = Floats(calls[0].bytes);
    const float expected[4] = {1.0f, -0.6f, 0.0f, -0.8f};
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(first[k], expected[k], 1e-6f) << k;
    // The larger of the two stays the session's peak.
    EXPECT_FLOAT_EQ(motion.peakImpact, 2244670.0f);
}

TEST_F(MotionSeatTest, NotInstalledEveryCallIsAQuietNoOp)
{
    // Replaces the test back end chosen in SetUp. The calls below then have no client to reach,
    // yet each must return normally, because the game makes them whether or not a seat is there.
    ps::SelectBackend(ps::Backend::NotInstalled);
    EXPECT_FALSE(MotionSeat::Open());
    MotionSeat::Start();
    MotionSeat::Resume();
    const uint8_t bytes[44] = {};
    EXPECT_FALSE(MotionSeat::PostVehicleInfo(bytes, 44));
    EXPECT_FALSE(MotionSeat::PostEngineStart());
    EXPECT_FALSE(MotionSeat::PostEngineStop());
    EXPECT_FALSE(MotionSeat::IsRunning());
    MotionSeat::Stop();
    MotionSeat::Close();
    HDVehicle::ReportImpactToSeat(Vec3d(1.0, 2.0, 3.0));
    // The test seat's record stays empty, so nothing slipped through to a back end that is not
    // selected.
    EXPECT_TRUE(ps::GetTestSeat().calls.empty());
}

} // namespace
