#pragma once
// The bytes of the session transport: the packet header as bit fields, the frame that
// carries every packet over UDP and TCP, the node record, the socket-address record, the
// bundle of small packets and the text datagrams of the join handshake. All of it comes
// from other machines, so every reader takes the number of bytes it may read and
// refuses what does not fit.
#include <cstdint>
#include <string>
#include <vector>

#include "Net/VirIvevuv.h"
#include "Platform/Net/Socket.h"

namespace VirIvevuv {

// A set of bit fields packed into bytes. Bit position p is the bit of value
// 1 << (p mod 8) in byte p / 8; a field stores its value most significant bit first.
class BitFieldSet {
public:
    static constexpr int kMaxWidth = 32;
    static constexpr int kMaxBytes = 128000;

    BitFieldSet();

    // Appends a field of width bits (1..32) at the end, cleared; its index, or -1 when
    // the width is out of range or the set is full.
    int AddField(int width);
    // Writes the low width bits of value; an unknown index does nothing.
    void SetField(int index, uint32_t value);
    // 0 for an unknown index.
    uint32_t GetField(int index) const;

    int GetBitCount() const { return bits_; }
    // The bytes in use: ((bits - 1) / 8) + 1, or 0 without fields.
    int GetByteCount() const { return bits_ == 0 ? 0 : ((bits_ - 1) / 8) + 1; }
    const uint8_t* GetBytes() const { return Bytes(); }
    // Takes over the field bytes; false (nothing changed) when fewer than the bytes in
    // use are given.
    bool SetBytes(const uint8_t* data, int length);

private:
    struct Field {
        uint16_t start;
        uint16_t width;
    };
    static constexpr int kInlineBytes = 8;
    static constexpr int kInlineFields = 16;

    bool GetBit(int position) const;
    void SetBit(int position, bool on);
    uint8_t* Bytes() { return moreBytes_.empty() ? inlineBytes_ : moreBytes_.data(); }
    const uint8_t* Bytes() const { return moreBytes_.empty() ? inlineBytes_ : moreBytes_.data(); }
    const Field& FieldAt(int index) const
    {
        return index < kInlineFields ? inlineFields_[index] : moreFields_[static_cast<size_t>(index - kInlineFields)];
    }

    // A packet header fits the inline room, so that making and reading one allocates
    // nothing; larger sets move their bytes to the heap and add fields there.
    uint8_t inlineBytes_[kInlineBytes] = {};
    std::vector<uint8_t> moreBytes_;
    Field inlineFields_[kInlineFields] = {};
    std::vector<Field> moreFields_;
    int fieldCount_ = 0;
    int bits_ = 0;
};

// The 28-bit packet header in 4 bytes: application flag (1 bit), system type (8),
// guaranteed flag (1), channel (2), tag (16).
class PacketHeader {
public:
    static constexpr int kBytes = 4;

    // A blank header: an application packet with every other field 0.
    PacketHeader();

    bool IsApplication() const { return fields_.GetField(application_) != 0; }
    int GetType() const { return static_cast<int>(fields_.GetField(type_)); }
    bool IsGuaranteed() const { return fields_.GetField(guaranteed_) != 0; }
    int GetChannel() const { return static_cast<int>(fields_.GetField(channel_)); }
    // 0..65535; a tag given as -1 reads 65535.
    int GetTag() const { return static_cast<int>(fields_.GetField(tag_)); }

    void SetApplication(bool on) { fields_.SetField(application_, on ? 1 : 0); }
    void SetType(int type) { fields_.SetField(type_, static_cast<uint32_t>(type)); }
    void SetGuaranteed(bool on) { fields_.SetField(guaranteed_, on ? 1 : 0); }
    void SetChannel(int channel) { fields_.SetField(channel_, static_cast<uint32_t>(channel)); }
    void SetTag(int tag) { fields_.SetField(tag_, static_cast<uint32_t>(tag)); }

    // A system packet of the type, or an application packet (type 0).
    static PacketHeader System(int type, bool guaranteed, int channel, int tag);
    static PacketHeader Application(bool guaranteed, int channel, int tag);

