/*
 * Pins down the byte layouts and refusal rules of the wire protocol by building packets, node
 * records, address records, control texts and bundles, then comparing them with literal bytes and
 * reading them back. The tests go from the bottom up: bit fields make the 4-byte packet header,
 * the header goes into frames and bundle entries, and a byte ring holds stream data. Writers
 * report the number of bytes used, or -1 when something doesn't fit, while readers return false.
 * Several tests preload an output with a marker value to prove that a refused read leaves it
 * alone. The tests share no state, so they can run in any order.
 */
#include "Net/WireProtocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Net/WinsockConnection.h"

using namespace VirIvevuv;

namespace {

// Gives the header's 4 wire bytes as a vector, so that a mismatch in EXPECT_EQ prints both byte
// lists.
std::vector<uint8_t> Bytes(const PacketHeader& header)
{
    std::vector<uint8_t> bytes(4);
    header.Write(bytes.data());
    return bytes;
}

std::vector<uint8_t> TextBytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

} // namespace

// Fields are packed without gaps and addressed by the index AddField returns. Widths 3 and 7 make
// 10 bits, which round up to 2 bytes. Within a field the highest value bit takes the lowest
// position: 0b110 puts 1, 1, 0 at positions 0, 1, 2, so the low three bits of byte 0 read 0b011.
TEST(BitFieldSet, StoresEachFieldMostSignificantBitFirst)
{
    BitFieldSet set;
    const int a = set.AddField(3);
    const int b = set.AddField(7);
    EXPECT_EQ(set.GetByteCount(), 2);
    set.SetField(a, 0b110);
    set.SetField(b, 0x7F);
    EXPECT_EQ(set.GetField(a), 0b110u);
    EXPECT_EQ(set.GetField(b), 0x7Fu);
    // Bit 2 of field a's value lands at position 0.
    EXPECT_EQ(set.GetBytes()[0] & 0x07, 0b011);
    // Field b shares byte 0 with field a, so clearing b must touch only b's own bits.
    set.SetField(b, 0);
    EXPECT_EQ(set.GetField(a), 0b110u);
    // Only indexes 0 and 1 exist at this point, and an unknown index reads as 0.
    EXPECT_EQ(set.GetField(7), 0u);
    // A width must lie between 1 and 32. A refused field takes no index, which is why the loop
    // below starts at index 2.
    EXPECT_EQ(set.AddField(0), -1);
    EXPECT_EQ(set.AddField(33), -1);

    // Growing past the first bytes keeps what the fields hold.
    for (int i = 0; i < 40; ++i)
        set.SetField(set.AddField(9), static_cast<uint32_t>(i * 11));
    EXPECT_EQ(set.GetField(a), 0b110u);
    // The last loop value is 39 * 11 = 429, which fits in 9 bits (at most 511), so it must come
    // back uncut.
    EXPECT_EQ(set.GetField(2 + 39), 39u * 11u);
}

