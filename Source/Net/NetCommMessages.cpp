// The session's message paths: one record sent now, the frame's outgoing pool sent to
// the other machines, every packet received and checked, the host's relay, and the
// dispatcher that handles the session's own notices in place and puts the race's records
// into the incoming pool. A client speaks only for its own car: the host relays what the
// record's sender may say, and nothing it refused.
#include <algorithm>
#include <cstring>
#include <set>

#include "App/Source/Frame/game.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/StateCodec.h"
#include "App/Source/World/dynman.h"
#include "Framework/Trace.h"
#include "Net/DedicatedServer.h"
#include "Net/NetCommImpl.h"
#include "Net/NetOutQueue.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

constexpr int kVehicleStateType = 0;
constexpr int kStateTimeType = 7;
constexpr int kHighestSlot = 104;
constexpr int kMessagesChatType = 6;
constexpr int kMessagesDriverSwapType = 49;
constexpr int kAuthRequestType = 58;
constexpr int kAuthResponseType = 59;
constexpr int kRelayTag = 1000;
constexpr int kOutgoingTag = 2000;
constexpr int kThrottledTag = 500;
// Above this "Net Data Rate" a host flushes its relayed bundles at once.
constexpr int32_t kLazyDataRate = 8;

// ---- The session's own notices (family 4), handled where they arrive ----
// Each is an empty step until the part of the session that owns it comes; the table
// below decides what arrives at all.
void OnAnswerSessionInfoRequest(const NetMessage& record) { NetCommImpl::AnswerSessionInfoRequest(record); }
void OnReadSessionInfo(const NetMessage& record) { NetCommImpl::ReadSessionInfo(record); }
void CheckServerOkRequest(const NetMessage& record) { NetCommImpl::AdmitPlayer(record, false); }
void CheckServerOkRequestAgain(const NetMessage& record) { NetCommImpl::AdmitPlayer(record, true); }
void OnReadServerVerify(const NetMessage& record)
{
    if (!NetCommImpl::IsHost())
        NetCommImpl::ReadServerVerify(record);
}
void OnReadNextTrack(const NetMessage& record)
{
    if (!NetCommImpl::IsHost())
        NetCommImpl::ReadNextTrack(record);
}
void OnReadKick(const NetMessage& record) { NetCommImpl::ReadKick(record); }
void OnReadCheckSeeds(const NetMessage& record) { NetCommImpl::ReadCheckSeeds(record); }
void OnCheckDataFile(const NetMessage& record) { NetCommImpl::CheckDataFile(record); }
void OnRegisterVehicleName(const NetMessage& record) { NetCommImpl::RegisterVehicleName(record); }
void OnReadLatencyReport(const NetMessage& record) { NetCommImpl::ReadLatencyReport(record); }
void OnRequestDriverSwap(const NetMessage& record) { NetCommImpl::ReadDriverSwap(record); }
void OnReadWeightPenalties(const NetMessage& record) { NetCommImpl::ReadWeightPenalties(record); }
void AnswerBestTimesRequest(const NetMessage& record)
{
    if (NetCommImpl::IsHost())
        NetCommImpl::AnswerTimesRequest(record);
}
void ReadBestTimes(const NetMessage& record) { NetCommImpl::ReadTimes(record); }
void OnReadServerNotReady(const NetMessage& record) { NetCommImpl::ReadServerNotReady(record); }
void OnReadDriverInCar(const NetMessage& record) { NetCommImpl::ReadDriverInCar(record, true); }
void ReadDriverOutOfCar(const NetMessage& record) { NetCommImpl::ReadDriverInCar(record, false); }
void OnReadDriversNotInCar(const NetMessage& record) { NetCommImpl::ReadDriversNotInCar(record); }
void ReadVote(const NetMessage& record)
{
    // Only a dedicated server counts votes.
    if (NetComm::GetMode() == kNetDedicatedHost)
        DedicatedServer::Instance().GetVote().HandleVoteMessage(record);
}
void OnReadStandingsRow(const NetMessage& record) { NetCommImpl::ReadStandingsRow(record); }
void AnswerSectorTimesRequest(const NetMessage& record)
{
    if (NetCommImpl::IsHost())
        NetCommImpl::AnswerTimesRequest(record);
}
void ReadSectorTimes(const NetMessage& record) { NetCommImpl::ReadTimes(record); }
void Consume(const NetMessage&) {}

