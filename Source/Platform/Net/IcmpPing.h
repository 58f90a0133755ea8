#pragma once
// One ICMP echo to a host and the time to its reply, for the ping column of the servers
// found on the local network. The call blocks its thread until the reply or the time-out.
//
// It opens an unprivileged ICMP datagram socket, which the system allows to the groups in
// net.ipv4.ping_group_range, and falls back to a raw socket where the process may open
// one. A datagram socket hands the reply over without its IPv4 header and sets and
// matches the identifier itself; a raw socket hands over the whole IP datagram.
//
// Failures leave the reason as the calling thread's last error: 10055 for a fill below
// 8 bytes, 10060 for a time-out, 59 for a reply that is not this process's echo reply,
// else the socket layer's own error.
#include <cstdint>
#include <vector>

#include "Platform/Net/Socket.h"

namespace plat::net {

// The last error of a reply that is not this process's echo reply.
constexpr int kErrNotOurReply = 59;

struct PingResult {
    uint32_t address = 0; // the replying host, first octet in the highest byte
    uint32_t milliseconds = 0;
};

enum class IcmpSocketKind { Raw, Datagram };

class IcmpPing {
public:
    static constexpr int kRequestHeaderBytes = 12;
    static constexpr int kMinFillBytes = 8;
    static constexpr uint8_t kFillByte = 0x45;
    static constexpr int kReceiveBytes = 1024;

    // Starts the socket library and finds the clock, once; later calls give the first
    // answer.
    static bool Init();
    // 1 with the result filled, or 0 with the last error set. timeToLive is not used.
    static int Ping(const char* host, PingResult* result, int timeToLive, int timeoutMs, int fillSize);
    // 0 when the wait itself failed, else 1 with readable set when data is waiting.
    static int WaitReadable(SocketHandle socket, int timeoutMs, bool* readable);
    // True for an echo reply to this process; otherwise the last error 59 and false.
    static bool CheckReply(const uint8_t* bytes, int length, IcmpSocketKind kind);

    // The echo request of kRequestHeaderBytes + fillSize bytes, with its checksum.
    static std::vector<uint8_t> BuildEchoRequest(int fillSize);
    // The Internet checksum (RFC 1071) of the bytes, as stored in memory.
    static uint16_t Checksum(const uint8_t* bytes, int length);
    // The low 16 bits of the process id.
    static uint16_t GetIdentifier();

    // With the switch on, replies are never read, so that a time-out can be tested
    // without a host that stays silent.
    static void SetRepliesIgnoredForTest(bool ignored);
};

} // namespace plat::net