// The expected bytes fix the header layout: application flag at bit position 0, type at 1 to 8,
// guaranteed flag at 9, channel at 10 and 11, tag at 12 to 27. Tag 500 has value bits 8 to 4 and
// bit 2 set, which land at positions 19 to 23 and 25, giving 0xF8 in byte 2 and 0x02 in byte 3.
TEST(PacketHeader, MatchesTheWireExamplesAndReadsBack)
{
    struct Case {
        PacketHeader header;
        std::vector<uint8_t> bytes;
        bool application;
        int type;
        bool guaranteed;
        int channel;
        int tag;
    };
    // The second case passes tag -1, which goes out as sixteen set bits and therefore reads back
    // as 65535, not as -1.
    const Case cases[] = {
        {PacketHeader::Application(true, 2, 500), {0x01, 0x06, 0xF8, 0x02}, true, 0, true, 2, 500},
        {PacketHeader::System(kSysJoinAccepted, true, 1, -1), {0x40, 0xFA, 0xFF, 0x0F}, false, 4, true, 1, 65535},
        {PacketHeader::System(kSysBundle, false, 1, 500), {0x60, 0x09, 0xF8, 0x02}, false, 13, false, 1, 500},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = Bytes(c.header);
        EXPECT_EQ(bytes, c.bytes);
        // The fields fill 28 of the 32 bits, so the upper half of the last byte has to stay zero.
        EXPECT_EQ(bytes[3] & 0xF0, 0);
        PacketHeader read;
        ASSERT_TRUE(read.Read(bytes.data(), 4));
        EXPECT_EQ(read.IsApplication(), c.application);
        EXPECT_EQ(read.GetType(), c.type);
        EXPECT_EQ(read.IsGuaranteed(), c.guaranteed);
        EXPECT_EQ(read.GetChannel(), c.channel);
        EXPECT_EQ(read.GetTag(), c.tag);
    }
    PacketHeader blank;
    // A default header is an application packet with type, channel and tag 0, so only bit position
    // 0 is set.
    EXPECT_EQ(Bytes(blank), (std::vector<uint8_t>{0x01, 0, 0, 0}));
    EXPECT_FALSE(blank.Read(nullptr, 4));
    const uint8_t three[3] = {0x40, 0xFA, 0xFF};
    EXPECT_FALSE(blank.Read(three, 3));
    // The three bytes begin with 0x40, which has the application flag clear. The flag still being
    // set shows that a short read changes nothing.
    EXPECT_TRUE(blank.IsApplication());
}

// A frame is a 2-byte header length, a 2-byte payload length, the header and the payload, with
// both lengths low byte first. Here that is 2 + 2 + 4 + 2 = 10 bytes.
TEST(Frame, CarriesTheJoinAcceptedPacket)
{
    const uint8_t nodeId[2] = {2, 0};
    uint8_t out[16];
    ASSERT_EQ(WriteFrame(PacketHeader::System(kSysJoinAccepted, true, 1, -1), nodeId, 2, out, sizeof(out)), 10);
    const std::vector<uint8_t> expected = {0x04, 0x00, 0x02, 0x00, 0x40, 0xFA, 0xFF, 0x0F, 0x02, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(out, out + 10), expected);
    // The same frame with one byte less room is refused as a whole instead of being cut.
    EXPECT_EQ(WriteFrame(PacketHeader(), nodeId, 2, out, 9), -1);

    Frame frame;
    ASSERT_TRUE(ReadDatagramFrame(out, 10, &frame));
    EXPECT_EQ(frame.length, 10);
    EXPECT_EQ(frame.header.GetType(), kSysJoinAccepted);
    ASSERT_EQ(frame.payloadLength, 2);
    EXPECT_EQ(frame.payload[0], 2);
}

// ReadDatagramFrame wants the frame to fill the datagram exactly, whereas ReadFrame takes the
// first frame of a longer run of bytes. The 4-byte payload makes a frame of 2 + 2 + 4 + 4 = 12
// bytes, so 11 and 13 bytes both fail as a datagram.
TEST(Frame, DatagramsMustHoldExactlyOneFrame)
{
    uint8_t frame[16];
    const uint8_t payload[4] = {1, 2, 3, 4};
    const int length = WriteFrame(PacketHeader::Application(false, 0, 1), payload, 4, frame, sizeof(frame));
    ASSERT_EQ(length, 12);
    Frame read;
    EXPECT_FALSE(ReadDatagramFrame(frame, length - 1, &read));
    uint8_t longer[17] = {};
    std::memcpy(longer, frame, 12);
    EXPECT_FALSE(ReadDatagramFrame(longer, 13, &read));
    EXPECT_FALSE(ReadDatagramFrame(frame, 0, &read));
    std::vector<uint8_t> huge(1541, 0);
    EXPECT_FALSE(ReadDatagramFrame(huge.data(), 1541, &read));

    // A stream holds frames back to back; one not yet whole is left for later.
    uint8_t stream[24];
    std::memcpy(stream, frame, 12);
    std::memcpy(stream + 12, frame, 12);
    ASSERT_TRUE(ReadFrame(stream, 24, &read));
    // The reported length covers this frame only, not the 24 bytes offered. A stream reader
    // advances by it to reach the next frame.
    EXPECT_EQ(read.length, 12);
    ASSERT_TRUE(ReadFrame(stream + 12, 12, &read));
    EXPECT_FALSE(ReadFrame(stream + 12, 11, &read));
    // Three bytes cannot even hold the two length fields.
    EXPECT_FALSE(ReadFrame(stream, 3, &read));

    // A header of another length is skipped and the packet keeps a blank header.
    const uint8_t odd[] = {0x02, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0x7A};
    // The announced header length is 2, so FF FF is stepped over and the payload starts at offset
    // 6. The total of 2 + 2 + 2 + 1 = 7 bytes still has to match the datagram.
    ASSERT_TRUE(ReadDatagramFrame(odd, sizeof(odd), &read));
    EXPECT_TRUE(read.header.IsApplication());
    EXPECT_EQ(read.header.GetTag(), 0);
    ASSERT_EQ(read.payloadLength, 1);
    EXPECT_EQ(read.payload[0], 0x7A);
}

