#pragma once
// The competition authenticator (protocol 4): a dedicated server that runs a competition
// asks, player by player, whether each account that joined may take part. The link is
// keyed with the competition password, so a wrong password fails the key challenge, and
// every answer about a player travels enciphered; a plain answer about a player is not
// believed.
#include <cstdint>
#include <string>
#include <vector>

#include "NetCommon/ProtocolClient.h"

namespace tarn {

class CompetitionAuthenticatorProtocolClientCallbacks {
public:
    virtual ~CompetitionAuthenticatorProtocolClientCallbacks() = default;
    virtual void OnUserStatus(uint32_t accountId, uint32_t competitionId, std::string playerName, uint8_t status,
                              uint32_t value, bool registered, bool secondFlag) = 0;
    virtual void OnCompetitionNotFound(uint32_t competitionId) = 0;
    virtual void OnUserNotRegistered(uint32_t accountId) = 0;
    virtual void OnUserNotInCompetition(uint32_t accountId, uint32_t competitionId) = 0;
    virtual void OnServerError(uint32_t accountId) = 0;
    virtual void OnEncryptionFailed() = 0;
};

class CompetitionAuthenticatorProtocolClient : public ProtocolClient {
public:
    static constexpr int kProtocolId = 4;
    static constexpr int kProtocolVersion = 1;
    enum : uint8_t {
        kRequestCompetition = 0,
        kRequestUser = 1,
        kReplyUserStatus = 2,
        kReplyNotRegistered = 3,
        kReplyNoCompetition = 4,
        kReplyNotInCompetition = 5,
        kReplyServerError = 6,
    };

    CompetitionAuthenticatorProtocolClient(uint32_t competitionId, const std::string& password);

    void SetCallbacks(CompetitionAuthenticatorProtocolClientCallbacks* callbacks) { callbacks_ = callbacks; }
    int GetProtocolId() const override { return kProtocolId; }
    int GetProtocolVersion() const override { return kProtocolVersion; }
    void OnConnected() override;
    void HandleMessage(MemoryInBitBuffer& message, uint32_t accountId, bool encrypted) override;
    // The password's bytes.
    void GetEncryptionKey(std::vector<uint8_t>& key) override;
    void OnEncryptionFailed() override;

    // Enciphered; the connection drops it while it has no key.
    bool SendUserQuery(uint32_t accountId);

private:
    CompetitionAuthenticatorProtocolClientCallbacks* callbacks_ = nullptr;
    uint32_t competitionId_;
    std::string password_;
};

} // namespace tarn
