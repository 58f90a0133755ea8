#include <cmath>
#include <string>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "App/Source/Replay/NetMessage.h"
#include "App/Source/World/slot.h"
#include "Framework/LittleEndian.h"
#include "support/AllocationCounter.h"
#include "support/ProgramState.h"

using namespace tarn;
using testing_support::ProgramTest;

namespace {

class NetMessageTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        for (int i = 0; i < 4; ++i) {
            Slot& slot = gDynMan.GetSlot(i);
            slot.GetVehicle().SetController(kControllerComputer, false);
            slot.GetRaceStatus().Reset();
            slot.GetRaceStatus().finishStatus = RaceStatus::kRunning;
            slot.GetRaceStatus().position = 50;
        }
        gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
    }

    // A notice as it stands after the network layer received it from a node.
    static NetMessage Notice(int type, int slot, int32_t sender, const std::vector<uint8_t>& payload = {})
    {
        NetMessage message;
        EXPECT_TRUE(message.Init(kFamilyRaceControl, type, static_cast<int>(payload.size()), slot, 0.0f,
                                 kClassGuaranteed));
        if (!payload.empty())
            std::memcpy(message.Payload(), payload.data(), payload.size());
        message.SetSender(sender);
        return message;
    }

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
    NetComm::SetNodeIds(6, 0);
    gGame.SetSessionType(kSessionRace2);
    NetMessage message;
    ASSERT_TRUE(message.Init(kFamilyRaceControl, kNoticeRetire, 1, 5, 12.5f, kClassGuaranteed));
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
    const struct {
        int family, type, length, slot, messageClass;
    } cases[] = {{8, 0, 0, 0, 0}, {4, 128, 0, 0, 0}, {4, 7, 837, 0, 0}, {4, 7, 0, 256, 0},
                 {4, 7, 0, 0, 4},  {-1, 0, 0, 0, 0}, {4, 7, -1, 0, 0}};
    for (const auto& c : cases) {
        NetMessage message;
        message.SetHeader(0x12345678u);
        EXPECT_FALSE(message.Init(c.family, c.type, c.length, c.slot, 0.0f, c.messageClass));
        EXPECT_EQ(message.GetHeader(), 0x12345678u);
    }
}

TEST_F(NetMessageTest, CopyTakesTheLengthItsHeaderGives)
{
    NetMessage source;
    ASSERT_TRUE(source.Init(kFamilyRaceControl, kNoticeUnretire, 0, 3, 1.0f, kClassGuaranteed));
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
    NetMessage untouched;
    untouched.Copy(source);
    EXPECT_EQ(untouched.GetHeader(), 0u);
    EXPECT_EQ(untouched.GetSender(), 0);
}

TEST_F(NetMessageTest, APoolLosesRecordsBeyond1023AndSaysSo)
{
    Trace::SetLevelFromCommandLine("trace=1", UserDir() + "/UserData/Log/");
    MessagePool pool;
    std::vector<NetMessage*> records;
    for (int i = 0; i < 1030; ++i)
        records.push_back(&pool.Acquire());
    for (int i = 1; i < 1023; ++i)
        ASSERT_NE(records[i], records[i - 1]);
    for (int i = 1023; i < 1030; ++i)
        EXPECT_EQ(records[i], records[1023]);
    EXPECT_EQ(pool.GetCount(), 1023);
    EXPECT_EQ(pool.GetLostCount(), 7);

    // Every kept record a running order that moves car 1 up one place.
    for (int i = 0; i < 1023; ++i)
        *records[i] = Order(0, {1});
    gDynMan.GetSlot(1).GetRaceStatus().position = 50;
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
    EXPECT_FALSE(pool.NextCopy(out));
    ASSERT_TRUE(pool.Acquire().Init(kFamilySoundEvent, 1, 0, 1, 0.0f, kClassLocalOnly));
    ASSERT_TRUE(pool.Acquire().Init(kFamilySoundEvent, 2, 0, 2, 0.0f, kClassLocalOnly));
    pool.Rewind();
    ASSERT_TRUE(pool.NextCopy(out));
    EXPECT_EQ(out.GetType(), 1);
    ASSERT_TRUE(pool.NextCopy(out));
    EXPECT_EQ(out.GetType(), 2);
    EXPECT_FALSE(pool.NextCopy(out));
    ASSERT_TRUE(pool.NextCopy(out)); // back at the head
    EXPECT_EQ(out.GetType(), 1);
}

