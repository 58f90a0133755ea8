// The message record, the two frame pools and the dispatcher of received and local
// records.
#include "App/Source/Replay/NetMessage.h"

#include <cmath>
#include <cstring>

#include "App/Source/Frame/game.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Presentation/trackeffects.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Replay/StateCodec.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/looseobj.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/LittleEndian.h"
#include "Framework/Random.h"
#include "Framework/Trace.h"
#include "Net/GuaranteeTest.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

constexpr size_t kSessionOffset = 4;
constexpr size_t kTimeOffset = 8;
constexpr int kHighestSlot = 104;
// Cars of the race slots only: the safety car is not judged, damaged or repaired.
constexpr int kHighestCarSlot = 103;
// The five thunder sounds among the interface sounds.
constexpr int kFirstThunderSound = 5;
constexpr int kThunderSounds = 5;

// ---- Who may speak for what ----
// Race-wide and session-wide records apply only when they come from the authority; a
// record about one car also when it comes from the node that drives the car. The network
// layer's own notices are not the dispatcher's: it checks them on arrival.
enum class Speaker : uint8_t { kNotDispatched, kAuthority, kAuthorityOrDriver };

struct SenderRule {
    int family;
    int firstType;
    int lastType;
    Speaker speaker;
};

// The first row that holds a record's family and type gives its rule.
constexpr SenderRule kSenderRules[] = {
    {kFamilyVehicleState, 0, NetMessage::kMaxTypeField, Speaker::kAuthorityOrDriver},
    {kFamilyVehicleEvent, 4, 6, Speaker::kAuthority}, // weather state, sky textures, lightning
    {kFamilyVehicleEvent, 0, NetMessage::kMaxTypeField, Speaker::kAuthorityOrDriver},
    {kFamilySoundEvent, 2, 3, Speaker::kAuthority}, // thunder, pit horn
    {kFamilySoundEvent, 0, NetMessage::kMaxTypeField, Speaker::kAuthorityOrDriver},
    {kFamilyRaceControl, 0, 6, Speaker::kNotDispatched},
    {kFamilyRaceControl, kNoticeRaceOrder, kNoticeRaceOrder, Speaker::kAuthority},
    {kFamilyRaceControl, kNoticeMarshalFlags, kNoticeMarshalFlagsMore, Speaker::kAuthority},
    {kFamilyRaceControl, kNoticeStartCountdown, kNoticeFlag, Speaker::kAuthority},
    {kFamilyRaceControl, kNoticePitExitNear, kNoticePitExitClear, Speaker::kAuthority},
    {kFamilyRaceControl, kNoticeQueueList, kNoticeSafetyCarLap, Speaker::kAuthority},
    {kFamilyRaceControl, kNoticeGridOrder, kNoticeGridOrder, Speaker::kAuthority},
    {kFamilyRaceControl, kNoticeTrackClosed, kNoticeTrackOpen, Speaker::kAuthority},
    {kFamilyRaceControl, kNoticeGuaranteeTest, kNoticeGuaranteeTest, Speaker::kAuthority},
    {kFamilyRaceControl, kNoticeCarInBox, kNoticeCarInBox, Speaker::kAuthorityOrDriver},
    {kFamilyRaceControl, kNoticeTrackOpen + 1, NetMessage::kMaxTypeField, Speaker::kNotDispatched},
    {kFamilyRaceControl, 0, NetMessage::kMaxTypeField, Speaker::kAuthorityOrDriver},
    {kFamilyPitStop, 0, NetMessage::kMaxTypeField, Speaker::kAuthorityOrDriver},
};

Speaker SpeakerFor(int family, int type)
{
    for (const SenderRule& rule : kSenderRules)
        if (rule.family == family && type >= rule.firstType && type <= rule.lastType)
            return rule.speaker;
    return Speaker::kNotDispatched;
}

// On the authority: records this node made itself; on a client: records the host sent.
bool IsFromAuthority(const NetMessage& message)
{
    const int32_t authority = NetComm::IsAuthority() ? NetComm::GetLocalNodeId() : NetComm::GetHostNodeId();
    return message.GetSender() == authority;
}

