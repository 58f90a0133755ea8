// The socket layer over POSIX sockets, with the Winsock results the callers expect.
#include "Platform/Net/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace plat::net {

namespace {

// Wraps the POSIX socket calls so that each failure becomes a -1 or false result plus a translated
// number in the thread's last error. A failing system call goes through FailFromErrno, which looks
// up the socket's type and hands errno to ErrorFromErrno; failures found by the layer itself go
// straight to Fail. The calls that open sockets, connect them or move data first ask GetNetBackend
// and stop with "network down" under the null back end. The back end choice, the start-up count
// and the test switches are process-wide atomics, which Reset restores. Addresses stay in host
// order outside and are converted only at the system calls. In this variable -1 means that no back
// end has been chosen yet.
std::atomic<int> gBackend{-1};
std::atomic<int> gStartupCount{0};
std::atomic<bool> gStartupFails{false};
std::atomic<bool> gNameLookupEnabled{true};
std::atomic<bool> gHostNameFails{false};
std::atomic<bool> gBroadcastKeptLocal{false};
// One per thread, so that a failure elsewhere cannot replace the number a caller is about to read.
// A successful call does not clear it, so it tells something only after a failure.
thread_local int tLastError = 0;

// errno to the callers' numbers: one row per system error.
struct ErrnoRow {
    int systemError;
    int error;
};
constexpr ErrnoRow kErrnoTable[] = {
    {EINTR, kErrInterrupted},
    {EBADF, kErrBadHandle},
    {EACCES, kErrAccess},
    {EPERM, kErrAccess},
    {EFAULT, kErrFault},
    {EINVAL, kErrInvalid},
    {EMFILE, kErrTooManySockets},
    {ENFILE, kErrTooManySockets},
    {EAGAIN, kErrWouldBlock},
#if EWOULDBLOCK != EAGAIN
    {EWOULDBLOCK, kErrWouldBlock},
#endif
    {EINPROGRESS, kErrInProgress},
    {EALREADY, kErrAlready},
    {ENOTSOCK, kErrNotSocket},
    {EDESTADDRREQ, kErrDestinationRequired},
    {EMSGSIZE, kErrMessageSize},
    {EPROTOTYPE, kErrProtocolType},
    {EPROTONOSUPPORT, kErrProtocolNotSupported},
    {ESOCKTNOSUPPORT, kErrSocketTypeNotSupported},
    {EOPNOTSUPP, kErrOperationNotSupported},
    {EAFNOSUPPORT, kErrFamilyNotSupported},
    {EADDRINUSE, kErrAddressInUse},
    {EADDRNOTAVAIL, kErrAddressNotAvailable},
    {ENETDOWN, kErrNetworkDown},
    {ENETUNREACH, kErrNetworkUnreachable},
    {ENETRESET, kErrNetworkReset},
    {ECONNABORTED, kErrConnectionAborted},
    {ECONNRESET, kErrConnectionReset},
    // A send to a peer that has gone: the connection is reset, as the callers know it.
    {EPIPE, kErrConnectionReset},
    {ENOBUFS, kErrNoBufferSpace},
    {ENOMEM, kErrNoBufferSpace},
    {EISCONN, kErrIsConnected},
    {ENOTCONN, kErrNotConnected},
    {ESHUTDOWN, kErrShutDown},
    {ETIMEDOUT, kErrTimedOut},
    {ECONNREFUSED, kErrConnectionRefused},
    {EHOSTUNREACH, kErrHostUnreachable},
    {EHOSTDOWN, kErrHostUnreachable},
};

bool IsNull()
{
    return GetNetBackend() == NetBackend::Null;
}

// The -1 serves both as a failed byte count and as kInvalidSocket. Functions returning bool
// discard it with a comma expression and give false.
int Fail(int error)
{
    tLastError = error;
    return -1;
}

// False also for -1 and for a handle that cannot be queried, so their errors are translated by the
// stream rules.
bool IsDatagram(int socket)
{
    int type = 0;
    socklen_t length = sizeof(type);
    return socket >= 0 && getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_DGRAM;
}

int FailFromErrno(int socket)
{
    // errno is saved first, because the getsockopt call in IsDatagram may overwrite it.
    const int systemError = errno;
    return Fail(ErrorFromErrno(systemError, IsDatagram(socket)));
}

sockaddr_in ToSockaddr(const Endpoint& endpoint)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(endpoint.port);
    address.sin_addr.s_addr = htonl(endpoint.ip);
    return address;
}

