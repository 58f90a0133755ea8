// The safety car: its deployment at a caution or a formation lap, its wait for the field
// to close up, its laps at the head of the queue, its lights and their notices, and its
// return to the pit box. The authority runs it; the other nodes follow its notices.
#include <cmath>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward_local.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/World/driver.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "App/Source/World/waypoint.h"
#include "Framework/LittleEndian.h"
#include "Framework/Trace.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

// The window of the lap in which the safety car comes out ahead of the leader.
constexpr float kDeployWindowStart = 0.85f;
constexpr float kDeployWindowEnd = 0.95f;
// The waiting ends once the queue leader is this close behind; a leader more than this
// far ahead of the safety car is taken as nearly a lap behind, at the far distance;
// within the near range the gap is measured along the leader's own heading.
constexpr float kCloseUpDistance = 30.0f;
constexpr float kLeaderFarBehind = -50.0f;
constexpr float kLeaderFarDistance = 500.0f;
constexpr float kNearRange = 50.0f;

struct SafetyCarState {
    uint8_t out = 0;
    uint8_t waiting = 0;
    uint8_t extraLap = 0;
    int32_t lapSection = 0;
    int32_t inPit = 0;
    int32_t laps = 0;
    float deployLapDistance = 0.0f;
    float deployTime = 0.0f;
};
SafetyCarState gSafetyCar;

Slot& SafetyCarSlot() { return gDynMan.GetSlot(DynMan::kSafetyCarSlot); }

// The notices have no payload and go to every slot.
bool InitNotice(NetMessage& message, int32_t type)
{
    return message.Init(kFamilyRaceControl, type, 0, NetMessage::kNoSlot, SessionClock::Seconds(), kClassGuaranteed);
}

void SafetycarQueueNotice(int32_t type)
{
    InitNotice(OutgoingMessages().Acquire(), type);
}

// Whether the safety car's driver is on its way into its box or stands in it.
bool InPitSequence(const Driver& driver)
{
    return driver.run.pitRequest != 0 || driver.IsOnPitSpotApproach() || driver.IsParkedInPitBox();
}

// The gap from the queue leader forward to the safety car.
float LeaderGap(Slot& leader, Slot& safetyCar)
{
    float d = leader.GetComputerDriver().GetLapDistanceTo(safetyCar.GetComputerDriver());
    if (d < kLeaderFarBehind)
        return kLeaderFarDistance;
    if (d <= kNearRange) {
        if (const Waypoint* w = leader.GetVehicle().GetNearestWaypoint())
            d = Vec3::Dot(safetyCar.GetVehicle().GetPosition() - leader.GetVehicle().GetPosition(), w->unitDirection);
    }
    return d;
}

void UpdateWaiting(Slot& safetyCar)
{
    const int32_t leaderId = Steward::GetFieldOrderQueue().GetEntry(0);
    if (leaderId < 0 || leaderId >= DynMan::kDriverSlots)
        return;
    Slot& leader = gDynMan.GetSlot(leaderId);
    if (!leader.IsActive())
        return;
    if (!(LeaderGap(leader, safetyCar) < kCloseUpDistance))
        return;
    gSafetyCar.waiting = 0;
    if (Steward::GetFlagState() == Steward::kFlagGreen)
        SafetyCar::RequestPit();
}

} // namespace

void SafetyCar::Park(bool driving)
{
    Slot& slot = SafetyCarSlot();
    // Without a safety-car vehicle its slot stays free and there is nothing to park.
    if (!slot.IsActive())
        return;
    slot.PlaceAtStart(true, true);
    slot.SetPlaybackDriven(driving);
    slot.SetShown(driving);
    slot.SetPhysicsEnabled(driving);
    slot.GetComputerDriver().EnterPitBox();
    gSafetyCar.lapSection = 0;
    gSafetyCar.inPit = 1;
}

void SafetyCar::RequestPit()
{
    Slot& slot = SafetyCarSlot();
    if (slot.IsActive())
        slot.RequestPitStop();
}

