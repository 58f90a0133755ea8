// The recorder: keyframe intervals and ring sizes, how events are filed into buckets and
// written as frames, the drop test of the thinning, the thinning of a car's states, and
// the vehicle records of the slots.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/ReplayEventPool.h"
#include "App/Source/Replay/ReplayFile.h"
#include "App/Source/Replay/ReplayRecording.h"
#include "App/Source/Replay/StateCodec.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/LittleEndian.h"
#include "Framework/SmartFile.h"
#include "support/ProgramState.h"
#include "support/ReplayRecords.h"

using namespace tarn;
using testing_support::CarState;
using testing_support::Notice;
using testing_support::ProgramTest;

namespace {

using SC = StateCodec;

// Every event of the ring in list k of one slot.
int CountInRing(const Replay& replay, int list, int slot)
{
    int count = 0;
    for (const FrameBucket& bucket : replay.GetRing())
        for (const ReplayEvent* event : bucket.events[static_cast<size_t>(list)])
            count += event->GetSlot() == slot;
    return count;
}

std::vector<float> TimesInRing(const Replay& replay, int list, int slot)
{
    std::vector<float> times;
    for (const FrameBucket& bucket : replay.GetRing())
        for (const ReplayEvent* event : bucket.events[static_cast<size_t>(list)])
            if (event->GetSlot() == slot)
                times.push_back(event->GetTime());
    std::sort(times.begin(), times.end());
    return times;
}

double gClock = 0.0;
double TestClock() { return gClock; }

class ReplayRecorderTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        gClock = 0.0;
        replay_.SetClock(&TestClock);
    }
    void TearDown() override
    {
        replay_.DeleteTempFile();
        ProgramTest::TearDown();
    }

    // A recording with its event file, at a quality.
    void StartRecording(int quality)
    {
        ASSERT_TRUE(replay_.Open((UserDir() + "/ReplayData/test.Vcr").c_str(), true));
        replay_.Reset();
        replay_.SetQuality(quality);
    }

    Replay replay_;
};

TEST_F(ReplayRecorderTest, QualityAndStorageLevelChooseIntervalRingAndCompression)
{
    const float intervals[] = {1.0f / 6, 1.0f / 8, 1.0f / 10, 1.0f / 12, 1.0f / 24};
    for (int q = 0; q < 5; ++q) {
        replay_.SetQuality(q);
        EXPECT_FLOAT_EQ(replay_.GetKeyframeInterval(), intervals[q]) << "quality " << q;
    }
    replay_.SetQuality(7);
    EXPECT_FLOAT_EQ(replay_.GetKeyframeInterval(), intervals[4]) << "a quality outside 0..4 keeps the interval";

    const size_t rings[] = {16, 24, 32, 48, 96};
    for (int level = 0; level < 5; ++level) {
        replay_.SetStorageLevel(level);
        replay_.Reset();
        EXPECT_EQ(replay_.GetRingSize(), rings[level]) << "storage level " << level;
    }
}

TEST_F(ReplayRecorderTest, EventsAreFiledIntoTheBucketOfTheirTimeOrDropped)
{
    replay_.Reset();
    replay_.AddEvent(Notice(10.0f), 10.0f);
    ASSERT_EQ(replay_.GetRingHead(), 0);
    replay_.AddEvent(Notice(11.4f), 11.4f);
    replay_.AddEvent(Notice(12.0f), 12.0f);
    replay_.AddEvent(Notice(9.0f), 9.0f);
    EXPECT_EQ(CountInRing(replay_, 2, NetMessage::kNoSlot), 2) << "1.4 s late is filed; 2 s late and older are not";

    replay_.AddEvent(CarState(4, 10.01f, 0, 0, 0), 10.01f);
    replay_.AddEvent(CarState(4, 10.02f, 1, 0, 0), 10.02f);
    replay_.AddEvent(CarState(5, 10.02f, 1, 0, 0), 10.02f);
    EXPECT_EQ(CountInRing(replay_, 0, 4), 1) << "a second state of a slot in one bucket is discarded";
    EXPECT_EQ(CountInRing(replay_, 0, 5), 1);
}