Endpoint FromSockaddr(const sockaddr_in& address)
{
    return Endpoint{ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

bool SetIntOption(SocketHandle socket, int level, int name, int value)
{
    if (IsNull())
        return Fail(kErrNetworkDown), false;
    if (setsockopt(socket, level, name, &value, sizeof(value)) != 0)
        return FailFromErrno(socket), false;
    return true;
}

// The first IPv4 result of a lookup with the given flags.
bool Lookup(const std::string& host, int flags, uint32_t* ip)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = flags;
    addrinfo* results = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &results) != 0) {
        // Some resolvers refuse the protocol beside the datagram type; ask without it.
        hints.ai_protocol = 0;
        if (getaddrinfo(host.c_str(), nullptr, &hints, &results) != 0)
            return false;
    }
    bool found = false;
    // Entries are taken in the resolver's order and other families are passed over. A host with no
    // IPv4 entry counts as not found, and the caller's ip stays unwritten.
    for (addrinfo* entry = results; entry; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in address;
            std::memcpy(&address, entry->ai_addr, sizeof(address));
            *ip = ntohl(address.sin_addr.s_addr);
            found = true;
            break;
        }
    }
    freeaddrinfo(results);
    return found;
}

std::string ReadHostName()
{
    if (gHostNameFails)
        return {};
    char name[256] = {};
    // The system is offered one byte less than the buffer, so the final zero remains and the name
    // is terminated even if it was cut.
    if (gethostname(name, sizeof(name) - 1) != 0)
        return {};
    return name;
}

} // namespace

NetBackend GetNetBackend()
{
    int backend = gBackend.load();
    if (backend < 0) {
        const char* choice = std::getenv("VORANTE_NET");
        // Only the exact text "null" selects the null back end; an unset variable or another value
        // means the system's sockets.
        backend = (choice && std::strcmp(choice, "null") == 0) ? 1 : 0;
        int expected = -1;
        // The exchange succeeds only while the value is still -1. If another thread called
        // SetNetBackend in between, its choice stands, and the reload below returns that instead
        // of the environment's.
        gBackend.compare_exchange_strong(expected, backend);
        backend = gBackend.load();
    }
    return backend == 1 ? NetBackend::Null : NetBackend::System;
}

void SetNetBackend(NetBackend backend)
{
    gBackend = backend == NetBackend::Null ? 1 : 0;
}

// The back end goes back to undecided, so the next query reads the environment again. Only the
// calling thread's last error is cleared, and sockets already open are left as they are.
void Reset()
{
    gBackend = -1;
    gStartupCount = 0;
    gStartupFails = false;
    gNameLookupEnabled = true;
    gHostNameFails = false;
    gBroadcastKeptLocal = false;
    tLastError = 0;
}

bool Startup()
{
    // A start-up that fails is not counted, so it needs no matching Cleanup.
    if (gStartupFails)
        return false;
    ++gStartupCount;
    return true;
}

void Cleanup()
{
    int count = gStartupCount.load();
    // Lowers the count by one but never below zero, so a surplus Cleanup has no effect. A failed
    // exchange reloads count, and the loop tests the fresh value again.
    while (count > 0 && !gStartupCount.compare_exchange_weak(count, count - 1)) {
    }
}

int GetStartupCount() { return gStartupCount; }

void SetStartupFailsForTest(bool fails) { gStartupFails = fails; }

int GetLastError() { return tLastError; }

void SetLastError(int error) { tLastError = error; }

int ErrorFromErrno(int systemError, bool datagram)
{
    // Has to come before the table, which would give 10061: ECONNREFUSED becomes 10054 on a
    // datagram socket and stays 10061 on a stream.
    if (datagram && systemError == ECONNREFUSED)
        return kErrConnectionReset;
    for (const ErrnoRow& row : kErrnoTable) {
        if (row.systemError == systemError)
            return row.error;
    }
    // An error without a counterpart fails the call all the same; none of the
    // callers ignores "network down".
    return kErrNetworkDown;
}

