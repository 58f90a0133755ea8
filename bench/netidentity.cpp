// The identity's cost where a server meets a joining player: microseconds per ticket made
// (one signature, on the client) and per user connect verified (a challenge issued, two
// signatures checked, the verdict delivered, on the server).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "BenchSupport.h"
#include "Platform/Content/Identity.h"

namespace {

namespace content = plat::content;
using Bytes = std::vector<unsigned char>;

// The server's start and the client's game connection both use this id.
constexpr uint32_t kAppId = 4242;
constexpr long kRounds = 2000;

// Swallows the identity's trace lines so that they do not mix with the printed figures.
void Quiet(const char*) {}

// Counts approvals, so the last line can show that the timed connects were really accepted and not
// just turned away quickly.
struct Accepted {
    long count = 0;
    void OnApprove(const content::GSClientApprove_t&) { ++count; }
};

// The buffer starts at the largest output size and is cut to the length written, so callers can
// pass size() on as the ticket's length.
Bytes Ticket(const Bytes& challenge)
{
    Bytes ticket(content::kIdentityOutputBytes);
    uint32_t length = 0;
    content::SteamGetEncryptedUserIDTicket(challenge.data(), static_cast<uint32_t>(challenge.size()), ticket.data(),
                                           static_cast<uint32_t>(ticket.size()), &length, nullptr);
    ticket.resize(length);
    return ticket;
}

Bytes Challenge()
{
    Bytes challenge(content::kIdentityOutputBytes);
    uint32_t length = 0;
    content::SteamGameServer()->GSGetSteam2GetEncryptionKeyToSendToNewClient(challenge.data(), &length,
                                                                             static_cast<uint32_t>(challenge.size()));
    challenge.resize(length);
    return challenge;
}

} // namespace

int main()
{
    const std::string clientFolder = bench::ScratchFolder("netidentity-client");
    const std::string serverFolder = bench::ScratchFolder("netidentity-server");
    content::SetIdentityTraceSink(&Quiet);
    // The folder is one setting for the whole process, so it is set before the server starts and
    // switched before the client starts; that order gives each side its own folder.
    content::SetIdentityUserFolder(serverFolder);
    if (!content::SteamGameServer_Init(0, 26900, 0, 0, 0, 2, kAppId, "dummyPath", "dummyVersion")) {
        std::printf("the server's identity could not be made\n");
        return 1;
    }
    content::SetIdentityUserFolder(clientFolder);
    if (!content::SteamAPI_Init()) {
        std::printf("the client's identity could not be made\n");
        return 1;
    }
    const uint64_t serverId = content::SteamGameServer()->GetUserId();
    // One connection blob, cut to the length returned, serves for all connects; it needs the
    // server's id, so the server must be running by now.
    Bytes blob(content::kIdentityOutputBytes);
    blob.resize(static_cast<size_t>(
        content::SteamUser()->InitiateGameConnection(blob.data(), static_cast<int>(blob.size()), serverId, kAppId, 0, 0,
                                                     false)));

    // One challenge is reused for all timed tickets, which keeps the cost of issuing challenges
    // out of the ticket figure.
    const Bytes challenge = Challenge();
    const double ticketNs = bench::NanosecondsPer(kRounds, [&](long n) {
        for (long i = 0; i < n; ++i) {
            Bytes ticket = Ticket(challenge);
            bench::Keep(ticket);
        }
    });

    // Tickets are made outside the timed part, in batches the server's challenge store
    // holds: the server's work alone is measured.
    Accepted accepted;
    content::CCallback<Accepted, content::GSClientApprove_t> approve(&accepted, &Accepted::OnApprove, true);
    constexpr long kBatch = 200;
    // Starts far above any real time so that the first run replaces it. The fastest of the ten
    // runs is kept, as the one least disturbed by other work.
    double verifyNs = 1e30;
    long connects = 0;
    uint32_t connection = 0;
    for (int run = 0; run < 10; ++run) {
        // Each ticket answers a challenge of its own, and the clock starts when the whole batch is
        // ready.
        std::vector<Bytes> tickets;
        for (long i = 0; i < kBatch; ++i)
            tickets.push_back(Ticket(Challenge()));
        const auto start = std::chrono::steady_clock::now();
        for (const Bytes& ticket : tickets) {
            // The connection number keeps rising across runs, so the 2000 connects all have
            // different numbers.
            content::SteamGameServer()->SendUserConnect(++connection, ticket.data(),
                                                        static_cast<uint32_t>(ticket.size()), 0, 27015, blob.data(),
                                                        static_cast<uint32_t>(blob.size()));
            // Called inside the timed loop after each connect, so the delivery of the verdict is
            // part of the figure.
            content::SteamGameServer_RunCallbacks();
        }
        const auto stop = std::chrono::steady_clock::now();
        connects += kBatch;
        // A batch that takes 40 ms gives 200000 ns per connect, printed as 200.0 us.
        verifyNs = std::min(verifyNs, std::chrono::duration<double, std::nano>(stop - start).count() / kBatch);
    }
    std::printf("identity ticket made:          %8.1f us\n", ticketNs / 1000.0);
    std::printf("identity user connect verified: %8.1f us\n", verifyNs / 1000.0);
    std::printf("accepted %ld of %ld connects\n", accepted.count, connects);

    // With an error code passed in, a folder that cannot be removed does not throw and the figures
    // still stand.
    std::error_code ignored;
    std::filesystem::remove_all(clientFolder, ignored);
    std::filesystem::remove_all(serverFolder, ignored);
    return 0;
}
