// The session's flow without a connection: the client's clock and its correction, the
// rate and interval of car states, the spring that smooths remote cars, each node's
// latency, and the race facts read from the host's notices.
#include "NetCommFixture.h"

#include "App/Source/Menu/joinpages.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Net/DedicatedServer.h"
#include "Net/LatencyTracker.h"
#include "NetCommon/Leaderboard.h"
#include "Engine/cubeDeferredObjects.h"
#include "support/HeapAllocationCount.h"

namespace {

using namespace tarn;

// Most tests here set the globals behind NetComm by hand and call one step of the flow directly,
// so the result depends on the prepared table, clock and slots alone. The tests that host or join
// use a real second connection and wait for its messages.
class SessionFlowTest : public NetCommTest {
protected:
    void SetUp() override
    {
        NetCommTest::SetUp();
        gGame.SetPaused(true); // the session clock stands still between the test's steps
        // All 104 car slots are cleared, since a car or ballast left by an earlier test would be
        // counted, loaded or unloaded by this one.
        for (int i = 0; i < 104; ++i) {
            gDynMan.GetSlot(i).GetVehicle().SetController(kControllerNone, false);
            gDynMan.GetSlot(i).GetVehicle().SetHandicapWeight(0.0f);
        }
    }
    void TearDown() override
    {
        gGame.SetPaused(false);
        for (int i = 0; i < 104; ++i)
            gDynMan.GetSlot(i).GetVehicle().SetController(kControllerNone, false);
        // The base class goes last, after this class has given back what it changed itself.
        NetCommTest::TearDown();
    }

    // A record of the table for a node, mapped as the node reports map it.
    static void AddRecord(int index, int32_t node, uint8_t slot, uint8_t flags, int32_t kind = P::kKindDriver)
    {
        // Fills the record, the node entry and the map together, as a lookup by node needs all
        // three. The player count only grows; a test that removes players has to lower it and
        // clear the map itself, because reusing an index leaves the old node's mapping in place.
        NetPlayerTable& table = NetCommImpl::Table();
        table.records[index].Reset();
        table.records[index].SetKind(kind);
        table.records[index].SetSlot(slot);
        table.records[index].SetFlags(flags);
        table.nodes[index].node = node;
        table.nodeToRecord[node] = index;
        table.playerCount = std::max(table.playerCount, index + 1);
    }

    // Builds a race control message with a zeroed payload, so a test sets just the bytes it is
    // about. The sender is written in by hand because these messages mostly go straight to a
    // reader instead of through a connection.
    static NetMessage Notice(int type, int length, int32_t sender, int slot = 0)
    {
        NetMessage record;
        // ASSERT_TRUE can't be used in a function that returns a value, so a failed Init is
        // reported and the function goes on.
        EXPECT_TRUE(record.Init(kFamilyRaceControl, type, length, slot, 0.0f, kClassGuaranteed));
        std::memset(record.Payload(), 0, static_cast<size_t>(length));
        record.SetSender(sender);
        return record;
    }

    static void SetClock(double seconds) { gVidMan.ResetClock(seconds); }

    static bool Shown(const std::string& text)
    {
        // The whole text has to match, not a part of it.
        for (const MessageRecord& message : MessageCenter::GetMessages())
            if (message.text == text)
                return true;
        return false;
    }
};

TEST_F(SessionFlowTest, TheClockCorrectionTakesAtMostOnePercentOfEachFrame)
{
    // A correction of 0.3 s on a 0.05 s frame may take 1 percent, 0.0005 s, so the frame lasts
    // 0.0505 s and 0.2995 s remain. The second case is smaller than that limit and is used up at
    // once; the third shortens the frame.
    struct Case {
        double correction, frame, lasts, left;
    } cases[] = {
        {0.3, 0.05, 0.0505, 0.2995},
        {0.0003, 0.05, 0.0503, 0.0},
        {-0.2, 0.1, 0.099, -0.199},
        {0.0, 0.05, 0.05, 0.0},
    };
    for (const Case& c : cases) {
        NetComm::SetClockCorrection(c.correction);
        EXPECT_NEAR(NetComm::ApplyClockCorrection(c.frame), c.lasts, 1e-12) << c.correction;
        EXPECT_NEAR(NetComm::GetClockCorrection(), c.left, 1e-12) << c.correction;
    }
}

TEST_F(SessionFlowTest, AClockReplyMovesTheClockByItsDistanceFromTheHosts)
{
    NetComm::SetMode(kNetClient);
    gGame.SetSessionType(kSessionPractice1);
    // Byte 0 holds the session type, bytes 4 to 7 the host's session counter and byte 8 the
    // restart mark. Type and counter match the client's here, so that only the clock reacts.
    uint8_t data[12] = {};
    data[0] = kSessionPractice1;
    NetCommImpl::Flow().lastServerCounter = 0;

    SetClock(100.0);
    // Being 1.5 s behind the host is made up in one jump, with nothing left for the gradual
    // correction.
    NetCommImpl::ApplyClockReply(101.5f, data, 12);
    EXPECT_NEAR(gVidMan.GetSessionClock(), 101.5, 1e-4);
    EXPECT_EQ(NetComm::GetClockCorrection(), 0.0);

    SetClock(100.0);
    // The client is 0.9 s ahead: 0.4 s are taken back at once, which the message reports, and 0.5
    // s are left to be worked off frame by frame.
    NetCommImpl::ApplyClockReply(99.1f, data, 12);
    EXPECT_NEAR(gVidMan.GetSessionClock(), 99.6, 1e-4);
    EXPECT_EQ(NetComm::GetClockCorrection(), -0.5);
    EXPECT_TRUE(Shown("Synchronizing game (-400 ms)"));

    SetClock(100.0);
    // A distance of 0.3 s does not move the clock at all; it becomes the correction that
    // ApplyClockCorrection spreads over the coming frames.
    NetCommImpl::ApplyClockReply(100.3f, data, 12);
    EXPECT_NEAR(gVidMan.GetSessionClock(), 100.0, 1e-9);
    EXPECT_NEAR(NetComm::GetClockCorrection(), 0.3, 1e-4);

    // A reply too short to hold the session's bytes, or with no number for a clock,
    // changes nothing.
    NetComm::SetClockCorrection(0.0);
    NetCommImpl::ApplyClockReply(105.0f, data, 8);
    NetCommImpl::ApplyClockReply(std::nanf(""), data, 12);
    EXPECT_NEAR(gVidMan.GetSessionClock(), 100.0, 1e-9);
    EXPECT_EQ(NetComm::GetClockCorrection(), 0.0);
    EXPECT_EQ(gGame.GetSessionType(), kSessionPractice1);
}

TEST_F(SessionFlowTest, AClockReplyOfAnotherSessionTakesTheClientToItsPage)
{
    NetComm::SetMode(kNetClient);
    gGame.SetSessionType(kSessionPractice1);
    // The cases run one after another without a reset, so each starts from the session type and
    // counter the one before it left. The last one ends with the type already in force and asks
    // for no page.
    NetCommImpl::Flow().lastServerCounter = 4;
    SetClock(10.0);
    struct Case {
        int type;
        int32_t counter;
        uint8_t restart;
        int expectType;
        const char* page;
    } cases[] = {
        {kSessionRace1, 4, 0, kSessionRace1, "MONITOR_MPCLIENT"},
        {kSessionRace2, 4, 0, kSessionRace2, "REPAIRPAGE_MPCLIENT"},
        {kSessionEventResults, 4, 0, kSessionEventResults, "RACE_WEEKEND_RESULTS_MPCLIENT"},
        {kSessionEventResults, 5, 0, kSessionEventResults, "MONITOR_MPCLIENT"}, // see below
        {9, 6, 1, kSessionEventResults, ""},
    };
    for (const Case& c : cases) {
        // The requested page is emptied first, so that what is read below was asked for by this
        // reply and not by an earlier case.
        NetComm::GoToPage("");
        uint8_t data[12] = {};
        data[0] = static_cast<uint8_t>(c.type);
        std::memcpy(data + 4, &c.counter, 4);
        data[8] = c.restart;
        NetCommImpl::ApplyClockReply(10.0f, data, 12);
        EXPECT_EQ(gGame.GetSessionType(), c.expectType) << c.type;
        // Here the type stays the same and just the counter moves from 4 to 5, which is enough to
        // count as another session. The expected page is the one in this branch; the table's page
        // column is not used for this case.
        if (c.type == kSessionEventResults && c.counter == 5)
            EXPECT_EQ(NetComm::GetRequestedPage(), "RACE_WEEKEND_RESULTS_MPCLIENT");
        else
            EXPECT_EQ(NetComm::GetRequestedPage(), c.page) << c.type;
    }
    EXPECT_EQ(NetCommImpl::ClockResyncCountdown(), 2.0f);
}

TEST_F(SessionFlowTest, TheSendRateFollowsTheDataRateWithinItsMaximum)
{
    // The smaller of rate and maximum decides: 32 with a maximum of 8 sends 8 a second, and with a
    // maximum of 14 it sends 10. Rates without a step of their own, such as 10 and 2, get the
    // lowest, 6.
    struct Case {
        int32_t rate, max;
        float perSecond;
    } cases[] = {{6, 32, 6}, {8, 32, 8}, {12, 32, 10}, {14, 32, 10}, {32, 32, 20}, {32, 8, 8}, {10, 32, 6}, {2, 32, 6},
                 {32, 14, 10}};
    for (const Case& c : cases)
        EXPECT_EQ(NetComm::GetVehicleSendRate(c.rate, c.max), c.perSecond) << c.rate << " " << c.max;
}

TEST_F(SessionFlowTest, SlowAndUnseenCarsSendLessOftenWithinHalfASecond)
{
    Slot& slot = gDynMan.GetSlot(7);
    slot.GetVehicle().SetController(kControllerComputer, false);
    // With a base of 0.1 s, standing still adds 0.125 s, a speed of 10 adds 0.075 s and a speed of
    // 30 adds nothing. Being unseen adds 0.3 s, so an unseen car at rest would reach 0.525 s and
    // is held at 0.5.
    struct Case {
        float speed;
        bool shown;
        float interval;
    } cases[] = {{0, true, 0.225f}, {10, true, 0.175f}, {30, true, 0.1f}, {30, false, 0.4f}, {0, false, 0.5f}};
    for (const Case& c : cases) {
        const float velocity[3] = {c.speed, 0, 0};
        slot.GetVehicle().SetVelocity(velocity);
        slot.SetShown(c.shown);
        EXPECT_NEAR(NetComm::GetVehicleSendInterval(7, 0.1f), c.interval, 1e-6) << c.speed << c.shown;
    }
    // An interval of 0 passed in means that the stored send interval is used as the base.
    NetComm::SetSendInterval(0.2f);
    const float velocity[3] = {30, 0, 0};
    slot.GetVehicle().SetVelocity(velocity);
    slot.SetShown(true);
    EXPECT_NEAR(NetComm::GetVehicleSendInterval(7, 0.0f), 0.2f, 1e-6);
}

TEST_F(SessionFlowTest, TheSpringStiffensWithSmallerLatencyAndNeverMakesANumberOfNothing)
{
    const SmoothingOptions options; // the options' defaults
    NetSmoothingRecord record;
    EXPECT_FLOAT_EQ(record.spring, 10.0f);
    // The damping is twice the square root of the spring, the value at which a spring settles
    // without swinging: 2 x sqrt(10) is about 6.325.
    EXPECT_NEAR(record.damping, 6.325f, 1e-3);

    float at[3] = {0, 0, 0};
    const float dt = 1.0f / 60.0f;
    EXPECT_TRUE(SmoothRemotePosition(record, at, true, 0.3f, dt, options));
    EXPECT_FLOAT_EQ(record.spring, 72.5f);
    EXPECT_NEAR(record.damping, 2.0f * std::sqrt(72.5f), 1e-4);
    float next[3] = {0, 0, 0};
    // The spring is replaced only when the new value differs by more than 5. From 0.3 s to 0.32 s
    // of latency it would fall by 4.75, so it stays; at 0.6 s the drop to 25 is large enough, and
    // the damping follows to 2 x sqrt(25) = 10.
    SmoothRemotePosition(record, next, true, 0.32f, dt, options);
    EXPECT_FLOAT_EQ(record.spring, 72.5f); // 67.75 lies within 5
    SmoothRemotePosition(record, next, true, 0.6f, dt, options);
    EXPECT_FLOAT_EQ(record.spring, 25.0f);
    EXPECT_FLOAT_EQ(record.damping, 10.0f);

    // A car at rest: a state 17 m from where it is predicted snaps to it; one 3 m away is
    // pulled part of the way.
    for (const float distance : {17.0f, 3.0f}) {
        // A new record for each distance: the first call gives it a car resting at the origin, so
        // the second call's state is off by exactly the distance.
        NetSmoothingRecord resting;
        float still[3] = {0, 0, 0};
        SmoothRemotePosition(resting, still, true, 0.6f, dt, options);
        float moved[3] = {distance, 0, 0};
        SmoothRemotePosition(resting, moved, true, 0.6f, dt, options);
        if (distance > 16.0f) {
            // Beyond 16 m the received position is taken as it is. Pulling the car over such a gap
            // would drag it visibly across the track.
            EXPECT_FLOAT_EQ(moved[0], distance);
        } else {
            EXPECT_GT(moved[0], 0.0f);
            EXPECT_LT(moved[0], distance);
        }
    }

    // Within the threshold the state stays as received.
    float fresh[3] = {40, 1, 2};
    // The result tells whether smoothing was applied. At 0.1 s of latency it is not, even though
    // the same record was smoothed before.
    EXPECT_FALSE(SmoothRemotePosition(record, fresh, true, 0.1f, dt, options));
    EXPECT_FLOAT_EQ(fresh[0], 40.0f);

    // Two states in one frame.
    float same[3] = {41, 1, 2};
    // A time step of 0 would turn a velocity worked out as distance over time into infinity or no
    // number, and the record would carry that into later frames. The following state with a normal
    // step shows that it didn't.
    SmoothRemotePosition(record, same, true, 0.6f, 0.0f, options);
    float after[3] = {42, 1, 2};
    SmoothRemotePosition(record, after, true, 0.6f, dt, options);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::isfinite(same[i]));
        EXPECT_TRUE(std::isfinite(after[i]));
        EXPECT_TRUE(std::isfinite(record.smoothedVelocity[i]));
    }
    EXPECT_FLOAT_EQ(same[0], 41.0f);
}

