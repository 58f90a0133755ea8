// The session transport's connection at work: hosting and joining, the node table, the
// packet queues and pools, and the network thread that does every socket read and write.
// Whatever arrives from the network is judged by where it came from before it changes
// anything: a peer that sends nonsense is ignored or dropped, and every table and queue
// stays within its stated bound.
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "App/Source/Frame/osman.h"
#include "Framework/ByteCursor.h"
#include "Framework/Lock.h"
#include "Framework/Thread.h"
#include "Net/WinsockConnection.h"
#include "Platform/System/System.h"

namespace VirIvevuv {

namespace net = plat::net;

namespace {

// A tick is due 7.8125 ms after the last one. The thread pauses for at most 5 ms between looks at
// the clock, so when idle it ticks on roughly the second look.
constexpr double kTickSeconds = 1.0 / 128.0;
// Release of timed packets and upkeep share this slower round. At 1/128 s a tick, 42 ticks make
// 0.328 s and the 43rd makes 0.336 s, so it is the 43rd that starts a round.
constexpr double kSlowSeconds = 0.333;
constexpr float kStreamCheckSeconds = 0.05f;
constexpr float kPropagateSeconds = 0.125f;
// A packet is freed at its sixth failed send: failures one to five put it in the resend queue,
// which makes five resends after the first try.
constexpr int kMaxResends = 6;
constexpr int kFrameBufferBytes = kMaxStreamFrameBytes + 16;
constexpr int kRingPiece = 256;
// Must be 32, the length that crypto_verify_32 compares when a host checks a join proof;
// HMAC-SHA256 gives that many bytes.
constexpr int kMacBytes = crypto_auth_hmacsha256_BYTES;
// Seconds. A clock answer that took this long or longer is ignored, because half the round trip
// would be too coarse a guess of the travel time.
constexpr double kClockSyncLimit = 2.0;
// Up to this many connections are taken from the listening socket per call, so that a
// flood of them cannot hold the thread.
constexpr int kAcceptsPerCall = 32;
// The same kind of bound for datagrams: what is left over stays in the socket's buffer for the
// next call, so streams and sending get their turn in between.
constexpr int kDatagramsPerCall = 256;

// A stream this host accepted that has not joined as a node yet.
bool IsUnlinked(const WSStream& stream) { return stream.acceptedAt >= 0.0f && !stream.node; }
// The receive buffer holds the longest datagram a peer may send from the start: a
// full bundle (1032 bytes) is one, and a smaller buffer would lose the first of them.
// It grows only while below that length, so it stays at most one step above it.
constexpr int kUdpFirstBuffer = kMaxDatagramBytes;
constexpr int kUdpBufferStep = 512;
// A file whose name is the program's path with this added makes node ids start at 20000 instead of
// 1; Init looks for it.
constexpr const char* kNodeIdMarker = ".NODEID";
// As long as the fifty suspend attempts with growing pauses that a system suspend takes.
constexpr std::chrono::milliseconds kSuspendWait{1275};
// ReleaseTimedPackets gives up after this wait and carries the time over, so the tick is not held
// up by a main thread that is using the queues.
constexpr std::chrono::milliseconds kQueueMoveWait{1};
constexpr std::chrono::milliseconds kJoinResultWait{5};

// The connection whose network thread is the calling thread, if any.
thread_local const WinsockConnection* tNetworkConnection = nullptr;

std::string Dotted(uint32_t ip)
{
    char text[20];
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
    return text;
}

// An address of 0 means not known yet. Without that test two streams whose UDP address is still
// unset would count as the same peer.
bool SameAddress(const net::Endpoint& a, const net::Endpoint& b) { return a.ip != 0 && a == b; }

// Errors after which a stream is dead.
bool IsHardStreamError(int error)
{
    // Would-block is not among these: on a non-blocking socket it just means nothing is there now,
    // and the stream lives on.
    switch (error) {
    case net::kErrFault:
    case net::kErrInvalid:
    case net::kErrNotSocket:
    case net::kErrOperationNotSupported:
    case net::kErrNetworkDown:
    case net::kErrNetworkReset:
    case net::kErrConnectionAborted:
    case net::kErrConnectionReset:
    case net::kErrNotConnected:
    case net::kErrShutDown:
    case net::kErrTimedOut:
    case net::kErrNotInitialised:
        return true;
    default:
        return false;
    }
}

// Datagram errors that mean the peer behind the address is gone.
bool IsDeadPeerError(int error)
{
    // A match makes SendDatagram flag the streams with that UDP address; they are dropped later by
    // CheckStreams, not while sending.
    switch (error) {
    case net::kErrNotSocket:
    case net::kErrFamilyNotSupported:
    case net::kErrAddressNotAvailable:
    case net::kErrNetworkDown:
    case net::kErrConnectionAborted:
    case net::kErrConnectionReset:
    case net::kErrShutDown:
    case net::kErrTimedOut:
        return true;
    default:
        return false;
    }
}

// Host and joiner both compute the proof here, so the results agree exactly when the password and
// the nonce do. The key is the password up to its terminator, and nonce must hold kJoinNonceBytes.
void JoinMac(const char* password, const uint8_t* nonce, uint8_t* mac)
{
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(password), std::strlen(password));
    crypto_auth_hmacsha256_update(&state, nonce, kJoinNonceBytes);
    crypto_auth_hmacsha256_final(&state, mac);
    // The state is derived from the password, and a plain memset before the return could be
    // optimised away.
    sodium_memzero(&state, sizeof(state));
}

// Low byte first, whatever the machine: 300 is 0x012C and is written as 2C 01. Bits above the
// lower 16 are dropped.
void PutU16(uint8_t* out, uint32_t value)
{
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

// Low byte first, the counterpart of GetI32. The shift is done on the unsigned form so that
// negative values give their two's complement bytes: -1 becomes four bytes of FF.
void PutI32(uint8_t* out, int32_t value)
{
    const auto bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(bits >> (8 * i));
}

// Each byte is widened to unsigned before the shift; shifting a byte of 0x80 or more by 24 as a
// plain int would run into the sign bit. The caller must have checked that four bytes are there.
int32_t GetI32(const uint8_t* in)
{
    return static_cast<int32_t>(static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
                                (static_cast<uint32_t>(in[2]) << 16) | (static_cast<uint32_t>(in[3]) << 24));
}

// A record from its pool, or a new one when the pool is empty; pools only grow.
template <typename T>
T* TakeFromPool(std::vector<T*>& pool)
{
    // A pooled record comes back with whatever its last user left in it, so callers clear or set
    // the fields they rely on.
    if (pool.empty())
        return new T;
    T* record = pool.back();
    pool.pop_back();
    return record;
}

// Copies instead of casting the pointer, since a payload field may lie at an unaligned address.
// The bytes are taken in the machine's own order, unlike GetI32. The caller checks the length
// first.
template <typename T>
T GetRaw(const uint8_t* in)
{
    T value;
    std::memcpy(&value, in, sizeof(T));
    return value;
}

template <typename T>
void PutRaw(uint8_t* out, T value)
{
    std::memcpy(out, &value, sizeof(T));
}

} // namespace

// --- Construction ---

WinsockConnection::WinsockConnection(const ConnectionSettings& settings)
    : settings_(settings), response_(settings.response),
      bundleLimit_(std::min(settings.bundleLimit, kMaxBundleBytes)),
      receiveBuffer_(kUdpFirstBuffer)
{
    // Shared by the connections that were given no response object, so the rest of the code can
    // call response_ without testing it for null.
    static Response silent;
    if (!response_)
        response_ = &silent;
    started_ = net::Startup();
    // sodium_init gives 1 when the library was already set up, so a negative result alone counts
    // as failure. Without the library there are no nonces or proofs, and Init then refuses to open
    // anything.
    if (sodium_init() < 0)
        started_ = false;
    timer_.Init(1);
    own_.kind = kNodeBlank;
    // Giving a packet back never grows the pool.
    packetPool_.reserve(kMaxPackets);
}

// Shutdown has to come first: it ends the network thread and moves queued packets and live streams
// into their pools, and the pools are what is deleted here. Bundles still being filled sit in
// their own list, so that list is walked too.
WinsockConnection::~WinsockConnection()
{
    Shutdown();
    for (Packet* packet : packetPool_) {
        // A packet owns its send list from NewPacket on; the two are made and deleted together.
        delete packet->to;
        delete packet;
    }
    for (WSSendList* list : sendListPool_)
        delete list;
    for (WSSessDesc* description : descriptionPool_)
        delete description;
    for (WSStream* stream : streamPool_)
        delete stream;
    for (Bundle* bundle : bundlePool_)
        delete bundle;
    for (Bundle* bundle : bundles_)
        delete bundle;
    if (started_)
        net::Cleanup();
}

// Starts from nothing: whatever ran before is shut down, then the table is emptied, both sockets
// are opened and the thread is created but held at its gate. The thread exists even when a socket
// failed, and the result tells the caller. Nothing is read or sent until ResumeNetworkThread.
int WinsockConnection::Init()
{
    Shutdown();
    if (!started_)
        return kResultNoSockets;
    {
        std::lock_guard<std::recursive_mutex> lock(nodeLock_);
        ClearNodes();
        std::error_code error;
        const std::string program = plat::GetProgramPath();
        // Ids count up from here for as long as the sockets stay up and are not handed out twice,
        // so a late message about a removed node cannot hit its successor.
        nextNodeId_ = !program.empty() && std::filesystem::exists(program + kNodeIdMarker, error) ? 20000 : 1;
    }
    udp_ = net::OpenSocket(net::SocketKind::Datagram);
    if (udp_ != net::kInvalidSocket) {
        net::SetBroadcast(udp_, true);
        net::SetNonBlocking(udp_, true);
    }
    tcp_ = net::OpenSocket(net::SocketKind::Stream);
    if (tcp_ != net::kInvalidSocket) {
        // Frames here are small and timely; without this TCP would hold some back to merge them
        // with later ones.
        net::SetNoDelay(tcp_, true);
        net::SetKeepAlive(tcp_, true);
        net::SetNonBlocking(tcp_, true);
    }
    socketsOpen_ = udp_ != net::kInvalidSocket && tcp_ != net::kInvalidSocket;
    StartThread();
    return socketsOpen_ ? kResultOk : kResultNoSockets;
}

// The order matters. Leaving needs open sockets to send its farewells, the thread must have ended
// before its sockets are closed, and packets and streams are collected after that, when no tick
// can still be using them. The pools keep their records for the next Init.
int WinsockConnection::Shutdown()
{
    if (!started_)
        return kResultNotStarted;
    LeaveSession();
    StopThread();
    CloseSockets();
    ReleaseAllPackets();
    {
        std::lock_guard<std::recursive_mutex> streams(streamLock_);
        std::lock_guard<std::recursive_mutex> nodes(nodeLock_);
        ClearNodes();
        // LeaveSession does nothing in the idle and joining states, so streams may still be listed
        // here.
        for (WSStream* stream : streams_) {
            net::CloseSocket(stream->socket);
            stream->socket = net::kInvalidSocket;
            streamPool_.push_back(stream);
        }
        streams_.clear();
        hostStream_ = nullptr;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(infoLock_);
        found_.clear();
        pings_.clear();
        nonces_.clear();
        lockouts_.clear();
    }
    SetState(kStateIdle);
    return kResultOk;
}

// Called by Shutdown after the thread has ended, because the handles are used by the tick without
// a lock. A connect still under way has its own socket, which belongs to no stream yet and is
// closed here.
void WinsockConnection::CloseSockets()
{
    if (udp_ != net::kInvalidSocket)
        net::CloseSocket(udp_);
    if (tcp_ != net::kInvalidSocket)
        net::CloseSocketGracefully(tcp_);
    if (connect_.socket != net::kInvalidSocket)
        net::CloseSocket(connect_.socket);
    udp_ = tcp_ = net::kInvalidSocket;
    connect_ = PendingConnect{};
    socketsOpen_ = false;
    receiveBuffer_.assign(kUdpFirstBuffer, 0);
}

// --- Clock and state ---

double WinsockConnection::Clock()
{
    std::lock_guard<std::recursive_mutex> lock(clockLock_);
    return clockOffset_ + timer_.Elapsed();
}

void WinsockConnection::AddClockOffset(double seconds)
{
    std::lock_guard<std::recursive_mutex> lock(clockLock_);
    clockOffset_ += seconds;
}

int32_t WinsockConnection::GetState()
{
    std::lock_guard<std::recursive_mutex> lock(stateLock_);
    return state_;
}

void WinsockConnection::SetState(int32_t state)
{
    std::lock_guard<std::recursive_mutex> lock(stateLock_);
    state_ = state;
}

void WinsockConnection::SetJoinResult(int code, const std::string& message)
{
    // A refusal that cannot take the lock within its wait is lost rather than blocking
    // the network thread.
    if (!tarn::TryLockFor(joinLock_, kJoinResultWait))
        return;
    // TryLockFor already holds the lock at this point; adopt_lock takes it over so that it is
    // released at the end of the scope.
    std::lock_guard<std::recursive_mutex> lock(joinLock_, std::adopt_lock);
    joinCode_ = code;
    std::snprintf(joinMessage_, sizeof(joinMessage_), "%s", message.c_str());
}

// Hands out a result once: reading it resets it to kJoinNoResult. The same value comes back when
// the lock is busy, so a caller polls again instead of taking it as final. message may be null;
// otherwise it must have room for the whole joinMessage_ array, since all of it is copied, not
// just the text.
int WinsockConnection::GetJoinResult(char* message)
{
    if (message)
        message[0] = 0;
    if (!tarn::TryLockFor(joinLock_, kJoinResultWait))
        return kJoinNoResult;
    std::lock_guard<std::recursive_mutex> lock(joinLock_, std::adopt_lock);
    const int code = joinCode_;
    if (message)
        std::memcpy(message, joinMessage_, sizeof(joinMessage_));
    joinCode_ = kJoinNoResult;
    joinMessage_[0] = 0;
    return code;
}

// Null is stored as the empty password, which makes HandleJoinRequest ask for no proof at all.
// Longer text is cut to the field, on the hosting and the joining side alike.
void WinsockConnection::SetPassword(const char* text)
{
    std::lock_guard<std::recursive_mutex> lock(infoLock_);
    std::snprintf(password_, sizeof(password_), "%s", text ? text : "");
}

void WinsockConnection::SetAcceptingJoins(bool accepting) { acceptingJoins_ = accepting ? 1 : 0; }

// Values above kMaxBundleBytes are cut to it, since that is the room AppendBundleEntry is told a
// bundle has.
void WinsockConnection::SetBundleLimit(int bytes) { bundleLimit_ = std::min(bytes, kMaxBundleBytes); }

void WinsockConnection::SetJoinTextProvider(JoinTextProvider provider)
{
    std::lock_guard<std::recursive_mutex> lock(infoLock_);
    joinTextProvider_ = std::move(provider);
}

void WinsockConnection::SetJoinTextCheck(JoinTextCheck check)
{
    std::lock_guard<std::recursive_mutex> lock(infoLock_);
    joinTextCheck_ = std::move(check);
}

// Runs the application's callback on the calling thread, which for send errors and pings is often
// the network thread with locks held.
void WinsockConnection::Report(const char* text, int level) { response_->OnSystemMessage(text, level); }

// --- The network thread ---

bool WinsockConnection::IsNetworkThread() const { return tNetworkConnection == this; }

unsigned WinsockConnection::ThreadEntry(void* self)
{
    static_cast<WinsockConnection*>(self)->ThreadMain();
    return 0;
}

void WinsockConnection::StartThread()
{
    // A second call leaves the running thread and its gate as they are.
    if (thread_)
        return;
    {
        std::lock_guard<std::mutex> lock(threadLock_);
        stop_ = false;
        suspended_ = true;
        woken_ = false;
    }
    // The gate holds the new thread until the first resume, as a suspended start would.
    thread_ = tarn::gOSMan.CreateWorkerThread(&WinsockConnection::ThreadEntry, this, 0, nullptr);
}

// Clearing suspended_ and waking the gate lets a parked thread see stop_ and leave its loop. The
// wait for its end has no limit, so the caller must not hold a lock that a tick needs, and the
// network thread must not call this itself.
void WinsockConnection::StopThread()
{
    if (!thread_)
        return;
    {
        std::lock_guard<std::mutex> lock(threadLock_);
        stop_ = true;
        suspended_ = false;
    }
    gate_.notify_all();
    plat::WaitThread(thread_, -1);
    plat::CloseThread(thread_);
    thread_ = nullptr;
}

// Raises the flag and waits until the thread stands at its gate. The wait lasts 1275 ms at most,
// the sum of 1 + 2 + ... + 50, and the result is true when it runs out as well.
bool WinsockConnection::SuspendNetworkThread()
{
    std::unique_lock<std::mutex> lock(threadLock_);
    suspended_ = true;
    // The network thread cannot wait for itself to park; it reaches the gate when its current tick
    // is done.
    if (!thread_ || IsNetworkThread())
        return true;
    // The caller expects no socket work once this returns, so a tick in progress is
    // waited for. The wait is bounded: a caller that holds a lock the tick needs must
    // not hang here.
    gate_.wait_for(lock, kSuspendWait, [this] { return parked_ || stop_; });
    return true;
}

// Opens the gate and is harmless when it is open already; several entry points call it just to be
// sure the thread runs.
bool WinsockConnection::ResumeNetworkThread()
{
    {
        std::lock_guard<std::recursive_mutex> lock(clockLock_);
        // Moving the elapsed time into the offset before the reset keeps Clock() steady: with an
        // offset of 2 and 3 s elapsed it reads 5 before, and 5 + 0 afterwards.
        clockOffset_ += timer_.Elapsed();
        timer_.Reset();
    }
    {
        std::lock_guard<std::mutex> lock(threadLock_);
        suspended_ = false;
    }
    gate_.notify_all();
    return true;
}

// One loop of three steps: wait at the gate while suspended, tick if 1/128 s has passed, then
// pause for up to 5 ms or until woken. The gate is checked between ticks, so a suspend takes
// effect at a tick's end and not inside it.
void WinsockConnection::ThreadMain()
{
    tNetworkConnection = this;
    // Without the right to, the thread simply keeps normal priority.
    tarn::Thread::SetCurrentPriority(tarn::Thread::kAboveNormal);
    lastTick_ = Clock();
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(threadLock_);
            if (suspended_ && !stop_) {
                // Tells SuspendNetworkThread, which waits on the same condition variable, that no
                // tick is in progress.
                parked_ = true;
                gate_.notify_all();
                gate_.wait(lock, [this] { return stop_ || !suspended_; });
                parked_ = false;
            }
            if (stop_)
                break;
        }
        const double now = Clock();
        if (now - lastTick_ >= kTickSeconds) {
            // After a long suspension the gap can be minutes; capped at 10 s, it cannot push the
            // timers and countdowns arbitrarily far in one step.
            const double dt = std::clamp(now - lastTick_, 0.0, 10.0);
            lastTick_ = now;
            Tick(dt);
        }
        std::unique_lock<std::mutex> lock(threadLock_);
        // A wake-up cuts this pause short but does not force a tick: the loop still compares the
        // clock with kTickSeconds. The flag is tested before waiting so that a wake-up raised
        // during the tick is not lost.
        if (!woken_ && !stop_)
            gate_.wait_for(lock, std::chrono::milliseconds(5), [this] { return woken_ || stop_; });
        woken_ = false;
    }
    tNetworkConnection = nullptr;
}

