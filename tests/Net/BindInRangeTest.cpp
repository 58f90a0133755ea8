#include "Net/WinsockConnection.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "support/LoopbackSockets.h"

using VirIvevuv::WinsockConnection;
namespace net = plat::net;
using testing_support::ScopedSocket;

namespace {

constexpr int kSpan = 16;

// A base port B with B .. B+15 free for datagrams a moment ago; 0 when none was found.
int FindFreeRange()
{
    std::mt19937 random(std::random_device{}());
    // Below the system's range for ports it hands out itself, which other tests of the
    // machine draw from at the same time.
    std::uniform_int_distribution<int> pick(10000 / 2, (32000 - kSpan) / 2);
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int base = pick(random) * 2;
        std::vector<std::unique_ptr<ScopedSocket>> probes;
        bool free = true;
        for (int port = base; port < base + kSpan && free; ++port) {
            probes.push_back(std::make_unique<ScopedSocket>(net::OpenSocket(net::SocketKind::Datagram)));
            free = net::Bind(probes.back()->Get(), net::Endpoint{0, static_cast<uint16_t>(port)});
        }
        if (free)
            return base;
    }
    return 0;
}

} // namespace

TEST(BindInRange, TakesTheFirstFreePortOfTheRange)
{
    const int base = FindFreeRange();
    ASSERT_NE(base, 0);
    {
        ScopedSocket socket(net::OpenSocket(net::SocketKind::Datagram));
        EXPECT_EQ(WinsockConnection::BindInRange(socket.Get(), base, base + kSpan, 2), base);
    }
    ScopedSocket holder(net::OpenSocket(net::SocketKind::Datagram));
    ASSERT_TRUE(net::Bind(holder.Get(), net::Endpoint{0, static_cast<uint16_t>(base)}));
    ScopedSocket socket(net::OpenSocket(net::SocketKind::Datagram));
    EXPECT_EQ(WinsockConnection::BindInRange(socket.Get(), base, base + kSpan, 2), base + 2);

    // Only the ports of the range count: with the first one held, a range of one fails.
    ScopedSocket another(net::OpenSocket(net::SocketKind::Datagram));
    EXPECT_EQ(WinsockConnection::BindInRange(another.Get(), base, base + 1, 2), -1);
}

TEST(BindInRange, LetsTheSystemChooseWhenTheFirstPortIsZero)
{
    ScopedSocket socket(net::OpenSocket(net::SocketKind::Datagram));
    const int port = WinsockConnection::BindInRange(socket.Get(), 0, 1, 1);
    ASSERT_GT(port, 0);
    net::Endpoint bound;
    ASSERT_TRUE(net::GetBoundAddress(socket.Get(), &bound));
    EXPECT_EQ(port, bound.port);
}

TEST(BindInRange, StopsAtOnceOnASocketThatIsAlreadyBound)
{
    const int base = FindFreeRange();
    ASSERT_NE(base, 0);
    uint16_t port = 0;
    ScopedSocket socket(testing_support::OpenBound(net::SocketKind::Datagram, 0, &port));
    EXPECT_EQ(WinsockConnection::BindInRange(socket.Get(), base, base + kSpan, 2), -1);
    EXPECT_EQ(net::GetLastError(), net::kErrInvalid);
    // Nothing of the range was taken.
    ScopedSocket check(net::OpenSocket(net::SocketKind::Datagram));
    EXPECT_TRUE(net::Bind(check.Get(), net::Endpoint{0, static_cast<uint16_t>(base + 2)}));
}