void SafetyCar::SetLights(bool on)
{
    if ((gSafetyCar.out != 0) == on)
        return;
    gSafetyCar.out = on ? 1 : 0;
    const int32_t type = on ? kNoticeSafetyCarOut : kNoticeSafetyCarIn;
    if (NetComm::IsNetworked()) {
        NetMessage message;
        if (InitNotice(message, type))
            NetComm::SendMessage(message, 1, -1, -1);
    } else {
        SafetycarQueueNotice(type);
    }
}

void SafetyCar::OnLightsNotice(bool on)
{
    if (on && !gSafetyCar.out) {
        gSafetyCar.lapSection = 0;
        // A node that follows the notices takes their arrival as the deployment.
        gSafetyCar.deployTime = SessionClock::Seconds();
    }
    gSafetyCar.out = on ? 1 : 0;
}

void SafetyCar::Deploy(bool wait)
{
    Slot& slot = SafetyCarSlot();
    if (!slot.IsActive())
        return;
    gSafetyCar.deployTime = SessionClock::Seconds();
    slot.SetPlaybackDriven(true);
    slot.SetShown(true);
    slot.SetPhysicsEnabled(true);
    slot.GetVehicle().StartEngine(true);
    Driver& driver = slot.GetComputerDriver();
    driver.SetParkedInPitBox(false);
    driver.ResetForStart(wait);
    driver.Go();
    gSafetyCar.laps = 0;
    // Out of its box: the start of its next pit sequence turns the lights off.
    gSafetyCar.inPit = 0;
    gSafetyCar.waiting = wait ? 1 : 0;
    SetLights(true);
    gSafetyCar.lapSection = 0;
    gSafetyCar.deployLapDistance = slot.GetVehicle().GetLapDistance();
}

void SafetyCar::Update()
{
    Slot& slot = SafetyCarSlot();
    if (!slot.IsActive())
        return;
    const int32_t flag = Steward::GetFlagState();
    if (gSafetyCar.out) {
        if (gSafetyCar.waiting)
            UpdateWaiting(slot);
        const int32_t inPit = InPitSequence(slot.GetComputerDriver()) ? 1 : 0;
        if (gSafetyCar.inPit == 0 && inPit == 1)
            SetLights(false);
        gSafetyCar.inPit = inPit;
    } else if (flag != Steward::kFlagGreen && flag != Steward::kFlagSafetyCarComesIn &&
               flag != Steward::kFlagGreenToCome) {
        const int32_t leaderId = Steward::GetSlotForGridPosition(0);
        const float length = AIDatabase::GetLapLength();
        if (leaderId >= 0 && leaderId < DynMan::kDriverSlots && gDynMan.GetSlot(leaderId).IsActive()) {
            const float x = gDynMan.GetSlot(leaderId).GetRaceStatus().lapDistance;
            if (x > kDeployWindowStart * length && x < kDeployWindowEnd * length) {
                Deploy(true);
                if (flag > Steward::kFlagCautionCalled)
                    SafetycarQueueNotice(kNoticeSafetyCarLap);
            }
        }
    }
    slot.GetVehicle().SetWarningLight(gSafetyCar.out != 0);
}

bool SafetyCar::AcceptLine(int32_t line)
{
    if ((Steward::GetFlagState() > 0 || gGame.GetRacePhase() < kPhaseGreen) && line == RaceStatus::kFinishLine &&
        gSafetyCar.lapSection == 2)
        CountLap();
    if (gGame.GetRacePhase() == kPhaseFormation)
        RequestPit();
    if (line == gSafetyCar.lapSection)
        return false;
    gSafetyCar.lapSection = line;
    return true;
}

void SafetyCar::CountLap()
{
    ++gSafetyCar.laps;
    for (int i = 0; i < gDynMan.GetActiveCount(); ++i)
        if (Slot* slot = gDynMan.GetListEntry(i))
            --slot->GetRaceStatus().cautionCrossings;
}

void SafetyCar::ResetLaps()
{
    gSafetyCar.laps = 0;
    gSafetyCar.extraLap = 0;
}

