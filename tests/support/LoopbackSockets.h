#pragma once
// Helpers for tests that talk over the loopback address: sockets on ports the system
// hands out, and waits that give up after a bounded time so that no test can hang.
#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "Platform/Net/Socket.h"

namespace testing_support {

constexpr uint32_t kLoopback = 0x7F000001u;
constexpr int kNetWaitMs = 2000;

// Polls the condition every millisecond until it holds or the time is up.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = kNetWaitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A socket that closes itself.
class ScopedSocket {
public:
    explicit ScopedSocket(plat::net::SocketHandle handle = plat::net::kInvalidSocket) : handle_(handle) {}
    ~ScopedSocket()
    {
        if (handle_ != plat::net::kInvalidSocket)
            plat::net::CloseSocket(handle_);
    }
    ScopedSocket(const ScopedSocket&) = delete;
    ScopedSocket& operator=(const ScopedSocket&) = delete;
    plat::net::SocketHandle Get() const { return handle_; }
    plat::net::SocketHandle Release()
    {
        const plat::net::SocketHandle handle = handle_;
        handle_ = plat::net::kInvalidSocket;
        return handle;
    }

private:
    plat::net::SocketHandle handle_;
};

// A non-blocking socket of the kind bound to ip at a port the system chooses; its port
// goes to *port.
inline plat::net::SocketHandle OpenBound(plat::net::SocketKind kind, uint32_t ip, uint16_t* port)
{
    const plat::net::SocketHandle handle = plat::net::OpenSocket(kind);
    plat::net::Endpoint bound;
    if (handle == plat::net::kInvalidSocket || !plat::net::Bind(handle, plat::net::Endpoint{ip, 0}) ||
        !plat::net::SetNonBlocking(handle, true) || !plat::net::GetBoundAddress(handle, &bound)) {
        if (handle != plat::net::kInvalidSocket)
            plat::net::CloseSocket(handle);
        return plat::net::kInvalidSocket;
    }
    *port = bound.port;
    return handle;
}

// A datagram port that nothing held a moment ago.
inline uint16_t FreeUdpPort()
{
    uint16_t port = 0;
    ScopedSocket probe(OpenBound(plat::net::SocketKind::Datagram, 0, &port));
    return port;
}

// Whether a socket of the kind could bind the port (any local address) right now.
inline bool PortFree(plat::net::SocketKind kind, int port)
{
    ScopedSocket socket(plat::net::OpenSocket(kind));
    return socket.Get() != plat::net::kInvalidSocket &&
           plat::net::Bind(socket.Get(), plat::net::Endpoint{0, static_cast<uint16_t>(port)});
}

// A base port B whose ports B..B+span are free for datagrams and streams right now, or
// -1. The bases are drawn at random, so that programs looking at the same time, tests
// run in parallel among them, rarely pick the same one.
inline int FindFreePortRange(int span)
{
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int base = 30000 + static_cast<int>(random() % 20000);
        bool free = true;
        for (int port = base; port <= base + span && free; ++port)
            free = PortFree(plat::net::SocketKind::Datagram, port) && PortFree(plat::net::SocketKind::Stream, port);
        if (free)
            return base;
    }
    return -1;
}

} // namespace testing_support
