#pragma once
// The session transport's connection over the platform's sockets: here its helpers that
// stand on their own (the ping texts, the address text of a join, the port search), the
// byte ring of a stream, and the explanatory texts of socket errors.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Framework/Timer.h"
#include "Net/VirIvevuv.h"
#include "Net/WireProtocol.h"
#include "Platform/Net/Socket.h"

namespace plat {
struct Thread;
}

namespace VirIvevuv {

// A fixed-size ring of bytes. A push that does not fit and a peek or pop of more than
// is held fail and change nothing.
class ByteRing {
public:
    // The in ring of a stream and its out ring.
    static constexpr int kStreamInBytes = 2048;
    static constexpr int kStreamOutBytes = 131072;

    explicit ByteRing(int size);

    bool Push(const void* data, int count);
    bool Peek(void* out, int count) const;
    bool Pop(void* out, int count);

    int GetSize() const { return static_cast<int>(bytes_.size()); }
    int GetFill() const { return fill_; }
    int GetFree() const { return GetSize() - fill_; }
    void Clear() { start_ = fill_ = 0; }

private:
    std::vector<uint8_t> bytes_;
    int start_ = 0;
    int fill_ = 0;
};

// The explanatory text of a socket error; -1 reads the calling thread's last error.
const char* WinsockErrorText(int code);

// One TCP peer: its addresses, socket, the node it carries and its two rings.
struct WSStream {
    plat::net::Endpoint udpAddress;   // empty until known
    plat::net::Endpoint tcpAddress;
    plat::net::SocketHandle socket = plat::net::kInvalidSocket;
    WSNode* node = nullptr;           // not owned
    uint8_t dropFlag = 0;
    float lastActivity = 0.0f;
    float lastPing = 0.0f;
    float acceptedAt = -1.0f;         // connection clock at accept; -1 for a joiner's own
    ByteRing in{ByteRing::kStreamInBytes};
    ByteRing out{ByteRing::kStreamOutBytes};
};

// One packet in a queue. Its payload keeps its capacity across uses, so that pooled
// packets allocate nothing once warm.
struct Packet {
    int32_t resendCount = 0;
    int32_t sender = -1;
    std::vector<uint8_t> payload;
    PacketHeader header;
    WSSendList* to = nullptr;
    int32_t delayMs = 0;
};

// A first-in first-out queue of packets in storage taken once, when the connection is
// made: the frame's sending and receiving never allocate. push_back is false when full.
class PacketRing {
public:
    explicit PacketRing(size_t capacity) : slots_(capacity) {}
    bool empty() const { return count_ == 0; }
    size_t size() const { return count_; }
    Packet* front() const { return slots_[head_]; }
    Packet* operator[](size_t i) const { return slots_[(head_ + i) % slots_.size()]; }
    bool push_back(Packet* packet)
    {
        if (count_ == slots_.size())
            return false;
        slots_[(head_ + count_) % slots_.size()] = packet;
        ++count_;
        return true;
    }
    void pop_front()
    {
        head_ = (head_ + 1) % slots_.size();
        --count_;
    }
    void clear() { head_ = count_ = 0; }

private:
    std::vector<Packet*> slots_;
    size_t head_ = 0;
    size_t count_ = 0;
};

// The small unreliable packets gathered for one destination node.
struct Bundle {
    static constexpr int kFreeTag = 500;
    std::array<uint8_t, kMaxBundleBytes> data{};
    int length = 0;
    int entries = 0;
    int tag = kFreeTag;
    int32_t destination = -1;
};

struct ClockSync {
    int32_t token = 0;
    double sendTime = 0.0;
    uint8_t replyAccepted = 0;
    double arrivalTime = 0.0;
    double remoteClockAtArrival = 0.0;
    uint8_t data[256] = {};
    int32_t dataLength = 0;
};

struct PingStats {
    uint32_t ip = 0;
    int lastMs = 0;
    int64_t sumMs = 0;
    int count = 0;
};

// What a connection implementation offers its facade.
class ConnectionImpl {
public:
    virtual ~ConnectionImpl() = default;
    virtual int Init() = 0;
    virtual int Shutdown() = 0;
    virtual int HostSession(const uint8_t* identity, SessionDescription* description, const char* password,
                            int* udpPort) = 0;
    virtual void SetPassword(const char* text) = 0;
    virtual void SetAcceptingJoins(bool accepting) = 0;
    virtual bool RemoveNode(int32_t nodeId) = 0;
    virtual int AddLocalNode(int32_t* nodeId) = 0;
    virtual int JoinSession(const char* addressText, const char* password) = 0;
    virtual int GetJoinResult(char* message) = 0;
    virtual void RequestClockSync() = 0;
    virtual bool GetSyncedClock(float* clock, const uint8_t** data, int* length) = 0;
    virtual int LeaveSession() = 0;
    virtual SendList* NewSendList() = 0;
    virtual void FreeSendList(SendList* list) = 0;
    virtual int Send(const uint8_t* data, int length, SendList* to, bool guaranteed, int channel, int tag,
                     bool immediate) = 0;
    virtual void Wake(int minimumBytes) = 0;
    virtual void SetBundleLimit(int bytes) = 0;
    virtual int Receive(uint8_t* buffer, int* size, int32_t* sender) = 0;
    virtual int EnumerateNodes() = 0;
    virtual int32_t GetLocalNodeId() = 0;
    virtual int GetNodeCount() = 0;
    virtual int CountNodes(int32_t kind) = 0;
    virtual Node* GetNodeAt(int index) = 0;
    virtual void LockNodes() = 0;
    virtual void UnlockNodes() = 0;
    virtual int SetLocalNodeData(const uint8_t* data, int length) = 0;
    virtual int SetNodeData(int32_t nodeId, const uint8_t* data, int length) = 0;
    virtual int GetLocalNodeData(uint8_t* buffer, int size, int* length) = 0;
    virtual SessionDescription* LockSessionDescription() = 0;
    virtual void UnlockSessionDescription(SessionDescription* description) = 0;
    virtual int SetSessionDescription(const SessionDescription* description) = 0;
    virtual int GetSessionDescription(SessionDescription* description) = 0;
    virtual int32_t GetState() = 0;
    virtual bool SuspendNetworkThread() = 0;
    virtual bool ResumeNetworkThread() = 0;
    virtual uint32_t GetNodeAddress(int32_t nodeId) = 0;
    virtual void SetJoinTextProvider(JoinTextProvider provider) = 0;
    virtual void SetJoinTextCheck(JoinTextCheck check) = 0;
    virtual void NotifyDetach() = 0;
};

class WinsockConnection final : public ConnectionImpl {
public:
    // Bounds on what peers can make this connection hold.
    static constexpr int kMaxStreams = 128;
    // A stream that has not joined within kUnlinkedStreamSeconds is closed, and one address
    // holds at most kUnlinkedStreamsPerAddress such streams at a time: idle connections from
    // one place cannot fill the kMaxStreams slots that the players need. Players behind one
    // shared address who join at the same moment fit well within four.
    static constexpr float kUnlinkedStreamSeconds = 10.0f;
    static constexpr int kUnlinkedStreamsPerAddress = 4;
    static constexpr int kMaxNodes = 254;
    static constexpr int kMaxIncoming = 4096;
    static constexpr int kMaxOutgoing = 4096;
    // Never more packets than the queues may hold, plus those in hand.
    static constexpr int kMaxPackets = kMaxIncoming + kMaxOutgoing + 64;
    // The node ids a packet's destination list holds without allocating.
    static constexpr int kSendListReserve = 16;
    static constexpr int kMaxPayload = 2040;
    static constexpr int kMaxDatagramPayload = kMaxDatagramBytes - kFrameHeadBytes - PacketHeader::kBytes;
    static constexpr int kMaxNodeData = kMaxNodeRecordBytes - kNodeRecordFixedBytes;
    static constexpr int kMaxFoundSessions = 256;
    static constexpr int kMaxPingStats = 256;
    // A nonce waits for its joiner's proof. At the full join budget (64 answers a second
    // and the first answers of 512 addresses) a table of 1024 keeps each nonce at least
    // 1.7 s, many round trips, and never past kJoinNonceSeconds.
    static constexpr int kMaxJoinNonces = 1024;
    static constexpr float kJoinNonceSeconds = 30.0f;
    // Password guessing: an address that sends kWrongProofsAllowed wrong proofs (counted
    // until it has been quiet for kJoinLockoutSeconds) has that connection closed and gets
    // no nonce, stream or hearing for kJoinLockoutSeconds. That leaves a guesser three
    // tries per ten seconds per address; a player who mistypes waits ten seconds.
    static constexpr int kWrongProofsAllowed = 3;
    static constexpr double kJoinLockoutSeconds = 10.0;
    static constexpr int kMaxJoinLockouts = 256;
    // Answers to strangers: session queries and pings, per IPv4 address and in all.
    static constexpr int kAnswersPerAddressPerSecond = 4;
    static constexpr int kAnswersPerSecond = 64;
    // Join requests are counted apart, so that a LAN list or pings never starve a join and
    // a join flood never starves the queries. An honest joiner asks once every 10 s, so
    // up to 16 players behind one address who ask in the same second are all answered;
    // the rest get in on their next request. A flood from one address makes at most 16
    // answers and 16 nonces a second.
    //
    // The limit in all holds only for an address's second and later answers of a second:
    // its first is given whatever others ask, up to kJoinAddressesPerSecond addresses, so
    // that a flood from many addresses cannot take every answer at the start of each
    // second and starve a player who asks once every few seconds.
    static constexpr int kJoinAnswersPerAddressPerSecond = 16;
    static constexpr int kJoinAnswersPerSecond = 64;
    static constexpr int kJoinAddressesPerSecond = 512;
    // Nonces one address holds at once; a new one replaces its own oldest, so that a flood
    // cannot push a joiner's nonce out of the table before it is used.
    static constexpr int kJoinNoncesPerAddress = 4;
    static constexpr int kJoinerFirstPort = 27393;
    static constexpr int kJoinerEndPort = 27493;
    static constexpr float kConnectSeconds = 10.0f;
    static constexpr int kConnectRetries = 50;