// One round of the connection's work: nodes without a stream go first, then the joiner's connect
// moves on, input is read, output is sent, and the slow upkeep follows when its time has come.
void WinsockConnection::Tick(double dt)
{
    // The stream lock is the first of the order; holding it for the tick lets the
    // entry points of received bytes run from another thread too.
    std::unique_lock<std::recursive_mutex> streams(streamLock_);
    // Done before anything is received or sent, so a node whose stream broke since the last tick
    // is gone, and the others have been told, before new traffic is handled.
    DropOrphanNodes();
    {
        std::lock_guard<std::recursive_mutex> lock(infoLock_);
        secondsSinceQuery_ += dt;
    }
    AdvanceConnect();
    // Reading repeats while it finds something, three times at most, so a busy peer cannot keep
    // sending from its turn. The sending loop below has the same bound.
    for (int i = 0; i < 3 && AcceptAndReceive(); ++i) {
    }
    for (int i = 0; i < 3 && FlushOutgoing(); ++i) {
    }
    slowAccumulator_ += dt;
    if (slowAccumulator_ > kSlowSeconds) {
        ReleaseTimedPackets(slowAccumulator_);
        Maintain(slowAccumulator_);
        slowAccumulator_ = 0.0;
    }
    streams.unlock();
    // Leaving drops every stream, so it waits until no stream is being walked.
    if (leavePending_.exchange(false))
        LeaveSession();
}

