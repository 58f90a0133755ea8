#pragma once
// The connection of one protocol client to one online server over a TCP stream. It opens
// the stream, runs the handshake (greeting, framework version, protocol selection), then
// carries the client's messages both ways, in frames with two checksums that can be
// enciphered, until either side says goodbye, the stream fails, a frame is damaged or
// the server stays silent for 600 seconds. In the protocol phase it also answers the
// server's key challenge and runs the identity login when the server asks for one.
//
// It is polled: its owner calls Update once per frame. There is no thread and no
// blocking call; reports reach the owner only through ClientConnectionCallbacks.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Framework/SafePointer.h"
#include "Net/SocketManager.h"
#include "NetCommon/PacketTranslator.h"
#include "NetCommon/ProtocolClient.h"

namespace tarn {

class ClientConnectionCallbacks {
public:
    virtual ~ClientConnectionCallbacks() = default;
    // The attempt failed before the Protocol state; reasons below.
    virtual void OnConnectFailed(int reason) = 0;
    virtual void OnConnected() = 0;
    // The connection ended after OnConnected.
    virtual void OnConnectionLost() = 0;
    virtual void OnReserved() {}
    virtual void OnAuthenticating() = 0;
    // kind: see the kAuth constants; denyReason only with kAuthDenied; apiText only with
    // kAuthLibraryFailed.
    virtual void OnAuthenticationFailed(int kind, const uint32_t* denyReason, const char* apiText) = 0;
};

// A packet received and not yet consumed.
struct QueuedPacket {
    bool encrypted = false;
    // The payload in whole words, so that a bit reader can be attached to it.
    std::vector<uint32_t> words;
    uint32_t length = 0;
    uint8_t Id() const { return length ? reinterpret_cast<const uint8_t*>(words.data())[0] : 0; }
};

class ClientConnection;

class ConnectionStateMachine {
public:
    struct Row {
        void (ClientConnection::*enter)();
        void (ClientConnection::*exit)();
        void (ClientConnection::*update)(float dt);
        bool (ClientConnection::*check)();
        int id;
        const char* name;
    };

    ConnectionStateMachine(const Row* table, int count, ClientConnection* owner)
        : table_(table), count_(count), owner_(owner)
    {
    }
    void ChangeState(int target);
    void Step(float dt);
    int GetState() const { return current_; }
    const char* GetStateName() const { return current_ >= 0 ? table_[current_].name : ""; }

private:
    int current_ = -1;
    const Row* table_;
    int count_;
    ClientConnection* owner_;
};

class ClientConnection : public PacketTranslatorCallbackHandler, public ProtocolClientMessageTransmitter {
public:
    enum State { kNotConnected = 0, kStartConnecting, kVersion, kProtocolSelection, kProtocol, kDead, kStateCount };

    // Reasons of OnConnectFailed.
    static constexpr int kFailGeneral = 0;
    static constexpr int kFailNoResponse = 1;
    static constexpr int kFailFrameworkVersion = 2;
    static constexpr int kFailProtocolUnsupported = 3;
    static constexpr int kFailProtocolVersion = 4;

    // Kinds of OnAuthenticationFailed.
    static constexpr int kAuthDenied = 0;
    static constexpr int kAuthLibraryFailed = 1;
    static constexpr int kAuthNoVerdict = 2;
    static constexpr int kAuthNotLoggedOn = 3;
    static constexpr int kAuthGenericFailure = 4;

    // Connection-level message ids.
    enum : uint8_t {
        kIdVersion = 0,
        kIdProtocolSelect = 1,
        kIdKeyAnswer = 2,
        kIdLoginTickets = 3,
        kIdGreetingAccepted = 4,
        kIdGreetingRefused = 5,
        kIdVersionAccepted = 6,
        kIdVersionRejected = 7,
        kIdProtocolAccepted = 8,
        kIdProtocolUnsupported = 9,
        kIdProtocolVersionRejected = 10,
        kIdKeyChallenge = 11,
        kIdKeyRejected = 12,
        kIdLoginStart = 13,
        kIdLoginApproved = 14,
        kIdLoginFailed = 15,
        kIdProtocolMessage = 16,
        kIdGoodbye = 17,
    };

    static constexpr uint32_t kFrameworkVersion = 1;
    static constexpr uint32_t kMaxPacketSize = 10240;
    static constexpr uint32_t kSendBufferBytes = 200;
    static constexpr int kReadBytesPerUpdate = 128;
    static constexpr float kGreetingLimitSeconds = 10.0f;
    static constexpr float kReceiveIdleLimitSeconds = 600.0f;
    static constexpr float kLogonWaitSeconds = 5.0f;
    static constexpr float kVerdictWaitSeconds = 120.0f;
    // Login tickets and blobs are announced in 10 bits.
    static constexpr uint32_t kMaxTicketBytes = 1023;