float SafetyCar::GetClock()
{
    if (NetComm::IsNetworked() && !NetComm::IsAuthority())
        return SafetyCarSlot().GetReportedClock();
    return SessionClock::Seconds();
}

float SafetyCar::GetLapDistance() { return SafetyCarSlot().GetVehicle().GetLapDistance(); }

float SafetyCar::GetContinuousLapDistance()
{
    Vehicle& vehicle = SafetyCarSlot().GetVehicle();
    const float d = vehicle.GetLapDistance();
    const Waypoint* w = vehicle.GetNearestWaypoint();
    if (!w)
        return d;
    if (gSafetyCar.lapSection == 2 && w->lapSection == 0)
        return d + AIDatabase::GetLapLength();
    if (gSafetyCar.lapSection == 0 && w->lapSection == 2)
        return d - AIDatabase::GetLapLength();
    return d;
}

bool SafetyCar::IsOut() { return gSafetyCar.out != 0; }
bool SafetyCar::IsWaiting() { return gSafetyCar.waiting != 0; }
int32_t SafetyCar::GetLapSection() { return gSafetyCar.lapSection; }
int32_t SafetyCar::GetInPit() { return gSafetyCar.inPit; }
float SafetyCar::GetOutTime() { return gSafetyCar.deployTime; }
float SafetyCar::GetDeployLapDistance() { return gSafetyCar.deployLapDistance; }
void SafetyCar::SetInFlag() { gSafetyCar.extraLap = 1; }
bool SafetyCar::GetInFlag() { return gSafetyCar.extraLap != 0; }
int32_t SafetyCar::GetLaps() { return gSafetyCar.laps; }
void SafetyCar::Reset() { gSafetyCar = SafetyCarState{}; }

// The saved record: the three flags at 0 to 2, the ints at 4, 8 and 12, the floats at 16
// and 20.
void SafetyCar::SaveState(uint8_t* out)
{
    const SafetyCarState& s = gSafetyCar;
    out[0] = s.out;
    out[1] = s.waiting;
    out[2] = s.extraLap;
    out[3] = 0;
    le::PutInt32(out + 4, s.lapSection);
    le::PutInt32(out + 8, s.inPit);
    le::PutInt32(out + 12, s.laps);
    le::PutFloat(out + 16, s.deployLapDistance);
    le::PutFloat(out + 20, s.deployTime);
}

bool SafetyCar::RestoreState(const uint8_t* in)
{
    SafetyCarState s;
    s.out = in[0] != 0;
    s.waiting = in[1] != 0;
    s.extraLap = in[2] != 0;
    s.lapSection = le::GetInt32(in + 4);
    s.inPit = le::GetInt32(in + 8);
    s.laps = le::GetInt32(in + 12);
    s.deployLapDistance = le::GetFloat(in + 16);
    s.deployTime = le::GetFloat(in + 20);
    // The record comes from a file: the lap section indexes the timing lines and the
    // floats reach the following rules of every car.
    if (s.lapSection < 0 || s.lapSection > 2 || s.inPit < 0 || s.inPit > 1 || s.laps < 0 ||
        !std::isfinite(s.deployLapDistance) || !std::isfinite(s.deployTime)) {
        TRACE(1, "The saved safety car record was refused: lap section %d, in pit %d, laps %d", s.lapSection,
              s.inPit, s.laps);
        return false;
    }
    gSafetyCar = s;
    return true;
}

// The game's start procedure: a formation lap behind the safety car, which parks at the
// green light; its arrival in the box after a caution parks it for good.
void RaceRules::PreStartReset(int) { SafetyCar::Deploy(false); }

void RaceRules::OnGreenFlag(int)
{
    // The green at the end of a caution comes while the safety car drives into its box;
    // only the start's green parks it at once.
    if (Steward::GetFlagState() == Steward::kFlagGreen)
        SafetyCar::Park(true);
}

void RaceRules::OnSafetyCarInBox(int) { SafetyCar::Park(true); }

} // namespace tarn