// On the host a client's record carries the client's own slot; on a client a car's record
// carries the car's node as its sender.
bool IsFromAuthorityOrDriver(const NetMessage& message)
{
    return IsFromAuthority(message) || message.GetSender() == NetComm::GetSlotNodeId(message.GetSlot());
}

// ---- The payload length of each row ----
constexpr int kAnyEvenLength = -2;

struct LengthRule {
    int family;
    int type;
    int length;
    int shortLength; // a second length the row allows, or -1
};

constexpr LengthRule kLengthRules[] = {
    {kFamilyVehicleState, 0, StateCodec::kVehicleStateSize, -1},
    {kFamilyVehicleState, 7, 14, -1},
    {kFamilyVehicleEvent, 2, 18, 6},
    {kFamilyVehicleEvent, 4, Weather::kPackedStateSize, -1},
    {kFamilyVehicleEvent, 6, 1, -1},
    {kFamilyVehicleEvent, 7, 14, -1},
    {kFamilyVehicleEvent, 8, 4, -1},
    {kFamilyVehicleEvent, 9, 28, -1},
    {kFamilySoundEvent, 0, 3, -1},
    {kFamilySoundEvent, 1, 7, -1},
    {kFamilySoundEvent, 2, 1, -1},
    {kFamilySoundEvent, 3, 0, -1},
    {kFamilySoundEvent, 4, 1, -1},
    {kFamilyRaceControl, kNoticeMarshalFlags, kAnyEvenLength, -1},
    {kFamilyRaceControl, kNoticeMarshalFlagsMore, kAnyEvenLength, -1},
    {kFamilyRaceControl, kNoticeFlag, 2, -1},
    {kFamilyRaceControl, kNoticeQueueJoin, 4, -1},
    {kFamilyPitStop, 0, 4, -1},
    {kFamilyPitStop, 5, 1, -1},
    {kFamilyPitStop, 6, PitCrew::kCrewMessageSize, -1},
    {kFamilyPitStop, 7, PitCrew::kCrewMessageSize, -1},
};

// Rows without a length here check their payload in their own handler.
bool HasRowLength(int family, int type, int length)
{
    for (const LengthRule& rule : kLengthRules) {
        if (rule.family != family || rule.type != type)
            continue;
        if (rule.length == kAnyEvenLength)
            return length % 2 == 0;
        return length == rule.length || length == rule.shortLength;
    }
    return true;
}

void TraceDropped(const NetMessage& message, const char* why)
{
    if (message.GetFamily() == kFamilyRaceControl)
        TRACE(1, "Dropped race-control notice %d for slot %d from node %d: %s", message.GetType(), message.GetSlot(),
              message.GetSender(), why);
    else
        TRACE(1, "Dropped record of family %d type %d for slot %d from node %d: %s", message.GetFamily(),
              message.GetType(), message.GetSlot(), message.GetSender(), why);
}

// The slot a car record names, or null for a slot outside the array.
Slot* AddressedSlot(const NetMessage& message, int highest = kHighestSlot)
{
    const int slot = message.GetSlot();
    return slot <= highest ? &gDynMan.GetSlot(slot) : nullptr;
}

int32_t ControllerOf(const Slot& slot) { return slot.GetVehicle().GetController(); }

// ---- Family 1: car states ----
void DispatchVehicleState(const NetMessage& message)
{
    Slot* slot = AddressedSlot(message);
    // Only a car driven by received states takes them: this node drives the others.
    if (!slot || ControllerOf(*slot) != kControllerRemote)
        return;
    switch (message.GetType()) {
    case 0: // full state
        NetComm::StoreRemoteVehicleState(message);
        slot->SetLightBits(StateCodec::GetStatusBits(message.Payload()));
        return;
    case 7: // brief state
        // A brief state carries no status words: its bytes 4-7 are the velocity, so the
        // lights stay as the last full state set them.
        NetComm::StoreRemoteVehicleState(message);
        return;
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
        // The loose objects the other node moves.
        LooseObjectManager::ApplyReceivedState(message);
        return;
    default:
        return;
    }
}

