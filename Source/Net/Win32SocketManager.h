#pragma once
// The socket layer over the platform's sockets. The manager is created by the resource
// manager under the type name "network::Win32SocketManager"; each network user creates
// its own with the null id and holds it through a ResourcePointer.
#include <cstdint>
#include <string>

#include "Net/SocketManager.h"
#include "Platform/Net/Socket.h"

namespace tarn::network {

// The IPv4 address and port that an Address holds; false when it holds none.
bool AddressToEndpoint(const Address& address, plat::net::Endpoint* endpoint);
Address EndpointToAddress(const plat::net::Endpoint& endpoint);

class Win32Socket : public Socket {
public:
    explicit Win32Socket(plat::net::SocketHandle handle) : handle_(handle) {}
    ~Win32Socket() override;
    Win32Socket(const Win32Socket&) = delete;
    Win32Socket& operator=(const Win32Socket&) = delete;

    void SetBroadcast(int port) override;
    void SetTarget(const Address& address) override { address_ = address; }
    const Address& GetAddress() const override { return address_; }
    int Send(const void* data, int length) override;
    int Receive(void* buffer, int size) override;
    bool SetBlocking(bool blocking) override;
    plat::net::SocketHandle GetHandle() const { return handle_; }

    bool IsAtEnd() override { return false; }
    uint64_t Read(void* data, uint64_t length) override;
    bool Skip(int64_t) override { return false; }
    uint64_t WriteString(const std::string& text) override;
    uint64_t Write(const void* data, uint64_t length) override;
    void Flush() override {}
    uint64_t GetSize() override { return 0; }

    void Update() override {}

protected:
    plat::net::SocketHandle handle_;
    Address address_;
};

// One object is the stream and, for a listening socket, the listener. The address is the
// peer's (accepted streams) or the one given to Connect.
class Win32SocketStream : public Win32Socket, public SocketStream, public SocketStreamListener {
public:
    // How long Send keeps trying while the system would block, so that a peer that
    // stopped reading cannot freeze the caller.
    static constexpr int kSendBlockLimitMs = 250;
    // The piece size of Skip.
    static constexpr int kSkipPiece = 512;

    Win32SocketStream(plat::net::SocketHandle handle, const Address& peer);

    bool SetBlocking(bool blocking) override { return Win32Socket::SetBlocking(blocking); }
    bool Connect(const Address& address) override;
    uint32_t GetRemoteAddress() override;
    SafePointer<SocketStream> Accept() override;

    // Bytes sent, perhaps fewer than length; 0 on a failure before any byte went out.
    int Send(const void* data, int length) override;
    // Bytes received; 0 when nothing is waiting, at the end, or after a failure, which
    // closes the stream.
    int Receive(void* buffer, int size) override;

    bool IsAtEnd() override { return closed_ != 0; }
    uint64_t Read(void* data, uint64_t length) override;
    bool Skip(int64_t count) override;
    uint64_t WriteString(const std::string& text) override;
    uint64_t Write(const void* data, uint64_t length) override;
    void Flush() override {}
    uint64_t GetSize() override { return 0; }

private:
    uint8_t closed_ = 0;
};

class Win32SocketManager : public SocketManager {
public:
    static constexpr const char* kTypeName = "network::Win32SocketManager";
    // The backlog of listeners.
    static constexpr int kListenBacklog = 32;

    Win32SocketManager();
    ~Win32SocketManager() override;

    // It has no settings to read.
    void Read(InSerializer&) override {}

    SafePointer<Socket> CreateSocket(const Address& bindAddress) override;
    SafePointer<SocketStream> CreateStream() override;
    SafePointer<SocketStreamListener> CreateListener(const Address& bindAddress) override;
    bool Resolve(const std::string& text, Address* out) override;
    bool AddressToText(const Address& address, std::string& out) override;
    std::string GetHostName() override;

private:
    bool started_ = false;
};

// The factory registered under kTypeName; null when the allocation fails.
ResourceObject* CreateWin32SocketManager();

} // namespace tarn::network
