#pragma once
// The game's links to the master server: the lobby (login, chat, users, chat rooms and
// the list of hosted games), the registration of a game this machine hosts, and the
// results reporting of a hosted competition game. It measures the ping of every listed
// game with the session transport's ping datagram. Stepped once per frame on the main
// thread by its owner, the Lobby; it has no thread and never blocks.
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Framework/SafePointer.h"
#include "Framework/Timer.h"
#include "Net/SocketManager.h"
#include "NetCommon/ClientConnection.h"
#include "NetCommon/GameRecords.h"
#include "NetCommon/LobbyProtocolClient.h"
#include "NetCommon/ResultsReportingProtocolClient.h"

namespace tarn {

class Lobby;

class MasterServerConnection : public LobbyProtocolClientCallbacks,
                               public GameServerProtocolClientCallbacks,
                               public ResultsReportingProtocolClientCallbacks {
public:
    static constexpr int kLobbyPort = 808;
    static constexpr int kResultsPort = 812;
    static constexpr int kTimeTrialPort = 814;
    static constexpr float kNeverTried = 1000000.0f;
    static constexpr float kLobbyRetrySeconds = 10.0f;
    static constexpr float kGameServerRetrySeconds = 10.0f;
    static constexpr float kResultsRetrySeconds = 1.0f;
    static constexpr float kErrorShowSeconds = 1.0f;
    static constexpr float kPingTimeoutSeconds = 5.0f;
    static constexpr int kFirstPingMs = 5000;
    static constexpr int kMaxPingsInFlight = 10;
    static constexpr int kMaxRepliesPerStep = 10;
    static constexpr int kPingReceiveBytes = 100;
    static constexpr const char* kPingBindAddress = ":63174";
    // Private lines are formatted within this many bytes, the terminator included.
    static constexpr size_t kPrivateLineBytes = 248;
    static constexpr int kFilterCompetitionModeSlot = 9;
    static constexpr int kFilterCompetitionIdSlot = 10;

    explicit MasterServerConnection(Lobby* owner);
    ~MasterServerConnection() override;
    MasterServerConnection(const MasterServerConnection&) = delete;
    MasterServerConnection& operator=(const MasterServerConnection&) = delete;

    // The master server's host, read at start-up; the three addresses of a connection
    // made afterwards take it with their ports.
    static void SetMasterServerHost(const std::string& host);
    static const std::string& GetMasterServerHost();

    void Update();
    void Login(const std::string& name, int32_t competitionMode, int32_t competitionId);
    void OpenLobby();
    void CloseLobby();
    void SetHostedGame(const GameInfo& game);
    void StopHosting();
    void SetHostedSession(uint8_t session);
    void SetHostedTrack(const std::string& track);
    void SetGameListFilter(const GameListFilter& filter) { gameListFilter_ = filter; }
    void RequestGameList();
    void SendLobbyChat(const std::string& text);
    void SendPrivateChat(const std::string& text);
    void CreateChatRoom(const std::string& name, const std::string& password, const std::string& freeText);
    // The typed password goes with the join; the lobby checks it.
    void JoinChatRoom(uint32_t id, const std::string& password);
    void LeaveChatTargets();
    void SetWhisperTarget(uint32_t id, const std::string& name);
    const GameInfo* FindGame(uint32_t id) const;
    bool RoomHasPassword(uint32_t id) const;
    std::string GetRoomName(uint32_t id) const;
    void SetLobbyAddress(const std::string& address) { lobbyAddress_ = address; }
    void SetResultsAddress(const std::string& address) { resultsAddress_ = address; }
    const std::string& GetLobbyAddress() const { return lobbyAddress_; }
    const std::string& GetResultsAddress() const { return resultsAddress_; }
    const std::string& GetTimeTrialAddress() const { return timeTrialAddress_; }
    ResultsReporter* GetResultsReporter();
    void SetCompetitionPassword(const std::string& password) { competitionPassword_ = password; }

    // What the lobby pages and tests read.
    const std::string& GetStatusText() const { return statusText_; }
    const std::string& GetLoginName() const { return loginName_; }
    uint32_t GetWhisperTargetId() const { return whisperTargetId_; }
    uint32_t GetJoinedRoomId() const { return joinedRoomId_; }
    // The player the last whisper went to; the lobby chat box offers it again.
    const std::string& GetWhisperName() const { return whisperPartnerName_; }
    void ClearWhisperName() { whisperPartnerName_.clear(); }
    uint32_t GetOwnUserId() const { return ownUserId_; }
    const std::map<uint32_t, std::string>& GetUsers() const { return users_; }
    size_t GetGameCount() const { return games_.size(); }
    float GetGamePing(uint32_t id) const;
    size_t GetPendingPingCount() const { return pings_.size(); }
    int GetPingsInFlight() const;
    bool HasPingSocket() const { return static_cast<bool>(pingSocket_); }
    bool IsHosting() const { return hosting_; }
    const GameInfo& GetHostedGameRecord() const { return hostedGame_; }
    bool HasLobbyLink() const { return lobbyLink_ != nullptr; }
    bool IsLobbyConnected() const { return lobbyLink_ && lobbyLink_->IsConnected(); }
    bool IsRegistrationConnected() const { return gameServerLink_ && gameServerLink_->IsConnected(); }
    bool HasResultsLink() const { return resultsLink_ != nullptr; }
    // Registration links made so far.
    int GetRegistrationAttempts() const { return registrationAttempts_; }
    ResultsReportingProtocolClient* GetResultsClient() { return resultsClient_.get(); }
    // Where the ping socket binds (":63174"; tests take any free port with ":0").
    void SetPingBindAddress(const std::string& address) { pingBindAddress_ = address; }
    // Adds the seconds to the next frame's time, as if the frame had lasted longer.
    void AdvanceClock(float seconds) { clockAdvance_ += seconds; }
    // Hands arbitrary lobby replies to the lobby client, as the link would.
    void HandleLobbyMessageForTest(MemoryInBitBuffer& message);

    // LobbyProtocolClientCallbacks
    std::string GetLoginName() override { return loginName_; }
    void OnGameListCleared() override;
    void OnGame(const GameInfo& game) override;
    void OnGameListComplete() override;
    void OnChatRoom(uint32_t id, bool flag, const std::string& name, const std::string& password) override;
    void OnOwnUserId(uint32_t id) override { ownUserId_ = id; }
    void OnUsersCleared() override;
    void OnUserAdded(uint32_t id, const std::string& name) override;
    void OnUserRemoved(uint32_t id) override;
    void OnChatRoomCreated(uint32_t id) override;
    void OnChatRoomFull(uint32_t id) override;
    void OnChatRoomMissing() override;
    void OnChatLine(int kind, uint32_t userId, const std::string& text) override;
    void OnPrivateMessage(uint32_t userId, const std::string& text) override;
    void OnPrivateChatFailed(uint32_t userId) override;

    // GameServerProtocolClientCallbacks
    GameInfo GetHostedGame() override;
    void OnNotice() override {}
    void OnEncryptionFailed() override {}

    // ResultsReportingProtocolClientCallbacks
    void OnLeaderboard(const Leaderboard& leaderboard, uint32_t tag) override;

private:
    struct LinkHandler : ClientConnectionCallbacks {
        explicit LinkHandler(MasterServerConnection* connection) : connection(connection) {}
        void OnConnectFailed(int) override {}
        void OnConnected() override {}
        void OnConnectionLost() override {}
        void OnAuthenticating() override {}
        void OnAuthenticationFailed(int, const uint32_t*, const char*) override {}
        MasterServerConnection* connection;
    };
    struct LobbyConnectionCallbackHandler : LinkHandler {
        using LinkHandler::LinkHandler;
        void OnConnectFailed(int reason) override;
        void OnConnected() override;
    };
    struct GameServerConnectionCallbackHandler : LinkHandler {
        using LinkHandler::LinkHandler;
    };
    struct ResultsReportingConnectionCallbackHandler : LinkHandler {
        using LinkHandler::LinkHandler;
    };
    struct ListedGame {
        std::unique_ptr<GameInfo> record;
        float ping = 0.0f;
    };
    struct PingEntry {
        uint32_t gameId = 0;
        uint32_t address = 0;
        uint16_t port = 0;
        bool sent = false;
        network::Address networkAddress;
        float elapsed = 0.0f;
    };
    struct ChatRoom {
        std::string name;
        std::string password;
    };

    void StepResults(float dt);
    void StepPings(float dt);
    void ReportPing(uint32_t gameId, float seconds);
    void ClearGameList();
    void DropPings();
    void CloseRegistration();
    void ShowChatLine(const std::string& line);
    void SetStatus(const std::string& text);
    // The user's name; an unknown id is entered with an empty name.
    std::string UserName(uint32_t id);

    Lobby* owner_;
    std::string lobbyAddress_;
    std::string resultsAddress_;
    std::string timeTrialAddress_;
    std::unique_ptr<LobbyProtocolClient> lobbyClient_;
    std::unique_ptr<ClientConnection> lobbyLink_;
    LobbyConnectionCallbackHandler lobbyHandler_;
    float lobbyRetry_ = kNeverTried;
    std::unique_ptr<GameServerProtocolClient> gameServerClient_;
    std::unique_ptr<ClientConnection> gameServerLink_;
    GameServerConnectionCallbackHandler gameServerHandler_;
    float gameServerRetry_ = kNeverTried;
    std::unique_ptr<ResultsReportingProtocolClient> resultsClient_;
    std::unique_ptr<ClientConnection> resultsLink_;
    ResultsReportingConnectionCallbackHandler resultsHandler_;
    float resultsRetry_ = kNeverTried;
    std::string loginName_;
    int32_t competitionMode_ = 0;
    int32_t competitionId_ = 0;
    Timer clock_;
    bool lobbyWanted_ = false;
    bool errorShown_ = false;
    uint32_t ownUserId_ = 0;
    std::map<uint32_t, std::string> users_;
    std::string statusText_;
    float statusAge_ = 0.0f;
    bool hosting_ = false;
    std::string competitionPassword_;
    GameInfo hostedGame_;
    std::map<uint32_t, ListedGame> games_;
    GameListFilter gameListFilter_;
    std::optional<ResourcePointer<network::SocketManager>> pingManager_;
    SafePointer<network::Socket> pingSocket_;
    std::list<PingEntry> pings_;
    std::map<uint32_t, ChatRoom> chatRooms_;
    uint32_t joinedRoomId_ = 0;
    bool createPending_ = false;
    std::string createdRoomName_;
    std::string createdRoomPassword_;
    uint32_t whisperTargetId_ = 0;
    std::string whisperPartnerName_;
    std::string pingBindAddress_ = kPingBindAddress;
    float clockAdvance_ = 0.0f;
    int registrationAttempts_ = 0;
};

} // namespace tarn