TEST_F(SessionFlowTest, LatencyIsTheMiddleThirdOfItsSamplesAndCachedOnlyWhenFull)
{
    NetComm::SetNodeIds(1, 1);
    NetComm::SetMode(kNetPlayerHost);
    AddRecord(0, 5, 3, P::kFlagReady);
    NetCommImpl::Table().hostSlots[3] = 5;
    // The car must be remote, because the tracker reports a latency of 0 for a slot driven any
    // other way, as checked further down.
    gDynMan.GetSlot(3).GetVehicle().SetController(kControllerRemote, false);
    LatencyTracker tracker;
    tracker.Reset(true);
    // The 0.6 s step comes first, since samples taken too close together are dropped. The delay is
    // made by dating the message back from the receiving time of 100 s.
    const auto sample = [&](float delayMs) {
        tracker.Update(0.6f);
        NetMessage record = Notice(0, 0, 5);
        record.SetTime(100.0f - delayMs / 1000.0f);
        tracker.OnReceive(record, 100.0f);
    };
    // Nine samples from 10 to 90 ms: the middle third is 40, 50 and 60 ms, so the result is 50 ms
    // and the extremes have no weight.
    for (int i = 1; i <= 9; ++i)
        sample(10.0f * i);
    float latency = 0.0f;
    EXPECT_TRUE(tracker.GetLatency(5, latency, false));
    EXPECT_NEAR(latency, 0.05f, 1e-6);
    // Asking for the cached value fails until the tracker holds its 16 samples, and the output is
    // then set to 9.999 rather than left alone.
    EXPECT_FALSE(tracker.GetLatency(5, latency, true));
    EXPECT_FLOAT_EQ(latency, 9.999f);

    tracker.Reset(true);
    // Sixteen samples from 5 to 80 ms fill the tracker. Five from the sixth on, 30 to 50 ms,
    // average to 40 ms.
    for (int i = 1; i <= 16; ++i)
        sample(5.0f * i);
    EXPECT_TRUE(tracker.GetLatency(5, latency, true));
    EXPECT_NEAR(latency, 0.04f, 1e-6);

    // Delays beyond 8 bits are kept as the largest, not wrapped to a small one.
    tracker.Reset(true);
    // 300 ms is kept as 255, the largest value of a byte; wrapped, it would read as a mere 44 ms.
    for (int i = 0; i < 16; ++i)
        sample(300.0f);
    EXPECT_TRUE(tracker.GetLatency(5, latency, true));
    EXPECT_NEAR(latency, 0.255f, 1e-6);

    // The own node and a car that is not remote-driven; a node without samples.
    EXPECT_TRUE(tracker.GetLatency(1, latency, true));
    EXPECT_EQ(latency, 0.0f);
    // The samples are still there, but a car driven by the computer has no network delay to
    // report, so success with 0 comes back.
    gDynMan.GetSlot(3).GetVehicle().SetController(kControllerComputer, false);
    EXPECT_TRUE(tracker.GetLatency(5, latency, true));
    EXPECT_EQ(latency, 0.0f);
    AddRecord(1, 6, 4, P::kFlagReady);
    NetCommImpl::Table().hostSlots[4] = 6;
    gDynMan.GetSlot(4).GetVehicle().SetController(kControllerRemote, false);
    // Having no samples is a failure with 9.999, unlike the own node, which succeeds with 0.
    EXPECT_FALSE(tracker.GetLatency(6, latency, false));
    EXPECT_FLOAT_EQ(latency, 9.999f);
}

