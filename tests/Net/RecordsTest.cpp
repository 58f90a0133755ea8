/*
 * Checks the plain records of the session layer: starting values, the session identity, the wire
 * form of a session description and the list of nodes. The description tests build their input
 * with SampleDescription and compare results with ExpectSameDescription, so a field added to the
 * record belongs in both helpers as well as in the reset test. Byte offsets and sizes are written
 * out as numbers, which pins the layout: moving a field breaks these tests even when writing and
 * reading still agree with each other.
 */
#include "Net/VirIvevuv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Net/WireProtocol.h"

using namespace VirIvevuv;

TEST(ConnectionSettings, StartsWithTheDefaultsAndZerosElsewhere)
{
    // A const object without an initializer compiles only if the type supplies its own defaults,
    // so this line also guards against members left unset.
    const ConnectionSettings settings;
    EXPECT_EQ(settings.version, 1);
    EXPECT_EQ(settings.response, nullptr);
    EXPECT_EQ(settings.firstPort, 48942);
    EXPECT_EQ(settings.lastPort, 48958);
    EXPECT_EQ(settings.bundleLimit, 472);
    EXPECT_EQ(settings.moduleHandle, nullptr);
    for (const char c : settings.applicationId)
        EXPECT_EQ(c, 0);
}

TEST(SessionIdentity, IsMadeOfTwoTextsAndATagAndComparedOverItsFirstSixteenBytes)
{
    uint8_t identity[kSessionIdentityBytes];
    // The fill makes the loop below meaningful: a byte that ClearSessionIdentity skipped would
    // still read 0xAA instead of happening to be zero.
    std::memset(identity, 0xAA, sizeof(identity));
    ClearSessionIdentity(identity);
    for (const uint8_t byte : identity)
        EXPECT_EQ(byte, 0);

    // The first and third arguments are joined by a space at the front, and the second goes to
    // offset 16. Its five letters are cut to four, so bytes 16 to 19 hold "ABCD" and byte 20 stays
    // zero.
    MakeSessionIdentity(identity, "VNX", "ABCDE", "1.0");
    EXPECT_STREQ(reinterpret_cast<const char*>(identity), "VNX 1.0");
    EXPECT_EQ(std::memcmp(identity + 16, "ABCD", 4), 0);
    EXPECT_EQ(identity[20], 0);

    uint8_t other[kSessionIdentityBytes];
    CopySessionIdentity(other, identity);
    EXPECT_EQ(std::memcmp(other, identity, kSessionIdentityBytes), 0);
    // Bytes 16 and 47 lie beyond the compared range, so changing them keeps the two the same
    // application. Byte 15 is the last one compared; it is zero in the short text, so a 1 there
    // makes the difference.
    other[16] = 'Z';
    other[47] = 1;
    EXPECT_TRUE(SameApplication(identity, other));
    other[15] = 1;
    EXPECT_FALSE(SameApplication(identity, other));

    // A text longer than the compared bytes is cut there and leaves the tag alone.
    MakeSessionIdentity(identity, "ABCDEFGHIJ", "TAG", "KLMNOPQRST");
    // Ten letters, the space and five more letters fill the sixteen bytes exactly. No terminator
    // is left between text and tag, hence memcmp instead of a string comparison.
    EXPECT_EQ(std::memcmp(identity, "ABCDEFGHIJ KLMNO", 16), 0);
    EXPECT_EQ(std::memcmp(identity + 16, "TAG", 3), 0);
}

TEST(SessionDescription, ResetsToAnOpenEmptyDescription)
{
    WSSessDesc description;
    // Each field first gets a value other than its reset value, so one that Reset forgets is
    // noticed. The open flag is the exception to zeroing: it goes from 0 back to 1.
    description.latency = 3.0f;
    std::strcpy(description.name, "race");
    description.openFlag = 0;
    description.reservedFlag = 1;
    description.hostFlag = 1;
    description.maxPlayers = 20;
    description.port = 5;
    description.address = 7;
    ASSERT_TRUE(description.SetData("abc", 3));
    description.Reset();
    EXPECT_EQ(description.latency, 0.0f);
    EXPECT_STREQ(description.name, "");
    EXPECT_EQ(description.openFlag, 1);
    EXPECT_EQ(description.reservedFlag, 0);
    EXPECT_EQ(description.hostFlag, 0);
    EXPECT_EQ(description.maxPlayers, 0);
    EXPECT_EQ(description.dataLength, 0);
    EXPECT_EQ(description.GetPort(), 0);
    EXPECT_EQ(description.address, 0u);
}