TEST_F(NetMessageTest, RecordsAreBuiltCopiedAndDrainedWithoutAllocating)
{
    MessagePool& pool = OutgoingMessages();
    NetMessage out;
    const long before = testing_support::HeapAllocations();
    for (int i = 0; i < 100; ++i) {
        NetMessage& record = pool.Acquire();
        record.Init(kFamilySoundEvent, 3, 4, 255, 1.0f, kClassNormal);
        le::PutFloat(record.Payload(), 2.0f);
    }
    pool.Rewind();
    while (pool.NextCopy(out)) {
    }
    pool.Drain();
    EXPECT_EQ(testing_support::HeapAllocations(), before);
}

TEST_F(NetMessageTest, TheAuthorityAppliesOnlyItsOwnRaceWideNotices)
{
    NetComm::SetMode(kNetPlayerHost);
    NetComm::SetNodeIds(0, 0);
    NetComm::SetSlotNodeId(2, 2); // node 2 drives car 2
    Order(5, {3, 2, 1, 0}).Dispatch();
    EXPECT_EQ(Position(3), 50);
    Order(0, {3, 2, 1, 0}).Dispatch();
    EXPECT_EQ(Position(3), 1);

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
    NetComm::SetNodeIds(4, 1);
    Order(2, {3, 2}).Dispatch();
    EXPECT_EQ(Position(3), 50);
    Order(1, {3, 2}).Dispatch();
    EXPECT_EQ(Position(3), 1);
    EXPECT_EQ(Position(2), 2);
    Notice(kNoticeGridOrder, NetMessage::kNoSlot, 1, {2, 3}).Dispatch();
    EXPECT_EQ(gDynMan.GetSlot(3).GetRaceStatus().gridPosition, 2);
}

TEST_F(NetMessageTest, MalformedOrdersChangeNothing)
{
    std::vector<uint8_t> places(105, 0);
    Order(0, places).Dispatch();
    Order(0, {0, 104}).Dispatch();
    Notice(kNoticeRaceOrder, NetMessage::kNoSlot, 0, {1, 2, 3}).Dispatch(); // shorter than its times
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Position(i), 50) << i;
}

TEST_F(NetMessageTest, CarNoticesAreIgnoredDuringPlayback)
{
    ReplayManager::SetMode(ReplayManager::kModePlayback);
    Notice(kNoticeRetire, 1, 0, {2}).Dispatch();
    Notice(kNoticeDisqualify, 2, 0).Dispatch();
    EXPECT_EQ(Finish(1), RaceStatus::kRunning);
    EXPECT_EQ(Finish(2), RaceStatus::kRunning);
    ReplayManager::SetMode(ReplayManager::kModeOff);
    Notice(kNoticeRetire, 1, 0, {2}).Dispatch();
    EXPECT_EQ(Finish(1), RaceStatus::kRetired);
    Notice(kNoticeUnretire, 1, 0).Dispatch();
    EXPECT_EQ(Finish(1), RaceStatus::kRunning);
}

TEST_F(NetMessageTest, DispatchRefusesAPayloadLengthBeyondTheRecord)
{
    NetMessage message = Order(0, {1});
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
            status.RestartSession();
            status.lapSection = 0;
            status.lapValidity = 2;
        }
        gDynMan.GetSlot(2).GetVehicle().SetController(kControllerRemote, false);
        gDynMan.GetSlot(1).GetVehicle().SetController(kControllerRemote, false);
        NetComm::SetSlotNodeId(2, 2);
        NetComm::SetSlotNodeId(1, 5);
    }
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
    Notice(kNoticePenalty, 2, 3, {10}).Dispatch();
    EXPECT_EQ(Status(2).penaltyCount, 0);
    Notice(kNoticePenalty, 2, 2, {10}).Dispatch();
    ASSERT_EQ(Status(2).penaltyCount, 1);
    EXPECT_EQ(Status(2).penalties[0].seconds, 10);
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
    Notice(kNoticeLineCrossing, 1, 1, Crossing(30.0f, 1, 0)).Dispatch();
    EXPECT_EQ(Status(1).lapSection, 1);
}

TEST_F(CarNoticeTest, MalformedCarNoticesChangeNothingAndAreTraced)
{
    Trace::SetLevelFromCommandLine("trace=1", UserDir() + "/UserData/Log/");
    NetComm::SetMode(kNetPlayerHost);
    NetComm::SetNodeIds(0, 0);
    const float nan = std::nanf("");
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
    for (const auto& c : cases) {
        c.notice.Dispatch();
        EXPECT_EQ(Status(2).lapSection, 0) << c.name;
        EXPECT_EQ(Status(2).penaltyCount, 0) << c.name;
        EXPECT_NE(ReadTrace().find(c.why), std::string::npos) << c.name;
    }

    ReplayManager::SetMode(ReplayManager::kModePlayback);
    Notice(kNoticePenalty, 2, 2, {10}).Dispatch();
    EXPECT_EQ(Status(2).penaltyCount, 0);
}

} // namespace
