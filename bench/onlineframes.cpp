// The costs of the online connections' frames: microseconds per frame written and read
// back for payloads of 8, 128 and 10239 bytes, plain and enciphered; then how many
// connection updates a game list of 100 registered games takes to arrive from the
// project's online server over loopback, with the 128 bytes that one update reads.
#include <chrono>
#include <cstdio>
#include <vector>

#include "BenchSupport.h"
#include "Framework/ResourceManager.h"
#include "Net/Win32SocketManager.h"
#include "NetCommon/ClientConnection.h"
#include "NetCommon/LobbyProtocolClient.h"
#include "OnlineServer.h"

namespace {

using bench::Keep;
using bench::NanosecondsPer;

// Frames go from the writer straight into the reader.
struct Loop : tarn::PacketTranslatorCallbackHandler {
    // Set only once both translators exist, since each takes this object in its constructor.
    // WriteBytes uses the pointer unchecked, so it must be set before the first WriteFrame.
    tarn::PacketTranslator* reader = nullptr;
    // A running sum of first payload bytes, not a count: the payloads built below begin with 16,
    // so each packet adds 16.
    long packets = 0;
    void WriteBytes(const uint8_t* bytes, uint32_t length) override { reader->ReadFrame(bytes, length); }
    // Reads payload[0] without looking at the length, so a payload needs at least one byte.
    void OnPacket(const uint8_t* payload, uint32_t, bool) override
    {
        packets += payload[0];
        Keep(packets);
    }
};

void FrameCosts()
{
    const uint8_t key[] = {'b', 'e', 'n', 'c', 'h', 'k', 'e', 'y'};
    // Both translators get the same key in either case; the flag passed to WriteFrame alone
    // separates plain from enciphered.
    for (bool encrypted : {false, true}) {
        for (uint32_t size : {8u, 128u, 10239u}) {
            // A new loop and a new pair of translators for each case, so nothing carries over from
            // one size or mode to the next.
            Loop loop;
            tarn::PacketTranslator writer(&loop, 10240);
            tarn::PacketTranslator reader(&loop, 10240);
            loop.reader = &reader;
            writer.SetKey(key, sizeof key);
            reader.SetKey(key, sizeof key);
            std::vector<uint8_t> payload(size);
            // The cast wraps the pattern at 256: byte 0 is 16, byte 34 is 254 and byte 35 is 261 -
            // 256 = 5.
            for (uint32_t i = 0; i < size; ++i)
                payload[i] = static_cast<uint8_t>(i * 7 + 16);
            // Fewer frames for the big payload keep the bytes per run of the same order: 2000 x
            // 10239 is about 20 million, 100000 x 128 about 13 million.
            const long n = size > 1000 ? 2000 : 100000;
            const double ns = NanosecondsPer(n, [&](long count) {
                for (long i = 0; i < count; ++i)
                    writer.WriteFrame(payload.data(), size, encrypted);
            });
            std::printf("frame %5u bytes %-10s %8.3f us written and read\n", size, encrypted ? "enciphered" : "plain", ns / 1000.0);
        }
    }
}

// Only OnGame and OnGameListComplete record anything. The count is not reset by OnGameListCleared,
// so one object serves one list request.
struct Games : tarn::LobbyProtocolClientCallbacks {
    int games = 0;
    bool complete = false;
    std::string GetLoginName() override { return "bench"; }
    void OnGameListCleared() override {}
    void OnGame(const tarn::GameInfo&) override { ++games; }
    void OnGameListComplete() override { complete = true; }
    void OnChatRoom(uint32_t, bool, const std::string&, const std::string&) override {}
    void OnOwnUserId(uint32_t) override {}
    void OnUsersCleared() override {}
    void OnUserAdded(uint32_t, const std::string&) override {}
    void OnUserRemoved(uint32_t) override {}
    void OnChatRoomFull(uint32_t) override {}
    void OnChatRoomMissing() override {}
    void OnChatLine(int, uint32_t, const std::string&) override {}
    void OnPrivateMessage(uint32_t, const std::string&) override {}
    void OnPrivateChatFailed(uint32_t) override {}
};

void GameListUpdates()
{
    tarn::ResourceManager::Instance().RegisterFactory(tarn::network::Win32SocketManager::kTypeName,
                                                      &tarn::network::CreateWin32SocketManager);
    onlineserver::OnlineServer server{onlineserver::OnlineServerOptions()};
    if (!server.Start(0)) {
        std::printf("game list: no loopback server\n");
        return;
    }
    // The games are registered before the client connects, so the request finds the full hundred.
    for (int i = 0; i < 100; ++i) {
        tarn::GameInfo game;
        game.name = "Evening race " + std::to_string(i);
        game.track = "Circuit";
        game.carFilter.assign(40, 3);
        server.AddRegistration(game);
    }
    // Declared before the client that is given its address, so it is destroyed after it.
    Games games;
    tarn::LobbyProtocolClient client;
    client.SetCallbacks(&games);
    tarn::ClientConnection connection(&client, 0, tarn::ClientConnection::kMaxPacketSize);
    connection.Connect("127.0.0.1:" + std::to_string(server.GetPort()));
    // One limit of ten seconds covers both loops: if connecting takes four, six remain for the
    // list.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Server and connection take turns on this thread without sleeping. Update is told 0.016 s
    // each pass, however little time has really gone by.
    while (!connection.IsConnected() && std::chrono::steady_clock::now() < deadline) {
        server.Poll();
        connection.Update(0.016f);
    }
    client.SendGameListRequest(tarn::GameListFilter());
    // Counts from the request on, so the passes spent connecting are left out. If connecting used
    // up the deadline, the second loop does not run and this stays 0.
    long updates = 0;
    while (!games.complete && std::chrono::steady_clock::now() < deadline) {
        server.Poll();
        connection.Update(0.016f);
        ++updates;
    }
    std::printf("game list of 100 games: %d arrived in %ld updates (%s)\n", games.games, updates,
                games.complete ? "complete" : "timed out");
}

} // namespace

int main()
{
    FrameCosts();
    GameListUpdates();
    return 0;
}
