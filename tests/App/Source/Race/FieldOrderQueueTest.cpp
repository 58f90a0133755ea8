// The field-order queue: its grid order at the start of a race, the authority's broadcast
// and the clients' mirror of it, the clients' requests for their own player and the
// host's side of them, the formation lap's upkeep and the queue leader.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/NetMessage.h"
#include "Framework/Trace.h"
#include "Net/netcomm.h"
#include "RaceRulesFixture.h"

using namespace tarn;
using race_rules_fixture::RaceRulesTest;

namespace {

// Drives the steward's one field-order queue through the roles it can play: built locally at the
// start, broadcast by the authority, mirrored by a client and changed by the host on request. The
// helpers write and read its two lines directly, take the notices waiting to go out, and build
// notices as if another node had sent them. The queue, network mode, clock and car statuses are
// shared by the whole program, so a test sets the mode and fills the lines before each step, and
// later steps build on what earlier ones left.
class FieldOrderQueueTest : public RaceRulesTest {
protected:
    void TearDown() override
    {
        // The track loaded by the grid test lives in a program-wide database, so it is dropped
        // here; gtest runs this even after a failed ASSERT.
        AIDatabase::Reset();
        RaceRulesTest::TearDown();
    }

    static FieldOrderQueue& Queue() { return Steward::GetFieldOrderQueue(); }

    static std::vector<int> Line(int line)
    {
        std::vector<int> ids;
        // Only entries below the line's count are read, so leftovers further along stay unseen; a
        // check on cleared entries has to look at the array itself.
        for (int i = 0; i < Queue().counts[line]; ++i)
            ids.push_back(Queue().lines[line][i].slot);
        return ids;
    }

    static void Fill(int line, const std::vector<int>& ids, float value = 0.0f)
    {
        // The count restarts at zero and then serves as the write index, so {2, 1, 3} leaves a
        // count of 3. Entries past the new count and the other line are untouched.
        Queue().counts[line] = 0;
        for (int id : ids)
            Queue().lines[line][Queue().counts[line]++] = FieldOrderQueue::Entry{id, value};
    }

    // The queued notices of a type.
    static std::vector<NetMessage> Queued(int type)
    {
        std::vector<NetMessage> found;
        // Taking empties the outgoing queue, so notices of other types are lost as well. Two types
        // from the same step cannot be fetched with two calls.
        for (const NetMessage& m : TakeQueued())
            if (m.GetType() == type)
                found.push_back(m);
        return found;
    }

