/*
 * Implements the socket layer on top of the platform's net functions. The manager opens a handle,
 * sets it up and wraps it in an object, which owns the handle from then on and closes it when
 * destroyed. One stream class serves both as a connection and as a listener. Addresses are held as
 * bytes and converted to an endpoint of IP number and port for each platform call. The address
 * kept in a socket is shared state: sends go to it on a datagram socket and receives overwrite it,
 * while a stream keeps its peer there.
 */
#include "Net/Win32SocketManager.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

namespace tarn::network {

namespace net = plat::net;

namespace {

constexpr uint32_t kBroadcastIp = 0xFFFFFFFFu;
constexpr uint32_t kLoopbackIp = 0x7F000001u;

// The Buffer interface counts in 64 bits and the sockets in int. A length of 3000000000 becomes
// 2147483647, so one call may move less than was asked and callers go by the returned count.
int ClampLength(uint64_t length)
{
    return static_cast<int>(std::min<uint64_t>(length, INT_MAX));
}

// The port of "host:port", read as far as it is a number; false when it is outside
// 0..65535, which a 16-bit port would otherwise wrap.
bool ReadPort(const char* text, uint16_t* port)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    long value = 0;
    while (*text >= '0' && *text <= '9') {
        value = value * 10 + (*text++ - '0');
        // Testing after each digit refuses 70000 at its fifth digit and also keeps a long run of
        // digits from overflowing value.
        if (value > 65535)
            return false;
    }
    // "-0" passes as 0 and "-5" is refused. Text without digits gives port 0, and "80abc" gives
    // 80, since reading stops at the first other character.
    if (negative && value != 0)
        return false;
    *port = static_cast<uint16_t>(value);
    return true;
}

} // namespace