TEST_F(ReplayRecorderTest, ABucketIsWrittenAsOneFramePerSpanOfItsEvents)
{
    StartRecording(3);
    // Three groups within 0.05 s: 0 and 0.01, 0.025 and 0.035, 0.05.
    const float times[] = {20.035f, 20.0f, 20.05f, 20.025f, 20.01f};
    for (float t : times)
        replay_.AddEvent(Notice(t), 20.0f);
    replay_.Finish();

    const auto& index = replay_.GetFrameIndex();
    ASSERT_EQ(index.size(), 3u);
    const float frameTimes[] = {20.0f, 20.025f, 20.05f};
    const int counts[] = {2, 2, 1};
    int i = 0;
    for (const FrameIndexEntry& entry : index) {
        EXPECT_FLOAT_EQ(entry.time, frameTimes[i]);
        EXPECT_EQ(entry.eventCount, counts[i]);
        ++i;
    }
    EXPECT_EQ(replay_.GetFrameCount(), 3);
    EXPECT_EQ(replay_.GetEventCount(), 5);
    EXPECT_FLOAT_EQ(replay_.GetStartTime(), 20.0f);
    EXPECT_FLOAT_EQ(replay_.GetEndTime(), 20.05f);
}

// The drop test at quality 3: anchors 0.25 s apart, the middle state halfway, moved off
// the interpolated path by an amount on one axis.
TEST_F(ReplayRecorderTest, TheDropTestHoldsEachAxisToItsTolerance)
{
    replay_.SetQuality(3);
    struct Case {
        const char* name;
        float span; // anchors' separation on x
        int axis;   // the axis the middle state is off on
        float off;
        bool dropped;
    };
    const Case cases[] = {
        {"x near: within d", 1.0f, 0, 0.009f, true},
        {"x near: past d", 1.0f, 0, 0.011f, false},
        {"y counts double: within", 1.0f, 1, 0.0045f, true},
        {"y counts double: past", 1.0f, 1, 0.0055f, false},
        {"x far: within g x 5 m", 5.0f, 0, 0.039f, true},
        {"x far: past g x 5 m", 5.0f, 0, 0.041f, false},
        {"on the line", 5.0f, 0, 0.0f, true},
    };
    for (const Case& c : cases) {
        const float v = c.span / 0.25f;
        const NetMessage a = CarState(3, 1.0f, 0.0f, 0.0f, 0.0f, v);
        const NetMessage b = CarState(3, 1.25f, c.span, 0.0f, 0.0f, v);
        float p[3] = {c.span / 2.0f, 0.0f, 0.0f};
        p[c.axis] += c.off;
        const NetMessage m = CarState(3, 1.125f, p[0], p[1], p[2], v);
        EXPECT_EQ(replay_.CanDrop(a, m, b, 3), c.dropped) << c.name;
    }

    // A part that came off between the anchors keeps the state at quality 3.
    const NetMessage a = CarState(3, 1.0f, 0, 0, 0, 4.0f);
    NetMessage b = CarState(3, 1.25f, 1, 0, 0, 4.0f);
    const NetMessage m = CarState(3, 1.125f, 0.5f, 0, 0, 4.0f);
    SC::SetStatusFlag(b.Payload(), SC::kStatusWordB, 5, true);
    EXPECT_FALSE(replay_.CanDrop(a, m, b, 3));
    // Only car states can be dropped.
    EXPECT_FALSE(replay_.CanDrop(a, Notice(1.125f), CarState(3, 1.25f, 1, 0, 0, 4.0f), 3));
}

// Records one car's states at the keyframe interval along a straight line, a new bucket
// per keyframe as the recorder's steps open them.
void RecordStraightLine(Replay& replay, int slot, int states, float speed)
{
    const float interval = replay.GetKeyframeInterval() * 1.0001f;
    for (int i = 0; i < states; ++i) {
        const float t = 50.0f + interval * static_cast<float>(i);
        replay.RecordFrame(nullptr, nullptr, t, true);
        replay.AddEvent(CarState(slot, t, speed * (t - 50.0f), 0.0f, 0.0f, speed), t);
    }
}

TEST_F(ReplayRecorderTest, ThinningKeepsTheNewestTwoAndTheAnchorsOfAStraightLine)
{
    replay_.Reset();
    replay_.SetQuality(4);
    RecordStraightLine(replay_, 5, 12, 20.0f);
    ASSERT_EQ(CountInRing(replay_, 0, 5), 12);
    replay_.ThinSlot(5);
    const std::vector<float> kept = TimesInRing(replay_, 0, 5);
    ASSERT_EQ(kept.size(), 3u) << "the oldest anchor and the newest two";
    EXPECT_FLOAT_EQ(kept[0], 50.0f);

    // The next window starts after the kept newest two: a second pass over the same
    // states finds nothing new to thin.
    replay_.ThinSlot(5);
    EXPECT_EQ(TimesInRing(replay_, 0, 5).size(), 3u);
}