int32_t gUniqueVehicleAnswer = 0;
void ReadVehicleAccepted(const NetMessage&) { gUniqueVehicleAnswer = 2; }
void ReadVehicleInUse(const NetMessage&) { gUniqueVehicleAnswer = 3; }

void OnReadAuthRequestPiece(const NetMessage& record)
{
    NetCommImpl::ReadAuthRequestPiece(record.Payload(), record.GetPayloadLength());
}

void ReadAuthResponsePiece(const NetMessage& record)
{
    NetCommImpl::ReadAuthAnswerPiece(record.GetSender(), record.Payload(), record.GetPayloadLength());
}

struct InPlaceRow {
    int type;
    int minLength; // the bytes of payload the handler reads
    void (*handle)(const NetMessage&);
    bool goesOnToRing;
};

constexpr InPlaceRow kInPlaceRows[] = {
    {0, 0, OnAnswerSessionInfoRequest, false},
    {1, 0, Consume, false},
    {2, 1, OnReadSessionInfo, false},
    {3, 0, CheckServerOkRequest, false},
    {4, 420, OnReadServerVerify, false},
    {5, 0, OnReadNextTrack, false},
    {kMessagesChatType, 5, Consume, true}, // read by NetCommImpl::ShowChat, which decides the relay
    {28, 5, OnReadKick, false},
    {31, 2, OnReadCheckSeeds, false},
    {32, 24, OnCheckDataFile, false},
    {44, 132, OnRegisterVehicleName, false},
    {45, 0, ReadVehicleAccepted, false},
    {46, 0, ReadVehicleInUse, false},
    {47, 2, OnReadLatencyReport, false},
    {kMessagesDriverSwapType, 4, OnRequestDriverSwap, false},
    {50, 1, OnReadWeightPenalties, false},
    {51, 0, AnswerBestTimesRequest, false},
    {52, 836, ReadBestTimes, false},
    {53, 0, OnReadServerNotReady, false},
    {54, 0, CheckServerOkRequestAgain, false},
    {55, 0, OnReadDriverInCar, false},
    {56, 0, ReadDriverOutOfCar, false},
    {57, 4, OnReadDriversNotInCar, false},
    {kAuthRequestType, 4, OnReadAuthRequestPiece, false},
    {kAuthResponseType, 4, ReadAuthResponsePiece, false},
    {60, 10, ReadVote, false},
    {61, 77, OnReadStandingsRow, false},
    {64, 0, AnswerSectorTimesRequest, false},
    {65, 836, ReadSectorTimes, false},
};

const InPlaceRow* FindInPlaceRow(const NetMessage& record)
{
    if (record.GetFamily() != kFamilyRaceControl)
        return nullptr;
    for (const InPlaceRow& row : kInPlaceRows)
        if (row.type == record.GetType())
            return &row;
    return nullptr;
}

void TraceRefused(const NetMessage& record, const char* why)
{
    SESSION_TRACE(1, "Refused record of family %d type %d for slot %d from node %d: %s", record.GetFamily(),
                  record.GetType(), record.GetSlot(), record.GetSender(), why);
}

// A record that a host may take from a client and pass on: one its sender may speak for,
// or a chat text. A host takes its own records as they are.
bool HostMayTake(const NetMessage& record)
{
    if (record.GetSender() == NetComm::GetLocalNodeId())
        return true;
    if (record.GetFamily() == kFamilyRaceControl && record.GetType() == kMessagesChatType)
        return true;
    return record.HasRightfulSender();
}

