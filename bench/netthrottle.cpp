// The cost of the host's outgoing throttle: once per client per frame it chooses what
// that client gets from the frame's messages. A full host relays 103 clients' car
// states, so each choice walks them all.
#include <cstdio>
#include <set>

#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/NetMessage.h"
#include "BenchSupport.h"
#include "Net/NetOutQueue.h"

using namespace tarn;

int main()
{
    constexpr int kClients = 103;
    constexpr float kFrame = 1.0f / 60.0f;
    gVidMan.SetInputTimeStep(kFrame);

    NetOutQueue& queue = NetOutQueue::Instance();
    queue.Reset(4);
    std::set<int32_t> nodes;
    for (int32_t node = 0; node <= kClients; ++node)
        nodes.insert(node);
    queue.BeginFrame(nodes, kFrame);
    for (const int32_t node : nodes)
        queue.MarkActive(node);
    for (const int32_t node : nodes)
        queue.SetPeerConnectionType(node, 4);
    for (int32_t node = 1; node <= kClients; ++node) {
        NetMessage state;
        state.Init(kFamilyVehicleState, 0, 96, node, 1.0f, kClassNormal);
        state.SetSender(node);
        queue.Enqueue(state);
    }
    NetMessage notice;
    notice.Init(kFamilyRaceControl, kNoticeFlag, 8, 0, 1.0f, kClassGuaranteed);
    notice.SetSender(0);
    queue.Enqueue(notice);

    long sent = 0;
    const double round = bench::NanosecondsPer(200000, [&](long iterations) {
        for (long i = 0; i < iterations; ++i) {
            queue.Schedule(0, 7);
            const NetMessage* message = nullptr;
            while (queue.PopNext(&message))
                ++sent;
        }
    });
    bench::Keep(sent);
    std::printf("NetOutQueue::Schedule and PopNext for one client, %d clients' states in the frame: %.1f ns per round\n",
                kClients, round);
    std::printf("the whole frame (%d clients): %.1f us\n", kClients, round * kClients / 1000.0);
    return 0;
}
