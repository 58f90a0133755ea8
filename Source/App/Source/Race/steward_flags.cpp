// The flag marshals and the full-course caution: the list of marshals along the lap, the
// flags the authority gives them from the cars around them and sends to every node, the
// danger score of slow cars that calls a caution, and the caution's states from the call
// to the green flag, with their texts and race phases on every node.
#include <algorithm>
#include <cmath>
#include <vector>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Pit/flagmarshal.h"
#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward_local.h"
#include "App/Source/Race/tracksectors.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Sound/pitradio.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/driver.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "App/Source/World/waypoint.h"
#include "Framework/ConfigTree.h"
#include "Framework/Dictionary.h"
#include "Framework/LittleEndian.h"
#include "Framework/Random.h"
#include "Framework/Trace.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

constexpr int32_t kDefaultCautionLaps = 5;
constexpr int32_t kCalledCautionLaps = 3;
constexpr float kNoBroadcastYet = -1e9f;
// The marshals' flags are sent again at least this often, in messages of this many
// entries; an entry is the marshal's index x 64 + its flag.
constexpr float kMarshalBroadcastInterval = 5.0f;
constexpr int kEntriesPerMessage = 16;
constexpr int kEntryIndexShift = 6;
constexpr uint16_t kEntryFlagMask = 0x3F;
// A car on its last lap this close to the line brings out the chequered flag.
constexpr float kChequeredReach = 75.0f;
// Slow cars: the share of a waypoint's speed below which a car counts as slow, and the
// margin under it; the pit lane's share of its speed limit; how far beyond the edge a
// car still stands on the road; the engine speed of a stalled car.
constexpr float kSlowShare = 0.225f;
constexpr float kFlagsSlowMargin = 60.0f;
constexpr float kPitSlowShare = 0.25f;
constexpr float kStalledEngine = 10.0f;
// After the green the threshold rises from below zero, so that cars leaving the grid
// bring out no yellow: 6 m/s each second from -10 m/s, for the first 20 s.
constexpr float kGridReleaseRate = 6.0f;
constexpr float kGridReleaseOffset = 10.0f;
constexpr float kGridReleaseSpan = 20.0f;
// The danger of a slow car: w scaled, more on the road, more again for a car that is
// standing, stalled or lost a wheel.
constexpr float kDangerSlow = 0.1f;
constexpr float kDangerOnRoad = 0.2f;
constexpr float kExtraOnRoad = 0.1f;
constexpr float kExtraBase = 0.05f;
// No caution in the last two seconds of a timed session.
constexpr float kCautionLateLimit = 2.0f;
// The pit-radio call of a full-course yellow.
constexpr int kCautionRadioMessage = 71;
// The safety car may come in within this window before the pit entry, at least 200 m,
// longer at a slow formation pace, never more than 0.6 of the lap.
constexpr float kPitEntryMargin = 100.0f;
constexpr float kLapShiftMargin = 30.0f;
constexpr float kLeaveWindow = 200.0f;
constexpr float kLeaveWindowScale = 1.25f;
constexpr float kLeaveWindowMaxShare = 0.6f;
// A network car not heard from for this long is not the caution's reference car.
constexpr float kFlagsStaleNetworkCar = 3.0f;
constexpr float kFlagsRaceControlTextSeconds = 5.0f;
constexpr int kFlagsRaceControlTextType = 3;

struct FlagsState {
    std::vector<FlagMarshal*> marshals;
    int32_t flagState = Steward::kFlagGreen;
    int32_t cautionLaps = kDefaultCautionLaps;
    float lastMarshalBroadcast = kNoBroadcastYet;
    float cautionStartDistance = 0.0f;
    float dangerScore = 0.0f;
    // The car whose danger took the score over the caution threshold this frame.
    int32_t triggerSlot = -1;
};
// Built on first use and never destroyed, so that marshals that outlive the race (static
// ones included, whose destructors run at exit in no set order) still find the list to
// leave.
FlagsState& Flags()
{
    static FlagsState* const state = new FlagsState;
    return *state;
}