TEST_F(ReplayRecorderTest, ThinningKeepsWhatTheTestCannotPredict)
{
    replay_.Reset();
    replay_.SetQuality(4);
    const float interval = replay_.GetKeyframeInterval() * 1.0001f;
    for (int i = 0; i < 12; ++i) {
        const float t = 50.0f + interval * static_cast<float>(i);
        replay_.RecordFrame(nullptr, nullptr, t, true);
        // A jolt sideways at the sixth state.
        const float z = i == 5 ? 0.5f : 0.0f;
        replay_.AddEvent(CarState(5, t, 20.0f * (t - 50.0f), 0.0f, z, 20.0f), t);
    }
    replay_.ThinSlot(5);
    const std::vector<float> kept = TimesInRing(replay_, 0, 5);
    bool joltKept = false;
    for (float t : kept)
        joltKept = joltKept || std::fabs(t - (50.0f + 5 * interval)) < 1e-4f;
    EXPECT_TRUE(joltKept);
    EXPECT_LT(kept.size(), 12u);
}

// The frame's thinning reads the ring once for its every twelfth slot: it must leave the
// ring as thinning those slots one by one does. The slots' cars jolt at different states,
// and a second round of states meets the states the first round kept.
TEST_F(ReplayRecorderTest, ThinningSlotsInOnePassLeavesTheRingAsThinningEachSlotDoes)
{
    constexpr int kSlots = 30;
    constexpr int kFirst = 3;
    Replay oneByOne;
    oneByOne.SetClock(&TestClock);
    Replay together;
    together.SetClock(&TestClock);
    for (Replay* replay : {&oneByOne, &together}) {
        replay->Reset();
        replay->SetQuality(4);
    }
    const float interval = replay_.GetKeyframeInterval() * 1.0001f;
    const auto record = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            const float t = 50.0f + interval * static_cast<float>(i);
            for (Replay* replay : {&oneByOne, &together}) {
                replay->RecordFrame(nullptr, nullptr, t, true);
                for (int slot = 0; slot < kSlots; ++slot) {
                    const float z = i == slot % 16 ? 0.5f : 0.0f;
                    replay->AddEvent(CarState(slot, t, 20.0f * (t - 50.0f), 0.0f, z, 20.0f), t);
                }
            }
        }
    };
    const auto expectSameRings = [&](const char* round) {
        SCOPED_TRACE(round);
        for (int slot = 0; slot < kSlots; ++slot)
            EXPECT_EQ(TimesInRing(together, 0, slot), TimesInRing(oneByOne, 0, slot)) << "slot " << slot;
        EXPECT_LT(CountInRing(together, 0, kFirst), CountInRing(together, 0, kFirst + 1)) << "nothing was thinned";
    };
    const auto thin = [&] {
        for (int slot = kFirst; slot < Replay::kSlotLists; slot += Replay::kThinWindow)
            oneByOne.ThinSlot(slot);
        together.ThinSlots(kFirst, Replay::kThinWindow);
    };

    record(0, 14);
    thin();
    expectSameRings("first round");
    record(14, 30);
    thin();
    expectSameRings("second round");
    for (Replay* replay : {&oneByOne, &together})
        replay->DeleteTempFile();
}

TEST_F(ReplayRecorderTest, SuperPlayerReplayKeepsEveryStateOfThePlayersCar)
{
    gDynMan.GetSlot(5).GetVehicle().SetController(kControllerLocalPlayer, false);
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
    gDynMan.SetPlayerVehicle(5);
    gPlayerFile[pf::SuperPlayerReplay].Set(true);
    replay_.Reset();
    replay_.SetQuality(4);
    RecordStraightLine(replay_, 5, 12, 20.0f);
    replay_.ThinSlot(5);
    EXPECT_EQ(CountInRing(replay_, 0, 5), 12);

    gPlayerFile[pf::SuperPlayerReplay].Set(false);
    replay_.ThinSlot(5);
    EXPECT_EQ(CountInRing(replay_, 0, 5), 12) << "states past a window stay as they are";
}

