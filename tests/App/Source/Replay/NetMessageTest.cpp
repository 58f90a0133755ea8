/*
 * Builds race network records by hand, sends them through Dispatch and checks which ones change
 * the shared race, car, weather and sound state. The first tests cover the record itself (header
 * word, copying, the pool that queues records); the later ones cover what a record may do once
 * received. A record passes when its sender, its target car and its payload all suit the notice.
 * Tests therefore set the net mode and node ids first, then stamp a sender, then dispatch, and
 * read the result back from the slots or from the trace file. Three fixtures build on one another,
 * each adding the car controllers and payload builders its tests need.
 */
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "App/Source/Frame/config.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Pit/flagmarshal.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Presentation/trackeffects.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Replay/StateCodec.h"
#include "App/Source/Replay/VehicleInterpolator.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/LittleEndian.h"
#include "Net/netcomm.h"
#include "support/AllocationCounter.h"
#include "support/EffectReactions.h"
#include "support/ProgramState.h"
#include "support/SimpleCar.h"

using namespace tarn;
using testing_support::ProgramTest;

namespace {

// Base fixture: four computer cars in a running race, all at position 50. None of the orders sent
// here is long enough to put a car at 50, so a car still at 50 shows that a record was refused.
class NetMessageTest : public ProgramTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first, because what follows writes into the program's global slots.
        ProgramTest::SetUp();
        for (int i = 0; i < 4; ++i) {
            Slot& slot = gDynMan.GetSlot(i);
            slot.GetVehicle().SetController(kControllerComputer, false);
            slot.GetRaceStatus().Reset();
            slot.GetRaceStatus().finishStatus = RaceStatus::kRunning;
            slot.GetRaceStatus().position = 50;
        }
        // Done after the loop, so that the list is rebuilt with all four controllers already in
        // place.
        gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
    }

    // A notice as it stands after the network layer received it from a node.
    static NetMessage Notice(int type, int slot, int32_t sender, const std::vector<uint8_t>& payload = {})
    {
        NetMessage message;
        // Init also stamps this node's own id as the sender, so the wanted sender has to be set
        // afterwards.
        EXPECT_TRUE(message.Init(kFamilyRaceControl, type, static_cast<int>(payload.size()), slot, 0.0f,
                                 kClassGuaranteed));
        if (!payload.empty())
            std::memcpy(message.Payload(), payload.data(), payload.size());
        message.SetSender(sender);
        return message;
    }

    // A race order payload starts with 12 bytes of times, left at zero here, followed by one byte
    // per place holding the slot of the car there. Slots {3, 2} put car 3 first and car 2 second.
    static NetMessage Order(int32_t sender, const std::vector<uint8_t>& slots)
    {
        std::vector<uint8_t> payload(12 + slots.size(), 0);
        for (size_t i = 0; i < slots.size(); ++i)
            payload[12 + i] = slots[i];
        return Notice(kNoticeRaceOrder, NetMessage::kNoSlot, sender, payload);
    }

    static int32_t Position(int slot) { return gDynMan.GetSlot(slot).GetRaceStatus().position; }
    static int32_t Finish(int slot) { return gDynMan.GetSlot(slot).GetRaceStatus().finishStatus; }
};

TEST_F(NetMessageTest, InitPacksTheHeaderWord)
{
    // Own node 6, host node 0: Init takes the record's sender from the first of the two, as the
    // check for sender 6 below shows.
    NetComm::SetNodeIds(6, 0);
    gGame.SetSessionType(kSessionRace2);
    NetMessage message;
    ASSERT_TRUE(message.Init(kFamilyRaceControl, kNoticeRetire, 1, 5, 12.5f, kClassGuaranteed));
    // The word by its fields: slot 5 is the low byte, length 1 from bit 8 gives 0x100, type 24
    // from bit 18 gives 0x600000 and family 4 from bit 25 gives 0x08000000. That leaves 9 in the
    // top four bits. A change to any field's place changes what other nodes read.
    EXPECT_EQ(message.GetHeader(), 0x98600105u);
    EXPECT_EQ(message.GetSessionType(), kSessionRace2);
    EXPECT_EQ(message.GetTime(), 12.5f);
    EXPECT_EQ(message.GetSender(), 6);
    EXPECT_EQ(message.GetFamily(), 4);
    EXPECT_EQ(message.GetType(), 24);
    EXPECT_EQ(message.GetPayloadLength(), 1);
    EXPECT_EQ(message.GetSlot(), 5);
    EXPECT_EQ(message.GetClass(), 3);
}

TEST_F(NetMessageTest, InitRefusesArgumentsOutsideTheirFields)
{
    // Each row has one argument out of range and the others valid. Family has three bits, type
    // seven and slot eight, so 8, 128 and 256 are the first values that no longer fit. Length 837
    // would fit its ten bits but exceeds the payload a record holds.
    const struct {
        int family, type, length, slot, messageClass;
    } cases[] = {{8, 0, 0, 0, 0}, {4, 128, 0, 0, 0}, {4, 7, 837, 0, 0}, {4, 7, 0, 256, 0},
                 {4, 7, 0, 0, 4},  {-1, 0, 0, 0, 0}, {4, 7, -1, 0, 0}};
    for (const auto& c : cases) {
        NetMessage message;
        // A recognisable header is put in first, to show that a refused Init leaves the record as
        // it was instead of half filled.
        message.SetHeader(0x12345678u);
        EXPECT_FALSE(message.Init(c.family, c.type, c.length, c.slot, 0.0f, c.messageClass));
        EXPECT_EQ(message.GetHeader(), 0x12345678u);
    }
}