SocketHandle OpenSocket(SocketKind kind)
{
    if (IsNull())
        return Fail(kErrNetworkDown);
    const bool stream = kind == SocketKind::Stream;
    const int socket = ::socket(AF_INET, (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, stream ? IPPROTO_TCP : IPPROTO_UDP);
    // There is no socket whose type could be asked, so -1 is passed and the error is read by the
    // stream rules.
    if (socket < 0)
        return FailFromErrno(-1);
    const int bytes = kSocketBufferBytes;
    if (setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof(bytes)) != 0)
        std::fprintf(stderr, "Socket()- setsockopt: sndbuf %s\n", std::strerror(errno));
    if (setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes)) != 0)
        std::fprintf(stderr, "Socket()- setsockopt: rcvbuf %s\n", std::strerror(errno));
    if (stream) {
        const int on = 1;
        setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    }
    return socket;
}

bool CloseSocket(SocketHandle socket)
{
    if (socket < 0)
        return Fail(kErrNotSocket), false;
    // The handle must not be used again after the close attempt, not even to ask its type, so -1
    // goes to the translation.
    if (::close(socket) != 0)
        return FailFromErrno(-1), false;
    return true;
}

void CloseSocketGracefully(SocketHandle socket)
{
    if (socket < 0)
        return;
    ::shutdown(socket, SHUT_WR);
    // Bounded: a peer that keeps sending cannot hold the caller here.
    char discard[512];
    // At most 256 reads of 512 bytes, 131072 bytes in all, are discarded. Closing a TCP socket
    // with unread data makes the system send a reset, which could cost the peer the last data sent
    // to it.
    for (int reads = 0; reads < 256; ++reads) {
        // MSG_DONTWAIT ends the loop as soon as nothing is waiting, even on a blocking socket, so
        // data that arrives later is not waited for.
        const ssize_t got = ::recv(socket, discard, sizeof(discard), MSG_DONTWAIT);
        if (got <= 0)
            break;
    }
    ::close(socket);
}

bool ShutdownSocket(SocketHandle socket, int how)
{
    // Values other than 0 and 1 shut down both directions.
    const int mode = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR;
    if (::shutdown(socket, mode) != 0)
        return FailFromErrno(socket), false;
    return true;
}

bool SetNonBlocking(SocketHandle socket, bool nonBlocking)
{
    const int flags = fcntl(socket, F_GETFL, 0);
    if (flags < 0)
        return FailFromErrno(-1), false;
    // The other status flags are read first and kept, since F_SETFL replaces the whole set.
    const int wanted = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (fcntl(socket, F_SETFL, wanted) != 0)
        return FailFromErrno(-1), false;
    return true;
}

bool SetBroadcast(SocketHandle socket, bool allowed) { return SetIntOption(socket, SOL_SOCKET, SO_BROADCAST, allowed ? 1 : 0); }

bool SetKeepAlive(SocketHandle socket, bool on) { return SetIntOption(socket, SOL_SOCKET, SO_KEEPALIVE, on ? 1 : 0); }

bool SetNoDelay(SocketHandle socket, bool on) { return SetIntOption(socket, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0); }

bool Bind(SocketHandle socket, const Endpoint& local)
{
    if (IsNull())
        return Fail(kErrNetworkDown), false;
    // A TCP socket is bound to listen (or to a port the system picks), and a restarted
    // host must get its port back while the old connections sit in TIME_WAIT. A
    // datagram socket never gets the option: on this system it would let two of them
    // share a port, and a search for the first free port would stop at a taken one.
    if (!IsDatagram(socket)) {
        // The result is ignored: without the option bind may still succeed, and if it does not,
        // its own error is reported.
        const int on = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    }
    // A bound socket reports EINVAL here too, which the callers read as the end of a
    // port search.
    const sockaddr_in address = ToSockaddr(local);
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return FailFromErrno(socket), false;
    return true;
}

