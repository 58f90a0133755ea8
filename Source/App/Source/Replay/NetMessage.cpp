// The message record, the two frame pools and the dispatcher of received and local
// records.
#include "App/Source/Replay/NetMessage.h"

#include <cmath>
#include <cstring>

#include "App/Source/Frame/game.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/racestatus.h"
#include "App/Source/World/slot.h"
#include "Framework/LittleEndian.h"
#include "Framework/Trace.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

constexpr size_t kSessionOffset = 4;
constexpr size_t kTimeOffset = 8;
constexpr int kHighestSlot = 104;
// Penalties are for the race slots only; the safety car is not judged.
constexpr int kHighestCarSlot = 103;

// Race-wide decisions are the authority's alone. On the authority that means records
// this node made itself; on a client, records the host sent.
bool IsFromAuthority(const NetMessage& message)
{
    const int32_t authority = NetComm::IsAuthority() ? NetComm::GetLocalNodeId() : NetComm::GetHostNodeId();
    return message.GetSender() == authority;
}

// A car's own retirement or disqualification may also come from the node that drives it.
bool IsFromAuthorityOrDriver(const NetMessage& message)
{
    return IsFromAuthority(message) || message.GetSender() == NetComm::GetSlotNodeId(message.GetSlot());
}

void TraceDropped(const NetMessage& message, const char* why)
{
    TRACE(1, "Dropped race-control notice %d for slot %d from node %d: %s", message.GetType(),
          message.GetSlot(), message.GetSender(), why);
}

// The slot a car notice names, or null for a slot outside the array.
Slot* AddressedSlot(const NetMessage& message)
{
    const int slot = message.GetSlot();
    return slot <= kHighestSlot ? &gDynMan.GetSlot(slot) : nullptr;
}

// The start lights (two times), a phase command (a phase and its end) and the skip time.
// A record of another length, a phase outside 0..8 or a time that is not a number never
// reaches the phase machine.
void ApplyPhaseNotice(const NetMessage& message)
{
    const int type = message.GetType();
    const int length = message.GetPayloadLength();
    const uint8_t* payload = message.Payload();
    const int expected = type == kNoticeFormationTime ? 4 : 8;
    if (length != expected)
        return TraceDropped(message, "payload of the wrong length");
    switch (type) {
    case kNoticeStartCountdown:
        if (!std::isfinite(le::GetFloat(payload)) || !std::isfinite(le::GetFloat(payload + 4)))
            return TraceDropped(message, "start lights time not a number");
        Steward::OnStartLightsMessage(message);
        return;
    case kNoticeRacePhase: {
        const int32_t phase = le::GetInt32(payload);
        const float end = le::GetFloat(payload + 4);
        if (phase < kPhaseBefore || phase > kPhaseCheckered)
            return TraceDropped(message, "no such race phase");
        if (!std::isfinite(end))
            return TraceDropped(message, "phase end not a number");
        Steward::SetSessionPhaseTimes(phase, end);
        return;
    }
    default: {
        const float skip = le::GetFloat(payload);
        // The skip time's two marks, none and done, are the largest finite floats.
        if (!std::isfinite(skip))
            return TraceDropped(message, "skip time not a number");
        Steward::SetSkipTime(skip);
        return;
    }
    }
}

// A timing-line crossing of another node's car. The line id indexes the lap tables and
// the times become lap and race times, so a record that could not have come from a
// timing line never reaches a race status.
void ApplyCrossingNotice(const NetMessage& message)
{
    Slot* slot = AddressedSlot(message);
    if (!slot)
        return TraceDropped(message, "no such car");
    if (message.GetPayloadLength() != RaceStatus::kCrossingPayloadSize)
        return TraceDropped(message, "payload of the wrong length");
    const uint8_t* payload = message.Payload();
    const float segmentTime = le::GetFloat(payload);
    const int32_t line = le::GetInt16(payload + 4);
    const int32_t lapsBefore = le::GetInt16(payload + 6);
    if (!std::isfinite(segmentTime) || !std::isfinite(message.GetTime()))
        return TraceDropped(message, "crossing time not a number");
    if (line < RaceStatus::kFinishLine || line > RaceStatus::kStartLine)
        return TraceDropped(message, "no such timing line");
    if (lapsBefore < 0)
        return TraceDropped(message, "negative lap count");
    if (!IsFromAuthorityOrDriver(message))
        return TraceDropped(message, "neither from the race authority nor from the car's node");
    if (message.GetSlot() == DynMan::kSafetyCarSlot) {
        if (slot->GetVehicle().GetController() >= kControllerRemote &&
            (Steward::GetFlagState() > 0 || gGame.GetRacePhase() < kPhaseGreen))
            SafetyCar::OnLineCrossing(segmentTime, line, lapsBefore);
        return;
    }
    slot->GetRaceStatus().OnCrossingNotice(segmentTime, message.GetTime(), line, lapsBefore);
}