// Each state's text (null for none) and race phase.
struct FlagStateEntry {
    const char* text;
    int32_t phase;
};
constexpr FlagStateEntry kFlagStates[Steward::kHighestFlagState + 1] = {
    {"Green Flag!", kPhaseGreen},        {"Full-Course Yellow", kPhaseYellow}, {"Full-Course Yellow", kPhaseYellow},
    {"", kPhaseYellow},                  {"", kPhaseYellow},                   {"", kPhaseYellow},
    {nullptr, kPhaseYellow},             {"Green Flag!", kPhaseGreen},         {"Red Flag Detected", kPhaseRed},
};

template <typename Visit>
void ForEachActiveFlagSlot(Visit visit)
{
    const int count = gDynMan.GetActiveCount();
    for (int i = 0; i < count; ++i)
        if (Slot* slot = gDynMan.GetListEntry(i); slot && slot->IsActive())
            visit(*slot);
}

bool IsRaceOneOrTwo()
{
    const int32_t session = gGame.GetSessionType();
    return session == kSessionRace1 || session == kSessionRace2;
}

// The slot of an id from a table, when it exists and has been heard from lately.
Slot* LiveSlot(int32_t id, float now)
{
    if (id < 0 || id >= DynMan::kDriverSlots)
        return nullptr;
    Slot& slot = gDynMan.GetSlot(id);
    if (!slot.IsActive())
        return nullptr;
    if (slot.GetVehicle().GetController() == kControllerRemote && !(slot.GetReportedClock() > now - kFlagsStaleNetworkCar))
        return nullptr;
    return &slot;
}

// The car the caution watches: the leader of the running order before the safety car
// leads, then the head of the queue behind it.
Slot* ReferenceCar()
{
    const float now = SessionClock::Seconds();
    const bool running = Flags().flagState <= Steward::kFlagCautionCalled;
    for (int i = 0; i < DynMan::kDriverSlots; ++i) {
        const int32_t id = running ? Steward::GetPositionTableEntry(i) : Steward::GetFieldOrderQueue().GetEntry(i);
        if (Slot* slot = LiveSlot(id, now))
            return slot;
    }
    return nullptr;
}

bool InCaution(const Slot* slot)
{
    return slot && slot->GetRaceStatus().carPhase == RaceStatus::kCarPhaseCaution;
}

// The slowest a car may go at its waypoint before it counts as slow; -1 (never slow)
// for a car in the pit lane.
float SlowThreshold(const Vehicle& vehicle, const Waypoint& waypoint, float now)
{
    float v;
    if (waypoint.pathId == 0)
        v = std::max(kSlowShare * waypoint.brakingSpeed, waypoint.brakingSpeed - kFlagsSlowMargin);
    else
        v = vehicle.IsInPitLane() ? -1.0f : kPitSlowShare * Steward::GetPitSpeedLimit();
    const float green = Steward::GetScheduledGreen();
    if (IsRaceOneOrTwo() && gGame.GetRacePhase() == kPhaseGreen && now < green + kGridReleaseSpan)
        v = std::min(v, kGridReleaseRate * (now - green) - kGridReleaseOffset);
    return v;
}

bool IsWheelMissing(const Vehicle& vehicle)
{
    const VehGraphics& graphics = vehicle.GetGraphics();
    return !graphics.IsPartStateOn(0) || !graphics.IsPartStateOn(1) || !graphics.IsPartStateOn(2) ||
           !graphics.IsPartStateOn(3);
}

// A slow car: the marshal behind it waves the yellow, and the danger score grows.
void ScoreSlowCar(Slot& slot, float now, float threshold)
{
    Vehicle& vehicle = slot.GetVehicle();
    const Waypoint* waypoint = vehicle.GetNearestWaypoint();
    if (!waypoint)
        return;
    const float v = SlowThreshold(vehicle, *waypoint, now);
    const float forward = Vec3::Dot(vehicle.GetVelocity(), waypoint->unitDirection);
    if (!(forward < v))
        return;
    const RaceStatus& status = slot.GetRaceStatus();
    FlagMarshal* marshal = Steward::GetMarshalBefore(status.lapDistance);
    // On its way to the line for its first lap a car before every marshal is not behind
    // the lap's last one.
    if (status.laps == 0 && marshal == Flags().marshals.back())
        marshal = Flags().marshals.front();
    marshal->SetFlag(FlagMarshal::kYellow);

    const float w = 1.0f - std::clamp(forward / std::max(v, 1.0f), 0.0f, 1.0f);
    const float before = Flags().dangerScore;
    Flags().dangerScore += kDangerSlow * w;
    float extra = kExtraBase;
    if (!vehicle.IsWideOfTrack()) {
        Flags().dangerScore += kDangerOnRoad * w;
        extra += kExtraOnRoad * w;
    }
    if (vehicle.GetStandStillTime() > 0.0f || vehicle.GetEngineSpeed() < kStalledEngine || IsWheelMissing(vehicle))
        Flags().dangerScore += extra;
    if (!(before > threshold) && Flags().dangerScore > threshold)
        Flags().triggerSlot = slot.GetId();
}