// Sends the bundles that hold at least minimumBytes and shortens the thread's pause. With
// Wake(200) a bundle of 150 bytes stays to be filled further and one of 300 goes out. Small
// unguaranteed packets wait in their bundle until this call or until the next entry would pass the
// bundle limit.
void WinsockConnection::Wake(int minimumBytes)
{
    {
        std::lock_guard<std::recursive_mutex> lock(bundleLock_);
        // 0 or a negative number means send whatever there is; empty bundles are not sent, just
        // returned to the pool below.
        const int least = std::max(minimumBytes, 1);
        for (size_t i = 0; i < bundles_.size();) {
            Bundle* bundle = bundles_[i];
            if (bundle->length >= least)
                SendBundle(bundle);
            // SendBundle leaves the length at 0 whether or not a packet could be queued, so a
            // bundle that was tried is retired here.
            if (bundle->length == 0) {
                bundle->destination = -1;
                bundle->tag = Bundle::kFreeTag;
                bundlePool_.push_back(bundle);
                bundles_.erase(bundles_.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }
    {
        std::lock_guard<std::mutex> lock(threadLock_);
        woken_ = true;
    }
    gate_.notify_all();
}

void WinsockConnection::ReleaseTimedPackets(double seconds)
{
    // The queues are the main thread's too; a round that cannot have them at once is
    // counted into the next one rather than holding up the tick.
    releaseCarryMs_ += static_cast<int32_t>(std::lround(seconds * 1000.0));
    if (!tarn::TryLockFor(queueLock_, kQueueMoveWait))
        return;
    std::lock_guard<std::recursive_mutex> lock(queueLock_, std::adopt_lock);
    // The carry includes rounds that could not get the lock. If one round of 336 ms was skipped,
    // the next takes 672 ms off each delay.
    const int32_t ms = releaseCarryMs_;
    releaseCarryMs_ = 0;
    // A packet whose time ran out stays where it is while its queue is full.
    const auto release = [ms](std::deque<Packet*>& from, PacketRing& to) {
        for (size_t i = 0; i < from.size();) {
            // The delay may go below zero while the target queue is full; the packet then moves in
            // the first round that finds room.
            from[i]->delayMs -= ms;
            if (from[i]->delayMs <= 0 && to.push_back(from[i])) {
                from.erase(from.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    };
    release(delayedIncoming_, incoming_);
    // A packet that moves from resend_ to outgoing_ keeps the sum of the two sizes unchanged, and
    // that sum is what QueueOutgoing holds to kMaxOutgoing.
    release(resend_, outgoing_);
}

void WinsockConnection::Maintain(double seconds)
{
    streamCheckCountdown_ -= static_cast<float>(seconds);
    propagateCountdown_ -= static_cast<float>(seconds);
    if (streamCheckCountdown_ <= 0.0f) {
        streamCheckCountdown_ = kStreamCheckSeconds;
        CheckStreams();
    }
    if (propagateCountdown_ <= 0.0f) {
        propagateCountdown_ = kPropagateSeconds;
        PropagateNodes();
    }
}

// Drops streams that are silent for too long, flagged by a failed send or a refusal, or accepted
// and still without a node after kUnlinkedStreamSeconds. This is where dropFlag takes effect, well
// away from the code that raised it.
void WinsockConnection::CheckStreams()
{
    std::lock_guard<std::recursive_mutex> lock(streamLock_);
    const auto now = static_cast<float>(Clock());
    bool restart = true;
    // DropStream erases from the list being walked, and that ends the use of its iterators. The
    // walk therefore starts again from the front after each drop until a full pass drops nothing.
    while (restart) {
        restart = false;
        for (WSStream* stream : streams_) {
            const float quiet = now - stream->lastActivity;
            // A connection that never joins holds two rings; it gets a bounded time to.
            const bool unlinked = IsUnlinked(*stream) &&
                                  now - stream->acceptedAt > kUnlinkedStreamSeconds;
            if (quiet > streamTimeout_ || stream->dropFlag || unlinked) {
                DropStream(stream);
                restart = true;
                break;
            }
            // A quiet peer is asked for a sign of life in the second half of its time. With a
            // timeout of 10 s, pings start after 5 s of silence and are at least 2 s apart; an
            // answer is a frame like any other and refreshes lastActivity in HandleFrame.
            if (quiet > streamTimeout_ / 2 && now - stream->lastPing > streamTimeout_ / 5 && stream->udpAddress.ip != 0) {
                uint8_t payload[4];
                // The peer echoes this clock reading back, and PingMs turns it into a round trip
                // without anything being stored here.
                PutRaw(payload, now);
                if (Packet* packet = MakeSystemPacket(kSysPingRequest, payload, sizeof(payload))) {
                    uint8_t address[16];
                    net::WriteSocketAddress(stream->udpAddress, true, address);
                    WSSendList::SocketAddressBytes bytes;
                    std::memcpy(bytes.data(), address, 16);
                    packet->to->AddAddress(bytes);
                    QueueOutgoing(packet);
                }
                stream->lastPing = now;
            }
        }
    }
}

// A host sends changed records to each remote node, while a joiner sends them just to the host,
// which passes them on from its own table. A record with a change count of n is repeated in n
// rounds.
void WinsockConnection::PropagateNodes()
{
    std::lock_guard<std::recursive_mutex> lock(nodeLock_);
    const bool host = GetState() == kStateHosting;
    const int32_t local = GetLocalNodeId();
    for (size_t i = 0; i < nodes_.size(); ++i) {
        const WSNode* node = nodes_[i];
        if (node->nodeId == local || node->kind == kNodeLocalExtra)
            continue;
        if (host || node->kind == kNodeHost)
            SendNodeTable(node->nodeId, false);
    }
    // Lowered after the whole table went to everyone; lowering it per destination would leave
    // later nodes without a record whose count was 1.
    for (WSNode* node : nodes_) {
        if (node->changeCount > 0)
            --node->changeCount;
    }
}

// A failed send unlinks the stream from its node and leaves the node in the table. Here the host
// removes such nodes and tells the others through RemoveNode.
void WinsockConnection::DropOrphanNodes()
{
    if (GetState() != kStateHosting)
        return;
    std::lock_guard<std::recursive_mutex> streams(streamLock_);
    std::lock_guard<std::recursive_mutex> nodes(nodeLock_);
    bool restart = true;
    while (restart) {
        restart = false;
        // Entry 0 is the host's own node, added first by HostSession. It has no stream by nature
        // and must not be taken for an orphan.
        for (size_t i = 1; i < nodes_.size(); ++i) {
            if (nodes_[i]->kind != kNodeLocalExtra && !nodes_[i]->stream) {
                RemoveNode(nodes_[i]->nodeId);
                restart = true;
                break;
            }
        }
    }
}

// Takes in new connections when hosting, then datagrams, then what each stream has. The result
// tells Tick whether another pass is worthwhile.
bool WinsockConnection::AcceptAndReceive()
{
    std::lock_guard<std::recursive_mutex> lock(streamLock_);
    bool activity = false;
    if (GetState() == kStateHosting) {
        for (int i = 0; i < kAcceptsPerCall && net::IsReadable(tcp_); ++i) {
            net::Endpoint peer;
            const net::SocketHandle socket = net::Accept(tcp_, &peer);
            if (socket == net::kInvalidSocket)
                break;
            activity = true;
            // Tested before a stream record is taken: a locked out address, one that already holds
            // its share of unjoined connections, or a full table in which no unjoined stream can
            // make room. Streams with a node are not pushed out for a newcomer.
            if (IsLockedOut(peer.ip) || CountUnlinkedStreams(peer.ip) >= kUnlinkedStreamsPerAddress ||
                (static_cast<int>(streams_.size()) >= kMaxStreams && !DropOldestUnlinkedStream())) {
                net::CloseSocket(socket);
                continue;
            }
            WSStream* stream = TakeFromPool(streamPool_);
            stream->socket = socket;
            stream->tcpAddress = peer;
            // A value of 0 or more marks an accepted stream. IsUnlinked and the time limit for
            // joining rest on it; -1 stands for a stream that was not accepted here.
            stream->acceptedAt = static_cast<float>(Clock());
            RegisterStream(stream);
        }
    }
    if (ReceiveUdp())
        activity = true;
    for (size_t i = 0; i < streams_.size(); ++i) {
        WSStream* stream = streams_[i];
        // Handling a frame can drop this very stream, which shortens the list. Comparing the sizes
        // tells whether to look at the same position again; at index 0 the decrement wraps and the
        // loop's increment brings it back to 0.
        const size_t before = streams_.size();
        if (ReceiveStream(stream))
            activity = true;
        if (streams_.size() < before)
            --i; // this stream was dropped; the next one moved into its place
    }
    return activity;
}

// Makes room in a full table by giving up the connection that has waited longest without joining.
// False means that each stream has a node or was not accepted here.
bool WinsockConnection::DropOldestUnlinkedStream()
{
    std::lock_guard<std::recursive_mutex> lock(streamLock_);
    WSStream* oldest = nullptr;
    for (WSStream* stream : streams_)
        if (IsUnlinked(*stream) && (!oldest || stream->acceptedAt < oldest->acceptedAt))
            oldest = stream;
    if (!oldest)
        return false;
    DropStream(oldest);
    return true;
}

int WinsockConnection::CountUnlinkedStreams(uint32_t ip)
{
    std::lock_guard<std::recursive_mutex> lock(streamLock_);
    return static_cast<int>(std::count_if(streams_.begin(), streams_.end(), [ip](const WSStream* stream) {
        return IsUnlinked(*stream) && stream->tcpAddress.ip == ip;
    }));
}

// Reads waiting datagrams one by one and hands them on, up to the bound per call.
bool WinsockConnection::ReceiveUdp()
{
    bool activity = false;
    for (int i = 0; i < kDatagramsPerCall && udp_ != net::kInvalidSocket && net::IsReadable(udp_); ++i) {
        net::Endpoint from;
        const int length = net::ReceiveFrom(udp_, receiveBuffer_.data(), static_cast<int>(receiveBuffer_.size()), &from);
        if (length < 0) {
            // The datagram is lost either way; the buffer grows only up to what a
            // frame may hold.
            if (net::GetLastError() == net::kErrMessageSize) {
                if (static_cast<int>(receiveBuffer_.size()) < kMaxDatagramBytes)
                    receiveBuffer_.resize(receiveBuffer_.size() + kUdpBufferStep);
                continue;
            }
            break;
        }
        bool full;
        {
            std::lock_guard<std::recursive_mutex> lock(queueLock_);
            full = static_cast<int>(incoming_.size()) >= kMaxIncoming;
        }
        // The datagram is read and then discarded. Left in the socket it would be found again at
        // once, and UDP has no way to slow the sender as the streams do.
        if (full)
            continue;
        HandleDatagram(receiveBuffer_.data(), length, from);
        activity = true;
    }
    return activity;
}

// Moves what the socket has into the stream's ring and then takes whole frames out of it. True
// means that at least one frame was taken; false also covers a stream that was dropped and must
// not be used further.
bool WinsockConnection::ReceiveStream(WSStream* stream)
{
    {
        std::lock_guard<std::recursive_mutex> lock(queueLock_);
        // While the receive queue is full the stream is not read, so TCP holds the
        // sender back.
        if (static_cast<int>(incoming_.size()) >= kMaxIncoming)
            return false;
    }
    // Asking for no more than the free room means the push below fits. It also bounds the read by
    // the local buffer, which is as long as the ring.
    const int free = stream->in.GetFree();
    if (free > 0 && net::IsReadable(stream->socket)) {
        uint8_t buffer[ByteRing::kStreamInBytes];
        const int length = net::Receive(stream->socket, buffer, free);
        // A length of 0 is TCP's sign that the peer closed its side. Negative results are fatal
        // just for the hard errors; would-block leaves the stream alone.
        if (length == 0 || (length < 0 && IsHardStreamError(net::GetLastError()))) {
            DropStream(stream);
            return false;
        }
        if (length > 0)
            stream->in.Push(buffer, length);
    }
    // Measured after the push, so received bytes that complete no frame do not count as activity.
    const int before = stream->in.GetFill();
    if (!ExtractFrames(stream))
        return false;
    return stream->in.GetFill() != before;
}

// Cuts the byte stream into frames: the head is peeked to learn the total length, and the bytes
// stay in the ring until that many have arrived. Returns false when the stream was dropped.
bool WinsockConnection::ExtractFrames(WSStream* stream)
{
    uint8_t frame[kFrameBufferBytes];
    while (stream->in.GetFill() >= kFrameHeadBytes && !stream->dropFlag) {
        uint8_t head[kFrameHeadBytes];
        stream->in.Peek(head, kFrameHeadBytes);
        const int total = FrameLength(head, kFrameHeadBytes);
        // A frame larger than the ring could never be taken whole: the stream would
        // stall for good, so it goes at once.
        if (total < 0 || total > ByteRing::kStreamInBytes) {
            DropStream(stream);
            return false;
        }
        // The rest of the frame is still on its way. The head was just peeked at, so the next call
        // starts from the same place.
        if (stream->in.GetFill() < total)
            break;
        stream->in.Pop(frame, total);
        Frame read;
        // The frame has already been taken out by its stated length, so one that cannot be read is
        // skipped and the next begins at the right byte.
        if (!ReadFrame(frame, total, &read))
            continue;
        HandleFrame(read.header, read.payload, read.payloadLength, stream, true, stream->tcpAddress, false);
    }
    return true;
}

// Feeds bytes into the stream of the given address as if its socket had delivered them. The input
// may be longer than the ring, so it goes in pieces with the finished frames taken out between
// them. False means that no stream has the address or that it was dropped on the way.
bool WinsockConnection::HandleStreamBytes(const net::Endpoint& source, const uint8_t* data, int length)
{
    std::lock_guard<std::recursive_mutex> lock(streamLock_);
    WSStream* stream = FindStream(source);
    if (!stream)
        return false;
    while (length > 0) {
        const int piece = std::min(length, stream->in.GetFree());
        // The ring is full and no whole frame could be taken from it; the remaining bytes are left
        // out instead of looping without progress.
        if (piece <= 0)
            break;
        stream->in.Push(data, piece);
        data += piece;
        length -= piece;
        if (!ExtractFrames(stream))
            return false;
    }
    return true;
}

// First empties what earlier sends left in the stream rings, then works through the outgoing queue
// in order until it is empty or a send fails.
bool WinsockConnection::FlushOutgoing()
{
    std::lock_guard<std::recursive_mutex> lock(streamLock_);
    for (WSStream* stream : streams_)
        FlushStreamRing(stream);
    bool activity = false;
    for (;;) {
        Packet* packet;
        {
            std::lock_guard<std::recursive_mutex> queue(queueLock_);
            if (outgoing_.empty())
                break;
            // The packet leaves the queue before it is sent, so the queue lock is free during the
            // socket work and the main thread can go on queueing.
            packet = outgoing_.front();
            outgoing_.pop_front();
        }
        if (SendPacket(packet)) {
            FreePacket(packet);
            activity = true;
            continue;
        }
        // SendPacket has already struck off the addresses it reached, so a resend goes to those
        // that failed. Failure number six frees the packet.
        ++packet->resendCount;
        if (packet->resendCount < kMaxResends) {
            packet->delayMs = resendDelayMs_;
            std::lock_guard<std::recursive_mutex> queue(queueLock_);
            resend_.push_back(packet);
        } else {
            FreePacket(packet);
        }
        // The failure was probably the socket's and not this packet's, so the rest of the queue
        // waits for the next call.
        break;
    }
    return activity;
}

// --- The joiner's connect, spread over ticks ---

void WinsockConnection::AdvanceConnect()
{
    // Without a connect under way there is nothing to advance. HandleControl creates the socket
    // when the host answers with its join information.
    if (connect_.socket == net::kInvalidSocket)
        return;
    const double now = Clock();
    const auto fail = [this] {
        net::CloseSocket(connect_.socket);
        connect_ = PendingConnect{};
    };
    // Both limits are checked before the next try. A denial or a shutdown changes the state, and
    // the socket is then closed here instead of completing a connection nobody wants.
    if (now - connect_.startedAt > kConnectSeconds || GetState() != kStateJoining) {
        fail();
        return;
    }
    if (now < connect_.nextTry)
        return;
    // The socket is non-blocking, so the call is repeated tick after tick until it reports
    // success; the in-progress errors below mean come back later.
    if (net::Connect(connect_.socket, connect_.hostTcp)) {
        FinishConnect();
        return;
    }
    const int error = net::GetLastError();
    if (error == net::kErrWouldBlock || error == net::kErrInProgress || error == net::kErrAlready)
        return;
    // The socket's port cannot be used for this host just now. A fresh socket is bound and tried
    // again after 10 ms, up to kConnectRetries times. startedAt is kept, so the retries do not
    // extend the total time allowed.
    if (error == net::kErrAddressInUse && connect_.retries < kConnectRetries) {
        net::CloseSocketGracefully(connect_.socket);
        connect_.socket = net::OpenSocket(net::SocketKind::Stream);
        if (connect_.socket == net::kInvalidSocket || !net::SetNonBlocking(connect_.socket, true) ||
            WinsockConnection::BindInRange(connect_.socket, 0, 1, 1) < 0) {
            fail();
            return;
        }
        ++connect_.retries;
        connect_.nextTry = now + 0.01;
        return;
    }
    fail();
}

// Turns the finished connect into the stream to the host and sends the two frames that ask for a
// place.
void WinsockConnection::FinishConnect()
{
    std::lock_guard<std::recursive_mutex> lock(streamLock_);
    WSStream* stream = TakeFromPool(streamPool_);
    stream->socket = connect_.socket;
    stream->tcpAddress = connect_.hostTcp;
    stream->udpAddress = connect_.hostUdp;
    // Marks a stream that this side opened, so the time limit for accepted connections that do not
    // join leaves it alone.
    stream->acceptedAt = -1.0f;
    // The socket now belongs to the stream. The record is cleared without closing it, and the copy
    // keeps the proof and the address for the frames below.
    const PendingConnect done = connect_;
    connect_ = PendingConnect{};
    SetState(kStateConnected);
    ResetOwnNode();
    RegisterStream(stream);
    hostStream_ = stream;

    uint8_t address[16];
    WriteAddressRecord(done.publicAddress, address);
    // Sent before the join request because the host takes an address just from a stream that has
    // no node yet; once the join is granted, the update would be ignored.
    SendFrameOnStream(stream, kSysAddressUpdate, address, sizeof(address));
    SendFrameOnStream(stream, kSysJoinRequest, done.mac, kMacBytes);
}

// --- Streams ---

std::optional<int> WinsockConnection::PingMs(double clock, float echoedClock)
{
    // Gives half the round trip, for the one-way time, in whole milliseconds. With the clock at
    // 10.25 and an echo of 10.0 the trip is 0.25 s, or 250 ms, and the result is 125. An echo from
    // the future or one older than the limit gives nothing.
    const double roundTrip = clock - static_cast<double>(echoedClock);
    // Written so that a NaN fails the test too; only then is the cast to int defined.
    if (!(roundTrip >= 0.0 && roundTrip <= kMaxPingRoundTrip))
        return std::nullopt;
    return static_cast<int>(roundTrip * 1000.0) / 2;
}

// Matches either address of a stream, as needed when a peer is named by a caller that may hold one
// or the other. The caller holds the stream lock.
WSStream* WinsockConnection::FindStream(const net::Endpoint& address)
{
    for (WSStream* stream : streams_) {
        if (SameAddress(stream->udpAddress, address) || SameAddress(stream->tcpAddress, address))
            return stream;
    }
    return nullptr;
}

// For datagrams the TCP address does not count: the sender is recognised by the UDP address that
// its stream has on record. The caller holds the stream lock.
WSStream* WinsockConnection::FindStreamByUdp(const net::Endpoint& address)
{
    for (WSStream* stream : streams_) {
        if (SameAddress(stream->udpAddress, address))
            return stream;
    }
    return nullptr;
}

// Makes a connected socket part of the session. Both times start at now, or a record reused from
// the pool would look silent since its last use and be dropped at once.
void WinsockConnection::RegisterStream(WSStream* stream)
{
    const auto now = static_cast<float>(Clock());
    stream->lastActivity = stream->lastPing = now;
    net::SetNoDelay(stream->socket, true);
    net::SetKeepAlive(stream->socket, true);
    net::SetNonBlocking(stream->socket, true);
    std::lock_guard<std::recursive_mutex> lock(streamLock_);
    // Keeps one stream per address: a peer that reconnects from the same address and port replaces
    // its old stream, whose node goes with it.
    for (;;) {
        WSStream* older = FindStream(stream->tcpAddress);
        if (!older)
            break;
        DropStream(older);
    }
    streams_.push_back(stream);
}

// Node and stream point at each other, and both pointers are cleared together. Clearing one alone
// would break the pairing that CheckInvariants tests.
void WinsockConnection::UnlinkStream(WSStream* stream)
{
    std::lock_guard<std::recursive_mutex> lock(nodeLock_);
    if (stream->node)
        stream->node->stream = nullptr;
    stream->node = nullptr;
}

// Takes a stream out of the list, closes its socket, returns the record to the pool and then
// removes the node it carried. The record may be reused at once, so a caller must not touch the
// stream afterwards, nor go on with an iterator over the list.
void WinsockConnection::DropStream(WSStream* stream)
{
    int32_t carried = -1;
    {
        std::lock_guard<std::recursive_mutex> lock(streamLock_);
        // A stream that is no longer listed was dropped already. Returning here keeps its record
        // from entering the pool twice.
        const auto it = std::find(streams_.begin(), streams_.end(), stream);
        if (it == streams_.end())
            return;
        streams_.erase(it);
        {
            std::lock_guard<std::recursive_mutex> nodes(nodeLock_);
            if (stream->node)
                carried = stream->node->nodeId;
            UnlinkStream(stream);
        }
        net::CloseSocketGracefully(stream->socket);
        if (hostStream_ == stream) {
            hostStream_ = nullptr;
            // A host that closes before answering the join ends it, rather than leaving
            // the joiner waiting for good.
            if (GetState() == kStateConnected) {
                SetJoinResult(kJoinRefused, "");
                // Leaving now would drop streams while a caller may still be walking them; Tick
                // does it after releasing its lock.
                leavePending_ = true;
            }
        }
        stream->socket = net::kInvalidSocket;
        stream->udpAddress = stream->tcpAddress = net::Endpoint{};
        stream->dropFlag = 0;
        stream->acceptedAt = -1.0f;
        stream->in.Clear();
        stream->out.Clear();
        streamPool_.push_back(stream);
    }
    // By now the node has no stream, so RemoveNode sends no farewell to the closed socket and just
    // tells the remaining nodes.
    if (carried >= 0)
        RemoveNode(carried);
}

bool WinsockConnection::DropStreamByAddress(const net::Endpoint& address)
{
    std::lock_guard<std::recursive_mutex> lock(streamLock_);
    WSStream* stream = FindStream(address);
    if (!stream)
        return false;
    DropStream(stream);
    return true;
}

// --- Nodes ---

WSNode* WinsockConnection::FindNode(int32_t id)
{
    // The caller holds the node lock, and the pointer is good for as long as it does; removing a
    // node deletes it.
    for (WSNode* node : nodes_) {
        if (node->nodeId == id)
            return node;
    }
    return nullptr;
}

// Streams outlive the nodes here and lose their back pointers first, since they would otherwise
// point at deleted nodes. The caller holds the node lock.
void WinsockConnection::ClearNodes()
{
    for (WSNode* node : nodes_) {
        if (node->stream)
            node->stream->node = nullptr;
        delete node;
    }
    nodes_.clear();
}

// Restores the rule that a node's index is its position, which any insertion or removal can break.
// With raise set the entries also count as changed, so their new positions are sent round; the
// count stops at 255.
void WinsockConnection::ReindexNodes(bool raise)
{
    for (size_t i = 0; i < nodes_.size(); ++i) {
        nodes_[i]->index = static_cast<uint8_t>(i);
        if (raise && nodes_[i]->changeCount < 255)
            ++nodes_[i]->changeCount;
    }
}

void WinsockConnection::ResetOwnNode()
{
    std::lock_guard<std::recursive_mutex> lock(ownLock_);
    own_ = Node{};
}

// Appends a node under the next free id and returns null when the table is full. With own set the
// node describes this machine and is copied to own_; otherwise a joined or host node is tied to
// the given stream, and that stream lets go of a node it carried before.
WSNode* WinsockConnection::AddNode(int32_t* id, int32_t kind, int32_t isLocal, int32_t isRemote, bool own, WSStream* link)
{
    std::lock_guard<std::recursive_mutex> lock(nodeLock_);
    // The index is 8 bits and 255 marks a blank entry.
    if (static_cast<int>(nodes_.size()) >= kMaxNodes)
        return nullptr;
    auto* node = new WSNode;
    node->nodeId = nextNodeId_++;
    node->index = static_cast<uint8_t>(nodes_.size());
    node->kind = kind;
    node->isLocal = isLocal;
    node->isRemote = isRemote;
    if (own) {
        std::lock_guard<std::recursive_mutex> ownLock(ownLock_);
        own_ = *node;
    } else if (link && (kind == kNodeJoined || kind == kNodeHost)) {
        if (link->node)
            link->node->stream = nullptr;
        node->stream = link;
        link->node = node;
    }
    nodes_.push_back(node);
    if (id)
        *id = node->nodeId;
    return node;
}

// Adds a further node that lives on this machine and has no stream. A full table shows in the id,
// which then stays -1.
int WinsockConnection::AddLocalNode(int32_t* nodeId)
{
    int32_t id = -1;
    AddNode(&id, kNodeLocalExtra, 1, 0, false, nullptr);
    if (nodeId)
        *nodeId = id;
    return kResultOk;
}

// Removes a node, says goodbye on its stream and, when hosting, tells the rest. False means the id
// was not in the table, as when the removal was already done by another path.
bool WinsockConnection::RemoveNode(int32_t nodeId)
{
    bool wasHost = false;
    {
        std::lock_guard<std::recursive_mutex> streams(streamLock_);
        std::lock_guard<std::recursive_mutex> nodes(nodeLock_);
        const auto it = std::find_if(nodes_.begin(), nodes_.end(), [nodeId](const WSNode* n) { return n->nodeId == nodeId; });
        if (it == nodes_.end())
            return false;
        WSNode* node = *it;
        wasHost = node->kind == kNodeHost;
        if (WSStream* stream = node->stream) {
            // Has to come before dropFlag is raised, because AppendToStream refuses a stream that
            // carries the flag. The socket itself is closed later by CheckStreams.
            SendFrameOnStream(stream, kSysLeave, nullptr, 0);
            stream->dropFlag = 1;
            UnlinkStream(stream);
        }
        delete node;
        nodes_.erase(it);
        ReindexNodes(true);
        if (GetState() == kStateHosting) {
            uint8_t payload[4];
            PutI32(payload, nodeId);
            for (WSNode* other : nodes_) {
                if (other->stream)
                    SendFrameOnStream(other->stream, kSysNodeRemoved, payload, sizeof(payload));
            }
        }
    }
    // For a joiner the host's node is the session, so its loss ends it. On the network thread the
    // leaving is put off until Tick has let go of the streams; another thread can do it right
    // away.
    if (wasHost && GetState() == kStateJoined) {
        if (IsNetworkThread())
            leavePending_ = true;
        else
            LeaveSession();
    }
    return true;
}

// The host sends its table before the acceptance, so this machine's record is normally here
// already and gives own_ its kind and position. Without it the id alone is set.
void WinsockConnection::TakeOwnNodeId(int32_t id)
{
    std::lock_guard<std::recursive_mutex> nodes(nodeLock_);
    std::lock_guard<std::recursive_mutex> own(ownLock_);
    if (const WSNode* node = FindNode(id))
        own_ = *node;
    own_.nodeId = id;
}

int32_t WinsockConnection::GetLocalNodeId() { return localNodeId_.load(); }

int WinsockConnection::GetNodeCount()
{
    std::lock_guard<std::recursive_mutex> lock(nodeLock_);
    return static_cast<int>(nodes_.size());
}

int WinsockConnection::CountNodes(int32_t kind)
{
    std::lock_guard<std::recursive_mutex> lock(nodeLock_);
    return static_cast<int>(std::count_if(nodes_.begin(), nodes_.end(), [kind](const WSNode* n) { return n->kind == kind; }));
}

// Only the low 8 bits of the index count, so -1 is read as 255. A position beyond the table gives
// null.
Node* WinsockConnection::GetNodeAt(int index)
{
    std::lock_guard<std::recursive_mutex> lock(nodeLock_);
    const auto at = static_cast<size_t>(static_cast<uint8_t>(index));
    return at < nodes_.size() ? nodes_[at] : nullptr;
}

// The callbacks run with the node lock held, so other threads wait for the nodes until the last
// one returns.
int WinsockConnection::EnumerateNodes()
{
    std::lock_guard<std::recursive_mutex> lock(nodeLock_);
    for (const WSNode* node : nodes_)
        response_->OnNodeInfo(node->index, node->nodeId, node->kind, node->isLocal, node->data.data(),
                              static_cast<int>(node->data.size()));
    return kResultOk;
}

uint32_t WinsockConnection::GetNodeAddress(int32_t nodeId)
{
    // The stream's TCP address is fixed while it is linked, and links change only under
    // the node lock, so the stream lock is not needed here.
    std::lock_guard<std::recursive_mutex> lock(nodeLock_);
    const WSNode* node = FindNode(nodeId);
    return node && node->stream ? node->stream->tcpAddress.ip : 0;
}

// Stores this machine's data block and spreads it at once instead of at the next upkeep round.
int WinsockConnection::SetLocalNodeData(const uint8_t* data, int length)
{
    // A longer block makes a record that every peer ignores.
    if (length < 0 || length > kMaxNodeData || (length > 0 && !data))
        return kResultFailed;
    const int32_t local = GetLocalNodeId();
    {
        // Node lock before own lock, the same order as in TakeOwnNodeId, AddNode and
        // SendNodeTable; the opposite order could deadlock with them.
        std::lock_guard<std::recursive_mutex> nodes(nodeLock_);
        std::lock_guard<std::recursive_mutex> lock(ownLock_);
        own_.data.assign(data, data + length);
        if (own_.changeCount < 255)
            ++own_.changeCount;
        // This machine reads its own record from the table too: a host alone in its session
        // (or with only its computer drivers) sends no table that would copy it there.
        if (WSNode* entry = FindNode(local))
            entry->data = own_.data;
    }
    PropagateNodes();
    return kResultOk;
}

// Changes the data of a node in the table and sends the change round at once. An unknown id, or a
// block longer than kMaxNodeData, changes nothing.
int WinsockConnection::SetNodeData(int32_t nodeId, const uint8_t* data, int length)
{
    if (length < 0 || length > kMaxNodeData || (length > 0 && !data))
        return kResultFailed;
    {
        std::lock_guard<std::recursive_mutex> lock(nodeLock_);
        WSNode* node = FindNode(nodeId);
        if (!node)
            return kResultFailed;
        node->data.assign(data, data + length);
        if (node->changeCount < 255)
            ++node->changeCount;
    }
    PropagateNodes();
    return kResultOk;
}

// An empty block counts as failure, as does one larger than the buffer; nothing is written in
// either case, the length included.
int WinsockConnection::GetLocalNodeData(uint8_t* buffer, int size, int* length)
{
    std::lock_guard<std::recursive_mutex> lock(ownLock_);
    const int have = static_cast<int>(own_.data.size());
    if (have < 1 || have > size || !buffer)
        return kResultFailed;
    std::memcpy(buffer, own_.data.data(), static_cast<size_t>(have));
    if (length)
        *length = have;
    return kResultOk;
}

// Enters a record received from the host into a joiner's table, as a new node or over the one with
// the same id, and keeps the link between the host's node and the host's stream right.
void WinsockConnection::ApplyNodeRecord(const Node& record, bool fromHostSide, WSStream* linkHost)
{
    std::lock_guard<std::recursive_mutex> lock(nodeLock_);
    WSNode* node = nullptr;
    for (WSNode* candidate : nodes_) {
        if (candidate->nodeId == record.nodeId)
            node = candidate;
    }
    if (node) {
        // The link belongs to this machine and not to the record, so it is kept across the
        // overwrite.
        WSStream* stream = node->stream;
        static_cast<Node&>(*node) = record;
        node->stream = stream;
    } else {
        if (static_cast<int>(nodes_.size()) >= kMaxNodes)
            return;
        node = new WSNode;
        static_cast<Node&>(*node) = record;
        nodes_.push_back(node);
    }
    if (node->kind == kNodeHost && linkHost && node->stream != linkHost) {
        // A stream carries one node. The node it had before is let go first, so that two nodes do
        // not claim the same stream.
        if (linkHost->node)
            linkHost->node->stream = nullptr;
        node->stream = linkHost;
        linkHost->node = node;
    } else if (node->kind != kNodeHost && node->stream && node->stream == linkHost) {
        // Only the host's node rides on the stream to the host.
        node->stream->node = nullptr;
        node->stream = nullptr;
    }
    // Positions are this table's own; a peer's index would break them.
    ReindexNodes(false);
    if (fromHostSide) {
        if (node->changeCount < 255)
            ++node->changeCount;
    } else if (node->changeCount > 0) {
        --node->changeCount;
    }
}

// Queues records of the table for one destination: all of them for a newcomer, otherwise those
// with a change count above 0. Nothing is sent to this machine itself.
void WinsockConnection::SendNodeTable(int32_t destinationId, bool all)
{
    const int32_t local = GetLocalNodeId();
    if (destinationId == local)
        return;
    std::lock_guard<std::recursive_mutex> lock(nodeLock_);
    bool ownCopied = false;
    {
        std::lock_guard<std::recursive_mutex> own(ownLock_);
        if (all || own_.changeCount != 0) {
            // Local data is set in own_ and sent from the table. Suppose own_ has count 1 and two
            // nodes are to be told: the first call copies the data, raises the entry to 1, sends
            // it and lowers own_ to 0; the second call copies nothing but still sends the entry
            // because of its count.
            if (WSNode* entry = FindNode(local)) {
                entry->data = own_.data;
                if (entry->changeCount < 255)
                    ++entry->changeCount;
                ownCopied = true;
            }
        }
    }
    uint8_t record[kMaxNodeRecordBytes];
    for (const WSNode* node : nodes_) {
        if (!all && node->changeCount == 0)
            continue;
        const int length = WriteNodeRecord(*node, destinationId, record, sizeof(record));
        // The record did not fit or could not be written; the remaining ones are still sent.
        if (length < 0)
            continue;
        if (Packet* packet = MakeSystemPacket(kSysNodeRecord, record, length)) {
            packet->to->Add(destinationId);
            QueueOutgoing(packet);
        }
    }
    if (ownCopied) {
        std::lock_guard<std::recursive_mutex> own(ownLock_);
        if (own_.changeCount > 0)
            --own_.changeCount;
    }
}

// --- Session description ---

SessionDescription* WinsockConnection::LockSessionDescription()
{
    // Despite its name this hands out a blank description from the pool and holds no lock after
    // the return. It goes back through UnlockSessionDescription.
    std::lock_guard<std::recursive_mutex> lock(poolLock_);
    WSSessDesc* description = TakeFromPool(descriptionPool_);
    description->Reset();
    return description;
}

void WinsockConnection::UnlockSessionDescription(SessionDescription* description)
{
    // Null and descriptions of another type are ignored, since they did not come from this pool.
    auto* record = dynamic_cast<WSSessDesc*>(description);
    if (!record)
        return;
    record->Reset();
    std::lock_guard<std::recursive_mutex> lock(poolLock_);
    descriptionPool_.push_back(record);
}

// Stores the description, and a host also sends it to its nodes. A caller's plain description
// replaces just the common part, leaving fields such as the port and the latency as they were.
int WinsockConnection::SetSessionDescription(const SessionDescription* description)
{
    if (!description)
        return kResultFailed;
    {
        std::lock_guard<std::recursive_mutex> lock(infoLock_);
        if (const auto* record = dynamic_cast<const WSSessDesc*>(description))
            description_ = *record;
        else
            static_cast<SessionDescription&>(description_) = *description;
    }
    // Outside the info lock, which SendSessionDescription takes by itself. Before the state is
    // hosting nothing is sent, which lets HostSession use this while it is still setting up.
    if (GetState() == kStateHosting)
        SendSessionDescription(-1);
    return kResultOk;
}

// Copies the description out. A caller with the full record also gets the port that the UDP socket
// is really bound to, or 0 without one; a plain description gets the common part.
int WinsockConnection::GetSessionDescription(SessionDescription* description)
{
    if (!description)
        return kResultFailed;
    net::Endpoint bound;
    const bool haveBound = udp_ != net::kInvalidSocket && net::GetBoundAddress(udp_, &bound);
    std::lock_guard<std::recursive_mutex> lock(infoLock_);
    if (auto* record = dynamic_cast<WSSessDesc*>(description)) {
        *record = description_;
        record->port = haveBound ? bound.port : 0;
    } else {
        *description = static_cast<const SessionDescription&>(description_);
    }
    return kResultOk;
}

// A negative id addresses all nodes. A description that does not fit the buffer is not sent.
void WinsockConnection::SendSessionDescription(int32_t nodeId)
{
    uint8_t bytes[SessionDescription::kMaxData + 64];
    int length = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(infoLock_);
        if (!description_.Serialize(bytes, sizeof(bytes), &length))
            return;
    }
    Packet* packet = MakeSystemPacket(kSysSessionDescription, bytes, length);
    if (!packet)
        return;
    if (nodeId < 0)
        packet->to->SetAllNodes(true);
    else
        packet->to->Add(nodeId);
    QueueOutgoing(packet);
}

// --- Hosting and joining ---

int WinsockConnection::HostSession(const uint8_t* identity, SessionDescription* description, const char* password,
                                   int* udpPort)
{
    // Gives fresh sockets and an empty table. The thread may run from the next line on, but in the
    // idle state it accepts no connections and answers no join requests.
    Init();
    ResumeNetworkThread();
    const int first = settings_.firstPort;
    const int last = settings_.lastPort;
    // The two searches start one port apart, at first and at first + 1. Both sockets must get a
    // port, and the TCP one must listen, or hosting fails.
    const int udpBound = socketsOpen_ ? BindInRange(udp_, first, last - 1, 2) : -1;
    const int tcpBound = socketsOpen_ ? BindInRange(tcp_, first + 1, last, 2) : -1;
    if (udpPort)
        *udpPort = udpBound;
    if (udpBound < 0 || tcpBound < 0 || !net::Listen(tcp_, net::kMaxBacklog))
        return kResultNoSockets;

    // The network thread answers as a host from the moment the state says so: the
    // identity, the password and the closed door are in place before that.
    acceptingJoins_ = 0;
    SetPassword(password);
    if (identity)
        CopySessionIdentity(identity_, identity);
    int32_t id = -1;
    // The first node after Init cleared the table, so the host sits at index 0, where
    // DropOrphanNodes expects it.
    AddNode(&id, kNodeHost, 1, 0, true, nullptr);
    {
        std::lock_guard<std::recursive_mutex> lock(stateLock_);
        localNodeId_ = id;
    }
    if (description)
        SetSessionDescription(description);
    {
        std::lock_guard<std::recursive_mutex> lock(infoLock_);
        if (description)
            std::snprintf(description_.name, sizeof(description_.name), "%s", description->name);
        description_.openFlag = 1;
        description_.hostFlag = 1;
        // Set under the info lock because the network thread reads the description when it answers
        // queries. Joins stay closed after this call until SetAcceptingJoins opens them.
        description_.maxPlayers = description ? description->maxPlayers : 0;
        description_.port = static_cast<uint16_t>(udpBound);
    }
    SetState(kStateHosting);
    return kResultOk;
}

// Sends one join request by datagram and returns; the rest happens on the network thread. The
// host's answer brings a port and a nonce, the stream is connected, and the outcome is read
// through GetJoinResult and GetState.
int WinsockConnection::JoinSession(const char* addressText, const char* password)
{
    Init();
    if (!socketsOpen_)
        return kResultFailed;
    SetPassword(password);
    net::Endpoint host;
    if (!ParseAddressText(addressText, &host))
        return kResultFailed;
    // A joiner binds in a port range of its own, apart from the range the settings give to hosts.
    if (BindInRange(udp_, kJoinerFirstPort, kJoinerEndPort, 1) < 0)
        return kResultFailed;
    std::string joinText;
    {
        std::lock_guard<std::recursive_mutex> lock(infoLock_);
        if (joinTextProvider_)
            joinTextProvider_(joinText);
    }
    const std::string text = MakeJoinRequestText(settings_.applicationId, joinText.c_str());
    // Answers are accepted from exactly this address and port, so it is set before the request
    // goes out.
    joinTarget_ = host;
    if (net::SendTo(udp_, text.data(), static_cast<int>(text.size()), host) != static_cast<int>(text.size()))
        return kResultFailed;
    // Init left the thread at its gate, so the host's answer cannot be handled before the state
    // says joining and the previous result is cleared. Resuming earlier could lose the answer or
    // wipe its result.
    SetState(kStateJoining);
    SetJoinResult(kJoinNoResult, "");
    ResumeNetworkThread();
    return kResultOk;
}

// Ends a hosted, connected or joined session: farewells, then packets, nodes and streams. The
// sockets and the thread stay for later use. Idle and joining states are left untouched.
int WinsockConnection::LeaveSession()
{
    const int32_t state = GetState();
    if (state == kStateIdle || state == kStateJoining)
        return 1;
    // Set before anything is dropped: DropStream and RemoveNode look at the state, and while it
    // still said joined or connected, losing the host would ask for another leave.
    SetState(kStateIdle);
    ResumeNetworkThread();
    {
        std::lock_guard<std::recursive_mutex> streams(streamLock_);
        for (WSStream* stream : streams_) {
            // Must come before ClearNodes, since the link to a node is what marks the streams that
            // are told.
            if (stream->node)
                SendFrameOnStream(stream, kSysLeave, nullptr, 0);
        }
        ReleaseAllPackets();
        {
            std::lock_guard<std::recursive_mutex> nodes(nodeLock_);
            ClearNodes();
        }
        while (!streams_.empty())
            DropStream(streams_.back());
        hostStream_ = nullptr;
    }
    ResetOwnNode();
    return 1;
}

// --- Control datagrams ---

int WinsockConnection::LockoutSecondsLeft(uint32_t ip)
{
    // Rounded up, so 2.3 s left gives 3 and 0 means exactly that the address is not locked out.
    std::lock_guard<std::recursive_mutex> lock(infoLock_);
    const double now = Clock();
    for (const JoinLockout& entry : lockouts_) {
        if (entry.ip == ip)
            return now < entry.lockedUntil ? static_cast<int>(std::ceil(entry.lockedUntil - now)) : 0;
    }
    return 0;
}

// Counts a failed password proof and returns true when it starts a lockout. Were
// kWrongProofsAllowed 3, the first two would return false and the third would lock the address for
// kJoinLockoutSeconds and start the count anew. A pause longer than that also clears the count.
bool WinsockConnection::CountWrongProof(uint32_t ip)
{
    std::lock_guard<std::recursive_mutex> lock(infoLock_);
    const double now = Clock();
    // Entries that lock nothing and count nothing any more make room first.
    const auto spent = [&](const JoinLockout& entry) {
        return now >= entry.lockedUntil && now - entry.lastWrongAt > kJoinLockoutSeconds;
    };
    lockouts_.erase(std::remove_if(lockouts_.begin(), lockouts_.end(), spent), lockouts_.end());
    auto it = std::find_if(lockouts_.begin(), lockouts_.end(), [ip](const JoinLockout& entry) { return entry.ip == ip; });
    if (it == lockouts_.end()) {
        // The table is bounded, so a new address pushes out the entry that was added first.
        if (static_cast<int>(lockouts_.size()) >= kMaxJoinLockouts)
            lockouts_.erase(lockouts_.begin());
        lockouts_.push_back(JoinLockout{ip, 0, now, 0.0});
        it = lockouts_.end() - 1;
    }
    if (now - it->lastWrongAt > kJoinLockoutSeconds)
        it->wrongProofs = 0;
    it->lastWrongAt = now;
    if (++it->wrongProofs < kWrongProofsAllowed)
        return false;
    it->wrongProofs = 0;
    it->lockedUntil = now + kJoinLockoutSeconds;
    // The nonces already handed to the address would outlast the wait otherwise.
    nonces_.erase(std::remove_if(nonces_.begin(), nonces_.end(), [ip](const JoinNonce& n) { return n.ip == ip; }),
                  nonces_.end());
    return true;
}

namespace {

// One answer more within the budget's second, when the limits allow it.
template <typename Budget>
// With firstAnswers 0 every answer counts against inAll; otherwise an address's first
// answer of the second is given beyond inAll, for up to firstAnswers addresses.
bool TakeAnswer(Budget& budget, uint32_t ip, double now, int perAddress, int inAll, int firstAnswers = 0)
{
    // A window starts with the first answer after a second has passed, and also when the clock has
    // gone backwards, which would otherwise keep the old window shut. Example with perAddress 2,
    // inAll 3 and firstAnswers 0: A is answered twice and refused the third time, B gets the third
    // answer, and C is refused.
    if (now - budget.windowStart >= 1.0 || now < budget.windowStart) {
        budget.windowStart = now;
        budget.inWindow = 0;
        budget.perAddress.clear();
    }
    for (auto& entry : budget.perAddress) {
        if (entry.ip == ip) {
            if (entry.count >= perAddress || budget.inWindow >= inAll)
                return false;
            ++entry.count;
            ++budget.inWindow;
            return true;
        }
    }
    // These answers do not count in inWindow. Addresses that ask often can use up the common
    // budget without shutting out one that asks for the first time in this second.
    if (firstAnswers > 0) {
        if (static_cast<int>(budget.perAddress.size()) >= firstAnswers)
            return false;
        budget.perAddress.push_back({ip, 1});
        return true;
    }
    if (budget.inWindow >= inAll)
        return false;
    budget.perAddress.push_back({ip, 1});
    ++budget.inWindow;
    return true;
}

} // namespace

// One budget for ping answers and session query answers together, so asking for both does not give
// an address twice as many.
bool WinsockConnection::AllowAnswer(uint32_t ip)
{
    std::lock_guard<std::recursive_mutex> lock(infoLock_);
    return TakeAnswer(answers_, ip, Clock(), kAnswersPerAddressPerSecond, kAnswersPerSecond);
}

// Join answers have a budget of their own, so a flood of pings or queries leaves joiners their
// answers. It also reserves a first answer for up to kJoinAddressesPerSecond addresses.
bool WinsockConnection::AllowJoinAnswer(uint32_t ip)
{
    std::lock_guard<std::recursive_mutex> lock(infoLock_);
    return TakeAnswer(joinAnswers_, ip, Clock(), kJoinAnswersPerAddressPerSecond, kJoinAnswersPerSecond,
                      kJoinAddressesPerSecond);
}

// Handles the text datagrams that come before a stream exists. The host answers join requests and
// pings; the joiner accepts a denial or join information just while it is joining, and just from
// the address it asked.
void WinsockConnection::HandleControl(const uint8_t* data, int length, const net::Endpoint& source)
{
    ControlMessage message;
    if (!ParseControlText(data, length, &message))
        return;
    switch (message.kind) {
    case ControlKind::JoinRequest:
        if (GetState() == kStateHosting && AllowJoinAnswer(source.ip)) {
            // The joiner is told to wait rather than that its password is wrong: the right
            // one is refused too until the wait is over.
            if (const int wait = LockoutSecondsLeft(source.ip); wait > 0) {
                const std::string text = "Too many wrong passwords: try again in " + std::to_string(wait) + " s";
                const std::string reply = MakeJoinDenyText(kJoinRefusedPassword, text.c_str());
                net::SendTo(udp_, reply.data(), static_cast<int>(reply.size()), source);
            } else {
                HandleJoinRequestText(message, source);
            }
        }
        break;
    case ControlKind::JoinDeny: {
        if (GetState() != kStateJoining || !(source == joinTarget_))
            break;
        // The attempt is over. The state change also makes AdvanceConnect close a connect that was
        // already started.
        SetState(kStateIdle);
        switch (message.reason) {
        case kJoinRefusedWithMessage:
            SetJoinResult(kJoinRefusedWithMessage, message.message);
            break;
        case kJoinRefusedPassword:
            SetJoinResult(kJoinRefusedPassword, message.message);
            break;
        case kJoinRefusedFull:
        case kJoinRefusedNotAccepting:
            SetJoinResult(message.reason, "");
            break;
        default:
            SetJoinResult(kJoinRefused, "");
            break;
        }
        break;
    }
    case ControlKind::JoinInfo: {
        // Without the nonce the join request could not prove the password.
        if (GetState() != kStateJoining || !(source == joinTarget_) || !message.hasNonce ||
            connect_.socket != net::kInvalidSocket)
            break;
        PendingConnect pending;
        {
            std::lock_guard<std::recursive_mutex> lock(infoLock_);
            // The proof is computed now, while nonce and password are at hand, and waits in the
            // pending record until the stream is up.
            JoinMac(password_, message.nonce, pending.mac);
        }
        pending.hostTcp = net::Endpoint{source.ip, static_cast<uint16_t>(message.tcpPort)};
        // The datagram's source is where the host's UDP socket answers from, so it becomes the
        // stream's UDP address. seenAddress is this machine as the host saw it; it goes back in
        // the address update, so the host later sends its datagrams there.
        pending.hostUdp = source;
        pending.publicAddress = message.seenAddress;
        pending.startedAt = Clock();
        pending.socket = net::OpenSocket(net::SocketKind::Stream);
        if (pending.socket == net::kInvalidSocket)
            break;
        if (!net::SetNonBlocking(pending.socket, true) || BindInRange(pending.socket, 0, 1, 1) < 0) {
            net::CloseSocket(pending.socket);
            break;
        }
        // Stored only when socket and bind have succeeded, because a valid socket in connect_ is
        // what tells AdvanceConnect that a connect is under way.
        connect_ = pending;
        AdvanceConnect();
        break;
    }
    case ControlKind::PingRequest:
        if (AllowAnswer(source.ip)) {
            const std::string reply = MakePingReplyText();
            net::SendTo(udp_, reply.data(), static_cast<int>(reply.size()), source);
        }
        break;
    default:
        break;
    }
}

void WinsockConnection::HandleJoinRequestText(const ControlMessage& message, const net::Endpoint& source)
{
    // Decides on a join request and replies with join information or a denial. Nothing is reserved
    // by a yes: the stream's own join request is judged again by HandleJoinRequest, where a place
    // is given.
    net::Endpoint listening;
    if (!net::GetBoundAddress(tcp_, &listening))
        return;
    // The identifier may fill its array without a terminator, so the length is bounded by the
    // array.
    const std::string id(settings_.applicationId, strnlen(settings_.applicationId, sizeof(settings_.applicationId)));
    int reason;
    std::string refusal;
    // The request must begin with this host's application identifier; the refusal carries the
    // host's identifier as its text.
    if (message.request.compare(0, id.size(), id) != 0 || message.request.size() < id.size()) {
        reason = kJoinRefusedWithMessage;
        refusal = id;
    } else if (acceptingJoins_ && response_->CanAcceptJoin()) {
        reason = kJoinNoResult;
    } else {
        reason = acceptingJoins_ ? kJoinRefusedFull : kJoinRefusedNotAccepting;
    }
    const std::string joinText = JoinTextOf(message.request);
    JoinTextCheck check;
    {
        std::lock_guard<std::recursive_mutex> lock(infoLock_);
        // Copied out so that the application's check runs without the info lock and may take its
        // time or call back into the connection.
        check = joinTextCheck_;
    }
    // Requests without join text skip the check. A failed check replaces a reason found above, so
    // its message is what the joiner sees.
    if (check && !joinText.empty()) {
        std::string checkMessage;
        if (!check(joinText, checkMessage)) {
            reason = kJoinRefusedWithMessage;
            refusal = checkMessage;
        }
    }
    std::string reply;
    if (reason == kJoinNoResult) {
        JoinNonce nonce;
        // A fresh random nonce per request makes the proof useless for a later one: the MAC
        // depends on it, and the host keeps it for kJoinNonceSeconds at most.
        randombytes_buf(nonce.bytes, sizeof(nonce.bytes));
        nonce.madeAt = Clock();
        nonce.ip = source.ip;
        {
            std::lock_guard<std::recursive_mutex> lock(infoLock_);
            nonces_.erase(std::remove_if(nonces_.begin(), nonces_.end(),
                                         [&](const JoinNonce& n) { return nonce.madeAt - n.madeAt > kJoinNonceSeconds; }),
                          nonces_.end());
            // Oldest first: the address's own oldest when it holds its share, else the
            // table's oldest when it is full.
            const auto own = [&](const JoinNonce& n) { return n.ip == nonce.ip; };
            // New nonces are appended, so the first match is the oldest. An address that asks
            // again and again replaces its own nonces and does not crowd out those of others.
            if (std::count_if(nonces_.begin(), nonces_.end(), own) >= kJoinNoncesPerAddress)
                nonces_.erase(std::find_if(nonces_.begin(), nonces_.end(), own));
            else if (static_cast<int>(nonces_.size()) >= kMaxJoinNonces)
                nonces_.erase(nonces_.begin());
            nonces_.push_back(nonce);
        }
        reply = MakeJoinInfoText(listening.port, source, nonce.bytes);
    } else {
        reply = MakeJoinDenyText(reason, refusal.c_str());
    }
    net::SendTo(udp_, reply.data(), static_cast<int>(reply.size()), source);
}

// --- Received packets ---

void WinsockConnection::HandleDatagram(const uint8_t* data, int length, const net::Endpoint& source)
{
    // Sorts a datagram into control text or a frame. For a frame the sender's stream is looked up
    // by UDP address and may be null; HandleFrame then decides what such a sender may do.
    std::lock_guard<std::recursive_mutex> lock(streamLock_);
    if (IsControlDatagram(data, length)) {
        HandleControl(data, length, source);
        return;
    }
    Frame frame;
    if (!ReadDatagramFrame(data, length, &frame))
        return;
    HandleFrame(frame.header, frame.payload, frame.payloadLength, FindStreamByUdp(source), false, source, false);
}

// Copies an application packet into the receive queue for Receive to collect. An oversized
// payload, a full queue or an exhausted packet limit loses the packet.
void WinsockConnection::QueueIncoming(const PacketHeader& header, const uint8_t* payload, int length, int32_t sender)
{
    if (length > kMaxPayload)
        return;
    {
        std::lock_guard<std::recursive_mutex> lock(queueLock_);
        if (static_cast<int>(incoming_.size()) >= kMaxIncoming)
            return;
    }
    // The queue lock is not held while a packet is made, so the queue may have filled meanwhile;
    // that is why the push below is checked again.
    Packet* packet = NewPacket();
    if (!packet)
        return;
    packet->header = header;
    packet->sender = sender;
    packet->payload.assign(payload, payload + length);
    std::lock_guard<std::recursive_mutex> lock(queueLock_);
    if (!incoming_.push_back(packet))
        FreePacket(packet);
}

void WinsockConnection::HandleFrame(const PacketHeader& header, const uint8_t* payload, int length, WSStream* stream,
                                    bool viaStream, const net::Endpoint& source, bool fromBundle)
{
    // The gate in front of the packet handlers. Application packets need a node behind the stream;
    // system packets are filtered by how they came in and who sent them before they are acted on.
    int32_t sender = -1;
    {
        std::lock_guard<std::recursive_mutex> lock(nodeLock_);
        if (stream) {
            // Any frame that reaches this point counts as a sign of life, also one that is ignored
            // further down.
            stream->lastActivity = static_cast<float>(Clock());
            if (stream->node)
                sender = stream->node->nodeId;
        }
    }
    if (header.IsApplication()) {
        // Only a node's stream, or the UDP address of one, speaks for a node.
        if (sender >= 0)
            QueueIncoming(header, payload, length, sender);
        return;
    }
    // Bundles carry application packets only, so they cannot nest.
    if (fromBundle)
        return;
    const int type = header.GetType();
    // The table's guaranteed types travel over streams only.
    if (type >= kSysJoinRequest && type <= kSysSessionDescription && !viaStream)
        return;
    // These three serve peers that have joined: a bundle carries a node's packets, and clock times
    // are exchanged between nodes.
    if ((type == kSysBundle || type == kSysClockSyncRequest || type == kSysClockSyncReply) && sender < 0)
        return;
    HandleSystemPacket(type, payload, length, stream, viaStream, source, sender);
}

void WinsockConnection::HandleSystemPacket(int type, const uint8_t* payload, int length, WSStream* stream,
                                           bool viaStream, const net::Endpoint& source, int32_t sender)
{
    const int32_t state = GetState();
    // True for the stream this machine opened to its host. Packets that steer a joiner, such as
    // acceptance, removal or a new description, are obeyed from there alone.
    const bool fromHost = viaStream && stream && stream == hostStream_;
    switch (type) {
    case kSysSessionQuery: {
        constexpr int kQueryBytes = kSessionIdentityBytes + 4;
        // AllowAnswer comes last, so a query that fails another test takes nothing from the
        // budget.
        if (state != kStateHosting || !acceptingJoins_ || length < kQueryBytes || !response_->CanAcceptJoin() ||
            !SameApplication(payload, identity_) || !AllowAnswer(source.ip))
            break;
        uint8_t bytes[SessionDescription::kMaxData + 64];
        int size = 0;
        {
            std::lock_guard<std::recursive_mutex> lock(infoLock_);
            WSSessDesc reply = description_;
            // The field carries the asker's own clock reading back to it, not a measured time; the
            // asker turns it into one when the reply arrives.
            reply.latency = GetRaw<float>(payload + kSessionIdentityBytes);
            if (!reply.Serialize(bytes, sizeof(bytes), &size))
                break;
        }
        Packet* packet = MakeSystemPacket(kSysSessionQueryReply, bytes, size);
        if (!packet)
            break;
        // Sent straight to the source, since an asker has no node or stream that a queued packet
        // could be addressed to.
        const bool sent = SendNow(packet, nullptr, &source);
        FreePacket(packet);
        std::string text = Dotted(source.ip);
        if (!sent)
            text += "--FAILED";
        response_->OnQueryAnswered(text.c_str());
        break;
    }
    case kSysSessionQueryReply: {
        WSSessDesc description;
        int used = 0;
        if (!description.Deserialize(payload, length, &used))
            break;
        // The field comes back holding the clock at which the query was sent. Sent at 20.0 and
        // answered at 20.5, it becomes a one-way time of 0.25 s.
        description.latency = static_cast<float>((Clock() - description.latency) / 2.0);
        description.address = source.ip;
        int count;
        {
            std::lock_guard<std::recursive_mutex> lock(infoLock_);
            count = static_cast<int>(found_.size());
        }
        const std::string text = Dotted(source.ip);
        response_->OnSessionFound(count, text.c_str(), &description);
        AddFoundSession(description);
        break;
    }
    case kSysJoinRequest:
        // A stream that already carries a node is not given a second one.
        if (state == kStateHosting && stream && !stream->node)
            HandleJoinRequest(payload, length, stream);
        break;
    case kSysJoinAccepted: {
        if (!fromHost || state != kStateConnected || length != 2)
            break;
        // Two bytes, low byte first as PutU16 wrote them: 2C 01 is 300.
        const int32_t id = payload[0] | (payload[1] << 8);
        {
            std::lock_guard<std::recursive_mutex> lock(stateLock_);
            localNodeId_ = id;
        }
        TakeOwnNodeId(id);
        // The application hears of the join before the state says joined, so that a
        // caller that sees state 3 has had the callback.
        const std::string text = Dotted(stream->tcpAddress.ip);
        response_->OnJoinResult(true, text.c_str());
        SetState(kStateJoined);
        break;
    }
    case kSysJoinRefused:
        if (fromHost && state == kStateConnected)
            HandleJoinRefused(payload, length);
        break;
    case kSysAddressUpdate: {
        net::Endpoint claimed;
        // A joiner may name only its own machine, or the host's datagrams would go to a
        // third one.
        if (state == kStateHosting && stream && !stream->node && ReadAddressRecord(payload, length, &claimed) &&
            claimed.ip == stream->tcpAddress.ip)
            stream->udpAddress = claimed;
        break;
    }
    case kSysLeave:
        // Only the sender's own node can be removed this way; the payload is not consulted.
        if (stream && sender >= 0)
            RemoveNode(sender);
        break;
    case kSysNodeRecord:
        HandleNodeRecord(payload, length, stream);
        break;
    case kSysNodeRemoved:
        if (fromHost && length >= 4 && (state == kStateJoined || state == kStateConnected))
            RemoveNode(GetI32(payload));
        break;
    case kSysSessionDescription: {
        if (!fromHost)
            break;
        WSSessDesc description;
        int used = 0;
        if (!description.Deserialize(payload, length, &used))
            break;
        {
            std::lock_guard<std::recursive_mutex> lock(infoLock_);
            description_ = description;
        }
        response_->OnSessionDescriptionChanged(&description);
        break;
    }
    case kSysPingRequest: {
        // Known streams are answered without limit. Strangers share the answer budget, so that
        // pings from made-up addresses do not turn this host into a source of traffic.
        if (stream)
            stream->lastPing = static_cast<float>(Clock());
        else if (!AllowAnswer(source.ip))
            break;
        // The sender's clock is returned as it came. A payload of another length gets -1 instead.
        const float echoed = length == 4 ? GetRaw<float>(payload) : -1.0f;
        uint8_t reply[4];
        PutRaw(reply, echoed);
        if (Packet* packet = MakeSystemPacket(kSysPingReply, reply, sizeof(reply))) {
            SendNow(packet, nullptr, &source);
            FreePacket(packet);
        }
        char text[64];
        std::snprintf(text, sizeof(text), "Ping Request from %s", Dotted(source.ip).c_str());
        Report(text, 0);
        break;
    }
    case kSysPingReply:
        if (stream && length >= 4) {
            if (const std::optional<int> ms = PingMs(Clock(), GetRaw<float>(payload)))
                RecordPing(source.ip, *ms);
        }
        break;
    case kSysBundle: {
        // Entries go back through HandleFrame with the bundle's stream and source, so they pass
        // the same sender check as a packet that came alone.
        BundleReader reader(payload, length);
        BundleEntry entry;
        while (reader.Next(&entry))
            HandleFrame(entry.header, entry.payload, entry.payloadLength, stream, viaStream, source, true);
        break;
    }
    case kSysClockSyncRequest: {
        if (length < 4)
            break;
        double time = 0.0;
        uint8_t data[256];
        int dataLength = 0;
        if (!response_->GetClockSyncReply(sender, &time, data, &dataLength))
            break;
        // The length must fit the single byte at offset 16 and the 256 bytes of data.
        dataLength = std::clamp(dataLength, 0, 255);
        uint8_t reply[17 + 255];
        // The reply is the request's 4-byte token, 4 zero bytes, the 8-byte time, the length byte
        // at offset 16 and the data from 17 on. With 10 bytes of data it is 27 bytes long.
        std::memcpy(reply, payload, 4);
        std::memset(reply + 4, 0, 4);
        PutRaw(reply + 8, time);
        reply[16] = static_cast<uint8_t>(dataLength);
        std::memcpy(reply + 17, data, static_cast<size_t>(dataLength));
        if (Packet* packet = MakeSystemPacket(kSysClockSyncReply, reply, 17 + dataLength)) {
            SendNow(packet, nullptr, &source);
            FreePacket(packet);
        }
        break;
    }
    case kSysClockSyncReply: {
        if (length < 17)
            break;
        const int dataLength = payload[16];
        if (length < 17 + dataLength)
            break;
        std::lock_guard<std::recursive_mutex> lock(infoLock_);
        const double now = Clock();
        const double roundTrip = now - clockSync_.sendTime;
        // Token 0 is never sent: before the first request there is nothing to answer.
        if (clockSync_.token == 0 || GetI32(payload) != clockSync_.token || roundTrip >= kClockSyncLimit ||
            roundTrip < 0.0)
            break;
        // Assumes that both directions took equally long. Sent at 100.0 and answered at 100.5 with
        // a remote time of 40.0, the remote clock stood at 40.25 on arrival.
        clockSync_.remoteClockAtArrival = GetRaw<double>(payload + 8) + roundTrip / 2.0;
        clockSync_.arrivalTime = now;
        clockSync_.replyAccepted = 1;
        clockSync_.dataLength = dataLength >= 1 && dataLength <= 254 ? dataLength : 0;
        std::memcpy(clockSync_.data, payload + 17, static_cast<size_t>(clockSync_.dataLength));
        break;
    }
    default:
        break;
    }
}

void WinsockConnection::HandleJoinRequest(const uint8_t* payload, int length, WSStream* stream)
{
    // Judges a joiner on its stream in the order door, room, password, and gives it a node if
    // nothing stands against it. kJoinNoResult stands for no objection found.
    int reason = kJoinNoResult;
    bool closeStream = false;
    if (!acceptingJoins_)
        reason = kJoinRefusedNotAccepting;
    else if (!response_->CanAcceptJoin())
        reason = kJoinRefusedFull;
    else {
        std::lock_guard<std::recursive_mutex> lock(infoLock_);
        // Without a password no proof is looked at, whatever the request carries.
        if (password_[0] != 0) {
            // The request proves the password by the MAC of a nonce this host handed out to
            // the stream's address. Every proof uses up a nonce, right or wrong: a right one
            // takes the nonce it answers; a wrong one cannot say which it meant, so it takes
            // all of the address's, and a guess needs a fresh nonce each time.
            const uint32_t ip = stream->tcpAddress.ip;
            reason = kJoinRefusedPassword;
            if (IsLockedOut(ip)) {
                closeStream = true;
            } else {
                bool matched = false;
                // Another length cannot be a proof; it counts as a wrong one below.
                if (length == kMacBytes) {
                    for (auto it = nonces_.begin(); it != nonces_.end(); ++it) {
                        if (it->ip != ip)
                            continue;
                        uint8_t expected[kMacBytes];
                        JoinMac(password_, it->bytes, expected);
                        // Compares all 32 bytes in a time that does not depend on where they
                        // differ, which memcmp does not promise.
                        if (crypto_verify_32(expected, payload) == 0) {
                            nonces_.erase(it);
                            matched = true;
                            break;
                        }
                    }
                }
                if (matched) {
                    reason = kJoinNoResult;
                } else {
                    nonces_.erase(std::remove_if(nonces_.begin(), nonces_.end(),
                                                 [ip](const JoinNonce& n) { return n.ip == ip; }),
                                  nonces_.end());
                    // A wrong proof alone leaves the stream open for another try with a new nonce;
                    // the one that starts a lockout closes it.
                    closeStream = CountWrongProof(ip);
                }
            }
        }
    }
    // The user may make room now (a full session lets a computer driver go): only for a
    // joiner that passed the door, the room and the password, so that wrong proofs cannot
    // empty the session of its computer drivers.
    if (reason == kJoinNoResult)
        response_->OnJoinRequest(0);
    int32_t id = -1;
    // The table is the final word on room: the callback above may have freed a place, or the last
    // one may be gone.
    if (reason == kJoinNoResult && !AddNode(&id, kNodeJoined, 0, 1, false, stream))
        reason = kJoinRefusedFull;
    if (reason != kJoinNoResult) {
        uint8_t bytes[2];
        PutU16(bytes, static_cast<uint32_t>(reason));
        SendFrameOnStream(stream, kSysJoinRefused, bytes, sizeof(bytes));
        // The refusal goes out first; the stream is closed once no stream is being walked.
        if (closeStream)
            stream->dropFlag = 1;
        return;
    }
    // Table and description are queued ahead of the acceptance, and the queue keeps its order. The
    // joiner can then find its own record when the acceptance tells it its id.
    SendNodeTable(id, true);
    SendSessionDescription(id);
    uint8_t bytes[2];
    PutU16(bytes, static_cast<uint32_t>(id));
    if (Packet* packet = MakeSystemPacket(kSysJoinAccepted, bytes, sizeof(bytes))) {
        packet->header.SetChannel(1);
        packet->to->Add(id);
        QueueOutgoing(packet);
    }
}

void WinsockConnection::HandleJoinRefused(const uint8_t* payload, int length)
{
    // A reason comes as two bytes, low byte first, or as a single byte. Other lengths and values
    // outside the known range become the plain kJoinRefused.
    int reason = kJoinRefused;
    if (length == 2)
        reason = payload[0] | (payload[1] << 8);
    else if (length == 1)
        reason = payload[0];
    if (reason < kJoinRefused || reason > kJoinRefusedPassword)
        reason = kJoinRefused;
    std::string text;
    {
        std::lock_guard<std::recursive_mutex> lock(streamLock_);
        text = hostStream_ ? Dotted(hostStream_->tcpAddress.ip) : "Unknown Node";
    }
    // Leaving from the stream stage closes the stream once no stream is being walked.
    leavePending_ = true;
    SetJoinResult(reason, "");
    response_->OnJoinResult(false, text.c_str());
}

void WinsockConnection::HandleNodeRecord(const uint8_t* payload, int length, WSStream* stream)
{
    // Reads a node record and applies it by role: a host takes just the data block of the sender's
    // own node, and a joiner takes whole records, but from its host alone.
    Node record;
    int used = 0;
    if (!stream || !ReadNodeRecord(payload, length, &record, &used))
        return;
    const int32_t state = GetState();
    if (state == kStateHosting) {
        // A client speaks only for its own node, and only for its data block.
        std::lock_guard<std::recursive_mutex> lock(nodeLock_);
        WSNode* node = stream->node;
        if (!node || node->nodeId != record.nodeId)
            return;
        node->data = record.data;
        // The raised count makes the next propagation pass the new data on to the other nodes.
        if (node->changeCount < 255)
            ++node->changeCount;
        return;
    }
    if (stream == hostStream_ && (state == kStateConnected || state == kStateJoined))
        ApplyNodeRecord(record, false, stream);
}

// Keeps the latest time plus sum and count per address. When the table is full, addresses it does
// not know yet are left out.
void WinsockConnection::RecordPing(uint32_t ip, int ms)
{
    std::lock_guard<std::recursive_mutex> lock(infoLock_);
    for (PingStats& entry : pings_) {
        if (entry.ip == ip) {
            entry.lastMs = ms;
            entry.sumMs += ms;
            ++entry.count;
            return;
        }
    }
    if (static_cast<int>(pings_.size()) < kMaxPingStats)
        pings_.push_back(PingStats{ip, ms, ms, 1});
}

// Gives the latest ping of an address. False means none was recorded, and ms is then untouched.
bool WinsockConnection::GetSourcePing(uint32_t ip, int* ms)
{
    std::lock_guard<std::recursive_mutex> lock(infoLock_);
    for (const PingStats& entry : pings_) {
        if (entry.ip == ip) {
            *ms = entry.lastMs;
            return true;
        }
    }
    return false;
}

// A session is known by address and port; a second reply replaces the entry in place, so indexes
// that a caller already uses stay valid. New sessions beyond kMaxFoundSessions are ignored.
void WinsockConnection::AddFoundSession(const WSSessDesc& description)
{
    std::lock_guard<std::recursive_mutex> lock(infoLock_);
    for (WSSessDesc& entry : found_) {
        if (entry.address == description.address && entry.port == description.port) {
            entry = description;
            return;
        }
    }
    if (static_cast<int>(found_.size()) < kMaxFoundSessions)
        found_.push_back(description);
}

int WinsockConnection::GetFoundSessionCount()
{
    std::lock_guard<std::recursive_mutex> lock(infoLock_);
    return static_cast<int>(found_.size());
}

// Copies one entry out under the lock, so the caller's copy does not change when more replies come
// in. A plain description receives the common part.
bool WinsockConnection::GetFoundSession(int index, SessionDescription* description)
{
    std::lock_guard<std::recursive_mutex> lock(infoLock_);
    if (index < 0 || index >= static_cast<int>(found_.size()) || !description)
        return false;
    if (auto* record = dynamic_cast<WSSessDesc*>(description))
        *record = found_[static_cast<size_t>(index)];
    else
        *description = found_[static_cast<size_t>(index)];
    return true;
}

// Starts a search for sessions at one address, or by broadcast when addressText is null. Replies
// come in through the network thread and gather in the found list, which is emptied here first.
int WinsockConnection::QuerySessions(const uint8_t* identity, const char* addressText, int minimumIntervalMs)
{
    ResumeNetworkThread();
    {
        std::lock_guard<std::recursive_mutex> lock(infoLock_);
        // Tick advances this time, so with a minimum of 500 ms a call 0.3 s after the last query
        // is refused and leaves the earlier results standing.
        if (secondsSinceQuery_ < minimumIntervalMs / 1000.0)
            return kResultTooSoon;
        found_.clear();
        secondsSinceQuery_ = 0.0;
    }
    net::Endpoint target{0xFFFFFFFFu, settings_.firstPort};
    if (addressText) {
        // The text is given without a port; the first port of the settings is added.
        const std::string withPort = std::string(addressText) + ":" + std::to_string(settings_.firstPort);
        if (!ParseAddressText(withPort.c_str(), &target))
            return kResultFailed;
    }
    uint8_t payload[kSessionIdentityBytes + 4] = {};
    if (identity)
        std::memcpy(payload, identity, kSessionIdentityBytes);
    // The host sends this reading back in the latency field, from which the travel time is worked
    // out.
    PutRaw(payload + kSessionIdentityBytes, static_cast<float>(Clock()));
    Packet* packet = MakeSystemPacket(kSysSessionQuery, payload, sizeof(payload));
    if (!packet)
        return kResultNoPacket;
    // Guaranteed packets travel on streams, and there is none to a host that is yet to be found.
    packet->header.SetGuaranteed(false);
    if (addressText) {
        uint8_t address[16];
        net::WriteSocketAddress(target, true, address);
        WSSendList::SocketAddressBytes bytes;
        std::memcpy(bytes.data(), address, 16);
        packet->to->AddAddress(bytes);
    } else {
        // In the idle state SendPacket turns this into a broadcast; in a session it goes to the
        // nodes.
        packet->to->SetAllNodes(true);
    }
    QueueOutgoing(packet);
    return kResultOk;
}

// Each request has a new token, which makes answers to earlier ones void. It goes to all nodes,
// and the first valid answer sets the times; later answers to the same token replace them.
void WinsockConnection::RequestClockSync()
{
    uint8_t payload[4];
    {
        std::lock_guard<std::recursive_mutex> lock(infoLock_);
        ++clockSync_.token;
        clockSync_.sendTime = Clock();
        PutI32(payload, clockSync_.token);
    }
    if (Packet* packet = MakeSystemPacket(kSysClockSyncRequest, payload, sizeof(payload))) {
        packet->to->SetAllNodes(true);
        QueueOutgoing(packet);
    }
}

// Hands out each accepted answer once and returns false until the next. The clock is carried
// forward to now: with 40.25 at arrival and 2 s since then it gives 42.25. data points into the
// connection's own buffer, which a later answer overwrites, so a caller copies what it wants to
// keep.
bool WinsockConnection::GetSyncedClock(float* clock, const uint8_t** data, int* length)
{
    std::lock_guard<std::recursive_mutex> lock(infoLock_);
    if (!clockSync_.replyAccepted)
        return false;
    clockSync_.replyAccepted = 0;
    if (clock)
        *clock = static_cast<float>(clockSync_.remoteClockAtArrival + (Clock() - clockSync_.arrivalTime));
    if (data)
        *data = clockSync_.dataLength > 0 ? clockSync_.data : nullptr;
    if (length)
        *length = clockSync_.dataLength;
    return true;
}

// --- Packets, pools and queues ---

Packet* WinsockConnection::NewPacket()
{
    // Takes a packet from the pool, which is filled in blocks, 16 at first and then 4 at a time,
    // until packetsMade_ reaches kMaxPackets. Null means the limit is reached and nothing is free,
    // so callers must test for it.
    std::lock_guard<std::recursive_mutex> lock(poolLock_);
    if (packetPool_.empty()) {
        if (packetsMade_ >= kMaxPackets)
            return nullptr;
        const int block = packetsMade_ == 0 ? 16 : 4;
        for (int i = 0; i < block; ++i) {
            auto* packet = new Packet;
            packet->to = new WSSendList;
            packet->to->Reserve(kSendListReserve);
            // Reserved once for the largest payload, so filling a reused packet needs no further
            // allocation.
            packet->payload.reserve(kMaxPayload);
            packetPool_.push_back(packet);
        }
        packetsMade_ += block;
    }
    Packet* packet = packetPool_.back();
    packetPool_.pop_back();
    // A packet comes back with its last user's contents; everything a sender might leave unset is
    // put to its default here.
    packet->resendCount = 0;
    packet->sender = -1;
    packet->payload.clear();
    packet->header = PacketHeader();
    packet->to->Clear();
    packet->delayMs = 0;
    return packet;
}

// Returns a packet to the pool for immediate reuse. It must be out of every queue by then and be
// given back once; null is accepted.
void WinsockConnection::FreePacket(Packet* packet)
{
    if (!packet)
        return;
    std::lock_guard<std::recursive_mutex> lock(poolLock_);
    packetPool_.push_back(packet);
}

// Empties the four queues into the pool. Resend and delayed packets are included, or they would be
// sent into the next session.
void WinsockConnection::ReleaseAllPackets()
{
    std::lock_guard<std::recursive_mutex> lock(queueLock_);
    for (auto* queue : {&outgoing_, &incoming_}) {
        for (size_t i = 0; i < queue->size(); ++i)
            FreePacket((*queue)[i]);
        queue->clear();
    }
    for (auto* queue : {&delayedIncoming_, &resend_}) {
        for (Packet* packet : *queue)
            FreePacket(packet);
        queue->clear();
    }
}

// Takes over the packet in either case: when there is no room it is freed here, so the caller must
// not use it or free it after a false. Packets waiting for a resend count against the same bound
// as those in the queue.
bool WinsockConnection::QueueOutgoing(Packet* packet)
{
    {
        std::lock_guard<std::recursive_mutex> lock(queueLock_);
        if (static_cast<int>(outgoing_.size() + resend_.size()) < kMaxOutgoing && outgoing_.push_back(packet))
            return true;
    }
    FreePacket(packet);
    return false;
}

// Builds a system packet with an empty send list; the caller adds the destinations. Whether it is
// guaranteed follows from the type's place in the table, and the channel is 2 unless the type has
// its own.
Packet* WinsockConnection::MakeSystemPacket(int type, const void* payload, int length)
{
    Packet* packet = NewPacket();
    if (!packet)
        return nullptr;
    bool guaranteed = type >= kSysJoinRequest && type <= kSysSessionDescription;
    int channel = 2;
    int tag = -1;
    if (type == kSysSessionQueryReply || type == kSysJoinAccepted || type == kSysJoinRefused)
        channel = 1;
    if (type == kSysBundle)
        channel = 1;
    if (type == kSysClockSyncRequest || type == kSysClockSyncReply)
        channel = 3;
    if (type == kSysClockSyncRequest)
        tag = 500;
    packet->header = PacketHeader::System(type, guaranteed, channel, tag);
    const auto* bytes = static_cast<const uint8_t*>(payload);
    if (length > 0)
        packet->payload.assign(bytes, bytes + length);
    return packet;
}

// Writes straight to a stream and bypasses the outgoing queue. This suits frames that must go out
// before the stream is flagged or its node is gone, but it also means that they overtake packets
// still queued.
void WinsockConnection::SendFrameOnStream(WSStream* stream, int type, const void* payload, int length)
{
    uint8_t frame[kFrameBufferBytes];
    const PacketHeader header = PacketHeader::System(type, true, type == kSysJoinRefused ? 1 : 2, -1);
    const int size = WriteFrame(header, static_cast<const uint8_t*>(payload), length, frame, sizeof(frame));
    if (size > 0) {
        std::lock_guard<std::recursive_mutex> lock(streamLock_);
        AppendToStream(stream, frame, size);
    }
}

// Sends at once and leaves the packet with the caller, who frees it. A guaranteed packet uses the
// stream if there is one; otherwise the datagram address is needed, and without either the result
// is false.
bool WinsockConnection::SendNow(Packet* packet, WSStream* stream, const net::Endpoint* to)
{
    uint8_t frame[kFrameBufferBytes];
    const int size = WriteFrame(packet->header, packet->payload.data(), static_cast<int>(packet->payload.size()), frame,
                                sizeof(frame));
    if (size < 0)
        return false;
    if (packet->header.IsGuaranteed() && stream)
        return AppendToStream(stream, frame, size);
    return to && SendDatagram(frame, size, *to);
}

// Sends one datagram and sorts out the failure: a full buffer is reported to the application for
// the node concerned, and a dead peer gets its stream flagged. The flag leaves the list unchanged,
// so callers may be walking it.
bool WinsockConnection::SendDatagram(const uint8_t* frame, int length, const net::Endpoint& to)
{
    if (net::SendTo(udp_, frame, length, to) == length) {
        ++datagramsSent_;
        return true;
    }
    ++datagramsFailed_;
    const int error = net::GetLastError();
    if (error == net::kErrNoBufferSpace) {
        int32_t id = -1;
        {
            std::lock_guard<std::recursive_mutex> lock(nodeLock_);
            for (const WSStream* stream : streams_) {
                if (SameAddress(stream->udpAddress, to) && stream->node)
                    id = stream->node->nodeId;
            }
        }
        if (id >= 0)
            response_->OnSendBufferFull(id);
    } else if (IsDeadPeerError(error)) {
        for (WSStream* stream : streams_) {
            if (SameAddress(stream->udpAddress, to))
                stream->dropFlag = 1;
        }
    }
    return false;
}

// Sends a frame on a stream, with the ring taking what the socket does not. True means sent or
// buffered; false means the stream is finished.
bool WinsockConnection::AppendToStream(WSStream* stream, const uint8_t* frame, int length)
{
    if (stream->socket == net::kInvalidSocket || stream->dropFlag)
        return false;
    // Older bytes go first. The direct send below is allowed just when the ring is empty, or the
    // new frame would land in the middle of an earlier one.
    FlushStreamRing(stream);
    if (stream->dropFlag)
        return false;
    int sent = 0;
    if (stream->out.GetFill() == 0) {
        sent = net::Send(stream->socket, frame, length);
        if (sent < 0) {
            const int error = net::GetLastError();
            if (error != net::kErrWouldBlock) {
                char text[256];
                std::snprintf(text, sizeof(text), "Error (%s) sending to %s:%d", WinsockErrorText(error),
                              Dotted(stream->udpAddress.ip).c_str(), stream->udpAddress.port);
                Report(text, 2);
                stream->dropFlag = 1;
                // The node loses its stream at once, and a host's DropOrphanNodes removes it on
                // the next tick; CheckStreams closes the stream because of the flag.
                UnlinkStream(stream);
                return false;
            }
            sent = 0;
        }
    }
    // Of a 300-byte frame of which the socket took 120, the remaining 180 go into the ring. If
    // they do not fit, the peer would be left with part of a frame and lose its place in the byte
    // stream, so the stream is given up.
    if (sent < length && !stream->out.Push(frame + sent, length - sent)) {
        char text[128];
        std::snprintf(text, sizeof(text), "Out of outgoing buffer room for %s:%d", Dotted(stream->udpAddress.ip).c_str(),
                      stream->udpAddress.port);
        Report(text, 2);
        stream->dropFlag = 1;
        UnlinkStream(stream);
        return false;
    }
    return true;
}

// Sends buffered bytes in pieces of up to 256 until the ring is empty or the socket takes less
// than it was offered.
void WinsockConnection::FlushStreamRing(WSStream* stream)
{
    uint8_t piece[kRingPiece];
    while (stream->out.GetFill() > 0 && stream->socket != net::kInvalidSocket) {
        const int count = std::min(kRingPiece, stream->out.GetFill());
        // Peeked and not popped, because the socket may take just part of the piece; only what was
        // really sent is removed.
        stream->out.Peek(piece, count);
        const int sent = net::Send(stream->socket, piece, count);
        if (sent > 0)
            stream->out.Pop(nullptr, sent);
        if (sent < 0 && net::GetLastError() != net::kErrWouldBlock && !stream->dropFlag) {
            char text[256];
            std::snprintf(text, sizeof(text), "Error (%s) sending to %s:%d", WinsockErrorText(net::GetLastError()),
                          Dotted(stream->udpAddress.ip).c_str(), stream->udpAddress.port);
            Report(text, 2);
            stream->dropFlag = 1;
            UnlinkStream(stream);
        }
        if (sent != count)
            break;
    }
}

// Delivers a queued packet to its addresses and nodes. False asks FlushOutgoing for a resend, true
// tells it to free the packet.
bool WinsockConnection::SendPacket(Packet* packet)
{
    std::lock_guard<std::recursive_mutex> streams(streamLock_);
    std::lock_guard<std::recursive_mutex> nodes(nodeLock_);
    WSSendList* to = packet->to;
    uint8_t frame[kFrameBufferBytes];
    const int size = WriteFrame(packet->header, packet->payload.data(), static_cast<int>(packet->payload.size()), frame,
                                sizeof(frame));
    if (size < 0)
        return true; // nothing could ever send it
    const auto listedAddress = [to](const net::Endpoint& address) {
        for (int i = 0; i < to->GetAddressCount(); ++i) {
            net::Endpoint listed;
            if (net::ReadSocketAddress(to->GetAddress(i).data(), 16, true, &listed) && SameAddress(address, listed))
                return true;
        }
        return false;
    };
    // Each matching stream takes the frame into its socket or ring, or is flagged as broken. A
    // resend could add nothing but duplicates, so the answer is true in either case.
    if (packet->header.IsGuaranteed()) {
        for (WSStream* stream : streams_) {
            const bool addressed = listedAddress(stream->udpAddress) || listedAddress(stream->tcpAddress) ||
                                   (stream->node && (to->IsAllNodes() || to->Contains(stream->node->nodeId)));
            if (addressed)
                AppendToStream(stream, frame, size);
        }
        return true;
    }
    bool allSent = true;
    for (int i = 0; i < to->GetAddressCount();) {
        net::Endpoint address;
        if (net::ReadSocketAddress(to->GetAddress(i).data(), 16, true, &address) && SendDatagram(frame, size, address)) {
            // An address that was reached leaves the list. If A and C succeed and B fails, the
            // resend goes to B alone.
            to->RemoveAddressAt(i);
        } else {
            allSent = false;
            ++i;
        }
    }
    const int32_t local = GetLocalNodeId();
    const int32_t state = GetState();
    // Without a session there are no nodes to reach, so a packet for all is broadcast to the first
    // port; this is how a session query finds hosts.
    if (to->IsAllNodes() && state == kStateIdle) {
        SendDatagram(frame, size, net::Endpoint{0xFFFFFFFFu, settings_.firstPort});
        return allSent;
    }
    for (const WSNode* node : nodes_) {
        // Skipped are this machine, its extra local nodes, which have no stream, and peers whose
        // UDP address is not known yet.
        if (node->nodeId == local || !node->stream || node->stream->udpAddress.ip == 0)
            continue;
        if (to->IsAllNodes() || to->Contains(node->nodeId))
            SendDatagram(frame, size, node->stream->udpAddress);
    }
    // Speaks for the listed addresses alone. A datagram to a node that failed is not repeated, as
    // unguaranteed packets may be lost.
    return allSent;
}

// --- Sending and receiving for the application ---

SendList* WinsockConnection::NewSendList()
{
    // The list comes cleared from the pool and goes back through FreeSendList.
    std::lock_guard<std::recursive_mutex> lock(poolLock_);
    WSSendList* list = TakeFromPool(sendListPool_);
    list->Clear();
    return list;
}

void WinsockConnection::FreeSendList(SendList* list)
{
    auto* record = dynamic_cast<WSSendList*>(list);
    if (!record)
        return;
    std::lock_guard<std::recursive_mutex> lock(poolLock_);
    sendListPool_.push_back(record);
}

// Finds the bundle being filled for a node or starts one. The caller holds the bundle lock, and
// the record stays in the list until Wake retires it empty.
Bundle* WinsockConnection::BundleFor(int32_t nodeId)
{
    for (Bundle* bundle : bundles_) {
        if (bundle->destination == nodeId)
            return bundle;
    }
    Bundle* bundle = TakeFromPool(bundlePool_);
    bundle->destination = nodeId;
    bundle->length = bundle->entries = 0;
    bundle->tag = Bundle::kFreeTag;
    bundles_.push_back(bundle);
    return bundle;
}

// Queues the bundle's contents as one packet under the tag of its first entry, then empties it for
// further use. If no packet can be had the contents are lost, as these are unguaranteed packets.
void WinsockConnection::SendBundle(Bundle* bundle)
{
    if (bundle->length > 0) {
        if (Packet* packet = MakeSystemPacket(kSysBundle, bundle->data.data(), bundle->length)) {
            packet->header.SetTag(bundle->tag);
            packet->to->Add(bundle->destination);
            QueueOutgoing(packet);
        }
    }
    bundle->length = bundle->entries = 0;
    bundle->tag = Bundle::kFreeTag;
}

// Sends application data by one of two ways. Small unguaranteed packets are gathered in a bundle
// per node and wait there; guaranteed, immediate or larger ones become a packet of their own and
// wake the network thread. A null list means all nodes.
int WinsockConnection::Send(const uint8_t* data, int length, SendList* to, bool guaranteed, int channel, int tag,
                            bool immediate)
{
    // A frame that no receiver could take is refused here rather than lost there.
    if (length < 0 || (length > 0 && !data) || length > (guaranteed ? kMaxPayload : kMaxDatagramPayload))
        return kResultFailed;
    const auto* list = dynamic_cast<const WSSendList*>(to);
    // The channel is cut to its two low bits, 0 to 3, so 5 would become 1.
    const PacketHeader header = PacketHeader::Application(guaranteed, channel & 3, tag);
    if (!guaranteed && !immediate && length <= kMaxBundleEntryPayload) {
        // The node table is read and bundles change, so both locks are needed. SendBundle takes
        // the pool and queue locks inside these.
        std::lock_guard<std::recursive_mutex> nodes(nodeLock_);
        std::lock_guard<std::recursive_mutex> bundles(bundleLock_);
        const int32_t local = GetLocalNodeId();
        const auto add = [&](int32_t id) {
            if (id == local)
                return;
            Bundle* bundle = BundleFor(id);
            // A full bundle goes out first and the entry starts the next one. With a limit of 1000
            // and 900 bytes gathered, an entry that needs 150 with its overhead sends the 900 and
            // leaves a bundle of 150.
            if (bundle->length + length + kBundleEntryOverhead > bundleLimit_)
                SendBundle(bundle);
            const int used = AppendBundleEntry(bundle->data.data(), bundle->length, kMaxBundleBytes, header, data, length);
            if (used < 0)
                return;
            // The bundle's packet has a single tag, so the first entry's is used.
            if (bundle->entries++ == 0)
                bundle->tag = header.GetTag();
            bundle->length += used;
        };
        if (!to || (list && list->IsAllNodes())) {
            for (const WSNode* node : nodes_)
                add(node->nodeId);
        } else {
            for (int i = 0; i < to->GetCount(); ++i)
                add(to->GetAt(i));
        }
        return kResultOk;
    }
    Packet* packet = NewPacket();
    if (!packet)
        return kResultNoPacket;
    packet->header = header;
    if (length > 0)
        packet->payload.assign(data, data + length);
    if (to)
        packet->to->CopyFrom(to);
    else
        packet->to->SetAllNodes(true);
    if (!QueueOutgoing(packet))
        return kResultNoPacket;
    {
        std::lock_guard<std::mutex> lock(threadLock_);
        woken_ = true;
    }
    gate_.notify_all();
    return kResultOk;
}

// Takes the oldest received packet. On entry size holds the buffer's room, on success the packet's
// length. The packet is used up whatever the result, so a buffer that is too small loses it; room
// for kMaxPayload bytes fits what QueueIncoming lets in.
int WinsockConnection::Receive(uint8_t* buffer, int* size, int32_t* sender)
{
    {
        std::lock_guard<std::mutex> lock(threadLock_);
        // The thread may be holding back stream reads because of a full queue; waking it lets the
        // room made here be used sooner.
        woken_ = true;
    }
    gate_.notify_all();
    Packet* packet;
    {
        std::lock_guard<std::recursive_mutex> lock(queueLock_);
        if (incoming_.empty())
            return kResultNothingToReceive;
        packet = incoming_.front();
        incoming_.pop_front();
    }
    const int length = static_cast<int>(packet->payload.size());
    int result = kResultOk;
    if (!size || length > *size) {
        if (size)
            *size = 0;
        result = kResultBufferTooSmall;
    } else if (length == 0) {
        // Packets without a payload are taken off the queue but not delivered as data.
        result = kResultFailed;
    } else {
        std::memcpy(buffer, packet->payload.data(), static_cast<size_t>(length));
        *size = length;
        if (sender)
            *sender = packet->sender;
    }
    FreePacket(packet);
    return result;
}

// --- Bounds ---

WinsockConnection::Counts WinsockConnection::GetCounts()
{
    // The groups are counted one after another under their own locks, so the numbers are not of
    // one single moment while the thread runs.
    Counts counts{};
    {
        std::lock_guard<std::recursive_mutex> streams(streamLock_);
        counts.streams = static_cast<int>(streams_.size());
    }
    {
        std::lock_guard<std::recursive_mutex> nodes(nodeLock_);
        counts.nodes = static_cast<int>(nodes_.size());
    }
    {
        std::lock_guard<std::recursive_mutex> queue(queueLock_);
        counts.incoming = static_cast<int>(incoming_.size());
        counts.outgoing = static_cast<int>(outgoing_.size());
        counts.resend = static_cast<int>(resend_.size());
    }
    std::lock_guard<std::recursive_mutex> pool(poolLock_);
    counts.packetPool = static_cast<int>(packetPool_.size());
    counts.packetsMade = packetsMade_;
    return counts;
}

int WinsockConnection::GetNetworkThreadId() { return thread_ ? plat::GetThreadId(thread_) : 0; }

// Gives the addresses of the stream at a position in the list. Positions shift when a stream is
// dropped, so an index does not stay tied to a peer.
bool WinsockConnection::GetStreamAddresses(int index, net::Endpoint* tcp, net::Endpoint* udp)
{
    std::lock_guard<std::recursive_mutex> lock(streamLock_);
    if (index < 0 || index >= static_cast<int>(streams_.size()))
        return false;
    *tcp = streams_[static_cast<size_t>(index)]->tcpAddress;
    *udp = streams_[static_cast<size_t>(index)]->udpAddress;
    return true;
}

// Takes the locks in the order used elsewhere, streams, nodes, queues, and holds them together so
// that the check sees one consistent moment. It tests the bounds, that a node's index is its
// position, and that linked nodes and streams point at each other.
bool WinsockConnection::CheckInvariants()
{
    std::lock_guard<std::recursive_mutex> streams(streamLock_);
    std::lock_guard<std::recursive_mutex> nodes(nodeLock_);
    std::lock_guard<std::recursive_mutex> queue(queueLock_);
    if (static_cast<int>(streams_.size()) > kMaxStreams || static_cast<int>(nodes_.size()) > kMaxNodes)
        return false;
    for (size_t i = 0; i < nodes_.size(); ++i) {
        if (nodes_[i]->index != i || (nodes_[i]->stream && nodes_[i]->stream->node != nodes_[i]))
            return false;
    }
    for (const WSStream* stream : streams_) {
        if (stream->in.GetFill() > stream->in.GetSize() || stream->out.GetFill() > stream->out.GetSize())
            return false;
        if (stream->node && stream->node->stream != stream)
            return false;
    }
    return static_cast<int>(incoming_.size()) <= kMaxIncoming &&
           static_cast<int>(outgoing_.size() + resend_.size()) <= kMaxOutgoing;
}

} // namespace VirIvevuv
