/*
 * Exercises the queue that picks which waiting messages go out to one receiving node in a frame.
 * Most tests follow the same path: begin a frame with its nodes, mark them active, enqueue
 * messages, schedule for one node, then pop the selection until it runs out. Pacing is checked
 * through frame time, the rate each peer is allowed and the unspent bytes it carries over. The
 * fixture changes the input time step of the global gVidMan, so it puts the old value back after
 * each test.
 */
#include "Net/NetOutQueue.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "App/Source/Render/vidman.h"

using namespace tarn;

namespace {

constexpr float kFrame = 1.0f / 60.0f;

// A failed Init is reported as a test failure, but the message is still returned, so later checks
// may fail as a consequence.
NetMessage MakeMessage(int family, int messageClass, int payload, int32_t sender)
{
    NetMessage message;
    EXPECT_TRUE(message.Init(family, 0, payload, 0, 0.0f, messageClass));
    message.SetSender(sender);
    return message;
}

// Collects pointers, not copies, so the callers read them before they begin another frame or
// enqueue again.
std::vector<const NetMessage*> Drain(NetOutQueue& queue)
{
    std::vector<const NetMessage*> out;
    const NetMessage* message = nullptr;
    while (queue.PopNext(&message))
        out.push_back(message);
    return out;
}

class NetOutQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedStep_ = gVidMan.GetInputTimeStep();
        gVidMan.SetInputTimeStep(kFrame);
        // Type 3 gives this host an upload rate of 28800 bytes/s, which the expected rates below
        // start from.
        queue_.Reset(3);
    }
    void TearDown() override { gVidMan.SetInputTimeStep(savedStep_); }

    // BeginFrame leaves no node active, so the nodes have to be marked again in every frame; the
    // sharing of the upload rate counts on them.
    void StartFrame(const std::set<int32_t>& nodes, double seconds = kFrame)
    {
        queue_.BeginFrame(nodes, seconds);
        for (const int32_t node : nodes)
            queue_.MarkActive(node);
    }

    NetOutQueue queue_;
    double savedStep_ = 0.0;
};

} // namespace

TEST(NetOutQueueRates, ConnectionTypesAndBurstPeriods)
{
    // Types outside 0 to 4, on either side, fall back to the slowest rate.
    const struct {
        int32_t type;
        int32_t rate;
    } types[] = {{0, 1487}, {1, 2975}, {2, 7200}, {3, 28800}, {4, 625000}, {5, 1487}, {-1, 1487}};
    for (const auto& row : types)
        EXPECT_EQ(NetOutQueue::RateOfConnectionType(row.type), row.rate) << "type " << row.type;

    // Each limit belongs to the slower band: 1487 still bursts six times a second, 1488 already
    // eight times.
    const struct {
        int32_t rate;
        float period;
    } periods[] = {{0, 1.0f / 6},      {1487, 1.0f / 6},   {1488, 1.0f / 8},   {2975, 1.0f / 8},
                   {2976, 1.0f / 12},  {7200, 1.0f / 12},  {7201, 1.0f / 16},  {28800, 1.0f / 16},
                   {28801, 1.0f / 64}, {625000, 1.0f / 64}};
    for (const auto& row : periods)
        EXPECT_FLOAT_EQ(NetOutQueue::BurstPeriod(row.rate), row.period) << "rate " << row.rate;
}

TEST_F(NetOutQueueTest, UploadOverrideInKilobitsAndNonPositiveValuesKeepTheOldRate)
{
    // 256 kilobits are 256 * 1000 / 8 = 32000 bytes/s, and 64 kilobits are 8000. The -1 leaves the
    // download rate as it was.
    queue_.SetRates(256, -1);
    EXPECT_EQ(queue_.GetUploadRate(), 32000);
    EXPECT_EQ(queue_.GetDownloadRate(), -1);
    queue_.SetRates(0, 64);
    EXPECT_EQ(queue_.GetUploadRate(), 32000);
    EXPECT_EQ(queue_.GetDownloadRate(), 8000);
    // A setting too large for 32 bits of bits stays a large rate, not a negative one.
    queue_.SetRates(INT32_MAX, -1);
    EXPECT_GT(queue_.GetUploadRate(), 32000);

    // Two active players: the whole override goes to the other one, within its own rate.
    queue_.SetRates(256, -1);
    StartFrame({1, 2});
    queue_.SetPeerConnectionType(2, 4);
    EXPECT_EQ(queue_.RateFor(2), 32000);
    // The smaller of share and peer rate counts: type 4 allows 625000, so the share of 32000
    // holds, while type 1 caps it at 2975.
    queue_.SetPeerConnectionType(2, 1);
    EXPECT_EQ(queue_.RateFor(2), 2975);
}

