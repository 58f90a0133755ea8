// Received bytes at live connections over the loopback address: a host with one joined
// client, that client (joined), a joiner whose stream to a bare host is open, and a
// joiner still waiting for its answer. The first input byte picks the connection and
// whether the rest arrives as a datagram from a node, as a datagram from a stranger or
// as a chunk of the stream from its peer. After each input the connection's table,
// indices, rings and queues must be within their bounds. An input that moved its
// connection out of its role (a dropped stream, a join that ended) has the scene rebuilt
// before the next input at it, so that every input meets the role it was picked for.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Net/WinsockConnection.h"
#include "fuzz_check.h"
#include "support/LoopbackSockets.h"

using fuzz_check::Check;
using testing_support::kLoopback;
using testing_support::WaitFor;
using namespace VirIvevuv;
namespace net = plat::net;

namespace {

ConnectionSettings SettingsFor(int base)
{
    ConnectionSettings settings;
    settings.firstPort = static_cast<uint16_t>(base);
    settings.lastPort = static_cast<uint16_t>(base + 16);
    std::snprintf(settings.applicationId, sizeof(settings.applicationId), "VORANTE 1.0");
    return settings;
}

WinsockConnection* ImplOf(Connection* connection) { return static_cast<WinsockConnection*>(connection->GetImpl()); }

void Destroy(Connection*& connection)
{
    if (connection)
        DestroyConnection(&connection);
}

void Close(net::SocketHandle& socket)
{
    if (socket != net::kInvalidSocket)
        net::CloseSocket(socket);
    socket = net::kInvalidSocket;
}

// A host and the client that joined it.
struct JoinedPair {
    Connection* host = nullptr;
    Connection* joined = nullptr;

    JoinedPair()
    {
        const int base = testing_support::FindFreePortRange(16);
        Check(base > 0 && CreateConnection(SettingsFor(base), &host) && CreateConnection(SettingsFor(base), &joined));
        WSSessDesc description;
        int port = 0;
        Check(host->HostSession(nullptr, &description, "", &port) == kResultOk);
        host->SetAcceptingJoins(true);
        Check(joined->JoinSession(("127.0.0.1:" + std::to_string(base)).c_str(), "") == kResultOk);
        Check(WaitFor([&] { return joined->GetState() == kStateJoined; }));
        // The host's stream to the client must know its datagram address too.
        Check(WaitFor([&] { return Intact(); }));
    }
    ~JoinedPair()
    {
        Destroy(joined);
        Destroy(host);
    }
    bool Intact()
    {
        net::Endpoint tcp, udp;
        return host->GetState() == kStateHosting && host->GetNodeCount() == 2 &&
               ImplOf(host)->GetStreamAddresses(0, &tcp, &udp) && udp.ip != 0 &&
               joined->GetState() == kStateJoined && ImplOf(joined)->GetStreamAddresses(0, &tcp, &udp);
    }
};

// A joiner whose stream to a bare host is open, the join not answered yet.
struct ConnectedJoiner {
    Connection* joiner = nullptr;
    net::SocketHandle hostUdp = net::kInvalidSocket, listener = net::kInvalidSocket, stream = net::kInvalidSocket;

    ConnectedJoiner()
    {
        const int base = testing_support::FindFreePortRange(16);
        Check(base > 0 && CreateConnection(SettingsFor(base), &joiner));
        hostUdp = net::OpenSocket(net::SocketKind::Datagram);
        listener = net::OpenSocket(net::SocketKind::Stream);
        Check(net::Bind(hostUdp, net::Endpoint{kLoopback, static_cast<uint16_t>(base)}));
        Check(net::Bind(listener, net::Endpoint{kLoopback, static_cast<uint16_t>(base + 1)}) && net::Listen(listener, 4));
        net::SetNonBlocking(hostUdp, true);
        net::SetNonBlocking(listener, true);
        Check(joiner->JoinSession(("127.0.0.1:" + std::to_string(base)).c_str(), "") == kResultOk);
        net::Endpoint from;
        Check(WaitFor([&] {
            uint8_t buffer[256];
            return net::ReceiveFrom(hostUdp, buffer, sizeof(buffer), &from) > 0;
        }));
        const uint8_t nonce[kJoinNonceBytes] = {7};
        const std::string info = MakeJoinInfoText(base + 1, from, nonce);
        net::SendTo(hostUdp, info.data(), static_cast<int>(info.size()), from);
        Check(WaitFor([&] {
            net::Endpoint peer;
            stream = net::Accept(listener, &peer);
            return stream != net::kInvalidSocket;
        }));
        Check(WaitFor([&] { return Intact(); }));
    }
    ~ConnectedJoiner()
    {
        Destroy(joiner);
        Close(stream);
        Close(listener);
        Close(hostUdp);
    }
    bool Intact()
    {
        net::Endpoint tcp, udp;
        return joiner->GetState() == kStateConnected && ImplOf(joiner)->GetStreamAddresses(0, &tcp, &udp);
    }
};

// A joiner whose request nobody answers.
struct WaitingJoiner {
    Connection* joiner = nullptr;

    WaitingJoiner()
    {
        const int base = testing_support::FindFreePortRange(16);
        Check(base > 0 && CreateConnection(SettingsFor(base), &joiner));
        Check(joiner->JoinSession(("127.0.0.1:" + std::to_string(base)).c_str(), "") == kResultOk);
    }
    ~WaitingJoiner() { Destroy(joiner); }
    bool Intact() { return joiner->GetState() == kStateJoining; }
};

template <typename Scene>
Scene& Fresh(Scene*& scene)
{
    if (!scene || !scene->Intact()) {
        delete scene;
        scene = new Scene;
    }
    return *scene;
}

// Kept to the end of the run: the list of connections shuts down what is left.
JoinedPair* gPair = nullptr;
ConnectedJoiner* gConnected = nullptr;
WaitingJoiner* gWaiting = nullptr;

WinsockConnection* Pick(int which)
{
    switch (which) {
    case 0:
        return ImplOf(Fresh(gPair).host);
    case 1:
        return ImplOf(Fresh(gPair).joined);
    case 2:
        return ImplOf(Fresh(gConnected).joiner);
    default:
        return ImplOf(Fresh(gWaiting).joiner);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    const std::vector<uint8_t> bytes = fuzz_check::Copy(data + 1, size - 1);
    WinsockConnection* connection = Pick(data[0] % 4);
    const int mode = (data[0] / 4) % 3;
    net::Endpoint tcp, udp;
    const bool haveStream = connection->GetStreamAddresses(0, &tcp, &udp);
    const int length = static_cast<int>(bytes.size());
    if (mode == 0 && haveStream && udp.ip != 0)
        connection->HandleDatagram(bytes.data(), length, udp);
    else if (mode == 1 && haveStream)
        connection->HandleStreamBytes(tcp, bytes.data(), length);
    else
        connection->HandleDatagram(bytes.data(), length, net::Endpoint{kLoopback, 40001});
    Check(connection->CheckInvariants());
    return 0;
}