TEST_F(NetMessageTest, CopyTakesTheLengthItsHeaderGives)
{
    NetMessage source;
    ASSERT_TRUE(source.Init(kFamilyRaceControl, kNoticeUnretire, 0, 3, 1.0f, kClassGuaranteed));
    // The payload is filled although the header says length 0, and the target gets a different
    // fill. A copy of the whole record would therefore show up as 0xAB in the target.
    std::memset(source.Payload(), 0xAB, NetMessage::kMaxPayload);
    source.SetSender(9);
    NetMessage target;
    std::memset(target.Bytes(), 0x11, NetMessage::kSize);
    target.Copy(source);
    EXPECT_EQ(std::memcmp(target.Bytes(), source.Bytes(), NetMessage::kHeaderSize), 0);
    EXPECT_EQ(target.Payload()[0], 0x11); // length 0: no payload byte copied
    EXPECT_EQ(target.GetSender(), 9);

    // A header that claims more payload than a record holds copies nothing.
    source.SetHeader((source.GetHeader() & ~(0x3FFu << 8)) | (1023u << 8));
    // The claimed 1023 bytes would run past the end of both records. The copy is given up
    // entirely, header and sender included, so the target stays as constructed.
    NetMessage untouched;
    untouched.Copy(source);
    EXPECT_EQ(untouched.GetHeader(), 0u);
    EXPECT_EQ(untouched.GetSender(), 0);
}

TEST_F(NetMessageTest, APoolLosesRecordsBeyond1023AndSaysSo)
{
    // The trace must be on before the pool is drained, since the number of lost messages is read
    // back from the trace file.
    Trace::SetLevelFromCommandLine("trace=1", UserDir() + "/UserData/Log/");
    MessagePool pool;
    std::vector<NetMessage*> records;
    for (int i = 0; i < 1030; ++i)
        records.push_back(&pool.Acquire());
    // Up to the limit each call hands out a record other than the one before it.
    for (int i = 1; i < 1023; ++i)
        ASSERT_NE(records[i], records[i - 1]);
    // When the pool is full, Acquire still returns a usable record, the same one each time.
    // Callers can write to it without checking for null, but what they write is lost.
    for (int i = 1023; i < 1030; ++i)
        EXPECT_EQ(records[i], records[1023]);
    EXPECT_EQ(pool.GetCount(), 1023);
    // 1030 asked for less 1023 kept.
    EXPECT_EQ(pool.GetLostCount(), 7);

    // Every kept record a running order that moves car 1 up one place.
    for (int i = 0; i < 1023; ++i)
        *records[i] = Order(0, {1});
    gDynMan.GetSlot(1).GetRaceStatus().position = 50;
    // Drain dispatches what is queued, reports the loss in the trace and empties the pool. Car 1
    // going from 50 to 1 proves that the orders were really applied.
    pool.Drain();
    EXPECT_EQ(pool.GetCount(), 0);
    EXPECT_EQ(Position(1), 1);
    EXPECT_NE(ReadTrace().find("7 messages lost"), std::string::npos);
    EXPECT_EQ(&pool.Acquire(), records[0]); // empty again from the first record
}

TEST_F(NetMessageTest, NextCopyWalksFromTheHeadAndStartsAgain)
{
    MessagePool pool;
    NetMessage out;
    // An empty pool gives false at once.
    EXPECT_FALSE(pool.NextCopy(out));
    ASSERT_TRUE(pool.Acquire().Init(kFamilySoundEvent, 1, 0, 1, 0.0f, kClassLocalOnly));
    ASSERT_TRUE(pool.Acquire().Init(kFamilySoundEvent, 2, 0, 2, 0.0f, kClassLocalOnly));
    pool.Rewind();
    ASSERT_TRUE(pool.NextCopy(out));
    EXPECT_EQ(out.GetType(), 1);
    ASSERT_TRUE(pool.NextCopy(out));
    EXPECT_EQ(out.GetType(), 2);
    // The false that ends a walk also puts the reading place back at the head, so the next walk
    // needs no Rewind. A caller that goes on after false would read the same records again.
    EXPECT_FALSE(pool.NextCopy(out));
    ASSERT_TRUE(pool.NextCopy(out)); // back at the head
    EXPECT_EQ(out.GetType(), 1);
}

TEST_F(NetMessageTest, RecordsAreBuiltCopiedAndDrainedWithoutAllocating)
{
    // The pool and the output record are obtained before the count is read, so that creating them
    // is not measured.
    MessagePool& pool = OutgoingMessages();
    NetMessage out;
    const long before = testing_support::HeapAllocations();
    for (int i = 0; i < 100; ++i) {
        NetMessage& record = pool.Acquire();
        record.Init(kFamilySoundEvent, 2, 1, 255, 1.0f, kClassNormal); // thunder
        record.Payload()[0] = 200;
    }
    // The whole path is walked: fill, copy out, dispatch. One allocation anywhere in it makes the
    // counts differ.
    pool.Rewind();
    while (pool.NextCopy(out)) {
    }
    pool.Drain();
    EXPECT_EQ(testing_support::HeapAllocations(), before);
}

TEST_F(NetMessageTest, TheAuthorityAppliesOnlyItsOwnRaceWideNotices)
{
    // This node is the host, with id 0. Race-wide notices must then carry sender 0, while a notice
    // about one car may also come from the node that drives it.
    NetComm::SetMode(kNetPlayerHost);
    NetComm::SetNodeIds(0, 0);
    NetComm::SetSlotNodeId(2, 2); // node 2 drives car 2
    // Node 5 is not the authority, so the order is dropped and car 3 stays at 50. The same order
    // from node 0 puts it first.
    Order(5, {3, 2, 1, 0}).Dispatch();
    EXPECT_EQ(Position(3), 50);
    Order(0, {3, 2, 1, 0}).Dispatch();
    EXPECT_EQ(Position(3), 1);

    // Three senders against the same rule: node 2 owns car 2 but not car 1, node 3 owns neither,
    // and only the third notice matches car and node. The refused ones leave the car running.
    Notice(kNoticeRetire, 1, 2, {3}).Dispatch(); // node 2 retiring another's car
    EXPECT_EQ(Finish(1), RaceStatus::kRunning);
    Notice(kNoticeRetire, 2, 3, {3}).Dispatch(); // a third node
    EXPECT_EQ(Finish(2), RaceStatus::kRunning);
    Notice(kNoticeRetire, 2, 2, {3}).Dispatch(); // the car's own node
    EXPECT_EQ(Finish(2), RaceStatus::kRetired);
    Notice(kNoticeDisqualify, 1, 0).Dispatch(); // the authority itself
    EXPECT_EQ(Finish(1), RaceStatus::kDisqualified);
}

