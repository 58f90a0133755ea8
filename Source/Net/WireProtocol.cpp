/*
 * Builds and parses the byte layouts and control texts a network session exchanges. At the base,
 * BitFieldSet packs numbers into bits, and PacketHeader lays its fields over one; frames and
 * bundle entries carry that header with a payload behind explicit lengths. Node records and
 * control datagrams have layouts of their own, the latter being text behind a fixed prefix.
 * Writers return the length written or -1, and readers check stated lengths against the bytes at
 * hand before using them. Frame and bundle payloads are handed out as pointers, not copies, so the
 * received buffer must outlive them.
 */
#include "Net/WireProtocol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Framework/ByteCursor.h"
#include "Net/WinsockConnection.h"

namespace VirIvevuv {

using tarn::ByteReader;
using tarn::ByteWriter;

namespace {

// The byte buffer and the field table grow by these steps.
constexpr int kByteStep = 8;
constexpr int kFieldStep = 8;

constexpr int kJoinMessageChars = kJoinMessageBytes - 1;

// Case-sensitive prefix test; rest is written only on a match, so a chain of failed tests leaves
// it alone.
bool StartsWith(const std::string& text, const char* keyword, std::string* rest)
{
    const size_t length = std::strlen(keyword);
    if (text.compare(0, length, keyword) != 0)
        return false;
    *rest = text.substr(length);
    return true;
}

// A decimal number at the start of text after blanks; false without one. Saturates
// rather than overflowing.
// Exactly 32 hexadecimal digits, nothing after them.
bool ReadNonce(const std::string& text, uint8_t* out16)
{
    // With the length settled first, a successful run fills all of out16. A bad digit further on
    // fails after some bytes were already written, so the output counts only when the result is
    // true.
    if (text.size() != static_cast<size_t>(kJoinNonceBytes * 2))
        return false;
    for (int i = 0; i < kJoinNonceBytes * 2; ++i) {
        const char c = text[static_cast<size_t>(i)];
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        // The first digit of a pair assigns the whole byte and the second is merged in, so out16
        // needs no clearing: "a7" gives 0xA0, then 0xA7.
        if (i % 2 == 0)
            out16[i / 2] = static_cast<uint8_t>(digit << 4);
        else
            out16[i / 2] = static_cast<uint8_t>(out16[i / 2] | digit);
    }
    return true;
}

// Starts at *at and moves it just past the last digit, but only on success: in " 42 x" from 0 it
// yields 42 and leaves *at at 3. A sign of either kind may precede the digits; a sign alone fails
// and leaves both outputs untouched.
bool ReadNumber(const std::string& text, size_t* at, long* value)
{
    size_t i = *at;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    const size_t digitsFrom = i;
    long number = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        number = std::min<long>(number * 10 + (text[i] - '0'), 1000000000L);
        ++i;
    }
    if (i == digitsFrom)
        return false;
    *value = negative ? -number : number;
    *at = i;
    return true;
}

} // namespace

// --- BitFieldSet ---

BitFieldSet::BitFieldSet() = default;

// Appends a field right behind the last one and returns its index, or -1 when the width is out of
// range or the set would pass kMaxBytes. Bytes and field entries start in inline arrays and move
// on to vectors once those are full.
int BitFieldSet::AddField(int width)
{
    if (width < 1 || width > kMaxWidth || bits_ + width > kMaxBytes * 8)
        return -1;
    // Index of the byte holding the new field's last bit, plus one: 10 bits used and a width of 2
    // end at bit 11, so 2 bytes are needed.
    const int needed = ((bits_ + width - 1) / 8) + 1;
    const int held = moreBytes_.empty() ? kInlineBytes : static_cast<int>(moreBytes_.size());
    if (needed > held) {
        // Rounds up to whole steps, so 9 needed bytes become 16, unless kMaxBytes is lower.
        const int grown = std::min(kMaxBytes, ((needed + kByteStep - 1) / kByteStep) * kByteStep);
        // The first move off the inline array must carry its bytes along, or the fields set so far
        // would lose their values.
        if (moreBytes_.empty())
            moreBytes_.assign(inlineBytes_, inlineBytes_ + kInlineBytes);
        moreBytes_.resize(static_cast<size_t>(grown), 0);
    }
    const Field field{static_cast<uint16_t>(bits_), static_cast<uint16_t>(width)};
    if (fieldCount_ < kInlineFields) {
        inlineFields_[fieldCount_] = field;
    } else {
        // Reserving by hand makes the table grow by a fixed step instead of the vector's own
        // growth rate.
        if (moreFields_.size() == moreFields_.capacity())
            moreFields_.reserve(moreFields_.capacity() + kFieldStep);
        moreFields_.push_back(field);
    }
    bits_ += width;
    const int index = fieldCount_++;
    // Has to follow the increment of fieldCount_, since SetField ignores an index that is not yet
    // counted.
    SetField(index, 0);
    return index;
}

