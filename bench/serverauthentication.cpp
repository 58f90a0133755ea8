// A competition server's identity step with a full field waiting: 104 joined nodes, each
// with its task, counting down while no answer has come. Prints the time of one frame of
// the step (all 104 tasks updated, the nodes of the session listed, the manager's events
// run) and of the frame that makes the 104 tasks and writes their requests.
#include <cstdio>
#include <string>

#include "BenchSupport.h"
#include "Net/DedicatedServer.h"
#include "Net/NetCommAuthentication.h"
#include "Net/NetCommImpl.h"
#include "Net/netcomm.h"
#include "Platform/Content/Identity.h"

namespace {

using namespace tarn;

constexpr int kNodes = 104;

void Prepare()
{
    NetComm::Reset();
    NetComm::SetMode(kNetDedicatedHost);
    NetComm::EditLobbyFlags().sessionActive = true;
    DedicatedServer::Instance().EditSettings().competitionMode = 1;
    NetPlayerTable& table = NetCommImpl::Table();
    for (int i = 0; i < kNodes; ++i) {
        table.nodes[i].node = 100 + i;
        table.records[i].SetDriverName("Driver " + std::to_string(i));
        table.nodeToRecord[100 + i] = i;
    }
    table.playerCount = kNodes;
}

} // namespace

int main()
{
    plat::content::SetIdentityTraceSink([](const char*) {});
    plat::content::SetIdentityUserFolder(bench::ScratchFolder("serverauthentication"));
    Prepare();
    NetCommImpl::UpdateAuthentication(0.0f); // the identity logs on
    if (!NetCommImpl::HasServerAuthenticatorManager()) {
        std::fprintf(stderr, "the server's identity did not start\n");
        return 1;
    }
    const double join = bench::NanosecondsPer(1, [](long) {
        NetCommImpl::ResetAuthentication();
        for (int i = 0; i < kNodes; ++i)
            NetCommImpl::AddAuthenticationWaiter(100 + i);
        NetCommImpl::UpdateAuthentication(0.0f); // the manager, then the 104 tasks
        NetCommImpl::UpdateAuthentication(0.0f);
    });
    if (NetCommImpl::CountAuthenticationTasks() != kNodes) {
        std::fprintf(stderr, "expected %d tasks, have %zu\n", kNodes, NetCommImpl::CountAuthenticationTasks());
        return 1;
    }
    // A frame's time that keeps every task far from its 30 s.
    const double frame = bench::NanosecondsPer(20000, [](long frames) {
        for (long i = 0; i < frames; ++i)
            NetCommImpl::UpdateAuthentication(1e-7f);
    });
    std::printf("UpdateAuthentication, %d tasks waiting: %.2f us per frame\n", kNodes, frame / 1000.0);
    std::printf("Joining %d nodes (the tasks made, 104 requests written): %.2f ms\n", kNodes, join / 1e6);
    NetCommImpl::ResetAuthentication();
    return 0;
}
