// Received bytes at live connections over the loopback address: a host with one joined
// client, that client (joined), a joiner whose stream to a bare host is open, and a
// joiner still waiting for its answer. The first input byte picks the connection and
// whether the rest arrives as a datagram from a node, as a datagram from a stranger or
// as a chunk of the stream from its peer. After each input the connection's table,
// indices, rings and queues must be within their bounds.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Net/WinsockConnection.h"
#include "fuzz_check.h"

using fuzz_check::Check;
using namespace VirIvevuv;
namespace net = plat::net;

namespace {

constexpr uint32_t kLoopback = 0x7F000001u;

bool WaitUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool Bindable(net::SocketKind kind, int port)
{
    const net::SocketHandle socket = net::OpenSocket(kind);
    const bool free = socket != net::kInvalidSocket && net::Bind(socket, net::Endpoint{0, static_cast<uint16_t>(port)});
    net::CloseSocket(socket);
    return free;
}

int FreeRange(int from)
{
    for (int base = from; base < 60000; base += 20) {
        bool free = true;
        for (int port = base; port <= base + 16 && free; ++port)
            free = Bindable(net::SocketKind::Datagram, port) && Bindable(net::SocketKind::Stream, port);
        if (free)
            return base;
    }
    return -1;
}

ConnectionSettings SettingsFor(int base)
{
    ConnectionSettings settings;
    settings.firstPort = static_cast<uint16_t>(base);
    settings.lastPort = static_cast<uint16_t>(base + 16);
    std::snprintf(settings.applicationId, sizeof(settings.applicationId), "VORANTE 1.0");
    return settings;
}

struct Setup {
    std::vector<Connection*> connections;
    net::SocketHandle bareHostUdp = net::kInvalidSocket, bareListener = net::kInvalidSocket, bareStream = net::kInvalidSocket;

    Setup()
    {
        const int base = FreeRange(41000);
        Connection* host = nullptr;
        Connection* joined = nullptr;
        if (base < 0 || !CreateConnection(SettingsFor(base), &host) || !CreateConnection(SettingsFor(base), &joined))
            __builtin_trap();
        WSSessDesc description;
        int port = 0;
        host->HostSession(nullptr, &description, "", &port);
        host->SetAcceptingJoins(true);
        joined->JoinSession(("127.0.0.1:" + std::to_string(base)).c_str(), "");
        Check(WaitUntil([&] { return joined->GetState() == kStateJoined; }));
        Check(WaitUntil([&] { return host->GetNodeCount() == 2; }));

        // A bare host that answers the join and accepts the stream, then says nothing.
        const int bare = FreeRange(base + 20);
        Connection* connected = nullptr;
        Check(bare > 0 && CreateConnection(SettingsFor(bare), &connected));
        bareHostUdp = net::OpenSocket(net::SocketKind::Datagram);
        bareListener = net::OpenSocket(net::SocketKind::Stream);
        Check(net::Bind(bareHostUdp, net::Endpoint{kLoopback, static_cast<uint16_t>(bare)}));
        Check(net::Bind(bareListener, net::Endpoint{kLoopback, static_cast<uint16_t>(bare + 1)}) &&
              net::Listen(bareListener, 4));
        net::SetNonBlocking(bareHostUdp, true);
        net::SetNonBlocking(bareListener, true);
        connected->JoinSession(("127.0.0.1:" + std::to_string(bare)).c_str(), "");
        net::Endpoint from;
        Check(WaitUntil([&] {
            uint8_t buffer[256];
            return net::ReceiveFrom(bareHostUdp, buffer, sizeof(buffer), &from) > 0;
        }));
        const uint8_t nonce[kJoinNonceBytes] = {7};
        const std::string info = MakeJoinInfoText(bare + 1, from, nonce);
        net::SendTo(bareHostUdp, info.data(), static_cast<int>(info.size()), from);
        Check(WaitUntil([&] {
            net::Endpoint peer;
            bareStream = net::Accept(bareListener, &peer);
            return bareStream != net::kInvalidSocket;
        }));
        Check(WaitUntil([&] { return connected->GetState() == kStateConnected; }));

        // A joiner whose request nobody answers.
        const int silent = FreeRange(bare + 20);
        Connection* joining = nullptr;
        Check(silent > 0 && CreateConnection(SettingsFor(silent), &joining));
        joining->JoinSession(("127.0.0.1:" + std::to_string(silent)).c_str(), "");

        connections = {host, joined, connected, joining};
    }
};

Setup& GetSetup()
{
    static Setup setup;
    return setup;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    Setup& setup = GetSetup();
    const std::vector<uint8_t> bytes = fuzz_check::Copy(data + 1, size - 1);
    auto* connection = static_cast<WinsockConnection*>(setup.connections[data[0] % 4]->GetImpl());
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