TEST_F(ReplayRecorderTest, AStepRunsOnlyAfterItsStopwatchAndTheClockMoved)
{
    gDynMan.GetSlot(0).GetVehicle().SetController(kControllerComputer, false);
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
    replay_.Reset();
    replay_.SetQuality(4);
    struct Step {
        double clock;
        float time;
        bool force;
        int states; // car states in the ring after the step
    };
    // The keyframe interval (1/24 s) adds up on the slot's accumulator over steps.
    const Step steps[] = {
        {0.05, 1.0f, false, 1},   // first step: 0.05 s on the stopwatch
        {0.06, 1.5f, false, 1},   // 0.01 s: too soon
        {0.20, 1.5005f, false, 1}, // clock moved by 0.0005 s only
        {0.20, 2.0f, true, 2},    // forced
        {0.26, 2.5f, false, 3},
    };
    for (const Step& s : steps) {
        gClock = s.clock;
        replay_.RecordFrame(nullptr, &gDynMan, s.time, s.force);
        EXPECT_EQ(CountInRing(replay_, 0, 0), s.states) << "step at " << s.clock;
    }
}

// A frame files the incoming messages first, without cars, and then steps with the cars
// at the same session time: the messages must not use up the cars' step.
TEST_F(ReplayRecorderTest, AStepWithoutCarsLeavesTheFramesCarStepToRun)
{
    gDynMan.GetSlot(0).GetVehicle().SetController(kControllerComputer, false);
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
    replay_.Reset();
    replay_.SetQuality(4);
    MessagePool& incoming = IncomingMessages();
    incoming.Clear();
    const double clocks[] = {0.05, 0.15, 0.25};
    for (size_t i = 0; i < std::size(clocks); ++i) {
        gClock = clocks[i];
        const float time = 1.0f + 0.1f * static_cast<float>(i);
        ASSERT_TRUE(incoming.Acquire().Init(kFamilyRaceControl, kNoticeRacePhase, 4, NetMessage::kNoSlot, time,
                                            kClassNormal));
        replay_.RecordFrame(&incoming, nullptr, time, false);
        incoming.Clear();
        replay_.RecordFrame(nullptr, &gDynMan, time, false);
        EXPECT_EQ(CountInRing(replay_, 0, 0), static_cast<int>(i) + 1) << "car state of the frame at " << time;
        EXPECT_EQ(CountInRing(replay_, 2, NetMessage::kNoSlot), static_cast<int>(i) + 1) << "notice at " << time;
    }
}

TEST_F(ReplayRecorderTest, OnlyTheRecordedFamiliesComeFromTheFramesMessages)
{
    StartRecording(3);
    MessagePool& pool = OutgoingMessages();
    pool.Clear();
    struct Kind {
        int family;
        int type;
        bool recorded;
    };
    const Kind kinds[] = {{2, 1, true}, {3, 0, true}, {4, 19, true}, {6, 2, true}, {1, 1, true}, {1, 6, true},
                          {1, 0, false}, {1, 7, false}, {5, 1, false}};
    int expected = 0;
    for (const Kind& k : kinds) {
        NetMessage& record = pool.Acquire();
        ASSERT_TRUE(record.Init(k.family, k.type, k.family == 1 && k.type == 0 ? 52 : 4, 7, 3.0f, kClassNormal));
        expected += k.recorded;
    }
    replay_.RecordFrame(&pool, nullptr, 3.0f, false);
    int filed = 0;
    for (const FrameBucket& bucket : replay_.GetRing())
        for (const auto& list : bucket.events)
            filed += static_cast<int>(list.size());
    EXPECT_EQ(filed, expected);
    pool.Clear();
}

TEST_F(ReplayRecorderTest, ACarChangeClosesTheSlotsRecordAndOpensANewOne)
{
    for (int i = 0; i < 2; ++i)
        WriteContentFile("GameData/Teams/Field/Car" + std::to_string(i) + ".car",
                         "Description=Car\nNumber=" + std::to_string(i + 1) + "\n");
    ASSERT_EQ(RaceSetup::LoadVehicleList(), 2);
    Slot& slot = gDynMan.GetSlot(3);
    slot.GetVehicle().SetController(kControllerComputer, false);
    slot.SetVehicleByIndex(0);
    slot.SetDriverName(0, "First Driver", false);
    slot.SetDriverName(1, "Second Driver", false);
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());

    replay_.RecordVehicleRecords(&gDynMan, 10.0f);
    // A driver swap between the slot's two entries opens no record.
    slot.SetCurrentDriver(1);
    replay_.RecordVehicleRecords(&gDynMan, 11.0f);
    ASSERT_EQ(replay_.GetRecords(3).size(), 1u);
    EXPECT_STREQ(replay_.GetRecords(3).front().driverName, "First Driver");
    EXPECT_STREQ(replay_.GetRecords(3).front().secondDriverName, "Second Driver");

    slot.SetVehicleByIndex(1);
    replay_.RecordVehicleRecords(&gDynMan, 12.5f);
    const auto& records = replay_.GetRecords(3);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_FLOAT_EQ(records.front().startTime, 10.0f);
    EXPECT_FLOAT_EQ(records.front().endTime, 12.5f);
    EXPECT_FLOAT_EQ(records.back().startTime, 12.5f);
    EXPECT_EQ(records.back().endTime, kReplayOpenTime);
    EXPECT_STREQ(records.back().vehicleFile, slot.GetVehicleFile());
    EXPECT_STREQ(records.back().driverName, slot.GetDriver(0).name);
    EXPECT_FALSE(records.back().human);

    // The slot let go: its record ends and none follows.
    slot.GetVehicle().SetController(kControllerNone, false);
    replay_.RecordVehicleRecords(&gDynMan, 14.0f);
    EXPECT_EQ(replay_.GetRecords(3).size(), 2u);
    EXPECT_FLOAT_EQ(replay_.GetRecords(3).back().endTime, 14.0f);
}

