// Any replies of a competition status server: leaderboards hold at most 63 rows and
// texts no more than the buffers they are read into.
#include "NetCommon/CompetitionProtocolClients.h"
#include "competition_messages.h"
#include "fuzz_check.h"

using fuzz_check::Check;

namespace {

// Hands each message of the input to one status client, which reports what it decoded to the
// Checker. The limits are tested inside the callbacks, so the entry point has nothing left to
// verify afterwards. The client lives through all messages of an input, so earlier ones may
// influence later ones.
struct Checker : tarn::CompetitionStatusProtocolClientCallbacks {
    void OnStatus(uint32_t, uint32_t, std::string text, uint8_t, uint32_t, bool, bool) override
    {
        Check(text.size() <= tarn::kMaxTextBytes);
    }
    // Carries numbers only, so there is no text length to test.
    void OnServerAddress(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint16_t) override {}
    void OnUrl(uint32_t, uint32_t, const std::string& url) override { Check(url.size() < 1024); }
    void OnLeaderboard(uint32_t, uint32_t, const tarn::Leaderboard& board) override
    {
        Check(board.rows.size() <= 63);
        // The player's own row is held apart from the list, so the loop below does not cover it.
        Check(board.ownRow.name.size() < 1024 && board.ownRow.flag >= 0 && board.ownRow.flag <= 255);
        for (size_t i = 0; i < board.rows.size(); ++i)
            Check(board.rows[i].position == static_cast<int32_t>(i + 1) && board.rows[i].name.size() < 1024);
    }
    void OnNotRegistered(uint32_t) override {}
    void OnNoSuchCompetition(uint32_t, uint32_t) override {}
    void OnNotRegisteredFor(uint32_t, uint32_t) override {}
    void OnNoServer(uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void OnServerError(uint32_t) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8192)
        return 0;
    tarn::CompetitionStatusProtocolClient client;
    Checker checker;
    client.SetCallbacks(&checker);
    fuzz_competition::ForEachMessage(data, size, [&](tarn::MemoryInBitBuffer& message, bool encrypted, uint32_t) {
        client.HandleMessage(message, 0, encrypted);
    });
    return 0;
}
