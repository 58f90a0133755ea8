#pragma once
// The records that cross the session transport's interface: the connection settings,
// the session identity, the session description, the node entry and the send list, and
// the numbers its operations answer with.
#include <array>
#include <cstdint>
#include <vector>

namespace VirIvevuv {

class Response;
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

    // Sends to this socket address too; the list no longer means every node.
    void AddAddress(const SocketAddressBytes& address);
    void SetAllNodes(bool all) { allNodes_ = all ? 1 : 0; }
    bool IsAllNodes() const { return allNodes_ != 0; }

private:
    int32_t allNodes_ = 0;
    std::vector<SocketAddressBytes> addresses_;
    std::vector<int32_t> ids_;
};

} // namespace VirIvevuv
