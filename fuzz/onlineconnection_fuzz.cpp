// Packets from an online server at a client connection in each state of its handshake
// and in its protocol state. A connection is brought to the state over a real loopback
// stream, by the answers a server gives; the input's first byte picks the state, the
// rest is split into packets (a length byte, a flag byte, the bytes), each padded to
// whole blocks as the frame reader hands them up and fed through OnPacket, with updates
// in between. The key challenge, the login messages 13 to 15 and the goodbye are all
// reachable this way.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "Framework/ResourceManager.h"
#include "Net/Win32SocketManager.h"
#include "NetCommon/ClientConnection.h"
#include "NetCommon/LobbyProtocolClient.h"
#include "Platform/Content/Identity.h"
#include "fuzz_check.h"
#include "support/LoopbackSockets.h"

using fuzz_check::Check;
using namespace tarn;
namespace net = plat::net;

namespace {

struct Listener {
    net::SocketHandle handle = net::kInvalidSocket;
    uint16_t port = 0;
    Listener()
    {
        handle = testing_support::OpenBound(net::SocketKind::Stream, testing_support::kLoopback, &port);
        Check(handle != net::kInvalidSocket && net::Listen(handle, 16));
        ResourceManager::Instance().RegisterFactory(network::Win32SocketManager::kTypeName,
                                                    &network::CreateWin32SocketManager);
        const auto folder = std::filesystem::temp_directory_path() / ("vorante-onlineconnection-fuzz-" + std::to_string(getpid()));
        plat::content::SetIdentityUserFolder(folder.string());
    }
};

Listener& TheListener()
{
    static Listener listener;
    return listener;
}

void Feed(ClientConnection& connection, uint8_t id)
{
    uint8_t packet[8] = {id};
    connection.OnPacket(packet, 8, false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    Listener& listener = TheListener();
    GameServerProtocolClient client(1, "key");
    ClientConnection connection(&client, 0, ClientConnection::kMaxPacketSize);
    connection.Connect("127.0.0.1:" + std::to_string(listener.port));
    net::SocketHandle accepted = net::kInvalidSocket;
    // Until the stream is connected, the greeting is not taken.
    Check(testing_support::WaitFor([&] {
        connection.Update(0.0f);
        if (accepted == net::kInvalidSocket) {
            net::Endpoint peer;
            accepted = net::Accept(listener.handle, &peer);
        }
        Feed(connection, ClientConnection::kIdGreetingAccepted);
        return connection.GetState() != ClientConnection::kStartConnecting;
    }));
    const int target = data[0] % 4; // StartConnecting is passed; Version, ProtocolSelection, Protocol, Dead
    if (target >= 1)
        Feed(connection, ClientConnection::kIdVersionAccepted);
    if (target >= 2)
        Feed(connection, ClientConnection::kIdProtocolAccepted);
    if (target >= 3)
        connection.Close();

    for (size_t at = 1; at + 2 <= size;) {
        const size_t length = data[at];
        const bool encrypted = data[at + 1] & 1;
        at += 2;
        const size_t take = length < size - at ? length : size - at;
        std::vector<uint8_t> packet((take + 7) / 8 * 8 + (take == 0 ? 8 : 0), 0);
        std::copy(data + at, data + at + take, packet.begin());
        at += take;
        connection.OnPacket(packet.data(), static_cast<uint32_t>(packet.size()), encrypted);
        connection.Update(0.5f);
        Check(connection.GetState() >= ClientConnection::kStartConnecting && connection.GetState() <= ClientConnection::kDead);
    }
    if (accepted != net::kInvalidSocket)
        net::CloseSocket(accepted);
    return 0;
}