float CautionThreshold() { return gPlayerFile.OfCurrentMode(pf::SafetyCarThreshold).Get(); }

bool CautionCalled(float now)
{
    if (NetComm::IsNetworked() || !IsRaceOneOrTwo())
        return false;
    if (static_cast<int32_t>(gPlayerFile.OfCurrentMode(pf::FlagRules).Get()) != 2 ||
        !gPlayerFile.OfCurrentMode(pf::FullCourseYellows).Get())
        return false;
    // Without a safety car nothing would lead the field or end the caution.
    if (!gDynMan.GetSlot(DynMan::kSafetyCarSlot).IsActive())
        return false;
    if (!(Flags().dangerScore > CautionThreshold()))
        return false;
    const int32_t leader = Steward::GetSlotForGridPosition(0);
    const bool leaderNotLast =
        leader >= 0 && leader < DynMan::kDriverSlots &&
        gDynMan.GetSlot(leader).GetRaceStatus().laps < Steward::GetRaceLaps() - 1;
    return leaderNotLast && now < Steward::GetPhaseEnd() - kCautionLateLimit;
}

void SendMarshalFlags()
{
    int32_t entries[kEntriesPerMessage];
    int count = 0;
    bool first = true;
    auto flush = [&]() {
        NetMessage& message = OutgoingMessages().Acquire();
        const int32_t type = first ? kNoticeMarshalFlags : kNoticeMarshalFlagsMore;
        if (message.Init(kFamilyRaceControl, type, 2 * count, NetMessage::kNoSlot, SessionClock::Seconds(),
                         kClassNormal))
            for (int i = 0; i < count; ++i)
                le::PutInt16(message.Payload() + 2 * i, static_cast<int16_t>(entries[i]));
        first = false;
        count = 0;
    };
    const int marshals = static_cast<int>(Flags().marshals.size());
    for (int i = 0; i < marshals; ++i) {
        const int32_t flag = Flags().marshals[i]->GetShownFlag();
        if (flag == FlagMarshal::kNoFlag)
            continue;
        if (count == kEntriesPerMessage)
            flush();
        entries[count++] = (i << kEntryIndexShift) | flag;
    }
    flush();
}

// The sector the local player comes to next: the first after the last part of the lap.
void TellPitRadio()
{
    Slot* player = gDynMan.GetPlayerSlot();
    if (!player || !player->IsActive())
        return;
    const int32_t section = player->GetRaceStatus().lapSection;
    const int sector = section == 2 ? 0 : section + 1;
    PitRadio::OnSectorFlag(sector, Steward::GetSectorFlag(sector));
}

} // namespace

void Steward::AddMarshal(FlagMarshal* marshal)
{
    if (!marshal)
        return;
    auto& list = Flags().marshals;
    const float at = marshal->GetLapDistance();
    const auto place = std::find_if(list.begin(), list.end(), [at](const FlagMarshal* m) { return m->GetLapDistance() > at; });
    list.insert(place, marshal);
}

void Steward::RemoveMarshal(FlagMarshal* marshal)
{
    auto& list = Flags().marshals;
    list.erase(std::remove(list.begin(), list.end(), marshal), list.end());
}

int32_t Steward::GetMarshalCount() { return static_cast<int32_t>(Flags().marshals.size()); }

FlagMarshal* Steward::GetMarshalAt(int n)
{
    return n >= 0 && n < GetMarshalCount() ? Flags().marshals[static_cast<size_t>(n)] : nullptr;
}

FlagMarshal* Steward::GetMarshalBefore(float lapDistance)
{
    const auto& list = Flags().marshals;
    if (list.empty())
        return nullptr;
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if ((*it)->GetLapDistance() <= lapDistance)
            return *it;
    return list.back();
}

