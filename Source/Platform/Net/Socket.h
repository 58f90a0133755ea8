#pragma once
// IPv4 sockets for the network code, which was written against the Winsock conventions:
// calls report failure by their result and leave an error number, with the Winsock
// values the callers compare, as the calling thread's last error. Every socket is a
// plain handle (-1 when none).
//
// Where the system behaves differently from what the callers rely on, this layer gives
// the Winsock behaviour: a datagram too large for the receive buffer is reported as
// "message too long" (never handed over cut), a port-unreachable report on a datagram
// socket reads as a reset connection, sends never raise SIGPIPE, and address reuse is
// allowed only on listening TCP sockets, so that a datagram port stays exclusive.
//
// Two back ends: the system's sockets, and a null one (VORANTE_NET=null, or chosen by
// SetNetBackend) in which every socket fails to open with "network down".
#include <cstdint>
#include <string>

namespace plat::net {

using SocketHandle = int;
constexpr SocketHandle kInvalidSocket = -1;

// The error numbers of the callers.
enum : int {
    kErrInterrupted = 10004,
    kErrBadHandle = 10009,
    kErrAccess = 10013,
    kErrFault = 10014,
    kErrInvalid = 10022,
    kErrTooManySockets = 10024,
    kErrWouldBlock = 10035,
    kErrInProgress = 10036,
    kErrAlready = 10037,
    kErrNotSocket = 10038,
    kErrDestinationRequired = 10039,
    kErrMessageSize = 10040,
    kErrProtocolType = 10041,
    kErrProtocolNotSupported = 10043,
    kErrSocketTypeNotSupported = 10044,
    kErrOperationNotSupported = 10045,
    kErrFamilyNotSupported = 10047,
    kErrAddressInUse = 10048,
    kErrAddressNotAvailable = 10049,
    kErrNetworkDown = 10050,
    kErrNetworkUnreachable = 10051,
    kErrNetworkReset = 10052,
    kErrConnectionAborted = 10053,
    kErrConnectionReset = 10054,
    kErrNoBufferSpace = 10055,
    kErrIsConnected = 10056,
    kErrNotConnected = 10057,
    kErrShutDown = 10058,
    kErrTimedOut = 10060,
    kErrConnectionRefused = 10061,
    kErrHostUnreachable = 10065,
    kErrNotInitialised = 10093,
};

// The send and receive buffer size asked of the system for every socket.
constexpr int kSocketBufferBytes = 524288;
// The backlog that stands for "the system's maximum".
constexpr int kMaxBacklog = -1;

// An IPv4 end point in host terms: the first octet in the highest byte of ip.
struct Endpoint {
    uint32_t ip = 0;
    uint16_t port = 0;
    bool operator==(const Endpoint&) const = default;
};

enum class NetBackend { System, Null };
NetBackend GetNetBackend();
void SetNetBackend(NetBackend backend);
// Puts the back end choice, the start-up count and every test switch back as at start.
void Reset();

// Start-up and clean-up of the socket library, counted. Start-up reports success unless
// a test has made it fail.
bool Startup();
void Cleanup();
int GetStartupCount();
void SetStartupFailsForTest(bool fails);

// The calling thread's last error (0 when none was left).
int GetLastError();
void SetLastError(int error);
// The error number for a system errno; a refused connection on a datagram socket is a
// reset one (an earlier datagram met a closed port).
int ErrorFromErrno(int systemError, bool datagram);

enum class SocketKind { Datagram, Stream };

// A new IPv4 socket with the large send and receive buffers and, for a stream, no send
// delay. A buffer size the system refuses is reported on standard error and the socket
// is kept. kInvalidSocket on failure.
SocketHandle OpenSocket(SocketKind kind);
// Closes the handle; false on failure.
bool CloseSocket(SocketHandle socket);
// Shuts sending down, reads and discards what still arrives until the end or an error,
// then closes.
void CloseSocketGracefully(SocketHandle socket);
// how: 0 receiving, 1 sending, 2 both.
bool ShutdownSocket(SocketHandle socket, int how);

bool SetNonBlocking(SocketHandle socket, bool nonBlocking);
bool SetBroadcast(SocketHandle socket, bool allowed);
bool SetKeepAlive(SocketHandle socket, bool on);
bool SetNoDelay(SocketHandle socket, bool on);

// A TCP socket may take a port whose old connections are still in TIME_WAIT; a datagram
// socket only a port that no other socket holds.
bool Bind(SocketHandle socket, const Endpoint& local);
// kMaxBacklog asks for the system's maximum.
bool Listen(SocketHandle socket, int backlog);
// The pending connection (non-blocking like the listener) and its peer, or
// kInvalidSocket with kErrWouldBlock when none is waiting.
SocketHandle Accept(SocketHandle listener, Endpoint* peer);
// True once connected (kErrIsConnected counts as connected); false while the connection
// is under way (kErrWouldBlock, kErrInProgress, kErrAlready) and on failure.
bool Connect(SocketHandle socket, const Endpoint& remote);

// With the switch on, a datagram to 255.255.255.255 counts as sent without leaving
// the machine, so that tests of broadcasting senders put nothing on a real network.
void SetBroadcastKeptLocalForTest(bool kept);

// Bytes sent, or -1 with the last error set.
int Send(SocketHandle socket, const void* data, int length);
int SendTo(SocketHandle socket, const void* data, int length, const Endpoint& to);
// Bytes received, 0 when a stream's peer closed, or -1 with the last error set.
int Receive(SocketHandle socket, void* buffer, int size);
// One datagram and its source. A datagram larger than size is dropped and reported as
// kErrMessageSize; fullSize (when not null) receives its real size in every case.
int ReceiveFrom(SocketHandle socket, void* buffer, int size, Endpoint* from, int* fullSize = nullptr);

// Whether a read would not block (data, a pending connection, the end or an error); it
// never waits.
bool IsReadable(SocketHandle socket);
// The address the socket is bound to.
bool GetBoundAddress(SocketHandle socket, Endpoint* local);

// Host-name lookups: the dotted numeric form only, or a lookup by name; the first IPv4
// result. Name lookups can be switched off (fuzzing must not reach the resolver).
bool LookupNumeric(const std::string& host, uint32_t* ip);
bool LookupName(const std::string& host, uint32_t* ip);
void SetNameLookupEnabled(bool enabled);

// The computer name: the host name when it has at most 15 characters. Empty when it
// cannot be read or is longer.
std::string GetComputerName();
// The host name up to 127 characters; empty when it cannot be read.
std::string GetHostName();
void SetHostNameFailsForTest(bool fails);

// The 16-byte IPv4 socket address that the network records carry: family 2 and the port
// little-endian, then the address in network order and eight zero bytes. The port's
// byte order differs between the records that use this layout, so it is given.
constexpr int kSocketAddressBytes = 16;
constexpr uint16_t kFamilyIpv4 = 2;
void WriteSocketAddress(const Endpoint& endpoint, bool portInNetworkOrder, uint8_t* out16);
// False when the bytes are not an IPv4 socket address.
bool ReadSocketAddress(const uint8_t* data, int length, bool portInNetworkOrder, Endpoint* endpoint);

} // namespace plat::net
