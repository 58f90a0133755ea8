/*
 * Runs the socket manager, its streams, listeners and datagram sockets against real sockets on the
 * loopback address. Accept, Connect, Read and Receive report that nothing has happened yet instead
 * of waiting, so the tests poll them through WaitFor. Sockets are held by SafePointer, and
 * dropping the last pointer closes the connection, which is how a test makes a peer go away.
 * Switches such as the back end, name lookup and the forced failures belong to the whole process,
 * so the fixture resets them around each test.
 */
#include "Net/Win32SocketManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "Framework/ResourceManager.h"
#include "support/LoopbackSockets.h"

using namespace tarn;
using namespace tarn::network;
namespace net = plat::net;
using testing_support::kLoopback;
using testing_support::ScopedSocket;
using testing_support::WaitFor;

namespace {

class SocketLayer : public ::testing::Test {
protected:
    void SetUp() override { net::Reset(); }
    void TearDown() override { net::Reset(); }

    Address Loopback(uint16_t port) { return EndpointToAddress(net::Endpoint{kLoopback, port}); }

    uint16_t PortOf(const Address& address)
    {
        net::Endpoint endpoint;
        return AddressToEndpoint(address, &endpoint) ? endpoint.port : 0;
    }

    // A listener on the loopback address at a port the system chose.
    SafePointer<SocketStreamListener> Listen(uint16_t* port)
    {
        // Port 0 lets the system pick a free port, so tests do not collide with each other or with
        // other programs. The number is then read back from the bound socket.
        SafePointer<SocketStreamListener> listener = manager.CreateListener(Loopback(0));
        net::Endpoint bound;
        // The handle belongs to the Windows class, not to the listener interface. If the cast or
        // the query fails, the caller's port keeps its earlier value.
        auto* stream = dynamic_cast<Win32SocketStream*>(listener.Get());
        if (stream && net::GetBoundAddress(stream->GetHandle(), &bound))
            *port = bound.port;
        return listener;
    }

    // A connected pair: the connecting stream and the one the listener accepted.
    void Connect(SafePointer<SocketStream>* client, SafePointer<SocketStream>* server)
    {
        uint16_t port = 0;
        // Lives only as long as this helper. The accepted stream is a connection of its own and
        // outlasts it.
        SafePointer<SocketStreamListener> listener = Listen(&port);
        ASSERT_TRUE(listener);
        *client = manager.CreateStream();
        ASSERT_TRUE(*client);
        // Connect is called repeatedly on the same stream: the first call starts the attempt and
        // later ones report whether it has finished.
        ASSERT_TRUE(WaitFor([&] { return (*client)->Connect(Loopback(port)); }));
        ASSERT_TRUE(WaitFor([&] {
            *server = listener->Accept();
            return static_cast<bool>(*server);
        }));
    }

    // Reads exactly count bytes, giving up after the wait.
    std::vector<uint8_t> ReadAll(SocketStream& stream, size_t count)
    {
        std::vector<uint8_t> bytes(count);
        size_t got = 0;
        WaitFor([&] {
            // TCP keeps no message boundaries, so the bytes may come in several pieces; each is
            // placed behind the last, and a read of 0 just means another round.
            got += stream.Read(bytes.data() + got, count - got);
            return got == count;
        });
        // Cut to what really came, so a timeout shows up as a wrong size and not as trailing
        // zeros.
        bytes.resize(got);
        return bytes;
    }

    Win32SocketManager manager;
};

} // namespace