// Position 0 is the lowest bit of byte 0. There is no range check here or in SetBit; callers
// derive positions from a registered field.
bool BitFieldSet::GetBit(int position) const { return (Bytes()[position / 8] >> (position % 8)) & 1; }

void BitFieldSet::SetBit(int position, bool on)
{
    uint8_t& byte = Bytes()[position / 8];
    const uint8_t mask = static_cast<uint8_t>(1u << (position % 8));
    byte = on ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
}

// Stores the value with its highest bit first: a 2-bit field starting at bit 10 that is given 2
// sets bit 10 and clears bit 11. Value bits beyond the width are dropped, and an unknown index is
// ignored.
void BitFieldSet::SetField(int index, uint32_t value)
{
    if (index < 0 || index >= fieldCount_)
        return;
    const Field field = FieldAt(index);
    for (int i = 0; i < field.width; ++i)
        SetBit(field.start + field.width - 1 - i, (value >> i) & 1u);
}

// Mirrors the bit order of SetField. An unknown index gives 0, which cannot be told from a stored
// 0.
uint32_t BitFieldSet::GetField(int index) const
{
    if (index < 0 || index >= fieldCount_)
        return 0;
    const Field field = FieldAt(index);
    uint32_t value = 0;
    for (int i = 0; i < field.width; ++i) {
        if (GetBit(field.start + field.width - 1 - i))
            value |= 1u << i;
    }
    return value;
}

// Replaces all field values at once while the layout stays. Bytes beyond the set's own count are
// ignored; too few change nothing.
bool BitFieldSet::SetBytes(const uint8_t* data, int length)
{
    const int count = GetByteCount();
    if (!data || length < count)
        return false;
    std::memcpy(Bytes(), data, static_cast<size_t>(count));
    return true;
}

// --- PacketHeader ---

PacketHeader::PacketHeader()
    : application_(fields_.AddField(1)), type_(fields_.AddField(8)), guaranteed_(fields_.AddField(1)),
      channel_(fields_.AddField(2)), tag_(fields_.AddField(16))
{
    // New fields start at zero, so this makes a blank header an application one; Application()
    // relies on it, and System() has to clear the flag.
    SetApplication(true);
}

PacketHeader PacketHeader::System(int type, bool guaranteed, int channel, int tag)
{
    PacketHeader header;
    header.SetApplication(false);
    header.SetType(type);
    header.SetGuaranteed(guaranteed);
    header.SetChannel(channel);
    header.SetTag(tag);
    return header;
}

// Leaves the type at 0, as only System() takes one.
PacketHeader PacketHeader::Application(bool guaranteed, int channel, int tag)
{
    PacketHeader header;
    header.SetGuaranteed(guaranteed);
    header.SetChannel(channel);
    header.SetTag(tag);
    return header;
}

// Copies kBytes without a size check, so out4 must have that much room.
void PacketHeader::Write(uint8_t* out4) const { std::memcpy(out4, fields_.GetBytes(), kBytes); }

bool PacketHeader::Read(const uint8_t* data, int length)
{
    if (!data || length < kBytes)
        return false;
    // Bits 28 to 31 belong to no field: they are cleared rather than carried.
    uint8_t bytes[kBytes];
    // Masking a copy leaves the caller's buffer as received. The fields take 1 + 8 + 1 + 2 + 16 =
    // 28 bits, so the low half of byte 3 is the last part in use.
    std::memcpy(bytes, data, kBytes);
    bytes[3] &= 0x0F;
    return fields_.SetBytes(bytes, kBytes);
}

// --- Frames ---

