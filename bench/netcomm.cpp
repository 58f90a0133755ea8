// A host's session manager with 103 players over loopback connections in one process,
// each player sending its car state 20 times a second. For ten seconds (the first half
// relaying directly, the second through the throttle) it prints the host's main-thread
// time per 60 Hz frame in the receive step, the drain of the incoming records and the
// frame's sending; the records received and relayed per second and the loss; and the
// share of the frame time that compressing and expanding car states takes.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "App/Source/Frame/game.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/StateCodec.h"
#include "BenchSupport.h"
#include "Net/NetCommImpl.h"
#include "Net/WinsockConnection.h"
#include "Net/netcomm.h"
#include "support/LoopbackSockets.h"

namespace {

using namespace tarn;
using Clock = std::chrono::steady_clock;

// Car slots run from 1 to 103, and the host counts on top of that, so the player limit set in main
// has to be at least 104; it is 105.
constexpr int kPlayers = 103;
// Main looks for a free run of this many ports and hands the same bounds to the host's transport
// and to each joiner, so the two uses have to change together.
constexpr int kRangeSpan = 16;
constexpr double kFrameSeconds = 1.0 / 60.0;
constexpr double kSendSeconds = 1.0 / 20.0;
constexpr double kHalfSeconds = 5.0;

// Each player lives on the heap behind a unique_ptr, because the connection settings are given the
// address of its response member and that address must not move when the vector of players grows.
struct Player {
    VirIvevuv::Response response;
    VirIvevuv::Connection* connection = nullptr;
    int slot = 0;
};

// The three times are sums in seconds over all frames of one half; the report divides them by the
// frame count. The counts are totals for the half.
struct Phase {
    double receive = 0.0;
    double drain = 0.0;
    double flush = 0.0;
    long frames = 0;
    long received = 0;
    long relayed = 0;
    long sent = 0;
    // Counts whatever the players' threadside loop takes off their connections, so it includes
    // anything else the host sends them beside relayed states.
    long arrived = 0;
};

// The slot spreads the cars along x and the time moves them along z: slot 3 at time 1 stands at
// (30, 1, 1). Only the position is written after Init.
NetMessage CarState(int slot, float time)
{
    NetMessage record;
    record.Init(kFamilyVehicleState, 0, StateCodec::kVehicleStateSize, slot, time, kClassNormal);
    const float position[3] = {static_cast<float>(slot) * 10.0f, 1.0f, time};
    std::memcpy(record.Payload() + StateCodec::kPositionOffset, position, sizeof position);
    return record;
}

// Nanoseconds of one compression and one expansion of a car state.
void CodecCosts(double& compress, double& expand)
{
    NetMessage full = CarState(3, 1.0f);
    // The wire form is made once, outside the timing, so that the expansion below starts from a
    // state that is really compressed.
    NetMessage wire = full;
    StateCodec::CompressVehicleState(wire);
    compress = bench::NanosecondsPer(200000, [&](long n) {
        for (long i = 0; i < n; ++i) {
            NetMessage copy;
            // The codec works in place and shortens the record, so a second pass needs a new copy.
            // The cost of that copy is part of both figures.
            copy.Copy(full);
            StateCodec::CompressVehicleState(copy);
            bench::Keep(copy);
        }
    });
    expand = bench::NanosecondsPer(200000, [&](long n) {
        for (long i = 0; i < n; ++i) {
            NetMessage copy;
            copy.Copy(wire);
            StateCodec::DecompressVehicleState(copy);
            bench::Keep(copy);
        }
    });
}

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

} // namespace