TEST_F(NetMessageTest, AClientAppliesRaceWideNoticesFromItsHostOnly)
{
    NetComm::SetMode(kNetClient);
    // Own node 4, host node 1. Node 2 is just another client, so its order has no effect here.
    NetComm::SetNodeIds(4, 1);
    Order(2, {3, 2}).Dispatch();
    EXPECT_EQ(Position(3), 50);
    Order(1, {3, 2}).Dispatch();
    EXPECT_EQ(Position(3), 1);
    EXPECT_EQ(Position(2), 2);
    // A grid order has no times in front: its bytes are slots from the first place on. In {2, 3}
    // car 3 is second, hence grid position 2.
    Notice(kNoticeGridOrder, NetMessage::kNoSlot, 1, {2, 3}).Dispatch();
    EXPECT_EQ(gDynMan.GetSlot(3).GetRaceStatus().gridPosition, 2);
}

TEST_F(NetMessageTest, MalformedOrdersChangeNothing)
{
    // One place more than there are cars: slots run from 0 to 103, so 105 entries cannot be an
    // order.
    std::vector<uint8_t> places(105, 0);
    Order(0, places).Dispatch();
    // Car 0 is a good entry and comes before the bad slot 104. It must still keep position 50, so
    // the list has to be checked as a whole before any place is written.
    Order(0, {0, 104}).Dispatch();
    Notice(kNoticeRaceOrder, NetMessage::kNoSlot, 0, {1, 2, 3}).Dispatch(); // shorter than its times
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Position(i), 50) << i;
}

TEST_F(NetMessageTest, CarNoticesAreIgnoredDuringPlayback)
{
    // During playback the session on show is the recorded one, so notices about single cars are
    // left alone. With the manager off again, the very same retirement takes effect, which shows
    // that the state alone made the difference.
    ReplayManager::SetState(ReplayManager::kStatePlayback);
    Notice(kNoticeRetire, 1, 0, {2}).Dispatch();
    Notice(kNoticeDisqualify, 2, 0).Dispatch();
    EXPECT_EQ(Finish(1), RaceStatus::kRunning);
    EXPECT_EQ(Finish(2), RaceStatus::kRunning);
    ReplayManager::SetState(ReplayManager::kStateOff);
    Notice(kNoticeRetire, 1, 0, {2}).Dispatch();
    EXPECT_EQ(Finish(1), RaceStatus::kRetired);
    Notice(kNoticeUnretire, 1, 0).Dispatch();
    EXPECT_EQ(Finish(1), RaceStatus::kRunning);
}

TEST_F(NetMessageTest, DispatchRefusesAPayloadLengthBeyondTheRecord)
{
    NetMessage message = Order(0, {1});
    // Init would refuse 900, so the length field is overwritten in the finished header, as a
    // record from the network could carry it. The order itself is valid and would have moved car
    // 1.
    message.SetHeader((message.GetHeader() & ~(0x3FFu << 8)) | (900u << 8));
    message.Dispatch();
    EXPECT_EQ(Position(1), 50);
}

} // namespace

namespace {

// Crossings and penalties of a car come from the authority or the car's own node.
class CarNoticeTest : public NetMessageTest {
protected:
    void SetUp() override
    {
        NetMessageTest::SetUp();
        gGame.SetSessionType(kSessionRace1);
        for (int i = 0; i < 4; ++i) {
            RaceStatus& status = gDynMan.GetSlot(i).GetRaceStatus();
            // RestartSession comes first; the lap fields set after it give each test a known
            // start: section 0 and validity 2.
            status.RestartSession();
            status.lapSection = 0;
            status.lapValidity = 2;
        }
        // Cars 1 and 2 belong to other nodes, and to different ones: car 2 to node 2, car 1 to
        // node 5. A notice sent by node 2 is therefore right for one and wrong for the other.
        gDynMan.GetSlot(2).GetVehicle().SetController(kControllerRemote, false);
        gDynMan.GetSlot(1).GetVehicle().SetController(kControllerRemote, false);
        NetComm::SetSlotNodeId(2, 2);
        NetComm::SetSlotNodeId(1, 5);
    }
    // The 8 bytes of a line crossing, little endian: the time as a float, then the timing line and
    // the lap count as 16-bit integers. No range is checked here, so tests can also build bad
    // crossings.
    static std::vector<uint8_t> Crossing(float segment, int16_t line, int16_t laps)
    {
        std::vector<uint8_t> payload(8);
        le::PutFloat(payload.data(), segment);
        le::PutInt16(payload.data() + 4, line);
        le::PutInt16(payload.data() + 6, laps);
        return payload;
    }
    static const RaceStatus& Status(int slot) { return gDynMan.GetSlot(slot).GetRaceStatus(); }
};

TEST_F(CarNoticeTest, TheAuthorityTakesACarsNoticesFromItsOwnNodeOnly)
{
    NetComm::SetMode(kNetPlayerHost);
    NetComm::SetNodeIds(0, 0);
    // Node 3 does not drive car 2, so no penalty is added. The next notice differs only in its
    // sender.
    Notice(kNoticePenalty, 2, 3, {10}).Dispatch();
    EXPECT_EQ(Status(2).penaltyCount, 0);
    Notice(kNoticePenalty, 2, 2, {10}).Dispatch();
    ASSERT_EQ(Status(2).penaltyCount, 1);
    EXPECT_EQ(Status(2).penalties[0].seconds, 10);
    // The payload brings only the 10 seconds; the three laps to serve it in are set by the
    // receiver.
    EXPECT_EQ(Status(2).penalties[0].lapsToServe, 3);

    Notice(kNoticeLineCrossing, 1, 2, Crossing(30.0f, 1, 0)).Dispatch(); // another node's car
    EXPECT_EQ(Status(1).lapSection, 0);
    Notice(kNoticeLineCrossing, 2, 2, Crossing(30.0f, 1, 0)).Dispatch();
    EXPECT_EQ(Status(2).lapSection, 1);
    EXPECT_EQ(Status(2).lastSplit1, 30.0f);

    Notice(kNoticePenaltyServed, 2, 2).Dispatch();
    EXPECT_EQ(Status(2).penaltyCount, 0);
}

TEST_F(CarNoticeTest, AClientTakesItsHostsCrossings)
{
    NetComm::SetMode(kNetClient);
    NetComm::SetNodeIds(4, 1);
    // Car 1 belongs to node 5, yet the notice from node 1 counts: for a client the host speaks for
    // every car.
    Notice(kNoticeLineCrossing, 1, 1, Crossing(30.0f, 1, 0)).Dispatch();
    EXPECT_EQ(Status(1).lapSection, 1);
}

TEST_F(CarNoticeTest, MalformedCarNoticesChangeNothingAndAreTraced)
{
    Trace::SetLevelFromCommandLine("trace=1", UserDir() + "/UserData/Log/");
    NetComm::SetMode(kNetPlayerHost);
    NetComm::SetNodeIds(0, 0);
    const float nan = std::nanf("");
    // Each case is a record that the sender check lets through, so that the payload or slot check
    // is what stops it. The notice for slot 104 comes from node 0, the authority, because no node
    // can own a car that does not exist.
    const struct {
        const char* name;
        NetMessage notice;
        const char* why;
    } cases[] = {
        {"6-byte crossing", Notice(kNoticeLineCrossing, 2, 2, {0, 0, 0x20, 0x41, 1, 0}), "wrong length"},
        {"NaN crossing", Notice(kNoticeLineCrossing, 2, 2, Crossing(nan, 1, 0)), "not a number"},
        {"line 7", Notice(kNoticeLineCrossing, 2, 2, Crossing(30.0f, 7, 0)), "no such timing line"},
        {"negative laps", Notice(kNoticeLineCrossing, 2, 2, Crossing(30.0f, 1, -1)), "negative lap count"},
        {"2-byte penalty", Notice(kNoticePenalty, 2, 2, {10, 0}), "wrong length"},
        {"penalty served for 104", Notice(kNoticePenaltyServed, 104, 0), "no such car"},
    };
    // Car 2 is examined after each case, so a wrongly accepted record is reported under its own
    // name.
    for (const auto& c : cases) {
        c.notice.Dispatch();
        EXPECT_EQ(Status(2).lapSection, 0) << c.name;
        EXPECT_EQ(Status(2).penaltyCount, 0) << c.name;
        EXPECT_NE(ReadTrace().find(c.why), std::string::npos) << c.name;
    }

    // A well-formed penalty from the right node, ignored only because a replay is playing.
    ReplayManager::SetState(ReplayManager::kStatePlayback);
    Notice(kNoticePenalty, 2, 2, {10}).Dispatch();
    EXPECT_EQ(Status(2).penaltyCount, 0);
}

} // namespace