int WriteFrame(const PacketHeader& header, const uint8_t* payload, int payloadLength, uint8_t* out, int size)
{
    // A null payload is accepted only together with a length of 0.
    if (payloadLength < 0 || payloadLength > kMaxFramePayload || (!payload && payloadLength > 0))
        return -1;
    const int length = kFrameHeadBytes + PacketHeader::kBytes + payloadLength;
    if (!out || size < length)
        return -1;
    ByteWriter writer(out, size);
    writer.U16(PacketHeader::kBytes);
    writer.U16(static_cast<uint16_t>(payloadLength));
    uint8_t headerBytes[PacketHeader::kBytes];
    header.Write(headerBytes);
    writer.Bytes(headerBytes, PacketHeader::kBytes);
    writer.Bytes(payload, payloadLength);
    return writer.IsGood() ? length : -1;
}

// Needs just the two leading lengths, so the result may exceed available; the caller must compare
// before touching the rest. -1 means that even those lengths are not there yet.
int FrameLength(const uint8_t* data, int available)
{
    if (!data || available < kFrameHeadBytes)
        return -1;
    ByteReader reader(data, available);
    const int headerLength = reader.U16();
    const int payloadLength = reader.U16();
    return kFrameHeadBytes + headerLength + payloadLength;
}

// Bytes after the frame are allowed, and frame->length tells how far to advance to the next one.
// On failure *frame keeps its old content.
bool ReadFrame(const uint8_t* data, int available, Frame* frame)
{
    const int length = FrameLength(data, available);
    if (length < 0 || length > available)
        return false;
    ByteReader reader(data, available);
    Frame read;
    read.headerLength = reader.U16();
    read.payloadLength = reader.U16();
    // Only a 4-byte header is taken over; any other keeps the blank one.
    if (read.headerLength == PacketHeader::kBytes)
        read.header.Read(reader.GetCurrent(), read.headerLength);
    // Skips by the stated length, so the payload is found even behind a header of another size.
    reader.Skip(read.headerLength);
    read.payload = reader.GetCurrent();
    read.length = length;
    *frame = read;
    return true;
}

bool ReadDatagramFrame(const uint8_t* data, int length, Frame* frame)
{
    if (length <= 0 || length > kMaxDatagramBytes)
        return false;
    // A datagram must be exactly one frame: both a cut-off frame and trailing bytes are refused,
    // unlike in ReadFrame.
    if (FrameLength(data, length) != length)
        return false;
    return ReadFrame(data, length, frame);
}

// --- Node records ---

void TurnFlagsFor(int32_t destinationId, int32_t nodeId, int32_t* isLocal, int32_t* isRemote)
{
    // Flags are turned to the recipient's view. A node local here becomes remote there; a remote
    // node stays remote unless it is the destination itself, which then sees it as local.
    if (*isRemote != 0 && nodeId != destinationId)
        return;
    std::swap(*isLocal, *isRemote);
}

int NodeRecordLength(const Node& node) { return static_cast<int>(node.data.size()) + kNodeRecordFixedBytes; }

// Record order is total length, variable data, flags, node id, index. The length counts itself and
// the fixed fields, and the flags are written as destinationId should see them.
int WriteNodeRecord(const Node& node, int32_t destinationId, uint8_t* out, int size)
{
    const int length = NodeRecordLength(node);
    if (length > kMaxNodeRecordBytes || !out || size < length)
        return -1;
    int32_t isLocal = node.isLocal ? 1 : 0;
    int32_t isRemote = node.isRemote ? 1 : 0;
    TurnFlagsFor(destinationId, node.nodeId, &isLocal, &isRemote);
    ByteWriter writer(out, size);
    writer.U16(static_cast<uint16_t>(length));
    writer.Bytes(node.data.data(), static_cast<int>(node.data.size()));
    // Kind sits above the two flag bits: kind 3, local, not remote gives 12 + 2 + 0 = 14. Only the
    // low six bits of kind survive the cast to a byte.
    writer.U8(static_cast<uint8_t>((static_cast<uint32_t>(node.kind) << 2) | (isLocal << 1) | isRemote));
    writer.I32(node.nodeId);
    writer.U8(node.index);
    return writer.IsGood() ? length : -1;
}

