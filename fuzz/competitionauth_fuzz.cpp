// Any replies of a competition authenticator: answers about players count only when
// enciphered, and only the plain "no such competition" ends the link.
#include "NetCommon/CompetitionAuthenticatorProtocolClient.h"
#include "competition_messages.h"
#include "fuzz_check.h"

using fuzz_check::Check;

namespace {

// Judges each callback of the authenticator client by the message that led to it. The entry point
// stores the message's enciphered flag in the Checker before handing the message over, and the
// callbacks test that flag and the competition id against the 8 the client was built with.
struct Checker : tarn::CompetitionAuthenticatorProtocolClientCallbacks {
    bool encrypted = false;
    int notFound = 0;
    void OnUserStatus(uint32_t, uint32_t competition, std::string name, uint8_t, uint32_t, bool, bool) override
    {
        Check(encrypted && competition == 8 && name.size() <= tarn::kMaxTextBytes);
    }
    void OnCompetitionNotFound(uint32_t competition) override
    {
        Check(!encrypted && competition == 8);
        ++notFound;
    }
    void OnUserNotRegistered(uint32_t) override { Check(encrypted); }
    void OnUserNotInCompetition(uint32_t, uint32_t competition) override { Check(encrypted && competition == 8); }
    void OnServerError(uint32_t) override { Check(encrypted); }
    // Any call here fails the run, whatever the message held.
    void OnEncryptionFailed() override { Check(false); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8192)
        return 0;
    tarn::CompetitionAuthenticatorProtocolClient client(8, "password");
    Checker checker;
    client.SetCallbacks(&checker);
    fuzz_competition::ForEachMessage(data, size, [&](tarn::MemoryInBitBuffer& message, bool encrypted, uint32_t) {
        // Must come before HandleMessage, or the callbacks would test the previous message's flag.
        checker.encrypted = encrypted;
        client.HandleMessage(message, 0, encrypted);
    });
    // One counted answer is enough, and without one the client must not ask to finish.
    Check(client.IsFinishRequested() == (checker.notFound > 0));
    return 0;
}