    // A notice as this node received it from a node.
    static NetMessage Received(int type, int slot, int32_t sender, float time, const std::vector<uint8_t>& payload)
    {
        NetMessage message;
        // EXPECT rather than ASSERT, because gtest's ASSERT returns without a value and this
        // helper has to return a message.
        EXPECT_TRUE(message.Init(kFamilyRaceControl, type, static_cast<int>(payload.size()), slot, time,
                                 kClassGuaranteed));
        // An empty vector may give a null data pointer, which memcpy must not receive even for
        // zero bytes.
        if (!payload.empty())
            std::memcpy(message.Payload(), payload.data(), payload.size());
        message.SetSender(sender);
        return message;
    }
};

TEST_F(FieldOrderQueueTest, TheStartPutsTheGridIntoLinesByThePolesSide)
{
    StartSession(kSessionRace1, 3, 6);
    struct Case {
        const char* name;
        int32_t startMode;
        bool mirroredGrid; // the pole on the positive side: S = 0
        std::vector<int> firstLine;
        std::vector<int> secondLine;
    };
    // Slot i stands at grid position i + 1.
    const Case cases[] = {
        {"rolling, S = 0", kFormationRollingStart, true, {1, 3, 5}, {0, 2, 4}},
        {"rolling, S = 1", kFormationRollingStart, false, {0, 2, 4}, {1, 3, 5}},
        {"standing formation: one line", kFormationStandingStart, false, {}, {0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The track is built afresh for each case, so the flipped grid of the first does not carry
        // into the next.
        synthetic_track::Track track = synthetic_track::Build(TrackOptions());
        if (c.mirroredGrid)
            for (synthetic_track::Spot& spot : track.grid)
                spot.position.z = -spot.position.z;
        ASSERT_TRUE(synthetic_track::LoadIntoDatabase(track));
        // Proves that negating z really moved the pole across; otherwise the first two cases would
        // test the same side.
        ASSERT_EQ(AIDatabase::IsPoleOnNegativeSide(), !c.mirroredGrid);
        gGame.SetStartMode(c.startMode);
        Queue().BuildForStart();
        EXPECT_EQ(Queue().twoLines, c.startMode == kFormationRollingStart ? 1 : 0);
        EXPECT_EQ(Line(0), c.firstLine);
        EXPECT_EQ(Line(1), c.secondLine);
        for (int line = 0; line < 2; ++line)
            for (int i = 0; i < Queue().counts[line]; ++i)
                EXPECT_EQ(Queue().lines[line][i].value, 0.0f);
        EXPECT_TRUE(TakeQueued().empty());
    }
}

// Every slot id travels whole, second line first, with its eligibility and line marks;
// a client mirrors it, network cars taking their eligibility from it.
TEST_F(FieldOrderQueueTest, TheBroadcastCarriesEverySlotIdToTheClientsMirror)
{
    std::vector<int> second, first;
    for (int id = 0; id < 52; ++id)
        second.push_back(id);
    for (int id = 52; id < 104; ++id)
        first.push_back(id);
    Fill(1, second);
    Fill(0, first);
    // One car loses its eligibility so that the payload shows the bit both set and clear.
    Status(70).cautionEligible = 0;
    gVidMan.ResetClock(42.0);
    Queue().Broadcast();
    const std::vector<NetMessage> sent = Queued(kNoticeQueueList);
    ASSERT_EQ(sent.size(), 1u);
    const NetMessage& message = sent[0];
    // 104 cars at two bytes each, the slot id and then its marks.
    ASSERT_EQ(message.GetPayloadLength(), 208);
    EXPECT_EQ(message.GetSlot(), NetMessage::kNoSlot);
    const uint8_t* bytes = message.Payload();
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], FieldOrderQueue::kEligibleBit);
    EXPECT_EQ(bytes[2 * 52], 52);
    EXPECT_EQ(bytes[2 * 52 + 1], FieldOrderQueue::kEligibleBit | FieldOrderQueue::kFirstLineBit);
    // The second line's ids 0 to 51 go first and 52 to 103 follow, so here an entry's index equals
    // its slot id and car 70 starts at byte 140.
    EXPECT_EQ(bytes[2 * 70], 70);
    EXPECT_EQ(bytes[2 * 70 + 1], FieldOrderQueue::kFirstLineBit);
    // This length counts entries, not bytes: 104 for a payload of 208.
    EXPECT_EQ(Queue().payloadLength, 104);
    EXPECT_EQ(Queue().lastChange, 42.0f);
    EXPECT_EQ(std::memcmp(Queue().payload, bytes, 208), 0);

    // A client with car 70 driven from another node and an empty mirror.
    NetComm::SetMode(kNetClient);
    NetComm::SetNodeIds(4, 0);
    Car(70).SetController(kControllerRemote, false);
    // Set against the broadcast, so that the 0 read after mirroring can only have come from the
    // message.
    Status(70).cautionEligible = 1;
    Queue().Reset();
    ASSERT_TRUE(Queue().OnQueueMessage(bytes, 208));
    EXPECT_EQ(Line(1), second);
    EXPECT_EQ(Line(0), first);
    // The first line starts at id 52, so car 70 is its entry 18.
    EXPECT_EQ(Queue().lines[0][70 - 52].slot, 70);
    EXPECT_EQ(Queue().lines[0][70 - 52].value, 0.0f);
    EXPECT_EQ(Status(70).cautionEligible, 0);
    EXPECT_EQ(Queue().payloadLength, 104);

    // The player (slot 0) leads the second line; a later mirror with the player behind
    // slot 1 tells its race status whom it follows.
    const uint8_t behind[] = {1, FieldOrderQueue::kEligibleBit, 0, FieldOrderQueue::kEligibleBit};
    ASSERT_TRUE(Queue().OnQueueMessage(behind, 4));
    EXPECT_EQ(Line(1), (std::vector<int>{1, 0}));
    EXPECT_TRUE(Line(0).empty());
    // A shorter mirror also wipes the old entries: car 52 stood here before this message.
    EXPECT_EQ(Queue().lines[0][0].slot, FieldOrderQueue::kNoCar);
    EXPECT_EQ(Status(0).lastFormationTarget, 1);

    // In a network session the host sends the broadcast directly.
    NetComm::SetMode(kNetPlayerHost);
    NetComm::SetNodeIds(0, 0);
    const size_t before = NetComm::GetSentRecords().size();
    Queue().Broadcast();
    ASSERT_EQ(NetComm::GetSentRecords().size(), before + 1);
    // The queue still holds the two cars of the last mirror, hence four payload bytes after the
    // header.
    EXPECT_EQ(NetComm::GetSentRecords().back().bytes.size(), NetMessage::kHeaderSize + 4);
    EXPECT_TRUE(Queued(kNoticeQueueList).empty());
}

TEST_F(FieldOrderQueueTest, AClientRefusesAMalformedQueueAndKeepsItsMirror)
{
    NetComm::SetMode(kNetClient);
    NetComm::SetNodeIds(4, 0);
    // An order none of the payloads below would produce, so even a partly applied message would
    // show.
    Fill(1, {2, 1});
    Fill(0, {3});
    const std::string folder = UserDir() + "/queue-log";
    std::filesystem::create_directories(folder);
    Trace::SetLevelFromCommandLine("trace=1", folder);
    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
    };
    // 105 entries with ids 0 to 104, each different, so no slot appears twice in this case.
    std::vector<uint8_t> tooLong(210, 0);
    for (size_t i = 0; i < tooLong.size(); i += 2)
        tooLong[i] = static_cast<uint8_t>(i / 2);
    const Case cases[] = {
        {"odd length", {1, 0, 2}},
        {"above 208 bytes", tooLong},
        {"a slot above 103", {1, 0, 104, 0}},
        {"a slot twice", {1, 0, 2, 0x80, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Queue().OnQueueMessage(c.payload.data(), static_cast<int>(c.payload.size())));
        EXPECT_EQ(Line(1), (std::vector<int>{2, 1}));
        EXPECT_EQ(Line(0), (std::vector<int>{3}));
        EXPECT_EQ(Queue().payloadLength, 0);
    }
    // The trace is closed before it is read so that its lines have reached the file.
    Trace::Close();
    std::ifstream in(folder + "/trace.txt");
    const std::string trace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t lines = 0;
    for (size_t at = trace.find("Field order"); at != std::string::npos; at = trace.find("Field order", at + 1))
        ++lines;
    // One trace line for each of the four refusals.
    EXPECT_EQ(lines, 4u) << trace;
}

TEST_F(FieldOrderQueueTest, AClientAsksTheHostForItsPlayerAndTheHostActsOnIt)
{
    NetComm::SetMode(kNetClient);
    NetComm::SetNodeIds(4, 0);
    // The join request carries this count as a little-endian 32-bit integer, and the host stores
    // it in its own status for the car.
    Status(0).cautionCrossings = 3;
    Queue().Add(0, 5.0f);
    EXPECT_FALSE(Queue().Find(0, nullptr)) << "the client changed the queue itself";
    std::vector<NetMessage> join = Queued(kNoticeQueueJoin);
    ASSERT_EQ(join.size(), 1u);
    EXPECT_EQ(join[0].GetSlot(), 0);
    ASSERT_EQ(join[0].GetPayloadLength(), 4);
    EXPECT_EQ(le::GetInt32(join[0].Payload()), 3);

    // The request goes out even though the player is not in the client's mirror.
    Queue().MoveToBack(0);
    EXPECT_EQ(Queued(kNoticeQueueLeave).size(), 1u);
    Fill(1, {1, 0});
    Queue().MoveToBack(0);
    TakeQueued();
    EXPECT_EQ(Line(1), (std::vector<int>{1, 0})) << "the client moved its player itself";
    // Unlike joining or moving back, removal also takes effect in the client's own mirror at once,
    // without waiting for the host.
    Queue().RemoveSlot(0);
    EXPECT_EQ(Queued(kNoticeQueueRemove).size(), 1u);
    EXPECT_EQ(Line(1), (std::vector<int>{1}));
    // Another car is not the client's to ask for.
    Queue().Add(2, 1.0f);
    EXPECT_TRUE(TakeQueued().empty());

    // The host, with car 2 driven from node 5.
    NetComm::SetMode(kNetPlayerHost);
    NetComm::SetNodeIds(0, 0);
    // The host acts on a request only when the sender is the node that drives the car, so this
    // mapping is what lets node 5 speak for car 2.
    NetComm::SetSlotNodeId(2, 5);
    Queue().Reset();
    Fill(1, {1});
    // The payload reads as 7 crossings, and the notice's own time, 12.5, becomes the entry's value
    // at the end of the line.
    Received(kNoticeQueueJoin, 2, 5, 12.5f, {7, 0, 0, 0}).Dispatch();
    EXPECT_EQ(Status(2).cautionCrossings, 7);
    ASSERT_EQ(Line(1), (std::vector<int>{1, 2}));
    EXPECT_EQ(Queue().lines[1][1].value, 12.5f);
    Fill(1, {2, 1, 3});
    // Leaving sends the car to the back rather than out of the queue: {2, 1, 3} becomes {1, 3, 2}.
    Received(kNoticeQueueLeave, 2, 5, 13.0f, {}).Dispatch();
    ASSERT_EQ(Line(1), (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(Queue().lines[1][2].value, FieldOrderQueue::kBackOfLine);
    Received(kNoticeQueueRemove, 2, 5, 14.0f, {}).Dispatch();
    EXPECT_EQ(Line(1), (std::vector<int>{1, 3}));
    // A node asking for a car it does not drive is not heard.
    Received(kNoticeQueueRemove, 3, 5, 15.0f, {}).Dispatch();
    EXPECT_EQ(Line(1), (std::vector<int>{1, 3}));
}

TEST_F(FieldOrderQueueTest, TheFormationLapTakesCarsInThePitLaneOutAndBroadcastsAtOnce)
{
    gVidMan.ResetClock(100.0);
    Steward::SetSessionPhaseTimes(kPhaseFormation, Steward::kNone);
    Fill(1, {0, 1, 2, 3});
    Car(2).SetInPitLane(true);
    gVidMan.SetFrameTimeStep(1.0 / 60.0);
    // One frame of the queue's upkeep at t: whether it broadcast.
    const auto frame = [](double t) {
        gVidMan.ResetClock(t);
        Steward::UpdateQueue();
        return Queued(kNoticeQueueList).size();
    };
    EXPECT_EQ(frame(103.0), 1u); // the first upkeep sends at once
    EXPECT_EQ(Line(1), (std::vector<int>{0, 1, 2, 3})) << "within 4 s of the formation start";
    EXPECT_EQ(frame(103.5), 0u);
    // 104.5 is past the 4 s mark at 104, so car 2 is taken out and the new order is sent in the
    // same frame.
    EXPECT_EQ(frame(104.5), 1u);
    EXPECT_EQ(Line(1), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(frame(104.6), 0u);
    int sent = 0;
    // Sixty frames covering the second up to 105.6 bring exactly one more broadcast, though no
    // other car enters the pit lane.
    for (int k = 1; k <= 60; ++k)
        sent += static_cast<int>(frame(104.6 + k / 60.0));
    EXPECT_EQ(sent, 1);
}

TEST_F(FieldOrderQueueTest, TheLeaderIsAcrossUntilItHasALapTime)
{
    EXPECT_EQ(Queue().GetLeader(), 0) << "an empty queue";
    Fill(0, {3});
    EXPECT_EQ(Queue().GetLeader(), 3);
    // The second line's head outranks the first line's, so car 2 leads although car 3 is still
    // queued.
    Fill(1, {2, 1});
    EXPECT_EQ(Queue().GetLeader(), 2);
    Status(2).lapSection = 2;
    EXPECT_FALSE(Steward::IsFormationLeaderAcross());
    Status(2).lapSection = 0;
    EXPECT_TRUE(Steward::IsFormationLeaderAcross());
    Status(2).laps = 1;
    Status(2).SetLapTime(0, 81.0f);
    EXPECT_FALSE(Steward::IsFormationLeaderAcross());
    // 104 is beyond the highest slot id, 103, and must give a plain false instead of a status
    // lookup.
    Fill(1, {104});
    EXPECT_FALSE(Steward::IsFormationLeaderAcross());

    // The rolling start hands the player's car over as the leader crosses.
    Fill(1, {2, 0});
    // Clears the lap and lap time set above, which would keep the leader from counting as across.
    Status(2).RestartSession();
    Status(2).lapSection = 2;
    gGame.SetStartMode(kFormationRollingStart);
    Car(0).SetController(kControllerComputer, false);
    Steward::GiveControlAtRollingStart();
    EXPECT_EQ(Car(0).GetController(), kControllerComputer);
    Status(2).lapSection = 0;
    Steward::GiveControlAtRollingStart();
    EXPECT_EQ(Car(0).GetController(), kControllerLocalPlayer);
}

TEST_F(FieldOrderQueueTest, TheCarAheadInTheFieldOrderIsTheQueuesAnswer)
{
    // The car at the head and a car that is not queued both get a null pointer, so a caller cannot
    // tell the two apart by the result.
    Fill(1, {1, 2});
    EXPECT_EQ(Steward::GetCarAheadInFieldOrder(gDynMan.GetSlot(2)), &gDynMan.GetSlot(1));
    EXPECT_EQ(Steward::GetCarAheadInFieldOrder(gDynMan.GetSlot(1)), nullptr);
    EXPECT_EQ(Steward::GetCarAheadInFieldOrder(gDynMan.GetSlot(3)), nullptr);
}

} // namespace