FlagMarshal* Steward::GetMarshalAfter(float lapDistance)
{
    const auto& list = Flags().marshals;
    if (list.empty())
        return nullptr;
    for (FlagMarshal* marshal : list)
        if (marshal->GetLapDistance() > lapDistance)
            return marshal;
    return list.front();
}

FlagMarshal* Steward::GetFinishMarshal()
{
    const auto& list = Flags().marshals;
    if (list.empty())
        return nullptr;
    const float lap = AIDatabase::GetLapLength();
    return list.front()->GetLapDistance() > lap - list.back()->GetLapDistance() ? list.back() : list.front();
}

int32_t Steward::GetFlagBehind(float lapDistance)
{
    const FlagMarshal* marshal = GetMarshalBefore(lapDistance);
    return marshal ? marshal->GetShownFlag() : FlagMarshal::kNoFlag;
}

int32_t Steward::GetFlagAhead(float lapDistance)
{
    const FlagMarshal* marshal = GetMarshalAfter(lapDistance);
    return marshal ? marshal->GetShownFlag() : FlagMarshal::kNoFlag;
}

int32_t Steward::GetSectorFlag(int sector)
{
    const int32_t first = TrackSectors::GetFirstMarshal(sector);
    const int32_t last = TrackSectors::GetLastMarshal(sector);
    if (first < 0 || last < first)
        return FlagMarshal::kNoFlag;
    bool chequered = false;
    bool yellow = false;
    for (int32_t i = first; i <= last; ++i) {
        const FlagMarshal* marshal = GetMarshalAt(i);
        if (!marshal)
            break;
        const int32_t flag = marshal->GetShownFlag();
        if (flag == FlagMarshal::kRed)
            return FlagMarshal::kRed;
        chequered = chequered || flag == FlagMarshal::kChequered;
        yellow = yellow || flag == FlagMarshal::kYellow;
    }
    return chequered ? FlagMarshal::kChequered : yellow ? FlagMarshal::kYellow : FlagMarshal::kNoFlag;
}

void Steward::OnMarshalFlagsMessage(const uint8_t* entries, int count, bool clear)
{
    if (clear)
        ResetMarshalFlags();
    for (int i = 0; i < count; ++i) {
        const uint16_t entry = static_cast<uint16_t>(le::GetInt16(entries + 2 * i));
        const int index = entry >> kEntryIndexShift;
        const int32_t flag = entry & kEntryFlagMask;
        FlagMarshal* marshal = GetMarshalAt(index);
        if (!marshal || flag > FlagMarshal::kHighestFlag) {
            TRACE(1, "Marshal flag entry skipped: marshal %d of %d, flag %d", index, GetMarshalCount(), flag);
            continue;
        }
        marshal->SetFlag(flag);
        marshal->ApplyFlag();
    }
}

void Steward::ResetMarshalFlags()
{
    for (FlagMarshal* marshal : Flags().marshals) {
        marshal->SetFlag(FlagMarshal::kNoFlag);
        marshal->ApplyFlag();
    }
}

void Steward::SetFlag(int32_t state, int32_t slotId)
{
    if (state < kFlagGreen || state > kHighestFlagState) {
        TRACE(1, "Caution state %d for slot %d refused", state, slotId);
        return;
    }
    if (state == kFlagGreenToCome) {
        MessageCenter::RemoveMessage(Dictionary::Translate("Cannot Wave Green Yet"));
        Slot* player = gDynMan.GetPlayerSlot();
        if (player && player->IsActive() && player->GetVehicle().GetController() == kControllerLocalPlayer)
            player->GetRaceStatus().CheckFollowing(0.0f, RaceStatus::kFollowGreen);
    }
    if (state == kFlagCautionCalled) {
        ForEachActiveFlagSlot([](Slot& slot) { slot.GetRaceStatus().cautionCrossings = 0; });
        Slot& safetyCar = gDynMan.GetSlot(DynMan::kSafetyCarSlot);
        safetyCar.GetRaceStatus().cautionCrossings = 0;
        SafetyCar::ResetLaps();
        GetFieldOrderQueue().Reset();
    }
    if (state == kFlagGreen)
        ForEachActiveFlagSlot([](Slot& slot) {
            slot.GetRaceStatus().SetCaution(false);
            slot.GetComputerDriver().SetCautionEnded(true);
        });
    const FlagStateEntry& entry = kFlagStates[state];
    if (entry.text) {
        MessageCenter::Post(*entry.text ? Dictionary::Translate(entry.text) : "", kFlagsRaceControlTextType,
                            Game::kMessageColour, kFlagsRaceControlTextSeconds);
    }
    if (state == kFlagCautionCalled || state == kFlagSafetyCarLeads)
        PitRadio::PlayMessage(kCautionRadioMessage);
    gGame.SetRacePhase(entry.phase);
    if (state == kFlagSafetyCarLeads && SafetyCar::IsOut())
        Flags().cautionStartDistance = SafetyCar::GetLapDistance();
    Flags().flagState = state;
}

