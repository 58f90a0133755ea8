// The dedicated server's status page with a full field: 104 clients beside the server's
// own record. It prints the time of one refresh of the page (texts and client rows) when
// one client's row changed since the last refresh and when every row did.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchSupport.h"
#include "Net/DedicatedServer.h"
#include "Net/NetCommImpl.h"
#include "Net/NetPlayerInfo.h"
#include "Net/netcomm.h"

namespace {

using namespace tarn;

constexpr int kClients = 104;
// More than the 0.9 s between two refreshes, so that every call refreshes.
constexpr float kRefreshStep = 1.0f;

void Name(int client, int round)
{
    NetPlayerTable& table = NetCommImpl::Table();
    const std::string name = "Driver " + std::to_string(client) + "." + std::to_string(round);
    table.records[client + 1].SetDriverName(name.c_str());
}

} // namespace

int main()
{
    const std::string user = bench::ScratchFolder("serverstatuspage");
    setenv("VORANTE_USER_DIR", user.c_str(), 1);
    NetComm::Reset();
    NetComm::SetMode(kNetDedicatedHost);
    NetPlayerTable& table = NetCommImpl::Table();
    for (int i = 0; i <= kClients; ++i) {
        NetPlayerInfo& record = table.records[i];
        record.SetKind(i == 0 ? NetPlayerInfo::kKindNoCar : NetPlayerInfo::kKindCoDriver);
        record.SetSlot(i == 0 ? NetPlayerInfo::kNoSlot : i - 1);
        table.nodes[i].node = i + 1;
        table.nodeToRecord[i + 1] = i;
        if (i > 0)
            Name(i, 0);
    }
    table.records[0].SetDriverName("[Server]");
    table.playerCount = kClients + 1;

    DedicatedServer& server = DedicatedServer::Instance();
    server.Reset();
    server.PumpDialogs();
    server.SetState(DedicatedServer::kStateRunning);
    server.UpdateStatusPage(kRefreshStep);
    if (server.GetControl(DedicatedServer::kDialogStatus, 1033).items.size() != static_cast<size_t>(kClients)) {
        std::fprintf(stderr, "the status page did not list the %d clients\n", kClients);
        return 1;
    }

    int round = 0;
    const double one = bench::NanosecondsPer(2000, [&](long n) {
        for (long i = 0; i < n; ++i) {
            Name(1 + static_cast<int>(i % kClients), ++round);
            server.UpdateStatusPage(kRefreshStep);
        }
    });
    const double all = bench::NanosecondsPer(200, [&](long n) {
        for (long i = 0; i < n; ++i) {
            ++round;
            for (int c = 1; c <= kClients; ++c)
                Name(c, round);
            server.UpdateStatusPage(kRefreshStep);
        }
    });
    std::printf("status page refresh, %d clients, one row changed: %.1f us\n", kClients, one / 1000.0);
    std::printf("status page refresh, %d clients, every row changed: %.1f us\n", kClients, all / 1000.0);
    server.Reset();
    NetComm::Reset();
    return 0;
}
