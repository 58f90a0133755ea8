/*
 * Pins down the two fixed-layout byte records that machines exchange, the session settings and the
 * player info, and the table that files player records by node. The record tests write through one
 * route, a setter or the raw bytes, and read through the other, so offsets, byte order, text
 * bounds and reset values are checked from both sides. The table tests hand records to
 * NetCommImpl::AddReportedNode and then inspect the table or ask NetComm about a slot. That table
 * is shared and outlives a test, so the table tests begin with ResetTables.
 */
#include "Net/NetCommImpl.h"
#include "Net/netcomm.h"
#include "Net/NetPlayerInfo.h"
#include "Net/NetSessionSettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace tarn;

namespace {

using S = NetSessionSettings;
using P = NetPlayerInfo;

// The bytes the settings' reset leaves as they were.
constexpr int kKeptByReset[] = {S::kCollisionByte, S::kLanRaceMinutes, S::kRaceDistanceInLaps,
                                S::kLanConnectionType, S::kLanSessionNumber, S::kArcadeVariant};

// Used both for a new record and for one reset over garbage, so it covers only bytes that Reset
// writes. What the kept bytes hold depends on their earlier content, and that is left to the
// callers.
void ExpectResetSettings(const NetSessionSettings& settings)
{
    EXPECT_EQ(settings.F32(S::kRaceLength), 0.0f);
    EXPECT_EQ(settings.GetGameName(), "");
    EXPECT_EQ(settings.GetTrack(), "");
    EXPECT_EQ(settings.GetGameDatabase(), "");
    // A reset is more than zeroing: the player limit becomes 16, damage 100, and the fuel and tire
    // multipliers, the failure rate and AI control become 1.
    const struct {
        int offset;
        int value;
    } bytes[] = {{S::kAiNodes, 0},        {S::kOpponents, 0},         {S::kHumanNodes, 0},
                 {S::kMaxPlayers, 16},    {S::kFuelMultiplier, 1},    {S::kTireWearMultiplier, 1},
                 {S::kDamageMultiplier, 100}, {S::kFailureRate, 1},  {S::kDataRate, 0},
                 {S::kWeather, 0},        {S::kFlagRules, 0},         {S::kForceCockpitView, 0},
                 {S::kAllowAiControl, 1}, {S::kTimescaleDedicated, 0}, {S::kForcedPitStop, 0},
                 {S::kSuperPole, 0},      {S::kReserved152, 1},       {S::kFlags, 0},
                 {S::kReserved456, 0},    {S::kReserved456 + 1, 0},   {S::kArcadeFlag, 0}};
    for (const auto& row : bytes)
        EXPECT_EQ(settings.U8(row.offset), row.value) << "byte " << row.offset;
    for (const int offset : {S::kLanPing, S::kLanPort, S::kAllowedAids, S::kPhysicsFlags, S::kReconPitOpen,
                             S::kReconPitClosed})
        EXPECT_EQ(settings.I16(offset), 0) << "int16 at " << offset;
    EXPECT_EQ(settings.U16(S::kCollisionThresholdMs), 200);
    EXPECT_EQ(settings.I32(S::kReserved148), 0);
    for (int i = 0; i < S::kRunSessionCount; ++i)
        EXPECT_EQ(settings.U8(S::kRunSessions + i), 1) << "run session " << i;
}

} // namespace

TEST(NetSessionSettings, AFreshRecordHoldsTheResetValuesAndZerosEverywhereElse)
{
    const NetSessionSettings settings;
    ExpectResetSettings(settings);
    // Nothing undefined goes on the wire: the bytes no reset writes are 0.
    for (const int offset : kKeptByReset)
        EXPECT_EQ(settings.U8(offset), 0) << "byte " << offset;
    // Gaps between the fields, given by number because no constant names them. The race length
    // fills 92 to 95, for example, so 90, 91 and 96 to 99 lie on either side of it.
    for (const int offset : {90, 91, 96, 97, 98, 99, 117, 139, 153, 155, 160, 437, 443})
        EXPECT_EQ(settings.U8(offset), 0) << "spare byte " << offset;
    EXPECT_EQ(settings.U8(S::kAllowedCars), 0);
}