// Into the incoming pool: guaranteed records always; others only within this session and
// while no track change is pending. A host keeps out what the sender may not say.
void ApplyRingRule(const NetMessage& record)
{
    if (record.GetClass() != kClassGuaranteed &&
        (NetComm::IsTrackChangePending() || (record.GetSessionType() & 0xF) != gGame.GetSessionType()))
        return;
    if (NetCommImpl::IsHost() && !HostMayTake(record))
        return TraceRefused(record, "not from a node that may speak for it");
    IncomingMessages().Acquire().Copy(record);
}

// What a packet must be before anything reads it: a header and exactly the payload it
// claims, within one record, and for the types whose handlers read a fixed payload, at
// least that payload.
const char* CheckPacket(const uint8_t* bytes, int size)
{
    if (!bytes || size < static_cast<int>(NetMessage::kHeaderSize))
        return "shorter than a header";
    if (size > static_cast<int>(NetMessage::kHeaderSize) + NetMessage::kMaxPayload)
        return "longer than a record";
    uint32_t header = 0;
    std::memcpy(&header, bytes, sizeof header);
    const int length = static_cast<int>((header >> 8) & 0x3FFu);
    if (length != size - static_cast<int>(NetMessage::kHeaderSize))
        return "payload length not the bytes received";
    return nullptr;
}

const char* CheckRecord(const NetMessage& record)
{
    const int length = record.GetPayloadLength();
    if (record.GetClass() == kClassLocalOnly)
        return "a local record is never sent";
    if (record.GetFamily() == kFamilyVehicleState && record.GetType() == kVehicleStateType &&
        length != StateCodec::kWireStateSize && length != StateCodec::kVehicleStateSize)
        return "car state of the wrong length";
    if (const InPlaceRow* row = FindInPlaceRow(record); row && length < row->minLength)
        return "payload shorter than its type";
    return nullptr;
}

void StoreStateTime(const NetMessage& record)
{
    if (record.GetSlot() <= kHighestSlot)
        gDynMan.GetSlot(record.GetSlot()).SetLastStateTime(record.GetTime());
}

// The node's slot for the throttle: the slot it watches when that is a car, else its own.
int32_t ThrottleSlotOf(const NetPlayerInfo& record)
{
    const int viewed = record.GetViewedSlot();
    return viewed <= kHighestSlot ? viewed : record.GetSlot();
}

} // namespace

int32_t NetComm::GetUniqueVehicleAnswer() { return gUniqueVehicleAnswer; }
void NetCommImpl::ResetUniqueVehicleAnswer() { gUniqueVehicleAnswer = 0; }

bool NetComm::SendMessage(const NetMessage& record, int32_t kind, int32_t destination, int32_t tag)
{
    const int length = record.GetPayloadLength();
    if (length > NetMessage::kMaxPayload)
        return false;
    VirIvevuv::Connection* connection = NetCommImpl::GetConnection();
    if (!connection)
        return KeepUnsentRecord(record, kind, destination, tag);
    const NetMessage* wire = &record;
    NetMessage compressed;
    if (record.GetFamily() == kFamilyVehicleState && record.GetType() == kVehicleStateType &&
        length == StateCodec::kVehicleStateSize) {
        compressed.Copy(record);
        StateCodec::CompressVehicleState(compressed);
        wire = &compressed;
    }
    const bool guaranteed = record.GetClass() == kClassGuaranteed;
    const int channel = kind == 1 ? 1 : kind == 2 ? 2 : 0;
    const bool immediate = kind == 2;
    VirIvevuv::SendList* list = nullptr;
    if (destination != -1) {
        list = connection->NewSendList();
        list->Add(destination);
    }
    const int result = connection->Send(wire->Bytes(), static_cast<int>(NetMessage::kHeaderSize) + wire->GetPayloadLength(),
                                        list, guaranteed, channel, tag, immediate);
    if (list)
        connection->FreeSendList(list);
    return result == VirIvevuv::kResultOk;
}