void Address::Set(const void* data, int length)
{
    if (!data || length <= 0) {
        data_.clear();
        return;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    data_.assign(bytes, bytes + length);
}

bool AddressToEndpoint(const Address& address, net::Endpoint* endpoint)
{
    // An empty Address has length 0 and fails here. The callers rely on this as their test for a
    // missing target, peer or bind address.
    if (address.GetLength() < net::kSocketAddressBytes)
        return false;
    return net::ReadSocketAddress(address.GetData(), address.GetLength(), true, endpoint);
}

Address EndpointToAddress(const net::Endpoint& endpoint)
{
    uint8_t bytes[net::kSocketAddressBytes];
    net::WriteSocketAddress(endpoint, true, bytes);
    Address address;
    address.Set(bytes, sizeof(bytes));
    return address;
}

// --- Datagram socket ---

Win32Socket::~Win32Socket()
{
    if (handle_ != net::kInvalidSocket)
        net::CloseSocket(handle_);
}

void Win32Socket::SetBroadcast(int port)
{
    if (port != 0) {
        address_ = EndpointToAddress(net::Endpoint{kBroadcastIp, static_cast<uint16_t>(port)});
        // The system refuses datagrams to the broadcast address unless the socket has this option
        // set, so it changes together with the target.
        net::SetBroadcast(handle_, true);
    } else {
        address_.Clear();
        net::SetBroadcast(handle_, false);
    }
}

int Win32Socket::Send(const void* data, int length)
{
    net::Endpoint target;
    if (!AddressToEndpoint(address_, &target))
        return 0;
    // A broadcast does not come back to this machine's own listeners; the copy to the
    // loopback address lets a server on the same machine hear it.
    if (target.ip == kBroadcastIp)
        net::SendTo(handle_, data, length, net::Endpoint{kLoopbackIp, target.port});
    // Only this result counts; whether the loopback copy went out is not looked at.
    const int sent = net::SendTo(handle_, data, length, target);
    return sent < 0 ? 0 : sent;
}

int Win32Socket::Receive(void* buffer, int size)
{
    net::Endpoint source;
    const int received = net::ReceiveFrom(handle_, buffer, size, &source);
    if (received < 0) {
        // After an empty poll there is no target left, so a Send that follows gives 0 until
        // SetTarget or SetBroadcast is called again.
        address_.Clear();
        return 0;
    }
    // The source replaces the target, so the next Send answers the sender. A socket that
    // broadcasts must set its target again after receiving.
    address_ = EndpointToAddress(source);
    return received;
}

bool Win32Socket::SetBlocking(bool blocking) { return net::SetNonBlocking(handle_, !blocking); }

uint64_t Win32Socket::Read(void* data, uint64_t length) { return static_cast<uint64_t>(Receive(data, ClampLength(length))); }

uint64_t Win32Socket::WriteString(const std::string& text) { return Write(text.data(), text.size()); }

uint64_t Win32Socket::Write(const void* data, uint64_t length) { return static_cast<uint64_t>(Send(data, ClampLength(length))); }

// --- Stream ---

Win32SocketStream::Win32SocketStream(net::SocketHandle handle, const Address& peer) : Win32Socket(handle)
{
    address_ = peer;
}

bool Win32SocketStream::Connect(const Address& address)
{
    // Stored before the attempt, so GetRemoteAddress can give the peer while the connection is
    // still under way.
    address_ = address;
    net::Endpoint remote;
    if (!AddressToEndpoint(address, &remote))
        return false;
    return net::Connect(handle_, remote);
}

uint32_t Win32SocketStream::GetRemoteAddress()
{
    net::Endpoint remote;
    return AddressToEndpoint(address_, &remote) ? remote.ip : 0;
}

SafePointer<SocketStream> Win32SocketStream::Accept()
{
    net::Endpoint peer;
    const net::SocketHandle accepted = net::Accept(handle_, &peer);
    if (accepted == net::kInvalidSocket)
        return SafePointer<SocketStream>();
    // The peer is passed in because an accepted stream never goes through Connect. Until the
    // object exists nothing else owns the handle, hence the close when the allocation fails.
    auto* stream = new (std::nothrow) Win32SocketStream(accepted, EndpointToAddress(peer));
    if (!stream) {
        net::CloseSocket(accepted);
        return SafePointer<SocketStream>();
    }
    return SafePointer<SocketStream>(stream);
}

int Win32SocketStream::Send(const void* data, int length)
{
    if (!data || length <= 0)
        return 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The limit is set once for the whole call and progress does not extend it. Although the
    // socket is non-blocking, a full send buffer can therefore hold the caller here for up to
    // kSendBlockLimitMs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSendBlockLimitMs);
    int total = 0;
    while (total < length) {
        const int sent = net::Send(handle_, bytes + total, length - total);
        if (sent > 0) {
            total += sent;
            continue;
        }
        // Only a full buffer is worth another try; a result of 0 or another error ends the loop.
        // If 600 of 1000 bytes went out before that, the caller gets 600 and still has the other
        // 400 to send.
        if (sent < 0 && net::GetLastError() == net::kErrWouldBlock && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
            continue;
        }
        break;
    }
    return total;
}

int Win32SocketStream::Receive(void* buffer, int size)
{
    // A size of 0 must not reach the platform call, whose result of 0 would be taken below for the
    // peer having closed.
    if (closed_ || size <= 0)
        return 0;
    const int received = net::Receive(handle_, buffer, size);
    if (received > 0)
        return received;
    // The end of the stream (the peer closed) ends it here too, so that its user sees
    // the end rather than polling a dead connection until some time-out.
    if (received < 0 && net::GetLastError() == net::kErrWouldBlock)
        return 0;
    // From here on each Receive gives 0 at the first test; the handle itself stays open until the
    // destructor. A return of 0 can mean nothing waiting or the end, and closed_ tells them apart.
    closed_ = 1;
    net::ShutdownSocket(handle_, 2);
    return 0;
}

uint64_t Win32SocketStream::Read(void* data, uint64_t length) { return static_cast<uint64_t>(Receive(data, ClampLength(length))); }

bool Win32SocketStream::Skip(int64_t count)
{
    uint8_t discard[kSkipPiece];
    // A count of 0 or less succeeds without reading. The loop does not wait: when one Receive
    // gives less than a whole piece the result is false, and the bytes read so far are gone from
    // the stream.
    while (count > 0) {
        const int piece = static_cast<int>(std::min<int64_t>(count, kSkipPiece));
        if (Receive(discard, piece) != piece)
            return false;
        count -= piece;
    }
    return true;
}

uint64_t Win32SocketStream::WriteString(const std::string& text) { return Write(text.data(), text.size()); }

uint64_t Win32SocketStream::Write(const void* data, uint64_t length) { return static_cast<uint64_t>(Send(data, ClampLength(length))); }

// --- Manager ---

Win32SocketManager::Win32SocketManager() : started_(net::Startup()) {}

Win32SocketManager::~Win32SocketManager()
{
    // Cleanup is paired with a Startup that succeeded, so a failed start is not undone.
    if (started_)
        net::Cleanup();
}

SafePointer<Socket> Win32SocketManager::CreateSocket(const Address& bindAddress)
{
    net::Endpoint local;
    // An unset address is refused rather than taken as any address. For a port chosen by the
    // system, pass what Resolve makes of ":0", which is IP 0 and port 0.
    if (!AddressToEndpoint(bindAddress, &local))
        return SafePointer<Socket>();
    const net::SocketHandle handle = net::OpenSocket(net::SocketKind::Datagram);
    if (handle == net::kInvalidSocket)
        return SafePointer<Socket>();
    if (!net::Bind(handle, local) || !net::SetNonBlocking(handle, true)) {
        net::CloseSocket(handle);
        return SafePointer<Socket>();
    }
    auto* socket = new (std::nothrow) Win32Socket(handle);
    if (!socket) {
        net::CloseSocket(handle);
        return SafePointer<Socket>();
    }
    return SafePointer<Socket>(socket);
}

SafePointer<SocketStream> Win32SocketManager::CreateStream()
{
    const net::SocketHandle handle = net::OpenSocket(net::SocketKind::Stream);
    if (handle == net::kInvalidSocket)
        return SafePointer<SocketStream>();
    // Set before the stream is handed out, so that Connect does not hold up a user who polls it
    // each frame.
    if (!net::SetNonBlocking(handle, true)) {
        net::CloseSocket(handle);
        return SafePointer<SocketStream>();
    }
    auto* stream = new (std::nothrow) Win32SocketStream(handle, Address());
    if (!stream) {
        net::CloseSocket(handle);
        return SafePointer<SocketStream>();
    }
    return SafePointer<SocketStream>(stream);
}

SafePointer<SocketStreamListener> Win32SocketManager::CreateListener(const Address& bindAddress)
{
    net::Endpoint local;
    if (!AddressToEndpoint(bindAddress, &local))
        return SafePointer<SocketStreamListener>();
    const net::SocketHandle handle = net::OpenSocket(net::SocketKind::Stream);
    if (handle == net::kInvalidSocket)
        return SafePointer<SocketStreamListener>();
    // The order matters: a socket must be bound to its port before it listens there. The first
    // step that fails skips the rest and the handle is closed.
    if (!net::Bind(handle, local) || !net::Listen(handle, kListenBacklog) || !net::SetNonBlocking(handle, true)) {
        net::CloseSocket(handle);
        return SafePointer<SocketStreamListener>();
    }
    auto* listener = new (std::nothrow) Win32SocketStream(handle, bindAddress);
    if (!listener) {
        net::CloseSocket(handle);
        return SafePointer<SocketStreamListener>();
    }
    return SafePointer<SocketStreamListener>(listener);
}

bool Win32SocketManager::Resolve(const std::string& text, Address* out)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos || !out)
        return false;
    const std::string host = text.substr(0, colon);
    uint16_t port = 0;
    // The port is read before the host is looked up, so a bad port costs no name lookup.
    if (!ReadPort(text.c_str() + colon + 1, &port))
        return false;
    uint32_t ip = 0;
    if (!host.empty() && !net::LookupNumeric(host, &ip) && !net::LookupName(host, &ip))
        return false;
    *out = EndpointToAddress(net::Endpoint{ip, port});
    return true;
}

bool Win32SocketManager::AddressToText(const Address& address, std::string& out)
{
    net::Endpoint endpoint;
    if (!AddressToEndpoint(address, &endpoint))
        return false;
    char text[32];
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u:%u", endpoint.ip >> 24, (endpoint.ip >> 16) & 0xFF,
                  (endpoint.ip >> 8) & 0xFF, endpoint.ip & 0xFF, static_cast<unsigned>(endpoint.port));
    out = text;
    return true;
}

std::string Win32SocketManager::GetHostName()
{
    std::string name = net::GetComputerName();
    if (name.empty())
        name = net::GetHostName();
    return name.empty() ? std::string("<error>") : name;
}

ResourceObject* CreateWin32SocketManager()
{
    // Null means that memory ran out. A failed Startup still gives a manager, with started_ false.
    return new (std::nothrow) Win32SocketManager;
}

} // namespace tarn::network
