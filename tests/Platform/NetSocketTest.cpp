/*
 * Runs the socket layer on real loopback sockets and checks both what its calls return and which
 * error number they leave behind. A failing call reports through its return value, and the reason
 * is then read with GetLastError on the same thread, before another call can replace it. Arrivals,
 * connections and resets take time, so the tests repeat a check through WaitFor instead of
 * expecting the result at once. Other tests cover the startup count and the null back end.
 */
#include "Platform/Net/Socket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "support/LoopbackSockets.h"

namespace net = plat::net;
using testing_support::kLoopback;
using testing_support::OpenBound;
using testing_support::ScopedSocket;
using testing_support::WaitFor;

namespace {

// The chosen back end and the startup count outlast a test. Without the reset, the sockets opened
// after the null back end test would all fail.
class NetSocket : public ::testing::Test {
protected:
    void SetUp() override { net::Reset(); }
    void TearDown() override { net::Reset(); }
};

} // namespace

TEST_F(NetSocket, SystemErrorsBecomeTheNumbersTheCallersCompare)
{
    struct Case {
        int systemError;
        bool datagram;
        int expected;
    };
    // The same system error can need two answers: ECONNREFUSED is a refusal on a stream but a
    // reset on a datagram socket. EPIPE, which a send gives once the connection is gone, also
    // reads as a reset.
    const Case cases[] = {
        {EAGAIN, false, net::kErrWouldBlock},
        {EINPROGRESS, false, net::kErrInProgress},
        {EALREADY, false, net::kErrAlready},
        {EISCONN, false, net::kErrIsConnected},
        {EADDRINUSE, false, net::kErrAddressInUse},
        {EINVAL, false, net::kErrInvalid},
        {ENOBUFS, true, net::kErrNoBufferSpace},
        {EMSGSIZE, true, net::kErrMessageSize},
        {ECONNREFUSED, false, net::kErrConnectionRefused},
        // A port-unreachable report on a datagram socket is what the callers know as a
        // reset, which they ignore on datagrams.
        {ECONNREFUSED, true, net::kErrConnectionReset},
        {EPIPE, false, net::kErrConnectionReset},
    };
    for (const Case& c : cases)
        EXPECT_EQ(net::ErrorFromErrno(c.systemError, c.datagram), c.expected) << std::strerror(c.systemError);
}

TEST_F(NetSocket, ADatagramTooLargeForTheBufferIsReportedWithItsRealSize)
{
    uint16_t port = 0;
    ScopedSocket receiver(OpenBound(net::SocketKind::Datagram, kLoopback, &port));
    ScopedSocket sender(net::OpenSocket(net::SocketKind::Datagram));
    ASSERT_NE(receiver.Get(), net::kInvalidSocket);
    std::vector<uint8_t> datagram(2000);
    // Multiplying by 7 gives 256 different bytes before the pattern repeats, so shifted or swapped
    // data would fail the comparison below.
    for (size_t i = 0; i < datagram.size(); ++i)
        datagram[i] = static_cast<uint8_t>(i * 7);

    ASSERT_EQ(net::SendTo(sender.Get(), datagram.data(), 2000, net::Endpoint{kLoopback, port}), 2000);
    ASSERT_TRUE(WaitFor([&] { return net::IsReadable(receiver.Get()); }));
    std::vector<uint8_t> small(1024);
    int fullSize = 0;
    EXPECT_EQ(net::ReceiveFrom(receiver.Get(), small.data(), 1024, nullptr, &fullSize), -1);
    EXPECT_EQ(net::GetLastError(), net::kErrMessageSize);
    EXPECT_EQ(fullSize, 2000);

    // The datagram that did not fit is gone, not kept for a second try. If it had stayed, the read
    // below would return it, and the last read would find this second one instead of nothing.
    ASSERT_EQ(net::SendTo(sender.Get(), datagram.data(), 2000, net::Endpoint{kLoopback, port}), 2000);
    ASSERT_TRUE(WaitFor([&] { return net::IsReadable(receiver.Get()); }));
    std::vector<uint8_t> large(2048);
    net::Endpoint from;
    EXPECT_EQ(net::ReceiveFrom(receiver.Get(), large.data(), 2048, &from, &fullSize), 2000);
    EXPECT_EQ(fullSize, 2000);
    EXPECT_EQ(from.ip, kLoopback);
    // Compares the 2000 bytes sent; the remaining 48 of the buffer are not looked at.
    EXPECT_TRUE(std::equal(datagram.begin(), datagram.end(), large.begin()));

    // Nothing waiting is "would block", which the callers keep silent.
    EXPECT_EQ(net::ReceiveFrom(receiver.Get(), large.data(), 2048, &from), -1);
    EXPECT_EQ(net::GetLastError(), net::kErrWouldBlock);
}