// Reads one record and reports its full length in consumed, which may be null, so a caller can
// step to the next. The node is changed only once the length has passed its checks.
bool ReadNodeRecord(const uint8_t* data, int available, Node* node, int* consumed)
{
    if (!data || available < kNodeRecordFixedBytes)
        return false;
    ByteReader reader(data, available);
    const int length = reader.U16();
    // The lower bound keeps dataLength from going negative, and the upper ones keep the record
    // within both the limit and the buffer.
    if (length < kNodeRecordFixedBytes || length > kMaxNodeRecordBytes || length > available)
        return false;
    const int dataLength = length - kNodeRecordFixedBytes;
    node->data.assign(reader.GetCurrent(), reader.GetCurrent() + dataLength);
    reader.Skip(dataLength);
    const uint8_t flags = reader.U8();
    node->kind = flags >> 2;
    node->isLocal = (flags >> 1) & 1;
    node->isRemote = flags & 1;
    node->nodeId = reader.I32();
    node->index = reader.U8();
    if (consumed)
        *consumed = length;
    return true;
}

// --- The socket-address record ---

void WriteAddressRecord(const plat::net::Endpoint& endpoint, uint8_t* out16)
{
    plat::net::WriteSocketAddress(endpoint, false, out16);
}

bool ReadAddressRecord(const uint8_t* data, int length, plat::net::Endpoint* endpoint)
{
    if (length != plat::net::kSocketAddressBytes)
        return false;
    return plat::net::ReadSocketAddress(data, length, false, endpoint);
}

// --- Bundles ---

int AppendBundleEntry(uint8_t* bundle, int used, int capacity, const PacketHeader& header, const uint8_t* payload,
                      int payloadLength)
{
    // The payload length travels in a single byte, hence a limit separate from that of frames.
    if (payloadLength < 0 || payloadLength > kMaxBundleEntryPayload || (!payload && payloadLength > 0))
        return -1;
    const int size = payloadLength + kBundleEntryOverhead;
    // Comparing with the room left avoids adding to used, which could overflow. The return value
    // is what the caller adds to used for the next entry.
    if (!bundle || used < 0 || size > capacity - used)
        return -1;
    uint8_t* at = bundle + used;
    at[0] = PacketHeader::kBytes;
    header.Write(at + 1);
    at[1 + PacketHeader::kBytes] = static_cast<uint8_t>(payloadLength);
    // memcpy must not be given a null pointer even for 0 bytes, and a null payload is legal here.
    if (payloadLength > 0)
        std::memcpy(at + 2 + PacketHeader::kBytes, payload, static_cast<size_t>(payloadLength));
    return size;
}

// Returns entries in order until the data ends. A damaged entry moves the position to the end, so
// later calls also return false instead of reading from a wrong offset; *entry is left alone in
// both cases.
bool BundleReader::Next(BundleEntry* entry)
{
    if (position_ >= length_)
        return false;
    const uint8_t* at = data_ + position_;
    const int left = length_ - position_;
    const int headerLength = at[0];
    // Both length bytes must lie inside the data before the second one, whose place depends on the
    // first, is read.
    if (1 + headerLength + 1 > left) {
        position_ = length_;
        return false;
    }
    const int payloadLength = at[1 + headerLength];
    // The 2 stands for the two length bytes: a 4-byte header and 10 payload bytes make 16.
    const int size = 2 + headerLength + payloadLength;
    if (size > left) {
        position_ = length_;
        return false;
    }
    BundleEntry read;
    if (headerLength == PacketHeader::kBytes)
        read.header.Read(at + 1, headerLength);
    read.payload = at + 2 + headerLength;
    read.payloadLength = payloadLength;
    *entry = read;
    position_ += size;
    return true;
}

// --- Control datagrams ---

bool IsControlDatagram(const uint8_t* data, int length)
{
    // Strictly longer than the prefix, so at least one byte of text follows.
    return data && length > kControlPrefixLength && std::memcmp(data, kControlPrefix, kControlPrefixLength) == 0;
}