    ClientConnection(ProtocolClient* client, uint32_t gameId, uint32_t maxPacketSize);
    ~ClientConnection() override;
    ClientConnection(const ClientConnection&) = delete;
    ClientConnection& operator=(const ClientConnection&) = delete;

    // Not owned; may be null.
    void SetCallbacks(ClientConnectionCallbacks* callbacks) { callbacks_ = callbacks; }

    // Starts a new attempt to reach "host:port". A partly received frame, the packets
    // still queued and the key of an earlier attempt are dropped.
    void Connect(const std::string& address);
    void Update(float dt);
    void Close();
    bool IsConnected() const { return machine_.GetState() == kProtocol; }
    bool IsAuthenticated() const { return IsConnected() && answer_ == kStepApproved; }
    bool IsDead() const { return machine_.GetState() == kDead; }
    int GetState() const { return machine_.GetState(); }
    const char* GetStateName() const { return machine_.GetStateName(); }
    uint32_t GetAccountId() const { return accountId_; }
    // The key blob that the server sent with its login start.
    const std::vector<uint8_t>& GetServerKey() const { return serverKey_; }
    size_t GetQueuedPacketCount() const { return queue_.size(); }

    bool SendMessage(MemoryOutBitBuffer& message, bool encrypted) override;
    // Sends a connection-level message as it stands; an overflowed one is not sent.
    bool SendConnectionMessage(MemoryOutBitBuffer& message, bool encrypted);
    bool SendControlByte(uint8_t id);

    void WriteBytes(const uint8_t* bytes, uint32_t length) override;
    void OnPacket(const uint8_t* payload, uint32_t length, bool encrypted) override;

private:
    // The answer word in the handshake states.
    static constexpr uint32_t kAnswerReceived = 1;
    static constexpr uint32_t kAnswerAccepted = 2;
    static constexpr uint32_t kAnswerProtocolAccepted = 4;
    // The answer word in the Protocol state: the login step.
    static constexpr uint32_t kStepNone = 0;
    static constexpr uint32_t kStepWaitLogon = 1;
    static constexpr uint32_t kStepWaitVerdict = 2;
    static constexpr uint32_t kStepApproved = 3;
    static constexpr uint32_t kStepFailed = 4;

    static const ConnectionStateMachine::Row kStates[kStateCount];

    void EnterNothing() {}
    void ExitNothing() {}
    void UpdateNothing(float) {}
    bool CheckNothing() { return false; }
    void EnterStartConnecting();
    void UpdateStartConnecting(float dt);
    bool CheckStartConnecting();
    void EnterVersion();
    void UpdateVersion(float dt);
    bool CheckVersion();
    void EnterProtocolSelection();
    void UpdateProtocolSelection(float dt);
    bool CheckProtocolSelection();
    void EnterProtocol();
    void ExitProtocol();
    void UpdateProtocol(float dt);
    bool CheckProtocol();
    void EnterDead();

    // Takes the first queued packet's id, or -1 when none is queued.
    int TakeFirstPacketId();
    void ReportConnectFailed(int reason);
    void ReportAuthenticationFailed(int kind, const uint32_t* denyReason, const char* apiText);
    void HandleKeyChallenge(MemoryInBitBuffer& reader);
    void HandleLoginStart(MemoryInBitBuffer& reader);
    void HandleLoginApproved();
    void HandleLoginFailed(MemoryInBitBuffer& reader);
    void StepLogin(float dt);
    void SendLoginTickets();
    void FlushSendBuffer();
    void WriteToStream(const uint8_t* bytes, uint32_t length);

    std::string addressText_;
    uint32_t gameId_;
    ProtocolClient* client_;
    bool established_ = false;
    ClientConnectionCallbacks* callbacks_ = nullptr;
    bool outcomeReported_ = true;
    bool streamConnected_ = false;
    network::Address serverAddress_;
    // Obtained on the first attempt.
    std::optional<ResourcePointer<network::SocketManager>> socketManager_;
    SafePointer<network::SocketStream> stream_;
    float receiveIdleTime_ = 0.0f;
    std::unique_ptr<PacketTranslator> translator_;
    std::deque<QueuedPacket> queue_;
    std::vector<uint8_t> sendBuffer_;
    uint32_t sendFill_ = 0;
    ConnectionStateMachine machine_;
    uint32_t answer_ = 0;
    float stateTimer_ = 0.0f;
    uint32_t accountId_ = 0;
    bool steamStarted_ = false;
    std::vector<uint8_t> serverKey_;
    uint64_t gameServerSteamId_ = 0;
    // Socket-library start-ups made by a failed first resolve, undone by the destructor.
    int networkStartups_ = 0;
};

} // namespace tarn
