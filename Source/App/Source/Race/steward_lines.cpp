// The steward's timing lines and trackside lights: the instances of the track scene found
// by name, the line id each timing instance carries, the frames the lights show, and the
// engine's reports of a car crossing a timing, pit or corner line.
#include <cmath>
#include <cstdio>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Hud/indicators.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward_local.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/World/driver.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeScene.h"
#include "Framework/LittleEndian.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

// The user value of a timing instance and of a car's root that holds the line id and the
// slot id.
constexpr uint32_t kIdSelector = 0x800;
// The slots of the race and the safety car's.
constexpr int32_t kRaceSlots = 104;
constexpr int32_t kSafetyCarSlot = 104;
// The pit-radio message for a pit entry with the limiter off.
constexpr int kLimiterOffRadio = 13;
// The sound of a car entering the pit lane: one notice per this many seconds at most.
constexpr int kPitEntrySoundType = 3;
constexpr float kPitEntrySoundInterval = 3.0f;

// The single timing instances: name, line id, and what a missing one traces (null: none).
struct SingleLine {
    int index;
    const char* name;
    int32_t line;
    const char* missing;
};
constexpr SingleLine kSingleLines[] = {
    {Steward::kTimingHillClimbFinish, "XHCFINISH", Steward::kLineFinish, nullptr},
    {Steward::kTimingPitIn, "XPITIN", Steward::kLinePitIn, "No pit-in poly found"},
    {Steward::kTimingPitOut, "XPITOUT", Steward::kLinePitOut, "No pit-out poly found"},
    {Steward::kTimingFinish, "XFINISH", Steward::kLineFinish, "No finish poly found"},
    {Steward::kTimingSector1, "XSECTOR1", Steward::kLineSector1, "No sector 1 poly found"},
    {Steward::kTimingSector2, "XSECTOR2", Steward::kLineSector2, "No sector 2 poly found"},
};
// The corner lines, in line-id order from 100: six of each side, then three of each
// change of side.
struct CornerGroup {
    const char* prefix;
    int count;
};
constexpr CornerGroup kCornerGroups[] = {{"XCORNERL", 6}, {"XCORNERR", 6}, {"XCORNERLR", 3}, {"XCORNERRL", 3}};

float gPitExitDistance = 0.0f;
float gLastPitEntrySound = -1.0f;

float StewardLinesNow() { return static_cast<float>(SessionClock::Now()); }

int32_t IdOf(const cubeInstance* instance)
{
    int32_t value = -1;
    if (instance)
        instance->GetSpecialValue(&value, kIdSelector);
    return value;
}

cubeInstance* FindInTrack(const char* name)
{
    cubeScene* scene = gVidMan.GetTrackScene();
    return scene ? scene->FindInstance(name) : nullptr;
}

// A crossing report gives the car's slot id (the prober's value) and the line id (the
// polygon's value) to the handler's own work; every report ends by clearing the collision
// point that made it, whatever the ids.
template <class Work>
void HandleCrossing(cubeCollisionHit* hit, Work work)
{
    if (!hit)
        return;
    work(IdOf(hit->prober), IdOf(hit->target));
    if (hit->prober)
        hit->prober->ClearCollisionPoint(hit->pointIndex);
}

void FindPitExitDistance()
{
    gPitExitDistance = 0.0f;
    cubeInstance* light = Steward::GetPitExitLight().GetLight();
    if (!light || light->geometries.GetCount() == 0)
        return;
    Vec3 centre;
    light->GetGeometryCenter(0, &centre.x, &centre.y, &centre.z);
    if (const Waypoint* w = AIDatabase::FindNearestWaypoint(centre, -1))
        gPitExitDistance = w->lapDistance;
}

} // namespace

void StewardLight::SetState(int32_t state)
{
    state_ = state;
    for (cubeInstance* instance : {light_, glow_})
        if (instance)
            instance->SetTextureFrame(state, nullptr, 0);
}

bool StewardLight::Find(const char* lightName, const char* glowName)
{
    light_ = FindInTrack(lightName);
    glow_ = FindInTrack(glowName);
    if (!light_)
        TRACE(1, "Could not find light \"%s\"", lightName);
    return light_ != nullptr;
}

void Steward::FindLightsAndTimingLines()
{
    GetStartLights().Find("STLITE", "STGLOW");
    GetSecondPitLight().Find("PTLIT02", "PTGLOW02");
    GetPitExitLight().Find("PTLIT01", "PTGLOW01");
    FindPitExitDistance();
    gLastPitEntrySound = -1.0f;
    FindTimingLines();
}

