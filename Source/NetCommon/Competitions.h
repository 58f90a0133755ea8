#pragma once
// The online competitions in the menus. CompetitionManager drives the competition list
// page: it lists what the competition server names and fills the detail page. The status
// manager serves every competition widget that needs an answer from the server: widgets
// queue queries, the manager connects, sends the whole batch once the link is
// authenticated, hands each reply to the widget that asked and closes the link when no
// question is left open.
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "App/Source/Menu/listadvanced.h"
#include "Framework/Timer.h"
#include "NetCommon/ClientConnection.h"
#include "NetCommon/CompetitionProtocolClients.h"

namespace tarn {

// The program's product id: the application id of its logins, and the product whose
// competitions it lists (0 stands for every product).
constexpr uint32_t kProductId = 7000;
// The competition servers listen on this port.
constexpr uint16_t kCompetitionServerPort = 809;

// The competition server, "address:port"; 127.0.0.1:809 unless set.
void SetCompetitionServerAddress(const std::string& address);
const std::string& GetCompetitionServerAddress();

// What the detail widgets of a competition take from the list (the web-address and
// select buttons, the message-of-the-day box).
class CompetitionDetailWidget {
public:
    virtual ~CompetitionDetailWidget() = default;
    virtual void SetCompetitionId(int32_t /*competitionId*/) {}
    virtual void SetRegistrationEnabled(bool /*enabled*/) {}
    virtual void SetMessageNumber(int32_t /*messageId*/) {}
};

// A competition on the list page.
class Options_SelectOnlineCompetitionListItem : public O_ListAdvancedItem {
public:
    int32_t competitionId = -1;
    int32_t messageId = -1;
    uint8_t registrationClosed = 0;

    // Shows the competition on the detail page.
    int OnReleaseHook() override;
};

class CompetitionConnectionCallbacks : public ClientConnectionCallbacks {
public:
    void OnConnectFailed(int reason) override;
    void OnConnected() override;
    void OnConnectionLost() override;
    void OnAuthenticating() override;
    void OnAuthenticationFailed(int kind, const uint32_t* denyReason, const char* apiText) override;

    uint8_t steamFailed = 0;
};

class CompetitionManager : public CompetitionRegistrationProtocolClientCallbacks {
public:
    static CompetitionManager& Instance();

    void Connect(const std::string& address);
    void Disconnect();
    void Update();
    // Advances the connection by dt seconds.
    void Step(float dt);
    void ShowCompetition(int32_t competitionId, int32_t messageId, const std::string& name, const std::string& typeText,
                         bool registrationEnabled);

    void OnReady() override;
    void OnCompetition(uint32_t competitionId, uint32_t messageId, std::string name, std::string typeText,
                       std::string secondText, bool registrationClosed, uint32_t productId, uint32_t addOnCode,
                       uint32_t remaining) override;

    // The caption of the list page's status text, when the page shows one.
    static void SetStatusText(const std::string& text);

    CompetitionRegistrationProtocolClient* GetClient() { return client_.get(); }
    ClientConnection* GetConnection() { return connection_.get(); }
    CompetitionConnectionCallbacks& GetConnectionCallbacks() { return connectionCallbacks_; }

private:
    CompetitionManager() = default;
    void Drop();

    CompetitionConnectionCallbacks connectionCallbacks_;
    std::unique_ptr<CompetitionRegistrationProtocolClient> client_;
    std::unique_ptr<ClientConnection> connection_;
};

// The widgets that ask the status manager.
class CompetitionStatusManagerCallbacks {
public:
    virtual ~CompetitionStatusManagerCallbacks() = default;
    virtual int32_t GetCompetitionMode() = 0;
    virtual int32_t GetCompetitionId() = 0;
    virtual bool IsJoinButton() = 0;
    virtual void OnStatusText(std::string text) = 0;
    virtual void OnCompetitionStatus(std::string text, uint8_t state, uint32_t serverId, bool spectator, bool e) = 0;
    // Address 0 and port 0: no server is available.
    virtual void OnServerAddress(uint32_t address, uint16_t port) = 0;
    virtual void OnUrl(std::string url) = 0;
    virtual void OnLeaderboard(const Leaderboard& leaderboard) = 0;
    virtual void OnNotRegistered() = 0;
};

class CompetitionQuery {
public:
    explicit CompetitionQuery(CompetitionStatusManagerCallbacks* widget);
    virtual ~CompetitionQuery() = default;
    virtual void Send(CompetitionStatusProtocolClient& client) = 0;