TEST_F(ReplayRecorderTest, EventBuffersComeFromThePoolAndGoBack)
{
    StartRecording(3);
    ReplayEventPool& pool = ReplayEventPool::Get();
    const float interval = replay_.GetKeyframeInterval() * 1.0001f;
    auto run = [&](float from, int steps) {
        for (int i = 0; i < steps; ++i) {
            const float t = from + interval * static_cast<float>(i);
            // Steps with the (empty) field, so that thinning gives buffers back as it runs.
            replay_.RecordFrame(nullptr, &gDynMan, t, true);
            for (int s = 0; s < 20; ++s)
                replay_.AddEvent(CarState(s, t, 20.0f * t, 0.0f, 3.0f * s, 20.0f), t);
            replay_.AddEvent(Notice(t), t);
        }
    };
    // A warm-up minute fills the ring and brings the pool to its working size.
    run(0.0f, 720);
    const size_t warm = pool.GetAllocatedCount();
    run(60.0f, 720);
    EXPECT_EQ(pool.GetAllocatedCount(), warm);
    size_t held = 0;
    for (const FrameBucket& bucket : replay_.GetRing())
        for (const auto& list : bucket.events)
            held += list.size();
    EXPECT_EQ(pool.GetFreeCount() + held, pool.GetAllocatedCount()) << "every buffer is in the ring or free";
    // The ring holds car states and short notices: a buffer costs about its record, not
    // the largest record there is.
    EXPECT_GT(held, 100u);
    EXPECT_LE(pool.GetBytes(), pool.GetAllocatedCount() * 128);
    replay_.End(false, nullptr);
    EXPECT_EQ(pool.GetFreeCount(), pool.GetAllocatedCount()) << "every buffer is back";
}

// A held record gives back what was filed, whatever its length, and a buffer used for a
// long payload and then a short one gives the short one.
TEST_F(ReplayRecorderTest, AHeldEventGivesBackItsRecordWhole)
{
    struct Case {
        const char* name;
        NetMessage record;
    };
    const Case cases[] = {
        {"car state", CarState(7, 2.5f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f)},
        {"short notice", Notice(1.25f)},
        {"payload just past the buffer's own room", Notice(3.0f, kNoticeRacePhase, 65)},
        {"longest payload", Notice(4.0f, kNoticeRacePhase, NetMessage::kMaxPayload)},
        {"short after long", Notice(5.0f, kNoticeRacePhase, 8)},
    };
    ReplayEvent held;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetMessage record = c.record;
        record.SetSender(3);
        held.Copy(record);
        EXPECT_EQ(held.GetHeader(), record.GetHeader());
        EXPECT_EQ(held.GetSessionType(), record.GetSessionType());
        EXPECT_EQ(held.GetTime(), record.GetTime());
        EXPECT_EQ(held.GetSender(), 3);
        NetMessage back;
        held.CopyTo(back);
        const size_t length = static_cast<size_t>(record.GetPayloadLength());
        EXPECT_EQ(std::memcmp(back.Bytes(), record.Bytes(), NetMessage::kHeaderSize + length), 0);
        EXPECT_EQ(std::memcmp(held.Payload(), record.Payload(), length), 0);
        EXPECT_EQ(back.GetSender(), 3);
    }
    // A record claiming more payload than a record holds leaves the buffer as it was.
    NetMessage bad = Notice(9.0f);
    bad.SetHeader((bad.GetHeader() & ~(0x3FFu << 8)) | (1000u << 8));
    held.Copy(bad);
    EXPECT_EQ(held.GetTime(), 5.0f);
    EXPECT_EQ(held.GetPayloadLength(), 8);
}

} // namespace