void Steward::BroadcastFlag(int32_t state, int32_t slotIndex)
{
    const bool slotKnown = slotIndex >= 0 && slotIndex < DynMan::kDriverSlots;
    const uint8_t slotId = slotKnown ? static_cast<uint8_t>(gDynMan.GetSlot(slotIndex).GetId()) : kNoSlot;
    NetMessage& message = OutgoingMessages().Acquire();
    if (message.Init(kFamilyRaceControl, kNoticeFlag, 2, NetMessage::kNoSlot, SessionClock::Seconds(),
                     kClassGuaranteed)) {
        message.Payload()[0] = static_cast<uint8_t>(state);
        message.Payload()[1] = slotId;
    }
    SetFlag(state, slotKnown ? slotId : -1);
}

bool Steward::CanWaveGreen() { return !SafetyCar::IsOut(); }

bool Steward::CanSafetyCarLeave(int32_t extraLaps)
{
    const float lap = AIDatabase::GetLapLength();
    const float e = TrackSectors::GetPitEntryDistance() - kPitEntryMargin;
    auto intoWindow = [&](float x) {
        if (x > e + kLapShiftMargin)
            return x - lap;
        if (x < e - (lap - kLapShiftMargin))
            return x + lap;
        return x;
    };
    const float b = intoWindow(SafetyCar::GetLapDistance());
    const float f = intoWindow(Flags().cautionStartDistance);
    float window = kLeaveWindow;
    float paceSeconds = 0.0f;
    if (const ConfigNode* race = RaceSetup::GetSeasonRaceEntry(nullptr))
        if (const ConfigNode* key = race->FindChild("AIRaceTimeMid"))
            paceSeconds = static_cast<float>(std::atof(key->GetValue()));
    if (paceSeconds > 0.0f)
        window = std::max(kLeaveWindow, GetFormationSpeed() * paceSeconds * kLeaveWindowScale);
    window = std::min(window, kLeaveWindowMaxShare * lap);
    const int32_t needed = extraLaps + (e - window < f ? 1 : 0);
    return e < b && SafetyCar::GetLaps() >= needed;
}

void Steward::UpdateCaution(bool trigger, int32_t slotIndex)
{
    Slot* reference = ReferenceCar();
    switch (Flags().flagState) {
    case kFlagGreen:
        if (trigger) {
            GetFieldOrderQueue().Reset();
            BroadcastFlag(kFlagCautionCalled, slotIndex);
            Flags().cautionLaps = kCalledCautionLaps;
        }
        break;
    case kFlagCautionCalled:
        if (InCaution(reference)) {
            Flags().cautionLaps = (Rand() & 1) + 2;
            BroadcastFlag(kFlagSafetyCarLeads, -1);
        }
        break;
    case kFlagSafetyCarLeads:
        if (CanSafetyCarLeave(0))
            BroadcastFlag(Flags().cautionLaps >= 3 ? kFlagOneLapToGo : kFlagAboutToComeIn, -1);
        break;
    case kFlagOneLapToGo:
        if (CanSafetyCarLeave(1))
            BroadcastFlag(kFlagAboutToComeIn, -1);
        break;
    case kFlagAboutToComeIn:
    case 5:
        if (SafetyCar::GetLaps() >= Flags().cautionLaps - 1)
            BroadcastFlag(kFlagSafetyCarComesIn, -1);
        break;
    case kFlagSafetyCarComesIn:
        SafetyCar::RequestPit();
        if (CanWaveGreen())
            BroadcastFlag(kFlagGreenToCome, -1);
        break;
    case kFlagGreenToCome:
        if (!SafetyCar::IsOut() && !InCaution(reference))
            BroadcastFlag(kFlagGreen, -1);
        break;
    default:
        break;
    }
    if (Flags().flagState >= kFlagSafetyCarLeads && NetComm::IsNetworked())
        UpdateQueue();
}

