#pragma once
// The records that cross the session transport's interface: the connection settings,
// the session identity, the session description, the node entry and the send list, and
// the numbers its operations answer with.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace VirIvevuv {

class Response;
class ConnectionImpl;
struct WSStream;

// Results of the connection's operations.
enum : int32_t {
    kResultOk = 0,
    kResultFailed = 1,
    kResultBufferTooSmall = 4,
    kResultTooSoon = 5,
    kResultNoSockets = 6,
    kResultNotStarted = 8,
    kResultNoPacket = 10,
    kResultNothingToReceive = 11,
};

// Connection states.
enum : int32_t {
    kStateIdle = 0,
    kStateJoining = 1,
    kStateConnected = 2,
    kStateJoined = 3,
    kStateHosting = 4,
};

// Join results.
enum : int32_t {
    kJoinNoResult = 0,
    kJoinRefused = 1,
    kJoinRefusedWithMessage = 2,
    kJoinRefusedFull = 3,
    kJoinRefusedNotAccepting = 4,
    kJoinRefusedPassword = 5,
};
// The join-result message holds this many characters and its terminator.
constexpr int kJoinMessageBytes = 80;

// Node kinds.
enum : int32_t {
    kNodeBlank = 0,
    kNodeJoined = 1,
    kNodeHost = 2,
    kNodeLocalExtra = 3,
};

// Settings of a connection, filled by its creator and copied whole at creation.
struct ConnectionSettings {
    static constexpr int32_t kVersion = 1;
    static constexpr uint16_t kDefaultFirstPort = 48942;
    static constexpr uint16_t kDefaultLastPort = 48958;
    static constexpr int32_t kDefaultBundleLimit = 472;
    static constexpr int kApplicationIdBytes = 32;

    ConnectionSettings();

    int32_t version;
    Response* response;   // not owned; outlives the connection
    uint16_t firstPort;
    uint16_t lastPort;
    int32_t bundleLimit;
    void* moduleHandle;   // stored, not used
    char applicationId[kApplicationIdBytes];
};

// The 48-byte session identity: bytes 0..15 an application text (the only part compared),
// then the application's own bytes.
constexpr int kSessionIdentityBytes = 48;
constexpr int kSessionIdentityCompared = 16;
void ClearSessionIdentity(uint8_t* identity);
// "text1 text2" at byte 0, cut to the 16 compared bytes, and at most 4 characters of
// tag at bytes 16..19.
void MakeSessionIdentity(uint8_t* identity, const char* text1, const char* tag, const char* text2);
bool SameApplication(const uint8_t* a, const uint8_t* b);
void CopySessionIdentity(uint8_t* to, const uint8_t* from);

// The description of a session that a host publishes and a querying machine receives.
class SessionDescription {
public:
    static constexpr int kNameBytes = 32;
    static constexpr int kMaxData = 1024;
    static constexpr int kFixedBytes = 44;

    SessionDescription() = default;
    SessionDescription(const SessionDescription&) = default;
    SessionDescription& operator=(const SessionDescription&) = default;
    virtual ~SessionDescription() = default;
    virtual void Reset();
    virtual int SerializedSize() const;
    // False when size is below SerializedSize.
    virtual bool Serialize(uint8_t* out, int size, int* outLength) const = 0;
    // Reads a record of at most available bytes; false, with the description unchanged,
    // when it does not hold one.
    virtual bool Deserialize(const uint8_t* in, int available, int* outLength) = 0;
    virtual uint16_t GetPort() const = 0;

    // False, changing nothing, for more than kMaxData bytes or a negative length.
    bool SetData(const void* bytes, int length);
    // Copies the block when it is not empty and fits into capacity bytes; always reports
    // its length.
    void GetData(void* out, int* outLength, int capacity = kMaxData) const;

    float latency = 0.0f;
    char name[kNameBytes] = {};
    uint8_t openFlag = 1;
    uint8_t reservedFlag = 0;
    uint8_t hostFlag = 0;
    uint8_t maxPlayers = 0;
    int32_t dataLength = 0;
    uint8_t data[kMaxData] = {};
};

class WSSessDesc final : public SessionDescription {
public:
    static constexpr int kAddressBytes = 6;

    void Reset() override;
    int SerializedSize() const override;
    bool Serialize(uint8_t* out, int size, int* outLength) const override;
    bool Deserialize(const uint8_t* in, int available, int* outLength) override;
    uint16_t GetPort() const override { return port; }

    // The host's UDP port and IPv4 address (first octet in the highest byte); both go on
    // the wire in network order.
    uint16_t port = 0;
    uint32_t address = 0;
};

// One entry of the node table.
class Node {
public:
    Node() = default;
    Node(const Node&) = default;
    Node& operator=(const Node&) = default;
    virtual ~Node() = default;

    std::vector<uint8_t> data;
    int32_t kind = kNodeBlank;
    int32_t isLocal = 1;
    int32_t isRemote = 0;
    int32_t nodeId = -1;
    uint8_t index = 255;
    uint8_t changeCount = 0;
};

class WSNode final : public Node {
public:
    WSStream* stream = nullptr; // not owned; null without a connection
};

// The destinations of one send: every node, explicit socket addresses, node ids.
class SendList {
public:
    virtual ~SendList() = default;
    virtual void Clear() = 0;
    // Returns 1.
    virtual int Remove(int32_t nodeId) = 0;
    // 1 when the id was listed already, 0 when it was added.
    virtual int Add(int32_t nodeId) = 0;
    virtual bool Contains(int32_t nodeId) const = 0;
    virtual int GetCount() const = 0;
    // -1 outside 0..count-1.
    virtual int32_t GetAt(int index) const = 0;
    virtual int GetAddressCount() const = 0;
    virtual bool CopyFrom(const SendList* other) = 0;
};

