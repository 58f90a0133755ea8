// The field-order queue: its grid order at the start, finding a car and the car it
// follows, joining, leaving and going to the back of a line, the authority's broadcast,
// the clients' mirror of it and their requests for their own player.
#include <cmath>
#include <cstring>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward_local.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "Framework/LittleEndian.h"
#include "Framework/Trace.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

// A network car that has not been heard from for this long is not followed.
constexpr float kStaleNetworkCar = 3.0f;

bool IsValidSlot(int32_t slot) { return slot >= 0 && slot < DynMan::kDriverSlots; }

// A client does not change the queue for its own player itself: it asks the host, whose
// broadcast brings the change back.
bool IsClientPlayer(int32_t slot)
{
    if (NetComm::IsAuthority())
        return false;
    const Slot* player = gDynMan.GetPlayerSlot();
    return player && player->GetId() == slot;
}

bool FieldorderIsLocalPlayer(int32_t slot)
{
    const Slot* player = gDynMan.GetPlayerSlot();
    return player && player->GetId() == slot;
}

// A request of this client for its own player to the host: join (39, with the player's
// caution crossings), leave (40) or go to the back (41).
void SendRequest(int type, int32_t slot)
{
    const bool join = type == kNoticeQueueJoin;
    NetMessage& message = OutgoingMessages().Acquire();
    if (message.Init(kFamilyRaceControl, type, join ? 4 : 0, slot, SessionClock::Seconds(), kClassGuaranteed) &&
        join)
        le::PutInt32(message.Payload(), gDynMan.GetSlot(slot).GetRaceStatus().cautionCrossings);
}

// Tells the local player's race status whom it follows, when it is queued.
void TellPlayerCarAhead(const FieldOrderQueue& queue)
{
    const Slot* player = gDynMan.GetPlayerSlot();
    if (!player || !queue.Find(player->GetId(), nullptr))
        return;
    gDynMan.GetSlot(player->GetId()).GetRaceStatus().NoteFollowTarget(queue.FindCarAhead(player->GetId()));
}

} // namespace

int FieldOrderList::IndexOf(int32_t slot) const
{
    for (int i = 0; i < count_; ++i)
        if (entries_[i].slot == slot)
            return i;
    return -1;
}

int32_t FieldOrderList::FindCarAhead(int32_t slot) const
{
    const int own = IndexOf(slot);
    if (own < 0)
        return FieldOrderQueue::kNoCar;
    const float now = static_cast<float>(SessionClock::Now());
    for (int i = own - 1; i >= 0; --i) {
        const int32_t id = entries_[i].slot;
        if (!IsValidSlot(id))
            continue;
        const Slot& other = gDynMan.GetSlot(id);
        if (!other.GetRaceStatus().cautionEligible)
            continue;
        if (other.GetVehicle().GetController() == kControllerRemote &&
            !(other.GetReportedClock() > now - kStaleNetworkCar))
            continue;
        return id;
    }
    return FieldOrderQueue::kNoCar;
}

bool FieldOrderQueue::Find(int32_t slot, int* index) const
{
    for (int line = 0; line < 2; ++line) {
        const int i = FieldOrderList(lines[line], counts[line]).IndexOf(slot);
        if (i >= 0) {
            if (index)
                *index = i;
            return true;
        }
    }
    return false;
}

int32_t FieldOrderQueue::FindCarAhead(int32_t slot) const
{
    if (slot < 0)
        return kNoCar;
    const int32_t second = FieldOrderList(lines[1], counts[1]).FindCarAhead(slot);
    return second != kNoCar ? second : FieldOrderList(lines[0], counts[0]).FindCarAhead(slot);
}

bool FieldOrderQueue::IsLastInLine(int32_t slot) const
{
    for (int line = 0; line < 2; ++line)
        if (counts[line] > 0 && lines[line][counts[line] - 1].slot == slot)
            return true;
    return false;
}

void FieldOrderQueue::Add(int32_t slot, float value)
{
    if (!IsValidSlot(slot))
        return;
    if (IsClientPlayer(slot)) {
        SendRequest(kNoticeQueueJoin, slot);
        return;
    }
    if (Find(slot, nullptr))
        return;
    int line = 1;
    const uint8_t leader = Steward::GetPositionTableEntry(0);
    if (twoLines && leader != Steward::kNoSlot && IsValidSlot(leader)) {
        // A car more than a lap down on the leader lines up in the first line.
        const int64_t leaderLaps = gDynMan.GetSlot(leader).GetRaceStatus().laps;
        if (static_cast<int64_t>(gDynMan.GetSlot(slot).GetRaceStatus().laps) < leaderLaps - 1)
            line = 0;
    }
    Append(line, slot, value);
    if (FieldorderIsLocalPlayer(slot))
        gDynMan.GetSlot(slot).GetRaceStatus().NoteFollowTarget(FindCarAhead(slot));
}

void FieldOrderQueue::Append(int line, int32_t slot, float value)
{
    if (counts[line] >= kLineLength)
        return;
    lines[line][counts[line]] = Entry{slot, value};
    ++counts[line];
}