namespace {

// Builds a filled description whose data follows i * 3 + 1 modulo 256 (1, 4, 7, ...). The pattern
// repeats only after 256 bytes, so shifted data does not compare equal. Keep dataLength between 0
// and 1024, since the result of SetData is not looked at here.
WSSessDesc SampleDescription(int dataLength)
{
    WSSessDesc description;
    description.Reset();
    description.latency = 0.25f;
    std::strcpy(description.name, "Sunday league");
    description.hostFlag = 1;
    description.maxPlayers = 24;
    std::vector<uint8_t> data(static_cast<size_t>(dataLength));
    for (int i = 0; i < dataLength; ++i)
        data[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 3 + 1);
    description.SetData(data.data(), dataLength);
    description.port = 48942;
    description.address = 0x0A000002;
    return description;
}

void ExpectSameDescription(const WSSessDesc& a, const WSSessDesc& b)
{
    EXPECT_EQ(a.latency, b.latency);
    EXPECT_STREQ(a.name, b.name);
    EXPECT_EQ(a.openFlag, b.openFlag);
    EXPECT_EQ(a.reservedFlag, b.reservedFlag);
    EXPECT_EQ(a.hostFlag, b.hostFlag);
    EXPECT_EQ(a.maxPlayers, b.maxPlayers);
    // An assertion, because the memcmp below needs equal lengths. It leaves only this helper; the
    // calling test goes on. Bytes past dataLength are not compared.
    ASSERT_EQ(a.dataLength, b.dataLength);
    EXPECT_EQ(std::memcmp(a.data, b.data, static_cast<size_t>(a.dataLength)), 0);
    EXPECT_EQ(a.GetPort(), b.GetPort());
    EXPECT_EQ(a.address, b.address);
}

} // namespace

TEST(SessionDescription, SerializesFieldByFieldAndReadsBack)
{
    const WSSessDesc sent = SampleDescription(460);
    // 50 fixed bytes plus 460 of data. Latency and name take 36 bytes, four single-byte fields
    // follow, the length stands at 40 and the data at 44. That puts the port at 44 + 460 = 504 and
    // the address at 506.
    ASSERT_EQ(sent.SerializedSize(), 510);
    std::vector<uint8_t> bytes(600, 0xEE);
    int written = 0;
    // One byte less than needed must be refused; a larger buffer is fine and only 510 bytes of it
    // are reported as written.
    EXPECT_FALSE(sent.Serialize(bytes.data(), 509, &written));
    ASSERT_TRUE(sent.Serialize(bytes.data(), 600, &written));
    ASSERT_EQ(written, 510);
    EXPECT_EQ(bytes[0x24], 1);  // open flag after latency and name
    EXPECT_EQ(bytes[0x27], 24); // maximum players
    EXPECT_EQ(bytes[40], 0xCC); // data length 460, little-endian
    EXPECT_EQ(bytes[41], 0x01);
    // Port and address in network order after the data.
    EXPECT_EQ(bytes[504], 48942 >> 8);
    EXPECT_EQ(bytes[505], 48942 & 0xFF);
    EXPECT_EQ(bytes[506], 10);
    EXPECT_EQ(bytes[509], 2);

    WSSessDesc received;
    int consumed = 0;
    ASSERT_TRUE(received.Deserialize(bytes.data(), written, &consumed));
    EXPECT_EQ(consumed, 510);
    ExpectSameDescription(received, sent);
    EXPECT_EQ(received.GetPort(), 48942);
}