TEST(NetSessionSettings, TheResetLeavesTheLanRowBytesAsTheyWere)
{
    NetSessionSettings settings;
    // 0xA5 is 165, which is none of the reset values, so a byte that Reset skips can be told from
    // one it writes.
    std::memset(settings.Bytes(), 0xA5, S::kSize);
    settings.Reset();
    ExpectResetSettings(settings);
    EXPECT_EQ(settings.U8(S::kCollisionByte), 0xA5);
    EXPECT_EQ(settings.U8(S::kArcadeVariant), 0xA5);
    // kKeptByReset names only the first byte of each field; here the full width is compared. The
    // casts are needed because the pattern has its top bit set and reads back as a negative
    // number.
    EXPECT_EQ(settings.I32(S::kLanRaceMinutes), static_cast<int32_t>(0xA5A5A5A5));
    EXPECT_EQ(settings.I32(S::kRaceDistanceInLaps), static_cast<int32_t>(0xA5A5A5A5));
    EXPECT_EQ(settings.I32(S::kLanSessionNumber), static_cast<int32_t>(0xA5A5A5A5));
    EXPECT_EQ(settings.I16(S::kLanConnectionType), static_cast<int16_t>(0xA5A5));
}

TEST(NetSessionSettings, FieldsAreLittleEndianAtTheirOffsetsAndFlagsAreBitsOfByte421)
{
    NetSessionSettings settings;
    settings.SetU16(S::kCollisionThresholdMs, 0x1234);
    settings.SetI32(S::kClassFilterIndex, 0x01020304);
    settings.SetF32(S::kRaceLength, 1.0f);
    const uint8_t* bytes = settings.Bytes();
    // Every byte of the test values has its known place: 0x1234 puts 0x34 at 454 and 0x12 at 455,
    // and 1.0f is 0x3F800000, so 0x80 lands at 94 and 0x3F at 95.
    EXPECT_EQ(bytes[454], 0x34);
    EXPECT_EQ(bytes[455], 0x12);
    EXPECT_EQ(bytes[156], 0x04);
    EXPECT_EQ(bytes[159], 0x01);
    EXPECT_EQ(bytes[95], 0x3F);
    EXPECT_EQ(bytes[94], 0x80);

    settings.SetFlag(S::kFlagDedicated, true);
    settings.SetFlag(S::kFlagPassword, true);
    // SetFlag takes a bit number, not a mask. Bits 0 and 2 together give 0x05, and clearing the
    // dedicated bit below leaves 0x04.
    EXPECT_EQ(bytes[421], 0x05);
    EXPECT_TRUE(settings.HasFlag(S::kFlagDedicated));
    EXPECT_FALSE(settings.HasFlag(S::kFlagDamageDynamics));
    settings.SetFlag(S::kFlagDedicated, false);
    EXPECT_EQ(bytes[421], 0x04);
    // A bit outside the byte changes nothing and is never set.
    settings.SetFlag(9, true);
    EXPECT_EQ(bytes[421], 0x04);
    // A negative bit number has to answer false; C++ leaves a shift by a negative count undefined.
    EXPECT_FALSE(settings.HasFlag(-1));
}