    explicit WinsockConnection(const ConnectionSettings& settings);
    ~WinsockConnection() override;

    bool IsStarted() const { return started_; }

    int Init() override;
    int Shutdown() override;
    int HostSession(const uint8_t* identity, SessionDescription* description, const char* password,
                    int* udpPort) override;
    void SetPassword(const char* text) override;
    void SetAcceptingJoins(bool accepting) override;
    bool IsAcceptingJoins() const { return acceptingJoins_ != 0; }
    bool RemoveNode(int32_t nodeId) override;
    int AddLocalNode(int32_t* nodeId) override;
    int JoinSession(const char* addressText, const char* password) override;
    int GetJoinResult(char* message) override;
    void RequestClockSync() override;
    bool GetSyncedClock(float* clock, const uint8_t** data, int* length) override;
    int LeaveSession() override;
    SendList* NewSendList() override;
    void FreeSendList(SendList* list) override;
    int Send(const uint8_t* data, int length, SendList* to, bool guaranteed, int channel, int tag,
             bool immediate) override;
    void Wake(int minimumBytes) override;
    void SetBundleLimit(int bytes) override;
    int Receive(uint8_t* buffer, int* size, int32_t* sender) override;
    int EnumerateNodes() override;
    int32_t GetLocalNodeId() override;
    int GetNodeCount() override;
    int CountNodes(int32_t kind) override;
    Node* GetNodeAt(int index) override;
    void LockNodes() override { nodeLock_.lock(); }
    void UnlockNodes() override { nodeLock_.unlock(); }
    int SetLocalNodeData(const uint8_t* data, int length) override;
    int SetNodeData(int32_t nodeId, const uint8_t* data, int length) override;
    int GetLocalNodeData(uint8_t* buffer, int size, int* length) override;
    SessionDescription* LockSessionDescription() override;
    void UnlockSessionDescription(SessionDescription* description) override;
    int SetSessionDescription(const SessionDescription* description) override;
    int GetSessionDescription(SessionDescription* description) override;
    int32_t GetState() override;
    bool SuspendNetworkThread() override;
    bool ResumeNetworkThread() override;
    uint32_t GetNodeAddress(int32_t nodeId) override;
    void SetJoinTextProvider(JoinTextProvider provider) override;
    void SetJoinTextCheck(JoinTextCheck check) override;
    void NotifyDetach() override { response_->OnDetach(); }