TEST_F(NetOutQueueTest, FrameTimeIsClampedToAMillisecondAndASecond)
{
    StartFrame({1}, 0.0005);
    EXPECT_FLOAT_EQ(queue_.GetFrameTime(), 0.001f);
    StartFrame({1}, 3.0);
    EXPECT_FLOAT_EQ(queue_.GetFrameTime(), 1.0f);
    // A negative time, as from a clock set back, ends at the lower limit too.
    StartFrame({1}, -1.0);
    EXPECT_FLOAT_EQ(queue_.GetFrameTime(), 0.001f);
}

// Four players on a host of type 3: a type-4 peer gets a third of 28800 bytes/s, in
// bursts every 1/16 s, that is about every fourth frame at 60 frames per second.
TEST_F(NetOutQueueTest, CarStatesGoOutInBurstsAtTheSharedRateAndNeverBackToTheirSender)
{
    StartFrame({1, 2, 3, 4});
    queue_.SetPeerConnectionType(2, 4);
    // The host does not send to itself, so 28800 is split among the other three: 9600, well below
    // the 625000 of type 4.
    EXPECT_EQ(queue_.RateFor(2), 9600);
    EXPECT_FLOAT_EQ(NetOutQueue::BurstPeriod(queue_.RateFor(2)), 1.0f / 16);

    std::vector<int> burstFrames;
    for (int frame = 0; frame < 60; ++frame) {
        StartFrame({1, 2, 3, 4});
        for (const int32_t sender : {1, 2, 3, 4})
            queue_.Enqueue(MakeMessage(kFamilyVehicleState, kClassNormal, 40, sender));
        queue_.Schedule(0, 2);
        const std::vector<const NetMessage*> sent = Drain(queue_);
        for (const NetMessage* message : sent)
            EXPECT_NE(message->GetSender(), 2);
        if (!sent.empty()) {
            // One state from each of nodes 1, 3 and 4. States queued in the frames that sent
            // nothing must not pile up and go out later.
            EXPECT_EQ(sent.size(), 3u) << "frame " << frame;
            burstFrames.push_back(frame);
        }
        // What is not spent is kept for the next burst, at most one burst's worth.
        const NetOutQueue::Peer* peer = queue_.FindPeer(2);
        ASSERT_NE(peer, nullptr);
        // One burst at 9600 bytes/s every 1/16 s is 600 bytes.
        EXPECT_LE(peer->carry, 600);
    }
    // Sixty frames make one second, so at most 16 bursts fit. One is due every 60 / 16 = 3.75
    // frames, which gives gaps of three or four frames.
    ASSERT_GE(burstFrames.size(), 14u);
    EXPECT_LE(burstFrames.size(), 16u);
    for (size_t i = 1; i < burstFrames.size(); ++i) {
        EXPECT_GE(burstFrames[i] - burstFrames[i - 1], 3);
        EXPECT_LE(burstFrames[i] - burstFrames[i - 1], 4);
    }
}

