#pragma once
// The socket layer of the online services, the LAN discovery and the admin console:
// datagram sockets, TCP streams and listeners, and a manager that makes them and turns
// addresses to and from text. Every socket is non-blocking and polled by its user; the
// layer has no thread. Objects are handed out through SafePointer, so that an owner may
// close one while others still hold a reference.
#include <cstdint>
#include <string>
#include <vector>

#include "Framework/Buffer.h"
#include "Framework/Resource.h"
#include "Framework/Updatable.h"

namespace tarn::network {

// A socket address as bytes: the 16-byte IPv4 socket address (port and address in
// network order), or nothing.
class Address {
public:
    Address() = default;
    Address(const Address&) = default;
    Address& operator=(const Address&) = default;
    virtual ~Address() = default;

    // Null or a length of 0 empties it.
    void Set(const void* data, int length);
    void Clear() { data_.clear(); }
    bool IsSet() const { return !data_.empty(); }
    const uint8_t* GetData() const { return data_.data(); }
    int GetLength() const { return static_cast<int>(data_.size()); }

    bool operator==(const Address& other) const { return data_ == other.data_; }
    bool operator!=(const Address& other) const { return !(*this == other); }

private:
    std::vector<uint8_t> data_;
};

// A datagram socket. Read and Write are Receive and Send; it has no end and skips
// nothing.
class Socket : public virtual Buffer, public Updatable {
public:
    // A non-zero port makes 255.255.255.255 at that port the target and allows
    // broadcasting; 0 clears the target and disallows it.
    virtual void SetBroadcast(int port) = 0;
    virtual void SetTarget(const Address& address) = 0;
    // The target of sends; after a Receive, the source of the datagram.
    virtual const Address& GetAddress() const = 0;
    // Bytes sent; 0 without a target or on failure.
    virtual int Send(const void* data, int length) = 0;
    // Bytes of one datagram; 0 when none is waiting (the address is then cleared), when
    // it does not fit into size bytes (it is dropped) or on an error.
    virtual int Receive(void* buffer, int size) = 0;
    virtual bool SetBlocking(bool blocking) = 0;
};

// A TCP stream: Read and Write receive and send; the end is reached when the connection
// was closed or failed.
class SocketStream : public virtual Buffer {
public:
    virtual bool SetBlocking(bool blocking) = 0;
    // True once connected; false while the connection is under way and on failure, so
    // users call it each frame until it gives true or they give up.
    virtual bool Connect(const Address& address) = 0;
    // The peer's IPv4 address, the first octet in the highest byte.
    virtual uint32_t GetRemoteAddress() = 0;
};

class SocketStreamListener : public SharedSafePointerTarget<SocketStreamListener> {
public:
    // The next pending connection, or an empty pointer when none is waiting.
    virtual SafePointer<SocketStream> Accept() = 0;
};

class SocketManager : public Resource<SocketManager> {
public:
    // Each gives an empty pointer on failure; the new object belongs to the pointer.
    virtual SafePointer<Socket> CreateSocket(const Address& bindAddress) = 0;
    virtual SafePointer<SocketStream> CreateStream() = 0;
    virtual SafePointer<SocketStreamListener> CreateListener(const Address& bindAddress) = 0;
    // "host:port"; an empty host is the any-address. False without a colon, for a port
    // outside 0..65535 and for a host that does not resolve to an IPv4 address.
    virtual bool Resolve(const std::string& text, Address* out) = 0;
    // "a.b.c.d:port"; false for an empty address.
    virtual bool AddressToText(const Address& address, std::string& out) = 0;
    // The computer name, else the host name, else "<error>".
    virtual std::string GetHostName() = 0;
};

} // namespace tarn::network
