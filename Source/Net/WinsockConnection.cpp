/*
 * Implements the transport helpers that need no connection object: a wrapping byte queue, a lookup
 * from socket error codes to sentences, the ping texts, a strict parser for a host's address and a
 * search for a port to bind. Pop goes through Peek when it copies, so both follow one bounds check
 * and one wrap rule. The ring takes no lock, so threads that share one must take turns. The port
 * search, and the error lookup when given -1, read the last socket error and so depend on no other
 * socket call coming in between.
 */
#include "Net/WinsockConnection.h"

#include <algorithm>
#include <cstring>

#include "Net/WireProtocol.h"

namespace VirIvevuv {

namespace net = plat::net;

namespace {

// Together with the colon these limits allow at most 31 + 1 + 7 = 39 characters. Leading zeros may
// use the spare room, since ReadDigits takes 007 as 7.
constexpr int kMaxHostChars = 31;
constexpr int kMaxPortChars = 7;

struct ErrorText {
    int code;
    const char* text;
};
// Searched from the top, so the first entry for a code wins. The texts are literals: callers get
// pointers that stay valid and must not be freed.
constexpr ErrorText kErrorTexts[] = {
    {net::kErrInterrupted, "A blocking operation was interrupted by a call to cancel it."},
    {net::kErrBadHandle, "The file handle supplied is not valid."},
    {net::kErrAccess, "An attempt was made to access a socket in a way forbidden by its access permissions."},
    {net::kErrFault, "The system detected an invalid pointer address in attempting to use a pointer argument in a call."},
    {net::kErrInvalid, "error code = WSAEINVAL"},
    {net::kErrTooManySockets, "No more socket descriptors are available."},
    {net::kErrWouldBlock, "A non-blocking socket operation could not be completed immediately."},
    {net::kErrInProgress, "A blocking operation is currently executing."},
    {net::kErrAlready, "An operation was attempted on a non-blocking socket that already had an operation in progress."},
    {net::kErrNotSocket, "An operation was attempted on something that is not a socket."},
    {net::kErrDestinationRequired, "A required address was omitted from an operation on a socket."},
    {net::kErrMessageSize, "A message sent on a datagram socket was larger than the internal message buffer or some other network limit, or the buffer used to receive a datagram was smaller than the datagram itself."},
    {net::kErrProtocolType, "A protocol was specified in the socket function call that does not support the semantics of the socket type requested."},
    {net::kErrProtocolNotSupported, "The requested protocol has not been configured into the system, or no implementation for it exists."},
    {net::kErrSocketTypeNotSupported, "The support for the specified socket type does not exist in this address family."},
    {net::kErrOperationNotSupported, "The attempted operation is not supported for the type of object referenced."},
    {net::kErrFamilyNotSupported, "An address incompatible with the requested protocol was used."},
    {net::kErrAddressInUse, "Only one usage of each socket address (protocol/network address/port) is normally permitted."},
    {net::kErrAddressNotAvailable, "The requested address is not valid in its context."},
    {net::kErrNetworkDown, "A socket operation encountered a dead network."},
    {net::kErrNetworkUnreachable, "A socket operation was attempted to an unreachable network."},
    {net::kErrNetworkReset, "The connection has been broken due to keep-alive activity detecting a failure while the operation was in progress."},
    {net::kErrConnectionAborted, "An established connection was aborted by the software in your host machine."},
    {net::kErrConnectionReset, "An existing connection was forcibly closed by the remote host."},
    {net::kErrNoBufferSpace, "An operation on a socket could not be performed because the system lacked sufficient buffer space or because a queue was full."},
    {net::kErrNotConnected, "A request to send or receive data was disallowed because the socket is not connected and no address was supplied."},
    {net::kErrShutDown, "A request to send or receive data was disallowed because the socket had already been shut down in that direction."},
    {net::kErrTimedOut, "A connection attempt failed because the connected party did not properly respond after a period of time."},
    {net::kErrConnectionRefused, "No connection could be made because the target machine actively refused it."},
    {net::kErrHostUnreachable, "A socket operation was attempted to an unreachable host."},
    {net::kErrNotInitialised, "Either the application has not started the socket library, or the start-up failed."},
};

// A number of at most maxValue written in digits only; false for anything else.
bool ReadDigits(const std::string& text, long maxValue, long* value)
{
    // Without this test an empty piece, as in "1..2.3:80", would count as 0.
    if (text.empty())
        return false;
    long number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        number = number * 10 + (c - '0');
        // Testing after every digit also keeps the sum from overflowing on long input: with a
        // limit of 65535 it never exceeds 655359. On failure the caller's value stays untouched.
        if (number > maxValue)
            return false;
    }
    *value = number;
    return true;
}

} // namespace

// --- ByteRing ---

ByteRing::ByteRing(int size) : bytes_(static_cast<size_t>(std::max(size, 1)), 0) {}