bool Listen(SocketHandle socket, int backlog)
{
    if (IsNull())
        return Fail(kErrNetworkDown), false;
    // kMaxBacklog is -1 and is swapped for the system's constant; other values are passed on
    // unchanged.
    if (::listen(socket, backlog == kMaxBacklog ? SOMAXCONN : backlog) != 0)
        return FailFromErrno(socket), false;
    return true;
}

SocketHandle Accept(SocketHandle listener, Endpoint* peer)
{
    if (IsNull())
        return Fail(kErrNetworkDown);
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    const int flags = fcntl(listener, F_GETFL, 0);
    // On Linux an accepted socket does not inherit O_NONBLOCK, so the listener's mode is read and
    // asked for here. If the flags cannot be read, the new socket blocks.
    const int acceptFlags = SOCK_CLOEXEC | ((flags >= 0 && (flags & O_NONBLOCK)) ? SOCK_NONBLOCK : 0);
    const int socket = ::accept4(listener, reinterpret_cast<sockaddr*>(&address), &length, acceptFlags);
    if (socket < 0)
        return FailFromErrno(listener);
    if (peer)
        *peer = FromSockaddr(address);
    return socket;
}

bool Connect(SocketHandle socket, const Endpoint& remote)
{
    if (IsNull())
        return Fail(kErrNetworkDown), false;
    const sockaddr_in address = ToSockaddr(remote);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
        return true;
    FailFromErrno(socket);
    // A caller polling a non-blocking connect gets true on the repeated call that finds the socket
    // connected. The last error then still holds 10056 despite the success.
    return tLastError == kErrIsConnected;
}

void SetBroadcastKeptLocalForTest(bool kept) { gBroadcastKeptLocal = kept; }