TEST_F(SocketLayer, ResolvesHostAndPortTexts)
{
    Address address;
    ASSERT_TRUE(manager.Resolve(":27015", &address));
    net::Endpoint endpoint;
    ASSERT_TRUE(AddressToEndpoint(address, &endpoint));
    // No host before the colon gives address 0, which stands for any local address.
    EXPECT_EQ(endpoint, (net::Endpoint{0, 27015}));

    // The numeric path alone: lookups by name are off.
    net::SetNameLookupEnabled(false);
    ASSERT_TRUE(manager.Resolve("127.0.0.1:80", &address));
    ASSERT_TRUE(AddressToEndpoint(address, &endpoint));
    EXPECT_EQ(endpoint, (net::Endpoint{kLoopback, 80}));
    EXPECT_EQ(address.GetLength(), 16);
    // 80 is 0x0050, so the high byte 0 comes first.
    EXPECT_EQ(address.GetData()[2], 0); // port in network order
    EXPECT_EQ(address.GetData()[3], 80);

    // The four texts lack a port, exceed 65535, have a negative port, or need a name lookup while
    // lookups are off. Each must fail and leave the caller's address as it was.
    const Address before = address;
    for (const char* text : {"127.0.0.1", "127.0.0.1:70000", "127.0.0.1:-5", "no-such-host.invalid:80"})
        EXPECT_FALSE(manager.Resolve(text, &address)) << text;
    EXPECT_EQ(address, before);
}

TEST_F(SocketLayer, WritesAddressesAsText)
{
    std::string text = "unchanged";
    // The endpoint holds the address as a number whose highest byte comes first in the text:
    // 0x0A000001 is 10.0.0.1.
    EXPECT_TRUE(manager.AddressToText(EndpointToAddress(net::Endpoint{0x0A000001, 8080}), text));
    EXPECT_EQ(text, "10.0.0.1:8080");
    EXPECT_FALSE(manager.AddressToText(Address(), text));
}

TEST_F(SocketLayer, AddressesCompareTheirBytes)
{
    Address a = EndpointToAddress(net::Endpoint{1, 2});
    Address b = a;
    EXPECT_TRUE(a == b);
    // The bytes are the same as far as they go, but 8 against 16 of them makes the addresses
    // differ.
    b.Set(a.GetData(), 8);
    EXPECT_FALSE(a == b);
    // A null source unsets the address whatever the length, and two unset addresses compare equal,
    // as the last check shows.
    b.Set(nullptr, 16);
    EXPECT_FALSE(b.IsSet());
    a.Clear();
    EXPECT_TRUE(a == b);
}

