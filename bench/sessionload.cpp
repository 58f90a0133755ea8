// A full race's traffic through the session transport on the loopback address, all in
// one process: a host and as many joined clients as the joiners' port range lets one
// machine bind (up to 103). Each client sends its 64-byte state unreliably 20 times a
// second; the host relays every state to all other clients, as the session layer does,
// and everyone flushes with Wake(0) once per 60 Hz frame. Printed: states sent and
// delivered per second and the loss, the host's datagrams per second and states per
// datagram, the round trip of a guaranteed and of a datagram echo under that load, the
// host network thread's share of a core, the host main thread's time per frame, and
// the highest per-client rate whose loss stays below 0.1 %.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Net/WinsockConnection.h"
#include "Platform/Net/Socket.h"
#include "support/LoopbackSockets.h"

namespace {

using namespace VirIvevuv;
using Clock = std::chrono::steady_clock;
namespace net = plat::net;

constexpr int kWantedClients = 103;
constexpr int kStateBytes = 64;
constexpr int kEchoChannel = 3;
constexpr int kStateChannel = 1;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// CPU seconds of one thread of this process.
double ThreadCpuSeconds(int tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return 0.0;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15)
            stime = std::stol(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

struct Session {
    Connection* host = nullptr;
    std::vector<Connection*> clients;

    ~Session()
    {
        for (Connection*& client : clients)
            DestroyConnection(&client);
        if (host)
            DestroyConnection(&host);
    }
};

struct RunResult {
    double sentPerSecond = 0, deliveredPerSecond = 0, loss = 0, datagramsPerSecond = 0, statesPerDatagram = 0;
    double threadShare = 0, frameMs = 0;
    std::vector<double> guaranteedEcho, datagramEcho;
};

// Runs the traffic at the given per-client rate for the given time.
RunResult Run(Session& session, double rate, double seconds, bool echoes)
{
    const int clients = static_cast<int>(session.clients.size());
    auto* hostImpl = static_cast<WinsockConnection*>(session.host->GetImpl());
    uint8_t buffer[852];
    long long sent = 0, delivered = 0, relayed = 0;
    double hostFrameSeconds = 0.0;
    int frames = 0;
    const int64_t datagramsBefore = hostImpl->GetDatagramsSent();
    const int tid = hostImpl->GetNetworkThreadId();
    const double cpuBefore = ThreadCpuSeconds(tid);
    RunResult result;
    SendList* others = session.host->NewSendList();
    std::vector<double> sendAccumulator(static_cast<size_t>(clients), 0.0);
    Clock::time_point echoSent{};
    bool echoPending = false, echoGuaranteed = true;

    const auto start = Clock::now();
    auto nextFrame = start;
    while (Seconds(Clock::now() - start) < seconds) {
        // Clients: states at the rate, and now and then an echo from the first.
        for (int c = 0; c < clients; ++c) {
            sendAccumulator[static_cast<size_t>(c)] += rate / 60.0;
            while (sendAccumulator[static_cast<size_t>(c)] >= 1.0) {
                sendAccumulator[static_cast<size_t>(c)] -= 1.0;
                uint8_t state[kStateBytes] = {};
                session.clients[static_cast<size_t>(c)]->Send(state, kStateBytes, nullptr, false, kStateChannel, c, false);
                ++sent;
            }
        }
        if (echoes && !echoPending) {
            const uint8_t ping[8] = {1};
            session.clients[0]->Send(ping, sizeof(ping), nullptr, echoGuaranteed, kEchoChannel, 0, true);
            echoSent = Clock::now();
            echoPending = true;
        }
        for (Connection* client : session.clients)
            client->Wake(0);

        // Host: relay every state to all others, answer echoes, flush.
        const auto hostStart = Clock::now();
        for (;;) {
            int size = sizeof(buffer);
            int32_t sender = -1;
            if (session.host->Receive(buffer, &size, &sender) != kResultOk)
                break;
            if (size == 8) {
                SendList* back = session.host->NewSendList();
                back->Add(sender);
                session.host->Send(buffer, size, back, echoGuaranteed, kEchoChannel, 0, true);
                session.host->FreeSendList(back);
                continue;
            }
            others->Clear();
            for (int i = 0; i < session.host->GetNodeCount(); ++i) {
                session.host->LockNodes();
                const Node* node = session.host->GetNodeAt(i);
                const int32_t id = node ? node->nodeId : -1;
                session.host->UnlockNodes();
                if (id != sender && id != session.host->GetLocalNodeId())
                    others->Add(id);
            }
            session.host->Send(buffer, size, others, false, kStateChannel, 0, false);
            relayed += others->GetCount();
        }
        session.host->Wake(0);
        hostFrameSeconds += Seconds(Clock::now() - hostStart);
        ++frames;

        for (size_t c = 0; c < session.clients.size(); ++c) {
            for (;;) {
                int size = sizeof(buffer);
                int32_t sender = -1;
                if (session.clients[c]->Receive(buffer, &size, &sender) != kResultOk)
                    break;
                if (size == 8 && c == 0 && echoPending) {
                    (echoGuaranteed ? result.guaranteedEcho : result.datagramEcho)
                        .push_back(Seconds(Clock::now() - echoSent) * 1000.0);
                    echoPending = false;
                    echoGuaranteed = !echoGuaranteed;
                } else {
                    ++delivered;
                }
            }
        }
        nextFrame += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(nextFrame);
    }
    session.host->FreeSendList(others);
    const double elapsed = Seconds(Clock::now() - start);
    result.sentPerSecond = static_cast<double>(sent) / elapsed;
    result.deliveredPerSecond = static_cast<double>(delivered) / elapsed;
    const double expected = static_cast<double>(sent) * (clients - 1);
    result.loss = expected > 0 ? 1.0 - static_cast<double>(delivered) / expected : 0.0;
    const double datagrams = static_cast<double>(hostImpl->GetDatagramsSent() - datagramsBefore);
    result.datagramsPerSecond = datagrams / elapsed;
    result.statesPerDatagram = datagrams > 0 ? static_cast<double>(relayed) / datagrams : 0.0;
    result.threadShare = (ThreadCpuSeconds(tid) - cpuBefore) / elapsed;
    result.frameMs = frames > 0 ? hostFrameSeconds / frames * 1000.0 : 0.0;
    return result;
}

} // namespace

int main()
{
    const int base = testing_support::FindFreePortRange(16);
    if (base < 0) {
        std::printf("no free port range\n");
        return 1;
    }
    ConnectionSettings settings;
    settings.firstPort = static_cast<uint16_t>(base);
    settings.lastPort = static_cast<uint16_t>(base + 16);
    std::snprintf(settings.applicationId, sizeof(settings.applicationId), "VORANTE bench");
    Session session;
    if (!CreateConnection(settings, &session.host))
        return 1;
    WSSessDesc description;
    int port = 0;
    session.host->HostSession(nullptr, &description, "", &port);
    session.host->SetAcceptingJoins(true);
    const std::string address = "127.0.0.1:" + std::to_string(base);
    for (int i = 0; i < kWantedClients; ++i) {
        Connection* client = nullptr;
        if (!CreateConnection(settings, &client))
            break;
        // The host answers a few join requests a second per address, and here every
        // client shares 127.0.0.1: a request left unanswered is sent again.
        bool sent = true;
        for (int attempt = 0; attempt < 5 && sent && client->GetState() != kStateJoined; ++attempt) {
            sent = client->JoinSession(address.c_str(), "") == kResultOk;
            const auto deadline = Clock::now() + std::chrono::milliseconds(1100);
            while (sent && client->GetState() != kStateJoined && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (client->GetState() != kStateJoined) {
            // the joiners' port range is used up, or the host stopped answering
            DestroyConnection(&client);
            break;
        }
        session.clients.push_back(client);
    }
    const int clients = static_cast<int>(session.clients.size());
    std::printf("clients joined: %d (one process binds at most 100 joiner ports)\n", clients);
    if (clients < 2)
        return 1;
    // Let the node tables settle before measuring.
    std::this_thread::sleep_for(std::chrono::seconds(1));

    const RunResult load = Run(session, 20.0, 10.0, true);
    std::printf("states sent/s: %.0f  delivered/s: %.0f  loss: %.3f %%\n", load.sentPerSecond,
                load.deliveredPerSecond, load.loss * 100.0);
    std::printf("host datagrams/s: %.0f  states per datagram: %.1f\n", load.datagramsPerSecond, load.statesPerDatagram);
    std::printf("guaranteed echo ms: median %.2f  p99 %.2f  (%zu)\n", Percentile(load.guaranteedEcho, 0.5),
                Percentile(load.guaranteedEcho, 0.99), load.guaranteedEcho.size());
    std::printf("datagram echo ms:   median %.2f  p99 %.2f  (%zu)\n", Percentile(load.datagramEcho, 0.5),
                Percentile(load.datagramEcho, 0.99), load.datagramEcho.size());
    std::printf("host network thread: %.1f %% of a core\n", load.threadShare * 100.0);
    std::printf("host main thread per 60 Hz frame: %.3f ms\n", load.frameMs);

    double best = 0.0;
    for (const double rate : {20.0, 30.0, 40.0, 60.0, 90.0, 120.0}) {
        const RunResult probe = Run(session, rate, 3.0, false);
        std::printf("rate %.0f/s per client: loss %.3f %%\n", rate, probe.loss * 100.0);
        if (probe.loss >= 0.001)
            break;
        best = rate;
    }
    std::printf("highest per-client rate with loss below 0.1 %%: %.0f/s\n", best);
    return 0;
}
