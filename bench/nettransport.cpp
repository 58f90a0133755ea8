// The costs of the session transport's bytes and of the socket layer: nanoseconds per
// packet-header encode and decode, per frame read, and per 500-byte node record written
// and read back (the network thread handles thousands of these a second), then loopback
// datagram round trips per second through the platform layer beside plain sendto and
// recvfrom in the same run, whose ratio is what the layer costs.
//
// Every result passes through Keep, so the compiler cannot drop the work; each figure is
// the best of several runs. The round trips go only to the loopback address and give up
// on a datagram that does not come back within a second.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "BenchSupport.h"
#include "Net/WireProtocol.h"
#include "Platform/Net/Socket.h"

namespace {

namespace net = plat::net;
using namespace VirIvevuv;

using bench::Keep;
using bench::NanosecondsPer;

void EncodeHeaders(long n)
{
    uint8_t bytes[4];
    for (long i = 0; i < n; ++i) {
        const PacketHeader header = PacketHeader::Application((i & 1) != 0, static_cast<int>(i & 3), static_cast<int>(i & 0xFFFF));
        header.Write(bytes);
        Keep(bytes);
    }
}

void DecodeHeaders(long n)
{
    uint8_t bytes[4] = {0x01, 0x06, 0xF8, 0x02};
    PacketHeader header;
    long sum = 0;
    for (long i = 0; i < n; ++i) {
        Keep(bytes);
        header.Read(bytes, 4);
        sum += header.GetTag() + header.GetChannel() + header.GetType() + header.IsGuaranteed();
    }
    Keep(sum);
}

void ReadFrames(long n)
{
    uint8_t frame[128];
    uint8_t payload[100] = {};
    const int length = WriteFrame(PacketHeader::Application(false, 1, 500), payload, 100, frame, sizeof(frame));
    Frame read;
    long sum = 0;
    for (long i = 0; i < n; ++i) {
        Keep(frame);
        if (ReadDatagramFrame(frame, length, &read))
            sum += read.payloadLength + read.header.GetTag();
    }
    Keep(sum);
}

void NodeRecords(long n)
{
    WSNode node;
    node.kind = kNodeJoined;
    node.isRemote = 1;
    node.isLocal = 0;
    node.nodeId = 7;
    node.index = 3;
    node.data.assign(500, 0x5A);
    uint8_t bytes[kMaxNodeRecordBytes];
    Node read;
    for (long i = 0; i < n; ++i) {
        const int length = WriteNodeRecord(node, 2, bytes, sizeof(bytes));
        Keep(bytes);
        ReadNodeRecord(bytes, length, &read, nullptr);
        Keep(read.nodeId);
    }
}

// --- Round trips ----------------------------------------------------------------------

constexpr int kRoundTrips = 20000;
constexpr int kDatagramBytes = 64;

void GiveUpAfterASecond(int fd)
{
    timeval limit{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
}

// Round trips per second through the platform layer; 0 when one failed.
double LayerRoundTrips()
{
    const net::SocketHandle a = net::OpenSocket(net::SocketKind::Datagram);
    const net::SocketHandle b = net::OpenSocket(net::SocketKind::Datagram);
    const net::Endpoint loopback{0x7F000001u, 0};
    net::Endpoint aEnd, bEnd;
    if (!net::Bind(a, loopback) || !net::Bind(b, loopback) || !net::GetBoundAddress(a, &aEnd) || !net::GetBoundAddress(b, &bEnd))
        return 0.0;
    GiveUpAfterASecond(a);
    GiveUpAfterASecond(b);
    uint8_t buffer[kDatagramBytes] = {};
    bool ok = true;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRoundTrips && ok; ++i) {
        ok = net::SendTo(a, buffer, kDatagramBytes, bEnd) == kDatagramBytes &&
             net::ReceiveFrom(b, buffer, sizeof(buffer), nullptr) == kDatagramBytes &&
             net::SendTo(b, buffer, kDatagramBytes, aEnd) == kDatagramBytes &&
             net::ReceiveFrom(a, buffer, sizeof(buffer), nullptr) == kDatagramBytes;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    net::CloseSocket(a);
    net::CloseSocket(b);
    return ok ? kRoundTrips / seconds : 0.0;
}

double PlainRoundTrips()
{
    const int a = socket(AF_INET, SOCK_DGRAM, 0);
    const int b = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in aEnd{}, bEnd{};
    aEnd.sin_family = bEnd.sin_family = AF_INET;
    aEnd.sin_addr.s_addr = bEnd.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(sockaddr_in);
    if (bind(a, reinterpret_cast<sockaddr*>(&aEnd), length) != 0 || bind(b, reinterpret_cast<sockaddr*>(&bEnd), length) != 0 ||
        getsockname(a, reinterpret_cast<sockaddr*>(&aEnd), &length) != 0 ||
        getsockname(b, reinterpret_cast<sockaddr*>(&bEnd), &length) != 0)
        return 0.0;
    GiveUpAfterASecond(a);
    GiveUpAfterASecond(b);
    uint8_t buffer[kDatagramBytes] = {};
    bool ok = true;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRoundTrips && ok; ++i) {
        ok = sendto(a, buffer, kDatagramBytes, 0, reinterpret_cast<sockaddr*>(&bEnd), sizeof(bEnd)) == kDatagramBytes &&
             recvfrom(b, buffer, sizeof(buffer), 0, nullptr, nullptr) == kDatagramBytes &&
             sendto(b, buffer, kDatagramBytes, 0, reinterpret_cast<sockaddr*>(&aEnd), sizeof(aEnd)) == kDatagramBytes &&
             recvfrom(a, buffer, sizeof(buffer), 0, nullptr, nullptr) == kDatagramBytes;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    close(a);
    close(b);
    return ok ? kRoundTrips / seconds : 0.0;
}

} // namespace

int main()
{
    std::printf("%-36s %8.2f ns/op\n", "packet header encode", NanosecondsPer(2000000, EncodeHeaders));
    std::printf("%-36s %8.2f ns/op\n", "packet header decode", NanosecondsPer(2000000, DecodeHeaders));
    std::printf("%-36s %8.2f ns/op\n", "frame read (100-byte payload)", NanosecondsPer(2000000, ReadFrames));
    std::printf("%-36s %8.2f ns/op\n", "node record, 500 bytes, out and in", NanosecondsPer(500000, NodeRecords));

    double layer = 0.0, plain = 0.0;
    for (int run = 0; run < 3; ++run) {
        layer = std::max(layer, LayerRoundTrips());
        plain = std::max(plain, PlainRoundTrips());
    }
    std::printf("%-36s %10.0f /s\n", "loopback round trips, socket layer", layer);
    std::printf("%-36s %10.0f /s\n", "loopback round trips, plain calls", plain);
    std::printf("%-36s %8.2f\n", "layer / plain", plain > 0.0 ? layer / plain : 0.0);
    return 0;
}