TEST_F(NetOutQueueTest, ImportantMessagesGoOutWhateverTheBudget)
{
    StartFrame({1, 2, 3});
    queue_.SetPeerConnectionType(2, 0);
    gVidMan.SetInputTimeStep(1.0);
    // At the 1487 bytes/s of type 0, a millisecond is worth less than two bytes.
    StartFrame({1, 2, 3}, 0.001);
    // Far more than a millisecond's budget: every important message still goes, in
    // order, except the one node 2 sent itself; the car state waits.
    std::vector<NetMessage> important;
    for (int i = 0; i < 6; ++i)
        important.push_back(MakeMessage(kFamilyRaceControl, kClassNormal, 800, 1));
    // A car state normally waits for budget; the guaranteed class alone makes this one important.
    // The race control messages above are important by their family, although their class is
    // normal.
    important.push_back(MakeMessage(kFamilyVehicleState, kClassGuaranteed, 800, 3));
    important.push_back(MakeMessage(kFamilyRaceControl, kClassGuaranteed, 10, 2));
    for (const NetMessage& message : important)
        queue_.Enqueue(message);
    queue_.Enqueue(MakeMessage(kFamilyVehicleState, kClassNormal, 40, 3));
    queue_.Schedule(0, 2);
    const std::vector<const NetMessage*> sent = Drain(queue_);
    ASSERT_EQ(sent.size(), 7u);
    // The seven expected messages all have 800 bytes, so the 10-byte one from node 2 or the
    // 40-byte car state would show up as a different length.
    for (size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(sent[i]->GetPayloadLength(), important[i].GetPayloadLength());
    // Among the seven only the last one queued is guaranteed, so finding it at the end shows that
    // it did not overtake the others.
    EXPECT_EQ(sent.back()->GetClass(), kClassGuaranteed);
    // Overspending on important messages leaves no debt for later frames.
    EXPECT_EQ(queue_.FindPeer(2)->carry, 0);
}

TEST_F(NetOutQueueTest, APeerWithoutARateOrWithoutARecordGetsOnlyImportantMessages)
{
    gVidMan.SetInputTimeStep(1.0);
    for (int frame = 0; frame < 3; ++frame) {
        StartFrame({1, 2});
        queue_.Enqueue(MakeMessage(kFamilyVehicleState, kClassNormal, 40, 1));
        queue_.Enqueue(MakeMessage(kFamilyPitStop, kClassNormal, 40, 1));
        // Node 2 is active but was given no connection type, so its rate is 0; node 9 is not in
        // the frame at all. Both get the same pit stop message, so popping it for one node does
        // not take it from the next.
        for (const int32_t node : {2, 9}) {
            queue_.Schedule(0, node);
            const std::vector<const NetMessage*> sent = Drain(queue_);
            ASSERT_EQ(sent.size(), 1u) << "node " << node;
            EXPECT_EQ(sent[0]->GetFamily(), kFamilyPitStop);
        }
    }
    // Scheduling for an unknown node must not create a record for it.
    EXPECT_EQ(queue_.FindPeer(9), nullptr);
}

TEST_F(NetOutQueueTest, ANodeThatLeftLosesItsPeerAndCarry)
{
    StartFrame({1, 7});
    queue_.SetPeerConnectionType(7, 3);
    queue_.Schedule(0, 7);
    ASSERT_NE(queue_.FindPeer(7), nullptr);
    // Nothing was queued, so the budget stays unspent and is carried over.
    EXPECT_GT(queue_.FindPeer(7)->carry, 0);

    // BeginFrame is called directly here, without marking node 1, so that the active count can be
    // seen at zero.
    queue_.BeginFrame({1}, kFrame);
    EXPECT_EQ(queue_.FindPeer(7), nullptr);
    EXPECT_EQ(queue_.GetActiveCount(), 0);
    // Coming back makes a new record: the rate is 0 again until a connection type is set.
    queue_.MarkActive(7);
    ASSERT_NE(queue_.FindPeer(7), nullptr);
    EXPECT_EQ(queue_.FindPeer(7)->carry, 0);
    EXPECT_EQ(queue_.FindPeer(7)->rate, 0);
}

TEST_F(NetOutQueueTest, ANewFrameOrANewMessageDropsTheLastSchedule)
{
    StartFrame({1, 2});
    queue_.Enqueue(MakeMessage(kFamilyRaceControl, kClassNormal, 10, 1));
    queue_.Schedule(0, 2);
    // The selection made a line earlier is void now, even though its message is still queued; the
    // caller has to schedule again.
    queue_.Enqueue(MakeMessage(kFamilyRaceControl, kClassNormal, 10, 1));
    const NetMessage* message = nullptr;
    EXPECT_FALSE(queue_.PopNext(&message));
    queue_.Schedule(0, 2);
    StartFrame({1, 2});
    EXPECT_FALSE(queue_.PopNext(&message));
}
