// Arbitrary bytes as one received message record, header and sender word included,
// dispatched on the race authority and on a client. No field of the record may take a
// read or a write outside the record, the slot array or a race status's tables, and
// nothing that is not a finite number may reach a car, its graphics or sounds, the
// weather or the effects; no marshal may wave a flag it has no picture of.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "App/Source/Frame/game.h"
#include "App/Source/Pit/flagmarshal.h"
#include "App/Source/Pit/pitaction.h"
#include "App/Source/Pit/pitcrew.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Presentation/trackeffects.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/StateCodec.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/LittleEndian.h"
#include "Net/netcomm.h"

namespace {

using namespace tarn;

PitCrew gCrew;
// Trackside marshals, so that the marshal flags have someone to wave them.
constexpr int kMarshals = 5;
FlagMarshal gMarshals[kMarshals];

void PrepareField()
{
    // The effects manager stands, so that effect bursts reach it.
    static const bool effects = (SpecialFX::Init(), true);
    (void)effects;
    // Slot 2's car has a crew, so that crew records reach it.
    gDynMan.GetSlot(2).GetVehicle().GetPitAction().SetCrews(&gCrew, nullptr);
    if (Steward::GetMarshalCount() == 0)
        for (int i = 0; i < kMarshals; ++i)
            gMarshals[i].Place(100.0f * static_cast<float>(i));
    // Under a caution, where a client applies the authority's flag state.
    if (gGame.GetRacePhase() != kPhaseYellow)
        gGame.SetRacePhase(kPhaseYellow);
    for (int i = 0; i < DynMan::kDriverSlots; ++i) {
        Slot& slot = gDynMan.GetSlot(i);
        // Slot 2 is node 2's car, so that its states, crossings and penalties apply here;
        // slot 3 a replay car, which plays recorded sounds.
        const int32_t controller = i == 2   ? kControllerRemote
                                   : i == 3 ? kControllerReplay
                                   : i < 8  ? kControllerComputer
                                            : kControllerNone;
        slot.GetVehicle().SetController(controller, false);
        slot.SetShown(i < 8);
        slot.GetRaceStatus().Reset();
        // A damage set without meshes, so that impacts and repairs reach its event list.
        VehGraphics& graphics = slot.GetVehicle().GetGraphics();
        graphics.damageSetCount = 1;
        graphics.damageSets[0].Rewind();
        slot.GetRaceStatus().RestartSession();
        slot.GetRaceStatus().finishStatus = RaceStatus::kRunning;
    }
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
}

bool Finite(const float* values, int count)
{
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

bool Finite(float value) { return std::isfinite(value); }

void CheckCar(Slot& slot)
{
    Vehicle& car = slot.GetVehicle();
    const VehGraphics& g = car.GetGraphics();
    const VehicleSoundSet& s = car.GetSounds();
    // Dents and repairs carry finite values only, within the list's room.
    for (const DamageSet& set : g.damageSets) {
        if (set.eventCount < 0 || set.eventCount > DamageSet::kMaxEvents)
            std::abort();
        for (int i = 0; i < set.eventCount; ++i) {
            const DamageEvent& e = set.events[i];
            if (!Finite(e.time) || !Finite(e.position, 3) || !Finite(e.force, 3) || !Finite(e.magnitude))
                std::abort();
        }
    }
    // The backfire start is the lowest float until one comes, a finite mark.
    if (!Finite(g.backfireStart))
        std::abort();
    for (const VehicleSoundSet::Request& request : s.requests)
        if (!Finite(request.volume) || !Finite(request.pitch) || !Finite(request.point, 3))
            std::abort();
    if (!Finite(s.transmissionTorque) || !Finite(s.driveRatio))
        std::abort();
    // What the car would be shown at from the states received for it.
    NetMessage predicted;
    if (NetComm::GetRemoteVehicleState(slot.GetId(), predicted, 1.0f)) {
        float at[6];
        for (int i = 0; i < 6; ++i)
            at[i] = le::GetFloat(predicted.Payload() + StateCodec::kPositionOffset + 4 * i);
        if (!Finite(at, 6))
            std::abort();
    }
}

void CheckWorld()
{
    const float weather[] = {Weather::cloud, Weather::rain, Weather::onPathWetness, Weather::offPathWetness,
                             Weather::ambientTemperature, Weather::trackTemperature, Weather::flash,
                             Weather::stepCountdown};
    if (!Finite(weather, 8) || !Finite(AmbientSounds::GetLastPitHornTime()) ||
        !Finite(Sound::GetLastInterfaceSound().volume))
        std::abort();
}

void DispatchAs(const NetMessage& received, bool authority)
{
    NetComm::Reset();
    if (authority) {
        NetComm::SetMode(kNetPlayerHost);
        NetComm::SetNodeIds(0, 0);
    } else {
        NetComm::SetMode(kNetClient);
        NetComm::SetNodeIds(3, 1);
    }
    NetComm::SetSlotNodeId(2, 2);
    PrepareField();
    received.Dispatch();

    // Through a pool too: copied by its own length, then drained.
    NetMessage& queued = IncomingMessages().Acquire();
    queued.Copy(received);
    IncomingMessages().Drain();
    for (int i = 0; i < DynMan::kDriverSlots; ++i) {
        const RaceStatus& status = gDynMan.GetSlot(i).GetRaceStatus();
        if (status.finishStatus < RaceStatus::kRunning || status.finishStatus > RaceStatus::kDisqualified ||
            status.penaltyCount < 0 || status.penaltyCount > RaceStatus::kMaxPenalties ||
            status.lapSection < 0 || status.lapSection > 2 || !std::isfinite(status.lapStartTime) ||
            !std::isfinite(status.raceTime) || !std::isfinite(status.bestLap))
            std::abort();
        CheckCar(gDynMan.GetSlot(i));
    }
    CheckWorld();
    // Every flag is one that a marshal's picture and the caution's texts have.
    for (const FlagMarshal& marshal : gMarshals)
        if (marshal.GetShownFlag() < 0 || marshal.GetShownFlag() > FlagMarshal::kHighestFlag)
            std::abort();
    if (Steward::GetFlagState() < 0 || Steward::GetFlagState() > Steward::kHighestFlagState)
        std::abort();
    // The field-order queue names race cars only.
    const FieldOrderQueue& queue = Steward::GetFieldOrderQueue();
    for (int line = 0; line < 2; ++line) {
        if (queue.counts[line] < 0 || queue.counts[line] > FieldOrderQueue::kLineLength)
            std::abort();
        for (int i = 0; i < queue.counts[line]; ++i)
            if (queue.lines[line][i].slot < 0 || queue.lines[line][i].slot >= DynMan::kDriverSlots)
                std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NetMessage received;
    if (size > 0)
        std::memcpy(received.Bytes(), data, size < NetMessage::kSize ? size : NetMessage::kSize);
    DispatchAs(received, true);
    DispatchAs(received, false);
    NetComm::Reset();
    return 0;
}
