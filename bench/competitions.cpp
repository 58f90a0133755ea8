// The competition status manager's frame: microseconds per Update with 50 queries
// waiting, first while no link may be made (the frame only counts down), then over a
// whole batch answered by the project's online server over loopback, from the connect
// and login to the closed link.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "BenchSupport.h"
#include "Framework/ResourceManager.h"
#include "Net/Win32SocketManager.h"
#include "NetCommon/Competitions.h"
#include "OnlineServer.h"
#include "Platform/Content/Identity.h"

namespace {

// Stands in for a menu item and counts what comes back. Each kind of answer adds one, including
// "not registered", so a refused query still counts as finished; status text does not, as it is
// only progress. The id 4 must match the competition set up in main.
struct Widget : tarn::CompetitionStatusManagerCallbacks {
    int answers = 0;
    int32_t GetCompetitionMode() override { return 1; }
    int32_t GetCompetitionId() override { return 4; }
    bool IsJoinButton() override { return false; }
    void OnStatusText(std::string) override {}
    void OnCompetitionStatus(std::string, uint8_t, uint32_t, bool, bool) override { ++answers; }
    void OnServerAddress(uint32_t, uint16_t) override { ++answers; }
    void OnUrl(std::string) override { ++answers; }
    void OnLeaderboard(const tarn::Leaderboard&) override { ++answers; }
    void OnNotRegistered() override { ++answers; }
};

// Spreads the queries over three kinds by i % 3: 50 widgets make 17 status, 17 address and 16 link
// queries. The address argument alternates, as i = 1 passes 1 and i = 4 passes 0. The manager is
// handed pointers into the vector, so it must not grow while queries wait.
void Queue(tarn::CompetitionStatusManager& manager, std::vector<Widget>& widgets)
{
    for (size_t i = 0; i < widgets.size(); ++i) {
        if (i % 3 == 0)
            manager.RequestStatus(&widgets[i]);
        else if (i % 3 == 1)
            manager.RequestServerAddress(&widgets[i], static_cast<uint32_t>(i % 2));
        else
            manager.RequestUrl(&widgets[i]);
    }
}

} // namespace

int main()
{
    // Registered before the first connection, so the socket manager can be created by its type
    // name.
    tarn::ResourceManager::Instance().RegisterFactory(tarn::network::Win32SocketManager::kTypeName,
                                                      &tarn::network::CreateWin32SocketManager);
    const std::filesystem::path folder = bench::ScratchFolder("competitions");
    onlineserver::OnlineServerOptions options;
    options.userFolder = (folder / "server").string();
    // The same product id that the probe link below presents.
    options.applicationId = tarn::kProductId;
    onlineserver::OnlineServer server(options);
    // A machine that cannot run the loopback server skips the benchmark and still exits with 0.
    if (!server.Start(0)) {
        std::printf("competitions: no loopback server\n");
        return 0;
    }
    // Client and server share this process, so each gets its own folder for what it stores.
    plat::content::SetIdentityUserFolder((folder / "client").string());
    onlineserver::Competition cup;
    cup.id = 4;
    cup.url = "http://127.0.0.1/cup";
    cup.serverAddress = 0x7F000001u;
    cup.serverPort = 2000;
    for (int i = 0; i < 20; ++i)
        cup.leaderboard.rows.push_back({"Driver " + std::to_string(i), 80000 + i, 0, 0});
    server.Competitions().AddCompetition(cup);
    {
        // A first link learns this side's account id, which the server then knows.
        tarn::CompetitionStatusProtocolClient probe;
        // Declared after the probe it points to, so the link is destroyed first.
        tarn::ClientConnection link(&probe, tarn::kProductId, tarn::ClientConnection::kMaxPacketSize);
        link.Connect("127.0.0.1:" + std::to_string(server.GetPort()));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Both ends run on this one thread: unless each turn polls the server and updates the
        // link, the login cannot advance.
        while (!link.IsAuthenticated() && std::chrono::steady_clock::now() < deadline) {
            server.Poll();
            link.Update(0.016f);
        }
        onlineserver::CompetitionUser user;
        user.accountId = link.GetAccountId();
        // Keyed by competition id, the same 4 as the cup and the widgets.
        user.states[4] = 1;
        server.Competitions().AddUser(user);
        link.Close();
    }

    {
        // Waiting: the link failed for good, the queries stay until one is answered.
        tarn::CompetitionStatusManager manager;
        std::vector<Widget> widgets(50);
        Queue(manager, widgets);
        // Reported by hand, with no connection attempted, before timing starts.
        manager.OnConnectFailed(tarn::ClientConnection::kFailProtocolVersion);
        const double ns = bench::NanosecondsPer(200000, [&](long count) {
            for (long i = 0; i < count; ++i)
                manager.Update();
        });
        std::printf("status manager, 50 queries waiting, no link: %8.3f us per frame\n", ns / 1000.0);
        // Done while the widgets still exist: they are declared after the manager and so are
        // destroyed before it.
        manager.CancelAll();
    }
    {
        tarn::CompetitionStatusManager manager;
        manager.SetServerAddress("127.0.0.1:" + std::to_string(server.GetPort()));
        std::vector<Widget> widgets(50);
        Queue(manager, widgets);
        long frames = 0;
        double managerNs = 0.0;
        int answered = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            // Outside the timed span, so the server's work is not charged to the manager.
            server.Poll();
            const auto start = std::chrono::steady_clock::now();
            manager.Update();
            managerNs += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
            ++frames;
            // Summed afresh each frame, because the widgets' counts are running totals and adding
            // them again would count answers twice.
            answered = 0;
            for (const Widget& w : widgets)
                answered += w.answers;
            // All 50 answers are not enough: the loop goes on until the connection is gone too, so
            // the closing frames enter the average. The deadline ends it otherwise.
            if (answered == 50 && manager.GetConnection() == nullptr)
                break;
        }
        // 2,000,000 ns over 1,000 frames would print as 2.000 us; the check on frames avoids
        // dividing by zero.
        std::printf("status manager, a batch of 50 queries over loopback: %d answered in %ld frames, %8.3f us per "
                    "frame\n",
                    answered, frames, frames ? managerNs / frames / 1000.0 : 0.0);
    }
    // The identity's folder lies inside the one removed next, so it is let go first.
    plat::content::ResetIdentity();
    std::filesystem::remove_all(folder);
    return 0;
}
