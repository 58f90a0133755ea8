// The ICMP echo: the request's layout and checksum, the checks of a reply, and a ping of
// the loopback address where the system allows ICMP datagram sockets.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Net/IcmpPing.h"
#include "Platform/Net/Socket.h"

using namespace plat::net;

namespace {

// An echo message of the type with the identifier, behind an IPv4 header of the given
// length (0: none).
std::vector<uint8_t> Reply(uint8_t type, uint16_t identifier, int headerBytes)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(headerBytes), 0);
    if (headerBytes > 0)
        bytes[0] = static_cast<uint8_t>(0x40 | (headerBytes / 4));
    const uint8_t icmp[8] = {type, 0, 0, 0, 0, 0, 0, 0};
    bytes.insert(bytes.end(), icmp, icmp + 8);
    std::memcpy(&bytes[static_cast<size_t>(headerBytes) + 4], &identifier, 2);
    return bytes;
}

} // namespace

TEST(IcmpPing, TheRequestCarriesItsFillAndAChecksumOverItsWhole)
{
    const std::vector<uint8_t> request = IcmpPing::BuildEchoRequest(32);
    ASSERT_EQ(request.size(), 44u);
    EXPECT_EQ(request[0], 8);
    EXPECT_EQ(request[1], 0);
    uint16_t identifier;
    std::memcpy(&identifier, &request[4], 2);
    EXPECT_EQ(identifier, IcmpPing::GetIdentifier());
    for (size_t i = 12; i < request.size(); ++i)
        ASSERT_EQ(request[i], 0x45);
    // Summed with its checksum in place, an RFC 1071 message checks to zero; by hand:
    uint32_t sum = 0;
    for (size_t i = 0; i < request.size(); i += 2)
        sum += static_cast<uint32_t>(request[i] | (request[i + 1] << 8));
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    EXPECT_EQ(sum, 0xFFFFu);

    // An odd length adds its last byte as a word of its own.
    const uint8_t odd[3] = {0x01, 0x02, 0x03};
    EXPECT_EQ(IcmpPing::Checksum(odd, 3), static_cast<uint16_t>(~(0x0201 + 0x0003) & 0xFFFF));
}

TEST(IcmpPing, AFillBelowEightFailsBeforeAnythingIsSent)
{
    PingResult result;
    SetLastError(0);
    EXPECT_EQ(IcmpPing::Ping("127.0.0.1", &result, 0, 100, 7), 0);
    EXPECT_EQ(GetLastError(), kErrNoBufferSpace);
}

TEST(IcmpPing, RepliesAreOursOnlyWithTheirTypeAndOnARawSocketTheirIdentifier)
{
    const uint16_t own = IcmpPing::GetIdentifier();
    const uint16_t other = static_cast<uint16_t>(own + 1);
    std::vector<uint8_t> cut = Reply(0, own, 20);
    cut.resize(27);
    struct Case {
        std::vector<uint8_t> bytes;
        IcmpSocketKind kind;
        bool accepted;
    };
    const Case cases[] = {
        {Reply(0, own, 20), IcmpSocketKind::Raw, true},
        {Reply(0, own, 24), IcmpSocketKind::Raw, true},
        {Reply(0, other, 20), IcmpSocketKind::Raw, false},
        {Reply(8, own, 20), IcmpSocketKind::Raw, false},
        {Reply(0, other, 0), IcmpSocketKind::Datagram, true}, // the system matched it
        {Reply(3, own, 0), IcmpSocketKind::Datagram, false},
        {cut, IcmpSocketKind::Raw, false},
        {std::vector<uint8_t>(), IcmpSocketKind::Datagram, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SetLastError(0);
        const Case& c = cases[i];
        EXPECT_EQ(IcmpPing::CheckReply(c.bytes.data(), static_cast<int>(c.bytes.size()), c.kind), c.accepted) << i;
        EXPECT_EQ(GetLastError(), c.accepted ? 0 : kErrNotOurReply) << i;
    }
}

TEST(IcmpPing, TheLoopbackAnswersOrTheSocketsErrorIsReported)
{
    PingResult result;
    if (!IcmpPing::Ping("127.0.0.1", &result, 0, 3000, 32)) {
        const int error = GetLastError();
        EXPECT_TRUE(error == kErrAccess || error == kErrProtocolNotSupported || error == kErrSocketTypeNotSupported)
            << error;
        GTEST_SKIP() << "this system allows no ICMP socket to this process (error " << error << ")";
    }
    EXPECT_EQ(result.address, 0x7F000001u);
    EXPECT_LT(result.milliseconds, 3000u);

    IcmpPing::SetRepliesIgnoredForTest(true);
    SetLastError(0);
    EXPECT_EQ(IcmpPing::Ping("127.0.0.1", &result, 0, 50, 32), 0);
    EXPECT_EQ(GetLastError(), kErrTimedOut);
    IcmpPing::SetRepliesIgnoredForTest(false);
}