TEST_F(SocketLayer, StreamsConnectAcceptAndCarryBytesBothWays)
{
    uint16_t port = 0;
    SafePointer<SocketStreamListener> listener = Listen(&port);
    ASSERT_TRUE(listener);
    EXPECT_FALSE(listener->Accept());

    SafePointer<SocketStream> client = manager.CreateStream();
    ASSERT_TRUE(client);
    // The first call starts the connection; on loopback it may finish at once.
    int callsBeforeConnected = 0;
    ASSERT_TRUE(WaitFor([&] {
        const bool connected = client->Connect(Loopback(port));
        callsBeforeConnected += connected ? 0 : 1;
        return connected;
    }));
    // Calling Connect on a connected stream answers true and opens nothing new; the second Accept
    // further down still finds no one waiting.
    EXPECT_TRUE(client->Connect(Loopback(port)));
    EXPECT_EQ(client->GetRemoteAddress(), 0x7F000001u);

    SafePointer<SocketStream> server;
    ASSERT_TRUE(WaitFor([&] { return static_cast<bool>(server = listener->Accept()); }));
    EXPECT_EQ(server->GetRemoteAddress(), 0x7F000001u);
    EXPECT_FALSE(listener->Accept());

    const std::string hello = "hello over the stream";
    EXPECT_EQ(client->WriteString(hello), hello.size());
    const std::vector<uint8_t> got = ReadAll(*server, hello.size());
    EXPECT_EQ(std::string(got.begin(), got.end()), hello);

    // The values count up and wrap at 256, so a lost or misplaced piece would break the pattern.
    std::vector<uint8_t> reply(3000);
    for (size_t i = 0; i < reply.size(); ++i)
        reply[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(server->Write(reply.data(), reply.size()), reply.size());
    EXPECT_EQ(ReadAll(*client, reply.size()), reply);
    EXPECT_FALSE(client->IsAtEnd());
    uint8_t none[4];
    // With nothing waiting, Read returns 0 but the stream is not at its end. Callers must ask
    // IsAtEnd to tell the two apart.
    EXPECT_EQ(client->Read(none, 4), 0u);
    EXPECT_FALSE(client->IsAtEnd());
}

TEST_F(SocketLayer, AStreamWhosePeerResetsIsClosed)
{
    SafePointer<SocketStream> client, server;
    Connect(&client, &server);
    // A close with unread data makes the system reset the connection.
    const char bytes[] = "unread";
    ASSERT_EQ(client->Write(bytes, sizeof(bytes)), sizeof(bytes));
    // The data must have arrived before the server side closes, or there would be nothing unread
    // to cause a reset.
    ASSERT_TRUE(WaitFor([&] { return net::IsReadable(dynamic_cast<Win32SocketStream*>(server.Get())->GetHandle()); }));
    server = SafePointer<SocketStream>();

    uint8_t buffer[16];
    ASSERT_TRUE(WaitFor([&] {
        // A reset gives the same 0 as an empty read; only IsAtEnd reveals it.
        EXPECT_EQ(client->Read(buffer, sizeof(buffer)), 0u);
        return client->IsAtEnd();
    }));
    // Shut down in both directions: nothing goes out any more.
    EXPECT_EQ(client->Write(bytes, sizeof(bytes)), 0u);
}

TEST_F(SocketLayer, AStreamWhosePeerClosedReachesItsEnd)
{
    SafePointer<SocketStream> client, server;
    Connect(&client, &server);
    // Nothing was sent, so this is an orderly close and not a reset, yet the client must see the
    // end here too.
    server = SafePointer<SocketStream>();
    uint8_t buffer[16];
    EXPECT_TRUE(WaitFor([&] {
        client->Read(buffer, sizeof(buffer));
        return client->IsAtEnd();
    }));
}

TEST_F(SocketLayer, SendingToAPeerThatStoppedReadingGivesUpAfterAQuarterSecond)
{
    SafePointer<SocketStream> client, server;
    Connect(&client, &server);
    // Nobody reads the server side: the system buffers fill up, and a send then takes
    // what fits and stops trying.
    std::vector<uint8_t> block(8 * 1024 * 1024, 0x55);
    const auto start = std::chrono::steady_clock::now();
    const uint64_t sent = client->Write(block.data(), block.size());
    const auto took = std::chrono::steady_clock::now() - start;
    // Write returns a partial count: some bytes fit into the system buffers, but not all 8 MB.
    EXPECT_LT(sent, block.size());
    EXPECT_GT(sent, 0u);
    EXPECT_LT(took, std::chrono::milliseconds(1500));
    // The lower bound lies 10 ms under the quarter second to allow for timer granularity, and the
    // upper one leaves room for a busy machine.
    EXPECT_GE(took, std::chrono::milliseconds(240));
}

TEST_F(SocketLayer, SkipDiscardsInPiecesAndStopsAtAShortOne)
{
    SafePointer<SocketStream> client, server;
    Connect(&client, &server);
    std::vector<uint8_t> bytes(1000, 1);
    // The marker right behind the 1000 bytes shows that Skip consumed exactly that many, neither
    // fewer nor more.
    bytes.push_back(42);
    ASSERT_EQ(client->Write(bytes.data(), bytes.size()), bytes.size());
    ASSERT_TRUE(WaitFor([&] {
        return net::IsReadable(dynamic_cast<Win32SocketStream*>(server.Get())->GetHandle());
    }));
    // Let all of it arrive, so that the pieces come back whole.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(server->Skip(1000));
    uint8_t next = 0;
    ASSERT_EQ(server->Read(&next, 1), 1u);
    EXPECT_EQ(next, 42);
    // Nothing more is waiting: the first piece comes back short.
    EXPECT_FALSE(server->Skip(10));
}

TEST_F(SocketLayer, DatagramSocketsSendToTheirTargetAndLearnTheSource)
{
    SafePointer<Socket> receiver = manager.CreateSocket(Loopback(0));
    SafePointer<Socket> sender = manager.CreateSocket(Loopback(0));
    ASSERT_TRUE(receiver);
    ASSERT_TRUE(sender);
    net::Endpoint receiverEnd, senderEnd;
    ASSERT_TRUE(net::GetBoundAddress(dynamic_cast<Win32Socket*>(receiver.Get())->GetHandle(), &receiverEnd));
    ASSERT_TRUE(net::GetBoundAddress(dynamic_cast<Win32Socket*>(sender.Get())->GetHandle(), &senderEnd));

    const char text[] = "datagram";
    // Without a target, Send delivers nothing and returns 0.
    EXPECT_EQ(sender->Send(text, sizeof(text)), 0);
    sender->SetTarget(Loopback(receiverEnd.port));

    char buffer[64];
    // SetTarget and Receive share one address. A Receive that finds nothing unsets it, and a
    // successful one replaces it with the sender's, so the port 1234 set here does not survive.
    receiver->SetTarget(Loopback(1234));
    EXPECT_EQ(receiver->Receive(buffer, sizeof(buffer)), 0);
    EXPECT_FALSE(receiver->GetAddress().IsSet());

    EXPECT_EQ(sender->Send(text, sizeof(text)), static_cast<int>(sizeof(text)));
    int got = 0;
    ASSERT_TRUE(WaitFor([&] { return (got = receiver->Receive(buffer, sizeof(buffer))) > 0; }));
    EXPECT_EQ(got, static_cast<int>(sizeof(text)));
    EXPECT_STREQ(buffer, text);
    EXPECT_EQ(receiver->GetAddress(), Loopback(senderEnd.port));

    // The buffer interface of a datagram socket.
    EXPECT_EQ(sender->Write(text, sizeof(text)), sizeof(text));
    ASSERT_TRUE(WaitFor([&] { return net::IsReadable(dynamic_cast<Win32Socket*>(receiver.Get())->GetHandle()); }));
    EXPECT_EQ(receiver->Read(buffer, sizeof(buffer)), sizeof(text));
    EXPECT_FALSE(receiver->IsAtEnd());
    EXPECT_FALSE(receiver->Skip(1));
    EXPECT_EQ(receiver->GetSize(), 0u);
}

TEST_F(SocketLayer, ADatagramTooLargeForTheBufferIsDropped)
{
    SafePointer<Socket> receiver = manager.CreateSocket(Loopback(0));
    SafePointer<Socket> sender = manager.CreateSocket(Loopback(0));
    net::Endpoint receiverEnd;
    ASSERT_TRUE(net::GetBoundAddress(dynamic_cast<Win32Socket*>(receiver.Get())->GetHandle(), &receiverEnd));
    sender->SetTarget(Loopback(receiverEnd.port));
    std::vector<uint8_t> big(2000, 7);
    ASSERT_EQ(sender->Send(big.data(), 2000), 2000);
    ASSERT_TRUE(WaitFor([&] { return net::IsReadable(dynamic_cast<Win32Socket*>(receiver.Get())->GetHandle()); }));
    std::vector<uint8_t> small(1024);
    // The 2000 bytes do not fit into 1024, and the result is 0, the same as for an empty queue,
    // rather than a cut datagram.
    EXPECT_EQ(receiver->Receive(small.data(), 1024), 0);
    // The oversized datagram has been taken off the queue, so it cannot block those behind it.
    EXPECT_FALSE(net::IsReadable(dynamic_cast<Win32Socket*>(receiver.Get())->GetHandle()));
}

TEST_F(SocketLayer, ABroadcastAlsoReachesTheLoopbackListenerOfItsPort)
{
    // The broadcast itself stays on this machine.
    net::SetBroadcastKeptLocalForTest(true);
    // The listener and the broadcast must agree on a port beforehand, so it cannot be left to the
    // system as elsewhere.
    const uint16_t port = testing_support::FreeUdpPort();
    SafePointer<Socket> listener = manager.CreateSocket(EndpointToAddress(net::Endpoint{0, port}));
    SafePointer<Socket> sender = manager.CreateSocket(Loopback(0));
    ASSERT_TRUE(listener);
    ASSERT_TRUE(sender);

    sender->SetBroadcast(port);
    // All bits set is the limited broadcast address, 255.255.255.255.
    EXPECT_EQ(sender->GetAddress(), EndpointToAddress(net::Endpoint{0xFFFFFFFF, port}));
    const char text[] = "anyone there";
    EXPECT_EQ(sender->Send(text, sizeof(text)), static_cast<int>(sizeof(text)));
    char buffer[32];
    ASSERT_TRUE(WaitFor([&] { return listener->Receive(buffer, sizeof(buffer)) == static_cast<int>(sizeof(text)); }));
    EXPECT_STREQ(buffer, text);

    // Port 0 takes the target away again, and Send is back to returning 0.
    sender->SetBroadcast(0);
    EXPECT_FALSE(sender->GetAddress().IsSet());
    EXPECT_EQ(sender->Send(text, sizeof(text)), 0);
}

TEST_F(SocketLayer, GetHostNameFallsBackToAnErrorText)
{
    const std::string name = manager.GetHostName();
    EXPECT_FALSE(name.empty());
    EXPECT_LE(name.size(), 127u);
    // Even a failed query yields a visible text, so the result is never empty in either case
    // tested here.
    net::SetHostNameFailsForTest(true);
    EXPECT_EQ(manager.GetHostName(), "<error>");
}

TEST_F(SocketLayer, TheNullBackEndCreatesNothing)
{
    // The fixture's manager already exists at this point, so the back end has to be consulted at
    // each creation, not just when the manager is made.
    net::SetNetBackend(net::NetBackend::Null);
    EXPECT_FALSE(manager.CreateSocket(Loopback(0)));
    EXPECT_FALSE(manager.CreateStream());
    EXPECT_FALSE(manager.CreateListener(Loopback(0)));
}

TEST_F(SocketLayer, EachUserOfTheNullIdGetsAManagerOfItsOwn)
{
    ResourceManager::Reset();
    ResourceManager& resources = ResourceManager::Instance();
    resources.RegisterFactory(Win32SocketManager::kTypeName, &CreateWin32SocketManager);
    // Taken as a baseline because the fixture's own manager may be counted too; only the
    // differences matter below.
    const int before = net::GetStartupCount();
    {
        ResourcePointer<SocketManager> first = resources.Create<SocketManager>(Win32SocketManager::kTypeName, ResourceId());
        ResourcePointer<SocketManager> second = resources.Create<SocketManager>(Win32SocketManager::kTypeName, ResourceId());
        ASSERT_TRUE(first);
        ASSERT_TRUE(second);
        EXPECT_NE(first.Get(), second.Get());
        EXPECT_EQ(net::GetStartupCount(), before + 2);

        // Each holds the socket library open until it is deleted with its last pointer.
        ResourcePointer<SocketManager> copy = first;
        // The copy still refers to the first manager, so dropping this pointer must not lower the
        // count.
        first = ResourcePointer<SocketManager>();
        EXPECT_EQ(net::GetStartupCount(), before + 2);
        copy = ResourcePointer<SocketManager>();
        EXPECT_EQ(net::GetStartupCount(), before + 1);
        Address address;
        // The second manager goes on working after the first has released its hold on the library.
        EXPECT_TRUE(second->Resolve(":1", &address));
    }
    EXPECT_EQ(net::GetStartupCount(), before);
    ResourceManager::Reset();
}

TEST_F(SocketLayer, OneObjectIsOneTargetWhateverInterfaceItIsReachedBy)
{
    uint16_t port = 0;
    SafePointer<SocketStreamListener> listener = Listen(&port);
    ASSERT_TRUE(listener);
    SafePointer<SocketStream> asStream(listener);
    SafePointer<InBuffer> asInput(listener);
    ASSERT_TRUE(asStream);
    ASSERT_TRUE(asInput);
    // dynamic_cast to void* yields the start of the complete object. Pointers to different base
    // classes may differ in value even for one object, so comparing them directly would prove
    // nothing.
    EXPECT_EQ(dynamic_cast<void*>(asStream.Get()), dynamic_cast<void*>(listener.Get()));
    EXPECT_EQ(dynamic_cast<void*>(asInput.Get()), dynamic_cast<void*>(listener.Get()));
    // Deleted by other means while references remain: all of them read null.
    delete listener.Get();
    // All three pointers have to learn of the deletion, or their destructors would act on an
    // object that is already gone.
    EXPECT_FALSE(listener);
    EXPECT_FALSE(asStream);
    EXPECT_FALSE(asInput);
}