TEST(NetSessionSettings, TextsNeverRunIntoTheNextFieldWrittenOrReceived)
{
    NetSessionSettings settings;
    // Written before the track, so that an overlong track running past its field would damage text
    // that is already there.
    settings.SetGameDatabase("base");
    settings.SetTrack(std::string(40, 'T'));
    EXPECT_EQ(settings.GetTrack(), std::string(31, 'T'));
    EXPECT_EQ(settings.GetGameDatabase(), "base");

    // A peer's record with no zero in any field: each text is read as its field's
    // length less one, and the bytes the other fields hold are as sent.
    std::vector<uint8_t> received(S::kSize, 'x');
    received[S::kMaxPlayers] = 12;
    NetSessionSettings read;
    read.ReadReceived(received.data(), static_cast<int>(received.size()));
    EXPECT_EQ(read.GetGameName(), std::string(25, 'x'));
    EXPECT_EQ(read.GetTrack(), std::string(31, 'x'));
    EXPECT_EQ(read.GetGameDatabase(), std::string(31, 'x'));
    EXPECT_EQ(read.U8(S::kMaxPlayers), 12);

    // A short block fills what it has; the rest is 0, and a longer one is cut.
    read.ReadReceived(received.data(), 30);
    EXPECT_EQ(read.GetGameName(), std::string(25, 'x'));
    // The name field takes 26 bytes and the track follows it, so a 30-byte block reaches 30 - 26 =
    // 4 characters into the track.
    EXPECT_EQ(read.GetTrack(), "xxxx");
    // The previous read left 12 here; 0 shows that a short block does not leave old values behind
    // it.
    EXPECT_EQ(read.U8(S::kMaxPlayers), 0);
    received.resize(600, 'y');
    read.ReadReceived(received.data(), static_cast<int>(received.size()));
    // The bytes added to the block are 'y', so an 'x' here means the record was filled from the
    // front of the block.
    EXPECT_EQ(read.U8(S::kArcadeVariant), 'x');
    // A null block counts as empty even when a length comes with it, and it wipes the name from
    // the read before.
    read.ReadReceived(nullptr, 100);
    EXPECT_EQ(read.GetGameName(), "");
}

TEST(NetPlayerInfo, TheResetEmptiesTheRecordButKeepsTheSwapState)
{
    NetPlayerInfo info;
    EXPECT_EQ(info.GetSwapState(), 0);
    std::memset(info.Bytes(), 0x5A, P::kSize);
    info.Reset();
    EXPECT_EQ(info.GetKind(), P::kKindNoCar);
    // Four bytes of 0x5A read as one integer. The constructor sets this field to 0, but Reset must
    // not touch it.
    EXPECT_EQ(info.GetSwapState(), 0x5A5A5A5A);
    for (const std::string& text : {info.GetDriverName(), info.GetNationality(), info.GetVehicle(), info.GetSkin(),
                                    info.GetVehiclePath(), info.GetOnlineName()})
        EXPECT_EQ(text, "");
    // The getters stop at the first zero, so they would not show old text behind a terminator; the
    // raw sweep does.
    for (int offset = P::kDriverName; offset < P::kSlot; ++offset)
        ASSERT_EQ(info.Bytes()[offset], 0) << "text byte " << offset;
    // Unset is 255 rather than 0, because 0 is a valid index into the client slot table.
    EXPECT_EQ(info.GetSlot(), 255);
    EXPECT_EQ(info.GetConnectionType(), 0);
    EXPECT_EQ(info.GetViewedSlot(), 255);
    EXPECT_EQ(info.Bytes()[P::kReserved483], 255);
    for (int i = 0; i < P::kShortCount; ++i)
        EXPECT_EQ(info.GetShort(i), 0);
    EXPECT_EQ(info.GetFlags(), 0);
    EXPECT_EQ(info.GetPlatformUserId(), 0u);
    EXPECT_EQ(info.Bytes()[496], 0);
}

TEST(NetPlayerInfo, ALongVehiclePathIsCutAndTheOnlineNameStaysIntact)
{
    NetPlayerInfo info;
    info.SetOnlineName("Racer");
    info.SetVehiclePath(std::string(300, 'p'));
    EXPECT_EQ(info.GetVehiclePath(), std::string(255, 'p'));
    // The path field runs from 160 to 415: 255 characters and the terminator in its last byte. The
    // online name begins right after it, at 416.
    EXPECT_EQ(info.Bytes()[415], 0);
    EXPECT_EQ(info.GetOnlineName(), "Racer");

    // The other texts are bounded the same way.
    info.SetDriverName(std::string(100, 'd'));
    info.SetNationality(std::string(100, 'n'));
    EXPECT_EQ(info.GetDriverName(), std::string(63, 'd'));
    EXPECT_EQ(info.GetNationality(), std::string(23, 'n'));
    info.SetVehicle(std::string(50, 'v'));
    EXPECT_EQ(info.GetVehicle(), std::string(31, 'v'));
    // The skin field follows the vehicle field directly, so it would hold the surplus if the 50
    // characters were not cut to 31.
    EXPECT_EQ(info.GetSkin(), "");
}