    // Session queries: to one address ("a.b.c.d"), or broadcast without one.
    int QuerySessions(const uint8_t* identity, const char* addressText, int minimumIntervalMs);
    int GetFoundSessionCount();
    bool GetFoundSession(int index, SessionDescription* description);
    bool GetSourcePing(uint32_t ip, int* ms);

    // The connection clock: seconds since creation plus the offset.
    double Clock();
    void AddClockOffset(double seconds);
    void SetResendDelayMs(int ms) { resendDelayMs_ = ms; }

    // The entry points of what the network thread reads from its sockets; tools drive
    // them directly with bytes of their own.
    void HandleDatagram(const uint8_t* data, int length, const plat::net::Endpoint& source);
    // Bytes read from the stream whose TCP peer is source; false when the stream was
    // dropped for them.
    bool HandleStreamBytes(const plat::net::Endpoint& source, const uint8_t* data, int length);

    // Counts for the memory bounds.
    struct Counts {
        int streams, nodes, incoming, outgoing, resend, packetPool, packetsMade;
    };
    Counts GetCounts();
    // Datagrams that left the socket so far and those the socket refused, and the
    // network thread's kernel id (0 without one): figures for load measurements.
    int64_t GetDatagramsSent() const { return datagramsSent_; }
    int64_t GetDatagramsFailed() const { return datagramsFailed_; }
    int GetNetworkThreadId();
    // The addresses of the stream at index; false outside the list.
    bool GetStreamAddresses(int index, plat::net::Endpoint* tcp, plat::net::Endpoint* udp);
    // False when the table, its indices, the rings or the queues break their bounds.
    bool CheckInvariants();