// The local and remote flags in a record are written from the receiver's point of view: the node
// whose id equals the destination id goes out as local, the others as remote. The host is local in
// the sender's own table, yet it must arrive as 0, 1.
TEST(NodeRecord, TurnsTheFlagsForItsDestination)
{
    WSNode host;
    host.kind = kNodeHost;
    host.isLocal = 1;
    host.isRemote = 0;
    host.nodeId = 1;
    host.index = 0;
    host.data.assign(500, 0x5A);
    WSNode destination = host;
    destination.kind = kNodeJoined;
    destination.isLocal = 0;
    destination.isRemote = 1;
    destination.nodeId = 2;
    destination.index = 1;
    WSNode other = destination;
    other.nodeId = 3;
    other.index = 2;
    other.data.assign(3, 0x11);

    struct Expect {
        const WSNode* node;
        int isLocal;
        int isRemote;
    };
    const Expect table[] = {{&host, 0, 1}, {&destination, 1, 0}, {&other, 0, 1}};
    for (const Expect& e : table) {
        uint8_t bytes[kMaxNodeRecordBytes];
        const int length = WriteNodeRecord(*e.node, destination.nodeId, bytes, sizeof(bytes));
        // The record adds 8 bytes to the node's data: 500 bytes give 508, and 3 bytes give 11. The
        // first two bytes hold this total, low byte first, so 508 is sent as FC 01.
        ASSERT_EQ(length, static_cast<int>(e.node->data.size()) + 8);
        EXPECT_EQ(bytes[0] | (bytes[1] << 8), length);
        Node read;
        int consumed = 0;
        ASSERT_TRUE(ReadNodeRecord(bytes, length, &read, &consumed));
        EXPECT_EQ(consumed, length);
        EXPECT_EQ(read.data, e.node->data);
        EXPECT_EQ(read.kind, e.node->kind);
        EXPECT_EQ(read.isLocal, e.isLocal) << e.node->nodeId;
        EXPECT_EQ(read.isRemote, e.isRemote) << e.node->nodeId;
        EXPECT_EQ(read.nodeId, e.node->nodeId);
        EXPECT_EQ(read.index, e.node->index);
    }
}

// The length field has to be at least 8, at most 768 and no more than the bytes available. Every
// case starts from a valid 28-byte record and breaks one of these conditions.
TEST(NodeRecord, RefusesLengthsOutsideTheRecordAndTheBytesGiven)
{
    WSNode node;
    node.nodeId = 9;
    node.data.assign(20, 1);
    uint8_t bytes[1024] = {};
    const int length = WriteNodeRecord(node, 1, bytes, sizeof(bytes));
    ASSERT_EQ(length, 28);

    // Patches only the length field and copies the whole 1024-byte buffer, so memory exists behind
    // every announced length and the refusal comes from the check on the given count.
    auto withLength = [&](uint16_t value) {
        std::vector<uint8_t> copy(bytes, bytes + sizeof(bytes));
        copy[0] = static_cast<uint8_t>(value);
        copy[1] = static_cast<uint8_t>(value >> 8);
        return copy;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int available;
    };
    const Case cases[] = {
        {"fewer than 8 bytes", withLength(28), 7},
        {"length field below 8", withLength(7), 28},
        {"length field above 768", withLength(769), 1024},
        {"length field past the bytes given", withLength(28), 27},
    };
    for (const Case& c : cases) {
        Node read;
        // The marker shows that a refused record leaves the caller's node as it was.
        read.nodeId = 77;
        EXPECT_FALSE(ReadNodeRecord(c.bytes.data(), c.available, &read, nullptr)) << c.what;
        EXPECT_EQ(read.nodeId, 77) << c.what;
    }
    // 761 + 8 = 769 is one more than a record may have. The buffer has 1024 bytes, so it is the
    // record limit that refuses here and not the room.
    node.data.assign(761, 1);
    EXPECT_EQ(WriteNodeRecord(node, 1, bytes, sizeof(bytes)), -1);
}

