#pragma once
// The protocol side of an online connection. Each online service speaks a small protocol
// of bit-packed messages: an 8-bit message id, then the fields that the protocol defines,
// most significant bit first. A ProtocolClient writes the requests, reads the replies and
// reports them to a callbacks interface of its own; the ClientConnection that carries it
// runs the handshake, asks it for its identity and key and feeds it every message.
//
// Replies come from servers outside the program: readers never rely on a message's
// length (the frame pads it with zeros), and every field read past the end reads as 0.
#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

class InBitBuffer;
class OutBitBuffer;
class MemoryInBitBuffer;
class MemoryOutBitBuffer;

// What a protocol client sends through; the client connection is one.
class ProtocolClientMessageTransmitter {
public:
    virtual ~ProtocolClientMessageTransmitter() = default;
    // Sends the message behind the connection-level id 16. False when it was not sent: an
    // overflowed message, a frame that cannot be made, or no stream.
    virtual bool SendMessage(MemoryOutBitBuffer& message, bool encrypted) = 0;
};

class ProtocolClient {
public:
    // The size of an ordinary message.
    static constexpr uint32_t kMessageBits = 1024;

    ProtocolClient() = default;
    virtual ~ProtocolClient() = default;
    ProtocolClient(const ProtocolClient&) = delete;
    ProtocolClient& operator=(const ProtocolClient&) = delete;

    virtual int GetProtocolId() const = 0;
    virtual int GetProtocolVersion() const = 0;
    // On entering the connection's Protocol state; typically sends the first request.
    virtual void OnConnected() {}
    virtual void OnDisconnected() {}
    virtual void Update(float /*dt*/) {}
    // One message; the reader stands after the connection-level id.
    virtual void HandleMessage(MemoryInBitBuffer& message, uint32_t accountId, bool encrypted) = 0;
    // The server approved the login of the user with this account id.
    virtual void OnAccountId(uint32_t /*accountId*/) {}
    // The key for the server's key challenge; left empty, the client has none.
    virtual void GetEncryptionKey(std::vector<uint8_t>& /*key*/) {}
    // The server could not decipher the answer to its challenge.
    virtual void OnEncryptionFailed() {}

    // Both return false when the message was not sent.
    bool Send(MemoryOutBitBuffer& message);
    bool SendEncrypted(MemoryOutBitBuffer& message);
    // The connection closes on its next check.
    void RequestFinish() { finishRequested_ = true; }
    bool IsFinishRequested() const { return finishRequested_; }

    void SetTransmitter(ProtocolClientMessageTransmitter* transmitter) { transmitter_ = transmitter; }

private:
    ProtocolClientMessageTransmitter* transmitter_ = nullptr;
    bool finishRequested_ = false;
};

// --- Field encodings -------------------------------------------------------------------

// The longest text of the text field (its long form has a 15-bit length).
constexpr uint32_t kMaxTextBytes = 32767;
// The bits a text takes on the wire.
uint32_t TextBits(const std::string& text);

// One flag bit (set for texts longer than 127 bytes), the length in 7 or 15 bits, then
// each byte. A text longer than kMaxTextBytes is refused as an overflow of the writer.
void WriteText(OutBitBuffer& out, const std::string& text);
// Reads a text. When the length runs past the message, keeps the bytes the message
// holds and leaves the reader's overflow flag set.
void ReadText(InBitBuffer& in, std::string& text);

struct TimeStamp {
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    int32_t dayOfWeek = 0;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    int32_t millisecond = 0;
};

// 43 bits: year - 2000 (7), month (4), day (5), hour (5), minute (6), second (6),
// millisecond (10). Each keeps its low bits; the day of week is not carried, and the
// reader leaves it as it was.
void WriteTimeStamp(OutBitBuffer& out, const TimeStamp& stamp);
void ReadTimeStamp(InBitBuffer& in, TimeStamp& stamp);
// The current time in UTC.
TimeStamp CurrentTimeStamp();

} // namespace tarn