TEST_F(SessionFlowTest, SamplesAreSpacedAndTimesKeptWithinTheWindow)
{
    NetComm::SetNodeIds(1, 1);
    NetComm::SetMode(kNetPlayerHost);
    AddRecord(0, 5, 3, P::kFlagReady);
    LatencyTracker tracker;
    // Before the first UpdateThreshold the value is -1; with the default options it then becomes
    // 0.35 s.
    EXPECT_EQ(tracker.GetThreshold(), -1.0f);
    tracker.UpdateThreshold();
    EXPECT_FLOAT_EQ(tracker.GetThreshold(), 0.35f);
    gPlayerFile[pf::CollisionThreshold].Set(0.8f);
    gPlayerFile[pf::AcceptableLatency].Set(0.5f);
    tracker.UpdateThreshold();
    EXPECT_FLOAT_EQ(tracker.GetThreshold(), 0.8f);

    // Ten messages 0.3 s apart give five samples: one that comes 0.3 s after the last sample is
    // too early, the next is taken at 0.6 s. A message that gives no sample still ends the
    // silence.
    for (int i = 0; i < 10; ++i) {
        tracker.Update(0.3f);
        NetMessage record = Notice(0, 0, 5);
        record.SetTime(50.0f);
        tracker.OnReceive(record, 50.0f);
    }
    EXPECT_EQ(tracker.GetSampleCount(5), 5);
    EXPECT_EQ(tracker.GetSilence(5), 0.0f);

    // OnReceive rewrites the time in the message itself. One from the future is set to now, one
    // too old to 1.8 s ago, and one that is no number also to now; 49.5 lies inside the window and
    // stays.
    struct Case {
        float time, kept;
    } cases[] = {{60.0f, 50.0f}, {40.0f, 48.2f}, {49.5f, 49.5f}, {std::nanf(""), 50.0f}};
    for (const Case& c : cases) {
        NetMessage record = Notice(0, 0, 5);
        record.SetTime(c.time);
        tracker.OnReceive(record, 50.0f);
        EXPECT_NEAR(record.GetTime(), c.kept, 1e-4) << c.time;
    }
}

TEST_F(SessionFlowTest, ClientsTakeSessionNoticesOnlyFromServerNodesAndHostsNotFromClients)
{
    NetComm::SetNodeIds(2, 1);
    NetComm::SetMode(kNetClient);
    // It is the server node flag in the sender's record that makes the difference; nodes 1 and 3
    // are otherwise ready drivers alike.
    AddRecord(0, 1, 0, P::kFlagReady | P::kFlagServerNode);
    AddRecord(1, 3, 1, P::kFlagReady);
    for (int type : {2, 4, 5, 47, 50, 52, 53, 57, 61, 65}) {
        EXPECT_TRUE(NetCommImpl::MayTakeFromSender(Notice(type, 0, 1))) << type;
        EXPECT_FALSE(NetCommImpl::MayTakeFromSender(Notice(type, 0, 3))) << type;
    }
    // Type 55 tells that a driver is in the car, which any player may say of itself.
    EXPECT_TRUE(NetCommImpl::MayTakeFromSender(Notice(55, 0, 3)));

    NetComm::SetMode(kNetPlayerHost);
    // Type 5 is not in this list: a client takes it only from a server node, while the host
    // accepts it from an ordinary client, as the next loop shows.
    for (int type : {2, 4, 47, 50, 52, 53, 57, 61, 65})
        EXPECT_FALSE(NetCommImpl::MayTakeFromSender(Notice(type, 0, 3))) << type;
    for (int type : {0, 3, 5, 51, 54, 55, 56, 64})
        EXPECT_TRUE(NetCommImpl::MayTakeFromSender(Notice(type, 0, 3))) << type;
}

TEST_F(SessionFlowTest, BallastSetsEverySlotAndNeverBeyondThePayloadOrTheSlots)
{
    // All slots start with ballast, so that those the notice gives nothing have to be cleared by
    // the reader and not just skipped.
    for (int i = 0; i < 104; ++i)
        gDynMan.GetSlot(i).GetVehicle().SetHandicapWeight(33.0f);
    NetMessage record = Notice(50, 13, 1);
    // Byte 0 is the number of the last slot and the weight of slot i is in byte i + 1, so byte 3
    // belongs to slot 2 and byte 12 to slot 11, the end of the 13-byte payload.
    record.Payload()[0] = 11;
    record.Payload()[3] = 10;
    record.Payload()[6] = 0;
    record.Payload()[12] = 150;
    NetCommImpl::ReadWeightPenalties(record);
    // A weight of 0 reads as the car's token ballast, below 1 kg.
    for (int i = 0; i < 104; ++i) {
        const float weight = gDynMan.GetSlot(i).GetVehicle().GetHandicapWeight();
        if (i == 2 || i == 11)
            EXPECT_EQ(weight, i == 2 ? 10.0f : 150.0f);
        else
            EXPECT_LT(weight, 1.0f) << i;
    }

    NetMessage big = Notice(50, 5, 1);
    // The message claims slots up to 200 but carries four weights. Slots 0 to 3 take them, and
    // slot 4 loses its 77 instead of getting a byte from behind the payload.
    big.Payload()[0] = 200;
    for (int i = 1; i < 5; ++i)
        big.Payload()[i] = static_cast<uint8_t>(i);
    gDynMan.GetSlot(4).GetVehicle().SetHandicapWeight(77.0f);
    NetCommImpl::ReadWeightPenalties(big);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(gDynMan.GetSlot(i).GetVehicle().GetHandicapWeight(), static_cast<float>(i + 1)) << i;
    EXPECT_LT(gDynMan.GetSlot(4).GetVehicle().GetHandicapWeight(), 1.0f);
}

TEST_F(SessionFlowTest, TheFinishingOrderPutsPositionsFirstThenSlots)
{
    NetComm::SetMode(kNetPlayerHost);
    AddRecord(0, 10, 4, P::kFlagReady);
    AddRecord(1, 11, 7, P::kFlagReady);
    AddRecord(2, 12, 2, P::kFlagReady);
    AddRecord(3, 13, 0, P::kFlagReady);
    AddRecord(4, 14, 9, 0); // not ready: no slot
    // A position of -1 means none. Slots 0 and 4 have positions and go first in that order; the
    // rest are sorted by slot, where the node without one comes before slots 2 and 7.
    gDynMan.GetSlot(4).GetRaceStatus().position = 3;
    gDynMan.GetSlot(7).GetRaceStatus().position = -1;
    gDynMan.GetSlot(2).GetRaceStatus().position = -1;
    gDynMan.GetSlot(0).GetRaceStatus().position = 1;
    NetComm::BuildPlaces();
    const NetSessionFlow& flow = NetCommImpl::Flow();
    ASSERT_EQ(flow.placeCount, 5);
    // Node 14 takes third place without owning a car, so no slot gets grid position 3 and slots 2
    // and 7 receive 4 and 5.
    const int32_t order[] = {13, 10, 14, 12, 11};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(flow.placeNodes[k], order[k]) << k;
    EXPECT_EQ(gDynMan.GetSlot(0).GetRaceStatus().gridPosition, 1);
    EXPECT_EQ(gDynMan.GetSlot(4).GetRaceStatus().gridPosition, 2);
    EXPECT_EQ(gDynMan.GetSlot(2).GetRaceStatus().gridPosition, 4);
    EXPECT_EQ(gDynMan.GetSlot(7).GetRaceStatus().gridPosition, 5);
    // Node 14's record names slot 9 but is not ready, so its third place is not handed to that
    // slot.
    EXPECT_EQ(gDynMan.GetSlot(9).GetRaceStatus().gridPosition, 10);
}

TEST_F(SessionFlowTest, StandingsBatchesStartANewTableAfterTwentySeconds)
{
    NetComm::SetMode(kNetClient);
    // Sends one row as received at a given time. Byte 8 marks the player's own row and the name
    // has 64 bytes from byte 9; they are filled with letters first, so that nothing behind the
    // name's own terminator looks like the end.
    const auto row = [&](float at, const char* name, bool own) {
        SetClock(at);
        NetMessage record = Notice(61, 77, 1);
        std::memset(record.Payload() + 9, 'x', 64); // no terminator from the peer
        std::memcpy(record.Payload() + 9, name, std::strlen(name) + 1);
        record.Payload()[8] = own ? 1 : 0;
        NetCommImpl::ReadStandingsRow(record);
    };
    row(100.0f, "A", false);
    row(115.0f, "B", false);
    EXPECT_EQ(NetComm::GetStandings().rows.size(), 2u);
    // The age of a table counts from its first row: at 121 s the last row is only 6 s old, but the
    // first came 21 s ago, so row C starts a new table.
    row(121.0f, "C", false);
    ASSERT_EQ(NetComm::GetStandings().rows.size(), 1u);
    EXPECT_EQ(NetComm::GetStandings().rows[0].name, "C");
    row(122.0f, "Me", true);
    EXPECT_EQ(NetComm::GetStandings().ownRow.name, "Me");
    NetMessage unterminated = Notice(61, 77, 1);
    // All 64 bytes are letters here. The reader has to end the name itself and keeps 63 of them,
    // instead of running on into the bytes that follow.
    std::memset(unterminated.Payload() + 9, 'y', 64);
    NetCommImpl::ReadStandingsRow(unterminated);
    EXPECT_EQ(NetComm::GetStandings().rows.back().name, std::string(63, 'y'));
}

TEST_F(SessionFlowTest, ANationalityKeepsItsLastByteForTheTerminator)
{
    Slot& slot = gDynMan.GetSlot(5);
    // The field has 24 bytes, so of 30 letters 23 stay and the last byte is kept for the end of
    // the string.
    slot.SetDriverNationality(0, std::string(30, 'N').c_str());
    EXPECT_EQ(std::string(slot.GetDriver(0).nationality), std::string(23, 'N'));
}

