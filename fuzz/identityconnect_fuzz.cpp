// Arbitrary ticket and blob bytes and lengths handed to the game server's user-connect
// call, as a joining client's answer arrives from the network. The first byte chooses
// between raw bytes and a genuine ticket and blob (over a challenge the server issued)
// with the input XORed into them. The call must refuse the sizes it cannot take at once,
// and the server may accept only the genuine, unchanged pair.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Content/Identity.h"
#include "fuzz_check.h"

namespace content = plat::content;

namespace {

using Bytes = std::vector<unsigned char>;

constexpr uint32_t kAppId = 4242;

void Quiet(const char*) {}

std::string MakeFolder()
{
    char pattern[] = "/tmp/vorante-identity-fuzz-XXXXXX";
    fuzz_check::Check(mkdtemp(pattern) != nullptr);
    return pattern;
}

// A client folder and a server folder, each with its key pair, made on first use and
// removed when the run ends.
struct Folders {
    std::string client = MakeFolder();
    std::string server = MakeFolder();
    Folders()
    {
        content::SetIdentityTraceSink(&Quiet);
        content::SetIdentityUserFolder(client);
        fuzz_check::Check(content::SteamAPI_Init());
        content::SetIdentityUserFolder(server);
        fuzz_check::Check(content::SteamGameServer_Init(0, 26900, 0, 0, 0, 2, kAppId, "dummyPath", "dummyVersion"));
    }
    ~Folders()
    {
        std::error_code ignored;
        std::filesystem::remove_all(client, ignored);
        std::filesystem::remove_all(server, ignored);
    }
};

void StartOnce()
{
    static Folders folders;
}

struct Verdicts {
    int accepted = 0;
    int approved = 0;
    int denied = 0;
    void OnAccept(const content::GSClientSteam2Accept_t&) { ++accepted; }
    void OnApprove(const content::GSClientApprove_t&) { ++approved; }
    void OnDeny(const content::GSClientSteam2Deny_t& e)
    {
        fuzz_check::Check(e.reason == content::kDenyNotVerified || e.reason == content::kDenyChallengeUnknown);
        ++denied;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StartOnce();
    if (size < 4)
        return 0;
    const bool genuine = (data[0] & 1) != 0;
    size_t ticketLength = data[1] | size_t(data[2] & 3) << 8;
    size_t blobLength = data[3];
    data += 4;
    size -= 4;

    Bytes ticket;
    Bytes blob;
    bool changed = false;
    if (genuine) {
        Bytes challenge(content::kIdentityOutputBytes);
        uint32_t length = 0;
        fuzz_check::Check(content::SteamGameServer()->GSGetSteam2GetEncryptionKeyToSendToNewClient(
            challenge.data(), &length, uint32_t(challenge.size())));
        ticket.resize(content::kIdentityOutputBytes);
        uint32_t made = 0;
        fuzz_check::Check(content::SteamGetEncryptedUserIDTicket(challenge.data(), length, ticket.data(),
                                                                 uint32_t(ticket.size()), &made, nullptr) == 0);
        ticket.resize(made);
        blob.resize(content::kIdentityOutputBytes);
        const int blobMade = content::SteamUser()->InitiateGameConnection(
            blob.data(), int(blob.size()), content::SteamGameServer()->GetUserId(), kAppId, 0, 0, false);
        fuzz_check::Check(blobMade == int(content::kConnectionBlobBytes));
        blob.resize(size_t(blobMade));
        // The rest of the input is XORed into ticket then blob.
        for (size_t i = 0; i < size && i < ticket.size() + blob.size(); ++i) {
            unsigned char& target = i < ticket.size() ? ticket[i] : blob[i - ticket.size()];
            target ^= data[i];
            changed = changed || data[i] != 0;
        }
    } else {
        ticketLength = std::min(ticketLength, size);
        blobLength = std::min(blobLength, size - ticketLength);
        ticket.assign(data, data + ticketLength);
        blob.assign(data + ticketLength, data + ticketLength + blobLength);
    }

    Verdicts verdicts;
    {
        content::CCallback<Verdicts, content::GSClientSteam2Accept_t> accept(&verdicts, &Verdicts::OnAccept, true);
        content::CCallback<Verdicts, content::GSClientApprove_t> approve(&verdicts, &Verdicts::OnApprove, true);
        content::CCallback<Verdicts, content::GSClientSteam2Deny_t> deny(&verdicts, &Verdicts::OnDeny, true);
        const bool taken = content::SteamGameServer()->SendUserConnect(
            1, ticket.empty() ? nullptr : ticket.data(), uint32_t(ticket.size()), 0, 27015,
            blob.empty() ? nullptr : blob.data(), uint32_t(blob.size()));
        const bool sizesFit = ticket.size() >= content::kTicketFixedBytes &&
                              blob.size() == content::kConnectionBlobBytes;
        fuzz_check::Check(taken == sizesFit);
        content::SteamGameServer_RunCallbacks();
        if (!taken) {
            fuzz_check::Check(verdicts.accepted + verdicts.approved + verdicts.denied == 0);
        } else if (verdicts.denied == 0) {
            // Only the genuine pair, untouched, may pass.
            fuzz_check::Check(genuine && !changed && verdicts.accepted == 1 && verdicts.approved == 1);
        } else {
            fuzz_check::Check(verdicts.denied == 1 && verdicts.accepted == 0 && verdicts.approved == 0);
            fuzz_check::Check(!genuine || changed);
        }
    }
    return 0;
}
