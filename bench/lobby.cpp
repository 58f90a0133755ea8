// The costs of finding games: one step of the master server connection with 1000 listed
// games and ten pings in flight, one LAN answer built by the session's field writer, and
// one 33-field LAN row read into a session's settings.
#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Framework/ResourceManager.h"
#include "Net/NetSessionSettings.h"
#include "Net/Win32SocketManager.h"
#include "Net/netcomm.h"
#include "NetCommon/GameRecords.h"
#include "NetCommon/MasterServerConnection.h"
#include "NetCommon/landiscovery.h"
#include "NetCommon/lobby.h"
#include "OnlineServer.h"
#include "support/LoopbackSockets.h"

using namespace tarn;

namespace {

// Server and client run in this one process and thread. The login goes over loopback, but the 1000
// games are then put straight into the connection, so filling the list needs no server traffic.
void MasterServerSteps()
{
    onlineserver::OnlineServer server{onlineserver::OnlineServerOptions{}};
    // Port 0 leaves the choice of a port open, so the one in use is asked for with GetPort below.
    if (!server.Start(0)) {
        std::printf("master server step: no server\n");
        return;
    }
    LobbyUiCallbacks ui;
    // The row callback does nothing, so the figure holds no cost of showing a row.
    ui.onGameRow = [](uint32_t, const GameInfo*, int32_t) {};
    // Declared after the server and the callbacks, so it is destroyed before both of them.
    Lobby lobby(ui);
    MasterServerConnection& connection = *lobby.GetConnection();
    connection.SetLobbyAddress("127.0.0.1:" + std::to_string(server.GetPort()));
    connection.SetPingBindAddress(":0");
    lobby.Login("Bench", 0, 0);
    // The condition steps both ends itself, as nothing else in this function polls the server
    // while the login is under way.
    testing_support::WaitFor([&] {
        server.Poll();
        lobby.Update();
        return connection.IsLobbyConnected();
    }, 5000);
    // The games stand at a port nobody answers on, so that ten pings stay in flight.
    const uint16_t silent = testing_support::FreeUdpPort();
    for (uint32_t id = 1; id <= 1000; ++id) {
        GameInfo game;
        game.gameId = id;
        game.name = "Game " + std::to_string(id);
        game.address = testing_support::kLoopback;
        game.port = silent;
        connection.OnGame(game);
    }
    // One step runs untimed, so the first update after the 1000 additions is not in the figure.
    lobby.Update();
    const double ns = bench::NanosecondsPer(2000, [&](long n) {
        for (long i = 0; i < n; ++i)
            lobby.Update();
    });
    // The ping count is read after the timed steps, so it shows the load at their end.
    std::printf("master server step, 1000 games, %d pings in flight: %.2f us\n", connection.GetPingsInFlight(),
                ns / 1000.0);
}

void LanAnswers()
{
    // A hosted session, so that every field of the answer has its value.
    const int first = testing_support::FindFreePortRange(16);
    NetComm::SetTransportPortsForTest(static_cast<uint16_t>(first), static_cast<uint16_t>(first + 16));
    NetComm::CreateTransport();
    NetSessionSettings hosted;
    hosted.SetGameName("Bench game");
    hosted.SetTrack("Bench track");
    int port = 0;
    if (!NetComm::HostSession(hosted, "", &port))
        std::printf("LAN answer: no hosted session, fields that need one are left out\n");
    // Refreshed once outside the timed loop, so this call's cost is not part of the build figure.
    NetComm::RefreshLanAnswerValues();
    LanDiscovery& responder = NetComm::GetLanResponder();
    std::vector<uint8_t> answer;
    const double build = bench::NanosecondsPer(20000, [&](long n) {
        for (long i = 0; i < n; ++i) {
            // The vector lives outside the loop because the last answer built is the input of the
            // read measurement below.
            answer = responder.BuildAnswer();
            bench::Keep(answer);
        }
    });
    // Byte 13 is printed as the field count; an empty answer prints 0 instead of being indexed.
    std::printf("LAN answer built, %d fields: %.2f us\n", answer.empty() ? 0 : answer[13], build / 1000.0);

    LanDiscovery& list = NetComm::GetLanSearchList();
    // With the list emptied first, the answer added next is row 0, the row that is read and
    // printed below.
    list.ClearServers();
    if (!list.AddAnswer(answer.data(), static_cast<int>(answer.size()), "192.168.0.10")) {
        std::printf("LAN row read: the answer was not listed\n");
        return;
    }
    char track[32];
    const double read = bench::NanosecondsPer(20000, [&](long n) {
        for (long i = 0; i < n; ++i) {
            // Settings are made anew for each read, so their construction and destruction count in
            // the figure.
            NetSessionSettings settings;
            bool notPlaying = false;
            bool ok = NetComm::ReadLanGame(0, settings, track, sizeof track, &notPlaying);
            bench::Keep(ok);
        }
    });
    std::printf("LAN row read, %d fields: %.2f us\n", list.GetRow(0)[13], read / 1000.0);
}

} // namespace

int main()
{
    ResourceManager::Instance().RegisterFactory(network::Win32SocketManager::kTypeName,
                                                &network::CreateWin32SocketManager);
    MasterServerSteps();
    LanAnswers();
    // LanAnswers leaves its session and transport open on each of its return paths, so they are
    // closed here.
    NetComm::Exit();
    return 0;
}