TEST(SessionDescription, RefusesRecordsThatDoNotFitTheBytesGiven)
{
    const WSSessDesc sent = SampleDescription(100);
    std::vector<uint8_t> bytes(200);
    int written = 0;
    ASSERT_TRUE(sent.Serialize(bytes.data(), 200, &written));

    // Replaces just the length field at offset 40, so the rest of the record stays valid and the
    // length alone can cause the refusal.
    auto withDataLength = [&](int32_t length) {
        std::vector<uint8_t> copy = bytes;
        std::memcpy(copy.data() + 40, &length, 4);
        return copy;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int available;
    };
    // The valid record is 150 bytes long. The 1025 case offers 2000 bytes, more than the 1075 it
    // would need, so that the upper limit refuses it and not a shortage of bytes.
    const Case cases[] = {
        {"fewer than 50 bytes", bytes, 49},
        {"the data runs past the end", bytes, written - 1},
        {"negative data length", withDataLength(-1), written},
        {"data length above 1024", withDataLength(1025), 2000},
    };
    // The target starts with contents unlike the sent record, so a refused read that had already
    // stored some fields would show in the comparison.
    const WSSessDesc before = SampleDescription(7);
    for (const Case& c : cases) {
        WSSessDesc received = before;
        std::vector<uint8_t> input = c.bytes;
        // Grows the buffer to the size claimed, so that Deserialize is never told of bytes that
        // the vector does not have.
        input.resize(std::max<size_t>(input.size(), static_cast<size_t>(c.available)));
        EXPECT_FALSE(received.Deserialize(input.data(), c.available, nullptr)) << c.what;
        ExpectSameDescription(received, before);
    }
}

TEST(SessionDescription, RefusesMoreDataThanItHolds)
{
    WSSessDesc description = SampleDescription(10);
    std::vector<uint8_t> big(1025, 1);
    EXPECT_FALSE(description.SetData(big.data(), 1025));
    // A refused SetData keeps the earlier data length; 1025 is one byte too many and 1024 just
    // fits.
    EXPECT_EQ(description.dataLength, 10);
    EXPECT_TRUE(description.SetData(big.data(), 1024));

    uint8_t out[1024];
    int length = 0;
    description.GetData(out, &length);
    EXPECT_EQ(length, 1024);
    // Too small a buffer is not written, but the length is reported.
    uint8_t small[4] = {9, 9, 9, 9};
    description.GetData(small, &length, 4);
    EXPECT_EQ(length, 1024);
    EXPECT_EQ(small[0], 9);
}

TEST(Node, ABlankEntryBelongsToNobody)
{
    const WSNode node;
    EXPECT_EQ(node.nodeId, -1);
    EXPECT_EQ(node.index, 255);
    EXPECT_EQ(node.kind, 0);
    EXPECT_EQ(node.isLocal, 1);
    EXPECT_EQ(node.isRemote, 0);
    EXPECT_EQ(node.changeCount, 0);
    EXPECT_EQ(node.stream, nullptr);
}

TEST(SendList, ListsEachNodeOnceAndCanMeanEveryNode)
{
    WSSendList list;
    EXPECT_EQ(list.Add(5), 0);
    // Add returns 0 for a new node and 1 for one already listed, which leaves the count alone.
    EXPECT_EQ(list.Add(5), 1);
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.Add(7), 0);
    EXPECT_EQ(list.GetAt(0), 5);
    EXPECT_EQ(list.GetAt(1), 7);
    EXPECT_EQ(list.GetAt(-1), -1);
    EXPECT_EQ(list.GetAt(list.GetCount()), -1);

    EXPECT_FALSE(list.Contains(9));
    // While the flag is set, Contains agrees to a node that was never added.
    list.SetAllNodes(true);
    EXPECT_TRUE(list.Contains(9));

    EXPECT_EQ(list.Remove(5), 1);
    // The result is 1 here too, although 42 was not listed, so it does not tell whether a node was
    // removed.
    EXPECT_EQ(list.Remove(42), 1);
    EXPECT_EQ(list.GetCount(), 1);

    // Adding an address ends the all-nodes state but keeps the listed nodes: 7 is still there and
    // is copied below along with the address.
    list.AddAddress(WSSendList::SocketAddressBytes{2, 0, 1, 0x6B, 10, 0, 0, 2});
    EXPECT_FALSE(list.IsAllNodes());
    EXPECT_FALSE(list.Contains(9));
    EXPECT_EQ(list.GetAddressCount(), 1);

    WSSendList copy;
    EXPECT_FALSE(copy.CopyFrom(nullptr));
    ASSERT_TRUE(copy.CopyFrom(&list));
    EXPECT_EQ(copy.GetCount(), 1);
    EXPECT_EQ(copy.GetAt(0), 7);
    EXPECT_EQ(copy.GetAddressCount(), 1);

    copy.Clear();
    EXPECT_EQ(copy.GetCount(), 0);
    EXPECT_EQ(copy.GetAddressCount(), 0);
    EXPECT_FALSE(copy.IsAllNodes());
}