void NetCommImpl::SendOutgoing()
{
    VirIvevuv::Connection* connection = GetConnection();
    if (!connection)
        return;
    const NetPlayerTable& table = Table();
    const int32_t local = NetComm::GetLocalNodeId();
    const bool throttling = NetComm::IsThrottling();
    const bool client = NetComm::GetMode() == kNetClient;
    const NetPlayerInfo* own = FindPlayerRecord(local);
    const bool ownInSession = own && IsInSession(*own);
    NetOutQueue& queue = NetOutQueue::Instance();

    // A destination gets a record when it is in the session or the record is guaranteed;
    // a client sends to server nodes only.
    const auto destinationTakes = [&](const NetPlayerInfo& record, const NetMessage& message) {
        if (client && !record.HasFlag(NetPlayerInfo::kFlagServerNode))
            return false;
        return IsInSession(record) || message.GetClass() == kClassGuaranteed;
    };

    MessagePool& pool = OutgoingMessages();
    static NetMessage message;
    pool.Rewind();
    while (pool.NextCopy(message)) {
        if (message.GetClass() == kClassLocalOnly)
            continue;
        if (throttling) {
            queue.Enqueue(message);
            continue;
        }
        // A client's records about a car are about its own car.
        if (client && ownInSession && message.GetSlot() < kHighestSlot) {
            if (own->GetSlot() == NetPlayerInfo::kNoSlot && own->GetKind() == NetPlayerInfo::kKindNoCar)
                continue;
            message.SetHeader((message.GetHeader() & ~0xFFu) | own->GetSlot());
        }
        for (const auto& [node, index] : table.nodeToRecord) {
            if (node == local || !destinationTakes(table.records[index], message))
                continue;
            NetComm::SendMessage(message, 1, node, kOutgoingTag);
        }
    }
    if (throttling) {
        for (const auto& [node, index] : table.nodeToRecord) {
            const NetPlayerInfo& record = table.records[index];
            if (node == local || (client && !record.HasFlag(NetPlayerInfo::kFlagServerNode)))
                continue;
            queue.Schedule(ThrottleSlotOf(record), node);
            const NetMessage* next = nullptr;
            while (queue.PopNext(&next)) {
                if (!IsInSession(record) && next->GetClass() != kClassGuaranteed)
                    continue;
                if (next->GetClass() == kClassGuaranteed)
                    NetComm::SendMessage(*next, 2, node, -1);
                else
                    NetComm::SendMessage(*next, 1, node, kThrottledTag);
            }
        }
    }
    connection->Wake(0);
}

void NetCommImpl::ReceiveAll()
{
    VirIvevuv::Connection* connection = GetConnection();
    if (!connection)
        return;
    const NetPlayerTable& table = Table();
    const bool throttling = NetComm::IsThrottling();
    NetOutQueue& queue = NetOutQueue::Instance();
    if (throttling) {
        static std::set<int32_t> nodes;
        nodes.clear();
        for (const auto& entry : table.nodeToRecord)
            nodes.insert(entry.first);
        queue.BeginFrame(nodes);
        for (const auto& [node, index] : table.nodeToRecord)
            if (IsInSession(table.records[index]))
                queue.MarkActive(node);
    }

    static uint8_t buffer[NetMessage::kSize];
    for (int taken = 0; taken < kMaxPacketsPerFrame; ++taken) {
        int size = static_cast<int>(sizeof buffer);
        int32_t sender = -1;
        const int result = connection->Receive(buffer, &size, &sender);
        if (result == VirIvevuv::kResultNothingToReceive)
            break;
        // An empty or oversized packet was taken and dropped by the transport; the other
        // peers' packets behind it are still read this frame.
        if (result != VirIvevuv::kResultOk) {
            SESSION_TRACE(1, "Dropped a packet that the transport could not hand over (%d)", result);
            continue;
        }
        HandlePacket(buffer, size, sender);
    }

    if (!IsHost())
        return;
    MessagePool& ring = IncomingMessages();
    static NetMessage record;
    if (throttling) {
        ring.Rewind();
        while (ring.NextCopy(record))
            queue.Enqueue(record);
        return;
    }
    const int32_t local = NetComm::GetLocalNodeId();
    int relayed = 0;
    for (const auto& [node, index] : table.nodeToRecord) {
        if (node == local || !IsInSession(table.records[index]))
            continue;
        ring.Rewind();
        while (ring.NextCopy(record)) {
            if (record.GetSender() == node)
                continue;
            NetComm::SendMessage(record, 1, node, kRelayTag);
            ++relayed;
        }
    }
    if (relayed > 0 && gPlayerFile[pf::NetLazyFlush].Get() == 0 && gPlayerFile[pf::NetDataRate].Get() > kLazyDataRate)
        connection->Wake(0);
}