// Picks the kind by keyword and parses what follows it. A malformed TCPInfo or TCPDeny fails
// without touching *message, while an unknown keyword still succeeds and leaves the kind at its
// default.
bool ParseControlText(const uint8_t* data, int length, ControlMessage* message)
{
    if (!IsControlDatagram(data, length))
        return false;
    const char* text = reinterpret_cast<const char*>(data) + kControlPrefixLength;
    const size_t limit = static_cast<size_t>(std::min(length - kControlPrefixLength, kMaxControlText));
    // Text ends at the first zero byte or at the limit, so the datagram needs no terminator.
    const std::string body(text, strnlen(text, limit));

    ControlMessage read;
    std::string rest;
    if (StartsWith(body, "TCPReq", &rest)) {
        read.kind = ControlKind::JoinRequest;
        read.request = rest;
    } else if (StartsWith(body, "TCPInfo", &rest)) {
        size_t at = 0;
        long port = 0;
        if (!ReadNumber(rest, &at, &port) || port < 1 || port > 65535)
            return false;
        while (at < rest.size() && rest[at] == ' ')
            ++at;
        // The address runs to the next blank or, without one, to the end of the text; a blank
        // means a nonce should follow.
        const size_t end = rest.find(' ', at);
        const std::string address = rest.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!WinsockConnection::ParseAddressText(address.c_str(), &read.seenAddress))
            return false;
        // A malformed nonce does not reject the message. It only leaves hasNonce false, and nonce
        // may then hold partial bytes, so test the flag before using it.
        if (end != std::string::npos)
            read.hasNonce = ReadNonce(rest.substr(end + 1), read.nonce);
        read.kind = ControlKind::JoinInfo;
        read.tcpPort = static_cast<int>(port);
    } else if (StartsWith(body, "TCPDeny", &rest)) {
        size_t at = 0;
        long reason = 0;
        if (!ReadNumber(rest, &at, &reason))
            return false;
        while (at < rest.size() && rest[at] == ' ')
            ++at;
        read.kind = ControlKind::JoinDeny;
        read.reason = static_cast<int>(reason);
        // The position is at most the text's size, so substr yields an empty message rather than
        // throwing when nothing follows the number.
        read.message = rest.substr(at, kJoinMessageChars);
    } else if (StartsWith(body, "PingReq", &rest)) {
        read.kind = ControlKind::PingRequest;
    } else if (StartsWith(body, "PingReply", &rest)) {
        read.kind = ControlKind::PingReply;
    }
    *message = read;
    return true;
}

// Cuts at the first underscore, so later ones stay in the join text: "app_one_two" gives
// "one_two". Without an underscore the result is empty.
std::string JoinTextOf(const std::string& request)
{
    const size_t underscore = request.find('_');
    return underscore == std::string::npos ? std::string() : request.substr(underscore + 1);
}

// Null arguments count as empty, but the underscore is written regardless, as JoinTextOf looks for
// it.
std::string MakeJoinRequestText(const char* applicationId, const char* joinText)
{
    return std::string(kControlPrefix) + "TCPReq" + (applicationId ? applicationId : "") + "_" + (joinText ? joinText : "");
}

std::string MakeJoinInfoText(int tcpPort, const plat::net::Endpoint& joiner, const uint8_t* nonce16)
{
    char text[128];
    int length = std::snprintf(text, sizeof(text), "%sTCPInfo %d %u.%u.%u.%u:%u", kControlPrefix, tcpPort, joiner.ip >> 24,
                               (joiner.ip >> 16) & 0xFF, (joiner.ip >> 8) & 0xFF, joiner.ip & 0xFF,
                               static_cast<unsigned>(joiner.port));
    if (nonce16) {
        // Overwrites the terminating zero of the first snprintf; the calls below put a new one
        // after each pair of digits.
        text[length++] = ' ';
        // Two digits per byte, with a leading zero where needed (7 becomes "07"), keep the length
        // at the exact count ReadNonce demands.
        for (int i = 0; i < kJoinNonceBytes; ++i)
            length += std::snprintf(text + length, sizeof(text) - static_cast<size_t>(length), "%02x", nonce16[i]);
    }
    return std::string(text, static_cast<size_t>(length));
}

std::string MakeJoinDenyText(int reason, const char* message)
{
    // The number follows the keyword directly, which ReadNumber accepts since blanks before it are
    // optional. For reasons other than the two tested below, the message is dropped.
    std::string text = std::string(kControlPrefix) + "TCPDeny" + std::to_string(reason);
    // A password refusal may say how long to wait before the next attempt.
    if (reason == kJoinRefusedWithMessage || (reason == kJoinRefusedPassword && message && *message))
        text += std::string(" ") + (message ? message : "");
    return text;
}

} // namespace VirIvevuv
