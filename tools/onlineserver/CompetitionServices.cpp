/*
 * Answers the requests of four competition protocols from tables held in memory. Handle picks the
 * handler by protocol number, and each handler reads an 8-bit request id, looks up what it needs
 * and sends its reply through the OnlineServer. The authenticator and the results protocol work in
 * two steps: a plain request names a competition and starts a key challenge, and the requests that
 * follow count only when they arrive enciphered. A reply buffer gets its size before the first bit
 * is written, so the size sums must keep pace with the fields written after them.
 */
#include "CompetitionServices.h"

#include "Framework/BitBuffer.h"
#include "NetCommon/CompetitionAuthenticatorProtocolClient.h"
#include "NetCommon/CompetitionProtocolClients.h"
#include "NetCommon/ResultsReportingProtocolClient.h"
#include "OnlineServer.h"

namespace onlineserver {

using tarn::MemoryInBitBuffer;
using tarn::MemoryOutBitBuffer;

namespace {

using Registration = tarn::CompetitionRegistrationProtocolClient;
using Status = tarn::CompetitionStatusProtocolClient;
using Authenticator = tarn::CompetitionAuthenticatorProtocolClient;
using Results = tarn::ResultsReportingProtocolClient;

// Room for the fields of one reply beside its texts.
constexpr uint32_t kFieldBits = 1024;

// Gives the room a leaderboard needs: 200 bits and the own row's name, then 80 bits and the name
// for each row, at 8 bits a character. An own name of 4 characters and rows named with 3 and 5
// give 200 + 32 + 104 + 120 = 456.
uint32_t LeaderboardBits(const tarn::Leaderboard& board)
{
    uint32_t bits = 200 + static_cast<uint32_t>(board.ownRow.name.size()) * 8;
    for (const tarn::LeaderboardRow& row : board.rows)
        bits += 80 + static_cast<uint32_t>(row.name.size()) * 8;
    return bits;
}

} // namespace

void CompetitionServices::Handle(int peer, int protocol, uint32_t accountId, MemoryInBitBuffer& in, bool encrypted)
{
    switch (protocol) {
    case Registration::kProtocolId: HandleRegistration(peer, in); break;
    case Authenticator::kProtocolId: HandleAuthenticator(peer, in, encrypted); break;
    case Status::kProtocolId: HandleStatus(peer, accountId, in); break;
    case Results::kProtocolId: HandleResults(peer, in, encrypted); break;
    // A protocol without a handler is dropped without a reply.
    default: break;
    }
}

// --- Registration (3) ------------------------------------------------------------------

void CompetitionServices::HandleRegistration(int peer, MemoryInBitBuffer& in)
{
    const uint32_t id = in.ReadBits(8);
    if (id == Registration::kRequest3) {
        MemoryOutBitBuffer ready;
        ready.Allocate(64);
        ready.WriteBits(Registration::kReplyReady, 8);
        server_.SendProtocolMessage(peer, ready, false);
    } else if (id == Registration::kRequestCompetitionList) {
        // Sums the room for the whole list first. The fixed fields of one entry take 129 bits,
        // four 32-bit numbers and a flag, so 200 covers them, and the three texts are counted on
        // their own. A new field in the loop below needs its share here.
        uint32_t bits = kFieldBits;
        for (const auto& [key, c] : competitions_)
            bits += 200 + tarn::TextBits(c.name) + tarn::TextBits(c.secondText) + tarn::TextBits(c.typeText);
        MemoryOutBitBuffer list;
        list.Allocate(bits);
        list.WriteBits(Registration::kReplyCompetition, 8);
        // The count goes ahead of the entries, which follow in the order of their ids because the
        // map is sorted. With no competitions the client gets a count of 0 and nothing after it.
        list.WriteBits(static_cast<uint32_t>(competitions_.size()), 32);
        for (const auto& [key, c] : competitions_) {
            list.WriteBits(c.id, 32);
            tarn::WriteText(list, c.name);
            tarn::WriteText(list, c.secondText);
            list.WriteBits(c.registrationClosed ? 1u : 0u, 1);
            list.WriteBits(c.productId, 32);
            list.WriteBits(c.addOnCode, 32);
            list.WriteBits(c.messageId, 32);
            tarn::WriteText(list, c.typeText);
        }
        server_.SendProtocolMessage(peer, list, false);
    }
}

// --- Competition authenticator (4) -----------------------------------------------------

void CompetitionServices::HandleAuthenticator(int peer, MemoryInBitBuffer& in, bool encrypted)
{
    const uint32_t id = in.ReadBits(8);
    if (id == Authenticator::kRequestCompetition && !encrypted) {
        const uint32_t competition = in.ReadBits(32);
        // An unknown competition starts no challenge, and a choice this peer made earlier stays as
        // it was.
        if (!competitions_.count(competition)) {
            MemoryOutBitBuffer none;
            none.Allocate(64);
            none.WriteBits(Authenticator::kReplyNoCompetition, 8);
            server_.SendProtocolMessage(peer, none, false);
            return;
        }
        // Kept by peer, because the later questions name only an account and are answered for this
        // competition. Naming another one replaces it.
        authenticatorCompetition_[peer] = competition;
        // Answers about players travel under the competition password.
        server_.SendKeyChallenge(peer);
        return;
    }
    // Questions about players count only enciphered, after the competition was named.
    const auto asked = authenticatorCompetition_.find(peer);
    // All four conditions must hold, and a question that fails one gets no reply at all.
    if (id != Authenticator::kRequestUser || !encrypted || asked == authenticatorCompetition_.end() ||
        !server_.HasPassedKeyChallenge(peer))
        return;
    const uint32_t account = in.ReadBits(32);
    const auto user = users_.find(account);
    MemoryOutBitBuffer reply;
    reply.Allocate(kFieldBits + (user != users_.end() ? tarn::TextBits(user->second.name) : 0));
    // The tests go from the account to its entry in the competition, so the last branch can use
    // at() without a missing key throwing.
    if (user == users_.end()) {
        reply.WriteBits(Authenticator::kReplyNotRegistered, 8);
        reply.WriteBits(account, 32);
    } else if (!user->second.states.count(asked->second)) {
        reply.WriteBits(Authenticator::kReplyNotInCompetition, 8);
        reply.WriteBits(account, 32);
    } else {
        reply.WriteBits(Authenticator::kReplyUserStatus, 8);
        reply.WriteBits(account, 32);
        tarn::WriteText(reply, user->second.name);
        reply.WriteBits(user->second.states.at(asked->second), 8);
        reply.WriteBits(user->second.value, 32);
        reply.WriteBits(1, 1);
        reply.WriteBits(user->second.secondFlag ? 1u : 0u, 1);
    }
    server_.SendProtocolMessage(peer, reply, true);
}

// --- Competition status (5) ------------------------------------------------------------

void CompetitionServices::HandleStatus(int peer, uint32_t accountId, MemoryInBitBuffer& in)
{
    const uint32_t id = in.ReadBits(8);
    // The tag is the client's own number for the request. Each reply below repeats it, so that the
    // client can match the two.
    const uint32_t tag = in.ReadBits(32);
    // Two of the requests carry an extra word before the competition id. Its value is not used,
    // but it must be read, or the id would be taken from the wrong place.
    uint32_t mode = 0;
    if (id == Status::kRequestServerIpPort || id == Status::kRequest2)
        mode = in.ReadBits(32);
    (void)mode;
    const uint32_t competitionId = in.ReadBits(32);
    // A cut message or an id past the last known request is dropped before any lookup.
    if (in.IsOverflow() || id > Status::kRequestUrl)
        return;
    const auto competition = competitions_.find(competitionId);
    const auto user = users_.find(accountId);
    MemoryOutBitBuffer reply;
    // The buffer is sized for the largest reply these lookups allow, before it is known which
    // branch will write.
    uint32_t bits = kFieldBits;
    if (competition != competitions_.end())
        bits += LeaderboardBits(competition->second.leaderboard) + static_cast<uint32_t>(competition->second.url.size()) * 8;
    if (user != users_.end())
        bits += tarn::TextBits(user->second.statusText);
    reply.Allocate(bits);
    // The refusals come first and in this order: no such competition, unknown account, not entered
    // in it. The branches after them may therefore use both iterators and the player's state.
    if (competition == competitions_.end()) {
        reply.WriteBits(Status::kReplyNoSuchCompetition, 8);
        reply.WriteBits(tag, 32);
        reply.WriteBits(competitionId, 32);
    } else if (user == users_.end()) {
        reply.WriteBits(Status::kReplyNotRegistered, 8);
        reply.WriteBits(tag, 32);
    } else if (!user->second.states.count(competitionId)) {
        reply.WriteBits(Status::kReplyNotRegisteredFor, 8);
        reply.WriteBits(tag, 32);
        reply.WriteBits(competitionId, 32);
    } else if (id == Status::kRequestStatus) {
        const CompetitionUser& u = user->second;
        reply.WriteBits(Status::kReplyStatus, 8);
        reply.WriteBits(tag, 32);
        reply.WriteBits(0, 32);
        reply.WriteBits(u.states.at(competitionId), 8);
        reply.WriteBits(u.serverId, 32);
        reply.WriteBits(u.spectator ? 1u : 0u, 1);
        reply.WriteBits(0, 1);
        tarn::WriteText(reply, u.statusText);
    } else if (id == Status::kRequestUrl) {
        reply.WriteBits(Status::kReplyUrl, 8);
        reply.WriteBits(tag, 32);
        reply.WriteBits(0, 32);
        tarn::WriteShortText(reply, competition->second.url);
    } else if (competition->second.serverAddress == 0) {
        // The requests that are neither for the status nor for the URL end here or in the branch
        // below. An address of 0 means that no game server is set.
        reply.WriteBits(Status::kReplyNoServer, 8);
        reply.WriteBits(tag, 32);
        reply.WriteBits(0, 32);
        reply.WriteBits(0, 32);
        reply.WriteBits(0, 32);
    } else {
        reply.WriteBits(Status::kReplyServerAddress, 8);
        reply.WriteBits(tag, 32);
        reply.WriteBits(0, 32);
        reply.WriteBits(0, 32);
        reply.WriteBits(0, 32);
        reply.WriteBits(competition->second.serverAddress, 32);
        reply.WriteBits(competition->second.serverPort, 16);
    }
    server_.SendProtocolMessage(peer, reply, false);
    // A status answer comes with the competition's standings under the same tag.
    if (id == Status::kRequestStatus && reply.GetSize() > 0 &&
        reinterpret_cast<const uint8_t*>(reply.GetData())[0] == Status::kReplyStatus &&
        !competition->second.leaderboard.rows.empty()) {
        // The first byte of the reply just built tells whether the status branch ran. It is tested
        // before the competition is used, since after a failed lookup that iterator points to no
        // entry.
        MemoryOutBitBuffer board;
        board.Allocate(kFieldBits + LeaderboardBits(competition->second.leaderboard));
        board.WriteBits(Status::kReplyLeaderboard, 8);
        board.WriteBits(tag, 32);
        board.WriteBits(0, 32);
        tarn::WriteLeaderboard(board, competition->second.leaderboard);
        server_.SendProtocolMessage(peer, board, false);
    }
}

// --- Results reporting (7) -------------------------------------------------------------

void CompetitionServices::HandleResults(int peer, MemoryInBitBuffer& in, bool encrypted)
{
    const uint32_t id = in.ReadBits(8);
    if (id == Results::kRequestCompetition && !encrypted) {
        in.ReadBits(32);
        // Records travel under the competition password.
        server_.SendKeyChallenge(peer);
        return;
    }
    // Records are taken only enciphered, and only with an id in the range from qualification to
    // race.
    if (!encrypted || id < Results::kRequestQualification || id > Results::kRequestRace)
        return;
    // The field widths of each record, after its result id.
    static const std::vector<int> kQualification = {32, 16, 16, 32, 32, 3, 32, 32, 32};
    static const std::vector<int> kGrid = {16, 16, 4, 32};
    static const std::vector<int> kRace = {16, 16, 32, 32, 4, 7, 32, 7, 32, 5, 3, 3, 32};
    // The request id picks the layout. A grid record, for example, is read as four fields of 16,
    // 16, 4 and 32 bits, 68 in all after its result id.
    const std::vector<int>& widths =
        id == Results::kRequestQualification ? kQualification : id == Results::kRequestGrid ? kGrid : kRace;
    ResultRecord record;
    record.peer = peer;
    record.kind = static_cast<uint8_t>(id);
    record.resultId = in.ReadBits(32);
    for (int width : widths)
        record.fields.push_back(in.ReadBits(width));
    // A record that ends too early is neither stored nor acknowledged.
    if (in.IsOverflow())
        return;
    // Stored before the test for holding, so that a held record still shows in GetResults.
    results_.push_back(record);
    if (holdingResults_)
        return;
    // A record sent again adds nothing to this set, but it is acknowledged again.
    acknowledged_.insert(record.resultId);
    MemoryOutBitBuffer ack;
    ack.Allocate(64);
    ack.WriteBits(Results::kReplyAccepted, 8);
    ack.WriteBits(record.resultId, 32);
    server_.SendProtocolMessage(peer, ack, true);
}

// Goes out enciphered, so it belongs after SendKeyChallenge, which gives the peer's translator its
// key.
void CompetitionServices::SendResultsLeaderboard(int peer, uint32_t tag, const tarn::Leaderboard& board)
{
    MemoryOutBitBuffer message;
    message.Allocate(kFieldBits + LeaderboardBits(board));
    message.WriteBits(Results::kReplyLeaderboard, 8);
    message.WriteBits(tag, 32);
    tarn::WriteLeaderboard(message, board);
    server_.SendProtocolMessage(peer, message, true);
}

} // namespace onlineserver