// The record is always 16 bytes: family, port, address and eight zero bytes. The port goes low
// byte first, so 27393 = 0x6B01 becomes 01 6B, while the address goes high byte first. Reading
// accepts neither 15 nor 17 bytes.
TEST(AddressRecord, HasTheFamilyALittleEndianPortAndTheAddressInNetworkOrder)
{
    uint8_t bytes[16];
    WriteAddressRecord(plat::net::Endpoint{0xC0A80114, 27393}, bytes);
    const std::vector<uint8_t> expected = {0x02, 0x00, 0x01, 0x6B, 0xC0, 0xA8, 0x01, 0x14, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 16), expected);
    plat::net::Endpoint read;
    ASSERT_TRUE(ReadAddressRecord(bytes, 16, &read));
    EXPECT_EQ(read, (plat::net::Endpoint{0xC0A80114, 27393}));
    EXPECT_FALSE(ReadAddressRecord(bytes, 15, &read));
    EXPECT_FALSE(ReadAddressRecord(bytes, 17, &read));
}

// Compares the texts literally, because spaces and separators are part of the format: the deny
// reason follows its keyword directly, and the join text is joined to the program text by an
// underscore. The 16 nonce bytes become 32 lowercase hex digits.
TEST(ControlText, WritesTheHandshakeTexts)
{
    EXPECT_EQ(MakeJoinRequestText("VORANTE 0.1.0.0", "x"), "<<ZIZadaz>> TCPReqVORANTE 0.1.0.0_x");
    const uint8_t nonce[kJoinNonceBytes] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                            0x08, 0x09, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    EXPECT_EQ(MakeJoinInfoText(48943, plat::net::Endpoint{0x0A000002, 27393}, nonce),
              "<<ZIZadaz>> TCPInfo 48943 10.0.0.2:27393 00010203040506070809aabbccddeeff");
    EXPECT_EQ(MakeJoinDenyText(2, "full"), "<<ZIZadaz>> TCPDeny2 full");
    // For reason 3 the given text is dropped, while reasons 2 and 5 carry theirs after a space.
    EXPECT_EQ(MakeJoinDenyText(3, "ignored"), "<<ZIZadaz>> TCPDeny3");
    // A password refusal carries the wait of a locked-out address, and nothing else.
    EXPECT_EQ(MakeJoinDenyText(5, ""), "<<ZIZadaz>> TCPDeny5");
    EXPECT_EQ(MakeJoinDenyText(5, "try again in 4 s"), "<<ZIZadaz>> TCPDeny5 try again in 4 s");
    EXPECT_EQ(WinsockConnection::MakePingRequestText(), "<<ZIZadaz>> PingReq");
    EXPECT_EQ(WinsockConnection::MakePingReplyText(), "<<ZIZadaz>> PingReply");
}