void NetCommImpl::HandlePacket(const uint8_t* bytes, int size, int32_t sender)
{
    if (const char* why = CheckPacket(bytes, size)) {
        SESSION_TRACE(1, "Dropped a packet of %d bytes from node %d: %s", size, sender, why);
        return;
    }
    static NetMessage record;
    std::memcpy(record.Bytes(), bytes, static_cast<size_t>(size));
    record.SetSender(sender);
    if (const char* why = CheckRecord(record))
        return TraceRefused(record, why);
    // A client hears chat only through its host, which names the speaker of every line.
    if (!IsHost() && record.GetFamily() == kFamilyRaceControl && record.GetType() == kMessagesChatType &&
        sender != NetComm::GetHostNodeId())
        return TraceRefused(record, "chat that did not come through the host");
    SecondsSinceLastPacket() = 0.0f;
    const NetPlayerTable& table = Table();
    if (IsHost()) {
        // A client speaks for the car its host gave it, and for no other.
        int32_t slot = kNoSlotOfHost;
        for (int i = 0; i < NetPlayerTable::kSlots; ++i) {
            if (table.hostSlots[i] == sender) {
                slot = i;
                break;
            }
        }
        // A client's own sending writes its slot into every record about a car, so one
        // that names another car is a claim to speak for it. The session notices handled
        // here and never passed on (a request to be placed names slot 0) claim nothing.
        const InPlaceRow* row = FindInPlaceRow(record);
        const bool claimsNothing = row && !row->goesOnToRing && row->type != kMessagesDriverSwapType;
        if (!claimsNothing && record.GetSlot() < NetPlayerTable::kSlots && record.GetSlot() != slot)
            return TraceRefused(record, "names a car its sender does not drive");
        record.SetHeader((record.GetHeader() & ~0xFFu) | static_cast<uint32_t>(slot));
    } else if (record.GetSlot() < NetPlayerTable::kSlots && table.clientSlots[record.GetSlot()] >= 0) {
        // What the host relays comes from the node that drives the car.
        record.SetSender(table.clientSlots[record.GetSlot()]);
    }
    NoteLatency(record);
    NetComm::DispatchMessage(record);
}

void NetComm::DispatchMessage(NetMessage& record)
{
    const int family = record.GetFamily();
    const int type = record.GetType();
    if (family == kFamilyVehicleState) {
        if (type == kVehicleStateType) {
            if (record.GetPayloadLength() == StateCodec::kWireStateSize)
                StateCodec::DecompressVehicleState(record);
            if (record.GetSlot() <= kHighestSlot)
                StoreStateTime(record);
            else
                SESSION_TRACE(2, "received compressed ziploc from unknown or invalid owner");
        } else if (type == kStateTimeType) {
            StoreStateTime(record);
        }
        return ApplyRingRule(record);
    }
    if (const InPlaceRow* row = FindInPlaceRow(record)) {
        if (!NetCommImpl::MayTakeFromSender(record))
            return;
        row->handle(record);
        bool onToRing = row->goesOnToRing;
        // A chat line that the receiver took (a command) is not passed on.
        if (type == kMessagesChatType)
            onToRing = NetCommImpl::ShowChat(record);
        // A driver swap addressed to another player's record goes on to the host's race.
        if (type == kMessagesDriverSwapType && NetCommImpl::IsHost()) {
            int16_t index = 0;
            std::memcpy(&index, record.Payload() + 2, sizeof index);
            onToRing = index != NetCommImpl::GetOwnRecordIndex();
        }
        if (onToRing)
            ApplyRingRule(record);
        return;
    }
    ApplyRingRule(record);
}

