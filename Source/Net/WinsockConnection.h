#pragma once
// The session transport's connection over the platform's sockets: here its helpers that
// stand on their own (the ping texts, the address text of a join, the port search), the
// byte ring of a stream, and the explanatory texts of socket errors.
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Net/Socket.h"

namespace VirIvevuv {

// A fixed-size ring of bytes. A push that does not fit and a peek or pop of more than
// is held fail and change nothing.
class ByteRing {
public:
    // The in ring of a stream and its out ring.
    static constexpr int kStreamInBytes = 2048;
    static constexpr int kStreamOutBytes = 131072;

    explicit ByteRing(int size);

    bool Push(const void* data, int count);
    bool Peek(void* out, int count) const;
    bool Pop(void* out, int count);

    int GetSize() const { return static_cast<int>(bytes_.size()); }
    int GetFill() const { return fill_; }
    int GetFree() const { return GetSize() - fill_; }
    void Clear() { start_ = fill_ = 0; }

private:
    std::vector<uint8_t> bytes_;
    int start_ = 0;
    int fill_ = 0;
};

// The explanatory text of a socket error; -1 reads the calling thread's last error.
const char* WinsockErrorText(int code);

class WinsockConnection {
public:
    // The whole texts of a ping request and of its reply.
    static std::string MakePingRequestText();
    static std::string MakePingReplyText();

    // "a.b.c.d:port" as a join names its host: four numbers 0..255 and a port 1..65535,
    // each all digits. False for anything else.
    static bool ParseAddressText(const char* text, plat::net::Endpoint* address);

    // Binds the socket (any local address) to first, first + step, ... below end; the
    // port of the first success, where first 0 lets the system choose. -1 when the range
    // is used up or at once when the socket is already bound (invalid argument).
    static int BindInRange(plat::net::SocketHandle socket, int first, int end, int step);
};

} // namespace VirIvevuv