TEST(ControlText, ReadsEveryKeywordBackFromItsText)
{
    ControlMessage message;
    // All parses fill the same message object, so each check below refers to the latest successful
    // text, and values of an earlier kind must not leak into it.
    const auto parse = [&](const std::string& text) {
        const std::vector<uint8_t> bytes = TextBytes(text);
        return ParseControlText(bytes.data(), static_cast<int>(bytes.size()), &message);
    };

    ASSERT_TRUE(parse(MakeJoinRequestText("VORANTE 0.1.0.0", "x")));
    EXPECT_EQ(message.kind, ControlKind::JoinRequest);
    EXPECT_EQ(message.request, "VORANTE 0.1.0.0_x");
    EXPECT_EQ(JoinTextOf(message.request), "x");
    EXPECT_EQ(JoinTextOf("VORANTE_"), "");

    uint8_t nonce[kJoinNonceBytes];
    for (int i = 0; i < kJoinNonceBytes; ++i)
        nonce[i] = static_cast<uint8_t>(0xF0 + i);
    ASSERT_TRUE(parse(MakeJoinInfoText(48943, plat::net::Endpoint{0x0A000002, 27393}, nonce)));
    EXPECT_EQ(message.kind, ControlKind::JoinInfo);
    EXPECT_EQ(message.tcpPort, 48943);
    EXPECT_EQ(message.seenAddress, (plat::net::Endpoint{0x0A000002, 27393}));
    ASSERT_TRUE(message.hasNonce);
    EXPECT_EQ(std::memcmp(message.nonce, nonce, sizeof(nonce)), 0);
    // Without the nonce, or with a cut one, the text still reads but carries none.
    ASSERT_TRUE(parse(MakeJoinInfoText(48943, plat::net::Endpoint{0x0A000002, 27393}, nullptr)));
    // The parse before this one did set a nonce, so this also shows that the flag is cleared for
    // each new text.
    EXPECT_FALSE(message.hasNonce);
    ASSERT_TRUE(parse("<<ZIZadaz>> TCPInfo 48943 10.0.0.2:27393 00010203"));
    EXPECT_FALSE(message.hasNonce);
    // A malformed address or port refuses the whole text, unlike a bad nonce, which is merely left
    // out.
    EXPECT_FALSE(parse("<<ZIZadaz>> TCPInfo 48943 10.0.0:27393"));
    EXPECT_FALSE(parse("<<ZIZadaz>> TCPInfo x 10.0.0.2:27393"));

    ASSERT_TRUE(parse("<<ZIZadaz>> TCPDeny7"));
    EXPECT_EQ(message.kind, ControlKind::JoinDeny);
    EXPECT_EQ(message.reason, 7);
    EXPECT_EQ(message.message, "");
    ASSERT_TRUE(parse("<<ZIZadaz>> TCPDeny2 some text"));
    EXPECT_EQ(message.reason, 2);
    EXPECT_EQ(message.message, "some text");
    ASSERT_TRUE(parse("<<ZIZadaz>> TCPDeny2 " + std::string(200, 'm')));
    // The deny text is cut to 79 characters instead of being refused.
    EXPECT_EQ(message.message.size(), 79u);
    // The keyword without a reason number is not a valid refusal.
    EXPECT_FALSE(parse("<<ZIZadaz>> TCPDeny"));

    ASSERT_TRUE(parse(WinsockConnection::MakePingRequestText()));
    EXPECT_EQ(message.kind, ControlKind::PingRequest);
    ASSERT_TRUE(parse(WinsockConnection::MakePingReplyText()));
    EXPECT_EQ(message.kind, ControlKind::PingReply);
    // A full prefix with an unfamiliar keyword still parses successfully. Callers have to look at
    // the kind and not just at the return value.
    ASSERT_TRUE(parse("<<ZIZadaz>> Hello"));
    EXPECT_EQ(message.kind, ControlKind::Unknown);
}