void DispatchRaceControl(const NetMessage& message)
{
    const int type = message.GetType();
    const int length = message.GetPayloadLength();
    const uint8_t* payload = message.Payload();
    const bool playback = ReplayManager::IsPlaying();
    const bool authority = NetComm::IsAuthority();

    switch (type) {
    case kNoticeRaceOrder:
        if (!IsFromAuthority(message))
            return TraceDropped(message, "not from the race authority");
        if (!RaceStatus::ApplyRaceOrder(payload, length))
            TraceDropped(message, "bad running order");
        return;
    case kNoticeGridOrder:
        if (!IsFromAuthority(message))
            return TraceDropped(message, "not from the race authority");
        if (!RaceStatus::ApplyGridOrder(payload, length))
            TraceDropped(message, "bad grid order");
        return;
    case kNoticeStartCountdown:
    case kNoticeRacePhase:
    case kNoticeFormationTime:
        if (playback && type != kNoticeFormationTime)
            return;
        if (!IsFromAuthority(message))
            return TraceDropped(message, "not from the race authority");
        return ApplyPhaseNotice(message);
    case kNoticeRetire:
    case kNoticeUnretire:
    case kNoticeDisqualify: {
        Slot* slot = AddressedSlot(message);
        if (playback || !slot)
            return;
        if (!IsFromAuthorityOrDriver(message))
            return TraceDropped(message, "neither from the race authority nor from the car's node");
        RaceStatus& status = slot->GetRaceStatus();
        if (type == kNoticeRetire)
            status.ApplyRetirement(true, length >= 1 ? static_cast<int8_t>(payload[0]) : 0);
        else if (type == kNoticeUnretire)
            status.ApplyRetirement(false, 0);
        else
            status.ApplyDisqualification();
        return;
    }
    case kNoticeLineCrossing:
        return ApplyCrossingNotice(message);
    case kNoticePostStates:
    case kNoticePostStatesReset:
        Steward::ApplyPostStates(payload, length / 2, type == kNoticePostStatesReset);
        return;
    case kNoticeFlag:
        if (!playback && !authority && length >= 2 && gGame.GetRacePhase() >= kPhaseGreen &&
            gGame.GetRacePhase() <= kPhaseRed)
            Steward::ShowFlag(static_cast<int8_t>(payload[0]), static_cast<int8_t>(payload[1]));
        return;
    case kNoticePenalty:
    case kNoticePenaltyServed: {
        if (playback)
            return;
        if (message.GetSlot() > kHighestCarSlot)
            return TraceDropped(message, "no such car");
        if (length != (type == kNoticePenalty ? 1 : 0))
            return TraceDropped(message, "payload of the wrong length");
        if (!IsFromAuthorityOrDriver(message))
            return TraceDropped(message, "neither from the race authority nor from the car's node");
        RaceStatus& status = gDynMan.GetSlot(message.GetSlot()).GetRaceStatus();
        if (type == kNoticePenalty)
            status.OnPenaltyAdded(static_cast<int8_t>(payload[0]));
        else
            status.OnPenaltyServed();
        return;
    }
    case kNoticeFlagOn:
    case kNoticeFlagOff:
        Steward::SetNoticeFlag(type == kNoticeFlagOn);
        return;
    case kNoticeQueueList:
        if (!authority && !playback)
            Steward::GetFieldOrderQueue().ApplyList(payload, length);
        return;
    case kNoticeSafetyCarOut:
    case kNoticeSafetyCarIn:
        if (!authority && !playback)
            SafetyCar::SetOut(type == kNoticeSafetyCarOut);
        return;
    case kNoticeSafetyCarLap:
        if (!playback) {
            SafetyCar::SetInFlag();
            SafetyCar::CountLap();
        }
        return;
    case kNoticeBackOfGrid:
        if (authority && gGame.GetSessionType() == kSessionWarmup && AddressedSlot(message))
            Steward::SendToBackOfGrid(message.GetSlot());
        return;
    case kNoticePitRequest: {
        Slot* slot = AddressedSlot(message);
        if (!slot || length < 4)
            return;
        slot->GetComputerDriver().SetRequestedPitLap(le::GetInt32(payload));
        if (authority)
            Steward::GetFieldOrderQueue().Add(message.GetSlot(), message.GetTime());
        return;
    }
    case kNoticeQueueRemove:
    case kNoticeQueueLeave:
        if (!authority || playback || !AddressedSlot(message))
            return;
        if (type == kNoticeQueueRemove)
            Steward::GetFieldOrderQueue().RemoveSlot(message.GetSlot());
        else
            Steward::GetFieldOrderQueue().MoveToBack(message.GetSlot());
        return;
    case kNoticeTrackClosed:
    case kNoticeTrackOpen:
        if (!playback)
            NetComm::SetTrackOpen(type == kNoticeTrackOpen);
        return;
    case kNoticeGuaranteeTest:
        NetComm::ReadGuaranteeTest(payload, length);
        return;
    case kNoticeCarInBox:
        if (Slot* slot = AddressedSlot(message))
            PitAction::SetCarInBox(*slot);
        return;
    default:
        return;
    }
}

} // namespace

