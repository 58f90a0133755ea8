// ICMP echo over the system's sockets.
#include "Platform/Net/IcmpPing.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

namespace plat::net {

namespace {

// Sends one ICMP echo request to an IPv4 host and measures the time until its reply. Ping resolves
// the host, opens a datagram ICMP socket or else a raw one, sends what BuildEchoRequest made, then
// alternates WaitReadable and CheckReply until a reply matches or the deadline passes. The socket
// kind travels along because raw reads start with the IP header and can carry other programs'
// replies. Functions here return 0 or false on failure and generally leave the reason in the last
// error.
constexpr uint8_t kEchoRequest = 8;
constexpr uint8_t kEchoReply = 0;
constexpr int64_t kCounterFrequency = 1000000000;

std::once_flag gInitOnce;
bool gUsable = false;
std::atomic<bool> gRepliesIgnored{false};

int64_t ReadCounter()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * kCounterFrequency + now.tv_nsec;
}

// Wraps to 0 after 2^32 milliseconds, about 49.7 days of the monotonic clock.
uint32_t TickCountMs() { return static_cast<uint32_t>(ReadCounter() / 1000000); }

int FailWith(int error)
{
    SetLastError(error);
    return 0;
}

// An ICMP socket of the given kind, or -1 with the last error set.
int OpenIcmpSocket(int type)
{
    const int socket = ::socket(AF_INET, type | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (socket < 0)
        SetLastError(ErrorFromErrno(errno, true));
    return socket;
}

} // namespace

// Concurrent first callers wait inside call_once until gUsable is written, which is why a plain
// bool is enough.
bool IcmpPing::Init()
{
    // The first caller decides; a failure is not retried.
    std::call_once(gInitOnce, [] { gUsable = Startup() && kCounterFrequency > 0; });
    return gUsable;
}

uint16_t IcmpPing::GetIdentifier() { return static_cast<uint16_t>(getpid() & 0xFFFF); }

// The Internet checksum over words in the machine's own byte order. A ones' complement sum doesn't
// depend on that order as long as the result is stored back the same way: bytes 08 00 give 0x0008
// on a little-endian machine, and the result 0xFFF7 is stored as F7 FF.
uint16_t IcmpPing::Checksum(const uint8_t* bytes, int length)
{
    uint32_t sum = 0;
    int i = 0;
    for (; i + 1 < length; i += 2) {
        uint16_t word;
        std::memcpy(&word, bytes + i, 2);
        sum += word;
    }
    if (i < length) {
        // An odd last byte counts as a word of its own, padded with a zero byte.
        uint16_t word = 0;
        std::memcpy(&word, bytes + i, 1);
        sum += word;
    }
    // One fold can carry again, hence the loop: 0x1FFFF becomes 0x10000, then 1.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum & 0xFFFF);
}

std::vector<uint8_t> IcmpPing::BuildEchoRequest(int fillSize)
{
    std::vector<uint8_t> request(static_cast<size_t>(kRequestHeaderBytes + (fillSize > 0 ? fillSize : 0)), 0);
    request[0] = kEchoRequest;
    request[1] = 0;
    const uint16_t identifier = GetIdentifier();
    // Copied without a byte swap; CheckReply reads it back the same way, so the two must change
    // together.
    std::memcpy(&request[4], &identifier, 2);
    const uint32_t stamp = TickCountMs();
    std::memcpy(&request[8], &stamp, 4);
    std::memset(request.data() + kRequestHeaderBytes, kFillByte, request.size() - kRequestHeaderBytes);
    // Must come last: the sum covers every other byte and counts its own field, bytes 2 and 3, as
    // zero.
    const uint16_t checksum = Checksum(request.data(), static_cast<int>(request.size()));
    std::memcpy(&request[2], &checksum, 2);
    return request;
}

// Returns 1 on a time-out as well, with readable false; 0 means that poll itself failed. A
// negative time-out counts as 0, since poll would otherwise wait without end.
int IcmpPing::WaitReadable(SocketHandle socket, int timeoutMs, bool* readable)
{
    pollfd entry{socket, POLLIN, 0};
    int result;
    do {
        result = ::poll(&entry, 1, timeoutMs < 0 ? 0 : timeoutMs);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        SetLastError(ErrorFromErrno(errno, true));
        return 0;
    }
    if (readable)
        *readable = result > 0 && !gRepliesIgnored.load();
    return 1;
}

bool IcmpPing::CheckReply(const uint8_t* bytes, int length, IcmpSocketKind kind)
{
    int header = 0;
    if (kind == IcmpSocketKind::Raw) {
        if (!bytes || length < 1) {
            SetLastError(kErrNotOurReply);
            return false;
        }
        // The low four bits give the IP header length in 32-bit words: 0x45 means 5 words, so the
        // ICMP part starts at byte 20 and at least 28 bytes are needed.
        header = (bytes[0] & 0x0F) * 4;
    }
    if (!bytes || length < header + 8 || bytes[header] != kEchoReply) {
        SetLastError(kErrNotOurReply);
        return false;
    }
    // On a datagram socket the system matched the identifier to the socket already.
    if (kind == IcmpSocketKind::Raw) {
        uint16_t identifier;
        std::memcpy(&identifier, bytes + header + 4, 2);
        if (identifier != GetIdentifier()) {
            SetLastError(kErrNotOurReply);
            return false;
        }
    }
    return true;
}

// The result may be null and is written only on success. The time to live is not applied.
int IcmpPing::Ping(const char* host, PingResult* result, int /*timeToLive*/, int timeoutMs, int fillSize)
{
    if (fillSize < kMinFillBytes)
        return FailWith(kErrNoBufferSpace);
    if (!Init())
        return 0;
    uint32_t ip = 0;
    if (!host || (!LookupNumeric(host, &ip) && !LookupName(host, &ip)))
        return FailWith(kErrHostUnreachable);

    IcmpSocketKind kind = IcmpSocketKind::Datagram;
    int socket = OpenIcmpSocket(SOCK_DGRAM);
    if (socket < 0) {
        // Kept because the raw attempt overwrites the last error; if both fail, the datagram error
        // is the one reported.
        const int datagramError = GetLastError();
        kind = IcmpSocketKind::Raw;
        socket = OpenIcmpSocket(SOCK_RAW);
        if (socket < 0)
            return FailWith(datagramError);
    }

    const std::vector<uint8_t> request = BuildEchoRequest(fillSize);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(ip);
    const int64_t start = ReadCounter();
    if (::sendto(socket, request.data(), request.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
        // The error is taken before close, which may change errno.
        const int error = ErrorFromErrno(errno, true);
        ::close(socket);
        return FailWith(error);
    }

    // Other echo replies may reach a raw socket first: read until ours or the time-out.
    const int64_t deadline = start + static_cast<int64_t>(timeoutMs < 0 ? 0 : timeoutMs) * 1000000;
    for (;;) {
        const int64_t left = deadline - ReadCounter();
        bool readable = false;
        // Rounded up to whole milliseconds: with 400000 ns left, poll waits 1 ms instead of giving
        // up early. Past the deadline it gets 0, one last look without waiting.
        if (!WaitReadable(socket, left > 0 ? static_cast<int>((left + 999999) / 1000000) : 0, &readable)) {
            ::close(socket);
            return 0;
        }
        if (!readable) {
            ::close(socket);
            return FailWith(kErrTimedOut);
        }
        uint8_t reply[kReceiveBytes];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t received =
            ::recvfrom(socket, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        const int64_t end = ReadCounter();
        if (received < 0) {
            const int error = ErrorFromErrno(errno, true);
            ::close(socket);
            return FailWith(error);
        }
        if (CheckReply(reply, static_cast<int>(received), kind)) {
            if (result) {
                result->address = ntohl(from.sin_addr.s_addr);
                // Whole milliseconds, rounded down: 1999999 ns reports 1, and anything under a
                // millisecond reports 0.
                result->milliseconds = static_cast<uint32_t>((end - start) * 1000 / kCounterFrequency);
            }
            ::close(socket);
            return 1;
        }
        // The system already filters a datagram socket's replies, so a mismatch ends the ping; a
        // raw socket goes on reading against the same deadline.
        if (kind == IcmpSocketKind::Datagram) {
            ::close(socket);
            return FailWith(kErrNotOurReply);
        }
    }
}

void IcmpPing::SetRepliesIgnoredForTest(bool ignored) { gRepliesIgnored = ignored; }

} // namespace plat::net