namespace {

// Records of every family as they stand after the network layer received them.
class DispatchTest : public NetMessageTest {
protected:
    void SetUp() override
    {
        NetMessageTest::SetUp();
        // Refused records are counted through the trace, so it has to be on before the first
        // dispatch.
        Trace::SetLevelFromCommandLine("trace=1", UserDir() + "/UserData/Log/");
        // Car 2 is another node's, car 3 a replay car's.
        gDynMan.GetSlot(2).GetVehicle().SetController(kControllerRemote, false);
        // Together with the computer car in slot 1 this gives the three kinds of car that
        // dispatching tells apart: this node's own, another node's and a replay's.
        gDynMan.GetSlot(3).GetVehicle().SetController(kControllerReplay, false);
        // A damage set without meshes keeps the events the records bring.
        for (int slot = 1; slot <= 3; ++slot)
            Graphics(slot).damageSetCount = 1;
    }
    // The number of dents and repairs a car has kept. Repairs are added as events too, so it goes
    // up with them and not down.
    static int Events(int slot) { return Graphics(slot).damageSets[0].eventCount; }

    // Init stamps this node as the sender; tests in which the sender matters wrap the record in
    // From.
    static NetMessage Record(int family, int type, int slot, const std::vector<uint8_t>& payload = {},
                             float time = 1.0f)
    {
        NetMessage message;
        EXPECT_TRUE(message.Init(family, type, static_cast<int>(payload.size()), slot, time, kClassNormal));
        if (!payload.empty())
            std::memcpy(message.Payload(), payload.data(), payload.size());
        return message;
    }
    static NetMessage From(NetMessage message, int32_t sender)
    {
        message.SetSender(sender);
        return message;
    }
    static std::vector<uint8_t> FloatBytes(float value)
    {
        std::vector<uint8_t> bytes(4);
        le::PutFloat(bytes.data(), value);
        return bytes;
    }
    // A 14-byte impact. Bytes 0 to 2 are the signed position, 3 to 5 the signed force and 6 to 9
    // the time. A test shows the scale: 127 and 0x81, which is -127, come out as position 2.0 and
    // -1.5, and 127 as force 1.0.
    static std::vector<uint8_t> Impact(float time)
    {
        std::vector<uint8_t> p = {127, 0x81, 0, 0, 127, 0, 0, 0, 0, 0, 0, 0, 0x81, 3};
        le::PutFloat(p.data() + 6, time);
        return p;
    }
    // Cloud goes in the first two bytes and the temperature, in 128ths of a degree, at byte 8: 25
    // degrees are stored as 3200. The cast keeps the bits of cloud values above 32767, and 65535
    // is read back as full cloud, 1.0.
    static std::vector<uint8_t> WeatherState(uint16_t cloud)
    {
        std::vector<uint8_t> p(Weather::kPackedStateSize, 0);
        le::PutInt16(p.data(), static_cast<int16_t>(cloud));
        le::PutInt16(p.data() + 8, 25 * 128);
        return p;
    }
    static VehGraphics& Graphics(int slot) { return gDynMan.GetSlot(slot).GetVehicle().GetGraphics(); }
    static VehicleSoundSet& Sounds(int slot) { return gDynMan.GetSlot(slot).GetVehicle().GetSounds(); }
    // Counts the refused records so far in the test. The trace keeps growing, so tests compare
    // against a running total.
    size_t DropLines() const { return CountTraceLines("Dropped"); }
    size_t CountTraceLines(const char* text) const
    {
        const std::string trace = ReadTrace();
        size_t count = 0;
        // Searching on from one character past the last hit counts each occurrence of the text.
        for (size_t at = trace.find(text); at != std::string::npos; at = trace.find(text, at + 1))
            ++count;
        return count;
    }
};

TEST_F(DispatchTest, AFullStateGoesToTheInterpolatorOfAnotherNodesCarOnly)
{
    std::vector<uint8_t> state(StateCodec::kVehicleStateSize, 0);
    // The light bits are the top four of the status word in bytes 4 to 7, so 5 is stored as
    // 0x50000000.
    le::PutUInt32(state.data() + 4, 5u << 28); // light bits 5
    gDynMan.GetSlot(2).SetLightBits(0);
    gDynMan.GetSlot(1).SetLightBits(0);
    Record(kFamilyVehicleState, 0, 2, state).Dispatch();
    EXPECT_TRUE(NetComm::GetSlotInterpolator(2)->HasAfter());
    EXPECT_EQ(gDynMan.GetSlot(2).GetLightBits(), 5);

    // A brief state's bytes 4-7 are a velocity, not status bits: the lights stay.
    std::vector<uint8_t> brief(14, 0);
    // The same place holds light bits 2 if misread as a status word; lights still at 5 show that
    // it was not.
    le::PutUInt32(brief.data() + 4, 2u << 28);
    Record(kFamilyVehicleState, 7, 2, brief).Dispatch();
    EXPECT_EQ(gDynMan.GetSlot(2).GetLightBits(), 5);

    // This node computes car 1 itself, so a state from outside must neither feed its interpolator
    // nor touch its lights.
    Record(kFamilyVehicleState, 0, 1, state).Dispatch(); // a computer car of this node
    EXPECT_FALSE(NetComm::GetSlotInterpolator(1)->HasAfter());
    EXPECT_EQ(gDynMan.GetSlot(1).GetLightBits(), 0);
}

TEST_F(DispatchTest, AShortVisualStateReachesTheGraphicsWithItsLeftOutBytesZero)
{
    NetMessage message = Record(kFamilyVehicleEvent, 2, 2);
    std::memset(message.Payload(), 0xEE, 18); // what the record held before
    // The length is cut to 6 after the payload has been filled with 18 bytes of old data. Bytes 6
    // and 8 to 11 must not carry that data into the car's graphics, so they arrive as zero.
    message.SetHeader((message.GetHeader() & ~(0x3FFu << 8)) | (6u << 8));
    message.Dispatch();
    const uint8_t* state = Graphics(2).visualState;
    EXPECT_EQ(state[5], 0xEE);
    EXPECT_EQ(state[6], 0);
    for (int i = 8; i < 12; ++i)
        EXPECT_EQ(state[i], 0) << i;
    EXPECT_EQ(state[7], 0xEE); // handed on as the sender left it
    EXPECT_EQ(state[17], 0xEE);

    Record(kFamilyVehicleEvent, 2, 1, std::vector<uint8_t>(18, 0x11)).Dispatch(); // this node's own car
    EXPECT_EQ(Graphics(1).visualState[0], 0);
}

TEST_F(DispatchTest, AnImpactDentsTheCarAtTheSendersTime)
{
    // Dents are accepted for car 1 although this node drives it, unlike states and visual states.
    // The dent takes 2.5 from the payload, not the record's own time of 1.0.
    Record(kFamilyVehicleEvent, 7, 1, Impact(2.5f)).Dispatch();
    ASSERT_EQ(Events(1), 1);
    const DamageEvent& dent = Graphics(1).damageSets[0].events[0];
    EXPECT_EQ(dent.kind, DamageEvent::kImpact);
    EXPECT_EQ(dent.time, 2.5f);
    const float point[3] = {2.0f, -1.5f, 0.0f};
    const float force[3] = {0.0f, 1.0f, 0.0f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(dent.position[i], point[i]) << i;
        EXPECT_FLOAT_EQ(dent.force[i], force[i]) << i;
    }
    EXPECT_FLOAT_EQ(dent.magnitude, 1.0f);

    // A damage reset repairs the car wholly at its time, after the dent.
    Record(kFamilyVehicleEvent, 8, 1, FloatBytes(4.0f)).Dispatch();
    // The repair is added after the dent instead of erasing it, which keeps the history in time
    // order: dent at 2.5, repair at 4.0.
    ASSERT_EQ(Events(1), 2);
    EXPECT_EQ(Graphics(1).damageSets[0].events[1].kind, DamageEvent::kFullRepair);
    EXPECT_EQ(Graphics(1).damageSets[0].events[1].time, 4.0f);
}

TEST_F(DispatchTest, AnEffectBurstMarksTheWallForAShownCarWithTheEffectsManager)
{
    std::vector<uint8_t> burst(28, 0);
    const float at[3] = {10.0f, 2.0f, -4.0f};
    // The packed position comes first. Bytes 8 to 10 are the signed direction, with 127, 0 and
    // -127 giving (1, 0, -1), and byte 11 is the opacity: 51 / 255 = 0.2.
    StateCodec::PackPosition(at, burst.data());
    burst[8] = 127;
    burst[9] = 0;
    burst[10] = 0x81;
    burst[11] = 51;
    const NetMessage record = Record(kFamilyVehicleEvent, 9, 1, burst);
    testing_support::EffectReactions effects;
    gDynMan.GetSlot(1).SetShown(true);
    EXPECT_EQ(effects.Add(kReactionWallSkid, 8).activeCount, 0);
    // The record is dispatched three times. It leaves a mark only when the effects manager is
    // there and the car is shown; the first two tries each lack one of these.
    record.Dispatch(); // no effects manager
    EXPECT_EQ(SpecialFX::wallSkid->activeCount, 0);

    SpecialFX::Init(); // the track has no effects file: its reactions are the test's
    Reaction& marks = effects.Add(kReactionWallSkid, 8);
    gDynMan.GetSlot(1).SetShown(false);
    record.Dispatch();
    EXPECT_EQ(marks.activeCount, 0);

    gDynMan.GetSlot(1).SetShown(true);
    record.Dispatch();
    ASSERT_EQ(marks.activeCount, 1);
    // A square metre around the point, across the direction (1, 0, -1), at opacity 0.2.
    const uint8_t* corners = marks.system->GetParticleBlock(0);
    float centre[3] = {};
    for (int c = 0; c < 4; ++c) {
        float xyz[3];
        std::memcpy(xyz, corners + 64 * c, sizeof xyz);
        for (int i = 0; i < 3; ++i)
            centre[i] += 0.25f * xyz[i];
        uint32_t colour = 0;
        std::memcpy(&colour, corners + 64 * c + 24, sizeof colour);
        // White with an alpha of 0x33, which is 51, the opacity byte as sent.
        EXPECT_EQ(colour, 0x33FFFFFFu) << c;
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(centre[i], at[i], 1e-4f) << i;
}

TEST_F(DispatchTest, ThunderPlaysOneOfFiveSoundsUnlessTheInRaceMenuIsOpen)
{
    // The sound is picked anew for each record, so only its range can be checked: 5 to 9. The
    // volume is fixed by the payload: 102 / 255 = 0.4.
    for (int i = 0; i < 20; ++i)
        Record(kFamilySoundEvent, 2, NetMessage::kNoSlot, {102}).Dispatch();
    ASSERT_EQ(Sound::GetInterfaceSoundCount(), 20);
    EXPECT_GE(Sound::GetLastInterfaceSound().sound, 5);
    EXPECT_LE(Sound::GetLastInterfaceSound().sound, 9);
    EXPECT_FLOAT_EQ(Sound::GetLastInterfaceSound().volume, 0.4f);

    Options::SetMenuActive(true);
    Record(kFamilySoundEvent, 2, NetMessage::kNoSlot, {102}).Dispatch();
    EXPECT_EQ(Sound::GetInterfaceSoundCount(), 20);
}

TEST_F(DispatchTest, ThePitHornKeepsTheRecordsTimeAsItsLastTime)
{
    // The payload is empty, so the time can only come from the record's header.
    Record(kFamilySoundEvent, 3, 1, {}, 42.5f).Dispatch();
    EXPECT_EQ(AmbientSounds::GetPitHornCount(), 1);
    EXPECT_EQ(AmbientSounds::GetLastPitHornTime(), 42.5f);
}

TEST_F(DispatchTest, RecordedCarSoundsPlayOnReplayCarsOnly)
{
    VehicleSoundMessage sample;
    sample.channel = 4;
    sample.mode = 1;
    sample.volume = 0.5f;
    sample.pitch = 1.25f;
    std::vector<uint8_t> packed(VehicleSoundMessage::kSize);
    sample.Pack(packed.data());
    // Only a replay car takes its sounds from records. The same bytes sent to cars 2 and 1 must
    // leave channel 4 without a request.
    Record(kFamilySoundEvent, 0, 2, packed).Dispatch(); // another node's car
    Record(kFamilySoundEvent, 0, 1, packed).Dispatch(); // this node's computer car
    EXPECT_FALSE(Sounds(2).requests[4].pending);
    EXPECT_FALSE(Sounds(1).requests[4].pending);
    Record(kFamilySoundEvent, 0, 3, packed).Dispatch();
    // A reference, so after the second record it shows the new content of the same channel.
    const VehicleSoundSet::Request& played = Sounds(3).requests[4];
    ASSERT_TRUE(played.pending);
    EXPECT_EQ(played.priority, 1);
    EXPECT_FALSE(played.positional);

    sample.point[2] = -0.5f;
    // The longer form adds a point on the car, and type 1 tells the receiver to read it. Sent as
    // type 0, the sound has no position.
    std::vector<uint8_t> placed(VehicleSoundMessage::kSizeAt);
    sample.PackAt(placed.data());
    Record(kFamilySoundEvent, 1, 3, placed).Dispatch();
    ASSERT_TRUE(played.positional);
    EXPECT_FLOAT_EQ(played.point[2], -0.5f);
}

TEST_F(DispatchTest, TheTransmissionByteIsTheTorqueItsSenderPacked)
{
    VehicleParams params;
    VehicleSetup setup;
    testing_support::MakeTestCar(UserDir(), params, setup);
    Vehicle& car = gDynMan.GetSlot(3).GetVehicle();
    car.SetupSimpleModel(params, setup);
    car.SetController(kControllerReplay, false);
    const float rows[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    car.SetDrivingState(rows, Vec3{}, Vec3{}, 0.0f, 2);
    // With a ratio of zero, the last check could pass on a drive ratio that was never set.
    ASSERT_NE(car.GetGearRatio(2), 0.0f);
    Record(kFamilySoundEvent, 4, 3, {0x82}).Dispatch();
    EXPECT_EQ(Sounds(3).transmissionTorque, -16.0f);
    EXPECT_EQ(Sounds(3).driveRatio, std::fabs(car.GetGearRatio(2)));
}

TEST_F(DispatchTest, MarshalFlagsClearOnlyWithType10AndSkipEntriesNoMarshalCanShow)
{
    FlagMarshal marshals[6];
    for (int i = 0; i < 6; ++i)
        marshals[i].Place(100.0f * static_cast<float>(i));
    // An entry is one little-endian word with the flag in the low six bits and the marshal above
    // them. Marshal 5 with flag 3 is 5 * 64 + 3 = 323, sent as 0x43, 0x01.
    const auto entry = [](int marshal, int flag) {
        const uint16_t word = static_cast<uint16_t>(marshal << 6 | flag);
        return std::vector<uint8_t>{static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)};
    };
    Record(kFamilyRaceControl, kNoticeMarshalFlagsMore, NetMessage::kNoSlot, entry(2, 5)).Dispatch();
    Record(kFamilyRaceControl, kNoticeMarshalFlagsMore, NetMessage::kNoSlot, entry(4, 2)).Dispatch();
    EXPECT_EQ(marshals[2].GetShownFlag(), 5); // type 11 adds to the flags as they are
    EXPECT_EQ(marshals[4].GetShownFlag(), 2);
    std::vector<uint8_t> items = entry(5, 3);
    for (const auto& skipped : {entry(6, 2), entry(1, 9), entry(0, 63)}) // no marshal 6, no flag 9 or 63
        items.insert(items.end(), skipped.begin(), skipped.end());
    // Type 10 first clears all flags, so marshals 2 and 4 lose theirs, then sets the listed ones.
    // The three bad entries follow the good one and are skipped one by one, not with the whole
    // list.
    Record(kFamilyRaceControl, kNoticeMarshalFlags, NetMessage::kNoSlot, items).Dispatch();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(marshals[i].GetShownFlag(), i == 5 ? 3 : 0) << i;
    EXPECT_EQ(CountTraceLines("Marshal flag entry skipped"), 3u);
}

TEST_F(DispatchTest, PitEventsFinishTheirItemsAndReachTheirHandlers)
{
    PitAction& own = gDynMan.GetSlot(1).GetVehicle().GetPitAction();
    own.SetItemNeeded(true, Vehicle::kPitItemDriver);
    const float at[3] = {}, push[3] = {0.2f, 0.0f, 0.0f};
    // The car needs a dent for the pit stop to have something to pull back; the repair then
    // becomes event 1 at the payload's time, 33.
    Graphics(1).ApplyImpact(30.0f, at, push);
    Record(kFamilyPitStop, 0, 1, FloatBytes(33.0f)).Dispatch();
    EXPECT_FALSE(own.IsItemNeeded(Vehicle::kPitItemDriver));
    ASSERT_EQ(Events(1), 2); // the pit stop pulls the dents partly back
    EXPECT_EQ(Graphics(1).damageSets[0].events[1].kind, DamageEvent::kPartialRepair);
    EXPECT_EQ(Graphics(1).damageSets[0].events[1].time, 33.0f);

    // State 2 is entering the lane. This node runs car 1's stop itself, so only the other node's
    // car follows the record.
    Record(kFamilyPitStop, 5, 1, {2}).Dispatch(); // this node's own car
    EXPECT_EQ(own.GetState(), PitStateNone);
    Record(kFamilyPitStop, 5, 2, {2}).Dispatch();
    EXPECT_EQ(gDynMan.GetSlot(2).GetVehicle().GetPitAction().GetState(), PitStateInLane);

    // A crew's state record in a replay sets its car's pit display.
    PitCrew crew;
    gDynMan.GetSlot(2).GetVehicle().GetPitAction().SetCrews(&crew, nullptr);
    // Crew records are taken only while a session is viewed, so the flag is set for these three
    // and cleared again.
    ReplayManager::SetViewingSession(true);
    const std::vector<uint8_t> onDuty = {1, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Record(kFamilyPitStop, 6, 2, onDuty).Dispatch();
    Record(kFamilyPitStop, 6, 1, onDuty).Dispatch(); // a slot without a crew
    Record(kFamilyPitStop, 7, 2, std::vector<uint8_t>(16, 0x5A)).Dispatch(); // a member it lacks
    EXPECT_EQ(Graphics(2).pitDisplay, 1);
    EXPECT_EQ(Graphics(1).pitDisplay, 0);
    ReplayManager::SetViewingSession(false);
    // The crew is a local object and the slot outlives it, so the pointer is taken back before the
    // test ends.
    gDynMan.GetSlot(2).GetVehicle().GetPitAction().SetCrews(nullptr, nullptr);

    // The stop at the box repaired the front wing, the rear wing, the suspension.
    PitAction& other = gDynMan.GetSlot(2).GetVehicle().GetPitAction();
    for (int type : {1, 2, 3}) {
        // Types 1, 2 and 3 finish three consecutive items, starting from the splitter.
        const int item = PitAction::kItemSplitter + type - 1;
        other.SetItemNeeded(true, item);
        Record(kFamilyPitStop, type, 2, {}).Dispatch();
        EXPECT_FALSE(other.IsItemNeeded(item)) << type;
    }
    // The host counts the car's tyres changed.
    Record(kFamilyRaceControl, kNoticeCarInBox, 2, {}).Dispatch();
    EXPECT_TRUE(other.HaveTyresChanged());
}

TEST_F(DispatchTest, TheAuthorityTakesWeatherFromItselfAndCarEventsFromTheirDrivers)
{
    NetComm::SetMode(kNetPlayerHost);
    NetComm::SetNodeIds(0, 0);
    NetComm::SetSlotNodeId(2, 2);
    // Node 2 may speak for car 2 but not for the weather, which concerns the whole race.
    From(Record(kFamilyVehicleEvent, 4, NetMessage::kNoSlot, WeatherState(65535)), 2).Dispatch();
    EXPECT_EQ(DropLines(), 1u);
    From(Record(kFamilyVehicleEvent, 4, NetMessage::kNoSlot, WeatherState(65535)), 0).Dispatch();
    EXPECT_EQ(DropLines(), 1u); // its own passes: the weather, which made it, ignores it

    From(Record(kFamilyVehicleEvent, 7, 2, Impact(1.0f)), 2).Dispatch(); // the client's own car
    EXPECT_EQ(Events(2), 1);
    From(Record(kFamilyVehicleEvent, 7, 1, Impact(1.0f)), 2).Dispatch(); // another car
    EXPECT_EQ(Events(1), 0);
    // The total went from 1 to 2: the impact on car 2 was taken and only the one on car 1 was
    // dropped.
    EXPECT_EQ(DropLines(), 2u);

    From(Record(kFamilyRaceControl, kNoticeMarshalFlags, NetMessage::kNoSlot), 2).Dispatch();
    EXPECT_EQ(DropLines(), 3u);
}

TEST_F(DispatchTest, AClientTakesTheWeatherFromItsHost)
{
    NetComm::SetMode(kNetClient);
    NetComm::SetNodeIds(4, 1);
    // Node 3 is neither this node nor its host, so the sky stays clear and one drop is traced.
    From(Record(kFamilyVehicleEvent, 4, NetMessage::kNoSlot, WeatherState(65535)), 3).Dispatch();
    EXPECT_EQ(Weather::cloud, 0.0f);
    EXPECT_EQ(DropLines(), 1u);
    From(Record(kFamilyVehicleEvent, 4, NetMessage::kNoSlot, WeatherState(65535)), 1).Dispatch();
    EXPECT_EQ(Weather::cloud, 1.0f);
    EXPECT_EQ(Weather::ambientTemperature, 25.0f);
    EXPECT_EQ(Weather::stepCountdown, 0.0f); // the sky jumps to a cloud change above 0.5

    // A client takes only sky textures that its own shared sky folder holds.
    const std::string installedAt = gConfig.installTo;
    // The shared sky folder is looked up below the install folder, so that is pointed at the
    // test's content for the duration of the check and restored right after the dispatch.
    gConfig.installTo = ContentDir() + "/";
    std::string shared = Weather::GetSharedFolder(Weather::GetSkySet());
    // The folder name can contain backslashes; with forward slashes the files land in real
    // subfolders on every platform.
    std::replace(shared.begin(), shared.end(), '\\', '/');
    std::vector<uint8_t> names;
    for (const char* name : {"DYTEX1.DDS", "SRTEX1.DDS", "SSTEX1.DDS"}) {
        testing_support::WriteWholeFile(std::filesystem::path(shared) / name, "sky");
        // The names follow one another, each with its closing zero, which is why one is added to
        // the length.
        names.insert(names.end(), name, name + std::strlen(name) + 1);
    }
    From(Record(kFamilyVehicleEvent, 5, NetMessage::kNoSlot, names), 1).Dispatch();
    gConfig.installTo = installedAt;
    EXPECT_EQ(Weather::skyNames[1], "SRTEX1.DDS");
    EXPECT_EQ(Weather::skyApplyCount, 1);

    From(Record(kFamilyVehicleEvent, 6, NetMessage::kNoSlot, {51}), 1).Dispatch();
    // The flash is one byte of 255: 51 / 255 = 0.2.
    EXPECT_FLOAT_EQ(Weather::flash, 0.2f);
}

TEST_F(DispatchTest, MalformedRecordsChangeNothingAndAreTraced)
{
    NetComm::SetMode(kNetClient);
    NetComm::SetNodeIds(4, 1);
    std::vector<uint8_t> twoNames;
    for (const char* name : {"DYTEX1.DDS", "SRTEX1.DDS"})
        twoNames.insert(twoNames.end(), name, name + std::strlen(name) + 1);
    std::vector<uint8_t> impact = Impact(2.5f);
    // One byte short of the 14 an impact needs.
    impact.pop_back();
    // All cases come from node 1, the host, so none is dropped for its sender. Two names are one
    // fewer than a sky set has, and three bytes are not a whole number of two-byte marshal
    // entries.
    const struct {
        const char* name;
        NetMessage record;
    } cases[] = {
        {"13-byte impact", From(Record(kFamilyVehicleEvent, 7, 1, impact), 1)},
        {"two sky names", From(Record(kFamilyVehicleEvent, 5, NetMessage::kNoSlot, twoNames), 1)},
        {"NaN damage reset", From(Record(kFamilyVehicleEvent, 8, 1, FloatBytes(std::nanf(""))), 1)},
        {"3-byte marshal list", From(Record(kFamilyRaceControl, kNoticeMarshalFlags, NetMessage::kNoSlot, {1, 2, 3}), 1)},
        {"NaN impact time", From(Record(kFamilyVehicleEvent, 7, 1, Impact(std::nanf(""))), 1)},
    };
    FlagMarshal marshals[2];
    marshals[0].Place(0.0f);
    marshals[1].Place(10.0f);
    // 0x42 is marshal 1 with flag 2. The bad marshal list is of the clearing type, so the flag
    // still showing at the end proves that the length is checked before anything is cleared.
    Steward::OnMarshalFlagsMessage(std::vector<uint8_t>{0x42, 0}.data(), 1, false); // marshal 1 waves yellow
    size_t drops = 0;
    for (const auto& c : cases) {
        c.record.Dispatch();
        // Exactly one more drop per record: none slips through and none is reported twice.
        EXPECT_EQ(DropLines(), ++drops) << c.name;
    }
    EXPECT_EQ(Events(1), 0);
    EXPECT_EQ(Weather::skyApplyCount, 0);
    EXPECT_EQ(Weather::skyNames[0], "");
    EXPECT_EQ(marshals[1].GetShownFlag(), 2);
}

TEST_F(DispatchTest, TheNetworkLayersOwnNoticesAreNotTheDispatchers)
{
    NetComm::SetMode(kNetPlayerHost);
    // Node 7 has no right to speak for car 2, yet nothing is traced: these types belong to the
    // network layer and are passed over without being judged.
    for (int type : {0, 6, 44, 61, 100})
        From(Record(kFamilyRaceControl, type, 2), 7).Dispatch();
    EXPECT_EQ(DropLines(), 0u);
    NetMessage own = Record(kFamilyRaceControl, 3, 2);
    // The sender is this node, the authority, and the answer is still no, because the dispatcher
    // has no sender rule for such a type.
    EXPECT_FALSE(own.HasRightfulSender());
}

} // namespace

namespace {

TEST_F(CarNoticeTest, AClientTakesTheHostsRunTimingAtAOneByOneStart)
{
    NetComm::SetMode(kNetClient);
    NetComm::SetNodeIds(4, 1);
    HillClimbStart::SetEnabled(true);
    Slot& slot = gDynMan.GetSlot(1);
    // The car waits at the line and is marked as being in its last section, so each effect of the
    // start shows: it is released, its lap starts at 61.5 and its section goes back to 0.
    slot.GetComputerDriver().SetStopFlag(true);
    slot.GetRaceStatus().lapSection = 2;
    Notice(kNoticeLineCrossing, 1, 1, Crossing(61.5f, RaceStatus::kStartLine, 2)).Dispatch();
    EXPECT_FALSE(slot.GetComputerDriver().IsStopped());
    EXPECT_EQ(Status(1).lapStartTime, 61.5f);
    EXPECT_EQ(Status(1).lapSection, 0);
    EXPECT_EQ(Status(1).lapValidity, 2);
}

TEST_F(CarNoticeTest, ASafetyCarLapNoticeTakesACautionCrossingFromEveryCar)
{
    NetComm::SetMode(kNetClient);
    NetComm::SetNodeIds(4, 1);
    // Two crossings each, so that taking one away differs from clearing them.
    for (int i = 0; i < 4; ++i)
        gDynMan.GetSlot(i).GetRaceStatus().cautionCrossings = 2;
    // The notice names no car, and so applies to all of them: each count goes from 2 to 1, while
    // the safety car's own laps go up to 1.
    Notice(kNoticeSafetyCarLap, NetMessage::kNoSlot, 1).Dispatch();
    EXPECT_TRUE(SafetyCar::GetInFlag());
    EXPECT_EQ(SafetyCar::GetLaps(), 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Status(i).cautionCrossings, 1) << i;
    Notice(kNoticeSafetyCarOut, NetMessage::kNoSlot, 1).Dispatch();
    EXPECT_TRUE(SafetyCar::IsOut());
}

} // namespace