// The prefix is 12 characters including its final space, and at least one more character must
// follow.
TEST(ControlText, OnlyTextAfterAFullPrefixCountsAndOnlyItsFirst1023Characters)
{
    const std::vector<uint8_t> prefixOnly = TextBytes("<<ZIZadaz>> ");
    EXPECT_FALSE(IsControlDatagram(prefixOnly.data(), 12));
    ControlMessage message;
    EXPECT_FALSE(ParseControlText(prefixOnly.data(), 12, &message));
    Frame frame;
    // Read as a frame, the first two characters "<<" give a header length of 0x3C3C = 15420, far
    // beyond the 12 bytes present, so the text isn't taken for a packet either.
    EXPECT_FALSE(ReadDatagramFrame(prefixOnly.data(), 12, &frame));

    const std::vector<uint8_t> wrongPrefix = TextBytes("<<ZIZadaz>>_PingReq");
    EXPECT_FALSE(IsControlDatagram(wrongPrefix.data(), static_cast<int>(wrongPrefix.size())));

    // The request text stops where the looked-at part ends.
    const std::string request = "<<ZIZadaz>> TCPReq" + std::string(2000, 'a');
    const std::vector<uint8_t> bytes = TextBytes(request);
    ASSERT_TRUE(ParseControlText(bytes.data(), static_cast<int>(bytes.size()), &message));
    // The 1023 characters are counted after the prefix. The 6 of "TCPReq" come off, leaving 1017
    // of the 2000.
    EXPECT_EQ(message.request.size(), 1023u - 6u);
}

// Needs four decimal parts of at most 255 and a port from 1 to 65535, with nothing before, between
// or after them. Signs, blanks and empty parts are refused as well.
TEST(ParseAddressText, AcceptsOnlyADottedAddressWithAPort)
{
    plat::net::Endpoint address;
    ASSERT_TRUE(WinsockConnection::ParseAddressText("10.0.0.2:27393", &address));
    EXPECT_EQ(address, (plat::net::Endpoint{0x0A000002, 27393}));
    ASSERT_TRUE(WinsockConnection::ParseAddressText("255.255.255.255:65535", &address));
    EXPECT_EQ(address, (plat::net::Endpoint{0xFFFFFFFF, 65535}));

    const char* refused[] = {"10.0.0:1",      "10.0.0.2",      "host:1",      "300.0.0.1:5", "1.2.3.4:0",
                             "1.2.3.4:70000", "-1.2.3.4:5",    "1..3.4:5",    "1.2.3.4:",    "1.2.3.4.5:6",
                             "1.2.3.4:5x",    "1.2.3.4:12345678", "",         " 1.2.3.4:5",  "1.2.3.4:+5"};
    for (const char* text : refused) {
        // Set again for every text, so that each refusal proves on its own that the output stays
        // untouched.
        address = plat::net::Endpoint{1, 1};
        EXPECT_FALSE(WinsockConnection::ParseAddressText(text, &address)) << text;
        EXPECT_EQ(address, (plat::net::Endpoint{1, 1})) << text;
    }
    EXPECT_FALSE(WinsockConnection::ParseAddressText(nullptr, &address));
}