void FieldOrderQueue::RemoveSlot(int32_t slot)
{
    if (IsValidSlot(slot) && IsClientPlayer(slot))
        SendRequest(kNoticeQueueRemove, slot);
    for (int line = 1; line >= 0; --line) {
        int kept = 0;
        for (int i = 0; i < counts[line]; ++i)
            if (lines[line][i].slot != slot)
                lines[line][kept++] = lines[line][i];
        const bool removed = kept != counts[line];
        for (int i = kept; i < counts[line]; ++i)
            lines[line][i] = Entry{-2, -1.0f};
        counts[line] = kept;
        if (removed)
            return;
    }
}

void FieldOrderQueue::MoveToBack(int32_t slot)
{
    if (IsValidSlot(slot) && IsClientPlayer(slot)) {
        SendRequest(kNoticeQueueLeave, slot);
        return;
    }
    if (!Find(slot, nullptr))
        return;
    RemoveSlot(slot);
    Add(slot, kBackOfLine);
}

int32_t FieldOrderQueue::GetLeader() const
{
    for (int line = 1; line >= 0; --line)
        if (counts[line] > 0 && lines[line][0].slot >= 0)
            return lines[line][0].slot;
    return 0;
}

void FieldOrderQueue::BuildForStart()
{
    Reset();
    twoLines = gGame.GetStartMode() == kFormationStandingStart ? 0 : 1;
    // The grid side of the pole: with the pole on the negative side the odd places form
    // the first line.
    const bool poleOnNegativeSide = AIDatabase::IsPoleOnNegativeSide();
    const int count = gDynMan.GetActiveCount();
    for (int place = 1; place <= count; ++place) {
        int32_t slot = -1;
        for (int i = 0; i < count && slot < 0; ++i)
            if (const Slot* entry = gDynMan.GetListEntry(i); entry && entry->GetRaceStatus().position == place)
                slot = entry->GetId();
        if (slot < 0)
            continue;
        if (!twoLines)
            Add(slot, 0.0f);
        else
            Append(((place % 2 == 0) != poleOnNegativeSide) ? 0 : 1, slot, 0.0f);
    }
}

// The wire form, two bytes an entry, the second line first: the slot id, then the car's
// eligibility in bit 6 and bit 7 set for the first line. A whole byte for the id carries
// every slot id; six bits would turn ids of 64 and above into other cars.
void FieldOrderQueue::Broadcast()
{
    int entries = 0;
    for (int line = 1; line >= 0; --line)
        for (int i = 0; i < counts[line] && entries < kLineLength; ++i, ++entries) {
            const int32_t id = lines[line][i].slot;
            const bool eligible = IsValidSlot(id) && gDynMan.GetSlot(id).GetRaceStatus().cautionEligible;
            payload[kEntryBytes * entries] = static_cast<uint8_t>(id);
            payload[kEntryBytes * entries + 1] =
                static_cast<uint8_t>((eligible ? kEligibleBit : 0) | (line == 0 ? kFirstLineBit : 0));
        }
    payloadLength = entries;
    lastChange = SessionClock::Seconds();

    const int length = kEntryBytes * entries;
    if (NetComm::IsNetworked()) {
        NetMessage message;
        if (message.Init(kFamilyRaceControl, kNoticeQueueList, length, NetMessage::kNoSlot, lastChange,
                         kClassGuaranteed)) {
            std::memcpy(message.Payload(), payload, static_cast<size_t>(length));
            NetComm::SendMessage(message, 1, -1, -1);
        }
        return;
    }
    NetMessage& message = OutgoingMessages().Acquire();
    if (message.Init(kFamilyRaceControl, kNoticeQueueList, length, NetMessage::kNoSlot, lastChange, kClassGuaranteed))
        std::memcpy(message.Payload(), payload, static_cast<size_t>(length));
}

bool FieldOrderQueue::OnQueueMessage(const uint8_t* bytes, int length)
{
    if (length < 0 || length % kEntryBytes != 0 || length > kPayloadSize) {
        TRACE(1, "Field order of %d bytes refused", length);
        return false;
    }
    const int entries = length / kEntryBytes;
    bool seen[DynMan::kDriverSlots] = {};
    for (int i = 0; i < entries; ++i) {
        const int id = bytes[kEntryBytes * i];
        if (id >= DynMan::kDriverSlots || seen[id]) {
            TRACE(1, "Field order refused: slot %d %s", id, id >= DynMan::kDriverSlots ? "unknown" : "repeated");
            return false;
        }
        seen[id] = true;
    }
    payloadLength = entries;
    std::memcpy(payload, bytes, static_cast<size_t>(length));
    for (int line = 0; line < 2; ++line) {
        for (int i = 0; i < counts[line]; ++i)
            lines[line][i] = Entry{kNoCar, -1.0f};
        counts[line] = 0;
    }
    for (int i = 0; i < entries; ++i) {
        const int32_t id = bytes[kEntryBytes * i];
        const uint8_t marks = bytes[kEntryBytes * i + 1];
        Append((marks & kFirstLineBit) ? 0 : 1, id, 0.0f);
        Slot& slot = gDynMan.GetSlot(id);
        if (slot.GetVehicle().GetController() == kControllerRemote)
            slot.GetRaceStatus().cautionEligible = (marks & kEligibleBit) ? 1 : 0;
    }
    TellPlayerCarAhead(*this);
    return true;
}

Slot* Steward::GetCarAheadInFieldOrder(const Slot& slot)
{
    const int32_t ahead = GetFieldOrderQueue().FindCarAhead(slot.GetId());
    return IsValidSlot(ahead) ? &gDynMan.GetSlot(ahead) : nullptr;
}

} // namespace tarn