bool ByteRing::Push(const void* data, int count)
{
    // The test against the free space is what keeps the wrapped part from running into unread
    // bytes at start_.
    if (count < 0 || count > GetFree() || (!data && count > 0))
        return false;
    const auto* from = static_cast<const uint8_t*>(data);
    // At least 1, because the constructor raises smaller sizes, so the modulo below never divides
    // by zero.
    const int size = GetSize();
    int end = (start_ + fill_) % size;
    // The copy splits where the storage ends. With size 8, start_ 6 and fill_ 1, end is 7: a push
    // of 3 puts one byte at 7 and two at 0 and 1.
    const int first = std::min(count, size - end);
    std::memcpy(bytes_.data() + end, from, static_cast<size_t>(first));
    std::memcpy(bytes_.data(), from + first, static_cast<size_t>(count - first));
    fill_ += count;
    return true;
}

bool ByteRing::Peek(void* out, int count) const
{
    if (count < 0 || count > fill_ || (!out && count > 0))
        return false;
    auto* to = static_cast<uint8_t*>(out);
    const int size = GetSize();
    // The same split as in Push, measured from the oldest byte. start_ and fill_ stay as they are,
    // so a repeated peek gives the same bytes.
    const int first = std::min(count, size - start_);
    std::memcpy(to, bytes_.data() + start_, static_cast<size_t>(first));
    std::memcpy(to + first, bytes_.data(), static_cast<size_t>(count - first));
    return true;
}

bool ByteRing::Pop(void* out, int count)
{
    // A null out discards count bytes without copying; the bounds are then tested here because
    // Peek, which otherwise does it, is not called.
    if (out ? !Peek(out, count) : (count < 0 || count > fill_))
        return false;
    start_ = (start_ + count) % GetSize();
    fill_ -= count;
    return true;
}

// --- Error texts ---

const char* WinsockErrorText(int code)
{
    if (code == -1)
        code = net::GetLastError();
    for (const ErrorText& entry : kErrorTexts) {
        if (entry.code == code)
            return entry.text;
    }
    // Codes missing from the table end here, so the result is never null.
    return "WSAGetLastError() returned an unknown value.";
}

// --- WinsockConnection ---

std::string WinsockConnection::MakePingRequestText() { return std::string(kControlPrefix) + "PingReq"; }

std::string WinsockConnection::MakePingReplyText() { return std::string(kControlPrefix) + "PingReply"; }

bool WinsockConnection::ParseAddressText(const char* text, net::Endpoint* address)
{
    if (!text || !address)
        return false;
    // Reads at most 40 characters, one more than the longest valid text. If all 40 are filled, a
    // colon at index 31 or lower leaves at least 8 for the port, which the limit of 7 refuses.
    const std::string whole(text, strnlen(text, kMaxHostChars + kMaxPortChars + 2));
    const size_t colon = whole.find(':');
    if (colon == std::string::npos || colon > static_cast<size_t>(kMaxHostChars))
        return false;
    // Only the first colon splits the text; a second one lands in the port and fails the digit
    // test.
    const std::string portText = whole.substr(colon + 1);
    if (portText.size() > static_cast<size_t>(kMaxPortChars) || std::strlen(text) != whole.size())
        return false;
    long port = 0;
    if (!ReadDigits(portText, 65535, &port) || port < 1)
        return false;

    uint32_t ip = 0;
    size_t from = 0;
    // The first three numbers end at a dot, the fourth at the colon. "1.2.3:80" fails for want of
    // a third dot, and "1.2.3.4.5:80" because its fourth piece is "4.5".
    for (int piece = 0; piece < 4; ++piece) {
        const size_t dot = whole.find('.', from);
        const size_t end = piece < 3 ? dot : colon;
        if (end == std::string::npos || end > colon)
            return false;
        long octet = 0;
        if (!ReadDigits(whole.substr(from, end - from), 255, &octet))
            return false;
        ip = (ip << 8) | static_cast<uint32_t>(octet);
        from = end + 1;
    }
    *address = net::Endpoint{ip, static_cast<uint16_t>(port)};
    return true;
}

int WinsockConnection::BindInRange(net::SocketHandle socket, int first, int end, int step)
{
    // First 0 is one try at the port the system chooses; a step below 1 would never
    // leave the first port.
    const int last = first == 0 ? 1 : std::min(end, 65536);
    const int stride = step < 1 ? last : step;
    // The end is exclusive: first 100, end 109 and step 4 try 100, 104 and 108. A negative first,
    // or a nonzero one not below end, tries nothing and gives -1.
    for (int port = first; port < last && port >= 0; port += stride) {
        if (net::Bind(socket, net::Endpoint{0, static_cast<uint16_t>(port)})) {
            if (port != 0)
                return port;
            // Port 0 was only a request, so the real number has to be read back from the socket.
            // If that fails the result is -1 although the socket is bound.
            net::Endpoint bound;
            return net::GetBoundAddress(socket, &bound) ? bound.port : -1;
        }
        // Any other error, such as a port in use, moves on to the next port.
        if (net::GetLastError() == net::kErrInvalid)
            return -1;
    }
    return -1;
}

} // namespace VirIvevuv