// AppendBundleEntry returns the size of the entry, and the caller adds it to its own offset. An
// entry costs 6 bytes on top of its payload: 10 bytes make 16, and 3 bytes make 9, so the first
// two end at 25.
TEST(Bundle, WalksItsEntriesAndStopsAtOneThatRunsPastTheEnd)
{
    uint8_t bundle[kMaxBundleBytes];
    const uint8_t ten[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    int used = 0;
    ASSERT_EQ(AppendBundleEntry(bundle, used, sizeof(bundle), PacketHeader::Application(false, 1, 500), ten, 10), 16);
    used += 16;
    ASSERT_EQ(AppendBundleEntry(bundle, used, sizeof(bundle), PacketHeader::Application(false, 2, 7), ten, 3), 9);
    used += 9;
    std::vector<uint8_t> big(256);
    EXPECT_EQ(AppendBundleEntry(bundle, used, sizeof(bundle), PacketHeader(), big.data(), 256), -1);
    // The third argument is the end of the whole buffer, not the room left. With 25 used and an
    // end of 33, only 8 bytes remain for an entry of 9.
    EXPECT_EQ(AppendBundleEntry(bundle, used, used + 8, PacketHeader(), ten, 3), -1);

    // A third entry whose payload length claims more than is left.
    const int cut = used;
    ASSERT_EQ(AppendBundleEntry(bundle, used, sizeof(bundle), PacketHeader(), ten, 10), 16);
    used += 16;

    // The entries end at 41 and the reader is given 40, so the third has 15 of its 16 bytes and
    // must not be returned with a shortened payload.
    BundleReader reader(bundle, used - 1);
    BundleEntry entry;
    ASSERT_TRUE(reader.Next(&entry));
    EXPECT_EQ(entry.header.GetTag(), 500);
    ASSERT_EQ(entry.payloadLength, 10);
    EXPECT_EQ(std::memcmp(entry.payload, ten, 10), 0);
    ASSERT_TRUE(reader.Next(&entry));
    EXPECT_EQ(entry.header.GetChannel(), 2);
    EXPECT_EQ(entry.payloadLength, 3);
    EXPECT_FALSE(reader.Next(&entry));
    // Asking again after the stop keeps failing, so the reader does not resume in the middle of
    // the broken entry.
    EXPECT_FALSE(reader.Next(&entry));

    // A header that runs past the end stops the walk as well.
    BundleReader headerCut(bundle, cut + 3);
    ASSERT_TRUE(headerCut.Next(&entry));
    ASSERT_TRUE(headerCut.Next(&entry));
    EXPECT_FALSE(headerCut.Next(&entry));
}

// Push and Pop are all or nothing: a block that does not fit, or a request for more than is held,
// returns false and leaves the fill unchanged. Peek copies without consuming.
TEST(ByteRing, KeepsItsBytesInOrderAcrossTheEnd)
{
    ByteRing ring(ByteRing::kStreamOutBytes);
    std::vector<uint8_t> block(131000, 3);
    ASSERT_TRUE(ring.Push(block.data(), 131000));
    std::vector<uint8_t> frame(200, 4);
    EXPECT_FALSE(ring.Push(frame.data(), 200));
    EXPECT_EQ(ring.GetFill(), 131000);

    ByteRing small(8);
    const uint8_t first[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(small.Push(first, 6));
    uint8_t out[8] = {};
    ASSERT_TRUE(small.Peek(out, 4));
    EXPECT_EQ(small.GetFill(), 6);
    ASSERT_TRUE(small.Pop(out, 4));
    EXPECT_EQ(small.GetFill(), 2);
    EXPECT_FALSE(small.Pop(out, 3));

    const uint8_t second[5] = {7, 8, 9, 10, 11};
    // 6 - 4 + 5 = 7 bytes are now held in a ring of 8, but 11 have been pushed in total, so the
    // content has to run across the end. Popping 7 must give 5 and 6 from the first block,
    // followed by the second.
    ASSERT_TRUE(small.Push(second, 5));
    ASSERT_TRUE(small.Pop(out, 7));
    EXPECT_EQ(std::vector<uint8_t>(out, out + 7), (std::vector<uint8_t>{5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(small.GetFill(), 0);
}

// Texts are matched by code, with one shared fallback for unknown codes. The loop compares each
// text with the fallback and with all earlier ones, so a missing entry or a text used for two
// codes shows up under its number.
TEST(WinsockErrorText, ExplainsEachKnownCodeInItsOwnWords)
{
    EXPECT_STREQ(WinsockErrorText(10024), "No more socket descriptors are available.");
    EXPECT_STREQ(WinsockErrorText(10022), "error code = WSAEINVAL");
    EXPECT_STREQ(WinsockErrorText(12345), "WSAGetLastError() returned an unknown value.");

    const int codes[] = {10004, 10009, 10013, 10014, 10022, 10024, 10035, 10036, 10037, 10038, 10039,
                         10040, 10041, 10043, 10044, 10045, 10047, 10048, 10049, 10050, 10051, 10052,
                         10053, 10054, 10055, 10057, 10058, 10060, 10061, 10065, 10093};
    ASSERT_EQ(std::size(codes), 31u);
    std::vector<std::string> seen;
    for (const int code : codes) {
        const std::string text = WinsockErrorText(code);
        EXPECT_NE(text, WinsockErrorText(12345)) << code;
        EXPECT_EQ(std::find(seen.begin(), seen.end(), text), seen.end()) << code;
        seen.push_back(text);
    }

    // Passing -1 makes the function look up the last socket error itself, so it has to be set
    // first.
    plat::net::SetLastError(10048);
    EXPECT_STREQ(WinsockErrorText(-1), WinsockErrorText(10048));
}