// ---- Family 2: car events and the weather ----
void ApplyImpact(const NetMessage& message, Slot& slot)
{
    const uint8_t* p = message.Payload();
    // The sender's state time of the impact.
    const float time = le::GetFloat(p + 6);
    if (!std::isfinite(time))
        return TraceDropped(message, "impact time not a number");
    // The sender scaled the contact point into the byte range by these halves of the
    // car's size.
    using SC = StateCodec;
    const float point[3] = {SC::UnpackSignedUnit(p[0]) * 2.0f, SC::UnpackSignedUnit(p[1]) * 1.5f,
                            SC::UnpackSignedUnit(p[2]) * 3.5f};
    const float force[3] = {SC::UnpackSignedUnit(p[3]), SC::UnpackSignedUnit(p[4]), SC::UnpackSignedUnit(p[5])};
    const float normal[3] = {SC::UnpackSignedUnit(p[10]), SC::UnpackSignedUnit(p[11]), SC::UnpackSignedUnit(p[12])};
    VehGraphics& graphics = slot.GetVehicle().GetGraphics();
    graphics.ApplyImpact(time, point, force);
    graphics.ForwardContact(point, force, normal, time, p[13]);
}

void ApplyEffectBurst(const NetMessage& message, Slot& slot)
{
    if (!slot.IsShown() || !SpecialFX::Exists())
        return;
    const uint8_t* p = message.Payload();
    float point[3];
    StateCodec::UnpackPosition(p, point);
    const float direction[3] = {StateCodec::UnpackSignedUnit(p[8]), StateCodec::UnpackSignedUnit(p[9]),
                                StateCodec::UnpackSignedUnit(p[10])};
    // A mark on the wall the car touched, facing along the recorded direction.
    if (Reaction* mark = SpecialFX::wallSkid)
        mark->PlaceWallSkid(Vec3(point[0], point[1], point[2]), Vec3(direction[0], direction[1], direction[2]),
                            static_cast<float>(p[11]) / 255.0f, 0xFFFFFFu, nullptr);
}

void DispatchVehicleEvent(const NetMessage& message)
{
    const uint8_t* p = message.Payload();
    switch (message.GetType()) {
    case 0: { // backfire; the time word carries the car's backfire time
        Slot* slot = AddressedSlot(message, kHighestCarSlot);
        if (!slot)
            return;
        if (!std::isfinite(message.GetTime()))
            return TraceDropped(message, "backfire time not a number");
        slot->GetVehicle().GetGraphics().StartBackfire(message.GetTime());
        slot->GetVehicle().GetSounds().PlayBackfire();
        return;
    }
    case 2: { // visual state; the short form leaves out byte 6 and bytes 8-11, all zero
        Slot* slot = AddressedSlot(message, kHighestCarSlot);
        if (!slot || ControllerOf(*slot) == kControllerLocalPlayer || ControllerOf(*slot) == kControllerComputer)
            return;
        uint8_t state[VehGraphics::kVisualStateSize];
        std::memcpy(state, p, sizeof state);
        if (message.GetPayloadLength() == 6) {
            state[6] = 0;
            std::memset(state + 8, 0, 4);
        }
        slot->GetVehicle().GetGraphics().SetVisualState(state);
        return;
    }
    case 4:
        Weather::ReceiveState(message);
        return;
    case 5:
        if (!Weather::ReceiveSkyTextures(message))
            TraceDropped(message, "sky texture names not all within the payload");
        return;
    case 6:
        Weather::flash = static_cast<float>(p[0]) / 255.0f;
        return;
    case 7:
        if (Slot* slot = AddressedSlot(message, kHighestCarSlot))
            ApplyImpact(message, *slot);
        return;
    case 8: { // damage reset at a session time
        Slot* slot = AddressedSlot(message, kHighestCarSlot);
        if (!slot)
            return;
        const float time = le::GetFloat(p);
        if (!std::isfinite(time))
            return TraceDropped(message, "damage reset time not a number");
        slot->GetVehicle().GetGraphics().RepairAll(time);
        return;
    }
    case 9:
        if (Slot* slot = AddressedSlot(message))
            ApplyEffectBurst(message, *slot);
        return;
    default:
        return;
    }
}