TEST_F(SessionFlowTest, APeersCarPathMustLieInsideTheVehicleFolders)
{
    const std::string folder = RaceSetup::GetVehicleFolder();
    EXPECT_TRUE(IsContentVehiclePath(folder + "Team/CUSVEH_FILE.car"));
    // Beginning with the vehicle folder is not enough, as parent steps can lead out of it again.
    // They are looked for with both kinds of slash, because a path may come from a machine that
    // writes the other one.
    EXPECT_FALSE(IsContentVehiclePath(folder + "../../secret.car"));
    EXPECT_FALSE(IsContentVehiclePath(folder + "Team\\..\\..\\..\\etc\\passwd"));
    EXPECT_FALSE(IsContentVehiclePath("/etc/passwd"));
    EXPECT_FALSE(IsContentVehiclePath("C:\\Windows\\x.car"));
    EXPECT_FALSE(IsContentVehiclePath("Other/x.car"));
    EXPECT_FALSE(IsContentVehiclePath(""));
}

TEST_F(SessionFlowTest, AClientAsksToBePlacedAsksAgainWhenTheHostIsNotReadyAndTakesItsSlot)
{
    gGame.SetPaused(false);
    // The roles are turned round in this test: the peer is the host with a real session, and the
    // NetComm under test joins it as a client.
    Peer& host = NewPeer();
    VirIvevuv::WSSessDesc description;
    uint8_t identity[VirIvevuv::kSessionIdentityBytes];
    Identity(identity);
    int udpPort = 0;
    ASSERT_EQ(host.connection->HostSession(identity, &description, "", &udpPort), VirIvevuv::kResultOk);
    host.connection->SetAcceptingJoins(true);
    JoinOnNetComm(udpPort);
    ASSERT_TRUE(WaitFor([] { return NetComm::GetMode() == kNetClient; }));
    host.Publish(P::kKindDriver, 0, P::kFlagReady | P::kFlagServerNode);
    // The range is widened before the value is set, so that 3 lies inside it. This connection type
    // is also what gives the data rate of 14 checked after Init.
    gPlayerFile[pf::NetConnectionType].SetRange(static_cast<MultiConnectionType>(0), static_cast<MultiConnectionType>(4));
    gPlayerFile[pf::NetConnectionType].Set(static_cast<MultiConnectionType>(3));
    NetComm::SetNetworkName("Joiner");
    // The car and its livery go out by file name; the full path only as the car's own path.
    gPlayerFile[pf::VehicleFile].Set("GameData/Vehicles/QS/qs_touring.car");
    gDynMan.SetPlayerVehicle(0);
    gDynMan.GetSlot(0).SetSkin("GameData/Vehicles/QS/blue.dds");

    NetComm::Init();
    // Init has put the livery into the player's record by now; it is taken off the global slot so
    // that it doesn't stay for other tests.
    gDynMan.GetSlot(0).SetSkin("");
    EXPECT_EQ(gGame.GetFlowValue(), 2);
    EXPECT_EQ(gPlayerFile[pf::NetDataRate].Get(), 14);
    P own;
    ASSERT_TRUE(NetComm::GetOwnPlayerInfo(own.Bytes()));
    EXPECT_EQ(own.GetKind(), P::kKindDriver);
    EXPECT_EQ(own.GetSwapState(), 3);
    EXPECT_EQ(own.GetDriverName(), "Joiner");
    EXPECT_EQ(own.GetVehicle(), "qs_touring.car");
    EXPECT_EQ(own.GetVehiclePath(), "GameData/Vehicles/QS/qs_touring.car");
    EXPECT_EQ(own.GetSkin(), "blue.dds");

    // Reads the host's messages until one of the wanted type comes and drops the others, so
    // messages have to be asked for in the order they arrive. When they run out, a failure is
    // noted and an empty or unrelated record returned.
    const auto nextOfType = [&](int type) {
        NetMessage record;
        while (host.Next(record))
            if (record.GetFamily() == kFamilyRaceControl && record.GetType() == type)
                return record;
        ADD_FAILURE() << "no message " << type;
        return record;
    };
    gVidMan.SetFrameTimeStep(1.0 / 60.0);
    NetComm::Update();
    const NetMessage request = nextOfType(3);
    EXPECT_EQ(request.GetPayloadLength(), 0);
    EXPECT_EQ(request.GetSlot(), 0);
    EXPECT_NE(ReadTrace().find("Sending server OK request (ret=OK)"), std::string::npos);

    // The host's record must have arrived with its server node flag before the host answers,
    // because the client accepts types 53 and 4 only from a node so marked.
    ASSERT_TRUE(WaitFor([&] {
        NetCommImpl::RefreshPlayerList(true);
        const P* record = NetCommImpl::FindPlayerRecord(host.Node());
        return record && record->HasFlag(P::kFlagServerNode);
    }));
    // Type 53 is the host's answer that it is not ready yet. The client shows that it waits and
    // asks again later.
    host.SendRecord(Notice(53, 0, 0));
    host.connection->Wake(0);
    ASSERT_TRUE(WaitFor([] {
        NetComm::Receive();
        return std::string(NetComm::GetStatusText()) == "Waiting for server...";
    }));
    // One second after the answer is too soon for another request; with the further 1.1 s the wait
    // is over, and the repeated request goes out as type 54 rather than 3.
    gVidMan.SetFrameTimeStep(1.0);
    NetComm::Update();
    EXPECT_EQ(ReadTrace().find("Resending server OK request"), std::string::npos);
    gVidMan.SetFrameTimeStep(1.1);
    NetComm::Update();
    nextOfType(54);
    EXPECT_NE(ReadTrace().find("Resending server OK request (ret=OK)"), std::string::npos);

    // The host's consent is a type 4 message of 420 bytes with the slot as a 32-bit number in the
    // first four.
    NetMessage verify = Notice(4, 420, 0);
    const int32_t slot = 5;
    std::memcpy(verify.Payload(), &slot, 4);
    host.SendRecord(verify);
    host.connection->Wake(0);
    ASSERT_TRUE(WaitFor([&] {
        NetComm::Receive();
        return NetComm::GetOwnPlayerInfo(own.Bytes()) && own.GetSlot() == 5;
    }));
    // The slot is written to two bytes of the record, the own slot and the viewed one, so a new
    // player starts out looking at the own car.
    EXPECT_EQ(own.Bytes()[P::kSlot], 5);
    EXPECT_EQ(own.Bytes()[P::kViewedSlot], 5);
    EXPECT_TRUE(own.HasFlag(P::kFlagReady));
    EXPECT_FALSE(own.HasFlag(P::kFlagLoading));
    EXPECT_EQ(own.GetConnectionType(), 3);
    EXPECT_NE(ReadTrace().find("Received server verify, setting self as ready..."), std::string::npos);
    NetComm::Flush();
    nextOfType(51);
    nextOfType(64);

    // A slot no car has counts as none.
    NetMessage odd = Notice(4, 420, 0);
    // Handed to the dispatcher directly with the host as sender, so no waiting is needed. The
    // number 777 lies beyond all slots and must be caught before it is used to index one.
    const int32_t wild = 777;
    std::memcpy(odd.Payload(), &wild, 4);
    odd.SetSender(host.Node());
    NetComm::DispatchMessage(odd);
    EXPECT_NE(ReadTrace().find("UNKNOWN NODE ID passed back from server.  No need to set slot"), std::string::npos);
}

TEST_F(SessionFlowTest, TheServerStatusCountsTheComputerDriversNotThePeople)
{
    HostOnNetComm(kNetDedicatedHost);
    JoinPeer(P::kKindDriver, 255, 0);
    // Local nodes added to the host's own connection stand for computer drivers. Two of them and
    // one joined person must give 2, not 3.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(Own().AddLocalNode(nullptr), VirIvevuv::kResultOk);
    NetComm::SetPlayerCount(4);
    // The joined player is a person, not a computer driver.
    EXPECT_NE(DedicatedServer::Instance().StatusText().find("(AI: 2 / "), std::string::npos)
        << DedicatedServer::Instance().StatusText();
}

TEST_F(SessionFlowTest, AHostTakesTheFirstFreeSlotAndOpensTheTrackAfterAChange)
{
    gGame.SetPaused(false);
    gGame.SetSessionType(kSessionPractice1);
    HostOnNetComm();
    Peer& peer = JoinPeer(P::kKindDriver, 255, 0);
    NetComm::Init();
    EXPECT_EQ(gGame.GetFlowValue(), 3);
    NetComm::Update();
    // The joined player's record has slot 255 and so occupies none, which leaves slot 0 for the
    // host itself.
    EXPECT_NE(ReadTrace().find("NetComm::SetSelfAsReady(): Setting self as slot 0"), std::string::npos);
    EXPECT_NE(ReadTrace().find("NetComm::SetSelfAsReady(): Setting self as server node"), std::string::npos);
    P own;
    ASSERT_TRUE(NetComm::GetOwnPlayerInfo(own.Bytes()));
    EXPECT_EQ(own.GetSlot(), 0);
    EXPECT_TRUE(own.HasFlag(P::kFlagServerNode));
    EXPECT_EQ(NetCommImpl::Table().hostSlots[0], NetComm::GetLocalNodeId());

    ASSERT_TRUE(NetComm::ChangeSessionSettings());
    EXPECT_FALSE(NetComm::IsTrackOpen());
    EXPECT_NE(ReadTrace().find("*** Closing track"), std::string::npos);
    // Closing the track is sent to the others as type 42 with slot 255, so that it names no single
    // car.
    NetMessage notice;
    ASSERT_TRUE(peer.Next(notice, 2000));
    EXPECT_EQ(notice.GetType(), 42);
    EXPECT_EQ(notice.GetSlot(), 255);
    // Changing the settings leaves the track shut until the start is gone through again: Init
    // prepares it and the following Update opens it.
    NetComm::Init();
    NetComm::Update();
    EXPECT_TRUE(NetComm::IsTrackOpen());
    EXPECT_NE(ReadTrace().find("*** Opening "), std::string::npos);
    // Other messages come in between, so they are read past until the opening, type 43, appears or
    // two seconds go by without a message.
    bool opened = false;
    while (!opened && peer.Next(notice, 2000))
        opened = notice.GetType() == 43 && notice.GetSlot() == 255;
    EXPECT_TRUE(opened);
}