TEST(NetPlayerInfo, FlagsAreByte492AndTheUserIdIsLittleEndianAt496)
{
    NetPlayerInfo info;
    // These flags are masks that are combined with OR, unlike the bit numbers that the settings
    // record takes.
    info.Bytes()[492] = P::kFlagReady | P::kFlagLoading;
    EXPECT_TRUE(info.HasFlag(P::kFlagReady));
    EXPECT_TRUE(info.HasFlag(P::kFlagLoading));
    EXPECT_FALSE(info.HasFlag(P::kFlagServerNode));
    info.SetPlatformUserId(0x11223344u);
    EXPECT_EQ(info.Bytes()[496], 0x44);
    EXPECT_EQ(info.Bytes()[499], 0x11);
}

TEST(NetPlayerInfo, AReceivedRecordHasEveryTextTerminatedWithinItsField)
{
    std::vector<uint8_t> received(P::kSize, 'z');
    NetPlayerInfo info;
    info.ReadReceived(received.data(), static_cast<int>(received.size()));
    EXPECT_EQ(info.GetDriverName(), std::string(63, 'z'));
    EXPECT_EQ(info.GetNationality(), std::string(23, 'z'));
    EXPECT_EQ(info.GetVehicle(), std::string(31, 'z'));
    EXPECT_EQ(info.GetSkin(), std::string(31, 'z'));
    EXPECT_EQ(info.GetVehiclePath(), std::string(255, 'z'));
    EXPECT_EQ(info.GetOnlineName(), std::string(63, 'z'));
    // The last byte of each of the six text fields. The terminator is put into the record itself,
    // so code that reads the raw bytes finds it too.
    for (const int end : {71, 95, 127, 159, 415, 479})
        EXPECT_EQ(info.Bytes()[end], 0) << "byte " << end;
    // Only the text ends are altered; the slot byte stays as sent.
    EXPECT_EQ(info.GetSlot(), 'z');

    // An empty block is an empty record.
    info.ReadReceived(received.data(), 0);
    EXPECT_EQ(info.GetSlot(), 255);
    EXPECT_EQ(info.GetDriverName(), "");
}

