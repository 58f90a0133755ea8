#pragma once
// The two clients of the online competitions. The registration client (protocol 3) lists
// the competitions that exist; the status client (protocol 5) answers questions about one
// competition: the player's status in it, a game server to join, its web address and its
// leaderboard. Every status request carries a tag that the caller chooses and the reply
// carries back; matching replies to questions is the caller's business.
#include <cstdint>
#include <string>
#include <vector>

#include "NetCommon/Leaderboard.h"
#include "NetCommon/ProtocolClient.h"

namespace tarn {

// A byte count of 10 bits and that many bytes, read into a zeroed buffer of 1024 bytes
// and taken up to its first zero byte. Stops at the first byte past the message.
std::string ReadShortText(InBitBuffer& in);
void WriteShortText(OutBitBuffer& out, const std::string& text);
// The own row (name, time, position, flag), a row count of 6 bits and the rows (name,
// time, flag); row i stands at position i + 1. Flags keep their low 8 bits.
void ReadLeaderboard(InBitBuffer& in, Leaderboard& board);
void WriteLeaderboard(OutBitBuffer& out, const Leaderboard& board);

class CompetitionRegistrationProtocolClientCallbacks {
public:
    virtual ~CompetitionRegistrationProtocolClientCallbacks() = default;
    virtual void OnReply6(uint8_t /*code*/, std::string /*a*/, std::string /*b*/, std::string /*c*/, std::string /*d*/,
                          bool /*e*/, std::string /*f*/)
    {
    }
    virtual void OnReply7(uint32_t /*value*/, bool /*f*/, std::vector<std::string> /*texts*/) {}
    virtual void OnReady() {}
    virtual void OnReply9() {}
    virtual void OnReply10() {}
    virtual void OnReply11() {}
    virtual void OnReply12() {}
    virtual void OnReply13() {}
    virtual void OnEncryptionFailed() {}
    virtual void OnReply14() {}
    // remaining: the number of entries of the same reply that follow this one.
    virtual void OnCompetition(uint32_t /*competitionId*/, uint32_t /*messageId*/, std::string /*name*/,
                               std::string /*typeText*/, std::string /*secondText*/, bool /*registrationClosed*/,
                               uint32_t /*productId*/, uint32_t /*addOnCode*/, uint32_t /*remaining*/)
    {
    }
};

class CompetitionRegistrationProtocolClient : public ProtocolClient {
public:
    static constexpr int kProtocolId = 3;
    static constexpr int kProtocolVersion = 2;
    enum : uint8_t {
        kRequest3 = 3,
        kReply6 = 6,
        kReply7 = 7,
        kReplyReady = 8,
        kReply9 = 9,
        kReply10 = 10,
        kReply11 = 11,
        kReply12 = 12,
        kReply13 = 13,
        kReply14 = 14,
        kRequestCompetitionList = 15,
        kReplyCompetition = 16,
    };

    void SetCallbacks(CompetitionRegistrationProtocolClientCallbacks* callbacks) { callbacks_ = callbacks; }
    int GetProtocolId() const override { return kProtocolId; }
    int GetProtocolVersion() const override { return kProtocolVersion; }
    void HandleMessage(MemoryInBitBuffer& message, uint32_t accountId, bool encrypted) override;
    void OnAccountId(uint32_t accountId) override { accountId_ = accountId; }
    // The four bytes of the account id, least significant first.
    void GetEncryptionKey(std::vector<uint8_t>& key) override;
    void OnEncryptionFailed() override;

    bool SendRequest3();
    bool RequestCompetitionList();

    uint32_t GetAccountId() const { return accountId_; }
    bool IsKeyHandedOut() const { return keyHandedOut_ != 0; }

private:
    bool SendId(uint8_t id);

    CompetitionRegistrationProtocolClientCallbacks* callbacks_ = nullptr;
    uint32_t accountId_ = 0;
    uint8_t keyHandedOut_ = 0;
};

class CompetitionStatusProtocolClientCallbacks {
public:
    virtual ~CompetitionStatusProtocolClientCallbacks() = default;
    virtual void OnStatus(uint32_t tag, uint32_t a, std::string text, uint8_t state, uint32_t serverId, bool spectator,
                          bool e) = 0;
    virtual void OnServerAddress(uint32_t tag, uint32_t x1, uint32_t x2, uint32_t x3, uint32_t address,
                                 uint16_t port) = 0;
    virtual void OnUrl(uint32_t tag, uint32_t value, const std::string& url) = 0;
    virtual void OnLeaderboard(uint32_t tag, uint32_t value, const Leaderboard& board) = 0;
    virtual void OnNotRegistered(uint32_t tag) = 0;
    virtual void OnNoSuchCompetition(uint32_t tag, uint32_t value) = 0;
    virtual void OnNotRegisteredFor(uint32_t tag, uint32_t value) = 0;
    virtual void OnNoServer(uint32_t tag, uint32_t w1, uint32_t w2, uint32_t w3) = 0;
    virtual void OnServerError(uint32_t tag) = 0;
};

class CompetitionStatusProtocolClient : public ProtocolClient {
public:
    static constexpr int kProtocolId = 5;
    static constexpr int kProtocolVersion = 1;
    enum : uint8_t {
        kRequestStatus = 0,
        kRequestServerIpPort = 1,
        kRequest2 = 2,
        kRequestUrl = 3,
        kReplyStatus = 5,
        kReplyServerAddress = 6,
        kReplyUrl = 7,
        kReplyLeaderboard = 8,
        kReplyNotRegistered = 9,
        kReplyNoSuchCompetition = 10,
        kReplyNotRegisteredFor = 11,
        kReplyNoServer = 12,
        kReplyServerError = 13,
    };

    void SetCallbacks(CompetitionStatusProtocolClientCallbacks* callbacks) { callbacks_ = callbacks; }
    int GetProtocolId() const override { return kProtocolId; }
    int GetProtocolVersion() const override { return kProtocolVersion; }
    void HandleMessage(MemoryInBitBuffer& message, uint32_t accountId, bool encrypted) override;

    bool SendStatusQuery(uint32_t tag, uint32_t competitionId);
    bool SendServerIpPortQuery(uint32_t tag, uint32_t mode, uint32_t competitionId, uint32_t serverId);
    // Asks for any server of the competition: the query ends with an empty game filter.
    bool SendRequest2(uint32_t tag, uint32_t mode, uint32_t competitionId);
    bool SendUrlQuery(uint32_t tag, uint32_t competitionId);

private:
    CompetitionStatusProtocolClientCallbacks* callbacks_ = nullptr;
};

} // namespace tarn