TEST_F(SessionFlowTest, AClientsTrackOpensWhenItsCountdownRunsOut)
{
    NetComm::SetMode(kNetClient);
    NetComm::SetTrackOpen(false);
    // On a client, opening the track merely starts a 5 s countdown, and IsTrackOpen stays false
    // until it has run out.
    NetComm::SetTrackOpen(true);
    EXPECT_FLOAT_EQ(NetCommImpl::Flow().trackOpeningCountdown, 5.0f);
    // A frame counts for at most 0.5 s, so a 2 s hitch can't skip the wait: ten frames make up the
    // 5 s. The check comes before the step, so the track is still closed as the tenth begins.
    for (int frame = 1; frame <= 10; ++frame) {
        EXPECT_FALSE(NetComm::IsTrackOpen()) << frame;
        NetCommImpl::UpdateTrackOpening(2.0f); // counts as 0.5
    }
    EXPECT_TRUE(NetComm::IsTrackOpen());
    EXPECT_EQ(NetCommImpl::Flow().trackOpeningCountdown, -1.0f);
    NetComm::SetTrackOpen(true);
    // A very short frame counts for at least 0.01 s, which takes 5 down to 4.99.
    NetCommImpl::UpdateTrackOpening(0.001f);
    EXPECT_FLOAT_EQ(NetCommImpl::Flow().trackOpeningCountdown, 4.99f);
    // Closing needs no countdown and ends one that is running; -1 means that none is.
    NetComm::SetTrackOpen(false);
    EXPECT_FALSE(NetComm::IsTrackOpen());
    EXPECT_EQ(NetCommImpl::Flow().trackOpeningCountdown, -1.0f);
}

TEST_F(SessionFlowTest, TheClientsClockToleranceFollowsTheHostsLatencyReports)
{
    NetComm::SetMode(kNetClient);
    NetComm::SetNodeIds(2, 1);
    AddRecord(0, 1, 0, P::kFlagReady | P::kFlagServerNode);
    // A client finds the node of a slot through clientSlots, where a host uses hostSlots.
    NetCommImpl::Table().clientSlots[0] = 1;
    gDynMan.GetSlot(0).GetVehicle().SetController(kControllerRemote, false);
    // The shared tracker is filled, not a local one, because reading a report compares the host's
    // figure with what this tracker measured, here 130 ms.
    LatencyTracker& tracker = LatencyTracker::Instance();
    tracker.Reset(true);
    for (int i = 0; i < 16; ++i) {
        tracker.Update(0.6f);
        NetMessage record = Notice(0, 0, 1);
        record.SetTime(100.0f - 0.13f);
        tracker.OnReceive(record, 100.0f);
    }
    // The report is a 16-bit number in steps of 0.25 ms, so 0.1 s goes out as 400.
    const auto report = [&](float seconds) {
        NetMessage record = Notice(47, 2, 1, 255);
        const int16_t value = static_cast<int16_t>(std::lround(seconds / 0.00025f));
        std::memcpy(record.Payload(), &value, 2);
        NetCommImpl::ReadLatencyReport(record);
    };
    NetSessionFlow& flow = NetCommImpl::Flow();
    flow.clockTolerance = 0.01f;
    NetCommImpl::ClockResyncCountdown() = 9.0f;
    // The two latencies differ by 0.03 s, more than the tolerance of 0.01. The tolerance rises to
    // 5 ms above the difference, and the next resync is brought forward from 9 s to 1 s.
    report(0.1f);
    EXPECT_FLOAT_EQ(NetCommImpl::ClockResyncCountdown(), 1.0f);
    EXPECT_FLOAT_EQ(flow.clockTolerance, 0.035f);
    struct Case {
        // When both sides agree, the tolerance shrinks by 5 percent, from 0.04 to 0.038. It does
        // not go below 0.01, and a single report takes off at most 0.01: 0.3 becomes 0.29 where 5
        // percent would give 0.285.
        float before, after;
    } cases[] = {{0.04f, 0.038f}, {0.0105f, 0.01f}, {0.3f, 0.29f}};
    for (const Case& c : cases) {
        flow.clockTolerance = c.before;
        report(0.13f);
        EXPECT_NEAR(flow.clockTolerance, c.after, 1e-6) << c.before;
    }
}

TEST_F(SessionFlowTest, ASlotIsTakenByTheFirstRecordNamingItAndUnloadedWhenItsRecordIsGone)
{
    NetComm::SetMode(kNetClient);
    NetComm::SetNodeIds(2, 1);
    // Two nodes claim slot 6 with the same car, so the driver's name is what tells which record
    // won.
    AddRecord(0, 5, 6, P::kFlagReady);
    AddRecord(1, 7, 6, P::kFlagReady);
    NetPlayerTable& table = NetCommImpl::Table();
    for (int i = 0; i < 2; ++i)
        table.records[i].SetVehicle("CUSVEH_FILE_SHARED");
    table.records[0].SetDriverName("First");
    table.records[1].SetDriverName("Second");
    // The own car, in slot 1.
    AddRecord(2, 2, 1, P::kFlagReady);
    table.records[2].SetVehicle("CUSVEH_FILE_OWN");
    gDynMan.GetSlot(1).SetLoadedByNetwork(true);
    gDynMan.GetSlot(1).GetVehicle().SetController(kControllerLocalPlayer, false);
    gDynMan.SetPlayerVehicle(1);
    Slot& slot = gDynMan.GetSlot(6);
    slot.GetVehicle().SetController(kControllerRemote, false);
    slot.SetLoadedByNetwork(true);
    slot.GetVehicle().SetHandicapWeight(40.0f);
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
    // The view is put on the car that is about to go, so that unloading it has to find another one
    // to look at.
    gDynMan.SetViewedVehicle(6);

    NetCommImpl::ProcessPlayerList();
    EXPECT_STREQ(slot.GetDriver(0).name, "First");
    EXPECT_EQ(slot.GetVehicle().GetController(), kControllerRemote);

    // Both records of slot 6 leave.
    table.records[0] = table.records[2];
    // The table shrinks to the own record alone, moved to index 0. Map, node entry and count are
    // changed with it, or nodes 5 and 7 would still be found.
    table.nodes[0].node = 2;
    table.playerCount = 1;
    table.nodeToRecord.clear();
    table.nodeToRecord[2] = 0;
    MessageCenter::Reset();
    NetCommImpl::ProcessPlayerList();
    EXPECT_EQ(slot.GetVehicle().GetController(), kControllerNone);
    EXPECT_LT(slot.GetVehicle().GetHandicapWeight(), 1.0f);
    EXPECT_TRUE(Shown("First left the game."));
    // The view falls back to the player's own car, which stays loaded and under local control.
    EXPECT_EQ(gDynMan.GetViewedSlot(), &gDynMan.GetSlot(1));
    const std::string trace = ReadTrace();
    EXPECT_NE(trace.find("*** UNLOADING Slot (index 6) @ et="), std::string::npos);
    EXPECT_NE(trace.find("*** Unsetting Slot (index 6)"), std::string::npos);
    EXPECT_EQ(gDynMan.GetSlot(1).GetVehicle().GetController(), kControllerLocalPlayer);
    gDynMan.GetSlot(1).GetVehicle().SetController(kControllerNone, false);
    gDynMan.GetSlot(1).SetLoadedByNetwork(false);
}

TEST_F(SessionFlowTest, ADriverSwapRequestIsTakenOnlyForACoDriverOfThatCar)
{
    NetComm::SetMode(kNetPlayerHost);
    NetComm::SetNodeIds(1, 1);
    AddRecord(0, 5, 4, P::kFlagReady, P::kKindDriver);
    AddRecord(1, 6, 4, P::kFlagReady, P::kKindCoDriver);
    NetPlayerTable& table = NetCommImpl::Table();
    table.hostSlots[4] = 5;
    const char* carName = gDynMan.GetSlot(4).GetVehicleFileName();
    // The co-driver's record must name the car that is in slot 4, or the request would fail for
    // the wrong reason.
    table.records[1].SetVehicle(carName ? carName : "");
    // The slot travels in the message header and the new driver's record index as a 16-bit number
    // at byte 2 of the payload.
    const auto request = [&](int slot, int16_t index) {
        NetMessage record = Notice(49, 4, 5, slot);
        std::memcpy(record.Payload() + 2, &index, 2);
        NetCommImpl::ReadDriverSwap(record);
    };
    // Slot 200 and record 300 don't exist and must be turned down before they index anything. The
    // three bad requests are sent in a row, and the slot still belongs to node 5 afterwards.
    request(200, 1);
    request(4, 300);
    request(4, 0); // a driver, not a co-driver
    EXPECT_EQ(table.hostSlots[4], 5);
    request(4, 1);
    EXPECT_EQ(table.hostSlots[4], 6);
}