    void Write(uint8_t* out4) const;
    // False (header unchanged) when fewer than 4 bytes are given.
    bool Read(const uint8_t* data, int length);

private:
    BitFieldSet fields_;
    int application_, type_, guaranteed_, channel_, tag_;
};

// System packet types.
enum : int {
    kSysSessionQuery = 1,
    kSysSessionQueryReply = 2,
    kSysJoinRequest = 3,
    kSysJoinAccepted = 4,
    kSysJoinRefused = 5,
    kSysAddressUpdate = 6,
    kSysLeave = 7,
    kSysNodeRecord = 8,
    kSysNodeRemoved = 9,
    kSysSessionDescription = 10,
    kSysPingRequest = 11,
    kSysPingReply = 12,
    kSysBundle = 13,
    kSysClockSyncRequest = 14,
    kSysClockSyncReply = 15,
};

// --- Frames ---

// Header length (uint16, 4), payload length (uint16), header, payload.
constexpr int kFrameHeadBytes = 4;
constexpr int kMaxDatagramBytes = 1540;
constexpr int kMaxStreamFrameBytes = 2048;
constexpr int kMaxFramePayload = 0xFFFF;

// Writes a frame; its length, or -1 when it does not fit into size bytes or the payload
// is longer than a frame can say.
int WriteFrame(const PacketHeader& header, const uint8_t* payload, int payloadLength, uint8_t* out, int size);

struct Frame {
    int headerLength = 0;
    PacketHeader header;          // blank unless the frame carried a 4-byte header
    const uint8_t* payload = nullptr;
    int payloadLength = 0;
    int length = 0;               // the whole frame
};

// The length of the frame whose head starts data (4 bytes at least), or -1.
int FrameLength(const uint8_t* data, int available);
// The frame at the start of data when it is there whole; false otherwise.
bool ReadFrame(const uint8_t* data, int available, Frame* frame);
// A datagram carries exactly one frame of at most 1540 bytes; anything else is refused.
bool ReadDatagramFrame(const uint8_t* data, int length, Frame* frame);

// --- Node records ---

constexpr int kNodeRecordFixedBytes = 8;
constexpr int kMaxNodeRecordBytes = 768;

// The flags of node as node destinationId is to see them: is local and is remote are
// exchanged unless the node is another machine's (is remote) and not the destination's.
void TurnFlagsFor(int32_t destinationId, int32_t nodeId, int32_t* isLocal, int32_t* isRemote);
// The record length of the node; its data length + 8.
int NodeRecordLength(const Node& node);
// Writes the record of node for the destination; its length, or -1 when it does not
// fit into size bytes or is longer than a record may be.
int WriteNodeRecord(const Node& node, int32_t destinationId, uint8_t* out, int size);
// Reads one record into node (data, kind, flags, id and index); false, node unchanged,
// when the bytes do not hold one.
bool ReadNodeRecord(const uint8_t* data, int available, Node* node, int* consumed);

// --- The socket-address record (address updates) ---

// Family 2, the port little-endian, the address in network order, 8 zero bytes.
void WriteAddressRecord(const plat::net::Endpoint& endpoint, uint8_t* out16);
// Only a payload of exactly 16 bytes counts.
bool ReadAddressRecord(const uint8_t* data, int length, plat::net::Endpoint* endpoint);

// --- Bundles ---

constexpr int kMaxBundleBytes = 1024;
constexpr int kMaxBundleEntryPayload = 255;
// Header length (uint8, 4), header, payload length (uint8), payload.
constexpr int kBundleEntryOverhead = 6;

// Appends an entry; its size, or -1 when the payload is too long for an entry or the
// entry does not fit between used and capacity.
int AppendBundleEntry(uint8_t* bundle, int used, int capacity, const PacketHeader& header, const uint8_t* payload,
                      int payloadLength);

struct BundleEntry {
    PacketHeader header;          // blank unless the entry carried a 4-byte header
    const uint8_t* payload = nullptr;
    int payloadLength = 0;
};

// Walks the entries of a bundle. An entry that runs past the end ends the walk; the
// entries before it stand.
class BundleReader {
public:
    BundleReader(const uint8_t* data, int length) : data_(data), length_(data && length > 0 ? length : 0) {}
    bool Next(BundleEntry* entry);

private:
    const uint8_t* data_;
    int length_;
    int position_ = 0;
};

// --- Control datagrams ---

// Every control datagram begins with it, trailing blank included.
constexpr const char* kControlPrefix = "<<ZIZadaz>> ";
constexpr int kControlPrefixLength = 12;
// How much text after the prefix is looked at.
constexpr int kMaxControlText = 1023;

enum class ControlKind { Unknown, JoinRequest, JoinInfo, JoinDeny, PingRequest, PingReply };

struct ControlMessage {
    ControlKind kind = ControlKind::Unknown;
    // JoinRequest: the text after the keyword (application id, "_", join text).
    std::string request;
    // JoinInfo: the host's TCP port, the joiner's address as the host saw it, and the
    // host's one-time nonce that the join request answers (hasNonce false without it).
    int tcpPort = 0;
    plat::net::Endpoint seenAddress;
    bool hasNonce = false;
    uint8_t nonce[16] = {};
    // JoinDeny: the reason and, after blanks, the message (at most 79 characters).
    int reason = 0;
    std::string message;
};

// True for a datagram longer than the prefix that begins with it.
bool IsControlDatagram(const uint8_t* data, int length);
// Reads a control datagram. False when it is not one or its text is malformed; a
// keyword that nobody answers gives true with kind Unknown.
bool ParseControlText(const uint8_t* data, int length, ControlMessage* message);
// The join text of a join request: what follows its first "_", or "" when none.
std::string JoinTextOf(const std::string& request);

std::string MakeJoinRequestText(const char* applicationId, const char* joinText);
// The join nonce travels as 32 hexadecimal digits after the joiner's address.
constexpr int kJoinNonceBytes = 16;
std::string MakeJoinInfoText(int tcpPort, const plat::net::Endpoint& joiner, const uint8_t* nonce16);
// The message travels with kJoinRefusedWithMessage, and with kJoinRefusedPassword when
// it is not empty (the wait of an address locked out).
std::string MakeJoinDenyText(int reason, const char* message);

} // namespace VirIvevuv