int Send(SocketHandle socket, const void* data, int length)
{
    if (IsNull())
        return Fail(kErrNetworkDown);
    // A null pointer is accepted with length 0, so an empty datagram can be sent.
    if (length < 0 || (!data && length > 0))
        return Fail(kErrFault);
    // A stream may take fewer bytes than asked, above all when non-blocking; the caller has to
    // send the rest.
    const ssize_t sent = ::send(socket, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (sent < 0)
        return FailFromErrno(socket);
    return static_cast<int>(sent);
}

int SendTo(SocketHandle socket, const void* data, int length, const Endpoint& to)
{
    if (IsNull())
        return Fail(kErrNetworkDown);
    if (length < 0 || (!data && length > 0))
        return Fail(kErrFault);
    if (gBroadcastKeptLocal && to.ip == 0xFFFFFFFFu)
        return length;
    const sockaddr_in address = ToSockaddr(to);
    const ssize_t sent = ::sendto(socket, data, static_cast<size_t>(length), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    if (sent < 0)
        return FailFromErrno(socket);
    return static_cast<int>(sent);
}

int Receive(SocketHandle socket, void* buffer, int size)
{
    if (IsNull())
        return Fail(kErrNetworkDown);
    if (size < 0 || (!buffer && size > 0))
        return Fail(kErrFault);
    const ssize_t got = ::recv(socket, buffer, static_cast<size_t>(size), 0);
    if (got < 0)
        return FailFromErrno(socket);
    return static_cast<int>(got);
}

int ReceiveFrom(SocketHandle socket, void* buffer, int size, Endpoint* from, int* fullSize)
{
    // Cleared before any check, so that a call failing early does not leave an old size behind.
    if (fullSize)
        *fullSize = 0;
    if (IsNull())
        return Fail(kErrNetworkDown);
    if (size < 0 || (!buffer && size > 0))
        return Fail(kErrFault);
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    // MSG_TRUNC makes the system report the datagram's real size, which is how a
    // datagram that did not fit is told from one that did.
    const ssize_t got = ::recvfrom(socket, buffer, static_cast<size_t>(size), MSG_TRUNC,
                                   reinterpret_cast<sockaddr*>(&address), &length);
    if (got < 0)
        return FailFromErrno(socket);
    if (from)
        *from = FromSockaddr(address);
    if (fullSize)
        *fullSize = static_cast<int>(got);
    // A 1500-byte datagram read into 1024 bytes gives got = 1500 and fails with 10040. The source
    // and the full size are already filled in, and the buffer holds the first 1024 bytes, which
    // are not to be used.
    if (got > size)
        return Fail(kErrMessageSize);
    return static_cast<int>(got);
}

bool IsReadable(SocketHandle socket)
{
    if (IsNull() || socket < 0)
        return false;
    // The zero time-out makes poll return at once. POLLHUP and POLLERR count as readable because a
    // read would then return the end or the error without waiting.
    pollfd entry{socket, POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

bool GetBoundAddress(SocketHandle socket, Endpoint* local)
{
    if (IsNull())
        return Fail(kErrNetworkDown), false;
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return FailFromErrno(socket), false;
    // getsockname also works on sockets of other families, whose bytes must not be read as an IPv4
    // address; local stays unwritten.
    if (address.sin_family != AF_INET)
        return Fail(kErrFamilyNotSupported), false;
    *local = FromSockaddr(address);
    return true;
}

// AI_NUMERICHOST keeps the resolver from sending queries, so the switch that turns name lookups
// off does not apply here.
bool LookupNumeric(const std::string& host, uint32_t* ip) { return Lookup(host, AI_NUMERICHOST, ip); }

bool LookupName(const std::string& host, uint32_t* ip)
{
    if (!gNameLookupEnabled)
        return false;
    return Lookup(host, 0, ip);
}

void SetNameLookupEnabled(bool enabled) { gNameLookupEnabled = enabled; }

std::string GetComputerName()
{
    std::string name = ReadHostName();
    // A longer name is not cut: 15 characters pass and 16 give an empty string, unlike
    // GetHostName, which shortens.
    return name.size() <= 15 ? name : std::string();
}

std::string GetHostName()
{
    std::string name = ReadHostName();
    if (name.size() > 127)
        name.resize(127);
    return name;
}

void SetHostNameFailsForTest(bool fails) { gHostNameFails = fails; }

void WriteSocketAddress(const Endpoint& endpoint, bool portInNetworkOrder, uint8_t* out16)
{
    // out16 must have room for all 16 bytes. Clearing them first provides the eight trailing
    // zeros.
    std::memset(out16, 0, kSocketAddressBytes);
    out16[0] = static_cast<uint8_t>(kFamilyIpv4 & 0xFF);
    out16[1] = static_cast<uint8_t>(kFamilyIpv4 >> 8);
    const uint8_t portHigh = static_cast<uint8_t>(endpoint.port >> 8);
    const uint8_t portLow = static_cast<uint8_t>(endpoint.port & 0xFF);
    // Port 4660 is 0x1234: network order stores 12 34 and the other order 34 12. Reader and writer
    // must be given the same flag, or the port comes back swapped.
    out16[2] = portInNetworkOrder ? portHigh : portLow;
    out16[3] = portInNetworkOrder ? portLow : portHigh;
    for (int i = 0; i < 4; ++i)
        out16[4 + i] = static_cast<uint8_t>(endpoint.ip >> (24 - 8 * i));
}

bool ReadSocketAddress(const uint8_t* data, int length, bool portInNetworkOrder, Endpoint* endpoint)
{
    // Eight bytes hold the family, port and address, so a record without the zero padding is
    // accepted and the padding is not checked. When the result is false, endpoint is unchanged.
    if (!data || length < 8)
        return false;
    const uint16_t family = static_cast<uint16_t>(data[0] | (data[1] << 8));
    if (family != kFamilyIpv4)
        return false;
    endpoint->port = portInNetworkOrder ? static_cast<uint16_t>((data[2] << 8) | data[3])
                                        : static_cast<uint16_t>(data[2] | (data[3] << 8));
    // Each octet is widened before its shift; an octet of 128 or more moved up by 24 bits would
    // not fit a signed int.
    endpoint->ip = (static_cast<uint32_t>(data[4]) << 24) | (static_cast<uint32_t>(data[5]) << 16) |
                   (static_cast<uint32_t>(data[6]) << 8) | data[7];
    return true;
}

} // namespace plat::net