// ---- Family 3: sounds; a car's recorded sounds replay only on a replay car ----
void DispatchSoundEvent(const NetMessage& message)
{
    const uint8_t* p = message.Payload();
    const int type = message.GetType();
    switch (type) {
    case 2: // thunder
        if (!Options::IsMenuActive())
            Sound::PlayInterfaceSound(kFirstThunderSound + Rand() % kThunderSounds, static_cast<float>(p[0]) / 255.0f);
        return;
    case 3: // pit horn; its time is the one the steward's 3-second limit reads
        if (!std::isfinite(message.GetTime()))
            return TraceDropped(message, "pit horn time not a number");
        AmbientSounds::TriggerPitHorn();
        AmbientSounds::SetLastPitHornTime(message.GetTime());
        return;
    default:
        break;
    }
    Slot* slot = AddressedSlot(message);
    if (!slot || ControllerOf(*slot) != kControllerReplay)
        return;
    VehicleSoundSet& sounds = slot->GetVehicle().GetSounds();
    switch (type) {
    case 0: {
        const VehicleSoundMessage sample = VehicleSoundMessage::Unpack(p);
        sounds.PlaySample(sample.channel, sample.mode, sample.volume, sample.pitch);
        return;
    }
    case 1: {
        const VehicleSoundMessage sample = VehicleSoundMessage::UnpackAt(p);
        sounds.PlaySampleAt(sample.channel, sample.mode, sample.volume, sample.pitch, sample.point);
        return;
    }
    case 4:
        // The sender packs the transmission torque into the byte.
        sounds.transmissionTorque = StateCodec::UnpackSpeedByte(p[0]);
        sounds.driveRatio = slot->GetVehicle().GetDriveRatio();
        return;
    default:
        return;
    }
}

// ---- Family 4: race control ----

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
    if (message.GetSlot() == DynMan::kSafetyCarSlot) {
        if (ControllerOf(*slot) >= kControllerRemote &&
            (Steward::GetFlagState() > 0 || gGame.GetRacePhase() < kPhaseGreen))
            SafetyCar::AcceptLine(line);
        return;
    }
    slot->GetRaceStatus().OnCrossingNotice(segmentTime, message.GetTime(), line, lapsBefore);
}