TEST(NetPlayerTable, OnlyReadyDriversWithARaceSlotEnterTheClientSlotTable)
{
    NetCommImpl::ResetTables();
    NetPlayerTable& table = NetCommImpl::Table();
    EXPECT_EQ(table.playerCount, 0);
    EXPECT_FLOAT_EQ(table.disconnectCountdown, 5.0f);

    // Nodes 12, 13 and 14 each miss one condition: a co-driver, a driver who is not ready, and
    // slot 104, which is no race slot. Node 15 shows that 103 is still accepted and that a further
    // flag does no harm.
    const struct {
        int32_t node;
        int32_t kind;
        uint8_t flags;
        uint8_t slot;
        bool entersTable;
    } nodes[] = {
        {11, P::kKindDriver, P::kFlagReady, 4, true},
        {12, P::kKindCoDriver, P::kFlagReady, 5, false},
        {13, P::kKindDriver, 0, 6, false},
        {14, P::kKindDriver, P::kFlagReady, 104, false},
        {15, P::kKindDriver, P::kFlagReady | P::kFlagLoading, 103, true},
    };
    for (const auto& row : nodes) {
        NetPlayerInfo info;
        info.SetKind(row.kind);
        info.SetFlags(row.flags);
        info.SetSlot(row.slot);
        ASSERT_TRUE(NetCommImpl::AddReportedNode({row.node, 1, 0}, info.Bytes(), P::kSize));
    }
    EXPECT_EQ(table.playerCount, 5);
    for (int i = 0; i < 5; ++i) {
        const auto& row = nodes[i];
        // Records are filed in order of arrival whether or not the node gets a client slot, so
        // node 13 is found at index 2.
        EXPECT_EQ(table.nodeToRecord.at(row.node), i);
        EXPECT_EQ(table.nodes[i].node, row.node);
        if (row.slot < NetPlayerTable::kSlots) {
            EXPECT_EQ(table.clientSlots[row.slot], row.entersTable ? row.node : -1) << "node " << row.node;
        }
    }

    // Clears less than ResetTables: the records, the node lookup and the client slots go, but the
    // node entries stay.
    NetCommImpl::ResetPlayerRecords();
    EXPECT_TRUE(table.nodeToRecord.empty());
    EXPECT_EQ(table.clientSlots[4], -1);
    EXPECT_EQ(table.records[0].GetKind(), P::kKindNoCar);
    EXPECT_EQ(table.nodes[0].node, 11); // the node entries are the transport's until the next fill

    // Two values are spoiled first, so that the checks below prove ResetTables rewrites them.
    table.smoothing[104].spring = 3.0f;
    table.smoothing[7].smoothedVelocity[2] = 12.0f;
    NetCommImpl::ResetTables();
    EXPECT_EQ(table.nodes[0].node, -1);
    EXPECT_EQ(table.playerCount, 0);
    // Every slot's smoothing, the safety car's included, is back to its spring without history.
    EXPECT_FLOAT_EQ(table.smoothing[104].spring, 10.0f);
    EXPECT_FLOAT_EQ(table.smoothing[104].damping, 6.325f);
    EXPECT_FLOAT_EQ(table.smoothing[7].smoothedVelocity[2], 0.0f);
}

TEST(NetPlayerTable, TheResultsNameTheReadyDriverOfASlotFromItsRecord)
{
    NetCommImpl::ResetTables();
    NetPlayerInfo info;
    info.SetKind(P::kKindDriver);
    info.SetFlags(P::kFlagReady);
    info.SetSlot(4);
    info.SetDriverName("Anna");
    info.SetPlatformUserId(0x89ABCDEFu);
    ASSERT_TRUE(NetCommImpl::AddReportedNode({21, 1, 0}, info.Bytes(), P::kSize));

    NetComm::SlotPlayerInfo player;
    ASSERT_TRUE(NetComm::GetSlotPlayerInfo(4, player));
    EXPECT_EQ(player.userName, "Anna");
    EXPECT_EQ(player.userId, 0x89ABCDEFu);
    // Slot 5 is a possible slot without a driver, -1 is no slot at all; both answer false, as slot
    // 4 does once the table is reset.
    EXPECT_FALSE(NetComm::GetSlotPlayerInfo(5, player));
    EXPECT_FALSE(NetComm::GetSlotPlayerInfo(-1, player));
    NetCommImpl::ResetTables();
    EXPECT_FALSE(NetComm::GetSlotPlayerInfo(4, player));
}

TEST(NetPlayerTable, AFullTableRefusesAFurtherNode)
{
    NetCommImpl::ResetTables();
    // A node reported without any record data still takes up one of the table's records.
    for (int i = 0; i < NetPlayerTable::kRecords; ++i)
        ASSERT_TRUE(NetCommImpl::AddReportedNode({i, 1, 0}, nullptr, 0));
    EXPECT_FALSE(NetCommImpl::AddReportedNode({999, 1, 0}, nullptr, 0));
    // A refused node must leave no lookup entry, which would otherwise point at a record it never
    // got.
    EXPECT_EQ(NetCommImpl::Table().nodeToRecord.count(999), 0u);
    NetCommImpl::ResetTables();
}