TEST_F(SessionFlowTest, TheHostCountsTheDriversStillToJoinTheGrid)
{
    NetComm::SetMode(kNetPlayerHost);
    NetComm::SetNodeIds(1, 1);
    gGame.SetSessionType(kSessionRace1);
    gDynMan.GetSlot(0).GetVehicle().SetController(kControllerLocalPlayer, false);
    gDynMan.SetPlayerVehicle(0);
    for (int i : {1, 2})
        gDynMan.GetSlot(i).GetVehicle().SetController(kControllerRemote, false);
    for (int i : {3, 4, 5})
        gDynMan.GetSlot(i).GetVehicle().SetController(kControllerComputer, false);
    for (int i = 0; i < 6; ++i)
        gDynMan.GetSlot(i).SetDriverInCar(false);
    // Walks back from the newest sent record to the last type 57, whose first four bytes are the
    // count. With none sent it gives -1, which differs from a count of 0.
    const auto lastCount = [] {
        const auto& sent = NetComm::GetSentRecords();
        for (auto it = sent.rbegin(); it != sent.rend(); ++it) {
            NetMessage record;
            std::memcpy(record.Bytes(), it->bytes.data(), it->bytes.size());
            if (record.GetType() == 57) {
                int32_t count = -1;
                std::memcpy(&count, record.Payload(), 4);
                return count;
            }
        }
        return -1;
    };
    gGame.SetState(kStateRunning);
    Options::SetMenuActive(false);
    // Of six cars only the two remote ones are waited for: the local player and the three computer
    // drivers don't count, although none of the six is marked as in the car.
    NetCommImpl::SendRaceStartNotices();
    EXPECT_EQ(lastCount(), 2);
    EXPECT_TRUE(NetComm::GetStartFlag());
    NetCommImpl::ReadDriverInCar(Notice(55, 0, 7, 1), true);
    EXPECT_EQ(lastCount(), 1);
    NetCommImpl::ReadDriverInCar(Notice(55, 0, 8, 2), true);
    EXPECT_EQ(lastCount(), 0);
    // A driver who gets out again is counted once more, so the number can rise as well as fall.
    NetCommImpl::ReadDriverInCar(Notice(56, 0, 8, 2), false);
    EXPECT_EQ(lastCount(), 1);
    // A node without a car names the safety car's slot: nothing changes.
    const size_t sent = NetComm::GetSentRecords().size();
    NetCommImpl::ReadDriverInCar(Notice(55, 0, 9, 104), true);
    EXPECT_EQ(NetComm::GetSentRecords().size(), sent);
    gGame.SetState(kStateMenus);
    for (int i = 0; i < 6; ++i) {
        gDynMan.GetSlot(i).GetVehicle().SetController(kControllerNone, false);
        gDynMan.GetSlot(i).SetDriverInCar(false);
    }
}

TEST_F(SessionFlowTest, ASteadyFrameOverAFullFieldAllocatesNothing)
{
    NetComm::SetMode(kNetPlayerHost);
    // Node 200 is not among the players 10 to 112, so none of the records is the own one and all
    // 103 cars go through the remote path.
    NetComm::SetNodeIds(200, 200);
    NetPlayerTable& table = NetCommImpl::Table();
    for (int i = 0; i < 103; ++i) {
        AddRecord(i, 10 + i, static_cast<uint8_t>(i), P::kFlagReady);
        table.records[i].SetVehicle("CUSVEH_FILE_FULL_FIELD_CAR");
        table.records[i].SetDriverName("A driver with a long name");
        table.hostSlots[i] = 10 + i;
        Slot& slot = gDynMan.GetSlot(i);
        slot.GetVehicle().SetController(kControllerRemote, false);
        slot.SetLoadedByNetwork(true);
    }
    LatencyTracker::Instance().Reset(true);
    // One message is used over and over, so that the test's own work adds no allocation to the
    // count.
    NetMessage packet = Notice(0, 0, 10);
    const auto frame = [&](int n) {
        NetCommImpl::ProcessPlayerList();
        NetCommImpl::UpdateLatency(0.6f);
        for (int i = 0; i < 103; ++i) {
            packet.SetSender(10 + i);
            packet.SetTime(static_cast<float>(n) - 0.05f);
            LatencyTracker::Instance().OnReceive(packet, static_cast<float>(n));
        }
        NetComm::UpdateCollisionsByLatency();
    };
    // Twenty frames of warming up, each giving every node one sample, fill the 16 places of the
    // tracker and let containers reach their final size. Only after that is the count of
    // allocations expected to stand still.
    for (int n = 0; n < 20; ++n)
        frame(n);
    const long before = testing_support::ThreadHeapAllocations();
    for (int n = 20; n < 40; ++n)
        frame(n);
    EXPECT_EQ(testing_support::ThreadHeapAllocations() - before, 0);
    for (int i = 0; i < 103; ++i)
        gDynMan.GetSlot(i).SetLoadedByNetwork(false);
}

} // namespace

namespace {

// A record of a peer's own, with the fields the player list reads.
void PublishRecord(Peer& peer, int32_t kind, int32_t swap, uint8_t slot, uint8_t flags, const std::string& vehicle,
                   const std::string& name)
{
    P record;
    record.Reset();
    record.SetKind(kind);
    record.SetSwapState(swap);
    record.SetSlot(slot);
    record.SetFlags(flags);
    record.SetVehicle(vehicle);
    record.SetDriverName(name);
    // The record goes out through the peer's own connection, so it reaches the machine under test
    // only after a while; callers wait for it before they rely on it.
    ASSERT_EQ(peer.connection->SetLocalNodeData(record.Bytes(), P::kSize), VirIvevuv::kResultOk);
}

} // namespace

TEST_F(SessionFlowTest, AClientGivesEachSlotOfAPlacedNodeItsGridPlace)
{
    NetComm::SetMode(kNetClient);
    NetComm::SetNodeIds(9, 1);
    NetPlayerTable& table = NetCommImpl::Table();
    NetSessionFlow& flow = NetCommImpl::Flow();
    // A client's table leads from slot to node and the places from rank to node, so the two are
    // joined by node. The places 9, 1, 12 give slots 3, 8 and 5 the grid positions 1, 2 and 3.
    table.clientSlots[3] = 9;  // own
    table.clientSlots[5] = 12;
    table.clientSlots[8] = 1;
    table.clientSlots[11] = 40; // not placed
    const int32_t places[] = {9, 1, 12};
    flow.placeCount = 3;
    std::memcpy(flow.placeNodes, places, sizeof places);
    for (int s : {3, 5, 8, 11})
        gDynMan.GetSlot(s).GetRaceStatus().gridPosition = 77;
    NetComm::ApplyPlaces();
    const struct {
        int slot;
        int place;
    } expected[] = {{3, 1}, {8, 2}, {5, 3}, {11, 77}};
    // Slot 11 belongs to node 40, which has no place, so it keeps the 77 put there beforehand.
    for (const auto& e : expected)
        EXPECT_EQ(gDynMan.GetSlot(e.slot).GetRaceStatus().gridPosition, e.place) << e.slot;
    const std::string trace = ReadTrace();
    EXPECT_NE(trace.find("--Set slot 3 to place 1 (local)"), std::string::npos);
    EXPECT_NE(trace.find("--Set slot 8 to place 2 "), std::string::npos);
    // The mark for the local car appears only with the slot of node 9, so it must be missing from
    // the line for slot 8.
    EXPECT_EQ(trace.find("--Set slot 8 to place 2 (local)"), std::string::npos);
}

TEST_F(SessionFlowTest, TheHostMovesOnOnlyToASessionTheMenusTake)
{
    HostOnNetComm();
    Peer& peer = JoinPeer(P::kKindDriver, 2, P::kFlagReady);
    RefreshUntilKnown({&peer});
    P ownRecord;
    ownRecord.Reset();
    ownRecord.SetKind(P::kKindDriver);
    ASSERT_TRUE(NetComm::SetOwnPlayerInfo(ownRecord.Bytes()));
    NetComm::SetSelfAsReady(-1);
    gGame.SetSessionType(kSessionPractice1);
    gDynMan.GetSlot(2).GetVehicle().SetController(kControllerRemote, false);
    gDynMan.GetSlot(2).SetDriverInCar(true);
    gDynMan.GetSlot(2).GetVehicle().SetHandicapWeight(30.0f);

    // The two refused types have to leave everything as it was, with the driver still in the car.
    // The accepted one comes last, because it takes the driver out and could not be followed by
    // the others.
    struct Case {
        int32_t type;
        bool taken;
    } cases[] = {{12, false}, {-5, false}, {kSessionRace1, true}};
    for (const Case& c : cases) {
        NetCommImpl::Flow().sessionChanging = false;
        EXPECT_EQ(NetComm::NextSession(c.type), c.taken) << c.type;
        EXPECT_EQ(NetCommImpl::Flow().sessionChanging, c.taken) << c.type;
        EXPECT_EQ(gDynMan.GetSlot(2).IsDriverInCar(), !c.taken) << c.type;
    }
    NetComm::Flush();
    P own;
    ASSERT_TRUE(NetComm::GetOwnPlayerInfo(own.Bytes()));
    EXPECT_TRUE(own.HasFlag(P::kFlagLoading));
    // The client hears of the session and of the ballast, in that order.
    std::vector<int> types;
    NetMessage record;
    // Messages of other kinds are passed over, so that just the order of session, type 2, and
    // ballast, type 50, is compared.
    while (types.size() < 2 && peer.Next(record))
        if (record.GetFamily() == kFamilyRaceControl && (record.GetType() == 2 || record.GetType() == 50))
            types.push_back(record.GetType());
    ASSERT_EQ(types, (std::vector<int>{2, 50}));
}