    // The ping that a reply records: the round trip in whole milliseconds, halved. The echo
    // is whatever the peer sent back, so an echo that is not a number, lies in the future or
    // is older than kMaxPingRoundTrip gives no figure rather than a wrapped one.
    static constexpr double kMaxPingRoundTrip = 60.0;
    static std::optional<int> PingMs(double clock, float echoedClock);

    // The whole texts of a ping request and of its reply.
    static std::string MakePingRequestText();
    static std::string MakePingReplyText();

    // "a.b.c.d:port" as a join names its host: four numbers 0..255 and a port 1..65535,
    // each all digits. False for anything else.
    static bool ParseAddressText(const char* text, plat::net::Endpoint* address);

    // Binds the socket (any local address) to first, first + step, ... below end; the
    // port of the first success, where first 0 lets the system choose. -1 when the range
    // is used up or at once when the socket is already bound (invalid argument).
    static int BindInRange(plat::net::SocketHandle socket, int first, int end, int step);

private:
    struct PendingConnect {
        plat::net::SocketHandle socket = plat::net::kInvalidSocket;
        plat::net::Endpoint hostTcp, hostUdp, publicAddress;
        int retries = 0;
        double startedAt = 0.0, nextTry = 0.0;
        uint8_t mac[32] = {};
    };
    struct JoinNonce {
        uint8_t bytes[kJoinNonceBytes];
        double madeAt;
        uint32_t ip;   // the address it was given to; only a stream from there may answer it
    };
    struct JoinLockout {
        uint32_t ip;
        int wrongProofs;
        double lastWrongAt;
        double lockedUntil;
    };
    struct AnswerCount {
        uint32_t ip;
        int count;
    };

    static unsigned ThreadEntry(void* self);
    void StartThread();
    void StopThread();
    void ThreadMain();
    void Tick(double dt);
    void ReleaseTimedPackets(double seconds);
    void Maintain(double seconds);
    void CheckStreams();
    void PropagateNodes();
    void DropOrphanNodes();
    bool AcceptAndReceive();
    bool ReceiveUdp();
    bool ReceiveStream(WSStream* stream);
    // Hands every whole frame of the in ring on; false when the stream was dropped.
    bool ExtractFrames(WSStream* stream);
    bool IsNetworkThread() const;
    bool FlushOutgoing();
    void AdvanceConnect();
    void FinishConnect();
    void CloseSockets();

