#pragma once
// Identity checks between a joining player and a server that checks identities. The
// server's per-connection authenticator writes a request (its own id and a fresh key);
// the player's client authenticator answers it with a ticket for that key and a
// connection blob naming the server; the server hands both to the identity provider,
// whose verdicts arrive as events inside the manager's RunCallbacks and reach the
// authenticator's owner. The session layer carries the records between the two.
//
// Both records come from the other side of the network: their 16-bit lengths are
// checked against the message and against the provider's 1024-byte buffers before
// any byte reaches the provider. Key, ticket and blob bytes never reach the trace.
#include <cstdint>
#include <map>
#include <string>

#include "Platform/Content/Identity.h"

namespace tarn {

class InBitBuffer;
class OutBitBuffer;

// The program's product id: the application id of the identity login and of the
// authenticators.
constexpr uint32_t kSteamApplicationId = 0x2F41;

// The largest key, ticket or blob the provider's buffers hold.
constexpr uint32_t kMaxAuthRecordBytes = 1024;

// The text of a provider result number; "Unknown" for any number without one.
const char* SteamResultText(int result);

// --- The joining player's side ------------------------------------------------------

class ClientConnectionAuthenticatorCallbacks {
public:
    virtual ~ClientConnectionAuthenticatorCallbacks() = default;
    virtual void OnSteamLoginOk() = 0;
    virtual void OnSteamLoginFailure(const char* resultText) = 0;
    virtual void OnSteamLoggedOff(const char* resultText) = 0;
    virtual void OnSteamLoginRetry() = 0;
    virtual void OnAuthenticationInfo(const char* text) = 0;
    virtual void OnUpdateAvailable() = 0;
    virtual void OnGameServerDeny() = 0;
};

class ClientConnectionAuthenticator {
public:
    virtual ~ClientConnectionAuthenticator() = default;
    virtual bool Start(ClientConnectionAuthenticatorCallbacks* callbacks) = 0;
    virtual void Stop() = 0;
    virtual void RunCallbacks() = 0;
    virtual bool IsLoggedOn() = 0;
    // Reads a server's request and writes the answer; false writes nothing useful and
    // the caller sends nothing.
    virtual bool CreateAuthData(InBitBuffer& request, OutBitBuffer& answer) = 0;
};

class Steam3ClientConnectionAuthenticator : public ClientConnectionAuthenticator {
public:
    Steam3ClientConnectionAuthenticator(uint32_t appId, uint8_t secure);
    ~Steam3ClientConnectionAuthenticator() override = default;

    bool Start(ClientConnectionAuthenticatorCallbacks* callbacks) override;
    void Stop() override;
    void RunCallbacks() override;
    bool IsLoggedOn() override;
    bool CreateAuthData(InBitBuffer& request, OutBitBuffer& answer) override;

private:
    void OnLogonSuccess(const plat::content::LogonSuccess_t& event);
    void OnLogonFailure(const plat::content::LogonFailure_t& event);
    void OnLoggedOff(const plat::content::LoggedOff_t& event);
    void OnSteam2TicketChanged(const plat::content::Steam2TicketChanged_t& event);
    void OnBeginLogonRetry(const plat::content::BeginLogonRetry_t& event);
    void OnClientAppNewsItemUpdate(const plat::content::ClientAppNewsItemUpdate_t& event);
    void OnClientGameServerDeny(const plat::content::ClientGameServerDeny_t& event);
    void OnGSPolicyResponse(const plat::content::GSPolicyResponse_t& event);