void Steward::UpdateMarshalFlags()
{
    auto& marshals = Flags().marshals;
    const float now = SessionClock::Seconds();
    Flags().dangerScore = 0.0f;
    Flags().triggerSlot = -1;
    // A track without marshals shows no flag and scores no danger, but a caution called
    // on it still runs to its end.
    if (marshals.empty()) {
        if (Flags().flagState != kFlagGreen)
            UpdateCaution(false, -1);
        return;
    }
    for (FlagMarshal* marshal : marshals)
        marshal->SetFlag(FlagMarshal::kNoFlag);

    ForEachActiveFlagSlot([](Slot& slot) {
        if (slot.GetRaceStatus().blueFlagShown)
            GetMarshalAfter(slot.GetRaceStatus().lapDistance)->SetFlag(FlagMarshal::kBlue);
    });

    FlagMarshal* finish = GetFinishMarshal();
    if (gGame.GetRacePhase() == kPhaseCheckered) {
        finish->SetFlag(FlagMarshal::kChequered);
    } else {
        const float lap = AIDatabase::GetLapLength();
        const bool timeUp = gGame.GetSessionType() == kSessionRace1 &&
                            std::floor(GetPhaseEnd() - now + 0.5f + 0.5f) < 1.0f;
        bool lastMetres = false;
        ForEachActiveFlagSlot([&](Slot& slot) {
            const RaceStatus& status = slot.GetRaceStatus();
            lastMetres = lastMetres || (status.laps == GetRaceLaps() - 1 && lap - status.lapDistance < kChequeredReach);
        });
        if (timeUp || lastMetres)
            finish->SetFlag(FlagMarshal::kChequered);
    }

    const float threshold = CautionThreshold();
    ForEachActiveFlagSlot([now, threshold](Slot& slot) {
        if (slot.GetRaceStatus().finishStatus != RaceStatus::kRetired)
            ScoreSlowCar(slot, now, threshold);
    });

    if (IsRaceOneOrTwo() && static_cast<int32_t>(gPlayerFile.OfCurrentMode(pf::FlagRules).Get()) == 2) {
        const bool trigger = CautionCalled(now);
        if (trigger || Flags().flagState != kFlagGreen)
            UpdateCaution(trigger, Flags().triggerSlot);
    }

    if (gGame.GetRacePhase() == kPhaseRed)
        for (FlagMarshal* marshal : marshals)
            marshal->SetFlag(FlagMarshal::kRed);

    bool changed = false;
    for (FlagMarshal* marshal : marshals)
        if (marshal->GetFlag() != marshal->GetShownFlag()) {
            marshal->ApplyFlag();
            changed = true;
        }
    if (!changed && !(now - Flags().lastMarshalBroadcast > kMarshalBroadcastInterval))
        return;
    Flags().lastMarshalBroadcast = now;
    TellPitRadio();
    SendMarshalFlags();
}

int32_t Steward::GetFlagState() { return Flags().flagState; }
// A car under caution follows in formation until the green is to come.
int32_t Steward::GetFormationCount() { return Flags().flagState; }
int32_t Steward::GetCautionLaps() { return Flags().cautionLaps; }
float Steward::GetDangerScore() { return Flags().dangerScore; }
float Steward::GetCautionStartDistance() { return Flags().cautionStartDistance; }

void Steward::ResetFlags()
{
    ResetMarshalFlags();
    Flags().flagState = kFlagGreen;
    Flags().cautionLaps = kDefaultCautionLaps;
    Flags().lastMarshalBroadcast = kNoBroadcastYet;
}

void Steward::RestoreFlags(int32_t flagState, int32_t cautionLaps)
{
    Flags().flagState = flagState;
    Flags().cautionLaps = cautionLaps;
}

void Steward::ClearFlagsState() { Flags() = FlagsState{}; }

} // namespace tarn