    // Packets and queues.
    Packet* NewPacket();
    void FreePacket(Packet* packet);
    void ReleaseAllPackets();
    bool QueueOutgoing(Packet* packet);
    Packet* MakeSystemPacket(int type, const void* payload, int length);
    // Sends at once: over the stream when guaranteed, else as one datagram.
    bool SendNow(Packet* packet, WSStream* stream, const plat::net::Endpoint* to);
    // Sends one queued packet; false when it is to be tried again.
    bool SendPacket(Packet* packet);
    bool AppendToStream(WSStream* stream, const uint8_t* frame, int length);
    void FlushStreamRing(WSStream* stream);
    bool SendDatagram(const uint8_t* frame, int length, const plat::net::Endpoint& to);
    void SendBundle(Bundle* bundle);
    Bundle* BundleFor(int32_t nodeId);

    // Receiving.
    void HandleFrame(const PacketHeader& header, const uint8_t* payload, int length, WSStream* stream,
                     bool viaStream, const plat::net::Endpoint& source, bool fromBundle);
    void HandleSystemPacket(int type, const uint8_t* payload, int length, WSStream* stream, bool viaStream,
                            const plat::net::Endpoint& source, int32_t sender);
    void HandleControl(const uint8_t* data, int length, const plat::net::Endpoint& source);
    void HandleJoinRequestText(const ControlMessage& message, const plat::net::Endpoint& source);
    void HandleJoinRequest(const uint8_t* payload, int length, WSStream* stream);
    void HandleNodeRecord(const uint8_t* payload, int length, WSStream* stream);
    void QueueIncoming(const PacketHeader& header, const uint8_t* payload, int length, int32_t sender);
    void UnlinkStream(WSStream* stream);
    void SendFrameOnStream(WSStream* stream, int type, const void* payload, int length);
    void HandleJoinRefused(const uint8_t* payload, int length);
    bool AllowAnswer(uint32_t ip);
    bool AllowJoinAnswer(uint32_t ip);
    // The accepted streams from ip that have not joined yet.
    int CountUnlinkedStreams(uint32_t ip);
    // With every slot taken, a new connection replaces the one that has waited longest
    // without joining, so that a flood of connections from many addresses cannot keep a
    // player out until it times out. False when every stream has joined.
    bool DropOldestUnlinkedStream();
    // True while ip waits out a lockout for wrong join proofs.
    bool IsLockedOut(uint32_t ip) { return LockoutSecondsLeft(ip) > 0; }
    // Whole seconds until the address may try a join password again; 0 when it may now.
    int LockoutSecondsLeft(uint32_t ip);
    // Counts a wrong join proof from ip; true when that one locks the address out.
    bool CountWrongProof(uint32_t ip);
    void RecordPing(uint32_t ip, int ms);
    void AddFoundSession(const WSSessDesc& description);
    void Report(const char* text, int level);

    // Streams and nodes.
    WSStream* FindStream(const plat::net::Endpoint& address);
    WSStream* FindStreamByUdp(const plat::net::Endpoint& address);
    void RegisterStream(WSStream* stream);
    void DropStream(WSStream* stream);
    bool DropStreamByAddress(const plat::net::Endpoint& address);
    void DetachStream(WSStream* stream);
    WSNode* AddNode(int32_t* id, int32_t kind, int32_t isLocal, int32_t isRemote, bool own, WSStream* link);
    WSNode* FindNode(int32_t id);
    void ApplyNodeRecord(const Node& record, bool fromHostSide, WSStream* linkHost);
    void SendNodeTable(int32_t destinationId, bool all);
    void SendSessionDescription(int32_t nodeId);
    void ReindexNodes(bool raise);
    void ClearNodes();
    void TakeOwnNodeId(int32_t id);
    void ResetOwnNode();
    void SetState(int32_t state);
    void SetJoinResult(int code, const std::string& message);