void DispatchRaceControl(const NetMessage& message)
{
    const int type = message.GetType();
    const int length = message.GetPayloadLength();
    const uint8_t* payload = message.Payload();
    const bool playback = ReplayManager::IsPlaybackState();
    const bool authority = NetComm::IsAuthority();

    switch (type) {
    case kNoticeRaceOrder:
        if (!RaceStatus::ApplyRaceOrder(payload, length))
            TraceDropped(message, "bad running order");
        return;
    case kNoticeGridOrder:
        if (!RaceStatus::ApplyGridOrder(payload, length))
            TraceDropped(message, "bad grid order");
        return;
    case kNoticeStartCountdown:
    case kNoticeRacePhase:
    case kNoticeFormationTime:
        if (playback && type != kNoticeFormationTime)
            return;
        return ApplyPhaseNotice(message);
    case kNoticeRetire:
    case kNoticeUnretire:
    case kNoticeDisqualify: {
        Slot* slot = AddressedSlot(message);
        if (playback || !slot)
            return;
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
    case kNoticeMarshalFlags:
    case kNoticeMarshalFlagsMore:
        Steward::OnMarshalFlagsMessage(payload, length / 2, type == kNoticeMarshalFlags);
        return;
    case kNoticeFlag:
        if (!playback && !authority && gGame.GetRacePhase() >= kPhaseGreen && gGame.GetRacePhase() <= kPhaseRed)
            Steward::SetFlag(payload[0], payload[1] == NetMessage::kNoSlot ? -1 : payload[1]);
        return;
    case kNoticePenalty:
    case kNoticePenaltyServed: {
        if (playback)
            return;
        if (message.GetSlot() > kHighestCarSlot)
            return TraceDropped(message, "no such car");
        if (length != (type == kNoticePenalty ? 1 : 0))
            return TraceDropped(message, "payload of the wrong length");
        RaceStatus& status = gDynMan.GetSlot(message.GetSlot()).GetRaceStatus();
        if (type == kNoticePenalty)
            status.OnPenaltyAdded(static_cast<int8_t>(payload[0]));
        else
            status.OnPenaltyServed();
        return;
    }
    case kNoticePitExitNear:
    case kNoticePitExitClear:
        Steward::SetPitExitWarning(type == kNoticePitExitNear);
        return;
    case kNoticeQueueList:
        if (!authority && !playback && !Steward::GetFieldOrderQueue().OnQueueMessage(payload, length))
            TraceDropped(message, "bad field order");
        return;
    case kNoticeSafetyCarOut:
    case kNoticeSafetyCarIn:
        if (!authority && !playback)
            SafetyCar::OnLightsNotice(type == kNoticeSafetyCarOut);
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
    case kNoticeQueueJoin: {
        // A client's player asks to join the queue, with its caution crossings as its own
        // node counts them; the host keeps both.
        Slot* slot = AddressedSlot(message, kHighestCarSlot);
        if (!authority || playback || !slot)
            return;
        if (!std::isfinite(message.GetTime()))
            return TraceDropped(message, "queue request time not a number");
        slot->GetRaceStatus().cautionCrossings = le::GetInt32(payload);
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
        GuaranteeTest::OnMessage(payload, length);
        return;
    case kNoticeCarInBox:
        if (Slot* slot = AddressedSlot(message))
            slot->GetVehicle().GetPitAction().MarkTyresChanged();
        return;
    default:
        return;
    }
}

// ---- Family 6: pit stops ----
void DispatchPitStop(const NetMessage& message)
{
    const uint8_t* p = message.Payload();
    const int type = message.GetType();
    if (type <= 4) {
        Slot* slot = AddressedSlot(message, kHighestCarSlot);
        if (!slot)
            return;
        Vehicle& car = slot->GetVehicle();
        switch (type) {
        case 0: {
            const float time = le::GetFloat(p);
            if (!std::isfinite(time))
                return TraceDropped(message, "repair time not a number");
            car.FinishDriverChange();
            car.GetGraphics().RepairPartly(time);
            return;
        }
        // The stop at the box repaired the front wing, the rear wing or the suspension.
        case 1:
            return car.GetPitAction().SetItemNeeded(false, PitAction::kItemSplitter);
        case 2:
            return car.GetPitAction().SetItemNeeded(false, PitAction::kItemRearWing);
        case 3:
            return car.GetPitAction().SetItemNeeded(false, PitAction::kItemSuspension);
        default:
            return car.FinishStopGo();
        }
    }
    Slot* slot = AddressedSlot(message);
    if (!slot)
        return;
    switch (type) {
    case 5:
        if (ControllerOf(*slot) == kControllerRemote)
            slot->GetVehicle().GetPitAction().ApplyPitStateMessage(message);
        return;
    case 6:
    case 7:
        if (PitCrew* crew = PitCrew::ForSlot(message.GetSlot()))
            type == 6 ? crew->ApplyStateRecord(p) : crew->ApplyMemberRecord(p);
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

bool NetMessage::HasRightfulSender() const
{
    switch (SpeakerFor(GetFamily(), GetType())) {
    case Speaker::kAuthority:
        return IsFromAuthority(*this);
    case Speaker::kAuthorityOrDriver:
        return IsFromAuthorityOrDriver(*this);
    default:
        return false;
    }
}

void NetMessage::Dispatch() const
{
    const int family = GetFamily();
    const int type = GetType();
    if (GetPayloadLength() > kMaxPayload || SpeakerFor(family, type) == Speaker::kNotDispatched)
        return;
    if (!HasRightfulSender())
        return TraceDropped(*this, "not from a node that may speak for it");
    if (!HasRowLength(family, type, GetPayloadLength()))
        return TraceDropped(*this, "payload of the wrong length");
    switch (family) {
    case kFamilyVehicleState:
        return DispatchVehicleState(*this);
    case kFamilyVehicleEvent:
        return DispatchVehicleEvent(*this);
    case kFamilySoundEvent:
        return DispatchSoundEvent(*this);
    case kFamilyRaceControl:
        return DispatchRaceControl(*this);
    case kFamilyPitStop:
        return DispatchPitStop(*this);
    default:
        return;
    }
}

void SendAllVehicleStates()
{
    for (int i = 0; i < gDynMan.GetActiveCount(); ++i)
        if (Slot* slot = gDynMan.GetListEntry(i))
            slot->SendVehicleState();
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
