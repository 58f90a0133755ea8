// The costs of hosting and joining on the loopback address: the time from a join by
// address to the joined mode (median and worst of 50 joins against the same host, paced
// within the host's 16 join answers a second per address),
// and what the host spends per join request, answered and dropped, under a flood of
// 10,000 requests from one address and for 64 requests a second from 8 addresses.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "App/Source/Profile/plrfile.h"
#include "Net/NetCommImpl.h"
#include "Net/WinsockConnection.h"
#include "Net/WireProtocol.h"
#include "Net/netcomm.h"
#include "Platform/System/System.h"
#include "support/LoopbackSockets.h"

namespace {

using namespace tarn;
using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

VirIvevuv::Connection* MakeHost(int firstPort, VirIvevuv::Response& response)
{
    VirIvevuv::ConnectionSettings settings;
    settings.response = &response;
    settings.firstPort = static_cast<uint16_t>(firstPort);
    settings.lastPort = static_cast<uint16_t>(firstPort + 16);
    std::snprintf(settings.applicationId, sizeof settings.applicationId, "VORANTE");
    VirIvevuv::Connection* host = nullptr;
    if (!VirIvevuv::CreateConnection(settings, &host))
        return nullptr;
    VirIvevuv::WSSessDesc description;
    uint8_t identity[VirIvevuv::kSessionIdentityBytes];
    VirIvevuv::MakeSessionIdentity(identity, "VNX", "bnch", "1");
    int port = 0;
    if (host->HostSession(identity, &description, "pw", &port) != VirIvevuv::kResultOk)
        return nullptr;
    host->SetAcceptingJoins(true);
    return host;
}

void JoinTimes()
{
    const int first = testing_support::FindFreePortRange(16);
    VirIvevuv::Response response;
    VirIvevuv::Connection* host = MakeHost(first, response);
    if (!host) {
        std::printf("join to joined mode: no host\n");
        return;
    }
    NetComm::SetTransportPortsForTest(static_cast<uint16_t>(first), static_cast<uint16_t>(first + 16));
    NetComm::CreateTransport();
    const std::string address = "127.0.0.1:" + std::to_string(first);
    std::vector<double> times;
    for (int i = 0; i < 50; ++i) {
        const Clock::time_point start = Clock::now();
        if (!NetComm::JoinByAddress(address.c_str(), "pw"))
            break;
        while (NetComm::GetMode() != kNetClient && Ms(start, Clock::now()) < 5000.0)
            plat::SleepMs(0);
        times.push_back(Ms(start, Clock::now()));
        NetComm::Close();
        // One address gets 16 join answers a second: the joins are paced within that, so
        // that the figure is the join's and not the budget's.
        plat::SleepMs(1000 / VirIvevuv::WinsockConnection::kJoinAnswersPerAddressPerSecond + 5);
    }
    std::sort(times.begin(), times.end());
    if (!times.empty())
        std::printf("join to joined mode over loopback: median %.2f ms, worst %.2f ms (%zu joins)\n",
                    times[times.size() / 2], times.back(), times.size());
    NetComm::Exit();
    VirIvevuv::DestroyConnection(&host);
}

// Nanoseconds per request handed to the host's datagram handler.
double PerRequest(VirIvevuv::WinsockConnection& host, const plat::net::Endpoint& from, int count)
{
    const std::string request = VirIvevuv::MakeJoinRequestText("VORANTE", "");
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i)
        host.HandleDatagram(reinterpret_cast<const uint8_t*>(request.data()), static_cast<int>(request.size()), from);
    return Ms(start, Clock::now()) * 1e6 / count;
}

void RequestCosts()
{
    const int first = testing_support::FindFreePortRange(16);
    VirIvevuv::Response response;
    VirIvevuv::Connection* host = MakeHost(first, response);
    if (!host) {
        std::printf("join request costs: no host\n");
        return;
    }
    auto& winsock = *static_cast<VirIvevuv::WinsockConnection*>(host->GetImpl());
    const plat::net::Endpoint flood{(127u << 24) | 2u, 9};
    const int answered = VirIvevuv::WinsockConnection::kJoinAnswersPerAddressPerSecond;
    const double answeredNs = PerRequest(winsock, flood, answered);
    const double droppedNs = PerRequest(winsock, flood, 10000 - answered);
    std::printf("flood of 10000 join requests from one address: %.0f ns per answered, %.0f ns per dropped\n",
                answeredNs, droppedNs);
    winsock.AddClockOffset(1.1);
    double spread = 0.0;
    for (uint32_t n = 2; n <= 9; ++n)
        spread += PerRequest(winsock, plat::net::Endpoint{(127u << 24) | n, 9}, 8);
    std::printf("64 join requests a second from 8 addresses: %.0f ns per request\n", spread / 8.0);
    VirIvevuv::DestroyConnection(&host);
}

} // namespace

int main()
{
    gPlayerFile.SelectGameMode(kModeMultiplayer);
    JoinTimes();
    RequestCosts();
    return 0;
}