    uint32_t tag;
    CompetitionStatusManagerCallbacks* widget;
};

class CompetitionStatusQuery : public CompetitionQuery {
public:
    using CompetitionQuery::CompetitionQuery;
    void Send(CompetitionStatusProtocolClient& client) override;
};

class CompetitionServerIpPortQuery : public CompetitionQuery {
public:
    CompetitionServerIpPortQuery(CompetitionStatusManagerCallbacks* widget, uint32_t serverId)
        : CompetitionQuery(widget), serverId(serverId)
    {
    }
    void Send(CompetitionStatusProtocolClient& client) override;

    uint32_t serverId;
};

class CompetitionUrlQuery : public CompetitionQuery {
public:
    using CompetitionQuery::CompetitionQuery;
    void Send(CompetitionStatusProtocolClient& client) override;
};

class CompetitionStatusManager : public ClientConnectionCallbacks, public CompetitionStatusProtocolClientCallbacks {
public:
    // The countdown that waits for a new query before connecting again.
    static constexpr float kNoRetry = 1.0e9f;
    static constexpr float kRetrySeconds = 5.0f;
    static constexpr float kMaxStep = 0.1f;

    CompetitionStatusManager();
    ~CompetitionStatusManager() override;
    CompetitionStatusManager(const CompetitionStatusManager&) = delete;
    CompetitionStatusManager& operator=(const CompetitionStatusManager&) = delete;

    // The program's one status manager while it exists, else null.
    static CompetitionStatusManager* Instance();

    void RequestStatus(CompetitionStatusManagerCallbacks* widget);
    void RequestServerAddress(CompetitionStatusManagerCallbacks* widget, uint32_t serverId);
    void RequestUrl(CompetitionStatusManagerCallbacks* widget);
    // Standings come only with the replies to the widget's other questions.
    void RequestLeaderboard(CompetitionStatusManagerCallbacks* widget);
    void CancelAll();
    void CancelQueriesOf(CompetitionStatusManagerCallbacks* widget);
    void CloseConnection();
    // Once per frame, with the time since the last one.
    void Update();
    // One update over dt seconds.
    void Step(float dt);
    void Connect();

    // ClientConnectionCallbacks
    void OnConnectFailed(int reason) override;
    void OnConnected() override;
    void OnConnectionLost() override;
    void OnAuthenticating() override;
    void OnAuthenticationFailed(int kind, const uint32_t* denyReason, const char* apiText) override;

    // CompetitionStatusProtocolClientCallbacks
    void OnStatus(uint32_t tag, uint32_t a, std::string text, uint8_t state, uint32_t serverId, bool spectator,
                  bool e) override;
    void OnServerAddress(uint32_t tag, uint32_t x1, uint32_t x2, uint32_t x3, uint32_t address, uint16_t port) override;
    void OnUrl(uint32_t tag, uint32_t value, const std::string& url) override;
    void OnLeaderboard(uint32_t tag, uint32_t value, const Leaderboard& board) override;
    void OnNotRegistered(uint32_t tag) override;
    void OnNoSuchCompetition(uint32_t tag, uint32_t value) override;
    void OnNotRegisteredFor(uint32_t tag, uint32_t value) override;
    void OnNoServer(uint32_t tag, uint32_t w1, uint32_t w2, uint32_t w3) override;
    void OnServerError(uint32_t tag) override;

    void SetServerAddress(const std::string& address) { serverAddress_ = address; }
    const std::string& GetServerAddress() const { return serverAddress_; }
    ClientConnection* GetConnection() { return connection_.get(); }
    size_t GetPendingCount() const { return pending_.size(); }
    size_t GetSentCount() const { return sent_.size(); }
    float GetRetryCountdown() const { return retryCountdown_; }

private:
    void Add(std::unique_ptr<CompetitionQuery> query);
    void Broadcast(const std::string& text);
    // The first sent query with the tag, or null.
    CompetitionQuery* FindSent(uint32_t tag);
    void Remove(CompetitionQuery* query);

    std::unique_ptr<Timer> timer_;
    std::string serverAddress_;
    std::unique_ptr<CompetitionStatusProtocolClient> client_;
    std::unique_ptr<ClientConnection> connection_;
    float retryCountdown_ = 0.0f;
    std::list<std::unique_ptr<CompetitionQuery>> pending_;
    std::list<std::unique_ptr<CompetitionQuery>> sent_;
};

} // namespace tarn