    using Self = Steam3ClientConnectionAuthenticator;
    // Registered in this order, unregistered in the reverse one.
    plat::content::CCallback<Self, plat::content::LogonSuccess_t> logonSuccess_{this, &Self::OnLogonSuccess};
    plat::content::CCallback<Self, plat::content::LogonFailure_t> logonFailure_{this, &Self::OnLogonFailure};
    plat::content::CCallback<Self, plat::content::LoggedOff_t> loggedOff_{this, &Self::OnLoggedOff};
    plat::content::CCallback<Self, plat::content::Steam2TicketChanged_t> ticketChanged_{this, &Self::OnSteam2TicketChanged};
    plat::content::CCallback<Self, plat::content::BeginLogonRetry_t> logonRetry_{this, &Self::OnBeginLogonRetry};
    plat::content::CCallback<Self, plat::content::ClientAppNewsItemUpdate_t> appNews_{this, &Self::OnClientAppNewsItemUpdate};
    plat::content::CCallback<Self, plat::content::ClientGameServerDeny_t> serverDeny_{this, &Self::OnClientGameServerDeny};
    plat::content::CCallback<Self, plat::content::GSPolicyResponse_t> policy_{this, &Self::OnGSPolicyResponse};
    uint32_t appId_;
    uint8_t secure_;
    ClientConnectionAuthenticatorCallbacks* callbacks_ = nullptr;
};

// --- The server's side ----------------------------------------------------------------

class ServerConnectionAuthenticatorCallbacks {
public:
    virtual void OnApproved(uint32_t accountId) = 0;
    // reason 0 is a failure of this server; 1 to 14 (and any other number the provider
    // sends) are the provider's deny reasons, passed on unchanged.
    virtual void OnDenied(uint32_t reason, const char* text) = 0;
    virtual void OnKicked(uint32_t reason) = 0;
    virtual ~ServerConnectionAuthenticatorCallbacks() = default;
};

class ServerConnectionAuthenticator {
public:
    virtual ~ServerConnectionAuthenticator() = default;
    virtual bool WriteAuthRequest(OutBitBuffer& request) = 0;
    virtual bool ValidateAuthData(uint32_t clientAddress, InBitBuffer& data) = 0;
};

class ServerConnectionAuthenticatorManager {
public:
    virtual ~ServerConnectionAuthenticatorManager() = default;
    virtual bool Start() = 0;
    virtual void Stop() = 0;
    virtual void RunCallbacks() = 0;
    virtual bool IsLoggedOn() = 0;
    virtual ServerConnectionAuthenticator* CreateAuthenticator(ServerConnectionAuthenticatorCallbacks* callbacks) = 0;
    virtual void DestroyAuthenticator(ServerConnectionAuthenticator* authenticator) = 0;
};

class Steam3ServerConnectionAuthenticatorManager;

class Steam3ServerConnectionAuthenticator : public ServerConnectionAuthenticator {
public:
    Steam3ServerConnectionAuthenticator(Steam3ServerConnectionAuthenticatorManager* manager,
                                        ServerConnectionAuthenticatorCallbacks* callbacks, uint32_t connectionId);

    bool WriteAuthRequest(OutBitBuffer& request) override;
    bool ValidateAuthData(uint32_t clientAddress, InBitBuffer& data) override;

    uint32_t GetConnectionId() const { return connectionId_; }
    uint64_t GetSteamId() const { return steamId_; }
    bool IsApproved() const { return approved_; }

private:
    friend class Steam3ServerConnectionAuthenticatorManager;
    void OnSteam2Accept(uint64_t steamId);
    void OnSteam3Accept();
    void OnSteam2Deny(uint32_t code);
    void OnSteam3Kick(uint32_t reason);
    void OnInternalDeny();

    Steam3ServerConnectionAuthenticatorManager* manager_;
    ServerConnectionAuthenticatorCallbacks* callbacks_;
    uint32_t connectionId_;
    uint64_t steamId_ = 0;
    bool approved_ = false;
};

class Steam3ServerConnectionAuthenticatorManager : public ServerConnectionAuthenticatorManager {
public:
    Steam3ServerConnectionAuthenticatorManager(uint32_t appId, uint8_t secure);
    ~Steam3ServerConnectionAuthenticatorManager() override;

    bool Start() override;
    void Stop() override;
    void RunCallbacks() override;
    bool IsLoggedOn() override;
    ServerConnectionAuthenticator* CreateAuthenticator(ServerConnectionAuthenticatorCallbacks* callbacks) override;
    void DestroyAuthenticator(ServerConnectionAuthenticator* authenticator) override;

    size_t GetAuthenticatorCount() const { return byConnection_.size(); }

private:
    void OnLogonSuccess(const plat::content::LogonSuccess_t& event);
    void OnLogonFailure(const plat::content::LogonFailure_t& event);
    void OnClientSteam2Accept(const plat::content::GSClientSteam2Accept_t& event);
    void OnClientApprove(const plat::content::GSClientApprove_t& event);
    void OnClientSteam2Deny(const plat::content::GSClientSteam2Deny_t& event);
    void OnClientKick(const plat::content::GSClientKick_t& event);

    using Self = Steam3ServerConnectionAuthenticatorManager;
    plat::content::CCallback<Self, plat::content::LogonSuccess_t> logonSuccess_{this, &Self::OnLogonSuccess, true};
    plat::content::CCallback<Self, plat::content::LogonFailure_t> logonFailure_{this, &Self::OnLogonFailure, true};
    plat::content::CCallback<Self, plat::content::GSClientSteam2Accept_t> steam2Accept_{this, &Self::OnClientSteam2Accept, true};
    plat::content::CCallback<Self, plat::content::GSClientApprove_t> approve_{this, &Self::OnClientApprove, true};
    plat::content::CCallback<Self, plat::content::GSClientSteam2Deny_t> steam2Deny_{this, &Self::OnClientSteam2Deny, true};
    plat::content::CCallback<Self, plat::content::GSClientKick_t> kick_{this, &Self::OnClientKick, true};
    uint32_t appId_;
    uint8_t secure_;
    std::map<uint32_t, Steam3ServerConnectionAuthenticator*> byConnection_;
    std::map<uint64_t, Steam3ServerConnectionAuthenticator*> bySteamId_;
    uint32_t lastConnectionId_ = 0;
};

} // namespace tarn