TEST_F(SessionFlowTest, TheNextTrackIsLoadedWhenThePollReadsTheHostsSettings)
{
    // A machine whose connection holds the session's settings, taking the client's part.
    HostOnNetComm();
    NetComm::SetMode(kNetClient);
    // The countdown starts at a value other than 12.5, so that the notice can be seen to set it.
    NetCommImpl::Flow().settingsPollCountdown = 1.0f;
    NetCommImpl::ReadNextTrack(Notice(5, 0, 1));
    EXPECT_TRUE(NetComm::IsTrackChangePending());
    EXPECT_EQ(NetCommImpl::Flow().settingsPollCountdown, 12.5f);
    EXPECT_TRUE(Shown("Next Track"));
    // A second notice does not put the poll off.
    NetCommImpl::Flow().settingsPollCountdown = 3.0f;
    // While a track change is already pending, the countdown is left at 3, as repeated notices
    // would otherwise keep putting the reading off.
    NetCommImpl::ReadNextTrack(Notice(5, 0, 1));
    EXPECT_EQ(NetCommImpl::Flow().settingsPollCountdown, 3.0f);

    NetComm::GoToPage("");
    SetLoadingText("something");
    NetComm::SetPendingTrackChange(false);
    // The poll counts by the input time step: 3 s less 1 s leaves 2 s and reads nothing, and the
    // next 2.5 s take it below zero. Then the settings are read, the change moves from pending to
    // set, and the wait starts again.
    gVidMan.SetInputTimeStep(1.0);
    NetCommImpl::PollSessionSettings();
    EXPECT_TRUE(NetComm::IsTrackChangePending());
    gVidMan.SetInputTimeStep(2.5);
    NetCommImpl::PollSessionSettings();
    EXPECT_FALSE(NetComm::IsTrackChangePending());
    EXPECT_TRUE(NetComm::IsPendingTrackChangeSet());
    EXPECT_EQ(NetComm::GetRequestedPage(), "LOADING PAGE");
    EXPECT_STREQ(GetLoadingText(), "");
    EXPECT_EQ(NetCommImpl::Flow().settingsPollCountdown, 12.5f);
}

TEST_F(SessionFlowTest, AFailedSettingsReadIsTriedAgainInTheNextFrame)
{
    NetComm::SetMode(kNetClient); // no connection: nothing can be read
    NetComm::SetNextTrackPending(true);
    NetCommImpl::Flow().settingsPollCountdown = 0.01f;
    gVidMan.SetInputTimeStep(0.1);
    for (int frame = 0; frame < 3; ++frame) {
        NetCommImpl::PollSessionSettings();
        // A successful read would put the countdown back to 12.5 s. Left below zero, it makes the
        // next frame try again, and the track change stays pending until a read succeeds.
        EXPECT_LT(NetCommImpl::Flow().settingsPollCountdown, 0.0f) << frame;
        EXPECT_TRUE(NetComm::IsTrackChangePending()) << frame;
    }
}

TEST_F(SessionFlowTest, LoadingAJoinerWaitsWhileTheLocalCarRacesAsDelayJoinLoadingSays)
{
    gGame.SetPaused(false);
    Options::SetMenuActive(false);
    gGame.SetState(kStateRunning);
    NetComm::SetNodeIds(2, 1);
    NetPlayerTable& table = NetCommImpl::Table();
    Slot& own = gDynMan.GetSlot(1);
    // The player's car in the computer's hands, so that its speed is the test's.
    own.GetVehicle().SetController(kControllerComputer, false);
    // The speed of the player's vehicle is what decides about the waiting, so this slot has to be
    // the player's in every case.
    gDynMan.SetPlayerVehicle(1);
    // With 0 a joiner's car loads at once. With 1 it waits even while the own car stands still,
    // and with 2 only while the own car moves: 15 waits, 1.4 does not. A host loads in any case,
    // whatever the option says.
    struct Case {
        int32_t mode;
        int32_t delay;
        float speed;
        bool loaded;
    } cases[] = {
        {kNetClient, 0, 30.0f, true},    {kNetClient, 1, 0.0f, false}, {kNetClient, 2, 15.0f, false},
        {kNetClient, 2, 1.4f, true},     {kNetPlayerHost, 1, 30.0f, true},
    };
    for (const Case& c : cases) {
        NetComm::SetMode(c.mode);
        gPlayerFile[pf::DelayJoinLoading].Set(c.delay);
        const float velocity[3] = {c.speed, 0.0f, 0.0f};
        own.GetVehicle().SetVelocity(velocity);
        Slot& slot = gDynMan.GetSlot(6);
        // The earlier case may have loaded and announced the same car, so slot 6 is emptied and
        // its marks taken back; otherwise neither would happen again.
        slot.GetVehicle().SetController(kControllerNone, false);
        slot.SetAnnounced(false);
        slot.SetAnnouncePending(false);
        slot.SetLoadedByNetwork(false);
        AddRecord(0, 7, 6, P::kFlagReady);
        table.records[0].SetVehicle("CUSVEH_FILE_JOINER");
        table.records[0].SetDriverName("Joiner");
        MessageCenter::Reset();
        bool loaded = false;
        NetCommImpl::LoadRecordIntoSlot(0, 6, VirIvevuv::kNodeJoined, false, loaded);
        EXPECT_EQ(loaded, c.loaded) << c.mode << " " << c.delay << " " << c.speed;
        EXPECT_EQ(slot.IsActive(), c.loaded) << c.mode << " " << c.delay << " " << c.speed;
        // Announced at once, loaded or not.
        EXPECT_TRUE(Shown("Joiner has entered the game.")) << c.delay;
        if (c.loaded) {
            EXPECT_EQ(Steward::GetLastLoadedSlot(), 6);
        }
    }
    // Back in the menus the waiting car loads.
    NetComm::SetMode(kNetClient);
    // The option that waits regardless of speed is used here, so only the menu can be the reason
    // why the second try loads.
    gPlayerFile[pf::DelayJoinLoading].Set(1);
    Slot& slot = gDynMan.GetSlot(6);
    slot.GetVehicle().SetController(kControllerNone, false);
    slot.SetLoadedByNetwork(false);
    bool loaded = false;
    NetCommImpl::LoadRecordIntoSlot(0, 6, VirIvevuv::kNodeJoined, false, loaded);
    EXPECT_FALSE(loaded);
    Options::SetMenuActive(true);
    NetCommImpl::LoadRecordIntoSlot(0, 6, VirIvevuv::kNodeJoined, false, loaded);
    EXPECT_TRUE(loaded);
    own.GetVehicle().SetController(kControllerNone, false);
    gGame.SetState(kStateProgramStart);
}

TEST_F(SessionFlowTest, ACarThisMachineLacksIsShownAsTheDefaultCarAndKeepsItsPath)
{
    NetComm::SetMode(kNetClient);
    NetComm::SetNodeIds(2, 1);
    AddRecord(0, 7, 6, P::kFlagReady);
    NetPlayerTable& table = NetCommImpl::Table();
    // No car goes by this name, so the first one in the vehicle list takes its place, while the
    // path the peer gave is kept in the slot.
    table.records[0].SetVehicle("NOSUCHCAR.VEH");
    table.records[0].SetVehiclePath("Vehicles\\Elsewhere\\NOSUCHCAR.VEH");
    // Both counters run on across tests, so they are noted now and compared by difference.
    const int64_t flushes = cubeDeferredObjects::GetFlushCount();
    const int64_t told = ReplayManager::GetSlotsLoadedCount();
    NetCommImpl::ProcessPlayerList();
    Slot& slot = gDynMan.GetSlot(6);
    EXPECT_TRUE(slot.HasFallbackVehicle());
    EXPECT_EQ(slot.GetFallbackPath(), "Vehicles\\Elsewhere\\NOSUCHCAR.VEH");
    EXPECT_EQ(slot.GetVehicle().GetController(), kControllerRemote);
    // With no vehicles in the list there is no default car to compare names with, and this part is
    // left out.
    if (const VehicleInfo* first = RaceSetup::GetVehicleAt(0)) {
        ASSERT_NE(slot.GetVehicleFileName(), nullptr);
        EXPECT_NE(first->filePath.find(slot.GetVehicleFileName()), std::string::npos);
    }
    // The scene took the frame's cars together and the replay heard of them.
    EXPECT_EQ(cubeDeferredObjects::GetFlushCount(), flushes + 1);
    // The scene handles the cars of one pass as a group. The group must be closed at the end of
    // the pass, or later changes would still be held back for it.
    EXPECT_FALSE(cubeDeferredObjects::IsHandling());
    EXPECT_EQ(ReplayManager::GetSlotsLoadedCount(), told + 1);
    // Shown with the default car already, it is not loaded again.
    slot.SetLoadedByNetwork(false);
    // It starts out as true, so that the false below has to come from the call.
    bool loaded = true;
    NetCommImpl::LoadRecordIntoSlot(0, 6, VirIvevuv::kNodeJoined, false, loaded);
    EXPECT_FALSE(loaded);
}