// ---- Authentication data in pieces ----

bool IsSoundAuthPiece(int32_t total, int32_t offset, int size)
{
    return total >= 1 && total <= NetAuthPiece::kMaxTotal && offset >= 0 && offset < total &&
           offset % NetAuthPiece::kBlock == 0 && size >= 0 && size <= NetAuthPiece::kBlock && size <= total - offset;
}

bool AssembleAuthPieces(const std::vector<NetAuthPiece>& pieces, int& outLength, std::vector<uint8_t>& out)
{
    if (pieces.empty())
        return false;
    const int32_t total = pieces.front().total;
    if (total < 1 || total > NetAuthPiece::kMaxTotal)
        return false;
    const int blocks = (total + NetAuthPiece::kBlock - 1) / NetAuthPiece::kBlock;
    std::vector<uint8_t> data(static_cast<size_t>(total), 0);
    std::vector<bool> filled(static_cast<size_t>(blocks), false);
    int filledCount = 0;
    for (const NetAuthPiece& piece : pieces) {
        const int size = static_cast<int>(piece.bytes.size());
        if (piece.total != total || !IsSoundAuthPiece(piece.total, piece.offset, size))
            continue;
        const int block = piece.offset / NetAuthPiece::kBlock;
        if (filled[static_cast<size_t>(block)])
            continue;
        std::copy(piece.bytes.begin(), piece.bytes.end(), data.begin() + piece.offset);
        filled[static_cast<size_t>(block)] = true;
        ++filledCount;
    }
    if (filledCount != blocks)
        return false;
    outLength = total;
    out = std::move(data);
    return true;
}

bool NetCommImpl::KeepAuthPiece(const uint8_t* payload, int length) { return KeepAuthPiece(AuthPieces(), payload, length); }

bool NetCommImpl::KeepAuthPiece(std::vector<NetAuthPiece>& pieces, const uint8_t* payload, int length)
{
    if (!payload || length < 4)
        return false;
    int16_t total = 0;
    int16_t offset = 0;
    std::memcpy(&total, payload, sizeof total);
    std::memcpy(&offset, payload + 2, sizeof offset);
    const int size = length - 4;
    if (!IsSoundAuthPiece(total, offset, size)) {
        SESSION_TRACE(1, "Dropped an authentication piece: length %d, offset %d, %d bytes", total, offset, size);
        return false;
    }
    // A piece of another length starts a new transfer.
    if (!pieces.empty() && pieces.front().total != total)
        pieces.clear();
    for (const NetAuthPiece& kept : pieces)
        if (kept.offset == offset)
            return false;
    pieces.push_back(NetAuthPiece{total, offset, std::vector<uint8_t>(payload + 4, payload + length)});
    return true;
}

void NetComm::SendAuthPieces(bool toServer, int32_t node, const uint8_t* data, int length)
{
    if (!data || length < 1 || length > NetAuthPiece::kMaxTotal)
        return;
    for (int offset = 0; offset < length; offset += NetAuthPiece::kBlock) {
        const int size = std::min(NetAuthPiece::kBlock, length - offset);
        NetMessage record;
        if (!record.Init(kFamilyRaceControl, toServer ? kAuthResponseType : kAuthRequestType, size + 4,
                         NetMessage::kNoSlot, 0.0f, kClassGuaranteed))
            return;
        const int16_t total16 = static_cast<int16_t>(length);
        const int16_t offset16 = static_cast<int16_t>(offset);
        std::memcpy(record.Payload(), &total16, sizeof total16);
        std::memcpy(record.Payload() + 2, &offset16, sizeof offset16);
        std::memcpy(record.Payload() + 4, data + offset, static_cast<size_t>(size));
        SendMessage(record, 2, node, -1);
    }
}

} // namespace tarn