uint32_t NetMessage::GetHeader() const { return le::GetUInt32(bytes_); }
void NetMessage::SetHeader(uint32_t header) { le::PutUInt32(bytes_, header); }
int32_t NetMessage::GetSessionType() const { return le::GetInt32(bytes_ + kSessionOffset); }
float NetMessage::GetTime() const { return le::GetFloat(bytes_ + kTimeOffset); }
int32_t NetMessage::GetSender() const { return le::GetInt32(bytes_ + kSenderOffset); }
void NetMessage::SetSender(int32_t node) { le::PutInt32(bytes_ + kSenderOffset, node); }
void NetMessage::SetTime(float time) { le::PutFloat(bytes_ + kTimeOffset, time); }

void NetMessage::SetPayloadLength(int length)
{
    if (length < 0 || length > kMaxPayload)
        return;
    SetHeader((GetHeader() & ~(0x3FFu << 8)) | (static_cast<uint32_t>(length) << 8));
}

bool NetMessage::Init(int family, int type, int length, int slot, float time, int messageClass)
{
    if (slot < 0 || slot > kMaxSlotField || length < 0 || length > kMaxPayload || type < 0 ||
        type > kMaxTypeField || messageClass < 0 || messageClass > kMaxClassField || family < 0 ||
        family > kMaxFamilyField) {
        TRACE(1, "NetMessage::Init refused family %d type %d length %d slot %d class %d", family, type, length,
              slot, messageClass);
        return false;
    }
    const uint32_t header = static_cast<uint32_t>(slot) | (static_cast<uint32_t>(length) << 8) |
                            (static_cast<uint32_t>(type) << 18) | (static_cast<uint32_t>(messageClass) << 27) |
                            (static_cast<uint32_t>(family) << 29);
    SetHeader(header);
    le::PutInt32(bytes_ + kSessionOffset, gGame.GetSessionType());
    le::PutFloat(bytes_ + kTimeOffset, time);
    SetSender(NetComm::GetLocalNodeId());
    return true;
}

NetMessage& NetMessage::Copy(const NetMessage& other)
{
    if (this == &other)
        return *this;
    const int length = other.GetPayloadLength();
    if (length > kMaxPayload) {
        TRACE(1, "NetMessage::Copy refused a payload length of %d", length);
        return *this;
    }
    std::memcpy(bytes_, other.bytes_, kHeaderSize + static_cast<size_t>(length));
    SetSender(other.GetSender());
    return *this;
}

void NetMessage::Dispatch() const
{
    if (GetPayloadLength() > kMaxPayload)
        return;
    if (GetFamily() == kFamilyRaceControl)
        DispatchRaceControl(*this);
}

NetMessage& MessagePool::Acquire()
{
    NetMessage& record = records_[end_];
    // The end position is bounded too: records acquired during a drain come after the
    // drained ones, and the spare record is the last one there is.
    if (count_ < kUsable && end_ < kUsable) {
        ++count_;
        ++end_;
    } else {
        ++lost_;
    }
    return record;
}

bool MessagePool::NextCopy(NetMessage& out)
{
    if (cursor_ == end_) {
        cursor_ = head_;
        return false;
    }
    out.Copy(records_[cursor_]);
    ++cursor_;
    return true;
}

void MessagePool::Drain()
{
    // end_ is read on every pass: a handler may acquire a record that belongs to this
    // same frame.
    while (head_ != end_) {
        records_[head_].Dispatch();
        ++head_;
        --count_;
    }
    if (lost_ > 0)
        TRACE(1, "Message pool full: %d messages lost this frame", lost_);
    Clear();
}

void MessagePool::Clear()
{
    count_ = 0;
    end_ = head_ = cursor_ = 0;
    lost_ = 0;
}

MessagePool& IncomingMessages()
{
    static MessagePool pool;
    return pool;
}

MessagePool& OutgoingMessages()
{
    static MessagePool pool;
    return pool;
}

} // namespace tarn