TEST_F(SessionFlowTest, MissingCarsAreCountedInOneNotice)
{
    NetComm::SetMode(kNetClient);
    NetComm::SetNodeIds(2, 1);
    Options::SetMenuActive(false);
    NetPlayerTable& table = NetCommImpl::Table();
    // Three cars and one car, because the text changes between plural and singular.
    for (int count : {3, 1}) {
        MessageCenter::Reset();
        // The second round has fewer players, so the count and the map must be emptied; AddRecord
        // by itself would leave three.
        table.playerCount = 0;
        table.nodeToRecord.clear();
        for (int i = 0; i < count; ++i) {
            AddRecord(i, 20 + i, static_cast<uint8_t>(10 + i), P::kFlagReady);
            table.records[i].SetVehicle("CUSVEH_FILE_X");
            // Already shown by the network: a custom car is not loaded again.
            gDynMan.GetSlot(10 + i).SetLoadedByNetwork(true);
        }
        // Shown once, however many frames find the cars missing.
        NetCommImpl::ProcessPlayerList();
        NetCommImpl::ProcessPlayerList();
        const std::string text = count == 3 ? "LOAD 3 CARS. RETURN TO GARAGE" : "LOAD 1 CAR. RETURN TO GARAGE";
        int shown = 0;
        for (const MessageRecord& message : MessageCenter::GetMessages())
            shown += message.text == text;
        // All messages are joined just for the failure output, to show what was there instead of
        // the expected text.
        std::string all;
        for (const MessageRecord& message : MessageCenter::GetMessages())
            all += message.text + "|";
        EXPECT_EQ(shown, 1) << count << " " << all << " active " << gDynMan.CountActiveSlots();
        for (int i = 0; i < count; ++i)
            gDynMan.GetSlot(10 + i).SetLoadedByNetwork(false);
    }
    Options::SetMenuActive(true);
}

TEST_F(SessionFlowTest, ACoDriverAndADriverHandTheCarOverAsTheirStatesSay)
{
    HostOnNetComm();
    Peer& peer = JoinPeer(P::kKindDriver, 4, P::kFlagReady);
    const int32_t local = NetComm::GetLocalNodeId();
    NetPlayerTable& table = NetCommImpl::Table();
    Slot& slot = gDynMan.GetSlot(4);
    // Gives this machine's own record a kind and a swap state. Together with the peer's record
    // these decide what the next UpdateDriverSwap does.
    const auto setOwn = [](int32_t kind, int32_t swap, uint8_t slotByte, const std::string& vehicle) {
        P own;
        own.Reset();
        own.SetKind(kind);
        own.SetSwapState(swap);
        own.SetSlot(slotByte);
        own.SetFlags(P::kFlagReady);
        own.SetVehicle(vehicle);
        own.SetDriverName("Me");
        ASSERT_TRUE(NetComm::SetOwnPlayerInfo(own.Bytes()));
    };
    const auto readOwn = [] {
        P own;
        EXPECT_TRUE(NetComm::GetOwnPlayerInfo(own.Bytes()));
        return own;
    };
    // The peer's record crosses a real connection, so each step waits until the table shows its
    // new kind and state. Updating earlier would act on the state before.
    const auto refreshUntil = [&](int32_t kind, int32_t swap) {
        ASSERT_TRUE(WaitFor([&] {
            NetCommImpl::RefreshPlayerList(true);
            const P* record = NetCommImpl::FindPlayerRecord(peer.Node());
            return record && record->GetKind() == kind && record->GetSwapState() == swap;
        }));
    };

    // The driver handed the car over (3, 2) and the new driver takes it (3, 1): the
    // old driver becomes a waiting co-driver and the car is driven from afar.
    setOwn(P::kKindDriver, 2, 4, "CAR.VEH");
    // The car starts under local control, so that the change to remote below is the work of the
    // update.
    slot.GetVehicle().SetController(kControllerLocalPlayer, false);
    PublishRecord(peer, P::kKindDriver, 1, 4, P::kFlagReady, "CAR.VEH", "Other");
    refreshUntil(P::kKindDriver, 1);
    NetCommImpl::UpdateDriverSwap();
    EXPECT_EQ(readOwn().GetKind(), P::kKindCoDriver);
    EXPECT_EQ(readOwn().GetSwapState(), 0);
    // The host's slot table has to follow the handover, as it says which node the car belongs to.
    EXPECT_EQ(table.hostSlots[4], peer.Node());
    EXPECT_EQ(slot.GetVehicle().GetController(), kControllerRemote);

    // A granted co-driver (2, 1) takes the car once its driver handed it over (3, 2).
    setOwn(P::kKindCoDriver, 1, 4, "");
    PublishRecord(peer, P::kKindDriver, 2, 4, P::kFlagReady, "CAR.VEH", "Other");
    refreshUntil(P::kKindDriver, 2);
    NetCommImpl::UpdateDriverSwap();
    // Taking the car is done in two steps: the co-driver first becomes a driver in state 1, and
    // only a later update, once the other side has let go, moves it to state 3 and gives it
    // control.
    EXPECT_EQ(readOwn().GetKind(), P::kKindDriver);
    EXPECT_EQ(readOwn().GetSwapState(), 1);

    // The new driver (3, 1) drives once no other driver holds the car.
    slot.GetVehicle().SetController(kControllerNone, false);
    // The peer now publishes itself as a waiting co-driver, which removes the last other driver
    // from the car.
    PublishRecord(peer, P::kKindCoDriver, 0, 4, P::kFlagReady, "CAR.VEH", "Other");
    refreshUntil(P::kKindCoDriver, 0);
    MessageCenter::Reset();
    NetCommImpl::UpdateDriverSwap();
    EXPECT_EQ(readOwn().GetSwapState(), 3);
    EXPECT_EQ(table.hostSlots[4], local);
    EXPECT_EQ(slot.GetVehicle().GetController(), kControllerLocalPlayer);
    EXPECT_TRUE(Shown("set vehicle visible true"));

    // A co-driver follows its driver's slot, and has no car once the driver left.
    PublishRecord(peer, P::kKindDriver, 3, 9, P::kFlagReady, "CAR.VEH", "Other");
    // The peer drives in slot 9 while the own record still says slot 4. Both name the same car,
    // and the co-driver has to move to the slot of the driver.
    refreshUntil(P::kKindDriver, 3);
    setOwn(P::kKindCoDriver, 0, 4, "CAR.VEH");
    NetCommImpl::UpdateCoDriver();
    EXPECT_EQ(readOwn().GetSlot(), 9);
    EXPECT_EQ(readOwn().GetKind(), P::kKindCoDriver);
    PublishRecord(peer, P::kKindNoCar, 0, 255, P::kFlagReady, "", "Other");
    // With the driver gone there is nobody to follow, so the co-driver's kind changes to having no
    // car instead of keeping slot 9.
    refreshUntil(P::kKindNoCar, 0);
    NetCommImpl::UpdateCoDriver();
    EXPECT_EQ(readOwn().GetKind(), P::kKindNoCar);
    slot.GetVehicle().SetController(kControllerNone, false);
}

TEST_F(SessionFlowTest, SessionInfoClearsTheOwnCarsStartAndAClockReplyTellsTheReplay)
{
    NetComm::SetMode(kNetClient);
    Slot& own = gDynMan.GetSlot(1);
    own.GetVehicle().SetController(kControllerLocalPlayer, false);
    gDynMan.SetPlayerVehicle(1);
    // A start state other than 0 is set, so that the notice of a new session has something to
    // clear.
    own.SetStartState(2);
    NetMessage info = Notice(2, 2, 1);
    info.Payload()[0] = kSessionRace1;
    NetCommImpl::ReadSessionInfo(info);
    EXPECT_EQ(own.GetStartState(), 0);
    own.GetVehicle().SetController(kControllerNone, false);

    SetClock(20.0);
    const int64_t jumps = ReplayManager::GetClockJumpCount();
    uint8_t data[12] = {};
    // Session and counter match the client's, so the reply brings no change of session and only
    // the clock jumps, from 20 s to 25 s.
    data[0] = static_cast<uint8_t>(gGame.GetSessionType());
    NetCommImpl::Flow().lastServerCounter = 0;
    NetCommImpl::ApplyClockReply(25.0f, data, 12);
    EXPECT_EQ(ReplayManager::GetClockJumpCount(), jumps + 1);
    // The replay is given the new time, 25, and not the distance of 5 s.
    EXPECT_NEAR(ReplayManager::GetLastClockJump(), 25.0, 1e-3);
}
