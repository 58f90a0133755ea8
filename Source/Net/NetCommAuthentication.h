#pragma once
// The identity check of joining players on a competition's dedicated server, the joining
// machine's answers and notices, and the results server's word on each approved account.
#include <cstdint>
#include <string>
#include <vector>

#include "Net/NetCommImpl.h"
#include "NetCommon/ClientConnection.h"
#include "NetCommon/CompetitionAuthenticatorProtocolClient.h"
#include "NetCommon/ConnectionAuthenticators.h"

namespace tarn {

// The kick reasons of the identity check and of the results server's answers.
namespace authkick {
constexpr int32_t kNone = 0;
constexpr int32_t kBanned = 2;
constexpr int32_t kSteamReasonBase = 6; // provider reasons 0..14 become 6..20
constexpr int32_t kHighestSteamReason = 14;
constexpr int32_t kNoClientResponse = 21;
constexpr int32_t kNoVerdict = 22;
constexpr int32_t kServerNotLoggedOn = 23;
constexpr int32_t kRequestFailed = 24;
constexpr int32_t kNoCompetitionAnswer = 27;
constexpr int32_t kNotInCompetition = 28;
constexpr int32_t kQualificationStatus = 29;
constexpr int32_t kRaceWeekendStatus = 30;
constexpr int32_t kStatusSix = 31;
constexpr int32_t kOtherServer = 32;
constexpr int32_t kServerError = 33;
constexpr int32_t kNameDiffers = 34;
} // namespace authkick

// The kick reason for a provider's deny or kick reason: 0..14 plus 6, anything else 0.
int32_t KickReasonOfSteamReason(uint32_t reason);
// The short name that the traces give a provider reason; "Unknown deny reason" for a
// number without one.
const char* SteamReasonName(uint32_t reason);

// One joining node's identity check on the server: the request goes out when the task is
// made, the node's answer is collected piece by piece and handed to the provider, and the
// verdict arrives as one of the callbacks.
class NetCommImpl::ServerAuthenticationTask final : public ServerConnectionAuthenticatorCallbacks {
public:
    static constexpr float kAnswerSeconds = 30.0f;
    static constexpr float kVerdictSeconds = 60.0f;
    // The request's and the answer's buffers hold this many bits.
    static constexpr uint32_t kMessageBits = 16384;

    ServerAuthenticationTask(ServerConnectionAuthenticatorManager& manager, int32_t node, uint32_t address);
    ~ServerAuthenticationTask() override;
    ServerAuthenticationTask(const ServerAuthenticationTask&) = delete;
    ServerAuthenticationTask& operator=(const ServerAuthenticationTask&) = delete;

    // The request to the node as type-58 pieces; a request that cannot be written kicks
    // with 24 and ends the task.
    void SendRequest();
    // One type-59 piece of the node's answer (the payload as it arrived).
    void AddAnswerPiece(const uint8_t* payload, int length);
    void Update(float dt);

    void OnApproved(uint32_t accountId) override;
    void OnDenied(uint32_t reason, const char* text) override;
    void OnKicked(uint32_t reason) override;

    int32_t GetNode() const { return node_; }
    bool IsDone() const { return done_; }
    bool IsFinished() const { return finished_; }
    bool IsAnswerReceived() const { return answerReceived_; }
    float GetTimeLeft() const { return timeLeft_; }

private:
    void Kick(int32_t reason);

    ServerConnectionAuthenticatorManager& manager_;
    int32_t node_;
    uint32_t address_;
    ServerConnectionAuthenticator* authenticator_ = nullptr;
    std::vector<NetAuthPiece> pieces_;
    bool done_ = false;
    bool finished_ = false;
    float timeLeft_ = kAnswerSeconds;
    bool answerReceived_ = false;
};

// The joining machine's notices from its identity login: each one a line in the message
// centre and in the multiplayer message list.
class NetCommImpl::ClientAuthenticatorNotices final : public ClientConnectionAuthenticatorCallbacks {
public:
    static constexpr int kMessageType = 3;
    static constexpr uint32_t kMessageColour = 0xFFA2D700u;
    static constexpr float kMessageSeconds = 5.0f;

    void OnSteamLoginOk() override;
    void OnSteamLoginFailure(const char* resultText) override;
    void OnSteamLoggedOff(const char* resultText) override;
    void OnSteamLoginRetry() override;
    void OnAuthenticationInfo(const char* text) override;
    void OnUpdateAvailable() override;
    void OnGameServerDeny() override;

private:
    static void Notice(const std::string& text);
};

// The results server's connection: only a failed attempt is of interest (traced); a
// dead connection is rebuilt by the connection step.
class NetCommImpl::CompetitionAuthenticatorConnectionCallbackHandler final : public ClientConnectionCallbacks {
public:
    void OnConnectFailed(int reason) override;
    void OnConnected() override {}
    void OnConnectionLost() override {}
    void OnAuthenticating() override {}
    void OnAuthenticationFailed(int, const uint32_t*, const char*) override {}
};

// The results server's answers about the accounts that joined. Every value comes from
// the network: an account that no node holds kicks nobody.
class NetCommImpl::NetCommCompetitionAuthenticatorCallbacks final
    : public CompetitionAuthenticatorProtocolClientCallbacks {
public:
    // Names are compared as terminated texts of at most this many characters.
    static constexpr size_t kMaxComparedName = 63;
    static constexpr float kShutdownSeconds = 5.0f;

    void OnUserStatus(uint32_t accountId, uint32_t competitionId, std::string playerName, uint8_t status,
                      uint32_t value, bool registered, bool secondFlag) override;
    void OnCompetitionNotFound(uint32_t competitionId) override;
    void OnUserNotRegistered(uint32_t accountId) override;
    void OnUserNotInCompetition(uint32_t accountId, uint32_t competitionId) override;
    void OnServerError(uint32_t accountId) override;
    void OnEncryptionFailed() override;

private:
    // The node of an account; traced and -1 when no node holds it.
    static int32_t NodeOf(uint32_t accountId, const char* answer);
    static void ShutDown(const char* format);
};

} // namespace tarn