int main()
{
    const int base = testing_support::FindFreePortRange(kRangeSpan);
    if (base < 0) {
        std::printf("no free port range\n");
        return 1;
    }
    // The mode, player limit and session type are set before the transport is created and the
    // session hosted.
    gPlayerFile.SelectGameMode(kModeMultiplayer);
    gPlayerFile[pf::MaxMPPlayers].Set(105);
    gGame.SetSessionType(kSessionRace1);
    NetComm::SetTransportPortsForTest(static_cast<uint16_t>(base), static_cast<uint16_t>(base + kRangeSpan));
    NetComm::CreateTransport();
    VirIvevuv::Connection* host = NetCommImpl::GetConnection();
    if (!host) {
        std::printf("no connection\n");
        return 1;
    }
    VirIvevuv::WSSessDesc description;
    uint8_t identity[VirIvevuv::kSessionIdentityBytes];
    VirIvevuv::MakeSessionIdentity(identity, "VORANTE", "bench", "1");
    int udpPort = 0;
    // Hosting fills in udpPort, which the players' address is built from further down.
    if (host->HostSession(identity, &description, "", &udpPort) != VirIvevuv::kResultOk) {
        std::printf("hosting failed\n");
        return 1;
    }
    host->SetAcceptingJoins(true);
    NetComm::SetMode(kNetPlayerHost);
    NetComm::Init();

    // The players join from one address, so the host's limit on the answers it gives one
    // address (four a second) paces them; a join whose answer was refused is made again
    // after the window. One machine holds as many joiners as the joiners' port range.
    std::vector<std::unique_ptr<Player>> players;
    const std::string address = "127.0.0.1:" + std::to_string(udpPort);
    std::vector<Clock::time_point> joinStarts;
    // Looks back one window's worth of joins and sleeps until that one is 1.1 seconds old. With
    // four per window the fifth join waits for the first, so 103 players need at least 25 waits of
    // 1.1 s, about 27.5 s. The start is noted after the sleep, so the spacing counts from real
    // join times.
    const auto paceJoin = [&] {
        const auto window = std::chrono::milliseconds(1100);
        const size_t perWindow = VirIvevuv::WinsockConnection::kAnswersPerAddressPerSecond;
        if (joinStarts.size() >= perWindow) {
            const auto oldest = joinStarts[joinStarts.size() - perWindow];
            std::this_thread::sleep_until(oldest + window);
        }
        joinStarts.push_back(Clock::now());
    };
    const auto joinStart = Clock::now();
    int refusedJoins = 0;
    const char* stopReason = nullptr;
    // Ends with the full field or with a stop reason. A smaller field is still measured, and only
    // a run without a single player gives up, so later figures use joinedPlayers and not kPlayers.
    while (static_cast<int>(players.size()) < kPlayers && !stopReason) {
        auto player = std::make_unique<Player>();
        bool joined = false;
        for (int attempt = 0; attempt < 3 && !joined && !stopReason; ++attempt) {
            VirIvevuv::ConnectionSettings settings;
            settings.response = &player->response;
            settings.firstPort = static_cast<uint16_t>(base);
            settings.lastPort = static_cast<uint16_t>(base + kRangeSpan);
            std::snprintf(settings.applicationId, sizeof settings.applicationId, "VORANTE");
            if (!VirIvevuv::CreateConnection(settings, &player->connection)) {
                stopReason = "no further connection could be made";
                break;
            }
            paceJoin();
            if (player->connection->JoinSession(address.c_str(), "") != VirIvevuv::kResultOk) {
                stopReason = "no joiner port left to bind";
            } else {
                joined = testing_support::WaitFor(
                    [&] { return player->connection->GetState() == VirIvevuv::kStateJoined; }, 2000);
                // Only joins that started and got no answer in time count here; a JoinSession that
                // fails outright sets the stop reason instead.
                refusedJoins += joined ? 0 : 1;
            }
            // The next attempt creates a new connection through the same pointer, so the failed
            // one has to be destroyed first.
            if (!joined)
                VirIvevuv::DestroyConnection(&player->connection);
        }
        if (!joined) {
            if (!stopReason)
                stopReason = "a join was not answered three times";
            break;
        }
        // Taken before the push, so the first player gets slot 1 and slot 0 is given to no joiner.
        player->slot = static_cast<int>(players.size()) + 1;
        NetPlayerInfo record;
        record.SetKind(NetPlayerInfo::kKindDriver);
        record.SetSlot(static_cast<uint8_t>(player->slot));
        record.SetFlags(NetPlayerInfo::kFlagReady);
        record.SetConnectionType(4);
        record.SetViewedSlot(255);
        player->connection->SetLocalNodeData(record.Bytes(), NetPlayerInfo::kSize);
        // Host and players share one process, so the host's slot table can be filled directly with
        // the node that drives each slot.
        NetCommImpl::Table().hostSlots[player->slot] = player->connection->GetLocalNodeId();
        players.push_back(std::move(player));
    }
    const int joinedPlayers = static_cast<int>(players.size());
    std::printf("%d of %d players joined in %.1f s (%d joins made again)%s%s\n", joinedPlayers, kPlayers,
                Seconds(joinStart), refusedJoins, stopReason ? ": " : "", stopReason ? stopReason : "");
    if (joinedPlayers == 0)
        return 1;
    // Each poll refreshes the list and then compares the number of known nodes with the number of
    // joined players, so the list is processed once the nodes have turned up.
    testing_support::WaitFor(
        [&] {
            NetCommImpl::RefreshPlayerList(true);
            return static_cast<int>(NetCommImpl::Table().nodeToRecord.size()) == joinedPlayers;
        },
        10000);
    NetCommImpl::ProcessPlayerList();

    // The players' side: every 50 ms a car state from each, and what arrives counted.
    std::atomic<bool> running{true};
    // The driver thread alone writes these two counters and the main thread reads them while it
    // runs, hence the atomics.
    std::atomic<long> sent{0};
    std::atomic<long> arrived{0};
    // From here until the join below, the main thread leaves the players and their connections to
    // this thread, which needs no lock for them.
    std::thread driver([&] {
        uint8_t buffer[NetMessage::kSize];
        auto next = Clock::now();
        const auto start = Clock::now();
        while (running) {
            const float time = static_cast<float>(Seconds(start));
            for (auto& player : players) {
                NetMessage state = CarState(player->slot, time);
                StateCodec::CompressVehicleState(state);
                // Compression must come first, since it sets the payload length used here: only
                // the 12 bytes before the payload and the shortened payload go out.
                player->connection->Send(state.Bytes(), 12 + state.GetPayloadLength(), nullptr, false, 1, 2000, false);
                player->connection->Wake(0);
                ++sent;
                for (;;) {
                    // Receive gets the size by pointer, so the full capacity is set again before
                    // each call.
                    int size = sizeof buffer;
                    if (player->connection->Receive(buffer, &size, nullptr) == VirIvevuv::kResultNothingToReceive)
                        break;
                    ++arrived;
                }
            }
            // The deadline moves on from the previous deadline, not from the present time, so one
            // slow round does not shift all later ones; late rounds follow at once until the pace
            // is regained.
            next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kSendSeconds));
            std::this_thread::sleep_until(next);
        }
    });

    Phase phases[2];
    gVidMan.SetFrameTimeStep(kFrameSeconds);
    gVidMan.SetInputTimeStep(kFrameSeconds);
    for (int half = 0; half < 2; ++half) {
        gPlayerFile[pf::Throttling].Set(half == 1);
        Phase& phase = phases[half];
        // The driver's counters run on through both halves, so each half keeps its starting values
        // and takes the difference at the end.
        const long sentBefore = sent;
        const long arrivedBefore = arrived;
        const auto start = Clock::now();
        auto next = start;
        while (Seconds(start) < kHalfSeconds) {
            auto t0 = Clock::now();
            NetComm::Receive();
            // Read between receiving and draining, while the records of this frame are still
            // waiting in the queue.
            const int taken = IncomingMessages().GetCount();
            auto t1 = Clock::now();
            IncomingMessages().Drain();
            auto t2 = Clock::now();
            NetComm::Flush();
            OutgoingMessages().Clear();
            auto t3 = Clock::now();
            // Runs after the last time stamp, so its cost is in none of the three figures. The
            // first half does it each frame, the second at frames 0, 60, 120 and so on.
            if (half == 0 || phase.frames % 60 == 0)
                NetCommImpl::ProcessPlayerList();
            phase.receive += std::chrono::duration<double>(t1 - t0).count();
            phase.drain += std::chrono::duration<double>(t2 - t1).count();
            phase.flush += std::chrono::duration<double>(t3 - t2).count();
            phase.received += taken;
            phase.relayed += half == 0 ? static_cast<long>(taken) * (joinedPlayers - 1) : 0;
            ++phase.frames;
            next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kFrameSeconds));
            std::this_thread::sleep_until(next);
        }
        phase.sent = sent - sentBefore;
        phase.arrived = arrived - arrivedBefore;
    }
    // The driver sees the flag after its current sleep, so the join can take about 50 ms. It must
    // finish before the players' connections are destroyed.
    running = false;
    driver.join();

    double compress = 0.0;
    double expand = 0.0;
    // Measured after the driver has ended, so that its sending does not compete with the codec
    // timing.
    CodecCosts(compress, expand);
    std::printf("host with %d players, car states at 20 Hz, 60 Hz frames, %.0f s each way\n", joinedPlayers, kHalfSeconds);
    const char* names[2] = {"direct relay", "throttled"};
    for (int half = 0; half < 2; ++half) {
        const Phase& p = phases[half];
        const double frames = static_cast<double>(std::max<long>(p.frames, 1));
        // Mean working time of a frame in seconds, without the sleep to the next deadline.
        const double frameTime = (p.receive + p.drain + p.flush) / frames;
        // Each record taken is expanded once; each relayed one compressed once per destination.
        const double codec = (static_cast<double>(p.received) * expand + static_cast<double>(p.arrived) * compress) * 1e-9 / frames;
        std::printf("%-13s receive %7.3f ms  drain %7.3f ms  flush %7.3f ms  per frame (%ld frames)\n", names[half],
                    p.receive / frames * 1e3, p.drain / frames * 1e3, p.flush / frames * 1e3, p.frames);
        // With all 103 players sending 20 states a second, 2060 received per second is the
        // ceiling. If 10300 were sent in a half and 10197 received, the loss reads 1.00%.
        std::printf("%-13s received %8.0f/s  relayed to players %8.0f/s  loss %5.2f%%  codec share %5.1f%%\n", "",
                    static_cast<double>(p.received) / kHalfSeconds, static_cast<double>(p.arrived) / kHalfSeconds,
                    p.sent > 0 ? 100.0 * (1.0 - static_cast<double>(p.received) / static_cast<double>(p.sent)) : 0.0,
                    frameTime > 0.0 ? 100.0 * codec / frameTime : 0.0);
    }
    // A record sent late in the first half can arrive in the second: the whole run's loss
    // has no such edge.
    const long sentAll = phases[0].sent + phases[1].sent;
    const long receivedAll = phases[0].received + phases[1].received;
    std::printf("whole run: sent %ld, received %ld, loss %5.2f%%\n", sentAll, receivedAll,
                sentAll > 0 ? 100.0 * (1.0 - static_cast<double>(receivedAll) / static_cast<double>(sentAll)) : 0.0);
    std::printf("compress %.0f ns, expand %.0f ns per car state\n", compress, expand);
    // The players' connections go first, while the host's transport still exists.
    for (auto& player : players)
        VirIvevuv::DestroyConnection(&player->connection);
    NetComm::Exit();
    return 0;
}