class WSSendList final : public SendList {
public:
    using SocketAddressBytes = std::array<uint8_t, 16>;

    void Clear() override;
    int Remove(int32_t nodeId) override;
    int Add(int32_t nodeId) override;
    bool Contains(int32_t nodeId) const override;
    int GetCount() const override { return static_cast<int>(ids_.size()); }
    int32_t GetAt(int index) const override;
    int GetAddressCount() const override { return static_cast<int>(addresses_.size()); }
    bool CopyFrom(const SendList* other) override;

    // Room for this many node ids, so that filling the list up to them never allocates.
    void Reserve(int ids) { ids_.reserve(static_cast<size_t>(std::max(ids, 0))); }
    // Sends to this socket address too; the list no longer means every node.
    void AddAddress(const SocketAddressBytes& address);
    const SocketAddressBytes& GetAddress(int index) const { return addresses_[static_cast<size_t>(index)]; }
    void RemoveAddressAt(int index) { addresses_.erase(addresses_.begin() + index); }
    void SetAllNodes(bool all) { allNodes_ = all ? 1 : 0; }
    bool IsAllNodes() const { return allNodes_ != 0; }

private:
    int32_t allNodes_ = 0;
    std::vector<SocketAddressBytes> addresses_;
    std::vector<int32_t> ids_;
};

// The callbacks of a connection, implemented by its user. All but OnAttach, OnDetach and
// OnNodeInfo run on the connection's network thread.
class Response {
public:
    virtual ~Response() = default;
    virtual void OnAttach() {}
    virtual void OnDetach() {}
    // Fills the clock and up to 255 bytes of data of a clock-sync reply; false sends none.
    virtual bool GetClockSyncReply(int32_t /*requesterNodeId*/, double* /*time*/, uint8_t* /*data*/, int* /*length*/)
    {
        return false;
    }
    virtual void OnSessionFound(int /*previousCount*/, const char* /*addressText*/, SessionDescription* /*description*/) {}
    virtual void OnJoinResult(bool /*accepted*/, const char* /*text*/) {}
    virtual void OnSystemMessage(const char* /*text*/, int /*level*/) {}
    virtual void OnQueryAnswered(const char* /*text*/) {}
    virtual void OnJoinRequest(int /*reserved*/) {}
    virtual void OnSessionDescriptionChanged(SessionDescription* /*description*/) {}
    virtual void OnNodeInfo(int /*index*/, int32_t /*nodeId*/, int32_t /*kind*/, int32_t /*isLocal*/,
                            const uint8_t* /*data*/, int /*length*/)
    {
    }
    virtual void OnSendBufferFull(int32_t /*nodeId*/) {}
    virtual bool CanAcceptJoin() { return true; }
};

// Fills the join text that travels in a join request.
using JoinTextProvider = std::function<void(std::string& text)>;
// Judges a joiner's join text on the host; false refuses with the message filled.
using JoinTextCheck = std::function<bool(const std::string& text, std::string& message)>;

// The connection as its user sees it; every call goes to the implementation.
class Connection {
public:
    explicit Connection(ConnectionImpl* impl) : impl_(impl) {}
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void Shutdown();
    // Tells the user's callbacks that the connection is going.
    void NotifyDetach();
    int HostSession(const uint8_t* identity, SessionDescription* description, const char* password, int* udpPort);
    void SetPassword(const char* text);
    void SetAcceptingJoins(bool accepting);
    int RemoveNode(int32_t nodeId);
    int AddLocalNode(int32_t* nodeId);
    int JoinSession(const char* addressText, const char* password);
    int GetJoinResult(char* message);

    void RequestClockSync();
    bool GetSyncedClock(float* clock, const uint8_t** data, int* length);
    int LeaveSession();

    SendList* NewSendList();
    void FreeSendList(SendList* list);
    int Send(const uint8_t* data, int length, SendList* to, bool guaranteed, int channel, int tag, bool immediate);
    void Wake(int minimumBytes);
    void SetBundleLimit(int bytes);
    int Receive(uint8_t* buffer, int* size, int32_t* sender);

    int EnumerateNodes();
    int32_t GetLocalNodeId();
    int GetNodeCount();
    int CountNodes(int32_t kind);
    Node* GetNodeAt(int index);
    void LockNodes();
    void UnlockNodes();

    int SetLocalNodeData(const uint8_t* data, int length);
    int SetNodeData(int32_t nodeId, const uint8_t* data, int length);
    int GetLocalNodeData(uint8_t* buffer, int size, int* length);

    SessionDescription* LockSessionDescription();
    void UnlockSessionDescription(SessionDescription* description);
    int SetSessionDescription(const SessionDescription* description);
    int GetSessionDescription(SessionDescription* description);

    int32_t GetState();
    bool SuspendThread();
    bool ResumeThread();
    uint32_t GetNodeAddress(int32_t nodeId);
    void SetJoinTextProvider(JoinTextProvider provider);
    void SetJoinTextCheck(JoinTextCheck check);

    // The implementation, for the transport's own tools and tests.
    ConnectionImpl* GetImpl() { return impl_; }

private:
    ConnectionImpl* impl_;
};

// Creates a connection and registers it in the process-wide list; false (with *out
// null and nothing registered) for settings of a later version or when the sockets
// cannot be started or opened.
bool CreateConnection(const ConnectionSettings& settings, Connection** out);
// Detaches, unregisters, shuts down and deletes the connection; false when it is not in
// the list.
bool DestroyConnection(Connection** connection);
// Shuts down and deletes every connection still registered (run at program end).
void DestroyAllConnections();

} // namespace VirIvevuv
