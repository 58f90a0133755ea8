/*
 * Holds the plain records of the session transport and turns a session description to and from its
 * wire bytes. A host's description goes out through Serialize and is rebuilt by Deserialize, which
 * reads the same fields in the same order, so the two must change together. The identity helpers
 * work on raw blocks owned by the caller. The send list gathers the destinations of a send as an
 * all-nodes flag, socket addresses and node ids.
 */
#include "Net/VirIvevuv.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "Framework/ByteCursor.h"

namespace VirIvevuv {

using tarn::ByteReader;
using tarn::ByteWriter;

ConnectionSettings::ConnectionSettings()
    : version(kVersion), response(nullptr), firstPort(kDefaultFirstPort), lastPort(kDefaultLastPort),
      bundleLimit(kDefaultBundleLimit), moduleHandle(nullptr), applicationId{}
{
}

void ClearSessionIdentity(uint8_t* identity) { std::memset(identity, 0, kSessionIdentityBytes); }

void MakeSessionIdentity(uint8_t* identity, const char* text1, const char* tag, const char* text2)
{
    // A null text counts as empty but the space stays, so two nulls give a single space.
    const std::string text = std::string(text1 ? text1 : "") + " " + (text2 ? text2 : "");
    // The text never reaches past the compared bytes into the tag; a text of exactly 16
    // characters fills them without a terminator, as peers compare all 16.
    std::memset(identity, 0, kSessionIdentityCompared);
    std::memcpy(identity, text.data(), std::min<size_t>(text.size(), kSessionIdentityCompared));
    // The bytes from 16 on are not cleared here: where no tag character lands they keep what the
    // caller had, so ClearSessionIdentity goes first when they must be zero.
    if (tag) {
        for (int i = 0; i < 4 && tag[i]; ++i)
            identity[kSessionIdentityCompared + i] = static_cast<uint8_t>(tag[i]);
    }
}

bool SameApplication(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, kSessionIdentityCompared) == 0; }

void CopySessionIdentity(uint8_t* to, const uint8_t* from) { std::memmove(to, from, kSessionIdentityBytes); }

// --- Session description ---

void SessionDescription::Reset()
{
    latency = 0.0f;
    std::memset(name, 0, sizeof(name));
    openFlag = 1;
    reservedFlag = 0;
    hostFlag = 0;
    maxPlayers = 0;
    // The bytes in data stay; a length of 0 is enough to keep GetData and Serialize from giving
    // them out.
    dataLength = 0;
}

int SessionDescription::SerializedSize() const { return dataLength + kFixedBytes; }

bool SessionDescription::SetData(const void* bytes, int length)
{
    if (length < 0 || length > kMaxData || (!bytes && length > 0))
        return false;
    if (length > 0)
        std::memcpy(data, bytes, static_cast<size_t>(length));
    dataLength = length;
    return true;
}

void SessionDescription::GetData(void* out, int* outLength, int capacity) const
{
    if (dataLength > 0 && out && dataLength <= capacity)
        std::memcpy(out, data, static_cast<size_t>(dataLength));
    // A 300-byte block with a capacity of 100 copies nothing and reports 300, so a caller compares
    // the two before reading out.
    if (outLength)
        *outLength = dataLength;
}

void WSSessDesc::Reset()
{
    port = 0;
    address = 0;
    SessionDescription::Reset();
}

int WSSessDesc::SerializedSize() const { return SessionDescription::SerializedSize() + kAddressBytes; }

bool WSSessDesc::Serialize(uint8_t* out, int size, int* outLength) const
{
    const int total = SerializedSize();
    // dataLength is a public field that can be set without SetData, so its range is checked again
    // before it drives the copy.
    if (!out || size < total || dataLength < 0 || dataLength > kMaxData)
        return false;
    ByteWriter writer(out, size);
    writer.Float32(latency);
    writer.Bytes(name, kNameBytes);
    writer.U8(openFlag);
    writer.U8(reservedFlag);
    writer.U8(hostFlag);
    writer.U8(maxPlayers);
    writer.I32(dataLength);
    writer.Bytes(data, dataLength);
    writer.U16Network(port);
    writer.U32Network(address);
    if (outLength)
        *outLength = writer.GetPosition();
    return true;
}

bool WSSessDesc::Deserialize(const uint8_t* in, int available, int* outLength)
{
    if (!in || available < kFixedBytes + kAddressBytes)
        return false;
    ByteReader reader(in, available);
    WSSessDesc read;
    read.latency = reader.Float32();
    reader.Bytes(read.name, kNameBytes);
    // A sender may have filled all 32 bytes, so the terminator is forced.
    read.name[kNameBytes - 1] = 0;
    read.openFlag = reader.U8();
    read.reservedFlag = reader.U8();
    read.hostFlag = reader.U8();
    read.maxPlayers = reader.U8();
    read.dataLength = reader.I32();
    // The range tests come first, so the sum cannot overflow. With 60 bytes available a length of
    // 10 just fits (10 + 44 + 6) and 11 is refused.
    if (read.dataLength < 0 || read.dataLength > kMaxData || read.dataLength + kFixedBytes + kAddressBytes > available)
        return false;
    reader.Bytes(read.data, read.dataLength);
    read.port = reader.U16Network();
    read.address = reader.U32Network();
    if (!reader.IsGood())
        return false;
    *this = read;
    if (outLength)
        *outLength = reader.GetPosition();
    return true;
}

// --- Send list ---

void WSSendList::Clear()
{
    allNodes_ = 0;
    addresses_.clear();
    ids_.clear();
}

int WSSendList::Remove(int32_t nodeId)
{
    // The all-nodes flag is left alone, so while it is set Contains still gives true for the
    // removed id.
    ids_.erase(std::remove(ids_.begin(), ids_.end(), nodeId), ids_.end());
    return 1;
}

int WSSendList::Add(int32_t nodeId)
{
    if (std::find(ids_.begin(), ids_.end(), nodeId) != ids_.end())
        return 1;
    ids_.push_back(nodeId);
    return 0;
}

bool WSSendList::Contains(int32_t nodeId) const
{
    return allNodes_ != 0 || std::find(ids_.begin(), ids_.end(), nodeId) != ids_.end();
}

int32_t WSSendList::GetAt(int index) const
{
    if (index < 0 || index >= GetCount())
        return -1;
    return ids_[static_cast<size_t>(index)];
}

bool WSSendList::CopyFrom(const SendList* other)
{
    if (!other)
        return false;
    if (other == this)
        return true;
    if (const auto* list = dynamic_cast<const WSSendList*>(other)) {
        allNodes_ = list->allNodes_;
        addresses_ = list->addresses_;
        ids_ = list->ids_;
        return true;
    }
    // Through the interface another kind of list shows only its ids and an address count, so
    // neither its addresses nor an all-nodes flag can be carried over.
    Clear();
    for (int i = 0; i < other->GetCount(); ++i)
        ids_.push_back(other->GetAt(i));
    return true;
}

void WSSendList::AddAddress(const SocketAddressBytes& address)
{
    allNodes_ = 0;
    addresses_.push_back(address);
}

} // namespace VirIvevuv
