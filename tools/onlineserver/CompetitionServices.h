#pragma once
// The competition side of the project's online server: competition registration (3),
// the competition authenticator (4), competition status (5) and results reporting (7).
// The OnlineServer hands it the protocol messages of those connections; it answers
// through the server's sending hooks. Everything is kept in memory.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "NetCommon/Leaderboard.h"

namespace tarn {
class MemoryInBitBuffer;
}

namespace onlineserver {

class OnlineServer;

struct Competition {
    uint32_t id = 0;
    std::string name;
    std::string secondText;
    std::string typeText;
    bool registrationClosed = false;
    uint32_t productId = 0;
    uint32_t addOnCode = 0;
    uint32_t messageId = 0;
    std::string url;
    // The game server that players are sent to; an address of 0 means none.
    uint32_t serverAddress = 0;
    uint16_t serverPort = 0;
    tarn::Leaderboard leaderboard;
};

// A player's standing in the competitions, by account id.
struct CompetitionUser {
    uint32_t accountId = 0;
    std::string name;
    // The competitions the player entered, with the player's state in each.
    std::map<uint32_t, uint8_t> states;
    uint32_t serverId = 0;
    bool spectator = false;
    std::string statusText;
    uint32_t value = 0;
    bool secondFlag = false;
};

// One results record as it arrived.
struct ResultRecord {
    int peer = 0;
    uint8_t kind = 0;
    uint32_t resultId = 0;
    std::vector<uint32_t> fields;
};

class CompetitionServices {
public:
    explicit CompetitionServices(OnlineServer& server) : server_(server) {}

    static bool Serves(int protocol) { return protocol == 3 || protocol == 4 || protocol == 5 || protocol == 7; }
    void Handle(int peer, int protocol, uint32_t accountId, tarn::MemoryInBitBuffer& in, bool encrypted);

    void AddCompetition(const Competition& competition) { competitions_[competition.id] = competition; }
    void AddUser(const CompetitionUser& user) { users_[user.accountId] = user; }
    // Held records are kept but not acknowledged.
    void SetHoldingResults(bool holding) { holdingResults_ = holding; }
    // Every record received, duplicates too, and the ids acknowledged, each once.
    const std::vector<ResultRecord>& GetResults() const { return results_; }
    const std::set<uint32_t>& GetAcknowledged() const { return acknowledged_; }
    // Sends a player's leaderboard on a results connection.
    void SendResultsLeaderboard(int peer, uint32_t tag, const tarn::Leaderboard& board);

private:
    void HandleRegistration(int peer, tarn::MemoryInBitBuffer& in);
    void HandleAuthenticator(int peer, tarn::MemoryInBitBuffer& in, bool encrypted);
    void HandleStatus(int peer, uint32_t accountId, tarn::MemoryInBitBuffer& in);
    void HandleResults(int peer, tarn::MemoryInBitBuffer& in, bool encrypted);

    OnlineServer& server_;
    std::map<uint32_t, Competition> competitions_;
    std::map<uint32_t, CompetitionUser> users_;
    // The competition each authenticator connection asked for.
    std::map<int, uint32_t> authenticatorCompetition_;
    bool holdingResults_ = false;
    std::vector<ResultRecord> results_;
    std::set<uint32_t> acknowledged_;
};

} // namespace onlineserver