void Steward::FindTimingLines()
{
    // The hill-climb finish decides first whether the pit lines are expected at all.
    for (const SingleLine& single : kSingleLines) {
        cubeInstance* instance = FindInTrack(single.name);
        SetTimingInstance(single.index, instance);
        if (instance)
            instance->SetSpecialValue(single.line, kIdSelector);
        if (single.index == kTimingHillClimbFinish)
            HillClimbStart::SetEnabled(instance != nullptr);
        const bool pitLine = single.index == kTimingPitIn || single.index == kTimingPitOut;
        if (!instance && single.missing && !(pitLine && HillClimbStart::IsEnabled()))
            TRACE(1, "%s", single.missing);
    }
    int32_t line = kFirstCornerLine;
    int n = 0;
    for (const CornerGroup& group : kCornerGroups) {
        for (int i = 1; i <= group.count; ++i, ++line, ++n) {
            char name[16];
            std::snprintf(name, sizeof name, "%s%d", group.prefix, i);
            cubeInstance* instance = FindInTrack(name);
            SetTimingGroupInstance(n / kTimingGroupSize, n % kTimingGroupSize, instance);
            if (instance)
                instance->SetSpecialValue(line, kIdSelector);
        }
    }
}

void Steward::SetStartLights(int32_t state)
{
    const int mode = gPlayerFile.GetGameMode();
    const bool noStartProcedure =
        (mode == kModeTimeTrial || mode == kModeDriverDuel || mode == kModeDrivingSchool) && !HillClimbStart::IsEnabled();
    if (noStartProcedure)
        state = kStartLightsOut;
    else if (ReplayManager::IsPlaybackState())
        state = 0;
    GetStartLights().SetState(state);
}

void Steward::SetPitExitLight(int32_t state) { GetPitExitLight().SetState(state); }

float Steward::GetPitExitDistance() { return gPitExitDistance; }

void Steward::OnTimingCrossing(cubeCollisionHit* hit)
{
    HandleCrossing(hit, [hit](int32_t slotId, int32_t line) {
        if (slotId >= 0 && slotId < kRaceSlots) {
            Slot& slot = gDynMan.GetSlot(slotId);
            slot.GetRaceStatus().OnTimingLine(*hit);
            slot.GetComputerDriver().PostEvent(line + 1, 0);
            return;
        }
        const Slot& safetyCar = gDynMan.GetSlot(kSafetyCarSlot);
        if (slotId != kSafetyCarSlot || safetyCar.GetVehicle().GetController() != kControllerComputer ||
            !SafetyCar::AcceptLine(line))
            return;
        NetMessage& message = OutgoingMessages().Acquire();
        if (!message.Init(kFamilyRaceControl, kNoticeLineCrossing, 8, kSafetyCarSlot, StewardLinesNow(), kClassNormal))
            return;
        uint8_t* payload = message.Payload();
        le::PutFloat(payload, 0.0f);
        const uint16_t id = static_cast<uint16_t>(line);
        const uint16_t noLap = 0xFFFF; // -1: the safety car counts no laps
        payload[4] = static_cast<uint8_t>(id);
        payload[5] = static_cast<uint8_t>(id >> 8);
        payload[6] = static_cast<uint8_t>(noLap);
        payload[7] = static_cast<uint8_t>(noLap >> 8);
    });
}

void Steward::OnPitLineCrossing(cubeCollisionHit* hit)
{
    HandleCrossing(hit, [](int32_t slotId, int32_t line) {
        if (slotId < 0 || slotId >= kRaceSlots)
            return;
        Slot& slot = gDynMan.GetSlot(slotId);
        if (line == kLinePitIn) {
            slot.GetComputerDriver().PostEvent(Driver::kEventEnteredPitLane, 0);
            PitAction::EnterPitLane(slot);
            if (slot.IsLocalPlayer()) {
                const Slot* viewed = gDynMan.GetViewedSlot();
                if (!(viewed ? viewed : &slot)->GetVehicle().IsPitLimiterOn())
                    PitRadio::PlayMessage(kLimiterOffRadio);
            }
            // A clock that went back belongs to a new session.
            const float now = StewardLinesNow();
            if (now - gLastPitEntrySound > kPitEntrySoundInterval || now < gLastPitEntrySound) {
                NetMessage& message = OutgoingMessages().Acquire();
                message.Init(kFamilySoundEvent, kPitEntrySoundType, 0, slotId, now, kClassNormal);
                gLastPitEntrySound = now;
            }
        } else {
            slot.GetComputerDriver().PostEvent(Driver::kEventLeftPitLane, 0);
            PitAction::LeavePitLane(slot);
            if (slot.IsLocalPlayer())
                CamMan::RestoreChaseView();
        }
    });
}

void Steward::OnCornerCrossing(cubeCollisionHit* hit)
{
    HandleCrossing(hit, [](int32_t slotId, int32_t line) {
        if (slotId < 0 || slotId >= kRaceSlots)
            return;
        const Slot& slot = gDynMan.GetSlot(slotId);
        if (slot.GetVehicle().GetController() == kControllerLocalPlayer) {
            const int32_t session = gGame.GetSessionType();
            const int32_t phase = gGame.GetRacePhase();
            const bool race = IsRaceSession(session);
            const bool racing = phase == kPhaseGreen ||
                                (phase == kPhaseCheckered && slot.GetRaceStatus().finishStatus != RaceStatus::kFinished);
            if (!race || racing)
                CornerIndicator::Show(line);
        }
    });
}

} // namespace tarn