TEST_F(NetSocket, BindingReportsABoundSocketAndATakenDatagramPort)
{
    uint16_t port = 0;
    ScopedSocket holder(OpenBound(net::SocketKind::Datagram, 0, &port));
    ASSERT_NE(holder.Get(), net::kInvalidSocket);

    // The socket already has a port from OpenBound, and a second bind is refused even when it asks
    // for any address and any port.
    EXPECT_FALSE(net::Bind(holder.Get(), net::Endpoint{0, 0}));
    EXPECT_EQ(net::GetLastError(), net::kErrInvalid);

    // No address reuse on datagram sockets: the port stays with its first holder.
    ScopedSocket second(net::OpenSocket(net::SocketKind::Datagram));
    EXPECT_FALSE(net::Bind(second.Get(), net::Endpoint{0, port}));
    EXPECT_EQ(net::GetLastError(), net::kErrAddressInUse);
}

TEST_F(NetSocket, SendingToAClosedPeerIsAnErrorNotASignal)
{
    uint16_t port = 0;
    ScopedSocket listener(OpenBound(net::SocketKind::Stream, kLoopback, &port));
    ASSERT_TRUE(net::Listen(listener.Get(), net::kMaxBacklog));
    ScopedSocket client(net::OpenSocket(net::SocketKind::Stream));
    ASSERT_TRUE(net::SetNonBlocking(client.Get(), true));
    // A non-blocking connect may not finish on the first call, so it is repeated until it reports
    // success.
    ASSERT_TRUE(WaitFor([&] { return net::Connect(client.Get(), net::Endpoint{kLoopback, port}); }));
    net::SocketHandle accepted = net::kInvalidSocket;
    // Accept gives kInvalidSocket until the connection has arrived; the assignment inside the
    // condition keeps the handle that ends the wait.
    ASSERT_TRUE(WaitFor([&] { return (accepted = net::Accept(listener.Get(), nullptr)) != net::kInvalidSocket; }));
    net::CloseSocket(accepted);

    // The first send may still be taken; the reset the peer answers with fails a later one.
    const char bytes[64] = {};
    bool failed = false;
    // A broken-pipe signal would end the test process by default, so getting past this loop is
    // itself part of the check.
    ASSERT_TRUE(WaitFor([&] {
        failed = net::Send(client.Get(), bytes, sizeof(bytes)) < 0;
        return failed;
    }));
    const int error = net::GetLastError();
    EXPECT_TRUE(error == net::kErrConnectionReset || error == net::kErrConnectionAborted) << error;
}

TEST_F(NetSocket, StartupIsCountedAndCanBeMadeToFail)
{
    EXPECT_TRUE(net::Startup());
    EXPECT_TRUE(net::Startup());
    EXPECT_EQ(net::GetStartupCount(), 2);
    net::Cleanup();
    net::Cleanup();
    // One cleanup more than there were startups: the count stops at 0 and does not go negative.
    net::Cleanup();
    EXPECT_EQ(net::GetStartupCount(), 0);

    net::SetStartupFailsForTest(true);
    EXPECT_FALSE(net::Startup());
    // A failed startup is not counted, so it needs no cleanup to match it.
    EXPECT_EQ(net::GetStartupCount(), 0);
}

TEST_F(NetSocket, TheNullBackEndOpensNoSocket)
{
    net::SetNetBackend(net::NetBackend::Null);
    EXPECT_EQ(net::OpenSocket(net::SocketKind::Datagram), net::kInvalidSocket);
    EXPECT_EQ(net::GetLastError(), net::kErrNetworkDown);
    // Handle 0 can be an open descriptor of the process, usually standard input, yet the null back
    // end must still answer no.
    EXPECT_FALSE(net::IsReadable(0));
}

TEST_F(NetSocket, TheLastErrorBelongsToTheCallingThread)
{
    net::SetLastError(net::kErrAddressInUse);
    int seenByOther = -1;
    std::thread other([&] { seenByOther = net::GetLastError(); });
    // Joining first makes the other thread's result safe to read. That thread sees 0, having had
    // no error of its own.
    other.join();
    EXPECT_EQ(seenByOther, 0);
    EXPECT_EQ(net::GetLastError(), net::kErrAddressInUse);
}

TEST_F(NetSocket, APortUnreachableReportOnADatagramSocketReadsAsAReset)
{
    // A port that nothing holds: the system answers a datagram to it with a
    // port-unreachable report, which a connected datagram socket hears.
    const uint16_t closedPort = testing_support::FreeUdpPort();
    uint16_t port = 0;
    ScopedSocket socket(OpenBound(net::SocketKind::Datagram, kLoopback, &port));
    ASSERT_TRUE(net::Connect(socket.Get(), net::Endpoint{kLoopback, closedPort}));
    const char bytes[8] = {};
    // The send itself succeeds because the report comes back only afterwards; a later receive is
    // what hears of it.
    ASSERT_EQ(net::Send(socket.Get(), bytes, sizeof(bytes)), 8);
    char buffer[8];
    // An empty socket also makes Receive fail, so "would block" means try again. The system hands
    // over the report once, so the check below reads the saved error instead of receiving again.
    ASSERT_TRUE(WaitFor([&] { return net::Receive(socket.Get(), buffer, sizeof(buffer)) < 0 && net::GetLastError() != net::kErrWouldBlock; }));
    EXPECT_EQ(net::GetLastError(), net::kErrConnectionReset);
}