    // Lock order, one for the whole connection: a thread that holds a lock of this list
    // takes only locks further down it.
    //   threadLock_ (run gate, stop flag) is never held while another is taken;
    //   streamLock_ -> nodeLock_ -> ownLock_ -> bundleLock_ -> queueLock_ -> poolLock_
    //   -> the leaves: stateLock_, joinLock_, infoLock_ (found sessions, pings, nonces,
    //   answer counts, clock sync) -> clockLock_, which is taken under any of them.
    // A failed datagram found while the node table is held flags its stream for the next
    // check instead of dropping it, so the stream lock is never wanted under the node lock.
    std::recursive_mutex streamLock_;
    std::recursive_mutex nodeLock_;
    std::recursive_mutex ownLock_;
    std::recursive_mutex bundleLock_;
    std::recursive_mutex queueLock_;
    std::recursive_mutex poolLock_;
    std::recursive_mutex stateLock_;
    std::recursive_mutex joinLock_;
    std::recursive_mutex clockLock_;
    std::recursive_mutex infoLock_;

    ConnectionSettings settings_;
    Response* response_;
    bool started_ = false;
    bool socketsOpen_ = false;
    uint8_t identity_[kSessionIdentityBytes] = {};
    std::atomic<uint8_t> acceptingJoins_{1};
    char password_[17] = {};
    std::atomic<int> bundleLimit_;
    double clockOffset_ = 0.0;
    HiResTimer timer_;
    double secondsSinceQuery_ = 100000.0;
    float streamTimeout_ = 90.0f;
    std::atomic<int> resendDelayMs_{750};
    // Read for every record a frame builds, so read without the state lock.
    std::atomic<int32_t> localNodeId_{-1};
    int32_t state_ = kStateIdle;
    int32_t joinCode_ = kJoinNoResult;
    char joinMessage_[kJoinMessageBytes] = {};
    Node own_;
    JoinTextProvider joinTextProvider_;
    JoinTextCheck joinTextCheck_;
    ClockSync clockSync_;

    plat::net::SocketHandle tcp_ = plat::net::kInvalidSocket;
    plat::net::SocketHandle udp_ = plat::net::kInvalidSocket;
    WSSessDesc description_;
    std::vector<uint8_t> receiveBuffer_;
    float streamCheckCountdown_ = 0.05f;
    float propagateCountdown_ = 0.125f;
    std::vector<WSStream*> streams_;
    std::vector<WSNode*> nodes_;
    std::vector<WSSessDesc> found_;
    std::vector<PingStats> pings_;
    int32_t nextNodeId_ = 1;
    WSStream* hostStream_ = nullptr;       // a joiner's stream to its host
    plat::net::Endpoint joinTarget_;       // where a joiner's request went
    PendingConnect connect_;
    std::vector<JoinNonce> nonces_;
    std::vector<JoinLockout> lockouts_;
    // The answers of the current second, one budget for strangers' queries and one for
    // join requests.
    struct AnswerBudget {
        std::vector<AnswerCount> perAddress;
        double windowStart = 0.0;
        int inWindow = 0;
    };
    AnswerBudget answers_;
    AnswerBudget joinAnswers_;

    // The incoming queue also takes the packets whose simulated delay ran out, beyond the
    // bound that the receiving keeps to.
    PacketRing outgoing_{kMaxOutgoing};
    PacketRing incoming_{2 * kMaxIncoming};
    std::deque<Packet*> delayedIncoming_, resend_;
    std::vector<Packet*> packetPool_;
    int packetsMade_ = 0;
    std::vector<WSSendList*> sendListPool_;
    std::vector<WSSessDesc*> descriptionPool_;
    std::vector<WSStream*> streamPool_;
    std::vector<Bundle*> bundlePool_, bundles_;

    // The network thread and its run gate.
    plat::Thread* thread_ = nullptr;
    std::mutex threadLock_;
    std::condition_variable gate_;
    bool stop_ = false;
    bool suspended_ = true;
    bool parked_ = false;     // the thread waits at the closed gate
    bool woken_ = false;
    double lastTick_ = 0.0;
    std::atomic<bool> leavePending_{false};
    std::atomic<int64_t> datagramsSent_{0};
    std::atomic<int64_t> datagramsFailed_{0};
    double slowAccumulator_ = 0.0;
    int32_t releaseCarryMs_ = 0;
};

} // namespace VirIvevuv
